#include "core/disk/dsk.h"

#include <algorithm>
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

void Refuse(const std::string& why) {
  Disk_Refusal = why;
  Core_Util_Console_Push(">> Fichier DSK refusé : " + why + "\r\n", 1);
}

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

namespace {

bool Tag_At(const uint8_t* body, uint32_t body_size, uint32_t at) {
  return at <= body_size && body_size - at >= sizeof Track_Info_Tag &&
         std::memcmp(body + at, Track_Info_Tag, sizeof Track_Info_Tag) == 0;
}

// The header's size of the block of (t, s): the standard image's one size, or the
// extended image's table entry (0: no block).
uint32_t Header_Block_Size(const DskDiskInfo& info, uint32_t t, uint32_t s) {
  if (info.Kind == 0) return info.Track_Size;
  const uint32_t index = t * info.Sides + s;
  return index < Dsk_Size_Table_Bytes ? static_cast<uint32_t>(info.Track_Size_Table[index]) << 8 : 0;
}

// Blocks where the header's sizes put them. False when a size leads to a place without
// the tag (or a standard image gives size 0): the sizes are not to be trusted.
bool Locate_By_Sizes(const uint8_t* body, uint32_t body_size, DskDiskInfo* info, DskTrackLocation* where) {
  if (info->Kind == 0 && info->Track_Size == 0) return false;
  if (info->Kind == 1 && static_cast<uint32_t>(info->Tracks) * info->Sides > Dsk_Size_Table_Bytes) return false;
  const uint32_t tracks = info->Tracks > Disk_Track_Count ? Disk_Track_Count : info->Tracks;
  const uint32_t sides = info->Sides > Disk_Side_Count ? Disk_Side_Count : info->Sides;
  uint64_t at = 0;
  uint32_t last_track = 0;
  bool any = false;
  for (uint32_t t = 0; t < tracks; ++t) {
    for (uint32_t s = 0; s < info->Sides; ++s) {
      const uint32_t size = Header_Block_Size(*info, t, s);
      if (size == 0) continue;  // an unformatted track: nothing stored
      if (at >= body_size) {
        // The file ends before this block: the disk ends with the last block found,
        // which serves the sides of its track that the file leaves out.
        if (!any) return false;
        info->Tracks = static_cast<uint8_t>(last_track + 1);
        if (last_track == t && s < sides) {
          const DskTrackLocation::Entry last = where->Blocks[s - 1][t];
          for (uint32_t rest = s; rest < sides; ++rest) {
            if (where->Blocks[rest][t].Length == 0) where->Blocks[rest][t] = last;
          }
        }
        return true;
      }
      if (!Tag_At(body, body_size, static_cast<uint32_t>(at))) return false;
      if (s < sides) {
        where->Blocks[s][t].Offset = static_cast<uint32_t>(at);
        where->Blocks[s][t].Length = static_cast<uint32_t>(std::min<uint64_t>(size, body_size - at));
      }
      any = true;
      last_track = t;
      at += size;
    }
  }
  if (!any) return false;
  // Unformatted tracks after the last block add nothing to the disk.
  info->Tracks = static_cast<uint8_t>(last_track + 1);
  return true;
}

// Blocks found by their tags in file order, for files whose sizes do not lead to them.
int32_t Locate_By_Tags(const uint8_t* body, uint32_t body_size, DskDiskInfo* info, DskTrackLocation* where) {
  const uint32_t tracks = info->Tracks > Disk_Track_Count ? Disk_Track_Count : info->Tracks;
  const uint32_t sides = info->Sides > Disk_Side_Count ? Disk_Side_Count : info->Sides;
  where->By_Tag_Search = 1;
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

}  // namespace

int32_t Disk_DSK_Parse_Disk_Info(const uint8_t* image, uint32_t size, DskDiskInfo* info, DskTrackLocation* where) {
  *where = DskTrackLocation{};
  if (Disk_DSK_Check_Header(image, size, info) != 1 || size <= Dsk_Header_Size) return 0;
  const uint8_t* body = image + Dsk_Header_Size;
  const uint32_t body_size = size - Dsk_Header_Size;
  const uint8_t header_tracks = info->Tracks;
  if (Locate_By_Sizes(body, body_size, info, where)) return 1;
  *where = DskTrackLocation{};
  info->Tracks = header_tracks;
  return Locate_By_Tags(body, body_size, info, where);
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

namespace {

// Tracks per side the file holds by its header's sizes, counted past the store's last
// (whose blocks the parse does not look for): the last track with a block in the file,
// plus one. The header's count when the sizes do not lead through the file.
uint32_t Tracks_In_File(const uint8_t* image, uint32_t size, const DskDiskInfo& disk) {
  if (size <= Dsk_Header_Size || (disk.Kind == 0 && disk.Track_Size == 0)) return disk.Tracks;
  const uint8_t* body = image + Dsk_Header_Size;
  const uint32_t body_size = size - Dsk_Header_Size;
  uint64_t at = 0;
  uint32_t tracks = 0;
  for (uint32_t t = 0; t < disk.Tracks; ++t) {
    for (uint32_t s = 0; s < disk.Sides; ++s) {
      const uint32_t block = Header_Block_Size(disk, t, s);
      if (block == 0) continue;
      if (at >= body_size) return tracks;
      if (!Tag_At(body, body_size, static_cast<uint32_t>(at))) return disk.Tracks;
      tracks = t + 1;
      at += block;
    }
  }
  return tracks;
}

}  // namespace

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
  DskDiskInfo header;
  Disk_DSK_Check_Header(image, size, &header);
  Disk_Image_Tracks_Read = std::max<uint32_t>(disk.Tracks, Tracks_In_File(image, size, header));
  const uint32_t tracks = disk.Tracks > Disk_Track_Count ? Disk_Track_Count : disk.Tracks;
  bool long_track = false;
  static DskTrackInfo info;
  for (uint32_t t = 0; t < tracks; ++t) {
    for (uint32_t s = 0; s < disk.Sides; ++s) {
      if (where.Blocks[s][t].Length == 0) continue;  // unformatted: stays as filled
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

namespace {

constexpr uint32_t Largest_Block = 0xFF00;  // what a size byte (or a rounded u16) can say

uint32_t Round_Up_256(uint64_t n) { return static_cast<uint32_t>((n + 255) & ~uint64_t{255}); }

// What writing a drive back will do: the new content of each changed block, and, when
// the image cannot hold it in place, the layout of the larger image that replaces it.
struct DskWritePlan {
  uint32_t Drive = 0;
  DskDiskInfo Disk;
  DskTrackLocation Where;
  uint32_t Tracks = 0;  // of the image once written
  uint32_t Sides = 0;
  bool Grow = false;
  uint32_t New_Size = 0;
  uint32_t Common_Size = 0;  // standard image that grows: its new block size
  uint32_t Trailing_From = 0;  // bytes after the last block (extensions of some tools) are kept
  // Bytes between the Disk-Info block and the first block (only an image whose blocks
  // were found by their tags has any): a larger image keeps them after its blocks, as
  // it cannot keep them in place and still load by its sizes.
  uint32_t Leading_Size = 0;
  bool Changed[2][80] = {};
  std::vector<uint8_t> Blocks[2][80];
  int32_t Result = 1;  // 0: the planning stopped at a track that cannot be written back
};

void Put_Le16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// A new Track-Info for a re-formatted track, from its decoded sector IDs.
void Build_Formatted_Header(uint8_t* block, uint32_t t, uint32_t s, const DskTrackInfo& decoded) {
  const uint32_t sector_size = Dsk_Sector_Size(decoded.N);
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
    Put_Le16(e + 6, sector_size);
  }
}

// Composes the new content of one flagged track; false with a console line when it
// cannot be written back.
bool Compose_Block(const uint8_t* image, const DskWritePlan& plan, uint32_t t, uint32_t s, bool formatted,
                   const uint8_t* raw, const DskTrackInfo& decoded, std::vector<uint8_t>& block) {
  const std::string where_text = " (piste " + std::to_string(t) + " face " + std::to_string(s) + ")\r\n";
  const DskTrackLocation::Entry& entry = plan.Where.Blocks[s][t];
  if (entry.Length > 0) {
    const uint8_t* from = image + Dsk_Header_Size + entry.Offset;
    block.assign(from, from + entry.Length);
  } else {
    block.clear();
  }
  if (formatted) {
    // A new layout: a new sector list, and room for the new sectors.
    if (24 + 8u * decoded.Sector_Count > Dsk_Track_Info_Size) {
      Core_Util_Console_Push(">> Ecriture DSK : trop de secteurs pour un bloc Track-Info" + where_text, 1);
      return false;
    }
    const uint64_t needed = Dsk_Track_Info_Size + static_cast<uint64_t>(decoded.Sector_Count) * Dsk_Sector_Size(decoded.N);
    if (needed > Largest_Block) {
      Core_Util_Console_Push(">> Ecriture DSK : piste reformatée trop grande pour un fichier DSK" + where_text, 1);
      return false;
    }
    if (block.size() < needed) block.resize(Round_Up_256(needed), 0);
    Build_Formatted_Header(block.data(), t, s, decoded);
  }
  if (block.size() < Dsk_Track_Info_Size) {
    Core_Util_Console_Push(">> Ecriture DSK : bloc de piste tronqué" + where_text, 1);
    return false;
  }
  // Each sector's data goes to its own place; everything is checked first so that a
  // track is written back whole or not at all.
  static DskTrackInfo listed;
  Disk_DSK_Parse_Track_Info(block.data(), static_cast<uint32_t>(block.size()), plan.Disk.Kind, &listed);
  const uint32_t count = listed.Sector_Count > Dsk_Max_Sectors ? Dsk_Max_Sectors : listed.Sector_Count;
  uint32_t copy[Dsk_Max_Sectors] = {};
  for (uint32_t i = 0; i < decoded.Sector_Count; ++i) {
    if (i >= count || decoded.Sectors[i].R != listed.Sectors[i].R) {
      Core_Util_Console_Push(">> Ecriture DSK : ordre des secteurs changé" + where_text, 1);
      return false;
    }
    // A sector stores no more than its size, and no more than the file keeps for it:
    // a short or empty stored sector must not spill into the next one.
    const uint32_t size = Dsk_Sector_Size(decoded.Sectors[i].N);
    const uint32_t actual = listed.Sectors[i].Actual_Length;
    const uint32_t stored = plan.Disk.Kind == 1 ? actual : (actual != 0 ? actual : size);
    copy[i] = std::min(size, stored);
    if (static_cast<uint64_t>(listed.Sectors[i].Data_Offset) + copy[i] > block.size()) {
      Core_Util_Console_Push(">> Ecriture DSK : secteur hors du bloc de piste" + where_text, 1);
      return false;
    }
  }
  for (uint32_t i = 0; i < decoded.Sector_Count; ++i) {
    Copy_From_Track(block.data() + listed.Sectors[i].Data_Offset, raw, decoded.Sectors[i].Data_Offset, copy[i],
                    Disk_Track_Capacity);
  }
  return true;
}

// The block a track of the new image holds: its new content, its old one, or nothing.
const uint8_t* Block_Of(const uint8_t* image, const DskWritePlan& plan, uint32_t t, uint32_t s, uint32_t* length) {
  if (t < Disk_Track_Count && plan.Changed[s][t]) {
    *length = static_cast<uint32_t>(plan.Blocks[s][t].size());
    return plan.Blocks[s][t].data();
  }
  const DskTrackLocation::Entry& entry = t < Disk_Track_Count ? plan.Where.Blocks[s][t] : DskTrackLocation::Entry{};
  *length = entry.Length;
  return entry.Length > 0 ? image + Dsk_Header_Size + entry.Offset : nullptr;
}

// Sizes of the larger image; false with a console line when a block cannot be stored.
bool Lay_Out_Grown(const uint8_t* image, DskWritePlan& plan) {
  uint64_t total = Dsk_Header_Size;
  uint32_t common = plan.Disk.Kind == 0 ? Round_Up_256(plan.Disk.Track_Size) : 0;
  for (uint32_t t = 0; t < plan.Tracks; ++t) {
    for (uint32_t s = 0; s < plan.Sides; ++s) {
      uint32_t length = 0;
      Block_Of(image, plan, t, s, &length);
      const uint32_t rounded = Round_Up_256(length < Dsk_Track_Info_Size && plan.Disk.Kind == 0 ? Dsk_Track_Info_Size : length);
      if (rounded > Largest_Block) {
        Core_Util_Console_Push(">> Ecriture DSK : piste " + std::to_string(t) + " trop grande pour un fichier DSK\r\n", 1);
        return false;
      }
      if (plan.Disk.Kind == 0) {
        common = std::max(common, rounded);
      } else {
        total += rounded;
      }
    }
  }
  if (plan.Disk.Kind == 0) total += static_cast<uint64_t>(common) * plan.Tracks * plan.Sides;
  uint64_t end = Dsk_Header_Size;
  uint64_t first = UINT64_MAX;
  for (uint32_t s = 0; s < Disk_Side_Count; ++s) {
    for (uint32_t t = 0; t < Disk_Track_Count; ++t) {
      const DskTrackLocation::Entry& entry = plan.Where.Blocks[s][t];
      if (entry.Length == 0) continue;
      end = std::max<uint64_t>(end, Dsk_Header_Size + static_cast<uint64_t>(entry.Offset) + entry.Length);
      first = std::min<uint64_t>(first, entry.Offset);
    }
  }
  const uint32_t size = Disk_Geometry.Drive_Image_Size[plan.Drive];
  plan.Trailing_From = static_cast<uint32_t>(std::min<uint64_t>(end, size));
  total += size - plan.Trailing_From;
  plan.Leading_Size = first == UINT64_MAX ? 0 : static_cast<uint32_t>(std::min<uint64_t>(first, size - Dsk_Header_Size));
  total += plan.Leading_Size;
  if (total > 0xFFFFFFFFull) return false;
  plan.Common_Size = common;
  plan.New_Size = static_cast<uint32_t>(total);
  return true;
}

// Plans the write-back of the drive's flagged tracks. Changes nothing.
void Plan_Write(uint32_t drive, DskWritePlan& plan) {
  plan.Drive = drive;
  plan.Grow = false;
  plan.Result = 0;
  plan.New_Size = 0;
  plan.Leading_Size = 0;
  for (uint32_t s = 0; s < Disk_Side_Count; ++s) {
    for (uint32_t t = 0; t < Disk_Track_Count; ++t) {
      plan.Changed[s][t] = false;
      plan.Blocks[s][t].clear();
    }
  }
  const uint8_t* image = Disk_Geometry.Drive_Image[drive];
  const uint32_t size = Disk_Geometry.Drive_Image_Size[drive];
  if (image == nullptr || Disk_DSK_Parse_Disk_Info(image, size, &plan.Disk, &plan.Where) != 1) return;
  plan.New_Size = size;
  plan.Tracks = plan.Disk.Tracks > Disk_Track_Count ? Disk_Track_Count : plan.Disk.Tracks;
  plan.Sides = plan.Disk.Sides > Disk_Side_Count ? Disk_Side_Count : plan.Disk.Sides;
  plan.Result = 1;
  if (plan.Sides == 0) return;
  // Tracks the controller formatted past the image's last one extend it (never past
  // what the store holds, and not for an image whose header says more than the store
  // holds: a rebuilt image would drop what lies beyond).
  const bool may_grow = plan.Disk.Tracks <= Disk_Track_Count && plan.Disk.Sides <= Disk_Side_Count;
  uint32_t last = plan.Tracks;
  for (uint32_t t = plan.Tracks; may_grow && t < Disk_Track_Count; ++t) {
    for (uint32_t s = 0; s < plan.Sides; ++s) {
      if (Disk_Dirty_Flags.Track_Formatted[Disk_Track_Slot(drive, s, t)] == 1) last = t + 1;
    }
  }
  const uint32_t planned_tracks = last;
  static DskTrackInfo decoded;
  for (uint32_t t = 0; t < planned_tracks; ++t) {
    for (uint32_t s = 0; s < plan.Sides; ++s) {
      const int32_t slot = Disk_Track_Slot(drive, s, t);
      const bool formatted = Disk_Dirty_Flags.Track_Formatted[slot] == 1;
      const bool written = Disk_Dirty_Flags.Track_Written[slot] == 1;
      if (!formatted && !written) continue;
      const uint8_t* raw = Disk_Track_Bytes(drive, s, t);
      if (Disk_Decode_Raw_Track(raw, &decoded) != 1) continue;
      if (!formatted && plan.Where.Blocks[s][t].Length == 0) continue;  // no block to write into
      std::vector<uint8_t>& block = plan.Blocks[s][t];
      if (!Compose_Block(image, plan, t, s, formatted, raw, decoded, block)) {
        plan.Result = 0;
        break;
      }
      plan.Changed[s][t] = true;
      plan.Tracks = std::max(plan.Tracks, t + 1);
      if (block.size() > plan.Where.Blocks[s][t].Length) plan.Grow = true;
      // Blocks found by their tags would split where a sector spells the tag: such an
      // image is laid out again, by sizes, so that it loads by them.
      if (plan.Where.By_Tag_Search == 1 &&
          Core_Util_Find_Pattern(block.data(), Dsk_Track_Info_Size, static_cast<uint32_t>(block.size()), Track_Info_Tag,
                                 10) != 0) {
        plan.Grow = true;
      }
    }
    if (plan.Result == 0) break;
  }
  if (plan.Grow && !may_grow) {
    Core_Util_Console_Push(">> Ecriture DSK : image de plus de 80 pistes ou 2 faces, non agrandie\r\n", 1);
  }
  if (plan.Grow && (!may_grow || !Lay_Out_Grown(image, plan))) {
    // Nothing of the larger image is written; the tracks stay pending.
    for (uint32_t s = 0; s < Disk_Side_Count; ++s) {
      for (uint32_t t = 0; t < Disk_Track_Count; ++t) plan.Changed[s][t] = false;
    }
    plan.Grow = false;
    plan.New_Size = size;
    plan.Result = 0;
  }
}

// Builds the larger image of a plan; null when it cannot be allocated.
uint8_t* Build_Grown(const uint8_t* image, const DskWritePlan& plan) {
  uint8_t* out = static_cast<uint8_t*>(Core_Util_Alloc_Block(plan.New_Size, Alloc_Tag_Disk_Image));
  if (out == nullptr) return nullptr;
  std::memset(out, 0, plan.New_Size);
  std::memcpy(out, image, Dsk_Header_Size);
  out[48] = static_cast<uint8_t>(plan.Tracks);
  if (plan.Disk.Kind == 0) {
    Put_Le16(out + 50, plan.Common_Size);
  } else {
    std::memset(out + 52, 0, Dsk_Size_Table_Bytes);
  }
  uint32_t at = Dsk_Header_Size;
  for (uint32_t t = 0; t < plan.Tracks; ++t) {
    for (uint32_t s = 0; s < plan.Sides; ++s) {
      uint32_t length = 0;
      const uint8_t* block = Block_Of(image, plan, t, s, &length);
      uint32_t room = plan.Common_Size;
      if (plan.Disk.Kind == 1) {
        room = Round_Up_256(length);
        out[52 + t * plan.Sides + s] = static_cast<uint8_t>(room >> 8);
      }
      if (block != nullptr) {
        std::memcpy(out + at, block, std::min(length, room));
      } else if (room > 0) {
        // A standard image has a block for every track: an empty, unformatted one.
        Disk_DSK_Build_Blank_Track_Info(out + at, 0, 0, static_cast<uint8_t>(t), static_cast<uint8_t>(s), 0, 0, 0, 0);
      }
      at += room;
    }
  }
  if (plan.Leading_Size > 0 && static_cast<uint64_t>(at) + plan.Leading_Size <= plan.New_Size) {
    std::memcpy(out + at, image + Dsk_Header_Size, plan.Leading_Size);
    at += plan.Leading_Size;
  }
  const uint32_t size = Disk_Geometry.Drive_Image_Size[plan.Drive];
  if (plan.Trailing_From < size && at + (size - plan.Trailing_From) <= plan.New_Size) {
    std::memcpy(out + at, image + plan.Trailing_From, size - plan.Trailing_From);
  }
  return out;
}

DskWritePlan& Shared_Plan() {
  static DskWritePlan plan;
  return plan;
}

}  // namespace

uint32_t Disk_DSK_Write_Size(uint32_t drive) {
  if (drive >= Disk_Drive_Count || Disk_Geometry.Drive_Image[drive] == nullptr) return 0;
  DskWritePlan& plan = Shared_Plan();
  Plan_Write(drive, plan);
  return plan.Grow ? plan.New_Size : Disk_Geometry.Drive_Image_Size[drive];
}

int32_t Disk_DSK_Write(uint32_t drive) {
  if (drive >= Disk_Drive_Count) return 0;
  uint8_t* image = Disk_Geometry.Drive_Image[drive];
  if (image == nullptr) return 0;
  DskWritePlan& plan = Shared_Plan();
  Plan_Write(drive, plan);
  if (plan.Grow) {
    uint8_t* grown = Build_Grown(image, plan);
    if (grown == nullptr) {
      Core_Util_Console_Push(">> Ecriture DSK : mémoire insuffisante pour l'image agrandie\r\n", 1);
      return 0;
    }
    Core_Util_Free(Disk_Geometry.Drive_Image[drive], Alloc_Tag_Disk_Image);
    Disk_Geometry.Drive_Image[drive] = grown;
    Disk_Geometry.Drive_Image_Size[drive] = plan.New_Size;
    Disk_Geometry.Drive_Tracks[drive] = static_cast<uint8_t>(std::max<uint32_t>(Disk_Geometry.Drive_Tracks[drive], plan.Tracks));
    Core_Util_Console_Push(">> Ecriture DSK : image agrandie à " + std::to_string(plan.New_Size) + " octets\r\n", 0);
  }
  static DskTrackInfo decoded;
  for (uint32_t t = 0; t < Disk_Track_Count; ++t) {
    for (uint32_t s = 0; s < Disk_Side_Count; ++s) {
      if (!plan.Changed[s][t]) continue;
      const int32_t slot = Disk_Track_Slot(drive, s, t);
      if (!plan.Grow) {
        const DskTrackLocation::Entry& entry = plan.Where.Blocks[s][t];
        std::memcpy(image + Dsk_Header_Size + entry.Offset, plan.Blocks[s][t].data(),
                    std::min<size_t>(entry.Length, plan.Blocks[s][t].size()));
      }
      if (Disk_Dirty_Flags.Track_Formatted[slot] == 1 && Disk_Decode_Raw_Track(Disk_Track_Bytes(drive, s, t), &decoded) == 1) {
        for (uint32_t i = 0; i < decoded.Sector_Count; ++i) {
          Disk_Dirty_Flags.Disk_Format_Sector_R[i] = decoded.Sectors[i].R;
          Disk_Dirty_Flags.Disk_Format_Sector_N[i] = decoded.Sectors[i].N;
        }
      }
      Disk_Dirty_Flags.Track_Formatted[slot] = 0;
      Disk_Dirty_Flags.Track_Written[slot] = 0;
      Disk_Dirty_Flags.FDC_Format_Gap3 = 0;
      Disk_Dirty_Flags.FDC_Format_Filler = 0;
    }
  }
  return plan.Result;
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
    Disk_Refusal = "mémoire insuffisante pour une image de " + std::to_string(size) + " octets";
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
    Disk_Refusal = "image vierge incomplète";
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
