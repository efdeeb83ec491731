#include "core/chips/psg.h"

#include <atomic>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/chips/keyboard.h"
#include "core/chips/ppi.h"
#include "core/config.h"

// ---- Tables ----------------------------------------------------------------------------

const int16_t PSG_Volume_Table[16] = {0,    260,  367,  518,  732,   1034,  1460,  2063,
                                      2914, 4117, 5815, 8214, 11602, 16388, 23150, 32700};

const PSGEnvelopeShape PSG_Envelope_Shapes[16] = {
    {15, -1, 0, 0}, {15, -1, 0, 0}, {15, -1, 0, 0}, {15, -1, 0, 0},  // 0-3: decay, then silence
    {0, 1, 0, 1},   {0, 1, 0, 1},   {0, 1, 0, 1},   {0, 1, 0, 1},    // 4-7: attack, then silence
    {15, -1, 1, 1},                                                  // 8: falling sawtooth
    {15, -1, 0, 0},                                                  // 9: decay, then silence
    {15, -1, 1, 0},                                                  // 10: triangle, falling first
    {15, -1, 0, 1},                                                  // 11: decay, then held high
    {0, 1, 1, 1},                                                    // 12: rising sawtooth
    {0, 1, 0, 0},                                                    // 13: attack, then held high
    {0, 1, 1, 0},                                                    // 14: triangle, rising first
    {0, 1, 0, 1},                                                    // 15: attack, then silence
};

namespace {

// The output of one voice alone at each level. Three voices add their contributions
// above the common offset of this curve, so the sum stays symmetric and rises with each
// voice; three equal voices fall on the volume table (pinned exactly).
constexpr uint16_t Single_Voice[16] = {0,    209,  244,  295,  366,  467,  609,  810,
                                       1094, 1494, 2060, 2860, 3990, 5585, 7839, 11022};
constexpr int Mix_Offset = 183;

struct MixTables {
  uint16_t Three[4096];
  uint16_t Stereo[256];
};

constexpr MixTables Make_Mix_Tables() {
  MixTables t{};
  constexpr int16_t volume[16] = {0,    260,  367,  518,  732,   1034,  1460,  2063,
                                  2914, 4117, 5815, 8214, 11602, 16388, 23150, 32700};
  for (int c = 0; c < 16; ++c) {
    for (int b = 0; b < 16; ++b) {
      for (int a = 0; a < 16; ++a) {
        int value = 0;
        if (a == b && b == c) {
          value = volume[a];
        } else {
          value = Mix_Offset;
          for (int level : {a, b, c}) {
            if (level != 0) value += Single_Voice[level] - Mix_Offset;
          }
        }
        t.Three[(c * 16 + b) * 16 + a] = static_cast<uint16_t>(value);
      }
    }
  }
  for (int b = 0; b < 16; ++b) {
    for (int x = 0; x < 16; ++x) t.Stereo[b * 16 + x] = t.Three[(x * 16 + b) * 16 + x];
  }
  return t;
}

constexpr MixTables Mix_Tables = Make_Mix_Tables();

// Voice B sits in the middle of the stereo image: it plays on both sides at 0.707.
struct CentreTable {
  int16_t Value[16];
};
CentreTable Make_Centre_Table() {
  CentreTable t{};
  for (int i = 0; i < 16; ++i) {
    t.Value[i] = static_cast<int16_t>(static_cast<float>(PSG_Volume_Table[i]) * 0.707f);
  }
  return t;
}
const CentreTable Centre_Volume = Make_Centre_Table();

// Bus function by BDIR * 4 + BC2 * 2 + BC1.
enum BusFunction : uint8_t { Bus_Idle, Bus_Latch, Bus_Read, Bus_Write };
constexpr BusFunction Bus_Decode[8] = {Bus_Idle,  Bus_Latch, Bus_Idle,  Bus_Read,
                                       Bus_Latch, Bus_Idle,  Bus_Write, Bus_Latch};

// Register masks on writes and reads.
constexpr uint8_t Register_Mask[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                       0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

uint8_t Initial_R7() { return core::CRTC_Type.load(std::memory_order_relaxed) == 3 ? 0 : 255; }

inline void Ring_Store(uint8_t& byte, uint8_t value) {
  std::atomic_ref<uint8_t>(byte).store(value, std::memory_order_relaxed);
}

// One frame, left in the low half and right in the high half of `frame`.
inline void Put_Frame(uint32_t ring, uint32_t frame) {
  // Cursors set from outside are kept on a frame boundary inside the ring.
  const uint32_t cursor = PSG_Ring_Write_Cursors[ring] & (PSG_Ring_Size - 4);
  uint8_t* base = PSG_Ring_Pointers[ring];
  if (base != nullptr) {
    // The sound output reads the ring from another thread, half a ring behind: relaxed
    // atomic stores (plain stores on the machine) keep that well defined. A ring on a
    // 4-byte boundary takes the frame in one store (little-endian, as the bytes below).
    uint8_t* p = base + cursor;
    if (std::endian::native == std::endian::little && (reinterpret_cast<uintptr_t>(base) & 3u) == 0) {
      std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(p)).store(frame, std::memory_order_relaxed);
    } else {
      Ring_Store(p[0], static_cast<uint8_t>(frame));
      Ring_Store(p[1], static_cast<uint8_t>(frame >> 8));
      Ring_Store(p[2], static_cast<uint8_t>(frame >> 16));
      Ring_Store(p[3], static_cast<uint8_t>(frame >> 24));
    }
  }
  PSG_Ring_Write_Cursors[ring] = (cursor + 4) & (PSG_Ring_Size - 1);
}

inline uint32_t Frame_Of(int16_t left, int16_t right) {
  return static_cast<uint32_t>(static_cast<uint16_t>(left)) | (static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16);
}

// The keyboard row selected by PPI PC0..PC3.
inline uint8_t Selected_Row(const PSGState* psg) {
  const PSGLinks& l = psg->Links;
#if defined(__SSE2__)
  if (psg->Row_Block != nullptr) {
    // Bit 0 of each pin to the sign bit, the four signs gathered.
    const __m128i pins = _mm_loadu_si128(reinterpret_cast<const __m128i*>(psg->Row_Block));
    return static_cast<uint8_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_slli_epi32(pins, 31))));
  }
#endif
  return static_cast<uint8_t>((*l.Row[0] & 1u) | ((*l.Row[1] & 1u) << 1) | ((*l.Row[2] & 1u) << 2) |
                              ((*l.Row[3] & 1u) << 3));
}

// The row select, BC1 and BDIR pins in their port C places (bits 0..3, 6 and 7).
inline uint32_t Port_C_Of_Pins(const PSGState* psg) {
  const PSGLinks& l = psg->Links;
  return Selected_Row(psg) | ((*l.BC1 & 1u) << 6) | ((*l.BDIR & 1u) << 7);
}

void Find_Row_Block(PSGState* psg) {
  const PSGLinks& l = psg->Links;
  const bool adjacent = l.Row[1] == l.Row[0] + 1 && l.Row[2] == l.Row[0] + 2 && l.Row[3] == l.Row[0] + 3;
  psg->Row_Block = adjacent ? l.Row[0] : nullptr;
}

void Set_Ring_Pointers() {
  for (uint32_t i = 0; i < PSG_Ring_Count; ++i) PSG_Ring_Pointers[i] = PSG_Rings[i];
}

void Load_Shape(PSGState* psg) {
  psg->Shape = PSG_Envelope_Shapes[psg->R[13] & 15];
  psg->Envelope_Level = psg->Shape.Start_Level;
  psg->Envelope_Step = psg->Shape.Step;
  psg->Envelope_Counter = 0;
  psg->Envelope_Step_Count = 0;
}

// `n` clocks of a counter that restarts on reaching its period (`if (++c >= p) c = 0`):
// the new count and the number of restarts.
inline uint32_t Count_Restarts(uint32_t& c, uint32_t p, uint32_t n) {
  if (n == 0) return 0;
  const uint32_t period = p == 0 ? 1 : p;
  const uint32_t first = c + 1 >= period ? 1 : period - c;  // clocks to the first restart
  if (n < first) {
    c += n;
    return 0;
  }
  const uint32_t rest = n - first;
  c = rest % period;
  return 1 + rest / period;
}

// Clocks before a counter's next restart, at least 1.
inline uint32_t Clocks_To_Restart(uint32_t c, uint32_t p) {
  const uint32_t period = p == 0 ? 1 : p;
  return c + 1 >= period ? 1 : period - c;
}

void Envelope_Restart(PSGState* psg) {
  if (++psg->Envelope_Step_Count < 16) {
    psg->Envelope_Level = static_cast<uint16_t>((psg->Envelope_Level + psg->Envelope_Step) & 15);
  } else {
    psg->Envelope_Step_Count = 0;
    if (psg->Shape.Continue == 0) psg->Envelope_Step = 0;
    if (psg->Shape.Return_To_Start != 0) {
      psg->Envelope_Level = psg->Shape.Start_Level;
    } else {
      psg->Envelope_Step = static_cast<int16_t>(-psg->Envelope_Step);
    }
  }
}

void Noise_Restart(PSGState* psg) {
  const uint32_t bit = psg->LFSR & 1u;
  if (bit != 0) psg->LFSR ^= 0x24000u;
  psg->LFSR >>= 1;
  psg->Noise_Output = bit;
}

// The generator ticks of a held stretch applied to the counters, as the ticks themselves
// would have done (the levels they stood for did not change).
[[gnu::noinline]] void Apply_Pending(PSGState* psg) {
  const uint32_t n = psg->Pending_Ticks;
  const uint32_t slow = psg->Pending_Slow;
  psg->Pending_Ticks = 0;
  psg->Pending_Slow = 0;
  for (int v = 0; v < 3; ++v) {
    uint32_t c = psg->Tone_Counter[v];
    const uint32_t restarts = Count_Restarts(c, psg->Tone_Period[v], n);
    psg->Tone_Counter[v] = static_cast<uint16_t>(c);
    psg->Tone_Output[v] ^= restarts & 1u;
  }
  for (uint32_t k = Count_Restarts(psg->Noise_Counter, psg->Noise_Period, slow); k > 0; --k) Noise_Restart(psg);
  for (uint32_t k = Count_Restarts(psg->Envelope_Counter, psg->Envelope_Period, slow); k > 0; --k) {
    Envelope_Restart(psg);
  }
}

// Brings the counters up to date and ends the held stretch.
inline void Catch_Up(PSGState* psg) {
  if (psg->Pending_Ticks != 0) Apply_Pending(psg);
  psg->Hold_Ticks = 0;
}

void Recompute_Periods(PSGState* psg) {
  for (int v = 0; v < 3; ++v) {
    psg->Tone_Period[v] = static_cast<uint16_t>((psg->R[2 * v + 1] & 15) * 256 + psg->R[2 * v]);
  }
  psg->Noise_Period = psg->R[6] & 31;
  psg->Envelope_Period = PSG_Envelope_Period(psg);
}

}  // namespace

const uint16_t* const PSG_Mix_Table = Mix_Tables.Three;
const uint16_t* const PSG_Stereo_Mix_Table = Mix_Tables.Stereo;

alignas(4) uint8_t PSG_Rings[PSG_Ring_Count][PSG_Ring_Size];
uint8_t* PSG_Ring_Pointers[PSG_Ring_Count] = {PSG_Rings[0], PSG_Rings[1], PSG_Rings[2], PSG_Rings[3]};
uint32_t PSG_Ring_Write_Cursors[PSG_Ring_Count] = {};

PSGState PSG_AY;

namespace {
struct PSGBuilder {
  PSGBuilder() {
    PSG_Construct(&PSG_AY);
    PSGLinks links{};
    for (int i = 0; i < 8; ++i) links.D[i] = &PPI_8255.PA[i];
    links.BDIR = &PPI_8255.PC[7];
    links.BC1 = &PPI_8255.PC[6];
    for (int i = 0; i < 4; ++i) links.Row[i] = &PPI_8255.PC[i];
    links.Port_C_Bits = &PPI_8255.PC_Bits;
    links.Port_A_Output = &PPI_8255.Port_A_Output;
    links.Keyboard_Matrix = Keyboard_Matrix;
    links.Row_Read_Count = Keyboard_Row_Read_Count;
    PSG_Connect(&PSG_AY, links);
    PSG_Static_Init(&PSG_AY);
    core::Config_Register_Hook(Set_Ring_Pointers);
  }
} PSG_Builder;
}  // namespace

void PSG_Construct(PSGState* psg) {
  PSGLinks& l = psg->Links;
  for (int i = 0; i < 8; ++i) {
    psg->Own_Pins[i] = 0;
    l.D[i] = &psg->Own_Pins[i];
  }
  // Unconnected: BDIR and BC1 low (bus idle), keyboard row 0 of an all-released matrix.
  l.BDIR = &psg->Own_Pins[0];
  l.BC1 = &psg->Own_Pins[0];
  for (int i = 0; i < 4; ++i) l.Row[i] = &psg->Own_Pins[0];
  l.Port_C_Bits = nullptr;
  std::memset(psg->Own_Matrix, 0xFF, sizeof psg->Own_Matrix);
  psg->Own_Port_A_Output = 0;
  l.Port_A_Output = &psg->Own_Port_A_Output;
  l.Keyboard_Matrix = psg->Own_Matrix;
  for (auto& count : psg->Own_Row_Counts) count.store(0, std::memory_order_relaxed);
  l.Row_Read_Count = psg->Own_Row_Counts;
  psg->Own_Ring_Index.store(0, std::memory_order_relaxed);
  l.Tape_Level_Ring_Index = &psg->Own_Ring_Index;

  Find_Row_Block(psg);

  psg->Attached = 1;
  psg->BC2 = 1;
  psg->Keyboard_Byte = 0xFF;
  std::memset(psg->R, 0, sizeof psg->R);
  psg->Selected_Register = 0;
  psg->Latched_Data = 0;
  psg->Keyboard_Row = 0;
  PSG_Reset_Generators(psg);
}

void PSG_Connect(PSGState* psg, const PSGLinks& links) {
  PSGLinks& l = psg->Links;
  for (int i = 0; i < 8; ++i) {
    if (links.D[i] != nullptr) l.D[i] = links.D[i];
  }
  bool control_pins = links.BDIR != nullptr || links.BC1 != nullptr;
  if (links.BDIR != nullptr) l.BDIR = links.BDIR;
  if (links.BC1 != nullptr) l.BC1 = links.BC1;
  for (int i = 0; i < 4; ++i) {
    if (links.Row[i] != nullptr) {
      l.Row[i] = links.Row[i];
      control_pins = true;
    }
  }
  if (control_pins || links.Port_C_Bits != nullptr) l.Port_C_Bits = links.Port_C_Bits;
  if (links.Port_A_Output != nullptr) l.Port_A_Output = links.Port_A_Output;
  if (links.Keyboard_Matrix != nullptr) l.Keyboard_Matrix = links.Keyboard_Matrix;
  if (links.Row_Read_Count != nullptr) l.Row_Read_Count = links.Row_Read_Count;
  if (links.Tape_Level_Ring_Index != nullptr) l.Tape_Level_Ring_Index = links.Tape_Level_Ring_Index;
  Find_Row_Block(psg);
}

// ---- Registers -------------------------------------------------------------------------

void PSG_Write_Register(PSGState* psg, uint16_t reg, uint8_t value) {
  if (reg > 15) return;
  Catch_Up(psg);
  psg->R[reg] = value & Register_Mask[reg];
  switch (reg) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
      const int v = reg / 2;
      psg->Tone_Period[v] = static_cast<uint16_t>((psg->R[2 * v + 1] & 15) * 256 + psg->R[2 * v]);
      break;
    }
    case 6: psg->Noise_Period = psg->R[6]; break;
    case 11: case 12: psg->Envelope_Period = PSG_Envelope_Period(psg); break;
    case 13: Load_Shape(psg); break;  // every write restarts the envelope
    default: break;
  }
}

uint8_t PSG_Read_Register(const PSGState* psg, uint16_t reg) {
  return reg > 15 ? 255 : static_cast<uint8_t>(psg->R[reg] & Register_Mask[reg]);
}

void PSG_Select_Register(PSGState* psg, uint8_t reg) { psg->Selected_Register = reg; }

uint16_t PSG_Tone_Period(const PSGState* psg, uint16_t voice) {
  if (voice > 2) return 0;
  return static_cast<uint16_t>(psg->R[2 * voice + 1] * 256 + psg->R[2 * voice]);
}

uint32_t PSG_Envelope_Period(const PSGState* psg) {
  const uint32_t period = psg->R[12] * 256u + psg->R[11];
  return period == 0 ? 1 : period;
}

uint32_t PSG_Voice_Tone_Bit(const PSGState* psg, uint16_t voice) {
  return voice > 2 ? 1 : (psg->R[7] >> voice) & 1u;
}
uint32_t PSG_Voice_Noise_Bit(const PSGState* psg, uint16_t voice) {
  return voice > 2 ? 1 : (psg->R[7] >> (3 + voice)) & 1u;
}
uint32_t PSG_Voice_Mixer_Off(const PSGState* psg, uint16_t voice) {
  if (voice > 2) return 0;
  return (PSG_Voice_Tone_Bit(psg, voice) != 0 && PSG_Voice_Noise_Bit(psg, voice) != 0) ? 1 : 0;
}
uint8_t PSG_Voice_Volume(const PSGState* psg, uint16_t voice) {
  return voice > 2 ? 0 : static_cast<uint8_t>(psg->R[8 + voice] & 15);
}
uint32_t PSG_Voice_Fixed_Volume(const PSGState* psg, uint16_t voice) {
  return voice > 2 ? 1 : ((psg->R[8 + voice] & 0x10) == 0 ? 1 : 0);
}

void PSG_Read_Internal_Value(const PSGState* psg, PSGRegisterRecord* record) {
  if (record == nullptr) return;
  record->Selected_Register = psg->Selected_Register;
  record->Port_A_Output = (psg->R[7] >> 6) & 1;
  for (int i = 0; i < 16; ++i) record->R[i] = psg->R[i];
}

// ---- Clock -----------------------------------------------------------------------------

namespace {

// The data lines, read only by the cycles that latch them.
uint8_t Data_Lines(const PSGLinks& l) {
  uint8_t d = 0;
  for (int i = 0; i < 8; ++i) d |= static_cast<uint8_t>((*l.D[i] & 1u) << i);
  return d;
}

// A bus cycle other than an idle one with nothing pending.
[[gnu::noinline]] void Bus_Cycle(PSGState* psg, BusFunction function, uint8_t row) {
  const PSGLinks& l = psg->Links;
  switch (function) {
    case Bus_Latch:
      if (psg->Bus_State == PSG_Bus_Write_Pending) PSG_Write_Register(psg, psg->Selected_Register, psg->Latched_Data);
      psg->Bus_State = PSG_Bus_Address_Latched;
      psg->Selected_Register = Data_Lines(l);
      psg->Latched_Data = psg->Selected_Register;
      break;
    case Bus_Write:
      psg->Latched_Data = Data_Lines(l);
      psg->Bus_State = PSG_Bus_Write_Pending;
      break;
    case Bus_Read:
      if (*l.Port_A_Output == 0) {
        const uint8_t value = PSG_Read_Register(psg, psg->Selected_Register);
        for (int i = 0; i < 8; ++i) *l.D[i] = (value >> i) & 1u;
      }
      if (psg->Selected_Register == 14 && row != psg->Last_Row_Read) {
        // Only the ten rows of the matrix are counted.
        if (row < 10) {
          std::atomic<uint8_t>& count = l.Row_Read_Count[row];
          const uint8_t n = count.load(std::memory_order_relaxed);
          if (n < 255) count.store(static_cast<uint8_t>(n + 1), std::memory_order_relaxed);
        }
        psg->Last_Row_Read = row;
      }
      break;
    case Bus_Idle:
      if (psg->Bus_State == PSG_Bus_Address_Latched) {
        psg->Selected_Register = psg->Latched_Data;
      } else if (psg->Bus_State == PSG_Bus_Write_Pending) {
        PSG_Write_Register(psg, psg->Selected_Register, psg->Latched_Data);
      }
      psg->Bus_State = PSG_Bus_Idle;
      break;
  }
}

// A generator tick outside a held stretch (see Generators_Tick).
[[gnu::noinline]] void Generators_Step(PSGState* psg, uint32_t divider, bool stereo, bool mix, uint32_t mode) {
  Catch_Up(psg);

  if (divider == 0) {
    if (++psg->Noise_Counter >= psg->Noise_Period) {
      psg->Noise_Counter = 0;
      Noise_Restart(psg);
    }
    if (++psg->Envelope_Counter >= psg->Envelope_Period) {
      psg->Envelope_Counter = 0;
      Envelope_Restart(psg);
    }
  }

  const uint32_t mixer = psg->R[7];
  const uint32_t envelope = psg->Envelope_Level & 15u;
  const uint32_t noise = psg->Noise_Output;
  uint32_t amplitude[3];
  for (int v = 0; v < 3; ++v) {
    if (++psg->Tone_Counter[v] >= psg->Tone_Period[v]) {
      psg->Tone_Counter[v] = 0;
      psg->Tone_Output[v] ^= 1u;
    }
    const uint32_t volume = psg->R[8 + v];
    const uint32_t level = (volume & 0x10) != 0 ? envelope : (volume & 15u);
    const uint32_t tone = psg->Tone_Output[v] | (mixer >> v);
    const uint32_t noise_on = noise | (mixer >> (3 + v));
    amplitude[v] = (tone & noise_on & 1u) != 0 ? level : 0;
    psg->Amplitude[v] = static_cast<uint16_t>(amplitude[v]);
    const int16_t sample = (v == 1 && stereo) ? Centre_Volume.Value[amplitude[v]] : PSG_Volume_Table[amplitude[v]];
    const uint32_t frame =
        Frame_Of(psg->Left_Gain[v] != 0 ? sample : int16_t{0}, psg->Right_Gain[v] != 0 ? sample : int16_t{0});
    psg->Held_Frames[v] = frame;
    Put_Frame(static_cast<uint32_t>(v), frame);
  }

  if (mix) {
    const uint32_t a = amplitude[0];
    const uint32_t b = amplitude[1];
    const uint32_t c = amplitude[2];
    uint32_t frame = 0;
    if (stereo) {
      frame = Frame_Of(static_cast<int16_t>(Mix_Tables.Stereo[b * 16 + a]),
                       static_cast<int16_t>(Mix_Tables.Stereo[b * 16 + c]));
    } else {
      const int16_t mono = static_cast<int16_t>(Mix_Tables.Three[(c * 16 + b) * 16 + a]);
      frame = Frame_Of(mono, mono);
    }
    psg->Held_Frames[3] = frame;
    Put_Frame(3, frame);
  }

  // How many next ticks change no level: a voice that can sound waits for its tone when
  // the mixer lets it through, for the noise when it lets that through, and for the
  // envelope when it follows it. Noise and envelope move on every other tick.
  uint32_t hold = 1u << 30;
  bool noise_used = false;
  bool envelope_used = false;
  for (int v = 0; v < 3; ++v) {
    const uint32_t volume = psg->R[8 + v];
    if ((volume & 0x1F) == 0) continue;  // silent whatever the gates do
    if (((mixer >> v) & 1u) == 0) {
      const uint32_t clocks = Clocks_To_Restart(psg->Tone_Counter[v], psg->Tone_Period[v]);
      if (clocks - 1 < hold) hold = clocks - 1;
    }
    if (((mixer >> (3 + v)) & 1u) == 0) noise_used = true;
    if ((volume & 0x10) != 0) envelope_used = true;
  }
  // The s-th next slow tick is tick 2s after a slow one, tick 2s - 1 after a fast one.
  const auto before_slow = [divider](uint32_t s) { return (divider == 0 ? 2 * s : 2 * s - 1) - 1; };
  if (noise_used) {
    const uint32_t ticks = before_slow(Clocks_To_Restart(psg->Noise_Counter, psg->Noise_Period));
    if (ticks < hold) hold = ticks;
  }
  if (envelope_used) {
    const uint32_t ticks = before_slow(Clocks_To_Restart(psg->Envelope_Counter, psg->Envelope_Period));
    if (ticks < hold) hold = ticks;
  }
  psg->Hold_Ticks = hold;
  psg->Held_Mode = mode;
}

// Every eighth clock: the tone generators (and on every sixteenth the noise and the
// envelope) move on and one frame goes into each sound ring. A tick of a held stretch
// only counts itself and repeats the frames; it saves no registers.
inline void Generators_Tick(PSGState* psg, uint32_t divider) {
  const bool stereo = core::Sound_Output.load(std::memory_order_relaxed) == 1;
  const bool mix = core::Voice_Mix.load(std::memory_order_relaxed) == 1 && PSG_Ring_Pointers[3] != nullptr;
  const uint32_t mode = (stereo ? 1u : 0u) | (mix ? 2u : 0u);
  if (psg->Hold_Ticks != 0 && mode == psg->Held_Mode) {
    --psg->Hold_Ticks;
    ++psg->Pending_Ticks;
    psg->Pending_Slow += divider == 0 ? 1u : 0u;
    Put_Frame(0, psg->Held_Frames[0]);
    Put_Frame(1, psg->Held_Frames[1]);
    Put_Frame(2, psg->Held_Frames[2]);
    if (mix) Put_Frame(3, psg->Held_Frames[3]);
    return;
  }
  Generators_Step(psg, divider, stereo, mix, mode);
}

}  // namespace

void PSG_Bus_Cycle(PSGState* psg, uint32_t pc) {
  const BusFunction function = Bus_Decode[((pc >> 5) & 4u) | ((psg->BC2 & 1u) << 1) | ((pc >> 6) & 1u)];
  // An idle bus with nothing pending changes nothing.
  if (function != Bus_Idle || psg->Bus_State != PSG_Bus_Idle) Bus_Cycle(psg, function, static_cast<uint8_t>(pc & 15u));
}

uint32_t PSG_Port_C_Of_Pins(const PSGState* psg) { return Port_C_Of_Pins(psg); }

void PSG_Generators_Tick(PSGState* psg, uint32_t divider) { Generators_Tick(psg, divider); }

// ---- Lifecycle -------------------------------------------------------------------------

void PSG_Reset_Generators(PSGState* psg) {
  psg->Hold_Ticks = 0;
  psg->Pending_Ticks = 0;
  psg->Pending_Slow = 0;
  psg->Divider = 0;
  for (int v = 0; v < 3; ++v) {
    psg->Tone_Output[v] = 0;
    psg->Tone_Counter[v] = 0;
    psg->Amplitude[v] = 0;
  }
  psg->Noise_Counter = 0;
  psg->Noise_Output = 0;
  psg->LFSR = 1;
  psg->Shape = PSGEnvelopeShape{0, 0, 0, 0};
  psg->Envelope_Level = 0;
  psg->Envelope_Step = 0;
  psg->Envelope_Counter = 0;
  psg->Envelope_Step_Count = 0;
  // The periods follow the registers, so a generator reset alone keeps the programmed pitch.
  Recompute_Periods(psg);
  psg->Bus_State = PSG_Bus_Idle;
  psg->Selected_Register = 0;
  psg->Last_Row_Read = 0xFF;
  const bool stereo = core::Sound_Output.load(std::memory_order_relaxed) == 1;
  psg->Left_Gain[0] = 1;
  psg->Right_Gain[0] = stereo ? 0 : 1;
  psg->Left_Gain[1] = 1;
  psg->Right_Gain[1] = 1;
  psg->Left_Gain[2] = stereo ? 0 : 1;
  psg->Right_Gain[2] = 1;
  for (int i = 0; i < 3; ++i) PSG_Ring_Write_Cursors[i] = 0;
  psg->Links.Tape_Level_Ring_Index->store(0, std::memory_order_relaxed);
}

void PSG_Static_Init(PSGState* psg) {
  psg->R[7] = Initial_R7();
  PSG_Reset_Generators(psg);
}

void PSG_Hard_Reset(PSGState* psg) {
  psg->Attached = 1;
  psg->BC2 = 1;
  psg->Keyboard_Byte = 0xFF;
  psg->Keyboard_Row = 0;
  psg->Latched_Data = 0;
  std::memset(psg->R, 0, sizeof psg->R);
  psg->R[7] = Initial_R7();
  PSG_Reset_Generators(psg);
}

void PSG_Initialize(PSGState* psg) {
  for (int i = 0; i <= 6; ++i) psg->R[i] = 0;
  psg->R[8] = 0;
  psg->R[7] = Initial_R7();
  psg->Attached = 1;
  psg->BC2 = 1;
  PSG_Reset_Generators(psg);
}

// ---- State image -----------------------------------------------------------------------

namespace {
void Put32(uint8_t*& p, uint32_t v) {
  for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t*& p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(*p++) << (8 * i);
  return v;
}
constexpr uint32_t PSG_Image_Bytes = 4 * 4 + 16 + 4 * (4 + 3 * 6 + 4 + 1 + 4 + 4 + 3 + 4);
static_assert(PSG_Image_Bytes <= PSG_State_Record_Size, "PSG image fits its record");
}  // namespace

void PSG_Save_State(const PSGState* psg, uint8_t* image) {
  if (image == nullptr) return;
  // Catching up changes no value the chip shows: the counters only reach where the held
  // ticks had already taken them.
  Catch_Up(const_cast<PSGState*>(psg));
  std::memset(image, 0, PSG_State_Record_Size);
  uint8_t* p = image;
  Put32(p, psg->Attached);
  Put32(p, psg->BC2);
  Put32(p, psg->Keyboard_Byte);
  Put32(p, psg->Bus_State);
  std::memcpy(p, psg->R, 16);
  p += 16;
  for (int bit = 0; bit < 4; ++bit) Put32(p, (psg->Divider >> bit) & 1u);
  for (int v = 0; v < 3; ++v) {
    Put32(p, psg->Tone_Output[v]);
    Put32(p, psg->Tone_Period[v]);
    Put32(p, psg->Tone_Counter[v]);
    Put32(p, psg->Left_Gain[v]);
    Put32(p, psg->Right_Gain[v]);
    Put32(p, psg->Amplitude[v]);
  }
  Put32(p, psg->Noise_Period);
  Put32(p, psg->Noise_Counter);
  Put32(p, psg->Noise_Output);
  Put32(p, psg->LFSR);
  Put32(p, psg->Envelope_Period);
  Put32(p, psg->Shape.Start_Level);
  Put32(p, static_cast<uint32_t>(static_cast<int32_t>(psg->Shape.Step)));
  Put32(p, psg->Shape.Continue);
  Put32(p, psg->Shape.Return_To_Start);
  Put32(p, psg->Envelope_Level);
  Put32(p, static_cast<uint32_t>(static_cast<int32_t>(psg->Envelope_Step)));
  Put32(p, psg->Envelope_Counter);
  Put32(p, psg->Envelope_Step_Count);
  Put32(p, psg->Selected_Register);
  Put32(p, psg->Latched_Data);
  Put32(p, psg->Keyboard_Row);
  Put32(p, psg->Last_Row_Read);
}

void PSG_Load_State(PSGState* psg, const uint8_t* image) {
  if (image == nullptr) return;
  psg->Hold_Ticks = 0;
  psg->Pending_Ticks = 0;
  psg->Pending_Slow = 0;
  // Every value is brought back into its range: levels and rows index tables.
  auto step_of = [](uint32_t raw) -> int16_t {
    const int32_t s = static_cast<int32_t>(raw);
    return static_cast<int16_t>(s > 0 ? 1 : s < 0 ? -1 : 0);
  };
  const uint8_t* p = image;
  psg->Attached = Get32(p) & 1u;
  psg->BC2 = Get32(p) & 1u;
  psg->Keyboard_Byte = Get32(p) & 0xFFu;
  const uint32_t bus = Get32(p);
  psg->Bus_State = static_cast<uint8_t>(bus <= PSG_Bus_Idle ? bus : uint32_t{PSG_Bus_Idle});
  for (int i = 0; i < 16; ++i) psg->R[i] = p[i] & Register_Mask[i];
  p += 16;
  psg->Divider = 0;
  for (int bit = 0; bit < 4; ++bit) psg->Divider |= (Get32(p) & 1u) << bit;
  for (int v = 0; v < 3; ++v) {
    psg->Tone_Output[v] = Get32(p) & 1u;
    psg->Tone_Period[v] = static_cast<uint16_t>(Get32(p) & 0x0FFFu);
    psg->Tone_Counter[v] = static_cast<uint16_t>(Get32(p) & 0x0FFFu);
    psg->Left_Gain[v] = static_cast<uint16_t>(Get32(p) & 1u);
    psg->Right_Gain[v] = static_cast<uint16_t>(Get32(p) & 1u);
    psg->Amplitude[v] = static_cast<uint16_t>(Get32(p) & 15u);
  }
  psg->Noise_Period = static_cast<uint8_t>(Get32(p) & 31u);
  psg->Noise_Counter = Get32(p) & 31u;
  psg->Noise_Output = Get32(p) & 1u;
  psg->LFSR = Get32(p) & 0x1FFFFu;
  if (psg->LFSR == 0) psg->LFSR = 1;  // an all-zero register would fall silent for good
  const uint32_t period = Get32(p) & 0xFFFFu;
  psg->Envelope_Period = period == 0 ? 1 : period;
  psg->Shape.Start_Level = static_cast<uint16_t>(Get32(p) & 15u);
  psg->Shape.Step = step_of(Get32(p));
  psg->Shape.Continue = Get32(p) & 1u;
  psg->Shape.Return_To_Start = Get32(p) & 1u;
  psg->Envelope_Level = static_cast<uint16_t>(Get32(p) & 15u);
  psg->Envelope_Step = step_of(Get32(p));
  psg->Envelope_Counter = Get32(p) & 0xFFFFu;
  psg->Envelope_Step_Count = Get32(p) & 15u;
  psg->Selected_Register = static_cast<uint8_t>(Get32(p));
  psg->Latched_Data = static_cast<uint8_t>(Get32(p));
  psg->Keyboard_Row = static_cast<uint8_t>(Get32(p) & 15u);
  psg->Last_Row_Read = static_cast<uint8_t>(Get32(p));
}

// ---- Exported functions ----------------------------------------------------------------

uint32_t Core_PSG_Execute_Direct() { return PSG_Clock_Tick(&PSG_AY); }

void Core_PSG_Initialize(uint8_t flag) {
  if (flag == 0) {
    PSG_Reset_Generators(&PSG_AY);
  } else {
    PSG_Initialize(&PSG_AY);
  }
}

uint8_t Core_PSG_Read_Register(uint8_t reg) { return PSG_Read_Register(&PSG_AY, reg); }
uint32_t Core_PSG_Read_Enveloppe_Period() { return PSG_Envelope_Period(&PSG_AY); }
uint16_t Core_PSG_Read_Voice_Period(uint16_t voice) { return PSG_Tone_Period(&PSG_AY, voice); }
bool Core_PSG_Read_Voice_Tone_State(uint16_t voice) { return PSG_Voice_Tone_Bit(&PSG_AY, voice) != 0; }
bool Core_PSG_Read_Voice_Noice_State(uint16_t voice) { return PSG_Voice_Noise_Bit(&PSG_AY, voice) != 0; }
bool Core_PSG_Read_Voice_State(uint16_t voice) { return PSG_Voice_Mixer_Off(&PSG_AY, voice) != 0; }
bool Core_PSG_Volume_Voice_blocked(uint16_t voice) { return PSG_Voice_Fixed_Volume(&PSG_AY, voice) != 0; }
uint8_t Core_PSG_Read_Voice_Volume(uint16_t voice) { return PSG_Voice_Volume(&PSG_AY, voice); }
void Core_PSG_Read_Internal_Value(PSGRegisterRecord* record) { PSG_Read_Internal_Value(&PSG_AY, record); }
void Core_PSG_Write_Register(uint8_t reg, uint8_t value) { PSG_Write_Register(&PSG_AY, reg, value); }
void Core_PSG_Write_Register_Selection(uint8_t reg) { PSG_Select_Register(&PSG_AY, reg); }
