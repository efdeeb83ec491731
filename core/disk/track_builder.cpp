/*
 * Turns one parsed DSK track block into the raw bytes of a stored track. Disk_Plan_Track first
 * fills one TrackSectorPlan per sector with its size, weak copies, how much data is laid out, any
 * carried ID field and any tail. For MFM, Write_Track_Disk then uses Disk_Measure_Track_Layout to
 * pick gap sizes that fit. It writes the preamble, ID fields, gaps, sync and data with their CRCs
 * into a static TrackWriter, while FM goes through Build_FM. Store_Track copies the result into
 * the drive's track storage, cutting or padding it to the track length. The plans and writers are
 * function-level statics, so calls must not overlap.
 */
#include "core/disk/track_builder.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/disk/raw_tracks.h"
#include "core/util.h"

namespace {

constexpr uint32_t Standard_Length = Disk_Default_Track_Length;  // 6,250
constexpr uint32_t FM_Length = Disk_Default_Track_Length_FM;     // 3,125

// Patterns the DSK files of protected disks use inside sector data.
struct Pattern {
  // At most 80 bytes; Run drops anything beyond that.
  uint8_t Bytes[80];
  uint16_t Length;
};

// Builds count copies of value followed by the bytes of then, cutting at the 80-byte capacity. For
// example, Run(0x00, 12, {0xA1, 0xA1, 0xA1, 0xFE}) gives 16 bytes: twelve zeros, then the MFM ID
// address mark.
Pattern Run(uint8_t value, uint16_t count, std::initializer_list<uint8_t> then = {}) {
  Pattern p{};
  uint16_t n = 0;
  for (; n < count && n < sizeof p.Bytes; ++n) p.Bytes[n] = value;
  for (uint8_t b : then) {
    if (n < sizeof p.Bytes) p.Bytes[n++] = b;
  }
  p.Length = n;
  return p;
}

const Pattern Gap_Only_Sector = Run(0x4E, 78);
// Stored data holding this sequence carries the next sector's sync and ID mark. Its 16 bytes plus
// C, H, R, N and two CRC bytes put the following gap at Hit + 22, where the GAP2 copy in the
// builders reads.
const Pattern Carried_ID_MFM = Run(0x00, 12, {0xA1, 0xA1, 0xA1, 0xFE});
const Pattern Carried_Gap_4E = Run(0x4E, 39, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
const Pattern Carried_Gap_42 = Run(0x42, 75, {0x00});
const Pattern Carried_Gap_24 = Run(0x24, 75);
const Pattern Tail_End_4E = Run(0x4E, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
const Pattern Tail_End_FF = Run(0xFF, 11);
const Pattern Gap_Only_Sector_FM = Run(0xFF, 40);
const Pattern Carried_ID_FM = Run(0x00, 6, {0xFE});

// Offset of the first match in data[from, end), or -1.
int64_t Find(const uint8_t* data, uint32_t from, uint32_t end, const Pattern& p) {
  if (data == nullptr) return -1;
  const uint32_t hit = Core_Util_Find_Pattern(data, from, end, p.Bytes, p.Length);
  // The search helper's result is taken as one-based, with 0 for no match, so hit - 1 is the
  // offset from the start of data.
  return hit == 0 ? -1 : static_cast<int64_t>(hit - 1);
}

// Laid-out data length of a sector; sets the carried-ID hit.
void Plan_Laid_Length(TrackSectorPlan& s, uint32_t sector_count, bool fm) {
  // Stored data at least a full sector long, on a track of fewer than 11 sectors and under 8192
  // bytes each, is laid out at exactly its size. Anything else is searched for the point where the
  // stored bytes turn into gap or a following ID field.
  if (s.Actual >= s.Size && s.Size < 8192 && sector_count < 11) {
    s.Laid = s.Size;
    return;
  }
  int64_t hit = -1;
  // A lone sector is cut where a gap-only run starts; this branch never marks a carried ID.
  if (sector_count == 1) {
    hit = Find(s.Data, 0, s.Actual, fm ? Gap_Only_Sector_FM : Gap_Only_Sector);
  } else {
    hit = Find(s.Data, 0, s.Actual, fm ? Carried_ID_FM : Carried_ID_MFM);
    if (hit >= 0) {
      s.Carries_Next_ID = true;
      s.Hit = static_cast<uint32_t>(hit);
    }
  }
  // MFM only: when no ID field follows, the first gap pattern found, tried in this order, ends the
  // laid-out data.
  if (hit < 0 && !fm) {
    for (const Pattern* p : {&Carried_Gap_4E, &Carried_Gap_42, &Carried_Gap_24}) {
      hit = Find(s.Data, 0, s.Actual, *p);
      if (hit >= 0) break;
    }
  }
  // No pattern found: every stored byte is laid out, which also covers data shorter than its size.
  s.Laid = hit >= 0 ? static_cast<uint32_t>(hit) : s.Actual;
}

// Length of the tail stored after the laid-out data of a sector longer than its size.
uint32_t Tail_Length(const TrackSectorPlan& s, bool fm, bool measuring) {
  // Nothing lies beyond the laid-out data, so there is no tail.
  if (s.Laid >= s.Actual) return 0;
  // The tail runs from Laid up to the next carried ID field. Failing that, in MFM, it runs to a
  // Tail_End pattern, and otherwise to the end of the stored data. The 0x4E end pattern is tried
  // only when measuring.
  int64_t hit = Find(s.Data, s.Laid, s.Actual, fm ? Carried_ID_FM : Carried_ID_MFM);
  if (!fm) {
    if (hit < 0 && measuring) hit = Find(s.Data, s.Laid, s.Actual, Tail_End_4E);
    if (hit < 0) hit = Find(s.Data, s.Laid, s.Actual, Tail_End_FF);
  }
  // Find returns an offset from the start of data, hence the subtraction of Laid.
  return hit >= 0 ? static_cast<uint32_t>(hit) - s.Laid : s.Actual - s.Laid;
}

// The work buffer: bytes beyond its end are dropped.
struct TrackWriter {
  // Length keeps counting past the buffer, so it gives the full laid-out length even when bytes
  // were dropped.
  uint8_t Bytes[Track_Builder_Work_Size];
  uint8_t Spill = 0;  // takes the bytes beyond the buffer
  uint32_t Length = 0;
  void Put(uint8_t b) {
    uint8_t* slot = Length < Track_Builder_Work_Size ? Bytes + Length : &Spill;
    *slot = b;
    ++Length;
  }
  // Runs and sector bodies go in whole: a disk's load lays out hundreds of kilobytes.
  void Put(uint8_t b, uint32_t count) {
    // Only the part that fits is copied; of the rest, only the last value lands in Spill.
    const uint32_t fits = Room(count);
    if (fits != 0) std::memset(Bytes + Length, b, fits);
    if (fits < count) Spill = b;
    Length += count;
  }
  void Put_Bytes(const uint8_t* bytes, uint32_t count) {
    const uint32_t fits = Room(count);
    if (fits != 0) std::memcpy(Bytes + Length, bytes, fits);
    if (fits < count) Spill = bytes[count - 1];
    Length += count;
  }
  // The number of bytes of count that still fit; 0 once Length reaches the buffer size.
  uint32_t Room(uint32_t count) const {
    const uint32_t left = Length < Track_Builder_Work_Size ? Track_Builder_Work_Size - Length : 0;
    return count < left ? count : left;
  }
  // High byte first, as the CRC goes on the track.
  void Put_Crc(uint16_t crc) {
    Put(static_cast<uint8_t>(crc >> 8));
    Put(static_cast<uint8_t>(crc & 0xFF));
  }
};

// The CRC a byte at a time from a table of the bit-serial register's steps.
CORE_BULK_LOOP uint16_t Crc_Of(uint16_t crc, const uint8_t* bytes, uint32_t count) {
  // Built once: entry i is the register after feeding byte i to the bit-serial update starting
  // from 0, so one lookup replaces eight bit steps.
  static const auto table = [] {
    struct Table {
      uint16_t Step[256];
    } t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint16_t r = 0;
      Core_Util_CRC16_CCITT_Update(&r, static_cast<uint8_t>(i));
      t.Step[i] = r;
    }
    return t;
  }();
  // The byte is folded with the register's high byte to pick the entry, and the low byte moves up;
  // callers start from 0xFFFF.
  const auto step = [&](uint8_t b) { crc = static_cast<uint16_t>((crc << 8) ^ table.Step[((crc >> 8) ^ b) & 0xFF]); };
  uint32_t i = 0;
  // Eight bytes per pass, then the remainder one at a time; count - i cannot underflow because i
  // never passes count.
  for (; count - i >= 8; i += 8) {
    step(bytes[i]);
    step(bytes[i + 1]);
    step(bytes[i + 2]);
    step(bytes[i + 3]);
    step(bytes[i + 4]);
    step(bytes[i + 5]);
    step(bytes[i + 6]);
    step(bytes[i + 7]);
  }
  for (; i < count; ++i) step(bytes[i]);
  return crc;
}

void Refuse_Sector_Count() {
  Core_Util_Console_Push(">> Write_Track_Disk - Erreur - Nombre secteurs par piste > 40\r\n", 1);
}

// Copies at most length bytes of the layout into the drive's track storage and pads the rest with
// pad. A longer layout is cut at length, and when there is no track storage nothing is written.
void Store_Track(const TrackWriter& w, uint32_t drive, uint32_t track, uint32_t side, uint32_t length,
                 uint8_t pad) {
  uint8_t* dst = Disk_Track_Bytes(drive, side, track);
  if (dst == nullptr) return;
  const uint32_t have = w.Length < length ? w.Length : length;
  std::memcpy(dst, w.Bytes, have);
  std::memset(dst + have, pad, length - have);
  // The dump also needs console mode on, which Disk_Console_Dump_Track checks itself.
  if (core::Console_Extended_Info_Debug.load(std::memory_order_relaxed) == 1) {
    Disk_Console_Dump_Track(dst, length, track);
  }
}

// The FM track starts with 40 bytes of 0xFF, six zeros, the index mark 0xFC and 26 bytes of 0xFF.
// Each sector then gets a six-zero sync, an ID field of 0xFE, C, H, R, N with its CRC, an 11-byte
// gap, another sync, and the data mark with the data. No weak-sector bytes are written here, and
// the result is always 1.
int32_t Build_FM(const DskTrackInfo& info, TrackSectorPlan* plans, uint32_t drive, uint32_t track,
                 uint32_t side) {
  // Static, so the 11,000-byte buffer is not on the stack; Length is reset on each call.
  static TrackWriter w;
  w.Length = 0;
  w.Put(0xFF, 40);
  w.Put(0x00, 6);
  w.Put(0xFC);
  w.Put(0xFF, 26);
  for (uint32_t i = 0; i < info.Sector_Count; ++i) {
    const DskSectorInfo& e = info.Sectors[i];
    const TrackSectorPlan& s = plans[i];
    w.Put(0x00, 6);
    const uint8_t id[5] = {0xFE, e.C, e.H, e.R, e.N};
    for (uint8_t b : id) w.Put(b);
    w.Put_Crc(Crc_Of(0xFFFF, id, 5));
    if (i > 0 && plans[i - 1].Carries_Next_ID) {
      const TrackSectorPlan& prev = plans[i - 1];
      for (uint32_t k = 0; k < 11; ++k) {
        // Gap bytes stored after the previous sector's carried ID field, with 0xFF past its stored
        // end.
        const uint64_t at = static_cast<uint64_t>(prev.Hit) + 22 + k;
        w.Put(at < prev.Actual ? prev.Data[at] : 0xFF);
      }
    } else {
      w.Put(0xFF, 11);
    }
    w.Put(0x00, 6);
    // ST2 bit 0x40 selects the deleted data mark 0xF8.
    const uint8_t mark = (e.ST2 & 0x40) ? 0xF8 : 0xFB;
    w.Put(mark);
    uint16_t crc = Crc_Of(0xFFFF, &mark, 1);
    w.Put_Bytes(s.Data, s.Laid);
    crc = Crc_Of(crc, s.Data, s.Laid);
    // A sector carrying the next ID field ends with its laid-out data; the next pass writes that
    // sector's own ID field.
    if (s.Carries_Next_ID) continue;
    // Only full-size data gets a CRC and GAP3; longer data is followed by its stored tail, and
    // shorter data by nothing.
    if (s.Actual == s.Size) {
      w.Put_Crc(crc);
      w.Put(0xFF, info.GAP3);
    } else if (s.Actual > s.Size) {
      w.Put_Bytes(s.Data + s.Laid, s.Tail);
    }
  }
  // A layout over 3,125 bytes is cut there, and a shorter one is padded with 0xFF.
  Store_Track(w, drive, track, side, FM_Length, 0xFF);
  return 1;
}

}  // namespace

CORE_BULK_LOOP void Disk_Console_Dump_Track(const uint8_t* bytes, uint32_t length, uint32_t track) {
  if (bytes == nullptr || Console_Mode.load(std::memory_order_relaxed) == 0) return;
  // Lines of 16 bytes after their offset, sent in pieces of 1,000 characters or a few
  // more; built in a plain buffer, as a whole disk's dump runs to megabytes.
  static constexpr char Digits[] = "0123456789ABCDEF";
  const std::string head = "\r\n------ DISK IMAGE TRACK " + std::to_string(track) + "------- \r\n";
  std::vector<char> text(head.begin(), head.end());
  // Pushes happen once used reaches 1,000, and no step adds more than 57 characters past that
  // test, so the header plus 1,100 characters is always enough room.
  text.resize(head.size() + 1100);
  size_t used = head.size();
  for (uint32_t i = 0; i < length; ++i) {
    char* out = text.data() + used;
    // The fast path needs a line start, 16 bytes left and room to keep the piece under 1,000. The
    // 57 is 9 offset characters plus 16 bytes of 3 characters each.
    if ((i & 15) == 0 && length - i >= 16 && used + 57 < 1000) {
      // A whole line that cannot end a piece.
      const char line[9] = {'\r', '\n', Digits[(i >> 12) & 15], Digits[(i >> 8) & 15], Digits[(i >> 4) & 15],
                            Digits[i & 15], ' ', ':', ' '};
      std::memcpy(out, line, sizeof line);
      out += sizeof line;
      for (uint32_t k = 0; k < 16; ++k, out += 3) {
        out[0] = Digits[bytes[i + k] >> 4];
        out[1] = Digits[bytes[i + k] & 15];
        out[2] = ' ';
      }
      used += 57;
      // Together with the loop's own increment, this moves on to the next line start.
      i += 15;
      continue;
    }
    if ((i & 15) == 0) {
      const char line[9] = {'\r', '\n', Digits[(i >> 12) & 15], Digits[(i >> 8) & 15], Digits[(i >> 4) & 15],
                            Digits[i & 15], ' ', ':', ' '};
      std::memcpy(out, line, sizeof line);
      out += sizeof line;
      used += sizeof line;
    }
    out[0] = Digits[bytes[i] >> 4];
    out[1] = Digits[bytes[i] & 15];
    out[2] = ' ';
    used += 3;
    // After a push the buffer is reused from its start, so the header goes only into the first
    // piece.
    if (used >= 1000) {
      Core_Util_Console_Push(std::string(text.data(), used), 0);
      used = 0;
    }
  }
  if (used != 0) Core_Util_Console_Push(std::string(text.data(), used), 0);
}

// Reads 2 × size bytes: copy one at data, copy two at data + size. For example, copies that differ
// at offsets 10, 11 and 12 and match at 13 give first 10 and count 3; later differences are
// ignored. Equal copies return 0 with first and count both 0.
int32_t Disk_Compare_Sector_Copies(const uint8_t* data, uint32_t size, uint32_t* first, uint32_t* count) {
  bool found = false;
  uint32_t at = 0, n = 0;
  for (uint32_t i = 0; i < size; ++i) {
    if (data[i] != data[size + i]) {
      if (!found) at = i;
      found = true;
      ++n;
    } else if (found) {
      break;  // the first run of differing bytes ends here
    }
  }
  if (first != nullptr) *first = at;
  if (count != nullptr) *count = n;
  return found ? 1 : 0;
}

int32_t Disk_Plan_Track(const uint8_t* block, uint32_t available, const DskTrackInfo& info, int8_t kind,
                        TrackSectorPlan* plans) {
  const bool fm = info.Recording_Mode == 1;
  // At most Dsk_Max_Sectors plans are filled, so plans must hold that many.
  const uint32_t count = info.Sector_Count > Dsk_Max_Sectors ? Dsk_Max_Sectors : info.Sector_Count;
  for (uint32_t i = 0; i < count; ++i) {
    const DskSectorInfo& e = info.Sectors[i];
    TrackSectorPlan& s = plans[i];
    s = TrackSectorPlan{};
    // With kind 1, each sector brings its own size code and stored length. Otherwise every sector
    // takes the track's size code and stores exactly that size.
    if (kind == 1) {
      s.Size = Dsk_Sector_Size(e.N);
      s.Actual = e.Actual_Length;
    } else {
      s.Size = Dsk_Sector_Size(info.N);
      s.Actual = s.Size;
    }
    // The sum is taken in 64 bits so a large offset cannot wrap past available. One sector out of
    // bounds refuses the whole track, leaving the earlier plans filled.
    if (static_cast<uint64_t>(e.Data_Offset) + s.Actual > available) return 0;
    s.Data = block + e.Data_Offset;
    // Two to four stored copies mark a weak sector. Only the first run of differences between
    // copies one and two is kept, capped at 8 bytes, and a single copy is laid out.
    if (s.Actual == 2 * s.Size || s.Actual == 3 * s.Size || s.Actual == 4 * s.Size) {
      uint32_t first = 0, differing = 0;
      s.Weak = true;
      Disk_Compare_Sector_Copies(s.Data, s.Size, &first, &differing);
      s.Weak_Offset = static_cast<uint16_t>(first);
      s.Weak_Count = static_cast<uint16_t>(differing > 8 ? 8 : differing);
      s.Actual = s.Size;
    }
    // Runs after the weak reduction, so a weak sector's Actual equals its Size here.
    Plan_Laid_Length(s, info.Sector_Count, fm);
    // A carried ID field ends the sector, so such a sector has no tail.
    if (s.Actual > s.Size && !s.Carries_Next_ID) s.Tail = Tail_Length(s, fm, false);
  }
  return 1;
}

int32_t Disk_Measure_Track_Layout(const DskTrackInfo& info, const TrackSectorPlan* plans, uint32_t gap3,
                                  uint32_t preamble, uint32_t* length) {
  const bool fm = info.Recording_Mode == 1;
  // The preamble is the bytes before the first sector. For example, 146 is GAP4a 80, 12 zeros, 4
  // index-mark bytes and GAP1 50, as Write_Track_Disk writes them.
  uint32_t n = preamble;
  const uint32_t count = info.Sector_Count > Dsk_Max_Sectors ? Dsk_Max_Sectors : info.Sector_Count;
  for (uint32_t i = 0; i < count; ++i) {
    const TrackSectorPlan& s = plans[i];
    // Each sector's fixed part is 60 bytes: 12 sync zeros, 8 ID bytes, 2 CRC bytes, 22 of GAP2, 12
    // data-sync bytes and 4 data-mark bytes.
    n += 60 + s.Laid;
    if (s.Carries_Next_ID) continue;
    // Longer data whose laid-out part stops early adds its tail, and full-size data adds its CRC
    // and GAP3; shorter data adds nothing.
    if (s.Actual > s.Size && s.Laid != s.Actual) {
      n += Tail_Length(s, fm, true);
    } else if (s.Actual == s.Size) {
      n += 2 + gap3;
    }
  }
  if (length != nullptr) *length = n;
  // The layout must stay strictly under 6,250 to fit; length is written either way.
  return n < Standard_Length ? 1 : 0;
}

int32_t Write_Track_Disk(const uint8_t* block, uint32_t available, uint32_t drive, uint32_t track, uint32_t side,
                         const DskTrackInfo& info, const DskDiskInfo& disk) {
  // Checked before planning because plans holds only Dsk_Max_Sectors entries.
  if (info.Sector_Count > Dsk_Max_Sectors) {
    Refuse_Sector_Count();
    return 0;
  }
  // Static plans, reused by every call.
  static TrackSectorPlan plans[Dsk_Max_Sectors];
  if (Disk_Plan_Track(block, available, info, disk.Kind, plans) != 1) return 0;
  // FM skips the gap search below and always lays out 3,125 bytes.
  if (info.Recording_Mode == 1) return Build_FM(info, plans, drive, track, side);

  // Gaps: the standard ones when the layout fits, else shrink GAP4a, then GAP1, then GAP3.
  uint32_t gap4a = 80, gap1 = 50, gap3 = info.GAP3, measured = 0;
  // The standard preamble of 146 bytes is tried first.
  if (Disk_Measure_Track_Layout(info, plans, gap3, 146, &measured) != 1) {
    if (measured < 6320) {
      // When the layout is just over the length, GAP4a shrinks so the total comes to exactly
      // 6,250. For example, measured 6,260 gives GAP4a 70, and 6,260 - 80 + 70 = 6,250.
      gap4a = 6330 - measured;
    } else if (Disk_Measure_Track_Layout(info, plans, gap3, 56, &measured) == 1) {
      gap4a = 30;
      gap1 = 10;
    } else {
      // With no index preamble at all, GAP3 is cut one byte at a time while the layout without a
      // preamble overflows, stopping at 1.
      gap4a = 0;
      if (Disk_Measure_Track_Layout(info, plans, 0, 0, &measured) == 1) {
        while (gap3 > 1 && Disk_Measure_Track_Layout(info, plans, gap3, 0, &measured) != 1) --gap3;
      } else {
        // Even with no preamble and no GAP3 the layout does not fit, so the stored track is cut at
        // its long length.
        Core_Util_Console_Push(">> Write_Track_Disk - Erreur - Taille piste > 6250 octets. Piste tronquée. \r\n", 1);
        gap3 = 0;
      }
    }
  }

  static TrackWriter w;
  w.Length = 0;
  // Without a GAP4a the track starts with 50 bytes of 0x4E and has no index mark.
  if (gap4a == 0) {
    w.Put(0x4E, 50);
  } else {
    w.Put(0x4E, gap4a);
    w.Put(0x00, 12);
    // The MFM index address mark: three 0xC2 bytes, then 0xFC.
    for (uint8_t b : {0xC2, 0xC2, 0xC2, 0xFC}) w.Put(b);
    w.Put(0x4E, gap1);
  }
  // Kept across sectors: a later sector that is not weak repeats the last weak sector's offset and
  // count, with its flag byte 0.
  uint16_t weak_offset = 0, weak_count = 0;
  for (uint32_t i = 0; i < info.Sector_Count; ++i) {
    const DskSectorInfo& e = info.Sectors[i];
    const TrackSectorPlan& s = plans[i];
    // ID field.
    w.Put(0x00, 12);
    const uint8_t id[8] = {0xA1, 0xA1, 0xA1, 0xFE, e.C, e.H, e.R, e.N};
    for (uint8_t b : id) w.Put(b);
    w.Put_Crc(Crc_Of(0xFFFF, id, 8));
    // GAP2, taken from the previous sector's data when that data carried this ID field.
    if (track == 0 && i == 1 && (e.ST2 & 0x40)) {
      // On track 0, by the track argument, the second sector gets a 32-byte GAP2 instead of 22
      // when its ST2 bit 0x40 is set.
      w.Put(0x4E, 32);
    } else if (i > 0 && plans[i - 1].Carries_Next_ID) {
      const TrackSectorPlan& prev = plans[i - 1];
      for (uint32_t k = 0; k < 22; ++k) {
        // Hit + 22 skips the carried sync, ID mark, C, H, R, N and CRC; past the stored end, 0x4E
        // fills in.
        const uint64_t at = static_cast<uint64_t>(prev.Hit) + 22 + k;
        w.Put(at < prev.Actual ? prev.Data[at] : 0x4E);
      }
    } else {
      w.Put(0x4E, 22);
    }
    // Data sync, whose last five bytes describe a weak sector to the controller.
    if (s.Weak) {
      weak_offset = s.Weak_Offset;
      weak_count = s.Weak_Count;
    }
    // Seven zeros, then the flag, offset high and low, and count high and low: the 12 sync bytes
    // the measure counts.
    w.Put(0x00, 7);
    w.Put(s.Weak ? 1 : 0);
    w.Put(static_cast<uint8_t>(weak_offset >> 8));
    w.Put(static_cast<uint8_t>(weak_offset & 0xFF));
    w.Put(static_cast<uint8_t>(weak_count >> 8));
    w.Put(static_cast<uint8_t>(weak_count & 0xFF));
    // Data mark and data.
    const bool special = info.Track == 36 && e.R == 0xCB;
    uint8_t mark = (e.ST2 & 0x40) ? 0xF8 : 0xFB;
    // ST2 bit 0x01, or no stored data, gives mark 0xFF, except for the sector selected above.
    if ((e.ST2 & 0x01) || (s.Actual == 0 && !special)) mark = 0xFF;
    const uint8_t am[4] = {0xA1, 0xA1, 0xA1, mark};
    for (uint8_t b : am) w.Put(b);
    uint16_t crc = Crc_Of(0xFFFF, am, 4);
    w.Put_Bytes(s.Data, s.Laid);
    crc = Crc_Of(crc, s.Data, s.Laid);
    if (s.Carries_Next_ID) continue;
    if (s.Actual > s.Size) {
      w.Put_Bytes(s.Data + s.Laid, s.Tail);
    } else if (s.Actual == s.Size) {
      // ST2 bit 0x20 and the special sector each add 1 to the CRC, so a sector with both ends up 2
      // off.
      if (e.ST2 & 0x20) ++crc;
      if (special) ++crc;
      w.Put_Crc(crc);
      w.Put(0x4E, gap3);
    } else {
      w.Put(0x4E, gap3);
    }
  }
  // Any GAP4a left means the standard length; a GAP4a of 0 means the long length and a return
  // value of 2.
  const uint32_t length = gap4a == 0 ? Track_Length_Long : Standard_Length;
  Store_Track(w, drive, track, side, length, 0x4E);
  return gap4a == 0 ? 2 : 1;
}
