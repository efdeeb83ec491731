// The machine step of the classic machines (CRTC types 0, 1 and 2): the Gate Array seen
// as the board's clock and glue logic. Each 16 MHz tick is one sixteenth of a
// microsecond (GateArrayState::Phase); the Z80 gets a half clock on every even phase,
// its I/O and memory cycles are decoded from its pins once per cycle, and each chip gets
// its clock at fixed phases:
//
//   phase 0  : 1 MHz counter, /WAIT low, FDC bus tick, tape tick, CRTC character step
//   phase 1,2: type 1 sync events
//   phase 4  : sync events of the character, FDC internal tick
//   phase 5  : first video byte
//   phase 8  : PSG clock, CRTC half step, FDC bus tick
//   phase 12 : FDC internal tick, /WAIT high
//   phase 13 : second video byte
//
// and every tick ends with one sub-pixel through the pixel stage to the monitor.
// Hot path: no allocation, no lock, no string, no virtual call.
#pragma once

#include <atomic>
#include <cstdint>

struct GateArrayState;

// The pause handshake and the deferred internal-data request: set by the caller's
// thread, served (and cleared) by the emulation thread at an instruction end.
extern std::atomic<uint32_t> Pause_Request;
extern std::atomic<uint32_t> Emulation_Paused;
extern std::atomic<uint32_t> Internal_Data_Request;
// Deferred images written, counted after each is whole.
extern std::atomic<uint32_t> Internal_Data_Served;

// The internal-data image is written and read by the snapshot area's owner, which
// installs these hooks. Without them a request clears the buffer and a restore refuses.
using Internal_Data_Get_Function = uint32_t (*)(uint8_t* buffer, uint32_t length);
using Internal_Data_Set_Function = uint32_t (*)(const uint8_t* bytes, uint32_t length);
extern Internal_Data_Get_Function Snapshot_Get_Internal_Data_Hook;
extern Internal_Data_Set_Function Snapshot_Set_Internal_Data_Hook;

// One tick of the classic machine step for the configured CRTC type 0, 1 or 2.
void GA_Machine_Step(GateArrayState* ga, uint8_t* instructionDone, uint16_t* unknownOpcode);
// One tick of the Plus machines (CRTC type 3 inside the ASIC) and of a classic machine
// fitted with CRTC type 4 (core/machine/machine_plus.cpp).
void ASIC_Machine_Step(GateArrayState* ga, uint8_t* instructionDone, uint16_t* unknownOpcode);
void GA_Machine_Step_CRTC_4(GateArrayState* ga, uint8_t* instructionDone, uint16_t* unknownOpcode);
// Up to `ticks` of those steps in one call, ending after a tick that ended a frame or
// changed *unknownOpcode; *paused is set when the machine paused (that tick not counted).
uint32_t ASIC_Run_Slice(uint32_t ticks, uint8_t* instructionDone, uint16_t* unknownOpcode, bool* paused);
uint32_t GA_Run_Slice_CRTC_4(uint32_t ticks, uint8_t* instructionDone, uint16_t* unknownOpcode, bool* paused);

// Debug_Message_Buffer: the trace text of the last debug step.
constexpr int Debug_Message_Chars = 300;
extern char16_t Debug_Message_Buffer[Debug_Message_Chars];
