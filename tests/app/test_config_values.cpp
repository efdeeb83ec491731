// The configuration file's values as a hand-edited or damaged file gives them: every
// numeric key reads its value as its row of the key table says (cut to the setting's
// width, clamped, text that is no number read as 0), said on a red line when that is not
// the number written; a result the program could not run on (no machine, no emulation,
// no sound) takes the key's default, said on a red line and in one box; a key that is absent takes its default too; paths holding
// ";" read back whole, and a path no line can hold is left out, said. A file holding
// one key starts the default machine, and a display mode no build has still runs.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/config/config.h"
#include "app/config/settings.h"
#include "app/machine/rewind.h"
#include "app/media/config_load.h"
#include "host/files.h"
#include "tests/app/app_fixture.h"
#include "tests/app/typing_fixture.h"

namespace {

using apptest::Rom_Image;
using apptest::Write_Bytes;
using apptest::Write_Text;

// The red lines the program printed (the console's second sink sees each text with its colour).
std::mutex g_red_mutex;
std::vector<std::string> g_red;

void Keep_Red(const std::string& text, bool red) {
  if (!red) return;
  std::lock_guard<std::mutex> lock(g_red_mutex);
  g_red.push_back(text);
}

std::vector<std::string> Red_Lines() {
  std::lock_guard<std::mutex> lock(g_red_mutex);
  return g_red;
}

void Clear_Red() {
  std::lock_guard<std::mutex> lock(g_red_mutex);
  g_red.clear();
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

class ConfigValues : public apptest::App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    Keyboard_Language_Index = 0;  // LANGUAGE's default follows it; the fixture puts it back
    Settings_Set_Defaults();
    // The 6128's ROMs under their usual names, so that no read stops on a missing one.
    Write_Bytes(Path_ROM_Folder / "6128" / "OS_6128[ENG].rom", Rom_Image(1));
    Write_Bytes(Path_ROM_Folder / "6128" / "BASIC_6128[ENG].rom", Rom_Image(2));
    Write_Bytes(Path_ROM_Folder / "AMSDOS.rom", Rom_Image(3));
    Clear_Red();
    Console_Set_Echo(Keep_Red);
  }
  void TearDown() override {
    Console_Set_Echo(nullptr);
    Clear_Red();
    Emu_Timelapse_Alloc_Ring(0);
    App_Test::TearDown();
  }
  std::filesystem::path File() const { return root_ / "Brantlow_Config.txt"; }
  // Reads a file of these lines, the system ROMs named so that no model's own are chosen
  // in their place (which would set the drive and the model again).
  void Read(const std::string& lines) {
    Write_Text(File(), lines +
                           "ROM_SYSTEM=6128/OS_6128[ENG].rom;\r\nROM_BASIC=6128/BASIC_6128[ENG].rom;\r\n"
                           "ROM_AMSDOS=AMSDOS.rom;\r\n");
    Clear_Red();
    ASSERT_EQ(Config_Read_File(), 1);
  }
  bool Box_Names(const std::string& keys) const {
    for (const std::string& text : Box_Texts()) {
      if (text == "Fichier de configuration : valeur incorrecte pour " + keys + ".\r\nLa valeur par défaut est utilisée.") {
        return true;
      }
    }
    return false;
  }
};

// What a value gives: taken as written (silent), taken as the key table makes it (a
// line says what was read and what was taken), the key's default for a result that would
// make no machine (a line, and the box), or the default always (a key looked up only).
enum class Taken : uint8_t { Silent, Said, Refused };
struct Value_Case {
  const char* value;
  double result;  // for Refused: the key's default
  Taken how;
};
struct Key_Case {
  const char* key;
  double (*read)();
  double fallback;
  const char* fallback_text;
  const char* good;   // a value in range, away from the default
  double good_value;  // what it gives
  bool decimal;       // read as a decimal number
  Value_Case not_a_number;  // what a whole-number key makes of text that is no number
  std::vector<Value_Case> values;
};

#define SETTING(s) [] { return static_cast<double>(s); }
constexpr Taken S = Taken::Said, R = Taken::Refused, K = Taken::Silent;

// The key table's cut to the setting's width and its rules (0 is the default, a rewind
// value past a limit the limit, a decimal volume cut toward zero); every value they give
// is kept, past the choices the menus offer too. A range of the program's own stands only
// where it could not run on the value: a model the machines are (no 3), the CRTC types, a
// memory expansion the snapshots size, a display mode that starts the emulation, no
// negative volume, a sound rate the voices play.
const std::vector<Key_Case>& Key_Cases() {
  static const std::vector<Key_Case> cases = {
      {"MODELE", SETTING(Setting_Modele), 2, "2", "1", 1, false, {"", 0, S},
       {{"3", 2, R}, {"7", 2, R}, {"255", 2, R}, {"257", 1, S}, {"258", 2, S}, {"65536", 0, S}}},
      {"COUNTRY", SETTING(Setting_Country), 0, "0", "3", 3, false, {"", 0, S}, {{"4", 4, K}, {"259", 3, S}}},
      {"ACTIVE_DRIVE", SETTING(Setting_Active_Drive), 1, "1", "0", 0, false, {"", 0, S},
       {{"2", 2, K}, {"257", 1, S}}},
      {"LANGUAGE", SETTING(Setting_Language), 0, "0", "1", 1, false, {"", 0, S}, {{"2", 2, K}, {"257", 1, S}}},
      {"EXTENSION_MEMORY", SETTING(Setting_Extension_Memory), 0, "0", "7", 7, false, {"", 0, S}, {{"8", 0, R}}},
      {"VIDEO_TYPE", SETTING(Setting_Video_Type), 1, "1", "0", 0, false, {"", 0, S}, {{"2", 2, K}}},
      {"CRTC_TYPE", SETTING(Setting_Crtc_Type), 0, "0", "2", 2, false, {"", 0, S}, {{"5", 0, R}, {"260", 4, S}}},
      {"CRTC_VERSION", SETTING(Setting_Crtc_Version), 0, "0", "1", 1, false, {"", 0, S}, {{"2", 0, R}}},
      {"MARQUE", SETTING(Setting_Marque), 7, "7", "3", 3, false, {"", 0, S}, {{"8", 8, K}}},
      {"MONITOR", SETTING(Setting_Monitor), 0, "0", "3", 3, false, {"", 0, S}, {{"4", 4, K}}},
      {"VIDEO_FILTER", SETTING(Setting_Video_Filter), 1, "1", "0", 0, false, {"", 0, S}, {{"2", 2, K}}},
      {"VIDEO_DISPLAY", SETTING(Setting_Video_Display), 0, "0", "2", 2, false, {"", 0, S},
       {{"3", 0, R}, {"4", 0, R}, {"258", 2, S}}},
      {"SOUND_OUTPUT", SETTING(Setting_Sound_Output), 1, "1", "0", 0, false, {"", 0, S}, {{"2", 2, K}}},
      {"VOICE_MIX", SETTING(Setting_Voice_Mix), 1, "1", "0", 0, false, {"", 0, S}, {{"2", 2, K}}},
      {"PRINTER_STATE", SETTING(Setting_Printer_State), 1, "1", "0", 0, false, {"", 0, S}, {{"2", 2, K}}},
      {"MAPPING_JOYSTICK", SETTING(Setting_Mapping_Joystick), 0, "0", "2", 2, false, {"", 0, S},
       {{"3", 3, K}}},
      {"MAPPING_CLAVIER", SETTING(Setting_Mapping_Clavier), 1, "1", "0", 0, false, {"", 0, S},
       {{"2", 2, K}, {"256", 0, S}}},
      {"OPEN_CONSOLE", SETTING(Setting_Open_Console), 0, "0", "1", 1, false, {"", 0, S}, {{"2", 2, K}}},
      {"AUTOLOAD FLOPPY", SETTING(Setting_Autoload_Floppy), 1, "1", "0", 0, false, {"", 0, S}, {{"2", 2, K}}},
      {"PROTECTED_FLOPPY_A", SETTING(Setting_Protected_Floppy_A), 1, "1", "0", 0, false, {"", 0, S},
       {{"2", 2, K}, {"513", 1, S}}},
      {"BACKUP_FLOPPY_A", SETTING(Setting_Backup_Floppy_A), 0, "0", "1", 1, false, {"", 0, S}, {{"2", 2, K}}},
      {"PROTECTED_FLOPPY_B", SETTING(Setting_Protected_Floppy_B), 1, "1", "0", 0, false, {"", 0, S},
       {{"2", 2, K}}},
      {"BACKUP_FLOPPY_B", SETTING(Setting_Backup_Floppy_B), 0, "0", "1", 1, false, {"", 0, S}, {{"2", 2, K}}},
      {"FLOPPY_B_STATE", SETTING(Setting_Floppy_B_State), 0, "0", "1", 1, false, {"", 0, S}, {{"2", 2, K}}},
      {"AUTOLOAD_TAPE", SETTING(Setting_Autoload_Tape), 1, "1", "0", 0, false, {"", 0, S}, {{"2", 2, K}}},
      {"PROTECTED_TAPE", SETTING(Setting_Protected_Tape), 1, "1", "0", 0, false, {"", 0, S}, {{"2", 2, K}}},
      {"BACKUP_TAPE", SETTING(Setting_Backup_Tape), 1, "1", "0", 0, false, {"", 0, S}, {{"2", 2, K}}},
      {"ID_EMULATOR", SETTING(Setting_Id_Emulator), 0, "0", "1", 1, false, {"", 0, S}, {{"2", 2, K}}},
      {"PROTECTED_DISK", SETTING(Setting_Protected_Disk), 0, "0", "1", 1, false, {"", 0, S}, {{"2", 2, K}}},
      {"AUTORUN_BINARY_FILE", SETTING(Setting_Autorun_Binary_File), 1, "1", "0", 0, false, {"", 0, S},
       {{"2", 2, K}}},
      {"AUTOLOAD_UPDATE_FILE", SETTING(Setting_Autoload_Update_File), 0, "0", "1", 1, false, {"", 0, S},
       {{"2", 2, K}}},
      // Any value whose low 8 bits are not 0 turns it on.
      {"ACTIVE_TIMELAPSE", SETTING(Setting_Active_Timelapse), 1, "1", "0", 0, false, {"", 0, S},
       {{"2", 1, S}, {"256", 0, S}}},
      {"FRQ_TIMELAPSE", SETTING(Setting_Frq_Timelapse), 5, "5", "50", 50, false, {"", 5, S},
       {{"0", 5, S}, {"51", 50, S}, {"65537", 1, S}}},
      {"TIMELAPSE_MAX_SNAPSHOT", SETTING(Setting_Timelapse_Max_Snapshot), 600, "600", "50", 50, false,
       {"", 600, S}, {{"0", 600, S}, {"10", 50, S}, {"49", 50, S}, {"901", 900, S}, {"1000", 900, S}}},
      // Looked up only: the window starts at its base size whatever the file says.
      {"SCREEN_WIDTH", SETTING(Setting_Screen_Width), 768, "768", "1024", 768, false, {"", 768, Taken::Silent},
       {{"65536", 768, Taken::Silent}}},
      {"SCREEN_HEIGHT", SETTING(Setting_Screen_Height), 540, "540", "1024", 540, false,
       {"", 540, Taken::Silent}, {{"65536", 540, Taken::Silent}}},
      // A decimal number is read up to what cannot belong to it, after blanks.
      {"FRQ_CPU", SETTING(Setting_Frq_Cpu), 0, "0", "3.5", 3.5, true, {},
       {{"abc", 0, S}, {"-1", -1, K}, {"2x", 2, S}, {"", 0, S}, {" 1", 1, K}, {"0x10", 0, S}, {"1e3", 1000, S},
        {"nan", 0, S}, {"1000001", 1000001, K}, {"999999999999999999999999999999999999999999", 0, S}}},
      {"VOL_SOUND", SETTING(Setting_Vol_Sound), 10, "10", "7", 7, true, {},
       {{"abc", 0, S}, {"-1", 10, R}, {"2x", 2, S}, {"", 0, S}, {" 1", 1, K}, {"0x10", 0, S}, {"10.5", 10, S},
        {"11", 11, K}, {"65537", 1, S}, {"99999999999999999999999", 0, S}}},
      {"FRQ_SOUND", SETTING(Setting_Frq_Sound), 62500, "62500", "44100", 44100, false, {"", 62500, R},
       {{"0", 62500, R}, {"499", 62500, R}, {"500", 500, K}, {"31249", 31249, K}, {"125001", 62500, R},
        {"4000000000", 62500, R}, {"4294967296", 62500, R}}},
      {"OFFSET_X", SETTING(Setting_Offset_X), 173, "173", "100", 100, false, {"", 173, S},
       {{"0", 173, S}, {"15", 15, K}, {"257", 257, K}, {"65535", 65535, K}, {"65636", 100, S}}},
      {"OFFSET_Y", SETTING(Setting_Offset_Y), 55, "55", "40", 40, false, {"", 55, S},
       {{"0", 55, S}, {"81", 81, K}, {"65535", 65535, K}}},
      {"ZOOM_VIDEO", SETTING(Setting_Zoom_Video), 100, "100", "150", 150, false, {"", 100, S},
       {{"0", 100, S}, {"24", 24, K}, {"1000", 1000, K}}},
      {"WINDOWS_SIZE", SETTING(Setting_Windows_Size), 0, "0", "2", 2, false, {"", 0, S},
       {{"3", 3, K}, {"65538", 2, S}}},
      {"TYPE_CARTRIDGE", SETTING(Setting_Type_Cartridge), 1, "1", "0", 0, false, {"", 0, S}, {{"2", 2, K}}},
  };
  return cases;
}

#undef SETTING

std::string Number(double v) {
  if (v == static_cast<double>(static_cast<long long>(v))) return std::to_string(static_cast<long long>(v));
  return std::to_string(v);
}

// Each key: a value in range is taken without a word. A whole-number key reads text that
// is no number (letters, a sign, trailing junk, nothing, a blank, a fraction, a number past
// 32 bits) as 0, and every key cuts and clamps as its row says, a line saying what was
// read and what was taken. A result that would make no machine gives the default, a red
// line naming the key and the value, and the box.
TEST_F(ConfigValues, EveryKeyReadsItsValueAsTheKeyTableSaysAndSaysWhatItTook) {
  for (const Key_Case& c : Key_Cases()) {
    SCOPED_TRACE(c.key);
    Read(std::string(c.key) + "=" + c.good + ";\r\n");
    EXPECT_EQ(c.read(), c.good_value);
    EXPECT_TRUE(Red_Lines().empty()) << Red_Lines().front();

    std::vector<Value_Case> values = c.values;
    if (!c.decimal) {
      for (const char* text : {"abc", "-1", "2x", "", " 1", "0x10", "99999999999999999999999", "1.5"}) {
        values.push_back({text, c.not_a_number.result, c.not_a_number.how});
      }
    }
    for (const Value_Case& v : values) {
      SCOPED_TRACE("value \"" + std::string(v.value) + "\"");
      Read(std::string(c.key) + "=" + c.good + ";\r\n");  // the setting away from its default first
      const size_t boxes = Box_Texts().size();
      Read(std::string(c.key) + "=" + v.value + ";\r\n");
      EXPECT_EQ(c.read(), v.how == Taken::Refused ? c.fallback : v.result);
      const std::string written = ">> Fichier de configuration : " + std::string(c.key) + "=" + v.value;
      switch (v.how) {
        case Taken::Silent: EXPECT_TRUE(Red_Lines().empty()) << Red_Lines().front(); break;
        case Taken::Said:
          EXPECT_TRUE(Has(Red_Lines(), written + " lu comme " + Number(v.result) + "\r\n"))
              << testing::PrintToString(Red_Lines());
          break;
        case Taken::Refused:
          EXPECT_TRUE(Has(Red_Lines(), written + " incorrect, valeur par défaut " + c.fallback_text + "\r\n"))
              << testing::PrintToString(Red_Lines());
          EXPECT_TRUE(Box_Names(c.key));
          break;
      }
      EXPECT_EQ(Box_Texts().size() > boxes, v.how == Taken::Refused);
    }
  }
}

// A file without a key gives that key's default, not 0, and says nothing of it.
TEST_F(ConfigValues, AKeyThatIsAbsentTakesItsDefault) {
  std::string every;
  for (const Key_Case& c : Key_Cases()) every += std::string(c.key) + "=" + c.good + ";\r\n";
  Read(every);
  const size_t boxes = Box_Texts().size();
  Read("VERSION=v2.03b_x64;\r\n");
  for (const Key_Case& c : Key_Cases()) EXPECT_EQ(c.read(), c.fallback) << c.key;
  EXPECT_TRUE(Red_Lines().empty()) << Red_Lines().front();
  EXPECT_EQ(Box_Texts().size(), boxes);
  // The host's layout still gives the language's default.
  Keyboard_Language_Index = 2;
  Read("VERSION=v2.03b_x64;\r\n");
  EXPECT_EQ(Setting_Language, 1);
}

// Several refused keys: a line each, and one box naming them all in the file's order.
TEST_F(ConfigValues, OneBoxNamesEveryRefusedKey) {
  const size_t boxes = Box_Texts().size();
  Read("VIDEO_DISPLAY=4;\r\nMODELE=3;\r\nEXTENSION_MEMORY=8;\r\n");
  EXPECT_EQ(Box_Texts().size(), boxes + 1);
  EXPECT_TRUE(Box_Names("MODELE, EXTENSION_MEMORY, VIDEO_DISPLAY")) << testing::PrintToString(Box_Texts());
  EXPECT_EQ(Red_Lines().size(), 3u) << testing::PrintToString(Red_Lines());
}

// A value runs to the last ";" of its line: paths holding ";" (even one ending in it)
// read back as they were written; what the program wrote before reads the same.
TEST_F(ConfigValues, PathsHoldingSemicolonsReadBackWhole) {
  Setting_Autoload_Floppy = 0;  // the names alone, no load
  Setting_Autoload_Tape = 0;
  Drive_File_Path[0] = (root_ / "x;y.dsk").string();
  Drive_File_Path[1] = "/disques/a;b;c;";
  Setting_File_Tape = "/bandes/k7;.cdt";
  Setting_External_Rom[9] = "/roms/un;deux.rom";
  Config_Write_File();
  EXPECT_NE(apptest::Read_Text(File()).find("FILE_FLOPPY_A=" + (root_ / "x;y.dsk").string() + ";\r\n"),
            std::string::npos);
  Drive_File_Path = {};
  Setting_File_Tape.clear();
  Setting_External_Rom[9].clear();
  ASSERT_EQ(Config_Read_File(), 1);
  EXPECT_EQ(Drive_File_Path[0], (root_ / "x;y.dsk").string());
  EXPECT_EQ(Drive_File_Path[1], "/disques/a;b;c;");
  EXPECT_EQ(Setting_File_Tape, "/bandes/k7;.cdt");
  EXPECT_EQ(Setting_External_Rom[9], "/roms/un;deux.rom");
  EXPECT_EQ(Config_Get_String("FILE_TAPE=/b/k7.cdt;\nFILE_FLOPPY_A=;\n", "FILE_TAPE"), "/b/k7.cdt");
  EXPECT_EQ(Config_Get_String("FILE_TAPE=/b/k7.cdt;\nFILE_FLOPPY_A=;\n", "FILE_FLOPPY_A"), "");
}

// A path holding a line break cannot be a value (its line would end there, and what
// follows would read as another line, a key even): it is not written, and a red line
// says so; the drive keeps its file for this run.
TEST_F(ConfigValues, APathThatCannotBeReadBackIsNotStored) {
  Setting_Autoload_Floppy = 0;
  Drive_File_Path[0] = "/d/a\nMODELE=0;\nx.dsk";
  Setting_File_Tape = "/bandes/k7.cdt";
  Setting_External_Rom[5] = "/roms/r\n5.rom";
  Config_Write_File();
  const std::string written = apptest::Read_Text(File());
  EXPECT_NE(written.find("\r\nFILE_FLOPPY_A=;\r\n"), std::string::npos) << written;
  EXPECT_EQ(written.find("MODELE=0;"), std::string::npos) << written;
  EXPECT_EQ(written.find("EXTERNAL_ROM_5 "), std::string::npos) << written;
  EXPECT_NE(written.find("FILE_TAPE=/bandes/k7.cdt;\r\n"), std::string::npos) << written;
  EXPECT_EQ(Drive_File_Path[0], "/d/a\nMODELE=0;\nx.dsk");
  const auto red = Red_Lines();
  EXPECT_TRUE(Has(red, ">> Fichier de configuration : FILE_FLOPPY_A non enregistré, le chemin contient un saut de "
                       "ligne : /d/a\\nMODELE=0;\\nx.dsk\r\n"))
      << testing::PrintToString(red);
  EXPECT_TRUE(Has(red, ">> Fichier de configuration : EXTERNAL_ROM_5 non enregistré, le chemin contient un saut de "
                       "ligne : /roms/r\\n5.rom\r\n"))
      << testing::PrintToString(red);
  ASSERT_EQ(Config_Read_File(), 1);
  EXPECT_EQ(Setting_Modele, 2);
  EXPECT_EQ(Drive_File_Path[0], "");
  EXPECT_EQ(Setting_External_Rom[5], "");
}

// The whole program on a configuration holding one key: the default 6128 with its ROMs
// (the shipped ones, copied at start-up) comes up to BASIC, and that is what is written
// back at exit.
class ConfigValuesProgram : public apptest::Machine_Test {
 protected:
  void TearDown() override {
    Machine_Test::TearDown();
    Path_Shipped_Folder.clear();
    Emu_Timelapse_Alloc_Ring(0);
  }
};

TEST_F(ConfigValuesProgram, AFileHoldingOnlyTheLanguageStartsTheDefault6128) {
  const auto shipped = host::Shipped_Data_Folder();
  if (shipped.empty()) GTEST_SKIP() << "no shipped ROMs beside " << host::Program_Folder() << " (build shipped_roms)";
  Path_Shipped_Folder = shipped;
  Write_Text(config_ / "Brantlow_Config.txt", "LANGUAGE=1;\r\n");
  ASSERT_TRUE(Start());
  Sync_Speed_Enabled.store(0);
  EXPECT_EQ(Setting_Modele, 2);
  EXPECT_EQ(Setting_Language, 1);
  EXPECT_EQ(Rom_System_Loaded, 1u);
  EXPECT_EQ(Rom_Basic_Loaded, 1u);
  ASSERT_TRUE(Screen_Shows("BASIC 1.1")) << Screen();
  EXPECT_TRUE(Screen_Shows("Ready")) << Screen();
  Quit_Program();
  const std::string written = apptest::Read_Text(config_ / "Brantlow_Config.txt");
  for (const char* line : {"MODELE=2;", "LANGUAGE=1;", "ROM_SYSTEM=6128/OS_6128[ENG].rom;", "OFFSET_X=173;"}) {
    EXPECT_NE(written.find(std::string(line) + "\r\n"), std::string::npos) << line << "\n" << written;
  }
}

// A display mode that starts no emulation thread takes the default one: the machine runs.
TEST_F(ConfigValuesProgram, ADisplayModeNoBuildHasStartsTheDefaultOneAndRuns) {
  if (!Write_6128_Config("VIDEO_DISPLAY=4;\n")) GTEST_SKIP() << "test data missing: roms/os6128_en.rom, basic11_en.rom";
  ASSERT_TRUE(Start());
  EXPECT_EQ(Setting_Video_Display, 0);
  EXPECT_TRUE(Frames_Shown(25));
  for (const std::string& box : Box_Texts()) EXPECT_EQ(box.find("L'application va se terminer"), std::string::npos) << box;
  EXPECT_NE(Log().find(">> Fichier de configuration : VIDEO_DISPLAY=4 incorrect, valeur par défaut 0\r\n"),
            std::string::npos);
}

}  // namespace
