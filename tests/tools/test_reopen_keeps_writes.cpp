// A script that puts the drive's own file in again keeps what the drive wrote to it: the
// disk goes to its file first and the file is read after that, so BASIC's second SAVE
// is written beside the first, not over a disk read before the first reached the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/core/machine/disk_machine_fixture.h"
#include "tests/support/patience.h"
#include "tests/tools/cpc_run_fixture.h"

namespace {

namespace fs = std::filesystem;
using cpcruntest::Data;
using cpcruntest::RunResult;

void Write_Text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The file holds the catalogue entry AMSDOS writes for NAME.BAS.
bool Holds(const std::string& path, std::string name) {
  name.resize(8, ' ');
  name += "BAS";
  const std::vector<uint8_t> bytes = testsupport::Read_File(path);
  return std::search(bytes.begin(), bytes.end(), name.begin(), name.end()) != bytes.end();
}

TEST(ReopenKeepsWrites, CslInsertingTheSameDiskAgainKeepsBothSaves) {
  for (const char* file : {"roms/os6128_en.rom", "roms/basic11_en.rom", diskmachine::Cartridge_File,
                           "media/test-cat_standard.dsk"}) {
    if (!fs::exists(testsupport::TestData_Path(file))) GTEST_SKIP() << "test data missing: " << file;
  }
  cpcruntest::Scratch scratch;
  const std::string amsdos = scratch.Write("amsdos.rom", diskmachine::Amsdos_From_Cartridge());
  const std::string root = scratch.Path("root");
  Write_Text(fs::path(root) / "Brantlow_Config.txt",
             "MODELE=2;\nCOUNTRY=0;\nACTIVE_DRIVE=1;\nLANGUAGE=1;\nCRTC_TYPE=1;\nACTIVE_TIMELAPSE=0;\nROM_SYSTEM=" +
                 Data("roms/os6128_en.rom") + ";\nROM_BASIC=" + Data("roms/basic11_en.rom") + ";\nROM_AMSDOS=" + amsdos +
                 ";\n");
  fs::create_directories(root + "/DISK");
  const std::string disk = scratch.Write("root/DISK/same.dsk",
                                         testsupport::Read_File(testsupport::TestData_Path("media/test-cat_standard.dsk")));
  Write_Text(fs::path(root) / "CSL" / "test.csl",
             "csl_version 1.0\nreset\nwait 2000000\ndisk_insert 'same.dsk'\nkey_output 'save\"one\\(RET)'\n"
             "wait 3000000\ndisk_insert 'same.dsk'\nkey_output 'save\"two\\(RET)'\nwait 3000000\n");
  const int timeout = 120 * testsupport::Patience;
  const RunResult r =
      cpcruntest::Run_Forked(CPC_CSL_PATH, {"--config-file=" + root, "--timeout=" + std::to_string(timeout), root + "/CSL/test.csl"},
                             {}, timeout + 60 * testsupport::Patience);
  EXPECT_EQ(r.Exit_Code, 0) << r.Output;
  EXPECT_TRUE(Holds(disk, "ONE")) << r.Output;
  EXPECT_TRUE(Holds(disk, "TWO")) << r.Output;
}

}  // namespace
