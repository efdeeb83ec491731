// The counting rules of CRTC types 3 and 4 that programs reach only by unusual settings or
// writes: the vertical adjust, R1 = 0 on a line's last character, the type 3 R4 latch,
// sync-and-video, a split armed at a frame start, a VSYNC running into a new VSYNC row and
// the character blanked ahead of the VSYNC row. Each case starts at a frame's first
// character of the firmware's screen; line L character H is microsecond L * 64 + H.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/chips/crtc.h"
#include "tests/core/chips/crtc_rig.h"

using crtc_test::At;
using crtc_test::Count;
using crtc_test::Edge;
using crtc_test::FirmwareRig;
using crtc_test::Frame;
using crtc_test::Line;
using crtc_test::Pin;

namespace {

// The firmware's screen on type 3 or 4, from the first frame whose registers were latched
// all through (the frame the reset starts counts without them).
struct Rig34 : FirmwareRig {
  explicit Rig34(uint8_t type, std::initializer_list<std::pair<uint8_t, uint8_t>> extra = {})
      : FirmwareRig(type, extra) {
    Run(Frame);
    Sync_To_Frame();
  }
};

// Row and raster at character 5 of each line from `from` on.
std::vector<Count> Line_Counts(const crtc_test::Rig& rig, uint64_t from, size_t lines) {
  std::vector<Count> v;
  for (uint64_t l = from; l < from + lines; ++l) v.push_back(Count{rig.At(At(l, 5), 4).vcc, rig.At(At(l, 5), 4).vlc});
  return v;
}

}  // namespace

// R5 adds lines after the last row: the raster counts them from 0 while the row stays the
// last one, then the next frame starts.
TEST(CrtcType34Rules, VerticalAdjust) {
  for (uint8_t type = 3; type < 5; ++type) {
    Rig34 rig(type, {{5, 3}});
    rig.Run(2 * Frame);
    EXPECT_EQ(rig.Next_Frame_Start(), Frame + 3 * Line) << "type " << int(type);
    EXPECT_EQ(Line_Counts(rig, 310, 6), (std::vector<Count>{{38, 6}, {38, 7}, {38, 0}, {38, 1}, {38, 2}, {0, 0}}))
        << "type " << int(type);
  }
}

// R1 = 0 written on a line's last character: the next line shows nothing, and the display
// end that R1 = 0 brings on its first character, which still counts for the row just
// ending, steps that row by the old R1. R1 = 0 written a character earlier is a plain
// R1 = 0: the display end and start meet on the line's first character, where the start
// wins, and the ending row steps by 0 again.
// Any other R1 write takes the rule back: with a skew of 1 the next line's display starts
// on its second character, and R1 written back to 40 on its first lets it start.
TEST(CrtcType34Rules, R1ZeroOnTheLastCharacter) {
  struct Case {
    uint8_t r8;
    uint64_t at;       // R1 = 0 there
    uint64_t back;     // R1 = 40 there
    uint8_t dispen;    // line 16 (row 2's first), character 5
    uint16_t row2_ma;  // line 16, character 0 (0: not looked at)
  };
  const Case cases[] = {
      {0, At(15, 62), At(16, 10), 0, 0x3000 + 40 + 40},
      {0, At(15, 61), At(16, 10), 1, 0x3000 + 40},
      {0x10, At(15, 62), At(16, 10), 0, 0},
      {0x10, At(15, 62), At(16, 0), 1, 0},
  };
  for (uint8_t type = 3; type < 5; ++type) {
    for (const Case& k : cases) {
      Rig34 rig(type, {{8, k.r8}});
      rig.Write_At(k.at, 1, 0);
      rig.Run_To(k.back);
      rig.Out(1, 40);
      rig.Run_To(At(17, 0));
      const std::string name = "type " + std::to_string(type) + " R8 " + std::to_string(k.r8) + " at char " +
                               std::to_string(k.at % Line) + " back at " + std::to_string(k.back);
      EXPECT_EQ(rig.At(At(16, 5), 4).dispen, k.dispen) << name;
      if (k.row2_ma != 0) {
        EXPECT_EQ(rig.At(At(16, 0), 4).ma, k.row2_ma) << name;
      }
    }
  }
}

// Type 3: R4 written on the frame's last character with the processor's A13 at 0 counts at
// once (the frame goes on to the new R4); with A13 at 1, or on type 4, the frame ends there.
TEST(CrtcType34Rules, TypeThreeR4LatchWithA13Low) {
  struct Case {
    uint8_t type;
    uint32_t a13;
    bool goes_on;
  };
  const Case cases[] = {{3, 0, true}, {3, 1, false}, {4, 0, false}};
  for (const Case& k : cases) {
    Rig34 rig(k.type);
    rig.Run_To(At(311, 61));
    rig.Out(0, 4);
    rig.a13 = k.a13;
    rig.Out(1, 39);  // lands on character 63
    rig.a13 = 1;
    rig.Run_To(At(313, 0));
    EXPECT_EQ(rig.At(At(312, 5), 4).vcc, k.goes_on ? 39 : 0) << "type " << int(k.type) << " A13 " << k.a13;
  }
}

// Sync-and-video: the raster counts by two from the field's parity; with an odd R9 a row
// ends on raster R9 or R9 + 1 and the parity turns, so rows alternate four and five lines
// of a field.
TEST(CrtcType34Rules, SyncAndVideoCountsRastersByTwo) {
  for (uint8_t type = 3; type < 5; ++type) {
    Rig34 rig(type, {{8, 3}});
    rig.Run(2 * Frame);
    std::vector<uint8_t> vlc;
    for (uint64_t l = 0; l < 12; ++l) vlc.push_back(rig.At(At(l, 5), 4).vlc);
    const std::vector<uint8_t> odd = {1, 3, 5, 7, 0, 2, 4, 6, 8, 1, 3, 5};
    const std::vector<uint8_t> even = {0, 2, 4, 6, 8, 1, 3, 5, 7, 0, 2, 4};
    EXPECT_TRUE(vlc == odd || vlc == even) << "type " << int(type) << " " << testing::PrintToString(vlc);
    EXPECT_EQ(rig.At(At(4, 5), 4).vcc, 1) << "type " << int(type);
  }
}

// Type 3: a split line equal to the frame's last line number arms the split again at the
// frame's start, so the frame's second line starts from the split address.
TEST(CrtcType34Rules, TypeThreeSplitArmedAtTheFrameStart) {
  struct Case {
    uint8_t split_line;
    uint16_t line1_ma;
  };
  // R4 = 20: the last line is row 20 raster 7, ASIC line 167.
  const Case cases[] = {{167, 0x2000}, {166, 0x3000}};
  for (const Case& k : cases) {
    Rig34 rig(3, {{4, 20}, {7, 18}});
    rig.page[0x2801] = k.split_line;
    rig.page[0x2802] = 0x20;
    rig.page[0x2803] = 0x00;
    const uint64_t frame = 168 * Line;
    rig.Run(2 * frame + 2 * Line);
    const uint64_t start = rig.Next_Frame_Start(frame / 2);
    ASSERT_NE(start, 0u);
    EXPECT_EQ(rig.At(start, 4).ma, 0x3000) << "split line " << int(k.split_line);
    EXPECT_EQ(rig.At(start + Line, 4).ma, k.line1_ma) << "split line " << int(k.split_line);
  }
}

// A VSYNC whose last line ends where a new row equal to R7 (rewritten meanwhile) starts
// goes on for another VSYNC length. On the even field of interlace sync that matters: a
// VSYNC started afresh there would wait for the half line, so the pin would drop for half
// a line (VSYNCs of 7 lines here, so that one ends on row 31's first line).
TEST(CrtcType34Rules, VsyncGoesOnIntoANewVsyncRow) {
  for (uint8_t type = 3; type < 5; ++type) {
    Rig34 rig(type, {{8, 1}, {3, 0x7E}});
    // The field flips as the frame starts: the frame about to start is the even one when
    // the one ending was odd.
    if (rig.c.Odd_Field == 0) {
      rig.Run(Frame);
      rig.Sync_To_Frame();
    }
    ASSERT_EQ(rig.c.Odd_Field, 1u);
    rig.Write_At(At(242, 10), 7, 31);
    rig.Run_To(At(270, 0));
    const auto v = rig.Edges(Pin::VSYNC, At(239, 0), At(270, 0));
    ASSERT_EQ(v.size(), 2u) << "type " << int(type) << " " << testing::PrintToString(v);
    EXPECT_EQ(v[0].us, At(240, 31)) << "type " << int(type);
    EXPECT_EQ(v[1].us, At(255, 0)) << "type " << int(type);
  }
  struct Case {
    uint8_t r7;
    uint64_t lines;
  };
  const Case cases[] = {{31, 16}, {30, 8}};
  for (uint8_t type = 3; type < 5; ++type) {
    for (const Case& k : cases) {
      Rig34 rig(type);
      rig.Write_At(At(242, 10), 7, k.r7);
      rig.Run_To(At(280, 0));
      const auto v = rig.Edges(Pin::VSYNC, At(241, 0), At(280, 0));
      ASSERT_EQ(v.size(), 1u) << "type " << int(type) << " R7 " << int(k.r7);
      EXPECT_EQ(v[0].us, At(240 + k.lines, 0)) << "type " << int(type) << " R7 " << int(k.r7);
    }
  }
}

// The character blanked ahead of the VSYNC row (the last character of the row before it):
// none when that row ends the frame (R5 = 0), none on the even field of an interlaced
// frame, none in sync-and-video with an odd row and an odd R9.
TEST(CrtcType34Rules, BlankAheadOfTheVsyncRowAndItsExceptions) {
  struct Case {
    std::vector<std::pair<uint8_t, uint8_t>> regs;
    std::vector<int> per_frame;  // characters blanked ahead in each of two frames
  };
  const Case cases[] = {
      {{}, {1, 1}},
      {{{7, 39}}, {0, 0}},            // VSYNC row 39 would follow row 38, the frame's last
      {{{7, 39}, {5, 2}}, {1, 1}},    // ... unless the adjust follows
      {{{8, 1}}, {1, 0}},             // interlace sync: the odd field only (order found below)
      {{{8, 3}, {7, 30}}, {0, 0}},    // sync-and-video: row 29's rasters never meet R9 (odd) there
      {{{8, 3}, {7, 31}}, {1, 1}},    // row 30 even
  };
  for (uint8_t type = 3; type < 5; ++type) {
    for (const Case& k : cases) {
      Rig34 rig(type);
      for (auto [r, v] : k.regs) CRTC_Write_Register(&rig.c, r, v);
      rig.Run(Frame);
      rig.Sync_To_Frame();
      rig.Run(3 * Frame);
      const uint64_t second = rig.Next_Frame_Start();
      const uint64_t third = rig.Next_Frame_Start(second);
      ASSERT_NE(third, 0u);
      std::vector<int> got = {0, 0};
      for (uint64_t t = 0; t < third; ++t) got[t < second ? 0 : 1] += rig.At(t, 8).blank_ahead;
      std::vector<int> want = k.per_frame;
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want) << "type " << int(type) << " " << testing::PrintToString(k.regs);
    }
  }
}

// In sync-and-video entered in the middle of the odd field on an odd raster, an odd row
// counts the odd rasters and meets R9 (odd): the row before the VSYNC row then gets no
// blank ahead when its number is odd; an even row gets it.
TEST(CrtcType34Rules, NoBlankAheadAfterAnOddRowInSyncAndVideo) {
  struct Case {
    uint8_t r7;
    uint64_t entry_line;  // raster 1 of the row before R7's
    int blanks;
  };
  const Case cases[] = {{30, 233, 0}, {29, 225, 1}};
  for (uint8_t type = 3; type < 5; ++type) {
    for (const Case& k : cases) {
      Rig34 rig(type, {{8, 1}, {7, k.r7}});
      // The field flips as the frame starts: the frame about to start is the odd one when
      // the one ending was even.
      if (rig.c.Odd_Field != 0) {
        rig.Run(Frame);
        rig.Sync_To_Frame();
      }
      rig.Write_At(At(k.entry_line, 10), 8, 3);
      rig.Run_To(At(k.entry_line + 6, 0));
      int blanks = 0;
      for (uint64_t t = At(k.entry_line, 0); t < At(k.entry_line + 6, 0); ++t) blanks += rig.At(t, 8).blank_ahead;
      EXPECT_EQ(blanks, k.blanks) << "type " << int(type) << " R7 " << int(k.r7);
      EXPECT_EQ(rig.At(At(k.entry_line + 3, 5), 4).vlc, 7) << "type " << int(type) << " R7 " << int(k.r7);
    }
  }
}

// R0 written moves the half line with it: a VSYNC of the even field of an interlaced frame
// starts there (R0 = 55: lines of 56 characters, half line at character 27); the odd
// field's starts with its row.
TEST(CrtcType34Rules, R0WrittenMovesTheHalfLine) {
  for (uint8_t type = 3; type < 5; ++type) {
    Rig34 rig(type, {{8, 1}});
    rig.Write_At(At(0, 10), 0, 55);
    rig.Run(3 * Frame);
    std::set<uint8_t> rises;
    for (const Edge& e : rig.Edges(Pin::VSYNC, At(1, 0))) {
      if (e.level == 1) rises.insert(rig.At(e.us).hcc);
    }
    EXPECT_EQ(rises, (std::set<uint8_t>{0, 27})) << "type " << int(type);
  }
}

// R8 written in the middle of a frame: a skew of 3 blanks the display from the next
// character; a skew of 2 only delays it.
TEST(CrtcType34Rules, R8SkewThreeBlanksTheDisplay) {
  struct Case {
    uint8_t value;
    uint8_t dispen;  // line 100 character 12 and line 101 character 5
  };
  const Case cases[] = {{0x30, 0}, {0x20, 1}};
  for (uint8_t type = 3; type < 5; ++type) {
    for (const Case& k : cases) {
      Rig34 rig(type);
      rig.Write_At(At(100, 10), 8, k.value);
      rig.Run_To(At(102, 0));
      EXPECT_EQ(rig.At(At(100, 12), 4).dispen, k.dispen) << "type " << int(type) << " R8 " << int(k.value);
      EXPECT_EQ(rig.At(At(101, 5), 4).dispen, k.dispen) << "type " << int(type) << " R8 " << int(k.value);
    }
  }
}

// Sync-and-video entered or left in the middle of a row. Entering takes the field parity
// from the raster, so that the row still ends (R9 = 6, even: on raster 6 + parity);
// entered on the line's last character, the line starting there still counts by one, and
// the parity follows the raster of that line. Leaving with the raster past R9 (raster 8,
// R9 = 7) brings it back to R9 at once, and the row ends there.
TEST(CrtcType34Rules, SyncAndVideoEnteredOrLeftMidRow) {
  struct Case {
    uint64_t at;
    uint8_t r8;
    std::vector<Count> counts;  // at character 5 of the write's line and the next ones
  };
  const Case cases[] = {
      // Line 10: row 1, raster 3; rows of 7 lines (R9 = 6).
      {At(10, 62), 3, {{1, 3}, {1, 5}, {1, 7}, {2, 1}, {2, 3}}},
      {At(10, 63), 3, {{1, 3}, {1, 4}, {1, 6}, {2, 0}, {2, 2}}},
      {At(10, 10), 1, {{1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 0}}},  // not sync-and-video
  };
  for (uint8_t type = 3; type < 5; ++type) {
    for (const Case& k : cases) {
      Rig34 rig(type, {{9, 6}});
      rig.Write_At(k.at, 8, k.r8);
      const uint64_t line = k.at / Line;
      rig.Run_To(At(line + k.counts.size(), 0));
      EXPECT_EQ(Line_Counts(rig, line, k.counts.size()), k.counts)
          << "type " << int(type) << " R8 " << int(k.r8) << " at char " << k.at % Line;
    }
  }
  // Leaving: the line of raster 8 is found from the field the frame has.
  for (uint8_t type = 3; type < 5; ++type) {
    Rig34 rig(type, {{8, 3}});
    uint64_t line = 0;
    for (uint64_t l = 0; l < 12 && line == 0; ++l) {
      rig.Run_To(At(l, 6));
      if (rig.At(At(l, 5), 4).vlc == 8) line = l;
    }
    ASSERT_NE(line, 0u) << "type " << int(type);
    rig.Write_At(At(line, 20), 8, 0);
    rig.Run_To(At(line + 2, 0));
    EXPECT_EQ(rig.At(At(line, 21), 4).vlc, 7) << "type " << int(type);
    EXPECT_EQ(rig.At(At(line, 21), 4).ra & 31, 7) << "type " << int(type);
    EXPECT_EQ(rig.At(At(line + 1, 5), 4).vlc, 0) << "type " << int(type);
  }
}

// With R4 = R7 = 0 the even field's extra line (row 0, raster 0 again) carries on a VSYNC
// ending there as though it were a new VSYNC row, unless R7 was rewritten on the character
// before it (R7 changed to 1 earlier in the frame, back to 0 there).
TEST(CrtcType34Rules, VsyncCarriedOnByTheExtraLineUnlessR7Changed) {
  struct Case {
    bool rewritten;
    bool on_after;  // VSYNC still on at the extra line's character 5
  };
  const Case cases[] = {{false, true}, {true, false}};
  for (uint8_t type = 3; type < 5; ++type) {
    for (const Case& k : cases) {
      // One row of eight lines a frame, interlace sync, VSYNCs of 7 lines.
      Rig34 rig(type, {{4, 0}, {7, 0}, {8, 1}, {3, 0x7E}});
      if (rig.c.Odd_Field == 0) {
        rig.Run(8 * Line);
        rig.Sync_To_Frame();
      }
      ASSERT_EQ(rig.c.Odd_Field, 1u);  // the frame about to start is the even one
      if (k.rewritten) {
        rig.Write_At(At(2, 10), 7, 1);
        rig.Write_At(At(7, 63), 7, 0);
      }
      rig.Run_To(At(9, 0));
      EXPECT_EQ(rig.At(At(7, 5), 4).vsync, 1) << "type " << int(type) << " rewritten " << k.rewritten;
      EXPECT_EQ(rig.At(At(8, 5), 4).vcc, 0) << "type " << int(type);
      EXPECT_EQ(rig.At(At(8, 5), 4).vlc, 0) << "type " << int(type);
      EXPECT_EQ(rig.At(At(8, 5), 4).vsync, k.on_after ? 1 : 0) << "type " << int(type) << " rewritten " << k.rewritten;
    }
  }
}
