// The 128-byte header AMSDOS puts in front of a binary file on disk: user, name and
// extension, block and type bytes, load and entry addresses, lengths, and at 67 the
// 16-bit sum of bytes 0..66.
#pragma once

#include <cstdint>

#include "core/media/tape_analysis.h"

constexpr uint32_t Amsdos_Header_Size = 128;
constexpr uint8_t Amsdos_Type_Binary = 2;
// The largest binary file taken: its header and the whole of the base RAM it loads into.
constexpr uint64_t Amsdos_Binary_Largest_File = Amsdos_Header_Size + 65536;

// The 16-bit sum of bytes 0..66 of a header.
uint16_t Amsdos_Header_Checksum(const uint8_t* header);

// Decodes the header into *out (zeroed first) and returns 1 when the checksum is right
// and the file type is binary. A buffer shorter than the 128-byte header is refused
// (0, *out left zeroed) without reading it. A wrong checksum is logged when `log` is
// true; a right header of another type is refused silently.
int Amsdos_Check_Binary_Header(const uint8_t* bytes, uint32_t length, TapeHeader* out, bool log = true);
