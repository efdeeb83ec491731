// Typing at the BASIC prompt as a desktop delivers keys: each character of a text sent as
// the key events an X keyboard of a layout gives for it (the key's position, the
// character the event says it types, the modifiers the event carries), paced by the
// machine's own time. What each key of each layout types comes from libxkbcommon's
// compiled keymap of that layout, not from a table of this program.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "core/Core.h"
#include "core/chips/keyboard.h"
#include "app/ui/main_window.h"
#include "host/headless/headless.h"
#include "tests/app/typing_fixture.h"
#include "tests/support/env_kept.h"

namespace apptest {

struct Typing_Layout {
  const char* xkb;  // the X keyboard layout
  int index;        // the program's number for it (CPC_KEYBOARD_LAYOUT)
};

// How a character needing a modifier is typed.
enum class Modifier_Style {
  Together,        // modifier and key at the same instant, both let go together (xdotool)
  Released_First,  // the modifier let go before the key
  Released_After,  // the modifier let go a quarter period after the key
  Auto_Repeat,     // modifiers as Together, and the key repeats once while held
};

// The X key that types a character on a layout: its keycode, keysym, and level (0 plain,
// 1 Shift, 2 AltGr).
struct Xkb_Key {
  uint32_t keycode = 0;
  uint32_t keysym = 0;
  int level = 0;
};

class Xkb_Oracle {
 public:
  explicit Xkb_Oracle(const char* layout) {
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context_ == nullptr) return;
    xkb_rule_names names = {"evdev", "pc105", layout, "", ""};
    keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  }
  ~Xkb_Oracle() {
    if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
    if (context_ != nullptr) xkb_context_unref(context_);
  }
  Xkb_Oracle(const Xkb_Oracle&) = delete;
  Xkb_Oracle& operator=(const Xkb_Oracle&) = delete;
  bool Ready() const { return keymap_ != nullptr; }

  // The first key of the main block (lowest level first) that types the character.
  std::optional<Xkb_Key> Find(char32_t ch) const {
    if (keymap_ == nullptr) return std::nullopt;
    for (int level = 0; level < 3; ++level) {
      for (uint32_t kc = 9; kc < 98; ++kc) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap_, kc, 0, static_cast<xkb_level_index_t>(level), &syms) != 1) {
          continue;
        }
        if (syms[0] >= 0xFF80 && syms[0] <= 0xFFBD) continue;  // the keypad
        if (xkb_keysym_to_utf32(syms[0]) == ch) return Xkb_Key{kc, syms[0], level};
      }
    }
    return std::nullopt;
  }
 private:
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
};

// One key event and the machine time (microseconds from the text's start) it is sent at.
struct Timed_Key {
  uint64_t at;
  host::Key_Event key;
};

// The events of a text typed on a layout, one character every `period_us`. False when a
// character of the text has no key on the layout.
inline bool Key_Events(const Xkb_Oracle& oracle, int layout_index, const std::u32string& text, uint64_t period_us,
                       Modifier_Style style, std::vector<Timed_Key>& out) {
  out.clear();
  bool shift = false, altgr = false;
  auto modifier = [&](uint64_t at, uint16_t vk, bool down, bool is_altgr) {
    host::Key_Event k;
    k.vk = vk;
    k.pressed = down;
    k.altgr = is_altgr;
    k.extended = is_altgr;
    k.shift = shift;
    k.ctrl = altgr;
    k.alt = altgr;
    out.push_back({at, k});
  };
  uint64_t t = 0;
  for (const char32_t ch : text) {
    const auto found = oracle.Find(ch);
    if (!found) return false;
    host::Key_Event k;
    const int position = host::Key_Position_Of(found->keycode - 8);
    k.vk = ch == U' ' ? uint16_t{host::Vk_Space} : host::Position_Key(layout_index, position);
    if (k.vk == 0) k.vk = static_cast<uint16_t>(0xE8u + (found->keycode & 7u));  // a key of no code of its own
    const bool needs_shift = found->level == 1, needs_altgr = found->level == 2;
    if (needs_shift) {
      shift = true;
      modifier(t, host::Vk_Shift, true, false);
    }
    if (needs_altgr) {
      altgr = true;
      modifier(t, host::Vk_Menu, true, true);
    }
    k.pressed = true;
    k.ch = ch;
    k.shift = shift;
    k.ctrl = k.alt = altgr;
    out.push_back({t, k});
    const uint64_t half = period_us / 2;
    if (style == Modifier_Style::Auto_Repeat) {
      host::Key_Event r = k;
      r.repeat = true;
      out.push_back({t + half / 2, r});
    }
    auto release_modifiers = [&](uint64_t at) {
      if (needs_shift) {
        shift = false;
        modifier(at, host::Vk_Shift, false, false);
      }
      if (needs_altgr) {
        altgr = false;
        modifier(at, host::Vk_Menu, false, true);
      }
    };
    if (style == Modifier_Style::Released_First) release_modifiers(t + half / 2);
    host::Key_Event up = k;
    up.pressed = false;
    up.repeat = false;
    // The release's text is the character as the modifiers now stand; only its key counts.
    up.shift = shift;
    up.ctrl = up.alt = altgr;
    out.push_back({t + half, up});
    if (style == Modifier_Style::Together || style == Modifier_Style::Auto_Repeat) release_modifiers(t + half);
    if (style == Modifier_Style::Released_After) release_modifiers(t + half + half / 2);
    t += period_us;
  }
  return true;
}

struct Typing_Case {
  Typing_Layout layout;
  uint64_t period_us;
  Modifier_Style style;
  int hold_every;  // 0: the machine runs on; n: every n events, three frames sent at once
};

inline void PrintTo(const Typing_Case& c, std::ostream* os) {
  static const char* const styles[] = {"together", "Shift released first", "Shift released after", "auto-repeat"};
  *os << c.layout.xkb << " at " << c.period_us / 1000 << " ms, " << styles[static_cast<int>(c.style)]
      << (c.hold_every != 0 ? ", machine held" : "");
}

inline std::string Case_Name(const ::testing::TestParamInfo<Typing_Case>& info) {
  static const char* const styles[] = {"Together", "ShiftFirst", "ShiftAfter", "Repeat"};
  const Typing_Case& c = info.param;
  return std::string(c.layout.xkb) + "_" + std::to_string(c.period_us / 1000) + "ms_" +
         styles[static_cast<int>(c.style)] + (c.hold_every != 0 ? "_Held" : "");
}

// Texts that together type every character of the English machine's keyboard (but £),
// each shorter than a screen line.
inline const std::vector<std::string>& Typing_Texts() {
  static const std::vector<std::string> texts = {
      "I=1:J=2:K=3 aA2\"",
      "10 PRINT \"HELLO\";A$(1),B%+C*2",
      "bookkeeper HELLO aabbcc @|[];:<>?",
      "abcdefghijklmnopqrstuvwxyz 0123456789",
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
      "!\"#$%&'()_-=^@|[{:*;+]}\\,<.>/?",
  };
  return texts;
}

// The machine run from the calling thread, inside Emu_With_Machine_Held (the emulation
// thread parked meanwhile), by its own 1 MHz counter: what is done between two runs
// lands at that moment of the machine's time however fast or loaded the host is.
class Machine_Stepper {
 public:
  // The hold paused the machine at an instruction end; it runs here instead.
  Machine_Stepper() { Core_Pause_Emulation(0); }
  // Ended at an instruction end, where the emulation thread takes the machine back (the
  // hold's end lets the machine run again).
  ~Machine_Stepper() {
    while (instruction_done_ == 0 && Run(1)) {
    }
  }
  Machine_Stepper(const Machine_Stepper&) = delete;
  Machine_Stepper& operator=(const Machine_Stepper&) = delete;
  // Runs until the counter reaches `counter`; false if the machine ran nothing.
  bool Run_To(uint64_t counter) {
    while (Core_Get_Counter_1Mhz() < counter) {
      const uint64_t left_us = counter - Core_Get_Counter_1Mhz();
      if (!Run(static_cast<uint32_t>(std::min<uint64_t>(left_us * 16, 65536)))) return false;
    }
    return true;
  }
  bool Run_For(uint64_t us) { return Run_To(Core_Get_Counter_1Mhz() + us); }
  // Runs whole frames until `done` holds (looked at after each frame), for `bound_us` of
  // machine time at most.
  bool Run_Until(const std::function<bool()>& done, uint64_t bound_us) {
    const uint64_t end = Core_Get_Counter_1Mhz() + bound_us;
    while (!done()) {
      if (Core_Get_Counter_1Mhz() >= end || !Run_Frame()) return false;
    }
    return true;
  }
  // Runs to the end of the frame being drawn.
  bool Run_Frame() {
    frame_ended_ = false;
    while (!frame_ended_) {
      if (!Run(65536)) return false;
    }
    return true;
  }

 private:
  bool Run(uint32_t ticks) {
    uint8_t frame_done = 0;
    uint16_t code = 0;
    const uint32_t ran = Core_Execute_Slice(ticks, &instruction_done_, &frame_done, &code);
    frame_ended_ = frame_ended_ || frame_done != 0;
    return ran != 0;
  }
  uint8_t instruction_done_ = 1;
  bool frame_ended_ = false;
};

class Typing_Exact_Test : public Machine_Test, public ::testing::WithParamInterface<Typing_Case> {
 protected:
  void TearDown() override {
    Machine_Test::TearDown();
    layout_.reset();
  }
  // A 6128 mapped by character for a host of the layout, at BASIC's prompt.
  bool Start_On(const Typing_Layout& layout) {
    layout_.emplace("CPC_KEYBOARD_LAYOUT", std::to_string(layout.index));
    return Start_6128({"--keybPC"});
  }
  // At the prompt, with the line editor ready: it takes keys a little after "Ready" shows.
  bool At_Prompt() {
    if (!Screen_Shows("Ready")) return false;
    bool ran = false;
    Emu_With_Machine_Held([&ran] { ran = Machine_Stepper().Run_For(200000); });
    return ran;
  }
  // The last row of the screen with something on it, without its trailing blanks.
  std::string Last_Row() {
    std::string last;
    for (const std::string& r : Screen_Rows()) {
      const auto end = r.find_last_not_of(' ');
      if (end != std::string::npos) last = r.substr(0, end + 1);
    }
    return last;
  }
  // No host key is down in the machine.
  static bool Keys_Up() {
    for (const auto& key : Host_Key_State) {
      if (key.load(std::memory_order_relaxed) != 0) return false;
    }
    return true;
  }
  // Sends the events at their machine times from now, the machine run between them by
  // `steps`; every `hold_every` events (0: never) the events of the next three frames of
  // machine time go at once, the machine still, as to an emulation thread held up.
  static bool Send(Machine_Stepper& steps, const std::vector<Timed_Key>& events, int hold_every) {
    const uint64_t start = Core_Get_Counter_1Mhz();
    for (size_t i = 0; i < events.size(); ++i) {
      if (!steps.Run_To(start + events[i].at)) return false;
      if (hold_every > 0 && i % static_cast<size_t>(hold_every) == 0) {
        const uint64_t until = events[i].at + 3 * 20000;
        size_t j = i;
        while (j < events.size() && events[j].at <= until) host::headless::Key_Event_In(App_Main_Window, events[j++].key);
        i = j - 1;
        continue;
      }
      host::headless::Key_Event_In(App_Main_Window, events[i].key);
    }
    return true;
  }
  // Types the text and runs the machine until the prompt's line shows it, every key up;
  // the line is then ended.
  ::testing::AssertionResult Typed_Exactly(const Xkb_Oracle& oracle, const Typing_Layout& layout,
                                           const std::string& text, uint64_t period_us, Modifier_Style style,
                                           int hold_every) {
    // A character only a dead key types on the layout is left out (two at most).
    std::u32string wide;
    std::string expected;
    for (unsigned char c : text) {
      if (!oracle.Find(c)) continue;
      wide.push_back(c);
      expected.push_back(static_cast<char>(c));
    }
    if (text.size() - expected.size() > 2) {
      return ::testing::AssertionFailure() << "\"" << text << "\" has more than two characters without a key on "
                                           << layout.xkb;
    }
    // The cursor shows after the line.
    const std::string shows = expected + "?";
    std::vector<Timed_Key> events;
    if (!Key_Events(oracle, layout.index, wide, period_us, style, events)) {
      return ::testing::AssertionFailure() << "a character of \"" << text << "\" has no key on " << layout.xkb;
    }
    bool sent = false, shown = false;
    std::string seen;
    Emu_With_Machine_Held([&] {
      Machine_Stepper steps;
      // From a frame's end: the keys meet the firmware's scans at the same moments
      // whatever the host did before.
      sent = steps.Run_Frame() && Send(steps, events, hold_every);
      // The keyboard's queue may lag behind fast typing by a frame a key. Done once the
      // line shows the text and every key has been up for five frames: a key left down
      // would repeat, and a press still queued would have reached the machine by then.
      int frames_up = 0;
      shown = sent && steps.Run_Until(
                          [&] {
                            frames_up = Keys_Up() ? frames_up + 1 : 0;
                            return frames_up > 5 && Last_Row() == shows;
                          },
                          5000000);
      seen = Last_Row();
      host::Key_Event ret;
      ret.vk = host::Vk_Return;
      ret.pressed = true;
      host::headless::Key_Event_In(App_Main_Window, ret);
      ret.pressed = false;
      host::headless::Key_Event_In(App_Main_Window, ret);
      steps.Run_Until([&] { return Last_Row() != seen; }, 2000000);
    });
    if (!sent) return ::testing::AssertionFailure() << "the machine ran nothing";
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "typed \"" << expected << "\", the line shows \"" << seen << "\""
                                         << (seen == shows ? " with a key still down" : "");
  }
  // Every text typed on the case's layout arrives exactly.
  void Check(const Typing_Case& c) {
    const Xkb_Oracle oracle(c.layout.xkb);
    if (!oracle.Ready()) GTEST_SKIP() << "libxkbcommon has no keymap for " << c.layout.xkb;
    if (!Start_On(c.layout)) GTEST_SKIP() << "no 6128 ROMs (test data or the build's shipped ROMs)";
    ASSERT_TRUE(At_Prompt()) << Screen();
    for (const std::string& text : Typing_Texts()) {
      EXPECT_TRUE(Typed_Exactly(oracle, c.layout, text, c.period_us, c.style, c.hold_every));
    }
  }
  std::optional<testsupport::Env_Kept> layout_;
};

}  // namespace apptest
