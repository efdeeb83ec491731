#include "core/chips/monitor.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/config.h"

alignas(64) uint32_t Frame_Back_Buffer[Frame_Height][Frame_Width];
alignas(64) uint32_t Frame_Buffer[Frame_Height][Frame_Width];

std::atomic<uint64_t> Counter_Period_HBL{0};
std::atomic<uint64_t> Counter_Frame_Per_Second{0};
std::atomic<uint64_t> Counter_Period_VBL{0};
std::atomic<uint16_t> Counter_Line_Per_Frame{0};
std::atomic<uint8_t> Frame_Done{0};

MonitorState Monitor;

namespace {

// Beam and pulse geometry, in 16 MHz ticks (one host pixel per tick).
constexpr uint16_t VSync_Min_Length = 176;      // longer active sync is vertical
constexpr uint16_t VSync_End_Rest = 80;         // rest this long ends a vertical sync
constexpr int16_t Retrace_Window = 972;         // a pulse past this point retraces
constexpr float Early_Retrace_Start = 960.0f;   // ... or one noted from here on
constexpr int16_t Extra_Pulse_Min = 32;         // pulses before this are not extra
constexpr int16_t Slow_Start_Ticks = 56;        // beam at half speed after a retrace
constexpr float Flyback_Point = 1204.0f;        // free-running flyback
constexpr int16_t Flyback_Line_Ticks = 800;
constexpr uint16_t Nominal_Period = 1024;

constexpr int16_t Initial_Tables[Monitor_Width_Tables + Monitor_Extra_Tables][Monitor_Table_Entries] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0},                  // W1
    {8, 6, 4, 3, 2, 1, 0, 0, 0},                  // W2
    {16, 14, 10, 7, 2, 1, 0, 0, 0},               // W3
    {0, 0, 0, 0, 0, 0, 0, 0, 0},                  // W4
    {-8, -7, -5, -5, -4, -3, -3, -1, 0},          // W5
    {8, 6, 4, 3, 2, 1, 0, 0, 0},                  // W6
    {16, 14, 10, 7, 2, 1, 0, 0, 0},               // W7
    {-16, -15, -13, -10, -8, -6, -3, -1, 0},      // W8
    {-8, -7, -5, -5, -4, -3, -3, -1, 0},          // W9
    {8, 6, 4, 3, 2, 1, 1, 0, 0},                  // W10
    {0, 0, 0, 0, 0, 0, 0, 0, 0},                  // W11
    {-16, -15, -13, -10, -8, -6, -3, -1, 0},      // W12
    {-8, -7, -4, -3, -2, -1, -1, 0, 0},           // W13
    {0, -5, -3, -2, -1, -1, 0, -1, 0},            // E1
    {0, 5, 3, 2, 1, 1, 0, 1, 0},                  // E2
    {0, -1, 0, -1, -1, -2, -3, -7, 0},            // E3
    {0, 1, 0, 1, 1, 2, 3, 7, 0},                  // E4
};

enum : uint8_t { W1 = 1, W4 = 4, W5, W6, W7, W8, W9, W10, W11, W12, W13 };
enum : uint8_t { E1 = 1, E2, E3, E4 };

// Width-change table by new width (rows 0, 1, 2, 3-4) and old width (0, 1, 2, 3, other).
constexpr uint8_t Width_Change_Table[4][5] = {
    {W1, W5, W8, W11, W1},
    {2, W1, W9, W12, W1},
    {3, W6, W1, W13, W1},
    {W4, W7, W10, W1, W1},
};

inline int16_t Width_Entry(const MonitorState* m, uint16_t step) {
  uint8_t t = m->Width_Table;
  if (t == Monitor_Table_None || t > Monitor_Width_Tables || step >= Monitor_Table_Entries) return 0;
  return m->Shift_Tables[t - 1][step];
}

inline int16_t Extra_Entry(const MonitorState* m, uint16_t step) {
  uint8_t t = m->Extra_Table;
  if (t == Monitor_Table_None || t > Monitor_Extra_Tables || step >= Monitor_Table_Entries) return 0;
  return m->Shift_Tables[Monitor_Width_Tables + t - 1][step];
}

// A deflection in pixels as the int16 fields hold it. Hostile state (a long extra pulse,
// a restored factor) can drive the product past that range: it saturates there instead
// of converting out of range.
int16_t Saturate_I16(double v) {
  if (!(v > -32768.0)) return -32768;
  if (v > 32767.0) return 32767;
  return static_cast<int16_t>(v);
}

inline uint64_t Relaxed_Load(const std::atomic<uint64_t>& a) { return a.load(std::memory_order_relaxed); }

void Set_Shift_Factor(MonitorState* m) {
  double w = m->Extra_Pulse_Width;
  int16_t f = m->First_Extra_Position;
  double factor = f < 500 ? w * 0.03125 : w / 60.0;
  if (f >= 440 && f <= 560) factor *= std::abs(f - 500) / 82.0;
  m->Shift_Factor = static_cast<float>(factor);
}

// The frame end: the back buffer becomes the front one and starts the next frame black,
// in one pass over it. The front buffer is only read by the front end, later and
// elsewhere: its stores bypass the cache rather than evict the emulation's working set.
void Hand_Over_Frame() {
#if defined(__SSE2__)
  auto* back = reinterpret_cast<__m128i*>(&Frame_Back_Buffer[0][0]);
  auto* front = reinterpret_cast<__m128i*>(&Frame_Buffer[0][0]);
  const __m128i zero = _mm_setzero_si128();
  constexpr size_t Blocks = sizeof Frame_Buffer / sizeof(__m128i);
  static_assert(Blocks % 4 == 0);
  for (size_t i = 0; i < Blocks; i += 4) {
    const __m128i a = _mm_load_si128(back + i);
    const __m128i b = _mm_load_si128(back + i + 1);
    const __m128i c = _mm_load_si128(back + i + 2);
    const __m128i d = _mm_load_si128(back + i + 3);
    _mm_stream_si128(front + i, a);
    _mm_stream_si128(front + i + 1, b);
    _mm_stream_si128(front + i + 2, c);
    _mm_stream_si128(front + i + 3, d);
    _mm_store_si128(back + i, zero);
    _mm_store_si128(back + i + 1, zero);
    _mm_store_si128(back + i + 2, zero);
    _mm_store_si128(back + i + 3, zero);
  }
  // The streamed stores are ordered before whatever tells a reader the frame is there.
  _mm_sfence();
#else
  std::memcpy(Frame_Buffer, Frame_Back_Buffer, sizeof Frame_Buffer);
  std::memset(Frame_Back_Buffer, 0, sizeof Frame_Back_Buffer);
#endif
}

// Damps the running line-period correction one step and ends it when it has died out.
void Damp_Period_Correction(MonitorState* m) {
  Monitor_Damp_Deflection(m, &m->Correction_Error);
  m->Period_Offset = Saturate_I16(m->Correction_Error);
  if (m->Period_Offset == 0) m->Period_Correction_Active = 0;
}

}  // namespace

void Monitor_Construct(MonitorState* m) {
  std::memset(m, 0, sizeof *m);
  std::memcpy(m->Shift_Tables, Initial_Tables, sizeof Initial_Tables);
  Monitor_Reset(m);
}

void Monitor_Reset(MonitorState* m) {
  // These survive a reset; everything else but the tables starts from zero.
  const uint32_t tick_count = m->Tick_Count;
  const uint16_t prev_line_period = m->Prev_Line_Period;
  const uint16_t width_step = m->Width_Step;
  const uint16_t extra_step = m->Extra_Step;
  const int16_t last_extra = m->Last_Extra_Position;
  const int16_t first_extra = m->First_Extra_Position;
  int16_t tables[Monitor_Width_Tables + Monitor_Extra_Tables][Monitor_Table_Entries];
  std::memcpy(tables, m->Shift_Tables, sizeof tables);

  std::memset(m, 0, sizeof *m);
  std::memcpy(m->Shift_Tables, tables, sizeof tables);
  m->Tick_Count = tick_count;
  m->Prev_Line_Period = prev_line_period;
  m->Width_Step = width_step;
  m->Extra_Step = extra_step;
  m->Last_Extra_Position = last_extra;
  m->First_Extra_Position = first_extra;
  m->Min_Lines = core::Video_Type.load(std::memory_order_relaxed) == 1 ? 279 : 220;
  m->Reference_Period = Nominal_Period;
  m->Shift_Factor = 1.0f;

  std::memset(Frame_Back_Buffer, 0, sizeof Frame_Back_Buffer);
  std::memset(Frame_Buffer, 0, sizeof Frame_Buffer);
}

void Monitor_Hard_Reset(MonitorState* m) { Monitor_Reset(m); }

void Monitor_Damp_Deflection(MonitorState*, float* value) {
  float magnitude = std::fabs(*value);
  double divisor = magnitude <= 32.0f ? 1.52 : magnitude <= 48.0f ? 1.35 : magnitude <= 64.0f ? 1.2 : 1.1;
  *value = static_cast<float>(*value / divisor);
}

void Monitor_Get_Video_Position(const MonitorState* m, uint16_t* x, uint16_t* y) {
  *x = static_cast<uint16_t>(m->Pixel_Index & 1023);
  *y = m->Line;
}

void Monitor_Width_Change(MonitorState* m) {
  const uint16_t n = m->Pulse_Width >> 4;
  const uint16_t o = m->Prev_Pulse_Width >> 4;
  m->Sign_Offset = 0;
  if (!m->Width_Sequence_Active) {
    m->Width_Sequence_Active = 1;
    m->Width_Step = 0;
    if (n >= 5) {
      m->Width_Table = W1;  // the offset keeps its value
    } else {
      const int row = n >= 3 ? 3 : n;
      const int col = o > 3 ? 4 : o;
      m->Width_Table = Width_Change_Table[row][col];
      m->Width_Offset = Width_Entry(m, 0);
    }
  } else if (m->Width_Step == 1) {
    m->Width_Step = 0;
    m->Width_Table = W1;
    m->Width_Offset = static_cast<int16_t>((static_cast<int>(m->Pulse_Width) - m->Prev_Pulse_Width) / 4);
  }
}

void Monitor_Retrace_Correction(MonitorState* m) {
  const uint16_t P = m->Prev_Line_Period;
  const uint16_t N = m->Line_Period;
  m->Sign_Offset = 0;

  if (N == P) {
    if (m->Extra_Pulse_Count != m->Prev_Extra_Pulse_Count) {
      const uint8_t d = m->Extra_Pulse_Count;
      if (!m->Extra_Sequence_Active && !m->In_VSync) {
        m->Extra_Step = 0;
        if (d > 0) {
          Set_Shift_Factor(m);
          m->Extra_Table = m->Last_Extra_Position < 500 ? E1 : E2;
        } else {
          m->Extra_Table = m->Extra_Table == E1 ? E2 : E1;
        }
        m->Extra_Sequence_Active = 1;
        m->Extra_Measured = d > 0;
      } else if (m->Extra_Sequence_Active) {
        if (d > 0) {
          Set_Shift_Factor(m);
          m->Extra_Table = m->Last_Extra_Position < 500 ? E3 : E4;
        } else {
          m->Extra_Table = m->Extra_Table == E1 ? E4 : E3;
        }
        m->Extra_Measured = d > 0;
        m->Extra_Step = static_cast<uint16_t>(Monitor_Table_Entries - m->Extra_Step);
      }
    }
    m->Prev_Extra_Pulse_Count = m->Extra_Pulse_Count;
    m->Extra_Pulse_Count = 0;
    if (m->Period_Correction_Active) {
      ++m->Correction_Lines;
      Damp_Period_Correction(m);
    }
  } else if (!m->Free_Running) {
    if (!m->Period_Correction_Active) {
      m->Period_Correction_Active = 1;
      m->Reference_Period = P;
      m->Period_Offset = static_cast<int16_t>(N - P);
      m->Correction_Lines = 0;
      m->Crossing_Active = 0;
      m->Correction_Error = static_cast<float>(N - P);
    } else {
      const uint16_t k = ++m->Correction_Lines;
      if (N == m->Reference_Period || N == Nominal_Period) {
        Damp_Period_Correction(m);
      } else {
        const int e = N - P;
        m->Period_Offset = static_cast<int16_t>(e);
        m->Correction_Error = static_cast<float>(e);
        if (e == 0) m->Period_Correction_Active = 0;
        const int a = std::abs(e);
        const bool crossing = (P > Nominal_Period && N < Nominal_Period) || (P < Nominal_Period && N > Nominal_Period);
        if (crossing) {
          const uint16_t mid = static_cast<uint16_t>((P + N) / 2);
          const int e4 = e / 4;
          m->Period_Offset = static_cast<int16_t>(e4);
          m->Sign_Offset = e4 < 0 ? -1 : 0;
          if (k == 1 && !m->Crossing_Active) {
            float value = static_cast<float>(e4);
            if (a > 64) value = static_cast<float>(value / static_cast<double>((a >> 6) * 4));
            const uint16_t balance = static_cast<uint16_t>((P - 1024) + (N + P - 2048));
            if (balance == 0) value = static_cast<float>(value * 0.25);
            m->Crossing_Value = value;
            m->Crossing_Active = 1;
          }
          if (m->Crossing_Active) {
            m->Crossing_Value = static_cast<float>(m->Crossing_Value / 1.4);
            const int damped = static_cast<int>(m->Crossing_Value);
            m->Period_Offset = static_cast<int16_t>(e4 - damped);
            if (damped == 0) m->Crossing_Active = 0;
          }
          if (m->Reference_Period != mid && k >= 3) {
            const int q = m->Period_Offset / 4;
            m->Period_Offset = static_cast<int16_t>(q);
            m->Crossing_Value = static_cast<float>(q);
            if (a >= 64) m->Period_Offset = static_cast<int16_t>(q / ((a >> 6) * 4) - q);
          }
          m->Reference_Period = mid;
          m->Correction_Error = m->Period_Offset;
        } else {
          m->Reference_Period = P;
        }
      }
    }
  } else if (m->Pulse_Start_Position >= 848.0f && !m->Period_Correction_Active) {
    m->Reference_Period = P;
    m->Period_Correction_Active = 1;
    m->Correction_Lines = 0;
    m->Crossing_Active = 0;
    m->Period_Offset = static_cast<int16_t>(static_cast<int>(m->Pulse_Start_Position) - P - 16);
    m->Correction_Error = m->Period_Offset;
    m->Pulse_Start_Position = 0.0f;
  }

  if (m->Width_Sequence_Active) {
    m->Width_Offset = Saturate_I16(Width_Entry(m, m->Width_Step) * m->Shift_Factor + 0.5f);
    if (++m->Width_Step >= Monitor_Table_Entries) {
      m->Width_Sequence_Active = 0;
      m->Width_Offset = 0;
    }
  }

  if (m->Extra_Sequence_Active) {
    const uint16_t j = m->Extra_Step;
    m->Extra_Accumulator += Extra_Entry(m, j) * m->Shift_Factor;
    m->Extra_Offset = Saturate_I16(m->Extra_Accumulator + 0.5f);
    if (m->Width_Sequence_Active && j == 1 && m->Width_Offset != 0) {
      m->Extra_Step = 2;
      m->Extra_Offset = static_cast<int16_t>((Width_Entry(m, m->Width_Step) + m->Extra_Offset) * 0.5);
    } else if (++m->Extra_Step >= Monitor_Table_Entries) {
      m->Extra_Sequence_Active = 0;
      m->Extra_Step = 0;
      if (!m->Extra_Measured) {
        m->Extra_Offset = 0;
        m->Extra_Accumulator = 0.0f;
        m->Shift_Factor = 1.0f;
      }
      m->Extra_Measured = 0;
    }
  }
}

void Monitor_Clock_Tick(MonitorState* m, uint32_t composite_sync, uint32_t colour) {
  // 1. Clocks.
  if ((m->Tick_Count++ & 15) == 0) ++m->Microseconds_In_Frame;
  ++m->Line_Period;
  Frame_Done.store(0, std::memory_order_relaxed);

  // Most ticks are at rest in the middle of a line with nothing pending: the steps
  // below then reduce to moving the beam and placing the pixel.
  if (composite_sync == 1 &&
      (m->In_VSync | m->VSync_Pulse | m->HSync_Pulse | m->Retrace_Pending | m->Pulse_Start_Handled |
       m->Extra_Width_Latch | m->Line_350_Reached) == 0 &&
      m->Beam_X < Flyback_Point - 1.0f) {
    m->Sync_Length = 0;
    m->Beam_X += 1.0f;
    ++m->Line_Ticks;
    m->Prev_HSync_Pulse = 0;
    const int32_t index = ((static_cast<int32_t>(m->Line) + m->Vertical_Offset) << 10) +
                          static_cast<int32_t>(m->Beam_X) + m->Sign_Offset + m->Extra_Offset + m->Width_Offset +
                          m->Period_Offset;
    uint32_t* pixels = &Frame_Back_Buffer[0][0];
    if (static_cast<uint32_t>(index) < Frame_Pixels) {
      m->Pixel_Index = static_cast<uint32_t>(index);
      pixels[index] = colour;
    } else {
      m->Pixel_Index = 0;
      pixels[0] = colour;
    }
    return;
  }

  // 2. Sync recognition: a long active level is a vertical sync; inside it the rest
  // level carries the horizontal pulses, and a long rest ends it.
  if (composite_sync != 1) {
    if (!m->In_VSync) {
      m->HSync_Pulse = 1;
      if (++m->Sync_Length > VSync_Min_Length) {
        m->VSync_Pulse = 1;
        m->In_VSync = 1;
        m->HSync_Pulse = 0;
      }
    } else {
      m->HSync_Pulse = 0;
      m->VSync_Pulse = 1;
      m->Sync_Length = 0;
    }
  } else if (!m->In_VSync) {
    m->HSync_Pulse = 0;
    m->VSync_Pulse = 0;
    m->Sync_Length = 0;
  } else {
    m->HSync_Pulse = 1;
    if (++m->Sync_Length > VSync_End_Rest) {
      m->HSync_Pulse = 0;
      m->VSync_Pulse = 0;
      m->In_VSync = 0;
    }
  }
  const uint32_t h = m->HSync_Pulse;

  // 3. The beam moves on.
  m->Beam_X += 1.0f;
  ++m->Line_Ticks;

  // 4-6. End of a pulse.
  if (m->Retrace_Pending && !h) {
    m->Retrace_Pending = 0;
    if (m->Prev_Pulse_Width != m->Pulse_Width) Monitor_Width_Change(m);
    m->Prev_Pulse_Width = m->Pulse_Width;
    m->Pulse_Width = 0;
  }
  if (m->Pulse_Start_Handled && !h) {
    m->Pulse_Start_Handled = 0;
    m->Pulse_Start_Noted = 0.0f;
  }
  if (m->Extra_Width_Latch && !h) {
    m->Extra_Pulse_Width = m->Pulse_Width;
    m->Pulse_Width = 0;
    m->Extra_Width_Latch = 0;
  } else if (h) {
    // 7. Inside a pulse: black, and the retrace decision on its first tick.
    ++m->Pulse_Width;
    colour = 0;
    if (!m->Retrace_Pending) {
      const int16_t c = m->Line_Ticks;
      if (c <= Retrace_Window) {
        if (m->Pulse_Start_Noted == 0.0f) m->Pulse_Start_Noted = c;
        m->Pulse_Start_Position = c;
        if (m->Free_Running) {
          m->Retrace_Pending = 1;
        } else if (!m->Prev_HSync_Pulse) {
          if (c > Extra_Pulse_Min && !m->Skip_Next_Extra) {
            ++m->Extra_Pulse_Count;
            m->Last_Extra_Position = c;
            if (m->Extra_Pulse_Count == 1) m->First_Extra_Position = c;
            m->Extra_Width_Latch = 1;
          }
          m->Skip_Next_Extra = 0;
        }
      }
      if (!m->Pulse_Start_Handled && (c > Retrace_Window || m->Pulse_Start_Noted >= Early_Retrace_Start)) {
        m->Retrace_Pending = 1;
        Counter_Period_HBL.store(Relaxed_Load(Counter_Period_HBL) + 1, std::memory_order_relaxed);
        if (!(m->Free_Running && m->Beam_X <= 700.0f)) ++m->Line;
        if (m->Line == Frame_Height) m->Line_350_Reached = 1;
        if (!m->VSync_Pulse) m->Ended_In_VSync = 0;
        Monitor_Retrace_Correction(m);
        if (!m->Free_Running) {
          m->Prev_Line_Period = m->Line_Period;
        } else {
          m->Skip_Next_Extra = 1;
        }
        m->Line_Period = 0;
        m->Beam_X = 0.0f;
        m->Line_Ticks = 0;
        m->Free_Running = 0;
      }
      m->Pulse_Start_Handled = 1;
    }
  }

  // 8. Half speed at the start of a line after a retrace.
  if (m->Retrace_Pending && m->Line_Ticks < Slow_Start_Ticks) m->Beam_X -= 0.5f;

  // 9. No pulse came in time: the beam flies back by itself.
  if (m->Beam_X > Flyback_Point) {
    m->Beam_X -= 1024.0f;
    ++m->Line;
    m->Line_Ticks = static_cast<int16_t>(m->Line_Ticks - Flyback_Line_Ticks);
    m->Free_Running = 1;
    if (m->Line == Frame_Height) m->Line_350_Reached = 1;
    if (m->Period_Correction_Active) {
      m->Correction_Error = static_cast<float>(m->Correction_Error / 1.4);
      Damp_Period_Correction(m);
    }
    m->Prev_Line_Period = Nominal_Period;
    m->Line_Period = 0;
  }

  // 10. Vertical: blank during the sync and below the last row; end the frame.
  if (m->VSync_Pulse || m->Line_350_Reached) {
    colour = 0;
    if (!m->Ended_In_VSync && m->Line >= m->Min_Lines) {
      m->Ended_In_VSync = 1;
      m->Line_350_Reached = 0;
      Counter_Frame_Per_Second.store(Relaxed_Load(Counter_Frame_Per_Second) + 1, std::memory_order_relaxed);
      Counter_Period_VBL.store(Relaxed_Load(Counter_Period_VBL) + m->Microseconds_In_Frame,
                               std::memory_order_relaxed);
      m->Microseconds_In_Frame = 0;
      Counter_Line_Per_Frame.store(m->Line, std::memory_order_relaxed);

      Hand_Over_Frame();
      Frame_Done.store(1, std::memory_order_relaxed);

      // A short frame pushes the picture down (up to 75 rows); a long one pulls it up,
      // but never above row 0.
      const int lines = m->Line;
      const int v = lines > 312 ? static_cast<int>((lines - 312) / 2.1) : static_cast<int>((312 - lines) / -2.1);
      const int offset = 25 - v;
      m->Vertical_Offset = static_cast<uint16_t>(offset < 0 ? 0 : offset > 75 ? 75 : offset);

      m->Line = 0;
      m->Width_Offset = 0;
      m->Extra_Offset = 0;
      m->Extra_Accumulator = 0.0f;
      m->Period_Offset = 0;
    }
  }

  m->Prev_HSync_Pulse = m->HSync_Pulse;

  // 12. Place the pixel; anything outside the buffer lands on its first element.
  const int32_t index = ((static_cast<int32_t>(m->Line) + m->Vertical_Offset) << 10) + static_cast<int32_t>(m->Beam_X) +
                        m->Sign_Offset + m->Extra_Offset + m->Width_Offset + m->Period_Offset;
  uint32_t* pixels = &Frame_Back_Buffer[0][0];
  if (static_cast<uint32_t>(index) < Frame_Pixels) {
    m->Pixel_Index = static_cast<uint32_t>(index);
    pixels[index] = colour;
  } else {
    m->Pixel_Index = 0;
    pixels[0] = colour;
  }
}

namespace {

// The fast path of Monitor_Clock_Tick holds: nothing pending, composite sync aside.
inline bool At_Rest(const MonitorState* m) {
  return (m->In_VSync | m->VSync_Pulse | m->HSync_Pulse | m->Retrace_Pending | m->Pulse_Start_Handled |
          m->Extra_Width_Latch | m->Line_350_Reached) == 0;
}

}  // namespace

namespace {

// Where a sync run's ticks put their colours: inside a sync the monitor draws black
// whatever comes in. Long enough for the longest run a beam short of its flyback allows.
constexpr uint32_t Sync_Scratch_Length = 1280;
uint32_t Sync_Scratch[Sync_Scratch_Length];

}  // namespace

void Monitor_Begin_Run(const MonitorState* m, MonitorRun* run) {
  run->Next = run->End = run->Start = nullptr;
  run->Level = 1;
  run->Kind = Monitor_Run_Quiet;
  const float x = m->Beam_X;
  // Each step adds exactly one (or half, at a line's slow start) to the beam's position.
  // A beam on a half-pixel grid (all the model ever puts there) steps exactly: n steps
  // then add up to one addition. From -0.5 on (where a retrace's first slow step leaves
  // it) every tick lands at 0 or right of it, whose column is the position cut down.
  if (!(x >= -0.5f) || !(x < Flyback_Point - 1.0f)) return;
  const float halves = 2.0f * x;  // exact, and whole on the grid
  const int32_t whole_halves = static_cast<int32_t>(halves);
  if (static_cast<float>(whole_halves) != halves) return;
  // Tick k of the run stays short of the flyback while x + k < Flyback_Point - 1: that
  // is ceil(Flyback_Point - 1 - x) ticks, counted here in halves.
  constexpr int32_t Flyback_Halves = 2 * (static_cast<int32_t>(Flyback_Point) - 1);
  const uint32_t beam_room = static_cast<uint32_t>(Flyback_Halves - whole_halves + 1) / 2;
  if (At_Rest(m)) {
    const int32_t first = ((static_cast<int32_t>(m->Line) + m->Vertical_Offset) << 10) +
                          static_cast<int32_t>(x + 1.0f) + m->Sign_Offset + m->Extra_Offset + m->Width_Offset +
                          m->Period_Offset;
    if (first < 0 || static_cast<uint32_t>(first) >= Frame_Pixels) return;
    const uint32_t buffer_room = Frame_Pixels - static_cast<uint32_t>(first);
    run->Next = run->Start = &Frame_Back_Buffer[0][0] + first;
    run->End = run->Next + (beam_room < buffer_room ? beam_room : buffer_room);
    return;
  }
  // A sync run's ticks must not end a frame: no blanking yet, or the frame already ended
  // in this sync, or too few lines for one.
  if ((m->VSync_Pulse | m->Line_350_Reached) != 0 && m->Ended_In_VSync == 0 && m->Line >= m->Min_Lines) return;
  uint32_t room;
  if (m->HSync_Pulse == 1 && m->Retrace_Pending == 1) {
    // A pulse whose retrace is decided: each tick only lengthens it. Outside a vertical
    // sync it is the active level and becomes one past VSync_Min_Length; inside, the rest
    // level, and ends the vertical sync past VSync_End_Rest.
    const uint32_t limit = m->In_VSync ? VSync_End_Rest : VSync_Min_Length;
    if (m->Sync_Length >= limit) return;
    room = limit - m->Sync_Length;
    run->Level = m->In_VSync ? 1u : 0u;
    run->Kind = Monitor_Run_Pulse;
  } else if (m->In_VSync == 1 && m->VSync_Pulse == 1 &&
             (m->HSync_Pulse | m->Retrace_Pending | m->Pulse_Start_Handled | m->Extra_Width_Latch) == 0) {
    // The active level inside a vertical sync, with the last pulse's ends all settled.
    room = Sync_Scratch_Length;
    run->Level = 0;
    run->Kind = Monitor_Run_VSync;
  } else {
    return;
  }
  if (beam_room < room) room = beam_room;
  if (Sync_Scratch_Length < room) room = Sync_Scratch_Length;
  run->Next = run->Start = Sync_Scratch;
  run->End = Sync_Scratch + room;
}

void Monitor_End_Run(MonitorState* m, MonitorRun* run) {
  // Next read on its own (a relaxed atomic load is a plain one the compiler cannot widen):
  // the run's last tick has just stored it, and a load across it and its neighbour would
  // wait for that store to retire.
  uint32_t* const next = std::atomic_ref<uint32_t*>(run->Next).load(std::memory_order_relaxed);
  uint32_t* const start = run->Start;
  const uint32_t n = static_cast<uint32_t>(next - start);
  run->Start = next;
  run->End = next;
  if (n == 0) return;
  // What n ticks of Monitor_Clock_Tick leave behind.
  const uint64_t t = m->Tick_Count;
  m->Microseconds_In_Frame += static_cast<uint32_t>((t + n + 15) / 16 - (t + 15) / 16);
  m->Tick_Count = static_cast<uint32_t>(t + n);
  m->Line_Period = static_cast<uint16_t>(m->Line_Period + n);
  if (run->Kind == Monitor_Run_Quiet) {
    m->Sync_Length = 0;
    m->Beam_X += static_cast<float>(n);
    m->Line_Ticks = static_cast<int16_t>(m->Line_Ticks + static_cast<int32_t>(n));
    m->Prev_HSync_Pulse = 0;
    m->Pixel_Index = static_cast<uint32_t>(run->Next - &Frame_Back_Buffer[0][0]) - 1;
    return;
  }

  const float x0 = m->Beam_X;
  const int32_t l0 = m->Line_Ticks;
  uint32_t slow = 0;  // ticks at half speed
  if (run->Kind == Monitor_Run_Pulse) {
    // Tick k counts line tick l0 + k; below Slow_Start_Ticks the beam moves half a step.
    const int32_t s = Slow_Start_Ticks - 1 - l0;
    slow = s <= 0 ? 0u : static_cast<uint32_t>(s) < n ? static_cast<uint32_t>(s) : n;
    m->Sync_Length = static_cast<uint16_t>(m->Sync_Length + n);
    m->Pulse_Width = static_cast<uint16_t>(m->Pulse_Width + n);
    m->Prev_HSync_Pulse = 1;
  } else {
    m->Sync_Length = 0;
    m->Prev_HSync_Pulse = 0;
  }
  const float x1 = x0 + (slow > 0 ? 0.5f : 1.0f);
  m->Beam_X = x0 + static_cast<float>(n) - 0.5f * static_cast<float>(slow);
  m->Line_Ticks = static_cast<int16_t>(l0 + static_cast<int32_t>(n));

  // The ticks placed black from the first tick's column to the last's, one after the
  // other; any outside the buffer lands on its first element.
  const int32_t base = ((static_cast<int32_t>(m->Line) + m->Vertical_Offset) << 10) + m->Sign_Offset +
                       m->Extra_Offset + m->Width_Offset + m->Period_Offset;
  const int32_t first = base + static_cast<int32_t>(x1);
  const int32_t last = base + static_cast<int32_t>(m->Beam_X);
  constexpr int32_t Pixels = static_cast<int32_t>(Frame_Pixels);
  uint32_t* pixels = &Frame_Back_Buffer[0][0];
  const int32_t lo = first < 0 ? 0 : first;
  const int32_t hi = last >= Pixels ? Pixels - 1 : last;
  if (lo <= hi) std::memset(pixels + lo, 0, static_cast<size_t>(hi - lo + 1) * sizeof *pixels);
  if (first < 0 || last >= Pixels) pixels[0] = 0;
  m->Pixel_Index = last >= 0 && last < Pixels ? static_cast<uint32_t>(last) : 0u;
}

// ---- State image ------------------------------------------------------------------

namespace {

struct Writer {
  uint8_t* p;
  void u8(uint8_t v) { *p++ = v; }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
  void f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
};

struct Reader {
  const uint8_t* p;
  uint8_t u8() { return *p++; }
  uint16_t u16() {
    uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
  }
  uint32_t u32() {
    uint32_t lo = u16();
    return lo | (static_cast<uint32_t>(u16()) << 16);
  }
  uint32_t flag() { return u32() != 0 ? 1u : 0u; }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  float f32() {
    uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, 4);
    // A value that is not a finite number would poison every later computation; the
    // running model never leaves the int16 range its positions and offsets convert to.
    if (!std::isfinite(v)) return 0.0f;
    return v < -32768.0f ? -32768.0f : v > 32767.0f ? 32767.0f : v;
  }
};

}  // namespace

size_t Monitor_Save_State(const MonitorState* m, uint8_t* area, size_t capacity) {
  if (area == nullptr || capacity < Monitor_Image_Size) return 0;
  Writer w{area};
  w.u16(m->Line);
  w.u32(m->HSync_Pulse);
  w.u32(m->VSync_Pulse);
  w.u32(m->Tick_Count);
  w.u32(m->Microseconds_In_Frame);
  w.u32(m->Pixel_Index);
  w.u32(m->Prev_HSync_Pulse);
  w.u32(m->Free_Running);
  w.u32(m->Line_350_Reached);
  w.u16(m->Min_Lines);
  w.f32(m->Beam_X);
  w.i16(m->Line_Ticks);
  w.u32(m->Retrace_Pending);
  w.u32(m->Ended_In_VSync);
  w.u16(m->Vertical_Offset);
  w.u16(m->Prev_Pulse_Width);
  w.u16(m->Extra_Pulse_Width);
  w.u16(m->Pulse_Width);
  w.u32(m->Period_Correction_Active);
  w.u32(m->Width_Sequence_Active);
  w.u32(m->Extra_Sequence_Active);
  w.u8(m->Width_Table);
  w.u8(m->Extra_Table);
  w.u16(m->Correction_Lines);
  w.u16(m->Width_Step);
  w.u16(m->Extra_Step);
  w.i16(m->Period_Offset);
  w.i16(m->Width_Offset);
  w.i16(m->Extra_Offset);
  w.f32(m->Extra_Accumulator);
  w.u16(m->Prev_Line_Period);
  w.u16(m->Line_Period);
  w.u16(m->Reference_Period);
  w.u16(m->Sync_Length);
  w.u8(m->Extra_Pulse_Count);
  w.u8(m->Prev_Extra_Pulse_Count);
  w.u32(m->Extra_Measured);
  w.u32(m->In_VSync);
  w.i16(m->Last_Extra_Position);
  w.i16(m->First_Extra_Position);
  w.f32(m->Shift_Factor);
  w.u32(m->Crossing_Active);
  w.f32(m->Crossing_Value);
  w.i16(m->Sign_Offset);
  w.u32(m->Extra_Width_Latch);
  w.u32(m->Skip_Next_Extra);
  w.f32(m->Correction_Error);
  w.f32(m->Pulse_Start_Position);
  w.u32(m->Pulse_Start_Handled);
  w.f32(m->Pulse_Start_Noted);
  std::memset(w.p, 0, Monitor_Image_Padding);
  return Monitor_Image_Size;
}

bool Monitor_Load_State(MonitorState* m, const uint8_t* area, size_t length) {
  if (area == nullptr || length < Monitor_Image_Size) return false;
  MonitorState s = *m;  // keeps the tables
  Reader r{area};
  s.Line = r.u16();
  s.HSync_Pulse = r.flag();
  s.VSync_Pulse = r.flag();
  s.Tick_Count = r.u32();
  s.Microseconds_In_Frame = r.u32();
  s.Pixel_Index = r.u32() % Frame_Pixels;
  s.Prev_HSync_Pulse = r.flag();
  s.Free_Running = r.flag();
  s.Line_350_Reached = r.flag();
  s.Min_Lines = r.u16();
  s.Beam_X = r.f32();
  s.Line_Ticks = r.i16();
  s.Retrace_Pending = r.flag();
  s.Ended_In_VSync = r.flag();
  s.Vertical_Offset = r.u16();
  if (s.Vertical_Offset > 75) s.Vertical_Offset = 75;
  s.Prev_Pulse_Width = r.u16();
  s.Extra_Pulse_Width = r.u16();
  s.Pulse_Width = r.u16();
  s.Period_Correction_Active = r.flag();
  s.Width_Sequence_Active = r.flag();
  s.Extra_Sequence_Active = r.flag();
  s.Width_Table = r.u8();
  if (s.Width_Table > Monitor_Width_Tables) s.Width_Table = Monitor_Table_None;
  s.Extra_Table = r.u8();
  if (s.Extra_Table > Monitor_Extra_Tables) s.Extra_Table = Monitor_Table_None;
  s.Correction_Lines = r.u16();
  s.Width_Step = r.u16();
  // A finished width sequence leaves its step one past the table: kept as it was saved.
  if (s.Width_Step > Monitor_Table_Entries) s.Width_Step = 0;
  s.Extra_Step = r.u16();
  if (s.Extra_Step >= Monitor_Table_Entries) s.Extra_Step = 0;
  s.Period_Offset = r.i16();
  s.Width_Offset = r.i16();
  s.Extra_Offset = r.i16();
  s.Extra_Accumulator = r.f32();
  s.Prev_Line_Period = r.u16();
  s.Line_Period = r.u16();
  s.Reference_Period = r.u16();
  s.Sync_Length = r.u16();
  s.Extra_Pulse_Count = r.u8();
  s.Prev_Extra_Pulse_Count = r.u8();
  s.Extra_Measured = r.flag();
  s.In_VSync = r.flag();
  s.Last_Extra_Position = r.i16();
  s.First_Extra_Position = r.i16();
  s.Shift_Factor = r.f32();
  s.Crossing_Active = r.flag();
  s.Crossing_Value = r.f32();
  s.Sign_Offset = r.i16();
  s.Extra_Width_Latch = r.flag();
  s.Skip_Next_Extra = r.flag();
  s.Correction_Error = r.f32();
  s.Pulse_Start_Position = r.f32();
  s.Pulse_Start_Handled = r.flag();
  s.Pulse_Start_Noted = r.f32();
  *m = s;
  return true;
}

namespace {
// The monitor exists, built and reset, before the program's entry runs.
struct Monitor_Init_Object {
  Monitor_Init_Object() { Monitor_Construct(&Monitor); }
} Monitor_Init;
}  // namespace
