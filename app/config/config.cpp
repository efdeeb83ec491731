#include "app/config/config.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <type_traits>
#include <variant>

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
        // The last ";" ends the value: a path may hold one ("x;y.dsk").
        size_t last = line_end;
        while (last > p + 1 && text[last - 1] != ';') --last;
        *begin = p + 1;
        *end = last > p + 1 ? last - 1 : line_end;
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

std::string Config_Rom_Stored_Name(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::absolute(path, ec);
  if (ec) return path.string();
  const std::filesystem::path folder = std::filesystem::absolute(Path_ROM_Folder, ec);
  if (!ec) {
    const std::filesystem::path inside = file.lexically_normal().lexically_relative(folder.lexically_normal());
    if (!inside.empty() && *inside.begin() != ".." && *inside.begin() != ".") return inside.generic_string();
  }
  return file.string();
}

namespace {

// Digits alone within 32 bits: their number; anything else 0.
uint32_t Int_Value(const std::string& value) {
  if (!App_Is_Decimal_Digits(value)) return 0;
  uint64_t n = 0;
  for (char c : value) {
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(n);
}

// The decimal number at the start of a value, after blanks: a sign, digits, a point and
// digits, an exponent, up to the first character that cannot belong to it; 0 when there
// is none or it is not finite. The point whatever the locale.
double Float_Value(const std::string& value) {
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  const size_t start = i;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
  size_t digits = 0;
  while (i < value.size() && value[i] >= '0' && value[i] <= '9') ++i, ++digits;
  if (i < value.size() && value[i] == '.') {
    ++i;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < value.size() && (value[i] == 'e' || value[i] == 'E')) {
    size_t e = i + 1;
    if (e < value.size() && (value[e] == '+' || value[e] == '-')) ++e;
    if (e < value.size() && value[e] >= '0' && value[e] <= '9') {
      while (e < value.size() && value[e] >= '0' && value[e] <= '9') ++e;
      i = e;
    }
  }
  double v = 0;
  const auto done = std::from_chars(value.data() + start + (value[start] == '+' ? 1 : 0), value.data() + i, v);
  if (done.ec != std::errc() || !std::isfinite(v)) return 0;
  return v;
}

}  // namespace

uint32_t Config_Get_Int(const std::string& text, const std::string& key) {
  size_t begin = 0, end = 0;
  if (!Find_Value(text, key, &begin, &end)) return 0;
  return Int_Value(text.substr(begin, end - begin));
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

namespace {

// The number a value holds: digits only, or with `decimal` digits, a point and digits.
// Written numbers use neither signs nor blanks, and the point whatever the locale.
bool Parse_Number(const std::string& value, bool decimal, double* number) {
  size_t i = 0;
  double whole = 0;
  while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
    // Past 10^15 a number is beyond every range whatever digits follow: it stops there.
    if (whole < 1e15) whole = whole * 10 + (value[i] - '0');
    ++i;
  }
  if (i == 0) return false;
  if (i == value.size()) {
    *number = whole;
    return true;
  }
  if (!decimal || value[i] != '.' || i + 1 == value.size()) return false;
  double fraction = 0, scale = 1;
  for (++i; i < value.size(); ++i) {
    if (value[i] < '0' || value[i] > '9') return false;
    if (scale > 1e-12) {
      scale /= 10;
      fraction += (value[i] - '0') * scale;
    }
  }
  *number = whole + fraction;
  return true;
}

std::string Number_Text(double v) {
  if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  char text[64];
  const auto done = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6);
  return std::string(text, done.ptr);
}

void Store(const Config_Number_Key& key, double v) {
  std::visit(
      [v](auto* setting) {
        using T = std::remove_pointer_t<decltype(setting)>;
        *setting = static_cast<T>(std::is_floating_point_v<T> ? v : std::trunc(v));
      },
      key.setting);
}

bool Not_Three(double v) { return v != 3; }
double Any_Is_On(double v) { return v != 0 ? 1 : 0; }
double Frq_Timelapse_Rule(double v) { return v == 0 ? 5 : std::min(v, 50.0); }
double Max_Snapshot_Rule(double v) { return v == 0 ? 600 : std::clamp(v, 50.0, 900.0); }
double Offset_X_Rule(double v) { return v == 0 ? 173 : v; }
double Offset_Y_Rule(double v) { return v == 0 ? 55 : v; }
double Zoom_Rule(double v) { return v == 0 ? 100 : v; }
double Language_Default() { return Keyboard_Language_Index != 0 ? 1 : 0; }
double Cpu_Default() { return Measured_Cpu_Mhz; }

// The ranges are those of what each setting means: the machines there are, the choices
// the control panel and the menus offer, the limits the panel puts on the rewind ring;
// OFFSET_X and OFFSET_Y keep the picture inside the core's frame (1024 x 350, of which
// 768 x 270 are shown, 16 columns further left on the Plus); FRQ_SOUND plays the PSG's
// stream between half and double its rate. SCREEN_WIDTH and SCREEN_HEIGHT are never
// taken: any size the window had reads.
const Config_Number_Key Number_Keys[] = {
    {.key = "MODELE", .setting = &Setting_Modele, .low = 0, .high = 6, .fallback = 2, .allowed = Not_Three},
    {.key = "COUNTRY", .setting = &Setting_Country, .low = 0, .high = 3, .fallback = 0},
    {.key = "ACTIVE_DRIVE", .setting = &Setting_Active_Drive, .low = 0, .high = 1, .fallback = 1},
    {.key = "LANGUAGE", .setting = &Setting_Language, .low = 0, .high = 1, .fallback_now = Language_Default},
    {.key = "EXTENSION_MEMORY", .setting = &Setting_Extension_Memory, .low = 0, .high = 7, .fallback = 0},
    {.key = "VIDEO_TYPE", .setting = &Setting_Video_Type, .low = 0, .high = 1, .fallback = 1},
    {.key = "CRTC_TYPE", .setting = &Setting_Crtc_Type, .low = 0, .high = 4, .fallback = 0},
    {.key = "CRTC_VERSION", .setting = &Setting_Crtc_Version, .low = 0, .high = 1, .fallback = 0},
    {.key = "MARQUE", .setting = &Setting_Marque, .low = 0, .high = 7, .fallback = 7},
    {.key = "MONITOR", .setting = &Setting_Monitor, .low = 0, .high = 3, .fallback = 0},
    {.key = "VIDEO_FILTER", .setting = &Setting_Video_Filter, .low = 0, .high = 1, .fallback = 1},
    {.key = "VIDEO_DISPLAY", .setting = &Setting_Video_Display, .low = 0, .high = 2, .fallback = 0},
    {.key = "SOUND_OUTPUT", .setting = &Setting_Sound_Output, .low = 0, .high = 1, .fallback = 1},
    {.key = "VOICE_MIX", .setting = &Setting_Voice_Mix, .low = 0, .high = 1, .fallback = 1},
    {.key = "PRINTER_STATE", .setting = &Setting_Printer_State, .low = 0, .high = 1, .fallback = 1},
    {.key = "MAPPING_JOYSTICK", .setting = &Setting_Mapping_Joystick, .low = 0, .high = 2, .fallback = 0},
    {.key = "MAPPING_CLAVIER", .setting = &Setting_Mapping_Clavier, .low = 0, .high = 1, .fallback = 1},
    {.key = "OPEN_CONSOLE", .setting = &Setting_Open_Console, .low = 0, .high = 1, .fallback = 0},
    {.key = "AUTOLOAD FLOPPY", .setting = &Setting_Autoload_Floppy, .low = 0, .high = 1, .fallback = 1},
    {.key = "PROTECTED_FLOPPY_A", .setting = &Setting_Protected_Floppy_A, .low = 0, .high = 1, .fallback = 1},
    {.key = "BACKUP_FLOPPY_A", .setting = &Setting_Backup_Floppy_A, .low = 0, .high = 1, .fallback = 0},
    {.key = "PROTECTED_FLOPPY_B", .setting = &Setting_Protected_Floppy_B, .low = 0, .high = 1, .fallback = 1},
    {.key = "BACKUP_FLOPPY_B", .setting = &Setting_Backup_Floppy_B, .low = 0, .high = 1, .fallback = 0},
    {.key = "FLOPPY_B_STATE", .setting = &Setting_Floppy_B_State, .low = 0, .high = 1, .fallback = 0},
    {.key = "AUTOLOAD_TAPE", .setting = &Setting_Autoload_Tape, .low = 0, .high = 1, .fallback = 1},
    {.key = "PROTECTED_TAPE", .setting = &Setting_Protected_Tape, .low = 0, .high = 1, .fallback = 1},
    {.key = "BACKUP_TAPE", .setting = &Setting_Backup_Tape, .low = 0, .high = 1, .fallback = 1},
    {.key = "ID_EMULATOR", .setting = &Setting_Id_Emulator, .low = 0, .high = 1, .fallback = 0},
    {.key = "PROTECTED_DISK", .setting = &Setting_Protected_Disk, .low = 0, .high = 1, .fallback = 0},
    {.key = "AUTORUN_BINARY_FILE", .setting = &Setting_Autorun_Binary_File, .low = 0, .high = 1, .fallback = 1},
    {.key = "AUTOLOAD_UPDATE_FILE", .setting = &Setting_Autoload_Update_File, .low = 0, .high = 1, .fallback = 0},
    {.key = "ACTIVE_TIMELAPSE", .setting = &Setting_Active_Timelapse, .low = 0, .high = 1, .fallback = 1,
     .rule = Any_Is_On},
    {.key = "FRQ_TIMELAPSE", .setting = &Setting_Frq_Timelapse, .low = 1, .high = 50, .fallback = 5, .bits = 16,
     .rule = Frq_Timelapse_Rule},
    {.key = "TIMELAPSE_MAX_SNAPSHOT", .setting = &Setting_Timelapse_Max_Snapshot, .low = 50, .high = 900,
     .fallback = 600, .bits = 16, .rule = Max_Snapshot_Rule},
    {.key = "SCREEN_WIDTH", .setting = &Setting_Screen_Width, .low = 0, .high = 65535, .fallback = 768, .bits = 16,
     .ignored = true},
    {.key = "FRQ_CPU", .setting = &Setting_Frq_Cpu, .low = 0, .high = 1e6, .fallback_now = Cpu_Default,
     .decimal = true},
    {.key = "VOL_SOUND", .setting = &Setting_Vol_Sound, .low = 0, .high = 10, .fallback = 10, .decimal = true},
    {.key = "FRQ_SOUND", .setting = &Setting_Frq_Sound, .low = Config_Frq_Sound_Lowest,
     .high = Config_Frq_Sound_Highest, .fallback = 62500, .bits = 32},
    {.key = "SCREEN_HEIGHT", .setting = &Setting_Screen_Height, .low = 0, .high = 65535, .fallback = 540, .bits = 16,
     .ignored = true},
    {.key = "OFFSET_X", .setting = &Setting_Offset_X, .low = 16, .high = 256, .fallback = 173, .bits = 16,
     .rule = Offset_X_Rule},
    {.key = "OFFSET_Y", .setting = &Setting_Offset_Y, .low = 1, .high = 80, .fallback = 55, .bits = 16,
     .rule = Offset_Y_Rule},
    {.key = "ZOOM_VIDEO", .setting = &Setting_Zoom_Video, .low = 25, .high = 400, .fallback = 100, .bits = 16,
     .rule = Zoom_Rule},
    {.key = "WINDOWS_SIZE", .setting = &Setting_Windows_Size, .low = 0, .high = 2, .fallback = 0, .bits = 16},
    {.key = "TYPE_CARTRIDGE", .setting = &Setting_Type_Cartridge, .low = 0, .high = 1, .fallback = 1, .bits = 16},
};

}  // namespace

std::span<const Config_Number_Key> Config_Number_Keys() { return Number_Keys; }

double Config_Number_Default(const Config_Number_Key& key) {
  return key.fallback_now != nullptr ? key.fallback_now() : key.fallback;
}

bool Config_Number_Accepted(const std::string& name, double value) {
  for (const Config_Number_Key& key : Number_Keys) {
    if (name != key.key) continue;
    return value >= key.low && value <= key.high && (key.allowed == nullptr || key.allowed(value));
  }
  return false;
}

bool Config_Read_Number(const std::string& text, const Config_Number_Key& key) {
  size_t begin = 0, end = 0;
  if (key.ignored || !Find_Value(text, key.key, &begin, &end)) {
    Store(key, Config_Number_Default(key));
    return true;
  }
  const std::string value = text.substr(begin, end - begin);
  const bool whole = !std::holds_alternative<float*>(key.setting);
  // What the file gives: the value read, cut to the key's width, then the key's rule.
  double v = 0;
  if (key.decimal) {
    v = Float_Value(value);
    if (whole) v = std::trunc(v);
  } else {
    const uint32_t n = Int_Value(value);
    v = key.bits >= 32 ? n : n & ((1u << key.bits) - 1);
  }
  if (key.rule != nullptr) v = key.rule(v);
  if (v >= key.low && v <= key.high && (key.allowed == nullptr || key.allowed(v))) {
    Store(key, v);
    // Said when the file wrote another number, or none.
    double written = 0;
    const bool plain = Parse_Number(value, key.decimal, &written);
    if (!plain || (whole ? std::trunc(written) : written) != v) {
      Console_Print(std::string(">> Fichier de configuration : ") + key.key + "=" + value + " lu comme " +
                        Number_Text(v) + "\r\n",
                    true, true);
    }
    return true;
  }
  const double fallback = Config_Number_Default(key);
  Store(key, fallback);
  Console_Print(std::string(">> Fichier de configuration : ") + key.key + "=" + value +
                    " incorrect, valeur par défaut " + Number_Text(fallback) + "\r\n",
                true, true);
  return false;
}

bool Config_Has_Known_Key(const std::string& text) {
  size_t begin = 0, end = 0;
  for (const Config_Number_Key& key : Number_Keys) {
    if (Find_Value(text, key.key, &begin, &end)) return true;
  }
  for (const char* key : {"VERSION", "ROM_SYSTEM", "ROM_BASIC", "ROM_AMSDOS", "ROM_CARTRIDGE", "FILE_FLOPPY_A",
                          "FILE_FLOPPY_B", "FILE_TAPE"}) {
    if (Find_Value(text, key, &begin, &end)) return true;
  }
  for (int n = 0; n < 256; ++n) {
    if (Find_Value(text, "EXTERNAL_ROM_" + std::to_string(n) + " ", &begin, &end)) return true;
  }
  return false;
}

std::string Config_Read_Numbers(const std::string& text) {
  std::string refused;
  for (const Config_Number_Key& key : Number_Keys) {
    if (!Config_Read_Number(text, key)) refused += (refused.empty() ? "" : ", ") + std::string(key.key);
  }
  return refused;
}

bool Config_Value_Storable(const std::string& value) { return value.find('\n') == std::string::npos; }

std::string Config_File_Name() { return (Path_Root_Folder / "Brantlow_Config.txt").string(); }

void Config_Write_File() {
  std::string out;
  // A path holding a line break would end its line there and name another file, or a
  // key, on the next: it is left out, and said.
  auto storable = [](const std::string& key, const std::string& path) {
    if (Config_Value_Storable(path)) return true;
    std::string shown;
    for (char c : path) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    Console_Print(">> Fichier de configuration : " + key + " non enregistré, le chemin contient un saut de ligne : " +
                      shown + "\r\n",
                  true, true);
    return false;
  };
  auto line = [&out, &storable](const char* key, const std::string& value) {
    out += key;
    out += '=';
    if (storable(key, value)) out += value;
    out += ";\r\n";
  };
  // "%f", with the point whatever the locale.
  char frq[64];
  const auto frq_end =
      std::to_chars(frq, frq + sizeof frq - 1, static_cast<double>(Setting_Frq_Cpu), std::chars_format::fixed, 6);
  *frq_end.ptr = 0;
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
    if (!storable("EXTERNAL_ROM_" + std::to_string(n), Setting_External_Rom[n])) continue;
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
