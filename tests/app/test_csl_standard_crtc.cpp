// crtc_select with every CRTC name scripts use (0, 1, 1A, 1B, 2, 3, 4, in either case, and
// none), on a 6128 and on a 6128 Plus: the core runs the CRTC asked for and the machine
// boots to its prompt on the next reset; a CRTC the model cannot carry (the Plus ASIC's on
// a 6128, any other on a Plus) is had on the model that carries it, with a line.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/media/rom_select.h"
#include "app/script/csl_runner.h"
#include "core/Core.h"
#include "tests/app/csl_fixture.h"
#include "tests/support/testdata.h"

namespace {

using apptest::Write_Bytes;

class CslStandardCrtc : public apptest::Csl_Test {
 protected:
  struct Row {
    const char* argument;
    uint8_t type, version;  // in the core afterwards
    uint8_t model;          // the model afterwards
  };
  static std::string Name(uint8_t model) { return model == 4 ? "CPC 6128 Plus" : "CPC 6128"; }
  // Each row on the model `start`: the screen cleared, the CRTC selected, then a hard
  // reset that boots to the prompt of the model the CRTC is had on.
  void Run_Rows(const Row (&rows)[10], uint8_t start) {
    for (const Row& row : rows) {
      const std::string command = std::string("crtc_select") + (*row.argument != 0 ? " " : "") + row.argument;
      SCOPED_TRACE(Name(start) + ": " + command);
      if (Setting_Modele != start) {
        ASSERT_TRUE(Run("model", "csl_version 1.0\ncpc_model " + std::to_string(start) + "\nreset\n")) << Log();
        ASSERT_EQ(Setting_Modele, start);
      }
      Clear_Log();
      const size_t boxes = Box_Texts().size();
      const std::filesystem::path script =
          Script("crtc", "csl_version 1.0\nkey_delay 40000 40000 40000\nkey_output 'cls\\(RET)'\nwait 100000\n" + command +
                             "\nreset\n");
      ASSERT_TRUE(Run_Script(script, 60000)) << Log();
      CoreInitParams p{};
      Core_Read_General_Data(&p);
      EXPECT_EQ(p.CRTC_Type, row.type);
      EXPECT_EQ(p.CRTC_Version, row.version);
      EXPECT_EQ(Setting_Crtc_Type, row.type);
      EXPECT_EQ(Setting_Crtc_Version, row.version);
      EXPECT_EQ(Setting_Modele, row.model);
      EXPECT_EQ(p.Machine_Type, row.model);
      EXPECT_TRUE(Logged(">> CSL : CRTC type " + std::to_string(row.type) + " version " + std::to_string(row.version) +
                         "\r\n"))
          << Log();
      // A CRTC the model cannot carry (the Plus ASIC's on a 6128, any other on a Plus) is
      // had on the model that carries it, and a line says so.
      const std::string changed = " : le " + Name(start) + " devient un " + Name(row.model) + "\r\n";
      EXPECT_EQ(Logged(script.string() + " ligne 5 : " + command + " : le CRTC "), row.model != start) << Log();
      EXPECT_EQ(Logged(changed), row.model != start) << Log();
      EXPECT_EQ(CSL_Last_Script_Result.load(), 1) << Log();
      EXPECT_EQ(CSL_Last_Script_Faults.load(), 0) << Log();
      EXPECT_EQ(Box_Texts().size(), boxes);
      // The screen the cls left blank shows the boot's prompt again.
      EXPECT_TRUE(Screen_Shows(row.model == 4 ? "Microcomputer  (v4)" : "BASIC 1.1")) << Screen();
    }
  }
};

TEST_F(CslStandardCrtc, EachNameSelectsItsCrtcOnTheModelThatCarriesIt) {
  CPC_REQUIRE_TESTDATA(cartridge, "roms/system_cartridge_6128plus_en.cpr");
  CPC_REQUIRE_TESTDATA(amsdos, "roms/amsdos_plus.rom");
  CSL_REQUIRE_6128();
  // The cartridge the model selection takes for an English 6128 Plus.
  Write_Bytes(Path_CPR_Folder / Rom_File_Names.plus_cartridge[0], testsupport::Read_File(cartridge));
  // And the 6128's own ROMs, which the model selection takes when a CRTC makes it a 6128 again.
  Write_Bytes(Path_ROM_Folder / Rom_File_Names.os_6128[0], testsupport::Read_File(testsupport::TestData_Path("roms/os6128_en.rom")));
  Write_Bytes(Path_ROM_Folder / Rom_File_Names.basic_6128[0], testsupport::Read_File(testsupport::TestData_Path("roms/basic11_en.rom")));
  Write_Bytes(Path_ROM_Folder / Rom_File_Names.amsdos, testsupport::Read_File(amsdos));
  // Any word is type 1: 1B (either case) its second version, the rest its first.
  const Row classic[10] = {
      {"0", 0, 0, 2},  {"1", 1, 0, 2}, {"1a", 1, 0, 2}, {"1A", 1, 0, 2}, {"1b", 1, 1, 2},
      {"1B", 1, 1, 2}, {"2", 2, 0, 2}, {"4", 4, 0, 2},  {"", 1, 0, 2},   {"3", 3, 0, 4},
  };
  Run_Rows(classic, 2);
  const Row plus[10] = {
      {"3", 3, 0, 4},  {"0", 0, 0, 2}, {"1", 1, 0, 2}, {"1a", 1, 0, 2}, {"1A", 1, 0, 2},
      {"1b", 1, 1, 2}, {"1B", 1, 1, 2}, {"2", 2, 0, 2}, {"4", 4, 0, 2},  {"", 1, 0, 2},
  };
  Run_Rows(plus, 4);
}

}  // namespace
