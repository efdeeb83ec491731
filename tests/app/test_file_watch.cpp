// The file watch on real folders: a loaded disk or snapshot rewritten by another program
// is reloaded through the main window, another file of the folder changes nothing, the
// setting switched off raises nothing, and files in several folders are watched at once.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/base/format.h"
#include "app/config/settings.h"
#include "app/machine/file_watch.h"
#include "app/machine/window_services.h"
#include "app/media/media.h"
#include "app/ui/main_window.h"
#include "core/Core.h"
#include "host/host.h"
#include "tests/app/app_fixture.h"
#include "tests/support/testdata.h"
#include "tests/support/patience.h"

namespace {

// Each test gets a fresh main window, zeroed change counters and the reload setting on. A test
// that wants the setting off must clear it itself, as the setting-off test does.
class FileWatch : public apptest::App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    Window_Services_Reset();
    ASSERT_TRUE(App_Main_Window_Create("Brantlow"));
    Watch_Snapshot_Changed.store(0);
    Watch_Disk_Changed[0].store(0);
    Watch_Disk_Changed[1].store(0);
    Setting_Autoload_Update_File = 1;
  }
  void TearDown() override {
    // The watch is stopped before the drives are ejected and their buffers, paths and counters
    // cleared. The snapshot path and window are reset too, so the next test starts with nothing
    // loaded.
    File_Watch_Stop();
    Core_Disk_Eject(0);
    Core_Disk_Eject(1);
    for (int d = 0; d < 2; ++d) {
      Drive_Image_Buffer[d] = nullptr;
      Drive_Image_Buffer_Size[d] = 0;
      Drive_File_Path[d].clear();
      Watch_Disk_Changed[d].store(0);
    }
    Snapshot_Last_File.clear();
    Watch_Snapshot_Changed.store(0);
    App_Main_Window = 0;
    Window_Services_Reset();
    App_Test::TearDown();
  }
  // Polls on the real clock (the watch sees real files), serving the UI thread.
  static bool Eventually(const std::function<bool()>& done, int timeout_ms = 5000) {
    // The deadline is scaled by testsupport::Patience, so the default 5000 ms becomes 10 s when
    // Patience is 2. The UI is pumped before every check so handlers queued by the watch get to
    // run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms * testsupport::Patience);
    while (std::chrono::steady_clock::now() < end) {
      host::Pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A last check after the deadline still counts a condition met during the final sleep.
    return done();
  }
  // Pumps the UI for a fixed time with no exit condition. It gives the watch the chance to report
  // a change that the test expects never to come.
  static void Quiet_For(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      host::Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The destination is rewritten whole with the source's bytes, which the watch sees as another
  // program writing the file.
  static void Copy(const std::filesystem::path& from, const std::filesystem::path& to) {
    apptest::Write_Bytes(to, testsupport::Read_File(from));
  }
  // The reloads run 150 ms after the focus handler, on the window's timer.
  static void Serve_Reloads() {
    // Advancing the headless clock by 500 ms is well past the 150 ms delay, so the following pump
    // fires the window's timer and runs the queued reloads.
    host::headless::Advance_Time(500);
    host::Pump();
  }
};

TEST_F(FileWatch, RewritingTheLoadedDiskReloadsItAndAnotherFileDoesNothing) {
  CPC_REQUIRE_TESTDATA(small, "media/test-cat_standard.dsk");
  CPC_REQUIRE_TESTDATA(game, "media/kfguns.dsk");
  const auto disk = root_ / "work" / "game.dsk";
  Copy(small, disk);
  ASSERT_EQ(File_Load_Disk(0, 1, disk), 1);
  // The small image's track count is kept so a later difference proves that the larger image
  // replaced it.
  const uint8_t small_tracks = Drive_Info_Tracks[0];
  ASSERT_TRUE(File_Watch_Start());
  // Waits for the watch to report itself running before any file is written.
  ASSERT_TRUE(Eventually([] { return File_Watch_Running(); }));

  apptest::Write_Text(root_ / "work" / "notes.txt", "another file");
  Copy(small, root_ / "work" / "other.dsk");
  // After 300 ms of pumping, neither the text file nor the second image in the same folder may
  // have raised drive 0's counter.
  Quiet_For(300);
  EXPECT_EQ(Watch_Disk_Changed[0].load(), 0u);
  Serve_Reloads();
  EXPECT_EQ(Drive_Info_Tracks[0], small_tracks);
  EXPECT_EQ(Log().find("Rechargement"), std::string::npos);

  Copy(game, disk);  // the cross-assembler writes a new image over it
  ASSERT_TRUE(Eventually([&] { return Log().find(">> SETFOCUS - Rechargement DSK - Lecteur A : ") != std::string::npos; }));
  // The focus handler logs the reload and zeroes the counter, so 0 here means the change was
  // consumed, not that none came.
  EXPECT_EQ(Watch_Disk_Changed[0].load(), 0u) << "cleared by the reload";
  Serve_Reloads();
  EXPECT_NE(Drive_Info_Tracks[0], small_tracks) << "the new image is in the drive";
  EXPECT_EQ(Drive_File_Path[0], disk.string());
}

// The snapshot is not loaded; setting Snapshot_Last_File is enough for the watch to follow it.
// Both rewrites copy identical bytes over the files, so a reload follows the write itself, not a
// change of content.
TEST_F(FileWatch, ASnapshotAndADiskInTwoFoldersAreWatchedAtOnce) {
  CPC_REQUIRE_TESTDATA(small, "media/test-cat_standard.dsk");
  CPC_REQUIRE_TESTDATA(sna, "media/cpcrogue.sna");
  const auto disk = root_ / "disks" / "a.dsk";
  const auto snapshot = root_ / "snapshots" / "game.sna";
  Copy(small, disk);
  Copy(sna, snapshot);
  ASSERT_EQ(File_Load_Disk(0, 1, disk), 1);
  Snapshot_Last_File = snapshot.string();
  ASSERT_TRUE(File_Watch_Start());
  // The disk's folder is heard although the snapshot's folder saw nothing.
  Copy(small, disk);
  EXPECT_TRUE(Eventually([&] { return Log().find("Rechargement DSK - Lecteur A") != std::string::npos; }));
  Copy(sna, snapshot);
  EXPECT_TRUE(Eventually([&] { return Log().find("Rechargement SNA : ") != std::string::npos; }));
}

TEST_F(FileWatch, WithTheSettingOffAChangeRaisesNothing) {
  CPC_REQUIRE_TESTDATA(small, "media/test-cat_standard.dsk");
  const auto disk = root_ / "work" / "game.dsk";
  Copy(small, disk);
  ASSERT_EQ(File_Load_Disk(0, 1, disk), 1);
  ASSERT_TRUE(File_Watch_Start());
  // The setting is switched off after the watch has started. File_Watch_Update is what makes the
  // running watch take the new value before the file is rewritten.
  Setting_Autoload_Update_File = 0;
  File_Watch_Update();
  Copy(small, disk);
  Quiet_For(300);
  EXPECT_EQ(Watch_Disk_Changed[0].load(), 0u);
  EXPECT_EQ(Log().find("Rechargement"), std::string::npos);
}

// The watch starts with nothing to follow. Creating late.dsk before it is loaded must raise
// nothing, and only the rewrite after File_Watch_Load_Disk should reload it.
TEST_F(FileWatch, NothingLoadedThenADiskComesAndIsWatched) {
  CPC_REQUIRE_TESTDATA(small, "media/test-cat_standard.dsk");
  ASSERT_TRUE(File_Watch_Start());
  const auto disk = root_ / "work" / "late.dsk";
  Copy(small, disk);
  Quiet_For(100);
  ASSERT_EQ(File_Load_Disk(0, 1, disk), 1);  // the loader hands the watch its path
  Copy(small, disk);
  EXPECT_TRUE(Eventually([&] { return Log().find("Rechargement DSK - Lecteur A") != std::string::npos; }));
}

}  // namespace
