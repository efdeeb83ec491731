// Running the machine in slices (Core_Execute_Slice) is running it tick by tick: after
// the same number of ticks the whole machine image and both frame buffers are the same
// whatever the slice lengths, a slice ends on the tick that ended a frame, and a paused
// machine runs nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/chips/gate_array.h"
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

// The Plus programs: sound DMA with a still sprite, sprites moved, resized, hidden and
// rewritten while the beam draws them, and horizontal syncs that end inside a byte.
const SliceRow Slice_Rows[] = {
    {"Cpc6128_Crtc0", "6128", 0},
    {"Cpc6128_Crtc1", "6128", 1},
    {"Cpc6128_Crtc2", "6128", 2},
    {"Cpc6128_Crtc4", "6128", 4},
    {"Plus6128", "6128plus", -1},
    {"Plus6128_DmaSprite", "6128plus", -1, framehash::Medium::Dma_Program},
    {"Plus6128_MovingSprites", "6128plus", -1, framehash::Medium::Sprite_Program},
    {"Plus6128_ShortSyncs", "6128plus", -1, framehash::Medium::Short_Sync_Program},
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

  // A power-on keeps some of what the last run left (registers, the Gate Array's count of
  // lines since the VSYNC): both runs start from the same image instead, and each run's
  // own count is compared (the counters are not part of an image).
  ASSERT_TRUE(Power_On(row));
  std::vector<uint8_t> start(Core_Get_Internal_Data_Size());
  Core_Get_Internal_Data(start.data(), static_cast<uint32_t>(start.size()), 0);
  uint64_t halves = Counter_CPU_Half_Clocks.load(), us = Core_Get_Counter_1Mhz();
  uint8_t done = 0, frame = 0;
  uint16_t unknown = 0;
  uint64_t frames_ticked = 0;
  for (uint64_t i = 0; i < Run_Ticks; ++i) {
    Core_Execute_Emulation(&done, &frame, &unknown);
    frames_ticked += frame;
  }
  const uint64_t ticked = Machine_Hash();
  const uint64_t halves_ticked = Counter_CPU_Half_Clocks.load() - halves, us_ticked = Core_Get_Counter_1Mhz() - us;
  ASSERT_GE(frames_ticked, 2u) << "the run must cross frame ends";

  // Lengths that start and end inside a microsecond, whole microseconds and long runs.
  const uint32_t lengths[] = {1, 3, 16, 17, 64, 1000, 5, 40000};
  ASSERT_EQ(Core_Set_Internal_Data(start.data(), static_cast<uint32_t>(start.size())), start.size());
  halves = Counter_CPU_Half_Clocks.load(), us = Core_Get_Counter_1Mhz();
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
  EXPECT_EQ(Counter_CPU_Half_Clocks.load() - halves, halves_ticked);
  EXPECT_EQ(Core_Get_Counter_1Mhz() - us, us_ticked);
}

// Runs to each tick count of `at` (ascending) and asks there for a machine image taken at
// the next instruction boundary, as the debugger and the state saver do while the machine
// runs; the hashes of the images served. Sliced: in slices of mixed lengths (the image is
// then taken inside a slice, often inside a microsecond), else tick by tick.
std::vector<uint64_t> Images_Asked_At(const std::vector<uint64_t>& at, bool sliced) {
  const uint32_t lengths[] = {1, 3, 16, 17, 64, 1000, 5, 7};
  std::vector<uint8_t> image(Core_Get_Internal_Data_Size());
  std::vector<uint64_t> hashes;
  uint8_t done = 0, frame = 0;
  uint16_t unknown = 0;
  uint64_t run = 0;
  size_t k = 0;
  auto step = [&](uint64_t limit) {
    if (!sliced) {
      Core_Execute_Emulation(&done, &frame, &unknown);
      return uint64_t{1};
    }
    const uint64_t want = std::min<uint64_t>(lengths[k++ % 8], limit);
    return uint64_t{Core_Execute_Slice(static_cast<uint32_t>(want), &done, &frame, &unknown)};
  };
  for (const uint64_t target : at) {
    if (run > target) return {};  // the points must be further apart than a serve takes
    while (run < target) run += step(target - run);
    std::fill(image.begin(), image.end(), uint8_t{0});
    Core_Get_Internal_Data(image.data(), static_cast<uint32_t>(image.size()), 1);
    for (int i = 0; i < 4000 && Core_Internal_Data_Pending(); ++i) run += step(1000);
    if (Core_Internal_Data_Pending()) return {};
    hashes.push_back(Fnv(image.data(), image.size(), Fnv_Start));
  }
  return hashes;
}

TEST_P(SliceRuns, AnImageAskedForWhileSlicesRunIsTheOneTakenTickByTick) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(cartridge, "roms/system_cartridge_6128plus_en.cpr");
  const SliceRow& row = GetParam();
  // Points at several phases of a microsecond, while the firmware starts (before and
  // after its long memory clear) and after the first frame.
  const std::vector<uint64_t> at = {4001, 202400 + 6, 202400 + 16 * 333 + 9, 19968ull * 16 + 13, 19968ull * 16 + 40000};

  // A power-on keeps some of what the last run left (registers, pixels): both runs start
  // from the same image instead.
  ASSERT_TRUE(Power_On(row));
  std::vector<uint8_t> start(Core_Get_Internal_Data_Size());
  Core_Get_Internal_Data(start.data(), static_cast<uint32_t>(start.size()), 0);
  const std::vector<uint64_t> ticked = Images_Asked_At(at, false);
  ASSERT_EQ(ticked.size(), at.size()) << "every image must be served";
  ASSERT_EQ(Core_Set_Internal_Data(start.data(), static_cast<uint32_t>(start.size())), start.size());
  EXPECT_EQ(Images_Asked_At(at, true), ticked);
}

TEST_P(SliceRuns, ASliceEndsOnTheTickThatEndedAFrame) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(cartridge, "roms/system_cartridge_6128plus_en.cpr");
  const SliceRow& row = GetParam();

  ASSERT_TRUE(Power_On(row));
  std::vector<uint8_t> start(Core_Get_Internal_Data_Size());
  Core_Get_Internal_Data(start.data(), static_cast<uint32_t>(start.size()), 0);
  uint8_t done = 0, frame = 0;
  uint16_t unknown = 0;
  uint64_t first_frame = 0;
  for (uint64_t i = 1; i <= Run_Ticks && first_frame == 0; ++i) {
    Core_Execute_Emulation(&done, &frame, &unknown);
    if (frame == 1) first_frame = i;
  }
  ASSERT_NE(first_frame, 0u);

  // From the same image, as a power-on after another run may not be the same machine.
  ASSERT_EQ(Core_Set_Internal_Data(start.data(), static_cast<uint32_t>(start.size())), start.size());
  done = frame = 0;
  unknown = 0;
  EXPECT_EQ(Core_Execute_Slice(static_cast<uint32_t>(Run_Ticks), &done, &frame, &unknown), first_frame);
  EXPECT_EQ(frame, 1);
  // The next slice goes on from the following tick.
  EXPECT_EQ(Core_Execute_Slice(100, &done, &frame, &unknown), 100u);
  EXPECT_EQ(frame, 0);
}

// Ticks run until a pause asked for after `after` ticks takes hold (at an instruction
// boundary of the first line), in slices of mixed lengths or tick by tick.
uint64_t Run_Until_Paused(uint64_t after, bool sliced) {
  const uint32_t lengths[] = {1, 3, 16, 17, 64, 1000, 5, 7};
  uint8_t done = 0, frame = 0;
  uint16_t unknown = 0;
  uint64_t run = 0;
  for (size_t k = 0; !Core_Emulation_Paused() && run < after + 2000000; ++k) {
    if (run == after) Core_Pause_Emulation(1);
    const uint64_t limit = run < after ? after - run : 1000;
    if (sliced) {
      run += Core_Execute_Slice(static_cast<uint32_t>(std::min<uint64_t>(lengths[k % 8], limit)), &done, &frame, &unknown);
    } else {
      Core_Execute_Emulation(&done, &frame, &unknown);
      run += Core_Emulation_Paused() ? 0 : 1;
    }
  }
  return run;
}

TEST_P(SliceRuns, APauseTakesHoldOnTheSameTickAndCountsAsTickByTick) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(cartridge, "roms/system_cartridge_6128plus_en.cpr");
  const SliceRow& row = GetParam();
  ASSERT_TRUE(Power_On(row));
  std::vector<uint8_t> start(Core_Get_Internal_Data_Size());
  Core_Get_Internal_Data(start.data(), static_cast<uint32_t>(start.size()), 0);
  // Asked for at several points, each pause taking hold at its own phase.
  for (const uint64_t after : {19968ull * 16 * 3 + 7, 19968ull * 16 * 4 + 16 * 57}) {
    // The counters are not part of an image: each run's own count is compared.
    ASSERT_EQ(Core_Set_Internal_Data(start.data(), static_cast<uint32_t>(start.size())), start.size());
    uint64_t halves = Counter_CPU_Half_Clocks.load(), us = Core_Get_Counter_1Mhz();
    const uint64_t ticked = Run_Until_Paused(after, false);
    ASSERT_TRUE(Core_Emulation_Paused());
    Core_Pause_Emulation(0);
    const uint64_t hash = Machine_Hash();
    const uint64_t halves_ticked = Counter_CPU_Half_Clocks.load() - halves, us_ticked = Core_Get_Counter_1Mhz() - us;

    ASSERT_EQ(Core_Set_Internal_Data(start.data(), static_cast<uint32_t>(start.size())), start.size());
    halves = Counter_CPU_Half_Clocks.load(), us = Core_Get_Counter_1Mhz();
    EXPECT_EQ(Run_Until_Paused(after, true), ticked);
    ASSERT_TRUE(Core_Emulation_Paused());
    Core_Pause_Emulation(0);
    EXPECT_EQ(Machine_Hash(), hash);
    EXPECT_EQ(Counter_CPU_Half_Clocks.load() - halves, halves_ticked);
    EXPECT_EQ(Core_Get_Counter_1Mhz() - us, us_ticked);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SliceRuns, ::testing::ValuesIn(Slice_Rows),
                         [](const auto& info) { return std::string(info.param.name); });

// A slice ends on the half clock whose opcode changed the unknown-opcode report (an ED
// opcode without a handler sets it, the next fetch clears it), as a caller ticking one
// tick at a time would see it, whatever the CRTC type (3: the Plus, running the program
// from its cartridge).
class SliceUnknownOpcodes : public ::testing::TestWithParam<int> {};

TEST_P(SliceUnknownOpcodes, ASliceEndsOnTheTickThatChangedTheReport) {
  // DI; then round and round: ED 00, NOP, ED 77, ED A4 (no handlers), DD NOP, JR back.
  const std::vector<uint8_t> program = {0xF3, 0xED, 0x00, 0x00, 0xED, 0x77, 0xED, 0xA4, 0xDD, 0x00, 0x18, 0xF5};
  if (GetParam() == 3) {
    ASSERT_TRUE(plustest::Start_Plus_With_Program(program));
  } else {
    machinetest::Start_With_Program(program, static_cast<uint8_t>(GetParam()));
    machinetest::Program_Firmware_CRTC();
  }
  std::vector<uint8_t> start(Core_Get_Internal_Data_Size()), image(start.size());
  Core_Get_Internal_Data(start.data(), static_cast<uint32_t>(start.size()), 0);

  // Tick by tick: the ticks after which a slice must end.
  constexpr uint64_t Ticks = 40000;
  uint8_t done = 0, frame = 0;
  uint16_t unknown = 0;
  std::vector<uint64_t> ends;
  std::vector<uint16_t> reports;
  for (uint64_t i = 1; i <= Ticks; ++i) {
    const uint16_t before = unknown;
    Core_Execute_Emulation(&done, &frame, &unknown);
    if (unknown != before || frame == 1 || i == Ticks) ends.push_back(i);
    if (unknown != before) reports.push_back(unknown);
  }
  ASSERT_GE(reports.size(), 30u) << "the program must meet its unknown opcodes";
  ASSERT_NE(std::find(reports.begin(), reports.end(), uint16_t{0xEDA4}), reports.end());
  Core_Get_Internal_Data(image.data(), static_cast<uint32_t>(image.size()), 0);
  const uint64_t ticked = Fnv(image.data(), image.size(), Fnv_Start);

  // In slices as long as the rest: each ends where a report changed.
  ASSERT_EQ(Core_Set_Internal_Data(start.data(), static_cast<uint32_t>(start.size())), start.size());
  done = frame = 0;
  unknown = 0;
  std::vector<uint64_t> sliced;
  for (uint64_t run = 0; run < Ticks;) {
    const uint32_t ran = Core_Execute_Slice(static_cast<uint32_t>(Ticks - run), &done, &frame, &unknown);
    ASSERT_GT(ran, 0u);
    run += ran;
    sliced.push_back(run);
  }
  EXPECT_EQ(sliced, ends);
  Core_Get_Internal_Data(image.data(), static_cast<uint32_t>(image.size()), 0);
  EXPECT_EQ(Fnv(image.data(), image.size(), Fnv_Start), ticked);
}

INSTANTIATE_TEST_SUITE_P(Crtc, SliceUnknownOpcodes, ::testing::Values(0, 1, 2, 3, 4),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });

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
