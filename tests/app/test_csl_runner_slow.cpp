// A script that loads a game from its disc and takes its picture: the game's screen, and
// the same picture byte for byte when the script runs again (every wait of a script
// stops the machine on the same frame).

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/config/folders.h"
#include "app/script/csl_runner.h"
#include "tests/app/csl_fixture.h"
#include "tests/support/testdata.h"

namespace {

using apptest::Write_Bytes;

class CslRunner : public apptest::Csl_Test {};

TEST_F(CslRunner, KfgunsFromItsDiscGivesTheSamePictureTwice) {
  CPC_REQUIRE_TESTDATA(dsk, "media/kfguns.dsk");
  CPC_REQUIRE_TESTDATA(amsdos, "roms/amsdos_plus.rom");
  CSL_REQUIRE_6128();
  Write_Bytes(Path_Disk_Folder / "kfguns.dsk", testsupport::Read_File(dsk));
  // The disc ROM goes in first; the hard reset then starts the machine with it.
  const std::string script = "; Kung Fu Guns\r\ncsl_version 1.1\r\nrom_dir '" + amsdos.parent_path().string() +
                             "/'\r\nrom_config u 7 amsdos_plus.rom\r\nreset\r\nwait 2000000\r\n"
                             "disk_insert 'kfguns.dsk'\r\nkey_delay 70000 70000 400000\r\n"
                             "key_output 'RUN\"kfguns\\(RET)'\r\nwait 18000000\r\n"
                             "screenshot_name 'kfguns'\r\nscreenshot\r\n";
  const std::filesystem::path picture = Path_Screen_Folder / "kfguns.bmp";
  std::vector<std::vector<uint8_t>> pictures;
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(Run("kfguns", script)) << Log();
    EXPECT_TRUE(Logged(">> CSL : Chargement fichier DSK : " + (Path_Disk_Folder / "kfguns.dsk").string() + " Ok \r\n"));
    EXPECT_EQ(CSL_Screenshot_Name(), picture.string());
    pictures.push_back(testsupport::Read_File(picture));
    std::filesystem::remove(picture);
  }
  // The window's picture with its menu band, as F2 takes it.
  ASSERT_GE(pictures[0].size(), 54u);
  const auto le32 = [&](size_t at) {
    return pictures[0][at] | pictures[0][at + 1] << 8 | pictures[0][at + 2] << 16 | pictures[0][at + 3] << 24;
  };
  ASSERT_EQ(pictures[0].size(), 54u + static_cast<size_t>(le32(18)) * le32(22) * 4u);
  EXPECT_GT(le32(22), 540);
  EXPECT_EQ(pictures[0][0], 'B');
  EXPECT_EQ(pictures[0][1], 'M');
  EXPECT_TRUE(pictures[0] == pictures[1]) << "the two runs pictured different screens";
  // The game's screen, not BASIC's two inks and border.
  std::set<uint32_t> colours;
  for (size_t at = 54; at + 3 < pictures[0].size(); at += 4) {
    colours.insert(pictures[0][at] | pictures[0][at + 1] << 8 | pictures[0][at + 2] << 16);
  }
  EXPECT_GE(colours.size(), 5u);
}

}  // namespace
