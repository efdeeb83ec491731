// Every DSK and HFE image of the test data, laid out in drive A, against a fingerprint of
// the drive taken when the loader still found its track blocks by their tag: how the
// loader locates blocks may change, what the controller sees of these disks may not.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/core/disk/dsk_fixture.h"
#include "tests/support/testdata.h"

using namespace dsktest;

namespace {

// FNV-1a over both sides' 80 raw tracks of the drive, then its geometry.
uint64_t Drive_Fingerprint(uint32_t drive) {
  uint64_t h = 0xCBF29CE484222325ull;
  auto add = [&h](uint8_t b) {
    h ^= b;
    h *= 0x100000001B3ull;
  };
  const uint8_t* block = Disk_Drive_Block(drive);
  for (uint32_t i = 0; i < Disk_Drive_Bytes; ++i) add(block[i]);
  add(Disk_Geometry.Drive_Tracks[drive]);
  add(Disk_Geometry.Drive_Sides[drive]);
  add(static_cast<uint8_t>(Disk_Geometry.Drive_Track_Length[drive] & 0xFF));
  add(static_cast<uint8_t>(Disk_Geometry.Drive_Track_Length[drive] >> 8));
  return h;
}

class DskLoadRecorded : public DriveTest {};

}  // namespace

TEST_F(DskLoadRecorded, TestDataImagesLoadAsBefore) {
  struct Case {
    const char* file;
    bool hfe;
    uint64_t fingerprint;
  };
  const Case cases[] = {
      {"diag/ROMDump.dsk", false, 0x3E8875B2BAA04A15ull},
      {"media/crtc_demo_double_sided_80t.dsk", false, 0x91BB3A9C2F2239BFull},
      {"media/divine_megademo_1996_face1_cpcplus.dsk", false, 0xA6B80DB6C5391D64ull},
      {"media/imperial_mahjong_2016.dsk", false, 0xCC901A057A3DE48Cull},
      {"media/kfguns.dsk", false, 0x5217D74887FB93E7ull},
      {"media/moody.dsk", false, 0xA25BE4E13631F3B0ull},
      {"media/test-cat_standard.dsk", false, 0x66B84C8210475D0Cull},
      {"media/wake_up_revision2012.dsk", false, 0xFC2317533A34EE25ull},
      {"media/moody.hfe", true, 0x0515E526B0379084ull},
  };
  int loaded = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::filesystem::path path = testsupport::TestData_Path(c.file);
    if (!std::filesystem::exists(path)) {
      std::printf("test data missing: %s\n", path.string().c_str());
      continue;
    }
    const std::vector<uint8_t> file = testsupport::Read_File(path);
    DiskInfo info;
    const int32_t r = c.hfe ? Core_Disk_Load_HFE_File(New_Request(0, file), &info)
                            : Core_Disk_Load_DSK_File(New_Request(0, file), &info);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(Drive_Fingerprint(0), c.fingerprint);
    ++loaded;
  }
  if (loaded == 0) GTEST_SKIP() << "no disk image of the test data found";
}
