// The toolbar under the menu bar and the pictures that follow the state its buttons
// control: tape transport, drive lights, volume, keyboard and joystick mapping. The tape
// buttons are greyed on the models without a cassette port.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/resources.h"
#include "host/ui.h"

// Toolbar commands.
enum : int {
  Cmd_Restart = 990, Cmd_Settings = 992, Cmd_Drive_A = 995, Cmd_Drive_B = 996, Cmd_Tape = 997,
  Cmd_Rec = 998, Cmd_Play = 999, Cmd_Stop = 1000, Cmd_Rewind = 1001, Cmd_Fast_Forward = 1002,
  Cmd_Pause = 1003, Cmd_Tools = 1004, Cmd_About = 1005, Cmd_Keyboard = 1006, Cmd_Joystick = 1007,
  Cmd_Sound = 1008, Cmd_Snapshot = 1009, Cmd_Cartridge = 1010, Cmd_CSL = 1011, Cmd_File = 1012,
  Cmd_Unused = 1013,
};

// The picture of a greyed button (drawn as the button's own picture, greyed).
constexpr int Toolbar_Greyed_Image = host::Toolbar_Greyed_Image;
constexpr int Toolbar_Button_Count = 24;

// Tape transport as the toolbar drives it.
extern uint32_t Tape_Play_State;
extern uint32_t Tape_Rec_State;
extern uint32_t Tape_Stop_State;
extern uint32_t Tape_Rewind_State;
extern uint32_t Tape_Fast_Forward_State;
extern uint16_t Tape_Image_Last_State;
// 0 without a usable joystick, 1 digital, 2 analogue; set by the joystick detection and
// its dialog, read by the polling on the timer thread.
extern std::atomic<uint32_t> Joystick_Mode;

// The 24 buttons in toolbar order, each with its starting picture.
const host::Toolbar_Button* Toolbar_Start_Buttons();

// Adds the toolbar and the hidden tape counter window to the main window; false when
// either cannot be made (the caller then ends the program).
bool Menu_Create_Toolbar(host::Window parent);

// Each button's tip, naming its command in the chosen language.
void Menu_Toolbar_Tips();
void Menu_Toolbar_Volume_Image(uint32_t on, int level);
void Menu_Toolbar_Keyboard_Image();
void Menu_Toolbar_Joystick_Image();
void Menu_Toolbar_Rec_Image();
void Menu_Toolbar_Play_Image();
void Menu_Toolbar_Stop_Image();
void Menu_Toolbar_Rewind_Image();
void Menu_Toolbar_Fast_Forward_Image();
// Reads the deck's state with the machine held still (up to a frame's wait while it
// runs): for changes of the tape, not for a periodic refresh.
void Menu_Toolbar_Tape_Image(int force);
// activity 0 off, 1..3 the drive light's states; other values keep the picture.
void Menu_Toolbar_Drive_Image(uint32_t drive, int activity);
