// WAV files as recorders and editors write them: chunks other than "fmt " and "data"
// (LIST, fact, odd sizes) before, between and after them. The deck plays the data chunk's
// samples and those only, in each layout the same as in the plain 44-byte one; a chunk
// that runs out of the file before the samples is refused and the deck keeps its tape.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/media/tape.h"
#include "core/media/wav.h"
#include "tests/core/media/tape_signal.h"
#include "tests/tools/real_files.h"

namespace {

using realfiles::Bytes;
using realfiles::Fmt_Body;
using realfiles::Layout;
using realfiles::Layouts;
using realfiles::List_Body;
using realfiles::Riff;

class RealFileLimitsWav : public ::testing::Test {
 protected:
  void SetUp() override {
    Core_Tape_Eject();
    Core_Console_Mode(false);
    Core_Console_Mode(true);
  }
  void TearDown() override {
    Core_Tape_Eject();
    Core_Console_Mode(false);
  }
  static bool Load(const Bytes& file) {
    TapeLoadRequest r{};
    std::memcpy(r.File_Name, u"t.wav", 6 * sizeof(char16_t));
    r.File_Bytes = file.data();
    r.File_Size = static_cast<uint32_t>(file.size());
    TapeInfo info{};
    return Core_Tape_Load_WAV_File(&r, &info);
  }
  static Bytes Deck_Samples() { return Bytes(Tape_Deck.Tape_Samples, Tape_Deck.Tape_Samples + Tape_Deck.Tape_Data_Size); }
  static std::vector<std::string> Labels() {
    std::vector<std::string> labels;
    for (const TapeBlockEntry& b : Tape_Deck.Analysis.Blocks) {
      if (b.Label.empty()) break;
      labels.push_back(b.Label);
    }
    return labels;
  }
};

// One file saved as the firmware does, with silence around it.
Bytes Recording() {
  tapetest::Signal s;
  s.short_half = 15;
  s.long_half = 30;
  s.Silence(2000);
  Bytes body(300);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 5 + 1);
  tapetest::Save_File(s, "LISTE", body);
  s.Silence(2000);
  return s.samples;
}

// The recording as 16-bit stereo at 48,000 Hz (the other path: converted at load).
Bytes Stereo_48k(const Bytes& r) {
  const auto frames = static_cast<uint32_t>(uint64_t{r.size()} * 48000 / 44100);
  Bytes d(frames * 4u);
  for (uint32_t f = 0; f < frames; ++f) {
    const int v = (r[std::min<size_t>(uint64_t{f} * 44100 / 48000, r.size() - 1)] - 128) * 256;
    for (uint32_t c = 0; c < 2; ++c) realfiles::Put16(d, 4 * f + 2 * c, static_cast<uint16_t>(v));
  }
  return d;
}

}  // namespace

TEST_F(RealFileLimitsWav, EveryChunkLayoutPlaysTheDataChunkAlone) {
  const Bytes r = Recording();
  struct Format {
    const char* what;
    Bytes fmt, data;
  } formats[] = {
      {"8-bit mono 44100", Fmt_Body(1, 8, 44100), r},
      {"16-bit stereo 48000", Fmt_Body(2, 16, 48000), Stereo_48k(r)},
  };
  for (const Format& format : formats) {
    Bytes plain_samples;
    std::vector<std::string> plain_labels;
    for (const Layout& layout : Layouts(format.fmt, format.data)) {
      SCOPED_TRACE(std::string(format.what) + ", " + layout.what);
      if (!Load(Riff(layout.chunks))) {
        ADD_FAILURE() << "refused";
        continue;
      }
      if (plain_samples.empty()) {
        plain_samples = Deck_Samples();
        plain_labels = Labels();
        ASSERT_FALSE(plain_labels.empty());
        if (format.data.size() == r.size()) {
          EXPECT_EQ(plain_samples, r);
        }
        continue;
      }
      EXPECT_EQ(Deck_Samples(), plain_samples);
      EXPECT_EQ(Labels(), plain_labels);
    }
  }
}

TEST_F(RealFileLimitsWav, ChunksRunningOutOfTheFileAreRefused) {
  const Bytes r = Recording();
  const Bytes fmt = Fmt_Body(1, 8, 44100);
  ASSERT_TRUE(Load(Riff({{"fmt ", fmt}, {"data", r}})));
  const uint8_t* kept = Tape_Deck.Tape_Image;
  struct Row {
    const char* what;
    Bytes file;
  } rows[] = {
      // No format to play: a "fmt " chunk longer than the file.
      {"fmt longer than the file", [&] {
         Bytes f = Riff({{"LIST", List_Body(50)}, {"fmt ", fmt}});
         realfiles::Put32(f, f.size() - fmt.size() - 4, 1000);
         return f;
       }()},
      // A length near 4 GB walks past the end: the data chunk behind it is never reached.
      {"LIST of 4 GB", [&] {
         Bytes f = Riff({{"fmt ", fmt}, {"LIST", List_Body(50)}, {"data", r}});
         realfiles::Put32(f, 12 + 8 + 16 + 4, 0xFFFFFFF0u);
         return f;
       }()},
      {"fmt of 14 bytes", Riff({{"fmt ", Bytes(fmt.begin(), fmt.begin() + 14)}, {"data", r}})},
      {"no data chunk", Riff({{"fmt ", fmt}, {"LIST", List_Body(50)}})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_FALSE(Load(row.file));
    EXPECT_EQ(Tape_Deck.Tape_Image, kept);
  }
}
