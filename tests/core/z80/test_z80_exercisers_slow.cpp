// The instruction exercisers: zexdoc and zexall under a minimal CP/M (BDOS functions 2
// and 9), and the four z80test programs with the ROM's print routine trapped. Each run
// takes minutes, hence the slow suite.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>

#include "tests/core/z80/bare_z80.h"
#include "tests/support/testdata.h"

using z80test::BareZ80;

namespace {

struct RunResult {
  std::string output;
  uint64_t tstates = 0;
  double seconds = 0;
  bool finished = false;
};

// A .com program at 0x0100; a call to 0x0005 is the BDOS, a jump to 0x0000 the end.
RunResult Run_CPM(const std::filesystem::path& path) {
  RunResult r;
  const auto program = testsupport::Read_File(path);
  auto z = std::make_unique<BareZ80>();
  for (size_t k = 0; k < program.size() && 0x100 + k < 0x10000; ++k) z->ram[0x100 + k] = program[k];
  z->ram[0x0005] = 0xC9;  // RET; the bytes after it give the top of memory, 0xF000
  z->ram[0x0006] = 0x00;
  z->ram[0x0007] = 0xF0;
  z->cpu.PC = 0x0100;
  z->cpu.SP = 0xF000;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const int t = z->Step_Instruction();
    if (t == 0) break;
    r.tstates += static_cast<uint64_t>(t);
    const uint16_t pc = z->cpu.PC;
    if (pc == 0x0000) {
      r.finished = true;
      break;
    }
    if (pc == 0x0005) {
      const uint8_t function = z->cpu.Main_Registers[Z80_Reg_C];
      if (function == 2) {
        r.output += static_cast<char>(z->cpu.Main_Registers[Z80_Reg_E]);
      } else if (function == 9) {
        uint16_t a = static_cast<uint16_t>((z->cpu.Main_Registers[Z80_Reg_D] << 8) | z->cpu.Main_Registers[Z80_Reg_E]);
        for (int guard = 0; z->ram[a] != '$' && guard < 4096; ++guard) r.output += static_cast<char>(z->ram[a++]);
      }
    }
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

// The code block of a z80test tape: loaded at its header's address and called there,
// with RST 10 (print the character in A) and CHAN-OPEN (0x1601) answered by the harness.
RunResult Run_Z80Test(const std::filesystem::path& path) {
  RunResult r;
  const auto tap = testsupport::Read_File(path);
  auto z = std::make_unique<BareZ80>();
  uint16_t load = 0;
  bool have_header = false;
  bool loaded = false;
  for (size_t p = 0; p + 2 <= tap.size();) {
    const size_t n = tap[p] | (tap[p + 1] << 8);
    const size_t block = p + 2;
    if (block + n > tap.size() || n < 2) break;
    if (tap[block] == 0x00 && n >= 19 && tap[block + 1] == 3) {
      load = static_cast<uint16_t>(tap[block + 14] | (tap[block + 15] << 8));
      have_header = true;
    } else if (tap[block] == 0xFF && have_header) {
      for (size_t k = 0; k + 2 < n; ++k) z->ram[static_cast<uint16_t>(load + k)] = tap[block + 1 + k];
      loaded = true;
      have_header = false;
    }
    p = block + n;
  }
  if (!loaded) return r;
  z->ram[0x0010] = 0xC9;  // RET after the trapped print
  z->ram[0x1601] = 0xC9;
  z->cpu.IY = 0x5C3A;
  z->cpu.SP = 0x7FF0;
  z->ram[0x7FF0] = 0x00;  // returning to 0x0000 ends the run
  z->ram[0x7FF1] = 0x00;
  z->cpu.PC = load;
  // The keyboard port of the machine the programs were written for reads 0xBF with no
  // key down; other ports read 0xFF.
  z->port_reader = [](uint16_t port) { return static_cast<uint8_t>((port & 0xFF) == 0xFE ? 0xBF : 0xFF); };
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const int t = z->Step_Instruction();
    if (t == 0) break;
    r.tstates += static_cast<uint64_t>(t);
    const uint16_t pc = z->cpu.PC;
    if (pc == 0x0000) {
      r.finished = true;
      break;
    }
    if (pc == 0x0010) {
      const char ch = static_cast<char>(z->cpu.Main_Registers[Z80_Reg_A]);
      r.output += ch == '\r' ? '\n' : ch;
    }
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

void Report(const char* name, const RunResult& r) {
  std::cout << r.output << "\n[ " << name << " ] " << r.tstates << " T-states in " << r.seconds << " s\n";
}

void Zex(const char* file) {
  CPC_REQUIRE_TESTDATA(path, std::string("z80/") + file);
  const RunResult r = Run_CPM(path);
  Report(file, r);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos);
  EXPECT_NE(r.output.find("Tests complete"), std::string::npos);
}

void Raxoft(const char* file) {
  CPC_REQUIRE_TESTDATA(path, std::string("z80/raxoft-z80test-1.2a/") + file);
  const RunResult r = Run_Z80Test(path);
  Report(file, r);
  EXPECT_TRUE(r.finished);
  EXPECT_NE(r.output.find("all tests passed"), std::string::npos);
}

}  // namespace

TEST(Z80Exerciser, Zexdoc) { Zex("zexdoc.com"); }
TEST(Z80Exerciser, Zexall) { Zex("zexall.com"); }
TEST(Z80Exerciser, RaxoftZ80doc) { Raxoft("z80doc.tap"); }
TEST(Z80Exerciser, RaxoftZ80flags) { Raxoft("z80flags.tap"); }
TEST(Z80Exerciser, RaxoftZ80docflags) { Raxoft("z80docflags.tap"); }
TEST(Z80Exerciser, RaxoftZ80ccf) { Raxoft("z80ccf.tap"); }
