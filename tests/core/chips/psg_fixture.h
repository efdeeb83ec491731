// A sound generator wired to pins of its own, driven clock by clock as the PPI drives it.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/chips/psg.h"

struct PsgOnPins {
  PSGState psg;
  uint32_t d[8] = {}, bdir = 0, bc1 = 0, row[4] = {};
  uint8_t port_a_output = 0;

  // Connects the pins, the keyboard matrix and its row counts (and the tape ring index
  // when given), then resets the chip.
  void Wire(uint8_t* matrix, std::atomic<uint8_t>* counts, std::atomic<uint32_t>* tape_ring_index = nullptr) {
    PSG_Construct(&psg);
    PSGLinks links{};
    for (int i = 0; i < 8; ++i) links.D[i] = &d[i];
    links.BDIR = &bdir;
    links.BC1 = &bc1;
    for (int i = 0; i < 4; ++i) links.Row[i] = &row[i];
    links.Port_A_Output = &port_a_output;
    links.Keyboard_Matrix = matrix;
    links.Row_Read_Count = counts;
    if (tape_ring_index != nullptr) links.Tape_Level_Ring_Index = tape_ring_index;
    PSG_Connect(&psg, links);
    PSG_Hard_Reset(&psg);
  }
  // One clock with the bus pins as given.
  void Bus(uint32_t bdir_level, uint32_t bc1_level, uint8_t value) {
    bdir = bdir_level;
    bc1 = bc1_level;
    for (int i = 0; i < 8; ++i) d[i] = (value >> i) & 1u;
    PSG_Clock_Tick(&psg);
  }
  // What the firmware does: select, then write, each followed by an inactive bus.
  void Write_Through_Bus(uint8_t reg, uint8_t value) {
    Bus(1, 1, reg);
    Bus(0, 0, reg);
    Bus(1, 0, value);
    Bus(0, 0, value);
  }
};
