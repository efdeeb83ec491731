// The whole road with the firmware: a blank DSK or HFE disk made as the menu makes it,
// BASIC saves a line spelling the DSK block tag onto it, the exit writes the file, and a
// fresh machine loads the program back from that file and lists the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/machine/emu_run.h"
#include "app/media/blank_media.h"
#include "app/media/media.h"
#include "tests/app/disk_write_fixture.h"
#include "tests/core/machine/disk_machine_fixture.h"

namespace {

using diskmachine::Boot_6128_With_Amsdos;
using machinetest::Run_Until_Line_After;
using machinetest::Run_Until_Screen_Shows;
using machinetest::Type;

class DiskWriteBackMachine : public diskwritetest::Disk_Write_Test, public testing::WithParamInterface<const char*> {};

TEST_P(DiskWriteBackMachine, ALineSavedOnABlankDiskListsAfterTheFileIsReloaded) {
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic_rom, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(cartridge, diskmachine::Cartridge_File);
  ASSERT_TRUE(Boot_6128_With_Amsdos()) << testsupport::Screen_Text();
  const auto path = root_ / "DISK" / GetParam();
  host::headless::Answer_File_Dialogs({path});
  ASSERT_EQ(File_Create_Blank_Disk(0), 1);
  Type("10 REM Track-Info\n");
  Type("SAVE\"T\"\n");
  ASSERT_TRUE(Run_Until_Line_After("SAVE\"T\"", "Ready", 10.0)) << testsupport::Screen_Text();
  EXPECT_FALSE(testsupport::Screen_Contains("fail")) << testsupport::Screen_Text();
  Emu_Save_Media_On_Exit();
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(Core_Disk_Get_Write_State(0));
  Empty_Drives();

  ASSERT_TRUE(Boot_6128_With_Amsdos()) << testsupport::Screen_Text();
  ASSERT_EQ(File_Load_Disk(0, 1, path), 1);
  Type("LOAD\"T\"\n");
  ASSERT_TRUE(Run_Until_Line_After("LOAD\"T\"", "Ready", 10.0)) << testsupport::Screen_Text();
  EXPECT_FALSE(testsupport::Screen_Contains("not found")) << testsupport::Screen_Text();
  Type("CLS:LIST\n");
  EXPECT_GT(Run_Until_Screen_Shows({"10 REM Track-Info"}, 3.0), 0.0) << testsupport::Screen_Text();
}

INSTANTIATE_TEST_SUITE_P(Blank, DiskWriteBackMachine, testing::Values("blank.dsk", "blank.hfe"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[6] == 'd' ? "Dsk" : "Hfe");
                         });

}  // namespace
