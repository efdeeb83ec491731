/*
 * Tests IPF loading on files built in memory by the ipf_writer helpers: container checks that
 * refuse damaged or inconsistent chunks without keeping anything, a sweep of extreme field values,
 * and the decoding of cell streams into raw track bytes. Chunks walks a built file to find each
 * chunk's offset, so a test can corrupt one field and reseal that chunk's CRC with Seal, leaving
 * the loader exactly one fault to meet. Decode tests call IPF_Write_Cells, IPF_Decode_Data_Area,
 * IPF_Find_Sectors and IPF_Cells_To_Raw directly; the others load through Core_Disk_Load_IPF_File
 * and read sectors back with a Session.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/disk/ipf.h"
#include "tests/core/disk/dsk_fixture.h"
#include "tests/core/disk/ipf_writer.h"

using namespace dsktest;
using namespace ipftest;

namespace {

class IpfContainer : public DriveTest {
 protected:
  // Loads through the core into an empty drive; on refusal nothing may be kept.
  static void Expect_Refused(const std::vector<uint8_t>& file, const char* name) {
    // Drive 0 is ejected first, so any image, track count or allocation seen afterwards could only
    // come from this load.
    SCOPED_TRACE(name);
    Core_Disk_Eject(0);
    Drain_Console();
    DiskInfo info;
    EXPECT_EQ(Core_Disk_Load_IPF_File(New_Request(0, file, "T.IPF"), &info), 0);
    EXPECT_FALSE(Drain_Console().empty()) << "a console line says why";
    EXPECT_EQ(Disk_Geometry.Drive_Image[0], nullptr);
    EXPECT_EQ(Disk_Geometry.Drive_Tracks[0], 0);
    EXPECT_EQ(Alloc_Block_Counters[Alloc_Tag_Disk_Image], 0);
    const uint8_t* block = Disk_Drive_Block(0);
    // Sampling every 61st byte of the drive's block checks that no decoded data was left behind.
    for (uint32_t i = 0; i < Disk_Drive_Bytes; i += 61) ASSERT_EQ(block[i], 0) << i;
  }
};

// Decode tests share the drive fixture but need no helpers of their own.
class IpfDecode : public DriveTest {};

std::vector<SectorSpec> Nine_Sectors(uint8_t c, uint8_t h = 0) {
  std::vector<SectorSpec> v;
  for (uint8_t r = 0xC1; r <= 0xC9; ++r) {
    SectorSpec s;
    s.C = c;
    s.H = h;
    s.R = r;
    // The seed mixes sector, cylinder and head so sectors differ across the disk: for cylinder 1,
    // head 1, sector 0xC1 it is 193 * 3 + 1 + 16 = 596, kept as 84 in a byte.
    s.Data = Pattern_Bytes(512, static_cast<uint8_t>(r * 3 + c + 16 * h));
    v.push_back(s);
  }
  return v;
}

std::vector<uint8_t> Small_Disk(uint32_t cylinders) {
  std::vector<TrackSpec> tracks;
  for (uint32_t c = 0; c < cylinders; ++c) {
    TrackSpec t;
    t.Cylinder = c;
    // One head-0 track per cylinder, each holding Nine_Sectors for that cylinder.
    t.Stream = Standard_Track(Nine_Sectors(static_cast<uint8_t>(c)));
    tracks.push_back(t);
  }
  // cylinders - 1 is the highest cylinder, 39 for the forty-cylinder disk.
  return File(tracks, cylinders - 1);
}

// Offsets of the chunks of a file, in order.
std::vector<size_t> Chunks(const std::vector<uint8_t>& f) {
  // Each chunk has a four-byte id and a 32-bit size at +4 that counts its 12-byte header; a DATA
  // chunk is followed by its data area, whose length sits at +12, so the walk skips that too.
  std::vector<size_t> at;
  size_t p = 0;
  // The walk stops once fewer than 12 bytes remain.
  while (p + 12 <= f.size()) {
    at.push_back(p);
    size_t next = p + Get32(&f[p + 4]);
    if (std::memcmp(&f[p], "DATA", 4) == 0) next += Get32(&f[p + 12]);
    // A size of zero, or one that wraps round, would not move p forward; this ends the walk
    // instead of looping.
    if (next <= p) break;
    p = next;
  }
  return at;
}

}  // namespace

TEST_F(IpfContainer, ValidFileLoadsWithItsGeometry) {
  const std::vector<uint8_t> file = Small_Disk(40);
  EXPECT_EQ(IPF_Check_Header(file.data(), static_cast<uint32_t>(file.size())), 1);
  EXPECT_EQ(Core_Disk_Check_File(file.data(), static_cast<uint32_t>(file.size())), File_Kind_IPF);
  DiskInfo info;
  ASSERT_EQ(Core_Disk_Load_IPF_File(New_Request(0, file, "T.IPF"), &info), 1);
  EXPECT_EQ(info.Tracks, 40) << "forty cylinders";
  EXPECT_EQ(info.Sides, 1);
  EXPECT_EQ(info.Side_B, 0);
  EXPECT_EQ(Disk_Geometry.Drive_Track_Length[0], 6410);
  EXPECT_GE(Find_Sector(Raw(0, 0, 39), 0xC9).Data_Mark, 0);
  // Raw track 40 begins with zero, since a forty-cylinder file fills only tracks 0 to 39.
  EXPECT_EQ(Raw(0, 0, 40)[0], 0) << "no track beyond the image";
}

TEST_F(IpfContainer, RefusedFilesKeepNothing) {
  const std::vector<uint8_t> good = Small_Disk(2);
  const std::vector<size_t> at = Chunks(good);
  // So at[1] is INFO, at[2] the first IMGE, and at[4] and at[5] the two DATA chunks.
  ASSERT_EQ(at.size(), 6u);  // CAPS INFO IMGE IMGE DATA DATA
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases;
  // A file holding only its 12-byte CAPS chunk, and a good file cut to 12 bytes, both lack the
  // chunks a load needs.
  cases.push_back({"12 bytes: a CAPS chunk alone", Caps()});
  cases.push_back({"first 12 bytes of a good file", std::vector<uint8_t>(good.begin(), good.begin() + 12)});
  {
    std::vector<uint8_t> f = good;
    // Without Seal the chunk CRC no longer matches, so even the header check and the file-kind
    // probe reject it.
    f[at[1] + 12 + 30] ^= 1;  // INFO body byte, CRC not updated
    EXPECT_EQ(IPF_Check_Header(f.data(), static_cast<uint32_t>(f.size())), 0);
    EXPECT_NE(Core_Disk_Check_File(f.data(), static_cast<uint32_t>(f.size())), File_Kind_IPF);
    cases.push_back({"bad CRC on the second chunk", f});
  }
  for (uint32_t size : {0u, 1u, 5u, 11u}) {
    std::vector<uint8_t> f = good;
    // Sizes 0 to 11 are smaller than the 12-byte chunk header; Seal recomputes the CRC so only the
    // size is wrong.
    Set32(&f[at[1] + 4], size);
    Seal(f, at[1]);
    cases.push_back({"chunk of size 0 to 11", f});
  }
  {
    std::vector<uint8_t> f = good;
    std::memcpy(&f[at[1]], "XYZW", 4);
    Seal(f, at[1]);
    cases.push_back({"unknown chunk id", f});
  }
  // A track too long, a 1,001st IMGE and cylinders from 80 on do not refuse a file
  // (IpfRevolutions.ContainerLimitsKeepTheRestOfTheFile).
  struct Range {
    // Each range builds CAPS, INFO and one IMGE whose cylinder, head or INFO range breaks the rule
    // named.
    const char* name;
    uint32_t min_cyl, max_cyl, min_head, max_head, cyl, head;
  };
  for (const Range& r : {Range{"cylinder above INFO's range", 0, 1, 0, 0, 2, 0},
                         Range{"head above INFO's range", 0, 1, 0, 0, 0, 1},
                         Range{"three heads", 0, 1, 0, 2, 0, 0},
                         Range{"maximum below minimum", 5, 1, 0, 0, 0, 0}}) {
    std::vector<uint8_t> f = Caps();
    const std::vector<uint8_t> info = Info(1, r.min_cyl, r.max_cyl, r.min_head, r.max_head);
    const std::vector<uint8_t> imge = Imge(r.cyl, r.head, 0, 1000, 0, 1);
    f.insert(f.end(), info.begin(), info.end());
    f.insert(f.end(), imge.begin(), imge.end());
    cases.push_back({r.name, f});
  }
  {
    std::vector<uint8_t> f = good;
    // The first DATA chunk's area length at +12 is set far beyond the file.
    Set32(&f[at[4] + 12], 0x7FFFFFFF);  // data length past the file
    Seal(f, at[4]);
    cases.push_back({"data area past the end of the file", f});
  }
  {
    std::vector<uint8_t> f = good;
    // The area starts 28 bytes into a DATA chunk; flipping a bit without recomputing the area CRC
    // leaves that CRC wrong.
    f[at[5] + 28 + 40] ^= 0x10;  // a byte of the second data area
    cases.push_back({"data area CRC", f});
  }
  {
    // Block count asking for more descriptors than the data area holds.
    std::vector<uint8_t> f = good;
    // Seal keeps the IMGE chunk's CRC valid, so only the count at body offset 40 is at fault.
    Set32(&f[at[2] + 12 + 40], 0x10000000);
    Seal(f, at[2]);
    cases.push_back({"block descriptors past the area", f});
  }
  {
    std::vector<uint8_t> f = good;
    Set32(&f[at[4] + 28 + 28], 0x00FFFFFF);  // data stream offset past the area
    // The word at +20 of a DATA chunk holds its area CRC; recomputing it over the area and then
    // sealing leaves only the stream offset wrong.
    Set32(&f[at[4] + 12 + 8], Crc32(&f[at[4] + 28], Get32(&f[at[4] + 12])));
    Seal(f, at[4]);
    cases.push_back({"data stream past the area", f});
  }
  // Every case must be refused with nothing left in drive 0.
  for (const Case& c : cases) Expect_Refused(c.file, c.name);
}

TEST_F(IpfContainer, ExtremeFieldValuesNeverLeaveTheBuffers) {
  // Every word of every chunk body set to extreme values, CRCs recomputed: a load either
  // succeeds or refuses, always inside its buffers (the sanitiser build checks).
  const std::vector<uint8_t> good = Small_Disk(2);
  // Chunks from at[1] on are swept; the CAPS chunk at at[0] is left alone.
  const std::vector<size_t> at = Chunks(good);
  for (size_t c = 1; c < at.size(); ++c) {
    // The body is the chunk size less its 12-byte header, and the sweep covers at most its first
    // 56 bytes, 14 words.
    const uint32_t body = Get32(&good[at[c] + 4]) - 12;
    for (uint32_t w = 0; w + 4 <= body && w < 56; w += 4) {
      // Values sit on either side of 80 and of 0x40000, and the 32-bit extremes probe overflow in
      // sizes and offsets.
      for (uint32_t v : {0u, 1u, 2u, 79u, 80u, 0x3FFFFu, 0x40000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        std::vector<uint8_t> f = good;
        Set32(&f[at[c] + 12 + w], v);
        Seal(f, at[c]);
        DiskInfo info;
        // Into an empty drive, which a refused file leaves empty.
        Core_Disk_Eject(0);
        const int32_t r = Core_Disk_Load_IPF_File(New_Request(0, f), &info);
        // A success and a present drive image must go together; a refusal keeps nothing.
        EXPECT_EQ(r == 1, Disk_Geometry.Drive_Image[0] != nullptr);
      }
    }
  }
  // The data areas' descriptor and stream bytes too.
  const size_t area = at[4] + 28;
  const uint32_t length = Get32(&good[at[4] + 12]);
  // Single bytes of the first data area's first 64 bytes are changed, with the area CRC and chunk
  // CRC recomputed so the decoder, not a CRC check, meets each value; the load's result is not
  // checked.
  for (uint32_t off = 0; off < 64 && off < length; ++off) {
    for (uint8_t v : {0x00, 0x1F, 0x25, 0xE5, 0xFF}) {
      std::vector<uint8_t> f = good;
      f[area + off] = v;
      Set32(&f[at[4] + 12 + 8], Crc32(&f[area], length));
      Seal(f, at[4]);
      DiskInfo info;
      Core_Disk_Load_IPF_File(New_Request(0, f), &info);
    }
  }
  // Console output from all those loads is discarded.
  Drain_Console();
}

TEST_F(IpfDecode, CellPairs) {
  struct Case {
    uint8_t before, byte;
    std::vector<uint8_t> cells;
  };
  // Each case gives the cell before position 0 and the byte written; bits go most significant
  // first as clock, data pairs, and a clock cell is 1 only between two 0 data bits, so 0x00 after
  // a 1 starts 0, 0.
  const Case cases[] = {
      {0, 0x00, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
      {1, 0x00, {0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
      {0, 0xFF, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
      {1, 0x4E, {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> cells(32, 255);
    // Position 0's previous cell is read from the end of the buffer, here cell 31.
    cells[31] = c.before;  // the cell before position 0 is the last one
    // The return is the position after the written cells: 0 + 16 = 16.
    EXPECT_EQ(IPF_Write_Cells(cells, 0, c.byte, 16), 16u);
    EXPECT_EQ(std::vector<uint8_t>(cells.begin(), cells.begin() + 16), c.cells) << std::hex << int(c.byte);
  }
  // A partial byte, wrapping at the end of the buffer.
  std::vector<uint8_t> cells(20, 255);
  // Cell 17 is a 1 data cell, so the first clock cell written at 18 must be 0.
  cells[17] = 1;
  // Four cells from 18 fill 18 and 19, then wrap to 0 and 1; the returned 2 is 18 + 4 wrapped
  // round the 20-cell buffer, and cell 2 stays at 255.
  EXPECT_EQ(IPF_Write_Cells(cells, 18, 0x00, 4), 2u);
  EXPECT_EQ(cells[18], 0);
  EXPECT_EQ(cells[19], 0);
  EXPECT_EQ(cells[0], 1);
  EXPECT_EQ(cells[1], 0);
  EXPECT_EQ(cells[2], 255);
}

TEST_F(IpfDecode, FuzzyFiveHundredTwelveByteArea) {
  TrackStream t;
  t.Weak(512);
  const std::vector<uint8_t> area = Data_Area(t, 8192);
  std::vector<uint8_t> cells(8192, 255);
  // The last cell stands as the cell before position 0 and is set to 0.
  cells.back() = 0;
  ASSERT_EQ(IPF_Decode_Data_Area(area.data(), static_cast<uint32_t>(area.size()), 1, 1, cells, 0), 1);
  for (int b = 0; b < 257; ++b) {
    uint8_t v = 0;
    // Each byte is read from the odd cells of its 16, the data cells, most significant first.
    for (int i = 0; i < 8; ++i) v = static_cast<uint8_t>(v << 1 | cells[16 * b + 2 * i + 1]);
    ASSERT_EQ(v, 0xE5) << b;
  }
  // Past the first 257 bytes every cell must be marked weak.
  for (size_t i = 257 * 16; i < 8192; ++i) ASSERT_EQ(cells[i], Ipf_Cell_Weak) << i;
}

TEST_F(IpfDecode, TrackWithoutIndexStartsBeforeItsFirstField) {
  // Built without an index mark; with 100 passed here the first ID field lands at cell 1,600, as
  // the checks below expect.
  TrackStream t = Standard_Track(Nine_Sectors(0), false, 100);
  std::vector<uint8_t> cells(100000, 255);
  const std::vector<uint8_t> area = Data_Area(t, 100000);
  ASSERT_EQ(IPF_Decode_Data_Area(area.data(), static_cast<uint32_t>(area.size()), 1, 1, cells, 0), 1);
  IpfSectorMap map;
  IPF_Find_Sectors(cells, &map);
  EXPECT_FALSE(map.Has_Index);
  ASSERT_EQ(map.Count, 9u);
  EXPECT_EQ(map.Sectors[0].ID_Field, 1600u);
  // With its index mark the same track starts 1,472 cells before the mark.
  {
    TrackStream indexed = Standard_Track(Nine_Sectors(0), true, 100);
    std::vector<uint8_t> c2(100000, 255);
    const std::vector<uint8_t> a2 = Data_Area(indexed, 100000);
    ASSERT_EQ(IPF_Decode_Data_Area(a2.data(), static_cast<uint32_t>(a2.size()), 1, 1, c2, 0), 1);
    IpfSectorMap m2;
    IPF_Find_Sectors(c2, &m2);
    EXPECT_TRUE(m2.Has_Index);
    EXPECT_EQ(m2.Index_Field, 100 * 16);
    // The index field at 1,600 plus 12 bytes gives 112 * 16 = 1,792 cells, and 1,792 - 1,472 =
    // 320.
    EXPECT_EQ(m2.Start, 112u * 16 - 1472);
  }
  // The track without an index starts 1,280 cells, 80 bytes, before its first ID field, so both
  // tracks start at cell 320.
  EXPECT_EQ(map.Start, 1600u - 1280u);
  EXPECT_EQ(map.Sectors[8].R, 0xC9);
  // From cell 320, raw byte 80 is the first ID field, (1,600 - 320) / 16; it holds 12 zero bytes
  // and then the A1 A1 A1 FE marks at 92, after a 0x4E gap byte at 79.
  std::vector<uint8_t> raw(Ipf_Raw_Track_Bytes);
  ASSERT_EQ(IPF_Cells_To_Raw(cells, raw.data()), 1);
  EXPECT_EQ(raw[79], 0x4E);
  for (int i = 80; i < 92; ++i) EXPECT_EQ(raw[i], 0x00) << i;
  EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 92, raw.begin() + 96), (std::vector<uint8_t>{0xA1, 0xA1, 0xA1, 0xFE}));
}

TEST_F(IpfDecode, WeakAreaDescriptor) {
  std::vector<SectorSpec> sectors = Nine_Sectors(0);
  // Sector index 2 gets a weak range starting at byte 100 of its data and 20 bytes long.
  sectors[2].Weak_From = 100;
  sectors[2].Weak_Count = 20;
  TrackSpec track;
  track.Stream = Standard_Track(sectors);
  const std::vector<uint8_t> file = File({track}, 0);
  DiskInfo info;
  ASSERT_EQ(Core_Disk_Load_IPF_File(New_Request(0, file), &info), 1);
  const uint8_t* raw = Raw(0, 0, 0);
  const RawSector weak = Find_Sector(raw, sectors[2].R);
  ASSERT_GE(weak.Data_Mark, 12);
  // The 12 bytes just before the weak sector's data mark hold the descriptor the loader writes for
  // it.
  EXPECT_EQ(std::vector<uint8_t>(raw + weak.Data_Mark - 12, raw + weak.Data_Mark),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x64, 0x00, 0x16}));
  const RawSector plain = Find_Sector(raw, sectors[3].R);
  // A sector without a weak range has those 12 bytes all zero.
  EXPECT_EQ(std::vector<uint8_t>(raw + plain.Data_Mark - 12, raw + plain.Data_Mark), std::vector<uint8_t>(12, 0));
}

TEST_F(IpfDecode, SyntheticDiskReadsBackThroughTheController) {
  std::vector<TrackSpec> tracks;
  for (uint32_t h = 0; h < 2; ++h) {
    for (uint32_t c = 0; c < 3; ++c) {
      TrackSpec t;
      t.Cylinder = c;
      t.Head = h;
      t.Stream = Standard_Track(Nine_Sectors(static_cast<uint8_t>(c), static_cast<uint8_t>(h)));
      tracks.push_back(t);
    }
  }
  // Three cylinders on each of two heads; 2 and 1 are the highest cylinder and head.
  const std::vector<uint8_t> file = File(tracks, 2, 1);
  DiskInfo info;
  ASSERT_EQ(Core_Disk_Load_IPF_File(New_Request(0, file), &info), 1);
  EXPECT_EQ(info.Sides, 2);
  Session session;
  // Every sector of all six tracks is read through the controller and compared with the pattern it
  // was built from.
  for (uint8_t h = 0; h < 2; ++h) {
    for (uint8_t c = 0; c < 3; ++c) {
      const std::vector<SectorSpec> want = Nine_Sectors(c, h);
      for (const SectorSpec& s : want) {
        const fdctest::Outcome o = session.Read(0, c, h, s.R);
        EXPECT_EQ(o.Data, s.Data) << int(h) << " " << int(c) << " " << std::hex << int(s.R);
        ASSERT_EQ(o.Result.size(), 7u);
        EXPECT_EQ(o.Result[1], 0x80);
        EXPECT_EQ(o.Result[2], 0x00) << "no CRC error";
      }
    }
  }
}

TEST_F(IpfContainer, RecordedRevolutionTracks) {
  std::vector<TrackSpec> tracks;
  for (uint32_t c = 0; c < 2; ++c) {
    TrackSpec t;
    t.Cylinder = c;
    t.Stream = Standard_Track(Nine_Sectors(static_cast<uint8_t>(c)));
    tracks.push_back(t);
  }
  // Revolution_File wraps the same two tracks as recorded revolutions.
  const std::vector<uint8_t> file = Revolution_File(tracks);
  EXPECT_EQ(Core_Disk_Check_File(file.data(), static_cast<uint32_t>(file.size())), File_Kind_IPF);
  DiskInfo info;
  ASSERT_EQ(Core_Disk_Load_IPF_File(New_Request(0, file), &info), 1);
  EXPECT_EQ(info.Tracks, 2);
  EXPECT_EQ(info.Sides, 1) << "no track on head 1";
  Session session;
  for (uint8_t c = 0; c < 2; ++c) {
    for (const SectorSpec& s : Nine_Sectors(c)) EXPECT_EQ(session.Read(0, c, 0, s.R).Data, s.Data) << int(c);
  }
  // A PACK chunk whose first word disagrees with its size refuses the file.
  std::vector<uint8_t> bad = file;
  // The PACK chunk starts at 12, right after the 12-byte CAPS chunk; its first body word becomes
  // 99 and the chunk is resealed.
  Set32(&bad[12 + 12], 99);
  Seal(bad, 12);
  Expect_Refused(bad, "PACK size");
  // Revolution data running past their area.
  bad = file;
  const std::vector<size_t> at = Chunks(file);
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(&file[at[3]]), 4), "DATA");
  const size_t area = at[3] + 28;
  // The word at area + 4 is set far beyond the area; the area CRC and chunk CRC are recomputed so
  // only that word is wrong.
  Set32(&bad[area + 4], 0x00FFFFFF);
  Set32(&bad[at[3] + 12 + 8], Crc32(&bad[area], Get32(&bad[at[3] + 12])));
  Seal(bad, at[3]);
  Expect_Refused(bad, "revolutions past their area");
}

TEST_F(IpfDecode, GapStreamsOfTheSecondEncoder) {
  // One block: no data, a 1,600-cell gap made of a forward stream (20 bytes of 0xAA), the
  // 0x4E middle and a backward stream (20 bytes of 0x00).
  std::vector<uint8_t> area;
  // The block descriptor is eight 32-bit words, 32 bytes, so the gap stream begins at offset 32.
  Put32(area, 0);
  Put32(area, 1600);  // gap cells
  Put32(area, 32);    // gap stream offset
  Put32(area, 0);
  Put32(area, 0);
  Put32(area, 3);     // forward and backward streams
  Put32(area, 0x4E);
  // Each gap stream is a two-byte length element, a three-byte sample element and a 0 end byte,
  // six bytes; the two end at 32 + 12.
  Put32(area, 32 + 12);  // data stream offset
  for (uint8_t sample : {0xAA, 0x00}) {
    // 160 bits is 20 bytes: the forward stream fills bytes 0..19 and the backward stream bytes
    // 80..99, leaving the 60 between for 0x4E.
    area.insert(area.end(), {static_cast<uint8_t>(1 | (1 << 5)), 160});  // length 160 bits
    area.insert(area.end(), {static_cast<uint8_t>(2 | (1 << 5)), 8, sample});  // width 8, sample
    area.push_back(0);
  }
  area.push_back(0);  // empty data stream
  std::vector<uint8_t> cells(1600, 255);
  // 1,600 cells hold exactly the gap's 100 bytes; the last cell is set to 0 as the cell before
  // position 0.
  cells.back() = 0;
  ASSERT_EQ(IPF_Decode_Data_Area(area.data(), static_cast<uint32_t>(area.size()), 1, 2, cells, 0), 1);
  auto byte_at = [&](size_t b) {
    uint8_t v = 0;
    for (int i = 0; i < 8; ++i) v = static_cast<uint8_t>(v << 1 | cells[16 * b + 2 * i + 1]);
    return v;
  };
  for (size_t b = 0; b < 20; ++b) EXPECT_EQ(byte_at(b), 0xAA) << b;
  for (size_t b = 20; b < 80; ++b) EXPECT_EQ(byte_at(b), 0x4E) << b;
  for (size_t b = 80; b < 100; ++b) EXPECT_EQ(byte_at(b), 0x00) << b;
  // Checks the clock cells as well: no two adjacent 1 cells anywhere, including at the joins
  // between the streams and the 0x4E middle.
  for (size_t i = 1; i < cells.size(); ++i) ASSERT_FALSE(cells[i] == 1 && cells[i - 1] == 1) << "valid MFM at " << i;
}
