// Keys a user types reach the machine whole when the host runs it in bursts: every press
// and release the window gets while the emulation thread stands still (a loaded host
// gives it no processor) is one character at the BASIC prompt once it runs again,
// doubled letters and letters typed with Shift included.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "app/machine/emu_run.h"
#include "app/ui/main_window.h"
#include "host/headless/headless.h"
#include "tests/app/typing_fixture.h"

namespace {

class KeysUnderLoad : public apptest::Uk_Machine_Test {
 protected:
  struct Event {
    uint16_t vk;
    bool pressed;
  };
  // Each character as a user types it: a capital with Shift down around its key.
  static std::vector<Event> Typed(const std::string& text) {
    std::vector<Event> events;
    for (const char c : text) {
      const auto vk = static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(c)));
      const bool capital = std::isupper(static_cast<unsigned char>(c)) != 0;
      if (capital) events.push_back({host::Vk_Shift, true});
      events.push_back({vk, true});
      events.push_back({vk, false});
      if (capital) events.push_back({host::Vk_Shift, false});
    }
    return events;
  }
  static void Post(const std::vector<Event>& events) {
    for (const Event& e : events) host::headless::Key(App_Main_Window, e.vk, e.pressed);
  }
};

TEST_F(KeysUnderLoad, KeysPressedAndLetGoWhileTheMachineStandsStillAreAllTyped) {
  if (!Start_6128()) GTEST_SKIP() << "no 6128 ROMs (test data or the build's shipped ROMs)";
  ASSERT_TRUE(Screen_Shows("Ready")) << Screen();
  // BASIC prints "Ready" a little before its line editor takes keys: a key pressed and
  // let go at once then was lost one time in ten. Ten frames of the machine's time later
  // it takes them all.
  const uint64_t ready_at = Core_Get_Counter_1Mhz();
  ASSERT_TRUE(Until([&] { return Core_Get_Counter_1Mhz() >= ready_at + 200000; }));
  struct Case {
    const char* name;
    std::vector<Event> events;
    const char* row;  // what the prompt's line then shows
  };
  std::vector<Event> held_shift = {{host::Vk_Shift, true}};
  for (const Event& e : Typed("hello")) held_shift.push_back(e);
  held_shift.push_back({host::Vk_Shift, false});
  const Case cases[] = {
      {"the alphabet", Typed("abcdefghijklmnopqrstuvwxyz"), "abcdefghijklmnopqrstuvwxyz"},
      {"doubled letters", Typed("bookkeeper"), "bookkeeper"},
      {"capitals, Shift pressed with each", Typed("HELLO"), "HELLO"},
      {"capitals, Shift held throughout", held_shift, "HELLO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole burst while the emulation thread is parked: no frame ends in between.
    Emu_With_Machine_Held([&c] { Post(c.events); });
    EXPECT_TRUE(Until([&] { return Has_Row(c.row) || Has_Row(std::string(c.row) + "?"); }, 20000)) << Screen();
    // The line is given up and the screen cleared, typed in a burst too: the next case
    // starts on an empty screen.
    std::vector<Event> clear = {{host::Vk_Return, true}, {host::Vk_Return, false}};
    for (const Event& e : Typed("cls")) clear.push_back(e);
    clear.push_back({host::Vk_Return, true});
    clear.push_back({host::Vk_Return, false});
    Emu_With_Machine_Held([&clear] { Post(clear); });
    ASSERT_TRUE(Until([&] { return Screen().find(c.row) == std::string::npos && Has_Row("Ready"); }, 20000)) << Screen();
  }
}

// The window between a pause asked and the machine reaching it, at its next frame start:
// the machine still scans the keyboard then.
class KeyQueueOrderPausing : public KeysUnderLoad {};

TEST_F(KeyQueueOrderPausing, KeysTypedBeforeAPauseIsReachedWaitForTheMachinesScans) {
  if (!Start_6128()) GTEST_SKIP() << "no 6128 ROMs (test data or the build's shipped ROMs)";
  ASSERT_TRUE(Screen_Shows("Ready")) << Screen();
  const uint64_t ready_at = Core_Get_Counter_1Mhz();
  ASSERT_TRUE(Until([&] { return Core_Get_Counter_1Mhz() >= ready_at + 200000; }));
  // The pause is the user's already, the machine has not stopped yet: each key pressed
  // and let go at once would have been applied at once and never scanned.
  ASSERT_FALSE(Core_Emulation_Paused());
  const uint32_t was = Emu_Paused.exchange(1);
  Post(Typed("pause"));
  Emu_Paused.store(was);
  EXPECT_TRUE(Until([&] { return Has_Row("pause") || Has_Row("pause?"); }, 20000)) << Screen();
}

}  // namespace
