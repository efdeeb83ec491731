// Disks in the drives for the write-back and blank-media tests: a three-track DSK whose
// sector C3 of track 1 the controller changes, files read back through the controller,
// and the main window on the headless host for the commands.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/window_services.h"
#include "app/media/media.h"
#include "app/ui/main_window.h"
#include "core/Core.h"
#include "host/backend.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "tests/app/app_fixture.h"
#include "tests/core/disk/dsk_fixture.h"
#include "tests/support/testdata.h"

namespace diskwritetest {

using apptest::Write_Bytes;
using dsktest::Data_Track;
using dsktest::Extended_Image;
using dsktest::Pattern_Bytes;
using dsktest::Session;

inline std::vector<uint8_t> Bytes_Of(const std::filesystem::path& path) { return testsupport::Read_File(path); }

class Disk_Write_Test : public apptest::App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    core::Drive_Interface_Active = 1;
    core::Floppy_B_State = 1;
    Empty_Drives();
    original_ = Extended_Image({Data_Track(0), Data_Track(1), Data_Track(2)});
    changed_ = Pattern_Bytes(512, 0xA7);
  }
  void TearDown() override {
    Empty_Drives();
    core::Floppy_B_State = 0;
    App_Test::TearDown();
  }
  static void Empty_Drives() {
    for (uint32_t d = 0; d < 2; ++d) {
      Core_Disk_Eject(d);
      Disk_Reset_Drive_Geometry(d);
      Drive_Image_Buffer[d] = nullptr;
      Drive_Image_Buffer_Size[d] = 0;
      Drive_File_Path[d].clear();
    }
    Disk_Dirty_Flags = DiskTrackDirtyFlags{};
    while (Core_Message_Console_pending() > 0) {
      uint8_t kind = 0;
      Core_Read_Console_Message(&kind);
    }
  }
  // The three-track disk written to `path` and loaded into drive A, then sector C3 of
  // track 1 written by the controller.
  void Load_And_Change(const std::filesystem::path& path) {
    Write_Bytes(path, original_);
    ASSERT_EQ(File_Load_Disk(0, 1, path), 1);
    Session session;
    const fdctest::Outcome o = session.Write(0, 1, 0, 0xC3, changed_);
    ASSERT_EQ(o.Result.size(), 7u);
    ASSERT_EQ(o.Result[1], 0x80);
    ASSERT_TRUE(Core_Disk_Get_Write_State(0));
  }
  // Sector C3 of track 1 of a DSK file, read by the controller from drive B.
  std::vector<uint8_t> Sector_In(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = Bytes_Of(path);
    DiskInfo info;
    if (Core_Disk_Load_DSK_File(dsktest::New_Request(1, bytes), &info) != 1) return {};
    Session session;
    return session.Read(1, 1, 0, 0xC3).Data;
  }
  bool Last_Line_Bold_Red() const {
    host::detail::Control_View view;
    if (!host::detail::Control_Snapshot(Console_Window(), Console_Log_Control, view) || view.runs.empty()) return false;
    return view.runs.back().second.bold && view.runs.back().second.rgb == 0xFF0000;
  }
  std::string Config() const { return apptest::Read_Text(root_ / "Brantlow_Config.txt"); }
  std::vector<uint8_t> original_, changed_;
};

// The same with the main window, its commands writing disks as the program does.
class Disk_Window_Test : public Disk_Write_Test {
 protected:
  void SetUp() override {
    Disk_Write_Test::SetUp();
    Window_Emu.save_media_on_exit = Emu_Save_Media_On_Exit;
    ASSERT_TRUE(App_Main_Window_Create("Brantlow"));
  }
  void TearDown() override {
    Window_Services_Reset();
    App_Main_Window = 0;
    Disk_Write_Test::TearDown();
  }

 public:
  // The user closes the window; true when it closed (the console, gone with it, is
  // opened again for the next lines).
  bool Close_Window() {
    const host::Window window = App_Main_Window;
    host::headless::Close(window);
    const bool closed = !host::Window_Exists(window);
    if (closed) {
      App_Main_Window = 0;
      Console_Is_Open.store(0);
      Console_Open(1);
    }
    return closed;
  }
};

}  // namespace diskwritetest
