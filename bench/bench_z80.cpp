// The bare processor on a long instruction mix (loads, arithmetic, stack, calls, jumps,
// CB, ED, DD and FD forms),
// its pins served by a flat 64 KB RAM. Reports emulated T-states per host second; the
// machine needs 4 million of them per emulated second.
#include <benchmark/benchmark.h>

#include "tests/core/z80/bare_z80.h"

namespace {

void Load_Mix(z80test::BareZ80& z) {
  z.Load(0x0000, {
                     0x31, 0x00, 0xF0,  // LD SP,F000
                     0x21, 0x00, 0x80,  // LD HL,8000
                     0x06, 0x00,        // LD B,0
                     // loop:
                     0x7E,              // LD A,(HL)
                     0x80,              // ADD A,B
                     0x77,              // LD (HL),A
                     0x23,              // INC HL
                     0xA9,              // XOR C
                     0x4F,              // LD C,A
                     0xC5,              // PUSH BC
                     0xD1,              // POP DE
                     0xCD, 0x30, 0x00,  // CALL 0030
                     0x10, 0xF3,        // DJNZ loop
                     0xC3, 0x06, 0x00,  // JP 0006
                 });
  z.Load(0x0030, {
                     0xE6, 0x7F,        // AND 7F
                     0x3A, 0x00, 0x90,  // LD A,(9000)
                     0xEB,              // EX DE,HL
                     0x29,              // ADD HL,HL
                     0xEB,              // EX DE,HL
                     0xCB, 0x11,        // RL C
                     0xDD, 0x23,        // INC IX
                     0xDD, 0x7E, 0x02,  // LD A,(IX+2)
                     0xED, 0x44,        // NEG
                     0xFD, 0xCB, 0x01, 0x46,  // BIT 0,(IY+1)
                     0xC9,              // RET
                 });
}

void BM_Z80_TStates(benchmark::State& state) {
  auto* z = new z80test::BareZ80();
  Load_Mix(*z);
  z->cpu.IX = 0x8800;
  z->cpu.IY = 0x9800;
  uint64_t halves = 0;
  for (auto _ : state) {
    for (int i = 0; i < 2000; ++i) benchmark::DoNotOptimize(z->Half());
    halves += 2000;
  }
  state.counters["T-states/s"] = benchmark::Counter(static_cast<double>(halves / 2), benchmark::Counter::kIsRate);
  delete z;
}
BENCHMARK(BM_Z80_TStates);

}  // namespace

BENCHMARK_MAIN();
