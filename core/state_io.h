// Byte cursors for the fixed records of the state images: every value is written
// little-endian at its own width, one field after the other, and read back the same
// way. Neither cursor ever touches a byte outside its area; a reader past the end
// reads zeros. The `Walk` functions of the chips hand each field to one of these, so
// the save and the load of a record can never disagree on its layout.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace stateio {

struct Writer {
  uint8_t* area;
  uint32_t size;
  uint32_t at = 0;

  void Put(uint64_t v, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i, ++at) {
      if (at < size) area[at] = static_cast<uint8_t>(v >> (8 * i));
    }
  }
  // Moves to an offset of the record (the gaps keep what the area held).
  void Seek(uint32_t offset) { at = offset; }
  template <typename T>
  void operator()(T& v) {
    static_assert(std::is_integral_v<T>, "records hold integers only");
    Put(static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(v)), sizeof(T));
  }
  template <typename T, size_t N>
  void operator()(T (&v)[N]) {
    for (T& e : v) (*this)(e);
  }
};

struct Reader {
  const uint8_t* area;
  uint32_t size;
  uint32_t at = 0;

  uint64_t Get(uint32_t bytes) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i, ++at) {
      if (at < size) v |= static_cast<uint64_t>(area[at]) << (8 * i);
    }
    return v;
  }
  void Seek(uint32_t offset) { at = offset; }
  template <typename T>
  void operator()(T& v) {
    static_assert(std::is_integral_v<T>, "records hold integers only");
    v = static_cast<T>(static_cast<std::make_unsigned_t<T>>(Get(sizeof(T))));
  }
  template <typename T, size_t N>
  void operator()(T (&v)[N]) {
    for (T& e : v) (*this)(e);
  }
};

// Puts a value back into 0..max (a value above max becomes max).
template <typename T>
inline void Clamp(T& v, T max) {
  if (v > max) v = max;
}
// A pin or flag: anything but 0 reads as 1.
template <typename T>
inline void Flag(T& v) {
  v = v != 0 ? 1 : 0;
}

inline void Put_LE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put_LE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t Get_LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get_LE32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace stateio
