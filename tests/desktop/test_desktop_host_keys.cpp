// The host's keys on their way to the machine in the desktop program: whatever takes the
// keyboard from the picture lets the keys held go in the machine, a line feed ends a line
// as Return does, a dead key waits for the key after it as in an X text field, and the
// keys follow the X keyboard's layout when it changes while the program runs.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop/desktop_fixture.h"
#include "tests/desktop/picture_text.h"
#include "tests/desktop/x_session.h"

namespace {

using namespace desktop;

class Host_Keys_Test : public Desktop_Program_Test {
 protected:
  // The program at the BASIC prompt with the keyboard.
  void Start_At_Prompt(const std::vector<std::string>& options = {}) {
    Start_Program(options);
    ASSERT_FALSE(window_.empty());
    ASSERT_TRUE(Screen_Shows_Row("Ready")) << Joined(text_);
    ASSERT_TRUE(Focus(window_));
  }
  // The row being typed once it reached `size` characters (or the bound passed), read
  // again once it stays the same.
  std::optional<std::string> Row_Of_Size(size_t size) {
    Screen_Until([size](const auto& rows) {
      const auto row = Input_Row(rows);
      return row && row->size() >= size;
    });
    return Settled_Input_Row();
  }
  // The a's typed since the last "Ready", over every row they fill.
  static size_t Typed_As(const std::vector<std::string>& rows) {
    size_t count = 0;
    for (const std::string& row : rows) {
      if (Has_Row({row}, "Ready")) {
        count = 0;
        continue;
      }
      for (const char c : row) count += c == 'a' ? 1 : 0;
    }
    return count;
  }
  bool Set_Layout(const std::string& layout) {
    return Have_Tool("setxkbmap") && x_.Run("setxkbmap " + layout).has_value();
  }
};

// ---- A key held while something takes the keyboard -----------------------------------

class FocusReleasesKeys : public Host_Keys_Test {};

TEST_F(FocusReleasesKeys, AKeyHeldIsLetGoWhateverTakesTheKeyboardAndItsReleaseChangesNothing) {
  Start_Window_Manager();
  Start_At_Prompt();
  const size_t windows = Program_Windows().size();
  // The picture's places in the window: the cassette and about buttons of the toolbar
  // under the menu bar, the first title of the bar.
  const std::string cassette = " 275 38", about = " 680 38", first_menu = " 20 10";
  Child other;  // a window of another program
  struct Case {
    const char* name;
    std::function<bool()> open;   // takes the keyboard; true once it shows
    std::function<bool()> close;  // gives it back
  };
  const Case cases[] = {
      {"the cassette button's right-click menu",
       [&] { return x_.Run("xdotool mousemove --window " + window_ + cassette + " click 3") && Until_Windows(windows + 1); },
       [&] { return Key("Escape") && Until_Windows(windows); }},
      {"a menu of the bar",
       [&] { return x_.Run("xdotool mousemove --window " + window_ + first_menu + " click 1") && Until_Windows(windows + 1); },
       [&] { return Key("Escape") && Until_Windows(windows); }},
      {"the about dialog",
       [&] {
         if (!x_.Run("xdotool mousemove --window " + window_ + about + " click 1") || !Until_Windows(windows + 1)) {
           return false;
         }
         // Above the picture's rows, which stay in sight.
         for (const std::string& w : Program_Windows()) {
           if (w != window_) x_.Run("xdotool windowmove " + w + " 0 0");
         }
         return true;
       },
       [&] { return Key("Escape") && Until_Windows(windows); }},
      {"another program's window",
       [&] {
         if (!other.Start({"xlogo", "-geometry", "100x100+0+0"}, {"DISPLAY=" + x_.Display()}, dir_ / "xlogo.log")) {
           return false;
         }
         const auto found = x_.Run("xdotool search --sync --onlyvisible --class xlogo", 30);
         if (!found || found->empty()) return false;
         const std::string w = found->substr(0, found->find('\n'));
         return x_.Run("xdotool windowactivate --sync " + w).has_value();
       },
       [&] {
         other.Stop();
         return x_.Run("xdotool windowactivate --sync " + window_).has_value();
       }},
  };
  ASSERT_TRUE(Have_Tool("xlogo")) << "xlogo is missing (x11-apps)";
  ASSERT_TRUE(Flash_Border()) << typing_ << "\n" << Joined(text_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Send_Keys("keydown a"));
    // Held, the firmware repeats it.
    const bool repeating = Screen_Until([](const auto& rows) { return Typed_As(rows) >= 3; });
    ASSERT_TRUE(c.open());
    ASSERT_TRUE(repeating) << Joined(text_);
    // Let go in the machine: the a's stop coming (two readings 70 of the machine's frames
    // apart agree, where a key still held repeats every 2), long before the 255 of a full
    // input line would stop them.
    std::optional<size_t> typed;
    const bool still = Same_Over_Machine_Frames([](const auto& rows) { return Typed_As(rows); }, &typed);
    ASSERT_TRUE(Send_Keys("keyup a"));
    EXPECT_TRUE(still) << Joined(text_);
    const size_t count = typed.value_or(0);
    EXPECT_LT(count, 255u) << Joined(text_);
    ASSERT_TRUE(c.close()) << "it did not close";
    // The key's release, lost or late, changes nothing: the a's are those there were.
    ASSERT_TRUE(Settled_Input_Row()) << Joined(text_);
    EXPECT_EQ(Typed_As(text_), count) << Joined(text_);
    if (HasFailure()) return;
    // A new line for the next case.
    ASSERT_TRUE(Key("Return"));
    ASSERT_TRUE(Screen_Until([](const auto& rows) {
      const auto r = Input_Row(rows);
      return r && r->empty();
    })) << Joined(text_);
  }
}

// ---- Line feed -----------------------------------------------------------------------

class LinefeedIsReturn : public Host_Keys_Test {};

TEST_F(LinefeedIsReturn, LinesTypedWithNewLinesRunEachOnItsOwn) {
  Start_At_Prompt();
  // xdotool types a new line as the keysym Linefeed.
  ASSERT_TRUE(x_.Run("xdotool type --delay 120 'print 6*7\nprint 5*9\n'", 60));
  EXPECT_TRUE(Screen_Until([](const auto& rows) { return Has_Row(rows, "42") && Has_Row(rows, "45"); }, 30))
      << Joined(text_);
  EXPECT_FALSE(Screen_Contains("Syntax error", 1)) << Joined(text_);
}

// ---- Dead keys -----------------------------------------------------------------------

class DeadKeys : public Host_Keys_Test, public ::testing::WithParamInterface<const char*> {};

TEST_P(DeadKeys, ADeadKeyTypesItsAccentAloneBeforeSpaceAndBeforeALetterItLeavesAlone) {
  const std::string xkb = GetParam();
  keyboard_layout_ = xkb == "fr" ? 0 : 5;
  if (!Have_Tool("setxkbmap")) GTEST_SKIP() << "setxkbmap is missing (x11-xkb-utils)";
  ASSERT_TRUE(Set_Layout(xkb));
  Start_At_Prompt({"--keybPC"});
  // The dead circumflex, then Space: the accent alone. Then a letter it does not combine
  // with: the accent, then the letter. Twice the dead key: the accent once.
  ASSERT_TRUE(Send_Keys("key --delay 150 dead_circumflex space dead_circumflex b dead_circumflex dead_circumflex c"));
  const std::string expected = "^^b^c";
  EXPECT_EQ(Row_Of_Size(expected.size()).value_or("(none)"), expected) << Joined(text_);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DeadKeys, ::testing::Values("fr", "de"));

// ---- The X layout changed while the program runs -------------------------------------

class LayoutFollowsX : public Host_Keys_Test {};

TEST_F(LayoutFollowsX, KeysPressTheMachinesKeyAtTheirPlaceOnTheLayoutSetLast) {
  if (!Have_Tool("setxkbmap")) GTEST_SKIP() << "setxkbmap is missing (x11-xkb-utils)";
  ASSERT_TRUE(Set_Layout("us"));
  keyboard_layout_ = -1;  // the program reads the X keyboard's layout itself
  Start_At_Prompt({"--keybCPC"});
  // By position the key labelled Z presses the machine's key at its place: Y on a German
  // keyboard, Z on an American one.
  struct Case {
    const char* layout;
    const char* typed;
  };
  const Case cases[] = {{"de", "y"}, {"us", "z"}, {"de", "y"}};
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    ASSERT_TRUE(Set_Layout(c.layout));
    // The program hears of the change on its own time: the key is tried until it types
    // what the layout set last makes it type, each wrong try taken back.
    bool typed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(Bound_s(20));
    while (!typed && std::chrono::steady_clock::now() < end) {
      // An xdotool of its own each time: one that runs on keeps the keymap it started with.
      ASSERT_TRUE(x_.Run("xdotool key z"));
      const auto row = Row_Of_Size(expected.size() + 1);
      ASSERT_TRUE(row.has_value()) << Joined(text_);
      typed = *row == expected + c.typed;
      if (!typed && row->size() > expected.size()) {
        ASSERT_TRUE(x_.Run("xdotool key BackSpace"));
        ASSERT_TRUE(Screen_Until([&](const auto& rows) { return Input_Row(rows) == expected; })) << Joined(text_);
      }
    }
    EXPECT_TRUE(typed) << "the key z did not type " << c.typed << " on " << c.layout << ":\n" << Joined(text_);
    if (!typed) return;
    expected += c.typed;
  }
}

}  // namespace
