/*
 * Turns values into display text and bytes into values: hexadecimal, binary and grouped decimal
 * text, rounded decimals cut from printf output, little-endian fields, a byte search and
 * UTF-8/UTF-16 conversion. File reading goes through host::Read_Whole_File. A refusal status
 * becomes a bold red console line and an error box, both built from the same refusal kind.
 */
#include "app/base/format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/base/console.h"

host::Window App_Main_Window = 0;

namespace {
const char Hex_Digits[] = "0123456789ABCDEF";

// Empty pieces are dropped, so "*.a;;*.b;" gives two patterns. Looping while from <= size still
// takes the last piece, which has no ';' after it; from then passes size and the loop ends.
std::vector<std::string> Split_Patterns(const std::string& patterns) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= patterns.size()) {
    size_t semi = patterns.find(';', from);
    if (semi == std::string::npos) semi = patterns.size();
    if (semi > from) out.push_back(patterns.substr(from, semi - from));
    from = semi + 1;
  }
  return out;
}

// Cuts after the given places and never rounds. With no '.' the text comes back whole, and asking
// for more than six places keeps the six that %f printed.
std::string Cut_Float(const std::string& text, int decimals) {
  size_t dot = text.find('.');
  if (dot == std::string::npos) return text;
  if (decimals <= 0) return text.substr(0, dot);
  return text.substr(0, dot + 1 + static_cast<size_t>(decimals));
}

// Half a unit of the last kept place: 5 is divided by ten decimals + 1 times, so 2 places give
// 0.005 and 0 places give 0.5.
double Rounding_Step(int decimals) {
  double step = 5.0;
  for (int i = 0; i <= decimals; ++i) step /= 10.0;
  return step;
}
}  // namespace

void App_Show_Error_Box(host::Window owner, const std::string& text) {
  host::Message_Box(owner, text, "Erreur", host::Box_Icon::Error, host::Box_Buttons::Ok);
}

void App_Format_Hex_Digit(uint8_t nibble, char* buffer, size_t position) {
  if (nibble > 15) return;
  buffer[position] = Hex_Digits[nibble];
}

void App_Format_Hex16(char* buffer, uint16_t value) {
  for (int i = 0; i < 4; ++i) buffer[i] = Hex_Digits[(value >> (12 - 4 * i)) & 15];
}

void App_Format_Hex_Bytes(const uint8_t* source, char* buffer, size_t offset, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = source[offset + i];
    buffer[i * 3] = Hex_Digits[b >> 4];
    buffer[i * 3 + 1] = Hex_Digits[b & 15];
    buffer[i * 3 + 2] = ' ';
  }
}

// Every byte is copied except those below 32 and 173, which become '.'; values above 127 are
// copied too. No terminator is written.
void App_Format_Ascii_Column(const uint8_t* source, char* buffer, size_t offset, size_t count, size_t padding) {
  size_t p = 0;
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = source[offset + i];
    buffer[p++] = (b < 32 || b == 173) ? '.' : static_cast<char>(b);
  }
  for (size_t i = 0; i < padding; ++i) buffer[p++] = ' ';
}

// The address both labels the row and indexes source, so source is the whole image, not the row's
// start. A short row gets three blanks per missing byte, so the text column always starts at
// offset 62.
void App_Format_Hex_Dump_Row(const uint8_t* source, char* buffer, uint32_t address, size_t count) {
  if (count > 16) count = 16;
  size_t p = 0;
  for (int i = 0; i < 8; ++i) buffer[p++] = Hex_Digits[(address >> (28 - 4 * i)) & 15];
  std::memcpy(buffer + p, " : ", 3);
  p += 3;
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = source[address + i];
    buffer[p++] = Hex_Digits[b >> 4];
    buffer[p++] = Hex_Digits[b & 15];
    buffer[p++] = ' ';
  }
  for (size_t i = count; i < 16; ++i) {
    std::memcpy(buffer + p, "   ", 3);
    p += 3;
  }
  std::memcpy(buffer + p, " : ", 3);
  p += 3;
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = source[address + i];
    // One column per byte: bytes above 127 have no single-column form in UTF-8 text.
    buffer[p++] = (b <= 32 || b > 127) ? '.' : static_cast<char>(b);
  }
  buffer[p] = '\0';
}

// Without full, width 4 skips zero digits up to the first non-zero one but always writes the last
// digit: 0x1A gives "1A" and 0 gives "0". Widths other than 4, 2 and 1 give an empty string.
void App_Format_Number(uint32_t value, char* buffer, int width, int swap, int full) {
  size_t p = 0;
  if (width == 4) {
    bool started = full == 1;
    for (int i = 0; i < 8; ++i) {
      uint8_t d = (value >> (28 - 4 * i)) & 15;
      if (d != 0) started = true;
      if (started || i == 7) buffer[p++] = Hex_Digits[d];
    }
  } else if (width == 2) {
    uint8_t high = (value >> 8) & 0xFF, low = value & 0xFF;
    uint8_t first = swap ? low : high, second = swap ? high : low;
    buffer[p++] = Hex_Digits[first >> 4];
    buffer[p++] = Hex_Digits[first & 15];
    buffer[p++] = Hex_Digits[second >> 4];
    buffer[p++] = Hex_Digits[second & 15];
  } else if (width == 1) {
    buffer[p++] = Hex_Digits[(value >> 4) & 15];
    buffer[p++] = Hex_Digits[value & 15];
  }
  buffer[p] = '\0';
}

// Only the low width bits are shown, so 0x1FF at width 8 gives "11111111".
void App_Format_Binary(uint32_t value, char* buffer, int width) {
  size_t p = 0;
  if (width == 16 || width == 8 || width == 1) {
    for (int bit = width - 1; bit >= 0; --bit) buffer[p++] = ((value >> bit) & 1) ? '1' : '0';
  }
  buffer[p] = '\0';
}

std::string App_Format_Number_Locale(int32_t value, int base) {
  if (base < 2 || base > 36) return {};
  // As the C library's integer conversion: signed in base 10, the 32-bit pattern
  // otherwise, lower-case letters.
  std::string digits;
  // Only base 10 shows a sign, so -1 in base 16 gives "ffffffff". Negating in unsigned arithmetic
  // turns INT32_MIN into 2147483648 without overflow.
  bool negative = base == 10 && value < 0;
  uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // Digits come least significant first, each inserted at the front; the do-while prints 0 as "0".
  do {
    digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % base]);
    magnitude /= base;
  } while (magnitude != 0);
  if (base == 10) {
    std::string grouped;
    size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
      // A blank goes before each digit that has a multiple of three digits after it. For 1234567,
      // n is 7, so blanks go before indexes 1 and 4, giving "1 234 567".
      if (i > 0 && (n - i) % 3 == 0) grouped += ' ';
      grouped += digits[i];
    }
    digits = grouped;
  }
  return negative ? "-" + digits : digits;
}

std::string App_Format_Float(double value, int decimals) {
  char text[400];
  // The half unit added first makes the cut round. With 2 places, 1.235 prints as 1.240000 and is
  // cut to "1.24"; with 0 places, 2.5 becomes "3".
  std::snprintf(text, sizeof text, "%f", value + Rounding_Step(decimals));
  return Cut_Float(text, decimals);
}

std::string App_Format_Float_2(float value, int decimals) {
  char text[400];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value + static_cast<float>(Rounding_Step(decimals))));
  return Cut_Float(text, decimals);
}

void App_Put_U16_LE(uint8_t* pointer, uint16_t value) {
  pointer[0] = value & 0xFF;
  pointer[1] = (value >> 8) & 0xFF;
}

void App_Put_U24_LE(uint8_t* pointer, uint32_t value) {
  pointer[0] = value & 0xFF;
  pointer[1] = (value >> 8) & 0xFF;
  pointer[2] = (value >> 16) & 0xFF;
}

int16_t App_Get_I16(const uint8_t* pointer) {
  return static_cast<int16_t>(pointer[0] | (pointer[1] << 8));
}

uint32_t App_Get_U24_LE(const uint8_t* pointer) {
  return pointer[0] + pointer[1] * 256u + pointer[2] * 65536u;
}

size_t App_Find_Bytes(const uint8_t* buffer, size_t size, size_t start, size_t end, const uint8_t* pattern,
                      size_t length) {
  // An empty pattern, or one longer than end or than the buffer, finds nothing.
  if (length == 0 || length > end || length > size) return 0;
  // p stays below end, but the pattern only has to fit within size, so a match may run past end
  // but never past the buffer.
  for (size_t p = start; p < end && p + length <= size; ++p) {
    if (std::memcmp(buffer + p, pattern, length) == 0) return p + 1;
  }
  return 0;
}

int App_Is_Decimal_Digits(const std::string& text) {
  if (text.empty()) return 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
  }
  return 1;
}

// Any other refusal kind, including no refusal, gives an empty string, which the callers read as
// nothing to report.
std::string File_Refusal_Reason(const host::Open_Status& status, uint64_t maximum) {
  switch (status.refusal) {
    case host::Open_Refusal::Not_Regular: return "n'est pas un fichier ordinaire (dossier, tube ou périphérique)";
    case host::Open_Refusal::Too_Large:
      return "fait " + std::to_string(status.size) + " octets, plus que le plus grand fichier de son type (" +
             std::to_string(maximum) + " octets)";
    case host::Open_Refusal::Wrong_Size:
      return "fait " + std::to_string(status.size) + " octets, une taille qu'aucun fichier de son type n'a";
    case host::Open_Refusal::Not_Its_Kind: return "n'est pas un fichier de son type";
    default: return {};
  }
}

std::string File_Refusal_Line(const std::filesystem::path& path, const host::Open_Status& status, uint64_t maximum) {
  const std::string reason = File_Refusal_Reason(status, maximum);
  return reason.empty() ? reason : ">> Fichier refusé : " + path.string() + " " + reason + "\r\n";
}

std::string File_Refusal_Box(const std::filesystem::path& path, const host::Open_Status& status) {
  switch (status.refusal) {
    case host::Open_Refusal::Not_Regular: return "Fichier refusé : ce n'est pas un fichier ordinaire.\n" + path.string();
    case host::Open_Refusal::Too_Large: return "Fichier refusé : trop grand pour son type.\n" + path.string();
    case host::Open_Refusal::Wrong_Size:
      return "Fichier refusé : sa taille n'est pas celle d'un fichier de son type.\n" + path.string();
    case host::Open_Refusal::Not_Its_Kind: return "Fichier refusé : ce n'est pas un fichier de son type.\n" + path.string();
    default: return {};
  }
}

// An empty line means no refusal, and then neither the console nor the box is touched.
bool File_Refusal_Said(host::Window owner, const std::filesystem::path& path, const host::Open_Status& status,
                       uint64_t maximum) {
  const std::string line = File_Refusal_Line(path, status, maximum);
  if (line.empty()) return false;
  Console_Print(line, true, true);
  App_Show_Error_Box(owner, File_Refusal_Box(path, status));
  return true;
}

// The reader's result comes back unchanged either way; rules.largest is the size quoted in the
// line.
host::Whole_File File_Read_Said(host::Window owner, const std::filesystem::path& path, const host::File_Rules& rules,
                                const std::function<uint8_t*(uint64_t)>& into) {
  host::Whole_File read = host::Read_Whole_File(path, rules, into);
  File_Refusal_Said(owner, path, read.status, rules.largest);
  return read;
}

int File_Open_Dialog(host::Window owner, std::filesystem::path& out, const std::filesystem::path& folder,
                     const std::string& description, const std::string& patterns) {
  host::File_Dialog_Spec spec;
  spec.folder = folder;
  spec.filters.push_back(host::File_Filter{description, Split_Patterns(patterns)});
  auto chosen = host::Open_File_Dialog(owner, spec);
  if (!chosen) return 0;
  out = *chosen;
  return 1;
}

// The lead byte's high bits give the number of continuation bytes that follow. Bytes that lead no
// sequence (continuation bytes, 0xF8 and above) get extra 4 and become U+FFFD, using one byte.
std::u16string App_Utf16_From_Utf8(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    uint32_t cp = 0xFFFD;
    size_t used = 1;
    if (extra == 0) {
      cp = c;
    } else if (extra <= 3 && i + extra < text.size()) {
      uint32_t v = c & (0x3Fu >> extra);
      bool ok = true;
      for (size_t k = 1; k <= extra; ++k) {
        unsigned char d = static_cast<unsigned char>(text[i + k]);
        if ((d & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        v = (v << 6) | (d & 0x3F);
      }
      if (ok && v <= 0x10FFFF) {
        cp = v;
        used = extra + 1;
      }
    }
    i += used;
    // Above U+FFFF a code point becomes a surrogate pair, so U+1F600 becomes 0xD83D 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// Stops at maximum units or at a zero unit, so a full fixed-size name area needs no terminator.
std::string App_Utf8_From_Utf16(const char16_t* text, size_t maximum) {
  std::string out;
  for (size_t i = 0; i < maximum && text[i] != 0; ++i) {
    uint32_t cp = text[i];
    // A high surrogate is joined only with a low one that lies inside maximum; any other surrogate
    // becomes U+FFFD.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < maximum && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}
