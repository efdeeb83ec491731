// A blank tape is there to be recorded on: it comes without the write protection (its
// menu item unticked), REC and PLAY record a SAVE from BASIC, and STOP writes the
// recording under the name chosen for the tape (a blank tape has no original for the
// backup setting to keep). A fresh machine LOADs the program back from that file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/config/settings.h"
#include "app/media/disk_writer.h"
#include "app/media/media.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "app/ui/toolbar.h"
#include "host/headless/headless.h"
#include "tests/app/typing_fixture.h"

namespace {

namespace fs = std::filesystem;

class BlankTapeRecords : public apptest::Machine_Test {
 protected:
  // "Ready" on a row below the row `after` (the cursor's row below reads as "?").
  bool Ready_After(const std::string& after) {
    bool seen = false;
    for (const std::string& r : Screen_Rows()) {
      const auto first = r.find_first_not_of(' ');
      const std::string row = first == std::string::npos ? "" : r.substr(first);
      if (row == after) seen = true;
      if (seen && row == "Ready") return true;
    }
    return false;
  }
  bool Type(const std::string& text, uint32_t with_return = 1) {
    return On_Worker([text, with_return] { Emu_Type_Text(text, 0, 0, with_return); }) && Workers_Done();
  }
  void Button(int command) { host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, command); }
};

TEST_F(BlankTapeRecords, ASaveOnABlankTapeLoadsInAFreshMachine) {
  if (!Start_6128()) GTEST_SKIP() << "no 6128 ROMs (test data or the build's shipped ROMs)";
  ASSERT_TRUE(Screen_Shows("Ready")) << Screen();
  Setting_Protected_Tape = 1;
  Menu_Toggle_Tape_Protection(1);
  Setting_Backup_Tape = 1;
  Menu_Toggle_Tape_Backup(1);
  const fs::path tape = root_ / "TAPE" / "new.wav";
  host::headless::Answer_File_Dialogs({tape});
  ASSERT_TRUE(host::headless::Menu_Command(App_Main_Window, Cmd_Blank_Tape));
  EXPECT_EQ(Tape_Loaded, 1u);
  EXPECT_EQ(Setting_Protected_Tape, 0);
  EXPECT_FALSE(host::Menu_Checked(App_Main_Window, Cmd_Tape_Protection));

  // No disc ROM here: BASIC saves to the cassette.
  ASSERT_TRUE(Type("10 PRINT 4242"));
  ASSERT_TRUE(Type("SAVE\"P\""));
  ASSERT_TRUE(Screen_Shows("Press REC and PLAY then any key:")) << Screen();
  Button(Cmd_Rec);
  Button(Cmd_Play);
  EXPECT_EQ(Tape_Rec_State, 1u);
  ASSERT_TRUE(Type(" ", 0));
  ASSERT_TRUE(Screen_Shows("Saving P block 1")) << Screen();
  ASSERT_TRUE(Until([&] { return Ready_After("Saving P block 1"); })) << Screen();
  Button(Cmd_Stop);
  ASSERT_TRUE(fs::exists(tape));
  EXPECT_FALSE(fs::exists(File_Backup_Name(tape.string())));

  // A fresh machine with the tape loaded again from its file.
  ASSERT_TRUE(host::headless::Menu_Command(App_Main_Window, Cmd_Eject_Tape));
  Button(Cmd_Restart);
  ASSERT_TRUE(Until([&] { return !Has_Row("Saving P block 1") && Ready_After("BASIC 1.1"); })) << Screen();
  ASSERT_EQ(File_Load_Tape(tape), 1);
  ASSERT_TRUE(Type("LOAD\"\""));
  ASSERT_TRUE(Screen_Shows("Press PLAY then any key:")) << Screen();
  Button(Cmd_Play);
  ASSERT_TRUE(Type(" ", 0));
  ASSERT_TRUE(Screen_Shows("Loading P block 1")) << Screen();
  ASSERT_TRUE(Until([&] { return Ready_After("Loading P block 1"); })) << Screen();
  ASSERT_TRUE(Type("LIST"));
  EXPECT_TRUE(Until([&] { return Has_Row("10 PRINT 4242"); }, 20000)) << Screen();
  Button(Cmd_Stop);
}

}  // namespace
