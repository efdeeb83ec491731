// The run's two timers and the pacing clock's rate. The 750 ms status timer shows the
// machine, the emulated speed, the gauge's free share and word, the video periods and
// the lines per frame; the 50 ms generic timer reads the joystick, moves the tape and
// lights the drives.
// Their callbacks run on the timer thread: they read counters and flags there and post
// every window update to the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "host/host.h"

// Set by the script recorder, the script runner and the text typist while they work;
// their words blink on the gauge.
extern std::atomic<uint32_t> CSL_Recording;
extern std::atomic<uint32_t> CSL_Script_Running;
extern std::atomic<uint32_t> CSL_Type_Text_Running;
// The average emulated speed (MHz) over the status rounds from the fifth on since the
// last pause; 0 until then.
extern std::atomic<float> Emu_Average_Speed;
// The emulated processor's speed in MHz over the last status round that ran unpaused
// (0 before the first); the control panel's Auto sound frequency reads it.
extern std::atomic<float> Emu_Measured_Cpu_Mhz;

// The pacing clock's counter rate in ticks per microsecond: the host's steady clock,
// whose rate is known, so nothing is measured.
float Timer_Measure_TSC_MHz();
// Counter ticks in `seconds`.
uint64_t Timer_TSC_Ticks_For(double seconds);

// The counters one status round reads.
struct Status_Sample {
  int64_t time_ns = 0;
  uint64_t cpu = 0;         // processor cycles
  uint64_t frames = 0;      // frames ended
  uint64_t vbl_us = 0;      // microseconds of the frames ended
  uint64_t hbl = 0;         // lines
  uint64_t interrupts = 0;
  uint64_t idle_ticks = 0;  // pacing-clock ticks the emulation thread waited
};

// What the texts depend on besides the counters.
struct Status_State {
  uint8_t model = 2;
  uint8_t active_drive = 1;
  uint8_t extension_memory = 0;
  uint8_t language = 0;
  uint8_t crtc_type = 0;
  uint16_t lines = 0;
  bool paused = false;
  bool max_speed = false;
  bool csl_recording = false, csl_running = false, text_running = false;
  double seconds_back = 0;  // rewind view behind the newest capture
  bool blink = false;       // the phase of the blinking words
};

struct Status_Report {
  double speed_mhz = 0;
  float free_percent = 0;  // share of the emulation thread's time spent waiting
  // The machine and speed; the video periods (not shown: the bar's second part holds the
  // media names); the lines per frame and the CRTC type.
  std::string part1, part2, part3;
  std::string word;        // the gauge's word, "" for none
};

// The texts for the counters moved from `before` to `now`. A counter that did not move
// gives 0; a counter that went back (a reset) counts from 0.
Status_Report Status_Compose(const Status_Sample& before, const Status_Sample& now, const Status_State& state);

// The status round and the generic round, as the timers call them.
host::Timer Timer_Create_CPU(uint32_t period_ms);
host::Timer Timer_Create_Generic(uint32_t period_ms);
void Timer_CPU_Callback();
void Timer_Generic_Callback();
// Forgets the last round (a new run starts measuring afresh).
void Status_Timers_Reset();
