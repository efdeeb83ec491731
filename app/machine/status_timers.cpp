/*
 * Gathers the emulator's counters on the timer thread and turns them into the status bar texts,
 * the gauge word and two speed figures. Each status round samples the counters under g_round_mutex
 * and swaps that sample in as the next round's baseline. It flips the blink phase, then posts the
 * settings-dependent composition to the UI thread, so Status_Compose sees only two samples and a
 * Status_State. The generic round polls the joystick, posts the tape step, and posts a drive light
 * only when that drive's FDC state changed. Status_Timers_Reset restarts the baseline and the
 * speed averaging.
 */
#include "app/machine/status_timers.h"

#include <mutex>

#include "app/base/format.h"
#include "app/config/settings.h"
#include "app/machine/cpu_gauge.h"
#include "app/machine/emu_run.h"
#include "app/machine/joystick_poll.h"
#include "app/machine/rewind.h"
#include "app/machine/tape_transport.h"
#include "app/machine/window_events.h"
#include "app/video/video_out.h"
#include "core/Core.h"

std::atomic<uint32_t> CSL_Recording{0};
std::atomic<uint32_t> CSL_Script_Running{0};
std::atomic<uint32_t> CSL_Type_Text_Running{0};
std::atomic<float> Emu_Average_Speed{0.0f};
std::atomic<float> Emu_Measured_Cpu_Mhz{0.0f};

namespace {

// What the status timer keeps between its rounds; only its callback touches it (and a
// reset between runs, when no round runs).
struct Status_Memory {
  Status_Sample last;
  bool blink = false;
  uint32_t rounds = 0;  // since the last pause
  double speed_sum = 0;
};
Status_Memory g_status;
// Holds the last FDC state seen per drive, so a light is posted only on a change. It is 0 after a
// reset, so the first state from 1 to 4 after it is always posted.
uint16_t g_drive_state[2] = {0, 0};
// Guards g_status and g_drive_state, which the two timer callbacks and Status_Timers_Reset all
// touch.
std::mutex g_round_mutex;

// A counter that went back counts from 0: before 900 and now 40 gives 40, not a wrapped
// difference.
uint64_t Moved(uint64_t before, uint64_t now) { return now >= before ? now - before : now; }

double Elapsed_Ns(const Status_Sample& before, const Status_Sample& now) {
  // A clock that did not advance gives 0, which every caller here treats as no measurement.
  return now.time_ns > before.time_ns ? static_cast<double>(now.time_ns - before.time_ns) : 0.0;
}

// Processor cycles per microsecond of real time: MHz.
double Speed_Mhz(const Status_Sample& before, const Status_Sample& now) {
  const double elapsed = Elapsed_Ns(before, now);
  // Cycles per ns times 1000 is cycles per µs, that is MHz: 3,000,000 cycles in 750,000,000 ns
  // gives 4.0.
  return elapsed > 0 ? static_cast<double>(Moved(before.cpu, now.cpu)) / elapsed * 1000.0 : 0.0;
}

const char* Model_Text(uint8_t model) {
  switch (model) {
    case 0: return " CPC 464";
    case 1: return " CPC 664";
    case 2: return " CPC 6128";
    case 4: return " CPC 6128 Plus";
    case 5: return " CPC 464 Plus";
    case 6: return " GX4000";
    default: return "";
  }
}

const char* Extension_Text(uint8_t extension) {
  static constexpr const char* Texts[8] = {"",
                                           " + EXT.RAM 64Ko",
                                           " + EXT.RAM 128Ko",
                                           " + EXT.RAM 256Ko",
                                           " + EXT.RAM 512Ko",
                                           " + EXT.RAM 1024Ko",
                                           " + EXT.RAM 2048Ko",
                                           " + EXT.RAM 4096Ko"};
  // Values past the eight entries give no text rather than indexing outside the table.
  return extension < 8 ? Texts[extension] : "";
}

// A word, or as many blanks on the other phase of its blinking.
std::string Blinking(const std::string& word, bool on) { return on ? word : std::string(word.size(), ' '); }

Status_Sample Sample_Now() {
  Status_Sample s;
  s.time_ns = host::Now_Ns();
  s.cpu = Core_Get_Counter_CPU();
  s.frames = Core_Get_Counter_Frame_Per_Second();
  s.vbl_us = Core_Get_Counter_Period_VBL();
  s.hbl = Core_Get_Counter_Period_HBL();
  s.interrupts = Core_Get_Counter_Period_Interruption();
  s.idle_ticks = Emu_Idle_Ticks.load(std::memory_order_relaxed);
  return s;
}

void Show(const Status_Report& report) {
  // Nothing is drawn without a main window or in fullscreen.
  if (App_Main_Window == 0 || App_Fullscreen == 1) return;
  Window_Notify.status_text(1, report.part1);
  Video_Draw_CPU_Free(report.free_percent, report.word);
  Window_Notify.status_text(2, report.part2);
  Window_Notify.status_text(3, report.part3);
}

}  // namespace

float Timer_Measure_TSC_MHz() { return static_cast<float>(host::Counter_Ticks_Per_Us()); }

uint64_t Timer_TSC_Ticks_For(double seconds) {
  return static_cast<uint64_t>(host::Counter_Ticks_Per_Us() * seconds * 1000000.0);
}

Status_Report Status_Compose(const Status_Sample& before, const Status_Sample& now, const Status_State& state) {
  Status_Report r;
  const double elapsed = Elapsed_Ns(before, now);
  const uint64_t frames = Moved(before.frames, now.frames);
  const uint64_t vbl = Moved(before.vbl_us, now.vbl_us), hbl = Moved(before.hbl, now.hbl);
  const uint64_t interrupts = Moved(before.interrupts, now.interrupts);
  const uint64_t idle = Moved(before.idle_ticks, now.idle_ticks);
  r.speed_mhz = Speed_Mhz(before, now);
  // Idle ticks become ns through the clock's rate: 30,000 ticks at 10 ticks/µs is 3,000,000 ns,
  // which over a 750 ms round is 0.4 % free.
  const double idle_ns = static_cast<double>(idle) * 1000.0 / host::Counter_Ticks_Per_Us();
  r.free_percent = elapsed > 0 ? static_cast<float>(idle_ns / elapsed * 100.0) : 0.0f;
  // VBL is the mean frame length, its microseconds over the frames ended, in ms. HBL and INT are
  // the round's time over the lines or interrupts counted: 750 ms over 48,000 lines gives about
  // 0.0156 ms.
  const double vbl_ms = frames != 0 ? static_cast<double>(vbl) / static_cast<double>(frames) / 1000.0 : 0.0;
  const double hbl_ms = hbl != 0 ? elapsed / static_cast<double>(hbl) / 1000000.0 : 0.0;
  const double int_ms = interrupts != 0 ? elapsed / static_cast<double>(interrupts) / 1000000.0 : 0.0;

  r.part1 = Model_Text(state.model);
  // DDI is named only on the 464 (model 0) with a drive active.
  if (state.active_drive != 0 && state.model == 0) r.part1 += " + DDI";
  r.part1 += Extension_Text(state.extension_memory);
  // Far above real speed (F10 on a fast host) the speed and the word are left out.
  if (r.speed_mhz < 50.0) {
    r.part1 += " @ " + App_Format_Float(r.speed_mhz, 4) + " Mhz";
    // Later assignments win: pause or rewind beats MAX SPEED, which beats LOW PERF. (No idle tick
    // means the emulation thread never waited.) While running, EXEC.TXT beats EXEC.CSL, which
    // beats REC.CSL.
    if (idle == 0) r.word = Blinking("LOW PERF.", state.blink);
    if (state.max_speed) r.word = "MAX SPEED";
    if (state.paused) {
      r.word = Blinking("PAUSE", state.blink);
      if (state.seconds_back > 0) {
        // In the rewind view the seconds replace PAUSE, formatted with precision 2 below 100 s and
        // 0 from 100 s on.
        r.word = "Rwd " + App_Format_Float(state.seconds_back, state.seconds_back < 100.0 ? 2 : 0) + "s";
      }
    } else {
      if (state.csl_recording) r.word = Blinking("REC.CSL", state.blink);
      if (state.csl_running) r.word = Blinking("EXEC.CSL", state.blink);
      if (state.text_running) r.word = Blinking("EXEC.TXT", state.blink);
    }
  }
  r.part2 = "VBL/HBL/INT (ms) : " + App_Format_Float(vbl_ms, 4) + " / " + App_Format_Float(hbl_ms, 4) + " / " +
            App_Format_Float(int_ms, 4);
  r.part3 = std::string(state.language == 0 ? "Lignes : " : "Lines  : ") + std::to_string(state.lines) + " / CRTC " +
            std::to_string(state.crtc_type);
  return r;
}

host::Timer Timer_Create_CPU(uint32_t period_ms) { return host::Timer_Create(0, period_ms, Timer_CPU_Callback); }
host::Timer Timer_Create_Generic(uint32_t period_ms) {
  return host::Timer_Create(0, period_ms, Timer_Generic_Callback);
}

void Status_Timers_Reset() {
  std::lock_guard<std::mutex> lock(g_round_mutex);
  g_status = Status_Memory{};
  g_status.last = Sample_Now();
  g_drive_state[0] = g_drive_state[1] = 0;
  Emu_Average_Speed.store(0.0f);
}

void Timer_CPU_Callback() {
  Status_State state;
  Status_Sample before, now;
  {
    std::lock_guard<std::mutex> lock(g_round_mutex);
    now = Sample_Now();
    before = g_status.last;
    g_status.last = now;
    // The phase flips every round, so a blinking word is shown one round and blanked the next.
    g_status.blink = !g_status.blink;
    state.blink = g_status.blink;
  }
  state.paused = Emu_Paused.load() == 1;
  state.max_speed = Sync_Speed_Enabled.load() == 0;
  state.csl_recording = CSL_Recording.load() != 0;
  state.csl_running = CSL_Script_Running.load() != 0;
  state.text_running = CSL_Type_Text_Running.load() != 0;
  state.seconds_back = Timelapse_Seconds_Back();
  state.lines = Emu_Lines_Per_Frame.load();
  {
    const double speed = Speed_Mhz(before, now);
    std::lock_guard<std::mutex> lock(g_round_mutex);
    // Only an unpaused round with measured time updates the speed, so a paused machine keeps its
    // last value.
    if (!state.paused && speed > 0.0) Emu_Measured_Cpu_Mhz.store(static_cast<float>(speed));
    if (state.paused) {
      g_status.rounds = 0;
      g_status.speed_sum = 0;
    } else if (++g_status.rounds >= 5) {
      g_status.speed_sum += speed;
      Emu_Average_Speed.store(static_cast<float>(g_status.speed_sum / (g_status.rounds - 4)));
    }
  }
  // The settings and the window are the UI thread's: the texts are composed there.
  host::Post([before, now, state]() mutable {
    state.model = Setting_Modele;
    state.active_drive = Setting_Active_Drive;
    state.extension_memory = Setting_Extension_Memory;
    state.language = Setting_Language;
    state.crtc_type = Setting_Crtc_Type;
    Show(Status_Compose(before, now, state));
  });
  // A paused picture is redrawn at every round.
  if (state.paused) Emu_Frame_Ready.store(1);
}

void Timer_Generic_Callback() {
  Emu_Poll_Joystick();
  // The tape's flags and the toolbar are the UI thread's.
  host::Post([] {
    if (App_Main_Window == 0) return;
    if (Tape_Loaded == 1 && App_Fullscreen == 0) {
      Emu_Tape_Transport_Tick();
      Window_Notify.tape_image(0);
    }
  });
  for (uint32_t drive = 0; drive < 2; ++drive) {
    // The core is read outside the lock; only the swap of the kept state is locked.
    const uint16_t state = Core_Disk_Get_FDC_State(drive);
    uint16_t previous;
    {
      std::lock_guard<std::mutex> lock(g_round_mutex);
      previous = g_drive_state[drive];
      g_drive_state[drive] = state;
    }
    // Only states 1 to 4 light a drive, as lights 0 to 3; other values are still kept as the
    // previous state but show nothing.
    if (state == previous || state < 1 || state > 4) continue;
    const int light = state - 1;
    host::Post([drive, light] {
      if (App_Main_Window != 0) Window_Notify.drive_image(drive, light);
    });
  }
}
