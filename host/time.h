// Time: a monotonic high-resolution clock, sleeps, repeating timers, and threads that
// stop cooperatively. Under the headless backend the clock is virtual and only moves
// when the test advances it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace host {

// Nanoseconds of the monotonic clock (or of the virtual clock).
int64_t Now_Ns();
// Sleeps this long (on the virtual clock: until the test has advanced past it).
void Sleep_Ms(uint32_t ms);
// Ticks of the raw high-resolution counter and its rate, for tight pacing loops.
uint64_t Counter_Ticks();
double Counter_Ticks_Per_Us();
// Sleeps until the counter reaches `ticks` (at once when it has), woken by the clock at
// that moment rather than after a relative delay measured from a late start: nothing
// spins, and a wake-up comes at most the system's timer slack late.
void Counter_Sleep_Until(uint64_t ticks);

// A repeating timer: the callback first runs due_ms after creation, then every
// period_ms (0 = once). Callbacks run on the timer thread, never on the UI thread, one
// at a time and in due order. A call that throws is lost with a log line; the timer goes
// on. Returns 0 on failure.
using Timer = int;
Timer Timer_Create(uint32_t due_ms, uint32_t period_ms, std::function<void()> callback);
// Removes the timer. Waits for a callback of it that is running on another thread;
// called from inside its own callback it returns at once and the timer never fires
// again. Unknown timers are ignored.
void Timer_Delete(Timer timer);

// A thread with a cooperative stop: the body polls the stop flag; nothing ever kills a
// thread. Join waits up to a time-out; a thread still running then is left to end on
// its own (detached), and a log line names it.
class Thread {
 public:
  using Body = std::function<void(const std::atomic<bool>& stop)>;
  Thread() = default;
  ~Thread();  // requests a stop and joins with a 1 s time-out
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // False, with a log line, when the system gives no thread (the process's memory or
  // thread limit). A body that ends on an exception (memory again) ends its thread alone,
  // with a log line.
  bool Start(const std::string& name, Body body);
  void Request_Stop();
  // True when the thread has ended (or never ran). On the UI thread the wait keeps
  // serving Run_On_UI calls.
  bool Join(uint32_t timeout_ms);
  bool Running() const;
  bool Stop_Requested() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// Threads (timers' included) the system did not give, bodies ended on an exception and
// timer calls lost to one, since the process began: a program run unattended tells its
// caller it ran short.
uint32_t Thread_Failures();

}  // namespace host
