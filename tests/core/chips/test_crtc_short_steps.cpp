// The short steps (a character that meets nothing, and the ones after it that reuse what
// it worked out or latched) against a chip that forgets that memory before every
// microsecond: a state image round trip keeps every counted value but none of it. Both
// take the same register writes in the middle of a quiet stretch of a line; every pin at
// every phase and the whole state image must stay the same.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/chips/crtc.h"
#include "tests/core/chips/crtc_rig.h"

using crtc_test::FirmwareRig;
using crtc_test::Sample;

namespace {

struct Change {
  const char* name;
  int at;  // microseconds into the line (17: a quiet stretch from the line start; 49: inside the HSYNC)
  // Applied to both chips between two microseconds; `hcc` is the character counter then.
  std::function<void(FirmwareRig&, uint8_t hcc)> apply;
};

void Forget(CRTCState* c) {
  static uint8_t image[CRTC_State_Record_Size];
  CRTC_Save_State(c, image);
  CRTC_Load_State(c, image);
}

bool Same_Sample(const Sample& a, const Sample& b) {
  return a.hsync == b.hsync && a.vsync == b.vsync && a.dispen == b.dispen && a.ma == b.ma && a.ra == b.ra &&
         a.hcc == b.hcc && a.vcc == b.vcc && a.vlc == b.vlc;
}

std::string Describe(const Sample& s) {
  return "us " + std::to_string(s.us) + " phase " + std::to_string(s.phase) + ": hcc " + std::to_string(s.hcc) +
         " ma " + std::to_string(s.ma) + " hs " + std::to_string(s.hsync) + " vs " + std::to_string(s.vsync) +
         " de " + std::to_string(s.dispen);
}

void Direct(FirmwareRig& r, uint8_t reg, int value) { CRTC_Write_Register(&r.c, reg, static_cast<uint8_t>(value)); }

const Change Changes[] = {
    {"R1 just ahead", 17, [](FirmwareRig& r, uint8_t h) { Direct(r, 1, h + 3); }},
    {"R2 just ahead", 17, [](FirmwareRig& r, uint8_t h) { Direct(r, 2, h + 2); }},
    {"R0 just ahead", 17, [](FirmwareRig& r, uint8_t h) { Direct(r, 0, h + 4); }},
    {"R0 behind (line runs to the counter's wrap)", 17, [](FirmwareRig& r, uint8_t h) { Direct(r, 0, h - 5); }},
    {"R3 width met by the running HSYNC", 49, [](FirmwareRig& r, uint8_t) { Direct(r, 3, 0x82); }},
    {"R12 and R13 mid-line", 17, [](FirmwareRig& r, uint8_t) {
       Direct(r, 12, 0x10);
       Direct(r, 13, 0x80);
     }},
    {"R6 on this row", 17, [](FirmwareRig& r, uint8_t) { Direct(r, 6, r.c.VCC); }},
    {"character counter moved back", 17, [](FirmwareRig& r, uint8_t) { Direct(r, 18, 2); }},
    {"character counter moved on", 17, [](FirmwareRig& r, uint8_t) { Direct(r, 18, 44); }},
    {"HSYNC pin forced on", 17, [](FirmwareRig& r, uint8_t) { Direct(r, 41, 1); }},
    // Tests and loaders may set the record's fields themselves.
    {"R1 set in the record", 17, [](FirmwareRig& r, uint8_t h) { r.c.R[1] = static_cast<uint8_t>(h + 3); }},
    {"character counter set back in the record", 17, [](FirmwareRig& r, uint8_t) { r.c.HCC = 2; }},
    {"character counter set back over the half line", 36, [](FirmwareRig& r, uint8_t) { r.c.HCC = 28; }},
    {"R0 written by the bus", 17, [](FirmwareRig& r, uint8_t h) { r.Write(0, static_cast<uint8_t>(h + 9)); }},
    {"R1 written by the bus", 17, [](FirmwareRig& r, uint8_t h) { r.Write(1, static_cast<uint8_t>(h + 6)); }},
    {"R2 written by the bus", 17, [](FirmwareRig& r, uint8_t h) { r.Write(2, static_cast<uint8_t>(h + 7)); }},
    {"R3 written by the bus inside the HSYNC", 49, [](FirmwareRig& r, uint8_t) { r.Write(3, 0x83); }},
    {"R8 written by the bus (skew)", 17, [](FirmwareRig& r, uint8_t) { r.Write(8, 0x20); }},
    {"R12 written by the bus", 17, [](FirmwareRig& r, uint8_t) { r.Write(12, 0x20); }},
    {"R3 set in the record inside the HSYNC", 49, [](FirmwareRig& r, uint8_t) { r.c.R[3] = 0x83; }},
    {"soft scroll and border moved by the ASIC", 17, [](FirmwareRig& r, uint8_t) {
       r.vertical_scroll = 5;
       r.extended_border = 1;
     }},
};

}  // namespace

TEST(CrtcShortSteps, MatchAChipThatForgetsThemAfterAMidLineChange) {
  for (uint8_t type = 0; type < 5; ++type) {
    for (const Change& change : Changes) {
      const uint64_t at = 64 * 3 + change.at;
      FirmwareRig a(type);
      FirmwareRig b(type);
      a.Run(at);
      for (uint64_t i = 0; i < at; ++i) {
        Forget(&b.c);
        b.Microsecond();
      }
      ASSERT_EQ(a.c.HCC, b.c.HCC);
      change.apply(a, a.c.HCC);
      change.apply(b, b.c.HCC);
      a.samples.clear();
      b.samples.clear();
      uint8_t ia[CRTC_State_Record_Size];
      uint8_t ib[CRTC_State_Record_Size];
      for (int us = 0; us < 64 * 10; ++us) {
        Forget(&b.c);
        a.Microsecond();
        b.Microsecond();
        CRTC_Save_State(&a.c, ia);
        CRTC_Save_State(&b.c, ib);
        ASSERT_EQ(std::memcmp(ia, ib, sizeof ia), 0)
            << "type " << int(type) << ", " << change.name << ": state differs after " << us + 1 << " us";
      }
      ASSERT_EQ(a.samples.size(), b.samples.size());
      for (size_t i = 0; i < a.samples.size(); ++i) {
        ASSERT_TRUE(Same_Sample(a.samples[i], b.samples[i]))
            << "type " << int(type) << ", " << change.name << ": " << Describe(a.samples[i]) << " against "
            << Describe(b.samples[i]);
      }
    }
  }
}

// A chip whose reader takes only the packed MA and RA leaves its pin arrays alone; its
// state image and the pin levels it reports stay those of a chip that sets the arrays at
// every character, through each mid-line change and the lines after it.
TEST(CrtcShortSteps, PackedAddressOnlyChipGivesTheSameImagesAndPins) {
  for (uint8_t type = 0; type < 5; ++type) {
    for (const Change& change : Changes) {
      const uint64_t at = 64 * 2 + change.at;
      FirmwareRig a(type);
      FirmwareRig b(type);
      b.c.Links.Packed_Address_Only = 1;
      a.Run(at);
      b.Run(at);
      change.apply(a, a.c.HCC);
      change.apply(b, b.c.HCC);
      uint8_t ia[CRTC_State_Record_Size];
      uint8_t ib[CRTC_State_Record_Size];
      for (int us = 0; us < 64 * 3; ++us) {
        a.Microsecond();
        b.Microsecond();
        CRTC_Save_State(&a.c, ia);
        CRTC_Save_State(&b.c, ib);
        ASSERT_EQ(std::memcmp(ia, ib, sizeof ia), 0)
            << "type " << int(type) << ", " << change.name << ": state differs after " << us + 1 << " us";
        for (int i = 0; i < 14; ++i) ASSERT_EQ(a.c.MA_Pins[i], CRTC_MA_Pin(&b.c, i)) << "MA" << i;
        for (int i = 0; i < 5; ++i) ASSERT_EQ(a.c.RA_Pins[i], CRTC_RA_Pin(&b.c, i)) << "RA" << i;
      }
      // A loaded image brings the arrays back with the packed values.
      CRTC_Load_State(&b.c, ia);
      EXPECT_EQ(std::memcmp(a.c.MA_Pins, b.c.MA_Pins, sizeof a.c.MA_Pins), 0);
      EXPECT_EQ(std::memcmp(a.c.RA_Pins, b.c.RA_Pins, sizeof a.c.RA_Pins), 0);
    }
  }
}

// A whole frame with the firmware's screen: the short steps leave every pin where the
// chip without them does, line after line.
TEST(CrtcShortSteps, WholeFrameMatchesAChipThatForgetsThem) {
  for (uint8_t type = 0; type < 5; ++type) {
    FirmwareRig a(type, {{3, 0x85}, {8, 0x10}});
    FirmwareRig b(type, {{3, 0x85}, {8, 0x10}});
    for (int us = 0; us < 64 * 312; ++us) {
      Forget(&b.c);
      a.Microsecond();
      b.Microsecond();
    }
    ASSERT_EQ(a.samples.size(), b.samples.size());
    size_t differing = 0;
    for (size_t i = 0; i < a.samples.size(); ++i) differing += Same_Sample(a.samples[i], b.samples[i]) ? 0 : 1;
    EXPECT_EQ(differing, 0u) << "type " << int(type);
  }
}

// Types 3 and 4 in interlace sync: the even field's VSYNC waits for the half line, which
// falls in the middle of a quiet stretch of characters; the odd field's starts with the line.
TEST(CrtcShortSteps, InterlacedVsyncOfTypesThreeAndFourStartsAtTheHalfLine) {
  for (uint8_t type = 3; type < 5; ++type) {
    FirmwareRig rig(type, {{8, 1}});
    rig.Run(64 * 312 * 4);
    std::vector<int> start_hcc;
    for (const crtc_test::Edge& e : rig.Edges(crtc_test::Pin::VSYNC)) {
      if (e.level == 1) start_hcc.push_back(rig.At(e.us, e.phase).hcc);
    }
    ASSERT_GE(start_hcc.size(), 3u) << "type " << int(type);
    bool line_start = false, half_line = false;
    for (int h : start_hcc) {
      line_start = line_start || h == 0;
      half_line = half_line || h == 31;
      EXPECT_TRUE(h == 0 || h == 31) << "type " << int(type) << ": VSYNC rose at character " << h;
    }
    EXPECT_TRUE(line_start && half_line) << "type " << int(type);
  }
}
