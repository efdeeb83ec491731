// The pacing rule of the emulation thread over a fake counter (1 tick = 1 ns): slices of
// 4 us, a thread that needs 1 us for one, waits that jump the clock to their target.

#include <gtest/gtest.h>

#include <cstdint>

#include "app/base/pacing.h"

namespace {

constexpr int64_t Step = 4000, Work = 1000, Lead = 2000000, Stall = 250000000;

struct Fake_Run {
  Pacer pacer;
  int64_t now = 0;
  uint64_t slices = 0;
  uint64_t waits = 0;
  int64_t last_target = 0;

  explicit Fake_Run(int64_t start) : now(start) {
    pacer.step = Step;
    pacer.lead = Lead;
    pacer.stall_limit = Stall;
    pacer.Start(now);
  }
  // One slice; true when the thread had to wait after it.
  bool Slice(bool sync = true) {
    now += Work;
    ++slices;
    const int64_t until = pacer.After_Slice(now, sync);
    if (until == 0) return false;
    EXPECT_GT(until, now);
    last_target = until;
    now = until;
    ++waits;
    return true;
  }
  // `count` slices with the counter read after the last; true when a wait followed.
  bool Batch(uint32_t count) {
    now += Work * count;
    slices += count;
    const int64_t until = pacer.After_Slices(now, true, count);
    if (until == 0) return false;
    EXPECT_GT(until, now);
    last_target = until;
    now = until;
    ++waits;
    return true;
  }
  // Slices run while the fake clock moves `span` on.
  uint64_t Slices_Within(int64_t span) {
    const int64_t end = now + span;
    uint64_t n = 0;
    while (now < end) {
      Slice();
      ++n;
    }
    return n;
  }
};

TEST(ShellPacing, NoDriftOverAMillionSlices) {
  const int64_t start = 123456789;
  Fake_Run run(start);
  for (uint64_t k = 1; k <= 1000000; ++k) {
    if (run.Slice()) {
      // Every wait aims at the real-time end of the slice just run, to the tick.
      ASSERT_EQ(run.last_target, start + static_cast<int64_t>(k) * Step) << "slice " << k;
    }
    // Never further ahead than the lead allows.
    ASSERT_LE(start + static_cast<int64_t>(k) * Step - run.now, Lead + Step);
  }
  EXPECT_GT(run.waits, 1000u);
  EXPECT_NEAR(static_cast<double>(run.now), static_cast<double>(start + 1000000 * Step), static_cast<double>(Lead));
}

// The counter read once every few slices: each wait still aims at the real-time end of
// the last slice run, the thread is never further ahead than the lead and one batch,
// and over a million slices the pace is that of reading it after every slice.
TEST(ShellPacing, ReadingTheCounterEveryFewSlicesKeepsThePace) {
  for (const uint32_t count : {1u, 16u, 100u}) {
    const int64_t start = 987654321;
    Fake_Run run(start);
    for (uint64_t k = count; k <= 1000000; k += count) {
      if (run.Batch(count)) {
        ASSERT_EQ(run.last_target, start + static_cast<int64_t>(k) * Step) << count << " slices, up to " << k;
      }
      ASSERT_LE(start + static_cast<int64_t>(k) * Step - run.now, Lead + static_cast<int64_t>(count) * Step) << count;
    }
    EXPECT_GT(run.waits, 1000u) << count;
    const int64_t end = start + static_cast<int64_t>(run.slices) * Step;
    EXPECT_NEAR(static_cast<double>(run.now), static_cast<double>(end), static_cast<double>(Lead + count * Step)) << count;
    EXPECT_LE(run.now, end) << count;  // never behind the machine's time once a wait has ended
  }
}

TEST(ShellPacing, ShortDelayIsCaughtUp) {
  const int64_t start = 0;
  Fake_Run run(start);
  for (int k = 0; k < 10000; ++k) run.Slice();
  run.now += 10000000;  // 10 ms lost (a modal loop, a page fault storm)
  const uint64_t before = run.slices;
  // Back to back until the emulated time is ahead of the clock again...
  uint64_t back_to_back = 0;
  while (!run.Slice()) ++back_to_back;
  EXPECT_GE(back_to_back, 10000000u / Step);
  // ...and the wait that ends it is still on the original schedule: nothing was lost.
  EXPECT_EQ(run.last_target, start + static_cast<int64_t>(run.slices) * Step);
  EXPECT_GT(run.slices, before);
}

TEST(ShellPacing, LongStallRestartsWithoutBurst) {
  Fake_Run run(0);
  for (int k = 0; k < 10000; ++k) run.Slice();
  run.now += 1000000000;  // a second under a debugger
  const int64_t resumed = run.now;
  // Over the next 20 ms about 20 ms of slices run, not the lost second's 250,000.
  const uint64_t n = run.Slices_Within(20000000);
  EXPECT_LE(n, static_cast<uint64_t>((20000000 + Lead) / Step + 2));
  EXPECT_GE(n, static_cast<uint64_t>(20000000 / Step - 2));
  // The schedule now counts from the end of the stall.
  run.Slices_Within(10000000);
  const uint64_t since = run.slices - 10000;
  EXPECT_NEAR(static_cast<double>(run.last_target), static_cast<double>(resumed + static_cast<int64_t>(since) * Step),
              static_cast<double>(Step + Work));
}

TEST(ShellPacing, LeavingMaximumSpeedStartsFromNow) {
  Fake_Run run(0);
  for (int k = 0; k < 1000; ++k) run.Slice();
  // F10 held: 200,000 slices flat out, no wait at all, far ahead of real time.
  for (int k = 0; k < 200000; ++k) EXPECT_FALSE(run.Slice(false));
  const int64_t released = run.now;
  const uint64_t n = run.Slices_Within(20000000);
  EXPECT_LE(n, static_cast<uint64_t>((20000000 + Lead) / Step + 2));
  EXPECT_GE(n, static_cast<uint64_t>(20000000 / Step - 2));
  EXPECT_LE(run.last_target - released, static_cast<int64_t>(n) * Step + Step);
}

TEST(ShellPacing, WaitsSleepAllButTheLastStretch) {
  struct Case {
    int64_t now, until, spin, sleep;
  };
  const Case cases[] = {
      {0, 2000000, 150000, 1850000},  // most of the wait asleep
      {0, 150000, 150000, 0},         // only the spun stretch left
      {0, 1000, 150000, 0},
      {500, 400, 150000, 0},          // already late
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pacing_Plan_Wait(c.now, c.until, c.spin).sleep_ticks, c.sleep) << c.until;
  }
}

}  // namespace
