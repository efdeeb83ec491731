// The bus signal recorder of the Z80 instruction dialog: the instruction under test run
// half clock by half clock through the processor's test harness, many times over on a
// real-time schedule of 1/8 µs per half clock (a 4 MHz Z80), recording six bus signals
// of the first execution, and its picture as a timing diagram in a graph panel.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "host/ui.h"

constexpr int Bus_Signal_Levels = 100;  // recorded half clocks per signal
constexpr int Bus_Signal_Rows = 6;

struct BusSignalRow {
  std::string Label;
  uint8_t Level[Bus_Signal_Levels] = {};  // 1 high, 0 low, after each half clock
};

struct BusSignalView {
  uint8_t Row_Count = 0;  // 6 after a run
  // Half clocks of the last execution less one, at most 99: the levels the view holds.
  uint8_t Steps = 0;
  float Mean_Microseconds = 0;  // real time of one execution
  // The harness's report of the last execution: bytes consumed, table length, table
  // T-states; zeros when the instruction did not end.
  uint8_t Debug_Info[3] = {};
  BusSignalRow Rows[Bus_Signal_Rows];
  // Beside the picture: the half clocks one execution took (uncut), whether it ended
  // within the cap, and how many executions were timed (fewer after an abort).
  uint32_t Half_Clocks = 0;
  bool Ended = false;
  uint32_t Executions = 0;
};

// The dialog's record, kept from one run to the next.
extern BusSignalView Debug_Z80_Bus_View;

struct Timing_Run_Options {
  uint32_t executions = 50000;
  bool paced = true;
  // An execution still running after this many half clocks (HALT, LDIR with BC = 0) is
  // cut there and not repeated: it would run the same way every time.
  uint32_t max_half_clocks = 1024;
  const std::atomic<bool>* abort = nullptr;  // checked between executions
  // Called now and then with the executions done, from the running thread.
  std::function<void(uint32_t done, uint32_t total)> progress;
};

// Runs the ten instruction bytes from the core's current registers (0 to 20; every
// execution starts from them at address 0) and fills `view`. Afterwards the registers
// are those of one complete execution. It drives the core's processor: nothing else
// may use it meanwhile. Callable from any thread.
void Debug_Z80_Run_Timing(const uint8_t* bytes, const Timing_Run_Options& options, BusSignalView& view);

// The timing diagram for a panel of width x height: dashed grid, a "T" column per
// T-state and one trace per row, over Steps + 1 levels.
host::Display_List Bus_Signal_Picture(const BusSignalView& view, float width, float height);
// Draws it into the bus signal panel set (CPU_Graph); nothing when the set is not made.
void Video_Draw_CPU_Graph(BusSignalView view);
