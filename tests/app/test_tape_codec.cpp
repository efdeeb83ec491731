// The tape tools' codec: CDT blocks into tables, tape records into files with their
// CRCs, block texts, rendering to samples and decoding samples back into records. (The
// comparisons with the core's own tape reading are in test_tape_codec_core.cpp: the
// core's WAV header record and the front end's share a name and cannot meet in one file.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/media/tape_writers.h"
#include "app/tape_codec/cdt_describe.h"
#include "app/tape_codec/cdt_parse.h"
#include "app/tape_codec/cdt_write.h"
#include "app/tape_codec/tape_tables.h"
#include "app/tape_codec/wav_decode.h"
#include "tests/app/app_fixture.h"
#include "tests/core/media/tape_signal.h"
#include "tests/support/testdata.h"

namespace {

using apptest::App_Test;

// A fresh set of tables per test, released at the end.
class TapeCodec : public App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    blocks_ = std::make_unique<Cdt_Block_Table>();
    segments_ = std::make_unique<Tape_Segment_Table>();
    files_ = std::make_unique<Tape_File_Table>();
  }
  void TearDown() override {
    Tools_Tape_Free_CDT_Block_Table(*blocks_);
    Tools_Tape_Free_Segment_Tables(*segments_, *files_);
    for (MemCategory c : {2, 3, 4, 7}) EXPECT_EQ(Mem_Category_Count(c), 0) << "category " << c;
    App_Test::TearDown();
  }
  std::unique_ptr<Cdt_Block_Table> blocks_;
  std::unique_ptr<Tape_Segment_Table> segments_;
  std::unique_ptr<Tape_File_Table> files_;
};

std::vector<uint8_t> Stream_Of(const std::vector<uint8_t>& cdt) { return {cdt.begin() + 10, cdt.end()}; }

TEST_F(TapeCodec, Crc16IsGenibus) {
  const char* check = "123456789";
  EXPECT_EQ(Tools_Tape_CRC16(reinterpret_cast<const uint8_t*>(check), 9), 0xD64E);
}

TEST_F(TapeCodec, HeaderRecordsAreDecodedOnlyWhenWholeAndTheirCrcIsChecked) {
  tapetest::HeaderFields h;
  h.name = "GAME";
  h.block = 2;
  h.last = 0;
  h.data_length = 2048;
  h.load = 0x1234;
  h.first = 0;
  h.logical_length = 5000;
  h.entry = 0x4321;
  std::vector<uint8_t> record = tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(h));
  record.insert(record.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  TapeHeader out;
  ASSERT_EQ(Tools_Tape_Decode_Header(record.data(), static_cast<uint32_t>(record.size()), &out, 0), 1);
  EXPECT_EQ(std::string(out.Name, 16), "GAME            ");
  EXPECT_EQ(out.Block, 2);
  EXPECT_EQ(out.Last, 0);
  EXPECT_EQ(out.Type, 2);
  EXPECT_EQ(out.Data_Length, 2048);
  EXPECT_EQ(out.Load, 0x1234);
  EXPECT_EQ(out.First, 0);
  EXPECT_EQ(out.Logical_Length, 5000);
  EXPECT_EQ(out.Entry, 0x4321);
  EXPECT_EQ(out.Pad_1 | out.Pad_2, 0);

  // A data sync byte is no header unless forced.
  std::vector<uint8_t> as_data = record;
  as_data[0] = 0x16;
  EXPECT_EQ(Tools_Tape_Decode_Header(as_data.data(), static_cast<uint32_t>(as_data.size()), &out, 0), 0);
  EXPECT_EQ(out.Block, 0) << "left zero";
  EXPECT_EQ(Tools_Tape_Decode_Header(as_data.data(), static_cast<uint32_t>(as_data.size()), &out, 1), 1);
  // A wrong CRC: refused, fields still filled, and said.
  record[5] ^= 1;
  Clear_Log();
  EXPECT_EQ(Tools_Tape_Decode_Header(record.data(), static_cast<uint32_t>(record.size()), &out, 0), 0);
  EXPECT_EQ(out.Logical_Length, 5000);
  EXPECT_NE(Log().find("Erreur CheckSum du bloc Entête"), std::string::npos);
  // A record cut before its CRC is no header at all (nothing read past its end).
  record[5] ^= 1;
  for (uint32_t cut : {0u, 1u, 29u, 258u}) {
    const std::vector<uint8_t> short_record(record.begin(), record.begin() + cut);
    EXPECT_EQ(Tools_Tape_Decode_Header(short_record.data(), cut, &out, 1), 0) << cut;
    EXPECT_EQ(out.Logical_Length, 0) << cut;
  }
}

TEST_F(TapeCodec, UnknownBlockIdsRefuseTheFile) {
  for (uint8_t id : {0x16, 0x31, 0x00, 0xFF}) {
    const std::vector<uint8_t> stream = {0x20, 0x10, 0x00, id, 0, 0, 0, 0};
    Clear_Log();
    uint16_t count = 99;
    EXPECT_EQ(Tools_Tape_Parse_CDT(stream.data(), static_cast<uint32_t>(stream.size()), Cdt_Parse_Analyser, &count,
                                   *blocks_),
              0u)
        << int{id};
    EXPECT_EQ(count, 0);
    EXPECT_EQ(blocks_->Blocks[0].Data, nullptr) << "the copy made before is released";
    EXPECT_EQ(Mem_Category_Count(2), 0);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%X", id);
    EXPECT_NE(Log().find(std::string(" Bloc n° 2--> 0x") + hex + " : ID non reconnue (Offset 0x3)"), std::string::npos)
        << Log();
  }
}

TEST_F(TapeCodec, TheParseStopsAtTheEightHundredthBlock) {
  std::vector<uint8_t> stream;
  for (int i = 0; i < 805; ++i) stream.insert(stream.end(), {0x20, 0x01, 0x00});
  stream.insert(stream.end(), {0x31, 0x00});  // past the limit: never looked at
  uint16_t count = 0;
  ASSERT_EQ(Tools_Tape_Parse_CDT(stream.data(), static_cast<uint32_t>(stream.size()), Cdt_Parse_Convert, &count,
                                 *blocks_),
            1u);
  EXPECT_EQ(count, 800);
  EXPECT_EQ(blocks_->Offsets[799], 799u * 3);
  EXPECT_EQ(Mem_Category_Count(7), 800);
  EXPECT_NE(Log().find("Nombre maximal de blocs ID atteint - Fin du traitement 801"), std::string::npos);
}

TEST_F(TapeCodec, EdgesOfTheStream) {
  uint16_t count = 9;
  // Empty stream: parsed, no block.
  EXPECT_EQ(Tools_Tape_Parse_CDT(nullptr, 0, Cdt_Parse_Analyser, &count, *blocks_), 1u);
  EXPECT_EQ(count, 0);
  // A stream that ends exactly after a block; a data block of 64 KiB and more is copied
  // and stepped over whole.
  std::vector<uint8_t> big(19 + 70000, 0x55);
  big[0] = 0x11;
  big[16] = 70000 & 0xFF;
  big[17] = (70000 >> 8) & 0xFF;
  big[18] = 70000 >> 16;
  std::vector<uint8_t> stream = big;
  stream.insert(stream.end(), {0x20, 0x00, 0x00});
  ASSERT_EQ(Tools_Tape_Parse_CDT(stream.data(), static_cast<uint32_t>(stream.size()), Cdt_Parse_Analyser, &count,
                                 *blocks_),
            1u);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(blocks_->Lengths[0], 70019u);
  EXPECT_EQ(blocks_->Offsets[1], 70019u);
  // A block whose length runs past the end: the blocks before it stand, nothing is read
  // past the stream.
  for (uint32_t cut : {1u, 10u, 19u, 70018u}) {
    std::vector<uint8_t> cut_stream = {0x20, 0x00, 0x00};
    cut_stream.insert(cut_stream.end(), big.begin(), big.begin() + cut);
    Clear_Log();
    ASSERT_EQ(Tools_Tape_Parse_CDT(cut_stream.data(), static_cast<uint32_t>(cut_stream.size()), Cdt_Parse_Analyser,
                                   &count, *blocks_),
              1u)
        << cut;
    EXPECT_EQ(count, 1) << cut;
    EXPECT_NE(Log().find("bloc tronqué (Offset 0x3)"), std::string::npos) << cut;
  }
}

// Every kind of block: the samples rendered, the length routine, and the count worked out
// by hand (44,100 Hz, 3.5 MHz; nearest(t x 0.0126) samples per pulse; a pause of p ms is
// 44 samples at the level then trunc((p - 1) x 44.1) of silence).
struct Render_Row {
  const char* Name;
  std::vector<uint8_t> Block;
  uint64_t Samples;
};

const std::vector<Render_Row>& Render_Rows() {
  static const std::vector<Render_Row> rows = {
      // 8064 x 27 pilot (flag byte 0), 8 + 9 sync, 8 zero bits x 2 x 11, pause 1 ms: 44.
      {"standard, header flag", {0x10, 0x01, 0x00, 0x01, 0x00, 0x00}, 217965},
      // 3320 x 27, 17, 0xFF: 8 x 44, 0x0F: 4 x 22 + 4 x 44, no pause.
      {"standard, data flag", {0x10, 0x00, 0x00, 0x02, 0x00, 0xFF, 0x0F}, 90273},
      // Pilot 10 x 29, sync 18 + 14, 0xA5: 4 x 60 + 4 x 30, last byte 3 bits of 0xE0:
      // 3 x 60, pause 1000 ms: 44 + 44055.
      {"turbo, 3 bits of the last byte",
       {0x11, 0x10, 0x09, 0x95, 0x05, 0x57, 0x04, 0x94, 0x04, 0x29, 0x09, 0x0A, 0x00, 0x03, 0xE8, 0x03, 0x02, 0x00,
        0x00, 0xA5, 0xE0},
       44961},
      {"turbo, last byte unused",
       {0x11, 0x10, 0x09, 0x95, 0x05, 0x57, 0x04, 0x94, 0x04, 0x29, 0x09, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
        0x00, 0xA5, 0xE0},
       682},
      // Length says 100 bytes, the copy holds none: pilot 2 x 29 and the sync only.
      {"turbo cut short",
       {0x11, 0x10, 0x09, 0x95, 0x05, 0x57, 0x04, 0x94, 0x04, 0x29, 0x09, 0x02, 0x00, 0x08, 0x00, 0x00, 0x64, 0x00,
        0x00},
       90},
      {"pure tone", {0x12, 0xE8, 0x03, 0x05, 0x00}, 65},                                 // 5 x 13
      {"pulse sequence", {0x13, 0x03, 0x64, 0x00, 0xF4, 0x01, 0xD0, 0x07}, 32},          // 1 + 6 + 25
      {"pulse sequence, none", {0x13, 0x00}, 0},
      // 0x80: 44 + 7 x 22, pause 2 ms: 44 + 44.
      {"pure data", {0x14, 0x57, 0x03, 0xAE, 0x06, 0x08, 0x02, 0x00, 0x01, 0x00, 0x00, 0x80}, 286},
      // 79 T-states per sample: 1 sample per bit, 8 + 4 bits, pause 10 ms: 441 silent.
      {"direct recording", {0x15, 0x4F, 0x00, 0x0A, 0x00, 0x04, 0x02, 0x00, 0x00, 0xF0, 0xAA}, 453},
      {"pause 1000 ms", {0x20, 0xE8, 0x03}, 44099},
      {"pause 1 ms", {0x20, 0x01, 0x00}, 44},
      {"pause 0", {0x20, 0x00, 0x00}, 0},
      {"group start", {0x21, 0x02, 'a', 'b'}, 0},
      {"group end", {0x22}, 0},
      {"text", {0x30, 0x02, 'h', 'i'}, 0},
  };
  return rows;
}

TEST_F(TapeCodec, EveryBlockKindRendersTheSamplesItsLengthRoutineGives) {
  for (const Render_Row& row : Render_Rows()) {
    SCOPED_TRACE(row.Name);
    const uint32_t size = static_cast<uint32_t>(row.Block.size());
    const uint64_t length = Tools_Tape_CDT_Block_WAV_Length(row.Block.data(), size, 44100, 3500000);
    EXPECT_EQ(length, row.Samples);
    // Guard bytes on both sides: the renderer writes exactly its count, from the index.
    std::vector<uint8_t> buffer(row.Samples + 64, 0xEE);
    uint64_t index = 32;
    uint32_t level = 1;
    const uint64_t written = Tools_Tape_CDT_Block_To_WAV(row.Block.data(), size, &index, buffer.data(), &level, 44100,
                                                         3500000);
    EXPECT_EQ(written, row.Samples);
    EXPECT_EQ(index, 32 + row.Samples);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 32, [](uint8_t b) { return b == 0xEE; }));
    EXPECT_TRUE(std::all_of(buffer.end() - 32, buffer.end(), [](uint8_t b) { return b == 0xEE; }));
    EXPECT_TRUE(std::all_of(buffer.begin() + 32, buffer.end() - 32,
                            [](uint8_t b) { return b == 0x58 || b == 0xA8 || b == 0x00; }));
  }
}

TEST_F(TapeCodec, LevelsAndPausesOfTheRenderer) {
  // Flag 1 is 0x58, flag 0 is 0xA8; a pause spends its first millisecond at the level,
  // then is silent, and leaves the flag at 0.
  const std::vector<uint8_t> tone = {0x12, 0xE8, 0x03, 0x02, 0x00};  // two half-periods of 13
  const std::vector<uint8_t> pause = {0x20, 0x02, 0x00};
  std::vector<uint8_t> buffer(26 + 88);
  uint64_t index = 0;
  uint32_t level = 1;
  Tools_Tape_CDT_Block_To_WAV(tone.data(), 5, &index, buffer.data(), &level, 44100, 3500000);
  EXPECT_EQ(buffer[0], 0x58);
  EXPECT_EQ(buffer[13], 0xA8);
  EXPECT_EQ(level, 1u);
  Tools_Tape_CDT_Block_To_WAV(pause.data(), 3, &index, buffer.data(), &level, 44100, 3500000);
  EXPECT_EQ(buffer[26], 0x58);
  EXPECT_EQ(buffer[26 + 43], 0x58);
  EXPECT_EQ(buffer[26 + 44], 0x00);
  EXPECT_EQ(level, 0u);
  // Block 0x10's pilot follows its flag byte.
  EXPECT_EQ(Tools_Tape_CDT_Block_WAV_Length(Render_Rows()[0].Block.data(), 6, 44100, 3500000) -
                Tools_Tape_CDT_Block_WAV_Length(std::vector<uint8_t>{0x10, 0x01, 0x00, 0x01, 0x00, 0xFF}.data(), 6,
                                                44100, 3500000),
            (8064u - 3320u) * 27 - 8 * (44 - 22));
}

TEST_F(TapeCodec, BlockWritersLayOutTurboAndPauseBlocks) {
  std::vector<uint8_t> image(64, 0xEE);
  uint32_t offset = 0;
  ASSERT_EQ(Tools_Tape_CDT_Write_Pause_Block(image.data(), 64, 5000, &offset), 1);
  EXPECT_EQ(offset, 3u);
  const uint8_t data[3] = {0x2C, 1, 2};
  ASSERT_EQ(Tools_Tape_CDT_Write_Turbo_Block(image.data(), 64, &offset, Tools_Tape_Timings_2000_Baud, data, 3), 1);
  EXPECT_EQ(offset, 25u);
  const std::vector<uint8_t> expected = {0x20, 0x88, 0x13, 0x11, 0x82, 0x04, 0x7B, 0x02, 0x2C, 0x02, 0x50, 0x02,
                                         0xA4, 0x04, 0x00, 0x10, 0x08, 0x0F, 0x00, 0x03, 0x00, 0x00, 0x2C, 1, 2};
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 25), expected);
  // Length 0: 19 bytes with a zero length field.
  ASSERT_EQ(Tools_Tape_CDT_Write_Turbo_Block(image.data(), 64, &offset, Tools_Tape_Timings_1000_Baud, nullptr, 0), 1);
  EXPECT_EQ(offset, 44u);
  EXPECT_EQ(image[25], 0x11);
  EXPECT_EQ(image[41] | image[42] | image[43], 0);
  // No room: nothing written, the offset stays.
  EXPECT_EQ(Tools_Tape_CDT_Write_Turbo_Block(image.data(), 64, &offset, Tools_Tape_Timings_1000_Baud, data, 3), 0);
  EXPECT_EQ(Tools_Tape_CDT_Write_Pause_Block(image.data(), 46, 1, &offset), 0);
  EXPECT_EQ(offset, 44u);
  EXPECT_EQ(image[44], 0xEE);
}

// Renders a whole CDT the way the converter does, decodes the samples and compares.
TEST_F(TapeCodec, RenderedSamplesDecodeBackIntoTheSameRecords) {
  CPC_REQUIRE_TESTDATA(path, "media/kfguns.cdt");
  const std::vector<uint8_t> cdt = testsupport::Read_File(path);
  Console_Close();  // the per-bit diagnostics would fill the log
  uint32_t size = 0;
  uint8_t* wav = File_Convert_CDT_To_WAV(cdt.data(), static_cast<uint32_t>(cdt.size()), 0, &size);
  ASSERT_NE(wav, nullptr);
  TurboBlockTimings measured{};
  ASSERT_EQ(Tools_Tape_Analyse_WAV(wav + 44, size - 44, &measured, 1, *segments_, *files_), 1);
  Mem_Free(wav, 0);

  const std::vector<uint8_t> stream = Stream_Of(cdt);
  uint16_t count = 0;
  ASSERT_EQ(Tools_Tape_Parse_CDT(stream.data(), static_cast<uint32_t>(stream.size()), Cdt_Parse_Analyser, &count,
                                 *blocks_),
            1u);
  uint32_t r = 0;
  for (uint32_t b = 0; b < count; ++b) {
    const Tools_Tape_Buffer& block = blocks_->Blocks[b];
    if (block.Data[0] != 0x11) continue;
    ASSERT_LT(r, segments_->Count());
    const Tools_Tape_Buffer& record = segments_->Records[r++];
    ASSERT_EQ(record.Size, block.Size - 19) << "block " << b;
    EXPECT_EQ(std::memcmp(record.Data, block.Data + 19, record.Size), 0) << "block " << b;
  }
  EXPECT_EQ(r, segments_->Count());
  EXPECT_GT(files_->Count(), 0u);
  // Each record's samples lie between its positions, in order.
  for (uint32_t i = 0; i < segments_->Count(); ++i) EXPECT_LT(segments_->Positions[i], segments_->Positions[i + 1]);

  // The timings measured are the first turbo block's, within the rounding to samples.
  const uint8_t* first = blocks_->Blocks[1].Data;
  auto near = [](uint32_t got, uint32_t want) { return std::abs(static_cast<double>(got) - want) <= 0.05 * want; };
  EXPECT_PRED2(near, measured.Pilot_Pulse, first[1] | (first[2] << 8));
  EXPECT_EQ(measured.Pilot_Count, first[11] | (first[12] << 8));
  EXPECT_PRED2(near, measured.Sync_1, first[3] | (first[4] << 8));
  EXPECT_PRED2(near, measured.Sync_2, first[5] | (first[6] << 8));
  EXPECT_PRED2(near, measured.Zero_Bit, first[7] | (first[8] << 8));
  EXPECT_PRED2(near, measured.One_Bit, first[9] | (first[10] << 8));
  EXPECT_EQ(measured.Used_Bits, 8);
  EXPECT_EQ(measured.Pause_Ms, 15);
}

// A silent lead-in, then the records of a file saved the firmware's way.
std::vector<uint8_t> Saved_File(const std::string& name, const std::vector<uint8_t>& data) {
  tapetest::Signal s;
  s.Silence(400);
  tapetest::Save_File(s, name, data);
  return s.samples;
}

TEST_F(TapeCodec, FilesAreRebuiltFromTheirBlocks) {
  // 5,000 bytes: three header/data pairs joined in order under the first header's name.
  std::vector<uint8_t> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + i / 256);
  std::vector<uint8_t> samples = Saved_File("LONGFILE.BIN", data);
  const std::vector<uint8_t> second = Saved_File("SMALL", {1, 2, 3});
  samples.insert(samples.end(), second.begin(), second.end());
  ASSERT_EQ(Tools_Tape_Analyse_WAV(samples.data(), static_cast<uint32_t>(samples.size()), nullptr, 1, *segments_,
                                   *files_),
            1);
  EXPECT_EQ(segments_->Count(), 8u);
  ASSERT_EQ(files_->Count(), 2u);
  EXPECT_EQ(files_->Descriptors[0].Name, "LONGFILE.BIN   ");
  ASSERT_EQ(files_->Files[0].Size, 5000u);
  EXPECT_EQ(std::vector<uint8_t>(files_->Files[0].Data, files_->Files[0].Data + 5000), data);
  EXPECT_EQ(files_->Descriptors[0].Start, segments_->Positions[0]);
  EXPECT_EQ(files_->Descriptors[0].End, segments_->Positions[6]);
  EXPECT_EQ(files_->Descriptors[1].Name, "SMALL          ");
  EXPECT_EQ(std::vector<uint8_t>(files_->Files[1].Data, files_->Files[1].Data + 3), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(TapeCodec, FilesThatDoNotAddUpAreDroppedAndStrayDataIsIgnored) {
  // A header claiming 600 bytes over a data record of 3; then a data record with no
  // header; then a good file, then a data record after it without a new header.
  tapetest::Signal s;
  s.Silence(400);
  tapetest::HeaderFields h;
  h.name = "LIAR";
  h.data_length = 600;
  h.logical_length = 600;
  s.Record(tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(h)));
  s.Record(tapetest::Record_Bytes(0x16, {1, 2, 3}));
  tapetest::Save_File(s, "GOOD", {7, 8, 9});
  s.Record(tapetest::Record_Bytes(0x16, {4, 5, 6}));
  ASSERT_EQ(Tools_Tape_Analyse_WAV(s.samples.data(), static_cast<uint32_t>(s.samples.size()), nullptr, 1, *segments_,
                                   *files_),
            1);
  EXPECT_EQ(segments_->Count(), 5u);
  ASSERT_EQ(files_->Count(), 1u);
  EXPECT_EQ(files_->Descriptors[0].Name, "GOOD           ");
  EXPECT_EQ(files_->Files[0].Size, 3u);
  EXPECT_NE(Log().find("Erreur lors de la création du fichier : LIAR"), std::string::npos);
  EXPECT_EQ(Mem_Category_Count(4), 1) << "one buffer, the stored file's";
}

TEST_F(TapeCodec, TheDecoderFindsItsSyncAgainAfterAGlitchInThePilot) {
  // A short half-period inside the pilot, then the real sync: the record is still read.
  tapetest::Signal s;
  s.Silence(400);
  s.Pilot(20);
  s.Half(s.short_half);
  const std::vector<uint8_t> bytes = tapetest::Record_Bytes(0x16, {0x42});
  s.Record(bytes);
  ASSERT_EQ(Tools_Tape_Analyse_WAV(s.samples.data(), static_cast<uint32_t>(s.samples.size()), nullptr, 1, *segments_,
                                   *files_),
            1);
  EXPECT_NE(Log().find("ERREUR lecture bloc Synchro"), std::string::npos);
  ASSERT_EQ(segments_->Count(), 1u);
  EXPECT_EQ(segments_->Records[0].Size, bytes.size() + 4) << "the record and its trailer";
  EXPECT_EQ(std::memcmp(segments_->Records[0].Data, bytes.data(), bytes.size()), 0);
}

TEST_F(TapeCodec, ARecordEndingInsideAByteDropsThePartialByte) {
  tapetest::Signal s;
  s.Silence(400);
  s.Pilot(40);
  s.Sync_Bit();
  s.Byte(0x2C);
  s.Byte(0x99);
  // One bit of a third byte, its closing edge, then silence.
  s.Half(s.long_half);
  s.Half(s.long_half);
  s.Half(s.long_half);
  s.Silence(300);
  TurboBlockTimings measured{};
  ASSERT_EQ(Tools_Tape_Analyse_WAV(s.samples.data(), static_cast<uint32_t>(s.samples.size()), &measured, 1, *segments_,
                                   *files_),
            1);
  ASSERT_EQ(segments_->Count(), 1u);
  EXPECT_EQ(segments_->Records[0].Size, 2u);
  EXPECT_NE(Log().find("WARNING - Fin lecture du bloc et dernier octet non complet :64 "), std::string::npos) << Log();
  EXPECT_EQ(measured.Used_Bits, 4) << "the end mask (64) >> 4";
  EXPECT_EQ(measured.Pilot_Count, 40);
}

TEST_F(TapeCodec, RecordsStopAt64KiBAndTheTableAt799Records) {
  Console_Close();
  // One record of 70,000 bytes: kept to its first 65,536.
  {
    tapetest::Signal s;
    s.Silence(400);
    std::vector<uint8_t> big(70000, 0x0F);
    big[0] = 0x16;
    s.Record(big, 16);
    ASSERT_EQ(Tools_Tape_Analyse_WAV(s.samples.data(), static_cast<uint32_t>(s.samples.size()), nullptr, 1,
                                     *segments_, *files_),
              1);
    ASSERT_EQ(segments_->Count(), 1u);
    EXPECT_EQ(segments_->Records[0].Size, 65536u);
  }
  // 810 small records: 799 are stored, then decoding stops.
  tapetest::Signal s;
  s.Silence(400);
  for (int i = 0; i < 810; ++i) s.Record({0x16, static_cast<uint8_t>(i)}, 8);
  ASSERT_EQ(Tools_Tape_Analyse_WAV(s.samples.data(), static_cast<uint32_t>(s.samples.size()), nullptr, 1, *segments_,
                                   *files_),
            1);
  EXPECT_EQ(segments_->Count(), 799u);
  EXPECT_EQ(segments_->Records[798].Data[1], static_cast<uint8_t>(798));
  EXPECT_EQ(Mem_Category_Count(3), 799);
}

TEST_F(TapeCodec, StreamsTooShortForAnIdleValueAreRefusedAndAnAbortStops) {
  std::vector<uint8_t> samples(256, 0x58);
  EXPECT_EQ(Tools_Tape_Analyse_WAV(samples.data(), 256, nullptr, 1, *segments_, *files_), 0);
  EXPECT_NE(Log().find("trop court"), std::string::npos);
  EXPECT_EQ(Tools_Tape_WAV_Seek_Forward_Idle(samples.data(), 256, 10), 10u);
  Tape_Live_Decoder live;
  EXPECT_FALSE(live.Begin(samples.data(), 256, 44100));

  const std::vector<uint8_t> file = Saved_File("X", {1});
  WAV_Analysis_Abort.store(1);
  EXPECT_EQ(Tools_Tape_Analyse_WAV(file.data(), static_cast<uint32_t>(file.size()), nullptr, 0, *segments_, *files_),
            0);
  EXPECT_EQ(segments_->Count(), 0u);
  // The writer's decoding polls no flag.
  EXPECT_EQ(Tools_Tape_Analyse_WAV(file.data(), static_cast<uint32_t>(file.size()), nullptr, 0, *segments_, *files_,
                                   nullptr),
            1);
  EXPECT_EQ(segments_->Count(), 2u);
  WAV_Analysis_Abort.store(0);
}

TEST_F(TapeCodec, IdleSeeksForRewindAndForward) {
  // idle (0) [0..300), signal [300..400), idle [400..600), signal [600..700), idle after.
  std::vector<uint8_t> samples(800, 0);
  std::fill(samples.begin() + 300, samples.begin() + 400, 0x58);
  std::fill(samples.begin() + 600, samples.begin() + 700, 0xA8);
  struct Row {
    uint32_t from, back, forward;
  };
  const Row rows[] = {
      {500, 400, 700},  // inside an idle stretch: its start; the end of the next signal
      {400, 0, 700},    // first sample of a stretch: the stretch before the signal before it
      {650, 400, 700},  // inside a signal: the stretch before it; the end of this signal
      {0, 0, 400},
      {800, 700, 800},  // at the end: forward stays
      {1, 0, 400},
      {301, 0, 400},    // one sample into the first signal
      {599, 400, 700},  // the last idle sample before a signal
      {700, 400, 800},  // the first idle sample after the last signal: none after it
      {900, 700, 900},  // past the end: taken as the end going back, left going forward
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Tools_Tape_WAV_Seek_Back_Idle(samples.data(), 800, r.from), r.back) << r.from;
    EXPECT_EQ(Tools_Tape_WAV_Seek_Forward_Idle(samples.data(), 800, r.from), r.forward) << r.from;
  }
}

TEST_F(TapeCodec, IdleSeeksOverShortRunsAtEveryPosition) {
  // Runs of 1 to 11 samples, idle or not, so that stretches start and end at every
  // offset of the eight-sample steps; each seek against the sample-by-sample walk.
  std::vector<uint8_t> samples(300, 0);
  uint32_t state = 12345;
  while (samples.size() < 1200) {
    state = state * 1103515245u + 12345u;
    const uint32_t run = 1 + (state >> 16) % 11;
    const uint8_t level = (state >> 8) & 1 ? 0 : static_cast<uint8_t>(0x40 + (state >> 24) % 3);
    samples.insert(samples.end(), run, level);
  }
  const uint32_t count = static_cast<uint32_t>(samples.size());
  for (uint32_t from = 0; from <= count; ++from) {
    // Back: the start of the last idle stretch that begins before `from` after a signal.
    uint32_t back = 0;
    for (uint32_t q = from; q-- > 1;) {
      if (samples[q] == 0 && samples[q - 1] != 0) {
        back = q;
        break;
      }
    }
    // Forward: the first idle sample after a signal sample at or after `from`.
    uint32_t forward = count;
    for (uint32_t p = from + 1; p < count; ++p) {
      if (samples[p] == 0 && samples[p - 1] != 0) {
        forward = p;
        break;
      }
    }
    EXPECT_EQ(Tools_Tape_WAV_Seek_Back_Idle(samples.data(), count, from), back) << from;
    EXPECT_EQ(Tools_Tape_WAV_Seek_Forward_Idle(samples.data(), count, from), from == count ? count : forward) << from;
  }
}

TEST_F(TapeCodec, TheLiveDecoderReportsEachRecordWithItsBaudRate) {
  const std::vector<uint8_t> file = Saved_File("LIVE", {9, 8, 7});
  std::vector<std::string> statuses;
  static std::vector<std::string>* sink = nullptr;
  sink = &statuses;
  Tools_Tape_WAV_Report.Status = [](const std::string& text) { sink->push_back(text); };
  Tape_Live_Decoder live;
  ASSERT_TRUE(live.Begin(file.data(), static_cast<uint32_t>(file.size()), 44100));
  for (uint32_t p = 0; p < file.size() + 10; ++p) live.Step(p);
  Tools_Tape_WAV_Report = {};
  EXPECT_EQ(live.Records_Seen(), 2u);
  // Threshold 1.5 x 15 samples: 44,100 / 22.
  EXPECT_EQ(live.Baud_Rate(), 44100 / 22);
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "Lecture fichier : LIVE" + std::string(11, ' ') +
                                 " (Bloc n° 1)  ==> 263 octets lus - CRC OK - Baudrate : 2004 bits/sec");
  EXPECT_NE(Log().find("Bloc n° 2 : Bloc DONNEE n° 1 - Octets écrits = 263 CRC OK BaudRate : 2004 bits/sec"),
            std::string::npos)
      << Log();
  // The thread body returns at once when playback is not on.
  WAV_Playing.store(0);
  Thread_Analyse_Son_WAV(file.data(), static_cast<uint32_t>(file.size()), 44100, 0);
  EXPECT_NE(Log().find("Fin Thread Analyse son WAV"), std::string::npos);
}

TEST_F(TapeCodec, TheLiveDecoderFedInPiecesSeesWhatItSeesSampleBySample) {
  const std::vector<uint8_t> file = Saved_File("PIECES", {1, 2, 3, 4});
  const uint32_t count = static_cast<uint32_t>(file.size());
  Tape_Live_Decoder one;
  ASSERT_TRUE(one.Begin(file.data(), count, 44100));
  for (uint32_t p = 0; p < count; ++p) one.Step(p);
  const std::string by_sample = Log();
  ASSERT_EQ(one.Records_Seen(), 2u);
  // Pieces of one sample, of a few, across a record's end, and past the end.
  for (uint32_t piece : {1u, 7u, 300u, 4096u, count + 50}) {
    Clear_Log();
    Tape_Live_Decoder live;
    ASSERT_TRUE(live.Begin(file.data(), count, 44100));
    for (uint32_t p = 0; p < count + 20; p += piece) live.Step_Through(p, p + piece);
    EXPECT_EQ(live.Records_Seen(), one.Records_Seen()) << piece;
    EXPECT_EQ(live.Baud_Rate(), one.Baud_Rate()) << piece;
    EXPECT_EQ(Log(), by_sample) << piece;
  }
}

TEST_F(TapeCodec, BlockNamesAndDescriptions) {
  EXPECT_EQ(Tools_Tape_CDT_Block_Name(0x13), "ID 0x13 : Pulse Sequence \r\n");
  EXPECT_EQ(Tools_Tape_CDT_Block_Name(0x30), "ID 0x30 : Text Description\r\n");
  EXPECT_EQ(Tools_Tape_CDT_Block_Name(0x31), "ID 0x?? : ID non reconnue\r\n");
  const std::string d = "-----------------------------------------\r\n";

  const std::vector<uint8_t> standard = {0x10, 0xE8, 0x03, 0x13, 0x00};
  EXPECT_EQ(Tools_Tape_Describe_CDT_Block(standard.data(), 5),
            " -- BLOC 0x10 :  Standard  Speed Data Block --\r\n ---------------------------------------------\r\n"
            "Pause après ce block : 1000 ms\r\nLongueur du bloc DATA : 19 octets ( #0013 )\r\n");
  // A turbo block of 70,000 bytes: the whole length, and the low 16 bits in hexadecimal.
  std::vector<uint8_t> turbo = {0x11, 0x10, 0x09, 0x95, 0x05, 0x57, 0x04, 0x94, 0x04, 0x29, 0x09,
                                0x00, 0x10, 0x08, 0x0F, 0x00, 0x70, 0x11, 0x01};
  EXPECT_EQ(Tools_Tape_Describe_CDT_Block(turbo.data(), 19),
            "BLOC 0x11  :  Turbo Speed Data Block\r\n" + d + "Total Size : 19 bytes ( #0013 )\r\n" + d +
                "Length of PILOT Pulse       : 2320\r\nLength of SYNC First pulse  : 1429\r\n"
                "Length of SYNC Second pulse : 1111\r\nLength of ZERO bit pulse    : 1172\r\n"
                "Length of ONE bit pulse     : 2345\r\nLength of PILOT tone        : 4096\r\n"
                "Used bits in last byte      : 8\r\nPause after this block      : 15ms\r\n" +
                d + "DATA  : 70000 octets ( #1170 )\r\n");
  const std::vector<uint8_t> no_pulses = {0x13, 0x00};
  EXPECT_EQ(Tools_Tape_Describe_CDT_Block(no_pulses.data(), 2),
            "BLOC 0x13  :  Pulse Sequence\r\n" + d + "Total Size : 2 bytes ( #0002 )\r\n" + d +
                "Number of Pulse         : 0\r\nPulse Length            : \r\n\r\n" + d);
  // Three pulses announced, one in the copy: the list stops at the copy's end.
  const std::vector<uint8_t> cut = {0x13, 0x03, 0x64, 0x00};
  EXPECT_NE(Tools_Tape_Describe_CDT_Block(cut.data(), 4).find("Pulse Length            : \r\n100-\r\n"),
            std::string::npos);
  const std::vector<uint8_t> text = {0x30, 0x01, 'x'};
  EXPECT_EQ(Tools_Tape_Describe_CDT_Block(text.data(), 3), " -- Bloc 0x30 : ID non reconnue -- \r\n");
  const std::vector<uint8_t> pause = {0x20, 0x88, 0x13};
  EXPECT_EQ(Tools_Tape_Describe_CDT_Block(pause.data(), 3),
            "BLOC 0x20 :  Pause\r\n" + d + "Total Size : 3 bytes ( #0003 )\r\n" + d + "Pause duration : 5000 ms\r\n");
}

}  // namespace
