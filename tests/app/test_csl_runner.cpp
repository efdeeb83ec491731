// Scripts run on a 6128 of the whole program: snapshots taken and loaded, the version line, the settings
// commands with their errors, waits, the keyboard matrix, nested scripts, a stop from
// the window, and a Shaker script that finds no disc.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "app/machine/status_timers.h"
#include "app/script/csl_runner.h"
#include "app/ui/commands.h"
#include "app/ui/menu_ticks.h"
#include "app/ui/toolbar.h"
#include "core/Core.h"
#include "host/headless/headless.h"
#include "tests/app/csl_fixture.h"
#include "tests/support/testdata.h"

namespace {

using apptest::Read_Text;
using apptest::Write_Bytes;

class CslRunner : public apptest::Csl_Test {};

const char* const Invalid_Line = "Fichier CSL invalide ! \r\n";
const char* const Invalid_Box = "CSL : Fichier CSL invalide.\r\nArret du script.";

TEST_F(CslRunner, SnapshotTakenByAScriptLoadsBack) {
  CSL_REQUIRE_6128();
  ASSERT_TRUE(Run("take", "csl_version 1.0\nkey_delay 40000 40000 40000\nkey_output 'a=6*7\\(RET)'\nsnapshot_name 'state'\nsnapshot\n"))
      << Log();
  const std::filesystem::path sna = Path_SNA_Folder / "state.sna";
  ASSERT_TRUE(std::filesystem::exists(sna)) << Log();
  EXPECT_EQ(CSL_Snapshot_Name(), sna.string());
  // A fresh machine has no variable a; the snapshot brings it back.
  ASSERT_TRUE(Run("fresh", "csl_version 1.0\nreset\n"));
  ASSERT_TRUE(Screen_Shows("Ready"));
  ASSERT_TRUE(Run("back", "csl_version 1.0\nsnapshot_load 'state.sna'\nkey_delay 40000 40000 40000\nkey_output 'print a\\(RET)'\n")) << Log();
  EXPECT_TRUE(Logged(">> CSL : Chargement fichier SNA : " + sna.string() + " Ok \r\n"));
  EXPECT_TRUE(Screen_Shows(" 42")) << Screen();
}

TEST_F(CslRunner, WithoutANameAPictureAndASnapshotTakeDatedNames) {
  CSL_REQUIRE_6128();
  ASSERT_TRUE(Run("unnamed", "csl_version 1.0\nscreenshot\nsnapshot vsync\n")) << Log();
  const auto count = [](const std::filesystem::path& folder, const std::string& extension) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.path().extension() == extension ? 1 : 0;
    return n;
  };
  EXPECT_EQ(count(Path_Screen_Folder, ".bmp"), 1u);
  EXPECT_EQ(count(Path_SNA_Folder, ".sna"), 1u);
  EXPECT_EQ(CSL_Screenshot_Name(), "");
}

TEST_F(CslRunner, VersionZeroOrACommandFirstIsInvalidAndRunsNothing) {
  CSL_REQUIRE_6128();
  const char* scripts[] = {
      "; comment\n\ncsl_version 0\nmemory_exp 3\n",
      "memory_exp 3\ncsl_version 1.0\n",
      "   \ncsl_version 1.0\nmemory_exp 3\n",
      "csl_version abc\nmemory_exp 3\n",
  };
  for (const char* text : scripts) {
    SCOPED_TRACE(text);
    Clear_Log();
    host::headless::Answer_Boxes({});
    const size_t boxes = Box_Texts().size();
    ASSERT_TRUE(Run("bad", text));
    EXPECT_TRUE(Logged(Invalid_Line)) << Log();
    ASSERT_EQ(Box_Texts().size(), boxes + 1);
    EXPECT_EQ(Box_Texts().back(), Invalid_Box);
    EXPECT_FALSE(Logged(">> CSL : MEMORY_EXP"));
    EXPECT_NE(Setting_Extension_Memory, 7);
  }
}

TEST_F(CslRunner, ModelMemoryCrtcAndWaitCommands) {
  CSL_REQUIRE_6128();
  const uint8_t memory = Setting_Extension_Memory;
  ASSERT_TRUE(Run("model", "csl_version 1.0\ncpc_model 3\nmemory_exp 1\n"));
  EXPECT_TRUE(Logged(">> CSL : Erreur modele CPC : 3\r\n"));
  EXPECT_TRUE(Boxed("CSL : Erreur lors modèle CPC.\r\nArret du script."));
  EXPECT_EQ(Setting_Modele, 2);
  // The script stopped there.
  EXPECT_EQ(Setting_Extension_Memory, memory);

  struct Case {
    const char* line;
    uint8_t memory, crtc, version;
  };
  const Case cases[] = {
      {"memory_exp 2", 3, 1, 0},  {"memory_exp 0", 2, 1, 0},  {"memory_exp 3", 7, 1, 0},
      {"memory_exp 4", 4, 1, 0},  {"memory_exp 7", 4, 1, 0},  {"memory_exp x", 4, 1, 0},
      // A type past 4 stops the script, the CRTC as it was; a word is type 1, version 0
      // but for 1b.
      {"crtc_select 2", 4, 2, 0}, {"crtc_select 9", 4, 2, 0}, {"crtc_select 1B", 4, 1, 1},
      {"crtc_select 0", 4, 0, 0}, {"crtc_select x", 4, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(Run("setting", std::string("csl_version 1.0\n") + c.line + "\n"));
    EXPECT_EQ(Setting_Extension_Memory, c.memory);
    EXPECT_EQ(Setting_Crtc_Type, c.crtc);
    EXPECT_EQ(Setting_Crtc_Version, c.version);
    // The core took the settings.
    CoreInitParams p{};
    Core_Read_General_Data(&p);
    EXPECT_EQ(p.CRTC_Type, c.crtc);
  }

  // A wait that is not a number neither waits nor logs; one that is does both. The first
  // script runs on a paused machine, whose time stands still: it ends only if nothing
  // waited on that time, and the machine has not moved by a microsecond, however late
  // the host ran it.
  Clear_Log();
  ASSERT_TRUE(App_Command(Cmd_Pause));
  uint64_t before = 0;
  Emu_With_Machine_Held([&before] { before = Core_Get_Counter_1Mhz(); });
  ASSERT_TRUE(Run("wait", "csl_version 1.0\nwait abc\nwait -5\n", 30000));
  EXPECT_FALSE(Logged(">> CSL : Wait"));
  EXPECT_EQ(Core_Get_Counter_1Mhz(), before);
  ASSERT_TRUE(App_Command(Cmd_Pause));
  ASSERT_TRUE(Run("wait", "csl_version 1.0\nwait 1500000\n"));
  EXPECT_TRUE(Logged(">> CSL : Wait \r\n"));
  EXPECT_GE(Core_Get_Counter_1Mhz() - before, 1500000u);
}

TEST_F(CslRunner, KeyboardWriteFillsRowsInOrderAndStopsPastTheSixteenth) {
  CSL_REQUIRE_6128();
  struct Case {
    const char* fields;
    std::vector<uint8_t> rows;  // rows 0.. in order; the rest read 255
  };
  // A piece that is no number takes no row (",253" after two commas in a row is one), a
  // number gives its low 8 bits; a seventeenth number stops the script: the matrix keeps
  // what the line before it wrote.
  const Case cases[] = {
      {"254,253", {254, 253}},
      {"254,x,253", {254, 253}},
      {"253", {253}},
      {"254,,253", {254}},
      {"510", {254}},
      {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    ASSERT_TRUE(Run("keys", std::string("csl_version 1.0\nkeyboard_write ") + c.fields + "\n"));
    uint8_t matrix[16];
    Core_Key_Direct_Read(matrix, nullptr);
    for (size_t row = 0; row < 10; ++row) {
      EXPECT_EQ(matrix[row], row < c.rows.size() ? c.rows[row] : 255) << "row " << row;
    }
  }
  ASSERT_TRUE(Run("keys", "csl_version 1.0\nkeyboard_write 255\n"));
}

TEST_F(CslRunner, NestedScriptKeepsItsCallerRunningAndTheDepthIsCapped) {
  CSL_REQUIRE_6128();
  Script("inner", "csl_version 1.0\nmemory_exp 3\n");
  // The caller goes on after the nested script, and is still shown as running.
  ASSERT_TRUE(Run("outer", "csl_version 1.0\ncsl_load 'inner'\nwait 1000\nmemory_exp 4\n"));
  EXPECT_EQ(Setting_Extension_Memory, 4);
  // A script that loads itself stops nesting at the cap and every level ends.
  Clear_Log();
  ASSERT_TRUE(Run("self", "csl_version 1.0\ncsl_load 'self'\n", 30000));
  size_t starts = 0, ends = 0;
  for (size_t at = 0; (at = Log().find(">> CSL : Début Thread", at)) != std::string::npos; ++at) ++starts;
  for (size_t at = 0; (at = Log().find(">> CSL : Fin Thread", at)) != std::string::npos; ++at) ++ends;
  EXPECT_EQ(starts, static_cast<size_t>(CSL_Nesting_Maximum));
  EXPECT_EQ(ends, starts);
  EXPECT_TRUE(Logged(">> CSL : Trop de scripts imbriqués, CSL_LOAD ignoré : self\r\n"));
}

TEST_F(CslRunner, StopFromTheWindowEndsAScriptInItsWait) {
  CSL_REQUIRE_6128();
  ASSERT_TRUE(CSL_Run_Script_File(Script("long", "csl_version 1.0\nwait 2000000000\nmemory_exp 3\n")));
  ASSERT_TRUE(Until([] { return CSL_Script_Running.load() == 1; }, 10000));
  CSL_Stop_Scripts();
  EXPECT_EQ(CSL_Script_Running.load(), 0u);
  EXPECT_NE(Setting_Extension_Memory, 7);
  // A missing script is logged and runs nothing.
  Clear_Log();
  ASSERT_TRUE(CSL_Run_Script_File(Path_CSL_Folder / "absent.csl"));
  ASSERT_TRUE(Workers_Done());
  EXPECT_TRUE(Logged(">> CSL : Ouverture du fichier script impossible : " + (Path_CSL_Folder / "absent.csl").string()));
}

TEST_F(CslRunner, ToolbarCommandAsksForAScriptRunsItAndStopCslEndsIt) {
  CSL_REQUIRE_6128();
  const auto path = Script("asked", "csl_version 1.0\nwait 2000000000\n");
  host::headless::Answer_File_Dialogs({path});
  ASSERT_TRUE(App_Command(Cmd_CSL));
  const size_t dialogs = host::headless::File_Dialogs().size();
  EXPECT_EQ(host::headless::File_Dialogs().back().spec.folder, Path_CSL_Folder);
  EXPECT_EQ(Path_Last_CSL_Folder, Path_CSL_Folder);
  ASSERT_TRUE(Until([] { return CSL_Script_Running.load() == 1; }, 10000));
  // While a script runs the command asks for nothing.
  App_Command(Cmd_CSL);
  EXPECT_EQ(host::headless::File_Dialogs().size(), dialogs);
  ASSERT_TRUE(App_Command(Cmd_CSL_Stop));
  EXPECT_EQ(CSL_Script_Running.load(), 0u);
  EXPECT_EQ(Emu_Workers_Running(), 0u);
}

TEST_F(CslRunner, ShakerScriptWithoutItsDiscStopsAtDiskInsert) {
  CPC_REQUIRE_TESTDATA(script, "media/shaker-csl/MODULE_A/SHAKE26A-0.CSL");
  CSL_REQUIRE_6128();
  ASSERT_TRUE(Run_Script(script));
  const std::string path = (Path_Disk_Folder / "shaker26.dsk").string();
  EXPECT_TRUE(Logged(">> CSL : Select CRTC\r\n"));
  EXPECT_TRUE(Logged(">> CSL : Hard reset\r\n"));
  EXPECT_TRUE(Logged(">> CSL : Chargement fichier DSK : " + path + " Ko \r\n")) << Log();
  EXPECT_TRUE(Boxed("CSL : Erreur lors du chargement du fichier DSK.\r\nArret du script.\r\n(fichier introuvable)"));
  EXPECT_FALSE(Logged(">> CSL : KEY_DELAY"));
  EXPECT_FALSE(Logged(">> CSL : Fin Thread"));
  EXPECT_EQ(Setting_Crtc_Type, 0);
}

}  // namespace
