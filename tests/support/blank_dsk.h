// A formatted, empty data disk as a DSK file: 40 tracks on one side, nine 512-byte
// sectors &C1-&C9 a track (interleaved as the firmware formats them), every byte &E5. The
// firmware catalogues it as an empty disk with 178K free.
#pragma once

#include <cstdint>
#include <cstring>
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

}  // namespace testsupport
