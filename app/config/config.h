// The configuration file "Brantlow_Config.txt" in the root folder: one "KEY=value;" line
// per setting, 8-bit text, read once at start-up and rewritten from the live settings
// after media loads and settings changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>

// The reader's working copy: the file's lines, each ended by "\n" (carriage returns
// dropped). Keys are looked up only at the start of a line.
extern std::string Config_Text;

// The value of `key`: the text after the "=" that follows the key, up to the last ";"
// of the line (or the line's end), so that a path holding ";" is read whole. Keys match
// only at the start of a line and only when "=" (after blanks) follows them.
// Digits only and within 32 bits: the number; anything else (absent, empty, signed,
// blanks, letters, too large) gives 0.
uint32_t Config_Get_Int(const std::string& text, const std::string& key);
// A decimal number after leading blanks; 0 when absent or not a finite number.
float Config_Get_Float(const std::string& text, const std::string& key);
// The value as it stands (blanks kept); empty when absent.
std::string Config_Get_String(const std::string& text, const std::string& key);
// The number that follows `key` at the start of `text` ("csl_version 1.1"); 0 when the
// key is not there.
float Config_Get_Float_After_Key(const std::string& text, const std::string& key);

// FRQ_SOUND, the rate the PSG's stream is played at, goes from half to double its own
// (62,500): what the reader takes, and what the control panel's Auto stores at most.
constexpr uint32_t Config_Frq_Sound_Lowest = 31250;
constexpr uint32_t Config_Frq_Sound_Highest = 125000;

// A numeric key of the file and the live setting it fills. A whole number is read as
// digits alone (anything else, a sign or a blank included, reads as 0, and so does a
// number past 32 bits) and cut to the key's `bits` (its low 8, 16 or 32); a `decimal`
// value is read as a decimal number after leading blanks, up to the first character that
// cannot belong to it, then cut toward zero for a whole setting. `rule`, when given, then
// gives what the key makes of that (0 becomes the default, a value past a limit the
// limit). The result is taken when it is from `low` to `high` and `allowed`, when given,
// accepts it: outside that it would make no machine (a model 3, a CRTC no chip is, a
// display mode that starts no emulation), and the key takes its default: `fallback`, or
// what `fallback_now` gives where the default depends on the host. An `ignored` key is
// looked up but always takes its default. An absent key takes its default too.
struct Config_Number_Key {
  const char* key;
  std::variant<uint8_t*, uint16_t*, uint32_t*, float*> setting;
  double low, high;
  double fallback = 0;
  double (*fallback_now)() = nullptr;
  bool decimal = false;
  bool (*allowed)(double) = nullptr;
  uint8_t bits = 8;
  double (*rule)(double) = nullptr;
  bool ignored = false;
};
// Every numeric key, in the order the reader takes them.
std::span<const Config_Number_Key> Config_Number_Keys();
double Config_Number_Default(const Config_Number_Key& key);
// Whether the reader would take `value` for the numeric key named `key` (false for a
// name that is no numeric key): the one source of the ranges for values that reach the
// settings from elsewhere than the file (a snapshot's).
bool Config_Number_Accepted(const std::string& key, double value);
// Sets the key's setting from `text`. A value written otherwise than as the number
// taken (cut, clamped, not a number) gives a red console line saying what was read and
// what was taken. A result the key refuses gives the default and a red line naming the
// key, the value and the default, and returns false.
bool Config_Read_Number(const std::string& text, const Config_Number_Key& key);
// Whether a line of `text` (the reader's working copy) holds a key of the file.
bool Config_Has_Known_Key(const std::string& text);
// Reads every numeric key; returns the names of those refused, joined by ", ".
std::string Config_Read_Numbers(const std::string& text);

// Whether a text value written as "KEY=value;" reads back whole (a line break in it
// would end its line).
bool Config_Value_Storable(const std::string& value);
// Rewrites the file from the live settings. A path that would not read back whole is
// left out, with a red console line.
void Config_Write_File();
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
