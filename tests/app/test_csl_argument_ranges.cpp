// A script argument outside the values its command takes stops the script, named with
// its line, as the other bad arguments do: nothing of the command is carried out, and
// not a line after it.

#include <gtest/gtest.h>

#include <string>

#include "app/config/settings.h"
#include "app/script/csl_runner.h"
#include "tests/app/csl_fixture.h"

namespace {

class CslArgumentRanges : public apptest::Csl_Test {};

TEST_F(CslArgumentRanges, EachArgumentOutOfItsRangeStopsTheScriptAtItsLine) {
  CSL_REQUIRE_6128();
  struct Row {
    const char* line;
    const char* said;  // the line's argument as the console names it
  };
  const Row rows[] = {
      {"memory_exp 9", "memory_exp : argument hors limites : '9'"},
      {"memory_exp 99999999999", "memory_exp : argument hors limites : '99999999999'"},
      {"rom_config z 1 x.rom", "rom_config : argument hors limites : 'z'"},
      {"rom_config u 65536 x.rom", "Erreur Upper ROM : 65536 Ko"},
      {"rom_config l 65536 x.rom", "Erreur Lower ROM : 65536 Ko"},
      {"rom_config c 65536 x.cpr", "Erreur Chargement Cartouche ROM : 65536 Ko"},
      {"keyboard_write 1,x,999999999999", "keyboard_write : argument hors limites : 'x'"},
      {"keyboard_write 1,999999999999", "keyboard_write : argument hors limites : '999999999999'"},
      {"keyboard_write 256", "keyboard_write : argument hors limites : '256'"},
      {"keyboard_write 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17",
       "keyboard_write : argument hors limites : '1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17'"},
      {"crtc_select 5", "crtc_select : argument hors limites : '5'"},
      {"crtc_select x", "crtc_select : argument hors limites : 'x'"},
      {"cpc_model 99999999999", "Erreur modele CPC : 99999999999"},
      {"reset later", "reset : argument hors limites : 'later'"},
      {"disk_insert c 'x.dsk'", "disk_insert : argument hors limites : 'c'"},
      {"wait 99999999999", "wait : argument hors limites : '99999999999'"},
      {"key_delay 1 99999999999", "key_delay : argument hors limites : '99999999999'"},
      {"wait_driveonoff 99999999999", "wait_driveonoff : argument hors limites : '99999999999'"},
      {"screenshot now", "screenshot : argument hors limites : 'now'"},
      {"snapshot now", "snapshot : argument hors limites : 'now'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    Setting_Extension_Memory = 0;
    Clear_Log();
    const size_t boxes = Box_Texts().size();
    const std::filesystem::path script = Script("range", std::string("csl_version 1.0\n") + row.line + "\ntape_dir '/'\nmemory_exp 3\n");
    ASSERT_TRUE(Run_Script(script));
    EXPECT_EQ(CSL_Last_Script_Result.load(), 0) << Log();
    EXPECT_TRUE(Logged(std::string(">> CSL : ") + row.said)) << Log();
    EXPECT_TRUE(Logged(">> CSL : Arrêt du script " + script.string() + " ligne 2\r\n")) << Log();
    EXPECT_EQ(Box_Texts().size(), boxes + 1);
    // The script went no further.
    EXPECT_FALSE(Logged(">> CSL : TAPE_DIR"));
    EXPECT_EQ(Setting_Extension_Memory, 0);
  }
}

TEST_F(CslArgumentRanges, TheValuesAtTheEndsOfEachRangeAreTaken) {
  CSL_REQUIRE_6128();
  ASSERT_TRUE(Run("ends", "csl_version 1.0\nmemory_exp 4\nmemory_exp 0\nkeyboard_write 0,255,255,255,255,255,255,255,"
                          "255,255,255,255,255,255,255,255\nkeyboard_write 255\ncrtc_select 4\ncrtc_select 1b\n"
                          "reset hard\nwait 0\nscreenshot vsync\n"))
      << Log();
  EXPECT_EQ(CSL_Last_Script_Result.load(), 1) << Log();
  EXPECT_EQ(CSL_Last_Script_Faults.load(), 0) << Log();
  EXPECT_EQ(Setting_Extension_Memory, 2);
  EXPECT_EQ(Setting_Crtc_Type, 1);
  EXPECT_EQ(Setting_Crtc_Version, 1);
}

}  // namespace
