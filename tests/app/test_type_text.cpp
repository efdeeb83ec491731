// Typing into a running 6128: keys held for their delays on the machine's own clock,
// RETURN for its own, the key tokens and the text a token does not name, the ways a
// typist stops (Esc, the emulation stopping, its worker stopped) letting go of its key
// and putting the mapping back, the lines of a text file, and the wait for VSYNC.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/config/settings.h"
#include "app/script/dispatch.h"
#include "app/ui/commands.h"
#include "app/ui/toolbar.h"
#include "tests/app/typing_fixture.h"

namespace {

using apptest::Key_Observer;

class TypeText : public apptest::Machine_Test {
 protected:
  // The machine at its BASIC prompt, or the test is skipped without the ROMs.
  bool Ready_At_Prompt() {
    if (!Start_6128()) return false;
    return Screen_Shows("Ready");
  }
  static uint8_t Core_Mapping() {
    CoreInitParams p{};
    Core_Read_General_Data(&p);
    return p.Mapping_Keyboard;
  }
};

#define REQUIRE_PROMPT()                                                                     \
  if (!Write_6128_Config()) GTEST_SKIP() << "test data missing: roms/os6128_en.rom, basic11_en.rom"; \
  ASSERT_TRUE(Ready_At_Prompt()) << Screen()

TEST_F(TypeText, KeysAreHeldForTheirDelayReturnForItsOwnAndTokensPressTheirKey) {
  REQUIRE_PROMPT();
  // At real speed, as the program runs for a user.
  Sync_Speed_Enabled.store(1);
  constexpr uint64_t Key = 40000, Gap = 40000, Return = 300000;
  Key_Observer observer;
  observer.Start();
  std::atomic<int> result{-1};
  ASSERT_TRUE(On_Worker([&] { result = Emu_Type_Text_With_Keys("a\\(ESC)b\\(RET)", Key, Gap, Return); }));
  ASSERT_TRUE(Workers_Done());
  const std::vector<Key_Observer::Press> presses = observer.Stop();
  EXPECT_EQ(result.load(), 0);
  // Four presses one after the other: a, Esc, b, Return; nothing else was touched.
  ASSERT_EQ(presses.size(), 4u);
  EXPECT_EQ(presses[1].key, host::Vk_Escape);
  EXPECT_EQ(presses[3].key, host::Vk_Return);
  EXPECT_NE(presses[0].key, presses[2].key);
  for (size_t i = 0; i < presses.size(); ++i) {
    SCOPED_TRACE(i);
    const uint64_t wanted = i == 3 ? Return : Key;
    // Each edge is timed as the typist makes it; a key time ends at the first frame's end
    // after it. The margin below is kept from when the keys were polled.
    constexpr uint64_t Late = 10000;
    EXPECT_GE(presses[i].Held(), wanted - Late);
    EXPECT_LE(presses[i].Held(), wanted + 40000);
    if (i > 0) {
      EXPECT_GE(presses[i].down - presses[i - 1].up, Gap - Late);
    }
  }
}

TEST_F(TypeText, UnknownTokenTypesItsCharactersAndCharacterTokensTheirCharacter) {
  REQUIRE_PROMPT();
  // Typing with keys keeps the mapping in force: here, by character.
  Setting_Mapping_Clavier = 1;
  App_Core_Mapping_Keyboard(true);
  std::atomic<int> result{-1};
  // "\(XYZ)" names no key; "\(\)" is a backslash, and the "x" after it is kept.
  // The scripts' own delays: a shifted key needs its frames of hold-off after it.
  ASSERT_TRUE(On_Worker([&] { result = Emu_Type_Text_With_Keys("\\(XYZ)\\(\\)x", 100000, 100000, 100000); }));
  ASSERT_TRUE(Workers_Done());
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(Screen_Shows("\\(XYZ)\\x?", 5000)) << Screen();
}

TEST_F(TypeText, EveryWayOutLetsGoOfTheKeyAndPutsTheMappingBack) {
  REQUIRE_PROMPT();
  // Real time: a key stays down 200 ms, long enough to be caught held.
  Sync_Speed_Enabled.store(1);
  struct Way {
    const char* name;
    void (*stop)();
  };
  const Way ways[] = {
      {"Esc", [] { Emu_Abort_Key = 1; }},
      {"worker stopped", [] { Emu_Stop_Workers(2000); }},
      // The control panel (closed at once here) stops what is being typed first.
      {"settings opened", [] { App_Command(Cmd_Settings); }},
      {"emulation stopped", [] { Emu_Stop(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    if (!Emu_Running()) Emu_Start();
    Emu_Abort_Key = 0;
    Setting_Mapping_Clavier = 0;
    App_Core_Mapping_Keyboard(false);
    std::atomic<int> result{-1};
    ASSERT_TRUE(On_Worker([&] { result = Emu_Type_Text("abcdefghijklmnop", 0, 200, 1); }));
    // Stopped while a key is held down, typing by character meanwhile.
    ASSERT_TRUE(host::Wait_UI(
        [] {
          for (int k = 1; k < 256; ++k) {
            if (Host_Key_State[k].load() != 0) return true;
          }
          return false;
        },
        20000 * apptest::Patience));
    EXPECT_EQ(Core_Mapping(), 1);
    way.stop();
    ASSERT_TRUE(Workers_Done(2000));
    EXPECT_EQ(result.load(), 1);
    for (int k = 1; k < 256; ++k) EXPECT_EQ(Host_Key_State[k].load(), 0) << "key " << k;
    EXPECT_EQ(Core_Mapping(), 0);
  }
  Emu_Abort_Key = 0;
}

TEST_F(TypeText, TextFileLinesAreTypedEachWithReturn) {
  REQUIRE_PROMPT();
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> rows;
    size_t returns;
  };
  const Case cases[] = {
      // An empty line in the middle is RETURN alone; the last line needs no line feed.
      {"lines", "10 PRINT 1\n\n20 PRINT 2", {"10 PRINT 1", "20 PRINT 2"}, 3},
      // A byte-order mark is not typed, a carriage return ends the line, and the final
      // line feed makes no line of its own.
      {"marks", "\xEF\xBB\xBF" "30 REM\r\n", {"30 REM"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = root_ / (std::string(c.name) + ".txt");
    apptest::Write_Text(file, c.content);
    Key_Observer observer;
    observer.Start();
    ASSERT_TRUE(File_Type_Text_File(file));
    EXPECT_NE(CSL_Type_Text_Running.load(), 0u);
    ASSERT_TRUE(Workers_Done());
    const auto presses = observer.Stop();
    EXPECT_EQ(CSL_Type_Text_Running.load(), 0u);
    size_t returns = 0;
    for (const auto& p : presses) returns += p.key == host::Vk_Return ? 1 : 0;
    EXPECT_EQ(returns, c.returns);
    for (const std::string& row : c.rows) EXPECT_TRUE(Has_Row(row)) << row << "\n" << Screen();
  }
  // The lines became the program.
  std::atomic<int> result{-1};
  ASSERT_TRUE(On_Worker([&] { result = Emu_Type_Text("LIST", 0, 0, 1); }));
  ASSERT_TRUE(Workers_Done());
  EXPECT_TRUE(Screen_Shows("30 REM", 10000));
  const std::string screen = Screen();
  const size_t list = screen.rfind("LIST");
  ASSERT_NE(list, std::string::npos) << screen;
  EXPECT_NE(screen.find("10 PRINT 1\n20 PRINT 2\n30 REM", list), std::string::npos) << screen;
}

TEST_F(TypeText, VSyncWaitsEndOneFrameApart) {
  REQUIRE_PROMPT();
  Sync_Speed_Enabled.store(1);
  // The prompt's screen runs unchanged frames: each VSYNC starts at the same place of
  // its frame. Where that is on the 1 MHz counter is read with the machine held.
  uint64_t frame = 0, vsync_phase = 0;
  Emu_With_Machine_Held([&] {
    CRTCRegisterRecord r{};
    Core_CRTC_Read_Internal_Value(&r);
    const uint64_t line = r.Registers[0] + 1u, rows = r.Registers[9] + 1u;
    frame = ((r.Registers[4] + 1u) * rows + r.Registers[5]) * line;
    const uint64_t frame_start = Core_Get_Counter_1Mhz() - (r.Lines_Since_Frame * line + r.Character_Counter);
    vsync_phase = (frame_start + r.Registers[7] * rows * line) % frame;
  });
  ASSERT_EQ(frame, 19968u) << "312 lines of 64 microseconds";
  // The last VSYNC start at or before a moment.
  auto vsync_before = [&](uint64_t t) { return t - (t + frame - vsync_phase) % frame; };
  for (const bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact timing" : "machine left running");
    std::vector<uint64_t> calls, returns;
    ASSERT_TRUE(On_Worker([&] {
      if (exact) Emu_Exact_Timing_Begin();
      for (int i = 0; i < 6; ++i) {
        calls.push_back(Core_Get_Counter_1Mhz());
        if (!Emu_Wait_VSync()) break;
        returns.push_back(Core_Get_Counter_1Mhz());
      }
      if (exact) Emu_Exact_Timing_End();
    }));
    ASSERT_TRUE(Workers_Done());
    ASSERT_EQ(returns.size(), 6u);
    for (size_t i = 0; i < returns.size(); ++i) {
      // Never a return without a VSYNC start since the call.
      EXPECT_GT(vsync_before(returns[i]), calls[i]) << i;
      if (!exact) continue;
      // Stopped at the end of the VSYNC's frame (at the end of an instruction), whenever
      // the waiter looked: the next wait ends one frame later, never a frame skipped.
      EXPECT_LT(returns[i] - vsync_before(returns[i]), frame) << i;
      if (i > 0) {
        EXPECT_NEAR(static_cast<double>(returns[i] - returns[i - 1]), frame, 8.0) << i;
      }
    }
  }
}

// Starting a worker on the window thread joins the workers that ended, and a join there
// serves the calls workers wait on; a call that starts a worker itself (a script's
// key_from_file, a script's first line) found the list of workers still locked and the
// window thread hung. Here the asker's call can only be served inside such a join.
TEST_F(TypeText, AWorkerStartedWhileEndedOnesAreJoinedMayStartAnother) {
  ASSERT_TRUE(host::Is_UI_Thread());
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, std::chrono::seconds(60 * testsupport::Patience), [&] { return finished; })) {
      std::fprintf(stderr, "the window thread hung starting a worker\n");
      std::abort();
    }
  });
  std::atomic<bool> served{false}, inner{false};
  std::thread asker([&] {
    host::Run_On_UI([&] {
      served = true;
      inner = Emu_Start_Worker("test inner", [] {});
    });
  });
  while (!served) {
    ASSERT_TRUE(Emu_Start_Worker("test ended", [] {}));
    // Waited for without serving any call: the next start finds it ended and joins it.
    while (Emu_Workers_Running() != 0) std::this_thread::yield();
  }
  asker.join();
  EXPECT_TRUE(inner.load());
  EXPECT_TRUE(Workers_Done(5000));
  {
    std::lock_guard<std::mutex> lock(m);
    finished = true;
  }
  cv.notify_all();
  watchdog.join();
}

// A script that types a text file (key_from_file) and then waits: the typist and the
// script both go by the machine's clock, beside each other. Each key is held its own time,
// never until the script's time comes, and the text is typed once.
TEST_F(TypeText, ATypistBesideAWaitingScriptHoldsEachKeyItsOwnTime) {
  REQUIRE_PROMPT();
  Sync_Speed_Enabled.store(1);
  constexpr uint64_t Key = 40000, Gap = 40000, Return = 300000, Script_Wait = 1000000;
  std::atomic<bool> script_waiting{false}, typed{false};
  std::atomic<int> script_waits{0};
  ASSERT_TRUE(Emu_Start_Worker("test script", [&] {
    Emu_Exact_Timing_Begin();
    script_waiting = true;
    while (!typed.load() && Emu_Wait_Keyboard_Or_Delay(Script_Wait)) ++script_waits;
    Emu_Exact_Timing_End();
  }));
  while (!script_waiting.load()) std::this_thread::yield();
  Key_Observer observer;
  observer.Start();
  std::atomic<int> result{-1};
  ASSERT_TRUE(On_Worker([&] {
    result = Emu_Type_Text_With_Keys_By_Character("PRINT 4321\\(RET)", Key, Gap, Return);
    typed = true;
  }));
  ASSERT_TRUE(Workers_Done());
  const std::vector<Key_Observer::Press> presses = observer.Stop();
  EXPECT_EQ(result.load(), 0);
  EXPECT_GE(script_waits.load(), 1) << "the script went on waiting meanwhile";
  EXPECT_TRUE(Screen_Shows(" 4321", 10000)) << Screen();
  EXPECT_TRUE(Has_Row("PRINT 4321")) << Screen();
  // Every key (Shift with the capitals among them) let go in its own time, not at the
  // script's: the typist beside the script watches the clock with the machine running, so
  // the margin is a host's lateness, well below the script's second.
  ASSERT_GE(presses.size(), 11u);
  EXPECT_EQ(presses.back().key, host::Vk_Return);
  for (size_t i = 0; i < presses.size(); ++i) {
    const uint64_t wanted = i + 1 == presses.size() ? Return : Key;
    EXPECT_LE(presses[i].Held(), wanted + 400000) << i;
  }
}

TEST_F(TypeText, NothingIsTypedWithoutARunningEmulation) {
  // No program started: every wait gives up at once and nothing stays pressed.
  std::atomic<int> typed{-1}, keyed{-1};
  std::atomic<bool> vsync{true};
  ASSERT_TRUE(Emu_Start_Worker("test typist", [&] {
    typed = Emu_Type_Text("abc", 0, 0, 1);
    keyed = Emu_Type_Text_With_Keys("abc", 0, 0, 0);
    vsync = Emu_Wait_VSync();
  }));
  ASSERT_TRUE(Workers_Done(5000));
  EXPECT_EQ(typed.load(), 1);
  EXPECT_EQ(keyed.load(), 1);
  EXPECT_FALSE(vsync.load());
  for (int k = 1; k < 256; ++k) EXPECT_EQ(Host_Key_State[k].load(), 0) << "key " << k;
}

// On a 60 Hz machine run flat out, at the shortest key times, repeated digits and
// shifted characters come out whole, and the same when the typist acts late after each
// of its waits (a loaded host): its key times are kept on the emulated clock.
TEST_F(TypeText, SixtyHertzTypingAtShortKeyTimesIsExactHoweverLateTheTypist) {
  if (!Write_6128_Config()) GTEST_SKIP() << "test data missing: roms/os6128_en.rom, basic11_en.rom";
  const std::filesystem::path file = config_ / "Brantlow_Config.txt";
  std::string config = apptest::Read_Text(file);
  const size_t video = config.find("VIDEO_TYPE=1;");
  ASSERT_NE(video, std::string::npos);
  config[video + 11] = '0';
  apptest::Write_Text(file, config);
  ASSERT_TRUE(Start());
  Sync_Speed_Enabled.store(0);
  ASSERT_TRUE(Screen_Shows("Ready")) << Screen();
  struct Restore {
    ~Restore() { Emu_Typist_Late_Us.store(0); }
  } restore;
  const char* const text = "1000 2000 F3";
  for (const uint32_t late_us : {0u, 30000u}) {
    SCOPED_TRACE(late_us);
    Emu_Typist_Late_Us.store(late_us);
    // Two firmware keyboard scans (50 a second whatever the frame rate) see each key.
    constexpr uint64_t Key_Us = 40000;
    ASSERT_TRUE(On_Worker([&] { Emu_Type_Text_With_Keys_By_Character(text, Key_Us, Key_Us, Key_Us); }));
    ASSERT_TRUE(Workers_Done());
    // The cursor after the text reads as "?".
    EXPECT_TRUE(Until([&] { return Has_Row(text) || Has_Row(std::string(text) + "?"); }, 5000)) << Screen();
    // The line goes: the next text starts on an empty one.
    ASSERT_TRUE(On_Worker([] { Emu_Type_Text_With_Keys("\\(ESC)", 60000, 60000, 60000); }));
    ASSERT_TRUE(Workers_Done());
  }
}

}  // namespace
