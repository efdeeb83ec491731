// A WAV written to a pipe (sizes 0xFFFFFFFF or 0), cut short by a crash (a data length
// past the end, a last frame cut in two) or with a RIFF size smaller than the file: the
// desktop's tape loader, the WAV voice and the WAV analyser take the frames it holds and
// say one line about its header. The analyser shows the file's own size and format, also
// when it works on the deck's samples made from it, and says why it refuses a file in its
// own window.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/base/format.h"
#include "app/media/media.h"
#include "app/sound/wav_voice.h"
#include "app/tape_codec/tape_tables.h"
#include "app/tools/wav_analyser.h"
#include "core/media/tape.h"
#include "core/media/wav.h"
#include "tests/app/app_fixture.h"
#include "tests/tools/pipe_wavs.h"
#include "tests/tools/real_files.h"

namespace {

namespace hh = host::headless;
using realfiles::Bytes;

std::string Number(uint64_t v) { return App_Format_Number_Locale(static_cast<int32_t>(v), 10); }

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class WavFromPipe : public apptest::App_Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(Tools_WAV_Dialog, 0);
    EXPECT_EQ(Tools_WAV_Buffer, nullptr);
    EXPECT_EQ(Mem_Category_Count(Tools_WAV_Category), 0) << "the recording does not outlive the dialog";
    App_Test::TearDown();
  }

  std::filesystem::path Write(const std::string& name, const Bytes& bytes) {
    const std::filesystem::path p = root_ / name;
    apptest::Write_Bytes(p, bytes);
    return p;
  }

  // Runs the analyser with the script, then closes it.
  static void Analyser(const std::function<void(host::Window)>& script) {
    bool ran = false;
    hh::Script_Dialog([&](host::Window d) {
      ran = true;
      script(d);
      hh::Close(d);
    });
    EXPECT_EQ(Tools_WAV_Analyser_Dialog(0), 2);
    EXPECT_TRUE(ran);
  }
  static void Load(host::Window d, const std::filesystem::path& path) {
    hh::Answer_File_Dialogs({path});
    ASSERT_TRUE(hh::Click(d, WAV_Analyser_Load));
  }
};

TEST_F(WavFromPipe, TheDeckTheVoiceAndTheAnalyserTakeTheFramesTheFileHoldsWithItsLine) {
  const Bytes expected = pipewavs::Deck_Samples();
  for (const pipewavs::Row& row : pipewavs::Rows()) {
    SCOPED_TRACE(row.what);
    const auto path = Write("bande.wav", row.file);

    // The desktop's tape loader (the tape_insert of scripts goes through it too).
    Clear_Log();
    const size_t boxes = Box_Texts().size();
    const bool loaded = File_Load_Tape(path) == 1;
    EXPECT_TRUE(loaded) << Log();
    EXPECT_EQ(Count(Log(), row.line + "\r\n"), 1u) << Log();
    EXPECT_EQ(Box_Texts().size(), boxes) << "taken: no box";
    if (loaded) {
      EXPECT_EQ(Bytes(Tape_Deck.Tape_Samples, Tape_Deck.Tape_Samples + Tape_Deck.Tape_Data_Size), expected);
      // The deck's image gives the sizes it holds: written back or kept in a snapshot, it
      // reads without a word.
      WavFormatInfo image;
      EXPECT_EQ(Tape_WAV_Parse_Header(Tape_Deck.Tape_Image, Tape_Deck.Tape_Image_Size, &image), 1u);
      EXPECT_FALSE(Tape_WAV_Header_Mended(image)) << Tape_WAV_Mend_Line(image);
    }

    // The WAV voice plays the whole frames (it takes 8 and 16 bits only).
    Wav_Sound sound;
    std::string why, said;
    const bool plays = Wav_Parse(row.file.data(), row.file.size(), sound, &why, &said);
    if (row.format.bits == 32) {
      EXPECT_FALSE(plays);
      EXPECT_EQ(why, "32 bits par échantillon non pris en charge");
    } else {
      EXPECT_TRUE(plays) << why;
      EXPECT_EQ(sound.frames, pipewavs::Frames);
      EXPECT_EQ(sound.data_bytes, row.taken);
      EXPECT_EQ(said, row.line + "\r\n");
    }

    // The analyser: the file's own sizes, the line on its status line and on the console.
    Analyser([&](host::Window d) {
      Clear_Log();
      Load(d, path);
      ASSERT_NE(Tools_WAV_Buffer, nullptr) << Log();
      const std::string info = host::Control_Text(d, WAV_Analyser_Info);
      EXPECT_NE(info.find("Taille du fichier    : " + Number(row.file.size()) + " octets"), std::string::npos) << info;
      EXPECT_NE(info.find("Taille du données  : " + Number(row.taken) + " octets"), std::string::npos) << info;
      EXPECT_NE(info.find("Bits par échantillon : " + std::to_string(row.format.bits)), std::string::npos) << info;
      // Its gist on the status line, which shows one short line whole.
      EXPECT_EQ(host::Control_Text(d, WAV_Analyser_Status).rfind(row.gist, 0), 0u)
          << host::Control_Text(d, WAV_Analyser_Status);
      EXPECT_EQ(Count(Log(), row.line + "\r\n"), 1u) << Log();
      EXPECT_EQ(Tools_WAV_Format.frames, pipewavs::Frames);
    });
  }
}

TEST_F(WavFromPipe, AFmtChunkCutShortStaysRefused) {
  // No format, nothing to play, whatever the data chunk's length says.
  Bytes w = pipewavs::Plain(pipewavs::Formats[0]);
  w.resize(12 + 8 + 10);
  const auto path = Write("bande.wav", w);
  Clear_Log();
  EXPECT_EQ(File_Load_Tape(path), 0);
  EXPECT_NE(Log().find("Fichier WAV invalide... (taille du bloc \"fmt \" hors du fichier)\r\n"), std::string::npos)
      << Log();
  Wav_Sound sound;
  std::string why;
  EXPECT_FALSE(Wav_Parse(w.data(), w.size(), sound, &why));
  EXPECT_EQ(why, "taille du bloc \"fmt \" hors du fichier");
}

class WavFromPipeAnalyser : public WavFromPipe {};

TEST_F(WavFromPipeAnalyser, TheCharacteristicsAreTheFilesOwnNotThoseOfItsConvertedCopy) {
  // The recordings the voice cannot play: the analyser works on the deck's 8-bit copy.
  auto file = [](uint16_t tag, uint16_t channels, uint16_t bits, uint32_t rate, uint32_t frames) {
    Bytes fmt = realfiles::Fmt_Body(channels, bits, rate);
    realfiles::Put16(fmt, 0, tag);
    return realfiles::Riff({{"fmt ", fmt}, {"data", Bytes(size_t{frames} * channels * (bits / 8u), 0)}});
  };
  struct Row {
    const char* what;
    Bytes file;
    std::string info;
    std::string status;
    std::string line;  // on the console
  };
  const Row rows[] = {
      {"float, mono, 44,100 Hz", file(3, 1, 32, 44100, 1822838),
       "Format du fichier   : WAV              Taille du fichier    : 7 291 396 octets"
       "          Taille du données  : 7 291 352 octets\r\n"
       "Format Audio        : Flottant         Nombre de canaux     : 1\r\n"
       "Frq échantillonnage : 44 100 Hz        Byte Rate            : 176 400 octets / sec. \r\n"
       "Alignement          : 4 octets / éch.  Bits par échantillon : 32",
       "Fichier WAV converti en 8 bits, 1 canal, 44100 Hz pour le lecteur",
       "Fichier WAV converti pour le lecteur : 32 bits, 1 canal(aux), 44100 Hz => 8 bits, 1 canal, 44100 Hz"},
      {"24-bit, stereo, 48,000 Hz", file(1, 2, 24, 48000, 4800),
       "Format du fichier   : WAV              Taille du fichier    : 28 844 octets"
       "          Taille du données  : 28 800 octets\r\n"
       "Format Audio        : PCM              Nombre de canaux     : 2\r\n"
       "Frq échantillonnage : 48 000 Hz        Byte Rate            : 288 000 octets / sec. \r\n"
       "Alignement          : 6 octets / éch.  Bits par échantillon : 24",
       "Fichier WAV converti en 8 bits, 1 canal, 44100 Hz pour le lecteur",
       "Fichier WAV converti pour le lecteur : 24 bits, 2 canal(aux), 48000 Hz => 8 bits, 1 canal, 44100 Hz"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto path = Write("bande.wav", row.file);
    Analyser([&](host::Window d) {
      Clear_Log();
      Load(d, path);
      EXPECT_EQ(host::Control_Text(d, WAV_Analyser_Info), row.info);
      EXPECT_EQ(host::Control_Text(d, WAV_Analyser_Status), row.status);
      EXPECT_EQ(Count(Log(), row.line + "\r\n"), 1u) << Log();
    });
  }
}

TEST_F(WavFromPipeAnalyser, ARefusedFileSaysWhyInTheAnalysersWindow) {
  const Bytes good = pipewavs::Plain(pipewavs::Formats[0]);
  auto with = [&](size_t at, uint32_t v) {
    Bytes w = good;
    realfiles::Put32(w, at, v);
    return w;
  };
  Bytes no_data = good;
  std::memcpy(no_data.data() + 36, "junk", 4);
  struct Row {
    const char* what;
    Bytes file;
    std::string status;
  };
  const Row rows[] = {
      {"fmt past the end", with(16, 5000), "Fichier WAV refusé : taille du bloc \"fmt \" hors du fichier"},
      {"a rate of 1,000 Hz", with(24, 1000), "Fichier WAV refusé : fréquence de moins de 4000 Hz"},
      {"no data chunk", no_data, "Fichier WAV refusé : balise \"data\" absente"},
      {"ADPCM", [&] {
         Bytes w = good;
         realfiles::Put16(w, 20, 2);
         return w;
       }(),
       "Fichier WAV refusé : format d'échantillons non pris en charge (PCM seulement)"},
  };
  const auto kept = Write("bonne.wav", good);
  Analyser([&](host::Window d) {
    Load(d, kept);
    const std::string info = host::Control_Text(d, WAV_Analyser_Info);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      Load(d, Write("mauvaise.wav", row.file));
      EXPECT_EQ(host::Control_Text(d, WAV_Analyser_Status), row.status);
      // The recording shown before stays.
      EXPECT_EQ(host::Control_Text(d, WAV_Analyser_Path), kept.string());
      EXPECT_EQ(host::Control_Text(d, WAV_Analyser_Info), info);
    }
  });
}

}  // namespace
