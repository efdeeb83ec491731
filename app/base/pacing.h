// Real-time pacing of the emulation thread, as a pure rule over a counter so that it can
// be checked against a fake clock. A slice is 64 ticks of the 16 MHz master clock: 4 us
// of the emulated machine. Each slice has a deadline on the host counter, kept by
// accumulation (one step per slice) so that nothing drifts.
//
// Waiting for every 4 us deadline would hold a whole core spinning; instead the thread
// runs ahead of the clock by up to `lead` and then waits for the deadline of the slice
// it has reached, sleeping most of that wait and spinning only its last stretch. A late
// thread runs slices back to back until it has caught up; after a stall longer than
// `stall_limit` (a debugger, a suspended machine) the pacing restarts from now instead
// of running flat out to make up for lost time.
#pragma once

#include <cstdint>

struct Pacer {
  int64_t step = 4000;                  // counter ticks per slice
  int64_t lead = 2000000;               // how far the thread may run ahead before waiting
  int64_t stall_limit = 250000000;      // lateness after which pacing restarts from now
  int64_t deadline = 0;                 // when the last slice run should end in real time

  // The slice about to run is the first one.
  void Start(int64_t now) { deadline = now + step; }

  // After a slice ended at `now`: the counter value to wait for before the next slice,
  // or 0 for no wait. With sync off (maximum speed) the thread never waits and the next
  // real-time slice is due one step from now.
  int64_t After_Slice(int64_t now, bool sync) {
    if (!sync) {
      deadline = now + step;
      return 0;
    }
    if (now - deadline > stall_limit) deadline = now;
    const int64_t wait_until = deadline - now > lead ? deadline : 0;
    deadline += step;
    return wait_until;
  }

  // The same after `count` slices run back to back with the counter read once, at their
  // end: reading it costs more than a slice's bookkeeping, and the lead is worth hundreds
  // of slices, so a handful between two readings changes nothing but the cost.
  int64_t After_Slices(int64_t now, bool sync, uint32_t count) {
    if (count > 1) deadline += step * static_cast<int64_t>(count - 1);
    return After_Slice(now, sync);
  }
};

// How a wait for `until` is spent: asleep up to `spin` before it, then spinning.
struct Pacing_Wait {
  int64_t sleep_ticks;  // 0: no sleep
};
inline Pacing_Wait Pacing_Plan_Wait(int64_t now, int64_t until, int64_t spin) {
  const int64_t left = until - now;
  return Pacing_Wait{left > spin ? left - spin : 0};
}
