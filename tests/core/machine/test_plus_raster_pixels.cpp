// Palette, border, soft-scroll and mode writes on the Plus while the beam draws: a small
// program writes a pen's colour pair and the border into the register page, the scroll
// register, the mode and a Gate Array colour at a different point of every line, over a
// screen of varied bytes. The picture it leaves is pinned (recorded from a run of the
// machine), and running it in slices of any length leaves the very machine, pixel stage
// and state images that running it tick by tick does.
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
#include "tests/core/machine/frame_hash_fixture.h"
#include "tests/core/machine/plus_fixture.h"

namespace {

using framehash::Fnv;
using framehash::Fnv_Start;
using framehash::Machine_Hash;

// The program, after the page is opened: fills #C000-#FFFF with L xor H, then after
// each VSYNC runs 256 steps; step e writes pen (e & 15)'s pair (e rotated, e), the
// border's first byte e, the scroll register e & #3F, mode (e >> 4) & 3 and, through
// the Gate Array, pen e & 15 to colour (e >> 1) & 31, then waits (e & 7) + 1 short loops.
std::vector<uint8_t> Palette_Raster_Program() {
  std::vector<uint8_t> code = plustest::Unlock_And_Open_Page();
  auto put = [&code](std::initializer_list<uint8_t> bytes) { code.insert(code.end(), bytes); };
  // A relative jump back to `target`.
  auto jump = [&code](uint8_t opcode, size_t target) {
    code.push_back(opcode);
    code.push_back(static_cast<uint8_t>(static_cast<int>(target) - static_cast<int>(code.size() + 1)));
  };
  put({0x21, 0x00, 0xC0});  // LD HL,#C000
  const size_t fill = code.size();
  put({0x7D, 0xAC, 0x77, 0x23, 0x7C, 0xB7});  // LD A,L ; XOR H ; LD (HL),A ; INC HL ; LD A,H ; OR A
  jump(0x20, fill);                           // JR NZ,fill
  const size_t frame = code.size();
  put({0x06, 0xF5});  // LD B,#F5
  const size_t vsync = code.size();
  put({0xED, 0x78, 0x1F});  // IN A,(C) ; RRA
  jump(0x30, vsync);        // JR NC,vsync
  put({0x1E, 0x00});        // LD E,0
  const size_t step = code.size();
  put({0x7B, 0xE6, 0x0F, 0x87, 0x6F, 0x26, 0x64});  // LD A,E ; AND 15 ; ADD A,A ; LD L,A ; LD H,#64
  put({0x7B, 0x07, 0x77, 0x23, 0x73});              // LD A,E ; RLCA ; LD (HL),A ; INC HL ; LD (HL),E
  put({0x7B, 0x32, 0x20, 0x64});                    // LD A,E ; LD (#6420),A
  put({0xE6, 0x3F, 0x32, 0x04, 0x68});              // AND #3F ; LD (#6804),A
  put({0x06, 0x7F});                                // LD B,#7F
  put({0x7B, 0x0F, 0x0F, 0x0F, 0x0F, 0xE6, 0x03, 0xF6, 0x88, 0xED, 0x79});  // mode (e >> 4) & 3, ROMs kept
  put({0x7B, 0xE6, 0x0F, 0xED, 0x79});                                    // pen e & 15
  put({0x7B, 0x0F, 0xE6, 0x1F, 0xF6, 0x40, 0xED, 0x79});                  // its colour
  put({0x7B, 0xE6, 0x07, 0x3C, 0x57});                                    // LD D,(e & 7) + 1
  const size_t pad = code.size();
  put({0x15});       // DEC D
  jump(0x20, pad);   // JR NZ,pad
  put({0x1C});       // INC E
  jump(0x20, step);  // JR NZ,step
  jump(0x18, frame);
  return code;
}

// Twelve frames from power-on: the screen fill takes about nine.
constexpr uint64_t Run_Ticks = 19968ull * 16 * 12;

// The last frame of the run, recorded from a run of the machine.
constexpr uint64_t Recorded_Frame = 0x229C28A956FD53FCull;

// Power-on; the monitor and both frame buffers start afresh too, so runs compare from
// the same beam and pictures.
bool Start() {
  Monitor_Construct(&Monitor);
  std::memset(Frame_Buffer, 0, sizeof Frame_Buffer);
  std::memset(Frame_Back_Buffer, 0, sizeof Frame_Back_Buffer);
  return plustest::Start_Plus_With_Program(Palette_Raster_Program());
}

// The machine as it stands, and back to it: the second run of a comparison starts from
// the very machine the first did (a reset keeps some of what the last run left).
std::vector<uint8_t> Image() {
  std::vector<uint8_t> image(Core_Get_Internal_Data_Size());
  Core_Get_Internal_Data(image.data(), static_cast<uint32_t>(image.size()), 0);
  return image;
}
bool Restore(const std::vector<uint8_t>& image) {
  std::memset(Frame_Buffer, 0, sizeof Frame_Buffer);
  return Core_Set_Internal_Data(image.data(), static_cast<uint32_t>(image.size())) == image.size();
}

uint64_t Front_Hash() { return Fnv(reinterpret_cast<const uint8_t*>(Frame_Buffer), sizeof Frame_Buffer, Fnv_Start); }

TEST(PlusRasterPixels, PaletteWritesWhileDrawingKeepTheirPixelsInSlicesAndTicks) {
  ASSERT_TRUE(Start());
  const std::vector<uint8_t> origin = Image();
  uint8_t done = 0, frame = 0;
  uint16_t unknown = 0;
  uint64_t frames_ticked = 0;
  for (uint64_t i = 0; i < Run_Ticks; ++i) {
    Core_Execute_Emulation(&done, &frame, &unknown);
    frames_ticked += frame;
  }
  ASSERT_GE(frames_ticked, 10u);
  const uint64_t front = Front_Hash();
  const uint64_t ticked = Machine_Hash();

  // The picture holds many of the program's colours.
  std::set<uint32_t> colours;
  for (int y = 0; y < Frame_Height; ++y) {
    for (int x = 0; x < Frame_Width; ++x) colours.insert(Frame_Buffer[y][x]);
  }
  EXPECT_GE(colours.size(), 24u);
  char recorded[40];
  std::snprintf(recorded, sizeof recorded, "0x%016llXull", static_cast<unsigned long long>(front));
  EXPECT_EQ(front, Recorded_Frame) << "picture changed; this run: " << recorded;

  ASSERT_TRUE(Restore(origin));
  const std::optional<uint64_t> frames_sliced = framehash::Run_In_Mixed_Slices(Run_Ticks);
  ASSERT_TRUE(frames_sliced.has_value()) << "a slice ran no tick";
  EXPECT_EQ(*frames_sliced, frames_ticked);
  EXPECT_EQ(Machine_Hash(), ticked);
}

// What the Plus pixel stage holds between ticks (the rows drawn and shown, their pens,
// the colour in flight) and where the monitor stands: the parts of the machine image
// that drawing several ticks at once could leave behind.
uint64_t Pixel_Stage_Hash() {
  const GateArrayState& g = Gate_Array;
  uint8_t bytes[80] = {};
  size_t n = 0;
  auto put = [&](const void* p, size_t size) {
    std::memcpy(bytes + n, p, size);
    n += size;
  };
  put(g.ASIC_Row_Drawn, 16);
  put(g.ASIC_Row_Shown, 16);
  put(g.Drawn_Pen, 8);
  put(&g.Sub_Pixel_Index, 1);
  put(&g.ASIC_Pixel_Colour, 2);
  put(&g.Pixel_Colour, 4);
  put(&g.Composite_Sync, 4);
  put(&Monitor.Tick_Count, 4);
  put(&Monitor.Pixel_Index, 4);
  return Fnv(bytes, n, Fnv_Start);
}

TEST(PlusRasterPixels, EverySliceEndsWithThePixelStageOfTheSameTicks) {
  // Slices of 17 ticks end at every phase of the microsecond and every sub-pixel in turn.
  constexpr uint32_t Slice_Ticks = 17;
  constexpr uint64_t Slices = Run_Ticks / Slice_Ticks;
  std::vector<uint64_t> ticked;
  ticked.reserve(Slices);
  ASSERT_TRUE(Start());
  const std::vector<uint8_t> origin = Image();
  uint8_t done = 0, frame = 0;
  uint16_t unknown = 0;
  for (uint64_t k = 0; k < Slices; ++k) {
    for (uint32_t i = 0; i < Slice_Ticks; ++i) Core_Execute_Emulation(&done, &frame, &unknown);
    ticked.push_back(Pixel_Stage_Hash());
  }
  ASSERT_TRUE(Restore(origin));
  done = frame = 0;
  unknown = 0;
  for (uint64_t k = 0; k < Slices; ++k) {
    for (uint32_t left = Slice_Ticks; left > 0;) left -= Core_Execute_Slice(left, &done, &frame, &unknown);
    ASSERT_EQ(Pixel_Stage_Hash(), ticked[k]) << "after " << (k + 1) * Slice_Ticks << " ticks";
  }
}

// Mode changes while the screen's pens are drawn: the CRTC's HSYNC is moved into the
// displayed characters (R2 = 20 of 40), and the program keeps asking for modes 2, 1, 0
// and 2 again at a pace that does not follow the line, so every kind of change falls
// on drawn bytes at the second HSYNC microsecond. A byte drawn through a change does
// not show the colours of its pens, so the next byte start must not take its half row
// as it stands.
std::vector<uint8_t> Mode_Change_Program() {
  std::vector<uint8_t> code = plustest::Unlock_And_Open_Page();
  auto put = [&code](std::initializer_list<uint8_t> bytes) { code.insert(code.end(), bytes); };
  auto jump = [&code](uint8_t opcode, size_t target) {
    code.push_back(opcode);
    code.push_back(static_cast<uint8_t>(static_cast<int>(target) - static_cast<int>(code.size() + 1)));
  };
  put({0x21, 0x00, 0x64});              // LD HL,#6400: sixteen different pen colours
  const size_t pens = code.size();
  put({0x7D, 0x07, 0x07, 0xAD, 0x77, 0x2C, 0x7D, 0xFE, 0x20});  // LD A,L ; RLCA ; RLCA ; XOR L ; LD (HL),A ; INC L ; LD A,L ; CP #20
  jump(0x20, pens);                                             // JR NZ,pens
  put({0x01, 0x02, 0xBC, 0xED, 0x49});  // LD BC,#BC02 ; OUT (C),C
  put({0x01, 0x14, 0xBD, 0xED, 0x49});  // LD BC,#BD14 ; OUT (C),C  (R2 = 20)
  put({0x21, 0x00, 0xC0});              // LD HL,#C000
  const size_t fill = code.size();
  put({0x7D, 0xAC, 0x77, 0x23, 0x7C, 0xB7});  // LD A,L ; XOR H ; LD (HL),A ; INC HL ; LD A,H ; OR A
  jump(0x20, fill);                           // JR NZ,fill
  put({0x06, 0x7F});                          // LD B,#7F
  const size_t loop = code.size();
  const uint8_t modes[4] = {0x8A, 0x89, 0x88, 0x8A};  // modes 2, 1, 0, 2; ROMs as they were
  const uint8_t waits[4] = {3, 7, 2, 5};
  for (int m = 0; m < 4; ++m) {
    put({0x3E, modes[m], 0xED, 0x79});  // LD A,mode ; OUT (C),A
    put({0x16, waits[m]});              // LD D,wait
    const size_t pad = code.size();
    put({0x15});      // DEC D
    jump(0x20, pad);  // JR NZ,pad
  }
  jump(0x18, loop);
  return code;
}

TEST(PlusRasterPixels, ModeChangesOnDrawnBytesKeepTheirPixelsInSlicesAndTicks) {
  constexpr uint32_t Slice_Ticks = 17;
  constexpr uint64_t Slices = Run_Ticks / Slice_Ticks;
  Monitor_Construct(&Monitor);
  std::memset(Frame_Buffer, 0, sizeof Frame_Buffer);
  std::memset(Frame_Back_Buffer, 0, sizeof Frame_Back_Buffer);
  ASSERT_TRUE(plustest::Start_Plus_With_Program(Mode_Change_Program()));
  const std::vector<uint8_t> origin = Image();
  uint8_t done = 0, frame = 0;
  uint16_t unknown = 0;
  std::vector<uint64_t> ticked;
  ticked.reserve(Slices);
  std::set<uint8_t> modes;
  uint64_t drawn_changes = 0;  // ticks drawn through a mode change
  for (uint64_t k = 0; k < Slices; ++k) {
    for (uint32_t i = 0; i < Slice_Ticks; ++i) {
      Core_Execute_Emulation(&done, &frame, &unknown);
      drawn_changes += Gate_Array.Transition_Active & Gate_Array.DISPEN_Latched;
    }
    ticked.push_back(Pixel_Stage_Hash());
    modes.insert(static_cast<uint8_t>(Gate_Array.Mode));
  }
  const uint64_t machine = Machine_Hash();
  const uint64_t front = Front_Hash();
  EXPECT_GT(drawn_changes, 1000u) << "mode changes must fall on drawn bytes";
  EXPECT_EQ(modes.size(), 3u) << "the program must go through modes 0, 1 and 2";

  // Slices of 17 ticks: each holds two byte starts, at every phase in turn.
  ASSERT_TRUE(Restore(origin));
  done = frame = 0;
  unknown = 0;
  for (uint64_t k = 0; k < Slices; ++k) {
    for (uint32_t left = Slice_Ticks; left > 0;) left -= Core_Execute_Slice(left, &done, &frame, &unknown);
    ASSERT_EQ(Pixel_Stage_Hash(), ticked[k]) << "after " << (k + 1) * Slice_Ticks << " ticks";
  }
  EXPECT_EQ(Machine_Hash(), machine);

  // Long slices: whole lines of bytes one after the other.
  ASSERT_TRUE(Restore(origin));
  const std::optional<uint64_t> frames_sliced = framehash::Run_In_Mixed_Slices(Slices * Slice_Ticks);
  ASSERT_TRUE(frames_sliced.has_value()) << "a slice ran no tick";
  EXPECT_EQ(Machine_Hash(), machine);
  EXPECT_EQ(Front_Hash(), front);
}

// A machine image asked for while the machine runs is taken at the next instruction
// end, inside a slice: it must be the image of that tick.
TEST(PlusRasterPixels, AnImageTakenInsideASliceIsTheImageOfItsTick) {
  const uint32_t size = Core_Get_Internal_Data_Size();
  // Requests every 3001 ticks, so they meet every phase and sub-pixel.
  constexpr uint64_t Every = 3001;
  constexpr uint64_t Requests = Run_Ticks / Every - 1;
  std::vector<std::vector<uint8_t>> ticked;
  ASSERT_TRUE(Start());
  const std::vector<uint8_t> origin = Image();
  uint8_t done = 0, frame = 0;
  uint16_t unknown = 0;
  std::vector<uint8_t> image(size);
  uint64_t ticks = 0;
  for (uint64_t k = 0; k < Requests; ++k) {
    for (; ticks < (k + 1) * Every; ++ticks) Core_Execute_Emulation(&done, &frame, &unknown);
    Core_Get_Internal_Data(image.data(), size, 1);
    for (int i = 0; i < 200 && Core_Internal_Data_Pending(); ++i, ++ticks) {
      Core_Execute_Emulation(&done, &frame, &unknown);
    }
    ASSERT_FALSE(Core_Internal_Data_Pending());
    ticked.push_back(image);
  }
  ASSERT_TRUE(Restore(origin));
  done = frame = 0;
  unknown = 0;
  uint64_t run = 0;
  for (uint64_t k = 0; k < Requests; ++k) {
    // Up to the request, in slices that end inside bytes.
    for (const uint64_t until = (k + 1) * Every; run < until;) {
      run += Core_Execute_Slice(static_cast<uint32_t>(std::min<uint64_t>(37, until - run)), &done, &frame, &unknown);
    }
    std::fill(image.begin(), image.end(), 0);
    Core_Get_Internal_Data(image.data(), size, 1);
    // Until the instruction end (a slice also ends at a frame's end).
    for (int i = 0; i < 4 && Core_Internal_Data_Pending(); ++i) run += Core_Execute_Slice(100, &done, &frame, &unknown);
    ASSERT_FALSE(Core_Internal_Data_Pending());
    ASSERT_TRUE(image == ticked[k]) << "image " << k;
    // Back onto the tick grid of the requests.
    ASSERT_LT(run, (k + 2) * Every);
  }
}

}  // namespace
