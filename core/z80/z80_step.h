// The half-clock step as the machine loops call it, inlined at their call sites: the two
// commonest halves are served there, the rest go to Z80_Clock_Step. Internal to the core.
//   - a /WAIT stretch that goes on (its high half, or a low half that still finds /WAIT
//     low) changes nothing at all: no call is made;
//   - with nothing special pending, a half of an opcode fetch goes straight to the fetch,
//     a half past the fetch of an unprefixed instruction straight to its handler, and one
//     of a prefixed instruction straight to the dispatcher, without the full step's tests.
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
// A half past the fetch of a prefixed instruction with nothing special pending.
uint32_t Prefixed_Half(Z80State* c, uint16_t* unknownOpcode);

// T1 and T2 of an opcode fetch (T-state index 0 or 1) at clock level `hi`: a few pins
// and the index. Served where the step is called: the machine calls it at a fixed phase of
// its microsecond, where a fetch's T-state seldom varies, so the test of the T-state is
// one the processor learns per call site.
[[gnu::always_inline]] inline void Fetch_T1_T2(Z80State* c, uint16_t* unknownOpcode, bool hi) {
  if (c->T_State_Index == 0) {
    if (hi) {
      if (unknownOpcode) *unknownOpcode = 0;
      c->Cycle_Done = 0;
      c->Instruction_Finished = 0;
      c->M1_Pin = 0;
      c->EI_DI_Block = 0;
      Z80_Set_Address_Word(c, c->PC);
    } else {
      c->RD_Pin = 0;
      c->MREQ_Pin = 0;
      c->T_State_Index = 1;
    }
  } else if (!hi) {
    if (*c->WAIT_Link == 0) c->Wait_Hold = 1;
    c->T_State_Index = 2;
  }
}

// No /WAIT stretch, NMI or acknowledge sequence runs and /BUSRQ is high.
[[gnu::always_inline]] inline bool Plain_Sequence(const Z80State* c) {
  constexpr uint64_t busrq_high = uint64_t{1} << 32;  // INT_Acknowledge 0, BUSRQ_Pin 1
  return (c->Entry_Words[0] | (c->Entry_Words[1] ^ busrq_high)) == 0;
}
}  // namespace z80

// `clockLevel`: the level CLK_Link points at, which a caller that has just toggled it
// holds in a register already.
[[gnu::always_inline]] inline uint32_t Z80_Clock_Step_Inline(Z80State* c, uint16_t* unknownOpcode,
                                                             uint32_t clockLevel) {
  if (z80::Plain_Sequence(c)) {
    c->Half_High = clockLevel;
    const uint16_t held_and_prefix = c->Held_And_Prefix;
    if ((held_and_prefix & 0xFF) == 0) {
      if (c->T_State_Index < 2) {
        z80::Fetch_T1_T2(c, unknownOpcode, clockLevel != 0);
        return c->Instruction_Finished;
      }
      return z80::Fetch_Step(c, unknownOpcode);
    }
    if (held_and_prefix == 1) return z80::Plain_Half(c);  // held, no prefix
    return z80::Prefixed_Half(c, unknownOpcode);
  } else if (c->Wait_Hold != 0) {
    // The full step serves a stretch before anything else when no bus request is seen.
    if (c->BUSRQ_Pin == 1 && (clockLevel != 0 || *c->WAIT_Link == 0)) return c->Instruction_Finished;
  }
  return Z80_Clock_Step(c, unknownOpcode);
}

[[gnu::always_inline]] inline uint32_t Z80_Clock_Step_Inline(Z80State* c, uint16_t* unknownOpcode) {
  return Z80_Clock_Step_Inline(c, unknownOpcode, *c->CLK_Link);
}
