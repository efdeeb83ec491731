// Files given by name (dropped on the picture, chosen with the text-or-binary command):
// the content decides before the name, dropped files load one after the other, paths
// keep their case, what a machine cannot take is said in a box, an unknown file is refused, a
// recording is written before a dropped tape replaces it, and a binary is called only
// with an entry address and the autorun setting.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/machine/window_services.h"
#include "app/media/media.h"
#include "app/script/dispatch.h"
#include "app/ui/commands.h"
#include "app/ui/main_window.h"
#include "app/ui/toolbar.h"
#include "core/Core.h"
#include "tests/app/app_fixture.h"
#include "tests/app/typing_fixture.h"
#include "tests/support/testdata.h"
#include "tests/support/patience.h"

namespace {

using apptest::Amsdos_Binary;
using apptest::Write_Bytes;
using apptest::Write_Text;

// Names of the window services the tests observe, in call order. SetUp empties it and the start
// hook appends "start", so a test can tell whether the machine was restarted.
std::vector<std::string> g_calls;

class FileDispatch : public apptest::App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    g_calls.clear();
    Window_Services_Reset();
    // emu_start is replaced by a recorder, so a restart only leaves "start" in g_calls.
    Window_Emu.emu_start = [] { g_calls.push_back("start"); };
    // The tape and both drives start empty, so any loaded path or buffer a test checks comes from
    // its own dispatch.
    Tape_Loaded = Tape_Rec_State = Tape_Play_State = 0;
    for (int d = 0; d < 2; ++d) {
      Drive_Image_Buffer[d] = nullptr;
      Drive_Image_Buffer_Size[d] = 0;
      Drive_File_Path[d].clear();
    }
    Emu_Initialize_Core();
    // A failed window creation ends the test here, because drops, dialogs and the status line all
    // need the main window.
    ASSERT_TRUE(App_Main_Window_Create("Brantlow"));
  }
  void TearDown() override {
    // Workers are stopped, with 2000 as their limit, before the disk and tape they may use are
    // ejected and the services reset.
    Emu_Stop_Workers(2000);
    Core_Disk_Eject(0);
    Core_Tape_Eject();
    Window_Services_Reset();
    // Clearing the handle leaves no window from this test to the next one's SetUp.
    App_Main_Window = 0;
    App_Test::TearDown();
  }
  // A copy of a test data file under a name of the test's choosing.
  std::filesystem::path Copy(const std::filesystem::path& from, const std::string& name) {
    // The copy lives under the fixture's root_ and keeps the name and case the test chose, while
    // its bytes are those of the test data.
    const auto to = root_ / name;
    Write_Bytes(to, testsupport::Read_File(from));
    return to;
  }
  // Box_Texts holds every box shown so far, so tests compare its size before and after an action
  // to find the boxes that action opened.
  std::vector<std::string> Boxes() const { return Box_Texts(); }
};

TEST_F(FileDispatch, DroppedFilesLoadOneAfterTheOtherInTheirOrder) {
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  const auto first = Copy(dsk, "First.dsk"), second = Copy(dsk, "Second.DSK"), tape = Copy(cdt, "Tape.cdt");
  // The tape is dropped between the two disks. Drive A therefore ends with Second.DSK, and the
  // tape still loads.
  ASSERT_TRUE(host::headless::Drop(App_Main_Window, Main_Video_Id, {first, tape, second}));
  // The last disk is the one in drive A, under its own name, capitals kept.
  EXPECT_EQ(Drive_File_Path[0], second.string());
  EXPECT_NE(Drive_Image_Buffer[0], nullptr);
  EXPECT_EQ(Tape_Loaded, 1u);
  EXPECT_EQ(Setting_File_Tape, tape.string());
  EXPECT_TRUE(host::Control_Visible(App_Main_Window, Main_Tape_Window_Id));
  // The status line names both media by file name only, and Second.DSK keeps its capitals.
  EXPECT_EQ(host::Status_Text(App_Main_Window, Main_Status_Id, Main_Status_Media_Part), "A: Second.DSK  K7: Tape.cdt");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(FileDispatch, ContentDecidesBeforeTheNameAndMachinesSayWhatTheyCannotTake) {
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  CPC_REQUIRE_TESTDATA(cpr, "roms/system_cartridge_6128plus_en.cpr");
  // Before each dispatch, model, drive_interface and crtc are written to Setting_Modele,
  // Setting_Active_Drive and Setting_Crtc_Type. disk, tape and cartridge say which medium must end
  // up loaded.
  struct Case {
    const char* name;
    std::filesystem::path source;  // empty: the text "hello"
    const char* file_name;
    uint8_t model, drive_interface, crtc;
    bool disk, tape, cartridge;
    const char* log;  // a line the console must show, or ""
    // An empty box means no new box is expected. A text ending in '\n' is completed with the
    // file's path before it is compared.
    const char* box;
  };
  const Case cases[] = {
      {"disk named as a script", dsk, "Game.csl", 2, 1, 1, true, false, false, "", ""},
      {"disk without a disk interface", dsk, "game.dsk", 0, 0, 1, false, false, false,
       ">> Fichier déposé non chargé, pas de lecteur de disquette : ",
       "Disquette non chargée : le lecteur de disquette est absent (panneau de contrôle).\n"},
      {"tape on a 6128 Plus", cdt, "game.cdt", 4, 1, 3, false, false, false,
       ">> Fichier déposé non chargé, ce modèle n'a pas de port cassette : ",
       "Cassette non chargée : le CPC 6128 Plus et la GX4000 n'ont pas de port cassette.\n"},
      {"tape on a GX4000", cdt, "game.cdt", 6, 0, 3, false, false, false,
       ">> Fichier déposé non chargé, ce modèle n'a pas de port cassette : ",
       "Cassette non chargée : le CPC 6128 Plus et la GX4000 n'ont pas de port cassette.\n"},
      {"tape on a 464", cdt, "game.cdt", 0, 0, 1, false, true, false, "", ""},
      {"cartridge on a 6128", cpr, "plus.cpr", 2, 1, 1, false, false, false,
       ">> Fichier déposé non chargé, ce modèle n'a pas de port cartouche : ",
       "Cartouche non chargée : seuls les CPC Plus et la GX4000 ont un port cartouche.\n"},
      {"cartridge on a 6128 Plus", cpr, "plus.cpr", 4, 1, 3, false, false, true, "", ""},
      // Run on its worker: "hello" is no version line.
      {"unknown script", "", "Run.CSL", 2, 1, 1, false, false, false, "Fichier CSL invalide ! \r\n",
       "CSL : Fichier CSL invalide.\r\nArret du script."},
      {"unknown content", "", "notes.dat", 2, 1, 1, false, false, false, "Erreur format fichier inconnu...\r\n",
       "Erreur format fichier inconnu"},
  };
  // Each case first ejects every medium and clears the calls and the log, so what it checks comes
  // from its own dispatch alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Core_Disk_Eject(0);
    Drive_Image_Buffer[0] = nullptr;
    Drive_File_Path[0].clear();
    Core_Tape_Eject();
    Tape_Loaded = 0;
    Core_File_Unload_Cartridge();
    g_calls.clear();
    Clear_Log();
    // Boxes opened by earlier cases are counted here, so only a box this case adds is compared.
    const size_t boxes = Boxes().size();
    Setting_Modele = c.model;
    Setting_Active_Drive = c.drive_interface;
    Setting_Crtc_Type = c.crtc;
    std::filesystem::path path = root_ / c.file_name;
    // An empty source gives a five-byte text file whose content matches no known format, which
    // leaves only its name to decide.
    if (c.source.empty()) {
      Write_Text(path, "hello");
    } else {
      path = Copy(c.source, c.file_name);
    }
    File_Dispatch_By_Extension(path);
    // The script case hands its work to a worker. The wait lets it finish before anything is
    // checked.
    EXPECT_TRUE(host::Wait_UI([] { return Emu_Workers_Running() == 0; }, 10000 * testsupport::Patience));
    // Drive A holds the path only when the disk was accepted, whatever its extension, as with
    // "Game.csl".
    EXPECT_EQ(Drive_File_Path[0], c.disk ? path.string() : "");
    EXPECT_EQ(Tape_Loaded, c.tape ? 1u : 0u);
    CartridgeInfo cartridge{};
    Core_File_Get_Cartridge_Info(&cartridge);
    // A cartridge counts as loaded when it reports at least one page.
    EXPECT_EQ(cartridge.Page_Count != 0, c.cartridge);
    // A cartridge in force restarts the machine.
    EXPECT_EQ(g_calls, c.cartridge ? std::vector<std::string>{"start"} : std::vector<std::string>{});
    // An empty log text skips the log check. A given one only has to appear somewhere in the log.
    if (*c.log != 0) {
      EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
    }
    if (*c.box != 0) {
      ASSERT_EQ(Boxes().size(), boxes + 1);
      // A box of a file the model cannot take ends with the file's path.
      const bool named = std::string(c.box).back() == '\n';
      EXPECT_EQ(Boxes().back(), named ? std::string(c.box) + path.string() : std::string(c.box));
    } else {
      // On failure the last box is printed, to show which unexpected box came up.
      EXPECT_EQ(Boxes().size(), boxes) << (Boxes().empty() ? "" : Boxes().back());
    }
    EXPECT_EQ(Emu_Workers_Running(), 0u);
  }
}

// Same fixture as FileDispatch, under a suite name of its own.
class RefusalsSaidDrop : public FileDispatch {};

// Dropped on the window onto media already in: the box names the file, and the drive, the
// deck and the cartridge keep what they held.
TEST_F(RefusalsSaidDrop, AFileTheModelCannotTakeIsBoxedAndTheMachineKeepsItsMedia) {
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  CPC_REQUIRE_TESTDATA(cpr, "roms/system_cartridge_6128plus_en.cpr");
  const auto disk = Copy(dsk, "held.dsk"), tape = Copy(cdt, "held.cdt");
  struct Row {
    const char* what;
    uint8_t model, drive_interface, crtc;
    std::filesystem::path dropped;
    const char* box;
  };
  const Row rows[] = {
      {"cartridge on a 6128", 2, 1, 1, Copy(cpr, "drop.cpr"),
       "Cartouche non chargée : seuls les CPC Plus et la GX4000 ont un port cartouche."},
      {"tape on a GX4000", 6, 1, 3, Copy(cdt, "drop.cdt"),
       "Cassette non chargée : le CPC 6128 Plus et la GX4000 n'ont pas de port cassette."},
      {"disk without a drive", 0, 0, 1, Copy(dsk, "drop.dsk"),
       "Disquette non chargée : le lecteur de disquette est absent (panneau de contrôle)."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // These settings accept both disk and tape, so both media are in before the drop that is
    // refused.
    Setting_Modele = 2;
    Setting_Active_Drive = 1;
    Setting_Crtc_Type = 1;
    File_Dispatch_By_Extension(disk);
    File_Dispatch_By_Extension(tape);
    ASSERT_EQ(Drive_File_Path[0], disk.string());
    ASSERT_EQ(Setting_File_Tape, tape.string());
    // The disk buffer pointer, tape info and cartridge page count are taken now and compared after
    // the drop. This shows no medium was reloaded or freed.
    const uint8_t* disk_image = Drive_Image_Buffer[0];
    TapeInfo before{};
    Core_Tape_Info(&before);
    CartridgeInfo cartridge_before{};
    Core_File_Get_Cartridge_Info(&cartridge_before);
    // Only now is the model switched, so the refusal comes from the dropped file and not from the
    // media already held.
    Setting_Modele = row.model;
    Setting_Active_Drive = row.drive_interface;
    Setting_Crtc_Type = row.crtc;
    Clear_Log();
    const size_t boxes = Boxes().size();
    ASSERT_TRUE(host::headless::Drop(App_Main_Window, Main_Video_Id, {row.dropped}));
    EXPECT_EQ(Boxes().size(), boxes + 1);
    // Guards Boxes().back(), so that if no box was added, no older box is compared.
    if (Boxes().size() > boxes) {
      // A drop box puts a newline between the message and the path. For example, the cartridge row
      // expects its message, then "\n", then root_/drop.cpr.
      EXPECT_EQ(Boxes().back(), std::string(row.box) + "\n" + row.dropped.string());
    }
    EXPECT_NE(Log().find(">> Fichier déposé non chargé, "), std::string::npos) << Log();
    EXPECT_NE(Log().find(row.dropped.string()), std::string::npos) << Log();
    EXPECT_EQ(Drive_File_Path[0], disk.string());
    EXPECT_EQ(Drive_Image_Buffer[0], disk_image);
    TapeInfo after{};
    Core_Tape_Info(&after);
    EXPECT_EQ(after.Image, before.Image);
    EXPECT_EQ(Setting_File_Tape, tape.string());
    CartridgeInfo cartridge{};
    Core_File_Get_Cartridge_Info(&cartridge);
    EXPECT_EQ(cartridge.Page_Count, cartridge_before.Page_Count);
    // A refused drop restarts nothing.
    EXPECT_TRUE(g_calls.empty());
  }
}

TEST_F(FileDispatch, ARecordingIsWrittenBeforeADroppedTapeReplacesIt) {
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  const auto old_tape = Copy(cdt, "old.cdt"), new_tape = Copy(cdt, "new.cdt");
  File_Dispatch_By_Extension(old_tape);
  ASSERT_EQ(Setting_File_Tape, old_tape.string());
  // REC engaged on the tape in the deck, written back as a WAV: the deck's image whole.
  const auto recording = root_ / "recording.wav";
  // Pointing the tape setting at recording.wav gives the write-back its destination before
  // recording starts.
  Setting_File_Tape = recording.string();
  Setting_Backup_Tape = 0;
  Core_Tape_REC_ON();
  // The app's Tape_Rec_State flag is set by hand alongside the core's record mode, so both are on.
  Tape_Rec_State = 1;
  TapeInfo deck{};
  Core_Tape_Info(&deck);
  ASSERT_EQ(deck.Record, 1);
  // The size is read before the new tape is dispatched, because the replacement changes what
  // Core_Tape_Info reports.
  const uint32_t recorded_size = deck.Image_Size;
  File_Dispatch_By_Extension(new_tape);
  ASSERT_TRUE(std::filesystem::exists(recording));
  // The WAV on disk has exactly as many bytes as the deck image had while recording.
  EXPECT_EQ(std::filesystem::file_size(recording), recorded_size);
  EXPECT_EQ(Setting_File_Tape, new_tape.string());
  // After the replacement, the record flag, the pending save and the deck's record mode are all
  // off.
  EXPECT_EQ(Tape_Rec_State, 0u);
  EXPECT_EQ(Tape_Save_Pending, 0u);
  Core_Tape_Info(&deck);
  EXPECT_EQ(deck.Record, 0);
}

TEST_F(FileDispatch, PathsHandedToAThreadHaveTheirLimit) {
  Clear_Log();
  // A path of exactly Thread_Path_Maximum characters still fits.
  EXPECT_TRUE(File_Thread_Path_Fits(std::string(Thread_Path_Maximum, 'a')));
  // One slash, the maximum count of letters, then ".txt": Thread_Path_Maximum + 5 characters,
  // which is over the limit. The refusal is logged with the whole path.
  const std::string too_long = "/" + std::string(Thread_Path_Maximum, 'a') + ".txt";
  EXPECT_FALSE(File_Thread_Path_Fits(too_long));
  EXPECT_NE(Log().find("Chemin de fichier trop long (plus de 499 caractères) : " + too_long), std::string::npos);
  // A dropped text file with such a path starts no typing.
  File_Dispatch_By_Extension(too_long);
  EXPECT_EQ(Emu_Workers_Running(), 0u);
  EXPECT_EQ(CSL_Type_Text_Running.load(), 0u);
}

TEST_F(FileDispatch, TextOrBinaryCommandAsksThenLoadsByName) {
  const auto bin = Path_File_Folder / "Sub.BIN.d" / "prog.txt";
  // An AMSDOS binary that loads three bytes at 0x4000, with entry address 0, stored under a name
  // ending in ".txt".
  Write_Bytes(bin, Amsdos_Binary(0x4000, 0, {0x11, 0x22, 0x33}));
  // Cancelled: nothing happens.
  host::headless::Answer_File_Dialogs({std::nullopt});
  EXPECT_EQ(File_Load_Text_Or_Binary(), 0);
  auto dialogs = host::headless::File_Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].spec.folder, Path_File_Folder);
  ASSERT_EQ(dialogs[0].spec.filters.size(), 1u);
  EXPECT_EQ(dialogs[0].spec.filters[0].description, "TXT/BIN");
  // Cancelling also leaves the remembered folder unset.
  EXPECT_TRUE(Path_Last_File_Folder.empty());
  // ".bin" anywhere in the path makes it a binary, even in a folder's name.
  host::headless::Answer_File_Dialogs({bin});
  // The second load goes through the toolbar's Cmd_File, which opens the same dialog and receives
  // the queued path.
  EXPECT_TRUE(host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_File));
  CoreParamOut out{};
  Core_Get_Param_OUT(&out);
  // The bytes land at the load address: 0x11 at 0x4000 and 0x33 two bytes further on.
  EXPECT_EQ(out.Base_RAM[0x4000], 0x11);
  EXPECT_EQ(out.Base_RAM[0x4002], 0x33);
  // A successful load remembers the chosen file's folder.
  EXPECT_EQ(Path_Last_File_Folder, bin.parent_path());
  // The dialog for this load still opened in Path_File_Folder.
  EXPECT_EQ(host::headless::File_Dialogs().back().spec.folder, Path_File_Folder);
  EXPECT_EQ(Emu_Workers_Running(), 0u) << "entry address 0: nothing to call";
}

class FileDispatchRunning : public apptest::Machine_Test {};

TEST_F(FileDispatchRunning, BinaryIsCalledOnlyWithAnEntryAndTheAutorunSetting) {
  // Without the 6128 ROMs there is no machine to call into.
  if (!Write_6128_Config()) GTEST_SKIP() << "test data missing: roms/os6128_en.rom, basic11_en.rom";
  ASSERT_TRUE(Start_6128());
  ASSERT_TRUE(Screen_Shows("Ready")) << Screen();
  // Prints the letter of the case through the firmware's TXT OUTPUT.
  auto code = [](char letter) { return std::vector<uint8_t>{0x3E, static_cast<uint8_t>(letter), 0xCD, 0x5A, 0xBB, 0xC9}; };
  struct Case {
    const char* name;
    uint16_t entry;
    uint32_t autorun;
    char letter;
    bool called;
  };
  const Case cases[] = {
      {"no entry address", 0, 1, 'N', false},
      {"autorun off", 0x4000, 0, 'O', false},
      {"entry and autorun", 0x4000, 1, 'Y', true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = root_ / (std::string("prog_") + c.letter + ".bin");
    // Every program loads at 0x4000 and prints its own letter, so the screen shows which one ran.
    Write_Bytes(file, Amsdos_Binary(0x4000, c.entry, code(c.letter)));
    Setting_Autorun_Binary_File = c.autorun;
    File_Dispatch_By_Extension(file);
    // A called binary leaves one worker running for the typed CALL. The other cases leave none.
    EXPECT_EQ(Emu_Workers_Running(), c.called ? 1u : 0u);
    // Waiting for the workers before reading the screen keeps one case's typing out of the next
    // case.
    ASSERT_TRUE(Workers_Done());
    // The CALL row appears only in the called case. The "Y" on its own line before Ready shows
    // that the program itself ran.
    EXPECT_EQ(Has_Row("CALL&4000"), c.called) << Screen();
    if (c.called) {
      EXPECT_TRUE(Screen_Shows("\nY\nReady", 10000)) << Screen();
    }
  }
}

}  // namespace
