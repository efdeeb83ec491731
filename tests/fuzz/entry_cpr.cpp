// Fuzz entry point: CPR cartridges. A reference cartridge and known ROMs are in place
// before each load; a refused file must change none of them.
#include <cstring>
#include <vector>

#include "core/Core.h"
#include "core/chips/memory.h"
#include "core/media/cpr.h"
#include "tests/fuzz/builders.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

uint64_t Memory_State() {
  uint64_t h = fuzz::Hash(&Cartridge_Info, sizeof Cartridge_Info);
  h = fuzz::Hash(EmulatedMemory.Cartridge, sizeof EmulatedMemory.Cartridge, h);
  h = fuzz::Hash(EmulatedMemory.Lower_ROM, sizeof EmulatedMemory.Lower_ROM, h);
  h = fuzz::Hash(EmulatedMemory.Upper_ROM[0], sizeof EmulatedMemory.Upper_ROM[0], h);
  h = fuzz::Hash(EmulatedMemory.Upper_ROM[7], sizeof EmulatedMemory.Upper_ROM[7], h);
  h = fuzz::Hash(EmulatedMemory.ROM_Slot_Loaded, sizeof EmulatedMemory.ROM_Slot_Loaded, h);
  return fuzz::Hash(&Cartridge_Pages_Loaded, sizeof Cartridge_Pages_Loaded, h);
}

void Put_References() {
  static const std::vector<uint8_t> cartridge = fuzz::Small_CPR();
  static std::vector<uint8_t> rom(16384);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 5 + 1);
  Core_Load_ROM(rom.data(), rom.data());
  Core_Load_EXT_ROM(rom.data(), 7);
  fuzz::Check(Core_File_Load_CPR_Cartridge(cartridge.data(), static_cast<uint32_t>(cartridge.size()), 0),
              "the reference cartridge loads");
}

// The state with the references in place, taken each time they are put back: a refused
// file leaves it as it was, so it holds from one input to the next.
uint64_t Reference_State = 0;

void Put_Reference_State() {
  Put_References();
  Reference_State = Memory_State();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Setup_Core();
  static bool placed = false;
  if (!placed) {
    Put_Reference_State();
    placed = true;
  }
  if (size > 0xFFFFFFFFu) return 0;
  const uint32_t length = static_cast<uint32_t>(size);
  const uint16_t flag = static_cast<uint16_t>(fuzz::Input_Hash(data, size) & 1);
  if (!Core_File_Load_CPR_Cartridge(data, length, flag)) {
    fuzz::Check(Memory_State() == Reference_State, "a refused cartridge changes no page and no ROM");
  } else {
    ++fuzz::Reached.Accepted;
    CartridgeInfo info;
    Core_File_Get_Cartridge_Info(&info);
    fuzz::Check(info.Page_Count >= 1 && info.Page_Count <= 32, "a loaded cartridge holds 1 to 32 pages");
    for (uint32_t n = 0; n < 32; ++n) {
      fuzz::Check(info.Pages[n] == nullptr || info.Pages[n] == EmulatedMemory.Cartridge[n],
                  "each page points at its own cartridge area");
      fuzz::Check(n < info.Page_Count || info.Pages[n] == nullptr, "no page beyond the page count");
    }
    fuzz::Check(Core_Disk_Check_File(data, length) == File_Kind_CPR, "a loaded cartridge is classified as one");
    Put_Reference_State();
  }
  fuzz::Drain_Console();
  return 0;
}
