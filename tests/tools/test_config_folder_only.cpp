// With --config-file=DIR the program makes its work folders in DIR and nowhere else: not
// beside the program, not in the user's home, and it says nothing about folders it would
// have made there, even where neither can be written. cpc-csl runs the program's own
// start-up; a copy of it is run from a folder of the test's own, laid out as a program
// folder that can be written, or as an installed program (bin beside share/brantlow,
// whose default root is in the home).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/patience.h"
#include "tests/tools/cpc_run_fixture.h"

namespace {

namespace fs = std::filesystem;
using cpcruntest::Run_Forked;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every entry below `folder`, as paths relative to it.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    names.push_back(fs::relative(it->path(), folder).string());
  }
  return names;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += n + "\n";
  return out;
}

TEST(ConfigFolderOnly, NothingIsMadeOrSaidOutsideTheConfigurationFolder) {
#ifndef CPC_CSL_PATH
  GTEST_SKIP() << "cpc-csl is not built";
#else
  REQUIRE_6128_ROMS();
  struct Case {
    const char* name;
    bool installed;       // bin/ beside share/brantlow: the default root is in the home
    bool home_writable;   // else the home lies under a file, where nobody can make a folder
  };
  const Case cases[] = {
      {"a program folder that can be written", false, true},
      {"an installed program and a home that can be written", true, true},
      {"an installed program and a home that cannot be written", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    const fs::path base = scratch.Path("");
    const fs::path program_folder = c.installed ? base / "inst" / "bin" : base / "prog";
    fs::create_directories(program_folder);
    if (c.installed) fs::create_directories(base / "inst" / "share" / "brantlow");
    const fs::path program = program_folder / "cpc-csl";
    fs::copy_file(CPC_CSL_PATH, program);
    fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
    // A home under a regular file cannot be made, whatever the user's rights (root's too).
    Write(base / "not_a_folder", "x");
    const fs::path home = c.home_writable ? base / "home" : base / "not_a_folder" / "home";
    if (c.home_writable) fs::create_directories(home);

    const fs::path dir = base / "cfg";
    Write(dir / "Brantlow_Config.txt", "MODELE=2;\nCOUNTRY=0;\nLANGUAGE=1;\nACTIVE_TIMELAPSE=0;\nROM_SYSTEM=" +
                                           os_rom.string() + ";\nROM_BASIC=" + basic_rom.string() + ";\n");
    Write(dir / "CSL" / "t.csl", "csl_version 1.0\nwait 1000\n");
    const RunResult r = Run_Forked(
        program.string(),
        {"--config-file=" + dir.string(), "--timeout=" + std::to_string(120 * testsupport::Patience),
         (dir / "CSL" / "t.csl").string()},
        [&home] {
          setenv("HOME", home.c_str(), 1);
          unsetenv("XDG_DATA_HOME");
        });
    EXPECT_EQ(r.Exit_Code, 0) << r.Output;
    EXPECT_EQ(Joined(Entries(program_folder)), "cpc-csl\n") << r.Output;
    if (c.installed) {
      EXPECT_EQ(Joined(Entries(base / "inst" / "share")), "brantlow\n");
    }
    if (c.home_writable) {
      EXPECT_EQ(Joined(Entries(home)), "") << r.Output;
    }
    EXPECT_EQ(r.Output.find("Erreur lors de la création du répertoire"), std::string::npos) << r.Output;
    // The configuration folder has its work folders, and the lines say where they were made.
    for (const char* name : {"ROM", "DISK", "TAPE", "CPR", "SCREEN", "SNA", "CSL", "FILE"}) {
      EXPECT_TRUE(fs::is_directory(dir / name)) << name;
    }
    EXPECT_NE(r.Output.find("Création du répertoire DSK :" + (dir / "DISK").string()), std::string::npos) << r.Output;
    for (const std::string& line : {(program_folder / "DISK").string(), home.string() + "/"}) {
      EXPECT_EQ(r.Output.find(line), std::string::npos) << line << "\n" << r.Output;
    }
  }
#endif
}

}  // namespace
