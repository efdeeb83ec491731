// A drive's disk written back to its host file: the sector the controller changed is in
// the file (or in its ".Backup." copy, the loaded file untouched), a write that fails
// leaves the old file whole and the changes in the drive for a later save, an IPF image
// is refused, a disk re-formatted larger is written whole, and exit and eject write what
// changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/window_services.h"
#include "app/media/disk_save.h"
#include "app/media/disk_writer.h"
#include "app/media/media.h"
#include "app/ui/commands.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "core/Core.h"
#include "host/backend.h"
#include "tests/app/app_fixture.h"
#include "tests/app/disk_write_fixture.h"
#include "tests/core/disk/dsk_fixture.h"
#include "tests/core/machine/disk_machine_fixture.h"
#include "tests/support/testdata.h"

namespace {

using apptest::Write_Bytes;
using diskwritetest::Bytes_Of;
using dsktest::Pattern_Bytes;
using dsktest::Session;

class DiskWriteBack : public diskwritetest::Disk_Write_Test {};
class DiskWriteBackEject : public diskwritetest::Disk_Window_Test {};

TEST_F(DiskWriteBack, BackupNameIsCutInTheFileNameOnly) {
  const struct {
    const char* path;
    const char* backup;
  } cases[] = {
      {"disc.dsk", "disc.Backup.dsk"},
      {"/home/u/jeux/disc.hfe", "/home/u/jeux/disc.Backup.hfe"},
      {"/home/u/a.b/disc", "/home/u/a.b/disc.Backup."},
      {"/home/u/a.b/x.y.dsk", "/home/u/a.b/x.y.Backup.dsk"},
      {"C:\\Jeux\\v1.0\\disc", "C:\\Jeux\\v1.0\\disc.Backup."},
  };
  for (const auto& c : cases) EXPECT_EQ(File_Backup_Name(c.path).string(), c.backup) << c.path;
}

TEST_F(DiskWriteBack, ChangesGoToTheFileOrToItsBackupCopy) {
  for (const uint32_t backup : {0u, 1u}) {
    SCOPED_TRACE(backup == 1 ? "backup" : "the file itself");
    Empty_Drives();
    const auto folder = root_ / (backup == 1 ? "with.backup" : "plain");
    const auto disc = folder / "disc.dsk";
    const auto copy = folder / "disc.Backup.dsk";
    Load_And_Change(disc);
    Setting_Backup_Floppy_A = backup;
    ASSERT_EQ(File_Save_Disk_Image(0), 1);
    EXPECT_FALSE(Core_Disk_Get_Write_State(0)) << "saved: nothing left to write";
    EXPECT_EQ(Sector_In(backup == 1 ? copy : disc), changed_);
    if (backup == 1) {
      EXPECT_EQ(Bytes_Of(disc), original_) << "the loaded file stays as it was";
    } else {
      EXPECT_FALSE(std::filesystem::exists(copy));
    }
    // Only the temporary file's rename is left in the folder: no stray file.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.is_regular_file();
    EXPECT_EQ(files, backup == 1 ? 2u : 1u);
  }
}

TEST_F(DiskWriteBack, AFailedWriteKeepsTheOldFileAndTheChangesForALaterSave) {
  // A folder that is a file cannot hold the new file; a name of 250 characters leaves no
  // room for the temporary file's longer name beside the old image, which stays.
  const auto blocker = root_ / "not_a_folder";
  Write_Bytes(blocker, {1, 2, 3});
  const auto long_name = root_ / (std::string(246, 'd') + ".dsk");
  const struct {
    const char* name;
    std::filesystem::path target;
    bool old_file;
  } cases[] = {{"folder is a file", blocker / "disc.dsk", false}, {"no room for the temporary name", long_name, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Empty_Drives();
    const auto good = root_ / "good" / "disc.dsk";
    if (c.old_file) {
      Load_And_Change(c.target);
    } else {
      Load_And_Change(good);
      Drive_File_Path[0] = c.target.string();
    }
    const size_t boxes = host::headless::Boxes().size();
    Clear_Log();
    EXPECT_EQ(File_Save_Disk_Image(0), 0);
    EXPECT_NE(Log().find("Lecteur 0 - Erreur d'écriture du fichier DISK..." + c.target.string()), std::string::npos)
        << Log();
    EXPECT_TRUE(Last_Line_Bold_Red());
    ASSERT_EQ(host::headless::Boxes().size(), boxes + 1);
    EXPECT_NE(host::headless::Boxes().back().text.find(c.target.string()), std::string::npos);
    EXPECT_TRUE(Core_Disk_Get_Write_State(0)) << "the changes wait for a save that can succeed";
    if (c.old_file) {
      EXPECT_EQ(Bytes_Of(c.target), original_) << "the old image is whole";
    }
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
      EXPECT_NE(entry.path().filename().string()[0], '.') << "temporary file left: " << entry.path();
    }

    // The next save, to a file that can be written, keeps what the machine wrote.
    Drive_File_Path[0] = (root_ / "later.dsk").string();
    ASSERT_EQ(File_Save_Disk_Image(0), 1);
    EXPECT_EQ(Sector_In(root_ / "later.dsk"), changed_);
    std::filesystem::remove(root_ / "later.dsk");
    std::filesystem::remove_all(root_ / "good");
  }
}

TEST_F(DiskWriteBack, AnIpfImageIsRefusedWithTheUnknownFormatLine) {
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  const std::vector<uint8_t> ipf = diskmachine::Ipf_Of_Standard_Dsk(testsupport::Read_File(dsk));
  ASSERT_FALSE(ipf.empty());
  const auto path = root_ / "disc.ipf";
  Write_Bytes(path, ipf);
  ASSERT_EQ(File_Load_Disk(0, 1, path), 1);
  Core_Disk_Set_Write_State(0, 1);
  Clear_Log();
  EXPECT_EQ(File_Save_Disk_Image(0), 0);
  EXPECT_NE(Log().find("Lecteur 0 - Erreur d'écriture du fichier DISK - format inconnue...\r\n"), std::string::npos)
      << Log();
  EXPECT_EQ(Bytes_Of(path), ipf);
}

TEST_F(DiskWriteBack, ADiskReformattedLargerIsWrittenWhole) {
  // A blank disk's track 5 formatted with ten sectors needs a larger block than the image
  // has: the file takes the grown image, and the drive's image is the new one.
  static DiskLoadRequest request;
  request = DiskLoadRequest{};
  DiskInfo info;
  ASSERT_TRUE(Core_Disk_Create_Blank(&request, &info));
  Drive_Image_Buffer[0] = info.Image;
  Drive_Image_Buffer_Size[0] = info.Image_Size;
  const uint32_t blank_size = info.Image_Size;
  const auto path = root_ / "grown.dsk";
  Drive_File_Path[0] = path.string();
  ASSERT_EQ(File_Save_Disk_Image(0), 1);
  ASSERT_EQ(std::filesystem::file_size(path), blank_size);
  const std::vector<uint8_t> data = Pattern_Bytes(512, 0x3C);
  {
    Session session;
    session.Seek(0, 5);
    std::vector<uint8_t> ids;
    for (uint8_t r = 1; r <= 10; ++r) ids.insert(ids.end(), {5, 0, r, 2});
    ASSERT_EQ(session.bench.Command({0x4D, 0x00, 2, 10, 0x10, 0xE5}, ids).Result.size(), 7u);
    ASSERT_EQ(session.Write(0, 5, 0, 10, data).Result[1], 0x80);
  }
  ASSERT_EQ(File_Save_Disk_Image(0), 1);
  Core_Disk_Get_Disk_Info(0, &info);
  EXPECT_GT(info.Image_Size, blank_size);
  EXPECT_EQ(Drive_Image_Buffer[0], info.Image);
  EXPECT_EQ(Drive_Image_Buffer_Size[0], info.Image_Size);
  const std::vector<uint8_t> file = Bytes_Of(path);
  ASSERT_EQ(file.size(), info.Image_Size);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), info.Image));
  ASSERT_EQ(Core_Disk_Load_DSK_File(dsktest::New_Request(1, file), &info), 1);
  Session session;
  EXPECT_EQ(session.Read(1, 5, 0, 10).Data, data);
}

TEST_F(DiskWriteBack, ExitWritesTheChangedDisksOnly) {
  const auto a = root_ / "a.dsk";
  const auto b = root_ / "b.dsk";
  Load_And_Change(a);
  Write_Bytes(b, original_);
  ASSERT_EQ(File_Load_Disk(1, 1, b), 1);
  const auto b_time = std::filesystem::last_write_time(b);
  Clear_Log();
  Emu_Save_Media_On_Exit();
  EXPECT_NE(Log().find(">> Lecteur 0 - Ecriture du fichier DISK OK...\r\n"), std::string::npos) << Log();
  EXPECT_EQ(Log().find(">> Lecteur 1"), std::string::npos) << Log();
  EXPECT_EQ(std::filesystem::last_write_time(b), b_time);
  EXPECT_EQ(Bytes_Of(b), original_);
  Core_Disk_Eject(1);
  EXPECT_EQ(Sector_In(a), changed_);
}

// The main window's eject: changes written first; when they cannot be, the disk stays
// unless the user lets them go.
TEST_F(DiskWriteBackEject, EjectWritesTheChangesOrAsksBeforeLosingThem) {
  const auto path = root_ / "disc.dsk";
  Load_And_Change(path);
  Drive_File_Path[0] = (root_ / "absent" / "disc.dsk").string();
  Write_Bytes(root_ / "absent", {0});  // a file where the folder should be
  const size_t boxes = host::headless::Boxes().size();
  host::headless::Answer_Boxes({host::Box_Result::No});
  host::headless::Menu_Command(App_Main_Window, Cmd_Eject_Disk_A);
  ASSERT_EQ(host::headless::Boxes().size(), boxes + 1) << "one question, no second box";
  EXPECT_NE(host::headless::Boxes().back().text.find("Retirer la disquette quand même"), std::string::npos);
  EXPECT_NE(Drive_Image_Buffer[0], nullptr) << "kept in the drive";
  EXPECT_TRUE(Core_Disk_Get_Write_State(0));

  // Back to its own file: the eject writes it and empties the drive.
  Drive_File_Path[0] = path.string();
  host::headless::Menu_Command(App_Main_Window, Cmd_Eject_Disk_A);
  EXPECT_EQ(host::headless::Boxes().size(), boxes + 1);
  EXPECT_EQ(Drive_Image_Buffer[0], nullptr);
  EXPECT_TRUE(Drive_File_Path[0].empty());
  EXPECT_EQ(Sector_In(path), changed_);

  // Let go: the drive empties and the file keeps what it had.
  Empty_Drives();
  Load_And_Change(root_ / "third.dsk");
  Drive_File_Path[0] = (root_ / "absent" / "third.dsk").string();
  host::headless::Answer_Boxes({host::Box_Result::Yes});
  host::headless::Menu_Command(App_Main_Window, Cmd_Eject_Disk_A);
  EXPECT_EQ(Drive_Image_Buffer[0], nullptr);
  EXPECT_EQ(Bytes_Of(root_ / "third.dsk"), original_);
  EXPECT_NE(Log().find("modifications abandonnées"), std::string::npos);
}

// The question that decides the fate of the changes reads in the chosen language.
TEST_F(DiskWriteBackEject, TheEjectQuestionReadsInTheChosenLanguage) {
  const uint8_t saved_language = Setting_Language;
  const struct {
    uint8_t language;
    const char* question;
  } cases[] = {{0, "Retirer la disquette quand même ?"}, {1, "Remove the disk anyway?"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    Setting_Language = c.language;
    Empty_Drives();
    Load_And_Change(root_ / "disc.dsk");
    Drive_File_Path[0] = (root_ / "absent" / "disc.dsk").string();
    Write_Bytes(root_ / "absent", {0});  // a file where the folder should be
    host::headless::Answer_Boxes({host::Box_Result::No});
    host::headless::Menu_Command(App_Main_Window, Cmd_Eject_Disk_A);
    ASSERT_FALSE(host::headless::Boxes().empty());
    EXPECT_NE(host::headless::Boxes().back().text.find(c.question), std::string::npos) << host::headless::Boxes().back().text;
    EXPECT_NE(Drive_Image_Buffer[0], nullptr) << "kept in the drive";
    Core_Disk_Set_Write_State(0, 0);
  }
  Setting_Language = saved_language;
}

}  // namespace
