// cpc-csl carries out a script line whose odd argument its command gives a meaning to,
// says what was odd on one line, goes on with the lines after it and exits with 0.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/blank_dsk.h"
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
    amsdos_ = testsupport::TestData_Path("roms/amsdos_plus.rom").string();
    if (!fs::exists(os_) || !fs::exists(basic_) || !fs::exists(amsdos_)) {
      GTEST_SKIP() << "test data missing: roms/os6128_en.rom, basic11_en.rom, amsdos_plus.rom";
    }
  }
  // A root folder with a configuration naming the 6128 ROMs and its disc ROM, a blank
  // disk, and the script.
  std::string Csl_Root(const std::string& script) const {
    const std::string root = scratch_.Path("root");
    fs::create_directories(root + "/CSL");
    fs::create_directories(root + "/DISK");
    std::ofstream(root + "/Brantlow_Config.txt", std::ios::binary)
        << "MODELE=2;\nCOUNTRY=0;\nACTIVE_DRIVE=1;\nLANGUAGE=1;\nVIDEO_TYPE=1;\nCRTC_TYPE=1;\nACTIVE_TIMELAPSE=0;\n"
           "ROM_SYSTEM=" << os_ << ";\nROM_BASIC=" << basic_ << ";\nROM_AMSDOS=" << amsdos_ << ";\n";
    const std::vector<uint8_t> disk = testsupport::Blank_Data_Dsk();
    std::ofstream(root + "/DISK/cat.dsk", std::ios::binary).write(reinterpret_cast<const char*>(disk.data()), disk.size());
    std::ofstream(root + "/CSL/test.csl", std::ios::binary) << script;
    return root;
  }
  Scratch scratch_;
  std::string os_, basic_, amsdos_;
};

TEST_F(RefusalsSaidTools, CpcCslCarriesOutALineWithAnOddArgumentAndExitsWithZero) {
  struct Row {
    const char* line;  // the odd one last
    const char* said;
  };
  const Row rows[] = {
      {"keyboard_write", "keyboard_write : sans valeur : toutes les touches relâchées"},
      {"tape_play now", "tape_play : argument 'now' ignoré"},
      {"key_output 'x\\(FOO)'", "key_output : '\\(FOO)' n'est pas une touche de la table : tapé caractère par caractère"},
      // Counted once: the catalogue, typed once BASIC is ready, turns the motor on, then off.
      {"wait 2000000\ndisk_insert 'cat.dsk'\nkey_delay 40000 40000 40000\nkey_output 'cat\\(RET)'\nwait_driveonoff -5",
       "wait_driveonoff : '-5' n'est pas un nombre : 1 fois"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const std::string lines = row.line;
    const std::string root = Csl_Root("csl_version 1.0\n" + lines + "\nwait 1000\n");
    // A run that waits where it must not ends at its own time-out, with another code.
    const std::string limit = std::to_string(60 * testsupport::Patience);
    const RunResult r = Run_Program("timeout", {"-s", "KILL", std::to_string(120 * testsupport::Patience), CPC_CSL_PATH,
                                                "--config-file=" + root, "--timeout=" + limit, root + "/CSL/test.csl"});
    EXPECT_EQ(r.Exit_Code, 0) << r.Output;
    const std::string line = std::to_string(2 + std::count(lines.begin(), lines.end(), '\n'));
    EXPECT_NE(r.Output.find(">> CSL : " + root + "/CSL/test.csl ligne " + line + " : " + row.said + "\n"), std::string::npos)
        << r.Output;
    // The line after it ran.
    EXPECT_NE(r.Output.find(">> CSL : Wait \n"), std::string::npos) << r.Output;
  }
}

}  // namespace
