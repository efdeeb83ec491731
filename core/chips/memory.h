// The emulated memories: base RAM, the lower ROM, the extension banks, the 256 upper
// ROM slots, the Plus cartridge pages and the image of the Plus I/O page. They are
// fixed-size process-wide arrays, so every address handed to the front end stays valid
// for the life of the process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr size_t RAM_Bank_Size = 0x10000;  // 64 KB
constexpr size_t ROM_Size = 0x4000;        // 16 KB
constexpr int Extension_Bank_Count = 64;
constexpr int Upper_ROM_Slot_Count = 256;
constexpr int Cartridge_Page_Slots = 32;

struct EmulatedMemoryArea {
  uint8_t Base_RAM[RAM_Bank_Size];  // the video fetch reads only this memory
  uint8_t Lower_ROM[ROM_Size];
  uint8_t Extension_RAM[Extension_Bank_Count][RAM_Bank_Size];  // bank 0: a 6128's second 64 KB
  uint8_t Upper_ROM[Upper_ROM_Slot_Count][ROM_Size];           // slot 0 BASIC, slot 7 disc ROM
  uint32_t ROM_Slot_Loaded[Upper_ROM_Slot_Count];              // 1 = slot holds a loaded image
  uint8_t Cartridge[Cartridge_Page_Slots][ROM_Size];           // 0xFF throughout without a cartridge
  uint8_t ASIC_Page[ROM_Size];                                 // Plus I/O page #4000-#7FFF
};

extern EmulatedMemoryArea EmulatedMemory;
// Scratch 64 KB view built for the debugger by the two view calls.
extern uint8_t Memory_View[RAM_Bank_Size];

// 1 while an upper ROM image loaded through Core_Load_EXT_ROM into a slot other than 7
// is still there. With it 0 the classic machines show slot 0 (BASIC) for every
// selection but 7, as a CPC without expansion ROMs does.
extern std::atomic<uint32_t> Extension_ROM_Active;

// Non-zero while a cartridge is loaded (its page count). The cartridge loader keeps
// it; the memory map only asks whether it is 0.
extern std::atomic<uint32_t> Cartridge_Pages_Loaded;

// Number of 64 KB banks the RAM configuration register may select, by the
// Extension_Memory code; 0 = no banking at all.
uint32_t Memory_Bank_Count();
// 128 KB banking is on for a 6128 or 6128 Plus, or with any extension.
bool Memory_Banking_On();
