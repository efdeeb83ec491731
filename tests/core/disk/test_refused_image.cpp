// A disk image the core refuses leaves the drive holding the disk it had, as it was:
// its image, its tracks as the controller reads them, its changes not yet written.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/disk/raw_tracks.h"
#include "tests/core/disk/dsk_fixture.h"
#include "tests/support/testdata.h"

namespace {

using namespace dsktest;

class RefusedKeepsMachine : public DriveTest {};

int32_t Load(int32_t (*loader)(const DiskLoadRequest*, DiskInfo*), const std::vector<uint8_t>& bytes,
             DiskInfo* info) {
  static DiskLoadRequest request;
  request = DiskLoadRequest{};
  request.Drive = 0;
  std::memcpy(request.File_Name, u"disk", 10);
  request.File_Bytes = bytes.data();
  request.File_Size = static_cast<uint32_t>(bytes.size());
  return loader(&request, info);
}

TEST_F(RefusedKeepsMachine, ARefusedImageLeavesTheDiskThatWasInTheDrive) {
  CPC_REQUIRE_TESTDATA(dsk, "media/kfguns.dsk");
  const std::vector<uint8_t> good = testsupport::Read_File(dsk);
  static DiskInfo info;
  ASSERT_EQ(Load(Core_Disk_Load_DSK_File, good, &info), 1);
  // A change the machine made and nobody has written yet.
  Disk_Track_Bytes(0, 0, 3)[100] ^= 0xFF;
  Disk_Mark_Track_Written(0, 0, 3, 0);
  const std::vector<uint8_t> tracks(Disk_Drive_Block(0), Disk_Drive_Block(0) + Disk_Drive_Bytes);
  const DiskDriveGeometry geometry = Disk_Geometry;
  static DiskInfo before;
  Core_Disk_Get_Disk_Info(0, &before);

  // Images each reader refuses: a DSK header naming 40 tracks and holding none, an HFE
  // whose track list lies past its end, an IPF without its chunks.
  std::vector<uint8_t> empty_dsk(256, 0);
  std::memcpy(empty_dsk.data(), "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34);
  empty_dsk[48] = 40;
  empty_dsk[49] = 1;
  std::vector<uint8_t> hfe(512, 0);
  std::memcpy(hfe.data(), "HXCPICFE", 8);
  hfe[9] = 40;
  hfe[10] = 1;
  hfe[18] = 0xFF;
  std::vector<uint8_t> ipf(64, 0);
  std::memcpy(ipf.data(), "CAPS", 4);
  const struct {
    const char* name;
    int32_t (*loader)(const DiskLoadRequest*, DiskInfo*);
    const std::vector<uint8_t>& bytes;
  } rows[] = {
      {"DSK", Core_Disk_Load_DSK_File, empty_dsk},
      {"HFE", Core_Disk_Load_HFE_File, hfe},
      {"IPF", Core_Disk_Load_IPF_File, ipf},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    static DiskInfo refused;
    EXPECT_EQ(Load(row.loader, row.bytes, &refused), 0);
    EXPECT_EQ(refused.Image, nullptr);
    static DiskInfo after;
    Core_Disk_Get_Disk_Info(0, &after);
    EXPECT_EQ(after.Image, before.Image);
    EXPECT_EQ(after.Image_Size, before.Image_Size);
    EXPECT_EQ(after.Tracks, before.Tracks);
    EXPECT_EQ(after.Sides, before.Sides);
    EXPECT_EQ(after.Written, 1);
    EXPECT_EQ(std::memcmp(after.File_Name, before.File_Name, sizeof after.File_Name / 2), 0);
    EXPECT_TRUE(Core_Disk_Get_Write_State(0));
    EXPECT_EQ(std::memcmp(Disk_Drive_Block(0), tracks.data(), tracks.size()), 0);
    EXPECT_EQ(Disk_Geometry.Drive_Track_Length[0], geometry.Drive_Track_Length[0]);
    EXPECT_EQ(Disk_Dirty_Flags.Track_Written[Disk_Track_Slot(0, 0, 3)], 1u);
  }
  // An image that is taken replaces the disk as before.
  ASSERT_EQ(Load(Core_Disk_Load_DSK_File, good, &info), 1);
  EXPECT_FALSE(Core_Disk_Get_Write_State(0));
}

}  // namespace
