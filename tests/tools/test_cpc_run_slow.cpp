// cpc-run with a tape: the deck starts with PLAY pressed, the firmware's RUN" reads the
// whole of Kung Fu Guns (three and a half minutes of tape) and the game's title shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/cpc_run_fixture.h"

namespace {

TEST(CpcRunTape, GameLoadsFromTape) {
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic_rom, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  cpcruntest::Scratch scratch;
  const std::string shot = scratch.Path("kfguns.bmp");
  // Without a disc ROM the machine reads the cassette; the second Return answers
  // "Press PLAY then any key".
  const cpcruntest::RunResult r = cpcruntest::Run_Tool(
      {"--model", "6128", "--lower", os_rom.string(), "--upper", "0=" + basic_rom.string(), "--tape", cdt.string(),
       "--type", "RUN\"\\n\\n", "--frames", "11000", "--screenshot", shot});
  ASSERT_EQ(r.Exit_Code, 0) << r.Output;
  // BASIC's screen holds four colours; the game's title picture eight.
  EXPECT_GE(cpcruntest::Bmp_Colours(shot), 6u);
}

}  // namespace
