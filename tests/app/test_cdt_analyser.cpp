// The CDT analyser on the headless host: loading (and refusing) files, the
// characteristics, the entry list with "+" and "-", the 26-line dump with its scroll bar
// and the wheel, and the WAV rendering kept for the WAV analyser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/tape_codec/cdt_parse.h"
#include "app/tools/cdt_analyser.h"
#include "app/tools/file_editor.h"
#include "app/tools/wav_analyser.h"
#include "app/ui/commands.h"
#include "app/ui/menu_ticks.h"
#include "tests/app/app_fixture.h"
#include "tests/support/testdata.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a CDT image from the first 10 characters of the literal (signature, 0x1A and two version
// bytes; the literal's terminating NUL is left out) followed by each block's bytes in order; an
// empty list gives a header-only file.
Bytes Cdt(const std::vector<Bytes>& blocks) {
  const char header[] = "ZXTape!\x1A\x01\x14";
  Bytes file(header, header + 10);
  for (const Bytes& b : blocks) file.insert(file.end(), b.begin(), b.end());
  return file;
}

// A pause block: ID 0x20, then the length in milliseconds as a little-endian 16-bit value, so
// Pause(3000) is 20 B8 0B, the first dump line the list test expects for block 1.
Bytes Pause(uint16_t ms) { return {0x20, static_cast<uint8_t>(ms), static_cast<uint8_t>(ms >> 8)}; }

// A text description block: ID 0x30, a one-byte length, then the characters, so Text("HELLO") is 7
// bytes starting 30 05 48.
Bytes Text(const std::string& text) {
  // Built whole, then the two header bytes written: gcc 12 warned falsely on an insert after an
  // initialiser list.
  Bytes b(text.size() + 2);
  b[0] = 0x30;
  b[1] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), b.begin() + 2);
  return b;
}

// A turbo block of `length` bytes in all (19 bytes of timings, then the data).
Bytes Turbo(uint32_t length) {
  // Every byte starts at zero, so the fields not written here, such as b[15], stay 0; `length`
  // must be at least 19 for the data length below to make sense.
  Bytes b(length, 0);
  // Six 16-bit timings written little-endian at offsets 1 to 12; the first, 2320 (#0910), makes
  // the block start 11 10 09.
  const uint16_t fields[] = {2320, 1160, 1160, 1160, 2320, 4096};
  for (int i = 0; i < 6; ++i) {
    b[1 + 2 * i] = static_cast<uint8_t>(fields[i]);
    b[2 + 2 * i] = static_cast<uint8_t>(fields[i] >> 8);
  }
  b[0] = 0x11;
  b[13] = 8;
  b[14] = 15;
  // The data length, written as three little-endian bytes at offsets 16 to 18, counts only what
  // follows the 19 bytes of timings.
  const uint32_t data = length - 19;
  b[16] = static_cast<uint8_t>(data);
  b[17] = static_cast<uint8_t>(data >> 8);
  b[18] = static_cast<uint8_t>(data >> 16);
  // Each data byte is the low byte of its own offset, so the bytes differ from line to line of the
  // dump.
  for (uint32_t i = 19; i < length; ++i) b[i] = static_cast<uint8_t>(i);
  return b;
}

// Splits on CRLF; a trailing CRLF adds no empty line and an empty text gives no line, which is how
// the tests count dump lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The bytes a dump line shows: its hexadecimal pairs between the two " : ".
size_t Bytes_On(const std::string& line) {
  // The hex field starts 3 characters after the first " : " and runs to the next one; each pair
  // takes 3 characters, so a pair counts when its first character is not a space: a 7-byte line
  // padded with 27 spaces gives 7.
  const size_t first = line.find(" : ");
  const size_t second = line.find(" : ", first + 3);
  const std::string hex = line.substr(first + 3, second - first - 3);
  size_t n = 0;
  for (size_t i = 0; i + 1 < hex.size(); i += 3) n += hex[i] != ' ';
  return n;
}

class CdtAnalyser : public apptest::App_Test {
 protected:
  // Frees the tape tables the editor may have built, then checks that memory categories 0 to 4
  // hold nothing, so every test also fails on an allocation it leaves behind.
  void TearDown() override {
    Tools_Tape_Free_Segment_Tables(TapeSegmentTable, TapeFileTable);
    for (MemCategory c : {0, 1, 2, 3, 4}) EXPECT_EQ(Mem_Category_Count(c), 0) << "category " << c;
    App_Test::TearDown();
  }

  // Writes the bytes to a file under the test's root folder and returns its path for the file
  // dialog answers.
  std::filesystem::path Write(const std::string& name, const Bytes& bytes) {
    const auto path = root_ / name;
    apptest::Write_Bytes(path, bytes);
    return path;
  }

  // Runs the dialog with the script; each "Charger" of the script gets the next path.
  void Run(const std::vector<std::optional<std::filesystem::path>>& loads,
           const std::function<void(host::Window)>& script) {
    // Answers are used in order, one per file dialog the script opens; a nullopt answers as though
    // no file was chosen.
    host::headless::Answer_File_Dialogs(loads);
    bool ran = false;
    // The script always ends by closing the dialog, and `ran` catches a dialog that never reached
    // the script.
    host::headless::Script_Dialog([&](host::Window d) {
      ran = true;
      script(d);
      host::headless::Close(d);
    });
    // The dialog's result after that scripted close is expected to be 2.
    EXPECT_EQ(Tools_CDT_Analyser_Dialog(0), 2);
    EXPECT_TRUE(ran);
  }

  static std::string Dump(host::Window d) { return host::Control_Text(d, CDT_Dump); }
  // An empty dump gives an empty string rather than indexing into no line.
  static std::string First_Line(host::Window d) {
    const auto lines = Lines(Dump(d));
    return lines.empty() ? std::string() : lines.front();
  }
};

TEST_F(CdtAnalyser, KfgunsShowsItsCharacteristicsBlocksDumpAndScrollRange) {
  CPC_REQUIRE_TESTDATA(path, "media/kfguns.cdt");
  Run({path}, [&](host::Window d) {
    EXPECT_EQ(host::Window_Title(d), "Brantlow - Analyseur de fichier Cassette (.CDT)");
    ASSERT_TRUE(host::headless::Click(d, CDT_Load));
    EXPECT_EQ(host::Control_Text(d, CDT_Path), path.string());
    EXPECT_EQ(host::Control_Text(d, CDT_Info),
              "Format du fichier   : TZX / CDT \r\n"
              "Version             : 1.10\r\n"
              "Taille du fichier   : 37 933 octets ( #942D )\r\n"
              "Taille des données  : 37 923 octets ( #9423 )\r\n");
    // Entry 0 of the list is the " " item for the whole stream, so 33 blocks make 34 items.
    EXPECT_EQ(Tools_CDT_Block_Count, 33);
    EXPECT_EQ(host::Control_Text(d, CDT_Position), " Bloc 0 sur 33");
    const auto items = host::Combo_Items(d, CDT_Entries);
    ASSERT_EQ(items.size(), 34u);
    EXPECT_EQ(items[0], " ");
    EXPECT_EQ(items[1], "Bloc 1 - ID 0x20 : Pause");
    EXPECT_EQ(items[2], "Bloc 2 - ID 0x11 : Turbo Speed Data Block");
    EXPECT_EQ(items[33], "Bloc 33 - ID 0x11 : Turbo Speed Data Block");
    EXPECT_EQ(host::Control_Value(d, CDT_Entries), 0);

    const auto lines = Lines(Dump(d));
    ASSERT_EQ(lines.size(), 26u);
    // 0xB8 is the Latin-1 cedilla.
    EXPECT_EQ(lines[0], "00000000 : 20 B8 0B 11 8A 04 45 02 45 02 45 02 8A 04 00 10  : .\xC2\xB8....E.E.E.....");
    EXPECT_EQ(lines[1], "00000010 : 08 0A 00 07 01 00 2C 4B 46 47 55 4E 53 2E 42 49  : ......,KFGUNS.BI");
    EXPECT_EQ(lines[25].substr(0, 8), "00000190");

    EXPECT_TRUE(host::Control_Enabled(d, CDT_Dump_Scroll));
    // The maximum is the 37,923 data bytes in whole 16-byte lines, 2370, less 24, giving 2346.
    EXPECT_EQ(host::Control_Range(d, CDT_Dump_Scroll), std::make_pair(0, 37923 / 16 - 24));
    // At the end of the range the last line ends with the stream.
    host::headless::Scroll(d, CDT_Dump_Scroll, 1000000);
    EXPECT_EQ(host::Control_Value(d, CDT_Dump_Scroll), 2346);
    EXPECT_EQ(Tools_CDT_Dump_Offset, 2346u * 16);
    const auto end = Lines(Dump(d));
    ASSERT_EQ(end.size(), 25u);
    EXPECT_EQ(end.front().substr(0, 8), "000092A0");
    EXPECT_EQ(end.back().substr(0, 8), "00009420");
    EXPECT_EQ(Bytes_On(end.back()), 3u);

    // Block 2 is the first header record's turbo block: 282 bytes.
    host::headless::Select(d, CDT_Entries, 2);
    // Selecting a block makes the dump show only that block: 282 bytes are 17 full lines and one
    // of 10, 18 lines, too few to scroll.
    EXPECT_EQ(Tools_CDT_View_Size, 282u);
    EXPECT_EQ(host::Control_Text(d, CDT_Position), " Bloc 2 sur 33");
    EXPECT_EQ(host::Control_Value(d, CDT_Dump_Scroll), 0);
    EXPECT_EQ(host::Control_Range(d, CDT_Dump_Scroll), std::make_pair(0, 0));
    EXPECT_EQ(First_Line(d).substr(0, 16), "00000000 : 11 8A");
    EXPECT_EQ(Lines(Dump(d)).size(), 18u);
    EXPECT_NE(host::Control_Text(d, CDT_Description).find("0x11"), std::string::npos);
  });
}

TEST_F(CdtAnalyser, DumpLinesHoldSixteenBytesUpToTwentySixLines) {
  const Bytes bytes{0x00, 0x20, 0x41, 0x7E, 0xE9, 0xAD, 0xFF};
  // Bytes run from the start offset up to the end offset, not including it; the text column shows
  // 0x00, 0x20 and 0xAD as '.', and 0xE9 and 0xFF as their Latin-1 letters in UTF-8.
  EXPECT_EQ(Tools_CDT_Dump_Text(bytes.data(), 0, 7),
            "00000000 : 00 20 41 7E E9 AD FF " + std::string(27, ' ') + " : ..A~\xC3\xA9.\xC3\xBF\r\n");

  // 2000 bytes give more than 26 lines from any start, so the cases can test the cut.
  Bytes big(2000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
  struct Case {
    uint32_t start, end;
    size_t lines;
    size_t last_bytes;
    const char* first_offset;
  } cases[] = {
      {0, 0, 0, 0, ""},
      {5, 5, 0, 0, ""},
      {0, 16, 1, 16, "00000000"},
      {0, 17, 2, 1, "00000000"},
      {0, 400, 25, 16, "00000000"},
      // 26 lines and more show 26, the last one cut at the end of the bytes.
      {0, 401, 26, 1, "00000000"},
      {0, 416, 26, 16, "00000000"},
      {0, 2000, 26, 16, "00000000"},
      {32, 100, 5, 4, "00000020"},
      {1600, 2000, 25, 16, "00000640"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
    const auto lines = Lines(Tools_CDT_Dump_Text(big.data(), c.start, c.end));
    ASSERT_EQ(lines.size(), c.lines);
    if (lines.empty()) continue;
    EXPECT_EQ(lines.front().substr(0, 8), c.first_offset);
    EXPECT_EQ(Bytes_On(lines.back()), c.last_bytes);
    // Every line before the last holds a full 16 bytes.
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(Bytes_On(lines[i]), 16u) << i;
    // Every line has its columns in the same place.
    for (const auto& l : lines) EXPECT_EQ(l.find(" : ", 11), 59u) << l;
  }
}

TEST_F(CdtAnalyser, TheScrollRangeLetsTheLastTwentyFourLinesShow) {
  struct Case {
    uint32_t size;
    int maximum;
  } cases[] = {{0, 0}, {383, 0}, {384, 0}, {399, 0}, {400, 1}, {1000, 38}, {37923, 2346}};
  // Whole 16-byte lines less 24, never below 0: 399 bytes are 24 lines, giving 0; 400 are 25,
  // giving 1; 1000 are 62, giving 38.
  for (const Case& c : cases) EXPECT_EQ(Tools_CDT_Scroll_Maximum(c.size), c.maximum) << c.size;

  // Views of block 2 (a turbo block of the size), scrolled as far as the bar goes.
  struct View {
    uint32_t size;
    int position;
    const char* first;
    size_t lines;
  } views[] = {{383, 0, "00000000", 24}, {400, 1, "00000010", 24}, {1000, 38, "00000260", 25}};
  for (const View& v : views) {
    SCOPED_TRACE(v.size);
    // Entry 0 is the whole stream and entry 1 the pause, so the two Next clicks below reach the
    // turbo block.
    const auto path = Write("view.cdt", Cdt({Pause(100), Turbo(v.size)}));
    Run({path}, [&](host::Window d) {
      host::headless::Click(d, CDT_Load);
      host::headless::Click(d, CDT_Next);
      host::headless::Click(d, CDT_Next);
      ASSERT_EQ(Tools_CDT_View_Size, v.size);
      // The second scroll goes past the range so the position shows where it is clamped.
      host::headless::Scroll(d, CDT_Dump_Scroll, 20);
      host::headless::Scroll(d, CDT_Dump_Scroll, 200);
      EXPECT_EQ(host::Control_Value(d, CDT_Dump_Scroll), v.position);
      const auto lines = Lines(Dump(d));
      // At 1000 bytes the view starts at 38 × 16 = 608 (#260) and 392 bytes remain, 24 full lines
      // and one of 8, hence 25; at 400 it starts at 16 with 384 bytes left, 24 lines.
      ASSERT_EQ(lines.size(), v.lines);
      EXPECT_EQ(lines.front().substr(0, 8), v.first);
      // The wheel cannot go past the end either.
      host::headless::Wheel(d, CDT_Dump, -120);
      EXPECT_EQ(host::Control_Value(d, CDT_Dump_Scroll), v.position);
    });
  }
}

// The file holds one 1000-byte turbo block, whose scroll maximum is 38.
TEST_F(CdtAnalyser, TheWheelMovesOneLinePerNotchByItsSign) {
  const auto path = Write("wheel.cdt", Cdt({Turbo(1000)}));
  struct Case {
    const char* name;
    std::vector<int> deltas;
    int position;
  } cases[] = {
      {"a notch down", {-120}, 1},
      {"two notches down", {-120, -120}, 2},
      {"a notch up at the top", {120}, 0},
      {"down then up", {-120, -120, 120}, 1},
      {"one double notch down", {-240}, 2},
      {"three thirds of a notch", {-40, -40, -40}, 1},
      {"two thirds, then a turn back", {-40, -40, 40, -40}, 0},
      {"a notch and a half down", {-180}, 1},
      {"past the end", std::vector<int>(50, -120), 38},
  };
  Run({path}, [&](host::Window d) {
    host::headless::Click(d, CDT_Load);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Reselecting the block puts the scroll back to 0 before each case.
      host::headless::Select(d, CDT_Entries, 1);  // back to the top of the block
      for (int delta : c.deltas) host::headless::Wheel(d, CDT_Dump, delta);
      EXPECT_EQ(host::Control_Value(d, CDT_Dump_Scroll), c.position);
      EXPECT_EQ(Tools_CDT_Dump_Offset, 16u * c.position);
      char offset[9];
      // Nine characters hold the eight uppercase hex digits of the expected offset and the NUL.
      std::snprintf(offset, sizeof offset, "%08X", 16 * c.position);
      EXPECT_EQ(First_Line(d).substr(0, 8), offset);
    }
  });
}

TEST_F(CdtAnalyser, PlusMinusAndTheListStepThroughTheEntries) {
  const auto path = Write("three.cdt", Cdt({Pause(3000), Text("HELLO"), Turbo(40)}));
  Run({path}, [&](host::Window d) {
    host::headless::Click(d, CDT_Load);
    ASSERT_EQ(Tools_CDT_Block_Count, 3);
    EXPECT_EQ(host::Combo_Items(d, CDT_Entries),
              (std::vector<std::string>{" ", "Bloc 1 - ID 0x20 : Pause", "Bloc 2 - ID 0x30 : Text Description",
                                        "Bloc 3 - ID 0x11 : Turbo Speed Data Block"}));
    host::headless::Click(d, CDT_Previous);  // at entry 0: nothing
    EXPECT_EQ(host::Control_Text(d, CDT_Position), " Bloc 0 sur 3");
    // The first bytes of each block: the 3000 ms pause, the 5-character text, and the turbo
    // block's ID and first timing.
    const std::vector<std::string> expected_first{"00000000 : 20 B8 0B", "00000000 : 30 05 48",
                                                  "00000000 : 11 10 09"};
    for (int k = 1; k <= 3; ++k) {
      host::headless::Click(d, CDT_Next);
      EXPECT_EQ(host::Control_Text(d, CDT_Position), " Bloc " + std::to_string(k) + " sur 3");
      EXPECT_EQ(host::Control_Value(d, CDT_Entries), k);
      EXPECT_EQ(First_Line(d).substr(0, 19), expected_first[k - 1]);
    }
    EXPECT_NE(host::Control_Text(d, CDT_Description).find("0x11"), std::string::npos);
    host::headless::Click(d, CDT_Next);  // past the last block: nothing
    EXPECT_EQ(host::Control_Text(d, CDT_Position), " Bloc 3 sur 3");
    EXPECT_EQ(Tools_CDT_View_Size, 40u);

    host::headless::Click(d, CDT_Previous);
    EXPECT_NE(host::Control_Text(d, CDT_Description).find("0x30"), std::string::npos);
    host::headless::Click(d, CDT_Previous);
    host::headless::Click(d, CDT_Previous);
    EXPECT_EQ(host::Control_Text(d, CDT_Position), " Bloc 0 sur 3");
    EXPECT_EQ(host::Control_Text(d, CDT_Description), "FULL FILE CDT");
    // Entry 0 reached by "-" views the whole stream after the 10-byte header: the 3-byte pause,
    // the 7-byte text and the 40-byte turbo block.
    EXPECT_EQ(Tools_CDT_View_Size, 3u + 7 + 40);
    // Entry 0 from the list describes the block the stream starts with.
    host::headless::Select(d, CDT_Entries, 2);
    host::headless::Select(d, CDT_Entries, 0);
    EXPECT_EQ(host::Control_Text(d, CDT_Position), " Bloc 0 sur 3");
    const std::string pause = host::Control_Text(d, CDT_Description);
    EXPECT_NE(pause, "FULL FILE CDT");
    EXPECT_NE(pause.find("3000"), std::string::npos) << pause;
  });
}

TEST_F(CdtAnalyser, AHeaderOnlyFileHasAnEmptyDumpAndNoBlock) {
  const auto path = Write("empty.cdt", Cdt({}));
  Run({path}, [&](host::Window d) {
    host::headless::Click(d, CDT_Load);
    EXPECT_EQ(Dump(d), "");
    EXPECT_EQ(host::Control_Text(d, CDT_Position), " Bloc 0 sur 0");
    EXPECT_EQ(host::Combo_Items(d, CDT_Entries), std::vector<std::string>{" "});
    EXPECT_NE(host::Control_Text(d, CDT_Info).find("Taille des données  : 0 octets ( #0000 )"), std::string::npos);
    host::headless::Click(d, CDT_Next);
    EXPECT_EQ(host::Control_Text(d, CDT_Position), " Bloc 0 sur 0");
    host::headless::Wheel(d, CDT_Dump, -120);
    EXPECT_EQ(host::Control_Value(d, CDT_Dump_Scroll), 0);
  });
}

TEST_F(CdtAnalyser, ARefusedParseListsNoBlockButShowsTheStream) {
  // 0x5A is no block ID the codec knows.
  const auto path = Write("unknown.cdt", Cdt({Pause(100), Bytes{0x5A, 1, 2, 3}}));
  Run({path}, [&](host::Window d) {
    host::headless::Click(d, CDT_Load);
    EXPECT_EQ(Tools_CDT_Block_Count, 0);
    EXPECT_EQ(host::Control_Text(d, CDT_Position), " Bloc 0 sur 0");
    EXPECT_EQ(host::Combo_Items(d, CDT_Entries), std::vector<std::string>{" "});
    EXPECT_EQ(First_Line(d).substr(0, 32), "00000000 : 20 64 00 5A 01 02 03 ");
    host::headless::Click(d, CDT_Next);
    // With no block listed, "+" leaves the entry at 0.
    EXPECT_EQ(Tools_CDT_Current_Index, 0);
    // The tape cannot be rendered: nothing is kept.
    host::headless::Click(d, CDT_To_WAV);
    EXPECT_EQ(Tools_CDT_WAV_Image, nullptr);
  });
}

TEST_F(CdtAnalyser, ARefusedFileLeavesThePreviousOneWorking) {
  const auto good = Write("good.cdt", Cdt({Pause(100), Turbo(500)}));
  struct Case {
    const char* name;
    Bytes bytes;
    bool exists;
    const char* line;
  } cases[] = {
      // Signature and version, one byte short of the header.
      {"nine bytes", Bytes{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1}, true, "Fichier CDT invalide...\r\n"},
      {"no signature", Bytes(64, 0x41), true, "Fichier CDT invalide...\r\n"},
      {"missing file", {}, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bad = c.exists ? Write("bad.cdt", c.bytes) : root_ / "absent.cdt";
    // First after a good file, then in a dialog that never had one.
    Run({good, bad}, [&](host::Window d) {
      host::headless::Click(d, CDT_Load);
      const size_t boxes = host::headless::Boxes().size();
      Clear_Log();
      host::headless::Click(d, CDT_Load);
      // A missing file gives no box; the other two log their line and show one "Erreur" box.
      if (c.line) {
        EXPECT_NE(Log().find(c.line), std::string::npos) << Log();
        ASSERT_EQ(host::headless::Boxes().size(), boxes + 1);
        EXPECT_EQ(host::headless::Boxes().back().caption, "Erreur");
      } else {
        EXPECT_EQ(host::headless::Boxes().size(), boxes);
      }
      EXPECT_EQ(host::Control_Text(d, CDT_Path), good.string());
      // The good file is still in place: 10 header bytes, 3 of pause and 500 of turbo block, 513
      // in all.
      EXPECT_EQ(Tools_CDT_Block_Count, 2);
      EXPECT_EQ(Tools_CDT_File_Size, 10u + 3 + 500);
      host::headless::Click(d, CDT_Next);
      host::headless::Click(d, CDT_Next);
      EXPECT_EQ(host::Control_Text(d, CDT_Position), " Bloc 2 sur 2");
      host::headless::Wheel(d, CDT_Dump, -120);
      // At block 2, one notch down starts the dump at offset 16.
      EXPECT_EQ(First_Line(d).substr(0, 8), "00000010");
      EXPECT_TRUE(host::Control_Enabled(d, CDT_To_WAV));
    });
    // A dialog whose only load is the bad file has nothing to show, so its buttons and scroll bar
    // stay off and "+", "-" and the wheel change nothing.
    Run({bad}, [&](host::Window d) {
      host::headless::Click(d, CDT_Load);
      EXPECT_EQ(Tools_CDT_File_Buffer, nullptr);
      EXPECT_FALSE(host::Control_Enabled(d, CDT_Edit_Files));
      EXPECT_FALSE(host::Control_Enabled(d, CDT_To_WAV));
      EXPECT_FALSE(host::Control_Enabled(d, CDT_Dump_Scroll));
      host::headless::Click(d, CDT_Next);
      host::headless::Click(d, CDT_Previous);
      host::headless::Wheel(d, CDT_Dump, -120);
      EXPECT_EQ(Dump(d), "");
      EXPECT_EQ(host::Control_Text(d, CDT_Position), "");
    });
  }
}

TEST_F(CdtAnalyser, CdtToWavRendersOnceAndKeepsTheImageUntilTheNextLoad) {
  const auto first = Write("first.cdt", Cdt({Pause(100), Turbo(300)}));
  const auto second = Write("second.cdt", Cdt({Pause(200)}));
  Run({first, second}, [&](host::Window d) {
    EXPECT_FALSE(host::Control_Enabled(d, CDT_To_WAV));
    host::headless::Click(d, CDT_Load);
    ASSERT_TRUE(host::Control_Enabled(d, CDT_To_WAV));
    // The WAV analyser opens over the analyser on the rendered image.
    int opened = 0;
    const auto look = [&](host::Window wav) {
      ++opened;
      EXPECT_EQ(host::Control_Text(wav, WAV_Analyser_Path), Tools_WAV_Memory_Text);
      EXPECT_TRUE(host::Control_Enabled(wav, WAV_Analyser_Save));
      host::headless::Close(wav);
    };
    host::headless::Script_Dialog(look);
    host::headless::Click(d, CDT_To_WAV);
    EXPECT_EQ(opened, 1);
    ASSERT_NE(Tools_CDT_WAV_Image, nullptr);
    const uint8_t* image = Tools_CDT_WAV_Image;
    const uint32_t size = Tools_CDT_WAV_Image_Size;
    // Besides the 44 header bytes, the 4,410 samples of the pause alone must fit.
    ASSERT_GT(size, 44u + 4410);  // the 100 ms pause alone is 4,410 samples
    EXPECT_EQ(std::memcmp(image, "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(image + 8, "WAVE", 4), 0);
    // Exactly one WAV allocation is counted while the image is kept.
    EXPECT_EQ(Mem_Category_Count(Tools_Category_WAV_File), 1);
    host::headless::Script_Dialog(look);
    host::headless::Click(d, CDT_To_WAV);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(Tools_CDT_WAV_Image, image) << "the second press reuses the image";
    EXPECT_EQ(Tools_CDT_WAV_Image_Size, size);
    EXPECT_EQ(Mem_Category_Count(Tools_Category_WAV_File), 1);
    // This load answers with the second file, which frees the image until the next press renders
    // it again.
    host::headless::Click(d, CDT_Load);
    EXPECT_EQ(Tools_CDT_WAV_Image, nullptr) << "another file drops it";
    EXPECT_EQ(Mem_Category_Count(Tools_Category_WAV_File), 0);
    host::headless::Script_Dialog(look);
    host::headless::Click(d, CDT_To_WAV);
    EXPECT_EQ(opened, 3);
    ASSERT_NE(Tools_CDT_WAV_Image, nullptr);
  });
  EXPECT_EQ(Tools_CDT_WAV_Image, nullptr) << "closing frees it";
  // Closing the dialog must also leave no log line containing "Fuite".
  EXPECT_EQ(Log().find("Fuite"), std::string::npos) << Log();
}

TEST_F(CdtAnalyser, EditerOpensTheFileEditorOnTheFilesOfTheTape) {
  CPC_REQUIRE_TESTDATA(path, "media/kfguns.cdt");
  Run({path}, [&](host::Window d) {
    EXPECT_FALSE(host::Control_Enabled(d, CDT_Edit_Files));
    host::headless::Click(d, CDT_Load);
    int opened = 0;
    uint32_t records = 0, files = 0;
    std::string name;
    host::headless::Script_Dialog([&](host::Window editor) {
      ++opened;
      EXPECT_EQ(Tools_Editor_Source, Tools_Editor_Source_Tape);
      records = TapeSegmentTable.Count();
      files = TapeFileTable.Count();
      if (files > 0) name = TapeFileTable.Descriptors[0].Name;
      host::headless::Close(editor);
    });
    host::headless::Click(d, CDT_Edit_Files);
    EXPECT_EQ(opened, 1);
    // Each of the 32 turbo blocks holds one tape record.
    EXPECT_EQ(records, 32u);
    EXPECT_GE(files, 1u);
    EXPECT_NE(name.find("KFGUNS"), std::string::npos) << name;
    // The analyser's own blocks stay for the next EDITER.
    EXPECT_EQ(Tools_CDT_Block_Count, 33);
    host::headless::Click(d, CDT_Next);
    EXPECT_EQ(host::Control_Text(d, CDT_Position), " Bloc 1 sur 33");
  });
}

TEST_F(CdtAnalyser, TheFileDialogLooksForCdtFilesInTheTapeFolder) {
  // Cancelling the dialog leaves nothing loaded, but the dialog's folder and filter are still
  // recorded for the checks.
  Run({std::nullopt}, [&](host::Window d) { host::headless::Click(d, CDT_Load); });
  const auto dialogs = host::headless::File_Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].spec.folder, Path_Tape_Folder);
  ASSERT_EQ(dialogs[0].spec.filters.size(), 1u);
  EXPECT_EQ(dialogs[0].spec.filters[0].description, "Fichier Cassette CDT");
  EXPECT_EQ(dialogs[0].spec.filters[0].patterns, std::vector<std::string>{"*.CDT"});
  EXPECT_EQ(Tools_CDT_File_Buffer, nullptr);
}

TEST_F(CdtAnalyser, TheTapeMenuOpensItAndEscapeClosesItFreeingTheFile) {
  CPC_REQUIRE_TESTDATA(path, "media/kfguns.cdt");
  host::headless::Answer_File_Dialogs({path});
  std::string title;
  // Starts true so that a script that never runs fails the check below.
  bool open_after_escape = true;
  host::headless::Script_Dialog([&](host::Window d) {
    title = host::Window_Title(d);
    host::headless::Click(d, CDT_Load);
    // While a file is loaded one CDT allocation is counted; Escape must close the dialog and free
    // it.
    EXPECT_EQ(Mem_Category_Count(Tools_Category_CDT_File), 1);
    host::headless::Key(d, host::Vk_Escape, true);
    open_after_escape = host::Window_Exists(d) && Tools_CDT_File_Buffer != nullptr;
  });
  // Opens the analyser through the command, as the tape menu does, and expects no box at all
  // afterwards.
  EXPECT_TRUE(App_Command(Cmd_CDT_Analyser));
  EXPECT_EQ(title, "Brantlow - Analyseur de fichier Cassette (.CDT)");
  EXPECT_FALSE(open_after_escape);
  EXPECT_EQ(Mem_Category_Count(Tools_Category_CDT_File), 0);
  EXPECT_TRUE(host::headless::Boxes().empty()) << "no \"not available\" box";
}

}  // namespace
