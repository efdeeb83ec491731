// crtc_select with every CRTC name scripts use (0, 1, 1a, 1A, 1b, 1B, 2, 3, 4, none and a
// word), on a 6128, a 464 and a 6128 Plus. It sets the CRTC and nothing else: a classic
// model stays that model on every CRTC, the ASIC's included, and after a reset its BASIC
// answers print 6*7; a Plus, whose firmware is read from its cartridge through the ASIC
// alone, takes CRTC 3 and stops the script on any other, with the machine, its settings
// and its configuration file as they were.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/media/rom_select.h"
#include "app/script/csl_runner.h"
#include "core/Core.h"
#include "tests/app/csl_fixture.h"
#include "tests/support/testdata.h"

namespace {

using apptest::Write_Text;

struct Row {
  const char* argument;
  uint8_t type, version;  // the CRTC the name gives
};

// Any word is type 1: 1B (either case) its second version, the rest its first.
const Row Names[] = {
    {"0", 0, 0}, {"1", 1, 0}, {"1a", 1, 0}, {"1A", 1, 0}, {"1b", 1, 1}, {"1B", 1, 1},
    {"2", 2, 0}, {"3", 3, 0}, {"4", 4, 0}, {"", 1, 0},   {"word", 1, 0},
};

std::string Command(const Row& row) { return std::string("crtc_select") + (*row.argument != 0 ? " " : "") + row.argument; }

class CslStandardCrtc : public apptest::Csl_Test {
 protected:
  // The program on `model`: a classic one runs the 6128 ROMs of the test data (there are
  // no 464 ROMs to be had; the 464 is the machine around them: 64 KB, no disk interface),
  // a 6128 Plus the system cartridge.
  bool Start_Model(uint8_t model) {
    const std::filesystem::path os = testsupport::TestData_Path("roms/os6128_en.rom");
    const std::filesystem::path basic = testsupport::TestData_Path("roms/basic11_en.rom");
    const std::filesystem::path cartridge = testsupport::TestData_Path("roms/system_cartridge_6128plus_en.cpr");
    if (!std::filesystem::exists(os) || !std::filesystem::exists(basic) || !std::filesystem::exists(cartridge)) {
      return false;
    }
    std::string text = "MODELE=" + std::to_string(model) +
                       ";\nCOUNTRY=0;\nLANGUAGE=1;\nVIDEO_TYPE=1;\nMONITOR=0;\nACTIVE_TIMELAPSE=0;\n";
    if (model >= 4) {
      text += "CRTC_TYPE=3;\nACTIVE_DRIVE=1;\nTYPE_CARTRIDGE=0;\nROM_CARTRIDGE=" + cartridge.string() + ";\n";
    } else {
      text += std::string("CRTC_TYPE=0;\nACTIVE_DRIVE=") + (model == 0 ? "0" : "1") + ";\nROM_SYSTEM=" + os.string() +
              ";\nROM_BASIC=" + basic.string() + ";\n";
    }
    Write_Text(config_ / "Brantlow_Config.txt", text);
    if (!Start()) return false;
    Sync_Speed_Enabled.store(0);
    return true;
  }
  std::vector<uint8_t> Config_Bytes() const { return testsupport::Read_File(config_ / "Brantlow_Config.txt"); }

  // Each name on a classic model: the CRTC taken, the model and its ROMs as they were,
  // and BASIC working after the reset.
  void Classic_Rows(uint8_t model) {
    ASSERT_TRUE(Screen_Shows("Ready")) << Screen();
    const std::string system = Setting_Rom_System, basic = Setting_Rom_Basic;
    const uint8_t drive = Setting_Active_Drive;
    for (const Row& row : Names) {
      SCOPED_TRACE(Config_Model_Name(model) + ": " + Command(row));
      Clear_Log();
      const size_t boxes = Box_Texts().size();
      ASSERT_TRUE(Run("crtc", "csl_version 1.0\n" + Command(row) +
                                  "\nreset\nwait 2000000\nkey_delay 40000 40000 40000\nkey_output 'print 6*7\\(RET)'\n"
                                  "wait 300000\n",
                      60000))
          << Log();
      CoreInitParams p{};
      Core_Read_General_Data(&p);
      EXPECT_EQ(p.CRTC_Type, row.type);
      EXPECT_EQ(p.CRTC_Version, row.version);
      EXPECT_EQ(p.Machine_Type, model);
      EXPECT_EQ(Setting_Crtc_Type, row.type);
      EXPECT_EQ(Setting_Crtc_Version, row.version);
      EXPECT_EQ(Setting_Modele, model);
      EXPECT_EQ(Setting_Rom_System, system);
      EXPECT_EQ(Setting_Rom_Basic, basic);
      EXPECT_EQ(Setting_Active_Drive, drive);
      EXPECT_TRUE(Logged(">> CSL : CRTC type " + std::to_string(row.type) + " version " + std::to_string(row.version) +
                         "\r\n"))
          << Log();
      EXPECT_FALSE(Logged("devient un")) << Log();
      EXPECT_EQ(CSL_Last_Script_Result.load(), 1) << Log();
      EXPECT_EQ(CSL_Last_Script_Faults.load(), 0) << Log();
      EXPECT_EQ(Box_Texts().size(), boxes);
      // The reset booted the model's own BASIC, which did the sum.
      EXPECT_TRUE(Screen_Shows("BASIC 1.1")) << Screen();
      EXPECT_TRUE(Until([&] { return Has_Row("42"); })) << Screen();
    }
  }
};

TEST_F(CslStandardCrtc, OnA6128EveryNameSetsTheCrtcAndBasicRunsOnIt) {
  if (!Start_Model(2)) GTEST_SKIP() << "test data missing: roms/os6128_en.rom, basic11_en.rom, system_cartridge_6128plus_en.cpr";
  Classic_Rows(2);
}

TEST_F(CslStandardCrtc, OnA464EveryNameSetsTheCrtcAndBasicRunsOnIt) {
  if (!Start_Model(0)) GTEST_SKIP() << "test data missing: roms/os6128_en.rom, basic11_en.rom, system_cartridge_6128plus_en.cpr";
  Classic_Rows(0);
}

TEST_F(CslStandardCrtc, OnA6128PlusTheAsicIsTakenAndAnyOtherCrtcStopsTheScript) {
  if (!Start_Model(4)) GTEST_SKIP() << "test data missing: roms/os6128_en.rom, basic11_en.rom, system_cartridge_6128plus_en.cpr";
  ASSERT_TRUE(Frames_Shown(50));
  const std::string cartridge = Setting_Rom_Cartridge;
  for (const Row& row : Names) {
    SCOPED_TRACE("6128 Plus: " + Command(row));
    Clear_Log();
    const size_t boxes = Box_Texts().size();
    const std::vector<uint8_t> config = Config_Bytes();
    const uint8_t memory = Setting_Extension_Memory;
    const std::filesystem::path script =
        Script("crtc", "csl_version 1.0\n" + Command(row) + "\nmemory_exp " + (memory == 7 ? "4" : "3") + "\n");
    ASSERT_TRUE(Run_Script(script, 60000)) << Log();
    CoreInitParams p{};
    Core_Read_General_Data(&p);
    // The machine stays a 6128 Plus on its ASIC whatever the name.
    EXPECT_EQ(p.CRTC_Type, 3);
    EXPECT_EQ(p.CRTC_Version, 0);
    EXPECT_EQ(p.Machine_Type, 4);
    EXPECT_EQ(Setting_Crtc_Type, 3);
    EXPECT_EQ(Setting_Crtc_Version, 0);
    EXPECT_EQ(Setting_Modele, 4);
    EXPECT_EQ(Setting_Rom_Cartridge, cartridge);
    if (row.type == 3) {
      EXPECT_EQ(CSL_Last_Script_Result.load(), 1) << Log();
      EXPECT_EQ(CSL_Last_Script_Faults.load(), 0) << Log();
      EXPECT_EQ(Box_Texts().size(), boxes);
      EXPECT_TRUE(Logged(">> CSL : CRTC type 3 version 0\r\n")) << Log();
      EXPECT_NE(Setting_Extension_Memory, memory);
      continue;
    }
    // The report: the script, its line and command, and the way to a classic model.
    EXPECT_EQ(CSL_Last_Script_Result.load(), 0) << Log();
    EXPECT_EQ(CSL_Last_Script_Faults.load(), 1) << Log();
    EXPECT_TRUE(Logged(">> CSL : Erreur type CRTC : pas de CRTC ")) << Log();
    EXPECT_TRUE(Logged("cpc_model 0, 1 ou 2 choisit un CPC classique\r\n")) << Log();
    EXPECT_TRUE(Logged(">> CSL : Arrêt du script " + script.string() + " ligne 2 : " + Command(row) + "\r\n")) << Log();
    EXPECT_FALSE(Logged(">> CSL : CRTC type")) << Log();
    ASSERT_EQ(Box_Texts().size(), boxes + 1);
    EXPECT_NE(Box_Texts().back().find(script.string() + " ligne 2 : " + Command(row)), std::string::npos)
        << Box_Texts().back();
    EXPECT_NE(Box_Texts().back().find("cpc_model"), std::string::npos) << Box_Texts().back();
    // Nothing after the stop ran, and the configuration is the file it was.
    EXPECT_EQ(Setting_Extension_Memory, memory);
    EXPECT_EQ(Config_Bytes(), config);
  }
  // Still the Plus's own firmware.
  ASSERT_TRUE(Run("reset", "csl_version 1.0\nreset\n")) << Log();
  EXPECT_TRUE(Screen_Shows("(v4)")) << Screen();
}

}  // namespace
