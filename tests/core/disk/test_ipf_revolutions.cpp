// Tracks kept as recorded revolutions: the items that give every revolution after the
// first, their merge into one track with weak cells where the revolutions disagree, the
// tracks that cannot be built, the container's limits, and a weak sector read through
// the controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/disk/ipf.h"
#include "tests/core/disk/dsk_fixture.h"
#include "tests/core/disk/ipf_writer.h"

using namespace dsktest;
using namespace ipftest;

namespace {

class IpfRevolutions : public DriveTest {};

constexpr uint32_t Track_Cells = 100000;

std::vector<SectorSpec> Sectors(uint8_t c) {
  std::vector<SectorSpec> v;
  for (uint8_t k = 0; k < 9; ++k) {
    SectorSpec s;
    s.C = c;
    s.R = static_cast<uint8_t>(0xC1 + k);
    s.Data = Pattern_Bytes(512, static_cast<uint8_t>(7 * k + c));
    v.push_back(s);
  }
  return v;
}

std::vector<uint8_t> Cells(uint8_t c) { return Cells_Of(Standard_Track(Sectors(c)), Track_Cells); }

// The first cell of data byte `i` of the k-th sector of a standard track: every field of
// it is made of 16-cell bytes (146 before the first sector, 656 a sector, 60 of them
// before the data).
size_t Data_Cell(size_t k, size_t i) { return (146 + 656 * k + 60 + i) * 16; }

// A revolution captured from another place of the track.
std::vector<uint8_t> Turned(const std::vector<uint8_t>& cells, size_t by) {
  std::vector<uint8_t> out(cells.begin() + static_cast<long>(by), cells.end());
  out.insert(out.end(), cells.begin(), cells.begin() + static_cast<long>(by));
  return out;
}

// Every cell of `count` data bytes of sector k read otherwise, with `extra` cells more
// (the revolution slipped there), each as the last one read otherwise, so that the
// stretch ends where the bytes do.
std::vector<uint8_t> Disagreeing(std::vector<uint8_t> cells, size_t k, size_t from, size_t count, size_t extra = 0) {
  const size_t at = Data_Cell(k, from);
  for (size_t i = at; i < at + 16 * count; ++i) cells[i] ^= 1;
  cells.insert(cells.begin() + static_cast<long>(at + 16 * count), extra, cells[at + 16 * count - 1]);
  cells.resize(cells.size() / 8 * 8);
  return cells;
}

std::vector<uint8_t> Sync_Before_Data(const uint8_t* raw, uint8_t r) {
  const RawSector s = Find_Sector(raw, r);
  if (s.Data_Mark < 12) return {};
  return std::vector<uint8_t>(raw + s.Data_Mark - 12, raw + s.Data_Mark);
}

std::vector<uint8_t> Raw_Track(uint32_t side, uint32_t track) {
  const uint8_t* raw = Raw(0, side, track);
  return std::vector<uint8_t>(raw, raw + Ipf_Raw_Track_Bytes);
}

std::vector<uint8_t> Load(const std::vector<RevolutionTrack>& tracks) {
  DiskInfo info;
  EXPECT_EQ(Core_Disk_Load_IPF_File(New_Request(0, Revolution_File(tracks)), &info), 1);
  return Raw_Track(0, 0);
}

}  // namespace

TEST_F(IpfRevolutions, ItemsGiveEveryRevolution) {
  // By hand: revolution 0 is F0 0F AA 55. Revolution 1 (3 bytes): a copy of one byte from
  // cell 4 (byte 0, moved on by 8 - 4), a literal 81, a copy of five bytes from byte 3
  // that both revolution 0 and revolution 1 cut short. Revolution 2 (2 bytes): a literal
  // of two bytes whose second is missing from the data.
  std::vector<uint8_t> data(24, 0);
  data.insert(data.end(), {3, 0, 4, 0, 3, 0, 2, 0xF0, 0x0F, 0xAA, 0x55});
  data.insert(data.end(), {0x80 | 4 << 4, 1, 0, 0, 0x00, 1, 0x81, 0x80, 5, 0, 3});
  data.insert(data.end(), {0x00, 2, 0xC3});
  std::vector<std::vector<uint8_t>> revs;
  ASSERT_EQ(IPF_Decode_Revolutions(data.data(), static_cast<uint32_t>(data.size()), revs), 1);
  ASSERT_EQ(revs.size(), 3u);
  auto cells_of = [](std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> c;
    for (uint8_t b : bytes)
      for (int i = 7; i >= 0; --i) c.push_back((b >> i) & 1);
    return c;
  };
  EXPECT_EQ(revs[0], cells_of({0xF0, 0x0F, 0xAA, 0x55}));
  EXPECT_EQ(revs[1], cells_of({0x00, 0x81, 0x55}));
  std::vector<uint8_t> third = cells_of({0xC3});
  third.insert(third.end(), 8, Ipf_Cell_Weak);
  EXPECT_EQ(revs[2], third) << "what the data no longer holds is weak";

  // Written by the tests' writer: turned, disagreeing and slipped revolutions come back
  // cell for cell, mostly as copies.
  const std::vector<uint8_t> first = Cells(0);
  const std::vector<std::vector<uint8_t>> written = {first, Turned(first, 3003), Disagreeing(first, 2, 10, 4, 5)};
  const std::vector<uint8_t> packed = Revolution_Data(written);
  EXPECT_LT(packed.size(), first.size() / 8 + 1000) << "the later revolutions are copies";
  ASSERT_EQ(IPF_Decode_Revolutions(packed.data(), static_cast<uint32_t>(packed.size()), revs), 1);
  ASSERT_EQ(revs.size(), 3u);
  for (size_t r = 0; r < 3; ++r) EXPECT_EQ(revs[r], written[r]) << r;

  // Headers outside the data are refused; no revolution, or more than can be merged, is not.
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int32_t result;
    size_t revolutions;
  };
  std::vector<uint8_t> head(24, 0);
  auto with = [&](std::initializer_list<uint8_t> tail) {
    std::vector<uint8_t> d = head;
    d.insert(d.end(), tail);
    return d;
  };
  std::vector<uint8_t> six = with({6});
  for (int r = 0; r < 6; ++r) six.insert(six.end(), {0, 1});
  six.push_back(0xFF);
  const Case cases[] = {
      {"shorter than the header", head, 0, 0},
      {"sizes past the data", with({3, 0, 1}), 0, 0},
      {"revolution 0 past the data", with({1, 0, 9, 1, 2}), 0, 0},
      {"no revolution", with({0}), 1, 0},
      {"six revolutions", six, 1, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IPF_Decode_Revolutions(c.data.data(), static_cast<uint32_t>(c.data.size()), revs), c.result) << c.name;
    EXPECT_EQ(revs.size(), c.revolutions) << c.name;
  }
}

TEST_F(IpfRevolutions, RevolutionsThatAgreeGiveTheTrackOfOne) {
  const std::vector<uint8_t> first = Cells(0);
  // Another capture of the same track, one gap byte longer between two sectors.
  std::vector<uint8_t> longer = first;
  const long gap = static_cast<long>(Data_Cell(4, 512) + 32 * 16);
  longer.insert(longer.begin() + gap, first.begin() + gap, first.begin() + gap + 16);
  const std::vector<uint8_t> one = Load({{0, 0, {first}}});
  ASSERT_GE(Find_Sector(one.data(), 0xC9).Data_Mark, 0);
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> revolutions;
  };
  const Case cases[] = {
      {"two", {first, first}},
      {"two, the second captured from another place", {first, Turned(first, 40000)}},
      {"three, one longer", {first, Turned(first, 777), longer}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load({{0, 0, c.revolutions}}), one);
    Session session;
    for (const SectorSpec& s : Sectors(0)) {
      const fdctest::Outcome o = session.Read(0, 0, 0, s.R);
      EXPECT_EQ(o.Data, s.Data) << std::hex << int(s.R);
      ASSERT_EQ(o.Result.size(), 7u);
      EXPECT_EQ(o.Result[1], 0x80);
      EXPECT_EQ(o.Result[2], 0x00);
    }
  }
}

TEST_F(IpfRevolutions, DisagreeingCellsBecomeAWeakArea) {
  const std::vector<uint8_t> first = Cells(0);
  const std::vector<SectorSpec> sectors = Sectors(0);
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> revolutions;
    size_t sector, from, count;
    std::vector<uint8_t> descriptor;  // sync bytes 7 to 11 before its data mark
  };
  const Case cases[] = {
      {"two, five bytes apart", {first, Disagreeing(first, 2, 100, 5)}, 2, 100, 5, {1, 0, 100, 0, 7}},
      {"three, the last slipped by three cells in ten bytes apart",
       {first, Turned(first, 5000), Turned(Disagreeing(first, 4, 20, 10, 3), 123)}, 4, 20, 10, {1, 0, 20, 0, 12}},
      {"three, the first alone apart", {Disagreeing(first, 8, 0, 2), first, first}, 8, 0, 2, {1, 0, 0, 0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> raw = Load({{0, 0, c.revolutions}});
    for (size_t k = 0; k < sectors.size(); ++k) {
      const std::vector<uint8_t> sync = Sync_Before_Data(raw.data(), sectors[k].R);
      ASSERT_EQ(sync.size(), 12u) << k;
      const std::vector<uint8_t> want = k == c.sector ? c.descriptor : std::vector<uint8_t>(5, 0);
      EXPECT_EQ(std::vector<uint8_t>(sync.begin() + 7, sync.end()), want) << k;
    }
    // Outside the weak bytes the sector is as recorded, on its own byte grid.
    const SectorSpec& s = sectors[c.sector];
    const long data = Find_Sector(raw.data(), s.R).Data_Mark + 4;
    for (size_t i = 0; i < 512; ++i) {
      const bool weak = i >= c.from && i < c.from + c.count;
      if (!weak) {
        ASSERT_EQ(raw[data + i], s.Data[i]) << i;
      }
    }
  }
}

TEST_F(IpfRevolutions, WeakSectorReadsDifferentlyEachTime) {
  const std::vector<uint8_t> first = Cells(0);
  Load({{0, 0, {first, Disagreeing(first, 3, 40, 6), first}}});
  const SectorSpec s = Sectors(0)[3];
  Session session;
  std::vector<std::vector<uint8_t>> reads;
  for (int pass = 0; pass < 2; ++pass) {
    const fdctest::Outcome o = session.Read(0, 0, 0, s.R);
    ASSERT_EQ(o.Data.size(), 512u);
    // A data error: ST0 abnormal end, ST1 DE, ST2 DD.
    EXPECT_EQ(o.Result, (std::vector<uint8_t>{0x40, 0x20, 0x20, 0, 0, s.R, 2})) << pass;
    reads.push_back(o.Data);
  }
  auto part = [](const std::vector<uint8_t>& v, size_t from, size_t to) {
    return std::vector<uint8_t>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to));
  };
  // The descriptor gives the six weak bytes and two more.
  EXPECT_NE(part(reads[0], 40, 48), part(reads[1], 40, 48)) << "the weak bytes vary";
  for (const std::vector<uint8_t>& r : reads) {
    EXPECT_EQ(part(r, 0, 40), part(s.Data, 0, 40));
    EXPECT_EQ(part(r, 48, 512), part(s.Data, 48, 512));
  }
  // Its neighbour reads clean.
  const SectorSpec next = Sectors(0)[4];
  const fdctest::Outcome o = session.Read(0, 0, 0, next.R);
  EXPECT_EQ(o.Data, next.Data);
  EXPECT_EQ(o.Result[1], 0x80);
  EXPECT_EQ(o.Result[2], 0x00);
}

TEST_F(IpfRevolutions, TracksThatCannotBeBuiltStayEmpty) {
  const std::vector<uint8_t> good = Cells(1);
  std::vector<uint8_t> gap_only;
  {
    TrackStream t;
    t.Mfm(0x4E, 6000);
    gap_only = Cells_Of(t, Track_Cells);
  }
  std::vector<uint8_t> too_long = Cells_Of(Standard_Track(Sectors(0)), Ipf_Max_Track_Cells);
  too_long.resize(Ipf_Max_Track_Cells, 0);
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> revolutions;
    bool placeholder;  // the weak cells of a track that could not be built
  };
  const Case cases[] = {
      {"one revolution of 0x40000 cells", {too_long}, false},
      {"no revolution", {}, true},
      {"six revolutions", std::vector<std::vector<uint8_t>>(6, Cells(0)), true},
      {"two revolutions without a mark", {gap_only, gap_only}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<uint8_t>> revs = c.revolutions;
    std::vector<uint8_t> cells;
    IPF_Build_Track(revs, cells);
    EXPECT_GE(cells.size(), Ipf_Max_Track_Cells);
    if (c.placeholder) {
      EXPECT_EQ(cells.size(), Ipf_Max_Track_Cells);
      EXPECT_EQ(std::count(cells.begin(), cells.end(), Ipf_Cell_Weak), static_cast<long>(cells.size()));
    }
    // In a file, that track alone stays 0x00.
    DiskInfo info;
    ASSERT_EQ(Core_Disk_Load_IPF_File(New_Request(0, Revolution_File({{0, 0, c.revolutions}, {1, 0, {good}}})), &info),
              1);
    EXPECT_EQ(info.Tracks, 2);
    EXPECT_EQ(Raw_Track(0, 0), std::vector<uint8_t>(Ipf_Raw_Track_Bytes, 0));
    EXPECT_GE(Find_Sector(Raw(0, 0, 1), 0xC9).Data_Mark, 0);
  }
}

TEST_F(IpfRevolutions, ContainerLimitsKeepTheRestOfTheFile) {
  const std::vector<uint8_t> track0 = Data(Data_Area(Standard_Track(Sectors(0)), Track_Cells), 1);
  const std::vector<uint8_t> track1 = Data(Data_Area(Standard_Track(Sectors(1)), Track_Cells), 2);
  auto file = [](std::initializer_list<std::vector<uint8_t>> chunks) {
    std::vector<uint8_t> f = Caps();
    for (const std::vector<uint8_t>& c : chunks) f.insert(f.end(), c.begin(), c.end());
    return f;
  };
  auto load = [](const std::vector<uint8_t>& f) {
    DiskInfo info;
    EXPECT_EQ(Core_Disk_Load_IPF_File(New_Request(0, f, "T.IPF"), &info), 1);
    return info;
  };
  {
    SCOPED_TRACE("a track of 0x40000 cells stays 0x00");
    const DiskInfo info =
        load(file({Info(1, 0, 1, 0, 0), Imge(0, 0, 0, Ipf_Max_Track_Cells, 1, 1), Imge(1, 0, 0, Track_Cells, 1, 2),
                   track0, track1}));
    EXPECT_EQ(info.Tracks, 2);
    EXPECT_EQ(Raw_Track(0, 0), std::vector<uint8_t>(Ipf_Raw_Track_Bytes, 0));
    EXPECT_GE(Find_Sector(Raw(0, 0, 1), 0xC9).Data_Mark, 0);
  }
  {
    SCOPED_TRACE("the 1,001st IMGE lays out its track, which its data no longer finds");
    std::vector<uint8_t> f = file({Info(1, 0, 1, 0, 0)});
    const std::vector<uint8_t> again = Imge(0, 0, 0, Track_Cells, 1, 1);
    for (int i = 0; i < 1000; ++i) f.insert(f.end(), again.begin(), again.end());
    for (const std::vector<uint8_t>& c : {Imge(1, 0, 0, Track_Cells, 1, 2), track0, track1}) {
      f.insert(f.end(), c.begin(), c.end());
    }
    load(f);
    EXPECT_GE(Find_Sector(Raw(0, 0, 0), 0xC9).Data_Mark, 0);
    EXPECT_LT(Find_Sector(Raw(0, 0, 1), 0xC1).ID_Mark, 0);
    EXPECT_EQ(Raw(0, 0, 1)[100], 0xFF) << "cells never written";
  }
  {
    SCOPED_TRACE("cylinders from 80 on are read and dropped");
    const DiskInfo info =
        load(file({Info(1, 0, 83, 0, 0), Imge(0, 0, 0, Track_Cells, 1, 1), Imge(82, 0, 0, Track_Cells, 1, 2), track0,
                   track1}));
    EXPECT_EQ(info.Tracks, 80) << "the tracks the store holds";
    EXPECT_GE(Find_Sector(Raw(0, 0, 0), 0xC9).Data_Mark, 0);
    for (uint32_t side = 0; side < 2; ++side) {
      for (uint32_t t = 1; t < 80; ++t) ASSERT_EQ(Raw_Track(side, t), std::vector<uint8_t>(Ipf_Raw_Track_Bytes, 0));
    }
    RevolutionTrack far{82, 0, {Cells(1)}};
    DiskInfo trck;
    ASSERT_EQ(Core_Disk_Load_IPF_File(New_Request(0, Revolution_File({{0, 0, {Cells(0)}}, far})), &trck), 1);
    EXPECT_EQ(trck.Tracks, 80);
    EXPECT_GE(Find_Sector(Raw(0, 0, 0), 0xC9).Data_Mark, 0);
  }
}

TEST_F(IpfRevolutions, AMarkOneRevolutionLacksIsWeak) {
  // The second revolution reads the ID mark of the seventh sector otherwise: the mark is
  // weak in the track, so that sector is not found; the revolutions stay in step around it.
  const std::vector<uint8_t> first = Cells(0);
  std::vector<uint8_t> second = first;
  const size_t mark = (146 + 656 * 6 + 12) * 16;
  for (size_t i = mark; i < mark + 64; ++i) second[i] ^= 1;
  const std::vector<uint8_t> raw = Load({{0, 0, {first, second}}});
  const std::vector<SectorSpec> sectors = Sectors(0);
  EXPECT_LT(Find_Sector(raw.data(), sectors[6].R).ID_Mark, 0);
  Session session;
  EXPECT_EQ(session.Read(0, 0, 0, sectors[6].R).Result[1], 0x04) << "no data";
  for (size_t k : {5u, 7u, 8u}) {
    const fdctest::Outcome o = session.Read(0, 0, 0, sectors[k].R);
    EXPECT_EQ(o.Data, sectors[k].Data) << k;
    EXPECT_EQ(o.Result[1], 0x80) << k;
  }
}
