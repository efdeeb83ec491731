// The PSG test bench (dialog 150): the user plays the emulated sound generator by itself,
// with its tone periods, levels, noise, envelope period and shape, mixer and raw
// registers R0 to R13. PLAY starts the sound voices, the bench's own 1 MHz clock, the
// scopes' display thread and a 750 ms timer showing the measured clock rate; STOP or
// closing ends all of it. Open it with the emulation stopped: it drives the generator.
#pragma once

#include <string>

#include "host/ui.h"

enum : int {
  PSG_Dialog_Id = 150,
  PSG_Tone_Check_A = 1075, PSG_Tone_Check_B = 1085, PSG_Tone_Check_C = 1091,
  PSG_Period_A = 1073, PSG_Period_B = 1086, PSG_Period_C = 1092,
  PSG_Period_Bar_A = 1074, PSG_Period_Bar_B = 1087, PSG_Period_Bar_C = 1093,
  PSG_Noise_Check_A = 1081, PSG_Noise_Check_B = 1099, PSG_Noise_Check_C = 1102,
  PSG_Fixed_A = 1078, PSG_Fixed_B = 1090, PSG_Fixed_C = 1096,
  PSG_Level_A = 1076, PSG_Level_B = 1088, PSG_Level_C = 1094,
  PSG_Level_Bar_A = 1077, PSG_Level_Bar_B = 1089, PSG_Level_Bar_C = 1095,
  PSG_Voice_Panel_A = 1084, PSG_Voice_Panel_B = 1107, PSG_Voice_Panel_C = 1108,
  PSG_Noise_Period = 1097, PSG_Noise_Bar = 1098,
  PSG_Envelope_Period = 1116, PSG_Envelope_Bar = 1117, PSG_Envelope_Panel = 1127,
  PSG_Shape_0_3 = 1115, PSG_Shape_4_7 = 1118,
  PSG_Play = 1072, PSG_Stop = 1079, PSG_Mono = 1128, PSG_Stereo = 1129, PSG_Status = 1083,
};
// The register fields R0 to R13.
extern const int PSG_Register_Fields[14];

// Runs the dialog, modal over the owner; returns when it is closed.
int DBox_Emulation_PSG(host::Window owner);
// Writes the status line (from any thread).
void Debug_PSG_Set_Status(const std::string& text);
// Stops the clock and display threads, the timer and the sound; nothing when not playing.
void Debug_PSG_Stop();
// TIMER PSG exists (between PLAY and STOP).
bool Debug_PSG_Timer_Active();
// The status line's text for the counters' growth over `elapsed_ns`.
std::string Debug_PSG_Rate_Text(uint64_t microseconds, uint64_t steps, int64_t elapsed_ns);
