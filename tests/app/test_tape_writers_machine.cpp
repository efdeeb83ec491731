// The tape writers with the firmware: BASIC saves a program onto a blank tape, the
// recording is written back as a CDT and as a WAV, and a fresh machine loads the program
// back from each file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/media/media.h"
#include "app/media/tape_writers.h"
#include "tests/app/app_fixture.h"
#include "tests/core/machine/machine_fixture.h"

namespace {

using machinetest::Run_Until_Line_After;
using machinetest::Run_Until_Screen_Shows;
using machinetest::Type;

class TapeWritersMachine : public apptest::App_Test {
 protected:
  void TearDown() override {
    Core_Tape_Eject();
    Tape_Save_Pending = 0;
    App_Test::TearDown();
  }
};

void Answer_Prompt(const std::string& prompt) {
  ASSERT_GT(Run_Until_Screen_Shows({prompt}, 5.0), 0.0) << testsupport::Screen_Text();
  Type("\n");
}

bool Boot_6128() {
  // The core keeps its upper ROMs from one start to the next: a disc ROM an earlier test
  // of the same process left in slot 7 would take SAVE to a drive with no disk.
  for (int slot = 1; slot < 256; ++slot) Core_Unload_EXT_ROM(static_cast<uint8_t>(slot));
  if (!machinetest::Boot("roms/os6128_en.rom", "roms/basic11_en.rom", 2, 0)) return false;
  return Run_Until_Screen_Shows({"Ready"}, 3.0) > 0.0;
}

TEST_F(TapeWritersMachine, ASavedProgramWrittenBackAsCdtAndWavLoadsInAFreshMachine) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  Console_Close();
  ASSERT_TRUE(Boot_6128());

  static TapeLoadRequest request;
  static TapeInfo info;
  request = TapeLoadRequest{};
  std::memcpy(request.File_Name, u"T.cdt", sizeof u"T.cdt");
  ASSERT_TRUE(Core_Tape_Create_Blank(&request, &info));
  Core_Tape_Init_PLAY(1);
  Core_Tape_REC_ON();
  Core_Tape_PLAY_ON();
  Type("10 PRINT \"TAPE OK\"\n");
  Type("SAVE\"T\"\n");
  Answer_Prompt("Press REC and PLAY");
  ASSERT_TRUE(Run_Until_Line_After("Saving T block 1", "Ready", 30.0)) << testsupport::Screen_Text();

  // As at exit: the recording stops and goes to its file, here a CDT decoded from it.
  const auto cdt = root_ / "T.cdt";
  const auto wav = root_ / "T.wav";
  Setting_File_Tape = cdt.string();
  Setting_Backup_Tape = 0;
  Emu_Save_Media_On_Exit();
  Core_Tape_Info(&info);
  EXPECT_EQ(info.Record, 0) << "the recording is stopped";
  EXPECT_EQ(Tape_Save_Pending, 0u);
  ASSERT_TRUE(std::filesystem::exists(cdt));
  // The same recording as a WAV: the deck's image whole.
  Setting_File_Tape = wav.string();
  Tape_Save_Pending = 1;
  ASSERT_EQ(File_Save_Tape_Image(), 1);
  EXPECT_EQ(std::filesystem::file_size(wav), info.Image_Size);
  std::printf("TapeWritersMachine: CDT %ju bytes, WAV %ju bytes; measured pilot %u x %u T, sync %u/%u T, bits %u/%u T\n",
              static_cast<uintmax_t>(std::filesystem::file_size(cdt)), static_cast<uintmax_t>(info.Image_Size),
              Tape_Measured_Timings.Pilot_Count, Tape_Measured_Timings.Pilot_Pulse, Tape_Measured_Timings.Sync_1,
              Tape_Measured_Timings.Sync_2, Tape_Measured_Timings.Zero_Bit, Tape_Measured_Timings.One_Bit);

  for (const auto& file : {cdt, wav}) {
    SCOPED_TRACE(file.filename().string());
    ASSERT_TRUE(Boot_6128());
    ASSERT_EQ(File_Load_Tape(file), 1);
    Core_Tape_Init_PLAY(1);
    Core_Tape_PLAY_ON();
    Type("LOAD\"T\"\n");
    Answer_Prompt("Press PLAY then any key");
    ASSERT_TRUE(Run_Until_Line_After("Loading T block 1", "Ready", 40.0)) << testsupport::Screen_Text();
    EXPECT_FALSE(testsupport::Screen_Contains("Read error"));
    Type("CLS:RUN\n");
    EXPECT_GT(Run_Until_Screen_Shows({"TAPE OK"}, 3.0), 0.0) << testsupport::Screen_Text();
    Core_Tape_STOP();
  }
}

}  // namespace
