// The tape save dialog against the firmware: a BASIC program's records saved by the
// dialog as a CDT and as a WAV load into a fresh machine and run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/media/media.h"
#include "app/media/sniff.h"
#include "app/tools/tape_save_dialog.h"
#include "tests/app/app_fixture.h"
#include "tests/core/machine/machine_fixture.h"
#include "tests/core/media/tape_signal.h"

namespace {

using machinetest::Run_Until_Line_After;
using machinetest::Run_Until_Screen_Shows;
using machinetest::Type;

// The file written and the speed chosen in the dialog (list index: 0 1000 baud, 1 2000).
struct Saved_As {
  // The file the dialog writes below the test folder. Its extension picks CDT or WAV.
  const char* file;
  int speed;
};

// Parameterised over Saved_As, so one test body covers each format and speed.
class TapeSaveDialogMachine : public apptest::App_Test, public testing::WithParamInterface<Saved_As> {
 protected:
  void TearDown() override {
    // The tape loaded by the test is ejected before the segment tables and recording buffers are
    // freed.
    Core_Tape_Eject();
    Tools_Tape_Free_Segment_Tables(TapeSegmentTable, TapeFileTable);
    File_Free_Recording_Buffers();
    App_Test::TearDown();
  }
};

// 10 PRINT "TAPE SAVE OK", tokenised.
const std::vector<uint8_t> Basic_Program = {0x15, 0x00, 0x0A, 0x00, 0xBF, 0x20, 0x22, 'T', 'A', 'P', 'E', ' ', 'S',
                                            'A',  'V',  'E',  ' ',  'O',  'K',  0x22, 0x00, 0x00, 0x00};

TEST_P(TapeSaveDialogMachine, ASavedFileLoadsAndRuns) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  Console_Close();
  tapetest::HeaderFields h;
  h.name = "T";
  h.type = 0;  // BASIC
  h.load = 0x0170;
  h.entry = 0;
  // Both lengths are the 23 bytes of Basic_Program, so the whole program fits in a single data
  // record.
  h.data_length = h.logical_length = static_cast<uint16_t>(Basic_Program.size());
  // Record 0 is the header (0x2C) and record 1 the data (0x16), stored in that order so the dialog
  // lists the single name T.
  const std::vector<uint8_t> records[] = {tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(h)),
                                          tapetest::Record_Bytes(0x16, Basic_Program)};
  for (uint32_t r = 0; r < 2; ++r) {
    ASSERT_TRUE(Tools_Tape_Store_Record(TapeSegmentTable, r, records[r].data(), static_cast<uint32_t>(records[r].size())));
  }

  const auto file = root_ / GetParam().file;
  host::headless::Answer_File_Dialogs({file});
  host::headless::Script_Dialog([&](host::Window d) {
    host::headless::Select(d, Tape_Save_Speed, GetParam().speed);
    host::headless::Select(d, Tape_Save_Source, 0);
    host::headless::Click(d, Tape_Save_Save);
    host::headless::Click(d, 2);
  });
  Tools_Tape_Save_Dialog(0);
  ASSERT_TRUE(std::filesystem::exists(file));

  // A fresh machine is booted, so only the written file can bring the program into it.
  ASSERT_TRUE(machinetest::Boot("roms/os6128_en.rom", "roms/basic11_en.rom", 2, 0));
  ASSERT_GT(Run_Until_Screen_Shows({"Ready"}, 3.0), 0.0);
  ASSERT_EQ(File_Load_Tape(file), 1);
  // The deck is set playing before LOAD is typed, so the firmware finds the signal once a key is
  // pressed.
  Core_Tape_Init_PLAY(1);
  Core_Tape_PLAY_ON();
  Type("LOAD\"T\"\n");
  ASSERT_GT(Run_Until_Screen_Shows({"Press PLAY then any key"}, 5.0), 0.0) << testsupport::Screen_Text();
  Type("\n");
  // Waits up to 30 s for Ready after the loading message, which shows the load has finished.
  ASSERT_TRUE(Run_Until_Line_After("Loading T block 1", "Ready", 30.0)) << testsupport::Screen_Text();
  EXPECT_FALSE(testsupport::Screen_Contains("Read error"));
  Type("CLS:RUN\n");
  EXPECT_GT(Run_Until_Screen_Shows({"TAPE SAVE OK"}, 3.0), 0.0) << testsupport::Screen_Text();
  Core_Tape_STOP();
}

INSTANTIATE_TEST_SUITE_P(TapeSaveDialogMachine, TapeSaveDialogMachine,
                         testing::Values(Saved_As{"T.cdt", 0}, Saved_As{"T.wav", 0}, Saved_As{"F.cdt", 1}),
                         [](const testing::TestParamInfo<Saved_As>& info) {
                           std::string name = info.param.file;
                           // Gtest names allow only letters, digits and underscores, so the dot
                           // becomes '_'. T.cdt at 1000 baud gives T_cdt_1000 and F.cdt at speed 1
                           // gives F_cdt_2000.
                           name[1] = '_';
                           return name + (info.param.speed == 0 ? "_1000" : "_2000");
                         });

}  // namespace
