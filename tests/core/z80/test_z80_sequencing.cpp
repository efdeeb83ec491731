// Half-clock sequencing of the bare processor: fetch, refresh, wait states, the end of
// an instruction, prefixes and opcodes without a handler.
#include <gtest/gtest.h>

#include "tests/core/z80/bare_z80.h"

using z80test::BareZ80;

TEST(Z80Sequencing, NopFinishesAtTheEighthHalfAndPinsFollowTheFetch) {
  BareZ80 z;
  z.record = true;
  std::vector<uint32_t> finished;
  for (int i = 0; i < 9; ++i) finished.push_back(z.Half());
  // 1 from the low half of T4 (the eighth call) until the next high half.
  EXPECT_EQ(finished, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 1, 0}));
  struct Expect {
    uint8_t m1, mreq, rd, rfsh;
  };
  const Expect want[8] = {{0, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1},
                          {1, 1, 1, 0}, {1, 0, 1, 0}, {1, 0, 1, 0}, {1, 1, 1, 1}};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(z.trace[i].m1, want[i].m1);
    EXPECT_EQ(z.trace[i].mreq, want[i].mreq);
    EXPECT_EQ(z.trace[i].rd, want[i].rd);
    EXPECT_EQ(z.trace[i].rfsh, want[i].rfsh);
  }
  EXPECT_EQ(z.cpu.PC, 1);
  EXPECT_EQ(z.cpu.R, 1);
}

TEST(Z80Sequencing, WaitLowAtT2StretchesTheFetchByWholeTStates) {
  struct Case {
    int low_halves;  // low halves at which /WAIT is still 0, counting the sampling one
    int tstates;
  };
  for (const Case k : {Case{0, 4}, Case{1, 5}, Case{2, 6}, Case{5, 9}}) {
    SCOPED_TRACE(k.low_halves);
    BareZ80 z;
    int lows_seen = 0;
    int halves = 0;
    for (;;) {
      // /WAIT is sampled from the T2 low half on; hold it low for the asked count.
      const bool next_is_low = z.clk == 1;
      const bool at_or_after_t2 = z.cpu.T_State_Index >= 1 || z.cpu.Wait_Hold;
      z.wait_pin = 1;
      if (next_is_low && at_or_after_t2 && lows_seen < k.low_halves) {
        z.wait_pin = 0;
        ++lows_seen;
      }
      ++halves;
      if (z.Half()) break;
    }
    EXPECT_EQ(halves, k.tstates * 2);
  }
}

TEST(Z80Sequencing, RefreshKeepsBitSevenOfR) {
  for (const auto& [before, after] : {std::pair<uint8_t, uint8_t>{0x7F, 0x00}, {0xFF, 0x80}, {0x12, 0x13}}) {
    BareZ80 z;
    z.cpu.R = before;
    z.Step_Instruction();
    EXPECT_EQ(z.cpu.R, after);
  }
}

TEST(Z80Sequencing, EdOpcodeWithoutHandlerRunsAsReportedNop) {
  for (uint8_t op : {0x00, 0x77, 0x7F, 0xA4, 0xFF}) {
    SCOPED_TRACE(op);
    BareZ80 z;
    z.Load(0, {0xED, op});
    EXPECT_EQ(z.Step_Instruction(), 8);
    EXPECT_EQ(z.cpu.PC, 2);
    EXPECT_EQ(z.cpu.R, 2);
    EXPECT_EQ(z.unknown_opcode, 0xED00 | op);
  }
}

TEST(Z80Sequencing, PrefixWithoutEffectRunsThePlainOpcodeAsOneInstruction) {
  BareZ80 z;
  z.Load(0, {0xDD, 0x00, 0xFD, 0xDD, 0x00});
  int finishes = 0;
  for (int i = 0; i < 16; ++i) finishes += z.Half() && z.clk == 0;
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(z.cpu.PC, 2);
  EXPECT_EQ(z.cpu.R, 2);
  EXPECT_EQ(z.Step_Instruction(), 12);  // each prefix byte is a 4-T-state unit
  EXPECT_EQ(z.cpu.PC, 5);
}
