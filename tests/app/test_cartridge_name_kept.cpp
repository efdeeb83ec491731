// A Plus whose configured cartridge cannot be loaded (its file on a drive not mounted yet)
// runs the BASIC cartridge meanwhile, but its settings keep the name the configuration
// gave: the configuration written keeps it, and the next start, the file back, loads it.
// Nothing takes the name for the cartridge in the port: the control panel puts back the
// BASIC cartridge that was there, and a cartridge put in by any other way replaces both.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/config/config.h"
#include "app/machine/rewind.h"
#include "app/media/config_load.h"
#include "app/media/rom_select.h"
#include "tests/app/panel_fixture.h"

namespace {

using apptest::Write_Bytes;
using apptest::Write_Text;
using host::headless::Click;

class CartridgeNameKept : public apptest::Panel_Test {
 protected:
  void SetUp() override {
    Panel_Test::SetUp();
    game_ = root_ / "jeux" / "jeu.cpr";
    basic_ = host::Join_Path(Path_CPR_Folder, Rom_File_Names.basic_cartridge[0]);
    Write_Text(File(), "MODELE=4;\r\nCRTC_TYPE=3;\r\nCOUNTRY=0;\r\nACTIVE_TIMELAPSE=0;\r\nTYPE_CARTRIDGE=0;\r\n"
                       "ROM_CARTRIDGE=" + game_.string() + ";\r\n");
  }
  void TearDown() override {
    Rom_Cartridge_Stand_In.clear();
    Panel_Test::TearDown();
  }
  std::filesystem::path File() const { return root_ / "Brantlow_Config.txt"; }
  // Whether the port's first page is that of the cartridge file at `path`.
  static bool Port_Holds(const std::filesystem::path& path) {
    const std::string file = apptest::Read_Text(path);
    // "RIFF", its size, "AMS!", then the first chunk's header: its 16 KB follow.
    return file.size() >= 20 + 16384 && std::memcmp(EmulatedMemory.Cartridge[0], file.data() + 20, 16384) == 0;
  }
  std::string Written(const char* key) const { return Config_Get_String(apptest::Read_Text(File()), key); }
  std::filesystem::path game_, basic_;
};

TEST_F(CartridgeNameKept, TheBasicCartridgeRunsAndTheNameIsWrittenUntilTheFileIsBack) {
  Settings_Set_Defaults();
  Clear_Log();
  ASSERT_EQ(Config_Read_File(), 1);
  EXPECT_EQ(Setting_Modele, 4);
  EXPECT_TRUE(Port_Holds(basic_));
  EXPECT_EQ(Rom_System_Loaded, 1u);
  EXPECT_EQ(Setting_Rom_Cartridge, game_.string());
  EXPECT_EQ(Setting_Type_Cartridge, 0);
  EXPECT_NE(Log().find(">> Cartouche absente : démarrage sur la cartouche BASIC " + basic_.string() + "\r\n"),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find(">> Cartouche gardée dans la configuration : " + game_.string() + "\r\n"), std::string::npos)
      << Log();
  Config_Write_File();
  EXPECT_EQ(Written("ROM_CARTRIDGE"), game_.string());
  EXPECT_EQ(Written("TYPE_CARTRIDGE"), "0");

  // The drive is back: the next start, from the file just written, loads the cartridge.
  Write_Bytes(game_, apptest::Cartridge_File({0, 1, 2}, 200));
  Settings_Set_Defaults();
  Clear_Log();
  ASSERT_EQ(Config_Read_File(), 1);
  EXPECT_TRUE(Port_Holds(game_));
  EXPECT_EQ(Setting_Rom_Cartridge, game_.string());
  EXPECT_NE(Log().find(">> Chargement cartouche Ok : " + game_.string() + "\r\n"), std::string::npos) << Log();
}

// The control panel: cancelled after taking the cartridge out, it puts back the BASIC
// cartridge that was in the port (not the named one, which is not there); confirmed
// untouched, the name stays; a cartridge it puts in replaces the name, and is what a
// later cancel puts back.
TEST_F(CartridgeNameKept, ThePanelTakesTheBasicCartridgeForWhatIsInThePort) {
  Settings_Set_Defaults();
  ASSERT_EQ(Config_Read_File(), 1);
  ASSERT_TRUE(Port_Holds(basic_));
  const auto remove_and_cancel = [this] {
    Run_Panel([&](host::Window d) {
      Click(d, Panel_Cartridge_Remove);
      Click(d, Panel_Cancel);
    });
  };
  Run_Panel([&](host::Window d) {
    EXPECT_EQ(Panel_Rom_Cartridge, game_.string());
    Click(d, Panel_Cartridge_Remove);
    Click(d, Panel_Cancel);
  });
  EXPECT_TRUE(Port_Holds(basic_));
  EXPECT_EQ(Rom_System_Loaded, 1u);
  EXPECT_EQ(Setting_Rom_Cartridge, game_.string());

  Run_Panel([&](host::Window d) { Click(d, Panel_Confirm); });
  EXPECT_EQ(Setting_Rom_Cartridge, game_.string());
  EXPECT_EQ(Written("ROM_CARTRIDGE"), game_.string());
  remove_and_cancel();
  EXPECT_TRUE(Port_Holds(basic_));

  Run_Panel([&](host::Window d) {
    Click(d, Panel_Cartridge_Plus);
    Click(d, Panel_Confirm);
  });
  const auto plus = host::Join_Path(Path_CPR_Folder, Rom_File_Names.plus_cartridge[0]);
  EXPECT_TRUE(Port_Holds(plus));
  EXPECT_EQ(Setting_Rom_Cartridge, plus.string());
  remove_and_cancel();
  EXPECT_TRUE(Port_Holds(plus));
}

// Any other way a cartridge goes in ends the stand-in: the settings then name what is in
// the port, and that is what the panel puts back.
TEST_F(CartridgeNameKept, AnotherCartridgeOrModelEndsTheStandIn) {
  const auto other = root_ / "autre.cpr";
  Write_Bytes(other, apptest::Cartridge_File({0}, 90));
  const auto plus = host::Join_Path(Path_CPR_Folder, Rom_File_Names.plus_cartridge[0]);
  const struct {
    const char* what;
    std::function<void()> put_in;
    std::filesystem::path in_port;
  } ways[] = {
      {"a cartridge chosen", [&] { ASSERT_EQ(File_Load_Cartridge(1, other, 0), 1); Config_Cartridge_In_Force(other, 0); },
       other},
      {"the model chosen again", [] { Config_Select_Model_ROMs(4, 0); }, plus},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    Settings_Set_Defaults();
    ASSERT_EQ(Config_Read_File(), 1);
    ASSERT_TRUE(Port_Holds(basic_));
    way.put_in();
    EXPECT_EQ(Setting_Rom_Cartridge, way.in_port.string());
    Run_Panel([&](host::Window d) {
      Click(d, Panel_Cartridge_Remove);
      Click(d, Panel_Cancel);
    });
    EXPECT_TRUE(Port_Holds(way.in_port));
  }
}

}  // namespace
