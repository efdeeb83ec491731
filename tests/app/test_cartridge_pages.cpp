// A cartridge put in the port is the machine's whole firmware: every page it does not
// hold reads as an empty page, whatever was in the port or in slot 7 before, through
// every way a cartridge is loaded; and the user's cartridge is the one a restart runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/base/format.h"
#include "app/config/config.h"
#include "app/config/settings.h"
#include "app/debug/control_panel.h"
#include "app/machine/emu_run.h"
#include "app/machine/window_services.h"
#include "app/media/config_load.h"
#include "app/media/media.h"
#include "app/script/csl_runner.h"
#include "app/ui/commands.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "app/ui/toolbar.h"
#include "core/Core.h"
#include "host/files.h"
#include "host/host.h"
#include "tests/app/app_fixture.h"
#include "tests/app/panel_fixture.h"
#include "tests/core/machine/machine_fixture.h"
#include "tests/core/machine/plus_fixture.h"

namespace {

using apptest::Write_Bytes;
using apptest::Write_Text;

// Where the test program leaves what it read, and where it stops.
constexpr uint16_t Reads_At = 0x8000, Marker_At = 0x80F0;

// A page 0 that reads the first 16 bytes of upper ROMs 0 to 7 into RAM at #8000 (16 bytes
// each), then writes `marker` at #80F0 and loops; `*end` gets the loop's address.
std::vector<uint8_t> Reader_Program(uint8_t marker, uint16_t* end) {
  std::vector<uint8_t> p = {0xF3, 0x31, 0x00, 0xC0,  // DI; LD SP,#C000
                            0x01, 0x81, 0x7F, 0xED, 0x49,  // both ROMs on, mode 1
                            0x11, 0x00, 0x80};  // LD DE,#8000
  for (uint8_t rom = 0; rom < 8; ++rom) {
    const std::vector<uint8_t> read = {0x01, rom, 0xDF, 0xED, 0x49,  // select upper ROM
                                       0x21, 0x00, 0xC0, 0x01, 0x10, 0x00, 0xED, 0xB0};  // LDIR 16 from #C000
    p.insert(p.end(), read.begin(), read.end());
  }
  p.insert(p.end(), {0x3E, marker, 0x32, static_cast<uint8_t>(Marker_At), static_cast<uint8_t>(Marker_At >> 8)});
  *end = static_cast<uint16_t>(p.size());
  p.insert(p.end(), {0x18, 0xFE});
  return p;
}

class CartridgePages : public apptest::App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    Window_Emu.emu_start = [] { ++Starts(); };
    Window_Emu.running = [] { return false; };
    ASSERT_TRUE(App_Main_Window_Create("Brantlow"));
    Starts() = 0;
  }
  void TearDown() override {
    host::headless::Answer_File_Dialogs({});
    if (App_Main_Window != 0) host::Window_Close(App_Main_Window);
    App_Main_Window = 0;
    Window_Services_Reset();
    Core_File_Unload_Cartridge();
    Core_Unload_EXT_ROM(7);
    Emu_Timelapse_Alloc_Ring(0);
    App_Test::TearDown();
  }
  static int& Starts() {
    static int starts = 0;
    return starts;
  }
  // The machine a Plus model with a disc ROM left in slot 7 by the classic model it was.
  void Plus_With_Disc_Rom_In_Slot_7(uint8_t model) {
    Setting_Modele = model;
    Setting_Crtc_Type = 3;
    Setting_Active_Drive = model == 4 ? 1 : 0;
    Emu_Initialize_Core();
    Menu_Initialize_Window();
    const std::vector<uint8_t> disc_rom = apptest::Rom_Image(0x5A);
    Core_Load_EXT_ROM(disc_rom.data(), 7);
    Setting_External_Rom[7] = "AMSDOS.rom";
  }
  // Runs the machine from a hard reset until its program loops; the 128 bytes read and
  // the marker, or nothing when it never got there.
  static std::vector<uint8_t> Run_Reader(uint16_t end) {
    Emu_Initialize_Core();
    Core_Hard_Reset();
    machinetest::Ticker ticker;
    if (!ticker.Run_To_PC(end)) return {};
    const uint8_t* ram = Core_GA_Get_Current_Memory_Address_RAM(0);
    std::vector<uint8_t> seen(ram + Reads_At, ram + Reads_At + 128);
    seen.push_back(ram[Marker_At]);
    return seen;
  }
};

TEST_F(CartridgePages, AOnePageCartridgeAfterAFourPageOneReadsEmptyPagesEveryWayOnEveryPlus) {
  const std::filesystem::path menu_file = host::Join_Path(Path_CPR_Folder, Cartridge_Name(Cmd_Cartridge_6128, 0));
  struct Way {
    const char* name;
    std::function<void(const std::filesystem::path&)> load;
    bool own_file;  // false: the way loads only the file at `menu_file`
  };
  const Way ways[] = {
      {"toolbar", [](const std::filesystem::path& file) {
         host::headless::Answer_File_Dialogs({file});
         ASSERT_TRUE(host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Cartridge));
       }, true},
      {"menu", [](const std::filesystem::path&) {
         ASSERT_TRUE(host::headless::Menu_Command(App_Main_Window, Cmd_Cartridge_6128));
       }, false},
      {"drop", [](const std::filesystem::path& file) {
         ASSERT_TRUE(host::headless::Drop(App_Main_Window, Main_Video_Id, {file}));
       }, true},
      {"script", [](const std::filesystem::path& file) {
         const auto script = Path_CSL_Folder / "cartridge.csl";
         Write_Text(script, "csl_version 1.0\nrom_config c 0 '" + file.filename().string() + "'\n");
         EXPECT_EQ(Thread_CSL_Script(script, 0), 1);
       }, true},
      {"control panel", [](const std::filesystem::path& file) {
         host::headless::Answer_File_Dialogs({file});
         host::headless::Script_Dialog([](host::Window panel) {
           host::headless::Click(panel, Panel_Cartridge_Load);
           host::headless::Click(panel, Panel_Confirm);
         });
         EXPECT_EQ(App_Control_Panel(App_Main_Window), Panel_Confirm);
       }, true},
  };
  uint8_t marker = 1;
  for (const uint8_t model : {uint8_t{6}, uint8_t{4}}) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(way.name) + (model == 6 ? ", GX4000" : ", 6128 Plus"));
      Plus_With_Disc_Rom_In_Slot_7(model);
      const auto four = way.own_file ? Path_ROM_Folder / "four.cpr" : menu_file;
      const auto one = way.own_file ? Path_ROM_Folder / "one.cpr" : menu_file;
      Write_Bytes(four, apptest::Cartridge_File({0, 1, 2, 3}, 0x40));
      way.load(four);
      uint16_t end = 0;
      const std::vector<uint8_t> program = Reader_Program(++marker, &end);
      Write_Bytes(one, plustest::Make_CPR({cpcdriver::Pad_ROM(program)}));
      way.load(one);
      CartridgeInfo info{};
      Core_File_Get_Cartridge_Info(&info);
      EXPECT_EQ(info.Page_Count, 1u);
      const std::vector<uint8_t> seen = Run_Reader(end);
      ASSERT_EQ(seen.size(), 129u) << "the cartridge's program did not run";
      EXPECT_EQ(seen[128], marker);
      for (int rom = 0; rom < 8; ++rom) {
        const std::vector<uint8_t> read(seen.begin() + 16 * rom, seen.begin() + 16 * rom + 16);
        EXPECT_EQ(read, std::vector<uint8_t>(16, 0xFF)) << "upper ROM " << rom;
      }
      EXPECT_EQ(Rom_System_Loaded, 1u);
      EXPECT_EQ(Rom_Basic_Loaded, 1u);
      EXPECT_TRUE(Setting_External_Rom[7].empty()) << "a restart would load the disc ROM again";
    }
  }
}

class RestartKeepsCartridge : public CartridgePages {};

TEST_F(RestartKeepsCartridge, AToolbarCartridgeIsTheOneARestartAndTheNextStartRun) {
  // A GX4000 whose own cartridge is missing: choosing it left no ROM loaded.
  Setting_Modele = 6;
  Setting_Crtc_Type = 3;
  Setting_Active_Drive = 0;
  Emu_Initialize_Core();
  Menu_Initialize_Window();
  Rom_System_Loaded = Rom_Basic_Loaded = 0;
  uint16_t end = 0;
  const std::vector<uint8_t> program = Reader_Program(0x77, &end);
  const auto file = root_ / "mine.cpr";
  Write_Bytes(file, plustest::Make_CPR({cpcdriver::Pad_ROM(program)}));
  host::headless::Answer_File_Dialogs({file});
  ASSERT_TRUE(host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Cartridge));
  ASSERT_EQ(Starts(), 1);

  const size_t boxes = Box_Texts().size();
  ASSERT_TRUE(host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Restart));
  EXPECT_EQ(Box_Texts().size(), boxes) << Box_Texts().back();
  EXPECT_EQ(Starts(), 2) << "the restart starts the machine";
  std::vector<uint8_t> seen = Run_Reader(end);
  ASSERT_EQ(seen.size(), 129u) << "the restarted machine did not run the cartridge";
  EXPECT_EQ(seen[128], 0x77);

  // The next start of the program loads it from the configuration.
  EXPECT_EQ(Setting_Rom_Cartridge, file.string());
  EXPECT_EQ(Setting_Type_Cartridge, 0);
  Config_Write_File();
  Core_File_Unload_Cartridge();
  Config_Read_File();
  seen = Run_Reader(end);
  ASSERT_EQ(seen.size(), 129u) << "the next start did not run the cartridge";
  EXPECT_EQ(seen[128], 0x77);
}

// A cartridge file cut short chosen with the cartridge button is refused with the
// loader's box: the cartridge that ran, the machine and ROM_CARTRIDGE stay as they were,
// where it used to run as a black screen kept for every later start.
class CartridgeCutShort : public CartridgePages {};

TEST_F(CartridgeCutShort, TheCartridgeButtonRefusesItAndKeepsTheMachine) {
  Setting_Modele = 4;
  Setting_Crtc_Type = 3;
  Setting_Active_Drive = 1;
  Emu_Initialize_Core();
  Menu_Initialize_Window();
  uint16_t end = 0;
  const std::vector<uint8_t> program = Reader_Program(0x42, &end);
  const auto kept = root_ / "kept.cpr";
  const std::vector<uint8_t> whole = plustest::Make_CPR({cpcdriver::Pad_ROM(program)});
  Write_Bytes(kept, whole);
  host::headless::Answer_File_Dialogs({kept});
  ASSERT_TRUE(host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Cartridge));
  ASSERT_EQ(Setting_Rom_Cartridge, kept.string());
  const std::vector<uint8_t> page0(EmulatedMemory.Cartridge[0], EmulatedMemory.Cartridge[0] + 16384);

  // A 3,000-byte file whose page chunk says 16,384 bytes, its RIFF size made to match.
  std::vector<uint8_t> three_thousand(whole.begin(), whole.begin() + 3000);
  const uint32_t riff = 3000 - 8;
  for (int i = 0; i < 4; ++i) three_thousand[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"3,000 bytes, its page chunk saying 16,384", three_thousand},
      {"cut in half", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2))},
      {"one byte short", std::vector<uint8_t>(whole.begin(), whole.end() - 1)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto file = root_ / "cut.cpr";
    Write_Bytes(file, row.bytes);
    const int starts = Starts();
    const size_t boxes = Box_Texts().size();
    host::headless::Answer_File_Dialogs({file});
    EXPECT_TRUE(host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Cartridge));
    EXPECT_EQ(Box_Texts().size(), boxes + 1);
    // The box gives the reason the console line gives.
    EXPECT_EQ(Box_Texts().empty() ? "" : Box_Texts().back().substr(0, 38), "Fichier CPR non valide.\nfichier tronqu");
    EXPECT_EQ(Starts(), starts) << "the machine was started again";
    EXPECT_EQ(Setting_Rom_Cartridge, kept.string());
    EXPECT_EQ(Setting_Modele, 4);
    EXPECT_EQ(std::memcmp(EmulatedMemory.Cartridge[0], page0.data(), page0.size()), 0);
  }
  // The cartridge kept is still the one that runs.
  const std::vector<uint8_t> seen = Run_Reader(end);
  ASSERT_EQ(seen.size(), 129u);
  EXPECT_EQ(seen[128], 0x42);
}

// A cartridge whose RIFF size is not the file's (100 bytes short, as the BASIC cartridge
// once shipped, 0, or more than the file) or with a transfer's padding after it runs,
// with a console line saying so and no box, through the cartridge button, a drop and a
// script alike; a page cut short is still refused with its reason in the box.
class CartridgeRiffSizeLoaders : public CartridgePages {};

TEST_F(CartridgeRiffSizeLoaders, EveryWayRunsTheCartridgeAndSaysWhatIsOdd) {
  Setting_Modele = 4;
  Setting_Crtc_Type = 3;
  Setting_Active_Drive = 1;
  Emu_Initialize_Core();
  Menu_Initialize_Window();
  uint16_t end = 0;
  const std::vector<uint8_t> program = Reader_Program(0x42, &end);
  // Pages 0, 1 and 3, as the BASIC cartridge beside the program.
  std::vector<uint8_t> whole = apptest::Cartridge_File({0, 1, 3}, 0x10);
  const std::vector<uint8_t> page_0 = cpcdriver::Pad_ROM(program);
  std::copy(page_0.begin(), page_0.end(), whole.begin() + 20);
  const auto length = static_cast<uint32_t>(whole.size());
  const auto with_riff = [&whole](uint32_t riff) {
    std::vector<uint8_t> f = whole;
    for (int i = 0; i < 4; ++i) f[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    return f;
  };
  std::vector<uint8_t> padded = whole;
  padded.insert(padded.end(), 128, 0x1A);
  std::vector<uint8_t> cut = with_riff(length - 8 - 100);
  cut.pop_back();
  const std::string riff_line = " octets, les blocs en occupent " + std::to_string(length) + " (tout le fichier)";
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string said;  // the note of a taken file, the reason of a refused one
    bool taken;
  };
  const Row rows[] = {
      {"RIFF size 100 short", with_riff(length - 8 - 100),
       "l'en-tête RIFF annonce " + std::to_string(length - 100) + riff_line, true},
      {"RIFF size 0", with_riff(0), "l'en-tête RIFF annonce 8" + riff_line, true},
      {"RIFF size past the file", with_riff(length + 992), "l'en-tête RIFF annonce " + std::to_string(length + 1000) + riff_line,
       true},
      {"128 bytes of 0x1A after it", padded,
       "128 octets passés à l'offset " + std::to_string(length) + " : remplissage 0x1A après le dernier bloc", true},
      {"RIFF size 100 short, page 3 cut short", cut, "fichier tronqué, bloc cb03 (16383 octets sur 16384)", false},
  };
  struct Way {
    const char* name;
    std::function<void(const std::filesystem::path&)> load;
  };
  const Way ways[] = {
      {"cartridge button", [](const std::filesystem::path& file) {
         host::headless::Answer_File_Dialogs({file});
         ASSERT_TRUE(host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Cartridge));
       }},
      {"drop", [](const std::filesystem::path& file) {
         ASSERT_TRUE(host::headless::Drop(App_Main_Window, Main_Video_Id, {file}));
       }},
      {"script", [](const std::filesystem::path& file) {
         const auto script = Path_CSL_Folder / "cartridge.csl";
         Write_Text(script, "csl_version 1.0\nrom_config c 0 '" + file.filename().string() + "'\n");
         Thread_CSL_Script(script, 0);
       }},
  };
  const std::vector<uint8_t> kept_file = plustest::Make_CPR({apptest::Rom_Image(0x5A)});
  for (const Way& way : ways) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " by " + way.name);
      ASSERT_TRUE(Core_File_Load_CPR_Cartridge(kept_file.data(), static_cast<uint32_t>(kept_file.size()), 0));
      const auto file = Path_ROM_Folder / "odd.cpr";
      Write_Bytes(file, row.bytes);
      Console_Drain_Core_Messages();
      Clear_Log();
      const size_t boxes = Box_Texts().size();
      way.load(file);
      Console_Drain_Core_Messages();
      const std::string log = Log();
      CartridgeInfo info{};
      Core_File_Get_Cartridge_Info(&info);
      if (!row.taken) {
        EXPECT_EQ(info.Page_Count, 1u);
        EXPECT_EQ(EmulatedMemory.Cartridge[0][0], apptest::Rom_Image(0x5A)[0]);
        EXPECT_NE(log.find(">> Cartouche CPR refusée : " + row.said + "\r\n"), std::string::npos) << log;
        ASSERT_GT(Box_Texts().size(), boxes);
        // The button and a drop give the loader's box; a script stops with its own.
        EXPECT_TRUE(Box_Texts()[boxes] == "Fichier CPR non valide.\n" + row.said ||
                    Box_Texts()[boxes].find("CSL :") == 0)
            << Box_Texts()[boxes];
        continue;
      }
      EXPECT_EQ(Box_Texts().size(), boxes) << Box_Texts().back();
      EXPECT_NE(log.find(">> Cartouche CPR : " + row.said + "\r\n"), std::string::npos) << log;
      EXPECT_EQ(info.Page_Count, 4u);
      const std::vector<uint8_t> seen = Run_Reader(end);
      ASSERT_EQ(seen.size(), 129u) << "the cartridge's program did not run";
      EXPECT_EQ(seen[128], 0x42);
      // Pages 1 and 3 hold their bytes (seed + page + 3 i); page 2 reads empty.
      EXPECT_EQ(EmulatedMemory.Cartridge[1][5], 0x10 + 1 + 15);
      EXPECT_EQ(EmulatedMemory.Cartridge[3][5], 0x10 + 3 + 15);
      EXPECT_EQ(EmulatedMemory.Cartridge[2][5], 0xFF);
    }
  }
}

}  // namespace
