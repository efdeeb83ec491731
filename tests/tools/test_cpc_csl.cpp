// cpc-csl runs a script on the whole program with no display and exits when it ends:
// the console's lines on its output, the files the script writes, and its exit code
// for a script that ends, one that stops on an error, and bad arguments.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/testdata.h"
#include "tests/tools/cpc_run_fixture.h"
#include "tests/support/patience.h"

namespace {

using cpcruntest::Run_Program;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

class CslRunnerTool : public testing::Test {
 protected:
  void SetUp() override {
    os_ = testsupport::TestData_Path("roms/os6128_en.rom");
    basic_ = testsupport::TestData_Path("roms/basic11_en.rom");
    if (!std::filesystem::exists(os_) || !std::filesystem::exists(basic_)) {
      GTEST_SKIP() << "test data missing: roms/os6128_en.rom, basic11_en.rom";
    }
    root_ = scratch_.Path("root");
    Write(root_ + "/Brantlow_Config.txt",
          "MODELE=2;\nCOUNTRY=0;\nACTIVE_DRIVE=1;\nLANGUAGE=1;\nVIDEO_TYPE=1;\nCRTC_TYPE=1;\nACTIVE_TIMELAPSE=0;\nROM_SYSTEM=" +
              os_.string() + ";\nROM_BASIC=" + basic_.string() + ";\n");
  }
  static void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  RunResult Run(const std::string& script_text, const std::vector<std::string>& options = {}) {
    const std::string script = root_ + "/CSL/test.csl";
    Write(script, script_text);
    std::vector<std::string> args = {"--config-file=" + root_, "--timeout=" + std::to_string(120 * testsupport::Patience)};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(script);
    return Run_Program(CPC_CSL_PATH, args);
  }
  Scratch scratch_;
  std::filesystem::path os_, basic_;
  std::string root_;
};

TEST_F(CslRunnerTool, AScriptThatEndsExitsWithZeroAndItsLinesOnTheOutput) {
  const RunResult r = Run("csl_version 1.0\nkey_output 'print 6*7\\(RET)'\nwait 200000\n"
                          "screenshot_name 'shot'\nscreenshot\nsnapshot_name 'state'\nsnapshot\n");
  EXPECT_EQ(r.Exit_Code, 0) << r.Output;
  EXPECT_NE(r.Output.find("*************** DEBUT LECTURE FICHIER SCRIPT ***************\n"), std::string::npos);
  EXPECT_NE(r.Output.find(">> CSL : KEY_OUTPUT \n"), std::string::npos);
  EXPECT_NE(r.Output.find(">> CSL : Fin Thread Lecture fichier Script OK ! \n"), std::string::npos) << r.Output;
  // Lines end in a plain line feed.
  EXPECT_EQ(r.Output.find('\r'), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(root_ + "/SCREEN/shot.bmp"));
  EXPECT_TRUE(std::filesystem::exists(root_ + "/SNA/state.sna"));
}

TEST_F(CslRunnerTool, AScriptThatStopsOnAnErrorExitsWithOne) {
  const RunResult r = Run("csl_version 1.0\ncpc_model 3\n");
  EXPECT_EQ(r.Exit_Code, 1) << r.Output;
  EXPECT_NE(r.Output.find(">> CSL : Erreur modele CPC : 3\n"), std::string::npos) << r.Output;
  EXPECT_EQ(r.Output.find(">> CSL : Fin Thread"), std::string::npos);
}

TEST_F(CslRunnerTool, BadArgumentsExitWithTwo) {
  EXPECT_EQ(Run_Program(CPC_CSL_PATH, {}).Exit_Code, 2);
  EXPECT_EQ(Run_Program(CPC_CSL_PATH, {root_ + "/CSL/absent.csl"}).Exit_Code, 2);
  EXPECT_EQ(Run_Program(CPC_CSL_PATH, {"--timeout=x", root_ + "/Brantlow_Config.txt"}).Exit_Code, 2);
}

}  // namespace

namespace {

// Each line the script cannot carry out as written is named with the script's file and
// line number, and the run exits with 1.
TEST_F(CslRunnerTool, ALineThatCannotBeCarriedOutIsNamedAndExitsWithOne) {
  std::filesystem::create_directories(root_ + "/CSL/folder.csl");
  Write(root_ + "/CSL/stops.csl", "csl_version 1.0\ncpc_model 3\n");
  struct Case {
    const char* text;
    int line;
  };
  const Case cases[] = {
      {"csl_version 1.0\nscreenshot_dir '/nonexistent/'\nscreenshot_name 'x'\nscreenshot\n", 4},
      {"csl_version 1.0\nsnapshot_dir '/nonexistent/'\nsnapshot_name 'x'\nsnapshot\n", 4},
      {"csl_version 1.0\ncsl_load 'absent'\n", 2},
      {"csl_version 1.0\nkey_from_file 'absent.txt'\n", 2},
      {"csl_version 1.0\n\nsnapshott\n", 3},
      // A slip found in scripts people run: no such command.
      {"csl_version 1.0\ncls_load 'SHAKE26C-4'\n", 2},
      {"", 0},
      {"; a comment alone\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const RunResult r = Run(c.text);
    EXPECT_EQ(r.Exit_Code, 1) << r.Output;
    EXPECT_NE(r.Output.find(root_ + "/CSL/test.csl ligne " + std::to_string(c.line)), std::string::npos) << r.Output;
  }
  // A nested script that stops, or cannot be read.
  for (const char* name : {"stops", "folder"}) {
    SCOPED_TRACE(name);
    const RunResult r = Run(std::string("csl_version 1.0\ncsl_load '") + name + "'\n");
    EXPECT_EQ(r.Exit_Code, 1) << r.Output;
    EXPECT_NE(r.Output.find(root_ + "/CSL/" + name + ".csl ligne "), std::string::npos) << r.Output;
  }
}

}  // namespace

namespace {

// A line whose odd argument its command gives a meaning to (a wait without a number waits
// for nothing, a word selects CRTC 1, a piece of no number takes no keyboard row) is
// carried out with an ordinary line naming it: no fault, the run exits with 0.
TEST_F(CslRunnerTool, ALineCarriedOutWithTheMeaningOfItsOddArgumentExitsWithZero) {
  const char* const lines[] = {"wait abc",         "crtc_select x",          "reset foo",
                               "memory_exp 7",     "keyboard_write 255,x,254", "cpc_model x",  "key_delay x",
                               "screenshot now",   "rom_config z 1 'a.rom'",   "tape_stop now", "keyboard_write"};
  std::string script = "csl_version 1.0\n";
  for (const char* line : lines) script += std::string(line) + "\n";
  const RunResult r = Run(script + "wait 1000\n");
  EXPECT_EQ(r.Exit_Code, 0) << r.Output;
  for (size_t i = 0; i < std::size(lines); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_NE(r.Output.find(">> CSL : " + root_ + "/CSL/test.csl ligne " + std::to_string(i + 2) + " : "), std::string::npos)
        << r.Output;
  }
  EXPECT_EQ(r.Output.find(">> CSL : Wait"), r.Output.rfind(">> CSL : Wait")) << r.Output;
  EXPECT_NE(r.Output.find(">> CSL : Fin Thread Lecture fichier Script OK ! \n"), std::string::npos) << r.Output;
}

// --ssm ticks "Activer SSM": the program's ED 34 ED 12 saves its picture and ED 00 ED 00
// ends the script's wait_ssm0000. Without it the markers are not watched and the wait
// waits for nothing.
TEST_F(CslRunnerTool, TheMarkersAreWatchedWhenAskedFor) {
  // BASIC is ready before the typing; the program's delay loop lets the wait begin before
  // the pair runs.
  const std::string script =
      "csl_version 1.0\nwait 2000000\nkey_delay 40000 40000 40000\nkey_output 'FOR i=1 TO 600:NEXT:FOR i=0 TO 10:POKE &4000+i,"
      "VAL(\"&\"+MID$(\"F3ED34ED12ED00ED00FBC9\",2*i+1,2)):NEXT:CALL &4000\\(RET)'\nwait_ssm0000\nwait 1000000\n";
  const std::string picture = root_ + "/SCREEN/BRANTLOW_1_1234.bmp";
  for (const bool ssm : {true, false}) {
    SCOPED_TRACE(ssm);
    std::filesystem::remove(picture);
    const RunResult r = Run(script, ssm ? std::vector<std::string>{"--ssm"} : std::vector<std::string>{});
    EXPECT_EQ(r.Exit_Code, 0) << r.Output;
    EXPECT_EQ(r.Output.find(">> CSL : WAIT_ED00ED00 \n") != std::string::npos, ssm) << r.Output;
    EXPECT_EQ(std::filesystem::exists(picture), ssm);
  }
}

}  // namespace

namespace {

// A script that loads itself reaches the nesting cap: the csl_load refused there is a line
// not carried out, named with its place, and the run exits with 1.
using CslNestingExit = CslRunnerTool;

TEST_F(CslNestingExit, ACslLoadPastTheCapExitsWithOne) {
  const RunResult r = Run("csl_version 1.0\ncsl_load 'test'\n");
  EXPECT_EQ(r.Exit_Code, 1) << r.Output;
  EXPECT_NE(r.Output.find(">> CSL : Trop de scripts imbriqués, CSL_LOAD ignoré : test\n"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find(root_ + "/CSL/test.csl ligne 2 : "), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find(">> CSL : Fin Thread Lecture fichier Script OK ! \n"), std::string::npos) << r.Output;
}

// A doubled letter typed to a program that no longer scans the keyboard (DI, HALT) waits a
// few frames for a keyboard read that never comes, then goes on: the script ends.
using TypeRepeatBoundTool = CslRunnerTool;

TEST_F(TypeRepeatBoundTool, ADoubledLetterForAProgramThatStoppedScanningEnds) {
  const RunResult r = Run(
      "csl_version 1.0\nreset\nwait 3000000\nkey_output 'POKE &9000,&F3:POKE &9001,&76:CALL &9000\\(RET)'\n"
      "wait 1000000\nkey_output 'AA'\n",
      {"--timeout=" + std::to_string(60 * testsupport::Patience)});
  EXPECT_EQ(r.Exit_Code, 0) << r.Output;
  EXPECT_NE(r.Output.find(">> CSL : Fin Thread Lecture fichier Script OK ! \n"), std::string::npos) << r.Output;
}

}  // namespace

namespace {

// A machine that has no firmware (a GX4000 whose cartridge file is not there, a 6128
// whose ROM is not) runs nothing a script could look at: the script is not run, a line
// names the file, and the run exits with 1 where it used to end with 0.
using CslReasonsSaid = CslRunnerTool;

TEST_F(CslReasonsSaid, AMachineWithoutItsFirmwareNamesTheFileAndExitsWithOne) {
  const std::filesystem::path shipped =
      std::filesystem::path(CPC_CSL_PATH).parent_path().parent_path() / "share" / "brantlow";
  const std::string game = root_ + "/CPR/ROM/Burnin Rubber.cpr";
  const std::string named = root_ + "/jeux/parti.cpr";
  const std::string absent_rom = root_ + "/ROM/absent.rom";
  struct Row {
    const char* what;
    std::string config;
    std::string line;  // the console line that names the file
  };
  const Row rows[] = {
      {"GX4000, its own game", "MODELE=6;\nCRTC_TYPE=3;\n", "Fichier CPR introuvable : " + game + "\n"},
      {"GX4000, the cartridge the configuration names", "MODELE=6;\nCRTC_TYPE=3;\nROM_CARTRIDGE=" + named + ";\n",
       "Fichier CPR introuvable : " + named + "\n"},
      {"6128, its system ROM", "MODELE=2;\nCRTC_TYPE=0;\nROM_SYSTEM=absent.rom;\nROM_BASIC=" + basic_.string() + ";\n",
       ">> Erreur Chargement ROM System : " + absent_rom + "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (std::string(row.what).find("own game") != std::string::npos &&
        std::filesystem::exists(shipped / "CPR" / "ROM" / "Burnin Rubber.cpr")) {
      continue;  // the build ships the game: nothing is missing
    }
    Write(root_ + "/Brantlow_Config.txt", "LANGUAGE=1;\nACTIVE_TIMELAPSE=0;\n" + row.config);
    const RunResult r = Run("csl_version 1.0\nwait 1000\n");
    EXPECT_EQ(r.Exit_Code, 1) << r.Output;
    EXPECT_NE(r.Output.find(row.line), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find("DEBUT LECTURE FICHIER SCRIPT"), std::string::npos) << r.Output;
  }
}

}  // namespace
