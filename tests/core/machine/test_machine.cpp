// The classic machine step, the emulation entry, the pause handshake, start-up and the
// resets, driven through the core's functions with small programs in place of the OS.
#include <gtest/gtest.h>

#include <cstring>

#include "core/machine/machine.h"
#include "core/util.h"
#include "tests/core/machine/machine_fixture.h"

namespace {

using machinetest::Program_Firmware_CRTC;
using machinetest::Start_With_Program;
using machinetest::Ticker;

TEST(CoreMachine, SixteenTicksMakeOneMicrosecondAndFourCpuCycles) {
  Start_With_Program({0x00, 0x00, 0x00, 0x00, 0x18, 0xFA});  // NOPs, JR back
  Ticker t;
  // Read before the ticks and compared as a difference, so only these 16 ticks are measured,
  // whatever the start-up spent.
  const uint32_t monitor_ticks = Monitor.Tick_Count;
  t.Ticks(16);
  EXPECT_EQ(Core_Get_Counter_1Mhz(), 1u);
  EXPECT_EQ(Core_Get_Counter_CPU(), 4u);
  EXPECT_EQ(Counter_CPU_Half_Clocks.load(), 8u);
  EXPECT_EQ(Monitor.Tick_Count - monitor_ticks, 16u);
  // The phase is back at 0 after 16 ticks, so one microsecond is one full turn of the Gate Array's
  // phase.
  EXPECT_EQ(Gate_Array.Phase, 0u);
  // 99 more microseconds: 1600 ticks in all give 100 µs and 400 CPU cycles, so the 16:1 and 4:1
  // ratios do not drift.
  t.Ticks(16 * 99);
  EXPECT_EQ(Core_Get_Counter_1Mhz(), 100u);
  EXPECT_EQ(Core_Get_Counter_CPU(), 400u);
}

// IN A,(C), then the byte read is stored at #8000.
struct IdPortCase {
  // Passed as the last argument of Start_With_Program.
  uint8_t id_emulator;
  uint16_t port;
  uint8_t expected;
};

TEST(CoreMachine, UndrivenInputReadsFFAndTheIdentificationPortReads78) {
  // Only id_emulator 1 with exactly port #FEFE reads #78; turning the option off or changing
  // either address byte (#FEFF, #FFFE) reads #FF.
  const IdPortCase cases[] = {
      {1, 0xFEFE, 0x78},
      {0, 0xFEFE, 0xFF},
      {1, 0xFEFF, 0xFF},
      {1, 0xFFFE, 0xFF},
  };
  for (const IdPortCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "ID_Emulator " << int(c.id_emulator) << " port " << std::hex << c.port);
    // LD BC takes addresses 0-2, IN 3-4, LD (#8000),A 5-7, so the JR $ sits at 8.
    Start_With_Program({0x01, static_cast<uint8_t>(c.port), static_cast<uint8_t>(c.port >> 8),  // LD BC,port
                        0xED, 0x78,                                                            // IN A,(C)
                        0x32, 0x00, 0x80,                                                      // LD (#8000),A
                        0x18, 0xFE},                                                           // JR $
                       0, 2, c.id_emulator);
    // Preset to a value no case expects, so a store that never happens cannot pass as #FF.
    EmulatedMemory.Base_RAM[0x8000] = 0x11;
    Ticker t;
    // Address 8 is reached only after the store has run.
    ASSERT_TRUE(t.Run_To_PC(8));
    EXPECT_EQ(EmulatedMemory.Base_RAM[0x8000], c.expected);
  }
}

TEST(CoreMachine, InterruptAcknowledgeReadsFFAndIsCounted) {
  // IM 2 with I = #80: the vector byte FF takes the handler address from #80FF.
  Start_With_Program({0xF3,              // DI
                      0xED, 0x5E,        // IM 2
                      0x3E, 0x80,        // LD A,#80
                      0xED, 0x47,        // LD I,A
                      0xFB,              // EI
                      0x18, 0xFE});      // JR $
  Program_Firmware_CRTC();
  uint8_t* ram = EmulatedMemory.Base_RAM;
  ram[0x80FF] = 0x00;
  // The word at #80FF/#8100 is little-endian: #9000, where the handler is copied.
  ram[0x8100] = 0x90;
  const uint8_t handler[] = {0x3E, 0xAA, 0x32, 0x00, 0xA0, 0x18, 0xFE};  // LD A,#AA; LD (#A000),A; JR $
  std::memcpy(ram + 0x9000, handler, sizeof handler);
  ram[0xA000] = 0;
  Ticker t;
  // The handler is LD A (2 bytes) and LD (#A000),A (3 bytes) from #9000, so #9005 is its JR $:
  // reaching it means the vector was taken.
  ASSERT_TRUE(t.Run_To_PC(0x9005));
  EXPECT_EQ(ram[0xA000], 0xAA);
  EXPECT_EQ(Core_Get_Counter_Period_Interruption(), 1u);
  // The request is withdrawn once /IORQ is high again.
  EXPECT_EQ(Gate_Array.INT_Pin, 1u);
  // 20000 µs is about a frame of 312 lines of 64 µs; the handler never runs EI, so no second
  // interrupt can be counted.
  t.Ticks(16 * 20000);
  EXPECT_EQ(Core_Get_Counter_Period_Interruption(), 1u);  // DI from the acceptance on
}

// LD BC,port; LD A,value; OUT (C),A; JR $ - then the Gate Array's state.
struct OutCase {
  uint16_t port;
  uint8_t value;
  uint32_t lower_rom_enabled;
  uint8_t ram_configuration;
  uint8_t upper_rom_number;
};

TEST(CoreMachine, OutputsReachTheGateArrayByA15A14AndTheRomSelectByA13) {
  const OutCase cases[] = {
      {0x7F00, 0x8D, 0, 0, 0},  // A15 0, A14 1: register write, lower ROM off
      {0x3F00, 0x8D, 1, 0, 0},  // A14 0: the register is not written
      {0x7F00, 0xC2, 1, 2, 0},  // RAM configuration through the same port
      {0x3F00, 0xC2, 1, 2, 0},  // RAM configuration needs only A15 low
      {0xFF00, 0xC2, 1, 0, 0},  // A15 high: nothing
      {0xDF00, 0x07, 1, 0, 7},  // A13 low: upper ROM select
      {0xFF00, 0x07, 1, 0, 0},
  };
  for (const OutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "OUT " << std::hex << c.port << "," << int(c.value));
    // LD BC at 0-2, LD A at 3-4, OUT at 5-6: the JR $ at 7 is reached only once the OUT is done.
    Start_With_Program({0x01, static_cast<uint8_t>(c.port), static_cast<uint8_t>(c.port >> 8), 0x3E, c.value,
                        0xED, 0x79, 0x18, 0xFE});
    // The loop must keep running from RAM once the lower ROM is switched off.
    EmulatedMemory.Base_RAM[7] = 0x18;
    EmulatedMemory.Base_RAM[8] = 0xFE;
    Ticker t;
    // With the lower ROM switched off, this fetch at 7 comes from the RAM copy placed above.
    ASSERT_TRUE(t.Run_To_PC(7));
    EXPECT_EQ(Gate_Array.Lower_ROM_Enabled, c.lower_rom_enabled);
    EXPECT_EQ(Gate_Array.RAM_Configuration, c.ram_configuration);
    EXPECT_EQ(Gate_Array.Upper_ROM_Number, c.upper_rom_number);
  }
}

TEST(CoreMachine, PauseLandsAtAnInstructionEndOnLineZeroAndStopsEverything) {
  // JR #FA jumps from 7 back to 1, so the loop keeps incrementing #8000.
  Start_With_Program({0x00, 0x21, 0x00, 0x80, 0x34, 0x18, 0xFA});  // NOP; LD HL,#8000; INC (HL); JR
  Program_Firmware_CRTC();
  Ticker t;
  t.Ticks(16 * 100000);  // the monitor locks onto the frames
  while (Monitor.Line != 100) t.Tick();
  Core_Pause_Emulation(1);
  uint64_t ticks = 0;
  uint8_t previous_done = 0;
  // Bounded at 40000 µs, about two frames, so a pause that never comes fails instead of hanging.
  while (!Core_Emulation_Paused() && ticks < 16 * 40000) {
    // Keeps the flag of the tick just before the pause took hold, to prove it ended an
    // instruction.
    previous_done = t.instruction_done;
    t.Tick();
    ++ticks;
  }
  ASSERT_TRUE(Core_Emulation_Paused());
  EXPECT_EQ(Monitor.Line, 0u);
  EXPECT_EQ(previous_done, 1u);
  EXPECT_GT(ticks, 16u * 64 * 100);  // it ran on to the next frame
  EXPECT_EQ(Pause_Request.load(), 0u);

  const uint64_t us = Core_Get_Counter_1Mhz();
  const uint32_t monitor_ticks = Monitor.Tick_Count;
  // Sentinel values: a paused Tick must leave both flags untouched, not even clear them.
  t.frame_done = 0xAA;
  t.instruction_done = 0x55;
  t.Ticks(1000);
  EXPECT_EQ(Core_Get_Counter_1Mhz(), us);
  EXPECT_EQ(Monitor.Tick_Count, monitor_ticks);
  EXPECT_EQ(t.frame_done, 0xAA);
  EXPECT_EQ(t.instruction_done, 0x55);

  Core_Pause_Emulation(0);
  t.instruction_done = 0;
  // 1600 ticks after the resume are exactly 100 µs.
  t.Ticks(1600);
  EXPECT_EQ(Core_Get_Counter_1Mhz(), us + 100);
}

TEST(CoreMachine, APauseAskedOfAPausedMachineIsNotKeptForAfterItsResume) {
  Start_With_Program({0x18, 0xFE});
  Program_Firmware_CRTC();
  Core_Pause_Emulation(1);
  Ticker t;
  t.Ticks(16 * 30000);
  ASSERT_TRUE(Core_Emulation_Paused());
  // The second request arrives while already paused; the resume right after must cancel it too.
  Core_Pause_Emulation(1);
  Core_Pause_Emulation(0);
  const uint64_t us = Core_Get_Counter_1Mhz();
  t.Ticks(16 * 50000);  // two frames and a half
  EXPECT_FALSE(Core_Emulation_Paused());
  // The counter advances by the full 50000 µs, so no pause took effect.
  EXPECT_EQ(Core_Get_Counter_1Mhz(), us + 50000);
}

TEST(CoreMachine, ResetClearsThePauseHandshake) {
  Start_With_Program({0x18, 0xFE});
  Core_Pause_Emulation(1);
  Ticker t;
  t.Ticks(16 * 30000);
  ASSERT_TRUE(Core_Emulation_Paused());
  Core_Hard_Reset();
  EXPECT_FALSE(Core_Emulation_Paused());
  EXPECT_EQ(Pause_Request.load(), 0u);
}

TEST(CoreMachine, ACrtcTypeWithoutAStepOnlyReportsTheFrameFlag) {
  Start_With_Program({0x18, 0xFE});
  Ticker t;
  t.Ticks(64);
  const uint64_t us = Core_Get_Counter_1Mhz();
  // Set only after 64 ticks, so the counter has a value to stay on.
  core::CRTC_Type = 7;
  t.frame_done = 0xAA;
  t.Tick();
  EXPECT_EQ(t.frame_done, Frame_Done.load());
  EXPECT_EQ(Core_Get_Counter_1Mhz(), us);
  // The type is shared state: put back so later tests get a working step.
  core::CRTC_Type = 0;
}

TEST(CoreMachine, DebugStepRunsOneInstructionAndReturnsAtOnceWithoutAStep) {
  Start_With_Program({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0xF6});
  uint8_t frame_seen = 0xAA;
  uint16_t unknown = 0;
  // The first call runs the NOP at 0; the second is measured on its own.
  Core_Execute_Emulation_Debug(&frame_seen, &unknown);  // the first NOP
  const uint64_t cycles = Core_Get_Counter_CPU();
  const uint16_t pc = Z80_Cpu.PC;
  Core_Execute_Emulation_Debug(&frame_seen, &unknown);
  // A NOP takes 4 cycles and moves PC by one.
  EXPECT_EQ(Core_Get_Counter_CPU() - cycles, 4u);
  EXPECT_EQ(Z80_Cpu.PC, pc + 1);
  EXPECT_EQ(frame_seen, 0u);

  // Types with no step: the call returns at once, the counter stays and the frame flag is cleared.
  for (uint8_t type : {5, 7, 255}) {
    core::CRTC_Type = type;
    const uint64_t before = Core_Get_Counter_1Mhz();
    frame_seen = 0xAA;
    Core_Execute_Emulation_Debug(&frame_seen, &unknown);
    EXPECT_EQ(frame_seen, 0u);
    EXPECT_EQ(Core_Get_Counter_1Mhz(), before);
  }
  core::CRTC_Type = 0;
}

TEST(CoreMachine, DebugStepCopiesTheTraceTextCutTo299Characters) {
  Start_With_Program({0x00, 0x18, 0xFD});
  uint8_t frame_seen = 0;
  uint16_t unknown = 0;
  // The 'é' is two UTF-8 bytes but one UTF-16 unit, so the copy is one é and 298 x's, with the
  // terminator at index 299.
  Core_Trace_Text = "é" + std::string(400, 'x');
  Core_Execute_Emulation_Debug(&frame_seen, &unknown);
  const char16_t* msg = Core_Debug_Read_msg();
  EXPECT_EQ(msg[0], u'é');
  EXPECT_EQ(msg[1], u'x');
  EXPECT_EQ(msg[298], u'x');
  EXPECT_EQ(msg[299], 0);
  Core_Trace_Text = "OK";
  // The pointer read earlier now shows "OK": each call rewrites the same buffer.
  Core_Execute_Emulation_Debug(&frame_seen, &unknown);
  EXPECT_EQ(std::u16string(msg), u"OK");
}

TEST(CoreMachine, InternalDataWithoutAWriterLeavesTheBufferCleared) {
  Start_With_Program({0x00, 0x18, 0xFD});
  std::vector<uint8_t> buffer(64, 0x5A);
  Core_Get_Internal_Data(buffer.data(), static_cast<uint32_t>(buffer.size()), 1);
  EXPECT_EQ(buffer[0], 0x5A);  // deferred: not yet
  Ticker t;
  // 64 ticks are enough for several instruction ends, where the deferred request is served.
  t.Ticks(64);
  EXPECT_EQ(Internal_Data_Request.load(), 0u);
  for (uint8_t b : buffer) ASSERT_EQ(b, 0);
  // With no writer, restoring from that buffer accepts nothing.
  EXPECT_EQ(Core_Set_Internal_Data(buffer.data(), static_cast<uint32_t>(buffer.size())), 0u);
}

TEST(CoreMachine, DeferredInternalDataIsTakenAtAnInstructionEnd) {
  Start_With_Program({0x00, 0x18, 0xFD});
  // Static so the capture-less lambda can reach them and still convert to the function pointer
  // type of the hook.
  static uint32_t calls = 0;
  static uint32_t tstate_at_call = 99;
  calls = 0;
  const Internal_Data_Get_Function writer = Snapshot_Get_Internal_Data_Hook;
  Snapshot_Get_Internal_Data_Hook = [](uint8_t* buffer, uint32_t length) -> uint32_t {
    ++calls;
    tstate_at_call = Z80_Cpu.T_State_Index;
    std::memset(buffer, 0x77, length);
    return length;
  };
  std::vector<uint8_t> buffer(16, 0);
  Ticker t;
  // 37 ticks is not a whole number of microseconds, so the request is made partway through an
  // instruction.
  t.Ticks(37);
  Core_Get_Internal_Data(buffer.data(), 16, 1);
  t.Ticks(64);
  EXPECT_EQ(calls, 1u);
  // T state 0: the hook ran at an instruction boundary, not where the request was made.
  EXPECT_EQ(tstate_at_call, 0u);
  EXPECT_EQ(buffer[15], 0x77);
  // The hook is shared: put back for later tests.
  Snapshot_Get_Internal_Data_Hook = writer;
}

// ---- Start-up and resets ------------------------------------------------------------------

struct RamPatternCase {
  uint8_t crtc;
  uint8_t base[16];
  uint8_t extension[16];
};

TEST(CoreMachine, HardResetWritesThePowerOnRamPatterns) {
  const RamPatternCase cases[] = {
      {0,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {3,
       {0xAA, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55, 0xAA, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55},
       {0xAA, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55, 0xAA, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55}},
  };
  for (const RamPatternCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "CRTC type " << int(c.crtc));
    Start_With_Program({0x18, 0xFE}, c.crtc);
    // Bank 0 and bank 63, at the start and at offset #FFF0.
    for (int bank : {0, 63}) {
      EXPECT_EQ(0, std::memcmp(EmulatedMemory.Extension_RAM[bank], c.extension, 16));
      EXPECT_EQ(0, std::memcmp(EmulatedMemory.Extension_RAM[bank] + 0xFFF0, c.extension, 16));
    }
    EXPECT_EQ(0, std::memcmp(EmulatedMemory.Base_RAM, c.base, 16));
    EXPECT_EQ(0, std::memcmp(EmulatedMemory.Base_RAM + 0x8000, c.base, 16));
    for (size_t a = 0; a < sizeof EmulatedMemory.ASIC_Page; ++a) {
      // The whole ASIC page is cleared except #2805, which reads #21.
      ASSERT_EQ(EmulatedMemory.ASIC_Page[a], a == 0x2805 ? 0x21 : 0) << a;
    }
  }
}

TEST(CoreMachine, StartUpFillsEmptyRomSlotsAndKeepsLoadedOnes) {
  std::vector<uint8_t> image(16384, 0x5A);
  Core_Load_EXT_ROM(image.data(), 5);
  // Written straight into slot 6's memory without loading it: start-up must still fill it.
  std::memset(EmulatedMemory.Upper_ROM[6], 0x12, 16384);
  Start_With_Program({0x18, 0xFE});
  EXPECT_EQ(EmulatedMemory.Upper_ROM[5][0], 0x5A);
  EXPECT_EQ(EmulatedMemory.Upper_ROM[5][16383], 0x5A);
  for (int slot : {1, 6, 255}) {
    // Slot 5 was loaded and keeps its bytes; slots 1 and 6 were never loaded, so start-up fills
    // them with #FF, and so does the last slot, 255.
    EXPECT_EQ(EmulatedMemory.Upper_ROM[slot][0], 0xFF) << slot;
    EXPECT_EQ(EmulatedMemory.Upper_ROM[slot][16383], 0xFF) << slot;
  }
  // Unloaded so later tests find slot 5 empty.
  Core_Unload_EXT_ROM(5);
}

TEST(CoreMachine, ParamOutPointsAtTheSharedAreas) {
  Start_With_Program({0x18, 0xFE});
  CoreParamOut out;
  // Zeroed first, so a field the call leaves unset shows as null or 0.
  std::memset(&out, 0, sizeof out);
  Core_Get_Param_OUT(&out);
  EXPECT_EQ(out.Frame_Buffer, &Frame_Buffer[0][0]);
  // 1433600 bytes are 358400 32-bit pixels: 1024 × 350.
  EXPECT_EQ(out.Frame_Buffer_Size, 1433600u);
  EXPECT_EQ(out.Frame_Back_Buffer, &Frame_Back_Buffer[0][0]);
  EXPECT_EQ(out.Sound_Ring_Size, 65536u);
  EXPECT_EQ(out.Tape_Ring_Size, 4096u);
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(out.Sound_Rings[i], nullptr);
    ASSERT_NE(out.Sound_Ring_Cursors[i], nullptr);
  }
  ASSERT_NE(out.Tape_Ring, nullptr);
  ASSERT_NE(out.Tape_Ring_Cursor, nullptr);
  EXPECT_EQ(out.Base_RAM, EmulatedMemory.Base_RAM);
  EXPECT_EQ(out.Extension_Banks[3], EmulatedMemory.Extension_RAM[3]);
  EXPECT_EQ(out.Lower_ROM, EmulatedMemory.Lower_ROM);
  EXPECT_EQ(out.Upper_ROM_Slots[200], EmulatedMemory.Upper_ROM[200]);
  EXPECT_EQ(out.Upper_ROM_Loaded[0], 1u);  // slot 0 holds the (empty) BASIC image
  EXPECT_EQ(out.Upper_ROM_Loaded[7], 0u);
  ASSERT_NE(out.Core_Text, nullptr);
  EXPECT_EQ(out.Core_Text[0], 0);
  // The core's version number, compared exactly.
  EXPECT_EQ(out.Core_Version, 0x250913u);
  ASSERT_NE(out.Console_Message_Pending, nullptr);
}

TEST(CoreMachine, SoftResetRestartsAtZeroWithTheLowerRomOnAndRamKept) {
  // LD A,#8D; LD BC,#7F00; OUT (C),A (lower ROM off) - the RAM copy then loops.
  Start_With_Program({0x3E, 0x8D, 0x01, 0x00, 0x7F, 0xED, 0x79, 0x18, 0xFE});
  // A JR $ in RAM at 7, so execution keeps looping there once the OUT switches the lower ROM off.
  EmulatedMemory.Base_RAM[7] = 0x18;
  EmulatedMemory.Base_RAM[8] = 0xFE;
  EmulatedMemory.Base_RAM[0x4000] = 0x42;
  Ticker t;
  ASSERT_TRUE(t.Run_To_PC(7));
  ASSERT_EQ(Gate_Array.Lower_ROM_Enabled, 0u);
  // 100 µs in the RAM loop, so the reset comes well after the ROM was left.
  t.Ticks(16 * 100);
  ASSERT_TRUE(t.Run_To_PC(7));  // the button is pressed between instructions
  Core_Soft_Reset();
  EXPECT_EQ(Z80_Cpu.PC, 0u);
  // A soft reset turns the lower ROM back on but leaves base RAM, here #4000, as it was.
  EXPECT_EQ(Gate_Array.Lower_ROM_Enabled, 1u);
  EXPECT_EQ(EmulatedMemory.Base_RAM[0x4000], 0x42);
  // The frames-per-second counter starts again from 0.
  EXPECT_EQ(Core_Get_Counter_Frame_Per_Second(), 0u);
  // The ROM's program runs again from the start.
  ASSERT_TRUE(t.Run_To_PC(7));
  // The ROM program's OUT has switched the lower ROM off again.
  EXPECT_EQ(Gate_Array.Lower_ROM_Enabled, 0u);
}

}  // namespace
