// A formatted, empty data disk as a DSK file: 40 tracks on one side, nine 512-byte
// sectors &C1-&C9 a track (interleaved as the firmware formats them), every byte &E5. The
// firmware catalogues it as an empty disk with 178K free.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

inline std::vector<uint8_t> Blank_Data_Dsk() {
  constexpr uint32_t Tracks = 40, Sectors = 9, Sector_Size = 512;
  constexpr uint32_t Track_Size = 256 + Sectors * Sector_Size;
  std::vector<uint8_t> d(256, 0);
  std::memcpy(d.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
  std::memcpy(d.data() + 34, "blank         ", 14);
  d[48] = Tracks;
  d[49] = 1;
  d[50] = Track_Size & 0xFF;
  d[51] = Track_Size >> 8;
  static constexpr uint8_t Order[Sectors] = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5};
  for (uint32_t t = 0; t < Tracks; ++t) {
    std::vector<uint8_t> b(Track_Size, 0xE5);
    std::memset(b.data(), 0, 256);
    std::memcpy(b.data(), "Track-Info\r\n", 12);
    b[16] = static_cast<uint8_t>(t);
    b[20] = 2;  // 512-byte sectors
    b[21] = Sectors;
    b[22] = 0x4E;
    b[23] = 0xE5;
    for (uint32_t k = 0; k < Sectors; ++k) {
      uint8_t* e = b.data() + 24 + 8 * k;
      e[0] = static_cast<uint8_t>(t);
      e[2] = Order[k];
      e[3] = 2;
    }
    d.insert(d.end(), b.begin(), b.end());
  }
  return d;
}

// The blank data disk holding, in user 0, each file given as (name of up to eight
// characters, no extension; text), one after the other from block 2, each text with no
// AMSDOS header and padded with ^Z to its last 128-byte record: BASIC loads such a file
// as a program typed in. Each file fits in one extent (16 KB).
inline std::vector<uint8_t> Data_Dsk_With_Text_Files(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<uint8_t> d = Blank_Data_Dsk();
  constexpr uint32_t Sectors = 9, Sector_Size = 512, Track_Size = 256 + Sectors * Sector_Size;
  static constexpr uint8_t Order[Sectors] = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5};
  // Logical sector n of the disk: track n / 9, sector &C1 + n % 9, where its track keeps it.
  const auto sector = [&d, Track_Size](uint32_t n) {
    const uint8_t id = static_cast<uint8_t>(0xC1 + n % Sectors);
    uint32_t k = 0;
    while (Order[k] != id) ++k;
    return d.data() + 256 + (n / Sectors) * Track_Size + 256 + k * Sector_Size;
  };
  uint32_t block = 2;
  for (size_t f = 0; f < files.size(); ++f) {
    std::string text = files[f].second;
    text.resize((text.size() / 128 + 1) * 128, '\x1A');
    uint8_t* entry = sector(static_cast<uint32_t>(f * 32 / Sector_Size)) + f * 32 % Sector_Size;
    std::memset(entry, 0, 32);
    std::memset(entry + 1, ' ', 11);
    std::memcpy(entry + 1, files[f].first.data(), std::min<size_t>(files[f].first.size(), 8));
    entry[15] = static_cast<uint8_t>(text.size() / 128);
    for (size_t at = 0, slot = 0; at < text.size(); at += 1024, ++slot, ++block) {
      entry[16 + slot] = static_cast<uint8_t>(block);
      for (uint32_t half = 0; half < 2 && at + half * Sector_Size < text.size(); ++half) {
        const size_t from = at + half * Sector_Size;
        std::memcpy(sector(block * 2 + half), text.data() + from, std::min<size_t>(Sector_Size, text.size() - from));
      }
    }
  }
  return d;
}

}  // namespace testsupport
