// Frame presentation: the geometry of the picture in its view, the copy window taken
// out of the core's frame buffer for every offset, and the picture a booted 6128 shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/video/video_out.h"
#include "tests/app/shell_run_fixture.h"

namespace {

TEST(ShellVideo, GeometryTable) {
  struct Case {
    int width, height;
    uint16_t zoom;
    float scale, left, right, bottom;
  };
  const Case cases[] = {
      {768, 540, 100, 1.0f, 0.0f, 768.0f, 1080.0f},       // rows 0..269 fill the window, two lines each
      {1000, 540, 100, 1.0f, 116.0f, 884.0f, 1080.0f},    // centred
      {700, 540, 100, 1.0f, 0.0f, 768.0f, 1080.0f},       // narrower: the right 68 columns are cut
      {800, 675, 100, 1.25f, -80.0f, 880.0f, 1350.0f},    // wider than the window: overflows both sides
      {768, 540, 200, 2.0f, 0.0f, 1536.0f, 2160.0f},      // zoom at creation
      {768, 540, 0, 1.0f, 0.0f, 768.0f, 1080.0f},         // resizing ignores the zoom
      {1536, 1080, 100, 2.0f, 0.0f, 1536.0f, 2160.0f},
  };
  for (const Case& c : cases) {
    const Video_Geometry g = Video_Compute_Geometry(c.width, c.height, c.zoom);
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " zoom " + std::to_string(c.zoom));
    EXPECT_FLOAT_EQ(g.scale, c.scale);
    EXPECT_FLOAT_EQ(g.destination.left, c.left);
    EXPECT_FLOAT_EQ(g.destination.top, 0.0f);
    EXPECT_FLOAT_EQ(g.destination.right, c.right);
    EXPECT_FLOAT_EQ(g.destination.bottom, c.bottom);
  }
}

TEST(ShellVideo, PlusAndLaterMonitorsStartSixteenPixelsLeft) {
  struct Case {
    uint8_t crtc, monitor;
    int column;
  };
  const Case cases[] = {{0, 0, 173}, {1, 1, 173}, {2, 0, 173}, {4, 1, 173},
                        {3, 0, 157}, {0, 2, 157}, {4, 3, 157}, {3, 3, 157}};
  for (const Case& c : cases) EXPECT_EQ(Video_Start_Column(173, c.crtc, c.monitor), c.column);
  EXPECT_EQ(Video_Start_Column(5, 3, 0), -11);
}

// Every offset, in range or far out: each presented pixel is the frame buffer's element
// the contiguous run points at, or black where that run leaves the buffer; the opaque
// copy (the one a view draws) is the same with the fourth byte set. The frame buffer is
// a heap block of exactly its size, so the sanitizer build catches any read past either
// end.
TEST(ShellVideo, NoReadOutsideTheFrameBufferForAnyOffset) {
  constexpr int64_t Elements = int64_t{Core_Frame_Width} * Core_Frame_Lines;
  std::vector<uint32_t> frame(static_cast<size_t>(Elements));
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint32_t>(i + 1);
  std::vector<uint32_t> pixels(size_t{Video_Bitmap_Width} * Video_Bitmap_Height, 0xDEADBEEF);
  const uint16_t xs[] = {0, 1, 15, 16, 17, 173, 256, 257, 700, 1023, 1024, 2000, 65535};
  const uint16_t ys[] = {0, 1, 55, 80, 81, 200, 349, 350, 351, 65535};
  const uint8_t crtcs[] = {0, 3};
  for (const bool opaque : {false, true}) {
    const uint32_t fourth = opaque ? 0xFF000000u : 0u;
    for (uint16_t x : xs) {
      for (uint16_t y : ys) {
        for (uint8_t crtc : crtcs) {
          Video_Copy_Frame(frame.data(), pixels.data(), x, y, crtc, 0, opaque);
          const int64_t column = Video_Start_Column(x, crtc, 0);
          int wrong = 0;
          for (int r = 0; r < Video_Bitmap_Height && wrong < 3; ++r) {
            for (int c = 0; c < Video_Bitmap_Width; ++c) {
              const int64_t line = int64_t{y} + r;
              const int64_t index = line * Core_Frame_Width + column + c;
              const bool inside = r < Core_Frame_Lines && line < Core_Frame_Lines && index >= 0 && index < Elements;
              const uint32_t expected = (inside ? frame[static_cast<size_t>(index)] : 0u) | fourth;
              if (pixels[size_t(r) * Video_Bitmap_Width + c] != expected) {
                ADD_FAILURE() << "offset " << x << "," << y << " crtc " << int(crtc) << " opaque " << opaque << " row "
                              << r << " col " << c;
                ++wrong;
                break;
              }
            }
          }
        }
      }
    }
  }
}

// The copy a view is given compares as it writes: whatever the buffer held, the picture is
// the plain opaque copy's, and the rows reported are those where it differs from the
// frame on show, none for the same frame again.
TEST(ShellVideo, TheComparedCopyWritesThePlainPictureAndTellsTheRowsItChanged) {
  constexpr size_t Elements = size_t{Core_Frame_Width} * Core_Frame_Lines;
  constexpr size_t Pixels = size_t{Video_Bitmap_Width} * Video_Bitmap_Height;
  struct Case {
    uint16_t x, y;
    uint8_t crtc;
    std::vector<std::pair<int, int>> changed;  // (line, column of the window) changed in the second frame
    int top, bottom;                           // rows it reports
  };
  const Case cases[] = {
      {173, 55, 0, {{65, 5}}, 10, 11},
      {173, 55, 3, {{65, 5}, {95, 700}}, 10, 41},
      {0, 0, 0, {{0, 0}, {349, 767}}, 0, 350},
      {173, 55, 0, {{54, 5}, {30, 100}}, 0, 0},     // lines above the window
      {173, 55, 0, {{65, 768}, {70, -1}}, 0, 0},    // columns either side of it
      {173, 300, 0, {{320, 10}}, 20, 21},           // a window running past the last line
      {5, 0, 3, {{3, 12}}, 3, 4},                   // a window starting before the buffer
  };
  std::vector<uint32_t> frame0(Elements), frame1(Elements);
  for (size_t i = 0; i < Elements; ++i) {
    frame0[i] = static_cast<uint32_t>(i * 7 + 3) & 0xFFFFFF;
    frame1[i] = static_cast<uint32_t>(i + 1) & 0xFFFFFF;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " crtc " + std::to_string(c.crtc));
    std::vector<uint32_t> frame2 = frame1;
    const int64_t column = Video_Start_Column(c.x, c.crtc, 0);
    for (const auto& [line, col] : c.changed) {
      const int64_t at = int64_t{line} * Core_Frame_Width + column + col;
      if (at >= 0 && at < int64_t(Elements)) frame2[size_t(at)] ^= 0x00010101u;
    }
    std::vector<uint32_t> plain1(Pixels), plain2(Pixels);
    Video_Copy_Frame(frame1.data(), plain1.data(), c.x, c.y, c.crtc, 0, true);
    Video_Copy_Frame(frame2.data(), plain2.data(), c.x, c.y, c.crtc, 0, true);
    // Into a buffer of unknown content, nothing to compare with: every row.
    std::vector<uint32_t> a(Pixels, 0xDEADBEEF), b(Pixels, 0xDEADBEEF);
    host::Video_Rows rows = Video_Copy_Frame_Compared(frame1.data(), a.data(), false, nullptr, c.x, c.y, c.crtc, 0);
    EXPECT_EQ(a, plain1);
    EXPECT_EQ(rows.top, 0);
    EXPECT_EQ(rows.bottom, Video_Bitmap_Height);
    // A buffer last holding another frame of the layout, compared with the frame on show.
    Video_Copy_Frame_Compared(frame0.data(), b.data(), false, nullptr, c.x, c.y, c.crtc, 0);
    rows = Video_Copy_Frame_Compared(frame2.data(), b.data(), true, a.data(), c.x, c.y, c.crtc, 0);
    EXPECT_EQ(b, plain2);
    EXPECT_EQ(rows.top, c.top);
    EXPECT_EQ(rows.bottom, c.bottom);
    // A buffer holding the frame on show but for the rows it is told of: rewritten there,
    // and where the new frame changed.
    std::vector<uint32_t> shown = a, held = a;
    std::fill(held.begin() + 3 * Video_Bitmap_Width, held.begin() + 9 * Video_Bitmap_Width, 0x12345678u);
    rows = Video_Copy_Frame_Compared(frame2.data(), held.data(), true, shown.data(), c.x, c.y, c.crtc, 0, {3, 9});
    EXPECT_EQ(held, plain2);
    EXPECT_EQ(rows.top, c.top);
    EXPECT_EQ(rows.bottom, c.bottom);
    // The same frame again.
    rows = Video_Copy_Frame_Compared(frame2.data(), a.data(), true, b.data(), c.x, c.y, c.crtc, 0);
    EXPECT_EQ(a, plain2);
    EXPECT_EQ(rows.top, rows.bottom);
  }
}

// The 6128's boot text, looked for in the presented picture itself: glyphs of the OS
// ROM's font, each 8 x 8 CPC pixels of mode 1 (two picture columns per pixel, one row
// per line), ink and paper of one colour each.
bool Picture_Shows(const host::Video_Frame& picture, const std::vector<uint8_t>& os_rom, const std::string& text) {
  constexpr int Font = 0x3800;
  const int width = picture.width, rows = 270;  // the rows that fall inside the window
  if (width <= 0 || picture.pixels.size() < size_t(width) * rows) return false;
  const int span = int(text.size()) * 16;
  for (int y = 0; y + 8 <= rows; ++y) {
    for (int x = 0; x + span <= width; ++x) {
      uint32_t ink = 0, paper = 0;
      bool have_ink = false, have_paper = false, ok = true;
      for (size_t i = 0; i < text.size() && ok; ++i) {
        for (int row = 0; row < 8 && ok; ++row) {
          const uint8_t bits = os_rom[Font + uint8_t(text[i]) * 8 + row];
          for (int bit = 0; bit < 8 && ok; ++bit) {
            const bool on = (bits & (0x80 >> bit)) != 0;
            for (int half = 0; half < 2 && ok; ++half) {
              const uint32_t p = picture.pixels[size_t(y + row) * width + x + int(i) * 16 + bit * 2 + half] & 0xFFFFFF;
              uint32_t& want = on ? ink : paper;
              bool& have = on ? have_ink : have_paper;
              if (!have) {
                want = p;
                have = true;
              } else if (want != p) {
                ok = false;
              }
            }
          }
        }
      }
      if (ok && have_ink && have_paper && ink != paper) return true;
    }
  }
  return false;
}

class ShellVideoProgram : public apptest::Program_Test {};

TEST_F(ShellVideoProgram, BootedPictureShowsTheBasicPrompt) {
  CPC_REQUIRE_TESTDATA(os_path, "roms/os6128_en.rom");
  ASSERT_TRUE(Write_6128_Config());
  const std::vector<uint8_t> os = testsupport::Read_File(os_path);
  ASSERT_GE(os.size(), 16384u);
  ASSERT_TRUE(Start());
  Sync_Speed_Enabled.store(0);  // flat out: the boot takes under a second of host time
  host::Video_Frame picture;
  const bool shown = Eventually([&] {
    picture = host::Video_Last_Frame(App_Main_Window, Main_Video_Id);
    return picture.count > 0 && Picture_Shows(picture, os, "Ready");
  }, 20000);
  EXPECT_TRUE(shown) << "frames presented: " << picture.count;
  EXPECT_EQ(picture.width, 768);
  EXPECT_EQ(picture.height, 540);
  EXPECT_TRUE(Picture_Shows(picture, os, "BASIC 1.1"));
  EXPECT_FALSE(Picture_Shows(picture, os, "Error"));
  // Drawn into the 768 x 540 view at scale 1: two window lines per emulated line.
  EXPECT_FLOAT_EQ(picture.destination.bottom, 1080.0f);
  EXPECT_EQ(Quit_Program(), 0);
}

}  // namespace
