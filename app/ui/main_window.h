// The program's one main window: menu bar, toolbar, the video view in the middle and the
// status bar with its gauge below. It routes what the user does (commands, keys, right
// clicks, drops, focus, sizing, minimising) and runs the ordered shut-down; it never runs
// the emulation itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>

#include "app/base/window_ids.h"
#include "app/machine/file_watch.h"
#include "app/machine/type_text.h"
#include "app/video/video_out.h"
#include "host/ui.h"

// Bands around the picture: the toolbar above, the status bar below in two rows of 20.
constexpr int Main_Toolbar_Height = 37;
constexpr int Main_Status_Height = 40;
// Status bar parts: on the first row 0 the gauge, 1 the machine and its speed, 2 the
// video periods (VBL/HBL/INT); on the second 3 the lines per frame and the CRTC, 4 the
// media names, which take the rest of the width: every text shows whole at the default
// size, in both languages.
constexpr int Main_Status_Media_Part = 4;

extern uint32_t App_Restore_Placement;
extern uint32_t App_Minimized;
extern uint32_t App_Paused_Before_Minimize;

// Reloads the files the file watch saw rewritten (what the focus coming back does).
void App_Serve_Watched_Files();

// Opens the main window with its children and menu; false when it cannot be made.
bool App_Main_Window_Create(const std::string& title);
// Everything the main window hears.
void App_Main_Window_Proc(const host::Event& event);
// The ordered shut-down: stop, configuration written, media saved, console closed,
// output released; then the loop ends with code 0.
void App_Main_Window_Destroy();

// The window's client width and height for a picture of SCREEN_WIDTH x SCREEN_HEIGHT.
int App_Client_Width();
int App_Client_Height();
// Lays the children out for the current client size (also after full screen).
void App_Layout_Children(int width, int height);
// The window's frame around its client area, as the sizes of the zoom table count it.
constexpr int App_Window_Frame_Width = 16;
constexpr int App_Window_Frame_Height = 39;
// The window's outer size at zoom 0, taken when the main window is made: its client
// size with the frame.
struct Window_Outer_Size {
  int width = 0, height = 0;
};
extern Window_Outer_Size Window_Base_Rect;
// The outer size for WINDOWS_SIZE `size`: 1 is the base x 1.25 wide and x 1.21875 high,
// 2 x 1.5 and x 1.4325, any other the base; single-precision products cut toward zero.
Window_Outer_Size App_Window_Zoom_Size(Window_Outer_Size base, int size);
// Sizes the main window for WINDOWS_SIZE `size`; nothing in full screen (leaving it
// brings back the size it had before).
void App_Apply_Window_Zoom(host::Window window, int size);
// Full screen, or back to the size the window had before it.
void App_Toggle_Fullscreen();

// The status bar's media part: the disks in the drives and the tape.
void App_Show_Media_Status();
