// The tape tools' codec against the core's own tape reading: the same CRC, the same
// header fields, and the same files from the test data's CDT.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/tape_codec/cdt_parse.h"
#include "app/tape_codec/tape_tables.h"
#include "core/media/tape.h"
#include "core/media/tape_analysis.h"
#include "tests/core/media/tape_signal.h"
#include "tests/support/testdata.h"

namespace {

// Each test builds fresh codec tables here; TearDown frees them and ejects the core's tape before
// checking that memory categories 2, 3, 4 and 7 are back to zero, so any allocation either side
// still holds fails the test.
class TapeCodecCore : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks_ = std::make_unique<Cdt_Block_Table>();
    segments_ = std::make_unique<Tape_Segment_Table>();
    files_ = std::make_unique<Tape_File_Table>();
  }
  void TearDown() override {
    Tools_Tape_Free_CDT_Block_Table(*blocks_);
    Tools_Tape_Free_Segment_Tables(*segments_, *files_);
    Core_Tape_Eject();
    for (MemCategory c : {2, 3, 4, 7}) EXPECT_EQ(Mem_Category_Count(c), 0) << "category " << c;
  }
  std::unique_ptr<Cdt_Block_Table> blocks_;
  std::unique_ptr<Tape_Segment_Table> segments_;
  std::unique_ptr<Tape_File_Table> files_;
};

// The codec's parser is given the CDT file minus its first ten bytes, while the core's loader
// below takes the whole file.
std::vector<uint8_t> Stream_Of(const std::vector<uint8_t>& cdt) { return {cdt.begin() + 10, cdt.end()}; }

TEST_F(TapeCodecCore, SegmentCrcAndHeaderFieldsAreTheCores) {
  std::vector<uint8_t> segment(256);
  // i * 37 + 5 wrapped to a byte gives a varied, non-constant pattern, for example i = 7 gives
  // 264, kept as 8.
  for (size_t i = 0; i < segment.size(); ++i) segment[i] = static_cast<uint8_t>(i * 37 + 5);
  EXPECT_EQ(Tools_Tape_CRC16(segment.data(), 256), Tape_Segment_CRC(segment.data(), 256));
  tapetest::HeaderFields h;
  h.name = "SAME";
  h.block = 3;
  h.data_length = 100;
  h.logical_length = 4196;
  const std::vector<uint8_t> record = tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(h));
  TapeHeader ours;
  TapeHeader core;
  // Both decoders must accept the record (return 1) and fill the whole TapeHeader identically,
  // byte for byte.
  ASSERT_EQ(Tools_Tape_Decode_Header(record.data(), static_cast<uint32_t>(record.size()), &ours, 0), 1);
  ASSERT_EQ(Tape_Decode_Header(record.data(), static_cast<uint32_t>(record.size()), &core), 1u);
  EXPECT_EQ(std::memcmp(&ours, &core, sizeof ours), 0);
}

TEST_F(TapeCodecCore, KungFuGunsGivesTheFilesTheCoreFinds) {
  CPC_REQUIRE_TESTDATA(path, "media/kfguns.cdt");
  const std::vector<uint8_t> cdt = testsupport::Read_File(path);
  const std::vector<uint8_t> stream = Stream_Of(cdt);
  uint16_t count = 0;
  ASSERT_EQ(Tools_Tape_Parse_CDT(stream.data(), static_cast<uint32_t>(stream.size()), Cdt_Parse_Analyser, &count,
                                 *blocks_),
            1u);
  // 33 blocks parsed, and memory category 2 counts exactly that many allocations.
  ASSERT_EQ(count, 33);
  EXPECT_EQ(Mem_Category_Count(2), 33);
  EXPECT_EQ(blocks_->Blocks[0].Data[0], 0x20);
  uint32_t offset = 0;
  // The blocks must tile the stream: each offset is the sum of the earlier lengths, each block's
  // bytes match the stream there, and the final offset equals the stream size, so there are no
  // gaps or overlaps.
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(blocks_->Offsets[i], offset);
    EXPECT_EQ(blocks_->Blocks[i].Size, blocks_->Lengths[i]);
    EXPECT_EQ(std::memcmp(blocks_->Blocks[i].Data, stream.data() + offset, blocks_->Lengths[i]), 0);
    offset += blocks_->Lengths[i];
  }
  EXPECT_EQ(offset, stream.size());

  Tools_Tape_Extract_CDT_Files(count, *blocks_, *segments_, *files_);
  ASSERT_EQ(segments_->Count(), 32u);
  std::vector<TapeHeader> headers;
  for (uint32_t r = 0; r < segments_->Count(); ++r) {
    const Tools_Tape_Buffer& record = segments_->Records[r];
    // Records are told apart by their first byte: 0x2C is decoded as a header, and anything else
    // must be 0x16, a data record.
    if (record.Data[0] == 0x2C) {
      TapeHeader h;
      ASSERT_EQ(Tools_Tape_Decode_Header(record.Data, record.Size, &h, 0), 1) << "record " << r;
      headers.push_back(h);
      continue;
    }
    ASSERT_EQ(record.Data[0], 0x16);
    // Every whole segment of a data record carries its right CRC.
    for (uint32_t at = 1; at + 258 <= record.Size; at += 258) {
      EXPECT_EQ(Tools_Tape_CRC16(record.Data + at, 256), (record.Data[at + 256] << 8) | record.Data[at + 257])
          << "record " << r << " segment at " << at;
    }
  }
  EXPECT_EQ(headers.size(), 16u);

  // The core's own reading of the same tape, from the samples it renders.
  static TapeLoadRequest request;
  static TapeInfo info;
  request = TapeLoadRequest{};
  request.File_Bytes = cdt.data();
  request.File_Size = static_cast<uint32_t>(cdt.size());
  ASSERT_TRUE(Core_Tape_Load_CDT_File(&request, &info));
  // The core's analysis is read from the global deck after the load, not from the request or info.
  const TapeAnalysis& core = Tape_Deck.Analysis;
  std::vector<TapeHeader> core_headers;
  for (const std::vector<uint8_t>& r : core.Records) {
    TapeHeader h;
    // The core's records are filtered the same way, but a header that fails to decode is skipped
    // rather than failing the test.
    if (!r.empty() && r[0] == 0x2C && Tape_Decode_Header(r.data(), static_cast<uint32_t>(r.size()), &h) == 1) {
      core_headers.push_back(h);
    }
  }
  ASSERT_EQ(core_headers.size(), headers.size());
  for (size_t i = 0; i < headers.size(); ++i) {
    EXPECT_EQ(std::memcmp(&headers[i], &core_headers[i], sizeof(TapeHeader)), 0) << "header " << i;
  }
  ASSERT_EQ(files_->Count(), core.Files.size());
  ASSERT_GT(files_->Count(), 0u);
  for (uint32_t f = 0; f < files_->Count(); ++f) {
    // File f is matched to core block f's label, so the codec's files and the core's blocks must
    // come in the same order.
    EXPECT_EQ(files_->Descriptors[f].Name, core.Blocks[f].Label) << "file " << f;
    ASSERT_EQ(files_->Files[f].Size, core.Files[f].size()) << "file " << f;
    EXPECT_EQ(std::memcmp(files_->Files[f].Data, core.Files[f].data(), files_->Files[f].Size), 0) << "file " << f;
  }
}

}  // namespace
