// The Z80 self-test: the instruction of the Z80 instruction dialog checked against
// reference tables of what a real Z80 gives for the 8-bit arithmetic and logic
// instructions, the accumulator rotates, DAA, CPL, CCF and the CB rotates and shifts,
// BIT 0 and SET 0, for every operand value from a few starting A and F.
#pragma once

#include <cstdint>
#include <string>

constexpr int Z80_Test_Block_Count = 29;

struct Z80TestRecord {
  uint16_t Initial_AF = 0;  // A high, F low
  uint16_t Spare = 0;
  uint16_t Expected[256] = {};  // by operand value: result register high, F low
};

struct Z80TestBlock {
  uint16_t Record_Count = 0;
  Z80TestRecord Records[10];
};

// Block numbers in their stored order.
enum Z80_Test_Block_Id : int {
  Block_ADC, Block_ADC_A, Block_ADD, Block_ADD_A, Block_SBC, Block_SBC_A, Block_SUB, Block_SUB_A,
  Block_CP, Block_CP_A, Block_AND, Block_BIT0, Block_CCF, Block_CPL, Block_DAA, Block_OR, Block_RL,
  Block_RLA, Block_RLC, Block_RLCA, Block_RR, Block_RRA, Block_RRC, Block_RRCA, Block_SET0, Block_SLA,
  Block_SRA, Block_SRL, Block_XOR,
};

// The 29 reference blocks (constant, built once).
const Z80TestBlock* Z80_Test_Blocks();

// The processor under test; the default is the core's. Tests put a model in its place.
struct Z80_Selftest_Cpu {
  uint16_t (*read_register)(uint16_t index);
  void (*write_register)(uint16_t index, uint16_t value);
  void (*execute)(const uint8_t* bytes);  // one instruction from the ten bytes at PC 0
};
Z80_Selftest_Cpu Z80_Selftest_Core_Cpu();

// Which block tests an instruction, with what operand (0 A, 1..6 B C D E H L, 7 the
// immediate byte 1) and whether the result is read in A. Block -1: not tested.
struct Z80_Selftest_Choice {
  int block = -1;
  uint8_t selector = 0;
  bool a_result = true;
};
Z80_Selftest_Choice Debug_Z80_Selftest_Choose(const uint8_t* bytes);

// Runs the block's cases on the instruction bytes (byte 1 takes the immediate operand);
// every mismatch goes to the console in bold red, naming the register compared. 1 when
// every case passed (with the console's OK line).
int Debug_Z80_Selftest_Run_Block(uint8_t* bytes, int block, uint8_t selector, bool a_result,
                                 const Z80_Selftest_Cpu& cpu);
// The self-test of the instruction: the verdict is "Tests OK \r\n", "Tests KO \r\n" or
// "Non testé\r\n"; 1 when it passed.
int Debug_Z80_Selftest_Run(uint8_t* bytes, std::string& verdict, const Z80_Selftest_Cpu& cpu);
int Debug_Z80_Selftest_Run(uint8_t* bytes, std::string& verdict);
