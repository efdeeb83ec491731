// The opening of each SHAKER CRTC-3 script, its own lines with their waits as written
// (crtc_select 3, reset, wait, disk_insert, key_delay, the RUN of the module's program, a
// ten-second wait), on a 6128: the 6128 takes the ASIC's CRTC and stays a 6128, boots
// its BASIC, and the RUN typed at its prompt starts the module's program from the disk
// standing in for the suite's, whose print is seen on the screen.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/script/csl_runner.h"
#include "core/Core.h"
#include "tests/app/csl_fixture.h"
#include "tests/support/shaker_disk.h"
#include "tests/support/testdata.h"

namespace {

namespace fs = std::filesystem;

class ShakerChainsOpening : public apptest::Csl_Test, public testing::WithParamInterface<char> {};

TEST_P(ShakerChainsOpening, TheCrtc3ScriptStartsItsProgramOnA6128) {
  const char module = GetParam();
  const fs::path suite = testsupport::TestData_Path("media/shaker-csl");
  const fs::path original = suite / ("MODULE_" + std::string(1, module)) / ("SHAKE26" + std::string(1, module) + "-3.CSL");
  CPC_REQUIRE_TESTDATA(amsdos, "roms/amsdos_plus.rom");
  if (!fs::exists(original)) GTEST_SKIP() << "test data missing: " << original.string();
  if (!Start_6128({}, "ROM_AMSDOS=" + amsdos.string() + ";\n")) GTEST_SKIP() << "test data missing: 6128 ROMs";
  ASSERT_TRUE(Screen_Shows("Ready")) << Screen();
  apptest::Write_Bytes(Path_Disk_Folder / "shaker26.dsk", testsupport::Shaker_Stand_In_Disk());
  // The script's lines up to the wait that follows its RUN, as they stand.
  std::ifstream in(original, std::ios::binary);
  std::string opening;
  bool run = false;
  for (std::string line; std::getline(in, line);) {
    opening += line + "\n";
    if (line.rfind("key_output 'RUN", 0) == 0) run = true;
    if (run && line.rfind("wait ", 0) == 0) break;
  }
  ASSERT_TRUE(run) << opening;
  Clear_Log();
  ASSERT_TRUE(Run("opening", opening, 300000)) << Log();
  EXPECT_EQ(CSL_Last_Script_Result.load(), 1) << Log();
  EXPECT_EQ(CSL_Last_Script_Faults.load(), 0) << Log();
  EXPECT_TRUE(Logged(">> CSL : CRTC type 3 version 0\r\n")) << Log();
  CoreInitParams p{};
  Core_Read_General_Data(&p);
  EXPECT_EQ(p.CRTC_Type, 3);
  EXPECT_EQ(p.Machine_Type, 2);
  EXPECT_EQ(Setting_Modele, 2);
  EXPECT_TRUE(Has_Row(testsupport::Shaker_Program_Says(module))) << Screen();
}

INSTANTIATE_TEST_SUITE_P(Modules, ShakerChainsOpening, testing::Values('A', 'B', 'C', 'D', 'E'),
                         [](const testing::TestParamInfo<char>& info) { return std::string(1, info.param); });

}  // namespace
