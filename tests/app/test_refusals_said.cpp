// What the program cannot do as asked is said, never passed over: a script line whose
// argument would make it do something else stops the script with its line and box, and a
// medium the configuration names that is gone is said at start, its name kept.

#include <gtest/gtest.h>

#include <string>

#include "app/config/config.h"
#include "app/config/settings.h"
#include "app/media/config_load.h"
#include "app/media/media.h"
#include "app/script/csl_runner.h"
#include "core/Core.h"
#include "tests/app/app_fixture.h"
#include "tests/app/csl_fixture.h"

namespace {

class RefusalsSaidScript : public apptest::Csl_Test {};

TEST_F(RefusalsSaidScript, ALineThatWouldDoSomethingElseStopsTheScriptAtItsLine) {
  CSL_REQUIRE_6128();
  struct Row {
    const char* line;
    const char* said;
  };
  const Row rows[] = {
      // No rows: every key the script held would be let go.
      {"keyboard_write", "keyboard_write : argument hors limites : ''"},
      {"tape_play now", "tape_play : argument hors limites : 'now'"},
      {"tape_rewind 2", "tape_rewind : argument hors limites : '2'"},
      {"key_output 'AB\\(FOO)C'", "key_output : argument hors limites : '\\(FOO)'"},
      {"key_output '\\(RET)\\(ENT)\\(\\)\\(ret)'", "key_output : argument hors limites : '\\(ret)'"},
      // It named the bad count, then waited for a motor until the time-out.
      {"wait_driveonoff -5", "wait_driveonoff : argument hors limites : '-5'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    Setting_Extension_Memory = 0;
    Clear_Log();
    const size_t boxes = Box_Texts().size();
    const std::filesystem::path script =
        Script("said", std::string("csl_version 1.0\n") + row.line + "\ntape_dir '/'\nmemory_exp 3\n");
    ASSERT_TRUE(Run_Script(script, 60000)) << Log();
    EXPECT_EQ(CSL_Last_Script_Result.load(), 0) << Log();
    EXPECT_TRUE(Logged(std::string(">> CSL : ") + row.said)) << Log();
    EXPECT_TRUE(Logged(">> CSL : Arrêt du script " + script.string() + " ligne 2\r\n")) << Log();
    EXPECT_EQ(Box_Texts().size(), boxes + 1);
    EXPECT_FALSE(Logged(">> CSL : TAPE_DIR"));
    EXPECT_EQ(Setting_Extension_Memory, 0);
  }
  // The lines as they are meant still run.
  ASSERT_TRUE(Run("meant", "csl_version 1.0\nkeyboard_write 255\ntape_play\ntape_stop\ntape_rewind \nwait_driveonoff 0\n"
                           "key_output 'a\\(\\)b'\nmemory_exp 3\n"))
      << Log();
  EXPECT_EQ(CSL_Last_Script_Result.load(), 1) << Log();
  EXPECT_EQ(CSL_Last_Script_Faults.load(), 0) << Log();
  EXPECT_EQ(Setting_Extension_Memory, 7);
}

class RefusalsSaidAtStart : public apptest::App_Test {};

TEST_F(RefusalsSaidAtStart, AConfiguredDiskOrTapeThatIsGoneIsSaidAndItsNameKept) {
  const std::string disk_a = (root_ / "parti-a.dsk").string();
  const std::string disk_b = (root_ / "parti-b.dsk").string();
  const std::string tape = (root_ / "partie.cdt").string();
  Setting_Modele = 2;
  Setting_Autoload_Floppy = 1;
  Setting_Autoload_Tape = 1;
  Drive_File_Path[0] = disk_a;
  Drive_File_Path[1] = disk_b;
  Setting_File_Tape = tape;
  Config_Write_File();
  Settings_Set_Defaults();
  Clear_Log();
  ASSERT_EQ(Config_Read_File(), 1);
  EXPECT_NE(Log().find(">> Fichier de configuration : disquette A introuvable : " + disk_a + "\r\n"), std::string::npos)
      << Log();
  EXPECT_NE(Log().find(">> Fichier de configuration : disquette B introuvable : " + disk_b + "\r\n"), std::string::npos)
      << Log();
  EXPECT_NE(Log().find(">> Fichier de configuration : cassette introuvable : " + tape + "\r\n"), std::string::npos)
      << Log();
  // Kept for the next start, when the file may be back.
  EXPECT_EQ(Drive_File_Path[0], disk_a);
  EXPECT_EQ(Drive_File_Path[1], disk_b);
  EXPECT_EQ(Setting_File_Tape, tape);
  EXPECT_EQ(Drive_Image_Buffer[0], nullptr);
  Drive_File_Path[0].clear();
  Drive_File_Path[1].clear();
  Setting_File_Tape.clear();
}

}  // namespace
