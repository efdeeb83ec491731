/*
 * Feeds signals built with tapetest::Signal into Tape_Analyse_WAV and checks what it extracts: the
 * raw records with their good flags, the decoded header fields, one block entry per complete file,
 * the reassembled file bytes, the first record's timings and the console lines it logs. Each test
 * builds samples, drains older messages, analyses, then compares the analysis with the drained
 * log. The fixture turns console mode off and then on so messages queue for Drain, and turns it
 * off again afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Core.h"
#include "core/media/tape_analysis.h"
#include "tests/core/media/tape_signal.h"

using tapetest::HeaderFields;
using tapetest::Signal;

namespace {

class TapeAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Core_Console_Mode(false);
    Core_Console_Mode(true);
  }
  void TearDown() override { Core_Console_Mode(false); }

  // Reads every pending console line, so a later check sees only what the analysis itself logged.
  static std::vector<std::string> Drain() {
    std::vector<std::string> lines;
    while (Core_Message_Console_pending() > 0) lines.emplace_back(Core_Read_Console_Message(nullptr));
    return lines;
  }
  static bool Logged(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& l : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // Every analysis here is expected to return 1, even over damaged records; damage shows in the
  // TapeAnalysis fields and the log instead.
  static TapeAnalysis Analyse(const Signal& s, TapeTiming* timing = nullptr) {
    TapeAnalysis a;
    EXPECT_EQ(Tape_Analyse_WAV(&a, s.samples.data(), static_cast<uint32_t>(s.samples.size()), timing), 1u);
    return a;
  }
  // Block entries end at the first empty label, so the count stops there or at Tape_Block_Count.
  static uint32_t Block_Count(const TapeAnalysis& a) {
    uint32_t n = 0;
    while (n < Tape_Block_Count && !a.Blocks[n].Label.empty()) ++n;
    return n;
  }
};

// Byte i is seed + 7 × i modulo 256, so Bytes(3, 1) gives {1, 8, 15} and two calls with the same
// arguments compare equal.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

}  // namespace

// A header record is the 0x2C sync byte, a 256-byte segment and two CRC bytes, high byte first;
// 0xBE17 is the CRC of 256 zero bytes, so the all-zero record decodes and its zero name bytes come
// back as sixteen spaces.
TEST_F(TapeAnalysisTest, SegmentCrcOfZeroHeader) {
  std::vector<uint8_t> zero(256, 0);
  EXPECT_EQ(Tape_Segment_CRC(zero.data(), 256), 0xBE17);
  std::vector<uint8_t> record(1 + 256 + 2, 0);
  record[0] = 0x2C;
  record[257] = 0xBE;
  record[258] = 0x17;
  TapeHeader h;
  EXPECT_EQ(Tape_Decode_Header(record.data(), static_cast<uint32_t>(record.size()), &h), 1u);
  EXPECT_EQ(std::string(h.Name, 16), std::string(16, ' '));
  Drain();
  // One changed payload byte breaks the CRC: decoding fails and logs the header checksum line.
  record[100] = 1;
  EXPECT_EQ(Tape_Decode_Header(record.data(), static_cast<uint32_t>(record.size()), &h), 0u);
  EXPECT_TRUE(Logged(Drain(), "Erreur CheckSum du bloc Entête"));
  EXPECT_EQ(Tape_Decode_Header(record.data(), 200, &h), 0u) << "too short for its CRC";
}

TEST_F(TapeAnalysisTest, HeaderFieldsAndTheirFile) {
  HeaderFields f;
  f.name = "HELLO.BIN";
  f.block = 1;
  f.last = 0xFF;
  f.type = 2;
  f.data_length = 300;
  f.load = 0x4000;
  f.first = 0xFF;
  f.logical_length = 300;
  f.entry = 0x4123;
  const std::vector<uint8_t> data = Bytes(300, 3);
  Signal s;
  s.Silence(1000);
  s.Record(tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(f)));
  s.Record(tapetest::Record_Bytes(0x16, data));
  TapeTiming timing;
  const TapeAnalysis a = Analyse(s, &timing);

  ASSERT_EQ(a.Records.size(), 2u);
  EXPECT_EQ(a.Record_Good, (std::vector<uint8_t>{1, 1}));
  TapeHeader h;
  ASSERT_EQ(Tape_Decode_Header(a.Records[0].data(), static_cast<uint32_t>(a.Records[0].size()), &h), 1u);
  EXPECT_EQ(std::string(h.Name, 16), "HELLO.BIN       ");
  EXPECT_EQ(h.Block, 1);
  EXPECT_EQ(h.Last, 0xFF);
  EXPECT_EQ(h.Type, 2);
  EXPECT_EQ(h.Data_Length, 300);
  EXPECT_EQ(h.Load, 0x4000);
  EXPECT_EQ(h.First, 0xFF);
  EXPECT_EQ(h.Logical_Length, 300);
  EXPECT_EQ(h.Entry, 0x4123);
  // Records keep their sync byte, segments and CRC bytes, and the trailer.
  EXPECT_EQ(a.Records[1].size(), 1u + 2 * 258 + 4);
  // With 300 data bytes there are two segments: 1 + 2 × 258 + 4 = 521 bytes, with byte 0 still the
  // sync byte.
  EXPECT_EQ(a.Records[1][0], 0x16);

  ASSERT_EQ(Block_Count(a), 1u);
  // The label is 15 characters: here the first 15 of the name's 16 padded ones.
  EXPECT_EQ(a.Blocks[0].Label, "HELLO.BIN      ");
  EXPECT_EQ(a.Blocks[0].Start, 0u);
  // The block runs from the stream start to the boundary after the second record, past the 1,000
  // leading silent samples and before the stream's end.
  EXPECT_EQ(a.Blocks[0].End, a.Record_Boundaries[2]);
  EXPECT_GT(a.Blocks[0].End, 1000u);
  EXPECT_LT(a.Blocks[0].End, s.samples.size());
  ASSERT_EQ(a.Files.size(), 1u);
  EXPECT_EQ(a.Files[0], data);

  // Timings of the first record: 15-sample pilot, 7-sample sync halves, bits of 14 and 30.
  EXPECT_EQ(timing.Pilot_Half_Period, 15 * 3500000 / 44100);
  EXPECT_EQ(timing.Pilot_Count, 64);
  EXPECT_EQ(timing.Sync_1, 7 * 3500000 / 44100);
  EXPECT_EQ(timing.Sync_2, 7 * 3500000 / 44100);
  EXPECT_EQ(timing.Bit_0, 14 * 3500000 / 88200);
  EXPECT_EQ(timing.Bit_1, 30 * 3500000 / 88200);
  EXPECT_EQ(timing.Reserved, 15);
}

TEST_F(TapeAnalysisTest, OneEntryPerCompleteFile) {
  Signal s;
  s.Silence(1000);
  tapetest::Save_File(s, "ONE", Bytes(100, 1));
  tapetest::Save_File(s, "TWO", Bytes(5000, 2));  // three blocks
  {
    // A file whose last-block header is missing.
    HeaderFields f;
    f.name = "CUT";
    // With last set to 0 and no later header for CUT, the file never completes and gets no block
    // entry.
    f.last = 0;
    f.data_length = 2048;
    f.logical_length = 3000;
    s.Record(tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(f)));
    s.Record(tapetest::Record_Bytes(0x16, Bytes(2048, 3)));
  }
  {
    // A header whose CRC fails starts no file.
    HeaderFields f;
    f.name = "BAD";
    f.data_length = 10;
    f.logical_length = 10;
    std::vector<uint8_t> rec = tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(f));
    // One flipped bit inside the payload breaks the CRC, so this header starts no file and gives
    // the single checksum line counted below.
    rec[40] ^= 1;
    s.Record(rec);
    s.Record(tapetest::Record_Bytes(0x16, Bytes(10, 4)));
  }
  {
    // Lengths that do not add up: the file is dropped with its message.
    HeaderFields f;
    f.name = "SHORT";
    f.data_length = 10;
    // Ten data bytes cannot fill a 20-byte file, so SHORT is dropped and logged by name.
    f.logical_length = 20;
    s.Record(tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(f)));
    s.Record(tapetest::Record_Bytes(0x16, Bytes(10, 5)));
  }
  tapetest::Save_File(s, "LAST", Bytes(2048, 6));
  Drain();
  const TapeAnalysis a = Analyse(s);
  const std::vector<std::string> log = Drain();

  // Of the six headers only ONE, TWO and LAST complete their files, so Files holds exactly those
  // at indices 0 to 2.
  ASSERT_EQ(Block_Count(a), 3u);
  EXPECT_EQ(a.Blocks[0].Label, "ONE            ");
  EXPECT_EQ(a.Blocks[1].Label, "TWO            ");
  EXPECT_EQ(a.Blocks[2].Label, "LAST           ");
  EXPECT_EQ(a.Files[1], Bytes(5000, 2));
  EXPECT_EQ(a.Files[2], Bytes(2048, 6));
  // Files follow one another: each starts where the search for its header began.
  EXPECT_EQ(a.Blocks[1].Start, a.Blocks[0].End);
  // Every record is kept whether or not its file survives: ONE 2, TWO 6 for three header and data
  // pairs, then CUT, BAD, SHORT and LAST 2 each, 16 in all.
  EXPECT_EQ(a.Records.size(), 2u + 6 + 2 + 2 + 2 + 2);
  EXPECT_TRUE(Logged(log, "Erreur lors de la création du fichier : SHORT"));
  int crc_lines = 0;
  for (const std::string& l : log) crc_lines += l.find("Erreur CheckSum du bloc Entête") != std::string::npos;
  EXPECT_EQ(crc_lines, 1) << "one line for the one damaged header";
}

TEST_F(TapeAnalysisTest, DamagedDataSegmentMarksTheRecord) {
  Signal s;
  s.Silence(1000);
  std::vector<uint8_t> rec = tapetest::Record_Bytes(0x16, Bytes(600, 9));
  rec[1 + 258 + 5] ^= 0x10;  // second segment
  s.Record(rec);
  s.Record(tapetest::Record_Bytes(0x16, Bytes(600, 9)));
  s.Record({0x16, 1, 2, 3});  // too short for a segment: not good either
  const TapeAnalysis a = Analyse(s);
  EXPECT_EQ(a.Record_Good, (std::vector<uint8_t>{0, 1, 0}));
}

TEST_F(TapeAnalysisTest, StopsAt800Records) {
  Signal s;
  s.Silence(1000);
  tapetest::Save_File(s, "FIRST", Bytes(10, 1));
  // FIRST takes 2 records and these 796 short ones bring the total to 798, so EDGE fills records
  // 799 and 800 exactly.
  for (int i = 0; i < 796; ++i) s.Record({0x16, static_cast<uint8_t>(i)}, 24);
  tapetest::Save_File(s, "EDGE", Bytes(10, 2));    // records 799 and 800
  tapetest::Save_File(s, "BEYOND", Bytes(10, 3));  // past the limit
  Drain();
  const TapeAnalysis a = Analyse(s);
  // Analysis stops at 800 records: BEYOND is never read, and the limit line is logged.
  EXPECT_EQ(a.Records.size(), 800u);
  ASSERT_EQ(Block_Count(a), 2u);
  EXPECT_EQ(a.Blocks[0].Label, "FIRST          ");
  EXPECT_EQ(a.Blocks[1].Label, "EDGE           ");
  EXPECT_TRUE(Logged(Drain(), "Nombre maximal de blocs atteint - Fin du traitement"));
}

TEST_F(TapeAnalysisTest, RecoversAfterASyncError) {
  // A stray short half-period inside the first pilot, then a normal sync.
  Signal s;
  s.Silence(1000);
  HeaderFields f;
  f.name = "GLITCH";
  f.data_length = 40;
  f.logical_length = 40;
  // The stray short half-period splits the pilot into runs of 100 and 101; the record is then
  // written by hand as sync bit, header bytes, four 0xFF bytes and a closing long half-period.
  s.Pilot(100);
  s.Half(s.short_half);
  s.Pilot(101);
  s.Sync_Bit();
  for (uint8_t b : tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(f))) s.Byte(b);
  for (int i = 0; i < 4; ++i) s.Byte(0xFF);
  s.Half(s.long_half);
  s.Silence(300);
  s.Record(tapetest::Record_Bytes(0x16, Bytes(40, 8)));
  Drain();
  const TapeAnalysis a = Analyse(s);
  // The glitch logs a sync error, yet the analysis picks up the rest of the pilot, so both records
  // are good and GLITCH still gets its block.
  EXPECT_TRUE(Logged(Drain(), "ERREUR lecture bloc Synchro"));
  ASSERT_EQ(a.Records.size(), 2u);
  EXPECT_EQ(a.Record_Good, (std::vector<uint8_t>{1, 1}));
  ASSERT_EQ(Block_Count(a), 1u);
  EXPECT_EQ(a.Blocks[0].Label, "GLITCH         ");
}

TEST_F(TapeAnalysisTest, EmptyAndShortStreams) {
  TapeAnalysis a;
  // A stale label from an earlier analysis must be cleared even for a null, empty stream.
  a.Blocks[0].Label = "OLD";
  EXPECT_EQ(Tape_Analyse_WAV(&a, nullptr, 0, nullptr), 1u);
  EXPECT_TRUE(a.Records.empty());
  EXPECT_TRUE(a.Blocks[0].Label.empty());
  // Fewer than 257 samples: silence is taken as 0 rather than read past the stream.
  const std::vector<uint8_t> few(100, 0x58);
  EXPECT_EQ(Tape_Analyse_WAV(&a, few.data(), 100, nullptr), 1u);
  EXPECT_EQ(a.Idle_Sample, 0);
}
