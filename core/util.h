// The core's tools: tagged heap blocks with live counters, CRC-16/CCITT, hexadecimal
// text, byte readers for file formats, a bounded pattern search, replace-all, and the
// console queue that carries trace and error lines to the front end.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// Bulk loops over bytes or cells (a checksum, a hex dump, a bit stream decoded cell by
// cell): under a coverage-guided build, every comparison in them calls the coverage
// hooks, which made most of a loaded disk's cost and tells the fuzzer nothing of the
// file's structure. Other compilers ignore it.
#if defined(__clang__)
#define CORE_BULK_LOOP __attribute__((no_sanitize("coverage")))
#else
#define CORE_BULK_LOOP
#endif

// A loop over one fixed array, with a constant bound, that decides nothing (a mask over
// the picture): coverage-guided and checked builds leave its steps alone (feedback that
// would only count them, bounds that cannot be crossed), so that it costs there what it
// costs in the program.
#if defined(__clang__)
#define CORE_UNCHECKED_LOOP __attribute__((no_sanitize("coverage", "address", "undefined"), noinline))
#else
#define CORE_UNCHECKED_LOOP
#endif

// ---- Tagged allocation -------------------------------------------------------------

constexpr int Alloc_Tag_Count = 100;
// Live blocks per tag (0..99).
extern uint16_t Alloc_Block_Counters[Alloc_Tag_Count];

// Allocation tags in use.
enum : uint16_t {
  Alloc_Tag_Tape_Work = 4,
  Alloc_Tag_Tape_Image = 6,
  Alloc_Tag_Disk_Image = 11,
  Alloc_Tag_SNA_Scratch = 13,
  Alloc_Tag_IPF_Decode = 14,
};

// Returns an uninitialised block, or null after queuing an error line. A tag outside
// 0..99 is refused.
void* Core_Util_Alloc_Block(uint32_t size, uint16_t tag);
// Frees *slot and sets it to null; a null slot, a null block or a tag whose counter is
// 0 does nothing.
void Core_Util_Free_Block(void** slot, uint16_t tag);
template <typename T>
inline void Core_Util_Free(T*& block, uint16_t tag) {
  void* p = block;
  Core_Util_Free_Block(&p, tag);
  block = static_cast<T*>(p);
}
void Core_Util_Reset_Block_Counters();

// ---- CRC, hexadecimal text, byte readers -------------------------------------------

// CRC-16/CCITT, polynomial 0x1021, MSB first, no reflection or final inversion.
inline void Core_Util_CRC16_CCITT_Update(uint16_t* reg, uint8_t byte) {
  uint16_t r = static_cast<uint16_t>(*reg ^ (byte << 8));
  for (int i = 0; i < 8; ++i) {
    r = (r & 0x8000) ? static_cast<uint16_t>((r << 1) ^ 0x1021) : static_cast<uint16_t>(r << 1);
  }
  *reg = r;
}

// Writes hexadecimal digits and a terminating null. Size code 1: two digits; 2: four
// digits (byte swap != 0 puts the low byte first); 4: eight digits when full_width is
// 1, else without leading zeros (at least one digit). Other codes: empty text. The
// buffer must hold 9 characters.
void Core_Util_Format_Hex(uint32_t value, char* out, uint16_t size_code, uint32_t byte_swap,
                          int32_t full_width);
// Writes the digit of a nibble 0..15 at the position; other values write nothing.
void Core_Util_Hex_Digit(uint8_t nibble, char* out, int16_t position);

inline uint16_t Core_Util_Read_BE16(const uint8_t* b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }
inline uint32_t Core_Util_Read_BE32(const uint8_t* b) {
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | b[3];
}
inline uint16_t Core_Util_Read_U16_Endian(const uint8_t* b, int32_t little) {
  return little == 1 ? static_cast<uint16_t>(b[0] | (b[1] << 8)) : static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline uint32_t Core_Util_Read_U24_Endian(const uint8_t* b, int32_t little) {
  return little == 1 ? (b[0] | (b[1] << 8) | (static_cast<uint32_t>(b[2]) << 16))
                     : ((static_cast<uint32_t>(b[0]) << 16) | (b[1] << 8) | b[2]);
}

// Looks for the pattern in buffer[start, end) where `end` is the number of bytes the
// buffer holds: a match must lie wholly inside it, so nothing past `end` is ever read.
// Returns the match position + 1, or 0 when there is none.
uint32_t Core_Util_Find_Pattern(const uint8_t* buffer, uint32_t start, uint32_t end,
                                const uint8_t* pattern, uint16_t length);

// A chunk identifier of a file format as a line can show it: bytes outside printable
// ASCII (a transfer's padding read as an identifier, for one) and the backslash as \xNN.
std::string Core_Util_Printable_Id(const uint8_t* id, uint32_t length);
// The byte that every one of the `length` bytes is when it is 0x1A or 0x00 (what a
// transfer pads a file with), else -1; -1 for no bytes.
int Core_Util_Padding_Byte(const uint8_t* bytes, uint32_t length);

// Replaces every occurrence of `search` (not empty) by `replacement`; replaced text is
// not searched again.
void Core_Util_Replace_All(std::string& text, const std::string& search,
                           const std::string& replacement);

// ---- Console queue -----------------------------------------------------------------

constexpr int Console_Queue_Size = 5000;
// Longest text a pop returns, in characters; longer ones are cut.
constexpr int Console_Text_Max_Chars = 4999;

extern std::atomic<uint32_t> Console_Mode;
extern std::atomic<uint8_t> Console_Message_Pending;
// Trace text of the last chip register access, built only while the extended mode is on.
extern std::string Core_Trace_Text;

// Queues a UTF-8 line (kind 0 ordinary, 1 error) while the console mode is on. A full
// queue drops the new line.
void Core_Util_Console_Push(std::string text, uint8_t kind);
// Empties the text of every entry; the count is left as it is.
void Core_Util_Console_Clear();
// Empties the queue (hard reset).
void Core_Util_Console_Reset_Count();
