// The processor test and the sound generator bench stop the machine while they drive
// those chips; closing them must not be a power-on: a BASIC program typed before is
// still there, and the machine runs on from where it was.

#include <gtest/gtest.h>

#include <functional>

#include "app/debug/psg_bench.h"
#include "app/debug/z80_dialog.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "host/headless/headless.h"
#include "tests/app/typing_fixture.h"

namespace {

using ToolDialogsKeepMachine = apptest::Machine_Test;

TEST_F(ToolDialogsKeepMachine, ABasicProgramSurvivesEachTool) {
  if (!Start_6128()) GTEST_SKIP() << "no 6128 ROMs (test data or the build's shipped ROMs)";
  ASSERT_TRUE(Screen_Shows("Ready")) << Screen();
  ASSERT_TRUE(On_Worker([] { Emu_Type_Text("10 PRINT 4242", 0, 0, 1); }));
  ASSERT_TRUE(Workers_Done());

  struct Tool {
    int command;
    std::function<void(host::Window)> use;  // what the user does inside, then closes
  } tools[] = {
      {Cmd_Test_CPU, [](host::Window d) { host::headless::Click(d, Z80_Execute_Button); }},
      {Cmd_Test_PSG,
       [](host::Window d) {
         host::headless::Click(d, PSG_Play);
         host::headless::Click(d, PSG_Stop);
       }},
  };
  for (const Tool& t : tools) {
    SCOPED_TRACE(t.command);
    host::headless::Script_Dialog(t.use);
    ASSERT_TRUE(host::headless::Menu_Command(App_Main_Window, t.command));
    ASSERT_TRUE(Emu_Running());
    // A cleared screen listed again: only a kept program shows its line.
    ASSERT_TRUE(On_Worker([] { Emu_Type_Text("CLS:LIST", 0, 0, 1); }));
    ASSERT_TRUE(Workers_Done());
    EXPECT_TRUE(Until([&] { return Has_Row("10 PRINT 4242"); }, 20000)) << Screen();
  }
}

}  // namespace
