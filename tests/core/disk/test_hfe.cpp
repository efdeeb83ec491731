/*
 * Checks HFE image support: the byte-to-cell encoder and decoder, the layout of a freshly created
 * blank image, writing a drive back to an HFE file and loading it again, agreement with a DSK
 * image of the same disk, refusal of damaged headers and track lists, and that write-back keeps
 * the header and track list intact. Write_Out sizes a buffer from the drive's reported image size
 * and encodes the drive into it; loading that buffer into drive 1 and comparing raw tracks or
 * sector reads is the round trip most tests rely on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/disk/hfe.h"
#include "tests/core/disk/dsk_fixture.h"
#include "tests/support/testdata.h"

using namespace dsktest;

namespace {

class Hfe : public DriveTest {
 protected:
  // Returns a zero-filled buffer of Image_Size bytes holding the encoded drive; a failed write is
  // flagged here but the buffer is still returned.
  static std::vector<uint8_t> Write_Out(uint32_t drive) {
    DiskInfo info;
    Core_Disk_Get_Disk_Info(drive, &info);
    std::vector<uint8_t> out(info.Image_Size, 0);
    EXPECT_TRUE(Core_Disk_Write_HFE_File(out.data(), static_cast<uint32_t>(out.size()), drive, nullptr));
    return out;
  }
};

}  // namespace

TEST_F(Hfe, CellEncodings) {
  struct Case {
    uint8_t raw;
    uint32_t previous;
    uint8_t first, second;
    uint32_t last;
  };
  // Each case gives a raw byte and the previous data bit, then the two cell bytes and the last
  // data bit expected. 0x00 after a 1 gives 0x54 instead of 0x55 because the first clock cell must
  // be 0 after a 1 data bit.
  const Case cases[] = {
      {0xFF, 0, 0xAA, 0xAA, 1}, {0xFF, 1, 0xAA, 0xAA, 1}, {0x00, 0, 0x55, 0x55, 0},
      {0x00, 1, 0x54, 0x55, 0}, {0x80, 0, 0x52, 0x55, 0}, {0x01, 0, 0x55, 0x95, 1},
  };
  for (const Case& c : cases) {
    uint32_t prev = c.previous;
    uint8_t a = 0, b = 0;
    // prev enters as the previous byte's last data bit and leaves as this byte's last bit, 1 for
    // 0xFF and 0x01.
    HFE_Encode_Byte(c.raw, &prev, &a, &b);
    EXPECT_EQ(a, c.first) << std::hex << int(c.raw) << " after " << c.previous;
    EXPECT_EQ(b, c.second) << std::hex << int(c.raw) << " after " << c.previous;
    EXPECT_EQ(prev, c.last);
    EXPECT_EQ(HFE_Decode_Byte(a, b), c.raw);
  }
  // Every byte value after either previous bit must round-trip and keep the MFM rule.
  for (uint32_t v = 0; v < 256; ++v) {
    for (uint32_t p = 0; p < 2; ++p) {
      uint32_t prev = p;
      uint8_t a = 0, b = 0;
      HFE_Encode_Byte(static_cast<uint8_t>(v), &prev, &a, &b);
      ASSERT_EQ(HFE_Decode_Byte(a, b), v);
      // Valid MFM: never two 1 cells in a row, within the byte or across its start.
      const uint32_t cells = static_cast<uint32_t>(a) | (static_cast<uint32_t>(b) << 8);
      uint32_t before = p;  // the data cell before the byte
      for (int i = 0; i < 16; ++i) {
        const uint32_t cell = (cells >> i) & 1;
        ASSERT_FALSE(cell == 1 && before == 1) << v << " " << p << " cell " << i;
        before = cell;
      }
    }
  }
}

TEST_F(Hfe, BlankImage) {
  DiskInfo info;
  ASSERT_TRUE(Core_Disk_Create_Blank_HFE(New_Request(0, {}, "BLANK.HFE"), &info));
  // 40 tracks of 25,000 bytes take 49 blocks of 512 each; with the header at block 0 and the track
  // list at block 1 that is (2 + 40 * 49) * 512 = 1,004,544 bytes.
  EXPECT_EQ(info.Image_Size, 1004544u);
  EXPECT_EQ(info.Tracks, 40);
  EXPECT_EQ(info.Sides, 1);
  EXPECT_EQ(info.Written, 1);
  const uint8_t* img = info.Image;
  EXPECT_EQ(0, std::memcmp(img, "HXCPICFE", 8));
  const std::vector<uint8_t> head(img + 8, img + 26);
  EXPECT_EQ(head, (std::vector<uint8_t>{0, 40, 1, 0, 250, 0, 0, 0, 6, 1, 1, 0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(img[511], 0xFF);
  // Each track list entry is four bytes: a little-endian block offset, then a little-endian
  // length. Track 5 starts at 2 + 5 * 49 = 247.
  const uint8_t* entry = img + 512 + 4 * 5;
  EXPECT_EQ(entry[0] | (entry[1] << 8), 247) << "track 5's data at block 247";
  EXPECT_EQ(entry[2] | (entry[3] << 8), 25000);
  // The byte just past the forty entries is 0xFF, as is the header block's last byte at 511.
  EXPECT_EQ(img[512 + 4 * 40], 0xFF);
  EXPECT_EQ(img[247 * 512], 0) << "track data zero until the first write";
  EXPECT_EQ(Core_Disk_Check_File(img, info.Image_Size), File_Kind_HFE);
  // The first write encodes every track: the file then reads back as the blank disk.
  const std::vector<uint8_t> out = Write_Out(0);
  DiskInfo again;
  ASSERT_EQ(Core_Disk_Load_HFE_File(New_Request(1, out), &again), 1);
  // 6,250 raw bytes per track is a quarter of the 25,000 listed, as the moody test's 25,016 / 4.
  EXPECT_EQ(Disk_Geometry.Drive_Track_Length[1], 6250);
  for (uint32_t t = 0; t < 40; ++t) {
    ASSERT_EQ(0, std::memcmp(Raw(0, 0, t), Raw(1, 0, t), 6250)) << "track " << t;
    // Past the track's length the raw buffer is filled with 0x4E up to the store's capacity.
    for (uint32_t i = 6250; i < Disk_Track_Capacity; ++i) ASSERT_EQ(Raw(1, 0, t)[i], 0x4E) << i;
  }
}

TEST_F(Hfe, SectorWrittenToAnHfeDiskReadsBackAfterReload) {
  DiskInfo info;
  ASSERT_TRUE(Core_Disk_Create_Blank_HFE(New_Request(0, {}), &info));
  // Writing out once first means the later write-out updates encoded tracks rather than a
  // zero-filled area.
  Write_Out(0);  // the first write lays every track down
  const std::vector<uint8_t> data = Pattern_Bytes(512, 0x3C);
  {
    Session session;
    const fdctest::Outcome o = session.Write(0, 17, 0, 0xC8, data);
    ASSERT_EQ(o.Result.size(), 7u);
    EXPECT_EQ(o.Result[1], 0x80);
  }
  // The session's write marks track 17 dirty; writing the file out clears the flag again.
  EXPECT_EQ(Disk_Dirty_Flags.Track_Written[Disk_Track_Slot(0, 0, 17)], 1u);
  const std::vector<uint8_t> out = Write_Out(0);
  EXPECT_EQ(Disk_Dirty_Flags.Track_Written[Disk_Track_Slot(0, 0, 17)], 0u);
  DiskInfo again;
  ASSERT_EQ(Core_Disk_Load_HFE_File(New_Request(1, out), &again), 1);
  Session session;
  EXPECT_EQ(session.Read(1, 17, 0, 0xC8).Data, data);
  // The next sector still reads its blank 0xE5 bytes, so only 0xC8 changed.
  EXPECT_EQ(session.Read(1, 17, 0, 0xC9).Data, std::vector<uint8_t>(512, 0xE5));
}

TEST_F(Hfe, MoodyHfeAndDskHoldTheSameFiles) {
  // The test is skipped when the media files are not present.
  CPC_REQUIRE_TESTDATA(hfe_path, "media/moody.hfe");
  CPC_REQUIRE_TESTDATA(dsk_path, "media/moody.dsk");
  const std::vector<uint8_t> hfe = testsupport::Read_File(hfe_path);
  const std::vector<uint8_t> dsk = testsupport::Read_File(dsk_path);
  EXPECT_EQ(Core_Disk_Check_File(hfe.data(), static_cast<uint32_t>(hfe.size())), File_Kind_HFE);
  DiskInfo info;
  ASSERT_EQ(Core_Disk_Load_HFE_File(New_Request(0, hfe, "MOODY.HFE"), &info), 1);
  EXPECT_EQ(info.Tracks, 42);
  EXPECT_EQ(info.Sides, 1);
  EXPECT_EQ(Disk_Geometry.Drive_Track_Length[0], 25016 / 4);
  ASSERT_EQ(Core_Disk_Load_DSK_File(New_Request(1, dsk, "MOODY.DSK"), &info), 1);
  Session session;
  // The catalogue (track 0, sectors C1..C4) and the first file sectors agree.
  int same = 0;
  // Three tracks of nine sectors, C1..C9, give the 27 comparisons counted in same.
  for (uint8_t t : {0, 1, 2}) {
    for (uint8_t r = 0xC1; r <= 0xC9; ++r) {
      const fdctest::Outcome a = session.Read(0, t, 0, r);
      const fdctest::Outcome b = session.Read(1, t, 0, r);
      ASSERT_EQ(a.Data.size(), 512u) << int(t) << " " << std::hex << int(r);
      EXPECT_EQ(a.Data, b.Data) << int(t) << " " << std::hex << int(r);
      // Each read ends with the cylinder, head 0, the sector asked for and size 2.
      EXPECT_EQ(a.Result, (std::vector<uint8_t>{0x40, 0x80, 0x00, t, 0, r, 2}));
      same += a.Data == b.Data;
    }
  }
  EXPECT_EQ(same, 27);
}

TEST_F(Hfe, MutatedHeadersAreRefusedSafely) {
  CPC_REQUIRE_TESTDATA(path, "media/moody.hfe");
  const std::vector<uint8_t> good = testsupport::Read_File(path);
  struct Case {
    const char* name;
    size_t at;
    std::vector<uint8_t> bytes;
    size_t keep;  // 0: whole file
  };
  // Each case overwrites bytes at an offset or truncates the file to keep bytes. Track list
  // entries start at 512, four bytes each, so 512 + 12 is track 3's block offset and 512 + 2 is
  // track 0's length.
  const Case cases[] = {
      {"signature", 0, {'X'}, 0},
      {"encoding 1", 11, {1}, 0},
      {"no side", 10, {0}, 0},
      {"three sides", 10, {3}, 0},
      {"track list far away", 18, {0xFF, 0xFF}, 0},
      {"track 3 beyond the file", 512 + 12, {0xFF, 0x7F}, 0},
      {"track 0 empty", 512 + 2, {0, 0}, 0},
      {"file cut inside the last track", 0, {}, good.size() - 1000},
      {"file cut inside the track list", 0, {}, 520},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    if (c.keep != 0) bad.resize(c.keep);
    // Truncation cases carry no bytes, so this loop does nothing for them.
    for (size_t i = 0; i < c.bytes.size(); ++i) bad[c.at + i] = c.bytes[i];
    // Old console lines are drained so the check below sees only this load's message.
    Drain_Console();
    DiskInfo info;
    EXPECT_EQ(Core_Disk_Load_HFE_File(New_Request(0, bad), &info), 0);
    EXPECT_FALSE(Drain_Console().empty()) << "a console line says why";
    // A refused load must leave drive 0 without an image and info without a pointer.
    EXPECT_EQ(Disk_Geometry.Drive_Image[0], nullptr);
    EXPECT_EQ(info.Image, nullptr);
  }
  // Very long tracks take track 0's length; many tracks stop at the store's 80.
  std::vector<uint8_t> odd = good;
  // Sets track 7's length field to 0xFFFF; the load still succeeds and exactly one disk image
  // block is allocated.
  odd[512 + 4 * 7 + 2] = 0xFF;
  odd[512 + 4 * 7 + 3] = 0xFF;
  DiskInfo info;
  EXPECT_EQ(Core_Disk_Load_HFE_File(New_Request(0, odd), &info), 1);
  EXPECT_EQ(Alloc_Block_Counters[Alloc_Tag_Disk_Image], 1);
}

TEST_F(Hfe, WritingBackNeverOverwritesTheHeaderOrTheTrackList) {
  // A track whose data blocks are said to lie on the header (block 0) or on the track
  // list (block 1): the file reads, but writing that track back must leave both intact
  // so that the written image still loads.
  DiskInfo info;
  ASSERT_TRUE(Core_Disk_Create_Blank_HFE(New_Request(0, {}), &info));
  const std::vector<uint8_t> blank = Write_Out(0);
  for (const uint8_t block : {0, 1}) {
    SCOPED_TRACE(block == 0 ? "track 2 on the header" : "track 2 on the track list");
    std::vector<uint8_t> file = blank;
    // Track 2's entry is at 512 + 4 * 2; its block offset becomes 0 or 1, with the high byte
    // cleared.
    file[512 + 4 * 2] = block;
    file[512 + 4 * 2 + 1] = 0;
    ASSERT_EQ(Core_Disk_Load_HFE_File(New_Request(0, file), &info), 1);
    // Marking track 2 written makes write-back encode it into the blocks its entry names.
    Disk_Mark_Track_Written(0, 0, 2, 0);
    std::vector<uint8_t> out(file.size(), 0);
    ASSERT_TRUE(Core_Disk_Write_HFE_File(out.data(), static_cast<uint32_t>(out.size()), 0, nullptr));
    // The 26 bytes compared are the signature and the header fields the blank test checked.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 26, file.begin())) << "header kept";
    EXPECT_TRUE(std::equal(out.begin() + 512, out.begin() + 512 + 4 * 40, file.begin() + 512)) << "track list kept";
    // Ejecting empties drive 0 so the written image loads into it as a new disk.
    Core_Disk_Eject(0);
    EXPECT_EQ(Core_Disk_Load_HFE_File(New_Request(0, out), &info), 1);
  }
}
