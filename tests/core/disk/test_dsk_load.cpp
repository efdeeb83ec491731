#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/disk/track_builder.h"
#include "tests/core/disk/dsk_fixture.h"
#include "tests/support/testdata.h"

using namespace dsktest;

namespace {

class DskLoad : public DriveTest {};

// Position of the first ID mark and the distance between two ID marks give the gaps.
struct Layout {
  long Index_Mark = -1;
  long First_ID = -1;
  long ID_Spacing = -1;
};

Layout Measure_Raw(const uint8_t* raw, size_t end) {
  Layout l;
  l.Index_Mark = Find(raw, 0, end, {0xC2, 0xC2, 0xC2, 0xFC});
  l.First_ID = Find(raw, 0, end, {0xA1, 0xA1, 0xA1, 0xFE});
  const long second = Find(raw, static_cast<size_t>(l.First_ID) + 4, end, {0xA1, 0xA1, 0xA1, 0xFE});
  if (second >= 0) l.ID_Spacing = second - l.First_ID;
  return l;
}

FixTrack Uniform_Track(size_t count, uint8_t n, uint8_t gap3) {
  FixTrack t;
  t.N = n;
  t.GAP3 = gap3;
  for (size_t i = 0; i < count; ++i) {
    FixSector s;
    s.R = static_cast<uint8_t>(1 + i);
    s.N = n;
    s.Data = Pattern_Bytes(128u << n, static_cast<uint8_t>(i));
    t.Sectors.push_back(s);
  }
  return t;
}

}  // namespace

TEST_F(DskLoad, MeasureAndGapTable) {
  struct Case {
    const char* name;
    size_t count;
    uint8_t n, gap3;
    uint32_t measured;    // at preamble 146 with the block's GAP3
    long gap4a, gap1;     // -1: no index mark (GAP4a 0)
    long spacing;         // ID to ID: 62 + size + GAP3 used
    uint16_t track_length;
  };
  const Case cases[] = {
      {"9 x 512, GAP3 82", 9, 2, 82, 6050, 80, 50, 62 + 512 + 82, 6250},
      {"17 x 256, GAP3 44: GAP4a shrinks to 30", 17, 1, 44, 6300, 30, 50, 62 + 256 + 44, 6250},
      {"14 x 256, GAP3 123: measured again with GAP4a 30, GAP1 10", 14, 1, 123, 6320, 30, 10, 62 + 256 + 123, 6250},
      {"9 x 512, GAP3 200: no index mark, GAP3 cut to 120", 9, 2, 200, 146 + 9 * 774, -1, 50, 62 + 512 + 120, 6300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FixTrack t = Uniform_Track(c.count, c.n, c.gap3);
    const std::vector<uint8_t> image = Extended_Image({t});
    DskTrackInfo info;
    ASSERT_EQ(Disk_DSK_Parse_Track_Info(image.data() + 256, static_cast<uint32_t>(image.size() - 256), 1, &info), 1);
    TrackSectorPlan plans[Dsk_Max_Sectors];
    ASSERT_EQ(Disk_Plan_Track(image.data() + 256, static_cast<uint32_t>(image.size() - 256), info, 1, plans), 1);
    uint32_t measured = 0;
    EXPECT_EQ(Disk_Measure_Track_Layout(info, plans, info.GAP3, 146, &measured), c.measured < 6250 ? 1 : 0);
    EXPECT_EQ(measured, c.measured);

    ASSERT_EQ(Disk_DSK_Load(image.data(), static_cast<uint32_t>(image.size()), 0), 1);
    EXPECT_EQ(Disk_Geometry.Drive_Track_Length[0], c.track_length);
    const uint8_t* raw = Raw(0, 0, 0);
    const Layout l = Measure_Raw(raw, c.track_length);
    if (c.gap4a < 0) {
      EXPECT_EQ(l.Index_Mark, -1);
      EXPECT_EQ(l.First_ID, 50 + 12);
    } else {
      EXPECT_EQ(l.Index_Mark, c.gap4a + 12);
      EXPECT_EQ(l.First_ID, c.gap4a + 12 + 4 + c.gap1 + 12);
    }
    EXPECT_EQ(l.ID_Spacing, c.spacing);
    // Every sector is there with its data and a right CRC, and the track is padded with 0x4E.
    for (const FixSector& s : t.Sectors) {
      const RawSector f = Find_Sector(raw, s.R, c.track_length);
      ASSERT_GE(f.Data_Mark, 0) << int(s.R);
      EXPECT_EQ(f.Mark, 0xFB);
      EXPECT_EQ(0, std::memcmp(raw + f.Data_Mark + 4, s.Data.data(), s.Data.size()));
      const size_t crc_at = f.Data_Mark + 4 + s.Data.size();
      const uint16_t crc = Crc(raw + f.Data_Mark, 4 + s.Data.size());
      EXPECT_EQ(raw[crc_at], crc >> 8);
      EXPECT_EQ(raw[crc_at + 1], crc & 0xFF);
    }
    EXPECT_EQ(raw[c.track_length - 1], 0x4E);
    EXPECT_EQ(raw[Disk_Track_Capacity - 1], 0x4E) << "bytes beyond the track stay 0x4E";
  }
}

TEST_F(DskLoad, SectorStatusBitsShapeTheMarksAndCrcs) {
  struct Case {
    const char* name;
    uint8_t track, r, st2;
    bool empty;
    uint8_t mark;
    int crc_delta;  // stored CRC minus the right one; -1000: no CRC stored
  };
  const Case cases[] = {
      {"plain", 3, 0xC1, 0x00, false, 0xFB, 0},
      {"ST2 bit 6: deleted data", 3, 0xC1, 0x40, false, 0xF8, 0},
      {"ST2 bit 5: data CRC error", 3, 0xC1, 0x20, false, 0xFB, 1},
      {"ST2 bit 0: missing data mark", 3, 0xC1, 0x01, false, 0xFF, 0},
      {"no stored data", 3, 0xC1, 0x00, true, 0xFF, -1000},
      {"track 36 sector CB keeps its mark, CRC off by one", 36, 0xCB, 0x00, false, 0xFB, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixTrack t = Data_Track(c.track);
    t.Sectors[0].R = c.r;
    t.Sectors[0].ST2 = c.st2;
    if (c.empty) t.Sectors[0].Data.clear();
    std::vector<FixTrack> tracks;
    for (uint8_t i = 0; i < c.track; ++i) tracks.push_back(Data_Track(i));
    tracks.push_back(t);
    const std::vector<uint8_t> image = Extended_Image(tracks);
    ASSERT_EQ(Disk_DSK_Load(image.data(), static_cast<uint32_t>(image.size()), 0), 1);
    const uint8_t* raw = Raw(0, 0, c.track);
    const RawSector f = Find_Sector(raw, c.r);
    ASSERT_GE(f.Data_Mark, 0);
    EXPECT_EQ(f.Mark, c.mark);
    const size_t size = t.Sectors[0].Data.size();
    if (c.crc_delta == -1000) {
      EXPECT_EQ(raw[f.Data_Mark + 4], 0x4E) << "GAP3 follows the mark at once";
      continue;
    }
    const uint16_t right = Crc(raw + f.Data_Mark, 4 + size);
    const uint16_t stored = static_cast<uint16_t>(raw[f.Data_Mark + 4 + size] << 8 | raw[f.Data_Mark + 5 + size]);
    EXPECT_EQ(static_cast<uint16_t>(stored - right), c.crc_delta);
  }
}

TEST_F(DskLoad, WeakSectorIsLaidOnceWithItsDescriptor) {
  FixTrack t = Data_Track(0);
  // Sector C6 stored three times; the second copy differs in bytes 100..104 and 300.
  std::vector<uint8_t> copies;
  const std::vector<uint8_t> first = t.Sectors[1].Data;
  std::vector<uint8_t> second = first;
  for (int i = 100; i < 105; ++i) second[i] ^= 0xFF;
  second[300] ^= 0x01;
  copies.insert(copies.end(), first.begin(), first.end());
  copies.insert(copies.end(), second.begin(), second.end());
  copies.insert(copies.end(), first.begin(), first.end());
  t.Sectors[1].Data = copies;
  const std::vector<uint8_t> image = Extended_Image({t});
  ASSERT_EQ(Disk_DSK_Load(image.data(), static_cast<uint32_t>(image.size()), 0), 1);
  const uint8_t* raw = Raw(0, 0, 0);
  const RawSector weak = Find_Sector(raw, 0xC6);
  ASSERT_GE(weak.Data_Mark, 12);
  const std::vector<uint8_t> sync(raw + weak.Data_Mark - 12, raw + weak.Data_Mark);
  EXPECT_EQ(sync, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 1, 0x00, 100, 0x00, 5}));
  EXPECT_EQ(0, std::memcmp(raw + weak.Data_Mark + 4, first.data(), 512)) << "the first copy is laid out";
  const RawSector next = Find_Sector(raw, 0xC2);
  EXPECT_EQ(next.ID_Mark - weak.Data_Mark, 4 + 512 + 2 + 0x52 + 12) << "laid out once";
  // The following ordinary sector keeps the flag 0.
  EXPECT_EQ(raw[next.Data_Mark - 5], 0);
  // Compare: more than eight differing bytes are capped in the descriptor.
  uint32_t at = 0, count = 0;
  std::vector<uint8_t> a(512, 1), b(512, 1);
  for (int i = 0; i < 20; ++i) b[40 + i] = 2;
  std::vector<uint8_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  EXPECT_EQ(Disk_Compare_Sector_Copies(both.data(), 512, &at, &count), 1);
  EXPECT_EQ(at, 40u);
  EXPECT_EQ(count, 20u);
  // A difference at offset 0 still ends at the first equal byte.
  both[512] = 9;
  EXPECT_EQ(Disk_Compare_Sector_Copies(both.data(), 512, &at, &count), 1);
  EXPECT_EQ(at, 0u);
  EXPECT_EQ(count, 1u);
}

TEST_F(DskLoad, DoubleStepImageLandsOnConsecutiveTracks) {
  std::vector<FixTrack> tracks;
  for (uint8_t c = 0; c < 4; ++c) {
    FixTrack t = Data_Track(c);
    t.Track = static_cast<uint8_t>(2 * c);  // blocks numbered 0, 2, 4, 6
    tracks.push_back(t);
  }
  const std::vector<uint8_t> image = Extended_Image(tracks);
  ASSERT_EQ(Disk_DSK_Load(image.data(), static_cast<uint32_t>(image.size()), 0), 1);
  for (uint8_t c = 0; c < 4; ++c) {
    const RawSector f = Find_Sector(Raw(0, 0, c), 0xC1);
    ASSERT_GE(f.ID_Mark, 0) << int(c);
    EXPECT_EQ(Raw(0, 0, c)[f.ID_Mark + 4], c);
  }
  EXPECT_LT(Find_Sector(Raw(0, 0, 6), 0xC1).ID_Mark, 0) << "nothing laid out at the block's own number";
}

TEST_F(DskLoad, TrackOfFortyOneSectorsIsRefusedEarlierTracksKept) {
  FixTrack big = Uniform_Track(41, 0, 10);
  big.Track = 1;
  const std::vector<uint8_t> image = Extended_Image({Data_Track(0), big});
  Drain_Console();
  DiskInfo info;
  std::memset(&info, 0xAB, sizeof info);
  EXPECT_EQ(Core_Disk_Load_DSK_File(New_Request(0, image), &info), 0);
  EXPECT_TRUE(Console_Has(Drain_Console(), "Nombre secteurs par piste > 40"));
  // The core gives the drive back as it was, empty here.
  EXPECT_LT(Find_Sector(Raw(0, 0, 0), 0xC1).Data_Mark, 0) << "the drive holds what it held";
  EXPECT_EQ(Disk_Geometry.Drive_Image[0], nullptr) << "the drive holds no disk";
  EXPECT_EQ(info.Image, nullptr);
  EXPECT_EQ(info.Image_Size, 0u);
  EXPECT_EQ(info.Tracks, 0);
  EXPECT_EQ(Alloc_Block_Counters[Alloc_Tag_Disk_Image], 0);
  // The reader itself stops at the bad track, the tracks before it laid out.
  EXPECT_EQ(Disk_DSK_Load(image.data(), static_cast<uint32_t>(image.size()), 0), 0);
  Drain_Console();
  EXPECT_GE(Find_Sector(Raw(0, 0, 0), 0xC1).Data_Mark, 0) << "track 0 stays laid out";
}

TEST_F(DskLoad, TruncatedOrMangledFilesAreRefused) {
  CPC_REQUIRE_TESTDATA(path, "media/kfguns.dsk");
  const std::vector<uint8_t> good = testsupport::Read_File(path);
  ASSERT_EQ(good.size(), 204544u);
  struct Case {
    const char* name;
    size_t keep;  // bytes kept
    int poke_at;  // -1 none
    uint8_t value;
  };
  const Case cases[] = {
      {"last sector cut by one byte", good.size() - 1, -1, 0},
      {"cut inside a sector list", 256 + 20, -1, 0},
      {"header only", 256, -1, 0},
      {"too short for a header", 40, -1, 0},
      {"no signature", good.size(), 0, 'X'},
      {"zero sides", good.size(), 49, 0},
      {"three sides", good.size(), 49, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad(good.begin(), good.begin() + static_cast<long>(c.keep));
    if (c.poke_at >= 0) bad[static_cast<size_t>(c.poke_at)] = c.value;
    Drain_Console();
    DiskInfo info;
    EXPECT_EQ(Core_Disk_Load_DSK_File(New_Request(0, bad), &info), 0);
    EXPECT_FALSE(Drain_Console().empty()) << "a console line says why";
    EXPECT_EQ(Disk_Geometry.Drive_Image[0], nullptr);
    EXPECT_EQ(Disk_Geometry.Drive_Tracks[0], 0);
  }
  EXPECT_EQ(Alloc_Block_Counters[Alloc_Tag_Disk_Image], 0);
}

TEST_F(DskLoad, HostileHeaderValuesStayInsideTheBuffers) {
  // Every byte of the header and of the first Track-Info, and the sector sizes, set to
  // extreme values: each load either succeeds or refuses, never reads or writes outside.
  std::vector<FixTrack> tracks = {Data_Track(0), Data_Track(1)};
  const std::vector<uint8_t> base = Extended_Image(tracks);
  const int offsets[] = {48, 49, 52, 53, 256 + 16, 256 + 17, 256 + 19, 256 + 20, 256 + 21, 256 + 22,
                         256 + 24 + 3, 256 + 24 + 6, 256 + 24 + 7, 256 + 24 + 5, 256 + 8 * 8 + 24 + 7};
  for (int off : offsets) {
    for (uint8_t v : {0x00, 0x01, 0x1D, 0x28, 0x29, 0x7F, 0x80, 0xFF}) {
      std::vector<uint8_t> bad = base;
      bad[static_cast<size_t>(off)] = v;
      DiskInfo info;
      // Into an empty drive, which a refused file leaves empty.
      Core_Disk_Eject(0);
      const int32_t r = Core_Disk_Load_DSK_File(New_Request(0, bad), &info);
      EXPECT_EQ(r == 1, Disk_Geometry.Drive_Image[0] != nullptr) << off << " " << int(v);
      EXPECT_LE(Disk_Geometry.Drive_Tracks[0], 80) << off;
    }
  }
  Drain_Console();
}

TEST_F(DskLoad, HeaderCountCutToTheBlocksFound) {
  std::vector<FixTrack> tracks;
  for (uint8_t t = 0; t < 40; ++t) tracks.push_back(Data_Track(t));
  const std::vector<uint8_t> image = Extended_Image(tracks, 1, 42);
  ASSERT_EQ(Disk_DSK_Load(image.data(), static_cast<uint32_t>(image.size()), 0), 1);
  EXPECT_EQ(Disk_Geometry.Drive_Tracks[0], 40);
  DskDiskInfo info;
  // "EXTENDED" one byte in is not a DSK.
  std::vector<uint8_t> shifted(1, ' ');
  shifted.insert(shifted.end(), image.begin(), image.end());
  EXPECT_EQ(Disk_DSK_Check_Header(shifted.data(), static_cast<uint32_t>(shifted.size()), &info), 0);
  EXPECT_EQ(info.Kind, -1);
}

TEST_F(DskLoad, ThirtySectorBlockKeepsItsDataAt512) {
  FixTrack t = Uniform_Track(30, 0, 4);
  const std::vector<uint8_t> image = Extended_Image({t});
  DskTrackInfo info;
  ASSERT_EQ(Disk_DSK_Parse_Track_Info(image.data() + 256, static_cast<uint32_t>(image.size() - 256), 1, &info), 1);
  EXPECT_EQ(info.Sectors[0].Data_Offset, 512u);
  EXPECT_EQ(info.Sectors[29].Data_Offset, 512u + 29 * 128);
  ASSERT_EQ(Disk_DSK_Load(image.data(), static_cast<uint32_t>(image.size()), 0), 1);
  const RawSector last = Find_Sector(Raw(0, 0, 0), 30);
  ASSERT_GE(last.Data_Mark, 0);
  EXPECT_EQ(0, std::memcmp(Raw(0, 0, 0) + last.Data_Mark + 4, t.Sectors[29].Data.data(), 128));
}

TEST_F(DskLoad, TwoSidedImageWhoseLastBlockIsSideZero) {
  // Tracks 0 and 1 on both sides, then track 2 side 0 only, the file ending before the
  // side 1 block its header promises: the last block serves both sides.
  std::vector<FixTrack> tracks = {Data_Track(0, 0), Data_Track(0, 1), Data_Track(1, 0), Data_Track(1, 1),
                                  Data_Track(2, 0)};
  std::vector<uint8_t> image = Extended_Image(tracks, 2, 3);
  image[52 + 5] = image[52 + 4];
  ASSERT_EQ(Disk_DSK_Load(image.data(), static_cast<uint32_t>(image.size()), 0), 1);
  EXPECT_EQ(Disk_Geometry.Drive_Sides[0], 2);
  EXPECT_EQ(Disk_Geometry.Drive_Tracks[0], 3);
  EXPECT_EQ(0, std::memcmp(Raw(0, 0, 2), Raw(0, 1, 2), Disk_Default_Track_Length));
  EXPECT_NE(0, std::memcmp(Raw(0, 0, 1), Raw(0, 1, 1), Disk_Default_Track_Length));
  EXPECT_EQ(Disk_Geometry.Drive_Side_B[0], 0u) << "both sides stay reachable by the head";
}

// Every sector of every real image, read back through the controller's READ DATA, gives
// the bytes the file stores.
TEST_F(DskLoad, RealImagesReadBackThroughTheController) {
  struct Case {
    const char* file;
    uint8_t tracks, sides;
    bool check_all;  // protected disks: only the plain sectors are checked
  };
  const Case cases[] = {
      {"media/kfguns.dsk", 42, 1, true},
      {"media/test-cat_standard.dsk", 39, 1, true},
      {"media/moody.dsk", 42, 1, true},
      {"media/crtc_demo_double_sided_80t.dsk", 80, 2, false},
      {"media/wake_up_revision2012.dsk", 40, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CPC_REQUIRE_TESTDATA(path, c.file);
    const std::vector<uint8_t> file = testsupport::Read_File(path);
    DiskInfo info;
    ASSERT_EQ(Core_Disk_Load_DSK_File(New_Request(0, file), &info), 1);
    EXPECT_EQ(info.Tracks, c.tracks);
    EXPECT_EQ(info.Sides, c.sides);
    EXPECT_EQ(info.Image_Size, file.size());
    DskDiskInfo disk;
    DskTrackLocation where;
    ASSERT_EQ(Disk_DSK_Parse_Disk_Info(file.data(), static_cast<uint32_t>(file.size()), &disk, &where), 1);
    Session session;
    int checked = 0;
    for (uint8_t t : {0, 1, 2, 20, 38}) {
      for (uint8_t s = 0; s < c.sides; ++s) {
        DskTrackInfo ti;
        const uint32_t off = 256 + where.Blocks[s][t].Offset;
        ASSERT_EQ(Disk_DSK_Parse_Track_Info(file.data() + off, static_cast<uint32_t>(file.size() - off), disk.Kind, &ti), 1);
        for (uint32_t i = 0; i < ti.Sector_Count && i < 3; ++i) {
          const DskSectorInfo& e = ti.Sectors[i];
          const uint32_t size = 128u << e.N;
          if (e.N > 5 || e.ST1 != 0 || e.ST2 != 0 || (disk.Kind == 1 && e.Actual_Length != size)) continue;
          if (e.C != ti.Track) continue;
          const fdctest::Outcome o = session.Read(0, e.C, s, e.R, e.N);
          ASSERT_EQ(o.Result.size(), 7u) << int(t) << " " << std::hex << int(e.R);
          EXPECT_EQ(o.Result[1], 0x80) << "end of cylinder only, track " << int(t) << " R " << std::hex << int(e.R);
          ASSERT_EQ(o.Data.size(), size);
          EXPECT_EQ(0, std::memcmp(o.Data.data(), file.data() + off + e.Data_Offset, size))
              << "track " << int(t) << " side " << int(s) << " R " << std::hex << int(e.R);
          ++checked;
        }
      }
    }
    EXPECT_GT(checked, c.check_all ? 10 : 3);
  }
}

// Protected-disk layouts: a sector whose stored data runs past its size carries the bytes
// up to the next ID field as a tail; a long sector whose data holds an ID field carries
// that ID, and the next sector's GAP2 comes from the bytes stored after it.
TEST_F(DskLoad, TailsAndCarriedIDFields) {
  {
    FixTrack t = Data_Track(0);
    t.Sectors.resize(2);
    std::vector<uint8_t>& d = t.Sectors[0].Data;
    d = Pattern_Bytes(1000, 7);  // not a multiple of the size: not a weak sector
    for (int i = 0; i < 12; ++i) d[700 + i] = 0;
    d[712] = d[713] = d[714] = 0xA1;
    d[715] = 0xFE;
    const std::vector<uint8_t> image = Extended_Image({t});
    ASSERT_EQ(Disk_DSK_Load(image.data(), static_cast<uint32_t>(image.size()), 0), 1);
    const uint8_t* raw = Raw(0, 0, 0);
    const RawSector first = Find_Sector(raw, t.Sectors[0].R);
    const RawSector second = Find_Sector(raw, t.Sectors[1].R);
    ASSERT_GE(first.Data_Mark, 0);
    const long data = first.Data_Mark + 4;
    EXPECT_EQ(0, std::memcmp(raw + data, d.data(), 700)) << "512 data bytes, then the tail up to the ID pattern";
    EXPECT_EQ(second.ID_Mark, data + 700 + 12) << "no CRC or GAP3 after a tail";
  }
  {
    FixTrack t = Data_Track(0);
    t.Sectors.resize(2);
    t.Sectors[0].N = 6;
    std::vector<uint8_t>& d = t.Sectors[0].Data;
    d = Pattern_Bytes(8192, 9);
    for (int i = 0; i < 12; ++i) d[3000 + i] = 0;
    d[3012] = d[3013] = d[3014] = 0xA1;
    d[3015] = 0xFE;
    const std::vector<uint8_t> image = Extended_Image({t});
    ASSERT_EQ(Disk_DSK_Load(image.data(), static_cast<uint32_t>(image.size()), 0), 1);
    const uint8_t* raw = Raw(0, 0, 0);
    const RawSector first = Find_Sector(raw, t.Sectors[0].R);
    const RawSector second = Find_Sector(raw, t.Sectors[1].R);
    ASSERT_GE(second.ID_Mark, 0);
    EXPECT_EQ(second.ID_Mark, first.Data_Mark + 4 + 3000 + 12) << "the data stops where the carried ID starts";
    EXPECT_EQ(0, std::memcmp(raw + second.ID_Mark + 10, d.data() + 3022, 22)) << "GAP2 taken from the stored bytes";
    EXPECT_EQ(0, std::memcmp(raw + second.Data_Mark + 4, t.Sectors[1].Data.data(), 512));
  }
}

namespace {

// A standard image: every block padded to one size, given in the header.
std::vector<uint8_t> Standard_Image(const std::vector<FixTrack>& tracks, uint8_t sides, uint16_t header_size = 0) {
  std::vector<uint8_t> out(256, 0);
  std::memcpy(out.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
  out[48] = static_cast<uint8_t>(tracks.size() / sides);
  out[49] = sides;
  size_t size = 0;
  std::vector<std::vector<uint8_t>> blocks;
  for (const FixTrack& t : tracks) {
    blocks.emplace_back();
    Put_Track_Info(blocks.back(), t);
    size = std::max(size, (blocks.back().size() + 255) & ~size_t{255});
  }
  const uint16_t stated = header_size != 0 ? header_size : static_cast<uint16_t>(size);
  out[50] = stated & 0xFF;
  out[51] = stated >> 8;
  for (auto& b : blocks) {
    b.resize(size, 0);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// True when every sector of `t` is in the raw track with its stored bytes.
bool Track_Holds(uint32_t side, uint32_t track, const FixTrack& t) {
  for (const FixSector& s : t.Sectors) {
    const RawSector f = Find_Sector(Raw(0, side, track), s.R);
    if (f.Data_Mark < 0 || Raw(0, side, track)[f.ID_Mark + 4] != s.C ||
        std::memcmp(Raw(0, side, track) + f.Data_Mark + 4, s.Data.data(), s.Data.size()) != 0) {
      return false;
    }
  }
  return true;
}

bool Unformatted(uint32_t side, uint32_t track) {
  return Find(Raw(0, side, track), 0, Disk_Track_Capacity, {0xA1, 0xA1, 0xA1, 0xFE}) < 0;
}

}  // namespace

// Blocks are where the header's sizes put them: sector data that spells the block tag
// stays data, an extended image's track of size 0 stays unformatted, and only a file
// whose sizes lead nowhere falls back to finding its blocks by their tags.
TEST_F(DskLoad, BlocksAreLocatedByTheHeaderSizes) {
  // Sector C2 of track 1 holds a whole Track-Info block's text, C5 the tag at its end.
  FixTrack spelled = Data_Track(1);
  std::vector<uint8_t> fake;
  Put_Track_Info(fake, Data_Track(7));
  std::memcpy(spelled.Sectors[2].Data.data(), fake.data(), 256);
  std::memcpy(spelled.Sectors[8].Data.data() + 512 - 10, "Track-Info", 10);
  const std::vector<FixTrack> three = {Data_Track(0), spelled, Data_Track(2)};
  const std::vector<FixTrack> two_sided = {Data_Track(0, 0), Data_Track(0, 1), Data_Track(1, 0), Data_Track(1, 1)};

  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    uint8_t tracks, sides;
    std::vector<std::pair<int, int>> unformatted;  // (side, track)
    const std::vector<FixTrack>* laid;             // expected at (side, track) in order, unless unformatted
  };
  std::vector<Case> cases;
  cases.push_back({"extended, a sector spells the tag", Extended_Image(three), 3, 1, {}, &three});
  cases.push_back({"standard, a sector spells the tag", Standard_Image(three, 1), 3, 1, {}, &three});
  {
    // Track 1's entry says 0: no block. The blocks after it keep their tracks.
    std::vector<uint8_t> image = Extended_Image({Data_Track(0), Data_Track(2)});
    image[48] = 3;
    image[52 + 2] = image[52 + 1];
    image[52 + 1] = 0;
    static const std::vector<FixTrack> gap = {Data_Track(0), FixTrack{}, Data_Track(2)};
    cases.push_back({"extended, track 1 unformatted", image, 3, 1, {{0, 1}}, &gap});
  }
  {
    std::vector<uint8_t> image = Extended_Image({Data_Track(0, 0), Data_Track(0, 1), Data_Track(1, 0)}, 2, 2);
    cases.push_back({"two sides, side 1 of the last track unformatted", image, 2, 2, {{1, 1}}, &two_sided});
  }
  {
    // Damaged in the wild: the header's size is off by 256; the tags still lead.
    std::vector<FixTrack> plain = {Data_Track(0), Data_Track(1), Data_Track(2)};
    static const std::vector<FixTrack> kept = plain;
    cases.push_back({"standard, wrong track size", Standard_Image(plain, 1, 4864 + 256), 3, 1, {}, &kept});
    std::vector<uint8_t> image = Extended_Image(plain);
    image[52 + 1] = 0x20;
    cases.push_back({"extended, wrong size entry", image, 3, 1, {}, &kept});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Disk_DSK_Load(c.image.data(), static_cast<uint32_t>(c.image.size()), 0), 1);
    EXPECT_EQ(Disk_Geometry.Drive_Tracks[0], c.tracks);
    EXPECT_EQ(Disk_Geometry.Drive_Sides[0], c.sides);
    for (uint32_t i = 0; i < c.laid->size(); ++i) {
      const uint32_t side = i % c.sides, track = i / c.sides;
      const bool blank = std::find(c.unformatted.begin(), c.unformatted.end(),
                                   std::make_pair(static_cast<int>(side), static_cast<int>(track))) != c.unformatted.end();
      if (blank) {
        EXPECT_TRUE(Unformatted(side, track)) << "side " << side << " track " << track;
      } else {
        EXPECT_TRUE(Track_Holds(side, track, (*c.laid)[i])) << "side " << side << " track " << track;
      }
    }
  }
}

// The console dump of a raw track: its title, then lines of 16 bytes after their
// offset, sent in pieces that end on the byte taking a piece to 1,000 characters.
TEST_F(DskLoad, TrackDumpLinesAndPieces) {
  const uint8_t bytes[18] = {0x00, 0x01, 0x0A, 0x10, 0x4E, 0x7F, 0x80, 0xA1, 0xC2,
                             0xE5, 0xF0, 0xFE, 0xFF, 0x33, 0x44, 0x5B, 0x6C, 0xD9};
  Disk_Console_Dump_Track(bytes, sizeof bytes, 7);
  std::vector<std::string> pieces = Drain_Console();
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0],
            "\r\n------ DISK IMAGE TRACK 7------- \r\n"
            "\r\n0000 : 00 01 0A 10 4E 7F 80 A1 C2 E5 F0 FE FF 33 44 5B "
            "\r\n0010 : 6C D9 ");

  // A whole track: 391 lines, 57 characters each but the last (ten bytes).
  std::vector<uint8_t> track(6250);
  for (size_t i = 0; i < track.size(); ++i) track[i] = static_cast<uint8_t>(i * 37);
  Disk_Console_Dump_Track(track.data(), static_cast<uint32_t>(track.size()), 40);
  pieces = Drain_Console();
  ASSERT_GT(pieces.size(), 1u);
  std::string whole;
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (k + 1 < pieces.size()) {
      EXPECT_GE(pieces[k].size(), 1000u) << "piece " << k;
      EXPECT_LT(pieces[k].size(), 1012u) << "piece " << k;
    }
    whole += pieces[k];
  }
  const std::string title = "\r\n------ DISK IMAGE TRACK 40------- \r\n";
  ASSERT_EQ(whole.compare(0, title.size(), title), 0);
  EXPECT_EQ(whole.size(), title.size() + 390 * 57 + 9 + 10 * 3);
  EXPECT_EQ(whole.substr(title.size() + 100 * 57, 57),
            "\r\n0640 : 40 65 8A AF D4 F9 1E 43 68 8D B2 D7 FC 21 46 6B ");
  EXPECT_EQ(whole.substr(whole.size() - 39), "\r\n1860 : E0 05 2A 4F 74 99 BE E3 08 2D ");
}
