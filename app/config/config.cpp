#include "app/config/config.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/config/folders.h"
#include "app/config/media.h"
#include "app/config/rom_select.h"
#include "app/config/settings.h"
#include "app/shell/alloc.h"
#include "app/shell/console.h"
#include "app/shell/format.h"
#include "core/Core.h"
#include "host/files.h"

std::string Config_Text;

namespace {

// Start and end of the value of `key`, or false when no line starts with it.
bool Find_Value(const std::string& text, const std::string& key, size_t* begin, size_t* end) {
  if (key.empty()) return false;
  size_t line = 0;
  while (line < text.size()) {
    size_t line_end = text.find('\n', line);
    if (line_end == std::string::npos) line_end = text.size();
    if (line_end - line >= key.size() && text.compare(line, key.size(), key) == 0) {
      size_t p = line + key.size();
      while (p < line_end && text[p] == ' ') ++p;
      if (p < line_end && text[p] == '=') {
        size_t semi = text.find(';', p + 1);
        *begin = p + 1;
        *end = (semi == std::string::npos || semi > line_end) ? line_end : semi;
        return true;
      }
    }
    line = line_end + 1;
  }
  return false;
}

float Parse_Float(const std::string& value) {
  const char* start = value.c_str();
  char* stop = nullptr;
  errno = 0;
  double v = std::strtod(start, &stop);
  if (stop == start || !std::isfinite(v) || std::fabs(v) > 3.0e38) return 0.0f;
  return static_cast<float>(v);
}

uint16_t Float_To_U16(float v) {
  if (!(v >= 0.0f) || v >= 65536.0f) return 0;
  return static_cast<uint16_t>(v);
}

void Load_Default_Roms() {
  struct Rom {
    const std::string* name;
    uint8_t* buffer;
    uint32_t* loaded;
    const char* ok;
    const char* failed;
  };
  const Rom roms[] = {
      {&Setting_Rom_System, Rom_System_Buffer, &Rom_System_Loaded, "Chargement ROM Système OK : ",
       ">> Erreur Chargement ROM System : "},
      {&Setting_Rom_Basic, Rom_Basic_Buffer, &Rom_Basic_Loaded, "Chargement ROM Basic OK : ",
       ">> Erreur Chargement ROM Basic : "},
  };
  for (const Rom& rom : roms) {
    std::filesystem::path path = host::Join_Path(Path_ROM_Folder, *rom.name);
    if (Read_Rom_Image(path, rom.buffer)) {
      *rom.loaded = 1;
      Console_Print(rom.ok + path.string() + "\r\n");
    } else {
      Console_Print(rom.failed + path.string() + "\r\n", true, true);
    }
  }
  Core_Load_ROM(Rom_System_Buffer, Rom_Basic_Buffer);
  std::filesystem::path amsdos = host::Join_Path(Path_ROM_Folder, Setting_Rom_Amsdos);
  if (Read_Rom_Image(amsdos, Rom_External_Buffer)) {
    Core_Load_EXT_ROM(Rom_External_Buffer, 7);
    Console_Print("Chargement ROM AMSDOS OK : " + amsdos.string() + "\r\n");
  } else {
    Console_Print(">> Erreur Chargement ROM AMSDOS : " + amsdos.string() + "\r\n");
  }
}

std::string U(uint32_t v) { return std::to_string(v); }

// Values no machine has (a model number between the 6128 and the Plus, a CRTC type
// beyond 4) gave a grey screen, and were written back at exit so that every later start
// was the same: each takes its default, with a line, and one box names them.
void Keep_Machine_Settings_In_Range(const std::string& text) {
  struct Rule {
    const char* key;
    uint8_t* setting;
    bool (*valid)(uint8_t);
    uint8_t fallback;
  };
  const Rule rules[] = {
      {"MODELE", &Setting_Modele, [](uint8_t v) { return v <= 6 && v != 3; }, 2},
      {"EXTENSION_MEMORY", &Setting_Extension_Memory, [](uint8_t v) { return v <= 7; }, 0},
      {"CRTC_TYPE", &Setting_Crtc_Type, [](uint8_t v) { return v <= 4; }, 0},
  };
  std::string keys;
  for (const Rule& rule : rules) {
    if (rule.valid(*rule.setting)) continue;
    Console_Print(std::string(">> Fichier de configuration : ") + rule.key + "=" + Config_Get_String(text, rule.key) +
                      " incorrect, valeur par défaut " + U(rule.fallback) + "\r\n",
                  true, true);
    *rule.setting = rule.fallback;
    keys += (keys.empty() ? "" : ", ") + std::string(rule.key);
  }
  if (!keys.empty()) {
    App_Show_Error_Box(App_Main_Window, "Fichier de configuration : valeur incorrecte pour " + keys +
                                            ".\r\nLa valeur par défaut est utilisée.");
  }
}

}  // namespace

std::filesystem::path Config_Upper_Rom_Path(const std::string& stored) {
  std::filesystem::path p(host::Native_Path(stored));
  if (p.is_absolute()) return p;
  return Path_ROM_Folder / p;
}

uint32_t Config_Get_Int(const std::string& text, const std::string& key) {
  size_t begin = 0, end = 0;
  if (!Find_Value(text, key, &begin, &end)) return 0;
  std::string value = text.substr(begin, end - begin);
  if (!App_Is_Decimal_Digits(value)) return 0;
  uint64_t n = 0;
  for (char c : value) {
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(n);
}

float Config_Get_Float(const std::string& text, const std::string& key) {
  size_t begin = 0, end = 0;
  if (!Find_Value(text, key, &begin, &end)) return 0.0f;
  return Parse_Float(text.substr(begin, end - begin));
}

std::string Config_Get_String(const std::string& text, const std::string& key) {
  size_t begin = 0, end = 0;
  if (!Find_Value(text, key, &begin, &end)) return {};
  return text.substr(begin, end - begin);
}

float Config_Get_Float_After_Key(const std::string& text, const std::string& key) {
  if (key.empty() || text.find(key) == std::string::npos || key.size() > text.size()) return 0.0f;
  return Parse_Float(text.substr(key.size()));
}

std::string Config_File_Name() { return (Path_Root_Folder / "Brantlow_Config.txt").string(); }

int32_t Config_Read_File() {
  const std::filesystem::path path = Path_Root_Folder / "Brantlow_Config.txt";
  std::error_code ec;
  std::ifstream file;
  if (!std::filesystem::is_directory(path, ec)) file.open(path, std::ios::binary);
  auto defaults = [](const std::string& why) {
    Settings_Set_Defaults();
    Load_Default_Roms();
    Emu_Timelapse_Alloc_Ring(600);
    Console_Print(why, true, true);
    return 1;
  };
  const std::string unreadable = "Fichier de configuration illisible : " + path.string() + " ! Valeurs par défaut \r\n";
  if (!file.is_open()) {
    if (std::filesystem::exists(path, ec)) return defaults(unreadable);
    return defaults("Fichier de configuration non trouvé ! Valeurs par défaut \r\n");
  }
  Config_Text.clear();
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Config_Text += line;
    Config_Text += '\n';
  }
  // A file that cannot be read through is not taken for a file read.
  if (file.bad()) {
    Config_Text.clear();
    return defaults(unreadable);
  }
  file.close();
  bool any = false;
  for (char c : Config_Text) {
    if (c != '\n') any = true;
  }
  if (!any) {
    // Nothing to look up; the settings keep their values, but the file was not read.
    Console_Print("Fichier de configuration vide : " + path.string() + " \r\n", true, true);
    return 1;
  }
  {
    const std::string& t = Config_Text;
    Setting_Modele = static_cast<uint8_t>(Config_Get_Int(t, "MODELE"));
    Setting_Country = static_cast<uint8_t>(Config_Get_Int(t, "COUNTRY"));
    Setting_Active_Drive = static_cast<uint8_t>(Config_Get_Int(t, "ACTIVE_DRIVE"));
    Setting_Language = static_cast<uint8_t>(Config_Get_Int(t, "LANGUAGE"));
    Setting_Extension_Memory = static_cast<uint8_t>(Config_Get_Int(t, "EXTENSION_MEMORY"));
    Setting_Video_Type = static_cast<uint8_t>(Config_Get_Int(t, "VIDEO_TYPE"));
    Setting_Crtc_Type = static_cast<uint8_t>(Config_Get_Int(t, "CRTC_TYPE"));
    Setting_Crtc_Version = static_cast<uint8_t>(Config_Get_Int(t, "CRTC_VERSION"));
    Keep_Machine_Settings_In_Range(t);
    // A Plus written with another CRTC showed nothing but grey.
    Settings_Match_Crtc_To_Model();
    Setting_Marque = static_cast<uint8_t>(Config_Get_Int(t, "MARQUE"));
    Setting_Monitor = static_cast<uint8_t>(Config_Get_Int(t, "MONITOR"));
    Setting_Video_Filter = static_cast<uint8_t>(Config_Get_Int(t, "VIDEO_FILTER"));
    Setting_Video_Display = static_cast<uint8_t>(Config_Get_Int(t, "VIDEO_DISPLAY"));
    Setting_Sound_Output = static_cast<uint8_t>(Config_Get_Int(t, "SOUND_OUTPUT"));
    Setting_Voice_Mix = static_cast<uint8_t>(Config_Get_Int(t, "VOICE_MIX"));
    Setting_Printer_State = static_cast<uint8_t>(Config_Get_Int(t, "PRINTER_STATE"));
    Setting_Mapping_Joystick = static_cast<uint8_t>(Config_Get_Int(t, "MAPPING_JOYSTICK"));
    Setting_Last_Mapping_Joystick = Setting_Mapping_Joystick;
    Setting_Mapping_Clavier = static_cast<uint8_t>(Config_Get_Int(t, "MAPPING_CLAVIER"));
    Setting_Open_Console = static_cast<uint8_t>(Config_Get_Int(t, "OPEN_CONSOLE"));
    // An open console stays open; otherwise the flag tells the start-up to open it.
    if (Console_Window() == 0) Console_Is_Open.store(Setting_Open_Console);
    Setting_Autoload_Floppy = static_cast<uint8_t>(Config_Get_Int(t, "AUTOLOAD FLOPPY"));
    Setting_Protected_Floppy_A = static_cast<uint8_t>(Config_Get_Int(t, "PROTECTED_FLOPPY_A"));
    Setting_Backup_Floppy_A = static_cast<uint8_t>(Config_Get_Int(t, "BACKUP_FLOPPY_A"));
    Setting_Protected_Floppy_B = static_cast<uint8_t>(Config_Get_Int(t, "PROTECTED_FLOPPY_B"));
    Setting_Backup_Floppy_B = static_cast<uint8_t>(Config_Get_Int(t, "BACKUP_FLOPPY_B"));
    Setting_Floppy_B_State = static_cast<uint8_t>(Config_Get_Int(t, "FLOPPY_B_STATE"));
    Setting_Autoload_Tape = static_cast<uint8_t>(Config_Get_Int(t, "AUTOLOAD_TAPE"));
    Setting_Protected_Tape = static_cast<uint8_t>(Config_Get_Int(t, "PROTECTED_TAPE"));
    Setting_Backup_Tape = static_cast<uint8_t>(Config_Get_Int(t, "BACKUP_TAPE"));
    Setting_Id_Emulator = static_cast<uint8_t>(Config_Get_Int(t, "ID_EMULATOR"));
    Setting_Protected_Disk = static_cast<uint8_t>(Config_Get_Int(t, "PROTECTED_DISK"));
    Setting_Autorun_Binary_File = static_cast<uint8_t>(Config_Get_Int(t, "AUTORUN_BINARY_FILE"));
    Setting_Autoload_Update_File = static_cast<uint8_t>(Config_Get_Int(t, "AUTOLOAD_UPDATE_FILE"));
    Setting_Active_Timelapse = static_cast<uint8_t>(Config_Get_Int(t, "ACTIVE_TIMELAPSE")) != 0 ? 1 : 0;
    Setting_Frq_Timelapse = static_cast<uint16_t>(Config_Get_Int(t, "FRQ_TIMELAPSE"));
    if (Setting_Frq_Timelapse == 0) Setting_Frq_Timelapse = 5;
    if (Setting_Frq_Timelapse > 50) Setting_Frq_Timelapse = 50;
    Setting_Timelapse_Max_Snapshot = static_cast<uint16_t>(Config_Get_Int(t, "TIMELAPSE_MAX_SNAPSHOT"));
    if (Setting_Timelapse_Max_Snapshot == 0) Setting_Timelapse_Max_Snapshot = 600;
    if (Setting_Timelapse_Max_Snapshot < 50) Setting_Timelapse_Max_Snapshot = 50;
    if (Setting_Timelapse_Max_Snapshot > 900) Setting_Timelapse_Max_Snapshot = 900;
    if (Setting_Active_Timelapse == 1) Emu_Timelapse_Alloc_Ring(Setting_Timelapse_Max_Snapshot);
    (void)Config_Get_Int(t, "SCREEN_WIDTH");  // the window always starts at its base size
    Setting_Screen_Width = 768;
    Setting_Frq_Cpu = Config_Get_Float(t, "FRQ_CPU");
    Setting_Vol_Sound = Float_To_U16(Config_Get_Float(t, "VOL_SOUND"));
    Setting_Frq_Sound = Config_Get_Int(t, "FRQ_SOUND");
    (void)Config_Get_Int(t, "SCREEN_HEIGHT");
    Setting_Screen_Height = 540;
    Setting_Offset_X = static_cast<uint16_t>(Config_Get_Int(t, "OFFSET_X"));
    if (Setting_Offset_X == 0) Setting_Offset_X = 173;
    Setting_Offset_Y = static_cast<uint16_t>(Config_Get_Int(t, "OFFSET_Y"));
    if (Setting_Offset_Y == 0) Setting_Offset_Y = 55;
    Setting_Zoom_Video = static_cast<uint16_t>(Config_Get_Int(t, "ZOOM_VIDEO"));
    if (Setting_Zoom_Video == 0) Setting_Zoom_Video = 100;
    Setting_Windows_Size = static_cast<uint16_t>(Config_Get_Int(t, "WINDOWS_SIZE"));

    if (Setting_Modele < 3) {
      Setting_Rom_System = Config_Get_String(t, "ROM_SYSTEM");
      if (!Setting_Rom_System.empty()) File_Load_System_ROM(host::Join_Path(Path_ROM_Folder, Setting_Rom_System));
      Setting_Rom_Basic = Config_Get_String(t, "ROM_BASIC");
      if (!Setting_Rom_Basic.empty()) File_Load_Basic_ROM(host::Join_Path(Path_ROM_Folder, Setting_Rom_Basic));
      Core_Load_ROM(Rom_System_Buffer, Rom_Basic_Buffer);
      Setting_Rom_Amsdos = Config_Get_String(t, "ROM_AMSDOS");
      if (!Setting_Rom_Amsdos.empty()) File_Load_External_ROM(host::Join_Path(Path_ROM_Folder, Setting_Rom_Amsdos), 7);
      if (Setting_Rom_System.empty() || Setting_Rom_Basic.empty()) Config_Select_Model_ROMs(Setting_Modele, Setting_Country);
    } else {
      Setting_Rom_Cartridge = Config_Get_String(t, "ROM_CARTRIDGE");
      Setting_Type_Cartridge = static_cast<uint16_t>(Config_Get_Int(t, "TYPE_CARTRIDGE"));
      if (!Setting_Rom_Cartridge.empty()) {
        std::filesystem::path cartridge(host::Native_Path(Setting_Rom_Cartridge));
        // A cartridge that is gone is told on the console: the BASIC cartridge takes over.
        std::error_code gone;
        if (std::filesystem::is_regular_file(cartridge, gone) &&
            File_Load_Cartridge(1, cartridge, Setting_Type_Cartridge)) {
          Rom_System_Loaded = Rom_Basic_Loaded = 1;
          Console_Print(">> Chargement cartouche Ok : " + cartridge.string() + "\r\n");
        } else {
          Console_Print(">> Erreur Chargement Cartouche : " + cartridge.string() + "\r\n");
          Config_Load_Basic_Cartridge(Setting_Modele, Setting_Country);
        }
      } else {
        Config_Select_Model_ROMs(Setting_Modele, Setting_Country);
      }
    }

    for (int n = 0; n < 256; ++n) {
      Setting_External_Rom[n] = Config_Get_String(t, "EXTERNAL_ROM_" + std::to_string(n) + " ");
      if (!Setting_External_Rom[n].empty()) {
        File_Load_External_ROM(Config_Upper_Rom_Path(Setting_External_Rom[n]), static_cast<uint8_t>(n));
      }
    }

    for (uint32_t drive = 0; drive < 2; ++drive) {
      Drive_File_Path[drive] = Config_Get_String(t, drive == 0 ? "FILE_FLOPPY_A" : "FILE_FLOPPY_B");
      if (!Drive_File_Path[drive].empty() && Setting_Autoload_Floppy == 1) {
        File_Load_Disk(drive, 1, std::filesystem::path(host::Native_Path(Drive_File_Path[drive])));
      }
    }
    Setting_File_Tape = Config_Get_String(t, "FILE_TAPE");
    if (!Setting_File_Tape.empty() && Setting_Autoload_Tape == 1) {
      if (File_Load_Tape(std::filesystem::path(host::Native_Path(Setting_File_Tape)))) Tape_Loaded = 1;
    }
  }
  Console_Print("Lecture fichier configuration OK ! \r\n");
  return 1;
}

void Config_Write_File() {
  std::string out;
  auto line = [&out](const char* key, const std::string& value) {
    out += key;
    out += '=';
    out += value;
    out += ";\r\n";
  };
  char frq[64];
  std::snprintf(frq, sizeof frq, "%f", static_cast<double>(Setting_Frq_Cpu));
  line("VERSION", App_Version_Text);
  line("LANGUAGE", U(Setting_Language));
  line("MODELE", U(Setting_Modele));
  line("COUNTRY", U(Setting_Country));
  line("ACTIVE_DRIVE", U(Setting_Active_Drive));
  line("EXTENSION_MEMORY", U(Setting_Extension_Memory));
  line("VIDEO_TYPE", U(Setting_Video_Type));
  line("CRTC_TYPE", U(Setting_Crtc_Type));
  line("CRTC_VERSION", U(Setting_Crtc_Version));
  line("MARQUE", U(Setting_Marque));
  line("MONITOR", U(Setting_Monitor));
  line("VIDEO_FILTER", U(Setting_Video_Filter));
  line("VIDEO_DISPLAY", U(Setting_Video_Display));
  line("SOUND_OUTPUT", U(Setting_Sound_Output));
  line("VOL_SOUND", U(Setting_Vol_Sound));
  line("VOICE_MIX", U(Setting_Voice_Mix));
  line("PRINTER_STATE", U(Setting_Printer_State));
  line("MAPPING_JOYSTICK", U(Setting_Mapping_Joystick));
  line("MAPPING_CLAVIER", U(Setting_Mapping_Clavier));
  line("OPEN_CONSOLE", U(Console_Is_Open.load()));
  line("AUTOLOAD FLOPPY", U(Setting_Autoload_Floppy));
  line("AUTOLOAD_TAPE", U(Setting_Autoload_Tape));
  line("PROTECTED_TAPE", U(Setting_Protected_Tape));
  line("BACKUP_TAPE", U(Setting_Backup_Tape));
  line("AUTORUN_BINARY_FILE", U(Setting_Autorun_Binary_File));
  line("AUTOLOAD_UPDATE_FILE", U(Setting_Autoload_Update_File));
  line("ACTIVE_TIMELAPSE", U(Setting_Active_Timelapse));
  line("FRQ_TIMELAPSE", U(Setting_Frq_Timelapse));
  line("TIMELAPSE_MAX_SNAPSHOT", U(Setting_Timelapse_Max_Snapshot));
  line("PROTECTED_FLOPPY_A", U(Setting_Protected_Floppy_A));
  line("BACKUP_FLOPPY_A", U(Setting_Backup_Floppy_A));
  line("PROTECTED_FLOPPY_B", U(Setting_Protected_Floppy_B));
  line("BACKUP_FLOPPY_B", U(Setting_Backup_Floppy_B));
  line("FLOPPY_B_STATE", U(Setting_Floppy_B_State));
  line("FRQ_CPU", frq);
  line("FRQ_SOUND", U(Setting_Frq_Sound));
  line("ID_EMULATOR", U(Setting_Id_Emulator));
  line("TYPE_CARTRIDGE", U(Setting_Type_Cartridge));
  line("PROTECTED_DISK", U(Setting_Protected_Disk));
  line("SCREEN_WIDTH", U(Setting_Screen_Width));
  line("SCREEN_HEIGHT", U(Setting_Screen_Height));
  line("OFFSET_X", U(Setting_Offset_X));
  line("OFFSET_Y", U(Setting_Offset_Y));
  line("ZOOM_VIDEO", U(Setting_Zoom_Video));
  line("WINDOWS_SIZE", U(Setting_Windows_Size));
  line("ROM_SYSTEM", Setting_Rom_System);
  line("ROM_BASIC", Setting_Rom_Basic);
  line("ROM_AMSDOS", Setting_Rom_Amsdos);
  line("ROM_CARTRIDGE", Setting_Rom_Cartridge);
  for (int n = 0; n < 256; ++n) {
    if (Setting_External_Rom[n].empty()) continue;
    out += "EXTERNAL_ROM_" + std::to_string(n) + " =" + Setting_External_Rom[n] + ";\r\n";
  }
  line("FILE_FLOPPY_A", Drive_File_Path[0]);
  line("FILE_FLOPPY_B", Drive_File_Path[1]);
  line("FILE_TAPE", Setting_File_Tape);
  // Written beside and renamed over: a failed write leaves the previous file whole, a
  // linked file stays linked and a read-only one is left alone.
  if (!host::Replace_File(Path_Root_Folder / "Brantlow_Config.txt", out.data(), out.size())) {
    Console_Print("Impossible d'enregistrer le fichier configuration ! \r\n ");
    return;
  }
  Console_Print("Ecriture fichier configuration OK ! \r\n ");
}
