// One recording of a tape in every sample format the deck takes gives the same records
// in every tool that reads a WAV: the WAV analyser's whole decoding, the deck (the
// desktop's tape loader), and the summaries the tape tools read; and the analyser takes
// the files the deck takes, as large as the deck takes them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/base/alloc.h"
#include "app/media/media.h"
#include "app/media/sniff.h"
#include "app/media/tape_writers.h"
#include "app/tape_codec/tape_tables.h"
#include "app/tools/wav_analyser.h"
#include "core/media/tape.h"
#include "tests/app/app_fixture.h"
#include "tests/support/patience.h"
#include "tests/support/testdata.h"
#include "tests/tools/real_files.h"

namespace {

namespace hh = host::headless;
using realfiles::Bytes;

// The tape's samples (8-bit, unsigned) in another format: `channels` copies of each
// frame of `bits` (32 with `is_float`: floats), at `rate` (each frame the sample under it).
Bytes Recording(const Bytes& samples, uint16_t channels, uint16_t bits, uint32_t rate, bool is_float = false) {
  const uint64_t frames = uint64_t{samples.size()} * rate / 44100;
  const uint32_t size = bits / 8;
  Bytes data(frames * channels * size);
  for (uint64_t j = 0; j < frames; ++j) {
    const int v = samples[j * 44100 / rate] - 128;
    for (uint16_t c = 0; c < channels; ++c) {
      uint8_t* at = data.data() + (j * channels + c) * size;
      if (is_float) {
        const float f = static_cast<float>(v) / 128.0f;
        std::memcpy(at, &f, 4);
      } else if (bits == 8) {
        at[0] = static_cast<uint8_t>(v + 128);
      } else {
        // The sample in the top byte, the bytes below it zero.
        at[size - 1] = static_cast<uint8_t>(v);
      }
    }
  }
  Bytes fmt = realfiles::Fmt_Body(channels, bits, rate);
  if (is_float) realfiles::Put16(fmt, 0, 3);
  return realfiles::Riff({{"fmt ", fmt}, {"data", data}});
}

bool Pump_Until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60 * testsupport::Patience);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    host::Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  host::Pump();
  return true;
}

std::vector<Bytes> Analyser_Records() {
  std::vector<Bytes> records;
  for (uint32_t k = 0; k < TapeSegmentTable.Count(); ++k) {
    const Tools_Tape_Buffer& r = TapeSegmentTable.Records[k];
    records.emplace_back(r.Data, r.Data + r.Size);
  }
  return records;
}

class WavEveryTool : public apptest::App_Test {
 protected:
  // The analyser on the file: what its whole decoding found, and its status line then.
  std::vector<Bytes> Analyse(const std::filesystem::path& path, std::string* status) {
    std::vector<Bytes> records;
    hh::Script_Dialog([&](host::Window d) {
      hh::Answer_File_Dialogs({path});
      EXPECT_TRUE(hh::Click(d, WAV_Analyser_Load));
      if (host::Control_Enabled(d, WAV_Analyser_Analyse) && hh::Click(d, WAV_Analyser_Analyse)) {
        EXPECT_TRUE(Pump_Until([&] { return host::Control_Enabled(d, WAV_Analyser_Edit); })) << Log();
        records = Analyser_Records();
        *status = host::Control_Text(d, WAV_Analyser_Status);
      }
      hh::Close(d);
    });
    EXPECT_EQ(Tools_WAV_Analyser_Dialog(0), 2);
    return records;
  }
};

TEST_F(WavEveryTool, OneRecordingInEveryFormatGivesTheSameRecordsInTheAnalyserTheDeckAndTheSummaries) {
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  // The recording: the CDT rendered by the program's own writer (8-bit mono 44,100 Hz).
  const Bytes cdt_bytes = testsupport::Read_File(cdt);
  uint32_t rendered_size = 0;
  uint8_t* rendered = File_Convert_CDT_To_WAV(cdt_bytes.data(), static_cast<uint32_t>(cdt_bytes.size()), 0, &rendered_size);
  ASSERT_NE(rendered, nullptr);
  const Bytes samples(rendered + 44, rendered + rendered_size);
  Mem_Free(rendered, 0);

  struct Row {
    const char* what;
    uint16_t channels, bits;
    uint32_t rate;
    bool is_float;
  };
  const Row rows[] = {
      {"8-bit mono 44100 Hz", 1, 8, 44100, false},   {"16-bit mono 44100 Hz", 1, 16, 44100, false},
      {"16-bit stereo 44100 Hz", 2, 16, 44100, false}, {"16-bit stereo 48000 Hz", 2, 16, 48000, false},
      {"24-bit mono 44100 Hz", 1, 24, 44100, false},  {"32-bit float mono 44100 Hz", 1, 32, 44100, true},
  };
  std::vector<Bytes> reference;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Bytes file = Recording(samples, row.channels, row.bits, row.rate, row.is_float);
    const auto path = root_ / "bande.wav";
    apptest::Write_Bytes(path, file);

    // The summary the tape tools read: the file's own header.
    WavHeaderSummary summary;
    ASSERT_EQ(File_Sniff_WAV(file.data(), file.size(), &summary), 1);
    EXPECT_EQ(summary.Channels, row.channels);
    EXPECT_EQ(summary.Bits, row.bits);
    EXPECT_EQ(summary.Sample_Rate, row.rate);

    // The deck.
    ASSERT_EQ(File_Load_Tape(path), 1) << Log();
    const std::vector<Bytes> deck = Tape_Deck.Analysis.Records;
    ASSERT_GT(deck.size(), 2u);
    for (uint8_t good : Tape_Deck.Analysis.Record_Good) EXPECT_EQ(good, 1);

    // The analyser.
    Clear_Log();
    std::string status;
    const std::vector<Bytes> analysed = Analyse(path, &status);
    EXPECT_NE(status.find("CRC OK"), std::string::npos) << status;
    ASSERT_EQ(analysed.size(), deck.size()) << "status: " << status << "\n" << Log();
    for (size_t k = 0; k < deck.size(); ++k) EXPECT_EQ(analysed[k], deck[k]) << "record " << k;

    if (reference.empty()) reference = deck;
    EXPECT_EQ(deck, reference) << "the same records as from the 8-bit recording";
  }
}

TEST_F(WavEveryTool, TheAnalyserRefusesWhatTheDeckRefusesWithTheDecksReason) {
  // A rate no tape signal survives: the deck refuses it, and so does the analyser.
  const Bytes samples(300, 0x80);
  const Bytes slow = realfiles::Riff({{"fmt ", realfiles::Fmt_Body(1, 8, 1000)}, {"data", samples}});
  apptest::Write_Bytes(root_ / "long.wav", slow);
  EXPECT_EQ(File_Load_Tape(root_ / "long.wav"), 0);
  hh::Script_Dialog([&](host::Window d) {
    Clear_Log();
    hh::Answer_File_Dialogs({root_ / "long.wav"});
    EXPECT_TRUE(hh::Click(d, WAV_Analyser_Load));
    EXPECT_NE(Log().find("Fichier WAV refusé : fréquence de moins de 4000 Hz\r\n"), std::string::npos) << Log();
    EXPECT_EQ(Tools_WAV_Buffer, nullptr);
    hh::Close(d);
  });
  EXPECT_EQ(Tools_WAV_Analyser_Dialog(0), 2);
}

}  // namespace
