#include "app/machine/machine_hold.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "app/machine/emu_run.h"
#include "core/Core.h"
#include "host/host.h"

std::atomic<uint32_t> Machine_Hold_Wanted{0};

namespace {

// Where the emulation thread stands. Without a thread the machine is anyone's who
// holds it; a thread in its start-up reset cannot be paused yet, so holders wait.
enum class Owner { None, Starting, Looping, Parked };

std::mutex g_mutex;
std::condition_variable g_changed;
Owner g_owner = Owner::None;
int g_waiting = 0;  // holders waiting for the machine
int g_working = 0;  // holders at work on it
// A holder paused a running machine: the last one out lets it run again.
bool g_paused_by_hold = false;

thread_local int t_depth = 0;
thread_local bool t_emulation_thread = false;

// Under the lock: true once the machine is this holder's, then counted as working.
bool Try_Take_Locked() {
  if (g_owner == Owner::None || g_owner == Owner::Parked) {
    --g_waiting;
    ++g_working;
    return true;
  }
  // The pause is asked only of a looping thread: a start-up reset would clear it.
  if (g_owner == Owner::Looping && !g_paused_by_hold && !Core_Emulation_Paused()) {
    Core_Pause_Emulation(1);
    g_paused_by_hold = true;
  }
  return false;
}

void Take() {
  std::unique_lock<std::mutex> lock(g_mutex);
  ++g_waiting;
  Machine_Hold_Wanted.store(1, std::memory_order_relaxed);
  if (Try_Take_Locked()) return;
  // A running machine: this holder waits for it to stop.
  Emu_Holds_Taken.fetch_add(1, std::memory_order_relaxed);
  if (!host::Is_UI_Thread()) {
    g_changed.wait(lock, [] { return Try_Take_Locked(); });
    return;
  }
  lock.unlock();
  // The window thread keeps serving the calls a running machine may make to it (a
  // screenshot asks for the window's picture) while it waits for the park.
  bool taken = false;
  while (!taken) {
    host::Wait_UI(
        [&] {
          std::lock_guard<std::mutex> again(g_mutex);
          taken = Try_Take_Locked();
          return taken;
        },
        1000);
  }
}

// Under the lock, with no holder left: the machine runs again unless the user paused it
// meanwhile.
void Resume_Locked() {
  if (g_paused_by_hold && Emu_Paused.load() == 0) Core_Pause_Emulation(0);
  g_paused_by_hold = false;
}

void Give_Back() {
  std::lock_guard<std::mutex> lock(g_mutex);
  --g_working;
  if (g_waiting == 0 && g_working == 0) {
    Machine_Hold_Wanted.store(0, std::memory_order_relaxed);
    // A parked thread resumes the machine itself as it leaves: a holder that comes
    // before then still finds it paused.
    if (g_owner != Owner::Parked) Resume_Locked();
  }
  g_changed.notify_all();
}

}  // namespace

void Machine_Hold_Thread_Begin() {
  t_emulation_thread = true;
  std::unique_lock<std::mutex> lock(g_mutex);
  g_changed.wait(lock, [] { return g_working == 0; });
  g_owner = Owner::Starting;
}

void Machine_Hold_Thread_Looping() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_owner = Owner::Looping;
  g_changed.notify_all();
}

void Machine_Hold_Thread_End() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_owner = Owner::None;
  g_changed.notify_all();
  t_emulation_thread = false;
}

void Machine_Hold_Serve(const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> lock(g_mutex);
  if (g_waiting == 0) return;
  if (!Core_Emulation_Paused()) {
    // Asked again: the pause may have been lifted (a user's resume) before it was served.
    Core_Pause_Emulation(1);
    g_paused_by_hold = true;
    return;
  }
  g_owner = Owner::Parked;
  g_changed.notify_all();
  g_changed.wait(lock, [&] { return (g_waiting == 0 && g_working == 0) || stop.load(); });
  g_owner = Owner::Looping;
  if (g_waiting == 0 && g_working == 0) Resume_Locked();
}

void Machine_Hold_Park_While(const std::function<bool()>& held, const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> lock(g_mutex);
  const Owner was = g_owner;
  g_owner = Owner::Parked;
  g_changed.notify_all();
  // `held` changes without a notification: it is looked at every millisecond.
  while (!stop.load() && (held() || g_working != 0)) g_changed.wait_for(lock, std::chrono::milliseconds(1));
  g_owner = was;
  if (g_waiting == 0 && g_working == 0) Resume_Locked();
}

void Machine_Hold_Pause_For_Waiter() {
  // Under the lock: a holder decides whether the pause is its own under it too.
  std::lock_guard<std::mutex> lock(g_mutex);
  Core_Pause_Emulation(1);
  g_paused_by_hold = false;
}

void Machine_Hold_Wake() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_changed.notify_all();
}

bool Machine_Hold_On_Emulation_Thread() { return t_emulation_thread; }

void Emu_With_Machine_Held(const std::function<void()>& action) {
  // Held already: by an outer call on this thread, or by being the emulation thread.
  if (t_depth > 0 || t_emulation_thread) {
    ++t_depth;
    action();
    --t_depth;
    return;
  }
  Take();
  ++t_depth;
  action();
  --t_depth;
  Give_Back();
}
