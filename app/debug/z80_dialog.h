// The Z80 instruction dialog (dialog 151): the user types register values and one
// instruction (up to three opcode bytes, each by hexadecimal value or by mnemonic, and the
// operands n, nn and (nn)) and runs it on the emulated processor. The dialog then shows
// the registers, flags and buses after execution, the bus signals of the first execution,
// a summary that checks the measured time, T-states and size against the instruction
// table, and the self-test's verdict. Open it with the emulation stopped: it drives the
// core's processor directly.
#pragma once

#include <cstdint>
#include <string>

#include "app/debug/bus_signal.h"
#include "host/ui.h"

// Control ids of dialog 151 the code and its tests name.
enum : int {
  Z80_Dialog_Id = 151,
  Z80_Field_A = 1130, Z80_Field_F = 1081, Z80_Field_B = 1131, Z80_Field_PC = 1148,
  Z80_Field_Opcode1 = 1145, Z80_List_Opcode1 = 1151,
  Z80_Field_Opcode2 = 1152, Z80_List_Opcode2 = 1153,
  Z80_Field_Opcode3 = 1212, Z80_List_Opcode3 = 1213,
  Z80_Field_N = 1208, Z80_Field_NN = 1185, Z80_Field_Memory = 1186,
  Z80_Instruction_Text = 1155, Z80_Execute_Button = 1154,
  Z80_Out_A = 1156, Z80_Out_F = 1083, Z80_Address_Bus = 1175, Z80_Data_Bus = 1207,
  Z80_Summary = 1205, Z80_Graph = 1176,
  Z80_Progress = 1214, Z80_Abort_Button = 1215,
};

// The instruction under test: byte 0 the first opcode, byte 1 the second, byte 3 the
// third of the DD CB and FD CB forms (byte 2 their displacement), then the operands
// the decode places behind them.
extern uint8_t Debug_Z80_Instruction_Bytes[10];
// The mnemonic with its operands of the last decode.
extern std::string Debug_Z80_Instruction_Text;

// Runs the dialog, modal over the owner; returns when it is closed.
int DBox_Emulation_CPU(host::Window owner);
// The executions of one timing run; tests lower it.
extern uint32_t Debug_Z80_Timing_Executions;
// True while a timing run of the open dialog is on its way (its worker thread runs or
// its results have not been shown yet).
bool Debug_Z80_Timing_Busy();

// The summary written after a run.
std::string Debug_Z80_Summary_Text(const BusSignalView& view, const std::string& instruction,
                                   const std::string& verdict);
