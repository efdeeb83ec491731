// The CB, ED, DD/FD and DDCB/FDCB instruction groups. T-states are counted from the
// fetch of the opcode that follows the prefix (index 3 is its T4); the prefix byte was a
// 4-T-state unit of its own. The dispatcher clears the prefix state at the last low half
// of each of these instructions, so the end test reports them as whole instructions.
#include "core/z80/z80_alu.h"
#include "core/z80/z80_internal.h"

namespace z80 {
namespace {

// ==== CB group =========================================================================

// RLC r ... SRL r, BIT b,r, RES b,r, SET b,r: the work at T4 hi.
void Z80_Op_CB_R(Z80State* c) {
  if (!High_Half(c)) {
    Opcode_Step(c);
    return;
  }
  const uint8_t op = c->Opcode;
  const uint8_t b = (op >> 3) & 7;
  uint8_t& r = Reg(c, Reg_Of_Code[op & 7]);
  switch (op >> 6) {
    case 0:
      c->Z = r;
      Shift_By_Code(c, b, c->Z);
      r = c->Z;
      break;
    case 1: Z80_ALU_Bit_Flags(c, r, static_cast<uint8_t>(1 << b)); break;
    case 2: r = static_cast<uint8_t>(r & ~(1 << b)); break;
    default: r = static_cast<uint8_t>(r | (1 << b)); break;
  }
}

// Shifts, RES and SET on (HL): read, one internal T-state, write back.
void Z80_Op_CB_Mem_HL(Z80State* c) {
  // T4 decodes, T5-T7 read (HL) into Z, T8 is internal with the change made at its high half, and
  // T9-T11 write Z back to HL.
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (!hi) Opcode_Step(c);
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, HL(c), End_None, 0);
  } else if (i == 7) {
    if (hi) {
      const uint8_t op = c->Opcode;
      const uint8_t b = (op >> 3) & 7;
      switch (op >> 6) {
        // Only groups 0, 2 and 3 reach here, because Make_CB_Handlers routes BIT on (HL) to
        // Z80_Op_CB_BIT_N_Mem_HL, so default means SET.
        case 0: Shift_By_Code(c, b, c->Z); break;
        case 2: c->Z = static_cast<uint8_t>(c->Z & ~(1 << b)); break;
        default: c->Z = static_cast<uint8_t>(c->Z | (1 << b)); break;
      }
    } else {
      // No cycle helper runs at T8, so its low half marks the cycle done and advances the index by
      // hand.
      c->Cycle_Done = 1;
      ++c->T_State_Index;
    }
  } else {
    // Subtracting 8 makes T9..T11 steps 0..2 of the write of the changed byte.
    Z80_Memory_Write_Cycle(c, i - 8, c->Z, HL(c), End_Cycle);
  }
}

// BIT b,(HL): bits 3 and 5 come from the high byte of MEMPTR.
void Z80_Op_CB_BIT_N_Mem_HL(Z80State* c) {
  // Uses the same T5-T7 read as the other (HL) forms, then sets flags at T8; there is no
  // write-back.
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (!hi) Opcode_Step(c);
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, HL(c), End_None, 0);
  } else if (hi) {
    Z80_ALU_Bit_Flags(c, c->Z, static_cast<uint8_t>(1 << ((c->Opcode >> 3) & 7)));
    // Whatever Bit_Flags left in bits 5 and 3 is replaced by bits 13 and 11 of MEMPTR, e.g. MEMPTR
    // 0x2800 gives 0x28, so both flags end up set.
    F(c) = static_cast<uint8_t>((F(c) & ~(Z80_Flag_5 | Z80_Flag_3)) |
                                ((c->MEMPTR >> 8) & (Z80_Flag_5 | Z80_Flag_3)));
  } else {
    c->Cycle_Done = 1;
    ++c->T_State_Index;
  }
}

// Fills all 256 entries with no null slot: operand code 6 means (HL), and among those group 1
// (0x46, 0x4E ... 0x7E) is BIT.
constexpr std::array<Handler, 256> Make_CB_Handlers() {
  std::array<Handler, 256> t{};
  for (int op = 0; op < 256; ++op) {
    if ((op & 7) != 6) {
      t[op] = Z80_Op_CB_R;
    } else {
      t[op] = (op >> 6) == 1 ? Z80_Op_CB_BIT_N_Mem_HL : Z80_Op_CB_Mem_HL;
    }
  }
  return t;
}

// ==== ED group =========================================================================

inline void In_Flags(Z80State* c, uint8_t v) {
  // S, Z, 5, 3 and P/V come from SZ53P(v), and carry is the only old bit kept.
  F(c) = static_cast<uint8_t>(SZ53P(v) | (F(c) & Z80_Flag_C));
  Mark_Flags(c);
}

// T4 only decodes; T5-T7 are an I/O read from port BC into Z, stepped by i - 4.
void Z80_Op_ED_IN_R_C(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (!High_Half(c)) Opcode_Step(c);
    return;
  }
  Z80_IO_Read_Cycle(c, i - 4, &c->Z, BC(c), End_Cycle);
  // At T7 lo, once the read helper has run, MEMPTR becomes BC + 1 and the flags come from the byte
  // read, e.g. BC 0x10FE gives MEMPTR 0x10FF.
  if (i == 7 && !High_Half(c)) {
    c->MEMPTR = static_cast<uint16_t>(BC(c) + 1);
    In_Flags(c, c->Z);
    const uint8_t code = (c->Opcode >> 3) & 7;
    // Code 6 (ED 70) only sets flags; the byte is not stored.
    if (code != 6) Reg(c, Reg_Of_Code[code]) = c->Z;
  }
}

void Z80_Op_ED_OUT_C_R(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (High_Half(c)) {
      const uint8_t code = (c->Opcode >> 3) & 7;
      // Code 6 (ED 71) outputs 0 instead of a register.
      c->Z = code == 6 ? 0 : Reg(c, Reg_Of_Code[code]);
      // MEMPTR is set at T4 hi, before the write, to BC + 1; BC 0xFFFF wraps to 0.
      c->MEMPTR = static_cast<uint16_t>(BC(c) + 1);
    } else {
      Opcode_Step(c);
    }
    return;
  }
  Z80_IO_Write_Cycle(c, i - 4, c->Z, BC(c), End_Cycle);
}

// SBC HL,rr and ADC HL,rr: the low byte at T8, the high byte at T11.
void Z80_Op_ED_ADC_SBC_HL_RR(Z80State* c) {
  // T4 hi latches rr in W:Z and sets MEMPTR to HL + 1. T5-T11 are internal: the low bytes are
  // combined at T8 hi and the high bytes at T11 hi, and the carry left by the first feeds the
  // second.
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (hi) {
      // Passes opcode bits 7-4, which are 4 to 7 in this row range, to Get_RR.
      const uint16_t v = Get_RR(c, c->Opcode >> 4);
      c->W = static_cast<uint8_t>(v >> 8);
      c->Z = static_cast<uint8_t>(v);
      c->MEMPTR = static_cast<uint16_t>(HL(c) + 1);
    } else {
      Opcode_Step(c);
    }
    return;
  }
  // Bit 3 picks ADC (0x4A, 0x5A ...) over SBC (0x42, 0x52 ...).
  const bool add = (c->Opcode & 0x08) != 0;
  if (hi) {
    if (i == 7) {
      if (add) {
        Z80_ALU_Add8(c, c->Main_Registers[Z80_Reg_L], c->Z, F(c) & Z80_Flag_C, true);
      } else {
        Z80_ALU_Sub8(c, c->Main_Registers[Z80_Reg_L], c->Z, 1, 1, 0);
      }
    } else if (i == 10) {
      if (add) {
        // F(c) & Z80_Flag_C is the carry out of the low-byte step at T8.
        Z80_ALU_Add8(c, c->Main_Registers[Z80_Reg_H], c->W, F(c) & Z80_Flag_C, true);
      } else {
        Z80_ALU_Sub8(c, c->Main_Registers[Z80_Reg_H], c->W, 1, 1, 0);
      }
      // Zero must reflect the whole 16-bit result, so it overrides what the high-byte step set,
      // e.g. SBC with HL 0x0100, rr 0x0100 and no carry ends at 0x0000 and sets Z.
      F(c) = static_cast<uint8_t>((F(c) & ~Z80_Flag_Z) | (HL(c) == 0 ? Z80_Flag_Z : 0));
      Mark_Flags(c);
    }
    return;
  }
  // Low halves advance the index by hand; only T8 and T11, where the byte results land, also mark
  // Cycle_Done.
  if (i == 7 || i == 10) c->Cycle_Done = 1;
  ++c->T_State_Index;
}

// Reads nn from PC into Z, then W, over T5-T10. At T10 hi W:Z is reused to hold rr, then T11-T13
// write its low byte at nn and T14-T16 its high byte at nn + 1.
void Z80_Op_ED_LD_Mem_NN_RR(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (!hi) Opcode_Step(c);
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->PC, End_Operand, 0);
  } else if (i < 10) {
    Z80_Memory_Read_Cycle(c, i - 7, &c->W, c->PC, End_Operand, 0);
    if (i == 9 && hi) {
      // The address must be saved before W:Z is overwritten with rr a few lines down.
      c->Scratch_Address = WZ(c);
      c->MEMPTR = static_cast<uint16_t>(WZ(c) + 1);
      const uint16_t v = Get_RR(c, c->Opcode >> 4);
      c->Z = static_cast<uint8_t>(v);
      c->W = static_cast<uint8_t>(v >> 8);
    }
  } else if (i < 13) {
    Z80_Memory_Write_Cycle(c, i - 10, c->Z, c->Scratch_Address, End_Cycle);
    // Stepping after the first write's last high half sends the second write to nn + 1; nn 0xFFFF
    // wraps to 0.
    if (i == 12 && hi) ++c->Scratch_Address;
  } else {
    Z80_Memory_Write_Cycle(c, i - 13, c->W, c->Scratch_Address, End_Cycle);
  }
}

void Z80_Op_ED_LD_RR_Mem_NN(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (!hi) Opcode_Step(c);
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->PC, End_Operand, 0);
  } else if (i < 10) {
    Z80_Memory_Read_Cycle(c, i - 7, &c->W, c->PC, End_Operand, 0);
    if (i == 9 && hi) {
      c->Scratch_Address = WZ(c);
      c->MEMPTR = static_cast<uint16_t>(WZ(c) + 1);
    }
  } else if (i < 13) {
    Z80_Memory_Read_Cycle(c, i - 10, &c->Z, c->Scratch_Address, End_Cycle, 0);
    // The address is stepped at T13 lo, after the read helper has run for that half.
    if (i == 12 && !hi) ++c->Scratch_Address;
  } else {
    Z80_Memory_Read_Cycle(c, i - 13, &c->W, c->Scratch_Address, End_Cycle, 1);
    // rr changes only at T16 hi, once the high byte is in W.
    if (i == 15 && hi) Set_RR(c, c->Opcode >> 4, WZ(c));
  }
}

// Everything happens in T4: the high half computes, the low half goes to Opcode_Step.
void Z80_Op_ED_NEG(Z80State* c) {
  if (High_Half(c)) {
    uint8_t zero = 0;
    // Subtracting A from a local zero gives the flags of 0 - A, e.g. A 0x01 becomes 0xFF.
    Z80_ALU_Sub8(c, zero, A(c), 0, 1, 0);
    A(c) = zero;
  } else {
    Opcode_Step(c);
  }
}

// Every ED opcode 0x40-0x7F with low bits 5 lands here. It pops PC from SP, low byte then high,
// over T5-T10, and copies IFF2 into IFF1.
void Z80_Op_ED_RETN_RETI(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (!hi) Opcode_Step(c);
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->SP, End_Cycle, 0);
    // SP steps between the two reads so the second one sees the next byte, e.g. SP 0xFFFE pops
    // from 0xFFFE and 0xFFFF and ends at 0x0000.
    if (i == 6 && hi) ++c->SP;
  } else {
    Z80_Memory_Read_Cycle(c, i - 7, &c->W, c->SP, End_Cycle, 1);
    if (i == 9 && hi) {
      ++c->SP;
      c->PC = WZ(c);
      c->MEMPTR = WZ(c);
      c->IFF1 = c->IFF2;
    }
  }
}

void Z80_Op_ED_IM(Z80State* c) {
  if (High_Half(c)) {
    // Indexed by opcode bits 4-3: 0x46, 0x4E, 0x66 and 0x6E give 0; 0x56 and 0x76 give 1; 0x5E and
    // 0x7E give 2.
    constexpr uint8_t mode[4] = {0, 0, 1, 2};
    c->IM = mode[(c->Opcode >> 3) & 3];
  } else {
    Opcode_Step(c);
  }
}

void Z80_Op_ED_LD_I_R_A(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  // T4 does nothing in either half; the work falls in the next T-state, whose low half calls
  // Opcode_Step and advances the index by hand.
  if (i == 3) return;
  if (High_Half(c)) {
    // The only other opcode routed here is 0x4F, which loads R.
    if (c->Opcode == 0x47) {
      c->I = A(c);
    } else {
      c->R = A(c);
    }
  } else {
    Opcode_Step(c);
    ++c->T_State_Index;
  }
}

void Z80_Op_ED_LD_A_I_R(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) return;
  // INT_Link points at the interrupt input. A low level in either half leaves P/V clear.
  const bool int_low = *c->INT_Link == 0;
  if (High_Half(c)) {
    // 0x57 loads I; the only other opcode routed here, 0x5F, loads R.
    A(c) = c->Opcode == 0x57 ? c->I : c->R;
    const uint8_t a = A(c);
    F(c) = static_cast<uint8_t>((a & (Z80_Flag_S | Z80_Flag_5 | Z80_Flag_3)) | (a == 0 ? Z80_Flag_Z : 0) |
                                (c->IFF2 && !int_low ? Z80_Flag_PV : 0) | (F(c) & Z80_Flag_C));
    Mark_Flags(c);
  } else {
    Opcode_Step(c);
    // After the high half has copied IFF2, a low INT seen in the low half clears P/V again.
    if (int_low) {
      F(c) = static_cast<uint8_t>(F(c) & ~Z80_Flag_PV);
      Mark_Flags(c);
    }
    ++c->T_State_Index;
  }
}

// RRD (67) and RLD (6F).
void Z80_Op_ED_RRD_RLD(Z80State* c) {
  // T5-T7 read (HL) into Z and T8-T10 are internal. T11 hi swaps nibbles between A and Z, T11 lo
  // closes that cycle, and T12-T14 write Z back to HL.
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (!hi) Opcode_Step(c);
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, HL(c), End_Cycle, 0);
  } else if (i < 10) {
    Internal(c);
  } else if (i == 10) {
    if (hi) {
      c->MEMPTR = static_cast<uint16_t>(HL(c) + 1);
      const uint8_t a = A(c);
      const uint8_t m = c->Z;
      if (c->Opcode == 0x67) {
        // RRD example: A 0x12 and (HL) 0x34 give A 0x14 and (HL) 0x23.
        A(c) = static_cast<uint8_t>((a & 0xF0) | (m & 0x0F));
        c->Z = static_cast<uint8_t>(((a & 0x0F) << 4) | (m >> 4));
      } else {
        A(c) = static_cast<uint8_t>((a & 0xF0) | (m >> 4));
        // RLD example: A 0x12 and (HL) 0x34 give A 0x13 and (HL) 0x42, because the cast drops the
        // top nibble of m << 4.
        c->Z = static_cast<uint8_t>((m << 4) | (a & 0x0F));
      }
      In_Flags(c, A(c));
    } else {
      c->Cycle_Done = 1;
      ++c->T_State_Index;
    }
  } else {
    Z80_Memory_Write_Cycle(c, i - 11, c->Z, HL(c), End_Cycle);
  }
}

// The step direction of a block instruction: bit 3 of the opcode set means decrement.
inline int Block_Step(const Z80State* c) { return (c->Opcode & 0x08) ? -1 : 1; }
// Bit 4 set marks the repeating forms 0xB0-0xBB.
inline bool Block_Repeats(const Z80State* c) { return (c->Opcode & 0x10) != 0; }

// T12 lo of a block instruction: end here, or go round again after five more T-states.
inline void Block_Decide(Z80State* c, bool again) {
  c->Cycle_Done = 1;
  // Cycle_Done is set in both cases; only the non-repeating case moves the index, to the row's
  // T-state count.
  if (!again) c->T_State_Index = c->Current_Row.T_States;
}
// T13 to T17 of a repeating step. At T17 lo PC goes back to the ED byte and MEMPTR to
// that address + 1. The repeat leaves its own marks in F, as the processor computes the
// step's flags with the PC it is about to refetch: bits 3 and 5 are bits 11 and 13 of
// that PC, and the I/O forms also redo H and P/V for the next B.
inline void Block_Repeat_Tail(Z80State* c, uint8_t i, bool io) {
  // High halves do nothing. Each low half advances the index, and only T17 lo (index 16) applies
  // the repeat.
  if (High_Half(c)) return;
  ++c->T_State_Index;
  if (i != 16) return;
  c->Cycle_Done = 1;
  // E.g. PC 0x8002 goes back to 0x8000, and MEMPTR becomes 0x8001.
  c->PC = static_cast<uint16_t>(c->PC - 2);
  c->Block_Repeat = 1;
  c->MEMPTR = static_cast<uint16_t>(c->PC + 1);
  // E.g. PC 0x2800 has high byte 0x28 and sets both 5 and 3, while PC 0x0800 sets only 3.
  uint8_t f = static_cast<uint8_t>((F(c) & ~(Z80_Flag_5 | Z80_Flag_3)) |
                                   ((c->PC >> 8) & (Z80_Flag_5 | Z80_Flag_3)));
  if (io) {
    const uint8_t b = c->Main_Registers[Z80_Reg_B];
    auto flip_pv = [&](uint8_t v) {
      if (!Parity_Even[v & 7]) f ^= Z80_Flag_PV;
    };
    // With carry set, H is recomputed and P/V adjusted from B moved one step: down when bit 7 of
    // the moved byte is set, up otherwise. E.g. B 0x10 going down gives 0x0F, whose low bits 7
    // have odd parity, so P/V flips and H is set. Without carry only P/V is adjusted, from B's own
    // low three bits.
    if (f & Z80_Flag_C) {
      f = static_cast<uint8_t>(f & ~Z80_Flag_H);
      if (c->Z & 0x80) {
        flip_pv(static_cast<uint8_t>(b - 1));
        if ((b & 0x0F) == 0x00) f |= Z80_Flag_H;
      } else {
        flip_pv(static_cast<uint8_t>(b + 1));
        if ((b & 0x0F) == 0x0F) f |= Z80_Flag_H;
      }
    } else {
      flip_pv(b);
    }
  }
  F(c) = f;
  Mark_Flags(c);
}

// Flags of INI, IND, OUTI, OUTD and their repeating forms from k and the new B.
inline void Block_IO_Flags(Z80State* c, unsigned k) {
  // k is the moved byte plus the stepped C or the new L. k above 255 sets both H and C, e.g. 0xF0
  // + 0x20 = 0x110.
  const uint8_t b = c->Main_Registers[Z80_Reg_B];
  uint8_t f = static_cast<uint8_t>((b & (Z80_Flag_S | Z80_Flag_5 | Z80_Flag_3)) | (b == 0 ? Z80_Flag_Z : 0));
  if (k > 255) f |= Z80_Flag_H | Z80_Flag_C;
  // P/V is the parity of (k & 7) XOR the already decremented B.
  if (Parity_Even[static_cast<uint8_t>((k & 7) ^ b)]) f |= Z80_Flag_PV;
  // N copies bit 7 of the moved byte.
  if (c->Z & 0x80) f |= Z80_Flag_N;
  F(c) = f;
  Mark_Flags(c);
}

// T4 hi latches HL as the source, T5-T7 read it into Z, T8-T10 write Z at DE, T11 decrements BC,
// and T12 sets flags and decides. Repeating forms then run T13-T17 in Block_Repeat_Tail.
void Z80_Op_ED_LDI_LDD(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  const int d = Block_Step(c);
  if (i == 3) {
    if (hi) {
      c->Scratch_Address = HL(c);
    } else {
      Opcode_Step(c);
    }
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->Scratch_Address, End_Cycle, 0);
    if (i == 6 && hi) {
      // HL steps as soon as the read ends, and the address switches to DE for the write.
      Set_Pair(c, Z80_Reg_H, Z80_Reg_L, static_cast<uint16_t>(HL(c) + d));
      c->Scratch_Address = DE(c);
      // W holds byte + A; its bits 3 and 1 become flags 3 and 5 at T12, e.g. 0x0A sets both.
      c->W = static_cast<uint8_t>(c->Z + A(c));
    }
  } else if (i < 10) {
    Z80_Memory_Write_Cycle(c, i - 7, c->Z, c->Scratch_Address, End_None);
    if (i == 9 && hi) Set_Pair(c, Z80_Reg_D, Z80_Reg_E, static_cast<uint16_t>(DE(c) + d));
  } else if (i == 10) {
    if (hi) {
      Set_Pair(c, Z80_Reg_B, Z80_Reg_C, static_cast<uint16_t>(BC(c) - 1));
    } else {
      ++c->T_State_Index;
    }
  } else if (i == 11) {
    // BC was already decremented at T11 hi, so a step entered with BC 1 does not repeat.
    const bool again = Block_Repeats(c) && BC(c) != 0;
    if (hi) {
      // S, Z and C are kept, H and N end clear, and P/V means BC is still non-zero.
      F(c) = static_cast<uint8_t>((F(c) & (Z80_Flag_S | Z80_Flag_Z | Z80_Flag_C)) |
                                  (BC(c) != 0 ? Z80_Flag_PV : 0) | (c->W & Z80_Flag_3) |
                                  ((c->W << 4) & Z80_Flag_5));
      Mark_Flags(c);
    } else {
      ++c->T_State_Index;
      Block_Decide(c, again);
    }
  } else {
    Block_Repeat_Tail(c, i, false);
  }
}

void Z80_Op_ED_CPI_CPD(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  const int d = Block_Step(c);
  if (i == 3) {
    if (hi) {
      c->Scratch_Address = HL(c);
    } else {
      Opcode_Step(c);
    }
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->Scratch_Address, End_Cycle, 0);
    if (i == 6 && hi) {
      Set_Pair(c, Z80_Reg_H, Z80_Reg_L, static_cast<uint16_t>(HL(c) + d));
      // MEMPTR moves one step in the same direction as HL each time.
      c->MEMPTR = static_cast<uint16_t>(c->MEMPTR + d);
    }
  } else if (i < 10) {
    Internal(c);
  } else if (i == 10) {
    if (hi) {
      Set_Pair(c, Z80_Reg_B, Z80_Reg_C, static_cast<uint16_t>(BC(c) - 1));
    } else {
      ++c->T_State_Index;
    }
  } else if (i == 11) {
    if (hi) {
      uint8_t a = A(c);
      // Sub8 works on a local copy of A, so A itself never changes.
      Z80_ALU_Sub8(c, a, c->Z, 0, 0, 1);
      const uint8_t half = (F(c) & Z80_Flag_H) ? 1 : 0;
      // W = A - byte - H, and its bits 3 and 1 give flags 3 and 5, e.g. A 0x10, byte 0x01 with H
      // set gives 0x0E.
      c->W = static_cast<uint8_t>(A(c) - half - c->Z);
      F(c) = static_cast<uint8_t>((F(c) & ~(Z80_Flag_PV | Z80_Flag_5 | Z80_Flag_3)) |
                                  (BC(c) != 0 ? Z80_Flag_PV : 0) | (c->W & Z80_Flag_3) |
                                  ((c->W << 4) & Z80_Flag_5));
      Mark_Flags(c);
    } else {
      ++c->T_State_Index;
      // Repeats only while BC is non-zero and no match was found, that is while Z is clear.
      Block_Decide(c, Block_Repeats(c) && BC(c) != 0 && !(F(c) & Z80_Flag_Z));
    }
  } else {
    Block_Repeat_Tail(c, i, false);
  }
}

void Z80_Op_ED_INI_IND(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  const int d = Block_Step(c);
  // T4 does nothing. T5 hi latches HL, and T5 lo calls Opcode_Step and advances by hand. T6-T9 are
  // a four-step I/O read from BC, and T10-T12 write the byte at HL.
  if (i == 3) return;
  if (i == 4) {
    if (hi) {
      c->Scratch_Address = HL(c);
    } else {
      Opcode_Step(c);
      ++c->T_State_Index;
    }
  } else if (i < 9) {
    Z80_IO_Read_Cycle(c, i - 5, &c->Z, BC(c), End_Cycle);
    if (i == 8 && hi) {
      // MEMPTR is taken from BC before B is decremented, so it is the port address plus or minus
      // one.
      c->MEMPTR = static_cast<uint16_t>(BC(c) + d);
      --c->Main_Registers[Z80_Reg_B];
    }
  } else if (i < 12) {
    Z80_Memory_Write_Cycle(c, i - 9, c->Z, c->Scratch_Address, End_Cycle);
    if (i == 11) {
      if (hi) {
        Set_Pair(c, Z80_Reg_H, Z80_Reg_L, static_cast<uint16_t>(HL(c) + d));
        // C is stepped in the instruction's direction and kept to 8 bits, e.g. INI with C 0xFF
        // adds 0x00 to the byte.
        Block_IO_Flags(c, c->Z + ((c->Main_Registers[Z80_Reg_C] + d) & 0xFF));
      } else {
        // The decision at T12 lo uses the decremented B.
        Block_Decide(c, Block_Repeats(c) && c->Main_Registers[Z80_Reg_B] != 0);
      }
    }
  } else {
    Block_Repeat_Tail(c, i, true);
  }
}

void Z80_Op_ED_OUTI_OUTD(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  const int d = Block_Step(c);
  // (HL) is read over T6-T8 and B is decremented before the port write, so the port address
  // carries the new B. The write runs over T9-T12.
  if (i == 3) return;
  if (i == 4) {
    if (hi) {
      c->Scratch_Address = HL(c);
    } else {
      Opcode_Step(c);
      ++c->T_State_Index;
    }
  } else if (i < 8) {
    Z80_Memory_Read_Cycle(c, i - 5, &c->Z, c->Scratch_Address, End_Cycle, 0);
    if (i == 7 && hi) {
      --c->Main_Registers[Z80_Reg_B];
      c->MEMPTR = static_cast<uint16_t>(BC(c) + d);
      // Repeating forms step HL here and single forms at T12 hi; either way k uses the stepped L.
      if (Block_Repeats(c)) Set_Pair(c, Z80_Reg_H, Z80_Reg_L, static_cast<uint16_t>(HL(c) + d));
    }
  } else if (i < 12) {
    Z80_IO_Write_Cycle(c, i - 8, c->Z, BC(c), End_Cycle);
    if (i == 11) {
      if (hi) {
        if (!Block_Repeats(c)) Set_Pair(c, Z80_Reg_H, Z80_Reg_L, static_cast<uint16_t>(HL(c) + d));
        // E.g. byte 0x10 with new L 0xF8 gives k 0x108, which sets H and C.
        Block_IO_Flags(c, c->Z + c->Main_Registers[Z80_Reg_L]);
      } else {
        Block_Decide(c, Block_Repeats(c) && c->Main_Registers[Z80_Reg_B] != 0);
      }
    }
  } else {
    Block_Repeat_Tail(c, i, true);
  }
}

// Only 0x40-0x7F and the sixteen block opcodes are filled; every other entry, and 0x77 and 0x7F,
// stays null.
constexpr std::array<Handler, 256> Make_ED_Handlers() {
  std::array<Handler, 256> t{};
  for (int op = 0x40; op < 0x80; ++op) {
    switch (op & 7) {
      case 0: t[op] = Z80_Op_ED_IN_R_C; break;
      case 1: t[op] = Z80_Op_ED_OUT_C_R; break;
      case 2: t[op] = Z80_Op_ED_ADC_SBC_HL_RR; break;
      // Bit 3 separates LD rr,(nn) (0x4B ...) from LD (nn),rr (0x43 ...).
      case 3: t[op] = (op & 8) ? Z80_Op_ED_LD_RR_Mem_NN : Z80_Op_ED_LD_Mem_NN_RR; break;
      case 4: t[op] = Z80_Op_ED_NEG; break;
      case 5: t[op] = Z80_Op_ED_RETN_RETI; break;
      case 6: t[op] = Z80_Op_ED_IM; break;
      default: {
        constexpr Handler seventh[8] = {Z80_Op_ED_LD_I_R_A, Z80_Op_ED_LD_I_R_A, Z80_Op_ED_LD_A_I_R,
                                        Z80_Op_ED_LD_A_I_R, Z80_Op_ED_RRD_RLD,  Z80_Op_ED_RRD_RLD,
                                        nullptr,            nullptr};
        t[op] = seventh[(op >> 3) & 7];
        break;
      }
    }
  }
  for (int op : {0xA0, 0xA8, 0xB0, 0xB8}) t[op] = Z80_Op_ED_LDI_LDD;
  for (int op : {0xA1, 0xA9, 0xB1, 0xB9}) t[op] = Z80_Op_ED_CPI_CPD;
  for (int op : {0xA2, 0xAA, 0xB2, 0xBA}) t[op] = Z80_Op_ED_INI_IND;
  for (int op : {0xA3, 0xAB, 0xB3, 0xBB}) t[op] = Z80_Op_ED_OUTI_OUTD;
  return t;
}

// ==== DD / FD group =====================================================================

inline uint16_t& XY(Z80State* c, uint8_t prefix) { return prefix == 0xDD ? c->IX : c->IY; }
// Scratch[0] takes the low byte and Scratch[1] the high byte; Scratch_Word rebuilds the word the
// same way.
inline void Scratch_From(Z80State* c, uint16_t v) {
  c->Scratch[0] = static_cast<uint8_t>(v);
  c->Scratch[1] = static_cast<uint8_t>(v >> 8);
}
inline uint16_t Scratch_Word(const Z80State* c) { return static_cast<uint16_t>((c->Scratch[1] << 8) | c->Scratch[0]); }
inline uint8_t XYH(Z80State* c, uint8_t p) { return static_cast<uint8_t>(XY(c, p) >> 8); }
inline uint8_t XYL(Z80State* c, uint8_t p) { return static_cast<uint8_t>(XY(c, p)); }
inline void Set_XYH(Z80State* c, uint8_t p, uint8_t v) { XY(c, p) = static_cast<uint16_t>((v << 8) | XYL(c, p)); }
inline void Set_XYL(Z80State* c, uint8_t p, uint8_t v) {
  XY(c, p) = static_cast<uint16_t>((XY(c, p) & 0xFF00) | v);
}
// A register code with H and L standing for the index halves (4 IXH, 5 IXL).
inline uint8_t Get_Half_Code(Z80State* c, uint8_t p, uint8_t code) {
  if (code == 4) return XYH(c, p);
  if (code == 5) return XYL(c, p);
  return Reg(c, Reg_Of_Code[code]);
}

void Z80_Op_Index_ADD_XY_RR(Z80State* c, uint8_t p) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (hi) {
      Scratch_From(c, XY(c, p));
      c->MEMPTR = static_cast<uint16_t>(XY(c, p) + 1);
      const uint8_t code = (c->Opcode >> 4) & 3;
      // Code 2 here means the index register itself (ADD IX,IX), not HL.
      const uint16_t v = code == 2 ? XY(c, p) : Get_RR(c, code);
      c->W = static_cast<uint8_t>(v >> 8);
      c->Z = static_cast<uint8_t>(v);
    } else {
      Opcode_Step(c);
    }
    return;
  }
  if (hi) {
    // Adds the low bytes at T8 hi and the high bytes plus the carry at T11 hi, both in Scratch; IX
    // is written only after the second step.
    if (i == 7) Z80_ALU_Add16_Pass(c, c->Scratch[0], c->Z, 0);
    if (i == 10) {
      Z80_ALU_Add16_Pass(c, c->Scratch[1], c->W, F(c) & Z80_Flag_C);
      XY(c, p) = Scratch_Word(c);
    }
    return;
  }
  if (i == 7 || i == 10) c->Cycle_Done = 1;
  ++c->T_State_Index;
}

void Z80_Op_Index_LD_XY_NN(Z80State* c, uint8_t p) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (!High_Half(c)) Opcode_Step(c);
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->PC, End_Operand, 0);
  } else {
    Z80_Memory_Read_Cycle(c, i - 7, &c->W, c->PC, End_Operand, 0);
    // IX changes only at T10 hi, once both operand bytes are in.
    if (i == 9 && High_Half(c)) XY(c, p) = WZ(c);
  }
}

// LD (nn),IX and LD IX,(nn): MEMPTR becomes nn + 1, as for LD (nn),HL.
void Z80_Op_Index_LD_Mem_NN_XY(Z80State* c, uint8_t p) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (hi) {
      Scratch_From(c, XY(c, p));
    } else {
      Opcode_Step(c);
    }
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->PC, End_Operand, 0);
  } else if (i < 10) {
    Z80_Memory_Read_Cycle(c, i - 7, &c->W, c->PC, End_Operand, 0);
    if (i == 9 && !hi) {
      // Unlike ED 43, the address and MEMPTR are taken at T10 lo, after the read of W has run.
      c->Scratch_Address = WZ(c);
      c->MEMPTR = static_cast<uint16_t>(WZ(c) + 1);
    }
  } else if (i < 13) {
    Z80_Memory_Write_Cycle(c, i - 10, c->Scratch[0], c->Scratch_Address, End_Cycle);
    // Stepped at T13 lo, so the high byte goes to nn + 1.
    if (i == 12 && !hi) ++c->Scratch_Address;
  } else {
    Z80_Memory_Write_Cycle(c, i - 13, c->Scratch[1], c->Scratch_Address, End_Cycle);
  }
}

void Z80_Op_Index_LD_XY_Mem_NN(Z80State* c, uint8_t p) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (!hi) Opcode_Step(c);
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->PC, End_Operand, 0);
  } else if (i < 10) {
    Z80_Memory_Read_Cycle(c, i - 7, &c->W, c->PC, End_Operand, 0);
    if (i == 9 && !hi) {
      c->Scratch_Address = WZ(c);
      c->MEMPTR = static_cast<uint16_t>(WZ(c) + 1);
    }
  } else if (i < 13) {
    Z80_Memory_Read_Cycle(c, i - 10, &c->Scratch[0], c->Scratch_Address, End_Cycle, 0);
    if (i == 12 && !hi) ++c->Scratch_Address;
  } else {
    Z80_Memory_Read_Cycle(c, i - 13, &c->Scratch[1], c->Scratch_Address, End_Cycle, 1);
    // IX is replaced only once both bytes have been read.
    if (i == 15 && hi) XY(c, p) = Scratch_Word(c);
  }
}

// INC IX (23) and DEC IX (2B).
void Z80_Op_Index_INC_DEC_XY(Z80State* c, uint8_t p) {
  // T4 hi copies IX to Scratch, T5 hi steps the low byte, and T6 hi carries into the high byte and
  // writes IX back. No flags change.
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  const bool inc = c->Opcode == 0x23;
  if (i == 3) {
    if (hi) Scratch_From(c, XY(c, p));
  } else if (i == 4) {
    if (hi) {
      c->Scratch[0] = static_cast<uint8_t>(inc ? c->Scratch[0] + 1 : c->Scratch[0] - 1);
    } else {
      ++c->T_State_Index;
    }
  } else if (hi) {
    // A low byte that wrapped to 0x00 (INC) or 0xFF (DEC) carries, e.g. 0x12FF + 1 gives low 0x00,
    // so the high byte becomes 0x13.
    if (inc && c->Scratch[0] == 0x00) ++c->Scratch[1];
    if (!inc && c->Scratch[0] == 0xFF) --c->Scratch[1];
    XY(c, p) = Scratch_Word(c);
  } else {
    Opcode_Step(c);
    ++c->T_State_Index;
  }
}

// INC/DEC IXH (24, 25) and IXL (2C, 2D).
void Z80_Op_Index_INC_DEC_XYH_XYL(Z80State* c, uint8_t p) {
  if (!High_Half(c)) {
    Opcode_Step(c);
    return;
  }
  // Bit 3 clear means the high half (0x24, 0x25), set means the low half (0x2C, 0x2D); bit 0 set
  // means decrement.
  const bool high = (c->Opcode & 0x08) == 0;
  uint8_t v = high ? XYH(c, p) : XYL(c, p);
  if (c->Opcode & 1) {
    Z80_ALU_Sub8(c, v, 1, 0, 0, 0);
  } else {
    Z80_ALU_Add8(c, v, 1, 0, false);
  }
  if (high) {
    Set_XYH(c, p, v);
  } else {
    Set_XYL(c, p, v);
  }
}

void Z80_Op_Index_LD_XYH_XYL_N(Z80State* c, uint8_t p) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (!High_Half(c)) Opcode_Step(c);
    return;
  }
  Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->PC, End_Operand, 0);
  if (i == 6 && High_Half(c)) {
    // 0x26 loads IXH; the only other opcode routed here, 0x2E, loads IXL.
    if (c->Opcode == 0x26) {
      Set_XYH(c, p, c->Z);
    } else {
      Set_XYL(c, p, c->Z);
    }
  }
}

// The displacement read and address forming shared by the (IX+d) forms: T5-T7 read d,
// T8 hi address, T8-T12 internal. Returns false once past T12.
inline bool Displacement(Z80State* c, uint8_t p, uint8_t i) {
  if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->PC, End_Operand, 0);
    return true;
  }
  if (i < 12) {
    if (High_Half(c)) {
      if (i == 7) {
        // d is sign-extended, e.g. IX 0x1000 with d 0xFE gives 0x0FFE.
        c->Scratch_Address = static_cast<uint16_t>(XY(c, p) + static_cast<int8_t>(c->Z));
        c->MEMPTR = c->Scratch_Address;
      }
    } else {
      ++c->T_State_Index;
      // Only T12 lo (index 11) marks Cycle_Done for the internal stretch.
      if (i == 11) c->Cycle_Done = 1;
    }
    return true;
  }
  return false;
}

void Z80_Op_Index_INC_DEC_Mem_XYD(Z80State* c, uint8_t p) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (!hi) Opcode_Step(c);
  } else if (Displacement(c, p, i)) {
  } else {
    // i - 12 makes T13 step 0 of the read-modify-write tail.
    Z80_Inc_Dec_Memory_Tail(c, static_cast<uint8_t>(i - 12), hi);
  }
}

// d and n are read back to back, so the address is formed at T11 hi and T12 lo calls Opcode_Step.
// T13-T15 write n, which is held in W.
void Z80_Op_Index_LD_Mem_XYD_N(Z80State* c, uint8_t p) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (!hi) Opcode_Step(c);
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->PC, End_Operand, 0);
  } else if (i < 10) {
    Z80_Memory_Read_Cycle(c, i - 7, &c->W, c->PC, End_None, 1);
  } else if (i == 10) {
    if (hi) {
      c->Scratch_Address = static_cast<uint16_t>(XY(c, p) + static_cast<int8_t>(c->Z));
      c->MEMPTR = c->Scratch_Address;
    } else {
      ++c->T_State_Index;
    }
  } else if (i == 11) {
    if (!hi) {
      Opcode_Step(c);
      ++c->T_State_Index;
    }
  } else {
    Z80_Memory_Write_Cycle(c, i - 12, c->W, c->Scratch_Address, End_Cycle);
  }
}

// LD r,r' among B, C, D, E and A under a prefix: the plain transfer.
void Z80_Op_Index_LD_R_R(Z80State* c, uint8_t) {
  if (High_Half(c)) {
    const uint8_t dst = (c->Opcode >> 3) & 7;
    const uint8_t src = c->Opcode & 7;
    // LD B,B and its like write nothing. Codes 4, 5 and 6 never reach here, by the table below.
    if (dst != src) Reg(c, Reg_Of_Code[dst]) = Reg(c, Reg_Of_Code[src]);
  } else {
    Opcode_Step(c);
  }
}

// LD r,IXH/IXL; LD IXH,r; LD IXL,r.
void Z80_Op_Index_LD_Halves(Z80State* c, uint8_t p) {
  if (!High_Half(c)) {
    Opcode_Step(c);
    return;
  }
  const uint8_t dst = (c->Opcode >> 3) & 7;
  // Codes 4 and 5 on either side mean the index halves, e.g. DD 0x65 is LD IXH,IXL.
  const uint8_t v = Get_Half_Code(c, p, c->Opcode & 7);
  if (dst == 4) {
    Set_XYH(c, p, v);
  } else if (dst == 5) {
    Set_XYL(c, p, v);
  } else {
    Reg(c, Reg_Of_Code[dst]) = v;
  }
}

// LD r,(IX+d) and the accumulator operations with (IX+d).
void Z80_Op_Index_Read_Mem_XYD(Z80State* c, uint8_t p) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (!High_Half(c)) Opcode_Step(c);
    return;
  }
  if (Displacement(c, p, i)) return;
  Z80_Memory_Read_Cycle(c, i - 12, &c->Z, c->Scratch_Address, End_Cycle, 0);
  if (i == 14 && High_Half(c)) {
    // Group 1 (0x46 ... 0x7E) is LD r,(IX+d) and group 2 (0x86 ... 0xBE) an accumulator operation
    // picked from the opcode bits.
    if ((c->Opcode >> 6) == 1) {
      // Here codes 4 and 5 are the plain H and L, not the index halves.
      Reg(c, Reg_Of_Code[(c->Opcode >> 3) & 7]) = c->Z;
    } else {
      Accumulator_Op(c, c->Opcode >> 3, c->Z);
    }
  }
}

void Z80_Op_Index_LD_Mem_XYD_R(Z80State* c, uint8_t p) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (High_Half(c)) {
      // r is latched in W at T4 hi because Z will hold d; codes 4 and 5 are H and L.
      c->W = Reg(c, Reg_Of_Code[c->Opcode & 7]);
    } else {
      Opcode_Step(c);
    }
    return;
  }
  if (Displacement(c, p, i)) return;
  Z80_Memory_Write_Cycle(c, i - 12, c->W, c->Scratch_Address, End_Cycle);
}

// ADD/ADC/SUB/SBC/AND/XOR/OR/CP with IXH or IXL.
void Z80_Op_Index_ALU_Halves(Z80State* c, uint8_t p) {
  if (High_Half(c)) {
    // Bit 0 set picks IXL (0x85, 0x8D ...), clear picks IXH.
    Accumulator_Op(c, c->Opcode >> 3, (c->Opcode & 1) ? XYL(c, p) : XYH(c, p));
  } else {
    Opcode_Step(c);
  }
}

void Z80_Op_Index_POP_XY(Z80State* c, uint8_t p) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (!hi) Opcode_Step(c);
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->SP, End_Cycle, 0);
    // SP steps between the reads, so the high byte comes from SP + 1.
    if (i == 6 && hi) ++c->SP;
  } else {
    Z80_Memory_Read_Cycle(c, i - 7, &c->W, c->SP, End_Cycle, 1);
    if (i == 9 && hi) {
      ++c->SP;
      XY(c, p) = WZ(c);
    }
  }
}

// Reads (SP) into Z and (SP + 1) into W, then has one internal T-state. It writes the old IX high
// byte to SP + 1 and the low byte to SP, then loads IX and MEMPTR from W:Z at T18 hi. SP itself
// never changes.
void Z80_Op_Index_EX_Mem_SP_XY(Z80State* c, uint8_t p) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (hi) {
      // The old IX is kept in Scratch because W:Z will hold the value popped from the stack.
      Scratch_From(c, XY(c, p));
    } else {
      Opcode_Step(c);
    }
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->SP, End_Cycle, 0);
  } else if (i < 10) {
    Z80_Memory_Read_Cycle(c, i - 7, &c->W, static_cast<uint16_t>(c->SP + 1), End_None, 1);
  } else if (i == 10) {
    if (!hi) {
      c->Cycle_Done = 1;
      ++c->T_State_Index;
    }
  } else if (i < 14) {
    Z80_Memory_Write_Cycle(c, i - 11, c->Scratch[1], static_cast<uint16_t>(c->SP + 1), End_Cycle);
  } else if (i < 17) {
    Z80_Memory_Write_Cycle(c, i - 14, c->Scratch[0], c->SP, End_None);
  } else if (i == 17) {
    if (hi) {
      XY(c, p) = WZ(c);
      c->MEMPTR = WZ(c);
    } else {
      ++c->T_State_Index;
    }
  } else if (!hi) {
    c->Cycle_Done = 1;
    ++c->T_State_Index;
  }
}

void Z80_Op_Index_PUSH_XY(Z80State* c, uint8_t p) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    // T4 hi saves IX, T5 hi pre-decrements SP, T6-T8 write the high byte, and T9-T11 write the low
    // byte one address lower.
    if (hi) Scratch_From(c, XY(c, p));
  } else if (i == 4) {
    if (hi) {
      --c->SP;
    } else {
      Opcode_Step(c);
      ++c->T_State_Index;
    }
  } else if (i < 8) {
    Z80_Memory_Write_Cycle(c, i - 5, c->Scratch[1], c->SP, End_Cycle);
    // E.g. SP 0x0000 puts the high byte at 0xFFFF and the low byte at 0xFFFE.
    if (i == 7 && hi) --c->SP;
  } else {
    Z80_Memory_Write_Cycle(c, i - 8, c->Scratch[0], c->SP, End_Cycle);
  }
}

void Z80_Op_Index_JP_Mem_XY(Z80State* c, uint8_t p) {
  // Done within T4: the low half calls Opcode_Step, then PC takes IX. MEMPTR is left unchanged.
  if (!High_Half(c)) {
    Opcode_Step(c);
    c->PC = XY(c, p);
  }
}

void Z80_Op_Index_LD_SP_XY(Z80State* c, uint8_t p) {
  const uint8_t i = c->T_State_Index;
  // T4 does nothing. Index 5 hi loads SP; that T-state's low half calls Opcode_Step and then
  // Internal, and every other T-state from index 4 on goes straight to Internal.
  if (i == 3) return;
  if (i == 5) {
    if (High_Half(c)) {
      c->SP = XY(c, p);
      return;
    }
    Opcode_Step(c);
  }
  Internal(c);
}

// DD CB d op / FD CB d op: d and op are plain memory reads; the row of op replaces the
// group's row once op is known, which gives BIT its shorter count.
void Z80_Op_Index_CB_Group(Z80State* c, uint8_t p) {
  // d is read over T5-T7 and IX+d is formed at T7 hi. op is read over T8-T10 and its row is loaded
  // at T10 lo. T11 is internal and T12 lo calls Opcode_Step. T13-T15 read the operand into W, T16
  // hi does the work, and T17-T19 write it back.
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (hi) {
      Scratch_From(c, XY(c, p));
    } else {
      Opcode_Step(c);
    }
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->PC, End_Operand, 0);
    if (i == 6 && hi) {
      c->Scratch_Address = static_cast<uint16_t>(Scratch_Word(c) + static_cast<int8_t>(c->Z));
      c->MEMPTR = c->Scratch_Address;
    }
  } else if (i < 10) {
    Z80_Memory_Read_Cycle(c, i - 7, &c->Z, c->PC, End_None, 0);
    if (i == 9 && !hi) {
      Load_Row(c, p == 0xDD ? Z80_Table_DDCB : Z80_Table_FDCB, c->Z);
      // The reported length and T-state count come from the new row, plus 4 for the prefix's own
      // unit.
      if (c->Test_Mode) {
        Z80_Test_Length = c->Current_Row.Length;
        Z80_Test_Tstates = static_cast<uint8_t>(c->Current_Row.T_States + 4);
      }
    }
  } else if (i == 10) {
    Internal(c);
  } else if (i == 11) {
    if (!hi) {
      Opcode_Step(c);
      ++c->T_State_Index;
    }
  } else if (i < 15) {
    Z80_Memory_Read_Cycle(c, i - 12, &c->W, c->Scratch_Address, End_None, 0);
  } else if (i == 15) {
    const uint8_t op = c->Z;
    const uint8_t x = op >> 6;
    const uint8_t y = (op >> 3) & 7;
    const uint8_t z = op & 7;
    if (hi) {
      switch (x) {
        case 0: Shift_By_Code(c, y, c->W); break;
        case 1: Z80_ALU_Bit_Flags(c, c->W, static_cast<uint8_t>(1 << y)); break;
        case 2: c->W = static_cast<uint8_t>(c->W & ~(1 << y)); break;
        default: c->W = static_cast<uint8_t>(c->W | (1 << y)); break;
      }
      // Except for BIT, the result is also copied to register code z unless z is 6, e.g. DD CB d
      // 00 rotates (IX+d) and also puts the result in register code 0.
      if (x != 1 && z != 6) Reg(c, Reg_Of_Code[z]) = c->W;
    } else {
      if (x == 1) {
        // Bits 3 and 5 of BIT come from the high byte of the address formed.
        F(c) = static_cast<uint8_t>((F(c) & ~(Z80_Flag_5 | Z80_Flag_3)) |
                                    ((c->MEMPTR >> 8) & (Z80_Flag_5 | Z80_Flag_3)));
        Mark_Flags(c);
        // Only BIT marks Cycle_Done here; the other groups go on to the write at T17-T19.
        c->Cycle_Done = 1;
      }
      ++c->T_State_Index;
    }
  } else {
    Z80_Memory_Write_Cycle(c, i - 16, c->W, c->Scratch_Address, End_Cycle);
  }
}

// Entries not set here stay null. Within 0x40-0x7F, 0x76 is skipped, and within 0x80-0xBF only
// operand codes 4, 5 and 6 get a handler.
constexpr std::array<IndexHandler, 256> Make_Index_Handlers() {
  std::array<IndexHandler, 256> t{};
  for (int op : {0x09, 0x19, 0x29, 0x39}) t[op] = Z80_Op_Index_ADD_XY_RR;
  t[0x21] = Z80_Op_Index_LD_XY_NN;
  t[0x22] = Z80_Op_Index_LD_Mem_NN_XY;
  t[0x2A] = Z80_Op_Index_LD_XY_Mem_NN;
  t[0x23] = t[0x2B] = Z80_Op_Index_INC_DEC_XY;
  for (int op : {0x24, 0x25, 0x2C, 0x2D}) t[op] = Z80_Op_Index_INC_DEC_XYH_XYL;
  t[0x26] = t[0x2E] = Z80_Op_Index_LD_XYH_XYL_N;
  t[0x34] = t[0x35] = Z80_Op_Index_INC_DEC_Mem_XYD;
  t[0x36] = Z80_Op_Index_LD_Mem_XYD_N;
  for (int op = 0x40; op < 0x80; ++op) {
    if (op == 0x76) continue;
    const int dst = (op >> 3) & 7;
    const int src = op & 7;
    // The (IX+d) tests come first, so 0x66 LD H,(IX+d) and 0x74 LD (IX+d),H go to the memory
    // handlers rather than to Z80_Op_Index_LD_Halves.
    if (src == 6) {
      t[op] = Z80_Op_Index_Read_Mem_XYD;
    } else if (dst == 6) {
      t[op] = Z80_Op_Index_LD_Mem_XYD_R;
    } else if (dst == 4 || dst == 5 || src == 4 || src == 5) {
      t[op] = Z80_Op_Index_LD_Halves;
    } else {
      t[op] = Z80_Op_Index_LD_R_R;
    }
  }
  for (int op = 0x80; op < 0xC0; ++op) {
    const int src = op & 7;
    if (src == 6) t[op] = Z80_Op_Index_Read_Mem_XYD;
    if (src == 4 || src == 5) t[op] = Z80_Op_Index_ALU_Halves;
  }
  t[0xCB] = Z80_Op_Index_CB_Group;
  t[0xE1] = Z80_Op_Index_POP_XY;
  t[0xE3] = Z80_Op_Index_EX_Mem_SP_XY;
  t[0xE5] = Z80_Op_Index_PUSH_XY;
  t[0xE9] = Z80_Op_Index_JP_Mem_XY;
  t[0xF9] = Z80_Op_Index_LD_SP_XY;
  return t;
}

}  // namespace

// constinit makes the builders run at compile time, so the tables never depend on the order of
// static initialisation.
constinit const std::array<Handler, 256> ED_Handlers = Make_ED_Handlers();
constinit const std::array<Handler, 256> CB_Handlers = Make_CB_Handlers();
constinit const std::array<IndexHandler, 256> Index_Handlers = Make_Index_Handlers();

}  // namespace z80
