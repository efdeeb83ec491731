// The tape codec's shared tables and the reading of CPC tape records.
//
// The tape tools (CDT and WAV analysers, file editor, tape save dialog) and the tape image
// writers work on their own copies of tape data, apart from the running machine:
//   - a `Cdt_Block_Table` holds the blocks of one CDT file (cdt_parse.h);
//   - a `Tape_Segment_Table` holds the CPC tape records found on a tape, in order, taken
//     from the turbo blocks of a CDT (cdt_parse.h) or decoded from samples (wav_decode.h);
//   - a `Tape_File_Table` holds the CPC files rebuilt from those records.
// One process-wide instance of each (`CdtBlockTable`, `TapeSegmentTable`, `TapeFileTable`)
// is what the tools hand to each other; every routine also takes a table of the caller's
// own, so that a writer can decode a recording without disturbing what a tool shows.
// The tables own their buffers (tracked allocations, categories below); nothing here
// locks: one user at a time, and a decoding thread hands its tables over by ending.
//
// A CPC tape record: a sync byte (0x2C header, 0x16 data), then 256-byte segments each
// followed by its CRC-16 (high byte first), then trailer bytes that mean nothing.
#pragma once

#include <cstdint>
#include <string>

#include "app/base/alloc.h"
#include "core/Core.h"

constexpr uint32_t Tools_Tape_Table_Size = 800;       // blocks of a CDT, records of a tape
constexpr uint32_t Tools_Tape_File_Table_Size = 400;  // CPC files of a tape
constexpr uint32_t Tools_Tape_Record_Max = 65536;     // bytes of the longest record kept
constexpr uint32_t Tools_Tape_Segment_Size = 256;
// A header record holds at least its sync byte, one segment and its CRC.
constexpr uint32_t Tools_Tape_Header_Record_Min = 1 + Tools_Tape_Segment_Size + 2;
constexpr uint8_t Tools_Tape_Sync_Header = 0x2C;
constexpr uint8_t Tools_Tape_Sync_Data = 0x16;

// Tracked categories of the tables' buffers.
constexpr MemCategory Tools_Category_CDT_Block = 2;        // block copies of the CDT analyser
constexpr MemCategory Tools_Category_Record = 3;           // tape records
constexpr MemCategory Tools_Category_File = 4;             // rebuilt CPC files
constexpr MemCategory Tools_Category_CDT_Block_Tempo = 7;  // block copies of a conversion

// A tracked buffer and its length in bytes.
struct Tools_Tape_Buffer {
  uint8_t* Data = nullptr;
  uint32_t Size = 0;
};

// The blocks of one CDT block stream (the file after its 10-byte header).
struct Cdt_Block_Table {
  // Private copy of each block, ID byte first, exactly its length; null when the parse
  // only located the blocks.
  Tools_Tape_Buffer Blocks[Tools_Tape_Table_Size];
  uint32_t Offsets[Tools_Tape_Table_Size] = {};  // from the start of the block stream
  uint32_t Lengths[Tools_Tape_Table_Size] = {};  // whole block, ID byte included
  uint16_t Count = 0;                            // blocks of the last parse
  MemCategory Category = Tools_Category_CDT_Block;
};

// The tape records of one tape, in order; the entries in use run from 0 up to the first
// empty one.
struct Tape_Segment_Table {
  Tools_Tape_Buffer Records[Tools_Tape_Table_Size];
  // Entry k: the sample offset at which the decoding of record k began (where record
  // k - 1 ended); entry k + 1: where record k ended. Zero for records taken from a CDT.
  uint32_t Positions[Tools_Tape_Table_Size + 1] = {};
  uint32_t Count() const;
};

// One rebuilt CPC file: its name (the first 15 characters of its first header, UTF-8)
// and the samples it spans [Start, End) when it was decoded from sound.
struct TapeFileDescriptor {
  std::string Name;
  uint32_t Start = 0;
  uint32_t End = 0;
};

struct Tape_File_Table {
  Tools_Tape_Buffer Files[Tools_Tape_File_Table_Size];
  TapeFileDescriptor Descriptors[Tools_Tape_File_Table_Size];
  uint32_t Count() const;
};

extern Cdt_Block_Table CdtBlockTable;
extern Tape_Segment_Table TapeSegmentTable;
extern Tape_File_Table TapeFileTable;

// CRC-16/GENIBUS: polynomial 0x1021, preset 0xFFFF, most significant bit first, result
// inverted. The check value of "123456789" is 0xD64E.
uint16_t Tools_Tape_CRC16(const uint8_t* bytes, uint32_t count);
// One byte into a running CRC (start at 0xFFFF, invert at the end).
uint16_t Tools_Tape_CRC16_Update(uint16_t crc, uint8_t byte);

// Fills *header from a header record of `size` bytes and checks its first segment's CRC.
// 1 when the record is a header record (sync 0x2C, or any sync byte when `force` is
// non-zero) whose CRC is right; else 0. A wrong CRC leaves the fields filled (and says
// so on the console); a record too short to hold a segment and its CRC, or with another
// sync byte, leaves the header zero.
int Tools_Tape_Decode_Header(const uint8_t* record, uint32_t size, TapeHeader* header, int force);

// The first `chars` characters of a header's name, each byte one character (Latin-1),
// as UTF-8.
std::string Tools_Tape_Header_Name(const TapeHeader& header, size_t chars = 15);

// Rebuilds the file table from the records: a header with its first-block flag opens a
// file of its logical length, each data record adds the data length its header gives
// (segment CRC bytes and trailer skipped), the header with the last-block flag closes it. A file whose bytes do not add up to its
// length is dropped with a console line; the others stay. Files past the 400th are
// dropped with a console line. Previous files of the table are released first.
void Tools_Tape_Build_Files(const Tape_Segment_Table& segments = TapeSegmentTable,
                            Tape_File_Table& files = TapeFileTable);

// Releases every record (positions back to 0) and every file.
void Tools_Tape_Free_Segment_Tables(Tape_Segment_Table& segments = TapeSegmentTable,
                                    Tape_File_Table& files = TapeFileTable);

// Stores a copy of `size` bytes as record `index` (tracked, category 3); false when the
// allocation fails (the entry stays empty).
bool Tools_Tape_Store_Record(Tape_Segment_Table& segments, uint32_t index, const uint8_t* bytes, uint32_t size);
