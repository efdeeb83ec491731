#include "app/machine/csl_recorder.h"
#include "app/machine/emu_thread.h"
#include "app/machine/file_watch.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/base/pacing.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/machine_hold.h"
#include "app/machine/rewind.h"
#include "app/machine/ssm_markers.h"
#include "app/machine/tape_transport.h"
#include "app/machine/type_text.h"
#include "app/sound/sound_out.h"
#include "app/video/video_out.h"
#include "core/Core.h"

namespace {

constexpr uint32_t Ticks_Per_Slice = 64;
// Nothing is spun before a deadline: the sleep ends on the deadline itself, at most the
// timer slack (tens of microseconds) late, well inside the 2 ms the thread runs ahead.
constexpr int64_t Spin_Ns = 0;

// Emu_Frame_Ready with a video thread: a redraw asked for (by the pause timer), then a
// frame captured and waiting to be shown.
constexpr uint32_t Frame_Redraw_Asked = 1, Frame_Captured = 2;

host::Thread g_emulation_thread;
host::Thread g_video_thread;
// A thread started in this run and not joined yet.
bool g_emulation_started = false;
bool g_video_started = false;

bool Running(const std::atomic<bool>& stop) {
  return !stop.load(std::memory_order_relaxed) && Emulation_Timer_Handle.load(std::memory_order_relaxed) != 0;
}

int64_t Now() { return static_cast<int64_t>(host::Counter_Ticks()); }

std::string Fixed6(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// Common start of both emulation routines; returns the pacing state.
Pacer Thread_Start() {
  Machine_Hold_Thread_Begin();
  if (Emu_State_Prepared.load() == 0) Core_Hard_Reset();
  Emu_State_Prepared.store(0);
  Watch_Snapshot_Changed.store(0);
  Audio_Cursor_Requests.fetch_or(0xFu);
  Audio_Serve_Cursor_Requests();
  const double ticks_per_us = Emu_Clock_Ticks_Per_Us();
  Console_Print("Gate Array Core - Oscillateur 16 Mhz GA initialisé \r\n");
  Console_Print("Frq CPU (Mhz): " + Fixed6(ticks_per_us) + " - Nb Cycles CPU 16 Mhz : " + Fixed6(ticks_per_us * 4.0) +
                "\r\n");
  Pacer pacer;
  pacer.step = static_cast<int64_t>(ticks_per_us * 4.0);
  pacer.lead = static_cast<int64_t>(ticks_per_us * 2000.0);
  pacer.stall_limit = static_cast<int64_t>(ticks_per_us * 250000.0);
  pacer.Start(Now());
  Machine_Hold_Thread_Looping();
  return pacer;
}

// Waits for the slice deadline, asleep until the clock reaches it.
void Wait_For(int64_t until, const std::atomic<bool>& stop) {
  const int64_t start = Now();
  const Pacing_Wait plan = Pacing_Plan_Wait(start, until, Spin_Ns);
  if (plan.sleep_ticks > 0) host::Counter_Sleep_Until(static_cast<uint64_t>(start + plan.sleep_ticks));
  uint64_t spins = 0;
  while (Now() < until && !stop.load(std::memory_order_relaxed)) ++spins;
  Emu_Spin_Count.fetch_add(spins, std::memory_order_relaxed);
  const int64_t waited = Now() - start;
  if (waited > 0) Emu_Idle_Ticks.fetch_add(static_cast<uint64_t>(waited), std::memory_order_relaxed);
}

// The slices run between two readings of the counter (64 us of the machine): the thread
// still waits within 2 ms of real time, and the running flag is looked at as often.
constexpr uint32_t Slices_Per_Pace = 16;

void Pace(Pacer& pacer, const std::atomic<bool>& stop) {
  const bool sync = Sync_Speed_Enabled.load(std::memory_order_relaxed) != 0;
  const int64_t until = pacer.After_Slices(Now(), sync, Slices_Per_Pace);
  if (until != 0) Wait_For(until, stop);
}

// Waits on the Gate Array's or the CRTC's sync have them sampled here, between slices.
inline void Serve_Sync_Watch(bool& watched) {
  const bool now = Emu_Sync_Watchers.load(std::memory_order_relaxed) != 0;
  if (now) Emu_Sample_Sync_Signals(!watched);
  watched = now;
}

// Runs the slices of one pace, calling `run(ticks)` for the core's part. While a wait on
// the syncs is pending they are sampled between every two slices; otherwise the core
// runs the sixteen slices in one call (it still returns at each frame's end), which
// spares it fifteen starts and ends of a run.
template <class Run>
inline void Run_Pace(bool& watched, Run&& run) {
  if (Audio_Cursor_Requests.load(std::memory_order_relaxed) != 0) Audio_Serve_Cursor_Requests();
  if (!watched && Emu_Sync_Watchers.load(std::memory_order_relaxed) == 0) {
    run(Ticks_Per_Slice * Slices_Per_Pace);
    return;
  }
  for (uint32_t slice = 0; slice < Slices_Per_Pace; ++slice) {
    Serve_Sync_Watch(watched);
    run(Ticks_Per_Slice);
  }
}

// The sound rings are steered every 4,096 slices (16 ms of the machine's time), while
// the machine runs in real time: at maximum speed the writer races ahead by design and
// its cursors are placed again when real time comes back.
constexpr uint32_t Steer_Every_Slices = 4096;
struct Sound_Steering {
  uint32_t slices = 0;
  int64_t last = 0;  // counter value of the last measurement, 0: none to measure from
};
// Called once a pace, after its slices.
inline void Steer_Sound(Sound_Steering& s) {
  s.slices += Slices_Per_Pace;
  if (s.slices < Steer_Every_Slices) return;
  s.slices = 0;
  const int64_t now = Now();
  const bool sync = Sync_Speed_Enabled.load(std::memory_order_relaxed) != 0;
  if (sync && s.last != 0) {
    const double ticks_per_second = host::Counter_Ticks_Per_Us() * 1e6;
    Audio_Steer_PSG_Rings(static_cast<double>(now - s.last) / ticks_per_second);
  }
  s.last = sync ? now : 0;
}

// A hold no frame's end served: the current instruction is run to its end, one tick at a
// time (watched for markers as any run), and the thread stands still there.
void Park_If_Overdue(SSM_Watch& markers, uint8_t& instruction_done, uint16_t& code, const std::atomic<bool>& stop) {
  if (!Emu_Hold_Overdue() || Core_Emulation_Paused()) return;
  uint8_t frame_done = 0;
  while (instruction_done == 0 && Running(stop)) {
    const uint32_t ran = Core_Execute_Slice(1, &instruction_done, &frame_done, &code);
    if (ran == 0) return;
    SSM_After_Run(markers, ran, instruction_done, code);
  }
  Emu_Park(stop);
}

void Present() {
  Video_Present_Frame(Emu_Core_Frame_Buffer);
  Emu_Frames_Presented.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

float Emu_Clock_Ticks_Per_Us() { return static_cast<float>(host::Counter_Ticks_Per_Us()); }

void Thread_Emulation_GA(int parameter, const std::atomic<bool>& stop) {
  Pacer pacer = Thread_Start();
  uint8_t instruction_done = 0, frame_done = 0;
  uint16_t code = 0;
  uint16_t frame_counter = 0;
  bool watched = false;
  Sound_Steering steering;
  SSM_Watch markers;
  while (Running(stop)) {
    Machine_Hold_Poll(stop);
    Run_Pace(watched, [&](uint32_t ticks) {
      // The core runs the ticks in one call, returning early on each ended frame and
      // each change of its unknown-opcode report.
      for (uint32_t left = ticks; left > 0;) {
        const uint32_t ran = Core_Execute_Slice(markers.Ticks(left), &instruction_done, &frame_done, &code);
        left = ran == 0 ? 0 : left - ran;  // nothing runs while paused
        if (code != markers.seen || markers.stepping) SSM_After_Run(markers, ran, instruction_done, code);
        if (frame_done == 0 && Emu_Frame_Ready.load(std::memory_order_relaxed) == 0) continue;
        // A redraw asked for is no frame's end: recording and holds wait for a real one.
        const bool ended = frame_done != 0;
        frame_done = 0;
        Emu_Frame_Ready.store(0, std::memory_order_relaxed);
        // At maximum speed three frames of five are shown.
        if (Sync_Speed_Enabled.load(std::memory_order_relaxed) == 1 || frame_counter % 2 == 0) Present();
        Emu_Lines_Per_Frame.store(Core_Get_Counter_line_Per_Frame(), std::memory_order_relaxed);
        frame_counter = static_cast<uint16_t>((frame_counter + 1) % 5);
        if (parameter != 0 && frame_counter == 0) std::this_thread::sleep_for(std::chrono::microseconds(1));
        Emu_Timelapse_Frame();
        if (ended) {
          CSL_Record_Frame();
          if (!Core_Emulation_Paused()) Emu_Publish_Tape_View();
          Emu_Serve_Hold();
        }
      }
    });
    Park_If_Overdue(markers, instruction_done, code, stop);
    Steer_Sound(steering);
    Pace(pacer, stop);
  }
  Machine_Hold_Thread_End();
}

void Thread_Emulation_GA_Split(const std::atomic<bool>& stop) {
  Pacer pacer = Thread_Start();
  uint8_t instruction_done = 0, frame_done = 0;
  uint16_t code = 0;
  bool watched = false;
  Sound_Steering steering;
  SSM_Watch markers;
  while (Running(stop)) {
    Machine_Hold_Poll(stop);
    Run_Pace(watched, [&](uint32_t ticks) {
      for (uint32_t left = ticks; left > 0;) {
        const uint32_t ran = Core_Execute_Slice(markers.Ticks(left), &instruction_done, &frame_done, &code);
        left = ran == 0 ? 0 : left - ran;  // nothing runs while paused
        if (code != markers.seen || markers.stepping) SSM_After_Run(markers, ran, instruction_done, code);
        // The frame is captured here, between two ticks: the video thread never reads the
        // frame buffer the machine is drawing into. A redraw asked for while paused (1)
        // is captured the same way.
        if (frame_done == 0 && Emu_Frame_Ready.load(std::memory_order_relaxed) != Frame_Redraw_Asked) continue;
        const bool ended = frame_done != 0;
        frame_done = 0;
        Video_Capture_Frame(Emu_Core_Frame_Buffer);
        Emu_Frame_Ready.store(Frame_Captured, std::memory_order_release);
        // Rewind captures are taken here too: only this thread reads the finished picture
        // before the machine draws the next one.
        if (ended) {
          Emu_Timelapse_Frame();
          CSL_Record_Frame();
          if (!Core_Emulation_Paused()) Emu_Publish_Tape_View();
          Emu_Serve_Hold();
        }
      }
    });
    Park_If_Overdue(markers, instruction_done, code, stop);
    Steer_Sound(steering);
    Pace(pacer, stop);
  }
  Machine_Hold_Thread_End();
}

void Thread_Affichage_Video(const std::atomic<bool>& stop) {
  while (Running(stop)) {
    uint32_t captured = Frame_Captured;
    const bool frame = Emu_Frame_Ready.compare_exchange_strong(captured, 0, std::memory_order_acquire);
    if (frame) {
      Video_Show_Screen();
      Emu_Frames_Presented.fetch_add(1, std::memory_order_relaxed);
      Emu_Lines_Per_Frame.store(Core_Get_Counter_line_Per_Frame(), std::memory_order_relaxed);
    }
    Console_Drain_Core_Messages();
    // A frame comes every 20 ms: nothing is gained by asking again at once.
    std::this_thread::sleep_for(std::chrono::microseconds(frame ? 10000 : 1000));
  }
}

namespace {

// A run the process has no memory for ends its emulation thread, not the process (the
// host says why): the machine is left to whoever holds it next, and the waits give up
// once no emulation thread runs.
void Guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    Machine_Hold_Thread_End();
    throw;
  }
}

}  // namespace

bool Emu_Start_Threads(uint16_t video_display) {
  Audio_Cursors_Deferred.store(true);
  bool started = false;
  switch (video_display) {
    case 0:
      started = g_emulation_thread.Start("Thread_Emulation_GA", [](const std::atomic<bool>& stop) {
        Guarded([&stop] { Thread_Emulation_GA(0, stop); });
      });
      break;
    case 1:
      g_video_started = g_video_thread.Start("Thread_Affichage_Video", Thread_Affichage_Video);
      if (!g_video_started) {
        Console_Print("Création THREAD VIDEO - KO \r\n", true, true);
        App_Show_Error_Box(App_Main_Window, "Echec création THREAD VIDEO");
        return false;
      }
      started = g_emulation_thread.Start("Thread_Emulation_GA", [](const std::atomic<bool>& stop) {
        Guarded([&stop] { Thread_Emulation_GA_Split(stop); });
      });
      break;
    case 2:
      started = g_emulation_thread.Start("Thread_Emulation_GA", [](const std::atomic<bool>& stop) {
        Guarded([&stop] { Thread_Emulation_GA(2, stop); });
      });
      break;
    default:
      break;
  }
  g_emulation_started = started;
  if (!started) {
    App_Show_Error_Box(App_Main_Window, "Echec création Thread_Emulation_GA");
    return false;
  }
  return true;
}

void Emu_Join_Threads() {
  struct Entry {
    host::Thread* thread;
    bool* started;
    const char* forced;
    const char* closed;
  };
  const Entry entries[] = {
      {&g_emulation_thread, &g_emulation_started, ">> Force Fermeture Thread_Emulation_GA\r\n",
       ">> Fermeture Thread_Emulation_GA OK \r\n"},
      {&g_video_thread, &g_video_started, ">> Force Fermeture Thread_Affichage_Video\r\n",
       ">> Fermeture Thread_Affichage_Video OK \r\n"},
  };
  for (const Entry& e : entries) {
    if (!*e.started) continue;
    *e.started = false;
    e.thread->Request_Stop();
    Machine_Hold_Wake();
    if (!e.thread->Join(Emu_Thread_Join_Ms)) Console_Print(e.forced);
    Console_Print(e.closed);
  }
  Audio_Cursors_Deferred.store(false);
}

bool Emu_Threads_Running() { return g_emulation_thread.Running() || g_video_thread.Running(); }
