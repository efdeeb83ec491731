// The configuration file "Brantlow_Config.txt" in the root folder: one "KEY=value;" line
// per setting, 8-bit text, read once at start-up and rewritten from the live settings
// after media loads and settings changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The reader's working copy: the file's lines, each ended by "\n" (a line ends at CR LF,
// at LF or at a lone CR).
extern std::string Config_Text;

// The file's "KEY=value;" entries, found once. A key is looked up as the file has
// always been read: its first occurrence anywhere in the text, the value beginning after
// the "=" that follows it and ending before the ";" after that (a line without one ends
// its value at its end). The same reading keeps what this program writes whole:
// - a key's name inside a value (a path holding "FILE_TAPE") is not that key;
// - a path value (ROM_SYSTEM, ROM_BASIC, ROM_AMSDOS, ROM_CARTRIDGE, EXTERNAL_ROM_n,
//   FILE_FLOPPY_A/B, FILE_TAPE) may hold ";": it ends at the ";" that ends its line or
//   stands before the next key ("KEY=" or "KEY ="), so that "x;y.dsk" reads back whole;
// - a key's "=" is on the key's own line: a name on a line without "=" is no key.
struct Config_Entry {
  std::string_view key_text;  // what stands before the "=" on its line (the key and any blanks)
  std::string_view value;
};
struct Config_Values {
  std::vector<Config_Entry> entries;
};
// The entries of `text`, viewing into it (it must outlive them).
Config_Values Config_Parse(const std::string& text);
// The value of the first entry naming `key`; nothing when no entry does.
std::optional<std::string> Config_Find(const Config_Values& values, const std::string& key);

// A value of digits only, non-empty and within 32 bits: its number; anything else
// (absent, empty, signed, blanks, letters, too large) gives 0.
uint32_t Config_Get_Int(const std::string& text, const std::string& key);
// A decimal number after leading blanks, up to the first character that cannot belong
// to it; 0 when absent or not a finite number.
float Config_Get_Float(const std::string& text, const std::string& key);
// The value as it stands (blanks kept); empty when absent.
std::string Config_Get_String(const std::string& text, const std::string& key);
// The number that follows `key` at the start of `text` ("csl_version 1.1"); 0 when the
// key is not there.
float Config_Get_Float_After_Key(const std::string& text, const std::string& key);

// FRQ_SOUND, the rate the PSG's stream is played at, goes from half to double its own
// (62,500) where the control panel sets it (its field and its Auto).
constexpr uint32_t Config_Frq_Sound_Lowest = 31250;
constexpr uint32_t Config_Frq_Sound_Highest = 125000;
// What the file may give it. The voices play at twice the rate: below 1,000 frames a
// second nothing of the stream is heard; above, the mixer's work for each sample it
// plays grows with the rate (at a rate of millions the sound thread no longer keeps up,
// and past 2^31 twice the rate is no rate at all), so the file takes no more than the
// panel's highest.
constexpr uint32_t Config_Frq_Sound_Read_Lowest = 500;
constexpr uint32_t Config_Frq_Sound_Read_Highest = Config_Frq_Sound_Highest;

// A numeric key of the file and the live setting it fills, read as its row of the key
// table says. A whole number is read as digits alone (anything else, a sign or a blank
// included, reads as 0, and so does a number past 32 bits) and cut to the key's `bits`
// (its low 8, 16 or 32); a `decimal` value is read as a decimal number after leading
// blanks, up to the first character that cannot belong to it, and for a whole setting
// cut toward zero, then to its `bits`. `rule`, when given, then gives what the key makes
// of that (0 becomes the default, a value past a limit the limit). An `ignored` key is
// looked up but always takes its default; an absent key takes its default too: `fallback`,
// or what `fallback_now` gives where the default depends on the host.
// Every value the table gives is taken, but where the program cannot run on it (a model
// 3, a CRTC no chip is, a memory expansion the snapshots do not size, a display mode
// that starts no emulation, a sound rate the voices cannot play, a negative volume):
// only what lies from `low` to `high`, and that `allowed` accepts when given, is taken,
// and anything else gives the default.
struct Config_Number_Key {
  const char* key;
  std::variant<uint8_t*, uint16_t*, uint32_t*, float*> setting;
  double fallback = 0;
  double (*fallback_now)() = nullptr;
  bool decimal = false;
  uint8_t bits = 8;
  double (*rule)(double) = nullptr;
  bool ignored = false;
  double low = -std::numeric_limits<double>::infinity();
  double high = std::numeric_limits<double>::infinity();
  bool (*allowed)(double) = nullptr;
};
// Every numeric key, in the order the reader takes them.
std::span<const Config_Number_Key> Config_Number_Keys();
double Config_Number_Default(const Config_Number_Key& key);
// Whether the reader would take `value` for the numeric key named `key` (false for a
// name that is no numeric key): the one source of the ranges for values that reach the
// settings from elsewhere than the file (a snapshot's).
bool Config_Number_Accepted(const std::string& key, double value);
// Sets the key's setting from the file's entries. A value written otherwise than as the
// number taken (cut, clamped, not a number) gives a red console line saying what was
// read and what was taken. A result the program cannot run on gives the default and a
// red line naming the key, the value and the default, and returns false.
bool Config_Read_Number(const Config_Values& values, const Config_Number_Key& key);
// Whether an entry names a key of the file.
bool Config_Has_Known_Key(const Config_Values& values);
// Reads every numeric key; returns the names of those refused, joined by ", ".
std::string Config_Read_Numbers(const Config_Values& values);

// Whether a path written as "KEY=value;" reads back whole: a line break in it would end
// its line, and ";" followed by a key and "=" would end its value there.
bool Config_Value_Storable(const std::string& value);
// Rewrites the file from the live settings. A path that would not read back whole is
// left out, with a red console line. A file that cannot be written is left as it was,
// said on the console with the system's reason each time, and in a box the first time
// of a run of failures (it is written after every medium loaded: one box, not one per
// disk); Config_Not_Written then stays set until a write succeeds.
void Config_Write_File();
// Set while the configuration's last write failed.
extern std::atomic<bool> Config_Not_Written;
// The file's path under the root folder.
std::string Config_File_Name();
// Where an upper ROM's stored path points: a bare name is taken from the ROM folder, as
// the system ROM names are.
std::filesystem::path Config_Upper_Rom_Path(const std::string& stored);
// What to store for a ROM loaded from `path` so that the reader finds the same file at
// the next start, whatever the current folder then: its name under the ROM folder when
// it lies there, else its absolute path (both Config_Upper_Rom_Path and the system ROM
// names take either).
std::string Config_Rom_Stored_Name(const std::filesystem::path& path);
