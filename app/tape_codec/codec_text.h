// Small helpers of the tape codec's own files: little-endian fields read within a
// buffer, upper-case hexadecimal text and the console test every log line goes through.
#pragma once

#include <cstdint>
#include <string>

#include "app/base/console.h"

namespace tape_codec {

inline bool Console_On() { return Console_Is_Open.load(std::memory_order_relaxed) == 1; }

inline uint32_t LE16(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline uint32_t LE24(const uint8_t* p) { return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16); }

// Upper-case hexadecimal without leading zeros ("0" for zero); `digits` > 0 pads to
// that many digits (keeping only the low ones).
inline std::string Hex(uint32_t value, int digits = 0) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string text;
  if (digits > 0) {
    for (int i = digits - 1; i >= 0; --i) text += Digits[(value >> (4 * i)) & 15];
    return text;
  }
  do {
    text.insert(text.begin(), Digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return text;
}

}  // namespace tape_codec
