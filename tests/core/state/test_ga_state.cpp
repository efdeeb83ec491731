// The Gate Array's and the ASIC's areas of the state images: fixed offsets, untouched
// gaps, values brought back into range, and the single values by index.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Core.h"
#include "core/chips/ga_state.h"
#include "core/chips/gate_array.h"
#include "core/chips/memory.h"
#include "core/chips/monitor.h"
#include "tests/core/machine/machine_fixture.h"
#include "tests/core/machine/plus_fixture.h"

namespace {

// A classic machine stopped somewhere in its first frames, with a recognisable state.
void Running_Machine() {
  // LD A,#8D ; LD BC,#7F00 ; OUT (C),A ; then a loop: mode 1, lower ROM off from #8D.
  machinetest::Start_With_Program({0x01, 0x00, 0x7F, 0x3E, 0x8D, 0xED, 0x79, 0x18, 0xFE}, 0, 2);
  machinetest::Program_Firmware_CRTC();
  machinetest::Ticker t;
  t.Ticks(16 * 30000 + 7);
}

// Filling the area with 0xAA first shows which bytes the save leaves alone: the gaps keep 0xAA,
// while everything from offset 268 on must come back as zero.
TEST(GaState, FieldsSitAtTheirOffsetsAndTheGapsKeepTheCallersBytes) {
  Running_Machine();
  std::vector<uint8_t> area(GA_State_Area_Size, 0xAA);
  GA_Save_State(&Gate_Array, area.data());
  // One saved value: where it starts in the area, how many bytes it takes, and what the Gate Array
  // holds for it.
  struct Field {
    uint32_t offset;
    uint32_t width;
    uint32_t value;
  };
  const GateArrayState& g = Gate_Array;
  const Field fields[] = {
      {32, 4, g.INT_Pin},           {52, 4, g.Fetch_Half},         {56, 1, g.Border},
      {57, 1, g.Inks[0]},           {72, 1, g.Inks[15]},           {90, 1, g.Selected_Pen},
      {96, 1, g.Mode},              {100, 4, g.Lower_ROM_Enabled}, {108, 1, g.Upper_ROM_Number},
      {110, 1, g.RAM_Configuration}, {116, 4, g.Phase},            {168, 4, g.Interrupt_Counter},
      {202, 2, g.Video_Address},    {236, 4, g.Pixel_Colour},      {264, 4, g.VSYNC_Blank_Done},
  };
  for (const Field& f : fields) {
    uint32_t v = 0;
    // Values are stored little-endian: a width-4 field at offset 32 is bytes 32 to 35, with byte
    // 32 the lowest.
    for (uint32_t i = 0; i < f.width; ++i) v |= static_cast<uint32_t>(area[f.offset + i]) << (8 * i);
    EXPECT_EQ(v, f.value) << "offset " << f.offset;
  }
  for (uint32_t gap : {91u, 98u, 99u, 114u, 120u, 149u, 166u, 223u, 230u, 233u, 249u}) {
    EXPECT_EQ(area[gap], 0xAA) << "gap byte " << gap;
  }
  // VSYNC_Blank_Done at 264 to 267 is the last field, so the save zeroes every byte from 268 to
  // the end of the area.
  for (uint32_t i = 268; i < GA_State_Area_Size; ++i) ASSERT_EQ(area[i], 0) << "padding byte " << i;
  // 0x8D has 01 in its two low bits, so the program's write selects mode 1.
  EXPECT_EQ(g.Mode, 1) << "the program's mode write reached the Gate Array";
}

TEST(GaState, LoadPutsBackEveryFieldAndIgnoresTheGaps) {
  Running_Machine();
  std::vector<uint8_t> saved(GA_State_Area_Size, 0);
  GA_Save_State(&Gate_Array, saved.data());
  const uint32_t phase = Gate_Array.Phase, counter = Gate_Array.Interrupt_Counter;
  machinetest::Ticker t;
  // This runs seven lines of 64 µs plus 3 ticks, so the phase moves away from the saved one; the
  // assert checks that it did.
  t.Ticks(16 * 64 * 7 + 3);
  ASSERT_NE(Gate_Array.Phase, phase);
  std::vector<uint8_t> with_noise = saved;
  // The save never writes these gap bytes, so noise there must change nothing the load puts back.
  for (uint32_t gap : {91u, 98u, 149u, 223u, 249u}) with_noise[gap] = 0x5C;
  GA_Load_State(&Gate_Array, with_noise.data());
  EXPECT_EQ(Gate_Array.Phase, phase);
  EXPECT_EQ(Gate_Array.Interrupt_Counter, counter);
  std::vector<uint8_t> again(GA_State_Area_Size, 0);
  GA_Save_State(&Gate_Array, again.data());
  // Both buffers start zeroed and the gaps keep the caller's bytes, so a true round trip compares
  // equal byte for byte.
  EXPECT_EQ(again, saved);
}

TEST(GaState, OutOfRangeValuesAreBroughtBackIntoRange) {
  Running_Machine();
  std::vector<uint8_t> area(GA_State_Area_Size, 0);
  GA_Save_State(&Gate_Array, area.data());
  area[116] = 0xFF;  // phase
  area[168] = 200;   // interrupt counter
  area[57] = 0xE7;   // ink 0
  area[231] = 99;    // sub-pixel index
  area[110] = 0xFF;  // RAM configuration
  // Each bad value is repaired in its own way. The phase ends below 16, and the interrupt counter
  // is reset to 0 rather than capped. Ink 0 keeps its low five bits (0xE7 & 31 = 7), the sub-pixel
  // index ends at most 8, and the RAM configuration ends below 8.
  GA_Load_State(&Gate_Array, area.data());
  EXPECT_LT(Gate_Array.Phase, 16u);
  EXPECT_EQ(Gate_Array.Interrupt_Counter, 0u);
  EXPECT_EQ(Gate_Array.Inks[0], 0xE7 & 31);
  EXPECT_LE(Gate_Array.Sub_Pixel_Index, 8);
  EXPECT_LT(Gate_Array.RAM_Configuration, 8);
  machinetest::Ticker t;
  t.Ticks(16 * 20000);
  // From the repaired state the machine then runs 20 ms with t.unknown still zero.
  EXPECT_EQ(t.unknown, 0);
}

TEST(GaState, AsicAreaKeepsItsGapsAndReadsAnyUnlockValueAsOne) {
  Running_Machine();
  std::vector<uint8_t> area(ASIC_State_Area_Size, 0xAA);
  // The pattern (g * 3 + p) & 15 gives known values; for example g 4, p 7 gives 19 & 15 = 3. The
  // history is cleared before the load, so the values can only come back from the area.
  for (int g = 0; g < 5; ++g) {
    for (int p = 0; p < 8; ++p) Gate_Array.ASIC_Pen_History[g][p] = static_cast<uint8_t>((g * 3 + p) & 15);
  }
  ASIC_Save_State(&Gate_Array, area.data());
  for (uint32_t gap : {130u, 131u, 636u, 643u, 645u, 700u, 839u, 868u, 884u, 887u}) {
    EXPECT_EQ(area[gap], 0xAA) << "gap byte " << gap;
  }
  for (uint32_t i = 1191; i < ASIC_State_Area_Size; ++i) ASSERT_EQ(area[i], 0) << "padding byte " << i;
  std::memset(Gate_Array.ASIC_Pen_History, 0, sizeof Gate_Array.ASIC_Pen_History);
  area[0] = 2;  // ASIC unlocked
  // The unlock field is four little-endian bytes holding 2, and the load must read it as 1.
  area[1] = area[2] = area[3] = 0;
  ASIC_Load_State(&Gate_Array, area.data());
  EXPECT_EQ(Gate_Array.ASIC_Unlocked, 1u);
  for (int g = 0; g < 5; ++g) {
    for (int p = 0; p < 8; ++p) EXPECT_EQ(Gate_Array.ASIC_Pen_History[g][p], (g * 3 + p) & 15);
  }
}

// Single values by index.
struct ValueCase {
  // A write through Core_GA_Write_Internal_Value at index, then the value Core_GA_Read_Register
  // returns for the same index.
  uint16_t index;
  uint8_t written;
  uint32_t read;
};

TEST(GaState, InternalValuesReadBackAsWritten) {
  Running_Machine();
  // Inks keep their low five bits: 0x33 at index 8 reads 0x13. Index 7 takes 51 as written but
  // reads 0 after 60, and that later write replaces the earlier one.
  const ValueCase cases[] = {
      {0, 2, 2},       {1, 1, 1},   {2, 0, 0},   {3, 7, 7},   {5, 3, 3},     {6, 0x5F, 0x1F},
      {7, 51, 51},     {7, 60, 0},  {8, 0x33, 0x13}, {23, 9, 9}, {24, 0x15, 0x15}, {31, 1, 1},
  };
  for (const ValueCase& c : cases) {
    Core_GA_Write_Internal_Value(c.index, c.written);
    EXPECT_EQ(Core_GA_Read_Register(static_cast<uint8_t>(c.index)), c.read) << "index " << c.index;
  }
}

TEST(GaState, RegisterWritesByIndexGoThroughTheGateArray) {
  Running_Machine();
  Core_GA_Write_Internal_Value(25, 0x0C);  // mode/ROM write 0x8C: mode 0, both ROMs off
  EXPECT_EQ(Core_GA_Read_Register(25), 0x8Cu);
  // Bits 2 and 3 of 0x8C switch both ROMs off, so the lower-ROM and upper-ROM indexes 1 and 2 read
  // 0.
  EXPECT_EQ(Core_GA_Read_Register(47), 0x8Cu);
  EXPECT_EQ(Core_GA_Read_Register(1), 0u);
  EXPECT_EQ(Core_GA_Read_Register(2), 0u);
  Core_GA_Write_Internal_Value(24, 0x03);  // pen 3 selected
  Core_GA_Write_Internal_Value(47, 0x40 | 11);  // its colour
  // Index 8 + p holds pen p's ink, so colour 11 shows at index 11.
  EXPECT_EQ(Core_GA_Read_Register(8 + 3), 11u);
  Core_GA_Write_Internal_Value(26, 0x02);  // RAM configuration 2
  EXPECT_EQ(Core_GA_Read_Register(5), 2u);
  // Index 26 gives back the configuration with 0xC0 added: 0x02 reads as 0xC2.
  EXPECT_EQ(Core_GA_Read_Register(26), 0xC2u);
}

TEST(GaState, IndexesWithoutAValueReadZeroAndWriteNothing) {
  Running_Machine();
  EXPECT_EQ(Core_GA_Read_Register(48), 0u);
  EXPECT_EQ(Core_GA_Read_Register(255), 0u);
  // The records are zero-initialised so that their padding bytes match in the memcmp.
  GateArrayInfo before{}, after{};
  Core_GA_Read_Internal_Value(&before);
  // Index 300 is beyond any uint8_t register, and 48 is the first index past 47.
  for (uint16_t index : {27, 28, 29, 30, 32, 33, 40, 46, 48, 300}) Core_GA_Write_Internal_Value(index, 0x55);
  Core_GA_Read_Internal_Value(&after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST(GaState, DebugRecordShowsTheGateArray) {
  Running_Machine();
  GateArrayInfo info{};
  Core_GA_Read_Internal_Value(&info);
  EXPECT_EQ(info.Mode, Gate_Array.Mode);
  EXPECT_EQ(info.LastWrite, 0x8D);
  // 0x8D has bit 2 set, which switches the lower ROM off.
  EXPECT_EQ(info.LowerROM, 0);
  EXPECT_EQ(info.LineCounter, Gate_Array.Interrupt_Counter);
  EXPECT_EQ(info.MonitorLine, Monitor.Line);
  EXPECT_EQ(info.HostBorder, Gate_Array.Host_Colours[Gate_Array.Border]);
  for (int p = 0; p < 16; ++p) EXPECT_EQ(info.HostInks[p], Gate_Array.Host_Colours[Gate_Array.Inks[p]]);
}

TEST(GaState, PlusDebugRecordTakesItsColoursFromThePalette) {
  ASSERT_TRUE(plustest::Start_Plus_With_Program({0x18, 0xFE}));
  machinetest::Ticker t;
  t.Ticks(16 * 100);
  // Pen 3: red 15, blue 0, green 8; the border: red 0, blue 15, green 15.
  EmulatedMemory.ASIC_Page[0x2406] = 0xF0;
  EmulatedMemory.ASIC_Page[0x2407] = 0x08;
  EmulatedMemory.ASIC_Page[0x2420] = 0x0F;
  EmulatedMemory.ASIC_Page[0x2421] = 0x0F;
  EmulatedMemory.ASIC_Page[0x2800] = 0x42;
  GateArrayInfo info{};
  Core_GA_Read_Internal_Value(&info);
  // On the Plus, the debug record looks its colours up in Colours_4096, not in Host_Colours.
  EXPECT_EQ(info.HostInks[3], Gate_Array.Colours_4096[0xF08]);
  EXPECT_EQ(info.HostBorder, Gate_Array.Colours_4096[0x0FF]);
  EXPECT_EQ(info.PRI, 0x42);
  // PRI comes from ASIC page byte 0x2800, both in the record and at index 35.
  EXPECT_EQ(Core_GA_Read_Register(35), 0x42u);
}

}  // namespace
