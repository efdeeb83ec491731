// An hour of recording at 48,000 Hz with LIST chunks, in each PCM format the deck takes,
// through cpc-run: accepted and converted to an hour of the deck's samples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/cpc_run_fixture.h"
#include "tests/tools/real_files.h"

using cpcruntest::Data;
using cpcruntest::Run_Tool;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

TEST(RealFileLimitsSlow, AnHourAt48kHzInEachFormatIsTaken) {
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic_rom, "roms/basic11_en.rom");
  Scratch scratch;
  struct Row {
    uint16_t channels, bits;
  } rows[] = {{1, 8}, {2, 8}, {1, 16}, {2, 16}, {1, 24}, {2, 24}, {1, 32}};
  for (const Row& row : rows) {
    const std::string what = std::to_string(row.bits) + "-bit " + std::to_string(row.channels) + " channel(s)";
    SCOPED_TRACE(what);
    const std::string path = scratch.Path("heure.wav");
    const uint64_t bytes = 3600ull * 48000 * row.channels * (row.bits / 8);
    ASSERT_TRUE(realfiles::Write_Long_Wav(path, realfiles::Fmt_Body(row.channels, row.bits, 48000), bytes));
    const RunResult r = Run_Tool({"--model", "6128", "--lower", Data("roms/os6128_en.rom"), "--upper",
                                  "0=" + Data("roms/basic11_en.rom"), "--tape", path, "--frames", "2"});
    EXPECT_EQ(r.Exit_Code, 0) << r.Output;
    EXPECT_NE(r.Output.find("tape: " + path + ", 3600 s\n"), std::string::npos) << r.Output;
    std::filesystem::remove(path);
  }
}
