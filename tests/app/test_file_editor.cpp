// The file editor on the headless host: the index and information of tape records, tape
// files and disk files, the three columns and their shared scrolling, navigation, the save
// dialogs it opens, and the tape tables released when it closes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/media/tape_writers.h"
#include "app/tape_codec/cdt_parse.h"
#include "app/tape_codec/tape_tables.h"
#include "app/tools/disk_fs.h"
#include "app/tools/disk_save_dialog.h"
#include "app/tools/dsk_analyser.h"
#include "app/tools/file_editor.h"
#include "app/tools/tape_save_dialog.h"
#include "app/tools/wav_analyser.h"
#include "tests/app/app_fixture.h"
#include "tests/core/media/tape_signal.h"
#include "tests/support/testdata.h"
#include "tests/support/patience.h"

namespace {

using host::headless::Click;
using host::headless::Script_Dialog;
using host::headless::Select;

// Each test fills the tape or disk tables itself. TearDown frees all three tables and then
// requires that no CDT block, record or file allocation remains, so any allocation a test leaves
// behind fails it.
class FileEditor : public apptest::App_Test {
 protected:
  void TearDown() override {
    Tools_Tape_Free_Segment_Tables(TapeSegmentTable, TapeFileTable);
    Tools_Disk_Free_File_Table(&Tools_Disk_File_Table);
    Tools_Tape_Free_CDT_Block_Table(CdtBlockTable);
    for (MemCategory c : {Tools_Category_CDT_Block, Tools_Category_Record, Tools_Category_File}) {
      EXPECT_EQ(Mem_Category_Count(c), 0) << "category " << int(c);
    }
    App_Test::TearDown();
  }

  // Records go into TapeSegmentTable in the order stored, at index records_, which is then
  // advanced. A failed store stops the test.
  void Store(const std::vector<uint8_t>& record) {
    ASSERT_TRUE(Tools_Tape_Store_Record(TapeSegmentTable, records_++, record.data(),
                                        static_cast<uint32_t>(record.size())));
  }
  // A file as the firmware writes it: per 2 KiB a header record, then a data record.
  void Add_File(const std::string& name, uint32_t size, uint8_t type = 2) {
    // For example, 4,096 bytes give (4096 + 2047) / 2048 = 2 blocks and 5,000 give 3. A size of 0
    // still gives one block, with an empty data record.
    const uint32_t blocks = size == 0 ? 1 : (size + 2047) / 2048;
    for (uint32_t b = 0; b < blocks; ++b) {
      tapetest::HeaderFields h;
      h.name = name;
      h.type = type;
      h.block = static_cast<uint8_t>(b + 1);
      // The first block's header carries 0xFF in first and the final block's header carries it in
      // last. A one-block file has both.
      h.first = b == 0 ? 0xFF : 0;
      h.last = b + 1 == blocks ? 0xFF : 0;
      const uint32_t at = b * 2048;
      // Each block holds up to 2,048 bytes. For 5,000 bytes, the third block starts at 4,096 and
      // holds 904.
      const uint32_t n = std::min<uint32_t>(2048, size - at);
      h.data_length = static_cast<uint16_t>(n);
      // Every header states the whole file's size, while data_length is only that block's share.
      h.logical_length = static_cast<uint16_t>(size);
      // Fixed addresses let the file information be expected as "#1234" and "#ABCD".
      h.load = 0x1234;
      h.entry = 0xABCD;
      // Headers are framed with 0x2C and data with 0x16. The editor labels them ENTETE and DATA.
      Store(tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(h)));
      std::vector<uint8_t> data(n);
      // Each byte is its offset in the file modulo 256, so a column line shows which part of the
      // file it comes from.
      for (uint32_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(at + i);
      Store(tapetest::Record_Bytes(0x16, data));
    }
  }

  // Runs the editor over the tables; `script` plays the user, then the dialog is closed.
  int Run(uint8_t source, const std::function<void(host::Window)>& script) {
    // The script runs once the editor's dialog is up, and the click that follows closes it. Run
    // returns what Tools_File_Editor_Dialog returns, which the tests expect to be 2.
    Script_Dialog([&](host::Window d) {
      script(d);
      Click(d, 2);
    });
    return Tools_File_Editor_Dialog(0, source);
  }

  // Index of the next stored record. A test that refills the tables after the editor released them
  // sets it back to 0.
  uint32_t records_ = 0;
};

// Splits on "\r\n". A final separator adds no empty line, but an unterminated last line or two
// separators in a row do. For example, "a\r\nb\r\n" gives {"a","b"}, "a\r\n\r\n" gives {"a",""},
// and "" gives nothing.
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

// What the dialog shows at one moment.
struct Shown {
  std::string position, info, addresses, hex, chars, carrier;
  std::vector<std::string> index;
  // Defaults to -1, the value an empty index is expected to report.
  int selected = -1;
};
Shown Capture(host::Window d) {
  Shown s;
  s.position = host::Control_Text(d, File_Editor_Position);
  s.info = host::Control_Text(d, File_Editor_Info);
  s.addresses = host::Control_Text(d, File_Editor_Addresses);
  s.hex = host::Control_Text(d, File_Editor_Hex);
  s.chars = host::Control_Text(d, File_Editor_Chars);
  // carrier is File_Editor_Scroll's text, which holds one empty line per data line.
  s.carrier = host::Control_Text(d, File_Editor_Scroll);
  s.index = host::Combo_Items(d, File_Editor_Index);
  s.selected = host::Control_Value(d, File_Editor_Index);
  return s;
}

TEST_F(FileEditor, RecordIndexAndInformationOfHeaderAndDataRecords) {
  Add_File("LONG.BIN", 4096);    // records 1-4: blocks 1 and 2, each a header and a data record
  Add_File("PROG.BAS", 10, 1);   // records 5-6: BASIC, protected
  Tools_Tape_Build_Files();
  std::vector<Shown> shown;
  // The records view is chosen on opening. Plus then steps one record per click, so shown[i]
  // describes record i + 1.
  EXPECT_EQ(Run(0, [&](host::Window d) {
              EXPECT_EQ(host::Control_Value(d, File_Editor_Records), 1);
              EXPECT_EQ(host::Control_Value(d, File_Editor_Files), 0);
              EXPECT_TRUE(host::Control_Enabled(d, File_Editor_Records));
              for (int i = 0; i < 6; ++i) {
                if (i > 0) Click(d, File_Editor_Plus);
                shown.push_back(Capture(d));
              }
            }),
            2);
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown[0].index,
            (std::vector<std::string>{"Bloc 1 : LONG.BIN        (ENTETE)", "Bloc 2 : LONG.BIN        (DATA)",
                                      "Bloc 3 : LONG.BIN        (ENTETE)", "Bloc 4 : LONG.BIN        (DATA)",
                                      "Bloc 5 : PROG.BAS        (ENTETE)", "Bloc 6 : PROG.BAS        (DATA)"}));
  EXPECT_EQ(shown[0].position, " Bloc 1 sur 6");
  // The header record's size appears in decimal and as #0103, while the total has no hex value,
  // unlike on a data record.
  EXPECT_EQ(shown[0].info,
            "Nom du fichier     : LONG.BIN             - Fichier BINAIRE  (Non protégé) \r\n"
            "Bloc ENTETE n° 01  : 259 octets (#0103)\r\n"
            "Taille totale      : 4 096 octets");
  // Data block 2 of a 4,096-byte file: (4,096 >> 11) + 1 blocks.
  EXPECT_EQ(shown[3].position, " Bloc 4 sur 6");
  EXPECT_EQ(shown[3].selected, 3);
  // 2,048 data bytes in 8 segments of 256, each with its CRC, plus the sync byte come to 2,065
  // bytes (#0811).
  EXPECT_EQ(shown[3].info,
            "Nom du fichier     : LONG.BIN             : Fichier BINAIRE \r\n"
            "Bloc DATA  (2 / 3) : 2 065 octets (#0811) : 8 segments de 256 octets \r\n"
            "Taille totale      : 4 096 octets (#1000)");
  // Record 3 is block 2's header, the file's last block, so it gains "- Dernier BLOC".
  EXPECT_NE(shown[2].info.find("Bloc ENTETE n° 02  : 259 octets (#0103)   - Dernier BLOC \r\n"), std::string::npos);
  EXPECT_EQ(shown[4].info,
            "Nom du fichier     : PROG.BAS             - Fichier BASIC  (Protégé) \r\n"
            "Bloc ENTETE n° 01  : 259 octets (#0103)   - Dernier BLOC \r\n"
            "Taille totale      : 10 octets");
  // Ten bytes still make a 259-byte record of one segment. The total shows as 10 (#000A).
  EXPECT_EQ(shown[5].info,
            "Nom du fichier     : PROG.BAS             : Fichier BASIC  (Protégé) \r\n"
            "Bloc DATA  (1 / 1) : 259 octets (#0103) : 1 segments de 256 octets \r\n"
            "Taille totale      : 10 octets (#000A)");
}

TEST_F(FileEditor, BlockNumbersTakeTwoDigitsAndASegmentCountIsRoundedDown) {
  tapetest::HeaderFields h;
  h.name = "TWELVE";
  // A lone header for block 12 of a 30,000-byte file, not marked as the last.
  h.block = 12;
  h.last = 0;
  h.logical_length = 30000;
  Store(tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(h)));
  // Sync byte, four segments with their CRCs, four trailer bytes: 1,037 bytes.
  std::vector<uint8_t> data = tapetest::Record_Bytes(0x16, std::vector<uint8_t>(1024, 0x55));
  data.insert(data.end(), 4, 0xFF);
  ASSERT_EQ(data.size(), 1037u);
  Store(data);
  std::string header_info, data_info;
  Run(0, [&](host::Window d) {
    header_info = host::Control_Text(d, File_Editor_Info);
    Select(d, File_Editor_Index, 1);
    data_info = host::Control_Text(d, File_Editor_Info);
  });
  EXPECT_NE(header_info.find("Bloc ENTETE n° 12  : 259 octets (#0103)\r\n"), std::string::npos) << header_info;
  // 30,000 >> 11 = 14, plus one gives 15 blocks. 1,037 / 256 is 4.05, shown as 4 segments.
  EXPECT_NE(data_info.find("Bloc DATA  (12 / 15) : 1 037 octets (#040D) : 4 segments de 256 octets \r\n"),
            std::string::npos)
      << data_info;
}

TEST_F(FileEditor, RecordsWithoutAHeaderBeforeThemShowNoInformation) {
  // A data record first, a header with a wrong CRC, the data record after it, a record
  // with neither sync byte.
  Store(tapetest::Record_Bytes(0x16, std::vector<uint8_t>(300, 1)));
  tapetest::HeaderFields h;
  h.name = "BROKEN";
  std::vector<uint8_t> bad = tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(h));
  // One flipped byte breaks the header's check, so it is not read as a header, and the data record
  // after it has no header either.
  bad[257] ^= 0xFF;
  Store(bad);
  Store(tapetest::Record_Bytes(0x16, std::vector<uint8_t>(20, 2)));
  // 0x99 is neither 0x2C nor 0x16.
  Store(tapetest::Record_Bytes(0x99, std::vector<uint8_t>(256, 3)));
  std::vector<std::string> infos, index, positions;
  Run(0, [&](host::Window d) {
    index = host::Combo_Items(d, File_Editor_Index);
    for (int i = 0; i < 4; ++i) {
      Select(d, File_Editor_Index, i);
      infos.push_back(host::Control_Text(d, File_Editor_Info));
      positions.push_back(host::Control_Text(d, File_Editor_Position));
    }
  });
  // With no header read, every record is listed as DATA with an empty name.
  EXPECT_EQ(index, (std::vector<std::string>{"Bloc 1 :  (DATA)", "Bloc 2 :  (DATA)", "Bloc 3 :  (DATA)",
                                             "Bloc 4 :  (DATA)"}));
  EXPECT_EQ(infos, std::vector<std::string>(4, ""));
  EXPECT_EQ(positions[0], " Bloc 1 sur 4") << "the bytes are still shown";
}

TEST_F(FileEditor, ColumnsShowEveryLineOfTheEntry) {
  struct Case {
    uint32_t size;
    std::vector<std::string> addresses;  // the last ones
    // The expected number of lines, the same in all three columns.
    size_t lines;
  };
  const Case cases[] = {
      {32, {"0000", "0010", "0020"}, 3},            // a multiple of 16 ends with an empty line
      {17, {"0000", "0010"}, 2},
      {70000, {"11150", "11160", "11170"}, 4376},   // past 64 KiB: shown whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<uint8_t> bytes(c.size);
    for (uint32_t i = 0; i < c.size; ++i) bytes[i] = static_cast<uint8_t>(i);
    // The three columns of one byte range must have the same line count to stay aligned row by
    // row.
    const std::vector<std::string> addresses = Lines(Tools_Editor_Address_Column(0, c.size));
    const std::vector<std::string> hex = Lines(Tools_Editor_Hex_Column(0, c.size, bytes.data()));
    const std::vector<std::string> chars = Lines(Tools_Editor_ASCII_Column(0, c.size, bytes.data()));
    ASSERT_EQ(addresses.size(), c.lines);
    ASSERT_EQ(hex.size(), c.lines);
    ASSERT_EQ(chars.size(), c.lines);
    // 70,000 bytes fill 4,375 full lines. The 4,376th starts at 70,000 = 0x11170, is empty, and
    // its address takes five digits.
    EXPECT_EQ(std::vector<std::string>(addresses.end() - c.addresses.size(), addresses.end()), c.addresses);
    // Byte 16 has the value 0x10 and opens the second line.
    EXPECT_EQ(hex[1].substr(0, 3), "10 ") << hex[1];
    // The last hex line holds three characters per leftover byte: 17 bytes leave "10 ", while 32
    // and 70,000 leave an empty line.
    EXPECT_EQ(hex.back().size(), (c.size % 16) * 3u);
  }
}

TEST_F(FileEditor, CharacterColumnShowsDotsForControlCodesAndTheSoftHyphen) {
  // 0x00, 0x1F, 0x7F, 0x81 and the soft hyphen 0xAD show as dots. 0x80 shows as the euro sign, and
  // 0xAC, 0xE9 and 0xFF show as the characters of the same code point.
  const std::vector<uint8_t> bytes = {0x00, 0x1F, 0x20, 'A', 0x7E, 0xAD, 0xAC, 0xE9, 0x80, 0x81, 0x7F, 0xFF};
  const std::string text = Tools_Editor_ASCII_Column(0, static_cast<uint32_t>(bytes.size()), bytes.data());
  EXPECT_EQ(text, "..\x20" "A~.\u00AC\u00E9\u20AC..\u00FF\r\n");
  // Each hex byte takes two digits and a space, and a line ends with "\r\n".
  EXPECT_EQ(Tools_Editor_Hex_Column(0, 3, bytes.data()), "00 1F 20 \r\n");
}

TEST_F(FileEditor, DialogColumnsScrollTogetherAndStartAtTheTopOfEachEntry) {
  // 4,000 bytes make a full 2,048-byte block and a 1,952-byte one: four records.
  Add_File("BIG", 4000);
  Tools_Tape_Build_Files();
  std::vector<int> after_scroll, after_next;
  Shown data;
  Run(0, [&](host::Window d) {
    // Plus moves from the first header to the first data record.
    Click(d, File_Editor_Plus);
    data = Capture(d);
    // Scrolling one column by 40 lines moves all four, the carrier included.
    host::headless::Scroll_Text(d, File_Editor_Hex, 40);  // the wheel over the bytes
    for (int id : {File_Editor_Scroll, File_Editor_Addresses, File_Editor_Hex, File_Editor_Chars}) {
      after_scroll.push_back(host::Control_Scroll_Line(d, id));
    }
    // Moving to the next entry puts every column back at its first line.
    Click(d, File_Editor_Plus);
    for (int id : {File_Editor_Scroll, File_Editor_Addresses, File_Editor_Hex, File_Editor_Chars}) {
      after_next.push_back(host::Control_Scroll_Line(d, id));
    }
  });
  // The data record: sync byte, 8 segments with CRCs, 2,065 bytes, 130 lines.
  EXPECT_EQ(Lines(data.carrier).size(), 130u);
  std::string carrier;
  for (int i = 0; i < 130; ++i) carrier += "\r\n";
  EXPECT_EQ(data.carrier, carrier) << "one empty line per data line";
  EXPECT_EQ(Lines(data.addresses).size(), 130u);
  // The first hex line starts with the sync byte 0x16, then the file bytes 0 and 1.
  EXPECT_EQ(Lines(data.hex)[0].substr(0, 9), "16 00 01 ");
  EXPECT_EQ(after_scroll, (std::vector<int>{40, 40, 40, 40}));
  EXPECT_EQ(after_next, (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(FileEditor, FileIndexListsASplitFileOnceAndDescribesTheFile) {
  Add_File("SPLIT.BIN", 5000);  // three blocks
  Add_File("GAME", 300, 0);     // BASIC, not protected
  Tools_Tape_Build_Files();
  ASSERT_EQ(TapeFileTable.Count(), 2u);
  std::vector<Shown> shown;
  bool minus_at_start_moves = true;
  Run(0, [&](host::Window d) {
    // Clicking Files switches to the file index and clears the Records button.
    Click(d, File_Editor_Files);
    shown.push_back(Capture(d));
    EXPECT_EQ(host::Control_Value(d, File_Editor_Records), 0);
    // At the first file Minus stays put. At the second file the second Plus does nothing either.
    Click(d, File_Editor_Minus);
    minus_at_start_moves = host::Control_Text(d, File_Editor_Position) != " Fichier 1 sur 2";
    Click(d, File_Editor_Plus);
    Click(d, File_Editor_Plus);  // at the bound: nothing
    shown.push_back(Capture(d));
    Click(d, File_Editor_Records);
    shown.push_back(Capture(d));
  });
  ASSERT_EQ(shown.size(), 3u);
  // SPLIT.BIN's three blocks make one entry, and names are padded to 15 characters.
  EXPECT_EQ(shown[0].index, (std::vector<std::string>{"SPLIT.BIN      ", "GAME           "}));
  EXPECT_EQ(shown[0].position, " Fichier 1 sur 2");
  EXPECT_EQ(shown[0].info,
            "SPLIT.BIN               : 5 000 octets (#1388)      - Fichier BINAIRE \r\n"
            "Adresse de chargement   : #1234\r\n"
            "Adresse de lancement    : #ABCD");
  // 5,000 bytes make 312 full lines of 16 and one line of 8: 313 in all.
  EXPECT_EQ(Lines(shown[0].addresses).size(), 5000u / 16 + 1);
  // The 129th hex line starts at file offset 2,048, the second block's first byte. The view joins
  // blocks with no CRCs in between, and the byte there is 2,048 modulo 256, which is 0.
  EXPECT_EQ(Lines(shown[0].hex)[128], "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ") << "file bytes, no CRCs";
  EXPECT_FALSE(minus_at_start_moves);
  EXPECT_EQ(shown[1].position, " Fichier 2 sur 2");
  EXPECT_EQ(shown[1].selected, 1);
  EXPECT_EQ(shown[1].info,
            "GAME                    : 300 octets (#012C)      - Fichier BASIC (Non protégé)\r\n"
            "Adresse de chargement   : #1234\r\n"
            "Adresse de lancement    : #ABCD");
  // Going back to records starts at the first of 8: SPLIT.BIN's six records and GAME's two.
  EXPECT_EQ(shown[2].position, " Bloc 1 sur 8") << "back to the records, from the first";
  EXPECT_EQ(shown[2].index.size(), 8u);
}

TEST_F(FileEditor, AnIncompleteFileDoesNotShiftTheFileIndex) {
  // A first file whose second block is missing is dropped by the table: the index follows
  // the files the table holds, so each line shows its own file.
  tapetest::HeaderFields h;
  h.name = "CUT";
  h.last = 0;
  // CUT claims 3,000 bytes, which needs two blocks, but only its first block, not marked last, is
  // stored.
  h.logical_length = 3000;
  h.data_length = 2048;
  Store(tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(h)));
  Store(tapetest::Record_Bytes(0x16, std::vector<uint8_t>(2048, 9)));
  Add_File("WHOLE", 100);
  Tools_Tape_Build_Files();
  ASSERT_EQ(TapeFileTable.Count(), 1u);
  Shown shown;
  Run(0, [&](host::Window d) {
    Click(d, File_Editor_Files);
    shown = Capture(d);
  });
  // WHOLE is the only entry, and the information shown is its own.
  EXPECT_EQ(shown.index, std::vector<std::string>{"WHOLE          "});
  EXPECT_EQ(shown.info.substr(0, 30), "WHOLE                   : 100 ");
}

// The disk file table as the DSK analyser leaves it.
void Put_Disk_File(uint32_t i, const char* name, const char* extension, uint32_t size, bool read_only,
                   bool hidden) {
  // Name and extension are copied as exactly 8 and 3 bytes, so callers pass them space-padded. The
  // data is allocated under Disk_Category_File and filled with k * 5, wrapping at 256.
  DiskFileEntry& f = Tools_Disk_File_Table.Files[i];
  f.Data = static_cast<uint8_t*>(Mem_Alloc(size, Disk_Category_File));
  ASSERT_NE(f.Data, nullptr);
  for (uint32_t k = 0; k < size; ++k) f.Data[k] = static_cast<uint8_t>(k * 5);
  f.Size = size;
  // Info is reset before its fields are set, so nothing from an earlier test in the same slot
  // remains.
  f.Info = AmsdosFileInfo{};
  f.Info.Valid = 1;
  std::memcpy(f.Info.Name, name, 8);
  std::memcpy(f.Info.Extension, extension, 3);
  f.Info.Read_Only = read_only;
  f.Info.Hidden = hidden;
  f.Info.Load_Address = 0x0170;
  f.Info.Entry_Address = 0x0000;
}

TEST_F(FileEditor, DiskSourceShowsFinalFilesWithTheirAttributes) {
  // Entry 0 is plain and entry 1 is read-only and hidden, so both attribute texts are checked.
  Put_Disk_File(0, "LOADER  ", "BAS", 700, false, false);
  Put_Disk_File(1, "GAME    ", "BIN", 40000, true, true);
  Add_File("TAPE", 100);  // tape tables of another tool: released on closing all the same
  std::vector<Shown> shown;
  bool records_enabled = true, files_enabled = true;
  int files_value = 0;
  // With source 1, the disk, both view buttons are disabled and the file view is selected.
  Run(1, [&](host::Window d) {
    records_enabled = host::Control_Enabled(d, File_Editor_Records);
    files_enabled = host::Control_Enabled(d, File_Editor_Files);
    files_value = host::Control_Value(d, File_Editor_Files);
    shown.push_back(Capture(d));
    Click(d, File_Editor_Plus);
    shown.push_back(Capture(d));
  });
  EXPECT_FALSE(records_enabled);
  EXPECT_FALSE(files_enabled);
  EXPECT_EQ(files_value, 1) << "\"Fichiers finaux\" selected";
  EXPECT_EQ(shown[0].index, (std::vector<std::string>{"LOADER  .BAS", "GAME    .BIN"}));
  EXPECT_EQ(shown[0].position, " Fichier 1 sur 2");
  EXPECT_EQ(shown[0].info,
            "LOADER  .BAS            : 700 octets (#02BC)      - Fichier BASIC \r\n"
            "Adresse de chargement   : #0170\r\n"
            "Adresse de lancement    : #0000");
  EXPECT_EQ(shown[1].info,
            "GAME    .BIN            : 40 000 octets (#9C40)      - Fichier BINAIRE  Read Only - Hidden\r\n"
            "Adresse de chargement   : #0170\r\n"
            "Adresse de lancement    : #0000");
  // 40,000 = 2,500 × 16, so the address column ends with an empty 2,501st line.
  EXPECT_EQ(Lines(shown[1].addresses).size(), 2501u);
  // The tape records added above were released when the editor closed, even though it showed the
  // disk.
  EXPECT_EQ(TapeSegmentTable.Count(), 0u);
  ASSERT_NE(Tools_Disk_File_Table.Files[1].Data, nullptr) << "the disk table stays with its owner";
}

TEST_F(FileEditor, SaveOpensTheSaveDialogOfTheSource) {
  struct Case {
    uint8_t source;
    int dialog;  // the save dialog's first control id seen
  };
  // Source 0 must open the tape save dialog and source 1 the disk one. Each is recognised by its
  // list control.
  for (const Case c : {Case{0, Tape_Save_Source}, Case{1, DSK_Create_Source}}) {
    SCOPED_TRACE(int(c.source));
    if (c.source == 0) Add_File("SAVE", 10);
    if (c.source == 1) Put_Disk_File(0, "SAVE    ", "BIN", 10, false, false);
    host::Window editor = 0, owner_seen = 0;
    bool has_list = false;
    std::vector<std::string> names;
    Script_Dialog([&](host::Window d) {
      editor = d;
      // Registered inside the editor's script, so it answers the save dialog that File_Editor_Save
      // opens and closes it before the editor is closed.
      Script_Dialog([&](host::Window s) {
        has_list = host::Control_Exists(s, c.dialog);
        names = host::Combo_Items(s, c.dialog);
        owner_seen = s;
        Click(s, 2);
      });
      Click(d, File_Editor_Save);
      Click(d, 2);
    });
    EXPECT_EQ(Tools_File_Editor_Dialog(0, c.source), 2);
    EXPECT_TRUE(has_list);
    EXPECT_NE(owner_seen, 0);
    // The save dialog is a window of its own, not the editor.
    EXPECT_NE(owner_seen, editor);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(names[0].find("SAVE"), std::string::npos);
    // Between cases the disk table is freed and records_ reset. The tape records were already
    // released when the editor closed.
    Tools_Disk_Free_File_Table(&Tools_Disk_File_Table);
    records_ = 0;
  }
}

TEST_F(FileEditor, ClosingReleasesTheTapeTablesSoNoToolOffersThemAgain) {
  Add_File("GONE", 3000);
  Tools_Tape_Build_Files();
  ASSERT_EQ(TapeFileTable.Count(), 1u);
  uint16_t counted = 0;
  // GONE, at 3,000 bytes, makes two blocks, so four records are counted while the editor is open.
  Run(0, [&](host::Window) { counted = Tools_Editor_Record_Count; });
  EXPECT_EQ(counted, 4);
  EXPECT_EQ(TapeSegmentTable.Count(), 0u);
  EXPECT_EQ(TapeFileTable.Count(), 0u);
  // Released slots are nulled as well as their counts zeroed.
  EXPECT_EQ(TapeSegmentTable.Records[0].Data, nullptr);
  EXPECT_EQ(TapeFileTable.Files[0].Data, nullptr);
  EXPECT_EQ(Tools_Editor_Record_Count, 0);
  EXPECT_EQ(Tools_Editor_File_Count, 0);
  EXPECT_EQ(Tools_Editor_Dialog, 0);
  EXPECT_EQ(Mem_Category_Count(Tools_Category_Record), 0);
  EXPECT_EQ(Mem_Category_Count(Tools_Category_File), 0);
  // The tape save dialog, opened next, has nothing to offer.
  std::vector<std::string> offered{"x"};
  Script_Dialog([&](host::Window s) {
    offered = host::Combo_Items(s, Tape_Save_Source);
    Click(s, 2);
  });
  // The tape save dialog, opened after the editor closed, gets an empty list from the released
  // tables.
  Tools_Tape_Save_Dialog(0);
  EXPECT_TRUE(offered.empty());
  // Closing with the window's close box does the same.
  Add_File("AGAIN", 10);
  // The close box instead of the closing click must release the tables in the same way.
  Script_Dialog([](host::Window d) { host::headless::Close(d); });
  EXPECT_EQ(Tools_File_Editor_Dialog(0, 0), 2);
  EXPECT_EQ(TapeSegmentTable.Count(), 0u);
}

TEST_F(FileEditor, EmptyTablesShowNothingAndNavigationDoesNothing) {
  for (uint8_t source : {0, 1}) {
    SCOPED_TRACE(int(source));
    std::vector<Shown> shown;
    // Each source opens with nothing to show. Plus, Minus, selecting entry 0 and, on tape,
    // switching to files must all leave every control empty.
    Run(source, [&](host::Window d) {
      shown.push_back(Capture(d));
      Click(d, File_Editor_Plus);
      Click(d, File_Editor_Minus);
      Select(d, File_Editor_Index, 0);
      if (source == 0) Click(d, File_Editor_Files);
      shown.push_back(Capture(d));
      // The current entry stays 1 even when there are no entries.
      EXPECT_EQ(Tools_Editor_Current, 1);
    });
    for (const Shown& s : shown) {
      EXPECT_TRUE(s.index.empty());
      EXPECT_EQ(s.selected, -1);
      EXPECT_EQ(s.position + s.info + s.addresses + s.hex + s.chars + s.carrier, "");
    }
  }
}

TEST_F(FileEditor, TheFilesOfARealTapeAndDisk) {
  CPC_REQUIRE_TESTDATA(cdt_path, "media/kfguns.cdt");
  CPC_REQUIRE_TESTDATA(dsk_path, "media/kfguns.dsk");
  const std::vector<uint8_t> cdt = testsupport::Read_File(cdt_path);
  ASSERT_GT(cdt.size(), 10u);
  uint16_t count = 0;
  // The CDT is parsed from byte 10 onward. The parse must return 1, and the record count it stores
  // is what the extraction takes.
  ASSERT_EQ(Tools_Tape_Parse_CDT(cdt.data() + 10, static_cast<uint32_t>(cdt.size() - 10), Cdt_Parse_Analyser, &count,
                                 CdtBlockTable),
            1u);
  // Builds TapeFileTable from the parsed blocks, so the editor's file index can be compared with
  // its count.
  Tools_Tape_Extract_CDT_Files(count, CdtBlockTable);
  const uint32_t files = TapeFileTable.Count();
  ASSERT_GT(files, 0u);
  std::vector<std::string> tape_index;
  std::string tape_info;
  Run(0, [&](host::Window d) {
    Click(d, File_Editor_Files);
    tape_index = host::Combo_Items(d, File_Editor_Index);
    tape_info = host::Control_Text(d, File_Editor_Info);
  });
  EXPECT_EQ(tape_index.size(), files);
  EXPECT_NE(tape_info.find("Adresse de chargement   : #"), std::string::npos) << tape_info;

  const std::vector<uint8_t> dsk = testsupport::Read_File(dsk_path);
  // Disk_Extract_Data fills the same Tools_Disk_File_Table that the editor shows as source 1.
  ASSERT_EQ(Disk_Extract_Data(dsk.data(), dsk.size(), &Tools_Disk_File_Table), 1);
  std::vector<std::string> disk_index;
  std::string position;
  Run(1, [&](host::Window d) {
    disk_index = host::Combo_Items(d, File_Editor_Index);
    position = host::Control_Text(d, File_Editor_Position);
  });
  EXPECT_NE(std::find(disk_index.begin(), disk_index.end(), "KFGUNS  .BIN"), disk_index.end());
  EXPECT_EQ(position.substr(0, 10), " Fichier 1");
}

TEST_F(FileEditor, TheDiskAnalysersEditerOpensTheEditorOnTheDisksFiles) {
  CPC_REQUIRE_TESTDATA(dsk_path, "media/kfguns.dsk");
  std::vector<std::string> index;
  bool records_enabled = true;
  int files_value = 0;
  bool editor_ran = false;
  Script_Dialog([&](host::Window analyser) {
    // The path is queued before Load is clicked, so the load's file dialog takes it with no user.
    host::headless::Answer_File_Dialogs({dsk_path});
    Click(analyser, DSK_Analyser_Load);
    // Registered before Edit is clicked, so it runs on the editor that Edit opens, inside the
    // analyser's dialog.
    Script_Dialog([&](host::Window editor) {
      editor_ran = true;
      index = host::Combo_Items(editor, File_Editor_Index);
      records_enabled = host::Control_Enabled(editor, File_Editor_Records);
      files_value = host::Control_Value(editor, File_Editor_Files);
      Click(editor, 2);
    });
    Click(analyser, DSK_Analyser_Edit);
    EXPECT_TRUE(host::Control_Enabled(analyser, DSK_Analyser_Edit)) << "the disk's files stay with the analyser";
    Click(analyser, 2);
  });
  EXPECT_EQ(Tools_DSK_Analyser_Dialog(0), 2);
  EXPECT_TRUE(editor_ran);
  EXPECT_NE(std::find(index.begin(), index.end(), "KFGUNS  .BIN"), index.end());
  EXPECT_FALSE(records_enabled);
  EXPECT_EQ(files_value, 1);
}

TEST_F(FileEditor, TheWavAnalysersEditerOpensTheEditorOnTheDecodedRecordsOnce) {
  CPC_REQUIRE_TESTDATA(cdt_path, "media/kfguns.cdt");
  const std::vector<uint8_t> cdt = testsupport::Read_File(cdt_path);
  uint32_t size = 0;
  // The CDT is converted to a WAV in memory for the analyser to decode. The buffer is freed with
  // Mem_Free after the dialog.
  uint8_t* wav = File_Convert_CDT_To_WAV(cdt.data(), static_cast<uint32_t>(cdt.size()), 0, &size);
  ASSERT_NE(wav, nullptr);
  std::vector<std::string> index;
  bool edit_after = true;
  Script_Dialog([&](host::Window analyser) {
    // The loop pumps the UI until Edit becomes enabled or 20 seconds times Patience have passed.
    Click(analyser, WAV_Analyser_Analyse);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20 * testsupport::Patience);
    while (!host::Control_Enabled(analyser, WAV_Analyser_Edit) && std::chrono::steady_clock::now() < end) {
      host::Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Script_Dialog([&](host::Window editor) {
      index = host::Combo_Items(editor, File_Editor_Index);
      Click(editor, 2);
    });
    Click(analyser, WAV_Analyser_Edit);
    // Once the editor has taken and released the decoded records, Edit is disabled.
    edit_after = host::Control_Enabled(analyser, WAV_Analyser_Edit);
    host::headless::Close(analyser);
  });
  EXPECT_EQ(Tools_WAV_Analyser_Dialog(0, wav, size), 2);
  Mem_Free(wav, 0);
  ASSERT_FALSE(index.empty());
  // The real tape's first entry is a header record.
  EXPECT_NE(index[0].find("(ENTETE)"), std::string::npos) << index[0];
  EXPECT_FALSE(edit_after) << "the released records are not offered again";
  EXPECT_EQ(TapeSegmentTable.Count(), 0u);
}

}  // namespace
