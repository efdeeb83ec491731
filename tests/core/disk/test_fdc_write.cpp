/*
 * Exercises the emulated floppy controller's write paths through the bench: formatting a track,
 * writing one or several sectors, writing deleted data, refusing writes to a protected disk and
 * reporting an overrun when the processor stops supplying bytes. Each test lays a known track with
 * Write_Track, issues command bytes through bench.Command (or drives the status and data ports by
 * hand), then checks the result bytes, a raw track snapshot and the dirty flags the disk store
 * keeps. The fixture spins the drive up first, so every command finds drive 0 ready.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/core/disk/fdc_bench.h"

using namespace fdctest;

namespace {

// Fixture whose helpers read the disk store directly, past the controller, so tests can compare
// raw track bytes and per-track flags with what commands reported.
class FdcWrite : public DiskTest {
 protected:
  void SetUp() override {
    DiskTest::SetUp();
    bench.Spin_Up();
    // Asserted here so no test runs commands against a drive that is not ready, which would turn
    // every later check into a timeout.
    ASSERT_EQ(bench.fdc.Ready[0], 1u);
  }
  // Copies the whole track buffer, Disk_Track_Capacity bytes, so a before snapshot stays fixed
  // while commands change the live track.
  static std::vector<uint8_t> Track_Copy(uint32_t drive, uint32_t side, uint32_t track) {
    const uint8_t* t = Disk_Track_Bytes(drive, side, track);
    return std::vector<uint8_t>(t, t + Disk_Track_Capacity);
  }
  // The written and formatted flags are indexed by the slot Disk_Track_Slot computes from drive,
  // side and track.
  static uint32_t Flag(uint32_t drive, uint32_t side, uint32_t track) {
    return Disk_Dirty_Flags.Track_Written[Disk_Track_Slot(drive, side, track)];
  }
  static uint32_t Formatted(uint32_t drive, uint32_t side, uint32_t track) {
    return Disk_Dirty_Flags.Track_Formatted[Disk_Track_Slot(drive, side, track)];
  }
};

}  // namespace

TEST_F(FdcWrite, FormatThenReadGivesTheFiller) {
  struct Case {
    const char* name;
    bool fm;
    uint8_t n, sc, gpl, filler;
    uint8_t side;
    uint8_t track;
  };
  // Each case picks size code n, sector count, gap and filler; a sector holds 128 << n bytes, so n
  // = 2 gives 512 and n = 3 gives 1,024.
  const Case cases[] = {
      {"nine 512-byte sectors", false, 2, 9, 0x52, 0xE5, 0, 0},
      {"five 1,024-byte sectors", false, 3, 5, 0x2A, 0x00, 1, 0},
      {"FM, eight 256-byte sectors", true, 1, 8, 0x1B, 0x5A, 0, 2},
  };
  for (const Case& c : cases) {
    // The track held something else before.
    Write_Track(0, c.side, c.track, Data_Format_Track(c.track, c.side));
    // Placing the head over the case's track directly lets the format land there without a seek.
    bench.fdc.Current_Track[0] = c.track;
    // Clearing the flags makes the checks below see only what this format set, not what earlier
    // cases or Write_Track left.
    Disk_Dirty_Flags = DiskTrackDirtyFlags{};
    Disk_Geometry.Drive_Written[0] = 0;
    // The 0x40 bit is ORed into each command byte for the MFM cases and left out for FM.
    const uint8_t mf = c.fm ? 0x00 : 0x40;
    std::vector<uint8_t> ids;
    for (uint8_t s = 0; s < c.sc; ++s) {
      // Interleaved: the even sectors first, then the odd ones.
      const uint8_t half = static_cast<uint8_t>((c.sc + 1) / 2);
      // With sc = 9, half = 5, so s = 0..4 give k = 0,2,4,6,8 and s = 5..8 give k = 1,3,5,7; with
      // sc = 5, half = 3 and k runs 0,2,4,1,3. Each ID is the four bytes track, side, 0x41 + k, n.
      const uint8_t k = s < half ? static_cast<uint8_t>(2 * s) : static_cast<uint8_t>(2 * (s - half) + 1);
      ids.insert(ids.end(), {c.track, c.side, static_cast<uint8_t>(0x41 + k), c.n});
    }
    // The head goes in bit 2 of the second byte, followed by n, sector count, gap length and
    // filler; the ID bytes are fed as the data phase, within 4,000,000 ticks.
    const Outcome f = bench.Command({static_cast<uint8_t>(mf | 0x0D), static_cast<uint8_t>(c.side << 2), c.n, c.sc,
                                     c.gpl, c.filler},
                                    ids, 4000000);
    ASSERT_FALSE(f.Timed_Out) << c.name;
    ASSERT_EQ(f.Result.size(), 7u) << c.name;
    // The first result byte must carry the same head bit that was sent, with nothing else set.
    EXPECT_EQ(f.Result[0], c.side << 2) << c.name;
    EXPECT_EQ(f.Result[1], 0x00) << c.name;
    EXPECT_EQ(f.Result[2], 0x00) << c.name;
    EXPECT_EQ(Flag(0, c.side, c.track), 1u) << c.name;
    EXPECT_EQ(Formatted(0, c.side, c.track), 1u) << c.name;
    EXPECT_EQ(Disk_Geometry.Drive_Written[0], 1u) << c.name;
    EXPECT_EQ(Disk_Dirty_Flags.FDC_Format_Gap3, c.gpl) << c.name;
    EXPECT_EQ(Disk_Dirty_Flags.FDC_Format_Filler, c.filler) << c.name;
    // Every sector reads back as the filler, under the IDs the processor gave.
    for (uint8_t s = 0; s < c.sc; ++s) {
      const uint8_t r = static_cast<uint8_t>(0x41 + s);
      // The sector number is given as both the first and the last sector, so each command reads
      // one sector.
      const Outcome rd = bench.Command(
          {static_cast<uint8_t>(mf | 0x06), static_cast<uint8_t>(c.side << 2), c.track, c.side, r, c.n, r, 0x2A, 0xFF});
      ASSERT_FALSE(rd.Timed_Out) << c.name;
      // The expected length follows n: 128 << 1 = 256 for the FM case.
      EXPECT_EQ(rd.Data, std::vector<uint8_t>(128u << c.n, c.filler)) << c.name << " sector " << int(r);
      EXPECT_EQ(rd.Result[1], 0x80) << c.name << " sector " << int(r);
      EXPECT_EQ(rd.Result[2], 0x00) << c.name << " sector " << int(r);
    }
  }
}

TEST_F(FdcWrite, FormatLaysTheIdsInTrackOrder) {
  // The IDs are sent in this interleaved order; reading IDs back must meet them in the same order
  // around the track.
  const uint8_t order[9] = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5};
  std::vector<uint8_t> ids;
  for (uint8_t r : order) ids.insert(ids.end(), {0, 0, r, 2});
  bench.Command({0x4D, 0x00, 2, 9, 0x52, 0xE5}, ids, 4000000);
  std::vector<uint8_t> seen;
  // Nine successive ID reads; Result[5] is the sector number of each ID found.
  for (int i = 0; i < 9; ++i) seen.push_back(bench.Command({0x4A, 0x00}).Result[5]);
  std::vector<uint8_t> rotated;
  // The head can be anywhere when reading starts, so the expectation is the sent order rotated to
  // the first ID seen: if seen[0] is 0xC7, first = 3 and rotated runs C7, C3, C8, C4, C9, C5, C1,
  // C6, C2.
  const auto first = std::find(order, order + 9, seen[0]) - order;
  for (int i = 0; i < 9; ++i) rotated.push_back(order[(first + i) % 9]);
  EXPECT_EQ(seen, rotated);
}

TEST_F(FdcWrite, WriteDataChangesOnlyThatSector) {
  const TrackLayout layout = Write_Track(0, 0, 0, Data_Format_Track(0));
  const std::vector<uint8_t> before = Track_Copy(0, 0, 0);
  std::vector<uint8_t> bytes(512);
  // i * 13 + 1 truncated to a byte gives a pattern without long runs, so a shifted write shows up.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
  // The last four result bytes checked below echo cylinder 0, head 0, sector 0xC3 and size 2.
  const Outcome w = bench.Command(Sector_Command(0x45, 0, 0, 0, 0xC3, 2, 0xC3), bytes);
  ASSERT_FALSE(w.Timed_Out);
  EXPECT_EQ(w.Result, (std::vector<uint8_t>{0x40, 0x80, 0x00, 0, 0, 0xC3, 2}));
  const std::vector<uint8_t> after = Track_Copy(0, 0, 0);
  // Data_Start[2] is where the third sector's data begins in the layout Write_Track returned; 514
  // covers 512 data bytes plus the two CRC bytes.
  const uint32_t start = layout.Data_Start[2];
  for (uint32_t i = 0; i < Disk_Track_Capacity; ++i) {
    if (i >= start && i < start + 514) continue;
    ASSERT_EQ(after[i], before[i]) << "byte " << i << " outside the sector changed";
  }
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), after.begin() + start));
  // The CRC starts at 0xFFFF, covers three 0xA1 bytes and the 0xFB mark before the data, and is
  // stored high byte first after the 512 bytes.
  uint16_t crc = 0xFFFF;
  for (uint8_t b : {0xA1, 0xA1, 0xA1, 0xFB}) Core_Util_CRC16_CCITT_Update(&crc, b);
  for (uint8_t b : bytes) Core_Util_CRC16_CCITT_Update(&crc, b);
  EXPECT_EQ(after[start + 512], crc >> 8);
  EXPECT_EQ(after[start + 513], crc & 0xFF);
  EXPECT_EQ(Flag(0, 0, 0), 1u);
  // A sector write marks the track written but not formatted, unlike the format test.
  EXPECT_EQ(Formatted(0, 0, 0), 0u);
  EXPECT_EQ(Disk_Geometry.Drive_Written[0], 1u);
  const Outcome r = bench.Command(Sector_Command(0x46, 0, 0, 0, 0xC3, 2, 0xC3));
  EXPECT_EQ(r.Data, bytes);
  EXPECT_EQ(r.Result[1], 0x80);
}

TEST_F(FdcWrite, MultiSectorAndDeletedWrites) {
  Write_Track(0, 1, 0, Data_Format_Track(0, 1));
  std::vector<uint8_t> bytes(3 * 512);
  // Three 512-byte blocks filled with 0x70, 0x71 and 0x72 (i / 512 + 0x70), so a sector written
  // out of place is caught.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / 512 + 0x70);
  const Outcome w = bench.Command(Sector_Command(0x45, 0, 0, 1, 0xC4, 2, 0xC6), bytes);
  // Head 1 sets bit 2 of the first byte (0x44), and the sector byte reports 0xC6, the last of
  // C4..C6 written.
  EXPECT_EQ(w.Result, (std::vector<uint8_t>{0x44, 0x80, 0x00, 0, 1, 0xC6, 2}));
  EXPECT_EQ(Flag(0, 1, 0), 1u);
  // Side 0 of the same cylinder keeps its flag clear, so the flag is kept per side.
  EXPECT_EQ(Flag(0, 0, 0), 0u);
  const Outcome r = bench.Command(Sector_Command(0x46, 0, 0, 1, 0xC4, 2, 0xC6));
  EXPECT_EQ(r.Data, bytes);
  // WRITE DELETED DATA lays a deleted mark: READ DATA then reports the control mark.
  bench.Command(Sector_Command(0x49, 0, 0, 1, 0xC8, 2, 0xC8), std::vector<uint8_t>(512, 0x99));
  const Outcome del = bench.Command(Sector_Command(0x46, 0, 0, 1, 0xC8, 2, 0xC8));
  EXPECT_EQ(del.Data, std::vector<uint8_t>(512, 0x99));
  EXPECT_EQ(del.Result[2], 0x40);
  // Reading the same sector with the deleted-data read clears that control mark bit.
  const Outcome del2 = bench.Command(Sector_Command(0x4C, 0, 0, 1, 0xC8, 2, 0xC8));
  EXPECT_EQ(del2.Result[2], 0x00);
}

TEST_F(FdcWrite, WriteProtectionRefusesEveryWrite) {
  Write_Track(0, 0, 0, Data_Format_Track(0));
  Disk_Geometry.Drive_Write_Protected[0] = 1;
  const std::vector<uint8_t> before = Track_Copy(0, 0, 0);
  // Both sector writes and the format are tried, and the same 512 bytes are offered to each.
  const std::vector<std::vector<uint8_t>> commands = {
      Sector_Command(0x45, 0, 0, 0, 0xC1, 2, 0xC1),
      Sector_Command(0x49, 0, 0, 0, 0xC1, 2, 0xC1),
      {0x4D, 0x00, 2, 9, 0x52, 0xE5},
  };
  for (const auto& cmd : commands) {
    const Outcome o = bench.Command(cmd, std::vector<uint8_t>(512, 0x11));
    ASSERT_EQ(o.Result.size(), 7u) << int(cmd[0]);
    EXPECT_EQ(o.Result[0], 0x40) << int(cmd[0]);
    // 0x02 in the second result byte is the bit these checks require for every refused write.
    EXPECT_EQ(o.Result[1], 0x02) << int(cmd[0]);
    EXPECT_EQ(o.Result[2], 0x00) << int(cmd[0]);
  }
  // No byte of the track, no written flag and no drive-written count may change for any of the
  // three.
  EXPECT_EQ(Track_Copy(0, 0, 0), before);
  EXPECT_EQ(Disk_Geometry.Drive_Written[0], 0u);
  EXPECT_EQ(Flag(0, 0, 0), 0u);
}

TEST_F(FdcWrite, ALateProcessorGetsOverrunAndTheTrackStaysReadable) {
  Write_Track(0, 0, 0, Data_Format_Track(0));
  // Stop feeding bytes after 100: the controller writes on and reports OR.
  bench.Send(Sector_Command(0x45, 0, 0, 0, 0xC2, 2, 0xC2));
  // The ports are driven by hand instead of bench.Command, so feeding can stop after first's 100
  // bytes.
  std::vector<uint8_t> first(100, 0x5A);
  Outcome w;
  {
    // Feed 100 bytes then go quiet until the result phase.
    size_t fed = 0;
    // The loop is bounded at 3,000,000 ticks so a stuck controller fails the size check below
    // rather than hanging.
    const uint64_t end = bench.Ticks + 3000000;
    while (bench.Ticks < end) {
      const uint8_t msr = bench.Msr();
      // With status bit 0x80 clear the controller is not ready for a transfer, so the loop polls
      // again.
      if ((msr & 0x80) == 0) continue;
      // With 0x20 set the controller is in its data phase; once 100 bytes are fed, each pass only
      // runs the bench 50 ticks and sends nothing.
      if (msr & 0x20) {
        if (fed < first.size()) {
          bench.Out(Port_Data, first[fed++]);
        } else {
          bench.Run(50);
        }
      } else if (msr & 0x40) {
        w.Result.push_back(bench.In(Port_Data));
      } else {
        break;
      }
    }
  }
  ASSERT_EQ(w.Result.size(), 7u);
  EXPECT_EQ(w.Result[0], 0x40);
  // Only the 0x10 bit is required; the other bits of this byte are not checked.
  EXPECT_EQ(w.Result[1] & 0x10, 0x10);
  // The sector's CRC matches what was laid down, so it reads without a data error.
  const Outcome r = bench.Command(Sector_Command(0x46, 0, 0, 0, 0xC2, 2, 0xC2));
  EXPECT_EQ(r.Result[1], 0x80);
  // Only the first 100 bytes are known; what the controller laid down for the rest is not
  // compared.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), r.Data.begin()));
}
