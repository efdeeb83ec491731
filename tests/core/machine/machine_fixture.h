// A whole machine for tests, driven through the core's public functions: boot a model
// with real ROMs or with a small program in place of the lower ROM, run ticks or
// frames, and read what the firmware printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/chips/gate_array.h"
#include "core/chips/memory.h"
#include "core/chips/monitor.h"
#include "core/config.h"
#include "core/z80/z80.h"
#include "tests/support/screen_text.h"
#include "tests/support/testdata.h"
#include "tools/cpc_driver.h"

namespace machinetest {

// One tick of the machine as the front end runs it.
struct Ticker {
  uint8_t instruction_done = 0;
  uint8_t frame_done = 0;
  uint16_t unknown = 0;
  void Tick() { Core_Execute_Emulation(&instruction_done, &frame_done, &unknown); }
  void Ticks(uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) Tick();
  }
  // Runs whole instructions until the Z80's PC is `pc` at an instruction end; false
  // when that takes more than `limit` ticks.
  bool Run_To_PC(uint16_t pc, uint64_t limit = 2000000) {
    for (uint64_t i = 0; i < limit; ++i) {
      Tick();
      if (instruction_done && Z80_Cpu.PC == pc) return true;
    }
    return false;
  }
};

// A machine whose lower ROM is `program` (padded with 0xFF) and whose BASIC slot is
// empty, at power-on.
inline void Start_With_Program(const std::vector<uint8_t>& program, uint8_t crtc = 0, uint8_t machine = 2,
                               uint8_t id_emulator = 0) {
  cpcdriver::Model model{"test", machine, crtc};
  CoreInitParams p = cpcdriver::Make_Params(model, crtc);
  p.ID_Emulator = id_emulator;
  Core_Initialize_Emulator(&p, nullptr);
  const std::vector<uint8_t> lower = cpcdriver::Pad_ROM(program);
  const std::vector<uint8_t> basic(16384, 0xFF);
  Core_Load_ROM(lower.data(), basic.data());
}

// The firmware's 50 Hz screen: 64 us lines, 39 rows of 8 lines.
inline void Program_Firmware_CRTC() {
  const uint8_t regs[16] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0};
  for (uint8_t r = 0; r < 16; ++r) Core_CRTC_Write_Register(r, regs[r]);
}

// Boots a model with an OS and a BASIC ROM from the test data.
inline bool Boot(const std::string& os, const std::string& basic, uint8_t machine, uint8_t crtc) {
  std::vector<uint8_t> lower = testsupport::Read_File(testsupport::TestData_Path(os));
  std::vector<uint8_t> upper = testsupport::Read_File(testsupport::TestData_Path(basic));
  if (lower.size() != 16384 || upper.size() != 16384) return false;
  cpcdriver::Model model{"test", machine, crtc};
  const CoreInitParams p = cpcdriver::Make_Params(model, crtc);
  Core_Initialize_Emulator(&p, nullptr);
  Core_Load_ROM(lower.data(), upper.data());
  return true;
}

// Runs frame by frame until the screen shows every text, at most `seconds` of emulated
// time; returns the emulated seconds it took, or a negative value when it never did.
inline double Run_Until_Screen_Shows(const std::vector<std::string>& texts, double seconds) {
  const uint64_t start = Core_Get_Counter_1Mhz();
  const uint64_t limit = static_cast<uint64_t>(seconds * 1e6);
  while (Core_Get_Counter_1Mhz() - start < limit) {
    cpcdriver::Run_Frames(1);
    bool all = true;
    for (const std::string& t : texts) all = all && testsupport::Screen_Contains(t);
    if (all) return static_cast<double>(Core_Get_Counter_1Mhz() - start) / 1e6;
  }
  return -1.0;
}

// Runs until a row reading exactly `then` stands below a row containing `first` (for
// instance "Ready" printed again after a command), at most `seconds` of emulated time.
inline bool Run_Until_Line_After(const std::string& first, const std::string& then, double seconds) {
  const uint64_t start = Core_Get_Counter_1Mhz();
  const uint64_t limit = static_cast<uint64_t>(seconds * 1e6);
  while (Core_Get_Counter_1Mhz() - start < limit) {
    cpcdriver::Run_Frames(1);
    bool seen = false;
    for (const std::string& line : testsupport::Screen_Text_Lines()) {
      if (line.find(first) != std::string::npos) seen = true;
      if (seen && line == then) return true;
    }
  }
  return false;
}

// Types text through the keyboard matrix and runs until it has all been typed.
inline void Type(const std::string& text) {
  cpcdriver::Typist typist;
  typist.Start(text);
  while (typist.Busy()) {
    cpcdriver::Run_Frames(1);
    typist.On_Frame();
  }
}

}  // namespace machinetest
