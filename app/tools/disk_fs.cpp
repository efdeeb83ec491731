/*
 * Reads and writes files on DSK disk images held in memory. Extract_Entete_DSK finds every track
 * block by searching for its Track-Info signature and records its offset and length in a
 * DiskTrackTable. Every later sector lookup goes through that table and
 * Tools_Disk_Parse_Track_Info, so the table must be built first, from the same image bytes.
 * Lire_Catalogue_DSK gathers the four directory sectors into a DiskCatalogue,
 * Creation_Fichier_DATA_DSK copies each file's blocks into buffers owned by a DiskFileTable, and
 * Ecrire_Fichier_DSK writes a file's sectors and directory entries back into the image in place.
 * Tools_Disk_Format_Image lays out a blank image whose sector bytes are 0xE5, which the directory
 * code reads as free entries.
 */
#include "app/tools/disk_fs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/base/console.h"
#include "app/base/format.h"

DiskFileTable Tools_Disk_File_Table;

namespace {

// Track blocks are found only by searching for these 12 bytes, never by stepping through the sizes
// the Disk-Info block gives.
const uint8_t Track_Signature[12] = {'T', 'r', 'a', 'c', 'k', '-', 'I', 'n', 'f', 'o', '\r', '\n'};
// There are four directory sectors of 16 entries of 32 bytes each: the 64 slots Lire_Catalogue_DSK
// gathers and the 2048 bytes Capacity_Of leaves out.
constexpr uint32_t Directory_Sectors = 4;
constexpr uint32_t Entry_Size = 32;
// This is the file header read by Tools_Disk_Read_Amsdos_Header and written by Build_Header; its
// bytes are skipped in a headed file's first sector.
constexpr uint32_t Header_Size = 128;
// Directory record counts are in units of this size.
constexpr uint32_t Record_Size = 128;

// First position of the Track-Info signature in [from, end), or `end` when none.
size_t Find_Track_Info(const uint8_t* area, size_t from, size_t end) {
  // A range shorter than the signature is answered at once, which also keeps the subtraction for
  // last from wrapping.
  if (from >= end || end - from < sizeof Track_Signature) return end;
  // Candidates by their first byte, through the library's scan (images run to megabytes).
  const uint8_t* at = area + from;
  // last is the highest address where a whole signature still fits, so memcmp never reads past
  // end.
  const uint8_t* const last = area + end - sizeof Track_Signature;
  while (at <= last) {
    // The count includes last itself, so a signature ending exactly at end is still found.
    const void* hit = std::memchr(at, Track_Signature[0], static_cast<size_t>(last - at) + 1);
    if (hit == nullptr) return end;
    at = static_cast<const uint8_t*>(hit);
    if (std::memcmp(at, Track_Signature, sizeof Track_Signature) == 0) return static_cast<size_t>(at - area);
    // Step past a failed candidate, or memchr would return the same byte again.
    ++at;
  }
  return end;
}

// Sector IDs on a track start at 0x41 in SYSTEM format; every other format, unknown ones included,
// is given 0xC1.
uint8_t First_Id(uint8_t format) { return format == Disk_Format_System ? 0x41 : 0xC1; }

// A sector's bytes inside the image, or null when its track or the sector is missing
// or its data runs past its track block.
struct Sector_Bytes {
  // Data points into the image itself, so writing through it changes the image; a sector whose
  // size code is above 8 is found with Size 0.
  uint8_t* Data = nullptr;
  uint32_t Size = 0;
};

Sector_Bytes Find_Sector(const uint8_t* image, size_t size, const DiskTrackTable& table, uint8_t side, uint8_t track,
                         uint8_t id, uint8_t format) {
  Sector_Bytes out;
  // Table offsets count from byte 256, past the image's 256-byte Disk-Info block, so a smaller
  // image holds no sector.
  if (side >= Disk_Max_Sides || track >= Disk_Max_Tracks || size < 256) return out;
  // The table keeps all tracks of side 0 before those of side 1, the way Extract_Entete_DSK fills
  // it.
  const DiskTrackEntry& entry = table.Entries[side * Disk_Max_Tracks + track];
  if (entry.Length == 0) return out;
  const size_t area_size = size - 256;
  // The check is done in two steps so that Offset + Length cannot overflow; the block must lie
  // wholly inside the image.
  if (entry.Offset > area_size || entry.Length > area_size - entry.Offset) return out;
  const uint8_t* block = image + 256 + entry.Offset;
  DiskTrackDescriptor d;
  if (!Tools_Disk_Parse_Track_Info(block, entry.Length, &d)) return out;
  // Only the first sector record with the wanted ID is used; if its data runs past the block, the
  // lookup fails without trying a later record with the same ID.
  for (uint32_t i = 0; i < d.Kept; ++i) {
    const DiskSectorRecord& s = d.Sectors[i];
    if (s.R != id) continue;
    // DATA: the size its code gives; SYSTEM: the stored length, or the code's size in a
    // standard image that stores none.
    uint32_t bytes = Tools_Disk_Sector_Size(s.N);
    if (format == Disk_Format_System && s.Stored_Length != 0) bytes = s.Stored_Length;
    // This is split like the block check so that Data_Offset + bytes cannot overflow.
    if (s.Data_Offset > entry.Length || bytes > entry.Length - s.Data_Offset) return out;
    out.Data = const_cast<uint8_t*>(block) + s.Data_Offset;
    out.Size = bytes;
    return out;
  }
  return out;
}

// Both sectors of a block: the first, and the next ID on the same track or the first ID
// on the next track.
struct Block_Sectors {
  // Example, DATA block 4: sector index 8 puts First on track 0 with ID 0xC9, the track's last ID,
  // so Second is track 1 with ID 0xC1. Block 3 gives 0xC7 and 0xC8, both on track 0.
  DiskSectorLocation First, Second;
};
Block_Sectors Block_Sectors_Of(uint8_t format, uint32_t block) {
  Block_Sectors b;
  b.First = Tools_Disk_Block_Location(format, block);
  b.Second = b.First;
  const uint8_t first_id = First_Id(format);
  // A track holds the nine IDs first_id to first_id + 8; one past the last wraps to the next
  // track.
  if (b.First.Id + 1 > first_id + 8) {
    b.Second.Id = first_id;
    b.Second.Track = static_cast<uint8_t>(b.First.Track + 1);
  } else {
    b.Second.Id = static_cast<uint8_t>(b.First.Id + 1);
  }
  return b;
}

void Clear_Bit7(char* text, size_t count) {
  // Bit 7 of the first two extension bytes carries the read-only and hidden flags; clearing it
  // leaves plain characters for display and name comparison.
  for (size_t i = 0; i < count; ++i) text[i] = static_cast<char>(static_cast<uint8_t>(text[i]) & 0x7F);
}

std::string Name_Of(const char name[8], const char extension[3]) {
  // Name and extension keep their padding and are not trimmed, e.g. GAME    .BAS.
  return std::string(name, 8) + "." + std::string(extension, 3);
}

// Data bytes of the disk and its capacity in blocks, directory left out, at most what
// one-byte block numbers reach.
uint32_t Capacity_Of(const DskHeaderSummary& h) {
  // Example, a standard image of 40 tracks, one side, track size 4864: 40 × 4608 = 184320 data
  // bytes. Less the 2048 of the directory, shifted right by 10, that gives 178 blocks.
  uint64_t data = 0;
  const uint32_t tracks = std::min<uint32_t>(h.Tracks, Disk_Max_Tracks);
  const uint32_t sides = std::min<uint32_t>(h.Sides, Disk_Max_Sides);
  // In Kind 1, each track's size comes from its Size_Table byte in 256-byte units, minus its
  // 256-byte track header; a 0 byte adds nothing.
  if (h.Kind == 1) {
    for (uint32_t i = 0; i < tracks * sides && i < sizeof h.Size_Table; ++i) {
      if (h.Size_Table[i] != 0) data += (static_cast<uint32_t>(h.Size_Table[i]) << 8) - 256;
    }
  } else if (h.Track_Size > 256) {
    data = static_cast<uint64_t>(tracks) * sides * (h.Track_Size - 256u);
  }
  // A disk holding no more than the directory's 2048 bytes has a capacity of 0.
  if (data <= 2048) return 0;
  const uint64_t blocks = (data - 2048) >> 10;
  return static_cast<uint32_t>(std::min<uint64_t>(blocks, Disk_Max_Blocks - 2));
}

// The free directory entries, in directory order.
std::vector<uint8_t*> Free_Entries(const uint8_t* image, size_t size, const DiskTrackTable& table, uint8_t format) {
  // Unlike Lire_Catalogue_DSK, a missing directory sector is passed over rather than failing, and
  // a short sector gives only the entries it holds.
  std::vector<uint8_t*> free;
  const uint8_t track = Tools_Disk_Directory_Track(format);
  for (uint32_t k = 0; k < Directory_Sectors; ++k) {
    const Sector_Bytes s =
        Find_Sector(image, size, table, 0, track, static_cast<uint8_t>(First_Id(format) + k), format);
    if (s.Data == nullptr) continue;
    const uint32_t entries = std::min<uint32_t>(16, s.Size / Entry_Size);
    for (uint32_t e = 0; e < entries; ++e) {
      uint8_t* entry = s.Data + e * Entry_Size;
      // A first byte of 0xE5 marks a free entry, the filler Tools_Disk_Format_Image writes. The
      // pointers lead into the image, where Ecrire_Fichier_DSK writes new entries.
      if (entry[0] == 0xE5) free.push_back(entry);
    }
  }
  return free;
}

// The 128-byte header written before a file's bytes.
void Build_Header(const AmsdosFileInfo& info, uint8_t h[Header_Size]) {
  // Layout: byte 0 is user 0, the name is at 1, and the extension is at 9 with its bits as given.
  // The type is at 18, the load address at 21, the length at 24 and again at 64 with high byte 66
  // at 0, and the entry address at 26. The checksum is at 67 and the tail starts at 69.
  std::memset(h, 0, Header_Size);
  std::memcpy(h + 1, info.Name, 8);
  std::memcpy(h + 9, info.Extension, 3);
  h[18] = info.File_Type;
  App_Put_U16_LE(h + 21, info.Load_Address);
  App_Put_U16_LE(h + 24, info.Logical_Length);
  App_Put_U16_LE(h + 26, info.Entry_Address);
  App_Put_U16_LE(h + 64, info.Logical_Length);
  h[66] = 0;
  uint16_t sum = 0;
  // This is the same 16-bit sum of bytes 0 to 66 that Tools_Disk_Read_Amsdos_Header checks before
  // taking a header as valid.
  for (int i = 0; i <= 66; ++i) sum = static_cast<uint16_t>(sum + h[i]);
  App_Put_U16_LE(h + 67, sum);
  std::memcpy(h + 69, info.Tail, sizeof info.Tail);
}

void Refuse(const std::string& text) { Console_Print(text, true, true); }

}  // namespace

// Size code N gives 128 << N bytes: 0 gives 128, 2 gives 512, 8 gives 32768; codes above 8 give 0.
uint32_t Tools_Disk_Sector_Size(uint8_t n) { return n <= 8 ? 128u << n : 0; }

int Extract_Entete_DSK(const uint8_t* image, size_t size, DskHeaderSummary* summary, DiskTrackTable* table) {
  *table = DiskTrackTable{};
  // The table was cleared first, so a refused image leaves no track entry; File_Sniff_DSK must
  // accept the image before any track is looked for.
  if (File_Sniff_DSK(image, size, summary) != 1 || size < 256) return 0;
  // Counts are clamped so the loops and the table index stay inside DiskTrackTable.
  if (summary->Tracks > Disk_Max_Tracks) summary->Tracks = Disk_Max_Tracks;
  if (summary->Sides > Disk_Max_Sides) summary->Sides = Disk_Max_Sides;
  const uint8_t* area = image + 256;
  const size_t end = size - 256;
  size_t pos = 0;
  bool ended = false;
  // Tracks are the outer loop and sides the inner one, so blocks are expected as track 0 side 0,
  // track 0 side 1, track 1 side 0, and so on. This is the order Tools_Disk_Format_Image writes.
  for (uint32_t t = 0; t < summary->Tracks; ++t) {
    for (uint32_t s = 0; s < summary->Sides; ++s) {
      // An EXTENDED image gives an unformatted track a size of 0 and no block.
      if (summary->Kind == 1 && summary->Size_Table[t * summary->Sides + s] == 0) continue;
      // Once the image has run out of blocks, the remaining tracks keep an empty entry.
      if (ended) continue;
      const size_t p = Find_Track_Info(area, pos, end);
      // After the first block, pos is always a signature already found, so only the first search
      // can fail: an image with no Track-Info block at all is refused.
      if (p == end) return 0;
      // The search starts 256 bytes into the block, past its own track header, and the block's
      // length runs to the next signature or to the image's end.
      const size_t next = Find_Track_Info(area, p + 256, end);
      DiskTrackEntry& entry = table->Entries[s * Disk_Max_Tracks + t];
      entry.Offset = static_cast<uint32_t>(p);
      entry.Length = static_cast<uint32_t>((next == end ? end : next) - p);
      if (next != end) {
        pos = next;
      } else {
        // The image ends here: this track is its last one.
        summary->Tracks = static_cast<uint8_t>(t + 1);
        ended = true;
      }
    }
  }
  return 1;
}

int Tools_Disk_Parse_Track_Info(const uint8_t* block, size_t length, DiskTrackDescriptor* out) {
  // The descriptor is zeroed first, so a block too short to read keeps Kept at 0 and callers see
  // no sector.
  std::memset(out, 0, sizeof *out);
  // Every header field read here lies below 0x18, where the sector records begin.
  if (length < 0x18) return 0;
  out->Track = block[0x10];
  out->Side = block[0x11];
  out->Size_Code = block[0x14];
  out->Sector_Count = block[0x15];
  out->Gap3 = block[0x16];
  // The first sector's data sits 0x100 into the block, right after the track header. Each later
  // sector follows the previous one by its stored length, or by its size code's size when the
  // stored length is 0.
  uint32_t offset = 0x100;
  const uint32_t count = std::min<uint32_t>(out->Sector_Count, Disk_Max_Sectors);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = 0x18 + 8 * i;
    // Records that would run past the block end the list; Kept counts those read, and a block with
    // no sectors still returns 1.
    if (at + 8 > length) break;
    const uint8_t* e = block + at;
    DiskSectorRecord& s = out->Sectors[i];
    s.Data_Offset = offset;
    s.C = e[0];
    s.H = e[1];
    s.R = e[2];
    s.N = e[3];
    s.ST1 = e[4];
    s.ST2 = e[5];
    s.Stored_Length = static_cast<uint16_t>(e[6] | (e[7] << 8));
    // Offsets are only added up here, never checked; Find_Sector checks them against the block's
    // length.
    offset += s.Stored_Length != 0 ? s.Stored_Length : Tools_Disk_Sector_Size(s.N);
    out->Kept = static_cast<uint8_t>(i + 1);
  }
  return 1;
}

uint8_t Tools_Disk_Get_Catalogue_Format(const uint8_t* image, size_t size, const DiskTrackTable& table) {
  // Only track 0 of side 0 decides, by the ID of its first sector record.
  const DiskTrackEntry& entry = table.Entries[0];
  // These are the same bounds checks as in Find_Sector: the block must lie wholly inside the image
  // past byte 256.
  if (size < 256 || entry.Length == 0 || entry.Offset > size - 256 || entry.Length > size - 256 - entry.Offset) {
    return Disk_Format_Unknown;
  }
  DiskTrackDescriptor d;
  if (!Tools_Disk_Parse_Track_Info(image + 256 + entry.Offset, entry.Length, &d) || d.Kept == 0) {
    return Disk_Format_Unknown;
  }
  switch (d.Sectors[0].R) {
    case 0x00: return Disk_Format_Ibm;
    case 0x41: return Disk_Format_System;
    case 0xC1: return Disk_Format_Data;
    default: return Disk_Format_Unknown;
  }
}

// SYSTEM format puts the directory on track 2, where Tools_Disk_Block_Location also starts
// counting blocks; every other format uses track 0.
uint8_t Tools_Disk_Directory_Track(uint8_t format) { return format == Disk_Format_System ? 2 : 0; }

DiskSectorLocation Tools_Disk_Block_Location(uint8_t format, uint32_t block) {
  // Each block is two consecutive sectors in a run of nine per track. Example, SYSTEM block 5:
  // sector index 10 gives track 2 + 1 = 3 and ID 0x41 + 1 = 0x42. DATA block 2 gives track 0, ID
  // 0xC5.
  const uint32_t s = 2 * block;
  DiskSectorLocation at;
  at.Side = 0;
  at.Track = static_cast<uint8_t>((format == Disk_Format_System ? 2 : 0) + s / 9);
  at.Id = static_cast<uint8_t>(First_Id(format) + s % 9);
  return at;
}

int Lire_Catalogue_DSK(const uint8_t* image, size_t size, DiskCatalogue* catalogue, const DiskTrackTable& table) {
  // IBM and unknown formats are refused before the catalogue is touched, so in those cases it
  // keeps what it held.
  const uint8_t format = Tools_Disk_Get_Catalogue_Format(image, size, table);
  if (format == Disk_Format_Unknown) {
    Refuse(">> Disk_Extract_Data >> FORMAT CATALOGUE INCONNU\r\n");
    return 0;
  }
  if (format == Disk_Format_Ibm) {
    Refuse(">> Disk_Extract_Data >> FORMAT CATALOGUE IBM NON GERE\r\n");
    return 0;
  }
  std::memset(catalogue, 0, sizeof *catalogue);
  catalogue->Format = format;
  const uint8_t track = Tools_Disk_Directory_Track(format);
  // These are pointers into the image to the four sectors' 16 entries each, in directory order.
  const uint8_t* entries[Disk_Directory_Entries];
  for (uint32_t k = 0; k < Directory_Sectors; ++k) {
    const Sector_Bytes s =
        Find_Sector(image, size, table, 0, track, static_cast<uint8_t>(First_Id(format) + k), format);
    // Each directory sector must hold all 16 entries; one missing or short sector fails the whole
    // catalogue with Count 0.
    if (s.Data == nullptr || s.Size < 16 * Entry_Size) {
      Refuse(">> Lire_Catalogue_DSK >> ERREUR LECTURE CATALOGUE\r\n");
      catalogue->Count = 0;
      return 0;
    }
    for (uint32_t e = 0; e < 16; ++e) entries[16 * k + e] = s.Data + e * Entry_Size;
  }
  // The first extents make the files, in directory order; the later ones join them on a
  // second pass, since a file's extent 1 may lie before its extent 0 (a directory slot
  // freed while the file was being written).
  for (int pass = 0; pass < 2; ++pass) {
    for (const uint8_t* d : entries) {
      // Free entries are skipped on both passes.
      if (d[0] == 0xE5) continue;
      const uint8_t extent = d[12];
      if (extent >= 4) {
        // Past the four extents a file can have: not part of any file (disks with
        // catalogue art hold such entries), the other files stay readable.
        if (pass == 0) Refuse(">> Lire_Catalogue_DSK >> Fichier trop long > 64 Ko\r\n");
        continue;
      }
      // Pass 0 takes extent 0 only; pass 1 takes extents 1 to 3.
      if ((extent == 0) != (pass == 0)) continue;
      char name[8], extension[3];
      std::memcpy(name, d + 1, 8);
      std::memcpy(extension, d + 9, 3);
      // The flags are read before bit 7 is cleared, so the names compared below carry no flag
      // bits.
      const bool read_only = (extension[0] & 0x80) != 0;
      const bool hidden = (extension[1] & 0x80) != 0;
      Clear_Bit7(extension, 2);
      const uint8_t* blocks = d + 16;
      // Block number 0 marks an unused slot, since block 0 belongs to the directory; Blocks counts
      // the others.
      const auto used = static_cast<uint16_t>(16 - std::count(blocks, blocks + 16, 0));
      if (extent == 0) {
        // Extent-0 entries beyond the catalogue's room are dropped, and their later extents then
        // find no file to join.
        if (catalogue->Count >= Disk_Directory_Entries) continue;
        DiskCatalogueEntry& f = catalogue->Files[catalogue->Count++];
        std::memcpy(f.Name, name, 8);
        std::memcpy(f.Extension, extension, 3);
        f.User = d[0];
        f.Read_Only = read_only;
        f.Hidden = hidden;
        // Records is this extent's count of 128-byte records; later extents add theirs.
        f.Records = d[15];
        f.Blocks = used;
        std::memcpy(f.Block, blocks, 16);
        continue;
      }
      // A later extent joins the first file catalogued under its name.
      for (uint32_t i = 0; i < catalogue->Count; ++i) {
        DiskCatalogueEntry& f = catalogue->Files[i];
        if (std::memcmp(f.Name, name, 8) != 0 || std::memcmp(f.Extension, extension, 3) != 0) continue;
        f.Records = static_cast<uint16_t>(f.Records + d[15]);
        // Extent k fills Block[16k] to Block[16k + 15], so extent 2 goes to Block[32] to
        // Block[47]. A later extent whose extent 0 is absent joins nothing, since matching is on
        // name and extension only.
        std::memcpy(f.Block + 16 * extent, blocks, 16);
        f.Blocks = static_cast<uint16_t>(f.Blocks + used);
        break;
      }
    }
  }
  return 1;
}

AmsdosFileInfo* Tools_Disk_Read_Amsdos_Header(AmsdosFileInfo* info, const uint8_t* image, size_t size,
                                              DiskSectorLocation location, const DiskTrackTable& table) {
  // The record is zeroed first, so any failure returns it with Valid 0; the same pointer is always
  // returned.
  std::memset(info, 0, sizeof *info);
  // The format is read again from this image, so location must use this image's sector IDs.
  const uint8_t format = Tools_Disk_Get_Catalogue_Format(image, size, table);
  const Sector_Bytes s = Find_Sector(image, size, table, location.Side, location.Track, location.Id, format);
  // A sector too small for the 128-byte header counts as having no header.
  if (s.Data == nullptr || s.Size < Header_Size) return info;
  const uint8_t* h = s.Data;
  info->Checksum = static_cast<uint16_t>(h[67] | (h[68] << 8));
  uint16_t sum = 0;
  for (int i = 0; i <= 66; ++i) sum = static_cast<uint16_t>(sum + h[i]);
  // A header is taken only when the 16-bit sum of bytes 0 to 66 equals the little-endian checksum
  // at 67.
  if (sum != info->Checksum) return info;
  info->Valid = 1;
  info->Read_Only = (h[9] & 0x80) != 0;
  info->Hidden = (h[10] & 0x80) != 0;
  std::memcpy(info->Name, h + 1, 8);
  std::memcpy(info->Extension, h + 9, 3);
  Clear_Bit7(info->Extension, 2);
  info->File_Type = h[18];
  info->Load_Address = static_cast<uint16_t>(h[21] | (h[22] << 8));
  info->Logical_Length = static_cast<uint16_t>(h[24] | (h[25] << 8));
  info->Entry_Address = static_cast<uint16_t>(h[26] | (h[27] << 8));
  // The file length is 24 bits, taken from bytes 64 to 66.
  info->File_Length = h[64] | (h[65] << 8) | (static_cast<uint32_t>(h[66]) << 16);
  std::memcpy(info->Tail, h + 69, sizeof info->Tail);
  return info;
}

int Creation_Fichier_DATA_DSK(const uint8_t* image, size_t size, DiskFileTable* files,
                              const DiskCatalogue& catalogue, const DiskTrackTable& table) {
  Console_Print("------------------------------------------------------ \r\n");
  Console_Print("DEBUT Traitement création des fichiers DSK en mémoire.\r\n");
  // Data is set to null here without being freed, so a table still holding buffers must go through
  // Tools_Disk_Free_File_Table first. Entries past the catalogue stay null, which is how
  // Tools_Disk_List_Catalogue counts files.
  for (DiskFileEntry& f : files->Files) {
    f.Data = nullptr;
    f.Size = 0;
    f.Corrupt = false;
  }
  const uint8_t format = catalogue.Format;
  const uint32_t count = std::min<uint32_t>(catalogue.Count, Disk_Directory_Entries);
  for (uint32_t index = 0; index < count; ++index) {
    const DiskCatalogueEntry& c = catalogue.Files[index];
    // Each file keeps its catalogue index in the table.
    DiskFileEntry& entry = files->Files[index];
    entry.Info = AmsdosFileInfo{};
    entry.Corrupt = false;
    // A file of no records has no block to hold a header (block 0 is the directory).
    if (c.Block[0] != 0) {
      // The header, if there is one, is the first 128 bytes of the first sector of the file's
      // first block.
      Tools_Disk_Read_Amsdos_Header(&entry.Info, image, size, Tools_Disk_Block_Location(format, c.Block[0]), table);
    }
    // The catalogue's name and extension, with flag bits cleared, replace the header's; Valid and
    // the addresses still come from the header.
    std::memcpy(entry.Info.Name, c.Name, 8);
    std::memcpy(entry.Info.Extension, c.Extension, 3);
    const bool headed = entry.Info.Valid == 1;
    // Without a header (an ASCII file, an object file...) the file is all its records, as
    // far as its blocks reach.
    uint32_t blocks = 0;
    while (blocks < Disk_File_Max_Blocks && c.Block[blocks] != 0) ++blocks;
    // Example: a headerless file of 10 records in 2 blocks wants the smaller of 1280 and 2 ×
    // Disk_Block_Size. A headed file wants its header's Logical_Length, whatever its blocks hold.
    const uint32_t wanted =
        headed ? entry.Info.Logical_Length : std::min<uint32_t>(c.Records * 128u, blocks * Disk_Block_Size);
    // The buffer is held under Disk_Category_File and belongs to the table entry until
    // Tools_Disk_Free_File_Table releases it.
    auto* buffer = static_cast<uint8_t*>(Mem_Alloc(wanted, Disk_Category_File));
    // An allocation failure stops the whole run: earlier files keep their buffers, while this file
    // and later ones keep null Data.
    if (buffer == nullptr) {
      entry.Info = AmsdosFileInfo{};
      Console_Print("Erreur lors de l'allocation mémoire des fichiers.\r\n");
      return 0;
    }
    // The buffer is zero-filled, so a sector that cannot be found, or bytes past what the blocks
    // hold, read as zeros.
    std::memset(buffer, 0, wanted);
    uint32_t done = 0;
    int missing = -1;  // the first block not on the disk
    for (uint32_t j = 0; j < blocks && done < wanted; ++j) {
      const Block_Sectors b = Block_Sectors_Of(format, c.Block[j]);
      for (int half = 0; half < 2 && done < wanted; ++half) {
        const DiskSectorLocation& at = half == 0 ? b.First : b.Second;
        const Sector_Bytes s = Find_Sector(image, size, table, at.Side, at.Track, at.Id, format);
        // Only a headed file's first sector skips its 128 header bytes.
        const uint32_t skip = (headed && j == 0 && half == 0) ? Header_Size : 0;
        if (s.Data == nullptr) {
          // The sector's bytes stay 0 and the file goes on: the rest may still be read.
          if (missing < 0) missing = c.Block[j];
          // A missing sector still moves done on by half a block, less any header skip, so the
          // following bytes land at the offsets they would have had.
          done += std::min(Disk_Block_Size / 2 - skip, wanted - done);
          continue;
        }
        // A sector smaller than the skip gives nothing, and n never goes past what the buffer has
        // left.
        const uint32_t n = std::min(s.Size - std::min(skip, s.Size), wanted - done);
        std::memcpy(buffer + done, s.Data + skip, n);
        done += n;
      }
    }
    // The buffer is kept even for a corrupt file, and Size is the full wanted length.
    entry.Data = buffer;
    entry.Size = wanted;
    const std::string name = Name_Of(c.Name, c.Extension);
    // A missing block is reported before a short file. Either way Corrupt is set, the run goes on,
    // and 1 is still returned.
    if (missing >= 0) {
      entry.Corrupt = true;
      Console_Print(">> Creation_Fichier_DATA_DSK >> Secteur inconnu \r\n");
      Refuse("  >> Fichier corrompu : " + name + " : le bloc " + std::to_string(missing) +
             " n'est pas sur la disquette\r\n");
    } else if (done < wanted) {
      entry.Corrupt = true;
      Console_Print("Erreur lors de la création du fichier : " + std::string(c.Name, 8) + "\r\n");
      Refuse("  >> Fichier corrompu : " + name + " : ses blocs ne tiennent que " + std::to_string(done) + " octets sur " +
             std::to_string(wanted) + "\r\n");
    } else {
      Console_Print("  >> Création du fichier : " + name + "\r\n");
    }
  }
  Console_Print("FIN traitement création des fichiers DSK en mémoire. OK. \r\n");
  Console_Print("-------------------------------------------------------- \r\n");
  return 1;
}

// Only an image the track scan refuses gives 0; an unreadable catalogue still gives 1 and leaves
// files as it was.
int Disk_Extract_Data(const uint8_t* image, size_t size, DiskFileTable* files) {
  DskHeaderSummary summary;
  DiskTrackTable table;
  if (Extract_Entete_DSK(image, size, &summary, &table) != 1) {
    Refuse(">> Disk_Extract_Data >> ERREUR EXTRACT_ENTETE_DSK\r\n");
    return 0;
  }
  DiskCatalogue catalogue;
  if (Lire_Catalogue_DSK(image, size, &catalogue, table) == 1) {
    Creation_Fichier_DATA_DSK(image, size, files, catalogue, table);
  }
  return 1;
}

uint16_t Tools_Disk_Block_Usage_Map(const DiskCatalogue& catalogue, uint32_t map[Disk_Max_Blocks]) {
  // map must be zeroed by the caller. Each listed block is marked once, but used counts every
  // listing, so a block listed by two files counts twice.
  uint16_t used = 0;
  const uint32_t count = std::min<uint32_t>(catalogue.Count, Disk_Directory_Entries);
  for (uint32_t i = 0; i < count; ++i) {
    for (uint8_t b : catalogue.Files[i].Block) {
      if (b == 0) continue;
      map[b] = 1;
      ++used;
    }
  }
  return used;
}

bool Tools_Disk_Space(const uint8_t* image, size_t size, DiskSpace* out) {
  *out = DiskSpace{};
  // out is cleared first, so any failure leaves all its counts at 0.
  DskHeaderSummary summary;
  DiskTrackTable table;
  if (Extract_Entete_DSK(image, size, &summary, &table) != 1) return false;
  DiskCatalogue catalogue;
  if (Lire_Catalogue_DSK(image, size, &catalogue, table) != 1) return false;
  uint32_t map[Disk_Max_Blocks] = {};
  out->Used = Tools_Disk_Block_Usage_Map(catalogue, map);
  out->Capacity = Capacity_Of(summary);
  // Free directory entries are counted only in sectors that can be found; a missing sector adds
  // none.
  out->Free_Entries = static_cast<uint32_t>(Free_Entries(image, size, table, catalogue.Format).size());
  return true;
}

int Ecrire_Fichier_DSK(uint8_t* image, size_t image_size, const uint8_t* data, uint32_t data_size,
                       const AmsdosFileInfo& info, bool with_header) {
  // Every refusal below returns before any byte of the image is changed.
  DskHeaderSummary summary;
  DiskTrackTable table;
  if (Extract_Entete_DSK(image, image_size, &summary, &table) != 1) {
    Refuse(">> Ecrire_Fichier_DSK >> ERREUR FORMAT DSK\r\n");
    return 0;
  }
  // A header's length field stops at 65,535 bytes; bare records fill up to the 64 blocks
  // of four extents.
  if (data_size > (with_header ? Disk_File_Max_Size : Disk_File_Max_Blocks * Disk_Block_Size)) {
    Refuse(">> Ecrire_Fichier_DSK >> Fichier trop long\r\n");
    return 0;
  }
  const uint32_t capacity = Capacity_Of(summary);
  // With a header, the header counts and one block more than the bytes need is taken;
  // bare records take just the blocks they fill, as they were on the disk copied.
  const uint32_t header = with_header ? Header_Size : 0;
  // Example with a header, 1000 bytes: (1128 >> 10) + 1 = 2 blocks; 896 bytes also take (1024 >>
  // 10) + 1 = 2 blocks.
  const uint32_t needed =
      with_header ? ((data_size + Header_Size) >> 10) + 1 : (data_size + Disk_Block_Size - 1) / Disk_Block_Size;
  // The free entries must outnumber (needed >> 4) + 1, so a file of 5 blocks asks for at least 2
  // free entries.
  const uint32_t entries_needed = (needed >> 4) + 1;
  const uint8_t format = Tools_Disk_Get_Catalogue_Format(image, image_size, table);
  // Formats valued above Disk_Format_System are refused here, with the entries message.
  if (format > Disk_Format_System) {
    Refuse(">> Ecrire_Fichier_DSK >> Nombre d'entrées insuffisantes (64 max)\r\n");
    return 0;
  }
  const std::vector<uint8_t*> free_entries = Free_Entries(image, image_size, table, format);
  if (free_entries.size() <= entries_needed) {
    Refuse(">> Ecrire_Fichier_DSK >> Nombre d'entrées insuffisantes (64 max)\r\n");
    return 0;
  }
  DiskCatalogue catalogue;
  if (Lire_Catalogue_DSK(image, image_size, &catalogue, table) != 1) {
    Refuse(">> Ecrire_Fichier_DSK >> ERREUR LECTURE CATALOGUE\r\n");
    return 0;
  }
  uint32_t map[Disk_Max_Blocks] = {};
  // Free blocks must exceed needed. Example: with a capacity of 178 and 170 used, 8 needed blocks
  // are refused and 7 are accepted.
  const uint32_t used = Tools_Disk_Block_Usage_Map(catalogue, map);
  // Four extents of 16 one-byte block numbers hold 64 blocks at most.
  if (used >= capacity || capacity - used <= needed || needed > Disk_File_Max_Blocks) {
    Refuse(">> Ecrire_Fichier_DSK >> Fichier trop long\r\n");
    return 0;
  }

  // Every block and both its sectors are chosen and found before a byte is written.
  std::vector<uint8_t> blocks;
  // Blocks 0 and 1 are the directory's 2048 bytes, so candidates run from 2 to capacity + 1,
  // lowest free ones first.
  for (uint32_t b = 2; b < capacity + 2 && blocks.size() < needed; ++b) {
    if (map[b] == 0) blocks.push_back(static_cast<uint8_t>(b));
  }
  if (blocks.size() < needed) {
    Refuse(">> Ecrire_Fichier_DSK >> Fichier trop long\r\n");
    return 0;
  }
  std::vector<Sector_Bytes> sectors;
  for (uint8_t b : blocks) {
    const Block_Sectors at = Block_Sectors_Of(format, b);
    // Each block's two sectors are listed in file order, so sectors[0] is where the header goes
    // and must hold all of its 128 bytes.
    for (const DiskSectorLocation& l : {at.First, at.Second}) {
      const Sector_Bytes s = Find_Sector(image, image_size, table, l.Side, l.Track, l.Id, format);
      if (s.Data == nullptr || (sectors.empty() && s.Size < header)) {
        Console_Print(">> Ecrire_Bloc >> Secteur inconnu \r\n");
        Refuse(">> Ecrire_Fichier_DSK >> ERREUR FORMAT DSK\r\n");
        return 0;
      }
      sectors.push_back(s);
    }
  }

  // Sectors smaller than 512 bytes hold less than the blocks were counted for: the
  // whole file must fit in the sectors chosen.
  uint64_t room = 0;
  // room adds up the actual sizes of the sectors found, not the sizes the blocks were counted for.
  for (const Sector_Bytes& s : sectors) room += s.Size;
  if (room < static_cast<uint64_t>(data_size) + header) {
    Refuse(">> Ecrire_Fichier_DSK >> Fichier trop long\r\n");
    return 0;
  }

  // In a damaged image sectors may overlap one another or the directory: such a disk is
  // not written, it would lose what it holds.
  std::vector<Sector_Bytes> all = sectors;
  const uint8_t track = Tools_Disk_Directory_Track(format);
  for (uint32_t k = 0; k < Directory_Sectors; ++k) {
    const Sector_Bytes s = Find_Sector(image, image_size, table, 0, track, static_cast<uint8_t>(First_Id(format) + k), format);
    if (s.Data != nullptr) all.push_back(s);
  }
  std::sort(all.begin(), all.end(), [](const Sector_Bytes& a, const Sector_Bytes& b) { return a.Data < b.Data; });
  // After sorting by address, any sector whose end passes the next sector's start refuses the
  // write; this also catches two blocks that resolve to the same sector.
  for (size_t i = 1; i < all.size(); ++i) {
    if (all[i - 1].Data + all[i - 1].Size > all[i].Data) {
      Refuse(">> Ecrire_Fichier_DSK >> ERREUR FORMAT DSK\r\n");
      return 0;
    }
  }

  // The data: the header at the start of the first sector, then the bytes in order.
  uint32_t done = 0;
  // Data goes in first and the directory entries after, so the file appears in the catalogue only
  // once all its bytes are written.
  for (size_t i = 0; i < sectors.size(); ++i) {
    uint8_t* out = sectors[i].Data;
    uint32_t room = sectors[i].Size;
    if (i == 0 && with_header) {
      Build_Header(info, out);
      out += Header_Size;
      room -= Header_Size;
    }
    // The last sector is filled only as far as the bytes reach; the rest of it keeps what it held.
    const uint32_t n = std::min(room, data_size - done);
    if (n > 0) std::memcpy(out, data + done, n);
    done += n;
  }

  // The directory: one entry per 16 blocks, 128 records in each full extent; a file of
  // no bytes still has its entry.
  const uint32_t records =
      with_header ? ((data_size + Header_Size) >> 7) + 1 : (data_size + Record_Size - 1) / Record_Size;
  // Example with a header, 1000 bytes: records = (1128 >> 7) + 1 = 9, in one extent. A bare file
  // of 0 bytes has needed 0, one extent and 0 records.
  const uint32_t extents = std::max<uint32_t>(1, (needed + 15) / 16);
  for (uint32_t e = 0; e < extents; ++e) {
    uint8_t entry[Entry_Size] = {};
    // The user is 0, and this directory copy of the extension has its flag bits cleared, unlike
    // the header's copy.
    entry[0] = 0;
    std::memcpy(entry + 1, info.Name, 8);
    std::memcpy(entry + 9, info.Extension, 3);
    Clear_Bit7(reinterpret_cast<char*>(entry + 9), 2);
    entry[12] = static_cast<uint8_t>(e);
    const bool last = e + 1 == extents;
    // Every extent but the last claims 128 records, and the last takes the rest: 150 records over
    // two extents give 128 and 22.
    entry[15] = static_cast<uint8_t>(last ? records - 128 * e : 128);
    for (uint32_t k = 0; k < 16 && 16 * e + k < needed; ++k) entry[16 + k] = blocks[16 * e + k];
    // Entries go into the first free slots in directory order, extent 0 first, directly inside the
    // image.
    std::memcpy(free_entries[e], entry, Entry_Size);
  }
  return 1;
}

std::string Tools_Disk_List_Catalogue(const DiskFileTable& files, uint32_t mode) {
  // Files are counted up to the first entry with null Data, the mark Creation_Fichier_DATA_DSK
  // leaves after the last file.
  uint32_t n = 0;
  while (n < Disk_File_Table_Size && files.Files[n].Data != nullptr) ++n;
  std::string text;
  // Mode 1 adds a heading with the count, plus each file's size and corrupt mark. Any other mode
  // gives names only, one per line, with no line break after the last.
  if (mode == 1) {
    text = " ---------- Catalogue fichiers ----------\r\n ----------------------------------------\r\n\r\n" +
           std::to_string(n) + " fichier(s). \r\n\r\n";
  }
  for (uint32_t i = 0; i < n; ++i) {
    const AmsdosFileInfo& info = files.Files[i].Info;
    if (i > 0) text += "\r\n";
    text += Name_Of(info.Name, info.Extension);
    if (mode == 1) {
      text += "   :   " + std::to_string(files.Files[i].Size) + " octets.";
      // On a line of its own: the listing's box is as wide as a sound file's line.
      if (files.Files[i].Corrupt) text += "\r\n    (fichier corrompu)";
    }
  }
  return text;
}

uint32_t Tools_Disk_Formatted_Size(const DiskGeometry& g) {
  // A count of 0, or one past the table's limits, gives 0, the refusal Tools_Disk_Format_Image
  // checks for.
  if (g.Tracks == 0 || g.Tracks > Disk_Max_Tracks || g.Sides == 0 || g.Sides > Disk_Max_Sides || g.Sectors == 0 ||
      g.Sectors > Disk_Max_Sectors) {
    return 0;
  }
  bool size_ok = false;
  // Allowed sector sizes run from 128 to 8192 bytes, which are size codes 0 to 6.
  for (uint8_t n = 0; n <= 6; ++n) size_ok = size_ok || g.Sector_Size == (128u << n);
  const uint32_t track_block = 256 + static_cast<uint32_t>(g.Sectors) * g.Sector_Size;
  // The Disk-Info block keeps a track block's size in one byte of 256-byte units.
  if (!size_ok || track_block > 0xFF00) return 0;
  // Example: 40 tracks, one side, 9 sectors of 512 bytes. The track block is 256 + 4608 = 4864,
  // and the image is 256 + 40 × 4864 = 194816 bytes.
  return 256 + static_cast<uint32_t>(g.Tracks) * g.Sides * track_block;
}

int Tools_Disk_Format_Image(uint8_t* image, uint32_t size, const DiskGeometry& g) {
  const uint32_t expected = Tools_Disk_Formatted_Size(g);
  // The buffer must be exactly the computed size, so every track block is written and none runs
  // past the end.
  if (expected == 0 || size != expected) return 0;
  const uint32_t sector_bytes = static_cast<uint32_t>(g.Sectors) * g.Sector_Size;
  const uint32_t track_block = 256 + sector_bytes;
  // n becomes the sector size's code, e.g. 512 gives 2; the loop ends because the size was already
  // checked against codes 0 to 6.
  uint8_t n = 0;
  while ((128u << n) != g.Sector_Size) ++n;
  // The track block size is passed as its count of 256-byte units, so 4864 gives 0x13.
  File_Write_DSK_Header(image, g.Extended, g.Tracks, g.Sides, static_cast<uint8_t>(track_block >> 8));
  uint32_t at = 256;
  for (uint32_t t = 0; t < g.Tracks; ++t) {
    for (uint32_t s = 0; s < g.Sides; ++s) {
      if (at + track_block > size) return 0;
      File_Write_Track_Header(image + at, g.Extended, g.Id_Set, static_cast<uint8_t>(t), static_cast<uint8_t>(s),
                              g.Sectors, n);
      // Sector data is all 0xE5, so every directory entry of the new disk reads as free.
      std::memset(image + at + 256, 0xE5, sector_bytes);
      at += track_block;
    }
  }
  return at == size ? 1 : 0;
}

void Tools_Disk_Free_File_Table(DiskFileTable* files) {
  // Each buffer is released under the category it was allocated in, and sizes and corrupt marks
  // are reset.
  for (DiskFileEntry& f : files->Files) {
    Mem_Free(f.Data, Disk_Category_File);
    f.Size = 0;
    f.Corrupt = false;
  }
}
