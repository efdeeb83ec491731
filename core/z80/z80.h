// The Z80 at pin level, advanced one half clock period per call.
//
// The machine step toggles the clock level (the pin CLK_Link points at) and then calls
// Z80_Clock_Step on every second 16 MHz tick, so each call is one half of a T-state:
// the high half (clock level 1) or the low half (clock level 0). The processor talks to
// the machine only through this record: sixteen address pins, the data-bus byte, the
// active-low control pins (0 = low = active), the memory-write and I/O strobes, and
// three read-only links to the /WAIT, /INT and clock levels driven by the Gate Array.
//
// Serving the bus (what the machine step does after each call):
//   - /MREQ 0 and /RD 0            : put the memory byte at the address pins on Data_Bus.
//   - Write_Strobe 1               : write Data_Bus to memory, once per /MREQ cycle.
//   - /IORQ 0 with /RD or /WR 0    : an I/O read or write (decode once per /IORQ cycle;
//                                    IO_Strobe marks the window where the access is due).
//   - /IORQ 0 with /M1 0           : interrupt acknowledge; put the vector on Data_Bus.
//   - /RFSH 0                      : refresh; /MREQ low then is not a memory access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// One row of an instruction table: the mnemonic, the length in bytes (prefixes
// included), the machine cycles (shown only) and the T-states the sequencer counts.
struct Z80InstructionInfo {
  std::string Mnemonic;
  uint8_t Length = 0;
  uint8_t Machine_Cycles = 0;
  uint8_t T_States = 0;
};

// The row of the instruction being executed. It refers to the table's text instead of
// copying it, so loading it at each fetch costs four small stores.
struct Z80CurrentRow {
  const char* Mnemonic;
  uint8_t Length;
  uint8_t Machine_Cycles;
  uint8_t T_States;
};

// The seven tables, indexed by opcode: plain, ED, CB, DD, FD, DDCB, FDCB.
enum : uint8_t {
  Z80_Table_Plain = 0,
  Z80_Table_ED = 1,
  Z80_Table_CB = 2,
  Z80_Table_DD = 3,
  Z80_Table_FD = 4,
  Z80_Table_DDCB = 5,
  Z80_Table_FDCB = 6,
  Z80_Table_Count = 7,
};
struct Z80InstructionTables {
  Z80InstructionInfo Rows[Z80_Table_Count][256];
  // The same rows as each fetch loads them, the text referring to the row above: one
  // small copy per fetch from a table a few cache lines wide where the fetches go.
  Z80CurrentRow Current[Z80_Table_Count][256];
};

// Positions in Main_Registers / Shadow_Registers: the high bytes of AF, BC, DE, HL, then
// their low bytes.
enum : uint8_t {
  Z80_Reg_A = 0,
  Z80_Reg_B = 1,
  Z80_Reg_D = 2,
  Z80_Reg_H = 3,
  Z80_Reg_C = 4,
  Z80_Reg_E = 5,
  Z80_Reg_L = 6,
  Z80_Reg_F = 7,
};

// Flag bits of F.
enum : uint8_t {
  Z80_Flag_C = 0x01,
  Z80_Flag_N = 0x02,
  Z80_Flag_PV = 0x04,
  Z80_Flag_3 = 0x08,
  Z80_Flag_H = 0x10,
  Z80_Flag_5 = 0x20,
  Z80_Flag_Z = 0x40,
  Z80_Flag_S = 0x80,
};

// Prefix_State values.
enum : uint8_t {
  Z80_Prefix_None = 0,
  Z80_Prefix_ED = 1,
  Z80_Prefix_DD = 2,
  Z80_Prefix_CB = 3,
  Z80_Prefix_FD = 4,
};

struct Z80State {
  // What every half tests first, laid out so that the test is three loads: the four
  // words (the /BUSRQ pin among them) read as two 64-bit words, and the two sequencing
  // bytes as one 16-bit word.
  union {
    struct {
      uint32_t Wait_Hold;        // 1 while /WAIT stretches a T-state
      uint32_t NMI_Pending;      // the NMI sequence runs
      uint32_t INT_Acknowledge;  // a maskable acknowledge sequence runs
      uint32_t BUSRQ_Pin;        // input, 0 = low (active)
    };
    uint64_t Entry_Words[2];
  };
  union {
    struct {
      uint8_t Opcode_Held;   // 0 during the opcode fetch, 1 while the instruction runs
      uint8_t Prefix_State;  // Z80_Prefix_*
    };
    uint16_t Held_And_Prefix;
  };

  // Outputs, 0 = low (active).
  uint32_t M1_Pin, MREQ_Pin, IORQ_Pin, RD_Pin, WR_Pin, RFSH_Pin, HALT_Pin;
  const uint32_t* WAIT_Link;  // /WAIT level, read only
  const uint32_t* INT_Link;   // /INT level, read only
  uint32_t NMI_Pin, RESET_Pin, BUSACK_Pin;
  const uint32_t* CLK_Link;  // clock level, 1 = high half; toggled by the caller
  // The address as the chips that decode it see it: A0 first, each 0 or 1. The processor
  // sets them for the cycles that pull /IORQ low (I/O and interrupt acknowledge), the only
  // ones whose address another chip decodes pin by pin; between two such cycles they keep
  // the last one's address. Address_Word always holds the address on the bus.
  uint32_t Address_Pins[16];
  uint16_t Address_Word;
  uint8_t Data_Bus;
  uint32_t Write_Strobe;  // 1 while a memory write is due
  uint32_t IO_Strobe;     // 1 while an I/O access is due

  uint8_t Main_Registers[8];    // A B D H C E L F
  uint8_t Shadow_Registers[8];  // A' B' D' H' C' E' L' F'
  uint8_t I, R;
  uint16_t IX, IY, SP, PC;
  uint32_t IFF1, IFF2;
  uint8_t IM;
  uint32_t EI_DI_Block;  // set by EI and DI: no maskable interrupt at this instruction's end
  uint32_t Flags_Changed_Previous, Flags_Changed_Current;
  uint16_t MEMPTR;

  // Sequencing.
  uint8_t T_State_Index;   // T-states completed in the current unit; T1 is 0
  uint32_t Cycle_Done;     // a machine cycle ended at this half
  uint32_t Instruction_Finished;
  uint32_t Block_Repeat;   // a repeating block instruction goes round again
  uint8_t Z, W;            // internal temporaries (W high)
  uint8_t Scratch[2];
  uint16_t Scratch_Address;
  uint32_t Bus_Granted;
  uint8_t Opcode;
  Z80CurrentRow Current_Row;
  uint32_t Test_Mode;      // single-instruction harness: bytes come from Z80_Test_Buffer
  uint32_t IO_Write_Wait;  // an I/O write found /WAIT low at its T2
  uint32_t INT_Low_At_End;  // /INT was low at the end of the last instruction

  const Z80InstructionTables* Instruction_Tables;  // shared, built once, never written

  // The clock level of the half being stepped, copied from CLK_Link when the step begins:
  // the handlers test it many times, and a field of the record is one load the compiler
  // may keep, where the level behind the link must be fetched again after every store.
  uint32_t Half_High;
};

// The machine's processor.
extern Z80State Z80_Cpu;

// Harness globals: the instruction bytes, the bytes consumed, the row length and
// T-states of the last fetch, and the memory writes of the instruction.
extern uint8_t Z80_Test_Buffer[10];
extern uint8_t Z80_Test_Bytes_Used;
extern uint8_t Z80_Test_Length;
extern uint8_t Z80_Test_Tstates;
extern uint8_t Z80_Test_Write_Log[4];
extern uint8_t Z80_Test_Write_Count;

// Power-on: registers 0xFF, IX = IY = 0xFFFF, SP = 0xBFFF, PC = 0, I = R = 0, tables
// linked, then Z80_Initialize. Links already set (non-null) are kept, so the Gate Array
// may connect its pins before or after this runs; unset links read a released level
// (/WAIT and /INT high, clock low).
void Z80_Construct(Z80State* cpu);
// Connects the three inputs; the pointed-to levels must outlive the processor.
void Z80_Connect(Z80State* cpu, const uint32_t* wait_pin, const uint32_t* int_pin,
                 const uint32_t* clk_pin);

// One half clock. Returns Instruction_Finished: 1 from the half at which an instruction
// (or an NMI, IM 1 or IM 2 sequence) ended until the next high half. `unknownOpcode`
// receives prefix * 256 + opcode of an opcode that has no handler (it runs as a NOP) and
// is cleared at the high half of T1 of every fetch.
uint32_t Z80_Clock_Step(Z80State* cpu, uint16_t* unknownOpcode);

// Pins and sequencing to their reset values; registers, IO_Write_Wait and links kept.
void Z80_Reset_State(Z80State* cpu);
// Z80_Reset_State, then PC = I = R = 0 (power-on and hard reset).
void Z80_Initialize(Z80State* cpu);
// PC = 0 and nothing else (the machine's soft reset also switches the lower ROM on).
void Z80_Soft_Reset(Z80State* cpu);

// The 16-bit value on the address bus. Whoever drives the address from outside (a state
// load, a test rig) calls Z80_Set_Address_Pins so that the word and the pins agree.
[[gnu::always_inline]] inline uint16_t Z80_Address_Bus(const Z80State* cpu) { return cpu->Address_Word; }

// A memory or opcode-fetch cycle's address: the word only. No chip decodes the pins while
// /IORQ is high, so writing the sixteen of them at every fetch and memory access would be
// work nobody reads.
[[gnu::always_inline]] inline void Z80_Set_Address_Word(Z80State* cpu, uint16_t address) {
  cpu->Address_Word = address;
}

// Puts `address` on the sixteen pins and in the word beside them (an I/O or acknowledge
// cycle, a reset, a rig).
[[gnu::always_inline]] inline void Z80_Set_Address_Pins(Z80State* cpu, uint16_t address) {
  cpu->Address_Word = address;
#if defined(__SSE2__)
  // Each lane tests its own bit: equal to its mask gives all ones, shifted down to 1.
  const __m128i value = _mm_set1_epi32(address);
  __m128i* pins = reinterpret_cast<__m128i*>(cpu->Address_Pins);
  for (int k = 0; k < 4; ++k) {
    const __m128i mask = _mm_set_epi32(8 << (4 * k), 4 << (4 * k), 2 << (4 * k), 1 << (4 * k));
    _mm_storeu_si128(pins + k, _mm_srli_epi32(_mm_cmpeq_epi32(_mm_and_si128(value, mask), mask), 31));
  }
#else
  for (int i = 0; i < 16; ++i) cpu->Address_Pins[i] = (address >> i) & 1u;
#endif
}

// The word rebuilt from the pins, for a caller that wrote the pins one by one.
inline uint16_t Z80_Address_From_Pins(const Z80State* cpu) {
  uint32_t a = 0;
  for (int i = 15; i >= 0; --i) a = (a << 1) | (cpu->Address_Pins[i] & 1u);
  return static_cast<uint16_t>(a);
}

// ---- Register access, debug stepping, state image -------------------------------------

// Register by the index of Core_z80_Read_Register; an index above 25 reads 0.
uint16_t Z80_Read_Register(const Z80State* cpu, uint16_t index);
// 8-bit registers and IM take the low byte; an index above 24 does nothing.
void Z80_Write_Register(Z80State* cpu, uint16_t index, uint16_t value);

// One instruction from Z80_Test_Buffer at PC 0 in test mode. The machine must not be
// running: the Gate Array and the counters are reset, and the harness drives the clock.
void Z80_Debug_Instruction(Z80State* cpu, uint16_t* unknownOpcode);
// mode 1: prepare and return 0. Otherwise one half clock with its 9-byte pin report and,
// at the instruction's end, the 3-byte finish report; returns the step's result.
uint32_t Z80_Debug_Tstate(Z80State* cpu, uint32_t mode, uint8_t* pins, uint8_t* report,
                          uint16_t* unknownOpcode);

// The processor's section of the snapshot and internal-data images: 299 bytes,
// little-endian, each field at its own offset.
constexpr size_t Z80_State_Image_Size = 299;
struct Z80StateImage {
  uint8_t Bytes[Z80_State_Image_Size];
};
// Writes every field (reserved bytes zero); the load reads them back. Links, IO_Strobe,
// EI_DI_Block, the row's text and the tables are not in the image.
void Z80_Save_State(const Z80State* cpu, Z80StateImage* image);
void Z80_Load_State(Z80State* cpu, const Z80StateImage* image);

// ---- Disassembler ------------------------------------------------------------------------

// Builds the bytes text and the mnemonic with operands of the instruction in `bytes`. In
// mode 0 the operands given are first written into the buffer (which must hold 6 bytes).
void Z80_Disassemble(const Z80State* cpu, uint8_t mode, uint8_t* bytes, uint8_t* length,
                     std::string& bytesText, std::string& mnemonicText, uint16_t address, uint16_t nn,
                     uint16_t memoryValue, uint8_t n);
// Picks the row, stores its length and replaces the operand placeholders.
void Z80_Format_Operands(const Z80State* cpu, const uint8_t* bytes, std::string& mnemonicText,
                         uint8_t* length, uint16_t address);
// Copies a table row (index 0..6) into `out`; another index leaves `out` as it is.
void Z80_Get_Opcode_Info(const Z80State* cpu, uint8_t table, uint8_t opcode, Z80InstructionInfo* out);
// A default row: 14 blanks, counts 0.
void Z80_Instruction_Info_Init(Z80InstructionInfo* row);
