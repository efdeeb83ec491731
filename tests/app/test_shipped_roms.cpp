// The system ROMs the program ships: copied into the work folders only where a file is
// absent, so that a first start finds them and the names the configuration gives still
// win; and the BASIC cartridge a Plus model starts from when its own cartridge is
// missing. The shipped folder here is a synthetic one in the test's root folder.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/config/config.h"
#include "app/machine/rewind.h"
#include "app/media/config_load.h"
#include "app/media/rom_select.h"
#include "core/chips/memory.h"
#include "host/files.h"
#include "tests/app/app_fixture.h"
#include "tests/app/shell_run_fixture.h"

namespace {

using apptest::App_Test;
using apptest::Rom_Image;
using apptest::Write_Bytes;
using apptest::Write_Text;
namespace fs = std::filesystem;

// A cartridge file of one page, 16 KB of Rom_Image(seed) in "cb00".
std::vector<uint8_t> One_Page_Cartridge(uint8_t seed) {
  std::vector<uint8_t> out;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const auto page = Rom_Image(seed);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put32(static_cast<uint32_t>(4 + 8 + page.size()));
  out.insert(out.end(), {'A', 'M', 'S', '!', 'c', 'b', '0', '0'});
  put32(static_cast<uint32_t>(page.size()));
  out.insert(out.end(), page.begin(), page.end());
  return out;
}

bool Page0_Is(uint8_t seed) { return std::memcmp(EmulatedMemory.Cartridge[0], Rom_Image(seed).data(), 16384) == 0; }

std::vector<uint8_t> Bytes_Of(const fs::path& path) {
  const std::string text = apptest::Read_Text(path);
  return {text.begin(), text.end()};
}

class ShippedRoms : public App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    shipped_ = root_ / "shipped";
    Write_Bytes(shipped_ / "ROM" / "6128" / "OS_6128[ENG].rom", Rom_Image(1));
    Write_Bytes(shipped_ / "ROM" / "6128" / "BASIC_6128[ENG].rom", Rom_Image(2));
    Write_Bytes(shipped_ / "ROM" / "AMSDOS.rom", Rom_Image(3));
    Write_Text(shipped_ / "ROM" / "NOTICE.md", "Amstrad have kindly given their permission\n");
    Write_Bytes(shipped_ / "CPR" / "ROM" / "Cartouche Basic Amstrad_EN.cpr", One_Page_Cartridge(4));
  }
  void TearDown() override {
    File_Unload_Cartridge();
    App_Test::TearDown();
  }
  fs::path Basic_Cartridge(const char* language) const {
    return Path_CPR_Folder / "ROM" / (std::string("Cartouche Basic Amstrad_") + language + ".cpr");
  }
  fs::path shipped_;
};

TEST_F(ShippedRoms, FilesAreCopiedOnlyWhereNoneIs) {
  const auto own_amsdos = Rom_Image(9);
  Write_Bytes(Path_ROM_Folder / "AMSDOS.rom", own_amsdos);
  EXPECT_EQ(Config_Copy_Shipped_Roms(shipped_), 4);
  for (const char* name : {"6128/OS_6128[ENG].rom", "6128/BASIC_6128[ENG].rom", "NOTICE.md"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Bytes_Of(Path_ROM_Folder / name), Bytes_Of(shipped_ / "ROM" / name));
    EXPECT_NE(Log().find("Copie de la ROM fournie : " + (Path_ROM_Folder / name).string() + "\r\n"),
              std::string::npos);
  }
  EXPECT_EQ(Bytes_Of(Basic_Cartridge("EN")), One_Page_Cartridge(4));
  // The user's own AMSDOS stays, unmentioned.
  EXPECT_EQ(Bytes_Of(Path_ROM_Folder / "AMSDOS.rom"), own_amsdos);
  EXPECT_EQ(Log().find("AMSDOS.rom"), std::string::npos);
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }

  // A second start has nothing to copy; no shipped folder copies nothing.
  Clear_Log();
  EXPECT_EQ(Config_Copy_Shipped_Roms(shipped_), 0);
  EXPECT_EQ(Config_Copy_Shipped_Roms({}), 0);
  EXPECT_EQ(Config_Copy_Shipped_Roms(root_ / "absent"), 0);
  EXPECT_EQ(Log(), "");
}

// With the shipped files in place, a start with no configuration file runs the 6128 from
// them; a configuration's own names are loaded instead, and a missing one is still
// reported as missing.
TEST_F(ShippedRoms, FirstStartUsesThemAndConfiguredNamesStillWin) {
  Write_Bytes(Path_ROM_Folder / "mine.rom", Rom_Image(50));
  Write_Bytes(Path_ROM_Folder / "minebasic.rom", Rom_Image(51));
  struct Case {
    const char* configuration;  // nullptr: no file
    int lower_seed;             // 0: not loaded
    bool box;
  };
  const Case cases[] = {
      {nullptr, 1, false},
      {"MODELE=2;\nROM_SYSTEM=mine.rom;\nROM_BASIC=minebasic.rom;\nROM_AMSDOS=AMSDOS.rom;\n", 50, false},
      {"MODELE=2;\nROM_SYSTEM=gone.rom;\nROM_BASIC=minebasic.rom;\nROM_AMSDOS=AMSDOS.rom;\n", 0, true},
  };
  ASSERT_EQ(Config_Copy_Shipped_Roms(shipped_), 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configuration ? c.configuration : "no configuration file");
    fs::remove(root_ / "Brantlow_Config.txt");
    if (c.configuration) Write_Text(root_ / "Brantlow_Config.txt", c.configuration);
    Settings_Set_Defaults();
    Rom_System_Loaded = Rom_Basic_Loaded = 0;
    std::memset(EmulatedMemory.Lower_ROM, 0, 16384);
    const size_t boxes_before = Box_Texts().size();
    ASSERT_EQ(Config_Read_File(), 1);
    EXPECT_EQ(Rom_System_Loaded, c.lower_seed != 0 ? 1u : 0u);
    if (c.lower_seed != 0) {
      EXPECT_EQ(std::memcmp(EmulatedMemory.Lower_ROM, Rom_Image(static_cast<uint8_t>(c.lower_seed)).data(), 16384),
                0);
    }
    const auto boxes = Box_Texts();
    ASSERT_EQ(boxes.size() - boxes_before, c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_EQ(boxes.back().rfind("Echec ouverture du fichier" + (Path_ROM_Folder / "gone.rom").string(), 0), 0u);
      EXPECT_EQ(Setting_Rom_System, "gone.rom");
    }
  }
  Emu_Timelapse_Alloc_Ring(0);
}

TEST_F(ShippedRoms, PlusModelsWithoutTheirCartridgeStartFromTheBasicCartridge) {
  ASSERT_EQ(Config_Copy_Shipped_Roms(shipped_), 5);
  struct Case {
    uint8_t model, country;
    bool french_present;
    const char* started;  // the BASIC cartridge's language, nullptr: none
    uint8_t drive;
  };
  const Case cases[] = {
      {4, 0, false, "EN", 1}, {5, 0, false, "EN", 0}, {4, 1, true, "FR", 1},
      {4, 1, false, "EN", 1}, {4, 3, false, "EN", 1}, {6, 0, false, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << int{c.model} << " country " << int{c.country});
    fs::remove(Basic_Cartridge("FR"));
    if (c.french_present) Write_Bytes(Basic_Cartridge("FR"), One_Page_Cartridge(5));
    Settings_Set_Defaults();
    Setting_Active_Drive = 7;
    Rom_System_Loaded = Rom_Basic_Loaded = 0;
    File_Unload_Cartridge();
    Clear_Log();
    Config_Select_Model_ROMs(c.model, c.country);
    EXPECT_EQ(Setting_Modele, c.model);
    if (c.started == nullptr) {
      EXPECT_EQ(Setting_Rom_Cartridge, "");
      EXPECT_EQ(Rom_System_Loaded, 0u);
      EXPECT_EQ(Log().find("cartouche BASIC"), std::string::npos);
      continue;
    }
    const fs::path path = Basic_Cartridge(c.started);
    EXPECT_EQ(Setting_Rom_Cartridge, path.string());
    EXPECT_EQ(Setting_Type_Cartridge, 1);
    EXPECT_EQ(Setting_Active_Drive, c.drive);
    EXPECT_EQ(Setting_Rom_System, "");
    EXPECT_EQ(Rom_System_Loaded, 1u);
    EXPECT_EQ(Rom_Basic_Loaded, 1u);
    EXPECT_TRUE(Page0_Is(c.french_present ? 5 : 4));
    EXPECT_NE(Log().find(">> Cartouche absente : démarrage sur la cartouche BASIC " + path.string() + "\r\n"),
              std::string::npos)
        << Log();
  }
}

// A cartridge the configuration names but that is gone: the Plus starts from the BASIC
// cartridge, and the configuration goes on naming the one it named.
TEST_F(ShippedRoms, AConfiguredCartridgeThatIsGoneGivesWayToTheBasicCartridge) {
  ASSERT_EQ(Config_Copy_Shipped_Roms(shipped_), 5);
  Write_Text(root_ / "Brantlow_Config.txt", "MODELE=4;\nCRTC_TYPE=3;\nROM_CARTRIDGE=/cartouches/jeu.cpr;\nTYPE_CARTRIDGE=0;\n");
  Clear_Log();
  ASSERT_EQ(Config_Read_File(), 1);
  const std::string basic = Basic_Cartridge("EN").string();
  EXPECT_EQ(Setting_Modele, 4);
  EXPECT_EQ(Setting_Rom_Cartridge, "/cartouches/jeu.cpr");
  EXPECT_TRUE(Page0_Is(4));
  EXPECT_NE(Log().find(">> Erreur Chargement Cartouche : /cartouches/jeu.cpr\r\n>> Cartouche absente : démarrage "
                       "sur la cartouche BASIC " +
                       basic + "\r\n"),
            std::string::npos)
      << Log();
  Config_Write_File();
  EXPECT_NE(apptest::Read_Text(root_ / "Brantlow_Config.txt").find("ROM_CARTRIDGE=/cartouches/jeu.cpr;"),
            std::string::npos);
}

// The whole start-up: the program's entry names the build's shipped folder (beside the
// test programs' folder as beside the program's); a start with no configuration file
// then runs the 6128 from the copies. Without it, as in every other test, nothing is
// copied and the missing ROMs are reported as before.
class ShippedRomsProgram : public apptest::Program_Test {
 protected:
  void TearDown() override {
    Path_Shipped_Folder.clear();
    Program_Test::TearDown();
  }
};

TEST_F(ShippedRomsProgram, WithoutTheShippedFolderNothingIsCopiedAndMissingRomsAreReported) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(Rom_System_Loaded, 0u);
  EXPECT_FALSE(fs::exists(config_ / "ROM" / "6128"));
  EXPECT_NE(Log().find(">> Erreur Chargement ROM System : " + (config_ / "ROM" / "6128" / "OS_6128[ENG].rom").string()),
            std::string::npos);
}

TEST_F(ShippedRomsProgram, AFirstStartRunsThe6128FromTheShippedRoms) {
  const fs::path shipped = host::Shipped_Data_Folder();
  if (shipped.empty()) GTEST_SKIP() << "no shipped ROMs beside " << host::Program_Folder() << " (build shipped_roms)";
  const auto os_bytes = Bytes_Of(shipped / "ROM" / "6128" / "OS_6128[ENG].rom");
  ASSERT_EQ(os_bytes.size(), 16384u);
  Path_Shipped_Folder = shipped;
  const size_t boxes_before = Box_Texts().size();
  ASSERT_TRUE(Start());
  EXPECT_EQ(Rom_System_Loaded, 1u);
  EXPECT_EQ(Rom_Basic_Loaded, 1u);
  EXPECT_EQ(std::memcmp(EmulatedMemory.Lower_ROM, os_bytes.data(), 16384), 0);
  EXPECT_EQ(std::memcmp(EmulatedMemory.Upper_ROM[7], Bytes_Of(shipped / "ROM" / "AMSDOS.rom").data(), 16384), 0);
  const std::string os = (config_ / "ROM" / "6128" / "OS_6128[ENG].rom").string();
  const std::string log = Log();
  const size_t copied = log.find("Copie de la ROM fournie : " + os);
  const size_t loaded = log.find("Chargement ROM Système OK : " + os);
  ASSERT_NE(copied, std::string::npos) << log;
  ASSERT_NE(loaded, std::string::npos) << log;
  EXPECT_LT(copied, loaded);
  EXPECT_EQ(Box_Texts().size(), boxes_before);
}

}  // namespace
