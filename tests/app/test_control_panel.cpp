// The control panel on the headless host: what it shows when it opens in each language,
// how the lists follow the model, the CRTC and monitor rules, the trackbars, the sound
// frequency buttons, and what Valider and Annuler leave in the settings, the file, the
// core and the rewind ring.

#include <gtest/gtest.h>

#include "app/config/config.h"
#include "app/machine/emu_thread.h"
#include "app/machine/rewind.h"
#include "tests/app/panel_fixture.h"

namespace {

using apptest::Panel_Test;
using host::headless::Click;
using host::headless::Scroll;
using host::headless::Select;

using ControlPanel = Panel_Test;

// The classic CRTC list in panel order, where the list index is not the CRTC type. Index 2 is type
// 1, version 1; index 1 is type 1, version 0; index 3 is type 2; index 4 is the pre-ASIC one.
const std::vector<std::string> Crtc_Five = {"0 - HD6845S/UM645", "1 - UM6845R (A)", "1*- UM6845R (B)", "2 - MC6845",
                                            "4 - Pre-ASIC"};

// Setting_Language picks the text of the panel: 0 gives the French strings, 1 the English ones.
// Panel_Language is the ROM language list, which stays EN, FR, ES, DA in both cases.
TEST_F(ControlPanel, OpensWithTheLiveSettingsInEitherLanguage) {
  // The strings that change with the interface language: the title, the four monitor names, the
  // selected filter and the timelapse frequency text.
  struct Case {
    uint8_t language;
    const char* title;
    std::vector<std::string> monitors;
    const char* filter;
    const char* every;
  } cases[] = {
      {0, "Brantlow - Panneau de configuration",
       {"CTM644 COULEUR", "GT65 VERT", "CTM644 COULEUR (CRTC4)", "GT65 VERT (CRTC4)"}, "INTERP. LINEAIRE",
       " (toutes les 7 frames)"},
      {1, "Brantlow - Control Panel", {"CTM644 COLOR", "GT65 GREEN", "CTM644 COLOR (CRTC4)", "GT65 GREEN (CRTC4)"},
       "LINEAR INTERP.", " (every 7 frames)"},
  };
  // Each case sets every setting it checks again, so neither case depends on what the other left
  // behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Setting_Language = c.language;
    Setting_Crtc_Type = 1;
    Setting_Crtc_Version = 1;
    Setting_Monitor = 1;
    Setting_Video_Display = 1;
    Setting_Marque = 5;
    Setting_Extension_Memory = 3;
    Setting_Active_Timelapse = 1;
    Setting_Frq_Timelapse = 7;
    Setting_Timelapse_Max_Snapshot = 250;
    Setting_Frq_Sound = 44100;
    Setting_Printer_State = 1;
    Setting_Autorun_Binary_File = 0;
    Setting_Protected_Disk = 1;
    std::string title;
    // Run_Panel runs the callback inside the open dialog and returns the id of the button that
    // ended it. The title is read inside because the window is gone once the call returns.
    const int result = Run_Panel([&](host::Window d) {
      title = host::Window_Title(d);
      EXPECT_EQ(Items(Panel_Model)[Value(Panel_Model)], "AMSTRAD CPC 6128");
      EXPECT_EQ(Items(Panel_Language), (std::vector<std::string>{"EN", "FR", "ES", "DA"}));
      EXPECT_EQ(Value(Panel_Language), 0);
      EXPECT_EQ(Items(Panel_Crtc), Crtc_Five);
      // Type 1 with version 1 is the second UM6845R entry, at index 2 of Crtc_Five.
      EXPECT_EQ(Value(Panel_Crtc), 2) << "type 1, version 1";
      // With Setting_Monitor at 1, the selection is the green monitor in its plain form, not its
      // (CRTC4) form.
      EXPECT_EQ(Items(Panel_Monitor), c.monitors);
      EXPECT_EQ(Value(Panel_Monitor), 1);
      // The filter name is looked up through the selected index, so the same stored filter reads
      // differently in each language.
      EXPECT_EQ(Items(Panel_Filter)[Value(Panel_Filter)], c.filter);
      EXPECT_EQ(Items(Panel_Emulation_Mode), (std::vector<std::string>{"DIRECT", "THREAD", "OpTCPU"}));
      // Setting_Video_Display 1 selects THREAD, so the display setting and the emulation mode list
      // share their numbering.
      EXPECT_EQ(Value(Panel_Emulation_Mode), 1);
      EXPECT_EQ(Items(Panel_Brand)[Value(Panel_Brand)], "SCHNEIDER");
      // Setting_Extension_Memory 3 selects the 256 KB entry. Item 0 of the list is a blank entry.
      EXPECT_EQ(Items(Panel_Memory)[Value(Panel_Memory)], "256 KB");
      EXPECT_EQ(Items(Panel_Memory)[0], "");
      // The text follows Setting_Frq_Timelapse, so 7 appears inside the localised phrase.
      EXPECT_EQ(Text(Panel_Timelapse_Frequency_Text), c.every);
      EXPECT_EQ(Text(Panel_Timelapse_Slots_Text), " (max. 250)");
      EXPECT_EQ(Value(Panel_Timelapse_Slots), 250);
      // The slot trackbar runs from 50 to 900 and the frequency trackbar from 1 to 50. The stored
      // 250 lies inside the first range, so the thumb shows it unchanged.
      EXPECT_EQ(host::Control_Range(d, Panel_Timelapse_Slots), std::make_pair(50, 900));
      EXPECT_EQ(host::Control_Range(d, Panel_Timelapse_Frequency), std::make_pair(1, 50));
      EXPECT_EQ(Value(Panel_Timelapse), 1);
      EXPECT_TRUE(Enabled(Panel_Timelapse_Slots));
      EXPECT_EQ(Text(Panel_Sound_Frequency), "44100");
      EXPECT_EQ(Text(Panel_Lower_Rom), "6128/OS_6128[ENG].rom");
      // The printer is shown, never edited.
      EXPECT_EQ(Value(Panel_Printer_No), 1);
      EXPECT_EQ(Value(Panel_Printer_Yes), 0);
      EXPECT_FALSE(Enabled(Panel_Printer_Yes));
      EXPECT_FALSE(Enabled(Panel_Printer_No));
      EXPECT_EQ(Value(Panel_Autorun), 0);
      EXPECT_EQ(Value(Panel_Protected_Disk), 1);
      // The disk interface of a 6128 is not a choice.
      EXPECT_EQ(Value(Panel_Drive_Yes), 1);
      EXPECT_FALSE(Enabled(Panel_Drive_Yes));
      // The streamed reason is printed only if the check fails.
      EXPECT_FALSE(Enabled(Panel_Cartridge_Load)) << "no cartridge port on a CPC";
      Click(d, Panel_Cancel);
    });
    // Cancel must be the button reported, because the callback clicked it.
    EXPECT_EQ(result, Panel_Cancel);
    EXPECT_EQ(title, c.title);
  }
}

// Each Select below fires the panel's own change handling, so the lists and Config_Panel are read
// back straight after each choice.
TEST_F(ControlPanel, LanguageAndCrtcListsFollowTheModel) {
  Run_Panel([&](host::Window d) {
    // The 664 has English ROMs only.
    Select(d, Panel_Language, 1);
    // Choosing a ROM language writes its index into the working copy's Country at once.
    EXPECT_EQ(Config_Panel.Country, 1);
    // Position 1 is the 664. Its single-entry language list forces Country back to 0.
    Select(d, Panel_Model, 1);
    EXPECT_EQ(Items(Panel_Language), (std::vector<std::string>{"EN"}));
    EXPECT_EQ(Value(Panel_Language), 0);
    EXPECT_EQ(Config_Panel.Country, 0);
    // The list keeps only the first four entries of Crtc_Five.
    EXPECT_EQ(Items(Panel_Crtc), std::vector<std::string>(Crtc_Five.begin(), Crtc_Five.begin() + 4))
        << "no pre-ASIC CRTC in a 664";
    EXPECT_TRUE(Lower_Is("664/OS_664[ENG].rom"));

    // A Plus machine: its ASIC alone, and the two Plus monitors.
    Select(d, Panel_Model, 4);
    EXPECT_EQ(Config_Panel.Model, 4);
    EXPECT_EQ(Items(Panel_Language), (std::vector<std::string>{"EN", "FR", "ES"}));
    EXPECT_EQ(Items(Panel_Crtc), (std::vector<std::string>{"3 - ASIC"}));
    EXPECT_EQ(Value(Panel_Crtc), 0);
    EXPECT_FALSE(Enabled(Panel_Crtc));
    EXPECT_EQ(Items(Panel_Monitor), (std::vector<std::string>{"CM14 COULEUR", "MM12 MONOCHROME"}));
    EXPECT_EQ(Config_Panel.Monitor, 0);
    EXPECT_TRUE(Enabled(Panel_Cartridge_Load));

    // Back to a CPC: the ASIC index becomes type 0.
    Select(d, Panel_Model, 2);
    EXPECT_EQ(Config_Panel.CrtcIndex, 0);
    EXPECT_TRUE(Enabled(Panel_Crtc));
    EXPECT_EQ(Items(Panel_Crtc), Crtc_Five);

    // Danish ROMs have no Plus cartridge: the Plus starts from the English BASIC
    // cartridge; the GX4000 then offers three languages with none chosen.
    Select(d, Panel_Language, 3);
    Select(d, Panel_Model, 4);
    EXPECT_EQ(Config_Panel.Model, 4);
    // Danish (3) then a Plus gives the English BASIC cartridge, entry 0 of basic_cartridge.
    EXPECT_EQ(Panel_Rom_Cartridge, host::Join_Path(Path_CPR_Folder, Rom_File_Names.basic_cartridge[0]).string());
    Select(d, Panel_Model, 5);
    // Position 5 stores model 6, so list positions and model numbers differ past position 4.
    EXPECT_EQ(Config_Panel.Model, 6);
    EXPECT_EQ(Items(Panel_Language), (std::vector<std::string>{"EN", "FR", "ES"}));
    // -1 means no language is selected while the three entries are still offered.
    EXPECT_EQ(Value(Panel_Language), -1);
    EXPECT_FALSE(Enabled(Panel_Drive_B_Yes)) << "a console has no drive B";
    Click(d, Panel_Cancel);
  });
}

// A 6128 a script left on the ASIC's CRTC: the panel shows that CRTC after the classic
// ones and keeps it through Valider; picked once another CRTC is, it is gone from the list.
TEST_F(ControlPanel, AClassicModelOnTheAsicsCrtcKeepsItUntilAnotherIsPicked) {
  // Type 3, version 0 is the ASIC's CRTC on a classic model, which the fixture leaves as model 2.
  Setting_Crtc_Type = 3;
  Setting_Crtc_Version = 0;
  std::vector<std::string> with_asic = Crtc_Five;
  with_asic.push_back("3 - ASIC");
  Run_Panel([&](host::Window d) {
    // The ASIC entry is appended after the five classic ones, so it sits at index 5.
    EXPECT_EQ(Config_Panel.CrtcIndex, 5);
    EXPECT_EQ(Items(Panel_Crtc), with_asic);
    EXPECT_EQ(Value(Panel_Crtc), 5);
    EXPECT_TRUE(Enabled(Panel_Crtc));
    // A language picked: the model's ROMs change, the CRTC stays.
    Select(d, Panel_Language, 1);
    EXPECT_EQ(Config_Panel.CrtcIndex, 5);
    Click(d, Panel_Confirm);
  });
  // Valider kept both the classic model and the ASIC CRTC.
  EXPECT_EQ(Setting_Modele, 2);
  EXPECT_EQ(Setting_Crtc_Type, 3);
  Run_Panel([&](host::Window d) {
    // Picking index 5 again keeps it. The entry disappears only after another CRTC is chosen and
    // the list is rebuilt by the model change.
    Select(d, Panel_Crtc, 5);
    EXPECT_EQ(Config_Panel.CrtcIndex, 5);
    Select(d, Panel_Crtc, 2);
    EXPECT_EQ(Config_Panel.CrtcIndex, 2);
    Select(d, Panel_Model, 0);
    EXPECT_EQ(Items(Panel_Crtc), Crtc_Five);
    Click(d, Panel_Confirm);
  });
  // Index 2 was the last CRTC choice, so Valider stores type 1, version 1.
  EXPECT_EQ(Setting_Crtc_Type, 1);
  EXPECT_EQ(Setting_Crtc_Version, 1);
}

// Index 4, the pre-ASIC CRTC, adds 2 to the monitor index, turning 1 into 3, its (CRTC4) form. Any
// other index takes the 2 away again.
TEST_F(ControlPanel, CrtcIndexFourSetsTheMonitorBitAndOthersClearIt) {
  Setting_Monitor = 1;
  Run_Panel([&](host::Window d) {
    Select(d, Panel_Crtc, 4);
    EXPECT_EQ(Config_Panel.Monitor, 3);
    EXPECT_EQ(Items(Panel_Monitor)[Value(Panel_Monitor)], "GT65 VERT (CRTC4)");
    Select(d, Panel_Crtc, 1);
    EXPECT_EQ(Config_Panel.Monitor, 1);
    EXPECT_EQ(Items(Panel_Monitor)[Value(Panel_Monitor)], "GT65 VERT");
    EXPECT_EQ(Config_Panel.Modified, 0u) << "a CRTC choice needs no restart";
    Click(d, Panel_Confirm);
  });
  // Index 1 maps to type 1, version 0.
  EXPECT_EQ(Setting_Crtc_Type, 1);
  EXPECT_EQ(Setting_Crtc_Version, 0);
  // Because Modified stayed 0, Valider asked for no restart.
  EXPECT_EQ(Emu_Stop_Requested.load(), 0u);
}

// Timelapse_Index is set to 7 so a rebuilt ring, which starts again at 0, can be told apart from
// the ring left alone.
TEST_F(ControlPanel, TrackbarsSnapAndValiderRebuildsTheRingOnlyForNewValues) {
  Setting_Active_Timelapse = 1;
  Setting_Timelapse_Max_Snapshot = 100;
  ASSERT_EQ(Emu_Timelapse_Alloc_Ring(100), 1);
  Timelapse_Index = 7;
  Run_Panel([&](host::Window d) {
    // A scroll to 123 lands on 100. That equals the stored value, so nothing changes.
    Scroll(d, Panel_Timelapse_Slots, 123);
    EXPECT_EQ(Config_Panel.TimelapseMaxSnapshot, 100);
    EXPECT_EQ(Value(Panel_Timelapse_Slots), 100) << "the thumb moves to the stored value";
    EXPECT_EQ(Text(Panel_Timelapse_Slots_Text), " (max. 100)");
    Click(d, Panel_Confirm);
  });
  // Valider with an unchanged slot count must not reallocate the ring.
  EXPECT_EQ(Timelapse_Index, 7) << "the ring was left as it was";
  // The category count stays 1, so no second ring is held.
  EXPECT_EQ(Mem_Category_Count(16), 1);

  Run_Panel([&](host::Window d) {
    // 623 lands on 600 and 79 lands on 50, which the next checks show. The frequency trackbar
    // keeps 12 as given.
    Scroll(d, Panel_Timelapse_Slots, 623);
    EXPECT_EQ(Value(Panel_Timelapse_Slots), 600);
    Scroll(d, Panel_Timelapse_Slots, 79);
    EXPECT_EQ(Config_Panel.TimelapseMaxSnapshot, 50);
    Scroll(d, Panel_Timelapse_Frequency, 12);
    EXPECT_EQ(Text(Panel_Timelapse_Frequency_Text), " (toutes les 12 frames)");
    // Timelapse values never set Modified, so none of these changes asks for a restart.
    EXPECT_EQ(Config_Panel.Modified, 0u);
    Click(d, Panel_Confirm);
  });
  EXPECT_EQ(Setting_Timelapse_Max_Snapshot, 50);
  EXPECT_EQ(Setting_Frq_Timelapse, 12);
  // A new slot count rebuilt the ring, which resets the index. The count on the next line shows
  // the old ring was not kept beside it.
  EXPECT_EQ(Timelapse_Index, 0) << "a new ring";
  EXPECT_EQ(Mem_Category_Count(16), 1);

  // Switched off: the trackbars go grey with the box.
  Run_Panel([&](host::Window d) {
    // Clicking the checked box clears it, and the dependent controls are disabled in the same
    // step.
    Click(d, Panel_Timelapse);
    EXPECT_FALSE(Enabled(Panel_Timelapse_Frequency));
    EXPECT_FALSE(Enabled(Panel_Timelapse_Slots_Text));
    Click(d, Panel_Confirm);
  });
  EXPECT_EQ(Setting_Active_Timelapse, 0u);
}

// Only the Init and Auto buttons write a frequency. Auto scales 62500 by the measured clock over 4
// MHz and truncates, so 3.99 gives 62343.75, which becomes 62343.
TEST_F(ControlPanel, SoundFrequencyComesFromInitOrAutoOnly) {
  struct Case {
    float mhz;
    int button;
    uint32_t stored;
  } cases[] = {
      {3.99f, Panel_Sound_Auto, 62343},
      {4.0f, Panel_Sound_Auto, 62500},
      {3.99f, Panel_Sound_Init, 62500},
      {3.99f, 0, 44100},                // neither: the value the panel opened with
      {0.0f, Panel_Sound_Auto, 44100},  // nothing measured yet: nothing to take
  };
  // Setting_Frq_Sound is reset to 44100 for every case, so each stored value comes from that
  // case's click alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mhz);
    Setting_Frq_Sound = 44100;
    Emu_Measured_Cpu_Mhz.store(c.mhz);
    Run_Panel([&](host::Window d) {
      // A button of 0 means no click, so the check sees the opening value.
      if (c.button != 0) Click(d, c.button);
      EXPECT_EQ(Text(Panel_Sound_Frequency), std::to_string(c.stored));
      Click(d, Panel_Confirm);
    });
    EXPECT_EQ(Setting_Frq_Sound, c.stored);
  }
}

// Each control below differs from the fixture's defaults, so every setting checked after Valider
// proves that its change reached the live settings.
TEST_F(ControlPanel, ValiderMakesTheWorkingCopyLiveAndWritesTheFile) {
  Run_Panel([&](host::Window d) {
    Select(d, Panel_Brand, 1);
    Select(d, Panel_Memory, 7);
    Select(d, Panel_Video_Standard, 0);
    // Emulation mode 2 becomes Setting_Video_Display 2, and CRTC index 3 becomes type 2.
    Select(d, Panel_Emulation_Mode, 2);
    Select(d, Panel_Filter, 0);
    Select(d, Panel_Sound_Output, 0);
    Select(d, Panel_Voice_Mix, 0);
    Select(d, Panel_Crtc, 3);
    Click(d, Panel_Drive_B_Yes);
    Click(d, Panel_Emulator_Id);
    Click(d, Panel_Autoload);
    Click(d, Panel_Confirm);
  });
  EXPECT_EQ(Setting_Marque, 1);
  EXPECT_EQ(Setting_Extension_Memory, 7);
  EXPECT_EQ(Setting_Video_Type, 0);
  EXPECT_EQ(Setting_Video_Display, 2);
  EXPECT_EQ(Setting_Video_Filter, 0);
  EXPECT_EQ(Setting_Sound_Output, 0);
  EXPECT_EQ(Setting_Voice_Mix, 0);
  EXPECT_EQ(Setting_Crtc_Type, 2);
  EXPECT_EQ(Setting_Floppy_B_State, 1u);
  EXPECT_EQ(Setting_Id_Emulator, 1u);
  EXPECT_EQ(Setting_Autoload_Update_File, 1u);
  // A memory or brand change raises the stop request, so the machine restarts with them.
  EXPECT_EQ(Emu_Stop_Requested.load(), 1u) << "memory and brand need a fresh start";
  // The file is written in NAME=value; form, so one key is found by a plain substring search.
  const std::string file = apptest::Read_Text(root_ / "Brantlow_Config.txt");
  EXPECT_NE(file.find("MARQUE=1;"), std::string::npos) << file;
  EXPECT_NE(file.find("EXTENSION_MEMORY=7;"), std::string::npos) << file;

  // Cancel keeps the live settings and the file as they were.
  std::filesystem::remove(root_ / "Brantlow_Config.txt");
  // The flag is cleared so a stop request made by the next panel would show.
  Emu_Stop_Requested.store(0);
  Run_Panel([&](host::Window d) {
    Select(d, Panel_Brand, 4);
    // Closing the window acts as Annuler.
    host::headless::Close(d);
  });
  EXPECT_EQ(Setting_Marque, 1);
  EXPECT_FALSE(std::filesystem::exists(root_ / "Brantlow_Config.txt"));
  EXPECT_EQ(Emu_Stop_Requested.load(), 0u);
}

// Position 4 is the 6128 Plus. Choosing it loads its cartridge into the core even before Valider.
TEST_F(ControlPanel, ChoosingThe6128PlusLoadsItsCartridgeAndValiderMakesItTheMachine) {
  Run_Panel([&](host::Window d) {
    Select(d, Panel_Model, 4);
    // On a Plus, the lower ROM field names cartridge bank 0 instead of a file.
    EXPECT_EQ(Text(Panel_Lower_Rom), "CARTOUCHE BANK 0");
    Click(d, Panel_Confirm);
  });
  EXPECT_EQ(Setting_Modele, 4);
  EXPECT_EQ(Setting_Crtc_Type, 3);
  EXPECT_EQ(Setting_Active_Drive, 1);
  EXPECT_EQ(Setting_Rom_Cartridge,
            host::Join_Path(Path_CPR_Folder, Rom_File_Names.plus_cartridge[0]).string());
  EXPECT_EQ(Setting_Type_Cartridge, 1);
  // A Plus starts from its cartridge, so the system ROM and the ROM in slot 7 are both cleared.
  EXPECT_EQ(Setting_Rom_System, "");
  EXPECT_EQ(Setting_External_Rom[7], "");
  EXPECT_EQ(Emu_Stop_Requested.load(), 1u);
  CartridgeInfo info{};
  Core_File_Get_Cartridge_Info(&info);
  // The cartridge the core holds has eight pages.
  EXPECT_EQ(info.Page_Count, 8u);
}

// Cancel puts back the ROM set of the live settings, whatever the panel loaded: after a
// change of model, of ROM language alone, or of the 464's disk interface alone.
TEST_F(ControlPanel, CancelPutsTheLiveRomSetBackIntoTheCore) {
  // Each case starts from a known live set: slot 7 is emptied and the model's ROMs are loaded.
  // Only the 6128 set brings AMSDOS back into slot 7.
  struct Case {
    const char* name;
    uint8_t live_model;
    std::function<void(host::Window)> act;
    const char* lower;
    bool amsdos;
    // A case with cancel set to false ends the window without clicking Panel_Cancel or
    // Panel_Confirm, and must restore the ROMs just the same.
    bool cancel = true;  // else the window ends without either button
  } cases[] = {
      {"language", 2, [](host::Window d) { Select(d, Panel_Language, 1); }, "6128/OS_6128[ENG].rom", true},
      {"language, ended otherwise", 2, [](host::Window d) { Select(d, Panel_Language, 2); }, "6128/OS_6128[ENG].rom",
       true, false},
      {"model", 2, [](host::Window d) { Select(d, Panel_Model, 0); }, "6128/OS_6128[ENG].rom", true},
      {"Plus model", 2, [](host::Window d) { Select(d, Panel_Model, 4); }, "6128/OS_6128[ENG].rom", true},
      {"disk interface", 0, [](host::Window d) { Click(d, Panel_Drive_Yes); }, "464/OS_464[ENG].rom", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Core_Unload_EXT_ROM(7);
    Config_Select_Model_ROMs(c.live_model, 0);
    Run_Panel([&](host::Window d) {
      c.act(d);
      if (c.cancel) Click(d, Panel_Cancel);
    });
    // Every case must show the live model's ROMs, no cartridge pages and the live Setting_Modele.
    EXPECT_TRUE(Lower_Is(c.lower));
    EXPECT_TRUE(Slot_Is(0, c.live_model == 2 ? "6128/BASIC_6128[ENG].rom" : "464/BASIC_464[ENG].rom"));
    // For the 464, slot 7 must stay empty, so clicking the disk interface is undone too.
    EXPECT_EQ(EmulatedMemory.ROM_Slot_Loaded[7], c.amsdos ? 1u : 0u);
    if (c.amsdos) {
      EXPECT_TRUE(Slot_Is(7, "AMSDOS.rom"));
    }
    CartridgeInfo info{};
    Core_File_Get_Cartridge_Info(&info);
    EXPECT_EQ(info.Page_Count, 0u);
    EXPECT_EQ(Rom_System_Loaded, 1u);
    EXPECT_EQ(Rom_Basic_Loaded, 1u);
    EXPECT_EQ(Setting_Modele, c.live_model);
  }
}

TEST_F(ControlPanel, DefaultsGiveTheEnglish6128) {
  // The live set starts as model 0's ROMs, so loading the 6128 set can only come from the Defaults
  // button.
  Config_Select_Model_ROMs(0, 1);
  Setting_Marque = 2;
  Setting_Frq_Sound = 44100;
  Run_Panel([&](host::Window d) {
    Click(d, Panel_Defaults);
    EXPECT_EQ(Items(Panel_Model)[Value(Panel_Model)], "AMSTRAD CPC 6128");
    EXPECT_EQ(Text(Panel_Lower_Rom), "6128/OS_6128[ENG].rom");
    // The defaults include a sound frequency of 62500 and a 6128 with its English ROMs.
    EXPECT_EQ(Text(Panel_Sound_Frequency), "62500");
    // The defaults reach the core before Valider: the 6128 lower ROM and AMSDOS are already
    // loaded.
    EXPECT_TRUE(Lower_Is("6128/OS_6128[ENG].rom"));
    EXPECT_TRUE(Slot_Is(7, "AMSDOS.rom"));
    Click(d, Panel_Confirm);
  });
  EXPECT_EQ(Setting_Modele, 2);
  EXPECT_EQ(Setting_Country, 0);
  // The defaults store brand 7, whatever Setting_Marque held before.
  EXPECT_EQ(Setting_Marque, 7);
  EXPECT_EQ(Setting_Frq_Sound, 62500u);
  EXPECT_EQ(Setting_Rom_System, "6128/OS_6128[ENG].rom");
  EXPECT_EQ(Setting_External_Rom[7], "AMSDOS.rom");
  // The defaults change the model and brand, so Valider asks for a restart.
  EXPECT_EQ(Emu_Stop_Requested.load(), 1u);
}

}  // namespace
