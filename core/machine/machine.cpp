#include "core/machine/machine.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "core/Core.h"
#include "core/chips/crtc.h"
#include "core/chips/ga_pixel_stage.h"
#include "core/chips/gate_array.h"
#include "core/chips/keyboard.h"
#include "core/chips/monitor.h"
#include "core/chips/ppi.h"
#include "core/chips/psg.h"
#include "core/config.h"
#include "core/disk/fdc.h"
#include "core/machine/machine_internal.h"
#include "core/machine/sna.h"
#include "core/media/tape.h"
#include "core/util.h"
#include "core/z80/z80.h"

std::atomic<uint32_t> Pause_Request{0};
// Set with release when the machine stops and read with acquire: whoever sees the pause
// also sees everything the machine wrote before it (memory, sound rings, frame).
std::atomic<uint32_t> Emulation_Paused{0};
std::atomic<uint32_t> Internal_Data_Request{0};
std::atomic<uint32_t> Internal_Data_Served{0};

Internal_Data_Get_Function Snapshot_Get_Internal_Data_Hook = Snapshot_Get_Internal_Data;
Internal_Data_Set_Function Snapshot_Set_Internal_Data_Hook = Snapshot_Set_Internal_Data;

char16_t Debug_Message_Buffer[Debug_Message_Chars] = {};

namespace {

uint8_t* Internal_Data_Buffer = nullptr;
uint32_t Internal_Data_Length = 0;

uint32_t Write_Internal_Data(uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr) return 0;
  if (Snapshot_Get_Internal_Data_Hook != nullptr) return Snapshot_Get_Internal_Data_Hook(buffer, length);
  std::memset(buffer, 0, length);
  return 0;
}

template <int Type>
inline void CRTC_Step() {
  if constexpr (Type == 0) {
    CRTC_Type0_Step(&CRTC_Chip);
  } else if constexpr (Type == 1) {
    CRTC_Type1_Step(&CRTC_Chip);
  } else {
    CRTC_Type2_Step(&CRTC_Chip);
  }
}

// What a tick of a slice keeps between ticks. A single tick (Core_Execute_Emulation) has
// no run and checks everything.
struct TickContext {
  uint8_t* Instruction_Done;  // the caller's flag: read when a run starts, written when it ends
  uint16_t* Unknown_Opcode;
  MonitorRun* Run;  // null: the monitor takes the tick on its own
  bool FDC_Quiet;  // see Machine_FDC_Tick
  const uint32_t* Colours;  // the monitor's host colours, looked up each microsecond
  // A byte whose inputs stay put is held back from its first sub-pixel and drawn whole
  // (GA_Pixel_Render_Held_Byte) on its last tick, or earlier when an input changes or the
  // slice ends (GA_Pixel_Render_Held). A slice that starts inside a byte holds the rest
  // of it. The ticks held run from the Gate Array's Sub_Pixel_Index to the tick before
  // the one in hand; Held_Blank is the VSYNC window they saw.
  bool Holding;
  uint32_t Held_Blank;
  uint32_t Held_Black;  // a CRTC sync pin was active: the held ticks show black
  uint32_t Held_Sync;   // the Gate Array's HSYNC xor VSYNC output they met (the run's level)
  // What GA_Pixel_Render_Held_Byte keeps between the bytes it draws.
  GA_Host_Row Shown;
  GA_Decoded_Row Decoded;
};

// Sub-pixels of a byte before a tick at `phase`: the byte fetched at phase 5 (or 13)
// meets its first sub-pixel on that same tick.
constexpr uint32_t Sub_Pixels_Before(uint32_t phase) { return (phase + 3) & 7u; }

// Draws the ticks held back so far, those before sub-pixel `upto`; the next ones take the
// pixel stage tick by tick.
[[gnu::noinline]] void Classic_Draw_Held(GateArrayState* ga, TickContext& t, uint32_t upto) {
  const uint32_t from = ga->Sub_Pixel_Index;
  if (upto > from) GA_Pixel_Render_Held(ga, t.Colours, t.Run, upto - from, t.Held_Black != 0, t.Held_Blank);
  t.Holding = false;
}

// A mode change is due at sub-pixel 6 of the byte fetched at phase 5 (the tick at
// phase 11) in the second microsecond of the CRTC's HSYNC.
inline bool Mode_Change_Due(const GateArrayState* ga, uint32_t phase) {
  return phase >= 5 && phase <= 11 && ga->HSYNC_Microseconds == 2;
}

// Whether a CRTC sync pin is active: the held ticks then show black. The pins are read
// one by one, as the CRTC has just stored them (a wider load across two fresh stores
// would wait for both to retire).
inline __attribute__((always_inline)) uint32_t Classic_Sync_Black() {
  return (CRTC_Chip.HSYNC | CRTC_Chip.VSYNC) != 0 ? 1u : 0u;
}

// Holds the byte's ticks from the one in hand on: what the held ticks met.
inline __attribute__((always_inline)) void Classic_Start_Holding(const GateArrayState* ga, TickContext& t,
                                                                 uint32_t sync) {
  t.Holding = true;
  t.Held_Blank = ga->VSYNC_Blank;
  t.Held_Black = Classic_Sync_Black();
  t.Held_Sync = sync;
}

// Holding for the rest of a byte the slice starts inside, on the terms a byte is held
// from its first sub-pixel: the pixel stage where the laid-out ticks leave it (no byte
// pending, the sub-pixel index that of the next phase), the composite sync at the run's
// level with room in the run, no mode change due.
void Classic_Resume_Held(GateArrayState* ga, TickContext& t) {
  const uint32_t from = ga->Sub_Pixel_Index;
  const uint32_t phase = ga->Phase & 15u;
  const MonitorRun* run = t.Run;
  const uint32_t sync = ga->HSYNC_Out ^ ga->VSYNC_Out;
  if (ga->Byte_Pending == 0 && from >= 1 && from <= 7 && from == Sub_Pixels_Before(phase) &&
      (sync ^ 1u) == run->Level && !Mode_Change_Due(ga, phase) &&
      run->End - run->Next >= static_cast<ptrdiff_t>(8 - from)) {
    Classic_Start_Holding(ga, t, sync);
  }
}

// After a phase that may move a sync or the VSYNC window: held ticks were drawn with the
// inputs before it, so they are drawn now if it moved any.
template <uint32_t Phase>
inline __attribute__((always_inline)) void Classic_Check_Held(GateArrayState* ga, TickContext& t) {
  if (!t.Holding) return;
  if (((Classic_Sync_Black() ^ t.Held_Black) | ((ga->HSYNC_Out ^ ga->VSYNC_Out) ^ t.Held_Sync) |
       (ga->VSYNC_Blank ^ t.Held_Blank)) != 0) {
    Classic_Draw_Held(ga, t, Sub_Pixels_Before(Phase));
  }
}

inline const uint32_t* Monitor_Host_Colours(const GateArrayState* ga) {
  const bool green = (core::Monitor_Type.load(std::memory_order_relaxed) & 0xFD) != 0;
  return green ? ga->Green_Colours : ga->Host_Colours;
}

// One tick of the classic step at a phase known when it is compiled: the slice below
// lays the sixteen phases of a microsecond out one after the other, so no tick looks
// its phase up. The instruction boundary is served by the caller. With a run, the
// monitor takes its quiet ticks as a run (MonitorRun).
// `MaybeFirst`: the tick may be the first of a slice call, the only one that can meet the
// frame flag of the tick before it (any later tick of a slice follows a tick that did
// not end a frame, or the slice would have ended).
// The caller keeps what only it can observe: `done` (set to the tick's instruction-end
// flag), the Gate Array's phase (Phase + 1 once the tick has run) and, with `Count` off,
// the half-clock counter.
// `bus`: the bus pins as the run carries them from half clock to half clock. `run` and
// `unknownOpcode` are t.Run and t.Unknown_Opcode as the caller holds them.
// Returns 1 when the tick ended a frame. Only the monitor's full tick ends one, so with a
// run the value is a constant 0 wherever the run takes the tick; a single tick (no run)
// returns 0 and its caller reads Frame_Done.
// Only Classic_Microsecond runs ticks that cannot be the first of a slice (MaybeFirst
// off): their microsecond was laid out from its phase 0, which drove /WAIT.
template <int Type, uint32_t Phase, bool MaybeFirst = true, bool Count = true>
inline __attribute__((always_inline)) uint32_t Classic_Tick(GateArrayState* ga, TickContext& t, uint32_t& done,
                                                            ClassicBus& bus, MonitorRun* run, uint16_t* unknownOpcode) {
  Z80State* z = &Z80_Cpu;
  CRTCState* crtc = &CRTC_Chip;

  // The processor's half clock and its bus.
  if constexpr ((Phase & 1) == 0) {
    constexpr int Wait =
        MaybeFirst ? Classic_Wait_Read : (Phase >= 2 && Phase <= 12 ? Classic_Wait_Low : Classic_Wait_High);
    done = Classic_CPU_Half_Clock_Run<Count, Wait>(ga, z, unknownOpcode, bus);
  } else {
    done = 0;
  }

  // The keyboard is read once per frame, on the tick after the frame ended.
  if constexpr (MaybeFirst) {
    if (Frame_Done.load(std::memory_order_relaxed) == 1) Key_Scan_Matrix(Keyboard_Matrix);
  }

  // The phase's own work.
  if constexpr (Phase == 0) {
    Machine_Microsecond_Start(ga);
    if (run != nullptr) Machine_FDC_Run_Microsecond_Start(&t.FDC_Quiet);
    const uint32_t* colours = Monitor_Host_Colours(ga);
    if (t.Holding && colours != t.Colours) Classic_Draw_Held(ga, t, Sub_Pixels_Before(Phase));
    t.Colours = colours;
    Machine_FDC_Run_Tick(&t.FDC_Quiet, bus.IORQ, 1);
    Tape_Tick(&Tape_Deck);
    CRTC_Step<Type>();
    if constexpr (Type == 0 || Type == 2) GA_Count_HSYNC_Interrupt(ga);
    if (ga->VSYNC_Blank == 1 && ga->VSYNC_Blank_Done == 1 && crtc->HSYNC == 0) {
      ga->VSYNC_Out = 0;
      ga->VSYNC_Blank = 0;
      ga->Lines_Since_VSYNC = 0;
      ga->VSYNC_Blank_Done = 0;
    }
    if (crtc->HSYNC == 0) ga->HSYNC_Out = 0;
    Classic_Check_Held<Phase>(ga, t);
    // Type 2 blanks the colour going to the monitor while its HSYNC is up.
    if constexpr (Type == 2) {
      if (crtc->HSYNC == 1) {
        if (t.Holding) Classic_Draw_Held(ga, t, Sub_Pixels_Before(Phase));
        ga->Monitor_Colour = GA_Black_Host_Colour(ga);
      }
    }
  } else if constexpr (Phase == 1) {
    if constexpr (Type == 1) {
      CRTC_Type1_Phase1(crtc);
      if (crtc->HSYNC == 0) ga->HSYNC_Out = 0;
      Classic_Check_Held<Phase>(ga, t);
    }
  } else if constexpr (Phase == 2) {
    if constexpr (Type == 1) {
      if (CRTC_Type1_Phase2(crtc)) {
        ga->HSYNC_Microseconds = 0;
        ga->HSYNC_Out = crtc->HSYNC;
      }
      GA_Count_HSYNC_Interrupt(ga);
      Classic_Check_Held<Phase>(ga, t);
    }
  } else if constexpr (Phase == 4) {
    const uint32_t events = CRTC_Phase4(crtc, static_cast<uint8_t>(Type));
    if (events & CRTC_Phase4_HSYNC_Ended) {
      ga->HSYNC_Out = crtc->HSYNC;
      GA_Count_HSYNC_Interrupt(ga);
    }
    Classic_Check_Held<Phase>(ga, t);
    if constexpr (Type == 2) {
      if (events & CRTC_Phase4_HSYNC_Started) {
        if (t.Holding) Classic_Draw_Held(ga, t, Sub_Pixels_Before(Phase));
        ga->Monitor_Colour = GA_Black_Host_Colour(ga);
      }
    }
    Machine_FDC_Run_Tick(&t.FDC_Quiet, bus.IORQ, 0);
  } else if constexpr (Phase == 5 || Phase == 13) {
    if constexpr (MaybeFirst) {
      GA_Fetch_Video_Byte_Classic(ga, crtc);
    } else {
      // A later tick of a laid-out microsecond: its phase 0 (and 8) set the half.
      GA_Fetch_Video_Byte_Classic<Phase == 5 ? 0 : 1>(ga, crtc);
    }
  } else if constexpr (Phase == 8) {
    ga->Fetch_Half = 1;
    ga->Clock_1MHz = 0;
    PSG_Clock_Tick(&PSG_AY);
    CRTC_Step<Type>();
    Classic_Check_Held<Phase>(ga, t);
    Machine_FDC_Run_Tick(&t.FDC_Quiet, bus.IORQ, 1);
  } else if constexpr (Phase == 12) {
    Machine_FDC_Run_Tick(&t.FDC_Quiet, bus.IORQ, 0);
    ga->WAIT_Pin = 1;
  }

  // One sub-pixel to the monitor.
  constexpr uint32_t I = (Phase + 3) & 7u;  // the byte fetched at phase 5 shows its first sub-pixel on that tick
  if (run != nullptr) {
    if constexpr (I == 0) {
      // Hold the whole byte back when nothing of it can change on its own: the composite
      // sync at the level the run takes (at rest, or inside a sync whose ticks the monitor
      // only counts), no mode change due at sub-pixel 6, room in the run for all eight ticks.
      const uint32_t sync = ga->HSYNC_Out ^ ga->VSYNC_Out;
      if (ga->Byte_Pending != 0 && (sync ^ 1u) == run->Level && !Mode_Change_Due(ga, Phase) &&
          run->End - run->Next >= 8) {
        GA_Pixel_Begin_Byte(ga);
        Classic_Start_Holding(ga, t, sync);
        // What the monitor's quiet tick does to the frame flag.
        if constexpr (MaybeFirst) Frame_Done.store(0, std::memory_order_relaxed);
      } else {
        GA_Pixel_Stage_At<I>(ga, t.Colours);
        return GA_Pixel_Output_Run<MaybeFirst>(ga, &Monitor, run);
      }
    } else {
      if constexpr (I == 1) {
        // The colours latch here; sub-pixel 0 was drawn with the copies before it, so a
        // latch that changes them draws it first. No colour written since the copies were
        // last found equal: nothing to compare.
        if (t.Holding && ga->Colours_Written != 0) {
          if (GA_Colours_Latched(ga)) {
            ga->Colours_Written = 0;
          } else {
            Classic_Draw_Held(ga, t, 1);
          }
        }
      }
      if (t.Holding) {
        if constexpr (MaybeFirst) Frame_Done.store(0, std::memory_order_relaxed);
        if constexpr (I == 7) {
          if (ga->Sub_Pixel_Index == 0) {
            GA_Pixel_Render_Held_Byte(ga, t.Colours, run, t.Held_Black != 0, t.Held_Blank, &t.Shown, &t.Decoded);
            t.Holding = false;
          } else {
            Classic_Draw_Held(ga, t, 8);
          }
        }
      } else {
        GA_Pixel_Stage_At<I>(ga, t.Colours);
        return GA_Pixel_Output_Run<MaybeFirst>(ga, &Monitor, run);
      }
    }
  } else {
    GA_Pixel_Tick(ga, &Monitor);
  }
  return 0;
}

// One tick at the Gate Array's current phase.
template <int Type, uint32_t... P>
inline void Classic_Tick_At(uint32_t phase, GateArrayState* ga, uint8_t* instructionDone, uint16_t* unknownOpcode,
                            std::integer_sequence<uint32_t, P...>) {
  TickContext t{instructionDone, unknownOpcode, nullptr, false, nullptr, false, 0, 0, 0, {}, {}};
  uint32_t done = 0;
  ClassicBus bus = Classic_Bus_Of(ga, &Z80_Cpu);
  ((phase == P ? (Classic_Tick<Type, P>(ga, t, done, bus, nullptr, unknownOpcode), 0) : 0), ...);
  Classic_Bus_Settle(ga, bus);
  ga->Phase = (phase + 1) & 15u;
  *instructionDone = static_cast<uint8_t>(done);
}

template <int Type>
void Machine_Step(GateArrayState* ga, uint8_t* instructionDone, uint16_t* unknownOpcode) {
  if (*instructionDone == 1 && Machine_Serve_Instruction_Boundary()) return;
  Classic_Tick_At<Type>(ga->Phase & 15u, ga, instructionDone, unknownOpcode, std::make_integer_sequence<uint32_t, 16>{});
}

// What ends a slice early: the machine paused, a frame ended, or the Z80 met another
// unknown opcode. The caller sees each of these exactly as it would tick by tick.
struct Slice {
  uint16_t Unknown_At_Start;
  uint32_t Ticks_Run;
  bool Paused;
  ClassicBus Bus;
  MonitorRun Run;
  TickContext Tick;
};

// Where the Z80 reports an unknown opcode, and what it held when the slice began: a
// slice ends on the half clock that changes it.
struct UnknownWatch {
  uint16_t* Code;
  uint16_t At_Start;
};

// The work an instruction boundary may have: a pause or a machine image asked for. One
// look at both requests spares the call on the boundaries that have none.
inline __attribute__((always_inline)) bool Boundary_Work_Asked() {
  return (Pause_Request.load(std::memory_order_relaxed) | Internal_Data_Request.load(std::memory_order_relaxed)) != 0;
}

// One tick of a slice; false when the slice must end after it (or, paused, before it:
// s.Paused). `done` is the instruction-end flag of the tick before, then of this one.
// The caller settles the phase and the tick count (and, with `Count` off, the half-clock
// counter), except before a machine image, which must see the phase of this tick.
template <int Type, uint32_t Phase, bool MaybeFirst = true, bool Count = true>
inline __attribute__((always_inline)) bool Classic_Slice_Tick(GateArrayState* ga, Slice& s, uint32_t& done,
                                                              ClassicBus& bus, UnknownWatch unknown) {
  // Only a half clock (even phase) ends an instruction, so a later even tick of the slice
  // follows an odd one that left the flag at 0.
  if ((MaybeFirst || (Phase & 1) != 0) && done == 1 && Boundary_Work_Asked()) {
    ga->Phase = Phase;
    Classic_Bus_Settle(ga, bus);
    // A machine image taken here must see every pixel and count of the run.
    if (Internal_Data_Request.load(std::memory_order_relaxed) == 1) {
      if (s.Tick.Holding) Classic_Draw_Held(ga, s.Tick, Sub_Pixels_Before(ga->Phase));
      Monitor_End_Run(&Monitor, &s.Run);
    }
    if (Machine_Serve_Instruction_Boundary()) {
      s.Paused = true;
      return false;
    }
  }
  // The slice's run, at a place the compiler knows is never null.
  const uint32_t frame = Classic_Tick<Type, Phase, MaybeFirst, Count>(ga, s.Tick, done, bus, &s.Run, unknown.Code);
  // Only the processor's half clocks (even phases) meet unknown opcodes.
  if constexpr ((Phase & 1) == 0) {
    if (*unknown.Code != unknown.At_Start) return false;
  }
  return frame == 0;
}

// Whole microseconds from phase 0, at most `count`; false when the slice ended inside one.
// The flag, the bus, the phase, the tick count and the half-clock counter stay in
// registers from microsecond to microsecond and are settled once, where the last one
// ends. Nothing a tick does reads them back: a machine image taken at an instruction
// boundary sets the phase it must see (Classic_Slice_Tick), and the caller's flag and the
// counters are read only once the slice call has returned.
template <int Type, uint32_t... P>
inline bool Classic_Microseconds(GateArrayState* ga, Slice& s, uint32_t count, std::integer_sequence<uint32_t, P...>) {
  uint32_t done = *s.Tick.Instruction_Done;
  ClassicBus bus = s.Bus;
  uint32_t stop = 16;  // the tick that ended the slice
  const UnknownWatch unknown{s.Tick.Unknown_Opcode, s.Unknown_At_Start};
  uint32_t whole = 0;
  bool going = true;
  do {
    going = ((Classic_Slice_Tick<Type, P, P == 0, false>(ga, s, done, bus, unknown) || (stop = P, false)) && ...);
  } while (going && ++whole < count);
  s.Bus = bus;
  // A pause ends the slice before its tick, anything else after it.
  const uint32_t part = going ? 0u : stop + (s.Paused ? 0u : 1u);
  *s.Tick.Instruction_Done = static_cast<uint8_t>(done);
  ga->Phase = part & 15u;
  s.Ticks_Run += whole * 16 + part;
  // The half clocks are the even phases run: eight a microsecond, then 0, 2, ... below `part`.
  Counter_CPU_Half_Clocks.store(
      Counter_CPU_Half_Clocks.load(std::memory_order_relaxed) + uint64_t{whole} * 8 + (part + 1) / 2,
      std::memory_order_relaxed);
  return going;
}

template <int Type, uint32_t... P>
inline bool Classic_Slice_Tick_At(uint32_t phase, GateArrayState* ga, Slice& s, std::integer_sequence<uint32_t, P...>) {
  uint32_t done = *s.Tick.Instruction_Done;
  bool go = true;
  ((phase == P ? (go = Classic_Slice_Tick<Type, P>(ga, s, done, s.Bus, {s.Tick.Unknown_Opcode, s.Unknown_At_Start}), 0) : 0), ...);
  if (!s.Paused) {
    ga->Phase = (phase + 1) & 15u;
    ++s.Ticks_Run;
  }
  *s.Tick.Instruction_Done = static_cast<uint8_t>(done);
  return go;
}

template <int Type>
void Classic_Run_Slice(GateArrayState* ga, uint32_t ticks, Slice& s) {
  constexpr auto Phases = std::make_integer_sequence<uint32_t, 16>{};
  // Up to the next microsecond, then whole microseconds, then the rest, tick by tick.
  while (s.Ticks_Run < ticks && (ga->Phase & 15u) != 0) {
    if (!Classic_Slice_Tick_At<Type>(ga->Phase & 15u, ga, s, Phases)) return;
  }
  if (ticks - s.Ticks_Run >= 16 && !Classic_Microseconds<Type>(ga, s, (ticks - s.Ticks_Run) / 16, Phases)) return;
  while (s.Ticks_Run < ticks) {
    if (!Classic_Slice_Tick_At<Type>(ga->Phase & 15u, ga, s, Phases)) return;
  }
}

// The step of the configured family; null where this machine has none.
using Step_Function = void (*)(GateArrayState*, uint8_t*, uint16_t*);
inline Step_Function Step_For_Type(uint8_t type) {
  switch (type) {
    case 0: return Machine_Step<0>;
    case 1: return Machine_Step<1>;
    case 2: return Machine_Step<2>;
    case 3: return ASIC_Machine_Step;
    case 4: return GA_Machine_Step_CRTC_4;
    default: return nullptr;
  }
}

// UTF-8 to at most `max` UTF-16 units, always terminated.
void Copy_Trace_Text(const std::string& text, char16_t* out, size_t max) {
  size_t n = 0;
  for (size_t i = 0; i < text.size() && n + 1 < max;) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c, len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, len = 3;
    } else {
      cp = c & 0x07, len = 4;
    }
    if (i + len > text.size()) break;
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    i += len;
    if (cp >= 0x10000) {
      if (n + 2 >= max) break;
      cp -= 0x10000;
      out[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out[n++] = static_cast<char16_t>(cp);
    }
  }
  out[n] = 0;
}

}  // namespace

bool Machine_Serve_Instruction_Boundary() {
  if (Pause_Request.load(std::memory_order_relaxed) == 1 && Monitor.Line == 0) {
    Emulation_Paused.store(1, std::memory_order_release);
    Pause_Request.store(0, std::memory_order_relaxed);
    return true;
  }
  if (Internal_Data_Request.load(std::memory_order_acquire) == 1) {
    Write_Internal_Data(Internal_Data_Buffer, Internal_Data_Length);
    // Cleared only once the image is whole: a reader that sees 0 sees every byte.
    Internal_Data_Served.fetch_add(1, std::memory_order_release);
    Internal_Data_Request.store(0, std::memory_order_release);
  }
  return false;
}

void GA_Machine_Step(GateArrayState* ga, uint8_t* instructionDone, uint16_t* unknownOpcode) {
  const Step_Function step = Step_For_Type(core::CRTC_Type.load(std::memory_order_relaxed));
  if (step != nullptr) step(ga, instructionDone, unknownOpcode);
}

void Core_Execute_Emulation(uint8_t* instructionDone, uint8_t* frameDone, uint16_t* unknownOpcode) {
  if (Emulation_Paused.load(std::memory_order_acquire) == 1) return;
  switch (core::CRTC_Type.load(std::memory_order_relaxed)) {
    case 0: Machine_Step<0>(&Gate_Array, instructionDone, unknownOpcode); break;
    case 1: Machine_Step<1>(&Gate_Array, instructionDone, unknownOpcode); break;
    case 2: Machine_Step<2>(&Gate_Array, instructionDone, unknownOpcode); break;
    case 3: ASIC_Machine_Step(&Gate_Array, instructionDone, unknownOpcode); break;
    case 4: GA_Machine_Step_CRTC_4(&Gate_Array, instructionDone, unknownOpcode); break;
    default: break;
  }
  *frameDone = Frame_Done.load(std::memory_order_relaxed);
}

uint32_t Core_Execute_Slice(uint32_t ticks, uint8_t* instructionDone, uint8_t* frameDone, uint16_t* unknownOpcode) {
  if (Emulation_Paused.load(std::memory_order_acquire) == 1) return 0;
  const uint8_t type = core::CRTC_Type.load(std::memory_order_relaxed);
  if (type == 3 || type == 4) {
    bool paused = false;
    const uint32_t n = type == 3 ? ASIC_Run_Slice(ticks, instructionDone, unknownOpcode, &paused)
                                 : GA_Run_Slice_CRTC_4(ticks, instructionDone, unknownOpcode, &paused);
    *frameDone = Frame_Done.load(std::memory_order_relaxed);
    return n;
  }
  if (type > 4) {
    // No machine step: each tick only reports the frame flag.
    *frameDone = Frame_Done.load(std::memory_order_relaxed);
    return ticks;
  }
  Slice s{*unknownOpcode, 0, false, Classic_Bus_Of(&Gate_Array, &Z80_Cpu), {}, {}};
  s.Tick = TickContext{instructionDone, unknownOpcode, &s.Run, false, Monitor_Host_Colours(&Gate_Array), false, 0, 0, 0, {}, {}};
  GateArrayState* ga = &Gate_Array;
  Monitor_Begin_Run(&Monitor, &s.Run);
  Classic_Resume_Held(ga, s.Tick);
  switch (type) {
    case 0: Classic_Run_Slice<0>(ga, ticks, s); break;
    case 1: Classic_Run_Slice<1>(ga, ticks, s); break;
    default: Classic_Run_Slice<2>(ga, ticks, s); break;
  }
  if (s.Tick.Holding) Classic_Draw_Held(ga, s.Tick, Sub_Pixels_Before(ga->Phase));
  Monitor_End_Run(&Monitor, &s.Run);
  Classic_Bus_Settle(ga, s.Bus);
  *frameDone = Frame_Done.load(std::memory_order_relaxed);
  return s.Ticks_Run;
}

void Core_Execute_Emulation_Debug(uint8_t* frameSeen, uint16_t* unknownOpcode) {
  *frameSeen = 0;
  const Step_Function step = Step_For_Type(core::CRTC_Type.load(std::memory_order_relaxed));
  // Without a step no instruction can ever end: return rather than spin.
  if (step == nullptr) return;
  uint8_t done = 0;
  do {
    step(&Gate_Array, &done, unknownOpcode);
    if (Frame_Done.load(std::memory_order_relaxed) == 1) *frameSeen = 1;
  } while (done == 0);
  Copy_Trace_Text(Core_Trace_Text, Debug_Message_Buffer, Debug_Message_Chars);
}

const char16_t* Core_Debug_Read_msg() { return Debug_Message_Buffer; }

void Core_Pause_Emulation(uint8_t flag) {
  if (flag == 1) {
    // A machine paused already stays so: a request kept would pause it again at the
    // first frame after the next resume, with nobody left to resume it (a user's pause
    // right after a hold, whose own resume was still to come).
    if (Emulation_Paused.load(std::memory_order_acquire) == 0) Pause_Request.store(1, std::memory_order_relaxed);
  } else {
    Emulation_Paused.store(0, std::memory_order_release);
  }
}

bool Core_Emulation_Paused() { return Emulation_Paused.load(std::memory_order_acquire) == 1; }

void Core_Get_Internal_Data(uint8_t* buffer, uint32_t length, uint8_t deferred) {
  if (deferred == 1) {
    Internal_Data_Buffer = buffer;
    Internal_Data_Length = length;
    Internal_Data_Request.store(1, std::memory_order_release);
    return;
  }
  Write_Internal_Data(buffer, length);
}

uint32_t Core_Set_Internal_Data(const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr || Snapshot_Set_Internal_Data_Hook == nullptr) return 0;
  return Snapshot_Set_Internal_Data_Hook(bytes, length);
}

uint32_t Core_Get_Internal_Data_Size() { return Snapshot_Internal_Data_Size(); }

bool Core_Internal_Data_Pending() { return Internal_Data_Request.load(std::memory_order_acquire) == 1; }

uint32_t Core_Internal_Data_Served() { return Internal_Data_Served.load(std::memory_order_acquire); }

// ---- Counters ----------------------------------------------------------------------------

uint64_t Core_Get_Counter_1Mhz() { return Counter_1Mhz.load(std::memory_order_relaxed); }
uint64_t Core_Get_Counter_CPU() { return Counter_CPU_Half_Clocks.load(std::memory_order_relaxed) >> 1; }
uint64_t Core_Get_Counter_Frame_Per_Second() { return Counter_Frame_Per_Second.load(std::memory_order_relaxed); }
uint64_t Core_Get_Counter_Period_HBL() { return Counter_Period_HBL.load(std::memory_order_relaxed); }
uint64_t Core_Get_Counter_Period_Interruption() { return Counter_Period_Interruption.load(std::memory_order_relaxed); }
uint64_t Core_Get_Counter_Period_VBL() { return Counter_Period_VBL.load(std::memory_order_relaxed); }
uint16_t Core_Get_Counter_line_Per_Frame() { return Counter_Line_Per_Frame.load(std::memory_order_relaxed); }
