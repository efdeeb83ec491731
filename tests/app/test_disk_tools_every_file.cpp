// The disk tools keep every file of a disk: on a 42-track disk made here, with a file
// written without header whose blocks lie out of order near the disk's end, a file
// whose second extent comes first in the directory, blocks past track 39, files of no
// size and a name holding a line break, the DSK analyser, the file editor and the disk
// save dialog list every file the firmware's CAT lists, take each out byte for byte and
// copy it; a file with a block the disk does not have is reported for that file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/tools/disk_fs.h"
#include "app/tools/disk_save_dialog.h"
#include "app/tools/dsk_analyser.h"
#include "app/tools/file_editor.h"
#include "tests/app/amsdos_cat.h"
#include "tests/app/app_fixture.h"
#include "tests/core/machine/disk_machine_fixture.h"

namespace {

constexpr uint32_t Tracks = 42;
constexpr size_t Track_Block = 256 + 9 * 512;

// One file of the fixture disk.
struct Fixture_File {
  std::string name;  // 8 + 3 characters, as the directory holds them
  bool header;       // an AMSDOS header before its bytes
  uint32_t size;     // its bytes, header left out
  std::vector<uint8_t> blocks;
  bool lost;  // its last block lies past the disk's 42 tracks
};

std::vector<uint8_t> Range(uint8_t first, uint8_t last) {
  std::vector<uint8_t> blocks;
  for (uint32_t b = first; b <= last; ++b) blocks.push_back(static_cast<uint8_t>(b));
  return blocks;
}

// In catalogue order (the order of their first extents in the directory).
const std::vector<Fixture_File>& Files() {
  static const std::vector<Fixture_File> files = {
      {"MAIN    BAS", true, 1500, {2, 3}, false},
      {"LOST    BIN", true, 1500, {4, 200}, true},  // block 200 would be on track 44
      {"PROF    O  ", false, 18 * 128, {30, 170, 171}, false},
      {"CODE    BIN", true, 16500, Range(34, 50), false},  // two extents
      {"TAIL    BIN", true, 1800, {188, 181}, false},       // tracks 41 and 40
      {"EMPTY      ", false, 0, {}, false},
      {std::string("\r\n-ART-\r\n  ", 11), false, 0, {}, false},  // catalogue art
  };
  return files;
}

std::vector<uint8_t> Bytes_Of(size_t index) {
  const Fixture_File& f = Files()[index];
  std::vector<uint8_t> data(f.size);
  for (uint32_t i = 0; i < f.size; ++i) data[i] = static_cast<uint8_t>(index * 37 + i * 11 + (i >> 8));
  return data;
}

uint32_t Records_Of(const Fixture_File& f) { return (f.size + (f.header ? 128 : 0) + 127) / 128; }

std::string Line_Name(const std::string& name) { return name.substr(0, 8) + "." + name.substr(8, 3); }

// The image offset of the sector with `id` on `track`, found by its ID in the track's
// sector list as a drive finds it.
size_t Sector_Offset(const std::vector<uint8_t>& image, uint32_t track, uint8_t id) {
  const size_t block = 256 + track * Track_Block;
  for (size_t i = 0; i < 9; ++i) {
    if (image[block + 0x18 + 8 * i + 2] == id) return block + 0x100 + i * 512;
  }
  ADD_FAILURE() << "no sector " << int(id) << " on track " << track;
  return 0;
}

// The 42-track DATA disk holding the files: the header (when the file has one) and the
// bytes, 1,024 a block, in the order of its block list; block b is sectors 2b and 2b + 1
// counted from track 0, sector #C1.
std::vector<uint8_t> Fixture_Disk() {
  DiskGeometry g;
  g.Extended = 0;
  g.Tracks = Tracks;
  std::vector<uint8_t> image(Tools_Disk_Formatted_Size(g));
  EXPECT_EQ(image.size(), 256 + Tracks * Track_Block);
  EXPECT_EQ(Tools_Disk_Format_Image(image.data(), static_cast<uint32_t>(image.size()), g), 1);
  std::vector<std::vector<uint8_t>> entries;
  for (size_t index = 0; index < Files().size(); ++index) {
    const Fixture_File& f = Files()[index];
    std::vector<uint8_t> stream;
    if (f.header) {
      stream.assign(128, 0);
      std::memcpy(stream.data() + 1, f.name.data(), 11);
      stream[18] = f.name.substr(8) == "BAS" ? 0 : 2;
      stream[21] = 0x00;
      stream[22] = 0x40;
      stream[24] = stream[64] = static_cast<uint8_t>(f.size);
      stream[25] = stream[65] = static_cast<uint8_t>(f.size >> 8);
      stream[26] = 0x10;
      stream[27] = 0x40;
      uint16_t sum = 0;
      for (int i = 0; i <= 66; ++i) sum = static_cast<uint16_t>(sum + stream[i]);
      stream[67] = static_cast<uint8_t>(sum);
      stream[68] = static_cast<uint8_t>(sum >> 8);
    }
    const std::vector<uint8_t> data = Bytes_Of(index);
    stream.insert(stream.end(), data.begin(), data.end());
    stream.resize(f.blocks.size() * 1024, 0);
    for (size_t k = 0; k < f.blocks.size(); ++k) {
      const uint32_t b = f.blocks[k];
      if (2 * b / 9 >= Tracks) continue;  // not on the disk
      for (uint32_t half = 0; half < 2; ++half) {
        const uint32_t s = 2 * b + half;
        std::memcpy(image.data() + Sector_Offset(image, s / 9, static_cast<uint8_t>(0xC1 + s % 9)),
                    stream.data() + 1024 * k + 512 * half, 512);
      }
    }
    // One directory entry per 16 blocks, 128 records in each but the last.
    const uint32_t records = Records_Of(f);
    const size_t extents = std::max<size_t>(1, (f.blocks.size() + 15) / 16);
    for (size_t e = 0; e < extents; ++e) {
      std::vector<uint8_t> entry(32, 0);
      std::memcpy(entry.data() + 1, f.name.data(), 11);
      entry[12] = static_cast<uint8_t>(e);
      entry[15] = static_cast<uint8_t>(e + 1 < extents ? 128 : records - 128 * e);
      for (size_t k = 16 * e; k < f.blocks.size() && k < 16 * e + 16; ++k) entry[16 + k - 16 * e] = f.blocks[k];
      entries.push_back(entry);
    }
  }
  // CODE.BIN's second extent takes the first directory slot, before its first extent.
  const auto second = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e[12] == 1; });
  std::rotate(entries.begin(), second, second + 1);
  for (size_t i = 0; i < entries.size(); ++i) {
    std::memcpy(image.data() + Sector_Offset(image, 0, static_cast<uint8_t>(0xC1 + i / 16)) + 32 * (i % 16),
                entries[i].data(), 32);
  }
  return image;
}

std::string Name_Of(const DiskFileEntry& f) { return std::string(f.Info.Name, 8) + std::string(f.Info.Extension, 3); }

std::set<std::string> Names_Of(const amsdoscat::Listing& listing) {
  std::set<std::string> names;
  for (const auto& entry : listing) names.insert(entry.first);
  return names;
}

std::string Show(const std::set<std::string>& names) {
  amsdoscat::Listing listing;
  for (const std::string& name : names) listing[name] = 0;
  return amsdoscat::Show(listing);
}

class DiskToolsKeepEveryFile : public apptest::App_Test {
 protected:
  void TearDown() override {
    Tools_Disk_Free_File_Table(&Tools_Disk_File_Table);
    EXPECT_EQ(Mem_Category_Count(Disk_Category_File), 0);
    EXPECT_EQ(Mem_Category_Count(DSK_Create_Category), 0);
    EXPECT_EQ(Mem_Category_Count(DSK_Analyser_Category), 0);
    App_Test::TearDown();
  }

  // What the firmware's CAT lists for the image in drive A.
  static amsdoscat::Listing Cat(const std::vector<uint8_t>& image) {
    DiskInfo info;
    EXPECT_EQ(Core_Disk_Load_DSK_File(diskmachine::Request(0, image, u"cat.dsk"), &info), 1);
    const std::string out = amsdoscat::Run_Capturing_Output("CAT\n", 20.0);
    Core_Disk_Eject(0);
    return amsdoscat::Parse_Cat(out);
  }
};

TEST_F(DiskToolsKeepEveryFile, TheToolsListAndCopyEveryFileCatShows) {
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic_rom, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(cartridge, diskmachine::Cartridge_File);
  const std::vector<uint8_t> image = Fixture_Disk();
  const auto path = root_ / "every.dsk";
  const auto copy_path = root_ / "copy.dsk";
  apptest::Write_Bytes(path, image);

  // The analyser loads the disk, "EDITER" opens the file editor on its files, and the
  // editor's "Enregistrer" the save dialog, where every file is picked and saved.
  std::string listing, lost_info;
  std::vector<std::string> index, source;
  host::headless::Script_Dialog([&](host::Window analyser) {
    host::headless::Answer_File_Dialogs({path});
    host::headless::Click(analyser, DSK_Analyser_Load);
    listing = host::Control_Text(analyser, DSK_Analyser_Detail);
    host::headless::Script_Dialog([&](host::Window editor) {
      index = host::Combo_Items(editor, File_Editor_Index);
      const auto lost = std::find(index.begin(), index.end(), "LOST    .BIN");
      if (lost != index.end()) {
        host::headless::Select(editor, File_Editor_Index, static_cast<int>(lost - index.begin()));
        lost_info = host::Control_Text(editor, File_Editor_Info);
      }
      host::headless::Script_Dialog([&](host::Window save) {
        host::headless::Select(save, DSK_Create_Tracks, 2);  // 42
        host::headless::Click(save, DSK_Create_All);
        source = host::Combo_Items(save, DSK_Create_Source);
        host::headless::Answer_File_Dialogs({copy_path});
        host::headless::Click(save, DSK_Create_Save);
        host::headless::Click(save, 2);
      });
      host::headless::Click(editor, File_Editor_Save);
      host::headless::Click(editor, 2);
    });
    host::headless::Click(analyser, DSK_Analyser_Edit);
    host::headless::Click(analyser, 2);
  });
  ASSERT_EQ(Tools_DSK_Analyser_Dialog(0), 2);
  const std::string log = Log();
  ASSERT_TRUE(std::filesystem::exists(copy_path)) << log;
  const std::string copy_text = apptest::Read_Text(copy_path);
  const std::vector<uint8_t> copy(copy_text.begin(), copy_text.end());

  Console_Close();
  ASSERT_TRUE(diskmachine::Boot_6128_With_Amsdos());
  machinetest::Type("MODE 2\n");
  const amsdoscat::Listing cat = Cat(image);
  const amsdoscat::Listing cat_of_copy = Cat(copy);

  std::set<std::string> fixture_names;
  for (const Fixture_File& f : Files()) fixture_names.insert(f.name);
  ASSERT_EQ(Show(Names_Of(cat)), Show(fixture_names)) << "CAT lists every file of the disk";

  EXPECT_NE(listing.find(std::to_string(cat.size()) + " fichier(s). \r\n"), std::string::npos) << listing;
  const std::string mark = "\r\n    (fichier corrompu)";
  for (const Fixture_File& f : Files()) {
    const std::string line = Line_Name(f.name) + "   :   " + std::to_string(f.size) + " octets.";
    const size_t at = listing.find(line);
    if (at == std::string::npos) {
      ADD_FAILURE() << "not listed: " << line << "\n" << listing;
      continue;
    }
    EXPECT_EQ(listing.compare(at + line.size(), mark.size(), mark) == 0, f.lost) << line << "\n" << listing;
  }

  std::set<std::string> editor_names, source_names;
  for (const std::string& item : index) editor_names.insert(item.substr(0, 8) + item.substr(9, 3));
  for (const std::string& item : source) source_names.insert(item.substr(2, 8) + item.substr(11, 3));
  EXPECT_EQ(index.size(), cat.size());
  EXPECT_EQ(Show(editor_names), Show(Names_Of(cat)));
  EXPECT_EQ(Show(source_names), Show(Names_Of(cat)));
  EXPECT_NE(lost_info.find("Fichier corrompu"), std::string::npos) << lost_info;

  // The copy holds every file but the one whose block is not on the disk, and says why.
  amsdoscat::Listing expected_copy = cat;
  expected_copy.erase("LOST    BIN");
  EXPECT_EQ(amsdoscat::Show(cat_of_copy), amsdoscat::Show(expected_copy));
  EXPECT_NE(log.find(">> Sauvegarde DSK >> fichier corrompu, non copié : LOST    .BIN"), std::string::npos) << log;
}

TEST_F(DiskToolsKeepEveryFile, EveryFileComesOutByteForByteAndAMissingBlockIsReportedForItsFile) {
  const std::vector<uint8_t> image = Fixture_Disk();
  ASSERT_EQ(Disk_Extract_Data(image.data(), image.size(), &Tools_Disk_File_Table), 1);
  const std::string log = Log();
  for (size_t i = 0; i < Files().size(); ++i) {
    const Fixture_File& f = Files()[i];
    SCOPED_TRACE(Line_Name(f.name));
    const DiskFileEntry& e = Tools_Disk_File_Table.Files[i];
    ASSERT_NE(e.Data, nullptr);
    EXPECT_EQ(Name_Of(e), f.name);
    EXPECT_EQ(e.Info.Valid, f.header ? 1u : 0u);
    EXPECT_EQ(e.Corrupt, f.lost);
    std::vector<uint8_t> expected = Bytes_Of(i);
    // A lost block reads as zeros; the bytes before it are the file's.
    if (f.lost) std::fill(expected.begin() + (1024 - 128), expected.end(), 0);
    ASSERT_EQ(e.Size, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), e.Data));
  }
  EXPECT_EQ(Tools_Disk_File_Table.Files[Files().size()].Data, nullptr);
  EXPECT_NE(log.find("Fichier corrompu : LOST    .BIN : le bloc 200 n'est pas sur la disquette"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("Fichier corrompu : PROF"), std::string::npos) << log;

  // The save dialog copies every sound file as it was: with or without its header, the
  // same records, the same bytes.
  const auto copy_path = root_ / "copy.dsk";
  host::headless::Script_Dialog([&](host::Window save) {
    host::headless::Select(save, DSK_Create_Tracks, 2);
    host::headless::Click(save, DSK_Create_All);
    host::headless::Answer_File_Dialogs({copy_path});
    host::headless::Click(save, DSK_Create_Save);
    host::headless::Click(save, 2);
  });
  ASSERT_EQ(Tools_DSK_Create_Dialog(0), 2);
  const std::string copy_text = apptest::Read_Text(copy_path);
  const std::vector<uint8_t> copy(copy_text.begin(), copy_text.end());
  DskHeaderSummary summary;
  DiskTrackTable table;
  DiskCatalogue catalogue;
  ASSERT_EQ(Extract_Entete_DSK(copy.data(), copy.size(), &summary, &table), 1);
  ASSERT_EQ(Lire_Catalogue_DSK(copy.data(), copy.size(), &catalogue, table), 1);
  DiskFileTable back;
  ASSERT_EQ(Disk_Extract_Data(copy.data(), copy.size(), &back), 1);
  size_t at = 0;
  for (size_t i = 0; i < Files().size(); ++i) {
    const Fixture_File& f = Files()[i];
    if (f.lost) continue;
    SCOPED_TRACE(Line_Name(f.name));
    ASSERT_LT(at, catalogue.Count);
    EXPECT_EQ(std::string(catalogue.Files[at].Name, 8) + std::string(catalogue.Files[at].Extension, 3), f.name);
    if (!f.header) {
      EXPECT_EQ(catalogue.Files[at].Records, Records_Of(f)) << "bare records copied as they were";
    }
    const DiskFileEntry& e = back.Files[at];
    ASSERT_NE(e.Data, nullptr);
    EXPECT_EQ(e.Info.Valid, f.header ? 1u : 0u);
    const std::vector<uint8_t> expected = Bytes_Of(i);
    ASSERT_EQ(e.Size, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), e.Data));
    ++at;
  }
  EXPECT_EQ(catalogue.Count, at);
  Tools_Disk_Free_File_Table(&back);
}

}  // namespace
