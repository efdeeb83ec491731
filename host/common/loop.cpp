// The UI thread's queue: posted tasks and synchronous calls, drained by the loop.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "host/backend.h"
#include "host/loop.h"

namespace host {
namespace {

struct Sync_Call {
  Task task;
  bool done = false;
};

struct Loop_State {
  std::mutex mutex;
  std::condition_variable wake;        // the UI thread waits here
  std::condition_variable call_done;   // callers of Run_On_UI wait here
  std::deque<Task> posted;
  std::deque<std::shared_ptr<Sync_Call>> calls;
  bool quit = false;
  int quit_code = 0;
  std::thread::id ui_thread = std::this_thread::get_id();
};

Loop_State& L() {
  static Loop_State* state = new Loop_State;  // outlives threads that end after main
  return *state;
}

std::mutex g_log_mutex;
Log_Sink g_log_sink;

// Runs the pending synchronous calls; returns how many ran.
int Serve_Calls() {
  Loop_State& s = L();
  int n = 0;
  for (;;) {
    std::shared_ptr<Sync_Call> call;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (s.calls.empty()) break;
      call = s.calls.front();
      s.calls.pop_front();
    }
    call->task();
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      call->done = true;
    }
    s.call_done.notify_all();
    ++n;
  }
  return n;
}

}  // namespace

namespace detail {

void Set_UI_Thread() { L().ui_thread = std::this_thread::get_id(); }

int Drain_UI_Queue() {
  Loop_State& s = L();
  int n = Serve_Calls();
  // Only as many tasks as are queued now: a task that posts again runs at the next
  // drain. Tasks leave the shared queue one by one, so a nested loop (a modal box
  // inside a task) goes on in the same order.
  size_t budget;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    budget = s.posted.size();
  }
  while (budget-- > 0) {
    Task t;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (s.posted.empty()) break;
      t = std::move(s.posted.front());
      s.posted.pop_front();
    }
    t();
    ++n;
    n += Serve_Calls();
  }
  return n;
}

void Notify_UI() {
  { std::lock_guard<std::mutex> lock(L().mutex); }
  L().wake.notify_all();
}

void Reset_Loop() {
  Loop_State& s = L();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.posted.clear();
  s.quit = false;
  s.quit_code = 0;
}

int Common_Run_Loop() {
  Loop_State& s = L();
  for (;;) {
    Drain_UI_Queue();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.quit) {
      s.quit = false;
      return s.quit_code;
    }
    s.wake.wait(lock, [&] { return s.quit || !s.posted.empty() || !s.calls.empty(); });
  }
}

void Common_Quit(int code) {
  Loop_State& s = L();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.quit = true;
    s.quit_code = code;
  }
  s.wake.notify_all();
}

}  // namespace detail

bool Is_UI_Thread() { return std::this_thread::get_id() == L().ui_thread; }

void Post(Task task) {
  if (!task) return;
  {
    std::lock_guard<std::mutex> lock(L().mutex);
    L().posted.push_back(std::move(task));
  }
  L().wake.notify_all();
  Current_Backend().Wake();
}

void Run_On_UI(const Task& task) {
  if (!task) return;
  if (Is_UI_Thread()) {
    task();
    return;
  }
  Loop_State& s = L();
  auto call = std::make_shared<Sync_Call>();
  call->task = task;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.push_back(call);
  }
  s.wake.notify_all();
  Current_Backend().Wake();
  std::unique_lock<std::mutex> lock(s.mutex);
  s.call_done.wait(lock, [&] { return call->done; });
}

int Run_Loop() { return Current_Backend().Run_Loop(); }
void Quit(int code) { Current_Backend().Quit(code); }

int Pump() {
  if (!Is_UI_Thread()) return 0;
  return detail::Drain_UI_Queue();
}

bool Wait_UI(const std::function<bool()>& done, unsigned timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  Loop_State& s = L();
  const bool ui = Is_UI_Thread();
  for (;;) {
    if (ui) Serve_Calls();
    if (done()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Short slices: the condition may change without a notification reaching us.
    std::unique_lock<std::mutex> lock(s.mutex);
    auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(2));
    s.wake.wait_for(lock, slice, [&] { return ui && !s.calls.empty(); });
  }
}

void Set_Log_Sink(Log_Sink sink) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log_sink = std::move(sink);
}

namespace {
std::mutex g_unsaved_mutex;
Unsaved_Report g_unsaved_report;
}  // namespace

void Set_Unsaved_Report(Unsaved_Report report) {
  std::lock_guard<std::mutex> lock(g_unsaved_mutex);
  g_unsaved_report = std::move(report);
}

std::vector<std::string> Unsaved_Now() {
  Unsaved_Report report;
  {
    std::lock_guard<std::mutex> lock(g_unsaved_mutex);
    report = g_unsaved_report;
  }
  return report ? report() : std::vector<std::string>{};
}

void Log(const std::string& text, bool bold, bool red) {
  Log_Sink sink;
  {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    sink = g_log_sink;
  }
  if (sink) sink(text, bold, red);
}

// ---- The built-in backend: no screen, no sound -----------------------------------------

int Backend::Run_Loop() { return detail::Common_Run_Loop(); }
void Backend::Quit(int code) { detail::Common_Quit(code); }
void Backend::Run_Modal(Window, const std::function<bool()>& done) {
  Loop_State& s = L();
  while (!done()) {
    detail::Drain_UI_Queue();
    if (done()) break;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.wake.wait_for(lock, std::chrono::milliseconds(5),
                    [&] { return !s.posted.empty() || !s.calls.empty(); });
  }
}
Box_Result Backend::Message_Box(Window, const std::string&, const std::string&, Box_Icon,
                                Box_Buttons buttons) {
  return buttons == Box_Buttons::Ok ? Box_Result::Ok
         : buttons == Box_Buttons::Yes_No ? Box_Result::No
                                          : Box_Result::Cancel;
}
std::optional<std::filesystem::path> Backend::File_Dialog(Window, const File_Dialog_Spec&, bool) {
  return std::nullopt;
}
bool Backend::Audio_Open(uint32_t*, uint32_t*) { return false; }

namespace {
// Never destroyed: the timer thread may still ask for the backend while the program ends.
Backend* const g_builtin = new Backend;
std::atomic<Backend*> g_backend{g_builtin};
}  // namespace

void Install_Backend(Backend* backend) {
  g_backend.store(backend ? backend : g_builtin);
  detail::Set_UI_Thread();
}

Backend& Current_Backend() { return *g_backend.load(); }

}  // namespace host
