// crtc_select with every CRTC name scripts use (0, 1, 1A, 1B, 2, 3, 4, in either case, and
// none), on a 6128 and on a 6128 Plus: the core runs the CRTC asked for and the machine
// boots to its prompt on the next reset, or, for a CRTC the model cannot carry (the Plus
// ASIC's on a 6128, any other on a Plus), the script stops with a report naming the
// script, the line, the command and the reason.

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
    bool stops;
  };
  // Each row: the screen cleared, the CRTC selected, then a hard reset that boots to
  // `prompt`; or the stop, the reset not reached.
  void Run_Rows(const Row (&rows)[10], const std::string& model, const std::string& prompt) {
    for (const Row& row : rows) {
      const std::string command = std::string("crtc_select") + (*row.argument != 0 ? " " : "") + row.argument;
      SCOPED_TRACE(model + ": " + command);
      CoreInitParams before{};
      Core_Read_General_Data(&before);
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
      if (row.stops) {
        // A number is its own type; any word is type 1.
        const std::string argument = row.argument;
        const bool number = !argument.empty() && argument.find_first_not_of("0123456789") == std::string::npos;
        const std::string reason =
            row.type == 3 ? "CRTC " + (number ? argument : "1") + " non supporté par un " + model +
                                " : sa cartouche ne se lit qu'avec le CRTC 3, son ASIC"
                          : "CRTC 3 (l'ASIC des CPC Plus) non supporté par un " + model +
                                " : ce script est pour un CPC 6128 Plus";
        const std::string place = script.string() + " ligne 5 : " + command;
        EXPECT_TRUE(Logged(">> CSL : Erreur type CRTC : " + reason + " Ko \r\n")) << Log();
        EXPECT_TRUE(Logged(">> CSL : Arrêt du script " + place + "\r\n")) << Log();
        ASSERT_EQ(Box_Texts().size(), boxes + 1);
        EXPECT_EQ(Box_Texts().back(),
                  "CSL : Erreur lors de la sélection du CRTC.\r\n" + place + "\r\n" + reason + ".\r\nArret du script.");
        EXPECT_EQ(CSL_Last_Script_Result.load(), 0);
        EXPECT_EQ(p.CRTC_Type, before.CRTC_Type);
        EXPECT_FALSE(Logged(">> CSL : Hard reset"));
      } else {
        EXPECT_TRUE(Logged(">> CSL : CRTC type " + std::to_string(row.type) + " version " + std::to_string(row.version) +
                           "\r\n"))
            << Log();
        EXPECT_EQ(CSL_Last_Script_Result.load(), 1) << Log();
        EXPECT_EQ(CSL_Last_Script_Faults.load(), 0) << Log();
        EXPECT_EQ(Box_Texts().size(), boxes);
        // The screen the cls left blank shows the boot's prompt again.
        EXPECT_TRUE(Screen_Shows(prompt)) << Screen();
      }
    }
  }
};

TEST_F(CslStandardCrtc, EachNameSelectsItsCrtcOrStopsWithAReport) {
  CPC_REQUIRE_TESTDATA(cartridge, "roms/system_cartridge_6128plus_en.cpr");
  CSL_REQUIRE_6128();
  // The cartridge the model selection takes for an English 6128 Plus.
  Write_Bytes(Path_CPR_Folder / Rom_File_Names.plus_cartridge[0], testsupport::Read_File(cartridge));
  // Any word is type 1: 1B (either case) its second version, the rest its first.
  const Row classic[10] = {
      {"0", 0, 0, false},  {"1", 1, 0, false}, {"1a", 1, 0, false}, {"1A", 1, 0, false}, {"1b", 1, 1, false},
      {"1B", 1, 1, false}, {"2", 2, 0, false}, {"4", 4, 0, false},  {"", 1, 0, false},   {"3", 1, 0, true},
  };
  Run_Rows(classic, "CPC 6128", "BASIC 1.1");
  ASSERT_TRUE(Run("plus", "csl_version 1.0\ncpc_model 4\nreset\n")) << Log();
  ASSERT_EQ(Setting_Modele, 4);
  ASSERT_TRUE(Screen_Shows("Microcomputer  (v4)")) << Screen();
  const Row plus[10] = {
      {"3", 3, 0, false}, {"0", 3, 0, true},  {"1", 3, 0, true}, {"1a", 3, 0, true}, {"1A", 3, 0, true},
      {"1b", 3, 0, true}, {"1B", 3, 0, true}, {"2", 3, 0, true}, {"4", 3, 0, true},  {"", 3, 0, true},
  };
  Run_Rows(plus, "CPC 6128 Plus", "Microcomputer  (v4)");
}

}  // namespace
