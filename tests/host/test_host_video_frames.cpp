// A video view's frames: each is written once, in place, and handed to the widget that
// draws it by swapping buffers. The widget's frame never changes under it, the newest
// complete frame is the one handed over, and pictures read 0x00RRGGBB.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/headless/headless.h"
#include "host/ui.h"

namespace {

using namespace host;

class HostVideoFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::Install();
    Window_Spec spec;
    spec.width = 100;
    spec.height = 100;
    spec.controls = {{View, Kind::Video_View, "", 0, 0, 100, 100}};
    window = Window_Open(spec, nullptr);
  }
  void TearDown() override {
    Window_Close(window);
    headless::Install();
  }
  // A frame of one colour everywhere.
  void Present_Solid(uint32_t rgb, int width = 16, int height = 4) {
    Video_Present_In_Place(window, View, width, height, {0, 0, 100, 100}, false, [&](uint32_t* pixels) {
      for (int i = 0; i < width * height; ++i) pixels[i] = 0xFF000000u | rgb;
    });
  }
  static constexpr int View = 3;
  Window window = 0;
};

bool All_Equal(const Video_Frame_Ref& f, uint32_t value) {
  for (int i = 0; i < f.width * f.height; ++i) {
    if (f.pixels[i] != value) return false;
  }
  return true;
}

TEST_F(HostVideoFrames, TheHeldFrameStaysWhileNewerOnesArriveAndTheNextHoldTakesTheNewest) {
  Video_Frame_Ref held;
  EXPECT_FALSE(Video_Hold_Newest_Frame(window, View, held));  // nothing presented yet
  Present_Solid(0x111111);
  ASSERT_TRUE(Video_Hold_Newest_Frame(window, View, held));
  EXPECT_EQ(held.count, 1u);
  EXPECT_TRUE(All_Equal(held, 0xFF111111u));
  // Two more while the first is drawn: it is left alone, and the last one wins.
  Present_Solid(0x222222);
  Present_Solid(0x333333);
  EXPECT_TRUE(All_Equal(held, 0xFF111111u));
  const Video_Frame copy = Video_Last_Frame(window, View);
  EXPECT_EQ(copy.count, 3u);
  ASSERT_EQ(copy.pixels.size(), 64u);
  EXPECT_EQ(copy.pixels[0], 0x333333u);  // pictures read without the fourth byte
  EXPECT_EQ(copy.pixels[63], 0x333333u);
  Video_Frame_Ref newest;
  ASSERT_TRUE(Video_Hold_Newest_Frame(window, View, newest));
  EXPECT_EQ(newest.count, 3u);
  EXPECT_TRUE(All_Equal(newest, 0xFF333333u));
  EXPECT_EQ(newest.width, 16);
  EXPECT_EQ(newest.height, 4);
  // Nothing new: the same frame again, from the same buffer.
  Video_Frame_Ref again;
  ASSERT_TRUE(Video_Hold_Newest_Frame(window, View, again));
  EXPECT_EQ(again.pixels, newest.pixels);
  EXPECT_EQ(again.count, 3u);
}

TEST_F(HostVideoFrames, TheCopyingPresentationShowsTheSamePictureOpaque) {
  const uint32_t frame[] = {0x102030, 0x405060, 0xFF708090, 0x0A0B0C};  // rows 3 apart: 2 x 1 of it
  Video_Present(window, View, frame, 2, 1, 3, {0, 0, 10, 10}, true);
  Video_Frame_Ref held;
  ASSERT_TRUE(Video_Hold_Newest_Frame(window, View, held));
  ASSERT_EQ(held.width, 2);
  EXPECT_EQ(held.pixels[0], 0xFF102030u);
  EXPECT_EQ(held.pixels[1], 0xFF405060u);
  EXPECT_TRUE(held.smooth);
  EXPECT_EQ(Video_Last_Frame(window, View).pixels, (std::vector<uint32_t>{0x102030, 0x405060}));
}

TEST_F(HostVideoFrames, AFrameOutlivesItsViewWhileHeld) {
  Present_Solid(0x445566);
  Video_Frame_Ref held;
  ASSERT_TRUE(Video_Hold_Newest_Frame(window, View, held));
  Window_Close(window);
  window = 0;
  EXPECT_TRUE(All_Equal(held, 0xFF445566u));
  Video_Frame_Ref none;
  EXPECT_FALSE(Video_Hold_Newest_Frame(1234, View, none));
  EXPECT_EQ(none.pixels, nullptr);
}

// The widget redraws only what changed: a hold says which rows differ from the frame the
// previous hold took, across every frame presented in between, and a frame equal to the
// one on show asks for nothing.
TEST_F(HostVideoFrames, AHoldTellsTheRowsChangedSinceThePreviousHoldAcrossSkippedFrames) {
  constexpr int Width = 8, Height = 6;
  // Row r of a frame is rows[r] throughout.
  const auto present = [&](const std::vector<uint32_t>& rows, Rect_F destination = {0, 0, 80, 60},
                           bool smooth = false) {
    Video_Present_In_Place(window, View, Width, Height, destination, smooth, [&](uint32_t* pixels) {
      for (int i = 0; i < Width * Height; ++i) pixels[i] = 0xFF000000u | rows[static_cast<size_t>(i / Width)];
    });
  };
  const std::vector<uint32_t> base = {1, 2, 3, 4, 5, 6};
  Video_Change pending;
  Video_Frame_Ref f;
  present(base);
  ASSERT_TRUE(Video_Pending_Change(window, View, pending));
  EXPECT_TRUE(pending.place);  // the first frame is new everywhere
  ASSERT_TRUE(Video_Hold_Newest_Frame(window, View, f));
  EXPECT_TRUE(f.changed_place);
  EXPECT_EQ(f.changed_top, 0);
  EXPECT_EQ(f.changed_bottom, Height);

  struct Case {
    const char* what;
    std::vector<std::vector<uint32_t>> frames;  // presented one after the other, then one hold
    int top, bottom;                            // rows the hold reports (top == bottom: none)
  };
  const Case cases[] = {
      {"the same picture again", {base}, 0, 0},
      {"one row", {{1, 2, 9, 4, 5, 6}}, 2, 3},
      {"the first and the last row", {{7, 2, 9, 4, 5, 8}}, 0, 6},
      // Back to the earlier picture over two frames the painter never held: rows 0..5 of
      // the first, 0 of the second; the union is reported, not the last difference.
      {"two frames in between", {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}}, 0, 6},
      {"two frames, bands apart", {{1, 7, 3, 4, 5, 6}, {1, 7, 3, 4, 8, 6}}, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& rows : c.frames) present(rows);
    EXPECT_EQ(Video_Pending_Change(window, View, pending), c.bottom > c.top);
    if (c.bottom > c.top) {
      EXPECT_FALSE(pending.place);
      EXPECT_EQ(pending.top, c.top);
      EXPECT_EQ(pending.bottom, c.bottom);
    }
    ASSERT_TRUE(Video_Hold_Newest_Frame(window, View, f));
    EXPECT_FALSE(f.changed_place);
    EXPECT_EQ(f.changed_top, c.top);
    EXPECT_EQ(f.changed_bottom, c.bottom);
    EXPECT_EQ(f.pixels[Width * Height - 1], 0xFF000000u | c.frames.back().back());
    // Held again with nothing new: nothing changed.
    EXPECT_FALSE(Video_Pending_Change(window, View, pending));
    ASSERT_TRUE(Video_Hold_Newest_Frame(window, View, f));
    EXPECT_EQ(f.changed_top, f.changed_bottom);
  }
  // The same pixels elsewhere, or smoothed, are new everywhere.
  const std::vector<uint32_t> now = {1, 7, 3, 4, 8, 6};
  present(now, {10, 0, 90, 60});
  ASSERT_TRUE(Video_Hold_Newest_Frame(window, View, f));
  EXPECT_TRUE(f.changed_place);
  EXPECT_EQ(f.changed_bottom, Height);
  present(now, {10, 0, 90, 60}, true);
  ASSERT_TRUE(Video_Pending_Change(window, View, pending));
  EXPECT_TRUE(pending.place);
}

// A writer that compares as it writes: it is told the layout each buffer was last written
// with and is given the newest frame to compare with; the rows it reports are the change.
TEST_F(HostVideoFrames, AComparingWriterLearnsWhatEachBufferHoldsAndItsRowsAreTheChange) {
  constexpr int Width = 4, Height = 5;
  struct Seen {
    uint64_t pixels_layout, newest_layout;
    bool newest;
    uint32_t newest_first;
  };
  std::vector<Seen> seen;
  // Each frame is `value` throughout; `rows` is what the writer reports.
  const auto present = [&](uint64_t layout, uint32_t value, Video_Rows rows, int height = 5) {
    Video_Present_Compared(window, View, Width, height, {0, 0, 40, 50}, false, layout, [&](const Video_Fill_Job& job) {
      seen.push_back({job.pixels_layout, job.newest_layout, job.newest != nullptr,
                      job.newest != nullptr ? job.newest[0] : 0u});
      for (int i = 0; i < Width * height; ++i) job.pixels[i] = 0xFF000000u | value;
      return rows;
    });
  };
  Video_Change pending;
  Video_Frame_Ref f;
  present(7, 1, {0, Height});
  present(7, 2, {1, 3});
  present(7, 3, {0, 0});
  EXPECT_EQ(seen[0].pixels_layout, 0u);
  EXPECT_FALSE(seen[0].newest) << "nothing on show yet";
  EXPECT_EQ(seen[1].pixels_layout, 0u);
  ASSERT_TRUE(seen[1].newest);
  EXPECT_EQ(seen[1].newest_layout, 7u);
  EXPECT_EQ(seen[1].newest_first, 0xFF000001u);
  EXPECT_EQ(seen[2].pixels_layout, 7u) << "the first frame's buffer comes back";
  EXPECT_EQ(seen[2].newest_first, 0xFF000002u);
  // The first frame is new everywhere; the rows reported after it add up.
  ASSERT_TRUE(Video_Hold_Newest_Frame(window, View, f));
  EXPECT_TRUE(f.changed_place);
  EXPECT_EQ(f.pixels[0], 0xFF000003u);
  present(7, 3, {0, 0});
  EXPECT_FALSE(Video_Pending_Change(window, View, pending)) << "nothing changed: no redraw";
  present(7, 4, {2, 4});
  present(7, 5, {1, 2});
  ASSERT_TRUE(Video_Pending_Change(window, View, pending));
  EXPECT_FALSE(pending.place);
  EXPECT_EQ(pending.top, 1);
  EXPECT_EQ(pending.bottom, 4);
  ASSERT_TRUE(Video_Hold_Newest_Frame(window, View, f));
  EXPECT_EQ(f.changed_top, 1);
  EXPECT_EQ(f.changed_bottom, 4);
  // Another writer's frame leaves its buffer with no known layout.
  Present_Solid(0x000009, Width, Height);
  seen.clear();
  present(7, 6, {0, 0});
  present(7, 6, {0, 0});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].newest_layout, 0u);
  // Another size: nothing to compare with, and a buffer resized holds nothing known.
  seen.clear();
  present(7, 8, {0, 0}, Height + 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].newest);
  EXPECT_EQ(seen[0].pixels_layout, 0u);
  ASSERT_TRUE(Video_Pending_Change(window, View, pending));
  EXPECT_TRUE(pending.place);
}

// Each buffer is told where it may differ from the newest frame: everywhere when not
// known, else the rows changed by the frames presented since it was written.
TEST_F(HostVideoFrames, AComparingWriterIsToldWhereItsBufferDiffersFromTheNewest) {
  constexpr int Width = 4, Height = 5;
  std::vector<std::pair<int, int>> told;
  const auto present = [&](Video_Rows rows) {
    Video_Present_Compared(window, View, Width, Height, {0, 0, 40, 50}, false, 7, [&](const Video_Fill_Job& job) {
      told.emplace_back(job.pixels_differ.top, job.pixels_differ.bottom);
      return rows;
    });
  };
  present({0, Height});
  present({1, 3});
  present({0, 0});
  present({2, 4});
  present({0, 0});
  const std::vector<std::pair<int, int>> expected = {{0, Height}, {0, Height}, {1, 3}, {0, 0}, {2, 4}};
  EXPECT_EQ(told, expected);
  // The painter keeps a buffer for a while: the third, never written, comes into turn,
  // and the kept one comes back having missed every change made meanwhile.
  Video_Frame_Ref f;
  ASSERT_TRUE(Video_Hold_Newest_Frame(window, View, f));
  told.clear();
  present({1, 2});
  present({3, 4});
  present({0, 0});
  ASSERT_TRUE(Video_Hold_Newest_Frame(window, View, f));
  present({0, 0});
  present({0, 0});
  const std::vector<std::pair<int, int>> later = {{0, 0}, {0, Height}, {3, 4}, {0, 0}, {1, 4}};
  EXPECT_EQ(told, later);
}

// A writer presents frame after frame while a painter holds and reads them: every frame
// the painter sees is whole (one value throughout, the value of its count), counts never
// go back, and the last hold gets the last frame.
TEST_F(HostVideoFrames, APainterNeverSeesATornOrOlderFrame) {
  constexpr uint32_t Frames = 3000;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, backwards{0}, seen{0};
  std::thread painter([&] {
    uint64_t last = 0;
    Video_Frame_Ref f;
    while (!done.load()) {
      if (!Video_Hold_Newest_Frame(window, View, f)) continue;
      if (f.count < last) ++backwards;
      last = f.count;
      if (!All_Equal(f, 0xFF000000u | static_cast<uint32_t>(f.count))) ++torn;
      ++seen;
    }
  });
  // At least `Frames`, and on until the painter has taken a good many of them.
  uint32_t n = 0;
  while (n < Frames || (seen.load() < 200 && n < 100 * Frames)) {
    ++n;
    Video_Present_In_Place(window, View, 64, 32, {0, 0, 64, 64}, false, [&](uint32_t* pixels) {
      for (int i = 0; i < 64 * 32; ++i) pixels[i] = 0xFF000000u | n;
    });
    if (n % 64 == 0) std::this_thread::yield();
  }
  done.store(true);
  painter.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(backwards.load(), 0);
  EXPECT_GE(seen.load(), 200);
  Video_Frame_Ref last;
  ASSERT_TRUE(Video_Hold_Newest_Frame(window, View, last));
  EXPECT_EQ(last.count, n);
  EXPECT_TRUE(All_Equal(last, 0xFF000000u | n));
}

}  // namespace
