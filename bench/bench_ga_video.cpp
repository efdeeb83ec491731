// The Gate Array's per-tick video work with the monitor behind it: two fetches per
// microsecond, one pixel stage and one monitor tick per 16 MHz tick, on a standard
// picture (64-microsecond lines, 312-line frames, mode 1 text-like bytes). Reports
// emulated ticks per host second; the machine needs 16 million per emulated second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "core/chips/gate_array.h"
#include "core/chips/memory.h"
#include "core/chips/monitor.h"

namespace {

void BM_GA_Pixel_And_Monitor(benchmark::State& state) {
  auto ga = std::make_unique<GateArrayState>();
  auto monitor = std::make_unique<MonitorState>();
  GA_Construct(ga.get());
  Monitor_Construct(monitor.get());
  uint32_t hsync = 0, vsync = 0, dispen = 1, ma[14] = {}, ra[3] = {};
  ga->CRTC_HSYNC = &hsync;
  ga->CRTC_VSYNC = &vsync;
  ga->CRTC_DISPEN = &dispen;
  for (int i = 0; i < 14; ++i) ga->CRTC_MA[i] = &ma[i];
  for (int i = 0; i < 3; ++i) ga->CRTC_RA[i] = &ra[i];
  for (int p = 0; p < 16; ++p) ga->Inks[p] = static_cast<uint8_t>(p);
  for (uint32_t i = 0; i < RAM_Bank_Size; ++i) EmulatedMemory.Base_RAM[i] = static_cast<uint8_t>(i * 37);

  uint32_t microsecond = 0, line = 0;
  uint64_t ticks = 0;
  for (auto _ : state) {
    // One microsecond: the CRTC pins change at its start, as its step would set them.
    const uint32_t character = microsecond & 63;
    hsync = character >= 46 && character < 60;
    vsync = line >= 240 && line < 248;
    dispen = character < 40 && line < 200;
    const uint32_t address = (line >> 3) * 40 + character;
    for (int i = 0; i < 10; ++i) ma[i] = (address >> i) & 1;
    for (int i = 0; i < 3; ++i) ra[i] = (line >> i) & 1;
    for (uint32_t phase = 0; phase < 16; ++phase) {
      if (phase == 0) ga->Fetch_Half = 0;
      if (phase == 8) ga->Fetch_Half = 1;
      if (phase == 5 || phase == 13) GA_Fetch_Video_Byte(ga.get());
      ga->Phase = (phase + 1) & 15;
      GA_Pixel_Tick(ga.get(), monitor.get());
    }
    if (character == 63) {
      GA_Count_HSYNC_Interrupt(ga.get());
      if (++line == 312) line = 0;
    }
    ++microsecond;
    ticks += 16;
  }
  state.counters["ticks_per_s"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
  state.counters["frames"] = static_cast<double>(Counter_Frame_Per_Second.load());
}
BENCHMARK(BM_GA_Pixel_And_Monitor);

}  // namespace

BENCHMARK_MAIN();
