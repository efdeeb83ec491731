// The disk tools' file system on images in memory: block mapping, directory entries and
// extents of the files it writes, the free-space limit, files written and extracted back,
// files without a valid header or with a sector missing, and images that are cut short
// or lie about their size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/tools/disk_fs.h"
#include "tests/app/app_fixture.h"

namespace {

using DiskFileSystem = apptest::App_Test;

std::vector<uint8_t> Blank(DiskGeometry g = {}) {
  std::vector<uint8_t> image(Tools_Disk_Formatted_Size(g));
  EXPECT_FALSE(image.empty());
  EXPECT_EQ(Tools_Disk_Format_Image(image.data(), static_cast<uint32_t>(image.size()), g), 1);
  return image;
}

AmsdosFileInfo Info(const char* name, const char* extension, uint8_t type = 2, uint16_t load = 0x4000,
                    uint16_t entry = 0x4010, uint16_t length = 0) {
  AmsdosFileInfo info{};
  std::memset(info.Name, ' ', 8);
  std::memset(info.Extension, ' ', 3);
  std::memcpy(info.Name, name, std::min<size_t>(8, std::strlen(name)));
  std::memcpy(info.Extension, extension, std::min<size_t>(3, std::strlen(extension)));
  info.File_Type = type;
  info.Load_Address = load;
  info.Entry_Address = entry;
  info.Logical_Length = length;
  for (size_t i = 0; i < sizeof info.Tail; ++i) info.Tail[i] = static_cast<uint8_t>(0xA0 + i);
  return info;
}

std::vector<uint8_t> Bytes(uint32_t size, uint8_t seed) {
  std::vector<uint8_t> data(size);
  for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
  return data;
}

int Write(std::vector<uint8_t>& image, const char* name, const std::vector<uint8_t>& data) {
  const AmsdosFileInfo info = Info(name, "BIN", 2, 0x4000, 0x4000, static_cast<uint16_t>(data.size()));
  return Ecrire_Fichier_DSK(image.data(), image.size(), data.data(), static_cast<uint32_t>(data.size()), info);
}

// Bytes that make a file take exactly `blocks` blocks (the header counts, and the writer
// takes one block more than the bytes fill).
uint32_t Size_For_Blocks(uint32_t blocks) { return (blocks - 1) * 1024 - 128 + 100; }

bool Read_Catalogue(const std::vector<uint8_t>& image, DiskCatalogue* catalogue) {
  DskHeaderSummary summary;
  DiskTrackTable table;
  return Extract_Entete_DSK(image.data(), image.size(), &summary, &table) == 1 &&
         Lire_Catalogue_DSK(image.data(), image.size(), catalogue, table) == 1;
}

// The 32-byte directory entries of a DATA disk in use, in directory order.
std::vector<std::vector<uint8_t>> Directory(const std::vector<uint8_t>& image) {
  std::vector<std::vector<uint8_t>> entries;
  // Track 0 of a formatted image: sectors in the order C1 C6 C2 C7 C3 C8 C4 C9 C5.
  const size_t data = 256 + 256;
  const size_t slot_of_id[4] = {0, 2, 4, 6};
  for (size_t k = 0; k < 4; ++k) {
    for (size_t e = 0; e < 16; ++e) {
      const size_t at = data + slot_of_id[k] * 512 + e * 32;
      if (image[at] != 0xE5) entries.emplace_back(image.begin() + at, image.begin() + at + 32);
    }
  }
  return entries;
}

TEST_F(DiskFileSystem, BlocksMapToTwoSectorsByFormat) {
  struct Case {
    uint8_t format;
    uint32_t block;
    uint8_t track, id;
  } cases[] = {
      {Disk_Format_Data, 2, 0, 0xC5},     // s = 4
      {Disk_Format_Data, 4, 0, 0xC9},     // s = 8: the second sector starts track 1
      {Disk_Format_Data, 9, 2, 0xC1},     // s = 18
      {Disk_Format_Data, 179, 39, 0xC8},  // the last block of a 40-track disk
      {Disk_Format_System, 9, 4, 0x41},   // two reserved tracks
      {Disk_Format_System, 0, 2, 0x41},   // the directory behind them
      {Disk_Format_System, 13, 4, 0x49},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " block " + std::to_string(c.block));
    const DiskSectorLocation at = Tools_Disk_Block_Location(c.format, c.block);
    EXPECT_EQ(at.Side, 0);
    EXPECT_EQ(at.Track, c.track);
    EXPECT_EQ(at.Id, c.id);
  }
}

TEST_F(DiskFileSystem, SixteenBlocksTakeOneEntryAndSeventeenTakeTwo) {
  struct Case {
    uint32_t blocks;
    std::vector<uint8_t> counts;   // blocks per entry
    std::vector<uint32_t> records;  // records byte per entry
  } cases[] = {
      {16, {16}, {((Size_For_Blocks(16) + 128) >> 7) + 1}},
      {17, {16, 1}, {128, ((Size_For_Blocks(17) + 128) >> 7) + 1 - 128}},
      {33, {16, 16, 1}, {128, 128, ((Size_For_Blocks(33) + 128) >> 7) + 1 - 256}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    std::vector<uint8_t> image = Blank();
    ASSERT_EQ(Write(image, "LONG", Bytes(Size_For_Blocks(c.blocks), 1)), 1);
    const auto entries = Directory(image);
    ASSERT_EQ(entries.size(), c.counts.size());
    uint8_t next_block = 2;
    for (size_t e = 0; e < entries.size(); ++e) {
      EXPECT_EQ(entries[e][0], 0) << "user 0";
      EXPECT_EQ(std::string(entries[e].begin() + 1, entries[e].begin() + 12), "LONG    BIN");
      EXPECT_EQ(entries[e][12], e) << "extent number";
      EXPECT_EQ(entries[e][15], c.records[e]);
      size_t used = 0;
      for (size_t k = 16; k < 32; ++k) {
        if (entries[e][k] == 0) continue;
        ++used;
        EXPECT_EQ(entries[e][k], next_block++) << "blocks taken in order from block 2";
      }
      EXPECT_EQ(used, c.counts[e]);
    }
    DiskCatalogue catalogue;
    ASSERT_TRUE(Read_Catalogue(image, &catalogue));
    ASSERT_EQ(catalogue.Count, 1);
    EXPECT_EQ(catalogue.Files[0].Blocks, c.blocks);
  }
}

TEST_F(DiskFileSystem, ExactlyEnoughFreeBlocksIsRefusedAndOneMoreIsEnough) {
  // A blank 40-track disk holds 178 blocks of files. Three files leave 10 or 11 free;
  // the next file needs 10.
  const uint32_t next_size = Size_For_Blocks(10);
  for (uint32_t third : {56u, 55u}) {
    SCOPED_TRACE(third);
    std::vector<uint8_t> image = Blank();
    ASSERT_EQ(Write(image, "A", Bytes(Size_For_Blocks(56), 1)), 1);
    ASSERT_EQ(Write(image, "B", Bytes(Size_For_Blocks(56), 2)), 1);
    ASSERT_EQ(Write(image, "C", Bytes(Size_For_Blocks(third), 3)), 1);
    DiskSpace space;
    ASSERT_TRUE(Tools_Disk_Space(image.data(), image.size(), &space));
    EXPECT_EQ(space.Capacity, 178u);
    EXPECT_EQ(space.Capacity - space.Used, 178 - 112 - third);
    const std::vector<uint8_t> before = image;
    host::Log_Clear(Console_Window(), Console_Log_Control);
    const int written = Write(image, "NEXT", Bytes(next_size, 4));
    const std::string log = host::Control_Text(Console_Window(), Console_Log_Control);
    if (third == 56) {
      EXPECT_EQ(written, 0);
      EXPECT_NE(log.find(">> Ecrire_Fichier_DSK >> Fichier trop long"), std::string::npos) << log;
      EXPECT_EQ(image, before) << "a refused file leaves the image as it was";
    } else {
      EXPECT_EQ(written, 1) << log;
    }
  }
}

TEST_F(DiskFileSystem, FilesWrittenAreExtractedWithTheirBytesAndHeader) {
  // Sizes around the block edges, one per extent count, and the largest that fits.
  const uint32_t sizes[] = {0, 1, 895, 896, 1023, 16300, 40000, 64000};
  std::vector<uint8_t> image = Blank();
  std::vector<std::vector<uint8_t>> written;
  const uint32_t index = std::size(sizes);
  for (uint32_t i = 0; i < index; ++i) {
    const std::string name = "F" + std::to_string(i);
    const AmsdosFileInfo info = Info(name.c_str(), i % 2 ? "BAS" : "BIN", static_cast<uint8_t>(i % 3 * 2),
                                     static_cast<uint16_t>(0x100 * i), static_cast<uint16_t>(0x1234 + i),
                                     static_cast<uint16_t>(sizes[i]));
    written.push_back(Bytes(sizes[i], static_cast<uint8_t>(i)));
    ASSERT_EQ(Ecrire_Fichier_DSK(image.data(), image.size(), written.back().data(), sizes[i], info), 1) << sizes[i];
  }

  DiskFileTable files;
  ASSERT_EQ(Disk_Extract_Data(image.data(), image.size(), &files), 1);
  for (uint32_t i = 0; i < index; ++i) {
    SCOPED_TRACE(sizes[i]);
    const DiskFileEntry& f = files.Files[i];
    ASSERT_NE(f.Data, nullptr);
    ASSERT_EQ(f.Size, sizes[i]);
    EXPECT_TRUE(std::equal(written[i].begin(), written[i].end(), f.Data));
    EXPECT_EQ(f.Info.Valid, 1u);
    EXPECT_EQ(std::string(f.Info.Name, 8), ("F" + std::to_string(i) + "      ").substr(0, 8));
    EXPECT_EQ(std::string(f.Info.Extension, 3), i % 2 ? "BAS" : "BIN");
    EXPECT_EQ(f.Info.File_Type, i % 3 * 2);
    EXPECT_EQ(f.Info.Load_Address, 0x100 * i);
    EXPECT_EQ(f.Info.Entry_Address, 0x1234 + i);
    EXPECT_EQ(f.Info.Logical_Length, sizes[i]);
    EXPECT_EQ(f.Info.File_Length, sizes[i]);
    for (size_t k = 0; k < sizeof f.Info.Tail; ++k) EXPECT_EQ(f.Info.Tail[k], 0xA0 + k);
  }
  EXPECT_EQ(files.Files[index].Data, nullptr);
  const std::string names = Tools_Disk_List_Catalogue(files, 0);
  EXPECT_EQ(names.substr(0, 28), "F0      .BIN\r\nF1      .BAS\r\n");
  EXPECT_EQ(names.size(), index * 12 + (index - 1) * 2) << "names only, no line after the last";
  const std::string listing = Tools_Disk_List_Catalogue(files, 1);
  EXPECT_EQ(listing.rfind(" ---------- Catalogue fichiers ----------\r\n", 0), 0u) << listing;
  EXPECT_NE(listing.find("\r\n\r\n8 fichier(s). \r\n\r\nF0      .BIN   :   0 octets.\r\n"), std::string::npos)
      << listing;
  EXPECT_NE(listing.find("F7      .BAS   :   64000 octets."), std::string::npos) << listing;
  Tools_Disk_Free_File_Table(&files);
  EXPECT_EQ(Mem_Category_Count(Disk_Category_File), 0);
}

TEST_F(DiskFileSystem, AFileWithABadHeaderIsKeptAsItsRecordsAndTheNextStillExtracted) {
  std::vector<uint8_t> image = Blank();
  ASSERT_EQ(Write(image, "FIRST", Bytes(300, 1)), 1);
  ASSERT_EQ(Write(image, "SECOND", Bytes(300, 2)), 1);
  // The first file's header is in block 2: track 0, sector #C5 (the ninth on the track).
  const size_t first_sector = 256 + 256 + 8 * 512;
  image[first_sector + 40] ^= 0xFF;
  DiskFileTable files;
  ASSERT_EQ(Disk_Extract_Data(image.data(), image.size(), &files), 1);
  // Without a header the firmware reads the file as its records (4 of them, header
  // included): so do the tools, and the file stays listed.
  ASSERT_NE(files.Files[0].Data, nullptr);
  EXPECT_EQ(std::string(files.Files[0].Info.Name, 8), "FIRST   ");
  EXPECT_EQ(files.Files[0].Info.Valid, 0u);
  ASSERT_EQ(files.Files[0].Size, 512u);
  EXPECT_TRUE(std::equal(image.begin() + first_sector, image.begin() + first_sector + 512, files.Files[0].Data));
  ASSERT_NE(files.Files[1].Data, nullptr);
  EXPECT_EQ(std::string(files.Files[1].Info.Name, 8), "SECOND  ");
  EXPECT_EQ(files.Files[2].Data, nullptr);
  EXPECT_NE(Tools_Disk_List_Catalogue(files, 1).find("2 fichier(s). \r\n\r\nFIRST   .BIN   :   512 octets.\r\n"
                                                      "SECOND  .BIN   :   300 octets."),
            std::string::npos)
      << Tools_Disk_List_Catalogue(files, 1);
  Tools_Disk_Free_File_Table(&files);
}

TEST_F(DiskFileSystem, FilesTooLongForFourExtentsOrTheSideAreRefusedUntouched) {
  // 64 blocks are the most four extents hold.
  std::vector<uint8_t> image = Blank();
  std::vector<uint8_t> before = image;
  EXPECT_EQ(Write(image, "HUGE", Bytes(Size_For_Blocks(65), 1)), 0);
  EXPECT_EQ(image, before);
  EXPECT_EQ(Write(image, "MOST", Bytes(Size_For_Blocks(64), 1)), 1);

  // A two-sided disk counts blocks on both sides, but its blocks lie on side 0: the
  // file that would run past track 39 is refused before a byte is written.
  DiskGeometry two;
  two.Sides = 2;
  std::vector<uint8_t> image2 = Blank(two);
  for (const char* name : {"A", "B"}) ASSERT_EQ(Write(image2, name, Bytes(Size_For_Blocks(64), 5)), 1);
  ASSERT_EQ(Write(image2, "C", Bytes(Size_For_Blocks(50), 5)), 1);
  before = image2;
  EXPECT_EQ(Write(image2, "D", Bytes(Size_For_Blocks(2), 5)), 0);
  EXPECT_EQ(image2, before);
}

TEST_F(DiskFileSystem, SmallSectorsMustHoldTheWholeFile) {
  // Track 1's sectors say 256 bytes (size code 1): blocks there hold half as much.
  std::vector<uint8_t> image = Blank();
  for (size_t s = 0; s < 9; ++s) image[256 + 4864 + 24 + 8 * s + 3] = 1;
  const std::vector<uint8_t> before = image;
  // Blocks 2 to 5: five 512-byte sectors on track 0, three of 256 on track 1.
  EXPECT_EQ(Write(image, "BIG", Bytes(3500, 1)), 0) << "3,628 bytes with the header, 3,328 of room";
  EXPECT_EQ(image, before);
  const std::vector<uint8_t> fits = Bytes(3000, 2);
  ASSERT_EQ(Write(image, "FITS", fits), 1);
  DiskFileTable files;
  ASSERT_EQ(Disk_Extract_Data(image.data(), image.size(), &files), 1);
  ASSERT_NE(files.Files[0].Data, nullptr);
  EXPECT_TRUE(std::equal(fits.begin(), fits.end(), files.Files[0].Data));
  Tools_Disk_Free_File_Table(&files);
}

TEST_F(DiskFileSystem, AFileWithAMissingSectorIsKeptMarkedCorruptAndReleasedWithTheTable) {
  std::vector<uint8_t> image = Blank();
  const std::vector<uint8_t> data = Bytes(5000, 1);
  ASSERT_EQ(Write(image, "CUT", data), 1);
  ASSERT_EQ(Write(image, "AFTER", Bytes(100, 2)), 1);
  // Its third block (4) ends on track 1's first sector (#C1): rename that sector.
  image[256 + 4864 + 24 + 2] = 0x99;
  DiskFileTable files;
  const uint16_t held = Mem_Category_Count(Disk_Category_File);
  ASSERT_EQ(Disk_Extract_Data(image.data(), image.size(), &files), 1);
  const DiskFileEntry& cut = files.Files[0];
  ASSERT_NE(cut.Data, nullptr);
  EXPECT_TRUE(cut.Corrupt);
  ASSERT_EQ(cut.Size, data.size());
  // Block 2 holds 896 bytes after the header, block 3 1,024, block 4's first sector 512;
  // the missing sector's 512 read as 0, and the rest is read again.
  const size_t gap = 896 + 1024 + 512;
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + gap, cut.Data));
  EXPECT_TRUE(std::all_of(cut.Data + gap, cut.Data + gap + 512, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(data.begin() + gap + 512, data.end(), cut.Data + gap + 512));
  ASSERT_NE(files.Files[1].Data, nullptr) << "the files after it are still extracted";
  EXPECT_FALSE(files.Files[1].Corrupt);
  const std::string log = host::Control_Text(Console_Window(), Console_Log_Control);
  EXPECT_NE(log.find("Secteur inconnu"), std::string::npos) << log;
  EXPECT_NE(log.find("Fichier corrompu : CUT     .BIN : le bloc 4 n'est pas sur la disquette"), std::string::npos)
      << log;
  EXPECT_NE(Tools_Disk_List_Catalogue(files, 1).find("CUT     .BIN   :   5000 octets.\r\n    (fichier corrompu)\r\nAFTER"),
            std::string::npos);
  Tools_Disk_Free_File_Table(&files);
  EXPECT_EQ(Mem_Category_Count(Disk_Category_File), held);
}

TEST_F(DiskFileSystem, ImagesCutShortOrWithBadCountsAreReadWithinTheirBytes) {
  std::vector<uint8_t> full = Blank();
  ASSERT_EQ(Write(full, "DATA", Bytes(20000, 3)), 1);
  struct Case {
    const char* what;
    size_t keep;              // bytes of the image kept
    int tracks, sectors;      // -1: as written
    int located;              // Extract_Entete_DSK's result
    int files;                // files extracted
  } cases[] = {
      {"whole", full.size(), -1, -1, 1, 1},
      {"cut inside track 3", 256 + 3 * 4864 + 1000, -1, -1, 1, 1},  // kept, corrupt
      {"cut inside the directory", 256 + 1000, -1, -1, 1, 0},
      {"only the Disk-Info block", 256, -1, -1, 0, 0},
      {"255 tracks announced", full.size(), 255, -1, 1, 1},
      {"255 sectors announced on track 0", full.size(), -1, 255, 1, 1},
      {"no sectors on track 0", full.size(), -1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.keep));
    if (c.tracks >= 0) image[48] = static_cast<uint8_t>(c.tracks);
    if (c.sectors >= 0) image[256 + 21] = static_cast<uint8_t>(c.sectors);
    DskHeaderSummary summary;
    DiskTrackTable table;
    EXPECT_EQ(Extract_Entete_DSK(image.data(), image.size(), &summary, &table), c.located);
    EXPECT_LE(summary.Tracks, 80);
    DiskFileTable files;
    Disk_Extract_Data(image.data(), image.size(), &files);
    int found = 0;
    for (const DiskFileEntry& f : files.Files) found += f.Data != nullptr;
    EXPECT_EQ(found, c.files);
    Tools_Disk_Free_File_Table(&files);
    // Nothing written to a cut image goes past its end either.
    const std::vector<uint8_t> before = image;
    if (Write(image, "MORE", Bytes(30000, 4)) == 0) {
      EXPECT_EQ(image, before);
    }
  }
}

TEST_F(DiskFileSystem, SystemDisksKeepTheirDirectoryOnTrackTwo) {
  DiskGeometry g;
  g.Id_Set = Disk_Format_System;
  std::vector<uint8_t> image = Blank(g);
  const std::vector<uint8_t> data = Bytes(3000, 9);
  ASSERT_EQ(Write(image, "SYS", data), 1);
  // Track 2's first sector (#41) holds the directory; block 2 starts at track 2, #45.
  const size_t track2 = 256 + 2 * 4864 + 256;
  EXPECT_EQ(std::string(image.begin() + track2 + 1, image.begin() + track2 + 12), "SYS     BIN");
  DiskFileTable files;
  ASSERT_EQ(Disk_Extract_Data(image.data(), image.size(), &files), 1);
  ASSERT_NE(files.Files[0].Data, nullptr);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), files.Files[0].Data));
  Tools_Disk_Free_File_Table(&files);
}

}  // namespace
