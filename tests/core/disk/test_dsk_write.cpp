/*
 * Exercises writing a drive back to a DSK image and the layout behind it. A blank disk is created
 * or an image is loaded into drive A, then sectors are written or tracks formatted through a
 * controller Session. Core_Disk_Write_DSK_File then rebuilds the image and clears the dirty flags
 * of the tracks it wrote, and the result is reloaded into drive B and read back. Most tests first
 * write the fresh image once, so that only the changes they make afterwards are pending. A null or
 * short buffer turns the write into a size query: it is refused, reports the size needed and
 * changes nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/core/disk/dsk_fixture.h"
#include "tests/support/testdata.h"

using namespace dsktest;

namespace {

// Fixture adding a helper that writes a drive's image into a buffer of exactly the size the drive
// reports.
class DskWrite : public DriveTest {
 protected:
  // Returns the written bytes and, through ok, whether the write succeeded. The reported needed
  // size must equal the drive's Image_Size, so this helper only suits images that do not grow.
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

// A blank disk has 40 tracks on one side with 9 sectors of 512 bytes each. Each block is therefore
// 256 + 9 × 512 = 4,864 bytes, and the image is 256 + 40 × 4,864 = 194,816 bytes.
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
  // The Disk-Info header is the signature text padded with spaces to offset 48, then the track and
  // side counts. After that comes one size byte per track in units of 256 (4,864 / 256 = 19), with
  // zero after the last track.
  EXPECT_EQ(0, std::memcmp(img, "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34));
  for (int i = 34; i < 48; ++i) EXPECT_EQ(img[i], ' ');
  EXPECT_EQ(img[48], 40);
  EXPECT_EQ(img[49], 1);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(img[52 + i], 19) << "track " << i << ": 4,864-byte block";
  EXPECT_EQ(img[52 + 40], 0);
  // R IDs in the order the blank disk lays them out on each track, interleaved rather than
  // ascending.
  const uint8_t ids[9] = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5};
  for (uint32_t t = 0; t < 40; ++t) {
    // Track-Info block offsets checked below: 16 holds the track, 20 N, 21 the sector count, 22
    // GAP3 and 23 the filler. Eight-byte entries from 24 hold C, H, R, N, ST1, ST2 and a
    // little-endian data length, and sector data from 256 is all filler.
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
    // The image must also be laid out in the raw track store, where the sector with R 0xC5 gets a
    // data mark.
    EXPECT_GE(Find_Sector(Raw(0, 0, t), 0xC5).Data_Mark, 0) << "laid out in the store";
  }
  // Writing it back reproduces it byte for byte, and the flags are drained.
  const std::vector<uint8_t> before(img, img + info.Image_Size);
  bool ok = false;
  EXPECT_EQ(Write_Out(0, &ok), before);
  EXPECT_TRUE(ok);
  // A successful write clears every written flag, including the ones set when the blank disk was
  // created.
  for (uint32_t i = 0; i < Disk_Track_Slots; ++i) EXPECT_EQ(Disk_Dirty_Flags.Track_Written[i], 0u);
}

// For a blank and a standard image, a controller write must reach the written image and survive a
// reload. The cases include the blank's last track and track 41 of the standard image.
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
    // The seed differs per track, so a sector landing on the wrong track would read back wrong.
    const std::vector<uint8_t> data = Pattern_Bytes(512, static_cast<uint8_t>(0x5A + c.track));
    {
      Session session;
      const fdctest::Outcome o = session.Write(0, c.track, 0, c.r, data);
      ASSERT_EQ(o.Result.size(), 7u);
      // ST1 0x80, end of cylinder, is how a single-sector write without terminal count ends
      // normally here.
      EXPECT_EQ(o.Result[1], 0x80);
    }
    EXPECT_TRUE(Core_Disk_Get_Write_State(0));
    bool ok = false;
    const std::vector<uint8_t> out = Write_Out(0, &ok);
    ASSERT_TRUE(ok);
    // Reload into a fresh drive B and read it back.
    DiskInfo again;
    // Drive 1 gets the written bytes as a fresh load, so its Written flag starts at 0.
    ASSERT_EQ(Core_Disk_Load_DSK_File(New_Request(1, out), &again), 1);
    EXPECT_EQ(again.Written, 0);
    Session session;
    const fdctest::Outcome o = session.Read(1, c.track, 0, c.r);
    EXPECT_EQ(o.Data, data);
    // Only that sector changed in the image.
    if (!c.blank) {
      size_t differing = 0;
      // Only the rewritten sector's 512 data bytes may differ from the loaded file, and at least
      // one must, since the pattern replaced the old data.
      for (size_t i = 0; i < out.size(); ++i) differing += out[i] != file[i];
      EXPECT_GT(differing, 0u);
      EXPECT_LE(differing, 512u);
    }
  }
}

// A buffer one byte short is refused without being touched. It still reports the 194,816 bytes
// needed and prints a message, and the tracks stay dirty for a later try.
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
  // A null buffer, a drive number past the drives and an ejected drive are each refused, and
  // needed may be null.
  EXPECT_FALSE(Core_Disk_Write_DSK_File(nullptr, 0, 0, &needed));
  EXPECT_FALSE(Core_Disk_Write_DSK_File(out.data(), 1u << 20, 2, nullptr)) << "no drive 2";
  Core_Disk_Eject(0);
  EXPECT_FALSE(Core_Disk_Write_DSK_File(out.data(), 1u << 20, 0, nullptr)) << "empty drive";
}

// A track whose ID fields no longer match its block's sector order cannot be written into that
// block. The write fails, the message names the track, and the track keeps its flag.
TEST_F(DskWrite, ChangedSectorOrderFailsTheWrite) {
  DiskInfo info;
  ASSERT_TRUE(Core_Disk_Create_Blank(New_Request(0, {}), &info));
  // Drains the flags set by creation, so that track 3 is the only dirty track.
  ASSERT_TRUE(Core_Disk_Write_DSK_File(std::vector<uint8_t>(info.Image_Size).data(), info.Image_Size, 0, nullptr));
  // Swap the R bytes of the first two ID fields of track 3.
  uint8_t* raw = Disk_Track_Bytes(0, 0, 3);
  const RawSector a = Find_Sector(raw, 0xC1), b = Find_Sector(raw, 0xC6);
  std::swap(raw[a.ID_Mark + 6], raw[b.ID_Mark + 6]);
  // The swap is made directly in the store, so the track must be marked written for the writer to
  // look at it.
  Disk_Mark_Track_Written(0, 0, 3, 0);
  Drain_Console();
  std::vector<uint8_t> out(info.Image_Size);
  EXPECT_FALSE(Core_Disk_Write_DSK_File(out.data(), info.Image_Size, 0, nullptr));
  EXPECT_TRUE(Console_Has(Drain_Console(), "piste 3"));
  EXPECT_EQ(Disk_Dirty_Flags.Track_Written[Disk_Track_Slot(0, 0, 3)], 1u) << "the failing track keeps its flag";
}

TEST_F(DskWrite, SectorSpellingTheBlockTagIsWrittenBackAndReloads) {
  // The loader finds blocks by the header's sizes, so a sector may hold any bytes. A
  // damaged image (sizes that lead nowhere, blocks found by their tags) is laid out
  // again by sizes when such a sector is written, so that it still loads.
  std::vector<uint8_t> whole_block(256, 0);
  // A whole 256-byte block header: the tag text followed by zeros.
  std::memcpy(whole_block.data(), "Track-Info\r\n", 12);
  struct Case {
    const char* name;
    uint32_t at;  // where the text lies in the sector
    std::vector<uint8_t> text;
    bool damaged;
  };
  // The ten tag characters, without the line end.
  const std::vector<uint8_t> tag = {'T', 'r', 'a', 'c', 'k', '-', 'I', 'n', 'f', 'o'};
  const Case cases[] = {{"at the sector's start", 0, tag, false},
                        {"at the sector's end", 512 - 10, tag, false},
                        {"a whole Track-Info block", 0, whole_block, false},
                        {"damaged image, the tag at the start", 0, tag, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskInfo info;
    if (c.damaged) {
      std::vector<FixTrack> tracks;
      for (uint8_t t = 0; t < 6; ++t) tracks.push_back(Data_Track(t));
      std::vector<uint8_t> image = Extended_Image(tracks);
      image[52 + 2] = 0x30;  // a size that leads nowhere
      ASSERT_EQ(Core_Disk_Load_DSK_File(New_Request(0, image), &info), 1);
    } else {
      ASSERT_TRUE(Core_Disk_Create_Blank(New_Request(0, {}), &info));
      // Drains the creation flags so that only the sector written below is pending.
      ASSERT_TRUE(Core_Disk_Write_DSK_File(std::vector<uint8_t>(info.Image_Size).data(), info.Image_Size, 0, nullptr));
    }
    std::vector<uint8_t> data = Pattern_Bytes(512, 0x21);
    // Places the case's text at its offset inside an otherwise patterned sector.
    std::copy(c.text.begin(), c.text.end(), data.begin() + c.at);
    {
      Session session;
      const fdctest::Outcome o = session.Write(0, 4, 0, 0xC3, data);
      ASSERT_EQ(o.Result.size(), 7u);
    }
    uint32_t needed = 0;
    // A null buffer is a size query: the write is refused, but needed carries the size the rebuilt
    // image takes.
    ASSERT_FALSE(Core_Disk_Write_DSK_File(nullptr, 0, 0, &needed));
    std::vector<uint8_t> out(needed, 0x77);
    ASSERT_TRUE(Core_Disk_Write_DSK_File(out.data(), needed, 0, nullptr));
    // The successful write drains track 4's flag.
    EXPECT_EQ(Disk_Dirty_Flags.Track_Written[Disk_Track_Slot(0, 0, 4)], 0u);
    // Reading tracks 3 to 5 back from drive 1 checks that the tag inside track 4's data did not
    // shift or cut the blocks around it.
    ASSERT_EQ(Core_Disk_Load_DSK_File(New_Request(1, out), &info), 1);
    Session session;
    // The damaged image's other tracks hold their own patterns; the blank disk's E5.
    for (uint8_t t : {3, 4, 5}) {
      const std::vector<uint8_t> expected =
          t == 4 ? data : c.damaged ? Pattern_Bytes(512, static_cast<uint8_t>(0xC3 + t * 3)) : std::vector<uint8_t>(512, 0xE5);
      const fdctest::Outcome o = session.Read(1, t, 0, 0xC3);
      ASSERT_EQ(o.Result.size(), 7u) << int(t);
      EXPECT_EQ(o.Result[1], 0x80) << int(t);
      EXPECT_EQ(o.Data, expected) << "track " << int(t);
    }
    if (!c.damaged) {
      // On the blank disk the layout did not change, so the size stays 194,816.
      EXPECT_EQ(needed, 194816u) << "written in place";
    }
    Core_Disk_Eject(1);
  }
}

TEST_F(DskWrite, DamagedImageRebuiltKeepsTheBytesBeforeItsFirstBlock) {
  // Some 5 KB between the Disk-Info block and the first Track-Info block, and a size
  // table that leads nowhere: the blocks are found by their tags. A sector spelling the
  // tag, or a track formatted with more room, makes the writer lay the image out again
  // by sizes; the bytes before the first block must come along, so that the image is
  // not smaller than the one read and keeps every byte it had.
  struct Case {
    const char* name;
    bool format;
  };
  const Case cases[] = {{"sector spelling the tag", false}, {"track 5 formatted with ten sectors", true}};
  // 5,137 bytes of lead, not a multiple of 256, inserted right after the 256-byte Disk-Info block.
  const std::vector<uint8_t> lead = Pattern_Bytes(5 * 1024 + 17, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FixTrack> tracks;
    for (uint8_t t = 0; t < 6; ++t) tracks.push_back(Data_Track(t));
    std::vector<uint8_t> image = Extended_Image(tracks);
    image[52 + 3] = 0x07;  // a size that leads nowhere
    image.insert(image.begin() + 256, lead.begin(), lead.end());
    DiskInfo info;
    ASSERT_EQ(Core_Disk_Load_DSK_File(New_Request(0, image), &info), 1);
    std::vector<uint8_t> data = Pattern_Bytes(512, 0x21);
    std::memcpy(data.data() + 100, "Track-Info", 10);
    {
      Session session;
      if (c.format) {
        // Ten sectors of 512 bytes (GAP3 0x10): more than the block's nine.
        std::vector<uint8_t> ids;
        // Each ID is C, H, R, N: track 5, head 0, R from 1 to 10, N 2.
        for (uint8_t r = 1; r <= 10; ++r) ids.insert(ids.end(), {5, 0, r, 2});
        session.Seek(0, 5);
        // FORMAT with N 2, 10 sectors, GAP3 0x10 and filler 0xE5; zero in ST0's top two bits means
        // normal termination.
        const fdctest::Outcome o = session.bench.Command({0x4D, 0x00, 2, 10, 0x10, 0xE5}, ids);
        ASSERT_EQ(o.Result.size(), 7u);
        ASSERT_EQ(o.Result[0] & 0xC0, 0x00);
      } else {
        ASSERT_EQ(session.Write(0, 4, 0, 0xC3, data).Result.size(), 7u);
      }
    }
    uint32_t needed = 0;
    ASSERT_FALSE(Core_Disk_Write_DSK_File(nullptr, 0, 0, &needed));
    // The lead must come along, so the rebuilt image is at least as large as the file loaded.
    EXPECT_GE(needed, image.size()) << "the written image is not smaller than the one read";
    std::vector<uint8_t> out(needed, 0x77);
    ASSERT_TRUE(Core_Disk_Write_DSK_File(out.data(), needed, 0, nullptr));
    EXPECT_TRUE(std::search(out.begin(), out.end(), lead.begin(), lead.end()) != out.end())
        << "the bytes before the first block are kept";
    ASSERT_EQ(Core_Disk_Load_DSK_File(New_Request(1, out), &info), 1);
    EXPECT_EQ(info.Tracks, 6);
    Session session;
    for (uint8_t t = 0; t < 6; ++t) {
      if (c.format && t == 5) {
        // Track 5 now carries R 1 to 10, and reading R 10 checks that the whole new layout made it
        // into the image.
        const fdctest::Outcome o = session.Read(1, t, 0, 10);
        ASSERT_EQ(o.Result.size(), 7u);
        EXPECT_EQ(o.Result[1], 0x80) << "the new layout's last sector reads";
        continue;
      }
      for (uint8_t r : {0xC1, 0xC3, 0xC5}) {
        const std::vector<uint8_t> expected =
            !c.format && t == 4 && r == 0xC3 ? data : Pattern_Bytes(512, static_cast<uint8_t>(r + t * 3));
        const fdctest::Outcome o = session.Read(1, t, 0, r);
        ASSERT_EQ(o.Result.size(), 7u) << int(t);
        EXPECT_EQ(o.Result[1], 0x80) << int(t);
        EXPECT_EQ(o.Data, expected) << "track " << int(t) << " sector " << std::hex << int(r);
      }
    }
    // Both drives are ejected so that the next case starts from empty drives.
    Core_Disk_Eject(1);
    Core_Disk_Eject(0);
  }
}

// Formatting a track whose new layout still fits its old block makes the writer rebuild that
// Track-Info from the formatted layout.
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
  // FORMAT sets the formatted flag for drive 0, side 0, track 5.
  EXPECT_EQ(Disk_Dirty_Flags.Track_Formatted[Disk_Track_Slot(0, 0, 5)], 1u);
  std::vector<uint8_t> out(info.Image_Size);
  ASSERT_TRUE(Core_Disk_Write_DSK_File(out.data(), info.Image_Size, 0, nullptr));
  // Block 5 stays at 256 + 5 × 4,864, because 256 + 4 × 1,024 = 4,352 fits in the old block and
  // the image keeps its size.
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
  // All 4,096 data bytes take the FORMAT filler 0x33.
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

// Formats needing more room than the old blocks make the image grow. A write into the old size is
// refused and reports the new size; a write into that size succeeds and becomes the drive's image.
TEST_F(DskWrite, ReformattedDiskThatGrowsIsWrittenWhole) {
  CPC_REQUIRE_TESTDATA(path, "media/kfguns.dsk");
  const std::vector<uint8_t> standard = testsupport::Read_File(path);
  struct Case {
    const char* name;
    bool blank;  // else the standard image
    uint8_t track, sectors, n;
    uint32_t grown_size;
    uint8_t tracks_after;
  };
  const Case cases[] = {
      // 10 x 512 needs a block of 5,376 bytes where the blank disk's has 4,864.
      {"extended, ten sectors on track 5", true, 5, 10, 2, 194816 + 512, 40},
      // Every block of a standard image takes the new, larger size.
      {"standard, five 1,024-byte sectors on track 3", false, 3, 5, 3, 256 + 42 * 5376, 42},
      // Past the last track: the image gets the track, and an empty entry for track 40.
      {"extended, track 41 formatted", true, 41, 9, 2, 194816 + 4864, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskInfo info;
    if (c.blank) {
      ASSERT_TRUE(Core_Disk_Create_Blank(New_Request(0, {}), &info));
      ASSERT_TRUE(Core_Disk_Write_DSK_File(std::vector<uint8_t>(info.Image_Size).data(), info.Image_Size, 0, nullptr));
    } else {
      ASSERT_EQ(Core_Disk_Load_DSK_File(New_Request(0, standard), &info), 1);
    }
    const uint32_t old_size = info.Image_Size;
    // The sector size is 128 << N: 512 for N 2 and 1,024 for N 3.
    const std::vector<uint8_t> data = Pattern_Bytes(128u << c.n, 0x3C);
    {
      Session session;
      session.Seek(0, c.track);
      std::vector<uint8_t> ids;
      for (uint8_t r = 1; r <= c.sectors; ++r) ids.insert(ids.end(), {c.track, 0, r, c.n});
      // FORMAT with the case's N and sector count, then write the last sector, whose R equals the
      // sector count.
      const fdctest::Outcome f = session.bench.Command({0x4D, 0x00, c.n, c.sectors, 0x10, 0xE5}, ids);
      ASSERT_EQ(f.Result.size(), 7u);
      ASSERT_EQ(f.Result[0] & 0xC0, 0x00);
      const fdctest::Outcome w = session.Write(0, c.track, 0, c.sectors, data, c.n);
      ASSERT_EQ(w.Result.size(), 7u);
      ASSERT_EQ(w.Result[1], 0x80);
    }
    // The old size no longer holds it: refused with nothing changed, and the size said.
    std::vector<uint8_t> small(old_size, 0x77);
    uint32_t needed = 0;
    EXPECT_FALSE(Core_Disk_Write_DSK_File(small.data(), old_size, 0, &needed));
    // Worked sizes: 194,816 + 512 for one 5,376-byte block; 256 + 42 × 5,376 = 226,048 when every
    // standard block grows; 194,816 + 4,864 for track 41, with track 40's entry empty.
    EXPECT_EQ(needed, c.grown_size);
    // The refused write leaves the formatted flag set.
    EXPECT_EQ(Disk_Dirty_Flags.Track_Formatted[Disk_Track_Slot(0, 0, c.track)], 1u);
    std::vector<uint8_t> out(needed);
    ASSERT_TRUE(Core_Disk_Write_DSK_File(out.data(), needed, 0, &needed));
    Core_Disk_Get_Disk_Info(0, &info);
    EXPECT_EQ(info.Image_Size, c.grown_size);
    // After the write, the drive's own image is the grown one.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), info.Image)) << "the drive keeps the grown image";
    EXPECT_EQ(info.Tracks, c.tracks_after);

    ASSERT_EQ(Core_Disk_Load_DSK_File(New_Request(1, out), &info), 1);
    EXPECT_EQ(info.Tracks, c.tracks_after);
    Session session;
    const fdctest::Outcome last = session.Read(1, c.track, 0, c.sectors, c.n);
    ASSERT_EQ(last.Result.size(), 7u);
    EXPECT_EQ(last.Result[1], 0x80);
    EXPECT_EQ(last.Data, data);
    const fdctest::Outcome first = session.Read(1, c.track, 0, 1, c.n);
    // Sector 1 was only formatted, so it reads as the 0xE5 filler.
    EXPECT_EQ(first.Data, std::vector<uint8_t>(128u << c.n, 0xE5)) << "formatted with the filler";
    // The tracks around it are as they were.
    const uint8_t other = c.track == 41 ? 39 : c.track + 1;
    const fdctest::Outcome before = session.Read(1, other, 0, 0xC1);
    EXPECT_EQ(before.Result.size(), 7u);
    EXPECT_EQ(before.Result[1], 0x80) << "track " << int(other) << " still reads";
    Core_Disk_Eject(1);
  }
}
