// Real files through the desktop: WAVs with chunks around the samples through the tape
// loader, the WAV analyser's reader and the header summary; an 84-track two-sided
// extended DSK and a two-sided HFE through the disk loader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/machine/tape_transport.h"
#include "app/media/media.h"
#include "app/media/sniff.h"
#include "app/sound/wav_voice.h"
#include "core/Core.h"
#include "core/media/tape.h"
#include "tests/app/app_fixture.h"
#include "tests/tools/real_files.h"

namespace {

using apptest::App_Test;
using apptest::Write_Bytes;
using realfiles::Bytes;

class RealFileLimitsDesktop : public App_Test {
 protected:
  void TearDown() override {
    Core_Tape_Eject();
    App_Test::TearDown();
  }
};

}  // namespace

TEST_F(RealFileLimitsDesktop, WavChunksAroundTheSamplesAreWalked) {
  Bytes samples(6000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 20) % 2 ? 0xC0 : 0x40;
  Bytes stereo(samples.size() * 4);
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto v = static_cast<uint16_t>((samples[i] - 128) * 256);
    realfiles::Put16(stereo, 4 * i, v);
    realfiles::Put16(stereo, 4 * i + 2, v);
  }
  struct Format {
    const char* what;
    Bytes fmt, data;
    uint16_t channels;
  } formats[] = {
      {"8-bit mono 44100", realfiles::Fmt_Body(1, 8, 44100), samples, 1},
      {"16-bit stereo 48000", realfiles::Fmt_Body(2, 16, 48000), stereo, 2},
  };
  for (const Format& format : formats) {
    Bytes plain_deck;
    for (const realfiles::Layout& layout : realfiles::Layouts(format.fmt, format.data)) {
      SCOPED_TRACE(std::string(format.what) + ", " + layout.what);
      const Bytes file = realfiles::Riff(layout.chunks);
      // The analyser's reader: the data chunk's body, its own length.
      Wav_Sound sound;
      std::string why;
      EXPECT_TRUE(Wav_Parse(file.data(), file.size(), sound, &why)) << why;
      EXPECT_TRUE(sound.data_offset + format.data.size() <= file.size() &&
                  std::memcmp(file.data() + sound.data_offset, format.data.data(), format.data.size()) == 0);
      EXPECT_EQ(sound.data_bytes, format.data.size());
      EXPECT_EQ(sound.channels, format.channels);
      // The summary the tape writer and the loader read.
      WavHeaderSummary summary;
      EXPECT_EQ(File_Sniff_WAV(file.data(), file.size(), &summary), 1);
      EXPECT_EQ(summary.Data_Size, format.data.size());
      EXPECT_EQ(summary.Channels, format.channels);
      // The desktop loader, the deck then holding the same samples as from the plain file.
      const auto path = root_ / "bande.wav";
      Write_Bytes(path, file);
      if (File_Load_Tape(path) != 1) {
        ADD_FAILURE() << "refused by the loader";
        continue;
      }
      const Bytes deck(Tape_Deck.Tape_Samples, Tape_Deck.Tape_Samples + Tape_Deck.Tape_Data_Size);
      if (plain_deck.empty()) plain_deck = deck;
      EXPECT_EQ(deck, plain_deck);
    }
  }
  EXPECT_TRUE(host::headless::Boxes().empty());
}

TEST_F(RealFileLimitsDesktop, TwoSidedDisksOf84TracksLoad) {
  struct Row {
    const char* name;
    Bytes image;
  } rows[] = {
      {"84 pistes.dsk", realfiles::Extended_Dsk(84, 2)},
      {"84 pistes.hfe", realfiles::Hfe(84, 2)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = root_ / row.name;
    Write_Bytes(path, row.image);
    ASSERT_EQ(File_Load_Disk(0, 1, path), 1);
    EXPECT_EQ(Drive_Info_Sides[0], 2);
    EXPECT_GE(Drive_Info_Tracks[0], 80);
    EXPECT_TRUE(host::headless::Boxes().empty());
  }
}
