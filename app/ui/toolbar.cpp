/*
 * Keeps the main window's toolbar in step with the emulator's state. A fixed table gives each of
 * the 24 buttons its command and starting picture, and each Menu_Toolbar_ routine swaps one
 * button's picture or enabled state through the host. The tape buttons are greyed on models
 * without a cassette port, whatever their state; the drive buttons follow the drive settings.
 * Menu_Create_Toolbar must run first, since every other routine addresses the control it adds.
 */
#include "app/ui/toolbar.h"

#include "app/base/format.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/tape_transport.h"
#include "app/media/media.h"
#include "app/ui/main_window.h"
#include "core/Core.h"
#include "host/host.h"

namespace {

// Each entry's picture number equals its position, so a routine that puts a button back to its
// plain look reuses that number (19 for the keyboard, 18 for the joystick). The three entries with
// command -1 get no tip.
const host::Toolbar_Button Buttons[Toolbar_Button_Count] = {
    {Cmd_Restart, 0, true},        {Cmd_Pause, 1, true},   {Cmd_Sound, 2, true},     {Cmd_Snapshot, 3, true},
    {Cmd_CSL, 4, true},            {Cmd_File, 5, true},    {Cmd_Cartridge, 6, true}, {Cmd_Drive_A, 7, true},
    {Cmd_Drive_B, 8, true},        {Cmd_Tape, 9, true},    {Cmd_Rec, 10, true},      {Cmd_Play, 11, true},
    {Cmd_Stop, 12, true},          {Cmd_Rewind, 13, true}, {Cmd_Fast_Forward, 14, true}, {-1, 15, false},
    {-1, 16, false},               {-1, 17, false},        {Cmd_Joystick, 18, true}, {Cmd_Keyboard, 19, true},
    {Cmd_Unused, 20, false},       {Cmd_Settings, 21, true}, {Cmd_Tools, 22, false}, {Cmd_About, 23, true},
};

void Set(int command, int image) { host::Toolbar_Set_Image(App_Main_Window, Main_Toolbar_Id, command, image); }
void Enable(int command, bool on) { host::Toolbar_Enable(App_Main_Window, Main_Toolbar_Id, command, on); }
void Grey(int command) {
  Set(command, Toolbar_Greyed_Image);
  Enable(command, false);
}

// The 6128 Plus and the GX4000 have no cassette port.
bool No_Tape_Port() { return Setting_Modele == 4 || Setting_Modele == 6; }

// The transport buttons share one rule: greyed without a port, else the lit picture
// while their state holds.
void Transport_Image(int command, uint32_t state, int lit, int plain) {
  if (No_Tape_Port()) {
    Grey(command);
    return;
  }
  Enable(command, true);
  Set(command, state ? lit : plain);
}

}  // namespace

const host::Toolbar_Button* Toolbar_Start_Buttons() { return Buttons; }

bool Menu_Create_Toolbar(host::Window parent) {
  // A toolbar that cannot be made ends the program: the error box, then host::Quit(1).
  if (!host::Control_Add(parent, {Main_Toolbar_Id, host::Kind::Toolbar, "", 0, 0, 768, Main_Toolbar_Height})) {
    App_Show_Error_Box(parent, "Création de la barre d'état\nL'application va se terminer");
    host::Quit(1);
    return false;
  }
  host::Toolbar_Set_Buttons(parent, Main_Toolbar_Id, std::vector<host::Toolbar_Button>(std::begin(Buttons), std::end(Buttons)));
  // The tape counter panel sits over the toolbar at x 465, 60 by 30, and starts hidden; start-up
  // shows it once a tape is loaded.
  if (!host::Control_Add(parent, {Main_Tape_Window_Id, host::Kind::Drawing_Panel, "", 465, 1, 60, 30})) {
    return false;
  }
  host::Control_Show(parent, Main_Tape_Window_Id, false);
  return true;
}

void Menu_Toolbar_Tips() {
  for (const host::Toolbar_Button& b : Buttons) {
    if (b.command < 0) continue;
    // The string table holds each button's tip under its command id.
    host::Toolbar_Set_Tip(App_Main_Window, Main_Toolbar_Id, b.command, host::Load_String(b.command, Setting_Language));
  }
}

void Menu_Toolbar_Volume_Image(uint32_t on, int level) {
  // With sound off the picture is 43 at any level. With sound on, levels 0 to 10 in steps of 2
  // each pick a picture, and level 10 gives 2, the starting picture. An odd or out-of-range level
  // leaves the picture unchanged.
  if (on != 1) {
    Set(Cmd_Sound, 43);
    return;
  }
  switch (level) {
    case 0: Set(Cmd_Sound, 49); break;
    case 2: Set(Cmd_Sound, 47); break;
    case 4: Set(Cmd_Sound, 46); break;
    case 6: Set(Cmd_Sound, 45); break;
    case 8: Set(Cmd_Sound, 44); break;
    case 10: Set(Cmd_Sound, 2); break;
    default: break;
  }
}

void Menu_Toolbar_Keyboard_Image() { Set(Cmd_Keyboard, Setting_Mapping_Clavier != 0 ? 19 : 42); }

void Menu_Toolbar_Joystick_Image() {
  Set(Cmd_Joystick, Setting_Mapping_Joystick != 0 ? 41 : Joystick_Mode.load() != 0 ? 40 : 18);
}

void Menu_Toolbar_Rec_Image() { Transport_Image(Cmd_Rec, Tape_Rec_State, 34, 10); }
void Menu_Toolbar_Play_Image() { Transport_Image(Cmd_Play, Tape_Play_State, 35, 11); }
void Menu_Toolbar_Stop_Image() { Transport_Image(Cmd_Stop, Tape_Stop_State, 36, 12); }
void Menu_Toolbar_Rewind_Image() { Transport_Image(Cmd_Rewind, Tape_Rewind_State, 37, 13); }
void Menu_Toolbar_Fast_Forward_Image() { Transport_Image(Cmd_Fast_Forward, Tape_Fast_Forward_State, 38, 14); }

void Menu_Toolbar_Tape_Image(int force) {
  if (No_Tape_Port()) {
    Grey(Cmd_Tape);
    return;
  }
  Enable(Cmd_Tape, true);
  uint8_t state = 0;
  if (force == 1) {
    // The motor line belongs to the running machine.
    Emu_With_Machine_Held([&state] { state = Core_Tape_State(); });
  } else if (!Emu_Tape_State_Shown(&state)) {
    // The periodic refresh takes what the emulation thread saw: it never waits for it.
    return;
  }
  // A periodic refresh that sees the same state sets nothing, while a forced call always redraws.
  // A state of 5 or more sets no picture but is still recorded as the last state.
  if (state == Tape_Image_Last_State && force != 1) return;
  static constexpr int Pictures[5] = {9, 30, 31, 32, 29};
  if (state < 5) Set(Cmd_Tape, Pictures[state]);
  Tape_Image_Last_State = state;
}

void Menu_Toolbar_Drive_Image(uint32_t drive, int activity) {
  if (drive > 1) return;
  const int command = drive == 0 ? Cmd_Drive_A : Cmd_Drive_B;
  Enable(command, true);
  // The button is enabled first, then greyed again when no drive is active or, for drive B, when
  // Setting_Floppy_B_State is not 1.
  if (Setting_Active_Drive == 0 || (drive == 1 && Setting_Floppy_B_State != 1)) {
    Grey(command);
    return;
  }
  if (activity < 0 || activity > 3) return;
  // By activity, then empty drive or drive holding an image.
  static constexpr int Drive_A[4][2] = {{7, 24}, {27, 25}, {26, 26}, {28, 28}};
  static constexpr int Drive_B[4][2] = {{8, 50}, {53, 51}, {52, 52}, {54, 54}};
  // Column 1 is used when the drive holds an image. Idle drive A shows 7 when empty and 24 when
  // loaded; activities 2 and 3 show one picture either way.
  const int held = Drive_Image_Buffer[drive] != nullptr ? 1 : 0;
  Set(command, drive == 0 ? Drive_A[activity][held] : Drive_B[activity][held]);
}
