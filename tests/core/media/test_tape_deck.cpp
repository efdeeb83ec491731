/*
 * Drives the tape deck at two levels: a TapeDeckState that Bench wires to its own pins, ring and
 * samples, stepped with Tape_Tick and the winding and state-record calls; and the machine's
 * Tape_Deck through the Core_Tape_* calls, with its motor and write-level pins relinked to fixture
 * members. The tick tests pin down the sample clock, level decoding, end of tape, the level ring
 * and recording; the WAV tests pin down what Tape_WAV_Parse_Header accepts and where it places the
 * samples. The core tests load, create, record onto, refuse and eject tapes, and Writer records a
 * firmware-style signal so that the analysis run by STOP can be checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/media/tape.h"
#include "core/media/wav.h"
#include "core/util.h"

namespace {

// A deck wired to the test's own pins and ring, playing the test's own samples.
struct Bench {
  uint32_t motor = 1;
  uint32_t write_level = 0;
  uint8_t ring[Tape_Level_Ring_Size] = {};
  std::vector<uint8_t> tape;
  // deck gets pointers to motor, write_level and ring, so those members must stay declared above
  // it to exist when it is built; the pointers refer to this Bench's own members.
  TapeDeckState deck{&motor, &write_level, ring};

  // tape owns the samples and the deck borrows them; after the reset the head is at 0, and
  // inserted plus running means PLAY is on, with the motor on by default.
  explicit Bench(std::vector<uint8_t> samples) : tape(std::move(samples)) {
    deck.Tape_Samples = tape.data();
    deck.Tape_Data_Size = static_cast<uint32_t>(tape.size());
    Tape_Reset_Position(&deck, 1);
    deck.Tape_Inserted = 1;
    deck.Tape_Running = 1;
  }
  // Each Tape_Tick is one deck clock tick; the tests count whole samples as multiples of 23 ticks.
  void Tick(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) Tape_Tick(&deck);
  }
};

std::vector<uint8_t> Repeat(uint8_t value, size_t n) { return std::vector<uint8_t>(n, value); }

}  // namespace

TEST(TapeDeck, SampleClockReadsOneSampleEvery23Ticks) {
  struct Case {
    uint32_t ticks;
    uint32_t position;
  } cases[] = {{1, 0}, {22, 0}, {23, 1}, {45, 1}, {46, 2}, {23 * 10, 10}, {23 * 10 + 22, 10}};
  for (const Case& c : cases) {
    Bench b(Repeat(0x58, 100));
    b.Tick(c.ticks);
    EXPECT_EQ(b.deck.Position.load(), c.position) << c.ticks << " ticks";
  }
}

TEST(TapeDeck, SampleValuesGiveLevels) {
  struct Case {
    uint8_t sample;
    uint32_t level;
  } cases[] = {{0x00, 0}, {0x01, 1}, {0x58, 1}, {0x7F, 1}, {0x80, 0}, {0xA8, 0}, {0xFF, 0}};
  for (const Case& c : cases) {
    // The head starts on a sample that differs from the one under test.
    const uint8_t before = c.sample == 0x33 ? 0x44 : 0x33;
    // The differing byte sits under the head at the restart and the tested value follows twice, so
    // the third read finds a sample equal to the one before it.
    Bench b({before, c.sample, c.sample});
    b.Tick(23);
    EXPECT_EQ(b.deck.Tape_Read_Level, 0u) << "the byte under the head at the restart changes nothing";
    b.Tick(23);
    EXPECT_EQ(b.deck.Tape_Read_Level, c.level) << "sample " << int(c.sample);
    b.deck.Tape_Read_Level = 7;  // an equal sample leaves the level alone
    b.Tick(23);
    EXPECT_EQ(b.deck.Tape_Read_Level, 7u);
  }
}

TEST(TapeDeck, EndOfTapeStopsAndArmsTheRestart) {
  Bench b(Repeat(0x58, 3));
  // With 3 samples, 69 ticks read all three and the deck still runs; the next 23 ticks find none
  // left, stop it and set Resync_Flag with the head at 3.
  b.Tick(23 * 3);
  EXPECT_EQ(b.deck.Tape_Running.load(), 1u);
  b.Tick(23);
  EXPECT_EQ(b.deck.Tape_Running.load(), 0u);
  EXPECT_EQ(b.deck.Resync_Flag.load(), 1u);
  EXPECT_EQ(b.deck.Position.load(), 3u);
  // A restored length past the image is never read beyond the samples.
  Bench c(Repeat(0x58, 3));
  c.deck.Length = 1000;
  c.Tick(23 * 10);
  EXPECT_EQ(c.deck.Position.load(), 3u);
  EXPECT_EQ(c.deck.Tape_Running.load(), 0u);
}

TEST(TapeDeck, LevelRingRules) {
  // Inserted but PLAY not pressed: nothing moves.
  {
    Bench b(Repeat(0x58, 100));
    b.deck.Tape_Running = 0;
    b.Tick(100);
    EXPECT_EQ(b.deck.Tape_Level_Ring_Index.load(), 0u);
    EXPECT_EQ(b.deck.Position.load(), 0u);
  }
  // PLAY with the motor off: silence every 16 ticks, the head stays.
  {
    Bench b(Repeat(0x58, 100));
    b.motor = 0;
    std::memset(b.ring, 0x11, sizeof b.ring);
    // With the motor off the ring still advances one entry per 16 ticks, so 64 ticks write four
    // silence entries and ring[4] keeps its 0x11 fill.
    b.Tick(64);
    EXPECT_EQ(b.deck.Tape_Level_Ring_Index.load(), 4u);
    EXPECT_EQ(b.deck.Position.load(), 0u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.ring[i], Tape_Ring_Silence);
    EXPECT_EQ(b.ring[4], 0x11);
  }
  // Motor on: the last sample, a zero sample shown as silence.
  {
    Bench b({0x58, 0x58});
    // With the motor on each entry is the last sample read; a single tick already writes the first
    // entry.
    b.Tick(16);
    EXPECT_EQ(b.ring[0], 0x58);
    EXPECT_EQ(b.deck.Tape_Level_Ring_Index.load(), 1u);
    Bench z({0x00});
    z.Tick(1);
    EXPECT_EQ(z.ring[0], Tape_Ring_Silence);
  }
  // The index wraps at 4,096, and an index stored from outside is masked.
  for (uint32_t start : {4095u, 0x1FFFu, 0xFFFFFFFFu}) {
    Bench b(Repeat(0xA8, 100));
    b.deck.Tape_Level_Ring_Index = start;
    b.Tick(32);
    EXPECT_EQ(b.ring[4095], 0xA8) << start;
    EXPECT_EQ(b.ring[0], 0xA8) << start;
    EXPECT_EQ(b.deck.Tape_Level_Ring_Index.load(), 1u) << start;
  }
}

// The recording restarts (motor on, sample clock to restart) from level 0: a write level
// left at 1 before it counts for nothing until it is written again. A motor stopped and
// started again in the middle of a recording keeps the level.
TEST(TapeDeck, RecordingWritesTheWriteLevel) {
  Bench b(Repeat(0x00, 5));
  b.deck.Tape_Record_Mode = 1;
  b.write_level = 1;
  // On the first tick of a recording the write level is forced to 0 and written as 0xA8; level 1
  // is written as 0x58.
  b.Tick(1);
  EXPECT_EQ(b.write_level, 0u);
  EXPECT_EQ(b.ring[0], 0xA8);
  b.Tick(22);
  // Each further 23 ticks writes one sample from the current level: 1 gives sample 1 = 0x58, then
  // 0 gives sample 2 = 0xA8.
  b.write_level = 1;
  b.Tick(23);
  b.write_level = 0;
  b.Tick(23);
  b.write_level = 1;
  b.motor = 0;  // a stopped motor pauses the recording
  // While the motor is off nothing is written and the head stays; once it runs again, sample 3
  // takes the kept level 1 and sample 4 is still 0x00.
  b.Tick(23 * 5);
  b.motor = 1;
  b.Tick(23);
  EXPECT_EQ(b.write_level, 1u);
  EXPECT_EQ(b.tape, (std::vector<uint8_t>{0xA8, 0x58, 0xA8, 0x58, 0x00}));
  // 46 more ticks reach the end: the deck stops, leaves record mode and sets Resync_Flag, as it
  // does in play.
  b.Tick(23 * 2);
  EXPECT_EQ(b.deck.Tape_Running.load(), 0u);
  EXPECT_EQ(b.deck.Tape_Record_Mode.load(), 0u);
  EXPECT_EQ(b.deck.Resync_Flag.load(), 1u);
  // REC again from the start: the level is taken low again.
  b.tape[0] = 0x00;
  b.write_level = 1;
  Tape_Reset_Position(&b.deck, 1);
  b.deck.Tape_Running = 1;
  b.deck.Tape_Record_Mode = 1;
  b.Tick(23);
  EXPECT_EQ(b.write_level, 0u);
  EXPECT_EQ(b.tape[0], 0xA8);
  // Playing restarts leave it alone.
  Bench p(Repeat(0x00, 5));
  p.write_level = 1;
  p.Tick(23);
  EXPECT_EQ(p.write_level, 1u);
}

// Fast forward adds 75,000 and clamps to Length; rewind subtracts 75,000 and stops at 0. A
// position already past Length is clamped by fast forward but rewound from where it is, so
// 2,000,000 rewinds to 1,925,000.
TEST(TapeDeck, WindingBy75000) {
  struct Case {
    uint32_t position;
    uint32_t length;
    uint32_t after_ff;
    uint32_t after_rw;
  } cases[] = {
      {0, 1000000, 75000, 0},          {75000, 1000000, 150000, 0}, {75001, 1000000, 150001, 1},
      {950000, 1000000, 1000000, 875000}, {1000000, 1000000, 1000000, 925000},
      {2000000, 1000000, 1000000, 1925000}, {10, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TapeDeckState deck;
    deck.Length = c.length;
    deck.Position = c.position;
    // The second argument 0 selects the fixed step; WindingByBlock passes 1.
    Tape_Fast_Forward(&deck, 0);
    EXPECT_EQ(deck.Position.load(), c.after_ff) << c.position;
    deck.Position = c.position;
    Tape_Rewind(&deck, 0);
    EXPECT_EQ(deck.Position.load(), c.after_rw) << c.position;
  }
}

TEST(TapeDeck, WindingByBlock) {
  TapeDeckState deck;
  deck.Length = 1000;
  // A and B sit back to back; entry 2 is empty, so the block walk stops there and never sees LOST.
  deck.Analysis.Blocks[0] = {"A", 100, 200};
  deck.Analysis.Blocks[1] = {"B", 200, 300};
  deck.Analysis.Blocks[3] = {"LOST", 500, 600};  // after an empty label: never reached
  struct Case {
    uint32_t position;
    uint32_t after_ff;
    uint32_t after_rw;
  } cases[] = {{150, 200, 100}, {200, 300, 100}, {250, 300, 200}, {300, 300, 200}, {50, 50, 50}, {550, 550, 550}};
  // Fast forward goes to the end of the block with start ≤ position < end, and rewind to the start
  // of the block with start < position ≤ end, so 200 winds forward to 300 but back to 100; 50 and
  // 550 lie in no reached block and stay put.
  for (const Case& c : cases) {
    deck.Position = c.position;
    Tape_Fast_Forward(&deck, 1);
    EXPECT_EQ(deck.Position.load(), c.after_ff) << c.position;
    deck.Position = c.position;
    Tape_Rewind(&deck, 1);
    EXPECT_EQ(deck.Position.load(), c.after_rw) << c.position;
  }
}

TEST(TapeDeck, CounterAndLabel) {
  TapeDeckState deck;
  uint16_t counter = 9;
  uint16_t length = 9;
  std::string label = "x";
  Tape_Info_Counter(&deck, &counter, &length, &label);  // no tape: nothing written
  EXPECT_EQ(counter, 9);
  EXPECT_EQ(label, "x");
  deck.Tape_Inserted = 1;
  deck.Length = 149999;
  deck.Position = 75000;
  deck.Analysis.Blocks[0] = {"FIRST", 0, 100};
  deck.Analysis.Blocks[2] = {"THIRD", 70000, 80000};  // all 400 entries are looked at
  // Counter and length are whole units of 75,000 samples: 75,000 gives 1 and 149,999 gives 1.
  // Unlike winding, the label search passes the empty entry 1 and finds THIRD, whose span holds
  // 75,000.
  Tape_Info_Counter(&deck, &counter, &length, &label);
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(label, "THIRD");
  // FIRST ends at 100, so position 100 is in no block: the counter is 0 and the placeholder label
  // is given.
  deck.Position = 100;
  Tape_Info_Counter(&deck, &counter, &length, &label);
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(label, "????????");
}

TEST(TapeDeck, CleanRecordingClearsLongRuns) {
  auto run = [](std::vector<uint8_t>& v, uint8_t value, size_t n) { v.insert(v.end(), n, value); };
  std::vector<uint8_t> v;
  run(v, 0x58, 100);  // exactly 100: kept
  run(v, 0xA8, 101);  // 101: cleared
  run(v, 0x58, 5);
  run(v, 0xA8, 500);  // the last run: kept
  std::vector<uint8_t> expected;
  run(expected, 0x58, 100);
  run(expected, 0x00, 101);
  run(expected, 0x58, 5);
  run(expected, 0xA8, 500);
  // Runs of more than 100 equal samples are overwritten with 0x00, except the final run, which is
  // kept at any length.
  Tape_Clean_Recording(v.data(), static_cast<uint32_t>(v.size()));
  EXPECT_EQ(v, expected);
  // A zero size or a null buffer leaves memory alone.
  Tape_Clean_Recording(v.data(), 0);
  Tape_Clean_Recording(nullptr, 10);
  EXPECT_EQ(v, expected);
}

namespace {

// A canonical 44-byte header from Tape_WAV_Write_Header with every sample byte 0x11; only the
// channel count at byte 22 and bits per sample at byte 34 are patched afterwards.
std::vector<uint8_t> Wav(uint32_t samples, uint16_t channels = 1, uint16_t bits = 8) {
  std::vector<uint8_t> w(Wav_Header_Size + samples, 0x11);
  Tape_WAV_Write_Header(w.data(), samples);
  w[22] = static_cast<uint8_t>(channels);
  w[34] = static_cast<uint8_t>(bits);
  return w;
}
// Stores v little-endian, low byte first.
void Put32(std::vector<uint8_t>& w, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) w[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(TapeDeck, WavHeaderCases) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    uint32_t ok;
    uint32_t data_size;
    uint32_t offset;
  };
  std::vector<Case> cases;
  cases.push_back({"canonical", Wav(100), 1, 100, 44});
  cases.push_back({"16-bit stereo", Wav(100, 2, 16), 1, 100, 44});
  cases.push_back({"empty data", Wav(0), 1, 0, 44});
  {
    std::vector<uint8_t> w = Wav(100);
    w[0] = 'X';
    cases.push_back({"no RIFF", w, 0, 0, 0});
  }
  {
    std::vector<uint8_t> w = Wav(100);
    std::memcpy(w.data() + 12, "xxxx", 4);
    cases.push_back({"no fmt tag", w, 0, 0, 0});
  }
  {
    std::vector<uint8_t> w = Wav(100);
    std::memcpy(w.data() + 36, "xxxx", 4);
    cases.push_back({"no data tag", w, 0, 0, 0});
  }
  {
    // The chunks are walked: a long "fmt " puts the data chunk past the first 80 bytes.
    std::vector<uint8_t> w = Wav(100);
    // Sixty zero bytes after the 16-byte format body: format size 76, data header at 96, samples
    // at 104, RIFF size 36 + 60 + 100 = 196.
    w.insert(w.begin() + 36, 60, 0);
    Put32(w, 16, 76);
    Put32(w, 4, 36 + 60 + 100);
    cases.push_back({"data tag past 80", w, 1, 100, 104});
  }
  {
    std::vector<uint8_t> w = Wav(100);
    // The data chunk claims 1,000 bytes but the file holds 100, and the parse keeps the 100
    // present.
    Put32(w, 40, 1000);
    Put32(w, 4, 36 + 1000);
    // A recording cut short: the samples it holds.
    cases.push_back({"data size past the end", w, 1, 100, 44});
  }
  {
    std::vector<uint8_t> w = Wav(100);
    // A format chunk of 5,000 bytes cannot fit, and this is refused.
    Put32(w, 16, 5000);
    cases.push_back({"fmt size past the end", w, 0, 0, 0});
  }
  {
    std::vector<uint8_t> w = Wav(100);
    Put32(w, 4, 20);  // a RIFF size that disagrees: the data chunk places the samples
    cases.push_back({"RIFF size too small", w, 1, 100, 44});
  }
  {
    std::vector<uint8_t> w = Wav(100);
    Put32(w, 4, 36 + 100 + 50);
    cases.push_back({"RIFF size too large", w, 1, 100, 44});
  }
  {
    std::vector<uint8_t> w = Wav(100);
    w.resize(40);
    cases.push_back({"cut inside the header", w, 0, 0, 0});
  }
  cases.push_back({"eight bytes", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, 0, 0, 0});
  for (const Case& c : cases) {
    WavFormatInfo info;
    // Filling info with 0x55 means a refused parse must still write Data_Size and Sample_Offset as
    // 0, and give a reason through why.
    std::memset(&info, 0x55, sizeof info);
    const char* why = nullptr;
    EXPECT_EQ(Tape_WAV_Parse_Header(c.file.data(), static_cast<uint32_t>(c.file.size()), &info, &why), c.ok)
        << c.what;
    EXPECT_EQ(info.Data_Size, c.data_size) << c.what;
    EXPECT_EQ(info.Sample_Offset, c.offset) << c.what;
    if (c.ok == 0) {
      EXPECT_NE(why, nullptr) << c.what;
    }
  }
  std::vector<uint8_t> w = Wav(10, 2, 16);
  WavFormatInfo info;
  ASSERT_EQ(Tape_WAV_Parse_Header(w.data(), static_cast<uint32_t>(w.size()), &info), 1u);
  EXPECT_EQ(info.Channels, 2);
  EXPECT_EQ(info.Bits_Per_Sample, 16);
  EXPECT_EQ(info.Sample_Rate, 44100u);
  // The writer's RIFF size for 10 samples is 36 + 10 = 46.
  EXPECT_EQ(info.RIFF_Size, 46u);
}

TEST(TapeDeck, StateRecordRoundTripAndClamps) {
  uint32_t write_level = 1;
  TapeDeckState a(nullptr, &write_level, nullptr);
  a.Spare_Word = 0x11223344;
  a.Spare_Half_Word = 0x5566;
  a.Analysis.Idle_Sample = 0x77;
  a.Last_Sample = 0x58;
  a.Tick_Counter = 12;
  a.Ring_Sub_Counter = 9;
  a.Length = 500000;
  a.Position = 123456;
  a.Resync_Flag = 1;
  a.Current_Sample = 0xA8;
  a.Tape_Image_Size = 500044;
  a.Tape_Read_Level = 1;
  a.Tape_Inserted = 1;
  a.Tape_Spare_Byte = 0x9A;
  a.Tape_Running = 1;
  a.Tape_Record_Mode = 1;
  a.Tape_Level_Ring_Index = 4000;
  a.Tape_File_Name[0] = u'k';
  a.Tape_File_Name[1] = u'é';
  a.Tape_File_Loaded = 1;
  uint8_t record[Tape_State_Record_Size];
  std::memset(record, 0xEE, sizeof record);
  // Fields go into the record little-endian at fixed offsets: the spare word at 0 (low byte 0x44
  // first), the length at 20, the position at 24, the image size at 48, the write level at 56 and
  // the name at 80 as UTF-16 code units, so é puts 0xE9 at 82.
  Tape_Get_State(&a, record);
  EXPECT_EQ(record[0], 0x44);
  EXPECT_EQ(record[6], 0x77);
  EXPECT_EQ(record[20], static_cast<uint8_t>(500000 & 0xFF));
  EXPECT_EQ(record[24], static_cast<uint8_t>(123456 & 0xFF));
  // a was never given Ticks_Per_Sample, so the 22 here is its value from construction.
  EXPECT_EQ(record[32], 22);
  EXPECT_EQ(record[48], static_cast<uint8_t>(500044 & 0xFF));
  EXPECT_EQ(record[56], 1) << "the PPI's write level";
  EXPECT_EQ(record[80], 'k');
  EXPECT_EQ(record[82], 0xE9);
  EXPECT_EQ(record[2080], 1);
  // The record was filled with 0xEE, so these zeros show Tape_Get_State writes these bytes too.
  for (int at : {18, 19, 28, 45, 46, 47, 65, 1080, 2079, 2084, 2167}) EXPECT_EQ(record[at], 0) << at;

  TapeDeckState b;
  Tape_Set_State(&b, record);
  uint8_t again[Tape_State_Record_Size];
  Tape_Get_State(&b, again);
  std::memcpy(again + 48, record + 48, 4);  // the image size belongs to the image
  std::memcpy(again + 56, record + 56, 4);  // the write level belongs to the PPI
  for (uint32_t at = 0; at < Tape_State_Record_Size; ++at) ASSERT_EQ(record[at], again[at]) << "offset " << at;
  EXPECT_EQ(b.Position.load(), 123456u);
  EXPECT_EQ(b.Tape_Level_Ring_Index.load(), 4000u);

  // Out-of-range values are bounded.
  std::memset(record + 8, 0xFF, 8);   // tick counter
  record[16] = 0xFF;                  // ring sub-counter
  record[17] = 0xFF;
  std::memset(record + 24, 0xFF, 4);  // position past the length
  std::memset(record + 32, 0, 8);     // ticks per sample 0
  record[40] = 5;                     // resync flag
  record[52] = 9;                     // read level
  std::memset(record + 76, 0xFF, 4);  // ring index
  for (int at = 80; at < 1080; ++at) record[at] = 'x';  // name without its end
  Tape_Set_State(&b, record);
  // Each out-of-range field comes back bounded: sub-counter 0xFF to 15, position to Length
  // 500,000, ticks per sample 0 to 22, tick counter to 22, flags 5 and 9 to 1, ring index to 4095,
  // and the unterminated name gets a final zero.
  EXPECT_EQ(b.Ring_Sub_Counter, 15);
  EXPECT_EQ(b.Position.load(), 500000u);
  EXPECT_EQ(b.Ticks_Per_Sample, 22u);
  EXPECT_EQ(b.Tick_Counter, 22u);
  EXPECT_EQ(b.Resync_Flag.load(), 1u);
  EXPECT_EQ(b.Tape_Read_Level, 1u);
  EXPECT_EQ(b.Tape_Level_Ring_Index.load(), 4095u);
  EXPECT_EQ(b.Tape_File_Name[Tape_Name_Chars - 1], u'\0');
}

// ---- The core's tape functions on the machine's deck -------------------------------

namespace {

// Tape_Deck is linked to this fixture's motor and write level so that tests set them directly, and
// gets the machine's pins back at the end; ejecting at both ends stops one test's tape from
// reaching the next.
class TapeDeckCore : public ::testing::Test {
 protected:
  uint32_t motor = 0;
  uint32_t write_level = 0;
  // The machine's own pins, linked again when the test ends.
  const uint32_t* machine_motor = nullptr;
  uint32_t* machine_write_level = nullptr;
  void SetUp() override {
    Core_Tape_Eject();
    machine_motor = Tape_Deck.Motor_Pin;
    machine_write_level = Tape_Deck.Write_Level_Pin;
    Tape_Link_Pins(&Tape_Deck, &motor, &write_level);
    Core_Console_Mode(false);
    Core_Console_Mode(true);
  }
  void TearDown() override {
    Core_Tape_Eject();
    Tape_Link_Pins(&Tape_Deck, machine_motor, machine_write_level);
    Core_Console_Mode(false);
  }
  // The request is zero-initialised, so the copied name stays terminated while it is shorter than
  // File_Name.
  static TapeLoadRequest Request(const std::vector<uint8_t>& bytes, const char16_t* name) {
    TapeLoadRequest r{};
    for (int i = 0; name[i] != 0; ++i) r.File_Name[i] = name[i];
    r.File_Bytes = bytes.data();
    r.File_Size = static_cast<uint32_t>(bytes.size());
    return r;
  }
};

}  // namespace

// A blank tape is made from no file bytes: Loaded stays 0, its samples are the image less the
// 44-byte header, and its counter reads 0 of 799 with the placeholder label, since no block
// exists.
TEST_F(TapeDeckCore, BlankTapeLengthAndEmptyList) {
  TapeLoadRequest request = Request({}, u"vierge.wav");
  TapeInfo info{};
  ASSERT_TRUE(Core_Tape_Create_Blank(&request, &info));
  EXPECT_EQ(info.Image_Size, Tape_Blank_Size);
  EXPECT_EQ(info.Loaded, 0);
  EXPECT_EQ(std::u16string(info.File_Name), u"vierge.wav");
  EXPECT_EQ(Tape_Deck.Tape_Data_Size, Tape_Blank_Size - 44);
  uint16_t position = 9;
  uint16_t length = 0;
  char16_t text[13];
  Core_Tape_Info_Counter(&position, &length, text);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(length, 799);
  EXPECT_EQ(std::u16string(text), u"????????");
  EXPECT_TRUE(Tape_Deck.Analysis.Blocks[0].Label.empty());
}

TEST_F(TapeDeckCore, ATapeKeptAcrossAnInitialisationIsStillFreedWhenItLeaves) {
  // The program's first run has initialised the core before any tape comes.
  Core_Initialize_Emulator(nullptr, nullptr);
  Tape_Link_Pins(&Tape_Deck, &motor, &write_level);
  TapeLoadRequest request = Request({}, u"vierge.wav");
  TapeInfo info{};
  ASSERT_TRUE(Core_Tape_Create_Blank(&request, &info));
  // Alloc_Block_Counters counts live image blocks: initialisation must neither free the tape nor
  // change the count, and the eject must release exactly one.
  const uint16_t held = Alloc_Block_Counters[Alloc_Tag_Tape_Image];
  ASSERT_GT(held, 0);
  // A new run initialises the core; the tape stays in the deck, still counted.
  Core_Initialize_Emulator(nullptr, nullptr);
  Tape_Link_Pins(&Tape_Deck, &motor, &write_level);
  ASSERT_NE(Tape_Deck.Tape_Image, nullptr);
  EXPECT_EQ(Alloc_Block_Counters[Alloc_Tag_Tape_Image], held);
  Core_Tape_Eject();
  EXPECT_EQ(Alloc_Block_Counters[Alloc_Tag_Tape_Image], held - 1) << "the image is freed";
}

TEST_F(TapeDeckCore, StateCodes) {
  EXPECT_EQ(Core_Tape_State(), 0);
  motor = 1;
  EXPECT_EQ(Core_Tape_State(), 1);
  Core_Tape_PLAY_ON();  // no tape: nothing
  EXPECT_EQ(Tape_Deck.Tape_Running.load(), 0u);
  std::vector<uint8_t> wav = Wav(1000);
  TapeLoadRequest request = Request(wav, u"t.wav");
  TapeInfo info{};
  ASSERT_TRUE(Core_Tape_Load_WAV_File(&request, &info));
  // Codes as the cases show: 0 no tape with the motor off, 1 motor on without PLAY, 2 playing, 3
  // recording, 4 tape in with the motor off; REC alone still gives 1 while Info reports Record
  // set.
  struct Case {
    uint32_t motor;
    bool play;
    bool rec;
    uint8_t code;
  } cases[] = {{0, false, false, 4}, {1, false, false, 1}, {1, true, false, 2}, {1, true, true, 3},
               {0, true, true, 4},   {1, false, true, 1}};
  for (const Case& c : cases) {
    // STOP clears PLAY and REC before each case, so the cases do not carry over.
    Core_Tape_STOP();
    motor = c.motor;
    if (c.rec) Core_Tape_REC_ON();
    if (c.play) Core_Tape_PLAY_ON();
    EXPECT_EQ(Core_Tape_State(), c.code) << c.motor << c.play << c.rec;
    Core_Tape_Info(&info);
    EXPECT_EQ(info.Play, c.play ? 1 : 0);
    EXPECT_EQ(info.Record, c.rec ? 1 : 0);
  }
}

TEST_F(TapeDeckCore, RefusedFileKeepsTheTapeInTheDeck) {
  std::vector<uint8_t> good = Wav(150000);
  TapeLoadRequest request = Request(good, u"bonne.wav");
  TapeInfo info{};
  ASSERT_TRUE(Core_Tape_Load_WAV_File(&request, &info));
  EXPECT_EQ(info.Loaded, 1);
  const uint8_t* image = Tape_Deck.Tape_Image;
  Core_Tape_FF_ON(0);
  EXPECT_EQ(Tape_Deck.Position.load(), 75000u);
  while (Core_Message_Console_pending() > 0) Core_Read_Console_Message(nullptr);

  std::vector<uint8_t> bad = Wav(100);
  Put32(bad, 16, 5000);  // a "fmt " chunk past the end: no format to play
  TapeLoadRequest bad_request = Request(bad, u"mauvaise.wav");
  TapeInfo untouched{};
  untouched.Image_Size = 1234;
  // A refused load returns false, writes nothing into the caller's TapeInfo and queues the
  // invalid-WAV line.
  EXPECT_FALSE(Core_Tape_Load_WAV_File(&bad_request, &untouched));
  EXPECT_EQ(untouched.Image_Size, 1234u);
  ASSERT_GT(Core_Message_Console_pending(), 0);
  EXPECT_NE(std::string(Core_Read_Console_Message(nullptr)).find("Fichier WAV invalide"), std::string::npos);
  // Twenty zero bytes are refused as a CDT file in the same way.
  std::vector<uint8_t> not_cdt(20, 0);
  TapeLoadRequest cdt_request = Request(not_cdt, u"mauvaise.cdt");
  EXPECT_FALSE(Core_Tape_Load_CDT_File(&cdt_request, &untouched));

  // The deck still holds the earlier image at the same address and position; state 4 because this
  // fixture's motor is off.
  EXPECT_EQ(Tape_Deck.Tape_Image, image);
  EXPECT_EQ(Tape_Deck.Position.load(), 75000u);
  EXPECT_EQ(Core_Tape_State(), 4);
  Core_Tape_Info(&info);
  EXPECT_EQ(std::u16string(info.File_Name), u"bonne.wav");

  // Eject removes the image and clears the counter outputs to zero and an empty label.
  Core_Tape_Eject();
  EXPECT_EQ(Core_Tape_State(), 0);
  Core_Tape_Info(&info);
  EXPECT_EQ(info.Image, nullptr);
  EXPECT_EQ(info.Loaded, 1) << "an eject keeps the origin of the last load";
  uint16_t position = 7;
  uint16_t length = 7;
  char16_t text[13];
  Core_Tape_Info_Counter(&position, &length, text);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(text[0], u'\0');
}

TEST_F(TapeDeckCore, WavTapePlaysItsSamples) {
  std::vector<uint8_t> wav = Wav(10);
  // Samples alternate 0xA8 for level 0 and 0x58 for level 1. The first read changes nothing and
  // would give 0 anyway, so levels alternate from 0; after the tenth sample the deck stops and the
  // level holds at 1, while state 1 means motor on without PLAY.
  for (int i = 0; i < 10; ++i) wav[44 + i] = i % 2 ? 0x58 : 0xA8;
  TapeLoadRequest request = Request(wav, u"t.wav");
  TapeInfo info{};
  ASSERT_TRUE(Core_Tape_Load_WAV_File(&request, &info));
  Core_Tape_Init_PLAY(0);
  Core_Tape_PLAY_ON();
  motor = 1;
  std::vector<uint32_t> levels;
  for (int s = 0; s < 12; ++s) {
    for (int t = 0; t < 23; ++t) Tape_Tick(&Tape_Deck);
    levels.push_back(Tape_Deck.Tape_Read_Level);
  }
  EXPECT_EQ(levels, (std::vector<uint32_t>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1}));
  EXPECT_EQ(Tape_Deck.Tape_Running.load(), 0u);
  EXPECT_EQ(Core_Tape_State(), 1);
}

namespace {

// Drives the write level as the firmware does at 1000 baud (half-periods of 333 us for
// a 0 bit and 667 us for a 1 bit), one deck tick per microsecond.
struct Writer {
  uint32_t* level;
  void Hold(uint32_t us) {
    for (uint32_t i = 0; i < us; ++i) Tape_Tick(&Tape_Deck);
  }
  // Toggling before the hold makes each half-period one edge followed by us ticks at the new
  // level.
  void Half(uint32_t us) {
    *level ^= 1;
    Hold(us);
  }
  void Bit(bool one) {
    Half(one ? 667 : 333);
    Half(one ? 667 : 333);
  }
  void Byte(uint8_t b) {
    for (int k = 7; k >= 0; --k) Bit((b >> k) & 1);
  }
  // Pilot of 4,096 long half-periods, one 0 bit, the sync byte, the payload zero-padded to 256
  // bytes, its CCITT CRC-16 started at 0xFFFF, inverted and sent high byte first, 32 one bits,
  // then 300,000 steady ticks; payload must not exceed 256 bytes, as segment is not grown.
  void Record(uint8_t sync, const std::vector<uint8_t>& payload) {
    for (int i = 0; i < 4096; ++i) Half(667);
    Bit(false);
    Byte(sync);
    std::vector<uint8_t> segment(256, 0);
    std::copy(payload.begin(), payload.end(), segment.begin());
    for (uint8_t b : segment) Byte(b);
    uint16_t crc = 0xFFFF;
    for (uint8_t b : segment) Core_Util_CRC16_CCITT_Update(&crc, b);
    crc = static_cast<uint16_t>(~crc);
    Byte(static_cast<uint8_t>(crc >> 8));
    Byte(static_cast<uint8_t>(crc));
    for (int i = 0; i < 32; ++i) Bit(true);
    Hold(300000);
  }
};

}  // namespace

TEST_F(TapeDeckCore, RecordingOntoABlankTapeIsAnalysedAtStop) {
  TapeLoadRequest request = Request({}, u"vierge.wav");
  TapeInfo info{};
  ASSERT_TRUE(Core_Tape_Create_Blank(&request, &info));
  // REC then PLAY arms recording; with the motor off the state stays 4 until the motor turns on
  // and gives 3.
  Core_Tape_REC_ON();
  Core_Tape_PLAY_ON();
  EXPECT_EQ(Core_Tape_State(), 4) << "motor still off";
  motor = 1;
  EXPECT_EQ(Core_Tape_State(), 3);

  // Header bytes as the analysis decodes them: name from 0, block at 16, last at 17, type at 18,
  // data length at 19, load address little-endian at 21, first at 23 and logical length at 24.
  const std::vector<uint8_t> program = {0x0A, 0x00, 0x0A, 0x00, 0xBF, 0x20, 0x22, 0x48, 0x49, 0x00, 0x00, 0x00};
  std::vector<uint8_t> header(64, 0);
  header[0] = 'T';
  header[16] = 1;     // block
  header[17] = 0xFF;  // last
  header[18] = 0;     // BASIC
  header[19] = static_cast<uint8_t>(program.size());
  header[21] = 0x70;  // load at 0x0170
  header[22] = 0x01;
  header[23] = 0xFF;  // first
  header[24] = static_cast<uint8_t>(program.size());
  Writer w{&write_level};
  // 500,000 steady ticks come before the recording; after STOP they read as silence, as sample
  // 1000 shows.
  w.Hold(500000);
  w.Record(0x2C, header);
  w.Record(0x16, program);
  motor = 0;
  w.Hold(1000);
  // STOP analyses the recording: two good records, one file holding the program bytes and one
  // block labelled T.
  Core_Tape_STOP();

  EXPECT_EQ(Core_Tape_State(), 4);
  const TapeAnalysis& a = Tape_Deck.Analysis;
  ASSERT_EQ(a.Records.size(), 2u);
  EXPECT_EQ(a.Record_Good, (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(a.Blocks[0].Label, "T" + std::string(14, ' '));
  EXPECT_TRUE(a.Blocks[1].Label.empty());
  ASSERT_EQ(a.Files.size(), 1u);
  EXPECT_EQ(a.Files[0], program);
  // The steady stretch before the recording became silence; the signal is intact.
  EXPECT_EQ(Tape_Deck.Tape_Samples[1000], 0);
  uint16_t position = 0;
  uint16_t length = 0;
  char16_t text[13];
  // One 75,000-sample rewind leaves the head inside the recorded block, whose label the counter
  // gives in 12 characters.
  Core_Tape_RW_ON(0);
  Core_Tape_Info_Counter(&position, &length, text);
  EXPECT_EQ(std::u16string(text), u"T           ");
}

TEST(TapeDeck, DamagedWavHeadersNeverPointPastTheImage) {
  // Every byte of a canonical header set to each of a few values: the parse either
  // refuses the image or gives samples that lie inside it.
  const std::vector<uint8_t> good = Wav(64);
  for (size_t at = 0; at < 44; ++at) {
    for (uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      std::vector<uint8_t> w = good;
      w[at] = value;
      // Each damaged header is parsed at full length and also cut to 44 and 50 bytes, so size
      // fields larger than the buffer are covered.
      for (size_t size : {w.size(), size_t{44}, size_t{50}}) {
        WavFormatInfo info;
        if (Tape_WAV_Parse_Header(w.data(), static_cast<uint32_t>(size), &info) == 1) {
          // An accepted result must put the samples after the first 8 bytes and end within the
          // given size; the sum is taken in 64 bits so it cannot wrap.
          EXPECT_GE(info.Sample_Offset, 8u) << at << " " << int(value);
          EXPECT_LE(uint64_t{info.Sample_Offset} + info.Data_Size, size) << at << " " << int(value);
        }
      }
    }
  }
}
