// The disk and AMSDOS binary loaders on real files: the drive or the RAM receives the
// medium, the configuration file names a disk, and each failure row gives its exact
// line and box.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/config/config.h"
#include "app/machine/rewind.h"
#include "app/media/sniff.h"
#include "core/Core.h"
#include "tests/app/app_fixture.h"
#include "tests/support/testdata.h"

namespace {

using apptest::App_Test;
using apptest::Write_Bytes;
using apptest::Write_Text;

// An extended DSK of blank DATA-format tracks made with the header builders.
std::vector<uint8_t> Built_Dsk(uint8_t tracks) {
  // The image grows as a 256-byte disk header followed, for each track, by a 256-byte track header
  // and 9 × 512 bytes of sector data; 40 tracks give 256 + 40 × (256 + 4608) = 194,816 bytes.
  std::vector<uint8_t> image(256);
  File_Write_DSK_Header(image.data(), 1, tracks, 1, 0x13);
  for (uint8_t t = 0; t < tracks; ++t) {
    uint8_t head[256];
    File_Write_Track_Header(head, 1, 0, t, 0, 9, 2);
    image.insert(image.end(), head, head + 256);
    // Every byte of a track's sectors holds the track's own index, so track 0 is all zeros and
    // track 7 all sevens; the uint8_t loop counter keeps the index in a byte.
    image.insert(image.end(), 9 * 512, static_cast<uint8_t>(t));
  }
  return image;
}

// An AMSDOS binary: 128-byte header with its checksum, then the body.
std::vector<uint8_t> Amsdos_Binary(const std::vector<uint8_t>& body, uint16_t load, uint16_t entry) {
  // Every header byte starts at zero, so any field not written below stays zero, and the body
  // begins at offset 128.
  std::vector<uint8_t> file(128 + body.size(), 0);
  std::memcpy(file.data() + 1, "PROG    BIN", 11);
  file[18] = 2;
  file[21] = load & 0xFF;
  file[22] = load >> 8;
  // Only the low 16 bits of the length are stored here and at 64–65, with byte 66 left zero; the
  // 300-byte body used below gives 0x2C then 0x01.
  file[24] = body.size() & 0xFF;
  file[25] = (body.size() >> 8) & 0xFF;
  file[26] = entry & 0xFF;
  file[27] = entry >> 8;
  file[64] = body.size() & 0xFF;
  file[65] = (body.size() >> 8) & 0xFF;
  uint16_t sum = 0;
  // The checksum is the sum of bytes 0 to 66 kept in 16 bits by the cast, stored low byte first at
  // 67–68; changing any summed byte or the stored sum makes the header fail its check.
  for (int i = 0; i < 67; ++i) sum = static_cast<uint16_t>(sum + file[i]);
  file[67] = sum & 0xFF;
  file[68] = sum >> 8;
  // The guard keeps memcpy from being handed the data pointer of an empty vector.
  if (!body.empty()) std::memcpy(file.data() + 128, body.data(), body.size());
  return file;
}

class MediaLoadersDisk : public App_Test {
 protected:
  // Both drives are emptied after each test so a disk inserted by one test is not still in a drive
  // for the next.
  void TearDown() override {
    Core_Disk_Eject(0);
    Core_Disk_Eject(1);
    App_Test::TearDown();
  }
  // The configuration file is read back from the test root so tests can look for the FILE_FLOPPY
  // lines the loader writes.
  std::string Config() const { return apptest::Read_Text(root_ / "Brantlow_Config.txt"); }
};

TEST_F(MediaLoadersDisk, DskFromTheTestDataGoesIntoDriveAAndTheConfiguration) {
  CPC_REQUIRE_TESTDATA(dsk, "media/kfguns.dsk");
  const auto copy = Path_Disk_Folder / "Kung Fu Guns.DSK";
  Write_Bytes(copy, testsupport::Read_File(dsk));
  // A non-zero index before the load lets the later check show that loading a disk resets it to 0.
  Timelapse_Index = 9;
  ASSERT_EQ(File_Load_Disk(0, 1, copy), 1);
  DiskInfo info{};
  Core_Disk_Get_Disk_Info(0, &info);
  EXPECT_GE(info.Tracks, 40);
  EXPECT_NE(info.Image, nullptr);
  EXPECT_EQ(Drive_Image_Buffer[0], info.Image);
  EXPECT_EQ(Drive_Info_Tracks[0], info.Tracks);
  EXPECT_EQ(Drive_File_Path[0], copy.string());
  EXPECT_EQ(Path_Last_Disk_Folder, Path_Disk_Folder);  // a given disk path sets the last folder
  EXPECT_EQ(Timelapse_Index, 0);
  EXPECT_EQ(Mem_Category_Count(11), 0);
  EXPECT_NE(Config().find("FILE_FLOPPY_A=" + copy.string() + ";\r\n"), std::string::npos);
  EXPECT_TRUE(host::headless::Boxes().empty());
}

TEST_F(MediaLoadersDisk, HfeGoesIntoDriveB) {
  CPC_REQUIRE_TESTDATA(hfe, "media/moody.hfe");
  ASSERT_EQ(File_Load_Disk(1, 1, hfe), 1);
  EXPECT_EQ(Drive_File_Path[1], hfe.string());
  EXPECT_NE(Config().find("FILE_FLOPPY_B=" + hfe.string() + ";\r\n"), std::string::npos);
}

TEST_F(MediaLoadersDisk, DskBuiltWithTheHeaderBuildersLoads) {
  const auto path = root_ / "vierge.dsk";
  Write_Bytes(path, Built_Dsk(40));
  ASSERT_EQ(File_Load_Disk(0, 1, path), 1);
  EXPECT_EQ(Drive_Info_Tracks[0], 40);
  EXPECT_EQ(Drive_Info_Sides[0], 1);
  EXPECT_EQ(Log().find("Erreur"), std::string::npos);
}

// A good disk is inserted first so each failing row can show that the disk already in drive A
// stays.
TEST_F(MediaLoadersDisk, DiskFailureRows) {
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  CPC_REQUIRE_TESTDATA(dsk, "media/kfguns.dsk");
  ASSERT_EQ(File_Load_Disk(0, 1, dsk), 1);
  Clear_Log();
  struct Row {
    std::filesystem::path path;
    std::string line, box;
  } rows[] = {
      {root_ / "texte.dsk",
       "Erreur de format fichier disk... " + (root_ / "texte.dsk").string() +
           " (ce n'est pas une image disque DSK, HFE ou IPF)\r\n",
       "Erreur format fichier disk.\n(ce n'est pas une image disque DSK, HFE ou IPF)\n" + (root_ / "texte.dsk").string()},
      // A tape is no disk.
      {cdt, "Erreur de format fichier disk... " + cdt.string() + " (c'est une cassette CDT, pas une image disque)\r\n",
       "Erreur format fichier disk.\n(c'est une cassette CDT, pas une image disque)\n" + cdt.string()},
      {Path_Disk_Folder,
       ">> Fichier refusé : " + Path_Disk_Folder.string() +
           " n'est pas un fichier ordinaire (dossier, tube ou périphérique)\r\n",
       "Fichier refusé : ce n'est pas un fichier ordinaire.\n" + Path_Disk_Folder.string()},
      {root_ / "enorme.dsk",
       ">> Fichier refusé : " + (root_ / "enorme.dsk").string() +
           " fait 5000000000 octets, plus que le plus grand fichier de son type (" +
           std::to_string(File_Largest_Disk()) + " octets)\r\n",
       "Fichier refusé : trop grand pour son type.\n" + (root_ / "enorme.dsk").string()},
  };
  // Both bad files are written before the rows are tried; the folder row uses the disk folder
  // itself.
  Write_Text(root_ / "texte.dsk", "pas un disque");
  Write_Text(root_ / "enorme.dsk", "MV - CPC");
  // truncate extends the file to 5,000,000,000 bytes without writing them, more than
  // File_Largest_Disk, so the loader must refuse it by its size alone.
  ASSERT_EQ(::truncate((root_ / "enorme.dsk").c_str(), 5'000'000'000LL), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path.string());
    // The log is cleared for each row so Log() must equal that row's single line exactly.
    Clear_Log();
    EXPECT_EQ(File_Load_Disk(0, 1, row.path), 0);
    EXPECT_EQ(Log(), row.line);
    EXPECT_EQ(Box_Texts().back(), row.box);
    EXPECT_NE(Drive_Image_Buffer[0], nullptr);  // the disk in the drive stays
    EXPECT_EQ(Mem_Category_Count(11), 0);
  }
  EXPECT_EQ(Drive_File_Path[0], dsk.string());
}

TEST_F(MediaLoadersDisk, DiskDialogAndFolders) {
  CPC_REQUIRE_TESTDATA(dsk, "media/moody.dsk");
  // The first dialog answers with the disk and the second is cancelled, so the second load returns
  // 0; it opens in the disk's folder because the first choice became the last folder.
  host::headless::Answer_File_Dialogs({dsk, std::nullopt});
  EXPECT_EQ(File_Load_Disk(1, 0, {}), 1);
  EXPECT_EQ(File_Load_Disk(1, 0, {}), 0);
  auto dialogs = host::headless::File_Dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].spec.folder, Path_Disk_Folder);
  EXPECT_EQ(dialogs[1].spec.folder, dsk.parent_path());
  EXPECT_EQ(dialogs[0].spec.filters[0].description, "Disk File DSK/HFE/IPF/RAW");
  // Only drives 0 and 1 exist, so index 2 is refused even with a valid file.
  EXPECT_EQ(File_Load_Disk(2, 1, dsk), 0);  // no third drive
}

TEST_F(MediaLoadersDisk, AmsdosBinaryLandsAtItsLoadAddress) {
  std::vector<uint8_t> body(300);
  // Each byte is i × 13 + 1 modulo 256 (i = 0 gives 1, i = 20 gives 5), a pattern under which a
  // shifted or truncated copy fails the memcmp below.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 13 + 1);
  const auto path = Path_File_Folder / "PROG.BIN";
  Write_Bytes(path, Amsdos_Binary(body, 0x4000, 0x4010));
  BinaryFileInfo info{};
  ASSERT_EQ(File_Load_Binary(path, &info), 1);
  EXPECT_EQ(info.Load_Address, 0x4000);
  EXPECT_EQ(info.Entry_Address, 0x4010);
  EXPECT_EQ(info.Length, 300);
  EXPECT_EQ(std::memcmp(Core_GA_Get_Current_Memory_Address_RAM(0x4000), body.data(), body.size()), 0);
  EXPECT_EQ(Mem_Category_Count(4), 0);

  // Refusals: an empty path (silent), a bad header (said: the RefusalReasons table has
  // each reason), a folder (not a regular file).
  EXPECT_EQ(File_Load_Binary({}, &info), 0);
  EXPECT_EQ(Log(), "");
  auto bad = Amsdos_Binary(body, 0x4000, 0x4010);
  // Flipping bit 0 of the checksum's low byte leaves the header wrong by one, which is enough for
  // it to be refused.
  bad[67] ^= 1;
  Write_Bytes(root_ / "bad.bin", bad);
  EXPECT_EQ(File_Load_Binary(root_ / "bad.bin", &info), 0);
  EXPECT_EQ(Log(), "Fichier Binaire AMSDOS invalide... " + (root_ / "bad.bin").string() +
                       " (pas d'en-tête AMSDOS de fichier binaire)\r\n");
  Clear_Log();
  EXPECT_EQ(File_Load_Binary(Path_File_Folder, &info), 0);
  EXPECT_EQ(Log(), ">> Fichier refusé : " + Path_File_Folder.string() +
                       " n'est pas un fichier ordinaire (dossier, tube ou périphérique)\r\n");
  // Exactly two boxes are expected: the empty path refused earlier showed none.
  EXPECT_EQ(Box_Texts(),
            (std::vector<std::string>{
                "Fichier Binaire AMSDOS invalide.\n(pas d'en-tête AMSDOS de fichier binaire)\n" + (root_ / "bad.bin").string(),
                "Fichier refusé : ce n'est pas un fichier ordinaire.\n" + Path_File_Folder.string()}));
  EXPECT_EQ(Mem_Category_Count(4), 0);
}

// The classifier returns 1 for the DSK, 5 for the CDT, and 0 for a path with no file behind it.
TEST_F(MediaLoadersDisk, CheckDiskImageClassifiesFiles) {
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  CPC_REQUIRE_TESTDATA(dsk, "media/kfguns.dsk");
  EXPECT_EQ(File_Check_Disk_Image(dsk), 1);
  EXPECT_EQ(File_Check_Disk_Image(cdt), 5);
  EXPECT_EQ(File_Check_Disk_Image(root_ / "absent"), 0);
}

}  // namespace
