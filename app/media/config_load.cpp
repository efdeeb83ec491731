#include "app/media/config_load.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/config.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/machine/rewind.h"
#include "app/media/media.h"
#include "app/media/rom_select.h"
#include "core/Core.h"
#include "host/files.h"

namespace {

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
                      " incorrect, valeur par défaut " + std::to_string(rule.fallback) + "\r\n",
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
