// The firmware runs: real OS and BASIC ROMs boot to "Ready" on every classic model and
// CRTC type, the keyboard reaches BASIC, and the firmware's screen runs at 50 frames of
// 312 lines per second.
#include <gtest/gtest.h>

#include <cstring>

#include "core/chips/keyboard.h"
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

// The key map as the test found it: a test that maps host keys of its own puts the map
// back, and the special keys taken from it, when it ends.
class BootTyping : public testing::Test {
 protected:
  void SetUp() override { std::memcpy(saved_map_, Key_Map, sizeof saved_map_); }
  void TearDown() override {
    std::memcpy(Key_Map, saved_map_, sizeof saved_map_);
    Key_Reset();
  }

 private:
  KeyMapEntry saved_map_[Key_Map_Size];
};

TEST_F(BootTyping, PrintSixTimesSevenShows42) {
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
namespace {

// Host keys as a desktop sends them when text is typed quickly: "*" is Shift+8 on the
// host, Shift and 8 go up together, and the 7 comes down before the firmware's next
// scans. The 7 must come out as a 7, not as the shifted "'" (and "?" as a first key
// likewise leaves the 6 alone).
TEST_F(BootTyping, HostKeyAfterAShiftedCharacterIsNotShifted) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  ASSERT_TRUE(machinetest::Boot("roms/os6128_en.rom", "roms/basic11_en.rom", 2, 0));
  Core_Mapping_Keyboard(1);
  struct Host_Key {
    char16_t character;
    uint32_t vk;
    uint8_t condition;
  };
  const Host_Key keys[] = {{u'6', '6', 0}, {u'7', '7', 0}, {u'8', '8', 0}, {u'*', '8', 1},
                           {u'&', '7', 1}, {u'/', 0xBF, 0}, {u'?', 0xBF, 1}};
  for (uint16_t entry = 0; entry < 144; ++entry) {
    for (const Host_Key& k : keys) {
      if (Core_Key_Read_MAP(entry) == k.character) Core_Key_Write_MAP(entry, k.vk, k.condition);
    }
  }
  const uint8_t specials[24] = {8, 9, 13, 16, 17, 18, 20, 27, 37, 38, 39, 40,
                                46, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 110};
  for (uint16_t i = 0; i < 24; ++i) Core_Key_Write_MAP(static_cast<uint16_t>(144 + i), specials[i], 0);
  Core_Hard_Reset();  // the special keys are taken from the map at reset
  ASSERT_GT(Run_Until_Screen_Shows({"Ready"}, 3.0), 0.0);
  struct Step {
    uint8_t vk;
    uint8_t down;
    int frames;  // frames run after the change
  };
  const Step steps[] = {{0x10, 1, 0}, {0xBF, 1, 3}, {0x10, 0, 0}, {0xBF, 0, 3}, {'6', 1, 3},
                        {'6', 0, 3},  {0x10, 1, 0}, {'8', 1, 3},  {0x10, 0, 0}, {'8', 0, 3},
                        {'7', 1, 3},  {'7', 0, 3},  {0x0D, 1, 3}, {0x0D, 0, 10}};
  for (const Step& s : steps) {
    Core_Key_Write_State(s.vk, s.down, 0);
    cpcdriver::Run_Frames(s.frames);
  }
  EXPECT_TRUE(testsupport::Screen_Contains("?6*7")) << testsupport::Screen_Text();
  EXPECT_TRUE(testsupport::Screen_Contains(" 42")) << testsupport::Screen_Text();
}

}  // namespace
