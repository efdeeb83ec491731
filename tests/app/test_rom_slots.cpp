// The ROMs box of the control panel on the headless host: the slot and bank lists, the
// upper-ROM files by size, marking a slot, the 464's slot 7 and disk interface, the
// cartridge buttons, and Cancel undoing what the box put into the core.

#include <gtest/gtest.h>

#include "app/media/media.h"
#include "tests/app/panel_fixture.h"

namespace {

using apptest::Panel_Test;
using apptest::Rom_Image;
using apptest::Write_Bytes;
using host::headless::Activate;
using host::headless::Answer_File_Dialogs;
using host::headless::Click;
using host::headless::Select;

using RomSlots = Panel_Test;

// With the fixture's 6128 the slot list has 256 lines, filled only at slots 0 and 7; after
// switching the panel to model 4 it has 128 lines labelled with system cartridge banks, and the
// cartridge list has 32 lines.
TEST_F(RomSlots, The6128ListNamesBasicAndAmsdosAndThePlusListHas128Lines) {
  Run_Panel([&](host::Window d) {
    const auto lines = Items(Panel_Rom_List);
    ASSERT_EQ(lines.size(), 256u);
    EXPECT_EQ(lines[0], "000 : 6128/BASIC_6128[ENG].rom");
    EXPECT_EQ(lines[7], "007 : AMSDOS.rom");
    EXPECT_EQ(lines[1], "001 : " + Dashes(29));
    EXPECT_EQ(lines[255], "255 : " + Dashes(29));
    // No line is marked when the panel opens, so both slot buttons start disabled.
    EXPECT_EQ(Value(Panel_Rom_List), -1);
    EXPECT_FALSE(Enabled(Panel_Rom_Load));
    EXPECT_FALSE(Enabled(Panel_Rom_Remove));
    EXPECT_FALSE(host::headless::Type(d, Panel_Rom_List, "x")) << "the list is not the user's to edit";
    EXPECT_TRUE(Items(Panel_Cartridge_List).empty());

    // The 6128 Plus: its system cartridge's banks, labelled.
    Select(d, Panel_Model, 4);
    const auto plus = Items(Panel_Rom_List);
    ASSERT_EQ(plus.size(), 128u);
    EXPECT_EQ(plus[0], "000 : CARTOUCHE BANK 1 (ROM BASIC)");
    EXPECT_EQ(plus[7], "007 : CARTOUCHE BANK 3 (AMSDOS)");
    EXPECT_EQ(plus[127], "127 : " + Dashes(29));
    EXPECT_EQ(Text(Panel_Lower_Rom), "CARTOUCHE BANK 0");
    const auto banks = Items(Panel_Cartridge_List);
    ASSERT_EQ(banks.size(), 32u);
    EXPECT_EQ(banks[0], "00 : CARTOUCHE BANK 0-ROM SYSTEME");
    EXPECT_EQ(banks[1], "01 : CARTOUCHE BANK 1-ROM BASIC");
    EXPECT_EQ(banks[2], "02 : CARTOUCHE BANK 2");
    EXPECT_EQ(banks[3], "03 : CARTOUCHE BANK 3-ROM AMSDOS");
    EXPECT_EQ(banks[7], "07 : CARTOUCHE BANK 7-Burnin Rubber");
    EXPECT_EQ(banks[8], "08 : " + Dashes(30));
    // Cancel closes the panel without keeping the model change made above.
    Click(d, Panel_Cancel);
  });
}

TEST_F(RomSlots, UpperRomFilesBySize) {
  // A 16512-byte file: 128 bytes of 0xAA followed by a 16384-byte body from seed 40.
  const auto headered = [] {
    std::vector<uint8_t> file(128, 0xAA);
    const auto body = Rom_Image(40);
    file.insert(file.end(), body.begin(), body.end());
    return file;
  }();
  // Refusal line for a slot 5 file of the wrong size, followed in each row by the path.
  const std::string size_refused = ">> Taille ROM EXTERNE n° : 5 invalide ";
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int result;
    std::vector<uint8_t> loaded;  // empty: the slot keeps what it had
    // The "|" in a row's expected log is replaced with the file's path; an empty string means
    // nothing may be logged.
    std::string log;              // before the path, then "|" and what follows it
    bool box;
  } cases[] = {
      {"whole.rom", Rom_Image(30), 1, Rom_Image(30), "", false},
      // Taken as every ROM loader takes them, and said so.
      {"headered.rom", headered, 1, Rom_Image(40),
       ">> ROM | : 16512 octets, en-tête AMSDOS de 128 octets passé, les 16384 suivants sont pris\r\n", false},
      // A short ROM (an 8 KB EPROM, a short build) reads 0xFF past its end.
      {"short.rom", Rom_Image(50, 1000), 1,
       [] {
         auto image = Rom_Image(50, 1000);
         image.resize(16384, 0xFF);
         return image;
       }(),
       ">> ROM | : 1000 octets, complétée par des octets &FF jusqu'à 16384\r\n", false},
      // A longer one of another size: no slot takes it (the other loaders take its first 16 KB).
      {"long.rom", Rom_Image(60, 16385), 0, {}, size_refused + "|\r\n", true},
      {"system and BASIC.rom", Rom_Image(61, 32768), 0, {}, size_refused + "|\r\n", true},
      {"empty.rom", std::vector<uint8_t>(), 0, {}, "", true},
      {"absent.rom", {}, 0, {}, ">> Erreur Chargement ROM EXTERNE n° :5-|\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = root_ / "roms" / c.name;
    // absent.rom is never written, so it is missing on disk; empty.rom is written as a zero-length
    // file.
    if (!c.file.empty() || std::string(c.name) == "empty.rom") Write_Bytes(path, c.file);
    // Slot 5, its panel path and the log are reset so each row starts from an empty slot.
    Core_Unload_EXT_ROM(5);
    Panel_Slot_Paths[5].clear();
    Clear_Log();
    const size_t boxes = host::headless::Boxes().size();
    EXPECT_EQ(Config_Panel_Load_Upper_ROM(5, path), c.result);
    std::string log = c.log;
    if (const size_t bar = log.find('|'); bar != std::string::npos) log.replace(bar, 1, path.string());
    // An empty file is refused first as every ROM loader refuses a zero-byte file, then with the
    // panel's size line, and the whole log must equal exactly these two lines.
    if (std::string(c.name) == "empty.rom") {
      // Said as every ROM loader says it, then as the panel does.
      log = ">> Fichier refusé : " + path.string() + " fait 0 octets, une taille qu'aucun fichier de son type n'a\r\n" +
            size_refused + path.string() + "\r\n";
    }
    EXPECT_EQ(Log(), log);
    EXPECT_EQ(host::headless::Boxes().size() > boxes, c.box);
    // A refused file leaves slot 5 unloaded and its panel path empty; a taken one loads the
    // expected image and records the path.
    if (c.loaded.empty()) {
      EXPECT_EQ(EmulatedMemory.ROM_Slot_Loaded[5], 0u);
      EXPECT_EQ(Panel_Slot_Paths[5], "");
    } else {
      EXPECT_TRUE(Slot_Is(5, c.loaded));
      EXPECT_EQ(Panel_Slot_Paths[5], path.string());
    }
  }
}

TEST_F(RomSlots, MarkingALineSelectsItsSlotAndADoubleClickLoadsIt) {
  const auto rom = root_ / "roms" / "Maxam Assembleur Desassembleur v1.5 (1986).rom";
  Write_Bytes(rom, Rom_Image(70));
  Run_Panel([&](host::Window d) {
    ASSERT_TRUE(Select(d, Panel_Rom_List, 12));
    EXPECT_EQ(Config_Panel.SelectedSlot, 12);
    EXPECT_EQ(Config_Panel.HighlightActive, 1u);
    EXPECT_TRUE(Enabled(Panel_Rom_Load));
    EXPECT_TRUE(Enabled(Panel_Rom_Remove));
    Answer_File_Dialogs({rom});
    ASSERT_TRUE(Activate(d, Panel_Rom_List, 12));
    EXPECT_EQ(Items(Panel_Rom_List)[12], "012 : Maxam Assembleur Desassembleu") << "the name cut to 29 characters";
    EXPECT_EQ(Value(Panel_Rom_List), -1) << "a redrawn list has no mark";
    EXPECT_FALSE(Enabled(Panel_Rom_Load));
    // The folder of the chosen file becomes the last ROM folder.
    EXPECT_EQ(Path_Last_Rom_Folder, root_ / "roms");
    Click(d, Panel_Confirm);
  });
  // Confirm puts the file's path into the slot 12 setting and sets the stop request.
  EXPECT_TRUE(Slot_Is(12, Rom_Image(70)));
  EXPECT_EQ(Setting_External_Rom[12], rom.string());
  EXPECT_EQ(Emu_Stop_Requested.load(), 1u);
  const auto dialogs = host::headless::File_Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  // Exactly one file dialog was opened, and it began in the ROM folder.
  EXPECT_EQ(dialogs[0].spec.folder, Path_ROM_Folder) << "the first choice starts in the ROM folder";
}

TEST_F(RomSlots, SlotSevenOfA464SwitchesTheDiskInterfaceOnAndRemovingItSwitchesItOff) {
  // Selecting model 0 before the panel opens makes slot 7 empty and the disk interface off.
  Config_Select_Model_ROMs(0, 0);
  const auto rom = root_ / "roms" / "other.rom";
  Write_Bytes(rom, Rom_Image(80));
  Run_Panel([&](host::Window d) {
    EXPECT_EQ(Value(Panel_Drive_No), 1);
    EXPECT_TRUE(Enabled(Panel_Drive_Yes)) << "the 464's disk interface is a choice";
    EXPECT_EQ(Items(Panel_Rom_List)[7], "007 : " + Dashes(29));
    Select(d, Panel_Rom_List, 7);
    Answer_File_Dialogs({rom});
    // Loading any file into slot 7 of a 464 switches the disk interface on, and slot 7 then holds
    // AMSDOS.rom rather than the chosen file.
    Click(d, Panel_Rom_Load);
    EXPECT_EQ(Config_Panel.ActiveDrive, 1);
    EXPECT_EQ(Value(Panel_Drive_Yes), 1);
    EXPECT_TRUE(Slot_Is(7, "AMSDOS.rom")) << "the interface's own ROM answers in slot 7";
    EXPECT_EQ(Items(Panel_Rom_List)[7], "007 : AMSDOS.rom");

    Select(d, Panel_Rom_List, 7);
    // Removing slot 7 switches the interface off again; after Confirm the settings keep the drive
    // off and slot 7 empty.
    Click(d, Panel_Rom_Remove);
    EXPECT_EQ(Config_Panel.ActiveDrive, 0);
    EXPECT_EQ(Value(Panel_Drive_No), 1);
    EXPECT_EQ(Items(Panel_Rom_List)[7], "007 : " + Dashes(29));
    Click(d, Panel_Confirm);
  });
  EXPECT_EQ(Setting_Active_Drive, 0);
  EXPECT_EQ(Setting_External_Rom[7], "");
}

TEST_F(RomSlots, RemovingSlotSevenOfA6128LoadsAmsdosAgain) {
  const auto rom = root_ / "roms" / "disc.rom";
  Write_Bytes(rom, Rom_Image(90));
  Run_Panel([&](host::Window d) {
    Select(d, Panel_Rom_List, 7);
    Answer_File_Dialogs({rom});
    // On a 6128 slot 7 does take the chosen file, and removing it puts AMSDOS.rom back.
    Click(d, Panel_Rom_Load);
    EXPECT_TRUE(Slot_Is(7, Rom_Image(90)));
    EXPECT_EQ(Items(Panel_Rom_List)[7], "007 : disc.rom");
    Select(d, Panel_Rom_List, 7);
    Click(d, Panel_Rom_Remove);
    EXPECT_TRUE(Slot_Is(7, "AMSDOS.rom"));
    EXPECT_EQ(Items(Panel_Rom_List)[7], "007 : AMSDOS.rom");
    Click(d, Panel_Cancel);
  });
}

TEST_F(RomSlots, CancelAfterLoadingSlotsThreeAndFiveUnloadsThem) {
  const auto three = root_ / "roms" / "three.rom", five = root_ / "roms" / "five.rom", six = root_ / "roms" / "six.rom";
  Write_Bytes(three, Rom_Image(100));
  Write_Bytes(five, Rom_Image(110));
  Write_Bytes(six, Rom_Image(120));
  // A live ROM in slot 6, replaced in the panel: Cancel loads the live one again.
  Setting_External_Rom[6] = six.string();
  // Slot 6 is loaded and named in the settings before the panel opens, so it holds the live ROM
  // that Cancel must bring back.
  File_Load_External_ROM(six, 6);
  const auto other = root_ / "roms" / "other.rom";
  Write_Bytes(other, Rom_Image(130));
  Run_Panel([&](host::Window d) {
    // Slots 3 and 5 get new files and slot 6 has its live ROM replaced in the core.
    for (auto [slot, path] : {std::pair{3, three}, std::pair{5, five}, std::pair{6, other}}) {
      Select(d, Panel_Rom_List, slot);
      Answer_File_Dialogs({path});
      Click(d, Panel_Rom_Load);
    }
    EXPECT_TRUE(Slot_Is(3, Rom_Image(100)));
    EXPECT_TRUE(Slot_Is(5, Rom_Image(110)));
    Click(d, Panel_Cancel);
  });
  // After Cancel, slots 3 and 5 are empty again with empty settings, and slot 6 holds the seed 120
  // image again instead of the seed 130 one.
  EXPECT_EQ(EmulatedMemory.ROM_Slot_Loaded[3], 0u);
  EXPECT_EQ(EmulatedMemory.ROM_Slot_Loaded[5], 0u);
  EXPECT_TRUE(Slot_Is(6, Rom_Image(120)));
  EXPECT_EQ(Setting_External_Rom[3], "");
  EXPECT_EQ(Setting_External_Rom[5], "");
}

TEST_F(RomSlots, CartridgeButtonsOfAPlusModel) {
  const auto game = root_ / "jeu.cpr";
  // A cartridge file built from bank list {0, 1, 4} and seed 200; the panel is expected to show
  // banks 0 and 4 named and bank 2 empty.
  Write_Bytes(game, apptest::Cartridge_File({0, 1, 4}, 200));
  Setting_Country = 1;
  Config_Select_Model_ROMs(4, 1);
  ASSERT_EQ(Setting_Modele, 4);
  Run_Panel([&](host::Window d) {
    // A cancelled open dialog still counts as a change.
    Click(d, Panel_Cartridge_Load);
    EXPECT_EQ(Config_Panel.Modified, 1u);
    Answer_File_Dialogs({game});
    Click(d, Panel_Cartridge_Load);
    const auto banks = Items(Panel_Cartridge_List);
    EXPECT_EQ(banks[0], "00 : CARTOUCHE BANK 0");
    EXPECT_EQ(banks[2], "02 : " + Dashes(30));
    EXPECT_EQ(banks[4], "04 : CARTOUCHE BANK 4");
    EXPECT_EQ(Items(Panel_Rom_List)[0], "000 : " + Dashes(29)) << "a user cartridge's banks are not named";
    EXPECT_EQ(Config_Panel.TypeCartridge, 0);

    // Removing the cartridge empties the bank list and the lower ROM text.
    Click(d, Panel_Cartridge_Remove);
    EXPECT_EQ(Items(Panel_Cartridge_List)[0], "00 : " + Dashes(30));
    EXPECT_EQ(Text(Panel_Lower_Rom), "");

    // The BASIC cartridge in the language of the ROM set (French here).
    Click(d, Panel_Cartridge_6128);
    EXPECT_EQ(Panel_Rom_Cartridge, host::Join_Path(Path_CPR_Folder, Rom_File_Names.basic_cartridge[1]).string());
    EXPECT_EQ(Config_Panel.TypeCartridge, 1);
    Click(d, Panel_Confirm);
  });
  // Confirm copies the cartridge path and type into the settings and leaves the system ROM name
  // empty.
  EXPECT_EQ(Setting_Rom_Cartridge, host::Join_Path(Path_CPR_Folder, Rom_File_Names.basic_cartridge[1]).string());
  EXPECT_EQ(Setting_Type_Cartridge, 1);
  EXPECT_TRUE(Setting_Rom_System.empty());
}

}  // namespace
