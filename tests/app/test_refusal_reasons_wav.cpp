// The desktop's tape loader says a WAV the deck refuses with its reason, on one console
// line and in the box, and says a conversion on one line without a box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/media/media.h"
#include "tests/app/app_fixture.h"
#include "tests/tools/real_files.h"

namespace {

using realfiles::Bytes;

Bytes Wav_Of(uint16_t format, uint16_t channels, uint16_t bits, uint32_t rate, size_t frames) {
  Bytes fmt = realfiles::Fmt_Body(channels, bits, rate);
  realfiles::Put16(fmt, 0, format);
  return realfiles::Riff({{"fmt ", fmt}, {"data", Bytes(frames * (channels == 0 ? 1 : channels) * (bits / 8), 0x80)}});
}

class RefusalReasonsWav : public apptest::App_Test {};

TEST_F(RefusalReasonsWav, TheDesktopSaysTheReasonOnOneLineAndInTheBoxAndAConversionOnOneLine) {
  // A "fmt " chunk that runs past the end: no format, nothing to play.
  Bytes no_format = Wav_Of(1, 1, 8, 44100, 1000);
  realfiles::Put32(no_format, 16, 5000);
  struct Row {
    const char* what;
    Bytes file;
    std::string line;
    std::string box;  // "" when the file is taken: no box
  };
  const Row rows[] = {
      {"a rate of 1 Hz", Wav_Of(1, 1, 8, 1, 1000), "Fichier WAV invalide... (fréquence de moins de 4000 Hz)\r\n",
       "Fichier WAV invalide.\n(fréquence de moins de 4000 Hz)"},
      {"ADPCM", Wav_Of(2, 1, 8, 44100, 1000),
       "Fichier WAV invalide... (format d'échantillons non pris en charge (PCM seulement))\r\n",
       "Fichier WAV invalide.\n(format d'échantillons non pris en charge (PCM seulement))"},
      {"0 channels", Wav_Of(1, 0, 8, 44100, 1000), "Fichier WAV invalide... (0 canal)\r\n",
       "Fichier WAV invalide.\n(0 canal)"},
      {"fmt past the end", no_format, "Fichier WAV invalide... (taille du bloc \"fmt \" hors du fichier)\r\n",
       "Fichier WAV invalide.\n(taille du bloc \"fmt \" hors du fichier)"},
      {"16-bit stereo 48000 Hz", Wav_Of(1, 2, 16, 48000, 4800),
       "Fichier WAV converti pour le lecteur : 16 bits, 2 canal(aux), 48000 Hz => 8 bits, 1 canal, 44100 Hz\r\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    apptest::Write_Bytes(root_ / "bande.wav", row.file);
    Clear_Log();
    const size_t boxes = Box_Texts().size();
    EXPECT_EQ(File_Load_Tape(root_ / "bande.wav"), row.box.empty() ? 1 : 0);
    const std::string log = Log();
    EXPECT_NE(log.find(row.line), std::string::npos) << log;
    EXPECT_EQ(log.find(row.line), log.rfind(row.line)) << "said once: " << log;
    const std::vector<std::string> shown = Box_Texts();
    if (row.box.empty()) {
      EXPECT_EQ(shown.size(), boxes);
    } else {
      ASSERT_EQ(shown.size(), boxes + 1);
      EXPECT_EQ(shown.back(), row.box);
    }
  }
}

}  // namespace
