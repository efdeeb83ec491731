// The rewind ring in the running program: the emulation thread captures, the worker
// packs, F1 pauses, Left and Right step on the window thread, and F1 again resumes from
// the capture shown (a run for the thread sanitizer as much as for the behaviour).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/machine/emu_run.h"
#include "app/machine/rewind.h"
#include "core/Core.h"
#include "tests/app/shell_run_fixture.h"

namespace {

class RewindProgram : public apptest::Program_Test {
 protected:
  void Press(uint16_t vk) {
    host::headless::Key(App_Main_Window, vk, true);
    host::headless::Key(App_Main_Window, vk, false);
  }
};

TEST_F(RewindProgram, PauseStepBackAndResumeWhileTheThreadsRun) {
  const auto os = testsupport::TestData_Path("roms/os6128_en.rom");
  const auto basic = testsupport::TestData_Path("roms/basic11_en.rom");
  if (!std::filesystem::exists(os) || !std::filesystem::exists(basic)) GTEST_SKIP() << "test data missing: 6128 ROMs";
  apptest::Write_Text(config_ / "Brantlow_Config.txt",
                      "MODELE=2;\nACTIVE_DRIVE=1;\nLANGUAGE=1;\nVIDEO_TYPE=1;\nCRTC_TYPE=1;\nVOL_SOUND=0;\n"
                      "FRQ_SOUND=62500;\nACTIVE_TIMELAPSE=1;\nFRQ_TIMELAPSE=1;\nTIMELAPSE_MAX_SNAPSHOT=50;\nROM_SYSTEM=" +
                          os.string() + ";\nROM_BASIC=" + basic.string() + ";\n");
  ASSERT_TRUE(Start());
  ASSERT_EQ(Timelapse_Slot_Count(), 50);
  // A minute: under the thread sanitizer on a busy host the first frames come slowly.
  ASSERT_TRUE(Eventually([] { return Timelapse_Slot_Valid(6); }, 60000)) << "captures from the emulation thread";

  Press(0x70);  // F1
  ASSERT_TRUE(Eventually([] { return Core_Emulation_Paused(); }));
  for (int i = 0; i < 3; ++i) Press(0x25);  // Left
  EXPECT_DOUBLE_EQ(Timelapse_Seconds_Back(), 3 / 50.0);
  Press(0x27);  // Right
  EXPECT_DOUBLE_EQ(Timelapse_Seconds_Back(), 2 / 50.0);

  Press(0x70);
  ASSERT_TRUE(Eventually([] { return !Core_Emulation_Paused(); }));
  EXPECT_EQ(Timelapse_Seconds_Back(), 0.0) << "the capture shown is the newest again";
  const uint64_t frames = Emu_Frames_Presented.load();
  EXPECT_TRUE(Eventually([&] { return Emu_Frames_Presented.load() > frames + 5; })) << "and the machine runs on";
  EXPECT_EQ(Quit_Program(), 0);
}

}  // namespace
