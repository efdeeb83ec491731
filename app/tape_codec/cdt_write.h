// The writing side of the tape codec: CDT turbo (0x11) and pause (0x20) blocks appended
// to an image under construction, and CDT blocks rendered into 8-bit mono samples.
//
// Durations in blocks are T-states of the CDT clock; a length of t T-states at sample
// rate R and clock K lasts nearest(t x R / K) samples. Level flag 1 is written as 0x58,
// flag 0 as 0xA8, silence as 0. A pause of p ms (p > 0) is trunc(R / 1000) samples at the
// current level then trunc((p - 1) x R / 1000) of silence, and leaves the flag at 0
// (block 0x15 pauses are all silence). For every block the renderer writes exactly the
// number of samples the length routine gives, for the same R and K; both stay within the
// block's copy whatever its length fields say.
#pragma once

#include <cstdint>
#include <string>

// The content of a turbo block's head: pulse lengths in T-states, the pause after the
// block in ms, and the bits used in the block's last byte.
#pragma pack(push, 1)
struct TurboBlockTimings {
  uint16_t Pilot_Pulse;
  uint16_t Pilot_Count;
  uint16_t Sync_1;
  uint16_t Sync_2;
  uint16_t Zero_Bit;
  uint16_t One_Bit;
  uint16_t Pause_Ms;
  uint8_t Used_Bits;
  uint8_t Reserved;
};
#pragma pack(pop)
static_assert(sizeof(TurboBlockTimings) == 16, "TurboBlockTimings is a 16-byte record");

// The speeds the tape save dialog offers.
constexpr TurboBlockTimings Tools_Tape_Timings_1000_Baud{2320, 4096, 1429, 1111, 1172, 2345, 15, 8, 0};
constexpr TurboBlockTimings Tools_Tape_Timings_2000_Baud{1154, 4096, 635, 556, 592, 1188, 15, 8, 0};

// Empty when a turbo block of these timings can be loaded; else the French name of the
// first of the pulse lengths or the pilot count that is 0 (no firmware reads such a
// block: a 0 T bit has no edge to time, no pilot pulse no tone to find).
std::string Tools_Tape_Timings_Fault(const TurboBlockTimings& timings);

constexpr uint32_t Tools_Tape_Sample_Rate = 44100;
constexpr uint32_t Tools_Tape_CDT_Clock = 3500000;
constexpr uint8_t Tools_Tape_Sample_Flag_1 = 0x58;
constexpr uint8_t Tools_Tape_Sample_Flag_0 = 0xA8;
constexpr uint8_t Tools_Tape_Sample_Silence = 0;

// Writes block 0x11 with the timings and `length` data bytes at image[*offset] and
// advances the offset by 19 + length. 0 (nothing written) when it would pass `capacity`
// or the length does not fit the block's 24-bit field.
int Tools_Tape_CDT_Write_Turbo_Block(uint8_t* image, uint32_t capacity, uint32_t* offset,
                                     const TurboBlockTimings& timings, const uint8_t* data, uint32_t length);
// Writes block 0x20 (pause in ms); offset += 3. 0 when it would pass `capacity`.
int Tools_Tape_CDT_Write_Pause_Block(uint8_t* image, uint32_t capacity, uint16_t pause_ms, uint32_t* offset);

// `count` half-periods of `samples` samples each: the value chosen by *level (flag 1 ->
// `value_1`, 0 -> `value_0`), then the flag toggles.
void Tools_Tape_WAV_Emit_Pulses(uint32_t samples, uint16_t count, uint64_t* write_index, uint8_t* buffer,
                                uint32_t* level, uint8_t value_1, uint8_t value_0);

// Samples the block copy (`size` bytes, ID first) renders to at rate R and clock K.
// 0 for groups, text and unknown IDs.
uint64_t Tools_Tape_CDT_Block_WAV_Length(const uint8_t* block, uint32_t size, uint32_t rate, uint32_t clock);

// Renders the block at buffer[*write_index], advancing the index, and returns the count.
// *level is the level flag carried from one block to the next (0 at the start of a tape).
// The buffer must hold the length routine's count from the index on.
uint64_t Tools_Tape_CDT_Block_To_WAV(const uint8_t* block, uint32_t size, uint64_t* write_index, uint8_t* buffer,
                                     uint32_t* level, uint32_t rate, uint32_t clock);
