// What reaches BASIC is what was typed, in its order: keys rolled (the next pressed before
// the last let go) by a user whose host held the emulation thread meanwhile, and a text the
// program types while the user presses keys of their own.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/machine/emu_run.h"
#include "app/machine/type_text.h"
#include "app/script/dispatch.h"
#include "app/ui/main_window.h"
#include "core/Core.h"
#include "host/headless/headless.h"
#include "host/loop.h"
#include "tests/app/typing_fixture.h"

namespace {

class Rolling_Keys : public apptest::Uk_Machine_Test {
 protected:
  // BASIC prints "Ready" a little before its line editor takes keys.
  bool Basic_Takes_Keys() {
    if (!Screen_Shows("Ready")) return false;
    const uint64_t ready_at = Core_Get_Counter_1Mhz();
    return Until([&] { return Core_Get_Counter_1Mhz() >= ready_at + 200000; });
  }
  // Until the machine has run this many 50 Hz frames of its own time (paced, it runs them
  // in their real time: a key is not held into the firmware's auto-repeat meanwhile).
  bool Run_Frames(int frames) {
    const uint64_t until = Core_Get_Counter_1Mhz() + uint64_t(frames) * 20000;
    return host::Wait_UI([&] { return Core_Get_Counter_1Mhz() >= until; },
                         static_cast<unsigned>(20000 * testsupport::Patience));
  }
  static void Post(uint16_t vk, bool pressed) { host::headless::Key(App_Main_Window, vk, pressed); }
  // The line given up and the screen cleared, so that the next case starts on an empty one.
  bool Clear(const std::string& row) {
    Post(host::Vk_Return, true);
    Post(host::Vk_Return, false);
    if (!Run_Frames(10)) return false;
    for (const char c : std::string("CLS")) {
      Post(static_cast<uint16_t>(c), true);
      if (!Run_Frames(3)) return false;
      Post(static_cast<uint16_t>(c), false);
      if (!Run_Frames(3)) return false;
    }
    Post(host::Vk_Return, true);
    Post(host::Vk_Return, false);
    return Until([&] { return Screen().find(row) == std::string::npos && Has_Row("Ready"); }, 20000);
  }
};

// Each key's press and release at a time of the host, in 50 Hz frames; the emulation
// thread is held for the first `held` frames of it (a busy host, SIGSTOP), so every change
// of that time reaches the machine at once when it runs again.
TEST_F(Rolling_Keys, RollingKeysOrderSurvivesTheEmulationThreadHeld) {
  if (!Start_6128()) GTEST_SKIP() << "no 6128 ROMs (test data or the build's shipped ROMs)";
  Sync_Speed_Enabled.store(1);
  ASSERT_TRUE(Basic_Takes_Keys()) << Screen();
  struct Change {
    int at;  // frames of host time
    char key;
    bool pressed;
  };
  // t, then h three frames (60 ms) later, each held over the other's press.
  const std::vector<Change> th = {{0, 'T', true}, {3, 'H', true}, {5, 'T', false}, {8, 'H', false}};
  // Three keys rolled one frame apart; and d typed twice within the same instant.
  const std::vector<Change> the = {{0, 'T', true}, {1, 'H', true}, {2, 'E', true},
                                   {3, 'T', false}, {4, 'H', false}, {5, 'E', false}};
  const std::vector<Change> add = {{0, 'A', true}, {1, 'D', true}, {1, 'A', false}, {2, 'D', false},
                                   {2, 'D', true}, {2, 'D', false}};
  struct Case {
    const char* name;
    int held;
    std::vector<Change> changes;
    const char* row;
  };
  const Case cases[] = {
      {"th, not held", 0, th, "th"},
      {"th, held 1 frame", 1, th, "th"},
      {"th, held 5 frames", 5, th, "th"},
      {"th, held 20 frames", 20, th, "th"},
      {"the rolled, held 20 frames", 20, the, "the"},
      {"the rolled, not held", 0, the, "the"},
      {"d twice within a millisecond, held", 20, add, "add"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t next = 0;
    Emu_With_Machine_Held([&] {
      for (; next < c.changes.size() && c.changes[next].at < c.held; ++next) {
        Post(static_cast<uint16_t>(c.changes[next].key), c.changes[next].pressed);
      }
    });
    int now = c.held;
    for (; next < c.changes.size(); ++next) {
      if (c.changes[next].at > now) {
        ASSERT_TRUE(Run_Frames(c.changes[next].at - now));
      }
      now = c.changes[next].at > now ? c.changes[next].at : now;
      Post(static_cast<uint16_t>(c.changes[next].key), c.changes[next].pressed);
    }
    EXPECT_TRUE(Until([&] { return Has_Row(c.row) || Has_Row(std::string(c.row) + "?"); }, 20000)) << Screen();
    ASSERT_TRUE(Clear(c.row)) << Screen();
  }
}

// The user's keys, each pressed or let go right after the typist's n-th key change.
struct User_Change {
  int after;
  uint8_t vk;
  bool pressed;
};
std::atomic<const std::vector<User_Change>*> g_plan{nullptr};
std::atomic<int> g_typist_changes{0};

void Press_Users_Keys() {
  const std::vector<User_Change>* plan = g_plan.load();
  if (plan == nullptr) return;
  const int n = ++g_typist_changes;
  // The window's key path ends in the keyboard's queue: the machine is held at the
  // typist's key time, so each lands at a known place in the text.
  for (const User_Change& u : *plan) {
    if (u.after == n) Core_Key_Queue_State(u.vk, u.pressed ? 1 : 0, 0);
  }
}

TEST_F(Rolling_Keys, TypeInUntouchedByTheUsersKeys) {
  if (!Start_6128()) GTEST_SKIP() << "no 6128 ROMs (test data or the build's shipped ROMs)";
  ASSERT_TRUE(Basic_Takes_Keys()) << Screen();
  const std::string line_1 = "10 REM a: b: c: d: e: f: g: h: i: j:";
  const std::string line_2 = "20 REM k:l:m:n: \"q\": r; s: t";
  const std::filesystem::path file = root_ / "typed.txt";
  {
    std::ofstream out(file);
    out << line_1 << "\n" << line_2 << "\n";
  }
  constexpr uint8_t Shift = 0x10, Control = 0x11;
  struct Case {
    const char* name;
    std::vector<User_Change> before;  // queued before the type-in starts
    std::vector<User_Change> during;
  };
  const Case cases[] = {
      {"Shift tapped", {}, {{8, Shift, true}, {20, Shift, false}, {44, Shift, true}, {56, Shift, false},
                            {90, Shift, true}, {104, Shift, false}}},
      {"Control held over letters", {}, {{10, Control, true}, {24, Control, false}}},
      {"letters pressed", {}, {{12, 'Q', true}, {13, 'Q', false}, {30, 'Z', true}, {36, 'Z', false},
                               {96, 'K', true}, {97, 'K', false}}},
      {"Shift held before the type-in, let go during it", {{0, Shift, true}}, {{40, Shift, false}}},
      {"Shift pressed between the two lines", {}, {{76, Shift, true}, {82, Shift, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const User_Change& u : c.before) Core_Key_Queue_State(u.vk, u.pressed ? 1 : 0, 0);
    if (!c.before.empty()) {
      ASSERT_TRUE(Run_Frames(5));
    }
    g_typist_changes = 0;
    g_plan = &c.during;
    Emu_Typist_Key_Hook.store(&Press_Users_Keys);
    ASSERT_TRUE(File_Type_Text_File(file));
    const bool done = Workers_Done();
    Emu_Typist_Key_Hook.store(nullptr);
    g_plan = nullptr;
    ASSERT_TRUE(done);
    // The typist ends once the firmware has read its last key: the lines are on screen.
    EXPECT_TRUE(Until([&] { return Has_Row(line_1) && Has_Row(line_2); }, 2000)) << Screen();
    Core_Key_Queue_Release_All();
    ASSERT_TRUE(Run_Frames(5));
    ASSERT_TRUE(Clear("REM")) << Screen();
  }
}

}  // namespace
