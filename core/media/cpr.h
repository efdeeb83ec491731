// Plus cartridges: a CPR file is a RIFF container of form "AMS!" whose chunks "cb00" to
// "cb31" hold the cartridge's 16 KB banks. The loader copies them into the cartridge
// area of the emulated memory, which the Plus memory map reads.
#pragma once

#include <cstdint>

#include "core/Core.h"

// The largest cartridge file the loader takes (and the file readers read): the RIFF
// head, the 32 pages each in its chunk, and room for the chunks writers put beside them
// (an "fmt " chunk, notes, a picture), which the loader skips.
constexpr uint64_t Cartridge_Largest_File = 12 + 32 * (8 + 16384) + 256 * 1024;

// 1 when the file is at least 12 bytes long, starts with "RIFF" and has the form
// "AMS!" or "Ams!" at offset 8; 0 otherwise.
int Cartridge_Check_CPR(const uint8_t* bytes, uint32_t length);

// Walks the RIFF chunks (every size checked against the end of the file before use)
// and loads each bank chunk into a page cleared to zero first; pages without a chunk
// read 0xFF. Returns 0, changing nothing, with a console line, for a file that is not a
// cartridge, is larger than Cartridge_Largest_File, is cut short (a bank chunk runs past
// the end of the file) or holds no bank 0; 1 otherwise, with Cartridge_Info filled and a
// line for a RIFF size that is not the file's or bytes passed over after the chunks.
int Cartridge_Load_CPR(const uint8_t* bytes, uint32_t length, uint16_t flag);

// The one cartridge record (page count, flags, page addresses).
extern CartridgeInfo Cartridge_Info;
