// The console window: the front end's one log sink. Lines are French, end in "\r\n",
// and are appended whole; a closed console costs one flag test.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "host/ui.h"

// 1 while the console window is open; before the window exists it also carries the
// OPEN_CONSOLE setting read from the configuration file.
extern std::atomic<uint8_t> Console_Is_Open;

// Control id of the log inside the console window.
constexpr int Console_Log_Control = 1;
// The log's fixed-width letters, a little over ten points on a screen of 96 dots per
// inch: a long trace reads without strain.
constexpr float Console_Font_Pixels = 14;

// Appends the text (bold and/or red) while the console is open; callable from any thread.
void Console_Print(std::string text, bool bold = false, bool red = false);
// A second sink that gets every text, console open or not (a program without a display
// prints them); null for none. Called on the printing thread.
using Console_Echo_Sink = void (*)(const std::string& text, bool red);
void Console_Set_Echo(Console_Echo_Sink sink);
// Opens the console window unless it is already open and force is not 1; returns 1.
int Console_Open(int force);
void Console_Close();
// The console window, 0 while closed.
host::Window Console_Window();
// Moves every message queued by the core into the console (errors bold and red);
// returns how many were moved.
int Console_Drain_Core_Messages();
// The system's text for an error number (errno), empty when it has none.
std::string App_System_Error_Text(int code);
