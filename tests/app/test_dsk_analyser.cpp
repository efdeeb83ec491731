// The DSK analyser on the headless host: loading an image (and refusing bad files without
// losing what was shown), the characteristics, stepping through tracks and sides, the
// sector list, the track and sector descriptions, the dump and its scroll bar, and the
// catalogue of the disks of the test data.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/tools/disk_fs.h"
#include "app/tools/dsk_analyser.h"
#include "tests/app/app_fixture.h"
#include "tests/support/testdata.h"

namespace {

// Each test opens the analyser through Run, so the dialog has closed before TearDown checks that
// nothing it allocated is still held.
class DskAnalyser : public apptest::App_Test {
 protected:
  // The checks cover both the loaded image and the files the catalogue copied out of it, and they
  // run before the base fixture's own teardown. A leak in either memory category fails the test
  // that caused it, not a later one.
  void TearDown() override {
    EXPECT_EQ(Tools_DSK_File_Buffer, nullptr) << "the image does not outlive the dialog";
    EXPECT_EQ(Mem_Category_Count(DSK_Analyser_Category), 0);
    EXPECT_EQ(Mem_Category_Count(Disk_Category_File), 0) << "nor do the files taken from it";
    App_Test::TearDown();
  }

  // The analyser reports load errors as French lines in the console log, which the tests search as
  // plain text.
  std::string Log() { return host::Control_Text(Console_Window(), Console_Log_Control); }

  // Runs the analyser with `script` inside it, then closes it with "Fermer".
  void Run(std::function<void(host::Window)> script) {
    // The headless host runs this callback once the dialog is open. The test's script runs first,
    // then control 2 is clicked to close the dialog.
    host::headless::Script_Dialog([script = std::move(script)](host::Window d) {
      script(d);
      host::headless::Click(d, 2);
    });
    // The dialog call returns only after the scripted click, and the test expects it to return 2,
    // the id of the control that closed it.
    EXPECT_EQ(Tools_DSK_Analyser_Dialog(0), 2);
  }

  // The answer has to be queued before the click, because the Load button's file dialog takes the
  // next queued path.
  static void Load(host::Window d, const std::filesystem::path& path) {
    host::headless::Answer_File_Dialogs({path});
    host::headless::Click(d, DSK_Analyser_Load);
  }

  // The file is written under the fixture's root_, and its path is returned so a test can load it.
  std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto path = root_ / name;
    apptest::Write_Bytes(path, bytes);
    return path;
  }
};

// Splits on CRLF only, so a trailing CRLF adds no empty last line. For "a\r\nb\r\n": end=1 gives
// "a" and at=3, end=4 gives "b" and at=6, which equals the size, so the result is two lines. Empty
// text gives no lines, and text without a CRLF gives one line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return lines;
}

// A line must match whole, so a line that only begins with `line` does not count.
bool Has_Line(const std::string& text, const std::string& line) {
  for (const std::string& l : Lines(text)) {
    if (l == line) return true;
  }
  return false;
}

// A formatted EXTENDED image (DATA sectors #C1-#C9, 512 bytes) holding one 1,000-byte
// binary file PROG.BIN.
std::vector<uint8_t> Formatted_Image(uint8_t tracks, uint8_t sides) {
  // The buffer is sized by Tools_Disk_Formatted_Size for the same geometry, so the format call has
  // exactly the room it needs.
  DiskGeometry g;
  g.Tracks = tracks;
  g.Sides = sides;
  std::vector<uint8_t> image(Tools_Disk_Formatted_Size(g));
  EXPECT_EQ(Tools_Disk_Format_Image(image.data(), static_cast<uint32_t>(image.size()), g), 1);
  // The pattern i*13+5, wrapping at 256, makes the file's bytes differ from one another and from
  // the formatter's fill.
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
  AmsdosFileInfo info{};
  std::memcpy(info.Name, "PROG    ", 8);
  std::memcpy(info.Extension, "BIN", 3);
  info.File_Type = 2;
  info.Load_Address = 0x4000;
  info.Logical_Length = 1000;
  // The test expects a result of 1, meaning the 1,000 bytes were written into the image's
  // directory and data sectors.
  EXPECT_EQ(Ecrire_Fichier_DSK(image.data(), image.size(), data.data(), 1000, info), 1);
  return image;
}

// Byte offset of the Track-Info block of (track, side) in a formatted image.
size_t Block_At(uint8_t track, uint8_t side, uint8_t sides) {
  // A 256-byte disk header comes first, then one 4,864-byte block per track and side (a 256-byte
  // Track-Info header plus nine 512-byte sectors), with the sides of a track next to each other.
  // For example, track 1, side 1 of 2 is 256 + (1*2+1)*4864 = 14,848.
  return 256 + (static_cast<size_t>(track) * sides + side) * (256 + 9 * 512);
}

// A dump line holds at most 16 bytes, and a dump at most 26 lines. Its offset column shows the
// index into `data`, and its text column shows a space and non-printable bytes as dots. A short
// last line is padded so its text column stays aligned. For example, 0x20..0x48 is 40 bytes,
// giving 16+16+8 in three lines, and 0..1000 stops after 26 lines at 0x190.
TEST(DskAnalyserDump, LinesOfSixteenBytesAtMostTwentySix) {
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  data[0x20] = ' ';
  data[0x41] = 'A';
  struct Case {
    uint32_t start, end;
    size_t lines;
    std::string first, last;
  } cases[] = {
      {0, 0, 0, "", ""},
      {0, 16, 1, "00000000 : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F  : ................", ""},
      {0x20, 0x48, 3, "00000020 : 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F  : .!\"#$%&'()*+,-./",
       "00000040 : 40 41 42 43 44 45 46 47                          : @ABCDEFG"},
      {0, 1000, 26, "", "00000190 : 90 91 92 93 94 95 96 97 98 99 9A 9B 9C 9D 9E 9F  : ................"},
      {992, 1000, 1, "000003E0 : E0 E1 E2 E3 E4 E5 E6 E7                          : ........", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // The range is [start, end) into `data`, so start equal to end dumps nothing.
    const std::string text = Tools_DSK_Dump_Text(data.data(), c.start, c.end);
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), c.lines);
    if (c.lines == 0) {
      EXPECT_EQ(text, "");
      continue;
    }
    // Every dump that is not empty ends with CRLF.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    if (!c.first.empty()) {
      EXPECT_EQ(lines.front(), c.first);
    }
    if (!c.last.empty()) {
      EXPECT_EQ(lines.back(), c.last);
    }
  }
}

// Before any load, stepping and editing are disabled. The handler is also called directly with
// made-up events, to show that it ignores them itself and does not rely only on the disabled
// controls.
TEST_F(DskAnalyser, NothingCanBeSteppedOrEditedBeforeAnImageIsLoaded) {
  Run([&](host::Window d) {
    for (int id : {DSK_Analyser_Minus, DSK_Analyser_Plus, DSK_Analyser_Sectors, DSK_Analyser_Side_1,
                   DSK_Analyser_Side_2, DSK_Analyser_Edit}) {
      EXPECT_FALSE(host::Control_Enabled(d, id)) << id;
    }
    EXPECT_TRUE(host::Control_Enabled(d, DSK_Analyser_Load));
    // Even a click that reaches the handler changes nothing.
    host::headless::Click(d, DSK_Analyser_Plus);
    host::Event plus;
    plus.type = host::Event_Type::Command;
    plus.window = d;
    plus.control = DSK_Analyser_Plus;
    DBox_DSK_Analyser(plus);
    // A Changed event on the sector list with value 1, as if its first sector had been picked.
    host::Event pick = plus;
    pick.type = host::Event_Type::Changed;
    pick.control = DSK_Analyser_Sectors;
    pick.value = 1;
    DBox_DSK_Analyser(pick);
    // Nothing moved: the track position is still 0, and neither the dump nor the position was
    // written.
    EXPECT_EQ(Tools_DSK_Track_Pos, 0);
    EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Dump), "");
    EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Position), "");
  });
}

// For 40 tracks and 2 sides, the file is 256 + 80*4864 = 389,376 (#5F100) and the track data is
// 80*4864 = 389,120 (#5F000). Thousands are grouped with spaces.
TEST_F(DskAnalyser, LoadShowsTheCharacteristicsTheWholeTrackAreaAndTheCatalogue) {
  const auto path = Write("deux.dsk", Formatted_Image(40, 2));
  Run([&](host::Window d) {
    Load(d, path);
    const auto dialogs = host::headless::File_Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_FALSE(dialogs[0].save);
    ASSERT_EQ(dialogs[0].spec.filters.size(), 1u);
    EXPECT_EQ(dialogs[0].spec.filters[0].description, "Disk File DSK/HFE/IPF/RAW");
    EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Path), path.string());
    EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Info),
              "Format du fichier   : DSK EXTENDED\r\n"
              "Nombre de pistes    : 40                         Nombre de faces : 2\r\n"
              "Taille du fichier   : 389 376 octets ( #5F100 )\r\n"
              "Taille des données  : 389 120 octets ( #5F000 )\r\n");
    EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Position), " Fichier DSK");
    EXPECT_TRUE(host::Combo_Items(d, DSK_Analyser_Sectors).empty());
    // The dump starts at byte 256 of the file: the first Track-Info block.
    const std::vector<std::string> dump = Lines(host::Control_Text(d, DSK_Analyser_Dump));
    ASSERT_EQ(dump.size(), 26u);
    EXPECT_EQ(dump[0], "00000000 : 54 72 61 63 6B 2D 49 6E 66 6F 0D 0A 00 00 00 00  : Track-Info......");
    // The scroll maximum is the line count minus 24: 389120/16 = 24,320 lines gives 24,296.
    EXPECT_EQ(host::Control_Range(d, DSK_Analyser_Scroll), std::make_pair(0, 389120 / 16 - 24));
    EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Detail),
              " ---------- Catalogue fichiers ----------\r\n ----------------------------------------\r\n\r\n"
              "1 fichier(s). \r\n\r\nPROG    .BIN   :   1000 octets.");
    EXPECT_TRUE(host::Control_Enabled(d, DSK_Analyser_Edit));
    EXPECT_TRUE(host::Control_Enabled(d, DSK_Analyser_Side_1) && host::Control_Enabled(d, DSK_Analyser_Side_2));
    EXPECT_EQ(host::Control_Value(d, DSK_Analyser_Side_1), 1);
    EXPECT_EQ(host::Control_Value(d, DSK_Analyser_Side_2), 0);
    // The catalogue step copies PROG.BIN's 1,000 bytes into slot 0 of the file table. TearDown
    // later checks that this copy is freed.
    ASSERT_NE(Tools_Disk_File_Table.Files[0].Data, nullptr);
    EXPECT_EQ(Tools_Disk_File_Table.Files[0].Size, 1000u);
  });
}

// Position 0 is the whole-file view, and the first Plus goes to track 0. After 46 Plus clicks the
// position holds at 39. The last track's view starts at its Track-Info block, 256 bytes earlier
// than its file offset, because the track area leaves out the disk header.
TEST_F(DskAnalyser, PlusAndMinusStepThroughTheTracksAndStopAtBothEnds) {
  const auto path = Write("quarante.dsk", Formatted_Image(40, 1));
  Run([&](host::Window d) {
    Load(d, path);
    EXPECT_FALSE(host::Control_Enabled(d, DSK_Analyser_Side_1)) << "one side: no side to choose";
    EXPECT_FALSE(host::Control_Enabled(d, DSK_Analyser_Side_2));
    host::headless::Click(d, DSK_Analyser_Minus);
    EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Position), " Fichier DSK") << "nothing before the whole file";
    host::headless::Click(d, DSK_Analyser_Plus);
    EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Position), " Piste 0 sur 39");
    const std::vector<std::string> items = host::Combo_Items(d, DSK_Analyser_Sectors);
    // Ten items: the track information entry, then the nine sectors in the order they are stored.
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0], "Information Piste");
    EXPECT_EQ(items[1], "Secteur 0 - ID #C1");
    EXPECT_EQ(items[2], "Secteur 1 - ID #C6") << "interleaved IDs";
    EXPECT_EQ(host::Control_Value(d, DSK_Analyser_Sectors), 0);
    EXPECT_EQ(Lines(host::Control_Text(d, DSK_Analyser_Dump))[0],
              "00000000 : 54 72 61 63 6B 2D 49 6E 66 6F 0D 0A 00 00 00 00  : Track-Info......");
    // One track is 4864/16 = 304 lines, so the scroll maximum is 280.
    EXPECT_EQ(host::Control_Range(d, DSK_Analyser_Scroll), std::make_pair(0, 4864 / 16 - 24));
    EXPECT_NE(host::Control_Text(d, DSK_Analyser_Detail).find("1 fichier(s)."), std::string::npos)
        << "the catalogue after each step";
    for (int i = 0; i < 45; ++i) host::headless::Click(d, DSK_Analyser_Plus);
    EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Position), " Piste 39 sur 39") << "nothing after the last track";
    EXPECT_EQ(Tools_DSK_View_Data, Tools_DSK_Track_Area + Block_At(39, 0, 1) - 256);
    host::headless::Click(d, DSK_Analyser_Minus);
    EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Position), " Piste 38 sur 39");
    // From track 38, 38 Minus clicks reach track 0, and the 39th returns to the whole file.
    for (int i = 0; i < 39; ++i) host::headless::Click(d, DSK_Analyser_Minus);
    EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Position), " Fichier DSK");
    EXPECT_TRUE(host::Combo_Items(d, DSK_Analyser_Sectors).empty());
    EXPECT_EQ(Tools_DSK_View_Size, Tools_DSK_Data_Size) << "back to the whole track area";
  });
}

// Two Plus clicks reach track 1. The side buttons behave like radio buttons and keep the track,
// moving the view to that track's block on the other side.
TEST_F(DskAnalyser, TheSideButtonsShowTheSameTrackOnTheOtherSide) {
  const auto path = Write("deux.dsk", Formatted_Image(40, 2));
  Run([&](host::Window d) {
    Load(d, path);
    host::headless::Click(d, DSK_Analyser_Plus);
    host::headless::Click(d, DSK_Analyser_Plus);
    host::headless::Click(d, DSK_Analyser_Side_2);
    EXPECT_EQ(host::Control_Value(d, DSK_Analyser_Side_1), 0);
    EXPECT_EQ(host::Control_Value(d, DSK_Analyser_Side_2), 1);
    EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Position), " Piste 1 sur 39");
    EXPECT_EQ(Tools_DSK_View_Data, Tools_DSK_Track_Area + Block_At(1, 1, 2) - 256);
    host::headless::Select(d, DSK_Analyser_Sectors, 0);
    const std::string detail = host::Control_Text(d, DSK_Analyser_Detail);
    EXPECT_TRUE(Has_Line(detail, " -- Informations piste : 1 - Face : 1  --")) << detail;
    // Going back to side 0 resets the sector list, so the detail shows the catalogue again.
    host::headless::Click(d, DSK_Analyser_Side_1);
    EXPECT_EQ(host::Control_Value(d, DSK_Analyser_Side_2), 0);
    EXPECT_EQ(Tools_DSK_View_Data, Tools_DSK_Track_Area + Block_At(1, 0, 2) - 256);
    EXPECT_NE(host::Control_Text(d, DSK_Analyser_Detail).find("Catalogue fichiers"), std::string::npos);
    // At the whole-file entry a side change keeps showing the whole track area.
    host::headless::Click(d, DSK_Analyser_Minus);
    host::headless::Click(d, DSK_Analyser_Minus);
    host::headless::Click(d, DSK_Analyser_Side_2);
    EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Position), " Fichier DSK");
    EXPECT_EQ(Tools_DSK_View_Size, Tools_DSK_Data_Size);
  });
}

TEST_F(DskAnalyser, TheSectorListShowsTheTrackBlockOrOneSectorWithItsDescription) {
  std::vector<uint8_t> image = Formatted_Image(40, 1);
  // Track 3: sector #C1 holds a pattern, its status bytes are set, and the last entry's
  // size code is 9 (no size).
  const size_t block = Block_At(3, 0, 1);
  // Sector #C1's data starts just after the 256-byte Track-Info header. Its 8-byte sector-info
  // entry at offset 24 holds status register 1 at +4 and status register 2 at +5. The ninth entry
  // (index 8) has its size code at +3.
  for (size_t i = 0; i < 512; ++i) image[block + 256 + i] = static_cast<uint8_t>(i);
  image[block + 24 + 4] = 0x20;
  image[block + 24 + 5] = 0x40;
  image[block + 24 + 8 * 8 + 3] = 9;
  const auto path = Write("secteurs.dsk", image);
  Run([&](host::Window d) {
    Load(d, path);
    // The first Plus goes to track 0, so four clicks reach track 3.
    for (int i = 0; i < 4; ++i) host::headless::Click(d, DSK_Analyser_Plus);
    // Combo item 1 is sector index 0, because item 0 is the track information.
    host::headless::Select(d, DSK_Analyser_Sectors, 1);
    EXPECT_EQ(Tools_DSK_Sector_Index, 0);
    EXPECT_EQ(Tools_DSK_View_Size, 512u);
    std::vector<std::string> dump = Lines(host::Control_Text(d, DSK_Analyser_Dump));
    ASSERT_EQ(dump.size(), 26u);
    EXPECT_EQ(dump[1], "00000010 : 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F  : ................");
    EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Detail),
              " -- Informations piste : 3 - Face : 0  --\r\n"
              " ---------------------------------------------\r\n"
              " Secteur ID        : #C1\r\n"
              " Piste             : 3\r\n"
              " Face              : 0\r\n"
              " Taille            : 512 octets (#0200) \r\n"
              " -------\r\n"
              " FDC Status Reg. 1 : #20\r\n"
              " FDC Status Reg. 2 : #40\r\n"
              " -------\r\n"
              " Taille Données    : 512 octets (#0200) \r\n");
    // 512 bytes: 32 lines, the scroll bar reaches line 8.
    EXPECT_EQ(host::Control_Range(d, DSK_Analyser_Scroll), std::make_pair(0, 8));
    host::headless::Scroll(d, DSK_Analyser_Scroll, 8);
    dump = Lines(host::Control_Text(d, DSK_Analyser_Dump));
    ASSERT_EQ(dump.size(), 24u);
    EXPECT_EQ(dump[0].substr(0, 8), "00000080");
    EXPECT_EQ(dump.back().substr(0, 8), "000001F0");
    EXPECT_EQ(Tools_DSK_Dump_Offset, 128u);

    host::headless::Select(d, DSK_Analyser_Sectors, 9);
    EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Dump), "") << "size code 9 has no bytes";
    EXPECT_EQ(host::Control_Range(d, DSK_Analyser_Scroll), std::make_pair(0, 0));
    host::headless::Scroll(d, DSK_Analyser_Scroll, 3);
    // With a scroll range of 0..0, a scroll to 3 is held at 0.
    EXPECT_EQ(host::Control_Value(d, DSK_Analyser_Scroll), 0);

    host::headless::Select(d, DSK_Analyser_Sectors, 0);
    // 0xFF stands for "no sector": the view is the whole 4,864-byte track block.
    EXPECT_EQ(Tools_DSK_Sector_Index, 0xFF);
    EXPECT_EQ(Tools_DSK_View_Size, 4864u);
    EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Detail),
              " -- Informations piste : 3 - Face : 0  --\r\n"
              " ---------------------------------------------\r\n"
              " Longueur piste     : 4864 octets (#1300) \r\n\r\n"
              " Nombre de secteurs : 9\r\n"
              " Taille des secteurs: 512 octets \r\n"
              " Taille du GAP #3   : 78 octets \r\n");
  });
}

// Size code 8 claims 128<<8 = 32,768 bytes. Because this is the last sector of the file, the view
// is cut where the track area ends, which leaves 512 bytes. The detail still reports the claimed
// size.
TEST_F(DskAnalyser, ASectorViewNeverRunsPastTheEndOfTheFile) {
  std::vector<uint8_t> image = Formatted_Image(40, 1);
  // The last sector of the last track claims 32,768 bytes (size code 8); its stored
  // length says nothing (a standard image's 0), so its data would run far past the file.
  const size_t block = Block_At(39, 0, 1);
  image[block + 24 + 8 * 8 + 3] = 8;
  image[block + 24 + 8 * 8 + 6] = 0;
  image[block + 24 + 8 * 8 + 7] = 0;
  const auto path = Write("trop.dsk", image);
  Run([&](host::Window d) {
    Load(d, path);
    // The first Plus is track 0, so 40 clicks reach track 39, the last one.
    for (int i = 0; i < 40; ++i) host::headless::Click(d, DSK_Analyser_Plus);
    host::headless::Select(d, DSK_Analyser_Sectors, 9);
    EXPECT_EQ(Tools_DSK_View_Data + Tools_DSK_View_Size, Tools_DSK_Track_Area + Tools_DSK_Data_Size);
    EXPECT_EQ(Tools_DSK_View_Size, 512u);
    const auto range = host::Control_Range(d, DSK_Analyser_Scroll);
    host::headless::Scroll(d, DSK_Analyser_Scroll, range.second);
    EXPECT_EQ(Lines(host::Control_Text(d, DSK_Analyser_Dump)).back().substr(0, 8), "000001F0");
    EXPECT_TRUE(Has_Line(host::Control_Text(d, DSK_Analyser_Detail), " Taille            : 32768 octets (#8000) "));
  });
}

// Each bad file is tried twice: first in a fresh dialog, and then after a good image is loaded. A
// refusal writes a console line and opens one message box, and it must not change anything already
// loaded.
TEST_F(DskAnalyser, ARefusedFileLeavesThePreviousImageAndWhatWasShown) {
  const auto good = Write("bon.dsk", Formatted_Image(40, 1));
  std::vector<uint8_t> not_dsk(4096, 0x41);
  struct Case {
    const char* what;
    std::filesystem::path path;
    const char* console;
  } cases[] = {
      {"under 256 bytes", Write("court.dsk", std::vector<uint8_t>(255, 0)), "Fichier DSK invalide (moins de 256 octets)...\r\n"},
      {"empty", Write("vide.dsk", {}), "Fichier DSK invalide (moins de 256 octets)...\r\n"},
      {"not a disk image", Write("texte.dsk", not_dsk), "Fichier DSK invalide...\r\n"},
      {"unreadable", root_ / "absent.dsk", "Erreur Lecture fichier DSK...\r\n"},
      // No disk image is that large: it is not taken into memory whole.
      {"over 16 MB", Write("enorme.dsk", std::vector<uint8_t>(DSK_Analyser_Max_File + 1, 0)),
       "Fichier DSK invalide (trop grand)...\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Refused as the first file: nothing loaded, nothing to step through.
    Run([&](host::Window d) {
      const size_t boxes = host::headless::Boxes().size();
      Load(d, c.path);
      EXPECT_NE(Log().find(c.console), std::string::npos);
      EXPECT_EQ(host::headless::Boxes().size(), boxes + 1);
      EXPECT_EQ(Tools_DSK_File_Buffer, nullptr);
      EXPECT_FALSE(host::Control_Enabled(d, DSK_Analyser_Plus));
      EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Path), "");
      host::headless::Click(d, DSK_Analyser_Plus);
      EXPECT_EQ(Tools_DSK_Track_Pos, 0);
    });
    // Refused after a good image: all of it stays, and it can still be stepped through.
    Run([&](host::Window d) {
      Load(d, good);
      host::headless::Click(d, DSK_Analyser_Plus);
      const uint8_t* buffer = Tools_DSK_File_Buffer;
      const std::string info = host::Control_Text(d, DSK_Analyser_Info);
      const std::string dump = host::Control_Text(d, DSK_Analyser_Dump);
      const std::string detail = host::Control_Text(d, DSK_Analyser_Detail);
      const uint8_t* file0 = Tools_Disk_File_Table.Files[0].Data;
      Load(d, c.path);
      EXPECT_EQ(Tools_DSK_File_Buffer, buffer);
      // 256 + 40*4864 = 194,816, the good image's size.
      EXPECT_EQ(Tools_DSK_File_Size, 256u + 40 * 4864);
      EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Path), good.string());
      EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Info), info);
      EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Dump), dump);
      EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Detail), detail);
      EXPECT_EQ(Tools_Disk_File_Table.Files[0].Data, file0);
      EXPECT_TRUE(host::Control_Enabled(d, DSK_Analyser_Edit));
      // Stepping still works on the kept image: the view was at track 0, so Plus shows track 1.
      host::headless::Click(d, DSK_Analyser_Plus);
      EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Position), " Piste 1 sur 39");
    });
  }
}

// The first image is two-sided and left on side 2. Loading the second one must free the first and
// its extracted files, go back to the whole-file view, and reset the side to 0.
TEST_F(DskAnalyser, ALoadReplacesThePreviousImageAndItsFiles) {
  const auto first = Write("un.dsk", Formatted_Image(40, 2));
  const auto second = Write("deux.dsk", Formatted_Image(42, 1));
  Run([&](host::Window d) {
    Load(d, first);
    host::headless::Click(d, DSK_Analyser_Plus);
    host::headless::Click(d, DSK_Analyser_Side_2);
    Load(d, second);
    // One allocation per category remains: the second image and its single file.
    EXPECT_EQ(Mem_Category_Count(DSK_Analyser_Category), 1) << "the first image was let go";
    EXPECT_EQ(Mem_Category_Count(Disk_Category_File), 1);
    EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Position), " Fichier DSK");
    EXPECT_EQ(Tools_DSK_Side, 0);
    EXPECT_EQ(host::Control_Value(d, DSK_Analyser_Side_1), 1);
    EXPECT_FALSE(host::Control_Enabled(d, DSK_Analyser_Side_2));
    host::headless::Click(d, DSK_Analyser_Plus);
    // 42 tracks are numbered 0 to 41.
    EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Position), " Piste 0 sur 41");
  });
  EXPECT_EQ(Log().find("Fuite"), std::string::npos);
}

// Each disk of the test data: its characteristics, the first track's sector list and
// description, and the catalogue's heading, count and first file. The expected values
// were read from the files' bytes by hand; the count is every first extent of the
// directory (files without header and catalogue art included).
TEST_F(DskAnalyser, TheDisksOfTheTestData) {
  // Each case records what the analyser should show for one image. A file that is not found is
  // reported on stdout and skipped. When no image is found at all, the whole test is skipped
  // rather than passing with nothing checked.
  struct Case {
    const char* file;
    const char* kind;
    int tracks, sides;
    const char* size_line;
    const char* second_id;  // second line of track 0's sector list
    int files;
    const char* first_file;  // catalogue line of the first file, "" when none
  } cases[] = {
      {"media/kfguns.dsk", "STD", 42, 1, "204 544 octets ( #31F00 )", "#C6", 1, "KFGUNS  .BIN   :   32735 octets."},
      {"media/test-cat_standard.dsk", "STD", 39, 1, "189 952 octets ( #2E600 )", "#C6", 1,
       "TEST-CAT.BAS   :   746 octets."},
      {"media/moody.dsk", "EXTENDED", 42, 1, "204 544 octets ( #31F00 )", "#C6", 1, "-MOODY  .      :   3965 octets."},
      {"media/imperial_mahjong_2016.dsk", "EXTENDED", 42, 1, "225 536 octets ( #37100 )", "#C6", 1,
       "CONFIG  .      :   752 octets."},
      {"media/divine_megademo_1996_face1_cpcplus.dsk", "EXTENDED", 42, 1, "204 544 octets ( #31F00 )", "#C2", 28,
       "-DIVINE .      :   2850 octets."},
      {"media/wake_up_revision2012.dsk", "EXTENDED", 40, 1, "194 816 octets ( #2F900 )", "#C6", 61, "WAKE-UP!.BND   :   626 octets."},
      {"media/crtc_demo_double_sided_80t.dsk", "EXTENDED", 80, 2, "859 904 octets ( #D1F00 )", "#C6", 64,
       "CRTC    .      :   1885 octets."},
      {"diag/ROMDump.dsk", "STD", 42, 1, "204 544 octets ( #31F00 )", "#C6", 2,
       "ROMDUMP .BIN   :   142 octets."},
  };
  int tested = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = testsupport::TestData_Path(c.file);
    if (!std::filesystem::exists(path)) {
      std::cout << "[ SKIPPED  ] test data missing: " << path.string() << " (set CPC_TESTDATA)\n";
      continue;
    }
    ++tested;
    Run([&](host::Window d) {
      Load(d, path);
      const std::string info = host::Control_Text(d, DSK_Analyser_Info);
      EXPECT_TRUE(Has_Line(info, std::string("Format du fichier   : DSK ") + c.kind)) << info;
      EXPECT_TRUE(Has_Line(info, "Nombre de pistes    : " + std::to_string(c.tracks) +
                                     "                         Nombre de faces : " + std::to_string(c.sides)))
          << info;
      EXPECT_TRUE(Has_Line(info, std::string("Taille du fichier   : ") + c.size_line)) << info;
      EXPECT_EQ(host::Control_Enabled(d, DSK_Analyser_Side_2), c.sides == 2);

      const std::string catalogue = host::Control_Text(d, DSK_Analyser_Detail);
      // rfind with position 0 is a starts-with check.
      EXPECT_EQ(catalogue.rfind(" ---------- Catalogue fichiers ----------\r\n", 0), 0u) << catalogue;
      EXPECT_TRUE(Has_Line(catalogue, std::to_string(c.files) + " fichier(s). ")) << catalogue;
      if (c.files > 0) {
        EXPECT_TRUE(Has_Line(catalogue, c.first_file)) << catalogue;
      }

      host::headless::Click(d, DSK_Analyser_Plus);
      EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Position), " Piste 0 sur " + std::to_string(c.tracks - 1));
      const std::vector<std::string> items = host::Combo_Items(d, DSK_Analyser_Sectors);
      ASSERT_EQ(items.size(), 10u);
      EXPECT_EQ(items[1], "Secteur 0 - ID #C1");
      EXPECT_EQ(items[2], std::string("Secteur 1 - ID ") + c.second_id);
      // Picking sector 1 before item 0 makes item 0 a change of selection rather than the default
      // that comes with the step, so the detail switches to the track description.
      host::headless::Select(d, DSK_Analyser_Sectors, 1);
      host::headless::Select(d, DSK_Analyser_Sectors, 0);
      EXPECT_EQ(host::Control_Text(d, DSK_Analyser_Detail),
                " -- Informations piste : 0 - Face : 0  --\r\n"
                " ---------------------------------------------\r\n"
                " Longueur piste     : 4864 octets (#1300) \r\n\r\n"
                " Nombre de secteurs : 9\r\n"
                " Taille des secteurs: 512 octets \r\n"
                " Taille du GAP #3   : 78 octets \r\n");
      host::headless::Select(d, DSK_Analyser_Sectors, 1);
      const std::string sector = host::Control_Text(d, DSK_Analyser_Detail);
      EXPECT_TRUE(Has_Line(sector, " Secteur ID        : #C1")) << sector;
      EXPECT_TRUE(Has_Line(sector, " Taille            : 512 octets (#0200) ")) << sector;
      EXPECT_EQ(Tools_DSK_View_Size, 512u);
    });
  }
  if (tested == 0) GTEST_SKIP() << "no disk image of the test data found (set CPC_TESTDATA)";
}

}  // namespace
