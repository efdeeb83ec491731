// The whole machine at full speed: a 6128 idling at "Ready" and a 6128 running a BASIC
// loop that prints and scrolls; a 6128 Plus running the same loop from its system
// cartridge, and the cartridge's game title (sprites, raster interrupts). The "emulated_s_per_s" counter is emulated
// seconds per second of the benchmark's CPU time (3.0 = three times real time).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Core.h"
#include "bench/bench_data.h"
#include "tools/cpc_driver.h"

namespace {

using bench::Read;
using bench::Testdata;

constexpr uint64_t Ticks_Per_Frame = 19968ull * 16;  // 312 lines of 64 us

// Boots a 6128 to "Ready"; false when the ROMs are missing.
bool Boot_6128() {
  std::vector<uint8_t> os, basic;
  if (!Read(Testdata("roms/os6128_en.rom"), os) ||
      !Read(Testdata("roms/basic11_en.rom"), basic) || os.size() != 16384 || basic.size() != 16384) {
    return false;
  }
  const CoreInitParams p = cpcdriver::Make_Params(*cpcdriver::Find_Model("6128"));
  Core_Initialize_Emulator(&p, nullptr);
  Core_Load_ROM(os.data(), basic.data());
  cpcdriver::Run_Frames(150);
  return true;
}

// Boots a 6128 Plus from the system cartridge to its start menu; false when it is missing.
bool Boot_6128_Plus() {
  std::vector<uint8_t> cpr;
  if (!Read(Testdata("roms/system_cartridge_6128plus_en.cpr"), cpr)) return false;
  const CoreInitParams p = cpcdriver::Make_Params(*cpcdriver::Find_Model("6128plus"));
  Core_Initialize_Emulator(&p, nullptr);
  if (!Core_File_Load_CPR_Cartridge(cpr.data(), static_cast<uint32_t>(cpr.size()), 1)) return false;
  Core_Hard_Reset();
  cpcdriver::Run_Frames(120);
  return true;
}

void Type(const std::string& text) {
  cpcdriver::Typist typist;
  typist.Start(text);
  while (typist.Busy()) {
    cpcdriver::Run_Frames(1);
    typist.On_Frame();
  }
}

void Run(benchmark::State& state) {
  uint8_t instruction_done = 0, frame_done = 0;
  uint16_t unknown = 0;
  uint64_t ticks = 0;
  for (auto _ : state) {
    // In calls of up to 1,024 ticks, as the desktop program runs the machine.
    for (uint64_t left = Ticks_Per_Frame; left > 0;) {
      const uint32_t ran = Core_Execute_Slice(static_cast<uint32_t>(left < 1024 ? left : 1024), &instruction_done,
                                              &frame_done, &unknown);
      if (ran == 0) break;
      left -= ran;
    }
    ticks += Ticks_Per_Frame;
  }
  benchmark::DoNotOptimize(frame_done);
  state.counters["emulated_s_per_s"] =
      benchmark::Counter(static_cast<double>(ticks) / 16e6, benchmark::Counter::kIsRate);
}

void BM_Machine_6128_Idle_At_Ready(benchmark::State& state) {
  if (!Boot_6128()) {
    state.SkipWithError("test data missing: roms/os6128_en.rom, roms/basic11_en.rom (set CPC_TESTDATA)");
    return;
  }
  Run(state);
}
BENCHMARK(BM_Machine_6128_Idle_At_Ready)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_Machine_6128_Basic_Print_Loop(benchmark::State& state) {
  if (!Boot_6128()) {
    state.SkipWithError("test data missing: roms/os6128_en.rom, roms/basic11_en.rom (set CPC_TESTDATA)");
    return;
  }
  Type("10 PRINT \"SCROLLING\";I:I=I+1:GOTO 10\nRUN\n");
  Run(state);
}
BENCHMARK(BM_Machine_6128_Basic_Print_Loop)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_Machine_6128Plus_Basic_Print_Loop(benchmark::State& state) {
  if (!Boot_6128_Plus()) {
    state.SkipWithError("test data missing: roms/system_cartridge_6128plus_en.cpr (set CPC_TESTDATA)");
    return;
  }
  Type(std::string(1, cpcdriver::Key_F1));
  cpcdriver::Run_Frames(100);
  Type("10 PRINT \"SCROLLING\";I:I=I+1:GOTO 10\nRUN\n");
  Run(state);
}
BENCHMARK(BM_Machine_6128Plus_Basic_Print_Loop)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_Machine_6128Plus_Game_Title(benchmark::State& state) {
  if (!Boot_6128_Plus()) {
    state.SkipWithError("test data missing: roms/system_cartridge_6128plus_en.cpr (set CPC_TESTDATA)");
    return;
  }
  Type(std::string(1, cpcdriver::Key_F2));
  cpcdriver::Run_Frames(250);
  Run(state);
}
BENCHMARK(BM_Machine_6128Plus_Game_Title)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
