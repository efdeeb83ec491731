/*
 * Runs sector reads on the emulated controller through the test bench and checks what comes back.
 * Each test writes a track image with Write_Track and sends a command through bench.Command. It
 * then checks the Outcome: the data bytes passed to the processor, the seven result bytes and,
 * where it matters, the ticks the command took. The FdcRead fixture spins the drive up after the
 * base setup, so every read starts on a ready drive 0 with the motor running. Sector_Command's
 * arguments, as these tests use them, are command, unit, C, H, R, N and EOT, and optionally GPL
 * and DTL.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/core/disk/fdc_bench.h"

using namespace fdctest;

namespace {

class FdcRead : public DiskTest {
 protected:
  // The ready check sits here so that a drive that never comes ready stops the test at once.
  // Without it, every read below would fail for a reason other than the one it tests.
  void SetUp() override {
    DiskTest::SetUp();
    bench.Spin_Up();
    ASSERT_EQ(bench.fdc.Ready[0], 1u);
  }
  // Finds a sector by its R number, not by its place on the track, because several tests renumber
  // sectors. An R that is not on the track gives an empty vector, which adds nothing when
  // appended.
  static std::vector<uint8_t> Expected(const std::vector<Sector>& track, uint8_t r) {
    for (const Sector& s : track) {
      if (s.R == r) return s.Data;
    }
    return {};
  }
};

}  // namespace

TEST_F(FdcRead, ReadDataEndsNormallyAtEndOfTrack) {
  const std::vector<Sector> track = Data_Format_Track(0);
  Write_Track(0, 0, 0, track);
  struct Case {
    uint8_t r, eot;
  };
  // Each case reads from R to EOT inclusive: the first sector alone (C1), three in the middle (C4
  // to C6) and the last alone (C9). Each must end with ST1 0x80 and with EOT in the R result byte.
  for (const Case c : {Case{0xC1, 0xC1}, Case{0xC4, 0xC6}, Case{0xC9, 0xC9}}) {
    const Outcome o = bench.Command(Sector_Command(0x46, 0, 0, 0, c.r, 2, c.eot));
    ASSERT_FALSE(o.Timed_Out);
    std::vector<uint8_t> want;
    // r never passes 0xC9, so the uint8_t counter cannot wrap before the loop ends.
    for (uint8_t r = c.r; r <= c.eot; ++r) {
      const std::vector<uint8_t> d = Expected(track, r);
      want.insert(want.end(), d.begin(), d.end());
    }
    EXPECT_EQ(o.Data, want) << std::hex << int(c.r);
    EXPECT_EQ(o.Result, (std::vector<uint8_t>{0x40, 0x80, 0x00, 0, 0, c.eot, 2})) << std::hex << int(c.r);
    // 2 is the motor-on idle value that DriveStateFollowsTheCommands checks. After the read, the
    // drive must be back at it.
    EXPECT_EQ(Disk_Geometry.Drive_FDC_State[0], 2);
  }
}

TEST_F(FdcRead, ErrorsEndTheCommandWithTheirStatus) {
  struct Case {
    const char* name;
    Sector sector;
    uint8_t cmd, c;
    std::vector<uint8_t> status;  // ST0, ST1, ST2
    size_t bytes;
  };
  // Each faulty sector starts from the defaults, with R = C1 and one flag or cylinder changed.
  Sector bad_data;
  bad_data.R = 0xC1;
  bad_data.Bad_Data_CRC = true;
  Sector bad_id;
  bad_id.R = 0xC1;
  bad_id.Bad_ID_CRC = true;
  Sector other_cyl;
  other_cyl.R = 0xC1;
  other_cyl.C = 5;
  Sector bad_cyl;
  bad_cyl.R = 0xC1;
  bad_cyl.C = 0xFF;
  Sector deleted;
  deleted.R = 0xC1;
  deleted.Deleted = true;
  Sector no_data;
  no_data.R = 0xC1;
  no_data.No_Data_Field = true;
  // The status column holds ST0, ST1 and ST2. bytes is how much data reached the processor. A data
  // CRC error still delivers all 512 bytes before the error end. A bad ID CRC, a wrong cylinder or
  // a missing data field delivers none. A deleted mark skipped by 0x66 also delivers nothing.
  const Case cases[] = {
      {"data CRC", bad_data, 0x46, 0, {0x40, 0x20, 0x20}, 512},
      {"ID CRC, so not found", bad_id, 0x46, 0, {0x40, 0x24, 0x00}, 0},
      {"wrong cylinder", other_cyl, 0x46, 0, {0x40, 0x00, 0x10}, 0},
      {"bad cylinder", bad_cyl, 0x46, 0, {0x40, 0x00, 0x12}, 0},
      {"deleted mark read by READ DATA", deleted, 0x46, 0, {0x40, 0x80, 0x40}, 512},
      {"deleted mark read by READ DELETED DATA", deleted, 0x4C, 0, {0x40, 0x80, 0x00}, 512},
      {"deleted mark skipped", deleted, 0x66, 0, {0x40, 0x80, 0x40}, 0},
      {"no data field", no_data, 0x46, 0, {0x40, 0x05, 0x01}, 0},
  };
  for (const Case& c : cases) {
    // A plain C2 sector follows the faulty one, so the track never holds just the sector under
    // test.
    Sector next;
    next.R = 0xC2;
    Write_Track(0, 0, 0, {c.sector, next});
    // EOT equals R, so each case reads exactly one sector.
    const Outcome o = bench.Command(Sector_Command(c.cmd, 0, c.c, 0, 0xC1, 2, 0xC1));
    ASSERT_FALSE(o.Timed_Out) << c.name;
    ASSERT_EQ(o.Result.size(), 7u) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(o.Result.begin(), o.Result.begin() + 3), c.status) << c.name;
    EXPECT_EQ(o.Data.size(), c.bytes) << c.name;
    // SENSE INTERRUPT STATUS clears what the ended command left pending, so the next case starts
    // in the command phase.
    bench.Command({0x08});
  }
}

TEST_F(FdcRead, SectorNotFoundAfterTwoIndexHoles) {
  Write_Track(0, 0, 0, Data_Format_Track(0));
  const uint64_t start = bench.Ticks;
  // No sector on the formatted track has R = 0x42, so the search can only end by counting index
  // holes.
  const Outcome o = bench.Command(Sector_Command(0x46, 0, 0, 0, 0x42, 2, 0x42));
  const uint64_t took = bench.Ticks - start;
  EXPECT_EQ(o.Result, (std::vector<uint8_t>{0x40, 0x04, 0x00, 0, 0, 0xC9, 2}));
  EXPECT_TRUE(o.Data.empty());
  // One revolution in bench ticks is 6250 byte positions at 127 ticks each, which is 793,750. The
  // search must outlast one revolution and end within two plus 5000 ticks, so by 1,592,500 at
  // most.
  const uint64_t revolution = 6250ull * 127;
  EXPECT_GT(took, revolution);
  EXPECT_LE(took, 2 * revolution + 5000);
}

TEST_F(FdcRead, MultiTrackLooksOnTheOtherSide) {
  Write_Track(0, 0, 0, Data_Format_Track(0, 0));
  std::vector<Sector> side1 = Data_Format_Track(0, 1);
  // The fourth sector of side 1 becomes R 0x41. The read without MT below shows that side 0 has no
  // such sector, so only a multi-track search can find it.
  side1[3].R = 0x41;
  Write_Track(0, 1, 0, side1);
  // The longer timeout leaves room for the search over side 0 before the switch to side 1. ST0
  // 0x44 and H = 1 in the result show that the sector was found on head 1.
  const Outcome with_mt = bench.Command(Sector_Command(0xC6, 0, 0, 0, 0x41, 2, 0x41), {}, 9000000);
  ASSERT_FALSE(with_mt.Timed_Out);
  EXPECT_EQ(with_mt.Data, side1[3].Data);
  EXPECT_EQ(with_mt.Result, (std::vector<uint8_t>{0x44, 0x80, 0x00, 0, 1, 0x41, 2}));
  const Outcome without = bench.Command(Sector_Command(0x46, 0, 0, 0, 0x41, 2, 0x41));
  // Without the MT bit the same search ends with ST1 0x04 and head 0 in the result.
  EXPECT_EQ(without.Result[1], 0x04);
  EXPECT_EQ(without.Result[4], 0);
}

TEST_F(FdcRead, WeakBytesReadDifferentlyEachPass) {
  std::vector<Sector> track = Data_Format_Track(0);
  // Bytes 10 to 14 of the first sector are weak; every other byte is stored normally.
  track[0].Weak_Offset = 10;
  track[0].Weak_Length = 5;
  Write_Track(0, 0, 0, track);
  std::vector<std::vector<uint8_t>> passes;
  for (int pass = 0; pass < 3; ++pass) {
    const Outcome o = bench.Command(Sector_Command(0x46, 0, 0, 0, 0xC1, 2, 0xC1));
    ASSERT_EQ(o.Data.size(), 512u);
    passes.push_back(o.Data);
    // Each pass is followed by SENSE INTERRUPT STATUS, so the next read starts from the command
    // phase.
    bench.Command({0x08});
  }
  const std::vector<uint8_t>& stored = track[0].Data;
  for (const auto& p : passes) {
    // Outside the area every byte is as stored.
    EXPECT_TRUE(std::equal(p.begin(), p.begin() + 10, stored.begin()));
    EXPECT_TRUE(std::equal(p.begin() + 15, p.end(), stored.begin() + 15));
  }
  auto area = [](const std::vector<uint8_t>& v) { return std::vector<uint8_t>(v.begin() + 10, v.begin() + 15); };
  // Only neighbouring passes are compared, so passes 0 and 2 may match.
  EXPECT_NE(area(passes[0]), area(passes[1]));
  EXPECT_NE(area(passes[1]), area(passes[2]));
  // A plain sector in the same track reads the same each time.
  const Outcome plain1 = bench.Command(Sector_Command(0x46, 0, 0, 0, 0xC2, 2, 0xC2));
  EXPECT_EQ(plain1.Data, track[1].Data);
  EXPECT_EQ(plain1.Result[1], 0x80);
}

TEST_F(FdcRead, FmTracksUseSingleByteMarks) {
  std::vector<Sector> fm;
  for (uint8_t r = 1; r <= 8; ++r) {
    Sector s;
    s.R = r;
    // With N = 1 each sector holds 256 bytes. i ^ r makes the contents differ from one sector to
    // the next, so a wrong sector would show.
    s.N = 1;
    s.Data.resize(256);
    for (size_t i = 0; i < 256; ++i) s.Data[i] = static_cast<uint8_t>(i ^ r);
    fm.push_back(s);
  }
  // The true argument writes the track in FM.
  Write_Track(0, 0, 0, fm, true, 0x1B);
  // 0x06 is READ DATA without the 0x40 bit that the MFM reads here carry. R 3 to 4 with N 1 should
  // give 512 bytes.
  const Outcome o = bench.Command(Sector_Command(0x06, 0, 0, 0, 3, 1, 4), {}, 12000000);
  ASSERT_FALSE(o.Timed_Out);
  // fm[2] and fm[3] are R 3 and R 4, because numbering starts at 1.
  std::vector<uint8_t> want = fm[2].Data;
  want.insert(want.end(), fm[3].Data.begin(), fm[3].Data.end());
  EXPECT_EQ(o.Data, want);
  EXPECT_EQ(o.Result, (std::vector<uint8_t>{0x40, 0x80, 0x00, 0, 0, 4, 1}));
  // The MFM decoder finds nothing on it.
  const Outcome mfm = bench.Command(Sector_Command(0x46, 0, 0, 0, 3, 1, 3));
  EXPECT_EQ(mfm.Result[1], 0x04);
}

TEST_F(FdcRead, ReadIdWalksTheTrackInOrder) {
  const std::vector<Sector> track = Data_Format_Track(3);
  // Interleaved numbering: the order on the track is what READ ID must give.
  std::vector<Sector> interleaved = track;
  // The track order is interleaved, so reading in R order and reading in track order give
  // different sequences.
  const uint8_t order[9] = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5};
  for (int i = 0; i < 9; ++i) interleaved[i].R = order[i];
  // The controller is told the head is on track 3 so that the track written there is the one read.
  bench.fdc.Current_Track[0] = 3;
  Write_Track(0, 0, 3, interleaved);
  std::vector<uint8_t> seen;
  // Ten reads over nine IDs wrap once, which shows that READ ID goes on from the sector after the
  // last one it reported.
  for (int i = 0; i < 10; ++i) {
    const Outcome o = bench.Command({0x4A, 0x00});
    ASSERT_EQ(o.Result.size(), 7u);
    EXPECT_EQ(o.Result[0], 0x00);
    EXPECT_EQ(o.Result[1], 0x00);
    EXPECT_EQ(o.Result[2], 0x00);
    EXPECT_EQ(o.Result[3], 3);
    EXPECT_EQ(o.Result[6], 2);
    seen.push_back(o.Result[5]);
  }
  // The first ID depends on where the disk is when the command starts. The sequence is therefore
  // checked relative to that first ID, and from there each one must follow in track order.
  const auto first = std::find(order, order + 9, seen[0]) - order;
  ASSERT_LT(first, 9);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(seen[i], order[(first + i) % 9]) << i;
  // An unformatted track: no ID within two index holes.
  bench.fdc.Current_Track[0] = 30;
  const Outcome none = bench.Command({0x4A, 0x00});
  EXPECT_EQ(none.Result[0], 0x40);
  EXPECT_EQ(none.Result[1], 0x04);
}

TEST_F(FdcRead, ScanComparesTheProcessorsBytes) {
  const std::vector<Sector> track = Data_Format_Track(0);
  Write_Track(0, 0, 0, track);
  const std::vector<uint8_t>& disk = track[0].Data;
  // A buffer of all 0xFF is above or equal to every disk byte; a buffer of all 0x00 is below or
  // equal to every disk byte.
  std::vector<uint8_t> above(512, 0xFF), below(512, 0x00);
  struct Case {
    const char* name;
    uint8_t cmd;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> status;
  };
  // In these cases ST2 0x08 marks a scan met on equal bytes, 0x04 a condition not met, and 0x00 a
  // condition met on unequal bytes.
  const Case cases[] = {
      {"equal, equal bytes", 0x51, disk, {0x40, 0x80, 0x08}},
      {"equal, other bytes", 0x51, above, {0x40, 0x80, 0x00}},
      {"low or equal, disk lower", 0x59, above, {0x40, 0x80, 0x00}},
      {"low or equal, disk higher", 0x59, below, {0x40, 0x80, 0x04}},
      {"high or equal, disk higher", 0x5D, below, {0x40, 0x80, 0x00}},
      {"high or equal, disk lower", 0x5D, above, {0x40, 0x80, 0x04}},
      {"high or equal, equal bytes", 0x5D, disk, {0x40, 0x80, 0x08}},
  };
  for (const Case& c : cases) {
    // The second argument to Command is the bytes the processor supplies for the comparison.
    const Outcome o = bench.Command(Sector_Command(c.cmd, 0, 0, 0, 0xC1, 2, 0xC1), c.bytes);
    ASSERT_FALSE(o.Timed_Out) << c.name;
    ASSERT_EQ(o.Result.size(), 7u) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(o.Result.begin(), o.Result.begin() + 3), c.status) << c.name;
  }
}

TEST_F(FdcRead, ShortTransfersAndOverrun) {
  // Two sectors numbered 1 and 2, whose data are filled with 0x33 and 0x44.
  Write_Track(0, 0, 0, {Sector{0, 0, 1, 0, {}, 0x33}, Sector{0, 0, 2, 0, {}, 0x44}});
  // N = 0 with DTL 0x40 gives exactly 64 bytes.
  const Outcome dtl = bench.Command(Sector_Command(0x46, 0, 0, 0, 1, 0, 1, 0x2A, 0x40));
  EXPECT_EQ(dtl.Data, std::vector<uint8_t>(64, 0x33));
  EXPECT_EQ(dtl.Result[1], 0x80);
  // DTL 0xFF over sectors 1 and 2 gives 256 bytes, which is 128 per sector.
  const Outcome full = bench.Command(Sector_Command(0x46, 0, 0, 0, 1, 0, 2, 0x2A, 0xFF));
  EXPECT_EQ(full.Data.size(), 256u);
  // READ DIAGNOSTIC alone takes 80 bytes of an N = 0 sector when DTL is 0xFF.
  const Outcome diag = bench.Command(Sector_Command(0x42, 0, 0, 0, 9, 0, 1, 0x2A, 0xFF));
  EXPECT_EQ(diag.Data, std::vector<uint8_t>(80, 0x33));
  // A processor that misses bytes gets OR; a missed byte of the first sector ends there.
  Write_Track(0, 0, 0, Data_Format_Track(0));
  // The last argument makes the processor side miss bytes. The command then ends with ST0 0x40,
  // the OR bit 0x10 in ST1, and fewer than 512 bytes.
  const Outcome late = bench.Command(Sector_Command(0x46, 0, 0, 0, 0xC1, 2, 0xC1), {}, 6000000, 100);
  EXPECT_EQ(late.Result[0], 0x40);
  EXPECT_EQ(late.Result[1] & 0x10, 0x10);
  EXPECT_LT(late.Data.size(), 512u);
  // With EOT C3, a miss in the first sector still ends the command there: ST1 is exactly 0x10 and
  // R stays C1.
  const Outcome late_first = bench.Command(Sector_Command(0x46, 0, 0, 0, 0xC1, 2, 0xC3), {}, 6000000, 100);
  EXPECT_EQ(late_first.Result[1], 0x10);
  EXPECT_EQ(late_first.Result[5], 0xC1);
}

TEST_F(FdcRead, ReadDiagnosticReadsInTrackOrder) {
  std::vector<Sector> track = Data_Format_Track(0);
  // After the swap, index 0 carries R C5 and index 4 carries C1.
  std::swap(track[0].R, track[4].R);  // C5 first on the track
  Write_Track(0, 0, 0, track);
  // R 0x99 matches no sector. With EOT 3, READ DIAGNOSTIC reads the first three sectors in track
  // order, whatever their numbers.
  const Outcome o = bench.Command(Sector_Command(0x42, 0, 0, 0, 0x99, 2, 3), {}, 9000000);
  ASSERT_FALSE(o.Timed_Out);
  std::vector<uint8_t> want;
  for (int i = 0; i < 3; ++i) want.insert(want.end(), track[i].Data.begin(), track[i].Data.end());
  EXPECT_EQ(o.Data, want);
  EXPECT_EQ(o.Result[1], 0x80);
}

TEST_F(FdcRead, NotReadyAndStoppedDisk) {
  bench.Motor(false);
  // 1.7 million ticks after the motor is switched off, the read is checked against the state the
  // drive has then reached.
  bench.Run(1700000);
  const Outcome stopped = bench.Command(Sector_Command(0x46, 0, 0, 0, 0xC1, 2, 0xC1));
  ASSERT_EQ(stopped.Result.size(), 7u);
  EXPECT_EQ(stopped.Result[0] & 0xC0, 0x40);
  EXPECT_EQ(stopped.Result[1], 0x20);
  // Drive B loses its image before spin-up, so its read faces an empty drive.
  Disk_Geometry.Drive_Image[1] = nullptr;
  bench.Spin_Up();
  const Outcome empty = bench.Command(Sector_Command(0x46, 1, 0, 0, 0xC1, 2, 0xC1));
  ASSERT_EQ(empty.Result.size(), 7u);
  EXPECT_EQ(empty.Result[0], 0xC9);  // ready changed, not ready, unit 1
}
