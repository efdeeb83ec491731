#include "app/config/config.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
std::atomic<bool> Config_Not_Written{false};

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The text keys, and VERSION, which is written but never read.
constexpr const char* Text_Keys[] = {"VERSION",       "ROM_SYSTEM",    "ROM_BASIC",     "ROM_AMSDOS",
                                     "ROM_CARTRIDGE", "FILE_FLOPPY_A", "FILE_FLOPPY_B", "FILE_TAPE"};
constexpr std::string_view Upper_Rom_Key = "EXTERNAL_ROM_";

// The keys whose values are paths (the text keys but VERSION, and the upper ROMs'): the
// only values that may hold ";".
bool Names_A_Path_Key(std::string_view key_text) {
  for (const char* key : std::span(Text_Keys).subspan(1)) {
    if (key_text.find(key) != std::string_view::npos) return true;
  }
  return key_text.find(Upper_Rom_Key) != std::string_view::npos;
}

// Whether a key of the file, then blanks and "=", begins at `at` (before `end`).
bool Key_Begins(std::string_view text, size_t at, size_t end);

// The end of a value beginning at `from` on a line ending at `line_end`: its first ";"
// (a path's: the first that ends the line or comes before the next key), else the line's
// end.
size_t Value_End(std::string_view text, size_t from, size_t line_end, bool path) {
  for (size_t p = from; p < line_end; ++p) {
    if (text[p] != ';') continue;
    if (!path) return p;
    size_t next = p + 1;
    while (next < line_end && Blank(text[next])) ++next;
    if (next == line_end || Key_Begins(text, next, line_end)) return p;
  }
  return line_end;
}

}  // namespace

Config_Values Config_Parse(const std::string& text) {
  Config_Values values;
  const std::string_view all(text);
  size_t line = 0;
  while (line < all.size()) {
    // CR LF, LF and a lone CR all end a line.
    size_t line_end = all.find_first_of("\r\n", line);
    if (line_end == std::string_view::npos) line_end = all.size();
    // The line's entries, one after the other: a key text up to "=", its value.
    size_t at = line;
    while (at < line_end) {
      const size_t in_line = all.substr(at, line_end - at).find('=');
      if (in_line == std::string_view::npos) break;
      const size_t equals = at + in_line;
      const std::string_view key_text = all.substr(at, in_line);
      const size_t end = Value_End(all, equals + 1, line_end, Names_A_Path_Key(key_text));
      values.entries.push_back({key_text, all.substr(equals + 1, end - equals - 1)});
      // Past the ";" that ended it.
      at = end + 1;
    }
    line = line_end + 1;
  }
  return values;
}

std::optional<std::string> Config_Find(const Config_Values& values, const std::string& key) {
  if (key.empty()) return std::nullopt;
  for (const Config_Entry& entry : values.entries) {
    if (entry.key_text.size() >= key.size() && entry.key_text.find(key) != std::string_view::npos) {
      return std::string(entry.value);
    }
  }
  return std::nullopt;
}

namespace {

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
  const std::optional<std::string> value = Config_Find(Config_Parse(text), key);
  return value ? Int_Value(*value) : 0;
}

float Config_Get_Float(const std::string& text, const std::string& key) {
  const std::optional<std::string> value = Config_Find(Config_Parse(text), key);
  if (!value) return 0.0f;
  const double v = Float_Value(*value);
  return std::fabs(v) > std::numeric_limits<float>::max() ? 0.0f : static_cast<float>(v);
}

std::string Config_Get_String(const std::string& text, const std::string& key) {
  return Config_Find(Config_Parse(text), key).value_or(std::string());
}

float Config_Get_Float_After_Key(const std::string& text, const std::string& key) {
  if (key.empty() || text.find(key) == std::string::npos || key.size() > text.size()) return 0.0f;
  return Parse_Float(text.substr(key.size()));
}

namespace {

// The number a value holds written plainly: digits only, or for a `decimal` value a sign,
// digits, a point and digits, with blanks around (the point whatever the locale).
bool Parse_Number(const std::string& value, bool decimal, double* number) {
  size_t first = 0, last = value.size();
  if (decimal) {
    while (first < last && Blank(value[first])) ++first;
    while (last > first && Blank(value[last - 1])) --last;
  }
  size_t i = first;
  if (decimal && i < last && (value[i] == '+' || value[i] == '-')) ++i;
  const size_t digits = i;
  while (i < last && value[i] >= '0' && value[i] <= '9') ++i;
  if (i == digits) return false;
  if (i < last) {
    if (!decimal || value[i] != '.' || i + 1 == last) return false;
    for (++i; i < last; ++i) {
      if (value[i] < '0' || value[i] > '9') return false;
    }
  }
  // Read as the value itself is read, so that a number written plainly compares equal.
  double v = 0;
  const char* from = value.data() + first + (value[first] == '+' ? 1 : 0);
  const auto done = std::from_chars(from, value.data() + last, v);
  if (done.ec != std::errc() || !std::isfinite(v)) return false;
  *number = v;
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

// Each key takes what its row gives, and the program runs on it (a country past the four
// is English, a monitor, brand, flag or offset any number, a zoom of any size). A range
// of the program's own stands only where it would not: MODELE, a machine there is;
// CRTC_TYPE and CRTC_VERSION, a chip there is; EXTENSION_MEMORY, an expansion the memory
// and the snapshots both size alike (past 7 they differ); VIDEO_DISPLAY, a mode that starts
// an emulation thread; VOL_SOUND, no negative volume (cut to 16 bits it would be the
// loudest); FRQ_SOUND, a rate the voices play. SCREEN_WIDTH and SCREEN_HEIGHT are never
// taken: any size the window had reads.
const Config_Number_Key Number_Keys[] = {
    {.key = "MODELE", .setting = &Setting_Modele, .fallback = 2, .low = 0, .high = 6, .allowed = Not_Three},
    {.key = "COUNTRY", .setting = &Setting_Country, .fallback = 0},
    {.key = "ACTIVE_DRIVE", .setting = &Setting_Active_Drive, .fallback = 1},
    {.key = "LANGUAGE", .setting = &Setting_Language, .fallback_now = Language_Default},
    {.key = "EXTENSION_MEMORY", .setting = &Setting_Extension_Memory, .fallback = 0, .low = 0, .high = 7},
    {.key = "VIDEO_TYPE", .setting = &Setting_Video_Type, .fallback = 1},
    {.key = "CRTC_TYPE", .setting = &Setting_Crtc_Type, .fallback = 0, .low = 0, .high = 4},
    {.key = "CRTC_VERSION", .setting = &Setting_Crtc_Version, .fallback = 0, .low = 0, .high = 1},
    {.key = "MARQUE", .setting = &Setting_Marque, .fallback = 7},
    {.key = "MONITOR", .setting = &Setting_Monitor, .fallback = 0},
    {.key = "VIDEO_FILTER", .setting = &Setting_Video_Filter, .fallback = 1},
    {.key = "VIDEO_DISPLAY", .setting = &Setting_Video_Display, .fallback = 0, .low = 0, .high = 2},
    {.key = "SOUND_OUTPUT", .setting = &Setting_Sound_Output, .fallback = 1},
    {.key = "VOICE_MIX", .setting = &Setting_Voice_Mix, .fallback = 1},
    {.key = "PRINTER_STATE", .setting = &Setting_Printer_State, .fallback = 1},
    {.key = "MAPPING_JOYSTICK", .setting = &Setting_Mapping_Joystick, .fallback = 0},
    {.key = "MAPPING_CLAVIER", .setting = &Setting_Mapping_Clavier, .fallback = 1},
    {.key = "OPEN_CONSOLE", .setting = &Setting_Open_Console, .fallback = 0},
    {.key = "AUTOLOAD FLOPPY", .setting = &Setting_Autoload_Floppy, .fallback = 1},
    {.key = "PROTECTED_FLOPPY_A", .setting = &Setting_Protected_Floppy_A, .fallback = 1},
    {.key = "BACKUP_FLOPPY_A", .setting = &Setting_Backup_Floppy_A, .fallback = 0},
    {.key = "PROTECTED_FLOPPY_B", .setting = &Setting_Protected_Floppy_B, .fallback = 1},
    {.key = "BACKUP_FLOPPY_B", .setting = &Setting_Backup_Floppy_B, .fallback = 0},
    {.key = "FLOPPY_B_STATE", .setting = &Setting_Floppy_B_State, .fallback = 0},
    {.key = "AUTOLOAD_TAPE", .setting = &Setting_Autoload_Tape, .fallback = 1},
    {.key = "PROTECTED_TAPE", .setting = &Setting_Protected_Tape, .fallback = 1},
    {.key = "BACKUP_TAPE", .setting = &Setting_Backup_Tape, .fallback = 1},
    {.key = "ID_EMULATOR", .setting = &Setting_Id_Emulator, .fallback = 0},
    {.key = "PROTECTED_DISK", .setting = &Setting_Protected_Disk, .fallback = 0},
    {.key = "AUTORUN_BINARY_FILE", .setting = &Setting_Autorun_Binary_File, .fallback = 1},
    {.key = "AUTOLOAD_UPDATE_FILE", .setting = &Setting_Autoload_Update_File, .fallback = 0},
    {.key = "ACTIVE_TIMELAPSE", .setting = &Setting_Active_Timelapse, .fallback = 1, .rule = Any_Is_On},
    {.key = "FRQ_TIMELAPSE", .setting = &Setting_Frq_Timelapse, .fallback = 5, .bits = 16, .rule = Frq_Timelapse_Rule},
    {.key = "TIMELAPSE_MAX_SNAPSHOT", .setting = &Setting_Timelapse_Max_Snapshot, .fallback = 600, .bits = 16,
     .rule = Max_Snapshot_Rule},
    {.key = "SCREEN_WIDTH", .setting = &Setting_Screen_Width, .fallback = 768, .bits = 16, .ignored = true},
    {.key = "FRQ_CPU", .setting = &Setting_Frq_Cpu, .fallback_now = Cpu_Default, .decimal = true},
    {.key = "VOL_SOUND", .setting = &Setting_Vol_Sound, .fallback = 10, .decimal = true, .bits = 16, .low = 0},
    {.key = "FRQ_SOUND", .setting = &Setting_Frq_Sound, .fallback = 62500, .bits = 32,
     .low = Config_Frq_Sound_Read_Lowest, .high = Config_Frq_Sound_Read_Highest},
    {.key = "SCREEN_HEIGHT", .setting = &Setting_Screen_Height, .fallback = 540, .bits = 16, .ignored = true},
    {.key = "OFFSET_X", .setting = &Setting_Offset_X, .fallback = 173, .bits = 16, .rule = Offset_X_Rule},
    {.key = "OFFSET_Y", .setting = &Setting_Offset_Y, .fallback = 55, .bits = 16, .rule = Offset_Y_Rule},
    {.key = "ZOOM_VIDEO", .setting = &Setting_Zoom_Video, .fallback = 100, .bits = 16, .rule = Zoom_Rule},
    {.key = "WINDOWS_SIZE", .setting = &Setting_Windows_Size, .fallback = 0, .bits = 16},
    {.key = "TYPE_CARTRIDGE", .setting = &Setting_Type_Cartridge, .fallback = 1, .bits = 16},
};

// The length of the name of a key of the file that begins at `at`, or 0.
size_t Key_Length_At(std::string_view text, size_t at, size_t end) {
  const std::string_view rest = text.substr(at, end - at);
  for (const Config_Number_Key& key : Number_Keys) {
    if (rest.starts_with(key.key)) return std::strlen(key.key);
  }
  for (const char* key : Text_Keys) {
    if (rest.starts_with(key)) return std::strlen(key);
  }
  if (!rest.starts_with(Upper_Rom_Key)) return 0;
  size_t n = Upper_Rom_Key.size();
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
  return n > Upper_Rom_Key.size() && n < rest.size() && rest[n] == ' ' ? n + 1 : 0;
}

bool Key_Begins(std::string_view text, size_t at, size_t end) {
  const size_t length = Key_Length_At(text, at, end);
  if (length == 0) return false;
  size_t p = at + length;
  while (p < end && Blank(text[p])) ++p;
  return p < end && text[p] == '=';
}

// What a value gives a numeric key before its rule: the number written, cut to the key's
// width; `said` is set when that is not the number written.
double Key_Value(const Config_Number_Key& key, const std::string& value, bool* said) {
  const bool whole = !std::holds_alternative<float*>(key.setting);
  double written = 0;
  const bool plain = Parse_Number(value, key.decimal, &written);
  double v = 0;
  if (key.decimal) {
    v = Float_Value(value);
    if (whole) {
      v = std::trunc(v);
      // Past 32 bits as a whole number written so; a negative one is kept for the range.
      if (v > UINT32_MAX) v = 0;
      if (v > 0 && key.bits < 32) v = std::fmod(v, static_cast<double>(uint64_t{1} << key.bits));
    } else if (std::fabs(v) > std::numeric_limits<float>::max()) {
      v = 0;
    }
  } else {
    const uint32_t n = Int_Value(value);
    v = key.bits >= 32 ? n : n & ((1u << key.bits) - 1);
  }
  *said = !plain || written != v;
  return v;
}

}  // namespace

std::span<const Config_Number_Key> Config_Number_Keys() { return Number_Keys; }

double Config_Number_Default(const Config_Number_Key& key) {
  return key.fallback_now != nullptr ? key.fallback_now() : key.fallback;
}

namespace {

bool Taken(const Config_Number_Key& key, double value) {
  return value >= key.low && value <= key.high && (key.allowed == nullptr || key.allowed(value));
}

}  // namespace

bool Config_Number_Accepted(const std::string& name, double value) {
  for (const Config_Number_Key& key : Number_Keys) {
    if (name == key.key) return Taken(key, value);
  }
  return false;
}

bool Config_Read_Number(const Config_Values& values, const Config_Number_Key& key) {
  const std::optional<std::string> found = key.ignored ? std::nullopt : Config_Find(values, key.key);
  if (!found) {
    Store(key, Config_Number_Default(key));
    return true;
  }
  const std::string& value = *found;
  bool said = false;
  double v = Key_Value(key, value, &said);
  if (key.rule != nullptr) {
    const double ruled = key.rule(v);
    said = said || ruled != v;
    v = ruled;
  }
  if (Taken(key, v)) {
    Store(key, v);
    if (said) {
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

bool Config_Has_Known_Key(const Config_Values& values) {
  for (const Config_Entry& entry : values.entries) {
    // A key's name anywhere before the "=", as the reader finds it.
    for (size_t at = 0; at < entry.key_text.size(); ++at) {
      if (Key_Length_At(entry.key_text, at, entry.key_text.size()) != 0) return true;
    }
  }
  return false;
}

std::string Config_Read_Numbers(const Config_Values& values) {
  std::string refused;
  for (const Config_Number_Key& key : Number_Keys) {
    if (!Config_Read_Number(values, key)) refused += (refused.empty() ? "" : ", ") + std::string(key.key);
  }
  return refused;
}

bool Config_Value_Storable(const std::string& value) {
  if (value.find_first_of("\r\n") != std::string::npos) return false;
  return Config_Get_String("FILE_TAPE=" + value + ";\n", "FILE_TAPE") == value;
}

std::string Config_File_Name() { return (Path_Root_Folder / "Brantlow_Config.txt").string(); }

void Config_Write_File() {
  std::string out;
  // A path holding a line break would end its line there and name another file, or a
  // key, on the next; one holding ";" and a key with its "=" would end there: it is left
  // out, and said.
  auto storable = [](const std::string& key, const std::string& path) {
    if (Config_Value_Storable(path)) return true;
    std::string shown;
    for (char c : path) shown += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    const bool broken = path.find_first_of("\r\n") != std::string::npos;
    Console_Print(">> Fichier de configuration : " + key + " non enregistré, le chemin " +
                      (broken ? "contient un saut de ligne : " : "ne se relirait pas entier : ") + shown + "\r\n",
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
  const std::filesystem::path path = Path_Root_Folder / "Brantlow_Config.txt";
  std::string error;
  if (!host::Replace_File(path, out.data(), out.size(), &error)) {
    Console_Print("Impossible d'enregistrer le fichier configuration ! \r\n ");
    Console_Print(">> Configuration non enregistrée, le fichier reste tel quel (" + error + ")\r\n", true, true);
    // The settings of this session are lost at the next start: the user is told, once
    // for a run of failures.
    if (!Config_Not_Written.exchange(true)) {
      App_Show_Error_Box(App_Main_Window,
                         "Impossible d'enregistrer le fichier configuration : " + path.string() + "\r\n" + error +
                             "\r\nLes réglages de cette session ne seront pas repris au prochain démarrage.");
    }
    return;
  }
  Config_Not_Written.store(false);
  Console_Print("Ecriture fichier configuration OK ! \r\n ");
}
