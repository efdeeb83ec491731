// cpc-run --sna: a snapshot takes over the booted machine and runs; a file that is not a
// snapshot, or one cut short, stops the run before it starts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/cpc_run_fixture.h"

namespace {

using cpcruntest::Data;
using cpcruntest::Run_Tool;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

// The machine both tests start from: a 6128 with the OS ROM below and BASIC in upper slot 0, and
// no disc ROM.
std::vector<std::string> Classic_6128() {
  return {"--model", "6128", "--lower", Data("roms/os6128_en.rom"), "--upper", "0=" + Data("roms/basic11_en.rom")};
}

TEST(CpcRunSna, EachTestDataSnapshotRunsWithItsPicture) {
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic_rom, "roms/basic11_en.rom");
  for (const char* file : {"media/cpc6128_v2.sna", "media/cpcrogue.sna", "media/ay_player_fap_v3.sna"}) {
    CPC_REQUIRE_TESTDATA(sna, file);
    SCOPED_TRACE(file);
    const std::vector<uint8_t> bytes = testsupport::Read_File(sna);
    // Bytes 35 and 36 are read below, so a file of 37 bytes or fewer could not be checked.
    ASSERT_GT(bytes.size(), 37u);
    char pc[8];
    // The tool prints the snapshot's PC from bytes 35 (low) and 36 (high): bytes 0x34 and 0x12
    // give "#1234".
    std::snprintf(pc, sizeof pc, "#%04X", bytes[35] | (bytes[36] << 8));
    Scratch scratch;
    const std::string shot = scratch.Path("shot.bmp");
    std::vector<std::string> args = Classic_6128();
    args.insert(args.end(), {"--sna", sna.string(), "--frames", "25", "--screenshot", shot});
    const RunResult r = Run_Tool(args);
    EXPECT_EQ(r.Exit_Code, 0) << r.Output;
    EXPECT_NE(r.Output.find("snapshot: " + sna.string() + ", PC " + pc), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("frames=25 "), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("unknown_opcodes=0"), std::string::npos) << r.Output;
    // A picture with a single colour would mean the snapshot never drew its screen.
    EXPECT_GT(cpcruntest::Bmp_Colours(shot), 1u) << "the picture is not blank";
  }
}

TEST(CpcRunSna, RefusedSnapshotsStopTheRunBeforeItStarts) {
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(sna, "media/cpc6128_v2.sna");
  Scratch scratch;
  std::vector<uint8_t> cut = testsupport::Read_File(sna);
  // Keeps only the first 40000 bytes, so the file ends before the snapshot's data does.
  cut.resize(40000);
  struct Case {
    std::string path, says;
  };
  // The first two files exist but are refused; the third is never created, so it cannot be read at
  // all.
  const Case cases[] = {
      {scratch.Write("cut.sna", cut), "snapshot refused"},
      {scratch.Write("text.sna", std::vector<uint8_t>(600, 'x')), "snapshot refused"},
      {scratch.Path("absent.sna"), "cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> args = Classic_6128();
    args.insert(args.end(), {"--sna", c.path, "--frames", "2"});
    const RunResult r = Run_Tool(args);
    EXPECT_EQ(r.Exit_Code, 2) << r.Output;
    EXPECT_NE(r.Output.find(c.says), std::string::npos) << r.Output;
    // The "frames=" summary appears only after a run, so its absence shows the snapshot stopped
    // the run before any frame.
    EXPECT_EQ(r.Output.find("frames="), std::string::npos) << "nothing ran: " << r.Output;
  }
}

}  // namespace
