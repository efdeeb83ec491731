// The internal-data image: its size for each RAM extension, the buffer lengths taken
// and refused, the deferred request served at an instruction end, and a restore that
// puts back RAM and registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/Core.h"
#include "core/chips/memory.h"
#include "core/config.h"
#include "core/machine/sna.h"
#include "tests/core/machine/machine_fixture.h"
#include "tests/core/machine/plus_fixture.h"

namespace {

void Running_Machine(uint8_t extension = 0) {
  machinetest::Start_With_Program({0x21, 0x00, 0x40, 0x34, 0x18, 0xFD}, 0, 2);  // INC (HL) in a loop
  // Only Extension_Memory changes; the other settings are read back and passed through as they
  // were.
  CoreInitParams p{};
  Core_Read_General_Data(&p);
  p.Extension_Memory = extension;
  Core_Initialize_General_Data(&p);
  machinetest::Program_Firmware_CRTC();
  machinetest::Ticker t;
  // This is 3 ms plus 5 ticks, so the machine stops off a microsecond boundary.
  t.Ticks(16 * 3000 + 5);
}

TEST(InternalData, SizeFollowsTheRamExtension) {
  struct Case {
    uint8_t code;
    uint32_t size;
  };
  // Codes 0 and 1 add nothing, and each code from 2 adds 2^(code-1) - 1 banks of 64 KB: code 3
  // adds 3 banks and code 7 adds 63.
  for (const Case c : {Case{0, 1574680}, Case{1, 1574680}, Case{2, 1574680 + 65536}, Case{3, 1574680 + 3 * 65536},
                       Case{7, 1574680 + 63 * 65536}}) {
    Running_Machine(c.code);
    EXPECT_EQ(Snapshot_Internal_Data_Size(), c.size) << "code " << int(c.code);
    // Ten bytes past the image start as 0xAB; Get must clear them to zero.
    std::vector<uint8_t> image(c.size + 10, 0xAB);
    Core_Get_Internal_Data(image.data(), static_cast<uint32_t>(image.size()), 0);
    EXPECT_TRUE(std::all_of(image.begin() + c.size, image.end(), [](uint8_t b) { return b == 0; }))
        << "the buffer is cleared past the image";
  }
}

TEST(InternalData, PlusImageCarriesTheAsicRecordAndPage) {
  ASSERT_TRUE(plustest::Start_Plus_With_Program({0x18, 0xFE}));
  machinetest::Ticker t;
  t.Ticks(16 * 2000);
  const uint32_t size = Snapshot_Internal_Data_Size();
  EXPECT_EQ(size, 1574680u + 17748u);
  EmulatedMemory.ASIC_Page[0x2400] = 0x5C;
  std::vector<uint8_t> image(size, 0);
  Core_Get_Internal_Data(image.data(), size, 0);
  // The 0x4000-byte ASIC page ends the image, so page byte 0x2400 sits at size - 0x4000 + 0x2400.
  EXPECT_EQ(image[size - 0x4000 + 0x2400], 0x5C) << "the page closes the image";
  EmulatedMemory.ASIC_Page[0x2400] = 0;
  // A buffer one byte short is refused with 0, and the page stays as it was.
  EXPECT_EQ(Core_Set_Internal_Data(image.data(), size - 1), 0u);
  EXPECT_EQ(EmulatedMemory.ASIC_Page[0x2400], 0);
  EXPECT_EQ(Core_Set_Internal_Data(image.data(), size), size);
  EXPECT_EQ(EmulatedMemory.ASIC_Page[0x2400], 0x5C);
}

TEST(InternalData, ExactLengthIsTakenBothWaysAndShorterIsRefused) {
  Running_Machine();
  const uint32_t size = Snapshot_Internal_Data_Size();
  ASSERT_EQ(size, 1574680u);
  std::vector<uint8_t> short_buffer(size - 1, 0x5A);
  Core_Get_Internal_Data(short_buffer.data(), size - 1, 0);
  EXPECT_TRUE(std::all_of(short_buffer.begin(), short_buffer.end(), [](uint8_t b) { return b == 0; }))
      << "a buffer too short is left cleared";
  std::vector<uint8_t> image(size, 0x5A);
  EXPECT_EQ(Snapshot_Get_Internal_Data(image.data(), size), size);
  // The image starts with base RAM; 0x4001 bytes reach the counter at 0x4000 that the program's
  // INC (HL) bumps.
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 0x4001),
            std::vector<uint8_t>(EmulatedMemory.Base_RAM, EmulatedMemory.Base_RAM + 0x4001));
  const uint8_t counted = EmulatedMemory.Base_RAM[0x4000];
  // Register 21 is the PC.
  const uint16_t pc = Core_z80_Read_Register(21);

  machinetest::Ticker t;
  t.Ticks(16 * 777);
  ASSERT_NE(EmulatedMemory.Base_RAM[0x4000], counted);
  EXPECT_EQ(Core_Set_Internal_Data(image.data(), size - 1), 0u) << "one byte short";
  ASSERT_NE(EmulatedMemory.Base_RAM[0x4000], counted) << "nothing restored";
  EXPECT_EQ(Core_Set_Internal_Data(image.data(), size), size) << "what Get gave back is enough";
  EXPECT_EQ(EmulatedMemory.Base_RAM[0x4000], counted);
  EXPECT_EQ(Core_z80_Read_Register(21), pc);
  image.resize(size + 100, 0);
  // Set reads only the image's own bytes and returns size, whatever the buffer's length.
  EXPECT_EQ(Core_Set_Internal_Data(image.data(), size + 100), size) << "a longer buffer: the image's bytes are read";
}

TEST(InternalData, DeferredRequestIsServedAtTheNextInstructionEnd) {
  Running_Machine();
  const uint32_t size = Snapshot_Internal_Data_Size();
  std::vector<uint8_t> image(size, 0x5A);
  // With 1 as the last argument the request waits for the running machine to serve it.
  Core_Get_Internal_Data(image.data(), size, 1);
  EXPECT_EQ(image[0], 0x5A) << "nothing written before the machine runs";
  machinetest::Ticker t;
  int ticks = 0;
  do {
    t.Tick();
    ++ticks;
  } while (t.instruction_done == 0 && ticks < 1000);
  t.Tick();  // the tick after the instruction end serves it
  EXPECT_NE(image[0x4000], 0x5A);
  // The served image holds the counter as it was at that instruction end.
  EXPECT_EQ(image[0x4000], EmulatedMemory.Base_RAM[0x4000]);
  // Taken between two instructions: restoring it and running gives a machine that
  // counts on from there.
  EXPECT_EQ(Core_Set_Internal_Data(image.data(), size), size);
  const uint8_t counted = EmulatedMemory.Base_RAM[0x4000];
  t.Ticks(16 * 200);
  // After the restore, the counter keeps being incremented from the restored value.
  EXPECT_NE(EmulatedMemory.Base_RAM[0x4000], counted);
  EXPECT_EQ(t.unknown, 0);
}

}  // namespace
