// cpc_model to a model whose ROM files are not there. From a Plus that runs from its
// cartridge, the switch would leave no firmware at all: the script stops with the report
// naming the files, and the machine, its settings and its configuration stay as they
// were. From a 6128 the core keeps the ROM images it has and the script goes on, as the
// model switch always did.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/media/rom_select.h"
#include "app/script/csl_runner.h"
#include "core/Core.h"
#include "host/files.h"
#include "tests/app/csl_fixture.h"
#include "tests/support/testdata.h"

namespace {

using apptest::Write_Text;

class ModelWithoutFirmware : public apptest::Csl_Test {};

TEST_F(ModelWithoutFirmware, FromAPlusRunningItsCartridgeTheScriptStopsAndNothingChanges) {
  CPC_REQUIRE_TESTDATA(cartridge, "roms/system_cartridge_6128plus_en.cpr");
  Write_Text(config_ / "Brantlow_Config.txt", "MODELE=4;\nCOUNTRY=0;\nLANGUAGE=1;\nCRTC_TYPE=3;\nACTIVE_TIMELAPSE=0;\n"
                                              "TYPE_CARTRIDGE=0;\nROM_CARTRIDGE=" + cartridge.string() + ";\n");
  ASSERT_TRUE(Start());
  Sync_Speed_Enabled.store(0);
  ASSERT_TRUE(Frames_Shown(20));
  const std::vector<uint8_t> config = testsupport::Read_File(config_ / "Brantlow_Config.txt");
  CartridgeInfo before{};
  Core_File_Get_Cartridge_Info(&before);
  ASSERT_NE(before.Page_Count, 0u);
  const uint8_t memory = Setting_Extension_Memory;
  Clear_Log();
  const size_t boxes = Box_Texts().size();
  const std::filesystem::path script = Script("model", "csl_version 1.0\ncpc_model 0\nmemory_exp 3\n");
  ASSERT_TRUE(Run_Script(script)) << Log();
  EXPECT_EQ(CSL_Last_Script_Result.load(), 0) << Log();
  EXPECT_EQ(CSL_Last_Script_Faults.load(), 1) << Log();
  // The report names both files and where the script stopped.
  const std::string os = host::Join_Path(Path_ROM_Folder, Rom_File_Names.os_464[0]).string();
  const std::string basic = host::Join_Path(Path_ROM_Folder, Rom_File_Names.basic_464[0]).string();
  const std::string why = "ROM du CPC 464 illisible : " + os + ", " + basic;
  EXPECT_TRUE(Logged(">> CSL : Erreur modele CPC : 0 : " + why + "\r\n")) << Log();
  EXPECT_TRUE(Logged(">> CSL : Arrêt du script " + script.string() + " ligne 2 : cpc_model 0\r\n")) << Log();
  ASSERT_GT(Box_Texts().size(), boxes);
  EXPECT_EQ(Box_Texts().back(),
            "CSL : Erreur lors modèle CPC.\r\n" + script.string() + " ligne 2 : cpc_model 0\r\n" + why + "\r\nArret du script.");
  // The Plus runs on from its cartridge; nothing after the stop ran.
  EXPECT_EQ(Setting_Modele, 4);
  EXPECT_EQ(Setting_Crtc_Type, 3);
  EXPECT_EQ(Setting_Rom_Cartridge, cartridge.string());
  EXPECT_EQ(Setting_Extension_Memory, memory);
  EXPECT_EQ(Rom_System_Loaded, 1u);
  EXPECT_EQ(Rom_Basic_Loaded, 1u);
  CartridgeInfo after{};
  Core_File_Get_Cartridge_Info(&after);
  EXPECT_EQ(after.Page_Count, before.Page_Count);
  CoreInitParams p{};
  Core_Read_General_Data(&p);
  EXPECT_EQ(p.Machine_Type, 4);
  EXPECT_EQ(p.CRTC_Type, 3);
  EXPECT_EQ(testsupport::Read_File(config_ / "Brantlow_Config.txt"), config);
  ASSERT_TRUE(Run("reset", "csl_version 1.0\nreset\n")) << Log();
  EXPECT_TRUE(Screen_Shows("(v4)")) << Screen();
}

TEST_F(ModelWithoutFirmware, FromA6128TheRomImagesStayAndTheScriptGoesOn) {
  CSL_REQUIRE_6128();
  Clear_Log();
  ASSERT_TRUE(Run("model", "csl_version 1.0\ncpc_model 0\nreset\nwait 2000000\nkey_delay 40000 40000 40000\n"
                           "key_output 'print 6*7\\(RET)'\nwait 300000\n"))
      << Log();
  EXPECT_EQ(CSL_Last_Script_Result.load(), 1) << Log();
  EXPECT_EQ(CSL_Last_Script_Faults.load(), 0) << Log();
  EXPECT_EQ(Setting_Modele, 0);
  EXPECT_EQ(Setting_Crtc_Type, 0);
  CoreInitParams p{};
  Core_Read_General_Data(&p);
  EXPECT_EQ(p.Machine_Type, 0);
  EXPECT_TRUE(Screen_Shows("BASIC 1.1")) << Screen();
  EXPECT_TRUE(Until([&] { return Has_Row("42"); })) << Screen();
}

}  // namespace
