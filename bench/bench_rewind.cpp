// What one rewind capture costs on a 6128 playing Kung Fu Guns, in its three places:
// the emulation thread (the internal-data image the core writes at its safe point, and
// the finished picture copied beside it), the packing worker (Zstandard level 1, as the
// ring packs), and a step's restore (unpack and set the machine). The "packed_bytes"
// counter is what one capture keeps in the ring.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Core.h"
#include "bench/bench_data.h"
#include "tools/cpc_driver.h"

namespace {

using bench::Read;
using bench::Testdata;

struct Game {
  bool ready = false;
  CoreParamOut out{};
  uint32_t image_size = 0, frame_size = 0;
  std::vector<uint8_t> staging, packed, unpacked;
};

// A 6128 with the disc ROM, RUN"kfguns typed, a key pressed past its title: in play.
Game& In_Play() {
  static Game game;
  static bool tried = false;
  if (tried) return game;
  tried = true;
  std::vector<uint8_t> os, basic, amsdos, dsk;
  if (!Read(Testdata("roms/os6128_en.rom"), os) ||
      !Read(Testdata("roms/basic11_en.rom"), basic) ||
      !Read(Testdata("roms/amsdos_plus.rom"), amsdos) ||
      !Read(Testdata("media/kfguns.dsk"), dsk)) {
    return game;
  }
  const CoreInitParams p = cpcdriver::Make_Params(*cpcdriver::Find_Model("6128"));
  Core_Initialize_Emulator(&p, &game.out);
  Core_Load_ROM(cpcdriver::Pad_ROM(os).data(), cpcdriver::Pad_ROM(basic).data());
  Core_Load_EXT_ROM(cpcdriver::Pad_ROM(amsdos).data(), 7);
  DiskLoadRequest request{};
  DiskInfo info{};
  request.File_Bytes = dsk.data();
  request.File_Size = static_cast<uint32_t>(dsk.size());
  if (Core_Disk_Load_DSK_File(&request, &info) != 1) return game;
  Core_Hard_Reset();
  cpcdriver::Run_Frames(150);
  for (const char* text : {"run\"kfguns\\n", " "}) {
    cpcdriver::Typist typist;
    typist.Start(cpcdriver::Unescape(text));
    cpcdriver::Run_Frames(text[0] == ' ' ? 200 : 3000, [&] { typist.On_Frame(); });
  }
  game.image_size = Core_Get_Internal_Data_Size();
  game.frame_size = game.out.Frame_Buffer_Size;
  const size_t whole = static_cast<size_t>(game.image_size) + game.frame_size;
  game.staging.resize(whole);
  game.packed.resize(ZSTD_compressBound(whole));
  game.unpacked.resize(whole);
  game.ready = true;
  return game;
}

void Take(Game& g) {
  std::memcpy(g.staging.data() + g.image_size, g.out.Frame_Buffer, g.frame_size);
  Core_Get_Internal_Data(g.staging.data(), g.image_size, 0);
}

void BM_Capture_EmulationThread(benchmark::State& state) {
  Game& g = In_Play();
  if (!g.ready) {
    state.SkipWithError("test data missing (6128 ROMs, amsdos_plus.rom, kfguns.dsk)");
    return;
  }
  for (auto _ : state) {
    Take(g);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Capture_EmulationThread)->Unit(benchmark::kMicrosecond);

void BM_Capture_Pack(benchmark::State& state) {
  Game& g = In_Play();
  if (!g.ready) {
    state.SkipWithError("test data missing");
    return;
  }
  ZSTD_CCtx* context = ZSTD_createCCtx();
  size_t packed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cpcdriver::Run_Frames(5);  // the next capture, five frames on
    Take(g);
    state.ResumeTiming();
    packed = ZSTD_compressCCtx(context, g.packed.data(), g.packed.size(), g.staging.data(), g.staging.size(), 1);
  }
  ZSTD_freeCCtx(context);
  state.counters["packed_bytes"] = static_cast<double>(packed);
}
BENCHMARK(BM_Capture_Pack)->Unit(benchmark::kMicrosecond);

void BM_Restore(benchmark::State& state) {
  Game& g = In_Play();
  if (!g.ready) {
    state.SkipWithError("test data missing");
    return;
  }
  Take(g);
  const size_t packed = ZSTD_compress(g.packed.data(), g.packed.size(), g.staging.data(), g.staging.size(), 1);
  for (auto _ : state) {
    ZSTD_decompress(g.unpacked.data(), g.unpacked.size(), g.packed.data(), packed);
    Core_Set_Internal_Data(g.unpacked.data(), g.image_size);
    std::memcpy(g.out.Frame_Buffer, g.unpacked.data() + g.image_size, g.frame_size);
  }
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
