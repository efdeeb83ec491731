// The main window on the headless host: the command table and the keys (ShellCommands),
// and the window itself with its status bar, toolbar pictures, menu ticks, popups,
// minimising and shut-down (ShellMainWindow). The emulation run is replaced by recorders.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/base/format.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/debug/about_box.h"
#include "app/debug/control_panel.h"
#include "app/machine/emu_run.h"
#include "app/machine/window_services.h"
#include "app/media/config_load.h"
#include "app/media/media.h"
#include "app/media/tape_writers.h"
#include "app/ui/commands.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "app/ui/toolbar.h"
#include "core/Core.h"
#include "host/backend.h"
#include "host/files.h"
#include "tests/app/app_fixture.h"
#include "tests/support/testdata.h"

namespace {

using apptest::App_Test;

// Drives the real main window through the headless host's simulated clicks, keys, menu commands,
// drops and dialogs. The emulation hooks in Window_Emu are replaced by lambdas that only append a
// name to g_calls or read and write the g_ globals below. Each test then checks three things
// against one another: the recorded call sequence, the settings and core state the command
// touched, and what the window shows (toolbar picture numbers, menu ticks, status text, message
// boxes). SetUp must run Reset_Window_State before the window is created, and it clears the
// recorders afterwards. That way every expectation counts only the calls the test itself caused.
std::vector<std::string> g_calls;
// Flipped by every toggle_pause call and read back through Window_Emu.paused. A pause followed by
// a resume therefore leaves it where it started, which lets a test compare its value before and
// after a command.
uint32_t g_paused = 0;
// Speed-sync flag behind sync_speed and set_sync_speed. 1 is real time, and the F10 tests expect 0
// while running flat out. Reset_Window_State puts it back to 1 for each test.
uint32_t g_sync = 1;
// Sound-enabled flag behind sound_enabled and set_sound_enabled. Choosing a volume sets it back to
// 1, and while it is 0 the F7 and F8 keys do nothing.
uint32_t g_sound = 1;
std::vector<float> g_volumes;

// Key codes handed to host::headless::Key. The tests below also use 0x10 as Shift, 0x1B as Esc,
// and 0x25 and 0x27 as the arrows that step back and forward.
constexpr uint16_t F1 = 0x70, F5 = 0x74, F6 = 0x75, F7 = 0x76, F8 = 0x77, F9 = 0x78, F10 = 0x79,
                   F11 = 0x7A, F12 = 0x7B;

// Fixture shared by both suites. It builds on App_Test's temporary folder root_ and its Log(),
// wires the recorders into Window_Emu, and creates the main window titled Brantlow, whose handle
// every helper uses.
class Window_Test : public App_Test {
 protected:
  // Order matters here. The hooks and Reset_Window_State must be in place before
  // App_Main_Window_Create, because creating the window may already call them. The recorders are
  // then cleared again after creation, so those set-up calls never count.
  void SetUp() override {
    App_Test::SetUp();
    // A machine just powered on: what an earlier test's machine was doing (its tape motor
    // running, say) is not this window's.
    Emu_Initialize_Core();
    g_calls.clear();
    g_volumes.clear();
    g_paused = 0;
    Window_Emu.emu_start = [] { g_calls.push_back("start"); };
    Window_Emu.emu_stop = [] { g_calls.push_back("stop"); };
    // Toggles rather than sets, like a pause key, so two calls in a row return g_paused to its old
    // value. The mode is only recorded, and the tests below only ever expect mode 0.
    Window_Emu.toggle_pause = [](int mode) {
      g_paused ^= 1;
      g_calls.push_back("pause " + std::to_string(mode));
    };
    Window_Emu.paused = [] { return g_paused; };
    // The run is reported as running throughout, so nothing below covers a stopped machine.
    Window_Emu.running = [] { return true; };
    Window_Emu.save_media_on_exit = [] { g_calls.push_back("save media"); };
    Window_Emu.apply_init_params = [] { g_calls.push_back("init params"); };
    Window_Emu.set_volume = [](float v) { g_volumes.push_back(v); };
    Window_Emu.sync_psg_cursors = [] { g_calls.push_back("sync psg"); };
    Window_Emu.sync_speed = [] { return g_sync; };
    Window_Emu.set_sync_speed = [](uint32_t on) { g_sync = on; };
    Window_Emu.sound_enabled = [] { return g_sound; };
    Window_Emu.set_sound_enabled = [](uint32_t on) { g_sound = on; };
    Window_Emu.timelapse_step = [](int d) { g_calls.push_back(d < 0 ? "step back" : "step forward"); };
    Window_Emu.release_output = [] { g_calls.push_back("release output"); };
    // Called before the window exists, so its creation reads default globals rather than whatever
    // an earlier test left behind.
    Reset_Window_State();
    ASSERT_TRUE(App_Main_Window_Create("Brantlow"));
    w_ = App_Main_Window;
    g_calls.clear();
    g_volumes.clear();
  }
  // Ejects both drives and the tape from the core first, then resets the services and window
  // globals and forgets the window handle. The next SetUp therefore starts with an empty deck and
  // a zero App_Main_Window.
  void TearDown() override {
    Core_Disk_Eject(0);
    Core_Disk_Eject(1);
    Core_Tape_Eject();
    Window_Services_Reset();
    Reset_Window_State();
    App_Main_Window = 0;
    App_Test::TearDown();
  }
  // Puts back every global the window code reads or writes in these tests: speed and sound flags,
  // Shift memory, tape transport, drive buffers, full-screen and minimise flags, and keyboard
  // layout. The drive buffers are only nulled here; the images themselves are ejected from the
  // core in TearDown.
  static void Reset_Window_State() {
    g_sync = 1;
    Emu_Abort_Key = 0;
    Key_Shift_Held = 0;
    g_sound = 1;
    Emu_SSM_Enabled = 0;
    Tape_Play_State = Tape_Rec_State = Tape_Stop_State = Tape_Rewind_State = Tape_Fast_Forward_State = 0;
    Tape_Loaded = 0;
    Tape_Image_Last_State = 0;
    Joystick_Mode = 0;
    App_Fullscreen = App_Restore_Placement = App_Minimized = App_Paused_Before_Minimize = 0;
    for (int d = 0; d < 2; ++d) {
      Drive_Image_Buffer[d] = nullptr;
      Drive_Image_Buffer_Size[d] = 0;
      Drive_File_Path[d].clear();
    }
    // Layout index 0 is one the keyboard map knows; the keyboard test switches to 11 for one it
    // does not.
    Keyboard_Language_Index = 0;
  }
  // Picture index of the toolbar button bound to command. The result of Toolbar_Button_Of is used
  // directly, so command must be one of the toolbar's commands.
  int Image(int command) const { return host::Toolbar_Button_Of(w_, Main_Toolbar_Id, command)->image; }
  bool Enabled(int command) const { return host::Toolbar_Button_Of(w_, Main_Toolbar_Id, command)->enabled; }
  bool Ticked(int command) const { return host::Menu_Checked(w_, command); }
  // repeat marks an auto-repeated press, which several keys must either ignore or count as another
  // step.
  void Key(uint16_t vk, bool pressed, bool repeat = false) { host::headless::Key(w_, vk, pressed, false, repeat); }
  // A press followed by a release, with no repeat in between.
  void Tap(uint16_t vk) {
    Key(vk, true);
    Key(vk, false);
  }
  // Counts exact matches only, so "pause 0" and "pause 1" are counted apart.
  int Count(const std::string& call) const {
    int n = 0;
    for (const auto& c : g_calls) n += c == call;
    return n;
  }
  // Text of the newest message box, or an empty string when none has been shown, so a failed check
  // can say which box appeared.
  std::string Last_Box() const {
    auto boxes = host::headless::Boxes();
    return boxes.empty() ? std::string() : boxes.back().text;
  }
  // The test disk in drive A through the toolbar's drive button and its file dialog.
  bool Insert_Test_Disk(const std::filesystem::path& dsk) {
    // The dialog answer has to be queued before the toolbar click opens the dialog. Success needs
    // both the command to be handled and a buffer to be present in drive A.
    host::headless::Answer_File_Dialogs({dsk});
    return host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Drive_A) && Drive_Image_Buffer[0] != nullptr;
  }
  // Copied from App_Main_Window after creation; the helpers use this copy, and TearDown zeroes the
  // global.
  host::Window w_ = 0;
};

using ShellCommands = Window_Test;
using ShellMainWindow = Window_Test;

// ---- Commands ---------------------------------------------------------------------------

TEST_F(ShellCommands, MenuTogglesFlipTheirTickAndTheSettingBehindIt) {
  // Pairs a menu command with a reader that returns its setting as 0 or 1, so every row is checked
  // in the same way.
  struct Case {
    int command;
    uint32_t (*setting)();
  } cases[] = {
      {Cmd_Autoload_Tape, [] { return uint32_t{Setting_Autoload_Tape}; }},
      {Cmd_Tape_Protection, [] { return uint32_t{Setting_Protected_Tape}; }},
      {Cmd_Tape_Backup, [] { return uint32_t{Setting_Backup_Tape}; }},
      {Cmd_Autoload_Disk_B, [] { return uint32_t{Setting_Autoload_Floppy}; }},
      {Cmd_Protection_A, [] { return Setting_Protected_Floppy_A; }},
      {Cmd_Protection_B, [] { return Setting_Protected_Floppy_B; }},
      {Cmd_Backup_A, [] { return Setting_Backup_Floppy_A; }},
      {Cmd_Backup_B, [] { return Setting_Backup_Floppy_B; }},
      {Cmd_SSM, [] { return Emu_SSM_Enabled.load(); }},
  };
  // Each item is checked at rest, after one command and after a second one. The command must flip
  // both the tick and the setting, and a second command must restore both, whatever the default
  // state was.
  for (const Case& c : cases) {
    const bool before = Ticked(c.command);
    EXPECT_EQ(c.setting(), before ? 1u : 0u) << c.command;
    ASSERT_TRUE(host::headless::Menu_Command(w_, c.command)) << c.command;
    EXPECT_EQ(Ticked(c.command), !before) << c.command;
    EXPECT_EQ(c.setting(), before ? 0u : 1u) << c.command;
    host::headless::Menu_Command(w_, c.command);
    EXPECT_EQ(Ticked(c.command), before) << c.command;
    EXPECT_EQ(c.setting(), before ? 1u : 0u) << c.command;
  }
  // Either auto-load item moves both drives' ticks.
  host::headless::Menu_Command(w_, Cmd_Autoload_Disk_A);
  // Only the equality of the two drives' ticks is checked, whichever way they end up, together
  // with the setting matching drive B's tick.
  EXPECT_EQ(Ticked(Cmd_Autoload_Disk_A), Ticked(Cmd_Autoload_Disk_B));
  EXPECT_EQ(Setting_Autoload_Floppy, Ticked(Cmd_Autoload_Disk_B) ? 1 : 0);
}

TEST_F(ShellCommands, VolumeItemsTickOneLevelAndSetTheVolume) {
  struct Case {
    int command, level, image;
  } cases[] = {{Cmd_Volume_Max, 10, 2}, {Cmd_Volume_80, 8, 44}, {Cmd_Volume_60, 6, 45},
               {Cmd_Volume_40, 4, 46},  {Cmd_Volume_20, 2, 47}, {Cmd_Volume_Mute, 0, 49}};
  // Sound starts off so that each case can show that picking a level turns it back on.
  g_sound = 0;
  for (const Case& c : cases) {
    g_volumes.clear();
    ASSERT_TRUE(host::headless::Menu_Command(w_, c.command));
    EXPECT_EQ(Setting_Vol_Sound, c.level);
    EXPECT_EQ(g_sound, 1u) << "choosing a volume turns sound on";
    // Exactly one volume item is ticked: the one just chosen.
    for (const Case& other : cases) EXPECT_EQ(Ticked(other.command), other.command == c.command) << c.command;
    EXPECT_EQ(Image(Cmd_Sound), c.image);
    ASSERT_EQ(g_volumes.size(), 1u);
    // The level becomes a fraction of ten; for example, Cmd_Volume_60 gives level 6, which is
    // applied as 0.6.
    EXPECT_FLOAT_EQ(g_volumes[0], c.level / 10.0f);
  }
}

TEST_F(ShellCommands, ToolbarCommandsActOnTheRunAndTheSettings) {
  // Pause.
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Pause);
  // The toolbar pause sends mode 0 and nothing else.
  EXPECT_EQ(g_calls, std::vector<std::string>{"pause 0"});
  // Sound off and on again: the volume follows, and the picture.
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Sound);
  EXPECT_EQ(g_sound, 0u);
  EXPECT_EQ(Image(Cmd_Sound), 43);
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Sound);
  EXPECT_EQ(Image(Cmd_Sound), 2);
  // Turning sound off applies 0.0; turning it on again reapplies the level, here 10, as 1.0.
  EXPECT_EQ(g_volumes, (std::vector<float>{0.0f, 1.0f}));
  // Keyboard mapping: off, then on; the core hears it.
  CoreInitParams params{};
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Keyboard);
  Core_Read_General_Data(&params);
  EXPECT_EQ(Setting_Mapping_Clavier, 0u);
  EXPECT_EQ(params.Mapping_Keyboard, 0);
  EXPECT_EQ(Image(Cmd_Keyboard), 42);
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Keyboard);
  Core_Read_General_Data(&params);
  EXPECT_EQ(params.Mapping_Keyboard, 1);
  EXPECT_EQ(Image(Cmd_Keyboard), 19);
  // A host layout the map does not know cannot switch the mapping off.
  Keyboard_Language_Index = 11;
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Keyboard);
  // The setting stays at 1, where the previous click left it.
  EXPECT_EQ(Setting_Mapping_Clavier, 1u);
}

TEST_F(ShellCommands, RestartNeedsBothRomsAndReloadsTheDisk) {
  // Neither ROM flag is set yet, so restart refuses with an error box and never calls start.
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Restart);
  EXPECT_EQ(Last_Box(), "ROM(s) non présente(s). Veuillez charger une Rom valide");
  EXPECT_EQ(host::headless::Boxes().back().caption, "Erreur");
  EXPECT_EQ(Count("start"), 0);

  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  ASSERT_TRUE(Insert_Test_Disk(dsk));
  // Both flags are needed. With them, restart saves media first and then starts, rereading drive A
  // from its remembered path without any box.
  Rom_System_Loaded = Rom_Basic_Loaded = 1;
  g_calls.clear();
  const size_t boxes = host::headless::Boxes().size();
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Restart);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"save media", "start"}));
  EXPECT_NE(Drive_Image_Buffer[0], nullptr) << "the disk is read again from its file";
  EXPECT_EQ(Drive_File_Path[0], dsk.string());
  EXPECT_EQ(host::headless::Boxes().size(), boxes);
}

TEST_F(ShellCommands, EjectingADiskForgetsItSoARestartDoesNotReloadIt) {
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  ASSERT_TRUE(Insert_Test_Disk(dsk));
  // 24 is drive A holding a disk and 7 is drive A empty, as the drive-light cases below also show.
  EXPECT_EQ(Image(Cmd_Drive_A), 24);
  host::headless::Menu_Command(w_, Cmd_Eject_Disk_A);
  EXPECT_EQ(Drive_Image_Buffer[0], nullptr);
  EXPECT_EQ(Drive_Image_Buffer_Size[0], 0u);
  EXPECT_TRUE(Drive_File_Path[0].empty());
  EXPECT_EQ(Image(Cmd_Drive_A), 7);
  DiskInfo info{};
  Core_Disk_Get_Disk_Info(0, &info);
  // Eject clears the front end's buffer, size and path, and the core's image as well.
  EXPECT_EQ(info.Image, nullptr);

  Rom_System_Loaded = Rom_Basic_Loaded = 1;
  const size_t boxes = host::headless::Boxes().size();
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Restart);
  EXPECT_EQ(host::headless::Boxes().size(), boxes) << "no reload of a disk that was ejected";
  // Only the dialog from inserting the disk was ever opened, so restart neither reloads the
  // ejected disk nor asks for it.
  EXPECT_TRUE(host::headless::File_Dialogs().size() == 1u);
}

TEST_F(ShellCommands, TapeTransportFromTheToolbar) {
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  // Without a tape the transport does nothing.
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Play);
  EXPECT_EQ(Tape_Play_State, 0u);

  // The dialog answer is queued before the tape button asks for a file.
  host::headless::Answer_File_Dialogs({cdt});
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Tape);
  ASSERT_EQ(Tape_Loaded, 1u);
  EXPECT_TRUE(host::Control_Visible(w_, Main_Tape_Window_Id));
  EXPECT_EQ(Image(Cmd_Tape), 29) << "tape in, motor off";

  // STOP twice while stopped toggles the stop state back; rewind then arms winding.
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Stop);
  EXPECT_EQ(Tape_Stop_State, 1u);
  EXPECT_EQ(Image(Cmd_Stop), 36);
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Stop);
  EXPECT_EQ(Tape_Stop_State, 0u);
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Rewind);
  // Rewind arms the winding; fast forward then replaces it rather than adding a second winding
  // state.
  EXPECT_EQ(Tape_Rewind_State, 1u);
  EXPECT_EQ(Image(Cmd_Rewind), 37);
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Fast_Forward);
  EXPECT_EQ(Tape_Rewind_State, 0u);
  EXPECT_EQ(Tape_Fast_Forward_State, 1u);
  // STOP ends the winding rather than toggling.
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Stop);
  EXPECT_EQ(Tape_Fast_Forward_State, 0u);
  EXPECT_EQ(Tape_Stop_State, 0u);

  // PLAY runs the deck; REC on a protected tape is refused.
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Play);
  EXPECT_EQ(Tape_Play_State, 1u);
  EXPECT_EQ(Image(Cmd_Play), 35);
  // Protection is turned on after PLAY, so REC is refused even with the deck running.
  Setting_Protected_Tape = 1;
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Rec);
  EXPECT_EQ(Tape_Rec_State, 0u);
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Stop);
  EXPECT_EQ(Tape_Play_State, 0u);
  // STOP takes PLAY's picture from 35 (running) back to 11, its starting picture in the toolbar
  // table.
  EXPECT_EQ(Image(Cmd_Play), 11);

  // Ejecting hides the tape window and puts the tape button back to picture 9, the no-tape state.
  host::headless::Menu_Command(w_, Cmd_Eject_Tape);
  EXPECT_EQ(Tape_Loaded, 0u);
  EXPECT_FALSE(host::Control_Visible(w_, Main_Tape_Window_Id));
  EXPECT_EQ(Image(Cmd_Tape), 9);
}

TEST_F(ShellCommands, ARecordingIsWrittenAtStopAndKeptInTheDeckWhenItCannotBe) {
  // A WAV tape (8-bit mono 44,100 Hz, 3,000 samples), recorded on through the toolbar with
  // the real tape writer.
  const uint32_t samples = 3000;
  // A 44-byte RIFF header followed by the samples, every byte the same value, so the file is
  // exactly 3,044 bytes.
  std::vector<uint8_t> wav(44 + samples, 0x58);
  // Writes a 32-bit value little-endian, as the RIFF format requires.
  auto put32 = [&wav](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) wav[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::memcpy(wav.data(), "RIFF....WAVEfmt ", 16);
  // The RIFF size counts everything after its own first eight bytes: 3,000 + 36 = 3,036.
  put32(4, samples + 36);
  put32(16, 16);
  put32(20, 0x00010001);  // PCM, mono
  put32(24, 44100);
  // Byte rate: 44,100 Hz × 1 channel × 1 byte per sample.
  put32(28, 44100);
  put32(32, 0x00080001);  // block align 1, 8 bits
  std::memcpy(wav.data() + 36, "data", 4);
  put32(40, samples);
  const auto tape = root_ / "bande.wav";
  apptest::Write_Bytes(tape, wav);
  // The real save path and exit hook replace the recorders, so STOP actually writes through the
  // tape writer.
  Window_Emu.save_tape_image = [](bool box) { File_Save_Tape_Image(box); };
  Window_Emu.save_media_on_exit = Emu_Save_Media_On_Exit;
  // Protection off, since at 1 the transport test shows REC being refused.
  Setting_Protected_Tape = 0;
  Setting_Backup_Tape = 0;
  host::headless::Answer_File_Dialogs({tape});
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Tape);
  ASSERT_EQ(Tape_Loaded, 1u);
  // The file as loaded: the write replaces it with a new one (a file removed meanwhile
  // would be another program's change, asked about before anything is written).
  const host::File_Stamp loaded = host::Stamp_Of(tape);

  // REC, PLAY, STOP: the tape goes back to its file.
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Rec);
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Play);
  ASSERT_EQ(Tape_Rec_State, 1u);
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Stop);
  EXPECT_EQ(Tape_Rec_State, 0u);
  EXPECT_EQ(Tape_Save_Pending, 0u);
  // The size of 3,044 bytes shows the whole recording was written back.
  EXPECT_NE(host::Stamp_Of(tape).inode, loaded.inode) << "written";
  EXPECT_EQ(std::filesystem::file_size(tape), 44u + samples);

  // The same where the file cannot be written: the recording stays pending, and the deck
  // keeps the tape until the user lets the recording go.
  Setting_File_Tape = (root_ / "absent" / "bande.wav").string();
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Rec);
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Play);
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Stop);
  EXPECT_EQ(Tape_Save_Pending, 1u);
  EXPECT_NE(Log().find(">> Erreur d'écriture du fichier WAV..."), std::string::npos);
  // The first eject is answered No: the pending recording keeps the tape loaded and its window
  // shown. The second is answered Yes, which drops the recording and empties the deck. Each answer
  // is queued before its command.
  host::headless::Answer_Boxes({host::Box_Result::No});
  host::headless::Menu_Command(w_, Cmd_Eject_Tape);
  EXPECT_EQ(Tape_Loaded, 1u);
  EXPECT_TRUE(host::Control_Visible(w_, Main_Tape_Window_Id));
  EXPECT_EQ(Tape_Save_Pending, 1u);
  host::headless::Answer_Boxes({host::Box_Result::Yes});
  host::headless::Menu_Command(w_, Cmd_Eject_Tape);
  EXPECT_EQ(Tape_Loaded, 0u);
  EXPECT_EQ(Tape_Save_Pending, 0u);
  EXPECT_FALSE(host::Control_Visible(w_, Main_Tape_Window_Id));
}

TEST_F(ShellCommands, EveryToolOfTheMenusOpensItsDialog) {
  const int commands[] = {Cmd_CDT_Analyser, Cmd_WAV_Analyser, Cmd_DSK_Analyser_A, Cmd_DSK_Analyser_B};
  for (int id : commands) {
    const size_t before = host::headless::Boxes().size();
    bool opened = false;
    // The script runs when the next dialog opens; it notes the opening and closes the dialog, and
    // no box may appear meanwhile.
    host::headless::Script_Dialog([&](host::Window d) {
      opened = true;
      host::headless::Close(d);
    });
    EXPECT_TRUE(App_Command(id)) << id;
    EXPECT_TRUE(opened) << id;
    EXPECT_EQ(host::headless::Boxes().size(), before) << id << ": " << Last_Box();
  }
  // An unknown command id is reported as not handled.
  EXPECT_FALSE(App_Command(12345));
}

TEST_F(ShellCommands, TheTapeAnalysersRunWithTheMachinePaused) {
  struct Case {
    const char* name;
    uint32_t paused_before;
    std::vector<std::string> calls;
  } cases[] = {
      {"running", 0, {"pause 0", "pause 0"}},
      {"paused by the user: it stays paused", 1, {}},
  };
  for (int command : {Cmd_WAV_Analyser, Cmd_CDT_Analyser}) {
    for (const Case& c : cases) {
      g_paused = c.paused_before;
      g_calls.clear();
      // 2 is neither pause value, so a dialog that never opens fails the check.
      uint32_t paused_inside = 2;
      host::headless::Script_Dialog([&](host::Window d) {
        paused_inside = g_paused;
        host::headless::Close(d);
      });
      EXPECT_TRUE(App_Command(command)) << c.name;
      EXPECT_EQ(paused_inside, 1u) << command << " " << c.name;
      EXPECT_EQ(g_calls, c.calls) << command << " " << c.name;
      // g_paused ends as it began in both cases.
      EXPECT_EQ(g_paused, c.paused_before) << command << " " << c.name;
    }
  }
}

// Both drive menus open the DSK analyser, with the machine paused while it is open; a
// pause the user made stays.
TEST_F(ShellCommands, DskAnalyserOpensFromBothDriveMenusWithTheMachinePaused) {
  struct Case {
    int command;
    uint32_t paused_before;
    std::vector<std::string> calls;
  } cases[] = {
      {Cmd_DSK_Analyser_A, 0, {"pause 0", "pause 0"}},
      {Cmd_DSK_Analyser_B, 0, {"pause 0", "pause 0"}},
      {Cmd_DSK_Analyser_B, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    g_calls.clear();
    g_paused = c.paused_before;
    std::string title;
    uint32_t paused_inside = 0;
    host::headless::Script_Dialog([&](host::Window d) {
      title = host::Window_Title(d);
      paused_inside = g_paused;
      host::headless::Click(d, 2);
    });
    const size_t boxes = host::headless::Boxes().size();
    EXPECT_TRUE(App_Command(c.command));
    EXPECT_EQ(title, "Analyseur de fichier Disquette (.DSK)");
    EXPECT_EQ(paused_inside, 1u);
    EXPECT_EQ(g_paused, c.paused_before);
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(host::headless::Boxes().size(), boxes) << "no 'not available' box any more";
  }
}

TEST_F(ShellCommands, SettingsPausesAroundThePanelAndStartsAfreshWhenItAsks) {
  struct Case {
    const char* name;
    uint32_t paused_before;
    int button;
    std::vector<std::string> calls;
  } cases[] = {
      {"confirmed with a change", 0, Panel_Confirm, {"pause 0", "init params", "pause 0", "start"}},
      {"cancelled", 0, Panel_Cancel, {"pause 0", "init params", "pause 0"}},
      // A pause the user made stays, through the fresh start as well.
      {"paused by the user, cancelled", 1, Panel_Cancel, {"init params"}},
      {"paused by the user, confirmed with a change", 1, Panel_Confirm, {"init params", "pause 0", "start", "pause 0"}},
  };
  // Each case resets the stop request and the brand to 0, then the scripted panel picks brand 3
  // and presses the case's button. init params runs in every case. The pause wraps the panel only
  // when the user had not paused, and start follows only a confirm, with a user's pause restored
  // after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    g_paused = c.paused_before;
    Emu_Stop_Requested.store(0);
    Setting_Marque = 0;
    std::string title;
    host::headless::Script_Dialog([&](host::Window d) {
      title = host::Window_Title(d);
      host::headless::Select(d, Panel_Brand, 3);
      host::headless::Click(d, c.button);
    });
    host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Settings);
    EXPECT_EQ(title, "Brantlow - Panneau de configuration");
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(g_paused, c.paused_before);
  }
  // The last case confirmed brand 3, so the setting keeps it.
  EXPECT_EQ(Setting_Marque, 3);
  Setting_Language = 1;
  std::string about;
  // The About box's version control must show the same line that App_About_Version_Line builds.
  host::headless::Script_Dialog([&](host::Window d) { about = host::Control_Text(d, About_Version); });
  host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_About);
  EXPECT_EQ(about, App_About_Version_Line());
}

TEST_F(ShellCommands, CartridgeFilesByCountry) {
  struct Case {
    int command, country;
    const char* name;
  } cases[] = {
      {Cmd_Cartridge_Plus, 1, "ROM\\Burnin Rubber & Locomotive Basic_FR.cpr"},
      {Cmd_Cartridge_Plus, 2, "ROM\\Burnin Rubber & Locomotive Basic_ES.cpr"},
      {Cmd_Cartridge_Plus, 0, "ROM\\Burnin Rubber & Locomotive Basic_UK.cpr"},
      {Cmd_Cartridge_Plus, 3, "ROM\\Burnin Rubber & Locomotive Basic_UK.cpr"},
      {Cmd_Cartridge_6128, 1, "ROM\\Cartouche Basic Amstrad_FR.cpr"},
      {Cmd_Cartridge_6128, 2, "ROM\\Cartouche Basic Amstrad_ES.cpr"},
      {Cmd_Cartridge_6128, 0, "ROM\\Cartouche Basic Amstrad_EN.cpr"},
  };
  // Country 1 gives the _FR file and country 2 the _ES file. Countries 0 and 3 fall back to the UK
  // file for the Plus cartridge, and country 0 falls back to the EN file for the 6128 one.
  for (const Case& c : cases) EXPECT_EQ(Cartridge_Name(c.command, c.country), c.name);
  // A cartridge that does not load leaves the run alone.
  host::headless::Menu_Command(w_, Cmd_Cartridge_Plus);
  EXPECT_EQ(Count("start"), 0);
  EXPECT_EQ(Count("stop"), 0);
}

// ---- Keys ------------------------------------------------------------------------------

TEST_F(ShellCommands, F10HeldRunsFlatOutAndShiftF10Latches) {
  struct Step {
    uint16_t vk;
    bool pressed, repeat;
    uint32_t sync_after;
  };
  // Plain F10: pressing it runs flat out (sync 0), a repeat changes nothing, and releasing it
  // returns to real time.
  const Step plain[] = {{F10, true, false, 0}, {F10, true, true, 0}, {F10, false, false, 1}};
  for (const Step& s : plain) {
    Key(s.vk, s.pressed, s.repeat);
    EXPECT_EQ(g_sync, s.sync_after);
  }
  // Shift+F10 released with Shift still down: latched until a plain F10 is let go.
  const Step latch[] = {{0x10, true, false, 1}, {F10, true, false, 0}, {F10, false, false, 0},
                        {0x10, false, false, 0}, {F10, true, false, 0}, {F10, false, false, 1}};
  for (const Step& s : latch) {
    Key(s.vk, s.pressed, s.repeat);
    EXPECT_EQ(g_sync, s.sync_after) << s.vk << " " << s.pressed;
  }
  // One PSG sync in all over both sequences, just as the event-Shift test below sees exactly one
  // for its single latch.
  EXPECT_EQ(Count("sync psg"), 1);
  // Shift let go before F10: the release returns to real time.
  Key(0x10, true);
  Key(F10, true);
  Key(0x10, false);
  Key(F10, false);
  EXPECT_EQ(g_sync, 1u);
}

// Shift pressed at the same instant as F10 (xdotool key shift+F10) may reach the window
// after it: the Shift the F10 event itself carries latches as well.
TEST_F(ShellCommands, ShiftF10LatchesWithTheShiftOfItsOwnEvent) {
  // The last argument is the Shift carried by the event itself; no Shift key event is sent at all.
  host::headless::Key(w_, F10, true, false, false, true);
  host::headless::Key(w_, F10, false, false, false, true);
  EXPECT_EQ(g_sync, 0u);
  EXPECT_EQ(Count("sync psg"), 1);
  // A plain F10 let go ends it.
  Tap(F10);
  EXPECT_EQ(g_sync, 1u);
}

// Repeats of a held F1 do nothing, giving one toggle per press, so two presses leave the machine
// unpaused.
TEST_F(ShellCommands, F1TogglesThePauseOncePerPress) {
  Key(F1, true);
  Key(F1, true, true);
  Key(F1, true, true);
  Key(F1, false);
  EXPECT_EQ(Count("pause 0"), 1);
  Tap(F1);
  EXPECT_EQ(Count("pause 0"), 2);
  EXPECT_EQ(g_paused, 0u);
}

TEST_F(ShellCommands, F7AndF8StepTheVolumeWithinItsBounds) {
  struct Case {
    uint16_t key;
    uint16_t start, after;
    int image;
  } cases[] = {{F7, 10, 8, 44}, {F7, 2, 0, 49}, {F7, 0, 0, 49}, {F8, 0, 2, 47}, {F8, 8, 10, 2}, {F8, 10, 10, 2}};
  for (const Case& c : cases) {
    Setting_Vol_Sound = c.start;
    g_volumes.clear();
    Tap(c.key);
    EXPECT_EQ(Setting_Vol_Sound, c.after) << c.key << " from " << c.start;
    EXPECT_EQ(Image(Cmd_Sound), c.image);
    ASSERT_EQ(g_volumes.size(), 1u) << "the volume is applied even at a bound";
    EXPECT_FLOAT_EQ(g_volumes[0], c.after / 10.0f);
  }
  // With sound off neither key does anything.
  g_sound = 0;
  Setting_Vol_Sound = 4;
  g_volumes.clear();
  Tap(F7);
  Tap(F8);
  EXPECT_EQ(Setting_Vol_Sound, 4);
  EXPECT_TRUE(g_volumes.empty());
}

TEST_F(ShellCommands, F11SwapsColourAndGreenMonitors) {
  // Monitors 0 and 1 swap, as do 2 and 3, while 4 has no partner and stays. Every press calls init
  // params once, even for 4.
  const uint8_t from[] = {0, 1, 2, 3, 4}, to[] = {1, 0, 3, 2, 4};
  for (int i = 0; i < 5; ++i) {
    Setting_Monitor = from[i];
    g_calls.clear();
    Tap(F11);
    EXPECT_EQ(Setting_Monitor, to[i]);
    EXPECT_EQ(g_calls, std::vector<std::string>{"init params"});
  }
}

TEST_F(ShellCommands, F12CyclesTheZoomAndShiftF12GoesFullScreen) {
  // Client heights of the zoom table's outer heights (799, 939, 656) less the frame.
  const int heights[] = {760, 900, 617};
  for (int i = 0; i < 3; ++i) {
    Tap(F12);
    // The size cycles 1, 2, 0 from the default 0, and the last step brings back the starting
    // height of 617.
    EXPECT_EQ(Setting_Windows_Size, (i + 1) % 3);
    EXPECT_EQ(host::Window_Size(w_).second, heights[i]);
    // The video height is the client height less 77, which is the 37 above the video plus the 40
    // of the status bar (617 − 577) seen in the layout test.
    EXPECT_EQ(host::Control_Rect(w_, Main_Video_Id).height, heights[i] - 77);
  }
  // With Shift held through the next tap, F12 goes full screen instead, which hides the toolbar.
  Key(0x10, true);
  Tap(F12);
  EXPECT_TRUE(host::Window_Fullscreen(w_));
  EXPECT_EQ(App_Fullscreen, 1u);
  EXPECT_FALSE(host::Control_Visible(w_, Main_Toolbar_Id));
  // A Shift repeat keeps Shift down; a second Shift+F12 leaves full screen, and the status bar
  // shows again.
  Key(0x10, true, true);
  Tap(F12);
  EXPECT_FALSE(host::Window_Fullscreen(w_));
  EXPECT_TRUE(host::Control_Visible(w_, Main_Status_Id));
}

TEST_F(ShellCommands, EscHoldsTheAbortFlag) {
  // The abort flag follows the press and the release of Esc, and repeats leave it set.
  Key(0x1B, true);
  EXPECT_EQ(Emu_Abort_Key, 1u);
  Key(0x1B, true, true);
  EXPECT_EQ(Emu_Abort_Key, 1u);
  Key(0x1B, false);
  EXPECT_EQ(Emu_Abort_Key, 0u);
}

TEST_F(ShellCommands, ShiftMemoryAfterFunctionKeys) {
  struct Case {
    uint16_t key;
    uint8_t active_drive;
    uint32_t floppy_b;
    uint32_t shift_after;
  } cases[] = {
      {F1, 1, 0, 0}, {F9, 1, 0, 0}, {F11, 1, 0, 0}, {F10, 1, 0, 1},
      {F5, 0, 0, 1},  // no disc interface: nothing, not even the Shift memory
      {F6, 1, 0, 1},  // no drive B
  };
  // The cases run in order, and the Shift memory carries over from one to the next. F1, F9 and F11
  // clear it and F10 sets it. F5 and F6 then find their drive missing and leave the 1 from F10
  // untouched.
  for (const Case& c : cases) {
    Setting_Active_Drive = c.active_drive;
    Setting_Floppy_B_State = c.floppy_b;
    Key(0x10, true);
    Key(c.key, false);  // a release counts as an event of the key
    EXPECT_EQ(Key_Shift_Held, c.shift_after) << c.key;
    Key(0x10, false);
  }
  EXPECT_TRUE(host::headless::File_Dialogs().empty()) << "F5 and F6 without their drive ask nothing";
  // F5 with a disc interface asks for a disk for drive A.
  Setting_Active_Drive = 1;
  Tap(F5);
  ASSERT_EQ(host::headless::File_Dialogs().size(), 1u);
}

TEST_F(ShellCommands, ArrowsStepThroughTheRewindRingOnlyWhilePaused) {
  Setting_Active_Timelapse = 1;
  // Not paused yet, so no step is taken.
  Key(0x25, true, false);
  EXPECT_EQ(Count("step back"), 0);
  g_paused = 1;
  Key(0x25, true, false);
  Key(0x25, true, true);
  Key(0x25, true, true);
  Key(0x25, false);
  Key(0x27, true);
  EXPECT_EQ(Count("step back"), 3) << "once per press and per repeat";
  EXPECT_EQ(Count("step forward"), 1);
  // With the rewind ring off, the arrows do nothing even while paused.
  Setting_Active_Timelapse = 0;
  Key(0x25, true);
  EXPECT_EQ(Count("step back"), 3);
}

TEST_F(ShellCommands, KeypadKeysSendTheirSubstituteWithShiftWhenNeeded) {
  Keypad_Substitute[0] = 0x138;  // '*' typed with Shift+8
  Keypad_Substitute[1] = 0x0BB;  // '+' on its own key
  Key(host::Vk_Multiply, true);
  // The low byte of 0x138 is the key sent; the 0x100 bit asks for Shift, which the keyboard side
  // adds.
  EXPECT_EQ(Key_Last_Code, 0x38);
  // Key_Down_Table is indexed by the host key, not by the substitute that was sent.
  EXPECT_EQ(Key_Down_Table[host::Vk_Multiply], 1);
  Key(host::Vk_Add, true);
  EXPECT_EQ(Key_Last_Code, 0xBB);
  Key(host::Vk_Multiply, false);
  EXPECT_EQ(Key_Down_Table[host::Vk_Multiply], 0);
  EXPECT_EQ(Key_Shift_Held, 0u) << "a substituted Shift is the keyboard's, not the front end's";
}

TEST_F(ShellCommands, F9AndTheJoystickRightClickToggleTheMapping) {
  CoreInitParams params{};
  // Picture 41 means mapping on and 18 mapping off. With Joystick_Mode 1, a right click toggles
  // the same mapping, and off then shows 40 because a joystick is present.
  Tap(F9);
  Core_Read_General_Data(&params);
  EXPECT_EQ(Setting_Mapping_Joystick, 1);
  EXPECT_EQ(params.Mapping_Joystick, 1);
  EXPECT_EQ(Image(Cmd_Joystick), 41);
  Tap(F9);
  EXPECT_EQ(Image(Cmd_Joystick), 18);
  Joystick_Mode = 1;
  host::headless::Right_Click(w_, Cmd_Joystick);
  EXPECT_EQ(Setting_Mapping_Joystick, 1);
  host::headless::Right_Click(w_, Cmd_Joystick);
  Core_Read_General_Data(&params);
  EXPECT_EQ(params.Mapping_Joystick, 0);
  EXPECT_EQ(Image(Cmd_Joystick), 40) << "a joystick is there, mapping off";
}

// ---- Main window -------------------------------------------------------------------------

TEST_F(ShellMainWindow, ChildrenAndStatusBarParts) {
  // The default window is 768 by 617. The toolbar strip ends at 37, the video is 768 × 540, and
  // the status bar starts at 577.
  EXPECT_EQ(host::Window_Size(w_), (std::pair<int, int>{768, 617}));
  host::detail::Control_View status;
  ASSERT_TRUE(host::detail::Control_Snapshot(w_, Main_Status_Id, status));
  EXPECT_EQ(status.part_edges, (std::vector<int>{80, 420, -1, 180, -1}));
  EXPECT_EQ(host::Control_Rect(w_, Main_Video_Id).y, 37);
  EXPECT_EQ(host::Control_Rect(w_, Main_Video_Id).width, 768);
  EXPECT_EQ(host::Control_Rect(w_, Main_Video_Id).height, 540);
  EXPECT_EQ(host::Control_Rect(w_, Main_Status_Id).y, 577);
  // The gauge is a drawing panel rather than a stock control.
  EXPECT_EQ(host::Control_Kind(w_, Main_Gauge_Id), host::Kind::Drawing_Panel);
  EXPECT_FALSE(host::Control_Visible(w_, Main_Tape_Window_Id)) << "no tape yet";
  EXPECT_TRUE(host::Window_Exists(w_));
}

TEST_F(ShellMainWindow, ToolbarButtonsAndTheirPictures) {
  // In the starting table, button i has picture i. The three -1 entries (indices 15 to 17) and
  // buttons 20 and 22 start disabled.
  const host::Toolbar_Button* start = Toolbar_Start_Buttons();
  const int commands[24] = {990, 1003, 1008, 1009, 1011, 1012, 1010, 995, 996, 997, 998, 999,
                            1000, 1001, 1002, -1, -1, -1, 1007, 1006, 1013, 992, 1004, 1005};
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(start[i].command, commands[i]);
    EXPECT_EQ(start[i].image, i) << "button i starts with picture i";
    EXPECT_EQ(start[i].enabled, !(i >= 15 && i <= 17) && i != 20 && i != 22) << i;
  }
  // After the menu set-up on a 6128 with default settings.
  struct Case {
    int command, image;
    bool enabled;
  } cases[] = {
      {Cmd_Restart, 0, true},   {Cmd_Sound, 2, true},    {Cmd_Keyboard, 19, true}, {Cmd_Joystick, 18, true},
      {Cmd_Drive_A, 7, true},   {Cmd_Drive_B, 48, false}, {Cmd_Tape, 9, true},     {Cmd_Rec, 10, true},
      {Cmd_Play, 11, true},     {Cmd_Stop, 12, true},    {Cmd_Rewind, 13, true},   {Cmd_Fast_Forward, 14, true},
      {Cmd_Cartridge, 48, false}, {Cmd_Tools, 48, false}, {Cmd_Unused, 48, false},
  };
  // 48 is the picture of a greyed button, as drive B without a drive and the tape buttons on the
  // Plus models also show below.
  for (const Case& c : cases) {
    EXPECT_EQ(Image(c.command), c.image) << c.command;
    EXPECT_EQ(Enabled(c.command), c.enabled) << c.command;
  }
  // Button 1004 has no command: a click does nothing, a right click opens Outils.
  EXPECT_FALSE(host::headless::Toolbar_Command(w_, Main_Toolbar_Id, Cmd_Tools));
}

TEST_F(ShellMainWindow, RightClicksOpenTheirPopups) {
  const std::pair<int, int> cases[] = {{997, 0}, {995, 1}, {1004, 2}, {1008, 3},
                                       {996, 4}, {1011, 5}, {1009, 6}, {1010, 7}};
  // Each button's popup index is recorded in click order. The pause button opens none, so exactly
  // eight popups are shown.
  for (auto [button, popup] : cases) host::headless::Right_Click(w_, button, 10, 20);
  host::headless::Right_Click(w_, Cmd_Pause, 10, 20);  // no popup
  const auto shown = host::headless::Popups_Shown();
  ASSERT_EQ(shown.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(shown[i], (std::pair<host::Window, int>{w_, cases[i].second}));
}

TEST_F(ShellMainWindow, MinimiseAndRestoreKeepTheUsersPause) {
  struct Case {
    uint32_t paused_before;
    int pause_calls;
    uint32_t paused_after;
  } cases[] = {{0, 2, 0}, {1, 0, 1}};
  for (const Case& c : cases) {
    // Unpaused: minimising pauses and restoring resumes, two toggles. Already paused: no toggle
    // either way.
    g_paused = c.paused_before;
    g_calls.clear();
    host::headless::Minimize(w_, true);
    EXPECT_EQ(g_paused, 1u) << "minimised means paused";
    EXPECT_EQ(App_Minimized, 1u);
    host::headless::Minimize(w_, false);
    EXPECT_EQ(Count("pause 0"), c.pause_calls);
    EXPECT_EQ(g_paused, c.paused_after);
    EXPECT_EQ(App_Minimized, 0u);
  }
}

TEST_F(ShellMainWindow, ToggleModesOfTheDriveAndTapeItems) {
  struct Case {
    bool ticked_before;
    int mode;
    bool ticked_after;
  } cases[] = {{false, 0, true}, {true, 0, false}, {false, 1, true}, {true, 1, true},
               {false, 2, false}, {true, 2, false}, {true, 7, true}};
  for (int language : {0, 1}) {
    Setting_Language = static_cast<uint8_t>(language);
    // The menus are rebuilt for each language, and the toggles must behave the same with both.
    Menu_Initialize_Window();
    for (const Case& c : cases) {
      host::Menu_Check(w_, Cmd_Protection_B, c.ticked_before);
      Core_Disk_Set_Write_Protection(c.ticked_before ? 0 : 1, 1);  // the core out of step on purpose
      Menu_Toggle_Disk_Protection(1, c.mode);
      EXPECT_EQ(Ticked(Cmd_Protection_B), c.ticked_after) << language << " mode " << c.mode;
      EXPECT_EQ(Setting_Protected_Floppy_B, c.ticked_after ? 1u : 0u);
      DiskInfo info{};
      Core_Disk_Get_Disk_Info(1, &info);
      EXPECT_EQ(info.Write_Protected, c.ticked_after ? 1 : 0) << "the core call is always repeated";
      host::Menu_Check(w_, Cmd_Tape_Backup, c.ticked_before);
      Menu_Toggle_Tape_Backup(c.mode);
      EXPECT_EQ(Setting_Backup_Tape, c.ticked_after ? 1 : 0);
    }
  }
  // Level 5 has no item: all unticked, sound on, VOL_SOUND kept, picture kept.
  Setting_Vol_Sound = 6;
  g_sound = 0;
  // Level 6 comes first so the sound picture is 45; level 5 has no picture of its own and leaves
  // 45 in place.
  Menu_Toolbar_Volume_Image(1, 6);
  Menu_Set_Volume(5);
  Menu_Toolbar_Volume_Image(1, 5);
  for (int id : {Cmd_Volume_Max, Cmd_Volume_80, Cmd_Volume_60, Cmd_Volume_40, Cmd_Volume_20, Cmd_Volume_Mute}) {
    EXPECT_FALSE(Ticked(id));
  }
  EXPECT_EQ(g_sound, 1u);
  EXPECT_EQ(Setting_Vol_Sound, 6);
  EXPECT_EQ(Image(Cmd_Sound), 45);
}

TEST_F(ShellMainWindow, MenusFollowTheLanguage) {
  struct Case {
    uint8_t language;
    const char* floppy_a_title;
    const char* protection_text;
  } cases[] = {{0, "Floppy_A", "Protection Ecriture"}, {1, "Floppy", "Write Protection"}};
  for (const Case& c : cases) {
    Setting_Language = c.language;
    Menu_Initialize_Window();
    host::detail::Window_View view;
    ASSERT_TRUE(host::detail::Window_Snapshot(w_, view));
    ASSERT_EQ(view.menu.popups.size(), 8u);
    // Languages 0 and 1 load different menus, with ids 163 and 165.
    EXPECT_EQ(view.menu.id, c.language == 0 ? 163 : 165);
    EXPECT_EQ(view.menu.popups[1].title, c.floppy_a_title);
    int popup = -1;
    // Find also reports the popup holding the item; drive B's protection item must be in
    // Popup_Floppy_B.
    EXPECT_EQ(view.menu.Find(Cmd_Protection_B, &popup)->text, c.protection_text);
    EXPECT_EQ(popup, Popup_Floppy_B);
  }
}

TEST_F(ShellMainWindow, DriveLightsFollowActivityAndTheImage) {
  Setting_Floppy_B_State = 1;
  // Static, so its address stays valid as a non-null buffer; the picture only depends on whether
  // the pointer is null.
  static const uint8_t held_byte = 0;
  struct Case {
    uint32_t drive;
    int activity;
    bool held;
    int image;
  } cases[] = {
      {0, 0, false, 7},  {0, 0, true, 24}, {0, 1, false, 27}, {0, 1, true, 25}, {0, 2, false, 26}, {0, 3, true, 28},
      {1, 0, false, 8},  {1, 0, true, 50}, {1, 1, false, 53}, {1, 1, true, 51}, {1, 2, true, 52},  {1, 3, false, 54},
  };
  // The picture depends on the drive, the activity (0 to 3) and whether an image is held. For
  // drive A, empty and idle gives 7 and held gives 24; for drive B they give 8 and 50.
  for (const Case& c : cases) {
    Drive_Image_Buffer[c.drive] = c.held ? &held_byte : nullptr;
    Menu_Toolbar_Drive_Image(c.drive, c.activity);
    const int command = c.drive == 0 ? Cmd_Drive_A : Cmd_Drive_B;
    EXPECT_EQ(Image(command), c.image) << c.drive << " " << c.activity << " " << c.held;
    EXPECT_TRUE(Enabled(command));
  }
  // Activity 9 comes after the case for drive A, activity 3, held (picture 28), and leaves that
  // picture unchanged.
  Menu_Toolbar_Drive_Image(0, 9);
  EXPECT_EQ(Image(Cmd_Drive_A), 28) << "an unknown activity keeps the picture";
  Setting_Floppy_B_State = 0;
  Menu_Toolbar_Drive_Image(1, 0);
  EXPECT_EQ(Image(Cmd_Drive_B), 48);
  EXPECT_FALSE(Enabled(Cmd_Drive_B));
  Setting_Active_Drive = 0;
  Menu_Toolbar_Drive_Image(0, 1);
  EXPECT_EQ(Image(Cmd_Drive_A), 48);
  EXPECT_FALSE(Enabled(Cmd_Drive_A));
}

TEST_F(ShellMainWindow, TapePicturesFollowTheDeckAndTheModel) {
  // No tape: state 0.
  Menu_Toolbar_Tape_Image(1);
  EXPECT_EQ(Image(Cmd_Tape), 9);
  TapeLoadRequest request{};
  TapeInfo info{};
  ASSERT_TRUE(Core_Tape_Create_Blank(&request, &info));
  // A blank tape is created straight in the core. The argument says whether to redraw when the
  // state has not changed.
  Menu_Toolbar_Tape_Image(0);
  EXPECT_EQ(Image(Cmd_Tape), 29) << "tape in, motor off";
  // The same state again redraws only when forced.
  host::Toolbar_Set_Image(w_, Main_Toolbar_Id, Cmd_Tape, 5);
  Menu_Toolbar_Tape_Image(0);
  EXPECT_EQ(Image(Cmd_Tape), 5);
  Menu_Toolbar_Tape_Image(1);
  EXPECT_EQ(Image(Cmd_Tape), 29);
  // A GX4000 or 6128 Plus greys the six tape buttons whatever the transport says.
  for (uint8_t model : {4, 6}) {
    Setting_Modele = model;
    Tape_Play_State = Tape_Rec_State = Tape_Stop_State = 1;
    Menu_Toolbar_Tape_Image(1);
    Menu_Toolbar_Rec_Image();
    Menu_Toolbar_Play_Image();
    Menu_Toolbar_Stop_Image();
    Menu_Toolbar_Rewind_Image();
    Menu_Toolbar_Fast_Forward_Image();
    for (int id : {Cmd_Tape, Cmd_Rec, Cmd_Play, Cmd_Stop, Cmd_Rewind, Cmd_Fast_Forward}) {
      EXPECT_EQ(Image(id), 48) << id;
      EXPECT_FALSE(Enabled(id)) << id;
    }
  }
  // Back on model 2, PLAY shows its running picture 35 and is enabled again, since the transport
  // states set for the Plus models are still 1.
  Setting_Modele = 2;
  Menu_Toolbar_Play_Image();
  EXPECT_EQ(Image(Cmd_Play), 35);
  EXPECT_TRUE(Enabled(Cmd_Play));
}

TEST_F(ShellMainWindow, ADroppedDiskGoesIntoDriveAAndTheStatus) {
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  // A drop on the video area loads the file into drive A and names it in the media part of the
  // status bar.
  ASSERT_TRUE(host::headless::Drop(w_, Main_Video_Id, {dsk}));
  EXPECT_NE(Drive_Image_Buffer[0], nullptr);
  EXPECT_EQ(Image(Cmd_Drive_A), 24);
  EXPECT_EQ(host::Status_Text(w_, Main_Status_Id, Main_Status_Media_Part), "A: test-cat_standard.dsk");
  // A file the core does not know, with a name that is neither a script's nor a text's,
  // is refused with a box and changes nothing.
  const auto junk = root_ / "notes.dat";
  apptest::Write_Text(junk, "hello");
  // The rejected drop leaves drive A's path on the earlier disk.
  host::headless::Drop(w_, Main_Video_Id, {junk});
  EXPECT_EQ(Last_Box(), "Erreur format fichier inconnu");
  EXPECT_EQ(Drive_File_Path[0], dsk.string());
}

// A disk the configuration names but does not load (AUTOLOAD FLOPPY=0) is remembered for
// the next start, not in the drive: the status bar must not name it while the firmware
// finds the drive empty.
TEST_F(ShellMainWindow, ADiskNamedButNotLoadedIsNotShownInTheStatus) {
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  // The configuration turns auto-load off and names the test disk for drive A, with ';' after each
  // value and CR LF at each line end.
  apptest::Write_Text(root_ / "Brantlow_Config.txt",
                      "AUTOLOAD FLOPPY=0;\r\nFILE_FLOPPY_A=" + dsk.string() + ";\r\n");
  ASSERT_EQ(Config_Read_File(), 1);
  App_Show_Media_Status();
  EXPECT_EQ(Drive_Image_Buffer[0], nullptr);
  // rfind with position 0 returns 0 only when the status text starts with "A: -", the empty drive.
  EXPECT_EQ(host::Status_Text(w_, Main_Status_Id, Main_Status_Media_Part).rfind("A: -", 0), 0u)
      << host::Status_Text(w_, Main_Status_Id, Main_Status_Media_Part);
  EXPECT_EQ(Drive_File_Path[0], dsk.string());  // still written back for the next start
  ASSERT_TRUE(Insert_Test_Disk(dsk));
  App_Show_Media_Status();
  EXPECT_EQ(host::Status_Text(w_, Main_Status_Id, Main_Status_Media_Part).rfind("A: test-cat_standard.dsk", 0), 0u);
}

TEST_F(ShellMainWindow, FocusReloadsChangedFilesInOrderAndLostFocusReleasesKeys) {
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  ASSERT_TRUE(Insert_Test_Disk(dsk));
  // Marks drive A's file as changed; gaining focus clears the mark and logs a reload.
  Watch_Disk_Changed[0] = 1;
  host::headless::Focus(w_, true);
  EXPECT_EQ(Watch_Disk_Changed[0], 0u);
  EXPECT_NE(Log().find(">> SETFOCUS - Rechargement DSK - Lecteur A : " + dsk.string() + "\r\n"), std::string::npos);
  // The disk is ejected from the core, so any later image can only come from the timed reload.
  Core_Disk_Eject(0);
  // The reload waits at least 150 ms: nothing has happened after 100 ms, and the image is back
  // after 160.
  host::headless::Advance_Time(100);
  host::Pump();
  DiskInfo info{};
  Core_Disk_Get_Disk_Info(0, &info);
  EXPECT_EQ(info.Image, nullptr) << "not before 150 ms";
  host::headless::Advance_Time(60);
  host::Pump();
  Core_Disk_Get_Disk_Info(0, &info);
  EXPECT_NE(info.Image, nullptr) << "reloaded from its file";

  // A key is held when focus goes away; losing focus clears it in Key_Down_Table.
  host::headless::Key(w_, 'A', true);
  EXPECT_EQ(Key_Down_Table[uint8_t{'A'}], 1);
  host::headless::Focus(w_, false);
  EXPECT_EQ(Key_Down_Table[uint8_t{'A'}], 0);
}

TEST_F(ShellMainWindow, ClosingStopsWritesTheConfigurationAndReleases) {
  // Set just before closing, so the written configuration must hold 4.
  Setting_Vol_Sound = 4;
  ASSERT_TRUE(host::headless::Close(w_));
  // The run stops before media are saved, and output is released last.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"stop", "save media", "release output"}));
  EXPECT_FALSE(host::Window_Exists(w_));
  EXPECT_NE(apptest::Read_Text(root_ / "Brantlow_Config.txt").find("VOL_SOUND=4;"), std::string::npos);
}

}  // namespace
