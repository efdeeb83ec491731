// The headless backend: the same host model kept in memory, with a virtual clock and a
// test API that plays the user (clicks, typing, menus, keys, drops), answers message
// boxes and file dialogs from a script (and records them), renders the sound and fakes
// the controllers. Tests of the front end run on it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"

namespace host::headless {

// Makes the headless backend current with an empty model, the virtual clock at 0, no
// scripts and no controllers; the calling thread becomes the UI thread.
void Install();

// Moves the virtual clock on, running each due timer callback in due order on the
// calling thread (a timer due at 0 with period 750 runs twice over 750 ms).
void Advance_Time(uint64_t ms);
// Threads waiting inside Sleep_Ms for the virtual clock.
int Sleeping_Threads();

// ---- The user ------------------------------------------------------------------------
bool Click(Window window, int id);
bool Select(Window window, int id, int index);  // combo or list
// Double click on a line of a list.
bool Activate(Window window, int id, int index);
bool Scroll(Window window, int id, int position);
// Scrolls a multi-line edit (wheel, keys or its scroll bar) to show `line` first.
bool Scroll_Text(Window window, int id, int line);
// The mouse wheel over a control, `delta` as the event carries it (120 per notch).
bool Wheel(Window window, int id, int delta);
// Replaces the text of an edit, as typing would.
bool Type(Window window, int id, const std::string& text);
// Tab or Return in an edit.
bool Press_In(Window window, int id, uint16_t vk);
bool Key(Window window, uint16_t vk, bool pressed, bool extended = false, bool repeat = false,
         bool shift = false, bool ctrl = false, bool alt = false);
// A key event as a desktop delivers it: its code, the character it types (0 none) and
// the modifiers the event carries.
bool Key_Event_In(Window window, const Key_Event& key);
bool Menu_Command(Window window, int command);
bool Toolbar_Command(Window window, int toolbar_id, int command);
bool Right_Click(Window window, int control, int x = 0, int y = 0);
bool Drop(Window window, int id, const std::vector<std::filesystem::path>& files);
bool Close(Window window);
bool Focus(Window window, bool in);
bool Resize(Window window, int width, int height);
bool Minimize(Window window, bool minimized);

// ---- Scripted answers, recorded -----------------------------------------------------------
struct Box_Record {
  Window owner = 0;
  std::string text, caption;
  Box_Icon icon = Box_Icon::None;
  Box_Buttons buttons = Box_Buttons::Ok;
  bool on_ui_thread = false;
  Box_Result answer = Box_Result::Ok;
};
// Answers for the next boxes, in order; without one a box gets Ok (or Cancel/No).
void Answer_Boxes(std::vector<Box_Result> answers);
std::vector<Box_Record> Boxes();

struct File_Dialog_Record {
  Window owner = 0;
  bool save = false;
  File_Dialog_Spec spec;
};
// Answers for the next file dialogs, in order; nothing = cancelled (also without one).
void Answer_File_Dialogs(std::vector<std::optional<std::filesystem::path>> answers);
std::vector<File_Dialog_Record> File_Dialogs();

// Runs inside the next modal dialog, with the dialog's window; a dialog its script does
// not end is ended with -1, as if cancelled.
void Script_Dialog(std::function<void(Window dialog)> script);

// Context menus shown: (window, popup index).
std::vector<std::pair<Window, int>> Popups_Shown();

// ---- Sound and controllers ------------------------------------------------------------------
// Whether Audio_Open finds a device (default yes, at 48,000 Hz, 1,024 frames).
void Set_Audio_Device(bool present, uint32_t rate = 48000, uint32_t buffer_frames = 1024);
// Renders frames of stereo output at the rate, advancing every playing voice.
std::vector<float> Render_Audio(uint32_t frames, uint32_t rate);

void Plug_Joystick(int index, const Joystick_Caps& caps);
void Unplug_Joystick(int index);
void Set_Joystick_State(int index, const Joystick_State& state);

// Lines given to host::Log since Install.
std::vector<std::string> Log_Lines();

}  // namespace host::headless
