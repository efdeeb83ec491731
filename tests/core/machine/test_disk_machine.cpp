// The 6128's firmware and disc ROM working disk images through the floppy controller:
// catalogues (one disc as DSK and as HFE lists the same; an IPF image built from a DSK's
// sectors lists its file), a game loaded and started, and a program saved to a blank DSK
// or HFE disk that survives being written out and loaded into a fresh machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/core/machine/disk_machine_fixture.h"
#include "tests/support/media_kept.h"
#include "tests/support/rom_slots_kept.h"

namespace {

using diskmachine::Boot_6128_With_Amsdos;
using diskmachine::Request;
using machinetest::Run_Until_Line_After;
using machinetest::Run_Until_Screen_Shows;
using machinetest::Type;

// How many host colours the monitor's picture holds.
size_t Colours_On_Screen() {
  CoreParamOut out;
  Core_Get_Param_OUT(&out);
  std::set<uint32_t> colours(out.Frame_Buffer, out.Frame_Buffer + out.Frame_Buffer_Size / sizeof(uint32_t));
  return colours.size();
}

class DiskMachine : public testing::Test {
  testsupport::Rom_Slots_Kept slots_;
  testsupport::Media_Kept media_;
};

#define REQUIRE_6128_DISC_ROMS()                                   \
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");              \
  CPC_REQUIRE_TESTDATA(basic_rom, "roms/basic11_en.rom");          \
  CPC_REQUIRE_TESTDATA(cartridge, diskmachine::Cartridge_File);    \
  ASSERT_TRUE(Boot_6128_With_Amsdos()) << testsupport::Screen_Text()

TEST_F(DiskMachine, CatListsTheFileOfAStandardImage) {
  REQUIRE_6128_DISC_ROMS();
  CPC_REQUIRE_TESTDATA(path, "media/test-cat_standard.dsk");
  const std::vector<uint8_t> dsk = testsupport::Read_File(path);
  DiskInfo info;
  ASSERT_EQ(Core_Disk_Load_DSK_File(Request(0, dsk, u"test-cat_standard.dsk"), &info), 1);
  Type("CAT\n");
  ASSERT_TRUE(Run_Until_Line_After("K free", "Ready", 10.0)) << testsupport::Screen_Text();
  EXPECT_TRUE(testsupport::Screen_Contains("TEST-CAT.BAS")) << testsupport::Screen_Text();
}

TEST_F(DiskMachine, KungFuGunsRunsFromItsDisk) {
  REQUIRE_6128_DISC_ROMS();
  CPC_REQUIRE_TESTDATA(path, "media/kfguns.dsk");
  const std::vector<uint8_t> dsk = testsupport::Read_File(path);
  DiskInfo info;
  ASSERT_EQ(Core_Disk_Load_DSK_File(Request(0, dsk, u"kfguns.dsk"), &info), 1);
  Type("RUN\"kfguns\n");
  // Watch the screen while the game loads: any disc error shows for a moment at least.
  bool failed = false;
  for (int frame = 0; frame < 50 * 20; ++frame) {
    cpcdriver::Run_Frames(1);
    failed = failed || testsupport::Screen_Contains("Read fail") || testsupport::Screen_Contains("Bad command");
  }
  EXPECT_FALSE(failed);
  EXPECT_FALSE(testsupport::Screen_Contains("Ready")) << testsupport::Screen_Text();
  EXPECT_FALSE(testsupport::Screen_Contains("BASIC 1.1")) << testsupport::Screen_Text();
  // BASIC's screen holds four colours (border, paper, pen, the unlit edge); the game's
  // title picture (night sky, town, grass and its prompt) eight.
  EXPECT_GE(Colours_On_Screen(), 6u);
}

// A blank disk of either writable kind: the firmware saves a program onto it, the
// image is written out, and a fresh machine loads the program back from that file.
enum class Blank { Dsk, Hfe };

void PrintTo(Blank b, std::ostream* os) { *os << (b == Blank::Dsk ? "Dsk" : "Hfe"); }

class BlankDisk : public testing::TestWithParam<Blank> {
  testsupport::Rom_Slots_Kept slots_;
  testsupport::Media_Kept media_;
};

TEST_P(BlankDisk, ProgramSavedLoadsInAFreshMachine) {
  REQUIRE_6128_DISC_ROMS();
  const bool hfe = GetParam() == Blank::Hfe;
  DiskInfo info;
  ASSERT_TRUE(hfe ? Core_Disk_Create_Blank_HFE(Request(0, {}, u"blank.hfe"), &info)
                  : Core_Disk_Create_Blank(Request(0, {}, u"blank.dsk"), &info));
  Type("10 PRINT \"DISK OK\"\n");
  Type("SAVE\"T.BAS\"\n");
  ASSERT_TRUE(Run_Until_Line_After("SAVE\"T.BAS\"", "Ready", 10.0)) << testsupport::Screen_Text();
  EXPECT_FALSE(testsupport::Screen_Contains("fail")) << testsupport::Screen_Text();
  const std::vector<uint8_t> written = hfe ? diskmachine::Written_HFE(0) : diskmachine::Written_DSK(0);
  ASSERT_FALSE(written.empty());
  Core_Disk_Eject(0);

  // A new machine, the written image in its drive.
  ASSERT_TRUE(Boot_6128_With_Amsdos());
  ASSERT_EQ(hfe ? Core_Disk_Load_HFE_File(Request(0, written, u"t.hfe"), &info)
                : Core_Disk_Load_DSK_File(Request(0, written, u"t.dsk"), &info),
            1);
  Type("LOAD\"T.BAS\"\n");
  ASSERT_TRUE(Run_Until_Line_After("LOAD\"T.BAS\"", "Ready", 10.0)) << testsupport::Screen_Text();
  EXPECT_FALSE(testsupport::Screen_Contains("not found")) << testsupport::Screen_Text();
  Type("CLS:LIST\n");
  EXPECT_GT(Run_Until_Screen_Shows({"10 PRINT \"DISK OK\""}, 3.0), 0.0) << testsupport::Screen_Text();
}

INSTANTIATE_TEST_SUITE_P(DiskMachine, BlankDisk, testing::Values(Blank::Dsk, Blank::Hfe),
                         [](const testing::TestParamInfo<Blank>& info) {
                           return std::string(info.param == Blank::Dsk ? "Dsk" : "Hfe");
                         });

// What CAT prints for a disk image loaded into drive A of a freshly booted machine.
std::vector<std::string> Catalogue_Of(const std::vector<uint8_t>& image, bool hfe) {
  if (!Boot_6128_With_Amsdos()) return {"no boot"};
  DiskInfo info;
  const int32_t loaded = hfe ? Core_Disk_Load_HFE_File(Request(0, image, u"moody.hfe"), &info)
                             : Core_Disk_Load_DSK_File(Request(0, image, u"moody.dsk"), &info);
  if (loaded != 1) return {"refused"};
  Type("CLS:CAT\n");
  const bool listed = Run_Until_Line_After("K free", "Ready", 10.0);
  const std::vector<std::string> lines = listed ? testsupport::Screen_Text_Lines()
                                                : std::vector<std::string>{"no catalogue", testsupport::Screen_Text()};
  Core_Disk_Eject(0);  // the next start-up does not take the image out: release it here
  return lines;
}

TEST_F(DiskMachine, MoodyHfeAndDskGiveTheSameCatalogue) {
  REQUIRE_6128_DISC_ROMS();
  CPC_REQUIRE_TESTDATA(hfe_path, "media/moody.hfe");
  CPC_REQUIRE_TESTDATA(dsk_path, "media/moody.dsk");
  const std::vector<std::string> from_dsk = Catalogue_Of(testsupport::Read_File(dsk_path), false);
  const std::vector<std::string> from_hfe = Catalogue_Of(testsupport::Read_File(hfe_path), true);
  EXPECT_EQ(from_hfe, from_dsk);
  // A real listing: the drive line, at least one file, the free space.
  std::string all;
  for (const std::string& line : from_dsk) all += line + "\n";
  EXPECT_NE(all.find("Drive A: user  0"), std::string::npos) << all;
  EXPECT_NE(all.find("K free"), std::string::npos) << all;
  EXPECT_GE(from_dsk.size(), 4u) << all;
}

TEST_F(DiskMachine, CatOfAnIpfImageListsItsFile) {
  REQUIRE_6128_DISC_ROMS();
  CPC_REQUIRE_TESTDATA(path, "media/test-cat_standard.dsk");
  const std::vector<uint8_t> ipf = diskmachine::Ipf_Of_Standard_Dsk(testsupport::Read_File(path));
  ASSERT_FALSE(ipf.empty());
  DiskInfo info;
  ASSERT_EQ(Core_Disk_Load_IPF_File(Request(0, ipf, u"test-cat.ipf"), &info), 1);
  EXPECT_EQ(info.Tracks, 39);
  Type("CAT\n");
  ASSERT_TRUE(Run_Until_Line_After("K free", "Ready", 10.0)) << testsupport::Screen_Text();
  EXPECT_TRUE(testsupport::Screen_Contains("TEST-CAT.BAS")) << testsupport::Screen_Text();
  // The firmware may write to the disk in the drive, but an IPF image is never written
  // back: both writers refuse it and the kept file stays as it was loaded.
  Type("SAVE\"X\"\n");
  ASSERT_TRUE(Run_Until_Line_After("SAVE\"X\"", "Ready", 10.0)) << testsupport::Screen_Text();
  std::vector<uint8_t> out(ipf.size() + 1000000, 0);
  EXPECT_FALSE(Core_Disk_Write_DSK_File(out.data(), static_cast<uint32_t>(out.size()), 0, nullptr));
  EXPECT_FALSE(Core_Disk_Write_HFE_File(out.data(), static_cast<uint32_t>(out.size()), 0, nullptr));
  Core_Disk_Get_Disk_Info(0, &info);
  ASSERT_EQ(info.Image_Size, ipf.size());
  EXPECT_TRUE(std::equal(ipf.begin(), ipf.end(), info.Image));
}

}  // namespace
