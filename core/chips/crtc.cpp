#include "core/chips/crtc.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>
#include <string>

#include "core/config.h"
#include "core/util.h"

namespace {

// Idle pins for links nobody has set: no I/O cycle, chip not selected.
const uint32_t Idle_Low = 0;
const uint32_t Idle_High = 1;
uint8_t Idle_Data = 0xFF;

constexpr uint8_t Register_Masks[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x1F, 0x7F, 0x7F,
                                        0xFF, 0x1F, 0x7F, 0x1F, 0x3F, 0xFF, 0x3F, 0xFF};

void Fill_Idle_Links(CRTCLinks& l) {
  if (l.CLK == nullptr) l.CLK = &Idle_Low;
  if (l.IORQ == nullptr) l.IORQ = &Idle_High;
  if (l.RD == nullptr) l.RD = &Idle_High;
  if (l.WR == nullptr) l.WR = &Idle_High;
  if (l.A8 == nullptr) l.A8 = &Idle_Low;
  if (l.A9 == nullptr) l.A9 = &Idle_Low;
  if (l.CS == nullptr) l.CS = &Idle_High;
  if (l.A13 == nullptr) l.A13 = &Idle_High;
  if (l.IOW == nullptr) l.IOW = &Idle_High;
  if (l.Data == nullptr) l.Data = &Idle_Data;
}

CRTCState Make_Chip() {
  CRTCState c{};
  CRTC_Reset(&c);
  return c;
}

// The MA and RA pins from the packed values. With SSE2 (every x86-64) four pins are set
// at once: each lane tests its own bit, equal to its mask giving all ones, shifted to 1.
inline void Put_MA_Pins(CRTCState* c) {
  if (c->Links.Packed_Address_Only) return;
#if defined(__SSE2__)
  const __m128i ma = _mm_set1_epi32(c->MA);
  const auto lanes = [](__m128i value, int k) {
    const __m128i mask = _mm_set_epi32(8 << (4 * k), 4 << (4 * k), 2 << (4 * k), 1 << (4 * k));
    return _mm_srli_epi32(_mm_cmpeq_epi32(_mm_and_si128(value, mask), mask), 31);
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c->MA_Pins), lanes(ma, 0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c->MA_Pins + 4), lanes(ma, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c->MA_Pins + 8), lanes(ma, 2));
  c->MA_Pins[12] = (c->MA >> 12) & 1u;
  c->MA_Pins[13] = (c->MA >> 13) & 1u;
#else
  for (int i = 0; i < 14; ++i) c->MA_Pins[i] = (c->MA >> i) & 1u;
#endif
}

inline void Put_Address_Pins(CRTCState* c) {
  if (c->Links.Packed_Address_Only) return;
  Put_MA_Pins(c);
#if defined(__SSE2__)
  const __m128i ra = _mm_set1_epi32(c->RA);
  const __m128i mask = _mm_set_epi32(8, 4, 2, 1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c->RA_Pins),
                   _mm_srli_epi32(_mm_cmpeq_epi32(_mm_and_si128(ra, mask), mask), 31));
  c->RA_Pins[4] = (c->RA >> 4) & 1u;
#else
  for (int i = 0; i < 5; ++i) c->RA_Pins[i] = (c->RA >> i) & 1u;
#endif
}

inline bool Tracing() { return core::Console_Extended_Info_Debug.load(std::memory_order_relaxed) == 1; }

inline uint8_t Current_Type() { return core::CRTC_Type.load(std::memory_order_relaxed); }

// Type 1 variant B (CRTC_Version 1) keeps the start address through its reload rules.
inline bool Type1_Variant_B() { return core::CRTC_Version.load(std::memory_order_relaxed) == 1; }

// Interlace mode from R8 bits 0-1: 0 and 2 off, 1 sync, 3 sync and video.
inline uint8_t Interlace_From_R8(uint8_t r8) {
  switch (r8 & 3) {
    case 1: return 1;
    case 3: return 2;
    default: return 0;
  }
}

inline uint8_t HSYNC_Width_Of(uint8_t type, uint8_t r3) {
  uint8_t w = r3 & 15;
  if (w == 0 && type >= 2) w = 16;
  return w;
}

inline uint8_t VSYNC_Width_Of(uint8_t type, uint8_t r3) {
  if (type == 1 || type == 2) return 16;
  uint8_t w = r3 >> 4;
  return w == 0 ? 16 : w;
}

inline uint16_t Start_Address(uint8_t r12, uint8_t r13) {
  return static_cast<uint16_t>(((r12 << 8) | r13) & 0x3FFF);
}

// The last raster line of a row: VLC = R9, or in interlace sync-and-video the
// interlaced raster against R9 with the field's parity.
inline bool Last_Raster(const CRTCState* c, uint8_t type) {
  if (c->Interlace_Extra_Line) return true;  // the even field's extra line ends the last row
  if (c->Latched_Interlace_Mode == 2 && type != 1) {
    return (c->Interlace_Raster & 31) == static_cast<uint32_t>((c->L_R9 & 0x1E) + c->Field_Parity);
  }
  return c->VLC == c->L_R9;
}

void Type1_Update_VBlank(CRTCState* c) {
  if (c->HCC != c->R[0] || c->VLC != c->R[9]) return;
  if (static_cast<uint8_t>(c->VCC + 1) == c->R[6]) c->Type1_VBlank = 1;
  if (c->VCC == c->R[4]) c->Type1_VBlank = 0;
}

// ---- Status bytes of types 3 and 4 -------------------------------------------------

uint8_t Status1(const CRTCState* c) {
  const uint8_t hcc = c->HCC;
  uint8_t s = 0xDE;
  if (hcc == c->R[0]) s |= 0x01;
  if (hcc == c->Half_R0) s &= static_cast<uint8_t>(~0x02);
  if (c->R[0] >= c->R[1] && static_cast<uint8_t>(hcc + 1) == c->R[1]) s &= static_cast<uint8_t>(~0x04);
  if (hcc == c->R[2]) s &= static_cast<uint8_t>(~0x08);
  if (hcc == static_cast<uint8_t>(c->R[2] + (c->R[3] & 15))) s &= static_cast<uint8_t>(~0x10);
  const uint8_t vw = c->R[3] >> 4;
  if (vw == 0) {
    if (c->VSYNC && c->VSYNC_Counter != 16) s |= 0x20;
  } else if (!(c->VSYNC && c->VSYNC_Counter == vw)) {
    s |= 0x20;
  }
  if ((c->MA & 0xFF) == 0xFF && hcc != c->R[0]) s &= 0x7F;
  if ((c->Row_Start_MA & 0xFF) == 0 && hcc == c->R[0]) s &= 0x7F;
  return s;
}

uint8_t Status2(const CRTCState* c) {
  const bool line_end = c->HCC == c->R[0];
  const bool last_line = line_end && c->VLC == c->R[9];
  uint8_t s = 0x2F;
  if (last_line && c->VCC == c->R[4] && !c->Adjust_Active && !c->Interlace_Extra_Line) s &= 0xFE;
  if (c->R[5] == 0 ||
      (line_end && static_cast<uint8_t>(c->VLC + 1) == c->R[5] && (c->Adjust_Active || c->Interlace_Extra_Line))) {
    s |= 0x10;
  }
  if (last_line && static_cast<uint8_t>(c->VCC + 1) == c->R[6]) s &= 0xFD;
  if (c->VSYNC_Half_Line_Pending) {
    if (line_end) s &= 0xFB;
  } else if (last_line && static_cast<uint8_t>(c->VCC + 1) == c->R[7]) {
    s &= 0xFB;
  }
  if (!c->Frame_Toggle) s &= 0xF7;
  if (c->VLC == c->R[9]) s &= 0xDF;
  if (last_line || (c->VLC == 0 && !line_end)) s |= 0x80;
  return s;
}

// ---- Register reads on the bus ---------------------------------------------------

uint8_t Read_Register(const CRTCState* c, uint8_t reg, uint8_t type) {
  if (type >= 3) {
    switch (reg & 7) {
      case 0: return c->R[16];
      case 1: return c->R[17];
      case 2: return Status1(c);
      case 3: return Status2(c);
      default: return c->R[12 + (reg & 7) - 4];
    }
  }
  switch (reg) {
    case 12:
    case 13: return type == 0 ? c->R[reg] : 0;
    case 14:
    case 15:
    case 17: return c->R[reg];
    case 16: return c->R[16] & 63;
    case 31: return type == 1 ? 255 : 0;
    default: return 0;
  }
}

// ---- HSYNC and VSYNC starts shared by the write rules and the steps ----------------------

inline void Start_HSYNC(CRTCState* c) {
  c->HSYNC_Active = 1;
  c->HSYNC_Counter = 0;
}

// A VSYNC start request: on the even field of an interlaced frame it waits for the
// next half line; otherwise it starts now with the given line count.
inline bool Request_VSYNC(CRTCState* c, uint8_t type, uint8_t counter) {
  if (c->Latched_Interlace_Mode != 0 && !c->Odd_Field) {
    c->VSYNC_Half_Line_Pending = 1;
    return false;
  }
  c->VSYNC_Active = 1;
  c->VSYNC_Counter = counter;
  c->VSYNC_In_Row = 1;
  if (type == 2 && c->HSYNC_Active) c->VSYNC_Hidden = 1;
  return true;
}

// Type 2 takes the next frame's start address at HCC = R1 of the frame's last line.
inline bool Type2_Captures_Base(const CRTCState* c) {
  return (Last_Raster(c, 2) && c->VCC == c->R[4] && !c->Adjust_Active) || c->Type2_R4_Reached;
}

// R1 matched (or the write rule that keeps a match made at the character's start).
template <int T>
void R1_Match(CRTCState* c, uint8_t value) {
  c->R1_Reached = 1;
  c->HDisp_Ended = 1;
  if (T == 0 && c->Skew != 0) {
    c->Display_End_Delay = c->Skew;
  } else {
    c->Horizontal_Display = 0;
  }
  if (Last_Raster(c, T)) {
    c->Row_Step = value;
    c->Row_Step_Valid = 1;
    if (T == 2) c->Pending_Row_Offset = static_cast<uint16_t>(c->Row_Offset + value);
  }
  if (T == 2 && Type2_Captures_Base(c)) c->Pending_Base = Start_Address(c->R[12], c->R[13]);
}

// ---- Register writes -----------------------------------------------------------

template <int T>
void Write_R2(CRTCState* c, uint8_t old, uint8_t v, bool iow) {
  c->R[2] = v;
  if (c->HSYNC_Active) return;
  if (c->HCC == old) {
    Start_HSYNC(c);  // the match was made at the character's start
  } else if (v == c->HCC && !iow) {
    Start_HSYNC(c);
    c->HSYNC_Running = 1;
  } else if (c->HCC == static_cast<uint8_t>(c->L_R0 + 1) && v == 0 && !iow) {
    Start_HSYNC(c);
    c->HSYNC_Running = 1;
  }
}

template <int T>
void Write_R3(CRTCState* c, uint8_t old, uint8_t v, bool iow) {
  const uint8_t old_width = HSYNC_Width_Of(T, old);
  const uint8_t new_width = HSYNC_Width_Of(T, v);
  c->R[3] = v;
  if (!c->HSYNC_Active) {
    // Redundant for every program: the step starts this HSYNC later in the same character.
    if (c->HCC == c->R[2] && !c->R3_Ended) Start_HSYNC(c);
    return;
  }
  if (T == 1 && (v & 15) == 0) {
    // Width 0 stops a running HSYNC at once and cancels a pending rise.
    c->HSYNC_Active = 0;
    c->HSYNC_Running = 0;
    c->R3_Ended = 1;
    return;
  }
  if (c->HSYNC_Counter == old_width) {
    c->HSYNC_Active = 0;  // ends where the old width said, whatever the new one
    c->R3_Ended = 1;
    // Never set here: only an R2 write sets it, and each character clears it before its one write.
    if (T == 2) c->HSYNC_Running = 0;
  } else if (c->HSYNC_Counter == new_width && !iow) {
    c->HSYNC_Active = 0;
    c->HSYNC_End_Flag = 1;  // ends later in this microsecond
    c->R3_Ended = 1;
    if (T == 2) c->HSYNC_Running = 0;  // never set here either (see above)
  }
}

// The last raster line against the live R9 (the frame-end tests of types 0 and 2).
inline bool Last_Raster_Now(const CRTCState* c) {
  if (c->Interlace_Mode == 2) {
    return (c->Interlace_Raster & 31) == static_cast<uint32_t>((c->R[9] & 0x1E) + c->Field_Parity);
  }
  return c->VLC == c->R[9];
}

void Recompute_Last_Row(CRTCState* c) {
  c->Last_Row = (Last_Raster_Now(c) && c->VCC == c->R[4] && !c->Adjust_Active) ? 1 : 0;
}

void Recompute_R4_Reached(CRTCState* c) {
  c->Type2_R4_Reached = (c->VCC == c->R[4] && Last_Raster_Now(c) && !c->HSYNC_Active && !c->Adjust_Active) ? 1 : 0;
}

// Type 1: an R4 or R9 write on the frame's last character keeps the vertical adjust it
// had already decided.
void Type1_Force_Adjust(CRTCState* c) {
  if (c->R[5] != 0 && c->HCC == c->R[0] && c->VLC == c->L_R9 && c->VCC == c->L_R4) c->Type1_Adjust_Forced = 1;
}

void Write_R8(CRTCState* c, uint8_t v) {
  c->R[8] = v;
  const uint8_t skew = (v >> 4) & 3;
  c->Skew_Enabled = skew != 3;
  c->Skew = skew == 3 ? 0 : skew;
  const uint8_t mode = Interlace_From_R8(v);
  if (mode != c->Interlace_Mode) {
    c->Previous_Interlace_Mode = c->Interlace_Mode;
    c->Interlace_Mode = mode;
    if (mode == 2 || c->Previous_Interlace_Mode == 2) {
      c->Field_Parity = c->Odd_Field ? 1 : 0;
      c->Interlace_Raster = (static_cast<uint32_t>(c->VLC) * 2 + c->Field_Parity) & 31;
    }
  }
}

template <int T>
void Start_Frame(CRTCState* c, bool r1_on_last_line);

// Type 0's short-line rules: the row's last raster line (in sync-and-video by the
// interlace raster), not the even field's extra line.
inline bool Type0_Row_Last_Raster(const CRTCState* c) { return !c->Interlace_Extra_Line && Last_Raster(c, 0); }

// Type 0 with two-character lines (R0 = 1): R0 rewritten on the line's second character
// while the raster is the row's last moves the row on there and then, the raster staying.
// On the frame's last row that starts the vertical adjust (a new frame when R5 = 0).
void Type0_R0_One_Rule(CRTCState* c) {
  if (!Type0_Row_Last_Raster(c)) return;
  if (c->Last_Row) {
    c->Last_Row = 0;
    if (c->R[5] == 0) {
      Start_Frame<0>(c, c->Row_Step_Valid != 0);
      return;
    }
    c->Adjust_Active = 1;
    c->Adjust_Counter = 0;
  }
  c->VCC = (c->VCC + 1) & 127;
  c->New_Row = 1;
  c->VSYNC_In_Row = 0;
}

template <int T>
void Write_Register(CRTCState* c) {
  const uint8_t reg = c->Selected;
  if (reg > 15) return;
  const uint8_t v = *c->Links.Data & Register_Masks[reg];
  const uint8_t old = c->R[reg];
  const bool iow = *c->Links.IOW != 0;
  switch (reg) {
    case 0:
      if (v != old) c->R0_Changed = 1;
      if (T == 0 && c->HCC == 1 && old == 1) Type0_R0_One_Rule(c);
      if (T == 1 && iow && c->HCC == static_cast<uint8_t>(old + 1)) c->L_R0 = v;
      // Type 1: the frame's last line made longer on its last character.
      if (T == 1 && c->HCC == old && v != static_cast<uint8_t>(c->HCC + 1) && c->VLC == c->L_R9 &&
          c->VCC == c->L_R4) {
        c->Type1_Last_Line = 1;
      }
      c->R[0] = v;
      c->Half_R0 = v / 2;
      return;
    case 1:
      c->R[1] = v;
      if (c->HCC == old && (T == 0 || c->HCC != static_cast<uint8_t>(c->L_R0 + 1))) {
        c->R1_Forced = 1;
        if (T == 1 && (c->Odd_Field || Type1_Variant_B())) c->Type1_Reload_Pending = 0;
        // Type 2 with R1 = 0, rewritten where the next frame's start is captured: the
        // counter's own next address and R12/R13 meet, and the frame starts from both
        // ANDed together.
        if (T == 2 && old == 0 && Type2_Captures_Base(c)) c->Type2_R1_Zero_Pending = 1;
      } else if (T == 2 && old == 0 && c->HCC != 0 && c->Type2_R1_Zero_Pending) {
        // Rewritten again later on that line: the capture and the R1 match are undone.
        c->Type2_R1_Zero_Pending = 0;
        c->R1_Reached = 0;
        c->HDisp_Ended = 0;
        c->Row_Step_Valid = 0;
      }
      return;
    case 2: Write_R2<T>(c, old, v, iow); return;
    case 3: Write_R3<T>(c, old, v, iow); return;
    case 4:
      c->R[4] = v;
      if (T == 0 && c->HCC == 1) Recompute_Last_Row(c);
      if (T == 1) {
        if (c->VCC == c->L_R4 && c->VLC == c->L_R9 && c->Type1_Last_Line && !c->Odd_Field) {
          c->Type1_Reload_Pending = 1;
        }
        Type1_Force_Adjust(c);
      }
      if (T == 2) Recompute_R4_Reached(c);
      return;
    case 5:
      c->R[5] = v;
      // Type 0: a non-zero R5 landing on the line's third character asks the vertical
      // adjust for one more line (kept until the frame ends).
      if (T == 0 && c->HCC == 2 && v != 0) c->Adjust_Request = 1;
      if (T == 1 && c->HCC == c->R[0] && old == 0 && c->VLC != c->L_R9) {
        if (Type1_Variant_B() && v == 16 && c->Type1_Reload_Pending) {
          c->Type1_Reload_Pending = 0;
        } else {
          c->Type1_Reload_Pending = 1;
          c->Type1_Odd_VLC_Armed = 1;
        }
      }
      return;
    case 6:
      c->R[6] = v;
      if (T == 0 && c->VCC == 0 && c->VLC == 0) {
        if (v == 0) {
          c->Field_Blank_Pending = 1;
        } else {
          c->Field_Blank_Pending = 0;
          c->Field_Start_Blank = 0;
        }
      }
      return;
    case 7: {
      c->R[7] = v;
      if (v != old) c->R7_Changed = 1;
      const bool line_end = c->HCC == static_cast<uint8_t>(c->L_R0 + 1);
      if (v != c->VCC || c->VSYNC_Active) return;
      if (T == 0) {
        if (v != old && c->HCC >= 2 && !c->VSYNC_In_Row && !(iow && line_end)) {
          if (Request_VSYNC(c, T, 0)) {
            c->VSYNC_Hold = 1;  // pin stays low for this character
            c->VSYNC_Start_Flag = 1;
          }
        }
      } else if (T == 1) {
        if (!(iow && line_end) && Request_VSYNC(c, T, 1)) {
          if (iow) {
            c->VSYNC_Kept = 1;  // rises with the character
          } else {
            c->VSYNC_Start_Flag = 1;  // rises at phase 4
          }
        }
      } else {
        if (!iow && Request_VSYNC(c, T, 0) && !c->VSYNC_Hidden) c->VSYNC_Start_Flag = 1;
      }
      return;
    }
    case 8: {
      const uint8_t before = c->Interlace_Mode;
      Write_R8(c, v);
      if (T == 1 && c->Interlace_Mode != before) {
        // Type 1 keeps its field in the raster counter's bit 0: a mode change sets it from
        // the row and raster, and leaving sync-and-video makes it the field.
        c->Type1_Field_Bit = ((c->VCC & ~c->L_R9) ^ c->VLC) & 1u;
        c->VLC = static_cast<uint8_t>((c->VLC & 0x1E) | c->Type1_Field_Bit);
        if (before == 2) c->Odd_Field = c->Type1_Field_Bit;
      }
      if (T == 2) {
        const bool entering = c->Interlace_Mode == 2 && before != 2;
        if (c->HCC != static_cast<uint8_t>(c->L_R0 + 1)) {
          c->Latched_Interlace_Mode = c->Interlace_Mode;
          c->Type2_Mode_Wait = 0;
        } else if (entering) {
          c->Type2_Mode_Wait = 2;  // the line starting here still runs in the old mode
        }
        if (entering && c->VCC == 0 && c->VLC == 0 && c->Odd_Field) c->Type2_VLC_Skip = 1;
      }
      return;
    }
    case 9:
      c->R[9] = v;
      if (T == 0 && c->HCC == 1) Recompute_Last_Row(c);
      if (T == 1) {
        Type1_Force_Adjust(c);
        if (c->Type1_Odd_VLC_Armed && (c->VLC & 30) + 2 == (c->L_R9 & 30)) c->VLC &= 0x1E;
        if (c->VLC == c->L_R9 && v != c->VLC) {
          // The row-start address was already taken on this line: the next line starts
          // from it, and the row's real last line adds the step again.
          if (c->Row_Step_Valid) c->Type1_Extra_Step = c->Row_Step;
          if (c->Type1_Last_Line) c->Type1_Reload_Pending = 1;
        }
      }
      if (T == 2) Recompute_R4_Reached(c);
      return;
    default: c->R[reg] = v; return;
  }
}

// Types 3 and 4: the registers and the few rules a write sets off at once.
template <int T>
void Write_Register_34(CRTCState* c) {
  const uint8_t reg = c->Selected;
  if (reg > 15) return;
  const uint8_t v = *c->Links.Data & Register_Masks[reg];
  const uint8_t old = c->R[reg];
  c->R[reg] = v;
  switch (reg) {
    case 0: c->Half_R0 = v / 2; break;
    case 1:
      // R1 = 0 written on a line's last character: the line still steps by the old R1.
      if (static_cast<uint8_t>(c->HCC + 1) == c->R[0] && v == 0) {
        c->R1_Zero_Rule = 1;
        c->R1_Zero_Old = old;
      } else {
        c->R1_Zero_Rule = 0;
      }
      break;
    case 4:
      // The HCC = R0 test shows nowhere: R4 is latched again every high half, read only in the low half after R0.
      if (T == 3 && v != old && c->HCC == c->R[0] && *c->Links.A13 == 0) c->L_R4 = v;
      break;
    case 7:
      if (v != old) c->Type34_R7_Changed = 1;
      break;
    case 8: {
      c->Skew_Disables = (v & 0x30) == 0x30;
      const uint8_t mode = Interlace_From_R8(v);
      if (mode != c->Interlace_Mode) {
        if (c->Interlace_Mode == 2 && c->VLC > c->L_R9) c->VLC = c->L_R9;
        if (mode == 2) {
          c->Field_Parity = c->VLC & 1;
          if (c->HCC == c->R[0]) c->Type34_Parity_Rule = 1;
        }
      }
      c->Interlace_Mode = mode;
      break;
    }
    default: break;
  }
}

void Write_For_Type(CRTCState* c, uint8_t type) {
  switch (type) {
    case 0: Write_Register<0>(c); break;
    case 1: Write_Register<1>(c); break;
    case 2: Write_Register<2>(c); break;
    case 4: Write_Register_34<4>(c); break;
    default: Write_Register_34<3>(c); break;
  }
}

// ---- Bus access ---------------------------------------------------------------

void Trace_Line(const char* text, int a) {
  Core_Trace_Text += text;
  Core_Trace_Text += std::to_string(a);
  Core_Trace_Text += "\r\n";
}

void Trace_Line(const char* text, int a, int b) {
  Core_Trace_Text += text;
  Core_Trace_Text += std::to_string(a);
  Core_Trace_Text += " : ";
  Core_Trace_Text += std::to_string(b);
  Core_Trace_Text += "\r\n";
}

void Bus_Access(CRTCState* c, uint8_t type) {
  const CRTCLinks& l = c->Links;
  if (*l.CS != 0) return;
  const bool trace = Tracing();
  if (trace) Core_Trace_Text = "ACCES REGISTRE CRTC 6845 \r\n";
  const uint32_t port = (*l.A9 ? 2u : 0u) + (*l.A8 ? 1u : 0u);
  switch (port) {
    case 0:
      c->Selected = *l.Data & 31;
      if (trace) Trace_Line("-> SELECTION REGISTRE ", c->Selected);
      break;
    case 1: {
      const uint8_t value = *l.Data;
      Write_For_Type(c, type);
      if (trace) Trace_Line("-> ECRITURE REGISTRE ", c->Selected, value);
      break;
    }
    case 2:
      if (*l.RD != 0) break;
      if (type >= 3) {
        *l.Data = Read_Register(c, c->Selected, type);
        if (trace) Trace_Line("-> LECTURE REGISTRE ", c->Selected, *l.Data);
        break;
      }
      *l.Data = 255;
      if (type == 1) {
        Type1_Update_VBlank(c);
        *l.Data = c->Type1_VBlank ? 32 : 0;
      }
      if (trace) Trace_Line("-> LECTURE STATUS REGISTER : ", *l.Data);
      break;
    default:
      if (*l.RD != 0) break;
      *l.Data = Read_Register(c, c->Selected, type);
      if (trace) Trace_Line("-> LECTURE REGISTRE ", c->Selected, *l.Data);
      break;
  }
}

// ---- Steps of types 0, 1 and 2 -------------------------------------------------------

template <int T>
inline uint32_t Dispen_Of(const CRTCState* c, uint32_t clk) {
  uint32_t d = c->Horizontal_Display && c->Vertical_Display && !c->VSYNC;
  const bool first_line_r6_zero = c->VCC == 0 && c->VLC == 0 && c->L_R6 == 0 && clk == 0;
  if (T == 0) {
    d = d && c->Skew_Enabled && !c->Field_Start_Blank && !first_line_r6_zero;
  } else if (T == 1) {
    d = d && c->R[6] != 0;
  } else {
    d = d && !first_line_r6_zero && !(clk == 1 && c->HCC == c->R[0] && !c->R1_Reached);
  }
  return d ? 1 : 0;
}

template <int T>
inline void Update_Dispen(CRTCState* c, uint32_t clk) {
  c->DISPEN = Dispen_Of<T>(c, clk);
}

template <int T>
void Start_Frame(CRTCState* c, bool r1_on_last_line) {
  c->VCC = 0;
  c->VLC = 0;
  c->Adjust_Active = 0;
  c->Adjust_Counter = 0;
  c->Interlace_Extra_Line = 0;
  c->Line_Count = 0;
  c->Vertical_Display = 1;
  c->New_Frame = 1;
  c->New_Row = 1;
  c->Frame_Start_Marker = (c->Frame_Start_Marker + 1) % 10;
  if (T == 2 && c->Type2_R1_Zero_Pending) {
    c->MA_Base = static_cast<uint16_t>((c->Pending_Base + c->Pending_Row_Offset) & Start_Address(c->L_R12, c->L_R13));
    c->Row_Offset = 0;
    c->Type2_R1_Zero_Pending = 0;
  } else if (T == 2) {
    c->MA_Base = c->Pending_Base;
    if (r1_on_last_line) c->Row_Offset = 0;
  } else {
    c->MA_Base = Start_Address(c->L_R12, c->L_R13);
    c->Row_Offset = 0;
  }
  c->Pending_Row_Offset = c->Row_Offset;
  c->Field_Start_Blank = 0;
  c->Field_Blank_Pending = 0;
  c->VSYNC_In_Row = 0;
  c->Type1_Reload_Pending = 0;
  c->Type1_Odd_VLC_Armed = 0;
  c->Type1_Adjust_Forced = 0;
  c->Adjust_Request = 0;
  if (c->Latched_Interlace_Mode != 0 && (T != 0 || c->R6_Reached)) c->Odd_Field ^= 1u;
  if (c->Latched_Interlace_Mode == 2) c->Field_Parity = c->Odd_Field ? 1 : 0;
  c->R6_Reached = 0;
}

// Raster and row counting at a new line.
template <int T>
void New_Line(CRTCState* c) {
  c->New_Line = 1;
  const bool r1_on_last_line = c->Row_Step_Valid != 0;
  bool new_frame = false;
  if (T == 1 && c->Type1_Extra_Step) {
    c->Row_Offset = static_cast<uint16_t>(c->Row_Offset + c->Type1_Extra_Step);
    c->Type1_Extra_Step = 0;
  }
  if (c->Interlace_Extra_Line) {
    new_frame = true;
  } else if (c->Adjust_Active) {
    c->Adjust_Counter = (c->Adjust_Counter + 1) & 31;
    c->VLC = (c->VLC + 1) & 31;
    const uint8_t target = T == 2   ? ((c->R[5] + 1) & 31)
                           : T == 0 ? ((c->R[5] + c->Adjust_Request) & 31)
                                    : c->R[5];
    if (c->Adjust_Counter == target) new_frame = true;
  } else if (Last_Raster(c, T)) {
    c->VLC = 0;
    if (r1_on_last_line) c->Row_Offset = static_cast<uint16_t>(c->Row_Offset + c->Row_Step);
    const bool last_row = T == 0   ? c->Last_Row != 0
                          : T == 2 ? c->Type2_R4_Reached != 0
                                   : (c->VCC == c->L_R4 || c->Type1_Adjust_Forced);
    c->Type1_Adjust_Forced = 0;
    if (T == 1 && c->Type1_Reload_Pending) {
      if (!c->Odd_Field && !Type1_Variant_B()) {
        c->MA_Base = Start_Address(c->L_R12, c->L_R13);
        c->Row_Offset = 0;
      }
      c->Type1_Reload_Pending = 0;
    }
    if (last_row && c->R[5] == 0) {
      new_frame = true;
    } else {
      if (last_row) {
        c->Adjust_Active = 1;
        c->Adjust_Counter = 0;
      }
      c->VCC = (c->VCC + 1) & 127;
      c->New_Row = 1;
      c->VSYNC_In_Row = 0;
    }
  } else {
    c->VLC = (c->VLC + 1 + (T == 2 ? c->Type2_VLC_Skip : 0)) & 31;
  }
  if (T == 2) c->Type2_VLC_Skip = 0;
  // The even field of an interlaced frame ends one line later.
  if (new_frame && c->Latched_Interlace_Mode != 0 && !c->Odd_Field && !c->Interlace_Extra_Line) {
    c->Interlace_Extra_Line = 1;
    c->Interlace_Extra_Toggle ^= 1u;
    c->VLC = (c->VLC + 1) & 31;
    new_frame = false;
  }
  c->Row_Step_Valid = 0;
  c->R1_Reached = 0;
  c->HDisp_Ended = 0;
  c->Type1_Last_Line = 0;
  if (new_frame) {
    Start_Frame<T>(c, r1_on_last_line);
  } else {
    if (T == 1 && (c->VCC == 0 || (c->Adjust_Active && c->VCC == 1)) && c->VLC != c->L_R9) {
      c->MA_Base = Start_Address(c->L_R12, c->L_R13);  // type 1 reloads R12/R13 through row 0
    }
    if (T == 0 && c->Field_Blank_Pending) {
      c->Field_Start_Blank = 1;
      c->Field_Blank_Pending = 0;
    }
  }
  // Type 2: sync-and-video entered on the previous line end takes over from this line.
  if (T == 2 && c->Type2_Mode_Wait && --c->Type2_Mode_Wait == 0) c->Latched_Interlace_Mode = c->Interlace_Mode;
  if (c->Latched_Interlace_Mode == 2) {
    c->Interlace_Raster = (static_cast<uint32_t>(c->VLC) * 2 + c->Field_Parity) & 31;
  }
}

// Registers as they stand at the character's start (the full and the short steps).
template <int T>
inline __attribute__((always_inline)) void Latch_Character_Registers(CRTCState* c) {
  c->L_R0 = c->R[0];
  c->L_R9 = c->R[9];
  c->L_R6 = c->R[6];
  c->L_R12 = c->R[12];
  c->L_R13 = c->R[13];
  c->L_R1 = c->R[1];
  c->L_R2 = c->R[2];
  c->L_R3 = c->R[3];
  c->L_R5 = c->R[5];
  c->L_R8 = c->R[8];
  if (T != 2 || !c->Type2_Mode_Wait) c->Latched_Interlace_Mode = c->Interlace_Mode;
  if (T != 0) c->L_R4 = c->R[4];
  if (T == 1) c->L_R7 = c->R[7];
  c->Quiet_Latched = 0;  // the latches of types 3 and 4 are no longer theirs
}

// The one-character events of the step before are over.
inline __attribute__((always_inline)) void Clear_Character_Flags(CRTCState* c) {
  c->HSYNC_Running = 0;
  c->HSYNC_End_Flag = 0;
  c->VSYNC_Start_Flag = 0;
  c->Type1_HSYNC_Toggle = 0;
  c->Type1_HSYNC_Set = 0;
  c->Type1_VSYNC_Set = 0;
  c->R3_Ended = 0;
  c->R0_Changed_Prev = c->R0_Changed;
  c->R0_Changed = 0;
  c->R7_Changed = 0;
  c->R1_Forced = 0;
  c->VSYNC_Kept = 0;
  c->VSYNC_Hold = 0;
  c->New_Line = 0;
  c->New_Row = 0;
  c->New_Frame = 0;
  c->Half_Line = 0;
}

// The HSYNC width count moves on while the pulse lasts (type 2 counts 1-16, the others 0-15).
template <int T>
inline __attribute__((always_inline)) void Advance_HSYNC_Counter(CRTCState* c) {
  if (c->HSYNC_Active) {
    c->HSYNC_Counter++;
    if (T == 2) {
      if (c->HSYNC_Counter == 17) c->HSYNC_Counter = 1;
    } else if (c->HSYNC_Counter == 16) {
      c->HSYNC_Counter = 0;
    }
  }
}

// Most characters of a line meet no counter limit, no sync edge and no bus cycle: they only
// move HCC and the address pins on. This does exactly what the full step below does for
// such a character, and returns false, touching nothing, for any other.
template <int T>
inline __attribute__((always_inline)) bool Quiet_Low_Step(CRTCState* c) {
  const uint8_t h = static_cast<uint8_t>(c->HCC + 1);
  const CRTCLinks& l = c->Links;
  if (*l.IORQ == 0 && (*l.RD == 0 || *l.WR == 0)) return false;
  // Line end (R0 + 1), the half line, R1, R2, HCC = 0 and HCC = R0 (frame-end and
  // VSYNC tests) all wait for the full step, as do the rare short-lived states.
  if (h == static_cast<uint8_t>(c->R[0] + 1) || h == c->R[0] || h == 0 || h == c->Half_R0 || h == c->R[1] ||
      h == c->R[2]) {
    return false;
  }
  uint32_t rare = c->VSYNC_Hold | c->Frame_Start_Marker | c->VSYNC_Half_Line_Pending | c->VSYNC_Next_Line_Pending;
  if (T == 0) rare |= static_cast<uint32_t>(c->Display_Start_Delay | c->Display_End_Delay);
  if (T == 2) rare |= c->Type2_Mode_Wait;
  if (rare != 0) return false;
  const uint8_t width = HSYNC_Width_Of(T, c->R[3]);
  if (c->HSYNC_Active && c->HSYNC_Counter == width) return false;

  Latch_Character_Registers<T>(c);
  Clear_Character_Flags(c);
  c->IO_Active = 0;
  c->IO_Edge = 1;

  c->HSYNC_Width = width;
  Advance_HSYNC_Counter<T>(c);
  c->VSYNC_Width = VSYNC_Width_Of(T, c->R[3]);

  if (c->VCC == c->L_R6 && !(c->VCC == 0 && c->VLC == 0 && c->L_R6 == 0)) {
    if (c->Vertical_Display) c->R6_Reached = 1;
    c->Vertical_Display = 0;
  }

  c->MA = static_cast<uint16_t>((h + c->Row_Offset + c->MA_Base) & 0x3FFF);
  c->RA = (T != 1 && c->Latched_Interlace_Mode == 2) ? static_cast<uint8_t>(c->Interlace_Raster & 31) : c->VLC;
  Put_Address_Pins(c);

  // No sync changed state: the pins show the levels the chip counts.
  c->HSYNC = c->HSYNC_Active;
  c->VSYNC = (c->VSYNC_Active && (T == 1 || !c->VSYNC_Hidden)) ? 1 : 0;
  Update_Dispen<T>(c, 0);

  // What the next characters may skip: the next HCC where a limit is met.
  uint16_t end = 256;
  const auto limit = [h, &end](uint8_t e) {
    if (e > h && e < end) end = e;
  };
  limit(static_cast<uint8_t>(c->R[0] + 1));
  limit(c->R[0]);
  limit(c->Half_R0);
  limit(c->R[1]);
  limit(c->R[2]);
  c->Quiet_Start = h;
  c->Quiet_End = end;
  std::memcpy(c->Quiet_R, c->R, 16);
  // Display enable reads nothing a quiet stretch changes, and away from R0 the high
  // half's own tests do not apply.
  c->Quiet_Dispen = c->DISPEN;
  c->HCC = h;  // last, as in the step below
  c->Quiet_Dispen_High = Dispen_Of<T>(c, 1);
  return true;
}

// The registers as the last quiet character saw them.
inline bool Registers_Unchanged(const CRTCState* c) {
#if defined(__SSE2__)
  const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c->R));
  const __m128i then = _mm_load_si128(reinterpret_cast<const __m128i*>(c->Quiet_R));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(now, then)) == 0xFFFF;
#else
  return std::memcmp(c->R, c->Quiet_R, 16) == 0;
#endif
}

// A quiet character after a quiet one: the latches, the event flags, the widths, the
// vertical display and the sync pins stand as the last one left them.
template <int T>
inline __attribute__((always_inline)) bool Steady_Low_Step(CRTCState* c) {
  const uint16_t h = static_cast<uint16_t>(c->HCC + 1);
  if (h >= c->Quiet_End || h <= c->Quiet_Start) return false;
  const CRTCLinks& l = c->Links;
  if (*l.IORQ == 0 && (*l.RD == 0 || *l.WR == 0)) return false;
  if (c->HSYNC_Active && c->HSYNC_Counter == c->HSYNC_Width) return false;
  if (!Registers_Unchanged(c)) return false;
  c->DISPEN = c->Quiet_Dispen;
  c->R0_Changed_Prev = 0;
  Advance_HSYNC_Counter<T>(c);
  c->MA = static_cast<uint16_t>((h + c->Row_Offset + c->MA_Base) & 0x3FFF);
  Put_MA_Pins(c);
  c->HCC = static_cast<uint8_t>(h);
  return true;
}

template <int T>
[[gnu::noinline]] void Full_Low_Step(CRTCState* c) {
  if (Quiet_Low_Step<T>(c)) return;
  c->Quiet_End = 0;
  Latch_Character_Registers<T>(c);
  const uint32_t h0 = c->HSYNC_Active;
  const uint32_t v0 = c->VSYNC_Active;
  const uint32_t held = c->VSYNC_Hold;

  c->HCC = static_cast<uint8_t>(c->HCC + 1);
  Clear_Character_Flags(c);
  if (c->Frame_Start_Marker) c->Frame_Start_Marker = (c->Frame_Start_Marker + 1) % 10;

  if (T == 0) {
    if (c->Display_Start_Delay && --c->Display_Start_Delay == 0) c->Horizontal_Display = 1;
    if (c->Display_End_Delay && --c->Display_End_Delay == 0) c->Horizontal_Display = 0;
  }

  // Bus: the first step of an I/O cycle serves it, so a write acts on this character.
  const CRTCLinks& l = c->Links;
  const bool io = *l.IORQ == 0 && (*l.RD == 0 || *l.WR == 0);
  c->IO_Active = io;
  if (io) {
    if (c->IO_Edge) {
      c->IO_Edge = 0;
      Bus_Access(c, T);
    }
  } else {
    c->IO_Edge = 1;
  }

  // End of line.
  bool new_line = false;
  if (c->HCC == static_cast<uint8_t>(c->L_R0 + 1)) {
    c->HCC = 0;
    c->Line_Count++;
    if (T == 0) {
      new_line = c->L_R0 != 0;
      if (c->Skew == 0) {
        c->Horizontal_Display = 1;
      } else {
        c->Display_Start_Delay = c->Skew;
        if (c->Skew == 1 && c->R[1] > c->L_R0) c->Horizontal_Display = 0;
      }
    } else {
      new_line = true;
      c->Horizontal_Display = 1;
    }
  }

  // A type-0 VSYNC started by an R7 write rises now unless the frame ends here or the
  // row no longer matches.
  if (T == 0 && held && c->VSYNC_Active) {
    const bool frame_end = c->HCC == c->L_R0 && c->VLC == c->L_R9 && c->VCC == c->R[4] && !c->Adjust_Active;
    if (frame_end || c->VCC != c->R[7]) {
      c->VSYNC_Active = 0;
      c->VSYNC_Counter = 0;
    }
  }

  if (new_line) {
    New_Line<T>(c);
  } else if (T == 0 && c->HCC == 0 && c->L_R0 == 0 && c->R0_Changed_Prev && Type0_Row_Last_Raster(c)) {
    // R0 just set to 0: the raster stays, the row advances.
    c->VCC = (c->VCC + 1) & 127;
    c->New_Row = 1;
  }

  // Half line: a VSYNC waiting for it starts here.
  if (c->HCC == c->Half_R0) {
    c->Half_Line = 1;
    if (c->VSYNC_Half_Line_Pending && !c->VSYNC_Active) {
      c->VSYNC_Half_Line_Pending = 0;
      c->VSYNC_Active = 1;
      c->VSYNC_Counter = 0;
      c->VSYNC_In_Row = 1;
      if (T == 2 && c->HSYNC_Active) c->VSYNC_Hidden = 1;
    }
  }

  // Horizontal display end.
  if (c->HCC == c->R[1] || c->R1_Forced) R1_Match<T>(c, c->HCC);

  // HSYNC.
  bool t1_restart = false;
  bool hsync_ended = c->R3_Ended != 0;
  const uint8_t width = HSYNC_Width_Of(T, c->R[3]);
  c->HSYNC_Width = width;
  if (!c->R3_Ended) {
    if (!c->HSYNC_Active && c->HCC == c->R[2]) Start_HSYNC(c);
    if (c->HSYNC_Active) {
      if (c->HSYNC_Counter == width) {
        c->HSYNC_Active = 0;
        c->HSYNC_Running = 0;
        hsync_ended = true;
        if (c->HCC == c->R[2] && width != 0) {
          if (T == 1) {
            t1_restart = true;
            Start_HSYNC(c);
          } else if (T == 2) {
            Start_HSYNC(c);
          }
        }
      }
      Advance_HSYNC_Counter<T>(c);
    }
  }

  // Frame end decisions made at the line's first character.
  if (c->HCC == 0) {
    if (T == 0) Recompute_Last_Row(c);
    if (T == 2) {
      c->Type2_R4_Reached =
          (c->VCC == c->R[4] && Last_Raster_Now(c) && !c->HSYNC_Active && !hsync_ended && !c->Adjust_Active) ? 1 : 0;
    }
  }

  // VSYNC start and line count.
  const uint8_t r7 = T == 1 ? c->L_R7 : c->R[7];
  if (T == 0 && c->VSYNC_Next_Line_Pending && c->New_Line) {
    c->VSYNC_Next_Line_Pending = 0;
    if (!c->VSYNC_Active) {
      c->VSYNC_Active = 1;
      c->VSYNC_Counter = 0;
      c->VSYNC_In_Row = 1;
    }
  }
  if (!c->VSYNC_Active && !c->VSYNC_Half_Line_Pending && !c->VSYNC_Next_Line_Pending) {
    bool start = (c->New_Row || c->New_Frame) && c->VCC == r7;
    if (T == 2) {
      start = start || (c->R7_Changed && c->VCC == c->R[7]) ||
              (c->HCC == c->L_R0 && c->VLC == c->L_R9 && static_cast<uint8_t>(c->VCC + 1) == c->R[7] &&
               c->VCC != c->R[4] && !c->Adjust_Active);
    }
    if (start && T == 0 && c->Latched_Interlace_Mode == 2 && !c->Odd_Field && (c->VCC & 1) && (c->R[9] & 1)) {
      c->VSYNC_Next_Line_Pending = 1;  // sync-and-video, odd row and odd R9: one line later
    } else if (start && !(T == 2 && c->VSYNC_Start_Flag)) {
      Request_VSYNC(c, T, 0);
    }
  }
  if (c->New_Line && c->VSYNC_Active && (T != 1 || c->L_R0 != 0)) {
    c->VSYNC_Counter++;
    const uint8_t stop = static_cast<uint8_t>(VSYNC_Width_Of(T, c->R[3]) + 1);
    if (c->VSYNC_Counter == stop) {
      if ((c->New_Row || c->New_Frame) && c->VCC == r7 && c->R[4] != 0) {
        c->VSYNC_Counter = 1;  // a new VSYNC row: it goes on
      } else {
        c->VSYNC_Active = 0;
        c->VSYNC_Hidden = 0;
        c->VSYNC_Counter = 0;
      }
    } else if (c->VSYNC_Counter >= 17) {
      c->VSYNC_Counter = 1;
    }
  }
  c->VSYNC_Width = VSYNC_Width_Of(T, c->R[3]);

  // Vertical display end.
  if (c->VCC == c->L_R6 && !(c->VCC == 0 && c->VLC == 0 && c->L_R6 == 0)) {
    if (c->Vertical_Display) c->R6_Reached = 1;
    c->Vertical_Display = 0;
  }

  // Address pins.
  c->MA = static_cast<uint16_t>((c->HCC + c->Row_Offset + c->MA_Base) & 0x3FFF);
  c->RA = (T != 1 && c->Latched_Interlace_Mode == 2) ? static_cast<uint8_t>(c->Interlace_Raster & 31) : c->VLC;
  Put_Address_Pins(c);

  // Sync pins: levels of this character, or held for an event later in the microsecond.
  if (T == 1) {
    if (c->HSYNC_Running) {
      c->HSYNC = 0;
    } else if (c->HSYNC_End_Flag) {
      c->HSYNC = 1;
    } else if (t1_restart) {
      c->HSYNC = 1;
      c->Type1_HSYNC_Toggle = 1;
      c->Type1_HSYNC_Set = 1;
    } else {
      c->HSYNC = h0;
      if (c->HSYNC_Active != h0) c->Type1_HSYNC_Toggle = 1;
    }
    if (!c->VSYNC_Active) {
      c->VSYNC = 0;
    } else if (v0 || c->VSYNC_Kept) {
      c->VSYNC = 1;
    } else {
      c->VSYNC = 0;
      if (!c->VSYNC_Start_Flag) c->Type1_VSYNC_Set = 1;
    }
  } else {
    if (c->HSYNC_Running) {
      c->HSYNC = 0;
    } else if (c->HSYNC_End_Flag) {
      c->HSYNC = 1;
    } else {
      c->HSYNC = c->HSYNC_Active;
    }
    c->VSYNC = (c->VSYNC_Active && !c->VSYNC_Hidden && !c->VSYNC_Start_Flag) ? 1 : 0;
  }

  if (T == 1) Type1_Update_VBlank(c);
  Update_Dispen<T>(c, 0);
}

// The steady step stays in line; anything else is a call, so the steady path saves no
// registers.
template <int T>
inline __attribute__((always_inline)) void Low_Step(CRTCState* c) {
  if (!Steady_Low_Step<T>(c)) Full_Low_Step<T>(c);
}

template <int T>
inline void High_Step(CRTCState* c) {
  // Inside a quiet stretch (the character that began it included) with its registers,
  // HCC is not R0, so only the display enable the stretch worked out remains.
  if (c->HCC < c->Quiet_End && c->HCC >= c->Quiet_Start && Registers_Unchanged(c)) {
    c->DISPEN = c->Quiet_Dispen_High;
    return;
  }
  if (T == 0 && c->HCC == c->R[0] && c->Skew == 0 && c->R[1] > c->R[0]) c->Horizontal_Display = 0;
  if (T == 1) Type1_Update_VBlank(c);
  Update_Dispen<T>(c, 1);
}

template <int T>
inline void Step(CRTCState* c) {
  if (*c->Links.CLK) {
    High_Step<T>(c);
  } else {
    Low_Step<T>(c);
  }
}


// ---- Steps of types 3 and 4 ------------------------------------------------------------

// The unlock watch on the select port (type 3).
void ASIC_Unlock_Watch(CRTCState* c, uint8_t b, uint32_t* unlocked) {
  constexpr uint16_t Length = sizeof ASIC_Unlock_Sequence;
  const bool trace = Tracing();
  uint16_t& p = c->ASIC_Unlock_Progress;
  if (p >= Length) {
    *unlocked = 1;
    p = 0;
    if (trace) Core_Trace_Text += "-> ASIC UNLOCK \r\n";
    return;
  }
  if (b == ASIC_Unlock_Sequence[p]) {
    // The sequence's last byte itself locks; only a further byte unlocks.
    if (p == Length - 1) *unlocked = 0;
    ++p;
    if (trace) {
      Core_Trace_Text += "-> CRTC Sequence LOCK/UNLOCK ASIC n ";
      Core_Trace_Text += std::to_string(p);
      Core_Trace_Text += " / ";
      Core_Trace_Text += std::to_string(Length + 1);
      Core_Trace_Text += "\r\n";
    }
    return;
  }
  if (p == Length - 1) {
    *unlocked = 0;
    if (trace) Core_Trace_Text += "-> ASIC LOCK!\r\n";
  }
  p = b == ASIC_Unlock_Sequence[0] ? 1 : 0;
}

// The bus cycle of this half: writes and selects (A9 = 0) on the high half, reads
// (A9 = 1) on the low half, each once per cycle. Returns true when a select-port write
// was served.
template <int T>
[[gnu::noinline]] bool Bus_Cycle_34(CRTCState* c, bool high) {
  const CRTCLinks& l = c->Links;
  if (!c->IO_Edge || (*l.A9 == 0) != high) return false;
  c->IO_Edge = 0;
  Bus_Access(c, T);
  return high && *l.CS == 0 && *l.A8 == 0 && *l.WR == 0;
}

// Most halves see no I/O cycle: that case stays in line.
template <int T>
inline __attribute__((always_inline)) bool Bus_34(CRTCState* c, bool high) {
  const CRTCLinks& l = c->Links;
  const bool io = *l.IORQ == 0 && (*l.RD == 0 || *l.WR == 0);
  c->IO_Active = io;
  if (!io) {
    c->IO_Edge = 1;
    return false;
  }
  return Bus_Cycle_34<T>(c, high);
}

inline bool Same_16(const uint8_t* a, const uint8_t* b) {
#if defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) == 0xFFFF;
#else
  return std::memcmp(a, b, 16) == 0;
#endif
}

// A high half after a full one whose latches still stand (see Latch_R), with no bus cycle,
// away from R0 (the blank-ahead test) and R2 (the HSYNC start) and not ending an HSYNC:
// exactly what the full half does then, or false, touching nothing.
template <int T>
inline __attribute__((always_inline)) bool Steady_High_Step_34(CRTCState* c) {
  if (!c->Quiet_Latched || c->HCC == c->L_R0 || c->HCC == c->L_R2) return false;
  const CRTCLinks& l = c->Links;
  if (*l.IORQ == 0 && (*l.RD == 0 || *l.WR == 0)) return false;
  if (c->VCC != c->Latched_VCC || c->Interlace_Mode != c->Latched_Interlace_Mode ||
      c->Skew_Disables != c->Skew_Disables_Latched || !Same_16(c->R, c->Latch_R)) {
    return false;
  }
  if (c->HSYNC_Active) {
    const uint8_t width = (c->L_R3 & 15) == 0 ? 16 : (c->L_R3 & 15);
    if (c->HSYNC_Counter == width) return false;
    c->HSYNC_Width = width;
    if (++c->HSYNC_Counter == 17) c->HSYNC_Counter = 1;
  }
  c->IO_Active = 0;
  c->IO_Edge = 1;
  c->High_Steady = 1;
  return true;
}

template <int T>
inline uint8_t Soft_RA_Base(const CRTCState* c) {
  return T == 3 ? c->Soft_Scroll : 0;
}

// A row's last raster line as types 3 and 4 see it (the vertical soft scroll of type 3
// moves the raster the row is counted with).
template <int T>
bool Last_Raster_34(const CRTCState* c) {
  if (c->Latched_Interlace_Mode == 2) {
    const uint8_t s = static_cast<uint8_t>((c->VLC + Soft_RA_Base<T>(c)) & 31);
    if (c->L_R9 & 1) return ((s & 1) == 0 && s == c->L_R9 + 1) || ((s & 1) == 1 && s == c->L_R9);
    return s == c->L_R9 + c->Field_Parity;
  }
  if (T == 3) return (((c->Soft_Scroll + c->VLC) & 7) | (c->VLC & 24)) >= c->L_R9;
  return c->VLC == c->L_R9;
}

template <int T>
[[gnu::noinline]] void High_Step_34(CRTCState* c, uint32_t* unlocked) {
  // 1. Latches.
  std::memcpy(c->Latch_R, c->R, 16);
  c->Quiet_Latched = 1;
  c->High_Steady = 0;
  c->L_R0 = c->R[0];
  c->L_R1 = c->R[1];
  c->L_R2 = c->R[2];
  c->L_R3 = c->R[3];
  c->L_R4 = c->R[4];
  c->L_R6 = c->R[6];
  c->L_R7 = c->R[7];
  c->L_R8 = c->R[8];
  c->L_R9 = c->R[9];
  c->L_R12 = c->R[12];
  c->L_R13 = c->R[13];
  c->Latched_Interlace_Mode = c->Interlace_Mode;
  c->Skew_Disables_Latched = c->Skew_Disables;
  c->Latched_VCC = c->VCC;

  // 2. Selects and writes.
  if (Bus_34<T>(c, true) && T == 3) ASIC_Unlock_Watch(c, *c->Links.Data, unlocked);

  // 3. HSYNC.
  if (!c->HSYNC_Active && c->HCC == c->L_R2) {
    c->HSYNC_Active = 1;
    c->HSYNC_Running = 1;
    c->HSYNC_Counter = 0;
  }
  if (c->HSYNC_Active) {
    const uint8_t width = (c->L_R3 & 15) == 0 ? 16 : (c->L_R3 & 15);
    c->HSYNC_Width = width;
    if (c->HSYNC_Counter == width && c->HCC != c->L_R2) {
      c->HSYNC_Active = 0;
      c->HSYNC_End_Flag = 1;
    } else if (++c->HSYNC_Counter == 17) {
      c->HSYNC_Counter = 1;
    }
  }

  // 4. The blank one character ahead of the VSYNC row.
  if (!c->VSYNC_Active && static_cast<uint8_t>(c->VCC + 1) == c->L_R7 && !c->Interlace_Extra_Line &&
      c->VLC == c->L_R9 && c->HCC == c->L_R0) {
    const bool frame_end = c->VCC == c->L_R4 && c->R[5] == 0;
    const bool even_field = c->Latched_Interlace_Mode != 0 && !c->Odd_Field;
    const bool odd_mode3 = c->Latched_Interlace_Mode == 2 && (c->VCC & 1) && (c->L_R9 & 1);
    if (!frame_end && !even_field && !odd_mode3) c->Type3_Blank = 1;
  }
}

template <int T>
void Start_Frame_34(CRTCState* c) {
  c->Frame_Start_Marker = (c->Frame_Start_Marker + 1) % 10;
  if (c->Frame_Start_Marker == 0) c->Frame_Start_Marker = 1;
  c->New_Frame = 1;
  c->New_Row = 1;
  c->Line_Count = 0;
  c->Vertical_Display = 1;
  c->VCC = 0;
  c->VLC = 0;
  c->Frame_Counter = (c->Frame_Counter + 1) & 15;
  if (c->Frame_Counter == 0) c->Frame_Toggle ^= 1u;
  c->Adjust_Active = 0;
  c->Adjust_Counter = 0;
  c->Interlace_Extra_Line = 0;
  c->MA_Base = Start_Address(c->L_R12, c->L_R13);
  c->Row_Offset = 0;
  c->Row_Start_MA = c->MA_Base;
  if (T == 3 && c->Split_Line != 0 && c->Split_Line == c->ASIC_Line) {
    c->Pending_Base = c->Split_Address;
    c->Split_Pending = 1;
  }
  c->Odd_Field ^= 1u;
  if (c->Latched_Interlace_Mode == 2) {
    c->Field_Parity = c->Odd_Field ? 1 : 0;
    c->VLC = c->Field_Parity;
  }
}

template <int T>
void New_Line_34(CRTCState* c) {
  c->New_Line = 1;
  if (c->Split_Pending) {
    // The split: the next line starts from the split address as from a frame start.
    c->MA_Base = c->Pending_Base;
    c->Row_Offset = 0;
    c->Row_Step_Valid = 0;
    c->Split_Pending = 0;
  }
  bool new_frame = false;
  bool new_row = false;
  if (c->Interlace_Extra_Line) {
    new_frame = true;
  } else if (c->Adjust_Active) {
    c->VLC = (c->VLC + 1) & 31;
    c->Adjust_Counter = (c->Adjust_Counter + 1) & 31;
    if (c->Adjust_Counter >= c->R[5]) new_frame = true;
  } else {
    if (c->Row_Step_Valid) c->Row_Offset = static_cast<uint16_t>(c->Row_Offset + c->Row_Step);
    const bool last = Last_Raster_34<T>(c);
    if (c->Latched_Interlace_Mode == 2) {
      c->VLC = (c->VLC + 2) & 31;
    } else {
      c->VLC = (c->VLC + 1) & 31;
    }
    if (last) {
      if (c->Latched_Interlace_Mode == 2 && (c->L_R9 & 1)) c->Field_Parity ^= 1u;
      c->VLC = c->Latched_Interlace_Mode == 2 ? c->Field_Parity : 0;
      if (c->VCC == c->L_R4) {
        if (c->R[5] == 0) {
          new_frame = true;
        } else {
          c->Adjust_Active = 1;
          c->Adjust_Counter = 0;
          c->VLC = 0;
          new_row = true;
        }
      } else {
        c->VCC = (c->VCC + 1) & 127;
        new_row = true;
      }
    }
  }
  // The even field of an interlaced frame has one more line.
  if (new_frame && c->Latched_Interlace_Mode != 0 && !c->Odd_Field && !c->Interlace_Extra_Line) {
    c->Interlace_Extra_Line = 1;
    c->Interlace_Extra_Toggle ^= 1u;
    new_frame = false;
  }
  c->Row_Step_Valid = 0;
  if (new_frame) {
    Start_Frame_34<T>(c);
  } else if (new_row) {
    c->New_Row = 1;
  }
  // Sync-and-video entered on the last character: this line still counted in the old mode
  // (by one), so the parity follows the raster it reached, not the one before.
  if (c->Type34_Parity_Rule) {
    c->Type34_Parity_Rule = 0;
    c->Field_Parity = c->VLC & 1;
  }
}

// Steps 14 to 17 of a low half, the same for every character.
template <int T>
inline __attribute__((always_inline)) void Finish_Low_34(CRTCState* c, bool steady = false) {
  // 14. What the ASIC reads, and what it hands over for the next character (the line it
  // reads stands still in a steady stretch).
  if (!steady) c->ASIC_Line = static_cast<uint16_t>((c->VCC & 63) * 8 + (c->VLC & 7));
  if (T == 3) {
    const uint8_t* page = c->Links.ASIC_Page;
    if (page != nullptr) {
      c->Split_Line = page[0x6801 - 0x4000];
      c->Split_Address = static_cast<uint16_t>((page[0x6802 - 0x4000] << 8) | page[0x6803 - 0x4000]);
    }
    c->Soft_Scroll = c->Links.Vertical_Scroll != nullptr ? (*c->Links.Vertical_Scroll & 7) : 0;
    c->Border_Extension = c->Links.Extended_Border != nullptr ? (*c->Links.Extended_Border != 0) : 0;
  }

  // 15. Pins.
  c->MA = static_cast<uint16_t>((c->HCC + c->Row_Offset + c->MA_Base) & 0x3FFF);
  c->RA = static_cast<uint8_t>((c->VLC + Soft_RA_Base<T>(c)) & 31);
  Put_Address_Pins(c);

  // 16.
  if (!steady) {
    c->DISPEN = (c->Horizontal_Display && !c->Skew_Disables_Latched && !c->VSYNC_Active && c->Vertical_Display) ? 1 : 0;
  }

  // 17. Reads.
  Bus_34<T>(c, false);
}

// Types 3 and 4: the one-character events of the half before are over.
inline __attribute__((always_inline)) void Clear_Character_Flags_34(CRTCState* c) {
  c->HSYNC_Running = 0;
  c->HSYNC_End_Flag = 0;
  c->Type3_Blank = 0;
  c->New_Line = 0;
  c->New_Row = 0;
  c->New_Frame = 0;
  c->Half_Line = 0;
}

// A low half where no counter limit, display delay, half line or 64-character pulse
// falls: exactly what the full half below does then, or false, touching nothing.
template <int T>
inline __attribute__((always_inline)) bool Quiet_Low_Step_34(CRTCState* c) {
  const uint8_t h = static_cast<uint8_t>(c->HCC + 1);
  if (h == static_cast<uint8_t>(c->L_R0 + 1) || (h & 63) == 0 || h == c->L_R1 || h == c->Half_R0) return false;
  if ((c->Display_End_Delay | c->Display_Start_Delay) != 0 || c->Frame_Start_Marker != 0) return false;
  c->HCC = h;
  Clear_Character_Flags_34(c);
  c->Type34_R7_Changed = 0;
  c->VSYNC = c->VSYNC_Active;
  c->VSYNC_Width = (c->R[3] >> 4) == 0 ? 16 : (c->R[3] >> 4);
  Finish_Low_34<T>(c);
  // What the next low halves may skip: the next HCC where one of these tests is met.
  uint16_t end = static_cast<uint16_t>((h | 63) + 1);
  const auto limit = [h, &end](uint8_t e) {
    if (e > h && e < end) end = e;
  };
  limit(static_cast<uint8_t>(c->L_R0 + 1));
  limit(c->L_R1);
  limit(c->Half_R0);
  c->Quiet34_Start = h;
  c->Quiet34_End = end;
  return true;
}

// A low half after a quiet one, inside the stretch it worked out, with a steady high half
// between them (so the latches, the delays and the markers stand as the quiet half saw
// them): the flags, the sync pins and widths, the ASIC line and the display enable are
// already what the quiet half would set again. Only the counter, the ASIC's hand-over,
// the address pins and the bus check remain.
template <int T>
inline __attribute__((always_inline)) bool Steady_Low_Step_34(CRTCState* c) {
  const uint16_t h = static_cast<uint16_t>(c->HCC + 1);
  if (!c->High_Steady || h >= c->Quiet34_End || h <= c->Quiet34_Start) return false;
  c->HCC = static_cast<uint8_t>(h);
  Finish_Low_34<T>(c, true);
  return true;
}

template <int T>
[[gnu::noinline]] void Low_Step_34(CRTCState* c, uint32_t* lineStart) {
  c->Quiet_End = 0;  // the short step of the other types starts afresh after a type change
  if (Quiet_Low_Step_34<T>(c)) {
    *lineStart = 0;
    return;
  }
  c->Quiet34_End = 0;
  // 1.
  c->HCC = static_cast<uint8_t>(c->HCC + 1);
  Clear_Character_Flags_34(c);
  uint32_t pulse = 0;
  if (c->Frame_Start_Marker) c->Frame_Start_Marker = (c->Frame_Start_Marker + 1) % 10;
  uint8_t skew = (c->L_R8 >> 4) & 3;
  if (skew == 3) skew = 0;

  // 2. End of the character line.
  bool new_line = false;
  if (c->HCC == static_cast<uint8_t>(c->L_R0 + 1)) {
    c->HCC = 0;
    c->Line_Count++;
    pulse = 1;
    new_line = true;
    // The extended border of type 3 holds the display back one character more.
    c->Display_Start_Delay = static_cast<uint8_t>(skew + 1 + ((T == 3 && c->Border_Extension) ? 1 : 0));
  } else if ((c->HCC & 63) == 0) {
    pulse = 1;
  }

  // 3, 4. Display end.
  if (c->HCC == c->L_R1) c->Display_End_Delay = static_cast<uint8_t>(skew + 1);
  if (c->Display_End_Delay && --c->Display_End_Delay == 0) {
    c->Horizontal_Display = 0;
    if (Last_Raster_34<T>(c)) {
      c->Row_Step = c->R1_Zero_Rule ? c->R1_Zero_Old : c->L_R1;
      c->Row_Step_Valid = 1;
      c->Row_Start_MA = static_cast<uint16_t>(c->Row_Start_MA + c->Row_Step);
    }
    if (T == 3 && c->Split_Line != 0 && c->Split_Line == c->ASIC_Line) {
      c->Pending_Base = c->Split_Address;
      c->Split_Pending = 1;
    }
  }

  // 5. Display start.
  if (c->Display_Start_Delay && --c->Display_Start_Delay == 0) {
    if (!c->R1_Zero_Rule) c->Horizontal_Display = 1;
    c->R1_Zero_Rule = 0;
  }

  // 6.
  if (c->HCC == c->Half_R0) c->Half_Line = 1;

  // 7 to 10.
  if (new_line) New_Line_34<T>(c);

  // 11, 12. VSYNC.
  const bool vsync_row = (c->New_Row || c->New_Frame) && c->VCC == c->L_R7 && !c->Interlace_Extra_Line;
  if (c->New_Line && c->VSYNC_Active && c->L_R0 != 0) {
    c->VSYNC_Counter++;
    const uint8_t width = (c->R[3] >> 4) == 0 ? 16 : (c->R[3] >> 4);
    if (c->VSYNC_Counter == width + 1) {
      c->VSYNC_Counter = 1;
      const bool again = vsync_row || (c->VCC == 0 && c->VLC == 0 && c->R[4] == 0 && c->R[7] == 0 &&
                                       !c->Type34_R7_Changed);
      if (!again) {
        c->VSYNC_Active = 0;
        c->VSYNC_Counter = 0;
      }
    } else if (c->VSYNC_Counter >= 17) {
      c->VSYNC_Counter = 1;
    }
  }
  if (vsync_row && !c->VSYNC_Active) {
    if (c->Latched_Interlace_Mode != 0 && !c->Odd_Field) {
      c->VSYNC_Half_Line_Pending = 1;
    } else if (c->Latched_Interlace_Mode == 2 && (c->VCC & 1) && (c->L_R9 & 1)) {
      c->VSYNC_Next_Line_Pending = 1;
    } else {
      c->VSYNC_Active = 1;
      c->VSYNC_Counter = c->New_Line ? 1 : 0;
    }
  }
  if (c->VSYNC_Half_Line_Pending && c->Half_Line) {
    c->VSYNC_Half_Line_Pending = 0;
    c->VSYNC_Active = 1;
    c->VSYNC_Counter = 0;
  }
  if (c->VSYNC_Next_Line_Pending && c->New_Line && !vsync_row) {
    c->VSYNC_Next_Line_Pending = 0;
    c->VSYNC_Active = 1;
    c->VSYNC_Counter = 1;
  }
  c->Type34_R7_Changed = 0;
  c->VSYNC = c->VSYNC_Active;
  c->VSYNC_Width = (c->R[3] >> 4) == 0 ? 16 : (c->R[3] >> 4);

  // 13.
  if (c->HCC == 0 && c->VCC == c->L_R6) c->Vertical_Display = 0;

  Finish_Low_34<T>(c);
  *lineStart = pulse;
}

}  // namespace

// The steady halves stay here; the others are calls, so the steady path saves no registers.
void CRTC_Type3_Step(CRTCState* crtc, uint32_t* asicUnlocked, uint32_t* lineStart) {
  if (*crtc->Links.CLK) {
    if (!Steady_High_Step_34<3>(crtc)) High_Step_34<3>(crtc, asicUnlocked);
  } else if (Steady_Low_Step_34<3>(crtc)) {
    *lineStart = 0;
  } else {
    Low_Step_34<3>(crtc, lineStart);
  }
}

void CRTC_Type4_Step(CRTCState* crtc) {
  uint32_t unused = 0;
  if (*crtc->Links.CLK) {
    if (!Steady_High_Step_34<4>(crtc)) High_Step_34<4>(crtc, &unused);
  } else if (!Steady_Low_Step_34<4>(crtc)) {
    Low_Step_34<4>(crtc, &unused);
  }
}

void CRTC_Type3_Write_Register(CRTCState* crtc) { Write_Register_34<3>(crtc); }
void CRTC_Type4_Write_Register(CRTCState* crtc) { Write_Register_34<4>(crtc); }

namespace {
}  // namespace

CRTCState CRTC_Chip = Make_Chip();

void CRTC_Connect(CRTCState* crtc, const CRTCLinks& links) {
  crtc->Links = links;
  Fill_Idle_Links(crtc->Links);
}

void CRTC_Reset(CRTCState* crtc) {
  CRTCLinks keep = crtc->Links;
  *crtc = CRTCState{};
  crtc->Links = keep;
  Fill_Idle_Links(crtc->Links);
  crtc->IO_Edge = 1;
  crtc->Skew_Enabled = 1;
  crtc->Type1_Enable = 1;
  crtc->Type2_Enable = 1;
}

void CRTC_Bus_Access(CRTCState* crtc) { Bus_Access(crtc, Current_Type()); }

void CRTC_Read_Register_Bus(CRTCState* crtc, uint8_t reg) {
  *crtc->Links.Data = Read_Register(crtc, reg, Current_Type());
}

void CRTC_Type0_Write_Register(CRTCState* crtc) { Write_Register<0>(crtc); }
void CRTC_Type1_Write_Register(CRTCState* crtc) { Write_Register<1>(crtc); }
void CRTC_Type2_Write_Register(CRTCState* crtc) { Write_Register<2>(crtc); }

void CRTC_Type0_Step(CRTCState* crtc) { Step<0>(crtc); }
void CRTC_Type1_Step(CRTCState* crtc) { Step<1>(crtc); }
void CRTC_Type2_Step(CRTCState* crtc) { Step<2>(crtc); }

void CRTC_Write_Register(CRTCState* c, uint8_t index, uint8_t value) {
  c->Quiet_End = 0;
  c->Quiet_Latched = 0;
  c->Quiet34_End = 0;
  if (index < 16) {
    // No timing rule runs, but the values derived from a register follow it, so that a
    // restored R0 or R8 acts like the one the program wrote.
    const uint8_t v = value & Register_Masks[index];
    if (index == 8) {
      Write_R8(c, v);
      c->Skew_Disables = (v & 0x30) == 0x30;
    } else {
      c->R[index] = v;
    }
    if (index == 0) c->Half_R0 = v / 2;
    return;
  }
  switch (index) {
    case 18: c->HCC = value; break;
    case 20: c->VLC = value & 31; break;
    case 24: c->Adjust_Counter = value & 31; break;
    case 27: c->HSYNC_Counter = value; break;
    case 28: c->VSYNC_Counter = value; break;
    case 40: c->Selected = value & 31; break;
    case 41:
      c->HSYNC = value ? 1 : 0;
      c->HSYNC_Active = c->HSYNC;
      break;
    case 42:
      c->VSYNC = value ? 1 : 0;
      c->VSYNC_Active = c->VSYNC;
      break;
    default: break;
  }
}

int32_t CRTC_Read_Value(const CRTCState* c, uint8_t index) {
  const uint8_t type = Current_Type();
  if (index < 18) return c->R[index];
  switch (index) {
    case 18: return c->HCC;
    case 19: return c->VCC;
    case 20: return c->VLC;
    case 21: return c->Line_Count;
    case 22:
      if (c->HSYNC && c->VSYNC) return 4;
      if (c->HSYNC) return 3;
      if (c->VSYNC) return 2;
      return c->DISPEN ? 0 : 1;
    case 23: return static_cast<int32_t>(CRTC_Video_Address(c) << 1);
    case 24: return c->Adjust_Counter;
    case 25: return HSYNC_Width_Of(type, c->R[3]);
    case 26: return VSYNC_Width_Of(type, c->R[3]);
    case 27: return c->HSYNC_Counter;
    case 28: return c->VSYNC_Counter;
    case 29: return ((c->R[12] & 0x30) << 10) | ((((c->R[12] & 3) << 8) | c->R[13]) << 1);
    case 30: return c->Interlace_Mode;
    case 31: return c->Odd_Field;
    case 32: return c->Frame_Start_Marker != 0 ? 1 : 0;
    case 33: return VSYNC_Width_Of(type, c->R[3]);
    case 34: return c->Adjust_Active;
    case 35:
      if (type == 0) return c->Last_Row;
      if (type == 2) return c->Type2_R4_Reached;
      return 0;
    case 36: return ((type == 0 || type == 2) && c->Interlace_Mode == 2) ? static_cast<int32_t>(c->Interlace_Raster) : 0;
    case 37: return c->Latched_Interlace_Mode == 0 ? 0 : static_cast<int32_t>(c->Interlace_Extra_Toggle);
    case 39:
      if (type == 1) return c->Type1_Field_Bit;
      if (type == 2) return 0;
      return c->Field_Parity;
    case 40: return c->Selected;
    case 41: return c->HSYNC;
    case 42: return c->VSYNC;
    case 43: return (c->MA_Base + c->Row_Offset) & 0xFFFF;
    case 44: return (c->Pending_Base + c->Pending_Row_Offset) & 0xFFFF;
    case 45: return c->ASIC_Line;
    default: return 0;
  }
}

void CRTC_Read_Internal_Value(const CRTCState* c, CRTCRegisterRecord* out) {
  if (out == nullptr) return;
  auto v8 = [c](uint8_t i) { return static_cast<uint8_t>(CRTC_Read_Value(c, i)); };
  auto v16 = [c](uint8_t i) { return static_cast<uint16_t>(CRTC_Read_Value(c, i)); };
  for (uint8_t i = 0; i < 18; ++i) out->Registers[i] = v8(i);
  out->Selected_Register = v8(40);
  out->Character_Counter = v8(18);
  out->HSYNC_Width_Counter = v8(27);
  out->VSYNC_Line_Counter = v8(28);
  out->Row_Counter = v8(19);
  out->Adjust_Counter = v8(24);
  out->Raster_Counter = v8(20);
  out->Interlace_Raster = v8(36);
  out->Lines_Since_Frame = v16(21);
  out->Interlace_Mode = v8(30);
  out->Odd_Field = v8(31);
  out->Video_Address = v16(23);
  out->Sync_State = v8(22);
  out->Adjust_Active = v8(34);
  out->Last_Row = v8(35);
  out->VSYNC_Width = v8(33);
  out->Start_Address = v16(29);
  out->Interlace_Toggle = v8(37);
  out->Zero = 0;
  out->Field_Parity = v8(39);
  out->HSYNC = v8(41);
  out->VSYNC = v8(42);
  out->Row_Base = v16(43);
  out->Pending_Base = v16(44);
}

int32_t Core_CRTC_Read_Register(uint8_t index) { return CRTC_Read_Value(&CRTC_Chip, index); }

void Core_CRTC_Write_Register(uint8_t index, uint8_t value) { CRTC_Write_Register(&CRTC_Chip, index, value); }

void Core_CRTC_Read_Internal_Value(CRTCRegisterRecord* out) { CRTC_Read_Internal_Value(&CRTC_Chip, out); }
