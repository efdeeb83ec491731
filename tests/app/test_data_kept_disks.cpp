// What BASIC saved on a disk is still in a file once the user has done something that
// used to lose it: a snapshot that brings its own disk, the drive's own file opened
// again, one file asked into both drives, a window closed while the disk cannot be
// written, the file rewritten by another program. Each case runs the firmware (a BASIC
// SAVE onto the disk in the drive) and reads the files on the host afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/file_watch.h"
#include "app/machine/window_services.h"
#include "app/media/disk_save.h"
#include "app/media/media.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "core/Core.h"
#include "host/host.h"
#include "tests/app/disk_write_fixture.h"
#include "tests/core/machine/disk_machine_fixture.h"
#include "tests/support/testdata.h"
#include "tests/support/patience.h"

namespace {

using apptest::Write_Bytes;
using diskwritetest::Bytes_Of;
using host::Box_Result;

class DataKeptDisks : public diskwritetest::Disk_Window_Test {
 protected:
  void TearDown() override {
    File_Watch_Stop();
    Setting_Autoload_Update_File = 0;
    Clear_Watch_Flags();
    host::headless::Answer_Boxes({});
    host::headless::Answer_File_Dialogs({});
    Snapshot_Last_File.clear();
    Emu_State_Prepared.store(0);
    Disk_Window_Test::TearDown();
  }

  // The cases of the table below reach these through a reference.
 public:
  using Disk_Window_Test::Log;

  // A formatted data disk (the test data's catalogue disk) copied to `path`.
  void Data_Disk(const std::filesystem::path& path) { Write_Bytes(path, disk_); }

  // BASIC saves a one-line program under `name` onto the disk in the current drive.
  static bool Save_Program(const std::string& name) {
    const std::string command = "SAVE\"" + name + "\"";
    machinetest::Type("10 REM " + name + "\n");
    machinetest::Type(command + "\n");
    return machinetest::Run_Until_Line_After(command, "Ready", 10.0) &&
           !testsupport::Screen_Contains("fail") && !testsupport::Screen_Contains("missing");
  }

  // The file holds the catalogue entry AMSDOS writes for NAME.BAS (name padded to 8).
  static bool Holds(const std::filesystem::path& path, std::string name) {
    name.resize(8, ' ');
    name += "BAS";
    const std::vector<uint8_t> bytes = Bytes_Of(path);
    return std::search(bytes.begin(), bytes.end(), name.begin(), name.end()) != bytes.end();
  }

  // A disk on a stick holding a program BASIC saved, then the stick pulled out: a file
  // stands where its folder was, so the disk cannot be written back. Returns the disk.
  std::filesystem::path Disk_On_Pulled_Stick() {
    const auto mine = here_ / "stick" / "mine.dsk";
    Data_Disk(mine);
    EXPECT_EQ(File_Load_Disk(0, 1, mine), 1);
    EXPECT_TRUE(Save_Program("MINE")) << testsupport::Screen_Text();
    std::filesystem::rename(here_ / "stick", here_ / "pulled");
    Write_Bytes(here_ / "stick", {0});
    return mine;
  }

  // The program again after its window closed in a case.
  void Reopen() {
    App_Main_Window = 0;
    Console_Is_Open.store(0);
    Console_Open(1);
    ASSERT_TRUE(App_Main_Window_Create("Brantlow"));
  }

  std::string Last_Box() const {
    const auto boxes = host::headless::Boxes();
    return boxes.empty() ? std::string() : boxes.back().text;
  }

  // Polls on the real clock (the watch hears real files), serving the UI thread.
  static bool Eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10 * testsupport::Patience);
    while (std::chrono::steady_clock::now() < end) {
      host::Pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  // The window's reloads run on its timer after the focus handler.
  static void Serve_Reloads() {
    host::headless::Advance_Time(500);
    host::Pump();
  }

  static void Clear_Watch_Flags() {
    Watch_Snapshot_Changed.store(0);
    for (auto& flag : Watch_Disk_Changed) flag.store(0);
  }

  std::vector<uint8_t> disk_;
  std::filesystem::path here_;  // the files of one case
};

struct Case {
  const char* name;
  std::function<void(DataKeptDisks&)> run;
};

TEST_F(DataKeptDisks, WhatBasicSavedIsInAFileAfterward) {
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic_rom, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(cartridge, diskmachine::Cartridge_File);
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  disk_ = testsupport::Read_File(dsk);
  Setting_Backup_Floppy_A = Setting_Backup_Floppy_B = 0;

  const Case cases[] = {
      {"1. a snapshot that brings its own disk",
       [](DataKeptDisks& t) {
         const auto mine = t.here_ / "mine.dsk", theirs = t.here_ / "theirs.dsk", snap = t.here_ / "theirs.sna";
         t.Data_Disk(theirs);
         ASSERT_EQ(File_Load_Disk(0, 1, theirs), 1);
         std::vector<uint8_t> sna(Core_File_Write_SNA(nullptr, 0));
         ASSERT_EQ(Core_File_Write_SNA(sna.data(), static_cast<uint32_t>(sna.size())), sna.size());
         Write_Bytes(snap, sna);
         t.Data_Disk(mine);
         ASSERT_EQ(File_Load_Disk(0, 1, mine), 1);
         ASSERT_TRUE(t.Save_Program("MINE")) << testsupport::Screen_Text();

         ASSERT_EQ(File_Load_Snapshot(2, snap), 1);
         EXPECT_TRUE(t.Holds(mine, "MINE")) << "the displaced disk is written before it goes";
         EXPECT_TRUE(Drive_File_Path[0].empty());
         EXPECT_NE(host::Status_Text(App_Main_Window, Main_Status_Id, Main_Status_Media_Part).find("A: (instantané, sans fichier)"),
                   std::string::npos);
         EXPECT_FALSE(host::Menu_Enabled(App_Main_Window, Cmd_Backup_A)) << "no file to make a backup copy beside";

         // The snapshot's disk is written where the user says, never over mine.dsk.
         ASSERT_TRUE(t.Save_Program("SNAP")) << testsupport::Screen_Text();
         const auto kept = t.here_ / "kept.dsk";
         host::headless::Answer_File_Dialogs({kept});
         Emu_Save_Media_On_Exit();
         EXPECT_TRUE(t.Holds(kept, "SNAP"));
         EXPECT_FALSE(t.Holds(mine, "SNAP"));
         EXPECT_TRUE(t.Holds(mine, "MINE"));
         EXPECT_EQ(Drive_File_Path[0], kept.string());
         EXPECT_TRUE(host::Menu_Enabled(App_Main_Window, Cmd_Backup_A));
         EXPECT_FALSE(t.Holds(theirs, "SNAP")) << "nor over the file the snapshot was taken with";
       }},
      {"1. a snapshot's disk whose name is not given keeps its changes in the drive",
       [](DataKeptDisks& t) {
         const auto theirs = t.here_ / "theirs.dsk", snap = t.here_ / "theirs.sna";
         t.Data_Disk(theirs);
         ASSERT_EQ(File_Load_Disk(0, 1, theirs), 1);
         std::vector<uint8_t> sna(Core_File_Write_SNA(nullptr, 0));
         ASSERT_EQ(Core_File_Write_SNA(sna.data(), static_cast<uint32_t>(sna.size())), sna.size());
         Write_Bytes(snap, sna);
         ASSERT_EQ(File_Load_Snapshot(2, snap), 1);
         ASSERT_TRUE(t.Save_Program("SNAP")) << testsupport::Screen_Text();
         // Eject: the dialog is cancelled, then the user keeps the disk.
         host::headless::Answer_Boxes({Box_Result::No});
         host::headless::Menu_Command(App_Main_Window, Cmd_Eject_Disk_A);
         EXPECT_NE(t.Last_Box().find("instantané"), std::string::npos) << t.Last_Box();
         EXPECT_TRUE(Core_Disk_Get_Write_State(0));
         EXPECT_NE(Drive_Image_Buffer[0], nullptr);
         EXPECT_FALSE(t.Holds(theirs, "SNAP"));
       }},
      {"2. the drive's own file opened again",
       [](DataKeptDisks& t) {
         const auto mine = t.here_ / "mine.dsk";
         t.Data_Disk(mine);
         ASSERT_EQ(File_Load_Disk(0, 1, mine), 1);
         ASSERT_TRUE(t.Save_Program("MINE")) << testsupport::Screen_Text();
         // F5, the same name chosen in its dialog.
         Setting_Active_Drive = 1;
         host::headless::Answer_File_Dialogs({mine});
         host::headless::Key(App_Main_Window, 0x74, true);
         host::headless::Key(App_Main_Window, 0x74, false);
         EXPECT_TRUE(t.Holds(mine, "MINE"));
         EXPECT_EQ(Drive_File_Path[0], mine.string());
         EXPECT_FALSE(Core_Disk_Get_Write_State(0));
       }},
      {"3. one file asked into both drives",
       [](DataKeptDisks& t) {
         const auto mine = t.here_ / "mine.dsk";
         t.Data_Disk(mine);
         ASSERT_EQ(File_Load_Disk(0, 1, mine), 1);
         EXPECT_EQ(File_Load_Disk(1, 1, t.here_ / "." / "mine.dsk"), 0);
         EXPECT_NE(t.Last_Box().find("déjà dans le lecteur A"), std::string::npos) << t.Last_Box();
         EXPECT_EQ(Drive_Image_Buffer[1], nullptr);
         EXPECT_TRUE(Drive_File_Path[1].empty());
         ASSERT_TRUE(t.Save_Program("MINE")) << testsupport::Screen_Text();
         Emu_Save_Media_On_Exit();
         EXPECT_TRUE(t.Holds(mine, "MINE"));
       }},
      {"4. the window closed while the disk's folder is gone: cancel, retry, save as",
       [](DataKeptDisks& t) {
         const auto saved = t.here_ / "saved.dsk";
         t.Disk_On_Pulled_Stick();
         if (::testing::Test::HasFailure()) return;
         const host::Window window = App_Main_Window;
         host::headless::Answer_Boxes({Box_Result::Cancel});
         host::headless::Close(window);
         EXPECT_TRUE(host::Window_Exists(window)) << "going back keeps the program";
         EXPECT_NE(t.Last_Box().find("Réessayer"), std::string::npos) << t.Last_Box();
         EXPECT_EQ(host::headless::Boxes().back().buttons, host::Box_Buttons::Retry_Save_Discard_Cancel);
         EXPECT_TRUE(Core_Disk_Get_Write_State(0));

         host::headless::Answer_Boxes({Box_Result::Retry, Box_Result::Save});
         host::headless::Answer_File_Dialogs({saved});
         host::headless::Close(window);
         EXPECT_FALSE(host::Window_Exists(window));
         EXPECT_TRUE(t.Holds(saved, "MINE"));
         EXPECT_FALSE(t.Holds(t.here_ / "pulled" / "mine.dsk", "MINE"));
         t.Reopen();
       }},
      {"4. the window closed while the disk cannot be written: quit without saving",
       [](DataKeptDisks& t) {
         t.Disk_On_Pulled_Stick();
         if (::testing::Test::HasFailure()) return;
         const host::Window window = App_Main_Window;
         const size_t boxes = host::headless::Boxes().size();
         host::headless::Answer_Boxes({Box_Result::Discard});
         host::headless::Close(window);
         EXPECT_FALSE(host::Window_Exists(window));
         EXPECT_EQ(host::headless::Boxes().size(), boxes + 1) << "one question, then the program ends";
         EXPECT_FALSE(Core_Disk_Get_Write_State(0));
         t.Reopen();
       }},
      {"12. another program rewrites a disk the machine has changed",
       [](DataKeptDisks& t) {
         const auto mine = t.here_ / "work" / "mine.dsk";
         t.Data_Disk(mine);
         ASSERT_EQ(File_Load_Disk(0, 1, mine), 1);
         Setting_Autoload_Update_File = 1;
         ASSERT_TRUE(File_Watch_Start());
         ASSERT_TRUE(t.Save_Program("MINE")) << testsupport::Screen_Text();
         // The user keeps the drive's disk: what BASIC saved reaches the file later.
         t.Data_Disk(mine);
         ASSERT_TRUE(t.Eventually([&] { return t.Log().find("Rechargement DSK - Lecteur A") != std::string::npos; }));
         host::headless::Answer_Boxes({Box_Result::No});
         t.Serve_Reloads();
         EXPECT_NE(t.Last_Box().find("modifié par un autre programme"), std::string::npos) << t.Last_Box();
         EXPECT_TRUE(Core_Disk_Get_Write_State(0));
         ASSERT_EQ(File_Save_Disk_Image(0), 1);
         EXPECT_TRUE(t.Holds(mine, "MINE"));
       }},
      {"12. the program's own write does not wake the watch",
       [](DataKeptDisks& t) {
         const auto mine = t.here_ / "work" / "mine.dsk", other = t.here_ / "work" / "other.dsk";
         t.Data_Disk(mine);
         t.Data_Disk(other);
         ASSERT_EQ(File_Load_Disk(0, 1, mine), 1);
         ASSERT_EQ(File_Load_Disk(1, 1, other), 1);
         Setting_Autoload_Update_File = 1;
         ASSERT_TRUE(File_Watch_Start());
         ASSERT_TRUE(t.Save_Program("MINE")) << testsupport::Screen_Text();
         ASSERT_EQ(File_Save_Disk_Image(0), 1);
         // Another program's write after it: heard, while the program's own one was not.
         t.Data_Disk(other);
         ASSERT_TRUE(t.Eventually([&] { return t.Log().find("Rechargement DSK - Lecteur B") != std::string::npos; }));
         EXPECT_EQ(t.Log().find("Rechargement DSK - Lecteur A"), std::string::npos) << t.Log();
         t.Serve_Reloads();
         EXPECT_TRUE(t.Holds(mine, "MINE"));
       }},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    here_ = root_ / ("case" + std::to_string(++row));
    std::filesystem::create_directories(here_);
    Clear_Log();
    Empty_Drives();
    File_Watch_Stop();
    Setting_Autoload_Update_File = 0;
    // A row's change heard after its checks (a loaded host's watch thread running behind:
    // the program's own write looks foreign once the row's folder is gone) is not the next
    // row's.
    Clear_Watch_Flags();
    ASSERT_TRUE(diskmachine::Boot_6128_With_Amsdos()) << testsupport::Screen_Text();
    c.run(*this);
    host::headless::Answer_Boxes({});
    host::headless::Answer_File_Dialogs({});
    std::filesystem::remove_all(here_);
  }
}

}  // namespace
