// Reads the characters shown in a picture of the emulated screen (a window capture), by
// matching each character cell against the font of an OS ROM. The picture's scale and
// the place of the character grid are found by trying each and keeping the one where
// most cells read as characters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/desktop/x_session.h"

namespace desktop {

// The printable glyphs (32..126) of a 16 KB OS ROM, keyed by their 8 x 8 bits (first row
// in the top byte, leftmost pixel in bit 7 of each row).
struct Font {
  std::unordered_map<uint64_t, char> glyphs;
};
std::optional<Font> Font_From_Os_Rom(const std::filesystem::path& rom);

// The rows of text found in the picture, trailing spaces removed; blank cells read as
// spaces and cells matching no glyph as '?'. A pixel counts as ink when it is brighter
// than half-way (the firmware's yellow on blue), averaged over each screen pixel.
// `scales` are the picture pixels per mode 1 screen pixel to try.
std::vector<std::string> Picture_Text(const Picture& picture, const Font& font,
                                      const std::vector<int>& scales = {2, 3, 4});

// Where a window's character grid was last found, so that reading the same window again
// takes one grid instead of every scale and place (a tenth of a second or more on a
// loaded host, while a key is held until its echo shows).
struct Text_Placement {
  int scale = 0, px = 0, py = 0, ox = 0, oy = 0;
  int score = 0;  // characters read there when it was found
};
// As above, the grid tried first at `placement`: kept while it reads at least half as
// many characters as when it was found, else searched again (and kept once it reads 10
// or more).
std::vector<std::string> Picture_Text(const Picture& picture, const Font& font, Text_Placement* placement);

// True when a row, spaces at both ends removed, is exactly `text`.
bool Has_Row(const std::vector<std::string>& rows, const std::string& text);
// The rows joined with newlines, for messages.
std::string Joined(const std::vector<std::string>& rows);

}  // namespace desktop
