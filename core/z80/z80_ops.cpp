// The unprefixed instructions. Each handler is called at both halves of T4 (index 3)
// and of every later T-state until the end test; it switches on the T-state index and
// the clock level, advances the index at each low half after T4 (itself or through a
// bus-cycle routine) and marks the end of each machine cycle.
#include <utility>

#include "core/z80/z80_alu.h"
#include "core/z80/z80_internal.h"

namespace z80 {
namespace {
// Stack pair by opcode bits 5-4: BC, DE, HL, AF.
inline uint8_t Stack_High(uint8_t code) {
  // PUSH and POP use AF where other pair codes use SP, so code 3 maps to A and F here.
  constexpr uint8_t hi[4] = {Z80_Reg_B, Z80_Reg_D, Z80_Reg_H, Z80_Reg_A};
  return hi[code & 3];
}
inline uint8_t Stack_Low(uint8_t code) {
  constexpr uint8_t lo[4] = {Z80_Reg_C, Z80_Reg_E, Z80_Reg_L, Z80_Reg_F};
  return lo[code & 3];
}

// Condition by opcode bits 5-3: NZ Z NC C PO PE P M.
inline bool Condition(const Z80State* c, uint8_t code) {
  // Only bits 2-0 of code are used. JR passes just two bits, so it reaches only NZ, Z, NC and C.
  const uint8_t f = c->Main_Registers[Z80_Reg_F];
  switch (code & 7) {
    case 0: return !(f & Z80_Flag_Z);
    case 1: return (f & Z80_Flag_Z) != 0;
    case 2: return !(f & Z80_Flag_C);
    case 3: return (f & Z80_Flag_C) != 0;
    case 4: return !(f & Z80_Flag_PV);
    case 5: return (f & Z80_Flag_PV) != 0;
    case 6: return !(f & Z80_Flag_S);
    default: return (f & Z80_Flag_S) != 0;
  }
}

// ---- Loads and exchanges -------------------------------------------------------------

void Z80_Op_NOP(Z80State* c) {
  // The single low-half call at T4 ends the fetch. The high half does nothing.
  if (!High_Half(c)) Opcode_Step(c);
}

// T4 ends the fetch. Indexes 4-6 read the low byte into Z and 7-9 the high byte into W, and each
// read steps PC past its byte. That makes 10 T-states.
void Z80_Op_LD_RR_NN(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (!High_Half(c)) Opcode_Step(c);
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->PC, End_Operand, 0);
  } else {
    Z80_Memory_Read_Cycle(c, i - 7, &c->W, c->PC, End_Operand, 0);
    // On this high half the read call has just latched W, so WZ is complete before the pair is
    // written.
    if (i == 9 && High_Half(c)) Set_RR(c, c->Opcode >> 4, WZ(c));
  }
}

void Z80_Op_LD_Mem_BC_A(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (!High_Half(c)) c->Cycle_Done = 1;
  } else {
    Z80_Memory_Write_Cycle(c, i - 4, A(c), BC(c), End_Cycle);
    if (i == 6 && !High_Half(c)) {
      Step_PC(c);
      // MEMPTR is A in the high byte and C + 1 wrapped within the low byte. For example, A = 0x12
      // and C = 0xFF give 0x1200.
      c->MEMPTR = static_cast<uint16_t>((A(c) << 8) | ((c->Main_Registers[Z80_Reg_C] + 1) & 0xFF));
    }
  }
}

void Z80_Op_LD_Mem_DE_A(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (!High_Half(c)) Opcode_Step(c);
  } else {
    Z80_Memory_Write_Cycle(c, i - 4, A(c), DE(c), End_Cycle);
    if (i == 6 && !High_Half(c)) {
      // Same rule as LD (BC),A, with E in place of C.
      c->MEMPTR = static_cast<uint16_t>((A(c) << 8) | ((c->Main_Registers[Z80_Reg_E] + 1) & 0xFF));
    }
  }
}

void Z80_Op_LD_A_Mem_BC(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (!High_Half(c)) Opcode_Step(c);
  } else {
    Z80_Memory_Read_Cycle(c, i - 4, &A(c), BC(c), End_Cycle, 0);
    // The increment spans 16 bits: BC = 0xFFFF gives 0x0000.
    if (i == 6 && !High_Half(c)) c->MEMPTR = static_cast<uint16_t>(BC(c) + 1);
  }
}

void Z80_Op_LD_A_Mem_DE(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (!High_Half(c)) Opcode_Step(c);
  } else {
    Z80_Memory_Read_Cycle(c, i - 4, &A(c), DE(c), End_Cycle, 0);
    if (i == 6 && !High_Half(c)) c->MEMPTR = static_cast<uint16_t>(DE(c) + 1);
  }
}

void Z80_Op_LD_R_N(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (!High_Half(c)) Opcode_Step(c);
  } else {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->PC, End_Operand, 0);
    // The read has just stored Z on this same high half. Code 6 never reaches this handler,
    // because the (HL) form has its own handler.
    if (i == 6 && High_Half(c)) Reg(c, Reg_Of_Code[(c->Opcode >> 3) & 7]) = c->Z;
  }
}

// HL is captured at T4, so the write goes where HL pointed when the instruction began. The operand
// read takes 4-6 and the write 7-9.
void Z80_Op_LD_Mem_HL_N(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (High_Half(c)) {
      c->Scratch_Address = HL(c);
    } else {
      Opcode_Step(c);
    }
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->PC, End_Operand, 0);
  } else {
    Z80_Memory_Write_Cycle(c, i - 7, c->Z, c->Scratch_Address, End_Cycle);
  }
}

// LD (nn),HL / LD HL,(nn) / LD (nn),A / LD A,(nn): the address operand first.
inline bool Address_Operand(Z80State* c, uint8_t i) {
  // Returns true for every index it handles (the T4 fetch end and both operand reads, 3-9) and
  // false from index 10 on, where the caller runs its data cycles. Scratch_Address is set on the
  // low half of 9, after W was latched on the high half.
  if (i == 3) {
    if (!High_Half(c)) Opcode_Step(c);
    return true;
  }
  if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->PC, End_Operand, 0);
    return true;
  }
  if (i < 10) {
    Z80_Memory_Read_Cycle(c, i - 7, &c->W, c->PC, End_Operand, 0);
    if (i == 9 && !High_Half(c)) c->Scratch_Address = WZ(c);
    return true;
  }
  return false;
}

void Z80_Op_LD_Mem_NN_HL(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (Address_Operand(c, i)) {
    // MEMPTR becomes nn + 1.
    if (i == 9 && !High_Half(c)) c->MEMPTR = static_cast<uint16_t>(WZ(c) + 1);
  } else if (i < 13) {
    Z80_Memory_Write_Cycle(c, i - 10, c->Main_Registers[Z80_Reg_L], c->Scratch_Address, End_Cycle);
    // The second byte goes to nn + 1 with 16-bit wrap: nn = 0xFFFF puts H at 0x0000.
    if (i == 12 && !High_Half(c)) ++c->Scratch_Address;
  } else {
    Z80_Memory_Write_Cycle(c, i - 13, c->Main_Registers[Z80_Reg_H], c->Scratch_Address, End_Cycle);
  }
}

void Z80_Op_LD_HL_Mem_NN(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (Address_Operand(c, i)) {
    if (i == 9 && !High_Half(c)) c->MEMPTR = static_cast<uint16_t>(WZ(c) + 1);
  } else if (i < 13) {
    Z80_Memory_Read_Cycle(c, i - 10, &c->Main_Registers[Z80_Reg_L], c->Scratch_Address, End_Cycle, 0);
    if (i == 12 && !High_Half(c)) ++c->Scratch_Address;
  } else {
    // PC does not move between the two data reads, so test offset 1 makes the harness supply the
    // next buffer byte for H.
    Z80_Memory_Read_Cycle(c, i - 13, &c->Main_Registers[Z80_Reg_H], c->Scratch_Address, End_Cycle, 1);
  }
}

void Z80_Op_LD_Mem_NN_A(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (Address_Operand(c, i)) {
    if (i == 9 && !High_Half(c)) {
      // MEMPTR is A in the high byte and (nn + 1) wrapped within the low byte. For example, A =
      // 0x55 and nn = 0x12FF give 0x5500.
      c->MEMPTR = static_cast<uint16_t>((A(c) << 8) | ((WZ(c) + 1) & 0xFF));
    }
  } else {
    Z80_Memory_Write_Cycle(c, i - 10, A(c), c->Scratch_Address, End_Cycle);
  }
}

void Z80_Op_LD_A_Mem_NN(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (Address_Operand(c, i)) {
    if (i == 9 && !High_Half(c)) c->MEMPTR = static_cast<uint16_t>(WZ(c) + 1);
  } else {
    Z80_Memory_Read_Cycle(c, i - 10, &A(c), c->Scratch_Address, End_Cycle, 0);
  }
}

// LD r, r' (one handler per destination in the tables; they share this body).
void Z80_Op_LD_R_R(Z80State* c) {
  // Copying a register onto itself is skipped. Code 6 never reaches this handler, because the
  // table sends those opcodes elsewhere.
  if (High_Half(c)) {
    const uint8_t dst = (c->Opcode >> 3) & 7;
    const uint8_t src = c->Opcode & 7;
    if (dst != src) Reg(c, Reg_Of_Code[dst]) = Reg(c, Reg_Of_Code[src]);
  } else {
    Opcode_Step(c);
  }
}

void Z80_Op_LD_R_Mem_HL(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (!High_Half(c)) Opcode_Step(c);
  } else {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, HL(c), End_Cycle, 0);
    if (i == 6 && !High_Half(c)) Reg(c, Reg_Of_Code[(c->Opcode >> 3) & 7]) = c->Z;
  }
}

void Z80_Op_LD_Mem_HL_R(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (High_Half(c)) {
      // The source register is latched into Z at T4, and the write uses that latched value.
      c->Z = Reg(c, Reg_Of_Code[c->Opcode & 7]);
    } else {
      Opcode_Step(c);
    }
  } else {
    Z80_Memory_Write_Cycle(c, i - 4, c->Z, HL(c), End_Cycle);
  }
}

// Index 3 returns on both halves. Index 4 is internal, and index 5 copies HL on its high half and
// ends the fetch on its low half, for 6 T-states in all.
void Z80_Op_LD_SP_HL(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) return;
  if (i == 5) {
    if (High_Half(c)) {
      c->SP = HL(c);
      return;
    }
    Opcode_Step(c);
  }
  Internal(c);
}

void Z80_Op_EX_AF_AF(Z80State* c) {
  if (High_Half(c)) {
    // Only A and F trade places with their shadow copies.
    std::swap(c->Main_Registers[Z80_Reg_A], c->Shadow_Registers[Z80_Reg_A]);
    std::swap(c->Main_Registers[Z80_Reg_F], c->Shadow_Registers[Z80_Reg_F]);
  } else {
    Opcode_Step(c);
  }
}

void Z80_Op_EX_DE_HL(Z80State* c) {
  if (High_Half(c)) {
    std::swap(c->Main_Registers[Z80_Reg_D], c->Main_Registers[Z80_Reg_H]);
    std::swap(c->Main_Registers[Z80_Reg_E], c->Main_Registers[Z80_Reg_L]);
  } else {
    Opcode_Step(c);
  }
}

void Z80_Op_EXX(Z80State* c) {
  if (High_Half(c)) {
    // The six registers B to L trade with their shadows; A and F do not.
    for (uint8_t r : {Z80_Reg_B, Z80_Reg_C, Z80_Reg_D, Z80_Reg_E, Z80_Reg_H, Z80_Reg_L}) {
      std::swap(c->Main_Registers[r], c->Shadow_Registers[r]);
    }
  } else {
    Opcode_Step(c);
  }
}

// Reads Z from SP and W from SP+1, then an internal T-state at 10 ends that machine cycle. It then
// writes H to SP+1 and L to SP, and loads HL and MEMPTR from WZ at 17. Index 18 ends the last
// cycle, for 19 T-states.
void Z80_Op_EX_Mem_SP_HL(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (!hi) Opcode_Step(c);
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->SP, End_Cycle, 0);
  } else if (i < 10) {
    // End_None leaves the machine cycle open for the internal T-state at index 10. Test offset 1
    // makes the harness supply the next byte.
    Z80_Memory_Read_Cycle(c, i - 7, &c->W, static_cast<uint16_t>(c->SP + 1), End_None, 1);
  } else if (i == 10) {
    if (!hi) {
      c->Cycle_Done = 1;
      ++c->T_State_Index;
    }
  } else if (i < 14) {
    Z80_Memory_Write_Cycle(c, i - 11, c->Main_Registers[Z80_Reg_H], static_cast<uint16_t>(c->SP + 1),
                           End_Cycle);
  } else if (i < 17) {
    Z80_Memory_Write_Cycle(c, i - 14, c->Main_Registers[Z80_Reg_L], c->SP, End_None);
  } else if (i == 17) {
    if (hi) {
      c->Main_Registers[Z80_Reg_L] = c->Z;
      c->Main_Registers[Z80_Reg_H] = c->W;
      c->MEMPTR = HL(c);
    } else {
      ++c->T_State_Index;
    }
  } else if (!hi) {
    c->Cycle_Done = 1;
    ++c->T_State_Index;
  }
}

// ---- 16-bit increment, decrement and add ----------------------------------------------

void Z80_Op_INC_RR(Z80State* c) {
  // W:Z serves as a 16-bit scratch. Bit 3 of the opcode selects INC when 0 and DEC when 1. The low
  // byte changes at index 4, and any wrap carries into W at index 5. For example, 0x12FF
  // incremented makes Z 0x00 and then W 0x13. The pair is written back at the low half of 5, for 6
  // T-states.
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  const bool inc = (c->Opcode & 0x08) == 0;
  if (i == 3) {
    if (hi) {
      const uint16_t v = Get_RR(c, c->Opcode >> 4);
      c->W = static_cast<uint8_t>(v >> 8);
      c->Z = static_cast<uint8_t>(v);
    }
  } else if (i == 4) {
    if (hi) {
      c->Z = static_cast<uint8_t>(inc ? c->Z + 1 : c->Z - 1);
    } else {
      ++c->T_State_Index;
    }
  } else if (hi) {
    if (inc && c->Z == 0x00) ++c->W;
    if (!inc && c->Z == 0xFF) --c->W;
  } else {
    Opcode_Step(c);
    Set_RR(c, c->Opcode >> 4, WZ(c));
    ++c->T_State_Index;
  }
}

// MEMPTR takes HL + 1 before the add. The low bytes are added at index 7 and the high bytes at
// index 10, with carry-in equal to the C flag from the first pass. For example, HL = 0x00FF plus
// 0x0001 makes L 0x00 with C = 1, then H 0x01. That is 11 T-states.
void Z80_Op_ADD_HL_RR(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (hi) {
      c->MEMPTR = static_cast<uint16_t>(HL(c) + 1);
      const uint16_t v = Get_RR(c, c->Opcode >> 4);
      c->W = static_cast<uint8_t>(v >> 8);
      c->Z = static_cast<uint8_t>(v);
    } else {
      Opcode_Step(c);
    }
    return;
  }
  if (hi) {
    if (i == 7) Z80_ALU_Add16_Pass(c, c->Main_Registers[Z80_Reg_L], c->Z, 0);
    if (i == 10) Z80_ALU_Add16_Pass(c, c->Main_Registers[Z80_Reg_H], c->W, F(c) & Z80_Flag_C);
    return;
  }
  // Every low half after T4 advances the index, and indexes 7 and 10 also close a machine cycle.
  if (i == 7 || i == 10) c->Cycle_Done = 1;
  ++c->T_State_Index;
}

// ---- 8-bit arithmetic and logic -------------------------------------------------------

void Z80_Op_ALU_R(Z80State* c) {
  if (High_Half(c)) {
    // The operand is latched into Z before the accumulator operation uses it.
    c->Z = Reg(c, Reg_Of_Code[c->Opcode & 7]);
    Accumulator_Op(c, c->Opcode >> 3, c->Z);
  } else {
    Opcode_Step(c);
  }
}

void Z80_Op_ALU_Mem_HL(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (!High_Half(c)) Opcode_Step(c);
  } else {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, HL(c), End_Cycle, 0);
    // The read has just latched Z on this same high half, so the operation sees the memory byte.
    if (i == 6 && High_Half(c)) Accumulator_Op(c, c->Opcode >> 3, c->Z);
  }
}

void Z80_Op_ALU_N(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (!High_Half(c)) Opcode_Step(c);
  } else {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->PC, End_Operand, 0);
    if (i == 6 && High_Half(c)) Accumulator_Op(c, c->Opcode >> 3, c->Z);
  }
}

void Z80_Op_INC_R(Z80State* c) {
  if (High_Half(c)) {
    // The carry-in is 0 and C is not written, so the carry flag survives, as INC r needs.
    Z80_ALU_Add8(c, Reg(c, Reg_Of_Code[(c->Opcode >> 3) & 7]), 1, 0, false);
  } else {
    Opcode_Step(c);
  }
}

void Z80_Op_DEC_R(Z80State* c) {
  if (High_Half(c)) {
    // No borrow is used and C is kept, matching INC r.
    Z80_ALU_Sub8(c, Reg(c, Reg_Of_Code[(c->Opcode >> 3) & 7]), 1, 0, 0, 0);
  } else {
    Opcode_Step(c);
  }
}

// INC (HL) and DEC (HL).
void Z80_Op_INC_DEC_Mem_HL(Z80State* c) {
  // HL is captured at T4. The shared tail then reads the byte, changes it in the ALU T-state and
  // writes it back to that same address.
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (hi) {
      c->Scratch_Address = HL(c);
    } else {
      Opcode_Step(c);
    }
  } else {
    Z80_Inc_Dec_Memory_Tail(c, static_cast<uint8_t>(i - 4), hi);
  }
}

// ---- Accumulator and flag instructions ------------------------------------------------

inline void Rotate_A_Flags(Z80State* c, uint8_t carry) {
  // S, Z and P/V are kept. H and N are cleared because they are left out. F3 and F5 come from the
  // new A, and C is the bit rotated out.
  F(c) = static_cast<uint8_t>((F(c) & (Z80_Flag_S | Z80_Flag_Z | Z80_Flag_PV)) |
                              (A(c) & (Z80_Flag_5 | Z80_Flag_3)) | carry);
  Mark_Flags(c);
}

void Z80_Op_Rotate_A(Z80State* c) {
  if (!High_Half(c)) {
    Opcode_Step(c);
    return;
  }
  uint8_t& a = A(c);
  uint8_t out;
  // Only 0x07, 0x0F, 0x17 and 0x1F are routed here, so default covers only RRA.
  switch (c->Opcode) {
    case 0x07:  // RLCA
      out = a >> 7;
      a = static_cast<uint8_t>((a << 1) | out);
      break;
    case 0x0F:  // RRCA
      out = a & 1;
      a = static_cast<uint8_t>((a >> 1) | (out << 7));
      break;
    case 0x17:  // RLA
      out = a >> 7;
      a = static_cast<uint8_t>((a << 1) | (F(c) & Z80_Flag_C));
      break;
    default:  // RRA
      out = a & 1;
      a = static_cast<uint8_t>((a >> 1) | ((F(c) & Z80_Flag_C) << 7));
      break;
  }
  Rotate_A_Flags(c, out);
}

void Z80_Op_CPL(Z80State* c) {
  if (!High_Half(c)) {
    Opcode_Step(c);
    return;
  }
  A(c) = static_cast<uint8_t>(~A(c));
  // S, Z, P/V and C are kept, H and N are set, and F3 and F5 come from the complemented A.
  F(c) = static_cast<uint8_t>((F(c) & (Z80_Flag_S | Z80_Flag_Z | Z80_Flag_PV | Z80_Flag_C)) |
                              (A(c) & (Z80_Flag_5 | Z80_Flag_3)) | Z80_Flag_H | Z80_Flag_N);
  Mark_Flags(c);
}

// Bits 3 and 5 of SCF and CCF: from A when the previous instruction wrote F, else from
// A OR F.
inline uint8_t SCF_CCF_Bits(const Z80State* c) {
  const uint8_t a = c->Main_Registers[Z80_Reg_A];
  const uint8_t f = c->Main_Registers[Z80_Reg_F];
  return static_cast<uint8_t>((c->Flags_Changed_Previous ? a : (a | f)) & (Z80_Flag_5 | Z80_Flag_3));
}

void Z80_Op_SCF(Z80State* c) {
  if (!High_Half(c)) {
    Opcode_Step(c);
    return;
  }
  F(c) = static_cast<uint8_t>((F(c) & (Z80_Flag_S | Z80_Flag_Z | Z80_Flag_PV)) | SCF_CCF_Bits(c) |
                              Z80_Flag_C);
  Mark_Flags(c);
}

void Z80_Op_CCF(Z80State* c) {
  if (!High_Half(c)) {
    Opcode_Step(c);
    return;
  }
  const uint8_t old_c = F(c) & Z80_Flag_C;
  // H takes the old carry and C is inverted. For example, C = 1 gives H = 1 and C = 0.
  F(c) = static_cast<uint8_t>((F(c) & (Z80_Flag_S | Z80_Flag_Z | Z80_Flag_PV)) | SCF_CCF_Bits(c) |
                              (old_c ? Z80_Flag_H : 0) | (old_c ^ Z80_Flag_C));
  Mark_Flags(c);
}

void Z80_Op_DAA(Z80State* c) {
  if (!High_Half(c)) {
    Opcode_Step(c);
    return;
  }
  uint8_t& a = A(c);
  const uint8_t f = F(c);
  const bool n = f & Z80_Flag_N;
  const bool h = f & Z80_Flag_H;
  bool carry = f & Z80_Flag_C;
  const uint8_t low = a & 0x0F;
  // Bit 0 of k adds the low-digit correction 0x06 and bit 1 the high-digit correction 0x60. Once
  // the high correction applies, carry stays set.
  int k = (h || low > 9) ? 1 : 0;
  if (carry || a >= 0x9A) {
    k += 2;
    carry = true;
  }
  bool new_h;
  if (!n) {
    new_h = low >= 10;
  } else {
    new_h = h && low < 6;
  }
  static constexpr uint8_t correction[4] = {0x00, 0x06, 0x60, 0x66};
  // The correction is added after an addition and subtracted when N shows a subtraction. For
  // example, 0x15 + 0x27 leaves A = 0x3C: the low digit 0xC gives k = 1, so A = 0x42 with H = 1.
  // Then 0x42 - 0x15 leaves 0x2D with H set: k = 1, A = 0x27, and H clears because the low digit
  // is not below 6.
  a = static_cast<uint8_t>(n ? a - correction[k] : a + correction[k]);
  F(c) = static_cast<uint8_t>(SZ53P(a) | (new_h ? Z80_Flag_H : 0) | (n ? Z80_Flag_N : 0) |
                              (carry ? Z80_Flag_C : 0));
  Mark_Flags(c);
}

// ---- Jumps, calls, returns and stack ---------------------------------------------------

inline void Relative_Jump(Z80State* c) {
  // PC is already past the displacement, which is sign-extended. For example, PC = 0x8002 and Z =
  // 0xFE give 0x8000.
  c->PC = static_cast<uint16_t>(c->PC + static_cast<int8_t>(c->Z));
  c->MEMPTR = c->PC;
}

// JR e and JR cc, e.
void Z80_Op_JR(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (!hi) Opcode_Step(c);
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->PC, End_Operand, 0);
    // 0x18 is unconditional. For JR cc, bits 4-3 give 0x20 NZ, 0x28 Z, 0x30 NC and 0x38 C. A false
    // condition jumps the index to 12, ending after 7 T-states.
    if (i == 6 && !hi && c->Opcode != 0x18 && !Condition(c, (c->Opcode >> 3) & 3)) {
      c->T_State_Index = 12;
    }
  } else if (!hi) {
    ++c->T_State_Index;
    // A taken jump runs internal T-states 7-11 and changes PC at the low half of 11, for 12
    // T-states.
    if (i == 11) {
      Relative_Jump(c);
      c->Cycle_Done = 1;
    }
  }
}

void Z80_Op_DJNZ(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  // Index 4 is an extra fetch T-state: B is decremented on its high half and the fetch ends on its
  // low half.
  if (i == 3) return;
  if (i == 4) {
    if (hi) {
      --c->Main_Registers[Z80_Reg_B];
    } else {
      Opcode_Step(c);
      ++c->T_State_Index;
    }
  } else if (i < 8) {
    Z80_Memory_Read_Cycle(c, i - 5, &c->Z, c->PC, End_Operand, 0);
    // When B reaches 0 the index jumps to 13, ending after 8 T-states. Otherwise 8-12 are internal
    // and the jump happens at 12, for 13 T-states. B = 1 exits; B = 0 wraps to 0xFF and loops.
    if (i == 7 && !hi && c->Main_Registers[Z80_Reg_B] == 0) c->T_State_Index = 13;
  } else if (!hi) {
    ++c->T_State_Index;
    if (i == 12) {
      Relative_Jump(c);
      c->Cycle_Done = 1;
    }
  }
}

// JP nn and JP cc, nn. The address operand goes to MEMPTR whether or not the jump is
// taken: the processor latches it before it looks at the condition.
void Z80_Op_JP(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (!High_Half(c)) Opcode_Step(c);
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->PC, End_Operand, 0);
  } else {
    Z80_Memory_Read_Cycle(c, i - 7, &c->W, c->PC, End_Operand, 0);
    // W was latched on this index's high half, so WZ holds the full operand here.
    if (i == 9 && !High_Half(c)) {
      c->MEMPTR = WZ(c);
      if (c->Opcode == 0xC3 || Condition(c, c->Opcode >> 3)) c->PC = WZ(c);
    }
  }
}

void Z80_Op_JP_HL(Z80State* c) {
  if (!High_Half(c)) {
    Opcode_Step(c);
    // PC is loaded after the step, so the step's increment is overwritten. MEMPTR is left
    // unchanged.
    c->PC = HL(c);
  }
}

// CALL nn and CALL cc, nn. As with JP, MEMPTR receives the operand on both paths.
void Z80_Op_CALL(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i == 3) {
    if (!hi) Opcode_Step(c);
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->PC, End_Operand, 0);
  } else if (i < 10) {
    // End_None defers stepping PC past the second operand byte, so the cycle can be extended or
    // ended at index 9 or 10.
    Z80_Memory_Read_Cycle(c, i - 7, &c->W, c->PC, End_None, 0);
    if (i == 9 && !hi) {
      c->MEMPTR = WZ(c);
      // A false condition steps PC past the operand and ends at index 17, for 10 T-states.
      if (c->Opcode != 0xCD && !Condition(c, c->Opcode >> 3)) {
        Step_PC(c);
        c->Cycle_Done = 1;
        c->T_State_Index = 17;
      }
    }
  } else if (i == 10) {
    // SP is pre-decremented on the high half before the first write. The low half finishes the
    // operand step.
    if (hi) {
      --c->SP;
    } else {
      Step_PC(c);
      c->Cycle_Done = 1;
      ++c->T_State_Index;
    }
  } else if (i < 14) {
    // PC already points past the whole instruction, so that is the return address pushed: the high
    // byte at the higher address, then the low byte.
    Z80_Memory_Write_Cycle(c, i - 11, static_cast<uint8_t>(c->PC >> 8), c->SP, End_Cycle);
    if (i == 13 && hi) --c->SP;
  } else {
    Z80_Memory_Write_Cycle(c, i - 14, static_cast<uint8_t>(c->PC), c->SP, End_Cycle);
    // The jump happens only after both writes, at the end of the 17th T-state.
    if (i == 16 && !hi) {
      c->PC = WZ(c);
      c->MEMPTR = WZ(c);
    }
  }
}

// The two stack reads of RET, RET cc and POP from T-state index `first`.
inline void Pop_Reads(Z80State* c, uint8_t i, uint8_t first) {
  // Z is read from SP and W from the next address. SP moves up on each read's final high half,
  // after that read has latched its byte. Test offset 1 lets the harness supply the second byte.
  if (i < first + 3) {
    Z80_Memory_Read_Cycle(c, i - first, &c->Z, c->SP, End_Cycle, 0);
    if (i == first + 2 && High_Half(c)) ++c->SP;
  } else {
    Z80_Memory_Read_Cycle(c, i - first - 3, &c->W, c->SP, End_Cycle, 1);
    if (i == first + 5 && High_Half(c)) ++c->SP;
  }
}

void Z80_Op_RET(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (!High_Half(c)) Opcode_Step(c);
    return;
  }
  Pop_Reads(c, i, 4);
  // W was latched on this same high half, so the return address is complete.
  if (i == 9 && High_Half(c)) {
    c->PC = WZ(c);
    c->MEMPTR = WZ(c);
  }
}

void Z80_Op_RET_CC(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) return;
  // Index 4 is an extra fetch T-state that tests the condition. A false condition goes to index
  // 11, for 5 T-states; a taken one pops through 5-10, for 11 T-states.
  if (i == 4) {
    if (!High_Half(c)) {
      Opcode_Step(c);
      if (Condition(c, c->Opcode >> 3)) {
        ++c->T_State_Index;
      } else {
        c->T_State_Index = 11;
      }
    }
    return;
  }
  Pop_Reads(c, i, 5);
  if (i == 10 && High_Half(c)) {
    c->PC = WZ(c);
    c->MEMPTR = WZ(c);
  }
}

// RST p and PUSH rr: one internal T-state, then the two stack writes of W then Z.
inline void Push_Writes(Z80State* c, uint8_t i) {
  // Index 4 pre-decrements SP and ends the fetch. W is written at SP, then SP moves down on that
  // write's final high half, and Z is written below it. That is 11 T-states.
  const bool hi = High_Half(c);
  if (i == 4) {
    if (hi) {
      --c->SP;
    } else {
      Opcode_Step(c);
      ++c->T_State_Index;
    }
  } else if (i < 8) {
    Z80_Memory_Write_Cycle(c, i - 5, c->W, c->SP, End_Cycle);
    if (i == 7 && hi) --c->SP;
  } else {
    Z80_Memory_Write_Cycle(c, i - 8, c->Z, c->SP, End_Cycle);
  }
}

void Z80_Op_RST(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) return;
  // PC is stepped only on the low half of index 4, so PC + 1 is the address after the RST. An RST
  // at 0x1000 pushes 0x1001.
  if (i == 4 && High_Half(c)) {
    c->W = static_cast<uint8_t>((c->PC + 1) >> 8);
    c->Z = static_cast<uint8_t>(c->PC + 1);
  }
  Push_Writes(c, i);
  if (i == 10 && !High_Half(c)) {
    // The target is bits 5-3 of the opcode: 0xFF gives 0x0038.
    c->PC = c->Opcode & 0x38;
    c->MEMPTR = c->PC;
  }
}

void Z80_Op_PUSH_RR(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (High_Half(c)) {
      // The pair is latched into W:Z at T4. Index 3 returns on both halves, so the fetch ends
      // inside Push_Writes at index 4.
      c->W = c->Main_Registers[Stack_High(c->Opcode >> 4)];
      c->Z = c->Main_Registers[Stack_Low(c->Opcode >> 4)];
    }
    return;
  }
  Push_Writes(c, i);
}

void Z80_Op_POP_RR(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (!High_Half(c)) Opcode_Step(c);
    return;
  }
  Pop_Reads(c, i, 4);
  if (i == 9 && High_Half(c)) {
    // W was latched on this same high half. Code 3 fills A and F.
    c->Main_Registers[Stack_High(c->Opcode >> 4)] = c->W;
    c->Main_Registers[Stack_Low(c->Opcode >> 4)] = c->Z;
  }
}

// ---- Input and output -------------------------------------------------------------------

void Z80_Op_OUT_N_A(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (!High_Half(c)) Opcode_Step(c);
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->PC, End_Operand, 0);
    if (i == 6 && !High_Half(c)) {
      // MEMPTR is A in the high byte and n + 1 wrapped within the low byte. For example, A = 0x01
      // and n = 0xFF give 0x0100.
      c->MEMPTR = static_cast<uint16_t>((A(c) << 8) | ((c->Z + 1) & 0xFF));
    }
  } else {
    // The port has A in the high byte and n in the low byte. The 4-T-state write at 7-10 makes 11
    // T-states in all.
    Z80_IO_Write_Cycle(c, i - 7, A(c), static_cast<uint16_t>((A(c) << 8) | c->Z), End_Cycle);
  }
}

void Z80_Op_IN_A_N(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  if (i == 3) {
    if (!High_Half(c)) Opcode_Step(c);
  } else if (i < 7) {
    Z80_Memory_Read_Cycle(c, i - 4, &c->Z, c->PC, End_Operand, 0);
    if (i == 6 && !High_Half(c)) {
      // The port is built before the input overwrites A, and MEMPTR is port + 1 over all 16 bits.
      c->Scratch_Address = static_cast<uint16_t>((A(c) << 8) | c->Z);
      c->MEMPTR = static_cast<uint16_t>(c->Scratch_Address + 1);
    }
  } else {
    Z80_IO_Read_Cycle(c, i - 7, &A(c), c->Scratch_Address, End_Cycle);
  }
}

// ---- Control ----------------------------------------------------------------------------

void Z80_Op_HALT(Z80State* c) {
  if (High_Half(c)) {
    c->HALT_Pin = 0;
  } else {
    // PC is not stepped, so it stays on the HALT opcode. The harness still counts the byte as
    // used.
    c->Cycle_Done = 1;
    if (c->Test_Mode) ++Z80_Test_Bytes_Used;
  }
}

void Z80_Op_DI(Z80State* c) {
  if (High_Half(c)) {
    c->IFF1 = c->IFF2 = 0;
  } else {
    Opcode_Step(c);
    // The block is set on the low half, after DI has cleared both flip-flops.
    c->EI_DI_Block = 1;
  }
}

void Z80_Op_EI(Z80State* c) {
  // Set on both halves, unlike DI, where only the low half sets it.
  c->EI_DI_Block = 1;
  if (High_Half(c)) {
    c->IFF1 = c->IFF2 = 1;
  } else {
    Opcode_Step(c);
  }
}

template <uint8_t State>
void Z80_Op_Prefix(Z80State* c) {
  // Only the low half acts: it steps PC past the prefix byte and records the template's prefix
  // state.
  if (!High_Half(c)) {
    Opcode_Step(c);
    c->Prefix_State = State;
  }
}

// Splits each opcode into x (bits 7-6), y (5-3) and z (2-0). For example, 0x76 gives HALT and 0x7E
// (x = 1, z = 6) gives LD r,(HL). Each slot starts as NOP before the branches assign a handler.
constexpr std::array<Handler, 256> Make_Plain_Handlers() {
  std::array<Handler, 256> t{};
  for (int op = 0; op < 256; ++op) {
    const int x = op >> 6;
    const int y = (op >> 3) & 7;
    const int z = op & 7;
    Handler h = Z80_Op_NOP;
    if (x == 1) {
      if (op == 0x76) {
        h = Z80_Op_HALT;
      } else if (z == 6) {
        h = Z80_Op_LD_R_Mem_HL;
      } else if (y == 6) {
        h = Z80_Op_LD_Mem_HL_R;
      } else {
        h = Z80_Op_LD_R_R;
      }
    } else if (x == 2) {
      h = z == 6 ? Z80_Op_ALU_Mem_HL : Z80_Op_ALU_R;
    } else if (x == 0) {
      switch (z) {
        case 0:
          // In y order: NOP, EX AF,AF', DJNZ, then JR e and the four JR cc share one handler.
          h = y == 0 ? Z80_Op_NOP : y == 1 ? Z80_Op_EX_AF_AF : y == 2 ? Z80_Op_DJNZ : Z80_Op_JR;
          break;
        // Odd y is ADD HL,rr and even y is LD rr,nn, with the pair in bits 5-4.
        case 1: h = (y & 1) ? Z80_Op_ADD_HL_RR : Z80_Op_LD_RR_NN; break;
        case 2: {
          constexpr Handler loads[8] = {Z80_Op_LD_Mem_BC_A,  Z80_Op_LD_A_Mem_BC, Z80_Op_LD_Mem_DE_A,
                                        Z80_Op_LD_A_Mem_DE,  Z80_Op_LD_Mem_NN_HL, Z80_Op_LD_HL_Mem_NN,
                                        Z80_Op_LD_Mem_NN_A,  Z80_Op_LD_A_Mem_NN};
          // Indexed by y: stores and loads through BC, DE, nn (HL) and nn (A), alternating.
          h = loads[y];
          break;
        }
        case 3: h = Z80_Op_INC_RR; break;
        case 4: h = y == 6 ? Z80_Op_INC_DEC_Mem_HL : Z80_Op_INC_R; break;
        case 5: h = y == 6 ? Z80_Op_INC_DEC_Mem_HL : Z80_Op_DEC_R; break;
        case 6: h = y == 6 ? Z80_Op_LD_Mem_HL_N : Z80_Op_LD_R_N; break;
        default: {
          constexpr Handler acc[8] = {Z80_Op_Rotate_A, Z80_Op_Rotate_A, Z80_Op_Rotate_A, Z80_Op_Rotate_A,
                                      Z80_Op_DAA,      Z80_Op_CPL,      Z80_Op_SCF,      Z80_Op_CCF};
          // All four rotate opcodes share one handler that switches on the full opcode.
          h = acc[y];
          break;
        }
      }
    } else {
      switch (z) {
        case 0: h = Z80_Op_RET_CC; break;
        case 1: {
          constexpr Handler odd[4] = {Z80_Op_RET, Z80_Op_EXX, Z80_Op_JP_HL, Z80_Op_LD_SP_HL};
          // Even y is POP. Odd y gives RET, EXX, JP (HL) and LD SP,HL.
          h = (y & 1) ? odd[y >> 1] : Z80_Op_POP_RR;
          break;
        }
        case 2: h = Z80_Op_JP; break;
        case 3: {
          constexpr Handler misc[8] = {Z80_Op_JP,          Z80_Op_Prefix<Z80_Prefix_CB>, Z80_Op_OUT_N_A,
                                       Z80_Op_IN_A_N,      Z80_Op_EX_Mem_SP_HL,          Z80_Op_EX_DE_HL,
                                       Z80_Op_DI,          Z80_Op_EI};
          // y = 0 is JP nn (0xC3), sharing the JP handler, which tests the opcode for the
          // unconditional case.
          h = misc[y];
          break;
        }
        case 4: h = Z80_Op_CALL; break;
        case 5: {
          constexpr Handler odd[4] = {Z80_Op_CALL, Z80_Op_Prefix<Z80_Prefix_DD>, Z80_Op_Prefix<Z80_Prefix_ED>,
                                      Z80_Op_Prefix<Z80_Prefix_FD>};
          // Even y is PUSH. Odd y gives CALL nn (0xCD) and the DD, ED and FD prefixes.
          h = (y & 1) ? odd[y >> 1] : Z80_Op_PUSH_RR;
          break;
        }
        case 6: h = Z80_Op_ALU_N; break;
        default: h = Z80_Op_RST; break;
      }
    }
    t[op] = h;
  }
  return t;
}

}  // namespace

// Built entirely at compile time and indexed by opcode.
constinit const std::array<Handler, 256> Plain_Handlers = Make_Plain_Handlers();


// Reads the byte with End_None, so the machine cycle stays open through k = 3. On k = 3 the high
// half changes Z and the low half closes the cycle; the write follows at k = 4-6. Only opcode 0x34
// increments and every other opcode decrements. C is kept in both cases, so 0xFF incremented gives
// 0x00 with Z set and the carry unchanged.
void Z80_Inc_Dec_Memory_Tail(Z80State* c, uint8_t k, bool hi) {
  if (k < 3) {
    Z80_Memory_Read_Cycle(c, k, &c->Z, c->Scratch_Address, End_None, 0);
  } else if (k == 3) {
    if (hi) {
      if (c->Opcode == 0x34) {
        Z80_ALU_Add8(c, c->Z, 1, 0, false);
      } else {
        Z80_ALU_Sub8(c, c->Z, 1, 0, 0, 0);
      }
    } else {
      c->Cycle_Done = 1;
      ++c->T_State_Index;
    }
  } else {
    Z80_Memory_Write_Cycle(c, k - 4, c->Z, c->Scratch_Address, End_Cycle);
  }
}

}  // namespace z80
