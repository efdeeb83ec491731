#include "core/disk/dsk.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/disk/raw_tracks.h"
#include "core/disk/track_builder.h"
#include "core/util.h"

namespace {

const uint8_t Magic_Standard[] = {'M', 'V', ' ', '-', ' ', 'C', 'P', 'C'};
const uint8_t Magic_Extended[] = {'E', 'X', 'T', 'E', 'N', 'D', 'E', 'D'};
const uint8_t Track_Info_Tag[] = {'T', 'r', 'a', 'c', 'k', '-', 'I', 'n', 'f', 'o'};
const char Header_Standard[] = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
const char Header_Extended[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
const char Track_Info_Text[] = "Track-Info\r\n";

const uint8_t Sector_IDs_Data[9] = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5};
const uint8_t Sector_IDs_System[9] = {0x41, 0x46, 0x42, 0x47, 0x43, 0x48, 0x44, 0x49, 0x45};

bool Starts_With(const uint8_t* image, uint32_t size, const uint8_t* magic, uint16_t length) {
  const uint32_t end = size < 80 ? size : 80;
  return Core_Util_Find_Pattern(image, 0, end, magic, length) == 1;
}

void Refuse(const std::string& why) { Core_Util_Console_Push(">> Fichier DSK refusé : " + why + "\r\n", 1); }

// First position >= from in the raw track where `mark` starts, searched below `end`.
int64_t Find_In_Track(const uint8_t* raw, uint32_t from, uint32_t end, const uint8_t* mark, uint16_t length) {
  const uint32_t hit = Core_Util_Find_Pattern(raw, from, end, mark, length);
  return hit == 0 ? -1 : static_cast<int64_t>(hit - 1);
}

// Copies `count` bytes of a raw track from `position` on, turning round at the track's
// end as the controller does.
void Copy_From_Track(uint8_t* out, const uint8_t* raw, uint32_t position, uint32_t count, uint32_t track_length) {
  if (track_length == 0 || track_length > Disk_Track_Capacity) track_length = Disk_Track_Capacity;
  uint32_t p = position % track_length;
  for (uint32_t i = 0; i < count; ++i) {
    out[i] = raw[p];
    if (++p >= track_length) p = 0;
  }
}

void Put_Text(uint8_t* out, const char* text) { std::memcpy(out, text, std::strlen(text)); }

}  // namespace

int32_t Disk_DSK_Check_Header(const uint8_t* image, uint32_t size, DskDiskInfo* info) {
  DskDiskInfo result;
  if (image != nullptr && size >= 52) {
    if (Starts_With(image, size, Magic_Standard, 8)) {
      result.Kind = 0;
    } else if (Starts_With(image, size, Magic_Extended, 8)) {
      result.Kind = 1;
    }
  }
  if (result.Kind >= 0) {
    result.Tracks = image[48];
    result.Sides = image[49];
    if (result.Kind == 0) {
      result.Track_Size = static_cast<uint16_t>(image[50] | (image[51] << 8));
    } else {
      uint32_t n = static_cast<uint32_t>(result.Tracks) * result.Sides;
      if (n > Dsk_Size_Table_Bytes) n = Dsk_Size_Table_Bytes;
      if (n > size - 52) n = size - 52;
      std::memcpy(result.Track_Size_Table, image + 52, n);
    }
  }
  if (info != nullptr) *info = result;
  return result.Kind >= 0 ? 1 : 0;
}

int32_t Disk_DSK_Parse_Disk_Info(const uint8_t* image, uint32_t size, DskDiskInfo* info, DskTrackLocation* where) {
  *where = DskTrackLocation{};
  if (Disk_DSK_Check_Header(image, size, info) != 1 || size <= Dsk_Header_Size) return 0;
  const uint8_t* body = image + Dsk_Header_Size;
  const uint32_t body_size = size - Dsk_Header_Size;
  const uint32_t tracks = info->Tracks > Disk_Track_Count ? Disk_Track_Count : info->Tracks;
  const uint32_t sides = info->Sides > Disk_Side_Count ? Disk_Side_Count : info->Sides;
  uint32_t running = 0;
  for (uint32_t t = 0; t < tracks; ++t) {
    for (uint32_t s = 0; s < sides; ++s) {
      const uint32_t hit = Core_Util_Find_Pattern(body, running, body_size, Track_Info_Tag, 10);
      if (hit == 0) return 0;
      const uint32_t at = hit - 1;
      where->Blocks[s][t].Offset = at;
      const uint32_t next = at + 256 <= body_size
                                ? Core_Util_Find_Pattern(body, at + 256, body_size, Track_Info_Tag, 10)
                                : 0;
      if (next != 0) {
        where->Blocks[s][t].Length = next - 1 - at;
        running = next - 1;
        continue;
      }
      // The last block of the file: the disk ends with this track.
      where->Blocks[s][t].Length = body_size - at;
      info->Tracks = static_cast<uint8_t>(t + 1);
      for (uint32_t rest = s + 1; rest < sides; ++rest) where->Blocks[rest][t] = where->Blocks[s][t];
      return 1;
    }
  }
  return 1;
}

int32_t Disk_DSK_Parse_Track_Info(const uint8_t* block, uint32_t available, int8_t kind, DskTrackInfo* info) {
  *info = DskTrackInfo{};
  if (block == nullptr || available < 24) return 0;
  info->Track = block[16];
  info->Side = block[17];
  info->Data_Rate = block[18];
  info->Recording_Mode = block[19];
  info->N = block[20];
  info->Sector_Count = block[21];
  info->GAP3 = block[22];
  const uint32_t entries = info->Sector_Count > Dsk_Max_Sectors ? Dsk_Max_Sectors : info->Sector_Count;
  if (24 + 8 * entries > available) return 0;
  uint32_t offset = info->Sector_Count >= 30 ? 512 : 256;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* e = block + 24 + 8 * i;
    DskSectorInfo& s = info->Sectors[i];
    s.Data_Offset = offset;
    s.C = e[0];
    s.H = e[1];
    s.R = e[2];
    s.N = e[3];
    s.ST1 = e[4];
    s.ST2 = e[5];
    s.Actual_Length = static_cast<uint16_t>(e[6] | (e[7] << 8));
    if (kind == 1) {
      offset += s.Actual_Length;
    } else {
      offset += s.Actual_Length != 0 ? s.Actual_Length : Dsk_Sector_Size(s.N);
    }
  }
  return 1;
}

int32_t Disk_DSK_Load(const uint8_t* image, uint32_t size, uint32_t drive) {
  if (drive >= Disk_Drive_Count || image == nullptr) return 0;
  Disk_Fill_Drive(drive, 0x4E);
  DskDiskInfo disk;
  static DskTrackLocation where;
  if (Disk_DSK_Parse_Disk_Info(image, size, &disk, &where) != 1) {
    Refuse(disk.Kind < 0 ? "en-tête absent" : "aucun bloc Track-Info");
    return 0;
  }
  if (disk.Sides == 0 || disk.Sides > Disk_Side_Count) {
    Refuse("nombre de faces " + std::to_string(disk.Sides));
    return 0;
  }
  const uint32_t tracks = disk.Tracks > Disk_Track_Count ? Disk_Track_Count : disk.Tracks;
  bool long_track = false;
  static DskTrackInfo info;
  for (uint32_t t = 0; t < tracks; ++t) {
    for (uint32_t s = 0; s < disk.Sides; ++s) {
      const uint32_t offset = Dsk_Header_Size + where.Blocks[s][t].Offset;
      const uint32_t available = size - offset;  // offset lies inside the file: the parse found a block there
      if (Disk_DSK_Parse_Track_Info(image + offset, available, disk.Kind, &info) != 1) {
        Refuse("piste " + std::to_string(t) + " tronquée");
        return 0;
      }
      // Double step: a 40-track disk imaged in an 80-track drive numbers its blocks
      // 0, 2, 4 ... while its sectors say 0, 1, 2 ...; lay it out at the sectors' track.
      uint32_t track = info.Track;
      if (info.Sector_Count > 0) {
        const uint32_t c = info.Sectors[0].C;
        if (track != c && (track >> 1) == c && t <= c) track = c;
      }
      if (track >= Disk_Track_Count) continue;  // no room in the store
      const int32_t r = Write_Track_Disk(image + offset, available, drive, track, s, info, disk);
      if (r == 0) {
        if (info.Sector_Count <= Dsk_Max_Sectors) Refuse("données de la piste " + std::to_string(t) + " hors du fichier");
        return 0;
      }
      if (r == 2) long_track = true;
    }
  }
  Disk_Geometry.Drive_Tracks[drive] = static_cast<uint8_t>(tracks);
  Disk_Geometry.Drive_Sides[drive] = disk.Sides;
  // Both sides of a double-sided image stay reachable: the head selects them. Side B is
  // the front end's choice (a flipped disk), never forced by the image.
  Disk_Geometry.Drive_Side_B[drive] = 0;
  Disk_Geometry.Drive_Track_Length[drive] = long_track ? Track_Length_Long : Disk_Default_Track_Length;
  Disk_Geometry.Drive_Track_Length_FM[drive] = Disk_Default_Track_Length_FM;
  return 1;
}

int32_t Disk_Decode_Raw_Track(const uint8_t* raw, DskTrackInfo* info) {
  static const uint8_t Index_Mark[] = {0xC2, 0xC2, 0xC2, 0xFC};
  static const uint8_t ID_Mark[] = {0xA1, 0xA1, 0xA1, 0xFE};
  static const uint8_t Mark_Prefix[] = {0xA1, 0xA1, 0xA1};
  *info = DskTrackInfo{};
  if (raw == nullptr) return 0;
  const uint32_t end = Disk_Track_Capacity;
  const int64_t index = Find_In_Track(raw, 0, end, Index_Mark, 4);
  uint32_t from = index >= 0 ? static_cast<uint32_t>(index) + 4 : 0;
  uint32_t count = 0;
  while (count < Dsk_Max_Sectors) {
    const int64_t id = Find_In_Track(raw, from, end, ID_Mark, 4);
    if (id < 0 || static_cast<uint32_t>(id) + 8 > end) break;
    const uint32_t chrn = static_cast<uint32_t>(id) + 4;
    DskSectorInfo& s = info->Sectors[count++];
    s.C = raw[chrn];
    s.H = raw[chrn + 1];
    s.R = raw[chrn + 2];
    s.N = raw[chrn + 3];
    from = chrn + 4;
    // The data mark belongs to this sector only when it comes before the next ID mark.
    const int64_t next_id = Find_In_Track(raw, from, end, ID_Mark, 4);
    const uint32_t limit = next_id >= 0 ? static_cast<uint32_t>(next_id) : end;
    uint32_t p = from;
    while (true) {
      const int64_t m = Find_In_Track(raw, p, limit, Mark_Prefix, 3);
      if (m < 0 || static_cast<uint32_t>(m) + 4 > limit) break;
      const uint8_t kind = raw[m + 3];
      if (kind == 0xFB || kind == 0xF8) {
        s.Data_Offset = static_cast<uint32_t>(m) + 4;
        if (kind == 0xF8) {
          s.ST1 = 0x80;
          s.ST2 = 0x40;
        }
        from = s.Data_Offset;
        break;
      }
      p = static_cast<uint32_t>(m) + 1;
    }
  }
  info->Sector_Count = static_cast<uint8_t>(count);
  info->N = count > 0 ? info->Sectors[0].N : 0;
  return count > 0 ? 1 : 0;
}

int32_t Disk_DSK_Write(uint32_t drive) {
  if (drive >= Disk_Drive_Count) return 0;
  uint8_t* image = Disk_Geometry.Drive_Image[drive];
  const uint32_t size = Disk_Geometry.Drive_Image_Size[drive];
  if (image == nullptr) return 0;
  DskDiskInfo disk;
  static DskTrackLocation where;
  if (Disk_DSK_Parse_Disk_Info(image, size, &disk, &where) != 1) return 0;
  const uint32_t tracks = disk.Tracks > Disk_Track_Count ? Disk_Track_Count : disk.Tracks;
  const uint32_t sides = disk.Sides > Disk_Side_Count ? Disk_Side_Count : disk.Sides;
  static DskTrackInfo decoded, block_info;
  for (uint32_t t = 0; t < tracks; ++t) {
    for (uint32_t s = 0; s < sides; ++s) {
      const int32_t slot = Disk_Track_Slot(drive, s, t);
      const bool formatted = Disk_Dirty_Flags.Track_Formatted[slot] == 1;
      const bool written = Disk_Dirty_Flags.Track_Written[slot] == 1;
      if (!formatted && !written) continue;
      const uint8_t* raw = Disk_Track_Bytes(drive, s, t);
      if (Disk_Decode_Raw_Track(raw, &decoded) != 1) continue;
      uint8_t* const target = image + Dsk_Header_Size + where.Blocks[s][t].Offset;
      const uint32_t block_length = where.Blocks[s][t].Length;
      // The track is composed apart and copied in only once every check holds: a refused
      // track leaves its block as it was.
      static std::vector<uint8_t> scratch;
      scratch.assign(target, target + block_length);
      uint8_t* block = scratch.data();
      const std::string where_text = " (piste " + std::to_string(t) + " face " + std::to_string(s) + ")\r\n";
      if (formatted) {
        // A new layout: rebuild the block's sector list, if the block has room for it.
        const uint32_t sector_size = Dsk_Sector_Size(decoded.N);
        const uint64_t needed = Dsk_Track_Info_Size + static_cast<uint64_t>(decoded.Sector_Count) * sector_size;
        if (24 + 8u * decoded.Sector_Count > Dsk_Track_Info_Size || needed > block_length) {
          Core_Util_Console_Push(">> Ecriture DSK : piste reformatée trop grande pour le fichier" + where_text, 1);
          return 0;
        }
        for (uint32_t i = 0; i < decoded.Sector_Count; ++i) {
          Disk_Dirty_Flags.Disk_Format_Sector_R[i] = decoded.Sectors[i].R;
          Disk_Dirty_Flags.Disk_Format_Sector_N[i] = decoded.Sectors[i].N;
        }
        std::memset(block, 0, Dsk_Track_Info_Size);
        Put_Text(block, Track_Info_Text);
        block[16] = static_cast<uint8_t>(t);
        block[17] = static_cast<uint8_t>(s);
        block[20] = decoded.N;
        block[21] = decoded.Sector_Count;
        block[22] = Disk_Dirty_Flags.FDC_Format_Gap3;
        block[23] = Disk_Dirty_Flags.FDC_Format_Filler;
        for (uint32_t i = 0; i < decoded.Sector_Count; ++i) {
          uint8_t* e = block + 24 + 8 * i;
          e[0] = static_cast<uint8_t>(t);
          e[1] = static_cast<uint8_t>(s);
          e[2] = decoded.Sectors[i].R;
          e[3] = decoded.Sectors[i].N;
          e[6] = static_cast<uint8_t>(sector_size & 0xFF);
          e[7] = static_cast<uint8_t>(sector_size >> 8);
        }
      }
      // Copy the sectors' data into the block, each to its own place. Everything is
      // checked first so that a track is written back whole or not at all.
      Disk_DSK_Parse_Track_Info(block, block_length, disk.Kind, &block_info);
      const uint32_t listed = block_info.Sector_Count > Dsk_Max_Sectors ? Dsk_Max_Sectors : block_info.Sector_Count;
      for (uint32_t i = 0; i < decoded.Sector_Count; ++i) {
        const uint32_t sector_size = Dsk_Sector_Size(decoded.Sectors[i].N);
        if (i >= listed || decoded.Sectors[i].R != block_info.Sectors[i].R) {
          Core_Util_Console_Push(">> Ecriture DSK : ordre des secteurs changé" + where_text, 1);
          return 0;
        }
        if (static_cast<uint64_t>(block_info.Sectors[i].Data_Offset) + sector_size > block_length) {
          Core_Util_Console_Push(">> Ecriture DSK : secteur hors du bloc de piste" + where_text, 1);
          return 0;
        }
      }
      for (uint32_t i = 0; i < decoded.Sector_Count; ++i) {
        Copy_From_Track(block + block_info.Sectors[i].Data_Offset, raw, decoded.Sectors[i].Data_Offset,
                        Dsk_Sector_Size(decoded.Sectors[i].N), Disk_Track_Capacity);
      }
      // Blocks are found by their tag: sector data that spells it would split this block
      // in two when the image is loaded again.
      if (Core_Util_Find_Pattern(block, Dsk_Track_Info_Size, block_length, Track_Info_Tag, 10) != 0) {
        Core_Util_Console_Push(">> Ecriture DSK : secteur contenant \"Track-Info\"" + where_text, 1);
        return 0;
      }
      std::memcpy(target, block, block_length);
      Disk_Dirty_Flags.Track_Formatted[slot] = 0;
      Disk_Dirty_Flags.Track_Written[slot] = 0;
      Disk_Dirty_Flags.FDC_Format_Gap3 = 0;
      Disk_Dirty_Flags.FDC_Format_Filler = 0;
    }
  }
  return 1;
}

void Disk_DSK_Build_Blank_Track_Info(uint8_t* block, uint32_t write_lengths, uint8_t id_format, uint8_t track,
                                     uint8_t side, uint8_t sectors, uint8_t n, uint8_t gap3, uint8_t filler) {
  std::memset(block, 0, Dsk_Track_Info_Size);
  Put_Text(block, Track_Info_Text);
  block[16] = track;
  block[17] = side;
  block[20] = n;
  block[21] = sectors;
  block[22] = gap3;
  block[23] = filler;
  const uint32_t entries = sectors > 29 ? 29 : sectors;  // what 256 bytes hold
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t* e = block + 24 + 8 * i;
    uint8_t r = 0, sn = n;
    if (id_format == 9) {
      r = Disk_Dirty_Flags.Disk_Format_Sector_R[i];
      sn = Disk_Dirty_Flags.Disk_Format_Sector_N[i];
    } else if (i < 9) {
      r = id_format == 1 ? Sector_IDs_System[i] : Sector_IDs_Data[i];
    }
    e[0] = track;
    e[1] = side;
    e[2] = r;
    e[3] = sn;
    if (write_lengths != 0) {
      const uint32_t length = Dsk_Sector_Size(sn);
      e[6] = static_cast<uint8_t>(length & 0xFF);
      e[7] = static_cast<uint8_t>(length >> 8);
    }
  }
}

int32_t Disk_DSK_Create_Blank(const DiskLoadRequest* request, DskBlankFormat format) {
  if (request == nullptr || request->Drive >= Disk_Drive_Count) return 0;
  const uint32_t drive = request->Drive;
  for (uint32_t s = 0; s < Disk_Side_Count; ++s) {
    for (uint32_t t = 0; t < Disk_Track_Count; ++t) {
      const int32_t slot = Disk_Track_Slot(drive, s, t);
      Disk_Dirty_Flags.Track_Written[slot] = 0;
      Disk_Dirty_Flags.Track_Formatted[slot] = 0;
    }
  }
  Core_Util_Free(Disk_Geometry.Drive_Image[drive], Alloc_Tag_Disk_Image);
  Disk_Geometry.Drive_Tracks[drive] = 0;
  Disk_Geometry.Drive_Sides[drive] = 0;
  const uint32_t sectors = format.Sectors > 29 ? 29 : format.Sectors;
  const uint16_t block_size = static_cast<uint16_t>(Dsk_Track_Info_Size + sectors * format.Sector_Size);
  const uint32_t size = static_cast<uint32_t>(format.Tracks) * format.Sides * block_size + Dsk_Header_Size;
  uint8_t* image = static_cast<uint8_t*>(Core_Util_Alloc_Block(size, Alloc_Tag_Disk_Image));
  if (image == nullptr) {
    Core_Util_Console_Push("Erreur Allocation mémoire fichier DSK...\r\n", 0);
    return 0;
  }
  std::memset(image, 0, Dsk_Header_Size);
  Put_Text(image, format.Extended ? Header_Extended : Header_Standard);
  std::memset(image + 34, ' ', 14);
  image[48] = format.Tracks;
  image[49] = format.Sides;
  if (format.Extended) {
    const uint32_t entries = static_cast<uint32_t>(format.Tracks) * format.Sides;
    for (uint32_t i = 0; i < entries && i < Dsk_Size_Table_Bytes; ++i) image[52 + i] = static_cast<uint8_t>(block_size >> 8);
  } else {
    const uint16_t rounded = static_cast<uint16_t>(block_size & 0xFF00);
    image[50] = static_cast<uint8_t>(rounded & 0xFF);
    image[51] = static_cast<uint8_t>(rounded >> 8);
  }
  uint32_t written = Dsk_Header_Size;
  const uint8_t n = static_cast<uint8_t>(format.Sector_Size / 256);
  for (uint32_t t = 0; t < format.Tracks; ++t) {
    for (uint32_t s = 0; s < format.Sides; ++s) {
      if (written + block_size > size) break;
      uint8_t* block = image + written;
      Disk_DSK_Build_Blank_Track_Info(block, format.Extended, format.ID_Format, static_cast<uint8_t>(t),
                                      static_cast<uint8_t>(s), static_cast<uint8_t>(sectors), n, 0x52, 0xE5);
      std::memset(block + Dsk_Track_Info_Size, 0xE5, block_size - Dsk_Track_Info_Size);
      written += block_size;
      const int32_t slot = Disk_Track_Slot(drive, s, t);
      if (slot >= 0) Disk_Dirty_Flags.Track_Written[slot] = 1;
    }
  }
  if (written != size) {
    Core_Util_Free(image, Alloc_Tag_Disk_Image);
    Core_Util_Console_Push(">> Erreur création fichier DSK vierge \r\n", 1);
    return 0;
  }
  if (Disk_DSK_Load(image, size, drive) != 1) {
    Core_Util_Free(image, Alloc_Tag_Disk_Image);
    return 0;
  }
  Disk_Geometry.Drive_Image[drive] = image;
  Disk_Geometry.Drive_Image_Size[drive] = size;
  Disk_Geometry.Drive_Side_B[drive] = 0;
  Disk_Geometry.Drive_Written[drive] = 1;
  Disk_Geometry.Drive_Write_Protected[drive] = request->Write_Protected != 0 ? 1 : 0;
  Disk_Geometry.Drive_Backup[drive] = 0;
  std::memset(Disk_Geometry.Drive_File_Name[drive], 0, sizeof Disk_Geometry.Drive_File_Name[drive]);
  std::memcpy(Disk_Geometry.Drive_File_Name[drive], request->File_Name, 1000);
  Core_Util_Console_Push("-------------------------------\r\n Ecriture fichier DSK formaté  : " + std::to_string(size) +
                             " octets \r\n-------------------------------\r\n",
                         0);
  return 1;
}
