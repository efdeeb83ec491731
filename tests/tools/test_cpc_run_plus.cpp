// cpc-run with a Plus cartridge: the 6128 Plus starts from the system cartridge and runs
// its game after f2; cartridge files the core refuses, and options that cannot go
// together (a Plus on a classic CRTC among them), stop the run before it starts; a classic
// model runs on CRTC type 4 and on the ASIC's, its own BASIC answering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/cpc_run_fixture.h"

namespace {

using cpcruntest::Data;
using cpcruntest::Run_Tool;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

const char* const Cartridge = "roms/system_cartridge_6128plus_en.cpr";

TEST(CpcRunPlus, CartridgeGameRunsAfterF2) {
  CPC_REQUIRE_TESTDATA(cpr, Cartridge);
  Scratch scratch;
  const std::string menu = scratch.Path("menu.bmp"), game = scratch.Path("game.bmp");
  const RunResult m = Run_Tool({"--model", "6128plus", "--cpr", cpr.string(), "--frames", "150", "--screenshot", menu});
  ASSERT_EQ(m.Exit_Code, 0) << m.Output;
  EXPECT_NE(m.Output.find("cartridge: " + cpr.string() + ", 8 pages"), std::string::npos) << m.Output;
  const RunResult g = Run_Tool(
      {"--model", "6128plus", "--cpr", cpr.string(), "--type", "\\f2", "--frames", "300", "--screenshot", game});
  ASSERT_EQ(g.Exit_Code, 0) << g.Output;
  // The menu is blue and yellow text on its border; the game's title picture is drawn
  // in many more of the Plus's colours.
  EXPECT_LE(cpcruntest::Bmp_Colours(menu), 6u);
  EXPECT_GE(cpcruntest::Bmp_Colours(game), 12u);
}

TEST(CpcRunPlus, RefusedCartridgesAndMismatchedOptionsStopTheRun) {
  CPC_REQUIRE_TESTDATA(cpr, Cartridge);
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  Scratch scratch;
  std::vector<uint8_t> bytes = testsupport::Read_File(cpr);
  std::vector<uint8_t> form = bytes;
  form[8] = 'a';  // "aMS!" is no cartridge form
  const std::string bad_form = scratch.Write("form.cpr", form);
  const std::string header_only = scratch.Write("header.cpr", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12));
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string says;
  };
  const Case cases[] = {
      {{"--model", "6128plus", "--cpr", bad_form}, 2, "cartridge refused"},
      {{"--model", "6128plus", "--cpr", header_only}, 2, "cartridge refused"},
      {{"--model", "6128plus", "--cpr", scratch.Path("absent.cpr")}, 2, "cannot read"},
      {{"--model", "6128", "--cpr", cpr.string()}, 1, "--cpr needs a Plus machine"},
      {{"--model", "6128plus", "--lower", os.string()}, 1, "a Plus machine needs --cpr"},
      // A Plus reads its firmware from the cartridge through the ASIC alone.
      {{"--model", "6128plus", "--crtc", "0", "--cpr", cpr.string()}, 1,
       "a Plus machine reads its firmware from the cartridge through the ASIC: --crtc 3 only (--model 464, 664 or 6128 "
       "for CRTC 0)"},
      {{"--model", "gx4000", "--crtc", "4", "--cpr", cpr.string()}, 1, "--crtc 3 only"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--frames", "2"});
    SCOPED_TRACE(args[1] + " " + args[3]);
    const RunResult r = Run_Tool(args);
    EXPECT_EQ(r.Exit_Code, c.exit_code) << r.Output;
    EXPECT_NE(r.Output.find(c.says), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find("frames="), std::string::npos) << "nothing ran: " << r.Output;
  }
}

TEST(CpcRunPlus, ClassicMachinesRunOnCrtcType4AndOnTheAsic) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  for (const char* model : {"464", "664", "6128"}) {
    for (const char* crtc : {"4", "3"}) {
      SCOPED_TRACE(std::string(model) + " on CRTC " + crtc);
      const RunResult r = Run_Tool({"--model", model, "--crtc", crtc, "--lower", os.string(), "--upper",
                                    "0=" + basic.string(), "--type", "print 6*7\\n", "--frames", "250", "--screen-text"});
      EXPECT_EQ(r.Exit_Code, 0) << r.Output;
      EXPECT_NE(r.Output.find("frames=250 "), std::string::npos) << r.Output;
      EXPECT_NE(r.Output.find("\n 42\n"), std::string::npos) << r.Output;
    }
  }
}

}  // namespace
