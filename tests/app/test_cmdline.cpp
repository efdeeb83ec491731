// The command line: the request the second pass builds from each option (and the first
// pass's folder alone), the options that act at once (CRTC, model and cartridge, upper
// ROMs by size, input mappings), and, on a running 6128, what the first start carries
// out: the disk, the tape and its automatic start with PLAY, a binary called at its
// entry, a program run from a disk, and the sound turned off.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/config/config.h"
#include "app/config/settings.h"
#include "app/machine/rewind.h"
#include "app/media/config_load.h"
#include "app/machine/emu_run.h"
#include "app/machine/window_services.h"
#include "app/config/folders.h"
#include "app/media/media.h"
#include "app/media/rom_select.h"
#include "app/ui/cmdline.h"
#include "app/ui/commands.h"
#include "app/ui/main_window.h"
#include "app/ui/toolbar.h"
#include "core/Core.h"
#include "tests/app/app_fixture.h"
#include "tests/app/typing_fixture.h"
#include "tests/support/testdata.h"

namespace {

namespace fs = std::filesystem;
using apptest::Rom_Image;
using apptest::Write_Bytes;
using apptest::Write_Text;

class CmdlineParse : public apptest::App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    Window_Services_Reset();
    Emu_Initialize_Core();
    ASSERT_TRUE(App_Main_Window_Create("Brantlow"));
  }
  void TearDown() override {
    Core_File_Unload_Cartridge();
    Window_Services_Reset();
    App_Main_Window = 0;
    App_Test::TearDown();
  }
  std::filesystem::path Copy(const std::string& testdata, const std::string& name) {
    const auto to = root_ / name;
    Write_Bytes(to, testsupport::Read_File(testsupport::TestData_Path(testdata)));
    return to;
  }
  CommandLineRequest Parse(const std::string& line, uint32_t pass = 0) {
    CommandLineRequest r;
    r.Pending = 7;  // whatever was there before is forgotten
    r.Run_Name = "stale";
    Cmdline_Parse(line, r, pass);
    return r;
  }
};

TEST_F(CmdlineParse, OptionsFillTheRequest) {
  if (!std::filesystem::exists(testsupport::TestData_Path("media/test-cat_standard.dsk")) ||
      !std::filesystem::exists(testsupport::TestData_Path("media/kfguns.cdt"))) {
    GTEST_SKIP() << "test data missing: media/test-cat_standard.dsk, media/kfguns.cdt";
  }
  const std::string dsk = Copy("media/test-cat_standard.dsk", "My Game.DSK").string();
  const std::string cdt = Copy("media/kfguns.cdt", "kfguns.cdt").string();
  const auto bin = root_ / "prog.bin";
  Write_Bytes(bin, apptest::Amsdos_Binary(0x0170, 0x0170, {0, 0}));
  const auto other = root_ / "notes.dat";
  Write_Text(other, "nothing the core knows");
  struct Case {
    std::string line;
    uint32_t pending;
    std::string disk, tape, binary, csl, run;
    uint32_t autorun, mute;
  };
  const Case cases[] = {
      // A line without options is one path, blanks included.
      {dsk, 1, dsk, "", "", "", "", 0, 0},
      {"--file=" + cdt + " --autorun", 1, "", cdt, "", "", "", 1, 0},
      {"--autorun --file=" + bin.string(), 1, "", "", bin.string(), "", "", 1, 0},
      // Quotes go; the value still runs to the next option.
      {"--file=\"" + dsk + "\" --run=disc", 1, dsk, "", "", "", "disc", 0, 0},
      // A file the core does not know is dropped, whether named or bare (said in a box).
      {"--file=" + other.string(), 0, "", "", "", "", "", 0, 0},
      {other.string(), 0, "", "", "", "", "", 0, 0},
      {"--tape=/no/check/made.wav --csl=/s/demo.csl", 1, "", "/no/check/made.wav", "", "/s/demo.csl", "", 0, 0},
      {"--mute", 1, "", "", "", "", "", 0, 1},
      {"--run=|CPM", 1, "", "", "", "", "|CPM", 0, 0},
      // Two hyphens in a value end it, with the character before them.
      {"--tape=/a--b/x.cdt", 1, "", "/", "", "", "", 0, 0},
      {"", 0, "", "", "", "", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Clear_Log();
    const CommandLineRequest r = Parse(c.line);
    EXPECT_EQ(r.Pending, c.pending);
    EXPECT_EQ(r.Disk_Path, c.disk);
    EXPECT_EQ(r.Tape_Path, c.tape);
    EXPECT_EQ(r.Binary_Path, c.binary);
    EXPECT_EQ(r.CSL_Path, c.csl);
    EXPECT_EQ(r.Run_Name, c.run);
    EXPECT_EQ(r.Autorun, c.autorun);
    EXPECT_EQ(r.Mute, c.mute);
    EXPECT_EQ(r.Drive, 0);
    EXPECT_EQ(Log().rfind("Ligne de commande : \r\n" + c.line + "\r\n", 0), 0u) << Log();
  }
  EXPECT_NE(Parse("--csl=/s/demo.csl").Pending, 0u);
  EXPECT_NE(Log().find(">> ligne de commande: \r\n Load file CSL : /s/demo.csl...\r\n"), std::string::npos);
}

// The console is closed at start: a file named on the command line that cannot be taken
// is said in a box, the one its loader gives when the file is opened from the menu.
TEST_F(CmdlineParse, AFileThatCannotBeTakenIsSaidInABox) {
  CPC_REQUIRE_TESTDATA(sna, "media/cpc6128_v2.sna");
  CPC_REQUIRE_TESTDATA(cpr_file, "roms/system_cartridge_6128plus_en.cpr");
  const std::string cpr = Copy("roms/system_cartridge_6128plus_en.cpr", "System.cpr").string();
  std::vector<uint8_t> version = testsupport::Read_File(sna);
  version[16] = 255;
  const std::string v255 = (root_ / "version.sna").string();
  Write_Bytes(v255, version);
  const std::string notes = (root_ / "notes.dat").string();
  Write_Text(notes, "nothing the core knows");
  const std::string absent = (root_ / "absent.dsk").string();
  struct Case {
    std::string line, box;
  };
  const Case cases[] = {
      {"--file=" + absent, "Fichier introuvable ou illisible :\n" + absent},
      {"--file=" + notes, "Erreur format fichier inconnu\n" + notes},
      {notes, "Erreur format fichier inconnu\n" + notes},
      {"--file=" + v255, "Fichier SNA non valide.\nversion 255, seules les versions 1 à 3 sont lues"},
      {"--file=" + cpr, "Cartouche non chargée : seuls les CPC Plus et la GX4000 ont un port cartouche.\n" + cpr},
      {"--file=" + root_.string(), "Fichier refusé : ce n'est pas un fichier ordinaire.\n" + root_.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Setting_Modele = 2;
    Setting_Crtc_Type = 1;
    const size_t boxes = Box_Texts().size();
    const CommandLineRequest r = Parse(c.line);
    EXPECT_TRUE(r.Disk_Path.empty() && r.Tape_Path.empty() && r.Binary_Path.empty());
    ASSERT_EQ(Box_Texts().size(), boxes + 1);
    EXPECT_EQ(Box_Texts().back(), c.box);
  }
  // On a Plus the cartridge named as the file is loaded, as "--cpr=" loads it.
  const size_t boxes = Box_Texts().size();
  Parse("--cpc=4 --file=" + cpr);
  CartridgeInfo info{};
  Core_File_Get_Cartridge_Info(&info);
  EXPECT_NE(info.Page_Count, 0u);
  EXPECT_EQ(Setting_Rom_Cartridge, cpr);
  for (size_t b = boxes; b < Box_Texts().size(); ++b) EXPECT_EQ(Box_Texts()[b].find("Cartouche non chargée"), std::string::npos);
}

TEST_F(CmdlineParse, FirstPassTakesOnlyTheConfigurationFolder) {
  const std::string dsk = (root_ / "x.dsk").string();
  const CommandLineRequest first = Parse("--mute --config-file=/tmp/my cfg --run=disc", 1);
  EXPECT_EQ(first.Config_Folder, "/tmp/my cfg");
  EXPECT_EQ(first.Pending, 0u);
  EXPECT_EQ(first.Mute, 0u);
  EXPECT_EQ(first.Run_Name, "");
  const CommandLineRequest second = Parse("--mute --config-file=/tmp/my cfg --run=disc", 0);
  EXPECT_EQ(second.Config_Folder, "/tmp/my cfg");
  EXPECT_EQ(second.Mute, 1u);
  EXPECT_EQ(second.Run_Name, "disc");
}

TEST_F(CmdlineParse, CrtcTakesItsFiveValues) {
  struct Case {
    const char* value;
    uint8_t type, version;
  };
  const Case cases[] = {
      {"0", 0, 0}, {"1", 1, 0}, {"1b", 1, 1}, {" 2 ", 2, 0}, {"4", 4, 0},
      // The Plus ASIC comes with its models only; anything else changes nothing.
      {"3", 9, 9}, {"1B", 9, 9}, {"x", 9, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Setting_Crtc_Type = 9;
    Setting_Crtc_Version = 9;
    Parse(std::string("--crtc=") + c.value + " --mute");
    EXPECT_EQ(Setting_Crtc_Type, c.type);
    EXPECT_EQ(Setting_Crtc_Version, c.version);
    if (c.type != 9) {
      CoreInitParams p{};
      Core_Read_General_Data(&p);
      EXPECT_EQ(p.CRTC_Type, c.type);
      EXPECT_EQ(p.CRTC_Version, c.version);
    }
  }
}

TEST_F(CmdlineParse, ModelThenCartridge) {
  CPC_REQUIRE_TESTDATA(cpr_file, "roms/system_cartridge_6128plus_en.cpr");
  const std::string cpr = Copy("roms/system_cartridge_6128plus_en.cpr", "System.cpr").string();
  struct Case {
    std::string line;
    uint8_t model, crtc;
    bool cartridge;
  };
  const Case cases[] = {
      // The model is a Plus before the cartridge is looked at, whatever their order.
      {"--cpr=" + cpr + " --cpc=4", 4, 3, true},
      {"--cpc=5 --cpr=" + cpr, 5, 3, true},
      // Any digits: a number below 7 with leading zeros, even blanks between them, is a model.
      {"--cpc=04 --cpr=" + cpr, 4, 3, true},
      {"--cpc= 0 0 4 --cpr=" + cpr, 4, 3, true},
      // No cartridge without a Plus model in force.
      {"--cpr=" + cpr, 2, 1, false},
      {"--cpc=3 --cpr=" + cpr, 2, 1, false},
      {"--cpc=7", 2, 1, false},
      {"--cpc=007", 2, 1, false},
      {"--cpc=003", 2, 1, false},
      {"--cpc=99999999999", 2, 1, false},
      {"--cpc=-2", 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Core_File_Unload_Cartridge();
    Setting_Modele = 2;
    Setting_Crtc_Type = 1;
    Setting_Rom_Cartridge.clear();
    Setting_Rom_System = "6128/OS_6128[ENG].rom";
    Clear_Log();
    Parse(c.line);
    EXPECT_EQ(Setting_Modele, c.model);
    EXPECT_EQ(Setting_Crtc_Type, c.crtc);
    CartridgeInfo info{};
    Core_File_Get_Cartridge_Info(&info);
    EXPECT_EQ(info.Page_Count != 0, c.cartridge);
    EXPECT_EQ(Setting_Rom_Cartridge, c.cartridge ? cpr : "");
    EXPECT_EQ(Setting_Rom_System.empty(), c.cartridge);
    if (c.line.find("--cpr=") != std::string::npos) {
      EXPECT_NE(Log().find(">> ligne de commande: \r\n Load file CPR : " + Setting_Rom_Cartridge + "...\r\n"),
                std::string::npos)
          << Log();
    }
  }
  // Back to a classic model: the ASIC type goes with the Plus. The machine ran from its
  // cartridge, its only firmware: without the 6128's ROM files it stays the Plus it was,
  // with a line.
  Parse("--cpc=4 --cpr=" + cpr);
  ASSERT_EQ(Setting_Modele, 4);
  Clear_Log();
  Parse("--cpc=2");
  EXPECT_EQ(Setting_Modele, 4);
  EXPECT_EQ(Setting_Crtc_Type, 3);
  EXPECT_NE(Log().find(">> ligne de commande : --cpc=2 : ROM du CPC 6128 illisible : "), std::string::npos) << Log();
  CartridgeInfo kept{};
  Core_File_Get_Cartridge_Info(&kept);
  EXPECT_NE(kept.Page_Count, 0u);
  const fs::path os = testsupport::TestData_Path("roms/os6128_en.rom");
  const fs::path basic = testsupport::TestData_Path("roms/basic11_en.rom");
  if (!fs::exists(os) || !fs::exists(basic)) return;
  Write_Bytes(Path_ROM_Folder / Rom_File_Names.os_6128[0], testsupport::Read_File(os));
  Write_Bytes(Path_ROM_Folder / Rom_File_Names.basic_6128[0], testsupport::Read_File(basic));
  Parse("--cpc=2");
  EXPECT_EQ(Setting_Modele, 2);
  EXPECT_EQ(Setting_Crtc_Type, 0);
  CartridgeInfo gone{};
  Core_File_Get_Cartridge_Info(&gone);
  EXPECT_EQ(gone.Page_Count, 0u);
}

// Paths named on the command line relative to the folder the program starts from are
// kept whole: what the configuration stores of them (here the cartridge) names the same
// file at a start from another folder, where a relative name found nothing and the
// BASIC cartridge took its place.
class CmdlinePathsAbsolute : public CmdlineParse {
 protected:
  void SetUp() override {
    CmdlineParse::SetUp();
    folder_ = std::filesystem::current_path();
  }
  void TearDown() override {
    std::filesystem::current_path(folder_);
    Emu_Timelapse_Alloc_Ring(0);
    CmdlineParse::TearDown();
  }
  std::filesystem::path folder_;  // the process's, put back
};

TEST_F(CmdlinePathsAbsolute, ACartridgeNamedFromTheStartFolderIsFoundFromAnother) {
  CPC_REQUIRE_TESTDATA(cpr_file, "roms/system_cartridge_6128plus_en.cpr");
  CPC_REQUIRE_TESTDATA(dsk_file, "media/test-cat_standard.dsk");
  const auto start = root_ / "start";
  Write_Bytes(start / "game.cpr", testsupport::Read_File(cpr_file));
  Write_Bytes(start / "disk.dsk", testsupport::Read_File(dsk_file));
  Write_Bytes(start / "r.rom", Rom_Image(5));
  std::filesystem::create_directories(root_ / "elsewhere");
  std::filesystem::current_path(start);
  Setting_Modele = 4;
  Setting_Crtc_Type = 3;
  const CommandLineRequest r = Parse("--cpr=game.cpr --tape=k7.cdt --csl=./demo.csl --rom5=r.rom --file=disk.dsk");
  EXPECT_EQ(Setting_Rom_Cartridge, (start / "game.cpr").string());
  EXPECT_EQ(r.Tape_Path, (start / "k7.cdt").string());
  EXPECT_EQ(r.CSL_Path, (start / "demo.csl").string());
  EXPECT_EQ(r.Rom_Path[5], (start / "r.rom").string());
  EXPECT_EQ(r.Disk_Path, (start / "disk.dsk").string());
  EXPECT_EQ(Parse("disk.dsk").Disk_Path, (start / "disk.dsk").string());

  // The next start, from another folder.
  Config_Write_File();
  std::filesystem::current_path(root_ / "elsewhere");
  Settings_Set_Defaults();
  Core_File_Unload_Cartridge();
  Clear_Log();
  ASSERT_EQ(Config_Read_File(), 1);
  EXPECT_EQ(Setting_Modele, 4);
  EXPECT_EQ(Setting_Rom_Cartridge, (start / "game.cpr").string());
  CartridgeInfo info{};
  Core_File_Get_Cartridge_Info(&info);
  EXPECT_NE(info.Page_Count, 0u);
  EXPECT_NE(Log().find(">> Chargement cartouche Ok : " + (start / "game.cpr").string() + "\r\n"), std::string::npos)
      << Log();
}

TEST_F(CmdlineParse, UpperRomsByTheirSize) {
  struct Case {
    uint16_t slot;
    size_t size;
    bool loaded;
    size_t skipped;  // bytes of the file before the image
  };
  const Case cases[] = {
      {3, 16384, true, 0},
      {12, 16512, true, 128},
      // A short file is a ROM too, 0xFF past its end.
      {6, 100, true, 0},
      // Any other size, longer or between the two: its first 16 KB.
      {15, 20000, true, 0},
      {5, 16400, true, 0},
      {4, 32768, true, 0},
  };
  std::string line;
  for (const Case& c : cases) {
    const auto file = root_ / ("rom" + std::to_string(c.slot) + ".rom");
    Write_Bytes(file, Rom_Image(static_cast<uint8_t>(c.slot), c.size));
    line += "--rom" + std::to_string(c.slot) + "=" + file.string() + " ";
  }
  line += "--rom9=" + (root_ / "missing.rom").string();
  Clear_Log();
  const CommandLineRequest r = Parse(line);
  CoreParamOut out{};
  Core_Get_Param_OUT(&out);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    const auto file = root_ / ("rom" + std::to_string(c.slot) + ".rom");
    EXPECT_EQ(r.Rom_Path[c.slot], file.string());
    EXPECT_EQ(out.Upper_ROM_Loaded[c.slot] != 0, c.loaded);
    if (c.loaded) {
      const std::vector<uint8_t> file_bytes = Rom_Image(static_cast<uint8_t>(c.slot), c.size);
      std::vector<uint8_t> image(16384, 0xFF);
      std::copy_n(file_bytes.begin() + static_cast<std::ptrdiff_t>(c.skipped),
                  std::min<size_t>(c.size - c.skipped, 16384), image.begin());
      EXPECT_EQ(std::memcmp(out.Upper_ROM_Slots[c.slot], image.data(), 16384), 0);
      EXPECT_NE(Log().find("Chargement ROM EXTERNE" + std::to_string(c.slot) + "OK : " + file.string() + "\r\n"),
                std::string::npos);
    } else {
      EXPECT_NE(Log().find(">> Erreur Chargement ROM EXTERNE n° : " + std::to_string(c.slot) + " - " + file.string()),
                std::string::npos);
    }
  }
  EXPECT_NE(Log().find(">> Erreur Chargement ROM EXTERNE n° : 9 - "), std::string::npos);
  EXPECT_TRUE(r.Rom_Path[0].empty());
  // The configured upper ROMs are not changed.
  EXPECT_TRUE(Setting_External_Rom[3].empty());
}

TEST_F(CmdlineParse, InputMappings) {
  struct Case {
    const char* options;
    uint16_t layout;
    uint32_t keyboard_before;
    uint32_t keyboard;
    uint8_t joystick;
    int keyboard_image, joystick_image;
  };
  const Case cases[] = {
      {"--keybPC", 0, 0, 1, 0, 19, 18},
      {"--keybCPC", 2, 1, 0, 0, 42, 18},
      // An unknown host layout has no positions to map: the mapping stays.
      {"--keybCPC", 11, 1, 1, 0, 19, 18},
      {"--joystick", 0, 1, 1, 1, 19, 41},
      {"--joystick --nojoystick", 0, 1, 1, 0, 19, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Keyboard_Language_Index = c.layout;
    Setting_Mapping_Clavier = c.keyboard_before;
    Setting_Mapping_Joystick = 0;
    Parse(c.options);
    EXPECT_EQ(Setting_Mapping_Clavier, c.keyboard);
    EXPECT_EQ(Setting_Mapping_Joystick, c.joystick);
    CoreInitParams p{};
    Core_Read_General_Data(&p);
    EXPECT_EQ(p.Mapping_Keyboard, c.keyboard);
    EXPECT_EQ(p.Mapping_Joystick, c.joystick);
    EXPECT_EQ(host::Toolbar_Button_Of(App_Main_Window, Main_Toolbar_Id, Cmd_Keyboard)->image, c.keyboard_image);
    EXPECT_EQ(host::Toolbar_Button_Of(App_Main_Window, Main_Toolbar_Id, Cmd_Joystick)->image, c.joystick_image);
  }
}

// ---- Carried out by the first start -------------------------------------------------

class CmdlineApply : public apptest::Machine_Test {
 protected:
  // Starts with the options and waits until what they asked for is done.
  bool Run(const std::vector<std::string>& options, const std::string& extra = "") {
    if (!Start_6128(options, extra)) return false;
    return Workers_Done();
  }
  void Tape_Autorun(uint8_t model, bool bar_tape);
  void Run_Name(const std::vector<std::string>& options, const std::string& row);
  void Mute(uint32_t before);
  // The last n rows of the screen that are not blank at its bottom.
  std::string Last_Rows(size_t n) {
    std::vector<std::string> rows = Screen_Rows();
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    std::string text;
    for (size_t i = rows.size() > n ? rows.size() - n : 0; i < rows.size(); ++i) text += rows[i] + "\n";
    return text;
  }
};

#define REQUIRE_ROMS()                                         \
  if (!Write_6128_Config()) {                                  \
    GTEST_SKIP() << "test data missing: roms/os6128_en.rom, roms/basic11_en.rom"; \
  }

TEST_F(CmdlineApply, BareDiskPathGoesIntoDriveAAndNothingIsTyped) {
  REQUIRE_ROMS();
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  const auto copy = root_ / "Test Disk.dsk";
  apptest::Write_Bytes(copy, testsupport::Read_File(dsk));
  ASSERT_TRUE(Start_6128());
  // What the start-up does with a line that is only a path.
  CommandLineRequest request;
  Cmdline_Parse(copy.string(), request, 0);
  ASSERT_TRUE(Cmdline_Start_Apply(request));
  EXPECT_EQ(request.Pending, 0u);
  ASSERT_TRUE(Workers_Done());
  EXPECT_EQ(Drive_File_Path[0], copy.string());
  EXPECT_NE(Log().find(">> ligne de commande: \r\n Load file  : " + copy.string() + " Ok \r\n"), std::string::npos);
  ASSERT_TRUE(Screen_Shows("Ready"));
  // The prompt, then only the cursor.
  EXPECT_EQ(Last_Rows(2), "Ready\n?\n");
  EXPECT_FALSE(Cmdline_Start_Apply(request)) << "a request is carried out once";
}

// "--file=" with a tape and "--autorun": "|TAPE" when the model has a disk system to
// leave, RUN and a quote, RETURN alone for the firmware's "any key", then PLAY.
void CmdlineApply::Tape_Autorun(uint8_t model, bool bar_tape) {
  const std::filesystem::path cdt = testsupport::TestData_Path("media/kfguns.cdt");
  ASSERT_TRUE(Write_6128_Config());
  if (model == 0) {
    // The 6128's firmware in a 464 without a disk interface.
    std::string text = apptest::Read_Text(config_ / "Brantlow_Config.txt");
    text.replace(text.find("MODELE=2;"), 9, "MODELE=0;");
    text.replace(text.find("ACTIVE_DRIVE=1;"), 15, "ACTIVE_DRIVE=0;");
    apptest::Write_Text(config_ / "Brantlow_Config.txt", text);
  }
  ASSERT_TRUE(Start({"--file=" + cdt.string(), "--autorun"}));
  Sync_Speed_Enabled.store(0);
  ASSERT_TRUE(Workers_Done());
  EXPECT_EQ(Setting_Modele, model);
  EXPECT_EQ(Tape_Loaded, 1u);
  EXPECT_EQ(Tape_Play_State, 1u);
  EXPECT_NE(Log().find(">> ligne de commande: \r\n Load file Tape : " + cdt.string() + " Ok \r\n"), std::string::npos);
  const std::string screen = Screen();
  EXPECT_EQ(Has_Row("|TAPE"), bar_tape) << screen;
  EXPECT_TRUE(Has_Row("RUN\"")) << screen;
  EXPECT_NE(screen.find("Press PLAY then any key:"), std::string::npos) << screen;
  // The deck plays and the firmware finds the program.
  EXPECT_TRUE(Screen_Shows("Loading", 120000)) << Screen();
}

TEST_F(CmdlineApply, TapeWithAutorunOnA6128TypesBarTapeRunAndReturnThenPressesPlay) {
  REQUIRE_ROMS();
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  Tape_Autorun(2, true);
}

TEST_F(CmdlineApply, TapeWithAutorunOnA464LeavesOutBarTape) {
  REQUIRE_ROMS();
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  Tape_Autorun(0, false);
}

TEST_F(CmdlineApply, BinaryWithAutorunIsCalledAtItsEntry) {
  REQUIRE_ROMS();
  // Entry #0170, at the start of BASIC's program area: the few bytes BASIC clears there
  // when it starts are no-operations anyway. Prints "Z" and returns.
  std::vector<uint8_t> code(16, 0x00);
  for (uint8_t b : {0x3E, 0x5A, 0xCD, 0x5A, 0xBB, 0xC9}) code.push_back(b);
  const std::vector<uint8_t> file = apptest::Amsdos_Binary(0x0170, 0x0170, code);
  const auto bin = root_ / "prog.bin";
  apptest::Write_Bytes(bin, file);
  ASSERT_TRUE(Run({"--file=" + bin.string(), "--autorun"}));
  EXPECT_NE(Log().find(">> ligne de commande: \r\n Load file  : " + bin.string() + " Ok \r\n"), std::string::npos);
  EXPECT_TRUE(Screen_Shows("CALL&170\nZ\nReady", 20000)) << Screen();
}

// "--run=": after RUN and a quote with a disk, as it is when it holds a bar, and not at
// all when it is a name without a disk to run it from.
void CmdlineApply::Run_Name(const std::vector<std::string>& options, const std::string& row) {
  ASSERT_TRUE(Run(options));
  ASSERT_TRUE(Screen_Shows("Ready"));
  if (!row.empty()) {
    EXPECT_TRUE(Has_Row(row)) << Screen();
  } else {
    EXPECT_EQ(Last_Rows(2), "Ready\n?\n");
  }
}

TEST_F(CmdlineApply, RunNameWithADiskIsTypedAfterRunQuote) {
  REQUIRE_ROMS();
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  Run_Name({"--run=disc", "--file=" + dsk.string()}, "RUN\"disc");
}

TEST_F(CmdlineApply, RunNameWithABarIsTypedAsItIs) {
  REQUIRE_ROMS();
  Run_Name({"--run=|TAPE"}, "|TAPE");
}

TEST_F(CmdlineApply, RunNameWithoutADiskTypesNothing) {
  REQUIRE_ROMS();
  Run_Name({"--run=disc"}, "");
}

// "--mute" turns the sound off whatever it was; it never turns it on.
void CmdlineApply::Mute(uint32_t before) {
  Sound_Enabled.store(before);
  ASSERT_TRUE(Run({"--mute"}));
  EXPECT_EQ(Sound_Enabled.load(), 0u);
  EXPECT_EQ(host::Toolbar_Button_Of(App_Main_Window, Main_Toolbar_Id, Cmd_Sound)->image, 43);
}

TEST_F(CmdlineApply, MuteTurnsTheSoundOff) {
  REQUIRE_ROMS();
  Mute(1);
}

TEST_F(CmdlineApply, MuteLeavesTheSoundOff) {
  REQUIRE_ROMS();
  Mute(0);
}

}  // namespace
