// The main menu's check marks and the settings behind them. Each routine takes a mode
// (0 invert the tick, 1 tick, 2 untick), sets the tick, stores the setting and, for the
// drives, tells the core, so the menu, the configuration and the machine never disagree.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Popups of the main menu by position; French and English menus place them alike.
enum : int {
  Popup_Tape = 0, Popup_Floppy_A = 1, Popup_Outils = 2, Popup_Volume = 3, Popup_Floppy_B = 4,
  Popup_CSL = 5, Popup_SNA = 6, Popup_Cartouche = 7,
};

enum : int {
  Cmd_WAV_Analyser = 32807, Cmd_CDT_Analyser = 32806, Cmd_Autoload_Tape = 32823,
  Cmd_Tape_Protection = 32837, Cmd_Tape_Backup = 32836, Cmd_Blank_Tape = 32835, Cmd_Eject_Tape = 32808,
  Cmd_DSK_Analyser_A = 32812, Cmd_DSK_Analyser_B = 32855, Cmd_Autoload_Disk_A = 32822,
  Cmd_Autoload_Disk_B = 32856, Cmd_Protection_A = 32814, Cmd_Protection_B = 32857, Cmd_Backup_A = 32831,
  Cmd_Backup_B = 32858, Cmd_Side_B_A = 32825, Cmd_Side_B_B = 32859, Cmd_Blank_Disk_A = 32829,
  Cmd_Blank_Disk_B = 32860, Cmd_Eject_Disk_A = 32811, Cmd_Eject_Disk_B = 32861, Cmd_Test_CPU = 32817,
  Cmd_Test_PSG = 32818, Cmd_Console = 32820, Cmd_Volume_Max = 32845, Cmd_Volume_80 = 32851,
  Cmd_Volume_60 = 32852, Cmd_Volume_40 = 32853, Cmd_Volume_20 = 32854, Cmd_Volume_Mute = 32849,
  Cmd_CSL_Create = 32864, Cmd_CSL_Stop = 32865, Cmd_SSM = 32839, Cmd_Save_Snapshot = 32869,
  Cmd_Cartridge_Plus = 32876, Cmd_Cartridge_6128 = 32877,
};

void Menu_Check_Autoload_Disk(int flag);
void Menu_Toggle_Side_B(uint32_t drive, int mode);
void Menu_Toggle_Disk_Backup(uint32_t drive, int mode);
void Menu_Toggle_Disk_Protection(uint32_t drive, int mode);
void Menu_Toggle_Tape_Backup(int mode);
void Menu_Toggle_Tape_Protection(int mode);
// Levels 0, 2, 4, 6, 8, 10 tick their item and become VOL_SOUND; another level only
// unticks them all. Either way sound is on afterwards.
void Menu_Set_Volume(int level);
void Menu_Status_Bar_Set_Text(int part, std::string text);

// Loads the menu of the LANGUAGE setting and brings its ticks, the toolbar pictures and
// the enable states in line with the settings; at every machine start.
void Menu_Initialize_Window();
// The side-B item of a drive: usable only for a double-sided disk the drive can seek
// (42 tracks in drive A, 40 in drive B); the drive goes back to side A.
void Menu_Reset_Side_B(uint32_t drive);
