/*
 * Recognises CDT, DSK and WAV images in a byte buffer, filling a zeroed summary and returning 1 on
 * a match or 0 otherwise, and writes the fixed headers of new CDT images and DSK disk and track
 * blocks into caller buffers. CDT is found by searching for its signature near the start, DSK by
 * fixed offsets, and WAV through the core's chunk walk. The two tape recording buffers are also
 * released here, with their sizes reset.
 */
#include "app/media/sniff.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "app/base/alloc.h"
#include "app/base/format.h"
#include "core/Core.h"

uint8_t* Tape_CDT_Save_Buffer = nullptr;
uint8_t* Tape_WAV_Save_Buffer = nullptr;
uint32_t Tape_CDT_Save_Size = 0;
uint32_t Tape_WAV_Save_Size = 0;

namespace {

constexpr size_t Signature_Window = 80;

// 0-based offset of the pattern within the first 80 bytes, or -1.
long Find(const uint8_t* bytes, size_t size, const char* pattern) {
  size_t length = std::strlen(pattern);
  size_t at = App_Find_Bytes(bytes, size, 0, Signature_Window, reinterpret_cast<const uint8_t*>(pattern), length);
  // A result of 0 from App_Find_Bytes means no match; any other result is one past the match, so a
  // signature at byte 0 comes back as 1 and gives 0.
  return at == 0 ? -1 : static_cast<long>(at - 1);
}

// Little-endian: bytes 0x00, 0x13 give 0x1300.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

int File_Sniff_CDT(const uint8_t* bytes, size_t size, CdtVersionInfo* out) {
  std::memset(out, 0, sizeof *out);
  long at = Find(bytes, size, "ZXTape!");
  if (at < 0) return 0;
  // The 0x1A marker follows the 7 signature characters, so a signature at 0 puts the marker at 7
  // and the version at 8 and 9. Missing version bytes still match and leave Major and Minor at 0.
  size_t mark = static_cast<size_t>(at) + 7;
  if (mark >= size || bytes[mark] != 0x1A) return 0;
  if (mark + 1 < size) out->Major = bytes[mark + 1];
  if (mark + 2 < size) out->Minor = bytes[mark + 2];
  return 1;
}

int File_Sniff_DSK(const uint8_t* bytes, size_t size, DskHeaderSummary* out) {
  std::memset(out, 0, sizeof *out);
  out->Kind = -1;
  if (size >= 8 && std::memcmp(bytes, "MV - CPC", 8) == 0) {
    out->Kind = 0;
  } else if (size >= 8 && std::memcmp(bytes, "EXTENDED", 8) == 0) {
    out->Kind = 1;
  } else {
    return 0;
  }
  // Tracks, sides and the standard track size lie at bytes 48 to 51, so a shorter buffer is not a
  // DSK.
  if (size < 52) {
    out->Kind = -1;
    return 0;
  }
  out->Tracks = bytes[48];
  out->Sides = bytes[49];
  if (out->Kind == 0) {
    out->Track_Size = U16(bytes + 50);
    return 1;
  }
  // Clamped to the 204-byte table and to the bytes after 52: 80 tracks by 2 sides copy 160, while
  // 255 by 2 copy 204.
  size_t entries = static_cast<size_t>(out->Tracks) * out->Sides;
  if (entries > sizeof out->Size_Table) entries = sizeof out->Size_Table;
  if (entries > size - 52) entries = size - 52;
  std::memcpy(out->Size_Table, bytes + 52, entries);
  return 1;
}

int File_Sniff_WAV(const uint8_t* bytes, size_t size, WavHeaderSummary* out) {
  std::memset(out, 0, sizeof *out);
  // The deck's own chunk walk: without both chunk headers there is nothing to summarise
  // (the samples themselves may lie past these bytes).
  TapeWavVerdict verdict;
  // The core takes a 32-bit size, so larger buffers are cut to UINT32_MAX.
  Core_Tape_WAV_Check(bytes, static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX)), &verdict);
  if (verdict.Header_Read == 0) return 0;
  out->Riff_Size = verdict.RIFF_Size;
  out->Fmt_Size = verdict.Fmt_Size;
  out->Format = verdict.Format;
  out->Channels = verdict.Channels;
  out->Sample_Rate = verdict.Sample_Rate;
  out->Byte_Rate = verdict.Byte_Rate;
  out->Block_Align = verdict.Block_Align;
  out->Bits = verdict.Bits_Per_Sample;
  out->Data_Size = verdict.Data_Size_Said;  // the header's own, as every field here
  return 1;
}

void File_Write_CDT_Header(uint8_t out[10]) {
  const uint8_t header[10] = {0x5A, 0x58, 0x54, 0x61, 0x70, 0x65, 0x21, 0x1A, 0x01, 0x14};
  std::memcpy(out, header, 10);
}

void File_Write_DSK_Header(uint8_t out[256], int extended, uint8_t tracks, uint8_t sides, uint8_t size_byte) {
  std::memset(out, 0, 256);
  const char* title = extended ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n" : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
  std::memcpy(out, title, 34);
  // Both titles are 34 bytes long; bytes 34 to 47 are padded with spaces.
  std::memset(out + 34, ' ', 14);
  out[48] = tracks;
  out[49] = sides;
  if (!extended) {
    out[50] = 0;
    out[51] = size_byte;
    return;
  }
  size_t entries = static_cast<size_t>(tracks) * sides;
  if (entries > 256 - 52) entries = 256 - 52;
  std::memset(out + 52, size_byte, entries);
}

void File_Write_Track_Header(uint8_t out[256], int extended, uint8_t id_set, uint8_t track, uint8_t side,
                             uint8_t sector_count, uint8_t size_code) {
  static const uint8_t Data_Ids[9] = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5};
  static const uint8_t System_Ids[9] = {0x41, 0x46, 0x42, 0x47, 0x43, 0x48, 0x44, 0x49, 0x45};
  std::memset(out, 0, 256);
  std::memcpy(out, "Track-Info\r\n", 12);
  out[16] = track;
  out[17] = side;
  out[20] = size_code;
  out[21] = sector_count;
  out[22] = 0x4E;
  out[23] = 0xE5;
  // The block holds 29 sector entries after its 24-byte head.
  size_t count = sector_count > 29 ? 29 : sector_count;
  // Extended blocks store each sector's byte length: size code 2 gives 128 << 2 = 512. Standard
  // blocks, and size codes above 8, store 0.
  uint16_t length = extended && size_code <= 8 ? static_cast<uint16_t>(128u << size_code) : 0;
  for (size_t i = 0; i < count; ++i) {
    uint8_t* e = out + 24 + 8 * i;
    e[0] = track;
    e[1] = side;
    // Only the first nine sectors get an ID; any other ID set gives 0.
    e[2] = i < 9 ? (id_set == 0 ? Data_Ids[i] : id_set == 1 ? System_Ids[i] : 0) : 0;
    e[3] = size_code;
    App_Put_U16_LE(e + 6, length);
  }
}

void File_Free_Recording_Buffers() {
  Mem_Free(Tape_CDT_Save_Buffer, 5);
  Mem_Free(Tape_WAV_Save_Buffer, 6);
  Tape_CDT_Save_Size = 0;
  Tape_WAV_Save_Size = 0;
  Mem_Report_Leak(5);
  Mem_Report_Leak(6);
}
