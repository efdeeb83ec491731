// The cassette deck's per-microsecond tick, playing and recording a square wave with the
// motor on. Reports ticks per host second; the machine needs one million per emulated
// second.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/media/tape.h"

namespace {

// Holds a deck wired to its own motor line, write level and level ring, playing a 1 MiB tape whose
// bytes the vector owns.
struct Bench {
  uint32_t motor = 1;
  uint32_t write_level = 0;
  uint8_t ring[Tape_Level_Ring_Size] = {};
  std::vector<uint8_t> tape;
  TapeDeckState deck{&motor, &write_level, ring};

  Bench() : tape(1 << 20) {
    // Bytes alternate in runs of 15: bytes 0 to 14 are 0xA8, bytes 15 to 29 are 0x58, and so on,
    // giving a square wave with a 30-byte period.
    for (size_t i = 0; i < tape.size(); ++i) tape[i] = (i / 15) % 2 ? 0x58 : 0xA8;
    deck.Tape_Samples = tape.data();
    deck.Tape_Data_Size = static_cast<uint32_t>(tape.size());
    Tape_Reset_Position(&deck, 1);
    deck.Tape_Inserted = 1;
    deck.Tape_Running = 1;
  }
};

void BM_Tape_Tick_Play(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) Tape_Tick(&b.deck);
    // Near the end the position goes back to the start, so each later batch runs on tape data.
    if (b.deck.Position >= b.tape.size() - 100) Tape_Reset_Position(&b.deck, 1);
    // Set again after every batch, so each timed batch starts with the deck running, whatever the
    // ticks or the reset left.
    b.deck.Tape_Running = 1;
    benchmark::DoNotOptimize(b.deck.Tape_Read_Level);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Tape_Tick_Play);

void BM_Tape_Tick_Record(benchmark::State& state) {
  Bench b;
  b.deck.Tape_Record_Mode = 1;
  uint32_t t = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      // The level flips every 333 ticks: t from 1 to 332 gives 0, and 333 to 665 gives 1.
      b.write_level = (++t / 333) & 1;
      Tape_Tick(&b.deck);
    }
    if (b.deck.Position >= b.tape.size() - 100) Tape_Reset_Position(&b.deck, 1);
    b.deck.Tape_Running = 1;
    // Record mode is restored along with running, so every batch keeps timing a recording deck.
    b.deck.Tape_Record_Mode = 1;
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Tape_Tick_Record);

}  // namespace

BENCHMARK_MAIN();
