// The desktop program's screenshot key on a private X server: the BMP file it writes is
// the picture the window shows, pixel for pixel.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/config/folders.h"
#include "host/files.h"
#include "tests/desktop/desktop_fixture.h"

namespace {

using namespace desktop;
namespace fs = std::filesystem;

class DesktopScreenshot : public Desktop_Program_Test {};

// A 32-bit bottom-up BMP as a picture; nothing for anything else.
std::optional<Picture> Read_Bmp(const std::vector<uint8_t>& b) {
  auto le32 = [&](size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
  };
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || le32(28) % 65536 != 32) return std::nullopt;
  Picture p;
  p.width = static_cast<int>(le32(18));
  p.height = static_cast<int>(le32(22));
  if (p.width <= 0 || p.height <= 0 || b.size() != 54 + static_cast<size_t>(p.width) * p.height * 4) return std::nullopt;
  p.pixels.resize(static_cast<size_t>(p.width) * p.height);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const size_t at = 54 + (static_cast<size_t>(p.height - 1 - y) * p.width + x) * 4;
      p.pixels[static_cast<size_t>(y) * p.width + x] = uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 1]} << 8 | b[at];
    }
  }
  return p;
}

TEST_F(DesktopScreenshot, F2WritesTheWindowAsItIsShown) {
  Start_Program();
  ASSERT_FALSE(window_.empty());
  ASSERT_TRUE(Screen_Shows_Row("Ready")) << Joined(text_);
  ASSERT_TRUE(Focus(window_));
  ASSERT_TRUE(Key("F2"));
  const fs::path folder = dir_ / "SCREEN";
  // The file comes whole (written aside, then renamed): it is there once it shows.
  std::vector<fs::path> files;
  ASSERT_TRUE(Until([&] {
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path().extension() == ".bmp") files.push_back(e.path());
    }
    return !files.empty();
  })) << "no screenshot written";
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string().rfind("Brantlow_Screen_", 0), 0u) << files[0];
  const host::Whole_File read = host::Read_Whole_File(files[0]);
  ASSERT_TRUE(read.ok());
  const auto bmp = Read_Bmp(read.bytes);
  ASSERT_TRUE(bmp);
  // The status bar's figures change every 750 ms: everything above its two rows must match.
  // The window is read again until it shows what the file holds: an X server may expose a
  // strip of it (a tip or a menu going away) that is painted again a moment later.
  int differing = -1;
  Until(
      [&] {
        shot_ = Capture(x_, window_, dir_ / "shot.xwd");
        differing = -1;
        if (!shot_ || bmp->width != shot_->width || bmp->height != shot_->height) return false;
        const int compared = bmp->height - 44;
        differing = 0;
        for (int y = 0; y < compared; ++y) {
          for (int x = 0; x < bmp->width; ++x) differing += bmp->At(x, y) != shot_->At(x, y);
        }
        return differing == 0;
      },
      10);
  ASSERT_TRUE(shot_);
  // The whole window: menu bar, toolbar, picture and status bar.
  ASSERT_EQ(bmp->width, shot_->width);
  ASSERT_EQ(bmp->height, shot_->height);
  if (differing != 0) {
    Write_Png(*bmp, dir_ / "bmp.png");
    Write_Png(*shot_, dir_ / "screen.png");
  }
  EXPECT_EQ(differing, 0);
  // And it shows the machine's screen.
  EXPECT_TRUE(Has_Row(Picture_Text(*bmp, *font_), "Ready"));
}

}  // namespace
