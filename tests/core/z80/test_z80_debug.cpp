// Register access, the single-instruction harness, the state image, the instruction
// tables as the front end sees them and the disassembler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Core.h"
#include "core/z80/z80.h"
#include "tests/core/z80/bare_z80.h"

using z80test::BareZ80;

namespace {

// Copies each UTF-16 unit into a char by truncation until the terminating zero, enough for the
// ASCII texts the core writes.
std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text; ++text) out += static_cast<char>(*text);
  return out;
}

// Pads with spaces to 14 characters, the row width the tables report; longer strings come back
// unchanged. "NOP" gets 11 blanks.
std::string Padded(const std::string& s) { return s + std::string(s.size() < 14 ? 14 - s.size() : 0, ' '); }

// A row text with its placeholder replaced: the blanks of the padding stay.
std::string Filled(const std::string& row, const std::string& placeholder, const std::string& value) {
  // Padding first fixes the trailing blanks at the row width before the value goes in: "LD HL, nn"
  // becomes 14 characters, and "#1234" for "nn" leaves "LD HL, #1234" plus 5 blanks, 17 in all.
  std::string s = Padded(row);
  // Replaces the first occurrence only; if the placeholder is absent, find gives npos and replace
  // throws std::out_of_range.
  const size_t at = s.find(placeholder);
  return s.replace(at, placeholder.size(), value);
}

}  // namespace

// Each index is written and read back: 8-bit registers keep the low byte (index 0 given 0x1234
// reads 0x34, index 24 given 0x0102 reads 2), while indexes 18 to 21 keep all 16 bits.
TEST(Z80RegisterAccess, IndexesMapToTheirRegisters) {
  Z80State c;
  // Starts from all-zero bytes, so any field Z80_Construct does not set begins at zero.
  std::memset(&c, 0, sizeof(c));
  Z80_Construct(&c);
  struct Case {
    uint16_t index;
    uint16_t write;
    uint16_t read_back;
  };
  const Case cases[] = {
      {0, 0x1234, 0x34}, {1, 0x00F1, 0xF1}, {2, 0x0B, 0x0B},  {3, 0x0C, 0x0C},    {4, 0x0D, 0x0D},
      {5, 0x0E, 0x0E},   {6, 0x06, 0x06},   {7, 0x07, 0x07},  {8, 0x18, 0x18},    {15, 0x1F, 0x1F},
      {16, 0x1234, 0x34}, {17, 0x81, 0x81}, {18, 0xABCD, 0xABCD}, {19, 0x1357, 0x1357}, {20, 0x8000, 0x8000},
      {21, 0x1234, 0x1234}, {22, 1, 1},      {23, 1, 1},       {24, 0x0102, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.index);
    Z80_Write_Register(&c, k.index, k.write);
    EXPECT_EQ(Z80_Read_Register(&c, k.index), k.read_back);
  }
  // The index order differs from the storage order.
  EXPECT_EQ(c.Main_Registers[Z80_Reg_A], 0x34);
  EXPECT_EQ(c.Main_Registers[Z80_Reg_F], 0xF1);
  EXPECT_EQ(c.Main_Registers[Z80_Reg_D], 0x0D);
  EXPECT_EQ(c.Shadow_Registers[Z80_Reg_A], 0x18);
  EXPECT_EQ(c.Shadow_Registers[Z80_Reg_L], 0x1F);
  // 25 is read only; above it nothing.
  c.INT_Low_At_End = 1;
  Z80_Write_Register(&c, 25, 0);
  EXPECT_EQ(Z80_Read_Register(&c, 25), 1);
  // An index past 25 reads 0.
  EXPECT_EQ(Z80_Read_Register(&c, 26), 0);
}

TEST(Z80RegisterAccess, PowerOnValues) {
  Z80State c;
  std::memset(&c, 0, sizeof(c));
  Z80_Construct(&c);
  // All sixteen 8-bit register indexes, main and shadow, power on as 0xFF.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(Z80_Read_Register(&c, static_cast<uint16_t>(k)), 0xFF) << k;
  EXPECT_EQ(c.I, 0);
  EXPECT_EQ(c.R, 0);
  EXPECT_EQ(c.IX, 0xFFFF);
  EXPECT_EQ(c.IY, 0xFFFF);
  EXPECT_EQ(c.SP, 0xBFFF);
  EXPECT_EQ(c.PC, 0);
  EXPECT_EQ(c.M1_Pin, 0u);
  // The AND is 1 only if all seven of these pins are high, while /M1 alone is low after reset.
  EXPECT_EQ(c.MREQ_Pin & c.IORQ_Pin & c.RD_Pin & c.WR_Pin & c.RFSH_Pin & c.HALT_Pin & c.BUSACK_Pin, 1u);
}

// The first call, with 1 and the bytes, starts an instruction; each later call, with 0 and
// nullptr, runs one half T-state and returns true on the half that ends it, with report holding
// bytes used, length and T-states.
TEST(Z80DebugStepping, InstructionReportsBytesLengthAndTStates) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint8_t used, length, tstates;
  };
  const Case cases[] = {
      {{0x01, 0x34, 0x12}, 3, 3, 10},
      {{0xDD, 0x21, 0x34, 0x12}, 4, 4, 14},
      {{0xDD, 0xCB, 0x05, 0x46}, 4, 4, 20},
      {{0x76}, 1, 1, 4},
      {{0xED, 0x77}, 2, 2, 8},
  };
  for (const Case& k : cases) {
    // Bytes past the instruction stay zero, so a fetch that reads too far sees NOPs.
    uint8_t buffer[10] = {};
    std::memcpy(buffer, k.bytes.data(), k.bytes.size());
    uint8_t pins[9];
    uint8_t report[3] = {};
    Core_z80_Instruction_Debug_Tstate(1, buffer, pins, report);
    int halves = 0;
    while (!Core_z80_Instruction_Debug_Tstate(0, nullptr, pins, report) && halves < 200) ++halves;
    EXPECT_EQ(report[0], k.used);
    EXPECT_EQ(report[1], k.length);
    EXPECT_EQ(report[2], k.tstates);
    // The closing true call is not counted in halves, so halves + 1 is every call after the start:
    // LD BC,nn takes 19 false calls plus 1, which is 20 halves for 10 T-states.
    EXPECT_EQ(halves + 1, k.tstates * 2);
  }
  const uint8_t ld_bc[10] = {0x01, 0x34, 0x12};
  // Runs the whole instruction at once; indexes 2 and 3 read B and C, so LD BC,#1234 leaves 0x12
  // and 0x34.
  Core_z80_Instruction_Debug(ld_bc);
  EXPECT_EQ(Core_z80_Read_Register(2), 0x12);
  EXPECT_EQ(Core_z80_Read_Register(3), 0x34);
  // Re-initializes the core the Core_z80_* calls act on, so this test's state does not carry into
  // the next.
  Core_z80_Initialize();
}

TEST(Z80DebugStepping, NopPinReportHalfByHalf) {
  const uint8_t nop[10] = {};
  uint8_t pins[9];
  uint8_t report[3];
  Core_z80_Instruction_Debug_Tstate(1, nop, pins, report);
  // clk, /M1, /MREQ, /IORQ, /RD, /WR, /RFSH, /HALT, /BUSACK after each half.
  const uint8_t want[8][9] = {
      {1, 0, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 1, 0, 1, 1, 1, 1}, {1, 0, 0, 1, 0, 1, 1, 1, 1},
      {0, 0, 0, 1, 0, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 0, 1, 1}, {0, 1, 0, 1, 1, 1, 0, 1, 1},
      {1, 1, 0, 1, 1, 1, 0, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1, 1},
  };
  for (int h = 0; h < 8; ++h) {
    const bool done = Core_z80_Instruction_Debug_Tstate(0, nullptr, pins, report);
    // A NOP is 4 T-states, so only the eighth half reports done.
    EXPECT_EQ(done, h == 7) << h;
    for (int p = 0; p < 9; ++p) EXPECT_EQ(pins[p], want[h][p]) << "half " << h << " pin " << p;
  }
  Core_z80_Initialize();
}

// Saves machine a mid-instruction, loads the image into a fresh b, then runs both for 400 halves;
// their bus traces, final images and RAM must match.
TEST(Z80StateImage, MidInstructionImageResumesIdentically) {
  // LD (nn),HL; CALL; PUSH; EX (SP),HL; LDIR steps; a DDCB op - saved at T-state index 5
  // of the first instruction, and at other points of the run.
  const std::initializer_list<uint8_t> program = {0x22, 0x00, 0x90, 0xCD, 0x10, 0x00, 0x00, 0x00};
  const std::initializer_list<uint8_t> routine = {0xE5, 0xE3, 0xE1, 0x01, 0x03, 0x00, 0xED, 0xB0,
                                                  0xDD, 0xCB, 0x02, 0x06, 0xC9};
  for (int save_at : {0, 1, 2}) {
    SCOPED_TRACE(save_at);
    BareZ80 a;
    a.Load(0, program);
    a.Load(0x10, routine);
    // SP, IX and HL are set so the stack ops, the block copy and the DDCB op (RLC (IX+2), at
    // 0x8002) touch defined addresses.
    a.cpu.SP = 0xF000;
    a.cpu.IX = 0x8000;
    a.cpu.Main_Registers[Z80_Reg_H] = 0x12;
    a.cpu.Main_Registers[Z80_Reg_L] = 0x34;
    // Step to the chosen point: T-state index 5 of instruction 1, 2 or 3, at a low half.
    int instruction = 0;
    for (;;) {
      a.Half();
      // The save point is a low half, with the opcode held, at T-state index 5 of instruction
      // number save_at, counted from 0.
      if (a.clk == 0 && a.cpu.Opcode_Held && a.cpu.T_State_Index == 5) {
        if (instruction == save_at) break;
      }
      // Completions are counted on low halves, the same phase the save point is tested on.
      if (a.clk == 0 && a.cpu.Instruction_Finished) ++instruction;
    }
    Z80StateImage image;
    Z80_Save_State(&a.cpu, &image);

    BareZ80 b;
    // The image is loaded into b's processor only, so memory and the harness clock phase are
    // copied separately.
    std::memcpy(b.ram, a.ram, sizeof(b.ram));
    b.clk = a.clk;
    Z80_Load_State(&b.cpu, &image);

    // Recording starts only now, so both traces cover just the halves after the save point.
    a.record = b.record = true;
    for (int h = 0; h < 400; ++h) {
      a.Half();
      b.Half();
    }
    ASSERT_EQ(a.trace.size(), b.trace.size());
    for (size_t h = 0; h < a.trace.size(); ++h) {
      const auto& x = a.trace[h];
      const auto& y = b.trace[h];
      ASSERT_TRUE(x.address == y.address && x.data == y.data && x.m1 == y.m1 && x.mreq == y.mreq &&
                  x.iorq == y.iorq && x.rd == y.rd && x.wr == y.wr && x.rfsh == y.rfsh &&
                  x.write_strobe == y.write_strobe)
          << "half " << h;
    }
    Z80StateImage after_a, after_b;
    Z80_Save_State(&a.cpu, &after_a);
    Z80_Save_State(&b.cpu, &after_b);
    EXPECT_EQ(std::memcmp(after_a.Bytes, after_b.Bytes, sizeof(after_a.Bytes)), 0);
    EXPECT_EQ(std::memcmp(a.ram, b.ram, sizeof(a.ram)), 0);
  }
}

TEST(Z80AddressPins, ShowTheBusWheneverIorqIsLowAndInEveryImage) {
  // Port writes and reads (a block one too), memory reads and writes, and IM 1 and IM 2
  // acknowledges between them, under a /WAIT that stretches most T-states, through both
  // step paths. The chips decode the pins only while /IORQ is low: then they must show the
  // address on the bus, and a state image taken at any half must show it too.
  for (const bool inline_step : {false, true}) {
    SCOPED_TRACE(inline_step);
    BareZ80 z;
    z.inline_step = inline_step;
    // LD SP,#8000; LD A,#12; LD I,A; IM 2; LD HL,#9000; LD BC,#03A5; EI
    z.Load(0x0000, {0x31, 0x00, 0x80, 0x3E, 0x12, 0xED, 0x47, 0xED, 0x5E, 0x21, 0x00, 0x90, 0x01, 0xA5,
                    0x03, 0xFB});
    // #0010: OUT (#34),A; IN A,(C); LD (HL),A; INC HL; INI; PUSH BC; POP BC; JR #0010
    z.Load(0x0010, {0xD3, 0x34, 0xED, 0x78, 0x77, 0x23, 0xED, 0xA2, 0xC5, 0xC1, 0x18, 0xF4});
    z.Load(0x12FF, {0x00, 0x20});                    // IM 2 vector -> #2000
    z.Load(0x2000, {0xED, 0x56, 0xFB, 0xC9});        // IM 1; EI; RET
    z.Load(0x0038, {0xED, 0x5E, 0xFB, 0xC9});        // IM 2; EI; RET
    z.port_reader = [](uint16_t port) { return static_cast<uint8_t>(port >> 3); };
    int io_halves = 0, acknowledge_halves = 0;
    for (int h = 0; h < 20000; ++h) {
      // Two halves in every eight have /WAIT high: (h/2)%4 is 0 for one T-state in four, so the
      // other three are stretched.
      z.wait_pin = (h / 2) % 4 == 0 ? 1 : 0;
      // /INT alternates every 700 halves: high for 700, then low for 700.
      z.int_pin = (h / 700) % 2 == 0 ? 1 : 0;
      z.Half();
      const uint16_t address = Z80_Address_Bus(&z.cpu);
      Z80StateImage image;
      Z80_Save_State(&z.cpu, &image);
      for (int k = 0; k < 16; ++k) {
        const uint32_t bit = (address >> k) & 1u;
        // The image stores each address pin in 4 bytes from offset 44, so A0 sits at 44 and A15 at
        // 104.
        ASSERT_EQ(image.Bytes[44 + 4 * k], bit) << "half " << h << " A" << k;
        // Address_Pins must match the bus only while /IORQ is low, the only time the chips decode
        // them.
        if (z.cpu.IORQ_Pin == 0) {
          ASSERT_EQ(z.cpu.Address_Pins[k], bit) << "half " << h << " A" << k;
        }
      }
      // /IORQ low together with /M1 low is an interrupt acknowledge; /IORQ low alone is a port
      // cycle.
      if (z.cpu.IORQ_Pin == 0) ++(z.cpu.M1_Pin == 0 ? acknowledge_halves : io_halves);
    }
    // The run did reach both kinds of /IORQ cycle, many times.
    EXPECT_GT(io_halves, 200);
    EXPECT_GT(acknowledge_halves, 20);
  }
}

// The image is prefilled with 0xEE so that any byte Z80_Save_State leaves unwritten shows up in
// the checks.
TEST(Z80StateImage, FieldsSitAtTheirOffsets) {
  BareZ80 z;
  z.cpu.Main_Registers[Z80_Reg_A] = 0xA1;
  z.cpu.Shadow_Registers[Z80_Reg_F] = 0xF2;
  z.cpu.PC = 0x1234;
  z.cpu.MEMPTR = 0xBEEF;
  z.cpu.IFF2 = 1;
  // 0x8000 sets A15 alone, checked at 44 + 4 * 15.
  Z80_Set_Address_Pins(&z.cpu, 0x8000);
  Z80StateImage image;
  std::memset(image.Bytes, 0xEE, sizeof(image.Bytes));
  Z80_Save_State(&z.cpu, &image);
  EXPECT_EQ(image.Bytes[0], 0);  // /M1 low after reset
  EXPECT_EQ(image.Bytes[4], 1);  // /MREQ
  EXPECT_EQ(image.Bytes[44 + 60], 1);  // A15
  EXPECT_EQ(image.Bytes[116], 0xA1);
  EXPECT_EQ(image.Bytes[131], 0xF2);
  // PC and MEMPTR are stored low byte first: 0x1234 appears as 0x34, 0x12.
  EXPECT_EQ(image.Bytes[140], 0x34);
  EXPECT_EQ(image.Bytes[141], 0x12);
  EXPECT_EQ(image.Bytes[148], 1);
  EXPECT_EQ(image.Bytes[164], 0xEF);
  EXPECT_EQ(image.Bytes[165], 0xBE);
  // From offset 223 to the end of the image every byte is written as zero, overwriting the 0xEE
  // fill.
  for (size_t k = 223; k < Z80_State_Image_Size; ++k) EXPECT_EQ(image.Bytes[k], 0) << k;
}

// Table numbers as used here: 0 unprefixed, 1 ED, 2 CB, 3 DD, 4 FD, 5 DDCB, 6 FDCB; table 7 gives
// a blank row with zero counts.
TEST(Z80InstructionTables, RowsAsTheFrontEndSeesThem) {
  struct Case {
    uint8_t table, opcode;
    std::string text;
    uint8_t length, cycles, tstates;
  };
  const Case cases[] = {
      {0, 0x00, Padded("NOP"), 1, 1, 4},
      {3, 0x21, Padded("LD IX, nn"), 4, 3, 10},
      {4, 0x21, Padded("LD IY, nn"), 4, 3, 10},
      {1, 0x77, Padded("NOP**"), 2, 1, 4},
      {1, 0xA4, Padded("NOP**"), 2, 1, 4},
      {3, 0x17, Padded("RLA**"), 2, 1, 4},
      {0, 0x02, Padded("LD (BC), A"), 1, 2, 7},
      {0, 0x0A, Padded("LD A, (BC)"), 1, 2, 7},
      {5, 0x46, Padded("BIT 0, (IX+d)"), 4, 4, 16},
      {5, 0x78, Padded("BIT 7, (IX+d)*"), 4, 4, 16},
      {6, 0x06, Padded("RLC (IY + d)"), 4, 5, 19},
      {5, 0x80, "RES 0,(IX+d),B*", 4, 5, 19},
      {4, 0xCB, Padded("DDCBxx OPCODE"), 4, 5, 19},
      {0, 0x20, Padded("JR NZ, e"), 2, 3, 12},
      {1, 0xB0, Padded("LDIR"), 2, 4, 17},
      {3, 0x37, "SCF**\t\t  ", 2, 1, 4},
      {4, 0x94, "SUB IYh*\t  ", 2, 1, 4},
      {3, 0xFC, "CALL M, nn** ", 4, 5, 17},
      {2, 0x36, Padded("SLL (HL)*"), 2, 3, 11},
      {7, 0x00, std::string(14, ' '), 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    Z80DisplayRequest r{};
    Core_z80_Info_Opcode(k.table, k.opcode, &r);
    EXPECT_EQ(Narrow(r.Mnemonic_Text), k.text);
    EXPECT_EQ(r.Length, k.length);
    EXPECT_EQ(r.Machine_Cycles, k.cycles);
    EXPECT_EQ(r.T_States, k.tstates);
  }
}

// The fetch runs its end-of-instruction test only from T4 on: no row may count fewer
// T-states than the fetch itself.
TEST(Z80InstructionTables, EveryRowLastsAtLeastTheFetch) {
  // Tables 0 to 6 only; table 7 is the blank one with zero counts.
  for (uint8_t table = 0; table < 7; ++table) {
    for (int op = 0; op < 256; ++op) {
      Z80DisplayRequest r{};
      Core_z80_Info_Opcode(table, static_cast<uint8_t>(op), &r);
      EXPECT_GE(r.T_States, 4) << "table " << int(table) << " opcode " << op;
    }
  }
}

// In mode 1 the request's Address places relative targets: JR at 0x4000 aims at 0x4002 + e, so e =
// #7F gives #4081 and e = #80 gives #3F82.
TEST(Z80Disassembler, OperandsBytesAndLengthOfTheEdgeCases) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint16_t address;
    std::string bytes_text;
    std::string mnemonic;
    uint8_t length;
  };
  const Case cases[] = {
      {{0x21, 0x34, 0x12}, 0, "213412", Filled("LD HL, nn", "nn", "#1234"), 3},
      {{0x18, 0xFE}, 0x4000, "18FE", Filled("JR e", "e", "#4000"), 2},
      {{0x18, 0x7F}, 0x4000, "187F", Filled("JR e", "e", "#4081"), 2},
      {{0x18, 0x80}, 0x4000, "1880", Filled("JR e", "e", "#3F82"), 2},
      {{0xDD, 0x10, 0xFE}, 0x4000, "DD10FE", Filled("DJNZ, e**", "e", "#4000"), 3},
      {{0xDD, 0x36, 0x05, 0x99}, 0, "DD360599", Filled(Filled("LD (IX + d), n", "d", "#05"), "n", "#99"), 4},
      {{0xFD, 0xCB, 0x02, 0x46}, 0, "FDCB0246", Filled("BIT 0, (IY+d)", "d", "#02"), 4},
      {{0xDD, 0xCB, 0xFF, 0x80}, 0, "DDCBFF80", "RES 0,(IX+#FF),B*", 4},
      {{0xED, 0x4B, 0x78, 0x56}, 0, "ED4B7856", Filled("LD BC, (nn)", "nn", "#5678"), 4},
      {{0xED, 0x77}, 0, "ED77", Padded("NOP**"), 2},
      {{0xDD, 0xDD, 0x21}, 0, "DDDD", Padded("ILLEGAL DD DD"), 2},
      {{0xFD, 0xED, 0x00}, 0, "FDED", Padded("EDxx OPCODE**"), 2},
      {{0xDD, 0x7E, 0xFB}, 0, "DD7EFB", Filled("LD A, (IX + d)", "d", "#FB"), 3},
      {{0x00}, 0, "00", Padded("NOP"), 1},
      {{0xFF}, 0, "FF", Padded("RST 38H"), 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bytes_text);
    // Six bytes, zero past the instruction, cover the longest encoding.
    uint8_t buffer[6] = {};
    std::memcpy(buffer, k.bytes.data(), k.bytes.size());
    Z80DisplayRequest r{};
    r.Address = k.address;
    Core_z80_Display_Instruction(1, buffer, &r);
    EXPECT_EQ(Narrow(r.Bytes_Text), k.bytes_text);
    // The mnemonic is compared on its first 19 characters at most.
    EXPECT_EQ(Narrow(r.Mnemonic_Text), k.mnemonic.substr(0, 19));
    EXPECT_EQ(r.Length, k.length);
  }
}

// Mode 0 takes operands from the request: NN goes little-endian into the bytes after the opcode
// and Memory_Value after that, so the buffer becomes 3A EF BE 34 12 and its last byte is
// untouched.
TEST(Z80Disassembler, ModeZeroWritesTheRequestOperandsFirst) {
  uint8_t buffer[6] = {0x3A, 0x11, 0x22, 0x33, 0x44, 0x55};
  Z80DisplayRequest r{};
  r.NN = 0xBEEF;
  r.Memory_Value = 0x1234;
  Core_z80_Display_Instruction(0, buffer, &r);
  // Bytes_Text shows only the instruction's three bytes.
  EXPECT_EQ(Narrow(r.Bytes_Text), "3AEFBE");
  EXPECT_EQ(Narrow(r.Mnemonic_Text), Filled("LD A, (nn)", "nn", "#BEEF"));
  const uint8_t want[6] = {0x3A, 0xEF, 0xBE, 0x34, 0x12, 0x55};
  EXPECT_EQ(std::memcmp(buffer, want, 6), 0);

  // For DD 36 the displacement comes from NN's low byte (0x80) and the immediate from N (0x42),
  // giving DD 36 80 42.
  uint8_t index[6] = {0xDD, 0x36, 0x00, 0x00};
  r.NN = 0x0080;
  r.N = 0x42;
  Core_z80_Display_Instruction(0, index, &r);
  EXPECT_EQ(Narrow(r.Bytes_Text), "DD368042");
  EXPECT_EQ(Narrow(r.Mnemonic_Text), Filled(Filled("LD (IX + d), n", "d", "#80"), "n", "#42").substr(0, 19));
}
