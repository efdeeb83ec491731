// The SHAKER 2.6 scripts as people run them, through cpc-csl: five modules, each a chain of
// five scripts (each loading the next) that selects CRTC 0, 1, 2, 4 and last 3. A blank
// disk stands in for the suite's own under its name, and every wait is cut short; the
// keys are typed as the scripts say. On a 6128 and on a 6128 Plus alike, every script of
// each chain runs to its last line: a crtc_select the model cannot carry changes the model
// with a line, so the CRTC-3 script runs on a 6128 Plus and the others on a 6128 (chain C
// ends after its third script: the line that should load the fourth is a slip,
// "cls_load", passed over as an unknown command).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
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

// Every wait of the suite, cut to this many microseconds.
constexpr const char* Short_Wait = "20000";

std::vector<std::string> Lines_Of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool Starts_With(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ShakerChains : public testing::TestWithParam<char> {
 protected:
  void SetUp() override {
    suite_ = testsupport::TestData_Path("media/shaker-csl");
    if (!fs::is_directory(suite_)) GTEST_SKIP() << "test data missing: " << suite_.string() << " (set CPC_TESTDATA)";
    for (const char* rom : {"roms/os6128_en.rom", "roms/basic11_en.rom", "roms/amsdos_plus.rom",
                            "roms/system_cartridge_6128plus_en.cpr"}) {
      if (!fs::exists(testsupport::TestData_Path(rom))) GTEST_SKIP() << "test data missing: " << rom;
    }
  }
  // The script of this module that selects `crtc` (0 to 4).
  fs::path Script(int crtc) const {
    return suite_ / ("MODULE_" + std::string(1, GetParam())) / ("SHAKE26" + std::string(1, GetParam()) + "-" +
                                                                 std::to_string(crtc) + ".CSL");
  }
  std::string Script_Copy(int crtc) const { return root_ + "/CSL/" + Script(crtc).filename().string(); }
  // A root folder with the machine's configuration, the 25 scripts with their waits cut,
  // and the stand-in disk under the name the scripts insert.
  void Make_Root(bool plus) {
    root_ = scratch_.Path("root");
    fs::remove_all(root_);
    fs::create_directories(root_ + "/CSL");
    fs::create_directories(root_ + "/DISK");
    const auto data = [](const char* name) { return testsupport::TestData_Path(name).string(); };
    std::ofstream config(root_ + "/Brantlow_Config.txt", std::ios::binary);
    config << "COUNTRY=0;\nACTIVE_DRIVE=1;\nLANGUAGE=1;\nVIDEO_TYPE=1;\nACTIVE_TIMELAPSE=0;\n";
    if (plus) {
      config << "MODELE=4;\nCRTC_TYPE=3;\nTYPE_CARTRIDGE=0;\nROM_CARTRIDGE=" << data("roms/system_cartridge_6128plus_en.cpr")
             << ";\n";
    } else {
      config << "MODELE=2;\nCRTC_TYPE=1;\nROM_SYSTEM=" << data("roms/os6128_en.rom") << ";\nROM_BASIC="
             << data("roms/basic11_en.rom") << ";\nROM_AMSDOS=" << data("roms/amsdos_plus.rom") << ";\n";
    }
    config.close();
    // The models' own ROMs, under the names the model selection looks for: a crtc_select
    // the model cannot carry makes a 6128 a 6128 Plus, or a 6128 Plus a 6128.
    const std::pair<const char*, std::string> model_roms[] = {
        {"roms/os6128_en.rom", "/ROM/6128/OS_6128[ENG].rom"},
        {"roms/basic11_en.rom", "/ROM/6128/BASIC_6128[ENG].rom"},
        {"roms/amsdos_plus.rom", "/ROM/AMSDOS.rom"},
        {"roms/system_cartridge_6128plus_en.cpr", "/CPR/ROM/Burnin Rubber & Locomotive Basic_UK.cpr"},
    };
    for (const auto& [from, to] : model_roms) {
      fs::create_directories(fs::path(root_ + to).parent_path());
      fs::copy_file(data(from), root_ + to, fs::copy_options::overwrite_existing);
    }
    const std::vector<uint8_t> disk = testsupport::Blank_Data_Dsk();
    std::ofstream(root_ + "/DISK/shaker26.dsk", std::ios::binary)
        .write(reinterpret_cast<const char*>(disk.data()), static_cast<std::streamsize>(disk.size()));
    for (const auto& module : fs::directory_iterator(suite_)) {
      if (!module.is_directory()) continue;
      for (const auto& file : fs::directory_iterator(module.path())) {
        std::ofstream out(root_ + "/CSL/" + file.path().filename().string(), std::ios::binary);
        for (std::string line : Lines_Of(file.path())) {
          if (Starts_With(line, "wait ") || Starts_With(line, "wait\t")) {
            const size_t digits = line.find_first_of("0123456789");
            const size_t end = line.find_first_not_of("0123456789", digits);
            line.replace(digits, end == std::string::npos ? std::string::npos : end - digits, Short_Wait);
          }
          out << line << "\r\n";
        }
        ++copied_;
      }
    }
  }
  RunResult Run(int crtc) const {
    const std::string limit = std::to_string(600 * testsupport::Patience);
    return Run_Program(CPC_CSL_PATH, {"--config-file=" + root_, "--timeout=" + limit, Script_Copy(crtc)});
  }
  // What the scripts ask for, in the order they run: every key_output and every wait
  // (a wait is said as it begins), and the CRTC of each crtc_select as the core reports it.
  struct Asked {
    size_t keys = 0, waits = 0;
    std::string crtcs;
  };
  void Add(Asked& asked, int crtc) const {
    for (const std::string& line : Lines_Of(Script(crtc))) {
      if (Starts_With(line, "key_output ")) ++asked.keys;
      if (Starts_With(line, "wait ") || Starts_With(line, "wait\t")) ++asked.waits;
      if (Starts_With(line, "crtc_select ")) {
        const std::string name = line.substr(12, 2);
        const bool second = name == "1B" || name == "1b";
        asked.crtcs += ">> CSL : CRTC type " + name.substr(0, 1) + " version " + (second ? "1" : "0") + "\n";
      }
    }
  }
  static std::string Crtc_Lines(const std::string& output) {
    std::istringstream in(output);
    std::string lines;
    for (std::string line; std::getline(in, line);) {
      if (Starts_With(line, ">> CSL : CRTC type ")) lines += line + "\n";
    }
    return lines;
  }

  // The whole chain from its CRTC 0 script on the model `plus` names: every script runs to
  // its end (chain C's ends after its third, whose cls_load is a slip in the suite, passed
  // over as an unknown command). A crtc_select the model cannot carry changes the model,
  // with a line: the CRTC 3 script runs on a 6128 Plus, the others on a 6128.
  void Run_Chain(bool plus) {
    Make_Root(plus);
    ASSERT_EQ(copied_, 25);
    const bool slip = GetParam() == 'C';
    const std::vector<int> whole = slip ? std::vector<int>{0, 1, 2} : std::vector<int>{0, 1, 2, 4, 3};
    Asked asked;
    for (const int crtc : whole) Add(asked, crtc);
    const RunResult r = Run(0);
    // Chain C's unknown command is a fault; the others run clean.
    EXPECT_EQ(r.Exit_Code, slip ? 1 : 0) << r.Output;
    EXPECT_EQ(Count(r.Output, ">> CSL : Début Thread"), whole.size()) << r.Output;
    EXPECT_EQ(Count(r.Output, ">> CSL : Fin Thread"), whole.size()) << r.Output;
    // Every line of the scripts was carried out.
    EXPECT_EQ(Count(r.Output, ">> CSL : KEY_OUTPUT \n"), asked.keys);
    EXPECT_EQ(Count(r.Output, ">> CSL : Wait \n"), asked.waits);
    EXPECT_EQ(Crtc_Lines(r.Output), asked.crtcs);
    EXPECT_EQ(r.Output.find("Arrêt du script"), std::string::npos) << r.Output;
    // The lines that say what was odd: the model changes, and chain C's slip.
    std::string odd;
    if (plus) {
      odd += ">> CSL : " + Script_Copy(0) + " ligne 7 : crtc_select 0 : le CRTC 0 n'est pas celui d'un CPC Plus : "
             "le CPC 6128 Plus devient un CPC 6128\n";
    }
    if (!slip) {
      odd += ">> CSL : " + Script_Copy(3) + " ligne 7 : crtc_select 3 : le CRTC 3 est l'ASIC des CPC Plus : "
             "le CPC 6128 devient un CPC 6128 Plus\n";
    } else {
      const std::vector<std::string> lines = Lines_Of(Script(2));
      size_t at = 0;
      while (at < lines.size() && !Starts_With(lines[at], "cls_load")) ++at;
      ASSERT_LT(at, lines.size());
      odd += ">> CSL : " + Script_Copy(2) + " ligne " + std::to_string(at + 1) +
             " : commande inconnue : cls_load 'SHAKE26C-4'\n";
    }
    std::istringstream in(r.Output);
    std::string said;
    for (std::string line; std::getline(in, line);) {
      if (line.find(" ligne ") != std::string::npos) said += line + "\n";
    }
    EXPECT_EQ(said, odd) << r.Output;
  }

  fs::path suite_;
  Scratch scratch_;
  std::string root_;
  int copied_ = 0;
};

TEST_P(ShakerChains, OnA6128EveryScriptOfTheChainRunsToItsEnd) { Run_Chain(false); }

TEST_P(ShakerChains, OnA6128PlusEveryScriptOfTheChainRunsToItsEnd) { Run_Chain(true); }

INSTANTIATE_TEST_SUITE_P(Modules, ShakerChains, testing::Values('A', 'B', 'C', 'D', 'E'),
                         [](const testing::TestParamInfo<char>& info) { return std::string(1, info.param); });

}  // namespace
