// A disk's file that another program changed while the disk was in a drive is never
// written over without a word: before the disk goes back to its file the program looks
// at the file again, and when it is no longer the one loaded the user chooses (overwrite
// it, save the disk elsewhere, keep the other file), or, with nobody to ask, the file is
// left as it is and a line says so. A file only touched, or the one the program wrote
// itself, is written as before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/base/console.h"
#include "app/config/settings.h"
#include "app/machine/file_watch.h"
#include "app/machine/window_services.h"
#include "app/media/disk_save.h"
#include "app/media/media.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "core/Core.h"
#include "host/host.h"
#include "tests/app/disk_write_fixture.h"
#include "tests/core/disk/dsk_fixture.h"

namespace {

using apptest::Write_Bytes;
using diskwritetest::Bytes_Of;

// Every console line, also those printed while the window closes (the console goes with it).
std::mutex g_lines_mutex;
std::string g_lines;
void Keep_Line(const std::string& text, bool) {
  std::lock_guard<std::mutex> lock(g_lines_mutex);
  g_lines += text;
}

class ChangedOnDiskTest : public diskwritetest::Disk_Window_Test {
 public:
  using Disk_Window_Test::changed_;
  using Disk_Window_Test::original_;
  using Disk_Window_Test::root_;
  using Disk_Window_Test::Sector_In;

  void SetUp() override {
    Disk_Window_Test::SetUp();
    {
      std::lock_guard<std::mutex> lock(g_lines_mutex);
      g_lines.clear();
    }
    Console_Set_Echo(Keep_Line);
    disc_ = root_ / "disc.dsk";
    Load_And_Change(disc_);
    Setting_Backup_Floppy_A = 0;
    // What the other program writes: another disk altogether.
    theirs_ = dsktest::Extended_Image({dsktest::Data_Track(0)});
  }
  void TearDown() override {
    Console_Set_Echo(nullptr);
    Disk_Save_Unattended.store(0);
    Disk_Save_Not_Written.store(0);
    Watch_Disk_Changed[0].store(0);
    Setting_Autoload_Update_File = 0;
    host::headless::Answer_Boxes({});
    host::headless::Answer_File_Dialogs({});
    Disk_Window_Test::TearDown();
  }

  // Another program puts a new file in the disk's place, as editors and assemblers do.
  void Replaced_By_Another_Program() {
    Write_Bytes(root_ / "theirs.tmp", theirs_);
    std::filesystem::rename(root_ / "theirs.tmp", disc_);
  }
  // The next choice dialog is answered with `button` (0: closed without a choice); the
  // text it showed is kept.
  void Answer_Choice(int button) {
    host::headless::Script_Dialog([this, button](host::Window dialog) {
      ++asked_;
      asked_text_ = host::Control_Text(dialog, Disk_Changed_Text);
      if (button != 0) host::headless::Click(dialog, button);
    });
  }
  static std::string Lines() {
    std::lock_guard<std::mutex> lock(g_lines_mutex);
    return g_lines;
  }

  std::filesystem::path disc_;
  std::vector<uint8_t> theirs_;
  int asked_ = 0;
  std::string asked_text_;
};

struct Case {
  const char* name;
  std::function<void(ChangedOnDiskTest&)> run;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case Cases[] = {
    {"ReplacedThenKeptTheOtherFile",
     [](ChangedOnDiskTest& t) {
       t.Replaced_By_Another_Program();
       t.Answer_Choice(Disk_Changed_Keep_Other);
       ASSERT_TRUE(t.Close_Window());
       EXPECT_EQ(t.asked_, 1);
       EXPECT_NE(t.asked_text_.find(t.disc_.string()), std::string::npos) << t.asked_text_;
       EXPECT_NE(t.asked_text_.find("lecteur A"), std::string::npos) << t.asked_text_;
       EXPECT_EQ(Bytes_Of(t.disc_), t.theirs_);
       EXPECT_NE(t.Lines().find("modifié par un autre programme depuis son chargement : " + t.disc_.string()),
                 std::string::npos)
           << t.Lines();
       EXPECT_NE(t.Lines().find("modifications abandonnées : " + t.disc_.string()), std::string::npos) << t.Lines();
     }},
    {"RewrittenInPlaceThenOverwritten",
     [](ChangedOnDiskTest& t) {
       Write_Bytes(t.disc_, t.theirs_);
       t.Answer_Choice(Disk_Changed_Overwrite);
       ASSERT_TRUE(t.Close_Window());
       EXPECT_EQ(t.asked_, 1);
       EXPECT_EQ(t.Sector_In(t.disc_), t.changed_);
     }},
    {"ReplacedThenSavedUnderAnotherName",
     [](ChangedOnDiskTest& t) {
       t.Replaced_By_Another_Program();
       const auto mine = t.root_ / "mine.dsk";
       t.Answer_Choice(Disk_Changed_Save_As);
       host::headless::Answer_File_Dialogs({mine});
       ASSERT_TRUE(t.Close_Window());
       EXPECT_EQ(t.asked_, 1);
       EXPECT_EQ(Bytes_Of(t.disc_), t.theirs_);
       EXPECT_EQ(t.Sector_In(mine), t.changed_);
     }},
    {"RemovedCountsAsChanged",
     [](ChangedOnDiskTest& t) {
       std::filesystem::remove(t.disc_);
       t.Answer_Choice(Disk_Changed_Keep_Other);
       ASSERT_TRUE(t.Close_Window());
       EXPECT_EQ(t.asked_, 1);
       EXPECT_FALSE(std::filesystem::exists(t.disc_));
     }},
    {"ClosedWithoutAChoiceKeepsTheWindowAndWritesNothing",
     [](ChangedOnDiskTest& t) {
       t.Replaced_By_Another_Program();
       t.Answer_Choice(0);
       // Then the question of a disk that could not be written: the user goes back.
       host::headless::Answer_Boxes({host::Box_Result::Cancel});
       EXPECT_FALSE(t.Close_Window());
       EXPECT_EQ(t.asked_, 1);
       EXPECT_EQ(Bytes_Of(t.disc_), t.theirs_);
       EXPECT_TRUE(Core_Disk_Get_Write_State(0)) << "the changes stay in the drive";
     }},
    {"EjectAsksToo",
     [](ChangedOnDiskTest& t) {
       t.Replaced_By_Another_Program();
       t.Answer_Choice(Disk_Changed_Keep_Other);
       host::headless::Menu_Command(App_Main_Window, Cmd_Eject_Disk_A);
       EXPECT_EQ(t.asked_, 1);
       EXPECT_EQ(Drive_Image_Buffer[0], nullptr) << "the other file kept, the drive empties";
       EXPECT_EQ(Bytes_Of(t.disc_), t.theirs_);
       EXPECT_TRUE(host::headless::Boxes().empty()) << "no second question";
     }},
    {"NoToTheReloadQuestionThenCloseAsks",
     [](ChangedOnDiskTest& t) {
       t.Replaced_By_Another_Program();
       // The watch heard it (AUTOLOAD_UPDATE_FILE=1); the user keeps the drive's disk.
       Setting_Autoload_Update_File = 1;
       Watch_Disk_Changed[0].store(1);
       host::headless::Answer_Boxes({host::Box_Result::No});
       App_Serve_Watched_Files();
       host::headless::Advance_Time(500);
       host::Pump();
       ASSERT_EQ(host::headless::Boxes().size(), 1u);
       EXPECT_NE(host::headless::Boxes()[0].text.find("modifié par un autre programme"), std::string::npos);
       ASSERT_TRUE(Core_Disk_Get_Write_State(0));
       t.Answer_Choice(Disk_Changed_Keep_Other);
       ASSERT_TRUE(t.Close_Window());
       EXPECT_EQ(t.asked_, 1);
       EXPECT_EQ(Bytes_Of(t.disc_), t.theirs_);
     }},
    {"NobodyToAskLeavesTheFileAndSaysSo",
     [](ChangedOnDiskTest& t) {
       t.Replaced_By_Another_Program();
       Disk_Save_Unattended.store(1);
       t.Answer_Choice(Disk_Changed_Overwrite);  // never shown
       ASSERT_TRUE(t.Close_Window());
       EXPECT_EQ(t.asked_, 0);
       EXPECT_TRUE(host::headless::Boxes().empty());
       EXPECT_TRUE(host::headless::File_Dialogs().empty());
       EXPECT_EQ(Bytes_Of(t.disc_), t.theirs_);
       EXPECT_EQ(Disk_Save_Not_Written.load(), 1u);
       EXPECT_NE(t.Lines().find("Lecteur A - modifications NON écrites, le fichier reste tel quel : " + t.disc_.string()),
                 std::string::npos)
           << t.Lines();
     }},
    {"OnlyTouchedIsWrittenWithoutAsking",
     [](ChangedOnDiskTest& t) {
       // The same bytes written again, with a new time.
       Write_Bytes(t.disc_, t.original_);
       const struct timespec times[2] = {{0, UTIME_NOW}, {12345, 0}};
       ASSERT_EQ(::utimensat(AT_FDCWD, t.disc_.c_str(), times, 0), 0);
       ASSERT_TRUE(t.Close_Window());
       EXPECT_EQ(t.asked_, 0);
       EXPECT_EQ(t.Sector_In(t.disc_), t.changed_);
     }},
    {"TheProgramsOwnWriteIsTheFileItKnows",
     [](ChangedOnDiskTest& t) {
       ASSERT_EQ(File_Save_Disk_Image(0), 1);
       // More changes after its own write, written at exit without a question.
       const std::vector<uint8_t> later = dsktest::Pattern_Bytes(512, 0x5B);
       dsktest::Session session;
       ASSERT_EQ(session.Write(0, 1, 0, 0xC3, later).Result[1], 0x80);
       ASSERT_TRUE(t.Close_Window());
       EXPECT_EQ(t.asked_, 0);
       EXPECT_EQ(t.Sector_In(t.disc_), later);
     }},
};

// Save As to a place that cannot be written: the question that follows names the file
// chosen, where the write failed, not the disk's own file, which nobody tried.
const Case Safe_Cases[] = {
    {"SaveAsToAPlaceNotWritableIsNamed",
     [](ChangedOnDiskTest& t) {
       t.Replaced_By_Another_Program();
       const auto nowhere = t.root_ / "no-such-folder" / "mine.dsk";
       t.Answer_Choice(Disk_Changed_Save_As);
       host::headless::Answer_File_Dialogs({nowhere});
       host::headless::Answer_Boxes({host::Box_Result::Cancel});
       EXPECT_FALSE(t.Close_Window());
       EXPECT_EQ(t.asked_, 1);
       ASSERT_EQ(host::headless::Boxes().size(), 1u);
       const std::string text = host::headless::Boxes()[0].text;
       EXPECT_NE(text.find(nowhere.string()), std::string::npos) << text;
       EXPECT_EQ(text.find(t.disc_.string()), std::string::npos) << text;
       EXPECT_EQ(Bytes_Of(t.disc_), t.theirs_);
       EXPECT_TRUE(Core_Disk_Get_Write_State(0)) << "the changes stay in the drive";
     }},
};

class ChangedOnDisk : public ChangedOnDiskTest, public testing::WithParamInterface<Case> {};

TEST_P(ChangedOnDisk, NothingIsWrittenOverItWithoutAWord) { GetParam().run(*this); }

INSTANTIATE_TEST_SUITE_P(Rows, ChangedOnDisk, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(SafeDefaults, ChangedOnDisk, testing::ValuesIn(Safe_Cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
