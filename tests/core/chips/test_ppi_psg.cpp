// The machine's PPI and PSG as they are wired before the program's entry runs: the
// firmware's OUT and IN sequences reach the PSG registers and the keyboard matrix.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/Core.h"
#include "core/chips/keyboard.h"
#include "core/chips/ppi.h"
#include "core/chips/psg.h"
#include "core/config.h"

namespace {

class PsgThroughPpi : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ppi_ = PPI_8255;
    saved_crtc_ = core::CRTC_Type;
    saved_debug_ = core::Console_Extended_Info_Debug;
    core::CRTC_Type = 0;
    core::Console_Extended_Info_Debug = 0;
    PPILinks links{};
    links.CS = &a11;
    links.A9 = &a9;
    links.A8 = &a8;
    links.RD = &rd;
    links.WR = &wr;
    links.IORQ = &iorq;
    links.Data = &data;
    PPI_Connect(&PPI_8255, links);
    PPI_Reset(&PPI_8255);
    PSG_Hard_Reset(&PSG_AY);
    Key_Reset();
  }
  void TearDown() override {
    PPI_8255 = saved_ppi_;
    PSG_Hard_Reset(&PSG_AY);
    Core_Key_Write_State(0, 0, 0);  // leaves direct mode
    Key_Reset();
    core::CRTC_Type = saved_crtc_;
    core::Console_Extended_Info_Debug = saved_debug_;
  }

  // One I/O cycle: the PPI is served at a few even phases, the PSG clocks once.
  void Out(uint16_t port, uint8_t value) {
    a11 = (port >> 11) & 1u;
    a9 = (port >> 9) & 1u;
    a8 = (port >> 8) & 1u;
    data = value;
    iorq = wr = 0;
    for (int i = 0; i < 3; ++i) PPI_Bus_Access(&PPI_8255);
    iorq = wr = 1;
    PSG_Clock_Tick(&PSG_AY);
  }
  uint8_t In(uint16_t port) {
    a11 = (port >> 11) & 1u;
    a9 = (port >> 9) & 1u;
    a8 = (port >> 8) & 1u;
    data = 0;
    iorq = rd = 0;
    PPI_Bus_Access(&PPI_8255);
    iorq = rd = 1;
    PSG_Clock_Tick(&PSG_AY);
    return data;
  }
  // The firmware's register write: value on port A, then select and write strobes.
  void Write_PSG(uint8_t reg, uint8_t value) {
    Out(0xF400, reg);
    Out(0xF600, 0xC0);
    Out(0xF600, 0x00);
    Out(0xF400, value);
    Out(0xF600, 0x80);
    Out(0xF600, 0x00);
  }
  // The firmware's keyboard read: select R14, turn port A round, read a row.
  uint8_t Read_Row(uint8_t row) {
    Out(0xF400, 14);
    Out(0xF600, 0xC0);
    Out(0xF600, 0x00);
    Out(0xF700, 0x92);
    Out(0xF600, static_cast<uint8_t>(0x40 | row));
    const uint8_t value = In(0xF400);
    Out(0xF700, 0x82);
    return value;
  }

  PPIState saved_ppi_;
  uint8_t saved_crtc_ = 0;
  uint32_t saved_debug_ = 0;
  uint32_t a11 = 1, a9 = 1, a8 = 1, rd = 1, wr = 1, iorq = 1;
  uint8_t data = 0;
};

TEST_F(PsgThroughPpi, FirmwareWritesReachThePsgRegisters) {
  Out(0xF700, 0x82);
  const struct {
    uint8_t reg, value, stored;
  } writes[] = {{0, 0x1C, 0x1C}, {1, 0xF1, 0x01}, {7, 0x38, 0x38}, {8, 0x0F, 0x0F}, {13, 0x0A, 0x0A}, {6, 0xFF, 0x1F}};
  for (const auto& w : writes) {
    Write_PSG(w.reg, w.value);
    EXPECT_EQ(PSG_AY.R[w.reg], w.stored) << "R" << int(w.reg);
  }
  EXPECT_EQ(Core_PSG_Read_Voice_Period(0), 0x11C);
  EXPECT_EQ(Core_PSG_Read_Voice_Volume(0), 15);
}

TEST_F(PsgThroughPpi, FirmwareKeyboardReadGetsTheMatrixRow) {
  Out(0xF700, 0x82);
  Write_PSG(7, 0x3F);  // the PSG's I/O port an input
  uint8_t matrix[16];
  for (int i = 0; i < 16; ++i) matrix[i] = static_cast<uint8_t>(0xFF ^ (1u << (i & 7)));
  Core_Key_Direct_Write(matrix);
  for (uint8_t row = 0; row < 10; ++row) EXPECT_EQ(Read_Row(row), matrix[row]) << "row " << int(row);
  EXPECT_EQ(Read_Row(11), 0xFF);  // beyond the matrix: no key
  // Registers read back the same way.
  Write_PSG(2, 0x99);
  Out(0xF400, 2);
  Out(0xF600, 0xC0);
  Out(0xF600, 0x00);
  Out(0xF700, 0x92);
  Out(0xF600, 0x40);
  EXPECT_EQ(In(0xF400), 0x99);
}

// However port C moves, the PSG sees the new row select and bus lines at its next clock.
TEST_F(PsgThroughPpi, PsgFollowsEveryWayPortCMoves) {
  static uint8_t image[PPI_State_Record_Size];
  const struct {
    const char* name;
    std::function<void()> move;
    uint8_t row;
  } cases[] = {
      {"port C written", [this] { Out(0xF600, 0x09); }, 9},
      {"bits set one by one", [this] {
         Out(0xF700, 0x01);  // PC0
         Out(0xF700, 0x07);  // PC3
       }, 9},
      {"a bit reset", [this] {
         Out(0xF600, 0x0F);
         Out(0xF700, 0x04);  // PC2 low
       }, 11},
      {"mode set clears the port", [this] {
         Out(0xF600, 0x06);
         Out(0xF700, 0x82);
       }, 0},
      {"state image loaded", [this] {
         Out(0xF600, 0x07);
         PPI_Save_State(&PPI_8255, image);
         Out(0xF600, 0x02);
         PPI_Load_State(&PPI_8255, image);
       }, 7},
      {"reset", [this] {
         Out(0xF600, 0x05);
         PPI_Reset(&PPI_8255);
       }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Out(0xF700, 0x82);
    c.move();
    PSG_Clock_Tick(&PSG_AY);
    EXPECT_EQ(PSG_AY.Keyboard_Row, c.row);
  }
  // The bus lines alone, bit by bit: BDIR and BC1 up latch the address on port A.
  Out(0xF700, 0x82);
  Out(0xF400, 0x0B);
  Out(0xF700, 0x0D);  // PC6 (BC1)
  Out(0xF700, 0x0F);  // PC7 (BDIR): latch
  Out(0xF700, 0x0E);
  Out(0xF700, 0x0C);  // inactive
  EXPECT_EQ(PSG_AY.Selected_Register, 0x0B);
}

}  // namespace
