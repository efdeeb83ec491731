// The menu bar and the machine's keys in the desktop program: once a menu was left with
// Escape, or Alt was pressed alone, the keys a user types still go to the machine and to
// nothing else (no menu opens, no item runs); a key held down when a menu opens is let go
// in the machine, which then does not repeat it behind the menu.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop/desktop_fixture.h"
#include "tests/desktop/picture_text.h"
#include "tests/desktop/x_session.h"

namespace {

using namespace desktop;

class MenuKeys : public Desktop_Program_Test {
 protected:
  // Opens a menu of the bar with the mouse (the first, or the second, right of it) and
  // waits for it to show.
  bool Open_First_Menu(size_t windows, bool second = false) {
    return x_.Run("xdotool mousemove --window " + window_ + (second ? " 75" : " 20") + " 10 click 1").has_value() &&
           Until_Windows(windows + 1);
  }
  // The characters of the line being typed, over every row it runs across: from the row
  // under the last "Ready" to the one ending in the cursor block ('?'); nullopt without it.
  static std::optional<size_t> Typed_Line(const std::vector<std::string>& rows) {
    size_t ready = rows.size();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (Has_Row({rows[i]}, "Ready")) ready = i;
    }
    size_t count = 0;
    for (size_t j = ready + 1; j < rows.size(); ++j) {
      for (const char c : rows[j]) count += c != ' ' ? 1 : 0;
      if (!rows[j].empty() && rows[j].back() == '?') return count - 1;
    }
    return std::nullopt;
  }
  static constexpr size_t Full_Line = 255;  // what BASIC takes on a line; it beeps at more
};

TEST_F(MenuKeys, KeysTypedAfterTheBarHadTheKeyboardReachOnlyTheMachine) {
  Start_Window_Manager();
  Start_Program();
  ASSERT_FALSE(window_.empty());
  ASSERT_TRUE(Screen_Shows_Row("Ready")) << Joined(text_);
  ASSERT_TRUE(Focus(window_));
  const size_t windows = Program_Windows().size();
  struct Case {
    const char* name;
    bool escape_from_menu;  // else a lone Alt
    const char* typed;
    const char* result;
  };
  // Space, Return and Down open the bar's highlighted menu, and Return runs its item.
  const Case cases[] = {
      {"a menu left with Escape", true, "print 6*7", "42"},
      {"a lone Alt", false, "print 5*9", "45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.escape_from_menu) {
      // Another menu still opens with a click after one was left with Escape.
      for (const bool second : {false, true}) {
        ASSERT_TRUE(Open_First_Menu(windows, second)) << "no menu" << (second ? " after Escape" : "");
        ASSERT_TRUE(Key("Escape"));
        ASSERT_TRUE(Until_Windows(windows)) << "the menu stays";
      }
    } else {
      ASSERT_TRUE(Key("Alt_L"));
    }
    ASSERT_TRUE(Type(c.typed));
    ASSERT_TRUE(Key("Down"));
    ASSERT_TRUE(Key("Up"));
    ASSERT_TRUE(Key("Return"));
    EXPECT_TRUE(Screen_Shows_Row(c.result, 30)) << Joined(text_);
    // Nothing opened: no menu, no dialog of an item. A key typed after them reaching the
    // machine shows the program has handled every event queued behind those keys (an
    // item runs from such an event, and its dialog, once shown, takes the keyboard); the
    // row is then emptied for the next case.
    EXPECT_TRUE(Type_Into_Machine("1")) << typing_ << "\n" << Joined(text_);
    EXPECT_TRUE(Type_Into_Machine("")) << typing_ << "\n" << Joined(text_);
    EXPECT_EQ(Program_Windows().size(), windows);
    if (Program_Windows().size() != windows) return;
  }
}

TEST_F(MenuKeys, AKeyHeldWhenAMenuOpensIsLetGoInTheMachine) {
  Start_Window_Manager();
  // The key's repeats, as the X server sends them while it is held, reach the open menu,
  // which hands those it does not use to the bar.
  ASSERT_TRUE(Set_Key_Repeat(x_, true));
  Start_Program();
  ASSERT_FALSE(window_.empty());
  ASSERT_TRUE(Screen_Shows_Row("Ready")) << Joined(text_);
  ASSERT_TRUE(Focus(window_));
  ASSERT_TRUE(Flash_Border()) << typing_ << "\n" << Joined(text_);
  const size_t windows = Program_Windows().size();
  ASSERT_TRUE(Send_Keys("keydown p"));
  const bool typed = Screen_Until([](const auto& rows) { return Typed_Line(rows).value_or(0) > 0; });
  ASSERT_TRUE(Open_First_Menu(windows)) << "no menu";
  ASSERT_TRUE(typed) << Joined(text_);
  std::optional<size_t> at_menu;
  Screen_Until([&at_menu](const auto& rows) {
    at_menu = Typed_Line(rows);
    return true;
  });
  ASSERT_TRUE(at_menu.has_value()) << Joined(text_);
  // How much the line holds once the menu shows depends on this host's speed: the
  // firmware repeats a held key every 2 frames, and on a machine running far below real
  // time (a sanitizer build on a loaded host) key changes made before the menu showed may
  // still be on their way to it. Whatever the host, a key left down behind the menu types
  // on until BASIC's line is full.
  ASSERT_LT(*at_menu, Full_Line / 2) << "the menu took too long to open\n" << Joined(text_);
  // Let go in the machine: the line stops growing (two readings 70 of the machine's
  // frames apart agree, where a key still held repeats every 2).
  std::optional<size_t> line;
  const bool still = Same_Over_Machine_Frames([](const auto& rows) { return Typed_Line(rows); }, &line);
  ASSERT_TRUE(Send_Keys("keyup p"));
  EXPECT_TRUE(still) << Joined(text_);
  ASSERT_TRUE(line.has_value()) << Joined(text_);
  EXPECT_LT(*line, Full_Line) << *at_menu << " typed when the menu showed\n" << Joined(text_);
  ASSERT_TRUE(Key("Escape"));
  EXPECT_TRUE(Until_Windows(windows));
}

}  // namespace
