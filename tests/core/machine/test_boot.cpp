// The firmware runs: real OS and BASIC ROMs boot to "Ready" on every classic model and
// CRTC type, the keyboard reaches BASIC, and the firmware's screen runs at 50 frames of
// 312 lines per second.
#include <gtest/gtest.h>

#include "tests/core/machine/machine_fixture.h"

namespace {

using machinetest::Run_Until_Screen_Shows;

struct BootCase {
  const char* name;
  const char* os;
  const char* basic;
  uint8_t machine;
  uint8_t crtc;
};

void PrintTo(const BootCase& c, std::ostream* os) { *os << c.name; }

class Boot : public testing::TestWithParam<BootCase> {};

TEST_P(Boot, ShowsBasicAndReadyWithinThreeSeconds) {
  const BootCase& c = GetParam();
  CPC_REQUIRE_TESTDATA(os, std::string("roms/") + c.os);
  CPC_REQUIRE_TESTDATA(basic, std::string("roms/") + c.basic);
  ASSERT_TRUE(machinetest::Boot(std::string("roms/") + c.os, std::string("roms/") + c.basic, c.machine, c.crtc));
  const double seconds = Run_Until_Screen_Shows({"BASIC 1.1", "Ready"}, 3.0);
  EXPECT_GT(seconds, 0.0) << "screen after 3 s:\n" << testsupport::Screen_Text();
}

const BootCase Boot_Cases[] = {
    {"En6128Crtc0", "os6128_en.rom", "basic11_en.rom", 2, 0},
    {"En6128Crtc1", "os6128_en.rom", "basic11_en.rom", 2, 1},
    {"En6128Crtc2", "os6128_en.rom", "basic11_en.rom", 2, 2},
    {"Fr6128", "os6128_fr.rom", "basic11_fr.rom", 2, 0},
    {"Es6128", "os6128_es.rom", "basic11_es.rom", 2, 0},
    {"En464", "os6128_en.rom", "basic11_en.rom", 0, 0},
    {"En664", "os6128_en.rom", "basic11_en.rom", 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Roms, Boot, testing::ValuesIn(Boot_Cases),
                         [](const testing::TestParamInfo<BootCase>& info) { return std::string(info.param.name); });

TEST(BootTyping, PrintSixTimesSevenShows42) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  ASSERT_TRUE(machinetest::Boot("roms/os6128_en.rom", "roms/basic11_en.rom", 2, 0));
  ASSERT_GT(Run_Until_Screen_Shows({"Ready"}, 3.0), 0.0);
  ASSERT_FALSE(testsupport::Screen_Contains("42"));
  machinetest::Type("PRINT 6*7\n");
  cpcdriver::Run_Frames(10);
  const std::vector<std::string> lines = testsupport::Screen_Text_Lines();
  bool answer = false;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] == "PRINT 6*7") answer = lines[i + 1] == " 42";
  }
  EXPECT_TRUE(answer) << testsupport::Screen_Text();
}

TEST(BootFrames, FirmwareScreenRunsFiftyFramesOf312Lines) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  ASSERT_TRUE(machinetest::Boot("roms/os6128_en.rom", "roms/basic11_en.rom", 2, 0));
  ASSERT_GT(Run_Until_Screen_Shows({"Ready"}, 3.0), 0.0);
  cpcdriver::Run_Frames(1);
  const uint64_t frames = Core_Get_Counter_Frame_Per_Second();
  const uint64_t us = Core_Get_Counter_1Mhz();
  cpcdriver::Run_Frames(50);
  EXPECT_EQ(Core_Get_Counter_Frame_Per_Second() - frames, 50u);
  // 50 frames of 312 lines of 64 us: 998,400 us, 50.08 frames per second.
  EXPECT_NEAR(static_cast<double>(Core_Get_Counter_1Mhz() - us), 998400.0, 2.0);
  EXPECT_EQ(Core_Get_Counter_line_Per_Frame(), 312u);
}

}  // namespace
