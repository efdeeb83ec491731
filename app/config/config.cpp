#include "app/config/config.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/base/alloc.h"
#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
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

std::string U(uint32_t v) { return std::to_string(v); }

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
