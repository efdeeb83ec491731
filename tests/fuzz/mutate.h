// Deterministic mutations of a seed file for the plain driver: truncations, bit flips,
// interesting bytes, cut, copied and inserted ranges, and above all the file's own size,
// count and offset fields (found by walking the format) set to 0, -1, huge values and
// near misses. Mutation number k of a seed is always the same file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// A numeric field of a file: where it lies, its width in bytes and its byte order.
struct Field {
  uint32_t Offset = 0;
  uint8_t Width = 1;
  bool Big_Endian = false;
};

// Finds the fields of a file of one format. Must accept any bytes (it also walks files
// already mutated).
using Field_Finder = void (*)(const std::vector<uint8_t>& file, std::vector<Field>& out);

void DSK_Fields(const std::vector<uint8_t>& file, std::vector<Field>& out);
void HFE_Fields(const std::vector<uint8_t>& file, std::vector<Field>& out);
void IPF_Fields(const std::vector<uint8_t>& file, std::vector<Field>& out);
void CDT_Fields(const std::vector<uint8_t>& file, std::vector<Field>& out);
void RIFF_Fields(const std::vector<uint8_t>& file, std::vector<Field>& out);  // WAV and CPR
void AMSDOS_Fields(const std::vector<uint8_t>& file, std::vector<Field>& out);
// SNA: version, dump size, machine type, CRTC type, and each chunk's size.
void SNA_Fields(const std::vector<uint8_t>& file, std::vector<Field>& out);
// Any format, chosen by the file's signature.
void Any_Fields(const std::vector<uint8_t>& file, std::vector<Field>& out);

// Mutation `index` of `seed` (1 to 3 stacked changes). `stream` separates the readers.
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& seed, uint64_t stream, uint64_t index, Field_Finder fields);

}  // namespace fuzz
