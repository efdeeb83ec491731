// Cost of the CRTC on the hot path: one microsecond of emulated time is two steps of the
// chosen type plus the sync events of phases 1, 2 and 4. Reports emulated microseconds
// per second of host time.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/chips/crtc.h"
#include "core/config.h"

namespace {

template <int Type>
void BM_CrtcMicrosecond(benchmark::State& state) {
  static uint32_t clk = 0;
  CRTCState c{};
  CRTCLinks links{};
  links.CLK = &clk;
  CRTC_Connect(&c, links);
  CRTC_Reset(&c);
  const uint8_t regs[][2] = {{0, 63}, {1, 40}, {2, 46}, {3, 0x8E}, {4, 38}, {6, 25}, {7, 30}, {9, 7}, {12, 0x30}};
  for (const auto& r : regs) CRTC_Write_Register(&c, r[0], r[1]);
  uint64_t us = 0;
  for (auto _ : state) {
    clk = 0;
    if (Type == 0) CRTC_Type0_Step(&c);
    if (Type == 1) CRTC_Type1_Step(&c);
    if (Type == 2) CRTC_Type2_Step(&c);
    CRTC_Apply_Sync_Events(&c, Type, 1);
    CRTC_Apply_Sync_Events(&c, Type, 2);
    CRTC_Apply_Sync_Events(&c, Type, 4);
    clk = 1;
    if (Type == 0) CRTC_Type0_Step(&c);
    if (Type == 1) CRTC_Type1_Step(&c);
    if (Type == 2) CRTC_Type2_Step(&c);
    benchmark::DoNotOptimize(c.MA);
    ++us;
  }
  state.counters["emulated_us_per_s"] = benchmark::Counter(static_cast<double>(us), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_CrtcMicrosecond<0>);
BENCHMARK(BM_CrtcMicrosecond<1>);
BENCHMARK(BM_CrtcMicrosecond<2>);

BENCHMARK_MAIN();
