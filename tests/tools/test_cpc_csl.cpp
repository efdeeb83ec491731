// cpc-csl runs a script on the whole program with no display and exits when it ends:
// the console's lines on its output, the files the script writes, and its exit code
// for a script that ends, one that stops on an error, and bad arguments.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/testdata.h"
#include "tests/tools/cpc_run_fixture.h"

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
          "MODELE=2;\nCOUNTRY=0;\nACTIVE_DRIVE=1;\nLANGUAGE=1;\nCRTC_TYPE=1;\nACTIVE_TIMELAPSE=0;\nROM_SYSTEM=" +
              os_.string() + ";\nROM_BASIC=" + basic_.string() + ";\n");
  }
  static void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  RunResult Run(const std::string& script_text) {
    const std::string script = root_ + "/CSL/test.csl";
    Write(script, script_text);
    return Run_Program(CPC_CSL_PATH, {"--config-file=" + root_, "--timeout=120", script});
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
