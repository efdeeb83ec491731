// The SHAKER 2.6 scripts as people run them, through cpc-csl: five modules, each a chain of
// five scripts (each loading the next) that selects CRTC 0, 1, 2, 4 and last 3. A data
// disk stands in for the suite's own under its name, holding a BASIC program under each
// module's name, and every wait is cut short; the keys are typed as the scripts say. On a
// 6128 every script of each chain runs to its last line on that 6128, the CRTC 3 script
// on the ASIC's CRTC (chain C ends after its third script: the line that should load the
// fourth is a slip, "cls_load", passed over as an unknown command). A 6128 Plus, which
// runs on the ASIC alone, stops each chain at its first crtc_select 0 with the report.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/shaker_disk.h"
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
    const std::vector<uint8_t> disk = testsupport::Shaker_Stand_In_Disk();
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

  // The whole chain from its CRTC 0 script on a 6128: every script runs to its end on that
  // 6128 (chain C's ends after its third, whose cls_load is a slip in the suite, passed
  // over as an unknown command), each crtc_select said in order, the model never changed.
  void Run_Chain_On_6128() {
    Make_Root(false);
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
    if (!slip) {
      EXPECT_TRUE(Ends_With(Crtc_Lines(r.Output), ">> CSL : CRTC type 3 version 0\n")) << r.Output;
    }
    EXPECT_EQ(r.Output.find("Arrêt du script"), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find("devient un"), std::string::npos) << r.Output;
    // The only line that says what was odd: chain C's slip.
    std::string odd;
    if (slip) {
      const std::vector<std::string> lines = Lines_Of(Script(2));
      size_t at = 0;
      while (at < lines.size() && !Starts_With(lines[at], "cls_load")) ++at;
      ASSERT_LT(at, lines.size());
      odd += ">> CSL : " + Script_Copy(2) + " ligne " + std::to_string(at + 1) +
             " : commande inconnue : cls_load 'SHAKE26C-4'\n";
    }
    EXPECT_EQ(Said(r.Output), odd) << r.Output;
    // The machine ended as the 6128 it started.
    const std::string config = Read(root_ + "/Brantlow_Config.txt");
    EXPECT_NE(config.find("MODELE=2;"), std::string::npos) << config;
  }

  // From a 6128 Plus the chain stops at its first line, the CRTC 0 script's crtc_select 0,
  // with the report: a Plus runs on the ASIC alone.
  void Run_Chain_On_6128_Plus() {
    Make_Root(true);
    const RunResult r = Run(0);
    EXPECT_EQ(r.Exit_Code, 1) << r.Output;
    EXPECT_EQ(Count(r.Output, ">> CSL : Début Thread"), 1u) << r.Output;
    EXPECT_EQ(Crtc_Lines(r.Output), "") << r.Output;
    EXPECT_NE(r.Output.find(">> CSL : Erreur type CRTC : pas de CRTC 0 sur un CPC 6128 Plus, qui lit son firmware dans "
                            "sa cartouche par l'ASIC (CRTC 3) ; cpc_model 0, 1 ou 2 choisit un CPC classique\n"),
              std::string::npos)
        << r.Output;
    EXPECT_NE(r.Output.find(">> CSL : Arrêt du script " + Script_Copy(0) + " ligne 7 : crtc_select 0\n"),
              std::string::npos)
        << r.Output;
    EXPECT_NE(r.Output.find("box: CSL : Erreur lors de la sélection du CRTC."), std::string::npos) << r.Output;
    EXPECT_EQ(Count(r.Output, ">> CSL : KEY_OUTPUT \n"), 0u) << r.Output;
    const std::string config = Read(root_ + "/Brantlow_Config.txt");
    EXPECT_NE(config.find("MODELE=4;"), std::string::npos) << config;
    EXPECT_NE(config.find("CRTC_TYPE=3;"), std::string::npos) << config;
  }
  static bool Ends_With(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  }
  // The lines that say what was odd or wrong, with the script and its line.
  static std::string Said(const std::string& output) {
    std::istringstream in(output);
    std::string said;
    for (std::string line; std::getline(in, line);) {
      if (line.find(" ligne ") != std::string::npos) said += line + "\n";
    }
    return said;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path suite_;
  Scratch scratch_;
  std::string root_;
  int copied_ = 0;
};

TEST_P(ShakerChains, OnA6128EveryScriptOfTheChainRunsToItsEndOnThat6128) { Run_Chain_On_6128(); }

TEST_P(ShakerChains, OnA6128PlusTheChainStopsAtItsFirstClassicCrtc) { Run_Chain_On_6128_Plus(); }

INSTANTIATE_TEST_SUITE_P(Modules, ShakerChains, testing::Values('A', 'B', 'C', 'D', 'E'),
                         [](const testing::TestParamInfo<char>& info) { return std::string(1, info.param); });

}  // namespace
