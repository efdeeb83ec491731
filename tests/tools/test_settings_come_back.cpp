// What a script stores in the configuration comes back at the next start as it was
// stored: the ROMs it loaded load again from where they were, with no line and no box,
// whether the configuration folder was given as a relative or an absolute folder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testdata.h"
#include "tests/tools/cpc_run_fixture.h"

namespace {

namespace fs = std::filesystem;
using cpcruntest::RunResult;
using cpcruntest::Run_Forked;
using cpcruntest::Scratch;

void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's lines by key (the key is what precedes "=").
std::map<std::string, std::string> Lines(const std::string& text) {
  std::map<std::string, std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) lines[line.substr(0, equals)] = line;
  }
  return lines;
}

// An upper ROM image told apart by its seed (a foreground ROM with no commands).
std::vector<uint8_t> Upper_Rom(uint8_t seed) {
  std::vector<uint8_t> rom(16384, seed);
  rom[0] = 1;
  rom[1] = rom[2] = rom[3] = 0;
  return rom;
}

TEST(SettingsComeBack, WhatAScriptStoresLoadsAgainAtTheNextStart) {
  const fs::path os = testsupport::TestData_Path("roms/os6128_en.rom");
  const fs::path basic = testsupport::TestData_Path("roms/basic11_en.rom");
  if (!fs::exists(os) || !fs::exists(basic)) GTEST_SKIP() << "test data missing: roms/os6128_en.rom, basic11_en.rom";
  const Scratch scratch;
  const fs::path work = scratch.Path("come_back");
  struct Case {
    const char* what;
    std::string root, other;  // the configuration folder and a second ROM folder, as given
  };
  const Case cases[] = {
      {"relative folders", "cfgrel", "otherrel/"},
      {"absolute folders", (work / "cfgabs").string(), (work / "otherabs").string() + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path root = work / c.root;  // the same folder whichever way it was given
    const fs::path other = work / c.other;
    Write(root / "ROM/AMSDOS.rom", Upper_Rom(0x41));
    Write(root / "ROM/os.rom", testsupport::Read_File(os));
    Write(root / "ROM/basic.rom", testsupport::Read_File(basic));
    Write(other / "extra.rom", Upper_Rom(0x42));
    Write(other / "os2.rom", testsupport::Read_File(os));
    const std::string config =
        "MODELE=2;\nCOUNTRY=0;\nACTIVE_DRIVE=1;\nLANGUAGE=1;\nVIDEO_TYPE=1;\nCRTC_TYPE=1;\nACTIVE_TIMELAPSE=0;\n"
        "ROM_SYSTEM=os.rom;\nROM_BASIC=basic.rom;\n";
    Write(root / "Brantlow_Config.txt", std::vector<uint8_t>(config.begin(), config.end()));
    const std::string script =
        "csl_version 1.0\ncrtc_select 2\nmemory_exp 3\nrom_config u 5 AMSDOS.rom\nrom_config u 0 basic.rom\n"
        "rom_config l 0 os.rom\nrom_dir '" + c.other + "'\nrom_config u 6 extra.rom\nrom_config l 0 os2.rom\n";
    Write(root / "CSL/store.csl", std::vector<uint8_t>(script.begin(), script.end()));
    Write(root / "CSL/start.csl", {'c', 's', 'l', '_', 'v', 'e', 'r', 's', 'i', 'o', 'n', ' ', '1', '.', '0', '\n'});
    const auto in_work = [&work] {
      if (chdir(work.c_str()) != 0) _exit(126);
    };
    const auto run = [&](const char* name) {
      return Run_Forked(CPC_CSL_PATH, {"--config-file=" + c.root, "--timeout=600", (fs::path(c.root) / "CSL" / name).string()},
                        in_work);
    };

    const RunResult stored = run("store.csl");
    ASSERT_EQ(stored.Exit_Code, 0) << stored.Output;
    const std::string written = Read(root / "Brantlow_Config.txt");
    ASSERT_NE(written.find("EXTERNAL_ROM_5 ="), std::string::npos) << written;
    ASSERT_NE(written.find("EXTERNAL_ROM_6 ="), std::string::npos) << written;

    // The next start: every ROM loads, nothing is refused, no box; and the file it
    // writes at its end holds what the first run stored.
    const RunResult next = run("start.csl");
    EXPECT_EQ(next.Exit_Code, 0) << next.Output;
    for (const char* word : {"Erreur", "rreur Chargement", ">> Fichier de configuration", "box:", "introuvable"}) {
      EXPECT_EQ(next.Output.find(word), std::string::npos) << word << "\n" << next.Output;
    }
    for (const char* line : {"Chargement ROM EXTERNE5OK", "Chargement ROM EXTERNE6OK"}) {
      EXPECT_NE(next.Output.find(line), std::string::npos) << line << "\n" << next.Output;
    }
    const auto before = Lines(written);
    const auto after = Lines(Read(root / "Brantlow_Config.txt"));
    for (const auto& [key, line] : before) {
      if (key == "FRQ_CPU") continue;  // measured again at every start
      const auto it = after.find(key);
      EXPECT_TRUE(it != after.end() && it->second == line) << line << " came back as "
                                                            << (it == after.end() ? "nothing" : it->second);
    }
  }
  fs::remove_all(work);
}

}  // namespace
