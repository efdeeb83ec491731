// The keyboard recorder: the window's commands that open and close a recording, the
// script it writes (header, waits between matrices, rows in decimal), a recording
// without keys, a file that cannot be written, a full buffer, and a recorded session
// played back to the same screen.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/machine/csl_recorder.h"
#include "app/machine/emu_run.h"
#include "app/machine/status_timers.h"
#include "app/machine/window_services.h"
#include "app/script/csl_parser.h"
#include "app/script/csl_runner.h"
#include "app/ui/commands.h"
#include "app/ui/menu_ticks.h"
#include "app/ui/toolbar.h"
#include "host/headless/headless.h"
#include "tests/app/csl_fixture.h"

namespace {

using apptest::Read_Text;

constexpr MemCategory Category_CSL = 15;
constexpr uint16_t F3 = 0x72;

class CslRecorder : public apptest::Csl_Test {
 protected:
  void TearDown() override {
    CSL_Record_Limit(CSL_Record_Capacity);
    Csl_Test::TearDown();
  }
  // The recording command with its save dialog answered.
  void Begin(const std::filesystem::path& file) {
    host::headless::Answer_File_Dialogs({file});
    ASSERT_TRUE(App_Command(Cmd_CSL_Create));
    ASSERT_EQ(CSL_Recording.load(), 1u);
  }
  void Type(const std::string& text) {
    ASSERT_TRUE(On_Worker([text] { Emu_Type_Text_With_Keys_By_Character(text, 60000, 60000, 60000); }));
    ASSERT_TRUE(Workers_Done());
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      EXPECT_FALSE(line.empty() || line.back() != '\r') << "line not ended by CR LF: " << line;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  static std::string Header() {
    return ";\r\n; Fichier de script CSL\r\n; Enregistrement script automatique Brantlow version " + Core_Version_Text +
           "\r\n;\r\ncsl_version 1.0\r\n;\r\n";
  }
};

TEST_F(CslRecorder, CancelledDialogRecordsNothing) {
  CSL_REQUIRE_6128();
  host::headless::Answer_File_Dialogs({});
  App_Command(Cmd_CSL_Create);
  EXPECT_EQ(CSL_Recording.load(), 0u);
  EXPECT_EQ(Mem_Category_Count(Category_CSL), 0u);
  const auto dialogs = host::headless::File_Dialogs();
  ASSERT_FALSE(dialogs.empty());
  EXPECT_TRUE(dialogs.back().save);
  EXPECT_EQ(dialogs.back().spec.folder, Path_CSL_Folder);
}

TEST_F(CslRecorder, WithoutKeysTheFileIsTheHeaderAloneAndRunsAsAnEmptyScript) {
  CSL_REQUIRE_6128();
  const auto file = Path_CSL_Folder / "empty.csl";
  Begin(file);
  EXPECT_EQ(Mem_Category_Count(Category_CSL), 1u);
  ASSERT_TRUE(App_Command(Cmd_CSL_Stop));
  EXPECT_EQ(CSL_Recording.load(), 0u);
  EXPECT_EQ(Mem_Category_Count(Category_CSL), 0u);
  EXPECT_EQ(Read_Text(file), Header());
  EXPECT_TRUE(Logged(">> Ecriture fichier CSL OK ! \r\n "));
  Clear_Log();
  ASSERT_TRUE(Run_Script(file));
  EXPECT_TRUE(Logged(">> CSL : Fin Thread Lecture fichier Script OK ! \r\n"));
  EXPECT_FALSE(Logged("invalide"));
}

TEST_F(CslRecorder, AFileThatCannotBeWrittenIsLoggedAndTheBufferReleased) {
  CSL_REQUIRE_6128();
  Begin(root_ / "no such folder" / "rec.csl");
  Type("a");
  ASSERT_TRUE(App_Command(Cmd_CSL_Stop));
  EXPECT_TRUE(Logged(">> Impossible d'enregistrer le fichier CSL ! \r\n "));
  EXPECT_EQ(Mem_Category_Count(Category_CSL), 0u);
  EXPECT_EQ(CSL_Recording.load(), 0u);
}

TEST_F(CslRecorder, AFullBufferTakesNoMoreRecords) {
  CSL_REQUIRE_6128();
  CSL_Record_Limit(3);
  const auto file = Path_CSL_Folder / "full.csl";
  Begin(file);
  Type("abc");
  EXPECT_EQ(CSL_Record_Count(), 3u);
  ASSERT_TRUE(App_Command(Cmd_CSL_Stop));
  size_t writes = 0;
  for (const std::string& line : Lines(Read_Text(file))) writes += line.rfind("keyboard_write ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(writes, 3u);
  // Said once, however many changes came after.
  const std::string log = Log();
  const std::string full = "Enregistrement plein";
  ASSERT_NE(log.find(full), std::string::npos);
  EXPECT_EQ(log.find(full, log.find(full) + 1), std::string::npos);
}

TEST_F(CslRecorder, TheSettingsCommandEndsRecordingAndScriptsBeforeThePanelOpens) {
  CSL_REQUIRE_6128();
  const auto file = Path_CSL_Folder / "before_panel.csl";
  Begin(file);
  ASSERT_TRUE(CSL_Run_Script_File(Script("long", "csl_version 1.0\nwait 2000000000\n")));
  ASSERT_TRUE(Until([] { return CSL_Script_Running.load() == 1; }, 10000));
  bool recording = true, running = true;
  host::headless::Script_Dialog([&](host::Window) {
    recording = CSL_Recording.load() != 0;
    running = CSL_Script_Running.load() != 0;
  });
  ASSERT_TRUE(App_Command(Cmd_Settings));
  EXPECT_FALSE(recording);
  EXPECT_FALSE(running);
  EXPECT_EQ(Read_Text(file), Header());
  EXPECT_EQ(Mem_Category_Count(Category_CSL), 0u);
}

TEST_F(CslRecorder, ARestartTheMediaCommandsAndAStopEndTheRecording) {
  CSL_REQUIRE_6128();
  // The restart first: keys typed before it and after it.
  const auto file = Path_CSL_Folder / "restart.csl";
  Begin(file);
  Type("a");
  ASSERT_TRUE(App_Command(Cmd_Restart));
  EXPECT_EQ(CSL_Recording.load(), 0u);
  ASSERT_TRUE(Screen_Shows("Ready"));
  Type("b");
  App_Command(Cmd_CSL_Stop);
  const std::vector<std::string> lines = Lines(Read_Text(file));
  size_t writes = 0;
  for (const std::string& line : lines) {
    writes += line.rfind("keyboard_write ", 0) == 0 ? 1 : 0;
    // Every wait is one between two keys typed a moment apart.
    if (line.rfind("wait ", 0) == 0) {
      EXPECT_LT(std::stoull(line.substr(5)), 10000000u) << line;
    }
  }
  EXPECT_EQ(writes, 2u);  // "a" down and up; nothing after the restart
  const int commands[] = {Cmd_Play, Cmd_Stop, Cmd_Rewind, Cmd_Fast_Forward, Cmd_Eject_Tape, Cmd_Eject_Disk_A};
  for (const int command : commands) {
    SCOPED_TRACE(command);
    std::filesystem::remove(file);
    Begin(file);
    ASSERT_TRUE(App_Command(command));
    EXPECT_EQ(CSL_Recording.load(), 0u);
    EXPECT_EQ(Read_Text(file), Header());
  }
  std::filesystem::remove(file);
  Begin(file);
  Window_Emu.emu_stop();
  EXPECT_EQ(CSL_Recording.load(), 0u);
  EXPECT_EQ(Read_Text(file), Header());
  Window_Emu.emu_start();
}

TEST_F(CslRecorder, RecordedSessionPlayedBackGivesTheSameScreen) {
  CSL_REQUIRE_6128();
  const auto file = Path_CSL_Folder / "session.csl";
  Begin(file);
  Type("print 6*7\\(RET)");
  // F3 alone ends the recording.
  host::headless::Key(App_Main_Window, F3, true);
  host::headless::Key(App_Main_Window, F3, false);
  ASSERT_EQ(CSL_Recording.load(), 0u);
  ASSERT_TRUE(Screen_Shows(" 42"));
  const std::string recorded_screen = Screen();

  // The script: the header, then one matrix per change, a wait before every one but the
  // first, each row in decimal (255 with no key down).
  const std::string text = Read_Text(file);
  ASSERT_EQ(text.rfind(Header(), 0), 0u);
  const std::vector<std::string> lines = Lines(text.substr(Header().size()));
  // At least a press and a release for each of the ten keys, a wait between each two.
  ASSERT_GE(lines.size(), 2u * 10 * 2 - 1);
  EXPECT_EQ(lines.size() % 2, 1u);
  EXPECT_EQ(lines[0].rfind("keyboard_write ", 0), 0u);
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    std::string a1, a2, a3;
    const uint16_t id = CSL_Parse_Line(lines[i], a1, a2, a3);
    EXPECT_EQ(id, i % 2 == 0 ? Csl_Keyboard_Write : Csl_Wait);
    if (id == Csl_Wait) {
      EXPECT_TRUE(CSL_Is_Number(a1));
      EXPECT_GT(std::stoull(a1), 0u);
    } else {
      int rows = 1;
      for (char c : a1) rows += c == ',' ? 1 : 0;
      EXPECT_EQ(rows, 10);
    }
  }
  EXPECT_EQ(lines.back(), "keyboard_write 255,255,255,255,255,255,255,255,255,255");

  // A fresh machine, then the recording played back.
  ASSERT_TRUE(Run("fresh", "csl_version 1.0\nreset\n"));
  ASSERT_TRUE(Screen_Shows("Ready"));
  ASSERT_EQ(Screen().find("42"), std::string::npos);
  ASSERT_TRUE(Run_Script(file));
  EXPECT_TRUE(Screen_Shows(" 42", 10000)) << Screen();
  EXPECT_EQ(Screen(), recorded_screen);
}

}  // namespace
