// Host keys as the application sees them: virtual-key codes (the codes of the PC key
// map), an extended flag, auto-repeat, and the host keyboard layout index.
#pragma once

#include <cstdint>
#include <functional>

namespace host {

// Virtual-key codes used by the application (letters and digits are their upper-case
// ASCII codes).
enum Vk : uint16_t {
  Vk_Back = 0x08, Vk_Tab = 0x09, Vk_Return = 0x0D, Vk_Shift = 0x10, Vk_Control = 0x11,
  Vk_Menu = 0x12, Vk_Pause = 0x13, Vk_Capital = 0x14, Vk_Escape = 0x1B, Vk_Space = 0x20,
  Vk_Prior = 0x21, Vk_Next = 0x22, Vk_End = 0x23, Vk_Home = 0x24, Vk_Left = 0x25,
  Vk_Up = 0x26, Vk_Right = 0x27, Vk_Down = 0x28, Vk_Insert = 0x2D, Vk_Delete = 0x2E,
  Vk_Numpad0 = 0x60, Vk_Multiply = 0x6A, Vk_Add = 0x6B, Vk_Subtract = 0x6D,
  Vk_Decimal = 0x6E, Vk_Divide = 0x6F, Vk_F1 = 0x70, Vk_F10 = 0x79, Vk_F12 = 0x7B,
  Vk_Numlock = 0x90, Vk_Lshift = 0xA0, Vk_Rshift = 0xA1, Vk_Lcontrol = 0xA2,
  Vk_Rcontrol = 0xA3, Vk_Lmenu = 0xA4, Vk_Rmenu = 0xA5,
  Vk_Oem_1 = 0xBA, Vk_Oem_Plus = 0xBB, Vk_Oem_Comma = 0xBC, Vk_Oem_Minus = 0xBD,
  Vk_Oem_Period = 0xBE, Vk_Oem_2 = 0xBF, Vk_Oem_3 = 0xC0, Vk_Oem_4 = 0xDB,
  Vk_Oem_5 = 0xDC, Vk_Oem_6 = 0xDD, Vk_Oem_7 = 0xDE, Vk_Oem_8 = 0xDF, Vk_Oem_102 = 0xE2,
};

struct Key_Event {
  uint16_t vk = 0;        // virtual-key code, 0 when the key has none
  bool extended = false;  // right Ctrl/Alt, arrows and the editing block, keypad / and Enter
  bool pressed = false;   // false: release
  bool repeat = false;    // an auto-repeated press (the key was already down)
  uint16_t scan = 0;      // scan code, 0xE000 added for an extended key
  bool altgr = false;     // the Alt is AltGr (a layout's third level): it counts as Ctrl+Alt
  // What the key types under the layout in force with the event's own modifiers (its
  // keysym or text), 0 for a key that types no character (keypad, editing keys, dead keys).
  char32_t ch = 0;
  // A dead key: the accent it puts on the next character, as a character of its own (^
  // for the dead circumflex); 0 for any other key.
  char32_t dead = 0;
  // The modifiers the event itself carries: a Shift pressed at the same instant as the
  // key may not have been reported as a key of its own yet.
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// The host keyboard layout as the key map counts it: 0 French, 1 English UK, 2 English
// US, 3 Spanish, 4 Danish, 5 German, 6 Italian, 7 Portuguese, 8 Belgian, 9 Swiss,
// 10 English Canada. Taken from the keyboard layout in force as the backend reads it
// (the X keyboard's), else from the environment's locale (LC_ALL, LC_CTYPE, LANG); an
// unknown locale gives 0. CPC_KEYBOARD_LAYOUT=<index> overrides it. The one place the
// layout is read: the backend translates keys with the index it returned last.
int Keyboard_Layout_Index();
// The index Keyboard_Layout_Index returned last (it is read at first use).
int Keyboard_Layout_In_Use();
// Called on the UI thread when the backend sees the keyboard's layout change while the
// program runs (setxkbmap, a switch to another group): read Keyboard_Layout_Index again.
void Keyboard_Layout_Set_Change_Handler(std::function<void()> handler);
namespace detail {
// Called by a backend (any thread) when the keyboard's layout may have changed.
void Keyboard_Layout_Changed();
}  // namespace detail
// The backend's reader of the layout in force: an index as above, -1 when it cannot
// tell. Null: none (the locale decides).
using Keyboard_Layout_Reader = int (*)();
void Set_Keyboard_Layout_Reader(Keyboard_Layout_Reader reader);
// The index of an XKB layout name ("gb", "us", "de"..., "ca(eng)" with its variant), -1
// for one of no index.
int Keyboard_Layout_Of_Xkb(const char* name);

constexpr int Keyboard_Layout_Count = 11;
// The 48 keys of the main block that type characters (the key left of 1, the digit row,
// the three letter rows with the keys right of the home row and of the left Shift).
constexpr int Key_Positions = 48;
// The place (0..47) of the key with this evdev code, -1 for another key.
int Key_Position_Of(uint32_t evdev);
// The virtual-key code of the key at a place on a layout: its letter, its digit, or the
// PC key map's code for a symbol key; 0 when unknown.
uint16_t Position_Key(int layout_index, int position);
// What the key at a place types on a layout: level 0 plain, 1 with Shift, 2 with AltGr;
// 0 for nothing.
char32_t Position_Char(int layout_index, int position, int level);

// The key that types a character on a layout: low byte the virtual-key code, high byte
// the shift state (1 Shift, 2 Ctrl, 4 Alt, 6 AltGr); -1 when no key types it.
int16_t Char_To_Key(char32_t ch, int layout_index);

}  // namespace host
