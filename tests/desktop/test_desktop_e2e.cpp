// The desktop program itself on a private X server with the Qt backend: it starts from
// a configuration in a temporary folder with the test data's ROMs, shows the BASIC
// prompt, takes keys typed with xdotool, loads a disk through its file dialog and
// writes its configuration when its window is closed.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/config/config.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "tests/desktop/desktop_fixture.h"
#include "tests/desktop/picture_text.h"
#include "tests/desktop/x_session.h"
#include "tests/support/testdata.h"

namespace {

using namespace desktop;
namespace fs = std::filesystem;

class DesktopE2E : public Desktop_Program_Test {};

TEST_F(DesktopE2E, StartsAtTheBasicPromptAndTypedKeysReachTheMachine) {
  Start_Program();
  ASSERT_FALSE(window_.empty());
  ASSERT_TRUE(Screen_Shows_Row("Ready")) << Joined(text_);
  EXPECT_TRUE(Screen_Contains("BASIC 1.1", 1)) << Joined(text_);
  ASSERT_TRUE(Focus(window_));
  ASSERT_TRUE(Type_Into_Machine("print 6*7")) << "typing:" << typing_ << "; the screen reads:\n" << Joined(text_);
  EXPECT_TRUE(Return_Until_Row("42")) << Joined(text_);
}

TEST_F(DesktopE2E, ADiskOpenedThroughItsDialogIsShownAndCatalogued) {
  Start_Program();
  ASSERT_FALSE(window_.empty());
  ASSERT_TRUE(Screen_Shows_Row("Ready")) << Joined(text_);
  const int empty_extent = Media_Status_Extent(*shot_);
  // F5 is drive A's key: the open dialog appears as a second window of the program.
  ASSERT_TRUE(Focus(window_));
  ASSERT_TRUE(Key("F5"));
  std::string dialog;
  ASSERT_TRUE(Until([&] {
    for (const std::string& w : Program_Windows()) {
      if (w != window_) dialog = w;
    }
    return !dialog.empty();
  }));
  ASSERT_FALSE(dialog.empty()) << "no file dialog";
  const fs::path dsk = testsupport::TestData_Path("media/test-cat_standard.dsk");
  ASSERT_TRUE(Focus(dialog));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(Type(dsk.string()));
  ASSERT_TRUE(Key("Return"));

  // The media part of the status bar now names the disk: its text reaches further.
  ASSERT_TRUE(Screen_Until([&](const auto&) { return Media_Status_Extent(*shot_) > empty_extent + 60; }))
      << "status text extent " << empty_extent << " -> " << (shot_ ? Media_Status_Extent(*shot_) : -1);
  ASSERT_TRUE(Focus(window_));
  ASSERT_TRUE(Type_Into_Machine("cat")) << "typing:" << typing_ << "; the screen reads:\n" << Joined(text_);
  EXPECT_TRUE(Return_Until([](const auto& rows) {
    for (const auto& r : rows) {
      if (r.find("TEST-CAT.BAS") != std::string::npos) return true;
    }
    return false;
  })) << Joined(text_);
}

// The control panel from its toolbar button: the 6128 Plus chosen in the model list and
// confirmed restarts the machine from the Plus system cartridge, which stays the machine
// of the configuration.
TEST_F(DesktopE2E, ControlPanelSwitchesTheMachineToThe6128Plus) {
  Emu_Create_Directories(dir_);
  fs::create_directories(Path_CPR_Folder / "ROM");
  fs::copy_file(testsupport::TestData_Path("roms/system_cartridge_6128plus_en.cpr"),
                Path_CPR_Folder / "ROM" / "Burnin Rubber & Locomotive Basic_UK.cpr");
  Start_Program();
  ASSERT_FALSE(window_.empty());
  ASSERT_TRUE(Screen_Shows_Row("Ready")) << Joined(text_);
  // The settings button of the toolbar (the gear, right of the keyboard button).
  ASSERT_TRUE(x_.Run("xdotool mousemove --window " + window_ + " 623 37 click 1"));
  const auto panel = x_.Run("xdotool search --sync --onlyvisible --name 'Control Panel'", 20);
  ASSERT_TRUE(panel && !panel->empty()) << "no control panel";
  const std::string dialog = panel->substr(0, panel->find('\n'));
  const auto picture = Capture(x_, dialog, dir_ / "panel.xwd");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 882);
  // The model list (its popup takes the keys): two down from the 6128 is the 6128+.
  // The keys wait for the popup to show, and the Confirm button for it to have gone (a
  // click outside an open popup only closes it).
  const size_t windows = Program_Windows().size();
  ASSERT_TRUE(x_.Run("xdotool mousemove --window " + dialog + " 185 40 click 1"));
  ASSERT_TRUE(Until_Windows(windows + 1)) << "no list popup";
  ASSERT_TRUE(Key("Down"));
  ASSERT_TRUE(Key("Down"));
  ASSERT_TRUE(Key("Return"));
  ASSERT_TRUE(Until_Windows(windows)) << "the list popup stays";
  ASSERT_TRUE(x_.Run("xdotool mousemove --window " + dialog + " 824 535 click 1"));  // Confirm
  EXPECT_TRUE(Screen_Contains("Amstrad BASIC")) << Joined(text_);
  EXPECT_TRUE(Screen_Contains("(v4)", 1)) << Joined(text_);
  ASSERT_TRUE(Close_Window(x_, window_));
  ASSERT_TRUE(program_.Wait(Bound_s(60) * 1000));
  const std::string text = Read_Text(Config_File());
  EXPECT_NE(text.find("MODELE=4;"), std::string::npos) << text;
  EXPECT_NE(text.find("CRTC_TYPE=3;"), std::string::npos) << text;
}

TEST_F(DesktopE2E, ClosingTheWindowWritesTheConfiguration) {
  Start_Program();
  ASSERT_FALSE(window_.empty());
  ASSERT_TRUE(Screen_Shows_Row("Ready")) << Joined(text_);
  // The file was read at start-up; what is there after the close the program wrote.
  fs::remove(Config_File());
  ASSERT_TRUE(Close_Window(x_, window_));
  const auto status = program_.Wait(Bound_s(60) * 1000);
  ASSERT_TRUE(status) << "the program did not end after its window was closed";
  EXPECT_EQ(*status, 0);
  ASSERT_TRUE(fs::exists(Config_File())) << Read_Text(dir_ / "brantlow.log");
  const std::string text = Read_Text(Config_File());
  EXPECT_NE(text.find("ROM_SYSTEM=os6128_en.rom;"), std::string::npos) << text;
  EXPECT_NE(text.find("ROM_AMSDOS=amsdos_en.rom;"), std::string::npos) << text;
  EXPECT_NE(text.find("LANGUAGE=1;"), std::string::npos) << text;
}

// Ctrl+C in the terminal or kill: the program closes as its close box does.
TEST_F(DesktopE2E, TerminationSignalClosesLikeTheWindowAndWritesTheConfiguration) {
  Expect_Signal_Closes_Like_The_Window(SIGTERM, "SIGTERM");
}

}  // namespace
