/*
 * Emulates a chip's register page, sprite overlay and per-tick pixel output on top of the gate
 * array state. ASIC_Register_Page_Write stores masked bytes into the page and refreshes the fields
 * derived from them: sprite positions, inks, scroll and the interrupt pin. Magnification writes
 * are staged in the Pending_* fields and applied later by ASIC_Commit_Sprite from the pixel path.
 * ASIC_Video_Fetch decodes each fetched byte into eight sub-pixel pens with soft scroll.
 * ASIC_Pixel_Tick then draws one sub-pixel per call, puts the lowest-numbered opaque sprite over
 * it and sends the colour shown to the monitor, one byte behind what was drawn.
 */
#include "core/chips/asic.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/chips/asic_dma.h"
#include "core/chips/asic_pixel_stage.h"
#include "core/chips/gate_array.h"
#include "core/chips/memory.h"
#include "core/chips/monitor.h"

namespace {

// Marks "no sprite" in Pending_Sprite, Sprite_Forced and Rewritten_Sprite; the tests use s < 16 or
// s >= 16, so any value of 16 or more acts the same.
constexpr uint32_t None = 255;
constexpr uint16_t Black_12 = 0x000;  // hardware colour 20 in 12 bits

// Offsets into the page are relative to 0x4000, so a write at 0x6000 lands at page offset 0x2000.
inline uint8_t* Page() { return EmulatedMemory.ASIC_Page; }

// 12-bit colour of a palette pair: (first byte x 16) + second byte.
inline uint16_t Colour_At(uint16_t offset) {
  const uint8_t* page = Page();
  // For example, bytes 0x3 and 0x7 give 0x37.
  return static_cast<uint16_t>((page[offset] << 4) + page[offset + 1]);
}

// Each sprite pen has a two-byte pair starting at ASIC_Sprite_Colours; callers pass only pens
// 1..15, since pen 0 is transparent.
inline uint16_t Sprite_Pen_Colour(uint32_t pen) { return Colour_At(static_cast<uint16_t>(ASIC_Sprite_Colours + 2 * pen)); }

// A magnification field (0..3) as a shift: 0 and 1 are x1, 2 is x2, 3 is x4.
constexpr uint32_t Magnification_Shift(uint32_t field) { return field == 0 ? 0 : field - 1; }

// ---- Pixel decode ---------------------------------------------------------------------

constexpr ASICBytePens Build_Plus_Decode() {
  // Table indexed by mode, byte value and sub-pixel giving the pen of each of the eight sub-pixels
  // a byte covers. Mode 0 has two pixels of four sub-pixels, with the first pixel's pen bits taken
  // from bits 7, 3, 5 and 1. Mode 2 has one bit per sub-pixel, most significant first, so 0x80
  // gives pen 1 only at sub-pixel 0. Mode 3 has two pixels as wide as mode 0's, with two-bit pens.
  ASICBytePens t{};
  for (int b = 0; b < 256; ++b) {
    auto bit = [b](int n) { return (b >> n) & 1; };
    for (int k = 0; k < 8; ++k) {
      const int first = k < 4;
      t.Pens[0][b][k] = static_cast<uint8_t>(first ? bit(7) + 2 * bit(3) + 4 * bit(5) + 8 * bit(1)
                                                   : bit(6) + 2 * bit(2) + 4 * bit(4) + 8 * bit(0));
      const int pixel = k >> 1;  // mode 1: four pixels of two sub-pixels
      t.Pens[1][b][k] = static_cast<uint8_t>(bit(7 - pixel) + 2 * bit(3 - pixel));
      t.Pens[2][b][k] = static_cast<uint8_t>(bit(7 - k));
      t.Pens[3][b][k] = static_cast<uint8_t>(first ? bit(7) + 2 * bit(3) : bit(6) + 2 * bit(2));
    }
  }
  return t;
}

}  // namespace

// Built at compile time, so users of the table depend on no start-up order.
constinit const ASICBytePens ASIC_Byte_Pens = Build_Plus_Decode();

namespace {

constexpr const ASICBytePens& Plus_Decode = ASIC_Byte_Pens;

// Mode 3 with soft scroll s: the mode-3 pixel (0 this byte's first, -1 the previous
// byte's second, ...) whose bit 1 each output sub-pixel shows.
constexpr int8_t Mode3_Bit1_Pixel[16][8] = {
    {0, 0, 0, 0, 1, 1, 1, 1},         {0, 0, 0, 0, 1, 1, 1, 1},         {-1, -1, -1, -1, 0, 0, 0, 0},
    {-1, -1, -1, -1, 0, 0, 0, 0},     {-2, -2, -2, -2, -1, -1, -1, -1}, {-2, -2, -2, -2, -1, -1, -1, -1},
    {-3, -3, -3, -3, -2, -2, -1, -1}, {-3, -3, -3, -3, -2, -2, -2, -1}, {-4, -4, -4, -4, -3, -3, -3, -3},
    {-4, -4, -4, -4, -3, -3, -3, -3}, {-6, -6, -5, -5, -4, -4, -4, -4}, {-6, -6, -6, -5, -4, -4, -4, -4},
    {-6, -6, -6, -6, -5, -5, -5, -5}, {-6, -6, -6, -6, -6, -5, -5, -5}, {-7, -7, -7, -7, -6, -6, -5, -5},
    {-7, -7, -7, -7, -6, -6, -6, -5},
};

// ---- Sprites --------------------------------------------------------------------------

void Recompute_Enabled_Range(GateArrayState* ga) {
  // A first of -1 means none has been seen yet; with no sprite enabled, both ends become 0.
  int32_t first = -1, last = 0;
  for (int32_t n = 0; n < 16; ++n) {
    if (ga->Sprite_Enabled[n] == 0) continue;
    if (first < 0) first = n;
    last = n;
  }
  ga->First_Enabled_Sprite = first < 0 ? 0 : first;
  ga->Last_Enabled_Sprite = last;
}

void Recompute_X(GateArrayState* ga, uint32_t n) {
  // Attributes of sprite n start at page offset 0x2000 + 8n. X takes 10 bits, but a high part of 3
  // gives 0xFF00 + low byte, a 16-bit wrapped negative. For example, bytes 0x20 and 1 give 288.
  const uint8_t* a = Page() + 0x2000 + 8 * n;
  ga->Sprite_X[n] = (a[1] & 3) == 3 ? 0xFF00u + a[0] : (static_cast<uint32_t>(a[1] & 3) << 8) + a[0];
}

void Recompute_Y(GateArrayState* ga, uint32_t n) {
  const uint8_t* a = Page() + 0x2000 + 8 * n;
  // Bit 0 of the fourth byte set makes Y 0xFF00 + low byte; clear, Y is the low byte alone.
  ga->Sprite_Y[n] = (a[3] & 1) ? 0xFF00u + a[2] : a[2];
}

// Bits 0-1 set the height and bits 2-3 the width. For example, m = 0x0E gives Y shift 1 and height
// 32, and X shift 2 and width 64. The sprite is enabled only when both fields are nonzero.
void Set_Magnification(GateArrayState* ga, uint32_t n, uint8_t m) {
  ga->Sprite_Y_Shift[n] = Magnification_Shift(m & 3);
  ga->Sprite_Height[n] = 16u << ga->Sprite_Y_Shift[n];
  ga->Sprite_X_Shift[n] = Magnification_Shift((m >> 2) & 3);
  ga->Sprite_Width[n] = 16u << ga->Sprite_X_Shift[n];
  ga->Sprite_Enabled[n] = ((m & 3) != 0 && (m & 12) != 0) ? 1u : 0u;
}

// The pen of sprite n at the beam, 0 when the beam is outside it. The sprite that a
// magnification write has just shown reads its first pixel wherever the beam is.
inline uint32_t Sprite_Pen_At(const GateArrayState* ga, uint32_t n, uint16_t line, uint16_t column) {
  // Row and column stay 0 for the forced sprite, so it reads pixel 0.
  uint32_t row = 0, col = 0;
  if (n != ga->Sprite_Forced) {
    // Wrapped distances from the sprite's origin: a beam above or left of it gives a large value
    // that fails the size test.
    row = static_cast<uint16_t>(line - ga->Sprite_Y[n]) & 511u;
    col = static_cast<uint16_t>(column - ga->Sprite_X[n]) & 1023u;
  }
  // 256 lies above any pen, and callers treat pens over 15 as "outside".
  if (row >= ga->Sprite_Height[n] || col >= ga->Sprite_Width[n]) return 256;  // outside
  // Sprite n's 16x16 pixels start at offset n << 8, 16 bytes per row. Magnification shifts the
  // distance down: with Y shift 1, row 5 reads pixel row 2, at offset 32.
  return Page()[(n << 8) + ((row >> ga->Sprite_Y_Shift[n]) << 4) + (col >> ga->Sprite_X_Shift[n])];
}

}  // namespace

ASICSpriteRows ASIC_Sprite_Rows{Sprite_Rows_None, 0};
bool ASIC_Colour_Refresh = true;

// Records, for Sprite_Line, which enabled sprites have a row there, ignoring columns, with the
// forced sprite always included when enabled.
void ASIC_Sprite_Rows_Update(const GateArrayState* ga) {
  const uint16_t line = static_cast<uint16_t>(ga->Sprite_Line);
  uint32_t live = 0;
  for (uint32_t n = 0; n < 16; ++n) {
    const uint32_t row = static_cast<uint16_t>(line - ga->Sprite_Y[n]) & 511u;
    if (ga->Sprite_Enabled[n] != 0 && row < ga->Sprite_Height[n]) live |= 1u << n;
  }
  const uint32_t forced = ga->Sprite_Forced;
  if (forced < 16 && ga->Sprite_Enabled[forced] != 0) live |= 1u << forced;
  ASIC_Sprite_Rows.Live = live;
  ASIC_Sprite_Rows.Line = static_cast<uint32_t>(ga->Sprite_Line);
}

// ---- Register page -------------------------------------------------------------------

void ASIC_Derive_INT(GateArrayState* ga, uint8_t pri) {
  // INT_Pin is low when asserted. PRI nonzero makes a pending raster interrupt count, PRI zero a
  // pending line interrupt, and a pending DMA interrupt always counts.
  ga->INT_Pin = 1;
  if ((pri != 0 && ga->Raster_Interrupt_Pending == 1) || (pri == 0 && ga->Line_Interrupt_Pending == 1)) ga->INT_Pin = 0;
  if (ASIC_DMA_Interrupt_Pending(ga)) ga->INT_Pin = 0;
}

void ASIC_Register_Page_Write(GateArrayState* ga, uint16_t a, uint8_t v) {
  // Only 0x4000..0x7FFF belongs to the page; other addresses change nothing.
  if (a < 0x4000 || a >= 0x8000) return;
  ASIC_Sprite_Rows_Drop();
  uint8_t* page = Page();
  const uint16_t o = static_cast<uint16_t>(a - 0x4000);

  if (a < 0x5000) {  // sprite pixels: the sprite is hidden for the rest of this memory cycle
    page[o] = v & 15;
    // 16 sprites of 256 bytes each, so bits 8-11 of the address pick the sprite.
    const uint32_t s = (a >> 8) & 15;
    // Moving on to another sprite first ends the earlier rewrite, so its enabled flag comes back
    // before this sprite's flag is saved in Pending_Enabled.
    if (ga->Rewritten_Sprite != s) {
      if (ga->Rewritten_Sprite != None) ASIC_End_Sprite_Rewrite(ga);
      ga->Pending_Enabled = ga->Sprite_Enabled[s];
      ga->Rewritten_Sprite = s;
    }
    ga->Sprite_Enabled[s] = 0;
    return;
  }

  // 16 sprites of 8 bytes: bytes 0-1 are X, 2-3 are Y, and 4-7 hold the magnification in all four.
  if (a >= 0x6000 && a <= 0x607F) {  // sprite attributes
    const uint32_t n = (a - 0x6000) >> 3;
    const uint16_t base = static_cast<uint16_t>(0x2000 + 8 * n);
    switch (a & 7) {
      case 0:
      case 1:
        page[o] = (a & 7) == 1 ? (v & 3) : v;
        Recompute_X(ga, n);
        break;
      case 2:
      case 3:
        page[o] = (a & 7) == 3 ? (v & 1) : v;
        Recompute_Y(ga, n);
        break;
      default:
        // Only byte 4 is compared, because the memset keeps bytes 4-7 equal.
        if (v == page[base + 4]) break;  // the same magnification again changes nothing
        std::memset(page + base + 4, v, 4);
        // The new magnification is only staged here; ASIC_Sprite_Update_On_Write and
        // ASIC_Commit_Sprite apply it. A later write to another sprite before the commit replaces
        // Pending_Sprite.
        ga->Pending_Enabled = ((v & 3) != 0 && (v & 12) != 0) ? 1u : 0u;
        ga->Pending_Y_Shift = Magnification_Shift(v & 3);
        ga->Pending_Height = 16u << ga->Pending_Y_Shift;
        ga->Pending_X_Shift = Magnification_Shift((v >> 2) & 3);
        ga->Pending_Width = 16u << ga->Pending_X_Shift;
        ga->Pending_Sprite = n;
        break;
    }
    return;
  }

  // Any palette, border or sprite-colour write flags the colours for refresh.
  if (a >= 0x6400 && a <= 0x643F) ASIC_Colour_Refresh = true;
  if (a >= 0x6400 && a <= 0x641F) {  // pens 0..15
    page[o] = (a & 1) ? (v & 15) : v;
    const uint32_t p = (a - 0x6400) >> 1;
    const uint16_t before = ga->ASIC_Ink[p];
    const uint16_t now = Colour_At(static_cast<uint16_t>(ASIC_Palette_Base + 2 * p));
    ga->ASIC_Ink[p] = now;
    // At sub-pixel 7 the colour shown stays the old one for now.
    ga->ASIC_Ink_Shown[p] = ga->Sub_Pixel_Index == 7 ? before : now;
    // The two sub-pixels drawn last take the new colour at once.
    const uint32_t k = ga->Sub_Pixel_Index;
    // With k from 2 to 8, k - 2 never goes below 0. The rewrite applies only where pens were
    // drawn, not over border or VSYNC black.
    if (ga->DISPEN_Latched == 1 && ga->VSYNC_Blank == 0 && k >= 2 && k <= 8) {
      ga->ASIC_Row_Drawn[k - 1] = ga->ASIC_Ink[ga->ASIC_Decoded_Pen[k - 1] & 15];
      ga->ASIC_Row_Drawn[k - 2] = ga->ASIC_Ink[ga->ASIC_Decoded_Pen[k - 2] & 15];
    }
    return;
  }

  if (a >= 0x6420 && a <= 0x643F) {  // border and sprite colours: read where used
    page[o] = (a & 1) ? (v & 15) : v;
    return;
  }

  switch (a) {
    case 0x6800:  // PRI
      // A changed PRI clears the raster latch so the new line can match again, and INT is derived
      // from the new value before it is stored.
      if (v != page[o]) {
        ga->Raster_Match_Latch = 0;
        ASIC_Derive_INT(ga, v);
      }
      page[o] = v;
      return;
    case 0x6801:
    case 0x6802:
    case 0x6803:
    case 0x6805:
      page[o] = v;
      return;
    case 0x6804:  // SSCR; the vertical part is taken by the machine step after the write
      page[o] = v;
      // Bits 0-3 are the horizontal soft scroll and bit 7 the extended border; bits 4-6 stay in
      // the page only.
      ga->Soft_Scroll = v & 15;
      ga->Extended_Border = v >> 7;
      return;
    default:
      break;
  }
  if (a >= 0x6808 && a <= 0x680F) {
    page[o] = v & 63;
    return;
  }
  // DMA registers go to the DMA code, and nothing is stored here.
  if (a >= 0x6C00 && a <= 0x6C0F) ASIC_DMA_Register_Write(ga, a, v);
  // Anything else: nothing answers, nothing is stored.
}

// Rebuilds every derived field from page bytes that were put in place wholesale. Unlike the write
// path, it takes the vertical scroll at once and sets ASIC_Ink_Shown equal to ASIC_Ink.
void ASIC_Rebuild_From_Register_Page(GateArrayState* ga) {
  const uint8_t* page = Page();
  ASIC_Sprite_Rows_Drop();
  ASIC_Colour_Refresh = true;
  for (uint32_t n = 0; n < 16; ++n) {
    Recompute_X(ga, n);
    Recompute_Y(ga, n);
    // Byte 4 of each attribute block is the magnification.
    Set_Magnification(ga, n, page[0x2000 + 8 * n + 4]);
  }
  Recompute_Enabled_Range(ga);
  for (uint32_t p = 0; p < 16; ++p) {
    ga->ASIC_Ink[p] = ga->ASIC_Ink_Shown[p] = Colour_At(static_cast<uint16_t>(ASIC_Palette_Base + 2 * p));
  }
  ga->Raster_Match_Latch = 0;
  ASIC_Derive_INT(ga, page[ASIC_PRI]);
  const uint8_t sscr = page[ASIC_SSCR];
  ga->Soft_Scroll = sscr & 15;
  ga->Vertical_Scroll = (sscr >> 4) & 7;
  ga->Extended_Border = sscr >> 7;
  ASIC_DMA_Rebuild(ga);
}

// Clears derived and staged state and resets each sentinel to None. Sizes return to 16, matching
// shift 0. The page bytes themselves are left as they are.
void ASIC_Reset(GateArrayState* ga) {
  ASIC_Sprite_Rows_Drop();
  ASIC_Colour_Refresh = true;
  std::memset(ga->Sprite_X, 0, sizeof ga->Sprite_X);
  std::memset(ga->Sprite_Y, 0, sizeof ga->Sprite_Y);
  for (uint32_t n = 0; n < 16; ++n) {
    ga->Sprite_Width[n] = ga->Sprite_Height[n] = 16;
    ga->Sprite_X_Shift[n] = ga->Sprite_Y_Shift[n] = 0;
    ga->Sprite_Enabled[n] = 0;
    ga->Sprite_Shown_Since_Update[n] = 0;
  }
  ga->First_Enabled_Sprite = ga->Last_Enabled_Sprite = 0;
  ga->Pending_Sprite = None;
  ga->Pending_Enabled = 0;
  ga->Pending_Width = ga->Pending_Height = 16;
  ga->Pending_X_Shift = ga->Pending_Y_Shift = 0;
  ga->Sprite_Commit_Request = 0;
  ga->Sprite_Forced = None;
  ga->Rewritten_Sprite = None;
  ga->Last_Sprite_Pen = 0;
  ga->Update_Sprite_Visible = 0;
  ga->Update_Scan_Offset = 0;
  std::memset(ga->Sprite_Colour, 0, sizeof ga->Sprite_Colour);
  std::memset(ga->Sprite_Present, 0, sizeof ga->Sprite_Present);
  std::memset(ga->ASIC_Decoded_Pen, 0, sizeof ga->ASIC_Decoded_Pen);
  std::memset(ga->ASIC_Pen_History, 0, sizeof ga->ASIC_Pen_History);
  std::memset(ga->ASIC_Row_Drawn, 0, sizeof ga->ASIC_Row_Drawn);
  std::memset(ga->ASIC_Row_Shown, 0, sizeof ga->ASIC_Row_Shown);
  std::memset(ga->Drawn_Pen, 0, sizeof ga->Drawn_Pen);
  std::memset(ga->ASIC_Ink, 0, sizeof ga->ASIC_Ink);
  std::memset(ga->ASIC_Ink_Shown, 0, sizeof ga->ASIC_Ink_Shown);
  ga->ASIC_Border = 0;
  ga->Transition_Row = 0;
  ga->ASIC_Pixel_Colour = 0;
  ga->Raster_Interrupt_Pending = 0;
  ga->Line_Interrupt_Pending = 0;
  ga->Soft_Scroll = 0;
  ga->Vertical_Scroll = 0;
  ga->Extended_Border = 0;
  ga->Line_Tick_Count = 0;
  ga->Sprite_Line = 0;
  ga->DMA_Holdoff = 0;
  ga->Ack_Vector_Pending = 0;
  ga->Ack_Channel = 0;
  ga->DCSR_Latch = 0;
  ASIC_DMA_Reset(ga);
}

// ---- Sprites ----------------------------------------------------------------------------

void ASIC_Commit_Sprite(GateArrayState* ga) {
  // Applies the staged magnification to Pending_Sprite.
  ASIC_Sprite_Rows_Drop();
  ga->Sprite_Commit_Request = 0;
  const uint32_t s = ga->Pending_Sprite;
  if (s < 16) {
    ga->Sprite_Shown_Since_Update[s] = 0;
    ga->Sprite_Enabled[s] = ga->Pending_Enabled;
    Recompute_Enabled_Range(ga);
    ga->Sprite_Width[s] = ga->Pending_Width;
    ga->Sprite_Height[s] = ga->Pending_Height;
    ga->Sprite_X_Shift[s] = ga->Pending_X_Shift;
    ga->Sprite_Y_Shift[s] = ga->Pending_Y_Shift;
  }
  ga->Pending_Sprite = None;
  // Clearing Sprite_Forced makes the sprite read pixels by its position again.
  ga->Sprite_Forced = None;
}

// Gives the hidden sprite back the enabled flag saved in Pending_Enabled when its pixel rewrite
// began.
void ASIC_End_Sprite_Rewrite(GateArrayState* ga) {
  const uint32_t s = ga->Rewritten_Sprite;
  if (s >= 16) return;
  ASIC_Sprite_Rows_Drop();
  ga->Sprite_Enabled[s] = ga->Pending_Enabled;
  ga->Rewritten_Sprite = None;
  // A commit made while the sprite was hidden may have narrowed the scanned range.
  Recompute_Enabled_Range(ga);
}

namespace {

// Bit n set when sprite n is enabled and covers the beam (the forced sprite always does):
// the test of Sprite_Pen_At for all sixteen sprites at once. With SSE2 (every x86-64)
// four sprites share each step; the rows (< 512) and columns (< 1024) and the sizes (at
// most 64) fit signed comparisons.
inline uint32_t Sprites_At_Beam(const GateArrayState* ga, uint16_t line, uint16_t column) {
  uint32_t covered = 0;
#if defined(__SSE2__)
  const __m128i lines = _mm_set1_epi32(line);
  const __m128i columns = _mm_set1_epi32(column);
  const __m128i row_mask = _mm_set1_epi32(511);
  const __m128i column_mask = _mm_set1_epi32(1023);
  const __m128i zero = _mm_setzero_si128();
  for (int g = 0; g < 4; ++g) {
    const auto load = [g](const uint32_t* a) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4 * g)); };
    const __m128i row = _mm_and_si128(_mm_sub_epi32(lines, load(ga->Sprite_Y)), row_mask);
    const __m128i col = _mm_and_si128(_mm_sub_epi32(columns, load(ga->Sprite_X)), column_mask);
    const __m128i inside = _mm_and_si128(_mm_cmplt_epi32(row, load(ga->Sprite_Height)),
                                         _mm_cmplt_epi32(col, load(ga->Sprite_Width)));
    // Lanes that are inside and whose enabled word is nonzero; movemask takes the sign bit of each
    // 32-bit lane, four bits per group.
    const __m128i enabled = _mm_andnot_si128(_mm_cmpeq_epi32(load(ga->Sprite_Enabled), zero), inside);
    covered |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(enabled))) << (4 * g);
  }
#else
  for (uint32_t n = 0; n < 16; ++n) {
    const uint32_t row = static_cast<uint16_t>(line - ga->Sprite_Y[n]) & 511u;
    const uint32_t col = static_cast<uint16_t>(column - ga->Sprite_X[n]) & 1023u;
    if (ga->Sprite_Enabled[n] != 0 && row < ga->Sprite_Height[n] && col < ga->Sprite_Width[n]) covered |= 1u << n;
  }
#endif
  const uint32_t forced = ga->Sprite_Forced;
  if (forced < 16 && ga->Sprite_Enabled[forced] != 0) covered |= 1u << forced;
  return covered;
}

}  // namespace

void ASIC_Sprite_Pixel(GateArrayState* ga, uint16_t line, uint16_t column) {
  const uint32_t k = ga->Sub_Pixel_Index;
  const int32_t first = ga->First_Enabled_Sprite;
  const int32_t last = ga->Last_Enabled_Sprite;
  // Only the sprites of the scanned range that cover the beam, in order.
  uint32_t covered = 0;
  // The mask keeps bits first..last. For example, first 2 and last 5 give (2 << 5) - 1 = 63, and
  // ~3 leaves bits 2..5.
  if (first >= 0 && last <= 15 && first <= last) {
    covered = Sprites_At_Beam(ga, line, column) & ((2u << last) - 1u) & ~((1u << first) - 1u);
  }
  while (covered != 0) {
    // The lowest-numbered covering sprite is tried first, so it has priority.
    const int32_t n = __builtin_ctz(covered);
    covered &= covered - 1;
    const uint32_t pen = Sprite_Pen_At(ga, static_cast<uint32_t>(n), line, column);
    if (pen > 15) continue;
    // Last_Sprite_Pen keeps the last pen read, transparent ones included.
    ga->Last_Sprite_Pen = pen;
    if (pen == 0) continue;  // transparent: a higher-numbered sprite may show
    if (k < 8) {
      ga->Sprite_Colour[k] = Sprite_Pen_Colour(pen);
      ga->Sprite_Present[k] = 1;
    }
    break;
  }
  // The commit comes after this pixel, so the pixel just drawn used the old sizes.
  if (ga->Sprite_Commit_Request == 1) ASIC_Commit_Sprite(ga);
}

// Runs after a magnification write: it always requests the commit. It shows the sprite at once
// only when the write enables a sprite that was disabled.
void ASIC_Sprite_Update_On_Write(GateArrayState* ga) {
  const uint32_t s = ga->Pending_Sprite;
  if (s >= 16) return;
  ASIC_Sprite_Rows_Drop();
  ga->Sprite_Commit_Request = 1;
  if (ga->Pending_Enabled != 1 || ga->Sprite_Enabled[s] != 0) return;
  ga->Sprite_Enabled[s] = 1;
  Recompute_Enabled_Range(ga);

  // Under the beam, whatever the magnification?
  const uint16_t line = static_cast<uint16_t>(ga->Sprite_Line);
  const uint16_t column = static_cast<uint16_t>(ga->Line_Tick_Count);
  // 64 is the largest size, so this test passes for any magnification.
  if ((static_cast<uint16_t>(line - ga->Sprite_Y[s]) & 511u) >= 64 ||
      (static_cast<uint16_t>(column - ga->Sprite_X[s]) & 1023u) >= 64) {
    return;
  }
  ga->Update_Sprite_Visible = 1;
  // An opaque pixel of a lower-numbered enabled sprite at the beam keeps this sprite hidden.
  for (uint32_t m = 0; m < s; ++m) {
    if (ga->Sprite_Enabled[m] == 0) continue;
    const uint32_t row = m == ga->Sprite_Forced ? 0 : (static_cast<uint16_t>(line - ga->Sprite_Y[m]) & 511u);
    const uint32_t col = m == ga->Sprite_Forced ? 0 : (static_cast<uint16_t>(column - ga->Sprite_X[m]) & 1023u);
    ga->Update_Scan_Offset = row;
    // Update_Scan_Offset ends as the column when the row is inside, otherwise as the row.
    if (row < ga->Sprite_Height[m]) ga->Update_Scan_Offset = col;
    const uint32_t pen = Sprite_Pen_At(ga, m, line, column);
    if (pen >= 1 && pen <= 15) {
      ga->Update_Sprite_Visible = 0;
      return;
    }
  }
  // The sprite's first pixel, whatever the beam position.
  const uint32_t pen = Page()[s << 8];
  ga->Last_Sprite_Pen = pen;
  const uint32_t k = ga->Sub_Pixel_Index;
  // The index has already moved past the sub-pixel just drawn, so slot k - 1 is the one written;
  // at k 0 there is none.
  if (k == 0 || k > 8) return;
  const uint32_t slot = k - 1;
  ga->Sprite_Present[slot] = 0;
  if (pen == 0) return;
  const uint16_t colour = Sprite_Pen_Colour(pen);
  ga->Sprite_Colour[slot] = colour;
  ga->Sprite_Present[slot] = 1;
  ga->Sprite_Shown_Since_Update[s] = 1;
  // Until the commit, Sprite_Pen_At reads this sprite's pixel 0 wherever the beam is.
  ga->Sprite_Forced = s;
  // At k 8 the byte's last slot is also patched straight into the drawn row.
  if (k == 8) ga->ASIC_Row_Drawn[7] = colour;
}

// ---- Decode, fetch, raster interrupt -------------------------------------------------

void ASIC_Decode_Pixels(GateArrayState* ga, uint8_t b, uint8_t m, uint8_t s) {
  m &= 3;
  s &= 15;
  const uint8_t* cur = Plus_Decode.Pens[m][b];
  uint8_t(*h)[8] = ga->ASIC_Pen_History;
  uint8_t* out = ga->ASIC_Decoded_Pen;
  // Without scroll, the pens are the decoded byte, and only the two newest history rows move.
  if (s == 0) {
    std::memcpy(out, cur, 8);
    std::memcpy(h[1], h[0], 8);
    std::memcpy(h[0], cur, 8);
    return;
  }
  // The stream of decoded sub-pixels from the fourth byte back to this one: position p
  // (0 = this byte's first sub-pixel) is stream[32 + p].
  uint8_t stream[40];
  // at[k - s] with s at most 15 reaches no lower than stream[17], inside the array.
  std::memcpy(stream, h[3], 8);
  std::memcpy(stream + 8, h[2], 8);
  std::memcpy(stream + 16, h[1], 8);
  std::memcpy(stream + 24, h[0], 8);
  std::memcpy(stream + 32, cur, 8);
  const uint8_t* at = stream + 32;
  for (int k = 0; k < 8; ++k) {
    uint8_t pen;
    switch (m) {
      case 2:
        pen = at[k - s];
        break;
      case 1: {
        // Mode 1: bit 0 is shifted by s, bit 1 by s rounded down to even. For example, s = 3 takes
        // bit 0 from at[k - 3] and bit 1 from at[k - 2].
        const int d1 = (s & 1) ? s - 1 : s;
        pen = static_cast<uint8_t>((at[k - s] & 1) | (at[k - d1] & 2));
        break;
      }
      case 0: {
        const int whole = s & 12;  // 4a
        // Mode 0: for example, s = 6 gives whole 4 and d1 8, so bit 0 comes from at[k - 6], bit 1
        // from at[k - 8] and bits 2-3 from at[k - 4].
        const int d1 = (s & 3) >= 2 ? whole + 4 : whole;
        pen = static_cast<uint8_t>((at[k - s] & 1) | (at[k - d1] & 2) | (at[k - whole] & 12));
        break;
      }
      default:
        // A mode-3 pixel spans four sub-pixels, so 4 x the table entry is that pixel's first
        // sub-pixel.
        pen = static_cast<uint8_t>((at[k - s] & 1) | (at[4 * Mode3_Bit1_Pixel[s][k]] & 2));
        break;
    }
    out[k] = pen;
  }
  // Moves rows 0..3 to 1..4, so ASIC_Pen_History must have at least five rows of eight.
  std::memmove(h[1], h[0], 4 * 8);
  std::memcpy(h[0], cur, 8);
}

void ASIC_Video_Fetch(GateArrayState* ga) {
  // The DMA is checked only in the first half of a fetch.
  if (ga->Fetch_Half == 0) {
    if (ga->DMA_Fetch_Request) {
      // The DMA takes this slot: its instruction word replaces this byte and the next.
      GateArrayState::DMAChannel& ch = ga->DMA[ga->DMA_Fetch_Channel % 3];
      const uint16_t address = static_cast<uint16_t>(ch.DMA_Address);
      const uint8_t low = EmulatedMemory.Base_RAM[address];
      // The address wraps at 16 bits, so a word at 0xFFFF takes its high byte from 0.
      const uint8_t high = EmulatedMemory.Base_RAM[static_cast<uint16_t>(address + 1)];
      ch.DMA_Instruction = static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 8);
      ga->Fetched_Byte = low;
      ga->DMA_Second_Byte = high;
      ga->DMA_Second_Byte_Pending = 1;
    }
  } else if (ga->DMA_Second_Byte_Pending) {
    ga->Fetched_Byte = ga->DMA_Second_Byte;
    ga->DMA_Second_Byte_Pending = 0;
  }
  // Decoding runs on every call; with no new DMA byte, Fetched_Byte is whatever was last stored
  // there.
  ASIC_Decode_Pixels(ga, ga->Fetched_Byte, ga->Mode, ga->Soft_Scroll);
}

uint32_t ASIC_Raster_Match(GateArrayState* ga, uint16_t line) {
  const uint8_t pri = Page()[ASIC_PRI];
  // PRI 0 disables matching, and the latch allows one match until a PRI change or a rebuild clears
  // it.
  if (pri == 0 || ga->Raster_Match_Latch != 0 || pri != line) return 0;
  ga->Raster_Match_Latch = 1;
  ga->INT_Pin = 0;
  ga->Raster_Interrupt_Pending = 1;
  return 1;
}

// ---- Pixel stage -----------------------------------------------------------------------

void ASIC_Pixel_Tick(GateArrayState* ga, MonitorState* monitor, uint32_t syncBlank, MonitorRun* run) {
  ASIC_Colour_Refresh = true;
  // 1. Byte start: sprite pixels found while the last byte was drawn join it, and
  // what was drawn during the last eight ticks is shown during the next eight.
  if (ga->Byte_Pending) {
    ga->Sub_Pixel_Index = 0;
    ga->Pen_Accumulator = 0;
    ga->Byte_Pending = 0;
    ga->Transition_Active = 0;
    for (int k = 0; k < 8; ++k) {
      if (ga->Sprite_Present[k] == 1) ga->ASIC_Row_Drawn[k] = ga->Sprite_Colour[k];
    }
    // What was drawn during the last byte becomes what is shown for the next eight ticks.
    std::memcpy(ga->ASIC_Row_Shown, ga->ASIC_Row_Drawn, sizeof ga->ASIC_Row_Shown);
  }
  const uint32_t i = ga->Sub_Pixel_Index;

  // 2. A mode change pending at the second HSYNC microsecond takes effect here.
  if (ga->HSYNC_Microseconds == 2 && i == 0 && ga->Fetch_Half == 0 && ga->Pending_Mode != ga->Mode) {
    // Only the 2-to-1 and 0-to-2 changes have their own tables.
    int table = Mode_Change_Default;
    if (ga->Pending_Mode == 1 && ga->Mode == 2) table = Mode_Change_2_To_1;
    if (ga->Pending_Mode == 2 && ga->Mode == 0) table = Mode_Change_0_To_2;
    ga->Mode_Change_Table = ga->Mode_Change_Tables[table];
    ga->Mode = ga->Pending_Mode;
    ga->Pen_Accumulator = 0;
    ga->Transition_Active = 1;
  }

  // 3. Colours from the page at each byte start; the second half of the byte now shown
  // takes them too, except where a sprite covers it.
  if (i == 0) {
    ASIC_Take_Page_Colours(ga);
    std::memset(ga->Sprite_Present, 0, sizeof ga->Sprite_Present);
  }

  if (i < 8) {
    if (ga->DISPEN_Latched != 1 || ga->VSYNC_Blank) {
      // 4. Border, or black inside the VSYNC window; no sprite there.
      if (ga->VSYNC_Blank) {
        ga->ASIC_Row_Drawn[i] = Black_12;
        // 255 and 254 mark VSYNC black and border, apart from pens 0..15.
        ga->Drawn_Pen[i] = 255;
      } else {
        ga->ASIC_Row_Drawn[i] = ga->ASIC_Border;
        ga->Drawn_Pen[i] = 254;
      }
      // Staged magnification is committed outside the display area too.
      if (ga->Sprite_Commit_Request == 1) ASIC_Commit_Sprite(ga);
    } else {
      // 5. The screen pen, then the sprite over it.
      const uint8_t pen = ga->ASIC_Decoded_Pen[i] & 15;
      ga->Drawn_Pen[i] = pen;
      ga->ASIC_Row_Drawn[i] = ga->ASIC_Ink[pen];
      if (ga->Transition_Active == 1) {
        const uint8_t* t = ga->Mode_Change_Table;
        // Each byte value has eight table entries. The colour uses entry (i + 2) & 7 while
        // Drawn_Pen uses entry i; for example, i = 6 takes its colour from entry 0.
        ga->Transition_Row = static_cast<uint16_t>(ga->Fetched_Byte * 8);
        ga->ASIC_Row_Drawn[i] = ga->ASIC_Ink[t[ga->Transition_Row + ((i + 2) & 7)] & 15];
        ga->Drawn_Pen[i] = t[ga->Transition_Row + i];
        if (ga->Mode == 2 && i < 4) ga->ASIC_Row_Drawn[i] = ga->ASIC_Ink[t[ga->Transition_Row + 5] & 15];
      }
      ASIC_Sprite_Pixel(ga, static_cast<uint16_t>(ga->Sprite_Line), static_cast<uint16_t>(ga->Line_Tick_Count));
    }
  }

  // 6, 7. The colour of this tick, black during sync, to the monitor.
  uint16_t colour = ga->ASIC_Row_Shown[i < 8 ? i : 7];
  if (*ga->CRTC_VSYNC || *ga->CRTC_HSYNC || syncBlank) colour = Black_12;
  ga->ASIC_Pixel_Colour = colour;
  // The 12-bit colour selects one of 4096 table entries.
  ga->Pixel_Colour = ga->Colour_Table_4096[colour & 0xFFF];
  // Composite sync is low when exactly one of HSYNC_Out and VSYNC_Out is high.
  ga->Composite_Sync = (ga->HSYNC_Out ^ ga->VSYNC_Out) ^ 1u;
  // A non-null run goes through the run path; otherwise the monitor is clocked one tick.
  if (run != nullptr) {
    Monitor_Run_Tick(monitor, run, ga->Composite_Sync, ga->Pixel_Colour);
  } else {
    Monitor_Clock_Tick(monitor, ga->Composite_Sync, ga->Pixel_Colour);
  }

  // 8. Index 8 marks "last sub-pixel drawn, next byte not yet taken".
  if (ga->Sub_Pixel_Index < 8) ++ga->Sub_Pixel_Index;
}

namespace {
// Page writes reach the handler above from the program's start.
struct ASIC_Init_Object {
  // The static object's constructor sets the page-write hook before main runs.
  ASIC_Init_Object() { ASIC_Write_Register_Page = ASIC_Register_Page_Write; }
} ASIC_Init;
}  // namespace
