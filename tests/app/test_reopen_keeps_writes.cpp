// The drive's own file opened again keeps what the drive wrote: the disk's changes go to
// the file first, and the file is read after that write, so the drive then holds them
// and a later write-back keeps them. BASIC saves ONE, the same file is opened again by
// each way a user has (its name, F5 and its dialog, a drop, --file=), BASIC saves TWO,
// and the file ends with both.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/base/window_ids.h"
#include "app/config/settings.h"
#include "app/media/disk_save.h"
#include "app/media/media.h"
#include "app/ui/cmdline.h"
#include "app/ui/main_window.h"
#include "core/Core.h"
#include "host/host.h"
#include "tests/app/disk_write_fixture.h"
#include "tests/core/machine/disk_machine_fixture.h"
#include "tests/support/testdata.h"

namespace {

using apptest::Write_Bytes;
using diskwritetest::Bytes_Of;

class ReopenKeepsWrites : public diskwritetest::Disk_Window_Test {
 protected:
  void SetUp() override {
    Disk_Window_Test::SetUp();
    active_drive_ = Setting_Active_Drive;
    Setting_Active_Drive = 1;
    Setting_Backup_Floppy_A = 0;
  }
  void TearDown() override {
    host::headless::Answer_Boxes({});
    host::headless::Answer_File_Dialogs({});
    Setting_Active_Drive = active_drive_;
    Disk_Window_Test::TearDown();
  }

 public:
  // BASIC saves a one-line program under `name` onto the disk in drive A.
  static bool Save_Program(const std::string& name) {
    const std::string command = "SAVE\"" + name + "\"";
    machinetest::Type("10 REM " + name + "\n");
    machinetest::Type(command + "\n");
    return machinetest::Run_Until_Line_After(command, "Ready", 10.0) && !testsupport::Screen_Contains("fail") &&
           !testsupport::Screen_Contains("missing");
  }
  // The file holds the catalogue entry AMSDOS writes for NAME.BAS.
  static bool Holds(const std::filesystem::path& path, std::string name) {
    name.resize(8, ' ');
    name += "BAS";
    const std::vector<uint8_t> bytes = Bytes_Of(path);
    return std::search(bytes.begin(), bytes.end(), name.begin(), name.end()) != bytes.end();
  }

  uint32_t active_drive_ = 0;
};

struct Way {
  const char* name;
  std::function<void(const std::filesystem::path&)> open_again;
};

TEST_F(ReopenKeepsWrites, EveryWayTheDrivesOwnFileIsOpenedAgain) {
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic_rom, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(cartridge, diskmachine::Cartridge_File);
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  const std::vector<uint8_t> data_disk = testsupport::Read_File(dsk);

  const Way ways[] = {
      {"by its name", [](const std::filesystem::path& disk) { EXPECT_EQ(File_Load_Disk(0, 1, disk), 1); }},
      {"F5",
       [](const std::filesystem::path& disk) {
         host::headless::Answer_File_Dialogs({disk});
         host::headless::Key(App_Main_Window, 0x74, true);
         host::headless::Key(App_Main_Window, 0x74, false);
       }},
      {"drop", [](const std::filesystem::path& disk) { host::headless::Drop(App_Main_Window, Main_Video_Id, {disk}); }},
      {"--file=",
       [](const std::filesystem::path& disk) {
         CommandLineRequest request;
         Cmdline_Parse("--file=" + disk.string(), request, 0);
         Cmdline_Apply_Request(request);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    Empty_Drives();
    const auto disk = root_ / "mine.dsk";
    Write_Bytes(disk, data_disk);
    ASSERT_TRUE(diskmachine::Boot_6128_With_Amsdos()) << testsupport::Screen_Text();
    ASSERT_EQ(File_Load_Disk(0, 1, disk), 1);
    ASSERT_TRUE(Save_Program("ONE")) << testsupport::Screen_Text();
    way.open_again(disk);
    EXPECT_TRUE(Holds(disk, "ONE")) << "written before the file was opened again";
    EXPECT_FALSE(Core_Disk_Get_Write_State(0));
    ASSERT_TRUE(Save_Program("TWO")) << testsupport::Screen_Text();
    // The program ends: the drive's disk goes back to its file without a question.
    const size_t boxes = host::headless::Boxes().size();
    Emu_Save_Media_On_Exit();
    EXPECT_EQ(host::headless::Boxes().size(), boxes) << host::headless::Boxes().back().text;
    EXPECT_TRUE(Holds(disk, "ONE")) << "what the drive wrote before the file was opened again";
    EXPECT_TRUE(Holds(disk, "TWO"));
    std::filesystem::remove(disk);
  }
}

}  // namespace
