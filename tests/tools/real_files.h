// Real-world files built in the tests: WAVs whose chunks come in any order around the
// samples (LIST, fact, odd sizes), an extended DSK and an HFE of any track and side count.
#pragma once

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace realfiles {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The body of a PCM "fmt " chunk (18 bytes with the extension size when `extended`).
inline Bytes Fmt_Body(uint16_t channels, uint16_t bits, uint32_t rate, bool extended = false) {
  Bytes f(extended ? 18 : 16, 0);
  const uint32_t align = channels * (bits / 8u);
  Put16(f, 0, 1);
  Put16(f, 2, channels);
  Put32(f, 4, rate);
  Put32(f, 8, rate * align);
  Put16(f, 12, align);
  Put16(f, 14, bits);
  return f;
}

// A LIST/INFO chunk body of `size` bytes; its text holds the words "fmt " and "data" that
// a search for tags would take for chunks.
inline Bytes List_Body(size_t size) {
  Bytes l(size, 'x');
  const char text[] = "INFOISFT data fmt data";
  std::memcpy(l.data(), text, std::min(size, sizeof text - 1));
  return l;
}

// "RIFF", size, "WAVE", then each chunk as given: tag, length, body, a pad byte after an
// odd body. `data_length` (when not ~0u) replaces the length written for "data".
inline Bytes Riff(const std::vector<std::pair<std::string, Bytes>>& chunks, uint32_t data_length = ~0u) {
  Bytes w(12, 0);
  std::memcpy(w.data(), "RIFF", 4);
  std::memcpy(w.data() + 8, "WAVE", 4);
  for (const auto& [tag, body] : chunks) {
    const size_t at = w.size();
    w.resize(at + 8);
    std::memcpy(w.data() + at, tag.data(), 4);
    Put32(w, at + 4, tag == "data" && data_length != ~0u ? data_length : static_cast<uint32_t>(body.size()));
    w.insert(w.end(), body.begin(), body.end());
    if (body.size() & 1) w.push_back(0);
  }
  Put32(w, 4, static_cast<uint32_t>(w.size() - 8));
  return w;
}

struct Layout {
  const char* what;
  std::vector<std::pair<std::string, Bytes>> chunks;
};

// The layouts of one recording: fmt and data plain, then with other chunks around them.
inline std::vector<Layout> Layouts(const Bytes& fmt, const Bytes& data) {
  const Bytes fmt18 = [&] {
    Bytes f = fmt;
    f.resize(18, 0);  // the extension size of 0 some writers add
    return f;
  }();
  return {
      {"plain", {{"fmt ", fmt}, {"data", data}}},
      {"LIST of 300 bytes first", {{"LIST", List_Body(300)}, {"fmt ", fmt}, {"data", data}}},
      {"odd LIST between", {{"fmt ", fmt}, {"LIST", List_Body(13)}, {"data", data}}},
      {"LIST after the data", {{"fmt ", fmt}, {"data", data}, {"LIST", List_Body(4001)}}},
      {"odd chunk, fmt of 18, fact, data, LIST",
       {{"junk", Bytes(1, 0x55)}, {"fmt ", fmt18}, {"fact", Bytes(4, 0)}, {"data", data}, {"LIST", List_Body(64)}}},
  };
}

// An extended DSK of `tracks` tracks on `sides` sides, nine 512-byte sectors a track
// (sector ids C1..C9), each sector filled with its track number.
inline Bytes Extended_Dsk(uint8_t tracks, uint8_t sides) {
  Bytes d(256, 0);
  std::memcpy(d.data(), "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34);
  std::memcpy(d.data() + 34, "test builder  ", 14);
  d[48] = tracks;
  d[49] = sides;
  constexpr uint32_t Block = 256 + 9 * 512;
  for (uint32_t i = 0; i < static_cast<uint32_t>(tracks) * sides; ++i) d[52 + i] = Block >> 8;
  for (uint32_t t = 0; t < tracks; ++t) {
    for (uint32_t s = 0; s < sides; ++s) {
      Bytes b(Block, static_cast<uint8_t>(t));
      std::memset(b.data(), 0, 256);
      std::memcpy(b.data(), "Track-Info\r\n", 12);
      b[16] = static_cast<uint8_t>(t);
      b[17] = static_cast<uint8_t>(s);
      b[20] = 2;
      b[21] = 9;
      b[22] = 0x4E;
      b[23] = 0xE5;
      for (uint32_t k = 0; k < 9; ++k) {
        uint8_t* e = b.data() + 24 + 8 * k;
        e[0] = static_cast<uint8_t>(t);
        e[1] = static_cast<uint8_t>(s);
        e[2] = static_cast<uint8_t>(0xC1 + k);
        e[3] = 2;
        Put16(b, 24 + 8 * k + 6, 512);
      }
      d.insert(d.end(), b.begin(), b.end());
    }
  }
  return d;
}

// An HFE of `tracks` tracks on `sides` sides, each side of a track 6,250 raw bytes of MFM
// cells (12,500 file bytes), the two sides interleaved 256 bytes at a time.
inline Bytes Hfe(uint8_t tracks, uint8_t sides) {
  constexpr uint32_t Length = 4 * 6250;  // file bytes of a track, both sides
  constexpr uint32_t Blocks = (Length + 511) / 512;
  Bytes f(512, 0xFF);
  std::memcpy(f.data(), "HXCPICFE", 8);
  f[8] = 0;
  f[9] = tracks;
  f[10] = sides;
  f[11] = 0;   // ISO IBM MFM
  Put16(f, 12, 250);  // kbit/s
  Put16(f, 14, 0);
  f[16] = 6;   // CPC interface
  f[17] = 1;
  Put16(f, 18, 1);  // the track list in block 1
  f[20] = 0;
  Bytes list(512, 0xFF);
  for (uint32_t t = 0; t < tracks; ++t) {
    Put16(list, 4 * t, 2 + Blocks * t);
    Put16(list, 4 * t + 2, Length);
  }
  f.insert(f.end(), list.begin(), list.end());
  // 0x4E gap bytes throughout: the cells of MFM 0x4E are 0x49 0x2A as they lie in the file.
  for (uint32_t t = 0; t < tracks; ++t) {
    Bytes area(Blocks * 512, 0);
    for (uint32_t p = 0; p < Length / 2; ++p) {
      for (uint32_t s = 0; s < sides; ++s) area[(p / 256) * 512 + s * 256 + p % 256] = (p & 1) ? 0x2A : 0x49;
    }
    f.insert(f.end(), area.begin(), area.end());
  }
  return f;
}

}  // namespace realfiles

namespace realfiles {

// Writes at `path` a WAV of `data_bytes` bytes of samples in the format `fmt`, a LIST
// chunk before "fmt " and another after the data. The samples are a hole of the file
// (silence read back as zeros), so that hours of them take no time and no disk.
inline bool Write_Long_Wav(const std::string& path, const Bytes& fmt, uint64_t data_bytes) {
  Bytes head = Riff({{"LIST", List_Body(300)}, {"fmt ", fmt}, {"data", Bytes()}}, static_cast<uint32_t>(data_bytes));
  Bytes tail(8, 0);
  std::memcpy(tail.data(), "LIST", 4);
  const Bytes list = List_Body(101);
  Put32(tail, 4, static_cast<uint32_t>(list.size()));
  tail.insert(tail.end(), list.begin(), list.end());
  tail.push_back(0);  // the pad byte of the odd body
  const uint64_t pad = data_bytes & 1;
  Put32(head, 4, static_cast<uint32_t>(head.size() + data_bytes + pad + tail.size() - 8));
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool good = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
              fseeko(f, static_cast<off_t>(head.size() + data_bytes + pad), SEEK_SET) == 0 &&
              std::fwrite(tail.data(), 1, tail.size(), f) == tail.size();
  good = std::fclose(f) == 0 && good;
  return good;
}

}  // namespace realfiles
