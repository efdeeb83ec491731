// Builds sample streams the way the CPC firmware writes tapes: silence, a pilot of long
// half-periods, a sync bit of two short ones, then the record's bytes (a 0 bit is two
// short half-periods, a 1 bit two long ones), most significant bit first.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tapetest {

// The segment CRC written here on its own (CRC-16, 0x1021, preset 0xFFFF, MSB first,
// inverted), so that the builder stands apart from the readers it feeds: the core's and
// the tape tools' (whose headers cannot be included together).
inline uint16_t Segment_CRC(const uint8_t* bytes, size_t count) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < count; ++i) {
    crc ^= static_cast<uint16_t>(bytes[i] << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
  }
  return static_cast<uint16_t>(~crc);
}

struct Signal {
  std::vector<uint8_t> samples;
  uint32_t level = 0;
  uint32_t short_half = 7;
  uint32_t long_half = 15;

  void Silence(uint32_t n) {
    samples.insert(samples.end(), n, 0);
  }
  void Half(uint32_t n) {
    samples.insert(samples.end(), n, level != 0 ? 0x58 : 0xA8);
    level ^= 1;
  }
  void Pilot(uint32_t halves) {
    for (uint32_t i = 0; i < halves; ++i) Half(long_half);
  }
  void Sync_Bit() {
    Half(short_half);
    Half(short_half);
  }
  void Byte(uint8_t b) {
    for (int k = 7; k >= 0; --k) {
      const uint32_t n = (b >> k) & 1 ? long_half : short_half;
      Half(n);
      Half(n);
    }
  }
  // One record: pilot, sync bit, the bytes, a trailer of 0xFF, then silence.
  void Record(const std::vector<uint8_t>& bytes, uint32_t pilot = 64) {
    Pilot(pilot);
    Sync_Bit();
    for (uint8_t b : bytes) Byte(b);
    for (int i = 0; i < 4; ++i) Byte(0xFF);
    Half(long_half);  // the last edge ends the last trailer bit
    Silence(300);
  }
};

// Sync byte, then each 256 bytes of payload followed by its CRC, high byte first.
inline std::vector<uint8_t> Record_Bytes(uint8_t sync, std::vector<uint8_t> payload) {
  if (payload.empty()) payload.resize(1);
  payload.resize((payload.size() + 255) / 256 * 256, 0);
  std::vector<uint8_t> out{sync};
  for (size_t at = 0; at < payload.size(); at += 256) {
    out.insert(out.end(), payload.begin() + at, payload.begin() + at + 256);
    const uint16_t crc = Segment_CRC(payload.data() + at, 256);
    out.push_back(static_cast<uint8_t>(crc >> 8));
    out.push_back(static_cast<uint8_t>(crc));
  }
  return out;
}

struct HeaderFields {
  std::string name;
  uint8_t block = 1;
  uint8_t last = 0xFF;
  uint8_t type = 2;
  uint16_t data_length = 0;
  uint16_t load = 0x4000;
  uint8_t first = 0xFF;
  uint16_t logical_length = 0;
  uint16_t entry = 0x4000;
};

inline std::vector<uint8_t> Header_Payload(const HeaderFields& h) {
  std::vector<uint8_t> p(256, 0);
  std::memcpy(p.data(), h.name.data(), h.name.size() < 16 ? h.name.size() : 16);
  p[16] = h.block;
  p[17] = h.last;
  p[18] = h.type;
  p[19] = static_cast<uint8_t>(h.data_length);
  p[20] = static_cast<uint8_t>(h.data_length >> 8);
  p[21] = static_cast<uint8_t>(h.load);
  p[22] = static_cast<uint8_t>(h.load >> 8);
  p[23] = h.first;
  p[24] = static_cast<uint8_t>(h.logical_length);
  p[25] = static_cast<uint8_t>(h.logical_length >> 8);
  p[26] = static_cast<uint8_t>(h.entry);
  p[27] = static_cast<uint8_t>(h.entry >> 8);
  return p;
}

// A whole file as the firmware saves it: 2 KiB blocks, each a header and a data record.
inline void Save_File(Signal& s, const std::string& name, const std::vector<uint8_t>& data) {
  const size_t blocks = data.empty() ? 1 : (data.size() + 2047) / 2048;
  for (size_t b = 0; b < blocks; ++b) {
    HeaderFields h;
    h.name = name;
    h.block = static_cast<uint8_t>(b + 1);
    h.first = b == 0 ? 0xFF : 0;
    h.last = b + 1 == blocks ? 0xFF : 0;
    const size_t at = b * 2048;
    const size_t n = data.size() - at < 2048 ? data.size() - at : 2048;
    h.data_length = static_cast<uint16_t>(n);
    h.logical_length = static_cast<uint16_t>(data.size());
    s.Record(Record_Bytes(0x2C, Header_Payload(h)));
    s.Record(Record_Bytes(0x16, std::vector<uint8_t>(data.begin() + at, data.begin() + at + n)));
  }
}

}  // namespace tapetest
