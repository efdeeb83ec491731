// The rare register-write rules of types 0, 1 and 2, each as a timeline of the counters
// or pins around the write. Each case starts from the firmware's screen at a frame's first
// character; line L character H is microsecond L * 64 + H (while R0 = 63). A write lands
// in the microsecond named, as an OUT whose write counts at the character's start.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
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

struct Write {
  uint64_t at;
  uint8_t reg, value;
};

// Row and raster counters at phase 0 of each microsecond from `from` to `to`.
std::vector<Count> Counts(const crtc_test::Rig& rig, uint64_t from, uint64_t to) {
  std::vector<Count> v;
  for (uint64_t t = from; t < to; ++t) v.push_back(Count{rig.At(t).vcc, rig.At(t).vlc});
  return v;
}

std::string Name(uint8_t type, const std::vector<Write>& writes) {
  std::string s = "type " + std::to_string(type);
  for (const Write& w : writes) {
    s += ", R" + std::to_string(w.reg) + "=" + std::to_string(w.value) + " at " + std::to_string(w.at / Line) + ":" +
         std::to_string(w.at % Line);
  }
  return s;
}

void Apply(FirmwareRig& rig, const std::vector<Write>& writes) {
  for (const Write& w : writes) rig.Write_At(w.at, w.reg, w.value);
}

}  // namespace

// Type 0 with two-character lines: R0 rewritten on a line's second character while the
// raster is the row's last moves the row on at once; the line end then moves it again.
TEST(CrtcRareWrites, TypeZeroR0OneRewrittenOnTheSecondCharacter) {
  struct Case {
    uint8_t r5;
    std::vector<Write> writes;  // the first makes lines two characters long
    uint64_t from;
    std::vector<Count> counts;  // from `from` on, one per microsecond
  };
  const Case cases[] = {
      // Row 1's last raster (line 10 from character 10 on): row 2 at once, row 3 at the
      // next line.
      {0, {{At(10, 0), 0, 1}, {At(10, 11), 0, 1}}, At(10, 10), {{1, 7}, {2, 7}, {3, 0}, {3, 0}}},
      // Not the last raster: nothing moves.
      {0, {{At(10, 0), 0, 1}, {At(10, 9), 0, 1}}, At(10, 8), {{1, 6}, {1, 6}, {1, 7}, {1, 7}}},
      // The frame's last row: the vertical adjust starts there (2 lines), then a frame.
      {2,
       {{At(304, 0), 0, 1}, {At(304, 15), 0, 1}},
       At(304, 14),
       {{38, 7}, {39, 7}, {39, 8}, {39, 8}, {0, 0}, {0, 0}}},
      // ... and with R5 = 0 the frame starts there.
      {0, {{At(304, 0), 0, 1}, {At(304, 15), 0, 1}}, At(304, 14), {{38, 7}, {0, 0}, {0, 1}, {0, 1}}},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(0, {{5, k.r5}});
    Apply(rig, k.writes);
    rig.Run_To(k.from + k.counts.size() + 1);
    EXPECT_EQ(Counts(rig, k.from, k.from + k.counts.size()), k.counts) << Name(0, k.writes) << " R5 " << int(k.r5);
  }
}

// Type 0: R0 set to 0 on a line-end character stops the lines (every character is a
// line end that starts none); when the raster is the row's last the row still moves on
// once, in the next character, the raster staying.
TEST(CrtcRareWrites, TypeZeroR0SetToZero) {
  struct Case {
    Write w;
    std::vector<Count> counts;  // from the write on
  };
  const Case cases[] = {
      {{At(15, 0), 0, 0}, {{1, 7}, {2, 7}, {2, 7}, {2, 7}, {2, 7}}},
      {{At(14, 0), 0, 0}, {{1, 6}, {1, 6}, {1, 6}, {1, 6}, {1, 6}}},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(0);
    rig.Write_At(k.w.at, k.w.reg, k.w.value);
    rig.Run_To(k.w.at + 200);
    EXPECT_EQ(Counts(rig, k.w.at, k.w.at + k.counts.size()), k.counts) << Name(0, {k.w});
    EXPECT_EQ(rig.At(k.w.at + 199).vcc, k.counts.back().vcc) << Name(0, {k.w});
    EXPECT_EQ(rig.At(k.w.at + 199).hcc, 0) << Name(0, {k.w});
  }
}

// In interlace sync-and-video both short-line rules look at the interlace raster: with
// R9 = 7 a row's last line is raster 6 or 7, VLC 3 (rows of four lines a field).
TEST(CrtcRareWrites, TypeZeroShortLineRulesInSyncAndVideo) {
  struct Case {
    std::vector<Write> writes;
    uint64_t from;
    std::vector<Count> counts;
  };
  const Case cases[] = {
      // R0 = 1 from line 9 (row 2, VLC 1); rewritten on VLC 3's second character.
      {{{At(9, 0), 0, 1}, {At(9, 5), 0, 1}}, At(9, 4), {{2, 3}, {3, 3}, {4, 0}, {4, 0}}},
      // R0 = 0 on line 11's start (row 2, VLC 3).
      {{{At(11, 0), 0, 0}}, At(11, 0), {{2, 3}, {3, 3}, {3, 3}, {3, 3}}},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(0, {{8, 3}});
    Apply(rig, k.writes);
    rig.Run_To(k.from + k.counts.size() + 1);
    EXPECT_EQ(Counts(rig, k.from, k.from + k.counts.size()), k.counts) << Name(0, k.writes);
  }
}

// The row moved on by that rule is a new row: VSYNC starts on it at once.
TEST(CrtcRareWrites, TypeZeroR0OneRuleStartsTheVsyncRow) {
  FirmwareRig rig(0);
  rig.Write_At(At(232, 0), 0, 1);  // row 29, two-character lines
  rig.Write_At(At(232, 15), 0, 1);  // its last raster's second character
  rig.Run_To(At(233, 0));
  const auto v = rig.Edges(Pin::VSYNC, At(232, 0), At(233, 0));
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(v.front(), (Edge{At(232, 15), 0, 1}));
  EXPECT_EQ(rig.At(At(232, 15)).vcc, 30);
}

// Type 0: a non-zero R5 landing on a line's third character gives the vertical adjust one
// more line, in the frame it was written in only. Types 1 and 2 know no such rule.
TEST(CrtcRareWrites, TypeZeroR5OnTheThirdCharacter) {
  struct Case {
    uint8_t type;
    uint8_t r5;  // programmed before the frame
    Write w;
    uint64_t frame_lines, next_frame_lines;
  };
  const Case cases[] = {
      {0, 0, {At(100, 2), 5, 4}, 317, 316},
      // Written during the adjust itself.
      {0, 2, {At(313, 2), 5, 2}, 315, 314},
      // One character later: the plain R5 rule.
      {0, 0, {At(100, 3), 5, 4}, 316, 316},
      {1, 0, {At(100, 2), 5, 4}, 316, 316},
      {2, 0, {At(100, 2), 5, 4}, 317, 317},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(k.type, {{5, k.r5}});
    rig.Write_At(k.w.at, k.w.reg, k.w.value);
    const uint64_t first = k.frame_lines * Line;
    rig.Run_To(first + k.next_frame_lines * Line + 2);
    EXPECT_EQ(rig.Next_Frame_Start(), first) << Name(k.type, {k.w});
    EXPECT_EQ(rig.Next_Frame_Start(first), first + k.next_frame_lines * Line) << Name(k.type, {k.w});
    // The extra line is an adjust line: row 39, raster counting on.
    const uint64_t last = first - Line;
    EXPECT_EQ(rig.At(last).vcc, 39) << Name(k.type, {k.w});
  }
}

// Type 2 with R1 = 0 rewritten on the character where the counter is 0 on the frame's
// last line (here after the counter wrapped past a lowered R0): the next frame starts
// from (captured base + row offset) AND R12/R13. Rewriting R1 later on that line while it
// is still 0 cancels that and the R1 match, so the frame keeps the row offset.
TEST(CrtcRareWrites, TypeTwoR1ZeroOnTheLastLine) {
  struct Case {
    uint8_t type;
    bool cancel;
    uint16_t frame_ma;
  };
  const uint16_t base = 0x30FF, offset = 38 * 40;
  const Case cases[] = {
      {2, false, (base + offset) & base},
      {2, true, base + offset},
      {0, false, base},  // type 0 takes R12/R13 at the frame start
  };
  for (const Case& k : cases) {
    FirmwareRig rig(k.type);
    std::vector<Write> writes = {
        {At(300, 10), 13, 0xFF},
        {At(311, 45), 1, 0},   // after this line's R1 match
        {At(311, 55), 0, 50},  // below the counter: it runs to 255 and wraps
        {At(311, 256), 1, 0},  // the counter is 0 here
    };
    if (k.cancel) writes.push_back({At(311, 259), 1, 0});
    Apply(rig, writes);
    rig.Run_To(At(311, 310));
    const uint64_t start = rig.Next_Frame_Start(At(300, 0));
    EXPECT_EQ(start, At(311, 307)) << Name(k.type, writes);
    EXPECT_EQ(rig.At(start).ma, k.frame_ma) << Name(k.type, writes);
    EXPECT_EQ(rig.At(start + 1).ma, k.frame_ma + 1) << Name(k.type, writes);
  }
}

// Type 1 keeps the field in the raster counter's bit 0: an interlace mode change sets it
// to ((VCC AND NOT R9) XOR VLC) bit 0, which shows on RA at once and moves the row end.
TEST(CrtcRareWrites, TypeOneModeChangeSetsTheRasterFieldBit) {
  struct Case {
    uint8_t r9;
    Write w;
    std::vector<Count> counts;  // at the write's line, then at character 0 of each next line
  };
  const Case cases[] = {
      // Rows of 7 lines; row 1 raster 0 becomes raster 1, so the row ends a line early.
      {6, {At(7, 20), 8, 1}, {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 0}}},
      // Row 1 raster 3 becomes raster 2: one line more.
      {6, {At(10, 20), 8, 3}, {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 0}, {2, 1}}},
      // With an odd R9 the bit is the raster's own: nothing moves.
      {7, {At(10, 20), 8, 1}, {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {2, 0}}},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(1, {{9, k.r9}});
    rig.Write_At(k.w.at, k.w.reg, k.w.value);
    const uint64_t line = k.w.at / Line;
    rig.Run_To(At(line + k.counts.size() + 1, 0));
    std::vector<Count> got = {Count{rig.At(k.w.at).vcc, rig.At(k.w.at).vlc}};
    for (uint64_t l = line + 1; l < line + k.counts.size(); ++l) got.push_back(Count{rig.At(At(l, 0)).vcc, rig.At(At(l, 0)).vlc});
    EXPECT_EQ(got, k.counts) << Name(1, {k.w}) << " R9 " << int(k.r9);
    EXPECT_EQ(rig.At(k.w.at).ra, k.counts[0].vlc) << Name(1, {k.w});
    EXPECT_EQ(rig.At(k.w.at - 1).ra, (k.w.at / Line) % (k.r9 + 1)) << Name(1, {k.w});
  }
}

// Leaving interlace sync-and-video copies that bit to the field: on the odd field a write
// on an even raster makes it the even one, whose frame has one line more and whose VSYNC
// waits for the half line.
TEST(CrtcRareWrites, TypeOneLeavingSyncAndVideoSetsTheField) {
  struct Case {
    Write w;
    uint64_t frame_lines;
    Edge vsync;
  };
  const Case cases[] = {
      {{At(10, 20), 8, 1}, 313, {At(240, 31), 1, 1}},
      {{At(11, 20), 8, 1}, 312, {At(240, 0), 1, 1}},  // odd raster: still the odd field
  };
  for (const Case& k : cases) {
    FirmwareRig rig(1, {{8, 3}});  // the rig's first frame is the odd field
    rig.Write_At(k.w.at, k.w.reg, k.w.value);
    rig.Run_To(Frame + 2 * Line);
    EXPECT_EQ(rig.Next_Frame_Start(), k.frame_lines * Line) << Name(1, {k.w});
    const auto v = rig.Edges(Pin::VSYNC, At(200, 0), At(260, 0));
    ASSERT_FALSE(v.empty()) << Name(1, {k.w});
    EXPECT_EQ(v.front(), k.vsync) << Name(1, {k.w});
  }
}

// Type 2 entering interlace sync-and-video: on a line-end character the line starting
// there still runs in the old mode (RA = VLC) and the interlace raster takes over a line
// later; on the odd field's first line the raster counter skips a step at the next line.
TEST(CrtcRareWrites, TypeTwoEnteringSyncAndVideo) {
  struct Case {
    uint8_t r8;  // programmed before the frame
    Write w;
    std::vector<uint8_t> ra;  // at character 5 of the write's line and the next four
  };
  const Case cases[] = {
      // Line 11 (raster 3) starts on the write: shown as raster 3, then 2 * 4.
      {0, {At(11, 0), 8, 3}, {3, 8, 10, 12, 14}},
      // Odd field, frame's first line: raster 1, then 2 * 2 + 1 (not 2 * 1 + 1); row 0
      // ends after raster 7.
      {1, {At(0, 3), 8, 3}, {1, 5, 7, 1, 3}},
      // Later in the frame nothing is skipped.
      {1, {At(1, 3), 8, 3}, {3, 5, 7, 1, 3}},
      // Away from the line end the mode counts from the write's own character.
      {0, {At(11, 5), 8, 3}, {6, 0, 2, 4, 6}},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(2, {{8, k.r8}});
    rig.Write_At(k.w.at, k.w.reg, k.w.value);
    const uint64_t line = k.w.at / Line;
    rig.Run_To(At(line + k.ra.size() + 1, 0));
    std::vector<uint8_t> got;
    for (uint64_t l = line; l < line + k.ra.size(); ++l) got.push_back(rig.At(At(l, 5)).ra);
    EXPECT_EQ(got, k.ra) << Name(2, {k.w}) << " R8 " << int(k.r8);
  }
}

// A rule armed when a state image is taken acts the same in a chip loaded from the image
// as in the chip that made it. An image from before the type 2 interlace-entry flags
// existed (zeros where they now sit) loads them as 0: that chip takes the new mode at
// once, as it did then, and runs like the other from the next line on.
TEST(CrtcRareWrites, ArmedRulesCarryThroughTheStateImage) {
  struct Case {
    uint8_t type;
    std::vector<Write> writes;
    uint64_t run;  // microseconds compared after the image
  };
  const Case cases[] = {
      {0, {{At(100, 2), 5, 4}}, 220 * Line},  // one more adjust line
      {2, {{At(300, 10), 13, 0xFF}, {At(311, 45), 1, 0}, {At(311, 55), 0, 50}, {At(311, 256), 1, 0}}, 100},
      {2, {{At(11, 0), 8, 3}}, 3 * Line},  // the mode taken a line later
  };
  for (const Case& k : cases) {
    FirmwareRig a(k.type);
    Apply(a, k.writes);
    std::vector<uint8_t> image(CRTC_State_Record_Size);
    CRTC_Save_State(&a.c, image.data());
    FirmwareRig b(k.type);
    CRTC_Load_State(&b.c, image.data());
    a.samples.clear();
    b.samples.clear();
    a.Run(k.run);
    b.Run(k.run);
    for (uint64_t t = 0; t < k.run; ++t) {
      ASSERT_EQ(b.At(t).ma, a.At(t).ma) << Name(k.type, k.writes) << " at +" << t;
      ASSERT_EQ(b.At(t).ra, a.At(t).ra) << Name(k.type, k.writes) << " at +" << t;
      ASSERT_EQ(b.At(t).vcc, a.At(t).vcc) << Name(k.type, k.writes) << " at +" << t;
    }
  }
  // The older image of the last case: the write landed at line 11's start, two
  // microseconds before the image.
  FirmwareRig a(2);
  a.Write_At(At(11, 0), 8, 3);
  std::vector<uint8_t> image(CRTC_State_Record_Size);
  CRTC_Save_State(&a.c, image.data());
  std::fill(image.begin() + CRTC_State_Fields_Size() - 8, image.end(), 0);
  FirmwareRig b(2);
  CRTC_Load_State(&b.c, image.data());
  a.samples.clear();
  b.samples.clear();
  a.Run(2 * Line);
  b.Run(2 * Line);
  EXPECT_EQ(a.At(5).ra, 3);  // raster 3, as without interlace
  EXPECT_EQ(b.At(5).ra, 4);  // raster 2 * 2 taken with the mode at once
  for (uint64_t t = Line - 2; t < 2 * Line; ++t) ASSERT_EQ(b.At(t).ra, a.At(t).ra) << "at +" << t;
}

namespace {

// The type 1 variant for a stretch of a test, the one configured before coming back after.
class Variant {
 public:
  explicit Variant(uint8_t version) : saved_(core::CRTC_Version.load()) { core::CRTC_Version = version; }
  ~Variant() { core::CRTC_Version = saved_; }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;

 private:
  uint8_t saved_;
};

// The address on the pins at a microsecond's first phase.
uint16_t Ma(const crtc_test::Rig& rig, uint64_t at) { return rig.At(at).ma; }

}  // namespace

// Type 1: R0 rewritten on the frame's last line at its last character, to a length that
// does not end the line there, marks the line as the frame's last. An R4 or R9 write later
// on that line then reloads R12/R13 at the row's end and the row offset starts again.
TEST(CrtcRareWrites, TypeOneLastLineFlagReloadsTheStartAddress) {
  struct Case {
    uint8_t r5;
    std::vector<Write> writes;  // R0 = 70: line 311 runs to character 70
    uint64_t lines_after;       // the line looked at, counted after line 311
    uint16_t ma;                // at its first character
  };
  const uint16_t base = 0x3000;
  const Case cases[] = {
      // R4 moved on: row 39 follows, from R12/R13.
      {0, {{At(311, 63), 0, 70}, {At(311, 67), 4, 45}}, 1, base},
      // R0 one character earlier: no flag, row 39 goes on from row 38.
      {0, {{At(311, 62), 0, 70}, {At(311, 67), 4, 45}}, 1, base + 39 * 40},
      // R9 moved on: the row gets one more line (its step added twice), then the vertical
      // adjust starts from R12/R13.
      {2, {{At(311, 63), 0, 70}, {At(311, 67), 9, 8}}, 2, base},
      {2, {{At(311, 62), 0, 70}, {At(311, 67), 9, 8}}, 2, base + 40 * 40},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(1, {{5, k.r5}});
    Apply(rig, k.writes);
    const uint64_t at = At(311, 0) + k.lines_after * 71;
    rig.Run_To(at + 2);
    EXPECT_EQ(rig.At(at).hcc, 0) << Name(1, k.writes);
    EXPECT_EQ(Ma(rig, at), k.ma) << Name(1, k.writes);
  }
}

// R1 rewritten on the character where the counter meets the old R1: the display still ends
// there (type 0 after its skew), not at the new R1. Type 1 drops a pending R12/R13 reload
// there on the odd field and in its variant B: here the reload armed on line 8 no longer
// comes at row 1's end, though the field (leaving sync-and-video) or the variant has
// changed back by then.
TEST(CrtcRareWrites, R1RewrittenWhereTheOldOneMatches) {
  struct Case {
    uint8_t type, r8;
    uint64_t end;  // where DISPEN falls on line 9
  };
  const Case ends[] = {{0, 0, At(9, 40)}, {0, 0x10, At(9, 41)}, {1, 0, At(9, 40)}, {2, 0, At(9, 40)}};
  for (const Case& k : ends) {
    FirmwareRig rig(k.type, {{8, k.r8}});
    rig.Write_At(At(9, 40), 1, 50);
    rig.Run_To(At(10, 0));
    std::vector<Edge> falls;
    for (const Edge& e : rig.Edges(Pin::DISPEN, At(9, 1), At(10, 0))) {
      if (e.level == 0) falls.push_back(e);
    }
    EXPECT_EQ(falls, (std::vector<Edge>{{k.end, 0, 0}})) << "type " << int(k.type) << " R8 " << int(k.r8);
  }
  struct Reload {
    uint8_t r8;
    bool variant_b, r1_write;
    uint16_t row2_ma;
  };
  const uint16_t base = 0x3000;
  const Reload reloads[] = {
      // Dropped: row 2 follows row 1, whose last line stepped by the new R1.
      {3, false, true, base + 40 + 41},  // odd field
      {3, false, false, base},           // not rewritten: reloaded once the field is even
      {0, true, true, base + 40 + 41},   // variant B
      {0, true, false, base},            // not rewritten: reloaded once the variant is A
  };
  for (const Reload& k : reloads) {
    FirmwareRig rig(1, {{8, k.r8}});
    rig.Write_At(At(8, 63), 5, 2);  // arms the reload at row 1's end
    {
      Variant chip(k.variant_b ? 1 : 0);
      if (k.r1_write) rig.Write_At(At(9, 40), 1, 41);
      rig.Run_To(At(10, 0));
    }
    if (k.r8 == 3) rig.Write_At(At(10, 20), 8, 0);  // raster 2: the field becomes the even one
    rig.Run_To(At(16, 2));
    EXPECT_EQ(Ma(rig, At(16, 0)), k.row2_ma) << "R8 " << int(k.r8) << " B " << k.variant_b << " R1 " << k.r1_write;
  }
  // Type 2 on the frame's last line: R1 rewritten there to a width the line never reaches
  // still counts R1 as reached and takes the next frame's start address at that character,
  // R13 as changed on line 300. A character earlier the line has no R1 match at all: the
  // next frame keeps the address taken a frame before and goes on from its row offset.
  struct Capture {
    uint64_t at;
    uint16_t frame_ma;
  };
  const Capture captures[] = {{At(311, 40), 0x3080}, {At(311, 39), 0x3000 + 38 * 40}};
  for (const Capture& k : captures) {
    FirmwareRig rig(2);
    const std::vector<Write> writes = {{At(300, 10), 13, 0x80}, {k.at, 1, 70}};
    Apply(rig, writes);
    rig.Run_To(Frame + 2);
    EXPECT_EQ(rig.Next_Frame_Start(At(300, 0)), Frame) << Name(2, writes);
    EXPECT_EQ(Ma(rig, Frame), k.frame_ma) << Name(2, writes);
  }
}

// R2 rewritten where the counter meets the old R2: HSYNC starts there all the same. R2 = 0
// written late in the line-end character starts it later in that microsecond (phase 4),
// an early write with the character.
TEST(CrtcRareWrites, R2WrittenOnTheSyncCharacter) {
  struct Case {
    uint8_t type;
    uint64_t at;
    uint8_t value;
    uint32_t waiting;
    Edge rise;  // the first HSYNC rise from line 9 on
  };
  const Case cases[] = {
      {0, At(9, 46), 50, 1, {At(9, 46), 0, 1}},
      {1, At(9, 46), 50, 1, {At(9, 46), 1, 1}},
      {2, At(9, 46), 50, 1, {At(9, 46), 0, 1}},
      {0, At(10, 0), 0, 0, {At(10, 0), 4, 1}},
      {1, At(10, 0), 0, 0, {At(10, 0), 4, 1}},
      {2, At(10, 0), 0, 0, {At(10, 0), 4, 1}},
      {0, At(10, 0), 0, 1, {At(10, 0), 0, 1}},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(k.type);
    rig.Write_At(k.at, 2, k.value, k.waiting);
    rig.Run_To(At(11, 0));
    const auto h = rig.Edges(Pin::HSYNC, k.at, At(11, 0));
    ASSERT_FALSE(h.empty()) << Name(k.type, {{k.at, 2, k.value}});
    EXPECT_EQ(h.front(), k.rise) << Name(k.type, {{k.at, 2, k.value}}) << " waiting " << k.waiting;
  }
}

// R3 written while an HSYNC runs: on the character where the count meets the old width
// the pulse ends there, whatever the new width; a late write whose new width the count
// meets ends it later in that microsecond (phase 4), also on type 1.
TEST(CrtcRareWrites, R3WrittenDuringTheSync) {
  struct Case {
    uint8_t type;
    uint64_t at;
    uint8_t value;
    uint32_t waiting;
    std::vector<Edge> hsync;  // on line 9
  };
  const uint64_t rise = At(9, 46);
  const Case cases[] = {
      // Widened on the pulse's last character.
      {0, At(9, 60), 0x8F, 1, {{rise, 0, 1}, {At(9, 60), 0, 0}}},
      {1, At(9, 60), 0x8F, 1, {{rise, 1, 1}, {At(9, 60), 1, 0}}},
      {2, At(9, 60), 0x8F, 1, {{rise, 0, 1}, {At(9, 60), 0, 0}}},
      // Narrowed to the count, late.
      {1, At(9, 50), 0x84, 0, {{rise, 1, 1}, {At(9, 50), 4, 0}}},
      {0, At(9, 50), 0x84, 0, {{rise, 0, 1}, {At(9, 50), 4, 0}}},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(k.type);
    rig.Write_At(k.at, 3, k.value, k.waiting);
    rig.Run_To(At(10, 0));
    EXPECT_EQ(rig.Edges(Pin::HSYNC, At(9, 1), At(10, 0)), k.hsync)
        << Name(k.type, {{k.at, 3, k.value}}) << " waiting " << k.waiting;
  }
  // Type 2 reads a new width of 0 as 16: narrowed to 1 before the count gets there, then
  // written 0 late on the character where the count is 16, the pulse ends later in that
  // microsecond.
  FirmwareRig rig(2);
  rig.Run_To(At(9, 56));
  rig.Out(0, 3);
  rig.Out(1, 0x81);
  rig.Run_To(At(9, 62));
  rig.Out(1, 0x80, 0);
  rig.Run_To(At(10, 0));
  EXPECT_EQ(rig.Edges(Pin::HSYNC, At(9, 1), At(10, 0)), (std::vector<Edge>{{rise, 0, 1}, {At(9, 62), 4, 0}}));
}

// Type 1: R9 rewritten on the frame's last character while R5 is set keeps the vertical
// adjust decided there, though R4 changes before the row ends. With the reload of line
// 8's R5 rule armed, an R9 write on a raster two below R9's pair clears the raster's bit 0
// (row 1 gets a line more).
TEST(CrtcRareWrites, TypeOneR9Rules) {
  // R0 = 70 from line 311 (the R9 write lands on its last character, 70), R9 = 8 keeps the
  // row one line more, and R4 = 45 comes on that line.
  struct Adjust {
    uint64_t r9_at;
    uint64_t frame_start;  // from line 311's start; 0: none in the lines looked at
  };
  const uint64_t last = At(311, 0);
  const Adjust adjusts[] = {
      {last + 70, 4 * 71},  // row 38 one line more, then two adjust lines
      {last + 66, 0},       // not the last character: row 39, nine lines, follows
  };
  for (const Adjust& k : adjusts) {
    FirmwareRig rig(1, {{5, 2}});
    rig.Write_At(At(311, 40), 0, 70);
    rig.Write_At(k.r9_at, 9, 8);
    rig.Write_At(last + 71 + 10, 4, 45);
    rig.Run_To(last + 6 * 71);
    const uint64_t start = rig.Next_Frame_Start(At(300, 0));
    EXPECT_EQ(start, k.frame_start == 0 ? 0 : last + k.frame_start) << "R9 at +" << k.r9_at - last;
    EXPECT_EQ(rig.At(last + 2 * 71).vcc, 39) << "R9 at +" << k.r9_at - last;
  }
  struct Odd {
    bool armed;
    std::vector<Count> counts;  // at the first character of lines 13 to 17
  };
  const Odd odds[] = {
      {true, {{1, 4}, {1, 5}, {1, 6}, {1, 7}, {2, 0}}},
      {false, {{1, 5}, {1, 6}, {1, 7}, {2, 0}, {2, 1}}},
  };
  for (const Odd& k : odds) {
    FirmwareRig rig(1);
    if (k.armed) rig.Write_At(At(8, 63), 5, 2);
    rig.Write_At(At(13, 20), 9, 7);  // R9 as it was, on raster 5
    rig.Run_To(At(18, 0));
    std::vector<Count> got;
    for (uint64_t l = 13; l < 18; ++l) got.push_back(Count{rig.At(At(l, 30)).vcc, rig.At(At(l, 30)).vlc});
    EXPECT_EQ(got, k.counts) << "armed " << k.armed;
  }
}

// Type 1 variant B: R5 = 16 written on a line's last character while a reload waits
// cancels it (R5 written 0 between); another value arms it again. The variant is back to A
// when the row ends, where the reload would act.
TEST(CrtcRareWrites, TypeOneVariantBR5SixteenCancelsTheReload) {
  struct Case {
    uint8_t value;
    uint16_t row2_ma;
  };
  const uint16_t base = 0x3000;
  const Case cases[] = {{16, base + 80}, {15, base}};
  for (const Case& k : cases) {
    FirmwareRig rig(1);
    rig.Write_At(At(8, 63), 5, 2);  // arms the reload
    rig.Write_At(At(9, 10), 5, 0);
    {
      Variant chip(1);
      rig.Write_At(At(9, 63), 5, k.value);
      rig.Run_To(At(10, 0));
    }
    rig.Run_To(At(16, 2));
    EXPECT_EQ(Ma(rig, At(16, 0)), k.row2_ma) << "R5 " << int(k.value);
  }
}

// Type 0: R6 = 0 written on the frame's first line blanks the display from line 1; a
// non-zero R6 written on that same line takes the blank back. With rows of one line
// (R9 = 0) line 1 is row 1, which R6 = 0 alone never stops: the blank does.
TEST(CrtcRareWrites, TypeZeroR6OnTheFirstLineCancelled) {
  struct Case {
    uint8_t r9;
    std::vector<Write> writes;
    uint8_t line1_dispen;  // at line 1 character 5
  };
  const Case cases[] = {
      {7, {{At(0, 10), 6, 0}}, 0},
      {7, {{At(0, 10), 6, 0}, {At(0, 20), 6, 25}}, 1},
      {0, {{At(0, 10), 6, 0}}, 0},
      {0, {{At(0, 10), 6, 0}, {At(0, 20), 6, 25}}, 1},
      {0, {{At(1, 10), 6, 0}}, 1},  // written on row 1: not the frame's first line
  };
  for (const Case& k : cases) {
    FirmwareRig rig(0, {{9, k.r9}});
    Apply(rig, k.writes);
    rig.Run_To(At(2, 0));
    EXPECT_EQ(rig.At(At(1, 5)).dispen, k.line1_dispen) << Name(0, k.writes) << " R9 " << int(k.r9);
  }
}

// Type 0: R7 written equal to the row on its character 62 of the frame's last line: the
// rise held for the next character is cancelled there, the frame's last one. Written late
// on a line-end character that ends the row, the rise is cancelled on the next row's
// first character, which no longer equals R7.
TEST(CrtcRareWrites, TypeZeroHeldVsyncCancelled) {
  struct Case {
    uint64_t at;
    uint8_t r7;
    uint32_t waiting;
    std::vector<Edge> vsync;  // from the write's line to 10 lines after
  };
  const Case cases[] = {
      {At(311, 62), 38, 1, {}},
      {At(310, 62), 38, 1, {{At(310, 63), 0, 1}, {Frame + At(7, 0), 0, 0}}},  // not the last line
      {At(104, 0), 12, 0, {}},  // row 12's last line ends in that character
      {At(103, 62), 12, 1, {{At(103, 63), 0, 1}, {At(112, 0), 0, 0}}},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(0);
    rig.Write_At(k.at, 7, k.r7, k.waiting);
    const uint64_t from = k.at - k.at % Line;
    rig.Run_To(from + 10 * Line);
    EXPECT_EQ(rig.Edges(Pin::VSYNC, from, from + 10 * Line), k.vsync)
        << Name(0, {{k.at, 7, k.r7}}) << " waiting " << k.waiting;
  }
}

// Type 0: R7 written equal to the row during it starts the VSYNC only when R7 changes
// (the same value written again does nothing) and when no VSYNC has started in that row
// yet (here a VSYNC of one line started it and is over).
TEST(CrtcRareWrites, TypeZeroR7EqualToTheRowMidRow) {
  struct Case {
    uint8_t r3;
    std::vector<Write> writes;
    std::vector<Edge> vsync;  // from the last write's line to 10 lines after
  };
  const Case cases[] = {
      {0x8E, {{At(100, 10), 7, 12}}, {{At(100, 11), 0, 1}, {At(109, 0), 0, 0}}},
      // R7 = 12 already, from a write on the line's second character that started nothing.
      {0x8E, {{At(100, 1), 7, 12}, {At(100, 10), 7, 12}}, {}},
      // Row 30's VSYNC of one line is over.
      {0x1E, {{At(242, 10), 7, 31}, {At(242, 20), 7, 30}}, {}},
      {0x1E, {{At(250, 10), 7, 30}, {At(250, 20), 7, 31}}, {{At(250, 21), 0, 1}, {At(252, 0), 0, 0}}},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(0, {{3, k.r3}});
    Apply(rig, k.writes);
    const uint64_t from = k.writes.back().at - k.writes.back().at % Line;
    rig.Run_To(from + 10 * Line);
    EXPECT_EQ(rig.Edges(Pin::VSYNC, from, from + 10 * Line), k.vsync) << Name(0, k.writes) << " R3 " << int(k.r3);
  }
}

// Types 0 and 1: R7 written equal to the row on the line-end character is refused when the
// write counts at the character's start; a late one starts the VSYNC.
TEST(CrtcRareWrites, R7EqualToTheRowOnTheLineEndCharacter) {
  struct Case {
    uint8_t type;
    uint32_t waiting;
    bool vsync;  // any VSYNC in the frame
  };
  const Case cases[] = {{0, 1, false}, {0, 0, true}, {1, 1, false}, {1, 0, true}};
  for (const Case& k : cases) {
    FirmwareRig rig(k.type);
    rig.Write_At(At(101, 0), 7, 12, k.waiting);  // line 100 is row 12's raster 4
    rig.Run_To(Frame);
    EXPECT_EQ(!rig.Edges(Pin::VSYNC, At(101, 0), Frame).empty(), k.vsync)
        << "type " << int(k.type) << " waiting " << k.waiting;
  }
}

// Types 0 and 1 in interlace sync: R7 written equal to the row on the even field starts the
// VSYNC at the next half line; on the odd field at once (type 0 from the next character).
TEST(CrtcRareWrites, R7OnTheEvenFieldWaitsForTheHalfLine) {
  struct Case {
    uint8_t type;
    Edge rise;  // on the odd field
  };
  const uint64_t w = At(84, 40);  // row 10, past the half line
  const Case cases[] = {
      {0, {w + 1, 0, 1}},
      {1, {w, 0, 1}},
  };
  // The field of each frame is found from the frame lengths: the even one has a line more.
  for (const Case& k : cases) {
    FirmwareRig rig(k.type, {{8, 1}});
    rig.Run_To(2 * Frame + 2 * Line);
    const uint64_t second = rig.Next_Frame_Start();
    ASSERT_TRUE(second == Frame || second == Frame + Line) << "type " << int(k.type);
    const bool first_even = second == Frame + Line;
    for (const uint64_t f : {uint64_t{0}, second}) {
      const bool even = (f == 0) == first_even;
      FirmwareRig run(k.type, {{8, 1}});
      const uint64_t at = f + w;
      run.Write_At(at, 7, 10);
      run.Run_To(at + 2 * Line);
      const auto v = run.Edges(Pin::VSYNC, at, at + 2 * Line);
      ASSERT_FALSE(v.empty()) << "type " << int(k.type) << " even " << even;
      const Edge expected = even ? Edge{f + At(85, 31), static_cast<uint8_t>(k.type == 1 ? 1 : 0), 1}
                                 : Edge{k.rise.us + f, k.rise.phase, 1};
      EXPECT_EQ(v.front(), expected) << "type " << int(k.type) << " even " << even;
    }
  }
}

// Type 0: R8 written in the middle of a frame takes effect from the bus write: skew 3
// blanks from the next character, skew 1 delays the next line's display, and
// sync-and-video shows the interlace raster from the next character.
TEST(CrtcRareWrites, TypeZeroR8MidFrame) {
  struct Case {
    uint8_t value;
    uint8_t dispen_11, dispen_next_0, dispen_next_1;  // line 100 char 11, line 101 chars 0, 1
    uint8_t ra_12;                                    // line 100 char 12 (raster 4)
  };
  const Case cases[] = {
      {0x30, 0, 0, 0, 4},
      {0x10, 1, 0, 1, 4},
      {0x03, 1, 1, 1, 8},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(0);
    rig.Write_At(At(100, 10), 8, k.value);
    rig.Run_To(At(102, 0));
    const std::string name = Name(0, {{At(100, 10), 8, k.value}});
    EXPECT_EQ(rig.At(At(100, 11)).dispen, k.dispen_11) << name;
    EXPECT_EQ(rig.At(At(101, 0)).dispen, k.dispen_next_0) << name;
    EXPECT_EQ(rig.At(At(101, 1)).dispen, k.dispen_next_1) << name;
    EXPECT_EQ(rig.At(At(100, 12)).ra & 0x1E, k.ra_12) << name;
  }
}

// Type 0 in sync-and-video (rows of four lines a field here): on the even field a VSYNC
// row with an odd number, with an odd R9, starts its VSYNC with the row's second line;
// an even row waits for the half line of its first, as any VSYNC of the even field.
TEST(CrtcRareWrites, TypeZeroSyncAndVideoVsyncALineLater) {
  struct Case {
    uint8_t r7;
    std::set<std::pair<uint8_t, uint8_t>> rises;  // raster and character of each VSYNC rise
  };
  const Case cases[] = {{15, {{0, 0}, {1, 0}}}, {14, {{0, 0}, {0, 31}}}};
  for (const Case& k : cases) {
    FirmwareRig rig(0, {{8, 3}, {7, k.r7}});
    rig.Run_To(2 * Frame);
    std::set<std::pair<uint8_t, uint8_t>> rises;
    int count = 0;
    for (const Edge& e : rig.Edges(Pin::VSYNC, 0, 2 * Frame)) {
      if (e.level == 0) continue;
      ++count;
      EXPECT_EQ(rig.At(e.us).vcc, k.r7);
      rises.insert({rig.At(e.us).vlc, rig.At(e.us).hcc});
    }
    EXPECT_GE(count, 3) << "R7 " << int(k.r7);
    EXPECT_EQ(rises, k.rises) << "R7 " << int(k.r7);
  }
}

// A VSYNC whose last line ends where a new row starts that equals R7 (rewritten meanwhile)
// goes on: type 0 (8 lines here) and type 1 (16 lines) then run two lengths.
TEST(CrtcRareWrites, VsyncGoesOnIntoANewVsyncRow) {
  struct Case {
    uint8_t type, r7;
    uint64_t fall;  // lines of VSYNC from line 240
  };
  const Case cases[] = {{0, 31, 16}, {0, 30, 8}, {1, 32, 32}, {1, 30, 16}};
  for (const Case& k : cases) {
    FirmwareRig rig(k.type);
    rig.Write_At(At(242, 10), 7, k.r7);
    rig.Run_To(At(280, 0));
    const auto v = rig.Edges(Pin::VSYNC, At(241, 0), At(280, 0));
    ASSERT_EQ(v.size(), 1u) << "type " << int(k.type) << " R7 " << int(k.r7);
    EXPECT_EQ(v[0].us, At(240 + k.fall, 0)) << "type " << int(k.type) << " R7 " << int(k.r7);
  }
}

// Type 1 counts the VSYNC's lines only while R0 is not 0: a stretch of R0 = 0 (every
// character a line) inside the VSYNC leaves its count where it was. Type 2 counts them.
TEST(CrtcRareWrites, TypeOneVsyncCountsNoLinesWhileR0IsZero) {
  struct Case {
    uint8_t type;
    bool through;  // VSYNC still on after the stretch
  };
  const Case cases[] = {{1, true}, {2, false}};
  for (const Case& k : cases) {
    FirmwareRig rig(k.type);
    // Late on the line-end character (an early write there would hold type 1's line on):
    // lines of one character follow.
    rig.Write_At(At(241, 0), 0, 0, 0);
    rig.Write_At(At(241, 0) + 40, 0, 63);
    rig.Run_To(At(241, 0) + 44);
    EXPECT_EQ(rig.At(At(241, 0) + 43).vsync, k.through ? 1 : 0) << "type " << int(k.type);
  }
}

// Type 0 with R1 beyond R0 (the display never ends by R1): skew 1 turns it off on the
// line's first character, which its delay leaves blank; with skew 0 the high half of the
// last character turns it off.
TEST(CrtcRareWrites, TypeZeroR1BeyondR0) {
  struct Case {
    uint8_t r8;
    uint8_t first_low, last_high;  // DISPEN at line 50 char 0 phase 0, line 49 char 63 phase 8
  };
  const Case cases[] = {{0x10, 0, 1}, {0x00, 1, 0}};
  for (const Case& k : cases) {
    FirmwareRig rig(0, {{1, 70}, {8, k.r8}});
    rig.Run_To(At(51, 0));
    EXPECT_EQ(rig.At(At(50, 0), 0).dispen, k.first_low) << "R8 " << int(k.r8);
    EXPECT_EQ(rig.At(At(49, 63), 8).dispen, k.last_high) << "R8 " << int(k.r8);
  }
}

// R0 written moves the half line with it: a VSYNC of the even field of an interlaced frame
// starts there (R0 = 55: lines of 56 characters, half line at character 27). The rise on
// the odd field is on a line's first character (type 2 on the last character before).
TEST(CrtcRareWrites, R0WrittenMovesTheHalfLine) {
  for (uint8_t type = 0; type < 3; ++type) {
    FirmwareRig rig(type, {{8, 1}, {2, 40}});  // the HSYNC within the shorter line
    rig.Write_At(At(0, 10), 0, 55);
    rig.Run(3 * Frame);
    std::set<uint8_t> rises;
    for (const Edge& e : rig.Edges(Pin::VSYNC, At(1, 0))) {
      if (e.level == 1) rises.insert(rig.At(e.us).hcc);
    }
    EXPECT_EQ(rises, (std::set<uint8_t>{static_cast<uint8_t>(type == 2 ? 55 : 0), 27})) << "type " << int(type);
  }
}

// R9 lowered to the raster of the frame's last row: the row ends the frame there. Type 0
// decides that at the line's first character, or with the write on its second; type 2
// reruns its test at the write; type 1 reads R9 where the row ends.
TEST(CrtcRareWrites, R9LoweredOnTheFrameLastRow) {
  struct Case {
    uint8_t type;
    uint64_t at;  // R9 = 6 on line 310, row 38's raster 6
    bool frame_ends;  // else row 39 follows
  };
  const Case cases[] = {
      {0, At(310, 1), true}, {0, At(310, 10), false}, {1, At(310, 10), true}, {2, At(310, 10), true},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(k.type);
    rig.Write_At(k.at, 9, 6);
    rig.Run_To(At(311, 5));
    EXPECT_EQ(rig.At(At(311, 0)).vcc, k.frame_ends ? 0 : 39) << Name(k.type, {{k.at, 9, 6}});
    EXPECT_EQ(rig.At(At(311, 0)).vlc, 0) << Name(k.type, {{k.at, 9, 6}});
  }
}
