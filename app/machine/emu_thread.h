// The emulation threads of a run and its two timers. VIDEO_DISPLAY chooses the threads:
// 0 one emulation thread that also presents frames, 1 a video thread that presents and
// an emulation thread that only marks frames ready, 2 as 0 with a short yield every
// fifth frame. Every loop ends on its stop flag or once the run's timer handle is 0.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/host.h"

// The counter rate of the pacing clock (ticks per microsecond), exact: no measurement.
float Emu_Clock_Ticks_Per_Us();

// The routines. `parameter` is 0 or 2 as VIDEO_DISPLAY says.
void Thread_Emulation_GA(int parameter, const std::atomic<bool>& stop);
void Thread_Emulation_GA_Split(const std::atomic<bool>& stop);
void Thread_Affichage_Video(const std::atomic<bool>& stop);

// Starts the threads for the display mode; false after the failure box.
bool Emu_Start_Threads(uint16_t video_display);
// Stops and joins them (each with a time-out), logging each close.
void Emu_Join_Threads();
bool Emu_Threads_Running();

// The 750 ms status timer (whose handle is the run's running flag) and the 50 ms
// generic timer.
#include "app/machine/status_timers.h"
