// The host's game controller as the CPC joystick. The controllers found are kept in a
// table of records (filled by the detection of the joystick dialog); every 50 ms the
// generic timer reads the selected one and turns its stick, hat and buttons into the
// seven joystick lines the emulated keyboard reads. Button 4 pauses, and while paused
// the stick steps through the rewind ring; both are done on the window thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "host/joystick.h"

struct JoystickDevice {
  uint16_t WinmmId = 0;  // the host's index of the controller
  std::string Name;
  std::string RegKey;
  uint16_t Mid = 0, Pid = 0;
  uint16_t Buttons = 0;
  uint32_t CentreX = 0, CentreY = 0;
  uint32_t DeadZoneX = 0, DeadZoneY = 0;
  uint16_t Axes = 0;
  uint32_t XMax = 0, YMax = 0;
  uint16_t HasPov = 0;
};

constexpr int Joystick_Table_Size = 16;
// The records, their count and the one in use: written by the detection on the window
// thread, read by the polling on the timer thread, both under Joystick_Table_Mutex.
extern JoystickDevice Joystick_Devices[Joystick_Table_Size];
extern uint16_t Joystick_Count;
extern uint16_t Joystick_Selected;
extern std::mutex Joystick_Table_Mutex;
// 0 without a usable joystick, 1 digital, 2 analogue; set by the joystick detection and
// its dialog, read by the polling on the timer thread.
extern std::atomic<uint32_t> Joystick_Mode;

// The report bytes handed to the core, one line each (1 active).
enum : int {
  Joystick_Byte_Fire_3 = 0, Joystick_Byte_Fire_2 = 1, Joystick_Byte_Fire_1 = 2, Joystick_Byte_Left = 3,
  Joystick_Byte_Right = 4, Joystick_Byte_Up = 5, Joystick_Byte_Down = 6,
};

// The lines of one reading: the stick against the centre and dead zone (signed, so a
// dead zone wider than the centre is no wrap-around), the hat only when the stick is
// centred (up below 4501 or above 31499 hundredths of a degree, right to 13500, down to
// 22500, left to 31499; 65535 centred), buttons 1, 2, 3 as fire 1, 2, 3. Every byte of
// `report` is written.
void Joystick_Report_Of(const JoystickDevice& device, const host::Joystick_State& state, uint8_t report[16]);

// One poll of the selected controller (nothing while Joystick_Mode is 0). Every line
// starts released, and stays so when the controller cannot be read (unplugged): no line
// is left held. Button 4 going down asks for a pause toggle once per press; while the
// machine is paused with the rewind ring on, left steps back and right forward. Those
// requests are posted to the window thread. A selection past the records is clamped to
// the last one.
void Emu_Poll_Joystick();
// Where the report goes: the core's joystick state (tests listen here).
extern void (*Joystick_Report_Writer)(const uint8_t report[16]);
// Forgets the button-4 latch (between runs and tests).
void Joystick_Poll_Reset();
