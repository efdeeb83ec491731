/*
 * Reads the emulated screen back as text: each character cell's eight raster lines are rebuilt
 * from screen RAM through the CRTC start address, width and height and the gate array's mode, then
 * compared with the font in the ROM. Screen_Text_Lines does the walk; Screen_Text joins its lines
 * with newlines, and Screen_Contains searches one line at a time, so text split across rows is not
 * found.
 */
#include "tests/support/screen_text.h"

#include <cstdint>

#include "core/chips/crtc.h"
#include "core/chips/gate_array.h"
#include "core/config.h"
#include "core/memory.h"

namespace testsupport {

namespace {

constexpr uint16_t Font_Offset = 0x3800;  // 256 glyphs of 8 bytes at the top of the OS ROM

bool CRTC_Type_Is_Plus() { return core::CRTC_Type.load() == 3; }

// Screen byte `b` (0 .. 2 x R1 - 1) of raster line `line` of character row `row`.
uint8_t Screen_Byte(uint32_t row, uint32_t b, uint32_t line) {
  const CRTCState& c = CRTC_Chip;
  const uint32_t start = (static_cast<uint32_t>(c.R[12] & 0x3F) << 8) | c.R[13];
  const uint32_t ma = (start + row * c.R[1] + b / 2) & 0x3FFF;
  const uint32_t address = ((ma & 0x3000) << 2) | ((line & 7) << 11) | ((ma & 0x3FF) << 1) | (b & 1);
  return EmulatedMemory.Base_RAM[address & 0xFFFF];
}

// The 8 ink bits (leftmost pixel in bit 7) of one glyph line of cell `col`.
uint8_t Cell_Line(uint32_t mode, uint32_t row, uint32_t col, uint32_t line) {
  uint8_t bits = 0;
  switch (mode) {
    case 2:
      return Screen_Byte(row, col, line);
    case 1:
      for (uint32_t k = 0; k < 2; ++k) {
        const uint8_t v = Screen_Byte(row, col * 2 + k, line);
        for (int p = 0; p < 4; ++p) {
          // A mode 1 byte holds four pixels, pixel p in bits 7-p and 3-p; any non-zero pen counts
          // as ink.
          const bool ink = ((v >> (7 - p)) & 1) || ((v >> (3 - p)) & 1);
          if (ink) bits |= static_cast<uint8_t>(0x80 >> (k * 4 + p));
        }
      }
      return bits;
    default:
      for (uint32_t k = 0; k < 4; ++k) {
        const uint8_t v = Screen_Byte(row, col * 4 + k, line);
        // A mode 0 byte holds two pixels, the left in the 0xAA bits; each becomes one glyph
        // column, so four bytes fill the eight.
        if (v & 0xAA) bits |= static_cast<uint8_t>(0x80 >> (k * 2));
        if (v & 0x55) bits |= static_cast<uint8_t>(0x40 >> (k * 2));
      }
      return bits;
  }
}

char Match_Glyph(const uint8_t cell[8]) {
  bool blank = true;
  for (int i = 0; i < 8; ++i) blank = blank && cell[i] == 0;
  if (blank) return ' ';
  // A Plus running a cartridge has its firmware, font included, in the cartridge's page 0.
  const bool cartridge = CRTC_Type_Is_Plus() && Cartridge_Pages_Loaded.load() != 0;
  const uint8_t* font = (cartridge ? EmulatedMemory.Cartridge[0] : EmulatedMemory.Lower_ROM) + Font_Offset;
  // Only codes 33 to 126 are tried; a cell matching none of them gives '?'.
  for (int ch = 33; ch < 127; ++ch) {
    bool same = true;
    for (int i = 0; i < 8 && same; ++i) same = font[ch * 8 + i] == cell[i];
    if (same) return static_cast<char>(ch);
  }
  return '?';
}

}  // namespace

std::vector<std::string> Screen_Text_Lines() {
  const CRTCState& c = CRTC_Chip;
  const uint32_t mode = Gate_Array.Mode & 3;
  // For R1 of 40: 80 columns in mode 2, 40 in mode 1, 20 in modes 0 and 3.
  const uint32_t cols = mode == 2 ? c.R[1] * 2u : mode == 1 ? c.R[1] : c.R[1] / 2u;
  const uint32_t rows = c.R[6];
  std::vector<std::string> lines;
  for (uint32_t r = 0; r < rows; ++r) {
    std::string text;
    for (uint32_t col = 0; col < cols; ++col) {
      uint8_t cell[8];
      for (uint32_t l = 0; l < 8; ++l) cell[l] = Cell_Line(mode, r, col, l);
      text += Match_Glyph(cell);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    lines.push_back(text);
  }
  return lines;
}

std::string Screen_Text() {
  std::string all;
  for (const std::string& line : Screen_Text_Lines()) all += line + "\n";
  return all;
}

bool Screen_Contains(const std::string& text) {
  for (const std::string& line : Screen_Text_Lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace testsupport
