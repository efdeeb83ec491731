// Standard and extended DSK images: reading a file image held in memory into one drive's
// raw tracks, writing the tracks the controller changed back into that image, and
// building blank formatted disks.
//
// Every reader here takes the image's size and checks each offset, length and count
// against it before reading; file values never become an index or a loop count
// unchecked. The DSK writer rewrites blocks in place, and builds a larger image only
// when re-formatted tracks need more room than the image has.
#pragma once

#include <cstdint>

struct DiskLoadRequest;

constexpr uint32_t Dsk_Header_Size = 256;
constexpr uint32_t Dsk_Track_Info_Size = 256;
constexpr uint32_t Dsk_Max_Sectors = 40;           // sectors a track may hold
constexpr uint32_t Dsk_Size_Table_Bytes = 256 - 52;  // room for the extended track-size table
// The largest DSK file: a standard image of 255 tracks on both sides, each track block of
// the largest 16-bit size (an extended image, 204 blocks of at most 0xFF00 bytes, is
// smaller).
constexpr uint64_t Dsk_Largest_File = Dsk_Header_Size + 255ull * 2 * 0xFFFF;

// Result of the header check.
struct DskDiskInfo {
  int8_t Kind = -1;  // -1 none, 0 standard, 1 extended
  uint8_t Tracks = 0;
  uint8_t Sides = 0;
  uint16_t Track_Size = 0;                         // standard: every track block's size
  uint8_t Track_Size_Table[Dsk_Size_Table_Bytes] = {};  // extended: high bytes, track-major
};

// Where each Track-Info block lies, counted from file byte 256, and how far it runs:
// the size the header gives it (cut at the end of the file), or, for a file located by
// its tags, up to the next block or the end of the file. Length 0: the file holds no
// block for that track (an extended image's unformatted track).
struct DskTrackLocation {
  struct Entry {
    uint32_t Offset = 0;
    uint32_t Length = 0;
  };
  Entry Blocks[2][80];  // [side][track]
  // 1 when the header's sizes did not lead to the blocks and they were found by
  // searching their "Track-Info" tags in file order (damaged files).
  uint8_t By_Tag_Search = 0;
};

// A parsed Track-Info block.
struct DskSectorInfo {
  uint32_t Data_Offset = 0;  // from the block's start (or, decoded from a raw track, in the track)
  uint8_t C = 0, H = 0, R = 0, N = 0, ST1 = 0, ST2 = 0;
  uint16_t Actual_Length = 0;  // as stored; 0 means 128 << N
};

struct DskTrackInfo {
  uint8_t Track = 0;
  uint8_t Side = 0;
  uint8_t N = 0;
  uint8_t Sector_Count = 0;  // as the block says (may exceed the entries parsed)
  uint8_t GAP3 = 0;
  uint8_t Data_Rate = 0;
  uint8_t Recording_Mode = 0;  // 1 FM, anything else MFM
  DskSectorInfo Sectors[Dsk_Max_Sectors];
};

// The fixed blank format: extended DSK, 40 tracks, 1 side, 9 sectors of 512 bytes,
// sector IDs of the data format.
#pragma pack(push, 1)
struct DskBlankFormat {
  uint8_t Extended = 1;
  uint8_t Tracks = 40;
  uint8_t Sides = 1;
  uint8_t Sectors = 9;
  uint8_t ID_Format = 0;  // 0 data, 1 system, 9 the list of the last rebuilt track
  uint8_t Reserved = 0;
  uint16_t Sector_Size = 512;
};
#pragma pack(pop)
static_assert(sizeof(DskBlankFormat) == 8, "DskBlankFormat is an 8-byte record");

// Size of a sector of size code N; codes above 8 count as 8.
inline uint32_t Dsk_Sector_Size(uint8_t n) { return 128u << (n > 8 ? 8 : n); }

// 1 when "MV - CPC" (kind 0) or "EXTENDED" (kind 1) starts the image, with the
// geometry filled from the header; 0 and kind -1 otherwise (also for an image shorter
// than the header fields it needs).
int32_t Disk_DSK_Check_Header(const uint8_t* image, uint32_t size, DskDiskInfo* info);
// Locates the Track-Info blocks where the header's sizes put them (a standard image's
// one size, an extended image's size table), each checked for its tag. When the sizes
// do not lead to the tags, the blocks are searched by their tag in file order instead.
// 0 when the header is not recognised or no block exists; cuts info->Tracks after the
// last block the file holds (and, for a file ending early, after the block found
// last, which then serves the remaining sides of its track).
int32_t Disk_DSK_Parse_Disk_Info(const uint8_t* image, uint32_t size, DskDiskInfo* info, DskTrackLocation* where);
// Parses the Track-Info block of `available` bytes (what the file holds from the
// block on). 0 when the block is too short for its header or for its sector list.
// Sector data follow one another from block offset 256 (512 with 30 sectors or more):
// an extended image stores each sector's actual length (0: nothing stored), a standard
// one 128 << N bytes per sector unless its length field says otherwise.
int32_t Disk_DSK_Parse_Track_Info(const uint8_t* block, uint32_t available, int8_t kind, DskTrackInfo* info);
// Lays a DSK image out in the drive's raw tracks. 0 with a console line when it is
// refused; tracks laid out before a refused track stay in the store.
int32_t Disk_DSK_Load(const uint8_t* image, uint32_t size, uint32_t drive);

// Finds the sectors of a raw track (6,410 bytes): data positions, C H R N, and ST1/ST2
// 0x80/0x40 for deleted data. 0 when no sector is found.
int32_t Disk_Decode_Raw_Track(const uint8_t* raw, DskTrackInfo* info);
// Writes the flagged tracks of the drive back into its image (Drive_Image). A track
// re-formatted with more room than its block has, or beyond the image's last track,
// makes the image grow: a new, larger image replaces the drive's (an extended image
// gets its own block sizes, a standard one a larger common size). 0 with a console line
// when a track no longer matches the image or cannot be stored; the tracks before it
// stay written back and the failing track keeps its flags.
int32_t Disk_DSK_Write(uint32_t drive);
// The size the drive's image will have once Disk_DSK_Write has run (the image's own
// size when nothing grows); 0 without an image. Changes nothing.
uint32_t Disk_DSK_Write_Size(uint32_t drive);
// Fills a 256-byte Track-Info block of a blank track.
void Disk_DSK_Build_Blank_Track_Info(uint8_t* block, uint32_t write_lengths, uint8_t id_format, uint8_t track,
                                     uint8_t side, uint8_t sectors, uint8_t n, uint8_t gap3, uint8_t filler);
// Builds a blank formatted image in the request's drive and loads it. 1 or 0.
int32_t Disk_DSK_Create_Blank(const DiskLoadRequest* request, DskBlankFormat format);
