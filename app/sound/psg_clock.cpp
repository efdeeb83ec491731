#include "app/sound/psg_clock.h"

#include <chrono>
#include <thread>

#include "app/sound/sound_out.h"
#include "core/Core.h"
#include "host/host.h"

std::mutex PSG_Bench_Lock;
std::atomic<uint32_t> PSG_Dialog_Running{0};
std::atomic<uint64_t> PSG_Clock_Microseconds{0};
std::atomic<uint64_t> PSG_Clock_Steps{0};

PSG_Clock_Source PSG_Clock_Host_Source() {
  // The host's clock (virtual under the headless host); the pause is real either way,
  // so a stop is seen within a millisecond.
  return {[] { return host::Now_Ns(); }, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }};
}

void PSG_Clock_Run(const PSG_Clock_Source& source, const std::atomic<bool>& stop, int64_t origin_ns) {
  PSG_Clock_Microseconds.store(0);
  PSG_Clock_Steps.store(0);
  {
    std::lock_guard<std::mutex> lock(PSG_Bench_Lock);
    Core_PSG_Initialize(0);
    // The reset leaves the envelope idle: the shape chosen before PLAY starts again.
    Core_PSG_Write_Register(13, Core_PSG_Read_Register(13));
    // The generator's cursors start again at 0: put them half a ring from the voices.
    for (uint16_t voice = 0; voice < 4; ++voice) Audio_Sync_PSG_Write_Cursor(voice);
  }
  const int64_t origin = origin_ns >= 0 ? origin_ns : source.now_ns();
  uint64_t steps = 0;
  auto running = [&] { return !stop.load(std::memory_order_relaxed) && PSG_Dialog_Running.load() == 1; };
  while (running()) {
    const int64_t elapsed = source.now_ns() - origin;
    const uint64_t due = elapsed > 0 ? static_cast<uint64_t>(elapsed) / 1000 : 0;
    PSG_Clock_Microseconds.store(due, std::memory_order_relaxed);
    while (steps < due && running()) {
      const uint64_t batch = std::min<uint64_t>(due - steps, PSG_Clock_Batch);
      {
        std::lock_guard<std::mutex> lock(PSG_Bench_Lock);
        for (uint64_t i = 0; i < batch; ++i) Core_PSG_Execute_Direct();
      }
      steps += batch;
      PSG_Clock_Steps.store(steps, std::memory_order_relaxed);
    }
    source.pause();
  }
}

void Thread_Emulation_PSG_CLOCK(const std::atomic<bool>& stop, int64_t origin_ns) {
  PSG_Clock_Run(PSG_Clock_Host_Source(), stop, origin_ns);
}
