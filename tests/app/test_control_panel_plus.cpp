// The control panel on a fresh install, with nothing but the ROMs the build ships (the
// 6128 ROMs and the English BASIC cartridge): choosing each Plus model starts it from
// the BASIC cartridge, going back to the 6128 starts BASIC, and the monitor stored is
// always one of the model's own. A Plus with no cartridge at all says why with a box
// and leaves the 6128 running.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/debug/control_panel.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "app/ui/toolbar.h"
#include "host/files.h"
#include "host/headless/headless.h"
#include "tests/app/typing_fixture.h"

namespace {

namespace fs = std::filesystem;

class ControlPanelPlus : public apptest::Machine_Test {
 protected:
  void TearDown() override {
    Path_Shipped_Folder.clear();
    Machine_Test::TearDown();
  }
  // The panel opened from the toolbar: a model chosen by its list position, then Valider.
  void Choose_Model(int position) {
    host::headless::Script_Dialog([position](host::Window d) {
      host::headless::Select(d, Panel_Model, position);
      host::headless::Click(d, Panel_Confirm);
    });
    host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Settings);
  }
  // The program started with no configuration and the build's shipped ROMs only; false
  // when the build has none.
  bool Fresh_Install() {
    const fs::path shipped = host::Shipped_Data_Folder();
    if (shipped.empty()) return false;
    Path_Shipped_Folder = shipped;
    if (!Start()) return false;
    Sync_Speed_Enabled.store(0);
    return true;
  }
  std::string Stored() const { return apptest::Read_Text(config_ / "Brantlow_Config.txt"); }
};

TEST_F(ControlPanelPlus, AFreshInstallSwitchesToEachPlusAndBack) {
  if (!Fresh_Install()) GTEST_SKIP() << "no shipped ROMs beside " << host::Program_Folder() << " (build shipped_roms)";
  ASSERT_TRUE(Screen_Shows("(v3)")) << Screen();

  struct Step {
    int position;
    uint8_t model;
    const char* boot;  // what its boot screen shows
  } steps[] = {
      {4, 4, "Amstrad Microcomputer  (v4)"},
      {2, 2, "Amstrad 128K Microcomputer  (v3)"},
      {3, 5, "Amstrad Microcomputer  (v4)"},
      {2, 2, "Amstrad 128K Microcomputer  (v3)"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "position " << s.position);
    const size_t boxes = host::headless::Boxes().size();
    Choose_Model(s.position);
    EXPECT_EQ(host::headless::Boxes().size(), boxes);
    EXPECT_EQ(Setting_Modele, s.model);
    EXPECT_TRUE(Screen_Shows(s.boot)) << Screen();
    const bool plus = s.model >= 4;
    EXPECT_EQ(Setting_Crtc_Type, plus ? 3 : 0);
    // The "(CRTC4)" monitor forms belong to a pre-ASIC CRTC, never to a model change.
    EXPECT_EQ(Setting_Monitor, 0);
    EXPECT_NE(Stored().find("MONITOR=0;"), std::string::npos);
    EXPECT_EQ(Setting_Rom_Cartridge.empty(), !plus);
  }

  // No cartridge anywhere: the box names the file, and the 6128 stays and runs.
  std::error_code ec;
  fs::remove_all(Path_CPR_Folder / "ROM", ec);
  const size_t boxes = host::headless::Boxes().size();
  Choose_Model(4);
  const auto shown = host::headless::Boxes();
  ASSERT_EQ(shown.size(), boxes + 1);
  EXPECT_NE(shown.back().text.find("Cartouche Basic Amstrad_EN.cpr"), std::string::npos) << shown.back().text;
  EXPECT_EQ(Setting_Modele, 2);
  EXPECT_EQ(Setting_Crtc_Type, 0);
  EXPECT_EQ(Setting_Monitor, 0);
  EXPECT_NE(Stored().find("MONITOR=0;"), std::string::npos);
  EXPECT_TRUE(Screen_Shows("(v3)")) << Screen();
}

// The Cartouche menu on a classic 6128: the cartridge needs a Plus, so the machine
// becomes one and starts from it (it used to stay a 6128 with a dead grey screen).
TEST_F(ControlPanelPlus, TheBasicCartridgeItemOnA6128StartsThePlus) {
  if (!Fresh_Install()) GTEST_SKIP() << "no shipped ROMs beside " << host::Program_Folder() << " (build shipped_roms)";
  ASSERT_TRUE(Screen_Shows("(v3)")) << Screen();
  for (int command : {Cmd_Cartridge_6128, Cmd_Cartridge_Plus}) {
    SCOPED_TRACE(command);
    const size_t boxes = host::headless::Boxes().size();
    host::headless::Menu_Command(App_Main_Window, command);
    EXPECT_EQ(host::headless::Boxes().size(), boxes);
    EXPECT_EQ(Setting_Modele, 4);
    EXPECT_EQ(Setting_Crtc_Type, 3);
    EXPECT_TRUE(Screen_Shows("Amstrad Microcomputer  (v4)")) << Screen();
  }
}

}  // namespace
