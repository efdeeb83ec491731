// Qt keys -> the virtual-key codes of the PC key map.

#include <xkbcommon/xkbcommon.h>

#include <Qt>

#include "host/qt/qt_host.h"

namespace host::qt {
namespace {

struct Key_Map {
  int qt;
  uint16_t vk;
  bool extended;
};

const Key_Map Keys[] = {
    {Qt::Key_Backspace, 0x08, false}, {Qt::Key_Tab, 0x09, false},      {Qt::Key_Backtab, 0x09, false},
    {Qt::Key_Return, 0x0D, false},    {Qt::Key_Enter, 0x0D, true},     {Qt::Key_Shift, 0x10, false},
    {Qt::Key_Control, 0x11, false},   {Qt::Key_Alt, 0x12, false},      {Qt::Key_AltGr, 0x12, true},
    {Qt::Key_Pause, 0x13, false},     {Qt::Key_CapsLock, 0x14, false}, {Qt::Key_Escape, 0x1B, false},
    {Qt::Key_Space, 0x20, false},     {Qt::Key_PageUp, 0x21, true},    {Qt::Key_PageDown, 0x22, true},
    {Qt::Key_End, 0x23, true},        {Qt::Key_Home, 0x24, true},      {Qt::Key_Left, 0x25, true},
    {Qt::Key_Up, 0x26, true},         {Qt::Key_Right, 0x27, true},     {Qt::Key_Down, 0x28, true},
    {Qt::Key_Insert, 0x2D, true},     {Qt::Key_Delete, 0x2E, true},    {Qt::Key_NumLock, 0x90, true},
    {Qt::Key_ScrollLock, 0x91, false}, {Qt::Key_Print, 0x2C, true},    {Qt::Key_Meta, 0x5B, true},
    {Qt::Key_Menu, 0x5D, true},
    // Symbols of the main block, as a UK/US keyboard places them.
    {Qt::Key_Semicolon, 0xBA, false}, {Qt::Key_Colon, 0xBA, false},    {Qt::Key_Equal, 0xBB, false},
    {Qt::Key_Plus, 0xBB, false},      {Qt::Key_Comma, 0xBC, false},    {Qt::Key_Less, 0xBC, false},
    {Qt::Key_Minus, 0xBD, false},     {Qt::Key_Underscore, 0xBD, false}, {Qt::Key_Period, 0xBE, false},
    {Qt::Key_Greater, 0xBE, false},   {Qt::Key_Slash, 0xBF, false},    {Qt::Key_Question, 0xBF, false},
    {Qt::Key_QuoteLeft, 0xC0, false}, {Qt::Key_AsciiTilde, 0xC0, false}, {Qt::Key_BracketLeft, 0xDB, false},
    {Qt::Key_BraceLeft, 0xDB, false}, {Qt::Key_Backslash, 0xDC, false}, {Qt::Key_Bar, 0xDC, false},
    {Qt::Key_BracketRight, 0xDD, false}, {Qt::Key_BraceRight, 0xDD, false}, {Qt::Key_Apostrophe, 0xDE, false},
    {Qt::Key_QuoteDbl, 0xDE, false},  {Qt::Key_Exclam, '1', false},    {Qt::Key_At, '2', false},
    {Qt::Key_NumberSign, '3', false}, {Qt::Key_Dollar, '4', false},    {Qt::Key_Percent, '5', false},
    {Qt::Key_AsciiCircum, '6', false}, {Qt::Key_Ampersand, '7', false}, {Qt::Key_Asterisk, '8', false},
    {Qt::Key_ParenLeft, '9', false},  {Qt::Key_ParenRight, '0', false},
};

// Keys of the numeric keypad (Qt reports them with the keypad modifier).
const Key_Map Keypad[] = {
    {Qt::Key_Asterisk, 0x6A, false}, {Qt::Key_Plus, 0x6B, false},   {Qt::Key_Minus, 0x6D, false},
    {Qt::Key_Period, 0x6E, false},   {Qt::Key_Comma, 0x6E, false},  {Qt::Key_Delete, 0x6E, false},
    {Qt::Key_Slash, 0x6F, true},     {Qt::Key_Enter, 0x0D, true},   {Qt::Key_Insert, 0x60, false},
    {Qt::Key_End, 0x61, false},      {Qt::Key_Down, 0x62, false},   {Qt::Key_PageDown, 0x63, false},
    {Qt::Key_Left, 0x64, false},     {Qt::Key_Clear, 0x65, false},  {Qt::Key_Right, 0x66, false},
    {Qt::Key_Home, 0x67, false},     {Qt::Key_Up, 0x68, false},     {Qt::Key_PageUp, 0x69, false},
};

// X11 keysyms that tell the right-hand modifiers from the left ones.
constexpr uint32_t Xk_Shift_R = 0xFFE2, Xk_Control_R = 0xFFE4, Xk_Alt_R = 0xFFEA, Xk_Iso_Level3_Shift = 0xFE03;
// X11 keycodes (evdev + 8) of the right-hand modifiers.
constexpr uint32_t Kc_Shift_R = 62, Kc_Control_R = 105, Kc_Alt_R = 108;
// Line feed: what xdotool, on-screen keyboards and some input methods send for a new
// line. It ends a line as Return does, as in a terminal.
constexpr uint32_t Xk_Linefeed = 0xFF0A;

// The accent a dead key puts on the next character, as the character that shows it
// alone (what the dead key then Space types); 0 for a keysym of no dead key we know.
char32_t Dead_Accent(uint32_t keysym) {
  struct Dead {
    uint32_t keysym;
    char32_t accent;
  };
  static const Dead dead[] = {{0xFE50, U'`'}, {0xFE51, U'\u00B4'}, {0xFE52, U'^'},      {0xFE53, U'~'},
                              {0xFE57, U'\u00A8'}, {0xFE58, U'\u00B0'}, {0xFE5B, U'\u00B8'}};
  for (const auto& d : dead) {
    if (d.keysym == keysym) return d.accent;
  }
  return 0;
}

// PC set-1 scan codes follow the evdev codes for the main block; the extended keys are
// listed by evdev code.
uint16_t Scan_Of(uint32_t x11_keycode) {
  if (x11_keycode < 8) return 0;
  const uint32_t ev = x11_keycode - 8;
  struct Ext {
    uint32_t ev;
    uint16_t scan;
  };
  static const Ext ext[] = {{96, 0xE01C}, {97, 0xE01D}, {98, 0xE035}, {100, 0xE038}, {102, 0xE047},
                            {103, 0xE048}, {104, 0xE049}, {105, 0xE04B}, {106, 0xE04D}, {107, 0xE04F},
                            {108, 0xE050}, {109, 0xE051}, {110, 0xE052}, {111, 0xE053}};
  for (const auto& e : ext) {
    if (e.ev == ev) return e.scan;
  }
  return ev < 89 ? static_cast<uint16_t>(ev) : 0;
}

// The main block's keys by position (X11 keycode = evdev + 8), through the table of the
// host layout: a symbol key gets its layout's code whatever Qt calls the character it
// types (dead keys, AltGr levels). A letter key keeps the letter Qt reports, so that
// letters follow their labels when the locale names another layout than the X server's.
uint16_t By_Position(uint32_t x11_keycode, bool keypad, int qt_key) {
  if (x11_keycode < 8 || keypad) return 0;
  const int layout = Keyboard_Layout_In_Use();
  const uint16_t vk = Position_Key(layout, Key_Position_Of(x11_keycode - 8));
  const bool letter = vk >= 'A' && vk <= 'Z';
  if (letter && qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return static_cast<uint16_t>(qt_key);
  return vk;
}

// What the key types: the event's text, or its keysym's character when the text is none
// or a control code (Ctrl held). The keypad's keys keep their own codes (the machine's
// function keys), and a dead key types nothing until the key after it.
char32_t Typed_Char(const Qt_Key& in) {
  if (in.keypad) return 0;
  auto printable = [](char32_t c) { return c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0) && c < 0x110000; };
  if (printable(in.text)) return in.text;
  if (in.native_virtual != 0) {
    const char32_t c = xkb_keysym_to_utf32(in.native_virtual);
    if (printable(c)) return c;
  }
  return 0;
}

}  // namespace

bool Key_Repeat_Judge::Repeat(const Qt_Key& in, uint64_t time_ms) {
  const uint32_t key = (in.native_scan != 0 ? in.native_scan : static_cast<uint32_t>(in.key)) & 0xFF;
  if (in.press) {
    const bool repeat = down_[key] || (in.auto_repeat && !let_go_[key]);
    if (!repeat) pressed_at_[key] = time_ms;
    let_go_[key] = false;
    down_[key] = true;
    return repeat;
  }
  let_go_[key] = in.auto_repeat && time_ms - pressed_at_[key] < Key_Repeat_Earliest_Ms;
  const bool repeat = in.auto_repeat && !let_go_[key];
  if (!repeat) down_[key] = false;
  return repeat;
}

void Key_Repeat_Judge::Forget() {
  for (bool& d : down_) d = false;
}

bool Translate_Key(const Qt_Key& in, Key_Event& out) {
  out = Key_Event{};
  if (!in.press && in.auto_repeat) return false;  // a repeat is a press without a release
  uint16_t vk = 0;
  bool extended = false;
  if (in.native_virtual == Xk_Linefeed) {
    vk = Vk_Return;
  } else if (uint16_t p = By_Position(in.native_scan, in.keypad, in.key)) {
    vk = p;
  } else if (in.key >= Qt::Key_F1 && in.key <= Qt::Key_F24) {
    vk = static_cast<uint16_t>(0x70 + (in.key - Qt::Key_F1));
  } else if (in.keypad && in.key >= Qt::Key_0 && in.key <= Qt::Key_9) {
    vk = static_cast<uint16_t>(0x60 + (in.key - Qt::Key_0));
  } else if ((in.key >= Qt::Key_0 && in.key <= Qt::Key_9) || (in.key >= Qt::Key_A && in.key <= Qt::Key_Z)) {
    vk = static_cast<uint16_t>(in.key);
  } else {
    if (in.keypad) {
      for (const auto& k : Keypad) {
        if (k.qt == in.key) {
          vk = k.vk;
          extended = k.extended;
          break;
        }
      }
    }
    if (vk == 0) {
      for (const auto& k : Keys) {
        if (k.qt == in.key) {
          vk = k.vk;
          extended = k.extended;
          break;
        }
      }
    }
  }
  if (vk == 0) return false;
  // The right-hand Ctrl and Alt are extended keys; the right Shift is not.
  if ((vk == 0x11 && (in.native_virtual == Xk_Control_R || in.native_scan == Kc_Control_R)) ||
      (vk == 0x12 && (in.native_virtual == Xk_Alt_R || in.native_virtual == Xk_Iso_Level3_Shift ||
                      in.native_scan == Kc_Alt_R))) {
    extended = true;
  }
  (void)Xk_Shift_R;
  (void)Kc_Shift_R;
  out.vk = vk;
  out.extended = extended;
  out.altgr = vk == 0x12 && (in.key == Qt::Key_AltGr || in.native_virtual == Xk_Iso_Level3_Shift);
  out.pressed = in.press;
  out.repeat = in.press && in.auto_repeat;
  out.scan = Scan_Of(in.native_scan);
  out.ch = Typed_Char(in);
  out.dead = Dead_Accent(in.native_virtual);
  if (extended && out.scan && out.scan < 0xE000) out.scan = static_cast<uint16_t>(out.scan | 0xE000);
  return true;
}

}  // namespace host::qt
