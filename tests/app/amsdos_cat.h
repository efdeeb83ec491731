// What the firmware's CAT lists, read from the characters it prints: for the tests that
// check the disk tools against AMSDOS on the same image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "core/Core.h"
#include "core/z80/z80.h"
#include "tools/cpc_driver.h"

namespace amsdoscat {

constexpr uint16_t Txt_Output = 0xBB5A;

// Types `text` and runs until the screen shows `until` below it, keeping every character
// the firmware sent to TXT OUTPUT on the way (control codes included: catalogue art
// moves the cursor, so the screen alone cannot be read back).
inline std::string Run_Capturing_Output(const std::string& text, double seconds) {
  std::string out;
  cpcdriver::Typist typist;
  typist.Start(text);
  const uint64_t start = Core_Get_Counter_1Mhz();
  const uint64_t limit = static_cast<uint64_t>(seconds * 1e6);
  uint8_t instruction_done = 0, frame_done = 0;
  uint16_t unknown = 0;
  while (Core_Get_Counter_1Mhz() - start < limit) {
    Core_Execute_Emulation(&instruction_done, &frame_done, &unknown);
    if (instruction_done && Z80_Cpu.PC == Txt_Output) out += static_cast<char>(Z80_Cpu.Main_Registers[Z80_Reg_A]);
    if (frame_done) {
      typist.On_Frame();
      if (!typist.Busy() && out.find("K free") != std::string::npos && out.find("Ready") != std::string::npos) break;
    }
  }
  return out;
}

// Name and extension (8 + 3 characters, as the directory holds them) -> size in K.
using Listing = std::map<std::string, uint32_t>;

// What CAT printed, from its characters. After the "Drive A: user  0" line each entry
// is 8 name characters, ".", 3 extension characters, a mark, the size in K over 3
// columns and "K"; spaces or a new line part them (a name may start with a space, so an
// entry is known by its "." and its size, not by what comes before). The size is padded
// from the cursor's column: after a name whose control codes moved the cursor it may
// take a space more.
inline Listing Parse_Cat(const std::string& out) {
  Listing list;
  size_t at = out.find("user  0");
  const size_t end = out.find("K free");
  if (at == std::string::npos || end == std::string::npos) return {{"(no catalogue)", 0}};
  at = out.find("\r\n\r\n", at);
  if (at == std::string::npos) return {{"(no entries)", 0}};
  at += 4;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The entry's length from s, 0 when none starts there; its size in `k`.
  const auto entry_at = [&](size_t s, uint32_t* k) -> size_t {
    if (s + 17 > end || out[s + 8] != '.') return 0;
    size_t i = s + 13;
    while (i < end && i < s + 16 && out[i] == ' ') ++i;
    const size_t first = i;
    while (i < end && i < first + 3 && digit(out[i])) ++i;
    if (i == first || i >= end || out[i] != 'K') return 0;
    *k = static_cast<uint32_t>(std::stoul(out.substr(first, i - first)));
    return i + 1 - s;
  };
  while (at + 17 <= end) {
    uint32_t k = 0;
    const size_t length = entry_at(at, &k);
    if (length == 0) {
      ++at;
      continue;
    }
    list[out.substr(at, 8) + out.substr(at + 9, 3)] = k;
    at += length;
  }
  return list;
}

// A listing as lines of text, control codes as \xNN, for failure messages.
inline std::string Show(const Listing& list) {
  std::string text;
  for (const auto& [name, k] : list) {
    for (char c : name) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<uint8_t>(c));
      text += (c >= 32 && c < 127) ? std::string(1, c) : std::string(hex);
    }
    text += " " + std::to_string(k) + "K\n";
  }
  return text;
}

}  // namespace amsdoscat
