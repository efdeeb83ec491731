// Small DSK images built in the tests, a reader of raw tracks that finds fields by their
// marks (independent of the image code), and a controller session that seeks and reads
// or writes sectors of a loaded drive as the firmware does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/config.h"
#include "core/disk/dsk.h"
#include "core/disk/raw_tracks.h"
#include "core/util.h"
#include "tests/core/disk/fdc_bench.h"

namespace dsktest {

struct FixSector {
  uint8_t C = 0, H = 0, R = 0xC1, N = 2, ST1 = 0, ST2 = 0;
  std::vector<uint8_t> Data;  // stored bytes (their count is the actual length)
};

struct FixTrack {
  uint8_t Track = 0, Side = 0, N = 2, GAP3 = 0x52, Filler = 0xE5, Mode = 0;
  std::vector<FixSector> Sectors;
};

inline std::vector<uint8_t> Pattern_Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
  return v;
}

// Nine 512-byte sectors C1..C9 holding their own patterns, in the given ID order.
inline FixTrack Data_Track(uint8_t track, uint8_t side = 0, uint8_t gap3 = 0x52) {
  FixTrack t;
  t.Track = track;
  t.Side = side;
  t.GAP3 = gap3;
  for (uint8_t r : {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5}) {
    FixSector s;
    s.C = track;
    s.H = side;
    s.R = r;
    s.Data = Pattern_Bytes(512, static_cast<uint8_t>(r + track * 3 + side));
    t.Sectors.push_back(s);
  }
  return t;
}

inline void Put_Track_Info(std::vector<uint8_t>& out, const FixTrack& t) {
  const size_t at = out.size();
  const size_t header = t.Sectors.size() >= 30 ? 512 : 256;
  out.resize(at + header, 0);
  std::memcpy(&out[at], "Track-Info\r\n", 12);
  out[at + 16] = t.Track;
  out[at + 17] = t.Side;
  out[at + 19] = t.Mode;
  out[at + 20] = t.N;
  out[at + 21] = static_cast<uint8_t>(t.Sectors.size());
  out[at + 22] = t.GAP3;
  out[at + 23] = t.Filler;
  for (size_t i = 0; i < t.Sectors.size() && 24 + 8 * i + 8 <= header; ++i) {
    const FixSector& s = t.Sectors[i];
    uint8_t* e = &out[at + 24 + 8 * i];
    e[0] = s.C;
    e[1] = s.H;
    e[2] = s.R;
    e[3] = s.N;
    e[4] = s.ST1;
    e[5] = s.ST2;
    e[6] = static_cast<uint8_t>(s.Data.size() & 0xFF);
    e[7] = static_cast<uint8_t>(s.Data.size() >> 8);
  }
  for (const FixSector& s : t.Sectors) out.insert(out.end(), s.Data.begin(), s.Data.end());
}

// An extended image of the tracks in order; `header_tracks` 0 means the track count.
inline std::vector<uint8_t> Extended_Image(const std::vector<FixTrack>& tracks, uint8_t sides = 1,
                                           uint8_t header_tracks = 0) {
  std::vector<uint8_t> out(256, 0);
  std::memcpy(out.data(), "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34);
  out[48] = header_tracks != 0 ? header_tracks : static_cast<uint8_t>(tracks.size() / sides);
  out[49] = sides;
  for (size_t i = 0; i < tracks.size() && 52 + i < 256; ++i) {
    std::vector<uint8_t> block;
    Put_Track_Info(block, tracks[i]);
    out[52 + i] = static_cast<uint8_t>((block.size() + 255) >> 8);
  }
  for (const FixTrack& t : tracks) {
    std::vector<uint8_t> block;
    Put_Track_Info(block, t);
    block.resize((block.size() + 255) & ~size_t{255}, 0);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

// ---- Reading raw tracks by their marks --------------------------------------------------

inline const uint8_t* Raw(uint32_t drive, uint32_t side, uint32_t track) { return Disk_Track_Bytes(drive, side, track); }

inline long Find(const uint8_t* raw, size_t from, size_t end, const std::vector<uint8_t>& p) {
  for (size_t i = from; i + p.size() <= end; ++i) {
    if (std::memcmp(raw + i, p.data(), p.size()) == 0) return static_cast<long>(i);
  }
  return -1;
}

// Where a sector's fields lie in a raw MFM track.
struct RawSector {
  long ID_Mark = -1;    // first A1 of the ID mark
  long Data_Mark = -1;  // first A1 of the data mark (or of A1 A1 A1 FF)
  uint8_t Mark = 0;     // FB, F8 or FF
};

inline RawSector Find_Sector(const uint8_t* raw, uint8_t r, size_t end = Disk_Track_Capacity) {
  RawSector out;
  long p = 0;
  while ((p = Find(raw, static_cast<size_t>(p), end, {0xA1, 0xA1, 0xA1, 0xFE})) >= 0) {
    if (raw[p + 6] == r) break;
    ++p;
  }
  if (p < 0) return out;
  out.ID_Mark = p;
  out.Data_Mark = Find(raw, static_cast<size_t>(p) + 8, end, {0xA1, 0xA1, 0xA1});
  if (out.Data_Mark >= 0) out.Mark = raw[out.Data_Mark + 3];
  return out;
}

inline uint16_t Crc(const uint8_t* b, size_t n) {
  uint16_t c = 0xFFFF;
  for (size_t i = 0; i < n; ++i) Core_Util_CRC16_CCITT_Update(&c, b[i]);
  return c;
}

// ---- Loading and the controller ---------------------------------------------------------

inline DiskLoadRequest* New_Request(uint32_t drive, const std::vector<uint8_t>& bytes, const char* name = "TEST.DSK") {
  static DiskLoadRequest request;
  std::memset(&request, 0, sizeof request);
  request.Drive = drive;
  for (size_t i = 0; name[i] != 0; ++i) request.File_Name[i] = static_cast<char16_t>(name[i]);
  request.File_Bytes = bytes.data();
  request.File_Size = static_cast<uint32_t>(bytes.size());
  return &request;
}

inline std::vector<std::string> Drain_Console() {
  std::vector<std::string> lines;
  uint8_t kind = 0;
  while (Core_Message_Console_pending() > 0) lines.emplace_back(Core_Read_Console_Message(&kind));
  return lines;
}

inline bool Console_Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

// Empties both drives before and after each test; the console is on.
class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::Drive_Interface_Active = 1;
    core::Floppy_B_State = 1;
    Core_Console_Mode(true);
    Drain_Console();
    for (uint32_t d = 0; d < 2; ++d) {
      Core_Disk_Eject(d);
      Disk_Reset_Drive_Geometry(d);
    }
    Disk_Dirty_Flags = DiskTrackDirtyFlags{};
  }
  void TearDown() override {
    for (uint32_t d = 0; d < 2; ++d) {
      Core_Disk_Eject(d);
      Disk_Reset_Drive_Geometry(d);
    }
    Core_Console_Mode(false);
    core::Floppy_B_State = 0;
  }
};

// A controller wired to a bench bus, already spinning.
class Session {
 public:
  fdctest::Bench bench;
  Session() {
    bench.Spin_Up();
    bench.Command({0x03, 0xF1, 0x03});  // fastest steps, no DMA
  }
  void Seek(uint8_t unit, uint8_t track) {
    bench.Command({0x0F, unit, track}, {}, 4000000);
    for (int i = 0; i < 4000000 && !bench.fdc.Interrupt_Pending; ++i) bench.Tick();
    bench.Command({0x08});
  }
  fdctest::Outcome Read(uint8_t unit, uint8_t c, uint8_t h, uint8_t r, uint8_t n = 2) {
    Seek(unit, c);
    return bench.Command({0x46, static_cast<uint8_t>(unit | (h << 2)), c, h, r, n, r, 0x2A, 0xFF});
  }
  fdctest::Outcome Write(uint8_t unit, uint8_t c, uint8_t h, uint8_t r, const std::vector<uint8_t>& data,
                         uint8_t n = 2) {
    Seek(unit, c);
    return bench.Command({0x45, static_cast<uint8_t>(unit | (h << 2)), c, h, r, n, r, 0x2A, 0xFF}, data);
  }
};

}  // namespace dsktest
