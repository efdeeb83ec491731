// The hold of the machine in the running program: another thread than the emulation
// thread reaches the core only while the machine is paused at an instruction end and the
// emulation thread is parked out of the core. Built with the thread sanitizer these runs
// also show that every byte the holder reads or writes is ordered with the thread's.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/machine/emu_run.h"
#include "app/machine/emu_thread.h"
#include "app/machine/snapshot_save.h"
#include "core/Core.h"
#include "host/time.h"
#include "tests/app/shell_run_fixture.h"
#include "tests/support/patience.h"

namespace {

class MachineHold : public apptest::Program_Test {
 protected:
  void SetUp() override {
    Program_Test::SetUp();
    if (!Write_6128_Config()) GTEST_SKIP() << "no 6128 ROMs (test data or shipped)";
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Frames_Shown(3, 60000));
  }

  // Runs `body` on a worker of its own and waits for it (serving the window's calls).
  static void On_Worker(const std::function<void()>& body) {
    host::Thread worker;
    ASSERT_TRUE(worker.Start("Hold_Test", [&](const std::atomic<bool>&) { body(); }));
    ASSERT_TRUE(worker.Join(120000 * testsupport::Patience));
  }

  static uint64_t Frame_Sum() {
    CoreParamOut out{};
    Core_Get_Param_OUT(&out);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < out.Frame_Buffer_Size / 4; ++i) sum = sum * 31 + out.Frame_Buffer[i];
    return sum;
  }

  // What a holder sees: a paused machine that stays exactly as it is for as long as the
  // hold lasts, whose picture it may rewrite, and whose snapshot is whole.
  struct Seen {
    bool paused = false;
    bool still = false;
    bool nested = false;
    bool snapshot_valid = false;
  };
  static Seen Hold_And_Look() {
    Seen seen;
    Emu_With_Machine_Held([&] {
      seen.paused = Core_Emulation_Paused();
      const uint64_t counter = Core_Get_Counter_CPU();
      // The picture is written as a rewind step writes it: the thread must not be drawing.
      CoreParamOut out{};
      Core_Get_Param_OUT(&out);
      out.Frame_Buffer[out.Frame_Buffer_Size / 8] ^= 0x00FFFFFFu;
      const uint64_t frame = Frame_Sum();
      std::vector<uint8_t> sna(Core_File_Write_SNA(nullptr, 0));
      sna.resize(Core_File_Write_SNA(sna.data(), static_cast<uint32_t>(sna.size())));
      seen.snapshot_valid = !sna.empty() && Core_File_Check_SNA(sna.data(), static_cast<uint32_t>(sna.size())) != 0;
      // A held machine runs no slice however long the holder takes: give the thread
      // room to run many of them if it were not parked.
      for (int i = 0; i < 20000; ++i) std::this_thread::yield();
      // Holds nest: an inner one runs at once.
      Emu_With_Machine_Held([&] { seen.nested = true; });
      seen.still = Core_Get_Counter_CPU() == counter && Frame_Sum() == frame;
    });
    return seen;
  }
};

TEST_F(MachineHold, AHeldMachineStandsStillFromAnyThreadAndRunsOnAfter) {
  struct Case {
    const char* name;
    bool worker;
    bool paused_by_user;
  };
  const Case cases[] = {
      {"window thread, running", false, false},
      {"worker, running", true, false},
      {"window thread, paused", false, true},
      {"worker, paused", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.paused_by_user) {
      Window_Emu.toggle_pause(0);
      ASSERT_TRUE(Eventually([] { return Core_Emulation_Paused(); }));
    }
    // Several holds in a row: each must catch the thread out of the core.
    for (int round = 0; round < 5; ++round) {
      Seen seen;
      if (c.worker) {
        On_Worker([&] { seen = Hold_And_Look(); });
      } else {
        seen = Hold_And_Look();
      }
      EXPECT_TRUE(seen.paused);
      EXPECT_TRUE(seen.still);
      EXPECT_TRUE(seen.nested);
      EXPECT_TRUE(seen.snapshot_valid);
    }
    if (c.paused_by_user) {
      // The user's pause stays after the holds.
      EXPECT_EQ(Emu_Paused.load(), 1u);
      EXPECT_TRUE(Core_Emulation_Paused());
      Window_Emu.toggle_pause(0);
    }
    const uint64_t counter = Core_Get_Counter_CPU();
    EXPECT_TRUE(Eventually([&] { return Core_Get_Counter_CPU() > counter; })) << "the machine runs on";
    EXPECT_FALSE(Core_Emulation_Paused());
  }
}

TEST_F(MachineHold, SnapshotsSavedFromAWorkerWhileTheMachineRunsAreWhole) {
  // As a script saves them: from its worker, with the machine running.
  for (int i = 0; i < 5; ++i) {
    const std::filesystem::path file = root_ / ("run" + std::to_string(i) + ".sna");
    int written = 0;
    On_Worker([&] { written = Emu_Save_Snapshot(file, 1); });
    ASSERT_EQ(written, 1);
    const auto sna = testsupport::Read_File(file);
    EXPECT_NE(Core_File_Check_SNA(sna.data(), static_cast<uint32_t>(sna.size())), 0);
  }
  EXPECT_EQ(Emu_Paused.load(), 0u);
  const uint64_t counter = Core_Get_Counter_CPU();
  EXPECT_TRUE(Eventually([&] { return Core_Get_Counter_CPU() > counter; }));
}

TEST_F(MachineHold, AStopAndAStartInsideAHoldEndAndBeginTheThreadInOrder) {
  Clear_Log();
  Emu_With_Machine_Held([] {
    // The parked thread sees its stop at once rather than when the join gives up.
    Emu_Stop();
    EXPECT_FALSE(Emu_Threads_Running());
    // A new thread waits for the hold to end before its start-up reset.
    Emu_Start();
  });
  EXPECT_EQ(Log().find(">> Force Fermeture"), std::string::npos) << Log();
  EXPECT_TRUE(Emu_Threads_Running());
  const uint64_t frames = Emu_Frames_Presented.load();
  EXPECT_TRUE(Eventually([&] { return Emu_Frames_Presented.load() > frames + 3; }, 60000));
}

}  // namespace
