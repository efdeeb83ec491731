// Plus machines for tests: a cartridge file built in memory from pages, a Plus started
// with a small program as its cartridge's first page (where the Plus firmware lives), a
// Plus booted from the system cartridge, and the ASIC unlock and page opening that
// test programs begin with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/chips/crtc.h"
#include "tests/core/machine/machine_fixture.h"

namespace plustest {

// A CPR file: "RIFF", the form "AMS!", then one "cbNN" chunk per page.
inline std::vector<uint8_t> Make_CPR(const std::vector<std::vector<uint8_t>>& pages) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'M', 'S', '!'};
  auto put32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  for (size_t n = 0; n < pages.size(); ++n) {
    out.push_back('c');
    out.push_back('b');
    out.push_back(static_cast<uint8_t>('0' + n / 10));
    out.push_back(static_cast<uint8_t>('0' + n % 10));
    put32(static_cast<uint32_t>(pages[n].size()));
    out.insert(out.end(), pages[n].begin(), pages[n].end());
  }
  const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return out;
}

// The configuration of a Plus model: 4 (6128 Plus), 5 (464 Plus) or 6 (GX4000).
inline CoreInitParams Plus_Params(uint8_t machine) {
  cpcdriver::Model model{"plus", machine, 3};
  return cpcdriver::Make_Params(model, 3);
}

// A Plus whose cartridge's page 0 is `program` (padded with 0xFF), at power-on, with
// the firmware's CRTC settings so that lines and frames run.
inline bool Start_Plus_With_Program(const std::vector<uint8_t>& program, uint8_t machine = 4,
                                    int drive_interface = -1, uint8_t id_emulator = 0) {
  CoreInitParams p = Plus_Params(machine);
  if (drive_interface >= 0) p.Drive_Interface_Active = static_cast<uint8_t>(drive_interface);
  p.ID_Emulator = id_emulator;
  Core_Initialize_Emulator(&p, nullptr);
  const std::vector<uint8_t> cpr = Make_CPR({cpcdriver::Pad_ROM(program)});
  if (!Core_File_Load_CPR_Cartridge(cpr.data(), static_cast<uint32_t>(cpr.size()), 1)) return false;
  Core_Hard_Reset();
  machinetest::Program_Firmware_CRTC();
  return true;
}

// A Plus model with the system cartridge, at power-on.
inline bool Boot_Plus(uint8_t machine) {
  const std::vector<uint8_t> cpr =
      testsupport::Read_File(testsupport::TestData_Path("roms/system_cartridge_6128plus_en.cpr"));
  const CoreInitParams p = Plus_Params(machine);
  Core_Initialize_Emulator(&p, nullptr);
  if (!Core_File_Load_CPR_Cartridge(cpr.data(), static_cast<uint32_t>(cpr.size()), 1)) return false;
  Core_Hard_Reset();
  return true;
}

// Z80 code: DI, SP = #C000, the ASIC unlock sequence sent to the CRTC's select port and
// the I/O page opened at #4000 (RMR2 = #B8). 35 bytes.
inline std::vector<uint8_t> Unlock_And_Open_Page() {
  std::vector<uint8_t> code = {
      0xF3,              // DI
      0x31, 0x00, 0xC0,  // LD SP,#C000
      0x01, 0xFF, 0xBC,  // LD BC,#BCFF
      0x21, 0x00, 0x00,  // LD HL,sequence (patched below)
      0x16, 0x11,        // LD D,17
      0x7E,              // loop: LD A,(HL)
      0xED, 0x79,        //   OUT (C),A
      0x23,              //   INC HL
      0x15,              //   DEC D
      0x20, 0xF9,        //   JR NZ,loop
      0x01, 0xB8, 0x7F,  // LD BC,#7FB8
      0xED, 0x49,        // OUT (C),C: RMR2, page open
      0x18, 0x11,        // JR over the sequence
  };
  const uint16_t sequence = static_cast<uint16_t>(code.size());
  code[8] = static_cast<uint8_t>(sequence);
  code[9] = static_cast<uint8_t>(sequence >> 8);
  for (uint8_t b : ASIC_Unlock_Sequence) code.push_back(b);
  code.push_back(0xEE);  // any byte after the sequence unlocks
  return code;
}

// Code appended to a program: LD A,value ; LD (address),A.
inline void Store(std::vector<uint8_t>& code, uint16_t address, uint8_t value) {
  code.insert(code.end(), {0x3E, value, 0x32, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)});
}

// A Plus program: the ASIC unlocked and its page open, sound DMA channel 0 repeating a
// list of register loads and pauses, sprite 0 shown magnified over the screen, and the
// processor writing to the PPI meanwhile (its waits meet the DMA's).
inline std::vector<uint8_t> Dma_And_Sprite_Program() {
  std::vector<uint8_t> code = Unlock_And_Open_Page();
  // R7 = #3E (tone A on), then 4095 times: R8 = 15, R0 = #55, pause 3, R0 = 1, R0 = #AA,
  // pause 2, R7 = #3E again, loop; then STOP.
  const uint16_t list[] = {0x073E, 0x2FFF, 0x080F, 0x0055, 0x1003, 0x0001, 0x00AA, 0x1002, 0x073E, 0x4001, 0x4020};
  uint16_t address = 0x9000;
  for (uint16_t w : list) {
    code.insert(code.end(), {0x21, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), 0x22,
                             static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)});
    address = static_cast<uint16_t>(address + 2);
  }
  code.insert(code.end(), {0x21, 0x00, 0x90, 0x22, 0x00, 0x6C});  // DMA 0 list at #9000
  Store(code, 0x6C02, 1);  // prescaler 1
  // Sprite 0: pixels 1..15 in rows, at (100, 60), magnified x2 both ways, its colours.
  code.insert(code.end(), {0x21, 0x00, 0x40, 0x06, 0x00});  // LD HL,#4000 ; LD B,0
  code.insert(code.end(), {0x7D, 0xE6, 0x0F, 0x77, 0x23, 0x10, 0xF9});  // LD A,L ; AND 15 ; LD (HL),A ; INC HL ; DJNZ
  Store(code, 0x6000, 100);
  Store(code, 0x6002, 60);
  Store(code, 0x6004, 0x0A);
  for (uint8_t pen = 1; pen < 16; ++pen) {
    Store(code, static_cast<uint16_t>(0x6420 + 2 * pen), static_cast<uint8_t>(pen * 17));
    Store(code, static_cast<uint16_t>(0x6421 + 2 * pen), static_cast<uint8_t>(15 - pen));
  }
  Store(code, 0x6C0F, 0x01);  // channel 0 on
  code.insert(code.end(), {0x3E, 0xF6, 0xD3, 0x0F, 0x18, 0xFC});  // LD A,#F6 ; loop: OUT (#0F),A ; JR loop
  return code;
}

// A Plus program that keeps moving, resizing and rewriting sprites while the beam runs:
// sprites 0 and 5 follow a counter down and across the screen, sprite 0's magnification
// runs through all sixteen values (so it is hidden and shown again) and one of its
// pixels is rewritten, at every pass of a short loop.
inline std::vector<uint8_t> Moving_Sprites_Program() {
  std::vector<uint8_t> code = Unlock_And_Open_Page();
  for (uint8_t sprite : {0, 5}) {
    code.insert(code.end(), {0x21, 0x00, static_cast<uint8_t>(0x40 + sprite), 0x06, 0x00});  // LD HL,page ; LD B,0
    code.insert(code.end(), {0x7D, 0xE6, 0x0F, 0x77, 0x23, 0x10, 0xF9});  // LD A,L ; AND 15 ; LD (HL),A ; INC HL ; DJNZ
  }
  for (uint8_t pen = 1; pen < 16; ++pen) {
    Store(code, static_cast<uint16_t>(0x6420 + 2 * pen), static_cast<uint8_t>(pen * 17));
    Store(code, static_cast<uint16_t>(0x6421 + 2 * pen), static_cast<uint8_t>(15 - pen));
  }
  Store(code, 0x6028, 40);    // sprite 5 at X 40
  Store(code, 0x602C, 0x0F);  // sprite 5 magnified x4 both ways
  code.insert(code.end(), {
                              0x0E, 0x00,        // LD C,0
                              0x0C,              // loop: INC C
                              0x79,              //   LD A,C
                              0x32, 0x02, 0x60,  //   LD (#6002),A: sprite 0's Y
                              0x32, 0x00, 0x60,  //   LD (#6000),A: sprite 0's X
                              0x32, 0x2A, 0x60,  //   LD (#602A),A: sprite 5's Y
                              0xE6, 0x0F,        //   AND 15
                              0x32, 0x04, 0x60,  //   LD (#6004),A: sprite 0's magnification
                              0x32, 0x11, 0x40,  //   LD (#4011),A: one of sprite 0's pixels
                              0x18, 0xEB,        //   JR loop
                          });
  return code;
}

// A Plus program whose CRTC gives horizontal syncs of 1 to 6 microseconds, shorter than
// the Gate Array's own (from their third microsecond to their sixth), one width for each
// pass of a loop of about a quarter of a frame: the Gate Array's sync then ends with the
// CRTC's, in the middle of a byte, inside the vertical sync as well as outside it.
inline std::vector<uint8_t> Short_Sync_Program() {
  std::vector<uint8_t> code = Unlock_And_Open_Page();
  code.insert(code.end(), {
                              0x1E, 0x00,        // LD E,0
                              0x1C,              // width: INC E
                              0x7B,              //   LD A,E
                              0xFE, 0x07,        //   CP 7
                              0x20, 0x03,        //   JR NZ,set
                              0x1E, 0x01,        //   LD E,1
                              0x7B,              //   LD A,E
                              0xF6, 0x80,        // set: OR #80 (VSYNC of 8 lines)
                              0x01, 0x03, 0xBC,  //   LD BC,#BC03
                              0xED, 0x49,        //   OUT (C),C: select R3
                              0x06, 0xBD,        //   LD B,#BD
                              0xED, 0x79,        //   OUT (C),A: R3
                              0x21, 0x00, 0x03,  //   LD HL,#0300
                              0x2B,              // wait: DEC HL
                              0x7C,              //   LD A,H
                              0xB5,              //   OR L
                              0x20, 0xFB,        //   JR NZ,wait
                              0x18, 0xE2,        //   JR width
                          });
  return code;
}

}  // namespace plustest
