// A floppy controller alone on its bus pins, driven the way the machine step drives it:
// bus ticks alternate with internal ones, the refresh register counts, and an IN or OUT
// holds /IORQ with /RD or /WR over one bus tick and releases them over the next. Used
// by the controller's tests and by the fuzz entry points (no test framework here).
#pragma once

#include <cstdint>

#include "core/disk/fdc.h"

namespace testsupport {

struct Fdc_Bus {
  FDCState fdc{};
  uint32_t IORQ = 1, RD = 1, WR = 1;
  uint32_t Address[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  uint8_t Data = 0xFF;
  uint8_t R = 0;
  uint64_t Ticks = 0;
  int Phase = 0;

  // Wires the pins to the controller; the caller resets it as it needs.
  void Connect() {
    FDC_Command_Table_Init();
    FDCBusLinks links;
    links.IORQ = &IORQ;
    links.RD = &RD;
    links.WR = &WR;
    links.Address_Pins = Address;
    links.Data_Bus = &Data;
    links.R_Register = &R;
    FDC_Connect(fdc, links);
  }
  void Tick() {
    FDC_Clock_Tick(fdc, (Phase & 1) == 0 ? 1u : 0u);
    Phase = (Phase + 1) & 3;
    ++Ticks;
    if ((Ticks & 15) == 0) R = static_cast<uint8_t>((R & 0x80) | ((R + 1) & 0x7F));
  }
  void Set_Address(uint16_t port) {
    for (int i = 0; i < 16; ++i) Address[i] = (port >> i) & 1u;
  }
  void Out(uint16_t port, uint8_t value) {
    Set_Address(port);
    Data = value;
    IORQ = 0;
    WR = 0;
    Tick();
    Tick();
    IORQ = 1;
    WR = 1;
    Tick();
    Tick();
  }
  uint8_t In(uint16_t port) {
    Set_Address(port);
    Data = 0xFF;
    IORQ = 0;
    RD = 0;
    Tick();
    Tick();
    const uint8_t v = Data;
    IORQ = 1;
    RD = 1;
    Tick();
    Tick();
    return v;
  }
};

}  // namespace testsupport
