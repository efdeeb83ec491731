// The status timer's texts and gauge words, its average speed and paused redraws on the
// virtual clock, and the generic timer's drive lights.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/base/format.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/rewind.h"
#include "app/machine/status_timers.h"
#include "app/machine/window_services.h"
#include "app/ui/main_window.h"
#include "app/ui/toolbar.h"
#include "core/Core.h"
#include "host/host.h"
#include "tests/app/app_fixture.h"

namespace {

// 20 ms of a 6128: 80,000 processor cycles, one frame, 312 lines of 64 us, 6 interrupts.
Status_Sample Before() { return Status_Sample{1000000000, 5000000, 50, 1000000, 15600, 300, 7000}; }
// The emulation thread waited 1 ms of them unless told otherwise.
Status_Sample After_20ms(uint64_t idle_moved = Timer_TSC_Ticks_For(0.001)) {
  // Each counter moves by one frame of 312 lines of 64 us, which is 19,968 us. The time and the
  // VBL microseconds move by that span, and the processor moves 4 cycles a microsecond (79,872),
  // so a Before/After_20ms pair composes to 79,872 / 19,968 = 4.0000 Mhz.
  Status_Sample s = Before();
  s.time_ns += 19968000;
  s.cpu += 79872;
  s.frames += 1;
  s.vbl_us += 19968;
  s.hbl += 312;
  s.interrupts += 6;
  // With the default of 1 ms of idle ticks, free_percent comes to 1 / 19.968 x 100, about 5.01
  // percent; a zero here gives the no-idle case of the gauge test.
  s.idle_ticks += idle_moved;
  return s;
}

TEST(StatusTimers, TheMachinePartNamesModelInterfaceMemoryAndSpeed) {
  // In these rows the extension value N shows as 32 << N Ko, so 4 gives 512 and 7 gives 4096.
  // Model 3 gives no name at all. " + DDI" appears in the 464 row with drive 1 and no extension,
  // but not in the 6128 Plus row with the same drive and extension.
  struct Case {
    uint8_t model, drive, extension;
    const char* part1;
  } cases[] = {
      {2, 1, 4, " CPC 6128 + EXT.RAM 512Ko @ 4.0000 Mhz"},
      {0, 1, 0, " CPC 464 + DDI @ 4.0000 Mhz"},
      {0, 0, 1, " CPC 464 + EXT.RAM 64Ko @ 4.0000 Mhz"},
      {1, 1, 7, " CPC 664 + EXT.RAM 4096Ko @ 4.0000 Mhz"},
      {4, 1, 0, " CPC 6128 Plus @ 4.0000 Mhz"},
      {5, 0, 2, " CPC 464 Plus + EXT.RAM 128Ko @ 4.0000 Mhz"},
      {6, 0, 0, " GX4000 @ 4.0000 Mhz"},
      {3, 0, 0, " @ 4.0000 Mhz"},
  };
  for (const Case& c : cases) {
    Status_State state;
    state.model = c.model;
    state.active_drive = c.drive;
    state.extension_memory = c.extension;
    // Every case uses the same 20 ms pair, so the speed text is 4.0000 in each.
    EXPECT_EQ(Status_Compose(Before(), After_20ms(), state).part1, c.part1);
  }
}

TEST(StatusTimers, PeriodsAndLinesTexts) {
  Status_State state;
  state.lines = 312;
  state.crtc_type = 0;
  const Status_Report r = Status_Compose(Before(), After_20ms(), state);
  // The three periods are per event over the 19,968 us moved: one frame gives 19.9680 ms, 312
  // lines give 0.0640 ms each, and 6 interrupts give 3.3280 ms each.
  EXPECT_EQ(r.part2, "VBL/HBL/INT (ms) : 19.9680 / 0.0640 / 3.3280");
  EXPECT_EQ(r.part3, "Lignes : 312 / CRTC 0");
  // Language 1 swaps "Lignes" for "Lines" padded to the same width; the CRTC type is printed as
  // given.
  state.language = 1;
  state.crtc_type = 3;
  EXPECT_EQ(Status_Compose(Before(), After_20ms(), state).part3, "Lines  : 312 / CRTC 3");
  EXPECT_NEAR(r.free_percent, 1.0 / 19.968 * 100.0, 0.01) << "time waited over the time elapsed";
}

TEST(StatusTimers, CountersThatDidNotMoveShowZero) {
  Status_State state;
  Status_Sample still = Before();
  still.time_ns += 750000000;
  // After 750 ms with no counter moving, every period and the speed read zero, and no NaN comes
  // from the zero frame count.
  Status_Report r = Status_Compose(Before(), still, state);
  EXPECT_EQ(r.part2, "VBL/HBL/INT (ms) : 0.0000 / 0.0000 / 0.0000");
  EXPECT_EQ(r.part1, " CPC 6128 @ 0.0000 Mhz");
  // No time at all, and counters set back by a reset, give numbers all the same.
  r = Status_Compose(Before(), Before(), state);
  EXPECT_EQ(r.speed_mhz, 0.0);
  EXPECT_EQ(r.free_percent, 0.0f);
  // These counters are lower than Before's, as after a reset. The expected 4.0 MHz (79,872 /
  // 19,968) shows that a counter that went back is counted from zero, so its new value is what it
  // moved.
  Status_Sample reset = After_20ms();
  reset.cpu = 79872;
  reset.frames = 1;
  reset.vbl_us = 19968;
  reset.hbl = 312;
  reset.interrupts = 6;
  r = Status_Compose(Before(), reset, state);
  EXPECT_EQ(r.part2, "VBL/HBL/INT (ms) : 19.9680 / 0.0640 / 3.3280");
  EXPECT_FALSE(std::isnan(r.speed_mhz));
  EXPECT_DOUBLE_EQ(r.speed_mhz, 4.0);
}

TEST(StatusTimers, GaugeWordsInTheirOrder) {
  // Each bit stands for one status flag, except No_Idle, which picks zero idle ticks, and Fast,
  // which makes the cycles far outrun the time.
  enum : int { Paused = 1, Max = 2, Rec = 4, Csl = 8, Txt = 16, No_Idle = 32, Fast = 64 };
  struct Case {
    int flags;
    double back;
    bool blink;
    const char* word;
  } cases[] = {
      {0, 0, true, ""},
      {No_Idle, 0, true, "LOW PERF."},
      {No_Idle, 0, false, "         "},
      {No_Idle | Max, 0, true, "MAX SPEED"},
      {Max, 0, false, "MAX SPEED"},
      {Paused, 0, true, "PAUSE"},
      {Paused, 0, false, "     "},
      {Paused | Max | No_Idle, 0, true, "PAUSE"},
      {Paused, 0.3, false, "Rwd 0.30s"},
      {Paused, 99.5, true, "Rwd 99.50s"},
      {Paused, 120, true, "Rwd 120s"},
      {Paused | Rec | Csl | Txt, 0, true, "PAUSE"},
      {Rec, 0, true, "REC.CSL"},
      {Rec, 0, false, "       "},
      {Rec | Csl, 0, true, "EXEC.CSL"},
      {Csl, 0, false, "        "},
      {Rec | Csl | Txt, 0, true, "EXEC.TXT"},
      {Max | Txt, 0, false, "        "},
      {Fast | Paused, 0, true, ""},
  };
  for (const Case& c : cases) {
    Status_State state;
    state.paused = (c.flags & Paused) != 0;
    state.max_speed = (c.flags & Max) != 0;
    state.csl_recording = (c.flags & Rec) != 0;
    state.csl_running = (c.flags & Csl) != 0;
    state.text_running = (c.flags & Txt) != 0;
    state.seconds_back = c.back;
    state.blink = c.blink;
    // 1000 idle ticks is any nonzero wait, which is enough to keep LOW PERF away.
    Status_Sample after = After_20ms((c.flags & No_Idle) != 0 ? 0 : 1000);
    if ((c.flags & Fast) != 0) after.cpu += 79872 * 20;  // 84 MHz: far past real speed
    const Status_Report r = Status_Compose(Before(), after, state);
    EXPECT_EQ(r.word, c.word) << "flags " << c.flags << " back " << c.back << " blink " << c.blink;
    if ((c.flags & Fast) != 0) {
      // At such a speed part 1 keeps the machine name and drops the " @ ... Mhz" text.
      EXPECT_EQ(r.part1, " CPC 6128");
    }
  }
}

// The timers on the headless host's virtual clock, with the main window's status bar.
class StatusTimersWindow : public apptest::App_Test {
 protected:
  // The main window is needed for the status bar that Part reads. The emulation flags are then set
  // to running, synced speed and no frame pending, before Status_Timers_Reset starts the timers'
  // rounds afresh.
  void SetUp() override {
    App_Test::SetUp();
    Window_Services_Reset();
    ASSERT_TRUE(App_Main_Window_Create("Brantlow"));
    Emu_Initialize_Core();
    Core_Hard_Reset();
    Emu_Paused.store(0);
    Sync_Speed_Enabled.store(1);
    Emu_Frame_Ready.store(0);
    Status_Timers_Reset();
  }
  // Clears the flags the tests change and the window handle, so the next test starts from SetUp's
  // values.
  void TearDown() override {
    Emu_Paused.store(0);
    Emu_Frame_Ready.store(0);
    App_Main_Window = 0;
    Window_Services_Reset();
    App_Test::TearDown();
  }
  // Emulated and virtual time move on together; the emulation thread waited a little.
  void Run_Ms(int ms) {
    uint8_t done = 0, frame = 0;
    uint16_t code = 0;
    // 16,000 calls a millisecond, paired with the same span on the virtual clock, is what the
    // tests below read back as 4.0 MHz.
    for (int i = 0; i < ms * 16000; ++i) Core_Execute_Emulation(&done, &frame, &code);
    // A small idle wait each time, so the rounds do not count as waiting for nothing.
    Emu_Idle_Ticks.fetch_add(100);
    host::headless::Advance_Time(static_cast<uint64_t>(ms));
  }
  std::string Part(int part) { return host::Status_Text(App_Main_Window, Main_Status_Id, part); }
};

TEST_F(StatusTimersWindow, TheStatusRoundShowsTheMachineAtRealSpeed) {
  Setting_Modele = 2;
  Setting_Extension_Memory = 4;
  Setting_Language = 0;
  Setting_Crtc_Type = 0;
  Emu_Lines_Per_Frame.store(312);
  Run_Ms(20);
  // One timer round composes the status texts; the pump delivers them to the window's parts.
  Timer_CPU_Callback();
  host::Pump();
  EXPECT_EQ(Part(1), " CPC 6128 + EXT.RAM 512Ko @ 4.0000 Mhz");
  EXPECT_EQ(Part(2).rfind("VBL/HBL/INT (ms) : ", 0), 0u) << Part(2);
  EXPECT_EQ(Part(3), "Lignes : 312 / CRTC 0");
  App_Show_Media_Status();
  const std::string media = Part(Main_Status_Media_Part);
  EXPECT_EQ(media.rfind("A: ", 0), 0u) << media;
  Run_Ms(20);
  Timer_CPU_Callback();
  host::Pump();
  // A second round rewrites parts 1 to 3 only, leaving the media names that App_Show_Media_Status
  // wrote.
  EXPECT_EQ(Part(Main_Status_Media_Part), media) << "the media names keep their own part";
  EXPECT_EQ(Part(2).rfind("VBL/HBL/INT (ms) : ", 0), 0u) << Part(2);
  EXPECT_EQ(Emu_Frame_Ready.load(), 0u) << "a running picture is not redrawn";
}

TEST_F(StatusTimersWindow, AverageSpeedFromTheFifthRoundAndPausedRedraws) {
  for (int round = 1; round <= 6; ++round) {
    Run_Ms(20);
    Timer_CPU_Callback();
    if (round < 5) {
      // For rounds 1 to 4 the average is still unset and reads exactly zero; by round 6 it holds
      // the 4.0 MHz of the 20 ms steps.
      EXPECT_EQ(Emu_Average_Speed.load(), 0.0f) << round;
    }
  }
  EXPECT_NEAR(Emu_Average_Speed.load(), 4.0f, 0.001f);
  // A pause starts the average again and redraws the picture at every round.
  Emu_Paused.store(1);
  // 750 ms of pause moves the clock with no emulation, and the paused round asks for a redraw by
  // setting Emu_Frame_Ready.
  host::headless::Advance_Time(750);
  Timer_CPU_Callback();
  EXPECT_EQ(Emu_Frame_Ready.load(), 1u);
  Emu_Paused.store(0);
  Run_Ms(20);
  Timer_CPU_Callback();
  EXPECT_EQ(Emu_Average_Speed.load(), 4.0f) << "kept until the fifth round after the pause";
  host::Pump();
}

TEST_F(StatusTimersWindow, ADriveLightChangesOnlyWhenTheControllerStateDoes) {
  Core_Disk_Eject(0);  // both drives idle: lights off
  Core_Disk_Eject(1);
  // Sets drive A's button to a lit image by hand. The timer then posts a change only where the
  // controller state differs from the last state it saw, and it does not compare against the
  // button's image.
  Menu_Toolbar_Drive_Image(0, 2);
  const int lit = host::Toolbar_Button_Of(App_Main_Window, Main_Toolbar_Id, Cmd_Drive_A)->image;
  Timer_Generic_Callback();
  // The pump's return counts the messages that were posted.
  EXPECT_EQ(host::Pump(), 3) << "the tape round and each drive's light";
  const int off = host::Toolbar_Button_Of(App_Main_Window, Main_Toolbar_Id, Cmd_Drive_A)->image;
  EXPECT_NE(off, lit);
  // The button is lit again by hand. The controller state is unchanged, so the timer posts only
  // the tape round and the lit image stays.
  Menu_Toolbar_Drive_Image(0, 2);
  Timer_Generic_Callback();
  EXPECT_EQ(host::Pump(), 1) << "the same state: the light is left alone";
  EXPECT_EQ(host::Toolbar_Button_Of(App_Main_Window, Main_Toolbar_Id, Cmd_Drive_A)->image, lit);
}

}  // namespace
