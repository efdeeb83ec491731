// CRTC types 3 (inside the Plus ASIC) and 4: the ASIC unlock watch on the select port,
// HSYNC timing, the vertical soft scroll, the split screen, the line handed to the ASIC
// and the status bytes, all through the running steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/chips/crtc.h"
#include "core/util.h"
#include "crtc_rig.h"

namespace {

using crtc_test::FirmwareRig;
using crtc_test::Pin;
using crtc_test::Rig;

enum Port : uint8_t { Select = 0, Write = 1, Status = 2, Read = 3 };

struct TraceOn {
  TraceOn() {
    core::Console_Extended_Info_Debug = 1;
    Core_Trace_Text.clear();
  }
  ~TraceOn() { core::Console_Extended_Info_Debug = 0; }
};

bool Ends_With(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The whole unlock: the sixteen sequence bytes and one more.
void Send_Sequence(Rig& rig, size_t count, uint8_t last) {
  for (size_t i = 0; i < count; ++i) rig.Out(Select, ASIC_Unlock_Sequence[i]);
  rig.Out(Select, last);
}

TEST(CrtcType34, UnlockSequenceOfSeventeenBytesUnlocksWithTraces) {
  TraceOn trace;
  FirmwareRig rig(3);
  for (size_t i = 0; i < 16; ++i) {
    rig.Out(Select, ASIC_Unlock_Sequence[i]);
    EXPECT_EQ(rig.c.ASIC_Unlock_Progress, i + 1);
    EXPECT_TRUE(Ends_With(Core_Trace_Text,
                          "-> CRTC Sequence LOCK/UNLOCK ASIC n " + std::to_string(i + 1) + " / 17\r\n"))
        << Core_Trace_Text;
    EXPECT_EQ(rig.asic_unlocked, 0u);
  }
  rig.Out(Select, 0xEE);  // what the system cartridge sends last
  EXPECT_EQ(rig.asic_unlocked, 1u);
  EXPECT_EQ(rig.c.ASIC_Unlock_Progress, 0);
  EXPECT_TRUE(Ends_With(Core_Trace_Text, "-> ASIC UNLOCK \r\n")) << Core_Trace_Text;
  // The select itself still happened: the last byte's low five bits are the register.
  EXPECT_EQ(rig.c.Selected, 0xEE & 31);
}

TEST(CrtcType34, WrongByteRestartsTheWatch) {
  struct Case {
    size_t good;      // sequence bytes sent first
    uint8_t wrong;    // then this byte
    uint16_t progress;
  };
  const Case cases[] = {
      {5, 0x12, 0},  // anything else: back to the start
      {5, 0xFF, 1},  // the sequence's first byte: already one byte in
      {1, 0xFF, 1},  // FF FF 00 ... still syncs
      {0, 0x00, 0},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(3);
    for (size_t i = 0; i < k.good; ++i) rig.Out(Select, ASIC_Unlock_Sequence[i]);
    rig.Out(Select, k.wrong);
    EXPECT_EQ(rig.c.ASIC_Unlock_Progress, k.progress) << k.good << " then " << int(k.wrong);
    EXPECT_EQ(rig.asic_unlocked, 0u);
  }
  // Restarted from a wrong byte, a whole sequence still unlocks.
  FirmwareRig rig(3);
  Send_Sequence(rig, 7, 0x99);
  Send_Sequence(rig, 16, 0xEE);
  EXPECT_EQ(rig.asic_unlocked, 1u);
}

TEST(CrtcType34, SequenceLocksAgain) {
  TraceOn trace;
  {
    // Fifteen good bytes and a wrong last one lock.
    FirmwareRig rig(3);
    Send_Sequence(rig, 16, 0xEE);
    ASSERT_EQ(rig.asic_unlocked, 1u);
    Send_Sequence(rig, 15, 0x00);
    EXPECT_EQ(rig.asic_unlocked, 0u);
    EXPECT_TRUE(Ends_With(Core_Trace_Text, "-> ASIC LOCK!\r\n")) << Core_Trace_Text;
    EXPECT_EQ(rig.c.ASIC_Unlock_Progress, 0);
  }
  {
    // The sequence's own last byte locks too, until one more byte comes.
    FirmwareRig rig(3);
    Send_Sequence(rig, 16, 0xEE);
    for (size_t i = 0; i < 16; ++i) rig.Out(Select, ASIC_Unlock_Sequence[i]);
    EXPECT_EQ(rig.asic_unlocked, 0u);
    rig.Out(Select, 0x01);
    EXPECT_EQ(rig.asic_unlocked, 1u);
  }
}

TEST(CrtcType34, ReadsAndWritesOtherPortsLeaveTheWatchAlone) {
  FirmwareRig rig(3);
  for (size_t i = 0; i < 6; ++i) rig.Out(Select, ASIC_Unlock_Sequence[i]);
  rig.In(Status);
  rig.In(Read);
  rig.Out(Select, 0x55, 1, 1);  // chip not selected (A14 high)
  EXPECT_EQ(rig.c.ASIC_Unlock_Progress, 6);
  // A register write goes through port 1 and is not watched either.
  rig.Out(Write, 0x12);
  EXPECT_EQ(rig.c.ASIC_Unlock_Progress, 6);
  for (size_t i = 6; i < 16; ++i) rig.Out(Select, ASIC_Unlock_Sequence[i]);
  rig.Out(Select, 0xEE);
  EXPECT_EQ(rig.asic_unlocked, 1u);

  // Type 4 has no ASIC: nothing is watched.
  FirmwareRig four(4);
  Send_Sequence(four, 16, 0xEE);
  EXPECT_EQ(four.c.ASIC_Unlock_Progress, 0);
  EXPECT_EQ(four.asic_unlocked, 0u);
}

TEST(CrtcType34, HsyncEdgesAtTheAsicPhasesAndWidth) {
  struct Case {
    uint8_t type;
    uint8_t r3;
    uint8_t rise_phase, fall_phase;
    uint8_t width;
  };
  const Case cases[] = {
      {3, 0x8E, 11, 11, 14}, {4, 0x8E, 12, 13, 14}, {3, 0x80, 11, 11, 16},
      {4, 0x80, 12, 13, 16}, {3, 0x81, 11, 11, 1},
  };
  for (const Case& k : cases) {
    FirmwareRig rig(k.type, {{3, k.r3}});
    rig.Run(64 * 3);
    const auto edges = rig.Edges(Pin::HSYNC, 64, 128);
    ASSERT_EQ(edges.size(), 2u) << "type " << int(k.type) << " R3 " << int(k.r3);
    EXPECT_EQ(edges[0].level, 1);
    EXPECT_EQ(edges[0].phase, k.rise_phase);
    EXPECT_EQ(edges[0].us, 64u + 46u);  // HCC = R2
    EXPECT_EQ(edges[1].level, 0);
    EXPECT_EQ(edges[1].phase, k.fall_phase);
    EXPECT_EQ(edges[1].us, 64u + 46u + k.width);
  }
}

TEST(CrtcType34, LineCountsRowsAndFrames) {
  // The firmware's screen: 312 lines of 64 us, VSYNC for 8 lines at row 30, DISPEN for
  // 40 characters of 200 lines.
  for (uint8_t type = 3; type < 5; ++type) {
    FirmwareRig rig(type);
    // The frame the reset itself starts counts with registers not yet latched: skip it.
    rig.Run(64 * 312);
    rig.Sync_To_Frame();
    rig.Run(64 * 312 + 10);
    EXPECT_EQ(rig.Next_Frame_Start(), 64u * 312) << "type " << int(type);
    const auto vs = rig.Edges(Pin::VSYNC, 0, 64 * 312);
    ASSERT_EQ(vs.size(), 2u) << testing::PrintToString(vs);
    EXPECT_EQ(vs[0].us, 64u * 8 * 30);
    EXPECT_EQ(vs[1].us, 64u * (8 * 30 + 8));
    int dispen_us = 0;
    for (uint64_t us = 0; us < 64 * 312; ++us) dispen_us += rig.At(us, 4).dispen;
    EXPECT_EQ(dispen_us, 40 * 200);
    // The start address moves by R1 per row.
    EXPECT_EQ(rig.At(64 * 8 + 1, 4).ma, 0x3000 + 40 + 1);
  }
}

TEST(CrtcType34, LinePulseAndAsicLine) {
  FirmwareRig rig(3, {{0, 127}});  // 128-character lines: a pulse at HCC 0 and 64
  std::vector<int> pulses;
  for (int us = 0; us < 128 * 3; ++us) {
    for (uint8_t p = 0; p < 16; ++p) {
      rig.Tick(p);
      if (p == 0 && rig.line_start) pulses.push_back(us);
    }
    ++rig.us;
  }
  EXPECT_EQ(pulses, (std::vector<int>{0, 64, 128, 192, 256, 320}));
  // Line 20 of the frame: row 2, raster 4.
  rig.Run_To(128 * 20 + 5);
  EXPECT_EQ(rig.c.ASIC_Line, 2 * 8 + 4);
}

TEST(CrtcType34, VerticalSoftScrollMovesRasterAndShortensRows) {
  FirmwareRig rig(3);
  rig.vertical_scroll = 3;
  rig.Run(64 * 312 * 2);  // the scroll is taken from the next character on
  rig.samples.clear();
  rig.Sync_To_Frame();
  rig.Run(64 * 12);
  // RA = VLC + 3; the first row ends when ((3 + VLC) & 7) | (VLC & 24) reaches 7: VLC 4.
  for (uint64_t line = 0; line < 5; ++line) {
    const auto& s = rig.At(64 * line + 2, 4);
    EXPECT_EQ(s.vlc, line);
    EXPECT_EQ(s.ra, line + 3);
    EXPECT_EQ(s.vcc, 0);
  }
  EXPECT_EQ(rig.At(64 * 5 + 2, 4).vcc, 1);
  EXPECT_EQ(rig.At(64 * 5 + 2, 4).vlc, 0);
  // The row that starts there takes the step of R1.
  EXPECT_EQ(rig.At(64 * 5 + 2, 4).ma, 0x3000 + 40 + 2);

  // Type 4 ignores the ASIC's scroll.
  FirmwareRig four(4);
  four.vertical_scroll = 3;
  four.Run(64 * 20);
  EXPECT_EQ(four.At(64 * 2 + 2, 4).ra, 2);
}

TEST(CrtcType34, SplitScreenArmedByTheLineRegister) {
  struct Case {
    uint8_t split_line;
    uint16_t address;
    bool split;
  };
  const Case cases[] = {{20, 0x2000, true}, {0, 0x2000, false}, {9, 0x0100, true}};
  for (const Case& k : cases) {
    FirmwareRig rig(3);
    rig.page[0x2801] = k.split_line;
    rig.page[0x2802] = static_cast<uint8_t>(k.address >> 8);
    rig.page[0x2803] = static_cast<uint8_t>(k.address & 0xFF);
    rig.Run(64 * 312);  // a frame for the split to be seen from its line on
    rig.samples.clear();
    rig.Sync_To_Frame();
    rig.Run(64 * 40);
    const uint64_t after = 64 * (k.split_line + 1) + 1;  // the line after the split line
    const uint16_t normal = static_cast<uint16_t>(0x3000 + 40 * ((k.split_line + 1) / 8) + 1);
    EXPECT_EQ(rig.At(after, 4).ma, k.split ? k.address + 1 : normal) << "split line " << int(k.split_line);
    // The lines before are untouched.
    EXPECT_EQ(rig.At(64 * k.split_line + 1, 4).ma, 0x3000 + 40 * (k.split_line / 8) + 1);
    if (k.split) {
      // From the split on, rows step by R1 from the split address.
      EXPECT_EQ(rig.At(after + 64 * 8, 4).ma, k.address + 40 + 1);
    }
  }
}

TEST(CrtcType34, StatusBytesWhileRunning) {
  for (uint8_t type = 3; type < 5; ++type) {
    FirmwareRig rig(type);
    rig.Out(Select, 11);
    // Status 2 bit 3 flips every 16 frames.
    const uint8_t first = rig.In(Read) & 0x08;
    rig.Run(64 * 312 * 16);
    const uint8_t second = rig.In(Read) & 0x08;
    EXPECT_NE(first, second) << "type " << int(type);
    rig.Run(64 * 312 * 16);
    EXPECT_EQ(rig.In(Read) & 0x08, first);
    // Status 1 bit 0: set while HCC = R0. The register is read through port 3 (and 2).
    rig.Out(Select, 10);
    rig.Sync_To_Frame();
    rig.Run_To(61);  // the reads land on microseconds 61 and 63 (HCC = R0)
    EXPECT_EQ(rig.In(Read) & 0x01, 0);
    EXPECT_EQ(rig.In(Status) & 0x01, 1);
  }
}

}  // namespace
