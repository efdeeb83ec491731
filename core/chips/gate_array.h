// The Gate Array: the CPC's glue chip. It holds the pen, colour, mode and ROM-enable
// registers and the RAM configuration of the 128 KB machines, decides which memory
// answers each Z80 access, fetches two video bytes per microsecond at the CRTC's
// address, turns them into one sub-pixel per 16 MHz tick, derives its own sync outputs
// and runs the 52-line interrupt counter that drives the Z80's /INT.
//
// The machine step is the board's clock: it calls in here at fixed phases of each
// microsecond. Per tick work (the pixel stage) uses table lookups only.
//
// What a classic machine step calls, per tick:
//   - even phases, after the Z80 half clock, the bus decode: an I/O write with A15 low
//     -> GA_Write_RAM_Configuration, then with A14 high GA_Write_Register; an I/O
//     access with A13 low -> GA_Select_Upper_ROM(data); a memory read -> GA_Read_Memory
//     (ASIC_Read_Memory on the Plus); Write_Strobe -> GA_Write_Memory.
//   - the phase actions: Fetch_Half, Clock_1MHz, WAIT_Pin, CLK_Pin, INT_Pin (back to 1
//     after an acknowledge) are plain fields it writes; GA_Fetch_Video_Byte at phases
//     5 and 13; GA_Count_HSYNC_Interrupt where its CRTC type wants it.
//   - after the phase advance: GA_Pixel_Tick(&Gate_Array, &Monitor).
// The Z80's /WAIT, /INT and clock inputs are linked to WAIT_Pin, INT_Pin and CLK_Pin at
// start-up; the CRTC pin links (CRTC_HSYNC, CRTC_VSYNC, CRTC_DISPEN, CRTC_MA, CRTC_RA)
// read a low level until the machine points them at the CRTC's pins.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/chips/monitor.h"

constexpr uint8_t Hardware_Colour_Black = 20;  // the blanking colour

struct GateArrayState {
  // ---- Registers, memory map and ROM slots ----
  uint8_t Border;          // hardware colour 0..31
  uint8_t Inks[16];        // hardware colours of pens 0..15
  uint8_t Selected_Pen;    // 0..15
  uint32_t Border_Selected;
  uint8_t Mode;            // screen mode in force
  uint8_t Pending_Mode;    // taken over by the video logic at HSYNC
  uint32_t Lower_ROM_Enabled;
  uint32_t Upper_ROM_Enabled;
  uint8_t Upper_ROM_Number;
  uint8_t* Upper_ROM_Pointer;  // 16 KB that #C000-#FFFF reads with the upper ROM on
  uint8_t RAM_Bank;
  uint8_t RAM_Configuration;   // 0..7
  uint8_t Last_Pen_Byte;
  uint8_t Last_Mode_Byte;
  uint8_t Last_RAM_Byte;
  uint8_t Last_RMR2_Byte;
  uint32_t Interrupt_Reset_Request;  // bit 4 of a mode/ROM write
  uint8_t Last_Register_Byte;
  uint32_t ASIC_Unlocked;
  uint32_t ASIC_Page_Open;
  uint16_t Lower_ROM_Position;  // RMR2: 0 #0000, 1 #4000, 2 #8000
  uint16_t Lower_ROM_Page;      // RMR2: cartridge page 0..7
  uint16_t ASIC_Palette[17];    // 12-bit colours of pens 0..15 and the border

  // ---- Clock, pins and links ----
  uint32_t Clock_1MHz;  // 1 in the first half of the microsecond
  uint32_t WAIT_Pin;    // the Z80's /WAIT input
  uint32_t INT_Pin;     // the Z80's /INT input: 0 = interrupt requested
  const uint32_t* CRTC_HSYNC;
  const uint32_t* CRTC_VSYNC;
  const uint32_t* CRTC_DISPEN;
  const uint32_t* CRTC_MA[14];  // MA0..MA13
  const uint32_t* CRTC_RA[3];   // RA0..RA2
  // The same address as the CRTC packs it (MA 14 bits, RA in the low bits), for a machine
  // whose CRTC keeps both together: one read each instead of seventeen. Null: the pins.
  const uint16_t* CRTC_MA_Word;
  const uint8_t* CRTC_RA_Word;
  const uint32_t* Z80_IORQ;
  const uint32_t* Z80_M1;
  const uint32_t* Z80_MREQ;
  const uint32_t* Z80_RD;
  const uint32_t* Z80_A15;
  const uint32_t* Z80_A14;
  const uint32_t* Z80_A10;
  const uint32_t* Z80_A9;
  const uint32_t* Z80_A8;
  uint8_t* Data_Bus;
  uint32_t CLK_Pin;
  uint32_t Fetch_Half;  // 0 from phase 0, 1 from phase 8
  uint32_t Phase;       // 0..15, the tick within the microsecond
  uint32_t IO_Cycle_Served;
  uint32_t Memory_Cycle_Served;

  // ---- Video ----
  uint8_t Border_Copy;     // border and inks latched for the pixel stage
  uint8_t Ink_Copies[16];
  // Set by every write of the border or an ink (and a reset or loaded state); cleared by a
  // pixel stage that finds the copies equal to them. While 0 the copies hold them, so the
  // latch would change nothing. Not part of the state image.
  uint32_t Colours_Written;
  uint32_t HSYNC_Seen;
  uint32_t VSYNC_Out;
  uint32_t HSYNC_Out;
  uint32_t Composite_Sync;
  uint32_t VSYNC_Blank;        // the VSYNC window
  uint32_t Lines_Since_VSYNC;
  uint32_t HSYNC_Microseconds;
  uint8_t Lines_In_VSYNC;
  uint32_t Interrupt_Counter;
  uint32_t Interrupt_Acknowledged;
  uint32_t VSYNC_Changed;
  uint32_t Previous_VSYNC;
  uint32_t VSYNC_Was_Low;
  uint16_t Video_Address;
  uint8_t Fetched_Byte;
  uint8_t Pen_Accumulator;
  uint8_t Previous_Row[8];
  uint8_t Current_Row[8];
  uint8_t Sub_Pixel_Index;
  uint8_t Output_Hardware_Colour;
  uint32_t Pixel_Colour;    // host colour of this tick
  uint32_t Monitor_Colour;  // host colour of the previous tick, sent to the monitor
  uint32_t Byte_Pending;
  uint32_t DISPEN_Latched;
  uint32_t VSYNC_Blank_Done;  // line-25 flag
  uint32_t Raster_Match_Latch;
  uint32_t Line_Interrupt_Pending;  // Plus: the 52-line interrupt point was reached
  uint32_t CRTC_Line_Start;  // written by the Plus CRTC step
  uint32_t Transition_Active;  // Plus: a mode change takes effect in the current byte

  // ---- Fields the state image carries but nothing reads ----
  uint32_t Register_Write_Idle;  // 0 while GA_Write_Register runs, 1 otherwise
  uint32_t Spare_1, Spare_2, Spare_3, Spare_4, Spare_5, Spare_6, Spare_7, Spare_8, Spare_9;
  uint8_t Spare_10;
  uint32_t Spare_11;
  uint8_t Spare_12;
  uint32_t Spare_13;
  uint16_t Spare_14;
  uint8_t Spare_15, Spare_16;
  uint16_t Spare_17;
  uint8_t Spare_18;
  uint32_t Spare_19;

  // ---- Plus fields read or written by the memory map ----
  uint32_t Sprite_Read_Flag[16];  // set by the sprite logic, taken over by a #4x00 read
  uint32_t Sprite_Last_Read_Flag;
  uint32_t Sprite_Last_Read_Number;
  uint8_t Vertical_Scroll;   // bits 4-6 of #6804, read by the Plus CRTC
  uint32_t Extended_Border;  // bit 7 of #6804

  // ---- Plus ASIC: register page state, sprites, soft scroll (core/chips/asic.h) ----
  // Plain integers only, so a state image can copy them field by field.
  uint32_t Sprite_X[16];  // 0xFF00 + X low when X high & 3 is 3
  uint32_t Sprite_Y[16];  // 0xFF00 + Y low when Y high bit 0 is set
  uint32_t Sprite_Width[16];
  uint32_t Sprite_Height[16];
  uint32_t Sprite_X_Shift[16];  // magnification as a shift: 0, 1 or 2
  uint32_t Sprite_Y_Shift[16];
  uint32_t Sprite_Enabled[16];
  uint32_t Sprite_Shown_Since_Update[16];
  int32_t First_Enabled_Sprite;  // both 0 when none is enabled
  int32_t Last_Enabled_Sprite;
  uint32_t Pending_Sprite;  // 255: no attribute change waiting
  uint32_t Pending_Enabled;
  uint32_t Pending_Width, Pending_Height, Pending_X_Shift, Pending_Y_Shift;
  uint32_t Sprite_Commit_Request;
  uint32_t Sprite_Forced;     // 255: none; the sprite a magnification write just showed
  uint32_t Rewritten_Sprite;  // 255: none; hidden while the Z80 writes its pixels
  uint32_t Last_Sprite_Pen;
  uint32_t Update_Sprite_Visible;
  uint32_t Update_Scan_Offset;
  uint16_t Sprite_Colour[8];  // per sub-pixel of the byte being drawn, 12-bit
  uint32_t Sprite_Present[8];
  uint8_t ASIC_Decoded_Pen[8];      // pens of the fetched byte, soft scroll applied
  uint8_t ASIC_Pen_History[5][8];   // decoded groups of the previous bytes, newest first
  uint16_t ASIC_Row_Drawn[8];       // 12-bit colours of the byte being drawn
  uint16_t ASIC_Row_Shown[8];       // 12-bit colours of the byte being shown
  uint8_t Drawn_Pen[8];             // 254 border, 255 black
  uint16_t ASIC_Ink[16];
  uint16_t ASIC_Ink_Shown[16];
  uint16_t ASIC_Border;
  uint16_t Transition_Row;
  uint16_t ASIC_Pixel_Colour;
  uint32_t Raster_Interrupt_Pending;
  uint8_t Soft_Scroll;  // #6804 bits 0-3
  uint32_t Line_Tick_Count;  // sprite column, kept by the machine step
  int32_t Sprite_Line;       // sprite line (CRTC raster line & 0x1FF), kept by the machine step

  // ---- Plus ASIC: sound DMA (core/chips/asic_dma.h) ----
  struct DMAChannel {
    uint32_t DMA_Enabled;
    uint32_t DMA_Interrupt_Pending;
    uint32_t DMA_State;  // 0 fetch, 1 fetched, 2 sound write, 3 pausing, 5 done, 6/7 loop back
    uint32_t DMA_Instruction;
    uint32_t DMA_PSG_Countdown;
    uint32_t DMA_Address;
    uint32_t DMA_Loop_Address;
    uint32_t DMA_Pause_Counted;
    uint32_t DMA_Prescaler;
    uint32_t DMA_Prescaler_Counter;
    uint32_t DMA_Pause_Count;
    uint32_t DMA_Prescaler_Reload;
    uint32_t DMA_Loop_Count;
    uint32_t DMA_Stop_Request;
    uint32_t DMA_Prescaler_Zero;
  } DMA[3];
  DMAChannel DMA_Saved[3];  // copy taken at phase 6, put back before an OUT's extra step
  uint32_t DMA_Active;
  uint32_t DMA_Line_Request;
  uint16_t DMA_Channel;  // next channel to serve
  uint32_t DMA_Fetch_Request;
  uint16_t DMA_Fetch_Channel;
  uint32_t DMA_Interrupt_Request;
  uint32_t DMA_PSG_Conflict;
  uint32_t DMA_PSG_Done;
  uint32_t DMA_IO_Collision;  // cycle kind of the last extra step, kept by the machine step
  uint32_t DMA_Second_Byte_Pending;
  uint8_t DMA_Second_Byte;
  uint32_t DMA_Holdoff;         // lines during which a new line requests no DMA work
  uint32_t Ack_Vector_Pending;  // 1 while a DMA interrupt acknowledge may still change its vector
  uint32_t Ack_Channel;         // the DMA channel whose interrupt is being acknowledged
  uint8_t DCSR_Latch;           // DCSR as an INT instruction's request found it

  // ---- Tables, built once by GA_Construct ----
  const uint32_t* Colour_Table_4096;  // active: colours or greys
  const uint8_t* Mode_Change_Table;   // Plus: one of the three below
  uint8_t Mode_Change_Tables[3][2048];
  uint32_t Host_Colours[32];
  uint32_t Green_Colours[32];
  uint8_t Colour_To_12Bit[32][2];  // (red << 4 | blue), green
  uint32_t Colours_4096[4096];     // index 0xRBG
  uint32_t Greys_4096[4096];
};

enum : int { Mode_Change_Default = 0, Mode_Change_2_To_1 = 1, Mode_Change_0_To_2 = 2 };

// The machine's one Gate Array, built before the program's entry runs.
extern GateArrayState Gate_Array;

// Machine counters that the machine step advances and GA_Reset_With_Counters clears.
extern std::atomic<uint64_t> Counter_1Mhz;
extern std::atomic<uint64_t> Counter_CPU_Half_Clocks;
extern std::atomic<uint64_t> Counter_Period_Interruption;

// Writes into the Plus I/O page while it is open go through this handler, which the
// ASIC installs; without one the byte is stored into the page image as it is.
using ASIC_Page_Write_Handler = void (*)(GateArrayState* ga, uint16_t address, uint8_t value);
extern ASIC_Page_Write_Handler ASIC_Write_Register_Page;

// ---- Construction, reset, tables ----
void GA_Construct(GateArrayState* ga);
void GA_Reset(GateArrayState* ga);
void GA_Reset_With_Counters(GateArrayState* ga);
// Greys on a green monitor (Monitor_Type 1 or 3), colours otherwise.
void GA_Select_Colour_Table(GateArrayState* ga);

// ---- Registers (I/O writes decoded by the machine step) ----
void GA_Write_Register(GateArrayState* ga, uint8_t data);
// Reads the Z80's A8, A9 and A10 of the current I/O cycle through the links.
void GA_Write_RAM_Configuration(GateArrayState* ga, uint8_t data);
void GA_Enable_Lower_ROM(GateArrayState* ga);
uint8_t* GA_Get_Upper_ROM_Pointer(GateArrayState* ga, uint8_t n);
uint8_t* ASIC_Get_Upper_ROM_Pointer(GateArrayState* ga, uint8_t n);
// The upper ROM select (an I/O access with A13 low): stores the number and points
// #C000-#FFFF at the slot the machine family chooses.
void GA_Select_Upper_ROM(GateArrayState* ga, uint8_t n);

// ---- Memory map ----
uint8_t GA_Read_Memory(GateArrayState* ga, uint16_t address);
uint8_t ASIC_Read_Memory(GateArrayState* ga, uint16_t address);
void GA_Write_Memory(GateArrayState* ga, uint16_t address, uint8_t value);
uint8_t* GA_Get_Memory_Pointer(GateArrayState* ga, uint16_t address);
uint8_t GA_Get_RAM_Page(const GateArrayState* ga, uint16_t address);
bool GA_Address_In_ROM(const GateArrayState* ga, uint16_t address, uint8_t* romNumber);
uint8_t GA_Get_Active_Upper_ROM(const GateArrayState* ga);
uint8_t* GA_Get_Upper_ROM_Address(const GateArrayState* ga);

// ---- Video (called by the machine step) ----
// The video fetch: phases 5 and 13 on the classic machines.
void GA_Fetch_Video_Byte(GateArrayState* ga);
// What the first half's fetch does before it forms the address: the Gate Array's own
// HSYNC (and the mode it takes over), the VSYNC window and its line count, from the
// CRTC's VSYNC and HSYNC levels. `classic`: CRTC type 0, 1 or 2, whose VSYNC output
// starts on the window's second line whatever the CRTC's VSYNC does then.
inline __attribute__((always_inline)) void GA_Fetch_Count_Syncs(GateArrayState* ga, uint32_t vsync, uint32_t hsync, bool classic) {
  uint32_t window;
  if (vsync) {
    ga->VSYNC_Blank = 1;
    window = 1;
  } else {
    ga->VSYNC_Was_Low = 1;
    window = ga->VSYNC_Blank;
  }

  if (hsync) {
    ++ga->HSYNC_Microseconds;
    ga->HSYNC_Seen = 1;
    if (ga->Lines_Since_VSYNC == 25) ga->VSYNC_Blank_Done = 1;
    if (vsync && ga->VSYNC_Was_Low == 1) {
      ga->VSYNC_Was_Low = 0;
      ga->Lines_Since_VSYNC = 0;
    }
    // The Gate Array's own HSYNC runs from the third to the sixth microsecond of the
    // CRTC's, and takes the new mode over while it does.
    if (ga->HSYNC_Microseconds >= 3 && ga->HSYNC_Microseconds <= 6) {
      ga->HSYNC_Out = 1;
      ga->Mode = ga->Pending_Mode;
    } else {
      ga->HSYNC_Out = 0;
    }
  } else {
    ga->HSYNC_Microseconds = 0;
    ga->HSYNC_Out = 0;
    if (ga->HSYNC_Seen == 1) {
      ga->HSYNC_Seen = 0;
      if (window) ++ga->Lines_Since_VSYNC;
    }
  }

  if (window) {
    switch (ga->Lines_Since_VSYNC) {
      case 2:
        if (classic || vsync) ga->VSYNC_Out = 1;
        break;
      case 6:
        ga->VSYNC_Out = 0;
        break;
      case 26:
        ga->VSYNC_Blank = 0;
        ga->Lines_Since_VSYNC = 0;
        ga->VSYNC_Blank_Done = 0;
        ga->VSYNC_Out = 0;
        break;
      default:
        break;
    }
  }
}
// The interrupt counters below, out of line: the work of a microsecond where something moves.
void GA_Count_HSYNC_Interrupt_Step(GateArrayState* ga);
void ASIC_Count_HSYNC_Interrupt_Step(GateArrayState* ga);
// True when a counter call would change nothing: VSYNC as last seen and no VSYNC change
// still flagged, no HSYNC end to count, no acknowledge to take and no reset request.
[[gnu::always_inline]] inline bool GA_Interrupt_Counter_At_Rest(const GateArrayState* ga) {
  const uint32_t vsync = *ga->CRTC_VSYNC != 0 ? 1u : 0u;
  const bool hsync_end = *ga->CRTC_HSYNC == 0 && ga->HSYNC_Seen == 1;
  const bool acknowledge = ga->Interrupt_Acknowledged == 1 && ga->INT_Pin == 1;
  return vsync == ga->Previous_VSYNC && ga->VSYNC_Changed == 0 && !hsync_end && !acknowledge &&
         ga->Interrupt_Reset_Request == 0;
}
// The classic interrupt counter.
[[gnu::always_inline]] inline void GA_Count_HSYNC_Interrupt(GateArrayState* ga) {
  if (!GA_Interrupt_Counter_At_Rest(ga)) GA_Count_HSYNC_Interrupt_Step(ga);
}
// The Plus interrupt counter: the interrupt point raises /INT only while the
// programmable raster interrupt register (#6800 of the ASIC page) is 0.
[[gnu::always_inline]] inline void ASIC_Count_HSYNC_Interrupt(GateArrayState* ga) {
  if (!GA_Interrupt_Counter_At_Rest(ga)) ASIC_Count_HSYNC_Interrupt_Step(ga);
}
// One sub-pixel: the pending byte, the ink latch, the decode and the colour of this
// tick into Pixel_Colour. Runs after the phase has advanced.
void GA_Pixel_Stage(GateArrayState* ga);
// The same for a classic machine fitted with CRTC type 4 (its own mode-change point).
void GA_Pixel_Stage_CRTC_4(GateArrayState* ga);
// Composite sync to the monitor with the previous tick's colour, then the next
// sub-pixel: Monitor_Clock_Tick, index + 1, Monitor_Colour = Pixel_Colour.
void GA_Pixel_Output(GateArrayState* ga, MonitorState* monitor);
// Host colour of the blanking black (hardware colour 20) on the configured monitor;
// the type-2 machine step forces the monitor colour to it during HSYNC.
uint32_t GA_Black_Host_Colour(const GateArrayState* ga);
// GA_Pixel_Output for a caller that runs the monitor in runs of quiet ticks
// (`ClearFrame` and the result as for Monitor_Run_Tick).
template <bool ClearFrame = true>
inline __attribute__((always_inline)) uint32_t GA_Pixel_Output_Run(GateArrayState* ga, MonitorState* monitor,
                                                                   MonitorRun* run) {
  ga->Composite_Sync = (ga->HSYNC_Out ^ ga->VSYNC_Out) ^ 1u;
  const uint32_t frame = Monitor_Run_Tick<ClearFrame>(monitor, run, ga->Composite_Sync, ga->Monitor_Colour);
  if (ga->Sub_Pixel_Index < 8) ++ga->Sub_Pixel_Index;
  ga->Monitor_Colour = ga->Pixel_Colour;
  return frame;
}
// Both, in that order: the end of every classic machine-step tick.
inline void GA_Pixel_Tick(GateArrayState* ga, MonitorState* monitor) {
  GA_Pixel_Stage(ga);
  GA_Pixel_Output(ga, monitor);
}
