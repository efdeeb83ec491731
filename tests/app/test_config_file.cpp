// The configuration file: value parsers, the reader's clamps and defaults, the writer's
// fixed key order, and a write -> read round trip, in a real temporary root folder.

#include <gtest/gtest.h>

#include <cstring>

#include "app/base/alloc.h"
#include "app/config/config.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/rewind.h"
#include "app/media/config_load.h"
#include "app/media/rom_select.h"
#include "core/chips/memory.h"
#include "tests/app/app_fixture.h"
#include "tests/support/testdata.h"

namespace {

using apptest::App_Test;
using apptest::Rom_Image;
using apptest::Write_Bytes;
using apptest::Write_Text;

TEST(ConfigFile, IntegerParserTable) {
  struct Case {
    const char* text;
    const char* key;
    uint32_t value;
  } cases[] = {
      {"MODELE=2;\n", "MODELE", 2},
      {"MODELE=-1;\n", "MODELE", 0},
      {"MODELE= 2;\n", "MODELE", 0},
      {"MODELE=258;\n", "MODELE", 258},
      {"MODELE=12a;\n", "MODELE", 0},
      {"MODELE=;\n", "MODELE", 0},
      {"COUNTRY=1;\n", "MODELE", 0},                           // absent
      {"MODELE=6", "MODELE", 6},                                // no ";" and no line feed
      {"MODELE=6\nCOUNTRY=1;\n", "MODELE", 6},                  // no ";": the line ends the value
      {"MODELE=4294967295;\n", "MODELE", 4294967295u},
      {"MODELE=4294967296;\n", "MODELE", 0},                    // beyond 32 bits
      {"MODELE=99999999999999999999999999;\n", "MODELE", 0},    // huge
      {"CRTC_VERSION=3;\nVERSION=7;\n", "VERSION", 3},           // the first occurrence: inside CRTC_VERSION
      {"CRTC_VERSION=3;\nVERSION=7;\n", "CRTC_VERSION", 3},
      {"AUTOLOAD FLOPPY=0;\n", "AUTOLOAD FLOPPY", 0},
      {"AUTOLOAD FLOPPY=1;\n", "AUTOLOAD FLOPPY", 1},
      {"MODELEX=5;\nMODELE=1;\n", "MODELE", 5},                 // anywhere, a longer name too
  };
  for (const Case& c : cases) EXPECT_EQ(Config_Get_Int(c.text, c.key), c.value) << c.text << " / " << c.key;
}

TEST(ConfigFile, StringAndFloatParserTable) {
  const std::string text =
      "FILE_FLOPPY_A=/home/u/FILE_TAPE=x/jeu.dsk;\n"
      "EXTERNAL_ROM_10 =/roms/ten.rom;\n"
      "EXTERNAL_ROM_1 =/roms/one.rom;\n"
      "ROM_SYSTEM= a b ;\n"
      "FILE_TAPE=/bandes/k7.cdt;\n"
      "FRQ_CPU=3.500000;\n"
      "VOL_SOUND= 2.25;\n"
      "BAD=abc;\nNAN=nan;\nBIG=1e999;\n";
  struct Case {
    const char* key;
    const char* value;
  } strings[] = {
      {"FILE_TAPE", "/bandes/k7.cdt"},  // the path of drive A holding "FILE_TAPE" does not steal it
      {"FILE_FLOPPY_A", "/home/u/FILE_TAPE=x/jeu.dsk"},
      {"EXTERNAL_ROM_1 ", "/roms/one.rom"},
      {"EXTERNAL_ROM_10 ", "/roms/ten.rom"},
      {"EXTERNAL_ROM_2 ", ""},
      {"ROM_SYSTEM", " a b "},
  };
  for (const auto& c : strings) EXPECT_EQ(Config_Get_String(text, c.key), c.value) << c.key;
  struct Float_Case {
    const char* key;
    float value;
  } floats[] = {{"FRQ_CPU", 3.5f}, {"VOL_SOUND", 2.25f}, {"BAD", 0}, {"NAN", 0}, {"BIG", 0}, {"ABSENT", 0}};
  for (const auto& c : floats) EXPECT_EQ(Config_Get_Float(text, c.key), c.value) << c.key;
  EXPECT_FLOAT_EQ(Config_Get_Float_After_Key("csl_version 1.1", "csl_version "), 1.1f);
  EXPECT_EQ(Config_Get_Float_After_Key("autre 1.1", "csl_version "), 0.0f);
}

class ConfigFileTest : public App_Test {
 protected:
  std::filesystem::path File() const { return root_ / "Brantlow_Config.txt"; }
};

// The key table row by row: a value is read as digits alone (anything else is 0), cut to
// the setting's width, then its row's rule; a line says what was read and what was taken
// whenever that is not the number written. A result that would make no machine takes the
// key's default instead, said as well.
class ConfigKeyTable : public ConfigFileTest {
 protected:
  void TearDown() override {
    Emu_Timelapse_Alloc_Ring(0);
    ConfigFileTest::TearDown();
  }
};

TEST_F(ConfigKeyTable, EveryRowCutsAndClampsAsItSays) {
  struct Case {
    const char* line;
    uint32_t (*read)();
    uint32_t value;
    const char* said;  // the line's end after "KEY=value", or "" when nothing is said
  } cases[] = {
      // Not all digits: 0.
      {"MODELE=-1;", [] { return uint32_t{Setting_Modele}; }, 0, " lu comme 0"},
      {"MODELE= 2;", [] { return uint32_t{Setting_Modele}; }, 0, " lu comme 0"},
      // The low 8 bits.
      {"MODELE=258;", [] { return uint32_t{Setting_Modele}; }, 2, " lu comme 2"},
      {"VIDEO_DISPLAY=258;", [] { return uint32_t{Setting_Video_Display}; }, 2, " lu comme 2"},
      {"MAPPING_CLAVIER=257;", [] { return Setting_Mapping_Clavier; }, 1, " lu comme 1"},
      {"PROTECTED_FLOPPY_A=513;", [] { return Setting_Protected_Floppy_A; }, 1, " lu comme 1"},
      {"ACTIVE_TIMELAPSE=256;", [] { return Setting_Active_Timelapse; }, 0, " lu comme 0"},
      {"ACTIVE_TIMELAPSE=7;", [] { return Setting_Active_Timelapse; }, 1, " lu comme 1"},
      // The rewind's rules.
      {"FRQ_TIMELAPSE=0;", [] { return uint32_t{Setting_Frq_Timelapse}; }, 5, " lu comme 5"},
      {"FRQ_TIMELAPSE=51;", [] { return uint32_t{Setting_Frq_Timelapse}; }, 50, " lu comme 50"},
      {"FRQ_TIMELAPSE=20;", [] { return uint32_t{Setting_Frq_Timelapse}; }, 20, ""},
      {"TIMELAPSE_MAX_SNAPSHOT=0;", [] { return uint32_t{Setting_Timelapse_Max_Snapshot}; }, 600, " lu comme 600"},
      {"TIMELAPSE_MAX_SNAPSHOT=10;", [] { return uint32_t{Setting_Timelapse_Max_Snapshot}; }, 50, " lu comme 50"},
      {"TIMELAPSE_MAX_SNAPSHOT=1000;", [] { return uint32_t{Setting_Timelapse_Max_Snapshot}; }, 900, " lu comme 900"},
      // 0 is the default; a missing key too, unsaid.
      {"OFFSET_X=0;", [] { return uint32_t{Setting_Offset_X}; }, 173, " lu comme 173"},
      {"COUNTRY=0;", [] { return uint32_t{Setting_Offset_X}; }, 173, ""},
      {"OFFSET_Y=0;", [] { return uint32_t{Setting_Offset_Y}; }, 55, " lu comme 55"},
      {"ZOOM_VIDEO=0;", [] { return uint32_t{Setting_Zoom_Video}; }, 100, " lu comme 100"},
      // Looked up only.
      {"SCREEN_WIDTH=1024;", [] { return uint32_t{Setting_Screen_Width}; }, 768, ""},
      {"SCREEN_HEIGHT=1024;", [] { return uint32_t{Setting_Screen_Height}; }, 540, ""},
      {"VOL_SOUND=7.9;", [] { return uint32_t{Setting_Vol_Sound}; }, 7, " lu comme 7"},
      // No machine has them: the default.
      {"MODELE=3;", [] { return uint32_t{Setting_Modele}; }, 2, " incorrect, valeur par défaut 2"},
      {"VOL_SOUND=-3;", [] { return uint32_t{Setting_Vol_Sound}; }, 10, " incorrect, valeur par défaut 10"},
      {"FRQ_SOUND=4000000000;", [] { return Setting_Frq_Sound; }, 62500, " incorrect, valeur par défaut 62500"},
      {"MAPPING_JOYSTICK=2;", [] { return uint32_t{Setting_Last_Mapping_Joystick}; }, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Settings_Set_Defaults();
    Write_Text(File(), std::string(c.line) + "\r\n");
    Clear_Log();
    ASSERT_EQ(Config_Read_File(), 1);
    EXPECT_EQ(c.read(), c.value);
    const std::string line = c.line;
    const std::string written = ">> Fichier de configuration : " + line.substr(0, line.size() - 1);
    if (*c.said != 0) {
      EXPECT_NE(Log().find(written + c.said + "\r\n"), std::string::npos) << Log();
    } else {
      EXPECT_EQ(Log().find(">> Fichier de configuration : "), std::string::npos) << Log();
    }
  }
}

// One row per key of the table: a value its row keeps is kept as it is, without a word,
// whatever the choices the menus offer (a fifth country, a monitor, a brand, a flag of 2,
// an offset off the frame, a zoom of ten times); a value its row cuts or clamps is taken
// so, with the line. Where the program has a range of its own (no machine, no chip, no
// emulation thread, no sound otherwise), a value past it gives the default, with the line.
TEST_F(ConfigKeyTable, EveryKeyTakesWhatItsRowGives) {
  struct Row {
    const char* line;
    double (*read)();
    double value;
    const char* said;  // the line's end after "KEY=value", or "" when nothing is said
  };
#define S(setting) [] { return static_cast<double>(setting); }
  const Row rows[] = {
      {"MODELE=5;", S(Setting_Modele), 5, ""},
      {"MODELE=3;", S(Setting_Modele), 2, " incorrect, valeur par défaut 2"},
      {"MODELE=7;", S(Setting_Modele), 2, " incorrect, valeur par défaut 2"},
      {"COUNTRY=4;", S(Setting_Country), 4, ""},
      {"COUNTRY=255;", S(Setting_Country), 255, ""},
      {"ACTIVE_DRIVE=2;", S(Setting_Active_Drive), 2, ""},
      {"LANGUAGE=2;", S(Setting_Language), 2, ""},
      {"EXTENSION_MEMORY=7;", S(Setting_Extension_Memory), 7, ""},
      {"EXTENSION_MEMORY=8;", S(Setting_Extension_Memory), 0, " incorrect, valeur par défaut 0"},
      {"VIDEO_TYPE=2;", S(Setting_Video_Type), 2, ""},
      {"CRTC_TYPE=4;", S(Setting_Crtc_Type), 4, ""},
      {"CRTC_TYPE=5;", S(Setting_Crtc_Type), 0, " incorrect, valeur par défaut 0"},
      {"CRTC_VERSION=2;", S(Setting_Crtc_Version), 0, " incorrect, valeur par défaut 0"},
      {"MARQUE=8;", S(Setting_Marque), 8, ""},
      {"MONITOR=4;", S(Setting_Monitor), 4, ""},
      {"VIDEO_FILTER=2;", S(Setting_Video_Filter), 2, ""},
      {"VIDEO_DISPLAY=261;", S(Setting_Video_Display), 0, " incorrect, valeur par défaut 0"},
      {"VIDEO_DISPLAY=258;", S(Setting_Video_Display), 2, " lu comme 2"},
      {"VIDEO_DISPLAY=5;", S(Setting_Video_Display), 0, " incorrect, valeur par défaut 0"},
      {"SOUND_OUTPUT=2;", S(Setting_Sound_Output), 2, ""},
      {"VOICE_MIX=2;", S(Setting_Voice_Mix), 2, ""},
      {"PRINTER_STATE=2;", S(Setting_Printer_State), 2, ""},
      {"MAPPING_JOYSTICK=3;", S(Setting_Mapping_Joystick), 3, ""},
      {"MAPPING_CLAVIER=2;", S(Setting_Mapping_Clavier), 2, ""},
      {"MAPPING_CLAVIER=258;", S(Setting_Mapping_Clavier), 2, " lu comme 2"},
      {"OPEN_CONSOLE=2;", S(Setting_Open_Console), 2, ""},
      {"AUTOLOAD FLOPPY=2;", S(Setting_Autoload_Floppy), 2, ""},
      {"PROTECTED_FLOPPY_A=2;", S(Setting_Protected_Floppy_A), 2, ""},
      {"BACKUP_FLOPPY_A=2;", S(Setting_Backup_Floppy_A), 2, ""},
      {"PROTECTED_FLOPPY_B=2;", S(Setting_Protected_Floppy_B), 2, ""},
      {"BACKUP_FLOPPY_B=2;", S(Setting_Backup_Floppy_B), 2, ""},
      {"FLOPPY_B_STATE=2;", S(Setting_Floppy_B_State), 2, ""},
      {"AUTOLOAD_TAPE=2;", S(Setting_Autoload_Tape), 2, ""},
      {"PROTECTED_TAPE=2;", S(Setting_Protected_Tape), 2, ""},
      {"BACKUP_TAPE=2;", S(Setting_Backup_Tape), 2, ""},
      {"ID_EMULATOR=2;", S(Setting_Id_Emulator), 2, ""},
      {"PROTECTED_DISK=2;", S(Setting_Protected_Disk), 2, ""},
      {"AUTORUN_BINARY_FILE=2;", S(Setting_Autorun_Binary_File), 2, ""},
      {"AUTOLOAD_UPDATE_FILE=2;", S(Setting_Autoload_Update_File), 2, ""},
      {"ACTIVE_TIMELAPSE=2;", S(Setting_Active_Timelapse), 1, " lu comme 1"},
      {"FRQ_TIMELAPSE=51;", S(Setting_Frq_Timelapse), 50, " lu comme 50"},
      {"TIMELAPSE_MAX_SNAPSHOT=49;", S(Setting_Timelapse_Max_Snapshot), 50, " lu comme 50"},
      {"SCREEN_WIDTH=1024;", S(Setting_Screen_Width), 768, ""},
      {"FRQ_CPU=-2.5;", S(Setting_Frq_Cpu), -2.5, ""},
      {"VOL_SOUND=15.7;", S(Setting_Vol_Sound), 15, " lu comme 15"},
      {"VOL_SOUND=15;", S(Setting_Vol_Sound), 15, ""},
      {"VOL_SOUND=-3;", S(Setting_Vol_Sound), 10, " incorrect, valeur par défaut 10"},
      {"FRQ_SOUND=1000;", S(Setting_Frq_Sound), 1000, ""},
      {"FRQ_SOUND=499;", S(Setting_Frq_Sound), 62500, " incorrect, valeur par défaut 62500"},
      {"FRQ_SOUND=125001;", S(Setting_Frq_Sound), 62500, " incorrect, valeur par défaut 62500"},
      {"SCREEN_HEIGHT=1024;", S(Setting_Screen_Height), 540, ""},
      {"OFFSET_X=300;", S(Setting_Offset_X), 300, ""},
      {"OFFSET_X=65535;", S(Setting_Offset_X), 65535, ""},
      {"OFFSET_Y=200;", S(Setting_Offset_Y), 200, ""},
      {"ZOOM_VIDEO=1000;", S(Setting_Zoom_Video), 1000, ""},
      {"ZOOM_VIDEO=1;", S(Setting_Zoom_Video), 1, ""},
      {"WINDOWS_SIZE=3;", S(Setting_Windows_Size), 3, ""},
      {"TYPE_CARTRIDGE=2;", S(Setting_Type_Cartridge), 2, ""},
  };
#undef S
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    Settings_Set_Defaults();
    // The system ROMs named: no model's own are chosen in their place.
    Write_Text(File(), std::string(row.line) + "\r\nROM_SYSTEM=x;\r\nROM_BASIC=y;\r\n");
    Clear_Log();
    ASSERT_EQ(Config_Read_File(), 1);
    EXPECT_EQ(row.read(), row.value);
    const std::string line = row.line;
    const std::string written = ">> Fichier de configuration : " + line.substr(0, line.size() - 1);
    if (*row.said != 0) {
      EXPECT_NE(Log().find(written + row.said + "\r\n"), std::string::npos) << Log();
    } else {
      EXPECT_EQ(Log().find(">> Fichier de configuration : "), std::string::npos) << Log();
    }
    Emu_Timelapse_Alloc_Ring(0);
  }
  // The text keys: the names as they stand, the cartridge's on a model that has a port.
  Settings_Set_Defaults();
  Write_Text(File(), "MODELE=1;\r\nROM_SYSTEM= a b ;\r\nROM_BASIC=b;c.rom;\r\nROM_AMSDOS=d.rom;\r\n"
                     "EXTERNAL_ROM_200 =/e.rom;\r\nFILE_FLOPPY_A=/f.dsk;\r\nFILE_FLOPPY_B=/g.dsk;\r\nFILE_TAPE=/h.cdt;\r\n"
                     "AUTOLOAD FLOPPY=0;\r\nAUTOLOAD_TAPE=0;\r\n");
  ASSERT_EQ(Config_Read_File(), 1);
  EXPECT_EQ(Setting_Rom_System, " a b ");
  EXPECT_EQ(Setting_Rom_Basic, "b;c.rom");
  EXPECT_EQ(Setting_Rom_Amsdos, "d.rom");
  EXPECT_EQ(Setting_External_Rom[200], "/e.rom");
  EXPECT_EQ(Drive_File_Path[0], "/f.dsk");
  EXPECT_EQ(Drive_File_Path[1], "/g.dsk");
  EXPECT_EQ(Setting_File_Tape, "/h.cdt");
  Emu_Timelapse_Alloc_Ring(0);
  Settings_Set_Defaults();
  Write_Text(File(), "MODELE=6;\r\nCRTC_TYPE=3;\r\nROM_CARTRIDGE=" + (root_ / "absent.cpr").string() + ";\r\n");
  ASSERT_EQ(Config_Read_File(), 1);
  EXPECT_EQ(Setting_Rom_Cartridge, (root_ / "absent.cpr").string());
  Emu_Timelapse_Alloc_Ring(0);
}

// The first line of a key is the one read; a key's name inside another line's value is
// not that key.
TEST_F(ConfigKeyTable, TheFirstLineOfAKeyIsRead) {
  Write_Text(File(), "FILE_FLOPPY_A=/d/MODELE=0;\r\nMODELE=1;\r\nMODELE=0;\r\nROM_SYSTEM=x;\r\nROM_BASIC=y;\r\n");
  ASSERT_EQ(Config_Read_File(), 1);
  EXPECT_EQ(Setting_Modele, 1);
}

// The window starts at its base size whatever the file says, and the next write stores
// the size then in force.
TEST_F(ConfigKeyTable, AScreenWidthReadIsIgnoredAndTheSizeInForceWritten) {
  Write_Text(File(), "SCREEN_WIDTH=1024;\r\nSCREEN_HEIGHT=900;\r\nROM_SYSTEM=x;\r\nROM_BASIC=y;\r\n");
  ASSERT_EQ(Config_Read_File(), 1);
  EXPECT_EQ(Setting_Screen_Width, 768);
  Config_Write_File();
  const std::string written = apptest::Read_Text(File());
  EXPECT_NE(written.find("\r\nSCREEN_WIDTH=768;\r\nSCREEN_HEIGHT=540;\r\n"), std::string::npos) << written;
}

// A file holding the model line alone, without a line feed: a CPC 464, whose ROMs are its
// own English ones as no ROM is named.
TEST_F(ConfigKeyTable, AFileHoldingOnlyModele0StartsThe464WithItsEnglishRoms) {
  const auto os = Rom_Image(41), basic = Rom_Image(42);
  Write_Bytes(Path_ROM_Folder / "464" / "OS_464[ENG].rom", os);
  Write_Bytes(Path_ROM_Folder / "464" / "BASIC_464[ENG].rom", basic);
  Write_Text(File(), "MODELE=0");
  ASSERT_EQ(Config_Read_File(), 1);
  EXPECT_EQ(Setting_Modele, 0);
  EXPECT_EQ(Setting_Active_Drive, 0);
  EXPECT_EQ(Setting_Rom_System, "464/OS_464[ENG].rom");
  EXPECT_EQ(Setting_Rom_Basic, "464/BASIC_464[ENG].rom");
  EXPECT_EQ(std::memcmp(EmulatedMemory.Lower_ROM, os.data(), os.size()), 0);
  EXPECT_EQ(std::memcmp(EmulatedMemory.Upper_ROM[0], basic.data(), basic.size()), 0);
  EXPECT_NE(Log().find("Lecture fichier configuration OK ! \r\n"), std::string::npos) << Log();
}

// A file that is no configuration at all (noise, another file under its name): it is set
// aside under a name no file has, said, and the defaults taken; the next write makes a
// fresh file. Its bytes are all kept.
TEST_F(ConfigKeyTable, AFileThatIsNoConfigurationIsKeptAsideAndTheDefaultsTaken) {
  Write_Bytes(Path_ROM_Folder / "6128" / "OS_6128[ENG].rom", Rom_Image(11));
  Write_Bytes(Path_ROM_Folder / "6128" / "BASIC_6128[ENG].rom", Rom_Image(22));
  Write_Bytes(Path_ROM_Folder / "AMSDOS.rom", Rom_Image(33));
  std::vector<uint8_t> noise(3000);
  uint32_t seed = 12345;
  for (uint8_t& b : noise) {
    seed = seed * 1103515245 + 12345;
    b = static_cast<uint8_t>(seed >> 16);
  }
  const std::string text = "Liste de courses\r\npain;\r\nmodele=0;\r\n";
  const std::vector<std::vector<uint8_t>> files = {noise, std::vector<uint8_t>(text.begin(), text.end())};
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    Write_Bytes(File(), files[i]);
    Setting_Modele = 0;
    Setting_Offset_X = 100;
    Clear_Log();
    ASSERT_EQ(Config_Read_File(), 1);
    auto aside = File();
    aside += i == 0 ? ".illisible" : ".illisible-2";
    EXPECT_EQ(testsupport::Read_File(aside), files[i]);
    EXPECT_FALSE(std::filesystem::exists(File()));
    EXPECT_EQ(Setting_Modele, 2);
    EXPECT_EQ(Setting_Offset_X, 173);
    EXPECT_NE(Log().find("Fichier de configuration illisible : " + File().string() +
                         " (aucune clé connue), gardé sous " + aside.string() + " ! Valeurs par défaut \r\n"),
              std::string::npos)
        << Log();
    EXPECT_EQ(std::memcmp(EmulatedMemory.Lower_ROM, Rom_Image(11).data(), 16384), 0);
    Emu_Timelapse_Alloc_Ring(0);
  }
  Config_Write_File();
  EXPECT_NE(apptest::Read_Text(File()).find("MODELE=2;\r\n"), std::string::npos);
}

TEST_F(ConfigFileTest, MissingFileGivesDefaultsAndItsLogLine) {
  Setting_Modele = 0;
  Setting_Offset_X = 1;
  Setting_File_Tape = "/x.cdt";
  const auto os = Rom_Image(11), basic = Rom_Image(22), amsdos = Rom_Image(33);
  Write_Bytes(Path_ROM_Folder / "6128" / "OS_6128[ENG].rom", os);
  Write_Bytes(Path_ROM_Folder / "6128" / "BASIC_6128[ENG].rom", basic);
  Write_Bytes(Path_ROM_Folder / "AMSDOS.rom", amsdos);
  ASSERT_EQ(Config_Read_File(), 1);
  EXPECT_EQ(Setting_Modele, 2);
  EXPECT_EQ(Setting_Offset_X, 173);
  EXPECT_EQ(Setting_Marque, 7);
  EXPECT_EQ(Setting_Frq_Sound, 62500u);
  EXPECT_EQ(Setting_Timelapse_Max_Snapshot, 600);
  EXPECT_EQ(Setting_File_Tape, "");
  EXPECT_EQ(Setting_Rom_System, "6128/OS_6128[ENG].rom");
  EXPECT_EQ(Mem_Category_Count(16), 1);  // the rewind ring of 600 slots
  EXPECT_EQ(Rom_System_Loaded, 1u);
  EXPECT_EQ(Rom_Basic_Loaded, 1u);
  EXPECT_EQ(std::memcmp(EmulatedMemory.Lower_ROM, os.data(), os.size()), 0);
  EXPECT_EQ(std::memcmp(EmulatedMemory.Upper_ROM[0], basic.data(), basic.size()), 0);
  EXPECT_EQ(std::memcmp(EmulatedMemory.Upper_ROM[7], amsdos.data(), amsdos.size()), 0);
  const std::string rom = Path_ROM_Folder.string();
  EXPECT_EQ(Log(), "Chargement ROM Système OK : " + rom + "/6128/OS_6128[ENG].rom\r\n" +
                       "Chargement ROM Basic OK : " + rom + "/6128/BASIC_6128[ENG].rom\r\n" +
                       "Chargement ROM AMSDOS OK : " + rom + "/AMSDOS.rom\r\n" +
                       "Fichier de configuration non trouvé ! Valeurs par défaut \r\n");
  EXPECT_TRUE(host::headless::Boxes().empty());
  Emu_Timelapse_Alloc_Ring(0);
}

// An empty file, or one of blanks and line ends (a file made by touch, one a full disk
// left empty), holds no setting to keep: taken as a missing file, the defaults and the
// 6128's ROMs, with its line; it is not set aside.
using EmptyConfiguration = ConfigKeyTable;

TEST_F(EmptyConfiguration, AnEmptyFileIsTakenAsAMissingOne) {
  const auto os = Rom_Image(11), basic = Rom_Image(22), amsdos = Rom_Image(33);
  Write_Bytes(Path_ROM_Folder / "6128" / "OS_6128[ENG].rom", os);
  Write_Bytes(Path_ROM_Folder / "6128" / "BASIC_6128[ENG].rom", basic);
  Write_Bytes(Path_ROM_Folder / "AMSDOS.rom", amsdos);
  for (const char* text : {"", "\r\n  \r\n", "\t\r \r"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    Write_Text(File(), text);
    Setting_Modele = 1;
    Setting_Offset_X = 100;
    Rom_System_Loaded = Rom_Basic_Loaded = 0;
    Clear_Log();
    ASSERT_EQ(Config_Read_File(), 1);
    EXPECT_EQ(Setting_Modele, 2);
    EXPECT_EQ(Setting_Offset_X, 173);
    EXPECT_EQ(Rom_System_Loaded, 1u);
    EXPECT_EQ(Rom_Basic_Loaded, 1u);
    EXPECT_EQ(std::memcmp(EmulatedMemory.Lower_ROM, os.data(), os.size()), 0);
    EXPECT_EQ(std::memcmp(EmulatedMemory.Upper_ROM[0], basic.data(), basic.size()), 0);
    EXPECT_EQ(std::memcmp(EmulatedMemory.Upper_ROM[7], amsdos.data(), amsdos.size()), 0);
    EXPECT_NE(Log().find("Fichier de configuration vide : " + File().string() + " ! Valeurs par défaut \r\n"),
              std::string::npos)
        << Log();
    EXPECT_TRUE(host::headless::Boxes().empty());
    EXPECT_EQ(apptest::Read_Text(File()), text);
    Emu_Timelapse_Alloc_Ring(0);
  }
}

TEST_F(ConfigFileTest, BareUpperRomNamesComeFromTheRomFolder) {
  const auto maxam = Rom_Image(77);
  Write_Bytes(Path_ROM_Folder / "Maxam.rom", maxam);
  const auto other = Rom_Image(88);
  Write_Bytes(root_ / "ailleurs" / "Other.rom", other);
  Write_Text(File(), "MODELE=2;\r\nROM_SYSTEM=x;\r\nROM_BASIC=y;\r\nEXTERNAL_ROM_5 =Maxam.rom;\r\nEXTERNAL_ROM_6 =" +
                         (root_ / "ailleurs" / "Other.rom").string() + ";\r\n");
  ASSERT_EQ(Config_Read_File(), 1);
  EXPECT_EQ(Setting_External_Rom[5], "Maxam.rom");
  EXPECT_EQ(std::memcmp(EmulatedMemory.Upper_ROM[5], maxam.data(), maxam.size()), 0);
  EXPECT_EQ(std::memcmp(EmulatedMemory.Upper_ROM[6], other.data(), other.size()), 0);
  EXPECT_NE(Log().find("Chargement ROM EXTERNE5OK : " + (Path_ROM_Folder / "Maxam.rom").string() + "\r\n"),
            std::string::npos);
}

// Every setting away from its default, written and read back.
TEST_F(ConfigFileTest, WriteThenReadRoundTrip) {
  Setting_Modele = 1; Setting_Country = 3; Setting_Active_Drive = 0; Setting_Language = 1;
  Setting_Extension_Memory = 4; Setting_Video_Type = 0; Setting_Crtc_Type = 2; Setting_Crtc_Version = 1;
  Setting_Marque = 3; Setting_Monitor = 1; Setting_Video_Filter = 0; Setting_Video_Display = 2;
  Setting_Sound_Output = 0; Setting_Voice_Mix = 0; Setting_Printer_State = 0; Setting_Mapping_Joystick = 2;
  Setting_Mapping_Clavier = 0; Setting_Autoload_Floppy = 0; Setting_Protected_Floppy_A = 0;
  Setting_Backup_Floppy_A = 1; Setting_Protected_Floppy_B = 0; Setting_Backup_Floppy_B = 1;
  Setting_Floppy_B_State = 1; Setting_Autoload_Tape = 0; Setting_Protected_Tape = 0; Setting_Backup_Tape = 0;
  Setting_Id_Emulator = 1; Setting_Protected_Disk = 1; Setting_Autorun_Binary_File = 0;
  Setting_Autoload_Update_File = 1; Setting_Active_Timelapse = 0; Setting_Frq_Timelapse = 12;
  Setting_Timelapse_Max_Snapshot = 77; Setting_Frq_Cpu = 3.25f; Setting_Vol_Sound = 4; Setting_Frq_Sound = 44100;
  Setting_Offset_X = 100; Setting_Offset_Y = 40; Setting_Zoom_Video = 150; Setting_Windows_Size = 2;
  Setting_Rom_System = "664/Mon OS.rom"; Setting_Rom_Basic = "664/Mon BASIC.rom"; Setting_Rom_Amsdos = "Disque é.rom";
  // Cartridge keys are read on the Plus machines only (below).
  Setting_External_Rom[200] = "/roms/Utilitaire à 200.rom"; Setting_External_Rom[3] = "/roms/Trois.rom";
  Drive_File_Path[0] = "/disques/Face A.dsk"; Drive_File_Path[1] = "/disques/Face B.DSK";
  Setting_File_Tape = "/bandes/Kung Fu.cdt";
  Config_Write_File();
  EXPECT_NE(Log().find("Ecriture fichier configuration OK ! \r\n "), std::string::npos);
  const std::string written = apptest::Read_Text(File());

  Settings_Set_Defaults();
  Clear_Log();
  ASSERT_EQ(Config_Read_File(), 1);
  EXPECT_EQ(Setting_Modele, 1); EXPECT_EQ(Setting_Country, 3); EXPECT_EQ(Setting_Active_Drive, 0);
  EXPECT_EQ(Setting_Language, 1); EXPECT_EQ(Setting_Extension_Memory, 4); EXPECT_EQ(Setting_Video_Type, 0);
  EXPECT_EQ(Setting_Crtc_Type, 2); EXPECT_EQ(Setting_Crtc_Version, 1); EXPECT_EQ(Setting_Marque, 3);
  EXPECT_EQ(Setting_Monitor, 1); EXPECT_EQ(Setting_Video_Filter, 0); EXPECT_EQ(Setting_Video_Display, 2);
  EXPECT_EQ(Setting_Sound_Output, 0); EXPECT_EQ(Setting_Voice_Mix, 0); EXPECT_EQ(Setting_Printer_State, 0);
  EXPECT_EQ(Setting_Mapping_Joystick, 2); EXPECT_EQ(Setting_Mapping_Clavier, 0u);
  EXPECT_EQ(Setting_Autoload_Floppy, 0); EXPECT_EQ(Setting_Protected_Floppy_A, 0u);
  EXPECT_EQ(Setting_Backup_Floppy_A, 1u); EXPECT_EQ(Setting_Protected_Floppy_B, 0u);
  EXPECT_EQ(Setting_Backup_Floppy_B, 1u); EXPECT_EQ(Setting_Floppy_B_State, 1u);
  EXPECT_EQ(Setting_Autoload_Tape, 0); EXPECT_EQ(Setting_Protected_Tape, 0); EXPECT_EQ(Setting_Backup_Tape, 0);
  EXPECT_EQ(Setting_Id_Emulator, 1u); EXPECT_EQ(Setting_Protected_Disk, 1u);
  EXPECT_EQ(Setting_Autorun_Binary_File, 0u); EXPECT_EQ(Setting_Autoload_Update_File, 1u);
  EXPECT_EQ(Setting_Active_Timelapse, 0u); EXPECT_EQ(Setting_Frq_Timelapse, 12);
  EXPECT_EQ(Setting_Timelapse_Max_Snapshot, 77); EXPECT_EQ(Setting_Frq_Cpu, 3.25f); EXPECT_EQ(Setting_Vol_Sound, 4);
  EXPECT_EQ(Setting_Frq_Sound, 44100u); EXPECT_EQ(Setting_Offset_X, 100); EXPECT_EQ(Setting_Offset_Y, 40);
  EXPECT_EQ(Setting_Zoom_Video, 150); EXPECT_EQ(Setting_Windows_Size, 2);
  EXPECT_EQ(Setting_Rom_System, "664/Mon OS.rom"); EXPECT_EQ(Setting_Rom_Basic, "664/Mon BASIC.rom");
  EXPECT_EQ(Setting_Rom_Amsdos, "Disque é.rom");
  EXPECT_EQ(Setting_External_Rom[200], "/roms/Utilitaire à 200.rom");
  EXPECT_EQ(Setting_External_Rom[3], "/roms/Trois.rom");
  EXPECT_EQ(Setting_External_Rom[20], "");
  EXPECT_EQ(Drive_File_Path[0], "/disques/Face A.dsk"); EXPECT_EQ(Drive_File_Path[1], "/disques/Face B.DSK");
  EXPECT_EQ(Setting_File_Tape, "/bandes/Kung Fu.cdt");
  // What was read writes back the same bytes.
  Config_Write_File();
  EXPECT_EQ(apptest::Read_Text(File()), written);
}

TEST_F(ConfigFileTest, PlusModelsReadTheCartridgeKeysAndKeepTheNameWhenItFails) {
  Setting_Modele = 4;
  Setting_Rom_Cartridge = "/cartouches/jeu.cpr";
  Setting_Type_Cartridge = 0;
  Config_Write_File();
  Settings_Set_Defaults();
  Clear_Log();
  ASSERT_EQ(Config_Read_File(), 1);
  EXPECT_EQ(Setting_Modele, 4);
  EXPECT_EQ(Setting_Rom_Cartridge, "/cartouches/jeu.cpr");
  EXPECT_EQ(Setting_Type_Cartridge, 0);
  EXPECT_NE(Log().find(">> Erreur Chargement Cartouche : /cartouches/jeu.cpr\r\n"), std::string::npos);
}

// The Plus models have only the ASIC's CRTC: any other type read with them gave a grey
// screen. No other model has that one.
TEST_F(ConfigFileTest, TheCrtcFollowsTheModel) {
  struct Case {
    const char* text;
    uint8_t type, version;
  } cases[] = {
      {"MODELE=4;\nCRTC_TYPE=0;\n", 3, 0},
      {"MODELE=5;\nCRTC_TYPE=1;\nCRTC_VERSION=1;\n", 3, 0},
      {"MODELE=6;\nCRTC_TYPE=4;\n", 3, 0},
      {"MODELE=4;\nCRTC_TYPE=3;\n", 3, 0},
      // A classic model runs on the ASIC's CRTC as on any other.
      {"MODELE=2;\nCRTC_TYPE=3;\n", 3, 0},
      {"MODELE=0;\nCRTC_TYPE=3;\n", 3, 0},
      {"MODELE=0;\nCRTC_TYPE=1;\nCRTC_VERSION=1;\n", 1, 1},
      {"MODELE=1;\nCRTC_TYPE=2;\n", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Settings_Set_Defaults();
    Write_Text(File(), c.text);
    ASSERT_EQ(Config_Read_File(), 1);
    EXPECT_EQ(Setting_Crtc_Type, c.type);
    EXPECT_EQ(Setting_Crtc_Version, c.version);
  }
  // Settings changed after reading are matched again before they reach the core.
  Setting_Modele = 5;
  Setting_Crtc_Type = 1;
  Setting_Crtc_Version = 1;
  Emu_Build_Init_Params();
  EXPECT_EQ(Core_Init_Params.CRTC_Type, 3);
  EXPECT_EQ(Core_Init_Params.CRTC_Version, 0);
  EXPECT_EQ(Setting_Crtc_Type, 3);
  Setting_Modele = 2;
  Emu_Build_Init_Params();
  EXPECT_EQ(Core_Init_Params.CRTC_Type, 3);
  Setting_Crtc_Type = 4;
  Emu_Build_Init_Params();
  EXPECT_EQ(Core_Init_Params.CRTC_Type, 4);
}

TEST_F(ConfigFileTest, WriterFollowsTheFixedKeyOrder) {
  Setting_Frq_Cpu = 4.0f;
  Setting_External_Rom[200] = "/roms/r200.rom";
  Setting_External_Rom[7] = "AMSDOS.rom";
  Setting_External_Rom[12] = "";
  Drive_File_Path[0] = "/d/a.dsk";
  Console_Close();  // OPEN_CONSOLE follows the console
  const char* golden_lines[] = {
      "VERSION=v2.03b_x64;", "LANGUAGE=0;", "MODELE=2;", "COUNTRY=0;", "ACTIVE_DRIVE=1;", "EXTENSION_MEMORY=0;",
      "VIDEO_TYPE=1;", "CRTC_TYPE=0;", "CRTC_VERSION=0;", "MARQUE=7;", "MONITOR=0;", "VIDEO_FILTER=1;",
      "VIDEO_DISPLAY=0;", "SOUND_OUTPUT=1;", "VOL_SOUND=10;", "VOICE_MIX=1;", "PRINTER_STATE=1;",
      "MAPPING_JOYSTICK=0;", "MAPPING_CLAVIER=1;", "OPEN_CONSOLE=0;", "AUTOLOAD FLOPPY=1;", "AUTOLOAD_TAPE=1;",
      "PROTECTED_TAPE=1;", "BACKUP_TAPE=1;", "AUTORUN_BINARY_FILE=1;", "AUTOLOAD_UPDATE_FILE=0;",
      "ACTIVE_TIMELAPSE=1;", "FRQ_TIMELAPSE=5;", "TIMELAPSE_MAX_SNAPSHOT=600;", "PROTECTED_FLOPPY_A=1;",
      "BACKUP_FLOPPY_A=0;", "PROTECTED_FLOPPY_B=1;", "BACKUP_FLOPPY_B=0;", "FLOPPY_B_STATE=0;",
      "FRQ_CPU=4.000000;", "FRQ_SOUND=62500;", "ID_EMULATOR=0;", "TYPE_CARTRIDGE=1;", "PROTECTED_DISK=0;",
      "SCREEN_WIDTH=768;", "SCREEN_HEIGHT=540;", "OFFSET_X=173;", "OFFSET_Y=55;", "ZOOM_VIDEO=100;",
      "WINDOWS_SIZE=0;", "ROM_SYSTEM=6128/OS_6128[ENG].rom;", "ROM_BASIC=6128/BASIC_6128[ENG].rom;",
      "ROM_AMSDOS=AMSDOS.rom;", "ROM_CARTRIDGE=;", "EXTERNAL_ROM_7 =AMSDOS.rom;",
      "EXTERNAL_ROM_200 =/roms/r200.rom;", "FILE_FLOPPY_A=/d/a.dsk;", "FILE_FLOPPY_B=;", "FILE_TAPE=;",
  };
  std::string golden;
  for (const char* line : golden_lines) golden += std::string(line) + "\r\n";
  Config_Write_File();
  EXPECT_EQ(apptest::Read_Text(File()), golden);
}

TEST_F(ConfigFileTest, UnwritableRootKeepsThePreviousFile) {
  Write_Text(File(), "MODELE=0;\r\n");
  Path_Root_Folder = root_ / "absent" / "deeper";
  Config_Write_File();
  EXPECT_TRUE(Log().starts_with("Impossible d'enregistrer le fichier configuration ! \r\n "));
  EXPECT_NE(Log().find("No such file or directory"), std::string::npos) << Log();
  Path_Root_Folder = root_;
  EXPECT_EQ(apptest::Read_Text(File()), "MODELE=0;\r\n");
  Config_Not_Written.store(false);
}

// A file that cannot be written is said with its reason on the console every time and in
// one box for a run of failures (it is written after every medium loaded); a write that
// succeeds ends the run, and the next failure is boxed again.
TEST_F(ConfigFileTest, AFailedWriteIsSaidInABoxOnceForARunOfFailures) {
  Write_Text(File(), "MODELE=0;\r\n");
  const auto read_only = [this](bool on) {
    std::filesystem::permissions(File(), on ? std::filesystem::perms::owner_read : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  };
  read_only(true);
  const size_t boxes = host::headless::Boxes().size();
  Config_Write_File();
  Config_Write_File();
  EXPECT_EQ(apptest::Read_Text(File()), "MODELE=0;\r\n");
  EXPECT_TRUE(Config_Not_Written.load());
  ASSERT_EQ(host::headless::Boxes().size(), boxes + 1);
  EXPECT_NE(host::headless::Boxes().back().text.find(File().string()), std::string::npos);
  EXPECT_NE(host::headless::Boxes().back().text.find("Permission denied"), std::string::npos)
      << host::headless::Boxes().back().text;
  EXPECT_NE(Log().find(">> Configuration non enregistrée, le fichier reste tel quel ("), std::string::npos) << Log();
  read_only(false);
  Config_Write_File();
  EXPECT_FALSE(Config_Not_Written.load());
  EXPECT_NE(apptest::Read_Text(File()), "MODELE=0;\r\n");
  read_only(true);
  Config_Write_File();
  EXPECT_EQ(host::headless::Boxes().size(), boxes + 2);
  read_only(false);
  Config_Not_Written.store(false);
}

}  // namespace
