// The monitor: it sees only the composite sync level and the colour of each 16 MHz
// tick, and from them alone decides where the beam is. It recognises horizontal and
// vertical sync by their length, flies the beam back, counts lines, bends the picture
// with damped shifts when line periods or sync widths change, and draws one host pixel
// per tick into the back frame buffer, which it hands to the front buffer at each
// frame end. A picture that a real monitor cannot lock onto rolls or shifts here too.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int Frame_Width = 1024;
constexpr int Frame_Height = 350;
constexpr uint32_t Frame_Pixels = Frame_Width * Frame_Height;  // 358,400

// Host colours 0x00RRGGBB; the monitor draws into the back buffer and copies it whole
// to the front buffer when a frame ends.
alignas(64) extern uint32_t Frame_Back_Buffer[Frame_Height][Frame_Width];
alignas(64) extern uint32_t Frame_Buffer[Frame_Height][Frame_Width];

// Counters kept by the monitor, read by the front end between ticks.
extern std::atomic<uint64_t> Counter_Period_HBL;        // retraces caused by a pulse
extern std::atomic<uint64_t> Counter_Frame_Per_Second;  // frames ended
extern std::atomic<uint64_t> Counter_Period_VBL;        // microseconds of ended frames
extern std::atomic<uint16_t> Counter_Line_Per_Frame;    // lines of the last frame
// 1 only on the tick that ended a frame.
extern std::atomic<uint8_t> Frame_Done;

// Shift tables: W1..W13 (width change) then E1..E4 (extra pulse), 9 entries each.
constexpr int Monitor_Width_Tables = 13;
constexpr int Monitor_Extra_Tables = 4;
constexpr int Monitor_Table_Entries = 9;
// Table references as held in the record: 0 = none, otherwise the table's number
// (W1 = 1 .. W13 = 13; E1 = 1 .. E4 = 4). Numbers survive a state image unchanged.
enum : uint8_t { Monitor_Table_None = 0 };

struct MonitorState {
  uint16_t Line;
  uint32_t HSync_Pulse;
  uint32_t VSync_Pulse;
  uint32_t Tick_Count;
  uint32_t Microseconds_In_Frame;
  uint32_t Pixel_Index;
  uint32_t Prev_HSync_Pulse;
  uint32_t Free_Running;
  uint32_t Line_350_Reached;
  uint16_t Min_Lines;
  float Beam_X;
  int16_t Line_Ticks;
  uint32_t Retrace_Pending;
  uint32_t Ended_In_VSync;
  uint16_t Vertical_Offset;
  uint16_t Prev_Pulse_Width;
  uint16_t Extra_Pulse_Width;
  uint16_t Pulse_Width;
  uint32_t Period_Correction_Active;
  uint32_t Width_Sequence_Active;
  uint32_t Extra_Sequence_Active;
  uint8_t Width_Table;  // 0 none, 1..13 = W1..W13
  uint8_t Extra_Table;  // 0 none, 1..4 = E1..E4
  uint16_t Correction_Lines;
  uint16_t Width_Step;
  uint16_t Extra_Step;
  int16_t Period_Offset;
  int16_t Width_Offset;
  int16_t Extra_Offset;
  float Extra_Accumulator;
  uint16_t Prev_Line_Period;
  uint16_t Line_Period;
  uint16_t Reference_Period;
  uint16_t Sync_Length;
  uint8_t Extra_Pulse_Count;
  uint8_t Prev_Extra_Pulse_Count;
  uint32_t Extra_Measured;
  uint32_t In_VSync;
  int16_t Last_Extra_Position;
  int16_t First_Extra_Position;
  float Shift_Factor;
  uint32_t Crossing_Active;
  float Crossing_Value;
  int16_t Sign_Offset;
  uint32_t Extra_Width_Latch;
  uint32_t Skip_Next_Extra;
  float Correction_Error;
  float Pulse_Start_Position;
  uint32_t Pulse_Start_Handled;
  float Pulse_Start_Noted;
  // Constant after construction: W1..W13 at rows 0..12, E1..E4 at rows 13..16.
  int16_t Shift_Tables[Monitor_Width_Tables + Monitor_Extra_Tables][Monitor_Table_Entries];
};

// The machine's one monitor.
extern MonitorState Monitor;

void Monitor_Construct(MonitorState* m);
void Monitor_Reset(MonitorState* m);
void Monitor_Hard_Reset(MonitorState* m);
// One master tick. Composite sync is 1 at rest, anything else while a sync is active.
void Monitor_Clock_Tick(MonitorState* m, uint32_t composite_sync, uint32_t colour);
// Runs of ticks, for a caller that runs many ticks in one go. A tick is quiet when the
// composite sync is at rest, no sync or retrace is under way and the beam is far from
// its flyback point: it then only moves the beam one step and places one pixel, so a run
// of them can place its pixels one after the other and settle the counters once.
// Inside a sync the ticks that only carry it on (the rest of a horizontal pulse whose
// retrace is decided, the body of a vertical sync) place black and count, so a run of
// them is settled at once too: their colours go to a scratch area and are not used.
enum MonitorRunKind : uint32_t {
  Monitor_Run_Quiet = 0,  // composite at rest, pixels placed as they come
  Monitor_Run_Pulse = 1,  // the rest of a horizontal pulse, retrace already decided
  Monitor_Run_VSync = 2,  // the active level inside a vertical sync
};
struct MonitorRun {
  uint32_t* Next;   // where the run's next pixel goes
  uint32_t* End;    // the run may take ticks while Next is short of it
  uint32_t* Start;  // where the run began: Next - Start ticks are taken
  uint32_t Level;   // the composite sync level the run's ticks have
  uint32_t Kind;    // MonitorRunKind
};
// Starts a run at the monitor's present state: an empty run (End = Next) when the next
// tick cannot be taken into one or a quiet run's pixel would not land inside the back
// buffer.
void Monitor_Begin_Run(const MonitorState* m, MonitorRun* run);
// Settles the ticks taken (counters, beam, pixel index, pixels of a sync run) and ends
// the run (empty).
void Monitor_End_Run(MonitorState* m, MonitorRun* run);
// One tick inside a run: a tick the run can take goes into it, any other ends the run,
// runs in full and begins a new run. `ClearFrame`: the frame flag may still be 1 from the
// tick before (a caller that knows it is 0 spares the store).
// Returns Frame_Done as the tick left it. A tick taken into a run never ends a frame, so
// only a tick run in full looks at the flag: a caller that stops on a frame end tests
// this value, which is a constant 0 on the common path, instead of the flag at every tick.
template <bool ClearFrame = true>
inline __attribute__((always_inline)) uint32_t Monitor_Run_Tick(MonitorState* m, MonitorRun* run,
                                                                uint32_t composite_sync, uint32_t colour) {
  if (composite_sync == run->Level && run->Next != run->End) {
    if constexpr (ClearFrame) Frame_Done.store(0, std::memory_order_relaxed);
    *run->Next++ = colour;
    return 0;
  }
  Monitor_End_Run(m, run);
  Monitor_Clock_Tick(m, composite_sync, colour);
  Monitor_Begin_Run(m, run);
  return Frame_Done.load(std::memory_order_relaxed);
}
void Monitor_Retrace_Correction(MonitorState* m);
void Monitor_Width_Change(MonitorState* m);
void Monitor_Damp_Deflection(MonitorState* m, float* value);
void Monitor_Get_Video_Position(const MonitorState* m, uint16_t* x, uint16_t* y);

// State image: every field but the tables, in declared order at its own width
// (little-endian; the table references as their numbers in one byte each), followed by
// Monitor_Image_Padding zero bytes. Monitor_Load_State refuses (returns false, record
// untouched) an area shorter than Monitor_Image_Size and clamps the values it reads to
// their ranges.
constexpr size_t Monitor_Image_Fields = 148;
constexpr size_t Monitor_Image_Padding = 216;
constexpr size_t Monitor_Image_Size = Monitor_Image_Fields + Monitor_Image_Padding;
size_t Monitor_Save_State(const MonitorState* m, uint8_t* area, size_t capacity);
bool Monitor_Load_State(MonitorState* m, const uint8_t* area, size_t length);
