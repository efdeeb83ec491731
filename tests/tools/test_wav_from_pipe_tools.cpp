// A WAV written to a pipe, cut short or with a RIFF size smaller than the file is taken
// by cpc-run's tape option and by a script's tape_insert (cpc-csl, the desktop program
// run headless), each time with the one line about its header.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/patience.h"
#include "tests/support/testdata.h"
#include "tests/tools/cpc_run_fixture.h"
#include "tests/tools/pipe_wavs.h"

namespace {

namespace fs = std::filesystem;
using cpcruntest::Run_Program;
using cpcruntest::Run_Tool;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

// Counts overlapping matches too, since each search restarts one character past the last hit: "aa"
// in "aaa" gives 2.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(WavFromPipeTools, CpcRunTakesTheFramesTheFileHoldsWithItsLine) {
  REQUIRE_6128_ROMS();
  Scratch scratch;
  for (const pipewavs::Row& row : pipewavs::Rows()) {
    SCOPED_TRACE(row.what);
    const std::string path = scratch.Write("bande.wav", row.file);
    // cpc-run prints the tape's verdict lines while loading, before any frame runs, so two frames
    // are enough.
    const RunResult r = Run_Tool({"--model", "6128", "--lower", os_rom.string(), "--upper", "0=" + basic_rom.string(),
                                  "--tape", path, "--frames", "2"});
    EXPECT_EQ(r.Exit_Code, 0) << r.Output;
    // Counted rather than found, so a header line said twice fails as surely as one never said.
    EXPECT_EQ(Count(r.Output, "cpc-run: " + path + ": " + row.line + "\n"), 1u) << r.Output;
    // The "tape: " line is printed only after the load succeeded, so this proves the file was
    // taken.
    EXPECT_NE(r.Output.find("tape: " + path), std::string::npos) << r.Output;
  }
}

TEST(WavFromPipeTools, AScriptsTapeInsertTakesThemWithTheirLine) {
  REQUIRE_6128_ROMS();
  Scratch scratch;
  const std::string root = scratch.Path("root");
  fs::create_directories(root + "/CSL");
  std::ofstream(root + "/Brantlow_Config.txt", std::ios::binary)
      << "MODELE=2;\nCOUNTRY=0;\nACTIVE_DRIVE=1;\nLANGUAGE=1;\nVIDEO_TYPE=1;\nCRTC_TYPE=1;\nACTIVE_TIMELAPSE=0;\n"
         "ROM_SYSTEM=" << os_rom.string() << ";\nROM_BASIC=" << basic_rom.string() << ";\n";
  // Every file in turn, in one script.
  const std::vector<pipewavs::Row> rows = pipewavs::Rows();
  // Every file goes into root, the folder tape_dir names, so each tape_insert gives only its file
  // name.
  std::string script = "csl_version 1.0\ntape_dir '" + root + "/'\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string name = "bande" + std::to_string(i) + ".wav";
    std::ofstream out(root + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(rows[i].file.data()), static_cast<std::streamsize>(rows[i].file.size()));
    script += "tape_insert '" + name + "'\n";
  }
  std::ofstream(root + "/CSL/test.csl", std::ios::binary) << script;
  // The script's own time-out is 60 × Patience seconds; the outer KILL at twice that ends a
  // cpc-csl that outlives its own watchdog.
  const std::string limit = std::to_string(60 * testsupport::Patience);
  const RunResult r = Run_Program("timeout", {"-s", "KILL", std::to_string(120 * testsupport::Patience), CPC_CSL_PATH,
                                              "--config-file=" + root, "--timeout=" + limit, root + "/CSL/test.csl"});
  for (const pipewavs::Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Echo strips the console's CR, so each header line ends in a plain line feed.
    EXPECT_EQ(Count(r.Output, row.line + "\n"), 1u) << r.Output;
  }
  // cpc-csl prints error boxes after the run as "box: " lines, and none may appear.
  EXPECT_EQ(r.Output.find("box: "), std::string::npos) << r.Output;
  EXPECT_EQ(r.Output.find("Fichier WAV invalide"), std::string::npos) << r.Output;
}

}  // namespace
