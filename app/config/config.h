// The configuration file "Brantlow_Config.txt" in the root folder: one "KEY=value;" line
// per setting, 8-bit text, read once at start-up and rewritten from the live settings
// after media loads and settings changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// The reader's working copy: the file's lines, each ended by "\n" (carriage returns
// dropped). Keys are looked up only at the start of a line.
extern std::string Config_Text;

// The value of `key`: the text after the "=" that follows the key, up to the first ";"
// of the line (or the line's end). Keys match only at the start of a line and only when
// "=" (after blanks) follows them.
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

// Rewrites the file from the live settings.
void Config_Write_File();
// The file's path under the root folder.
std::string Config_File_Name();
// Where an upper ROM's stored path points: a bare name is taken from the ROM folder, as
// the system ROM names are.
std::filesystem::path Config_Upper_Rom_Path(const std::string& stored);
