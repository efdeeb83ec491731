// Interrupt acceptance and the NMI / mode 0, 1, 2 sequences on the bare processor.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/core/z80/bare_z80.h"
#include "tests/support/testdata.h"

using z80test::BareZ80;

namespace {

// Reads the little-endian word at SP. The cast on SP + 1 wraps it, so with SP = 0xFFFF the high
// byte comes from 0x0000.
uint16_t Stack_Word(const BareZ80& z) {
  return static_cast<uint16_t>(z.ram[z.cpu.SP] | (z.ram[static_cast<uint16_t>(z.cpu.SP + 1)] << 8));
}

}  // namespace

// Each case accepts the interrupt at the end of a NOP at 0x1000, then runs the acceptance as one
// step. That step must push 0x1001, land on pc_after and take tstates T-states.
TEST(Z80Interrupts, SequencesPushPcAndJumpWithTheirTiming) {
  enum Kind { NMI, IM0, IM1, IM2 };
  struct Case {
    const char* name;
    Kind kind;
    int tstates;
    uint16_t pc_after;
    uint32_t iff1, iff2;
    uint16_t memptr;
  };
  // IM 2 trace: I = 0x80 and bus byte 0xFF give the vector address 0x80FF, whose bytes 0x21, 0x43
  // make 0x4321. The NMI row expects IFF2 to stay 1, the value IFF1 had before acceptance, and
  // MEMPTR to stay at its seeded 0x5555.
  const Case cases[] = {
      {"NMI", NMI, 11, 0x0066, 0, 1, 0x5555},   // IFF2 kept, MEMPTR untouched
      {"IM 0 with RST 38", IM0, 14, 0x0038, 0, 0, 0x0038},
      {"IM 1", IM1, 13, 0x0038, 0, 0, 0x0038},
      {"IM 2", IM2, 19, 0x4321, 0, 0, 0x4321},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BareZ80 z;
    z.cpu.PC = 0x1000;
    z.cpu.SP = 0x9000;
    z.cpu.IFF1 = z.cpu.IFF2 = 1;
    // The NMI case leaves IM at 2; the expected PC of 0x0066 shows the NMI path does not use the
    // mode.
    z.cpu.IM = k.kind == IM0 ? 0 : k.kind == IM1 ? 1 : 2;
    z.cpu.I = 0x80;
    z.cpu.MEMPTR = 0x5555;
    z.ram[0x80FF] = 0x21;  // the mode 2 vector at I:0xFF, low byte first
    z.ram[0x8100] = 0x43;
    z.ack_byte = 0xFF;
    if (k.kind == NMI) {
      z.cpu.NMI_Pin = 0;
    } else {
      z.int_pin = 0;
    }
    // Acceptance is decided at the end of this NOP, so only the next step runs the acceptance
    // sequence.
    ASSERT_EQ(z.Step_Instruction(), 4);  // the NOP at 0x1000; acceptance at its end
    // Both pins go high before the sequence runs. This shows the sequence works from what was
    // latched at the end of the NOP, not from the current pin levels.
    z.cpu.NMI_Pin = 1;
    z.int_pin = 1;
    const uint8_t r_before = z.cpu.R;
    EXPECT_EQ(z.Step_Instruction(), k.tstates);
    EXPECT_EQ(z.cpu.PC, k.pc_after);
    EXPECT_EQ(z.cpu.SP, 0x8FFE);
    EXPECT_EQ(Stack_Word(z), 0x1001);
    EXPECT_EQ(z.cpu.IFF1, k.iff1);
    EXPECT_EQ(z.cpu.IFF2, k.iff2);
    EXPECT_EQ(z.cpu.MEMPTR, k.memptr);
    // The uint8_t cast keeps the difference at 1 even if R wraps during the acknowledge.
    EXPECT_EQ(static_cast<uint8_t>(z.cpu.R - r_before), 1);
  }
}

// IFF1 starts clear here. The first EI sets it, yet acceptance waits until the end of the NOP at
// address 2, so the pushed return address is 0x0003.
TEST(Z80Interrupts, EiDelaysAcceptanceByOneInstruction) {
  BareZ80 z;
  z.cpu.SP = 0x9000;
  z.cpu.IM = 1;
  z.Load(0, {0xFB, 0xFB, 0x00, 0x00});  // EI, EI, NOP
  z.int_pin = 0;
  z.Step_Instruction();  // EI: nothing accepted at its end
  EXPECT_EQ(z.cpu.INT_Acknowledge, 0u);
  z.Step_Instruction();  // a second EI holds acceptance off again
  EXPECT_EQ(z.cpu.INT_Acknowledge, 0u);
  z.Step_Instruction();  // NOP: accepted at its end
  EXPECT_EQ(z.cpu.INT_Acknowledge, 1u);
  EXPECT_EQ(z.Step_Instruction(), 13);
  EXPECT_EQ(Stack_Word(z), 0x0003);
}

// INT_Low_At_End reads 1 after DI, so the pin was seen low at the instruction's end but nothing
// was accepted.
TEST(Z80Interrupts, DiAndPrefixesAcceptNothing) {
  BareZ80 z;
  z.cpu.IFF1 = z.cpu.IFF2 = 1;
  z.cpu.IM = 1;
  z.Load(0, {0xDD, 0x00, 0xF3, 0x00});
  z.int_pin = 0;
  EXPECT_EQ(z.Step_Instruction(), 8);  // DD 00 is one instruction: nothing between the two
  EXPECT_EQ(z.cpu.INT_Acknowledge, 1u);
  z.cpu.INT_Acknowledge = 0;
  z.cpu.IFF1 = z.cpu.IFF2 = 1;
  z.Step_Instruction();  // DI
  EXPECT_EQ(z.cpu.INT_Acknowledge, 0u);
  EXPECT_EQ(z.cpu.INT_Low_At_End, 1u);
}

// HALT holds PC at 0x1000 while each 4-T-state refetch counts once in R, so R is 3 after three
// rounds. HALT_Pin reads 0 while halted and 1 again once the interrupt has been accepted.
TEST(Z80Interrupts, HaltRepeatsUntilAnInterruptThenReturnsPastIt) {
  BareZ80 z;
  z.cpu.PC = 0x1000;
  z.cpu.SP = 0x9000;
  z.cpu.IFF1 = z.cpu.IFF2 = 1;
  z.cpu.IM = 1;
  z.ram[0x1000] = 0x76;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(z.Step_Instruction(), 4);
    EXPECT_EQ(z.cpu.PC, 0x1000);
    EXPECT_EQ(z.cpu.HALT_Pin, 0u);
  }
  EXPECT_EQ(z.cpu.R, 3);
  z.int_pin = 0;
  z.Step_Instruction();
  z.int_pin = 1;
  EXPECT_EQ(z.Step_Instruction(), 13);
  EXPECT_EQ(z.cpu.PC, 0x0038);
  EXPECT_EQ(z.cpu.MEMPTR, 0x0038);
  EXPECT_EQ(z.cpu.HALT_Pin, 1u);
  EXPECT_EQ(Stack_Word(z), 0x1001);
}

// With NMI_Pin held low, the NMI is already pending again after the first instruction of the
// handler at 0x66.
TEST(Z80Interrupts, NmiHeldLowStartsAgainAfterEachInstruction) {
  BareZ80 z;
  z.cpu.SP = 0x9000;
  z.cpu.NMI_Pin = 0;
  z.Step_Instruction();                 // NOP at 0
  EXPECT_EQ(z.Step_Instruction(), 11);  // NMI
  EXPECT_EQ(z.cpu.PC, 0x0066);
  z.Step_Instruction();  // NOP at 0x66
  EXPECT_EQ(z.cpu.NMI_Pending, 1u);
}

// Twelve halves are checked. /RD stays high in all of them, so the acknowledge makes no memory
// read.
TEST(Z80Interrupts, AcknowledgeDrivesIorqWithM1AndNoMemoryRead) {
  BareZ80 z;
  z.cpu.SP = 0x9000;
  z.cpu.IFF1 = 1;
  z.cpu.IM = 2;
  z.int_pin = 0;
  z.Step_Instruction();
  z.int_pin = 1;
  z.record = true;
  z.Step_Instruction();
  // T1-T2 quiet, /IORQ with /M1 from the low half of T3 to the high half of T5.
  for (int h = 0; h < 12; ++h) {
    SCOPED_TRACE(h);
    const auto& t = z.trace[h];
    EXPECT_EQ(t.rd, 1);
    const bool iorq_low = h >= 5 && h <= 7;
    EXPECT_EQ(t.iorq, iorq_low ? 0 : 1);
    if (iorq_low) {
      EXPECT_EQ(t.m1, 0);
    }
  }
}

// Each table line gives N, C and H with A before DAA, then the same after. Z is not in the table,
// so it is checked against the resulting A being zero. Lines that do not parse as fourteen fields
// are skipped. The count of 2048 is 256 A values times the 8 flag combinations.
TEST(Z80Daa, EveryLineOfTheReferenceTableMatches) {
  CPC_REQUIRE_TESTDATA(path, "z80/daa/daaoutput.txt");
  std::ifstream in(path);
  std::string line;
  int lines = 0;
  int bad = 0;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string tn, tc, th, tn2, tc2, th2;
    int n, c, h, n2, c2, h2;
    std::string a_hex, a2_hex;
    // A short or non-numeric line fails the extraction and is not counted in lines.
    if (!(s >> tn >> n >> tc >> c >> th >> h >> a_hex >> tn2 >> n2 >> tc2 >> c2 >> th2 >> h2 >> a2_hex)) continue;
    ++lines;
    BareZ80 z;
    z.ram[0] = 0x27;
    z.cpu.Main_Registers[Z80_Reg_A] = static_cast<uint8_t>(std::stoi(a_hex, nullptr, 16));
    z.cpu.Main_Registers[Z80_Reg_F] =
        static_cast<uint8_t>((n ? Z80_Flag_N : 0) | (c ? Z80_Flag_C : 0) | (h ? Z80_Flag_H : 0));
    z.Step_Instruction();
    const uint8_t f = z.cpu.Main_Registers[Z80_Reg_F];
    const int want_a = std::stoi(a2_hex, nullptr, 16);
    const uint8_t a = z.cpu.Main_Registers[Z80_Reg_A];
    const bool ok = a == want_a && ((f & Z80_Flag_N) != 0) == (n2 != 0) && ((f & Z80_Flag_C) != 0) == (c2 != 0) &&
                    ((f & Z80_Flag_H) != 0) == (h2 != 0) && ((f & Z80_Flag_Z) != 0) == (a == 0);
    // Every failure is counted in bad, but only the first ten are printed.
    if (!ok && ++bad <= 10) ADD_FAILURE() << line << " gave A " << int(a) << " F " << int(f);
  }
  EXPECT_EQ(lines, 2048);
  EXPECT_EQ(bad, 0);
}
