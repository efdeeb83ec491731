// Gate Array video: the pixel pipeline, its sync outputs, the interrupt counter and the
// colour tables. The CRTC pins are the test's own variables, linked into a private
// Gate Array record; a private monitor receives the output.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Core.h"
#include "core/chips/crtc.h"
#include "core/chips/ga_pixel_stage.h"
#include "core/chips/gate_array.h"
#include "core/chips/memory.h"
#include "core/chips/monitor.h"
#include "core/config.h"

namespace {

class GaVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_crtc_ = core::CRTC_Type;
    saved_monitor_ = core::Monitor_Type;
    core::CRTC_Type = 0;
    core::Monitor_Type = 0;
    ga_ = std::make_unique<GateArrayState>();
    monitor_ = std::make_unique<MonitorState>();
    GA_Construct(ga_.get());
    Monitor_Construct(monitor_.get());
    ga_->CRTC_HSYNC = &hsync_;
    ga_->CRTC_VSYNC = &vsync_;
    ga_->CRTC_DISPEN = &dispen_;
    for (int i = 0; i < 14; ++i) ga_->CRTC_MA[i] = &ma_[i];
    for (int i = 0; i < 3; ++i) ga_->CRTC_RA[i] = &ra_[i];
    std::memset(EmulatedMemory.Base_RAM, 0, 16);
  }
  void TearDown() override {
    core::CRTC_Type = saved_crtc_;
    core::Monitor_Type = saved_monitor_;
  }

  // One 16 MHz tick as the classic machine step orders the video work: phase actions
  // (fetch half, fetches at 5 and 13), phase advance, pixel stage, monitor.
  uint8_t Tick() {
    GateArrayState* ga = ga_.get();
    if (ga->Phase == 0) ga->Fetch_Half = 0;
    if (ga->Phase == 8) ga->Fetch_Half = 1;
    if (ga->Phase == 5 || ga->Phase == 13) GA_Fetch_Video_Byte(ga);
    ga->Phase = (ga->Phase + 1) & 15;
    GA_Pixel_Stage(ga);
    const uint8_t out = ga->Output_Hardware_Colour;
    GA_Pixel_Output(ga, monitor_.get());
    return out;
  }
  // Runs ticks until the next tick is the one at phase 5 (a first fetch).
  void Run_To_Phase_5() {
    while (ga_->Phase != 5) Tick();
  }
  void Run(int ticks) {
    for (int i = 0; i < ticks; ++i) Tick();
  }

  // The counter as the machine step meets an HSYNC: a first fetch sees it high, it
  // falls, the counter runs, the next first fetch consumes the flag.
  void Hsync_End() {
    GateArrayState* ga = ga_.get();
    ga->Fetch_Half = 0;
    hsync_ = 1;
    GA_Fetch_Video_Byte(ga);
    hsync_ = 0;
    GA_Count_HSYNC_Interrupt(ga);
    GA_Fetch_Video_Byte(ga);
  }

  void Set_Inks() {
    for (int p = 0; p < 16; ++p) ga_->Inks[p] = static_cast<uint8_t>(p + 4);
  }

  std::unique_ptr<GateArrayState> ga_;
  std::unique_ptr<MonitorState> monitor_;
  uint32_t hsync_ = 0, vsync_ = 0, dispen_ = 1;
  std::array<uint32_t, 14> ma_{};
  std::array<uint32_t, 3> ra_{};

 private:
  uint8_t saved_crtc_ = 0, saved_monitor_ = 0;
};

struct DecodeCase {
  uint8_t mode;
  uint8_t byte;
  std::array<uint8_t, 8> pens;  // pen of each sub-pixel, left to right
};

}  // namespace

TEST_F(GaVideo, ModeDecode) {
  const DecodeCase cases[] = {
      {0, 0xC0, {1, 1, 1, 1, 1, 1, 1, 1}},   {0, 0x02, {8, 8, 8, 8, 0, 0, 0, 0}},
      {0, 0xAA, {15, 15, 15, 15, 0, 0, 0, 0}}, {0, 0x55, {0, 0, 0, 0, 15, 15, 15, 15}},
      {0, 0x24, {4, 4, 4, 4, 2, 2, 2, 2}},   {1, 0x88, {3, 3, 0, 0, 0, 0, 0, 0}},
      {1, 0xF0, {1, 1, 1, 1, 1, 1, 1, 1}},   {1, 0x0F, {2, 2, 2, 2, 2, 2, 2, 2}},
      {1, 0x21, {0, 0, 0, 0, 1, 1, 2, 2}},   {2, 0x80, {1, 0, 0, 0, 0, 0, 0, 0}},
      {2, 0x81, {1, 0, 0, 0, 0, 0, 0, 1}},   {2, 0x5A, {0, 1, 0, 1, 1, 0, 1, 0}},
      {3, 0xFF, {3, 3, 3, 3, 3, 3, 3, 3}},   {3, 0x48, {2, 2, 2, 2, 1, 1, 1, 1}},
      {3, 0x37, {0, 0, 0, 0, 2, 2, 2, 2}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " byte 0x" << std::hex << int(c.byte));
    GA_Construct(ga_.get());
    ga_->CRTC_HSYNC = &hsync_;
    ga_->CRTC_VSYNC = &vsync_;
    ga_->CRTC_DISPEN = &dispen_;
    for (int i = 0; i < 14; ++i) ga_->CRTC_MA[i] = &ma_[i];
    for (int i = 0; i < 3; ++i) ga_->CRTC_RA[i] = &ra_[i];
    Set_Inks();
    ga_->Mode = ga_->Pending_Mode = c.mode;
    EmulatedMemory.Base_RAM[0] = c.byte;  // first fetch of each microsecond
    EmulatedMemory.Base_RAM[1] = 0x00;    // second fetch: pen 0 throughout
    Run(40);
    Run_To_Phase_5();
    std::array<uint8_t, 17> seen{};
    for (uint8_t& s : seen) s = Tick();  // seen[0] is the tick of the fetch
    // The byte shows from eight ticks after its fetch; mode 2 one tick earlier.
    const int start = c.mode == 2 ? 7 : 8;
    for (int k = 0; k < 8; ++k) EXPECT_EQ(seen[start + k], ga_->Inks[c.pens[k]]) << "sub-pixel " << k;
    EXPECT_EQ(seen[start - 1], ga_->Inks[0]) << "the tick before shows the previous byte";
    EXPECT_EQ(seen[start + 8], ga_->Inks[0]) << "the tick after shows the next byte";
  }
}

TEST_F(GaVideo, VideoAddressFromCrtcPins) {
  // MA13, MA12, RA2..RA0, MA9..MA0 times 2, the second fetch one byte further.
  ma_[13] = 1;
  ma_[12] = 0;
  ra_[2] = 1;
  ra_[0] = 1;
  ma_[9] = 1;
  ma_[0] = 1;
  ma_[11] = 1;  // MA10 and MA11 are not on the video address
  ga_->Fetch_Half = 0;
  GA_Fetch_Video_Byte(ga_.get());
  const uint16_t expected = static_cast<uint16_t>(((1u << 14) | (1u << 12) | (1u << 10) | (1u << 9) | 1u) << 1);
  EXPECT_EQ(ga_->Video_Address, expected);
  EmulatedMemory.Base_RAM[expected + 1] = 0x9C;
  ga_->Fetch_Half = 1;
  GA_Fetch_Video_Byte(ga_.get());
  EXPECT_EQ(ga_->Video_Address, expected + 1);
  EXPECT_EQ(ga_->Fetched_Byte, 0x9C);
  EXPECT_EQ(ga_->Byte_Pending, 1u);
}

// The machine links the CRTC's packed MA and RA as well as its pins, and the classic
// step reads the CRTC record itself: all three must form the address the pins do,
// whichever bits are set (MA10, MA11, RA3 and RA4 are not on it).
TEST_F(GaVideo, VideoAddressFromPackedWordsIsThePinsAddress) {
  const struct {
    uint16_t ma;
    uint8_t ra;
  } cases[] = {{0x0000, 0}, {0x3FFF, 31}, {0x2A55, 5}, {0x15AA, 2}, {0x0C00, 24}, {0x3001, 7}, {0x03FF, 1}};
  for (const auto& c : cases) {
    for (int i = 0; i < 14; ++i) ma_[i] = (c.ma >> i) & 1u;
    for (int i = 0; i < 3; ++i) ra_[i] = (c.ra >> i) & 1u;
    uint16_t by_pins[2], by_words[2], by_record[2];
    ga_->CRTC_MA_Word = nullptr;
    ga_->CRTC_RA_Word = nullptr;
    for (uint32_t half = 0; half < 2; ++half) {
      ga_->Fetch_Half = half;
      GA_Fetch_Video_Byte(ga_.get());
      by_pins[half] = ga_->Video_Address;
    }
    ga_->CRTC_MA_Word = &c.ma;
    ga_->CRTC_RA_Word = &c.ra;
    for (uint32_t half = 0; half < 2; ++half) {
      ga_->Fetch_Half = half;
      GA_Fetch_Video_Byte(ga_.get());
      by_words[half] = ga_->Video_Address;
    }
    CRTCState crtc{};
    crtc.MA = c.ma;
    crtc.RA = c.ra;
    crtc.DISPEN = dispen_;
    for (uint32_t half = 0; half < 2; ++half) {
      ga_->Fetch_Half = half;
      GA_Fetch_Video_Byte_Classic(ga_.get(), &crtc);
      by_record[half] = ga_->Video_Address;
    }
    for (int half = 0; half < 2; ++half) {
      EXPECT_EQ(by_words[half], by_pins[half]) << "MA " << c.ma << " RA " << int(c.ra) << " half " << half;
      EXPECT_EQ(by_record[half], by_pins[half]) << "MA " << c.ma << " RA " << int(c.ra) << " half " << half;
    }
    EXPECT_EQ(by_pins[1], by_pins[0] + 1);
  }
}

TEST_F(GaVideo, BorderBlankingAndSyncColour) {
  Set_Inks();
  ga_->Border = 9;
  EmulatedMemory.Base_RAM[0] = EmulatedMemory.Base_RAM[1] = 0xFF;
  dispen_ = 0;
  Run(64);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(Tick(), 9) << "DISPEN low shows the border";

  dispen_ = 1;
  Run(32);
  for (int k = 0; k < 16; ++k) EXPECT_NE(Tick(), 9);

  // Inside the VSYNC window every sub-pixel is black, DISPEN or not.
  ga_->VSYNC_Blank = 1;
  Run(32);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(Tick(), Hardware_Colour_Black);
  ga_->VSYNC_Blank = 0;
  Run(32);

  // While the CRTC's HSYNC or VSYNC is high the output is black whatever the row holds.
  for (uint32_t* pin : {&hsync_, &vsync_}) {
    *pin = 1;
    const uint8_t out = Tick();
    EXPECT_EQ(out, Hardware_Colour_Black);
    EXPECT_EQ(ga_->Pixel_Colour, 0x000201u);
    *pin = 0;
  }
}

TEST_F(GaVideo, GreenMonitorColours) {
  struct Case {
    uint8_t monitor;
    bool green;
  };
  ga_->Border = 3;
  dispen_ = 0;
  for (const Case c : {Case{0, false}, Case{1, true}, Case{2, false}, Case{3, true}}) {
    core::Monitor_Type = c.monitor;
    Run(32);
    EXPECT_EQ(ga_->Output_Hardware_Colour, 3);
    EXPECT_EQ(ga_->Pixel_Colour, c.green ? 0x32EB65u : 0xF3F36Bu) << "monitor type " << int(c.monitor);
  }
  EXPECT_EQ(GA_Black_Host_Colour(ga_.get()), 0x002F07u);
  // The monitor receives each colour one tick after it was computed.
  core::Monitor_Type = 0;
  EXPECT_EQ(GA_Black_Host_Colour(ga_.get()), 0x000201u);
  ga_->Pixel_Colour = 0x123456;
  GA_Pixel_Output(ga_.get(), monitor_.get());
  EXPECT_EQ(ga_->Monitor_Colour, 0x123456u);
}

TEST_F(GaVideo, InkLatchesAtTheSecondSubPixel) {
  for (int p = 0; p < 16; ++p) ga_->Inks[p] = 1;
  ga_->Mode = ga_->Pending_Mode = 2;
  EmulatedMemory.Base_RAM[0] = EmulatedMemory.Base_RAM[1] = 0xFF;
  Run(48);
  Run_To_Phase_5();
  Tick();                // the fetch tick: sub-pixel 0 of this byte decoded with the old ink
  ga_->Inks[1] = 2;      // written before sub-pixel 1
  std::array<uint8_t, 16> seen{};
  for (uint8_t& s : seen) s = Tick();
  // Displayed from tick 7 (mode 2): sub-pixel 0 old, the rest new.
  EXPECT_EQ(seen[5], 1);
  EXPECT_EQ(seen[6], 1) << "sub-pixel 0 of the byte keeps the old colour";
  for (int k = 7; k < 16; ++k) EXPECT_EQ(seen[k], 2) << "tick " << k;
}

TEST_F(GaVideo, ModeChangeTakesEffectInTheSecondHsyncMicrosecond) {
  GA_Write_Register(ga_.get(), 0x82);  // mode 2 pending
  EXPECT_EQ(ga_->Mode, 1);
  Run(20);
  // HSYNC rises before the first fetch of microsecond 1.
  while (ga_->Phase != 0) Tick();
  hsync_ = 1;
  Run(16);
  EXPECT_EQ(ga_->HSYNC_Microseconds, 1u);
  EXPECT_EQ(ga_->Mode, 1);
  Run(11);  // ticks of phases 0..10 of microsecond 2
  EXPECT_EQ(ga_->Mode, 1);
  EXPECT_EQ(ga_->Sub_Pixel_Index, 6) << "the next pixel stage handles sub-pixel 6";
  Tick();   // phase 11
  EXPECT_EQ(ga_->Mode, 2);

  // The Gate Array's own HSYNC is high in microseconds 3 to 6 of the CRTC's.
  std::vector<uint32_t> out;
  for (int us = 3; us <= 8; ++us) {
    Run(16);
    out.push_back(ga_->HSYNC_Out);
  }
  EXPECT_EQ(out, (std::vector<uint32_t>{1, 1, 1, 1, 0, 0}));
  hsync_ = 0;
  Run(16);
  EXPECT_EQ(ga_->HSYNC_Out, 0u);
  EXPECT_EQ(ga_->HSYNC_Microseconds, 0u);
}

TEST_F(GaVideo, InterruptEvery52HsyncEnds) {
  std::vector<int> falls;
  for (int line = 1; line <= 160; ++line) {
    Hsync_End();
    if (ga_->INT_Pin == 0) {
      falls.push_back(line);
      ga_->INT_Pin = 1;  // as the machine step does after the acknowledge
    }
  }
  EXPECT_EQ(falls, (std::vector<int>{52, 104, 156}));
}

TEST_F(GaVideo, AcknowledgeClearsBit5) {
  struct Case {
    int lines;
    uint32_t after;
  };
  for (const Case c : {Case{40, 8}, Case{31, 31}, Case{32, 0}, Case{51, 19}}) {
    GA_Reset(ga_.get());
    for (int i = 0; i < c.lines; ++i) Hsync_End();
    ASSERT_EQ(ga_->Interrupt_Counter, static_cast<uint32_t>(c.lines));
    ga_->Interrupt_Acknowledged = 1;
    GA_Count_HSYNC_Interrupt(ga_.get());
    EXPECT_EQ(ga_->Interrupt_Counter, c.after) << "acknowledged at " << c.lines;
    EXPECT_EQ(ga_->Interrupt_Acknowledged, 0u);
  }
  // While /INT is still low the acknowledge waits.
  GA_Reset(ga_.get());
  for (int i = 0; i < 40; ++i) Hsync_End();
  ga_->Interrupt_Acknowledged = 1;
  ga_->INT_Pin = 0;
  GA_Count_HSYNC_Interrupt(ga_.get());
  EXPECT_EQ(ga_->Interrupt_Counter, 40u);
  EXPECT_EQ(ga_->Interrupt_Acknowledged, 1u);
}

TEST_F(GaVideo, ModeRegisterBit4ClearsTheCounter) {
  for (int i = 0; i < 30; ++i) Hsync_End();
  ga_->INT_Pin = 0;
  GA_Write_Register(ga_.get(), 0x9D);
  EXPECT_EQ(ga_->Interrupt_Counter, 30u) << "taken at the next counter call";
  GA_Count_HSYNC_Interrupt(ga_.get());
  EXPECT_EQ(ga_->Interrupt_Counter, 0u);
  EXPECT_EQ(ga_->INT_Pin, 1u);
  EXPECT_EQ(ga_->Interrupt_Reset_Request, 0u);
}

TEST_F(GaVideo, VsyncResynchronisesTheCounter) {
  struct Case {
    int before;     // HSYNC ends before the VSYNC
    bool int_low;   // /INT falls at the second HSYNC end into the VSYNC
    uint32_t after;
  };
  for (const Case c : {Case{29, false, 0}, Case{30, true, 0}, Case{10, false, 0}, Case{51, false, 0}}) {
    SCOPED_TRACE(c.before);
    GA_Reset(ga_.get());
    for (int i = 0; i < c.before; ++i) Hsync_End();
    vsync_ = 1;
    GA_Count_HSYNC_Interrupt(ga_.get());  // a counter call in the microsecond VSYNC rose
    ga_->INT_Pin = 1;
    Hsync_End();
    if (c.before == 51) {
      EXPECT_EQ(ga_->INT_Pin, 0u) << "the 52nd line still interrupts";
      ga_->INT_Pin = 1;
    }
    Hsync_End();
    EXPECT_EQ(ga_->INT_Pin, c.int_low ? 0u : 1u);
    EXPECT_EQ(ga_->Interrupt_Counter, c.after);
    vsync_ = 0;
  }
}

TEST_F(GaVideo, PlusCounterHonoursTheRasterInterruptRegister) {
  for (uint8_t reg : {uint8_t{0}, uint8_t{100}}) {
    GA_Reset(ga_.get());
    EmulatedMemory.ASIC_Page[0x2800] = reg;
    ga_->Raster_Match_Latch = 1;
    for (int i = 0; i < 52; ++i) {
      ga_->Fetch_Half = 0;
      hsync_ = 1;
      GA_Fetch_Video_Byte(ga_.get());
      hsync_ = 0;
      ASIC_Count_HSYNC_Interrupt(ga_.get());
      GA_Fetch_Video_Byte(ga_.get());
    }
    EXPECT_EQ(ga_->Line_Interrupt_Pending, 1u);
    EXPECT_EQ(ga_->INT_Pin, reg == 0 ? 0u : 1u);
    EXPECT_EQ(ga_->Raster_Match_Latch, 0u);
  }
  EmulatedMemory.ASIC_Page[0x2800] = 0;
}

// The counter calls skip the counter's work when it would change nothing; over every mix
// of the inputs that can move it, a call is skipped exactly when the work leaves every
// counter value as it was (classic and Plus).
TEST_F(GaVideo, CounterCallsSkipExactlyTheMicrosecondsWhereNothingMoves) {
  GateArrayState* ga = ga_.get();
  const auto values = [ga] {
    return std::array<uint32_t, 9>{ga->VSYNC_Changed, ga->Previous_VSYNC, ga->Raster_Match_Latch,
                                   ga->Lines_In_VSYNC, ga->Interrupt_Counter, ga->INT_Pin,
                                   ga->Interrupt_Acknowledged, ga->Line_Interrupt_Pending,
                                   ga->Interrupt_Reset_Request};
  };
  int at_rest = 0;
  for (int plus = 0; plus < 2; ++plus) {
    for (uint32_t bits = 0; bits < 256; ++bits) {
      for (uint32_t counter : {0u, 31u, 51u}) {
        for (uint8_t lines : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
          GA_Reset(ga);
          vsync_ = bits & 1u;
          ga->Previous_VSYNC = (bits >> 1) & 1u;
          ga->VSYNC_Changed = (bits >> 2) & 1u;
          hsync_ = (bits >> 3) & 1u;
          ga->HSYNC_Seen = (bits >> 4) & 1u;
          ga->Interrupt_Acknowledged = (bits >> 5) & 1u;
          ga->INT_Pin = (bits >> 6) & 1u;
          ga->Interrupt_Reset_Request = (bits >> 7) & 1u;
          ga->Interrupt_Counter = counter;
          ga->Lines_In_VSYNC = lines;
          ga->Raster_Match_Latch = 1;
          const bool rest = GA_Interrupt_Counter_At_Rest(ga);
          const auto before = values();
          if (plus) {
            ASIC_Count_HSYNC_Interrupt_Step(ga);
          } else {
            GA_Count_HSYNC_Interrupt_Step(ga);
          }
          EXPECT_EQ(rest, values() == before) << "plus " << plus << " inputs " << bits << " counter " << counter
                                              << " lines " << int(lines);
          at_rest += rest ? 1 : 0;
        }
      }
    }
  }
  EXPECT_GT(at_rest, 0);
}

TEST_F(GaVideo, VsyncWindowAndGaVsyncOutput) {
  // Lines counted from the VSYNC's first HSYNC: GA VSYNC out from line 2 to line 6,
  // the window closed at line 26.
  struct Case {
    uint8_t crtc;
    int vsync_lines;  // how long the CRTC holds VSYNC
    int out_from, out_to;
  };
  for (const Case c : {Case{0, 16, 2, 6}, Case{3, 16, 2, 6}, Case{3, 1, -1, -1}, Case{1, 1, 2, 6}}) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.crtc) << " vsync lines " << c.vsync_lines);
    core::CRTC_Type = c.crtc;
    GA_Reset(ga_.get());
    std::vector<int> out_lines;
    vsync_ = 1;
    for (int line = 0; line < 30; ++line) {
      if (line == c.vsync_lines) vsync_ = 0;
      ga_->Fetch_Half = 0;
      hsync_ = 1;
      GA_Fetch_Video_Byte(ga_.get());
      hsync_ = 0;
      GA_Fetch_Video_Byte(ga_.get());
      if (ga_->VSYNC_Out) out_lines.push_back(static_cast<int>(ga_->Lines_Since_VSYNC));
      if (line < 25) {
        EXPECT_EQ(ga_->VSYNC_Blank, 1u) << "line " << line;
      }
    }
    if (c.out_from < 0) {
      EXPECT_TRUE(out_lines.empty());
    } else {
      EXPECT_EQ(out_lines.front(), c.out_from);
      EXPECT_EQ(out_lines.back(), c.out_to - 1);
    }
    EXPECT_EQ(ga_->VSYNC_Blank, 0u);
  }
}

TEST_F(GaVideo, ColourTables) {
  const GateArrayState& ga = *ga_;
  EXPECT_EQ(ga.Host_Colours[20], 0x000201u);
  EXPECT_EQ(ga.Host_Colours[11], 0xFFF3F9u);
  EXPECT_EQ(ga.Green_Colours[0], 0x1A9138u);
  EXPECT_EQ(ga.Green_Colours[11], 0x34F369u);
  EXPECT_EQ(ga.Green_Colours[20], 0x002F07u);
  EXPECT_EQ(ga.Colour_To_12Bit[26][0], 0x60);
  EXPECT_EQ(ga.Colour_To_12Bit[26][1], 0x0F);

  struct Entry {
    uint16_t index;
    uint32_t colour;
  };
  for (const Entry e : {Entry{0xF00, 0xF50505}, Entry{0x00F, 0x05F505}, Entry{0x0F0, 0x0505F5},
                        Entry{0x700, 0x770505}, Entry{0x777, 0x777777}, Entry{0x000, 0x050505},
                        Entry{0x8A6, 0x8565A5}}) {
    EXPECT_EQ(ga.Colours_4096[e.index], e.colour) << std::hex << e.index;
  }
  for (const Entry e : {Entry{0x000, 0x050505}, Entry{0x00F, 0xB1B1B1}, Entry{0xF00, 0x373737},
                        Entry{0xFFF, 0xF5F5F5}, Entry{0xB43, 0x505050}, Entry{0xCE0, 0x3C3C3C},
                        Entry{0xDB0, 0x3C3C3C}, Entry{0xDF1, 0x4C4C4C}, Entry{0xE80, 0x3C3C3C},
                        Entry{0xF50, 0x3C3C3C}, Entry{0xB44, 0x5C5C5C}, Entry{0xF51, 0x484848}}) {
    EXPECT_EQ(ga.Greys_4096[e.index], e.colour) << std::hex << e.index;
  }
}

TEST_F(GaVideo, ModeChangeTables) {
  struct Entry {
    int table;
    uint8_t byte;
    std::array<uint8_t, 8> pens;
  };
  const Entry entries[] = {
      {Mode_Change_Default, 0x21, {0, 0, 2, 2, 0, 0, 0, 0}},
      {Mode_Change_Default, 0x20, {0, 0, 1, 0, 0, 0, 0, 0}},
      {Mode_Change_Default, 0x0A, {0, 0, 0, 0, 5, 5, 5, 5}},
      {Mode_Change_2_To_1, 0x11, {0, 0, 3, 3, 0, 0, 0, 0}},
      {Mode_Change_2_To_1, 0x2C, {0, 0, 1, 0, 1, 1, 1, 1}},
      {Mode_Change_0_To_2, 0x02, {0, 0, 0, 8, 0, 0, 0, 0}},
      {Mode_Change_0_To_2, 0x9A, {0, 0, 11, 11, 0, 0, 1, 1}},
      {Mode_Change_0_To_2, 0xE0, {0, 0, 1, 1, 1, 1, 0, 0}},
  };
  for (const Entry& e : entries) {
    const uint8_t* row = &ga_->Mode_Change_Tables[e.table][e.byte * 8];
    EXPECT_EQ((std::array<uint8_t, 8>{row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7]}), e.pens)
        << "table " << e.table << " byte " << std::hex << int(e.byte);
  }
  EXPECT_EQ(ga_->Mode_Change_Table, ga_->Mode_Change_Tables[Mode_Change_Default]);
}

TEST_F(GaVideo, ActiveTableFollowsTheMonitorOnEveryCrtcType) {
  // A classic machine switched to the Plus without a reset must find a table chosen.
  CoreInitParams p;
  std::memset(&p, 0, sizeof p);
  Core_Read_General_Data(&p);
  const CoreInitParams saved = p;
  p.CRTC_Type = 0;
  p.Monitor_Type = 1;
  Core_Initialize_General_Data(&p);
  EXPECT_EQ(Gate_Array.Colour_Table_4096, Gate_Array.Greys_4096);
  p.CRTC_Type = 3;
  p.Monitor_Type = 0;
  Core_Initialize_General_Data(&p);
  EXPECT_EQ(Gate_Array.Colour_Table_4096, Gate_Array.Colours_4096);
  Core_Initialize_General_Data(&saved);

  core::Monitor_Type = 3;
  GA_Reset(ga_.get());
  EXPECT_EQ(ga_->Colour_Table_4096, ga_->Greys_4096);
}

TEST_F(GaVideo, ResetValues) {
  ga_->Mode = 0;
  ga_->INT_Pin = 0;
  ga_->Lines_Since_VSYNC = 7;
  ga_->Previous_Row[3] = 9;
  GA_Reset(ga_.get());
  EXPECT_EQ(ga_->Mode, 1);
  EXPECT_EQ(ga_->Pending_Mode, 1);
  EXPECT_EQ(ga_->INT_Pin, 1u);
  EXPECT_EQ(ga_->WAIT_Pin, 1u);
  EXPECT_EQ(ga_->Clock_1MHz, 1u);
  EXPECT_EQ(ga_->VSYNC_Was_Low, 1u);
  EXPECT_EQ(ga_->Upper_ROM_Pointer, EmulatedMemory.Upper_ROM[0]);
  EXPECT_EQ(ga_->Lines_Since_VSYNC, 7u) << "kept by the reset";
  EXPECT_EQ(ga_->Previous_Row[3], 9) << "kept by the reset";

  Counter_1Mhz = 5;
  Counter_Period_HBL = 5;
  Counter_Line_Per_Frame = 5;
  GA_Reset_With_Counters(ga_.get());
  EXPECT_EQ(Counter_1Mhz.load(), 0u);
  EXPECT_EQ(Counter_Period_HBL.load(), 0u);
  EXPECT_EQ(Counter_Line_Per_Frame.load(), 0u);
}
