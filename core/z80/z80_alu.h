// The Z80's 8-bit arithmetic and logic and its flag rules, shared by every prefix group.
// Each routine that writes F marks it changed, which SCF and CCF read for bits 3 and 5.
// The carry chain is evaluated with whole-byte arithmetic: the half carry is the carry
// out of bit 3 and the overflow compares the carries into and out of bit 7, exactly as
// a bit-by-bit chain gives them.
#pragma once

#include <cstdint>

#include "core/z80/z80_internal.h"

namespace z80 {

// 1 when the byte has an even number of 1 bits.
inline constexpr std::array<uint8_t, 256> Parity_Even = [] {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    int bits = 0;
    for (int b = 0; b < 8; ++b) bits += (v >> b) & 1;
    t[v] = (bits & 1) ? 0 : 1;
  }
  return t;
}();

// S, Z, F5, F3 and P/V (parity) of a result.
inline uint8_t SZ53P(uint8_t r) {
  return static_cast<uint8_t>((r & (Z80_Flag_S | Z80_Flag_5 | Z80_Flag_3)) | (r == 0 ? Z80_Flag_Z : 0) |
                              (Parity_Even[r] ? Z80_Flag_PV : 0));
}

// The add rule: destination + operand + carry_in. write_c 0 keeps C (INC).
inline void Z80_ALU_Add8(Z80State* c, uint8_t& destination, uint8_t operand, uint8_t carry_in,
                         bool write_c) {
  const unsigned a = destination;
  const unsigned r = a + operand + carry_in;
  const uint8_t r8 = static_cast<uint8_t>(r);
  uint8_t f = static_cast<uint8_t>((r8 & (Z80_Flag_S | Z80_Flag_5 | Z80_Flag_3)) |
                                   (r8 == 0 ? Z80_Flag_Z : 0) | ((a ^ operand ^ r) & Z80_Flag_H) |
                                   (((a ^ r) & (operand ^ r) & 0x80) ? Z80_Flag_PV : 0));
  if (write_c) {
    f |= (r >> 8) & 1;
  } else {
    f |= F(c) & Z80_Flag_C;
  }
  F(c) = f;
  destination = r8;
  Mark_Flags(c);
}

// One byte of ADD HL/IX/IY, rr: only F3, H, F5 and C change, N = 0.
inline void Z80_ALU_Add16_Pass(Z80State* c, uint8_t& destination, uint8_t operand,
                               uint8_t carry_in) {
  const unsigned a = destination;
  const unsigned r = a + operand + carry_in;
  const uint8_t r8 = static_cast<uint8_t>(r);
  F(c) = static_cast<uint8_t>((F(c) & (Z80_Flag_S | Z80_Flag_Z | Z80_Flag_PV)) |
                              (r8 & (Z80_Flag_5 | Z80_Flag_3)) | ((a ^ operand ^ r) & Z80_Flag_H) |
                              ((r >> 8) & 1));
  destination = r8;
  Mark_Flags(c);
}

// The subtract rule: destination - operand (- C with borrow). set_carry 0 keeps C;
// compare_only leaves the destination and takes F3 and F5 from the operand.
inline void Z80_ALU_Sub8(Z80State* c, uint8_t& destination, uint8_t operand, uint32_t with_borrow,
                         int32_t set_carry, int32_t compare_only) {
  const unsigned a = destination;
  const unsigned borrow_in = with_borrow ? (F(c) & Z80_Flag_C) : 0;
  const unsigned r = a - operand - borrow_in;
  const uint8_t r8 = static_cast<uint8_t>(r);
  uint8_t f = static_cast<uint8_t>((r8 & Z80_Flag_S) | (r8 == 0 ? Z80_Flag_Z : 0) |
                                   ((a ^ operand ^ r) & Z80_Flag_H) |
                                   (((a ^ operand) & (a ^ r) & 0x80) ? Z80_Flag_PV : 0) | Z80_Flag_N);
  f |= compare_only ? (operand & (Z80_Flag_5 | Z80_Flag_3)) : (r8 & (Z80_Flag_5 | Z80_Flag_3));
  if (set_carry) {
    f |= (r >> 8) & 1;
  } else {
    f |= F(c) & Z80_Flag_C;
  }
  F(c) = f;
  if (!compare_only) destination = r8;
  Mark_Flags(c);
}

// Mode 0 OR, 1 AND, 2 XOR.
inline void Z80_ALU_Logic(Z80State* c, uint8_t mode, uint8_t& destination, uint8_t operand) {
  uint8_t r;
  uint8_t h = 0;
  if (mode == 0) {
    r = destination | operand;
  } else if (mode == 1) {
    r = destination & operand;
    h = Z80_Flag_H;
  } else {
    r = destination ^ operand;
  }
  destination = r;
  F(c) = static_cast<uint8_t>(SZ53P(r) | h);
  Mark_Flags(c);
}

// Flags of BIT: the caller passes the byte whose bits 3 and 5 show.
inline void Z80_ALU_Bit_Flags(Z80State* c, uint8_t value, uint8_t mask) {
  const bool zero = (value & mask) == 0;
  uint8_t f = static_cast<uint8_t>((value & (Z80_Flag_5 | Z80_Flag_3)) | Z80_Flag_H |
                                   (F(c) & Z80_Flag_C));
  if (zero) f |= Z80_Flag_Z | Z80_Flag_PV;
  if (mask == 0x80 && (value & 0x80)) f |= Z80_Flag_S;
  F(c) = f;
  Mark_Flags(c);
}

// Shifts and rotates: every flag is written from the result and the bit shifted out.
inline void Shift_Flags(Z80State* c, uint8_t r, uint8_t carry) {
  F(c) = static_cast<uint8_t>(SZ53P(r) | carry);
  Mark_Flags(c);
}
inline void Z80_ALU_RLC(Z80State* c, uint8_t& v) {
  const uint8_t out = v >> 7;
  v = static_cast<uint8_t>((v << 1) | out);
  Shift_Flags(c, v, out);
}
inline void Z80_ALU_RRC(Z80State* c, uint8_t& v) {
  const uint8_t out = v & 1;
  v = static_cast<uint8_t>((v >> 1) | (out << 7));
  Shift_Flags(c, v, out);
}
inline void Z80_ALU_RL(Z80State* c, uint8_t& v) {
  const uint8_t out = v >> 7;
  v = static_cast<uint8_t>((v << 1) | (F(c) & Z80_Flag_C));
  Shift_Flags(c, v, out);
}
inline void Z80_ALU_RR(Z80State* c, uint8_t& v) {
  const uint8_t out = v & 1;
  v = static_cast<uint8_t>((v >> 1) | ((F(c) & Z80_Flag_C) << 7));
  Shift_Flags(c, v, out);
}
inline void Z80_ALU_SLA(Z80State* c, uint8_t& v) {
  const uint8_t out = v >> 7;
  v = static_cast<uint8_t>(v << 1);
  Shift_Flags(c, v, out);
}
inline void Z80_ALU_SRA(Z80State* c, uint8_t& v) {
  const uint8_t out = v & 1;
  v = static_cast<uint8_t>((v >> 1) | (v & 0x80));
  Shift_Flags(c, v, out);
}
inline void Z80_ALU_SLL(Z80State* c, uint8_t& v) {
  const uint8_t out = v >> 7;
  v = static_cast<uint8_t>((v << 1) | 1);
  Shift_Flags(c, v, out);
}
inline void Z80_ALU_SRL(Z80State* c, uint8_t& v) {
  const uint8_t out = v & 1;
  v = static_cast<uint8_t>(v >> 1);
  Shift_Flags(c, v, out);
}
// By opcode bits 5-3: RLC RRC RL RR SLA SRA SLL SRL.
inline void Shift_By_Code(Z80State* c, uint8_t code, uint8_t& v) {
  switch (code & 7) {
    case 0: Z80_ALU_RLC(c, v); break;
    case 1: Z80_ALU_RRC(c, v); break;
    case 2: Z80_ALU_RL(c, v); break;
    case 3: Z80_ALU_RR(c, v); break;
    case 4: Z80_ALU_SLA(c, v); break;
    case 5: Z80_ALU_SRA(c, v); break;
    case 6: Z80_ALU_SLL(c, v); break;
    default: Z80_ALU_SRL(c, v); break;
  }
}

// The eight accumulator operations by opcode bits 5-3: ADD ADC SUB SBC AND XOR OR CP.
inline void Accumulator_Op(Z80State* c, uint8_t code, uint8_t operand) {
  uint8_t& a = A(c);
  switch (code & 7) {
    case 0: Z80_ALU_Add8(c, a, operand, 0, true); break;
    case 1: Z80_ALU_Add8(c, a, operand, F(c) & Z80_Flag_C, true); break;
    case 2: Z80_ALU_Sub8(c, a, operand, 0, 1, 0); break;
    case 3: Z80_ALU_Sub8(c, a, operand, 1, 1, 0); break;
    case 4: Z80_ALU_Logic(c, 1, a, operand); break;
    case 5: Z80_ALU_Logic(c, 2, a, operand); break;
    case 6: Z80_ALU_Logic(c, 0, a, operand); break;
    default: Z80_ALU_Sub8(c, a, operand, 0, 1, 1); break;
  }
}

}  // namespace z80
