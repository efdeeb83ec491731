// A private Gate Array record on CRTC type 3 for the ASIC tests: the CRTC pins are the
// test's own variables, the page image and the parts of base RAM the tests use are
// saved and put back, and a tick runs the video work as the Plus machine step orders it
// (fetches at phases 4 and 12, phase advance, beam column, Plus pixel stage).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "core/chips/asic.h"
#include "core/chips/asic_dma.h"
#include "core/chips/gate_array.h"
#include "core/chips/memory.h"
#include "core/chips/monitor.h"
#include "core/config.h"

namespace asictest {

class AsicRig : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_crtc_ = core::CRTC_Type;
    saved_monitor_ = core::Monitor_Type;
    core::CRTC_Type = 3;
    core::Monitor_Type = 0;
    saved_page_.assign(EmulatedMemory.ASIC_Page, EmulatedMemory.ASIC_Page + sizeof EmulatedMemory.ASIC_Page);
    saved_ram_.assign(EmulatedMemory.Base_RAM, EmulatedMemory.Base_RAM + sizeof EmulatedMemory.Base_RAM);
    ga_ = std::make_unique<GateArrayState>();
    monitor_ = std::make_unique<MonitorState>();
    Fresh();
  }
  // A cleared page and base RAM and a newly built Gate Array (for table cases).
  void Fresh() {
    std::memset(EmulatedMemory.ASIC_Page, 0, sizeof EmulatedMemory.ASIC_Page);
    std::memset(EmulatedMemory.Base_RAM, 0, sizeof EmulatedMemory.Base_RAM);
    GA_Construct(ga_.get());
    Monitor_Construct(monitor_.get());
    ga = ga_.get();
    ga->CRTC_HSYNC = &hsync;
    ga->CRTC_VSYNC = &vsync;
    ga->CRTC_DISPEN = &dispen;
    for (int i = 0; i < 14; ++i) ga->CRTC_MA[i] = &ma[i];
    for (int i = 0; i < 3; ++i) ga->CRTC_RA[i] = &ra[i];
  }
  void TearDown() override {
    std::memcpy(EmulatedMemory.ASIC_Page, saved_page_.data(), saved_page_.size());
    std::memcpy(EmulatedMemory.Base_RAM, saved_ram_.data(), saved_ram_.size());
    core::CRTC_Type = saved_crtc_;
    core::Monitor_Type = saved_monitor_;
  }

  static uint8_t& Page(uint16_t address) { return EmulatedMemory.ASIC_Page[address - 0x4000]; }

  // A Z80 write into the open page as the machine step completes it: the handler, the
  // sprite update a staged attribute change asks for, the commit the pixel stage makes
  // in the same tick, and the end of the memory cycle.
  void Write(uint16_t address, uint8_t value) {
    ASIC_Write_Register_Page(ga, address, value);
    if (ga->Pending_Sprite != 255) ASIC_Sprite_Update_On_Write(ga);
    if (ga->Sprite_Commit_Request) ASIC_Commit_Sprite(ga);
    ASIC_End_Sprite_Rewrite(ga);
  }
  // A 12-bit colour into a palette pair (pens at #6400, border #6420, sprite pens at
  // #6422 + 2 (p - 1)).
  void Colour(uint16_t pair, uint16_t rbg) {
    Write(pair, static_cast<uint8_t>(rbg >> 4));
    Write(static_cast<uint16_t>(pair + 1), static_cast<uint8_t>(rbg & 15));
  }

  // One 16 MHz tick of the video work; returns the host colour of the tick.
  uint32_t Tick() {
    if (ga->Phase == 0) ga->Fetch_Half = 0;
    if (ga->Phase == 8) ga->Fetch_Half = 1;
    if (ga->Phase == 4 || ga->Phase == 12) GA_Fetch_Video_Byte(ga);
    ga->Phase = (ga->Phase + 1) & 15;
    ++ga->Line_Tick_Count;
    ASIC_Pixel_Tick(ga, monitor_.get(), 0);
    return ga->Pixel_Colour;
  }
  std::vector<uint32_t> Ticks(int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(Tick());
    return out;
  }

  GateArrayState* ga = nullptr;
  uint32_t hsync = 0, vsync = 0, dispen = 1;
  std::array<uint32_t, 14> ma{};
  std::array<uint32_t, 3> ra{};

 private:
  std::unique_ptr<GateArrayState> ga_;
  std::unique_ptr<MonitorState> monitor_;
  std::vector<uint8_t> saved_page_, saved_ram_;
  uint8_t saved_crtc_ = 0, saved_monitor_ = 0;
};

}  // namespace asictest
