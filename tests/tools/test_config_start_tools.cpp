// What the configuration file gives a whole run of cpc-csl: an empty file starts the
// default 6128 from the ROMs the build ships, as no file does; a Plus whose configured
// cartridge is missing runs the BASIC cartridge and the file it writes at its end still
// names the cartridge, which the next run loads once its file is back. A file that
// cannot be written at the end is kept whole, and said.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/patience.h"
#include "tests/tools/cpc_run_fixture.h"

namespace {

namespace fs = std::filesystem;
using cpcruntest::Run_Program;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

class Config_Start_Tool : public testing::Test {
 protected:
  void SetUp() override {
    shipped_ = fs::path(CPC_CSL_PATH).parent_path().parent_path() / "share" / "brantlow";
    if (!fs::exists(shipped_ / "ROM" / "6128" / "OS_6128[ENG].rom") ||
        !fs::exists(shipped_ / "CPR" / "ROM" / "Cartouche Basic Amstrad_EN.cpr")) {
      GTEST_SKIP() << "the build ships no ROMs in " << shipped_;
    }
    root_ = scratch_.Path("root");
    fs::create_directories(root_);
  }
  static void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  RunResult Run(const std::string& script) {
    Write(root_ / "CSL" / "run.csl", script);
    return Run_Program(CPC_CSL_PATH, {"--config-file=" + root_.string(),
                                      "--timeout=" + std::to_string(120 * testsupport::Patience),
                                      (root_ / "CSL" / "run.csl").string()});
  }
  // The screen's rows of a snapshot, as cpc-run shows them on the shipped ROMs.
  static std::vector<std::string> Screen_Of(const fs::path& snapshot, const char* model) {
    const RunResult r =
        Run_Program(CPC_RUN_PATH, {"--model", model, "--sna", snapshot.string(), "--frames", "1", "--screen-text"});
    std::vector<std::string> rows;
    std::istringstream in(r.Output);
    bool screen = false;
    for (std::string line; std::getline(in, line);) {
      if (screen) rows.push_back(line);
      if (line == "screen:") screen = true;
    }
    return rows;
  }
  static bool Has(const std::vector<std::string>& rows, const std::string& text) {
    for (const std::string& row : rows) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }
  Scratch scratch_;
  fs::path shipped_, root_;
};

using EmptyConfiguration = Config_Start_Tool;

TEST_F(EmptyConfiguration, AnEmptyFileStartsThe6128AtItsPrompt) {
  for (const char* text : {"", "\r\n \r\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    fs::remove_all(root_);
    Write(root_ / "Brantlow_Config.txt", text);
    const RunResult r = Run("csl_version 1.0\nwait 2000000\nkey_output 'print 6*7\\(RET)'\nwait 500000\n"
                            "snapshot_name 'state'\nsnapshot\n");
    ASSERT_EQ(r.Exit_Code, 0) << r.Output;
    EXPECT_NE(r.Output.find("Fichier de configuration vide : " + (root_ / "Brantlow_Config.txt").string() +
                            " ! Valeurs par défaut \n"),
              std::string::npos)
        << r.Output;
    const auto rows = Screen_Of(root_ / "SNA" / "state.sna", "6128");
    EXPECT_TRUE(Has(rows, "BASIC 1.1")) << r.Output;
    EXPECT_TRUE(Has(rows, " 42")) << r.Output;
    // The file written at the end is a whole configuration of the default machine.
    EXPECT_NE(Read(root_ / "Brantlow_Config.txt").find("MODELE=2;"), std::string::npos);
  }
}

using CartridgeNameKept = Config_Start_Tool;

TEST_F(CartridgeNameKept, TheNextRunLoadsTheCartridgeOnceItsFileIsBack) {
  const fs::path game = root_ / "jeux" / "jeu.cpr";
  Write(root_ / "Brantlow_Config.txt", "MODELE=4;\nCRTC_TYPE=3;\nLANGUAGE=1;\nACTIVE_TIMELAPSE=0;\nTYPE_CARTRIDGE=0;\n"
                                       "ROM_CARTRIDGE=" + game.string() + ";\n");
  const RunResult first = Run("csl_version 1.0\nwait 1000\n");
  ASSERT_EQ(first.Exit_Code, 0) << first.Output;
  EXPECT_NE(first.Output.find(">> Cartouche absente : démarrage sur la cartouche BASIC "), std::string::npos)
      << first.Output;
  EXPECT_NE(Read(root_ / "Brantlow_Config.txt").find("\nROM_CARTRIDGE=" + game.string() + ";"), std::string::npos)
      << Read(root_ / "Brantlow_Config.txt");

  // The drive mounted again: the cartridge (a copy of the BASIC one here) is loaded.
  fs::create_directories(game.parent_path());
  fs::copy_file(shipped_ / "CPR" / "ROM" / "Cartouche Basic Amstrad_EN.cpr", game);
  const RunResult next = Run("csl_version 1.0\nwait 1000\n");
  ASSERT_EQ(next.Exit_Code, 0) << next.Output;
  EXPECT_NE(next.Output.find(">> Chargement cartouche Ok : " + game.string() + "\n"), std::string::npos)
      << next.Output;
  EXPECT_EQ(next.Output.find("Cartouche absente"), std::string::npos) << next.Output;
}

using ConfigNotWritten = Config_Start_Tool;

// A configuration that cannot be written at the run's end is left whole, and said: its
// reason on the output, and its box. The script's work is done: the exit code is its own.
TEST_F(ConfigNotWritten, AReadOnlyConfigurationIsKeptAndSaidInItsBox) {
  const std::string before = "MODELE=2;\r\nCRTC_TYPE=0;\r\n";
  Write(root_ / "Brantlow_Config.txt", before);
  fs::permissions(root_ / "Brantlow_Config.txt", fs::perms::owner_read);
  const RunResult r = Run("csl_version 1.0\ncrtc_select 1\nwait 1000\n");
  fs::permissions(root_ / "Brantlow_Config.txt", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(r.Exit_Code, 0) << r.Output;
  EXPECT_EQ(Read(root_ / "Brantlow_Config.txt"), before);
  EXPECT_NE(r.Output.find(">> Configuration non enregistrée, le fichier reste tel quel ("), std::string::npos)
      << r.Output;
  EXPECT_NE(r.Output.find("box: Impossible d'enregistrer le fichier configuration : "), std::string::npos) << r.Output;
}

}  // namespace
