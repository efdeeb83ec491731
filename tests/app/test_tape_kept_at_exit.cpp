// A recording whose file cannot be written is never lost without a word: closing the
// window asks about it as about a changed disk (try again, save it under another name,
// quit without it, or go back), with nobody to ask a line names it and it is counted for
// the tools' exit code, STOP says it in a box, an eject asks. The file stays as it was.
// Beside it, smaller ways out of the write-backs: a retry after a failed Save As goes to
// the name the question gives, a long WAV only touched is no change, and the status bar
// follows a tape's Save As.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/base/console.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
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
using host::Box_Result;

std::mutex g_lines_mutex;
std::string g_lines;
void Keep_Line(const std::string& text, bool) {
  std::lock_guard<std::mutex> lock(g_lines_mutex);
  g_lines += text;
}

// A tape recording on the headless window: the tape `tape_` loaded, REC and PLAY down.
class Recording_Test : public diskwritetest::Disk_Window_Test {
 public:
  using Disk_Window_Test::Load_And_Change;
  using Disk_Window_Test::root_;
  void SetUp() override {
    Disk_Window_Test::SetUp();
    {
      std::lock_guard<std::mutex> lock(g_lines_mutex);
      g_lines.clear();
    }
    Console_Set_Echo(Keep_Line);
    Window_Emu.save_tape_image = [](bool box) { File_Save_Tape_Image(box); };
    Setting_Protected_Tape = 0;
    Setting_Backup_Tape = 0;
    tape_ = root_ / "bande.wav";
  }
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
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, ignored);
    }
    Disk_Window_Test::TearDown();
  }

  void Record_On(const std::vector<uint8_t>& file) {
    mine_ = file;
    Write_Bytes(tape_, mine_);
    host::headless::Answer_File_Dialogs({tape_});
    host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Tape);
    ASSERT_EQ(Tape_Loaded, 1u);
    host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Rec);
    host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Play);
    ASSERT_EQ(Tape_Rec_State, 1u);
  }
  static std::string Lines() {
    std::lock_guard<std::mutex> lock(g_lines_mutex);
    return g_lines;
  }
  static std::vector<host::headless::Box_Record> Boxes_From(size_t first) {
    const auto all = host::headless::Boxes();
    return first < all.size() ? std::vector<host::headless::Box_Record>(all.begin() + first, all.end())
                              : std::vector<host::headless::Box_Record>{};
  }

  std::filesystem::path tape_;
  std::vector<uint8_t> mine_;
};

// A file the program may not write: made read-only by its owner, or a folder with no room
// left (a file size limit below the tape's size, as a full disk refuses the bytes).
class Unwritable {
 public:
  virtual ~Unwritable() = default;
};
class Read_Only_File : public Unwritable {
 public:
  explicit Read_Only_File(const std::filesystem::path& path) : path_(path) {
    std::filesystem::permissions(path_, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  }
  ~Read_Only_File() override {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 ignored);
  }

 private:
  std::filesystem::path path_;
};
class No_Room : public Unwritable {
 public:
  explicit No_Room(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    const rlimit low{bytes, saved_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &low);
  }
  ~No_Room() override { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

// 200,000 samples: larger than any other file the program writes while it closes (the
// configuration), so a limit between the two leaves room for all but the tape.
std::vector<uint8_t> Long_Recording() { return apptest::Wav_8_Bit_Mono(std::vector<uint8_t>(200000, 0x58)); }

struct Cause {
  const char* name;
  std::function<std::unique_ptr<Unwritable>(const std::filesystem::path&)> make;
};
const Cause Causes[] = {
    {"ReadOnly", [](const std::filesystem::path& tape) { return std::make_unique<Read_Only_File>(tape); }},
    {"Full", [](const std::filesystem::path&) { return std::make_unique<No_Room>(100000); }},
};

void PrintTo(const Cause& cause, std::ostream* out) { *out << cause.name; }

class TapeKeptAtExit : public Recording_Test, public testing::WithParamInterface<Cause> {};

// The close box: asked; going back keeps the program and the recording; quitting without
// it then ends the program, the file as it was.
TEST_P(TapeKeptAtExit, TheCloseBoxAsksAndGoingBackKeepsTheRecording) {
  Record_On(Long_Recording());
  const auto unwritable = GetParam().make(tape_);
  const host::Window window = App_Main_Window;
  const size_t before = host::headless::Boxes().size();
  host::headless::Answer_Boxes({Box_Result::Cancel});
  host::headless::Close(window);
  ASSERT_TRUE(host::Window_Exists(window)) << "going back keeps the program";
  auto asked = Boxes_From(before);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].buttons, host::Box_Buttons::Retry_Save_Discard_Cancel);
  EXPECT_NE(asked[0].text.find(tape_.string()), std::string::npos) << asked[0].text;
  EXPECT_EQ(Tape_Rec_State, 1u) << "the recording goes on";

  host::headless::Answer_Boxes({Box_Result::Retry, Box_Result::Discard});
  EXPECT_TRUE(Close_Window());
  EXPECT_EQ(Boxes_From(before).size(), 3u) << "asked again after the retry, then let go";
  EXPECT_EQ(Bytes_Of(tape_), mine_) << "the file as it was";
  EXPECT_NE(Lines().find("Enregistrement cassette abandonné : " + tape_.string()), std::string::npos) << Lines();
  EXPECT_EQ(Lines().find("Ecriture du fichier TAPE OK"), std::string::npos) << Lines();
}

// Nobody to ask (cpc-csl): the program ends, a line names the file, the count makes the
// tool's exit code non-zero.
TEST_P(TapeKeptAtExit, NobodyToAskEndsWithALineAndACount) {
  Record_On(Long_Recording());
  const auto unwritable = GetParam().make(tape_);
  Disk_Save_Unattended.store(1);
  const size_t before = host::headless::Boxes().size();
  EXPECT_TRUE(Close_Window());
  EXPECT_EQ(Boxes_From(before).size(), 0u);
  EXPECT_EQ(Tape_Save_Not_Written.load(), 1u);
  EXPECT_NE(Lines().find("Cassette - enregistrement NON écrit, le fichier reste tel quel : " + tape_.string()),
            std::string::npos)
      << Lines();
  EXPECT_EQ(Bytes_Of(tape_), mine_);
}

// STOP says it in a box; an eject asks before the tape goes. The recording stays either way.
TEST_P(TapeKeptAtExit, StopSaysItInABoxAndEjectAsks) {
  Record_On(Long_Recording());
  const auto unwritable = GetParam().make(tape_);
  size_t before = host::headless::Boxes().size();
  host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Stop);
  auto said = Boxes_From(before);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].text.find("Erreur d'écriture du fichier cassette"), std::string::npos) << said[0].text;
  EXPECT_NE(said[0].text.find(tape_.string()), std::string::npos) << said[0].text;
  EXPECT_EQ(Tape_Save_Pending, 1u);

  before = host::headless::Boxes().size();
  host::headless::Answer_Boxes({Box_Result::No});
  host::headless::Menu_Command(App_Main_Window, Cmd_Eject_Tape);
  said = Boxes_From(before);
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back().buttons, host::Box_Buttons::Yes_No);
  EXPECT_EQ(Tape_Loaded, 1u) << "the tape stays with its recording";
  EXPECT_EQ(Tape_Save_Pending, 1u);
  EXPECT_EQ(Bytes_Of(tape_), mine_);
}

// The deck stops by itself at the tape's end, REC still down on the window: what it
// recorded up to there is asked about at the close box and on another tape, as any
// recording is.
TEST_P(TapeKeptAtExit, ARecordingThatRanToTheTapesEndIsAskedAboutToo) {
  for (const bool closing : {true, false}) {
    SCOPED_TRACE(closing ? "the close box" : "another tape");
    Record_On(Long_Recording());
    // What the deck does at the tape's end: it stops, REC let go in the deck only.
    Emu_With_Machine_Held([] { Core_Tape_STOP(); });
    ASSERT_EQ(Tape_Rec_State, 1u);
    const auto unwritable = GetParam().make(tape_);
    const size_t before = host::headless::Boxes().size();
    if (closing) {
      host::headless::Answer_Boxes({Box_Result::Cancel});
      host::headless::Close(App_Main_Window);
      ASSERT_TRUE(host::Window_Exists(App_Main_Window)) << "going back keeps the program";
    } else {
      host::headless::Answer_Boxes({Box_Result::No});
      EXPECT_EQ(File_Load_Tape(root_ / "autre.wav"), 0) << "the tape stays with its recording";
    }
    const auto asked = Boxes_From(before);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].text.find(tape_.string()), std::string::npos) << asked[0].text;
    // Still there: REC down as the close found it, or waiting to be written once the
    // tape was to go.
    EXPECT_EQ(closing ? Tape_Rec_State : Tape_Save_Pending, 1u);
    EXPECT_EQ(Bytes_Of(tape_), mine_);
    // Let go, for the next round.
    Tape_Save_Pending = 0;
    Tape_Rec_State = 0;
  }
}

INSTANTIATE_TEST_SUITE_P(Causes, TapeKeptAtExit, testing::ValuesIn(Causes),
                         [](const testing::TestParamInfo<Cause>& info) { return std::string(info.param.name); });

// Going back from the close's question leaves the deck as the close found it: a recording
// under way keeps PLAY and REC down in the deck and on the toolbar, its head where it
// stood and nothing waiting to be written, so that a SAVE still running in the machine
// goes on onto the tape; one that ran to the tape's end keeps REC down. The close after
// it, the file writable again, writes the recording.
class TapeGoBack : public Recording_Test, public testing::WithParamInterface<Cause> {
 public:
  struct Deck {
    uint8_t play, record;
    uint32_t play_state, rec_state, pending;
    uint16_t position;
    int play_image, rec_image;
    bool operator==(const Deck&) const = default;
  };

 protected:
  static Deck Now() {
    TapeInfo info{};
    uint16_t position = 0, length = 0;
    Emu_With_Machine_Held([&] {
      Core_Tape_Info(&info);
      Core_Tape_Info_Counter(&position, &length, nullptr);
    });
    const auto image = [](int command) {
      return host::Toolbar_Button_Of(App_Main_Window, Main_Toolbar_Id, command)->image;
    };
    return {info.Play, info.Record, Tape_Play_State, Tape_Rec_State, Tape_Save_Pending, position,
            image(Cmd_Play), image(Cmd_Rec)};
  }
};

void PrintTo(const TapeGoBack::Deck& d, std::ostream* out);

TEST_P(TapeGoBack, TheDeckIsLeftAsItWas) {
  for (const bool at_the_end : {false, true}) {
    SCOPED_TRACE(at_the_end ? "ran to the tape's end" : "recording");
    Record_On(Long_Recording());
    ASSERT_FALSE(HasFatalFailure());
    // What the deck does at the tape's end: it stops, REC let go in the deck only.
    if (at_the_end) Emu_With_Machine_Held([] { Core_Tape_STOP(); });
    const Deck before = Now();
    ASSERT_EQ(before.rec_state, 1u);
    {
      const auto unwritable = GetParam().make(tape_);
      host::headless::Answer_Boxes({Box_Result::Cancel});
      host::headless::Close(App_Main_Window);
      ASSERT_TRUE(host::Window_Exists(App_Main_Window)) << "going back keeps the program";
    }
    EXPECT_EQ(Now(), before);
    EXPECT_EQ(Bytes_Of(tape_), mine_);

    {
      std::lock_guard<std::mutex> lock(g_lines_mutex);
      g_lines.clear();
    }
    EXPECT_TRUE(Close_Window());
    EXPECT_NE(Lines().find("Ecriture du fichier TAPE OK"), std::string::npos) << Lines();
    EXPECT_EQ(Tape_Rec_State, 0u);
    EXPECT_EQ(Tape_Save_Pending, 0u);
    ASSERT_TRUE(App_Main_Window_Create("Brantlow"));
    Core_Tape_Eject();
    Tape_Loaded = Tape_Play_State = Tape_Rec_State = 0;
  }
}

void PrintTo(const TapeGoBack::Deck& d, std::ostream* out) {
  *out << "deck play " << int{d.play} << " record " << int{d.record} << ", window play " << d.play_state << " rec "
       << d.rec_state << " pending " << d.pending << ", head " << d.position << ", images " << d.play_image << "/"
       << d.rec_image;
}

INSTANTIATE_TEST_SUITE_P(Causes, TapeGoBack, testing::ValuesIn(Causes),
                         [](const testing::TestParamInfo<Cause>& info) { return std::string(info.param.name); });

using TapeKeptAtExitSaveAs = Recording_Test;

TEST_F(TapeKeptAtExitSaveAs, SaveAsAtTheCloseWritesTheRecordingElsewhere) {
  Record_On(Long_Recording());
  ASSERT_FALSE(HasFatalFailure());
  const auto other = root_ / "ailleurs.wav";
  {
    const Read_Only_File unwritable(tape_);
    host::headless::Answer_Boxes({Box_Result::Save});
    host::headless::Answer_File_Dialogs({other});
    EXPECT_TRUE(Close_Window());
  }
  EXPECT_EQ(Bytes_Of(tape_), mine_);
  EXPECT_EQ(Bytes_Of(other), mine_);
  EXPECT_EQ(Setting_File_Tape, other.string());
}

// Where the file can be written, a recording that ran to the tape's end is written at
// the close as one stopped by hand.
TEST_F(TapeKeptAtExitSaveAs, ARecordingThatRanToTheTapesEndIsWrittenAtTheClose) {
  Record_On(Long_Recording());
  ASSERT_FALSE(HasFatalFailure());
  Emu_With_Machine_Held([] { Core_Tape_STOP(); });
  const size_t before = host::headless::Boxes().size();
  EXPECT_TRUE(Close_Window());
  EXPECT_EQ(Boxes_From(before).size(), 0u);
  EXPECT_NE(Lines().find("Ecriture du fichier TAPE OK"), std::string::npos) << Lines();
}

// Save As in the exit question fails (the name chosen cannot be written either); the
// question then names that file, and Retry tries that file, not the medium's own one.
class SmallWaysOutRetry : public Recording_Test {};

TEST_F(SmallWaysOutRetry, RetryWritesWhereTheQuestionSays) {
  const auto read_only = [](const std::filesystem::path& p) {
    std::filesystem::permissions(p, std::filesystem::perms::owner_read);
  };
  struct Row {
    const char* name;
    std::function<std::filesystem::path(Recording_Test&)> prepare;  // the medium's own file
  };
  const Row rows[] = {
      {"disk",
       [&](Recording_Test& t) {
         const auto own = t.root_ / "disque.dsk";
         t.Load_And_Change(own);
         return own;
       }},
      {"tape",
       [&](Recording_Test& t) {
         t.Record_On(Long_Recording());
         return t.tape_;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::filesystem::path own = row.prepare(*this);
    ASSERT_FALSE(HasFatalFailure());
    const auto chosen = root_ / (std::string("choisi_") + row.name + own.extension().string());
    Write_Bytes(chosen, {1, 2, 3});
    read_only(own);
    read_only(chosen);
    const size_t before = host::headless::Boxes().size();
    {
      std::lock_guard<std::mutex> lock(g_lines_mutex);
      g_lines.clear();
    }
    host::headless::Answer_Boxes({Box_Result::Save, Box_Result::Retry, Box_Result::Discard});
    host::headless::Answer_File_Dialogs({chosen});
    EXPECT_TRUE(Close_Window());
    const auto asked = Boxes_From(before);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_NE(asked[0].text.find(own.string()), std::string::npos) << asked[0].text;
    EXPECT_NE(asked[1].text.find(chosen.string()), std::string::npos) << asked[1].text;
    // After the retry: the file it tried is the chosen one, as the question said.
    EXPECT_NE(asked[2].text.find(chosen.string()), std::string::npos) << asked[2].text;
    const std::string after_retry = Lines().substr(Lines().find(chosen.string()) + 1);
    EXPECT_EQ(after_retry.find(own.string() + " ("), std::string::npos) << "no write to the own file after the retry\n"
                                                                         << Lines();
    ASSERT_TRUE(App_Main_Window_Create("Brantlow"));
  }
}

// A WAV tape above 64 MB, touched by another program (its bytes the same): the recording
// is written at STOP without the changed-file question.
class SmallWaysOutTouchedWav : public Recording_Test {};

TEST_F(SmallWaysOutTouchedWav, TouchingALongWavIsNoChange) {
  const uint32_t sizes[] = {3000, (64u << 20) + 1};
  for (const uint32_t samples : sizes) {
    SCOPED_TRACE(samples);
    Record_On(apptest::Wav_8_Bit_Mono(std::vector<uint8_t>(samples, 0x58)));
    ASSERT_FALSE(HasFatalFailure());
    // Touched: a later time, the same bytes.
    struct stat info {};
    ASSERT_EQ(stat(tape_.c_str(), &info), 0);
    const utimbuf later{info.st_atime + 100, info.st_mtime + 100};
    ASSERT_EQ(utime(tape_.c_str(), &later), 0);
    int asked = 0;
    host::headless::Script_Dialog([&asked](host::Window dialog) {
      ++asked;
      host::headless::Click(dialog, Tape_Changed_Keep_Other);
    });
    host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Stop);
    EXPECT_EQ(asked, 0) << "no question for a file only touched";
    EXPECT_EQ(Tape_Save_Pending, 0u) << "written";
    host::headless::Script_Dialog(nullptr);
    host::headless::Menu_Command(App_Main_Window, Cmd_Eject_Tape);
    std::filesystem::remove(tape_);
  }
}

// The tape's Save As (the file changed by another program, the recording written under
// another name): the status bar names the new file.
class SmallWaysOutTapeSaveAsStatus : public Recording_Test {};

TEST_F(SmallWaysOutTapeSaveAsStatus, TheStatusBarNamesTheNewFile) {
  Record_On(apptest::Wav_8_Bit_Mono(std::vector<uint8_t>(3000, 0x58)));
  ASSERT_FALSE(HasFatalFailure());
  Write_Bytes(root_ / "theirs.tmp", apptest::Wav_8_Bit_Mono(std::vector<uint8_t>(500, 0x80)));
  std::filesystem::rename(root_ / "theirs.tmp", tape_);
  const auto other = root_ / "mienne.wav";
  host::headless::Script_Dialog([](host::Window dialog) { host::headless::Click(dialog, Tape_Changed_Save_As); });
  host::headless::Answer_File_Dialogs({other});
  host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Stop);
  host::headless::Script_Dialog(nullptr);
  ASSERT_EQ(Setting_File_Tape, other.string());
  const std::string status = host::Status_Text(App_Main_Window, Main_Status_Id, Main_Status_Media_Part);
  EXPECT_NE(status.find("K7: mienne.wav"), std::string::npos) << status;
  EXPECT_EQ(status.find("bande.wav"), std::string::npos) << status;
}

}  // namespace
