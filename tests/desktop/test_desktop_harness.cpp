// The tools the desktop tests stand on: reading text off a captured picture with the
// OS ROM's font, decoding X window dumps, and a program run on a private X server,
// found, captured and closed (the host layer's demo program).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/desktop/picture_text.h"
#include "tests/desktop/x_session.h"
#include "tests/support/testdata.h"

namespace {

using namespace desktop;

constexpr uint32_t Blue = 0x000080, Yellow = 0xFFFF00;

// Text drawn as the firmware draws it in mode 1, each screen pixel `scale` picture pixels
// wide and high, from (x0, y0); `scanlines` darkens every other picture line as a
// monitor filter might.
Picture Draw(const std::vector<std::string>& rows, const std::vector<uint8_t>& rom, int scale, int x0, int y0,
             bool scanlines) {
  Picture p;
  p.width = 700;
  p.height = 300;
  p.pixels.assign(static_cast<size_t>(p.width) * p.height, Blue);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const uint8_t* glyph = &rom[0x3800 + static_cast<uint8_t>(rows[r][c]) * 8];
      for (int l = 0; l < 8; ++l) {
        for (int b = 0; b < 8; ++b) {
          if (!((glyph[l] >> (7 - b)) & 1)) continue;
          for (int dy = 0; dy < scale; ++dy) {
            for (int dx = 0; dx < scale; ++dx) {
              const int x = x0 + (static_cast<int>(c) * 8 + b) * scale + dx;
              const int y = y0 + (static_cast<int>(r) * 8 + l) * scale + dy;
              p.pixels[static_cast<size_t>(y) * p.width + x] = Yellow;
            }
          }
        }
      }
    }
  }
  if (scanlines) {
    for (int y = 1; y < p.height; y += 2) {
      for (int x = 0; x < p.width; ++x) {
        uint32_t& c = p.pixels[static_cast<size_t>(y) * p.width + x];
        c = (c >> 1) & 0x7F7F7F;
      }
    }
  }
  return p;
}

TEST(DesktopHarness, PictureTextReadsTheFirmwareFontAtEachScaleAndPlace) {
  CPC_REQUIRE_TESTDATA(rom_path, "roms/os6128_en.rom");
  const std::vector<uint8_t> rom = testsupport::Read_File(rom_path);
  const auto font = Font_From_Os_Rom(rom_path);
  ASSERT_TRUE(font);
  const std::vector<std::string> rows = {"Ready", "print 6*7", " 42", "TEST-CAT.BAS  1K"};
  struct Case {
    int scale, x0, y0;
    bool scanlines;
  } cases[] = {{2, 0, 0, false}, {2, 13, 37, false}, {2, 7, 5, true}, {3, 10, 20, false}, {4, 3, 2, true}};
  for (const Case& c : cases) {
    const auto text = Picture_Text(Draw(rows, rom, c.scale, c.x0, c.y0, c.scanlines), *font);
    SCOPED_TRACE("scale " + std::to_string(c.scale) + " at " + std::to_string(c.x0) + "," + std::to_string(c.y0));
    EXPECT_TRUE(Has_Row(text, "Ready")) << Joined(text);
    EXPECT_TRUE(Has_Row(text, "42")) << Joined(text);
    EXPECT_TRUE(Has_Row(text, "TEST-CAT.BAS  1K")) << Joined(text);
    EXPECT_FALSE(Has_Row(text, "43"));
  }
  // A picture without text reads as nothing.
  Picture blank = Draw({}, rom, 2, 0, 0, false);
  EXPECT_EQ(Joined(Picture_Text(blank, *font)), "");
  // A ROM that cannot be read gives no font.
  EXPECT_FALSE(Font_From_Os_Rom(rom_path.parent_path() / "no such rom"));
}

// A window read again keeps the grid found for it while the text is there, and finds the
// grid anew once the text has moved (another scale or place): the reading stays right.
TEST(DesktopHarness, PictureTextKeepsTheGridItFoundUntilTheTextMoves) {
  CPC_REQUIRE_TESTDATA(rom_path, "roms/os6128_en.rom");
  const std::vector<uint8_t> rom = testsupport::Read_File(rom_path);
  const auto font = Font_From_Os_Rom(rom_path);
  ASSERT_TRUE(font);
  const std::vector<std::string> rows = {"Ready", "print 6*7", " 42", "TEST-CAT.BAS  1K"};
  Text_Placement placement;
  // Too few characters to trust: the grid is searched and not kept.
  EXPECT_TRUE(Has_Row(Picture_Text(Draw({"Ready"}, rom, 2, 13, 37, false), *font, &placement), "Ready"));
  EXPECT_EQ(placement.score, 0);
  EXPECT_TRUE(Has_Row(Picture_Text(Draw(rows, rom, 2, 13, 37, false), *font, &placement), "42"));
  EXPECT_EQ(placement.scale, 2);
  EXPECT_GE(placement.score, 10);
  // Fewer rows on the same grid still read there.
  const Text_Placement found = placement;
  EXPECT_TRUE(Has_Row(Picture_Text(Draw({"Ready", "print 6*7"}, rom, 2, 13, 37, false), *font, &placement), "print 6*7"));
  EXPECT_EQ(placement.ox, found.ox);
  EXPECT_EQ(placement.px, found.px);
  // The text drawn at another scale and place: read there, and that grid kept.
  const auto moved = Picture_Text(Draw(rows, rom, 3, 10, 20, false), *font, &placement);
  EXPECT_TRUE(Has_Row(moved, "TEST-CAT.BAS  1K")) << Joined(moved);
  EXPECT_EQ(placement.scale, 3);
}

// A dump of `w` x `h` pixels with one red, one green and one blue pixel at the start.
std::vector<uint8_t> Xwd(uint32_t w, uint32_t h, uint32_t bits, uint32_t byte_order, uint32_t colours) {
  std::vector<uint8_t> out;
  auto be32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
  };
  const uint32_t line = w * bits / 8 + 4;  // padded lines
  const uint32_t name = 8;
  const uint32_t fields[25] = {100 + name, 7, 2, 24, w, h, 0, byte_order, 32, byte_order, 32, bits, line,
                               4, 0xFF0000, 0x00FF00, 0x0000FF, 8, 256, colours, w, h, 0, 0, 0};
  for (uint32_t f : fields) be32(f);
  out.resize(out.size() + name, 'x');
  out.resize(out.size() + colours * 12, 0);
  const uint32_t rgb[3] = {0xFF0000, 0x00FF00, 0x0000FF};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t v = y == 0 && x < 3 ? rgb[x] : 0x123456;
      for (uint32_t k = 0; k < bits / 8; ++k) {
        const uint32_t shift = byte_order == 0 ? 8 * k : 8 * (bits / 8 - 1 - k);
        out.push_back(static_cast<uint8_t>(v >> shift));
      }
    }
    out.resize(out.size() + 4, 0xEE);
  }
  return out;
}

TEST(DesktopHarness, XwdDumpsOfEitherByteOrderAndDepthDecode) {
  struct Case {
    uint32_t bits, byte_order, colours;
  } cases[] = {{32, 0, 0}, {32, 1, 0}, {24, 0, 3}, {24, 1, 0}};
  for (const Case& c : cases) {
    const auto p = Read_Xwd(Xwd(5, 3, c.bits, c.byte_order, c.colours));
    ASSERT_TRUE(p) << c.bits << " " << c.byte_order;
    EXPECT_EQ(p->width, 5);
    EXPECT_EQ(p->height, 3);
    EXPECT_EQ(p->At(0, 0), 0xFF0000u);
    EXPECT_EQ(p->At(1, 0), 0x00FF00u);
    EXPECT_EQ(p->At(2, 0), 0x0000FFu);
    EXPECT_EQ(p->At(4, 2), 0x123456u);
  }
  // Cut short, or a format other than ZPixmap: refused.
  auto cut = Xwd(5, 3, 32, 0, 0);
  cut.pop_back();
  EXPECT_FALSE(Read_Xwd(cut));
  auto bitmap = Xwd(5, 3, 32, 0, 0);
  bitmap[11] = 1;
  EXPECT_FALSE(Read_Xwd(bitmap));
  EXPECT_FALSE(Read_Xwd({1, 2, 3}));
}

TEST(DesktopHarness, AProgramOnAPrivateXServerIsFoundCapturedAndClosed) {
#ifndef HOST_DEMO_PATH
  GTEST_SKIP() << "the host layer's demo program is not built (Qt 6 or SDL2 missing)";
#else
  for (const char* tool : {"Xvfb", "xdotool", "xwd"}) {
    if (!Have_Tool(tool)) GTEST_SKIP() << tool << " is missing (scripts/install-deps.sh installs it)";
  }
  X_Server x;
  ASSERT_TRUE(x.Start());
  const auto dir = std::filesystem::temp_directory_path() / ("desktop_harness_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Child demo;
  ASSERT_TRUE(demo.Start({HOST_DEMO_PATH}, {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=dummy",
                                            "ASAN_OPTIONS=detect_leaks=0"},
                         dir / "demo.log"));
  const auto window = Window_Of(x, demo.Pid());
  ASSERT_TRUE(window) << "no window of the demo program";
  // The video view shows the demo's four colour bands once the window is painted.
  std::optional<Picture> shot;
  int red = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(Bound_s(60));
  while (red == 0 && std::chrono::steady_clock::now() < end && demo.Running()) {
    shot = Capture(x, *window, dir / "shot.xwd");
    ASSERT_TRUE(shot);
    for (uint32_t c : shot->pixels) red += c == 0xD02020;
    if (red == 0) usleep(100000);
  }
  ASSERT_TRUE(shot);
  EXPECT_GE(shot->width, 768);
  EXPECT_GE(shot->height, 596);
  EXPECT_GT(red, 192 * 500) << "the red band of the test frame";
  // Closed as a window manager would: the demo ends by itself with code 0.
  ASSERT_TRUE(Close_Window(x, *window));
  EXPECT_EQ(demo.Wait(Bound_s(60) * 1000), std::optional<int>(0));
  std::filesystem::remove_all(dir);
#endif
}

}  // namespace
