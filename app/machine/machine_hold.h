// The hold of the machine. The emulation thread owns the core while it runs; any other
// thread reaches the core only inside Emu_With_Machine_Held (emu_run.h), which asks the
// machine to pause at an instruction end and then waits until the emulation thread has
// parked between two paces, out of the core altogether. Both sides meet under one mutex,
// so everything the thread did before parking is seen by the holder, and everything the
// holder did is seen by the thread when it goes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// The emulation thread's side, in the order of its life.
// Before its start-up reset: waits for a holder still at work on the machine.
void Machine_Hold_Thread_Begin();
// The start-up done: from now on a holder has the thread park.
void Machine_Hold_Thread_Looping();
// The thread leaves the machine to whoever holds it next.
void Machine_Hold_Thread_End();

// Non-zero while a holder waits or works: the thread looks at it between paces.
extern std::atomic<uint32_t> Machine_Hold_Wanted;
// Parks the thread while holders want the machine, once the machine is paused; returns
// when they are done or on a stop.
void Machine_Hold_Serve(const std::atomic<bool>& stop);
inline void Machine_Hold_Poll(const std::atomic<bool>& stop) {
  if (Machine_Hold_Wanted.load(std::memory_order_relaxed) != 0) Machine_Hold_Serve(stop);
}
// Parks the thread, at an instruction end, while `held` says so or holders are at work,
// whether the machine is paused or not (a machine that ends no frame never pauses);
// returns then or on a stop.
void Machine_Hold_Park_While(const std::function<bool()>& held, const std::atomic<bool>& stop);
// The emulation thread pauses the machine for a wait of its own (a typist's key time). The
// pause is the waiter's to lift: a holder that took a pause of its own just before lets go
// of it then, so its end does not run the machine the waiter holds still.
void Machine_Hold_Pause_For_Waiter();
// After a stop was asked: a parked thread wakes to see it.
void Machine_Hold_Wake();

// True on the emulation thread, which holds the machine by its nature.
bool Machine_Hold_On_Emulation_Thread();
