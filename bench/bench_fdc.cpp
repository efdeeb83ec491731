// The floppy controller's clock with the disk turning: idle (the decoder walking the
// track) and during a READ DATA that runs through the whole track. Reports controller
// ticks per host second; the machine needs four million per emulated second.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/config.h"
#include "core/disk/fdc.h"
#include "core/disk/raw_tracks.h"
#include "core/util.h"

namespace {

uint8_t Image_Marker = 0;

// A data-format track of nine 512-byte sectors, laid out as the controller expects it.
void Lay_Track() {
  uint8_t* t = Disk_Track_Bytes(0, 0, 0);
  std::memset(t, 0x4E, Disk_Track_Capacity);
  uint32_t p = 80;
  auto put = [&](uint8_t b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) t[p++] = b;
  };
  auto crc_of = [&](uint32_t from) {
    uint16_t crc = 0xFFFF;
    for (uint32_t i = from; i < p; ++i) Core_Util_CRC16_CCITT_Update(&crc, t[i]);
    t[p++] = static_cast<uint8_t>(crc >> 8);
    t[p++] = static_cast<uint8_t>(crc);
  };
  put(0x00, 12);
  put(0xC2, 3);
  put(0xFC, 1);
  put(0x4E, 50);
  for (uint8_t r = 0xC1; r <= 0xC9; ++r) {
    put(0x00, 12);
    uint32_t from = p;
    put(0xA1, 3);
    put(0xFE, 1);
    t[p++] = 0;
    t[p++] = 0;
    t[p++] = r;
    t[p++] = 2;
    crc_of(from);
    put(0x4E, 22);
    put(0x00, 12);
    from = p;
    put(0xA1, 3);
    put(0xFB, 1);
    put(0xE5, 512);
    crc_of(from);
    put(0x4E, 0x52);
  }
}

struct Rig {
  uint32_t high = 1;
  uint32_t address[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  uint8_t data = 0xFF;
  uint8_t r = 0;
  FDCState fdc{};

  Rig() {
    core::Drive_Interface_Active = 1;
    Disk_Geometry.Drive_Image[0] = &Image_Marker;
    Disk_Geometry.Drive_Sides[0] = 1;
    Lay_Track();
    FDCBusLinks links;
    links.IORQ = &high;
    links.RD = &high;
    links.WR = &high;
    links.Address_Pins = address;
    links.Data_Bus = &data;
    links.R_Register = &r;
    FDC_Connect(fdc, links);
    FDC_Reset(fdc);
    fdc.Motor = 1;
    fdc.Spin_Counter = FDC_Spin_Ceiling;
  }
  void Run(int n) {
    for (int i = 0; i < n; i += 4) {
      FDC_Clock_Tick(fdc, 1);
      FDC_Clock_Tick(fdc, 0);
      FDC_Clock_Tick(fdc, 1);
      FDC_Clock_Tick(fdc, 0);
      ++r;
    }
  }
};

void BM_FDC_Tick_Idle(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    rig.Run(4000);
    benchmark::DoNotOptimize(rig.fdc.Position);
  }
  state.SetItemsProcessed(state.iterations() * 4000);
}
BENCHMARK(BM_FDC_Tick_Idle);

void BM_FDC_Tick_Read_Data(benchmark::State& state) {
  Rig rig;
  const uint8_t command[9] = {0x46, 0x00, 0x00, 0x00, 0xC1, 0x02, 0xC9, 0x2A, 0xFF};
  for (auto _ : state) {
    if (rig.fdc.Phase == 0 || rig.fdc.Phase == 3) {
      rig.fdc.Phase = 0;
      rig.fdc.MSR = 0x80;
      rig.fdc.Command = command[0] & 0x1F;
      rig.fdc.Phase = 1;
      for (uint8_t i = 0; i < 9; ++i) {
        rig.fdc.Command_Index = i;
        FDC_Command_Phase(rig.fdc, command[i], i);
      }
    }
    rig.Run(4000);
    rig.fdc.Data_Waiting = 0;  // the processor keeps up
    benchmark::DoNotOptimize(rig.fdc.Data_To_CPU);
  }
  state.SetItemsProcessed(state.iterations() * 4000);
}
BENCHMARK(BM_FDC_Tick_Read_Data);

}  // namespace

BENCHMARK_MAIN();
