// The PSG bench's own clock: with the machine stopped, a thread steps the core's sound
// generator by itself at 1 MHz of real time. It sleeps about a millisecond at a time and
// then runs the steps that came due in one batch, so the average rate is exact while a
// core stays mostly idle (the steps of one millisecond take a few tens of microseconds).
//
// Every call into the core's sound generator made while the bench runs (register writes
// and reads from the dialog, the steps of this clock, the scopes' reads of the rings)
// goes under PSG_Bench_Lock, so that none of them sees the generator half-changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

extern std::mutex PSG_Bench_Lock;
// 1 while the bench's clock and display threads are to run.
extern std::atomic<uint32_t> PSG_Dialog_Running;
// Microseconds of real time the clock has reached, and steps it has run, since it started.
extern std::atomic<uint64_t> PSG_Clock_Microseconds;
extern std::atomic<uint64_t> PSG_Clock_Steps;

// Where the clock takes its time and how it waits; the thread uses the host's clock and
// a real short sleep, a test may give its own.
struct PSG_Clock_Source {
  std::function<int64_t()> now_ns;
  std::function<void()> pause;  // about a millisecond
};
PSG_Clock_Source PSG_Clock_Host_Source();

// Steps run under one hold of the lock: the dialog's writes wait at most this long.
constexpr uint32_t PSG_Clock_Batch = 1000;

// Resets the counters and the generator, then paces steps until `stop` holds or the
// run flag falls. Never skips: a clock that fell behind runs the missing steps in
// batches until it has caught up.
// The clock's time 0 is `origin_ns` of the source (its first reading when negative).
void PSG_Clock_Run(const PSG_Clock_Source& source, const std::atomic<bool>& stop, int64_t origin_ns = -1);
// The bench's clock thread body (host clock).
void Thread_Emulation_PSG_CLOCK(const std::atomic<bool>& stop, int64_t origin_ns);
