// The rare register-write rules of types 0, 1 and 2, each as a timeline of the counters
// or pins around the write. Each case starts from the firmware's screen at a frame's first
// character; line L character H is microsecond L * 64 + H (while R0 = 63). A write lands
// in the microsecond named, as an OUT whose write counts at the character's start.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/chips/crtc.h"
#include "tests/core/chips/crtc_rig.h"

using crtc_test::Edge;
using crtc_test::FirmwareRig;
using crtc_test::Pin;

namespace {

constexpr uint64_t Line = 64;
constexpr uint64_t Frame = 312 * Line;

constexpr uint64_t At(uint64_t line, uint64_t hcc) { return line * Line + hcc; }

struct Write {
  uint64_t at;
  uint8_t reg, value;
};

// Row and raster counters at phase 0 of a microsecond.
struct Count {
  uint8_t vcc, vlc;
  bool operator==(const Count&) const = default;
};

void PrintTo(const Count& c, std::ostream* os) { *os << "{" << int(c.vcc) << "," << int(c.vlc) << "}"; }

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
