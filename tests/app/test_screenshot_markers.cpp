// Screenshot markers: a program runs unassigned ED opcodes and the emulation thread saves
// the pictures and snapshots they ask for; a script's wait_ssm0000 waits for ED 00 ED 00.
// Each case runs on both emulation threads: the one that presents its frames itself and
// the one that hands them to a video thread.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/machine/ssm_markers.h"
#include "app/script/csl_runner.h"
#include "app/ui/commands.h"
#include "core/Core.h"
#include "tests/app/csl_fixture.h"

namespace {

namespace fs = std::filesystem;

class ScreenshotMarkers : public apptest::Csl_Test, public testing::WithParamInterface<int> {
 protected:
  // The 6128 on the emulation thread of the VIDEO_DISPLAY value the case names.
  bool Start_On_Thread() {
    if (!Write_6128_Config()) return false;
    return Start_6128({}, "VIDEO_DISPLAY=" + std::to_string(GetParam()) + ";\n");
  }
  void TearDown() override {
    Emu_SSM_Enabled.store(0);
    SSM_Zero_Seen.store(0);
    Csl_Test::TearDown();
  }
  // A BASIC line that pokes `bytes` at &4000, between DI and EI, RET, and calls them:
  // an interrupt taken between two markers would part them as any instruction does.
  static std::string Program(const std::vector<uint8_t>& bytes) {
    std::string line;
    std::vector<uint8_t> all{0xF3};
    all.insert(all.end(), bytes.begin(), bytes.end());
    all.push_back(0xFB);
    all.push_back(0xC9);
    for (size_t i = 0; i < all.size(); ++i) {
      char poke[32];
      std::snprintf(poke, sizeof poke, "POKE &%X,&%X:", 0x4000 + static_cast<unsigned>(i), all[i]);
      line += poke;
    }
    return line + "CALL &4000";
  }
  static std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
  }
};

#define SSM_REQUIRE_6128()                                                                     \
  if (!Write_6128_Config()) GTEST_SKIP() << "test data missing: roms/os6128_en.rom, basic11_en.rom"; \
  ASSERT_TRUE(Start_On_Thread());                                                                \
  ASSERT_EQ(Setting_Video_Display, GetParam());                                                  \
  ASSERT_TRUE(Screen_Shows("Ready")) << Screen()

TEST_P(ScreenshotMarkers, MarkerPairsSaveWhatTheyAskFor) {
  SSM_REQUIRE_6128();
  struct Case {
    const char* crtc;
    std::vector<uint8_t> code;
    const char* screen;  // the file the SCREEN folder then holds, or nothing
    const char* sna;     // the file the SNA folder then holds, or nothing
    uint32_t zero_seen;
  };
  const Case cases[] = {
      {"2", {0xED, 0x34, 0xED, 0x12}, "BRANTLOW_2_1234.bmp", "", 0},
      {"0", {0xED, 0xDA, 0xED, 0x01}, "BRANTLOW_0_01DA.bmp", "", 0},
      {"1b", {0xED, 0xCD, 0xED, 0x2B}, "BRANTLOW_1B_2BCD.bmp", "", 0},
      // ED AB is OUTD, an instruction of its own: no marker.
      {"2", {0xED, 0xCD, 0xED, 0xAB}, "", "", 0},
      {"2", {0xED, 0x00, 0xED, 0x00}, "", "", 1},
      {"2", {0xED, 0xFF}, "", "marked.sna", 0},
      {"2", {0xED, 0xFE}, "marked.bmp", "", 0},
      // An ordinary instruction between the two disarms: nothing.
      {"2", {0xED, 0x34, 0x00, 0xED, 0x12}, "", "", 0},
  };
  Emu_SSM_Enabled.store(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen + std::string(" ") + c.sna + " crtc " + c.crtc);
    SSM_Zero_Seen.store(0);
    ASSERT_TRUE(Run("marker", std::string("csl_version 1.0\ncrtc_select ") + c.crtc +
                                  "\nscreenshot_name 'marked'\nsnapshot_name 'marked'\nkey_delay 30000 30000 30000\n"
                                  "key_output '" + Program(c.code) + "\\(RET)'\nwait 300000\n"))
        << Log();
    const std::vector<std::string> screens = Names(Path_Screen_Folder), snas = Names(Path_SNA_Folder);
    EXPECT_EQ(screens, *c.screen ? std::vector<std::string>{c.screen} : std::vector<std::string>{}) << Log();
    EXPECT_EQ(snas, *c.sna ? std::vector<std::string>{c.sna} : std::vector<std::string>{});
    EXPECT_EQ(SSM_Zero_Seen.load(), c.zero_seen);
    for (const auto& name : screens) fs::remove(Path_Screen_Folder / name);
    for (const auto& name : snas) fs::remove(Path_SNA_Folder / name);
  }
  // Markers not watched: nothing.
  Emu_SSM_Enabled.store(0);
  ASSERT_TRUE(Run("off", "csl_version 1.0\ncrtc_select 2\nkey_delay 30000 30000 30000\nkey_output '" +
                             Program({0xED, 0x34, 0xED, 0x12, 0xED, 0xFF}) + "\\(RET)'\nwait 300000\ncrtc_select 0\n"));
  EXPECT_TRUE(Names(Path_Screen_Folder).empty());
  EXPECT_TRUE(Names(Path_SNA_Folder).empty());
}

TEST_P(ScreenshotMarkers, WaitSsm0000WaitsForThePairWhileTheMarkersAreWatched) {
  SSM_REQUIRE_6128();
  // The program runs the pair after a delay loop, once the wait has begun.
  const std::string script = "csl_version 1.0\nkey_delay 30000 30000 30000\nkey_output 'FOR i=1 TO 600:NEXT:" +
                             Program({0xED, 0x00, 0xED, 0x00}) + "\\(RET)'\nwait_ssm0000\nmemory_exp 3\n";
  Emu_SSM_Enabled.store(1);
  const uint64_t before = Core_Get_Counter_1Mhz();
  ASSERT_TRUE(Run("zero", script)) << Log();
  EXPECT_TRUE(Logged(">> CSL : WAIT_ED00ED00 \r\n"));
  EXPECT_EQ(Setting_Extension_Memory, 7);
  EXPECT_EQ(SSM_Zero_Seen.load(), 1u);
  // The loop alone takes more than half a second of the machine's time.
  EXPECT_GT(Core_Get_Counter_1Mhz() - before, 500000u);
  // Not watched: the wait logs nothing and waits for nothing.
  Emu_SSM_Enabled.store(0);
  Clear_Log();
  ASSERT_TRUE(Run("none", "csl_version 1.0\nwait_ssm0000\nmemory_exp 4\n")) << Log();
  EXPECT_FALSE(Logged("WAIT_ED00ED00"));
  EXPECT_EQ(Setting_Extension_Memory, 4);
}

INSTANTIATE_TEST_SUITE_P(EmulationThreads, ScreenshotMarkers, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) { return info.param == 0 ? "Own" : "Split"; });

}  // namespace
