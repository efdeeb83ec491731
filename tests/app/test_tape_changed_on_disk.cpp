// A recording is never written over a tape's file that another program changed since the
// tape was loaded: at STOP, at eject and at exit the user is asked, as for a disk, to
// overwrite the file, save the recording under another name, or keep the other file and
// let the recording go; with nobody to ask the file is left as it is, with a line, and
// counted for the tools' exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/base/console.h"
#include "app/config/settings.h"
#include "app/machine/tape_transport.h"
#include "app/machine/window_services.h"
#include "app/media/disk_save.h"
#include "app/media/media.h"
#include "app/media/tape_writers.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "app/ui/toolbar.h"
#include "core/Core.h"
#include "host/host.h"
#include "tests/app/disk_write_fixture.h"
#include "tests/app/wav_file.h"

namespace {

using apptest::Write_Bytes;
using diskwritetest::Bytes_Of;

// Every console line, also those printed while the window closes.
std::mutex g_lines_mutex;
std::string g_lines;
// The bool argument is not used; every echoed line is appended under the lock, because lines can
// come from another thread while the window closes.
void Keep_Line(const std::string& text, bool) {
  std::lock_guard<std::mutex> lock(g_lines_mutex);
  g_lines += text;
}

class Tape_Test : public diskwritetest::Disk_Window_Test {
 public:
  using Disk_Window_Test::root_;

  void SetUp() override {
    Disk_Window_Test::SetUp();
    {
      std::lock_guard<std::mutex> lock(g_lines_mutex);
      g_lines.clear();
    }
    Console_Set_Echo(Keep_Line);
    // Ending a recording saves through this hook, so each way below reaches File_Save_Tape_Image.
    Window_Emu.save_tape_image = [](bool box) { File_Save_Tape_Image(box); };
    Setting_Protected_Tape = 0;
    Setting_Backup_Tape = 0;
    tape_ = root_ / "bande.wav";
    // The two files differ in length and bytes, so Bytes_Of tells which one the tape's path holds.
    mine_ = apptest::Wav_8_Bit_Mono(std::vector<uint8_t>(3000, 0x58));
    theirs_ = apptest::Wav_8_Bit_Mono(std::vector<uint8_t>(500, 0x80));
    Write_Bytes(tape_, mine_);
    // The file dialog opened by Cmd_Tape is answered with the tape's path.
    host::headless::Answer_File_Dialogs({tape_});
    host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Tape);
    ASSERT_EQ(Tape_Loaded, 1u);
    // REC and PLAY: the deck records.
    host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Rec);
    host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Play);
    ASSERT_EQ(Tape_Rec_State, 1u);
  }
  // Clears the scripted answers, the unattended flag, the not-written count and the tape state, so
  // that no pending save or remembered path reaches the next test.
  void TearDown() override {
    Console_Set_Echo(nullptr);
    Disk_Save_Unattended.store(0);
    Tape_Save_Not_Written.store(0);
    host::headless::Answer_Boxes({});
    host::headless::Answer_File_Dialogs({});
    Core_Tape_Eject();
    Tape_Loaded = Tape_Play_State = Tape_Rec_State = 0;
    Tape_Save_Pending = 0;
    Setting_File_Tape.clear();
    File_Tape_Remember({}, {});
    Disk_Window_Test::TearDown();
  }

  // Another program puts a new file in the tape's place.
  void Replaced_By_Another_Program() {
    // The new file is written under another name and then renamed over the tape, so the tape's
    // path holds a different file in one step.
    Write_Bytes(root_ / "theirs.tmp", theirs_);
    std::filesystem::rename(root_ / "theirs.tmp", tape_);
  }
  void Answer_Choice(int button) {
    // Each time the changed-file dialog shows, this counts it, keeps its text for the path check
    // and clicks the given button.
    host::headless::Script_Dialog([this, button](host::Window dialog) {
      ++asked_;
      asked_text_ = host::Control_Text(dialog, Tape_Changed_Text);
      host::headless::Click(dialog, button);
    });
  }
  static std::string Lines() {
    std::lock_guard<std::mutex> lock(g_lines_mutex);
    return g_lines;
  }

  std::filesystem::path tape_;
  std::vector<uint8_t> mine_, theirs_;
  int asked_ = 0;
  std::string asked_text_;
};

// Where the recording goes back to its file.
struct Way {
  const char* name;
  std::function<void()> end_recording;
};
const Way Ways[] = {
    {"Stop", [] { host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Stop); }},
    {"Eject", [] { host::headless::Menu_Command(App_Main_Window, Cmd_Eject_Tape); }},
    {"Exit",
     [] {
       // The window is closed as the user would close it. The ASSERT inside the lambda returns
       // only from the lambda. The handle is then cleared and the console reopened, so the lines
       // printed during the close and in TearDown are still echoed.
       const host::Window window = App_Main_Window;
       host::headless::Close(window);
       ASSERT_FALSE(host::Window_Exists(window));
       App_Main_Window = 0;
       Console_Is_Open.store(0);
       Console_Open(1);
     }},
};

// Lets gtest print a Way by its name in failure messages.
void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }

class TapeChangedOnDisk : public Tape_Test, public testing::WithParamInterface<Way> {};

TEST_P(TapeChangedOnDisk, TheOtherProgramsFileIsKeptWhenTheUserSaysSo) {
  Replaced_By_Another_Program();
  Answer_Choice(Tape_Changed_Keep_Other);
  GetParam().end_recording();
  EXPECT_EQ(asked_, 1);
  EXPECT_NE(asked_text_.find(tape_.string()), std::string::npos) << asked_text_;
  // The other program's file is untouched, and the recording is dropped rather than kept pending.
  EXPECT_EQ(Bytes_Of(tape_), theirs_);
  EXPECT_EQ(Tape_Save_Pending, 0u) << "the recording let go";
  EXPECT_NE(Lines().find("fichier TAPE modifié par un autre programme depuis son chargement : " + tape_.string()),
            std::string::npos)
      << Lines();
  EXPECT_EQ(Lines().find("Ecriture du fichier TAPE OK"), std::string::npos) << Lines();
}

// Each instance is named after its way: Stop, Eject or Exit.
INSTANTIATE_TEST_SUITE_P(Ways, TapeChangedOnDisk, testing::ValuesIn(Ways),
                         [](const testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

using TapeChangedOnDiskChoice = Tape_Test;

TEST_F(TapeChangedOnDiskChoice, OverwriteWritesTheRecording) {
  Replaced_By_Another_Program();
  Answer_Choice(Tape_Changed_Overwrite);
  host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Stop);
  EXPECT_EQ(asked_, 1);
  // The file written is the recording, which has the length of the tape as loaded rather than the
  // 500-sample file.
  EXPECT_EQ(Bytes_Of(tape_).size(), mine_.size());
  EXPECT_EQ(Tape_Save_Pending, 0u);
}

TEST_F(TapeChangedOnDiskChoice, SaveAsWritesElsewhereAndTheTapeFollows) {
  Replaced_By_Another_Program();
  const auto other = root_ / "mienne.wav";
  Answer_Choice(Tape_Changed_Save_As);
  // Save As opens a second dialog, answered with the new path; the tape's setting then names that
  // file.
  host::headless::Answer_File_Dialogs({other});
  host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Stop);
  EXPECT_EQ(asked_, 1);
  EXPECT_EQ(Bytes_Of(tape_), theirs_);
  EXPECT_EQ(Bytes_Of(other).size(), mine_.size());
  EXPECT_EQ(Setting_File_Tape, other.string());
  EXPECT_EQ(Tape_Save_Pending, 0u);
}

TEST_F(TapeChangedOnDiskChoice, NobodyToAskLeavesTheFileWithALineAndACount) {
  Replaced_By_Another_Program();
  // With the unattended flag set, the changed-file dialog is never shown: the scripted answer goes
  // unused, the file stays, and the not-written count goes to 1.
  Disk_Save_Unattended.store(1);
  Answer_Choice(Tape_Changed_Overwrite);  // never shown
  host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Stop);
  EXPECT_EQ(asked_, 0);
  EXPECT_EQ(Bytes_Of(tape_), theirs_);
  EXPECT_EQ(Tape_Save_Not_Written.load(), 1u);
  EXPECT_NE(Lines().find("Cassette - enregistrement NON écrit, le fichier reste tel quel : " + tape_.string()),
            std::string::npos)
      << Lines();
}

}  // namespace
