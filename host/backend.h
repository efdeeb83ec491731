// What a backend (headless, or Qt with SDL) supplies to the common host code, and the
// common entry points a backend calls when the user acts. Not for the application.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "host/joystick.h"
#include "host/resources.h"
#include "host/ui.h"

namespace host {

// What changed in the model, so that a view updates only that.
enum class Change : uint8_t {
  Text, Value, Range, Enabled, Visible, Geometry, Colors, Font, Items, Log, Status,
  Toolbar, Panel, Video, Focus, Title, Size, Fullscreen, Shown, Menu, Accelerators, Max_Length,
  Scroll,  // a multi-line edit's first line shown, or its scroll link
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Loop. Wake is called from any thread after something was queued for the UI thread.
  virtual void Wake() {}
  // The default runs the common loop; a toolkit runs its own and drains the queue.
  virtual int Run_Loop();
  virtual void Quit(int code);
  // Runs a nested loop for a modal dialog until done() holds.
  virtual void Run_Modal(Window dialog, const std::function<bool()>& done);

  // View. Called after the model changed, from any thread.
  virtual void Window_Opened(Window) {}
  virtual void Window_Closed(Window) {}
  virtual void Window_Changed(Window, Change) {}
  virtual void Control_Added(Window, int) {}
  virtual void Control_Changed(Window, int, Change) {}
  virtual void Show_Popup(Window, int, int, int) {}

  // Called on the UI thread.
  virtual Box_Result Message_Box(Window owner, const std::string& text, const std::string& caption,
                                 Box_Icon icon, Box_Buttons buttons);
  virtual std::optional<std::filesystem::path> File_Dialog(Window owner, const File_Dialog_Spec& spec,
                                                           bool save);

  // A window or one of its controls drawn into a picture (see host::Window_Capture); on
  // the UI thread. The default draws the model: the client area in the dialog colour,
  // each video view with its last frame, a menu bar band of Model_Menu_Height.
  virtual bool Capture(Window window, int control, bool with_menu, Window_Picture& out);
  static constexpr int Model_Menu_Height = 20;

  // Time: a virtual clock is driven by the test; see host/headless/headless.h.
  virtual bool Virtual_Clock() const { return false; }

  // Sound device: start pulling frames from Mix_Audio; false when none.
  virtual bool Audio_Open(uint32_t* rate, uint32_t* buffer_frames);
  virtual void Audio_Close() {}

  // Controllers.
  virtual int Joystick_Count() { return 0; }
  virtual bool Joystick_Caps_Of(int, Joystick_Caps&) { return false; }
  virtual bool Joystick_Read(int, Joystick_State&) { return false; }
};

// Makes the backend current (it must outlive its use); the calling thread becomes the
// UI thread. Null restores the built-in one, which has no screen and no sound.
void Install_Backend(Backend* backend);
Backend& Current_Backend();


namespace detail {
// Snapshots of the model for views, taken under the model's lock.
struct Window_View {
  Window owner = 0;
  std::string title;
  int width = 0, height = 0;
  bool visible = true, fullscreen = false, modal = false, resizable = false;
  bool has_menu = false;
  Menu menu;
  int focus = 0;
};
struct Control_View {
  Control_Spec spec;
  bool enabled = true, visible = true;
  int value = 0, minimum = 0, maximum = 0;
  std::vector<std::string> items;
  std::vector<std::pair<std::string, Text_Style>> runs;
  std::vector<int> part_edges;
  std::vector<std::string> part_texts;
  std::vector<Toolbar_Button> buttons;
  // The strip image each button shows: its image, or for the greyed image the one it
  // was set up with.
  std::vector<int> button_pictures;
  std::vector<std::string> button_tips;
  int32_t text_rgb = -1, back_rgb = -1;
  Font font;
  int max_length = 0;
  int scroll_line = 0;
  int scroll_link = 0;        // group of Control_Link_Scroll, 0 none
  bool scroll_bar = true;     // a linked edit other than the first shows none
};
bool Window_Snapshot(Window window, Window_View& out);
bool Control_Snapshot(Window window, int id, Control_View& out);
std::vector<int> Control_Ids(Window window);  // in creation order

// Runs the tasks queued for the UI thread; returns how many ran.
int Drain_UI_Queue();
// Wakes a thread blocked in the common loop or in Wait_UI.
void Notify_UI();
// Clears windows, timers, voices and queued tasks (between tests).
void Reset_All();

// User actions, as every backend reports them: each updates the model the way the
// control would and sends the application its event on the UI thread. Disabled or
// hidden controls and items ignore them. They return false when nothing happened.
bool User_Click(Window window, int id);
bool User_Select(Window window, int id, int index);  // combo or list
// A double click or Return on a line of a list: the line is marked, then activated.
bool User_Activate(Window window, int id, int index);
bool User_Scroll(Window window, int id, int position);
// The user moved a multi-line edit to show `line` first; its linked edits follow.
bool User_Scroll_Text(Window window, int id, int line);
// The wheel over a control: a Wheel event (a zero delta sends nothing).
bool User_Wheel(Window window, int id, int delta);
bool User_Edit(Window window, int id, const std::string& text);
// Tab or Return inside an edit: a commit for Style_Want_Keys edits.
bool User_Edit_Key(Window window, int id, uint16_t vk);
// A key in the window: accelerators first (on a press), else a Key event.
bool User_Key(Window window, const Key_Event& key, bool shift, bool ctrl, bool alt);
bool User_Char(Window window, char32_t ch);
bool User_Menu(Window window, int command);
bool User_Toolbar(Window window, int toolbar_id, int command);
bool User_Right_Click(Window window, int control, int x, int y);
bool User_Drop(Window window, int id, const std::vector<std::filesystem::path>& files);
bool User_Close(Window window);
bool User_Focus(Window window, bool in);
bool User_Resize(Window window, int width, int height);
bool User_Minimize(Window window, bool minimized);
// A controller came or went (any thread): the change handler and every window hear it.
void Joysticks_Changed();

// Fills out[frames * 2] with stereo floats of everything playing, advancing voices.
void Mix_Audio(float* out, uint32_t frames, uint32_t rate);

// Virtual clock.
void Advance_Time_Ms(uint64_t ms);
int Virtual_Sleepers();
}  // namespace detail

}  // namespace host
