// Scripts on a 6128 of the whole program: the picture a script takes against F2's, the
// CRTC a model can carry, waits on a machine whose CRTC is stopped, and the commands run
// each through a script with their effect on the machine.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/config/config.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/window_services.h"
#include "app/media/media.h"
#include "app/media/rom_select.h"
#include "app/script/csl_runner.h"
#include "app/ui/commands.h"
#include "app/ui/main_window.h"
#include "app/ui/toolbar.h"
#include "app/video/video_out.h"
#include "core/Core.h"
#include "host/backend.h"
#include "host/headless/headless.h"
#include "tests/app/csl_fixture.h"
#include "tests/support/testdata.h"

namespace {

namespace fs = std::filesystem;
using apptest::Write_Bytes;
using apptest::Write_Text;

class CslRunnerCommands : public apptest::Csl_Test {
 protected:
  static std::vector<uint8_t> Bytes(const fs::path& path) { return testsupport::Read_File(path); }
  static uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
  }
  // The pixel at (x, y) from the top of a bottom-up 32-bit BMP.
  static uint32_t Pixel(const std::vector<uint8_t>& b, int x, int y) {
    const int width = static_cast<int>(Le32(b, 18)), height = static_cast<int>(Le32(b, 22));
    const size_t at = 54 + (static_cast<size_t>(height - 1 - y) * width + x) * 4;
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16;
  }
  static uint16_t Tape_Position() {
    uint16_t position = 0, length = 0;
    char16_t text[13] = {};
    Core_Tape_Info_Counter(&position, &length, text);
    return position;
  }
  static std::vector<fs::path> Files_In(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
    return files;
  }
};

TEST_F(CslRunnerCommands, APictureIsTheWindowsAsF2TakesItAndTheScreenFillsItsHeight) {
  CSL_REQUIRE_6128();
  ASSERT_TRUE(Run("border", "csl_version 1.0\nkey_delay 40000 40000 40000\nkey_output 'BORDER 6:PRINT \"picture\"\\(RET)'\nwait 400000\n"));
  ASSERT_TRUE(Screen_Shows("picture"));
  // Both pictures of one frame: the machine stands paused meanwhile.
  ASSERT_TRUE(App_Command(Cmd_Pause));
  ASSERT_TRUE(Run("shot", "csl_version 1.0\nscreenshot_name 'script'\nscreenshot\n")) << Log();
  const fs::path script = Path_Screen_Folder / "script.bmp";
  ASSERT_TRUE(fs::exists(script)) << Log();
  host::headless::Key(App_Main_Window, 0x71, true);
  host::headless::Key(App_Main_Window, 0x71, false);
  ASSERT_TRUE(App_Command(Cmd_Pause));
  fs::path f2;
  for (const fs::path& file : Files_In(Path_Screen_Folder)) {
    if (file != script) f2 = file;
  }
  ASSERT_FALSE(f2.empty()) << Log();
  const std::vector<uint8_t> a = Bytes(script), b = Bytes(f2);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_TRUE(a == b) << "the script's picture is not F2's";
  // The window's client area with the menu band above it.
  host::Window_Picture window;
  ASSERT_TRUE(host::Window_Capture(App_Main_Window, 0, false, window));
  const int band = host::Backend::Model_Menu_Height;
  EXPECT_EQ(static_cast<int>(Le32(a, 18)), window.width);
  EXPECT_EQ(static_cast<int>(Le32(a, 22)), window.height + band);
  // The red border fills the video view from its top to its bottom, not its top half.
  const host::Rect_I view = host::Control_Rect(App_Main_Window, Main_Video_Id);
  const int x = view.x + view.width / 2;
  const uint32_t red = Pixel(a, x, band + view.y + 4);
  EXPECT_GT(red >> 16, 0x80u) << std::hex << red;
  EXPECT_LT(red & 0xFFFFu, 0x2000u) << std::hex << red;
  EXPECT_EQ(Pixel(a, x, band + view.y + view.height - 5), red);
  // Down the picture's left edge, the border all the way.
  const int left = view.x + static_cast<int>(Video_Current_Geometry().destination.left) + 4;
  for (int y = view.y + 4; y < view.y + view.height - 4; y += 16) EXPECT_EQ(Pixel(a, left, band + y), red) << y;
}

// crtc_select changes the CRTC alone: a 664 with its own ROM files goes through the ASIC's
// CRTC and back, and stays a 664 on those files, with its disc ROM, in the configuration
// it writes too.
TEST_F(CslRunnerCommands, CrtcSelectLeavesAClassicModelAndItsOwnRomsAsTheyAre) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(amsdos, "roms/amsdos_plus.rom");
  Write_Text(config_ / "Brantlow_Config.txt",
             "MODELE=1;\nCOUNTRY=0;\nACTIVE_DRIVE=1;\nLANGUAGE=1;\nCRTC_TYPE=0;\nACTIVE_TIMELAPSE=0;\nROM_SYSTEM=" +
                 os.string() + ";\nROM_BASIC=" + basic.string() + ";\nROM_AMSDOS=" + amsdos.string() + ";\n");
  ASSERT_TRUE(Start());
  Sync_Speed_Enabled.store(0);
  ASSERT_TRUE(Screen_Shows("Ready")) << Screen();
  struct Case {
    const char* line;
    uint8_t crtc;
  };
  const Case cases[] = {{"crtc_select 3", 3}, {"crtc_select 0", 0}, {"crtc_select 1b\nreset", 1}, {"crtc_select 3\nreset", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Clear_Log();
    ASSERT_TRUE(Run("crtc", std::string("csl_version 1.0\n") + c.line + "\n")) << Log();
    EXPECT_EQ(CSL_Last_Script_Result.load(), 1) << Log();
    EXPECT_EQ(CSL_Last_Script_Faults.load(), 0) << Log();
    CoreInitParams p{};
    Core_Read_General_Data(&p);
    EXPECT_EQ(p.CRTC_Type, c.crtc);
    EXPECT_EQ(p.Machine_Type, 1);
    EXPECT_EQ(p.Drive_Interface_Active, 1);
    EXPECT_EQ(Setting_Modele, 1);
    EXPECT_EQ(Setting_Rom_System, os.string());
    EXPECT_EQ(Setting_Rom_Basic, basic.string());
    EXPECT_EQ(Setting_Rom_Amsdos, amsdos.string());
    EXPECT_TRUE(Setting_Rom_Cartridge.empty());
    EXPECT_FALSE(Logged("devient un")) << Log();
  }
  // The 664 boots on the ASIC's CRTC from its own ROMs, its disc ROM answering.
  ASSERT_TRUE(Screen_Shows("BASIC 1.1")) << Screen();
  ASSERT_TRUE(Run("cat", "csl_version 1.0\nkey_delay 40000 40000 40000\nkey_output '|a\\(RET)'\nwait 300000\n"));
  EXPECT_TRUE(Until([&] { return Has_Row("Ready"); })) << Screen();
  EXPECT_EQ(Screen().find("Unknown command"), std::string::npos) << Screen();
  Config_Write_File();
  const std::vector<uint8_t> bytes = Bytes(config_ / "Brantlow_Config.txt");
  const std::string written(bytes.begin(), bytes.end());
  for (const std::string& line : {std::string("MODELE=1;"), std::string("CRTC_TYPE=3;"), "ROM_SYSTEM=" + os.string() + ";",
                                  "ROM_BASIC=" + basic.string() + ";", "ROM_AMSDOS=" + amsdos.string() + ";",
                                  std::string("ROM_CARTRIDGE=;")}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << "\n" << written;
  }
}

// A GX4000 keeps its game cartridge: the ASIC's CRTC is taken, any other stops the script
// with the machine and its cartridge as they were.
TEST_F(CslRunnerCommands, CrtcSelectLeavesAGx4000ItsCartridge) {
  CPC_REQUIRE_TESTDATA(cartridge, "roms/system_cartridge_6128plus_en.cpr");
  Write_Text(config_ / "Brantlow_Config.txt", "MODELE=6;\nCOUNTRY=0;\nLANGUAGE=1;\nCRTC_TYPE=3;\nACTIVE_TIMELAPSE=0;\n"
                                              "TYPE_CARTRIDGE=0;\nROM_CARTRIDGE=" + cartridge.string() + ";\n");
  ASSERT_TRUE(Start());
  Sync_Speed_Enabled.store(0);
  ASSERT_TRUE(Frames_Shown(20));
  CartridgeInfo before{};
  Core_File_Get_Cartridge_Info(&before);
  ASSERT_NE(before.Page_Count, 0u);
  Clear_Log();
  const size_t boxes = Box_Texts().size();
  ASSERT_TRUE(Run("crtc", "csl_version 1.0\ncrtc_select 3\ncrtc_select 0\nmemory_exp 3\n")) << Log();
  EXPECT_EQ(CSL_Last_Script_Result.load(), 0) << Log();
  EXPECT_TRUE(Logged(">> CSL : CRTC type 3 version 0\r\n")) << Log();
  EXPECT_TRUE(Logged(">> CSL : Erreur type CRTC : pas de CRTC 0 sur un GX4000")) << Log();
  EXPECT_EQ(Box_Texts().size(), boxes + 1);
  EXPECT_FALSE(Logged("Cartouche absente")) << Log();
  EXPECT_EQ(Setting_Modele, 6);
  EXPECT_EQ(Setting_Crtc_Type, 3);
  EXPECT_EQ(Setting_Rom_Cartridge, cartridge.string());
  EXPECT_EQ(Setting_Type_Cartridge, 0);
  CartridgeInfo after{};
  Core_File_Get_Cartridge_Info(&after);
  EXPECT_EQ(after.Page_Count, before.Page_Count);
  CoreInitParams p{};
  Core_Read_General_Data(&p);
  EXPECT_EQ(p.CRTC_Type, 3);
  EXPECT_EQ(p.Machine_Type, 6);
}

TEST_F(CslRunnerCommands, AWaitEndsAfterItsTimeWhenTheCrtcIsStopped) {
  CSL_REQUIRE_6128();
  // With R0 at 0 the CRTC makes no sync: the machine ends no frame.
  ASSERT_TRUE(Run("stop", "csl_version 1.0\nkey_delay 60000 60000 60000\nkey_output 'OUT &BC00,0:OUT &BD00,0\\(RET)'\n"
                          "wait 300000\nmemory_exp 3\nwait 500000\nmemory_exp 4\n",
                  60000))
      << Log();
  EXPECT_EQ(Setting_Extension_Memory, 4);
  EXPECT_EQ(CSL_Last_Script_Result.load(), 1);
  const uint64_t before = Core_Get_Counter_1Mhz();
  ASSERT_TRUE(Run("more", "csl_version 1.0\nwait 1000000\n", 60000));
  EXPECT_GE(Core_Get_Counter_1Mhz() - before, 1000000u);
  // The held machine goes on once the script has ended.
  const uint64_t after = Core_Get_Counter_1Mhz();
  EXPECT_TRUE(Until([after] { return Core_Get_Counter_1Mhz() > after + 100000; }));
}

// A key typed again waits for the firmware to see it let go, with the machine stopped
// there as in every wait of a script: the firmware's clock moves by as much on every run
// while repeated keys are typed.
TEST_F(CslRunnerCommands, RepeatedKeysTakeTheSameTimeOnEveryRun) {
  CSL_REQUIRE_6128();
  const std::string script =
      "csl_version 1.0\nwait 100000\nkey_delay 40000 40000 40000\nkey_output 'cls\\(RET)?TIME\\(RET)'\n"
      "wait 100000\nkey_output '?\"1122334455667788\"\\(RET)'\nwait 100000\nkey_output '?TIME\\(RET)'\nwait 100000\n";
  std::vector<long> spans;
  for (int run = 0; run < 3; ++run) {
    ASSERT_TRUE(Run("repeat", script)) << Log();
    ASSERT_TRUE(Has_Row("1122334455667788")) << Screen();
    // The rows under the two that asked for the time.
    const std::vector<std::string> rows = Screen_Rows();
    std::vector<long> times;
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
      if (rows[i].rfind("?TIME", 0) == 0) times.push_back(std::stol(rows[i + 1]));
    }
    ASSERT_EQ(times.size(), 2u) << Screen();
    spans.push_back(times[1] - times[0]);
  }
  EXPECT_EQ(spans[0], spans[1]);
  EXPECT_EQ(spans[0], spans[2]);
}

TEST_F(CslRunnerCommands, EachCommandActsOnTheMachine) {
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  CPC_REQUIRE_TESTDATA(dsk, "media/kfguns.dsk");
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(amsdos, "roms/amsdos_plus.rom");
  CPC_REQUIRE_TESTDATA(cartridge, "roms/system_cartridge_6128plus_en.cpr");
  CSL_REQUIRE_6128();
  const fs::path media = root_ / "media";
  Write_Bytes(media / "game.cdt", testsupport::Read_File(cdt));
  Write_Bytes(media / "game.dsk", testsupport::Read_File(dsk));
  // One file goes into one drive at a time.
  Write_Bytes(media / "other.dsk", testsupport::Read_File(dsk));
  Write_Text(Path_File_Folder / "typed.txt", "typed=77\r\n");
  const std::string folder = media.string() + "/";
  const std::string roms = "rom_dir '" + os.parent_path().string() + "/'\n";
  // The tape's head, read when the tape has played and looked at again later.
  uint16_t head = 0;
  const auto has_tape = [] {
    TapeInfo t{};
    Core_Tape_Info(&t);
    return t.Image != nullptr;
  };
  struct Case {
    std::string lines;
    std::function<bool()> effect;
  };
  const std::vector<Case> cases = {
      // A snapshot first: one with a tape in the deck carries the tape's whole picture.
      {"snapshot_dir '" + folder + "'\nsnapshot_name 'made'\nsnapshot", [&] { return fs::exists(media / "made.sna"); }},
      {"screenshot_dir '" + folder + "'\nscreenshot_name 'made'\nscreenshot", [&] { return fs::exists(media / "made.bmp"); }},
      {"disk_dir '" + folder + "'\ndisk_insert b 'game.dsk'", [] { return Drive_Image_Buffer[1] != nullptr && Drive_Image_Buffer[0] == nullptr; }},
      {"disk_dir '" + folder + "'\ndisk_insert 'other.dsk'", [] { return Drive_Image_Buffer[0] != nullptr; }},
      // The disc ROM, then a hard reset that starts the machine with it.
      {roms + "rom_config u 7 amsdos_plus.rom\nreset",
       [&] { return Setting_External_Rom[7] == (os.parent_path() / "amsdos_plus.rom").string() && Screen_Shows("BASIC 1.1"); }},
      // The catalogue is on the screen and the motor off when the script goes on.
      {"key_output 'cat\\(RET)'\nwait_driveonoff",
       [this] { return Screen().find("K free") != std::string::npos && Core_Disk_Get_FDC_State(0) == 1; }},
      {"key_from_file 'typed.txt'", [this] { return Workers_Done() && Screen_Shows("typed=77"); }},
      // Repeated digits at short key times: each key is let go long enough to be seen again.
      {"key_delay 30000 30000 30000\nkey_output '?11223344+1\\(RET)'\nwait 100000", [this] { return Has_Row("11223345"); }},
      {"wait_vsyncoffon\nmemory_exp 3", [] { return Setting_Extension_Memory == 7; }},
      {"key_output 'cls\\(RET)'\nwait 200000\nreset soft", [this] { return Screen_Shows("BASIC 1.1"); }},
      {"cpc_model 0", [] { CoreInitParams p{}; Core_Read_General_Data(&p); return Setting_Modele == 0 && p.Machine_Type == 0; }},
      {"cpc_model 2", [] { CoreInitParams p{}; Core_Read_General_Data(&p); return Setting_Modele == 2 && p.Machine_Type == 2; }},
      // Outside the ROM folder: stored whole, so that the next start reads the same file.
      {roms + "rom_config l 0 os6128_en.rom",
       [&] { return Setting_Rom_System == fs::absolute(os).string(); }},
      {"tape_dir '" + folder + "'\ntape_insert 'game.cdt'", [&] { return Tape_Loaded == 1 && has_tape(); }},
      // The firmware's tape loading runs the motor: with PLAY down the tape moves.
      {"tape_play\nkey_output '|tape\\(RET)run\"\\(RET)\\(RET)'\nwait 4000000",
       [&] {
         TapeInfo t{};
         Core_Tape_Info(&t);
         head = Tape_Position();
         return Tape_Play_State == 1 && t.Play != 0 && head >= 2;
       }},
      // Stopped, the tape stays where it is while the firmware still waits for it.
      {"tape_stop",
       [&] {
         TapeInfo t{};
         Core_Tape_Info(&t);
         const uint16_t now = Tape_Position();
         const uint64_t from = Core_Get_Counter_1Mhz();
         return Tape_Play_State == 0 && t.Play == 0 && now >= head &&
                Until([from] { return Core_Get_Counter_1Mhz() > from + 4000000; }) && Tape_Position() == now;
       }},
      // STOP on a stopped deck latches it; rewind then winds back at once; STOP again unlatches.
      {"tape_stop\ntape_rewind", [] { return Tape_Stop_State == 1 && Tape_Position() == 0; }},
      {"tape_stop", [] { return Tape_Stop_State == 0; }},
      // Last: a cartridge on a 6128 replaces its lower ROM and BASIC.
      {roms + "rom_config c 0 system_cartridge_6128plus_en.cpr",
       [&] {
         CartridgeInfo info{};
         Core_File_Get_Cartridge_Info(&info);
         return Setting_Rom_Cartridge == (cartridge.parent_path() / "system_cartridge_6128plus_en.cpr").string() &&
                info.Page_Count > 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    Clear_Log();
    ASSERT_TRUE(Run("command", "csl_version 1.0\nkey_delay 40000 40000 40000\n" + c.lines + "\n", 60000)) << Log();
    EXPECT_EQ(CSL_Last_Script_Result.load(), 1) << Log();
    EXPECT_EQ(CSL_Last_Script_Faults.load(), 0) << Log();
    EXPECT_TRUE(c.effect()) << Log() << Screen();
  }
  // An upper ROM slot past 255 stops the script, naming the slot.
  Clear_Log();
  ASSERT_TRUE(Run("slot", "csl_version 1.0\nrom_config u 300 amsdos.rom\nmemory_exp 3\n"));
  EXPECT_TRUE(Logged(">> CSL : Erreur Upper ROM : 300 Ko \r\n")) << Log();
  EXPECT_TRUE(Boxed("CSL : Erreur lors du chargement de la ROM Haute.\r\nArret du script."));
  EXPECT_EQ(CSL_Last_Script_Result.load(), 0);
}

}  // namespace
