// Blank disks and tapes from the main window's menus: the chosen name's extension makes
// a DSK or an HFE disk (whatever its folders are called), the configuration names the new
// file, which the exit writes; a cancelled dialog leaves the drive as it was; the disk a
// blank one replaces has its changes written first; a blank tape goes into the deck.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/media/blank_media.h"
#include "app/media/media.h"
#include "app/ui/commands.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "app/ui/toolbar.h"
#include "core/Core.h"
#include "tests/app/disk_write_fixture.h"

namespace {

using apptest::Write_Bytes;
using diskwritetest::Bytes_Of;

class BlankMedia : public diskwritetest::Disk_Window_Test {
 protected:
  void TearDown() override {
    Core_Tape_Eject();
    Tape_Loaded = 0;
    Tape_Image_Buffer = nullptr;
    Tape_Image_Buffer_Size = 0;
    Tape_Save_Pending = 0;
    Disk_Window_Test::TearDown();
  }
  // The blank disk command of drive A with the dialog answered.
  void Blank_Disk_A(std::optional<std::filesystem::path> answer) {
    host::headless::Answer_File_Dialogs({answer});
    host::headless::Menu_Command(App_Main_Window, Cmd_Blank_Disk_A);
  }
};

TEST_F(BlankMedia, TheFileNameExtensionChoosesTheKindOfDisk) {
  const struct {
    const char* name;
    uint16_t kind;  // 0: refused
  } cases[] = {
      {"X.DSK", File_Kind_DSK},         {"disque.hfe", File_Kind_HFE},  {"a.dsk/x.hfe", File_Kind_HFE},
      {"a.hfe/Y.Dsk", File_Kind_DSK},   {"jeu.ipf", 0},                 {"jeu.raw", 0},
      {"dsk.hfe.txt", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Empty_Drives();
    const auto path = root_ / c.name;
    std::filesystem::create_directories(path.parent_path());
    Blank_Disk_A(path);
    const auto dialogs = host::headless::File_Dialogs();
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back().spec.folder, Path_Disk_Folder);
    if (c.kind == 0) {
      EXPECT_EQ(Drive_Image_Buffer[0], nullptr);
      EXPECT_TRUE(Drive_File_Path[0].empty());
      continue;
    }
    ASSERT_NE(Drive_Image_Buffer[0], nullptr);
    EXPECT_EQ(Core_Disk_Check_File(Drive_Image_Buffer[0], Drive_Image_Buffer_Size[0]), c.kind);
    EXPECT_EQ(Drive_File_Path[0], path.string());
    EXPECT_EQ(Drive_Info_Tracks[0], 40);
    EXPECT_NE(Config().find("FILE_FLOPPY_A=" + path.string() + ";\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path)) << "the file is made by the writer";
    // A blank disk counts as written: the exit makes its file.
    Emu_Save_Media_On_Exit();
    ASSERT_TRUE(std::filesystem::exists(path));
    const std::vector<uint8_t> file = Bytes_Of(path);
    EXPECT_EQ(Core_Disk_Check_File(file.data(), static_cast<uint32_t>(file.size())), c.kind);
    EXPECT_FALSE(Core_Disk_Get_Write_State(0));
  }
}

TEST_F(BlankMedia, ACancelledDialogKeepsTheDiskAndItsPath) {
  const auto path = root_ / "disc.dsk";
  Load_And_Change(path);
  const uint8_t* image = Drive_Image_Buffer[0];
  const uint32_t size = Drive_Image_Buffer_Size[0];
  const std::string config = Config();
  for (const char* answer : {"", "refused.ipf"}) {
    SCOPED_TRACE(answer);
    if (*answer == 0) {
      Blank_Disk_A(std::nullopt);
    } else {
      Blank_Disk_A(root_ / answer);
    }
    EXPECT_EQ(Drive_File_Path[0], path.string());
    EXPECT_EQ(Drive_Image_Buffer[0], image);
    EXPECT_EQ(Drive_Image_Buffer_Size[0], size);
    EXPECT_EQ(Drive_Info_Tracks[0], 3);
    EXPECT_TRUE(Core_Disk_Get_Write_State(0)) << "the changes are still to be written";
    EXPECT_EQ(Config(), config);
  }
  EXPECT_EQ(Bytes_Of(path), original_);
}

TEST_F(BlankMedia, TheDiskABlankOneReplacesHasItsChangesWrittenFirst) {
  const auto path = root_ / "disc.dsk";
  Load_And_Change(path);
  Blank_Disk_A(root_ / "new.dsk");
  EXPECT_EQ(Drive_File_Path[0], (root_ / "new.dsk").string());
  EXPECT_EQ(Sector_In(path), changed_);

  // When they cannot be written and the user keeps them, the blank disk is not made.
  Empty_Drives();
  Load_And_Change(path);
  Drive_File_Path[0] = (root_ / "disc.dsk" / "x.dsk").string();  // under a file
  host::headless::Answer_Boxes({host::Box_Result::No});
  Blank_Disk_A(root_ / "other.dsk");
  EXPECT_EQ(Drive_File_Path[0], (root_ / "disc.dsk" / "x.dsk").string());
  EXPECT_TRUE(Core_Disk_Get_Write_State(0));
  EXPECT_EQ(Drive_Info_Tracks[0], 3);
}

TEST_F(BlankMedia, ABlankTapeGoesIntoTheDeckAndTheConfiguration) {
  host::headless::Answer_File_Dialogs({std::nullopt});
  host::headless::Menu_Command(App_Main_Window, Cmd_Blank_Tape);
  EXPECT_EQ(Tape_Loaded, 0u);
  EXPECT_TRUE(Setting_File_Tape.empty());

  const auto path = root_ / "TAPE" / "bande.wav";
  host::headless::Answer_File_Dialogs({path});
  host::headless::Menu_Command(App_Main_Window, Cmd_Blank_Tape);
  const auto dialogs = host::headless::File_Dialogs();
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.back().spec.folder, Path_Tape_Folder);
  EXPECT_EQ(Tape_Loaded, 1u);
  EXPECT_TRUE(host::Control_Visible(App_Main_Window, Main_Tape_Window_Id));
  static TapeInfo info;
  Core_Tape_Info(&info);
  ASSERT_NE(info.Image, nullptr);
  EXPECT_EQ(info.Image_Size, 60000000u);
  EXPECT_EQ(Tape_Image_Buffer, info.Image);
  EXPECT_EQ(Setting_File_Tape, path.string());
  EXPECT_NE(Config().find("FILE_TAPE=" + path.string() + ";\r\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path)) << "written after a recording only";

  // A second blank tape cancelled: the first stays.
  host::headless::Answer_File_Dialogs({std::nullopt});
  host::headless::Menu_Command(App_Main_Window, Cmd_Blank_Tape);
  EXPECT_EQ(Tape_Loaded, 1u);
  EXPECT_EQ(Setting_File_Tape, path.string());
}

// An ejected tape is gone for the next start as well: the configuration no longer names it.
TEST_F(BlankMedia, AnEjectedTapeLeavesTheConfiguration) {
  const auto path = root_ / "TAPE" / "bande.wav";
  host::headless::Answer_File_Dialogs({path});
  host::headless::Menu_Command(App_Main_Window, Cmd_Blank_Tape);
  ASSERT_NE(Config().find("FILE_TAPE=" + path.string() + ";"), std::string::npos);
  host::headless::Menu_Command(App_Main_Window, Cmd_Eject_Tape);
  EXPECT_EQ(Tape_Loaded, 0u);
  EXPECT_TRUE(Setting_File_Tape.empty());
  EXPECT_EQ(Config().find("FILE_TAPE=" + path.string()), std::string::npos);
}

// A snapshot taken while the deck plays: the loader shows the tape counter window again,
// starts the tape's sound again and leaves STOP up.
TEST_F(BlankMedia, ASnapshotLoadedWithPlayDownShowsTheTapeAndItsSound) {
  CPC_REQUIRE_TESTDATA(sna, "media/cpc6128_v2.sna");
  host::headless::Answer_File_Dialogs({root_ / "TAPE" / "bande.wav"});
  host::headless::Menu_Command(App_Main_Window, Cmd_Blank_Tape);
  ASSERT_EQ(Tape_Loaded, 1u);
  host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Play);
  ASSERT_EQ(Tape_Play_State, 1u);
  host::Control_Show(App_Main_Window, Main_Tape_Window_Id, false);
  Tape_Stop_State = 1;
  static int voice_starts = 0;
  voice_starts = 0;
  const auto saved = Window_Emu.start_tape_voice;
  Window_Emu.start_tape_voice = [] { ++voice_starts; };
  const int loaded = File_Load_Snapshot(2, sna);
  Window_Emu.start_tape_voice = saved;
  ASSERT_EQ(loaded, 1) << Log();
  Emu_State_Prepared.store(0);
  EXPECT_EQ(Tape_Play_State, 1u);
  EXPECT_EQ(Tape_Stop_State, 0u);
  EXPECT_EQ(voice_starts, 1);
  EXPECT_TRUE(host::Control_Visible(App_Main_Window, Main_Tape_Window_Id));
  Tape_Play_State = 0;
}

}  // namespace
