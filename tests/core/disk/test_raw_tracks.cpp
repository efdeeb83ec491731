/*
 * Checks the single raw-track store that both drives share: where each drive, side and track sits
 * in it, that places outside it are refused, that write flags land only on real tracks, and that
 * filling or resetting one drive leaves the other alone. Tests that touch these shared records
 * clear them afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/disk/raw_tracks.h"

namespace {

// Leaves the shared records as a fresh process has them.
class DiskStore : public ::testing::Test {
 protected:
  // Every drive is zeroed and given its default geometry, so the next test never sees bytes,
  // lengths or flags this one left.
  void TearDown() override {
    for (uint32_t d = 0; d < Disk_Drive_Count; ++d) {
      Disk_Fill_Drive(d, 0);
      Disk_Reset_Drive_Geometry(d);
    }
  }
};
using FdcWriteStore = DiskStore;

}  // namespace

TEST(FdcRegistersStore, StoreOffsetsOfDrivesSidesAndTracks) {
  struct Case {
    uint32_t drive, side, track;
    int64_t offset;
  };
  // A track takes 6410 bytes, a side 80 tracks (512800), a drive two sides (1025600); drive 1,
  // side 1, track 79 lies at 1025600 + 512800 + 506390 = 2044790.
  const Case cases[] = {
      {0, 0, 0, 0},
      {0, 0, 1, 6410},
      {0, 1, 0, 512800},
      {1, 0, 0, 1025600},
      {1, 1, 79, 1025600 + 512800 + 79 * 6410},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Disk_Track_Offset(c.drive, c.side, c.track), c.offset) << c.drive << "/" << c.side << "/" << c.track;
    EXPECT_EQ(Disk_Track_Bytes(c.drive, c.side, c.track), Disk_Raw_Tracks.Bytes + c.offset);
  }
  EXPECT_EQ(sizeof(DiskRawTrackStore), 2u * 1025600u);
  // The last track of drive B ends exactly at the end of the store.
  EXPECT_EQ(Disk_Track_Offset(1, 1, 79) + Disk_Track_Capacity, static_cast<int64_t>(sizeof(DiskRawTrackStore)));
}

TEST(FdcRegistersStore, StoreRefusesPlacesOutsideIt) {
  struct Case {
    uint32_t drive, side, track;
  };
  // Each place has one coordinate past its last valid value: a third drive or side, or track 80
  // and above.
  const Case cases[] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 80}, {1, 1, 80}, {0, 0, 255}, {0xFFFFFFFF, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Disk_Track_Slot(c.drive, c.side, c.track), -1);
    EXPECT_EQ(Disk_Track_Offset(c.drive, c.side, c.track), -1);
    EXPECT_EQ(Disk_Track_Bytes(c.drive, c.side, c.track), nullptr);
  }
  EXPECT_EQ(Disk_Drive_Block(2), nullptr);
  // The usable length is held between 1 and the track capacity, so 0 gives 1 and 65535 gives 6410.
  EXPECT_EQ(Disk_Usable_Track_Length(0), 1);
  EXPECT_EQ(Disk_Usable_Track_Length(6250), 6250);
  EXPECT_EQ(Disk_Usable_Track_Length(65535), 6410);
}

TEST_F(FdcWriteStore, DirtyFlagIndexStaysInBounds) {
  // Every drive/side/track a command could name, in range or not: only real tracks get
  // a flag, and a flag lands on exactly the slot of its track.
  for (uint32_t drive = 0; drive < 3; ++drive) {
    for (uint32_t side = 0; side < 3; ++side) {
      for (uint32_t track = 0; track < 256; ++track) {
        // The flags are cleared before each mark, so the count below sees this mark alone.
        Disk_Dirty_Flags = DiskTrackDirtyFlags{};
        // With 1 as the last argument, the track's formatted flag is also set, as checked below.
        Disk_Mark_Track_Written(drive, side, track, 1);
        uint32_t set = 0;
        for (uint32_t i = 0; i < Disk_Track_Slots; ++i) set += Disk_Dirty_Flags.Track_Written[i];
        const int32_t slot = Disk_Track_Slot(drive, side, track);
        if (slot < 0) {
          ASSERT_EQ(set, 0u);
        } else {
          ASSERT_EQ(set, 1u);
          ASSERT_EQ(Disk_Dirty_Flags.Track_Written[slot], 1u);
          ASSERT_EQ(Disk_Dirty_Flags.Track_Formatted[slot], 1u);
        }
      }
    }
  }
  // Marks on real tracks also flag each drive as written.
  EXPECT_EQ(Disk_Geometry.Drive_Written[0], 1u);
  EXPECT_EQ(Disk_Geometry.Drive_Written[1], 1u);
}

TEST_F(DiskStore, FillAndResetTouchOnlyTheirDrive) {
  Disk_Fill_Drive(0, 0x4E);
  Disk_Fill_Drive(1, 0x00);
  EXPECT_EQ(Disk_Raw_Tracks.Bytes[0], 0x4E);
  EXPECT_EQ(Disk_Raw_Tracks.Bytes[Disk_Drive_Bytes - 1], 0x4E);
  EXPECT_EQ(Disk_Raw_Tracks.Bytes[Disk_Drive_Bytes], 0x00);
  Disk_Geometry.Drive_Track_Length[1] = 6300;
  Disk_Dirty_Flags.Track_Written[Disk_Track_Slot(1, 1, 3)] = 1;
  Disk_Dirty_Flags.Track_Written[Disk_Track_Slot(0, 1, 3)] = 1;
  // Drive 1 gets back length 6250 and state 1, and only its own flags clear; drive 0's flag stays.
  Disk_Reset_Drive_Geometry(1);
  EXPECT_EQ(Disk_Geometry.Drive_Track_Length[1], 6250);
  EXPECT_EQ(Disk_Geometry.Drive_FDC_State[1], 1);
  EXPECT_EQ(Disk_Dirty_Flags.Track_Written[Disk_Track_Slot(1, 1, 3)], 0u);
  EXPECT_EQ(Disk_Dirty_Flags.Track_Written[Disk_Track_Slot(0, 1, 3)], 1u);
}
