// The PSG test bench driven as a user would on the headless host (PsgBench), and the
// bench's pictures: voice scopes and envelope panel (PsgScopes).

#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/base/graph_panels.h"
#include "app/config/settings.h"
#include "app/debug/psg_bench.h"
#include "app/machine/emu_run.h"
#include "app/machine/window_services.h"
#include "app/sound/psg_clock.h"
#include "app/sound/psg_display.h"
#include "app/sound/sound_out.h"
#include "app/sound/sound_scopes.h"
#include "app/ui/commands.h"
#include "app/ui/menu_ticks.h"
#include "core/Core.h"
#include "host/keys.h"
#include "tests/app/app_fixture.h"
#include "tests/support/patience.h"

namespace {

using apptest::App_Test;
using testsupport::Patience;
using Op = host::Draw_Op::Type;

// Each test starts from a freshly initialized core, and teardown stops the PSG bench in case a
// failed test left it playing.
class Bench_Test : public App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    Emu_Initialize_Core();
  }
  void TearDown() override {
    Debug_PSG_Stop();
    App_Test::TearDown();
  }
  // Runs the bench with the script; afterwards nothing of it keeps running.
  void Run(const std::function<void(host::Window)>& script) {
    // The script is queued first and runs once DBox_Emulation_PSG opens the dialog; after the
    // dialog closes, the running flag and the timer must both be off.
    host::headless::Script_Dialog(script);
    DBox_Emulation_PSG(0);
    EXPECT_EQ(PSG_Dialog_Running.load(), 0u);
    EXPECT_FALSE(Debug_PSG_Timer_Active());
  }
  static std::string Text(host::Window d, int id) { return host::Control_Text(d, id); }
  // Typing alone does not apply a field; the Tab that follows does, and an ASSERT failure here
  // aborts only this helper, not the caller.
  static void Type_Tab(host::Window d, int id, const std::string& text) {
    ASSERT_TRUE(host::headless::Type(d, id, text)) << id;
    ASSERT_TRUE(host::headless::Press_In(d, id, host::Vk_Tab)) << id;
  }
  static uint8_t Reg(uint8_t r) {
    // Registers are read under PSG_Bench_Lock, the same lock the tests hold when copying the sound
    // rings.
    std::lock_guard<std::mutex> lock(PSG_Bench_Lock);
    return Core_PSG_Read_Register(r);
  }
  // Waits (really) for the condition, serving the UI thread meanwhile.
  static bool Wait_For(const std::function<bool()>& done, int ms = 10000) {
    // The deadline is scaled by Patience, so slow builds wait longer; with the default 10000 ms
    // and a Patience of 3, the limit is 30 s.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms * Patience);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      // Pumping keeps the UI thread serving timers and repaints while the condition is awaited.
      host::Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  static std::string Caption(host::Window d, int panel) {
    // Returns the text of the panel's first Text draw op, or an empty string when it draws no
    // text.
    for (const auto& op : host::Panel_Content(d, panel).ops) {
      if (op.type == Op::Text) return op.text;
    }
    return "";
  }
};

TEST_F(Bench_Test, PsgBench_ControlsWriteTheRegistersTheyShow) {
  // reg and value are what the core's register must hold after act; field is a control whose text
  // must then show that value as two hex digits.
  struct Case {
    const char* what;
    std::function<void(host::Window)> act;
    uint8_t reg, value;
    int field;
    const char* shown;
  };
  const Case cases[] = {
      {"level A at 12, Fixe checked",
       [](host::Window d) {
         if (host::Control_Value(d, PSG_Fixed_A) == 0) host::headless::Click(d, PSG_Fixed_A);
         host::headless::Scroll(d, PSG_Level_Bar_A, 12);
       },
       8, 0x0C, 1109, "0C"},
      {"level A at 12, Fixe unchecked",
       [](host::Window d) {
         if (host::Control_Value(d, PSG_Fixed_A) != 0) host::headless::Click(d, PSG_Fixed_A);
         host::headless::Scroll(d, PSG_Level_Bar_A, 12);
       },
       8, 0x1C, 1109, "1C"},
      {"tone 5000 and Tab: low byte", [](host::Window d) { Type_Tab(d, PSG_Period_A, "5000"); }, 0, 0xFF, 1080, "FF"},
      {"tone 5000 and Tab: high byte", [](host::Window d) { Type_Tab(d, PSG_Period_A, "5000"); }, 1, 0x0F, 1082, "0F"},
      {"R1 typed 1F", [](host::Window d) { Type_Tab(d, 1082, "1F"); }, 1, 0x0F, 1082, "0F"},
      {"shape 0-3", [](host::Window d) { host::headless::Click(d, PSG_Shape_0_3); }, 13, 1, 1114, "01"},
      {"shape 4-7", [](host::Window d) { host::headless::Click(d, PSG_Shape_4_7); }, 13, 4, 1114, "04"},
      {"shape 14", [](host::Window d) { host::headless::Click(d, 1125); }, 13, 14, 1114, "0E"},
      {"noise bar 17", [](host::Window d) { host::headless::Scroll(d, PSG_Noise_Bar, 17); }, 6, 17, 1105, "11"},
      {"envelope bar 1000, high", [](host::Window d) { host::headless::Scroll(d, PSG_Envelope_Bar, 1000); }, 12, 3, 1113,
       "03"},
      {"tone A on", [](host::Window d) { host::headless::Click(d, PSG_Tone_Check_A); }, 7, 0xFE, 1106, "FE"},
      {"R6 typed 3F (max 31)", [](host::Window d) { Type_Tab(d, 1105, "3F"); }, 6, 31, 1105, "1F"},
      {"envelope period 70000 (5 digits max 65535)", [](host::Window d) { Type_Tab(d, PSG_Envelope_Period, "70000"); },
       11, 0xFF, 1112, "FF"},
  };
  // Each case runs in its own dialog session, so earlier cases leave their register values in the
  // core but no open fields.
  for (const Case& c : cases) {
    Run([&](host::Window d) {
      c.act(d);
      EXPECT_EQ(Reg(c.reg), c.value) << c.what;
      EXPECT_EQ(Text(d, c.field), c.shown) << c.what;
      // Every script ends by clicking control 2 to close the dialog, which Run needs before it
      // checks that the bench has stopped.
      host::headless::Click(d, 2);
    });
  }
}

TEST_F(Bench_Test, PsgBench_ATooLargeToneShowsItsMaximumAndMovesItsTrackbar) {
  Run([&](host::Window d) {
    Type_Tab(d, PSG_Period_B, "5000");
    // 5000 is clamped to 4095, the largest 12-bit tone period, and the trackbar follows the
    // clamped value rather than the typed one.
    EXPECT_EQ(Text(d, PSG_Period_B), "4095");
    EXPECT_EQ(host::Control_Value(d, PSG_Period_Bar_B), 4095);
    // A register field moves its voice's trackbar to the period the generator now holds.
    Type_Tab(d, 1101, "01");
    // The new high byte 1 over the low byte 0xFF left by the clamp gives 0x1FF, that is 511.
    EXPECT_EQ(host::Control_Value(d, PSG_Period_Bar_B), 0x1FF);
    EXPECT_EQ(Text(d, PSG_Period_B), "511");
    // A field typed into is applied by a click elsewhere, without Tab.
    ASSERT_TRUE(host::headless::Type(d, PSG_Level_C, "9"));
    host::headless::Click(d, PSG_Shape_4_7);
    // Register 10 holds voice C's level, written when the click on another control applies the
    // typed 9.
    EXPECT_EQ(Reg(10), 9);
    EXPECT_EQ(host::Control_Value(d, PSG_Level_Bar_C), 9);
    host::headless::Click(d, 2);
  });
}

TEST_F(Bench_Test, PsgBench_StopWithoutPlayDoesNothing) {
  Run([&](host::Window d) {
    EXPECT_EQ(Text(d, PSG_Status), "PSG INACTIF");
    Clear_Log();
    ASSERT_TRUE(host::headless::Click(d, PSG_Stop));
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(Text(d, PSG_Status), "PSG INACTIF");
    EXPECT_FALSE(Debug_PSG_Timer_Active());
    host::headless::Click(d, 2);
  });
}

TEST_F(Bench_Test, PsgBench_PlayRunsClockScopesAndTimerUntilStop) {
  Run([&](host::Window d) {
    Type_Tab(d, PSG_Period_A, "284");
    host::headless::Click(d, PSG_Tone_Check_A);
    // Two rounds show that PLAY works again after a STOP.
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(host::headless::Click(d, PSG_Play));
      EXPECT_EQ(PSG_Dialog_Running.load(), 1u);
      EXPECT_TRUE(Debug_PSG_Timer_Active());
      EXPECT_NE(Log().find(">> DBox_Emulation_PSG >> Création Thread_Emulation_PSG_CLOCK - OK \r\n"), std::string::npos);
      EXPECT_NE(Log().find(">> DBox_Emulation_PSG >> Activation TIMER PSG Ok \r\n"), std::string::npos);
      // A second PLAY while playing changes nothing.
      Clear_Log();
      host::headless::Click(d, PSG_Play);
      EXPECT_EQ(Log(), "");
      // Advancing 750 ms fires the bench's rate timer, which replaces the status text.
      host::headless::Advance_Time(750);
      EXPECT_EQ(Text(d, PSG_Status).rfind("PSG ACTIF => Fréquence Entrée : ", 0), 0u) << Text(d, PSG_Status);
      ASSERT_TRUE(Wait_For([] { return PSG_Display_Passes.load() >= 3; }));
      // A period of 284 gives 62,500 / 284 = 220.07 Hz, shown as 220.
      EXPECT_EQ(Caption(d, PSG_Voice_Panel_A), "VOIE A - ACTIVE - Tone Frq : 220 Hz");
      EXPECT_EQ(Caption(d, PSG_Voice_Panel_B), "VOIE B - INACTIVE");
      ASSERT_TRUE(host::headless::Click(d, PSG_Stop));
      EXPECT_EQ(PSG_Dialog_Running.load(), 0u);
      EXPECT_EQ(Text(d, PSG_Status), "PSG INACTIF");
      EXPECT_FALSE(Debug_PSG_Timer_Active());
      EXPECT_NE(Log().find("Arrêt TIMER PSG Ok\r\n"), std::string::npos);
      // STOP must also silence voice A in the audio output.
      EXPECT_EQ(Audio_PSG_Voices[0], 0) << "sound released";
      // Moving controls while stopped still writes the generator.
      host::headless::Scroll(d, PSG_Noise_Bar, 5 + round);
      EXPECT_EQ(Reg(6), 5 + round);
    }
    host::headless::Click(d, 2);
  });
  // Closing the dialog releases the voice panels as well as stopping the clock.
  EXPECT_FALSE(PSG_Voice_Graphs[0].Ready()) << "panels released at close";
}

TEST_F(Bench_Test, PsgBench_ClockStepsOneMillionTimesPerSecondOfTheHostClock) {
  Run([&](host::Window d) {
    ASSERT_TRUE(host::headless::Click(d, PSG_Play));
    for (uint64_t second = 1; second <= 5; ++second) {
      // Each advanced host second must bring the clock exactly one million steps further.
      host::headless::Advance_Time(1000);
      ASSERT_TRUE(Wait_For([&] { return PSG_Clock_Steps.load() >= second * 1000000; })) << PSG_Clock_Steps.load();
      // Caught up, and never past the clock.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_EQ(PSG_Clock_Steps.load(), second * 1000000);
    }
    // Registers written while the clock runs reach the generator whole.
    for (int p = 0; p < 200; ++p) host::headless::Scroll(d, PSG_Period_Bar_C, p * 20);
    EXPECT_EQ(Core_PSG_Read_Voice_Period(2), 199 * 20);
    host::headless::Click(d, 2);
  });
}

// The rate text of the 750 ms timer: the counters' growth per microsecond.
TEST(PsgBench, RateTextShowsBothRatesWithFourDecimals) {
  // 750000 steps over 750,000,000 ns (750,000 µs) is 1.0000; 749000 / 750000 = 0.99867 rounds to
  // 0.9987.
  EXPECT_EQ(Debug_PSG_Rate_Text(750000, 749000, 750000000),
            "PSG ACTIF => Fréquence Entrée : 1.0000 Mhz - Fréquence Interne : 0.9987 Mhz");
}

// Sanitizer builds run each step many times slower: the share of a core says nothing there.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
// Sanitized disables only the CPU-share check below; the step counts are still checked.
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

// Returns the CPU time used by the calling thread alone, here the clock thread, so sleeping does
// not count.
double Thread_Cpu_Seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// On the real clock over five seconds: whenever the clock pauses it has run one step for
// each microsecond of real time it last read, never more nor fewer, however late a loaded
// machine wakes it; and the core stays idle most of the time. A clock that counts its
// sleeps instead of the time, or runs at another rate, is off from its first pauses.
TEST(PsgBench, ClockHoldsOneMegahertzOnTheRealClockWithoutABusyCore) {
  Emu_Initialize_Core();
  // The clock runs with the dialog marked running, and the mark is cleared only after the thread
  // has joined.
  PSG_Dialog_Running.store(1);
  std::atomic<bool> stop{false};
  // Written by the clock thread: its first and last readings of the time, what it had due
  // at its last pause, its pauses, and those it came to with another count of steps.
  std::atomic<int64_t> first_ns{-1}, last_ns{0};
  std::atomic<uint64_t> reached{0}, pauses{0}, off{0};
  double cpu = 0;
  std::thread clock([&] {
    const double before = Thread_Cpu_Seconds();
    // PSG_Clock_Run takes a time reader returning nanoseconds, a pause callback and the stop flag;
    // the compare-exchange from -1 keeps only the first reading in first_ns.
    PSG_Clock_Run({[&] {
                     const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count();
                     int64_t none = -1;
                     first_ns.compare_exchange_strong(none, now);
                     last_ns.store(now);
                     return now;
                   },
                   [&] {
                     // Steps due equal whole microseconds between the first and latest readings;
                     // for example, 2,500,400 ns gives 2500.
                     const uint64_t due = static_cast<uint64_t>(last_ns.load() - first_ns.load()) / 1000;
                     // A stop may cut the last batch short.
                     if (!stop.load() && PSG_Clock_Steps.load() != due) off.fetch_add(1);
                     reached.store(due);
                     pauses.fetch_add(1);
                     // A real 1 ms sleep at each pause keeps the thread from spinning, which the
                     // CPU-share check measures.
                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                   }},
                  stop);
    cpu = Thread_Cpu_Seconds() - before;
  });
  std::this_thread::sleep_for(std::chrono::seconds(5));
  // Until it has caught up with five seconds.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60 * Patience);
  // Waits until the clock reports five million steps due, or the Patience-scaled deadline passes,
  // before stopping it.
  while (reached.load() < 5000000 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop.store(true);
  clock.join();
  PSG_Dialog_Running.store(0);
  // Elapsed seconds come from the clock's own readings, not from the test's sleeps.
  const double seconds = static_cast<double>(last_ns.load() - first_ns.load()) / 1e9;
  EXPECT_GE(reached.load(), 5000000u);
  EXPECT_EQ(off.load(), 0u) << "of " << pauses.load() << " pauses";
  std::printf("PSG bench clock: %llu steps over %.2f s, %.1f %% of one core\n",
              static_cast<unsigned long long>(PSG_Clock_Steps.load()), seconds, 100.0 * cpu / seconds);
  if (!Sanitized) {
    // The clock thread may use at most a quarter of one core over the run.
    EXPECT_LT(cpu / seconds, 0.25) << "the clock sleeps between its batches";
  }
}

// Zero crossings of the left channel over the ring's frames in the order written.
double Measured_Frequency(const std::vector<uint8_t>& ring, uint32_t cursor, double rate) {
  // Each frame is 4 bytes with the left sample first, little-endian; starting at cursor / 4 reads
  // the frames oldest first.
  const uint32_t frames = static_cast<uint32_t>(ring.size() / 4);
  auto left = [&](uint32_t k) {
    const uint32_t at = ((cursor / 4 + k) % frames) * 4;
    return static_cast<int16_t>(ring[at] | (ring[at + 1] << 8));
  };
  int64_t first = -1, last = -1, rises = 0;
  int16_t low = 32767, high = -32768;
  for (uint32_t k = 0; k < frames; ++k) {
    low = std::min(low, left(k));
    high = std::max(high, left(k));
  }
  // A threshold halfway between the extremes counts rises whatever the signal's offset.
  const int threshold = (low + high) / 2;
  for (uint32_t k = 1; k < frames; ++k) {
    if (left(k - 1) < threshold && left(k) >= threshold) {
      if (first < 0) first = k;
      last = k;
      ++rises;
    }
  }
  if (rises < 2) return 0;
  // Between the first and last rise there are rises - 1 periods; for example, 10 rises spanning
  // 2557 frames at 125,000 frames/s gives 9 × 125000 / 2557 = 440.0 Hz.
  return static_cast<double>(rises - 1) * rate / static_cast<double>(last - first);
}

TEST_F(Bench_Test, PsgBench_A440HzToneSetInTheBenchIsHeardAt440HzInTheMixRing) {
  Setting_Voice_Mix = 1;
  Emu_Initialize_Core();
  Run([&](host::Window d) {
    Type_Tab(d, PSG_Period_A, "142");  // 62,500 / 142 = 440.1 Hz
    host::headless::Click(d, PSG_Tone_Check_A);
    if (host::Control_Value(d, PSG_Fixed_A) == 0) host::headless::Click(d, PSG_Fixed_A);
    host::headless::Scroll(d, PSG_Level_Bar_A, 15);
    ASSERT_TRUE(host::headless::Click(d, PSG_Play));
    host::headless::Advance_Time(300);
    // 300,000 steps is 0.3 s of PSG time, enough to fill the ring with the tone.
    ASSERT_TRUE(Wait_For([] { return PSG_Clock_Steps.load() >= 300000; }));
    std::vector<uint8_t> ring(Audio_PSG_Ring_Size);
    uint32_t cursor;
    {
      std::lock_guard<std::mutex> lock(PSG_Bench_Lock);
      // Ring 3 and its cursor are copied under one lock, so the cursor matches the copied data.
      std::memcpy(ring.data(), Audio_PSG_Rings[3], ring.size());
      cursor = *Audio_PSG_Cursors[3];
    }
    // The rings take one frame every eighth step: 125,000 frames a second.
    EXPECT_NEAR(Measured_Frequency(ring, cursor, 125000.0), 440.0, 4.4);
    host::headless::Click(d, 2);
  });
}

TEST_F(Bench_Test, PsgBench_AnEnvelopeChosenBeforePlayIsHeardAfterIt) {
  Run([&](host::Window d) {
    host::headless::Click(d, PSG_Tone_Check_A);
    Type_Tab(d, PSG_Period_A, "20");
    if (host::Control_Value(d, PSG_Fixed_A) != 0) host::headless::Click(d, PSG_Fixed_A);
    host::headless::Scroll(d, PSG_Level_Bar_A, 15);
    host::headless::Scroll(d, PSG_Envelope_Bar, 8);  // a ramp of 2 ms
    host::headless::Click(d, 1125);                  // 14: triangle
    ASSERT_TRUE(host::headless::Click(d, PSG_Play));
    host::headless::Advance_Time(200);
    ASSERT_TRUE(Wait_For([] { return PSG_Clock_Steps.load() >= 200000; }));
    std::vector<uint8_t> ring(Audio_PSG_Ring_Size);
    {
      std::lock_guard<std::mutex> lock(PSG_Bench_Lock);
      std::memcpy(ring.data(), Audio_PSG_Rings[0], ring.size());
    }
    std::set<int16_t> levels;
    // Collects the distinct left-channel samples of voice A's ring; the f + 1 bound keeps both
    // bytes inside it.
    for (size_t f = 0; f + 1 < ring.size(); f += 4) levels.insert(static_cast<int16_t>(ring[f] | (ring[f + 1] << 8)));
    // A fixed level would give only a couple of distinct samples, while a moving envelope gives
    // many.
    EXPECT_GE(levels.size(), 10u) << "the envelope moves the level";
    host::headless::Click(d, 2);
  });
}

TEST_F(Bench_Test, PsgBench_ClosingRestoresTheSoundOutputAndReleasesThePanels) {
  Setting_Sound_Output = 1;
  Run([&](host::Window d) {
    // The dialog opens with Stereo checked because Setting_Sound_Output is 1.
    EXPECT_EQ(host::Control_Value(d, PSG_Stereo), 1);
    EXPECT_TRUE(PSG_Voice_Graphs[2].Ready());
    EXPECT_TRUE(PSG_Envelope_Graph.Ready());
    ASSERT_TRUE(host::headless::Click(d, PSG_Mono));
    EXPECT_EQ(host::Control_Value(d, PSG_Stereo), 0);
    EXPECT_EQ(Setting_Sound_Output, 0);
    CoreInitParams p{};
    Core_Read_General_Data(&p);
    EXPECT_EQ(p.Sound_Output, 0) << "the core told";
    host::headless::Click(d, 2);
  });
  // After close, both the setting and the core's sound output are back to 1.
  EXPECT_EQ(Setting_Sound_Output, 1);
  CoreInitParams p{};
  Core_Read_General_Data(&p);
  EXPECT_EQ(p.Sound_Output, 1);
  for (const Graph_Panel& set : PSG_Voice_Graphs) EXPECT_FALSE(set.Ready());
  EXPECT_FALSE(PSG_Envelope_Graph.Ready());
}

TEST_F(Bench_Test, PsgBench_TheMenuCommandStopsOpensAndRestarts) {
  std::vector<std::string> calls;
  // The emulator hooks are given captureless lambdas, so they reach the local vector through this
  // static pointer.
  static std::vector<std::string>* record = nullptr;
  record = &calls;
  Window_Emu.emu_stop = [] { record->push_back("stop"); };
  Window_Emu.emu_start = [] { record->push_back("start"); };
  host::headless::Script_Dialog([&](host::Window d) {
    calls.push_back(host::Window_Title(d));
    host::headless::Click(d, 2);
  });
  EXPECT_TRUE(App_Command(Cmd_Test_PSG));
  // The emulator is stopped before the dialog opens and started again after it closes, in that
  // order.
  EXPECT_EQ(calls, (std::vector<std::string>{"stop", "Brantlow - Emulation PSG AY-3-8912", "start"}));
  // Resets Window_Emu, so the recording hooks do not outlive this test.
  Window_Services_Reset();
}

}  // namespace
