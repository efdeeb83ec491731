// CSL scripts run on a worker thread of their own, from their version line to their
// last line: media, keys, waits, screenshots, snapshots, the machine's model, CRTC,
// memory and ROMs, and nested scripts. Whatever touches the window, the settings or
// the machine's state is done on the window thread (with the machine held between two
// frames); the waits and the typing stay on the worker and give up when the emulation
// stops, Esc is down or the worker is asked to stop, which ends the script.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/machine/ssm_markers.h"

// The folder of the last script chosen in the open dialog; empty until then.
extern std::filesystem::path Path_Last_CSL_Folder;

// A script loads another with csl_load at most this deep; a deeper csl_load is refused
// with a console line, counted as a fault, and the script goes on.
constexpr int CSL_Nesting_Maximum = 8;

// The name of the worker every script runs on.
extern const char* const CSL_Worker_Name;

// Starts the script (an empty path asks with the open dialog) on a worker; false when no
// file was chosen, the path is too long or the worker cannot start. Any thread.
bool CSL_Run_Script_File(std::filesystem::path path);
// Asks every running script to stop and waits for each; on the window thread.
void CSL_Stop_Scripts();

// Runs the script on the calling worker: 1 when it ran to its end (or Esc, a stop
// request, or a file that cannot be opened, which is logged), 0 when it stopped on an
// error (logged in red, with its box). `depth` is 0 for a script started on its own.
int Thread_CSL_Script(const std::filesystem::path& path, int depth = 0);

// What the last script started on its own gave (Thread_CSL_Script's result); -1 while
// none has ended.
extern std::atomic<int> CSL_Last_Script_Result;
// The faults of that script and of those it loaded (set before the result): each a red
// console line with the script's file and line number, for a line that could not be
// carried out as written (unknown command, file not found or not written, no version
// line, a csl_load past the nesting cap) or a stopping error. A line whose odd argument
// its command gives a meaning to (a default, a piece passed over) is carried out with
// an ordinary line saying so, and is no fault.
extern std::atomic<int> CSL_Last_Script_Faults;


// The main window's picture with its menu band, as F2 takes it, showing the frame the
// machine stands on; false with a console line on failure. On the window thread, with
// the machine held.
bool CSL_Save_Screenshot(const std::filesystem::path& path);
// Writes a snapshot of the machine as it stands; false with a console line on failure.
// On the window thread, with the machine held.
bool CSL_Save_Snapshot(const std::filesystem::path& path);
