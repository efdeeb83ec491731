// The Gate Array's video side and the monitor behind the real CRTC, driven tick by tick
// in the order of the classic machine step (only its video work: no Z80, no bus). With
// the firmware's CRTC setting the picture is 312 lines at 50 Hz, the interrupt comes
// six times per frame, and the screen memory shows as a 640 x 200 paper area inside
// the border.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/chips/crtc.h"
#include "core/chips/gate_array.h"
#include "core/chips/memory.h"
#include "core/chips/monitor.h"
#include "core/config.h"

namespace {

constexpr uint32_t Ticks_Per_Frame = 312 * 64 * 16;

class GaVideoWithCrtc : public ::testing::TestWithParam<uint8_t> {
 protected:
  void SetUp() override {
    saved_type_ = core::CRTC_Type;
    saved_monitor_ = core::Monitor_Type;
    saved_video_ = core::Video_Type;
    type_ = GetParam();
    core::CRTC_Type = type_;
    core::Monitor_Type = 0;
    core::Video_Type = 1;
    ga_ = std::make_unique<GateArrayState>();
    crtc_ = std::make_unique<CRTCState>();
    monitor_ = std::make_unique<MonitorState>();
    GA_Construct(ga_.get());
    Monitor_Construct(monitor_.get());
    std::memset(static_cast<void*>(crtc_.get()), 0, sizeof *crtc_);
    CRTCLinks links{};
    links.CLK = &ga_->Fetch_Half;  // 0 in the first half of the microsecond, 1 in the second
    CRTC_Connect(crtc_.get(), links);
    CRTC_Reset(crtc_.get());
    ga_->CRTC_HSYNC = &crtc_->HSYNC;
    ga_->CRTC_VSYNC = &crtc_->VSYNC;
    ga_->CRTC_DISPEN = &crtc_->DISPEN;
    for (int i = 0; i < 14; ++i) ga_->CRTC_MA[i] = &crtc_->MA_Pins[i];
    for (int i = 0; i < 3; ++i) ga_->CRTC_RA[i] = &crtc_->RA_Pins[i];

    // The firmware's screen: 40 x 25 characters of 8 lines at #C000, mode 1.
    const uint8_t regs[16] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0};
    for (uint8_t r = 0; r < 16; ++r) CRTC_Write_Register(crtc_.get(), r, regs[r]);
    std::memset(EmulatedMemory.Base_RAM, 0, sizeof EmulatedMemory.Base_RAM);
    std::memset(EmulatedMemory.Base_RAM + 0xC000, 0xFF, 0x4000);  // pen 3 everywhere
    ga_->Border = 6;
    ga_->Inks[3] = 24;
  }
  void TearDown() override {
    core::CRTC_Type = saved_type_;
    core::Monitor_Type = saved_monitor_;
    core::Video_Type = saved_video_;
  }

  void Count() {
    GA_Count_HSYNC_Interrupt(ga_.get());
    if (ga_->INT_Pin == 0 && !int_low_) {
      ++interrupts_;
      int_low_ = true;
      // The Z80 takes it at once: acknowledge, then /INT back up when /IORQ rises.
      ga_->Interrupt_Acknowledged = 1;
      ga_->INT_Pin = 1;
      int_low_ = false;
    }
  }

  // The video work of one classic machine-step tick.
  void Tick() {
    GateArrayState* ga = ga_.get();
    CRTCState* c = crtc_.get();
    const uint32_t phase = ga->Phase;
    switch (phase) {
      case 0:
        ga->Fetch_Half = 0;
        if (type_ == 0) CRTC_Type0_Step(c);
        if (type_ == 1) CRTC_Type1_Step(c);
        if (type_ == 2) CRTC_Type2_Step(c);
        if (type_ == 0 || type_ == 2) Count();
        if (type_ == 2 && c->HSYNC) ga->Monitor_Colour = GA_Black_Host_Colour(ga);
        if (ga->VSYNC_Blank && ga->VSYNC_Blank_Done && !c->HSYNC) {
          ga->VSYNC_Out = ga->VSYNC_Blank = ga->Lines_Since_VSYNC = ga->VSYNC_Blank_Done = 0;
        }
        if (!c->HSYNC) ga->HSYNC_Out = 0;
        break;
      case 1:
        if (type_ == 1) {
          CRTC_Type1_Phase1(c);
          if (!c->HSYNC) ga->HSYNC_Out = 0;
        }
        break;
      case 2:
        if (type_ == 1) {
          if (CRTC_Type1_Phase2(c)) {
            ga->HSYNC_Microseconds = 0;
            ga->HSYNC_Out = c->HSYNC;
          }
          Count();
        }
        break;
      case 4: {
        const uint32_t events = CRTC_Phase4(c, type_);
        if ((events & CRTC_Phase4_HSYNC_Started) && type_ == 2) ga->Monitor_Colour = GA_Black_Host_Colour(ga);
        if (events & CRTC_Phase4_HSYNC_Ended) {
          ga->HSYNC_Out = c->HSYNC;
          Count();
        }
        break;
      }
      case 5:
      case 13:
        GA_Fetch_Video_Byte(ga);
        break;
      case 8:
        ga->Fetch_Half = 1;
        if (type_ == 0) CRTC_Type0_Step(c);
        if (type_ == 1) CRTC_Type1_Step(c);
        if (type_ == 2) CRTC_Type2_Step(c);
        break;
      default:
        break;
    }
    ga->Phase = (phase + 1) & 15;
    GA_Pixel_Tick(ga, monitor_.get());
  }

  uint8_t type_ = 0;
  int interrupts_ = 0;
  bool int_low_ = false;
  std::unique_ptr<GateArrayState> ga_;
  std::unique_ptr<CRTCState> crtc_;
  std::unique_ptr<MonitorState> monitor_;

 private:
  uint8_t saved_type_ = 0, saved_monitor_ = 0;
  uint32_t saved_video_ = 0;
};

}  // namespace

TEST_P(GaVideoWithCrtc, FirmwareScreenMakesA50HzPicture) {
  for (uint32_t i = 0; i < 4 * Ticks_Per_Frame; ++i) Tick();  // settle

  const uint64_t frames = Counter_Frame_Per_Second.load();
  interrupts_ = 0;
  for (uint32_t i = 0; i < 5 * Ticks_Per_Frame; ++i) Tick();
  EXPECT_EQ(Counter_Frame_Per_Second.load() - frames, 5u);
  EXPECT_EQ(Counter_Line_Per_Frame.load(), 312);
  EXPECT_EQ(interrupts_, 30) << "300 interrupts per second";
  EXPECT_EQ(monitor_->Vertical_Offset, 25);

  // The last complete frame: 200 rows of paper, 640 pixels each, inside the border.
  const uint32_t paper = ga_->Host_Colours[24], border = ga_->Host_Colours[6];
  int paper_rows = 0, border_only_rows = 0, first_paper_row = -1;
  for (int row = 0; row < Frame_Height; ++row) {
    int paper_pixels = 0, border_pixels = 0;
    for (int col = 0; col < Frame_Width; ++col) {
      paper_pixels += Frame_Buffer[row][col] == paper;
      border_pixels += Frame_Buffer[row][col] == border;
    }
    if (paper_pixels > 0) {
      ++paper_rows;
      if (first_paper_row < 0) first_paper_row = row;
      EXPECT_EQ(paper_pixels, 640) << "row " << row;
      EXPECT_GT(border_pixels, 0) << "row " << row << " has border on its sides";
    } else if (border_pixels > 0) {
      ++border_only_rows;
    }
  }
  EXPECT_EQ(paper_rows, 200);
  EXPECT_GT(border_only_rows, 40);
  EXPECT_GT(first_paper_row, 25);
}

INSTANTIATE_TEST_SUITE_P(CrtcTypes, GaVideoWithCrtc, ::testing::Values(uint8_t{0}, uint8_t{1}, uint8_t{2}),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                           return "Type" + std::to_string(info.param);
                         });
