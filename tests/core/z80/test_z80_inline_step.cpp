// The machine loops' inlined half clock against the full step: the same program, bus,
// /WAIT pattern and interrupts, and after every half the same processor image.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/core/z80/bare_z80.h"

using z80test::BareZ80;

namespace {

// A loop mixing what the inlined step treats apart: plain opcodes with memory, stack and
// I/O cycles, every prefix, a repeating block instruction, HALT, and an interrupt routine.
void Load_Program(BareZ80& z, uint8_t mode) {
  z.Load(0x0000, {0xC3, 0x00, 0x01});                // JP #0100
  z.Load(0x0100, {0x31, 0x00, 0x80,                  // LD SP,#8000
                  0x3E, 0x90, 0xED, 0x47,            // LD A,#90 : LD I,A
                  0xED, 0x56,                        // IM 1, the mode patched below
                  0xFB,                              // EI
                  0x21, 0x00, 0x40,                  // loop: LD HL,#4000
                  0x11, 0x00, 0x50,                  // LD DE,#5000
                  0x01, 0x07, 0x00,                  // LD BC,7
                  0xED, 0xB0,                        // LDIR
                  0xDD, 0x21, 0x00, 0x40,            // LD IX,#4000
                  0xDD, 0x34, 0x05,                  // INC (IX+5)
                  0xFD, 0x21, 0x10, 0x40,            // LD IY,#4010
                  0xFD, 0xCB, 0x02, 0xC6,            // SET 0,(IY+2)
                  0xDD, 0xCB, 0x03, 0x5E,            // BIT 3,(IX+3)
                  0xCB, 0x06,                        // RLC (HL)
                  0x01, 0x7F, 0xBC,                  // LD BC,#BC7F
                  0xED, 0x79,                        // OUT (C),A
                  0xED, 0x78,                        // IN A,(C)
                  0xDB, 0xF5,                        // IN A,(#F5)
                  0xD3, 0x10,                        // OUT (#10),A
                  0xC5, 0xD1,                        // PUSH BC : POP DE
                  0xCD, 0x80, 0x00,                  // CALL #0080
                  0x76,                              // HALT
                  0x3A, 0x05, 0x40,                  // LD A,(#4005)
                  0xE6, 0x03,                        // AND 3
                  0x20, 0x02,                        // JR NZ,+2
                  0x00, 0x00,                        // NOP : NOP
                  0x18, 0xC4});                      // JR loop
  // IM 0 / IM 1 / IM 2.
  const uint8_t im[3] = {0x46, 0x56, 0x5E};
  z.ram[0x0108] = im[mode];
  z.Load(0x0038, {0xFB, 0xC9});                      // EI : RET
  z.Load(0x0066, {0xED, 0x45});                      // RETN
  z.Load(0x0080, {0x08, 0x86, 0x08, 0xC9});          // EX AF,AF' : ADD A,(HL) : EX AF,AF' : RET
  z.ram[0x90FF] = 0x38;                              // IM 2: the bus byte is #FF
  z.ram[0x9100] = 0x00;
  for (int k = 0; k < 32; ++k) z.ram[0x4000 + k] = static_cast<uint8_t>(k * 37);
}

}  // namespace

TEST(Z80InlineStep, EveryHalfLeavesTheSameImageAsTheFullStep) {
  struct Case {
    const char* name;
    uint8_t mode;       // interrupt mode
    uint32_t wait_low;  // /WAIT low for this many halves of every 8 (0: never)
    uint32_t int_every; // /INT pulled low for 40 halves every this many halves
    uint32_t nmi_every; // NMI pulled low for 4 halves every this many halves (0: never)
    uint32_t busrq_every;  // /BUSRQ pulled low for 30 halves every this many halves (0: never)
  };
  const Case cases[] = {
      {"no /WAIT, IM 1", 1, 0, 1500, 0, 0},
      {"/WAIT low 6 halves of 8, IM 1", 1, 6, 1600, 0, 0},
      {"/WAIT low 6 halves of 8, IM 2", 2, 6, 1700, 0, 0},
      {"/WAIT low 7 halves of 8, IM 0", 0, 7, 1300, 0, 0},
      {"/WAIT low 4 halves of 8, NMIs", 1, 4, 2100, 2900, 0},
      {"/WAIT low 6 halves of 8, bus requests", 1, 6, 1900, 0, 700},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BareZ80 full;
    BareZ80 fast;
    fast.inline_step = true;
    Load_Program(full, k.mode);
    Load_Program(fast, k.mode);
    full.port_reader = fast.port_reader = [](uint16_t port) { return static_cast<uint8_t>(port ^ (port >> 8)); };
    uint32_t interrupts = 0;
    for (uint32_t h = 0; h < 40000; ++h) {
      for (BareZ80* z : {&full, &fast}) {
        // The levels change while the clock is low, as the Gate Array drives them.
        z->wait_pin = (k.wait_low != 0 && (h & 7) < k.wait_low) ? 0u : 1u;
        z->int_pin = (h % k.int_every) < 40 ? 0u : 1u;
        if (k.nmi_every != 0) z->cpu.NMI_Pin = (h % k.nmi_every) < 4 ? 0u : 1u;
        if (k.busrq_every != 0) z->cpu.BUSRQ_Pin = (h % k.busrq_every) < 30 ? 0u : 1u;
      }
      const uint32_t a = full.Half();
      const uint32_t b = fast.Half();
      ASSERT_EQ(a, b) << "half " << h;
      Z80StateImage ia{};
      Z80StateImage ib{};
      Z80_Save_State(&full.cpu, &ia);
      Z80_Save_State(&fast.cpu, &ib);
      ASSERT_EQ(0, std::memcmp(ia.Bytes, ib.Bytes, sizeof ia.Bytes)) << "half " << h;
      ASSERT_EQ(full.cpu.IO_Strobe, fast.cpu.IO_Strobe) << "half " << h;
      ASSERT_EQ(full.cpu.EI_DI_Block, fast.cpu.EI_DI_Block) << "half " << h;
      ASSERT_EQ(full.cpu.Bus_Granted, fast.cpu.Bus_Granted) << "half " << h;
      if (full.cpu.INT_Acknowledge) ++interrupts;
    }
    ASSERT_EQ(0, std::memcmp(full.ram, fast.ram, sizeof full.ram));
    // The run met what it is there for: waits, interrupts, I/O and the block copy.
    EXPECT_GT(interrupts, 0u);
    EXPECT_FALSE(full.port_log.empty());
    EXPECT_EQ(full.ram[0x4000], full.ram[0x5000]);
  }
}
