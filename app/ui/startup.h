// The program's start-up, in order: the core initialised once with default settings (so
// that the configuration's ROM loads reach a live core), the "--config-file=" pass, the
// work folders under the root it gives (the default root without it), the shipped
// system ROMs copied into the work folders where absent, the configuration file, the
// pacing clock's rate, the main window, the rest of the command line and the first
// emulation start. The lines said before the console opens are kept for it.
#pragma once

#include <string>
#include <vector>

// The first half: per-run state cleared, the core initialised with the defaults, the
// host keys mapped. No folder is made: the root is not known yet.
void App_Init_Variables();
// The second half; false when the main window cannot be made.
bool App_Create_Main_Window(const std::vector<std::string>& args);
// The core's host-key map filled for the host keyboard layout.
void Emu_Map_PC_Keyboard();
// The host keyboard's layout read again (the host saw it change): when it is another one,
// the keys held go up, and the key map, the keypad's keys and the core's layout follow it.
void App_Follow_Keyboard_Layout();
// The window title: product, description, version and the core's version stamp.
std::string App_Window_Title();

// Both halves, with the window services in place; false when the window cannot be made.
bool App_Start(const std::vector<std::string>& args);
// Start-up (with the shipped ROMs found beside the program), the loop, and the leak
// report; the program's exit code (0 when the main window cannot be made, as the loop
// never ran).
int App_Main(const std::vector<std::string>& args);
// Tracked buffers still held: one line each on the console and the error stream.
// Returns the number of categories that leak.
int App_Report_Leaks();
