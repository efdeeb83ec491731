#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/core/disk/dsk_fixture.h"
#include "tests/support/testdata.h"

using namespace dsktest;

namespace {

class DskWrite : public DriveTest {
 protected:
  static std::vector<uint8_t> Write_Out(uint32_t drive, bool* ok = nullptr) {
    DiskInfo info;
    Core_Disk_Get_Disk_Info(drive, &info);
    std::vector<uint8_t> out(info.Image_Size, 0);
    uint32_t needed = 0;
    const bool r = Core_Disk_Write_DSK_File(out.data(), static_cast<uint32_t>(out.size()), drive, &needed);
    if (ok != nullptr) *ok = r;
    EXPECT_EQ(needed, info.Image_Size);
    return out;
  }
};

}  // namespace

TEST_F(DskWrite, BlankDiskHasTheFixedFormat) {
  DiskInfo info;
  ASSERT_TRUE(Core_Disk_Create_Blank(New_Request(0, {}, "BLANK.DSK"), &info));
  EXPECT_EQ(info.Image_Size, 194816u);
  EXPECT_EQ(info.Tracks, 40);
  EXPECT_EQ(info.Sides, 1);
  EXPECT_EQ(info.Written, 1);
  EXPECT_EQ(info.File_Name[0], u'B');
  EXPECT_TRUE(Console_Has(Drain_Console(), " Ecriture fichier DSK formaté  : 194816 octets \r\n"));
  const uint8_t* img = info.Image;
  EXPECT_EQ(0, std::memcmp(img, "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34));
  for (int i = 34; i < 48; ++i) EXPECT_EQ(img[i], ' ');
  EXPECT_EQ(img[48], 40);
  EXPECT_EQ(img[49], 1);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(img[52 + i], 19) << "track " << i << ": 4,864-byte block";
  EXPECT_EQ(img[52 + 40], 0);
  const uint8_t ids[9] = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5};
  for (uint32_t t = 0; t < 40; ++t) {
    const uint8_t* block = img + 256 + t * 4864;
    ASSERT_EQ(0, std::memcmp(block, "Track-Info\r\n\0", 13)) << t;
    EXPECT_EQ(block[16], t);
    EXPECT_EQ(block[20], 2);
    EXPECT_EQ(block[21], 9);
    EXPECT_EQ(block[22], 0x52);
    EXPECT_EQ(block[23], 0xE5);
    for (int s = 0; s < 9; ++s) {
      const uint8_t* e = block + 24 + 8 * s;
      EXPECT_EQ(e[0], t);
      EXPECT_EQ(e[2], ids[s]);
      EXPECT_EQ(e[3], 2);
      EXPECT_EQ(e[6] | (e[7] << 8), 512);
    }
    for (int i = 256; i < 4864; ++i) ASSERT_EQ(block[i], 0xE5) << t << " " << i;
    EXPECT_GE(Find_Sector(Raw(0, 0, t), 0xC5).Data_Mark, 0) << "laid out in the store";
  }
  // Writing it back reproduces it byte for byte, and the flags are drained.
  const std::vector<uint8_t> before(img, img + info.Image_Size);
  bool ok = false;
  EXPECT_EQ(Write_Out(0, &ok), before);
  EXPECT_TRUE(ok);
  for (uint32_t i = 0; i < Disk_Track_Slots; ++i) EXPECT_EQ(Disk_Dirty_Flags.Track_Written[i], 0u);
}

TEST_F(DskWrite, SectorWrittenByTheControllerSurvivesAReload) {
  CPC_REQUIRE_TESTDATA(path, "media/kfguns.dsk");
  const std::vector<uint8_t> file = testsupport::Read_File(path);
  struct Case {
    const char* name;
    bool blank;
    uint8_t track, r;
  };
  const Case cases[] = {{"blank disk", true, 0, 0xC1}, {"blank disk, last track", true, 39, 0xC5},
                        {"standard DSK", false, 2, 0xC7}, {"standard DSK, track 41", false, 41, 0xC9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskInfo info;
    if (c.blank) {
      ASSERT_TRUE(Core_Disk_Create_Blank(New_Request(0, {}), &info));
    } else {
      ASSERT_EQ(Core_Disk_Load_DSK_File(New_Request(0, file), &info), 1);
    }
    const std::vector<uint8_t> data = Pattern_Bytes(512, static_cast<uint8_t>(0x5A + c.track));
    {
      Session session;
      const fdctest::Outcome o = session.Write(0, c.track, 0, c.r, data);
      ASSERT_EQ(o.Result.size(), 7u);
      EXPECT_EQ(o.Result[1], 0x80);
    }
    EXPECT_TRUE(Core_Disk_Get_Write_State(0));
    bool ok = false;
    const std::vector<uint8_t> out = Write_Out(0, &ok);
    ASSERT_TRUE(ok);
    // Reload into a fresh drive B and read it back.
    DiskInfo again;
    ASSERT_EQ(Core_Disk_Load_DSK_File(New_Request(1, out), &again), 1);
    EXPECT_EQ(again.Written, 0);
    Session session;
    const fdctest::Outcome o = session.Read(1, c.track, 0, c.r);
    EXPECT_EQ(o.Data, data);
    // Only that sector changed in the image.
    if (!c.blank) {
      size_t differing = 0;
      for (size_t i = 0; i < out.size(); ++i) differing += out[i] != file[i];
      EXPECT_GT(differing, 0u);
      EXPECT_LE(differing, 512u);
    }
  }
}

TEST_F(DskWrite, TooSmallOutputBufferIsRefused) {
  DiskInfo info;
  ASSERT_TRUE(Core_Disk_Create_Blank(New_Request(0, {}), &info));
  std::vector<uint8_t> out(info.Image_Size - 1, 0x77);
  uint32_t needed = 0;
  Drain_Console();
  EXPECT_FALSE(Core_Disk_Write_DSK_File(out.data(), static_cast<uint32_t>(out.size()), 0, &needed));
  EXPECT_EQ(needed, 194816u);
  EXPECT_FALSE(Drain_Console().empty());
  for (uint8_t b : out) ASSERT_EQ(b, 0x77) << "nothing written";
  EXPECT_EQ(Disk_Dirty_Flags.Track_Written[Disk_Track_Slot(0, 0, 0)], 1u) << "changes still pending";
  EXPECT_FALSE(Core_Disk_Write_DSK_File(nullptr, 0, 0, &needed));
  EXPECT_FALSE(Core_Disk_Write_DSK_File(out.data(), 1u << 20, 2, nullptr)) << "no drive 2";
  Core_Disk_Eject(0);
  EXPECT_FALSE(Core_Disk_Write_DSK_File(out.data(), 1u << 20, 0, nullptr)) << "empty drive";
}

TEST_F(DskWrite, ChangedSectorOrderFailsTheWrite) {
  DiskInfo info;
  ASSERT_TRUE(Core_Disk_Create_Blank(New_Request(0, {}), &info));
  ASSERT_TRUE(Core_Disk_Write_DSK_File(std::vector<uint8_t>(info.Image_Size).data(), info.Image_Size, 0, nullptr));
  // Swap the R bytes of the first two ID fields of track 3.
  uint8_t* raw = Disk_Track_Bytes(0, 0, 3);
  const RawSector a = Find_Sector(raw, 0xC1), b = Find_Sector(raw, 0xC6);
  std::swap(raw[a.ID_Mark + 6], raw[b.ID_Mark + 6]);
  Disk_Mark_Track_Written(0, 0, 3, 0);
  Drain_Console();
  std::vector<uint8_t> out(info.Image_Size);
  EXPECT_FALSE(Core_Disk_Write_DSK_File(out.data(), info.Image_Size, 0, nullptr));
  EXPECT_TRUE(Console_Has(Drain_Console(), "piste 3"));
  EXPECT_EQ(Disk_Dirty_Flags.Track_Written[Disk_Track_Slot(0, 0, 3)], 1u) << "the failing track keeps its flag";
}

TEST_F(DskWrite, SectorSpellingTheBlockTagIsNotWrittenBack) {
  // Blocks are found by their "Track-Info" tag: a sector that spells it would split its
  // block on the next load. The write is refused and the image keeps the track as it was.
  struct Case {
    const char* name;
    uint32_t at;  // where the tag lies in the sector
  };
  const Case cases[] = {{"at the sector's start", 0}, {"at the sector's end", 512 - 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskInfo info;
    ASSERT_TRUE(Core_Disk_Create_Blank(New_Request(0, {}), &info));
    ASSERT_TRUE(Core_Disk_Write_DSK_File(std::vector<uint8_t>(info.Image_Size).data(), info.Image_Size, 0, nullptr));
    const std::vector<uint8_t> before(info.Image, info.Image + info.Image_Size);
    std::vector<uint8_t> data = Pattern_Bytes(512, 0x21);
    std::memcpy(data.data() + c.at, "Track-Info", 10);
    {
      Session session;
      const fdctest::Outcome o = session.Write(0, 4, 0, 0xC3, data);
      ASSERT_EQ(o.Result.size(), 7u);
    }
    Drain_Console();
    std::vector<uint8_t> out(info.Image_Size, 0x77);
    EXPECT_FALSE(Core_Disk_Write_DSK_File(out.data(), info.Image_Size, 0, nullptr));
    EXPECT_TRUE(Console_Has(Drain_Console(), "piste 4"));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), Disk_Geometry.Drive_Image[0])) << "the image is untouched";
    EXPECT_EQ(Disk_Dirty_Flags.Track_Written[Disk_Track_Slot(0, 0, 4)], 1u) << "the change is still pending";
  }
}

TEST_F(DskWrite, ReformattedTrackGetsANewTrackInfo) {
  DiskInfo info;
  ASSERT_TRUE(Core_Disk_Create_Blank(New_Request(0, {}), &info));
  ASSERT_TRUE(Core_Disk_Write_DSK_File(std::vector<uint8_t>(info.Image_Size).data(), info.Image_Size, 0, nullptr));
  {
    Session session;
    session.Seek(0, 5);
    // FORMAT: 4 sectors of 1,024 bytes, IDs 1..4, GAP3 0x30, filler 0x33.
    std::vector<uint8_t> ids(16);
    for (uint8_t r = 1; r <= 4; ++r) {
      ids[4 * (r - 1)] = 5;
      ids[4 * (r - 1) + 1] = 0;
      ids[4 * (r - 1) + 2] = r;
      ids[4 * (r - 1) + 3] = 3;
    }
    const fdctest::Outcome o = session.bench.Command({0x4D, 0x00, 3, 4, 0x30, 0x33}, ids);
    ASSERT_EQ(o.Result.size(), 7u);
    EXPECT_EQ(o.Result[0] & 0xC0, 0x00);
  }
  EXPECT_EQ(Disk_Dirty_Flags.Track_Formatted[Disk_Track_Slot(0, 0, 5)], 1u);
  std::vector<uint8_t> out(info.Image_Size);
  ASSERT_TRUE(Core_Disk_Write_DSK_File(out.data(), info.Image_Size, 0, nullptr));
  const uint8_t* block = out.data() + 256 + 5 * 4864;
  EXPECT_EQ(block[20], 3);
  EXPECT_EQ(block[21], 4);
  EXPECT_EQ(block[22], 0x30);
  EXPECT_EQ(block[23], 0x33);
  for (int s = 0; s < 4; ++s) {
    const uint8_t* e = block + 24 + 8 * s;
    EXPECT_EQ(e[2], s + 1);
    EXPECT_EQ(e[3], 3);
    EXPECT_EQ(e[6] | (e[7] << 8), 1024) << s;
  }
  for (int i = 256; i < 256 + 4096; ++i) ASSERT_EQ(block[i], 0x33) << i;
  EXPECT_EQ(Disk_Dirty_Flags.FDC_Format_Gap3, 0);
  EXPECT_EQ(Disk_Dirty_Flags.Disk_Format_Sector_R[3], 4);
}

TEST_F(DskWrite, DecodingARawTrack) {
  // The last sector of the track is deleted: ST1 0x80, ST2 0x40, data after its F8.
  FixTrack t = Data_Track(0);
  t.Sectors.back().ST2 = 0x40;
  const std::vector<uint8_t> image = Extended_Image({t});
  ASSERT_EQ(Disk_DSK_Load(image.data(), static_cast<uint32_t>(image.size()), 0), 1);
  DskTrackInfo info;
  ASSERT_EQ(Disk_Decode_Raw_Track(Raw(0, 0, 0), &info), 1);
  ASSERT_EQ(info.Sector_Count, 9);
  EXPECT_EQ(info.N, 2);
  const DskSectorInfo& last = info.Sectors[8];
  EXPECT_EQ(last.R, 0xC5);
  EXPECT_EQ(last.ST1, 0x80);
  EXPECT_EQ(last.ST2, 0x40);
  EXPECT_EQ(Raw(0, 0, 0)[last.Data_Offset - 1], 0xF8);
  EXPECT_EQ(info.Sectors[7].ST2, 0) << "an ordinary sector before it is not deleted";
  // A deleted sector followed by an ordinary one keeps its own mark.
  t = Data_Track(0);
  t.Sectors[3].ST2 = 0x40;
  const std::vector<uint8_t> image2 = Extended_Image({t});
  ASSERT_EQ(Disk_DSK_Load(image2.data(), static_cast<uint32_t>(image2.size()), 0), 1);
  ASSERT_EQ(Disk_Decode_Raw_Track(Raw(0, 0, 0), &info), 1);
  EXPECT_EQ(info.Sectors[3].ST2, 0x40);
  EXPECT_EQ(Raw(0, 0, 0)[info.Sectors[3].Data_Offset - 1], 0xF8);
  EXPECT_EQ(info.Sectors[4].ST2, 0);
  // An unformatted track has no sector.
  std::vector<uint8_t> empty(Disk_Track_Capacity, 0x4E);
  EXPECT_EQ(Disk_Decode_Raw_Track(empty.data(), &info), 0);
}
