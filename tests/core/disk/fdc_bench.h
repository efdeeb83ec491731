// Test bench of the floppy controller: a stand-in for the processor's pins that performs
// IN and OUT cycles the way the machine step presents them (bus ticks at two of the four
// controller calls of each microsecond), a small raw-track writer that lays MFM and FM
// tracks into the store with real marks and CRCs, and a polling loop that runs a command
// through its command, execution and result phases as the firmware does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Core.h"
#include "core/config.h"
#include "core/disk/fdc.h"
#include "core/disk/raw_tracks.h"
#include "core/util.h"
#include "tests/support/fdc_bus.h"

namespace fdctest {

constexpr uint16_t Port_Motor = 0xFA7E;
constexpr uint16_t Port_MSR = 0xFB7E;
constexpr uint16_t Port_Data = 0xFB7F;

inline uint8_t Image_Marker = 0;  // stands for a loaded image: the drive only needs it non-null

// ---- Raw track writer ----------------------------------------------------------------------

struct Sector {
  uint8_t C = 0, H = 0, R = 1, N = 2;
  std::vector<uint8_t> Data;  // empty: filled with Fill
  uint8_t Fill = 0xE5;
  bool Deleted = false;
  bool Bad_ID_CRC = false;
  bool Bad_Data_CRC = false;
  bool No_Data_Field = false;
  uint16_t Weak_Offset = 0, Weak_Length = 0;  // a weak area when Weak_Length != 0
};

struct TrackLayout {
  std::vector<uint32_t> Data_Start;  // position of each sector's first data byte
  std::vector<uint32_t> ID_Start;    // position of each sector's C byte
};

inline void Put_Crc(std::vector<uint8_t>& t, size_t from) {
  uint16_t crc = 0xFFFF;
  for (size_t i = from; i < t.size(); ++i) Core_Util_CRC16_CCITT_Update(&crc, t[i]);
  t.push_back(static_cast<uint8_t>(crc >> 8));
  t.push_back(static_cast<uint8_t>(crc & 0xFF));
}

// Lays out an MFM (fm = false) or FM track at (drive, side, track) and returns where its
// fields are. The rest of the track up to its capacity is gap.
inline TrackLayout Write_Track(uint32_t drive, uint32_t side, uint32_t track, const std::vector<Sector>& sectors,
                               bool fm = false, uint8_t gap3 = 0x52) {
  const uint8_t gap = fm ? 0xFF : 0x4E;
  const size_t sync = fm ? 6 : 12;
  std::vector<uint8_t> t;
  TrackLayout layout;
  t.insert(t.end(), fm ? 40 : 80, gap);
  t.insert(t.end(), sync, 0x00);
  if (fm) {
    t.push_back(0xFC);
  } else {
    t.insert(t.end(), {0xC2, 0xC2, 0xC2, 0xFC});
  }
  t.insert(t.end(), fm ? 26 : 50, gap);
  for (const Sector& s : sectors) {
    t.insert(t.end(), sync, 0x00);
    size_t from = t.size();
    if (!fm) t.insert(t.end(), {0xA1, 0xA1, 0xA1});
    t.push_back(0xFE);
    layout.ID_Start.push_back(static_cast<uint32_t>(t.size()));
    t.insert(t.end(), {s.C, s.H, s.R, s.N});
    Put_Crc(t, from);
    if (s.Bad_ID_CRC) t.back() ^= 0x55;
    t.insert(t.end(), fm ? 11 : 22, gap);
    if (s.No_Data_Field) continue;
    const size_t sync_at = t.size();
    t.insert(t.end(), sync, 0x00);
    if (s.Weak_Length != 0 && !fm) {
      // Bytes 8 to 12 of the sync run describe the weak area.
      t[sync_at + 7] = 1;
      t[sync_at + 8] = static_cast<uint8_t>(s.Weak_Offset >> 8);
      t[sync_at + 9] = static_cast<uint8_t>(s.Weak_Offset);
      t[sync_at + 10] = static_cast<uint8_t>(s.Weak_Length >> 8);
      t[sync_at + 11] = static_cast<uint8_t>(s.Weak_Length);
    }
    from = t.size();
    if (!fm) t.insert(t.end(), {0xA1, 0xA1, 0xA1});
    t.push_back(s.Deleted ? 0xF8 : 0xFB);
    layout.Data_Start.push_back(static_cast<uint32_t>(t.size()));
    const size_t size = 128u << s.N;
    if (s.Data.empty()) {
      t.insert(t.end(), size, s.Fill);
    } else {
      std::vector<uint8_t> d = s.Data;
      d.resize(size, s.Fill);
      t.insert(t.end(), d.begin(), d.end());
    }
    Put_Crc(t, from);
    if (s.Bad_Data_CRC) t.back() ^= 0x55;
    t.insert(t.end(), gap3, gap);
  }
  uint8_t* dst = Disk_Track_Bytes(drive, side, track);
  EXPECT_NE(dst, nullptr);
  EXPECT_LE(t.size(), Disk_Track_Capacity);
  std::memset(dst, 0x4E, Disk_Track_Capacity);
  std::memcpy(dst, t.data(), t.size() < Disk_Track_Capacity ? t.size() : Disk_Track_Capacity);
  return layout;
}

// Nine 512-byte sectors C1..C9 of a data-format track, each filled with its own pattern.
inline std::vector<Sector> Data_Format_Track(uint8_t c, uint8_t h = 0) {
  std::vector<Sector> v;
  for (uint8_t r = 0xC1; r <= 0xC9; ++r) {
    Sector s;
    s.C = c;
    s.H = h;
    s.R = r;
    s.N = 2;
    s.Data.resize(512);
    for (size_t i = 0; i < 512; ++i) s.Data[i] = static_cast<uint8_t>(r + i * 7 + c);
    v.push_back(s);
  }
  return v;
}

// ---- Bus and command loop ------------------------------------------------------------------

struct Outcome {
  std::vector<uint8_t> Data;    // bytes read in the execution phase
  std::vector<uint8_t> Result;  // result bytes
  bool Timed_Out = false;
};

class Bench : public testsupport::Fdc_Bus {
 public:
  Bench() {
    Connect();
    FDC_Reset(fdc);
  }

  void Run(uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) Tick();
  }
  uint8_t Msr() { return In(Port_MSR); }
  void Motor(bool on) { Out(Port_Motor, on ? 1 : 0); }

  // Motor on and wait until the drive is ready.
  void Spin_Up() {
    Motor(true);
    for (uint64_t i = 0; i < 1700000 && !fdc.Ready[fdc.Drive & 1]; ++i) Tick();
  }

  // Sends a command and serves it the way the firmware does: poll the main status
  // register, read or write the data register when RQM says so, read the result. `slow`
  // makes the processor late after that many data bytes (an overrun).
  Outcome Command(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& to_write = {},
                  uint64_t budget = 6000000, int slow_after = -1) {
    const uint64_t end = Ticks + budget;
    Send(bytes, budget);
    return Serve(to_write, end - (Ticks < end ? Ticks : end), slow_after);
  }

  // The command phase alone: each byte once the controller asks for it.
  void Send(const std::vector<uint8_t>& bytes, uint64_t budget = 100000) {
    const uint64_t end = Ticks + budget;
    for (uint8_t b : bytes) {
      while (Ticks < end && (Msr() & 0xC0) != 0x80) {
      }
      Out(Port_Data, b);
    }
  }

  // The processor's side of the execution and result phases of a command under way.
  Outcome Serve(const std::vector<uint8_t>& to_write = {}, uint64_t budget = 6000000, int slow_after = -1,
                size_t stop_after_bytes = 0) {
    Outcome out;
    const uint64_t end = Ticks + budget;
    size_t written = 0;
    while (Ticks < end) {
      const uint8_t msr = Msr();
      if ((msr & 0x80) == 0) continue;
      if (msr & 0x20) {
        if (msr & 0x40) {
          out.Data.push_back(In(Port_Data));
          if (slow_after >= 0 && out.Data.size() == static_cast<size_t>(slow_after)) Run(400);
          if (stop_after_bytes != 0 && out.Data.size() == stop_after_bytes) return out;
        } else {
          Out(Port_Data, written < to_write.size() ? to_write[written] : 0);
          ++written;
        }
      } else if (msr & 0x40) {
        out.Result.push_back(In(Port_Data));
      } else {
        return out;
      }
    }
    out.Timed_Out = true;
    return out;
  }
};

// Puts disks in both drives for a test and takes everything out afterwards.
class DiskTest : public ::testing::Test {
 protected:
  Bench bench;

  void SetUp() override {
    saved_interface_ = core::Drive_Interface_Active;
    saved_floppy_b_ = core::Floppy_B_State;
    core::Drive_Interface_Active = 1;
    core::Floppy_B_State = 1;
    for (uint32_t d = 0; d < 2; ++d) {
      // The drives are the bench's: an image left in one is released, not overwritten.
      Core_Disk_Eject(d);
      Disk_Reset_Drive_Geometry(d);
      Disk_Fill_Drive(d, 0x4E);
      Disk_Geometry.Drive_Image[d] = &Image_Marker;
      Disk_Geometry.Drive_Sides[d] = 2;
      Disk_Geometry.Drive_Tracks[d] = 40;
    }
    Disk_Dirty_Flags = DiskTrackDirtyFlags{};
  }
  void TearDown() override {
    for (uint32_t d = 0; d < 2; ++d) {
      Disk_Geometry.Drive_Image[d] = nullptr;
      Disk_Fill_Drive(d, 0);
      Disk_Reset_Drive_Geometry(d);
    }
    core::Drive_Interface_Active = saved_interface_;
    core::Floppy_B_State = saved_floppy_b_;
  }
  uint8_t saved_interface_ = 0;
  uint32_t saved_floppy_b_ = 0;

  // READ DATA (or another sector command) with the usual parameters.
  static std::vector<uint8_t> Sector_Command(uint8_t code, uint8_t unit, uint8_t c, uint8_t h, uint8_t r, uint8_t n,
                                             uint8_t eot, uint8_t gpl = 0x2A, uint8_t dtl = 0xFF) {
    return {code, static_cast<uint8_t>(unit | (h << 2)), c, h, r, n, eot, gpl, dtl};
  }
};

}  // namespace fdctest
