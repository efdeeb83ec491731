/*
 * Keeps the menu ticks, enabled items and toolbar images in step with the settings and the core.
 * Apply_Tick reads and sets one tick by mode (0 flips it, 1 sets it, 2 clears it). Drive_Toggle
 * uses it for each drive's side B, backup and protection items, then passes the stored value to
 * the core with the machine held. Menu_Initialize_Window attaches the menu for the current
 * language and brings every tick and button to the settings. It calls the toggles with modes 1 or
 * 2 only, so the result never depends on the tick a new menu starts with.
 */
#include "app/ui/menu_ticks.h"

#include "app/base/format.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/window_services.h"
#include "app/media/media.h"
#include "app/ui/main_window.h"
#include "app/ui/toolbar.h"
#include "core/Core.h"
#include "host/host.h"

namespace {

// The tick after the mode; false when the menu lacks the popup.
bool Apply_Tick(int popup, int command, int mode, uint32_t* ticked) {
  if (!host::Menu_Has_Popup(App_Main_Window, popup)) return false;
  // Any mode other than 0, 1 or 2 keeps the current tick and only reports it through ticked.
  bool on = host::Menu_Checked(App_Main_Window, command);
  if (mode == 0) on = !on;
  if (mode == 1) on = true;
  if (mode == 2) on = false;
  host::Menu_Check(App_Main_Window, command, on);
  *ticked = on ? 1 : 0;
  return true;
}

int Drive_Popup(uint32_t drive) { return drive == 0 ? Popup_Floppy_A : Popup_Floppy_B; }

// The drive toggles share their steps; without the popup the core still hears the
// stored value, so a menu-less start keeps the machine in line with the settings.
void Drive_Toggle(uint32_t drive, int mode, const int commands[2], uint32_t* settings[2],
                  void (*core_call)(uint8_t, uint32_t)) {
  // Only drives 0 and 1 are served: the command and setting tables each hold two entries.
  if (drive > 1) return;
  uint32_t ticked = 0;
  // Without the popup, ticked is dropped and the setting keeps its stored value.
  if (Apply_Tick(Drive_Popup(drive), commands[drive], mode, &ticked)) *settings[drive] = ticked;
  // The drive's state is the machine's: the emulation thread reads it (a time-lapse
  // record at an instruction end), so it changes only with the machine held.
  const auto value = static_cast<uint8_t>(*settings[drive] != 0);
  // The core receives 0 or 1, whatever nonzero value the setting holds.
  Emu_With_Machine_Held([&] { core_call(value, drive); });
}

}  // namespace

void Menu_Check_Autoload_Disk(int flag) {
  host::Menu_Check(App_Main_Window, Cmd_Autoload_Disk_A, flag == 1);
  host::Menu_Check(App_Main_Window, Cmd_Autoload_Disk_B, flag == 1);
}

void Menu_Toggle_Side_B(uint32_t drive, int mode) {
  static const int commands[2] = {Cmd_Side_B_A, Cmd_Side_B_B};
  static uint32_t* settings[2] = {&Menu_Read_Side_B_State[0], &Menu_Read_Side_B_State[1]};
  Drive_Toggle(drive, mode, commands, settings, Core_Disk_Read_Side_B);
}

void Menu_Toggle_Disk_Backup(uint32_t drive, int mode) {
  static const int commands[2] = {Cmd_Backup_A, Cmd_Backup_B};
  static uint32_t* settings[2] = {&Setting_Backup_Floppy_A, &Setting_Backup_Floppy_B};
  Drive_Toggle(drive, mode, commands, settings, Core_Disk_Backup);
}

void Menu_Toggle_Disk_Protection(uint32_t drive, int mode) {
  static const int commands[2] = {Cmd_Protection_A, Cmd_Protection_B};
  static uint32_t* settings[2] = {&Setting_Protected_Floppy_A, &Setting_Protected_Floppy_B};
  Drive_Toggle(drive, mode, commands, settings, Core_Disk_Set_Write_Protection);
}

void Menu_Toggle_Tape_Backup(int mode) {
  uint32_t ticked = 0;
  if (Apply_Tick(Popup_Tape, Cmd_Tape_Backup, mode, &ticked)) Setting_Backup_Tape = static_cast<uint8_t>(ticked);
}

void Menu_Toggle_Tape_Protection(int mode) {
  uint32_t ticked = 0;
  if (Apply_Tick(Popup_Tape, Cmd_Tape_Protection, mode, &ticked)) Setting_Protected_Tape = static_cast<uint8_t>(ticked);
}

void Menu_Set_Volume(int level) {
  if (!host::Menu_Has_Popup(App_Main_Window, Popup_Volume)) return;
  static constexpr struct {
    int level, command;
  } Items[] = {{10, Cmd_Volume_Max}, {8, Cmd_Volume_80}, {6, Cmd_Volume_60},
               {4, Cmd_Volume_40},   {2, Cmd_Volume_20}, {0, Cmd_Volume_Mute}};
  // Every volume tick is cleared first, so at most one stays on. A level missing from the table,
  // such as 5, leaves none ticked and Setting_Vol_Sound unchanged, but sound is still switched on.
  // Without the popup, nothing changes, sound included.
  for (const auto& item : Items) host::Menu_Check(App_Main_Window, item.command, false);
  Window_Emu.set_sound_enabled(1);
  for (const auto& item : Items) {
    if (item.level == level) {
      host::Menu_Check(App_Main_Window, item.command, true);
      Setting_Vol_Sound = static_cast<uint16_t>(level);
    }
  }
}

void Menu_Status_Bar_Set_Text(int part, std::string text) {
  host::Status_Set_Text(App_Main_Window, Main_Status_Id, part, text);
}

void Menu_Reset_Side_B(uint32_t drive) {
  if (drive > 1) return;
  const int command = drive == 0 ? Cmd_Side_B_A : Cmd_Side_B_B;
  // Side B is offered only for a disk that has a file, two sides, and at most 42 tracks in drive A
  // or 40 in drive B. The item is always unticked and the core told to read side A.
  const int most_tracks = drive == 0 ? 42 : 40;
  const bool usable = !Drive_File_Path[drive].empty() && Drive_Info_Sides[drive] == 2 &&
                      Drive_Info_Tracks[drive] <= most_tracks;
  host::Menu_Enable(App_Main_Window, command, usable);
  host::Menu_Check(App_Main_Window, command, false);
  Menu_Read_Side_B_State[drive] = 0;
  Core_Disk_Read_Side_B(0, drive);
}

void Menu_Initialize_Window() {
  // Setting_Language 0 picks one menu and any other value picks the other. When none loads, the
  // toggles below find no popup, leave the settings as stored and still hand them to the core.
  if (auto menu = host::Load_Menu(Setting_Language == 0 ? 163 : 165)) host::Menu_Attach(App_Main_Window, *menu);

  Menu_Check_Autoload_Disk(Setting_Autoload_Floppy);
  host::Menu_Check(App_Main_Window, Cmd_Autoload_Tape, Setting_Autoload_Tape == 1);
  for (uint32_t drive = 0; drive < 2; ++drive) {
    // The ticks are the disk's: an empty drive has nothing protected or backed up.
    const bool disk = Drive_Image_Buffer[drive] != nullptr;
    const uint32_t backup = drive == 0 ? Setting_Backup_Floppy_A : Setting_Backup_Floppy_B;
    const uint32_t protection = drive == 0 ? Setting_Protected_Floppy_A : Setting_Protected_Floppy_B;
    // An empty drive clears the tick. When the popup exists, that also writes 0 into the stored
    // backup or protection setting.
    Menu_Toggle_Disk_Backup(drive, disk && backup == 1 ? 1 : 2);
    Menu_Toggle_Disk_Protection(drive, disk && protection == 1 ? 1 : 2);
  }
  // Any value but 0 protects the tape (REC refuses it): the tick says so.
  Menu_Toggle_Tape_Protection(Setting_Protected_Tape != 0 ? 1 : 2);
  // Unlike protection, only the value 1 ticks the tape backup.
  Menu_Toggle_Tape_Backup(Setting_Backup_Tape == 1 ? 1 : 2);

  Menu_Toolbar_Tips();
  Menu_Toolbar_Joystick_Image();
  Menu_Toolbar_Keyboard_Image();
  Menu_Toolbar_Tape_Image(1);
  Menu_Toolbar_Play_Image();
  Menu_Toolbar_Stop_Image();
  Menu_Toolbar_Rec_Image();
  Menu_Toolbar_Fast_Forward_Image();
  Menu_Toolbar_Rewind_Image();
  Menu_Toolbar_Drive_Image(0, 0);
  Menu_Toolbar_Drive_Image(1, 0);
  // The Tools and Unused buttons always show the greyed image.
  host::Toolbar_Set_Image(App_Main_Window, Main_Toolbar_Id, Cmd_Tools, Toolbar_Greyed_Image);
  host::Toolbar_Set_Image(App_Main_Window, Main_Toolbar_Id, Cmd_Unused, Toolbar_Greyed_Image);
  Menu_Set_Volume(Setting_Vol_Sound);
  Menu_Toolbar_Volume_Image(Window_Emu.sound_enabled(), Setting_Vol_Sound);
  // Cartridges go only into the Plus machines.
  const bool plus = Setting_Modele >= 4 && Setting_Modele <= 6;
  host::Toolbar_Set_Image(App_Main_Window, Main_Toolbar_Id, Cmd_Cartridge, plus ? 6 : Toolbar_Greyed_Image);
  host::Toolbar_Enable(App_Main_Window, Main_Toolbar_Id, Cmd_Cartridge, plus);

  // Each time the menu is built, both drives go back to reading side A, with the items enabled per
  // disk.
  Menu_Reset_Side_B(0);
  Menu_Reset_Side_B(1);
}
