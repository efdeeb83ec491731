// The Plus ASIC's register page (#4000-#7FFF while it is open), its 16 hardware
// sprites, the 4096-colour palette, the programmable raster interrupt, soft scroll and
// the Plus pixel stage. The page image is EmulatedMemory.ASIC_Page; the derived state
// lives in GateArrayState (the "Plus ASIC" block).
//
// What the Plus machine step calls, and when:
//   - every Z80 write into the open page reaches ASIC_Write_Register_Page through
//     GA_Write_Memory (the hook is installed when the program starts);
//   - after a page write, while Pending_Sprite is not 255: ASIC_Sprite_Update_On_Write;
//   - at the end of each Z80 memory cycle (/MREQ high) while Rewritten_Sprite is not
//     255: ASIC_End_Sprite_Rewrite;
//   - the raster match (phases 6, 8 and 11 as the step's table says): ASIC_Raster_Match
//     with the CRTC's raster line;
//   - after the phase advance, every tick: ASIC_Pixel_Tick, which looks sprites up
//     with ASIC_Sprite_Pixel and hands the colour to the monitor.
// GA_Fetch_Video_Byte runs ASIC_Video_Fetch on CRTC type 3: the DMA's instruction
// fetch and the soft-scroll decode ASIC_Decode_Pixels.
// Hot path: fixed tables and the record's fields only.
#pragma once

#include <cstdint>

struct GateArrayState;
struct MonitorState;
struct MonitorRun;

// Page offsets (Z80 address - #4000) of the registers the ASIC reads itself.
constexpr uint16_t ASIC_PRI = 0x2800;
constexpr uint16_t ASIC_SPLT = 0x2801;
constexpr uint16_t ASIC_SSCR = 0x2804;
constexpr uint16_t ASIC_IVR = 0x2805;
constexpr uint16_t ASIC_DCSR = 0x2C0F;
constexpr uint16_t ASIC_Palette_Base = 0x2400;  // pens 0..15, then the border at +32
constexpr uint16_t ASIC_Sprite_Colours = 0x2420;  // pen p of a sprite at + 2 p

// The page write handler (installed into the ASIC_Write_Register_Page hook).
void ASIC_Register_Page_Write(GateArrayState* ga, uint16_t address, uint8_t value);
// Rebuilds the derived state from the page image after a state image was loaded.
void ASIC_Rebuild_From_Register_Page(GateArrayState* ga);
// Idle values of every ASIC field; GA_Reset calls it.
void ASIC_Reset(GateArrayState* ga);

// The sprite pixel under the beam (line = ASIC raster line, column = beam position in
// mode-2 pixels), into Sprite_Colour / Sprite_Present of the current sub-pixel; then
// commits a pending attribute change.
void ASIC_Sprite_Pixel(GateArrayState* ga, uint16_t line, uint16_t column);
// After a page write that staged an attribute change.
void ASIC_Sprite_Update_On_Write(GateArrayState* ga);
// The Z80 memory cycle that rewrote a sprite's pixel has ended: the sprite shows again.
void ASIC_End_Sprite_Rewrite(GateArrayState* ga);
// Commits a pending attribute change (also done by ASIC_Sprite_Pixel).
void ASIC_Commit_Sprite(GateArrayState* ga);

// The pen of each sub-pixel of a byte without soft scroll, by mode and byte.
struct ASICBytePens {
  uint8_t Pens[4][256][8];
};
extern const ASICBytePens ASIC_Byte_Pens;

// The Plus pixel decoder: byte b in mode m with horizontal soft scroll s into
// ASIC_Decoded_Pen, moving the history of decoded bytes.
void ASIC_Decode_Pixels(GateArrayState* ga, uint8_t b, uint8_t m, uint8_t s);
// The CRTC type 3 end of a video fetch (see above).
void ASIC_Video_Fetch(GateArrayState* ga);

// The programmable raster interrupt: fires once per line when PRI (non-zero) equals
// the line. Returns 1 when it fired.
uint32_t ASIC_Raster_Match(GateArrayState* ga, uint16_t line);
// /INT as a PRI write leaves it: released, then asserted again by the source that the
// PRI mode selects or by any pending DMA interrupt.
void ASIC_Derive_INT(GateArrayState* ga, uint8_t pri);

// Which sprites can show on a raster line: bit n set when sprite n is enabled and its
// rows cover the line (the forced sprite always does). Kept for one line at a time and
// dropped by every change of a sprite's place, size or state; the machine step also
// drops it at each call (a state image may have been loaded in between). A line with no
// live sprite skips the sprite scan of every sub-pixel.
struct ASICSpriteRows {
  uint32_t Line;  // the line the mask is for; Sprite_Rows_None: none yet
  uint32_t Live;
};
constexpr uint32_t Sprite_Rows_None = 0xFFFFFFFFu;
extern ASICSpriteRows ASIC_Sprite_Rows;
inline void ASIC_Sprite_Rows_Drop() { ASIC_Sprite_Rows.Line = Sprite_Rows_None; }
void ASIC_Sprite_Rows_Update(const GateArrayState* ga);

// Whether the next byte start must read the colours from the page again and give the
// half row it shows their colours. Clear, that refresh would change nothing: no pen,
// border or sprite colour was written since the last byte start of a slice, and the row
// then drawn took the colours of its pens (no mode change under way). Set by those
// writes, by every tick taken outside a slice's known sub-pixels, and at each slice
// start (anything may have happened between two calls).
extern bool ASIC_Colour_Refresh;

// One tick of the Plus pixel stage, after the phase advance: byte start, colour
// refresh, drawing (border, pens, sprites), the shown colour (black while the CRTC's
// HSYNC or VSYNC pin or its sync-blank-ahead flag is set) through the 4096-colour
// table, then the monitor. `syncBlank` is the CRTC's sync-blank-ahead flag.
// With `run`, the monitor takes its quiet ticks as a run (MonitorRun).
void ASIC_Pixel_Tick(GateArrayState* ga, MonitorState* monitor, uint32_t syncBlank, MonitorRun* run = nullptr);
