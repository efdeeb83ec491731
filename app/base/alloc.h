// The tracked allocator: every large buffer of the front end is counted by category, so
// that a failed allocation names what it was for and a buffer still held at exit is
// reported as a leak. The counters also guard every release.
#pragma once

#include <cstdint>
#include <string>


using MemCategory = uint16_t;
constexpr MemCategory Mem_Category_Total = 17;

// The category's name, as the log lines show it; empty for an unknown category.
const std::string& Mem_Category_Name(MemCategory category);
// Live blocks of the category.
uint16_t Mem_Category_Count(MemCategory category);

// An uninitialised block, counted in the category; null (and a console line naming the
// category) when it cannot be had.
void* Mem_Alloc(uint32_t size, MemCategory category);
// Releases the block only while the category counts live blocks and the pointer is not
// null; the pointer is then set to null.
void Mem_Free(void*& block, MemCategory category);
template <typename T>
void Mem_Free(T*& block, MemCategory category) {
  void* p = block;
  Mem_Free(p, category);
  block = static_cast<T*>(p);
}
// 1 when the category holds no live block, else the leak line (bold, red) and 0.
int Mem_Report_Leak(MemCategory category);
