// The CRTC 6845 of the CPC range: one record shared by the five types (0, 1, 2 on the
// classic machines, 3 inside the Plus ASIC, 4 the pre-ASIC part), its register file,
// the decoding of a Z80 I/O cycle into its four ports, and the character-clock steps
// of types 0, 1 and 2.
//
// Wiring. The record listens to the Z80 and the Gate Array through links (pointers to
// their u32 pins and to the data-bus byte), set once by CRTC_Connect; until then they
// point at idle pins, so an unconnected CRTC counts but never sees a bus cycle.
//
// What the machine step calls, per microsecond (phases 0..15 of the 16 MHz tick):
//   phase 0, CLK pin = 0 : CRTC_Type0_Step / CRTC_Type1_Step / CRTC_Type2_Step
//                          (the whole character: counters, bus access, syncs, MA/RA)
//   phase 1 (type 1)     : CRTC_Type1_Phase1
//   phase 2 (type 1)     : CRTC_Type1_Phase2 (returns 1 when HSYNC restarted)
//   phase 4              : CRTC_Phase4 (returns CRTC_Phase4_HSYNC_Ended when the
//                          interrupt counter must count an HSYNC end)
//   phase 8, CLK pin = 1 : the same type step again (display enable only)
// or simply CRTC_Apply_Sync_Events(crtc, type, phase) at every phase.
//
// Pins the Gate Array reads (u32 0/1, 1 = active): HSYNC, VSYNC, DISPEN, MA_Pins[0..13],
// RA_Pins[0..4]; the same values packed: MA (14 bits), RA (5 bits), and the video address
// as the Gate Array forms it with CRTC_Video_Address. The PPI reads VSYNC on PB0. A chip
// linked with Packed_Address_Only (the machine's) keeps only the packed MA and RA up to
// date; CRTC_MA_Pin and CRTC_RA_Pin give its pin levels.
#pragma once

#include <cstdint>

#include "core/Core.h"

// Pins of other chips that the CRTC listens to. Active-low pins hold 0 when active.
struct CRTCLinks {
  const uint32_t* CLK;    // Gate Array half-microsecond clock: 0 phases 0..7, 1 phases 8..15
  const uint32_t* IORQ;   // Z80 /IORQ
  const uint32_t* RD;     // Z80 /RD
  const uint32_t* WR;     // Z80 /WR
  const uint32_t* A8;     // RS: register select / data
  const uint32_t* A9;     // read / write
  const uint32_t* CS;     // Z80 A14: the CRTC is selected while it is 0
  const uint32_t* A13;    // Z80 A13 (read by the type-3 R4 rule)
  const uint32_t* IOW;    // 1 while the Z80 waits inside an OUT cycle (write counts as early)
  uint8_t* Data;          // Z80 data bus: read on writes, driven on reads
  // Type 3 only: what the ASIC hands its CRTC (null: no ASIC, read as 0).
  const uint8_t* ASIC_Page;         // register page image (#4000-#7FFF): split line and address
  const uint8_t* Vertical_Scroll;   // 0..7, bits 4-6 of #6804 as the Gate Array keeps them
  const uint32_t* Extended_Border;  // bit 7 of #6804
  // 1: nobody reads the MA and RA pin arrays while the chip runs (its Gate Array takes the
  // packed MA and RA), so the steps leave them; CRTC_Address_Pins_Of and a state image
  // give them from the packed values. 0: the steps set them at every character.
  uint32_t Packed_Address_Only;
};

struct CRTCState {
  CRTCLinks Links;

  // ---- Pin outputs ---------------------------------------------------------------
  uint32_t MA_Pins[14];
  uint32_t DISPEN;
  uint32_t IO_Active;  // /IORQ low with /RD or /WR low, seen at the last step
  uint32_t RA_Pins[5];
  uint32_t HSYNC;
  uint32_t VSYNC;

  // ---- Sync edge events, cleared at every low-clock step ---------------------------
  // Applied later in the microsecond by the machine step (see CRTC_Apply_Sync_Events).
  uint32_t HSYNC_Running;       // HSYNC start: pin rises at phase 4
  uint32_t HSYNC_End_Flag;      // HSYNC end: pin falls at phase 4, interrupt counter runs
  uint32_t VSYNC_Start_Flag;    // types 1, 2: VSYNC rises at phase 4; type 0: pin held low
  uint32_t Type1_HSYNC_Toggle;  // type 1: HSYNC pin inverted at phase 1
  uint32_t Type1_HSYNC_Set;     // type 1: HSYNC restart, pin rises at phase 2
  uint32_t Type1_VSYNC_Set;     // type 1: VSYNC rises at phase 1
  uint32_t Type3_Blank;         // types 3, 4: sync-blank-ahead

  // ---- Register file -------------------------------------------------------------
  uint8_t Selected;  // 0..31
  uint8_t R[18];     // R16, R17: light pen, never written by the bus

  // ---- Counters ------------------------------------------------------------------
  uint8_t VCC;              // row counter 0..127
  uint8_t HCC;              // character counter
  uint8_t VLC;              // raster counter 0..31
  uint8_t HSYNC_Counter;    // HSYNC width counter
  uint8_t VSYNC_Counter;    // VSYNC line counter
  uint8_t Adjust_Counter;   // vertical adjust counter

  // ---- Display flags -------------------------------------------------------------
  uint32_t Vertical_Display;
  uint32_t Horizontal_Display;
  uint32_t Skew_Enabled;       // R8 bits 4-5 not both set
  uint32_t Field_Start_Blank;  // type 0: R6 = 0 written on the frame's first line

  // ---- Registers latched at each step ----------------------------------------------
  uint8_t L_R9, L_R4, L_R0, L_R1, L_R2, L_R12, L_R13, L_R5, L_R6, L_R3, L_R7, L_R8;
  uint8_t Half_R0;  // R0 / 2, rewritten on every R0 write

  // ---- Addresses -----------------------------------------------------------------
  uint16_t MA_Base;             // start address taken at a frame start
  uint16_t Row_Offset;          // R1 per finished row
  uint16_t MA;                  // HCC + row offset + base, 14 bits on the pins
  uint16_t Pending_Base;        // type 2 (and the Plus split screen)
  uint16_t Pending_Row_Offset;  // type 2
  uint8_t RA;                   // value on RA0..RA4

  // ---- Line and frame bookkeeping --------------------------------------------------
  uint32_t New_Line;
  uint32_t Half_Line;
  uint32_t HDisp_Ended;   // R1 reached on this line
  uint32_t New_Row;
  uint32_t New_Frame;
  uint32_t Frame_Start_Marker;  // 1..9 counting characters after a frame start, 0 idle
  uint32_t Adjust_Active;
  uint32_t Interlace_Extra_Line;
  uint32_t Interlace_Extra_Toggle;
  uint16_t Line_Count;  // lines since the frame started
  uint8_t VSYNC_Width;  // in lines
  uint8_t HSYNC_Width;  // in characters

  // ---- Types 3 and 4 status bytes ---------------------------------------------------
  uint8_t Status1;
  uint8_t Status2;

  // ---- Skew (type 0) ---------------------------------------------------------------
  uint8_t Skew;  // 0..2 characters
  uint8_t Display_Start_Delay;
  uint8_t Display_End_Delay;

  uint32_t IO_Edge;  // 1 after a step without I/O: the next I/O cycle is served once

  // ---- Interlace -----------------------------------------------------------------
  uint8_t Interlace_Mode;  // 0 none, 1 interlace sync, 2 interlace sync and video
  uint8_t Latched_Interlace_Mode;
  uint8_t Previous_Interlace_Mode;
  uint32_t Odd_Field;
  uint8_t Field_Parity;
  uint32_t Interlace_Raster;
  uint32_t VSYNC_Half_Line_Pending;  // VSYNC waits for the next half line (even field)
  uint32_t VSYNC_Next_Line_Pending;  // type 0 mode 3: VSYNC one line later

  // ---- Working flags of types 0, 1 and 2 ------------------------------------------
  uint32_t HSYNC_Active;     // HSYNC as the chip counts it (the pin may follow later)
  uint32_t VSYNC_Active;     // VSYNC as the chip counts it
  uint32_t R1_Forced;        // an R1 write keeps the match made at the character's start
  uint32_t VSYNC_Kept;       // type 1: VSYNC raised by an early R7 write, no phase-1 delay
  uint32_t R1_Reached;       // HCC = R1 met on this line
  uint32_t Row_Step_Valid;   // R1 met on the row's last raster line
  uint8_t Row_Step;          // R1 remembered on the row's last raster line
  uint32_t R3_Ended;         // an R3 write ended the HSYNC in this character
  uint32_t R0_Changed;       // R0 written in this character
  uint32_t R0_Changed_Prev;  // R0 written in the previous character
  uint32_t R7_Changed;
  uint32_t VSYNC_In_Row;     // type 0: a VSYNC started in this row
  uint32_t VSYNC_Hold;       // type 0: VSYNC started by an R7 write, pin rises next character
  uint32_t VSYNC_Hidden;     // type 2: VSYNC started inside an HSYNC, pin kept low
  uint32_t Last_Row;         // type 0: last raster line of the last row seen at HCC = 0
  uint32_t Adjust_Request;   // type 0: R5 write asking for one more adjust line
  uint32_t R6_Reached;       // type 0: vertical display ended in this frame
  uint32_t Field_Blank_Pending;
  uint32_t Type1_Reload_Pending;  // type 1: MA base reload at the row end
  uint32_t Type1_Last_Line;
  uint32_t Type1_Adjust_Forced;
  uint32_t Type1_Field_Bit;
  uint32_t Type1_Odd_VLC_Armed;   // type 1: R5 rule arms the R9 raster-bit rule
  uint32_t Type1_Extra_Step;      // type 1: R9 moved off the last raster after R1: step again
  uint32_t Type1_Enable;     // type 1 working flag set at reset
  uint32_t Type2_R4_Reached;
  uint32_t Type2_Enable;     // type 2 working flag set at reset
  uint32_t Type2_R1_Zero_Pending;

  // ---- Type 1 status -------------------------------------------------------------
  uint32_t Type1_VBlank;  // bit 5 of its status port

  // ---- Types 3 and 4 -------------------------------------------------------------
  uint8_t Frame_Counter;  // 0..15
  uint32_t Frame_Toggle;  // flips when it wraps (status 2 bit 3)
  uint16_t Row_Start_MA;
  uint32_t Split_Pending;
  uint16_t Split_Address;
  uint8_t Split_Line;
  uint8_t Soft_Scroll;
  uint32_t R1_Zero_Rule;
  uint8_t R1_Zero_Old;
  uint32_t Skew_Disables;
  uint32_t Skew_Disables_Latched;
  uint32_t Type34_R7_Changed;

  uint16_t ASIC_Unlock_Progress;  // bytes of the unlock sequence seen so far
  uint16_t ASIC_Line;             // exported to the ASIC
  uint32_t Border_Extension;      // type 3: bit 7 of #6804, copied for the next character
  uint32_t Type34_Parity_Rule;    // R8 entering mode 3 at HCC = R0: parity taken next line
  uint8_t Latched_VCC;

  // ---- Type 2 interlace entry (kept last: older state images load them as 0) -------
  uint32_t Type2_Mode_Wait;  // sync-and-video entered on a line end: latched a line later
  uint32_t Type2_VLC_Skip;   // entered on the odd field's first line: VLC skips a step

  // ---- Short-step memory of types 0, 1 and 2 (not part of a state image) -------------
  // Left by a character that met nothing: while HCC + 1 lies between Quiet_Start and
  // Quiet_End, the registers are still Quiet_R and no bus cycle comes, a character only
  // moves the counters and the address pins on (every latch and event flag already
  // stands as such a character leaves it). Any other step, register write, load or reset
  // sets Quiet_End to 0.
  uint16_t Quiet_Start;  // HCC of the character that left it
  uint16_t Quiet_End;    // first HCC (up to 256) where a limit or the half line is met
  alignas(16) uint8_t Quiet_R[16];
  uint32_t Quiet_Dispen;       // display enable of the low and the high half in the stretch
  uint32_t Quiet_Dispen_High;
  // Types 3 and 4: the registers as the last full high half latched them, before its bus
  // cycle. While they, the VCC, the interlace mode and the skew rule still stand as then,
  // the latches hold and a high half that meets no limit only counts HSYNC. Quiet_Latched
  // is 0 until such a half has run, and after a load, a reset or a latch by types 0 to 2.
  alignas(16) uint8_t Latch_R[16];
  uint8_t Quiet_Latched;
  // Types 3 and 4: the stretch a quiet low half leaves (as Quiet_Start and Quiet_End),
  // and whether the last high half was a steady one.
  uint8_t High_Steady;
  uint16_t Quiet34_Start;
  uint16_t Quiet34_End;
};

// The process-wide CRTC.
extern CRTCState CRTC_Chip;

// Sets the links; pointers left null keep their idle pin.
void CRTC_Connect(CRTCState* crtc, const CRTCLinks& links);
// Power-on state: everything 0 except the I/O edge flag, the skew-enabled flag and the
// type 1 and type 2 working flags. The links are kept.
void CRTC_Reset(CRTCState* crtc);

// One CPU access decoded from the Z80 pins; the type steps call it. Uses CRTC_Type.
void CRTC_Bus_Access(CRTCState* crtc);
// Drives the data bus with a register read of the current type.
void CRTC_Read_Register_Bus(CRTCState* crtc, uint8_t reg);

// Register writes from the data bus (selected register; 16 and above ignored).
void CRTC_Type0_Write_Register(CRTCState* crtc);
void CRTC_Type1_Write_Register(CRTCState* crtc);
void CRTC_Type2_Write_Register(CRTCState* crtc);
void CRTC_Type3_Write_Register(CRTCState* crtc);
void CRTC_Type4_Write_Register(CRTCState* crtc);

// Direct write (debugger, snapshot loaders): 0..15 registers with their masks and no
// side effect; 18 character counter, 20 raster counter, 24 adjust counter, 27 HSYNC
// width counter, 28 VSYNC line counter, 40 selected register, 41 HSYNC pin, 42 VSYNC pin.
void CRTC_Write_Register(CRTCState* crtc, uint8_t index, uint8_t value);
// Register or internal value by index 0..45 (0 for others).
int32_t CRTC_Read_Value(const CRTCState* crtc, uint8_t index);
void CRTC_Read_Internal_Value(const CRTCState* crtc, CRTCRegisterRecord* out);

// The CRTC's part of a state image: every field but the links, little-endian in record
// order, then zeros to CRTC_State_Record_Size bytes. The load keeps the links and brings
// pins, counters and indexes back into their ranges.
constexpr uint32_t CRTC_State_Record_Size = 1120;
void CRTC_Save_State(const CRTCState* crtc, uint8_t* image);
void CRTC_Load_State(CRTCState* crtc, const uint8_t* image);
// Bytes the fields take (at most CRTC_State_Record_Size).
uint32_t CRTC_State_Fields_Size();

// One half-microsecond clock of each type: a whole character when the CLK pin is 0,
// display enable only when it is 1.
void CRTC_Type0_Step(CRTCState* crtc);
void CRTC_Type1_Step(CRTCState* crtc);
void CRTC_Type2_Step(CRTCState* crtc);

// Types 3 (the Plus ASIC's) and 4: both halves work. The high-clock half (CLK pin 1,
// phase 8) latches the registers, serves select and write cycles and counts HSYNC; the
// low-clock half (phase 0) advances the counters, serves reads and sets the pins. HSYNC
// changes are left as events (HSYNC_Running: start, HSYNC_End_Flag: end) that the machine
// step applies to the pin: type 3 at phase 11, type 4 at phases 12 (rise) and 13 (fall).
// Type 3 also watches the select port for the ASIC unlock sequence (writing
// *asicUnlocked) and sets *lineStart to 1 at each low half where a character line ends
// or HCC is a multiple of 64, 0 otherwise.
void CRTC_Type3_Step(CRTCState* crtc, uint32_t* asicUnlocked, uint32_t* lineStart);
void CRTC_Type4_Step(CRTCState* crtc);
// The bytes the ASIC expects on the select port, in order; any byte after the last one
// unlocks it. Also used by tests.
constexpr uint8_t ASIC_Unlock_Sequence[16] = {0xFF, 0x00, 0xFF, 0x77, 0xB3, 0x51, 0xA8, 0xD4,
                                              0x62, 0x39, 0x9C, 0x46, 0x2B, 0x15, 0x8A, 0xCD};

// ---- Sync edge events, applied by the machine step -----------------------------------

// Phase 1, type 1: VSYNC rise and HSYNC change of the character.
inline void CRTC_Type1_Phase1(CRTCState* c) {
  if (c->Type1_VSYNC_Set) c->VSYNC = 1;
  if (c->Type1_HSYNC_Toggle) c->HSYNC ^= 1u;
}
// Phase 2, type 1: HSYNC restart. Returns 1 when the pin was raised (the Gate Array then
// restarts its HSYNC microsecond count).
inline uint32_t CRTC_Type1_Phase2(CRTCState* c) {
  if (!c->Type1_HSYNC_Set) return 0;
  c->HSYNC = 1;
  return 1;
}
enum : uint32_t { CRTC_Phase4_HSYNC_Started = 1, CRTC_Phase4_HSYNC_Ended = 2 };
// Phase 4, types 0 to 2. Returns CRTC_Phase4_HSYNC_Ended when an HSYNC ended here (the
// Gate Array's interrupt counter counts it), CRTC_Phase4_HSYNC_Started when one began.
inline uint32_t CRTC_Phase4(CRTCState* c, uint8_t type) {
  uint32_t r = 0;
  if (c->VSYNC_Start_Flag && (type == 1 || type == 2)) c->VSYNC = 1;
  if (c->HSYNC_Running) {
    c->HSYNC = 1;
    r |= CRTC_Phase4_HSYNC_Started;
  }
  if (c->HSYNC_End_Flag) {
    c->HSYNC = 0;
    r |= CRTC_Phase4_HSYNC_Ended;
  }
  return r;
}
// Every tick of types 0 to 2 after the step of phases 0 and 8: applies what the phase owns.
inline uint32_t CRTC_Apply_Sync_Events(CRTCState* c, uint8_t type, uint32_t phase) {
  if (type == 1 && phase == 1) {
    CRTC_Type1_Phase1(c);
    return 0;
  }
  if (type == 1 && phase == 2) return CRTC_Type1_Phase2(c);
  if (phase == 4) return CRTC_Phase4(c, type);
  return 0;
}

// The MA0..MA13 and RA0..RA4 pin levels as the chip drives them (the pin arrays may be
// left behind when Links.Packed_Address_Only is 1).
inline uint32_t CRTC_MA_Pin(const CRTCState* c, int i) { return (c->MA >> i) & 1u; }
inline uint32_t CRTC_RA_Pin(const CRTCState* c, int i) { return (c->RA >> i) & 1u; }
// Brings the pin arrays up to date with the packed values.
inline void CRTC_Address_Pins_Of(CRTCState* c) {
  for (int i = 0; i < 14; ++i) c->MA_Pins[i] = CRTC_MA_Pin(c, i);
  for (int i = 0; i < 5; ++i) c->RA_Pins[i] = CRTC_RA_Pin(c, i);
}

// The video address the Gate Array fetches (before its x2): MA13 MA12 RA2 RA1 RA0 MA9..MA0.
inline uint32_t CRTC_Video_Address(const CRTCState* c) {
  return ((c->MA & 0x3000u) << 1) | ((c->RA & 7u) << 10) | (c->MA & 0x3FFu);
}
