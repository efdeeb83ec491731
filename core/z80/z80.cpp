// The processor's record, its half-clock step, the opcode fetch, the dispatcher, the
// interrupt sequences and the resets.
#include "core/z80/z80.h"

#include "core/Core.h"
#include "core/z80/z80_internal.h"

Z80State Z80_Cpu;

uint8_t Z80_Test_Buffer[10];
uint8_t Z80_Test_Bytes_Used;
uint8_t Z80_Test_Length;
uint8_t Z80_Test_Tstates;
uint8_t Z80_Test_Write_Log[4];
uint8_t Z80_Test_Write_Count;

namespace {

// Levels read by a processor whose inputs are not connected yet.
const uint32_t Released_Level = 1;
const uint32_t Clock_Low = 0;

// Prefix state to the table its fetch reads from.
constexpr uint8_t Table_Of_Prefix[5] = {Z80_Table_Plain, Z80_Table_ED, Z80_Table_DD,
                                        Z80_Table_CB, Z80_Table_FD};

inline void Increment_R(Z80State* c) {
  c->R = static_cast<uint8_t>((c->R & 0x80) | ((c->R + 1) & 0x7F));
}

// An opcode without a handler runs as a no-operation and is reported.
void Z80_Op_Unhandled(Z80State* c, uint16_t* unknown_opcode, uint8_t prefix_byte) {
  if (z80::High_Half(c)) return;
  z80::Step_PC(c);
  c->Cycle_Done = 1;
  c->Prefix_State = Z80_Prefix_None;
  if (unknown_opcode) *unknown_opcode = static_cast<uint16_t>((prefix_byte << 8) | c->Opcode);
}

struct StaticInit {
  StaticInit() { Z80_Construct(&Z80_Cpu); }
};
StaticInit Z80_Static_Init;

}  // namespace

namespace z80 {

namespace {

// The half of an instruction past its fetch: unprefixed opcodes go straight to their
// handler, the others through the dispatcher.
[[gnu::always_inline]] inline void Execute_Half(Z80State* c, uint16_t* unknown_opcode) {
  if (c->Prefix_State == Z80_Prefix_None) {
    c->Cycle_Done = 0;
    c->Block_Repeat = 0;
    Plain_Handlers[c->Opcode](c);
  } else {
    Z80_Execute_Opcode(c, unknown_opcode);
  }
}

// True at T4, the only T-state of the fetch whose half can end an instruction: before it
// the index stays below every row's count (four at least; the reset row's zero is left
// at T1), so the end test cannot pass.
[[gnu::always_inline]] inline bool Fetch_Half(Z80State* c, uint16_t* unknown_opcode) {
  const bool hi = High_Half(c);
  switch (c->T_State_Index) {
    case 0:
    case 1:
      Fetch_T1_T2(c, unknown_opcode, hi);
      return false;
    case 2:
      if (hi) {
        if (c->Test_Mode) c->Data_Bus = Test_Byte(c->PC);
        c->Opcode = c->Data_Bus;
        const uint8_t prefix = c->Prefix_State < 5 ? c->Prefix_State : 0;
        Load_Row(c, Table_Of_Prefix[prefix], c->Opcode);
        if (c->Test_Mode) {
          Z80_Test_Length = c->Current_Row.Length;
          Z80_Test_Tstates =
              static_cast<uint8_t>(c->Current_Row.T_States + (c->Prefix_State != 0 ? 4 : 0));
        }
        c->M1_Pin = 1;
        c->RFSH_Pin = 0;
        c->RD_Pin = 1;
        c->MREQ_Pin = 1;
      } else {
        c->MREQ_Pin = 0;  // refresh
        c->T_State_Index = 3;
      }
      return false;
    case 3:
      if (hi) {
        Increment_R(c);
        if (c->Flags_Changed_Current == 0) c->Flags_Changed_Previous = 0;
        c->Flags_Changed_Current = 0;
        Execute_Half(c, unknown_opcode);
      } else {
        c->MREQ_Pin = 1;
        c->RFSH_Pin = 1;
        Execute_Half(c, unknown_opcode);
        c->T_State_Index = 4;
        c->Opcode_Held = 1;
      }
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

void Z80_Fetch_Cycle(Z80State* c, uint16_t* unknown_opcode) { Fetch_Half(c, unknown_opcode); }

namespace {

// A prefixed instruction clears the prefix state at its last low half, so that the end
// test reports it. At T4 lo the fetch moves the index to 4 after the handler.
inline void Clear_Prefix_At_End(Z80State* c) {
  if (High_Half(c) || !c->Cycle_Done) return;
  const unsigned index = c->Opcode_Held ? c->T_State_Index : c->T_State_Index + 1u;
  if (index == c->Current_Row.T_States) c->Prefix_State = Z80_Prefix_None;
}

}  // namespace

void Z80_Execute_Opcode(Z80State* c, uint16_t* unknown_opcode) {
  c->Cycle_Done = 0;
  c->Block_Repeat = 0;
  const uint8_t op = c->Opcode;
  switch (c->Prefix_State) {
    case Z80_Prefix_None:
      Plain_Handlers[op](c);
      break;
    case Z80_Prefix_ED:
      if (ED_Handlers[op]) {
        ED_Handlers[op](c);
        Clear_Prefix_At_End(c);
      } else {
        Z80_Op_Unhandled(c, unknown_opcode, 0xED);
      }
      break;
    case Z80_Prefix_CB:
      CB_Handlers[op](c);
      Clear_Prefix_At_End(c);
      break;
    case Z80_Prefix_DD:
    case Z80_Prefix_FD:
      if (Index_Handlers[op]) {
        Index_Handlers[op](c, c->Prefix_State == Z80_Prefix_DD ? 0xDD : 0xFD);
        Clear_Prefix_At_End(c);
      } else {
        // The prefix has no effect on this opcode: the plain instruction runs.
        c->Prefix_State = Z80_Prefix_None;
        Plain_Handlers[op](c);
      }
      break;
    default:
      break;
  }
}

// The NMI: an opcode fetch whose byte is ignored, then PC pushed and 0x0066.
void Z80_Interrupt_NMI(Z80State* c) {
  const bool hi = High_Half(c);
  const uint8_t i = c->T_State_Index;
  switch (i) {
    case 0:
      if (hi) {
        c->Cycle_Done = 0;
        c->Instruction_Finished = 0;
        c->M1_Pin = 0;
        Set_Address(c, c->PC);
      } else {
        c->MREQ_Pin = 0;
        c->RD_Pin = 0;
        c->T_State_Index = 1;
      }
      return;
    case 1:
      if (!hi) {
        if (Wait_Low(c)) c->Wait_Hold = 1;
        c->T_State_Index = 2;
      }
      return;
    case 2:
      if (hi) {
        c->M1_Pin = 1;
        c->RD_Pin = 1;
        c->RFSH_Pin = 0;
        c->MREQ_Pin = 1;
      } else {
        c->MREQ_Pin = 0;
        c->T_State_Index = 3;
      }
      return;
    case 3:
      if (hi) {
        Increment_R(c);
      } else {
        c->MREQ_Pin = 1;
        c->RFSH_Pin = 1;
        c->Cycle_Done = 1;
        c->T_State_Index = 4;
      }
      return;
    case 4:
      if (hi) {
        --c->SP;
      } else {
        c->T_State_Index = 5;
      }
      return;
    default:
      break;
  }
  if (i < 8) {
    Z80_Memory_Write_Cycle(c, i - 5, static_cast<uint8_t>(c->PC >> 8), c->SP, End_Cycle);
    if (i == 7 && hi) --c->SP;
  } else if (i < 11) {
    Z80_Memory_Write_Cycle(c, i - 8, static_cast<uint8_t>(c->PC), c->SP, End_Cycle);
    if (i == 10 && !hi) {
      c->Opcode_Held = 0;
      c->T_State_Index = 0;
      c->NMI_Pending = 0;
      c->PC = 0x0066;
      c->Instruction_Finished = 1;
    }
  }
}

namespace {

// T1 to T6 of the maskable acknowledge, common to the three modes.
void Acknowledge_Cycle(Z80State* c, uint8_t mode) {
  const bool hi = High_Half(c);
  switch (c->T_State_Index) {
    case 0:
      if (hi) {
        c->Cycle_Done = 0;
        c->Instruction_Finished = 0;
        c->M1_Pin = 0;
        Set_IO_Address(c, c->PC);  // /IORQ goes low in this cycle
      } else {
        c->T_State_Index = 1;
      }
      break;
    case 1:
      if (!hi) c->T_State_Index = 2;
      break;
    case 2:
      if (!hi) {
        c->IORQ_Pin = 0;
        c->T_State_Index = 3;
      }
      break;
    case 3:
      if (hi) {
        if (mode == 0) c->Z = c->Data_Bus;
      } else {
        if (Wait_Low(c)) c->Wait_Hold = 1;
        if (mode == 0) c->Z = c->Data_Bus;
        c->T_State_Index = 4;
      }
      break;
    case 4:
      if (hi) {
        c->IORQ_Pin = 1;
        c->M1_Pin = 1;
        c->RFSH_Pin = 0;
        if (mode == 2) c->Z = c->Data_Bus;
      } else {
        c->MREQ_Pin = 0;
        c->T_State_Index = 5;
      }
      break;
    case 5:
      if (!hi) {
        c->MREQ_Pin = 1;
        c->RFSH_Pin = 1;
        c->T_State_Index = 6;
      }
      break;
    default:
      break;
  }
}

// T7 to T13 of modes 1 and 2: PC pushed.
void Push_PC_Cycles(Z80State* c) {
  const bool hi = High_Half(c);
  const uint8_t i = c->T_State_Index;
  if (i == 6) {
    if (hi) {
      --c->SP;
    } else {
      c->Cycle_Done = 1;
      c->T_State_Index = 7;
    }
  } else if (i < 10) {
    Z80_Memory_Write_Cycle(c, i - 7, static_cast<uint8_t>(c->PC >> 8), c->SP, End_Cycle);
    if (i == 9 && hi) --c->SP;
  } else if (i < 13) {
    Z80_Memory_Write_Cycle(c, i - 10, static_cast<uint8_t>(c->PC), c->SP, End_Cycle);
  }
}

}  // namespace

void Z80_Interrupt_IM0(Z80State* c, uint16_t* unknown_opcode) {
  if (c->T_State_Index < 6) {
    Acknowledge_Cycle(c, 0);
    return;
  }
  if (!High_Half(c)) return;
  // The byte taken from the bus runs as an unprefixed opcode whose T4 is this T-state.
  c->Opcode = c->Z;
  c->Opcode_Held = 0;
  c->T_State_Index = 3;
  Load_Row(c, Z80_Table_Plain, c->Opcode);
  if (c->Test_Mode) {
    Z80_Test_Length = c->Current_Row.Length;
    Z80_Test_Tstates = c->Current_Row.T_States;
  }
  --c->PC;  // cancels the handler's step past the opcode byte
  Z80_Fetch_Cycle(c, unknown_opcode);
  c->INT_Acknowledge = 0;
}

void Z80_Interrupt_IM1(Z80State* c) {
  if (c->T_State_Index < 6) {
    Acknowledge_Cycle(c, 1);
    return;
  }
  Push_PC_Cycles(c);
  if (c->T_State_Index == 13 && !High_Half(c)) {
    Increment_R(c);
    c->MEMPTR = 0x0038;
    c->Opcode_Held = 0;
    c->T_State_Index = 0;
    c->PC = 0x0038;
    c->INT_Acknowledge = 0;
    c->Instruction_Finished = 1;
  }
}

void Z80_Interrupt_IM2(Z80State* c) {
  const uint8_t i = c->T_State_Index;
  const bool hi = High_Half(c);
  if (i < 6) {
    Acknowledge_Cycle(c, 2);
    return;
  }
  if (i < 13) {
    Push_PC_Cycles(c);
    if (i == 12 && hi) c->Scratch_Address = static_cast<uint16_t>((c->I << 8) | c->Z);
    return;
  }
  if (i < 16) {
    Z80_Memory_Read_Cycle(c, i - 13, &c->Z, c->Scratch_Address, End_Cycle, 0);
    if (i == 15 && hi) ++c->Scratch_Address;
    return;
  }
  Z80_Memory_Read_Cycle(c, i - 16, &c->W, c->Scratch_Address, End_Cycle, 0);
  if (i == 18 && !hi) {
    Increment_R(c);
    c->INT_Acknowledge = 0;
    c->Opcode_Held = 0;
    c->T_State_Index = 0;
    c->Instruction_Finished = 1;
    c->PC = WZ(c);
    c->MEMPTR = c->PC;
  }
}

}  // namespace z80

using namespace z80;

void Z80_Connect(Z80State* cpu, const uint32_t* wait_pin, const uint32_t* int_pin,
                 const uint32_t* clk_pin) {
  cpu->WAIT_Link = wait_pin ? wait_pin : &Released_Level;
  cpu->INT_Link = int_pin ? int_pin : &Released_Level;
  cpu->CLK_Link = clk_pin ? clk_pin : &Clock_Low;
}

void Z80_Construct(Z80State* cpu) {
  if (!cpu->WAIT_Link) cpu->WAIT_Link = &Released_Level;
  if (!cpu->INT_Link) cpu->INT_Link = &Released_Level;
  if (!cpu->CLK_Link) cpu->CLK_Link = &Clock_Low;
  for (int i = 0; i < 8; ++i) {
    cpu->Main_Registers[i] = 0xFF;
    cpu->Shadow_Registers[i] = 0xFF;
  }
  cpu->I = 0;
  cpu->R = 0;
  cpu->IX = 0xFFFF;
  cpu->IY = 0xFFFF;
  cpu->SP = 0xBFFF;
  cpu->PC = 0;
  cpu->IO_Write_Wait = 0;
  cpu->Instruction_Tables = &Tables();
  Z80_Initialize(cpu);
}

void Z80_Reset_State(Z80State* cpu) {
  cpu->M1_Pin = 0;
  cpu->MREQ_Pin = cpu->IORQ_Pin = cpu->RD_Pin = cpu->WR_Pin = cpu->RFSH_Pin = cpu->HALT_Pin = 1;
  cpu->NMI_Pin = cpu->RESET_Pin = cpu->BUSRQ_Pin = cpu->BUSACK_Pin = 1;
  Z80_Set_Address_Pins(cpu, 0);
  cpu->Data_Bus = 0;
  cpu->Write_Strobe = cpu->IO_Strobe = cpu->Wait_Hold = 0;
  cpu->IFF1 = cpu->IFF2 = 0;
  cpu->IM = 0;
  cpu->EI_DI_Block = 0;
  cpu->Flags_Changed_Previous = cpu->Flags_Changed_Current = 0;
  cpu->MEMPTR = 0;
  cpu->Opcode_Held = 0;
  cpu->T_State_Index = 0;
  cpu->Cycle_Done = 1;
  cpu->Instruction_Finished = 0;
  cpu->Block_Repeat = 0;
  cpu->Z = cpu->W = 0;
  cpu->Scratch[0] = cpu->Scratch[1] = 0;
  cpu->Scratch_Address = 0;
  cpu->Bus_Granted = cpu->NMI_Pending = cpu->INT_Acknowledge = 0;
  cpu->Opcode = 0;
  cpu->Current_Row = Z80CurrentRow{"", 0, 0, 0};
  cpu->Test_Mode = 0;
  cpu->Prefix_State = Z80_Prefix_None;
  cpu->INT_Low_At_End = 0;
}

void Z80_Initialize(Z80State* cpu) {
  Z80_Reset_State(cpu);
  cpu->PC = 0;
  cpu->I = 0;
  cpu->R = 0;
}

void Z80_Soft_Reset(Z80State* cpu) { cpu->PC = 0; }

void Core_z80_Initialize() { Z80_Initialize(&Z80_Cpu); }

namespace {

// A T-state stretched by /WAIT: it ends at a low half that finds /WAIT released.
[[gnu::always_inline]] inline void Wait_Half(Z80State* c) {
  if (!High_Half(c) && *c->WAIT_Link != 0) {
    c->Wait_Hold = 0;
    if (c->MREQ_Pin == 0 && c->WR_Pin == 0) c->Write_Strobe = 1;
    if (c->IORQ_Pin == 0 && (c->WR_Pin == 0 || c->RD_Pin == 0)) c->IO_Strobe = 1;
  }
}

// The halves that leave the plain fetch-and-execute path: a bus request seen at a cycle
// end, a /WAIT stretch, the NMI sequence and the maskable acknowledge. True when the
// half is served here and the step ends.
[[gnu::noinline]] bool Special_Half(Z80State* c, uint16_t* unknown_opcode) {
  if (c->BUSRQ_Pin == 0 && c->Cycle_Done == 1) c->Bus_Granted = 1;
  if (c->Wait_Hold) {
    Wait_Half(c);
    return true;
  }
  if (c->NMI_Pending) {
    if (c->HALT_Pin == 0) {
      ++c->PC;
      c->HALT_Pin = 1;
    }
    Z80_Interrupt_NMI(c);
    return true;
  }
  if (c->INT_Acknowledge) {
    if (c->HALT_Pin == 0) {
      ++c->PC;
      c->HALT_Pin = 1;
    }
    switch (c->IM) {
      case 0: Z80_Interrupt_IM0(c, unknown_opcode); break;
      case 1: Z80_Interrupt_IM1(c); break;
      case 2: Z80_Interrupt_IM2(c); break;
      default: break;
    }
    return true;
  }
  return false;
}


}  // namespace

[[gnu::noinline]] void z80::Instruction_End(Z80State* c) {
  c->Opcode_Held = 0;
  c->T_State_Index = 0;
  if (c->Prefix_State == Z80_Prefix_None) {
    if (c->Block_Repeat == 0) c->Instruction_Finished = 1;
    const bool int_low = *c->INT_Link == 0;
    if (c->BUSRQ_Pin == 1) {
      if (c->NMI_Pin == 0) {
        c->NMI_Pending = 1;
        c->IFF1 = 0;
      }
      if (int_low && c->IFF1 == 1 && c->EI_DI_Block == 0) {
        c->INT_Acknowledge = 1;
        c->IFF1 = 0;
        c->IFF2 = 0;
      }
    }
    c->INT_Low_At_End = int_low ? 1 : 0;
  }
}

uint32_t z80::Fetch_Step(Z80State* c, uint16_t* unknown_opcode) {
  if (!Fetch_Half(c, unknown_opcode)) return c->Instruction_Finished;
  if (c->Cycle_Done == 1 && c->T_State_Index == c->Current_Row.T_States) Instruction_End(c);
  return c->Instruction_Finished;
}

uint32_t z80::Plain_Half(Z80State* c) {
  // Block_Repeat is left as the fetch cleared it: only the ED block instructions set it.
  c->Cycle_Done = 0;
  Plain_Handlers[c->Opcode](c);
  if (c->Cycle_Done == 1 && c->T_State_Index == c->Current_Row.T_States) Instruction_End(c);
  return c->Instruction_Finished;
}

uint32_t z80::Prefixed_Half(Z80State* c, uint16_t* unknown_opcode) {
  Z80_Execute_Opcode(c, unknown_opcode);
  if (c->Cycle_Done == 1 && c->T_State_Index == c->Current_Row.T_States) Instruction_End(c);
  return c->Instruction_Finished;
}

uint32_t Z80_Clock_Step(Z80State* c, uint16_t* unknown_opcode) {
  c->Half_High = *c->CLK_Link;
  // One test keeps the common half on the straight path.
  if (__builtin_expect(!Plain_Sequence(c), 0)) {
    // The gate array stretches most instructions to whole microseconds: waits are common.
    if (c->Wait_Hold != 0 && c->BUSRQ_Pin == 1) {
      Wait_Half(c);
      return c->Instruction_Finished;
    }
    if (Special_Half(c, unknown_opcode)) return c->Instruction_Finished;
  }
  if (c->Opcode_Held == 0) {
    Fetch_Half(c, unknown_opcode);
  } else {
    Execute_Half(c, unknown_opcode);
  }
  if (c->Cycle_Done == 1 && c->T_State_Index == c->Current_Row.T_States) Instruction_End(c);
  return c->Instruction_Finished;
}
