// The Plus machines run their firmware from the system cartridge: the 6128 Plus and the
// 464 Plus reach the start menu and, after f1, BASIC's "Ready"; and a classic 6128 with
// CRTC type 4 boots to "Ready". (The GX4000, whose menu waits half a minute, is in the
// slow suite.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/machine/plus_fixture.h"

namespace {

using machinetest::Run_Until_Screen_Shows;
using testsupport::Screen_Contains;
using testsupport::Screen_Text;

const char* const Cartridge = "roms/system_cartridge_6128plus_en.cpr";

struct PlusBootCase {
  const char* name;
  uint8_t machine;
};

void PrintTo(const PlusBootCase& c, std::ostream* os) { *os << c.name; }

class PlusBoot : public testing::TestWithParam<PlusBootCase> {};

TEST_P(PlusBoot, StartMenuThenF1GivesBasicReady) {
  CPC_REQUIRE_TESTDATA(cpr, Cartridge);
  ASSERT_TRUE(plustest::Boot_Plus(GetParam().machine));
  ASSERT_GT(Run_Until_Screen_Shows({"(v4)", "f1 Amstrad BASIC", "f2 Burnin' Rubber"}, 5.0), 0.0) << Screen_Text();
  EXPECT_FALSE(Screen_Contains("Ready"));
  cpcdriver::Run_Frames(25);  // the menu is printed before it reads the keyboard
  machinetest::Type(std::string(1, cpcdriver::Key_F1));
  EXPECT_GT(Run_Until_Screen_Shows({"BASIC 1.1", "Ready"}, 5.0), 0.0) << Screen_Text();
  EXPECT_FALSE(Screen_Contains("f2 Burnin' Rubber"));
}

const PlusBootCase Plus_Boot_Cases[] = {
    {"Plus6128", 4},
    {"Plus464", 5},
};

INSTANTIATE_TEST_SUITE_P(Cartridge, PlusBoot, testing::ValuesIn(Plus_Boot_Cases),
                         [](const testing::TestParamInfo<PlusBootCase>& info) { return std::string(info.param.name); });

TEST(PlusBootClassic, Classic6128WithCrtcType4ShowsReady) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  ASSERT_TRUE(machinetest::Boot("roms/os6128_en.rom", "roms/basic11_en.rom", core::Machine_CPC6128, 4));
  EXPECT_GT(Run_Until_Screen_Shows({"BASIC 1.1", "Ready"}, 3.0), 0.0) << Screen_Text();
}

}  // namespace
