// The Plus ASIC's three sound DMA channels: once per scan line each enabled channel
// reads 16-bit instructions from base RAM (through the video fetch slot) and feeds the
// sound chip's registers without the Z80.
//
// What the Plus machine step calls, and when:
//   - phase 6 of each microsecond, while DMA_Active or DMA_Line_Request is 1:
//     ASIC_DMA_Step(ga, 0); during the I/O wait of a Z80 OUT, an extra step with the
//     cycle kind 1 (unprefixed) or 2 (prefixed), after restoring the channels saved at
//     phase 6;
//   - on a rising CRTC HSYNC (phase 8): DMA_Line_Request = 1;
//   - while DMA_Interrupt_Request is 1, at phases 9, 10 and 14: the channels'
//     DMA_Interrupt_Pending from DCSR bits 6, 5, 4 and /INT.
// The instruction fetch the step asks for (DMA_Fetch_Request) is made by the video
// fetch of CRTC type 3 (ASIC_Video_Fetch).
// Instruction words: 0000 rrrr dddd dddd LOAD, 0001 n PAUSE, 0010 n REPEAT,
// 0100 with bit 5 STOP, bit 4 INT, bit 0 LOOP; bits 12-14 may be combined.
#pragma once

#include <cstdint>

#include "core/chips/gate_array.h"

// Channel states.
enum : uint32_t {
  DMA_State_Fetch = 0,
  DMA_State_Fetched = 1,
  DMA_State_Sound_Write = 2,
  DMA_State_Pausing = 3,
  DMA_State_Line_Done = 5,
  DMA_State_Loop_Back = 6,
  DMA_State_Loop_Back_Then_Pause = 7,
};

// One step of the engine; cycleKind 0 regular, 1 / 2 extra step in an unprefixed /
// prefixed OUT's I/O wait (1 suppresses the lengthening by a concurrent PPI access).
void ASIC_DMA_Step(GateArrayState* ga, uint32_t cycleKind);
// A write into #6C00-#6C0F of the register page.
void ASIC_DMA_Register_Write(GateArrayState* ga, uint16_t address, uint8_t value);
// Channel registers and DCSR taken again from the page image (after a state load).
void ASIC_DMA_Rebuild(GateArrayState* ga);
void ASIC_DMA_Reset(GateArrayState* ga);
// The phase-6 copy of the channels and its return before an OUT's extra step.
inline void ASIC_DMA_Save_Channels(GateArrayState* ga) {
  for (int c = 0; c < 3; ++c) ga->DMA_Saved[c] = ga->DMA[c];
}
inline void ASIC_DMA_Restore_Channels(GateArrayState* ga) {
  for (int c = 0; c < 3; ++c) ga->DMA[c] = ga->DMA_Saved[c];
}
// 1 when any channel's interrupt is raised and not acknowledged.
inline uint32_t ASIC_DMA_Interrupt_Pending(const GateArrayState* ga) {
  return (ga->DMA[0].DMA_Interrupt_Pending | ga->DMA[1].DMA_Interrupt_Pending | ga->DMA[2].DMA_Interrupt_Pending) != 0 ? 1u
                                                                                                                     : 0u;
}
