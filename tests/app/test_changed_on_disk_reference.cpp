// The file a disk is not written over without a question is the file as the loader read
// it: the bytes loaded and the stamp of the file they came from. Another program that
// changes the file while the load is still going on (after the read, before the drive
// shows its disk) has changed it, and the write-back asks; a FIFO put there meanwhile is
// never opened, so the load does not wait on it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/machine/window_events.h"
#include "app/media/disk_save.h"
#include "app/media/media.h"
#include "app/ui/main_window.h"
#include "core/Core.h"
#include "host/host.h"
#include "tests/app/disk_write_fixture.h"
#include "tests/core/disk/dsk_fixture.h"

namespace {

using apptest::Write_Bytes;
using diskwritetest::Bytes_Of;

// What another program does to the file while the load goes on, run once from inside it.
std::function<void()> g_meanwhile;
void (*g_reset_side_b)(uint32_t) = nullptr;
void Reset_Side_B_Meanwhile(uint32_t drive) {
  if (g_meanwhile) {
    auto once = std::move(g_meanwhile);
    g_meanwhile = nullptr;
    once();
  }
  if (g_reset_side_b != nullptr) g_reset_side_b(drive);
}

class Reference_Test : public diskwritetest::Disk_Window_Test {
 public:
  using Disk_Window_Test::changed_;
  using Disk_Window_Test::root_;

  void SetUp() override {
    Disk_Window_Test::SetUp();
    Setting_Backup_Floppy_A = 0;
    disc_ = root_ / "disc.dsk";
    theirs_ = dsktest::Extended_Image({dsktest::Data_Track(0)});
    // The loader tells the window of the drive's disk after it read the file and before
    // it is done: the other program's moment.
    g_reset_side_b = Window_Notify.reset_side_b;
    Window_Notify.reset_side_b = Reset_Side_B_Meanwhile;
  }
  void TearDown() override {
    Window_Notify.reset_side_b = g_reset_side_b;
    g_meanwhile = nullptr;
    host::headless::Answer_Boxes({});
    host::headless::Answer_File_Dialogs({});
    Disk_Window_Test::TearDown();
  }

  // The next choice dialog is answered with `button`.
  void Answer_Choice(int button) {
    host::headless::Script_Dialog([this, button](host::Window dialog) {
      ++asked_;
      host::headless::Click(dialog, button);
    });
  }

  std::filesystem::path disc_;
  std::vector<uint8_t> theirs_;
  int asked_ = 0;
};

struct Case {
  const char* name;
  std::function<void(Reference_Test&)> meanwhile;  // the other program, during the load
  std::function<void(Reference_Test&)> check;      // the file after the user kept it
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case Cases[] = {
    {"RewrittenInPlace", [](Reference_Test& t) { Write_Bytes(t.disc_, t.theirs_); },
     [](Reference_Test& t) { EXPECT_EQ(Bytes_Of(t.disc_), t.theirs_); }},
    {"ReplacedByAnotherFile",
     [](Reference_Test& t) {
       Write_Bytes(t.root_ / "theirs.tmp", t.theirs_);
       std::filesystem::rename(t.root_ / "theirs.tmp", t.disc_);
     },
     [](Reference_Test& t) { EXPECT_EQ(Bytes_Of(t.disc_), t.theirs_); }},
    {"FifoPutInItsPlace",
     [](Reference_Test& t) {
       std::filesystem::remove(t.disc_);
       ASSERT_EQ(::mkfifo(t.disc_.c_str(), 0600), 0);
     },
     [](Reference_Test& t) {
       EXPECT_TRUE(std::filesystem::is_fifo(t.disc_)) << "left as the other program put it";
     }},
};

class ChangedOnDiskReference : public Reference_Test, public testing::WithParamInterface<Case> {};

TEST_P(ChangedOnDiskReference, TheWriteBackAsksAboutAChangeMadeDuringTheLoad) {
  const Case& c = GetParam();
  g_meanwhile = [this, &c] { c.meanwhile(*this); };
  Load_And_Change(disc_);
  ASSERT_FALSE(g_meanwhile) << "the other program had its moment during the load";
  Answer_Choice(Disk_Changed_Keep_Other);
  ASSERT_TRUE(Close_Window());
  EXPECT_EQ(asked_, 1) << "the file the user wanted written back is no longer the one loaded";
  c.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Rows, ChangedOnDiskReference, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
