/*
 * Checks the result bytes each command leaves, on drive 0 with track 0 formatted on both sides.
 * Each case lists the expected result bytes, where X marks a byte the case does not fix. The setup
 * field turns on write protection, removes drive B's image, or starts a slow seek before the
 * command. After each case, SENSE INTERRUPT STATUS clears what the command left pending. Two more
 * tests follow the interrupt status after seeks and recalibrates, and the drive-state value while
 * a read or a write runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/disk/fdc_bench.h"

using namespace fdctest;

namespace {

class FdcResult : public DiskTest {
 protected:
  void SetUp() override {
    DiskTest::SetUp();
    Write_Track(0, 0, 0, Data_Format_Track(0, 0));
    Write_Track(0, 1, 0, Data_Format_Track(0, 1));
    bench.Spin_Up();
    ASSERT_EQ(bench.fdc.Ready[0], 1u);
  }
};

// X is an int, not a uint8_t, so -1 can never equal a real result byte.
constexpr int X = -1;  // a byte the case does not fix (which ID came by first)

struct Case {
  const char* name;
  std::vector<uint8_t> command;
  std::vector<int> result;
  // to_write holds the bytes the processor supplies during execution, for writes, scans and WRITE
  // ID.
  enum Setup { None, Protect, Empty_B, Seeking } setup = None;
  std::vector<uint8_t> to_write = {};
};

}  // namespace

TEST_F(FdcResult, EveryCommandsResultBytes) {
  const std::vector<uint8_t> c1 = Sector_Command(0x46, 0, 0, 0, 0xC1, 2, 0xC1);
  // WRITE ID takes four ID bytes (C, H, R, N) per sector from the processor. SC 2 needs the eight
  // bytes listed, and SC 9 in the protected case needs 36.
  const Case cases[] = {
      // Normal ends.
      {"READ DATA", c1, {0x40, 0x80, 0x00, 0, 0, 0xC1, 2}},
      {"invalid", {0x1F}, {0x80}},
      {"READ DATA, side 1", Sector_Command(0x46, 0, 0, 1, 0xC2, 2, 0xC3), {0x44, 0x80, 0x00, 0, 1, 0xC3, 2}},
      {"READ DELETED DATA", Sector_Command(0x4C, 0, 0, 0, 0xC5, 2, 0xC5), {0x40, 0x80, 0x00, 0, 0, 0xC5, 2}},
      {"WRITE DATA", Sector_Command(0x45, 0, 0, 0, 0xC2, 2, 0xC2), {0x40, 0x80, 0x00, 0, 0, 0xC2, 2}, Case::None, std::vector<uint8_t>(512, 0xFF)},
      {"WRITE DELETED DATA", Sector_Command(0x49, 0, 0, 0, 0xC9, 2, 0xC9), {0x40, 0x80, 0x00, 0, 0, 0xC9, 2},
       Case::None, std::vector<uint8_t>(512, 0xFF)},
      {"READ DIAGNOSTIC", Sector_Command(0x42, 0, 0, 0, 0x00, 2, 1), {0x40, 0x80, 0x00, 0, 0, 0xC1, 2}},
      {"SCAN EQUAL, not met", Sector_Command(0x51, 0, 0, 0, 0xC1, 2, 0xC1), {0x40, 0x80, 0x00, 0, 0, 0xC1, 2},
       Case::None, std::vector<uint8_t>(512, 0xFF)},
      {"READ ID", {0x4A, 0x00}, {0x00, 0x00, 0x00, 0, 0, X, 2}},
      {"READ ID, side 1", {0x4A, 0x04}, {0x04, 0x00, 0x00, 0, 1, X, 2}},
      {"WRITE ID", {0x4D, 0x04, 2, 2, 0x52, 0xE5}, {0x04, 0x00, 0x00, 0, 1, 0x42, 2}, Case::None,
       {0, 1, 0x41, 2, 0, 1, 0x42, 2}},
      {"SENSE DRIVE STATUS", {0x04, 0x00}, {0x30}},
      {"SENSE DRIVE STATUS, head 1", {0x04, 0x04}, {0x34}},
      {"SENSE DRIVE STATUS, protected", {0x04, 0x00}, {0x70}, Case::Protect},
      {"SENSE DRIVE STATUS, no disk", {0x04, 0x01}, {0x11}, Case::Empty_B},
      // Error ends.
      {"READ DATA, sector missing", Sector_Command(0x46, 0, 0, 0, 0x07, 2, 0x07), {0x40, 0x04, 0x00, 0, 0, X, 2}},
      {"READ DATA, no disk", Sector_Command(0x46, 1, 0, 0, 0xC1, 2, 0xC1), {0xC9, 0x00, 0x00, 0, 0, X, X},
       Case::Empty_B},
      {"READ DATA, drive seeking", c1, {0x80, 0x00, 0x00, X, 0, X, X}, Case::Seeking},
      {"READ DATA, wrong cylinder", Sector_Command(0x46, 0, 3, 0, 0xC1, 2, 0xC1), {0x40, 0x00, 0x10, 0, 0, 0xC1, 2}},
      {"WRITE DATA, protected", Sector_Command(0x45, 0, 0, 0, 0xC1, 2, 0xC1), {0x40, 0x02, 0x00, 0, 0, X, X},
       Case::Protect, std::vector<uint8_t>(512, 0xFF)},
      {"WRITE DELETED DATA, protected", Sector_Command(0x49, 0, 0, 0, 0xC1, 2, 0xC1), {0x40, 0x02, 0x00, 0, 0, X, X},
       Case::Protect, std::vector<uint8_t>(512, 0xFF)},
      {"WRITE ID, protected", {0x4D, 0x00, 2, 9, 0x52, 0xE5}, {0x40, 0x02, 0x00, 0, 0, X, X}, Case::Protect, std::vector<uint8_t>(36, 0)},
      {"READ ID, no disk", {0x4A, 0x01}, {0xC9, 0x00, 0x00, 0, 0, X, X}, Case::Empty_B},
      {"SCAN HIGH OR EQUAL, not met", Sector_Command(0x5D, 0, 0, 0, 0xC1, 2, 0xC1),
       {0x40, 0x80, 0x04, 0, 0, 0xC1, 2}, Case::None, std::vector<uint8_t>(512, 0xFF)},
  };
  for (const Case& c : cases) {
    // Protection and drive B's image are set again on every pass, so a setup from one case does
    // not carry into the next.
    Disk_Geometry.Drive_Write_Protected[0] = c.setup == Case::Protect ? 1 : 0;
    Disk_Geometry.Drive_Image[1] = c.setup == Case::Empty_B ? nullptr : &Image_Marker;
    if (c.setup == Case::Seeking) {
      bench.Command({0x03, 0x01, 0x03});  // slowest steps: the seek is still running
      // The seek to track 2 is still moving when the command arrives, so the command finds drive 0
      // seeking.
      bench.Command({0x0F, 0x00, 2});
    }
    bench.Run(8);
    const Outcome o = bench.Command(c.command, c.to_write);
    ASSERT_FALSE(o.Timed_Out) << c.name;
    ASSERT_EQ(o.Result.size(), c.result.size()) << c.name;
    for (size_t i = 0; i < c.result.size(); ++i) {
      if (c.result[i] != X) {
        EXPECT_EQ(o.Result[i], c.result[i]) << c.name << ", result byte " << i;
      }
    }
    // Whatever the command, the controller must end with RQM set and not busy.
    EXPECT_EQ(bench.Msr() & 0xF0, 0x80) << c.name;
    // Bring the head back and clear what the command left pending.
    if (c.setup == Case::Seeking) {
      while (bench.fdc.Seek_Active[0]) bench.Tick();
      // The seek's target was 2; the head is set back to track 0 for the next case.
      bench.fdc.Current_Track[0] = 0;
    }
    bench.Command({0x08});
  }
}

TEST_F(FdcResult, SenseInterruptAfterSeekAndRecalibrate) {
  // 0xF1 puts 15 in the high nibble, which is the SRT field; case 527 uses 0x01 for the slowest
  // steps.
  bench.Command({0x03, 0xF1, 0x03});
  bench.Command({0x0F, 0x00, 5});
  // Bit 0 of MSR shows drive 0 busy while its seek runs.
  EXPECT_EQ(bench.Msr() & 0x01, 0x01);
  while (bench.fdc.Seek_Active[0]) bench.Tick();
  const Outcome seek = bench.Command({0x08});
  // ST0 0x20 is seek end, followed by the present cylinder, 5.
  EXPECT_EQ(seek.Result, (std::vector<uint8_t>{0x20, 5}));
  EXPECT_EQ(bench.Msr(), 0x80);  // D0B cleared
  // Nothing pending any more: invalid status with the last command's unit bits.
  EXPECT_EQ(bench.Command({0x08}).Result, (std::vector<uint8_t>{0x80, 0}));
  // Drive B, head 1: a seek's status names them.
  bench.Command({0x0F, 0x05, 3});
  while (bench.fdc.Seek_Active[1]) bench.Tick();
  // 0x25 is seek end (0x20), plus head 1 (0x04), plus unit 1.
  EXPECT_EQ(bench.Command({0x08}).Result, (std::vector<uint8_t>{0x25, 3}));
  // A recalibrate that gives up leaves SE and EC.
  bench.fdc.Current_Track[0] = 80;
  bench.Command({0x07, 0x00});
  while (bench.fdc.Recalibrate_Active[0]) bench.Tick();
  EXPECT_EQ(bench.Command({0x08}).Result, (std::vector<uint8_t>{0x70, 4}));
  // A seek on a drive without a disk reports it not ready.
  Disk_Geometry.Drive_Image[1] = nullptr;
  bench.Run(4);
  bench.Command({0x0F, 0x01, 1});
  while (bench.fdc.Seek_Active[1]) bench.Tick();
  // 0x29 is seek end (0x20), plus not ready (0x08), plus unit 1.
  EXPECT_EQ(bench.Command({0x08}).Result, (std::vector<uint8_t>{0x29, 1}));
}

TEST_F(FdcResult, DriveStateFollowsTheCommands) {
  EXPECT_EQ(Disk_Geometry.Drive_FDC_State[0], 2);
  // Send delivers only the command bytes, so the drive state is caught mid-execution: 3 while
  // reading and 4 while writing. Serve then finishes the command and the state falls back to 2.
  bench.Send(Sector_Command(0x46, 0, 0, 0, 0xC1, 2, 0xC1));
  EXPECT_EQ(Disk_Geometry.Drive_FDC_State[0], 3);
  bench.Serve();
  EXPECT_EQ(Disk_Geometry.Drive_FDC_State[0], 2);
  bench.Send(Sector_Command(0x45, 0, 0, 0, 0xC1, 2, 0xC1));
  EXPECT_EQ(Disk_Geometry.Drive_FDC_State[0], 4);
  bench.Serve(std::vector<uint8_t>(512, 1));
  EXPECT_EQ(Disk_Geometry.Drive_FDC_State[0], 2);
  bench.Motor(false);
  // Stopping the motor moves the state from 2 to 1.
  EXPECT_EQ(Disk_Geometry.Drive_FDC_State[0], 1);
}
