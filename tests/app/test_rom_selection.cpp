// The built-in ROM sets by model and country, from synthetic 16 KB files named as the
// program expects them in a temporary ROM folder.

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "app/config/config.h"
#include "app/media/config_load.h"
#include "app/media/rom_select.h"
#include "core/chips/memory.h"
#include "tests/app/app_fixture.h"
#include "tests/support/testdata.h"

namespace {

using apptest::App_Test;
using apptest::Rom_Image;
using apptest::Write_Bytes;

// Fixture that writes one synthetic 16 KB image for each ROM name in Rom_File_Names into the ROM
// folder and keeps each image by name, so a test can tell which file ended up in the core by
// comparing bytes.
class RomSelection : public App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    const RomFileNames& n = Rom_File_Names;
    std::vector<const char*> names = {n.os_664, n.basic_664, n.amsdos};
    for (const char* s : n.os_464) names.push_back(s);
    for (const char* s : n.basic_464) names.push_back(s);
    for (const char* s : n.os_6128) names.push_back(s);
    for (const char* s : n.basic_6128) names.push_back(s);
    // Each file gets the next seed from 1 upwards, so images of different names are built from
    // different seeds.
    uint8_t seed = 1;
    for (const char* name : names) {
      images_[name] = Rom_Image(seed++);
      // The names carry their model subfolder (for example "464/OS_464[ENG].rom"), so this writes
      // into those subfolders of the ROM folder.
      Write_Bytes(host::Join_Path(Path_ROM_Folder, name), images_[name]);
    }
  }
  // True when all 16384 bytes of the lower ROM match the image written for name.
  bool Lower_Is(const std::string& name) {
    return std::memcmp(EmulatedMemory.Lower_ROM, images_[name].data(), 16384) == 0;
  }
  // True when all 16384 bytes of upper ROM slot match the image written for name.
  bool Slot_Is(int slot, const std::string& name) {
    return std::memcmp(EmulatedMemory.Upper_ROM[slot], images_[name].data(), 16384) == 0;
  }
  // Bytes written for each ROM file name, used by Lower_Is and Slot_Is.
  std::map<std::string, std::vector<uint8_t>> images_;
};

TEST_F(RomSelection, ModelAndCountryTable) {
  // One row per model and country: the expected system and BASIC file names, the active drive, and
  // whether AMSDOS.rom is expected in slot 7.
  struct Case {
    uint8_t model, country;
    const char* system;
    const char* basic;
    uint8_t drive;
    bool amsdos;
  } cases[] = {
      {0, 0, "464/OS_464[ENG].rom", "464/BASIC_464[ENG].rom", 0, false},
      {0, 1, "464/OS_464[FRA].rom", "464/BASIC_464[FRA].rom", 0, false},
      {0, 2, "464/OS_464[ESP].rom", "464/BASIC_464[ENG].rom", 0, false},
      {0, 3, "464/OS_464[DAN].rom", "464/BASIC_464[DAN].rom", 0, false},
      {0, 7, "464/OS_464[ENG].rom", "464/BASIC_464[ENG].rom", 0, false},
      {1, 1, "664/OS_664[ENG].rom", "664/BASIC_664[ENG].rom", 1, true},
      {2, 0, "6128/OS_6128[ENG].rom", "6128/BASIC_6128[ENG].rom", 1, true},
      {2, 1, "6128/OS_6128[FRA].rom", "6128/BASIC_6128[FRA].rom", 1, true},
      {2, 2, "6128/OS_6128[ESP].rom", "6128/BASIC_6128[ESP].rom", 1, true},
      {2, 3, "6128/OS_6128[DAN].rom", "6128/BASIC_6128[ENG].rom", 1, true},
      {2, 4, "6128/OS_6128[ENG].rom", "6128/BASIC_6128[ENG].rom", 1, true},
  };
  // Before each case the defaults are restored and the cartridge, slot 7 and AMSDOS settings are
  // given old values, so the checks show that the selection overwrites them.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << int{c.model} << " country " << int{c.country});
    Settings_Set_Defaults();
    Setting_Rom_Cartridge = "/old.cpr";
    Setting_External_Rom[7] = "old";
    Setting_Rom_Amsdos = "old";
    Config_Select_Model_ROMs(c.model, c.country);
    EXPECT_EQ(Setting_Modele, c.model);
    EXPECT_EQ(Setting_Rom_System, c.system);
    EXPECT_EQ(Setting_Rom_Basic, c.basic);
    EXPECT_EQ(Setting_Active_Drive, c.drive);
    EXPECT_TRUE(Lower_Is(c.system));
    EXPECT_TRUE(Slot_Is(0, c.basic));
    EXPECT_EQ(Rom_System_Loaded, 1u);
    EXPECT_EQ(Rom_Basic_Loaded, 1u);
    // The 464 rows (model 0) expect AMSDOS cleared to an empty name; the 664 and 6128 rows expect
    // AMSDOS.rom both here and in slot 7.
    EXPECT_EQ(Setting_Rom_Amsdos, c.amsdos ? "AMSDOS.rom" : "");
    EXPECT_EQ(Setting_External_Rom[7], c.amsdos ? "AMSDOS.rom" : "");
    if (c.amsdos) {
      EXPECT_TRUE(Slot_Is(7, "AMSDOS.rom"));
    }
    EXPECT_EQ(Setting_Rom_Cartridge, "");
    EXPECT_EQ(Setting_Type_Cartridge, 0);
  }
  // Every file the table names was written by SetUp, so no case may raise a box.
  EXPECT_TRUE(host::headless::Boxes().empty());
}

// Model 3 has no ROM set: after a valid 6128 selection it only zeroes both loaded flags, and the
// model, system ROM name and lower ROM stay those of the 6128.
TEST_F(RomSelection, NoModelOnlyClearsTheLoadedFlags) {
  Config_Select_Model_ROMs(2, 0);
  Config_Select_Model_ROMs(3, 0);
  EXPECT_EQ(Rom_System_Loaded, 0u);
  EXPECT_EQ(Rom_Basic_Loaded, 0u);
  EXPECT_EQ(Setting_Modele, 2);
  EXPECT_EQ(Setting_Rom_System, "6128/OS_6128[ENG].rom");
  EXPECT_TRUE(Lower_Is("6128/OS_6128[ENG].rom"));
}

TEST_F(RomSelection, PlusModelsWithoutCartridgeSupportChangeNothingButTheGx4000Model) {
  Config_Select_Model_ROMs(2, 1);
  for (uint8_t model : {4, 5}) {
    Config_Select_Model_ROMs(model, 0);
    EXPECT_EQ(Setting_Modele, 2);
    EXPECT_EQ(Setting_Active_Drive, 1);
    EXPECT_EQ(Setting_Rom_System, "6128/OS_6128[FRA].rom");
  }
  // Model 6 is stored as the model, but the system ROM name stays that of the earlier French 6128;
  // its cartridge is not in the temporary folder, so a box is expected.
  Config_Select_Model_ROMs(6, 0);
  EXPECT_EQ(Setting_Modele, 6);
  EXPECT_EQ(Setting_Rom_System, "6128/OS_6128[FRA].rom");
  // The box of the failed load names the missing cartridge.
  const auto boxes = Box_Texts();
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes.back().find("Burnin Rubber.cpr"), std::string::npos) << boxes.back();
}

TEST_F(RomSelection, HeaderedLongerShortAndEmptyRomFilesByTheirLength) {
  // 128 bytes of 0xAA followed by a 16384-byte body make a 16512-byte file; the loader is expected
  // to skip those 128 bytes, so the lower ROM must equal the body alone.
  std::vector<uint8_t> headered(128, 0xAA);
  const auto body = Rom_Image(200);
  headered.insert(headered.end(), body.begin(), body.end());
  ASSERT_EQ(headered.size(), 16512u);
  Write_Bytes(Path_ROM_Folder / "6128" / "OS_6128[ENG].rom", headered);
  Config_Select_Model_ROMs(2, 0);
  EXPECT_EQ(std::memcmp(EmulatedMemory.Lower_ROM, body.data(), body.size()), 0);

  // A longer file of another size: its first 16 KB, said.
  const auto big = Rom_Image(99, 20000);
  Write_Bytes(Path_ROM_Folder / "Big.rom", big);
  // The slot is emptied and the log cleared first, so the loaded flag and the log line checked
  // below can only come from this load.
  Core_Unload_EXT_ROM(9);
  Clear_Log();
  ASSERT_EQ(File_Load_External_ROM(Path_ROM_Folder / "Big.rom", 9), 1);
  EXPECT_EQ(EmulatedMemory.ROM_Slot_Loaded[9], 1u);
  EXPECT_EQ(std::memcmp(EmulatedMemory.Upper_ROM[9], big.data(), 16384), 0);
  EXPECT_NE(Log().find(">> ROM " + (Path_ROM_Folder / "Big.rom").string() +
                       " : 20000 octets, seuls les 16384 premiers sont pris\r\n"),
            std::string::npos)
      << Log();
  Core_Unload_EXT_ROM(9);

  // Short: taken, 0xFF past its end as an unprogrammed EPROM reads.
  const auto short_rom = Rom_Image(5, 16000);
  Write_Bytes(Path_ROM_Folder / "6128" / "OS_6128[ENG].rom", short_rom);
  Config_Select_Model_ROMs(2, 0);
  EXPECT_EQ(Rom_System_Loaded, 1u);
  // The expected lower ROM is the 16000 file bytes followed by 384 bytes of 0xFF.
  std::vector<uint8_t> padded = short_rom;
  padded.resize(16384, 0xFF);
  EXPECT_EQ(std::memcmp(EmulatedMemory.Lower_ROM, padded.data(), padded.size()), 0);

  // Empty: refused with a line, the buffer and the core untouched.
  Clear_Log();
  // Copy of the system buffer taken before the empty file is loaded, to prove the refusal leaves
  // it unchanged.
  std::vector<uint8_t> before(Rom_System_Buffer, Rom_System_Buffer + 16384);
  Write_Bytes(Path_ROM_Folder / "6128" / "OS_6128[ENG].rom", {});
  Config_Select_Model_ROMs(2, 0);
  EXPECT_EQ(Rom_System_Loaded, 0u);
  EXPECT_EQ(std::memcmp(Rom_System_Buffer, before.data(), 16384), 0);
  // The lower ROM still holds the padded short image from the previous step.
  EXPECT_EQ(std::memcmp(EmulatedMemory.Lower_ROM, padded.data(), padded.size()), 0);
  const std::string path = (Path_ROM_Folder / "6128" / "OS_6128[ENG].rom").string();
  // The refusal line must come directly before the load error line, both naming the same path.
  EXPECT_NE(Log().find(">> Fichier refusé : " + path + " fait 0 octets, une taille qu'aucun fichier de son type n'a\r\n" +
                       ">> Erreur Chargement ROM System : " + path + "\r\n"),
            std::string::npos);
}

TEST_F(RomSelection, MissingRomGivesTheOpenBoxNamingTheFile) {
  // Only the 664 BASIC file is removed, so selecting the 664 fails on that one file alone.
  std::filesystem::remove(Path_ROM_Folder / "664" / "BASIC_664[ENG].rom");
  Config_Select_Model_ROMs(1, 0);
  auto boxes = Box_Texts();
  ASSERT_EQ(boxes.size(), 1u);
  // rfind at position 0 checks that the box text starts with the open message, the path and the
  // error number.
  EXPECT_EQ(boxes[0].rfind("Echec ouverture du fichier" + (Path_ROM_Folder / "664" / "BASIC_664[ENG].rom").string() +
                               "\nErreur : 2 - ",
                           0),
            0u);
  EXPECT_EQ(Setting_Modele, 1);  // the model is switched all the same
  EXPECT_EQ(Rom_Basic_Loaded, 0u);
}

TEST_F(RomSelection, ConfigurationNamingOnlyTheModelSelectsItsRoms) {
  // A configuration holding only MODELE=0 is enough for reading it to select the English 464
  // system and BASIC ROMs.
  apptest::Write_Text(root_ / "Brantlow_Config.txt", "MODELE=0");
  ASSERT_EQ(Config_Read_File(), 1);
  EXPECT_EQ(Setting_Modele, 0);
  EXPECT_EQ(Setting_Rom_System, "464/OS_464[ENG].rom");
  EXPECT_TRUE(Lower_Is("464/OS_464[ENG].rom"));
  EXPECT_TRUE(Slot_Is(0, "464/BASIC_464[ENG].rom"));
}

TEST_F(RomSelection, RealFirmwareLoadsIntoTheCore) {
  // The real 6128 OS and BASIC 1.1 images from the test data replace the synthetic English 6128
  // files.
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  Write_Bytes(Path_ROM_Folder / "6128" / "OS_6128[ENG].rom", testsupport::Read_File(os));
  Write_Bytes(Path_ROM_Folder / "6128" / "BASIC_6128[ENG].rom", testsupport::Read_File(basic));
  Config_Select_Model_ROMs(2, 0);
  const auto os_bytes = testsupport::Read_File(os);
  // The real OS image must itself be exactly 16384 bytes for the full comparison below to be
  // meaningful.
  ASSERT_EQ(os_bytes.size(), 16384u);
  EXPECT_EQ(std::memcmp(EmulatedMemory.Lower_ROM, os_bytes.data(), 16384), 0);
  EXPECT_EQ(EmulatedMemory.Lower_ROM[0], 0x01);  // the firmware starts with LD BC,#7F89
}

}  // namespace
