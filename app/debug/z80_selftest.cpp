/*
 * Checks one instruction of the emulated Z80 against reference results that are computed here, not
 * stored. Build_Blocks runs each Block_Rule over every operand value 0-255 from a few starting AF
 * pairs, once, into the 29 blocks that Z80_Test_Blocks keeps. Debug_Z80_Selftest_Choose maps the
 * opcode bytes to a block, an operand selector and the register that holds the result.
 * Debug_Z80_Selftest_Run_Block then loads the registers with Set_Registers, runs the instruction
 * through the Z80_Selftest_Cpu table, and compares the result register and F with each expected
 * pair. Debug_Z80_Selftest_Run wraps both and turns the outcome into the verdict string.
 */
#include "app/debug/z80_selftest.h"

#include <cstdio>
#include <memory>

#include "app/base/console.h"
#include "core/Core.h"

namespace {

// Flag bits of F.
constexpr uint8_t S = 0x80, Z = 0x40, Y = 0x20, H = 0x10, X = 0x08, PV = 0x04, N = 0x02, C = 0x01;

// What a real Z80 gives, from A and F before and the operand v (for the accumulator
// forms v is A itself). The result (A or the CB operand's register) high, F low.
using Rule = uint16_t (*)(uint8_t a, uint8_t f, uint8_t v);

// S is copied from bit 7 of the result, and Z is set only for a zero result; for example 0x80
// gives 0x80 and 0x00 gives 0x40.
uint8_t Sz(uint8_t r) { return static_cast<uint8_t>((r & S) | (r == 0 ? Z : 0)); }
// Bits 3 and 5 of F (X and Y) are copied straight from the byte given.
uint8_t Xy(uint8_t r) { return static_cast<uint8_t>(r & (X | Y)); }
// P/V is set for an even number of one bits, so 0x03 (two bits) and 0x00 give PV, and 0x01 gives
// 0.
uint8_t Parity(uint8_t r) {
  int bits = 0;
  for (int k = 0; k < 8; ++k) bits += (r >> k) & 1;
  return bits % 2 == 0 ? PV : 0;
}
// Builds the layout of Expected, with the result in the high byte and F in the low byte.
uint16_t Pack(uint8_t result, uint8_t f) { return static_cast<uint16_t>(result << 8 | f); }

// ADD and ADC: H comes from a carry out of bit 3, P/V from signed overflow (operands of one sign,
// result of the other), and C from a sum above 0xFF. For example, 0x7F + 0x01 gives 0x80 with S, H
// and PV, packed as 0x8094.
uint16_t Add(uint8_t a, uint8_t v, uint8_t carry_in) {
  const unsigned sum = a + v + carry_in;
  const auto r = static_cast<uint8_t>(sum);
  uint8_t f = Sz(r) | Xy(r);
  if ((a & 0x0F) + (v & 0x0F) + carry_in > 0x0F) f |= H;
  if (((a ^ v) & 0x80) == 0 && ((a ^ r) & 0x80) != 0) f |= PV;
  if (sum > 0xFF) f |= C;
  return Pack(r, f);
}

// Subtraction; CP keeps A and takes bits 3 and 5 from the operand.
uint16_t Sub(uint8_t a, uint8_t v, uint8_t carry_in, bool compare) {
  // An int keeps the borrow visible: 0x00 - 0x01 gives -1, so r is 0xFF and C is set. H is set
  // because 0 < 1, and with X and Y from 0xFF and N added, F is 0xBB.
  const int difference = a - v - carry_in;
  const auto r = static_cast<uint8_t>(difference);
  uint8_t f = static_cast<uint8_t>(Sz(r) | N | (compare ? Xy(v) : Xy(r)));
  if ((a & 0x0F) < (v & 0x0F) + carry_in) f |= H;
  // Overflow happens when the operands differ in sign and the result's sign differs from A's; for
  // example, 0x80 - 0x01 gives 0x7F with PV.
  if (((a ^ v) & 0x80) != 0 && ((a ^ r) & 0x80) != 0) f |= PV;
  if (difference < 0) f |= C;
  return Pack(compare ? a : r, f);
}

// AND, OR and XOR always clear C and N, and P/V holds parity; only AND passes half as true, which
// sets H.
uint16_t Logic(uint8_t r, bool half) { return Pack(r, static_cast<uint8_t>(Sz(r) | Xy(r) | Parity(r) | (half ? H : 0))); }

// The accumulator rotates keep S, Z and P/V.
uint16_t Rotate_A(uint8_t f, uint8_t r, bool carry_out) {
  return Pack(r, static_cast<uint8_t>((f & (S | Z | PV)) | Xy(r) | (carry_out ? C : 0)));
}
// The CB rotates and shifts set S, Z and P/V from the result.
uint16_t Rotate_CB(uint8_t r, bool carry_out) {
  return Pack(r, static_cast<uint8_t>(Sz(r) | Xy(r) | Parity(r) | (carry_out ? C : 0)));
}

uint8_t Rlc(uint8_t v) { return static_cast<uint8_t>(v << 1 | v >> 7); }
uint8_t Rrc(uint8_t v) { return static_cast<uint8_t>(v >> 1 | v << 7); }
uint8_t Rl(uint8_t v, uint8_t f) { return static_cast<uint8_t>(v << 1 | (f & C)); }
uint8_t Rr(uint8_t v, uint8_t f) { return static_cast<uint8_t>(v >> 1 | (f & C) << 7); }

// Builds the correction from H, C and the digits of A, then adds it, or subtracts it when N is
// set. Example: A 0x9A with F 0 has a low digit above 9, which gives 0x06, and A above 0x99, which
// gives 0x60 and C. So 0x9A + 0x66 wraps to 0x00, and F is Z, PV, H and C, which is 0x55.
uint16_t Daa(uint8_t a, uint8_t f) {
  uint8_t correction = 0;
  uint8_t carry = f & C;
  if ((f & H) || (a & 0x0F) > 9) correction |= 0x06;
  if ((f & C) || a > 0x99) {
    correction |= 0x60;
    carry = C;
  }
  const bool subtract = (f & N) != 0;
  const auto r = static_cast<uint8_t>(subtract ? a - correction : a + correction);
  // After a subtraction, H stays set only when it was already set and the low digit is below 6;
  // after an addition, H is set when the low digit was above 9.
  const bool half = subtract ? ((f & H) && (a & 0x0F) < 6) : (a & 0x0F) > 9;
  return Pack(r, static_cast<uint8_t>(Sz(r) | Xy(r) | Parity(r) | (f & N) | (half ? H : 0) | carry));
}

// One reference block: its rule, whether the operand value also stands for A, and which row of
// Starts in Build_Blocks gives the starting AF values of its records.
struct Block_Rule {
  Rule rule;
  bool a_is_operand;  // the accumulator forms: the operand replaces A
  int kind;           // 0: records 0000, 00FF, 80FF; 1: 0000, 00FF; 2: 0000, 00FF, FFFF; 3: DAA's nine
};

// Indexed by Z80_Test_Block_Id, so the entries must stay in the order of that enum.
const Block_Rule Block_Rules[Z80_Test_Block_Count] = {
    {[](uint8_t a, uint8_t f, uint8_t v) { return Add(a, v, f & C); }, false, 0},                  // ADC
    {[](uint8_t a, uint8_t f, uint8_t) { return Add(a, a, f & C); }, true, 1},                    // ADC A,A
    {[](uint8_t a, uint8_t, uint8_t v) { return Add(a, v, 0); }, false, 0},                       // ADD
    {[](uint8_t a, uint8_t, uint8_t) { return Add(a, a, 0); }, true, 1},                          // ADD A,A
    {[](uint8_t a, uint8_t f, uint8_t v) { return Sub(a, v, f & C, false); }, false, 0},          // SBC
    {[](uint8_t a, uint8_t f, uint8_t) { return Sub(a, a, f & C, false); }, true, 1},             // SBC A,A
    {[](uint8_t a, uint8_t, uint8_t v) { return Sub(a, v, 0, false); }, false, 0},                // SUB
    {[](uint8_t a, uint8_t, uint8_t) { return Sub(a, a, 0, false); }, true, 1},                   // SUB A
    {[](uint8_t a, uint8_t, uint8_t v) { return Sub(a, v, 0, true); }, false, 0},                 // CP
    {[](uint8_t a, uint8_t, uint8_t) { return Sub(a, a, 0, true); }, true, 1},                    // CP A
    {[](uint8_t a, uint8_t, uint8_t v) { return Logic(a & v, true); }, false, 2},                 // AND
    {[](uint8_t, uint8_t f, uint8_t v) {                                                          // BIT 0
       // BIT 0 sets Z and P/V together when bit 0 is clear, always sets H, keeps C, and takes X
       // and Y from the operand; the operand itself is expected to stay unchanged.
       const uint8_t zero = (v & 1) ? 0 : (Z | PV);
       return Pack(v, static_cast<uint8_t>(zero | H | (f & C) | Xy(v)));
     },
     false, 1},
    {[](uint8_t a, uint8_t f, uint8_t) {                                                          // CCF
       // CCF moves the old carry into H and inverts C; X and Y come from A OR F, so they depend on
       // the starting F as well as on A.
       return Pack(a, static_cast<uint8_t>((f & (S | Z | PV)) | ((f & C) ? H : 0) | ((f & C) ? 0 : C) |
                                           Xy(static_cast<uint8_t>(a | f))));
     },
     true, 1},
    {[](uint8_t a, uint8_t f, uint8_t) {                                                          // CPL
       const auto r = static_cast<uint8_t>(~a);
       return Pack(r, static_cast<uint8_t>((f & (S | Z | PV | C)) | H | N | Xy(r)));
     },
     true, 1},
    {[](uint8_t a, uint8_t f, uint8_t) { return Daa(a, f); }, true, 3},                           // DAA
    {[](uint8_t a, uint8_t, uint8_t v) { return Logic(a | v, false); }, false, 2},                // OR
    {[](uint8_t, uint8_t f, uint8_t v) { return Rotate_CB(Rl(v, f), v & 0x80); }, false, 1},      // RL
    {[](uint8_t a, uint8_t f, uint8_t) { return Rotate_A(f, Rl(a, f), a & 0x80); }, true, 1},     // RLA
    {[](uint8_t, uint8_t, uint8_t v) { return Rotate_CB(Rlc(v), v & 0x80); }, false, 1},          // RLC
    {[](uint8_t a, uint8_t f, uint8_t) { return Rotate_A(f, Rlc(a), a & 0x80); }, true, 1},       // RLCA
    {[](uint8_t, uint8_t f, uint8_t v) { return Rotate_CB(Rr(v, f), v & 1); }, false, 1},         // RR
    {[](uint8_t a, uint8_t f, uint8_t) { return Rotate_A(f, Rr(a, f), a & 1); }, true, 1},        // RRA
    {[](uint8_t, uint8_t, uint8_t v) { return Rotate_CB(Rrc(v), v & 1); }, false, 1},             // RRC
    {[](uint8_t a, uint8_t f, uint8_t) { return Rotate_A(f, Rrc(a), a & 1); }, true, 1},          // RRCA
    {[](uint8_t, uint8_t f, uint8_t v) { return Pack(static_cast<uint8_t>(v | 1), f); }, false, 1},  // SET 0
    {[](uint8_t, uint8_t, uint8_t v) { return Rotate_CB(static_cast<uint8_t>(v << 1), v & 0x80); }, false, 1},  // SLA
    {[](uint8_t, uint8_t, uint8_t v) {                                                            // SRA
       return Rotate_CB(static_cast<uint8_t>((v >> 1) | (v & 0x80)), v & 1);
     },
     false, 1},
    {[](uint8_t, uint8_t, uint8_t v) { return Rotate_CB(static_cast<uint8_t>(v >> 1), v & 1); }, false, 1},  // SRL
    {[](uint8_t a, uint8_t, uint8_t v) { return Logic(a ^ v, false); }, false, 2},                // XOR
};

std::unique_ptr<Z80TestBlock[]> Build_Blocks() {
  // Starting AF pairs for each kind, A high and F low. For kind 3 the F values combine H (0x10), N
  // (0x02) and C (0x01); the A byte does not matter there, because DAA replaces A with each
  // operand value.
  static constexpr uint16_t Starts[4][9] = {{0x0000, 0x00FF, 0x80FF},
                                            {0x0000, 0x00FF},
                                            {0x0000, 0x00FF, 0xFFFF},
                                            {0x0000, 0x0010, 0x0001, 0x0011, 0x0002, 0x0012, 0x0003, 0x0013, 0x00FF}};
  // Number of Starts entries each kind uses; it must not exceed the ten Records of a block.
  static constexpr uint16_t Counts[4] = {3, 2, 3, 9};
  auto blocks = std::make_unique<Z80TestBlock[]>(Z80_Test_Block_Count);
  for (int b = 0; b < Z80_Test_Block_Count; ++b) {
    const Block_Rule& rule = Block_Rules[b];
    Z80TestBlock& block = blocks[b];
    block.Record_Count = Counts[rule.kind];
    for (int k = 0; k < block.Record_Count; ++k) {
      Z80TestRecord& record = block.Records[k];
      record.Initial_AF = Starts[rule.kind][k];
      const auto f = static_cast<uint8_t>(record.Initial_AF);
      for (int v = 0; v < 256; ++v) {
        // For the accumulator forms A is the operand itself. This matches Set_Registers, which
        // writes the operand over A when the selector is 0.
        const auto a = rule.a_is_operand ? static_cast<uint8_t>(v) : static_cast<uint8_t>(record.Initial_AF >> 8);
        record.Expected[v] = rule.rule(a, f, static_cast<uint8_t>(v));
      }
    }
  }
  return blocks;
}

// Masks to the low byte so the text is always two digits and fits the four-byte buffer with its
// terminator.
std::string Hex2(unsigned value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

// The core's register index of an operand selector (0 A, 1..6 B C D E H L, 7 A).
constexpr uint16_t Selector_Register[8] = {0, 2, 3, 4, 5, 6, 7, 0};
constexpr const char* Register_Names[8] = {"A", "B", "C", "D", "E", "H", "L", "A"};

// Writes A and F, then clears registers 2 to 21 so that no value from the previous case carries
// over. The operand is placed last so it is not cleared: into its register (over A for selector
// 0), or into byte 1 of the instruction for selector 7.
void Set_Registers(const Z80_Selftest_Cpu& cpu, uint8_t* bytes, uint8_t a, uint8_t f, uint8_t selector,
                   uint8_t value) {
  cpu.write_register(0, a);
  cpu.write_register(1, f);
  for (uint16_t r = 2; r <= 21; ++r) cpu.write_register(r, 0);
  if (selector == 7) {
    bytes[1] = value;
  } else {
    cpu.write_register(Selector_Register[selector], value);
  }
}

}  // namespace

// Built on the first call as a function-local static, which C++ initializes once even across
// threads; every later call returns the same array.
const Z80TestBlock* Z80_Test_Blocks() {
  static const std::unique_ptr<Z80TestBlock[]> blocks = Build_Blocks();
  return blocks.get();
}

// The default processor: the core's register read, register write and single-instruction debug
// entry points.
Z80_Selftest_Cpu Z80_Selftest_Core_Cpu() {
  return {Core_z80_Read_Register, Core_z80_Write_Register, Core_z80_Instruction_Debug};
}

Z80_Selftest_Choice Debug_Z80_Selftest_Choose(const uint8_t* bytes) {
  Z80_Selftest_Choice choice;
  // For CB forms, code 6 is never tested. Of the bit groups, only BIT 0 (CB 40-47) and SET 0 (CB
  // C0-C7) are tested; other groups, including op >> 3 equal to 6, fall to default and return
  // block -1.
  if (bytes[0] == 0xCB) {
    const uint8_t op = bytes[1];
    const uint8_t code = op & 7;
    if (op > 0xC7 || code == 6) return choice;
    switch (op >> 3) {
      case 0x00: choice.block = Block_RLC; break;
      case 0x01: choice.block = Block_RRC; break;
      case 0x02: choice.block = Block_RL; break;
      case 0x03: choice.block = Block_RR; break;
      case 0x04: choice.block = Block_SLA; break;
      case 0x05: choice.block = Block_SRA; break;
      case 0x07: choice.block = Block_SRL; break;
      case 0x08: choice.block = Block_BIT0; break;
      case 0x18: choice.block = Block_SET0; break;
      default: return choice;
    }
    // Code 7 is A, and the result is read in A. Codes 0 to 5 become selectors 1 to 6, and the
    // result is read in that register; for example, CB 11 gives op >> 3 = 2 (RL) and code 1, so
    // selector 2, register C.
    choice.selector = code == 7 ? 0 : static_cast<uint8_t>(code + 1);
    choice.a_result = code == 7;
    return choice;
  }
  const uint8_t op = bytes[0];
  switch (op) {
    case 0x07: choice.block = Block_RLCA; return choice;
    case 0x0F: choice.block = Block_RRCA; return choice;
    case 0x17: choice.block = Block_RLA; return choice;
    case 0x1F: choice.block = Block_RRA; return choice;
    case 0x27: choice.block = Block_DAA; return choice;
    case 0x2F: choice.block = Block_CPL; return choice;
    case 0x3F: choice.block = Block_CCF; return choice;
    default: break;
  }
  // The eight operations of 80-BF and of their immediate forms C6-FE, in opcode order.
  static constexpr int Register_Blocks[8] = {Block_ADD, Block_ADC, Block_SUB, Block_SBC,
                                             Block_AND, Block_XOR, Block_OR,  Block_CP};
  static constexpr int A_Blocks[8] = {Block_ADD_A, Block_ADC_A, Block_SUB_A, Block_SBC_A, -1, -1, -1, Block_CP_A};
  // Bits 3 to 5 pick the operation in both ranges. For example, 0x98 gives 3 (SBC) with code 0, so
  // selector 1 (B); 0xFE gives 7 (CP), with selector 7.
  const int operation = (op >> 3) & 7;
  if (op >= 0x80 && op <= 0xBF) {
    const uint8_t code = op & 7;
    if (code == 6) return choice;
    if (code == 7) {
      choice.block = A_Blocks[operation];  // AND A, XOR A and OR A are not in the tables
      return choice;
    }
    choice.block = Register_Blocks[operation];
    choice.selector = static_cast<uint8_t>(code + 1);
    return choice;
  }
  // In the immediate forms the operand is byte 1 of the instruction; a_result keeps its default of
  // true, so the result is read in A.
  if (op >= 0xC0 && (op & 7) == 6) {
    choice.block = Register_Blocks[operation];
    choice.selector = 7;
  }
  return choice;
}

int Debug_Z80_Selftest_Run_Block(uint8_t* bytes, int block, uint8_t selector, bool a_result,
                                 const Z80_Selftest_Cpu& cpu) {
  // A block or selector outside the tables gives 0, with no console output.
  if (block < 0 || block >= Z80_Test_Block_Count || selector > 7) return 0;
  const Z80TestBlock& b = Z80_Test_Blocks()[block];
  // CB forms on B to L leave their result in the operand's register; every other form is read in
  // A.
  const uint8_t result_selector = a_result ? 0 : selector;
  const uint16_t result_register = Selector_Register[result_selector];
  const std::string name = Register_Names[result_selector];
  const std::string opcode = bytes[0] == 0xCB ? Hex2(bytes[0]) + Hex2(bytes[1]) : Hex2(bytes[0]);
  bool passed = true;
  // The mask and the k < 10 test together keep the loop inside the ten Records of a block.
  const int records = b.Record_Count & 0xFF;
  for (int k = 0; k < records && k < 10; ++k) {
    const Z80TestRecord& record = b.Records[k];
    for (int v = 0; v < 256; ++v) {
      // Each case starts from the record's AF with the other registers cleared, so results do not
      // depend on the order of the cases.
      Set_Registers(cpu, bytes, static_cast<uint8_t>(record.Initial_AF >> 8), static_cast<uint8_t>(record.Initial_AF),
                    selector, static_cast<uint8_t>(v));
      cpu.execute(bytes);
      // The message names test k+1 and the case's operand value. The result and F are checked
      // separately, so one case can print two lines.
      const std::string head = ">> Erreur test n°: " + std::to_string(k + 1) + " ( Séquence 0x" + Hex2(v) + " ) - Opcode : " +
                               opcode + " - ";
      const uint8_t expected_result = static_cast<uint8_t>(record.Expected[v] >> 8);
      const auto result = static_cast<uint8_t>(cpu.read_register(result_register));
      if (result != expected_result) {
        passed = false;
        Console_Print(head + "Résultat Reg. " + name + " réel : 0x" + Hex2(expected_result) + " - Résultat emulé : 0x" +
                          Hex2(result) + "\r\n",
                      true, true);
      }
      const auto expected_f = static_cast<uint8_t>(record.Expected[v]);
      const auto f = static_cast<uint8_t>(cpu.read_register(1));
      if (f != expected_f) {
        passed = false;
        Console_Print(head + "Résultat REG F réel : 0x" + Hex2(expected_f) + " - Résultat émulé : 0x" + Hex2(f) + "\r\n",
                      true, true);
      }
    }
  }
  // One mismatch in any case fails the whole block. The OK line is printed only on a full pass,
  // padded by two spaces for one-byte opcodes.
  if (!passed) return 0;
  Console_Print(">> Test Opcode : 0x" + opcode + (bytes[0] == 0xCB ? "" : "  ") + " : OK \r\n");
  return 1;
}

int Debug_Z80_Selftest_Run(uint8_t* bytes, std::string& verdict, const Z80_Selftest_Cpu& cpu) {
  verdict.clear();
  const Z80_Selftest_Choice choice = Debug_Z80_Selftest_Choose(bytes);
  // Opcodes that Choose does not map give 0 and the "Non testé" verdict without running anything.
  if (choice.block < 0) {
    verdict = "Non testé\r\n";
    return 0;
  }
  const int passed = Debug_Z80_Selftest_Run_Block(bytes, choice.block, choice.selector, choice.a_result, cpu);
  verdict = passed ? "Tests OK \r\n" : "Tests KO \r\n";
  return passed;
}

// The same test, run against the core's processor.
int Debug_Z80_Selftest_Run(uint8_t* bytes, std::string& verdict) {
  return Debug_Z80_Selftest_Run(bytes, verdict, Z80_Selftest_Core_Cpu());
}
