// An emulation run: the time between Emu_Start and Emu_Stop, with its 750 ms status
// timer (whose handle is the running flag of every loop), its 50 ms generic timer, the
// sound voices, the picture resources and the emulation thread or threads. Also the
// machine initialisation of each run, pausing, and the core's set-up from the settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/Core.h"
#include "host/host.h"

// Non-zero while the emulation runs; cleared first by a stop, which ends every loop.
extern std::atomic<host::Timer> Emulation_Timer_Handle;
extern std::atomic<host::Timer> Generic_Timer_Handle;
extern std::atomic<uint32_t> Emu_Stop_Requested;
extern std::atomic<uint32_t> Emu_Paused;
// A snapshot load already set the machine up: the next start skips its initialisation
// and the thread its hard reset.
extern std::atomic<uint32_t> Emu_State_Prepared;
extern uint32_t Emu_Debug_Mode;
// 1 paced to real time, 0 maximum speed (F10).
extern std::atomic<uint32_t> Sync_Speed_Enabled;
// A frame waits to be presented (split threads, paused redraws).
extern std::atomic<uint32_t> Emu_Frame_Ready;
extern std::atomic<uint16_t> Emu_Lines_Per_Frame;
// Rounds spent waiting for slice deadlines: the idle measure of the status timer.
extern std::atomic<uint64_t> Emu_Spin_Count;
// Pacing-clock ticks the emulation thread spent waiting for its deadlines: the free share
// the gauge shows.
extern std::atomic<uint64_t> Emu_Idle_Ticks;
// 1 while sound is on.
extern std::atomic<uint32_t> Sound_Enabled;
// Frames presented since the program started.
extern std::atomic<uint64_t> Emu_Frames_Presented;

// The core's set-up, rebuilt from the live settings before every initialisation.
extern CoreInitParams Core_Init_Params;
extern CoreParamOut Core_Param_Out;
extern const uint32_t* Emu_Core_Frame_Buffer;
extern std::string Core_Version_Text;

void Emu_Build_Init_Params();
// Builds the parameters, initialises the core with them and keeps what it hands back
// (frame buffer, sound and tape rings with their cursors, version).
void Emu_Initialize_Core();

// Starts the emulation (stopping a running one first: start is also restart).
void Emu_Start();
// The second half of a start; 1 on success. A failure leaves a partial start for
// Emu_Stop to release.
int Emu_Start_Machinery();
void Emu_Stop();
// Per-run state cleared, the screen bitmap taken (once for the program's life), the
// core initialised with the live settings, the menu and toolbar set up.
void Emu_Initialize_Machine(uint32_t debug_mode);
// Runs `action` with the machine stopped between two of its instructions and the
// emulation thread parked out of the core, so that what it changes in the core, or
// reads there, is not touched meanwhile: a machine that runs is paused at its next
// frame and resumed afterwards (a user's pause stays). From any thread; nested calls,
// and calls on the emulation thread itself, run at once. Every access to the core from
// another thread than the emulation thread goes through here (machine_hold.h).
void Emu_With_Machine_Held(const std::function<void()>& action);
// Times a hold found the machine running and waited for it to stop.
extern std::atomic<uint64_t> Emu_Holds_Taken;
// Pause or resume; mode 1 only from a stop.
void Emu_Toggle_Pause(int mode);
bool Emu_Running();
// Sound on (volume VOL_SOUND / 10) or off, with the toolbar picture.
void Audio_Set_Sound_State(uint32_t on);

// Points the main window's services at the routines above; the media's write-backs are
// the media's own (Media_Install_Window_Services).
void Emu_Install_Window_Services();
// At exit: sound engine and picture resources released, the screen bitmap and the
// rewind ring freed.
void Emu_Release_Output();

// How long Emu_Stop waits for each thread before leaving it to end on its own.
constexpr uint32_t Emu_Thread_Join_Ms = 2000;
