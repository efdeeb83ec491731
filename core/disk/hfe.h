// HFE images: a disk as MFM bit cells, 512-byte blocks whose halves carry the two sides,
// bits least significant first, a clock cell then a data cell per bit. Only the byte
// stream of the raw tracks is carried: the decoder keeps the data cells, the encoder
// writes standard MFM clocks for every byte (sync marks included).
#pragma once

#include <cstdint>

#include "core/disk/dsk.h"

struct DiskLoadRequest;

constexpr uint32_t Hfe_Block_Size = 512;
constexpr uint32_t Hfe_Max_Track_Bytes = 25640;  // longer tracks take track 0's length
constexpr uint32_t Hfe_Blank_Track_Bytes = 25000;
constexpr uint32_t Hfe_Blank_Track_Blocks = 49;
// The largest HFE file: a track at the last block a 16-bit block number reaches, of the
// largest 16-bit length.
constexpr uint64_t Hfe_Largest_File = 65535ull * Hfe_Block_Size + 65535;

struct HfeHeaderInfo {
  uint8_t Revision = 0;
  uint8_t Tracks = 0;
  uint8_t Sides = 0;
  uint8_t Encoding = 0;  // only 0 (ISO/IBM MFM) is read or written
  uint16_t Bit_Rate = 0;
  uint16_t RPM = 0;
  uint8_t Interface_Mode = 0;
  uint8_t Unused = 0;
  uint16_t Track_List_Block = 0;
  uint8_t Flags[6] = {};
};

struct HfeTrackEntry {
  uint16_t Offset = 0;  // in 512-byte blocks
  uint16_t Length = 0;  // bytes, both sides together
};

// 1 when "HXCPICFE" starts an image of at least 26 bytes, with the header fields filled.
int32_t HFE_Check_Header(const uint8_t* image, uint32_t size, HfeHeaderInfo* info);
// Header and track list; 0 when the signature is missing or the list lies outside the
// image. Tracks above 80 are not listed.
int32_t HFE_Parse_Header(const uint8_t* image, uint32_t size, HfeHeaderInfo* info, HfeTrackEntry list[2][80]);
// Decodes one side of a track of `length` bytes starting at file offset `offset` into
// the store. 0 when the encoding is not MFM or the track runs past the image.
int32_t HFE_Decode_Track(const uint8_t* image, uint32_t size, uint32_t offset, uint32_t length, uint32_t drive,
                         uint32_t track, uint32_t side, const HfeHeaderInfo& info);
// Encodes one raw byte into the two file bytes of its cells; `previous` is the last data
// bit written before it and receives the byte's last bit.
void HFE_Encode_Byte(uint8_t raw, uint32_t* previous, uint8_t* first, uint8_t* second);
uint8_t HFE_Decode_Byte(uint8_t first, uint8_t second);
int32_t HFE_Load(const uint8_t* image, uint32_t size, uint32_t drive);
// Writes the flagged tracks of the drive back into its image (in place).
int32_t HFE_Write(uint32_t drive);
int32_t HFE_Create_Blank(const DiskLoadRequest* request, DskBlankFormat format);
