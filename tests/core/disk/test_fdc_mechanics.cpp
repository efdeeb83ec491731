/*
 * Tests the floppy controller's timing and head mechanics on a Bench that drives its bus tick by
 * tick. It covers motor spin-up and run-down, readiness, SPECIFY, RECALIBRATE and SEEK step
 * timing, commands aimed past the raw track store, and the disk time that status reads cost.
 * Commands go through bench.Command. Seek and recalibrate results are collected with SENSE
 * INTERRUPT STATUS, which also clears the drive's busy bit.
 */
#include <gtest/gtest.h>

#include "tests/core/disk/fdc_bench.h"

using namespace fdctest;

namespace {

using FdcMechanics = DiskTest;

// Base-31 polynomial hash of the whole raw track store, so a changed byte almost surely changes
// the sum.
uint64_t Store_Sum() {
  uint64_t sum = 0;
  for (uint32_t i = 0; i < Disk_Store_Bytes; ++i) sum = sum * 31 + Disk_Raw_Tracks.Bytes[i];
  return sum;
}

// SENSE INTERRUPT STATUS: ST0 and PCN.
std::vector<uint8_t> Sense_Interrupt(Bench& b) { return b.Command({0x08}).Result; }

}  // namespace

TEST_F(FdcMechanics, SpinUpTakesOneMillionFiveHundredSixtyThousandAndOneTicks) {
  // Drive the latch by hand to know the very tick that switched the motor on.
  bench.Set_Address(Port_Motor);
  bench.Data = 1;
  bench.IORQ = 0;
  bench.WR = 0;
  while (bench.fdc.Motor == 0) bench.Tick();
  const uint64_t on_at = bench.Ticks;
  bench.IORQ = 1;
  bench.WR = 1;
  // Spin_Counter is read before each tick, so the value kept is the one seen by the tick that set
  // Ready.
  uint32_t spin_when_ready = 0;
  while (bench.Ticks - on_at < 1700000) {
    const uint32_t spin_before = bench.fdc.Spin_Counter;
    bench.Tick();
    if (bench.fdc.Ready[0]) {
      spin_when_ready = spin_before;
      break;
    }
  }
  // Ready is looked at on bus ticks (every other call): the first one after 1,560,001.
  EXPECT_GE(spin_when_ready, 1560001u);
  EXPECT_LE(spin_when_ready, 1560002u);
  // The counter has risen by one per tick since switch-on.
  EXPECT_EQ(spin_when_ready, bench.Ticks - 1 - on_at);
  bench.Run(100000);
  EXPECT_EQ(bench.fdc.Spin_Counter, 1600000u);  // held at its ceiling
}

// Drive 0 has no image and drive B is not fitted, so neither becomes ready even past the spin-up
// threshold. Fitting B readies drive 1 within four calls, which is two bus ticks.
TEST_F(FdcMechanics, ReadyNeedsADiskAndDriveBNeedsToBeFitted) {
  Disk_Geometry.Drive_Image[0] = nullptr;
  core::Floppy_B_State = 0;
  bench.Spin_Up();
  bench.Run(10);
  EXPECT_EQ(bench.fdc.Spin_Counter > 1560000u, true);
  EXPECT_EQ(bench.fdc.Ready[0], 0u);
  EXPECT_EQ(bench.fdc.Ready[1], 0u);
  core::Floppy_B_State = 1;
  bench.Run(4);
  EXPECT_EQ(bench.fdc.Ready[1], 1u);
}

// With the motor off the counter falls by one per tick from 1,600,000. The drive stays ready until
// the counter reaches 0, not merely when it drops below the spin-up threshold.
TEST_F(FdcMechanics, DriveStaysReadyWhileTheDiskRunsDown) {
  bench.Spin_Up();
  ASSERT_EQ(bench.fdc.Ready[0], 1u);
  bench.Motor(false);
  bench.Run(1000000);
  EXPECT_EQ(bench.fdc.Ready[0], 1u);
  bench.Run(600000);
  EXPECT_EQ(bench.fdc.Spin_Counter, 0u);
  EXPECT_EQ(bench.fdc.Ready[0], 0u);
}

TEST_F(FdcMechanics, SpecifyTakesItsFields) {
  // 0xA1 gives SRT 10 and HUT 1 from its nibbles. 0x03 gives HLT 1 from bits 7..1 and ND 1 from
  // bit 0, so non-DMA mode. SPECIFY has no result phase, and the MSR returns to 0x80.
  const Outcome o = bench.Command({0x03, 0xA1, 0x03});
  EXPECT_TRUE(o.Result.empty());
  EXPECT_EQ(bench.fdc.SRT, 10);
  EXPECT_EQ(bench.fdc.HUT, 1);
  EXPECT_EQ(bench.fdc.HLT, 1);
  EXPECT_EQ(bench.fdc.ND, 1);
  EXPECT_EQ(bench.fdc.DMA_Mode, 0u);
  EXPECT_EQ(bench.Msr(), 0x80);
}

TEST_F(FdcMechanics, RecalibrateGivesUpAfterSeventySevenSteps) {
  struct Case {
    uint8_t from;
    uint8_t st0;
    uint8_t pcn;
    uint32_t steps;
  };
  // ST0 0x20 is seek end, and 0x70 adds abnormal termination and equipment check. After 77 step
  // times the head has moved 76 tracks, so starting at 77 ends at track 1 and starting at 90 ends
  // at 14.
  const Case cases[] = {
      {76, 0x20, 0, 76},  // reaches track 0: seek end
      {77, 0x70, 1, 77},  // 77 step times, head left at track 1: equipment check
      {90, 0x70, 14, 77},
  };
  for (const Case& c : cases) {
    // At SRT 15 each step takes 2 × (870..933) × 4 = 6,960 to 7,464 ticks, the per-step bounds
    // checked below.
    bench.Command({0x03, 0xF1, 0x03});  // SRT 15: steps of about 7,000 ticks
    bench.fdc.Current_Track[0] = c.from;
    const uint64_t start = bench.Ticks;
    bench.Command({0x07, 0x00});
    EXPECT_EQ(bench.Msr() & 0x01, 0x01) << "drive 0 busy while stepping";
    while (!bench.fdc.Interrupt_Pending && bench.Ticks - start < 2000000) bench.Tick();
    const uint64_t took = bench.Ticks - start;
    EXPECT_GE(took, c.steps * 6960ull) << int(c.from);
    EXPECT_LE(took, c.steps * 7464ull + 100) << int(c.from);
    const std::vector<uint8_t> r = Sense_Interrupt(bench);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0] & 0xF0, c.st0 & 0xF0) << int(c.from);
    EXPECT_EQ(r[1], c.pcn) << int(c.from);
    EXPECT_EQ(bench.Msr() & 0x01, 0x00) << "busy bit cleared by the sense";
  }
}

TEST_F(FdcMechanics, StepRateRange) {
  // One track of SEEK at each step rate takes (32 - 2 SRT) x (R + 870) x 4 ticks, R 0..63.
  for (uint8_t srt : {15, 12, 8, 4, 0}) {
    bench.Command({0x03, static_cast<uint8_t>(srt << 4 | 1), 0x03});
    bench.fdc.Current_Track[0] = 10;
    const uint64_t start = bench.Ticks;
    bench.Command({0x0F, 0x00, 11});
    while (!bench.fdc.Interrupt_Pending && bench.Ticks - start < 1000000) bench.Tick();
    const uint64_t took = bench.Ticks - start;
    const uint64_t rate = 32u - 2u * srt;
    EXPECT_GE(took, rate * 870 * 4) << int(srt);
    EXPECT_LE(took, rate * 933 * 4 + 100) << int(srt);
    EXPECT_EQ(bench.fdc.Current_Track[0], 11);
    // Clears the interrupt so that the next rate's wait starts fresh.
    Sense_Interrupt(bench);
  }
}

TEST_F(FdcMechanics, SeekToTheCurrentTrackEndsAtOnce) {
  bench.fdc.Current_Track[0] = 7;
  // The last byte of a SEEK to the track the head is already on raises the interrupt at once, with
  // no tick in between.
  bench.Out(Port_Data, 0x0F);
  bench.Out(Port_Data, 0x00);
  bench.Out(Port_Data, 7);
  EXPECT_EQ(bench.fdc.Interrupt_Pending, 1u);
  const std::vector<uint8_t> r = Sense_Interrupt(bench);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0] & 0xF0, 0x20);
  EXPECT_EQ(r[1], 7);
}

TEST_F(FdcMechanics, SeekBeyondTheStoreTouchesNothingOutsideIt) {
  // Track 79 gets data, so a write spilling past the store's last tracks would show in the sum.
  Write_Track(0, 0, 79, Data_Format_Track(79));
  bench.Spin_Up();
  bench.Command({0x03, 0xF1, 0x03});
  const uint64_t before = Store_Sum();
  for (uint8_t target : {80, 255}) {
    // The long timeout covers stepping all the way to 255 at the slowest rate.
    bench.Command({0x0F, 0x00, target}, {}, 3000000);
    while (bench.fdc.Seek_Active[0]) bench.Tick();
    EXPECT_EQ(bench.fdc.Current_Track[0], target);
    Sense_Interrupt(bench);
    // Reads there find nothing...
    const Outcome read = bench.Command(Sector_Command(0x46, 0, target, 0, 0xC1, 2, 0xC1));
    ASSERT_EQ(read.Result.size(), 7u);
    EXPECT_EQ(read.Result[1] & 0x04, 0x04) << "no data at track " << int(target);
    const Outcome id = bench.Command({0x4A, 0x00});
    ASSERT_EQ(id.Result.size(), 7u);
    // READ ID finds no ID field there: ST1 0x04, no data.
    EXPECT_EQ(id.Result[1], 0x04);
    // ...and neither a sector write nor a format lands anywhere.
    bench.Command(Sector_Command(0x45, 0, target, 0, 0xC1, 2, 0xC1), std::vector<uint8_t>(512, 0x11));
    bench.Command({0x4D, 0x00, 2, 9, 0x52, 0xE5}, std::vector<uint8_t>(36, 0x22));
  }
  EXPECT_EQ(Store_Sum(), before);
  // The flags never name a track outside the store either.
  for (uint32_t i = 0; i < Disk_Track_Slots; ++i) {
    EXPECT_EQ(Disk_Dirty_Flags.Track_Written[i], 0u) << i;
  }
}

TEST_F(FdcMechanics, ASeekWhileSeekingTurnsToTheNewTarget) {
  bench.Spin_Up();
  bench.Command({0x03, 0xF1, 0x03});
  bench.Command({0x0F, 0x00, 40});
  // 3 × 7,464 + 100 ticks ensure at least three steps even at the slowest step time.
  bench.Run(7464 * 3 + 100);
  const uint8_t on_the_way = bench.fdc.Current_Track[0];
  EXPECT_GE(on_the_way, 3);
  EXPECT_LT(on_the_way, 40);
  bench.Command({0x0F, 0x00, 1});
  while (bench.fdc.Seek_Active[0]) bench.Tick();
  // The second seek's interrupt reports seek end at track 1; the first target is dropped.
  EXPECT_EQ(bench.Command({0x08}).Result, (std::vector<uint8_t>{0x20, 1}));
}

TEST_F(FdcMechanics, EachStatusReadCostsTheDiskOneTick) {
  Bench quiet;
  bench.Motor(true);
  quiet.Motor(true);
  const uint16_t start = bench.fdc.Position;
  ASSERT_EQ(quiet.fdc.Position, start);
  // 1,000 status reads of four calls each, against 4,000 calls with an idle bus.
  for (int i = 0; i < 1000; ++i) bench.Msr();
  quiet.Run(4000);
  // Disk turn is measured as Position × 127 + Byte_Clock, the scale the test assumes between the
  // two counters.
  const uint32_t turned_polling = bench.fdc.Position * 127u + bench.fdc.Byte_Clock;
  const uint32_t turned_quiet = quiet.fdc.Position * 127u + quiet.fdc.Byte_Clock;
  // Each four-call Msr costs the disk one tick, so 1,000 reads leave both rotation and spin 1,000
  // ticks behind.
  EXPECT_EQ(turned_quiet - turned_polling, 1000u);
  EXPECT_EQ(quiet.fdc.Spin_Counter - bench.fdc.Spin_Counter, 1000u);
}
