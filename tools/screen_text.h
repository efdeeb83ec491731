// Reads the characters the firmware printed, through the core's public functions: each
// character cell of the screen (its place from the CRTC's start address, width and row
// height, its layout from the Gate Array's mode) is matched against the font of the
// machine's own firmware (the lower ROM, or on a Plus running a cartridge the
// cartridge's first page). Blank cells read as spaces, cells that match no glyph as '?'.
// Modes 0, 1 and 2; any pen other than the paper (pen 0) counts as ink. Used by cpc-run
// and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Core.h"

namespace cpcdriver {

namespace screen_text_detail {

constexpr uint16_t Font_Offset = 0x3800;  // 256 glyphs of 8 bytes at the top of the OS ROM

struct Screen {
  const uint8_t* ram;   // the base 64 KB the video reads
  const uint8_t* font;  // 256 glyphs of 8 bytes
  uint32_t width;       // R1: characters of two bytes per row
  uint32_t start;       // R12/R13, the screen's start address
};

// Screen byte `b` (0 .. 2 x R1 - 1) of raster line `line` of character row `row`.
inline uint8_t Screen_Byte(const Screen& s, uint32_t row, uint32_t b, uint32_t line) {
  const uint32_t ma = (s.start + row * s.width + b / 2) & 0x3FFF;
  const uint32_t address = ((ma & 0x3000) << 2) | ((line & 7) << 11) | ((ma & 0x3FF) << 1) | (b & 1);
  return s.ram[address & 0xFFFF];
}

// The 8 ink bits (leftmost pixel in bit 7) of one glyph line of cell `col`.
inline uint8_t Cell_Line(const Screen& s, uint32_t mode, uint32_t row, uint32_t col, uint32_t line) {
  uint8_t bits = 0;
  switch (mode) {
    case 2:
      return Screen_Byte(s, row, col, line);
    case 1:
      for (uint32_t k = 0; k < 2; ++k) {
        const uint8_t v = Screen_Byte(s, row, col * 2 + k, line);
        for (int p = 0; p < 4; ++p) {
          const bool ink = ((v >> (7 - p)) & 1) || ((v >> (3 - p)) & 1);
          if (ink) bits |= static_cast<uint8_t>(0x80 >> (k * 4 + p));
        }
      }
      return bits;
    default:
      for (uint32_t k = 0; k < 4; ++k) {
        const uint8_t v = Screen_Byte(s, row, col * 4 + k, line);
        if (v & 0xAA) bits |= static_cast<uint8_t>(0x80 >> (k * 2));
        if (v & 0x55) bits |= static_cast<uint8_t>(0x40 >> (k * 2));
      }
      return bits;
  }
}

inline char Match_Glyph(const uint8_t* font, const uint8_t cell[8]) {
  bool blank = true;
  for (int i = 0; i < 8; ++i) blank = blank && cell[i] == 0;
  if (blank) return ' ';
  for (int ch = 33; ch < 127; ++ch) {
    bool same = true;
    for (int i = 0; i < 8 && same; ++i) same = font[ch * 8 + i] == cell[i];
    if (same) return static_cast<char>(ch);
  }
  return '?';
}

}  // namespace screen_text_detail

// One string per character row of the screen, trailing spaces removed.
inline std::vector<std::string> Screen_Text_Lines() {
  namespace d = screen_text_detail;
  CoreParamOut out{};
  Core_Get_Param_OUT(&out);
  // The ROM view puts the lower ROM, or a Plus cartridge's first page, at #0000.
  const uint8_t* font = Core_GA_Get_Current_Memory_Address_ROM(d::Font_Offset);
  const uint32_t r1 = static_cast<uint32_t>(Core_CRTC_Read_Register(1)) & 0xFF;
  const uint32_t rows = static_cast<uint32_t>(Core_CRTC_Read_Register(6)) & 0xFF;
  const uint32_t start = ((static_cast<uint32_t>(Core_CRTC_Read_Register(12)) & 0x3F) << 8) |
                         (static_cast<uint32_t>(Core_CRTC_Read_Register(13)) & 0xFF);
  const d::Screen s{out.Base_RAM, font, r1, start};
  const uint32_t mode = Core_GA_Read_Register(0) & 3;
  const uint32_t cols = mode == 2 ? r1 * 2u : mode == 1 ? r1 : r1 / 2u;
  std::vector<std::string> lines;
  if (s.ram == nullptr) return lines;
  for (uint32_t r = 0; r < rows; ++r) {
    std::string text;
    for (uint32_t col = 0; col < cols; ++col) {
      uint8_t cell[8];
      for (uint32_t l = 0; l < 8; ++l) cell[l] = d::Cell_Line(s, mode, r, col, l);
      text += d::Match_Glyph(font, cell);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    lines.push_back(text);
  }
  return lines;
}

// The rows joined with '\n' (each row ended by one).
inline std::string Screen_Text() {
  std::string all;
  for (const std::string& line : Screen_Text_Lines()) all += line + "\n";
  return all;
}

// True when some row contains `text`.
inline bool Screen_Contains(const std::string& text) {
  for (const std::string& line : Screen_Text_Lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace cpcdriver
