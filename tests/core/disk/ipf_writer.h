// A writer of small IPF files for the tests: CAPS, INFO, IMGE and DATA chunks with their
// CRCs, and track descriptions built from known bytes (MFM bytes, raw sync cells, weak
// areas), so that what the reader decodes can be compared with what was written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ipftest {

inline uint32_t Crc32(const uint8_t* b, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= b[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}
inline void Set32(uint8_t* p, uint32_t x) {
  p[0] = static_cast<uint8_t>(x >> 24);
  p[1] = static_cast<uint8_t>(x >> 16);
  p[2] = static_cast<uint8_t>(x >> 8);
  p[3] = static_cast<uint8_t>(x);
}
inline uint32_t Get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Recomputes the header CRC of the chunk at `at` (its size field must be right).
inline void Seal(std::vector<uint8_t>& file, size_t at) {
  const uint32_t size = Get32(&file[at + 4]);
  Set32(&file[at + 8], 0);
  Set32(&file[at + 8], Crc32(&file[at], size));
}

inline std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> c(id, id + 4);
  Put32(c, static_cast<uint32_t>(12 + body.size()));
  Put32(c, 0);
  c.insert(c.end(), body.begin(), body.end());
  Seal(c, 0);
  return c;
}

inline std::vector<uint8_t> Caps() { return Chunk("CAPS", {}); }

inline std::vector<uint8_t> Info(uint32_t encoder, uint32_t min_cyl, uint32_t max_cyl, uint32_t min_head,
                                 uint32_t max_head) {
  std::vector<uint8_t> b;
  Put32(b, 1);  // image type
  Put32(b, encoder);
  for (int i = 0; i < 4; ++i) Put32(b, 1);
  Put32(b, min_cyl);
  Put32(b, max_cyl);
  Put32(b, min_head);
  Put32(b, max_head);
  while (b.size() < 84) Put32(b, 0);
  return Chunk("INFO", b);
}

inline std::vector<uint8_t> Imge(uint32_t cyl, uint32_t head, uint32_t start_bit, uint32_t track_bits, uint32_t blocks,
                                 uint32_t key) {
  std::vector<uint8_t> b;
  Put32(b, cyl);
  Put32(b, head);
  Put32(b, 2);  // density
  Put32(b, 1);  // signal
  Put32(b, track_bits / 8);
  Put32(b, start_bit / 8);
  Put32(b, start_bit);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, track_bits);
  Put32(b, blocks);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, key);
  return Chunk("IMGE", b);
}

inline std::vector<uint8_t> Data(const std::vector<uint8_t>& area, uint32_t key) {
  std::vector<uint8_t> b;
  Put32(b, static_cast<uint32_t>(area.size()));
  Put32(b, static_cast<uint32_t>(area.size() * 8));
  Put32(b, Crc32(area.data(), area.size()));
  Put32(b, key);
  std::vector<uint8_t> c = Chunk("DATA", b);
  c.insert(c.end(), area.begin(), area.end());
  return c;
}

// ---- Track descriptions -----------------------------------------------------------------

enum ElementType : uint8_t { Sync = 1, Bytes = 2, Fuzzy = 5 };

struct Element {
  uint8_t Type;
  std::vector<uint8_t> Data;  // MFM bytes, or raw cell bytes for Sync
  uint32_t Fuzzy_Size = 0;
};

struct TrackStream {
  std::vector<Element> Elements;
  uint64_t Cells = 0;
  void Mfm(const std::vector<uint8_t>& bytes) {
    Elements.push_back({Bytes, bytes, 0});
    Cells += 16 * bytes.size();
  }
  void Mfm(uint8_t value, size_t count) { Mfm(std::vector<uint8_t>(count, value)); }
  void Raw(const std::vector<uint8_t>& cell_bytes) {
    Elements.push_back({Sync, cell_bytes, 0});
    Cells += 8 * cell_bytes.size();
  }
  void Weak(uint32_t bytes) {
    Elements.push_back({Fuzzy, {}, bytes});
    Cells += 16ull * bytes;
  }
};

inline uint16_t Crc16(const std::vector<uint8_t>& b) {
  uint16_t c = 0xFFFF;
  for (uint8_t x : b) {
    c ^= static_cast<uint16_t>(x << 8);
    for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? static_cast<uint16_t>((c << 1) ^ 0x1021) : static_cast<uint16_t>(c << 1);
  }
  return c;
}

struct SectorSpec {
  uint8_t C = 0, H = 0, R = 1, N = 2;
  std::vector<uint8_t> Data;
  uint32_t Weak_From = 0, Weak_Count = 0;  // a weak area inside the data when Weak_Count != 0
};

// A standard MFM track: gap, index mark, then each sector's ID field, gap, data field.
inline TrackStream Standard_Track(const std::vector<SectorSpec>& sectors, bool index_mark = true,
                                  size_t first_gap = 80) {
  TrackStream t;
  t.Mfm(0x4E, first_gap);
  if (index_mark) {
    t.Mfm(0x00, 12);
    t.Raw({0x52, 0x24, 0x52, 0x24, 0x52, 0x24});
    t.Mfm({0xFC});
    t.Mfm(0x4E, 50);
  }
  for (const SectorSpec& s : sectors) {
    t.Mfm(0x00, 12);
    t.Raw({0x44, 0x89, 0x44, 0x89, 0x44, 0x89});
    std::vector<uint8_t> id = {0xA1, 0xA1, 0xA1, 0xFE, s.C, s.H, s.R, s.N};
    const uint16_t idc = Crc16(id);
    t.Mfm({0xFE, s.C, s.H, s.R, s.N, static_cast<uint8_t>(idc >> 8), static_cast<uint8_t>(idc)});
    t.Mfm(0x4E, 22);
    t.Mfm(0x00, 12);
    t.Raw({0x44, 0x89, 0x44, 0x89, 0x44, 0x89});
    std::vector<uint8_t> field = {0xA1, 0xA1, 0xA1, 0xFB};
    field.insert(field.end(), s.Data.begin(), s.Data.end());
    const uint16_t dc = Crc16(field);
    // Sized first: growing a one-byte vector by insert trips GCC's array-bounds check.
    if (s.Weak_Count == 0) {
      std::vector<uint8_t> body(1 + s.Data.size());
      body[0] = 0xFB;
      std::copy(s.Data.begin(), s.Data.end(), body.begin() + 1);
      t.Mfm(body);
    } else {
      std::vector<uint8_t> head(1 + s.Weak_From);
      head[0] = 0xFB;
      std::copy_n(s.Data.begin(), s.Weak_From, head.begin() + 1);
      t.Mfm(head);
      t.Weak(s.Weak_Count);
      t.Mfm(std::vector<uint8_t>(s.Data.begin() + s.Weak_From + s.Weak_Count, s.Data.end()));
    }
    t.Mfm({static_cast<uint8_t>(dc >> 8), static_cast<uint8_t>(dc)});
    t.Mfm(0x4E, 82);
  }
  return t;
}

// The data area of one block (encoder 1): its descriptor, then the data stream. The gap
// after the data fills the track up to `track_cells` with 0x4E.
inline std::vector<uint8_t> Data_Area(const TrackStream& t, uint32_t track_cells) {
  std::vector<uint8_t> area;
  Put32(area, static_cast<uint32_t>(t.Cells / 2));                       // data bits
  Put32(area, static_cast<uint32_t>(track_cells - t.Cells));             // gap cells
  for (int i = 0; i < 3; ++i) Put32(area, 0);
  Put32(area, 0);      // flags: sizes in bytes
  Put32(area, 0x4E);   // gap value
  Put32(area, 32);     // data stream offset
  for (const Element& e : t.Elements) {
    const uint32_t size = e.Type == Fuzzy ? e.Fuzzy_Size : static_cast<uint32_t>(e.Data.size());
    area.push_back(static_cast<uint8_t>(e.Type | (4 << 5)));
    Put32(area, size);
    area.insert(area.end(), e.Data.begin(), e.Data.end());
  }
  area.push_back(0);
  return area;
}

struct TrackSpec {
  uint32_t Cylinder = 0, Head = 0;
  TrackStream Stream;
  uint32_t Cells = 100000;
};

// A whole file: CAPS, INFO, then per track its IMGE and DATA chunks.
inline std::vector<uint8_t> File(const std::vector<TrackSpec>& tracks, uint32_t max_cyl, uint32_t max_head = 0) {
  std::vector<uint8_t> f = Caps();
  const std::vector<uint8_t> info = Info(1, 0, max_cyl, 0, max_head);
  f.insert(f.end(), info.begin(), info.end());
  uint32_t key = 1;
  for (const TrackSpec& t : tracks) {
    const std::vector<uint8_t> imge = Imge(t.Cylinder, t.Head, 0, t.Cells, 1, key++);
    f.insert(f.end(), imge.begin(), imge.end());
  }
  key = 1;
  for (const TrackSpec& t : tracks) {
    const std::vector<uint8_t> data = Data(Data_Area(t.Stream, t.Cells), key++);
    f.insert(f.end(), data.begin(), data.end());
  }
  return f;
}

}  // namespace ipftest

namespace ipftest {

// The cells of a track stream, encoded here independently of the reader: MFM bytes as
// clock/data pairs, sync bytes as their own cells, weak bytes as 0 cells.
inline std::vector<uint8_t> Cells_Of(const TrackStream& t, uint32_t total) {
  std::vector<uint8_t> cells;
  auto bit = [&](uint32_t b) {
    const uint8_t before = cells.empty() ? 0 : cells.back();
    cells.push_back(b != 0 ? 0 : (before != 0 ? 0 : 1));
    cells.push_back(static_cast<uint8_t>(b));
  };
  for (const Element& e : t.Elements) {
    if (e.Type == Sync) {
      for (uint8_t x : e.Data)
        for (int i = 7; i >= 0; --i) cells.push_back((x >> i) & 1);
    } else if (e.Type == Bytes) {
      for (uint8_t x : e.Data)
        for (int i = 7; i >= 0; --i) bit((x >> i) & 1);
    } else {
      cells.insert(cells.end(), 16ull * e.Fuzzy_Size, 0);
    }
  }
  while (cells.size() + 16 <= total) {
    for (int i = 7; i >= 0; --i) bit((0x4E >> i) & 1);
  }
  return cells;
}

// The revolution data of one track: the header, the sizes, revolution 0 as raw cells and
// the others as items against it: a copy item for each stretch found in revolution 0
// (searched near the last one first, then anywhere), literal items for the rest. Each
// revolution is cut to whole bytes of cells.
inline std::vector<uint8_t> Revolution_Data(const std::vector<std::vector<uint8_t>>& revolutions) {
  std::vector<uint8_t> out(24, 0);
  out.push_back(static_cast<uint8_t>(revolutions.size()));
  for (const std::vector<uint8_t>& r : revolutions) {
    const size_t bytes = r.size() / 8;
    out.push_back(static_cast<uint8_t>(bytes >> 8));
    out.push_back(static_cast<uint8_t>(bytes));
  }
  auto packed = [](const std::vector<uint8_t>& cells, size_t from_byte, size_t bytes, std::vector<uint8_t>& to) {
    for (size_t i = from_byte; i < from_byte + bytes; ++i) {
      uint8_t v = 0;
      for (int k = 0; k < 8; ++k) v = static_cast<uint8_t>(v << 1 | (cells[8 * i + k] & 1));
      to.push_back(v);
    }
  };
  if (revolutions.empty()) return out;
  const std::vector<uint8_t>& first = revolutions[0];
  packed(first, 0, first.size() / 8, out);
  const size_t first_cells = first.size() / 8 * 8;
  for (size_t r = 1; r < revolutions.size(); ++r) {
    const std::vector<uint8_t>& rev = revolutions[r];
    const size_t bytes = rev.size() / 8;
    // Where revolution 0 holds `want` cells of this revolution from byte d on.
    auto same = [&](size_t source, size_t d, size_t want) {
      return source + want <= first_cells && std::equal(rev.begin() + 8 * d, rev.begin() + 8 * d + want, first.begin() + source);
    };
    std::vector<uint8_t> literal;
    auto flush = [&] {
      for (size_t done = 0; done < literal.size(); done += 0x7FFF) {
        const size_t n = std::min<size_t>(0x7FFF, literal.size() - done);
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), literal.begin() + done, literal.begin() + done + n);
      }
      literal.clear();
    };
    size_t source = 0;
    size_t d = 0;
    while (d < bytes) {
      const size_t want = std::min<size_t>(64, 8 * (bytes - d));
      bool found = same(source, d, want);
      for (size_t slip = 1; slip <= 64 && !found; ++slip) {
        for (size_t s : {source + slip, source - slip}) {
          if (s <= first_cells && same(s, d, want)) {
            source = s;
            found = true;
            break;
          }
        }
      }
      for (size_t s = 0; !found && s + want <= first_cells; ++s) {
        if (same(s, d, want)) {
          source = s;
          found = true;
        }
      }
      if (!found) {
        packed(rev, d, 1, literal);
        ++d;
        source += 8;
        continue;
      }
      flush();
      size_t run = 0;
      while (d + run < bytes && run < 4095 && same(source + 8 * run, d + run, 8)) {
        ++run;
      }
      const uint8_t shift = static_cast<uint8_t>(source % 8 == 0 ? 0 : 8 - source % 8);
      out.push_back(static_cast<uint8_t>(0x80 | shift << 4 | run >> 8));
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(static_cast<uint8_t>(source / 8 >> 8));
      out.push_back(static_cast<uint8_t>(source / 8));
      d += run;
      source += 8 * run;
    }
    flush();
  }
  return out;
}

// One track of the recorded-revolution family, as the cells of each revolution.
struct RevolutionTrack {
  uint32_t Cylinder = 0, Head = 0;
  std::vector<std::vector<uint8_t>> Revolutions;
};

// A file of the recorded-revolution family: per track a TRCK chunk and a DATA chunk
// holding its revolutions; a PACK chunk in front.
inline std::vector<uint8_t> Revolution_File(const std::vector<RevolutionTrack>& tracks) {
  std::vector<uint8_t> f = Caps();
  std::vector<uint8_t> pack;
  Put32(pack, 12 + 12 - 8);
  Put32(pack, 0);
  Put32(pack, 0);
  const std::vector<uint8_t> p = Chunk("PACK", pack);
  f.insert(f.end(), p.begin(), p.end());
  uint32_t key = 100;
  for (const RevolutionTrack& t : tracks) {
    const std::vector<uint8_t> rev = Revolution_Data(t.Revolutions);
    std::vector<uint8_t> area;
    Put32(area, 0);  // no packed block
    Put32(area, static_cast<uint32_t>(rev.size()));
    area.insert(area.end(), rev.begin(), rev.end());
    std::vector<uint8_t> body;
    Put32(body, 1);
    Put32(body, t.Cylinder);
    Put32(body, t.Head);
    Put32(body, key);
    const std::vector<uint8_t> trck = Chunk("TRCK", body);
    const std::vector<uint8_t> data = Data(area, key);
    f.insert(f.end(), trck.begin(), trck.end());
    f.insert(f.end(), data.begin(), data.end());
    ++key;
  }
  return f;
}

// The same with one revolution per track, the cells of its stream.
inline std::vector<uint8_t> Revolution_File(const std::vector<TrackSpec>& tracks) {
  std::vector<RevolutionTrack> revs;
  for (const TrackSpec& t : tracks) revs.push_back({t.Cylinder, t.Head, {Cells_Of(t.Stream, t.Cells)}});
  return Revolution_File(revs);
}

}  // namespace ipftest
