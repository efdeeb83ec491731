// A machine put back from its internal-data image or from a snapshot runs on exactly as
// the original did: the same picture, sound, RAM and counters after the same ticks.
#include <gtest/gtest.h>

#include <vector>

#include "core/Core.h"
#include "core/chips/gate_array.h"
#include "core/machine/sna.h"
#include "tests/core/state/state_fixture.h"
#include "tests/support/media_kept.h"
#include "tests/support/rom_slots_kept.h"

namespace {

using statetest::Machine_At_Work;
using statetest::Run_And_Measure;
using statetest::RunMeasures;

constexpr uint64_t Ticks_After = 16ull * 100000;  // 0.1 s: five frames, 12,500 sound frames

enum class Route { Internal_Data, Snapshot };

enum class Work { Basic_Reading_Disk, Plus_Game, Plus_Dma_And_Sprite };

struct Case {
  const char* name;
  bool plus;
  Route route;
  Work work = Work::Basic_Reading_Disk;
};

class Determinism : public ::testing::TestWithParam<Case> {
  testsupport::Rom_Slots_Kept slots_;
  testsupport::Media_Kept media_;
};

TEST_P(Determinism, RestoredMachineRunsOnAsTheOriginal) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(cart, diskmachine::Cartridge_File);
  CPC_REQUIRE_TESTDATA(dsk, statetest::Disk_File);
  CPC_REQUIRE_TESTDATA(cdt, statetest::Tape_File);
  const Case c = GetParam();
  if (c.work == Work::Plus_Dma_And_Sprite) {
    ASSERT_TRUE(plustest::Start_Plus_With_Program(plustest::Dma_And_Sprite_Program()));
    cpcdriver::Run_Frames(20);
    ASSERT_EQ(Gate_Array.DMA[0].DMA_Enabled, 1u) << "the list is playing";
    ASSERT_EQ(Gate_Array.Sprite_Enabled[0], 1u) << "the sprite is shown";
  } else if (c.work == Work::Plus_Game) {
    // The cartridge's own game: sprites, the 4096-colour palette and the raster
    // interrupts at work, and whatever media the machine holds.
    ASSERT_TRUE(statetest::Fresh_Machine(true));
    statetest::Insert_Media();
    statetest::Leave_Plus_Menu(cpcdriver::Key_F2);
    cpcdriver::Run_Frames(150);
  } else {
    Machine_At_Work(c.plus);
  }
  if (HasFatalFailure()) return;
  // Somewhere inside an instruction, not at a frame boundary.
  machinetest::Ticker t;
  t.Ticks(12345);

  std::vector<uint8_t> image;
  if (c.route == Route::Internal_Data) {
    image.assign(Snapshot_Internal_Data_Size(), 0xEE);
    Core_Get_Internal_Data(image.data(), static_cast<uint32_t>(image.size()), 0);
  } else {
    image.assign(Core_File_Write_SNA(nullptr, 0), 0);
    ASSERT_EQ(Core_File_Write_SNA(image.data(), static_cast<uint32_t>(image.size())), image.size());
  }
  const uint32_t tape_at_image = Tape_Deck.Position;
  const RunMeasures original = Run_And_Measure(Ticks_After);
  // The 6128 Plus has no cassette port: its deck never turns.
  if (!c.plus) {
    EXPECT_GT(Tape_Deck.Position, tape_at_image) << "the tape moves during the run";
  }
  EXPECT_GT(original.frames, 3u);

  if (c.work == Work::Plus_Dma_And_Sprite) {
    ASSERT_TRUE(plustest::Start_Plus_With_Program(plustest::Dma_And_Sprite_Program()));
  } else {
    ASSERT_TRUE(statetest::Fresh_Machine(c.plus));
  }
  if (c.route == Route::Internal_Data) {
    // The image carries no disk or tape: the fresh machine gets the same ones.
    statetest::Insert_Media();
    EXPECT_EQ(Core_Set_Internal_Data(image.data(), static_cast<uint32_t>(image.size())), image.size());
  } else {
    ASSERT_EQ(Core_File_Load_SNA(image.data(), static_cast<uint32_t>(image.size()), 1), 1);
    EXPECT_EQ(Tape_Deck.Position, tape_at_image);
  }
  const RunMeasures restored = Run_And_Measure(Ticks_After);
  EXPECT_EQ(restored, original);
}

INSTANTIATE_TEST_SUITE_P(Machines, Determinism,
                         ::testing::Values(Case{"Cpc6128_InternalData", false, Route::Internal_Data},
                                           Case{"Cpc6128_Snapshot", false, Route::Snapshot},
                                           Case{"Plus6128_InternalData", true, Route::Internal_Data},
                                           Case{"Plus6128_Snapshot", true, Route::Snapshot},
                                           Case{"Plus6128Game_InternalData", true, Route::Internal_Data, Work::Plus_Game},
                                           Case{"Plus6128Game_Snapshot", true, Route::Snapshot, Work::Plus_Game},
                                           Case{"Plus6128Dma_InternalData", true, Route::Internal_Data,
                                                Work::Plus_Dma_And_Sprite},
                                           Case{"Plus6128Dma_Snapshot", true, Route::Snapshot, Work::Plus_Dma_And_Sprite}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
