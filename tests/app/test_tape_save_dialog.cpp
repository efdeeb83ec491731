// The tape save dialog on the headless host: the names of the tape's files, the CDT image
// of the picked ones (turbo blocks at the chosen speed), the WAV rendering, and the file
// names it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/media/sniff.h"
#include "app/tape_codec/cdt_parse.h"
#include "app/tools/tape_save_dialog.h"
#include "tests/app/app_fixture.h"
#include "tests/core/media/tape_signal.h"

namespace {

// Each test stores records into the shared TapeSegmentTable through Store, numbered from 0 in call
// order, and then drives Tools_Tape_Save_Dialog with a scripted headless dialog. Those record
// numbers are what the tests later index back into TapeSegmentTable.Records.
class TapeSaveDialog : public apptest::App_Test {
 protected:
  void TearDown() override {
    // The segment tables and recording buffers are freed before memory is checked, so any block
    // still counted in categories 3, 5 or 6 afterwards is one the dialog or the writers kept.
    Tools_Tape_Free_Segment_Tables(TapeSegmentTable, TapeFileTable);
    File_Free_Recording_Buffers();
    for (MemCategory c : {3, 5, 6}) EXPECT_EQ(Mem_Category_Count(c), 0) << "category " << c;
    App_Test::TearDown();
  }

  // A file as the firmware writes it: a header record and a data record per 2 KiB.
  void Add_File(const std::string& name, uint32_t size) {
    std::vector<uint8_t> data(size);
    // The filler bytes differ with the name's first letter, so files with different initials hold
    // different data. The name must not be empty, because name[0] is read.
    for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 3 + name[0]);
    // The size is rounded up to whole 2 KiB blocks: 3000 bytes give 2 blocks, 10 bytes give 1, and
    // an empty file still gets one header.
    const uint32_t blocks = size == 0 ? 1 : (size + 2047) / 2048;
    for (uint32_t b = 0; b < blocks; ++b) {
      tapetest::HeaderFields h;
      h.name = name;
      h.block = static_cast<uint8_t>(b + 1);
      // The first and last flags mark the ends of the file, so a one-block file has both set to
      // 0xFF.
      h.first = b == 0 ? 0xFF : 0;
      h.last = b + 1 == blocks ? 0xFF : 0;
      const uint32_t at = b * 2048;
      // This is the count of bytes in this block: for 3000 bytes, 2048 go in block 1 and 952 in
      // block 2. data_length is per block, while logical_length stays the whole file's size.
      const uint32_t n = std::min<uint32_t>(2048, size - at);
      h.data_length = static_cast<uint16_t>(n);
      h.logical_length = static_cast<uint16_t>(size);
      // Each block adds a header record (0x2C) and then a data record (0x16), so a file of b
      // blocks takes 2b consecutive record numbers.
      Store(tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(h)));
      Store(tapetest::Record_Bytes(0x16, std::vector<uint8_t>(data.begin() + at, data.begin() + at + n)));
    }
  }
  void Store(const std::vector<uint8_t>& record) {
    ASSERT_TRUE(Tools_Tape_Store_Record(TapeSegmentTable, records_++, record.data(),
                                        static_cast<uint32_t>(record.size())));
  }
  uint32_t records_ = 0;
};

// Reads the written file through the fixture's text reader and turns its characters into bytes for
// byte-wise comparison.
std::vector<uint8_t> Read(const std::filesystem::path& path) {
  const std::string text = apptest::Read_Text(path);
  return {text.begin(), text.end()};
}

// The blocks of a CDT file: (ID, whole block).
std::vector<std::vector<uint8_t>> Blocks_Of(const std::vector<uint8_t>& cdt) {
  std::vector<std::vector<uint8_t>> blocks;
  // The first 10 bytes are the signature and version checked in the tests, so anything shorter has
  // no blocks to find.
  if (cdt.size() < 10) return blocks;
  auto table = std::make_unique<Cdt_Block_Table>();
  uint16_t count = 0;
  // In locate mode the parser fills count, Offsets and Lengths, with offsets counted from the byte
  // after the header. Any result but 1 gives an empty list.
  if (Tools_Tape_Parse_CDT(cdt.data() + 10, static_cast<uint32_t>(cdt.size() - 10), Cdt_Parse_Locate, &count,
                           *table) != 1) {
    return blocks;
  }
  for (uint16_t i = 0; i < count; ++i) {
    // The 10 header bytes are added back so each block is copied whole, ID byte first.
    const uint8_t* b = cdt.data() + 10 + table->Offsets[i];
    blocks.emplace_back(b, b + table->Lengths[i]);
  }
  return blocks;
}

// Reads a little-endian 16-bit field, the way the turbo block's timings and pause are stored.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

TEST_F(TapeSaveDialog, ATwoBlockFileIsOneNameAndFourTurboBlocks) {
  // TWO.BIN takes records 0 to 3 as two header/data pairs, OTHER takes 4 and 5, and the second
  // TWO.BIN takes 6 and 7. The records table below relies on this order.
  Add_File("TWO.BIN", 3000);
  Add_File("OTHER", 10);
  Add_File("TWO.BIN", 5);  // the same name again after another file: another line
  const auto path = root_ / "two.cdt";
  host::headless::Answer_File_Dialogs({path});
  std::vector<std::string> items;
  host::headless::Script_Dialog([&](host::Window d) {
    items = host::Combo_Items(d, Tape_Save_Source);
    // Picking only the first line selects every file named TWO.BIN, as the six blocks expected
    // below show.
    host::headless::Select(d, Tape_Save_Source, 0);
    host::headless::Click(d, Tape_Save_Save);
    host::headless::Click(d, 2);
  });
  EXPECT_EQ(Tools_Tape_Save_Dialog(0), 2);
  // Each line is two spaces followed by the name padded to 15 characters. The padded name alone is
  // the form Tools_Tape_Save_Get_CDT_Size takes.
  EXPECT_EQ(items, (std::vector<std::string>{"  TWO.BIN        ", "  OTHER          ", "  TWO.BIN        "}));
  const auto dialogs = host::headless::File_Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  ASSERT_EQ(dialogs[0].spec.filters.size(), 1u);
  EXPECT_EQ(dialogs[0].spec.filters[0].patterns, std::vector<std::string>{"*.cdt"});
  // The save file dialog offers only *.cdt and opens in the tape folder setting.
  EXPECT_EQ(dialogs[0].spec.folder, Path_Tape_Folder);

  const std::vector<uint8_t> cdt = Read(path);
  ASSERT_GE(cdt.size(), 13u);
  EXPECT_EQ(std::string(cdt.begin(), cdt.begin() + 10), std::string("ZXTape!\x1A\x01\x14", 10));
  const auto blocks = Blocks_Of(cdt);
  // The pause, then both files of that name: (header, data) twice for the first, once
  // for the second.
  ASSERT_EQ(blocks.size(), 1u + 4 + 2);
  // The image opens with this three-byte pause block before any file's blocks.
  EXPECT_EQ(blocks[0], (std::vector<uint8_t>{0x20, 0x88, 0x13}));
  // These are the record numbers of the six turbo blocks in order: both TWO.BIN files, skipping
  // OTHER's 4 and 5.
  const uint32_t records[] = {0, 1, 2, 3, 6, 7};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t>& b = blocks[1 + i];
    // 0x11 is the turbo block. Its fixed part is 19 bytes, so the record starts at offset 19 and
    // the block's size is 19 plus the record's size.
    ASSERT_EQ(b[0], 0x11);
    EXPECT_EQ(Le16(&b[1]), 2320) << "1000 baud pilot";
    EXPECT_EQ(b[13], 8) << "whole last byte";
    EXPECT_EQ(Le16(&b[14]), i % 2 == 0 ? 15 : 3000) << "pause after a header, after its data";
    const Tools_Tape_Buffer& rec = TapeSegmentTable.Records[records[i]];
    ASSERT_EQ(b.size(), 19 + rec.Size);
    EXPECT_EQ(std::memcmp(b.data() + 19, rec.Data, rec.Size), 0);
  }
  // The size the dialog predicts for the selected name equals the size of the file actually
  // written.
  EXPECT_EQ(cdt.size(), Tools_Tape_Save_Get_CDT_Size({"TWO.BIN        "}));
}

TEST_F(TapeSaveDialog, EachSpeedGivesItsTimingsAndThreeThousandTheTwoThousandOnes) {
  Add_File("SPEED", 100);
  // The speed list has three entries, and indexes 1 and 2 both give the 2000-baud timings.
  struct Case {
    int index;
    TurboBlockTimings expected;
  } cases[] = {
      {0, Tools_Tape_Timings_1000_Baud},
      {1, Tools_Tape_Timings_2000_Baud},
      {2, Tools_Tape_Timings_2000_Baud},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const auto path = root_ / ("speed" + std::to_string(c.index) + ".cdt");
    host::headless::Answer_File_Dialogs({path});
    std::vector<std::string> fields;
    host::headless::Script_Dialog([&](host::Window d) {
      host::headless::Select(d, Tape_Save_Speed, c.index);
      for (int id : {Tape_Save_Pilot_Pulse, Tape_Save_Pilot_Count, Tape_Save_Sync_1, Tape_Save_Sync_2,
                     Tape_Save_Zero_Bit, Tape_Save_One_Bit, Tape_Save_Pause}) {
        fields.push_back(host::Control_Text(d, id));
      }
      // The timing fields refuse typed text, so the fields read back show the preset's values.
      EXPECT_FALSE(host::headless::Type(d, Tape_Save_Pilot_Pulse, "9999")) << "the timings are shown only";
      // All then Save writes the single SPEED file, so the image holds a pause, a header block and
      // a data block.
      host::headless::Click(d, Tape_Save_All);
      host::headless::Click(d, Tape_Save_Save);
      host::headless::Close(d);
    });
    Tools_Tape_Save_Dialog(0);
    const TurboBlockTimings& t = c.expected;
    EXPECT_EQ(fields, (std::vector<std::string>{std::to_string(t.Pilot_Pulse), std::to_string(t.Pilot_Count),
                                                std::to_string(t.Sync_1), std::to_string(t.Sync_2),
                                                std::to_string(t.Zero_Bit), std::to_string(t.One_Bit), "15"}));
    const auto blocks = Blocks_Of(Read(path));
    ASSERT_EQ(blocks.size(), 3u);
    // This is the header's turbo block, with its timings at offsets 1 to 12 in the order: pilot
    // pulse, sync 1, sync 2, zero bit, one bit, pilot count.
    const uint8_t* b = blocks[1].data();
    EXPECT_EQ(Le16(b + 1), t.Pilot_Pulse);
    EXPECT_EQ(Le16(b + 3), t.Sync_1);
    EXPECT_EQ(Le16(b + 5), t.Sync_2);
    EXPECT_EQ(Le16(b + 7), t.Zero_Bit);
    EXPECT_EQ(Le16(b + 9), t.One_Bit);
    EXPECT_EQ(Le16(b + 11), t.Pilot_Count);
  }
}

TEST_F(TapeSaveDialog, NothingChosenMakesTheThirteenByteImage) {
  Add_File("ANY", 10);
  // With no names chosen, the builder still returns 1 and writes only the 10-byte signature plus
  // the pause block.
  ASSERT_EQ(Tools_Tape_Save_Build_CDT({}, Tools_Tape_Timings_1000_Baud), 1u);
  ASSERT_EQ(Tape_CDT_Save_Size, 13u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Tape_CDT_Save_Buffer), 13),
            std::string("ZXTape!\x1A\x01\x14\x20\x88\x13", 13));
  EXPECT_EQ(Tools_Tape_Save_Get_CDT_Size({}), 13u);
  // A name that is not on the tape matches no records, so it adds nothing to the 13 bytes.
  EXPECT_EQ(Tools_Tape_Save_Get_CDT_Size({"NOT ON THE TAPE"}), 13u);
}

TEST_F(TapeSaveDialog, TheNameChoosesTheImageAndOtherNamesWriteNothing) {
  Add_File("WAVE", 500);
  struct Case {
    int format;  // list index: CDT, WAV, CSW
    const char* name;
    const char* starts;  // nullptr: no file
  } cases[] = {
      {0, "a.cdt", "ZXTape!"},
      {0, "b.WAV", "RIFF"},  // the name wins over the list
      {1, "c.wav", "RIFF"},
      {0, "d.txt", nullptr},
      {2, "e.csw", nullptr},
  };
  // The file name's extension picks the format: .cdt and .wav are written whatever the list says,
  // while .txt and .csw write nothing and open a message box.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = root_ / c.name;
    host::headless::Answer_File_Dialogs({path});
    const size_t boxes = host::headless::Boxes().size();
    host::headless::Script_Dialog([&](host::Window d) {
      host::headless::Select(d, Tape_Save_Format, c.format);
      host::headless::Select(d, Tape_Save_Source, 0);
      host::headless::Click(d, Tape_Save_Save);
      host::headless::Click(d, 2);
    });
    Tools_Tape_Save_Dialog(0);
    if (c.starts == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(path));
      EXPECT_EQ(host::headless::Boxes().size(), boxes + 1) << "the user is told";
      continue;
    }
    const std::vector<uint8_t> file = Read(path);
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + std::strlen(c.starts)), c.starts);
    // A WAV result is the CDT image rendered to samples. In the standard WAV header, offset 34
    // holds the bits per sample and offset 22 the channel count.
    if (file[0] == 'R') {
      // The rendering of the CDT image: 44 header bytes and its samples.
      EXPECT_EQ(file[34], 8);
      EXPECT_EQ(file[22], 1);
    }
  }
}

TEST_F(TapeSaveDialog, PickingTwiceLetsGoAndEveryHeaderIsListed) {
  // Far more names than a fixed list of 401 would keep: one header record each.
  for (int i = 0; i < 500; ++i) {
    tapetest::HeaderFields h;
    h.name = "N" + std::to_string(i);
    Store(tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(h)));
  }
  // A source name is listed for each header record, even when no data record follows it.
  EXPECT_EQ(Tools_Tape_Save_Source_Names().size(), 500u);
  std::vector<std::string> steps;
  host::headless::Script_Dialog([&](host::Window d) {
    // Joins the picked list's text with whether Save is enabled, so the steps vector traces each
    // change of selection.
    const auto state = [&] {
      return host::Control_Text(d, Tape_Save_Picked) + "|" + (host::Control_Enabled(d, Tape_Save_Save) ? "on" : "off");
    };
    EXPECT_EQ(host::Combo_Items(d, Tape_Save_Source).size(), 500u);
    steps.push_back(state());
    host::headless::Select(d, Tape_Save_Source, 499);
    steps.push_back(state());
    // Picking the same line a second time removes it again, which empties the list and disables
    // Save.
    host::headless::Select(d, Tape_Save_Source, 499);
    steps.push_back(state());
    host::headless::Click(d, Tape_Save_All);
    // All puts each of the 500 names into Tools_Tape_Save_Selection.
    EXPECT_EQ(Tools_Tape_Save_Selection.size(), 500u);
    host::headless::Click(d, Tape_Save_None);
    steps.push_back(state());
    host::headless::Close(d);
  });
  Tools_Tape_Save_Dialog(0);
  // A picked line is the name padded to 15 characters followed by CR LF, and an empty pick leaves
  // Save disabled.
  EXPECT_EQ(steps, (std::vector<std::string>{"|off", "N499           \r\n|on", "|off", "|off"}));
}

// A suite of its own for the refusals, sharing the fixture's record helpers and leak checks.
class RefusalsSaidTapeSave : public TapeSaveDialog {};

// Timings with a pulse of 0 T or no pilot pulse make a file no firmware loads: the box
// says which, nothing is written, the dialog stays open with the choice as it was.
TEST_F(RefusalsSaidTapeSave, TimingsOfZeroAreBoxedAndWriteNothing) {
  Add_File("ZERO", 100);
  struct Row {
    const char* what;
    // Pointer to the timing field this row sets to 0 in the shared Tools_Tape_Save_Timings.
    uint16_t TurboBlockTimings::*field;
    const char* said;
  };
  const Row rows[] = {
      {"0 T bit", &TurboBlockTimings::Zero_Bit, "bit 0 de 0 T"},
      {"0 T one bit", &TurboBlockTimings::One_Bit, "bit 1 de 0 T"},
      {"0 pilot pulses", &TurboBlockTimings::Pilot_Count, "0 impulsion pilote"},
      {"0 T pilot pulse", &TurboBlockTimings::Pilot_Pulse, "impulsion pilote de 0 T"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto path = root_ / "zero.cdt";
    host::headless::Answer_File_Dialogs({path});
    const size_t boxes = host::headless::Boxes().size();
    Clear_Log();
    bool save_still_enabled = false;
    host::headless::Script_Dialog([&](host::Window d) {
      host::headless::Click(d, Tape_Save_All);
      // Timings that came with no preset behind them.
      Tools_Tape_Save_Timings.*row.field = 0;
      // Save is clicked after All has chosen every file, so this row's zeroed field is the only
      // thing refused.
      host::headless::Click(d, Tape_Save_Save);
      save_still_enabled = host::Control_Enabled(d, Tape_Save_Save);
      host::headless::Close(d);
    });
    Tools_Tape_Save_Dialog(0);
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(host::headless::Boxes().size(), boxes + 1);
    // The box and the console line both name the refused field in the row's own words.
    EXPECT_EQ(host::headless::Boxes().back().text, std::string("Durées refusées : ") + row.said + ".\nRien n'a été écrit.");
    EXPECT_NE(Log().find(std::string(">> Sauvegarde cassette >> durées refusées : ") + row.said), std::string::npos)
        << Log();
    // After the refusal the dialog is still open, with Save enabled.
    EXPECT_TRUE(save_still_enabled);
  }
  // Called once all rows have run, after the loop wrote zeros into the shared
  // Tools_Tape_Save_Timings.
  Tools_Tape_Save_Set_Speed(1000, 0);
}

}  // namespace
