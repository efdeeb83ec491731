/*
 * Exercises the PSG emulation from its pins and registers: register masks, the bus protocol, the
 * keyboard row on R14, tone, envelope and noise timing, the output rings and mix tables, and the
 * state image. PsgBench saves the global sound, debug and CRTC settings, forces mono output with
 * no mix ring, and wires a PsgOnPins chip to a keyboard matrix where no key is pressed. Tests
 * either write registers directly or drive the bus pins, then clock the chip with PSG_Clock_Tick.
 * They read what it produced from PSG_Ring_Pointers at the positions given by
 * PSG_Ring_Write_Cursors. One frame appears every 8 clocks, so one million clocks give 125000
 * frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/Core.h"
#include "core/chips/psg.h"
#include "core/config.h"
#include "tests/core/chips/psg_fixture.h"

namespace {

// Shared bench for every test group below; the using-aliases only give each group its own
// test-suite name.
class PsgBench : public ::testing::Test, protected PsgOnPins {
 protected:
  // The tests change these globals freely, so SetUp saves them and TearDown puts them back;
  // otherwise one test's stereo or debug setting would leak into the next.
  void SetUp() override {
    saved_output_ = core::Sound_Output;
    saved_mix_ = core::Voice_Mix;
    saved_debug_ = core::Console_Extended_Info_Debug;
    saved_crtc_ = core::CRTC_Type;
    core::Sound_Output = 0;  // mono: every voice on both sides at full level
    core::Voice_Mix = 0;
    core::Console_Extended_Info_Debug = 0;
    core::CRTC_Type = 0;
    // 0xFF in every row means no key is down in that row.
    std::memset(matrix, 0xFF, sizeof matrix);
    // tape_ring_index starts at 77, not 0, so the generator-reset test can see it being rewound.
    Wire(matrix, counts, &tape_ring_index);
  }
  void TearDown() override {
    core::Sound_Output = saved_output_;
    core::Voice_Mix = saved_mix_;
    core::Console_Extended_Info_Debug = saved_debug_;
    core::CRTC_Type = saved_crtc_;
  }

  // Performs a select phase, an inactive phase and a read phase, rebuilds the byte from the eight
  // data pins (bit i from d[i]), then ends with an inactive phase. A register write still pending
  // is therefore committed by the first select.
  uint8_t Read_Through_Bus(uint8_t reg) {
    Bus(1, 1, reg);
    Bus(0, 0, reg);
    Bus(0, 1, 0x00);
    uint8_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint8_t>(d[i] << i);
    Bus(0, 0, v);
    return v;
  }
  // Writes straight into the registers, bypassing the bus; values go through the same masking as
  // bus writes.
  void Program(std::initializer_list<std::pair<int, int>> registers) {
    for (auto [r, v] : registers) PSG_Write_Register(&psg, static_cast<uint16_t>(r), static_cast<uint8_t>(v));
  }

  // A frame holds four bytes: the left sample, then the right one, each a little-endian int16. The
  // mask wraps the byte offset inside the ring, which relies on PSG_Ring_Size being a power of
  // two.
  static int16_t Sample(uint32_t ring, uint32_t offset, int side) {
    const uint8_t* p = PSG_Ring_Pointers[ring] + ((offset + 2 * side) & (PSG_Ring_Size - 1));
    return static_cast<int16_t>(p[0] | (p[1] << 8));
  }
  // Runs `ticks` clocks and returns every frame written into a ring (left samples).
  std::vector<int16_t> Run(uint64_t ticks, uint32_t ring = 0, int side = 0) {
    std::vector<int16_t> frames;
    frames.reserve(ticks / 8 + 1);
    // A frame counts as written when the cursor moves; the sample is read at the old cursor, where
    // that frame was just stored. If the cursor never moves (tracing on, or ring 3 with the mix
    // off), the result is empty.
    uint32_t cursor = PSG_Ring_Write_Cursors[ring];
    for (uint64_t t = 0; t < ticks; ++t) {
      PSG_Clock_Tick(&psg);
      if (PSG_Ring_Write_Cursors[ring] != cursor) {
        frames.push_back(Sample(ring, cursor, side));
        cursor = PSG_Ring_Write_Cursors[ring];
      }
    }
    return frames;
  }
  // Maps a sample back to its 0..15 level by searching the volume table; mixed or scaled samples
  // give -1.
  static int Level_Of(int16_t sample) {
    for (int i = 0; i < 16; ++i) {
      if (PSG_Volume_Table[i] == sample) return i;
    }
    return -1;
  }

  uint8_t matrix[16];
  std::atomic<uint8_t> counts[10] = {};
  std::atomic<uint32_t> tape_ring_index{77};

 private:
  uint8_t saved_output_ = 0, saved_mix_ = 0, saved_crtc_ = 0;
  uint32_t saved_debug_ = 0;
};

using PsgRegisters = PsgBench;
using PsgBus = PsgBench;
using PsgTone = PsgBench;
using PsgEnvelope = PsgBench;
using PsgNoise = PsgBench;
using PsgOutput = PsgBench;
using PsgState = PsgBench;

// ---- Registers ---------------------------------------------------------------------------

TEST_F(PsgRegisters, MasksOnWriteAndRead) {
  // Bits each register keeps from a write of 0xFF: 4 for the coarse tone periods and R13, 5 for
  // the noise period and for R8 to R10 (level plus envelope flag), 8 for the rest.
  const uint8_t kept_of_ff[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                  0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};
  // With CRTC type 3 the hard reset leaves R7 at 0, so port A would be an input and R14 would read
  // the keyboard instead of the value written.
  core::CRTC_Type = 3;  // R7 0 after reset: port A an input (R14 follows the keyboard)
  PSG_Hard_Reset(&psg);
  PSG_Write_Register(&psg, 7, 0x40);  // port A an output so R14 keeps what is written
  for (int r = 0; r < 16; ++r) {
    if (r == 7) continue;
    PSG_Write_Register(&psg, static_cast<uint16_t>(r), 0xFF);
    EXPECT_EQ(PSG_Read_Register(&psg, static_cast<uint16_t>(r)), kept_of_ff[r]) << "R" << r;
    EXPECT_EQ(psg.R[r], kept_of_ff[r]) << "R" << r;
  }
  uint8_t before[16];
  std::memcpy(before, psg.R, 16);
  // Register numbers past 15 are ignored on write and read back as 255; the memcmp confirms that
  // no real register was touched.
  for (uint16_t r : {16, 17, 255, 1000}) {
    PSG_Write_Register(&psg, r, 0x12);
    EXPECT_EQ(PSG_Read_Register(&psg, r), 255);
  }
  EXPECT_EQ(std::memcmp(before, psg.R, 16), 0);
}

TEST_F(PsgRegisters, ExportedGettersOfTheMachinePsg) {
  // Uses the machine's own PSG through the Core_ entry points, not the bench chip, and initialises
  // it again at the end so the values do not carry into other tests.
  Core_PSG_Initialize(1);
  struct Case {
    int reg, value;
  };
  for (Case c : {Case{0, 0x34}, {1, 0xF2}, {2, 0x00}, {3, 0x01}, {4, 0xFF}, {5, 0x0F}, {7, 0x2A},
                 {8, 0x1F}, {9, 0x07}, {10, 0x10}, {11, 0x00}, {12, 0x00}}) {
    Core_PSG_Write_Register(static_cast<uint8_t>(c.reg), static_cast<uint8_t>(c.value));
  }
  // R1 keeps only 4 bits, so 0xF2 reads as 0x02, and voice 0's period is 0x02 << 8 | 0x34 = 0x234.
  // Voice 2 combines 0x0F and 0xFF into 0xFFF. Voice 3 does not exist and reads 0.
  EXPECT_EQ(Core_PSG_Read_Register(1), 0x02);
  EXPECT_EQ(Core_PSG_Read_Register(16), 255);
  EXPECT_EQ(Core_PSG_Read_Voice_Period(0), 0x234);
  EXPECT_EQ(Core_PSG_Read_Voice_Period(1), 0x100);
  EXPECT_EQ(Core_PSG_Read_Voice_Period(2), 0xFFF);
  EXPECT_EQ(Core_PSG_Read_Voice_Period(3), 0);
  // With R11 and R12 both 0 the period reads as 1, the same rule the tone and noise generators
  // follow.
  EXPECT_EQ(Core_PSG_Read_Enveloppe_Period(), 1u);  // 0 reads as 1
  Core_PSG_Write_Register(12, 0x12);
  Core_PSG_Write_Register(11, 0x34);
  EXPECT_EQ(Core_PSG_Read_Enveloppe_Period(), 0x1234u);
  // R7 = 0x2A: tone off on B; noise off on A and C.
  const bool tone_off[4] = {false, true, false, true};
  const bool noise_off[4] = {true, false, true, true};
  const bool both_off[4] = {false, false, false, false};
  // Fixed level means the envelope flag (0x10) is clear. R8 = 0x1F and R10 = 0x10 use the
  // envelope; R9 = 0x07 is fixed at 7.
  const bool fixed[4] = {false, true, false, true};
  const uint8_t volume[4] = {15, 7, 0, 0};
  for (uint16_t v = 0; v < 4; ++v) {
    EXPECT_EQ(Core_PSG_Read_Voice_Tone_State(v), tone_off[v]) << "voice " << v;
    EXPECT_EQ(Core_PSG_Read_Voice_Noice_State(v), noise_off[v]) << "voice " << v;
    EXPECT_EQ(Core_PSG_Read_Voice_State(v), both_off[v]) << "voice " << v;
    EXPECT_EQ(Core_PSG_Volume_Voice_blocked(v), fixed[v]) << "voice " << v;
    EXPECT_EQ(Core_PSG_Read_Voice_Volume(v), volume[v]) << "voice " << v;
  }
  // 0x09 sets bits 0 and 3, tone A and noise A off, so voice 0 is fully muted. Bit 6 is clear,
  // which is why the record shows port A as not an output.
  Core_PSG_Write_Register(7, 0x09);  // voice A: tone and noise off
  EXPECT_TRUE(Core_PSG_Read_Voice_State(0));
  Core_PSG_Write_Register_Selection(9);
  PSGRegisterRecord record{};
  Core_PSG_Read_Internal_Value(&record);
  EXPECT_EQ(record.Selected_Register, 9);
  EXPECT_EQ(record.Port_A_Output, 0);
  EXPECT_EQ(record.R[0], 0x34);
  EXPECT_EQ(record.R[8], 0x1F);
  Core_PSG_Initialize(1);
}

TEST_F(PsgRegisters, ResetsFollowTheMachine) {
  // PSG_Initialize clears R0 and R8 and sets R7 to 255 on CRTC type 0, but keeps R9. The hard
  // reset on type 3 clears R7, R9 and R13.
  Program({{0, 1}, {7, 0x12}, {8, 9}, {9, 9}, {13, 4}});
  PSG_Initialize(&psg);
  EXPECT_EQ(psg.R[0], 0);
  EXPECT_EQ(psg.R[7], 255);  // classic machines: every mixer and port bit set
  EXPECT_EQ(psg.R[8], 0);
  EXPECT_EQ(psg.R[9], 9);    // left alone by the initialisation
  core::CRTC_Type = 3;
  PSG_Hard_Reset(&psg);
  EXPECT_EQ(psg.R[7], 0);    // Plus
  EXPECT_EQ(psg.R[9], 0);
  EXPECT_EQ(psg.R[13], 0);
}

// ---- Bus ---------------------------------------------------------------------------------

TEST_F(PsgBus, WriteLandsWhenTheBusGoesInactive) {
  // The write phase latches data, but the register only takes it when the bus returns to inactive,
  // or when a new select starts, as shown just below.
  Bus(1, 1, 8);  // select R8
  Bus(0, 0, 8);
  Bus(1, 0, 0x0C);  // write 12
  EXPECT_EQ(psg.R[8], 0);
  Bus(1, 0, 0x0C);  // still writing
  EXPECT_EQ(psg.R[8], 0);
  Bus(0, 0, 0x00);
  EXPECT_EQ(psg.R[8], 0x0C);
  // A new select also commits a pending write.
  Bus(1, 0, 0x05);
  Bus(1, 1, 9);
  EXPECT_EQ(psg.R[8], 0x05);
  EXPECT_EQ(psg.Selected_Register, 9);
}

// R3 was never written and reads 0, and a missing register reads 0xFF. Once port_a_output is set,
// the chip no longer drives the pins during a read, so the pins keep the 0x5A put on them.
TEST_F(PsgBus, ReadDrivesTheDataPinsUnlessThePpiDrivesThem) {
  Write_Through_Bus(2, 0xA7);
  EXPECT_EQ(Read_Through_Bus(2), 0xA7);
  EXPECT_EQ(Read_Through_Bus(3), 0x00);
  EXPECT_EQ(Read_Through_Bus(40), 0xFF);  // no such register
  port_a_output = 1;
  Bus(1, 1, 2);
  Bus(0, 0, 2);
  Bus(0, 1, 0x5A);
  uint8_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint8_t>(d[i] << i);
  EXPECT_EQ(v, 0x5A);
}

TEST_F(PsgBus, R14FollowsTheKeyboardRowWhilePortAIsAnInput) {
  matrix[3] = 0xF7;
  matrix[9] = 0xBE;
  // The row number is read from the four row pins, with row[i] as bit i. Pins 0 and 1 give 3;
  // later pins 0 and 3 give 9, while pin 2 is still 0.
  row[0] = 1;
  row[1] = 1;  // row 3
  Write_Through_Bus(7, 0x3F);  // port A input
  EXPECT_EQ(Read_Through_Bus(14), 0xF7);
  row[0] = 1;
  row[1] = 0;
  row[3] = 1;  // row 9
  EXPECT_EQ(Read_Through_Bus(14), 0xBE);
  // Setting bit 6 of R7 makes port A an output. R14 then holds the last value written and ignores
  // later changes to the matrix.
  Write_Through_Bus(7, 0x7F);  // port A output: R14 holds what is written
  Write_Through_Bus(14, 0x42);
  EXPECT_EQ(Read_Through_Bus(14), 0x42);
  matrix[9] = 0x00;
  EXPECT_EQ(Read_Through_Bus(14), 0x42);
}

// The four row-select pins read as one number, whether they lie side by side (as the
// PPI's port C pins do) or anywhere else, in any order.
TEST_F(PsgBus, EveryRowSelectReadsItsOwnMatrixRowWhereverThePinsLie) {
  // A distinct byte per row, so reading the wrong row cannot pass by chance.
  for (int r = 0; r < 16; ++r) matrix[r] = static_cast<uint8_t>(0xA5 ^ (r * 0x1D));
  Write_Through_Bus(7, 0x3F);  // port A input
  uint32_t scattered[8] = {};
  // Row bit i is taken from scattered_pins[i]. For row 5 the loop sets scattered[6] = 1,
  // scattered[1] = 0, scattered[4] = 1 and scattered[2] = 0.
  uint32_t* scattered_pins[4] = {&scattered[6], &scattered[1], &scattered[4], &scattered[2]};
  for (const bool adjacent : {true, false}) {
    if (!adjacent) {
      PSGLinks links{};
      for (int i = 0; i < 4; ++i) links.Row[i] = scattered_pins[i];
      PSG_Connect(&psg, links);
    }
    for (int r = 0; r < 16; ++r) {
      for (int i = 0; i < 4; ++i) *(adjacent ? &row[i] : scattered_pins[i]) = (r >> i) & 1u;
      EXPECT_EQ(Read_Through_Bus(14), matrix[r]) << "row " << r << (adjacent ? " side by side" : " scattered");
      EXPECT_EQ(psg.Keyboard_Row, r);
    }
  }
}

// ---- Tone ----------------------------------------------------------------------------------

// Frequency of a square wave from the times of its transitions: (transitions - 1) half
// periods between the first and the last.
double Measured_Frequency(const std::vector<int16_t>& frames) {
  // Each change between consecutive frames is an edge, and edges are half a period apart. Fewer
  // than 3 edges return 0 rather than a rate based on too few intervals.
  std::vector<size_t> edges;
  for (size_t i = 1; i < frames.size(); ++i) {
    if (frames[i] != frames[i - 1]) edges.push_back(i);
  }
  if (edges.size() < 3) return 0.0;
  // For period 28 the tone is 1e6 / (16 × 28) ≈ 2232 Hz, about 4464 edges spread over one second
  // of frames.
  const double span_us = static_cast<double>(edges.back() - edges.front()) * 8.0;  // one frame per 8 µs
  return (static_cast<double>(edges.size() - 1) / 2.0) / (span_us / 1e6);
}

TEST_F(PsgTone, SquareWaveFrequencyFromThePeriod) {
  for (int period : {1, 28, 284, 4095}) {
    PSG_Hard_Reset(&psg);
    // R7 = 0x3E enables only tone A and R8 = 15 fixes its level, so every sample is either 0 or
    // full scale. Period 4095 gives about 15.26 Hz, still more than 30 edges in a second.
    Program({{0, period & 0xFF}, {1, period >> 8}, {7, 0x3E}, {8, 15}});
    const std::vector<int16_t> frames = Run(1000000);  // one emulated second
    ASSERT_EQ(frames.size(), 125000u);
    for (int16_t s : frames) ASSERT_TRUE(s == 0 || s == PSG_Volume_Table[15]);
    const double expected = 1e6 / (16.0 * period);
    EXPECT_NEAR(Measured_Frequency(frames), expected, expected * 0.005) << "period " << period;
  }
}

TEST_F(PsgTone, PeriodZeroBehavesLikeOne) {
  Program({{0, 1}, {7, 0x3E}, {8, 15}});
  const std::vector<int16_t> one = Run(8000);
  PSG_Hard_Reset(&psg);
  Program({{0, 0}, {7, 0x3E}, {8, 15}});
  const std::vector<int16_t> zero = Run(8000);
  EXPECT_EQ(one, zero);
}

TEST_F(PsgTone, EachVoiceUsesItsOwnRingAndPeriod) {
  // R7 = 0x38 turns on the tones of all three voices, with periods 10, 20 and 40, which equals 10
  // << ring. The generator reset before each run rewinds rings 0 to 2, so each run starts from a
  // fresh phase.
  Program({{0, 10}, {2, 20}, {4, 40}, {7, 0x38}, {8, 15}, {9, 15}, {10, 15}});
  for (uint32_t ring : {0u, 1u, 2u}) {
    PSG_Reset_Generators(&psg);
    const std::vector<int16_t> frames = Run(200000, ring);
    const double expected = 1e6 / (16.0 * (10 << ring));
    EXPECT_NEAR(Measured_Frequency(frames), expected, expected * 0.005) << "voice " << ring;
  }
}

// ---- Envelope -----------------------------------------------------------------------------

// The 16 shapes: the first ramp, then what follows it.
enum Follow { Hold_Low, Hold_High, Repeat, Alternate };
struct ShapeCase {
  int shape;
  bool falling;
  Follow then;
};
// Shapes 0 to 7 make one ramp and then drop to 0. From 8 on, bit 2 chooses a rising start, and the
// other bits choose repeat, alternate or hold.
constexpr ShapeCase Shapes[16] = {
    {0, true, Hold_Low},    {1, true, Hold_Low},    {2, true, Hold_Low},   {3, true, Hold_Low},
    {4, false, Hold_Low},   {5, false, Hold_Low},   {6, false, Hold_Low},  {7, false, Hold_Low},
    {8, true, Repeat},      {9, true, Hold_Low},    {10, true, Alternate}, {11, true, Hold_High},
    {12, false, Repeat},    {13, false, Hold_High}, {14, false, Alternate}, {15, false, Hold_Low},
};

// k counts ramps. After the first ramp, a hold shape adds one held level per pass until steps is
// reached; Repeat starts the same ramp again; Alternate reverses direction each time. For example
// shape 10 gives 15..0, 0..15, 15..0.
std::vector<int> Expected_Envelope(const ShapeCase& s, int steps) {
  std::vector<int> levels;
  bool falling = s.falling;
  for (int k = 0; static_cast<int>(levels.size()) < steps; ++k) {
    if (k > 0 && (s.then == Hold_Low || s.then == Hold_High)) {
      levels.push_back(s.then == Hold_Low ? 0 : 15);
      continue;
    }
    for (int i = 0; i < 16; ++i) levels.push_back(falling ? 15 - i : i);
    if (s.then == Alternate) falling = !falling;
  }
  levels.resize(steps);
  return levels;
}

TEST_F(PsgEnvelope, SixteenShapesStepByStep) {
  for (const ShapeCase& s : Shapes) {
    PSG_Hard_Reset(&psg);
    // R8 = 0x10 makes voice A follow the envelope, and R7 = 0x3F turns off tone and noise so the
    // output shows the raw level. With an envelope period of 1, 80 steps cover five ramps.
    Program({{7, 0x3F}, {8, 0x10}, {11, 1}, {12, 0}, {13, s.shape}});
    const int steps = 80;
    // One step per 16 clocks, one frame per 8: step k shows in frame 2k.
    const std::vector<int16_t> frames = Run(16 * steps);
    std::vector<int> levels;
    for (int k = 0; k < steps; ++k) levels.push_back(Level_Of(frames[2 * k]));
    EXPECT_EQ(levels, Expected_Envelope(s, steps)) << "shape " << s.shape;
  }
}

TEST_F(PsgEnvelope, CycleLengthFollowsThePeriod) {
  for (int period : {1, 2, 37, 1000}) {
    PSG_Hard_Reset(&psg);
    // Shape 8 is a falling sawtooth. One cycle is 16 steps of 16 × period clocks, so 256 × period
    // clocks: period 1 restarts every 32 frames, and period 1000 still fits 3 restarts in the
    // second.
    Program({{7, 0x3F}, {8, 0x10}, {11, period & 0xFF}, {12, period >> 8}, {13, 8}});
    const std::vector<int16_t> frames = Run(1000000);
    // The sawtooth restarts (0 to 15) once per cycle.
    std::vector<size_t> restarts;
    for (size_t i = 1; i < frames.size(); ++i) {
      // A drop from level 0 straight to 15 marks the start of a new ramp.
      if (Level_Of(frames[i - 1]) == 0 && Level_Of(frames[i]) == 15) restarts.push_back(i);
    }
    ASSERT_GE(restarts.size(), 3u) << "period " << period;
    for (size_t i = 1; i < restarts.size(); ++i) {
      EXPECT_EQ((restarts[i] - restarts[i - 1]) * 8, 256u * period) << "period " << period;
    }
  }
}

TEST_F(PsgEnvelope, WritingR13AgainRestartsTheEnvelope) {
  // With period 4 a step lasts 64 clocks, so the 1280 clocks run 20 steps, past the 16-step
  // attack, and the level stays at 15.
  Program({{7, 0x3F}, {8, 0x10}, {11, 4}, {13, 13}});  // attack then hold high
  std::vector<int16_t> frames = Run(16 * 4 * 20);
  EXPECT_EQ(Level_Of(frames.back()), 15);
  // Writing the same shape again restarts the attack from 0, which shows within the next frame.
  PSG_Write_Register(&psg, 13, 13);
  frames = Run(8);
  EXPECT_EQ(Level_Of(frames.back()), 0);
}

// ---- Noise ----------------------------------------------------------------------------------

TEST_F(PsgNoise, NotPeriodicUnderTwoToThe17Steps) {
  // R7 = 0x37 enables only noise A. With R6 = 1 the generator steps every 16 clocks, so frame 2k
  // shows step k. Step 0 is skipped.
  Program({{6, 1}, {7, 0x37}, {8, 15}});  // voice A: noise only
  constexpr int window = 17;
  constexpr int steps = (1 << 17) + 64;
  const std::vector<int16_t> frames = Run(static_cast<uint64_t>(steps) * 16);
  std::vector<uint8_t> bits;
  for (int k = 1; k < steps; ++k) bits.push_back(frames[2 * k] != 0 ? 1 : 0);
  // A window of 17 output bits names the generator's state: its first repeat is the period.
  std::vector<int32_t> first_seen(1 << window, -1);
  uint32_t w = 0;
  int repeat_distance = -1;
  for (int i = 0; i < static_cast<int>(bits.size()); ++i) {
    w = ((w << 1) | bits[i]) & ((1u << window) - 1);
    if (i < window - 1) continue;
    if (first_seen[w] >= 0) {
      repeat_distance = i - first_seen[w];
      break;
    }
    first_seen[w] = i;
  }
  EXPECT_EQ(repeat_distance, (1 << 17) - 1);
  const auto ones = std::count(bits.begin(), bits.end(), 1);
  // Over a full period the output should be about half ones.
  EXPECT_NEAR(static_cast<double>(ones) / static_cast<double>(bits.size()), 0.5, 0.01);
}

TEST_F(PsgNoise, PeriodZeroBehavesLikeOne) {
  Program({{6, 1}, {7, 0x37}, {8, 15}});
  const std::vector<int16_t> one = Run(16000);
  PSG_Hard_Reset(&psg);
  Program({{6, 0}, {7, 0x37}, {8, 15}});
  EXPECT_EQ(Run(16000), one);
}

// ---- Output -------------------------------------------------------------------------------

TEST_F(PsgOutput, VolumeZeroOnEveryVoiceIsSilentInEveryRing) {
  // All tones and noise are on (R7 = 0) with every level at 0, at several periods, so any sound
  // leaking through would show up. Voice_Mix = 1 makes ring 3 written too.
  core::Voice_Mix = 1;
  for (uint8_t output : {0, 1}) {
    core::Sound_Output = output;
    PSG_Hard_Reset(&psg);
    Program({{0, 3}, {2, 5}, {4, 7}, {6, 2}, {7, 0x00}, {8, 0}, {9, 0}, {10, 0}});
    for (uint32_t ring = 0; ring < 4; ++ring) {
      for (int side = 0; side < 2; ++side) {
        // The generator reset rewinds rings 0 to 2 but not ring 3, so ring 3 is rewound by hand
        // before each run.
        PSG_Reset_Generators(&psg);
        PSG_Ring_Write_Cursors[3] = 0;
        const std::vector<int16_t> frames = Run(20000, ring, side);
        ASSERT_EQ(frames.size(), 2500u);
        EXPECT_TRUE(std::all_of(frames.begin(), frames.end(), [](int16_t s) { return s == 0; }))
            << "ring " << ring << " side " << side << " output " << int(output);
      }
    }
  }
}

TEST_F(PsgOutput, StereoPlacesTheVoicesAcrossTheSides) {
  core::Sound_Output = 1;
  PSG_Hard_Reset(&psg);
  // The three voices sit at fixed full level with the mixer muting tone and noise, so one frame of
  // 8 clocks is enough to read each voice's placement.
  Program({{7, 0x3F}, {8, 15}, {9, 15}, {10, 15}});  // fixed levels, tone and noise off
  Run(8);
  const int16_t full = PSG_Volume_Table[15];
  // Stereo puts A on the left and C on the right, and B in the centre at 0.707 of full scale on
  // both sides; mono, below, gives every voice full scale on both sides.
  const int16_t centre = static_cast<int16_t>(static_cast<float>(full) * 0.707f);
  const struct {
    uint32_t ring;
    int16_t left, right;
  } expected[] = {{0, full, 0}, {1, centre, centre}, {2, 0, full}};
  for (const auto& e : expected) {
    EXPECT_EQ(Sample(e.ring, 0, 0), e.left) << "voice " << e.ring;
    EXPECT_EQ(Sample(e.ring, 0, 1), e.right) << "voice " << e.ring;
  }
  core::Sound_Output = 0;
  PSG_Reset_Generators(&psg);
  Run(8);
  for (uint32_t ring = 0; ring < 3; ++ring) {
    EXPECT_EQ(Sample(ring, 0, 0), full);
    EXPECT_EQ(Sample(ring, 0, 1), full);
  }
}

TEST_F(PsgOutput, MixTableProperties) {
  // Index (c × 16 + b) × 16 + a, 4096 entries. The checks show the table is symmetric in the three
  // levels, never decreases as a level rises, and that equal levels match the single-voice table
  // within 1.
  auto mix = [](int a, int b, int c) { return PSG_Mix_Table[(c * 16 + b) * 16 + a]; };
  const uint16_t first_row[16] = {0,    209,  244,  295,  366,  467,  609,  810,
                                  1094, 1494, 2060, 2860, 3990, 5585, 7839, 11022};
  for (int a = 0; a < 16; ++a) EXPECT_EQ(mix(a, 0, 0), first_row[a]) << a;
  EXPECT_EQ(mix(0, 0, 0), 0);
  EXPECT_EQ(mix(0, 15, 0), 11022);
  EXPECT_EQ(mix(0, 0, 15), 11022);
  EXPECT_EQ(mix(15, 15, 0), 21861);
  EXPECT_EQ(mix(0, 15, 15), 21861);
  EXPECT_EQ(mix(15, 0, 15), 21861);
  EXPECT_EQ(mix(15, 15, 15), 32700);
  for (int x = 0; x < 16; ++x) EXPECT_NEAR(mix(x, x, x), PSG_Volume_Table[x], 1) << x;
  for (int a = 0; a < 16; ++a) {
    for (int b = 0; b < 16; ++b) {
      for (int c = 0; c < 16; ++c) {
        const uint16_t m = mix(a, b, c);
        ASSERT_EQ(m, mix(b, a, c));
        ASSERT_EQ(m, mix(c, b, a));
        ASSERT_EQ(m, mix(a, c, b));
        if (a < 15) {
          ASSERT_LE(m, mix(a + 1, b, c)) << a << "," << b << "," << c;
        }
      }
    }
  }
  for (int b = 0; b < 16; ++b) {
    // A stereo side mixes its own voice at level x twice with the centre voice b, so one side
    // equals mix(x, b, x).
    for (int x = 0; x < 16; ++x) EXPECT_EQ(PSG_Stereo_Mix_Table[b * 16 + x], mix(x, b, x));
  }
}

TEST_F(PsgOutput, MixRingCarriesTheThreeVoices) {
  core::Voice_Mix = 1;
  Program({{7, 0x3F}, {8, 9}, {9, 4}, {10, 13}});
  auto mix = [](int a, int b, int c) { return static_cast<int16_t>(PSG_Mix_Table[(c * 16 + b) * 16 + a]); };
  // One frame of 8 clocks moves ring 3 by 4 bytes, from 400 to 404. In stereo the left side uses A
  // with B and the right side uses C with B.
  PSG_Ring_Write_Cursors[3] = 400;
  Run(8);
  EXPECT_EQ(PSG_Ring_Write_Cursors[3], 404u);
  EXPECT_EQ(Sample(3, 400, 0), mix(9, 4, 13));
  EXPECT_EQ(Sample(3, 400, 1), mix(9, 4, 13));
  core::Sound_Output = 1;
  Run(8);
  EXPECT_EQ(Sample(3, 404, 0), static_cast<int16_t>(PSG_Stereo_Mix_Table[4 * 16 + 9]));
  EXPECT_EQ(Sample(3, 404, 1), static_cast<int16_t>(PSG_Stereo_Mix_Table[4 * 16 + 13]));
  // Without the mix the ring is left alone.
  core::Voice_Mix = 0;
  // With Voice_Mix off, 64 clocks (8 frames) leave ring 3's cursor where it stood, at 408.
  Run(64);
  EXPECT_EQ(PSG_Ring_Write_Cursors[3], 408u);
}

TEST_F(PsgOutput, CursorsWrapAndStayOnFrames) {
  // Starting 4 bytes before the end, the first frame fills the last slot and the second lands at
  // 0, leaving the cursor at 4.
  PSG_Ring_Write_Cursors[0] = PSG_Ring_Size - 4;
  Run(16);
  EXPECT_EQ(PSG_Ring_Write_Cursors[0], 4u);
  // The next frame puts the cursor back on a 4-byte frame boundary inside the ring: 0xFFFFFFFF
  // ends at 0 and 6 ends at 8.
  PSG_Ring_Write_Cursors[0] = 0xFFFFFFFF;  // a store from outside off the frame grid
  Run(8);
  EXPECT_EQ(PSG_Ring_Write_Cursors[0], 0u);
  PSG_Ring_Write_Cursors[0] = 6;
  Run(8);
  EXPECT_EQ(PSG_Ring_Write_Cursors[0], 8u);
}

TEST_F(PsgOutput, RingsStopWhileChipTracingIsOn) {
  Program({{7, 0x3E}, {8, 15}});
  const uint32_t before[3] = {PSG_Ring_Write_Cursors[0], PSG_Ring_Write_Cursors[1], PSG_Ring_Write_Cursors[2]};
  core::Console_Extended_Info_Debug = 1;
  // While tracing is on, register writes over the bus still land but the voice rings stop, and one
  // frame after it is cleared ring 0 moves by 4 again.
  Write_Through_Bus(9, 0x0A);  // the bus is still served
  Run(1000);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(PSG_Ring_Write_Cursors[i], before[i]);
  EXPECT_EQ(psg.R[9], 0x0A);
  core::Console_Extended_Info_Debug = 0;
  Run(8);
  EXPECT_EQ(PSG_Ring_Write_Cursors[0], (before[0] + 4) & (PSG_Ring_Size - 1));
}

TEST_F(PsgOutput, GeneratorResetRewindsTheVoiceRingsAndTheTapeRing) {
  Program({{0, 5}, {7, 0x3E}, {8, 15}});
  Run(800);
  // Ring 3 and the tape index are set to non-zero values first, to show which of them the reset
  // rewinds.
  PSG_Ring_Write_Cursors[3] = 1234 * 4;
  tape_ring_index = 999;
  PSG_Reset_Generators(&psg);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(PSG_Ring_Write_Cursors[i], 0u);
  EXPECT_EQ(PSG_Ring_Write_Cursors[3], 1234u * 4);
  EXPECT_EQ(tape_ring_index.load(), 0u);
  // The programmed pitch survives a generator reset.
  const double expected = 1e6 / (16.0 * 5);
  // Period 5 is 12500 Hz, so the registers kept their values through the reset.
  EXPECT_NEAR(Measured_Frequency(Run(80000)), expected, expected * 0.005);
}

// ---- State image ----------------------------------------------------------------------------

TEST_F(PsgState, SaveAndLoadContinueTheSameSound) {
  // 12345 clocks is not a multiple of 8, so the image is taken in the middle of a frame.
  // Prefilling it with 0xEE lets the reload-and-save comparison catch any byte the save fails to
  // write.
  Program({{0, 37}, {2, 11}, {6, 3}, {7, 0x30}, {8, 0x10}, {9, 12}, {11, 2}, {13, 14}});
  Run(12345);
  std::vector<uint8_t> image(PSG_State_Record_Size, 0xEE);
  PSG_Save_State(&psg, image.data());
  const uint32_t cursor = PSG_Ring_Write_Cursors[0];
  const std::vector<int16_t> reference = Run(40000);

  PSG_Hard_Reset(&psg);
  PSG_Load_State(&psg, image.data());
  // The image does not restore the ring cursor, so the test puts ring 0's cursor back itself
  // before comparing frames.
  PSG_Ring_Write_Cursors[0] = cursor;
  EXPECT_EQ(Run(40000), reference);

  std::vector<uint8_t> again(PSG_State_Record_Size, 0);
  PSG_Load_State(&psg, image.data());
  PSG_Save_State(&psg, again.data());
  EXPECT_EQ(again, image);
}

TEST_F(PsgState, LoadingAGarbageImageKeepsEveryIndexInRange) {
  // Every field loaded from an all-0xFF image must be pulled back into its range: levels and row
  // at most 15, and the bus state no higher than idle. A long run with the mix ring on then walks
  // every lookup table using those values.
  std::vector<uint8_t> image(PSG_State_Record_Size, 0xFF);
  PSG_Load_State(&psg, image.data());
  EXPECT_LE(psg.Envelope_Level, 15);
  EXPECT_LE(psg.Keyboard_Row, 15);
  EXPECT_LE(psg.Bus_State, PSG_Bus_Idle);
  for (uint16_t a : psg.Amplitude) EXPECT_LE(a, 15);
  core::Voice_Mix = 1;
  Run(100000);  // must not read outside its tables (checked by the sanitizers)
  EXPECT_NE(psg.LFSR, 0u);
}

}  // namespace
