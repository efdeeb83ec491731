// cpc_model in a script run by cpc-csl: a model whose cartridge cannot be read stops the
// script with a line and a non-zero exit, the model left as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/testdata.h"
#include "tests/tools/cpc_run_fixture.h"

namespace {

namespace fs = std::filesystem;
using cpcruntest::Run_Program;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SmallWaysOutCslModel, AModelWhoseCartridgeCannotBeReadStopsTheScript) {
  const fs::path os = testsupport::TestData_Path("roms/os6128_en.rom");
  const fs::path basic = testsupport::TestData_Path("roms/basic11_en.rom");
  if (!fs::exists(os) || !fs::exists(basic)) GTEST_SKIP() << "test data missing: roms/os6128_en.rom, basic11_en.rom";
  const Scratch scratch;
  const fs::path root = scratch.Path("model_root");
  struct Case {
    const char* script;
    int exit_code;
    const char* model;  // MODELE as the program writes it at its end
  };
  const Case cases[] = {
      {"csl_version 1.0\ncpc_model 6\nmemory_exp 3\n", 1, "MODELE=2;"},
      // A cartridge that is there: the model is taken and the script goes on.
      {"csl_version 1.0\ncpc_model 4\nmemory_exp 3\n", 0, "MODELE=4;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    fs::remove_all(root);
    Write(root / "Brantlow_Config.txt", "MODELE=2;\nCOUNTRY=0;\nACTIVE_DRIVE=1;\nLANGUAGE=1;\nVIDEO_TYPE=1;\nCRTC_TYPE=1;\n"
                                        "ACTIVE_TIMELAPSE=0;\nROM_SYSTEM=" + os.string() + ";\nROM_BASIC=" + basic.string() + ";\n");
    Write(root / "CSL/model.csl", c.script);
    const RunResult r =
        Run_Program(CPC_CSL_PATH, {"--config-file=" + root.string(), "--timeout=600", (root / "CSL/model.csl").string()});
    EXPECT_EQ(r.Exit_Code, c.exit_code) << r.Output;
    const bool stopped = c.exit_code != 0;
    EXPECT_EQ(r.Output.find(">> CSL : Erreur modele CPC : 6") != std::string::npos, stopped) << r.Output;
    EXPECT_EQ(r.Output.find("box: CSL : Erreur lors modèle CPC.") != std::string::npos, stopped) << r.Output;
    // The script stopped at the model: the line after it did not run.
    EXPECT_EQ(r.Output.find(">> CSL : MEMORY_EXP") == std::string::npos, stopped) << r.Output;
    EXPECT_NE(Read(root / "Brantlow_Config.txt").find(c.model), std::string::npos) << Read(root / "Brantlow_Config.txt");
  }
  fs::remove_all(root);
}

}  // namespace
