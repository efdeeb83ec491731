// The Plus machine step at work with small programs in the cartridge's first page:
// vectored interrupts (IVR, DCSR) from the raster interrupt and the sound DMA channels,
// which chips each Plus model clocks, the black forced during sync and blanking, the
// bus byte of an input nobody answers, and the sound DMA playing a list into the PSG.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/chips/crtc.h"
#include "core/chips/psg.h"
#include "core/disk/fdc.h"
#include "core/media/tape.h"
#include "tests/core/machine/plus_fixture.h"
#include "tests/support/media_kept.h"

namespace {

using machinetest::Ticker;
using plustest::Start_Plus_With_Program;
using plustest::Store;
using plustest::Unlock_And_Open_Page;

constexpr uint64_t Ticks_Per_Line = 64 * 16;
constexpr uint64_t Ticks_Per_Frame = 312 * Ticks_Per_Line;

uint8_t Ram(uint16_t address) { return EmulatedMemory.Base_RAM[address]; }

// ---- Vectored interrupts --------------------------------------------------------------------

// Unlocks the ASIC, puts `list` at #9000 for all three DMA channels, sets IVR, PRI and
// DCSR and waits with interrupts on in IM 2 (I = 1). The handler of vector v (tables
// at #0150..#0157 and #01A8..#01AF) stores DCSR at #8001, then v at #8000.
std::vector<uint8_t> Interrupt_Program(uint8_t ivr, uint8_t pri, uint8_t dcsr, uint16_t list, uint16_t* wait) {
  std::vector<uint8_t> code = Unlock_And_Open_Page();
  code.insert(code.end(), {0xAF, 0x32, 0x00, 0x80});  // XOR A ; LD (#8000),A
  code.insert(code.end(), {0x21, static_cast<uint8_t>(list), static_cast<uint8_t>(list >> 8), 0x22, 0x00, 0x90});
  code.insert(code.end(), {0x3E, 0x01, 0xED, 0x47, 0xED, 0x5E});  // LD A,1 ; LD I,A ; IM 2
  Store(code, 0x6805, ivr);
  Store(code, 0x6800, pri);
  // LD HL,#9000 ; LD (#6C00),HL ; LD (#6C04),HL ; LD (#6C08),HL
  code.insert(code.end(), {0x21, 0x00, 0x90, 0x22, 0x00, 0x6C, 0x22, 0x04, 0x6C, 0x22, 0x08, 0x6C});
  Store(code, 0x6C0F, dcsr);
  code.push_back(0xFB);  // EI
  *wait = static_cast<uint16_t>(code.size());
  code.insert(code.end(), {0x18, 0xFE});  // JR $
  code.resize(0x300, 0x00);
  for (const uint8_t v : {0x50, 0x52, 0x54, 0x56, 0xA8, 0xAA, 0xAC, 0xAE}) {
    const uint16_t handler = static_cast<uint16_t>(0x200 + ((v & 7) + (v >= 0xA8 ? 8 : 0)) * 0x10);
    code[0x100 + v] = static_cast<uint8_t>(handler);
    code[0x101 + v] = static_cast<uint8_t>(handler >> 8);
    const uint8_t body[] = {0x3A, 0x0F, 0x6C, 0x32, 0x01, 0x80, 0x3E, v, 0x32, 0x00, 0x80, 0x18, 0xFE};
    std::memcpy(&code[handler], body, sizeof body);
  }
  return code;
}

struct VectorCase {
  const char* name;
  uint8_t ivr;
  uint8_t pri;
  uint8_t dcsr;
  uint16_t list;
  uint8_t vector;
  uint8_t dcsr_mask;   // DCSR bits the handler must find ...
  uint8_t dcsr_value;  // ... with these values
};

void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.name; }

class AsicMachineVector : public testing::TestWithParam<VectorCase> {};

TEST_P(AsicMachineVector, HandlerOfTheSourceRuns) {
  const VectorCase& c = GetParam();
  uint16_t wait = 0;
  ASSERT_TRUE(Start_Plus_With_Program(Interrupt_Program(c.ivr, c.pri, c.dcsr, c.list, &wait)));
  Ticker t;
  ASSERT_TRUE(t.Run_To_PC(wait, 2000000));
  for (uint64_t i = 0; i < 2 * Ticks_Per_Frame && Ram(0x8000) == 0; ++i) t.Tick();
  EXPECT_EQ(Ram(0x8000), c.vector);
  EXPECT_EQ(Ram(0x8001) & c.dcsr_mask, c.dcsr_value) << "DCSR " << int(Ram(0x8001));
}

// A DMA list of one word: INT and STOP (#4030), or a NOP (#4000). PRI 255 keeps the
// raster interrupt away while a DMA interrupt is awaited (the frame has just begun).
const VectorCase Vector_Cases[] = {
    {"RasterWithIvr50Gives56", 0x50, 20, 0x00, 0x4000, 0x56, 0x00, 0x00},
    {"RasterWithIvrA8GivesAE", 0xA8, 20, 0x00, 0x4000, 0xAE, 0x00, 0x00},
    {"Channel1AloneGives52AndIsCleared", 0x50, 255, 0x02, 0x4030, 0x52, 0x20, 0x00},
    {"Channel1WithIvrBit0StaysPending", 0x51, 255, 0x02, 0x4030, 0x52, 0x20, 0x20},
    {"Channel0Gives54", 0x50, 255, 0x01, 0x4030, 0x54, 0x40, 0x00},
    {"Channel2Gives50", 0x50, 255, 0x04, 0x4030, 0x50, 0x10, 0x00},
    {"Channel2BeforeChannel0", 0x50, 255, 0x05, 0x4030, 0x50, 0x50, 0x40},
};

INSTANTIATE_TEST_SUITE_P(Plus, AsicMachineVector, testing::ValuesIn(Vector_Cases),
                         [](const testing::TestParamInfo<VectorCase>& info) { return std::string(info.param.name); });

// ---- Which chips each model clocks -----------------------------------------------------

struct ClockCase {
  const char* name;
  uint8_t machine;
  uint8_t crtc;
  int drive_interface;  // -1: the model's own
  bool fdc_clocked;
  bool tape_clocked;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class AsicMachineClocks : public testing::TestWithParam<ClockCase> {
  testsupport::Media_Kept media_;
};

TEST_P(AsicMachineClocks, FdcAndTapeRunOnlyWhereTheModelHasThem) {
  const ClockCase& c = GetParam();
  const std::vector<uint8_t> idle = {0xF3, 0x18, 0xFE};  // DI ; JR $
  if (c.crtc == 3) {
    ASSERT_TRUE(Start_Plus_With_Program(idle, c.machine, c.drive_interface));
  } else {
    machinetest::Start_With_Program(idle, c.crtc, c.machine);
  }
  // A spinning motor and a tape under PLAY: each runs as long as its chip is clocked.
  FDC_Controller.Motor = 1;
  static TapeLoadRequest request;
  static TapeInfo info;
  request = TapeLoadRequest{};
  std::memcpy(request.File_Name, u"blank.wav", sizeof u"blank.wav");
  ASSERT_TRUE(Core_Tape_Create_Blank(&request, &info));
  Core_Tape_Init_PLAY(1);
  Core_Tape_PLAY_ON();
  const uint32_t ring_before = Tape_Deck.Tape_Level_Ring_Index.load();
  Ticker t;
  t.Ticks(2000 * 16);
  EXPECT_EQ(FDC_Controller.Spin_Counter > 0, c.fdc_clocked);
  EXPECT_EQ(Tape_Deck.Tape_Level_Ring_Index.load() != ring_before, c.tape_clocked);
  Core_Tape_STOP();
}

const ClockCase Clock_Cases[] = {
    {"Plus6128", 4, 3, -1, true, false},
    {"Plus6128DriveInterfaceOff", 4, 3, 0, false, false},
    {"Plus464", 5, 3, -1, false, true},
    {"Plus464DriveInterfaceOn", 5, 3, 1, true, true},
    {"GX4000", 6, 3, -1, false, false},
    {"Classic6128Crtc4", 2, 4, -1, true, true},
};

INSTANTIATE_TEST_SUITE_P(Models, AsicMachineClocks, testing::ValuesIn(Clock_Cases),
                         [](const testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// ---- Black during sync and blanking -------------------------------------------------------

class AsicMachineSyncBlack : public testing::TestWithParam<uint8_t> {};

TEST_P(AsicMachineSyncBlack, SyncAndBlankAreDarkGreyWhateverTheBorder) {
  ASSERT_TRUE(Start_Plus_With_Program({0xF3, 0x18, 0xFE}));
  core::Monitor_Type = GetParam();
  GA_Select_Colour_Table(&Gate_Array);
  // A white border (12-bit #FFF), straight into the page the pixel stage reads.
  EmulatedMemory.ASIC_Page[0x2420] = 0xFF;
  EmulatedMemory.ASIC_Page[0x2421] = 0x0F;
  const uint32_t white = Gate_Array.Colour_Table_4096[0xFFF];
  Ticker t;
  t.Ticks(Ticks_Per_Frame);  // let the first frame settle
  uint64_t hsync = 0, vsync = 0, blank = 0, border = 0, wrong = 0;
  for (uint64_t i = 0; i < Ticks_Per_Frame; ++i) {
    t.Tick();
    const bool h = CRTC_Chip.HSYNC != 0, v = CRTC_Chip.VSYNC != 0, b = CRTC_Chip.Type3_Blank != 0;
    hsync += h;
    vsync += v;
    blank += b;
    if (h || v || b) {
      wrong += Gate_Array.Pixel_Colour != 0x050505;
    } else if (Gate_Array.Pixel_Colour == white) {
      ++border;
    }
  }
  EXPECT_GT(hsync, 0u);
  EXPECT_GT(vsync, 0u);
  EXPECT_GT(blank, 0u);
  EXPECT_EQ(wrong, 0u);
  EXPECT_GT(border, 1000u);  // the white border is there outside the syncs
  core::Monitor_Type = 0;
  GA_Select_Colour_Table(&Gate_Array);
}

INSTANTIATE_TEST_SUITE_P(Monitors, AsicMachineSyncBlack, testing::Values(uint8_t{0}, uint8_t{1}),
                         [](const testing::TestParamInfo<uint8_t>& info) {
                           return std::string(info.param == 0 ? "Colour" : "Green");
                         });

// ---- Inputs ---------------------------------------------------------------------------------

struct InputCase {
  const char* name;
  uint8_t crtc;
  uint16_t port;
  uint8_t id_emulator;
  uint8_t expected;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class AsicMachineInput : public testing::TestWithParam<InputCase> {};

// IN E,(C) (ED 58): the byte last on the bus before the input is the 58 just fetched.
TEST_P(AsicMachineInput, UnansweredPortReadsTheLastBusByte) {
  const InputCase& c = GetParam();
  const std::vector<uint8_t> program = {
      0xF3, 0x01, static_cast<uint8_t>(c.port), static_cast<uint8_t>(c.port >> 8),  // DI ; LD BC,port
      0xED, 0x58,                                                                  // IN E,(C)
      0x7B, 0x32, 0x00, 0x80,                                                      // LD A,E ; LD (#8000),A
      0x18, 0xFE};
  if (c.crtc == 3) {
    ASSERT_TRUE(Start_Plus_With_Program(program, 4, -1, c.id_emulator));
  } else {
    machinetest::Start_With_Program(program, c.crtc, 2, c.id_emulator);
  }
  Ticker t;
  ASSERT_TRUE(t.Run_To_PC(0x000A, 10000));
  EXPECT_EQ(Ram(0x8000), c.expected);
}

const InputCase Input_Cases[] = {
    {"PlusUnansweredKeepsBus", 3, 0xFFFF, 0, 0x58},
    {"PlusIdPortOff", 3, 0xFEFE, 0, 0x58},
    {"PlusIdPortOn", 3, 0xFEFE, 1, 0x78},
    {"ClassicUnansweredReadsFF", 0, 0xFFFF, 0, 0xFF},
    {"Crtc4UnansweredReadsFF", 4, 0xFFFF, 0, 0xFF},
};

INSTANTIATE_TEST_SUITE_P(Ports, AsicMachineInput, testing::ValuesIn(Input_Cases),
                         [](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

struct GateArrayInputCase {
  const char* name;
  uint8_t crtc;
  uint16_t port;
  uint8_t pen0;  // hardware colour of pen 0 afterwards
};

void PrintTo(const GateArrayInputCase& c, std::ostream* os) { *os << c.name; }

class AsicMachineGateArrayInput : public testing::TestWithParam<GateArrayInputCase> {};

// IN A,(C) (ED 78) with the Gate Array selected: on the Plus, with A11 high, the byte on
// the bus (the 78 just fetched: colour 24 for the selected pen 0) is written.
TEST_P(AsicMachineGateArrayInput, InputWritesTheRegisterOnlyWithA11High) {
  const GateArrayInputCase& c = GetParam();
  const std::vector<uint8_t> program = {
      0xF3, 0x01, static_cast<uint8_t>(c.port), static_cast<uint8_t>(c.port >> 8),  // DI ; LD BC,port
      0xED, 0x78,                                                                  // IN A,(C)
      0x18, 0xFE};
  if (c.crtc == 3) {
    ASSERT_TRUE(Start_Plus_With_Program(program));
  } else {
    machinetest::Start_With_Program(program, c.crtc);
  }
  Ticker t;
  ASSERT_TRUE(t.Run_To_PC(0x0006, 10000));
  EXPECT_EQ(Gate_Array.Inks[0], c.pen0);
}

const GateArrayInputCase Gate_Array_Input_Cases[] = {
    {"PlusA11High", 3, 0x7FFF, 0x18},
    {"PlusA11Low", 3, 0x77FF, 0x00},
    {"ClassicA11High", 0, 0x7FFF, 0x00},
};

INSTANTIATE_TEST_SUITE_P(Ports, AsicMachineGateArrayInput, testing::ValuesIn(Gate_Array_Input_Cases),
                         [](const testing::TestParamInfo<GateArrayInputCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- The sound DMA inside the machine ----------------------------------------------------

// Channel 0 plays `words` from #9000 (prescaler 0); returns the address of the final
// JR $ so that the caller can wait for the set-up to end.
uint16_t Dma_Program(const std::vector<uint16_t>& words, std::vector<uint8_t>& code) {
  code = Unlock_And_Open_Page();
  uint16_t address = 0x9000;
  for (uint16_t w : words) {
    // LD HL,w ; LD (address),HL
    code.insert(code.end(), {0x21, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), 0x22,
                             static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)});
    address = static_cast<uint16_t>(address + 2);
  }
  code.insert(code.end(), {0x21, 0x00, 0x90, 0x22, 0x00, 0x6C});  // LD HL,#9000 ; LD (#6C00),HL
  Store(code, 0x6C02, 0);                                         // prescaler 0
  Store(code, 0x6C0F, 0x01);                                      // channel 0 on
  const uint16_t end = static_cast<uint16_t>(code.size());
  code.insert(code.end(), {0x18, 0xFE});
  return end;
}

TEST(AsicDmaMachine, ListPlaysIntoTheSoundChipLineByLineAndStops) {
  // LOAD R0 = #55, LOAD R8 = #0F, PAUSE 10, LOAD R0 = #AA, STOP.
  std::vector<uint8_t> code;
  const uint16_t end = Dma_Program({0x0055, 0x080F, 0x100A, 0x00AA, 0x4020}, code);
  ASSERT_TRUE(Start_Plus_With_Program(code));
  PSG_AY.R[0] = 0;
  PSG_AY.R[8] = 0;
  Ticker t;
  ASSERT_TRUE(t.Run_To_PC(end, 2000000));
  t.Ticks(4 * Ticks_Per_Line);
  EXPECT_EQ(PSG_AY.R[0], 0x55);
  EXPECT_EQ(PSG_AY.R[8], 0x0F);
  EXPECT_EQ(EmulatedMemory.ASIC_Page[0x2C0F] & 0x01, 0x01) << "still running during the pause";
  t.Ticks(6 * Ticks_Per_Line);
  EXPECT_EQ(PSG_AY.R[0], 0x55) << "the pause of 10 lines is not over";
  t.Ticks(6 * Ticks_Per_Line);
  EXPECT_EQ(PSG_AY.R[0], 0xAA);
  EXPECT_EQ(EmulatedMemory.ASIC_Page[0x2C0F] & 0x01, 0x00) << "STOP clears the channel's enable bit";
  EXPECT_EQ(Gate_Array.DMA[0].DMA_Enabled, 0u);
}

// An OUT to the PPI that waits while the DMA runs replays that microsecond's DMA step
// from the channels copied at phase 6. The copies must start again once the OUT is
// over: a replay from a copy taken before an earlier OUT would put the channel back to
// an instruction it had already played, and a list would never get past its start while
// the Z80 keeps writing to the PPI.
TEST(AsicDmaMachine, ListAdvancesWhileTheZ80KeepsWritingToThePpi) {
  std::vector<uint16_t> list;
  for (uint16_t v = 1; v <= 8; ++v) list.push_back(v);  // LOAD R0 = 1 .. 8, one per line
  list.push_back(0x4020);                               // STOP
  std::vector<uint8_t> code;
  const uint16_t end = Dma_Program(list, code);
  // In place of JR $: LD A,#F6 ; loop: OUT (#0F),A ; JR loop (port C of the PPI)
  code.resize(end);
  code.insert(code.end(), {0x3E, 0xF6, 0xD3, 0x0F, 0x18, 0xFC});
  ASSERT_TRUE(Start_Plus_With_Program(code));
  Ticker t;
  ASSERT_TRUE(t.Run_To_PC(end, 2000000));
  uint64_t collisions = 0;
  uint32_t previous = 0;
  for (uint64_t i = 0; i < 30 * Ticks_Per_Line; ++i) {
    t.Tick();
    if (Gate_Array.DMA_IO_Collision != 0 && previous == 0) ++collisions;
    previous = Gate_Array.DMA_IO_Collision;
  }
  EXPECT_GT(collisions, 10u) << "the OUTs met the DMA's waits";
  EXPECT_EQ(PSG_AY.R[0], 8);
  EXPECT_EQ(Gate_Array.DMA[0].DMA_Enabled, 0u) << "the list reached its STOP";
}

}  // namespace
