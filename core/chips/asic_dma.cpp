#include "core/chips/asic_dma.h"

#include <cstring>

#include "core/chips/asic.h"
#include "core/chips/memory.h"
#include "core/chips/psg.h"
#include "core/z80/z80.h"

namespace {

using Channel = GateArrayState::DMAChannel;

inline uint8_t& DCSR() { return EmulatedMemory.ASIC_Page[ASIC_DCSR]; }

inline uint8_t Interrupt_Bit(uint32_t c) { return static_cast<uint8_t>(0x40 >> c); }  // 6, 5, 4

inline bool Servable(const Channel& ch) {
  return ch.DMA_Enabled && ch.DMA_State != DMA_State_Line_Done && ch.DMA_Pause_Counted == 0;
}

// The line's DMA work is over: pauses count again next line, finished channels fetch
// again, stop requests take effect.
void End_Of_Line(GateArrayState* ga) {
  for (Channel& ch : ga->DMA) {
    ch.DMA_Pause_Counted = 0;
    if (ch.DMA_State == DMA_State_Line_Done) ch.DMA_State = DMA_State_Fetch;
    if (ch.DMA_Stop_Request) {
      ch.DMA_Enabled = 0;
      if (ch.DMA_State != DMA_State_Pausing) ch.DMA_State = DMA_State_Fetch;
      ch.DMA_Stop_Request = 0;
    }
  }
  ga->DMA_Channel = 0;
  DCSR() &= static_cast<uint8_t>(~0x08);
  ga->DMA_Active = 0;
}

void Apply_Stop_Requests_When_Idle(GateArrayState* ga) {
  if (ga->DMA_Active || ga->DMA_Line_Request) return;
  for (Channel& ch : ga->DMA) {
    if (ch.DMA_Stop_Request) {
      ch.DMA_Enabled = 0;
      ch.DMA_Stop_Request = 0;
    }
  }
}

// One pause tick per line for a pausing channel.
void Pause_Tick(Channel& ch) {
  ch.DMA_Pause_Counted = 1;
  if (ch.DMA_Prescaler_Reload == 1) {
    ch.DMA_Prescaler_Counter = ch.DMA_Prescaler + 1;
    ch.DMA_Prescaler_Reload = 0;
    if (!ch.DMA_Prescaler_Zero && ch.DMA_Pause_Count != 1) --ch.DMA_Pause_Count;
  } else if (ch.DMA_Prescaler_Reload == 2) {
    ch.DMA_Prescaler_Reload = 1;
  }
  if (ch.DMA_Prescaler_Counter != 0) --ch.DMA_Prescaler_Counter;
  if (ch.DMA_Prescaler_Counter == 0) {
    if (ch.DMA_Pause_Count != 0) --ch.DMA_Pause_Count;
    if (ch.DMA_Pause_Count != 0) {
      ch.DMA_Prescaler_Counter = ch.DMA_Prescaler + 1;
    } else {
      ch.DMA_State = DMA_State_Line_Done;
    }
  }
}

// STOP / INT / LOOP, REPEAT and PAUSE, in that order, from one word.
void Execute_Control(GateArrayState* ga, Channel& ch, uint32_t c, uint32_t i) {
  if (i & 0x4000) {
    if (i & 0x20) {
      ch.DMA_Stop_Request = 1;
      DCSR() &= static_cast<uint8_t>(~(1u << c));
      ch.DMA_State = DMA_State_Line_Done;
    }
    if (i & 0x10) {
      DCSR() |= Interrupt_Bit(c);
      ga->DMA_Interrupt_Request = 1;
      ch.DMA_State = DMA_State_Line_Done;
    }
    if (i & 0x01) {
      ch.DMA_State = DMA_State_Loop_Back;
      if (ch.DMA_Loop_Count != 0) --ch.DMA_Loop_Count;
      // The count runs out: fall through to the next word (unless a REPEAT in this
      // word starts a new loop right after it).
      if (ch.DMA_Loop_Count == 0 && (i & 0x2000) == 0) ch.DMA_State = DMA_State_Line_Done;
    } else {
      ch.DMA_State = DMA_State_Line_Done;
    }
  }
  if (i & 0x2000) {
    ch.DMA_Loop_Address = (ch.DMA_Address + 2) & 0xFFFF;
    ch.DMA_Loop_Count = i & 0xFFF;
    if (ch.DMA_State != DMA_State_Loop_Back) ch.DMA_State = DMA_State_Line_Done;
  }
  if (i & 0x1000) {
    const uint32_t n = i & 0xFFF;
    ch.DMA_Pause_Count = n;
    ch.DMA_Prescaler_Reload = 0;
    ch.DMA_Prescaler_Counter = ch.DMA_Prescaler + 1;
    ch.DMA_Pause_Counted = 0;
    ch.DMA_Prescaler_Zero = ch.DMA_Prescaler_Counter == 1 ? 1u : 0u;
    if (n != 0) {
      ch.DMA_State = ch.DMA_State == DMA_State_Loop_Back ? DMA_State_Loop_Back_Then_Pause : DMA_State_Pausing;
    } else {
      ch.DMA_State = DMA_State_Line_Done;
      ch.DMA_Prescaler_Zero = 0;
    }
  }
  switch (ch.DMA_State) {
    case DMA_State_Pausing:
    case DMA_State_Line_Done:
    case DMA_State_Loop_Back:
    case DMA_State_Loop_Back_Then_Pause:
      break;
    default:
      ch.DMA_State = DMA_State_Line_Done;
      break;
  }
}

// LOAD: a sound-register write that takes eight steps, the register written at the
// fifth; a Z80 access to the PPI at the same time lengthens it.
// Returns false while the countdown has only just been armed.
bool Execute_Load(GateArrayState* ga, Channel& ch, uint32_t i, uint32_t kind) {
  const Z80State* z = &Z80_Cpu;
  const bool ppi_cycle = z->IORQ_Pin == 0 && z->Address_Pins[11] == 0 && z->M1_Pin == 1;
  const bool psg_write = ppi_cycle && (z->Data_Bus & 0xC0) == 0x80 && kind != 1;
  ga->DMA_PSG_Conflict = (ppi_cycle && kind != 1 && ch.DMA_State == DMA_State_Sound_Write) ? 1u : 0u;
  if (ch.DMA_PSG_Countdown == 0) {
    ch.DMA_PSG_Countdown = psg_write ? 8 : 7;
    return false;
  }
  // A PPI access met at the countdown's first step lengthens the write by one step, by
  // two when it is a sound-chip write. Only that once: the Z80 is held in its cycle
  // while the conflict lasts, so a lengthening re-armed at every step would never end.
  const bool first_step = ch.DMA_State == DMA_State_Fetched;
  ch.DMA_State = DMA_State_Sound_Write;
  if (first_step && ch.DMA_PSG_Countdown == 7 && ppi_cycle) ch.DMA_PSG_Countdown = psg_write ? 9 : 8;
  --ch.DMA_PSG_Countdown;
  if (ch.DMA_PSG_Countdown == 3) PSG_Write_Register(&PSG_AY, (i >> 8) & 15, static_cast<uint8_t>(i & 0xFF));
  if (ch.DMA_PSG_Countdown == 0) {
    ch.DMA_State = DMA_State_Line_Done;
    ga->DMA_PSG_Done = 1;
  }
  return true;
}

}  // namespace

void ASIC_DMA_Step(GateArrayState* ga, uint32_t kind) {
  // 1. A new line starts the engine from channel 0.
  if (ga->DMA_Line_Request == 1) {
    if (ga->DMA_Active == 0) ga->DMA_Channel = 0;
    ga->DMA_Active = 1;
    ga->DMA_Line_Request = 0;
  }
  if (ga->DMA_Active == 0) return;

  // 2.
  if (ga->DMA_PSG_Done == 1) {
    ga->DMA_PSG_Conflict = 0;
    ga->DMA_PSG_Done = 0;
  }
  ga->DMA_Fetch_Request = 0;

  // 3. Pause ticks.
  for (Channel& ch : ga->DMA) {
    if (ch.DMA_Enabled && ch.DMA_State == DMA_State_Pausing && ch.DMA_Pause_Counted == 0) Pause_Tick(ch);
  }

  // 4. Round robin from DMA_Channel.
  const uint32_t c0 = ga->DMA_Channel % 3;
  uint32_t c = c0;
  if (!Servable(ga->DMA[c])) {
    c = (c0 + 1) % 3;
    if (!Servable(ga->DMA[c])) {
      c = (c0 + 2) % 3;
      const Channel& third = ga->DMA[c];
      if (!(third.DMA_Enabled && third.DMA_State != DMA_State_Line_Done && third.DMA_State != DMA_State_Pausing)) {
        End_Of_Line(ga);
        return;
      }
    }
  }

  // 5. Serve channel c.
  Channel& ch = ga->DMA[c];
  if (!ch.DMA_Enabled || ch.DMA_State == DMA_State_Pausing) return;
  if (ch.DMA_State == DMA_State_Fetch) {
    ch.DMA_State = DMA_State_Fetched;
    ga->DMA_Fetch_Request = 1;
    ga->DMA_Fetch_Channel = static_cast<uint16_t>(c);
    ga->DMA_Channel = static_cast<uint16_t>((c + 1) % 3);
    return;
  }
  DCSR() |= 0x08;
  const uint32_t i = ch.DMA_Instruction & 0xFFFF;
  if (i & 0xF000) {
    Execute_Control(ga, ch, c, i);
  } else if (!Execute_Load(ga, ch, i, kind)) {
    return;  // served again at the next step
  }

  // 6. Next address, or back to the loop start.
  switch (ch.DMA_State) {
    case DMA_State_Pausing:
    case DMA_State_Line_Done:
      ch.DMA_Address = (ch.DMA_Address + 2) & 0xFFFF;
      break;
    case DMA_State_Loop_Back:
      ch.DMA_Address = ch.DMA_Loop_Address;
      ch.DMA_State = DMA_State_Line_Done;
      break;
    case DMA_State_Loop_Back_Then_Pause:
      ch.DMA_Address = ch.DMA_Loop_Address;
      ch.DMA_State = DMA_State_Pausing;
      break;
    default:
      break;
  }

  // 7. A sound write or a pause keeps the channel.
  if (ch.DMA_State == DMA_State_Sound_Write || ch.DMA_State == DMA_State_Pausing) {
    ga->DMA_Channel = static_cast<uint16_t>(c);
  } else {
    ga->DMA_Channel = static_cast<uint16_t>((c + 1) % 3);
  }
}

void ASIC_DMA_Register_Write(GateArrayState* ga, uint16_t a, uint8_t v) {
  uint8_t* page = EmulatedMemory.ASIC_Page;
  const uint16_t o = static_cast<uint16_t>(a - 0x4000);
  if (a == 0x6C0F) {
    const uint8_t dcsr = DCSR();
    for (uint32_t c = 0; c < 3; ++c) {
      Channel& ch = ga->DMA[c];
      if (v & (1u << c)) {
        ch.DMA_Enabled = 1;
        ch.DMA_Stop_Request = 0;
      } else if (dcsr & (1u << c)) {
        ch.DMA_Stop_Request = 1;
      }
      // Writing a raised interrupt bit back as 1 acknowledges it.
      const uint8_t bit = Interrupt_Bit(c);
      if ((v & bit) && (dcsr & bit)) {
        ch.DMA_Interrupt_Pending = 0;
        v = static_cast<uint8_t>(v & ~bit);
      }
    }
    // Bits 4-6 show the pending interrupts only: a 1 written to a bit that was not
    // raised must not make it look raised (the next INT would then also flag it).
    v &= static_cast<uint8_t>(~0x70);
    for (uint32_t c = 0; c < 3; ++c) {
      if (ga->DMA[c].DMA_Interrupt_Pending) v |= Interrupt_Bit(c);
    }
    page[o] = v;
    ASIC_Derive_INT(ga, page[ASIC_PRI]);
    if (!ASIC_DMA_Interrupt_Pending(ga) && ga->Raster_Interrupt_Pending == 0) page[o] |= 0x80;
    Apply_Stop_Requests_When_Idle(ga);
    return;
  }
  if (a > 0x6C0B) return;  // #6C0C-#6C0E: nothing there
  const uint32_t c = (a - 0x6C00) >> 2;
  Channel& ch = ga->DMA[c];
  const uint16_t base = static_cast<uint16_t>(0x2C00 + 4 * c);
  switch (a & 3) {
    case 0:
      page[o] = v & 0xFE;  // instructions are words
      ch.DMA_Address = (static_cast<uint32_t>(page[base + 1]) << 8) + page[base];
      break;
    case 1:
      page[o] = v;
      ch.DMA_Address = (static_cast<uint32_t>(page[base + 1]) << 8) + page[base];
      break;
    case 2:
      page[o] = v;
      ch.DMA_Prescaler = v;
      ch.DMA_Prescaler_Reload = ga->DMA_Line_Request ? 2 : 1;
      break;
    default:  // #6C03, #6C07, #6C0B: not stored
      break;
  }
}

void ASIC_DMA_Rebuild(GateArrayState* ga) {
  const uint8_t* page = EmulatedMemory.ASIC_Page;
  for (uint32_t c = 0; c < 3; ++c) {
    Channel& ch = ga->DMA[c];
    const uint16_t base = static_cast<uint16_t>(0x2C00 + 4 * c);
    ch.DMA_Address = (static_cast<uint32_t>(page[base + 1]) << 8) + page[base];
    ch.DMA_Prescaler = page[base + 2];
  }
  uint8_t dcsr = DCSR();
  for (uint32_t c = 0; c < 3; ++c) {
    Channel& ch = ga->DMA[c];
    if (dcsr & (1u << c)) {
      ch.DMA_Enabled = 1;
      ch.DMA_Stop_Request = 0;
    }
    if (ch.DMA_Interrupt_Pending) dcsr |= Interrupt_Bit(c);
  }
  ASIC_Derive_INT(ga, page[ASIC_PRI]);
  if (!ASIC_DMA_Interrupt_Pending(ga) && ga->Raster_Interrupt_Pending == 0) dcsr |= 0x80;
  DCSR() = dcsr;
  Apply_Stop_Requests_When_Idle(ga);
}

void ASIC_DMA_Reset(GateArrayState* ga) {
  std::memset(ga->DMA, 0, sizeof ga->DMA);
  std::memset(ga->DMA_Saved, 0, sizeof ga->DMA_Saved);
  ga->DMA_Active = 0;
  ga->DMA_Line_Request = 0;
  ga->DMA_Channel = 0;
  ga->DMA_Fetch_Request = 0;
  ga->DMA_Fetch_Channel = 0;
  ga->DMA_Interrupt_Request = 0;
  ga->DMA_PSG_Conflict = 0;
  ga->DMA_PSG_Done = 0;
  ga->DMA_IO_Collision = 0;
  ga->DMA_Second_Byte_Pending = 0;
  ga->DMA_Second_Byte = 0;
}
