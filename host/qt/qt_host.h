// The desktop backend on Qt 6 Widgets, with SDL2 for sound and controllers. The
// program's main() installs it; only main() and the backend's own tests include this.
#pragma once

#include <cstdint>

#include "host/keys.h"
#include "host/ui.h"

class QFont;
class QWidget;

namespace host::qt {

// Creates the application object when there is none and makes this backend current;
// the calling thread becomes the UI thread.
void Install(int& argc, char** argv);

// The widget showing a window (its top-level) or one of its controls; null when absent.
// For tests and screen captures.
QWidget* Window_Widget(Window window);
QWidget* Control_Widget(Window window, int id);
// The Qt font a host font is drawn with (its family mapped to one this system has).
QFont Font_Of(const Font& font);

// The layout of the X keyboard of $DISPLAY as Keyboard_Layout_Index counts it; -1 when
// there is no X server or its layout has no index. Install makes it the layout reader.
// One connection of its own serves every reading.
int X_Keyboard_Layout_Index();
// From now on a change of the X keyboard's layout (setxkbmap, another group) is told to
// the program (host::Keyboard_Layout_Set_Change_Handler). On the GUI thread; Install
// calls it.
void Watch_X_Keyboard_Layout();

// A key as Qt reports it. native_virtual is the X11 keysym (0 when the platform gives
// none), native_scan the X11 keycode (evdev + 8, or 0).
struct Qt_Key {
  int key = 0;             // Qt::Key
  bool keypad = false;     // Qt::KeypadModifier
  uint32_t native_scan = 0;
  uint32_t native_virtual = 0;
  bool auto_repeat = false;
  bool press = true;
  char32_t text = 0;  // the first character of the event's text, 0 when it has none
};
// The key as the application sees it; nothing (vk 0 and false) for auto-repeat
// releases, which are dropped, and for keys without a virtual-key code.
bool Translate_Key(const Qt_Key& in, Key_Event& out);

// Qt on X takes a key let go and pressed again within the same millisecond (xdotool type
// --delay 1 of "22", or a program stalled while keys came, reading them all at once) for
// an auto-repeat: the release and the new press both come marked as repeats, the release
// is dropped and the second press is lost. A true auto-repeat starts only once the key
// has been held for the auto-repeat delay (hundreds of milliseconds): events of a key
// sooner than this after its last press are a release and a press. GUI thread only.
constexpr uint64_t Key_Repeat_Earliest_Ms = 50;
// The X server is asked to send a held key's repeats as presses alone (see
// Ask_Repeats_As_Presses): a press of a key already down is a repeat, whatever its mark.
class Key_Repeat_Judge {
 public:
  // The event's repeat mark, corrected; `time_ms` is the event's own timestamp.
  bool Repeat(const Qt_Key& in, uint64_t time_ms);
  // The window lost the keyboard: the releases of the keys down go elsewhere, and the
  // next press of each is a new one.
  void Forget();

 private:
  uint64_t pressed_at_[256] = {};
  bool let_go_[256] = {};  // a marked release judged a real one: its marked press is new
  bool down_[256] = {};
};

// On X, the server sends a held key's repeats to this program as presses alone, without
// the release before each. Qt tells such a release from a real one only when the press
// that follows is already queued behind it: on a loaded host it often is not, and the
// repeats reached the machine as releases and presses, typed at the host's rate and
// queued faster than the machine's scans take them. GUI thread, once Qt runs on X.
void Ask_Repeats_As_Presses();

}  // namespace host::qt
