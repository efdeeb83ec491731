// The generators skip their per-tick work while no voice's level can change (a held
// stretch) and catch their counters up later. Each case runs the same program and the
// same change in the middle on two chips: one as the machine runs it, one that saves and
// reloads its state image before every clock, which forgets any held stretch. Every
// frame written into the four sound rings and the state images must stay the same.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/chips/psg.h"
#include "core/config.h"
#include "tests/core/chips/psg_fixture.h"

namespace {

struct Chip : PsgOnPins {
  uint8_t matrix[16];
  std::atomic<uint8_t> counts[10] = {};
  std::atomic<uint32_t> tape_ring_index{0};

  Chip() {
    std::memset(matrix, 0xFF, sizeof matrix);
    Wire(matrix, counts, &tape_ring_index);
  }
  Chip(const Chip&) = delete;
  Chip& operator=(const Chip&) = delete;
};

struct Case {
  const char* name;
  std::vector<std::pair<int, int>> program;
  uint32_t at;  // clock of the change
  std::function<void(Chip&)> change;
};

void Write(Chip& c, int reg, int value) {
  PSG_Write_Register(&c.psg, static_cast<uint16_t>(reg), static_cast<uint8_t>(value));
}

const Case Cases[] = {
    {"a silent tone voice turned up keeps its phase", {{0, 0x2C}, {1, 1}, {7, 0x3E}}, 5003,
     [](Chip& c) { Write(c, 8, 15); }},
    {"a silent tone voice turned up a restart later", {{0, 0x2C}, {1, 1}, {7, 0x3E}}, 5003 + 2400,
     [](Chip& c) { Write(c, 8, 15); }},
    {"a fast voice behind the mixer let through", {{0, 200}, {2, 1}, {4, 0}, {7, 0x3E}, {8, 15}, {9, 12}, {10, 9}},
     4999, [](Chip& c) { Write(c, 7, 0x38); }},
    {"a fast voice behind the mixer let through a tick later",
     {{0, 200}, {2, 1}, {4, 0}, {7, 0x3E}, {8, 15}, {9, 12}, {10, 9}}, 4999 + 8, [](Chip& c) { Write(c, 7, 0x38); }},
    {"noise stepping unheard, then let through", {{0, 77}, {6, 0}, {7, 0x3E}, {8, 15}}, 6011,
     [](Chip& c) { Write(c, 7, 0x36); }},
    {"noise heard, its period changed", {{6, 31}, {7, 0x1F}, {10, 13}}, 3001, [](Chip& c) { Write(c, 6, 7); }},
    {"envelope heard, shape restarted", {{2, 90}, {7, 0x3D}, {9, 0x10}, {11, 40}, {13, 14}}, 7777,
     [](Chip& c) { Write(c, 13, 10); }},
    {"envelope running unheard, then followed", {{0, 500}, {7, 0x3E}, {8, 15}, {11, 3}, {13, 8}}, 4093,
     [](Chip& c) { Write(c, 8, 0x10); }},
    {"tone period shortened under the counter", {{0, 0xFF}, {1, 2}, {7, 0x3E}, {8, 15}}, 3000,
     [](Chip& c) { Write(c, 0, 3); }},
    {"write through the bus inside a long silence", {{0, 9}, {2, 33}, {7, 0x3C}}, 8191,
     [](Chip& c) {
       c.Write_Through_Bus(9, 14);
       c.Write_Through_Bus(8, 15);
     }},
    {"state image taken and put back mid-stretch", {{0, 1000}, {7, 0x3E}, {8, 15}}, 2501,
     [](Chip& c) {
       std::vector<uint8_t> image(PSG_State_Record_Size);
       PSG_Save_State(&c.psg, image.data());
       PSG_Load_State(&c.psg, image.data());
     }},
    {"stereo switched on mid-stretch", {{0, 1000}, {2, 1000}, {7, 0x3C}, {8, 15}, {9, 15}}, 2503,
     [](Chip&) { core::Sound_Output = 1; }},
};

constexpr uint32_t Clocks = 20000;

// Every frame each ring receives over the run, in order.
using Frames = std::vector<uint32_t>;
struct Recording {
  Frames rings[PSG_Ring_Count];
  std::vector<std::vector<uint8_t>> images;  // at a few clocks, and at the end
};

uint32_t Frame_At(uint32_t ring, uint32_t cursor) {
  uint32_t f = 0;
  std::memcpy(&f, PSG_Ring_Pointers[ring] + cursor, 4);
  return f;
}

Recording Run_Case(const Case& c, bool forget) {
  core::Sound_Output = 0;
  Chip chip;
  for (auto [r, v] : c.program) Write(chip, r, v);
  for (uint32_t i = 0; i < PSG_Ring_Count; ++i) PSG_Ring_Write_Cursors[i] = 0;
  Recording rec;
  std::vector<uint8_t> image(PSG_State_Record_Size);
  const auto record = [&rec](const uint32_t (&before)[PSG_Ring_Count]) {
    for (uint32_t i = 0; i < PSG_Ring_Count; ++i) {
      for (uint32_t p = before[i]; p != PSG_Ring_Write_Cursors[i]; p = (p + 4) & (PSG_Ring_Size - 1)) {
        rec.rings[i].push_back(Frame_At(i, p));
      }
    }
  };
  for (uint32_t t = 0; t < Clocks; ++t) {
    uint32_t before[PSG_Ring_Count];
    std::memcpy(before, PSG_Ring_Write_Cursors, sizeof before);
    if (t == c.at) c.change(chip);
    if (forget) {
      PSG_Save_State(&chip.psg, image.data());
      PSG_Load_State(&chip.psg, image.data());
    }
    PSG_Clock_Tick(&chip.psg);
    record(before);
    if (t % 4999 == 4998 || t + 1 == Clocks) {
      PSG_Save_State(&chip.psg, image.data());
      rec.images.push_back(image);
    }
  }
  return rec;
}

class PsgHeldStretch : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_output_ = core::Sound_Output;
    saved_mix_ = core::Voice_Mix;
    saved_debug_ = core::Console_Extended_Info_Debug;
    core::Voice_Mix = 1;
    core::Console_Extended_Info_Debug = 0;
  }
  void TearDown() override {
    core::Sound_Output = saved_output_;
    core::Voice_Mix = saved_mix_;
    core::Console_Extended_Info_Debug = saved_debug_;
  }

 private:
  uint8_t saved_output_ = 0, saved_mix_ = 0;
  uint32_t saved_debug_ = 0;
};

}  // namespace

TEST_F(PsgHeldStretch, SoundsAndStateMatchAChipThatForgetsIt) {
  for (const Case& c : Cases) {
    const Recording a = Run_Case(c, false);
    const Recording b = Run_Case(c, true);
    for (uint32_t i = 0; i < PSG_Ring_Count; ++i) {
      ASSERT_EQ(a.rings[i].size(), b.rings[i].size()) << c.name << ", ring " << i;
      for (size_t k = 0; k < a.rings[i].size(); ++k) {
        ASSERT_EQ(a.rings[i][k], b.rings[i][k]) << c.name << ", ring " << i << ": frame " << k << " of "
                                                << a.rings[i].size();
      }
    }
    ASSERT_EQ(a.images.size(), b.images.size());
    for (size_t k = 0; k < a.images.size(); ++k) {
      EXPECT_TRUE(a.images[k] == b.images[k]) << c.name << ": state image " << k << " differs";
    }
  }
}

// The change of each case is heard: the ring after it differs from a run without it
// (so the comparison above looks at sound, not at silence).
TEST_F(PsgHeldStretch, EveryChangeIsHeard) {
  for (const Case& c : Cases) {
    Case unchanged = c;
    unchanged.change = [](Chip&) {};
    if (std::string(c.name).find("state image") != std::string::npos) continue;  // changes nothing by design
    const Recording a = Run_Case(c, false);
    const Recording b = Run_Case(unchanged, false);
    bool differs = false;
    for (uint32_t i = 0; i < PSG_Ring_Count; ++i) differs = differs || a.rings[i] != b.rings[i];
    EXPECT_TRUE(differs) << c.name;
  }
}
