// A machine put back from its internal-data image or from a snapshot runs on exactly as
// the original did: the same picture, sound, RAM and counters after the same ticks.
#include <gtest/gtest.h>

#include <vector>

#include "core/Core.h"
#include "core/gate_array.h"
#include "core/media/sna.h"
#include "tests/core/state/state_fixture.h"

namespace {

// A Plus program: the ASIC unlocked and its page open, sound DMA channel 0 repeating a
// list of register loads and pauses, sprite 0 shown magnified over the screen, and the
// processor writing to the PPI meanwhile (its waits meet the DMA's).
std::vector<uint8_t> Dma_And_Sprite_Program() {
  std::vector<uint8_t> code = plustest::Unlock_And_Open_Page();
  // R7 = #3E (tone A on), then 4095 times: R8 = 15, R0 = #55, pause 3, R0 = 1, R0 = #AA,
  // pause 2, R7 = #3E again, loop; then STOP.
  const uint16_t list[] = {0x073E, 0x2FFF, 0x080F, 0x0055, 0x1003, 0x0001, 0x00AA, 0x1002, 0x073E, 0x4001, 0x4020};
  uint16_t address = 0x9000;
  for (uint16_t w : list) {
    code.insert(code.end(), {0x21, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), 0x22,
                             static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)});
    address = static_cast<uint16_t>(address + 2);
  }
  code.insert(code.end(), {0x21, 0x00, 0x90, 0x22, 0x00, 0x6C});  // DMA 0 list at #9000
  plustest::Store(code, 0x6C02, 1);                               // prescaler 1
  // Sprite 0: pixels 1..15 in rows, at (100, 60), magnified x2 both ways, its colours.
  code.insert(code.end(), {0x21, 0x00, 0x40, 0x06, 0x00});  // LD HL,#4000 ; LD B,0
  code.insert(code.end(), {0x7D, 0xE6, 0x0F, 0x77, 0x23, 0x10, 0xF9});  // LD A,L ; AND 15 ; LD (HL),A ; INC HL ; DJNZ
  plustest::Store(code, 0x6000, 100);
  plustest::Store(code, 0x6002, 60);
  plustest::Store(code, 0x6004, 0x0A);
  for (uint8_t pen = 1; pen < 16; ++pen) {
    plustest::Store(code, static_cast<uint16_t>(0x6420 + 2 * pen), static_cast<uint8_t>(pen * 17));
    plustest::Store(code, static_cast<uint16_t>(0x6421 + 2 * pen), static_cast<uint8_t>(15 - pen));
  }
  plustest::Store(code, 0x6C0F, 0x01);  // channel 0 on
  code.insert(code.end(), {0x3E, 0xF6, 0xD3, 0x0F, 0x18, 0xFC});  // LD A,#F6 ; loop: OUT (#0F),A ; JR loop
  return code;
}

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

class Determinism : public ::testing::TestWithParam<Case> {};

TEST_P(Determinism, RestoredMachineRunsOnAsTheOriginal) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(cart, diskmachine::Cartridge_File);
  CPC_REQUIRE_TESTDATA(dsk, statetest::Disk_File);
  CPC_REQUIRE_TESTDATA(cdt, statetest::Tape_File);
  const Case c = GetParam();
  if (c.work == Work::Plus_Dma_And_Sprite) {
    ASSERT_TRUE(plustest::Start_Plus_With_Program(Dma_And_Sprite_Program()));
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
    ASSERT_TRUE(plustest::Start_Plus_With_Program(Dma_And_Sprite_Program()));
  } else {
    ASSERT_TRUE(statetest::Fresh_Machine(c.plus));
  }
  if (c.route == Route::Internal_Data) {
    // The image carries no disk or tape: the fresh machine gets the same ones.
    statetest::Insert_Media();
    EXPECT_EQ(Core_Set_Internal_Data(image.data(), static_cast<uint32_t>(image.size())), image.size());
  } else {
    ASSERT_EQ(Core_File_Load_SNA(image.data(), static_cast<uint32_t>(image.size())), 1);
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
