// The 8255A parallel interface of the CPC, pin by pin.
//
//   port A (PA0..PA7)  the sound generator's data bus D0..D7 (the PSG links to these pins)
//   port B (PB0..PB7)  inputs: PB0 CRTC VSYNC, PB1..PB3 manufacturer links, PB4 50 Hz,
//                      PB5 expansion, PB6 printer busy, PB7 cassette read level
//   port C (PC0..PC7)  outputs: PC0..PC3 keyboard row, PC4 cassette motor, PC5 cassette
//                      write level, PC6 PSG BC1, PC7 PSG BDIR
//
// Wiring. The record listens to the Z80 (A11 chip select, A9/A8 register, /RD, /WR,
// /IORQ, data bus), to the CRTC's VSYNC and to the cassette deck through PPILinks, set
// by PPI_Connect. Until connected, the links point at idle pins (no bus cycle, VSYNC 0)
// and at the record's own PB7 and PC5 storage.
//
// What the machine step calls:
//   every even phase while Z80 /IORQ = 0 and A11 = 0 : PPI_Bus_Access(&PPI_8255)
//       (the Plus step: only while the Z80's I/O strobe is 1, and it sets
//        PPI_8255.Access_Done = 0 whenever /IORQ is 1)
//   Core_Hard_Reset                                   : PPI_Reset(&PPI_8255)
// The cassette deck reads PC4 at &PPI_8255.PC[4] and PC5 through PPI_8255.Links.PC5, and
// takes PC5 low when a recording restarts (a port C read then shows it low).
#pragma once

#include <cstdint>

#include "core/Core.h"

struct PPILinks {
  const uint32_t* CS;    // Z80 A11: the PPI is selected while it is 0
  const uint32_t* A9;    // register select, high bit
  const uint32_t* A8;    // register select, low bit
  const uint32_t* RD;    // Z80 /RD
  const uint32_t* WR;    // Z80 /WR
  const uint32_t* IORQ;  // Z80 /IORQ
  uint8_t* Data;         // Z80 data bus: read on writes, driven on reads
  const uint32_t* VSYNC; // CRTC VSYNC (1 = active), seen on PB0
  uint32_t* PB7;         // cassette read level (the deck writes it; a port B write too)
  uint32_t* PC5;         // cassette write level (the PPI drives it; the deck clears it)
  uint8_t* PSG_Bus_State; // set to idle when a Plus control write turns port A round
};

struct PPIState {
  PPILinks Links;

  uint32_t PA[8];  // port A pins, PA0 first
  uint32_t PB[7];  // port B pins PB0..PB6; PB7 is Links.PB7
  uint32_t PC[8];  // port C pins, PC0 first; PC[5] unused: PC5 is Links.PC5
  // PC[0..7] packed, PC0 in bit 0 (bit 5 is PC[5], not the PC5 link): the sound generator
  // reads its row select and bus control lines here in one load. Every PC pin is written
  // through the one setter that keeps this copy.
  uint8_t PC_Bits;

  uint32_t Read_Strobe;   // /RD OR /IORQ at the last access
  uint32_t Write_Strobe;  // /WR OR /IORQ at the last access

  uint32_t Port_B_Written;  // set by a port B write, cleared by a control write
  uint8_t Control_Word;     // last byte written to the control register

  // Direction flags, 1 = output.
  uint8_t Port_A_Output;  // read by the PSG before it drives the data pins
  uint32_t Port_B_Output;
  uint32_t Port_C_Upper_Output;  // PC4..PC7
  uint32_t Port_C_Lower_Output;  // PC0..PC3

  uint8_t Port_A_Mode;     // 0, 1 or 2
  uint8_t Port_B_Mode;     // 0 or 1
  uint8_t Register_Index;  // 0..3

  // Plus (CRTC type 3) only: port A reads back only once a PSG select has been followed
  // by another PSG command, and the select is seen once per I/O cycle.
  uint32_t Port_A_Readable;
  uint32_t Select_Seen;
  uint32_t Access_Done;  // 1 once the current I/O cycle has been served

  // Storage behind the default PB7 / PC5 links.
  uint32_t Own_PB7;
  uint32_t Own_PC5;
  uint8_t Own_PSG_Bus_State;
};

// The machine's one PPI, built (connected to idle pins, then PPI_Static_Init) before the
// program's entry runs.
extern PPIState PPI_8255;
// The port A direction flag of the machine's PPI, under the name the PSG side uses.
extern uint8_t& PPI_Port_A_Output;

constexpr uint32_t PPI_State_Record_Size = 208;

// Points every link at idle pins and the record's own storage, and zeroes the record.
void PPI_Construct(PPIState* ppi);
// Sets the links; a null link keeps the idle pin or the record's own storage.
void PPI_Connect(PPIState* ppi, const PPILinks& links);

// One Z80 I/O access, repeated at each call while the cycle lasts.
void PPI_Bus_Access(PPIState* ppi);

// forced = 1: the byte reaches the pins whatever the port's mode and direction.
void PPI_Write_Port_A(PPIState* ppi, uint8_t value, uint8_t forced);
void PPI_Write_Port_B(PPIState* ppi, uint8_t value, uint8_t forced);
void PPI_Write_Port_C(PPIState* ppi, uint8_t value, uint8_t forced);
void PPI_Write_Control(PPIState* ppi, uint8_t value);

uint8_t PPI_Read_Port_A(PPIState* ppi);
uint8_t PPI_Read_Port_B(PPIState* ppi);
uint8_t PPI_Read_Port_C(const PPIState* ppi);
// What a read of the control register returns, from the last control word.
uint8_t PPI_Decode_Control_Word(const PPIState* ppi);

void PPI_Read_Internal_Values(PPIState* ppi, PPIRegisterRecord* record);

// Program start: PB1..PB6 from the configuration, cassette write level 0.
void PPI_Static_Init(PPIState* ppi);
void PPI_Reset(PPIState* ppi);
void PPI_Reset_State(PPIState* ppi);

// The PPI's part of a machine image (PPI_State_Record_Size bytes; unused bytes zero).
void PPI_Save_State(const PPIState* ppi, uint8_t* image);
void PPI_Load_State(PPIState* ppi, const uint8_t* image);
