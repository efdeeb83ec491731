// A WAV the deck refuses, or converts, is said with its reason (or its conversion) on one
// line by cpc-run and by cpc-csl (the desktop program run headless), as on the desktop's
// console, with the reason in the box too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/patience.h"
#include "tests/support/testdata.h"
#include "tests/tools/cpc_run_fixture.h"
#include "tests/tools/real_files.h"

namespace {

namespace fs = std::filesystem;
using cpcruntest::Run_Program;
using cpcruntest::Run_Tool;
using cpcruntest::RunResult;
using cpcruntest::Scratch;
using realfiles::Bytes;

// One WAV case, shared by both tests. box is empty for a file the deck converts and holds the
// reason for a file it refuses.
struct Wav_Row {
  const char* what;
  Bytes file;
  std::string line;  // the console line, without its line end
  std::string box;   // the box's reason, "" when no box
};

// Builds a RIFF file whose "fmt " chunk has its first 16-bit field, the format tag, overwritten
// with format (1 is PCM). The data chunk holds frames × channels × bits/8 bytes of 0x80, so 1000
// mono 8-bit frames give 1000 bytes. Zero channels count as one, so the data is never empty.
Bytes Wav_Of(uint16_t format, uint16_t channels, uint16_t bits, uint32_t rate, size_t frames) {
  Bytes fmt = realfiles::Fmt_Body(channels, bits, rate);
  realfiles::Put16(fmt, 0, format);
  return realfiles::Riff({{"fmt ", fmt}, {"data", Bytes(frames * (channels == 0 ? 1 : channels) * (bits / 8), 0x80)}});
}

std::vector<Wav_Row> Wav_Rows() {
  // A "fmt " chunk that runs past the end: no format, nothing to play.
  Bytes no_format = Wav_Of(1, 1, 8, 44100, 1000);
  // Offset 16 is the size field of the "fmt " chunk, the first chunk after the 12-byte RIFF
  // header. A size of 5000 reaches past a file whose data is only 1000 bytes.
  realfiles::Put32(no_format, 16, 5000);
  // Four refusals and one conversion. Only the conversion of 16-bit stereo at 48000 Hz to 8-bit
  // mono at 44100 Hz has no box.
  return {
      {"a rate of 1 Hz", Wav_Of(1, 1, 8, 1, 1000), "Fichier WAV invalide... (fréquence de moins de 4000 Hz)",
       "fréquence de moins de 4000 Hz"},
      {"ADPCM", Wav_Of(2, 1, 8, 44100, 1000), "Fichier WAV invalide... (format d'échantillons non pris en charge (PCM seulement))",
       "format d'échantillons non pris en charge (PCM seulement)"},
      {"0 channels", Wav_Of(1, 0, 8, 44100, 1000), "Fichier WAV invalide... (0 canal)", "0 canal"},
      {"fmt past the end", no_format, "Fichier WAV invalide... (taille du bloc \"fmt \" hors du fichier)",
       "taille du bloc \"fmt \" hors du fichier"},
      {"16-bit stereo 48000 Hz", Wav_Of(1, 2, 16, 48000, 4800),
       "Fichier WAV converti pour le lecteur : 16 bits, 2 canal(aux), 48000 Hz => 8 bits, 1 canal, 44100 Hz", ""},
  };
}

TEST(RefusalReasonsWav, CpcRunSaysTheReasonOrTheConversionOnOneLine) {
  REQUIRE_6128_ROMS();
  Scratch scratch;
  for (const Wav_Row& row : Wav_Rows()) {
    SCOPED_TRACE(row.what);
    const std::string path = scratch.Write("bande.wav", row.file);
    const RunResult r = Run_Tool({"--model", "6128", "--lower", os_rom.string(), "--upper", "0=" + basic_rom.string(),
                                  "--tape", path, "--frames", "2"});
    EXPECT_NE(r.Output.find("cpc-run: " + path + ": " + row.line + "\n"), std::string::npos) << r.Output;
    // The line was found above, so its first and last positions coincide only if it is printed
    // once.
    EXPECT_EQ(r.Output.find(row.line), r.Output.rfind(row.line)) << "said once: " << r.Output;
    // A refused tape ends the run with exit code 2, and a converted one runs to 0.
    EXPECT_EQ(r.Exit_Code, row.box.empty() ? 0 : 2) << r.Output;
  }
}

TEST(RefusalReasonsWav, CpcCslSaysTheReasonOrTheConversionOnOneLineAndTheReasonInTheBox) {
  REQUIRE_6128_ROMS();
  Scratch scratch;
  const std::string root = scratch.Path("root");
  fs::create_directories(root + "/CSL");
  std::ofstream(root + "/Brantlow_Config.txt", std::ios::binary)
      << "MODELE=2;\nCOUNTRY=0;\nACTIVE_DRIVE=1;\nLANGUAGE=1;\nVIDEO_TYPE=1;\nCRTC_TYPE=1;\nACTIVE_TIMELAPSE=0;\n"
         "ROM_SYSTEM=" << os_rom.string() << ";\nROM_BASIC=" << basic_rom.string() << ";\n";
  // The script only inserts the tape. tape_dir ends with a slash, so bande.wav is taken from root.
  std::ofstream(root + "/CSL/test.csl", std::ios::binary)
      << "csl_version 1.0\ntape_dir '" + root + "/'\ntape_insert 'bande.wav'\n";
  for (const Wav_Row& row : Wav_Rows()) {
    SCOPED_TRACE(row.what);
    {
      // Each row overwrites bande.wav. Closing the stream at the block's end completes the file
      // before cpc-csl starts.
      std::ofstream out(root + "/bande.wav", std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(row.file.data()), static_cast<std::streamsize>(row.file.size()));
    }
    const std::string limit = std::to_string(60 * testsupport::Patience);
    const RunResult r = Run_Program("timeout", {"-s", "KILL", std::to_string(120 * testsupport::Patience), CPC_CSL_PATH,
                                                "--config-file=" + root, "--timeout=" + limit, root + "/CSL/test.csl"});
    // cpc-csl prints the line without cpc-run's path prefix, so only the text and its line feed
    // are matched.
    EXPECT_NE(r.Output.find(row.line + "\n"), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find(row.line), r.Output.rfind(row.line)) << "said once: " << r.Output;
    if (row.box.empty()) {
      EXPECT_EQ(r.Output.find("box: Fichier WAV"), std::string::npos) << r.Output;
    } else {
      // The box puts "Fichier WAV invalide." and the parenthesised reason on separate lines.
      EXPECT_NE(r.Output.find("box: Fichier WAV invalide.\n(" + row.box + ")"), std::string::npos) << r.Output;
    }
  }
}

}  // namespace
