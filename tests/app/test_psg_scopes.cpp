// The PSG bench's pictures: the voice scopes' captions and curves, and the envelope
// panel's caption and shape (PsgScopes).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/base/graph_panels.h"
#include "app/machine/emu_run.h"
#include "app/sound/psg_clock.h"
#include "app/sound/sound_scopes.h"
#include "core/Core.h"
#include "host/headless/headless.h"

namespace {

using Op = host::Draw_Op::Type;

void Registers(const std::vector<std::pair<uint8_t, uint8_t>>& values) {
  Core_PSG_Initialize(1);
  for (const auto& [r, v] : values) Core_PSG_Write_Register(r, v);
}

// The solid lines of a picture that are not the axis or the tick marks.
std::vector<host::Draw_Op> Curve(const host::Display_List& list, float mid) {
  std::vector<host::Draw_Op> lines;
  for (const auto& op : list.ops) {
    if (op.type != Op::Line || op.dashed) continue;
    if (op.y0 == mid && op.y1 == mid && op.x0 == 0) continue;  // the axis
    lines.push_back(op);
  }
  return lines;
}

std::string Text_Of(const host::Display_List& list) {
  for (const auto& op : list.ops) {
    if (op.type == Op::Text) return op.text;
  }
  return "";
}

class Scopes_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    host::headless::Install();
    Emu_Initialize_Core();
  }
};

TEST_F(Scopes_Test, PsgScopes_VoiceCaptionsFollowTheMixerAndPeriods) {
  struct Case {
    std::vector<std::pair<uint8_t, uint8_t>> regs;
    uint32_t voice;
    const char* caption;
  };
  const Case cases[] = {
      {{{7, 0xFE}, {0, 0x1C}, {1, 0x01}}, 0, "VOIE A - ACTIVE - Tone Frq : 220 Hz"},  // P 284
      {{{7, 0xFE}, {0, 0}, {1, 0}}, 0, "VOIE A - ACTIVE - Tone Frq : 62500 Hz"},      // P 0 taken as 1
      {{{7, 0xFF}}, 1, "VOIE B - INACTIVE"},
      {{{7, 0xDF}, {6, 25}}, 2, "VOIE C - ACTIVE - Noice Frq : 2500 Hz"},
      {{{7, 0xDF}, {6, 0}}, 2, "VOIE C - ACTIVE - Noice Frq : 62500 Hz"},
      {{{7, 0xED}}, 1, "VOIE B - ACTIVE - Tone & Noice MIXED"},
  };
  for (const Case& c : cases) {
    Registers(c.regs);
    EXPECT_EQ(PSG_Voice_Caption(c.voice), c.caption);
  }
}

TEST_F(Scopes_Test, PsgScopes_EnvelopeCaptionGivesOneRampInMilliseconds) {
  struct Case {
    std::vector<std::pair<uint8_t, uint8_t>> regs;
    const char* caption;
  };
  const Case cases[] = {
      {{{8, 0x10}, {11, 0xE8}, {12, 0x03}, {13, 10}}, "Shape: 10 - Période: 256 ms"},  // E 1000
      {{{9, 0x10}, {11, 0xFF}, {12, 0xFF}, {13, 4}}, "Shape: 4 - Période: 16776 ms"},  // E 65535
      {{{10, 0x1F}, {11, 0}, {12, 0}, {13, 8}}, "Shape: 8 - Période: 0 ms"},           // E 0 read as 1
      {{{8, 0x0F}, {9, 0x00}, {10, 0x05}, {11, 0xE8}, {12, 3}}, "INACTIVE"},           // every level fixed
  };
  for (const Case& c : cases) {
    Registers(c.regs);
    EXPECT_EQ(PSG_Envelope_Caption(), c.caption);
  }
}

TEST_F(Scopes_Test, PsgScopes_EnvelopeShapesDrawTheirSixRamps) {
  const float w = 360, h = 120, mid = 60, top = 20, bottom = 20 + mid / 1.7f;
  struct Seg {
    float x0, y0, x1, y1;
  };
  struct Case {
    int shape;
    std::vector<Seg> segments;
  };
  const float r = w / 6;
  const Case cases[] = {
      // Triangle from the top: decay, attack, decay...
      {10, {{0, top, r, bottom}, {r, bottom, 2 * r, top}, {2 * r, top, 3 * r, bottom}, {3 * r, bottom, 4 * r, top},
            {4 * r, top, 5 * r, bottom}, {5 * r, bottom, 6 * r, top}}},
      // One attack, the drop to 0, then five flat segments at the bottom.
      {4, {{0, bottom, r, top}, {r, top, r, bottom}, {r, bottom, 2 * r, bottom}, {2 * r, bottom, 2 * r, bottom},
           {2 * r, bottom, 3 * r, bottom}, {3 * r, bottom, 3 * r, bottom}, {3 * r, bottom, 4 * r, bottom},
           {4 * r, bottom, 4 * r, bottom}, {4 * r, bottom, 5 * r, bottom}, {5 * r, bottom, 5 * r, bottom},
           {5 * r, bottom, 6 * r, bottom}, {6 * r, bottom, 6 * r, bottom}}},
      // One attack, then held at 15.
      {13, {{0, bottom, r, top}, {r, top, 2 * r, top}, {2 * r, top, 3 * r, top}, {3 * r, top, 4 * r, top},
            {4 * r, top, 5 * r, top}, {5 * r, top, 6 * r, top}}},
  };
  for (const Case& c : cases) {
    const host::Display_List list =
        Envelope_Picture(w, h, PSG_Envelope_Shape_Table[c.shape], "x", Graph_Dark_Green, Graph_Green, {});
    const auto lines = Curve(list, mid);
    ASSERT_EQ(lines.size(), c.segments.size()) << c.shape;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_FLOAT_EQ(lines[i].x0, c.segments[i].x0) << c.shape << " " << i;
      EXPECT_FLOAT_EQ(lines[i].y0, c.segments[i].y0) << c.shape << " " << i;
      EXPECT_FLOAT_EQ(lines[i].x1, c.segments[i].x1) << c.shape << " " << i;
      EXPECT_FLOAT_EQ(lines[i].y1, c.segments[i].y1) << c.shape << " " << i;
    }
  }
}

// The curve as the y of each point: segments must cover every x in order, each point
// at its sample's height.
std::vector<float> Heights_At(const std::vector<host::Draw_Op>& lines, const std::vector<float>& xs) {
  std::vector<float> ys;
  for (float x : xs) {
    float y = -1;
    for (const auto& l : lines) {
      if (l.y0 == l.y1 && l.x0 <= x && x <= l.x1) y = l.y0;  // level runs
    }
    ys.push_back(y);
  }
  return ys;
}

TEST_F(Scopes_Test, PsgScopes_EightBitSamplesSitOnTheAxisAtZeroAnd127) {
  const std::vector<uint8_t> samples = {128, 128, 127, 127, 0, 0, 255, 255};
  Scope_Samples s;
  s.data = samples.data();
  s.bits = 8;
  s.block_align = 1;
  s.points = 8;
  s.limit = 8;
  const float w = 80, h = 110, mid = 55;
  const auto lines = Curve(Scope_Picture(w, h, s, "", Graph_Dark_Green, Graph_Green, {}), mid);
  const float step = static_cast<float>((mid / 1.1) / 127);
  const auto ys = Heights_At(lines, {0, 10, 20, 30, 40, 50, 60, 70});
  EXPECT_FLOAT_EQ(ys[0], mid - step) << "128: one step above";
  EXPECT_FLOAT_EQ(ys[2], mid) << "127: on the axis";
  EXPECT_FLOAT_EQ(ys[4], mid) << "0: on the axis too";
  EXPECT_FLOAT_EQ(ys[6], mid - 128 * step);
}

TEST_F(Scopes_Test, PsgScopes_VoiceCIsReadFromTheRightChannelInStereo) {
  // Left +16000, right -16000 in every frame of a 64-frame ring: 32 points are drawn.
  std::vector<uint8_t> ring(256);
  for (size_t f = 0; f < 64; ++f) {
    const int16_t l = 16000, r = -16000;
    ring[4 * f] = static_cast<uint8_t>(l);
    ring[4 * f + 1] = static_cast<uint8_t>(static_cast<uint16_t>(l) >> 8);
    ring[4 * f + 2] = static_cast<uint8_t>(r);
    ring[4 * f + 3] = static_cast<uint8_t>(static_cast<uint16_t>(r) >> 8);
  }
  host::Window w = host::Window_Open({"scope", 300, 200, {{1108, host::Kind::Drawing_Panel, "", 0, 0, 220, 110}}},
                                     [](const host::Event&) {});
  ASSERT_EQ(Init_ressource_graphique_PSG(2, w, 1108), 1);
  const float mid = 55, scale = static_cast<float>((55 / 1.1) / 32767);
  for (uint8_t output : {uint8_t{0}, uint8_t{1}}) {
    Video_Draw_PSG_Voices(2, ring.data(), static_cast<uint32_t>(ring.size()), output);
    const auto list = host::Panel_Content(w, 1108);
    const auto lines = Curve(list, mid);
    ASSERT_FALSE(lines.empty());
    EXPECT_FLOAT_EQ(lines.front().y0, mid - (output == 1 ? -16000 : 16000) * scale) << int(output);
    // Half of the ring's frames, one flat level: one run from the first to the last point.
    EXPECT_FLOAT_EQ(lines.back().x1, 31 * 220.0f / 32);
    EXPECT_EQ(Text_Of(list).rfind("VOIE C ", 0), 0u);
  }
  Video_Release_PSG_Resources();
  host::Window_Close(w);
}

TEST_F(Scopes_Test, PsgScopes_ASquareWaveKeepsEveryEdgeOfItsPoints) {
  // 16 frames: 4 high, 4 low, 4 high, 4 low; all of them drawn (limit past the end).
  std::vector<uint8_t> ring(64);
  for (size_t f = 0; f < 16; ++f) {
    const int16_t v = (f / 4) % 2 == 0 ? 8000 : -8000;
    ring[4 * f] = static_cast<uint8_t>(v);
    ring[4 * f + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  }
  Scope_Samples s;
  s.data = ring.data();
  s.points = 16;
  s.limit = 64;
  const float w = 160, h = 100, mid = 50;
  const auto lines = Curve(Scope_Picture(w, h, s, "", Graph_Dark_Green, Graph_Green, {}), mid);
  std::vector<float> xs;
  for (int i = 0; i < 16; ++i) xs.push_back(static_cast<float>(i) * 10);
  const auto ys = Heights_At(lines, xs);
  const float hi = mid - 8000 * static_cast<float>((50 / 1.1) / 32767), lo = mid + 8000 * static_cast<float>((50 / 1.1) / 32767);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(ys[i], (i / 4) % 2 == 0 ? hi : lo) << i;
  int edges = 0;
  for (const auto& l : lines) edges += l.y0 != l.y1 ? 1 : 0;
  EXPECT_EQ(edges, 3);
  // The limit stops the curve: 11 bytes hold frames 0 to 2 whole, not frame 3's sample.
  s.limit = 11;
  const auto cut = Curve(Scope_Picture(w, h, s, "", Graph_Dark_Green, Graph_Green, {}), mid);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_FLOAT_EQ(cut[0].x1, 20);
}

}  // namespace
