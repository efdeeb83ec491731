// What the program cannot do as asked is said, never passed over: a script line whose
// argument its command gives a meaning to is carried out with that meaning and a line
// saying what was odd, and a medium the configuration names that is gone is said at
// start, its name kept.

#include <gtest/gtest.h>

#include <string>

#include "app/config/config.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/media/config_load.h"
#include "app/media/media.h"
#include "app/script/csl_runner.h"
#include "core/Core.h"
#include "tests/app/app_fixture.h"
#include "tests/app/csl_fixture.h"
#include "tests/support/blank_dsk.h"
#include "tests/support/testdata.h"

namespace {

class RefusalsSaidScript : public apptest::Csl_Test {};

TEST_F(RefusalsSaidScript, ALineWithAnOddArgumentIsCarriedOutAndSaidAndTheScriptGoesOn) {
  CPC_REQUIRE_TESTDATA(amsdos, "roms/amsdos_plus.rom");
  if (!Write_6128_Config()) GTEST_SKIP() << "test data missing: roms/os6128_en.rom, basic11_en.rom";
  // With its disc ROM and a disk: the catalogue runs the drive's motor.
  ASSERT_TRUE(Start_6128({}, "ROM_AMSDOS=" + amsdos.string() + ";\n"));
  ASSERT_TRUE(Screen_Shows("Ready")) << Screen();
  apptest::Write_Bytes(Path_Disk_Folder / "cat.dsk", testsupport::Blank_Data_Dsk());
  struct Row {
    const char* line;
    const char* said;
  };
  const Row rows[] = {
      // No rows: every key is let go.
      {"keyboard_write", "keyboard_write : sans valeur : toutes les touches relâchées"},
      {"tape_play now", "tape_play : argument 'now' ignoré"},
      {"tape_rewind 2", "tape_rewind : argument '2' ignoré"},
      {"key_output 'AB\\(FOO)C'", "key_output : '\\(FOO)' n'est pas une touche de la table : tapé caractère par caractère"},
      {"key_output '\\(RET)\\(ENT)\\(\\)\\(ret)'",
       "key_output : '\\(ret)' n'est pas une touche de la table : tapé caractère par caractère"},
      // Counted once: the catalogue (after a RETURN for what the lines before left typed)
      // turns the motor on, then off.
      {"disk_insert 'cat.dsk'\nkey_output '\\(RET)cat\\(RET)'\nwait_driveonoff -5", "wait_driveonoff : '-5' n'est pas un nombre : 1 fois"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    Setting_Extension_Memory = 0;
    Clear_Log();
    const size_t boxes = Box_Texts().size();
    const std::string lines = row.line;
    const std::filesystem::path script =
        Script("said", "csl_version 1.0\nkey_delay 40000 40000 40000\n" + lines + "\ntape_dir '/'\nmemory_exp 3\n");
    ASSERT_TRUE(Run_Script(script, 60000)) << Log();
    EXPECT_EQ(CSL_Last_Script_Result.load(), 1) << Log();
    EXPECT_EQ(CSL_Last_Script_Faults.load(), 0) << Log();
    const std::string line = std::to_string(3 + std::count(lines.begin(), lines.end(), '\n'));
    EXPECT_TRUE(Logged(">> CSL : " + script.string() + " ligne " + line + " : " + row.said + "\r\n")) << Log();
    EXPECT_EQ(Box_Texts().size(), boxes);
    EXPECT_TRUE(Logged(">> CSL : TAPE_DIR"));
    EXPECT_EQ(Setting_Extension_Memory, 7);
  }
  EXPECT_EQ(Core_Disk_Get_FDC_State(0), 1);
  // The lines as they are meant still run, and say nothing odd.
  Clear_Log();
  ASSERT_TRUE(Run("meant", "csl_version 1.0\nkeyboard_write 255\ntape_play\ntape_stop\ntape_rewind \nwait_driveonoff 0\n"
                           "key_output 'a\\(\\)b'\nmemory_exp 3\n"))
      << Log();
  EXPECT_EQ(CSL_Last_Script_Result.load(), 1) << Log();
  EXPECT_EQ(CSL_Last_Script_Faults.load(), 0) << Log();
  EXPECT_FALSE(Logged((Path_CSL_Folder / "meant.csl").string() + " ligne")) << Log();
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
