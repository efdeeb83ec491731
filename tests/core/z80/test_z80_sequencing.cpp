// Half-clock sequencing of the bare processor: fetch, refresh, wait states, the end of
// an instruction, prefixes and opcodes without a handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

namespace {

// Runs one instruction holding /WAIT low for `lows` low halves from the low half at
// which T-state index `sample` is sampled; returns the number of halves it took.
int Run_With_Wait(BareZ80& z, uint8_t sample, int lows, std::vector<uint32_t>* strobes = nullptr,
                  std::vector<uint32_t>* io_wait = nullptr) {
  int held = 0;
  int halves = 0;
  for (;;) {
    const bool next_is_low = z.clk == 1;
    const bool at_sample = (z.cpu.Opcode_Held && z.cpu.T_State_Index == sample && !z.cpu.Wait_Hold) || z.cpu.Wait_Hold;
    z.wait_pin = (next_is_low && at_sample && held < lows) ? 0 : 1;
    if (z.wait_pin == 0) ++held;
    const uint32_t done = z.Half();
    ++halves;
    if (strobes) strobes->push_back(z.cpu.Write_Strobe);
    if (io_wait) io_wait->push_back(z.cpu.IO_Write_Wait);
    if (done && z.clk == 0) return halves;
  }
}

}  // namespace

TEST(Z80Sequencing, MemoryWriteStrobeWaitsForWaitHigh) {
  struct Case {
    int lows;
    int tstates;
  };
  for (const Case k : {Case{0, 7}, Case{1, 8}, Case{3, 10}}) {
    SCOPED_TRACE(k.lows);
    BareZ80 z;
    z.Load(0, {0x77});  // LD (HL),A: the write's T2 is T-state index 5
    z.cpu.Main_Registers[Z80_Reg_H] = 0x80;
    z.cpu.Main_Registers[Z80_Reg_L] = 0x00;
    z.cpu.Main_Registers[Z80_Reg_A] = 0x5A;
    std::vector<uint32_t> strobe;
    EXPECT_EQ(Run_With_Wait(z, 5, k.lows, &strobe), k.tstates * 2);
    // The strobe rises at the low half that releases the hold and falls at the next high
    // half: exactly one half long, at half 2 * (6 + lows) - 1 counting from 0.
    const int rise = 2 * (5 + k.lows) + 1;
    for (int h = 0; h < static_cast<int>(strobe.size()); ++h) EXPECT_EQ(strobe[h], h == rise ? 1u : 0u) << h;
    EXPECT_EQ(z.ram[0x8000], 0x5A);
  }
}

TEST(Z80Sequencing, IoWriteWaitFlagFollowsWaitAtT2) {
  for (const int lows : {0, 2}) {
    SCOPED_TRACE(lows);
    BareZ80 z;
    z.Load(0, {0xD3, 0x10});  // OUT (10),A: the I/O write's T2 is T-state index 8
    std::vector<uint32_t> io_wait;
    Run_With_Wait(z, 8, lows, nullptr, &io_wait);
    const bool ever = std::find(io_wait.begin(), io_wait.end(), 1u) != io_wait.end();
    EXPECT_EQ(ever, lows > 0);
    EXPECT_EQ(io_wait.back(), 0u);  // cleared at the write's last low half
    ASSERT_EQ(z.port_log.size(), 1u);
  }
}

TEST(Z80Sequencing, BusRequestBlocksAcceptanceButNotInstructions) {
  BareZ80 z;
  z.cpu.IFF1 = z.cpu.IFF2 = 1;
  z.cpu.IM = 1;
  z.cpu.BUSRQ_Pin = 0;
  z.int_pin = 0;
  EXPECT_EQ(z.Step_Instruction(), 4);
  EXPECT_EQ(z.cpu.INT_Acknowledge, 0u);
  EXPECT_EQ(z.cpu.Bus_Granted, 1u);
  EXPECT_EQ(z.cpu.INT_Low_At_End, 1u);
  z.cpu.BUSRQ_Pin = 1;
  z.Step_Instruction();
  EXPECT_EQ(z.cpu.INT_Acknowledge, 1u);
}

TEST(Z80Sequencing, SoftResetMidInstructionReadsTheRestFromZero) {
  BareZ80 z;
  z.cpu.PC = 0x0100;
  z.Load(0x0100, {0x01, 0x34, 0x12});  // LD BC,1234
  z.Load(0x0000, {0xCD, 0xAB});
  for (int h = 0; h < 8; ++h) z.Half();  // the fetch of 01
  Z80_Soft_Reset(&z.cpu);
  z.Step_Instruction();
  EXPECT_EQ(z.cpu.Main_Registers[Z80_Reg_B], 0xAB);
  EXPECT_EQ(z.cpu.Main_Registers[Z80_Reg_C], 0xCD);
  EXPECT_EQ(z.cpu.PC, 2);
}
