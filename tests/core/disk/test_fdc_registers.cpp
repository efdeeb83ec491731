/*
 * Checks the controller at the level of its ports, latch and registers, using the bench's In, Out
 * and Msr calls. The tests cover the reset state and the motor latch's bit 0. They check that
 * out-of-range addresses are ignored, that invalid commands return one result byte, that a write
 * during the result phase drops the result, and that debugger writes reach the registers. They
 * also cover the switch that disables the interface, and console and trace messages. One test
 * reads Core_Disk_Get_FDC_State on the main thread while a second thread toggles the motor, and
 * expects only the two motor-state values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Core.h"
#include "tests/core/disk/fdc_bench.h"

using namespace fdctest;

namespace {
using FdcRegisters = DiskTest;
}

TEST_F(FdcRegisters, ResetLeavesTheControllerWaitingForACommand) {
  // 0x80 is RQM alone: the controller waits for a command byte and is not busy.
  EXPECT_EQ(bench.Msr(), 0x80);
  EXPECT_EQ(Disk_Geometry.Drive_FDC_State[0], 1);
  EXPECT_EQ(Disk_Geometry.Drive_FDC_State[1], 1);
  EXPECT_EQ(bench.fdc.Phase, 0);
  EXPECT_EQ(bench.fdc.MFM, 1u);
  EXPECT_EQ(bench.fdc.Position, 3205);
}

TEST_F(FdcRegisters, MotorLatchTakesBitZeroAndRestartsTheTrackOnlyWhenSwitchedOn) {
  bench.Run(1000);
  bench.Out(Port_Motor, 0x81);  // any value with bit 0 set
  EXPECT_EQ(bench.fdc.Motor, 1u);
  EXPECT_EQ(Disk_Geometry.Drive_FDC_State[0], 2);
  EXPECT_EQ(Disk_Geometry.Drive_FDC_State[1], 2);
  // Switching the motor on restarts the disk position near 0, even after the 1000 ticks run before
  // it.
  EXPECT_LT(bench.fdc.Position, 2);  // restarted at 0
  // 40 byte times at 127 ticks each should move the position at least 39 places.
  bench.Run(127 * 40);
  const uint16_t turned = bench.fdc.Position;
  EXPECT_GE(turned, 39);
  bench.Out(Port_Motor, 0x01);  // already on: nothing restarts
  EXPECT_GE(bench.fdc.Position, turned);
  bench.Out(Port_Motor, 0xFE);  // bit 0 clear: off
  EXPECT_EQ(bench.fdc.Motor, 0u);
  EXPECT_EQ(Disk_Geometry.Drive_FDC_State[0], 1);
  EXPECT_EQ(Disk_Geometry.Drive_FDC_State[1], 1);
}

// The window's timer reads the drive lights on its own thread while the machine's thread
// switches the motor: every change reaches it, and the last one stays.
TEST_F(FdcRegisters, TheDriveLightsFollowTheMotorWhenReadFromAnotherThread) {
  // The main thread counts the changes it sees, and the machine thread stops once 20 have been
  // counted.
  std::atomic<int> changes_seen{0};
  std::thread machine([&] {
    while (changes_seen.load() < 20) {
      bench.Motor(true);
      bench.Motor(false);
    }
  });
  uint16_t last = Drive_State_Idle_Off;
  bool only_these = true;
  while (changes_seen.load() < 20) {
    const uint16_t state = Core_Disk_Get_FDC_State(0);
    // Any value other than the two motor states fails the test, however briefly it appears.
    only_these = only_these && (state == Drive_State_Idle_Off || state == Drive_State_Motor_On);
    if (state != last) {
      last = state;
      changes_seen.fetch_add(1);
    }
  }
  machine.join();
  EXPECT_TRUE(only_these);
  // The machine thread's last call is always Motor(false), so after the join both drives must read
  // idle-off.
  EXPECT_EQ(Core_Disk_Get_FDC_State(0), Drive_State_Idle_Off);
  EXPECT_EQ(Core_Disk_Get_FDC_State(1), Drive_State_Idle_Off);
}

TEST_F(FdcRegisters, PortsOutsideTheDecodeAreIgnored) {
  // A7 = 1 or A10 = 1 select neither the controller nor the motor latch.
  for (uint16_t port : {uint16_t{0xFBFE}, uint16_t{0xFFFF}, uint16_t{0xFEFF}, uint16_t{0xFAFE}}) {
    bench.Out(port, 0x01);
    EXPECT_EQ(bench.fdc.Motor, 0u) << std::hex << port;
    EXPECT_EQ(bench.In(port), 0xFF) << std::hex << port;
    EXPECT_EQ(bench.fdc.Phase, 0) << std::hex << port;
  }
}

TEST_F(FdcRegisters, InvalidCommandsGiveOneResultByte) {
  // First SEEK head 1 unit 1, so the unit and head bits of the last command are known.
  bench.Command({0x0F, 0x05, 0});
  // Each code must leave the controller with RQM set and no busy or direction bits in the high
  // nibble.
  for (uint8_t code : {0x00, 0x01, 0x0B, 0x0E, 0x10, 0x12, 0x18, 0x1A, 0x1C, 0x1E, 0x1F}) {
    const Outcome o = bench.Command({code});
    ASSERT_FALSE(o.Timed_Out) << int(code);
    ASSERT_EQ(o.Result.size(), 1u) << int(code);
    EXPECT_EQ(o.Result[0], 0x85) << int(code);  // 0x80 with head 1, unit 1
    EXPECT_EQ(bench.Msr() & 0xF0, 0x80) << int(code);
  }
}

TEST_F(FdcRegisters, WriteWhileTheControllerTalksDropsTheResult) {
  // The first result byte is waiting (MSR 0xD0). The write that follows drops both result bytes
  // and returns the controller to the command phase.
  bench.Out(Port_Data, 0x08);  // SENSE INTERRUPT STATUS: two result bytes
  EXPECT_EQ(bench.Msr(), 0xD0);
  bench.Out(Port_Data, 0x00);
  EXPECT_EQ(bench.Msr(), 0x80);
  EXPECT_EQ(bench.fdc.Phase, 0);
}

TEST_F(FdcRegisters, WriteToTheStatusAddressIsADataWrite) {
  bench.Out(Port_MSR, 0x03);  // SPECIFY through A0 = 0
  EXPECT_EQ(bench.fdc.Phase, 1);
  // SRT comes from the high nibble: 0xA1 >> 4 = 10.
  bench.Out(Port_MSR, 0xA1);
  bench.Out(Port_MSR, 0x03);
  EXPECT_EQ(bench.fdc.Phase, 0);
  EXPECT_EQ(bench.fdc.SRT, 10);
}

TEST_F(FdcRegisters, DebuggerWritesReachTheRegisters) {
  struct Case {
    uint8_t reg, value;
    // The field pointer lets one loop check each register against its own member of FDCState.
    uint8_t FDCState::*field;
  };
  const Case cases[] = {{0, 0x41, &FDCState::ST0}, {1, 0x22, &FDCState::ST1}, {2, 0x13, &FDCState::ST2},
                        {3, 0x74, &FDCState::ST3}, {4, 0xD0, &FDCState::MSR}};
  for (const Case& c : cases) {
    FDC_Write_Register(bench.fdc, c.reg, c.value);
    EXPECT_EQ(bench.fdc.*c.field, c.value) << int(c.reg);
  }
  // The MSR value written through the debugger is the one the status port then returns.
  EXPECT_EQ(bench.Msr(), 0xD0);
  const FDCState before = bench.fdc;
  // Register 5 is outside 0 to 4, so it must leave every register as it was.
  FDC_Write_Register(bench.fdc, 5, 0x99);
  EXPECT_EQ(bench.fdc.MSR, before.MSR);
  EXPECT_EQ(bench.fdc.ST0, before.ST0);
  EXPECT_EQ(bench.fdc.ST3, before.ST3);
}

TEST_F(FdcRegisters, NoDiscInterfaceMeansNoController) {
  core::Drive_Interface_Active = 0;
  bench.Out(Port_Motor, 1);
  EXPECT_EQ(bench.fdc.Motor, 0u);
  EXPECT_EQ(bench.In(Port_MSR), 0xFF);
  // The interface is switched back on here, so later tests in the process find the controller.
  core::Drive_Interface_Active = 1;
}

TEST_F(FdcRegisters, ConsoleAndTraceLines) {
  auto drain = []() {
    std::vector<std::pair<std::string, uint8_t>> lines;
    while (Core_Message_Console_pending() > 0) {
      // kind starts at 9, so an entry whose kind the call did not set matches no expectation
      // below.
      uint8_t kind = 9;
      const std::string text = Core_Read_Console_Message(&kind);
      lines.emplace_back(text, kind);
    }
    return lines;
  };
  auto has = [](const std::vector<std::pair<std::string, uint8_t>>& lines, const std::string& text, uint8_t kind) {
    for (const auto& l : lines) {
      if (l.first == text && l.second == kind) return true;
    }
    return false;
  };
  // Console mode is turned off and then on before the invalid command.
  Core_Console_Mode(false);
  Core_Console_Mode(true);
  bench.Command({0x10});
  auto lines = drain();
  EXPECT_TRUE(has(lines, " >> -----------------------------------\r\n", 0));
  EXPECT_TRUE(has(lines, " >> FDC - INSTRUCTION INCONNUE \r\n", 0));
  bench.Spin_Up();
  // A raw READ DATA for R 0x33, which the formatted track lacks, ends in the "Sector not found"
  // line of kind 1.
  bench.Command({0x46, 0x00, 0, 0, 0x33, 2, 0x33, 0x2A, 0xFF});
  lines = drain();
  EXPECT_TRUE(has(lines, " >> FDC - EXEC INSTRUCTION READ DATA - Sector not found. Interruption.\r\n", 1));
  Core_Console_Mode(false);

  // Byte-level trace only while the extended information is on.
  Core_Trace_Text.clear();
  // With the extended information off, reading MSR adds nothing to the trace.
  bench.Msr();
  EXPECT_TRUE(Core_Trace_Text.empty());
  core::Console_Extended_Info_Debug = 1;
  bench.Msr();
  core::Console_Extended_Info_Debug = 0;
  EXPECT_NE(Core_Trace_Text.find("FDC_765 - READING STATE REGISTER \r\n>> Register value : #80\r\n"), std::string::npos);
  Core_Trace_Text.clear();
}
