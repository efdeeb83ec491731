// Registers written in the middle of a line or a frame, on each of types 0, 1 and 2, as
// expected pin timelines. Each case starts from the firmware's screen at a frame's first
// character; line L character H is microsecond L * 64 + H. `waiting` = 1 is an OUT whose
// write counts at the character's start, 0 one that lands later in the character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/chips/crtc.h"
#include "tests/core/chips/crtc_rig.h"

using crtc_test::At;
using crtc_test::Edge;
using crtc_test::FirmwareRig;
using crtc_test::Frame;
using crtc_test::Line;
using crtc_test::Pin;

namespace {

struct Write {
  uint8_t type;
  uint64_t at;
  uint8_t reg, value;
  uint32_t waiting;
};

std::string Name(const Write& w) {
  return "type " + std::to_string(w.type) + " R" + std::to_string(w.reg) + "=" + std::to_string(w.value) +
         " at line " + std::to_string(w.at / Line) + " char " + std::to_string(w.at % Line) +
         (w.waiting ? " (early)" : " (late)");
}

}  // namespace

TEST(CrtcWrites, R0ChangesTheLineLength) {
  struct Case {
    Write w;
    std::vector<uint64_t> line_starts;  // the first three from line 5 on
  };
  const Case cases[] = {
      // A shorter line from the next character on.
      {{0, At(5, 10), 0, 31, 1}, {At(5, 0), At(5, 32), At(5, 64)}},
      {{1, At(5, 10), 0, 31, 1}, {At(5, 0), At(5, 32), At(5, 64)}},
      {{2, At(5, 10), 0, 31, 1}, {At(5, 0), At(5, 32), At(5, 64)}},
      // Written below the character counter: it runs on to 255, wraps, then meets R0.
      {{0, At(5, 30), 0, 20, 1}, {At(5, 0), At(5, 277), At(5, 298)}},
      {{1, At(5, 30), 0, 20, 1}, {At(5, 0), At(5, 277), At(5, 298)}},
      {{2, At(5, 30), 0, 20, 1}, {At(5, 0), At(5, 277), At(5, 298)}},
      // Written on the line-end character: type 1 with an early write takes it at once
      // and the line runs on to 70; otherwise the line ends and the next one is 71 long.
      {{1, At(6, 0), 0, 70, 1}, {At(5, 0), At(6, 7), At(6, 78)}},
      {{1, At(6, 0), 0, 70, 0}, {At(5, 0), At(6, 0), At(6, 71)}},
      {{0, At(6, 0), 0, 70, 1}, {At(5, 0), At(6, 0), At(6, 71)}},
      {{2, At(6, 0), 0, 70, 1}, {At(5, 0), At(6, 0), At(6, 71)}},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(k.w.type);
    rig.Write_At(k.w.at, k.w.reg, k.w.value, k.w.waiting);
    rig.Run_To(At(12, 0));
    auto starts = rig.Line_Starts(At(5, 0));
    starts.resize(3);
    EXPECT_EQ(starts, k.line_starts) << Name(k.w);
  }
}

TEST(CrtcWrites, R4ChangesTheFrameLength) {
  struct Case {
    Write w;
    uint64_t frame_lines;
  };
  const Case cases[] = {
      // Mid-frame: the frame ends after row 20.
      {{0, At(100, 10), 4, 20, 1}, 21 * 8},
      {{1, At(100, 10), 4, 20, 1}, 21 * 8},
      {{2, At(100, 10), 4, 20, 1}, 21 * 8},
      // On the frame's last line, second character: every type still sees the new total.
      {{0, At(311, 1), 4, 39, 1}, 320},
      {{1, At(311, 1), 4, 39, 1}, 320},
      {{2, At(311, 1), 4, 39, 1}, 320},
      // Later on that line type 0 has already decided the frame ends; 1 and 2 have not.
      {{0, At(311, 10), 4, 39, 1}, 312},
      {{1, At(311, 10), 4, 39, 1}, 320},
      {{2, At(311, 10), 4, 39, 1}, 320},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(k.w.type);
    rig.Write_At(k.w.at, k.w.reg, k.w.value, k.w.waiting);
    rig.Run_To(Frame + 10 * Line);
    EXPECT_EQ(rig.Next_Frame_Start(), k.frame_lines * Line) << Name(k.w);
  }
}

TEST(CrtcWrites, R5AddsAdjustLines) {
  struct Case {
    Write w;
    uint64_t frame_lines;
    uint8_t adjust_ra;  // raster address on the third adjust line
  };
  const Case cases[] = {
      {{0, At(100, 10), 5, 4, 1}, 316, 2},
      {{1, At(100, 10), 5, 4, 1}, 316, 2},
      {{2, At(100, 10), 5, 4, 1}, 317, 2},  // type 2 counts to R5 + 1
  };
  for (const Case& k : cases) {
    FirmwareRig rig(k.w.type);
    rig.Write_At(k.w.at, k.w.reg, k.w.value, k.w.waiting);
    rig.Run_To(Frame + 10 * Line);
    EXPECT_EQ(rig.Next_Frame_Start(), k.frame_lines * Line) << Name(k.w);
    EXPECT_EQ(rig.At(At(314, 3)).ra, k.adjust_ra) << Name(k.w);
    EXPECT_EQ(rig.At(At(314, 3)).vcc, 39) << Name(k.w);
    // Adjust lines continue the addresses after the last row.
    EXPECT_EQ(rig.At(At(314, 3)).ma, 0x3000 + 39 * 40 + 3) << Name(k.w);
  }
}

TEST(CrtcWrites, R6EndsTheDisplay) {
  struct Case {
    Write w;
    std::vector<Edge> dispen;  // in [At(50, 0), Frame)
  };
  const Case cases[] = {
      // R6 = the current row: the display stops from the next character.
      {{0, At(50, 10), 6, 6, 1}, {{At(50, 0), 0, 1}, {At(50, 11), 0, 0}}},
      {{1, At(50, 10), 6, 6, 1}, {{At(50, 0), 0, 1}, {At(50, 11), 0, 0}}},
      {{2, At(50, 10), 6, 6, 1}, {{At(50, 0), 0, 1}, {At(50, 11), 0, 0}}},
      // R6 = a later row: 80 lines of display instead of 200.
      {{0, At(50, 10), 6, 10, 1},
       {{At(50, 0), 0, 1}, {At(50, 40), 0, 0}, {At(79, 0), 0, 1}, {At(79, 40), 0, 0}}},
      {{1, At(50, 10), 6, 10, 1},
       {{At(50, 0), 0, 1}, {At(50, 40), 0, 0}, {At(79, 0), 0, 1}, {At(79, 40), 0, 0}}},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(k.w.type);
    rig.Write_At(k.w.at, k.w.reg, k.w.value, k.w.waiting);
    rig.Run_To(Frame + 1);
    auto d = rig.Edges(Pin::DISPEN, At(50, 0), Frame);
    if (d.size() > 4) d.erase(d.begin() + 2, d.end() - 2);  // keep the first and last line
    EXPECT_EQ(d, k.dispen) << Name(k.w);
    EXPECT_EQ(rig.At(Frame).dispen, 1) << Name(k.w);  // back at the next frame
  }
}

TEST(CrtcWrites, R6ZeroOnTheFirstLine) {
  struct Case {
    uint8_t type;
    int low_half, high_half;  // characters of line 0 with DISPEN 1 at phase 0 and at phase 8
  };
  // Types 0 and 2 keep the display of line 0 in the high clock half only; type 1 stops at
  // once. From line 1 nothing is shown.
  const Case cases[] = {{0, 6, 40}, {1, 5, 5}, {2, 6, 40}};
  for (const Case& k : cases) {
    FirmwareRig rig(k.type);
    rig.Write_At(At(0, 5), 6, 0);
    rig.Run_To(Frame + Line);
    int low = 0, high = 0;
    for (uint64_t t = 0; t < Line; ++t) {
      low += rig.At(t, 0).dispen;
      high += rig.At(t, 8).dispen;
    }
    EXPECT_EQ(low, k.low_half) << "type " << int(k.type);
    EXPECT_EQ(high, k.high_half) << "type " << int(k.type);
    EXPECT_TRUE(rig.Edges(Pin::DISPEN, Line, Frame).empty()) << "type " << int(k.type);
  }
}

TEST(CrtcWrites, R7StartsVsyncMidRow) {
  struct Case {
    Write w;
    std::vector<Edge> vsync;  // in the frame written in
  };
  const uint64_t w = At(84, 20);  // row 10, raster 4
  const Case cases[] = {
      // Type 0: held low for the written character, rises at the next; R3 gives 8 lines.
      {{0, w, 7, 10, 1}, {{w + 1, 0, 1}, {At(93, 0), 0, 0}}},
      {{0, w, 7, 10, 0}, {{w + 1, 0, 1}, {At(93, 0), 0, 0}}},
      // Too early in the line for type 0: no VSYNC in this frame.
      {{0, At(84, 1), 7, 10, 1}, {}},
      // Type 1: at once with the line count at 1; phase 0 when early, phase 4 when late.
      {{1, w, 7, 10, 1}, {{w, 0, 1}, {At(100, 0), 0, 0}}},
      {{1, w, 7, 10, 0}, {{w, 4, 1}, {At(100, 0), 0, 0}}},
      {{1, At(84, 1), 7, 10, 1}, {{At(84, 1), 0, 1}, {At(100, 0), 0, 0}}},
      // Type 2: at once, 16 whole lines counted after the written one.
      {{2, w, 7, 10, 1}, {{w, 0, 1}, {At(101, 0), 0, 0}}},
      {{2, w, 7, 10, 0}, {{w, 4, 1}, {At(101, 0), 0, 0}}},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(k.w.type);
    rig.Write_At(k.w.at, k.w.reg, k.w.value, k.w.waiting);
    rig.Run_To(Frame + 1);
    EXPECT_EQ(rig.Edges(Pin::VSYNC, 0, Frame), k.vsync) << Name(k.w);
  }
}

TEST(CrtcWrites, R9ChangesTheRowHeight) {
  struct Case {
    Write w;
    uint64_t frame_lines;
    uint64_t vsync_line;  // line of row 30
  };
  const Case cases[] = {
      // Row 6 ends at raster 3, then 32 rows of 4 lines.
      {{0, At(50, 10), 9, 3, 1}, 52 + 32 * 4, 52 + 23 * 4},
      {{1, At(50, 10), 9, 3, 1}, 52 + 32 * 4, 52 + 23 * 4},
      {{2, At(50, 10), 9, 3, 1}, 52 + 32 * 4, 52 + 23 * 4},
      // On a row's last raster: the row goes on to raster 15.
      {{0, At(55, 10), 9, 15, 1}, 64 + 32 * 16, 64 + 23 * 16},
      {{1, At(55, 10), 9, 15, 1}, 64 + 32 * 16, 64 + 23 * 16},
      {{2, At(55, 10), 9, 15, 1}, 64 + 32 * 16, 64 + 23 * 16},
      // On the frame's last line, second character: the last row gets one more raster.
      {{0, At(311, 1), 9, 8, 1}, 313, 240},
      {{1, At(311, 1), 9, 8, 1}, 313, 240},
      {{2, At(311, 1), 9, 8, 1}, 313, 240},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(k.w.type);
    rig.Write_At(k.w.at, k.w.reg, k.w.value, k.w.waiting);
    rig.Run_To(k.frame_lines * Line + 10);
    EXPECT_EQ(rig.Next_Frame_Start(), k.frame_lines * Line) << Name(k.w);
    const auto v = rig.Edges(Pin::VSYNC, 0, k.frame_lines * Line);
    ASSERT_FALSE(v.empty()) << Name(k.w);
    // Type 2 raises VSYNC on the last character of the line before.
    EXPECT_EQ(v[0].us, k.vsync_line * Line - (k.w.type == 2 ? 1 : 0)) << Name(k.w);
  }
}

TEST(CrtcWrites, R12R13DuringTheFrame) {
  struct Case {
    Write w;
    uint16_t ma_line7, ma_line8, ma_next_frame;
  };
  const Case cases[] = {
      // Type 1 reloads the start address at new lines of row 0 except its last raster.
      {{1, At(6, 10), 12, 0x20, 1}, 0x3000, 0x3028, 0x2000},
      {{1, At(5, 10), 12, 0x20, 1}, 0x2000, 0x2028, 0x2000},
      {{1, At(5, 10), 13, 0x80, 1}, 0x3080, 0x30A8, 0x3080},
      {{0, At(5, 10), 12, 0x20, 1}, 0x3000, 0x3028, 0x2000},
      {{2, At(5, 10), 12, 0x20, 1}, 0x3000, 0x3028, 0x2000},
      // Written in row 1: no type shows it before the next frame.
      {{1, At(9, 10), 12, 0x20, 1}, 0x3000, 0x3028, 0x2000},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(k.w.type);
    rig.Write_At(k.w.at, k.w.reg, k.w.value, k.w.waiting);
    rig.Run_To(Frame + 1);
    EXPECT_EQ(rig.At(At(7, 0)).ma, k.ma_line7) << Name(k.w);
    EXPECT_EQ(rig.At(At(8, 0)).ma, k.ma_line8) << Name(k.w);
    EXPECT_EQ(rig.At(Frame).ma, k.ma_next_frame) << Name(k.w);
  }
}

TEST(CrtcWrites, R2R3MoveHsyncEdges) {
  struct Case {
    Write w;
    std::vector<Edge> hsync;  // on line 10
  };
  const uint64_t l = At(10, 0);
  const Case cases[] = {
      // R2 = the current character: at the boundary when early, at phase 4 when late.
      {{0, l + 20, 2, 20, 1}, {{l + 20, 0, 1}, {l + 34, 0, 0}}},
      {{0, l + 20, 2, 20, 0}, {{l + 20, 4, 1}, {l + 34, 0, 0}}},
      {{1, l + 20, 2, 20, 1}, {{l + 20, 1, 1}, {l + 34, 1, 0}}},
      {{1, l + 20, 2, 20, 0}, {{l + 20, 4, 1}, {l + 34, 1, 0}}},
      {{2, l + 20, 2, 20, 1}, {{l + 20, 0, 1}, {l + 34, 0, 0}}},
      {{2, l + 20, 2, 20, 0}, {{l + 20, 4, 1}, {l + 34, 0, 0}}},
      // R3 shortened to the running count: the HSYNC ends in this character.
      {{0, l + 51, 3, 0x85, 1}, {{l + 46, 0, 1}, {l + 51, 0, 0}}},
      {{0, l + 51, 3, 0x85, 0}, {{l + 46, 0, 1}, {l + 51, 4, 0}}},
      {{1, l + 51, 3, 0x85, 1}, {{l + 46, 1, 1}, {l + 51, 1, 0}}},
      {{2, l + 51, 3, 0x85, 0}, {{l + 46, 0, 1}, {l + 51, 4, 0}}},
      // Type 1: width 0 stops a running HSYNC at once.
      {{1, l + 50, 3, 0x80, 0}, {{l + 46, 1, 1}, {l + 50, 1, 0}}},
      // Widened while running: it lasts the new width.
      {{0, l + 50, 3, 0x8F, 1}, {{l + 46, 0, 1}, {l + 61, 0, 0}}},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(k.w.type);
    rig.Write_At(k.w.at, k.w.reg, k.w.value, k.w.waiting);
    rig.Run_To(At(12, 0));
    EXPECT_EQ(rig.Edges(Pin::HSYNC, l, l + Line), k.hsync) << Name(k.w);
  }
}

TEST(CrtcWrites, HsyncEndMeetingR2PerType) {
  // R2 moved to where the running HSYNC ends (character 60 of line 10).
  struct Case {
    uint8_t type;
    std::vector<Edge> hsync;  // from line 10 character 0 to line 11 character 40
  };
  const uint64_t l = At(10, 0);
  const uint64_t n = At(11, 0);
  const Case cases[] = {
      // Type 0 stops; the next HSYNC is line 11's at character 60.
      {0, {{l + 46, 0, 1}, {l + 60, 0, 0}}},
      // Type 1 drops the pin at phase 1 and raises it again at phase 2 for 14 more.
      {1, {{l + 46, 1, 1}, {l + 60, 1, 0}, {l + 60, 2, 1}, {n + 10, 1, 0}}},
      // Type 2 goes straight on.
      {2, {{l + 46, 0, 1}, {n + 10, 0, 0}}},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(k.type);
    rig.Write_At(l + 50, 2, 60);
    rig.Run_To(At(12, 0));
    EXPECT_EQ(rig.Edges(Pin::HSYNC, l, n + 40), k.hsync) << "type " << int(k.type);
  }
}

TEST(CrtcWrites, TypeTwoVsyncStartedInsideHsyncStaysOffThePin) {
  struct Case {
    uint64_t first_at;  // R7 = 10 written at this microsecond of row 10
    uint64_t second_at;  // R7 = 12 written here, while in row 12
    std::vector<Edge> vsync;
  };
  const Case cases[] = {
      // First write inside the HSYNC (characters 46..59): counted 16 lines but never
      // shown, and it keeps the second write from starting another one.
      {At(84, 50), At(96, 10), {}},
      // First write outside the HSYNC: shown; the second is refused the same way.
      {At(84, 20), At(96, 10), {{At(84, 20), 0, 1}, {At(101, 0), 0, 0}}},
      // Second write after the hidden VSYNC's 16 lines: that one shows.
      {At(84, 50), At(101, 10), {}},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(2);
    rig.Write_At(k.first_at, 7, 10);
    const uint8_t row = static_cast<uint8_t>(k.second_at / Line / 8);
    rig.Write_At(k.second_at, 7, row);
    rig.Run_To(Frame + 1);
    auto expected = k.vsync;
    if (k.second_at == At(101, 10)) {
      expected = {{At(101, 10), 0, 1}, {At(118, 0), 0, 0}};
    }
    EXPECT_EQ(rig.Edges(Pin::VSYNC, 0, Frame), expected) << "first at " << k.first_at;
  }
}

TEST(CrtcWrites, R4OnTheFrameLastCharacterWithAdjust) {
  struct Case {
    uint8_t type;
    uint8_t r5;
    uint64_t frame_lines;
  };
  // R4 = 39 written on the last character of the last line. Type 1 keeps the vertical
  // adjust it had decided when R5 != 0; type 0 decided at the line's start; type 2 rereads
  // R4 and runs row 39, then its R5 + 1 adjust lines.
  const Case cases[] = {
      {0, 2, 314}, {1, 2, 314}, {2, 2, 323}, {0, 0, 312}, {1, 0, 320}, {2, 0, 320},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(k.type, {{5, k.r5}});
    rig.Write_At(At(311, 63), 4, 39);
    rig.Run_To(Frame + 12 * Line);
    EXPECT_EQ(rig.Next_Frame_Start(), k.frame_lines * Line) << "type " << int(k.type) << " R5 " << int(k.r5);
  }
}

TEST(CrtcWrites, R9LeavingTheLastRasterAfterR1) {
  struct Case {
    uint8_t type;
    uint16_t ma_line8, ma_line9;
  };
  // R9 = 8 written on row 0's last raster after HCC = R1. Type 1 has already taken the next
  // row's address: line 8 starts there and row 1 (from line 9) one step further.
  const Case cases[] = {{0, 0x3000, 0x3028}, {1, 0x3028, 0x3050}, {2, 0x3000, 0x3028}};
  for (const Case& k : cases) {
    FirmwareRig rig(k.type);
    rig.Write_At(At(7, 50), 9, 8);
    rig.Run_To(At(12, 0));
    EXPECT_EQ(rig.At(At(8, 0)).ma, k.ma_line8) << "type " << int(k.type);
    EXPECT_EQ(rig.At(At(8, 0)).vcc, 0) << "type " << int(k.type);
    EXPECT_EQ(rig.At(At(9, 0)).ma, k.ma_line9) << "type " << int(k.type);
  }
}

TEST(CrtcWrites, TypeOneR5OnLineEndReloadsTheStartAddress) {
  struct Case {
    uint8_t type;
    uint8_t version;
    uint16_t ma_row7;
  };
  // R12 changed mid-frame, then R5 (0 -> 4) written on the last character of a line that
  // is not the row's last: type 1 restarts from R12/R13 at the row's end, variant B not.
  const Case cases[] = {
      {1, 0, 0x2000}, {1, 1, 0x3000 + 7 * 40}, {0, 0, 0x3000 + 7 * 40}, {2, 0, 0x3000 + 7 * 40}};
  for (const Case& k : cases) {
    core::CRTC_Version = k.version;
    FirmwareRig rig(k.type);
    rig.Write_At(At(20, 10), 12, 0x20);
    rig.Write_At(At(50, 63), 5, 4);
    rig.Run_To(At(60, 0));
    EXPECT_EQ(rig.At(At(56, 0)).ma, k.ma_row7) << "type " << int(k.type) << " version " << int(k.version);
    EXPECT_EQ(rig.At(At(55, 0)).ma, 0x3000 + 6 * 40) << "type " << int(k.type);
    core::CRTC_Version = 0;
  }
}
