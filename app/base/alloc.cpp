/*
 * Counts live heap blocks per numbered category: Mem_Alloc takes a block from malloc and raises
 * the category's atomic counter, Mem_Free lowers it, frees the block and nulls the caller's
 * pointer, and Mem_Report_Leak reads the counter at the end. A category at or above
 * Mem_Category_Total is treated as unknown by every entry point: empty name, count 0, no block,
 * nothing freed, no leak line.
 */
#include "app/base/alloc.h"

#include <array>
#include <atomic>
#include <cstdlib>

#include "app/base/console.h"

namespace {

const std::array<std::string, Mem_Category_Total> g_names = {
    "Fichier WAV",          "Fichier CDT",          "Buffer Bloc CDT",       "Buffer Bloc File",
    "Buffer Data File",     "Buffer File CDT Save", "Buffer File WAV Save",  "Buffer Bloc CDT Tempo",
    "Buffer Data Son PSG",  "Buffer Video",         "Buffer Data DSK",       "Fichier DSK",
    "Buffer File DSK Save", "Buffet File SNA",      "Buffet File CPR",       "Buffet File CSL",
    "Buffer SNAPSHOT",
};

// Threads own their buffers, but a category may be touched from two threads over its
// life; atomic counters cost nothing here.
std::array<std::atomic<uint16_t>, Mem_Category_Total> g_counts{};

const std::string g_empty;

}  // namespace

const std::string& Mem_Category_Name(MemCategory category) {
  return category < Mem_Category_Total ? g_names[category] : g_empty;
}

uint16_t Mem_Category_Count(MemCategory category) {
  return category < Mem_Category_Total ? g_counts[category].load() : 0;
}

void* Mem_Alloc(uint32_t size, MemCategory category) {
  if (category >= Mem_Category_Total) return nullptr;
  // A zero size asks for one byte, so a successful call returns a real block and counts it like
  // any other.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    Console_Print("Echec Allocation mémoire " + g_names[category] + "\r\n");
    return nullptr;
  }
  g_counts[category].fetch_add(1);
  return block;
}

void Mem_Free(void*& block, MemCategory category) {
  if (category >= Mem_Category_Total || block == nullptr) return;
  uint16_t count = g_counts[category].load();
  // A category already at zero frees nothing and leaves the pointer as it was, so a free with no
  // matching counted allocation changes neither the memory nor the counter.
  if (count == 0) return;
  g_counts[category].fetch_sub(1);
  std::free(block);
  block = nullptr;
}

int Mem_Report_Leak(MemCategory category) {
  if (Mem_Category_Count(category) == 0) return 1;
  Console_Print("Fuite mémoire sur : " + Mem_Category_Name(category) + "\r\n", true, true);
  return 0;
}
