// IPF images (read only): a chain of CRC-protected chunks describing each track as a
// stream of MFM cells down to its gaps, sync marks and weak areas. The reader checks
// every chunk, builds one cell track per cylinder and head, and turns each into the
// decoded bytes the controller reads from the raw-track store.
//
// This is the widest surface of untrusted input in the program: every size, count and
// offset is checked before use, allocations are capped (cells only for the cylinders the
// store holds, two heads, a fixed cell count per track, at most five revolutions merged),
// and a refused file leaves the drive's tracks all zero and nothing allocated.
#pragma once

#include <cstdint>
#include <vector>

// Cells are kept for the cylinders the raw-track store holds; an image may describe more
// (its range is read), and those tracks are read and dropped.
constexpr uint32_t Ipf_Max_Cylinders = 80;
constexpr uint32_t Ipf_Max_Heads = 2;
// A track of this many cells or more is not decoded: its raw bytes stay 0x00. A track
// that cannot be built gets this many weak cells, so that it is not decoded either.
constexpr uint32_t Ipf_Max_Track_Cells = 0x40000;
constexpr uint32_t Ipf_Max_Records = 1000;         // image, data and track records kept each
constexpr uint32_t Ipf_Max_Revolutions = 5;        // recorded revolutions merged into a track
constexpr uint32_t Ipf_Raw_Track_Bytes = 6410;
constexpr uint8_t Ipf_Cell_Weak = 4;
constexpr uint8_t Ipf_Cell_Unwritten = 255;
// A generous bound on an IPF file: 84 cylinders on two heads, each track of the most
// revolutions merged and each revolution of the most cells decoded, every cell taking a
// whole byte of the file (the format packs sixteen cells of data in one).
constexpr uint64_t Ipf_Largest_File =
    (Ipf_Max_Cylinders + 4ull) * Ipf_Max_Heads * Ipf_Max_Revolutions * Ipf_Max_Track_Cells;

// One decoded chunk header.
struct IpfChunkHeader {
  char Id[5] = {};
  uint32_t Size = 0;
  uint32_t CRC = 0;
};

// Sectors found in a cell track. Positions are cells; fields sit at the first of the 12
// sync bytes before their mark.
struct IpfSectorMap {
  uint32_t Start = 0;         // where byte decoding starts
  bool Has_Index = false;
  int64_t Index_Field = 0;    // may lie before cell 0 when the mark is near the start
  uint32_t Count = 0;
  struct Sector {
    uint32_t ID_Field = 0;
    uint32_t Data_Field = 0;
    uint8_t C = 0, H = 0, R = 0, N = 0;
    int64_t Weak_First = -1;  // -1: no weak cell
    int64_t Weak_End = -1;
  } Sectors[40];
};

// The cells of every track of an image being read: one byte per cell, 0/1, 4 weak,
// 255 never written.
struct IpfTrackTable {
  uint32_t Heads = 0;
  uint32_t Cylinders = 0;  // as the image says: may exceed the cylinders that keep cells
  std::vector<uint8_t> Cells[Ipf_Max_Heads][Ipf_Max_Cylinders];
};

uint32_t IPF_CRC32(const uint8_t* bytes, uint32_t length);
// 1 when the 12 bytes at `chunk` form a header whose size lies in 12..bytes_left and
// whose CRC (over the chunk with its CRC field taken as zero) matches.
int32_t IPF_Read_Chunk_Header(const uint8_t* chunk, uint32_t bytes_left, IpfChunkHeader* out);
// 1 when the file starts with a valid "CAPS" chunk and its chain reaches an "IMGE" or
// "TRCK" chunk before its end.
int32_t IPF_Check_Header(const uint8_t* bytes, uint32_t size);
// Reads the whole chain into the track table. 0 with a console line (and the table
// emptied) when anything is out of bounds or inconsistent.
int32_t IPF_Parse_Chunks(const uint8_t* bytes, uint32_t size, IpfTrackTable* table);
// Writes the first `count` cells (at most 16) of the MFM cells of `byte` at `position`,
// wrapping at the end of the cells; returns the position after the last cell.
uint32_t IPF_Write_Cells(std::vector<uint8_t>& cells, uint32_t position, uint8_t byte, uint32_t count);
// Decodes one data area (block descriptors, data and gap streams) into `cells` from
// `start`. 0 when a descriptor or stream lies outside the area.
int32_t IPF_Decode_Data_Area(const uint8_t* area, uint32_t length, uint32_t blocks, uint32_t encoder,
                             std::vector<uint8_t>& cells, uint32_t start);
void IPF_Find_Sectors(std::vector<uint8_t>& cells, IpfSectorMap* map);
// The recorded revolutions of a track (the revolution data of its area): revolution 0 as
// raw cells, the others as items copying from it or giving their own cells. 1 with the
// revolutions decoded (none for a count of 0, empty ones above Ipf_Max_Revolutions:
// such a track cannot be built anyway); 0 when the header or revolution 0 lies outside
// `length`. Cells a revolution's items do not reach are weak.
int32_t IPF_Decode_Revolutions(const uint8_t* data, uint32_t length, std::vector<std::vector<uint8_t>>& revolutions);
// The track's cells from its revolutions: one is taken as it is; two to five are merged,
// weak where they disagree. A track that cannot be built (no revolution, too many, no mark
// to line them up by) gets the Ipf_Max_Track_Cells weak cells that are never decoded.
void IPF_Build_Track(std::vector<std::vector<uint8_t>>& revolutions, std::vector<uint8_t>& cells);
// Decodes a cell track into its raw bytes (Ipf_Raw_Track_Bytes, 0x4E where nothing was
// decoded). 0 for fewer than 16 cells.
int32_t IPF_Cells_To_Raw(std::vector<uint8_t>& cells, uint8_t* out);
// Loads an image into the drive. 0 when refused (the drive's store then all zero).
int32_t IPF_Load(const uint8_t* bytes, uint32_t size, uint32_t drive);
