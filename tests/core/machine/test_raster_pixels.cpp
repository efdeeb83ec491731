// Ink, border and mode writes while the beam draws: a small program changes a pen's
// colour, the border and the mode at a different point of every line, over a screen of
// varied bytes. The picture it leaves is pinned (recorded from a run of the machine),
// and running it in slices of any length leaves the very machine and frames that
// running it tick by tick does, on every classic CRTC type, on the green monitor and with
// an HSYNC short enough to end inside a byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "core/Core.h"
#include "core/chips/gate_array.h"
#include "core/chips/monitor.h"
#include "core/config.h"
#include "tests/core/machine/frame_hash_fixture.h"
#include "tests/core/machine/machine_fixture.h"

namespace {

using framehash::Fnv;
using framehash::Fnv_Start;
using framehash::Machine_Hash;

// Lower ROM program: fills #C000-#FFFF with L xor H, gives pens 0..15 varied colours,
// then after each VSYNC runs 256 steps; step e selects pen e & 15 and gives it colour
// e & 31, writes mode (e >> 4) & 3 (mode 3 included, each for about 15 lines), gives the
// border colour (e >> 1) & 31, and waits (e & 7) + 1 short loops, so the writes wander
// along the lines.
const std::vector<uint8_t> Raster_Program = {
    0xF3,              // DI
    0x31, 0x00, 0xC0,  // LD SP,#C000
    0x21, 0x00, 0xC0,  // LD HL,#C000
    0x7D,              // fill: LD A,L
    0xAC,              //   XOR H
    0x77,              //   LD (HL),A
    0x23,              //   INC HL
    0x7C,              //   LD A,H
    0xB7,              //   OR A
    0x20, 0xF8,        //   JR NZ,fill
    0x01, 0x00, 0x7F,  // LD BC,#7F00
    0x1E, 0x00,        // LD E,0
    0xED, 0x59,        // ink: OUT (C),E
    0x7B,              //   LD A,E
    0x87,              //   ADD A,A
    0x87,              //   ADD A,A
    0x83,              //   ADD A,E
    0xC6, 0x03,        //   ADD A,3
    0xE6, 0x1F,        //   AND #1F
    0xF6, 0x40,        //   OR #40
    0xED, 0x79,        //   OUT (C),A
    0x1C,              //   INC E
    0x7B,              //   LD A,E
    0xFE, 0x10,        //   CP 16
    0x20, 0xEC,        //   JR NZ,ink
    0x06, 0xF5,        // frame: LD B,#F5
    0xED, 0x78,        // vsync: IN A,(C)
    0x1F,              //   RRA
    0x30, 0xFB,        //   JR NC,vsync
    0x06, 0x7F,        // LD B,#7F
    0x1E, 0x00,        // LD E,0
    0x7B,              // step: LD A,E
    0xE6, 0x0F,        //   AND #0F
    0xED, 0x79,        //   OUT (C),A        pen e & 15
    0x7B,              //   LD A,E
    0xE6, 0x1F,        //   AND #1F
    0xF6, 0x40,        //   OR #40
    0xED, 0x79,        //   OUT (C),A        its colour
    0x7B,              //   LD A,E
    0x0F, 0x0F,        //   RRCA, RRCA
    0x0F, 0x0F,        //   RRCA, RRCA
    0xE6, 0x03,        //   AND #03
    0xF6, 0x88,        //   OR #88           upper ROM off, lower ROM on
    0xED, 0x79,        //   OUT (C),A        mode (e >> 4) & 3
    0x3E, 0x10,        //   LD A,#10
    0xED, 0x79,        //   OUT (C),A        border
    0x7B,              //   LD A,E
    0x0F,              //   RRCA
    0xE6, 0x1F,        //   AND #1F
    0xF6, 0x40,        //   OR #40
    0xED, 0x79,        //   OUT (C),A        its colour
    0x7B,              //   LD A,E
    0xE6, 0x07,        //   AND 7
    0x3C,              //   INC A
    0x57,              //   LD D,A
    0x15,              // pad: DEC D
    0x20, 0xFD,        //   JR NZ,pad
    0x1C,              //   INC E
    0x20, 0xD2,        //   JR NZ,step
    0x18, 0xC5,        // JR frame
};

struct RasterRow {
  const char* name;
  uint8_t crtc;
  uint8_t monitor;  // Monitor_Type: 0 colour, 1 green
  uint64_t frame_hash;
  // CRTC R3: a short HSYNC ends inside the Gate Array's own, in the middle of a byte.
  uint8_t sync_widths = 0x8E;
};

// Fourteen frames from power-on: the screen fill takes about nine.
constexpr uint64_t Run_Ticks = 19968ull * 16 * 14;

void Start(const RasterRow& row) {
  Monitor_Construct(&Monitor);
  Core_Disk_Eject(0);
  Core_Disk_Eject(1);
  Core_Tape_Eject();
  Core_File_Unload_Cartridge();
  Core_Unload_ROM();
  Core_Unload_EXT_ROM(7);
  cpcdriver::Model model{"raster", 2, row.crtc};
  CoreInitParams p = cpcdriver::Make_Params(model, row.crtc);
  p.Monitor_Type = row.monitor;
  Core_Initialize_Emulator(&p, nullptr);
  const std::vector<uint8_t> lower = cpcdriver::Pad_ROM(Raster_Program);
  const std::vector<uint8_t> basic(16384, 0xFF);
  Core_Load_ROM(lower.data(), basic.data());
  machinetest::Program_Firmware_CRTC();
  Core_CRTC_Write_Register(3, row.sync_widths);
}

// A power-on keeps what no program sees before writing it (inks, the pixel stage's copies
// of them) from whatever ran before: a test comparing two runs starts the second from the
// machine image the first started from.
std::vector<uint8_t> Start_Image(const RasterRow& row) {
  Start(row);
  std::vector<uint8_t> image(Core_Get_Internal_Data_Size());
  Core_Get_Internal_Data(image.data(), static_cast<uint32_t>(image.size()), 0);
  return image;
}

void Restart_From(const RasterRow& row, const std::vector<uint8_t>& image) {
  Start(row);
  Core_Set_Internal_Data(image.data(), static_cast<uint32_t>(image.size()));
}

uint64_t Front_Hash() { return Fnv(reinterpret_cast<const uint8_t*>(Frame_Buffer), sizeof Frame_Buffer, Fnv_Start); }

const RasterRow Raster_Rows[] = {
    {"Crtc0", 0, 0, 0x8D1037769004AF0Full},
    {"Crtc1", 1, 0, 0x1A9D8C4843DE54D9ull},
    {"Crtc2", 2, 0, 0xF891B28A4949D529ull},
    {"Crtc4", 4, 0, 0xFE524057E65B8C79ull},
    {"Crtc0_Green", 0, 1, 0x150E4F17AA2EC16Bull},
    {"Crtc0_ShortHsync", 0, 0, 0xE5FBB6DC4F373A23ull, 0x85},
    {"Crtc1_ShortHsync", 1, 0, 0xA7BBB863CC6F1F2Eull, 0x84},
};

class RasterPixels : public ::testing::TestWithParam<RasterRow> {};

TEST_P(RasterPixels, WritesWhileDrawingKeepTheirPixelsInSlicesAndTicks) {
  const RasterRow& row = GetParam();

  const std::vector<uint8_t> start = Start_Image(row);
  uint8_t done = 0, frame = 0;
  uint16_t unknown = 0;
  uint64_t frames_ticked = 0;
  for (uint64_t i = 0; i < Run_Ticks; ++i) {
    Core_Execute_Emulation(&done, &frame, &unknown);
    frames_ticked += frame;
  }
  ASSERT_GE(frames_ticked, 13u);
  const uint64_t front = Front_Hash();
  const uint64_t ticked = Machine_Hash();

  // The picture holds the program's many colours and the three modes' pixel widths.
  std::set<uint32_t> colours;
  for (int y = 0; y < Frame_Height; ++y) {
    for (int x = 0; x < Frame_Width; ++x) colours.insert(Frame_Buffer[y][x]);
  }
  EXPECT_GE(colours.size(), 24u);

  char recorded[40];
  std::snprintf(recorded, sizeof recorded, "0x%016llXull", static_cast<unsigned long long>(front));
  EXPECT_EQ(front, row.frame_hash) << "picture changed; this run: " << recorded;

  Restart_From(row, start);
  const std::optional<uint64_t> frames_sliced = framehash::Run_In_Mixed_Slices(Run_Ticks);
  ASSERT_TRUE(frames_sliced.has_value()) << "a slice ran no tick";
  EXPECT_EQ(*frames_sliced, frames_ticked);
  EXPECT_EQ(Machine_Hash(), ticked);
}

// A power-on gives one machine whatever ran before it: a run of an odd number of ticks
// leaves the processor's clock pin high, which must not shift the next run's timing
// (the pixel stage keeps its rows, which the first frame alone shows).
TEST_P(RasterPixels, APowerOnAfterAnyRunDrawsTheSamePicture) {
  const RasterRow& row = GetParam();
  for (const uint64_t before : {uint64_t{1}, uint64_t{1001}, Run_Ticks / 2 + 7}) {
    Start(row);
    uint8_t done = 0, frame = 0;
    uint16_t unknown = 0;
    for (uint64_t i = 0; i < before; ++i) Core_Execute_Emulation(&done, &frame, &unknown);
    Start(row);
    ASSERT_TRUE(framehash::Run_In_Mixed_Slices(Run_Ticks).has_value());
    EXPECT_EQ(Front_Hash(), row.frame_hash) << "after a run of " << before << " ticks";
  }
}

// What the pixel stage holds between ticks (the rows, the pen, the mode, the colours in
// flight and latched) and where the monitor stands: the parts of the machine image that drawing
// several ticks at once could leave behind.
uint64_t Pixel_Stage_Hash() {
  const GateArrayState& g = Gate_Array;
  uint8_t bytes[64] = {};
  size_t n = 0;
  auto put = [&](const void* p, size_t size) {
    std::memcpy(bytes + n, p, size);
    n += size;
  };
  put(g.Current_Row, 8);
  put(g.Previous_Row, 8);
  put(&g.Pen_Accumulator, 1);
  put(&g.Mode, 1);
  put(&g.Output_Hardware_Colour, 1);
  put(&g.Sub_Pixel_Index, 1);
  put(&g.Border_Copy, 1);
  put(g.Ink_Copies, 16);
  put(&g.Pixel_Colour, 4);
  put(&g.Monitor_Colour, 4);
  put(&g.Composite_Sync, 4);
  put(&Monitor.Tick_Count, 4);
  put(&Monitor.Pixel_Index, 4);
  return Fnv(bytes, n, Fnv_Start);
}

TEST_P(RasterPixels, EverySliceEndsWithThePixelStageOfTheSameTicks) {
  const RasterRow& row = GetParam();
  // Slices of 17, 7 and 5 ticks in turn end at every phase of the microsecond and every
  // sub-pixel; the short ones also end a few ticks after a slice that began inside a byte.
  constexpr uint32_t Slice_Ticks[] = {17, 7, 5};
  std::vector<uint32_t> lengths;
  for (uint64_t run = 0; run + Slice_Ticks[lengths.size() % 3] <= Run_Ticks;) {
    lengths.push_back(Slice_Ticks[lengths.size() % 3]);
    run += lengths.back();
  }
  std::vector<uint64_t> ticked;
  ticked.reserve(lengths.size());
  const std::vector<uint8_t> start = Start_Image(row);
  uint8_t done = 0, frame = 0;
  uint16_t unknown = 0;
  for (const uint32_t n : lengths) {
    for (uint32_t i = 0; i < n; ++i) Core_Execute_Emulation(&done, &frame, &unknown);
    ticked.push_back(Pixel_Stage_Hash());
  }
  Restart_From(row, start);
  done = frame = 0;
  unknown = 0;
  uint64_t ran = 0;
  for (size_t k = 0; k < lengths.size(); ++k) {
    for (uint32_t left = lengths[k]; left > 0;) left -= Core_Execute_Slice(left, &done, &frame, &unknown);
    ran += lengths[k];
    ASSERT_EQ(Pixel_Stage_Hash(), ticked[k]) << "after " << ran << " ticks";
  }
}

// The monitor switched between colour and green between two slices, in the middle of
// lines and bytes: the slices draw each tick in the colours of the monitor in place when
// it ran, as ticking does (a slice keeps host colours of rows it has drawn, and must not
// reuse them once the monitor changed).
TEST_P(RasterPixels, MonitorSwitchedBetweenSlicesDrawsInItsOwnColours) {
  const RasterRow& row = GetParam();
  // Slices long enough to hold many rows drawn whole; their ends wander over the bytes.
  constexpr uint32_t Slice_Ticks[] = {1000, 333, 4097};
  std::vector<uint32_t> lengths;
  for (uint64_t run = 0; run + Slice_Ticks[lengths.size() % 3] <= Run_Ticks;) {
    lengths.push_back(Slice_Ticks[lengths.size() % 3]);
    run += lengths.back();
  }
  auto monitor_for = [&](size_t k) { return static_cast<uint8_t>((row.monitor + k / 3) & 1); };

  const std::vector<uint8_t> start = Start_Image(row);
  uint8_t done = 0, frame = 0;
  uint16_t unknown = 0;
  for (size_t k = 0; k < lengths.size(); ++k) {
    core::Monitor_Type = monitor_for(k);
    for (uint32_t i = 0; i < lengths[k]; ++i) Core_Execute_Emulation(&done, &frame, &unknown);
  }
  const uint64_t ticked = Machine_Hash();

  Restart_From(row, start);
  done = frame = 0;
  unknown = 0;
  for (size_t k = 0; k < lengths.size(); ++k) {
    core::Monitor_Type = monitor_for(k);
    for (uint32_t left = lengths[k]; left > 0;) left -= Core_Execute_Slice(left, &done, &frame, &unknown);
  }
  core::Monitor_Type = 0;
  EXPECT_EQ(Machine_Hash(), ticked);
}

INSTANTIATE_TEST_SUITE_P(Rows, RasterPixels, ::testing::ValuesIn(Raster_Rows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
