// Recording what is typed on the emulated keyboard as a CSL script: once a frame the
// emulation thread notes the keyboard rows 0 to 9 when they changed, with the machine's
// 1 MHz counter; at the end the notes become "wait" and "keyboard_write" lines that the
// runner plays back with the same timing.
#pragma once

#include <cstdint>
#include <filesystem>

// CSL_Recording, 1 while recording.
#include "app/machine/status_timers.h"

// 8 bytes of counter, big-endian, then rows 0 to 9.
constexpr uint32_t CSL_Record_Entry_Size = 18;
constexpr uint32_t CSL_Record_Buffer_Size = 10000000;
constexpr uint32_t CSL_Record_Capacity = CSL_Record_Buffer_Size / CSL_Record_Entry_Size;  // 555,555

extern std::filesystem::path CSL_Record_Path;

// Asks for the script's file and takes the buffer; 1 when both are there, 0 when the
// dialog was cancelled or the buffer cannot be had (a console line and a box). On the
// window thread.
int CSL_Start_Recording();
// Writes the records as a script and releases the buffer: 1 written, 0 when the file
// cannot be written (a console line; the records are lost). Never while records are
// being added: the caller has cleared CSL_Recording, and the writing waits for an
// addition in progress.
int CSL_Write_Recording();
// The window's commands: start a recording when none is open (CSL_Recording 1 and the
// count at 0 on success), and stop one that is (CSL_Recording 0, then the file written).
void CSL_Begin_Recording();
void CSL_End_Recording();
// Records noted so far.
uint32_t CSL_Record_Count();
// The records a recording takes at most: CSL_Record_Capacity, or fewer (tests).
void CSL_Record_Limit(uint32_t records);

// On the emulation thread, once per frame: adds a record when rows 0 to 9 changed since
// the last frame seen. A full buffer takes nothing more (a console line says so once).
void CSL_Record_Frame();
