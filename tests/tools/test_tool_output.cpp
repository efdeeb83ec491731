// What the command-line tools print: --help gives the usage and succeeds, and cpc-run
// keeps the machine's console off stderr unless it reports an error or --trace asks
// for all of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/tools/cpc_run_fixture.h"

namespace {

using cpcruntest::Data;
using cpcruntest::Run_Program;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

TEST(ToolOutput, HelpPrintsTheUsageAndSucceeds) {
  struct Case {
    std::string program, option, usage;
  };
  const Case cases[] = {
      {CPC_RUN_PATH, "--help", "usage: cpc-run --model"},
      {CPC_RUN_PATH, "-h", "usage: cpc-run --model"},
      {CPC_CSL_PATH, "--help", "usage: cpc-csl"},
      {CPC_CSL_PATH, "-h", "usage: cpc-csl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.option);
    const RunResult r = Run_Program(c.program, {c.option}, true);
    EXPECT_EQ(r.Exit_Code, 0) << r.Output << r.Errors;
    EXPECT_EQ(r.Output.rfind(c.usage, 0), 0u) << r.Output;
    EXPECT_EQ(r.Errors, "");
  }
}

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(ToolOutput, TheMachinesConsoleShowsOnlyErrorsUnlessTraced) {
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic_rom, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(amsdos_rom, "roms/amsdos_plus.rom");
  CPC_REQUIRE_TESTDATA(hfe, "media/moody.hfe");
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  const std::vector<std::string> boot = {"--model",          "6128", "--lower", os_rom.string(), "--upper",
                                         "0=" + basic_rom.string(), "--upper", "7=" + amsdos_rom.string(),
                                         "--frames",         "100"};
  Scratch scratch;
  std::vector<uint8_t> cut = testsupport::Read_File(dsk);
  cut.resize(cut.size() / 2);
  const std::string cut_dsk = scratch.Write("cut.dsk", cut);
  struct Case {
    std::vector<std::string> more;
    int exit_code;
    std::string errors_hold;  // empty: nothing on stderr
    size_t least_lines;
  };
  const Case cases[] = {
      // The disc ROM's start-up probe of the floppy controller is no fault.
      {{}, 0, "", 0},
      {{"--trace"}, 0, "core:  >> FDC - INSTRUCTION INCONNUE", 1},
      // Loading an HFE image traces every track.
      {{"--disk-a", hfe.string()}, 0, "", 0},
      {{"--disk-a", hfe.string(), "--trace"}, 0, "core: ", 1000},
      // The reason a file is refused is an error, shown either way.
      {{"--disk-a", cut_dsk}, 2, "core: >> Fichier DSK refusé", 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = boot;
    args.insert(args.end(), c.more.begin(), c.more.end());
    SCOPED_TRACE(args.back());
    const RunResult r = Run_Program(CPC_RUN_PATH, args, true);
    EXPECT_EQ(r.Exit_Code, c.exit_code) << r.Output << r.Errors.substr(0, 2000);
    if (c.errors_hold.empty()) {
      EXPECT_EQ(r.Errors, "");
    } else {
      EXPECT_NE(r.Errors.find(c.errors_hold), std::string::npos) << r.Errors.substr(0, 2000);
      EXPECT_GE(Lines(r.Errors), c.least_lines);
    }
  }
}

}  // namespace
