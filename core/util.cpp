/*
 * Counts memory blocks per tag through a shared counter table, formats hex digits and printable
 * identifiers, spots all-padding byte runs, searches byte patterns and replaces substrings.
 * Allocation and freeing must use the same tag, because the free path consults that tag's counter.
 * A failed allocation pushes a console line.
 */
#include "core/util.h"

#include <cstdlib>
#include <cstring>

// One count of live blocks per tag, raised by each allocation and lowered by each free.
uint16_t Alloc_Block_Counters[Alloc_Tag_Count] = {};

void* Core_Util_Alloc_Block(uint32_t size, uint16_t tag) {
  // An out-of-range tag is reported as a failed allocation. A size of 0 is allocated as 1, so null
  // always means failure.
  void* block = tag < Alloc_Tag_Count ? std::malloc(size == 0 ? 1 : size) : nullptr;
  if (block == nullptr) {
    Core_Util_Console_Push("Echec Allocation mémoire sur bloc n°" + std::to_string(tag) + "\r\n", 1);
    return nullptr;
  }
  ++Alloc_Block_Counters[tag];
  return block;
}

void Core_Util_Free_Block(void** slot, uint16_t tag) {
  if (slot == nullptr || tag >= Alloc_Tag_Count) return;
  // Nothing is freed while the tag's counter is zero, for instance after
  // Core_Util_Reset_Block_Counters.
  if (Alloc_Block_Counters[tag] == 0) return;
  if (*slot == nullptr) return;
  // The slot is nulled after the free, so a second call on it does nothing.
  std::free(*slot);
  *slot = nullptr;
  --Alloc_Block_Counters[tag];
}

void Core_Util_Reset_Block_Counters() {
  std::memset(Alloc_Block_Counters, 0, sizeof Alloc_Block_Counters);
}

namespace {
constexpr char Hex_Digits[] = "0123456789ABCDEF";
}

void Core_Util_Hex_Digit(uint8_t nibble, char* out, int16_t position) {
  // An out-of-range nibble or a negative position writes nothing.
  if (nibble < 16 && position >= 0) out[position] = Hex_Digits[nibble];
}

// Size code 1 writes 2 digits, 2 writes 4, and 4 writes up to 8, always followed by a terminator.
// Any other code writes an empty string.
void Core_Util_Format_Hex(uint32_t value, char* out, uint16_t size_code, uint32_t byte_swap,
                          int32_t full_width) {
  int n = 0;
  switch (size_code) {
    case 1:
      out[n++] = Hex_Digits[(value >> 4) & 15];
      out[n++] = Hex_Digits[value & 15];
      break;
    case 2: {
      const int shifts_normal[4] = {12, 8, 4, 0};
      // Swapped order prints the low byte first: 0x1234 becomes "3412".
      const int shifts_swapped[4] = {4, 0, 12, 8};
      const int* shifts = byte_swap != 0 ? shifts_swapped : shifts_normal;
      for (int i = 0; i < 4; ++i) out[n++] = Hex_Digits[(value >> shifts[i]) & 15];
      break;
    }
    case 4: {
      int first = 7;
      if (full_width != 1) {
        while (first > 0 && ((value >> (first * 4)) & 15) == 0) --first;
      }
      for (int i = first; i >= 0; --i) out[n++] = Hex_Digits[(value >> (i * 4)) & 15];
      break;
    }
    default:
      break;
  }
  out[n] = '\0';
}

std::string Core_Util_Printable_Id(const uint8_t* id, uint32_t length) {
  static const char digits[] = "0123456789ABCDEF";
  std::string name;
  for (uint32_t i = 0; i < length; ++i) {
    // The backslash is escaped too, so \x sequences in the result are unambiguous: 0x5C prints as
    // "\x5C".
    if (id[i] >= 0x20 && id[i] < 0x7F && id[i] != '\\') {
      name += static_cast<char>(id[i]);
    } else {
      name += "\\x";
      name += digits[id[i] >> 4];
      name += digits[id[i] & 15];
    }
  }
  return name;
}

CORE_BULK_LOOP int Core_Util_Padding_Byte(const uint8_t* bytes, uint32_t length) {
  // Returns 0x1A or 0x00 only when every byte equals the first, otherwise -1.
  if (bytes == nullptr || length == 0 || (bytes[0] != 0x1A && bytes[0] != 0x00)) return -1;
  for (uint32_t i = 1; i < length; ++i) {
    if (bytes[i] != bytes[0]) return -1;
  }
  return bytes[0];
}

uint32_t Core_Util_Find_Pattern(const uint8_t* buffer, uint32_t start, uint32_t end,
                                const uint8_t* pattern, uint16_t length) {
  if (buffer == nullptr || pattern == nullptr || length == 0) return 0;
  // Both tests avoid unsigned underflow. Candidates run from start to end - length inclusive.
  if (length > end || start > end - length) return 0;
  const uint32_t last = end - length;  // last candidate that fits wholly in the buffer
  // Candidates by their first byte (the library's scan: images run to megabytes).
  const uint8_t* at = buffer + start;
  const uint8_t* const stop = buffer + last + 1;
  while (at < stop) {
    const void* hit = std::memchr(at, pattern[0], static_cast<size_t>(stop - at));
    if (hit == nullptr) return 0;
    at = static_cast<const uint8_t*>(hit);
    // The position is 1-based so 0 can mean "not found": a match at offset 0 returns 1.
    if (std::memcmp(at, pattern, length) == 0) return static_cast<uint32_t>(at - buffer) + 1;
    ++at;
  }
  return 0;
}

void Core_Util_Replace_All(std::string& text, const std::string& search,
                           const std::string& replacement) {
  if (search.empty()) return;
  size_t q = 0;
  while (search.size() <= text.size() && q <= text.size() - search.size()) {
    const size_t at = text.find(search, q);
    if (at == std::string::npos) return;
    text.replace(at, search.size(), replacement);
    // The search resumes after the inserted text, so a replacement that contains the search string
    // is not rescanned: "a" to "aa" turns "aa" into "aaaa".
    q = at + replacement.size();
  }
}
