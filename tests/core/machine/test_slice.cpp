// Running the machine in slices (Core_Execute_Slice) is running it tick by tick: after
// the same number of ticks the whole machine image and both frame buffers are the same
// whatever the slice lengths, a slice ends on the tick that ended a frame, and a paused
// machine runs nothing.
#include <gtest/gtest.h>

#include <vector>

#include "tests/core/machine/frame_hash_fixture.h"

namespace {

using framehash::Fnv;
using framehash::Fnv_Start;
using framehash::Machine_Hash;

struct SliceRow {
  const char* name;
  const char* model;
  int crtc;
  framehash::Medium medium = framehash::Medium::None;
};

// The Plus programs: sound DMA with a still sprite, and sprites moved, resized, hidden
// and rewritten while the beam draws them.
const SliceRow Slice_Rows[] = {
    {"Cpc6128_Crtc0", "6128", 0},
    {"Cpc6128_Crtc1", "6128", 1},
    {"Cpc6128_Crtc2", "6128", 2},
    {"Cpc6128_Crtc4", "6128", 4},
    {"Plus6128", "6128plus", -1},
    {"Plus6128_DmaSprite", "6128plus", -1, framehash::Medium::Dma_Program},
    {"Plus6128_MovingSprites", "6128plus", -1, framehash::Medium::Sprite_Program},
};

// Two and a half frames from power-on: the firmware's start and two frame ends.
constexpr uint64_t Run_Ticks = 19968ull * 16 * 5 / 2;

bool Power_On(const SliceRow& row) {
  framehash::Row r{row.name, row.model, row.crtc, row.medium, nullptr, "", 0, 0, 1, nullptr, 0, 0};
  return framehash::Start(r);
}

class SliceRuns : public ::testing::TestWithParam<SliceRow> {};

TEST_P(SliceRuns, AnySliceLengthsEndOnTheSameMachineAsSingleTicks) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(cartridge, "roms/system_cartridge_6128plus_en.cpr");
  const SliceRow& row = GetParam();

  ASSERT_TRUE(Power_On(row));
  uint8_t done = 0, frame = 0;
  uint16_t unknown = 0;
  uint64_t frames_ticked = 0;
  for (uint64_t i = 0; i < Run_Ticks; ++i) {
    Core_Execute_Emulation(&done, &frame, &unknown);
    frames_ticked += frame;
  }
  const uint64_t ticked = Machine_Hash();
  ASSERT_GE(frames_ticked, 2u) << "the run must cross frame ends";

  // Lengths that start and end inside a microsecond, whole microseconds and long runs.
  const uint32_t lengths[] = {1, 3, 16, 17, 64, 1000, 5, 40000};
  ASSERT_TRUE(Power_On(row));
  done = frame = 0;
  unknown = 0;
  uint64_t run = 0, frames_sliced = 0;
  for (size_t k = 0; run < Run_Ticks; ++k) {
    const uint64_t want = std::min<uint64_t>(lengths[k % 8], Run_Ticks - run);
    const uint32_t ran = Core_Execute_Slice(static_cast<uint32_t>(want), &done, &frame, &unknown);
    ASSERT_GT(ran, 0u);
    ASSERT_LE(ran, want);
    // Short only where a frame ended.
    if (ran < want) {
      ASSERT_EQ(frame, 1);
    }
    frames_sliced += frame;
    run += ran;
  }
  EXPECT_EQ(frames_sliced, frames_ticked);
  EXPECT_EQ(Machine_Hash(), ticked);
}

TEST_P(SliceRuns, ASliceEndsOnTheTickThatEndedAFrame) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(cartridge, "roms/system_cartridge_6128plus_en.cpr");
  const SliceRow& row = GetParam();

  ASSERT_TRUE(Power_On(row));
  uint8_t done = 0, frame = 0;
  uint16_t unknown = 0;
  uint64_t first_frame = 0;
  for (uint64_t i = 1; i <= Run_Ticks && first_frame == 0; ++i) {
    Core_Execute_Emulation(&done, &frame, &unknown);
    if (frame == 1) first_frame = i;
  }
  ASSERT_NE(first_frame, 0u);

  ASSERT_TRUE(Power_On(row));
  done = frame = 0;
  unknown = 0;
  EXPECT_EQ(Core_Execute_Slice(static_cast<uint32_t>(Run_Ticks), &done, &frame, &unknown), first_frame);
  EXPECT_EQ(frame, 1);
  // The next slice goes on from the following tick.
  EXPECT_EQ(Core_Execute_Slice(100, &done, &frame, &unknown), 100u);
  EXPECT_EQ(frame, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, SliceRuns, ::testing::ValuesIn(Slice_Rows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SliceRuns, APausedMachineRunsNothingUntilResumed) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(cartridge, "roms/system_cartridge_6128plus_en.cpr");
  ASSERT_TRUE(Power_On(Slice_Rows[0]));
  uint8_t done = 0, frame = 0;
  uint16_t unknown = 0;
  Core_Pause_Emulation(1);
  for (int i = 0; i < 2000 && !Core_Emulation_Paused(); ++i) Core_Execute_Slice(1000, &done, &frame, &unknown);
  ASSERT_TRUE(Core_Emulation_Paused());
  const uint64_t counter = Core_Get_Counter_1Mhz();
  EXPECT_EQ(Core_Execute_Slice(64, &done, &frame, &unknown), 0u);
  EXPECT_EQ(Core_Get_Counter_1Mhz(), counter);
  Core_Pause_Emulation(0);
  EXPECT_EQ(Core_Execute_Slice(64, &done, &frame, &unknown), 64u);
  EXPECT_EQ(Core_Get_Counter_1Mhz(), counter + 4);
}

}  // namespace
