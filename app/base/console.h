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
// While lines are kept (below) and no console window is open, the text is kept instead.
void Console_Print(std::string text, bool bold = false, bool red = false);
// From now until a console window opens, the lines said are kept, with their styles, and
// that window shows them first: what the start-up says before the user can open the
// console reaches it. The lines kept are bounded: the first Console_Kept_Lines_Most / 2
// and the last ones, with one line in between counting those let go. Nothing is done
// while a console window is open.
void Console_Keep_Lines_Until_Open();
// The bounds of the lines kept: lines and bytes, each half for the first lines said and
// half for the last.
constexpr size_t Console_Kept_Lines_Most = 2000;
constexpr size_t Console_Kept_Bytes_Most = 256 * 1024;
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
