// The pixel stage of a classic machine fitted with CRTC type 4: a pending mode is taken
// in the second HSYNC microsecond at sub-pixel 2 of the first half's byte (the classic
// stage waits for sub-pixel 6, in the second half), and a change from mode 2 to 1 or
// from 0 to 2 draws the rest of that byte from its mode-change table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/Core.h"
#include "core/chips/gate_array.h"
#include "core/chips/memory.h"
#include "core/chips/monitor.h"
#include "core/config.h"

namespace {

struct ChangeCase {
  const char* name;
  uint8_t from, to;
  int table;  // mode-change table drawn from, -1 for the plain decode of the new mode
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class GaCrtc4Pixels : public ::testing::TestWithParam<ChangeCase> {
 protected:
  static constexpr uint8_t Byte = 0xB4;

  void SetUp() override {
    saved_crtc_ = core::CRTC_Type;
    core::CRTC_Type = 4;
    ga_ = std::make_unique<GateArrayState>();
    monitor_ = std::make_unique<MonitorState>();
    GA_Construct(ga_.get());
    Monitor_Construct(monitor_.get());
    ga_->CRTC_HSYNC = &hsync_;
    ga_->CRTC_VSYNC = &vsync_;
    ga_->CRTC_DISPEN = &dispen_;
    for (int i = 0; i < 14; ++i) ga_->CRTC_MA[i] = &zero_;
    for (int i = 0; i < 3; ++i) ga_->CRTC_RA[i] = &zero_;
    saved_ram_[0] = EmulatedMemory.Base_RAM[0];
    saved_ram_[1] = EmulatedMemory.Base_RAM[1];
    EmulatedMemory.Base_RAM[0] = EmulatedMemory.Base_RAM[1] = Byte;
    for (uint8_t p = 0; p < 16; ++p) ga_->Inks[p] = p;  // each pen shows as its own number
  }
  void TearDown() override {
    core::CRTC_Type = saved_crtc_;
    EmulatedMemory.Base_RAM[0] = saved_ram_[0];
    EmulatedMemory.Base_RAM[1] = saved_ram_[1];
  }

  // One tick as the machine steps order the video work: fetches at phases 4 and 12 with
  // CRTC type 4 (5 and 13 on the classic machines), phase advance, pixel stage, monitor.
  void Tick(bool type4) {
    GateArrayState* ga = ga_.get();
    if (ga->Phase == 0) ga->Fetch_Half = 0;
    if (ga->Phase == 8) ga->Fetch_Half = 1;
    const uint32_t first = type4 ? 4 : 5;
    if (ga->Phase == first || ga->Phase == first + 8) GA_Fetch_Video_Byte(ga);
    ga->Phase = (ga->Phase + 1) & 15;
    if (type4) {
      GA_Pixel_Stage_CRTC_4(ga);
    } else {
      GA_Pixel_Stage(ga);
    }
    GA_Pixel_Output(ga, monitor_.get());
  }

  // Runs to the start of the second microsecond of an HSYNC, mode `from` in force and
  // `to` pending.
  void Start_Second_HSYNC_Microsecond(const ChangeCase& c, bool type4) {
    ga_->Mode = c.from;
    ga_->Pending_Mode = c.to;
    while (ga_->Phase != 0) Tick(type4);
    hsync_ = 1;
    for (int i = 0; i < 16; ++i) Tick(type4);
    ASSERT_EQ(ga_->HSYNC_Microseconds, 1u);
    ASSERT_EQ(ga_->Mode, c.from);
  }

  std::unique_ptr<GateArrayState> ga_;
  std::unique_ptr<MonitorState> monitor_;
  uint32_t hsync_ = 0, vsync_ = 0, dispen_ = 1, zero_ = 0;
  uint8_t saved_crtc_ = 0;
  uint8_t saved_ram_[2] = {};
};

TEST_P(GaCrtc4Pixels, ModeTakenAtSubPixel2OfTheFirstByte) {
  const ChangeCase& c = GetParam();
  Start_Second_HSYNC_Microsecond(c, true);
  for (int phase = 0; phase <= 5; ++phase) Tick(true);  // the byte fetched at phase 4: sub-pixels 0, 1
  EXPECT_EQ(ga_->Mode, c.from) << "not before sub-pixel 2";
  Tick(true);  // sub-pixel 2
  EXPECT_EQ(ga_->Mode, c.to);
  for (int phase = 7; phase <= 11; ++phase) Tick(true);  // sub-pixels 3 .. 7
  if (c.table >= 0) {
    const uint8_t* t = &ga_->Mode_Change_Tables[c.table][Byte * 8];
    for (int i = 2; i < 8; ++i) EXPECT_EQ(ga_->Current_Row[i], t[i] & 15) << "sub-pixel " << i;
  }
}

// The classic stage, for comparison: sub-pixel 6 of the byte fetched at phase 5, once
// the microsecond's second half has begun.
TEST_P(GaCrtc4Pixels, ClassicStageTakesItFiveTicksLater) {
  const ChangeCase& c = GetParam();
  Start_Second_HSYNC_Microsecond(c, false);
  for (int phase = 0; phase <= 10; ++phase) Tick(false);
  EXPECT_EQ(ga_->Mode, c.from);
  Tick(false);  // phase 11: sub-pixel 6
  EXPECT_EQ(ga_->Mode, c.to);
}

const ChangeCase Change_Cases[] = {
    {"Mode2To1", 2, 1, Mode_Change_2_To_1},
    {"Mode0To2", 0, 2, Mode_Change_0_To_2},
    {"Mode1To0", 1, 0, -1},
};

INSTANTIATE_TEST_SUITE_P(Changes, GaCrtc4Pixels, ::testing::ValuesIn(Change_Cases),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
