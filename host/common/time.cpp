// Clock, timers and threads. One timer thread runs every callback in due order; under
// a virtual clock the test's Advance runs them instead, on its own thread.

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "host/backend.h"
#include "host/loop.h"
#include "host/time.h"

namespace host {
namespace {

constexpr int64_t Ms = 1000000;

std::atomic<uint32_t> g_thread_failures{0};

struct Timer_Entry {
  int64_t due = 0;
  int64_t period = 0;
  std::function<void()> callback;
};

struct Clock_State {
  std::mutex mutex;
  std::condition_variable changed;  // virtual time moved, or the timer set changed
  std::condition_variable callback_done;
  int64_t virtual_now = 0;
  std::map<Timer, Timer_Entry> timers;
  Timer next_id = 1;
  int sleepers = 0;   // threads inside a virtual Sleep_Ms
  Timer running = 0;  // timer whose callback is running
  std::thread::id running_thread;
  std::thread service;
  bool service_started = false;
  bool service_stop = false;
};

Clock_State& C() {
  static Clock_State* state = new Clock_State;  // never destroyed: the timer thread may outlive main's statics
  return *state;
}

bool Virtual() { return Current_Backend().Virtual_Clock(); }

int64_t Real_Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Takes the earliest timer due at or before `limit`, marks it running; 0 when none.
Timer Take_Due(Clock_State& c, int64_t limit, std::function<void()>* callback) {
  Timer best = 0;
  int64_t best_due = 0;
  for (auto& [id, t] : c.timers) {
    if (t.due <= limit && (best == 0 || t.due < best_due)) {
      best = id;
      best_due = t.due;
    }
  }
  if (best == 0) return 0;
  Timer_Entry& t = c.timers[best];
  *callback = t.callback;
  if (t.period > 0) {
    t.due += t.period;
  } else {
    c.timers.erase(best);
  }
  c.running = best;
  c.running_thread = std::this_thread::get_id();
  return best;
}

void Finish_Callback(Clock_State& c) {
  c.running = 0;
  c.running_thread = std::thread::id();
  c.callback_done.notify_all();
}

// A call that throws (a tick without the memory it needed) is lost, said, and the timer
// goes on: on the timer thread it would end the process.
void Run_Callback(const std::function<void()>& callback) {
  try {
    callback();
  } catch (const std::exception& e) {
    g_thread_failures.fetch_add(1);
    Log(std::string(">> Minuterie : appel perdu : ") + e.what() + "\r\n", true, true);
  }
}

void Service_Loop() {
  Clock_State& c = C();
  std::unique_lock<std::mutex> lock(c.mutex);
  while (!c.service_stop) {
    if (Virtual()) {
      c.changed.wait_for(lock, std::chrono::milliseconds(20));
      continue;
    }
    int64_t now = Real_Now();
    std::function<void()> callback;
    if (Take_Due(c, now, &callback)) {
      // A real timer that fell far behind is not run in a burst.
      for (auto& [id, t] : c.timers) {
        if (id == c.running && t.period > 0 && t.due < now - t.period) t.due = now;
      }
      lock.unlock();
      Run_Callback(callback);
      lock.lock();
      Finish_Callback(c);
      continue;
    }
    int64_t next = INT64_MAX;
    for (auto& [id, t] : c.timers) next = std::min(next, t.due);
    if (next == INT64_MAX) {
      c.changed.wait(lock);
    } else {
      c.changed.wait_for(lock, std::chrono::nanoseconds(std::max<int64_t>(next - now, 0)));
    }
  }
}

}  // namespace

int64_t Now_Ns() {
  if (Virtual()) {
    std::lock_guard<std::mutex> lock(C().mutex);
    return C().virtual_now;
  }
  return Real_Now();
}

void Sleep_Ms(uint32_t ms) {
  if (!Virtual()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  Clock_State& c = C();
  std::unique_lock<std::mutex> lock(c.mutex);
  const int64_t until = c.virtual_now + ms * Ms;
  ++c.sleepers;
  c.changed.wait(lock, [&] { return c.virtual_now >= until || !Virtual(); });
  --c.sleepers;
}

uint64_t Counter_Ticks() { return static_cast<uint64_t>(Real_Now()); }
double Counter_Ticks_Per_Us() { return 1000.0; }

void Counter_Sleep_Until(uint64_t ticks) {
  // The counter is the steady clock, which is CLOCK_MONOTONIC here.
  timespec until{};
  until.tv_sec = static_cast<time_t>(ticks / 1000000000u);
  until.tv_nsec = static_cast<long>(ticks % 1000000000u);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

Timer Timer_Create(uint32_t due_ms, uint32_t period_ms, std::function<void()> callback) {
  if (!callback) return 0;
  Clock_State& c = C();
  std::string failure;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.service_started) {
      try {
        c.service = std::thread(Service_Loop);
        c.service_started = true;
        c.service.detach();
      } catch (const std::system_error& e) {
        failure = e.what();
      }
    }
    if (failure.empty()) {
      const int64_t now = Virtual() ? c.virtual_now : Real_Now();
      Timer id = c.next_id++;
      c.timers[id] = Timer_Entry{now + due_ms * Ms, period_ms * Ms, std::move(callback)};
      c.changed.notify_all();
      return id;
    }
  }
  // No thread to run the timers: no timer, which the caller reports (said outside the
  // lock: the log's sink may be anything).
  g_thread_failures.fetch_add(1);
  Log(">> Thread des minuteries non créé : " + failure + "\r\n", true, true);
  return 0;
}

void Timer_Delete(Timer timer) {
  Clock_State& c = C();
  std::unique_lock<std::mutex> lock(c.mutex);
  c.timers.erase(timer);
  c.changed.notify_all();
  if (c.running == timer && c.running_thread != std::this_thread::get_id()) {
    c.callback_done.wait(lock, [&] { return c.running != timer; });
  }
}

namespace detail {

void Advance_Time_Ms(uint64_t ms) {
  Clock_State& c = C();
  std::unique_lock<std::mutex> lock(c.mutex);
  const int64_t target = c.virtual_now + static_cast<int64_t>(ms) * Ms;
  for (;;) {
    std::function<void()> callback;
    int64_t due_before = INT64_MAX;
    for (auto& [id, t] : c.timers) due_before = std::min(due_before, t.due);
    if (due_before > target) break;
    if (!Take_Due(c, target, &callback)) break;
    c.virtual_now = std::max(c.virtual_now, due_before);
    c.changed.notify_all();
    lock.unlock();
    Run_Callback(callback);
    lock.lock();
    Finish_Callback(c);
  }
  c.virtual_now = target;
  c.changed.notify_all();
}

int Virtual_Sleepers() {
  std::lock_guard<std::mutex> lock(C().mutex);
  return C().sleepers;
}

void Reset_Time() {
  Clock_State& c = C();
  std::unique_lock<std::mutex> lock(c.mutex);
  c.callback_done.wait(lock, [&] { return c.running == 0; });
  c.timers.clear();
  c.virtual_now = 0;
  c.changed.notify_all();
}

}  // namespace detail

// ---- Threads ------------------------------------------------------------------------

struct Thread::Shared {
  std::string name;
  std::atomic<bool> stop{false};
  std::atomic<bool> running{false};
  std::thread thread;
  std::mutex mutex;
  std::condition_variable ended;
};

Thread::~Thread() {
  if (shared_) {
    Request_Stop();
    Join(1000);
  }
}

bool Thread::Start(const std::string& name, Body body) {
  if (Running() || !body) return false;
  if (shared_ && shared_->thread.joinable()) shared_->thread.join();
  auto shared = std::make_shared<Shared>();
  shared->name = name;
  shared->running = true;
  // The body holds its own reference, so a detached thread never outlives its state.
  try {
    shared->thread = std::thread([shared, body = std::move(body)] {
      try {
        body(shared->stop);
      } catch (const std::exception& e) {
        // Memory the process may not have ends the thread, said, not the process.
        g_thread_failures.fetch_add(1);
        Log(">> Thread " + shared->name + " arrêté : " + e.what() + "\r\n", true, true);
      }
      {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->running = false;
      }
      shared->ended.notify_all();
      detail::Notify_UI();
    });
  } catch (const std::system_error& e) {
    // No thread to be had (the process's memory or thread limit): the caller says so.
    g_thread_failures.fetch_add(1);
    Log(">> Thread " + name + " non créé : " + e.what() + "\r\n", true, true);
    return false;
  }
  shared_ = std::move(shared);
  return true;
}

void Thread::Request_Stop() {
  if (shared_) shared_->stop = true;
}

bool Thread::Join(uint32_t timeout_ms) {
  if (!shared_) return true;
  auto shared = shared_;
  bool ended;
  if (Is_UI_Thread()) {
    ended = Wait_UI([&] { return !shared->running.load(); }, timeout_ms);
  } else {
    std::unique_lock<std::mutex> lock(shared->mutex);
    ended = shared->ended.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                   [&] { return !shared->running.load(); });
  }
  if (!shared->thread.joinable()) return ended;
  if (shared->thread.get_id() == std::this_thread::get_id()) {
    shared->thread.detach();
    return ended;
  }
  if (ended) {
    shared->thread.join();
    return true;
  }
  shared->thread.detach();
  Log(">> Thread " + shared->name + " toujours actif après " + std::to_string(timeout_ms) +
          " ms : abandonné à sa fin\r\n",
      true, true);
  return false;
}

uint32_t Thread_Failures() { return g_thread_failures.load(); }

bool Thread::Running() const { return shared_ && shared_->running.load(); }
bool Thread::Stop_Requested() const { return shared_ && shared_->stop.load(); }

}  // namespace host
