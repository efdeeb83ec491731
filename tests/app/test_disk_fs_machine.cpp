// The disk tools' file system against the firmware: for every disk image of the test data
// the catalogue it reads lists what AMSDOS's CAT lists and every file CAT shows is
// extracted, and a BASIC program it writes into a blank image is loaded and run by the
// firmware.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/tools/disk_fs.h"
#include "core/z80/z80.h"
#include "tests/app/amsdos_cat.h"
#include "tests/app/app_fixture.h"
#include "tests/core/machine/disk_machine_fixture.h"

namespace {

using diskmachine::Boot_6128_With_Amsdos;
using diskmachine::Request;
using machinetest::Run_Until_Line_After;
using machinetest::Run_Until_Screen_Shows;
using machinetest::Type;

using amsdoscat::Listing;
using amsdoscat::Parse_Cat;
using amsdoscat::Run_Capturing_Output;
using amsdoscat::Show;

using DiskFileSystemMachine = apptest::App_Test;

// What the file system catalogues of the entries CAT shows (user 0, not hidden).
Listing Catalogue_Listing(const std::vector<uint8_t>& image) {
  DskHeaderSummary summary;
  DiskTrackTable table;
  DiskCatalogue catalogue;
  if (Extract_Entete_DSK(image.data(), image.size(), &summary, &table) != 1) return {{"(not a disk)", 0}};
  if (Lire_Catalogue_DSK(image.data(), image.size(), &catalogue, table) != 1) return {{"(no catalogue)", 0}};
  Listing list;
  for (uint32_t i = 0; i < catalogue.Count; ++i) {
    const DiskCatalogueEntry& f = catalogue.Files[i];
    if (f.User != 0 || f.Hidden) continue;
    std::string name = std::string(f.Name, 8) + std::string(f.Extension, 3);
    for (char& c : name) c = static_cast<char>(c & 0x7F);
    list[name] = f.Blocks;  // one K per block
  }
  return list;
}

// The names of the files the tools extract (the DSK analyser's list), as CAT prints them.
std::set<std::string> Extracted_Names(const std::vector<uint8_t>& image) {
  DiskFileTable files;
  std::set<std::string> names;
  if (Disk_Extract_Data(image.data(), image.size(), &files) != 1) return names;
  for (const DiskFileEntry& f : files.Files) {
    if (f.Data == nullptr) break;
    std::string name = std::string(f.Info.Name, 8) + std::string(f.Info.Extension, 3);
    for (char& c : name) c = static_cast<char>(c & 0x7F);
    names.insert(name);
  }
  Tools_Disk_Free_File_Table(&files);
  return names;
}

// Every disk image of the test data: plain disks, a standard and an extended image,
// and demo disks whose directories hold catalogue art (control codes in the names,
// entries of no size, hidden files, stray extent numbers).
const char* const Test_Disks[] = {
    "media/kfguns.dsk",
    "media/moody.dsk",
    "media/test-cat_standard.dsk",
    "media/imperial_mahjong_2016.dsk",
    "media/wake_up_revision2012.dsk",
    "media/divine_megademo_1996_face1_cpcplus.dsk",
    "media/crtc_demo_double_sided_80t.dsk",
    "diag/ROMDump.dsk",
};

class CatalogueAndCat : public apptest::App_Test, public testing::WithParamInterface<const char*> {};

TEST_P(CatalogueAndCat, ListsWhatTheFirmwaresCatShows) {
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic_rom, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(cartridge, diskmachine::Cartridge_File);
  CPC_REQUIRE_TESTDATA(path, GetParam());
  Console_Close();
  const std::vector<uint8_t> image = testsupport::Read_File(path);
  ASSERT_TRUE(Boot_6128_With_Amsdos());
  DiskInfo info;
  ASSERT_EQ(Core_Disk_Load_DSK_File(Request(0, image, u"cat.dsk"), &info), 1);
  Type("MODE 2\n");
  const std::string out = Run_Capturing_Output("CAT\n", 20.0);
  Core_Disk_Eject(0);
  const Listing firmware = Parse_Cat(out);
  const Listing ours = Catalogue_Listing(image);
  EXPECT_EQ(Show(ours), Show(firmware));
  EXPECT_FALSE(ours.empty());
  // Every file CAT shows is also among the files the tools take out of the image.
  const std::set<std::string> extracted = Extracted_Names(image);
  Listing left_out;
  for (const auto& [name, k] : firmware) {
    if (extracted.count(name) == 0) left_out[name] = k;
  }
  EXPECT_EQ(Show(left_out), "") << "files CAT shows that the tools do not extract";
}

INSTANTIATE_TEST_SUITE_P(DiskFileSystemMachine, CatalogueAndCat, testing::ValuesIn(Test_Disks),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = std::filesystem::path(info.param).stem().string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// 10 PRINT "FS OK", tokenised as BASIC keeps it: line length, line number, PRINT,
// the string, the line's end; then the program's end.
const std::vector<uint8_t> Basic_Program = {0x0E, 0x00, 0x0A, 0x00, 0xBF, 0x20, 0x22, 'F', 'S',
                                            ' ',  'O',  'K',  0x22, 0x00, 0x00, 0x00};

TEST_F(DiskFileSystemMachine, ABasicProgramWrittenIntoABlankImageLoadsAndRuns) {
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic_rom, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(cartridge, diskmachine::Cartridge_File);
  Console_Close();
  const DiskGeometry geometry;
  std::vector<uint8_t> image(Tools_Disk_Formatted_Size(geometry));
  ASSERT_EQ(Tools_Disk_Format_Image(image.data(), static_cast<uint32_t>(image.size()), geometry), 1);
  AmsdosFileInfo info{};
  std::memcpy(info.Name, "PROG    ", 8);
  std::memcpy(info.Extension, "BAS", 3);
  info.File_Type = 0;  // BASIC
  info.Load_Address = 0x0170;
  info.Logical_Length = static_cast<uint16_t>(Basic_Program.size());
  ASSERT_EQ(Ecrire_Fichier_DSK(image.data(), image.size(), Basic_Program.data(),
                               static_cast<uint32_t>(Basic_Program.size()), info),
            1);

  ASSERT_TRUE(Boot_6128_With_Amsdos());
  DiskInfo disk;
  ASSERT_EQ(Core_Disk_Load_DSK_File(Request(0, image, u"prog.dsk"), &disk), 1);
  Type("CAT\n");
  ASSERT_TRUE(Run_Until_Line_After("K free", "Ready", 10.0)) << testsupport::Screen_Text();
  EXPECT_TRUE(testsupport::Screen_Contains("PROG    .BAS   1K")) << testsupport::Screen_Text();
  Type("LOAD\"PROG\"\n");
  ASSERT_TRUE(Run_Until_Line_After("LOAD\"PROG\"", "Ready", 10.0)) << testsupport::Screen_Text();
  EXPECT_FALSE(testsupport::Screen_Contains("not found")) << testsupport::Screen_Text();
  Type("CLS:RUN\n");
  EXPECT_GT(Run_Until_Screen_Shows({"FS OK"}, 3.0), 0.0) << testsupport::Screen_Text();
  Core_Disk_Eject(0);
}

}  // namespace
