// The AY-3-8912 sound generator of the CPC, at its bus pins, clocked at 1 MHz.
//
// Wiring. Its data pins D0..D7 are the PPI's port A pins (it reads them, and drives them
// on a register read unless the PPI's port A is an output), BDIR is PPI PC7, BC1 is
// PPI PC6, BC2 is tied high. Its I/O port A reads the keyboard matrix row that PPI
// PC0..PC3 select. PSGLinks hold these connections; the machine's PSG is connected to
// the machine's PPI and keyboard matrix before the program's entry runs.
//
// What the machine step calls:
//   phase 8 of every microsecond : PSG_Clock_Tick(&PSG_AY)
//   Core_Hard_Reset              : PSG_Hard_Reset(&PSG_AY)
// Every eighth clock writes one 4-byte frame (left i16, right i16, little-endian) into
// each of the sound rings A, B and C, and into the mix ring when Voice_Mix is 1.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/Core.h"
#include "core/config.h"

constexpr uint32_t PSG_Ring_Size = 65536;
constexpr uint32_t PSG_Ring_Count = 4;  // voices A, B, C, then the mix
constexpr uint32_t PSG_State_Record_Size = 264;

// Bus states.
enum : uint8_t { PSG_Bus_Address_Latched = 0, PSG_Bus_Write_Pending = 1, PSG_Bus_Idle = 2 };

// The sound rings, owned here and never moved; the front end plays them while the PSG
// writes. A store into a write cursor from outside sets where the next frame goes.
extern uint8_t* PSG_Ring_Pointers[PSG_Ring_Count];
extern uint32_t PSG_Ring_Write_Cursors[PSG_Ring_Count];
extern uint8_t PSG_Rings[PSG_Ring_Count][PSG_Ring_Size];

struct PSGLinks {
  uint32_t* D[8];                 // data pins (PPI PA0..PA7)
  const uint32_t* BDIR;           // PPI PC7
  const uint32_t* BC1;            // PPI PC6
  const uint32_t* Row[4];         // keyboard row select (PPI PC0..PC3)
  // The same PC0..PC7 levels packed in a byte (the PPI's PC_Bits), or null: read instead
  // of the Row, BC1 and BDIR pins. A connect that moves those pins takes this with them.
  const uint8_t* Port_C_Bits;
  const uint8_t* Port_A_Output;   // the PPI's port A direction (1 = output)
  const uint8_t* Keyboard_Matrix; // 16 rows
  std::atomic<uint8_t>* Row_Read_Count;  // 10 counters of rows read through R14
  std::atomic<uint32_t>* Tape_Level_Ring_Index;  // reset with the generators
};

// The current envelope shape: start level, step, whether it continues after 16 steps,
// and whether it then returns to the start level (else the step changes sign).
struct PSGEnvelopeShape {
  uint16_t Start_Level;
  int16_t Step;
  uint32_t Continue;
  uint32_t Return_To_Start;
};

struct PSGState {
  PSGLinks Links;

  uint32_t Attached;  // 1: bus and keyboard are served
  uint32_t BC2;       // tied high
  uint32_t Keyboard_Byte;
  uint8_t Bus_State;
  uint8_t R[16];

  // The ripple divider in front of the generators, as a 4-bit count (its four flip-flops,
  // bit 0 first, are what a state image holds).
  uint32_t Divider;
  uint32_t Tone_Output[3];
  uint16_t Tone_Period[3];
  uint16_t Tone_Counter[3];
  uint16_t Left_Gain[3];
  uint16_t Right_Gain[3];

  uint8_t Noise_Period;
  uint32_t Noise_Counter;
  uint32_t Noise_Output;
  uint32_t LFSR;  // 17 bits

  uint32_t Envelope_Period;  // R12 * 256 + R11, 0 read as 1
  PSGEnvelopeShape Shape;
  uint16_t Envelope_Level;
  int16_t Envelope_Step;
  uint32_t Envelope_Counter;
  uint32_t Envelope_Step_Count;

  uint16_t Amplitude[3];  // last output level of each voice, 0..15

  uint8_t Selected_Register;
  uint8_t Latched_Data;
  uint8_t Keyboard_Row;
  uint8_t Last_Row_Read;  // 0xFF after a reset

  // Links.Row[0] when the four row-select pins lie one after another (read at once), else null.
  const uint32_t* Row_Block;

  // The generators' held stretch (not part of a state image). After a generator tick
  // the next Hold_Ticks ones are known to leave every voice's level where it is: only
  // counters move, and the same frames go out. Those ticks only count themselves into
  // Pending_Ticks (Pending_Slow: the ones that also step noise and envelope); the counters
  // catch up before a register write, a state image or the next full tick. A write, load
  // or reset ends the stretch.
  uint32_t Hold_Ticks;
  uint32_t Pending_Ticks;
  uint32_t Pending_Slow;
  uint32_t Held_Mode;  // stereo, mix ring on: as the held frames were made
  uint32_t Held_Frames[4];

  // Storage behind links left unconnected.
  uint32_t Own_Pins[8];
  uint8_t Own_Matrix[16];
  uint8_t Own_Port_A_Output;
  std::atomic<uint8_t> Own_Row_Counts[10];
  std::atomic<uint32_t> Own_Ring_Index;
};

// The machine's one sound generator.
extern PSGState PSG_AY;

// Constant tables.
extern const int16_t PSG_Volume_Table[16];
extern const PSGEnvelopeShape PSG_Envelope_Shapes[16];
// Three voices mixed, index (C * 16 + B) * 16 + A by the three amplitudes.
extern const uint16_t* const PSG_Mix_Table;
// Stereo side mix, index B * 16 + X: the mix of (X, B, X).
extern const uint16_t* const PSG_Stereo_Mix_Table;

// Zeroes the record and points every link at its own idle storage.
void PSG_Construct(PSGState* psg);
// Sets the links; null ones are left as they are.
void PSG_Connect(PSGState* psg, const PSGLinks& links);

// The parts of a clock PSG_Clock_Tick leaves out of line: a bus cycle other than an
// inactive bus with nothing pending (pc: PC0..PC3, BC1 in bit 6, BDIR in bit 7), the port
// C lines read from the pins, and the generators' eighth clock.
void PSG_Bus_Cycle(PSGState* psg, uint32_t pc);
uint32_t PSG_Port_C_Of_Pins(const PSGState* psg);
void PSG_Generators_Tick(PSGState* psg, uint32_t divider);

// One 1 MHz clock. Hot path: table lookups only, no allocation. Returns 1.
[[gnu::always_inline]] inline uint32_t PSG_Clock_Tick(PSGState* psg) {
  const PSGLinks& l = psg->Links;
  if (psg->Attached == 1) {
    // PC0..PC3 (the row), PC6 (BC1) and PC7 (BDIR) as one byte.
    const uint32_t pc = l.Port_C_Bits != nullptr ? *l.Port_C_Bits : PSG_Port_C_Of_Pins(psg);
    const uint8_t row = static_cast<uint8_t>(pc & 15u);
    psg->Keyboard_Row = row;
    const uint8_t keys = l.Keyboard_Matrix[row];
    psg->Keyboard_Byte = keys;
    if ((psg->R[7] & 0x40) == 0) psg->R[14] = keys;
    // Most clocks see BDIR and BC1 low with BC2 high (an inactive bus) and nothing pending.
    if ((pc & 0xC0u) != 0 || (psg->BC2 & 1u) == 0 || psg->Bus_State != PSG_Bus_Idle) PSG_Bus_Cycle(psg, pc);
  }

  // No sound while the chips trace their accesses.
  if (core::Console_Extended_Info_Debug.load(std::memory_order_relaxed) == 1) return 1;

  // Ripple divider: the generators run on every eighth clock, noise and envelope on
  // every sixteenth.
  const uint32_t divider = (psg->Divider + 1) & 15;
  psg->Divider = divider;
  if ((divider & 7) == 0) PSG_Generators_Tick(psg, divider);
  return 1;
}

void PSG_Write_Register(PSGState* psg, uint16_t reg, uint8_t value);
uint8_t PSG_Read_Register(const PSGState* psg, uint16_t reg);
void PSG_Select_Register(PSGState* psg, uint8_t reg);
uint16_t PSG_Tone_Period(const PSGState* psg, uint16_t voice);
uint32_t PSG_Envelope_Period(const PSGState* psg);
uint32_t PSG_Voice_Tone_Bit(const PSGState* psg, uint16_t voice);
uint32_t PSG_Voice_Noise_Bit(const PSGState* psg, uint16_t voice);
uint32_t PSG_Voice_Mixer_Off(const PSGState* psg, uint16_t voice);
uint8_t PSG_Voice_Volume(const PSGState* psg, uint16_t voice);
uint32_t PSG_Voice_Fixed_Volume(const PSGState* psg, uint16_t voice);
void PSG_Read_Internal_Value(const PSGState* psg, PSGRegisterRecord* record);

void PSG_Static_Init(PSGState* psg);
void PSG_Hard_Reset(PSGState* psg);
void PSG_Initialize(PSGState* psg);
void PSG_Reset_Generators(PSGState* psg);

// The PSG's part of a machine image (PSG_State_Record_Size bytes; unused bytes zero).
void PSG_Save_State(const PSGState* psg, uint8_t* image);
void PSG_Load_State(PSGState* psg, const uint8_t* image);
