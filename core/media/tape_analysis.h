// Finding the records the CPC firmware writes to tape in a stream of samples: pilot
// tone, sync bit, sync byte (0x2C header, 0x16 data), 256-byte segments each followed
// by its CRC, then grouping the records into files for the deck's block list.
#pragma once

#include <cstdint>

#include "core/Core.h"
#include "core/media/tape.h"

constexpr uint8_t Tape_Sync_Header = 0x2C;
constexpr uint8_t Tape_Sync_Data = 0x16;

// CRC of a tape segment: CRC-16 0x1021, preset 0xFFFF, MSB first, result inverted.
uint16_t Tape_Segment_CRC(const uint8_t* bytes, uint32_t count);

// Sync search, fed one sample at a time.
struct TapeSyncDetector {
  uint8_t Previous = 0;
  uint32_t Measuring = 0;   // an edge out of silence started a measurement
  uint32_t Last_Edge = 0;
  uint32_t Reference = 0;   // pilot half-period, samples
  uint32_t Threshold = 0;   // bit period above which a bit is a 1
  uint32_t Pilot_Count = 0;
  uint32_t Sync_Count = 0;
  uint32_t Pilot_At_First_Sync = 0;
  uint32_t Sync_1 = 0;
  uint32_t Timing_Frozen = 0;  // the timings are those of the scan's first record
};

// Bit reader, fed one sample at a time after the sync.
struct TapeBitReader {
  uint8_t Previous = 0;
  uint32_t Edges = 0;
  uint32_t Edge_1 = 0;
  uint32_t Edge_2 = 0;
  uint8_t Byte = 0;
  uint8_t Mask = 0x80;
  uint32_t Bit_0_Seen = 0;
  uint32_t Bit_1_Seen = 0;
  uint32_t End_Seen = 0;
};

// Resets the detector (reset 1) or feeds it the sample at `index`. Returns 1 while it
// is searching and 0 on the sample that completes the sync; the bit threshold is then
// in *threshold.
uint32_t Tape_WAV_Detect_Sync(TapeSyncDetector* d, uint32_t reset, uint8_t sample, uint32_t index,
                              uint8_t idle, uint32_t* threshold, TapeTiming* timing);
// Starts the bit reader on the edge that ended the sync.
void Tape_WAV_Start_Bits(TapeBitReader* r, uint8_t sample, uint32_t index);
// Feeds the bit reader. Returns 1 when a byte is complete (*byte) or when the record has
// ended on a silent sample (*byte 0), else 0.
uint32_t Tape_WAV_Read_Bits(TapeBitReader* r, uint8_t sample, uint32_t index, uint8_t idle,
                            uint32_t threshold, uint8_t* byte, TapeTiming* timing);

// Fills *header from a header record (sync byte first). Returns 1 when the sync byte is
// 0x2C and the first segment's CRC matches; the fields are filled even when it does not.
// A record too short to hold a segment and its CRC is refused with the fields cleared.
uint32_t Tape_Decode_Header(const uint8_t* record, uint32_t length, TapeHeader* header);

// Scans `count` samples into *out (replacing what it held). Returns 1 when the scan ran
// (even when it found nothing), 0 when memory ran out (then *out is left empty).
uint32_t Tape_Analyse_WAV(TapeAnalysis* out, const uint8_t* samples, uint32_t count,
                          TapeTiming* timing);

// Groups the records of *a into files: fills a->Files and a->Blocks.
void Tape_Build_Files(TapeAnalysis* a);
