// The raw track builder: one parsed DSK Track-Info block and its sector data become the
// raw bytes of one track of the store, laid out as a uPD765 FORMAT followed by writes
// would have left them (MFM, or FM for recording mode 1). It also lays out what DSK
// files use to describe copy-protected disks: weak sectors stored as several copies,
// sectors whose stored data is longer or shorter than their size code, sectors whose
// data carries the next gap and ID field, and the ST1/ST2 error bits.
#pragma once

#include <cstdint>

#include "core/disk/dsk.h"

constexpr uint32_t Track_Builder_Work_Size = 11000;
constexpr uint32_t Track_Length_Long = 6300;

// One sector as the builder lays it out.
struct TrackSectorPlan {
  const uint8_t* Data = nullptr;  // stored bytes (Actual of them are readable)
  uint32_t Size = 0;              // 128 << N
  uint32_t Actual = 0;            // stored length used for the layout (one copy of a weak sector)
  uint32_t Laid = 0;              // data bytes laid out
  uint32_t Tail = 0;              // bytes after the data copied from stored offset Laid
  uint32_t Hit = 0;               // where a carried ID field starts in the stored data
  bool Carries_Next_ID = false;
  bool Weak = false;
  uint16_t Weak_Offset = 0;
  uint16_t Weak_Count = 0;
};

// Plans every sector of the block (sizes, laid-out lengths, tails, weak copies). The
// block's sector data must lie within `available` bytes of `block`: the caller checked.
// 0 when a sector's stored data does not fit.
int32_t Disk_Plan_Track(const uint8_t* block, uint32_t available, const DskTrackInfo& info, int8_t kind,
                        TrackSectorPlan* plans);
// 0 refused (more than 40 sectors, or data outside the block), 1 laid out at the
// standard length, 2 at the long length (6,300 bytes).
int32_t Write_Track_Disk(const uint8_t* block, uint32_t available, uint32_t drive, uint32_t track, uint32_t side,
                         const DskTrackInfo& info, const DskDiskInfo& disk);
// Length of the MFM layout with the given preamble and GAP3; 1 when below 6,250.
int32_t Disk_Measure_Track_Layout(const DskTrackInfo& info, const TrackSectorPlan* plans, uint32_t gap3,
                                  uint32_t preamble, uint32_t* length);
// Compares the first two copies (size bytes each) of a weak sector. 1 when they differ;
// *first is the first differing offset, *count the bytes that differ in the first run.
int32_t Disk_Compare_Sector_Copies(const uint8_t* data, uint32_t size, uint32_t* first, uint32_t* count);

// Queues a hexadecimal dump of a raw track on the console ("------ DISK IMAGE TRACK"
// then lines of 16 bytes), in pieces of about 1,000 characters. Built only while the
// console mode is on.
void Disk_Console_Dump_Track(const uint8_t* bytes, uint32_t length, uint32_t track);
