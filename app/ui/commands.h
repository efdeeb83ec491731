// The main window's vocabulary: what each menu item and toolbar button does, and what
// each key does besides reaching the emulated keyboard (pause, media, volume, speed,
// monitor, zoom). Everything runs on the window thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "app/machine/ssm_markers.h"
#include "app/machine/type_text.h"
#include "host/keys.h"

// ---- Key state ----------------------------------------------------------------------
extern uint16_t Key_Last_Code;
extern uint32_t Key_Last_Extended;
extern uint8_t Key_Down_Table[256];
extern uint32_t Key_Shift_Held;
// Codes sent for keypad *, +, -, /: bit 8 asks for Shift with the key.
extern uint16_t Keypad_Substitute[4];

// The keys that type *, +, -, / on the host layout, for the keypad keys.
void Keys_Init_Keypad_Substitutes(int layout_index);
// One key message of the main window.
void App_Key(const host::Key_Event& key);
// Every host key up in the emulated keyboard (focus lost while keys were held).
void App_Release_All_Keys();

// ---- Commands -----------------------------------------------------------------------
// Runs a menu or toolbar command; false for an id that is not a command of the window.
bool App_Command(int id);
// The sound state: volume VOL_SOUND / 10 when on, else 0, with its toolbar picture.
void App_Set_Sound_State(uint32_t on);
// The keyboard and joystick mappings of the core.
void App_Core_Mapping_Keyboard(bool on);
void App_Core_Mapping_Joystick(uint8_t mapping);
// The cartridge file of a BASIC item by COUNTRY, under the CPR folder.
std::string Cartridge_Name(int command, int country);
