// Real files through cpc-run: an 84-track two-sided extended DSK and a two-sided HFE go
// into the drive, a 16-bit stereo 48 kHz WAV with LIST chunks around its samples into the
// deck, and the WAV limit lets an hour of such a recording through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Core.h"
#include "tests/tools/cpc_run_fixture.h"
#include "tests/tools/real_files.h"

namespace {

using cpcruntest::Data;
using cpcruntest::Run_Tool;
using cpcruntest::RunResult;
using cpcruntest::Scratch;
using realfiles::Bytes;

std::vector<std::string> Classic_6128() {
  return {"--model", "6128", "--lower", Data("roms/os6128_en.rom"), "--upper", "0=" + Data("roms/basic11_en.rom")};
}

}  // namespace

TEST(RealFileLimitsCpcRun, TwoSidedDisksAndAWavWithListChunksAreTaken) {
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic_rom, "roms/basic11_en.rom");
  Scratch scratch;
  // Three seconds of a square wave, 16-bit stereo at 48,000 Hz.
  Bytes stereo(3 * 48000 * 4);
  for (uint32_t f = 0; f < 3 * 48000; ++f) {
    const uint16_t v = (f / 22) % 2 ? 0x4000 : 0xC000;
    realfiles::Put16(stereo, 4 * f, v);
    realfiles::Put16(stereo, 4 * f + 2, v);
  }
  const Bytes wav = realfiles::Riff(
      {{"LIST", realfiles::List_Body(301)}, {"fmt ", realfiles::Fmt_Body(2, 16, 48000)}, {"data", stereo},
       {"LIST", realfiles::List_Body(77)}});
  struct Row {
    std::string option, path, line;
  };
  const std::string dsk = scratch.Write("84.dsk", realfiles::Extended_Dsk(84, 2));
  const std::string hfe = scratch.Write("84.hfe", realfiles::Hfe(84, 2));
  const std::string tape = scratch.Write("list.wav", wav);
  const Row rows[] = {
      {"--disk-a", dsk, "disk A: " + dsk + ", 80 tracks, 2 sides\n"},
      {"--disk-b", hfe, "disk B: " + hfe + ", 80 tracks, 2 sides\n"},
      {"--tape", tape, "tape: " + tape + ", 3 s\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.option + " " + row.path);
    std::vector<std::string> args = Classic_6128();
    args.insert(args.end(), {row.option, row.path, "--frames", "2"});
    const RunResult r = Run_Tool(args);
    EXPECT_EQ(r.Exit_Code, 0) << r.Output;
    EXPECT_NE(r.Output.find(row.line), std::string::npos) << r.Output;
  }
}

TEST(RealFileLimitsCpcRun, AnHourOfSixteenBitStereoAt48kHzFitsTheWavLimit) {
  // An hour at 48,000 Hz, two channels of two bytes, and a LIST chunk on each side.
  const uint64_t hour = 3600ull * 48000 * 4 + 1024;
  EXPECT_GE(Core_File_Largest(File_Kind_WAV), hour);
  // Still bounded: a file the reader would hold whole is not left to the disk's size.
  EXPECT_LT(Core_File_Largest(File_Kind_WAV), 4ull << 30);
}
