// The machine steps of the Plus machines (464 Plus, 6128 Plus, GX4000: CRTC type 3
// inside the ASIC) and of a classic machine fitted with CRTC type 4. Both keep the tick
// structure of the classic step (core/machine/machine.cpp): the instruction boundary, the Z80
// half clock on even phases, the keyboard scan after a frame, the phase actions, the
// phase advance, one sub-pixel to the monitor.
//
// The Plus step adds: the ASIC's I/O page and memory map decoded on every tick (a write
// into the page lands one tick ahead of the Z80's strobe), vectored interrupts (IVR,
// DCSR) with the programmable raster interrupt, the sound DMA hooks, and the Plus pixel
// stage with its sprites. As on the classic machines, a slice lays each microsecond's
// sixteen phases out one after the other, so each tick knows its phase and the
// sub-pixel its pixel stage meets when it is compiled. Its phases:
//
//   phase 0  : 1 MHz counter, /WAIT low, FDC bus tick, tape (464 Plus), CRTC low half
//   phase 4  : FDC internal tick, first video byte, interrupt counter, sprite line
//   phase 6  : raster match during HSYNC, DMA channels saved, DMA step
//   phase 8  : FDC bus tick, PSG clock, CRTC high half, DMA line request on HSYNC start
//   phase 9-10, 14 : a DMA INT instruction's request completed through DCSR and /INT
//   phase 11 : CRTC HSYNC pin, raster match
//   phase 12 : /WAIT high (low while the DMA holds the PSG), FDC, second video byte
//
// Hot path: no allocation, no lock, no string, no virtual call.
#include "core/machine/machine.h"

#include <utility>

#include "core/chips/asic.h"
#include "core/chips/asic_dma.h"
#include "core/chips/asic_pixel_stage.h"
#include "core/chips/crtc.h"
#include "core/chips/gate_array.h"
#include "core/chips/keyboard.h"
#include "core/chips/memory.h"
#include "core/chips/monitor.h"
#include "core/chips/ppi.h"
#include "core/chips/psg.h"
#include "core/config.h"
#include "core/disk/fdc.h"
#include "core/machine/machine_internal.h"
#include "core/media/tape.h"
#include "core/z80/z80.h"

namespace {

constexpr uint32_t None = 255;

// Where the processor reports an unknown opcode while a Plus step runs: a fixed place, so
// that each half clock's test is one load. The step takes the caller's value in and
// hands it back when it returns.
uint16_t Plus_Unknown_Opcode;

inline uint8_t* Page() { return EmulatedMemory.ASIC_Page; }
inline uint8_t& DCSR() { return EmulatedMemory.ASIC_Page[ASIC_DCSR]; }
inline uint8_t IVR() { return EmulatedMemory.ASIC_Page[ASIC_IVR]; }
inline uint8_t PRI() { return EmulatedMemory.ASIC_Page[ASIC_PRI]; }

// An acknowledged raster interrupt cuts the interrupt counter to its low 5 bits, unless
// the counter is about to give its own interrupt at the start of this microsecond.
// `phase`: the phase of the tick (inside a microsecond the record's phase is settled
// only where it ends).
inline void Cut_Interrupt_Counter(GateArrayState* ga, uint32_t phase) {
  if (!(phase < 4 && ga->Interrupt_Counter == 51)) ga->Interrupt_Counter &= 31;
}

// DCSR bit of a channel's interrupt: 6 for channel 0, 5 for 1, 4 for 2.
constexpr uint8_t Interrupt_Bit(uint32_t c) { return static_cast<uint8_t>(0x40u >> c); }

// The raster interrupt fires when PRI names the CRTC's line; if an acknowledge of a DMA
// interrupt is still on the bus, the raster vector takes its place.
void Raster_Match(GateArrayState* ga, const CRTCState* crtc, Z80State* z, uint32_t phase) {
  if (ASIC_Raster_Match(ga, crtc->ASIC_Line) == 0) return;
  if (ga->Ack_Vector_Pending != 1) return;
  z->Data_Bus = static_cast<uint8_t>((IVR() & 0xF8) + 6);
  Cut_Interrupt_Counter(ga, phase);
  DCSR() |= 0x80;
  ga->Raster_Interrupt_Pending = 0;
  ga->Line_Interrupt_Pending = 0;
  if (ga->Ack_Channel != 0) {
    DCSR() |= 0x40;
    ga->DMA[0].DMA_Interrupt_Pending = 1;
  }
}

// The interrupt acknowledge cycle: the vector of the source served, IVR bit 0 clear
// meaning the acknowledge also clears a DMA source.
void Acknowledge(GateArrayState* ga, Z80State* z, uint32_t phase) {
  ga->Interrupt_Acknowledged = 1;
  Machine_Bump(Counter_Period_Interruption);
  GateArrayState::DMAChannel* ch = ga->DMA;
  const uint8_t ivr = IVR();
  const bool auto_clear = (ivr & 1) == 0;
  const bool a13_low = z->Address_Pins[13] == 0;

  // 1. A DMA interrupt raised while the acknowledge begins.
  if (a13_low) {
    const bool channel2_int = (ch[2].DMA_Instruction & 0x4010) == 0x4010 ||
                              (ga->DMA_Interrupt_Request == 1 && (DCSR() & 0x10) != 0);
    if (channel2_int && ch[1].DMA_Interrupt_Pending == 1 && ch[0].DMA_Interrupt_Pending == 1 && ga->DMA_Active == 1) {
      DCSR() |= 0x10;
      ch[2].DMA_Interrupt_Pending = 1;
    }
    if (auto_clear && ga->WAIT_Pin == 1 && ga->DMA_Active == 0) {
      bool channel0_rule = false;
      if (ch[2].DMA_Interrupt_Pending == 1) {
        ch[2].DMA_Interrupt_Pending = 0;
        DCSR() &= static_cast<uint8_t>(~0x10);
        ga->Ack_Channel = 2;
        channel0_rule = ch[1].DMA_Interrupt_Pending == 0;
      } else if (ch[1].DMA_Interrupt_Pending == 1) {
        ch[1].DMA_Interrupt_Pending = 0;
        DCSR() &= static_cast<uint8_t>(~0x20);
        ga->Ack_Channel = 1;
        channel0_rule = true;
      }
      if (channel0_rule && ch[0].DMA_Interrupt_Pending == 0) {
        ch[0].DMA_Interrupt_Pending = 1;
        DCSR() |= 0x40;
      }
    }
  }

  const uint8_t base = ivr & 0xF8;
  const uint8_t pri = PRI();
  if ((ga->Line_Interrupt_Pending == 1 && pri == 0) || (ga->Raster_Interrupt_Pending == 1 && pri != 0)) {
    // 2. The raster (or 52-line) interrupt.
    z->Data_Bus = static_cast<uint8_t>(base + 6);
    if (ga->WAIT_Pin == 1 && a13_low) {
      const uint32_t c = ga->Ack_Channel % 3;
      z->Data_Bus = static_cast<uint8_t>(base - 2 * c + 4);
      if (auto_clear) {
        static constexpr uint8_t Keep[3] = {0x3F, 0x5F, 0x6F};
        DCSR() &= Keep[c];
        ch[c].DMA_Interrupt_Pending = 0;
      }
    }
    if (ga->Raster_Interrupt_Pending == 1) Cut_Interrupt_Counter(ga, phase);
    DCSR() |= 0x80;
    ga->Line_Interrupt_Pending = 0;
    ga->Raster_Interrupt_Pending = 0;
  } else {
    // 3. The first pending DMA channel, 2 before 1 before 0; with none the bus keeps
    // its byte.
    for (int c = 2; c >= 0; --c) {
      if (ch[c].DMA_Interrupt_Pending != 1) continue;
      z->Data_Bus = static_cast<uint8_t>(base + 4 - 2 * c);
      if (auto_clear) {
        ch[c].DMA_Interrupt_Pending = 0;
        DCSR() &= static_cast<uint8_t>(~Interrupt_Bit(static_cast<uint32_t>(c)));
        if (c == 1 && ga->WAIT_Pin == 1 && a13_low) ga->Ack_Vector_Pending = 1;
        if (c == 0 && a13_low) {
          if (ga->WAIT_Pin == 1) {
            ga->Ack_Vector_Pending = 1;
          } else if (phase == 2) {
            ga->Ack_Channel = 1;
            ga->Ack_Vector_Pending = 1;
          }
        }
      }
      break;
    }
  }
  // 4.
  if (ASIC_DMA_Interrupt_Pending(ga)) DCSR() &= 0x7F;
}

// /IORQ went high with an acknowledged interrupt still asserted: /INT is released, and
// the next source, if any, is presented at once.
void Plus_Release_INT(GateArrayState* ga) {
  ga->INT_Pin = 1;
  if (ga->Raster_Interrupt_Pending == 1 || ASIC_DMA_Interrupt_Pending(ga)) {
    ga->INT_Pin = 0;
    ga->Interrupt_Acknowledged = 0;
  }
}

// The first tick of a Plus I/O cycle. An input that no chip answers leaves the bus as
// it was.
void Plus_Serve_IO(GateArrayState* ga, Z80State* z, uint32_t phase) {
  ga->IO_Cycle_Served = 1;
  if (z->M1_Pin == 0) {
    Acknowledge(ga, z, phase);
    return;
  }
  const uint32_t* a = z->Address_Pins;
  if (a[15] == 0) {
    GA_Write_RAM_Configuration(ga, z->Data_Bus);
    // An input with A11 high also reaches the register, with the byte on the bus.
    if (a[14] == 1 && (z->RD_Pin == 1 || a[11] == 1)) {
      GA_Write_Register(ga, z->Data_Bus);
      // A colour written the classic way lands in the page's palette.
      ASIC_Colour_Refresh = true;
    }
  }
  if (a[13] == 0) {
    ga->Upper_ROM_Number = z->Data_Bus;
    ga->Upper_ROM_Pointer = ASIC_Get_Upper_ROM_Pointer(ga, z->Data_Bus);
  }
  if (z->RD_Pin == 0 && core::ID_Emulator.load(std::memory_order_relaxed) == 1 && Z80_Address_Bus(z) == 0xFEFE) {
    z->Data_Bus = 0x78;
  }
}

// The Plus I/O cycle, decoded once per /IORQ low period; the quiet outcomes stay at the
// call site. `ioSeen`: an I/O cycle may have set the fields cleared once /IORQ is high
// (they are only set while it is low); a slice starts with it set.
template <uint32_t Phase>
inline __attribute__((always_inline)) void Plus_Decode_IO(GateArrayState* ga, Z80State* z, bool& ioSeen) {
  if (z->IORQ_Pin != 0) {
    if (ioSeen) {
      ioSeen = false;
      ga->IO_Cycle_Served = 0;
      PPI_8255.Access_Done = 0;
      ga->DMA_PSG_Conflict = 0;
      ga->Ack_Vector_Pending = 0;
      ga->Ack_Channel = 0;
      // The OUT whose wait replayed a DMA step is over: the phase-6 copies start again.
      ga->DMA_IO_Collision = 0;
    }
    if (ga->Interrupt_Acknowledged == 1 && ga->INT_Pin == 0) Plus_Release_INT(ga);
    return;
  }
  ioSeen = true;
  if (ga->IO_Cycle_Served == 0) Plus_Serve_IO(ga, z, Phase);
}

// What a Plus tick keeps between ticks. A single tick (no run) checks everything.
struct PlusTickContext {
  uint8_t Instruction_Done;  // the caller's flag, kept here and handed back at the end
  MonitorRun* Run;  // null: the monitor takes the tick on its own
  bool FDC_Quiet;   // see Machine_FDC_Tick (a slice: Machine_FDC_Run_Tick)
  bool Drives;      // a floppy controller is fitted: looked up at each phase 0
  bool Tape;        // the machine has a cassette port (the 464 Plus, a classic model)
  bool IO_Seen;     // see Plus_Decode_IO
  // Sub-pixels 1..7 of a byte whose inputs stay put are held back and drawn together
  // (ASIC_Pixel_Render_Held) on its last tick, or earlier when an input changes, the
  // processor writes into the register page, or the slice ends: Held counts the ticks
  // held, Held_Black whether a sync blanked them. The VSYNC window they met is the one
  // the record holds: only a fetch moves it, and no byte is held over a fetch.
  bool Holding;
  uint32_t Held;
  uint32_t Held_Black;
};

// Draws the ticks held back so far; the next ones take the pixel stage tick by tick.
// The context is handed over field by field so that a slice can keep it in registers.
[[gnu::noinline]] void Plus_Render_Held(GateArrayState* ga, MonitorRun* run, uint32_t held, uint32_t black) {
  ASIC_Pixel_Render_Held(ga, run, held, black != 0, ga->VSYNC_Blank);
}
inline __attribute__((always_inline)) void Plus_Draw_Held(GateArrayState* ga, PlusTickContext& t) {
  Plus_Render_Held(ga, t.Run, t.Held, t.Held_Black);
  t.Holding = false;
}

// The floppy controller's tick: a slice's quiet controller reads the processor's own
// /IORQ (Machine_FDC_Run_Microsecond_Start makes sure it is the one linked).
template <bool Sliced>
inline __attribute__((always_inline)) void Plus_FDC_Tick(PlusTickContext& t, const Z80State* z, uint32_t busTick) {
  if constexpr (Sliced) {
    Machine_FDC_Run_Tick(&t.FDC_Quiet, z->IORQ_Pin, busTick);
  } else {
    Machine_FDC_Tick(&t.FDC_Quiet, busTick);
  }
}

inline __attribute__((always_inline)) uint32_t Plus_Sync_Black(const CRTCState* crtc) {
  return (crtc->VSYNC | crtc->HSYNC | crtc->Type3_Blank) != 0 ? 1u : 0u;
}

// After a phase that may move a sync: the held ticks met the inputs before it, so they
// are drawn now if it moved any.
inline __attribute__((always_inline)) void Plus_Check_Held(GateArrayState* ga, const CRTCState* crtc,
                                                           PlusTickContext& t) {
  if (!t.Holding) return;
  // The composite sync the held ticks took is the one their byte's first tick gave.
  if (Plus_Sync_Black(crtc) != t.Held_Black || ((ga->HSYNC_Out ^ ga->VSYNC_Out) ^ 1u) != ga->Composite_Sync) {
    Plus_Draw_Held(ga, t);
  }
}

// Whether the rest of the byte just started can be held back: nothing of it can change
// on its own (no live sprite on a drawn line, no attribute change due, no sprite being
// rewritten, no mode change under way, the composite sync steady and the run taking
// its level) and the run has room. `sync`: the composite sync of the byte's first tick.
// `Known`: that tick took the byte in the laid-out way, which leaves the byte taken and
// its first sub-pixel drawn.
template <bool Known>
inline __attribute__((always_inline)) bool Plus_Can_Hold(GateArrayState* ga, const MonitorRun* run, uint32_t sync) {
  if (sync != run->Level || run->End - run->Next < 7) return false;
  if constexpr (!Known) {
    if (ga->Sub_Pixel_Index != 1 || ga->Byte_Pending != 0) return false;
  }
  if ((ga->Transition_Active | ga->Sprite_Commit_Request) != 0 || ga->Rewritten_Sprite != None) return false;
  if (ga->DISPEN_Latched != 1 || ga->VSYNC_Blank) return true;
  if (ASIC_Sprite_Rows.Line != static_cast<uint32_t>(ga->Sprite_Line)) ASIC_Sprite_Rows_Update(ga);
  return ASIC_Sprite_Rows.Live == 0;
}

// The read of a Plus memory cycle not yet served: ROM and plain RAM here, the page,
// cartridge pages and banked RAM by the map.
inline __attribute__((always_inline)) void Plus_Serve_Read(GateArrayState* ga, Z80State* z) {
  const uint16_t a = Z80_Address_Bus(z);
  const uint32_t block = a >> 14u;
  if (block == 3 && ga->Upper_ROM_Enabled) {
    z->Data_Bus = ga->Upper_ROM_Pointer[a & 0x3FFF];
  } else if ((ga->RAM_Configuration & 7) == 0 && (block != 1 || ga->ASIC_Page_Open == 0) &&
             ((block != ga->Lower_ROM_Position && block != 0) || ga->Lower_ROM_Enabled == 0)) {
    z->Data_Bus = EmulatedMemory.Base_RAM[a];
  } else {
    z->Data_Bus = ASIC_Read_Memory(ga, a);
  }
  if (ga->Rewritten_Sprite != None) {
    const uint32_t k = ga->Sub_Pixel_Index;
    if (k > 0 && k <= 8) ga->Sprite_Present[k - 1] = 0;
  }
  ga->Memory_Cycle_Served = 1;
}

// The write of a Plus memory cycle not yet served, once its strobe is down or, into the
// open page, one tick ahead of it (an odd phase); a refresh cycle writes nothing.
template <bool OddPhase>
[[gnu::noinline]] void Plus_Serve_Write(GateArrayState* ga, Z80State* z) {
  const uint16_t address = Z80_Address_Bus(z);
  if (OddPhase && ga->ASIC_Page_Open && z->RFSH_Pin != 0 && (address >> 14) == 1 && address != 0x6801) {
    GA_Write_Memory(ga, address, z->Data_Bus);
    if (address < 0x5000) {
      ga->Memory_Cycle_Served = 1;
    } else {
      ga->Sprite_Commit_Request = 0;
      if (ga->Pending_Sprite == None && address != 0x6804) ga->Memory_Cycle_Served = 1;
    }
  }
  if (ga->Memory_Cycle_Served == 0 && z->Write_Strobe == 1) {
    GA_Write_Memory(ga, address, z->Data_Bus);
    ga->Memory_Cycle_Served = 1;
    if (ga->ASIC_Page_Open && address == 0x6804) ga->Vertical_Scroll = (Page()[ASIC_SSCR] >> 4) & 7;
    if (ga->Pending_Sprite != None) ASIC_Sprite_Update_On_Write(ga);
  }
}

// The Plus memory cycle, on every tick (odd phases: the tick ahead of the strobe).
// `AfterHalfClock`: an odd tick that follows, in the same run, the half clock that set
// the pins: with /MREQ high that tick has already done what this one would.
template <bool OddPhase, bool AfterHalfClock = false>
inline __attribute__((always_inline)) void Plus_Decode_Memory(GateArrayState* ga, Z80State* z, PlusTickContext& t) {
  if (z->MREQ_Pin != 0) {
    if constexpr (AfterHalfClock) return;
    ga->Memory_Cycle_Served = 0;
    // A sprite whose pixels the Z80 rewrote shows again once the cycle is over.
    if (ga->Rewritten_Sprite != None) ASIC_End_Sprite_Rewrite(ga);
    return;
  }
  if (ga->Memory_Cycle_Served != 0) return;
  // A write into the open page may change what held sub-pixels showed: they are drawn
  // first (the access below writes when it gets past its own first test).
  if (t.Holding && z->RD_Pin != 0 && ga->ASIC_Page_Open &&
      ((OddPhase && z->RFSH_Pin != 0) || z->Write_Strobe == 1) && (Z80_Address_Bus(z) >> 14) == 1) {
    Plus_Draw_Held(ga, t);
  }
  if (z->RD_Pin == 0) {
    Plus_Serve_Read(ga, z);
  } else if ((OddPhase && ga->ASIC_Page_Open && z->RFSH_Pin != 0) || z->Write_Strobe == 1) {
    Plus_Serve_Write<OddPhase>(ga, z);
  }
}

// One Plus tick at a phase known when it is compiled, after the instruction boundary.
// `MaybeFirst`: the tick may be the first of a slice call, the only one that can meet
// the frame flag of the tick before it. `Known`: the tick follows, in the same run, the
// phase-4 tick of its microsecond (the byte fetched there sets the sub-pixel).
// `Sliced`: the tick belongs to a slice, whose monitor run is t.Run. `Settle`: the tick
// moves the record's phase on and counts its half clock; the ticks of a whole
// microsecond leave both to the microsecond's end. Returns whether the tick may have
// ended a frame (the monitor took it outside a run).
template <uint32_t Phase, bool MaybeFirst = true, bool Known = false, bool Sliced = true, bool Settle = true>
inline __attribute__((always_inline)) bool Plus_Tick(GateArrayState* ga, PlusTickContext& t) {
  t.Instruction_Done = 0;

  Z80State* z = &Z80_Cpu;
  CRTCState* crtc = &CRTC_Chip;

  if constexpr ((Phase & 1) == 0) {
    if (z->IORQ_Pin == 0 && z->Address_Pins[11] == 0) {
      if (z->IO_Strobe == 1) PPI_Bus_Access(&PPI_8255);
      // An OUT to the PPI that had to wait: the DMA step of this microsecond is run
      // again, knowing the Z80 holds the PPI.
      if (z->IO_Write_Wait == 1) {
        z->IO_Write_Wait = 0;
        ga->DMA_IO_Collision = z->Prefix_State != 0 ? 2 : 1;
        if (ga->DMA_Active == 1) {
          ASIC_DMA_Restore_Channels(ga);
          ASIC_DMA_Step(ga, ga->DMA_IO_Collision);
        }
      }
    }
    ga->CLK_Pin ^= 1u;
    if constexpr (Settle) Machine_Bump(Counter_CPU_Half_Clocks);
    t.Instruction_Done = Z80_Clock_Step_Inline(z, &Plus_Unknown_Opcode) != 0 ? 1 : 0;
    Plus_Decode_IO<Phase>(ga, z, t.IO_Seen);
  }
  Plus_Decode_Memory<(Phase & 1) != 0, (Phase & 1) != 0 && !MaybeFirst>(ga, z, t);
  ++ga->Line_Tick_Count;

  if constexpr (MaybeFirst) {
    if (Frame_Done.load(std::memory_order_relaxed) == 1) Key_Scan_Matrix(Keyboard_Matrix);
  }

  if constexpr (Phase == 0) {
    Machine_Microsecond_Start(ga);
    t.Drives = core::Drive_Interface_Active.load(std::memory_order_relaxed) != 0;
    if constexpr (Sliced) {
      if (t.Drives) Machine_FDC_Run_Microsecond_Start(&t.FDC_Quiet);
    } else {
      Machine_FDC_Microsecond_Start(&t.FDC_Quiet, false);
    }
    if (t.Drives) Plus_FDC_Tick<Sliced>(t, z, 1);
    if (t.Tape) Tape_Tick(&Tape_Deck);
    CRTC_Type3_Step(crtc, &ga->ASIC_Unlocked, &ga->CRTC_Line_Start);
  } else if constexpr (Phase == 4) {
    if (t.Drives) Plus_FDC_Tick<Sliced>(t, z, 0);
    // The microsecond's phase 0 (run before it when Known) set the first fetch half.
    ASIC_Fetch_Video_Byte<Known ? 0 : -1>(ga, crtc);
    ASIC_Count_HSYNC_Interrupt(ga);
    if (ga->CRTC_Line_Start == 1) ga->Line_Tick_Count = 0;
    ga->Sprite_Line = crtc->ASIC_Line & 0x1FF;
  } else if constexpr (Phase == 6) {
    if (crtc->HSYNC == 1) Raster_Match(ga, crtc, z, Phase);
    // The copy is only put back while the engine runs, and the engine only starts here
    // on a line request: with neither, the copy waits for the next phase 6.
    const bool engine = ga->DMA_Active == 1 || ga->DMA_Line_Request == 1;
    if (engine && ga->DMA_IO_Collision == 0) ASIC_DMA_Save_Channels(ga);
    if (ga->DMA_Holdoff != 0 && ga->DMA_Active == 0) --ga->DMA_Holdoff;
    if (engine) ASIC_DMA_Step(ga, 0);
  } else if constexpr (Phase == 8) {
    ga->Fetch_Half = 1;
    ga->Clock_1MHz = 0;
    if (t.Drives) Plus_FDC_Tick<Sliced>(t, z, 1);
    PSG_Clock_Tick(&PSG_AY);
    CRTC_Type3_Step(crtc, &ga->ASIC_Unlocked, &ga->CRTC_Line_Start);
    // The CRTC's HSYNC has just started: a new line for the DMA.
    if (crtc->HSYNC_Running == 1) {
      if (ga->DMA_Holdoff == 0) ga->DMA_Line_Request = 1;
      if ((DCSR() & 0x70) != 0) Raster_Match(ga, crtc, z, Phase);
    }
  } else if constexpr (Phase == 9) {
    if (ga->DMA_Interrupt_Request == 1) ga->DCSR_Latch = DCSR();
  } else if constexpr (Phase == 10) {
    if (ga->DMA_Interrupt_Request == 1) {
      if ((Z80_Address_Bus(z) & 0x2000) == 0) DCSR() = ga->DCSR_Latch;  // A13 low
      const uint8_t d = DCSR();
      if (d & 0x10) ga->DMA[2].DMA_Interrupt_Pending = 1;
      if (d & 0x20) ga->DMA[1].DMA_Interrupt_Pending = 1;
      if (d & 0x40) ga->DMA[0].DMA_Interrupt_Pending = 1;
    }
  } else if constexpr (Phase == 11) {
    // The ASIC moves the CRTC's HSYNC pin here.
    if (crtc->HSYNC_Running == 1) crtc->HSYNC = 1;
    if (crtc->HSYNC_End_Flag == 1) {
      crtc->HSYNC = 0;
    } else if (crtc->HSYNC == 1) {
      Raster_Match(ga, crtc, z, Phase);
    }
  } else if constexpr (Phase == 12) {
    ga->WAIT_Pin = 1 - ga->DMA_PSG_Conflict;
    if (t.Drives) Plus_FDC_Tick<Sliced>(t, z, 0);
    ASIC_Fetch_Video_Byte<Known ? 1 : -1>(ga, crtc);
    ASIC_Count_HSYNC_Interrupt(ga);
  } else if constexpr (Phase == 14) {
    if (ga->DMA_Interrupt_Request == 1) {
      if ((DCSR() & 0x70) != 0) ga->INT_Pin = 0;
      ga->DMA_Interrupt_Request = 0;
    }
  }

  if constexpr (Settle) ga->Phase = (Phase + 1) & 15u;
  // The CRTC's HSYNC moves only at phases 0, 8 and 11, and the fetches of phases 4 and
  // 12 raise HSYNC_Out only with it: inside a slice the other ticks find nothing to clear.
  if constexpr (!Sliced || MaybeFirst || Phase == 0 || Phase == 8 || Phase == 11) {
    if (crtc->HSYNC == 0) ga->HSYNC_Out = 0;
  }

  if constexpr (Sliced) {
    // The byte fetched at phase 4 shows its first sub-pixel on that tick.
    constexpr uint32_t I = (Phase + 4) & 7u;
    if constexpr (Phase == 0 || Phase == 8 || Phase == 11) Plus_Check_Held(ga, crtc, t);
    if constexpr (I == 0) {
      if (t.Holding) Plus_Draw_Held(ga, t);
    }
    if (t.Holding) {
      ++t.Held;
      // What the monitor's quiet tick does to the frame flag.
      if constexpr (MaybeFirst) Frame_Done.store(0, std::memory_order_relaxed);
      if constexpr (I == 7) {
        // Held since sub-pixel 1: the whole rest of the byte.
        ASIC_Pixel_Render_Held_Byte(ga, t.Run, t.Held_Black != 0, ga->VSYNC_Blank);
        t.Holding = false;
      }
      return false;
    }
    const bool outside = ASIC_Pixel_Tick_At<I, MaybeFirst, Known>(ga, &Monitor, crtc, t.Run);
    if constexpr (I == 0) {
      if (Plus_Can_Hold<Known>(ga, t.Run, ga->Composite_Sync)) {
        t.Holding = true;
        t.Held = 0;
        t.Held_Black = Plus_Sync_Black(crtc);
      }
    }
    return outside;
  } else {
    ASIC_Pixel_Tick(ga, &Monitor, crtc->Type3_Blank, nullptr);
    return true;
  }
}

// One Plus tick at the Gate Array's current phase.
template <uint32_t... P>
inline void Plus_Tick_At(uint32_t phase, GateArrayState* ga, PlusTickContext& t, std::integer_sequence<uint32_t, P...>) {
  ((phase == P ? (Plus_Tick<P, true, false, false>(ga, t), 0) : 0), ...);
}

// One tick of the classic machine with CRTC type 4 after the instruction boundary.
inline __attribute__((always_inline)) void Type4_Tick(GateArrayState* ga, uint8_t* instructionDone,
                                                      uint16_t* unknownOpcode, MonitorRun* run,
                                                      bool* fdcQuiet) {
  *instructionDone = 0;

  Z80State* z = &Z80_Cpu;
  CRTCState* crtc = &CRTC_Chip;
  const uint32_t phase = ga->Phase;

  if ((phase & 1) == 0) Classic_CPU_Half_Clock(ga, z, instructionDone, unknownOpcode);

  if (Frame_Done.load(std::memory_order_relaxed) == 1) Key_Scan_Matrix(Keyboard_Matrix);

  switch (phase) {
    case 0:
      Machine_Microsecond_Start(ga);
      Machine_FDC_Microsecond_Start(fdcQuiet, run != nullptr);
      Machine_FDC_Tick(fdcQuiet, 1);
      Tape_Tick(&Tape_Deck);
      CRTC_Type4_Step(crtc);
      break;
    case 4:
      Machine_FDC_Tick(fdcQuiet, 0);
      GA_Fetch_Video_Byte(ga);
      break;
    case 8:
      ga->Fetch_Half = 1;
      ga->Clock_1MHz = 0;
      PSG_Clock_Tick(&PSG_AY);
      CRTC_Type4_Step(crtc);
      GA_Count_HSYNC_Interrupt(ga);
      Machine_FDC_Tick(fdcQuiet, 1);
      break;
    case 12:
      // This CRTC's HSYNC pin rises here and falls at phase 13.
      if (crtc->HSYNC_Running == 1) crtc->HSYNC = 1;
      ga->WAIT_Pin = 1;
      GA_Fetch_Video_Byte(ga);
      Machine_FDC_Tick(fdcQuiet, 0);
      break;
    case 13:
      if (crtc->HSYNC_End_Flag == 1) {
        crtc->HSYNC = 0;
        GA_Count_HSYNC_Interrupt(ga);
      }
      break;
    default:
      break;
  }

  ga->Phase = (phase + 1) & 15u;
  if (crtc->HSYNC == 0) ga->HSYNC_Out = 0;

  GA_Pixel_Stage_CRTC_4(ga);
  if (run != nullptr) {
    GA_Pixel_Output_Run(ga, &Monitor, run);
  } else {
    GA_Pixel_Output(ga, &Monitor);
  }
}

uint32_t Type4_Run_Slice(uint32_t ticks, uint8_t* instructionDone, uint16_t* unknownOpcode, bool* paused) {
  GateArrayState* ga = &Gate_Array;
  const uint16_t unknown = *unknownOpcode;
  MonitorRun run{};
  Monitor_Begin_Run(&Monitor, &run);
  bool fdcQuiet = false;  // see Machine_FDC_Tick
  uint32_t n = 0;
  while (n < ticks) {
    if (*instructionDone == 1) {
      // A machine image taken here must see every pixel and count of the run.
      if (Internal_Data_Request.load(std::memory_order_relaxed) == 1) Monitor_End_Run(&Monitor, &run);
      if (Machine_Serve_Instruction_Boundary()) {
        *paused = true;
        break;
      }
    }
    Type4_Tick(ga, instructionDone, unknownOpcode, &run, &fdcQuiet);
    ++n;
    if (Frame_Done.load(std::memory_order_relaxed) == 1 || *unknownOpcode != unknown) break;
  }
  Monitor_End_Run(&Monitor, &run);
  return n;
}

// What ends a Plus slice early: the machine paused, a frame ended, or the Z80 met
// another unknown opcode. The caller sees each of these exactly as it would tick by tick.
// The monitor run lives with the caller: nothing takes this record's address, so the
// whole microseconds keep it in registers.
struct PlusSlice {
  uint16_t Unknown_At_Start;
  uint32_t Ticks_Run;
  bool Paused;
  MonitorRun* Run;
  PlusTickContext Tick;
};

// The work an instruction boundary may have: a pause or a machine image asked for. One
// look at both requests spares the call on the boundaries that have none.
inline __attribute__((always_inline)) bool Plus_Boundary_Work_Asked() {
  return (Pause_Request.load(std::memory_order_relaxed) | Internal_Data_Request.load(std::memory_order_relaxed)) != 0;
}

// One tick of a slice; false when the slice must end after it (or, paused, before it).
// `Settle` as for Plus_Tick; without it the caller also counts the tick.
template <uint32_t Phase, bool MaybeFirst = true, bool Known = false, bool Settle = true>
inline __attribute__((always_inline)) bool Plus_Slice_Tick(GateArrayState* ga, PlusSlice& s) {
  // Only a half clock (even phase) ends an instruction, so a later even tick of the slice
  // follows an odd one that left the flag at 0.
  if ((MaybeFirst || (Phase & 1) != 0) && s.Tick.Instruction_Done == 1 && Plus_Boundary_Work_Asked()) {
    // A machine image taken here must see the phase of this tick.
    if constexpr (!Settle) ga->Phase = Phase;
    // A machine image taken here must see every pixel and count of the run.
    if (Internal_Data_Request.load(std::memory_order_relaxed) == 1) {
      if (s.Tick.Holding) Plus_Draw_Held(ga, s.Tick);
      Monitor_End_Run(&Monitor, s.Run);
    }
    if (Machine_Serve_Instruction_Boundary()) {
      s.Paused = true;
      return false;
    }
  }
  const bool outside = Plus_Tick<Phase, MaybeFirst, Known, true, Settle>(ga, s.Tick);
  if constexpr (Settle) ++s.Ticks_Run;
  // Only the processor's half clocks (even phases) meet unknown opcodes.
  if constexpr ((Phase & 1) == 0) {
    if (Plus_Unknown_Opcode != s.Unknown_At_Start) return false;
  }
  return !outside || Frame_Done.load(std::memory_order_relaxed) == 0;
}

// A whole microsecond from phase 0; false when the slice ended inside it. The record's
// phase, the tick count and the half-clock counter are settled once, where it ends.
template <uint32_t... P>
inline __attribute__((always_inline)) bool Plus_Microsecond(GateArrayState* ga, PlusSlice& s,
                                                            std::integer_sequence<uint32_t, P...>) {
  uint32_t stop = 16;  // the tick that ended the slice
  const bool whole = ((Plus_Slice_Tick<P, P == 0, P >= 4, false>(ga, s) || (stop = P, false)) && ...);
  // A pause ends the slice before its tick, anything else after it.
  const uint32_t ran = whole ? 16u : stop + (s.Paused ? 0u : 1u);
  ga->Phase = ran & 15u;
  s.Ticks_Run += ran;
  // The half clocks are the even phases run: 0, 2, ... below `ran`.
  Counter_CPU_Half_Clocks.store(Counter_CPU_Half_Clocks.load(std::memory_order_relaxed) + (ran + 1) / 2,
                                std::memory_order_relaxed);
  return whole;
}

// The whole microseconds of a slice, on a copy of the record that stays in registers.
[[gnu::noinline]] bool Plus_Run_Microseconds(GateArrayState* ga, uint32_t ticks, PlusSlice& slice) {
  PlusSlice s = slice;
  bool go = true;
  while (ticks - s.Ticks_Run >= 16) {
    if (!Plus_Microsecond(ga, s, std::make_integer_sequence<uint32_t, 16>{})) {
      go = false;
      break;
    }
  }
  slice = s;
  return go;
}

template <uint32_t... P>
inline bool Plus_Slice_Tick_At(uint32_t phase, GateArrayState* ga, PlusSlice& s, std::integer_sequence<uint32_t, P...>) {
  bool go = true;
  ((phase == P ? (go = Plus_Slice_Tick<P>(ga, s), 0) : 0), ...);
  return go;
}

void Plus_Run_Slice(GateArrayState* ga, uint32_t ticks, PlusSlice& s) {
  constexpr auto Phases = std::make_integer_sequence<uint32_t, 16>{};
  // Up to the next microsecond, then whole microseconds, then the rest, tick by tick.
  while (s.Ticks_Run < ticks && (ga->Phase & 15u) != 0) {
    if (!Plus_Slice_Tick_At(ga->Phase & 15u, ga, s, Phases)) return;
  }
  if (!Plus_Run_Microseconds(ga, ticks, s)) return;
  while (s.Ticks_Run < ticks) {
    if (!Plus_Slice_Tick_At(ga->Phase & 15u, ga, s, Phases)) return;
  }
}

// The 464 Plus has a cassette port, and so has a classic model run on the ASIC.
inline bool Plus_Has_Tape() {
  const uint8_t machine = core::Machine_Type.load(std::memory_order_relaxed);
  return machine == core::Machine_464Plus || machine <= core::Machine_CPC6128;
}

}  // namespace

void ASIC_Machine_Step(GateArrayState* ga, uint8_t* instructionDone, uint16_t* unknownOpcode) {
  if (*instructionDone == 1 && Machine_Serve_Instruction_Boundary()) return;
  Plus_Unknown_Opcode = unknownOpcode != nullptr ? *unknownOpcode : 0;
  PlusTickContext t{*instructionDone, nullptr, false,
                    core::Drive_Interface_Active.load(std::memory_order_relaxed) != 0, Plus_Has_Tape(), true,
                    false, 0, 0};
  Plus_Tick_At(ga->Phase & 15u, ga, t, std::make_integer_sequence<uint32_t, 16>{});
  *instructionDone = t.Instruction_Done;
  if (unknownOpcode != nullptr) *unknownOpcode = Plus_Unknown_Opcode;
}

void GA_Machine_Step_CRTC_4(GateArrayState* ga, uint8_t* instructionDone, uint16_t* unknownOpcode) {
  if (*instructionDone == 1 && Machine_Serve_Instruction_Boundary()) return;
  bool fdcQuiet = false;
  Type4_Tick(ga, instructionDone, unknownOpcode, nullptr, &fdcQuiet);
}

uint32_t ASIC_Run_Slice(uint32_t ticks, uint8_t* instructionDone, uint16_t* unknownOpcode, bool* paused) {
  GateArrayState* ga = &Gate_Array;
  MonitorRun run{};
  PlusSlice s{*unknownOpcode, 0, false, &run, {}};
  Plus_Unknown_Opcode = *unknownOpcode;
  s.Tick = PlusTickContext{*instructionDone, &run, false,
                           core::Drive_Interface_Active.load(std::memory_order_relaxed) != 0, Plus_Has_Tape(),
                           true, false, 0, 0};
  // A state image may have been loaded since the last call.
  ASIC_Sprite_Rows_Drop();
  ASIC_Colour_Refresh = true;
  Monitor_Begin_Run(&Monitor, &run);
  Plus_Run_Slice(ga, ticks, s);
  if (s.Tick.Holding) Plus_Draw_Held(ga, s.Tick);
  Monitor_End_Run(&Monitor, &run);
  *instructionDone = s.Tick.Instruction_Done;
  *unknownOpcode = Plus_Unknown_Opcode;
  *paused = s.Paused;
  return s.Ticks_Run;
}

uint32_t GA_Run_Slice_CRTC_4(uint32_t ticks, uint8_t* instructionDone, uint16_t* unknownOpcode, bool* paused) {
  return Type4_Run_Slice(ticks, instructionDone, unknownOpcode, paused);
}
