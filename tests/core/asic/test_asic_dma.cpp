// The Plus ASIC's sound DMA: instruction lists in base RAM played into the sound chip,
// one DMA step per microsecond, the instruction fetched through the video slot.
#include <initializer_list>
#include <vector>

#include "core/chips/psg.h"
#include "core/z80/z80.h"
#include "tests/core/asic/asic_rig.h"

namespace {

using asictest::AsicRig;

class AsicDma : public AsicRig {
 protected:
  void SetUp() override {
    AsicRig::SetUp();
    std::memcpy(saved_psg_, PSG_AY.R, sizeof saved_psg_);
    Z80State* z = &Z80_Cpu;
    saved_pins_[0] = z->IORQ_Pin;
    saved_pins_[1] = z->M1_Pin;
    saved_pins_[2] = z->Address_Pins[11];
    saved_bus_ = z->Data_Bus;
    Fresh_Channels();
  }
  // Fresh() with the sound registers cleared and the Z80 off the bus.
  void Fresh_Channels() {
    Fresh();
    for (uint16_t r = 0; r < 16; ++r) PSG_Write_Register(&PSG_AY, r, 0);
    No_Z80_IO();
  }
  void TearDown() override {
    for (uint16_t r = 0; r < 16; ++r) {
      if (r != 13) PSG_Write_Register(&PSG_AY, r, saved_psg_[r]);
    }
    PSG_AY.R[13] = saved_psg_[13];
    Z80State* z = &Z80_Cpu;
    z->IORQ_Pin = saved_pins_[0];
    z->M1_Pin = saved_pins_[1];
    z->Address_Pins[11] = saved_pins_[2];
    z->Data_Bus = saved_bus_;
    AsicRig::TearDown();
  }

  static void No_Z80_IO() {
    Z80_Cpu.IORQ_Pin = 1;
    Z80_Cpu.M1_Pin = 1;
    Z80_Cpu.Address_Pins[11] = 1;
  }
  // The Z80 in an I/O cycle to the PPI with `data` on the bus.
  static void Z80_PPI_Cycle(uint8_t data) {
    Z80_Cpu.IORQ_Pin = 0;
    Z80_Cpu.M1_Pin = 1;
    Z80_Cpu.Address_Pins[11] = 0;
    Z80_Cpu.Data_Bus = data;
  }

  static void Program(uint16_t at, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
      EmulatedMemory.Base_RAM[at++] = static_cast<uint8_t>(w & 0xFF);
      EmulatedMemory.Base_RAM[at++] = static_cast<uint8_t>(w >> 8);
    }
  }
  void Channel(int c, uint16_t address, uint8_t prescaler = 0) {
    const uint16_t base = static_cast<uint16_t>(0x6C00 + 4 * c);
    Write(base, static_cast<uint8_t>(address & 0xFF));
    Write(base + 1, static_cast<uint8_t>(address >> 8));
    Write(base + 2, prescaler);
  }

  // One microsecond as the Plus step runs it: first fetch (phase 4), the DMA step
  // (phase 6) while the DMA is active or a line asks for it, second fetch (phase 12).
  // Returns true when a step ran.
  bool Microsecond(uint32_t kind = 0) {
    ga->Fetch_Half = 0;
    GA_Fetch_Video_Byte(ga);
    const bool step = ga->DMA_Active || ga->DMA_Line_Request;
    if (step) ASIC_DMA_Step(ga, kind);
    ga->Fetch_Half = 1;
    GA_Fetch_Video_Byte(ga);
    return step;
  }
  // A whole 64-microsecond line; calls `after_step` after each DMA step.
  template <typename F>
  void Line(F after_step) {
    ga->DMA_Line_Request = 1;
    for (int us = 0; us < 64; ++us) {
      if (Microsecond()) after_step();
    }
  }
  void Line() {
    Line([] {});
  }
  // What the machine step makes of an INT instruction's request (phases 10 and 14).
  void Complete_Interrupt_Request() {
    if (!ga->DMA_Interrupt_Request) return;
    const uint8_t dcsr = Page(0x6C0F);
    for (int c = 0; c < 3; ++c) {
      if (dcsr & (0x40 >> c)) ga->DMA[c].DMA_Interrupt_Pending = 1;
    }
    if (dcsr & 0x70) ga->INT_Pin = 0;
    ga->DMA_Interrupt_Request = 0;
  }

 private:
  uint8_t saved_psg_[16] = {};
  uint32_t saved_pins_[3] = {};
  uint8_t saved_bus_ = 0;
};

}  // namespace

TEST_F(AsicDma, ChannelRegisterWrites) {
  Write(0x6C04, 0x35);
  Write(0x6C05, 0x12);
  EXPECT_EQ(Page(0x6C04), 0x34) << "instructions are words";
  EXPECT_EQ(ga->DMA[1].DMA_Address, 0x1234u);
  Write(0x6C0A, 9);
  EXPECT_EQ(ga->DMA[2].DMA_Prescaler, 9u);
  EXPECT_EQ(ga->DMA[2].DMA_Prescaler_Reload, 1u);
  ga->DMA_Line_Request = 1;
  Write(0x6C02, 3);
  EXPECT_EQ(ga->DMA[0].DMA_Prescaler_Reload, 2u) << "a line request pending delays the reload";
  Write(0x6C03, 0x77);
  EXPECT_EQ(Page(0x6C03), 0);
  EXPECT_EQ(ga->DMA[0].DMA_Address, 0u);
}

TEST_F(AsicDma, InstructionFetchTakesTheVideoSlot) {
  Program(0x0400, {0x0A1F});
  Channel(0, 0x0400);
  Write(0x6C0F, 0x01);
  EmulatedMemory.Base_RAM[0] = 0x55;  // the screen bytes the fetches would read
  EmulatedMemory.Base_RAM[1] = 0x66;
  ga->DMA_Line_Request = 1;
  ASSERT_TRUE(Microsecond());  // the step asks for the fetch
  ASSERT_EQ(ga->DMA_Fetch_Request, 1u);
  ga->Fetch_Half = 0;
  GA_Fetch_Video_Byte(ga);
  EXPECT_EQ(ga->DMA[0].DMA_Instruction, 0x0A1Fu);
  EXPECT_EQ(ga->Fetched_Byte, 0x1F);
  ga->Fetch_Half = 1;
  GA_Fetch_Video_Byte(ga);
  EXPECT_EQ(ga->Fetched_Byte, 0x0A);
  ga->Fetch_Half = 0;
  ASIC_DMA_Step(ga, 0);  // clears the request: the next microsecond is the screen again
  GA_Fetch_Video_Byte(ga);
  EXPECT_EQ(ga->Fetched_Byte, 0x55);
  ga->Fetch_Half = 1;
  GA_Fetch_Video_Byte(ga);
  EXPECT_EQ(ga->Fetched_Byte, 0x66);
}

TEST_F(AsicDma, LoadLandsOnItsStep) {
  struct Case {
    const char* what;
    int ppi_from, ppi_to;  // steps with the Z80 in a PPI cycle (0: none)
    uint8_t bus;           // the byte on the bus during it
    uint32_t kind;
    int write_step, done_step;
  };
  // Step 1 asks for the fetch, step 2 arms the countdown, step 3 is its first step.
  const Case cases[] = {
      {"alone: eight steps, the register at the fifth", 0, 0, 0, 0, 6, 9},
      {"a PPI access at the first step: one more", 3, 3, 0x00, 0, 7, 10},
      {"a sound write command at the first step: two more", 3, 3, 0x80, 0, 8, 11},
      {"a sound write command at the arming: one more", 2, 2, 0x80, 0, 7, 10},
      {"the same in an unprefixed OUT's extra steps: one more", 3, 3, 0x80, 1, 7, 10},
      {"a PPI access later on: none", 4, 5, 0x80, 0, 6, 9},
      {"a Z80 held in its PPI cycle throughout still lets it end", 1, 14, 0x80, 0, 7, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh_Channels();
    Program(0x1000, {0x080D, 0x0902});
    Channel(0, 0x1000);
    Write(0x6C0F, 0x01);
    ga->DMA_Line_Request = 1;
    int write_step = 0, done_step = 0;
    uint32_t conflict_at_write = 0;
    for (int step = 1; step <= 14; ++step) {
      if (c.ppi_from != 0 && step >= c.ppi_from && step <= c.ppi_to) Z80_PPI_Cycle(c.bus);
      const bool stepped = Microsecond(c.kind);
      No_Z80_IO();
      if (!stepped) break;  // the line's work has ended
      if (!write_step && PSG_AY.R[8] == 0x0D) {
        write_step = step;
        conflict_at_write = ga->DMA_PSG_Conflict;
      }
      if (!done_step && ga->DMA[0].DMA_State == DMA_State_Line_Done) done_step = step;
      EXPECT_EQ(PSG_AY.R[9], 0) << "one instruction per line";
    }
    EXPECT_EQ(write_step, c.write_step);
    EXPECT_EQ(done_step, c.done_step);
    const bool ppi_at_write = c.ppi_from != 0 && c.write_step >= c.ppi_from && c.write_step <= c.ppi_to;
    EXPECT_EQ(conflict_at_write, ppi_at_write && c.kind != 1 ? 1u : 0u) << "the Z80 is held while they meet";
    EXPECT_EQ(ga->DMA[0].DMA_Address, 0x1002u);
    EXPECT_EQ(ga->DMA_Active, 0u) << "the line's work ended";
  }
}

TEST_F(AsicDma, RepeatAndLoopCounts) {
  struct Case {
    uint16_t count;
    int plays;
  };
  // LOOP takes one off the count first and falls through at 0.
  const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {7, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "REPEAT " << c.count);
    Program(0x2000, {static_cast<uint16_t>(0x2000 | c.count), 0x005A, 0x4001, 0x4020, 0x00A5});
    Channel(1, 0x2000);
    Write(0x6C0F, 0x02);
    int plays = 0;
    for (int line = 0; line < 40 && ga->DMA[1].DMA_Enabled; ++line) {
      Line([&] {
        if (PSG_AY.R[0] == 0x5A) {
          ++plays;
          PSG_AY.R[0] = 0;
        }
      });
    }
    EXPECT_EQ(plays, c.plays);
    EXPECT_EQ(ga->DMA[1].DMA_Enabled, 0u) << "stopped";
    EXPECT_EQ(PSG_AY.R[0], 0) << "nothing after the STOP";
  }
}

TEST_F(AsicDma, PauseWaitsPrescaledLines) {
  struct Case {
    uint8_t prescaler;
    uint16_t count;
    int load_line;  // the line whose DMA work writes the register
  };
  // The PAUSE's own line counts: it lasts count x (prescaler + 1) lines.
  const Case cases[] = {{0, 0, 2}, {0, 1, 2}, {0, 2, 3}, {1, 1, 3}, {1, 2, 5}, {3, 2, 9}, {0, 5, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "prescaler " << int(c.prescaler) << " PAUSE " << c.count);
    Fresh_Channels();
    Program(0x3000, {static_cast<uint16_t>(0x1000 | c.count), 0x0177});
    Channel(2, 0x3000, c.prescaler);
    Write(0x6C0F, 0x04);
    int load_line = 0;
    for (int line = 1; line <= 20 && !load_line; ++line) {
      Line();
      if (PSG_AY.R[1] == 0x07) load_line = line;
    }
    EXPECT_EQ(load_line, c.load_line);
  }
}

TEST_F(AsicDma, InterruptAndItsAcknowledge) {
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(testing::Message() << "channel " << c);
    Fresh_Channels();
    const uint8_t enable = static_cast<uint8_t>(1 << c), bit = static_cast<uint8_t>(0x40 >> c);
    Program(0x1800, {0x4010, 0x4000});
    Channel(c, 0x1800);
    Write(0x6C0F, enable);
    EXPECT_EQ(Page(0x6C0F) & 0x80, 0x80) << "nothing pending";
    ga->INT_Pin = 1;
    Line();
    EXPECT_EQ(Page(0x6C0F) & 0x70, bit);
    EXPECT_EQ(ga->DMA_Interrupt_Request, 1u);
    Complete_Interrupt_Request();
    EXPECT_EQ(ga->DMA[c].DMA_Interrupt_Pending, 1u);
    EXPECT_EQ(ga->INT_Pin, 0u);

    Write(0x6C0F, enable);  // the bit written as 0: no acknowledge
    EXPECT_EQ(ga->DMA[c].DMA_Interrupt_Pending, 1u);
    EXPECT_EQ(Page(0x6C0F) & 0x70, bit);
    EXPECT_EQ(ga->INT_Pin, 0u);
    EXPECT_EQ(Page(0x6C0F) & 0x80, 0);

    Write(0x6C0F, static_cast<uint8_t>(enable | 0x70));  // written back as 1: acknowledged
    EXPECT_EQ(ga->DMA[c].DMA_Interrupt_Pending, 0u);
    EXPECT_EQ(Page(0x6C0F) & 0x70, 0) << "a 1 written to a bit not raised does not raise it";
    EXPECT_EQ(ga->INT_Pin, 1u);
    EXPECT_EQ(Page(0x6C0F) & 0x80, 0x80);
    EXPECT_EQ(ga->DMA[c].DMA_Enabled, 1u);
  }
}

TEST_F(AsicDma, StopTakesEffectAtTheEndOfTheLine) {
  Program(0x1000, {0x0011, 0x4020, 0x0022});
  Channel(0, 0x1000);
  Write(0x6C0F, 0x01);
  Line();
  ASSERT_EQ(PSG_AY.R[0], 0x11);

  // The STOP clears the enable bit at once; the channel runs out the line.
  bool seen_running_after_stop = false;
  Line([&] {
    if (ga->DMA[0].DMA_Stop_Request && ga->DMA_Active) {
      EXPECT_EQ(Page(0x6C0F) & 0x01, 0);
      seen_running_after_stop = ga->DMA[0].DMA_Enabled == 1;
    }
  });
  EXPECT_TRUE(seen_running_after_stop);
  EXPECT_EQ(ga->DMA[0].DMA_Enabled, 0u);
  EXPECT_EQ(ga->DMA[0].DMA_Stop_Request, 0u);
  Line();
  EXPECT_EQ(PSG_AY.R[0], 0x11) << "the word after the STOP is never played";

  // A DCSR write clearing the bit: at the end of the line while the DMA works, at once
  // while it is idle.
  Program(0x1100, {0x0033, 0x0044, 0x0055});
  Channel(1, 0x1100);
  Write(0x6C0F, 0x02);
  ga->DMA_Line_Request = 1;
  Microsecond();
  ASSERT_EQ(ga->DMA_Active, 1u);
  Write(0x6C0F, 0x00);
  EXPECT_EQ(ga->DMA[1].DMA_Enabled, 1u);
  EXPECT_EQ(ga->DMA[1].DMA_Stop_Request, 1u);
  for (int us = 1; us < 64; ++us) Microsecond();
  EXPECT_EQ(PSG_AY.R[0], 0x33) << "the line's instruction still played";
  EXPECT_EQ(ga->DMA[1].DMA_Enabled, 0u);

  Write(0x6C0F, 0x02);
  ASSERT_EQ(ga->DMA[1].DMA_Enabled, 1u);
  Write(0x6C0F, 0x00);
  EXPECT_EQ(ga->DMA[1].DMA_Enabled, 0u) << "idle: at once";
}

TEST_F(AsicDma, ChannelPriorities) {
  struct Case {
    uint8_t enable;
    uint16_t start_channel;  // DMA_Channel left over from before the line
    std::vector<uint32_t> fetches;
    std::vector<uint8_t> writes;  // register 0 values, in order
  };
  // Each line starts from channel 0 and goes round; a channel keeps the engine for
  // the eight steps of its sound write.
  const Case cases[] = {
      {0x07, 0, {0, 1, 2}, {0x01, 0x02, 0x03}},
      {0x07, 2, {0, 1, 2}, {0x01, 0x02, 0x03}},
      {0x06, 0, {1, 2}, {0x02, 0x03}},
      {0x05, 1, {0, 2}, {0x01, 0x03}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "channels 0x" << std::hex << int(c.enable));
    Fresh_Channels();
    Program(0x1000, {0x0001});
    Program(0x2000, {0x0002});
    Program(0x3000, {0x0003});
    Channel(0, 0x1000);
    Channel(1, 0x2000);
    Channel(2, 0x3000);
    Write(0x6C0F, c.enable);
    ga->DMA_Channel = c.start_channel;
    std::vector<uint32_t> fetches;
    std::vector<uint8_t> writes;
    Line([&] {
      if (ga->DMA_Fetch_Request) fetches.push_back(ga->DMA_Fetch_Channel);
      if (PSG_AY.R[0] != 0) {
        writes.push_back(PSG_AY.R[0]);
        PSG_AY.R[0] = 0;
      }
    });
    EXPECT_EQ(fetches, c.fetches);
    EXPECT_EQ(writes, c.writes);
  }
}
