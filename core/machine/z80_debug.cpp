// Register access by index, the single-instruction harness used by the debugger, and the
// processor's section of the state images.
#include <cstring>

#include "core/Core.h"
#include "core/chips/gate_array.h"
#include "core/z80/z80.h"
#include "core/z80/z80_internal.h"

namespace {

// Register index 0..7 (A F B C D E H L) to the storage order (A B D H C E L F).
constexpr uint8_t Storage_Of_Index[8] = {Z80_Reg_A, Z80_Reg_F, Z80_Reg_B, Z80_Reg_C,
                                         Z80_Reg_D, Z80_Reg_E, Z80_Reg_H, Z80_Reg_L};

// The harness owns the clock while the machine stands still.
inline uint32_t* Clock_Pin(Z80State* cpu) { return const_cast<uint32_t*>(cpu->CLK_Link); }

// Puts the processor into test mode at address 0 with its clock pin low and the test counters
// cleared. For the machine's own Z80 it first resets the Gate Array with its counters.
// Z80_Debug_Instruction and mode 1 of Z80_Debug_Tstate both start here.
void Prepare_Harness(Z80State* cpu) {
  if (cpu == &Z80_Cpu) GA_Reset_With_Counters(&Gate_Array);
  Z80_Reset_State(cpu);
  cpu->Test_Mode = 1;
  cpu->PC = 0;
  *Clock_Pin(cpu) = 0;
  Z80_Test_Write_Count = 0;
  Z80_Test_Bytes_Used = 0;
}

// Little-endian writers and readers at fixed offsets.
void Put8(uint8_t* b, size_t at, uint8_t v) { b[at] = v; }
// Writes the low byte first, so 0x1234 at offset 10 gives byte 10 = 0x34 and byte 11 = 0x12.
void Put16(uint8_t* b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Byte at+k holds bits 8k..8k+7 of the value.
void Put32(uint8_t* b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
uint8_t Get8(const uint8_t* b, size_t at) { return b[at]; }
uint16_t Get16(const uint8_t* b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// Shifts in from the top byte down, so it reads back exactly what Put32 wrote.
uint32_t Get32(const uint8_t* b, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | b[at + k];
  return v;
}

}  // namespace

// Indices 0..7 are the main registers and 8..15 the shadow set, both in A F B C D E H L order
// mapped through Storage_Of_Index. For example, index 9 reads the shadow F. Indices 16..25 are the
// other registers and flags, and any higher index reads 0.
uint16_t Z80_Read_Register(const Z80State* cpu, uint16_t index) {
  if (index < 8) return cpu->Main_Registers[Storage_Of_Index[index]];
  if (index < 16) return cpu->Shadow_Registers[Storage_Of_Index[index - 8]];
  switch (index) {
    case 16: return cpu->I;
    case 17: return cpu->R;
    case 18: return cpu->IX;
    case 19: return cpu->IY;
    case 20: return cpu->SP;
    case 21: return cpu->PC;
    case 22: return static_cast<uint16_t>(cpu->IFF1);
    case 23: return static_cast<uint16_t>(cpu->IFF2);
    case 24: return cpu->IM;
    case 25: return static_cast<uint16_t>(cpu->INT_Low_At_End);
    default: return 0;
  }
}

// The 8-bit registers keep only the low byte, so writing 0x1234 to index 0 sets A to 0x34. IFF1
// and IFF2 take the whole value. Index 25 can be read but not written here, and higher indices are
// ignored.
void Z80_Write_Register(Z80State* cpu, uint16_t index, uint16_t value) {
  const auto low = static_cast<uint8_t>(value);
  if (index < 8) {
    cpu->Main_Registers[Storage_Of_Index[index]] = low;
  } else if (index < 16) {
    cpu->Shadow_Registers[Storage_Of_Index[index - 8]] = low;
  } else {
    switch (index) {
      case 16: cpu->I = low; break;
      case 17: cpu->R = low; break;
      case 18: cpu->IX = value; break;
      case 19: cpu->IY = value; break;
      case 20: cpu->SP = value; break;
      case 21: cpu->PC = value; break;
      case 22: cpu->IFF1 = value; break;
      case 23: cpu->IFF2 = value; break;
      case 24: cpu->IM = low; break;
      default: break;
    }
  }
}

// Each pass flips the clock pin, so two passes make one full clock period. The loop stops at the
// first step that Z80_Clock_Step reports as finishing the instruction.
void Z80_Debug_Instruction(Z80State* cpu, uint16_t* unknownOpcode) {
  Prepare_Harness(cpu);
  // A repeating block instruction runs all its steps; the bound only guards the loop.
  for (uint32_t halves = 0; halves < (1u << 24); ++halves) {
    uint32_t* clk = Clock_Pin(cpu);
    *clk ^= 1;
    if (Z80_Clock_Step(cpu, unknownOpcode)) break;
  }
}

// Mode 1 only prepares the harness and returns 0 without clocking. Any other mode advances one
// half clock period and returns nonzero when that step ends the instruction.
uint32_t Z80_Debug_Tstate(Z80State* cpu, uint32_t mode, uint8_t* pins, uint8_t* report,
                          uint16_t* unknownOpcode) {
  if (mode == 1) {
    Prepare_Harness(cpu);
    return 0;
  }
  uint32_t* clk = Clock_Pin(cpu);
  *clk ^= 1;
  const uint32_t done = Z80_Clock_Step(cpu, unknownOpcode);
  if (pins) {
    const uint32_t levels[9] = {*clk,          cpu->M1_Pin, cpu->MREQ_Pin, cpu->IORQ_Pin, cpu->RD_Pin,
                                cpu->WR_Pin,   cpu->RFSH_Pin, cpu->HALT_Pin, cpu->BUSACK_Pin};
    // Pin levels are reduced to 0 or 1, in the order clock, M1, MREQ, IORQ, RD, WR, RFSH, HALT,
    // BUSACK.
    for (int k = 0; k < 9; ++k) pins[k] = levels[k] ? 1 : 0;
  }
  // The report is filled only when the instruction has finished: bytes used, length and T-states,
  // each cut to 8 bits.
  if (done && report) {
    report[0] = Z80_Test_Bytes_Used;
    report[1] = Z80_Test_Length;
    report[2] = Z80_Test_Tstates;
  }
  return done;
}

// The image is cleared first, so the unused bytes between fields (for example 142..143 and
// 153..155) are always zero. Pins and flags take 4-byte words, 8-bit registers one byte, and
// 16-bit registers two bytes, all little-endian.
void Z80_Save_State(const Z80State* c, Z80StateImage* image) {
  uint8_t* b = image->Bytes;
  std::memset(b, 0, sizeof(image->Bytes));
  const uint32_t pins[7] = {c->M1_Pin, c->MREQ_Pin, c->IORQ_Pin, c->RD_Pin, c->WR_Pin, c->RFSH_Pin, c->HALT_Pin};
  for (int k = 0; k < 7; ++k) Put32(b, 4 * k, pins[k]);
  Put32(b, 28, c->NMI_Pin);
  Put32(b, 32, c->RESET_Pin);
  Put32(b, 36, c->BUSRQ_Pin);
  Put32(b, 40, c->BUSACK_Pin);
  // Each address bit gets its own 4-byte word: bit k goes at 44 + 4k, so bit 15 lands at 104.
  for (int k = 0; k < 16; ++k) Put32(b, 44 + 4 * k, (c->Address_Word >> k) & 1u);
  Put8(b, 108, c->Data_Bus);
  Put32(b, 112, c->Write_Strobe);
  for (int k = 0; k < 8; ++k) {
    Put8(b, 116 + k, c->Main_Registers[k]);
    Put8(b, 124 + k, c->Shadow_Registers[k]);
  }
  Put8(b, 132, c->I);
  Put8(b, 133, c->R);
  Put16(b, 134, c->IX);
  Put16(b, 136, c->IY);
  Put16(b, 138, c->SP);
  Put16(b, 140, c->PC);
  Put32(b, 144, c->IFF1);
  Put32(b, 148, c->IFF2);
  Put8(b, 152, c->IM);
  Put32(b, 156, c->Flags_Changed_Previous);
  Put32(b, 160, c->Flags_Changed_Current);
  Put16(b, 164, c->MEMPTR);
  Put8(b, 166, c->Opcode_Held);
  Put8(b, 167, c->T_State_Index);
  Put32(b, 168, c->Wait_Hold);
  Put32(b, 172, c->Cycle_Done);
  Put32(b, 176, c->Instruction_Finished);
  Put32(b, 180, c->Block_Repeat);
  Put8(b, 184, c->Z);
  Put8(b, 185, c->W);
  Put8(b, 186, c->Scratch[0]);
  Put8(b, 187, c->Scratch[1]);
  Put16(b, 188, c->Scratch_Address);
  Put32(b, 192, c->Bus_Granted);
  Put32(b, 196, c->NMI_Pending);
  Put32(b, 200, c->INT_Acknowledge);
  Put8(b, 204, c->Opcode);
  Put8(b, 205, c->Prefix_State);
  Put32(b, 208, c->Test_Mode);
  Put32(b, 212, c->IO_Write_Wait);
  Put32(b, 216, c->INT_Low_At_End);
  Put8(b, 220, c->Current_Row.T_States);
  Put8(b, 221, c->Current_Row.Length);
  Put8(b, 222, c->Current_Row.Machine_Cycles);
}

// Reads the same offsets that Z80_Save_State writes. The address bus comes back as 16 pin levels,
// not as a word.
void Z80_Load_State(Z80State* c, const Z80StateImage* image) {
  const uint8_t* b = image->Bytes;
  uint32_t* pins[7] = {&c->M1_Pin, &c->MREQ_Pin, &c->IORQ_Pin, &c->RD_Pin, &c->WR_Pin, &c->RFSH_Pin, &c->HALT_Pin};
  for (int k = 0; k < 7; ++k) *pins[k] = Get32(b, 4 * k);
  c->NMI_Pin = Get32(b, 28);
  c->RESET_Pin = Get32(b, 32);
  c->BUSRQ_Pin = Get32(b, 36);
  c->BUSACK_Pin = Get32(b, 40);
  for (int k = 0; k < 16; ++k) c->Address_Pins[k] = Get32(b, 44 + 4 * k);
  // Address_Word is rebuilt from the restored pins so that the two views of the bus agree.
  c->Address_Word = Z80_Address_From_Pins(c);
  c->Data_Bus = Get8(b, 108);
  c->Write_Strobe = Get32(b, 112);
  for (int k = 0; k < 8; ++k) {
    c->Main_Registers[k] = Get8(b, 116 + k);
    c->Shadow_Registers[k] = Get8(b, 124 + k);
  }
  c->I = Get8(b, 132);
  c->R = Get8(b, 133);
  c->IX = Get16(b, 134);
  c->IY = Get16(b, 136);
  c->SP = Get16(b, 138);
  c->PC = Get16(b, 140);
  c->IFF1 = Get32(b, 144);
  c->IFF2 = Get32(b, 148);
  c->IM = Get8(b, 152);
  c->Flags_Changed_Previous = Get32(b, 156);
  c->Flags_Changed_Current = Get32(b, 160);
  c->MEMPTR = Get16(b, 164);
  c->Opcode_Held = Get8(b, 166);
  c->T_State_Index = Get8(b, 167);
  c->Wait_Hold = Get32(b, 168);
  c->Cycle_Done = Get32(b, 172);
  c->Instruction_Finished = Get32(b, 176);
  c->Block_Repeat = Get32(b, 180);
  c->Z = Get8(b, 184);
  c->W = Get8(b, 185);
  c->Scratch[0] = Get8(b, 186);
  c->Scratch[1] = Get8(b, 187);
  c->Scratch_Address = Get16(b, 188);
  c->Bus_Granted = Get32(b, 192);
  c->NMI_Pending = Get32(b, 196);
  c->INT_Acknowledge = Get32(b, 200);
  c->Opcode = Get8(b, 204);
  c->Prefix_State = Get8(b, 205);
  c->Test_Mode = Get32(b, 208);
  c->IO_Write_Wait = Get32(b, 212);
  c->INT_Low_At_End = Get32(b, 216);
  c->Current_Row.T_States = Get8(b, 220);
  c->Current_Row.Length = Get8(b, 221);
  c->Current_Row.Machine_Cycles = Get8(b, 222);
}

uint16_t Core_z80_Read_Register(uint16_t index) { return Z80_Read_Register(&Z80_Cpu, index); }
void Core_z80_Write_Register(uint16_t index, uint16_t value) { Z80_Write_Register(&Z80_Cpu, index, value); }

// Registers 0..15 are copied in storage order (A B D H C E L F), not in the index order used by
// Z80_Read_Register. IFF1 and IFF2 are reduced to 0 or 1. A null record is ignored.
void Core_z80_Read_Internal_Value(Z80RegisterRecord* out) {
  if (!out) return;
  const Z80State* c = &Z80_Cpu;
  for (int k = 0; k < 8; ++k) {
    out->Registers[k] = c->Main_Registers[k];
    out->Registers[8 + k] = c->Shadow_Registers[k];
  }
  out->Registers[16] = static_cast<uint8_t>(Z80_Read_Register(c, 16));
  out->Registers[17] = static_cast<uint8_t>(Z80_Read_Register(c, 17));
  out->IX = Z80_Read_Register(c, 18);
  out->IY = Z80_Read_Register(c, 19);
  out->SP = Z80_Read_Register(c, 20);
  out->PC = Z80_Read_Register(c, 21);
  out->IFF1 = Z80_Read_Register(c, 22) ? 1 : 0;
  out->IFF2 = Z80_Read_Register(c, 23) ? 1 : 0;
  out->IM = static_cast<uint8_t>(Z80_Read_Register(c, 24));
}

uint16_t Core_z80_Read_Address_Bus() { return Z80_Address_Bus(&Z80_Cpu); }
uint8_t Core_z80_Read_Data_Bus() { return Z80_Cpu.Data_Bus; }
// True while INT_Low_At_End is nonzero.
bool Core_z80_Interrupt_State() { return Z80_Cpu.INT_Low_At_End != 0; }

// Copies a full Z80_Test_Buffer's worth from bytes, so the caller must supply at least that many.
// The unknown-opcode output is discarded.
void Core_z80_Instruction_Debug(const uint8_t* bytes) {
  if (!bytes) return;
  std::memcpy(Z80_Test_Buffer, bytes, sizeof(Z80_Test_Buffer));
  uint16_t unknown = 0;
  Z80_Debug_Instruction(&Z80_Cpu, &unknown);
}

// Mode 1 loads the test bytes and prepares the harness, and fails without change when bytes is
// null. Other modes ignore bytes and step one half period. The result is true when the instruction
// has finished.
bool Core_z80_Instruction_Debug_Tstate(uint8_t mode, const uint8_t* bytes, uint8_t* pins, uint8_t* report) {
  if (mode == 1) {
    if (!bytes) return false;
    std::memcpy(Z80_Test_Buffer, bytes, sizeof(Z80_Test_Buffer));
  }
  uint16_t unknown = 0;
  return Z80_Debug_Tstate(&Z80_Cpu, mode, pins, report, &unknown) != 0;
}
