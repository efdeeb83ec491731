// What the machine steps share: the counter bump, the instruction-boundary work, the
// classic processor half clock and bus decode (also used by the CRTC type 4 machine).
// Internal to the core.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/chips/gate_array.h"
#include "core/chips/memory.h"
#include "core/chips/ppi.h"
#include "core/config.h"
#include "core/disk/fdc.h"
#include "core/z80/z80.h"
#include "core/z80/z80_step.h"

// A counter only the emulation thread writes: a relaxed load and store cost plain moves,
// where an atomic increment would lock the bus 16 million times a second.
inline __attribute__((always_inline)) void Machine_Bump(std::atomic<uint64_t>& counter) {
  counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Phase 0 of every machine: a new microsecond starts, /WAIT is released and the video
// fetch begins its first half.
inline void Machine_Microsecond_Start(GateArrayState* ga) {
  Machine_Bump(Counter_1Mhz);
  ga->Clock_1MHz = 1;
  ga->WAIT_Pin = 0;
  ga->Fetch_Half = 0;
}

// The floppy controller's tick, skipped cheaply while the controller stays at rest.
// `quiet`: its own fields were at rest at this microsecond's phase 0 and no controller
// tick has run since, so only the processor's I/O request can wake it. Only a slice
// (which flushes nothing the controller owns) sets it; a single tick always ticks.
inline void Machine_FDC_Microsecond_Start(bool* quiet, bool inSlice) {
  // Still quiet from the last microsecond: no controller tick has run since it was found
  // at rest, so it is at rest yet (the processor's I/O request is tested at every tick).
  if (*quiet) return;
  *quiet = inSlice && FDC_Tick_Is_Idle(FDC_Controller);
}
inline __attribute__((always_inline)) void Machine_FDC_Tick(bool* quiet, uint32_t busTick) {
  if (*quiet && *FDC_Controller.Links.IORQ != 0) return;
  *quiet = false;
  FDC_Tick(FDC_Controller, busTick);
}
// The same for a classic run, whose controller reads the Z80's own /IORQ (`iorq`, the
// pin as the run carries it). `quiet` holds from microsecond to microsecond while no
// controller tick runs: only a tick changes the controller's own fields.
inline void Machine_FDC_Run_Microsecond_Start(bool* quiet) {
  if (!*quiet) *quiet = FDC_Controller.Links.IORQ == &Z80_Cpu.IORQ_Pin && FDC_Tick_Is_Idle(FDC_Controller);
}
inline __attribute__((always_inline)) void Machine_FDC_Run_Tick(bool* quiet, uint32_t iorq, uint32_t busTick) {
  if (*quiet && iorq != 0) return;
  *quiet = false;
  FDC_Tick(FDC_Controller, busTick);
}

// The work a step does first when the previous tick ended an instruction: the pause
// (true: the machine is now paused and the tick does nothing more) and the deferred
// internal-data image.
bool Machine_Serve_Instruction_Boundary();

// The classic I/O cycle, decoded once per /IORQ low period: the quick outcomes at the
// call site, the access itself a call.
[[gnu::noinline]] inline void Classic_Serve_IO(GateArrayState* ga, Z80State* z) {
  ga->IO_Cycle_Served = 1;
  if (z->M1_Pin == 0) {  // interrupt acknowledge
    z->Data_Bus = 0xFF;
    ga->Interrupt_Acknowledged = 1;
    Machine_Bump(Counter_Period_Interruption);
    return;
  }
  const uint32_t* a = z->Address_Pins;
  if (a[15] == 0 && z->RD_Pin == 1) {
    GA_Write_RAM_Configuration(ga, z->Data_Bus);
    if (a[14] == 1) GA_Write_Register(ga, z->Data_Bus);
  }
  if (a[13] == 0) GA_Select_Upper_ROM(ga, z->Data_Bus);
  if (z->RD_Pin == 0) {
    // Nothing drives the bus unless a chip answers later in the cycle; the emulator's
    // identification port answers 0x78 when it is switched on.
    z->Data_Bus = (core::ID_Emulator.load(std::memory_order_relaxed) == 1 && Z80_Address_Bus(z) == 0xFEFE) ? 0x78 : 0xFF;
  }
}

[[gnu::always_inline]] inline void Classic_Decode_IO(GateArrayState* ga, Z80State* z) {
  if (z->IORQ_Pin != 0) {
    ga->IO_Cycle_Served = 0;
    if (ga->Interrupt_Acknowledged == 1) ga->INT_Pin = 1;
    return;
  }
  if (ga->IO_Cycle_Served != 0) return;
  Classic_Serve_IO(ga, z);
}

// The classic memory cycle, decoded once per /MREQ low period; a refresh does nothing.
// RAM configuration 0 maps the 64 KB of base RAM straight, whatever the banking: the
// commonest reads and writes are served here, the others by the Gate Array's map.
[[gnu::always_inline]] inline uint8_t Classic_Read_Byte(GateArrayState* ga, uint16_t a) {
  const unsigned block = a >> 14;
  if (block == 3 && ga->Upper_ROM_Enabled) return ga->Upper_ROM_Pointer[a & 0x3FFF];
  if (block == 0 && ga->Lower_ROM_Enabled) return EmulatedMemory.Lower_ROM[a & 0x3FFF];
  if ((ga->RAM_Configuration & 7) == 0) return EmulatedMemory.Base_RAM[a];
  return GA_Read_Memory(ga, a);
}
[[gnu::always_inline]] inline void Classic_Write_Byte(GateArrayState* ga, uint16_t a, uint8_t value) {
  if (ga->ASIC_Page_Open == 0 && (ga->RAM_Configuration & 7) == 0) {
    EmulatedMemory.Base_RAM[a] = value;
  } else {
    GA_Write_Memory(ga, a, value);
  }
}
[[gnu::always_inline]] inline void Classic_Serve_Memory(GateArrayState* ga, Z80State* z) {
  if (z->RD_Pin == 0) {
    z->Data_Bus = Classic_Read_Byte(ga, Z80_Address_Bus(z));
    ga->Memory_Cycle_Served = 1;
  }
  if (z->Write_Strobe == 1) {
    Classic_Write_Byte(ga, Z80_Address_Bus(z), z->Data_Bus);
    ga->Memory_Cycle_Served = 1;
  }
}
inline __attribute__((always_inline)) void Classic_Decode_Memory(GateArrayState* ga, Z80State* z) {
  if (z->MREQ_Pin != 0) {
    ga->Memory_Cycle_Served = 0;
    return;
  }
  if (ga->Memory_Cycle_Served != 0) return;
  Classic_Serve_Memory(ga, z);
}

// The classic processor half clock, on even phases: the PPI sees the pins of the previous
// half clock, then the Z80 steps and its bus cycle is decoded. Returns 1 when the half
// ended an instruction. `Count`: bump the half-clock counter here; a run that knows how
// many half clocks it ran adds them itself when it ends.
template <bool Count = true>
[[gnu::always_inline]] inline uint32_t Classic_CPU_Half_Clock_Step(GateArrayState* ga, Z80State* z,
                                                                   uint16_t* unknownOpcode) {
  if (z->IORQ_Pin == 0 && z->Address_Pins[11] == 0) PPI_Bus_Access(&PPI_8255);
  ga->CLK_Pin ^= 1u;
  if constexpr (Count) Machine_Bump(Counter_CPU_Half_Clocks);
  const uint32_t done = Z80_Clock_Step_Inline(z, unknownOpcode) != 0 ? 1u : 0u;
  Classic_Decode_IO(ga, z);
  Classic_Decode_Memory(ga, z);
  return done;
}

// What the half clocks of a classic run carry from one to the next in registers. The
// Z80's bus pins move only when it steps, so what they ask of the PPI and the floppy
// controller is worked out once, where they move. The clock pin is the Gate Array's
// (the Z80's clock link points at it) and only the half clocks toggle it: its level is
// carried too, so no half reads it back, and the pin itself is written only where it can
// be read: before a half the processor's full step serves (it reads the level through
// its link), before a machine image and where the run ends (Classic_Bus_Settle).
struct ClassicBus {
  uint32_t IORQ;     // /IORQ after the last half clock
  uint32_t PPI_Due;  // /IORQ and A11 low after it: the next half clock shows the PPI the access
  uint32_t Decoded;  // the last half clock was run (and its bus cycle decoded) by this run
  uint32_t Clock;    // the Gate Array's clock pin as the last half clock left it
};
[[gnu::always_inline]] inline ClassicBus Classic_Bus_Of(const GateArrayState* ga, const Z80State* z) {
  return {z->IORQ_Pin, (z->IORQ_Pin == 0 && z->Address_Pins[11] == 0) ? 1u : 0u, 0u, ga->CLK_Pin};
}
[[gnu::always_inline]] inline void Classic_Bus_Settle(GateArrayState* ga, const ClassicBus& bus) {
  ga->CLK_Pin = bus.Clock;
}

// What a classic run knows of /WAIT at a half clock: the Gate Array drives it low at phase
// 0 and releases it at phase 12, each after that phase's half clock. A half inside a
// microsecond the run laid out from its phase 0 sees it low at phases 2 to 12 and high at
// 14; elsewhere the pin is read.
enum ClassicWait : int { Classic_Wait_Read = -1, Classic_Wait_Low = 0, Classic_Wait_High = 1 };

// Classic_CPU_Half_Clock_Step inside a run. A /WAIT stretch that goes on moves no pin:
// the bus cycle the half before decoded stays served, and only the release of /INT
// after an acknowledge is looked at again.
template <bool Count, int Wait = Classic_Wait_Read>
[[gnu::always_inline]] inline uint32_t Classic_CPU_Half_Clock_Run(GateArrayState* ga, Z80State* z,
                                                                  uint16_t* unknownOpcode, ClassicBus& bus) {
  if (bus.PPI_Due != 0) PPI_Bus_Access(&PPI_8255);
  const uint32_t clock = bus.Clock ^ 1u;
  bus.Clock = clock;
  if constexpr (Count) Machine_Bump(Counter_CPU_Half_Clocks);
  const bool plain = z80::Plain_Sequence(z);
  if (!plain) {
    ga->CLK_Pin = clock;
    if (bus.Decoded != 0 && z->Wait_Hold != 0 && z->BUSRQ_Pin == 1) {
      bool stretched;
      if constexpr (Wait == Classic_Wait_Read) {
        stretched = clock != 0 || *z->WAIT_Link == 0;
      } else {
        stretched = clock != 0 || Wait == Classic_Wait_Low;
      }
      if (stretched) {
        if (bus.IORQ != 0 && ga->Interrupt_Acknowledged == 1) ga->INT_Pin = 1;
        return z->Instruction_Finished;
      }
    }
  }
  const uint32_t done = Z80_Clock_Step_Inline(z, unknownOpcode, clock) != 0 ? 1u : 0u;
  bus.IORQ = z->IORQ_Pin;
  bus.Decoded = 1;
  if (bus.IORQ != 0) {
    bus.PPI_Due = 0;
    ga->IO_Cycle_Served = 0;
    if (ga->Interrupt_Acknowledged == 1) ga->INT_Pin = 1;
  } else {
    bus.PPI_Due = z->Address_Pins[11] == 0 ? 1u : 0u;
    if (ga->IO_Cycle_Served == 0) Classic_Serve_IO(ga, z);
  }
  Classic_Decode_Memory(ga, z);
  return done;
}

inline __attribute__((always_inline)) void Classic_CPU_Half_Clock(GateArrayState* ga, Z80State* z, uint8_t* instructionDone,
                                   uint16_t* unknownOpcode) {
  *instructionDone = static_cast<uint8_t>(Classic_CPU_Half_Clock_Step(ga, z, unknownOpcode));
}
