/*
 * Holds the emulated memories and fills the ROM, upper-ROM and cartridge images with 0xFF before
 * anything loads. ROM loading and unloading update each slot's loaded and extension marks, then
 * recompute Extension_ROM_Active. Banking questions are answered from the atomic Extension_Memory
 * and Machine_Type settings. The debugger views assemble a 64 KB picture of the current map in the
 * shared Memory_View, so each call overwrites the view returned by the previous one.
 */
#include "core/chips/memory.h"

#include <cstring>
#include <string>

#include "core/Core.h"
#include "core/chips/gate_array.h"
#include "core/config.h"
#include "core/util.h"

EmulatedMemoryArea EmulatedMemory;
uint8_t Memory_View[RAM_Bank_Size];
std::atomic<uint32_t> Extension_ROM_Active{0};
std::atomic<uint32_t> Cartridge_Pages_Loaded{0};

namespace {

// 1 for a slot whose image came through Core_Load_EXT_ROM (rather than being the BASIC
// that Core_Load_ROM puts into slot 0): those are what Extension_ROM_Active counts.
uint32_t Slot_Loaded_As_Extension[Upper_ROM_Slot_Count];

// The disc ROM slot never counts as an extension, even when it was loaded through
// Core_Load_EXT_ROM.
constexpr uint8_t Disc_ROM_Slot = 7;

// Stores 1 as soon as it finds one slot, other than 7, that is both loaded and marked as an
// extension; otherwise it stores 0.
void Recount_Extension_ROMs() {
  uint32_t active = 0;
  for (int slot = 0; slot < Upper_ROM_Slot_Count; ++slot) {
    if (slot != Disc_ROM_Slot && EmulatedMemory.ROM_Slot_Loaded[slot] && Slot_Loaded_As_Extension[slot]) {
      active = 1;
      break;
    }
  }
  Extension_ROM_Active = active;
}

// Unloaded memories read 0xFF, as empty sockets and an absent cartridge do.
struct Memory_Init_Object {
  // Runs during static initialisation of this unit, after EmulatedMemory has been zero-filled.
  Memory_Init_Object() {
    std::memset(EmulatedMemory.Lower_ROM, 0xFF, sizeof EmulatedMemory.Lower_ROM);
    std::memset(EmulatedMemory.Upper_ROM, 0xFF, sizeof EmulatedMemory.Upper_ROM);
    std::memset(EmulatedMemory.Cartridge, 0xFF, sizeof EmulatedMemory.Cartridge);
  }
} Memory_Init;

}  // namespace

uint32_t Memory_Bank_Count() {
  // Indexed by extension code, so code 3 gives 4 banks; code 0 or any code from 8 up falls through
  // to the machine model.
  static constexpr uint32_t Banks[8] = {0, 1, 2, 4, 8, 16, 32, 64};
  const uint8_t code = core::Extension_Memory.load(std::memory_order_relaxed);
  if (code != 0 && code < 8) return Banks[code];
  // No extension: a 128 KB model still has its second 64 KB as bank 0.
  return Memory_Banking_On() ? 1 : 0;
}

bool Memory_Banking_On() {
  const uint8_t code = core::Extension_Memory.load(std::memory_order_relaxed);
  if (code != 0 && code < 8) return true;
  const uint8_t machine = core::Machine_Type.load(std::memory_order_relaxed);
  return machine == core::Machine_CPC6128 || machine == core::Machine_6128Plus;
}

// ---- ROM loading ------------------------------------------------------------------

void Core_Load_ROM(const uint8_t* lower, const uint8_t* upper0) {
  if (lower == nullptr || upper0 == nullptr) {
    Core_Util_Console_Push("Chargement ROM refusé : image absente\r\n", 1);
    return;
  }
  // Each image must hold at least ROM_Size (16 KB) bytes.
  std::memcpy(EmulatedMemory.Lower_ROM, lower, ROM_Size);
  std::memcpy(EmulatedMemory.Upper_ROM[0], upper0, ROM_Size);
  EmulatedMemory.ROM_Slot_Loaded[0] = 1;
  // BASIC in slot 0 is not an extension, so loading it alone leaves Extension_ROM_Active at 0.
  Slot_Loaded_As_Extension[0] = 0;
  Recount_Extension_ROMs();
}

void Core_Unload_ROM() {
  std::memset(EmulatedMemory.Lower_ROM, 0xFF, ROM_Size);
  std::memset(EmulatedMemory.Upper_ROM[0], 0xFF, ROM_Size);
  EmulatedMemory.ROM_Slot_Loaded[0] = 0;
  Slot_Loaded_As_Extension[0] = 0;
  Recount_Extension_ROMs();
}

void Core_Load_EXT_ROM(const uint8_t* image, uint16_t slot) {
  // The slot arrives as 16 bits, so values from 256 to 65535 are refused here along with a null
  // image.
  if (image == nullptr || slot >= Upper_ROM_Slot_Count) {
    Core_Util_Console_Push("Chargement ROM refusé : emplacement " + std::to_string(slot) + " invalide\r\n", 1);
    return;
  }
  std::memcpy(EmulatedMemory.Upper_ROM[slot], image, ROM_Size);
  EmulatedMemory.ROM_Slot_Loaded[slot] = 1;
  Slot_Loaded_As_Extension[slot] = 1;
  Recount_Extension_ROMs();
}

void Core_Unload_EXT_ROM(uint8_t slot) {
  std::memset(EmulatedMemory.Upper_ROM[slot], 0xFF, ROM_Size);
  EmulatedMemory.ROM_Slot_Loaded[slot] = 0;
  Slot_Loaded_As_Extension[slot] = 0;
  Recount_Extension_ROMs();
}

// ---- Debugger views ---------------------------------------------------------------

uint8_t Core_GA_Active_UPPER_ROM() { return GA_Get_Active_Upper_ROM(&Gate_Array); }

uint8_t* Core_GA_Get_Current_Memory_Address(uint16_t address) { return GA_Get_Memory_Pointer(&Gate_Array, address); }

uint8_t* Core_GA_Get_Current_Memory_Address_RAM(uint16_t address) {
  // Starts from base RAM and overlays the selected bank according to the RAM configuration;
  // configuration 0 leaves base RAM as it is.
  std::memcpy(Memory_View, EmulatedMemory.Base_RAM, RAM_Bank_Size);
  if (Memory_Banking_On()) {
    // Masking with 63 keeps the bank index inside the 64 extension banks.
    const uint8_t* bank = EmulatedMemory.Extension_RAM[Gate_Array.RAM_Bank & (Extension_Bank_Count - 1)];
    const uint8_t config = Gate_Array.RAM_Configuration & 7;
    switch (config) {
      case 1:
        std::memcpy(Memory_View + 0xC000, bank + 0xC000, ROM_Size);
        break;
      case 2:
        std::memcpy(Memory_View, bank, RAM_Bank_Size);
        break;
      case 3:
        std::memcpy(Memory_View + 0x4000, EmulatedMemory.Base_RAM + 0xC000, ROM_Size);
        std::memcpy(Memory_View + 0xC000, bank + 0xC000, ROM_Size);
        break;
      case 4:
      case 5:
      case 6:
      case 7:
        // Configurations 4 to 7 put the bank's block (config - 4) at #4000; for example,
        // configuration 5 copies the bank's bytes from #4000 to #7FFF.
        std::memcpy(Memory_View + 0x4000, bank + (config - 4) * ROM_Size, ROM_Size);
        break;
      default:
        break;
    }
  }
  return Memory_View + address;
}

uint8_t* Core_GA_Get_Current_Memory_Address_ROM(uint16_t address) {
  // Only #4000 to #FFFF is cleared, because the lower ROM then overwrites #0000 to #3FFF; #4000 to
  // #BFFF reads 0.
  std::memset(Memory_View + 0x4000, 0, RAM_Bank_Size - 0x4000);
  // With CRTC type 3 and a loaded cartridge, cartridge page 0 appears in place of the lower ROM.
  const bool cartridge = core::CRTC_Type.load(std::memory_order_relaxed) == 3 &&
                         Cartridge_Pages_Loaded.load(std::memory_order_relaxed) != 0;
  std::memcpy(Memory_View, cartridge ? EmulatedMemory.Cartridge[0] : EmulatedMemory.Lower_ROM, ROM_Size);
  std::memcpy(Memory_View + 0xC000, GA_Get_Upper_ROM_Address(&Gate_Array), ROM_Size);
  return Memory_View + address;
}

bool Core_GA_Memory_Address_In_ROM(uint16_t address, uint8_t* romNumber) {
  // The scratch byte lets callers pass a null romNumber.
  uint8_t scratch = 0;
  return GA_Address_In_ROM(&Gate_Array, address, romNumber != nullptr ? romNumber : &scratch);
}

uint8_t Core_GA_Page_RAM(uint16_t address) { return GA_Get_RAM_Page(&Gate_Array, address); }
