// A script argument outside the values its command takes: a number no command can take
// (past 32 bits, a CRTC past 4, a ROM slot past 255, a seventeenth keyboard row) stops the
// script, named with its line, and not a line after it runs; one its command gives a
// meaning to (a default, a piece passed over, the argument ignored) is carried out with a
// line saying so, and the script goes on.

#include <gtest/gtest.h>

#include <string>

#include "app/config/settings.h"
#include "app/script/csl_runner.h"
#include "tests/app/csl_fixture.h"

namespace {

class CslArgumentRanges : public apptest::Csl_Test {};

TEST_F(CslArgumentRanges, AnArgumentOutOfItsRangeStopsTheScriptUnlessItsCommandGivesItAMeaning) {
  CSL_REQUIRE_6128();
  struct Row {
    const char* line;
    const char* said;  // the line's argument as the console names it
    bool stops;
    bool loader_box = false;  // the loader's own box, saying why, comes before the stop's
  };
  const Row rows[] = {
      {"memory_exp 9", "memory_exp : 9 n'est pas une extension (0 à 4) : extension inchangée", false},
      {"memory_exp 99999999999", "memory_exp : argument hors limites : '99999999999'", true},
      {"rom_config z 1 x.rom", "rom_config : type 'z' inconnu (u, l ou c) : rien de fait", false},
      {"rom_config u 65536 x.rom", "Erreur Upper ROM : 65536 Ko", true},
      {"rom_config l 65536 x.rom", "Erreur Lower ROM : 65536 Ko", true},
      {"rom_config c 65536 x.cpr", "Erreur Chargement Cartouche ROM : 65536 Ko", true},
      // x is passed over; the number past 32 bits stops the script.
      {"keyboard_write 1,x,999999999999", "keyboard_write : argument hors limites : '999999999999'", true},
      {"keyboard_write 1,999999999999", "keyboard_write : argument hors limites : '999999999999'", true},
      {"keyboard_write 256", "keyboard_write : 256 lu 0", false},
      {"keyboard_write 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17",
       "keyboard_write : argument hors limites : '1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17'", true},
      {"crtc_select 5", "crtc_select : argument hors limites : '5'", true},
      {"crtc_select x", "crtc_select : 'x' n'est pas un CRTC connu : CRTC 1", false},
      {"cpc_model 99999999999", "Erreur modele CPC : 99999999999", true},
      {"reset later", "reset : 'later' n'est ni soft ni hard : reset hard", false},
      // Drive A, the previous one of a fresh script; the disk is not there, which stops it.
      {"disk_insert c 'x.dsk'", "disk_insert : lecteur 'c' inconnu : lecteur A, celui du disk_insert précédent", true,
       true},
      {"wait 99999999999", "wait : argument hors limites : '99999999999'", true},
      {"key_delay 1 99999999999", "key_delay : argument hors limites : '99999999999'", true},
      {"wait_driveonoff 99999999999", "wait_driveonoff : argument hors limites : '99999999999'", true},
      {"screenshot now", "screenshot : argument 'now' ignoré (vsync seul attend la synchro)", false},
      {"snapshot now", "snapshot : argument 'now' ignoré (vsync seul attend la synchro)", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    Setting_Extension_Memory = 0;
    Clear_Log();
    const size_t boxes = Box_Texts().size();
    const std::filesystem::path script = Script("range", std::string("csl_version 1.0\n") + row.line + "\ntape_dir '/'\nmemory_exp 3\n");
    ASSERT_TRUE(Run_Script(script)) << Log();
    // A stop's own line, or the line of an odd argument carried out.
    EXPECT_TRUE(Logged(std::string(">> CSL : ") + row.said) ||
                Logged(">> CSL : " + script.string() + " ligne 2 : " + row.said + "\r\n"))
        << Log();
    if (row.stops) {
      EXPECT_EQ(CSL_Last_Script_Result.load(), 0) << Log();
      EXPECT_TRUE(Logged(">> CSL : Arrêt du script " + script.string() + " ligne 2 : " + row.line + "\r\n")) << Log();
      EXPECT_EQ(Box_Texts().size(), boxes + (row.loader_box ? 2 : 1));
      // The script went no further.
      EXPECT_FALSE(Logged(">> CSL : TAPE_DIR"));
      EXPECT_EQ(Setting_Extension_Memory, 0);
    } else {
      EXPECT_EQ(CSL_Last_Script_Result.load(), 1) << Log();
      EXPECT_EQ(CSL_Last_Script_Faults.load(), 0) << Log();
      EXPECT_EQ(Box_Texts().size(), boxes);
      EXPECT_TRUE(Logged(">> CSL : TAPE_DIR"));
      EXPECT_EQ(Setting_Extension_Memory, 7);
    }
  }
  // No key left held.
  ASSERT_TRUE(Run("keys", "csl_version 1.0\nkeyboard_write\n"));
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
