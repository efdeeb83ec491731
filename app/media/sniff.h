// Recognisers of the CDT, DSK and WAV containers with their header summaries, and the
// fixed headers of new CDT and DSK images. Every reader is told the buffer's size and
// never reads past it.
#pragma once

#include <cstddef>
#include <cstdint>

struct CdtVersionInfo {
  uint8_t Reserved[8];
  uint8_t Major;
  uint8_t Minor;
};

struct DskHeaderSummary {
  int8_t Kind;  // 0 standard, 1 extended, -1 not a DSK
  uint8_t Tracks;
  uint8_t Sides;
  uint16_t Track_Size;     // standard only
  uint8_t Size_Table[204];  // extended: high byte of each track block's size
};

#pragma pack(push, 1)
// The RIFF/WAVE header summary, fields at their offsets in a plain 44-byte header.
struct WavHeaderSummary {
  uint8_t Zero_0[4];
  uint32_t Riff_Size;  // 4
  uint8_t Zero_8[8];
  uint32_t Fmt_Size;  // 16
  uint16_t Format;    // 20
  uint16_t Channels;  // 22
  uint32_t Sample_Rate;  // 24
  uint32_t Byte_Rate;    // 28
  uint16_t Block_Align;  // 32
  uint16_t Bits;         // 34
  uint8_t Zero_36[4];
  uint32_t Data_Size;  // 40
};
#pragma pack(pop)
static_assert(sizeof(WavHeaderSummary) == 44, "WavHeaderSummary is 44 bytes");

// Signatures are looked for within the first 80 bytes; a WAV's chunks are walked.
int File_Sniff_CDT(const uint8_t* bytes, size_t size, CdtVersionInfo* out);
int File_Sniff_DSK(const uint8_t* bytes, size_t size, DskHeaderSummary* out);
int File_Sniff_WAV(const uint8_t* bytes, size_t size, WavHeaderSummary* out);

// "ZXTape!", 0x1A, version 1.20.
void File_Write_CDT_Header(uint8_t out[10]);
// A 256-byte Disk-Info block.
void File_Write_DSK_Header(uint8_t out[256], int extended, uint8_t tracks, uint8_t sides, uint8_t size_byte);
// A 256-byte Track-Info block; ID set 0 DATA (C1..C9), 1 SYSTEM (41..49), interleaved.
void File_Write_Track_Header(uint8_t out[256], int extended, uint8_t id_set, uint8_t track, uint8_t side,
                             uint8_t sector_count, uint8_t size_code);

// The buffers of a tape recording being saved (categories 5 and 6), released with a
// leak check.
extern uint8_t* Tape_CDT_Save_Buffer;
extern uint8_t* Tape_WAV_Save_Buffer;
extern uint32_t Tape_CDT_Save_Size;  // bytes of each image; 0 once released
extern uint32_t Tape_WAV_Save_Size;
void File_Free_Recording_Buffers();
