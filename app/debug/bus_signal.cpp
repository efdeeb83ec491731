#include "app/debug/bus_signal.h"

#include <algorithm>
#include <chrono>

#include "app/base/graph_panels.h"
#include "core/Core.h"
#include "host/time.h"

BusSignalView Debug_Z80_Bus_View;

namespace {

// Each row's label and the byte of the harness's pin report it records (clock, /M1,
// /MREQ, /IORQ, /RD, /WR, ...).
struct Row_Source {
  const char* label;
  int pin;
};
constexpr Row_Source Row_Sources[Bus_Signal_Rows] = {{"CLK  ", 0}, {"M1  ", 1}, {"MREQ", 2},
                                                     {"RD", 4},    {"WR", 5},   {"IORQ", 3}};

constexpr int Saved_Registers = 21;  // A .. SP; every execution starts at address 0

}  // namespace

void Debug_Z80_Run_Timing(const uint8_t* bytes, const Timing_Run_Options& options, BusSignalView& view) {
  uint16_t saved[Saved_Registers];
  for (int r = 0; r < Saved_Registers; ++r) saved[r] = Core_z80_Read_Register(static_cast<uint16_t>(r));
  for (int r = 0; r < Bus_Signal_Rows; ++r) view.Rows[r].Label = Row_Sources[r].label;
  view.Row_Count = Bus_Signal_Rows;

  // The schedule is never reset between executions: a late half clock does not move the
  // later ones, so the mean is the half clocks times 1/8 µs on a host that keeps pace.
  const double ticks_per_half_clock = host::Counter_Ticks_Per_Us() * 0.125;
  double deadline = static_cast<double>(host::Counter_Ticks());
  const auto start = std::chrono::steady_clock::now();

  uint8_t pins[9] = {};
  uint8_t report[3] = {};
  uint32_t steps = 0;
  bool ended = false;
  uint32_t done = 0;
  const uint32_t total = std::max<uint32_t>(options.executions, 1);
  const uint32_t cap = std::max<uint32_t>(options.max_half_clocks, 1);
  while (done < total) {
    if (done > 0 && options.abort && options.abort->load(std::memory_order_relaxed)) break;
    Core_z80_Instruction_Debug_Tstate(1, bytes, nullptr, nullptr);
    for (int r = 0; r < Saved_Registers; ++r) Core_z80_Write_Register(static_cast<uint16_t>(r), saved[r]);
    report[0] = report[1] = report[2] = 0;
    steps = 0;
    ended = false;
    while (!ended && steps < cap) {
      if (options.paced) {
        deadline += ticks_per_half_clock;
        while (static_cast<double>(host::Counter_Ticks()) < deadline) {
        }
      }
      ended = Core_z80_Instruction_Debug_Tstate(0, nullptr, pins, report);
      if (done == 0 && steps < Bus_Signal_Levels) {
        for (int r = 0; r < Bus_Signal_Rows; ++r) view.Rows[r].Level[steps] = pins[Row_Sources[r].pin];
      }
      ++steps;
    }
    ++done;
    if (options.progress && (done % 1000 == 0 || done == total)) options.progress(done, total);
    if (!ended) break;  // cut at the cap: every further execution would be the same
  }
  const auto end = std::chrono::steady_clock::now();
  const double ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
  view.Mean_Microseconds = static_cast<float>(ns / (static_cast<double>(done) * 1000.0));
  view.Half_Clocks = steps;
  view.Ended = ended;
  view.Executions = done;
  // The view holds 100 levels: a longer execution shows its first 100 half clocks.
  view.Steps = static_cast<uint8_t>(std::min<uint32_t>(steps, Bus_Signal_Levels) - 1);
  std::copy(report, report + 3, view.Debug_Info);
}

host::Display_List Bus_Signal_Picture(const BusSignalView& view, float width, float height) {
  const Graph_Panel_Style& style = CPU_Graph.Style();
  const int steps = std::min<int>(view.Steps, Bus_Signal_Levels - 1);
  const float c = width / static_cast<float>(steps + 2);
  host::Display_List list;
  list.Clear(Graph_Black);
  for (int k = 1; k <= 6; ++k) {
    const float y = static_cast<float>(k) * height / 7 + 10;
    list.Line(0, y, width, y, style.axis, 0.8f, true);
  }
  for (int i = 0; i <= steps / 2; ++i) {
    const float x = static_cast<float>(2 * i + 1) * c;
    list.Line(x, 5, x, height - 5, style.axis, 0.7f, true);
    list.Text(static_cast<float>(2 * i + 2) * c - 4, 3, width, height, "T" + std::to_string(i + 1), style.font,
              style.text, style.text_h, style.text_v);
  }
  const float amplitude = height / 11;
  const int rows = std::min<int>(view.Row_Count, Bus_Signal_Rows);
  for (int r = 0; r < rows; ++r) {
    const float base = static_cast<float>(r + 1) * height / 7 + 10;
    // The clock starts low, the control strobes at their inactive high level.
    float pen_x = c, pen_y = r == 0 ? base : base - amplitude;
    for (int j = 0; j <= steps; ++j) {
      const float y = base - static_cast<float>(view.Rows[r].Level[j] != 0 ? 1 : 0) * amplitude;
      list.Line(pen_x, pen_y, pen_x, y, style.axis);
      list.Line(pen_x, y, pen_x + c, y, style.axis);
      pen_x += c;
      pen_y = y;
    }
    list.Text(0, base - 12, width, height, view.Rows[r].Label, style.font, style.text, style.text_h, style.text_v);
  }
  return list;
}

void Video_Draw_CPU_Graph(BusSignalView view) {
  const auto t = CPU_Graph.Current();
  if (!t) return;
  CPU_Graph.Present(Bus_Signal_Picture(view, t->width, t->height));
}
