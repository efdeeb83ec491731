// The GX4000 with the system cartridge: its start menu, which no keyboard can answer,
// runs the cartridge's game by itself after its half-minute wait.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/core/machine/plus_fixture.h"

namespace {

using machinetest::Run_Until_Screen_Shows;
using testsupport::Screen_Contains;
using testsupport::Screen_Text;

// The colours of the visible picture and a copy of it.
struct Picture {
  std::vector<uint32_t> pixels;
  size_t colours = 0;
};

Picture Take_Picture() {
  CoreParamOut out;
  Core_Get_Param_OUT(&out);
  Picture p;
  p.pixels.assign(out.Frame_Buffer, out.Frame_Buffer + 1024 * 350);
  p.colours = std::set<uint32_t>(p.pixels.begin(), p.pixels.end()).size();
  return p;
}

TEST(PlusBootConsole, Gx4000MenuRunsTheGameByItself) {
  CPC_REQUIRE_TESTDATA(cpr, "roms/system_cartridge_6128plus_en.cpr");
  ASSERT_TRUE(plustest::Boot_Plus(core::Machine_GX4000));
  ASSERT_GT(Run_Until_Screen_Shows({"f2 Burnin' Rubber"}, 5.0), 0.0) << Screen_Text();
  // Nobody answers the menu: after its wait of about 30 seconds the game starts.
  const uint64_t start = Core_Get_Counter_1Mhz();
  bool left_menu = false;
  while (!left_menu && Core_Get_Counter_1Mhz() - start < 40000000) {
    cpcdriver::Run_Frames(25);
    left_menu = !Screen_Contains("f2 Burnin' Rubber");
  }
  ASSERT_TRUE(left_menu) << Screen_Text();
  cpcdriver::Run_Frames(150);
  const Picture first = Take_Picture();
  cpcdriver::Run_Frames(50);
  const Picture later = Take_Picture();
  EXPECT_GT(first.colours, 8u) << "the game's picture is not blank";
  EXPECT_GT(later.colours, 8u);
  EXPECT_NE(first.pixels, later.pixels) << "the game's picture moves";
}

}  // namespace
