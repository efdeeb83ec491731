// Values the key table keeps though no menu offers them, as the program then runs on
// them: a fifth country gives each model its English ROMs, a Plus the English BASIC
// cartridge as for the Danish set, which has no Plus cartridge (and stays the setting); a
// whole file of such values (a monitor, brand, flags of 2, an offset off the frame, a
// zoom of ten times, a loud volume, a low sound rate) starts a 6128 that reaches BASIC
// and takes what is typed.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/config/config.h"
#include "app/machine/rewind.h"
#include "app/machine/type_text.h"
#include "app/media/config_load.h"
#include "app/media/rom_select.h"
#include "host/files.h"
#include "tests/app/panel_fixture.h"
#include "tests/app/typing_fixture.h"

namespace {

using apptest::Write_Text;

class ConfigKeyTableModels : public apptest::Panel_Test {
 protected:
  void TearDown() override {
    Emu_Timelapse_Alloc_Ring(0);
    Panel_Test::TearDown();
  }
};

TEST_F(ConfigKeyTableModels, AFifthCountryGivesEachModelItsEnglishRoms) {
  const RomFileNames& n = Rom_File_Names;
  struct Row {
    uint8_t model;
    const char* lower;      // the system ROM's name, or nullptr for a cartridge
    const char* cartridge;  // under the cartridge folder
  };
  const Row rows[] = {
      {0, n.os_464[0], nullptr},      {1, n.os_664, nullptr},
      {2, n.os_6128[0], nullptr},     {4, nullptr, n.basic_cartridge[0]},
      {5, nullptr, n.basic_cartridge[0]}, {6, nullptr, n.gx4000_cartridge},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(int{row.model});
    Settings_Set_Defaults();
    Rom_System_Loaded = Rom_Basic_Loaded = 0;
    Write_Text(root_ / "Brantlow_Config.txt", "MODELE=" + std::to_string(row.model) + ";\r\nCOUNTRY=4;\r\n");
    Clear_Log();
    ASSERT_EQ(Config_Read_File(), 1);
    EXPECT_EQ(Setting_Country, 4);
    EXPECT_EQ(Setting_Modele, row.model);
    EXPECT_EQ(Rom_System_Loaded, 1u);
    EXPECT_EQ(Rom_Basic_Loaded, 1u);
    if (row.lower != nullptr) {
      EXPECT_EQ(Setting_Rom_System, row.lower);
      EXPECT_TRUE(Lower_Is(row.lower));
    } else {
      const auto path = host::Join_Path(Path_CPR_Folder, row.cartridge);
      EXPECT_EQ(Setting_Rom_Cartridge, path.string());
      const std::string file = apptest::Read_Text(path);
      EXPECT_EQ(std::memcmp(EmulatedMemory.Cartridge[0], file.data() + 20, 16384), 0);
    }
    Emu_Timelapse_Alloc_Ring(0);
  }
}

using ConfigKeyTableProgram = apptest::Machine_Test;

TEST_F(ConfigKeyTableProgram, ValuesNoMenuOffersStartAMachineThatRuns) {
  const std::string kept =
      "COUNTRY=4;\nMONITOR=5;\nMARQUE=9;\nLANGUAGE=2;\nVIDEO_TYPE=2;\nVIDEO_FILTER=2;\nSOUND_OUTPUT=2;\nVOICE_MIX=2;\n"
      "PRINTER_STATE=2;\nMAPPING_JOYSTICK=3;\nMAPPING_CLAVIER=2;\nFLOPPY_B_STATE=2;\nPROTECTED_TAPE=2;\n"
      "AUTORUN_BINARY_FILE=2;\nAUTOLOAD_UPDATE_FILE=2;\nOFFSET_X=300;\nOFFSET_Y=200;\nZOOM_VIDEO=1000;\nVOL_SOUND=15;\n"
      "FRQ_SOUND=1000;\nWINDOWS_SIZE=5;\nOPEN_CONSOLE=2;\n";
  // The keys of the usual 6128 configuration come after: the first occurrence is read.
  std::string file = kept;
  if (!Write_6128_Config()) GTEST_SKIP() << "no 6128 ROMs (test data or the build's shipped ROMs)";
  file += apptest::Read_Text(config_ / "Brantlow_Config.txt");
  Write_Text(config_ / "Brantlow_Config.txt", file);
  ASSERT_TRUE(Start());
  Sync_Speed_Enabled.store(0);
  EXPECT_EQ(Setting_Country, 4);
  EXPECT_EQ(Setting_Offset_X, 300);
  EXPECT_EQ(Setting_Zoom_Video, 1000);
  EXPECT_EQ(Setting_Frq_Sound, 1000u);
  EXPECT_EQ(Setting_Vol_Sound, 15);
  ASSERT_TRUE(Screen_Shows("Ready")) << Screen();
  ASSERT_TRUE(On_Worker([] { Emu_Type_Text("print 6*7", 0, 0, 1); }));
  ASSERT_TRUE(Workers_Done());
  EXPECT_TRUE(Screen_Shows(" 42")) << Screen();
  EXPECT_TRUE(Frames_Shown(25));
  Quit_Program();
  // Written back at the close as they were read.
  const std::string written = apptest::Read_Text(config_ / "Brantlow_Config.txt");
  for (const char* line : {"COUNTRY=4;", "MONITOR=5;", "MARQUE=9;", "MAPPING_CLAVIER=2;", "OFFSET_X=300;",
                           "ZOOM_VIDEO=1000;", "VOL_SOUND=15;", "FRQ_SOUND=1000;", "WINDOWS_SIZE=5;"}) {
    EXPECT_NE(written.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line << "\n" << written;
  }
}

}  // namespace
