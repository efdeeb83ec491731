// CDT tapes (the TZX block format) rendered into an 8-bit mono 44,100 Hz WAV image, the
// only kind of tape the deck plays. Durations are T-states of a 3.5 MHz clock.
#pragma once

#include <cstdint>

constexpr uint32_t Cdt_Header_Size = 10;
constexpr uint32_t Cdt_Clock = 3500000;
// Longest image a conversion builds, in samples (about 6 h 45 min of tape).
constexpr uint64_t Cdt_Max_Samples = 1u << 30;

// 1 when "ZXTape!" and 0x1A start a file of at least 10 bytes; the versions are the two
// bytes after them.
uint32_t Tape_CDT_Check_Header(const uint8_t* bytes, uint32_t size, uint8_t* major, uint8_t* minor);

// Byte length of the block at `block` (ID byte included), `available` bytes being left in
// the file. 0 for an ID the renderer does not know (*truncated 0) or for a block that
// does not fit in what is left (*truncated 1).
uint32_t Tape_CDT_Block_Length(const uint8_t* block, uint32_t available, uint32_t* truncated);

// Samples the block renders to (its length checked by Tape_CDT_Block_Length).
uint64_t Tape_CDT_Block_WAV_Length(const uint8_t* block, uint32_t length);

// Renders the block at samples[*write_index], advances the index and returns the count.
// *level is the signal level (0 low, 1 high) carried from block to block.
uint64_t Tape_CDT_Block_To_WAV(const uint8_t* block, uint32_t length, uint64_t* write_index,
                               uint8_t* samples, uint32_t* level);

// Writes `count` half-periods of `length` samples, each at the level then toggling it.
void Tape_WAV_Emit_Pulses(uint32_t length, uint32_t count, uint64_t* write_index, uint8_t* samples,
                          uint32_t* level, uint8_t high, uint8_t low);

// Renders a whole CDT file into a new WAV image (tag Alloc_Tag_Tape_Image) returned in
// *image / *image_size. An unknown or truncated block ends the rendering there, keeping
// what came before, with a console line. Returns 0 (nothing allocated) when the
// signature is missing or memory runs out.
uint32_t Tape_Convert_CDT_To_WAV(const uint8_t* bytes, uint32_t size, uint8_t** image, uint32_t* image_size);
