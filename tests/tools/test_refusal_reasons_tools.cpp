// cpc-run and cpc-csl say which tracks of a disk image the drive does not show to the
// machine, as the desktop does; cpc-csl reads a script's lines whatever ends them (line
// feeds, carriage return and line feed, or carriage returns alone).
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

// Both tests share this text, so cpc-run and cpc-csl must word the hidden-track notice identically
// after the disk's path.
const char* const Left_Out = " : image de 84 pistes, les pistes 80 à 83 ne sont pas montrées à la machine (le lecteur en garde 80)\n";

TEST(RefusalReasons, CpcRunSaysTheTracksOfADiskItDoesNotShow) {
  REQUIRE_6128_ROMS();
  Scratch scratch;
  struct Row {
    uint8_t tracks;
    bool said;
  };
  // An 84-track image must bring the notice and an 80-track image must not. Both must still report
  // 80 tracks in drive A.
  for (const Row row : {Row{84, true}, Row{80, false}}) {
    SCOPED_TRACE(static_cast<int>(row.tracks));
    const std::string path = scratch.Write("disque.dsk", realfiles::Extended_Dsk(row.tracks, 1));
    const RunResult r = Run_Tool({"--model", "6128", "--lower", os_rom.string(), "--upper", "0=" + basic_rom.string(),
                                  "--disk-a", path, "--frames", "2"});
    EXPECT_EQ(r.Exit_Code, 0) << r.Output;
    // Comparing "notice found" against row.said checks the notice's presence and its absence with
    // a single assertion.
    EXPECT_EQ(r.Output.find("cpc-run: >> Disque " + path + Left_Out) != std::string::npos, row.said) << r.Output;
    EXPECT_NE(r.Output.find("disk A: " + path + ", 80 tracks"), std::string::npos) << r.Output;
  }
}

TEST(RefusalReasons, CpcCslReadsItsScriptWhateverEndsItsLinesAndSaysTheTracksNotShown) {
  REQUIRE_6128_ROMS();
  Scratch scratch;
  const std::string root = scratch.Path("root");
  fs::create_directories(root + "/CSL");
  fs::create_directories(root + "/DISK");
  std::ofstream(root + "/Brantlow_Config.txt", std::ios::binary)
      << "MODELE=2;\nCOUNTRY=0;\nACTIVE_DRIVE=1;\nLANGUAGE=1;\nVIDEO_TYPE=1;\nCRTC_TYPE=1;\nACTIVE_TIMELAPSE=0;\n"
         "ROM_SYSTEM=" << os_rom.string() << ";\nROM_BASIC=" << basic_rom.string() << ";\n";
  const std::string disk = scratch.Write("root/DISK/disque.dsk", realfiles::Extended_Dsk(84, 1));
  const std::vector<std::string> lines = {"csl_version 1.0", "disk_dir '" + root + "/DISK/'", "disk_insert 'disque.dsk'",
                                          "wait 20000"};
  // Each line ending rewrites the same script with trunc. The inner block closes the stream, so
  // the file is complete before cpc-csl reads it.
  for (const std::string end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(end == "\r" ? "CR" : end == "\n" ? "LF" : "CR LF");
    {
      std::ofstream out(root + "/CSL/test.csl", std::ios::binary | std::ios::trunc);
      for (const std::string& line : lines) out << line << end;
    }
    const std::string limit = std::to_string(60 * testsupport::Patience);
    // cpc-csl's own time-out is half the kill deadline given to timeout. If the program hangs,
    // timeout kills it and the nonzero exit code fails the check below instead of stalling the
    // suite.
    const RunResult r = Run_Program("timeout", {"-s", "KILL", std::to_string(120 * testsupport::Patience), CPC_CSL_PATH,
                                                "--config-file=" + root, "--timeout=" + limit, root + "/CSL/test.csl"});
    EXPECT_EQ(r.Exit_Code, 0) << r.Output;
    EXPECT_NE(r.Output.find(">> Disque " + disk + Left_Out), std::string::npos) << r.Output;
  }
}

}  // namespace
