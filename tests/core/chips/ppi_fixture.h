// A PPI wired to the test's own Z80 pins, VSYNC and cassette lines, with the
// configuration values it reads saved and restored around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "core/chips/ppi.h"
#include "core/config.h"
#include "core/util.h"

class PpiBench : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_crtc_ = core::CRTC_Type;
    saved_links_ = core::Manufacturer_Links;
    saved_video_ = core::Video_Type;
    saved_expansion_ = core::Expansion_Present;
    saved_printer_ = core::Printer_State;
    saved_debug_ = core::Console_Extended_Info_Debug;
    core::CRTC_Type = 0;
    core::Console_Extended_Info_Debug = 0;
    PPI_Construct(&ppi);
    PPILinks links{};
    links.CS = &a11;
    links.A9 = &a9;
    links.A8 = &a8;
    links.RD = &rd;
    links.WR = &wr;
    links.IORQ = &iorq;
    links.Data = &data;
    links.VSYNC = &vsync;
    links.PB7 = &tape_in;
    links.PC5 = &tape_out;
    links.PSG_Bus_State = &psg_bus;
    PPI_Connect(&ppi, links);
    PPI_Static_Init(&ppi);
    PPI_Reset(&ppi);
  }
  void TearDown() override {
    core::CRTC_Type = saved_crtc_;
    core::Manufacturer_Links = saved_links_;
    core::Video_Type = saved_video_;
    core::Expansion_Present = saved_expansion_;
    core::Printer_State = saved_printer_;
    core::Console_Extended_Info_Debug = saved_debug_;
    Core_Trace_Text.clear();
  }

  void Address(uint16_t port) {
    a11 = (port >> 11) & 1u;
    a9 = (port >> 9) & 1u;
    a8 = (port >> 8) & 1u;
  }
  // One OUT cycle: the machine step serves it at `services` even phases, then /IORQ
  // rises (where the Plus step clears the served flag).
  void Out(uint16_t port, uint8_t value, int services = 1) {
    Address(port);
    data = value;
    iorq = 0;
    wr = 0;
    for (int i = 0; i < services; ++i) PPI_Bus_Access(&ppi);
    iorq = 1;
    wr = 1;
    ppi.Access_Done = 0;
  }
  uint8_t In(uint16_t port) {
    Address(port);
    data = 0x5A;
    iorq = 0;
    rd = 0;
    PPI_Bus_Access(&ppi);
    iorq = 1;
    rd = 1;
    ppi.Access_Done = 0;
    return data;
  }
  void Set_PA_Pins(uint8_t value) {
    for (int i = 0; i < 8; ++i) ppi.PA[i] = (value >> i) & 1u;
  }

  static constexpr uint16_t Port_A = 0xF400, Port_B = 0xF500, Port_C = 0xF600, Control = 0xF700;

  PPIState ppi;
  uint32_t a11 = 1, a9 = 1, a8 = 1, rd = 1, wr = 1, iorq = 1;
  uint8_t data = 0;
  uint32_t vsync = 0, tape_in = 0, tape_out = 0;
  uint8_t psg_bus = 0;

 private:
  uint8_t saved_crtc_ = 0, saved_links_ = 0, saved_printer_ = 0;
  uint32_t saved_video_ = 0, saved_expansion_ = 0, saved_debug_ = 0;
};
