// The classic pixel stage at a sub-pixel known when it is compiled, for the machine
// step that lays a microsecond's phases out one after the other: on the classic
// machines the bytes are fetched at phases 5 and 13, so each phase always meets the
// same sub-pixel of its byte. Internal to the core.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/chips/crtc.h"
#include "core/chips/gate_array.h"
#include "core/chips/memory.h"
#include "core/config.h"

// At sub-pixel i of a byte in mode m the pen accumulator either takes (Pen_Sets) or
// gains the contribution Pen_Step[m][i][byte]; the resulting ink then covers the
// sub-pixels of the pixel that i belongs to (Span_Start, Span_Length).
struct PixelDecodeTables {
  uint8_t Pen_Step[4][8][256];
  bool Pen_Sets[4][8];
  uint8_t Span_Start[4][8];
  uint8_t Span_Length[4][8];
  // The pen each sub-pixel shows once the whole byte is decoded in mode m (the last pen
  // written over it); the eighth is also where the accumulator ends.
  uint8_t Final_Pen[4][256][8];
};
extern const PixelDecodeTables GA_Pixel_Decode;

// GA_Fetch_Video_Byte on a classic machine (CRTC type 0, 1 or 2) whose Gate Array
// links are the pins of `crtc`: the address comes from the CRTC's packed MA and RA,
// which it sets together with the pins (as CRTC_Video_Address forms it).
// `Half`: the Fetch_Half a caller knows the fetch meets (0 or 1); -1 looks it up.
template <int Half = -1>
inline __attribute__((always_inline)) void GA_Fetch_Video_Byte_Classic(GateArrayState* ga, const CRTCState* crtc) {
  if (Half == 0 || (Half < 0 && ga->Fetch_Half == 0)) {
    GA_Fetch_Count_Syncs(ga, crtc->VSYNC, crtc->HSYNC, true);
    // MA13, MA12, RA2..RA0, MA9..MA0, times 2.
    const uint32_t ma = crtc->MA;
    ga->Video_Address = static_cast<uint16_t>((((ma & 0x3000u) << 1) | ((crtc->RA & 7u) << 10) | (ma & 0x3FFu)) << 1);
  } else {
    ga->Video_Address = static_cast<uint16_t>(ga->Video_Address | 1u);
  }
  ga->Fetched_Byte = EmulatedMemory.Base_RAM[ga->Video_Address];
  ga->DISPEN_Latched = crtc->DISPEN;
  ga->Byte_Pending = 1;
}

// What sub-pixel 0 does first with the byte just fetched: the row in hand becomes the
// row shown, and decoding starts afresh.
inline __attribute__((always_inline)) void GA_Pixel_Begin_Byte(GateArrayState* ga) {
  std::memcpy(ga->Previous_Row, ga->Current_Row, 8);
  ga->Sub_Pixel_Index = 0;
  ga->Pen_Accumulator = 0;
  ga->Byte_Pending = 0;
}

// True when the latch at sub-pixel 1 would change nothing: the border and the inks
// equal the copies the pixel stage draws with.
inline __attribute__((always_inline)) bool GA_Colours_Latched(const GateArrayState* ga) {
  uint64_t a[2], b[2];
  std::memcpy(a, ga->Inks, 16);
  std::memcpy(b, ga->Ink_Copies, 16);
  return ga->Border == ga->Border_Copy && ((a[0] ^ b[0]) | (a[1] ^ b[1])) == 0;
}

// GA_Pixel_Stage for a tick that meets sub-pixel I (the first one with a byte just
// fetched). A tick that meets another (a restored state, a stopped CRTC) takes
// GA_Pixel_Stage itself.
// `colours`: the host colours of the configured monitor (Host_Colours or Green_Colours),
// looked up once by the caller rather than on every tick.
template <uint32_t I>
inline __attribute__((always_inline)) void GA_Pixel_Stage_At(GateArrayState* ga, const uint32_t* colours) {
  static_assert(I < 8);
  const bool expected = I == 0 ? ga->Byte_Pending != 0 : (ga->Byte_Pending == 0 && ga->Sub_Pixel_Index == I);
  if (!expected) {
    GA_Pixel_Stage(ga);
    return;
  }
  if constexpr (I == 0) GA_Pixel_Begin_Byte(ga);
  if constexpr (I == 6) {
    if (ga->HSYNC_Microseconds == 2 && ga->Fetch_Half == 1) {
      ga->Mode = ga->Pending_Mode;
      ga->Pen_Accumulator = 0;
    }
  } else if constexpr (I == 1) {
    // The colours latch at the second sub-pixel of each byte.
    ga->Border_Copy = ga->Border;
    std::memcpy(ga->Ink_Copies, ga->Inks, 16);
  }
  const uint32_t mode = ga->Mode & 3;
  uint8_t* row = ga->Current_Row;
  if (ga->DISPEN_Latched != 1 || ga->VSYNC_Blank) {
    row[I] = ga->VSYNC_Blank ? Hardware_Colour_Black : ga->Border_Copy;
  } else {
    const uint8_t step = GA_Pixel_Decode.Pen_Step[mode][I][ga->Fetched_Byte];
    const uint8_t pen = GA_Pixel_Decode.Pen_Sets[mode][I] ? step : static_cast<uint8_t>(ga->Pen_Accumulator + step);
    ga->Pen_Accumulator = pen;
    const uint8_t ink = ga->Ink_Copies[pen & 15];
    if (mode == 1) {
      row[I & 6] = ink;
      row[(I & 6) + 1] = ink;
    } else if (mode == 2) {
      row[I] = ink;
    } else {
      std::memset(row + (I & 4), ink, 4);
    }
  }
  uint8_t out;
  // Mode 2 shows each sub-pixel one tick earlier.
  if (mode == 2) {
    out = I == 7 ? row[0] : ga->Previous_Row[(I + 1) & 7];
  } else {
    out = ga->Previous_Row[I];
  }
  if (*ga->CRTC_HSYNC || *ga->CRTC_VSYNC) out = Hardware_Colour_Black;
  ga->Output_Hardware_Colour = out;
  ga->Pixel_Colour = colours[out & 31];
}

// GA_Pixel_Render_Held for one mode, border or pixels, blacked out or not.
template <uint32_t Mode, bool Border, bool Black>
inline __attribute__((always_inline)) void GA_Pixel_Render_Held_Span(GateArrayState* ga, const uint32_t* colours,
                                                                     MonitorRun* run, uint32_t n,
                                                                     uint8_t border_colour) {
  uint8_t* row = ga->Current_Row;
  const uint8_t* previous = ga->Previous_Row;
  const uint8_t byte = ga->Fetched_Byte;
  const uint8_t* inks = ga->Ink_Copies;
  uint8_t accumulator = ga->Pen_Accumulator;
  uint32_t monitor_colour = ga->Monitor_Colour;
  uint32_t* next = run->Next;
  uint8_t out = ga->Output_Hardware_Colour;
  const uint32_t first = ga->Sub_Pixel_Index;
  const uint32_t end = first + n;
  for (uint32_t i = first; i < end; ++i) {
    if constexpr (Border) {
      row[i] = border_colour;
    } else {
      const uint8_t step = GA_Pixel_Decode.Pen_Step[Mode][i][byte];
      accumulator = GA_Pixel_Decode.Pen_Sets[Mode][i] ? step : static_cast<uint8_t>(accumulator + step);
      const uint8_t ink = inks[accumulator & 15];
      if constexpr (Mode == 1) {
        row[i & 6] = ink;
        row[(i & 6) + 1] = ink;
      } else if constexpr (Mode == 2) {
        row[i] = ink;
      } else {
        std::memset(row + (i & 4), ink, 4);
      }
    }
    if constexpr (Black) {
      out = Hardware_Colour_Black;
    } else if constexpr (Mode == 2) {
      // Mode 2 shows each sub-pixel one tick earlier.
      out = i == 7 ? row[0] : previous[i + 1];
    } else {
      out = previous[i];
    }
    *next++ = monitor_colour;
    monitor_colour = colours[out & 31];
  }
  run->Next = next;
  if constexpr (!Border) ga->Pen_Accumulator = accumulator;
  ga->Output_Hardware_Colour = out;
  ga->Pixel_Colour = monitor_colour;
  ga->Monitor_Colour = monitor_colour;
  ga->Composite_Sync = run->Level;
  ga->Sub_Pixel_Index = static_cast<uint8_t>(end);
}

template <uint32_t Mode>
inline void GA_Pixel_Render_Held_Mode(GateArrayState* ga, const uint32_t* colours, MonitorRun* run, uint32_t n,
                                      bool black, uint32_t vsync_blank) {
  if (ga->DISPEN_Latched != 1 || vsync_blank) {
    const uint8_t border_colour = vsync_blank ? Hardware_Colour_Black : ga->Border_Copy;
    if (black) {
      GA_Pixel_Render_Held_Span<Mode, true, true>(ga, colours, run, n, border_colour);
    } else {
      GA_Pixel_Render_Held_Span<Mode, true, false>(ga, colours, run, n, border_colour);
    }
  } else if (black) {
    GA_Pixel_Render_Held_Span<Mode, false, true>(ga, colours, run, n, 0);
  } else {
    GA_Pixel_Render_Held_Span<Mode, false, false>(ga, colours, run, n, 0);
  }
}

// Sub-pixels s..s+n-1 (s = Sub_Pixel_Index, s + n <= 8) of the byte in hand at once, for
// a caller that has held them back: GA_Pixel_Stage_At<s..> followed each by
// GA_Pixel_Output_Run, for a byte whose inputs stayed as they are now over those ticks.
// The caller vouches for what makes that so: the byte was begun (GA_Pixel_Begin_Byte) or
// sub-pixel 0 ran as usual, the colours sub-pixel 0 met are still the copies when it is
// among them, no mode change falls in the byte, neither CRTC sync pin moved (`black`:
// one of them stayed active all along), the composite sync stayed at the run's level and
// the monitor's run has room for n pixels. `vsync_blank`: the VSYNC window those ticks saw
// (the caller may draw them just after a phase that moved it).
inline void GA_Pixel_Render_Held(GateArrayState* ga, const uint32_t* colours, MonitorRun* run, uint32_t n,
                                 bool black, uint32_t vsync_blank) {
  switch (ga->Mode & 3) {
    case 0: GA_Pixel_Render_Held_Mode<0>(ga, colours, run, n, black, vsync_blank); break;
    case 1: GA_Pixel_Render_Held_Mode<1>(ga, colours, run, n, black, vsync_blank); break;
    case 2: GA_Pixel_Render_Held_Mode<2>(ga, colours, run, n, black, vsync_blank); break;
    default: GA_Pixel_Render_Held_Mode<3>(ga, colours, run, n, black, vsync_blank); break;
  }
}

// The host colours of a row of eight hardware colours, kept by the caller from byte to
// byte: a row shown again (the border, blanking, a run of equal bytes) is then copied
// whole instead of looked up colour by colour.
struct GA_Host_Row {
  uint64_t Key;             // the row's eight hardware colours
  const uint32_t* Colours;  // the table they were looked up in; null: nothing kept yet
  uint32_t Host[8];
};

inline __attribute__((always_inline)) const uint32_t* GA_Host_Row_Of(GA_Host_Row* kept, const uint8_t* row,
                                                                      const uint32_t* colours) {
  uint64_t key;
  std::memcpy(&key, row, 8);
  if (key != kept->Key || colours != kept->Colours) {
    for (int i = 0; i < 8; ++i) kept->Host[i] = colours[row[i] & 31];
    kept->Key = key;
    kept->Colours = colours;
  }
  return kept->Host;
}

// The row a pixel byte decodes to, kept by the caller from byte to byte: the same byte
// decoded again in the same mode with the same inks (a run of equal bytes) is copied.
struct GA_Decoded_Row {
  uint64_t Inks[2];  // the inks it was decoded with
  uint32_t Key;      // 0x10000 | mode << 8 | byte; 0: nothing kept yet
  uint8_t Row[8];
  uint8_t Last_Pen;  // where the pen accumulator ends
};

// The same for the whole byte (s = 0, n = 8), straight from the byte's final pens.
// `kept`, `decoded`: the host colours of the row last shown and the last byte decoded,
// for the caller to keep between bytes.
inline __attribute__((always_inline)) void GA_Pixel_Render_Held_Byte(GateArrayState* ga, const uint32_t* colours,
                                                                      MonitorRun* run, bool black,
                                                                      uint32_t vsync_blank, GA_Host_Row* kept,
                                                                      GA_Decoded_Row* decoded) {
  const uint32_t mode = ga->Mode & 3;
  uint8_t* row = ga->Current_Row;
  const uint8_t* previous = ga->Previous_Row;
  if (ga->DISPEN_Latched != 1 || vsync_blank) {
    std::memset(row, vsync_blank ? Hardware_Colour_Black : ga->Border_Copy, 8);
  } else {
    const uint8_t byte = ga->Fetched_Byte;
    const uint32_t key = 0x10000u | (mode << 8) | byte;
    uint64_t inks[2];
    std::memcpy(inks, ga->Ink_Copies, 16);
    if (key != decoded->Key || ((inks[0] ^ decoded->Inks[0]) | (inks[1] ^ decoded->Inks[1])) != 0) {
      const uint8_t* pens = GA_Pixel_Decode.Final_Pen[mode][byte];
      for (int i = 0; i < 8; ++i) decoded->Row[i] = ga->Ink_Copies[pens[i] & 15];
      decoded->Last_Pen = pens[7];
      decoded->Key = key;
      decoded->Inks[0] = inks[0];
      decoded->Inks[1] = inks[1];
    }
    std::memcpy(row, decoded->Row, 8);
    ga->Pen_Accumulator = decoded->Last_Pen;
  }
  uint32_t* next = run->Next;
  next[0] = ga->Monitor_Colour;
  uint8_t out;
  uint32_t last;
  if (black) {
    const uint32_t b = colours[Hardware_Colour_Black];
    for (int i = 1; i < 8; ++i) next[i] = b;
    out = Hardware_Colour_Black;
    last = b;
  } else if (mode == 2) {
    // Mode 2 shows each sub-pixel one tick earlier.
    const uint32_t* host = GA_Host_Row_Of(kept, previous, colours);
    std::memcpy(next + 1, host + 1, 7 * sizeof *next);
    out = row[0];
    last = colours[out & 31];
  } else {
    const uint32_t* host = GA_Host_Row_Of(kept, previous, colours);
    std::memcpy(next + 1, host, 7 * sizeof *next);
    out = previous[7];
    last = host[7];
  }
  run->Next = next + 8;
  ga->Output_Hardware_Colour = out;
  ga->Pixel_Colour = last;
  ga->Monitor_Colour = last;
  ga->Composite_Sync = run->Level;
  ga->Sub_Pixel_Index = 8;
}
