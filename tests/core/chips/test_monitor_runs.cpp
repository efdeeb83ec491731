// The monitor fed through runs (Monitor_Begin_Run / Monitor_Run_Tick / Monitor_End_Run)
// ends where feeding it tick by tick leaves it: the same record, the same pixels in both
// buffers and the same frame flag after every tick a run was settled on, for pictures that
// take every kind of run (quiet, the rest of a horizontal pulse, the body of a vertical
// sync) and the ticks that break them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/chips/monitor.h"
#include "core/config.h"

namespace {

constexpr uint32_t Rest = 1, Active = 0;
constexpr int Line_Ticks = 1024;

// One tick of a picture: its composite sync level and colour.
struct Tick {
  uint32_t sync;
  uint32_t colour;
};
using Picture = std::function<Tick(uint64_t tick)>;

// Lines of `line_ticks` with an HSYNC of `hsync` ticks at `at`; a VSYNC of `vsync_lines`
// lines from the first line's HSYNC end, carrying the HSYNCs at rest level; frames of
// `lines` lines. `extra_every`: every so many lines a second, short pulse at tick 500.
struct Shape {
  const char* name;
  int lines;
  int hsync;
  int vsync_lines;
  int line_ticks = Line_Ticks;
  int extra_every = 0;
  int frames = 3;
  int blank_lines = 0;  // lines without any sync at the start (the beam runs free)
  int other_lines = 0;  // every second frame this long instead (a short frame pushes the next one down)
  bool every_line = false;  // settle the runs twice a line, once inside its HSYNC
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

Tick Shape_Tick(const Shape& s, uint64_t n) {
  const uint64_t line_all = n / static_cast<uint64_t>(s.line_ticks);
  const int t = static_cast<int>(n % static_cast<uint64_t>(s.line_ticks));
  const uint32_t colour = static_cast<uint32_t>(n * 2654435761u) | 1u;
  if (line_all < static_cast<uint64_t>(s.blank_lines)) return {Rest, colour};
  const uint64_t pair = static_cast<uint64_t>(s.lines + (s.other_lines != 0 ? s.other_lines : s.lines));
  int line = static_cast<int>((line_all - static_cast<uint64_t>(s.blank_lines)) % pair);
  if (line >= s.lines) line -= s.lines;
  bool h = t < s.hsync;
  if (s.extra_every != 0 && line % s.extra_every == 1 && t >= 500 && t < 516) h = true;
  const bool v = s.vsync_lines > 0 && ((line == 0 && t >= s.hsync) || (line >= 1 && line < s.vsync_lines) ||
                                       (line == s.vsync_lines && t < s.hsync));
  return {(h != v) ? Active : Rest, colour};
}

uint64_t Mix(const void* data, size_t bytes, uint64_t h) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i + 8 <= bytes; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x100000001B3ull + (h >> 29);
  }
  return h;
}

// What a caller can see of the monitor (`whole`: both buffers, or only the element where
// pixels outside land).
std::vector<uint8_t> Seen(const MonitorState* m, bool whole) {
  std::vector<uint8_t> image(Monitor_Image_Size);
  Monitor_Save_State(m, image.data(), image.size());
  uint64_t h = Frame_Back_Buffer[0][0];
  if (whole) {
    h = Mix(Frame_Back_Buffer, sizeof Frame_Back_Buffer, h);
    h = Mix(Frame_Buffer, sizeof Frame_Buffer, h);
  }
  const uint8_t frame = Frame_Done.load();
  image.insert(image.end(), reinterpret_cast<const uint8_t*>(&h), reinterpret_cast<const uint8_t*>(&h) + 8);
  image.push_back(frame);
  return image;
}

class MonitorRuns : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override {
    saved_video_ = core::Video_Type;
    core::Video_Type = 0;
  }
  void TearDown() override { core::Video_Type = saved_video_; }
  uint32_t saved_video_ = 0;
};

const Shape Shapes[] = {
    {"Standard", 312, 64, 4},
    {"NarrowShortFrame", 262, 32, 3},
    {"ExtraPulses", 312, 64, 4, Line_Ticks, 3},
    {"FreeRunningFirst", 312, 64, 4, Line_Ticks, 0, 3, 40},
    {"LongestHsync", 312, 176, 4},
    {"LongLines", 312, 48, 2, 1100},
    {"TallFrame", 380, 64, 4},
    {"NoVsync", 312, 64, 0, Line_Ticks, 0, 2},
    {"BelowTheBuffer", 312, 64, 4, Line_Ticks, 0, 3, 0, 228, true},
};

TEST_P(MonitorRuns, RunsEndWhereSingleTicksDo) {
  const Shape& shape = GetParam();
  const uint64_t ticks = static_cast<uint64_t>(shape.frames * shape.lines + shape.blank_lines) *
                         static_cast<uint64_t>(shape.line_ticks);
  // Runs are settled after slices of these lengths in turn (odd, so they fall anywhere),
  // or twice a line, once inside its HSYNC; the buffers are compared whole now and then.
  const uint32_t scattered[] = {1, 7, 61, 997, 1031, 3001, 12289};
  const uint32_t twice_a_line[] = {30, static_cast<uint32_t>(shape.line_ticks) - 30};
  const auto slice = [&](size_t k) { return shape.every_line ? twice_a_line[k % 2] : scattered[k % 7]; };
  const auto whole = [&](size_t k) { return !shape.every_line || k % 64 == 0; };

  auto m = std::make_unique<MonitorState>();
  std::vector<std::vector<uint8_t>> expected;
  Monitor_Construct(m.get());
  {
    uint64_t n = 0;
    for (size_t k = 0; n < ticks; ++k) {
      const uint64_t end = std::min<uint64_t>(n + slice(k), ticks);
      for (; n < end; ++n) {
        const Tick t = Shape_Tick(shape, n);
        Monitor_Clock_Tick(m.get(), t.sync, t.colour);
      }
      expected.push_back(Seen(m.get(), whole(k)));
    }
  }

  Monitor_Construct(m.get());
  Frame_Done.store(0);
  uint64_t taken[3] = {0, 0, 0};
  uint64_t n = 0;
  size_t checked = 0;
  for (size_t k = 0; n < ticks; ++k) {
    const uint64_t end = std::min<uint64_t>(n + slice(k), ticks);
    MonitorRun run{};
    Monitor_Begin_Run(m.get(), &run);
    for (; n < end; ++n) {
      const Tick t = Shape_Tick(shape, n);
      if (t.sync == run.Level && run.Next != run.End) ++taken[run.Kind];
      Monitor_Run_Tick(m.get(), &run, t.sync, t.colour);
    }
    Monitor_End_Run(m.get(), &run);
    ASSERT_EQ(Seen(m.get(), whole(k)), expected[checked]) << "after tick " << n;
    ++checked;
  }
  EXPECT_EQ(checked, expected.size());
  EXPECT_GT(taken[Monitor_Run_Quiet], ticks / 2) << "most ticks are quiet";
  if (shape.hsync > 1) {
    EXPECT_GT(taken[Monitor_Run_Pulse], 0u) << "the pulses' rest goes in runs";
  }
  if (shape.vsync_lines > 1) {
    EXPECT_GT(taken[Monitor_Run_VSync], 0u) << "the vertical sync goes in runs";
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, MonitorRuns, ::testing::ValuesIn(Shapes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
