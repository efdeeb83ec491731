// The Plus pixel stage at a sub-pixel known when it is compiled, for the machine step
// that lays a microsecond's phases out one after the other: the Plus fetches its bytes
// at phases 4 and 12, so each phase always meets the same sub-pixel of its byte.
// Internal to the core.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/chips/asic.h"
#include "core/chips/crtc.h"
#include "core/chips/gate_array.h"
#include "core/chips/memory.h"
#include "core/chips/monitor.h"

// GA_Fetch_Video_Byte on the Plus (phases 4 and 12) whose Gate Array links are the pins
// of `crtc`: the address comes from the CRTC's packed MA and RA, which it sets together
// with the pins; then the ASIC's end of the fetch (the DMA's slot, the soft-scroll decode).
// `Half`: the fetch half where the caller knows it (0 at phase 4 and 1 at phase 12 of a
// microsecond run from its phase 0), else -1.
template <int Half = -1>
inline __attribute__((always_inline)) void ASIC_Fetch_Video_Byte(GateArrayState* ga, const CRTCState* crtc) {
  const uint32_t half = Half < 0 ? ga->Fetch_Half : static_cast<uint32_t>(Half);
  if (half == 0) {
    GA_Fetch_Count_Syncs(ga, crtc->VSYNC, crtc->HSYNC, false);
    ga->Video_Address = static_cast<uint16_t>(CRTC_Video_Address(crtc) << 1);
  } else {
    ga->Video_Address = static_cast<uint16_t>(ga->Video_Address | 1u);
  }
  const uint8_t byte = EmulatedMemory.Base_RAM[ga->Video_Address];
  ga->Fetched_Byte = byte;
  ga->DISPEN_Latched = crtc->DISPEN;
  ga->Byte_Pending = 1;
  // The commonest fetch (no DMA word in this slot, no soft scroll) decodes here: the
  // byte's pens as they are, and the history moves on by one byte.
  const bool dma = half == 0 ? ga->DMA_Fetch_Request != 0 : ga->DMA_Second_Byte_Pending != 0;
  if (dma || (ga->Soft_Scroll & 15) != 0) {
    ASIC_Video_Fetch(ga);
    return;
  }
  const uint8_t* pens = ASIC_Byte_Pens.Pens[ga->Mode & 3][byte];
  std::memcpy(ga->ASIC_Decoded_Pen, pens, 8);
  std::memcpy(ga->ASIC_Pen_History[1], ga->ASIC_Pen_History[0], 8);
  std::memcpy(ga->ASIC_Pen_History[0], pens, 8);
}

// 12-bit colours of the sixteen pens from the page into ink[16].
inline __attribute__((always_inline)) void ASIC_Read_Pen_Colours(uint16_t* ink) {
  const uint8_t* page = EmulatedMemory.ASIC_Page + ASIC_Palette_Base;
#if defined(__SSE2__)
  // Each pen's pair as one little-endian word: (low byte x 16) + high byte.
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  for (int h = 0; h < 2; ++h) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(page + 16 * h));
    const __m128i c = _mm_add_epi16(_mm_slli_epi16(_mm_and_si128(w, low_bytes), 4), _mm_srli_epi16(w, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ink + 8 * h), c);
  }
#else
  for (int p = 0; p < 16; ++p) ink[p] = static_cast<uint16_t>((page[2 * p] << 4) + page[2 * p + 1]);
#endif
}

// At a byte start: the border and the pens from the page; the second half of the byte
// now shown takes them too, except where a sprite covers it.
inline __attribute__((always_inline)) void ASIC_Take_Page_Colours(GateArrayState* ga) {
  const uint8_t* page = EmulatedMemory.ASIC_Page;
  ga->ASIC_Border = static_cast<uint16_t>((page[ASIC_Palette_Base + 32] << 4) + page[ASIC_Palette_Base + 33]);
  ASIC_Read_Pen_Colours(ga->ASIC_Ink);
  for (int k = 4; k < 8; ++k) {
    const uint8_t pen = ga->Drawn_Pen[k];
    if (pen == 254) {
      ga->ASIC_Row_Shown[k] = ga->ASIC_Border;
    } else if (pen == 255) {
      ga->ASIC_Row_Shown[k] = 0x000;  // black
    } else if (ga->Sprite_Present[k] == 0) {
      ga->ASIC_Row_Shown[k] = k == 4 ? ga->ASIC_Ink_Shown[pen & 15] : ga->ASIC_Ink[pen & 15];
    }
  }
  std::memcpy(ga->ASIC_Ink_Shown, ga->ASIC_Ink, sizeof ga->ASIC_Ink_Shown);
}

// The sprite part of a drawn sub-pixel: a line with no live sprite only commits a
// pending attribute change. Only a slice may use it (it drops the row mask at its start).
inline __attribute__((always_inline)) void ASIC_Sprite_Pixel_Live(GateArrayState* ga) {
  if (ASIC_Sprite_Rows.Line != static_cast<uint32_t>(ga->Sprite_Line)) ASIC_Sprite_Rows_Update(ga);
  if (ASIC_Sprite_Rows.Live != 0) {
    ASIC_Sprite_Pixel(ga, static_cast<uint16_t>(ga->Sprite_Line), static_cast<uint16_t>(ga->Line_Tick_Count));
  } else if (ga->Sprite_Commit_Request == 1) {
    ASIC_Commit_Sprite(ga);
  }
}

// ASIC_Pixel_Tick inside a slice (`run` not null) for a tick that meets sub-pixel I
// (0: the byte just fetched). A tick that meets another (a restored state, the first
// microsecond after a reset) takes ASIC_Pixel_Tick itself. `ClearFrame` as for
// Monitor_Run_Tick. `Known`: the caller knows the tick meets sub-pixel I (it follows,
// in the same run, the tick that took the byte), so nothing is checked. The Gate
// Array's links are the pins of `crtc`, read here directly. Returns false when the run
// took the tick: only a tick the monitor takes outside a run can end a frame.
template <uint32_t I, bool ClearFrame = true, bool Known = false>
inline __attribute__((always_inline)) bool ASIC_Pixel_Tick_At(GateArrayState* ga, MonitorState* monitor,
                                                              const CRTCState* crtc, MonitorRun* run) {
  static_assert(I < 8);
  constexpr uint16_t Black = 0x000;
  if constexpr (!Known) {
    const bool expected = I == 0 ? ga->Byte_Pending != 0 : (ga->Byte_Pending == 0 && ga->Sub_Pixel_Index == I);
    if (!expected) {
      ASIC_Pixel_Tick(ga, monitor, crtc->Type3_Blank, run);
      return true;
    }
  }
  if constexpr (I == 0) {
    // Byte start: sprite pixels found while the last byte was drawn join it, and what
    // was drawn during the last eight ticks is shown during the next eight.
    ga->Sub_Pixel_Index = 0;
    ga->Pen_Accumulator = 0;
    ga->Byte_Pending = 0;
    ga->Transition_Active = 0;
    uint64_t present[4];
    static_assert(sizeof ga->Sprite_Present == sizeof present);
    std::memcpy(present, ga->Sprite_Present, sizeof present);
    const uint64_t any_sprite = present[0] | present[1] | present[2] | present[3];
    if (any_sprite != 0) {
      for (int k = 0; k < 8; ++k) {
        if (ga->Sprite_Present[k] == 1) ga->ASIC_Row_Drawn[k] = ga->Sprite_Colour[k];
      }
    }
    std::memcpy(ga->ASIC_Row_Shown, ga->ASIC_Row_Drawn, sizeof ga->ASIC_Row_Shown);

    // A mode change pending at the second HSYNC microsecond.
    if (ga->HSYNC_Microseconds == 2 && ga->Fetch_Half == 0 && ga->Pending_Mode != ga->Mode) {
      int table = Mode_Change_Default;
      if (ga->Pending_Mode == 1 && ga->Mode == 2) table = Mode_Change_2_To_1;
      if (ga->Pending_Mode == 2 && ga->Mode == 0) table = Mode_Change_0_To_2;
      ga->Mode_Change_Table = ga->Mode_Change_Tables[table];
      ga->Mode = ga->Pending_Mode;
      ga->Transition_Active = 1;
    }

    // Colours from the page; the second half of the byte now shown takes them too,
    // except where a sprite covers it. With nothing written since the last byte start,
    // the page holds the colours already taken and that half already shows them.
    if (ASIC_Colour_Refresh) ASIC_Take_Page_Colours(ga);
    // A byte drawn through a mode change does not show the colours of its pens.
    ASIC_Colour_Refresh = ga->Transition_Active != 0;
    if (any_sprite != 0) std::memset(ga->Sprite_Present, 0, sizeof ga->Sprite_Present);
  }

  if (ga->DISPEN_Latched != 1 || ga->VSYNC_Blank) {
    // Border, or black inside the VSYNC window; no sprite there.
    if (ga->VSYNC_Blank) {
      ga->ASIC_Row_Drawn[I] = Black;
      ga->Drawn_Pen[I] = 255;
    } else {
      ga->ASIC_Row_Drawn[I] = ga->ASIC_Border;
      ga->Drawn_Pen[I] = 254;
    }
    if (ga->Sprite_Commit_Request == 1) ASIC_Commit_Sprite(ga);
  } else {
    // The screen pen, then the sprite over it.
    const uint8_t pen = ga->ASIC_Decoded_Pen[I] & 15;
    ga->Drawn_Pen[I] = pen;
    ga->ASIC_Row_Drawn[I] = ga->ASIC_Ink[pen];
    if (ga->Transition_Active == 1) {
      const uint8_t* t = ga->Mode_Change_Table;
      ga->Transition_Row = static_cast<uint16_t>(ga->Fetched_Byte * 8);
      ga->ASIC_Row_Drawn[I] = ga->ASIC_Ink[t[ga->Transition_Row + ((I + 2) & 7)] & 15];
      ga->Drawn_Pen[I] = t[ga->Transition_Row + I];
      if (ga->Mode == 2 && I < 4) ga->ASIC_Row_Drawn[I] = ga->ASIC_Ink[t[ga->Transition_Row + 5] & 15];
    }
    ASIC_Sprite_Pixel_Live(ga);
  }

  // The colour of this tick, black during sync, to the monitor.
  uint16_t colour = ga->ASIC_Row_Shown[I];
  if ((crtc->VSYNC | crtc->HSYNC | crtc->Type3_Blank) != 0) colour = Black;
  ga->ASIC_Pixel_Colour = colour;
  const uint32_t host = ga->Colour_Table_4096[colour & 0xFFF];
  ga->Pixel_Colour = host;
  const uint32_t sync = (ga->HSYNC_Out ^ ga->VSYNC_Out) ^ 1u;
  ga->Composite_Sync = sync;
  ga->Sub_Pixel_Index = static_cast<uint8_t>(I + 1);
  // The test the run makes itself, made here too so that each side knows its outcome: a
  // tick the run takes cannot end a frame.
  if (sync == run->Level && run->Next != run->End) {
    Monitor_Run_Tick<ClearFrame>(monitor, run, sync, host);
    return false;
  }
  Monitor_Run_Tick<ClearFrame>(monitor, run, sync, host);
  return true;
}

// Draws the n sub-pixels held back from Sub_Pixel_Index on, for a byte whose inputs
// stayed put while they were held: no sprite live on the line, no attribute change due,
// no mode change under way, the composite sync steady at the run's level and room for
// them in the run.
// `black`: a CRTC sync pin or the sync-blank-ahead flag was set; `vsyncBlank`: the
// VSYNC window they met.
inline void ASIC_Pixel_Render_Held(GateArrayState* ga, MonitorRun* run, uint32_t n, bool black, uint32_t vsyncBlank) {
  const uint32_t first = ga->Sub_Pixel_Index;
  const uint32_t end = first + n;
  if (n == 0 || end > 8) return;
  const uint32_t* table = ga->Colour_Table_4096;
  uint32_t* next = run->Next;
  if (ga->DISPEN_Latched != 1 || vsyncBlank) {
    const uint16_t colour = vsyncBlank ? 0x000 : ga->ASIC_Border;
    const uint8_t pen = vsyncBlank ? 255 : 254;
    for (uint32_t i = first; i < end; ++i) {
      ga->ASIC_Row_Drawn[i] = colour;
      ga->Drawn_Pen[i] = pen;
    }
  } else {
    for (uint32_t i = first; i < end; ++i) {
      const uint8_t pen = ga->ASIC_Decoded_Pen[i] & 15;
      ga->Drawn_Pen[i] = pen;
      ga->ASIC_Row_Drawn[i] = ga->ASIC_Ink[pen];
    }
  }
  uint16_t shown = 0x000;
  if (black) {
    const uint32_t c = table[0];
    for (uint32_t i = first; i < end; ++i) *next++ = c;
  } else {
    for (uint32_t i = first; i < end; ++i) *next++ = table[ga->ASIC_Row_Shown[i] & 0xFFF];
    shown = ga->ASIC_Row_Shown[end - 1];
  }
  run->Next = next;
  ga->ASIC_Pixel_Colour = shown;
  ga->Pixel_Colour = next[-1];
  ga->Composite_Sync = run->Level;
  ga->Sub_Pixel_Index = static_cast<uint8_t>(end);
}

// The same for the whole rest of the byte (sub-pixels 1 to 7), as one straight run:
// the rows are worked on in registers and stored whole (sub-pixel 0 as it was drawn).
inline __attribute__((always_inline)) void ASIC_Pixel_Render_Held_Byte(GateArrayState* ga, MonitorRun* run, bool black,
                                                                        uint32_t vsyncBlank) {
  // The rows as words: sub-pixel 0 in the low bits.
  static_assert(std::endian::native == std::endian::little);
  const uint32_t* table = ga->Colour_Table_4096;
  uint32_t* next = run->Next;
  uint16_t drawn[8];
  uint64_t pens;
  std::memcpy(&pens, ga->Drawn_Pen, 8);
  std::memcpy(drawn, ga->ASIC_Row_Drawn, sizeof drawn);
  if (ga->DISPEN_Latched != 1 || vsyncBlank) {
    // One colour and one pen for all seven: each half of the row as one word.
    const uint64_t colour = vsyncBlank ? 0x000 : ga->ASIC_Border;
    const uint64_t pen = vsyncBlank ? 255 : 254;
    pens = (pens & 0xFF) | (pen * 0x0101010101010100ull);
    const uint64_t four = colour * 0x0001000100010001ull;
    const uint64_t low = (four & ~uint64_t{0xFFFF}) | drawn[0];
    std::memcpy(drawn, &low, 8);
    std::memcpy(drawn + 4, &four, 8);
  } else {
    uint64_t decoded;
    std::memcpy(&decoded, ga->ASIC_Decoded_Pen, 8);
    pens = (pens & 0xFF) | (decoded & 0x0F0F0F0F0F0F0F00ull);
#pragma GCC unroll 7
    for (int i = 1; i < 8; ++i) drawn[i] = ga->ASIC_Ink[(pens >> (8 * i)) & 15];
  }
  std::memcpy(ga->Drawn_Pen, &pens, 8);
  std::memcpy(ga->ASIC_Row_Drawn, drawn, sizeof drawn);
  uint16_t shown = 0x000;
  uint32_t last;
  if (black) {
    last = table[0];
#pragma GCC unroll 7
    for (int i = 0; i < 7; ++i) next[i] = last;
  } else {
    uint16_t row[8];
    std::memcpy(row, ga->ASIC_Row_Shown, sizeof row);
#pragma GCC unroll 7
    for (int i = 0; i < 7; ++i) next[i] = table[row[i + 1] & 0xFFF];
    shown = row[7];
    last = next[6];
  }
  run->Next = next + 7;
  ga->ASIC_Pixel_Colour = shown;
  ga->Pixel_Colour = last;
  ga->Composite_Sync = run->Level;
  ga->Sub_Pixel_Index = 8;
}
