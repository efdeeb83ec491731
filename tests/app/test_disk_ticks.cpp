// The drive's side B, write protection and backup items say what the disk in the drive
// has, whichever way it got there (toolbar, F5, command line, drop, script, snapshot,
// blank disk, the file watch's reload), and the core holds the same flags: a ticked
// protection refuses what the firmware writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "app/machine/file_watch.h"
#include "app/media/media.h"
#include "app/script/csl_runner.h"
#include "app/ui/cmdline.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "app/ui/toolbar.h"
#include "core/Core.h"
#include "host/host.h"
#include "tests/app/disk_write_fixture.h"
#include "tests/core/machine/disk_machine_fixture.h"
#include "tests/support/testdata.h"

namespace {

using apptest::Write_Bytes;
using apptest::Write_Text;

// TearDown resets every global that the ways of inserting a disk touch: queued answers, the watch
// flag, the protection setting, the last snapshot and the prepared state.
class DiskTicks : public diskwritetest::Disk_Window_Test {
 protected:
  void TearDown() override {
    host::headless::Answer_File_Dialogs({});
    Watch_Disk_Changed[0].store(0);
    Setting_Protected_Disk = 0;
    Snapshot_Last_File.clear();
    Emu_State_Prepared.store(0);
    Disk_Window_Test::TearDown();
  }
  bool Ticked(int command) const { return host::Menu_Checked(App_Main_Window, command); }
  // The core's view of drive 0 is read afresh on each call, after the static is reset.
  static DiskInfo Core_Drive_A() {
    static DiskInfo info;
    info = DiskInfo{};
    Core_Disk_Get_Disk_Info(0, &info);
    return info;
  }
  // Every item of drive A ticked as the disk will not have it, the core told the same.
 public:
  // Backup and side B are set against the unticked state that the disk brings, and protection
  // against the expected one. Expect_Ticks can then pass only if the arrival of the disk reset all
  // three.
  void Ticks_Against(bool protected_disk) {
    Menu_Toggle_Disk_Protection(0, protected_disk ? 2 : 1);
    Menu_Toggle_Disk_Backup(0, 1);
    Menu_Toggle_Side_B(0, 1);
  }

 protected:
  // Each item is checked in three places: the menu tick, the setting and the core's flag.
  void Expect_Ticks(bool protected_disk) {
    const DiskInfo core = Core_Drive_A();
    EXPECT_NE(core.Image, nullptr);
    EXPECT_EQ(Ticked(Cmd_Protection_A), protected_disk);
    EXPECT_EQ(Setting_Protected_Floppy_A, protected_disk ? 1u : 0u);
    EXPECT_EQ(core.Write_Protected, protected_disk ? 1 : 0);
    EXPECT_FALSE(Ticked(Cmd_Backup_A));
    EXPECT_EQ(Setting_Backup_Floppy_A, 0u);
    EXPECT_EQ(core.Backup, 0);
    EXPECT_FALSE(Ticked(Cmd_Side_B_A));
    EXPECT_EQ(Menu_Read_Side_B_State[0], 0u);
    EXPECT_EQ(core.Side_B, 0);
  }
};

TEST_F(DiskTicks, EveryWayADiskArrivesSetsTheTicksAndTheCoreFromTheDisk) {
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  const std::vector<uint8_t> bytes = testsupport::Read_File(dsk);
  // The script names the disk only as 'data.dsk', and the other ways use this same file.
  const auto disk = Path_Disk_Folder / "data.dsk";
  Write_Bytes(disk, bytes);
  Write_Text(Path_CSL_Folder / "insert.csl", "csl_version 1.0\ndisk_insert 'data.dsk'\n");
  const auto sna = root_ / "with disk.sna";

  struct Way {
    const char* name;
    std::function<void(DiskTicks&, bool)> put_in;  // the flag: the disk is to be protected
    // The blank disk runs only unprotected.
    bool can_be_protected;
  };
  const Way ways[] = {
      {"toolbar button", [&](DiskTicks&, bool) {
         host::headless::Answer_File_Dialogs({disk});
         host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Drive_A);
       }, true},
      {"F5", [&](DiskTicks&, bool) {
         host::headless::Answer_File_Dialogs({disk});
         host::headless::Key(App_Main_Window, 0x74, true);
         host::headless::Key(App_Main_Window, 0x74, false);
       }, true},
      {"command line", [&](DiskTicks&, bool) {
         CommandLineRequest request;
         Cmdline_Parse("--file=" + disk.string(), request, 0);
         Cmdline_Apply_Request(request);
       }, true},
      {"drop", [&](DiskTicks&, bool) { host::headless::Drop(App_Main_Window, Main_Video_Id, {disk}); }, true},
      {"script", [&](DiskTicks&, bool) { Thread_CSL_Script(Path_CSL_Folder / "insert.csl", 0); }, true},
      {"file watch", [&](DiskTicks& t, bool protect) {
         // The reload needs a disk already in drive A, so it is loaded first and the ticks are
         // then set against it again. The headless clock is moved on 500 and messages pumped
         // before the check.
         ASSERT_EQ(File_Load_Disk(0, 1, disk), 1);
         t.Ticks_Against(protect);
         Watch_Disk_Changed[0].store(1);
         App_Serve_Watched_Files();
         host::headless::Advance_Time(500);
         host::Pump();
       }, true},
      {"snapshot", [&](DiskTicks& t, bool protect) {
         // The snapshot's disk brings its own flags.
         ASSERT_EQ(File_Load_Disk(0, 1, disk), 1);
         // Protection is set in the core before the snapshot is written so that the snapshot
         // carries it. The ticks are set against it afterwards, so only loading the snapshot can
         // restore them.
         Core_Disk_Set_Write_Protection(protect ? 1 : 0, 0);
         // The first call, with no buffer, gives the size for the second.
         std::vector<uint8_t> image(Core_File_Write_SNA(nullptr, 0));
         ASSERT_EQ(Core_File_Write_SNA(image.data(), static_cast<uint32_t>(image.size())), image.size());
         Write_Bytes(sna, image);
         t.Ticks_Against(protect);
         ASSERT_EQ(File_Load_Snapshot(2, sna), 1);
       }, true},
      {"blank disk", [&](DiskTicks&, bool) {
         host::headless::Answer_File_Dialogs({Path_Disk_Folder / "blank.dsk"});
         host::headless::Menu_Command(App_Main_Window, Cmd_Blank_Disk_A);
       }, false},
  };
  for (const Way& way : ways) {
    // Setting_Protected_Disk gives the protection each load is expected to apply.
    for (const bool protect : {false, true}) {
      if (protect && !way.can_be_protected) continue;
      SCOPED_TRACE(std::string(way.name) + (protect ? ", protected" : ", not protected"));
      Setting_Protected_Disk = protect ? 1 : 0;
      Ticks_Against(protect);
      way.put_in(*this, protect);
      Expect_Ticks(protect);
      // The drive's write state is reset before the next way.
      Core_Disk_Set_Write_State(0, 0);
    }
  }
}

TEST_F(DiskTicks, AProtectedDiskRefusesTheFirmwaresSaveUntilTheTickGoes) {
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic_rom, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(cartridge, diskmachine::Cartridge_File);
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  const auto disk = root_ / "data.dsk";
  Write_Bytes(disk, testsupport::Read_File(dsk));
  ASSERT_TRUE(diskmachine::Boot_6128_With_Amsdos());
  // The setting is raised before the load so that the load ticks protection.
  Setting_Protected_Disk = 1;
  ASSERT_EQ(File_Load_Disk(0, 1, disk), 1);
  ASSERT_TRUE(Ticked(Cmd_Protection_A));

  machinetest::Type("10 REM KEPT\n");
  machinetest::Type("SAVE\"KEPT\"\n");
  // The firmware reports the protected disk and asks Retry, Ignore or Cancel; the typed "C"
  // cancels.
  ASSERT_GT(machinetest::Run_Until_Screen_Shows({"protected", "Retry, Ignore or Cancel?"}, 10.0), 0.0)
      << testsupport::Screen_Text();
  machinetest::Type("C");
  ASSERT_TRUE(machinetest::Run_Until_Line_After("Cancel", "Ready", 10.0)) << testsupport::Screen_Text();
  // The core saw no write, and after media is saved the file still equals the test data byte for
  // byte.
  EXPECT_FALSE(Core_Disk_Get_Write_State(0)) << "nothing reached the disk";
  Emu_Save_Media_On_Exit();
  EXPECT_EQ(testsupport::Read_File(disk), testsupport::Read_File(dsk));

  // The tick taken off, the same SAVE writes the disk.
  host::headless::Menu_Command(App_Main_Window, Cmd_Protection_A);
  EXPECT_FALSE(Ticked(Cmd_Protection_A));
  machinetest::Type("SAVE\"WRITTEN\"\n");
  ASSERT_TRUE(machinetest::Run_Until_Line_After("SAVE\"WRITTEN\"", "Ready", 10.0)) << testsupport::Screen_Text();
  const auto rows = testsupport::Screen_Text_Lines();
  // Only the earlier message mentions "protected", so the second SAVE met no protection.
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& row) { return row.find("protected") != std::string::npos; }), 1)
      << testsupport::Screen_Text();
  EXPECT_TRUE(Core_Disk_Get_Write_State(0));
}

}  // namespace
