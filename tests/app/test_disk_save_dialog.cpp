// The disk save and blank disk dialog on the headless host: the blank images its lists
// describe, picking files, the image built with the picked files, and the names and
// files it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/tools/disk_fs.h"
#include "app/tools/disk_save_dialog.h"
#include "tests/app/app_fixture.h"

namespace {

// The fixture's TearDown frees the global file table that Fill_Table fills before it reads the
// allocation counts. Otherwise the extraction's own buffers would count against the check that the
// dialog leaves nothing allocated.
class DiskSaveDialog : public apptest::App_Test {
 protected:
  void TearDown() override {
    Tools_Disk_Free_File_Table(&Tools_Disk_File_Table);
    EXPECT_EQ(Mem_Category_Count(DSK_Create_Category), 0) << "the dialog's image does not outlive it";
    EXPECT_EQ(Mem_Category_Count(Disk_Category_File), 0);
    App_Test::TearDown();
  }

  // This is the text of the console's log control, which the tests search for the messages that
  // the tools print.
  std::string Log() { return host::Control_Text(Console_Window(), Console_Log_Control); }
};

// This makes filler bytes that are the same on every run. Since 512 × 7 = 3584 = 14 × 256, byte i
// and byte i + 512 would match without the i >> 9 term. For example, with seed 1, byte 0 is 31 and
// byte 512 is 32, so no two sectors of a file hold the same bytes.
std::vector<uint8_t> Bytes(uint32_t size, uint8_t seed) {
  std::vector<uint8_t> data(size);
  for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 9));
  return data;
}

// The name and extension are padded with spaces and cut to 8 and 3 characters. Every file gets
// type 2 and load and entry addresses 0x4000. The length is 16 bits, so the sizes passed here stay
// below 65,536.
AmsdosFileInfo Info(const std::string& name, const std::string& extension, uint16_t length) {
  AmsdosFileInfo info{};
  std::memset(info.Name, ' ', 8);
  std::memset(info.Extension, ' ', 3);
  std::memcpy(info.Name, name.data(), std::min<size_t>(8, name.size()));
  std::memcpy(info.Extension, extension.data(), std::min<size_t>(3, extension.size()));
  info.File_Type = 2;
  info.Load_Address = 0x4000;
  info.Entry_Address = 0x4000;
  info.Logical_Length = length;
  return info;
}

// The disk file table holding files of these sizes, named F0.BIN, F1.BIN..., as the DSK
// analyser leaves it after extracting an image.
void Fill_Table(const std::vector<uint32_t>& sizes) {
  // This image must hold every size a test asks for, the largest being three 60,000-byte files
  // plus one of 1,000.
  DiskGeometry g;
  g.Tracks = 80;  // room for all of them
  std::vector<uint8_t> image(Tools_Disk_Formatted_Size(g));
  ASSERT_EQ(Tools_Disk_Format_Image(image.data(), static_cast<uint32_t>(image.size()), g), 1);
  // Each file gets its index as seed, so no two files share contents. An ASSERT in this void
  // helper ends only the helper, not the calling test.
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::vector<uint8_t> data = Bytes(sizes[i], static_cast<uint8_t>(i));
    ASSERT_EQ(Ecrire_Fichier_DSK(image.data(), image.size(), data.data(), sizes[i],
                                 Info("F" + std::to_string(i), "BIN", static_cast<uint16_t>(sizes[i]))),
              1);
  }
  // The extraction fills the global Tools_Disk_File_Table, which the dialog lists and TearDown
  // frees.
  ASSERT_EQ(Disk_Extract_Data(image.data(), image.size(), &Tools_Disk_File_Table), 1);
}

std::vector<uint8_t> Read(const std::filesystem::path& path) {
  const std::string text = apptest::Read_Text(path);
  return {text.begin(), text.end()};
}

TEST_F(DiskSaveDialog, BlankDisksFollowTheChosenGeometry) {
  struct Case {
    const char* what;
    // A value of -1 leaves that list at its default. first_id is the ID expected for the first
    // sector of each track.
    int kind, sides, id_set;  // list indexes: "Etendue"/"Standard", 1/2 sides, "AMSDOS"/"CP/M"
    size_t size;
    const char* signature;
    uint8_t first_id;
  } cases[] = {
      {"defaults", -1, -1, -1, 194816, "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 0xC1},
      {"CP/M", 0, 0, 1, 194816, "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 0x41},
      {"two sides", 0, 1, 0, 256 + 80 * 4864, "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 0xC1},
      {"standard", 1, 0, 0, 194816, "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 0xC1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file name is numbered by the case's index, taken from its distance to the array's start.
    const auto path = root_ / ("blank" + std::to_string(&c - cases) + ".dsk");
    // The queued path answers the save file dialog without user input.
    host::headless::Answer_File_Dialogs({path});
    std::string gap;
    // The script runs once the dialog is open. It reads the gap field before the blank disk is
    // made, and clicking control 2 ends the dialog with the result 2 that is checked next.
    host::headless::Script_Dialog([&](host::Window d) {
      if (c.kind >= 0) host::headless::Select(d, DSK_Create_Kind, c.kind);
      if (c.sides >= 0) host::headless::Select(d, DSK_Create_Sides, c.sides);
      if (c.id_set >= 0) host::headless::Select(d, DSK_Create_Id_Set, c.id_set);
      gap = host::Control_Text(d, DSK_Create_Gap3);
      host::headless::Click(d, DSK_Create_Blank);
      host::headless::Click(d, 2);
    });
    EXPECT_EQ(Tools_DSK_Create_Dialog(0), 2);
    // The gap field reads 78 whatever the kind, sides or ID set.
    EXPECT_EQ(gap, "78");
    const auto dialogs = host::headless::File_Dialogs();
    ASSERT_FALSE(dialogs.empty());
    EXPECT_TRUE(dialogs.back().save);
    EXPECT_EQ(dialogs.back().spec.file_name, "DSK");
    ASSERT_EQ(dialogs.back().spec.filters.size(), 1u);
    EXPECT_EQ(dialogs.back().spec.filters[0].description, "DSK/HFE/IPF/RAW");
    EXPECT_EQ(dialogs.back().spec.folder, Path_Disk_Folder);

    const std::vector<uint8_t> image = Read(path);
    // With two sides the size is 256 + 80 × 4864 = 389376.
    ASSERT_EQ(image.size(), c.size);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 34), c.signature);
    const uint32_t sides = c.sides == 1 ? 2 : 1;
    // Header byte 48 holds the track count (40) and byte 49 the side count.
    EXPECT_EQ(image[48], 40);
    EXPECT_EQ(image[49], sides);
    // A standard image stores one little-endian track size at bytes 50 and 51. An extended image
    // instead has a table from byte 52 holding one byte per track (0x13, so 19 × 256 = 4864),
    // followed by a zero.
    if (c.kind == 1) {
      EXPECT_EQ(image[50] | (image[51] << 8), 0x1300) << "4,864-byte tracks";
    } else {
      for (uint32_t i = 0; i < 40 * sides; ++i) ASSERT_EQ(image[52 + i], 0x13) << i;
      EXPECT_EQ(image[52 + 40 * sides], 0);
    }
    // Physical slot s carries logical sector order[s], so for data disks the IDs run C1, C6, C2,
    // C7, C3, C8, C4, C9, C5.
    const uint8_t order[9] = {0, 5, 1, 6, 2, 7, 3, 8, 4};
    // Track blocks in the file go track × sides + side, so on a double-sided disk block 3 is track
    // 1, side 1.
    for (uint32_t block = 0; block < 40 * sides; ++block) {
      const size_t at = 256 + static_cast<size_t>(block) * 4864;
      ASSERT_EQ(std::string(image.begin() + at, image.begin() + at + 12), "Track-Info\r\n");
      EXPECT_EQ(image[at + 16], block / sides) << "track";
      EXPECT_EQ(image[at + 17], block % sides) << "side 0 then side 1 of each track";
      // Byte 20 is the sector size code (2 for 512 bytes) and byte 21 the sector count. Each
      // sector entry starts at offset 24, is 8 bytes long and has its ID at +2.
      EXPECT_EQ(image[at + 20], 2);
      ASSERT_EQ(image[at + 21], 9);
      for (uint32_t s = 0; s < 9; ++s) EXPECT_EQ(image[at + 24 + 8 * s + 2], c.first_id + order[s]);
      // Every data byte after the 256-byte track header is the fill value 0xE5.
      for (size_t k = at + 256; k < at + 4864; ++k) ASSERT_EQ(image[k], 0xE5) << k;
    }
    EXPECT_NE(Log().find(" Ecriture fichier DSK formaté  : " + std::to_string(c.size) + " octets \r\n"),
              std::string::npos);
  }
}

// The state string is the picked list's text, then "|", then whether Save is enabled.
TEST_F(DiskSaveDialog, ClickingALinePicksItAndClickingAgainLetsItGo) {
  Fill_Table({100, 200, 300});
  std::vector<std::string> steps;
  host::headless::Script_Dialog([&](host::Window d) {
    const auto state = [&] {
      return host::Control_Text(d, DSK_Create_Picked) + "|" + (host::Control_Enabled(d, DSK_Create_Save) ? "on" : "off");
    };
    // Unpicked lines start with two spaces and picked lines with "> ".
    EXPECT_EQ(host::Combo_Items(d, DSK_Create_Source),
              (std::vector<std::string>{"  F0      .BIN", "  F1      .BIN", "  F2      .BIN"}));
    steps.push_back(state());
    host::headless::Select(d, DSK_Create_Source, 2);
    host::headless::Select(d, DSK_Create_Source, 0);
    steps.push_back(state());
    EXPECT_EQ(host::Combo_Items(d, DSK_Create_Source)[2], "> F2      .BIN") << "a picked line is marked";
    // Selecting a line that is already picked unpicks it. Once nothing is picked, Save is
    // disabled.
    host::headless::Select(d, DSK_Create_Source, 2);
    steps.push_back(state());
    host::headless::Select(d, DSK_Create_Source, 0);
    steps.push_back(state());
    // "All" picks in table order and "None" clears the picks.
    host::headless::Click(d, DSK_Create_All);
    steps.push_back(state());
    host::headless::Click(d, DSK_Create_None);
    steps.push_back(state());
    // Closing the dialog without clicking control 2 still returns 2.
    host::headless::Close(d);
  });
  EXPECT_EQ(Tools_DSK_Create_Dialog(0), 2);
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "|off",
                       "F2      .BIN\r\nF0      .BIN\r\n|on",
                       "F0      .BIN\r\n|on",
                       "|off",
                       "F0      .BIN\r\nF1      .BIN\r\nF2      .BIN\r\n|on",
                       "|off",
                   }));
}

TEST_F(DiskSaveDialog, SavingWritesANewImageWithThePickedFilesInPickingOrder) {
  Fill_Table({1000, 20000, 3000});
  const auto path = root_ / "picked.dsk";
  host::headless::Answer_File_Dialogs({path});
  host::headless::Script_Dialog([&](host::Window d) {
    // The typed name becomes the file name offered by the save file dialog, as checked below.
    host::headless::Type(d, DSK_Create_File_Name, "picked.dsk");
    host::headless::Select(d, DSK_Create_Tracks, 2);
    host::headless::Select(d, DSK_Create_Source, 2);
    host::headless::Select(d, DSK_Create_Source, 1);
    host::headless::Click(d, DSK_Create_Save);
    host::headless::Click(d, 2);
  });
  EXPECT_EQ(Tools_DSK_Create_Dialog(0), 2);
  EXPECT_EQ(host::headless::File_Dialogs().back().spec.file_name, "picked.dsk");
  const std::vector<uint8_t> image = Read(path);
  // Index 2 of the track list gives 42 tracks: 256 + 42 × 4864 = 204544 bytes.
  ASSERT_EQ(image.size(), 256u + 42 * 4864) << "42 tracks chosen";
  DiskFileTable back;
  ASSERT_EQ(Disk_Extract_Data(image.data(), image.size(), &back), 1);
  // Copy 0 must match source entry 2 and copy 1 source entry 1, the order in which they were
  // picked.
  for (int i = 0; i < 2; ++i) {
    const DiskFileEntry& source = Tools_Disk_File_Table.Files[i == 0 ? 2 : 1];
    const DiskFileEntry& copy = back.Files[i];
    ASSERT_NE(copy.Data, nullptr);
    EXPECT_EQ(std::string(copy.Info.Name, 8), std::string(source.Info.Name, 8));
    ASSERT_EQ(copy.Size, source.Size);
    EXPECT_EQ(std::memcmp(copy.Data, source.Data, source.Size), 0);
  }
  // The third entry has no data, so the copy holds just the two picked files.
  EXPECT_EQ(back.Files[2].Data, nullptr);
  Tools_Disk_Free_File_Table(&back);
}

// All four files are picked only in the last case. Their three 60,000-byte files exceed what the
// default blank disk holds, so that case is refused before any name is asked for.
TEST_F(DiskSaveDialog, ANameThatIsNotDskOrFilesThatDoNotFitWriteNothingAndSaySo) {
  Fill_Table({60000, 60000, 60000, 1000});
  struct Case {
    const char* what;
    std::vector<int> lines;
    const char* name;
    bool asks_for_a_name;
  } cases[] = {
      {"an HFE name", {3}, "out.hfe", true},
      {"no extension kept", {3}, "out.dsk.bak", true},
      {"more than the disk holds", {0, 1, 2, 3}, "full.dsk", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = root_ / c.name;
    host::headless::Answer_File_Dialogs({path});
    // Dialogs and message boxes are counted against their totals before each case, so each case's
    // own additions can be measured.
    const size_t dialogs_before = host::headless::File_Dialogs().size();
    const size_t boxes_before = host::headless::Boxes().size();
    host::headless::Script_Dialog([&](host::Window d) {
      for (int line : c.lines) host::headless::Select(d, DSK_Create_Source, line);
      host::headless::Click(d, DSK_Create_Save);
      host::headless::Click(d, 2);
    });
    // The result is not checked. Only the absence of the file, the count of file dialogs and the
    // one error box are checked.
    Tools_DSK_Create_Dialog(0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(host::headless::File_Dialogs().size() - dialogs_before, c.asks_for_a_name ? 1u : 0u);
    const auto boxes = host::headless::Boxes();
    ASSERT_EQ(boxes.size(), boxes_before + 1) << "the user is told";
    EXPECT_EQ(boxes.back().caption, "Erreur");
    // Unused answers are cleared so that a path left queued by a case that asked for no name is
    // not handed to the next case.
    host::headless::Answer_File_Dialogs({});
  }
  // This message comes from the "more than the disk holds" case.
  EXPECT_NE(Log().find(">> Ecrire_Fichier_DSK >> Fichier trop long"), std::string::npos);
}

}  // namespace
