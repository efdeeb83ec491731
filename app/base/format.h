// Small text, number and byte helpers of the user interface: hexadecimal and binary
// text, dump rows, grouped and rounded numbers, little-endian fields, a bounded byte
// search, the error box, and whole-file reading with its error reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/ui.h"

// The program's main window (owner of error boxes and file dialogs); 0 until it exists.
extern host::Window App_Main_Window;

// MessageBox with the caption "Erreur" and the error icon.
void App_Show_Error_Box(host::Window owner, const std::string& text);

// Upper-case hexadecimal digits written at positions of the caller's buffer.
void App_Format_Hex_Digit(uint8_t nibble, char* buffer, size_t position);
void App_Format_Hex16(char* buffer, uint16_t value);
// For each of `count` bytes from source + offset: two digits and a blank.
void App_Format_Hex_Bytes(const uint8_t* source, char* buffer, size_t offset, size_t count);
// Each byte as itself, or "." below 32 and for 173; then `padding` blanks.
void App_Format_Ascii_Column(const uint8_t* source, char* buffer, size_t offset, size_t count, size_t padding);
// One dump row: address, " : ", up to 16 bytes in hexadecimal padded to 16 columns,
// " : ", one character per byte. Terminated; needs 8 + 3 + 48 + 3 + 16 + 1 characters.
void App_Format_Hex_Dump_Row(const uint8_t* source, char* buffer, uint32_t address, size_t count);
// Width 4: 8 digits (full 1) or without leading zeros; width 2: 4 digits, the low byte
// first when swap is set; width 1: 2 digits. Terminated.
void App_Format_Number(uint32_t value, char* buffer, int width, int swap, int full);
// Width 16, 8 or 1 binary digits, most significant first; other widths: empty. Terminated.
void App_Format_Binary(uint32_t value, char* buffer, int width);

// Decimal with blanks between groups of three digits; other bases without grouping.
std::string App_Format_Number_Locale(int32_t value, int base);
// Rounded to `decimals` places and shown with that many.
std::string App_Format_Float(double value, int decimals);
std::string App_Format_Float_2(float value, int decimals);

void App_Put_U16_LE(uint8_t* pointer, uint16_t value);
void App_Put_U24_LE(uint8_t* pointer, uint32_t value);
int16_t App_Get_I16(const uint8_t* pointer);
uint32_t App_Get_U24_LE(const uint8_t* pointer);
// First position p in [start, end) where the pattern matches wholly inside the buffer
// of `size` bytes: p + 1; 0 when none (so a match at 0 gives 1).
size_t App_Find_Bytes(const uint8_t* buffer, size_t size, size_t start, size_t end,
                      const uint8_t* pattern, size_t length);
// 1 when non-empty and all "0"-"9".
int App_Is_Decimal_Digits(const std::string& text);

// The console line and the box text of a file refused by its kind's rules: not a regular
// file (a folder, a FIFO, a device), larger than `maximum` (the largest of its kind), of a
// size or content its kind cannot have. Empty for any other outcome.
std::string File_Refusal_Line(const std::filesystem::path& path, const host::Open_Status& status, uint64_t maximum);
// The reason alone, as the line gives it after the path.
std::string File_Refusal_Reason(const host::Open_Status& status, uint64_t maximum);
std::string File_Refusal_Box(const std::filesystem::path& path, const host::Open_Status& status);
// Gives that line and box (owned by `owner`); false, nothing said, for any other outcome.
bool File_Refusal_Said(host::Window owner, const std::filesystem::path& path, const host::Open_Status& status,
                       uint64_t maximum);
// The whole file through the one reader (host::Read_Whole_File) by its kind's rules, a
// refusal by those rules said as above. A file not opened, not read or too large for the
// memory says nothing: each caller names its kind in its own line.
host::Whole_File File_Read_Said(host::Window owner, const std::filesystem::path& path, const host::File_Rules& rules,
                                const std::function<uint8_t*(uint64_t)>& into = {});
// The chosen path, or 0 when cancelled.
int File_Open_Dialog(host::Window owner, std::filesystem::path& out, const std::filesystem::path& folder,
                     const std::string& description, const std::string& patterns);

// UTF-8 <-> UTF-16 for the name areas of the core's records. Invalid bytes become U+FFFD.
std::u16string App_Utf16_From_Utf8(const std::string& text);
std::string App_Utf8_From_Utf16(const char16_t* text, size_t maximum);
