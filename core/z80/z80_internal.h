// Shared by the Z80's own source files: the bus-cycle routines every handler uses, the
// register helpers and the handler tables. Not part of the processor's public surface.
#pragma once

#include <array>
#include <cstdint>

#include "core/z80/z80.h"
#include "core/z80/z80_step.h"

namespace z80 {

using IndexHandler = void (*)(Z80State*, uint8_t prefix);

// End actions of the bus-cycle routines, applied at the low half of their last T-state.
enum : uint8_t {
  End_None = 0,
  End_Cycle = 1,
  End_Operand = 2,  // PC past the operand just read, cycle done
};

// Register code of the opcode bits (0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 7 A) to its place in
// Main_Registers; code 6 has no register and maps to F only to stay in range.
inline constexpr uint8_t Reg_Of_Code[8] = {Z80_Reg_B, Z80_Reg_C, Z80_Reg_D, Z80_Reg_E,
                                           Z80_Reg_H, Z80_Reg_L, Z80_Reg_F, Z80_Reg_A};

inline bool High_Half(const Z80State* c) { return c->Half_High != 0; }
inline uint8_t& Reg(Z80State* c, uint8_t place) { return c->Main_Registers[place]; }
inline uint8_t& A(Z80State* c) { return c->Main_Registers[Z80_Reg_A]; }
inline uint8_t& F(Z80State* c) { return c->Main_Registers[Z80_Reg_F]; }
inline uint16_t Pair(const Z80State* c, uint8_t hi, uint8_t lo) {
  return static_cast<uint16_t>((c->Main_Registers[hi] << 8) | c->Main_Registers[lo]);
}
inline void Set_Pair(Z80State* c, uint8_t hi, uint8_t lo, uint16_t v) {
  c->Main_Registers[hi] = static_cast<uint8_t>(v >> 8);
  c->Main_Registers[lo] = static_cast<uint8_t>(v);
}
inline uint16_t BC(const Z80State* c) { return Pair(c, Z80_Reg_B, Z80_Reg_C); }
inline uint16_t DE(const Z80State* c) { return Pair(c, Z80_Reg_D, Z80_Reg_E); }
inline uint16_t HL(const Z80State* c) { return Pair(c, Z80_Reg_H, Z80_Reg_L); }
inline uint16_t WZ(const Z80State* c) { return static_cast<uint16_t>((c->W << 8) | c->Z); }
inline void Mark_Flags(Z80State* c) {
  c->Flags_Changed_Previous = 1;
  c->Flags_Changed_Current = 1;
}
// The address of a memory or fetch cycle, and of a cycle that pulls /IORQ low.
inline void Set_Address(Z80State* c, uint16_t a) { Z80_Set_Address_Word(c, a); }
inline void Set_IO_Address(Z80State* c, uint16_t a) { Z80_Set_Address_Pins(c, a); }
inline uint8_t Test_Byte(uint32_t index) {
  // Outside the ten harness bytes the bus reads as undriven.
  return index < sizeof(Z80_Test_Buffer) ? Z80_Test_Buffer[index] : 0xFF;
}
// The PC step past an opcode or operand byte, counted by the harness.
inline void Step_PC(Z80State* c) {
  ++c->PC;
  if (c->Test_Mode) ++Z80_Test_Bytes_Used;
}

// PC past the opcode at T4 lo, with the end of the fetch cycle.
inline void Opcode_Step(Z80State* c) {
  Step_PC(c);
  c->Cycle_Done = 1;
}

// The read-modify-write tail of INC (mem) and DEC (mem), k counted from the first
// T-state of the memory read: three read T-states, one ALU T-state, then the write.
void Z80_Inc_Dec_Memory_Tail(Z80State* c, uint8_t k, bool hi);

// Register pair by opcode bits 5-4: BC, DE, HL, SP.
inline uint16_t Get_RR(const Z80State* c, uint8_t code) {
  switch (code & 3) {
    case 0: return BC(c);
    case 1: return DE(c);
    case 2: return HL(c);
    default: return c->SP;
  }
}
inline void Set_RR(Z80State* c, uint8_t code, uint16_t v) {
  switch (code & 3) {
    case 0: Set_Pair(c, Z80_Reg_B, Z80_Reg_C, v); break;
    case 1: Set_Pair(c, Z80_Reg_D, Z80_Reg_E, v); break;
    case 2: Set_Pair(c, Z80_Reg_H, Z80_Reg_L, v); break;
    default: c->SP = v; break;
  }
}
inline void End_Action(Z80State* c, uint8_t action) {
  if (action == End_Operand) Step_PC(c);
  if (action != End_None) c->Cycle_Done = 1;
}
inline bool Wait_Low(const Z80State* c) { return *c->WAIT_Link == 0; }

// Memory read, 3 T-states (t = 0..2).
inline void Z80_Memory_Read_Cycle(Z80State* c, uint8_t t, uint8_t* destination, uint16_t address,
                              uint8_t end_action, uint8_t test_offset) {
  if (High_Half(c)) {
    if (t == 0) {
      Set_Address(c, address);
      c->MREQ_Pin = 0;
      c->RD_Pin = 0;
    } else if (t == 2) {
      if (c->Test_Mode) c->Data_Bus = Test_Byte(c->PC + test_offset);
      *destination = c->Data_Bus;
      c->MREQ_Pin = 1;
      c->RD_Pin = 1;
    }
  } else {
    if (t == 1 && Wait_Low(c)) c->Wait_Hold = 1;
    ++c->T_State_Index;
    if (t == 2) End_Action(c, end_action);
  }
}

// Memory write, 3 T-states.
inline void Z80_Memory_Write_Cycle(Z80State* c, uint8_t t, uint8_t value, uint16_t address,
                               uint8_t end_action) {
  if (High_Half(c)) {
    if (t == 0) {
      Set_Address(c, address);
    } else if (t == 2) {
      if (c->Test_Mode && Z80_Test_Write_Count < sizeof(Z80_Test_Write_Log)) {
        Z80_Test_Write_Log[Z80_Test_Write_Count++] = value;
      }
      c->MREQ_Pin = 1;
      c->WR_Pin = 1;
      c->Write_Strobe = 0;
    }
  } else {
    if (t == 0) {
      c->MREQ_Pin = 0;
      c->Data_Bus = value;
    } else if (t == 1) {
      c->WR_Pin = 0;
      if (Wait_Low(c)) {
        c->Wait_Hold = 1;
      } else {
        c->Write_Strobe = 1;
      }
    }
    ++c->T_State_Index;
    if (t == 2) End_Action(c, end_action);
  }
}

// I/O read, 4 T-states (T1, T2, the automatic wait state, T3).
inline void Z80_IO_Read_Cycle(Z80State* c, uint8_t t, uint8_t* destination, uint16_t port,
                          uint8_t end_action) {
  if (High_Half(c)) {
    if (t == 0) {
      Set_IO_Address(c, port);
    } else if (t == 1) {
      c->IORQ_Pin = 0;
      c->RD_Pin = 0;
    } else if (t == 3) {
      if (c->Test_Mode) c->Data_Bus = Test_Byte(c->PC);
      *destination = c->Data_Bus;
    }
  } else {
    if (t == 2) {
      if (Wait_Low(c)) {
        c->Wait_Hold = 1;
      } else {
        c->IO_Strobe = 1;
      }
    } else if (t == 3) {
      if (c->Test_Mode) c->Data_Bus = Test_Byte(c->PC);
      *destination = c->Data_Bus;
    }
    ++c->T_State_Index;
    if (t == 3) {
      c->IO_Strobe = 0;
      c->IORQ_Pin = 1;
      c->RD_Pin = 1;
      End_Action(c, end_action);
    }
  }
}

// I/O write, 4 T-states.
inline void Z80_IO_Write_Cycle(Z80State* c, uint8_t t, uint8_t value, uint16_t port,
                           uint8_t end_action) {
  if (High_Half(c)) {
    if (t == 0) {
      Set_IO_Address(c, port);
    } else if (t == 1) {
      c->Data_Bus = value;
      c->IORQ_Pin = 0;
      c->WR_Pin = 0;
    }
  } else {
    if (t == 1) {
      if (Wait_Low(c)) c->IO_Write_Wait = 1;
    } else if (t == 2) {
      if (Wait_Low(c)) {
        c->Wait_Hold = 1;
      } else {
        c->IO_Strobe = 1;
      }
    }
    ++c->T_State_Index;
    if (t == 3) {
      c->IO_Write_Wait = 0;
      c->IO_Strobe = 0;
      c->IORQ_Pin = 1;
      c->WR_Pin = 1;
      End_Action(c, end_action);
    }
  }
}

// An internal T-state: only the index advances.
inline void Internal(Z80State* c) {
  if (!High_Half(c)) ++c->T_State_Index;
}

// Loads the current row from a table.
inline void Load_Row(Z80State* c, uint8_t table, uint8_t opcode) {
  c->Current_Row = c->Instruction_Tables->Current[table][opcode];
}

// The shared, constant instruction tables (built on first use).
const Z80InstructionTables& Tables();

// Handler tables, one per prefix state.
// ED: null where the opcode has no handler. Index: null where the prefix is dropped.
extern const std::array<Handler, 256> ED_Handlers;
extern const std::array<Handler, 256> CB_Handlers;
extern const std::array<IndexHandler, 256> Index_Handlers;

void Z80_Fetch_Cycle(Z80State* c, uint16_t* unknown_opcode);
void Z80_Execute_Opcode(Z80State* c, uint16_t* unknown_opcode);

// Interrupt sequences, one half each.
void Z80_Interrupt_NMI(Z80State* c);
void Z80_Interrupt_IM0(Z80State* c, uint16_t* unknown_opcode);
void Z80_Interrupt_IM1(Z80State* c);
void Z80_Interrupt_IM2(Z80State* c);

}  // namespace z80
