#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/media/cdt.h"
#include "core/media/tape.h"
#include "core/media/tape_analysis.h"
#include "core/media/wav.h"
#include "core/util.h"
#include "tests/support/testdata.h"

namespace {

using Block = std::vector<uint8_t>;

void LE16(Block& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void LE24(Block& b, uint32_t v) {
  LE16(b, v);
  b.push_back(static_cast<uint8_t>(v >> 16));
}

Block Cdt(const std::vector<Block>& blocks) {
  Block f = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
  for (const Block& b : blocks) f.insert(f.end(), b.begin(), b.end());
  return f;
}

Block Standard(uint32_t pause, const Block& data) {
  Block b{0x10};
  LE16(b, pause);
  LE16(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Block Turbo(uint32_t pilot_count, uint8_t used_bits, uint32_t pause, const Block& data) {
  Block b{0x11};
  for (uint32_t t : {1162u, 581u, 581u, 581u, 1162u}) LE16(b, t);
  LE16(b, pilot_count);
  b.push_back(used_bits);
  LE16(b, pause);
  LE24(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Block Tone(uint32_t length, uint32_t count) {
  Block b{0x12};
  LE16(b, length);
  LE16(b, count);
  return b;
}

Block Pulses(const std::vector<uint32_t>& lengths) {
  Block b{0x13, static_cast<uint8_t>(lengths.size())};
  for (uint32_t l : lengths) LE16(b, l);
  return b;
}

Block Pure_Data(uint32_t pause, const Block& data) {
  Block b{0x14};
  LE16(b, 855);
  LE16(b, 1710);
  b.push_back(8);
  LE16(b, pause);
  LE24(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Block Direct(uint32_t t_states, uint32_t pause, const Block& data) {
  Block b{0x15};
  LE16(b, t_states);
  LE16(b, pause);
  b.push_back(8);
  LE24(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// The block with the count of bits used in its last byte set (byte `at`).
Block Used_Bits(Block b, size_t at, uint8_t bits) {
  b[at] = bits;
  return b;
}

Block Pause(uint32_t ms) {
  Block b{0x20};
  LE16(b, ms);
  return b;
}

Block Text(uint8_t id, const std::string& text) {
  Block b{id, static_cast<uint8_t>(text.size())};
  for (char c : text) b.push_back(static_cast<uint8_t>(c));
  return b;
}

// The rendered samples of a CDT file (the image's header checked on the way).
std::vector<uint8_t> Render(const Block& file, uint32_t* ok = nullptr) {
  uint8_t* image = nullptr;
  uint32_t size = 0;
  const uint32_t result = Tape_Convert_CDT_To_WAV(file.data(), static_cast<uint32_t>(file.size()), &image, &size);
  if (ok != nullptr) *ok = result;
  if (result != 1) return {};
  WavFormatInfo info;
  EXPECT_EQ(Tape_WAV_Parse_Header(image, size, &info), 1u);
  EXPECT_EQ(info.Sample_Offset, 44u);
  EXPECT_EQ(info.Data_Size + 44, size);
  EXPECT_EQ(info.Sample_Rate, 44100u);
  EXPECT_EQ(info.Bits_Per_Sample, 8);
  EXPECT_EQ(info.Channels, 1);
  std::vector<uint8_t> samples(image + 44, image + size);
  Core_Util_Free(image, Alloc_Tag_Tape_Image);
  return samples;
}

class CdtTest : public ::testing::Test {
 protected:
  // The machine's own pins, linked again when the test ends: a test that plays the
  // deck alone links a motor of its own.
  const uint32_t* machine_motor = nullptr;
  uint32_t* machine_write_level = nullptr;
  uint32_t motor = 1;
  void SetUp() override {
    machine_motor = Tape_Deck.Motor_Pin;
    machine_write_level = Tape_Deck.Write_Level_Pin;
    Core_Console_Mode(false);
    Core_Console_Mode(true);
  }
  void TearDown() override {
    Core_Tape_Eject();
    Tape_Link_Pins(&Tape_Deck, machine_motor, machine_write_level);
    Core_Console_Mode(false);
  }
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
};

}  // namespace

TEST_F(CdtTest, SamplesPerBlock) {
  // Durations at 44,100 Hz: 2168 T -> 27, 667 -> 8, 735 -> 9, 855 -> 11, 1710 -> 22,
  // 1162 -> 15, 581 -> 7, 1000 -> 13, 2000 -> 25, 79 -> 1; a pause of p ms -> 44 +
  // trunc((p - 1) * 44.1), raised to 20 ms (881 samples) when below.
  struct Case {
    const char* what;
    Block block;
    size_t samples;
  } cases[] = {
      {"standard, header flag 0", Standard(0, {0x00}), 8064 * 27 + 8 + 9 + 8 * 2 * 11},
      {"standard, flag FF", Standard(0, {0xFF}), 3320 * 27 + 8 + 9 + 8 * 2 * 22},
      {"standard, 5 ms pause", Standard(5, {0xFF}), 3320 * 27 + 8 + 9 + 8 * 2 * 22 + 881},
      {"standard, 1000 ms pause", Standard(1000, {0xFF}), 3320 * 27 + 8 + 9 + 8 * 2 * 22 + 44 + 44055},
      {"turbo", Turbo(10, 8, 0, {0xF0}), 10 * 15 + 7 + 7 + 4 * 30 + 4 * 14},
      {"turbo, 0 used bits", Turbo(10, 0, 0, {0xF0, 0xFF}), 10 * 15 + 7 + 7 + 4 * 30 + 4 * 14},
      {"turbo, 3 used bits", Turbo(10, 3, 0, {0xF0, 0xA0}), 10 * 15 + 7 + 7 + 4 * 30 + 4 * 14 + 30 + 14 + 30},
      {"turbo, 5 ms pause", Turbo(10, 8, 5, {0xF0}), 10 * 15 + 7 + 7 + 4 * 30 + 4 * 14 + 881},
      {"pure tone", Tone(1000, 5), 5 * 13},
      {"pulse sequence", Pulses({1000, 2000, 79}), 13 + 25 + 1},
      {"pure data", Pure_Data(5, {0x80}), 2 * 22 + 7 * 2 * 11 + 881},
      {"direct, 79 T", Direct(79, 0, {0xAA, 0x0F}), 16},
      {"direct, 0 T", Direct(0, 0, {0xAA, 0x0F}), 0},
      {"direct, 3 used bits", Used_Bits(Direct(79, 0, {0xAA, 0xE0}), 5, 3), 11},
      {"direct, 0 used bits", Used_Bits(Direct(79, 0, {0xAA, 0xE0}), 5, 0), 8},
      {"pure data, 3 used bits", Used_Bits(Pure_Data(0, {0x00, 0xA0}), 5, 3), 8 * 2 * 11 + 2 * 2 * 22 + 2 * 11},
      {"pure data, 0 used bits", Used_Bits(Pure_Data(0, {0xFF, 0xFF}), 5, 0), 8 * 2 * 22},
      {"direct, 5 ms pause", Direct(79, 5, {0xAA}), 8 + 220},
      {"pause 5 ms", Pause(5), 881},
      {"pause 20 ms", Pause(20), 881},
      {"pause 0", Pause(0), 0},
      {"group start", Text(0x21, "group"), 0},
      {"group end", Block{0x22}, 0},
      {"text", Text(0x30, "Kung Fu"), 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> samples = Render(Cdt({c.block}));
    EXPECT_EQ(samples.size(), c.samples) << c.what;
    EXPECT_EQ(Tape_CDT_Block_WAV_Length(c.block.data(), static_cast<uint32_t>(c.block.size())), c.samples) << c.what;
  }
}

TEST_F(CdtTest, SampleValues) {
  // Pulses start low and alternate; a pause keeps the level for its first millisecond,
  // then is silent, and leaves the level low.
  std::vector<uint8_t> s = Render(Cdt({Tone(1000, 3), Pause(5), Tone(1000, 1)}));
  ASSERT_EQ(s.size(), 3 * 13 + 881 + 13u);
  std::vector<uint8_t> expected;
  expected.insert(expected.end(), 13, 0xA8);
  expected.insert(expected.end(), 13, 0x58);
  expected.insert(expected.end(), 13, 0xA8);
  expected.insert(expected.end(), 44, 0x58);
  expected.insert(expected.end(), 837, 0x00);
  expected.insert(expected.end(), 13, 0xA8);
  EXPECT_EQ(s, expected);

  // Direct recording: one stretch per bit at the bit's level; its pause is all silence.
  s = Render(Cdt({Direct(158, 5, {0xA0})}));  // 158 T -> 2 samples a bit
  expected.assign({0x58, 0x58, 0xA8, 0xA8, 0x58, 0x58});
  expected.insert(expected.end(), 10, 0xA8);
  expected.insert(expected.end(), 220, 0x00);
  EXPECT_EQ(s, expected);

  // Bits: a 1 is two 22-sample pulses, a 0 two 11-sample pulses, most significant first.
  s = Render(Cdt({Pure_Data(0, {0x80})}));
  ASSERT_EQ(s.size(), 44 + 7 * 22u);
  EXPECT_EQ(s[0], 0xA8);
  EXPECT_EQ(s[21], 0xA8);
  EXPECT_EQ(s[22], 0x58);
  EXPECT_EQ(s[43], 0x58);
  EXPECT_EQ(s[44], 0xA8);
  EXPECT_EQ(s[55], 0x58);
}

TEST_F(CdtTest, EmptyImage) {
  uint32_t ok = 0;
  const std::vector<uint8_t> s = Render(Cdt({}), &ok);
  EXPECT_EQ(ok, 1u);
  EXPECT_TRUE(s.empty());
}

TEST_F(CdtTest, HeaderCheck) {
  struct Case {
    Block file;
    uint32_t ok;
  } cases[] = {
      {Cdt({}), 1},
      {Block{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1B, 1, 20}, 0},
      {Block{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1}, 0},
      {Block{0, 0, 'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20}, 0},
  };
  for (const Case& c : cases) {
    uint8_t major = 0;
    uint8_t minor = 0;
    EXPECT_EQ(Tape_CDT_Check_Header(c.file.data(), static_cast<uint32_t>(c.file.size()), &major, &minor), c.ok);
    if (c.ok == 1) {
      EXPECT_EQ(major, 1);
      EXPECT_EQ(minor, 20);
    }
  }
  uint8_t* image = reinterpret_cast<uint8_t*>(1);
  uint32_t size = 5;
  const Block bad = cases[1].file;
  EXPECT_EQ(Tape_Convert_CDT_To_WAV(bad.data(), static_cast<uint32_t>(bad.size()), &image, &size), 0u);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(CdtTest, UnknownOrTruncatedBlockEndsTheTape) {
  Block turbo = Turbo(10, 8, 0, {1, 2, 3, 4});
  Block cut_turbo(turbo.begin(), turbo.end() - 2);  // its data runs past the file
  Block cut_header(turbo.begin(), turbo.begin() + 12);
  Block cut_sequence = Pulses({1000, 1000, 1000});
  cut_sequence.pop_back();
  // A truncated block is the file's last; an unknown one may be followed by more blocks,
  // which are not reached.
  struct Case {
    const char* what;
    Block tail;
    Block after;
    const char* message;
  } cases[] = {
      {"unknown 0x19", {0x19, 0, 0, 0, 0}, Tone(1000, 100), "ID 0x19 non reconnue"},
      {"unknown 0x31", Text(0x31, "message"), Tone(1000, 100), "ID 0x31 non reconnue"},
      {"turbo data cut", cut_turbo, {}, "tronqué"},
      {"turbo header cut", cut_header, {}, "tronqué"},
      {"pulse sequence cut", cut_sequence, {}, "tronqué"},
      {"id byte only", {0x10}, {}, "tronqué"},
  };
  for (const Case& c : cases) {
    Drain();
    uint32_t ok = 0;
    const std::vector<uint8_t> s = Render(Cdt({Tone(1000, 2), Pause(5), c.tail, c.after}), &ok);
    EXPECT_EQ(ok, 1u) << c.what;
    EXPECT_EQ(s.size(), 2 * 13 + 881u) << c.what << ": what came before is kept";
    EXPECT_TRUE(Logged(Drain(), c.message)) << c.what;
  }
}

TEST_F(CdtTest, NameShownByTheCounter) {
  CPC_REQUIRE_TESTDATA(path, "media/kfguns.cdt");
  const std::vector<uint8_t> file = testsupport::Read_File(path);
  ASSERT_FALSE(file.empty());
  TapeLoadRequest request{};
  const std::u16string name = u"kfguns.cdt";
  name.copy(request.File_Name, name.size());
  request.File_Bytes = file.data();
  request.File_Size = static_cast<uint32_t>(file.size());
  TapeInfo info{};
  ASSERT_TRUE(Core_Tape_Load_CDT_File(&request, &info));
  EXPECT_EQ(info.Loaded, 1);
  EXPECT_EQ(std::u16string(info.File_Name), name);

  // Sixteen blocks of one binary file, every record sound.
  const TapeAnalysis& a = Tape_Deck.Analysis;
  EXPECT_EQ(a.Records.size(), 32u);
  EXPECT_EQ(a.Record_Good, std::vector<uint8_t>(32, 1));
  ASSERT_EQ(a.Files.size(), 1u);
  EXPECT_EQ(a.Files[0].size(), 32735u);
  EXPECT_EQ(a.Blocks[0].Label, "KFGUNS.BIN     ");
  EXPECT_TRUE(a.Blocks[1].Label.empty());

  uint16_t position = 9;
  uint16_t length = 0;
  char16_t text[13];
  Core_Tape_Info_Counter(&position, &length, text);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(length, Tape_Deck.Tape_Data_Size / 75000);
  EXPECT_EQ(std::u16string(text), u"KFGUNS.BIN  ");
  EXPECT_EQ(text[12], u'\0');
  // Past the file's end the counter shows no name.
  Core_Tape_FF_ON(1);
  EXPECT_EQ(Tape_Deck.Position.load(), a.Blocks[0].End);
  Core_Tape_Info_Counter(&position, &length, text);
  EXPECT_EQ(std::u16string(text), u"????????");
  Core_Tape_RW_ON(1);
  EXPECT_EQ(Tape_Deck.Position.load(), 0u);

  // The rendered image, loaded back as a WAV file, holds the same file.
  Core_Tape_Info(&info);
  const std::vector<uint8_t> wav(info.Image, info.Image + info.Image_Size);
  request.File_Bytes = wav.data();
  request.File_Size = static_cast<uint32_t>(wav.size());
  ASSERT_TRUE(Core_Tape_Load_WAV_File(&request, &info));
  ASSERT_EQ(Tape_Deck.Analysis.Files.size(), 1u);
  EXPECT_EQ(Tape_Deck.Analysis.Blocks[0].Label, "KFGUNS.BIN     ");
}

TEST_F(CdtTest, CutFilesRenderWhatTheyHold) {
  CPC_REQUIRE_TESTDATA(path, "media/kfguns.cdt");
  const std::vector<uint8_t> file = testsupport::Read_File(path);
  ASSERT_GT(file.size(), 1000u);
  // However the file is cut, the rendering stops cleanly at the cut block, and a longer
  // stretch of the file never renders to fewer samples.
  size_t previous = 0;
  for (size_t cut = 10; cut <= file.size(); cut += 1499) {
    Core_Console_Mode(false);
    uint32_t ok = 0;
    const std::vector<uint8_t> s = Render(Block(file.begin(), file.begin() + cut), &ok);
    EXPECT_EQ(ok, 1u) << cut;
    EXPECT_GE(s.size(), previous) << cut;
    previous = s.size();
  }
  const std::vector<uint8_t> whole = Render(file);
  EXPECT_GE(whole.size(), previous);
  EXPECT_GT(whole.size(), 1000000u);
}

namespace {

// Reads records back from the times (in microseconds) at which the read level changed,
// the way a loader does: a pilot of long half-periods, a sync bit of two short ones,
// then bits whose period is compared with one and a half pilot half-periods. A
// half-period over twice the pilot's ends the record.
std::vector<std::vector<uint8_t>> Decode_Edges(const std::vector<uint64_t>& edges) {
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint64_t> d;
  for (size_t i = 1; i < edges.size(); ++i) d.push_back(edges[i] - edges[i - 1]);
  size_t i = 0;
  while (i + 200 < d.size()) {
    // A pilot: 100 half-periods within a quarter of one another.
    const uint64_t p = d[i];
    bool pilot = p > 100;
    for (size_t k = i; pilot && k < i + 100; ++k) pilot = d[k] * 4 > p * 3 && d[k] * 4 < p * 5;
    if (!pilot) {
      ++i;
      continue;
    }
    size_t k = i;
    while (k < d.size() && d[k] * 4 > p * 3) ++k;  // to the first short half-period
    if (k + 1 >= d.size() || d[k + 1] * 4 > p * 3) {
      i = k + 1;
      continue;
    }
    k += 2;
    std::vector<uint8_t> bytes;
    uint8_t byte = 0;
    int bits = 0;
    while (k + 1 < d.size() && d[k] <= 2 * p && d[k + 1] <= 2 * p) {
      byte = static_cast<uint8_t>((byte << 1) | (2 * (d[k] + d[k + 1]) > 3 * p ? 1 : 0));
      if (++bits == 8) {
        bytes.push_back(byte);
        bits = 0;
      }
      k += 2;
    }
    records.push_back(bytes);
    i = k + 1;
  }
  return records;
}

}  // namespace

TEST_F(CdtTest, PlayedTapeCarriesEveryRecordToTheReadLevel) {
  CPC_REQUIRE_TESTDATA(path, "media/kfguns.cdt");
  const std::vector<uint8_t> file = testsupport::Read_File(path);
  ASSERT_GT(file.size(), 100u);
  // The data of each turbo block of the file (it holds pauses and turbo blocks only).
  std::vector<std::vector<uint8_t>> blocks;
  for (size_t at = 10; at < file.size();) {
    if (file[at] == 0x20) {
      at += 3;
      continue;
    }
    ASSERT_EQ(file[at], 0x11);
    const size_t n = file[at + 16] | (file[at + 17] << 8) | (file[at + 18] << 16);
    blocks.emplace_back(file.begin() + at + 19, file.begin() + at + 19 + n);
    at += 19 + n;
  }
  ASSERT_EQ(blocks.size(), 32u);

  TapeLoadRequest request{};
  request.File_Bytes = file.data();
  request.File_Size = static_cast<uint32_t>(file.size());
  TapeInfo info{};
  ASSERT_TRUE(Core_Tape_Load_CDT_File(&request, &info));
  Tape_Link_Pins(&Tape_Deck, &motor, nullptr);
  Core_Tape_Init_PLAY(1);
  Core_Tape_PLAY_ON();
  std::vector<uint64_t> edges;
  uint32_t level = Tape_Deck.Tape_Read_Level;
  uint64_t us = 0;
  while (Tape_Deck.Tape_Running == 1) {
    Tape_Tick(&Tape_Deck);
    ++us;
    if (Tape_Deck.Tape_Read_Level != level) {
      level = Tape_Deck.Tape_Read_Level;
      edges.push_back(us);
    }
  }
  // 23 microseconds a sample: the tape plays for its length in samples times 23.
  EXPECT_NEAR(static_cast<double>(us), 23.0 * Tape_Deck.Tape_Data_Size, 50.0);

  const std::vector<std::vector<uint8_t>> records = Decode_Edges(edges);
  ASSERT_EQ(records.size(), blocks.size());
  for (size_t r = 0; r < records.size(); ++r) {
    ASSERT_GE(records[r].size(), blocks[r].size() - 1) << "record " << r;
    // All but the trailer's last byte, which the pause may cut short.
    EXPECT_TRUE(std::equal(blocks[r].begin(), blocks[r].end() - 1, records[r].begin())) << "record " << r;
  }
}
