#include "core/disk/ipf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/disk/raw_tracks.h"
#include "core/disk/track_builder.h"
#include "core/util.h"

namespace {

inline uint32_t Be32(const uint8_t* b) { return Core_Util_Read_BE32(b); }

void Refuse(const std::string& why) {
  Disk_Refusal = why;
  Core_Util_Console_Push(">> Fichier IPF refusé : " + why + "\r\n", 1);
}

struct ImageRecord {
  uint32_t Cylinder, Head, Start_Bit, Blocks, Track_Bits, Key;
};
struct DataRecord {
  uint32_t Key;
  const uint8_t* Area;
  uint32_t Length;
};
struct TrackChunk {
  uint32_t Cylinder, Head, Key;
};

// ---- Cells ----------------------------------------------------------------------------

// The cell helpers and the loops that walk a track's hundred thousand cells are bulk
// loops: the structure of the file shows in the branches around them.
CORE_BULK_LOOP inline uint32_t Wrap(const std::vector<uint8_t>& cells, int64_t position) {
  const int64_t n = static_cast<int64_t>(cells.size());
  if (position >= 0 && position < n) return static_cast<uint32_t>(position);  // no division for most cells
  int64_t p = position % n;
  if (p < 0) p += n;
  return static_cast<uint32_t>(p);
}

CORE_BULK_LOOP inline uint8_t Cell(const std::vector<uint8_t>& cells, int64_t position) { return cells[Wrap(cells, position)]; }

// One bit as two MFM cells: clock then data. The clock is 1 only between two 0 bits.
CORE_BULK_LOOP inline uint32_t Put_Bit(std::vector<uint8_t>& cells, uint32_t position, uint32_t bit) {
  const uint8_t before = Cell(cells, static_cast<int64_t>(position) - 1);
  cells[position] = bit != 0 ? 0 : ((before & 1) != 0 ? 0 : 1);
  position = Wrap(cells, static_cast<int64_t>(position) + 1);
  cells[position] = static_cast<uint8_t>(bit != 0 ? 1 : 0);
  return Wrap(cells, static_cast<int64_t>(position) + 1);
}

CORE_BULK_LOOP inline uint32_t Put_Raw(std::vector<uint8_t>& cells, uint32_t position, uint8_t value) {
  cells[position] = value;
  return Wrap(cells, static_cast<int64_t>(position) + 1);
}

// A gap element stream: its length in bits and its sample.
struct GapStream {
  bool Present = false;
  uint64_t Length = 0;
  uint32_t Width = 8;
  uint8_t Sample = 0;
};

// Reads one stream element head and its big-endian size. False when it runs past the area.
bool Read_Element(const uint8_t* area, uint32_t length, uint64_t& p, uint8_t& type, uint64_t& size, bool& end) {
  if (p >= length) return false;
  const uint8_t head = area[p++];
  end = head == 0;
  if (end) return true;
  type = head & 31;
  const uint32_t count = head >> 5;
  if (p + count > length) return false;
  size = 0;
  for (uint32_t i = 0; i < count; ++i) size = (size << 8) | area[p++];
  return true;
}

GapStream Parse_Gap_Stream(const uint8_t* area, uint32_t length, uint64_t& p) {
  GapStream g;
  while (true) {
    uint8_t type = 0;
    uint64_t size = 0;
    bool end = false;
    if (!Read_Element(area, length, p, type, size, end) || end) {
      g.Present = true;  // ended by its 0 byte, or by the end of the area
      return g;
    }
    if (type == 1) {
      g.Length = size;
    } else if (type == 2) {
      g.Width = size == 0 || size > 8 ? 8 : static_cast<uint32_t>(size);
      if (p >= length) {
        g.Present = true;
        return g;
      }
      g.Sample = area[p++];
    } else {
      return g;  // not a gap stream
    }
  }
}

CORE_BULK_LOOP inline uint32_t Sample_Bit(const GapStream& g, uint64_t j) {
  return (g.Sample >> (g.Width - 1 - static_cast<uint32_t>(j % g.Width))) & 1u;
}

// ---- Sector search ----------------------------------------------------------------------

const uint16_t Index_Pattern[4] = {0x5224, 0x5224, 0x5224, 0x5552};
const uint16_t ID_Pattern[4] = {0x4489, 0x4489, 0x4489, 0x5554};

CORE_BULK_LOOP bool Matches(const std::vector<uint8_t>& cells, int64_t p, const uint16_t* groups, uint32_t group_count,
             uint32_t extra_alternating) {
  for (uint32_t g = 0; g < group_count; ++g) {
    for (uint32_t i = 0; i < 16; ++i) {
      const uint8_t want = static_cast<uint8_t>((groups[g] >> (15 - i)) & 1);
      if (Cell(cells, p + 16 * g + i) != want) return false;
    }
  }
  for (uint32_t i = 0; i < extra_alternating; ++i) {
    if (Cell(cells, p + 16 * group_count + i) != (i & 1)) return false;
  }
  return true;
}

CORE_BULK_LOOP uint8_t Decode_Byte(const std::vector<uint8_t>& cells, int64_t p) {
  uint8_t b = 0;
  for (int i = 0; i < 8; ++i) b = static_cast<uint8_t>((b << 1) | (Cell(cells, p + 1 + 2 * i) & 1));
  return b;
}

// The first position from `from` to `last` (both included) where the pattern starts, or
// last + 1.
CORE_BULK_LOOP int64_t Find_Match(const std::vector<uint8_t>& cells, int64_t from, int64_t last,
                                  const uint16_t* groups, uint32_t group_count, uint32_t extra_alternating) {
  // Most positions differ from the pattern within its first four cells: those are
  // turned down here, as Matches would, without wrapping round the track.
  const int64_t n = static_cast<int64_t>(cells.size());
  const uint8_t* c = cells.data();
  const uint8_t w0 = (groups[0] >> 15) & 1, w1 = (groups[0] >> 14) & 1, w2 = (groups[0] >> 13) & 1,
                w3 = (groups[0] >> 12) & 1;
  int64_t p = from;
  for (; p <= last; ++p) {
    if (group_count > 0 && p >= 0 && p + 4 <= n && (c[p] != w0 || c[p + 1] != w1 || c[p + 2] != w2 || c[p + 3] != w3)) {
      continue;
    }
    if (Matches(cells, p, groups, group_count, extra_alternating)) break;
  }
  return p;
}

// The 12 bytes before a mark must read 0x00; from byte `force_from` (counted back from
// the mark) on, a stray byte is cleared in the cells instead.
CORE_BULK_LOOP bool Zeros_Before(std::vector<uint8_t>& cells, int64_t p, uint32_t force_from) {
  for (uint32_t j = 1; j <= 12; ++j) {
    const int64_t at = p - 16 * static_cast<int64_t>(j);
    if (Decode_Byte(cells, at) == 0) continue;
    if (j < force_from) return false;
    for (int i = 0; i < 8; ++i) cells[Wrap(cells, at + 1 + 2 * i)] &= 0xFE;
  }
  return true;
}

}  // namespace

// ---- Container --------------------------------------------------------------------------

namespace {

const uint32_t* Crc_Table() {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  return table;
}

}  // namespace

CORE_BULK_LOOP uint32_t IPF_CRC32(const uint8_t* bytes, uint32_t length) {
  if (length == 0) return 0;
  const uint32_t* table = Crc_Table();
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < length; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

int32_t IPF_Read_Chunk_Header(const uint8_t* chunk, uint32_t bytes_left, IpfChunkHeader* out) {
  *out = IpfChunkHeader{};
  if (chunk == nullptr || bytes_left < 12) return 0;
  std::memcpy(out->Id, chunk, 4);
  out->Size = Be32(chunk + 4);
  out->CRC = Be32(chunk + 8);
  if (out->Size < 12 || out->Size > bytes_left) return 0;
  // The CRC covers the chunk with its CRC field read as zero; no copy is needed.
  const uint32_t* table = Crc_Table();
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < out->Size; ++i) {
    const uint8_t b = (i >= 8 && i < 12) ? 0 : chunk[i];
    crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  }
  return (crc ^ 0xFFFFFFFFu) == out->CRC ? 1 : 0;
}

int32_t IPF_Check_Header(const uint8_t* bytes, uint32_t size) {
  if (bytes == nullptr || size < 13) return 0;
  IpfChunkHeader h;
  if (IPF_Read_Chunk_Header(bytes, size, &h) != 1 || std::memcmp(h.Id, "CAPS", 4) != 0) return 0;
  uint64_t offset = h.Size;
  while (offset < size) {
    if (IPF_Read_Chunk_Header(bytes + offset, static_cast<uint32_t>(size - offset), &h) != 1) return 0;
    if (std::memcmp(h.Id, "IMGE", 4) == 0 || std::memcmp(h.Id, "TRCK", 4) == 0) return 1;
    uint64_t next = offset + h.Size;
    if (std::memcmp(h.Id, "DATA", 4) == 0) {
      if (h.Size < 16) return 0;
      next += Be32(bytes + offset + 12);
    }
    offset = next;
  }
  return 0;
}

CORE_BULK_LOOP uint32_t IPF_Write_Cells(std::vector<uint8_t>& cells, uint32_t position, uint8_t byte, uint32_t count) {
  if (cells.empty()) return position;
  position = Wrap(cells, position);
  if (count > 16) count = 16;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t bit = (byte >> (7 - i / 2)) & 1u;
    if ((i & 1) == 0) {
      const uint8_t before = Cell(cells, static_cast<int64_t>(position) - 1);
      cells[position] = bit != 0 ? 0 : ((before & 1) != 0 ? 0 : 1);
    } else {
      cells[position] = static_cast<uint8_t>(bit);
    }
    position = Wrap(cells, static_cast<int64_t>(position) + 1);
  }
  return position;
}

namespace {

// Runs of cells, each a bulk loop (see Wrap).
CORE_BULK_LOOP uint32_t Put_Raw_Run(std::vector<uint8_t>& cells, uint32_t pos, uint8_t value, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) pos = Put_Raw(cells, pos, value);
  return pos;
}
CORE_BULK_LOOP uint32_t Put_Raw_Bits(std::vector<uint8_t>& cells, uint32_t pos, const uint8_t* data, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) pos = Put_Raw(cells, pos, (data[i / 8] >> (7 - i % 8)) & 1);
  return pos;
}
CORE_BULK_LOOP uint32_t Put_Bytes(std::vector<uint8_t>& cells, uint32_t pos, const uint8_t* data, uint64_t size) {
  for (uint64_t i = 0; i < size; ++i) pos = IPF_Write_Cells(cells, pos, data[i], 16);
  return pos;
}
CORE_BULK_LOOP uint32_t Put_Bits(std::vector<uint8_t>& cells, uint32_t pos, const uint8_t* data, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) pos = Put_Bit(cells, pos, (data[i / 8] >> (7 - i % 8)) & 1);
  return pos;
}
// `count` cells of the byte, 16 at a time (the last call takes what is left).
CORE_BULK_LOOP uint32_t Put_Byte_Run(std::vector<uint8_t>& cells, uint32_t pos, uint8_t value, int64_t count) {
  for (int64_t done = 0; done < count; done += 16) {
    pos = IPF_Write_Cells(cells, pos, value, static_cast<uint32_t>(count - done < 16 ? count - done : 16));
  }
  return pos;
}
CORE_BULK_LOOP uint32_t Put_Sample_Bits(std::vector<uint8_t>& cells, uint32_t pos, const GapStream& g, int64_t count,
                                        uint64_t shift) {
  for (int64_t j = 0; j < count; ++j) pos = Put_Bit(cells, pos, Sample_Bit(g, static_cast<uint64_t>(j) + shift));
  return pos;
}

}  // namespace

int32_t IPF_Decode_Data_Area(const uint8_t* area, uint32_t length, uint32_t blocks, uint32_t encoder,
                             std::vector<uint8_t>& cells, uint32_t start) {
  if (static_cast<uint64_t>(blocks) * 32 > length) return 0;
  if (cells.empty()) return 1;
  const uint64_t n = cells.size();
  uint32_t pos = Wrap(cells, start);
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint8_t* d = area + 32 * b;
    const uint64_t gap = Be32(d + 4);
    const uint32_t flags = Be32(d + 20);
    const uint8_t gap_value = static_cast<uint8_t>(Be32(d + 24));
    const bool in_bits = (flags & 4) != 0;
    // Data stream.
    uint64_t p = Be32(d + 28);
    while (true) {
      uint8_t type = 0;
      uint64_t size = 0;
      bool end = false;
      if (!Read_Element(area, length, p, type, size, end)) return 0;
      if (end) break;
      const uint64_t bytes = type == 5 ? 0 : (in_bits ? (size + 7) / 8 : size);
      const uint64_t cell_count = in_bits ? (type == 5 || type == 1 ? size : 2 * size) : (type == 1 ? 8 * size : 16 * size);
      if (p + bytes > length || cell_count > n) return 0;
      const uint8_t* data = area + p;
      if (type == 5) {
        if (!in_bits && size == 512) {
          // A fuzzy sector: the formatter's 0xE5 bytes, then weak cells.
          // 4112 cells of 0xE5 (257 bytes: the run goes one byte past 4096).
          pos = Put_Byte_Run(cells, pos, 0xE5, 4112);
          if (cell_count > 4112) pos = Put_Raw_Run(cells, pos, Ipf_Cell_Weak, cell_count - 4112);
        } else {
          pos = Put_Raw_Run(cells, pos, Ipf_Cell_Weak, cell_count);
        }
      } else if (type == 1) {
        pos = Put_Raw_Bits(cells, pos, data, cell_count);
      } else if (!in_bits) {
        pos = Put_Bytes(cells, pos, data, size);
      } else {
        pos = Put_Bits(cells, pos, data, size);
      }
      p += bytes;
    }
    // Gap after the data.
    if (gap > n) return 0;
    if (encoder != 2) {
      pos = Put_Byte_Run(cells, pos, gap_value, static_cast<int64_t>(gap));
      continue;
    }
    uint64_t q = Be32(d + 8);
    GapStream fwd, bwd;
    if (flags & 1) fwd = Parse_Gap_Stream(area, length, q);
    if (flags & 2) bwd = Parse_Gap_Stream(area, length, q);
    const int64_t G = static_cast<int64_t>(gap);
    int64_t F = fwd.Present ? static_cast<int64_t>(fwd.Length > n ? n : fwd.Length) : 0;
    int64_t B = bwd.Present ? static_cast<int64_t>(bwd.Length > n ? n : bwd.Length) : 0;
    if (2 * (F + B) > G) {
      F = (G - 2 * B) / 2;
    } else if (2 * (F + B) < G) {
      if (fwd.Present && F == 0) {
        if (B != 0 || !bwd.Present) {
          F = (G - 2 * B) / 2;
        } else {
          F = G / 4;
          B = (G - ((G / 2) & ~int64_t{1})) / 2;
        }
      } else if (bwd.Present && B == 0) {
        B = (G - 2 * F) / 2;
      }
    }
    if (fwd.Present && F == 0) {
      if (B != 0) {
        F = G / 2 - B;
      } else {
        F = B = G / 4;
        bwd.Sample = gap_value;
        bwd.Width = 8;
      }
    }
    if (F < 0) F = 0;
    if (B < 0) B = 0;
    if (2 * (F + B) > G) B = G / 2 - F < 0 ? 0 : G / 2 - F;
    if (2 * (F + B) > G) F = G / 2;
    if (fwd.Present) pos = Put_Sample_Bits(cells, pos, fwd, F, 0);
    const int64_t middle = G - 2 * (F + (bwd.Present ? B : 0));
    pos = Put_Byte_Run(cells, pos, 0x4E, middle);
    if (bwd.Present) {
      // Aligned on its end: the last bit written is the sample's last bit.
      const uint64_t shift = bwd.Width - static_cast<uint64_t>(B) % bwd.Width;
      pos = Put_Sample_Bits(cells, pos, bwd, B, shift);
    }
  }
  return 1;
}

namespace {

// The first weak cell after `from` and the end of the last weak run before `end`.
CORE_BULK_LOOP void Find_Weak_Run(const std::vector<uint8_t>& cells, int64_t from, int64_t end,
                                  IpfSectorMap::Sector* s) {
  bool in_run = false;
  for (int64_t c = from; c < end; ++c) {
    const bool weak = (Cell(cells, c) & Ipf_Cell_Weak) != 0 && Cell(cells, c) != Ipf_Cell_Unwritten;
    if (weak && s->Weak_First < 0) s->Weak_First = c;
    if (!weak && in_run) s->Weak_End = c;
    in_run = weak;
  }
  if (in_run) s->Weak_End = end;
}

}  // namespace

void IPF_Find_Sectors(std::vector<uint8_t>& cells, IpfSectorMap* map) {
  *map = IpfSectorMap{};
  const int64_t n = static_cast<int64_t>(cells.size());
  if (n < 64) return;
  // Index mark.
  bool have_start = false;
  // Zeros_Before changes no cell when it refuses a mark: a search may resume past it.
  const int64_t index_last = (n < 4096 ? n : 4096) - 1;
  for (int64_t p = 0; p <= index_last; ++p) {
    p = Find_Match(cells, p, index_last, Index_Pattern, 4, 0);
    if (p > index_last) break;
    if (!Zeros_Before(cells, p, 13)) continue;
    map->Has_Index = true;
    map->Index_Field = p - 192;
    map->Start = (p < 192 || p > 1471) ? Wrap(cells, p - 1472) : static_cast<uint32_t>(p % 16);
    have_start = true;
    break;
  }
  int64_t q = map->Index_Field > 0 ? map->Index_Field : 0;
  while (q <= n - 64 && map->Count < 40) {
    q = Find_Match(cells, q < 192 ? 192 : q, n - 64, ID_Pattern, 4, 0);
    if (q > n - 64) break;
    if (!Zeros_Before(cells, q, 10)) {
      ++q;
      continue;
    }
    IpfSectorMap::Sector& s = map->Sectors[map->Count];
    s.ID_Field = static_cast<uint32_t>(q - 192);
    s.C = Decode_Byte(cells, q + 64);
    s.H = Decode_Byte(cells, q + 80);
    s.R = Decode_Byte(cells, q + 96);
    s.N = Decode_Byte(cells, q + 112);
    if (!have_start) {
      map->Start = s.ID_Field < 1280 ? s.ID_Field % 16 : s.ID_Field - 1280;
      have_start = true;
    }
    int64_t d = q + 64 + 96;
    while (true) {
      d = Find_Match(cells, d, n - 56, ID_Pattern, 3, 8);
      if (d > n - 56 || Zeros_Before(cells, d, 12)) break;
      ++d;
    }
    if (d > n - 56) break;
    s.Data_Field = static_cast<uint32_t>(d - 192);
    ++map->Count;
    q = d + 56;
  }
  // Weak areas.
  for (uint32_t i = 0; i < map->Count; ++i) {
    IpfSectorMap::Sector& s = map->Sectors[i];
    int64_t end;
    if (i + 1 < map->Count) {
      end = map->Sectors[i + 1].ID_Field;
    } else {
      const int64_t size = s.N < 9 ? (128 << s.N) : 0;
      end = static_cast<int64_t>(s.Data_Field) + ((size + 12) << 4);
      if (end > n) end = n;
    }
    Find_Weak_Run(cells, static_cast<int64_t>(s.Data_Field) + 256, end, &s);
  }
}

int32_t IPF_Cells_To_Raw(std::vector<uint8_t>& cells, uint8_t* out) {
  std::memset(out, 0x4E, Ipf_Raw_Track_Bytes);
  const int64_t n = static_cast<int64_t>(cells.size());
  if (n < 16) return 0;
  static IpfSectorMap map;
  IPF_Find_Sectors(cells, &map);
  int64_t limit = n / 16 + 50;
  if (limit > Ipf_Raw_Track_Bytes) limit = Ipf_Raw_Track_Bytes;
  int64_t pos = map.Start;
  if (map.Count > 0 && pos > static_cast<int64_t>(map.Sectors[0].ID_Field)) pos -= n;
  int64_t reached[40];
  for (int64_t& r : reached) r = -1;
  uint32_t next = 0;
  for (int64_t k = 0; k < limit; ++k) {
    out[k] = Decode_Byte(cells, pos);
    pos += 16;
    if (next >= map.Count) continue;
    const int64_t id = map.Sectors[next].ID_Field;
    const int64_t df = map.Sectors[next].Data_Field;
    if (pos < id && pos + 16 > id) pos = id;
    if (pos < df && pos + 16 > df) pos = df;
    if (pos >= df) {
      if (pos == df) reached[next] = k + 1;
      ++next;
    }
  }
  // Weak sectors: bytes 7 to 11 of the sync before the data mark describe the area.
  for (uint32_t i = 0; i < map.Count; ++i) {
    const IpfSectorMap::Sector& s = map.Sectors[i];
    if (reached[i] < 0 || s.Weak_First < 0 || reached[i] + 11 >= limit) continue;
    const int64_t w1 = (s.Weak_First - static_cast<int64_t>(s.Data_Field) - 256) / 16;
    const int64_t w2 = (s.Weak_End - s.Weak_First) / 16 + 2;
    uint8_t* sync = out + reached[i];
    sync[7] = 0x01;
    sync[8] = static_cast<uint8_t>(w1 >> 8);
    sync[9] = static_cast<uint8_t>(w1 & 0xFF);
    sync[10] = static_cast<uint8_t>(w2 >> 8);
    sync[11] = static_cast<uint8_t>(w2 & 0xFF);
  }
  return 1;
}

// ---- Recorded revolutions -----------------------------------------------------------------

namespace {

// Item cells: a copy from revolution 0 (cells past its end stay as they are) and literal
// bytes as 8 cells each, both cut at the end of the revolution being filled.
CORE_BULK_LOOP void Copy_Cells(std::vector<uint8_t>& to, uint64_t at, const std::vector<uint8_t>& from, uint64_t source,
                               uint64_t count) {
  for (uint64_t i = 0; i < count && at + i < to.size() && source + i < from.size(); ++i) to[at + i] = from[source + i];
}
CORE_BULK_LOOP void Literal_Cells(std::vector<uint8_t>& to, uint64_t at, const uint8_t* bytes, uint64_t count) {
  for (uint64_t i = 0; i < count && at + i < to.size(); ++i) to[at + i] = (bytes[i / 8] >> (7 - i % 8)) & 1;
}

}  // namespace

int32_t IPF_Decode_Revolutions(const uint8_t* data, uint32_t length, std::vector<std::vector<uint8_t>>& revolutions) {
  revolutions.clear();
  if (data == nullptr || length < 25) return 0;
  const uint32_t count = data[24];
  const uint64_t sizes_end = 25 + 2ull * count;
  if (sizes_end > length) return 0;
  if (count == 0) return 1;
  const uint64_t first_bytes = Core_Util_Read_BE16(data + 25);
  if (sizes_end + first_bytes > length) return 0;
  revolutions.resize(count);
  if (count > Ipf_Max_Revolutions) return 1;
  std::vector<uint8_t>& first = revolutions[0];
  first.resize(first_bytes * 8);
  Literal_Cells(first, 0, data + sizes_end, first.size());
  uint64_t at = sizes_end + first_bytes;
  for (uint32_t r = 1; r < count; ++r) {
    std::vector<uint8_t>& rev = revolutions[r];
    rev.assign(uint64_t{Core_Util_Read_BE16(data + 25 + 2 * r)} * 8, Ipf_Cell_Weak);
    uint64_t pos = 0;
    while (pos < rev.size() && at + 2 <= length) {
      const uint8_t b0 = data[at], b1 = data[at + 1];
      if ((b0 & 0x80) != 0) {
        if (at + 4 > length) {
          at = length;
          break;
        }
        const uint64_t cells = ((uint64_t{b0 & 15u} << 8) | b1) * 8;
        const uint32_t shift = (b0 >> 4) & 7;
        const uint64_t source = ((uint64_t{data[at + 2]} << 8) | data[at + 3]) * 8 + (shift != 0 ? 8 - shift : 0);
        at += 4;
        Copy_Cells(rev, pos, first, source, cells);
        pos += cells;
      } else {
        const uint64_t bytes = (uint64_t{b0} << 8) | b1;
        at += 2;
        const uint64_t present = std::min<uint64_t>(bytes, length - at);
        Literal_Cells(rev, pos, data + at, present * 8);
        pos += bytes * 8;
        at += present;
      }
    }
  }
  return 1;
}

namespace {

// Merging revolutions. Each is cut to begin at the same place of the track (its index
// mark, else the sync before its first mark), and the marks of the reference (revolution
// 0) that every other revolution has near the same place split the track into segments.
// Inside a segment the revolutions are walked side by side: a cell they all agree on is
// kept; where they disagree, the walk looks ahead in the reference for the nearest window
// of cells that every other revolution also holds, within a few cells of where it should
// be (a weak stretch may have slipped a revolution by some cells). The reference's cells
// up to that window become weak cells: as many as the reference has there, so that what
// follows stays on the reference's byte grid.
constexpr int64_t Merge_Window = 32;    // cells that must agree for the revolutions to be in step again
constexpr int64_t Merge_Slip = 64;      // how far a revolution may have slipped in a weak stretch
constexpr int64_t Merge_Search = 8192;  // reference cells searched for the next agreement (a sector)
constexpr int64_t Mark_Slack = 512;     // how far a revolution's mark may lie from the reference's

// The cell where a revolution is cut to begin, or -1 when it has no mark to begin at.
int64_t Revolution_Start(const std::vector<uint8_t>& cells) {
  const int64_t n = static_cast<int64_t>(cells.size());
  if (n < 56) return -1;
  const int64_t index = Find_Match(cells, 0, n - 48, Index_Pattern, 3, 0);
  if (index <= n - 48) return index;
  const int64_t mark = Find_Match(cells, 0, n - 56, ID_Pattern, 3, 8);
  if (mark <= n - 56) return Wrap(cells, mark - 192);
  return -1;
}

// The revolution turned to begin at `start`.
std::vector<uint8_t> Turned(const std::vector<uint8_t>& cells, int64_t start) {
  std::vector<uint8_t> out;
  out.reserve(cells.size());
  out.insert(out.end(), cells.begin() + start, cells.end());
  out.insert(out.end(), cells.begin(), cells.begin() + start);
  return out;
}

// Cell 0 and the sync field before each mark prefix.
std::vector<int64_t> Mark_Fields(const std::vector<uint8_t>& cells) {
  std::vector<int64_t> fields{0};
  const int64_t n = static_cast<int64_t>(cells.size());
  for (int64_t p = 0; p <= n - 56; p += 56) {
    p = Find_Match(cells, p, n - 56, ID_Pattern, 3, 8);
    if (p > n - 56) break;
    if (p - 192 > fields.back()) fields.push_back(p - 192);
  }
  return fields;
}

// A revolution cut to begin at its start, with what the merge asks of it at every cell:
// the 32 cells from there as bits, and how many cells before it are not 0 or 1 (a window
// holding such a cell never counts as agreeing).
struct TurnedRevolution {
  std::vector<uint8_t> Cells;
  std::vector<uint32_t> Window;
  std::vector<uint32_t> Odd_Before;
  std::vector<int64_t> Fields;
};

CORE_BULK_LOOP void Index_Windows(TurnedRevolution& t) {
  const size_t n = t.Cells.size();
  t.Odd_Before.assign(n + 1, 0);
  for (size_t i = 0; i < n; ++i) t.Odd_Before[i + 1] = t.Odd_Before[i] + (t.Cells[i] > 1 ? 1 : 0);
  t.Window.assign(n, 0);
  uint32_t bits = 0;
  for (size_t i = n; i-- > 0;) {
    bits = (bits >> 1) | (static_cast<uint32_t>(t.Cells[i] & 1) << 31);
    t.Window[i] = bits;
  }
}

inline bool Clean_Window(const TurnedRevolution& t, int64_t at) {
  return t.Odd_Before[static_cast<size_t>(at + Merge_Window)] == t.Odd_Before[static_cast<size_t>(at)];
}

struct Segment {
  int64_t Begin[Ipf_Max_Revolutions];
  int64_t End[Ipf_Max_Revolutions];
};

// Where, within a slip of where it should be, revolution `t` holds the reference's
// window `window` again: -1 when it does not.
CORE_BULK_LOOP int64_t Find_Window(const TurnedRevolution& t, uint32_t window, int64_t expected, int64_t from,
                                   int64_t end) {
  for (int64_t slip = 0; slip <= Merge_Slip; ++slip) {
    const int64_t late = expected + slip;
    if (late >= from && late + Merge_Window <= end && t.Window[static_cast<size_t>(late)] == window &&
        Clean_Window(t, late)) {
      return late;
    }
    const int64_t early = expected - slip;
    if (slip != 0 && early >= from && early + Merge_Window <= end && t.Window[static_cast<size_t>(early)] == window &&
        Clean_Window(t, early)) {
      return early;
    }
  }
  return -1;
}

void Merge_Segment(const std::vector<TurnedRevolution>& revs, const Segment& seg, std::vector<uint8_t>& out) {
  const size_t count = revs.size();
  const TurnedRevolution& ref = revs[0];
  int64_t at[Ipf_Max_Revolutions];
  for (size_t r = 0; r < count; ++r) at[r] = seg.Begin[r];
  const int64_t ref_end = seg.End[0];
  while (at[0] < ref_end) {
    const uint8_t cell = ref.Cells[static_cast<size_t>(at[0])];
    bool agree = cell <= 1;
    for (size_t r = 1; r < count && agree; ++r) {
      agree = at[r] < seg.End[r] && revs[r].Cells[static_cast<size_t>(at[r])] == cell;
    }
    if (agree) {
      out.push_back(cell);
      for (size_t r = 0; r < count; ++r) ++at[r];
      continue;
    }
    int64_t again[Ipf_Max_Revolutions] = {};
    int64_t ahead = 1;
    bool found = false;
    for (; ahead <= Merge_Search && at[0] + ahead + Merge_Window <= ref_end; ++ahead) {
      const int64_t from = at[0] + ahead;
      if (!Clean_Window(ref, from)) continue;
      const uint32_t window = ref.Window[static_cast<size_t>(from)];
      found = true;
      for (size_t r = 1; r < count && found; ++r) {
        again[r] = Find_Window(revs[r], window, at[r] + ahead, at[r], seg.End[r]);
        found = again[r] >= 0;
      }
      if (found) break;
    }
    if (!found) ahead = ref_end - at[0];
    out.insert(out.end(), static_cast<size_t>(ahead), Ipf_Cell_Weak);
    if (!found) break;
    at[0] += ahead;
    for (size_t r = 1; r < count; ++r) at[r] = again[r];
  }
}

bool Merge_Revolutions(const std::vector<std::vector<uint8_t>>& recorded, std::vector<uint8_t>& out) {
  const size_t count = recorded.size();
  std::vector<TurnedRevolution> revs(count);
  for (size_t r = 0; r < count; ++r) {
    const int64_t start = Revolution_Start(recorded[r]);
    if (start < 0) return false;
    revs[r].Cells = Turned(recorded[r], start);
    revs[r].Fields = Mark_Fields(revs[r].Cells);
    Index_Windows(revs[r]);
  }
  // The reference's marks that every revolution has, each near where the last one
  // shared put it.
  std::vector<Segment> segments;
  size_t next[Ipf_Max_Revolutions] = {};
  int64_t drift[Ipf_Max_Revolutions] = {};
  for (const int64_t field : revs[0].Fields) {
    Segment s{};
    s.Begin[0] = field;
    size_t taken[Ipf_Max_Revolutions] = {};
    bool shared = true;
    for (size_t r = 1; r < count && shared; ++r) {
      const std::vector<int64_t>& f = revs[r].Fields;
      const int64_t want = field + drift[r];
      size_t j = next[r];
      while (j < f.size() && f[j] < want - Mark_Slack) ++j;
      shared = j < f.size() && f[j] <= want + Mark_Slack;
      if (!shared) break;
      for (size_t k = j + 1; k < f.size() && f[k] <= want + Mark_Slack; ++k) {
        if (std::llabs(f[k] - want) < std::llabs(f[j] - want)) j = k;
      }
      taken[r] = j;
      s.Begin[r] = f[j];
    }
    if (!shared) continue;
    for (size_t r = 1; r < count; ++r) {
      next[r] = taken[r] + 1;
      drift[r] = s.Begin[r] - field;
    }
    if (!segments.empty()) {
      for (size_t r = 0; r < count; ++r) segments.back().End[r] = s.Begin[r];
    }
    for (size_t r = 0; r < count; ++r) s.End[r] = static_cast<int64_t>(revs[r].Cells.size());
    segments.push_back(s);
  }
  out.clear();
  out.reserve(revs[0].Cells.size() + 32);
  for (const Segment& s : segments) Merge_Segment(revs, s, out);
  return true;
}

}  // namespace

void IPF_Build_Track(std::vector<std::vector<uint8_t>>& revolutions, std::vector<uint8_t>& cells) {
  if (revolutions.size() == 1) {
    cells.swap(revolutions[0]);
    return;
  }
  if (revolutions.size() >= 2 && revolutions.size() <= Ipf_Max_Revolutions && Merge_Revolutions(revolutions, cells)) {
    return;
  }
  cells.assign(Ipf_Max_Track_Cells, Ipf_Cell_Weak);
}

int32_t IPF_Parse_Chunks(const uint8_t* bytes, uint32_t size, IpfTrackTable* table) {
  for (auto& head : table->Cells) {
    for (auto& cells : head) std::vector<uint8_t>().swap(cells);
  }
  table->Heads = table->Cylinders = 0;
  auto fail = [&](const std::string& why) {
    for (auto& head : table->Cells) {
      for (auto& cells : head) std::vector<uint8_t>().swap(cells);
    }
    table->Heads = table->Cylinders = 0;
    Refuse(why);
    return 0;
  };
  std::vector<ImageRecord> images;
  std::vector<DataRecord> data;
  std::vector<TrackChunk> trck;
  bool info_seen = false;
  uint32_t encoder = 0, min_cyl = 0, max_cyl = 0, min_head = 0, max_head = 0;
  uint64_t offset = 0;
  bool first = true;
  while (offset < size) {
    IpfChunkHeader h;
    if (IPF_Read_Chunk_Header(bytes + offset, static_cast<uint32_t>(size - offset), &h) != 1) {
      return fail("bloc à l'octet " + std::to_string(offset) + " invalide (taille ou CRC)");
    }
    const std::string id(h.Id, 4);
    if (first && id != "CAPS") return fail("CAPS absent");
    first = false;
    const uint8_t* body = bytes + offset + 12;
    const uint32_t body_size = h.Size - 12;
    uint64_t next = offset + h.Size;
    if (id == "CAPS" || id == "DUMP") {
      // nothing to read
    } else if (id == "INFO") {
      if (h.Size != 96 || info_seen) return fail("bloc INFO invalide");
      info_seen = true;
      encoder = Be32(body + 4);
      min_cyl = Be32(body + 24);
      max_cyl = Be32(body + 28);
      min_head = Be32(body + 32);
      max_head = Be32(body + 36);
      if (encoder != 1 && encoder != 2) return fail("codeur " + std::to_string(encoder) + " inconnu");
      if (min_cyl > max_cyl) return fail("cylindres hors limites");
      if (min_head > max_head || max_head >= Ipf_Max_Heads) return fail("têtes hors limites");
      table->Cylinders = max_cyl == 0xFFFFFFFFu ? max_cyl : max_cyl + 1;
      table->Heads = max_head + 1;
    } else if (id == "IMGE") {
      if (body_size < 56 || !info_seen) return fail("bloc IMGE invalide");
      ImageRecord r{Be32(body), Be32(body + 4), Be32(body + 24), Be32(body + 40), Be32(body + 36), Be32(body + 52)};
      if (r.Head < min_head || r.Head > max_head || r.Cylinder < min_cyl || r.Cylinder > max_cyl) {
        return fail("piste hors des limites de INFO");
      }
      // A track too long to decode keeps only the weak placeholder; a record past the
      // table's end still lays out its track, which its data area can no longer find.
      if (r.Cylinder < Ipf_Max_Cylinders) {
        std::vector<uint8_t>& cells = table->Cells[r.Head][r.Cylinder];
        if (r.Track_Bits >= Ipf_Max_Track_Cells) {
          cells.assign(Ipf_Max_Track_Cells, Ipf_Cell_Weak);
        } else {
          cells.assign(r.Track_Bits, Ipf_Cell_Unwritten);
        }
      }
      if (images.size() < Ipf_Max_Records) images.push_back(r);
    } else if (id == "DATA") {
      if (body_size < 16) return fail("bloc DATA invalide");
      const uint32_t length = Be32(body);
      const uint32_t crc = Be32(body + 8);
      const uint32_t key = Be32(body + 12);
      if (length > size - next) return fail("zone de données hors du fichier");
      const uint8_t* area = bytes + next;
      if (data.size() < Ipf_Max_Records) data.push_back(DataRecord{key, area, length});
      next += length;
      if (!images.empty() && length > 0) {
        if (IPF_CRC32(area, length) != crc) return fail("CRC de zone de données");
        for (const ImageRecord& r : images) {
          if (r.Key != key) continue;
          // Tracks the store cannot hold, or too long to decode, are not built.
          if (r.Cylinder >= Ipf_Max_Cylinders) break;
          std::vector<uint8_t>& cells = table->Cells[r.Head][r.Cylinder];
          if (cells.size() >= Ipf_Max_Track_Cells) break;
          if (IPF_Decode_Data_Area(area, length, r.Blocks, encoder, cells, r.Start_Bit) != 1) {
            return fail("description de piste hors de sa zone");
          }
          break;
        }
      }
    } else if (id == "TRCK") {
      if (body_size < 16) return fail("bloc TRCK invalide");
      const TrackChunk t{Be32(body + 4), Be32(body + 8), Be32(body + 12)};
      if (t.Head >= Ipf_Max_Heads) return fail("piste TRCK hors limites");
      if (trck.size() < Ipf_Max_Records) trck.push_back(t);
    } else if (id == "PACK") {
      if (body_size < 4 || static_cast<uint64_t>(Be32(body)) + 8 != h.Size) return fail("bloc PACK invalide");
    } else {
      return fail("bloc inconnu");
    }
    offset = next;
  }
  if (!trck.empty()) {
    for (const TrackChunk& t : trck) {
      if (t.Head + 1 > table->Heads) table->Heads = t.Head + 1;
      if (t.Cylinder >= table->Cylinders) table->Cylinders = t.Cylinder == 0xFFFFFFFFu ? t.Cylinder : t.Cylinder + 1;
    }
    std::vector<std::vector<uint8_t>> revolutions;
    for (const TrackChunk& t : trck) {
      const DataRecord* area = nullptr;
      for (const DataRecord& d : data) {
        if (d.Key == t.Key) {
          area = &d;
          break;
        }
      }
      if (area == nullptr) continue;
      if (area->Length < 8) return fail("piste TRCK trop courte");
      const uint64_t packed = Be32(area->Area);
      const uint64_t rev_length = Be32(area->Area + 4);
      if (8 + packed + rev_length > area->Length || rev_length < 25) return fail("révolutions hors de leur zone");
      if (IPF_Decode_Revolutions(area->Area + 8 + packed, static_cast<uint32_t>(rev_length), revolutions) != 1) {
        return fail("révolutions invalides");
      }
      if (t.Cylinder >= Ipf_Max_Cylinders) continue;
      IPF_Build_Track(revolutions, table->Cells[t.Head][t.Cylinder]);
    }
    if (table->Heads == 2) {
      bool any = false;
      for (const auto& cells : table->Cells[1]) any = any || !cells.empty();
      if (!any) table->Heads = 1;
    }
  }
  return 1;
}

int32_t IPF_Load(const uint8_t* bytes, uint32_t size, uint32_t drive) {
  if (drive >= Disk_Drive_Count) return 0;
  Disk_Fill_Drive(drive, 0x00);
  if (IPF_Check_Header(bytes, size) != 1) {
    Refuse("en-tête CAPS ou chaîne de blocs invalide");
    return 0;
  }
  std::unique_ptr<IpfTrackTable> table(new (std::nothrow) IpfTrackTable);
  if (table == nullptr) {
    Refuse("mémoire insuffisante");
    return 0;
  }
  if (IPF_Parse_Chunks(bytes, size, table.get()) != 1) return 0;
  Disk_Image_Tracks_Read = std::min<uint32_t>(table->Cylinders, 255);
  static uint8_t raw[Ipf_Raw_Track_Bytes];
  const uint32_t cylinders = std::min(table->Cylinders, Ipf_Max_Cylinders);
  for (uint32_t c = 0; c < cylinders; ++c) {
    for (uint32_t h = 0; h < table->Heads; ++h) {
      std::vector<uint8_t>& cells = table->Cells[h][c];
      if (cells.size() < 16 || cells.size() >= Ipf_Max_Track_Cells) continue;
      if (IPF_Cells_To_Raw(cells, raw) != 1) continue;
      uint8_t* dst = Disk_Track_Bytes(drive, h, c);
      if (dst == nullptr) continue;
      std::memcpy(dst, raw, Ipf_Raw_Track_Bytes);
      Disk_Console_Dump_Track(dst, Ipf_Raw_Track_Bytes, c);
    }
  }
  Disk_Geometry.Drive_Tracks[drive] = static_cast<uint8_t>(cylinders);
  Disk_Geometry.Drive_Sides[drive] = static_cast<uint8_t>(table->Heads);
  Disk_Geometry.Drive_Side_B[drive] = 0;
  Disk_Geometry.Drive_Track_Length[drive] = Ipf_Raw_Track_Bytes;
  return 1;
}
