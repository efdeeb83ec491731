// Fuzz entry point: the internal-data image put back with Core_Set_Internal_Data. The
// input stands for the chip records of the image (the part with values to check); RAM
// and the picture come from a reference image. Whatever the records hold, the machine
// must run on them. The raw input is also handed over as a whole image: shorter than the
// image, it must be refused with nothing changed.
#include <cstring>
#include <vector>

#include "core/Core.h"
#include "core/chips/memory.h"
#include "core/machine/sna.h"
#include "tests/fuzz/builders.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr uint32_t Records_Offset = 2 * 65536 + 350 * 1024 * 4;

void Put_Machine() {
  static std::vector<uint8_t> rom(16384, 0x00);
  // LD HL,#4000 ; INC (HL) ; JR back: a machine that writes RAM.
  const uint8_t loop[] = {0x21, 0x00, 0x40, 0x34, 0x18, 0xFD};
  // No media: the start-up clears the block counters their release goes by.
  Core_Disk_Eject(0);
  Core_Disk_Eject(1);
  Core_Tape_Eject();
  std::memcpy(rom.data(), loop, sizeof loop);
  CoreInitParams p{};
  p.Machine_Type = 2;
  Core_Initialize_Emulator(&p, nullptr);
  Core_Load_ROM(rom.data(), rom.data());
}

void Run(uint32_t ticks) {
  uint8_t done = 0, frame = 0;
  uint16_t unknown = 0;
  for (uint32_t i = 0; i < ticks; ++i) Core_Execute_Emulation(&done, &frame, &unknown);
}

const std::vector<uint8_t>& Reference_Image() {
  static std::vector<uint8_t> image = [] {
    Put_Machine();
    Run(16 * 30000);
    std::vector<uint8_t> i(Snapshot_Internal_Data_Size());
    Core_Get_Internal_Data(i.data(), static_cast<uint32_t>(i.size()), 0);
    return i;
  }();
  return image;
}

}  // namespace

namespace fuzz {

std::vector<Seed> Built_Internal_Data() {
  Setup_Core();
  const std::vector<uint8_t>& image = Reference_Image();
  std::vector<Seed> seeds;
  seeds.push_back({"records_running.bin", std::vector<uint8_t>(image.begin() + Records_Offset, image.end())});
  Put_Machine();
  std::vector<uint8_t> fresh(Snapshot_Internal_Data_Size());
  Core_Get_Internal_Data(fresh.data(), static_cast<uint32_t>(fresh.size()), 0);
  seeds.push_back({"records_power_on.bin", std::vector<uint8_t>(fresh.begin() + Records_Offset, fresh.end())});
  return seeds;
}

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Setup_Core();
  const std::vector<uint8_t>& reference = Reference_Image();
  static bool placed = false;
  if (!placed) {
    Put_Machine();
    placed = true;
  }
  if (size > 0xFFFFFFFFu) return 0;
  const uint32_t needed = Snapshot_Internal_Data_Size();
  fuzz::Check(needed == reference.size(), "the machine keeps its image size");

  // The input as a whole image.
  const uint64_t before = fuzz::Hash(EmulatedMemory.Base_RAM, RAM_Bank_Size);
  const uint32_t taken = Core_Set_Internal_Data(data, static_cast<uint32_t>(size));
  if (size < needed) {
    fuzz::Check(taken == 0, "an image too short is refused");
    fuzz::Check(fuzz::Hash(EmulatedMemory.Base_RAM, RAM_Bank_Size) == before, "a refused image changes nothing");
  } else {
    fuzz::Check(taken == needed, "an image is read to its size");
  }

  // The input as the records of the reference image: only the records part is put back
  // from the reference before the input goes over it (the image is 1.5 MB).
  static std::vector<uint8_t> image = reference;
  std::memcpy(image.data() + Records_Offset, reference.data() + Records_Offset, needed - Records_Offset);
  std::memcpy(image.data() + Records_Offset, data, size < needed - Records_Offset ? size : needed - Records_Offset);
  fuzz::Check(Core_Set_Internal_Data(image.data(), needed) == needed, "a whole image is taken");
  ++fuzz::Reached.Accepted;
  // 25 us (a few instructions, every chip's counters stepping); thirty-one scan lines on
  // the long path, which one input in 64 takes under libFuzzer (it costs eighty short
  // ones), drawn from every byte (a mutation keeps the ends Input_Hash reads).
  Run(fuzz::Takes_Long_Path(fuzz::Hash(data, size), 4) ? 16 * 2000 : 16 * 25);
  // The machine's own image of that state goes back in as it came out.
  static std::vector<uint8_t> again;
  again.assign(needed, 0);
  Core_Get_Internal_Data(again.data(), needed, 0);
  fuzz::Check(Core_Set_Internal_Data(again.data(), needed) == needed, "the machine's own image is taken back");
  fuzz::Drain_Console();
  return 0;
}
