/*
 * Builds a table from the OS ROM's 8 x 8 font bytes, turns a capture into an ink grid for each
 * scale and phase within a screen pixel, cuts the grid into cells at each of the 64 cell offsets,
 * and looks each cell's bits up in the table. Best_Reading keeps the combination that matches the
 * most characters other than '_'. The placement-taking Picture_Text first rereads at a stored
 * combination and searches again only when that reads under half as many characters.
 */
#include "tests/desktop/picture_text.h"

#include "tests/support/testdata.h"

namespace desktop {

namespace {

// Font_From_Os_Rom rejects a ROM of any other size; character ch's glyph is the 8 bytes at
// Font_Offset + ch * 8, so 'A' (65) starts at 0x3A08.
constexpr size_t Os_Rom_Size = 16384;
constexpr size_t Font_Offset = 0x3800;

// Weights are per thousand and add up to 1000, so the result stays in 0..255, with white giving
// 255.
int Luma(uint32_t rgb) {
  return (static_cast<int>((rgb >> 16) & 0xFF) * 299 + static_cast<int>((rgb >> 8) & 0xFF) * 587 +
          static_cast<int>(rgb & 0xFF) * 114) / 1000;
}

struct Reading {
  int score = -1;
  std::vector<std::string> rows;
};

// The grid of screen pixels for one scale and one phase inside a screen pixel: ink when
// the pixel's block is brighter than half-way on average.
std::vector<uint8_t> Ink_Grid(const Picture& p, int scale, int px, int py, int* gw, int* gh) {
  *gw = (p.width - px) / scale;
  *gh = (p.height - py) / scale;
  std::vector<uint8_t> grid(static_cast<size_t>(*gw) * *gh);
  for (int y = 0; y < *gh; ++y) {
    for (int x = 0; x < *gw; ++x) {
      int sum = 0;
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) sum += Luma(p.At(px + x * scale + dx, py + y * scale + dy));
      }
      // The threshold averages 120 per picture pixel: at scale 2 the four pixels must sum above
      // 480.
      grid[static_cast<size_t>(y) * *gw + x] = sum > 120 * scale * scale ? 1 : 0;
    }
  }
  return grid;
}

Reading Read_Grid(const std::vector<uint8_t>& grid, int gw, int gh, int ox, int oy, const Font& font) {
  Reading r;
  r.score = 0;
  // Only whole cells are read; a partial cell at the bottom or right edge is dropped.
  for (int cy = 0; oy + cy * 8 + 8 <= gh; ++cy) {
    std::string row;
    for (int cx = 0; ox + cx * 8 + 8 <= gw; ++cx) {
      uint64_t key = 0;
      for (int l = 0; l < 8; ++l) {
        const uint8_t* line = &grid[static_cast<size_t>(oy + cy * 8 + l) * gw + ox + cx * 8];
        uint64_t bits = 0;
        for (int b = 0; b < 8; ++b) bits = (bits << 1) | line[b];
        key = (key << 8) | bits;
      }
      // An all-zero cell is blank, so it reads as a space and adds nothing to the score.
      if (key == 0) {
        row += ' ';
        continue;
      }
      const auto it = font.glyphs.find(key);
      if (it == font.glyphs.end()) {
        // An unmatched cell adds nothing to the score either.
        row += '?';
      } else {
        row += it->second;
        // An edge between the dark screen and the light status bar below it reads as a
        // row of '_': it must not outscore a screen holding only a few words.
        if (it->second != '_') ++r.score;
      }
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    r.rows.push_back(row);
  }
  return r;
}

}  // namespace

std::optional<Font> Font_From_Os_Rom(const std::filesystem::path& rom) {
  const std::vector<uint8_t> bytes = testsupport::Read_File(rom);
  if (bytes.size() != Os_Rom_Size) return std::nullopt;
  Font font;
  // emplace keeps the first character when two glyphs share the same bits.
  for (int ch = 33; ch < 127; ++ch) {
    uint64_t key = 0;
    for (int l = 0; l < 8; ++l) key = (key << 8) | bytes[Font_Offset + ch * 8 + l];
    font.glyphs.emplace(key, static_cast<char>(ch));
  }
  return font;
}

namespace {

Reading Best_Reading(const Picture& picture, const Font& font, const std::vector<int>& scales, Text_Placement* where) {
  Reading best;
  for (int scale : scales) {
    // Skips a scale at which not even one 8 x 8 cell fits the picture.
    if (scale <= 0 || picture.width < scale * 8 || picture.height < scale * 8) continue;
    for (int py = 0; py < scale; ++py) {
      for (int px = 0; px < scale; ++px) {
        int gw = 0, gh = 0;
        const std::vector<uint8_t> grid = Ink_Grid(picture, scale, px, py, &gw, &gh);
        for (int oy = 0; oy < 8; ++oy) {
          for (int ox = 0; ox < 8; ++ox) {
            Reading r = Read_Grid(grid, gw, gh, ox, oy, font);
            // The strict comparison keeps the earliest combination on a tie: the first scale
            // listed, then the lowest phases and offsets.
            if (r.score > best.score) {
              best = std::move(r);
              *where = {scale, px, py, ox, oy, best.score};
            }
          }
        }
      }
    }
  }
  return best;
}

}  // namespace

std::vector<std::string> Picture_Text(const Picture& picture, const Font& font, const std::vector<int>& scales) {
  Text_Placement ignored;
  return Best_Reading(picture, font, scales, &ignored).rows;
}

std::vector<std::string> Picture_Text(const Picture& picture, const Font& font, Text_Placement* placement) {
  const Text_Placement& p = *placement;
  // A score above 0 means a placement was stored; the size check is needed because the window may
  // have shrunk since then.
  if (p.score > 0 && picture.width >= p.scale * 8 + p.px && picture.height >= p.scale * 8 + p.py) {
    int gw = 0, gh = 0;
    const std::vector<uint8_t> grid = Ink_Grid(picture, p.scale, p.px, p.py, &gw, &gh);
    Reading r = Read_Grid(grid, gw, gh, p.ox, p.oy, font);
    // For example, a grid found with 40 characters is kept while it reads 20 or more.
    if (r.score * 2 >= p.score) return r.rows;
  }
  Text_Placement found;
  Reading best = Best_Reading(picture, font, {2, 3, 4}, &found);
  // A result under 10 characters leaves the stored placement unchanged, so a nearly blank screen
  // does not fix the grid.
  if (found.score >= 10) *placement = found;
  return best.rows;
}

bool Has_Row(const std::vector<std::string>& rows, const std::string& text) {
  for (const std::string& row : rows) {
    const auto first = row.find_first_not_of(' ');
    if (first != std::string::npos && row.substr(first) == text) return true;
  }
  return false;
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& row : rows) {
    if (row.find_first_not_of(" ?") == std::string::npos) continue;  // blank or unreadable
    out += row + "\n";
  }
  return out;
}

}  // namespace desktop
