// The joystick configuration: the search for the host's game controllers (the records
// the polling reads) and the dialog (164 French, 167 English) in which the user searches
// again, picks the controller, maps it onto keys with one of two layouts and switches
// the Plus machines' analogue mode. The dialog edits the live settings; Cancel puts back
// what they were when it opened, in the core too.
#pragma once

#include <cstdint>
#include <string>

#include "app/machine/joystick_poll.h"
#include "host/ui.h"

enum : int {
  Joystick_Dialog_French = 164,
  Joystick_Dialog_English = 167,
  Joystick_Search = 1380,
  Joystick_Key_Mapping = 1382,  // check
  Joystick_List = 1383,         // combo of the controllers
  Joystick_Count_Text = 1384,
  Joystick_Layout_Text = 1385,
  Joystick_Description = 1386,
  Joystick_Layout = 1387,       // combo of the two layouts
  Joystick_Analogue = 1388,     // check
  Joystick_Confirm = 1397,
  Joystick_Cancel = 1398,
};

// "Joystick 1" ... one name for every slot of the table.
extern const char* const Joystick_Name_Table[Joystick_Table_Size];

// A record with every number 0 and both names empty.
void Config_Joystick_Device_Init(JoystickDevice& device);
// Fills the table from the host's controllers (at most 16), without gaps; a controller
// that cannot be read twice over, or whose capabilities cannot be had, is left out.
// Returns the count of records.
uint32_t Config_Joystick_Enumerate();
// Enumerates and brings the joystick state in line: no controller, no joystick (mode 0,
// selection 0, every line released); otherwise a mode of 0 becomes 1 and a selection
// past the records is clamped. The core is told the mode.
void Config_Joystick_Detect();

// The texts of the dialog (language 0 French, else English).
std::string Joystick_Count_Label(uint32_t count, int language);
std::string Joystick_Device_Description(const JoystickDevice& device);
std::string Joystick_Mapping_Text(int language, int layout);

void DBox_Joystick(const host::Event& event);
// Runs the dialog of LANGUAGE on the UI thread; returns 1 (Confirm), 2 (Cancel, closed)
// or -1 when it cannot be made.
int App_Joystick_Dialog(host::Window owner);
