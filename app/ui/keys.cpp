#include <string>

#include "app/base/format.h"
#include "app/config/settings.h"
#include "app/machine/csl_recorder.h"
#include "app/machine/snapshot_save.h"
#include "app/machine/window_services.h"
#include "app/media/media.h"
#include "app/script/csl_runner.h"
#include "app/ui/commands.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "app/ui/toolbar.h"
#include "app/video/screenshot.h"
#include "core/Core.h"
#include "host/host.h"

uint16_t Key_Last_Code = 0;
uint32_t Key_Last_Extended = 0;
uint8_t Key_Down_Table[256] = {};
uint32_t Key_Shift_Held = 0;
uint16_t Keypad_Substitute[4] = {host::Vk_Multiply, host::Vk_Add, host::Vk_Subtract, host::Vk_Divide};

namespace {

constexpr uint16_t Vk_F1 = 0x70, Vk_F2 = 0x71, Vk_F3 = 0x72, Vk_F4 = 0x73, Vk_F5 = 0x74, Vk_F6 = 0x75,
                   Vk_F7 = 0x76, Vk_F8 = 0x77, Vk_F9 = 0x78, Vk_F10 = 0x79, Vk_F11 = 0x7A, Vk_F12 = 0x7B;

void Apply_Volume() {
  Window_Emu.set_volume(Setting_Vol_Sound / 10.0f);
  Menu_Toolbar_Volume_Image(Window_Emu.sound_enabled(), Setting_Vol_Sound);
}

// The front end's own meaning of a key, after the emulated keyboard has it.
void Key_Action(uint16_t code, bool pressed, bool first, bool shift) {
  switch (code) {
    case host::Vk_Shift: Key_Shift_Held = pressed ? 1 : 0; return;
    case host::Vk_Escape: Emu_Abort_Key = pressed ? 1 : 0; return;
    case host::Vk_Left:
    case host::Vk_Right:
      if (pressed && Window_Emu.paused() == 1 && Setting_Active_Timelapse == 1) {
        Window_Emu.timelapse_step(code == host::Vk_Left ? -1 : 1);
      }
      return;
    case Vk_F10:
      // Held without Shift: flat out until released. Shift+F10 latches it until a plain
      // F10 is let go.
      if (!shift) {
        Window_Emu.set_sync_speed(pressed ? 0 : 1);
      } else if (first && Window_Emu.sync_speed() == 1) {
        Window_Emu.set_sync_speed(0);
        Window_Emu.sync_psg_cursors();
      }
      return;
    default: break;
  }
  if (code < Vk_F1 || code > Vk_F12) return;

  bool keep_shift = false;
  if (first) {
    switch (code) {
      case Vk_F1: Window_Emu.toggle_pause(0); break;
      case Vk_F2: {
        // F2 the window with its menu bar, Shift+F2 the picture alone, each under a new
        // dated name.
        std::string name;
        Video_Save_Screenshot(App_Main_Window, Main_Video_Id, shift ? 0 : 1, name);
        break;
      }
      case Vk_F3:
        if (shift) {
          CSL_Begin_Recording();
        } else if (CSL_Recording.load() != 0) {
          CSL_End_Recording();
        } else {
          CSL_Run_Script_File({});
        }
        break;
      case Vk_F4:
        if (!shift) {
          if (File_Load_Snapshot(0, {}) == 1) Window_Emu.emu_start();
        } else {
          Emu_Save_Snapshot({}, 1);
        }
        break;
      case Vk_F5:
      case Vk_F6:
        break;
      case Vk_F7:
      case Vk_F8:
        if (Window_Emu.sound_enabled() == 1) {
          const int step = code == Vk_F7 ? -2 : 2;
          int level = Setting_Vol_Sound + step;
          level = level < 0 ? 0 : level > 10 ? 10 : level;
          Setting_Vol_Sound = static_cast<uint16_t>(level);
          Apply_Volume();
        }
        break;
      case Vk_F9: {
        Setting_Mapping_Joystick = Setting_Mapping_Joystick == 0 ? 1 : 0;
        Menu_Toolbar_Joystick_Image();
        App_Core_Mapping_Joystick(Setting_Mapping_Joystick);
        break;
      }
      case Vk_F11: {
        // The colour and green screens trade places, each keeping its own variant.
        static constexpr uint8_t Swap[4] = {1, 0, 3, 2};
        if (Setting_Monitor < 4) Setting_Monitor = Swap[Setting_Monitor];
        Window_Emu.apply_init_params();
        break;
      }
      case Vk_F12:
        if (!shift) {
          Setting_Windows_Size = static_cast<uint16_t>((Setting_Windows_Size + 1) % 3);
          App_Apply_Window_Zoom(App_Main_Window, Setting_Windows_Size);
          keep_shift = true;
        } else {
          App_Toggle_Fullscreen();
        }
        break;
      default: break;
    }
  }
  // The media keys act on a first press only, and only when their drive exists; without
  // it they leave the Shift memory alone.
  if (code == Vk_F5) {
    if (Setting_Active_Drive == 0) return;
    if (first) {
      File_Load_Disk(0, 0, {});
      App_Show_Media_Status();
    }
  }
  if (code == Vk_F6) {
    if (Setting_Floppy_B_State != 1) return;
    if (first) {
      File_Load_Disk(1, 0, {});
      App_Show_Media_Status();
    }
  }
  if (!keep_shift) Key_Shift_Held = 0;
}

// A running machine takes the user's keys from the keyboard's queue at its frame ends,
// so that a host that runs it in bursts loses none. Paused or stopped it ends no frame:
// keys then go straight to the keyboard, as on a machine standing still (the rewind's
// Left and Right are not typed once it runs again). A pause asked is reached only at the
// machine's next frame start: until then its scans still take the queue, and keys
// applied at once beside them would come and go unseen.
bool Machine_Stands_Still() {
  return !Window_Emu.running() || (Window_Emu.paused() != 0 && Core_Emulation_Paused());
}

void Host_Key(uint8_t code, bool pressed, bool extended) {
  Core_Key_Queue_State(code, pressed ? 1 : 0, extended ? 1 : 0);
  if (Machine_Stands_Still()) Core_Key_Queue_Flush();
}

}  // namespace

void Keys_Init_Keypad_Substitutes(int layout_index) {
  static constexpr char32_t Chars[4] = {U'*', U'+', U'-', U'/'};
  static constexpr uint16_t Own[4] = {host::Vk_Multiply, host::Vk_Add, host::Vk_Subtract, host::Vk_Divide};
  for (int i = 0; i < 4; ++i) {
    Keypad_Substitute[i] = Own[i];  // none kept from a layout set before
    const int16_t key = host::Char_To_Key(Chars[i], layout_index);
    // Only Shift travels with a substitute; a key needing AltGr or Ctrl keeps the keypad code.
    if (key >= 0 && (key >> 8) <= 1) Keypad_Substitute[i] = static_cast<uint16_t>(key);
  }
}

namespace {

// By character, each key a user holds shows the machine the host key and modifiers that
// type, on the layout the key map was filled for, the character its event typed when it
// was pressed; the modifiers the user then lets go of or presses change nothing until it
// is let go (Shift released before its key typed the unshifted character too). A key
// from any source (an on-screen keyboard, a remote desktop, xdotool) types what it shows.
struct Char_Held {
  uint16_t physical;  // the code the host gave the key
  uint8_t vk;         // the host key the key map types the character with
  uint8_t condition;  // its modifiers: 0 none, 1 Shift, 6 AltGr (Control and Alt)
};
constexpr int Char_Held_Max = 16;
Char_Held Chars_Held[Char_Held_Max];
int Chars_Held_Count = 0;
// The modifier keys the user holds, and those the machine is shown (Shift, Control, Alt).
bool Physical_Shift = false, Physical_Control = false, Physical_Alt = false, Physical_Altgr = false;
bool Shown_Modifiers[3] = {};
constexpr uint8_t Modifier_Keys[3] = {host::Vk_Shift, host::Vk_Control, host::Vk_Menu};

void Show_Modifiers(const bool (&want)[3]) {
  for (int i = 0; i < 3; ++i) {
    if (Shown_Modifiers[i] == want[i]) continue;
    Shown_Modifiers[i] = want[i];
    Host_Key(Modifier_Keys[i], want[i], false);
  }
}

// The modifiers a character needs. Control and Alt of the user's own stay with a plain
// character (Control+letter, COPY); those of AltGr only chose the character.
void Wanted_Modifiers(uint8_t condition, bool (&want)[3]) {
  const bool commands = !Physical_Altgr;
  want[0] = condition == 1;
  want[1] = condition == 6 || (condition == 0 && commands && Physical_Control);
  want[2] = condition == 6 || (condition == 0 && commands && Physical_Alt);
}

void Show_Current_Modifiers() {
  bool want[3] = {Physical_Shift, Physical_Control || Physical_Altgr, Physical_Alt || Physical_Altgr};
  if (Chars_Held_Count > 0) Wanted_Modifiers(Chars_Held[Chars_Held_Count - 1].condition, want);
  Show_Modifiers(want);
}

// A dead key waits for the key after it, as in every X text field: Space or the same dead
// key again types its accent alone, a letter it combines with the accented letter (when a
// key of the layout types it), anything else the accent and then its own character. A key
// that types no character (Return, the arrows) drops the accent.
char32_t Dead_Pending = 0;      // the accent waiting, 0 for none
uint16_t Dead_Physical = 0;     // the code of the dead key pressed last (its repeats and release)

// The letter an accent and a letter make, 0 when they make none.
char32_t Compose(char32_t accent, char32_t letter) {
  struct Row {
    char32_t accent;
    const char32_t* bases;
    const char32_t* composed;
  };
  static const Row rows[] = {
      {U'`', U"aeiouAEIOU", U"\u00E0\u00E8\u00EC\u00F2\u00F9\u00C0\u00C8\u00CC\u00D2\u00D9"},
      {U'\u00B4', U"aeiouyAEIOUY", U"\u00E1\u00E9\u00ED\u00F3\u00FA\u00FD\u00C1\u00C9\u00CD\u00D3\u00DA\u00DD"},
      {U'^', U"aeiouAEIOU", U"\u00E2\u00EA\u00EE\u00F4\u00FB\u00C2\u00CA\u00CE\u00D4\u00DB"},
      {U'~', U"anoANO", U"\u00E3\u00F1\u00F5\u00C3\u00D1\u00D5"},
      {U'\u00A8', U"aeiouyAEIOU", U"\u00E4\u00EB\u00EF\u00F6\u00FC\u00FF\u00C4\u00CB\u00CF\u00D6\u00DC"},
      {U'\u00B0', U"aA", U"\u00E5\u00C5"},
      {U'\u00B8', U"cC", U"\u00E7\u00C7"},
  };
  for (const Row& row : rows) {
    if (row.accent != accent) continue;
    for (int i = 0; row.bases[i] != 0; ++i) {
      if (row.bases[i] == letter) return row.composed[i];
    }
  }
  return 0;
}

// The host key and modifiers that type a character on the layout mapped, -1 for none.
int16_t Key_Typing(char32_t ch) {
  const int16_t typed = host::Char_To_Key(ch, Keyboard_Language_Index);
  if (typed < 0) return -1;
  const int condition = typed >> 8;
  return condition == 0 || condition == 1 || condition == 6 ? typed : -1;
}

// A character typed and let go at once (a dead key's accent before the character after it).
void Tap_Char(char32_t ch) {
  const int16_t typed = Key_Typing(ch);
  if (typed < 0) return;
  bool want[3];
  Wanted_Modifiers(static_cast<uint8_t>(typed >> 8), want);
  Show_Modifiers(want);
  Host_Key(static_cast<uint8_t>(typed & 0xFF), true, false);
  Host_Key(static_cast<uint8_t>(typed & 0xFF), false, false);
  Show_Current_Modifiers();
}

int Held_Index(uint16_t physical) {
  for (int i = 0; i < Chars_Held_Count; ++i) {
    if (Chars_Held[i].physical == physical) return i;
  }
  return -1;
}

// A key of the by-character mapping; false for a key it leaves to the key codes.
bool Char_Key(const host::Key_Event& key, uint16_t code) {
  if (code == host::Vk_Shift || code == host::Vk_Control || code == host::Vk_Menu) {
    if (code == host::Vk_Shift) Physical_Shift = key.pressed;
    if (code == host::Vk_Control) Physical_Control = key.pressed;
    if (code == host::Vk_Menu) (key.altgr ? Physical_Altgr : Physical_Alt) = key.pressed;
    if (Chars_Held_Count == 0) Show_Current_Modifiers();
    return true;
  }
  const int held = Held_Index(code);
  if (!key.pressed) {
    if (held < 0) return code == Dead_Physical;  // a dead key typed nothing to let go
    const uint8_t vk = Chars_Held[held].vk;
    for (int i = held; i + 1 < Chars_Held_Count; ++i) Chars_Held[i] = Chars_Held[i + 1];
    --Chars_Held_Count;
    bool still = false;
    for (int i = 0; i < Chars_Held_Count; ++i) still = still || Chars_Held[i].vk == vk;
    if (!still) Host_Key(vk, false, false);
    Show_Current_Modifiers();
    return true;
  }
  if (held >= 0) return true;  // auto-repeat: the machine repeats the key held itself
  char32_t ch = key.ch;
  if (key.dead != 0) {
    if (key.repeat && code == Dead_Physical) return true;
    Dead_Physical = code;
    if (Dead_Pending == 0) {
      Dead_Pending = key.dead;
      return true;
    }
    // A second dead key: the same one types its accent, another one the first accent and
    // then waits in its turn.
    const char32_t first = Dead_Pending;
    Dead_Pending = 0;
    if (first != key.dead) {
      Tap_Char(first);
      Dead_Pending = key.dead;
      return true;
    }
    ch = first;
  } else if (Dead_Pending != 0) {
    const char32_t accent = Dead_Pending;
    Dead_Pending = 0;
    if (ch == U' ') {
      ch = accent;
    } else if (ch != 0) {
      const char32_t composed = Compose(accent, ch);
      if (composed != 0 && Key_Typing(composed) >= 0) {
        ch = composed;
      } else {
        Tap_Char(accent);
      }
    }
  }
  if (ch == 0) return false;
  const int16_t typed = Key_Typing(ch);
  if (typed < 0) return false;
  const uint8_t condition = static_cast<uint8_t>(typed >> 8);
  if (Chars_Held_Count == Char_Held_Max) return true;
  Chars_Held[Chars_Held_Count++] = {code, static_cast<uint8_t>(typed & 0xFF), condition};
  Show_Current_Modifiers();
  Host_Key(static_cast<uint8_t>(typed & 0xFF), true, false);
  return true;
}

void Forget_Char_Keys() {
  Chars_Held_Count = 0;
  Dead_Pending = 0;
  Dead_Physical = 0;
  Physical_Shift = Physical_Control = Physical_Alt = Physical_Altgr = false;
  for (bool& m : Shown_Modifiers) m = false;
}

}  // namespace

void App_Key(const host::Key_Event& key) {
  uint16_t code = key.vk & 0xFF;
  Key_Last_Code = code;
  const bool pressed = key.pressed;
  const bool first = key.pressed && !key.repeat;
  // Shift from the event itself as well: a Shift pressed at the same instant as an F-key
  // (xdotool key shift+F10) may reach the window after it.
  const bool shift = Key_Shift_Held == 1 || key.shift;
  if (code != 0) {
    Key_Last_Extended = key.extended ? 1 : 0;
    Key_Down_Table[code] = pressed ? 1 : 0;
    if (Setting_Mapping_Clavier != 0 && Char_Key(key, code)) {
      Key_Action(code, pressed, first, shift);
      return;
    }
    if (Setting_Mapping_Clavier != 0 && Chars_Held_Count == 0) Show_Current_Modifiers();
    static constexpr uint16_t Keypad[4] = {host::Vk_Multiply, host::Vk_Add, host::Vk_Subtract, host::Vk_Divide};
    bool substituted = false;
    for (int i = 0; i < 4; ++i) {
      if (code == Keypad[i]) {
        code = Keypad_Substitute[i];
        substituted = true;
      }
    }
    if (substituted && (code & 0x100)) Host_Key(host::Vk_Shift, pressed, key.extended);
    code &= 0xFF;
    Key_Last_Code = code;
    // AltGr is Ctrl+Alt to the key map, as the PC keyboard driver reports it: the
    // characters of a layout's third level are entered with both.
    if (key.altgr) Host_Key(host::Vk_Control, pressed, false);
    Host_Key(static_cast<uint8_t>(code), pressed, key.extended);
  }
  Key_Action(code, pressed, first, shift);
}

void App_Release_All_Keys() {
  Core_Key_Queue_Release_All();
  if (Machine_Stands_Still()) Core_Key_Queue_Flush();
  for (int code = 0; code < 256; ++code) Key_Down_Table[code] = 0;
  Forget_Char_Keys();
}
