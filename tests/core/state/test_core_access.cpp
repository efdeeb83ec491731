// The chip access functions of the core interface: each register written through the
// interface reads back as the chip keeps it, the PPI's register 4 changes nothing, the
// counters, the single configuration values, and a CRTC type changed on a running machine.
#include <gtest/gtest.h>

#include <cstring>

#include "core/Core.h"
#include "core/chips/gate_array.h"
#include "core/chips/monitor.h"
#include "core/config.h"
#include "tests/core/machine/machine_fixture.h"

namespace {

// A 6128 running a loop from a test lower ROM with the firmware's screen.
void Running_Machine(uint8_t crtc = 0) {
  machinetest::Start_With_Program({0xF3, 0x00, 0x18, 0xFD}, crtc, 2);
  machinetest::Program_Firmware_CRTC();
  machinetest::Ticker t;
  t.Ticks(16 * 5000);
}

struct RegisterCase {
  uint8_t reg;
  uint8_t written;
  int32_t read;
};

TEST(CoreAccess, CrtcRegistersReadBackWithTheirMasks) {
  Running_Machine();
  const RegisterCase cases[] = {
      {0, 0x3F, 0x3F}, {1, 0x28, 0x28}, {3, 0x8E, 0x8E}, {4, 0xA6, 0x26}, {5, 0xFF, 0x1F}, {6, 0x99, 0x19},
      {7, 0xFE, 0x7E}, {9, 0xF7, 0x17}, {10, 0xFF, 0x7F}, {11, 0xFF, 0x1F}, {12, 0xFF, 0x3F}, {13, 0xAB, 0xAB},
      {14, 0xFF, 0x3F}, {15, 0x12, 0x12},
  };
  for (const RegisterCase& c : cases) {
    Core_CRTC_Write_Register(c.reg, c.written);
    EXPECT_EQ(Core_CRTC_Read_Register(c.reg), c.read) << "R" << int(c.reg);
  }
  // Counters and pins through their indexes.
  const RegisterCase counters[] = {{18, 17, 17}, {20, 0x25, 5}, {40, 0x2C, 12}};
  const uint8_t read_index[] = {18, 20, 40};
  for (size_t i = 0; i < 3; ++i) {
    Core_CRTC_Write_Register(counters[i].reg, counters[i].written);
    EXPECT_EQ(Core_CRTC_Read_Register(read_index[i]), counters[i].read) << "index " << int(counters[i].reg);
  }
  CRTCRegisterRecord record{};
  Core_CRTC_Read_Internal_Value(&record);
  EXPECT_EQ(record.Registers[13], 0xAB);
  EXPECT_EQ(record.Selected_Register, 12);
}

TEST(CoreAccess, PsgRegistersReadBackWithTheirMasks) {
  Running_Machine();
  const RegisterCase cases[] = {
      {0, 0xFE, 0xFE}, {1, 0xFF, 0x0F}, {6, 0xFF, 0x1F}, {7, 0x38, 0x38}, {8, 0xFF, 0x1F},
      {11, 0x34, 0x34}, {12, 0x12, 0x12}, {13, 0xFF, 0x0F},
  };
  for (const RegisterCase& c : cases) {
    Core_PSG_Write_Register(c.reg, c.written);
    EXPECT_EQ(Core_PSG_Read_Register(c.reg), c.read) << "R" << int(c.reg);
  }
  EXPECT_EQ(Core_PSG_Read_Enveloppe_Period(), 0x1234u);
  EXPECT_EQ(Core_PSG_Read_Voice_Period(0), 0xFFEu);
  EXPECT_EQ(Core_PSG_Read_Register(16), 255);
  Core_PSG_Write_Register_Selection(9);
  PSGRegisterRecord record{};
  Core_PSG_Read_Internal_Value(&record);
  EXPECT_EQ(record.Selected_Register, 9);
  EXPECT_EQ(record.R[11], 0x34);
}

TEST(CoreAccess, PpiPortsFollowWritesAndRegisterFourIsNoOp) {
  Running_Machine();
  Core_PPI_Write_Register(3, 0x82);  // A out, B in, C out
  Core_PPI_Write_Register(0, 0x5A);
  Core_PPI_Write_Register(2, 0x96);
  PPIRegisterRecord record{};
  Core_PPI_Read_Internal_Value(&record);
  EXPECT_EQ(record.Control_Word, 0x82);
  EXPECT_EQ(record.Port_A, 0x5A);
  EXPECT_EQ(record.Port_C_High, 0x9);
  EXPECT_EQ(record.Port_C_Low, 0x6);
  EXPECT_EQ(record.Keyboard_Row, 6);
  EXPECT_EQ(record.PSG_Control, 2);
  for (uint8_t reg : {4, 5, 200, 255}) {
    PPIRegisterRecord before{}, after{};
    Core_PPI_Read_Internal_Value(&before);
    Core_PPI_Write_Register(reg, 0xFF);
    Core_PPI_Write_Register(reg, 0x00);
    Core_PPI_Read_Internal_Value(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "register " << int(reg);
  }
}

TEST(CoreAccess, CountersFromAReset) {
  machinetest::Start_With_Program({0x00, 0x18, 0xFD}, 0, 2);
  EXPECT_EQ(Core_Get_Counter_CPU(), 0u);
  machinetest::Ticker t;
  t.Ticks(16);
  EXPECT_EQ(Core_Get_Counter_CPU(), 4u);
  EXPECT_EQ(Core_Get_Counter_1Mhz(), 1u);
  machinetest::Program_Firmware_CRTC();
  // Once the monitor has locked on the 312-line frames, each frame counts 19,968 us.
  cpcdriver::Run_Frames(10);
  const uint64_t frames = Core_Get_Counter_Frame_Per_Second(), vbl = Core_Get_Counter_Period_VBL();
  const uint64_t hbl = Core_Get_Counter_Period_HBL();
  cpcdriver::Run_Frames(5);
  EXPECT_EQ(Core_Get_Counter_Frame_Per_Second() - frames, 5u);
  EXPECT_EQ(Core_Get_Counter_line_Per_Frame(), 312);
  EXPECT_EQ(Core_Get_Counter_Period_VBL() - vbl, 5u * 19968);
  EXPECT_EQ(Core_Get_Counter_Period_HBL() - hbl, 5u * 312);
  uint16_t x = 0, y = 0;
  EXPECT_EQ(Core_CTM_Get_Video_Position(&x, &y), x);
  EXPECT_EQ(y, Monitor.Line);
}

TEST(CoreAccess, SingleConfigurationValuesAreStoredAndReturned) {
  Running_Machine();
  EXPECT_EQ(Core_Mapping_Keyboard(1), 1u);
  EXPECT_EQ(Core_Mapping_Joystick(3), 3u);
  EXPECT_EQ(Core_Set_State_Joystick(2), 2u);
  CoreInitParams p{};
  Core_Read_General_Data(&p);
  EXPECT_EQ(p.Mapping_Keyboard, 1);
  EXPECT_EQ(p.Mapping_Joystick, 3);
  EXPECT_EQ(p.State_Joystick, 2);
  // A classic machine takes the monitor type per pixel: only the value changes.
  const uint32_t colour = Gate_Array.Host_Colours[4];
  Core_Change_Type_Screen(1);
  Core_Read_General_Data(&p);
  EXPECT_EQ(p.Monitor_Type, 1);
  EXPECT_EQ(Gate_Array.Host_Colours[4], colour);
  Core_Change_Type_Screen(0);
}

TEST(CoreAccess, CrtcTypeChangedOnARunningClassicMachineKeepsItRunning) {
  Running_Machine(0);
  const uint8_t ram = EmulatedMemory.Base_RAM[0x4000];
  for (uint8_t type : {1, 2, 0}) {
    const uint64_t us = Core_Get_Counter_1Mhz(), frames = Core_Get_Counter_Frame_Per_Second();
    Core_Change_CRTC(type, 1);
    CoreInitParams p{};
    Core_Read_General_Data(&p);
    EXPECT_EQ(p.CRTC_Type, type);
    EXPECT_EQ(p.CRTC_Version, 1);
    const cpcdriver::RunStats s = cpcdriver::Run_Frames(3);
    EXPECT_EQ(s.Unknown_Opcodes, 0u);
    EXPECT_GT(Core_Get_Counter_1Mhz(), us + 50000) << "type " << int(type);
    EXPECT_GE(Core_Get_Counter_Frame_Per_Second(), frames + 2) << "type " << int(type);
    EXPECT_EQ(Core_CRTC_Read_Register(1), 40) << "nothing is reset";
  }
  EXPECT_EQ(EmulatedMemory.Base_RAM[0x4000], ram);
  // The Plus machine step takes over the same RAM, ROMs and chips on the next tick, and
  // the classic step takes them back.
  for (uint8_t type : {3, 4, 0}) {
    const uint64_t us = Core_Get_Counter_1Mhz(), frames = Core_Get_Counter_Frame_Per_Second();
    const uint8_t ram_before = EmulatedMemory.Base_RAM[0x8000];
    Core_Change_CRTC(type, 0);
    machinetest::Ticker t;
    t.Tick();
    EXPECT_LE(Core_Get_Counter_1Mhz(), us + 1) << "nothing was reset";
    EXPECT_EQ(EmulatedMemory.Base_RAM[0x8000], ram_before);
    const cpcdriver::RunStats s = cpcdriver::Run_Frames(3);
    EXPECT_EQ(s.Unknown_Opcodes, 0u) << "type " << int(type);
    EXPECT_GT(Core_Get_Counter_1Mhz(), us + 50000) << "type " << int(type);
    EXPECT_GE(Core_Get_Counter_Frame_Per_Second(), frames + 2) << "type " << int(type);
  }
  // A type with no machine is refused.
  Core_Change_CRTC(9, 0);
  CoreInitParams p{};
  Core_Read_General_Data(&p);
  EXPECT_EQ(p.CRTC_Type, 0);
}

}  // namespace
