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
  const size_t windows = Program_Windows().size();
  ASSERT_TRUE(Send_Keys("keydown p"));
  const bool typed = Screen_Until([](const auto& rows) {
    const auto row = Input_Row(rows);
    return row && !row->empty();
  });
  ASSERT_TRUE(Open_First_Menu(windows)) << "no menu";
  ASSERT_TRUE(typed) << Joined(text_);
  // The row once the menu shows: how long it is then depends on how fast this host got
  // there (the firmware repeats a held key every 2 frames), so only what it gains after
  // is measured.
  std::optional<std::string> at_menu;
  Screen_Until([&at_menu](const auto& rows) {
    at_menu = Input_Row(rows);
    return true;
  });
  ASSERT_TRUE(at_menu.has_value()) << Joined(text_);
  // Held behind the menu, the key would repeat until let go: the row stops growing.
  std::optional<std::string> row;
  const bool still = Screen_Until(
      [&row](const auto& rows) {
        const auto now = Input_Row(rows);
        const bool same = now && row && *now == *row;
        row = now;
        return same;
      },
      30, 1500);
  ASSERT_TRUE(Send_Keys("keyup p"));
  EXPECT_TRUE(still) << Joined(text_);
  ASSERT_TRUE(row.has_value()) << Joined(text_);
  // A row growing 1.5 s at a time by a few repeats can look still once: it gained at most
  // the repeats already on their way when the menu showed (1.5 s of repeats alone types
  // dozens).
  EXPECT_LE(row->size(), at_menu->size() + 4) << *at_menu << " then " << *row;
  ASSERT_TRUE(Key("Escape"));
  EXPECT_TRUE(Until_Windows(windows));
}

}  // namespace
