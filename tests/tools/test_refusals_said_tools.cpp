// cpc-csl says a script line that would do something else than it asks and exits with 1,
// the lines after it not carried out.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/patience.h"
#include "tests/support/testdata.h"
#include "tests/tools/cpc_run_fixture.h"

namespace {

namespace fs = std::filesystem;
using cpcruntest::Run_Program;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

class RefusalsSaidTools : public testing::Test {
 protected:
  void SetUp() override {
    os_ = testsupport::TestData_Path("roms/os6128_en.rom").string();
    basic_ = testsupport::TestData_Path("roms/basic11_en.rom").string();
    if (!fs::exists(os_) || !fs::exists(basic_)) GTEST_SKIP() << "test data missing: roms/os6128_en.rom, basic11_en.rom";
  }
  // A root folder with a configuration naming the 6128 ROMs, and the script.
  std::string Csl_Root(const std::string& script) const {
    const std::string root = scratch_.Path("root");
    fs::create_directories(root + "/CSL");
    std::ofstream(root + "/Brantlow_Config.txt", std::ios::binary)
        << "MODELE=2;\nCOUNTRY=0;\nACTIVE_DRIVE=1;\nLANGUAGE=1;\nVIDEO_TYPE=1;\nCRTC_TYPE=1;\nACTIVE_TIMELAPSE=0;\n"
           "ROM_SYSTEM=" << os_ << ";\nROM_BASIC=" << basic_ << ";\n";
    std::ofstream(root + "/CSL/test.csl", std::ios::binary) << script;
    return root;
  }
  Scratch scratch_;
  std::string os_, basic_;
};

TEST_F(RefusalsSaidTools, CpcCslStopsAtALineThatWouldDoSomethingElseAndExitsWithOne) {
  const char* lines[] = {"keyboard_write", "tape_play now", "key_output 'x\\(FOO)'", "wait_driveonoff -5"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    const std::string root = Csl_Root(std::string("csl_version 1.0\n") + line + "\nwait 1000\n");
    // A run that waits where it must not ends at its own time-out, with another code.
    const std::string limit = std::to_string(60 * testsupport::Patience);
    const RunResult r = Run_Program("timeout", {"-s", "KILL", std::to_string(120 * testsupport::Patience), CPC_CSL_PATH,
                                                "--config-file=" + root, "--timeout=" + limit, root + "/CSL/test.csl"});
    EXPECT_EQ(r.Exit_Code, 1) << r.Output;
    EXPECT_NE(r.Output.find("argument hors limites"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find(">> CSL : Arrêt du script " + root + "/CSL/test.csl ligne 2\n"), std::string::npos)
        << r.Output;
    EXPECT_EQ(r.Output.find(">> CSL : Wait"), std::string::npos) << r.Output;
  }
}

}  // namespace
