// Gate Array registers, RAM banking, ROM mapping and the ROM slot exports.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/chips/gate_array.h"
#include "core/chips/memory.h"
#include "core/config.h"
#include "core/util.h"
#include "core/z80/z80.h"
#include "tests/support/testdata.h"

namespace {

// Every test starts from a reset Gate Array, empty ROM slots and a 6128 without
// extension, and leaves the process-wide state as it found it.
class GaMemory : public ::testing::Test {
 protected:
  // Saves the process-wide settings, the three address-pin links and the data-bus pointer before
  // overwriting them, so TearDown can restore them. The links are then pointed at this fixture's
  // a8_, a9_, a10_ and bus_, so Out can set A8 to A10 and tests can set the bus byte without a
  // running Z80.
  void SetUp() override {
    saved_machine_ = core::Machine_Type;
    saved_extension_ = core::Extension_Memory;
    saved_crtc_ = core::CRTC_Type;
    saved_drive_ = core::Drive_Interface_Active;
    saved_joystick_ = core::State_Joystick;
    saved_trace_ = core::Console_Extended_Info_Debug;
    // These are the links as they stood before the test; WiredToTheZ80Pins reads them back through
    // saved_links() to check where the machine wired them.
    saved_links_ = {Gate_Array.Z80_A8, Gate_Array.Z80_A9, Gate_Array.Z80_A10};
    saved_bus_ = Gate_Array.Data_Bus;
    Gate_Array.Z80_A8 = &a8_;
    Gate_Array.Z80_A9 = &a9_;
    Gate_Array.Z80_A10 = &a10_;
    Gate_Array.Data_Bus = &bus_;
    core::Machine_Type = core::Machine_CPC6128;
    core::Extension_Memory = 0;
    core::CRTC_Type = 0;
    core::Drive_Interface_Active = 1;
    core::Console_Extended_Info_Debug = 0;
    // Every upper slot, the system ROMs and the cartridge count are cleared before GA_Reset, so no
    // test sees ROM images left behind by another test, whatever order gtest runs them in.
    for (int slot = 0; slot < Upper_ROM_Slot_Count; ++slot) Core_Unload_EXT_ROM(static_cast<uint8_t>(slot));
    Core_Unload_ROM();
    Cartridge_Pages_Loaded = 0;
    GA_Reset(&Gate_Array);
  }

  // TearDown clears ROMs again and fills the cartridge pages with 0xFF, because the Plus tests
  // fill them with their own patterns. GA_Reset comes last, after the links and settings are back.
  void TearDown() override {
    for (int slot = 0; slot < Upper_ROM_Slot_Count; ++slot) Core_Unload_EXT_ROM(static_cast<uint8_t>(slot));
    Core_Unload_ROM();
    std::memset(EmulatedMemory.Cartridge, 0xFF, sizeof EmulatedMemory.Cartridge);
    Cartridge_Pages_Loaded = 0;
    Gate_Array.Z80_A8 = saved_links_[0];
    Gate_Array.Z80_A9 = saved_links_[1];
    Gate_Array.Z80_A10 = saved_links_[2];
    Gate_Array.Data_Bus = saved_bus_;
    core::Machine_Type = saved_machine_;
    core::Extension_Memory = saved_extension_;
    core::CRTC_Type = saved_crtc_;
    core::Drive_Interface_Active = saved_drive_;
    core::State_Joystick = saved_joystick_;
    core::Console_Extended_Info_Debug = saved_trace_;
    GA_Reset(&Gate_Array);
  }

  // An OUT as the machine step decodes it: A15 low reaches the RAM configuration,
  // and with A14 high also the Gate Array registers.
  void Out(uint16_t port, uint8_t value) {
    // A8 to A10 are copied from the port's high byte before the writes, because the RAM
    // configuration write reads them through the Z80_A8..Z80_A10 links for the larger extensions.
    // For example, port 0x7E00 gives a8_ = 0, a9_ = 1, a10_ = 1.
    a8_ = (port >> 8) & 1;
    a9_ = (port >> 9) & 1;
    a10_ = (port >> 10) & 1;
    // ASSERT_EQ in a void helper returns only from Out, so the calling test goes on after a failed
    // port check.
    ASSERT_EQ(port & 0x8000, 0) << "not a Gate Array port";
    // Every decoded OUT reaches the RAM configuration write, and only ports with A14 set also
    // reach the register write. Port 0x3F00 therefore changes banking and nothing else.
    GA_Write_RAM_Configuration(&Gate_Array, value);
    if (port & 0x4000) GA_Write_Register(&Gate_Array, value);
  }

  // Returns the page Core_GA_Page_RAM reports for each 16 KB block, in address order, so one array
  // comparison checks the whole map.
  std::array<uint8_t, 4> Pages() {
    return {Core_GA_Page_RAM(0x0000), Core_GA_Page_RAM(0x4000), Core_GA_Page_RAM(0x8000), Core_GA_Page_RAM(0xC000)};
  }

  // Gives tests read access to the original links without exposing the private array.
  const std::array<const uint32_t*, 3>& saved_links() const { return saved_links_; }

  // They start high, matching the 0x7Fxx ports most tests use, so that A8 to A10 add nothing to
  // the bank number.
  uint32_t a8_ = 1, a9_ = 1, a10_ = 1;
  // This non-zero byte lets a read that returns the bus byte be told apart from zeroed memory;
  // PlusPageReadsAndWrites sets its own value before it relies on this.
  uint8_t bus_ = 0x5A;

 private:
  uint8_t saved_machine_ = 0, saved_extension_ = 0, saved_crtc_ = 0, saved_drive_ = 0;
  uint32_t saved_joystick_ = 0, saved_trace_ = 0;
  std::array<const uint32_t*, 3> saved_links_{};
  uint8_t* saved_bus_ = nullptr;
};

// A whole ROM image of one repeated byte, so any read shows which image answered.
std::vector<uint8_t> Filled(uint8_t value) { return std::vector<uint8_t>(ROM_Size, value); }

// Holds one OUT on one machine and extension setting, with the page expected in each block
// afterwards.
struct BankCase {
  const char* name;
  uint8_t machine;
  uint8_t extension;
  uint16_t port;
  uint8_t value;
  std::array<uint8_t, 4> pages;  // Core_GA_Page_RAM of #0000, #4000, #8000, #C000
};

}  // namespace

TEST_F(GaMemory, RamConfigurationSelectsPagesPerBlock) {
  const uint8_t m6128 = core::Machine_CPC6128, m464 = core::Machine_CPC464, plus = core::Machine_6128Plus;
  // Reading the expected pages, a byte's bits 3 to 5 pick the bank (page = bank + 1), and each low
  // address pin adds 8, 16 or 32 once the extension is large enough. For example, 0xCC through
  // port 0x7C00 gives 2 + 8 = 10 with 16 banks, where A9 is ignored, and 2 + 8 + 16 = 26 with 32
  // banks. 0xFF through port 0x7800 with 64 banks gives 8 + 8 + 16 + 32 = 64. A bank beyond those
  // fitted wraps, so 0xD4 on a plain 6128 maps like 0xC4.
  const BankCase cases[] = {
      {"6128 C0 base throughout", m6128, 0, 0x7F00, 0xC0, {0, 0, 0, 0}},
      {"6128 C1 bank block 3 at C000", m6128, 0, 0x7F00, 0xC1, {0, 0, 0, 1}},
      {"6128 C2 all of bank 0", m6128, 0, 0x7F00, 0xC2, {1, 1, 1, 1}},
      {"6128 C3 bank at C000", m6128, 0, 0x7F00, 0xC3, {0, 0, 0, 1}},
      {"6128 C4 bank block 0 at 4000", m6128, 0, 0x7F00, 0xC4, {0, 1, 0, 0}},
      {"6128 C7 bank block 3 at 4000", m6128, 0, 0x7F00, 0xC7, {0, 1, 0, 0}},
      {"6128 D4 bank 2 becomes 0", m6128, 0, 0x7F00, 0xD4, {0, 1, 0, 0}},
      {"6128 Plus C2", plus, 0, 0x7F00, 0xC2, {1, 1, 1, 1}},
      {"464 no banking", m464, 0, 0x7F00, 0xC2, {0, 0, 0, 0}},
      {"464 two banks, bank 1", m464, 2, 0x7F00, 0xCA, {2, 2, 2, 2}},
      {"464 two banks, bank 2 becomes 0", m464, 2, 0x7F00, 0xD2, {1, 1, 1, 1}},
      {"8 banks ignore A8", m6128, 4, 0x7E00, 0xC4, {0, 1, 0, 0}},
      {"16 banks A8 high", m6128, 5, 0x7F00, 0xC4, {0, 1, 0, 0}},
      {"16 banks A8 low adds 8", m6128, 5, 0x7E00, 0xC4, {0, 9, 0, 0}},
      {"16 banks ignore A9", m6128, 5, 0x7C00, 0xCC, {0, 10, 0, 0}},
      {"32 banks A8 A9 low", m6128, 6, 0x7C00, 0xCC, {0, 26, 0, 0}},
      {"32 banks A9 low only", m6128, 6, 0x7D00, 0xC4, {0, 17, 0, 0}},
      {"64 banks A8 A9 A10 low", m6128, 7, 0x7800, 0xFF, {0, 64, 0, 0}},
      {"64 banks through a port without A14", m6128, 7, 0x3F00, 0xFA, {8, 8, 8, 8}},
      {"not a RAM byte", m6128, 0, 0x7F00, 0x8C, {0, 0, 0, 0}},
  };
  for (const BankCase& c : cases) {
    SCOPED_TRACE(c.name);
    core::Machine_Type = c.machine;
    core::Extension_Memory = c.extension;
    // Machine and extension are set first, then the reset clears the previous case's map before
    // this case's OUT.
    GA_Reset(&Gate_Array);
    Out(c.port, c.value);
    EXPECT_EQ(Pages(), c.pages);
  }
}

// On a 464 without extension the byte is still recorded in Last_RAM_Byte, but RAM_Configuration
// stays 0 and writes land in base RAM.
TEST_F(GaMemory, RamByteWithoutBankingOnlyRemembersTheByte) {
  core::Machine_Type = core::Machine_CPC464;
  Out(0x7F00, 0xC2);
  EXPECT_EQ(Gate_Array.Last_RAM_Byte, 0xC2);
  EXPECT_EQ(Gate_Array.RAM_Configuration, 0);
  GA_Write_Memory(&Gate_Array, 0x4000, 0x77);
  EXPECT_EQ(EmulatedMemory.Base_RAM[0x4000], 0x77);
}

TEST_F(GaMemory, ReadsAndWritesFollowTheRamMap) {
  struct MapCase {
    uint8_t value;
    uint16_t address;
    bool bank;        // extension bank 0 rather than base RAM
    uint32_t offset;  // byte offset inside that 64 KB
  };
  // For example, 0xC3 puts base RAM's #C000 block at #4000 and bank block 3 at #C000. Bytes 0xC4
  // to 0xC7 put bank block n at #4000, so #4123 lands at offset n * 0x4000 + 0x123. With 0xC7,
  // #8000 stays in base RAM.
  const MapCase cases[] = {
      {0xC0, 0xC123, false, 0xC123}, {0xC1, 0xC123, true, 0xC123}, {0xC2, 0x0123, true, 0x0123},
      {0xC2, 0x8123, true, 0x8123},  {0xC3, 0x4123, false, 0xC123}, {0xC3, 0xC123, true, 0xC123},
      {0xC4, 0x4123, true, 0x0123},  {0xC5, 0x4123, true, 0x4123},  {0xC6, 0x4123, true, 0x8123},
      {0xC7, 0x4123, true, 0xC123},  {0xC7, 0x8123, false, 0x8123}, {0xC5, 0x0123, false, 0x0123},
  };
  Out(0x7F00, 0x8C);  // both ROMs off so reads show RAM everywhere
  // The value written changes with every case, so a byte left over from an earlier case cannot
  // satisfy the check.
  uint8_t value = 1;
  for (const MapCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte " << std::hex << int(c.value) << " address " << c.address);
    Out(0x7F00, c.value);
    ++value;
    GA_Write_Memory(&Gate_Array, c.address, value);
    uint8_t* target = c.bank ? &EmulatedMemory.Extension_RAM[0][c.offset] : &EmulatedMemory.Base_RAM[c.offset];
    EXPECT_EQ(*target, value);
    EXPECT_EQ(GA_Read_Memory(&Gate_Array, c.address), value);
    // The pointer must be the very byte the write reached, so GA_Get_Memory_Pointer follows the
    // same map as reads and writes.
    EXPECT_EQ(GA_Get_Memory_Pointer(&Gate_Array, c.address), target);
  }
}

TEST_F(GaMemory, WritesUnderEnabledRomsReachRamWhileReadsReturnRom) {
  const std::vector<uint8_t> lower = Filled(0x11), basic = Filled(0x22);
  // After the reset in SetUp both ROMs read through: #0000 shows the lower image (0x11), and with
  // upper ROM 0 selected #C000 shows the BASIC image (0x22).
  Core_Load_ROM(lower.data(), basic.data());
  GA_Select_Upper_ROM(&Gate_Array, 0);

  GA_Write_Memory(&Gate_Array, 0x0010, 0xA1);
  GA_Write_Memory(&Gate_Array, 0xC010, 0xA2);
  EXPECT_EQ(EmulatedMemory.Base_RAM[0x0010], 0xA1);
  EXPECT_EQ(EmulatedMemory.Base_RAM[0xC010], 0xA2);
  EXPECT_EQ(GA_Read_Memory(&Gate_Array, 0x0010), 0x11);
  EXPECT_EQ(GA_Read_Memory(&Gate_Array, 0xC010), 0x22);

  // In a 10xxxxxx byte, bit 2 turns the lower ROM off and bit 3 the upper ROM. So 0x84 uncovers
  // only the RAM under #0000, and 0x88 only the RAM under #C000.
  Out(0x7F00, 0x84);  // lower ROM off
  EXPECT_EQ(GA_Read_Memory(&Gate_Array, 0x0010), 0xA1);
  EXPECT_EQ(GA_Read_Memory(&Gate_Array, 0xC010), 0x22);
  Out(0x7F00, 0x88);  // lower on, upper off
  EXPECT_EQ(GA_Read_Memory(&Gate_Array, 0x0010), 0x11);
  EXPECT_EQ(GA_Read_Memory(&Gate_Array, 0xC010), 0xA2);

  // With 0x88 in force, #0010 lies under the enabled lower ROM and is reported with 255. #C010
  // returns false with rom set to 0, because the upper ROM is off. rom starts at 99, so both
  // writes to it are visible.
  uint8_t rom = 99;
  EXPECT_TRUE(Core_GA_Memory_Address_In_ROM(0x0010, &rom));
  EXPECT_EQ(rom, 255);
  EXPECT_FALSE(Core_GA_Memory_Address_In_ROM(0xC010, &rom));
  EXPECT_EQ(rom, 0);
  EXPECT_FALSE(Core_GA_Memory_Address_In_ROM(0x4000, &rom));
}

TEST_F(GaMemory, ModeAndRomRegister) {
  // 0x8C selects mode 0, turns both ROMs off and leaves bit 4 clear, so no interrupt reset is
  // requested.
  Out(0x7F00, 0x8C);
  EXPECT_EQ(Gate_Array.Pending_Mode, 0);
  EXPECT_EQ(Gate_Array.Lower_ROM_Enabled, 0u);
  EXPECT_EQ(Gate_Array.Upper_ROM_Enabled, 0u);
  EXPECT_EQ(Gate_Array.Interrupt_Reset_Request, 0u);
  EXPECT_EQ(Gate_Array.Mode, 1) << "the mode changes only at the next HSYNC";

  // 0x9C differs from 0x8C only in bit 4, which sets the request. 0x83 then selects mode 3 and
  // turns both ROMs back on.
  Out(0x7F00, 0x9C);
  EXPECT_EQ(Gate_Array.Interrupt_Reset_Request, 1u);
  Out(0x7F00, 0x83);
  EXPECT_EQ(Gate_Array.Pending_Mode, 3);
  EXPECT_EQ(Gate_Array.Lower_ROM_Enabled, 1u);
  EXPECT_EQ(Gate_Array.Upper_ROM_Enabled, 1u);
  EXPECT_EQ(Gate_Array.Interrupt_Reset_Request, 1u) << "bit 4 clear leaves the request";
  EXPECT_EQ(Gate_Array.Last_Mode_Byte, 0x83);
}

TEST_F(GaMemory, PenBorderAndInkWrites) {
  // 0x03 selects pen 3, and 0x10 selects the border. 0x54 is a colour write whose low five bits,
  // 20, go to the border while pen 3 stays selected and its ink untouched.
  Out(0x7F00, 0x03);
  Out(0x7F00, 0x10);
  Out(0x7F00, 0x54);
  EXPECT_EQ(Gate_Array.Border, 20);
  EXPECT_EQ(Gate_Array.Selected_Pen, 3) << "selecting the border keeps the pen";
  EXPECT_EQ(Gate_Array.Inks[3], 0);
  Out(0x7F00, 0x05);
  Out(0x7F00, 0x4B);
  EXPECT_EQ(Gate_Array.Inks[5], 11);
  EXPECT_EQ(Gate_Array.Border, 20);
  // 0x7F keeps only its low five bits, 0x1F = 31.
  Out(0x7F00, 0x7F);  // colour bits beyond 5 are dropped
  EXPECT_EQ(Gate_Array.Inks[5], 31);
  Out(0x7F00, 0xC0);  // 11xxxxxx is not a register write
  EXPECT_EQ(Gate_Array.Inks[5], 31);
  // 0xC0 still passes through GA_Write_Register, because port 0x7F00 has A14 set, so it is
  // recorded in Last_Register_Byte but changes no ink.
  EXPECT_EQ(Gate_Array.Last_Register_Byte, 0xC0);
}

TEST_F(GaMemory, PlusColourWritesFillThePaletteAndPage) {
  // With CRTC type 3 an ink write also fills the 12-bit palette and copies it into the ASIC page,
  // two bytes per entry at 0x2400 + 2 * index. Pen 2 goes to 0x2404 and 0x2405, and the border
  // (index 16) to 0x2420 and 0x2421.
  core::CRTC_Type = 3;
  Out(0x7F00, 0x02);
  Out(0x7F00, 0x43);  // hardware colour 3: 12-bit 0xF6F
  EXPECT_EQ(Gate_Array.ASIC_Palette[2], 0xF6F);
  EXPECT_EQ(EmulatedMemory.ASIC_Page[0x2404], 0xF6);
  EXPECT_EQ(EmulatedMemory.ASIC_Page[0x2405], 0x0F);
  Out(0x7F00, 0x10);
  Out(0x7F00, 0x4B);  // border: colour 11, 12-bit 0xFFF
  EXPECT_EQ(Gate_Array.ASIC_Palette[16], 0xFFF);
  EXPECT_EQ(EmulatedMemory.ASIC_Page[0x2420], 0xFF);
  EXPECT_EQ(EmulatedMemory.ASIC_Page[0x2421], 0x0F);
}

TEST_F(GaMemory, ClassicUpperRomPointer) {
  const std::vector<uint8_t> slot5 = Filled(0x55), disc = Filled(0x77);
  // The disc image goes into slot 7 and stays there for every case below.
  Core_Load_EXT_ROM(disc.data(), 7);
  EXPECT_EQ(Extension_ROM_Active.load(), 0u) << "the disc ROM alone is no extension";
  struct Case {
    const char* name;
    bool load5;
    uint8_t drive;
    uint8_t select;
    int slot;
  };
  const Case cases[] = {
      {"no extension: 5 shows BASIC", false, 1, 5, 0}, {"disc ROM with interface", false, 1, 7, 7},
      {"disc ROM without interface", false, 0, 7, 0},  {"extension loaded: 5", true, 1, 5, 5},
      {"extension loaded: empty 3", true, 1, 3, 3},    {"extension loaded: 7 without interface", true, 0, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case loads or unloads slot 5 itself, so it does not depend on the case before.
    if (c.load5) {
      Core_Load_EXT_ROM(slot5.data(), 5);
    } else {
      Core_Unload_EXT_ROM(5);
    }
    core::Drive_Interface_Active = c.drive;
    GA_Select_Upper_ROM(&Gate_Array, c.select);
    EXPECT_EQ(Gate_Array.Upper_ROM_Pointer, EmulatedMemory.Upper_ROM[c.slot]);
    // Core_GA_Active_UPPER_ROM reports the number selected, not the slot whose image is shown.
    EXPECT_EQ(Core_GA_Active_UPPER_ROM(), c.select);
    EXPECT_EQ(GA_Read_Memory(&Gate_Array, 0xC000), EmulatedMemory.Upper_ROM[c.slot][0]);
  }
}

TEST_F(GaMemory, PlusUpperRomPointer) {
  core::CRTC_Type = 3;
  // Page n is filled with 0x80 + n, so reads at #C001 show which cartridge page answered.
  for (int page = 0; page < Cartridge_Page_Slots; ++page) {
    std::memset(EmulatedMemory.Cartridge[page], 0x80 + page, ROM_Size);
  }
  const std::vector<uint8_t> slot3 = Filled(0x33);
  struct Case {
    const char* name;
    uint32_t cartridge;
    uint8_t machine;
    bool load3;
    uint8_t select;
    const uint8_t* expected;
  };
  const Case cases[] = {
      {"empty 3 with cartridge: page 1", 1, core::Machine_6128Plus, false, 3, EmulatedMemory.Cartridge[1]},
      {"0x83: page 3", 1, core::Machine_6128Plus, false, 0x83, EmulatedMemory.Cartridge[3]},
      {"0xA5: page 5", 1, core::Machine_6128Plus, false, 0xA5, EmulatedMemory.Cartridge[5]},
      {"0x9F: page 31", 1, core::Machine_6128Plus, false, 0x9F, EmulatedMemory.Cartridge[31]},
      {"empty 7 on a 6128 Plus: page 3", 1, core::Machine_6128Plus, false, 7, EmulatedMemory.Cartridge[3]},
      // The console has the same ASIC: its firmware starts ROM 7, the start menu.
      {"empty 7 on a GX4000: page 3", 1, core::Machine_GX4000, false, 7, EmulatedMemory.Cartridge[3]},
      {"empty 7 on a 464 Plus: page 3", 1, core::Machine_464Plus, false, 7, EmulatedMemory.Cartridge[3]},
      {"loaded 3 with cartridge", 1, core::Machine_6128Plus, true, 3, EmulatedMemory.Upper_ROM[3]},
      {"empty 3 without cartridge", 0, core::Machine_6128Plus, false, 3, EmulatedMemory.Upper_ROM[3]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cartridge_Pages_Loaded = c.cartridge;
    core::Machine_Type = c.machine;
    if (c.load3) {
      Core_Load_EXT_ROM(slot3.data(), 3);
    } else {
      Core_Unload_EXT_ROM(3);
    }
    GA_Select_Upper_ROM(&Gate_Array, c.select);
    EXPECT_EQ(Gate_Array.Upper_ROM_Pointer, c.expected);
    EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0xC001), c.expected[1]);
  }
}

TEST_F(GaMemory, PlusRmr2AndLockedMode) {
  core::CRTC_Type = 3;
  core::Machine_Type = core::Machine_6128Plus;
  Cartridge_Pages_Loaded = 1;
  for (int page = 0; page < 8; ++page) std::memset(EmulatedMemory.Cartridge[page], 0xC0 + page, ROM_Size);

  // Locked: 0xB8 is a mode/ROM write.
  Out(0x7F00, 0xB8);
  EXPECT_EQ(Gate_Array.Pending_Mode, 0);
  EXPECT_EQ(Gate_Array.Lower_ROM_Enabled, 1u);
  EXPECT_EQ(Gate_Array.Upper_ROM_Enabled, 0u);
  EXPECT_EQ(Gate_Array.Interrupt_Reset_Request, 1u);
  EXPECT_EQ(Gate_Array.ASIC_Page_Open, 0u);

  // The flag is set directly to unlock the ASIC. Unlocked, 101xxxxx bytes go to RMR2: bits 3 and 4
  // pick #0000, #4000 or #8000 for the lower ROM, or open the ASIC page, and bits 0 to 2 pick the
  // cartridge page.
  Gate_Array.ASIC_Unlocked = 1;
  Out(0x7F00, 0xB8);
  EXPECT_EQ(Gate_Array.ASIC_Page_Open, 1u);
  EXPECT_EQ(Gate_Array.Lower_ROM_Position, 0);
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x0000), 0xC0);

  // 0xA2 closes the page and maps cartridge page 2 (0xC2) at #0000. 0xAA then moves it to #4000,
  // and 0xB2 to #8000.
  Out(0x7F00, 0xA2);
  EXPECT_EQ(Gate_Array.ASIC_Page_Open, 0u);
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x0000), 0xC2);
  EXPECT_EQ(*GA_Get_Memory_Pointer(&Gate_Array, 0x0000), 0xC2);

  Out(0x7F00, 0xAA);
  EXPECT_EQ(Gate_Array.Lower_ROM_Position, 1);
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x4000), 0xC2);
  // The RAM byte is written after the move, so reading it back shows #0000 no longer answers from
  // the lower ROM.
  EmulatedMemory.Base_RAM[0x0000] = 0x5E;
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x0000), 0x5E) << "the lower ROM moved away from #0000";
  Out(0x7F00, 0xB2);
  EXPECT_EQ(Gate_Array.Lower_ROM_Position, 2);
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x8000), 0xC2);
  EXPECT_EQ(Gate_Array.Last_RMR2_Byte, 0xB2);
}

TEST_F(GaMemory, PlusPageReadsAndWrites) {
  core::CRTC_Type = 3;
  Gate_Array.ASIC_Unlocked = 1;
  Out(0x7F00, 0xB8);
  ASSERT_EQ(Gate_Array.ASIC_Page_Open, 1u);
  uint8_t* page = EmulatedMemory.ASIC_Page;

  page[0x2001] = 0x03;
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x6001), 255);
  page[0x2001] = 0x02;
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x6001), 2);
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x6005), 2) << "a & 7 = 4..7 read like 0..3";
  page[0x2008 + 3] = 0x05;
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x600B), 255);
  page[0x2008 + 3] = 0x04;
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x600B), 0);
  page[0x2010] = 0x9A;
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x6010), 0x9A);

  page[0x0123] = 0x6B;
  // A read in the sprite area at 0x0123 clears Sprite_Read_Flag[1] and records which sprite was
  // read last.
  Gate_Array.Sprite_Read_Flag[1] = 1;
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x4123), 0x6B);
  EXPECT_EQ(Gate_Array.Sprite_Read_Flag[1], 0u);
  EXPECT_EQ(Gate_Array.Sprite_Last_Read_Flag, 1u);
  EXPECT_EQ(Gate_Array.Sprite_Last_Read_Number, 1u);

  page[0x2421] = 0x0C;
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x6421), 0x0C);
  page[0x2C0F] = 0x42;
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x6C0F), 0x42);
  bus_ = 0xD7;
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x6900), 0xD7) << "unanswered addresses leave the bus byte";

  page[0x2808] = 0xFF;
  // At #6808 to #680F the result depends on State_Joystick as well as on the page byte, so each
  // pair of settings is asserted on its own.
  core::State_Joystick = 2;
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x6808), 63);
  page[0x2808] = 0x2A;
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x6808), 0x2A);
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x680C), 63);
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x680D), 0);
  core::State_Joystick = 0;
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x6808), 63);
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x680F), 0);

  // Writes go to the page, not to RAM; with the page closed they reach RAM again.
  EmulatedMemory.Base_RAM[0x4567] = 0;
  // With the page open the write goes to the page, keeping only the low nibble for the sprite
  // area, and base RAM is untouched. 0xA0 then closes the page through RMR2, so the next write and
  // read reach RAM.
  GA_Write_Memory(&Gate_Array, 0x4567, 0x3C);
  EXPECT_EQ(page[0x0567], 0x0C) << "a sprite pixel keeps its low nibble";
  EXPECT_EQ(EmulatedMemory.Base_RAM[0x4567], 0);
  Out(0x7F00, 0xA0);
  GA_Write_Memory(&Gate_Array, 0x4567, 0x3D);
  EXPECT_EQ(EmulatedMemory.Base_RAM[0x4567], 0x3D);
  EXPECT_EQ(ASIC_Read_Memory(&Gate_Array, 0x4567), 0x3D);
}

TEST_F(GaMemory, ExtensionRomFlagFollowsLoadsAndUnloads) {
  const std::vector<uint8_t> image = Filled(0x42), lower = Filled(0x01);
  // Core_Load_ROM puts BASIC in slot 0 and marks it loaded, but the extension flag stays 0.
  Core_Load_ROM(lower.data(), image.data());
  EXPECT_EQ(EmulatedMemory.ROM_Slot_Loaded[0], 1u);
  EXPECT_EQ(Extension_ROM_Active.load(), 0u) << "BASIC in slot 0 is no extension";

  Core_Load_EXT_ROM(image.data(), 7);
  EXPECT_EQ(Extension_ROM_Active.load(), 0u) << "a loaded slot 7 alone never sets it";
  Core_Load_EXT_ROM(image.data(), 5);
  EXPECT_EQ(Extension_ROM_Active.load(), 1u);
  EXPECT_EQ(std::memcmp(EmulatedMemory.Upper_ROM[5], image.data(), ROM_Size), 0);
  // Unloading marks the slot empty and fills it with 0xFF.
  Core_Unload_EXT_ROM(5);
  EXPECT_EQ(Extension_ROM_Active.load(), 0u) << "unloading the only extension clears it";
  EXPECT_EQ(EmulatedMemory.ROM_Slot_Loaded[5], 0u);
  EXPECT_EQ(EmulatedMemory.Upper_ROM[5][100], 0xFF);

  // An image loaded into slot 0 as an extension counts like any other, on load and on
  // the recount after another slot goes.
  Core_Load_EXT_ROM(image.data(), 0);
  EXPECT_EQ(Extension_ROM_Active.load(), 1u);
  // Slot 200 is loaded and removed only so that the unload recounts the flag; the recount must
  // still find the extension in slot 0.
  Core_Load_EXT_ROM(image.data(), 200);
  Core_Unload_EXT_ROM(200);
  EXPECT_EQ(Extension_ROM_Active.load(), 1u);
  Core_Load_ROM(lower.data(), image.data());
  EXPECT_EQ(Extension_ROM_Active.load(), 0u) << "the system ROMs replaced it";

  // Unloading the system ROMs marks slot 0 empty and fills both the lower ROM and slot 0 with
  // 0xFF.
  Core_Unload_ROM();
  EXPECT_EQ(EmulatedMemory.ROM_Slot_Loaded[0], 0u);
  EXPECT_EQ(EmulatedMemory.Lower_ROM[0], 0xFF);
  EXPECT_EQ(EmulatedMemory.Upper_ROM[0][0x3FFF], 0xFF);
}

TEST_F(GaMemory, BadRomLoadsAreRefused) {
  const std::vector<uint8_t> image = Filled(0x42);
  // Slot 256 and a null image are both refused: neither marks a slot loaded or sets the extension
  // flag. A null lower ROM leaves slot 0 unloaded even with a valid upper image.
  Core_Load_EXT_ROM(image.data(), 256);
  Core_Load_EXT_ROM(nullptr, 4);
  EXPECT_EQ(EmulatedMemory.ROM_Slot_Loaded[4], 0u);
  EXPECT_EQ(Extension_ROM_Active.load(), 0u);
  Core_Load_ROM(nullptr, image.data());
  EXPECT_EQ(EmulatedMemory.ROM_Slot_Loaded[0], 0u);
}

TEST_F(GaMemory, DebuggerViews) {
  // Each base byte holds its address's high byte, and each bank byte holds 0x80 plus its address's
  // 1 KB index. Every byte therefore shows which memory and offset it came from.
  for (uint32_t i = 0; i < RAM_Bank_Size; ++i) {
    EmulatedMemory.Base_RAM[i] = static_cast<uint8_t>(i >> 8);
    EmulatedMemory.Extension_RAM[0][i] = static_cast<uint8_t>(0x80 | (i >> 10));
  }
  Out(0x7F00, 0xC3);
  // The view is one linear 64 KB of the current map: with 0xC3, #4000 shows base #C000 and #C000
  // shows bank block 3. Offsets into the view equal the argument, as the 0x1234 check shows.
  uint8_t* view = Core_GA_Get_Current_Memory_Address_RAM(0);
  EXPECT_EQ(view[0x0100], 0x01);
  EXPECT_EQ(view[0x4100], EmulatedMemory.Base_RAM[0xC100]);
  EXPECT_EQ(view[0xC100], EmulatedMemory.Extension_RAM[0][0xC100]);
  EXPECT_EQ(Core_GA_Get_Current_Memory_Address_RAM(0x1234), view + 0x1234);

  Out(0x7F00, 0xC6);
  view = Core_GA_Get_Current_Memory_Address_RAM(0);
  EXPECT_EQ(view[0x4100], EmulatedMemory.Extension_RAM[0][0x8100]);
  EXPECT_EQ(view[0xC100], EmulatedMemory.Base_RAM[0xC100]);

  const std::vector<uint8_t> lower = Filled(0x11), basic = Filled(0x22);
  Core_Load_ROM(lower.data(), basic.data());
  GA_Select_Upper_ROM(&Gate_Array, 0);
  view = Core_GA_Get_Current_Memory_Address_ROM(0);
  EXPECT_EQ(view[0x0000], 0x11);
  // Where no ROM is mapped the ROM view holds 0, not the RAM byte, which is 0x80 at #8000 here.
  EXPECT_EQ(view[0x8000], 0x00);
  EXPECT_EQ(view[0xFFFF], 0x22);
}

TEST_F(GaMemory, TraceLinesWhileExtendedInfoIsOn) {
  // With extended info on, GA_Write_Register replaces Core_Trace_Text, as the exact comparisons
  // show. 0x96 asks for mode 2, lower ROM off, upper ROM on and an interrupt reset.
  core::Console_Extended_Info_Debug = 1;
  GA_Write_Register(&Gate_Array, 0x05);
  EXPECT_EQ(Core_Trace_Text, "ECRITURE REGISTRE GATE ARRAY \r\n-> SEL. COULEUR ENCRE n°5\r\n");
  GA_Write_Register(&Gate_Array, 0x96);
  EXPECT_EQ(Core_Trace_Text,
            "ECRITURE REGISTRE GATE ARRAY \r\n-> ACTIVE MODE ECRAN 2\r\n"
            "-> DESACTIVE LECTURE ROM INFERIEURE 0 - #3FFF\r\n"
            "-> ACTIVE LECTURE ROM SUPERIEURE #C000 - #FFFF\r\n"
            "-> INITIALISE COMPTEUR INTERRUPTION\r\n");
  // GA_Write_RAM_Configuration appends to the text, so the "X\r\n" set here stays at its front.
  Core_Trace_Text = "X\r\n";
  GA_Write_RAM_Configuration(&Gate_Array, 0xCA);
  EXPECT_EQ(Core_Trace_Text, "X\r\n-> SEL. REGISTRE MMR Page RAM n°0\r\n-> SEL. REGISTRE MMR Mode Pagination n°2\r\n")
      << "bank 1 is beyond a 6128's one bank";
  core::Console_Extended_Info_Debug = 0;
  // With extended info off, the text is left as it was.
  Core_Trace_Text = "unchanged";
  GA_Write_Register(&Gate_Array, 0x05);
  EXPECT_EQ(Core_Trace_Text, "unchanged");
}

TEST_F(GaMemory, RealSystemRomsAppearAtTheirAddresses) {
  CPC_REQUIRE_TESTDATA(os_path, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic_path, "roms/basic11_en.rom");
  const std::vector<uint8_t> os = testsupport::Read_File(os_path);
  const std::vector<uint8_t> basic = testsupport::Read_File(basic_path);
  ASSERT_EQ(os.size(), ROM_Size);
  ASSERT_EQ(basic.size(), ROM_Size);
  // The images are loaded and the array is reset, so both ROMs read through at their addresses.
  Core_Load_ROM(os.data(), basic.data());
  GA_Reset(&Gate_Array);
  for (uint16_t a : {0x0000, 0x0001, 0x0038, 0x3FFF}) EXPECT_EQ(GA_Read_Memory(&Gate_Array, a), os[a]);
  EXPECT_EQ(GA_Read_Memory(&Gate_Array, 0xC000), 0x80) << "BASIC is a foreground ROM";
  for (uint16_t a : {0xC001, 0xC006, 0xFFFF}) EXPECT_EQ(GA_Read_Memory(&Gate_Array, a), basic[a - 0xC000]);
  // The firmware's first act switches the upper ROM off: RAM shows through.
  Out(0x7F00, 0x89);
  EmulatedMemory.Base_RAM[0xC000] = 0x3E;
  EXPECT_EQ(GA_Read_Memory(&Gate_Array, 0xC000), 0x3E);
  EXPECT_EQ(GA_Read_Memory(&Gate_Array, 0x0000), os[0]);
}

TEST_F(GaMemory, WiredToTheZ80Pins) {
  // The machine's Gate Array drives the Z80's /WAIT, /INT and clock and reads its
  // address pins and data bus.
  EXPECT_EQ(Z80_Cpu.WAIT_Link, &Gate_Array.WAIT_Pin);
  // These links are checked on the machine's global Gate_Array and Z80_Cpu, not on fixture state.
  EXPECT_EQ(Z80_Cpu.INT_Link, &Gate_Array.INT_Pin);
  EXPECT_EQ(Z80_Cpu.CLK_Link, &Gate_Array.CLK_Pin);
  EXPECT_EQ(saved_links()[0], &Z80_Cpu.Address_Pins[8]);
  EXPECT_EQ(saved_links()[2], &Z80_Cpu.Address_Pins[10]);

  // An OUT to #7Exx as the Z80 drives it: A8 low selects the upper eight banks.
  Gate_Array.Z80_A8 = saved_links()[0];
  Gate_Array.Z80_A9 = saved_links()[1];
  Gate_Array.Z80_A10 = saved_links()[2];
  core::Extension_Memory = 5;
  const uint16_t port = 0x7E00;
  // All 16 address pins are driven from the port's bits, so 0x7E00 puts A8 low and A9, A10 high.
  for (int i = 0; i < 16; ++i) Z80_Cpu.Address_Pins[i] = (port >> i) & 1;
  GA_Write_RAM_Configuration(&Gate_Array, 0xC4);
  // As in the "16 banks A8 low adds 8" case, 0xC4 gives page 1, plus 8 for the low A8.
  EXPECT_EQ(Core_GA_Page_RAM(0x4000), 9);
  // The global CPU's pins are cleared so that no other test sees this port; TearDown restores the
  // Gate Array links.
  for (uint32_t& pin : Z80_Cpu.Address_Pins) pin = 0;
}
