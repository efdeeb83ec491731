// The demo program on a real X server (Xvfb): a capture of the screen shows the menu,
// toolbar, video view, status bar and gauge panel where the window put them.

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

int Luma(QRgb c) { return (qRed(c) * 3 + qGreen(c) * 6 + qBlue(c)) / 10; }

bool Near(QRgb c, int r, int g, int b, int tolerance = 10) {
  return std::abs(qRed(c) - r) <= tolerance && std::abs(qGreen(c) - g) <= tolerance && std::abs(qBlue(c) - b) <= tolerance;
}

TEST(HostQtXvfb, DemoWindowShowsEachPartWhereExpected) {
#ifndef HOST_DEMO_PATH
  GTEST_SKIP() << "the demo program is not built";
#else
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is missing";
  const auto dir = std::filesystem::temp_directory_path() / ("host_xvfb_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto png = dir / "screen.png", layout = dir / "layout.txt";
  const std::string command = "env QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s '-screen 0 1024x768x24' " +
                              std::string(HOST_DEMO_PATH) + " --capture " + png.string() + " --layout " +
                              layout.string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::map<std::string, Box> at;
  std::ifstream in(layout);
  std::string name;
  Box b;
  while (in >> name >> b.x >> b.y >> b.w >> b.h) at[name] = b;
  for (const char* part : {"window", "menu", "toolbar", "video", "status", "panel", "rec_button"}) {
    ASSERT_TRUE(at.count(part)) << part;
  }
  QImage screen(QString::fromStdString(png.string()));
  ASSERT_FALSE(screen.isNull());

  // Stacked from the top: menu bar, toolbar, video, status bar.
  EXPECT_LT(at["menu"].y, at["toolbar"].y);
  EXPECT_LE(at["toolbar"].y + at["toolbar"].h, at["video"].y);
  EXPECT_LE(at["video"].y + at["video"].h, at["status"].y);
  EXPECT_EQ(at["video"].w, 768);
  EXPECT_EQ(at["video"].h, 540);

  // The menu bar: light, with dark text.
  const Box& m = at["menu"];
  int dark = 0;
  for (int x = m.x; x < m.x + 300; ++x) {
    for (int y = m.y; y < m.y + m.h; ++y) dark += Luma(screen.pixel(x, y)) < 90;
  }
  EXPECT_GT(Luma(screen.pixel(m.x + m.w - 5, m.y + m.h / 2)), 180);
  EXPECT_GT(dark, 40);

  // The REC button of the toolbar shows its red disc.
  const Box& r = at["rec_button"];
  EXPECT_TRUE(Near(screen.pixel(r.x + r.w / 2, r.y + r.h / 2), 0xE0, 0x20, 0x20, 16));

  // The video view: the four bands of the test frame.
  const Box& v = at["video"];
  const int bands[4][3] = {{0xD0, 0x20, 0x20}, {0x20, 0xC0, 0x20}, {0x20, 0x40, 0xD0}, {0xF0, 0xF0, 0xF0}};
  for (int i = 0; i < 4; ++i) {
    for (int y : {v.y + 5, v.y + v.h / 2, v.y + v.h - 5}) {
      QRgb c = screen.pixel(v.x + 96 + 192 * i, y);
      EXPECT_TRUE(Near(c, bands[i][0], bands[i][1], bands[i][2], 2)) << "band " << i << " y " << y;
    }
  }

  // The status bar: light, with the text of part 1 in dark.
  const Box& s = at["status"];
  EXPECT_GT(Luma(screen.pixel(s.x + 300, s.y + 2)), 150);
  int text = 0;
  for (int x = s.x + 82; x < s.x + 160; ++x) {
    for (int y = s.y; y < s.y + s.h; ++y) text += Luma(screen.pixel(x, y)) < 90;
  }
  EXPECT_GT(text, 20);

  // The gauge panel over the status bar: orange red at its left, green at its right.
  const Box& p = at["panel"];
  QRgb left = screen.pixel(p.x + 2, p.y + 3), right = screen.pixel(p.x + p.w - 3, p.y + p.h - 3);
  EXPECT_GT(qRed(left), 200);
  EXPECT_LT(qBlue(left), 80);
  EXPECT_GT(qGreen(right), qRed(right));
  EXPECT_GT(qGreen(right), qBlue(right));
  std::filesystem::remove_all(dir);
#endif
}

}  // namespace
