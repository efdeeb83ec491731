// The toolbar under the menu bar and the pictures that follow the state its buttons
// control: tape transport, drive lights, volume, keyboard and joystick mapping. The tape
// buttons are greyed on the models without a cassette port.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/base/window_ids.h"
#include "app/machine/joystick_poll.h"
#include "app/machine/tape_transport.h"
#include "host/resources.h"
#include "host/ui.h"

// The picture of a greyed button (drawn as the button's own picture, greyed).
constexpr int Toolbar_Greyed_Image = host::Toolbar_Greyed_Image;
constexpr int Toolbar_Button_Count = 24;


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
