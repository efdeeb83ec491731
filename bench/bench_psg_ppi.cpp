// Cost of the sound generator's clock and of a PPI access, both run a million times per
// emulated second.
#include <benchmark/benchmark.h>

#include "core/chips/keyboard.h"
#include "core/chips/ppi.h"
#include "core/chips/psg.h"
#include "core/config.h"

namespace {

void BM_PSG_Clock_Tick(benchmark::State& state) {
  core::Sound_Output = 1;
  core::Voice_Mix = static_cast<uint8_t>(state.range(0));
  PSG_Hard_Reset(&PSG_AY);
  // Three tones, noise on B, envelope on C: every generator busy.
  const uint8_t registers[14] = {0x1C, 0x01, 0x8E, 0x00, 0xEF, 0x02, 0x07, 0x28, 15, 12, 0x10, 0x40, 0x00, 0x0E};
  for (int r = 0; r < 14; ++r) PSG_Write_Register(&PSG_AY, static_cast<uint16_t>(r), registers[r]);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) PSG_Clock_Tick(&PSG_AY);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PSG_Clock_Tick)->Arg(0)->Arg(1);

void BM_PPI_Bus_Access(benchmark::State& state) {
  PPIState ppi;
  PPI_Construct(&ppi);
  uint32_t low = 0, high = 1, a8 = 0;
  uint8_t data = 0;
  PPILinks links{};
  links.CS = &low;
  links.A9 = &high;  // port C
  links.A8 = &a8;
  links.IORQ = &low;
  links.WR = &low;
  links.RD = &high;
  links.Data = &data;
  PPI_Connect(&ppi, links);
  PPI_Reset(&ppi);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      data = static_cast<uint8_t>(i);
      PPI_Bus_Access(&ppi);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PPI_Bus_Access);

void BM_Key_Scan_Matrix(benchmark::State& state) {
  core::Mapping_Keyboard = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) Key_Scan_Matrix(Keyboard_Matrix);
}
BENCHMARK(BM_Key_Scan_Matrix)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
