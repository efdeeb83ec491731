// The half-clock step as the machine loops call it, inlined at their call sites: the two
// commonest halves are served there, the rest go to Z80_Clock_Step. Internal to the core.
//   - a /WAIT stretch that goes on (its high half, or a low half that still finds /WAIT
//     low) changes nothing at all: no call is made;
//   - with nothing special pending, a half of an opcode fetch goes straight to the fetch,
//     and a half past the fetch of an unprefixed instruction straight to its handler,
//     without the full step's tests.
// Every other half, and every caller outside the machine loops, takes Z80_Clock_Step, so
// each half does exactly what the full step does.
#pragma once

#include <array>
#include <cstdint>

#include "core/z80/z80.h"

namespace z80 {

using Handler = void (*)(Z80State*);
// Unprefixed opcodes, every entry set.
extern const std::array<Handler, 256> Plain_Handlers;

// The end of an instruction: the interrupt inputs are sampled.
void Instruction_End(Z80State* c);

// A half past the fetch of an unprefixed instruction with nothing special pending; returns
// Instruction_Finished. One function for every call site, so that the handler's indirect
// call is one branch the processor learns, not one per call site.
uint32_t Plain_Half(Z80State* c);
// A half of an opcode fetch with nothing special pending; returns Instruction_Finished.
uint32_t Fetch_Step(Z80State* c, uint16_t* unknownOpcode);

}  // namespace z80

[[gnu::always_inline]] inline uint32_t Z80_Clock_Step_Inline(Z80State* c, uint16_t* unknownOpcode) {
  const uint32_t special = c->NMI_Pending | c->INT_Acknowledge | (c->BUSRQ_Pin ^ 1u);
  if (c->Wait_Hold != 0) {
    // The full step serves a stretch before anything else when no bus request is seen.
    if (c->BUSRQ_Pin == 1 && (*c->CLK_Link != 0 || *c->WAIT_Link == 0)) return c->Instruction_Finished;
  } else if (special == 0) {
    if (c->Opcode_Held == 0) return z80::Fetch_Step(c, unknownOpcode);
    if (c->Prefix_State == Z80_Prefix_None) return z80::Plain_Half(c);
  }
  return Z80_Clock_Step(c, unknownOpcode);
}
