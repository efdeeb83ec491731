// The front end's copies of what the core holds in its drives and its cassette deck, kept
// for the menus, the toolbar, the tape counter and the writers, and the tape transport's
// 50 ms step: winding in steps and the counter text.
#pragma once

#include <cstdint>
#include <string>

#include "core/Core.h"

// Counts the 50 ms steps while winding; a winding step every fifth.
extern uint16_t Tape_Wind_Divider;
// Per drive, as the core last reported it.
extern const uint8_t* Drive_Image_Buffer[2];
extern uint32_t Drive_Image_Buffer_Size[2];
extern uint8_t Drive_Info_Tracks[2];
extern uint8_t Drive_Info_Sides[2];
extern uint32_t Menu_Read_Side_B_State[2];
extern uint32_t Drive_Info_Written[2];

extern const uint8_t* Tape_Image_Buffer;  // the core's WAV image of a CDT
extern uint32_t Tape_Image_Buffer_Size;
extern uint32_t Tape_Loaded;

// Tape transport as the toolbar drives it.
extern uint32_t Tape_Play_State;
extern uint32_t Tape_Rec_State;
extern uint32_t Tape_Stop_State;
extern uint32_t Tape_Rewind_State;
extern uint32_t Tape_Fast_Forward_State;
extern uint16_t Tape_Image_Last_State;

// The drive's image, size, file name, geometry and flags as the core reports them. An
// empty drive leaves no name or size behind (the core keeps the last ones for display).
void Emu_Refresh_Drive_Info(uint32_t drive);
// The same copies taken from a disk info the core has just given (a load or a new blank disk).
void Emu_Set_Drive_Info(uint32_t drive, const DiskInfo& info);
// The deck's image, size, PLAY and REC states and name; Tape_Loaded follows the image.
void Emu_Refresh_Tape_Info();

// One 50 ms step (UI thread): fast forward or rewind winds one step every 250 ms and
// stops by itself at the end or the start of the tape; then the counter is shown.
void Emu_Tape_Transport_Tick();
// Emulation thread, at a frame's end with the machine not paused: the deck's counter,
// name and state taken for the window thread, while a tape is shown.
void Emu_Publish_Tape_View();
// The deck's state code (Core_Tape_State) as last seen, without waiting for the machine;
// false before the emulation thread has seen the deck once.
bool Emu_Tape_State_Shown(uint8_t* state);
// "007/120\r\n" and the name of the file under the head: position and length with at
// least three digits.
std::string Tape_Counter_Text(uint16_t position, uint16_t length, const std::string& name);
// The counter's last text (empty before the first step).
std::string Tape_Counter_Shown();
