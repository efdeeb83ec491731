// Reading CDT files (the TZX block format) for the tape tools: the block stream after
// the file's 10-byte header is split into a `Cdt_Block_Table`, and the turbo blocks'
// data (CPC tape records) go into a `Tape_Segment_Table` with the files rebuilt from
// them. Known block IDs: 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x20, 0x21, 0x22, 0x30;
// any other ID refuses the file.
#pragma once

#include <cstdint>

#include "app/tape_codec/tape_tables.h"

// What a parse keeps of each block.
enum Cdt_Parse_Mode : uint16_t {
  Cdt_Parse_Locate = 0,    // offsets and lengths only, no copies
  Cdt_Parse_Convert = 1,   // copies in category 7 (a conversion's own table)
  Cdt_Parse_Analyser = 2,  // copies in category 2 (the CDT analyser's table)
};

// The block's whole length (ID byte included) for a known ID, computed from its length
// fields; `available` bytes lie from `block` to the end of the stream. 0 for an unknown
// ID (*truncated false) or for a block whose fields or body run past what is available
// (*truncated true).
uint32_t Tools_Tape_CDT_Block_Length(const uint8_t* block, uint32_t available, bool* truncated);

// Splits `length` bytes of block stream into `table`. Result 1 with *count the blocks
// found; 0 with *count 0 and the table emptied when an unknown ID is met or a copy cannot
// be allocated. In modes 1 and 2 the table's previous copies are released first. The
// parse stops, keeping what it found, after the 800th block or before a block that runs
// past the end of the stream (a console line says so).
uint32_t Tools_Tape_Parse_CDT(const uint8_t* stream, uint32_t length, uint16_t mode, uint16_t* count,
                              Cdt_Block_Table& table = CdtBlockTable);

// Copies `size` bytes as block `index` of the table (category 7 when `tempo` is non-zero,
// else 2); 0 when the allocation failed (the entry is then empty), else 1.
int Tools_Tape_Alloc_Block_Buffer(uint32_t size, uint16_t index, const uint8_t* source, int tempo,
                                  Cdt_Block_Table& table = CdtBlockTable);

// Releases every block copy of the table and empties it.
void Tools_Tape_Free_CDT_Block_Table(Cdt_Block_Table& table = CdtBlockTable);

// The data of the 0x11 blocks among the first `count` entries become the tape records
// (replacing what the segment table held), then the files are rebuilt from them.
void Tools_Tape_Extract_CDT_Files(uint16_t count, const Cdt_Block_Table& blocks = CdtBlockTable,
                                  Tape_Segment_Table& segments = TapeSegmentTable,
                                  Tape_File_Table& files = TapeFileTable);
