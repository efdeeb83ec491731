// The instruction cases of tests.in / tests.expected: registers, T-states, changed memory
// and the ordered memory and port accesses. Port reads answer the high byte of the port.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/core/z80/bare_z80.h"
#include "tests/support/testdata.h"

namespace {

using z80test::BareZ80;
using z80test::BusEvent;

struct Regs {
  uint16_t af, bc, de, hl, af_, bc_, de_, hl_, ix, iy, sp, pc, memptr;
  unsigned i, r, iff1, iff2, im, halted, tstates;
};

struct MemBlock {
  uint16_t address;
  std::vector<uint8_t> bytes;
};

// Serves both files; events are filled only from the expected file.
struct FuseCase {
  std::string name;
  Regs regs{};
  std::vector<MemBlock> memory;
  std::vector<BusEvent> events;  // expected only
};

// A file that fails to open yields an empty vector, which the size assertions then catch.
std::vector<std::string> Lines(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// True for an empty line or one of only spaces, tabs and carriage returns.
bool Blank(const std::string& s) { return s.find_first_not_of(" \t\r") == std::string::npos; }

void Parse_Regs(const std::string& l1, const std::string& l2, Regs& r) {
  std::istringstream a(l1);
  a >> std::hex >> r.af >> r.bc >> r.de >> r.hl >> r.af_ >> r.bc_ >> r.de_ >> r.hl_ >> r.ix >> r.iy >> r.sp >> r.pc >>
      r.memptr;
  std::istringstream b(l2);
  // std::hex is sticky, so the switch to std::dec is needed before the decimal fields.
  b >> std::hex >> r.i >> r.r >> std::dec >> r.iff1 >> r.iff2 >> r.im >> r.halted >> r.tstates;
}

// Reads memory lines up to the "-1" that ends them; returns the next line index.
size_t Parse_Memory(const std::vector<std::string>& lines, size_t k, std::vector<MemBlock>& out) {
  for (; k < lines.size(); ++k) {
    std::istringstream s(lines[k]);
    std::string first;
    s >> first;
    if (first == "-1") return k + 1;
    MemBlock m;
    m.address = static_cast<uint16_t>(std::stoul(first, nullptr, 16));
    std::string b;
    while (s >> b && b != "-1") m.bytes.push_back(static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
    out.push_back(m);
  }
  // Reached only when the file ends without that closing line.
  return k;
}

std::vector<FuseCase> Parse_In(const std::vector<std::string>& lines) {
  std::vector<FuseCase> cases;
  size_t k = 0;
  // A case is a name line, two register lines and a memory block; it assumes both register lines
  // follow the name.
  while (k < lines.size()) {
    if (Blank(lines[k])) {
      ++k;
      continue;
    }
    FuseCase c;
    c.name = lines[k];
    Parse_Regs(lines[k + 1], lines[k + 2], c.regs);
    k = Parse_Memory(lines, k + 3, c.memory);
    cases.push_back(c);
  }
  return cases;
}

std::vector<FuseCase> Parse_Expected(const std::vector<std::string>& lines) {
  std::vector<FuseCase> cases;
  size_t k = 0;
  while (k < lines.size()) {
    if (Blank(lines[k])) {
      ++k;
      continue;
    }
    FuseCase c;
    c.name = lines[k++];
    // Event lines begin with a space and give time, type, address and data; the time is ignored.
    while (k < lines.size() && !lines[k].empty() && lines[k][0] == ' ') {
      std::istringstream s(lines[k++]);
      unsigned time;
      std::string type, address, data;
      s >> time >> type >> address >> data;
      // Only memory and port reads and writes are kept; any other type, such as a contention
      // entry, is dropped and so never compared.
      const char t = type == "MR" ? 'R' : type == "MW" ? 'W' : type == "PR" ? 'I' : type == "PW" ? 'O' : 0;
      if (t) {
        c.events.push_back(BusEvent{t, static_cast<uint16_t>(std::stoul(address, nullptr, 16)),
                                    static_cast<uint8_t>(std::stoul(data, nullptr, 16))});
      }
    }
    // After the events come the two register lines.
    Parse_Regs(lines[k], lines[k + 1], c.regs);
    k += 2;
    // Changed memory follows until a blank line.
    while (k < lines.size() && !Blank(lines[k])) {
      std::istringstream s(lines[k++]);
      std::string b;
      s >> b;
      MemBlock m;
      m.address = static_cast<uint16_t>(std::stoul(b, nullptr, 16));
      while (s >> b && b != "-1") m.bytes.push_back(static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
      c.memory.push_back(m);
    }
    cases.push_back(c);
  }
  return cases;
}

// Cases whose access list this processor cannot give by design: a relative jump that is
// not taken still reads its displacement in a full memory read cycle (the per-T-state
// single-step cases show that read), while these references list it as a contention
// slot only. Registers, timing and memory are still compared.
const char* const Bus_Deviations[] = {"10", "20_2", "28_1", "30_2", "38_1"};

// Exact match on the case name.
bool Bus_Deviates(const std::string& name) {
  for (const char* n : Bus_Deviations) {
    if (name == n) return true;
  }
  return false;
}

// Cases where the reference predates what this processor does on a repeating block
// step: there F takes bits 3 and 5 from the PC being refetched (the I/O forms also redo H
// and P/V) and MEMPTR becomes that PC + 1, as the per-T-state single-step cases and the
// z80test programs check. The fields named are not compared for these cases.
struct FieldDeviation {
  const char* name;
  const char* field;
};
const FieldDeviation Field_Deviations[] = {
    {"edb2_1", "AF"}, {"edb2_1", "MEMPTR"}, {"edb3_1", "AF"}, {"edb3_1", "MEMPTR"},
    {"edb9_2", "AF"}, {"edba_1", "AF"},     {"edba_1", "MEMPTR"}, {"edbb_1", "AF"},
    {"edbb_1", "MEMPTR"},
};

bool Field_Deviates(const std::string& name, const char* field) {
  for (const auto& d : Field_Deviations) {
    if (name == d.name && std::string(field) == d.field) return true;
  }
  return false;
}

// v = 0x12F1 puts 0x12 at index hi and 0xF1 at index lo.
void Set_Pair(uint8_t* regs, uint8_t hi, uint8_t lo, uint16_t v) {
  regs[hi] = static_cast<uint8_t>(v >> 8);
  regs[lo] = static_cast<uint8_t>(v);
}
uint16_t Get_Pair(const uint8_t* regs, uint8_t hi, uint8_t lo) { return static_cast<uint16_t>((regs[hi] << 8) | regs[lo]); }

std::string Run_Fuse_Case(const FuseCase& in, const FuseCase& want) {
  BareZ80 z;
  Z80State& c = z.cpu;
  const Regs& r = in.regs;
  Set_Pair(c.Main_Registers, Z80_Reg_A, Z80_Reg_F, r.af);
  Set_Pair(c.Main_Registers, Z80_Reg_B, Z80_Reg_C, r.bc);
  Set_Pair(c.Main_Registers, Z80_Reg_D, Z80_Reg_E, r.de);
  Set_Pair(c.Main_Registers, Z80_Reg_H, Z80_Reg_L, r.hl);
  Set_Pair(c.Shadow_Registers, Z80_Reg_A, Z80_Reg_F, r.af_);
  Set_Pair(c.Shadow_Registers, Z80_Reg_B, Z80_Reg_C, r.bc_);
  Set_Pair(c.Shadow_Registers, Z80_Reg_D, Z80_Reg_E, r.de_);
  Set_Pair(c.Shadow_Registers, Z80_Reg_H, Z80_Reg_L, r.hl_);
  c.IX = r.ix;
  c.IY = r.iy;
  c.SP = r.sp;
  c.PC = r.pc;
  c.MEMPTR = r.memptr;
  c.I = static_cast<uint8_t>(r.i);
  c.R = static_cast<uint8_t>(r.r);
  c.IFF1 = r.iff1;
  c.IFF2 = r.iff2;
  c.IM = static_cast<uint8_t>(r.im);
  // A halted case starts with /HALT low, the pin the halted check reads back.
  c.HALT_Pin = r.halted ? 0 : 1;
  for (const auto& m : in.memory) {
    uint16_t a = m.address;
    for (uint8_t b : m.bytes) z.ram[a++] = b;
  }
  // A snapshot for spotting changes the expected file does not list.
  uint8_t before[65536];
  std::memcpy(before, z.ram, sizeof(before));
  // Port reads return the port's high byte: 0x12FE reads 0x12.
  z.port_reader = [](uint16_t port) { return static_cast<uint8_t>(port >> 8); };
  z.log_events = true;
  unsigned tstates = 0;
  // Whole instructions are stepped until the count reaches the case's figure; an overshoot remains
  // in tstates, and the T-states check reports it.
  while (tstates < r.tstates) {
    const int t = z.Step_Instruction();
    if (t == 0) return "did not finish";
    tstates += static_cast<unsigned>(t);
  }

  std::ostringstream err;
  const Regs& w = want.regs;
  // Each mismatch is appended to err unless the case and field are listed as deviating.
  auto check = [&](const char* what, unsigned got, unsigned expect) {
    if (got != expect && !Field_Deviates(in.name, what)) err << what << " " << std::hex << got << " want " << expect << std::dec << "; ";
  };
  check("AF", Get_Pair(c.Main_Registers, Z80_Reg_A, Z80_Reg_F), w.af);
  check("BC", Get_Pair(c.Main_Registers, Z80_Reg_B, Z80_Reg_C), w.bc);
  check("DE", Get_Pair(c.Main_Registers, Z80_Reg_D, Z80_Reg_E), w.de);
  check("HL", Get_Pair(c.Main_Registers, Z80_Reg_H, Z80_Reg_L), w.hl);
  check("AF'", Get_Pair(c.Shadow_Registers, Z80_Reg_A, Z80_Reg_F), w.af_);
  check("BC'", Get_Pair(c.Shadow_Registers, Z80_Reg_B, Z80_Reg_C), w.bc_);
  check("DE'", Get_Pair(c.Shadow_Registers, Z80_Reg_D, Z80_Reg_E), w.de_);
  check("HL'", Get_Pair(c.Shadow_Registers, Z80_Reg_H, Z80_Reg_L), w.hl_);
  check("IX", c.IX, w.ix);
  check("IY", c.IY, w.iy);
  check("SP", c.SP, w.sp);
  check("PC", c.PC, w.pc);
  check("MEMPTR", c.MEMPTR, w.memptr);
  check("I", c.I, w.i);
  check("R", c.R, w.r);
  check("IFF1", c.IFF1, w.iff1);
  check("IFF2", c.IFF2, w.iff2);
  check("IM", c.IM, w.im);
  // Compared as a bool: /HALT low counts as halted.
  check("halted", c.HALT_Pin == 0, w.halted);
  check("T-states", tstates, w.tstates);
  for (const auto& m : want.memory) {
    uint16_t a = m.address;
    for (uint8_t b : m.bytes) {
      if (z.ram[a] != b) err << "mem " << std::hex << a << " " << int(z.ram[a]) << " want " << int(b) << std::dec << "; ";
      ++a;
    }
  }
  // Every byte not listed as changed keeps its value.
  std::vector<bool> listed(65536, false);
  for (const auto& m : want.memory) {
    for (size_t k = 0; k < m.bytes.size(); ++k) listed[static_cast<uint16_t>(m.address + k)] = true;
  }
  for (int a = 0; a < 65536; ++a) {
    if (!listed[a] && z.ram[a] != before[a]) err << "mem " << std::hex << a << " changed" << std::dec << "; ";
  }
  // Events are compared as whole ordered vectors, so one extra, missing or reordered access fails
  // the case.
  if (z.events != want.events && !Bus_Deviates(in.name)) {
    err << "bus accesses differ (" << z.events.size() << " vs " << want.events.size() << "); ";
  }
  // An empty string means the case passed.
  return err.str();
}

}  // namespace

TEST(Z80Fuse, EveryCaseGivesTheExpectedStateTimingMemoryAndBus) {
  CPC_REQUIRE_TESTDATA(in_path, "z80/fuse/tests.in");
  CPC_REQUIRE_TESTDATA(expected_path, "z80/fuse/tests.expected");
  const auto inputs = Parse_In(Lines(in_path));
  const auto expected = Parse_Expected(Lines(expected_path));
  // Both files must list the same cases in the same order, which the name check in the loop also
  // asserts.
  ASSERT_EQ(inputs.size(), expected.size());
  ASSERT_GT(inputs.size(), 1000u);
  int failures = 0;
  for (size_t k = 0; k < inputs.size(); ++k) {
    ASSERT_EQ(inputs[k].name, expected[k].name);
    const std::string diff = Run_Fuse_Case(inputs[k], expected[k]);
    // Every failure is counted, but only the first 40 are reported one by one.
    if (!diff.empty() && ++failures <= 40) ADD_FAILURE() << inputs[k].name << ": " << diff;
  }
  EXPECT_EQ(failures, 0) << "of " << inputs.size() << " cases";
}
