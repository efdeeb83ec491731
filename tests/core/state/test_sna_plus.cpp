// Snapshots of the Plus: version 3 with the "CPC+" chunk, which alone (without this
// program's private chunk) puts the ASIC page and the sound DMA back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Core.h"
#include "core/chips/gate_array.h"
#include "core/chips/memory.h"
#include "core/config.h"
#include "tests/core/machine/plus_fixture.h"

namespace {

// The ASIC page filled by a program: sprite pixels, positions, palette, the raster and
// scroll registers and a DMA channel's registers.
std::vector<uint8_t> Page_Program() {
  std::vector<uint8_t> code = plustest::Unlock_And_Open_Page();
  code.insert(code.end(), {0x21, 0x00, 0x40, 0x06, 0x00});              // LD HL,#4000 ; LD B,0
  code.insert(code.end(), {0x7D, 0xE6, 0x0F, 0x77, 0x23, 0x10, 0xF9});  // pixels = low nibble of the address
  plustest::Store(code, 0x6008, 0x44);  // sprite 1 X
  plustest::Store(code, 0x600A, 0x21);  // sprite 1 Y
  plustest::Store(code, 0x600C, 0x05);  // sprite 1 magnification
  plustest::Store(code, 0x6402, 0x7B);  // pen 1: red 7, blue 11
  plustest::Store(code, 0x6403, 0x04);  // pen 1 green 4
  plustest::Store(code, 0x6800, 0x30);  // PRI
  plustest::Store(code, 0x6801, 0x50);  // SPLT
  plustest::Store(code, 0x6804, 0x03);  // SSCR
  plustest::Store(code, 0x6C04, 0x00);  // channel 1 address low
  plustest::Store(code, 0x6C05, 0x92);  // channel 1 address high
  plustest::Store(code, 0x6C06, 0x09);  // channel 1 prescaler
  code.insert(code.end(), {0x18, 0xFE});
  return code;
}

TEST(SnaPlus, WrittenSnapshotIsVersion3WithItsPlusChunk) {
  ASSERT_TRUE(plustest::Start_Plus_With_Program(Page_Program()));
  cpcdriver::Run_Frames(5);
  std::vector<uint8_t> f(Core_File_Write_SNA(nullptr, 0));
  ASSERT_EQ(Core_File_Write_SNA(f.data(), static_cast<uint32_t>(f.size())), f.size());
  EXPECT_EQ(f[16], 3);
  EXPECT_EQ(f[109], 4);
  EXPECT_EQ(f[164], 3) << "the CRTC type of version 3";
  const uint32_t chunk = 256 + 131072;
  ASSERT_EQ(std::memcmp(&f[chunk], "CPC+", 4), 0);
  EXPECT_EQ(f[chunk + 4] | (f[chunk + 5] << 8), 2296);
  const uint8_t* d = &f[chunk + 8];
  const uint8_t* page = EmulatedMemory.ASIC_Page;
  // Two pixels a byte, the first in the high nibble.
  for (uint32_t i = 0; i < 2048; ++i) ASSERT_EQ(d[i], ((page[2 * i] & 15) << 4) | (page[2 * i + 1] & 15)) << i;
  EXPECT_EQ(d[2048 + 8], 0x44);
  EXPECT_EQ(d[2176 + 2], 0x7B);
  EXPECT_EQ(d[2240], 0x30);
  EXPECT_EQ(d[2244], 0x03);
  EXPECT_EQ(d[2256 + 4], 0x00);
  EXPECT_EQ(d[2256 + 5], 0x92);
  EXPECT_EQ(d[2256 + 6], 0x09);
  EXPECT_EQ(d[2294], 1) << "the ASIC is unlocked";
  EXPECT_EQ(std::memcmp(&f[chunk + 8 + 2296], "BRLW", 4), 0);
}

TEST(SnaPlus, PlusChunkAloneRestoresTheAsicPage) {
  ASSERT_TRUE(plustest::Start_Plus_With_Program(Page_Program()));
  cpcdriver::Run_Frames(5);
  std::vector<uint8_t> f(Core_File_Write_SNA(nullptr, 0));
  ASSERT_EQ(Core_File_Write_SNA(f.data(), static_cast<uint32_t>(f.size())), f.size());
  std::vector<uint8_t> page(EmulatedMemory.ASIC_Page, EmulatedMemory.ASIC_Page + 0x4000);
  // The standard part only: header, dump, "CPC+"; and told it is version 3 of a classic
  // writer (no private chunk).
  f.resize(256 + 131072 + 8 + 2296);

  // A classic 6128 takes it and becomes a Plus.
  machinetest::Start_With_Program({0x18, 0xFE}, 0, 2);
  std::memset(EmulatedMemory.ASIC_Page, 0, 0x4000);
  ASSERT_EQ(Core_File_Load_SNA(f.data(), static_cast<uint32_t>(f.size()), 1), 1);
  EXPECT_EQ(core::CRTC_Type.load(), 3);
  EXPECT_EQ(Gate_Array.ASIC_Unlocked, 1u);
  for (uint32_t i = 0; i < 0x800; ++i) ASSERT_EQ(EmulatedMemory.ASIC_Page[i], page[i] & 15) << "sprite pixel " << i;
  struct Range {
    uint32_t from, count;
  };
  for (const Range r : {Range{0x2000, 128}, Range{0x2400, 64}, Range{0x2800, 6}, Range{0x2C04, 3}}) {
    for (uint32_t i = r.from; i < r.from + r.count; ++i) EXPECT_EQ(EmulatedMemory.ASIC_Page[i], page[i]) << std::hex << i;
  }
  EXPECT_EQ(Gate_Array.Sprite_X[1], 0x44u) << "the sprites are rebuilt from the page";
  EXPECT_EQ(Gate_Array.ASIC_Ink[1], 0x7B4) << "and the palette";
  const cpcdriver::RunStats s = cpcdriver::Run_Frames(5);
  EXPECT_EQ(s.Unknown_Opcodes, 0u);
  EXPECT_EQ(s.Frames, 5u);
}

TEST(SnaPlus, PrivateChunkBringsTheCartridgeBack) {
  ASSERT_TRUE(plustest::Start_Plus_With_Program(Page_Program()));
  cpcdriver::Run_Frames(5);
  std::vector<uint8_t> f(Core_File_Write_SNA(nullptr, 0));
  ASSERT_EQ(Core_File_Write_SNA(f.data(), static_cast<uint32_t>(f.size())), f.size());
  const std::vector<uint8_t> page0(EmulatedMemory.Cartridge[0], EmulatedMemory.Cartridge[0] + 16384);
  const uint16_t pc = Core_z80_Read_Register(21);

  // Another cartridge of three pages in a fresh Plus.
  CoreInitParams p = plustest::Plus_Params(4);
  Core_Initialize_Emulator(&p, nullptr);
  const std::vector<uint8_t> other = plustest::Make_CPR({std::vector<uint8_t>(16384, 0x11), std::vector<uint8_t>(16384, 0x22),
                                                         std::vector<uint8_t>(16384, 0x33)});
  ASSERT_TRUE(Core_File_Load_CPR_Cartridge(other.data(), static_cast<uint32_t>(other.size()), 1));
  ASSERT_EQ(Core_File_Load_SNA(f.data(), static_cast<uint32_t>(f.size()), 1), 1);
  CartridgeInfo info{};
  Core_File_Get_Cartridge_Info(&info);
  EXPECT_EQ(info.Page_Count, 1u);
  EXPECT_EQ(info.Pages[0], EmulatedMemory.Cartridge[0]);
  EXPECT_EQ(info.Pages[1], nullptr);
  EXPECT_EQ(std::vector<uint8_t>(EmulatedMemory.Cartridge[0], EmulatedMemory.Cartridge[0] + 16384), page0);
  EXPECT_EQ(EmulatedMemory.Cartridge[1][0], 0xFF) << "the other cartridge's pages are gone";
  EXPECT_EQ(Core_z80_Read_Register(21), pc);
  const cpcdriver::RunStats s = cpcdriver::Run_Frames(3);
  EXPECT_EQ(s.Unknown_Opcodes, 0u);
  const int moved = Core_z80_Read_Register(21) - pc;
  EXPECT_TRUE(moved >= -1 && moved <= 1) << "the program's closing JR $ still runs: PC moved by " << moved;
}

}  // namespace
