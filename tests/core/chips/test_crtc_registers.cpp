// The CRTC register file: masks, the four ports of every type, chip select, the direct
// accessors and the debugger's 48-byte record.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "core/Core.h"
#include "core/chips/crtc.h"
#include "core/config.h"
#include "core/util.h"
#include "tests/core/chips/crtc_rig.h"

using crtc_test::Rig;

namespace {

// The value each register R0..R15 keeps after a bus write of 0xFF, on all five types; for example
// R4 keeps seven bits (0x7F) and R5 five bits (0x1F).
constexpr uint8_t Masks[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x1F, 0x7F, 0x7F,
                               0xFF, 0x1F, 0x7F, 0x1F, 0x3F, 0xFF, 0x3F, 0xFF};

// Port numbers as the rig's Bus call takes them: Select picks the register, Write stores into it,
// and Status and Read are the two input ports whose answers differ by type.
enum Port : uint8_t { Select = 0, Write = 1, Status = 2, Read = 3 };

// Puts the process-wide extended trace flag back to 0 when the test leaves scope, even after a
// failed assertion, so later tests produce no trace text.
struct TraceOff {
  ~TraceOff() { core::Console_Extended_Info_Debug = 0; }
};

}  // namespace

// Each type and register pair gets a fresh Rig, so a value left by one case cannot satisfy the
// next.
TEST(CrtcRegisters, BusWriteKeepsEachRegistersMaskOnEveryType) {
  for (uint8_t type = 0; type < 5; ++type) {
    for (uint8_t reg = 0; reg < 16; ++reg) {
      Rig rig(type);
      rig.Bus(Select, reg, false);
      rig.Bus(Write, 0xFF, false);
      EXPECT_EQ(rig.c.R[reg], Masks[reg]) << "type " << int(type) << " R" << int(reg);
      rig.Bus(Write, 0x00, false);
      EXPECT_EQ(rig.c.R[reg], 0) << "type " << int(type) << " R" << int(reg);
    }
  }
}

// Registers above 15 take no bus write, the light-pen pair R16/R17 included.
TEST(CrtcRegisters, SelectKeepsFiveBitsAndHighRegistersAreNotWritten) {
  struct Case {
    uint8_t select;  // the byte sent to the select port
    uint8_t reg;
  };
  const Case cases[] = {{0xF4, 20}, {16, 16}, {17, 17}};  // 0xF4 & 31 = 20
  for (uint8_t type = 0; type < 5; ++type) {
    for (const Case& k : cases) {
      Rig rig(type);
      // Real values in R0, R7, R12 and the light-pen pair make the memcmp snapshot of the first 18
      // bytes catch any write that lands.
      rig.Program({{0, 63}, {7, 30}, {12, 0x30}});
      rig.c.R[16] = 0x12;
      rig.c.R[17] = 0x34;
      rig.Bus(Select, k.select, false);
      EXPECT_EQ(rig.c.Selected, k.reg);
      uint8_t before[18];
      std::memcpy(before, rig.c.R, sizeof before);
      rig.Bus(Write, 0x55, false);
      EXPECT_EQ(std::memcmp(before, rig.c.R, sizeof before), 0) << "type " << int(type) << " R" << int(k.reg);
      // On type 0 only, the unwritable register 20 is also read back: the read port drives 0, not
      // the 0xFF already on the bus.
      if (type == 0 && k.reg == 20) {
        EXPECT_EQ(rig.Bus(Read, 0xFF, true), 0);
      }
    }
  }
}

// On types 0 to 2, R16 = 0xC5 reads as 0x05 with its top two bits cleared, and write-only
// registers read 0, except R31 on type 1, which reads 255.
TEST(CrtcRegisters, ReadPortPerType) {
  struct Case {
    uint8_t type;
    uint8_t reg;
    uint8_t expected;
  };
  // R10 = 0x2A, R12 = 0x31, R13 = 0x42, R14 = 0x23, R15 = 0x84, R16 = 0xC5, R17 = 0x96
  const Case cases[] = {
      {0, 12, 0x31}, {0, 13, 0x42}, {0, 14, 0x23}, {0, 15, 0x84}, {0, 16, 0x05}, {0, 17, 0x96}, {0, 10, 0},
      {0, 0, 0},     {0, 31, 0},    {1, 12, 0},    {1, 13, 0},    {1, 14, 0x23}, {1, 15, 0x84}, {1, 16, 0x05},
      {1, 17, 0x96}, {1, 31, 255},  {1, 10, 0},    {2, 12, 0},    {2, 13, 0},    {2, 14, 0x23}, {2, 15, 0x84},
      {2, 16, 0x05}, {2, 17, 0x96}, {2, 31, 0},    {2, 1, 0},
      // Types 3 and 4 read by register number AND 7: R16, R17, status 1, status 2, R12..R15.
      {3, 8, 0xC5},  {3, 9, 0x96},  {3, 12, 0x31}, {3, 13, 0x42}, {3, 14, 0x23}, {3, 15, 0x84}, {3, 4, 0x31},
      {4, 8, 0xC5},  {4, 17, 0x96}, {4, 12, 0x31}, {4, 5, 0x42},  {4, 31, 0x84},
  };
  // The bus holds 0x77 before each read, so an expected value shows what the port drove.
  for (const Case& k : cases) {
    Rig rig(k.type);
    rig.Program({{10, 0x2A}, {12, 0x31}, {13, 0x42}, {14, 0x23}, {15, 0x84}});
    rig.c.R[16] = 0xC5;
    rig.c.R[17] = 0x96;
    rig.Bus(Select, k.reg, false);
    EXPECT_EQ(rig.Bus(Read, 0x77, true), k.expected) << "type " << int(k.type) << " R" << int(k.reg);
  }
}

TEST(CrtcRegisters, StatusPortPerType) {
  // Types 0 and 2 answer 255; type 1 its vertical-blank bit (0 here, mid-screen).
  const uint8_t expected[3] = {255, 0, 255};
  for (uint8_t type = 0; type < 3; ++type) {
    Rig rig(type);
    rig.Program(crtc_test::Firmware_Setting);
    // VCC = 10 puts the row counter inside the displayed rows, so type 1's vertical-blank bit is
    // clear.
    rig.c.VCC = 10;
    rig.Bus(Select, 12, false);
    EXPECT_EQ(rig.Bus(Status, 0x77, true), expected[type]) << "type " << int(type);
  }
  // Types 3 and 4: the status port reads like the read port.
  for (uint8_t type = 3; type < 5; ++type) {
    Rig rig(type);
    rig.Program({{13, 0x42}});
    rig.Bus(Select, 13, false);
    EXPECT_EQ(rig.Bus(Status, 0x77, true), 0x42);
  }
}

// Types 3 and 4 give status 1 when R10 is selected and status 2 when R11 is selected; each case
// sets the counters directly instead of running the chip.
TEST(CrtcRegisters, PlusStatusBytesFromCounters) {
  struct Case {
    uint8_t hcc, vlc, vcc;
    uint8_t status1, status2;
  };
  const Case cases[] = {
      // First character of the frame: nothing matches but R5 = 0 and raster 0.
      {0, 0, 0, 0xFE, 0xB7},
      // Last character of the frame's last line: HCC = R0, VLC = R9, VCC = R4.
      {63, 7, 38, 0x7F, 0x96},
      // HCC = R2 and HCC + 1 = R1 clear bits 3 and 2 of status 1.
      {46, 3, 5, 0xF6, 0x37},
      {39, 3, 5, 0xFA, 0x37},
  };
  for (uint8_t type = 3; type < 5; ++type) {
    for (const Case& k : cases) {
      Rig rig(type);
      rig.Program(crtc_test::Firmware_Setting);
      rig.c.HCC = k.hcc;
      rig.c.VLC = k.vlc;
      rig.c.VCC = k.vcc;
      // Half_R0 is set by hand to 31, half of R0 = 63 rounded down, because the counters were not
      // reached by stepping.
      rig.c.Half_R0 = 31;
      rig.Bus(Select, 10, false);
      EXPECT_EQ(rig.Bus(Read, 0, true), k.status1) << "HCC " << int(k.hcc);
      rig.Bus(Select, 11, false);
      EXPECT_EQ(rig.Bus(Read, 0, true), k.status2) << "HCC " << int(k.hcc);
    }
  }
}

// With cs = 1 the chip is deselected: Selected stays 14, R14 keeps 0x11 and both input ports leave
// the 0xFF bus value alone.
TEST(CrtcRegisters, ChipSelectHighIgnoresEveryPort) {
  for (uint8_t type = 0; type < 5; ++type) {
    Rig rig(type);
    rig.Program({{12, 0x30}, {14, 0x11}});
    rig.Bus(Select, 14, false);
    rig.Bus(Select, 3, false, /*cs=*/1);
    EXPECT_EQ(rig.c.Selected, 14);
    rig.Bus(Write, 0x22, false, 1);
    EXPECT_EQ(rig.c.R[14], 0x11);
    EXPECT_EQ(rig.Bus(Read, 0xFF, true, 1), 0xFF);
    EXPECT_EQ(rig.Bus(Status, 0xFF, true, 1), 0xFF);
  }
}

TEST(CrtcRegisters, StatusAndReadPortsActOnlyOnInputs) {
  Rig rig(0);
  rig.Program({{12, 0x30}});
  rig.Bus(Select, 12, false);
  EXPECT_EQ(rig.Bus(Read, 0x5A, false), 0x5A);  // an OUT to the read port drives nothing
  EXPECT_EQ(rig.Bus(Status, 0x5A, false), 0x5A);
  EXPECT_EQ(rig.c.R[12], 0x30);
}

// While IORQ and WR stay low across two microseconds, the second step must not serve the same
// cycle again, so R14 keeps 0x11 rather than the 0x22 placed on the bus later. Raising both lines
// ends the cycle, which lets the next Out be served.
TEST(CrtcRegisters, StepServesEachIoCycleOnce) {
  Rig rig(0);
  rig.Out(Select, 14);
  // One OUT held over two microseconds: the second low-clock step sees the same cycle.
  rig.a14 = 0;
  rig.a8 = 1;
  rig.data = 0x11;
  rig.iorq = 0;
  rig.wr = 0;
  rig.Microsecond();
  rig.data = 0x22;
  rig.Microsecond();
  rig.iorq = 1;
  rig.wr = 1;
  rig.Microsecond();
  EXPECT_EQ(rig.c.R[14], 0x11);
  // A new cycle is served again.
  rig.Out(Write, 0x33);
  EXPECT_EQ(rig.c.R[14], 0x33);
}

TEST(CrtcRegisters, TypeOneStatusShowsVerticalBlankFromLastDisplayedLine) {
  struct Probe {
    uint64_t line, hcc;
    uint8_t expected;
  };
  const Probe probes[] = {
      {5, 10, 0},  {199, 62, 0}, {199, 63, 32}, {200, 0, 32}, {250, 30, 32},
      {311, 62, 32}, {311, 63, 0}, {0, 1, 0},
  };
  for (const Probe& p : probes) {
    Rig rig(1);
    rig.Program(crtc_test::Firmware_Setting);
    rig.Sync_To_Frame();
    rig.Run(312 * 64);  // one whole frame first, so the flag has its running value
    // Times count from the frame sync, so the probe {199, 63} runs to 19968 + 12736 + 63 = 32767.
    rig.Run_To(312 * 64 + p.line * 64 + p.hcc);
    EXPECT_EQ(rig.In(Status), p.expected) << "line " << p.line << " char " << p.hcc;
  }
}

// Indexes above 17 reach counters and pins through the same call. A written value can come back
// reduced (4: 0xFF reads 0x7F; 40: 0x2C reads 12), and indexes 16, 17 and 19 take no write and
// read 0.
TEST(CrtcRegisters, DirectWritesByIndex) {
  struct Case {
    uint8_t index, value;
    int32_t read_index, expected;
  };
  const Case cases[] = {
      {0, 0xFF, 0, 0xFF},  {4, 0xFF, 4, 0x7F},  {12, 0xFF, 12, 0x3F}, {18, 0x21, 18, 0x21}, {20, 0x05, 20, 5},
      {24, 0x03, 24, 3},   {27, 0x07, 27, 7},   {28, 0x09, 28, 9},    {40, 0x2C, 40, 12},   {41, 1, 41, 1},
      {42, 1, 42, 1},      {19, 0x10, 19, 0},   {16, 0x10, 16, 0},    {17, 0x10, 17, 0},
  };
  for (const Case& k : cases) {
    Rig rig(0);
    CRTC_Write_Register(&rig.c, k.index, k.value);
    EXPECT_EQ(CRTC_Read_Value(&rig.c, static_cast<uint8_t>(k.read_index)), k.expected) << "index " << int(k.index);
  }
}

TEST(CrtcRegisters, ReadValuesDerivedFromState) {
  Rig rig(0);
  rig.Program({{3, 0x8E}, {12, 0x13}, {13, 0x45}});
  rig.c.MA = 0x3123;
  rig.c.RA = 5;
  EXPECT_EQ(CRTC_Read_Value(&rig.c, 29), 0x468A);  // R12 bits 5-4 to 15-14, (R12 & 3):R13 to 10-1
  EXPECT_EQ(CRTC_Read_Value(&rig.c, 23), 0xEA46);  // MA13-12 | RA2-0 | MA9-0, shifted left once
  // R3 = 0x8E gives 8 at index 33 (0x8E >> 4, the VSYNC width) and 14 at index 25 (0x8E & 15, the
  // HSYNC width).
  EXPECT_EQ(CRTC_Read_Value(&rig.c, 33), 8);
  EXPECT_EQ(CRTC_Read_Value(&rig.c, 25), 14);
  rig.Program({{3, 0x00}});
  EXPECT_EQ(CRTC_Read_Value(&rig.c, 33), 16);
  EXPECT_EQ(CRTC_Read_Value(&rig.c, 25), 0);
  EXPECT_EQ(CRTC_Read_Value(&rig.c, 46), 0);
  EXPECT_EQ(CRTC_Read_Value(&rig.c, 38), 0);
  // CRTC_Type is process-wide and changes what the read reports without a new Rig; it is set back
  // to 0 afterwards so later tests start on type 0.
  core::CRTC_Type = 2;
  EXPECT_EQ(CRTC_Read_Value(&rig.c, 33), 16);
  EXPECT_EQ(CRTC_Read_Value(&rig.c, 25), 16);  // type 2: width 0 is 16 characters
  core::CRTC_Type = 0;

  struct Sync {
    uint32_t h, v, d;
    int32_t state;
  };
  // Index 22 folds the pins into one state: both syncs give 4, HSYNC alone 3, VSYNC alone 2, no
  // sync and no display 1, and display alone 0.
  const Sync syncs[] = {{1, 1, 0, 4}, {1, 0, 1, 3}, {0, 1, 0, 2}, {0, 0, 0, 1}, {0, 0, 1, 0}};
  for (const Sync& s : syncs) {
    rig.c.HSYNC = s.h;
    rig.c.VSYNC = s.v;
    rig.c.DISPEN = s.d;
    EXPECT_EQ(CRTC_Read_Value(&rig.c, 22), s.state);
  }
}

// These offsets fix the 48-byte layout the debugger copies byte for byte; a moved field would
// shift every value after it.
TEST(CrtcRegisters, InternalRecordOffsets) {
  EXPECT_EQ(offsetof(CRTCRegisterRecord, Selected_Register), 18u);
  EXPECT_EQ(offsetof(CRTCRegisterRecord, Lines_Since_Frame), 26u);
  EXPECT_EQ(offsetof(CRTCRegisterRecord, Video_Address), 30u);
  EXPECT_EQ(offsetof(CRTCRegisterRecord, Start_Address), 36u);
  EXPECT_EQ(offsetof(CRTCRegisterRecord, Row_Base), 44u);
  EXPECT_EQ(offsetof(CRTCRegisterRecord, Pending_Base), 46u);

  Rig rig(0);
  rig.Program({{0, 63}, {3, 0x8E}, {9, 7}, {12, 0x30}, {13, 0x02}, {15, 0x99}});
  rig.c.Selected = 9;
  rig.c.HCC = 0x21;
  rig.c.HSYNC_Counter = 4;
  rig.c.VSYNC_Counter = 5;
  rig.c.VCC = 0x12;
  rig.c.Adjust_Counter = 3;
  rig.c.VLC = 6;
  rig.c.Line_Count = 0x0123;
  rig.c.MA = 0x3010;
  rig.c.RA = 2;
  rig.c.HSYNC = 1;
  rig.c.VSYNC = 0;
  rig.c.Adjust_Active = 1;
  rig.c.MA_Base = 0x3000;
  rig.c.Row_Offset = 0x50;
  rig.c.Pending_Base = 0x2000;
  rig.c.Pending_Row_Offset = 0x28;

  uint8_t b[48];
  // Filling with 0xEE first shows which bytes the call leaves untouched, such as reserved byte 43.
  std::memset(b, 0xEE, sizeof b);
  CRTCRegisterRecord rec;
  std::memcpy(&rec, b, sizeof rec);
  CRTC_Read_Internal_Value(&rig.c, &rec);
  std::memcpy(b, &rec, sizeof b);

  EXPECT_EQ(b[0], 63);
  EXPECT_EQ(b[3], 0x8E);
  EXPECT_EQ(b[15], 0x99);
  EXPECT_EQ(b[18], 9);
  EXPECT_EQ(b[19], 0x21);
  EXPECT_EQ(b[20], 4);
  EXPECT_EQ(b[21], 5);
  EXPECT_EQ(b[22], 0x12);
  EXPECT_EQ(b[23], 3);
  EXPECT_EQ(b[24], 6);
  EXPECT_EQ(b[26] | (b[27] << 8), 0x0123);
  EXPECT_EQ(b[30] | (b[31] << 8), 0xD020);  // MA 0x3010, RA 2: 0x6810 shifted left
  EXPECT_EQ(b[32], 3);                      // HSYNC only
  EXPECT_EQ(b[33], 1);
  EXPECT_EQ(b[35], 8);
  // R12 = 0x30 puts bits 5-4 into bits 15-14, giving 0xC000, and R13 = 0x02 shifted left once
  // gives 4, so the total is 0xC004.
  EXPECT_EQ(b[36] | (b[37] << 8), 0xC004);
  EXPECT_EQ(b[39], 0);
  EXPECT_EQ(b[41], 1);
  EXPECT_EQ(b[42], 0);
  EXPECT_EQ(b[43], 0xEE);  // reserved, not written
  // Row base 0x3000 plus row offset 0x50 gives 0x3050; the pending pair gives 0x2000 + 0x28 =
  // 0x2028.
  EXPECT_EQ(b[44] | (b[45] << 8), 0x3050);
  EXPECT_EQ(b[46] | (b[47] << 8), 0x2028);

  // The exported form reads the process-wide chip.
  CRTC_Reset(&CRTC_Chip);
  Core_CRTC_Write_Register(1, 40);
  EXPECT_EQ(Core_CRTC_Read_Register(1), 40);
  CRTCRegisterRecord chip{};
  Core_CRTC_Read_Internal_Value(&chip);
  EXPECT_EQ(chip.Registers[1], 40);
}

// The chip runs 1000 microseconds before the reset, so the cleared counters show that reset does
// the clearing. The link pointers must still point at the rig's pins, and IO_Edge and Skew_Enabled
// come back as 1.
TEST(CrtcRegisters, ResetClearsStateButKeepsLinks) {
  Rig rig(1);
  rig.Program(crtc_test::Firmware_Setting);
  rig.Run(1000);
  CRTC_Reset(&rig.c);
  EXPECT_EQ(rig.c.Links.IORQ, &rig.iorq);
  EXPECT_EQ(rig.c.Links.Data, &rig.data);
  for (int r = 0; r < 18; ++r) EXPECT_EQ(rig.c.R[r], 0);
  EXPECT_EQ(rig.c.HCC, 0);
  EXPECT_EQ(rig.c.VCC, 0);
  EXPECT_EQ(rig.c.MA, 0);
  EXPECT_EQ(rig.c.IO_Edge, 1u);
  EXPECT_EQ(rig.c.Skew_Enabled, 1u);
  EXPECT_EQ(rig.c.HSYNC, 0u);
  EXPECT_EQ(rig.c.Line_Count, 0);
}

TEST(CrtcRegisters, UnconnectedChipCountsWithoutBus) {
  // A zero-filled state with no links is stepped directly, so the step must count without reaching
  // any bus line.
  CRTCState c{};
  CRTC_Reset(&c);
  for (int i = 0; i < 5; ++i) CRTC_Type0_Step(&c);
  EXPECT_EQ(c.HCC, 0);  // R0 = 0: every character ends the line
  EXPECT_EQ(c.Selected, 0);
}

TEST(CrtcRegisters, TraceLinesOnlyInExtendedMode) {
  // The trace text is replaced on each access only while the extended flag is set; until then, the
  // earlier "untouched" value survives.
  TraceOff restore;
  Rig rig(0);
  rig.Program({{12, 0x30}});
  Core_Trace_Text = "untouched";
  rig.Bus(Select, 12, false);
  EXPECT_EQ(Core_Trace_Text, "untouched");

  core::Console_Extended_Info_Debug = 1;
  rig.Bus(Select, 12, false);
  EXPECT_EQ(Core_Trace_Text, "ACCES REGISTRE CRTC 6845 \r\n-> SELECTION REGISTRE 12\r\n");
  rig.Bus(Write, 0x30, false);
  EXPECT_EQ(Core_Trace_Text, "ACCES REGISTRE CRTC 6845 \r\n-> ECRITURE REGISTRE 12 : 48\r\n");
  rig.Bus(Read, 0, true);
  EXPECT_EQ(Core_Trace_Text, "ACCES REGISTRE CRTC 6845 \r\n-> LECTURE REGISTRE 12 : 48\r\n");
  rig.Bus(Status, 0, true);
  EXPECT_EQ(Core_Trace_Text, "ACCES REGISTRE CRTC 6845 \r\n-> LECTURE STATUS REGISTER : 255\r\n");
  Core_Trace_Text = "kept";
  // A deselected access leaves the previous trace text in place as well.
  rig.Bus(Select, 12, false, 1);  // not selected: nothing written
  EXPECT_EQ(Core_Trace_Text, "kept");
}
