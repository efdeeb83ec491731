// The configuration file read as it always has been: each key at its first occurrence
// anywhere in the text (whatever ends the lines, blanks before a key or around its "="),
// its value after the "=" up to ";"; and what was read written back as it was read. The
// reading keeps what the program writes whole: a key's name inside a path is no key, and
// a path may hold ";".

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/config/config.h"
#include "app/config/settings.h"
#include "app/machine/rewind.h"
#include "app/media/config_load.h"
#include "tests/app/app_fixture.h"

namespace {

using apptest::Write_Text;

class ConfigKeysAnywhere : public apptest::App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    Keyboard_Language_Index = 0;  // LANGUAGE's default: 0 (the fixture puts the layout back)
  }
  void TearDown() override {
    Emu_Timelapse_Alloc_Ring(0);
    App_Test::TearDown();
  }
  std::filesystem::path File() const { return root_ / "Brantlow_Config.txt"; }
};

// The lookups, on texts as a hand or another program may leave them.
TEST_F(ConfigKeysAnywhere, EachKeyIsFoundWhereverItStands) {
  struct Case {
    const char* what;
    std::string text;
    const char* key;
    std::string value;  // empty when the key is not found
  };
  const Case cases[] = {
      {"a blank before the key", " VOL_SOUND=3;\n", "VOL_SOUND", "3"},
      {"blanks around the equals sign", " LANGUAGE = 1 ;\n", "LANGUAGE", " 1 "},
      {"a byte-order mark before the first key", "\xEF\xBB\xBFMODELE=4;\n", "MODELE", "4"},
      {"several keys on a line", "MODELE=1;COUNTRY=2;\n", "COUNTRY", "2"},
      {"several keys on a line, the first", "MODELE=1;COUNTRY=2;\n", "MODELE", "1"},
      {"the first occurrence", "MODELE=1;\nMODELE=0;\n", "MODELE", "1"},
      {"a longer name holding the key", "MODELEX=5;\nMODELE=1;\n", "MODELE", "5"},
      {"VERSION inside CRTC_VERSION", "CRTC_VERSION=3;\nVERSION=7;\n", "VERSION", "3"},
      {"no semicolon: the line's end", "MODELE=6\nCOUNTRY=1;\n", "MODELE", "6"},
      {"no semicolon nor line end", "MODELE=6", "MODELE", "6"},
      {"a name on a line without its equals sign", "# MODELE\nCOUNTRY=1;\n", "MODELE", ""},
      {"an upper ROM's key with its blank", "EXTERNAL_ROM_10 =/r10;\nEXTERNAL_ROM_1 =/r1;\n", "EXTERNAL_ROM_1 ", "/r1"},
      {"a key's name inside a path", "FILE_FLOPPY_A=/u/FILE_TAPE=x/a.dsk;\nFILE_TAPE=/b/k7.cdt;\n", "FILE_TAPE",
       "/b/k7.cdt"},
      {"a path holding semicolons", "FILE_TAPE=/a;b;c;;\n", "FILE_TAPE", "/a;b;c;"},
      {"a path, then a key on its line", "FILE_TAPE=/a;b.cdt;MODELE=2;\n", "FILE_TAPE", "/a;b.cdt"},
      {"a key after a path on its line", "FILE_TAPE=/a;b.cdt;MODELE=2;\n", "MODELE", "2"},
      {"a path ending its line without semicolon", "FILE_TAPE=/a;b\nMODELE=2;\n", "FILE_TAPE", "/a;b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Config_Get_String(c.text, c.key), c.value);
  }
  // Whole numbers are digits alone; a decimal number may follow blanks.
  EXPECT_EQ(Config_Get_Int(" LANGUAGE = 1 ;\n", "LANGUAGE"), 0u);
  EXPECT_EQ(Config_Get_Float("VOL_SOUND = 3.5 ;\n", "VOL_SOUND"), 3.5f);
}

// The same two keys whatever ends the lines, and with blanks before them: read, and no
// key taken for absent.
TEST_F(ConfigKeysAnywhere, LineEndsAndBlanksBeforeAKeyReadTheSame) {
  const struct {
    const char* what;
    const char* text;
  } files[] = {
      {"LF", "MODELE=2;\nLANGUAGE=1;\nVOL_SOUND=3;\n"},
      {"CR LF", "MODELE=2;\r\nLANGUAGE=1;\r\nVOL_SOUND=3;\r\n"},
      {"CR alone", "MODELE=2;\rLANGUAGE=1;\rVOL_SOUND=3;\r"},
      {"blanks before the keys", "MODELE=2;\n  LANGUAGE=1;\n\tVOL_SOUND=3;\n"},
      {"blanks around a decimal value's equals sign", "MODELE=2;\nLANGUAGE=1;\nVOL_SOUND = 3;\n"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.what);
    Settings_Set_Defaults();
    Write_Text(File(), f.text);
    Clear_Log();
    ASSERT_EQ(Config_Read_File(), 1);
    EXPECT_EQ(Setting_Language, 1);
    EXPECT_EQ(Setting_Vol_Sound, 3);
    EXPECT_EQ(Log().find(">> Fichier de configuration : "), std::string::npos) << Log();
    Emu_Timelapse_Alloc_Ring(0);
  }
  // A whole number with blanks around it is no number: 0, and said.
  Settings_Set_Defaults();
  Setting_Language = 1;
  Write_Text(File(), "MODELE=2;\r LANGUAGE = 1 ;\r");
  Clear_Log();
  ASSERT_EQ(Config_Read_File(), 1);
  EXPECT_EQ(Setting_Language, 0);
  EXPECT_NE(Log().find(">> Fichier de configuration : LANGUAGE= 1  lu comme 0\r\n"), std::string::npos) << Log();
}

// Every key of a hand-made file (a lone CR ends its lines, blanks stand before keys and
// around some "="), read as its row gives it, then written back: each value as read.
TEST_F(ConfigKeysAnywhere, EveryKeyIsReadAndWrittenBackAsRead) {
  struct Row {
    const char* key;
    const char* in_file;      // what the file says after the "="
    std::string written;      // what the writer then puts after the "="
    std::function<bool()> read_right;
  };
  const std::vector<Row> rows = {
      {"MODELE", "1", "1", [] { return Setting_Modele == 1; }},
      {"COUNTRY", "4", "4", [] { return Setting_Country == 4; }},
      {"ACTIVE_DRIVE", "2", "2", [] { return Setting_Active_Drive == 2; }},
      {"LANGUAGE", "1", "1", [] { return Setting_Language == 1; }},
      {"EXTENSION_MEMORY", "5", "5", [] { return Setting_Extension_Memory == 5; }},
      {"VIDEO_TYPE", "0", "0", [] { return Setting_Video_Type == 0; }},
      {"CRTC_TYPE", "2", "2", [] { return Setting_Crtc_Type == 2; }},
      {"CRTC_VERSION", "1", "1", [] { return Setting_Crtc_Version == 1; }},
      {"MARQUE", "9", "9", [] { return Setting_Marque == 9; }},
      {"MONITOR", "5", "5", [] { return Setting_Monitor == 5; }},
      {"VIDEO_FILTER", "0", "0", [] { return Setting_Video_Filter == 0; }},
      {"VIDEO_DISPLAY", "258", "2", [] { return Setting_Video_Display == 2; }},
      {"SOUND_OUTPUT", "0", "0", [] { return Setting_Sound_Output == 0; }},
      {"VOICE_MIX", "2", "2", [] { return Setting_Voice_Mix == 2; }},
      {"PRINTER_STATE", "0", "0", [] { return Setting_Printer_State == 0; }},
      {"MAPPING_JOYSTICK", "3", "3", [] { return Setting_Mapping_Joystick == 3 && Setting_Last_Mapping_Joystick == 3; }},
      {"MAPPING_CLAVIER", "2", "2", [] { return Setting_Mapping_Clavier == 2; }},
      {"AUTOLOAD FLOPPY", "0", "0", [] { return Setting_Autoload_Floppy == 0; }},
      {"PROTECTED_FLOPPY_A", "2", "2", [] { return Setting_Protected_Floppy_A == 2; }},
      {"BACKUP_FLOPPY_A", "1", "1", [] { return Setting_Backup_Floppy_A == 1; }},
      {"PROTECTED_FLOPPY_B", "0", "0", [] { return Setting_Protected_Floppy_B == 0; }},
      {"BACKUP_FLOPPY_B", "3", "3", [] { return Setting_Backup_Floppy_B == 3; }},
      {"FLOPPY_B_STATE", "1", "1", [] { return Setting_Floppy_B_State == 1; }},
      {"AUTOLOAD_TAPE", "0", "0", [] { return Setting_Autoload_Tape == 0; }},
      {"PROTECTED_TAPE", "2", "2", [] { return Setting_Protected_Tape == 2; }},
      {"BACKUP_TAPE", "0", "0", [] { return Setting_Backup_Tape == 0; }},
      {"ID_EMULATOR", "1", "1", [] { return Setting_Id_Emulator == 1; }},
      {"PROTECTED_DISK", "1", "1", [] { return Setting_Protected_Disk == 1; }},
      {"AUTORUN_BINARY_FILE", "0", "0", [] { return Setting_Autorun_Binary_File == 0; }},
      {"AUTOLOAD_UPDATE_FILE", "1", "1", [] { return Setting_Autoload_Update_File == 1; }},
      {"ACTIVE_TIMELAPSE", "0", "0", [] { return Setting_Active_Timelapse == 0; }},
      {"FRQ_TIMELAPSE", "20", "20", [] { return Setting_Frq_Timelapse == 20; }},
      {"TIMELAPSE_MAX_SNAPSHOT", "100", "100", [] { return Setting_Timelapse_Max_Snapshot == 100; }},
      {"FRQ_CPU", "3.25", "3.250000", [] { return Setting_Frq_Cpu == 3.25f; }},
      {"VOL_SOUND", "15", "15", [] { return Setting_Vol_Sound == 15; }},
      {"FRQ_SOUND", "1000", "1000", [] { return Setting_Frq_Sound == 1000; }},
      {"OFFSET_X", "300", "300", [] { return Setting_Offset_X == 300; }},
      {"OFFSET_Y", "40", "40", [] { return Setting_Offset_Y == 40; }},
      {"ZOOM_VIDEO", "1000", "1000", [] { return Setting_Zoom_Video == 1000; }},
      {"WINDOWS_SIZE", "5", "5", [] { return Setting_Windows_Size == 5; }},
      {"TYPE_CARTRIDGE", "0", "0", [] { return Setting_Type_Cartridge == 0; }},
      {"ROM_SYSTEM", "664/Mon OS.rom", "664/Mon OS.rom", [] { return Setting_Rom_System == "664/Mon OS.rom"; }},
      {"ROM_BASIC", "664/BASIC;2.rom", "664/BASIC;2.rom", [] { return Setting_Rom_Basic == "664/BASIC;2.rom"; }},
      {"ROM_AMSDOS", "AMSDOS.rom", "AMSDOS.rom", [] { return Setting_Rom_Amsdos == "AMSDOS.rom"; }},
      {"EXTERNAL_ROM_1 ", "/roms/un.rom", "/roms/un.rom", [] { return Setting_External_Rom[1] == "/roms/un.rom"; }},
      {"EXTERNAL_ROM_10 ", "/roms/FILE_TAPE/dix;x.rom", "/roms/FILE_TAPE/dix;x.rom",
       [] { return Setting_External_Rom[10] == "/roms/FILE_TAPE/dix;x.rom"; }},
      {"FILE_FLOPPY_A", " /d/a;b.dsk", " /d/a;b.dsk", [] { return Drive_File_Path[0] == " /d/a;b.dsk"; }},
      {"FILE_FLOPPY_B", "", "", [] { return Drive_File_Path[1].empty(); }},
      {"FILE_TAPE", "/t/k7.cdt", "/t/k7.cdt", [] { return Setting_File_Tape == "/t/k7.cdt"; }},
  };
  // A lone CR ends the lines; some keys have blanks before them or around their "=".
  std::string file;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string key = rows[i].key;
    const bool upper = key.rfind("EXTERNAL_ROM_", 0) == 0;
    file += (i % 3 == 1 ? " " : "") + key + (upper ? "" : i % 5 == 2 ? " " : "") + "=" + rows[i].in_file + ";\r";
  }
  Write_Text(File(), file);
  Clear_Log();
  ASSERT_EQ(Config_Read_File(), 1);
  for (const Row& row : rows) EXPECT_TRUE(row.read_right()) << row.key;
  Config_Write_File();
  const std::string written = apptest::Read_Text(File());
  for (const Row& row : rows) {
    EXPECT_EQ(Config_Get_String(written, row.key), row.written) << row.key << "\n" << written;
  }
  // And read back, the same again.
  Settings_Set_Defaults();
  Emu_Timelapse_Alloc_Ring(0);
  ASSERT_EQ(Config_Read_File(), 1);
  for (const Row& row : rows) EXPECT_TRUE(row.read_right()) << row.key << " read back";
}

}  // namespace
