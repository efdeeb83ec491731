// CRTC types 0, 1 and 2 as per-phase pin timelines: sync widths, sync edge phases,
// display enable with skew, the start address latch of each type and the firmware's
// standard screen.
//
// Times are microseconds from the first character of a frame (the rig's origin); with
// the firmware setting a line is 64 us, so line L character H is L * 64 + H.
#include <gtest/gtest.h>

#include <vector>

#include "core/chips/crtc.h"
#include "tests/core/chips/crtc_rig.h"

using crtc_test::Edge;
using crtc_test::FirmwareRig;
using crtc_test::Frame;
using crtc_test::Line;
using crtc_test::Pin;
using crtc_test::Rig;

namespace {

std::string Show(const std::vector<Edge>& v) {
  std::string s;
  for (const Edge& e : v) {
    s += "{" + std::to_string(e.us) + "," + std::to_string(e.phase) + "," + std::to_string(e.level) + "} ";
  }
  return s;
}

}  // namespace

TEST(CrtcTimeline, SyncWidthsPerTypeAndR3) {
  struct Case {
    uint8_t type;
    uint8_t r3;
    std::vector<Edge> hsync;  // edges on line 10
    std::vector<Edge> vsync;  // edges in the frame
  };
  const uint64_t l10 = 10 * Line;
  const uint64_t l240 = 240 * Line;
  const Case cases[] = {
      // Type 0: width 0 gives no HSYNC; VSYNC R3 >> 4 lines, 0 meaning 16.
      {0, 0x00, {}, {{l240, 0, 1}, {l240 + 16 * Line, 0, 0}}},
      {0, 0x8E, {{l10 + 46, 0, 1}, {l10 + 60, 0, 0}}, {{l240, 0, 1}, {l240 + 8 * Line, 0, 0}}},
      {0, 0x0E, {{l10 + 46, 0, 1}, {l10 + 60, 0, 0}}, {{l240, 0, 1}, {l240 + 16 * Line, 0, 0}}},
      // Type 1: edges one sixteenth after the character boundary; VSYNC always 16 lines,
      // its fall not delayed.
      {1, 0x00, {}, {{l240, 1, 1}, {l240 + 16 * Line, 0, 0}}},
      {1, 0x8E, {{l10 + 46, 1, 1}, {l10 + 60, 1, 0}}, {{l240, 1, 1}, {l240 + 16 * Line, 0, 0}}},
      {1, 0x0E, {{l10 + 46, 1, 1}, {l10 + 60, 1, 0}}, {{l240, 1, 1}, {l240 + 16 * Line, 0, 0}}},
      // Type 2: width 0 gives 16 characters; VSYNC 16 lines, raised already on the last
      // character of the line before row R7.
      {2, 0x00, {{l10 + 46, 0, 1}, {l10 + 62, 0, 0}}, {{l240 - 1, 0, 1}, {l240 + 16 * Line, 0, 0}}},
      {2, 0x8E, {{l10 + 46, 0, 1}, {l10 + 60, 0, 0}}, {{l240 - 1, 0, 1}, {l240 + 16 * Line, 0, 0}}},
      {2, 0x0E, {{l10 + 46, 0, 1}, {l10 + 60, 0, 0}}, {{l240 - 1, 0, 1}, {l240 + 16 * Line, 0, 0}}},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(k.type, {{3, k.r3}});
    rig.Run(Frame);
    const auto h = rig.Edges(Pin::HSYNC, l10, l10 + Line);
    const auto v = rig.Edges(Pin::VSYNC, 0, Frame);
    EXPECT_EQ(h, k.hsync) << "type " << int(k.type) << " R3 " << int(k.r3) << ": " << Show(h);
    EXPECT_EQ(v, k.vsync) << "type " << int(k.type) << " R3 " << int(k.r3) << ": " << Show(v);
  }
}

TEST(CrtcTimeline, FirmwareSettingGivesStandardFrameOnEveryType) {
  for (uint8_t type = 0; type < 3; ++type) {
    SCOPED_TRACE("type " + std::to_string(type));
    FirmwareRig rig(type);
    rig.Run(2 * Frame);

    const auto starts = rig.Line_Starts(0, 2 * Frame);
    ASSERT_EQ(starts.size(), 2 * 312u);
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], i * Line);

    // One VSYNC per frame, at row 30 (line 240), 312 lines apart.
    const auto v = rig.Edges(Pin::VSYNC, 0, 2 * Frame);
    ASSERT_EQ(v.size(), 4u) << Show(v);
    const uint64_t rise = type == 2 ? 240 * Line - 1 : 240 * Line;
    EXPECT_EQ(v[0].us, rise);
    EXPECT_EQ(v[2].us, rise + Frame);
    // One HSYNC end per line for the interrupt counter.
    EXPECT_EQ(rig.hsync_ends, 2 * 312u);

    // 200 lines of 40 displayed characters per frame.
    uint64_t shown = 0;
    for (uint64_t t = 0; t < Frame; ++t) shown += rig.At(t, 0).dispen;
    EXPECT_EQ(shown, 200u * 40u);
    EXPECT_EQ(rig.At(0).dispen, 1);
    EXPECT_EQ(rig.At(39).dispen, 1);
    EXPECT_EQ(rig.At(40).dispen, 0);
    EXPECT_EQ(rig.At(199 * Line + 39).dispen, 1);
    EXPECT_EQ(rig.At(200 * Line).dispen, 0);

    // Addresses: row r, raster l, character h at 0x3000 + r * 40 + h with RA = l.
    EXPECT_EQ(rig.At(0).ma, 0x3000);
    EXPECT_EQ(rig.At(Line + 5).ma, 0x3005);
    EXPECT_EQ(rig.At(Line + 5).ra, 1);
    EXPECT_EQ(rig.At(8 * Line).ma, 0x3028);
    EXPECT_EQ(rig.At(199 * Line + 39).ma, 0x3000 + 24 * 40 + 39);
    EXPECT_EQ(rig.At(199 * Line + 39).ra, 7);
    EXPECT_EQ(rig.At(Frame).ma, 0x3000);
  }
}

TEST(CrtcTimeline, VideoAddressAsTheGateArrayFetchesIt) {
  FirmwareRig rig(0);
  rig.Run(Line + 1);  // line 1, character 0: raster 1 of the screen at 0xC000
  EXPECT_EQ(CRTC_Video_Address(&rig.c) * 2, 0xC800u);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(rig.c.MA_Pins[i], (0x3000u >> i) & 1u) << "MA" << i;
  EXPECT_EQ(rig.c.RA_Pins[0], 1u);
  EXPECT_EQ(rig.c.RA_Pins[1], 0u);
}

TEST(CrtcTimeline, TypeOneEdgesReachThePinAtPhaseOne) {
  FirmwareRig rig(1);
  rig.Run(Frame);
  const uint64_t h = 10 * Line + 46;
  EXPECT_EQ(rig.At(h, 0).hsync, 0);
  EXPECT_EQ(rig.At(h, 1).hsync, 1);
  EXPECT_EQ(rig.At(h + 14, 0).hsync, 1);
  EXPECT_EQ(rig.At(h + 14, 1).hsync, 0);
  EXPECT_EQ(rig.At(240 * Line, 0).vsync, 0);
  EXPECT_EQ(rig.At(240 * Line, 1).vsync, 1);
  // Types 0 and 2 change at the boundary itself.
  for (uint8_t type : {0, 2}) {
    FirmwareRig other(type);
    other.Run(Line * 11);
    EXPECT_EQ(other.At(h, 0).hsync, 1) << "type " << int(type);
  }
}

TEST(CrtcTimeline, SkewDelaysOrDisablesDisplayEnable) {
  struct Case {
    uint8_t type, r8;
    std::vector<Edge> dispen;  // line 10
  };
  const uint64_t l = 10 * Line;
  const Case cases[] = {
      {0, 0x00, {{l, 0, 1}, {l + 40, 0, 0}}},
      {0, 0x10, {{l + 1, 0, 1}, {l + 41, 0, 0}}},
      {0, 0x20, {{l + 2, 0, 1}, {l + 42, 0, 0}}},
      {0, 0x30, {}},
      // Types 1 and 2 have no skew.
      {1, 0x20, {{l, 0, 1}, {l + 40, 0, 0}}},
      {1, 0x30, {{l, 0, 1}, {l + 40, 0, 0}}},
      {2, 0x10, {{l, 0, 1}, {l + 40, 0, 0}}},
      {2, 0x30, {{l, 0, 1}, {l + 40, 0, 0}}},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(k.type, {{8, k.r8}});
    rig.Run(Frame);
    const auto d = rig.Edges(Pin::DISPEN, l, l + Line);
    EXPECT_EQ(d, k.dispen) << "type " << int(k.type) << " R8 " << int(k.r8) << ": " << Show(d);
    if (k.type == 0 && k.r8 == 0x30) {
      EXPECT_TRUE(rig.Edges(Pin::DISPEN).empty());
    }
  }
}

TEST(CrtcTimeline, StartAddressLatchPerType) {
  struct Case {
    uint8_t type;
    uint64_t write_at;  // microsecond of the write
    uint8_t reg, value;
    uint16_t ma_line3;        // line 3 character 0 of the frame written in
    uint16_t ma_next_frame;   // first character of the next frame
    uint16_t ma_frame_after;  // first character of the frame after that
  };
  const uint64_t row0 = 2 * Line + 10;         // row 0, raster 2
  const uint64_t last_late = 311 * Line + 50;  // last line, after HCC = R1
  const uint64_t last_early = 311 * Line + 20; // last line, before HCC = R1
  const Case cases[] = {
      // Type 0: taken at the frame start only.
      {0, row0, 12, 0x20, 0x3000, 0x2000, 0x2000},
      {0, row0, 13, 0x50, 0x3000, 0x3050, 0x3050},
      {0, last_late, 12, 0x20, 0x3000, 0x2000, 0x2000},
      // Type 1: also reloaded at every new line of row 0.
      {1, row0, 12, 0x20, 0x2000, 0x2000, 0x2000},
      {1, row0, 13, 0x50, 0x3050, 0x3050, 0x3050},
      {1, last_late, 12, 0x20, 0x3000, 0x2000, 0x2000},
      // Type 2: captured at HCC = R1 of the frame's last line.
      {2, row0, 12, 0x20, 0x3000, 0x2000, 0x2000},
      {2, last_early, 12, 0x20, 0x3000, 0x2000, 0x2000},
      {2, last_late, 12, 0x20, 0x3000, 0x3000, 0x2000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("type " + std::to_string(k.type) + " at " + std::to_string(k.write_at));
    FirmwareRig rig(k.type);
    rig.Write_At(k.write_at, k.reg, k.value);
    rig.Run_To(3 * Frame);
    if (k.write_at < Frame / 2) {
      EXPECT_EQ(rig.At(3 * Line).ma, k.ma_line3);
    }
    EXPECT_EQ(rig.At(Frame).ma, k.ma_next_frame);
    EXPECT_EQ(rig.At(2 * Frame).ma, k.ma_frame_after);
    EXPECT_EQ(rig.At(Frame + 8 * Line).ma, static_cast<uint16_t>(k.ma_next_frame + 40));
  }
}

TEST(CrtcTimeline, InterlaceSyncAlternatesFields) {
  // R8 = 1: the even field's VSYNC starts half a line late and that field is one line
  // longer, so two fields make 625 lines.
  for (uint8_t type = 0; type < 3; ++type) {
    SCOPED_TRACE("type " + std::to_string(type));
    FirmwareRig rig(type, {{8, 1}});
    rig.Run(4 * Frame);
    const uint64_t f1 = rig.Next_Frame_Start(0);
    const uint64_t f2 = rig.Next_Frame_Start(f1);
    const uint64_t f3 = rig.Next_Frame_Start(f2);
    ASSERT_NE(f3, 0u);
    EXPECT_EQ(f2 - 0, 625 * Line);
    EXPECT_EQ(f3 - f1, 625 * Line);
    EXPECT_TRUE((f1 == 312 * Line) || (f1 == 313 * Line)) << f1;
    const auto v = rig.Edges(Pin::VSYNC, 0, f2);
    ASSERT_EQ(v.size(), 4u);
    const uint8_t ph = type == 1 ? 1 : 0;
    const uint64_t late = 240 * Line + 31;  // the half-line character (R0 / 2)
    if (f1 == 313 * Line) {  // first field even
      EXPECT_EQ(v[0], (Edge{late, ph, 1}));
      EXPECT_EQ(v[2].us, f1 + 240 * Line - (type == 2 ? 1 : 0));
    } else {
      EXPECT_EQ(v[0].us, 240 * Line - (type == 2 ? 1 : 0));
      EXPECT_EQ(v[2], (Edge{f1 + late, ph, 1}));
    }
  }
}

TEST(CrtcTimeline, InterlaceVideoRowAddressesInterleave) {
  // R8 = 3 on types 0 and 2: RA shows raster * 2 + field parity, so a row of R9 = 7
  // takes four lines per field.
  for (uint8_t type : {0, 2}) {
    SCOPED_TRACE("type " + std::to_string(type));
    FirmwareRig rig(type, {{8, 3}});
    rig.Run(2 * Frame);
    const uint64_t f1 = rig.Next_Frame_Start(0);
    ASSERT_NE(f1, 0u);
    for (uint64_t start : {uint64_t{0}, f1}) {
      const uint8_t p = rig.At(start).ra & 1;
      for (uint64_t line = 0; line < 4; ++line) EXPECT_EQ(rig.At(start + line * Line).ra, 2 * line + p);
      EXPECT_EQ(rig.At(start + 4 * Line).ra, p);
      EXPECT_EQ(rig.At(start + 4 * Line).ma, 0x3000 + 40);
    }
    EXPECT_NE(rig.At(0).ra & 1, rig.At(f1).ra & 1);  // the two fields differ in parity
  }
}
