// The tape's 50 ms refresh on the window thread (the counter text and the toolbar's
// tape picture) takes what the emulation thread saw of the deck at its last frame: it
// never stops the machine to look, so the window thread never waits for a frame.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/machine/status_timers.h"
#include "app/machine/tape_transport.h"
#include "app/media/media.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "app/ui/toolbar.h"
#include "host/headless/headless.h"
#include "tests/app/typing_fixture.h"

namespace {

using TapeRefresh = apptest::Machine_Test;

TEST_F(TapeRefresh, TheCounterAndTheTapePictureNeverStopTheMachine) {
  if (!Start_6128()) GTEST_SKIP() << "no 6128 ROMs (test data or the build's shipped ROMs)";
  ASSERT_TRUE(Screen_Shows("Ready")) << Screen();
  host::headless::Answer_File_Dialogs({root_ / "TAPE" / "counter.wav"});
  ASSERT_TRUE(host::headless::Menu_Command(App_Main_Window, Cmd_Blank_Tape));
  ASSERT_EQ(Tape_Loaded, 1u);
  host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Play);

  const uint64_t holds = Emu_Holds_Taken.load();
  // The steps as the generic timer posts them, until the counter has been shown.
  int steps = 0;
  ASSERT_TRUE(Until([&] {
    ++steps;
    Emu_Tape_Transport_Tick();
    Menu_Toolbar_Tape_Image(0);
    return Tape_Counter_Shown().find("/") != std::string::npos;
  }, 20000));
  for (int i = 0; i < 20; ++i) {
    Emu_Tape_Transport_Tick();
    Menu_Toolbar_Tape_Image(0);
  }
  EXPECT_EQ(Emu_Holds_Taken.load(), holds) << "after " << steps + 20 << " steps";
  EXPECT_EQ(Tape_Counter_Shown().rfind("000/", 0), 0u) << Tape_Counter_Shown();
  EXPECT_TRUE(Emu_Running());
  host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Stop);
}

}  // namespace
