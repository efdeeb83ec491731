/*
 * Loads HFE disk images into the drive's raw track store, writes tracks that have been changed
 * back into the same image in place, and builds blank images. Loading parses the header and the
 * track list. It then decodes each track and side from MFM cells into raw bytes. Writing parses
 * the stored image again, encodes only the tracks whose dirty flags are set, and clears those
 * flags. In track data the two sides alternate in 256-byte halves of each 512-byte block, and
 * Stream_Offset maps a side's byte index to its file position. Decoding and loading use static
 * buffers, so these calls must not overlap.
 */
#include "core/disk/hfe.h"

#include <cstring>
#include <string>

#include "core/Core.h"
#include "core/config.h"
#include "core/disk/raw_tracks.h"
#include "core/disk/track_builder.h"
#include "core/util.h"

namespace {

// HFE_Check_Header searches for this signature within the first 80 bytes, and HFE_Create_Blank
// writes it at offset 0.
const uint8_t Magic[] = {'H', 'X', 'C', 'P', 'I', 'C', 'F', 'E'};

// Stores the reason in Disk_Refusal and also echoes it to the console.
void Refuse(const std::string& why) {
  Disk_Refusal = why;
  Core_Util_Console_Push(">> Fichier HFE refusé : " + why + "\r\n", 1);
}

// File offset of byte k of a side's stream in a track starting at `base`.
inline uint64_t Stream_Offset(uint64_t base, uint32_t side, uint32_t k) {
  // Example: base 1024, side 1, k 600 gives 1024 + 2*512 + 256 + 88 = 2392.
  return base + static_cast<uint64_t>(k / 256) * Hfe_Block_Size + side * 256u + (k % 256);
}

// Raw bytes of a track of `length` file bytes, never more than the store holds.
inline uint32_t Raw_Bytes(uint32_t length) {
  // Length counts the file bytes of both sides, and each raw byte takes two file bytes of its own
  // side, so a track has a quarter as many raw bytes. Example: 25000 gives 6250, which is then
  // clamped to the store's capacity.
  const uint32_t n = length / 4;
  return n > Disk_Track_Capacity ? Disk_Track_Capacity : n;
}

}  // namespace

int32_t HFE_Check_Header(const uint8_t* image, uint32_t size, HfeHeaderInfo* info) {
  HfeHeaderInfo h;
  // On failure `info` gets an all-zero header. HFE_Load relies on that to report a missing header.
  if (image == nullptr || size < 26 || Core_Util_Find_Pattern(image, 0, size < 80 ? size : 80, Magic, 8) != 1) {
    if (info != nullptr) *info = h;
    return 0;
  }
  h.Revision = image[8];
  h.Tracks = image[9];
  h.Sides = image[10];
  h.Encoding = image[11];
  // The 16-bit header fields are little-endian.
  h.Bit_Rate = static_cast<uint16_t>(image[12] | (image[13] << 8));
  h.RPM = static_cast<uint16_t>(image[14] | (image[15] << 8));
  h.Interface_Mode = image[16];
  h.Unused = image[17];
  h.Track_List_Block = static_cast<uint16_t>(image[18] | (image[19] << 8));
  std::memcpy(h.Flags, image + 20, 6);
  if (info != nullptr) *info = h;
  return 1;
}

int32_t HFE_Parse_Header(const uint8_t* image, uint32_t size, HfeHeaderInfo* info, HfeTrackEntry list[2][80]) {
  for (uint32_t s = 0; s < 2; ++s) {
    // Every entry is cleared first, so tracks missing from the file read as offset 0 and length 0.
    for (uint32_t t = 0; t < 80; ++t) list[s][t] = HfeTrackEntry{};
  }
  if (HFE_Check_Header(image, size, info) != 1) return 0;
  const uint32_t tracks = info->Tracks > Disk_Track_Count ? Disk_Track_Count : info->Tracks;
  const uint64_t at = static_cast<uint64_t>(info->Track_List_Block) * Hfe_Block_Size;
  // The bound is checked in 64 bits, so a large list block cannot wrap round past `size`.
  if (at + 4ull * tracks > size) return 0;
  for (uint32_t t = 0; t < tracks; ++t) {
    const uint8_t* e = image + at + 4 * t;
    HfeTrackEntry entry;
    entry.Offset = static_cast<uint16_t>(e[0] | (e[1] << 8));
    entry.Length = static_cast<uint16_t>(e[2] | (e[3] << 8));
    // One entry describes the interleaved stream of both sides, so it is copied to both.
    list[0][t] = entry;
    list[1][t] = entry;
  }
  return 1;
}

CORE_BULK_LOOP uint8_t HFE_Decode_Byte(uint8_t first, uint8_t second) {
  // Bits 7..4 of the raw byte are in the first file byte, bit 7's cells in its low pair;
  // bits 3..0 in the second the same way. The four bits of every file byte come from a
  // table: a disk's load decodes a million bytes.
  static const auto nibbles = [] {
    struct Table {
      uint8_t High[256];
    } t{};
    for (uint32_t b = 0; b < 256; ++b) {
      for (int k = 0; k < 4; ++k) {
        // Bit pair k counted from the low end, when equal to 2 (the data cell), sets output bit
        // 7-k. Pairs 0, 1 and 3 read as 0. Example: first 0x02 and second 0x02 decode to 0x80 |
        // 0x08 = 0x88.
        if (((b >> (2 * k)) & 3) == 2) t.High[b] = static_cast<uint8_t>(t.High[b] | (0x80 >> k));
      }
    }
    return t;
  }();
  return static_cast<uint8_t>(nibbles.High[first] | (nibbles.High[second] >> 4));
}

CORE_BULK_LOOP void HFE_Encode_Byte(uint8_t raw, uint32_t* previous, uint8_t* first, uint8_t* second) {
  uint8_t bytes[2] = {0, 0};
  uint32_t prev = *previous;
  for (int bit = 7; bit >= 0; --bit) {
    const uint32_t b = (raw >> bit) & 1u;
    // Pair 2 is a data cell for a 1. Pair 1 is the clock cell between two 0 bits. Pair 0 is a 0
    // bit after a 1. Example: raw 0x80 with previous 0 gives first 0x52 and second 0x55, and
    // previous ends at 0.
    const uint8_t pair = b == 1 ? 2 : (prev == 0 ? 1 : 0);
    const int index = 7 - bit;  // 0..7: bits 7..4 to the first byte, 3..0 to the second
    bytes[index / 4] = static_cast<uint8_t>(bytes[index / 4] | (pair << (2 * (index % 4))));
    prev = b;
  }
  *previous = prev;
  *first = bytes[0];
  *second = bytes[1];
}

namespace {

// A track's raw bytes from its cells: a bulk loop over the file (see CORE_BULK_LOOP).
CORE_BULK_LOOP void Decode_Stream(const uint8_t* image, uint32_t offset, uint32_t side, uint32_t count,
                                  uint8_t* work) {
  for (uint32_t i = 0; i < count; ++i) {
    // Even stream positions hold each raw byte's first file byte, odd positions its second.
    work[i] = HFE_Decode_Byte(image[Stream_Offset(offset, side, 2 * i)], image[Stream_Offset(offset, side, 2 * i + 1)]);
  }
}

}  // namespace

int32_t HFE_Decode_Track(const uint8_t* image, uint32_t size, uint32_t offset, uint32_t length, uint32_t drive,
                         uint32_t track, uint32_t side, const HfeHeaderInfo& info) {
  if (info.Encoding != 0) return 0;
  uint8_t* dst = Disk_Track_Bytes(drive, side, track);
  if (dst == nullptr) return 0;
  const uint32_t count = Raw_Bytes(length);
  // Offsets grow with k, so the last file byte of the stream bounds all the others. An empty track
  // reads nothing.
  if (count > 0 && Stream_Offset(offset, side, 2 * count - 1) >= size) return 0;
  static uint8_t work[Disk_Track_Capacity];
  // Bytes past `count` stay as 0x4E gap filler, and the whole capacity is copied so no bytes from
  // an earlier image remain.
  std::memset(work, 0x4E, sizeof work);
  Decode_Stream(image, offset, side, count, work);
  std::memcpy(dst, work, Disk_Track_Capacity);
  Disk_Console_Dump_Track(dst, Disk_Track_Capacity, track);
  return 1;
}

int32_t HFE_Load(const uint8_t* image, uint32_t size, uint32_t drive) {
  if (drive >= Disk_Drive_Count) return 0;
  // The drive is cleared first, so a refused image leaves it empty.
  Disk_Fill_Drive(drive, 0x00);
  HfeHeaderInfo info;
  static HfeTrackEntry list[2][80];
  if (HFE_Parse_Header(image, size, &info, list) != 1) {
    // Both fields are zero only when the check left the default header; any other failure came
    // from the track list bounds.
    Refuse(info.Tracks == 0 && info.Sides == 0 ? "en-tête absent" : "liste des pistes hors du fichier");
    return 0;
  }
  if (info.Encoding != 0) {
    Refuse("codage " + std::to_string(info.Encoding) + " non MFM");
    return 0;
  }
  // The count is recorded as read, before any clamping.
  Disk_Image_Tracks_Read = info.Tracks;
  if (info.Sides == 0 || info.Sides > Disk_Side_Count) {
    Refuse("nombre de faces " + std::to_string(info.Sides));
    return 0;
  }
  const uint32_t tracks = info.Tracks > Disk_Track_Count ? Disk_Track_Count : info.Tracks;
  // Track 0's length replaces oversized lengths below, so it must give at least one raw byte; a
  // length under 4 gives none.
  if (tracks > 0 && Raw_Bytes(list[0][0].Length) == 0) {
    Refuse("piste 0 vide");
    return 0;
  }
  for (uint32_t t = 0; t < tracks; ++t) {
    for (uint32_t s = 0; s < info.Sides; ++s) {
      uint32_t length = list[s][t].Length;
      // The low two bits are ignored before the comparison with Hfe_Max_Track_Bytes.
      if ((length & ~3u) > Hfe_Max_Track_Bytes) length = list[0][0].Length;
      const uint32_t offset = static_cast<uint32_t>(list[s][t].Offset) * Hfe_Block_Size;
      if (HFE_Decode_Track(image, size, offset, length, drive, t, s, info) != 1) {
        Refuse("piste " + std::to_string(t) + " hors du fichier");
        return 0;
      }
    }
  }
  Disk_Geometry.Drive_Tracks[drive] = static_cast<uint8_t>(tracks);
  Disk_Geometry.Drive_Sides[drive] = info.Sides;
  Disk_Geometry.Drive_Side_B[drive] = 0;  // both sides reachable by the head
  // The drive's track length is taken from track 0 only.
  if (tracks > 0) Disk_Geometry.Drive_Track_Length[drive] = static_cast<uint16_t>(Raw_Bytes(list[0][0].Length));
  return 1;
}

int32_t HFE_Write(uint32_t drive) {
  if (drive >= Disk_Drive_Count) return 0;
  uint8_t* image = Disk_Geometry.Drive_Image[drive];
  const uint32_t size = Disk_Geometry.Drive_Image_Size[drive];
  if (image == nullptr) return 0;
  HfeHeaderInfo info;
  static HfeTrackEntry list[2][80];
  if (HFE_Parse_Header(image, size, &info, list) != 1) return 0;
  // An image that is not MFM is left untouched but counts as written.
  if (info.Encoding != 0) return 1;
  const uint32_t tracks = info.Tracks > Disk_Track_Count ? Disk_Track_Count : info.Tracks;
  const uint32_t sides = info.Sides > Disk_Side_Count ? Disk_Side_Count : info.Sides;
  // A track said to lie on the header block or on the track list is never written
  // there: the image would no longer load.
  const uint64_t list_at = static_cast<uint64_t>(info.Track_List_Block) * Hfe_Block_Size;
  // The unclamped count is used so that the whole stored list is protected.
  const uint64_t list_end = list_at + 4ull * info.Tracks;
  static DskTrackInfo decoded;
  for (uint32_t t = 0; t < tracks; ++t) {
    for (uint32_t s = 0; s < sides; ++s) {
      const int32_t slot = Disk_Track_Slot(drive, s, t);
      // Flags are cleared for every visited slot, even when its track is then skipped, so a failed
      // track is not tried again.
      const bool flagged = Disk_Dirty_Flags.Track_Written[slot] == 1 || Disk_Dirty_Flags.Track_Formatted[slot] == 1;
      Disk_Dirty_Flags.Track_Written[slot] = 0;
      Disk_Dirty_Flags.Track_Formatted[slot] = 0;
      const uint8_t* raw = Disk_Track_Bytes(drive, s, t);
      // A flagged track is written only when Disk_Decode_Raw_Track returns 1 for its raw bytes.
      if (!flagged || Disk_Decode_Raw_Track(raw, &decoded) != 1) continue;
      const uint64_t base = static_cast<uint64_t>(list[s][t].Offset) * Hfe_Block_Size;
      const uint32_t count = Raw_Bytes(list[s][t].Length);
      // Each track starts as if a 0 bit came before it, which sets the clock of its first cell.
      uint32_t previous = 0;
      for (uint32_t i = 0; i < count; ++i) {
        uint8_t cells[2];
        HFE_Encode_Byte(raw[i], &previous, &cells[0], &cells[1]);
        for (uint32_t k = 0; k < 2; ++k) {
          const uint32_t position = 2 * i + k;
          const uint64_t at = Stream_Offset(base, s, position);
          // Only the offending byte is skipped, with a console message; the rest of the track is
          // still written.
          if (at >= size || at < Hfe_Block_Size || (at >= list_at && at < list_end)) {
            Core_Util_Console_Push("Err. Offset Block:" + std::to_string(position / 256) + " - Index Wr:" +
                                       std::to_string(position % 256) + " - Side:" + std::to_string(s) + "\r\n",
                                   0);
            continue;
          }
          image[at] = cells[k];
        }
      }
      // Written tracks are dumped only when extended debug output is on.
      if (core::Console_Extended_Info_Debug.load(std::memory_order_relaxed) == 1) {
        Disk_Console_Dump_Track(raw, Disk_Track_Capacity, t);
      }
    }
  }
  return 1;
}

int32_t HFE_Create_Blank(const DiskLoadRequest* request, DskBlankFormat format) {
  if (request == nullptr || request->Drive >= Disk_Drive_Count) return 0;
  const uint32_t drive = request->Drive;
  // The DSK blank creator fills the track store first, and the HFE image is then built to replace
  // the drive's image.
  if (Disk_DSK_Create_Blank(request, format) != 1) return 0;
  Core_Util_Free(Disk_Geometry.Drive_Image[drive], Alloc_Tag_Disk_Image);
  Disk_Geometry.Drive_Tracks[drive] = 0;
  Disk_Geometry.Drive_Sides[drive] = 0;
  // Example: 80 tracks gives 80*49*512 + 1024 = 2008064 bytes, with the header in block 0 and the
  // track list in block 1.
  const uint32_t size = static_cast<uint32_t>(format.Tracks) * Hfe_Blank_Track_Blocks * Hfe_Block_Size + 2 * Hfe_Block_Size;
  uint8_t* image = static_cast<uint8_t*>(Core_Util_Alloc_Block(size, Alloc_Tag_Disk_Image));
  // The previous image is already freed and the geometry zeroed, so the drive is left with no
  // image.
  if (image == nullptr) {
    Disk_Refusal = "mémoire insuffisante pour une image de " + std::to_string(size) + " octets";
    Core_Util_Console_Push("Erreur Allocation memoire fichier HFE...\r\n", 0);
    return 0;
  }
  Core_Util_Console_Push("Allocation memoire fichier HFE : " + std::to_string(size) + " octets.\r\n", 0);
  std::memset(image, 0, size);
  Disk_Geometry.Drive_Image[drive] = image;
  Disk_Geometry.Drive_Image_Size[drive] = size;
  Disk_Geometry.Drive_Tracks[drive] = format.Tracks;
  Disk_Geometry.Drive_Sides[drive] = format.Sides;
  std::memcpy(image, Magic, 8);
  image[8] = 0;
  image[9] = format.Tracks;
  image[10] = format.Sides;
  image[11] = 0;
  // Bit rate 250 goes in little-endian bytes 12 and 13. The RPM bytes stay 0 from the memset.
  image[12] = 250;
  image[13] = 0;
  image[16] = 6;
  image[17] = 1;
  image[18] = 1;
  image[19] = 0;
  image[20] = 0x00;
  std::memset(image + 21, 0xFF, 5);
  std::memset(image + 26, 0xFF, Hfe_Block_Size - 26);
  uint8_t* list = image + Hfe_Block_Size;
  std::memset(list, 0xFF, Hfe_Block_Size);
  // One list block holds at most 128 entries. Track t starts at block 2 + 49t, for example block
  // 149 for track 3. Every track gets 25000 bytes, which fit in its 49 blocks of 25088 bytes.
  for (uint32_t t = 0; t < format.Tracks && 4 * t + 4 <= Hfe_Block_Size; ++t) {
    const uint32_t offset = 2 + Hfe_Blank_Track_Blocks * t;
    list[4 * t] = static_cast<uint8_t>(offset & 0xFF);
    list[4 * t + 1] = static_cast<uint8_t>(offset >> 8);
    list[4 * t + 2] = static_cast<uint8_t>(Hfe_Blank_Track_Bytes & 0xFF);
    list[4 * t + 3] = static_cast<uint8_t>(Hfe_Blank_Track_Bytes >> 8);
  }
  return 1;
}
