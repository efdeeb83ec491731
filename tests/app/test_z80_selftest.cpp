// The Z80 self-test (Z80SelfTest): its reference blocks, the choice of block for an
// instruction, the core's processor passing every tested form, and the lines printed
// for a processor that gets things wrong (a model put in the core's place).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/debug/z80_selftest.h"
#include "tests/app/app_fixture.h"

namespace {

using apptest::App_Test;

// Each row picks a record of a block and an operand index, and checks the record's starting AF and
// the AF expected after the instruction on that operand, with A in the high byte and F in the low
// byte.
TEST(Z80SelfTest, ReferenceBlocksHoldTheTellingRows) {
  const Z80TestBlock* blocks = Z80_Test_Blocks();
  struct Row {
    int block, record;
    uint16_t initial_af;
    int operand;
    uint16_t expected;
  };
  // For example, ADD from AF 0000 with operand 1 expects 0100 (A one, F zero), and with operand 0
  // expects 0040 (A zero, only F bit 6 set).
  const Row rows[] = {
      {Block_ADD, 0, 0x0000, 0, 0x0040}, {Block_ADD, 0, 0x0000, 1, 0x0100}, {Block_ADD, 0, 0x0000, 2, 0x0200},
      {Block_ADD, 0, 0x0000, 3, 0x0300}, {Block_SUB, 2, 0x80FF, 0, 0x8082}, {Block_SUB, 2, 0x80FF, 1, 0x7F3E},
      {Block_CCF, 1, 0x00FF, 0, 0x00FC}, {Block_DAA, 2, 0x0001, 0, 0x6025},
      // A few more a real Z80 is known to give: overflow, half carry, CP's bits 3 and 5.
      {Block_ADD, 0, 0x0000, 0x80, 0x8080}, {Block_ADD, 2, 0x80FF, 0x80, 0x0045},
      {Block_CP, 0, 0x0000, 0x28, 0x00BB}, {Block_AND, 2, 0xFFFF, 0x0F, 0x0F1C},
      {Block_BIT0, 0, 0x0000, 0x00, 0x0054}, {Block_SET0, 1, 0x00FF, 0x10, 0x11FF},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "block " << r.block << " operand " << r.operand);
    const Z80TestRecord& record = blocks[r.block].Records[r.record];
    EXPECT_EQ(record.Initial_AF, r.initial_af);
    EXPECT_EQ(record.Expected[r.operand], r.expected);
  }
  // 2, 3 or 9 records; the unused ones all zero.
  int total = 0;
  // Every block holds ten record slots, and each record holds at least 256 expected values. Slots
  // past Record_Count must be zero, shown here by their starting AF and their last expected value.
  for (int b = 0; b < Z80_Test_Block_Count; ++b) {
    const int count = blocks[b].Record_Count;
    EXPECT_TRUE(count == 2 || count == 3 || count == 9) << b;
    total += count;
    for (int k = count; k < 10; ++k) {
      EXPECT_EQ(blocks[b].Records[k].Initial_AF, 0);
      EXPECT_EQ(blocks[b].Records[k].Expected[255], 0);
    }
  }
  EXPECT_EQ(blocks[Block_DAA].Record_Count, 9);
  // 8 blocks of three records, 20 of two and DAA's nine give 24 + 40 + 9 = 73 records.
  EXPECT_EQ(total, 8 * 3 + 20 * 2 + 9);
}

// For a form with no reference block, the run returns 0 and replaces the verdict (seeded with "x"
// so the replacement shows) with the "Non testé" line.
TEST(Z80SelfTest, UntestedFormsAreNotTested) {
  const std::vector<std::vector<uint8_t>> forms = {
      {0xA7}, {0xAF}, {0xB7}, {0x3E}, {0x37}, {0x86}, {0xBE}, {0x00}, {0x06}, {0xFF}, {0xDD, 0x80},
      {0xED, 0x44}, {0xFD, 0x86}, {0xCB, 0x06}, {0xCB, 0x30}, {0xCB, 0x37}, {0xCB, 0x48}, {0xCB, 0xC8}};
  for (const auto& form : forms) {
    // Bytes after the form stay zero, since the run takes a ten-byte buffer.
    uint8_t bytes[10] = {};
    std::copy(form.begin(), form.end(), bytes);
    std::string verdict = "x";
    EXPECT_EQ(Debug_Z80_Selftest_Run(bytes, verdict), 0) << int(form[0]);
    EXPECT_EQ(verdict, "Non testé\r\n") << int(form[0]) << " " << int(form.size() > 1 ? form[1] : 0);
  }
}

// The selector follows the operand: A gives 0, B 1, C 2, D 3, L 6 and an immediate byte 7.
// a_result is false when the result lands in a register other than A, as for RLC C or BIT 0,D.
TEST(Z80SelfTest, ChoiceOfOperandAndResultRegister) {
  struct Case {
    uint8_t b0, b1;
    int block, selector;
    bool a_result;
  };
  const Case cases[] = {{0x80, 0, Block_ADD, 1, true},    {0x85, 0, Block_ADD, 6, true},
                        {0x87, 0, Block_ADD_A, 0, true},  {0xC6, 0, Block_ADD, 7, true},
                        {0xFE, 0, Block_CP, 7, true},     {0xBF, 0, Block_CP_A, 0, true},
                        {0x27, 0, Block_DAA, 0, true},    {0xCB, 0x07, Block_RLC, 0, true},
                        {0xCB, 0x01, Block_RLC, 2, false}, {0xCB, 0x3D, Block_SRL, 6, false},
                        {0xCB, 0xC7, Block_SET0, 0, true}, {0xCB, 0x42, Block_BIT0, 3, false}};
  for (const Case& c : cases) {
    const uint8_t bytes[10] = {c.b0, c.b1};
    const Z80_Selftest_Choice choice = Debug_Z80_Selftest_Choose(bytes);
    EXPECT_EQ(choice.block, c.block) << int(c.b0) << " " << int(c.b1);
    EXPECT_EQ(choice.selector, c.selector) << int(c.b0) << " " << int(c.b1);
    EXPECT_EQ(choice.a_result, c.a_result) << int(c.b0) << " " << int(c.b1);
  }
}

class Selftest_Console : public App_Test {};

// The list is built from what Choose accepts, so its size check ties Choose to the run.
TEST_F(Selftest_Console, Z80SelfTest_TheCoreProcessorPassesEveryTestedForm) {
  std::vector<std::vector<uint8_t>> forms;
  for (int op : {0x07, 0x0F, 0x17, 0x1F, 0x27, 0x2F, 0x3F}) forms.push_back({static_cast<uint8_t>(op)});
  for (int op = 0x80; op <= 0xBF; ++op) {
    const uint8_t b[10] = {static_cast<uint8_t>(op)};
    if (Debug_Z80_Selftest_Choose(b).block >= 0) forms.push_back({static_cast<uint8_t>(op)});
  }
  // The immediate forms, 0xC6 to 0xFE in steps of 8, are eight opcodes, each with a zero operand
  // byte.
  for (int op = 0xC6; op <= 0xFE; op += 8) forms.push_back({static_cast<uint8_t>(op), 0});
  for (int op = 0; op <= 0xC7; ++op) {
    const uint8_t b[10] = {0xCB, static_cast<uint8_t>(op)};
    if (Debug_Z80_Selftest_Choose(b).block >= 0) forms.push_back({0xCB, static_cast<uint8_t>(op)});
  }
  // 7 + 53 + 8 + 63 = 131 forms.
  EXPECT_EQ(forms.size(), 7u + 53 + 8 + 63);
  for (const auto& form : forms) {
    uint8_t bytes[10] = {};
    std::copy(form.begin(), form.end(), bytes);
    std::string verdict;
    // form[1 % size] prints the first byte again for one-byte forms, which avoids reading past the
    // vector.
    EXPECT_EQ(Debug_Z80_Selftest_Run(bytes, verdict), 1) << int(form[0]) << " " << int(form[1 % form.size()]);
    EXPECT_EQ(verdict, "Tests OK \r\n");
  }
  // No case of any form may have printed an error line.
  EXPECT_EQ(Log().find("Erreur"), std::string::npos) << Log().substr(0, 2000);
}

// The OK line pads a one-byte opcode ("0x80   ") to the width of a CB one ("0xCB07").
TEST_F(Selftest_Console, Z80SelfTest_AddABPrintsItsOkLine) {
  uint8_t bytes[10] = {0x80};
  std::string verdict;
  EXPECT_EQ(Debug_Z80_Selftest_Run(bytes, verdict), 1);
  EXPECT_EQ(verdict, "Tests OK \r\n");
  EXPECT_NE(Log().find(">> Test Opcode : 0x80   : OK \r\n"), std::string::npos) << Log();
  uint8_t cb[10] = {0xCB, 0x07};
  EXPECT_EQ(Debug_Z80_Selftest_Run(cb, verdict), 1);
  EXPECT_NE(Log().find(">> Test Opcode : 0xCB07 : OK \r\n"), std::string::npos) << Log();
  uint8_t immediate[10] = {0xD6, 0x12};
  EXPECT_EQ(Debug_Z80_Selftest_Run(immediate, verdict), 1);
  // The run writes each case's operand into byte 1, so the given 0x12 is left as 0xFF, the operand
  // of the last case.
  EXPECT_EQ(immediate[1], 0xFF) << "the last case's operand stays in byte 1";
}

// A processor model that runs CCF and RLC B, each with a fault of its own.
uint16_t g_registers[26];
// The model's registers are 26 slots, and reads outside them give 0.
uint16_t Model_Read(uint16_t index) { return index < 26 ? g_registers[index] : 0; }
void Model_Write(uint16_t index, uint16_t value) {
  // Only indices 18 to 21 keep 16 bits, while every other write is cut to 8 bits.
  if (index < 26) g_registers[index] = index >= 18 && index <= 21 ? value : static_cast<uint8_t>(value);
}
// Here index 0 serves as A, 1 as F and 2 as B.
void Model_Execute(const uint8_t* bytes) {
  uint16_t& a = g_registers[0];
  uint16_t& f = g_registers[1];
  if (bytes[0] == 0x3F) {  // CCF taking bits 3 and 5 from A alone
    const uint16_t carry = f & 1;
    // F keeps bits 7, 6 and 2, takes the old carry into bit 4, inverts the carry, and copies bits
    // 3 and 5 from A. For example, F FF and A 00 give C4 | 10 = D4.
    f = static_cast<uint16_t>((f & 0xC4) | (carry ? 0x10 : 0) | (carry ? 0 : 1) | (a & 0x28));
  } else if (bytes[0] == 0xCB && bytes[1] == 0x00) {  // RLC B that forgets the carry into bit 0
    uint16_t& b = g_registers[2];
    // B is shifted left with a zero into bit 0 and F is cleared, so B 81 becomes 02.
    b = static_cast<uint8_t>(b << 1);
    f = 0;
  }
}

TEST_F(Selftest_Console, Z80SelfTest_AFaultyProcessorIsReportedCaseByCase) {
  const Z80_Selftest_Cpu model{Model_Read, Model_Write, Model_Execute};
  uint8_t ccf[10] = {0x3F};
  std::string verdict;
  // One wrong case is enough for the run to return 0 and print the KO verdict.
  EXPECT_EQ(Debug_Z80_Selftest_Run(ccf, verdict, model), 0);
  EXPECT_EQ(verdict, "Tests KO \r\n");
  const std::string log = Log();
  int f_lines = 0;
  // This counts the lines where F differs. 192 is 256 values of A less the 64 that have bits 3 and
  // 5 both set.
  for (size_t at = log.find("Résultat REG F réel"); at != std::string::npos; at = log.find("Résultat REG F réel", at + 1)) {
    ++f_lines;
  }
  EXPECT_EQ(f_lines, 192) << "the 00FF record, wherever bits 3 and 5 of A are not both set";
  EXPECT_EQ(log.find("Reg. A"), std::string::npos) << "A itself is right";
  EXPECT_NE(log.find(">> Erreur test n°: 2 ( Séquence 0x00 ) - Opcode : 3F - Résultat REG F réel : 0xFC - Résultat "
                     "émulé : 0xD4\r\n"),
            std::string::npos)
      << log.substr(0, 400);
  // An OK line appears only when every case of the form has passed.
  EXPECT_EQ(log.find("Test Opcode"), std::string::npos) << "no OK line after a failure";

  // RLC B: the register compared is B, and a case wrong in both prints two lines.
  Clear_Log();
  // For a form whose result is not in A, the line names the register the result lands in. A case
  // wrong in both that register and F prints two lines.
  uint8_t rlc_b[10] = {0xCB, 0x00};
  EXPECT_EQ(Debug_Z80_Selftest_Run(rlc_b, verdict, model), 0);
  const std::string rlc = Log();
  // From 81, the reference gives B 03 and F 05, while the model gives 02 and 00.
  EXPECT_NE(rlc.find(">> Erreur test n°: 1 ( Séquence 0x81 ) - Opcode : CB00 - Résultat Reg. B réel : 0x03 - "
                     "Résultat emulé : 0x02\r\n"),
            std::string::npos)
      << rlc.substr(0, 400);
  EXPECT_NE(rlc.find(">> Erreur test n°: 1 ( Séquence 0x81 ) - Opcode : CB00 - Résultat REG F réel : 0x05 - "
                     "Résultat émulé : 0x00\r\n"),
            std::string::npos);
}

}  // namespace
