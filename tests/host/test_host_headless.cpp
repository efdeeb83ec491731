// The host layer on its headless backend: loop and posting, timers on the virtual
// clock, threads, message boxes and file dialogs from any thread, the folder watch,
// and a dialog driven by control ids.

#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <thread>
#include <vector>

#include "host/backend.h"
#include "host/headless/headless.h"
#include "tests/support/patience.h"

namespace {

using namespace host;

// SetUp and TearDown both install the headless backend, so a test never sees the windows, timers
// or scripts of the test before it.
class HostHeadless : public ::testing::Test {
 protected:
  void SetUp() override { headless::Install(); }
  void TearDown() override { headless::Install(); }
};

// Three senders each post 2000 tasks. `arrived` has no lock because every task must run on the UI
// thread, and off_ui counts any task that did not.
TEST_F(HostHeadless, PostsFromThreeThreadsArriveInOrderPerSender) {
  constexpr int Senders = 3, Count = 2000;
  std::vector<std::pair<int, int>> arrived;  // touched on the UI thread only
  std::atomic<int> off_ui{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < Senders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < Count; ++i) {
        Post([&, s, i] {
          if (!Is_UI_Thread()) ++off_ui;
          arrived.emplace_back(s, i);
        });
      }
    });
  }
  // The UI thread drains while the senders are still posting.
  while (static_cast<int>(arrived.size()) < Senders * Count) Pump();
  // The threads are joined only after every task has arrived. A final Pump returning 0 shows that
  // nothing was left queued.
  for (auto& t : senders) t.join();
  EXPECT_EQ(Pump(), 0);
  EXPECT_EQ(off_ui.load(), 0);
  // `next[s]` starts at 0 for each sender. Each sender's numbers must come back as 0, 1, 2 and so
  // on, while tasks of different senders may interleave in any order.
  std::map<int, int> next;
  for (auto [s, i] : arrived) {
    ASSERT_EQ(i, next[s]) << "sender " << s;
    next[s] = i + 1;
  }
  EXPECT_EQ(next.size(), 3u);
}

// Run_On_UI blocks the worker until the UI thread runs the call. If Join on the UI thread did not
// serve such calls, the two would wait on each other until the 5 s timeout.
TEST_F(HostHeadless, WorkerRunOnUICompletesWhileUIWaitsForTheWorker) {
  std::atomic<bool> ran_on_ui{false};
  Thread worker;
  ASSERT_TRUE(worker.Start("worker", [&](const std::atomic<bool>&) {
    Run_On_UI([&] { ran_on_ui = Is_UI_Thread(); });
  }));
  // Joining on the UI thread must keep serving the worker's call.
  EXPECT_TRUE(worker.Join(5000));
  EXPECT_TRUE(ran_on_ui.load());
  EXPECT_FALSE(worker.Running());
}

// Unlike Run_On_UI calls, a task from Post is not run during Join; it waits for the next Pump.
TEST_F(HostHeadless, PostedTasksWaitWhileTheUIThreadJoins) {
  bool posted_ran = false;
  Thread worker;
  worker.Start("poster", [&](const std::atomic<bool>&) { Post([&] { posted_ran = true; }); });
  EXPECT_TRUE(worker.Join(5000));
  EXPECT_FALSE(posted_ran);  // a join is no place to run arbitrary handlers
  Pump();
  EXPECT_TRUE(posted_ran);
}

// The test waits for three loops so the thread is known to be running before the stop is
// requested. The body polls the flag every 100 µs.
TEST_F(HostHeadless, ThreadStopsOnRequest) {
  std::atomic<int> loops{0};
  Thread t;
  t.Start("loop", [&](const std::atomic<bool>& stop) {
    while (!stop) {
      ++loops;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  while (loops < 3) std::this_thread::yield();
  EXPECT_TRUE(t.Running());
  t.Request_Stop();
  EXPECT_TRUE(t.Stop_Requested());
  EXPECT_TRUE(t.Join(5000));
  EXPECT_FALSE(t.Running());
}

TEST_F(HostHeadless, JoinTimesOutLeavesTheThreadAndLogsIt) {
  // Shared pointers are needed because the thread outlives the Thread handle after the failed
  // join. Locals captured by reference would dangle once the block ends.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  {
    Thread t;
    t.Start("Thread_Bloque", [release, finished](const std::atomic<bool>&) {
      while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      *finished = true;
    });
    // The thread waits for `release`, which is still false, so a 20 ms join must time out with the
    // body unfinished.
    EXPECT_FALSE(t.Join(20));
    EXPECT_FALSE(*finished);
  }  // destroying the handle of a detached thread is harmless
  // The failed join must leave exactly one log line, and that line must name the thread.
  auto logs = headless::Log_Lines();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("Thread_Bloque"), std::string::npos);
  *release = true;
  // The test releases the detached thread and waits up to about 5 s for it to finish, so it does
  // not run on into the tests that follow.
  for (int i = 0; i < 5000 && !*finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(*finished);
}

// On the virtual clock, timers fire only while Advance_Time runs. Due at 0 with a period of 750,
// it fires at 0 and at 750. After another 749 ms (1499 in total) it has not fired again; at 1500
// it fires a third time.
TEST_F(HostHeadless, TimerDueAtZeroWithPeriod750FiresTwiceIn750Ms) {
  int fired = 0;
  std::vector<int64_t> when;
  Timer t = Timer_Create(0, 750, [&] {
    ++fired;
    when.push_back(Now_Ns() / 1000000);
  });
  ASSERT_NE(t, 0);
  headless::Advance_Time(750);
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(when, (std::vector<int64_t>{0, 750}));
  headless::Advance_Time(749);
  EXPECT_EQ(fired, 2);
  headless::Advance_Time(1);
  EXPECT_EQ(fired, 3);
  // Once deleted, the timer fires no more, however far the clock is moved.
  Timer_Delete(t);
  headless::Advance_Time(5000);
  EXPECT_EQ(fired, 3);
}

// The 50 ms timer records only at multiples of 250, and a one-shot timer (period 0) fires at 100.
// At 0 and 750 two timers are due together, and the expected log has them in the order they were
// created. The clock stops at 800, which is no multiple of 250.
TEST_F(HostHeadless, TimersFireInDueOrder) {
  std::vector<std::pair<char, int64_t>> log;
  Timer_Create(0, 750, [&] { log.emplace_back('C', Now_Ns() / 1000000); });
  Timer_Create(0, 50, [&] {
    if (Now_Ns() / 1000000 % 250 == 0) log.emplace_back('G', Now_Ns() / 1000000);
  });
  Timer_Create(100, 0, [&] { log.emplace_back('O', Now_Ns() / 1000000); });
  headless::Advance_Time(800);
  const std::vector<std::pair<char, int64_t>> expected = {
      {'C', 0}, {'G', 0}, {'O', 100}, {'G', 250}, {'G', 500}, {'C', 750}, {'G', 750}};
  EXPECT_EQ(log, expected);
}

TEST_F(HostHeadless, DeletingATimerInsideItsCallbackReturns) {
  int fired = 0;
  // `self` is set before the first call because the virtual clock fires only when Advance_Time
  // runs, after Timer_Create has returned.
  Timer self = 0;
  // Deleting the timer from inside its own callback must return rather than wait for that
  // callback. Over 1000 ms it then fires only once.
  self = Timer_Create(0, 50, [&] {
    ++fired;
    Timer_Delete(self);
  });
  headless::Advance_Time(1000);
  EXPECT_EQ(fired, 1);
}

// A call without the memory it needed loses that call alone: the timer goes on, the
// loss is said and counted.
TEST_F(HostHeadless, ATimerCallThatThrowsIsLostAloneAndSaid) {
  // The failure count is global, so the test compares it with its value before the test.
  const uint32_t failures = Thread_Failures();
  int calls = 0;
  Timer t = Timer_Create(0, 50, [&] {
    if (++calls == 1) throw std::bad_alloc();
  });
  // In 100 ms with a 50 ms period the timer is called at 0, 50 and 100. The first call throws and
  // the other two still come.
  headless::Advance_Time(100);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(Thread_Failures(), failures + 1);
  const auto logs = headless::Log_Lines();
  ASSERT_EQ(logs.size(), 1u);
  // The logged line, whose French text must match exactly, names the exception thrown by the lost
  // call.
  EXPECT_NE(logs[0].find("Minuterie : appel perdu : std::bad_alloc"), std::string::npos) << logs[0];
  Timer_Delete(t);
}

TEST(HostHeadlessRealClock, ATimerCallThatThrowsOnTheTimerThreadLeavesTheProcess) {
  // Installing a null backend switches to the real clock and timer thread. The wait is bounded by
  // 10 × Patience seconds, and the headless backend is reinstalled at the end.
  Install_Backend(nullptr);
  const uint32_t failures = Thread_Failures();
  std::atomic<int> calls{0};
  Timer t = Timer_Create(0, 5, [&] {
    if (++calls == 1) throw std::bad_alloc();
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10 * testsupport::Patience);
  while (calls < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Timer_Delete(t);
  EXPECT_GE(calls.load(), 3);
  EXPECT_EQ(Thread_Failures(), failures + 1);
  headless::Install();
}

TEST(HostHeadlessRealClock, DeletingATimerInsideItsCallbackReturnsOnTheTimerThread) {
  Install_Backend(nullptr);  // real clock, real timer thread
  std::atomic<int> fired{0};
  std::atomic<bool> on_ui{true};
  std::atomic<Timer> self{0};
  std::atomic<bool> deleted{false};
  // On the timer thread the first call may come before Timer_Create has returned its handle, so
  // `self` is atomic and the callback waits for it to become nonzero before deleting.
  self = Timer_Create(0, 5, [&] {
    on_ui = Is_UI_Thread();
    ++fired;
    while (self == 0) std::this_thread::yield();
    Timer_Delete(self);
    deleted = true;
  });
  for (int i = 0; i < 5000 && !deleted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(deleted.load());
  // Another 10 periods of 5 ms pass, and only the single call may have happened. on_ui starts
  // true, so only a call made off the UI thread turns it false.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(fired.load(), 1);
  EXPECT_FALSE(on_ui.load());
  headless::Install();
}

TEST(HostHeadlessRealClock, DeleteWaitsForARunningCallback) {
  Install_Backend(nullptr);
  std::atomic<bool> inside{false}, done{false};
  // The callback is held inside for 30 ms. `done` being true right after Timer_Delete shows that
  // the delete waited for it rather than returning early.
  Timer t = Timer_Create(0, 1000, [&] {
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    done = true;
  });
  while (!inside) std::this_thread::yield();
  Timer_Delete(t);
  EXPECT_TRUE(done.load());
  headless::Install();
}

// The pacing sleep: never wakes before its deadline, comes back at once for one already
// passed, and costs the thread next to no processor time while it waits (no spinning).
// On the real clock of a loaded machine a thread may wait long for a processor: the
// bounds say what a wrong sleep would break (a spin uses the whole wait, a passed
// deadline taken as a far one never returns), not how fast the machine is.
TEST(HostHeadlessRealClock, CounterSleepUntilWakesOnTheDeadlineWithoutSpinning) {
  // This is the CPU time used by the calling thread alone, in nanoseconds, so time spent waiting
  // for a processor is not counted.
  const auto Thread_Cpu_Ns = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
  };
  const double per_ms = Counter_Ticks_Per_Us() * 1000.0;
  // Counted over all the waits: a single short one may be charged a scheduling slice.
  int64_t used = 0, waited_ms = 0;
  for (int ms : {1, 5, 30}) {
    // The waits of 1, 5 and 30 ms total 36 ms, so all three together must use less than 12 ms of
    // processor time.
    const uint64_t deadline = Counter_Ticks() + static_cast<uint64_t>(ms * per_ms);
    const int64_t cpu = Thread_Cpu_Ns();
    Counter_Sleep_Until(deadline);
    const uint64_t woke = Counter_Ticks();
    used += Thread_Cpu_Ns() - cpu;
    waited_ms += ms;
    EXPECT_GE(woke, deadline) << ms << " ms";
  }
  EXPECT_LT(used, waited_ms * 1000000 / 3) << "the waits used " << used << " ns of processor time";
  const uint64_t start = Counter_Ticks();
  // The deadline lies 10 ms in the past. The bound of one second only tells an immediate return
  // from a wait that never ends.
  Counter_Sleep_Until(start - static_cast<uint64_t>(10 * per_ms));
  EXPECT_LT(Counter_Ticks() - start, static_cast<uint64_t>(1000 * per_ms));
}

// Sleep_Ms on the virtual clock wakes only when the clock is moved. The test waits until the
// sleeper is registered, otherwise Advance_Time could run before the sleep began.
TEST_F(HostHeadless, VirtualSleepWaitsForTheClock) {
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    Sleep_Ms(100);
    woke = true;
  });
  while (headless::Sleeping_Threads() == 0) std::this_thread::yield();
  headless::Advance_Time(99);
  // After 99 of the 100 ms, a real 20 ms pause gives a wrongly woken sleeper time to set `woke`.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(woke.load());
  EXPECT_EQ(headless::Sleeping_Threads(), 1);
  headless::Advance_Time(1);
  // The last millisecond reaches the deadline; without it this join would never return.
  sleeper.join();
  EXPECT_TRUE(woke.load());
}

TEST_F(HostHeadless, MessageBoxFromAWorkerIsShownOnTheUIThread) {
  // The scripted answer Yes is consumed by the worker's box, which is shown while the UI thread is
  // inside Join. The record says it ran on the UI thread.
  headless::Answer_Boxes({Box_Result::Yes});
  std::atomic<Box_Result> answer{Box_Result::Cancel};
  Thread worker;
  worker.Start("box", [&](const std::atomic<bool>&) {
    answer = Message_Box(0, "Erreur création MasterVoice XAudio2", "Erreur", Box_Icon::Error, Box_Buttons::Yes_No);
  });
  ASSERT_TRUE(worker.Join(5000));
  EXPECT_EQ(answer.load(), Box_Result::Yes);
  auto boxes = headless::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].on_ui_thread);
  EXPECT_EQ(boxes[0].caption, "Erreur");
  EXPECT_EQ(boxes[0].text, "Erreur création MasterVoice XAudio2");
  EXPECT_EQ(boxes[0].icon, Box_Icon::Error);
}

TEST_F(HostHeadless, UnscriptedBoxesTakeTheSafeAnswer) {
  struct Case {
    Box_Buttons buttons;
    Box_Result expected;
  };
  const Case cases[] = {{Box_Buttons::Ok, Box_Result::Ok},
                        {Box_Buttons::Ok_Cancel, Box_Result::Cancel},
                        {Box_Buttons::Yes_No, Box_Result::No},
                        {Box_Buttons::Yes_No_Cancel, Box_Result::Cancel}};
  // With no scripted answers, each box returns its button set's answer that commits to nothing: Ok
  // when that is the only button, and otherwise Cancel or No.
  for (const auto& c : cases) EXPECT_EQ(Message_Box(0, "t", "c", Box_Icon::Question, c.buttons), c.expected);
}

TEST_F(HostHeadless, FileDialogsFollowTheScriptAndAreRecorded) {
  // The three scripted answers are used in order: a path, a cancel, and a path for the save
  // dialog. A fourth dialog finds none left.
  headless::Answer_File_Dialogs({std::filesystem::path("/tmp/a.dsk"), std::nullopt, std::filesystem::path("/tmp/out")});
  File_Dialog_Spec open;
  open.title = "Ouvrir";
  open.folder = "/tmp";
  open.filters = {{"Fichiers disquette", {"*.dsk", "*.hfe"}}};
  EXPECT_EQ(Open_File_Dialog(0, open), std::filesystem::path("/tmp/a.dsk"));
  EXPECT_EQ(Open_File_Dialog(0, open), std::nullopt);
  File_Dialog_Spec save;
  save.default_extension = "CDT";
  // The scripted path has no extension, so the spec's default extension is added to it: /tmp/out
  // becomes /tmp/out.CDT.
  EXPECT_EQ(Save_File_Dialog(0, save), std::filesystem::path("/tmp/out.CDT"));
  EXPECT_EQ(Open_File_Dialog(0, open), std::nullopt);  // no answer left: cancelled
  auto rec = headless::File_Dialogs();
  // All four dialogs are recorded, including the unscripted one, each with its spec as given.
  ASSERT_EQ(rec.size(), 4u);
  EXPECT_FALSE(rec[0].save);
  EXPECT_TRUE(rec[2].save);
  EXPECT_EQ(rec[0].spec.filters[0].patterns[1], "*.hfe");
}

class HostHeadlessWatch : public HostHeadless {
 protected:
  void SetUp() override {
    HostHeadless::SetUp();
    // The folder name carries the process id and the test's name, so concurrent runs and different
    // tests never share a folder. It is cleared first in case an earlier run left files in it.
    folder = std::filesystem::temp_directory_path() /
             ("host_watch_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    HostHeadless::TearDown();
  }
  std::filesystem::path folder;
};

TEST_F(HostHeadlessWatch, AFileWrittenAndClosedIsReportedOnce) {
  Folder_Watch watch;
  ASSERT_TRUE(watch.Open(folder));
  // The writer starts 30 ms later, so Wait is already blocking. Its 100 writes to one file must
  // come out as a single report, and a second Wait finds nothing.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::ofstream out(folder / "Game.SNA", std::ios::binary);
    for (int i = 0; i < 100; ++i) out << "chunk of snapshot data ";
  });
  auto name = watch.Wait(5000);
  writer.join();
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, "Game.SNA");
  EXPECT_EQ(watch.Wait(100), std::nullopt);
}

TEST_F(HostHeadlessWatch, NothingWrittenTimesOut) {
  Folder_Watch watch;
  ASSERT_TRUE(watch.Open(folder));
  // A file opened for reading only, or written elsewhere, is no change here.
  std::ofstream(std::filesystem::temp_directory_path() / "host_watch_elsewhere.txt") << "x";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(watch.Wait(80), std::nullopt);
  // The lower bound is 70 ms rather than 80, which leaves room for timer slack while still proving
  // Wait did not return at once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(70));
  std::filesystem::remove(std::filesystem::temp_directory_path() / "host_watch_elsewhere.txt");
}

TEST_F(HostHeadlessWatch, CancelWakesAWait) {
  Folder_Watch watch;
  ASSERT_TRUE(watch.Open(folder));
  // Cancel comes from another thread after 20 ms and must end the 10-second Wait long before its
  // timeout.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    watch.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(watch.Wait(10000), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  canceller.join();
}

TEST_F(HostHeadlessWatch, OneWatchServesSeveralFoldersWithFullPaths) {
  const auto second = folder / "second";
  std::filesystem::create_directories(second);
  Folder_Watch watch;
  ASSERT_TRUE(watch.Open(folder));
  ASSERT_TRUE(watch.Add(second));
  // The absent folder is refused, and the file in `second` is reported before the one in `folder`,
  // in the order they were written, each with its full path.
  EXPECT_FALSE(watch.Add(folder / "absent")) << "refused, the others stay watched";
  std::ofstream(second / "b.dsk") << "disk";
  std::ofstream(folder / "a.sna") << "snapshot";
  auto first = watch.Wait_Path(5000);
  auto next = watch.Wait_Path(5000);
  ASSERT_TRUE(first && next);
  EXPECT_EQ(*first, second / "b.dsk");
  EXPECT_EQ(*next, folder / "a.sna");
  // Opening again watches that folder alone.
  ASSERT_TRUE(watch.Open(folder));
  std::ofstream(second / "c.dsk") << "disk";
  EXPECT_EQ(watch.Wait_Path(100), std::nullopt);
}

TEST_F(HostHeadlessWatch, AMissingFolderCannotBeWatched) {
  Folder_Watch watch;
  EXPECT_FALSE(watch.Open(folder / "absent"));
  EXPECT_EQ(watch.Wait(10), std::nullopt);
}

// ---- A dialog driven by ids -------------------------------------------------------------------

struct Recorder {
  std::vector<Event> events;
  // The handler captures `this`, so a Recorder must outlive every window it serves. It also checks
  // that each event arrives on the UI thread.
  Handler handler() {
    return [this](const Event& e) {
      EXPECT_TRUE(Is_UI_Thread());
      events.push_back(e);
    };
  }
};

class HostHeadlessDialog : public HostHeadless {
 protected:
  void SetUp() override {
    HostHeadless::SetUp();
    // The fixture opens dialog layout 900 as a plain window, gives control 902 three combo items
    // and gives 904 the range 0 to 10. The tests below rely on those ids.
    auto layout = Load_Dialog(900);
    ASSERT_TRUE(layout.has_value());
    w = Window_Open(Spec_Of(*layout), rec.handler());
    Combo_Set_Items(w, 902, {"CPC 464", "CPC 664", "CPC 6128"});
    Control_Set_Range(w, 904, 0, 10);
  }
  Recorder rec;
  Window w = 0;
};

// Four user actions give four events in order. Typing gives a Text_Changed event, and Tab in the
// edit gives a Commit carrying the edit's text.
TEST_F(HostHeadlessDialog, ComboTrackbarAndEditGiveTheirNotifications) {
  ASSERT_TRUE(headless::Select(w, 902, 2));
  ASSERT_TRUE(headless::Scroll(w, 904, 7));
  ASSERT_TRUE(headless::Type(w, 906, "BE00"));
  ASSERT_TRUE(headless::Press_In(w, 906, Vk_Tab));
  ASSERT_EQ(rec.events.size(), 4u);
  EXPECT_EQ(rec.events[0].type, Event_Type::Changed);
  EXPECT_EQ(rec.events[0].control, 902);
  EXPECT_EQ(rec.events[0].value, 2);
  EXPECT_EQ(rec.events[0].text, "CPC 6128");
  EXPECT_EQ(rec.events[1].type, Event_Type::Changed);
  EXPECT_EQ(rec.events[1].control, 904);
  EXPECT_EQ(rec.events[1].value, 7);
  EXPECT_EQ(rec.events[2].type, Event_Type::Text_Changed);
  EXPECT_EQ(rec.events[3].type, Event_Type::Commit);
  EXPECT_EQ(rec.events[3].control, 906);
  EXPECT_EQ(rec.events[3].text, "BE00");
  EXPECT_EQ(Control_Value(w, 902), 2);
  EXPECT_EQ(Control_Text(w, 902), "CPC 6128");
  EXPECT_EQ(Control_Value(w, 904), 7);
}

TEST_F(HostHeadlessDialog, EditsAndControlsKeepTheirRules) {
  struct Case {
    const char* name;
    std::function<bool()> act;
    bool accepted;
    std::function<void()> check;
  };
  // The cases run in order on one window, so state carries over: the check is toggled and then
  // toggled back, and radio 908 is set before 909. An accepted action must add exactly one event
  // and a refused one none.
  const Case cases[] = {
      {"trackbar past its range is clamped", [&] { return headless::Scroll(w, 904, 99); }, true,
       [&] { EXPECT_EQ(Control_Value(w, 904), 10); }},
      {"hex-only edit drops other characters", [&] { return headless::Type(w, 906, "1g2Z f"); }, true,
       [&] { EXPECT_EQ(Control_Text(w, 906), "12f"); }},
      {"Return also commits", [&] { return headless::Press_In(w, 906, Vk_Return); }, true, [] {}},
      {"other keys do not commit", [&] { return headless::Press_In(w, 906, 'A'); }, false, [] {}},
      {"combo index out of range", [&] { return headless::Select(w, 902, 3); }, false,
       [&] { EXPECT_EQ(Control_Value(w, 902), -1); }},
      {"check toggles", [&] { return headless::Click(w, 907); }, true, [&] { EXPECT_EQ(Control_Value(w, 907), 1); }},
      {"check toggles back", [&] { return headless::Click(w, 907); }, true,
       [&] { EXPECT_EQ(Control_Value(w, 907), 0); }},
      {"radio sets itself", [&] { return headless::Click(w, 908); }, true, [&] {
         EXPECT_EQ(Control_Value(w, 908), 1);
         EXPECT_EQ(Control_Value(w, 909), 0);
       }},
      {"radio clears its group", [&] { return headless::Click(w, 909); }, true, [&] {
         EXPECT_EQ(Control_Value(w, 908), 0);
         EXPECT_EQ(Control_Value(w, 909), 1);
       }},
      {"unknown control", [&] { return headless::Click(w, 4242); }, false, [] {}},
  };
  for (const auto& c : cases) {
    size_t before = rec.events.size();
    EXPECT_EQ(c.act(), c.accepted) << c.name;
    EXPECT_EQ(rec.events.size(), before + (c.accepted ? 1 : 0)) << c.name;
    c.check();
  }
}

TEST_F(HostHeadlessDialog, TheWheelReachesTheProgramWithItsDeltaWhereItIsWanted) {
  // This multiline read-only edit asks for the wheel. Its deltas of −120 and 40 reach the handler
  // unchanged, while a zero turn makes no event.
  Control_Add(w, {921, Kind::Edit, "", 10, 200, 100, 60, Style_Multiline | Style_Read_Only | Style_Want_Wheel});
  ASSERT_TRUE(headless::Wheel(w, 921, -120));
  ASSERT_TRUE(headless::Wheel(w, 921, 40));
  EXPECT_FALSE(headless::Wheel(w, 921, 0)) << "no turn, no event";
  EXPECT_FALSE(headless::Wheel(w, 906, -120)) << "an edit that does not want the wheel scrolls itself";
  Control_Enable(w, 921, false);
  EXPECT_FALSE(headless::Wheel(w, 921, -120)) << "a disabled control hears nothing";
  EXPECT_FALSE(headless::Wheel(w, 4242, -120));
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.events[0].type, Event_Type::Wheel);
  EXPECT_EQ(rec.events[0].control, 921);
  EXPECT_EQ(rec.events[0].value, -120);
  EXPECT_EQ(rec.events[1].value, 40);
}

TEST_F(HostHeadlessDialog, AnEditsLengthLimitCutsWhatTheUserGives) {
  EXPECT_EQ(Control_Max_Length(w, 906), 0) << "no limit by default";
  // Typing replaces the edit's text. With a limit of 4, "12g345" is filtered to "12345" and then
  // cut to "1234", and a limit of 0 again means none.
  ASSERT_TRUE(headless::Type(w, 906, "123456789"));
  EXPECT_EQ(Control_Text(w, 906), "123456789");
  Control_Set_Max_Length(w, 906, 4);
  EXPECT_EQ(Control_Max_Length(w, 906), 4);
  ASSERT_TRUE(headless::Type(w, 906, "12g345"));
  EXPECT_EQ(Control_Text(w, 906), "1234") << "the hex filter first, then the limit";
  EXPECT_EQ(rec.events.back().text, "1234") << "the event carries the cut text";
  Control_Set_Max_Length(w, 906, 0);
  ASSERT_TRUE(headless::Type(w, 906, "ABCDEF"));
  EXPECT_EQ(Control_Text(w, 906), "ABCDEF");
  // Characters, not bytes.
  Control_Add(w, {920, Kind::Edit, "", 10, 170, 100, 20});
  Control_Set_Max_Length(w, 920, 3);
  // "éàüö" is eight bytes in UTF-8, but the limit of 3 counts characters, so three whole
  // characters remain.
  ASSERT_TRUE(headless::Type(w, 920, "éàüö"));
  EXPECT_EQ(Control_Text(w, 920), "éàü");
}

TEST_F(HostHeadlessDialog, DisabledAndHiddenControlsIgnoreTheUser) {
  // Control 1 is disabled and 907 hidden; neither click is heard. Once re-enabled, control 1 gives
  // a Command event.
  Control_Enable(w, 1, false);
  Control_Show(w, 907, false);
  EXPECT_FALSE(headless::Click(w, 1));
  EXPECT_FALSE(headless::Click(w, 907));
  EXPECT_TRUE(rec.events.empty());
  Control_Enable(w, 1, true);
  EXPECT_TRUE(headless::Click(w, 1));
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].type, Event_Type::Command);
  EXPECT_EQ(rec.events[0].control, 1);
}

TEST_F(HostHeadlessDialog, SettersFromAWorkerReachTheModelAndEventsTheUIThread) {
  // Setters called from the worker change the control model at once. The worker's click is queued,
  // so its event reaches the handler only when the UI thread pumps.
  std::thread worker([&] {
    Control_Set_Value(w, 910, 55);
    Control_Set_Text(w, 901, "Model :");
    headless::Click(w, 2);  // the user acting from elsewhere is still heard on the UI thread
  });
  worker.join();
  EXPECT_EQ(Control_Value(w, 910), 55);
  EXPECT_EQ(Control_Text(w, 901), "Model :");
  EXPECT_TRUE(rec.events.empty());
  Pump();
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].control, 2);
}

TEST_F(HostHeadless, ModalDialogRunsItsScriptAndReturnsTheEndValue) {
  auto layout = Load_Dialog(900);
  ASSERT_TRUE(layout.has_value());
  std::vector<int> commands;
  // The script runs inside Dialog_Run. Clicking the check box 907 also gives a Command event, and
  // Dialog_End from the handler makes the run return 7.
  headless::Script_Dialog([&](Window d) {
    EXPECT_TRUE(headless::Click(d, 907));
    EXPECT_TRUE(headless::Click(d, 1));
  });
  int result = Dialog_Run(Spec_Of(*layout), [&](const Event& e) {
    if (e.type != Event_Type::Command) return;
    commands.push_back(e.control);
    if (e.control == 1) Dialog_End(e.window, 7);
  }, 0);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(commands, (std::vector<int>{907, 1}));
  // Without a script the dialog is cancelled.
  EXPECT_EQ(Dialog_Run(Spec_Of(*layout), nullptr, 0), -1);
}

TEST_F(HostHeadless, DialogHearsInitBeforeItsScriptAndShowsWhatInitSet) {
  auto layout = Load_Dialog(900);
  ASSERT_TRUE(layout.has_value());
  std::vector<Event_Type> heard;
  headless::Script_Dialog([&](Window d) {
    // The script runs after Init, so it sees the two items and the selection set there, not the
    // layout's own.
    EXPECT_EQ(Combo_Items(d, 902), (std::vector<std::string>{"CPC 464", "CPC 6128"}));
    EXPECT_EQ(Control_Value(d, 902), 1);
    EXPECT_TRUE(headless::Click(d, 1));
  });
  const int result = Dialog_Run(Spec_Of(*layout), [&](const Event& e) {
    EXPECT_TRUE(Is_UI_Thread());
    heard.push_back(e.type);
    if (e.type == Event_Type::Init) {
      Combo_Set_Items(e.window, 902, {"CPC 464", "CPC 6128"});
      Control_Set_Value(e.window, 902, 1);
    }
    if (e.type == Event_Type::Command) Dialog_End(e.window, 3);
  }, 0);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(heard, (std::vector<Event_Type>{Event_Type::Init, Event_Type::Command}));
  // A dialog ended by its set-up returns at once.
  EXPECT_EQ(Dialog_Run(Spec_Of(*layout), [](const Event& e) {
              if (e.type == Event_Type::Init) Dialog_End(e.window, 9);
            }, 0),
            9);
}

TEST_F(HostHeadless, InADialogEscapeIsTheCloseBoxAndReturnTheDefaultButton) {
  auto layout = Load_Dialog(900);  // button 1 is the default, 2 cancels
  ASSERT_TRUE(layout.has_value());
  const Window main = Window_Open(Window_Spec{"main", 200, 100, {}, false}, nullptr);
  struct Case {
    const char* name;
    bool dialog;           // opened with an owner
    bool default_enabled;
    uint16_t vk;
    Event_Type heard;      // what the window hears of the press
    int control;
  };
  const Case cases[] = {
      {"Escape closes a dialog", true, true, Vk_Escape, Event_Type::Close, 0},
      {"Return presses the default button", true, true, Vk_Return, Event_Type::Command, 1},
      {"a greyed default button leaves Return a key", true, false, Vk_Return, Event_Type::Key, 0},
      {"Escape is a key in a main window", false, true, Vk_Escape, Event_Type::Key, 0},
      {"Return is a key in a main window", false, true, Vk_Return, Event_Type::Key, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    // A dialog is opened with `main` as its owner and a main window with no owner (0). This
    // changes what Escape and Return mean.
    const Window w = Window_Open(Spec_Of(*layout), rec.handler(), c.dialog ? main : 0);
    Control_Enable(w, 1, c.default_enabled);
    // Each case sends a press, an auto-repeat and a release. A window that hears them as keys gets
    // three Key events.
    ASSERT_TRUE(headless::Key(w, c.vk, true));
    ASSERT_TRUE(headless::Key(w, c.vk, true, false, true));  // auto-repeat
    ASSERT_TRUE(headless::Key(w, c.vk, false));
    ASSERT_FALSE(rec.events.empty());
    EXPECT_EQ(rec.events[0].type, c.heard);
    if (c.heard == Event_Type::Command) {
      EXPECT_EQ(rec.events[0].control, c.control);
    }
    // The press acts once; a dialog keeps the repeat and the release to itself.
    EXPECT_EQ(rec.events.size(), c.heard == Event_Type::Key ? 3u : 1u);
    Window_Close(w);
  }
  Window_Close(main);
}

TEST_F(HostHeadless, ListMarksAndActivatesLinesAndIsNeverEdited) {
  Recorder rec;
  Window_Spec spec;
  spec.width = 300;
  spec.height = 200;
  spec.controls = {{1, Kind::List, "", 0, 0, 300, 200}};
  Window w = Window_Open(spec, rec.handler());
  // An empty list has no mark (−1). Select gives a Changed event with the line's text, and
  // Activate gives a Command event with the line's index and moves the mark there.
  EXPECT_EQ(Control_Value(w, 1), -1);
  Combo_Set_Items(w, 1, {"000 : BASIC", "001 : ---", "002 : ---"});
  ASSERT_TRUE(headless::Select(w, 1, 1));
  ASSERT_TRUE(headless::Activate(w, 1, 2));
  EXPECT_FALSE(headless::Select(w, 1, 3));
  EXPECT_FALSE(headless::Activate(w, 1, -1));
  EXPECT_FALSE(headless::Type(w, 1, "texte")) << "the lines are not the user's to edit";
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.events[0].type, Event_Type::Changed);
  EXPECT_EQ(rec.events[0].control, 1);
  EXPECT_EQ(rec.events[0].value, 1);
  EXPECT_EQ(rec.events[0].text, "001 : ---");
  EXPECT_EQ(rec.events[1].type, Event_Type::Command);
  EXPECT_EQ(rec.events[1].value, 2);
  EXPECT_EQ(Control_Value(w, 1), 2);
  EXPECT_EQ(Control_Text(w, 1), "002 : ---");
  // New lines keep a mark that still fits, and lose one that does not.
  Combo_Set_Items(w, 1, {"a", "b", "c", "d"});
  EXPECT_EQ(Control_Value(w, 1), 2);
  Combo_Set_Items(w, 1, {"a"});
  EXPECT_EQ(Control_Value(w, 1), -1);
  Control_Enable(w, 1, false);
  EXPECT_FALSE(headless::Select(w, 1, 0));
  EXPECT_EQ(rec.events.size(), 2u);
}

TEST_F(HostHeadless, RichTextGivenATextDropsWhatWasAppended) {
  Window_Spec spec;
  spec.width = 300;
  spec.height = 200;
  spec.controls = {{1, Kind::Rich_Text, "", 0, 0, 300, 200, Style_Read_Only}};
  Window w = Window_Open(spec, nullptr);
  // Setting the text drops both the earlier appended line and its style runs. Text appended later
  // follows the new text.
  Log_Append(w, 1, "ancien\r\n", Text_Style{true, 0xFF0000});
  Control_Set_Text(w, 1, "Titre\r\n");
  detail::Control_View v;
  ASSERT_TRUE(detail::Control_Snapshot(w, 1, v));
  EXPECT_EQ(v.spec.text, "Titre\r\n");
  EXPECT_TRUE(v.runs.empty());
  Log_Append(w, 1, "suite");
  EXPECT_EQ(Control_Text(w, 1), "Titre\r\nsuite");
  EXPECT_FALSE(headless::Type(w, 1, "x")) << "read-only";
}

TEST_F(HostHeadless, MainWindowMenusToolbarKeysAndDrops) {
  Recorder rec;
  Window_Spec spec;
  spec.title = "Brantlow";
  spec.width = 783;
  spec.height = 600;
  spec.controls = {{1, Kind::Toolbar, "", 0, 0, 783, 36},
                   {2, Kind::Video_View, "", 0, 36, 768, 540, Style_Accept_Files},
                   {3, Kind::Status_Bar, "", 0, 580, 783, 20}};
  Window w = Window_Open(spec, rec.handler());
  Menu_Attach(w, *Load_Menu(163));
  Accelerators_Attach(w, *Load_Accelerators(109));
  // Button 1004 is greyed and −1 is a placeholder, so neither gives a command. The status bar gets
  // four parts, the last with −1.
  Toolbar_Set_Buttons(w, 1, {{990, 0, true}, {1004, 22, false}, {-1, 15, false}});
  Status_Set_Parts(w, 3, {80, 340, 620, -1});

  EXPECT_TRUE(headless::Menu_Command(w, 32820));
  Menu_Enable(w, 32818, false);
  EXPECT_FALSE(headless::Menu_Command(w, 32818));
  EXPECT_TRUE(headless::Toolbar_Command(w, 1, 990));
  EXPECT_FALSE(headless::Toolbar_Command(w, 1, 1004));  // greyed
  EXPECT_FALSE(headless::Toolbar_Command(w, 1, -1));    // placeholder
  EXPECT_TRUE(headless::Key(w, Vk_F10, true));
  // With accelerator table 109 attached, Ctrl+Alt+P is delivered as command 1003, not as a key.
  // F10 arrives as a plain Key event.
  EXPECT_TRUE(headless::Key(w, 'P', true, false, false, false, true, true));  // Ctrl+Alt+P: pause accelerator
  EXPECT_TRUE(headless::Drop(w, 2, {"/tmp/game.dsk"}));
  EXPECT_FALSE(headless::Drop(w, 3, {"/tmp/game.dsk"}));  // the status bar takes no files
  EXPECT_TRUE(headless::Right_Click(w, 995, 10, 20));

  // Only the six accepted actions appear. The disabled menu item, the greyed and placeholder
  // buttons and the drop on the status bar add nothing.
  ASSERT_EQ(rec.events.size(), 6u);
  EXPECT_EQ(rec.events[0].control, 32820);
  EXPECT_EQ(rec.events[1].control, 990);
  EXPECT_EQ(rec.events[2].type, Event_Type::Key);
  EXPECT_EQ(rec.events[2].key.vk, Vk_F10);
  EXPECT_EQ(rec.events[3].type, Event_Type::Command);
  EXPECT_EQ(rec.events[3].control, 1003);
  EXPECT_EQ(rec.events[4].type, Event_Type::Drop);
  EXPECT_EQ(rec.events[4].files.at(0), std::filesystem::path("/tmp/game.dsk"));
  EXPECT_EQ(rec.events[5].type, Event_Type::Right_Click);

  Menu_Check(w, 32823, true);
  EXPECT_TRUE(Menu_Checked(w, 32823));
  EXPECT_FALSE(Menu_Checked(w, 32837));
  // Popup 8 does not exist, so only popup 0 is recorded as shown.
  Menu_Show_Popup(w, 0, 5, 5);
  Menu_Show_Popup(w, 8, 5, 5);  // no such popup
  EXPECT_EQ(headless::Popups_Shown(), (std::vector<std::pair<Window, int>>{{w, 0}}));

  Status_Set_Text(w, 3, 1, " CPC 6128");
  EXPECT_EQ(Status_Text(w, 3, 1), " CPC 6128");
  // Part 4 is past the four parts (0 to 3). The text is not kept, and reading it back gives an
  // empty string.
  Status_Set_Text(w, 3, 4, "beyond");
  EXPECT_EQ(Status_Text(w, 3, 4), "");
  Toolbar_Set_Image(w, 1, 990, 41);
  EXPECT_EQ(Toolbar_Button_Of(w, 1, 990)->image, 41);
}

TEST_F(HostHeadless, PanelsKeepTheirDisplayListAndTheVideoViewItsFrame) {
  Window_Spec spec;
  spec.controls = {{5, Kind::Drawing_Panel, "", 0, 0, 70, 14}, {6, Kind::Video_View, "", 0, 0, 768, 540}};
  Window w = Window_Open(spec, nullptr);
  Display_List list;
  list.Clear({0.8f, 0.8f, 0.8f, 1});
  list.Gradient_Rect(0, 0, 70, 14, {1, 0.2706f, 0, 1}, {0.1333f, 0.5451f, 0.1333f, 1});
  list.Line(7, 0, 7, 14, {0.6039f, 0.8039f, 0.1961f, 1}, 0.9f, true);
  list.Text(5, 0, 70, 15, "PAUSE", Font{"DejaVu Sans Mono", 12, true}, {1, 1, 0, 1});
  // The panel keeps the list's operations in order: clear, gradient, dashed line, text.
  Panel_Draw(w, 5, list);
  auto shown = Panel_Content(w, 5);
  ASSERT_EQ(shown.ops.size(), 4u);
  EXPECT_EQ(shown.ops[1].type, Draw_Op::Type::Gradient_Rect);
  EXPECT_TRUE(shown.ops[2].dashed);
  EXPECT_EQ(shown.ops[3].text, "PAUSE");

  std::vector<uint32_t> frame(1024 * 350);
  // Each pixel holds its own index, so a value read back shows which source row and column it came
  // from.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint32_t>(i);
  // A 768-wide window cut out of a 1024-wide frame, starting at column 173 of line 55.
  Video_Present(w, 6, frame.data() + 55 * 1024 + 173, 768, 270, 1024, {0, 0, 768, 1080}, false);
  auto f = Video_Last_Frame(w, 6);
  EXPECT_EQ(f.width, 768);
  EXPECT_EQ(f.height, 270);
  EXPECT_EQ(f.pixels[0], 55u * 1024 + 173);
  // The copy is packed 768 wide: its second row starts at 768, and the source stride of 1024 is
  // gone. Pixel 769 therefore comes from row 56, column 174.
  EXPECT_EQ(f.pixels[768 + 1], 56u * 1024 + 174);
  EXPECT_EQ(f.destination.bottom, 1080);
  EXPECT_EQ(f.count, 1u);
}

TEST_F(HostHeadless, TextLogAppendsStyledRuns) {
  Window_Spec spec;
  spec.controls = {{1, Kind::Text_Log, "", 0, 0, 783, 560, Style_Read_Only}};
  Window w = Window_Open(spec, nullptr);
  // Styled and plain appends join into one text. The read-only log refuses typing, and Log_Clear
  // empties it.
  Log_Append(w, 1, "...Ouverture Console... \r\n", Text_Style{true, 0xFF0000});
  Log_Append(w, 1, "ligne\r\n");
  EXPECT_EQ(Control_Text(w, 1), "...Ouverture Console... \r\nligne\r\n");
  EXPECT_FALSE(headless::Type(w, 1, "user text"));  // read-only
  Log_Clear(w, 1);
  EXPECT_EQ(Control_Text(w, 1), "");
}

TEST_F(HostHeadless, JoysticksArePluggedReadAndAnnounced) {
  int changes = 0;
  // The change handler runs on Pump once per plug or unplug, giving 1 and then 2. After the
  // unplug, reading slot 0 fails.
  Joystick_Set_Change_Handler([&] { ++changes; });
  EXPECT_EQ(Joystick_Count(), 0);
  headless::Plug_Joystick(0, Joystick_Caps{"Manette", 2, 4, true});
  Joystick_State s;
  s.x = 65535;
  s.pov = 4500;
  s.buttons = 0b1001;
  headless::Set_Joystick_State(0, s);
  Pump();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Joystick_Count(), 1);
  Joystick_State r;
  ASSERT_TRUE(Joystick_Read(0, r));
  EXPECT_EQ(r.x, 65535);
  EXPECT_EQ(r.pov, 4500);
  EXPECT_EQ(r.buttons, 0b1001u);
  headless::Unplug_Joystick(0);
  Pump();
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(Joystick_Read(0, r));
}

TEST_F(HostHeadless, KeyboardLayoutAndTypingTable) {
  struct Case {
    char32_t ch;
    int layout;
    int16_t key;
  };
  const Case cases[] = {
      {'a', 2, 'A'},         {'A', 2, 0x141},       {'1', 2, '1'},  {'!', 2, 0x131},
      {'1', 0, 0x131},       {'&', 0, '1'},         {U'é', 0, '2'}, {'@', 0, 0x630},
      {'"', 1, 0x132},       {'"', 2, 0x1DE},       {'@', 1, 0x1C0}, {'\r', 0, 0x0D},
      {U'€', 0, 0x645},      {U'ж', 2, -1},
  };
  // A result of −1 means the character has no key in that layout, as for the Cyrillic letter in
  // layout 2.
  for (const auto& c : cases) {
    EXPECT_EQ(Char_To_Key(c.ch, c.layout), c.key) << static_cast<uint32_t>(c.ch) << " layout " << c.layout;
  }
  // The variable is removed after the check, so other tests keep the default layout.
  setenv("CPC_KEYBOARD_LAYOUT", "1", 1);
  EXPECT_EQ(Keyboard_Layout_Index(), 1);
  unsetenv("CPC_KEYBOARD_LAYOUT");
}

TEST_F(HostHeadless, FilesAndPaths) {
  // Backslashes become slashes, and File_Name_Of splits on either separator.
  EXPECT_EQ(Native_Path("ROM\\Cartouche Basic Amstrad_FR.cpr"), "ROM/Cartouche Basic Amstrad_FR.cpr");
  EXPECT_EQ(Join_Path("/cpc", "SNA\\"), std::filesystem::path("/cpc/SNA/"));
  EXPECT_EQ(File_Name_Of("D:\\cfg\\disk/Game.dsk"), "Game.dsk");
  EXPECT_TRUE(Equal_No_Case("GAME.Dsk", "game.dsk"));
  EXPECT_FALSE(Equal_No_Case("game.dsk", "game.dsq"));
  auto dir = std::filesystem::temp_directory_path() / ("host_files_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  EXPECT_EQ(Make_Folder(dir), Folder_Result::Created);
  EXPECT_EQ(Make_Folder(dir), Folder_Result::Exists);
  // Make_Folder does not create missing parents, so a path two levels down is reported Not_Found.
  EXPECT_EQ(Make_Folder(dir / "a" / "b"), Folder_Result::Not_Found);
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(Write_File(dir / "f.bin", bytes, sizeof bytes));
  const Whole_File whole = Read_Whole_File(dir / "f.bin");
  EXPECT_EQ(whole.bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  // The stamp is the file's own: what a later changed-file check compares with.
  EXPECT_EQ(whole.read_stamp, Stamp_Of(dir / "f.bin"));
  File_Rules three;
  // A file of 5 bytes is over the limit of 3, so it is refused as Too_Large and no bytes are
  // returned.
  three.largest = 3;
  const Whole_File large = Read_Whole_File(dir / "f.bin", three);
  EXPECT_EQ(large.status.refusal, Open_Refusal::Too_Large);
  EXPECT_TRUE(large.bytes.empty());
  EXPECT_EQ(Read_Whole_File(dir / "none.bin").status.refusal, Open_Refusal::Cannot_Open);
  EXPECT_FALSE(Write_File(dir / "no" / "f.bin", bytes, 1));
  EXPECT_TRUE(std::filesystem::is_directory(Program_Folder()));
  std::filesystem::remove_all(dir);
}

TEST_F(HostHeadless, ReplaceFileGoesThroughATemporaryFile) {
  auto dir = std::filesystem::temp_directory_path() / ("host_replace_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto target = dir / "disc.dsk";
  const uint8_t first[] = {1, 2, 3}, second[] = {9, 8};
  std::string error;
  ASSERT_TRUE(Replace_File(target, first, sizeof first, &error)) << error;
  // The file is set to 0640 between the two writes. The second Replace_File must keep those
  // permissions on the new file.
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
  ASSERT_TRUE(Replace_File(target, second, sizeof second, &error)) << error;
  EXPECT_EQ(Read_Whole_File(target).bytes, (std::vector<uint8_t>{9, 8}));
  EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read)
      << "the permissions of the file replaced";
  // Failures leave the old file and no temporary one: a folder where the file should be,
  // a folder that is a file.
  std::filesystem::create_directories(dir / "taken.dsk" / "inside");
  EXPECT_FALSE(Replace_File(dir / "taken.dsk", first, sizeof first, &error));
  EXPECT_NE(error.find("taken.dsk"), std::string::npos) << error;
  EXPECT_FALSE(Replace_File(target / "x.dsk", first, sizeof first, &error));
  EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
  EXPECT_EQ(Read_Whole_File(target).bytes, (std::vector<uint8_t>{9, 8}));
  // After the failed replacements the folder holds only its two entries, so no temporary file was
  // left behind.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2u) << "disc.dsk and the folder taken.dsk only";
  std::filesystem::remove_all(dir);
}

// The shipped data lies in share/brantlow beside the program's folder; only a program
// in a "bin" folder with that data beside it counts as installed.
TEST_F(HostHeadless, ShippedDataFolderAndInstalledLayout) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("host_shipped_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  for (const char* folder : {"prefix/bin", "prefix/share/brantlow", "build/app", "build/share/brantlow", "bare/bin",
                             "other/bin", "other/share/elsewhere"}) {
    fs::create_directories(dir / folder);
  }
  struct Case {
    fs::path program;
    fs::path data;
    bool installed;
  };
  // A trailing slash makes no difference. build/app has data beside it but is not in a bin folder,
  // so it finds the data without counting as installed. bare/bin and other/bin have no
  // share/brantlow beside them, and an empty path finds nothing.
  const Case cases[] = {
      {dir / "prefix/bin", dir / "prefix/share/brantlow", true},
      {dir / "prefix/bin/", dir / "prefix/share/brantlow", true},
      {dir / "build/app", dir / "build/share/brantlow", false},
      {dir / "bare/bin", {}, false},
      {dir / "other/bin", {}, false},
      {{}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.string());
    EXPECT_EQ(Shipped_Data_Folder(c.program), c.data);
    EXPECT_EQ(Program_Installed(c.program), c.installed);
  }
  fs::remove_all(dir);
}

}  // namespace

namespace {

using namespace host;

TEST_F(HostHeadless, ANestedLoopKeepsThePostOrder) {
  // A task that runs a nested loop (as a modal box does) must not let later posts
  // overtake the ones queued before them.
  std::vector<int> order;
  Post([&] {
    order.push_back(1);
    Post([&] { order.push_back(4); });
    host::Pump();  // the nested loop
  });
  Post([&] { order.push_back(2); });
  Post([&] { order.push_back(3); });
  // The second Pump runs whatever the first one left, so the test checks only the order of the
  // four tasks, not which loop ran task 4.
  host::Pump();
  host::Pump();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace

TEST_F(HostHeadless, LinkedMultiLineEditsShareTheirFirstLine) {
  Window_Spec spec;
  spec.width = 300;
  spec.height = 200;
  const uint32_t ml = Style_Multiline | Style_Read_Only;
  spec.controls = {{1, Kind::Edit, "", 0, 0, 20, 200, ml},   {2, Kind::Edit, "", 20, 0, 60, 200, ml},
                   {3, Kind::Edit, "", 80, 0, 200, 200, ml}, {4, Kind::Edit, "", 280, 0, 20, 200, ml},
                   {5, Kind::Edit, "", 0, 0, 10, 10}};
  Window w = Window_Open(spec, nullptr);
  std::string text;
  for (int i = 0; i < 40; ++i) text += std::to_string(i) + "\r\n";  // lines 0 to 40, the last empty
  for (int id : {1, 2, 3, 4}) Control_Set_Text(w, id, text);
  Control_Link_Scroll(w, {1, 2, 3});
  const auto lines = [&] {
    return std::vector<int>{Control_Scroll_Line(w, 1), Control_Scroll_Line(w, 2), Control_Scroll_Line(w, 3),
                            Control_Scroll_Line(w, 4)};
  };
  ASSERT_TRUE(headless::Scroll_Text(w, 3, 12)) << "the user scrolls any of them";
  EXPECT_EQ(lines(), (std::vector<int>{12, 12, 12, 0})) << "edit 4 is not linked";
  Control_Set_Scroll_Line(w, 1, 500);
  EXPECT_EQ(lines(), (std::vector<int>{40, 40, 40, 0})) << "kept at the last line";
  ASSERT_TRUE(headless::Scroll_Text(w, 4, 3));
  EXPECT_EQ(lines(), (std::vector<int>{40, 40, 40, 3}));
  Control_Set_Text(w, 2, "a\r\nb");
  EXPECT_EQ(Control_Scroll_Line(w, 2), 0) << "a new text starts at its top";
  headless::Scroll_Text(w, 1, 30);
  EXPECT_EQ(lines(), (std::vector<int>{30, 1, 30, 3})) << "each stops at its own last line";
  detail::Control_View v;
  ASSERT_TRUE(detail::Control_Snapshot(w, 1, v));
  EXPECT_TRUE(v.scroll_bar) << "the first of the link carries the scroll bar";
  ASSERT_TRUE(detail::Control_Snapshot(w, 3, v));
  EXPECT_FALSE(v.scroll_bar);
  EXPECT_NE(v.scroll_link, 0);

  // After this call, scrolling edit 1 moves only edit 1; edits 2 and 3 keep their lines.
  Control_Link_Scroll(w, {3});  // unlinked again
  headless::Scroll_Text(w, 1, 5);
  EXPECT_EQ(lines(), (std::vector<int>{5, 1, 30, 3}));
  // Edit 5 has no multiline style, so it refuses line scrolling.
  EXPECT_FALSE(headless::Scroll_Text(w, 5, 1)) << "a one-line edit does not scroll by lines";
  Control_Enable(w, 1, false);
  EXPECT_FALSE(headless::Scroll_Text(w, 1, 2)) << "a disabled edit ignores the user";
}
