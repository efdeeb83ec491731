// Tapes recorded in other WAV formats than the deck's (8-bit mono at 44,100 Hz): the deck
// gets its own samples built from them at load, or the file is refused with its reason
// and the deck keeps the tape it had.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/media/tape.h"
#include "core/media/wav.h"
#include "tests/core/media/tape_signal.h"

namespace {

// Writes the low 16 bits of v at byte offset `at`, low byte first; the caller keeps at + 1 inside
// w.
void Put16(std::vector<uint8_t>& w, size_t at, uint32_t v) {
  w[at] = static_cast<uint8_t>(v);
  w[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Writes all 32 bits of v at `at`, low byte first, as WAV header fields are stored.
void Put32(std::vector<uint8_t>& w, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) w[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A file of `frames` frames of `channels` samples of `bits` bits; `sample(frame, channel)`
// gives each sample's bytes, little-endian, in the low bits of its result.
std::vector<uint8_t> Wav_File(uint32_t frames, uint16_t channels, uint16_t bits, uint32_t rate, uint16_t format,
                              const std::function<uint32_t(uint32_t, uint32_t)>& sample) {
  // Bytes per sample, e.g. 24 bits gives 3; the builder is only called with 8, 16, 24 or 32 bits.
  const uint32_t bytes = bits / 8;
  const uint32_t align = channels * bytes;
  const uint32_t data = frames * align;
  // A 44-byte header (RIFF, a 16-byte fmt chunk, the data chunk header) then the samples: 300
  // frames of 8-bit mono give 344 bytes.
  std::vector<uint8_t> w(44 + data, 0);
  std::memcpy(w.data(), "RIFF", 4);
  // The RIFF size counts all bytes after its own 8-byte head: 36 header bytes plus the data.
  Put32(w, 4, 36 + data);
  std::memcpy(w.data() + 8, "WAVEfmt ", 8);
  Put32(w, 16, 16);
  Put16(w, 20, format);
  Put16(w, 22, channels);
  Put32(w, 24, rate);
  // Byte rate is frames per second times bytes per frame, e.g. 44,100 × 4 = 176,400 for 16-bit
  // stereo.
  Put32(w, 28, rate * align);
  Put16(w, 32, align);
  Put16(w, 34, bits);
  std::memcpy(w.data() + 36, "data", 4);
  Put32(w, 40, data);
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < channels; ++c) {
      const uint32_t v = sample(f, c);
      // Each sample's bytes go lowest first, so 0x12FF as 16 bits is stored FF 12.
      for (uint32_t b = 0; b < bytes; ++b) w[44 + f * align + c * bytes + b] = static_cast<uint8_t>(v >> (8 * b));
    }
  }
  return w;
}

class WavFormats : public ::testing::Test {
 protected:
  // Every test starts with an empty deck and the console mode switched off and then on again.
  void SetUp() override {
    Core_Tape_Eject();
    Core_Console_Mode(false);
    Core_Console_Mode(true);
  }
  void TearDown() override {
    Core_Tape_Eject();
    Core_Console_Mode(false);
  }
  static bool Load(const std::vector<uint8_t>& file, TapeInfo* info) {
    TapeLoadRequest r{};
    // Six UTF-16 units: the five letters of the name and its terminating zero.
    std::memcpy(r.File_Name, u"t.wav", 6 * sizeof(char16_t));
    r.File_Bytes = file.data();
    r.File_Size = static_cast<uint32_t>(file.size());
    return Core_Tape_Load_WAV_File(&r, info);
  }
  static std::string Lines() {
    // Drains every pending console message into one string, so each call also empties the queue
    // for the next check.
    std::string all;
    while (Core_Message_Console_pending() > 0) all += Core_Read_Console_Message(nullptr);
    return all;
  }
};

// Two files saved as the firmware does, at about 1,000 baud.
std::vector<uint8_t> Recording() {
  tapetest::Signal s;
  // Half periods of 15 and 30 samples at 44,100 Hz, with 2,000 silent samples before and after the
  // files.
  s.short_half = 15;
  s.long_half = 30;
  s.Silence(2000);
  std::vector<uint8_t> first(600);
  // Bytes that vary with their position, so a lost or moved byte changes the decoded file.
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i * 7 + 3);
  tapetest::Save_File(s, "PREMIER", first);
  tapetest::Save_File(s, "SECOND", std::vector<uint8_t>(100, 0xE5));
  s.Silence(2000);
  return s.samples;
}

}  // namespace

TEST_F(WavFormats, OneRecordingLoadsTheSameFilesInEveryFormat) {
  const std::vector<uint8_t> r = Recording();
  const auto n = static_cast<uint32_t>(r.size());
  // The sample of the recording at frame f of a stream at `rate`.
  auto at = [&r](uint32_t f, uint32_t rate) { return r[std::min<uint64_t>(uint64_t{f} * 44100 / rate, r.size() - 1)]; };
  // The recording's length at another rate, e.g. 88,200 frames at 44,100 Hz give 44,100 at 22,050
  // Hz.
  auto frames = [n](uint32_t rate) { return static_cast<uint32_t>(uint64_t{n} * rate / 44100); };
  // Signed 16-bit whose top byte is v with bit 7 flipped: 0x80 gives 0x005A, 0x00 gives 0x805A;
  // the deck must drop the low byte.
  auto s16 = [](uint8_t v) { return static_cast<uint32_t>((v - 128) * 256 + 0x5A) & 0xFFFF; };  // low byte is noise
  struct Row {
    const char* what;
    std::vector<uint8_t> file;
  };
  const std::vector<Row> rows = {
      {"8-bit mono 44100", Wav_File(n, 1, 8, 44100, 1, [&](uint32_t f, uint32_t) { return r[f]; })},
      {"16-bit mono 44100", Wav_File(n, 1, 16, 44100, 1, [&](uint32_t f, uint32_t) { return s16(r[f]); })},
      {"8-bit stereo 44100", Wav_File(n, 2, 8, 44100, 1, [&](uint32_t f, uint32_t) { return r[f]; })},
      {"16-bit stereo 44100", Wav_File(n, 2, 16, 44100, 1, [&](uint32_t f, uint32_t) { return s16(r[f]); })},
      {"8-bit mono 22050", Wav_File(frames(22050), 1, 8, 22050, 1, [&](uint32_t f, uint32_t) { return at(f, 22050); })},
      {"16-bit stereo 48000",
       Wav_File(frames(48000), 2, 16, 48000, 1, [&](uint32_t f, uint32_t) { return s16(at(f, 48000)); })},
      {"24-bit mono 48000",
       Wav_File(frames(48000), 1, 24, 48000, 1, [&](uint32_t f, uint32_t) { return s16(at(f, 48000)) << 8; })},
      {"float stereo 22050", Wav_File(frames(22050), 2, 32, 22050, 3,
                                      [&](uint32_t f, uint32_t) {
                                        // Maps 0..255 onto -1.0..0.992, e.g. 0xC0 gives 0.5.
                                        const float v = static_cast<float>(at(f, 22050) - 128) / 128.0f;
                                        uint32_t bits;
                                        // The float's bit pattern is copied unchanged into the
                                        // 32-bit sample.
                                        std::memcpy(&bits, &v, 4);
                                        return bits;
                                      })},
  };
  // The first row is already in the deck's format, so its decoded files and block labels are the
  // reference for every converted row.
  std::vector<std::vector<uint8_t>> reference_files;
  std::vector<std::string> reference_labels;
  for (const Row& row : rows) {
    TapeInfo info{};
    ASSERT_TRUE(Load(row.file, &info)) << row.what;
    // What the deck holds is its own format, as long as the recording.
    WavFormatInfo held;
    // The image the deck now holds must read back as a WAV header of the deck's own format.
    ASSERT_EQ(Tape_WAV_Parse_Header(info.Image, info.Image_Size, &held), 1u) << row.what;
    EXPECT_TRUE(Tape_WAV_Is_Deck_Format(held)) << row.what;
    // Resampling may round the length, so 0.1% of n is allowed.
    EXPECT_NEAR(static_cast<double>(Tape_Deck.Tape_Data_Size), static_cast<double>(n), n * 0.001) << row.what;
    std::vector<std::string> labels;
    for (const TapeBlockEntry& b : Tape_Deck.Analysis.Blocks) {
      // The block list ends at the first entry with an empty label.
      if (b.Label.empty()) break;
      labels.push_back(b.Label);
    }
    if (reference_files.empty()) {
      reference_files = Tape_Deck.Analysis.Files;
      reference_labels = labels;
      // The recording holds two files, the first of 600 bytes.
      ASSERT_EQ(reference_files.size(), 2u);
      ASSERT_EQ(reference_files[0].size(), 600u);
      continue;
    }
    EXPECT_EQ(Tape_Deck.Analysis.Files, reference_files) << row.what;
    EXPECT_EQ(labels, reference_labels) << row.what;
  }
}

TEST_F(WavFormats, SamplesTakeTheirTopByteAndTheMeanOfTheChannels) {
  struct Row {
    const char* what;
    std::vector<uint8_t> file;
    std::vector<uint8_t> deck;
  };
  // Deck byte is the top byte with bit 7 flipped: 0x8000 gives 0x00, 0xFFFF gives 0x7F, 0x12FF
  // gives 0x92. Stereo takes the signed mean: 0x0000 and 0x0200 give 256, so 0x81; 0x8000 and
  // 0x7FFF sum to -1, halved downward to -1, so 0x7F.
  const std::vector<uint32_t> v16 = {0x8000, 0xFFFF, 0x0000, 0x7FFF, 0x12FF};
  const std::vector<uint32_t> left = {0x0000, 0x7F00, 0x8000, 0x0100};
  const std::vector<uint32_t> right = {0x0200, 0x8100, 0x7FFF, 0xFF00};
  // Floats map -1 to 0x00, 0 to 0x80 and ±0.5 to 0x40 and 0xC0; 1.0 and 2.0 both clamp to 0xFF.
  const std::vector<float> floats = {-1.0f, 1.0f, 0.0f, -0.5f, 0.5f, 2.0f};
  // 24 and 32 bits also keep their top byte: 0x00FFFF gives 0x80, 0x40FFFFFF gives 0xC0; 11,025 Hz
  // is a quarter of 44,100, so each frame becomes four samples.
  const std::vector<Row> rows = {
      {"16-bit", Wav_File(5, 1, 16, 44100, 1, [&](uint32_t f, uint32_t) { return v16[f]; }),
       {0x00, 0x7F, 0x80, 0xFF, 0x92}},
      {"16-bit stereo", Wav_File(4, 2, 16, 44100, 1, [&](uint32_t f, uint32_t c) { return c ? right[f] : left[f]; }),
       {0x81, 0x80, 0x7F, 0x80}},
      {"24-bit", Wav_File(3, 1, 24, 44100, 1, [](uint32_t f, uint32_t) { return f == 0 ? 0x800000u : f == 1 ? 0x7FFFFFu : 0x00FFFFu; }),
       {0x00, 0xFF, 0x80}},
      {"32-bit", Wav_File(2, 1, 32, 44100, 1, [](uint32_t f, uint32_t) { return f == 0 ? 0x80000000u : 0x40FFFFFFu; }),
       {0x00, 0xC0}},
      {"float", Wav_File(6, 1, 32, 44100, 3,
                         [&](uint32_t f, uint32_t) {
                           uint32_t bits;
                           std::memcpy(&bits, &floats[f], 4);
                           return bits;
                         }),
       {0x00, 0xFF, 0x80, 0x40, 0xC0, 0xFF}},
      {"8-bit at 11025 Hz, each frame held four samples",
       Wav_File(2, 1, 8, 11025, 1, [](uint32_t f, uint32_t) { return f == 0 ? 0x58u : 0xA8u; }),
       {0x58, 0x58, 0x58, 0x58, 0xA8, 0xA8, 0xA8, 0xA8}},
  };
  for (const Row& row : rows) {
    TapeInfo info{};
    ASSERT_TRUE(Load(row.file, &info)) << row.what;
    // The deck holds one byte per sample at 44,100 Hz.
    ASSERT_EQ(Tape_Deck.Tape_Data_Size, row.deck.size()) << row.what;
    EXPECT_EQ(std::vector<uint8_t>(Tape_Deck.Tape_Samples, Tape_Deck.Tape_Samples + row.deck.size()), row.deck)
        << row.what;
    // Each converted load reports the conversion on the console.
    EXPECT_NE(Lines().find("converti"), std::string::npos) << row.what;
  }
}

TEST_F(WavFormats, HeadersTheDeckCannotTakeAreRefusedWithTheirReason) {
  const std::vector<uint8_t> good = Wav_File(300, 1, 8, 44100, 1, [](uint32_t f, uint32_t) { return f % 2 ? 0x58u : 0xA8u; });
  struct Row {
    const char* what;
    size_t at;  // the field changed, 16 bits
    uint32_t value;
    const char* reason;
  };
  // Header offsets: 20 format, 22 channels, 24 sample rate, 32 block size, 34 bits per sample.
  const Row rows[] = {
      {"0 channels", 22, 0, "0 canal"},
      {"0 Hz", 24, 0, "0 Hz"},
      {"100 Hz", 24, 100, "moins de 4000 Hz"},
      {"0 bits", 34, 0, "0 bit"},
      {"12 bits", 34, 12, "PCM de 8, 16, 24 ou 32 bits"},
      {"ADPCM", 20, 2, "PCM seulement"},
      {"8-bit float", 20, 3, "flottants de 32 bits"},
      {"a block of 2 bytes for one 8-bit channel", 32, 2, "taille des blocs"},
  };
  for (const Row& row : rows) {
    TapeInfo first{};
    // A good tape is loaded again before each row, so a refusal has a tape to keep.
    ASSERT_TRUE(Load(good, &first));
    // The refused load must leave this same image pointer in the deck.
    const uint8_t* held = Tape_Deck.Tape_Image;
    // Drops the good load's messages, so only the refusal's remain.
    Lines();
    std::vector<uint8_t> bad = good;
    Put16(bad, row.at, row.value);
    // The rate is 32 bits at 24; clearing its upper half makes the rate read exactly row.value.
    if (row.at == 24) Put16(bad, 26, 0);
    TapeInfo untouched{};
    EXPECT_FALSE(Load(bad, &untouched)) << row.what;
    EXPECT_EQ(Tape_Deck.Tape_Image, held) << row.what;
    const std::string lines = Lines();
    EXPECT_NE(lines.find("Fichier WAV invalide"), std::string::npos) << row.what << ": " << lines;
    EXPECT_NE(lines.find(row.reason), std::string::npos) << row.what << ": " << lines;
  }
}
