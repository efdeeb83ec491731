/*
 * Checks the header AMSDOS puts in front of a binary file: it sums bytes 0..66 into 16 bits,
 * compares that sum with the little-endian word at 67, and decodes the fields into a TapeHeader.
 */
#include "core/media/amsdos.h"

#include <cstring>

#include "core/util.h"

namespace {

uint16_t Le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }

}  // namespace

uint16_t Amsdos_Header_Checksum(const uint8_t* header) {
  uint16_t sum = 0;
  // The sum wraps at 16 bits; for example, 67 bytes of 0xFF give 17,085.
  for (int i = 0; i <= 66; ++i) sum = static_cast<uint16_t>(sum + header[i]);
  return sum;
}

int Amsdos_Check_Binary_Header(const uint8_t* bytes, uint32_t length, TapeHeader* out, bool log) {
  if (out != nullptr) std::memset(out, 0, sizeof *out);
  if (bytes == nullptr || length < Amsdos_Header_Size) return 0;
  if (out != nullptr) {
    // Zero bytes in the name become spaces.
    for (int i = 0; i < 16; ++i) out->Name[i] = bytes[1 + i] == 0 ? ' ' : static_cast<char>(bytes[1 + i]);
    out->Block = bytes[16];
    out->Last = bytes[17];
    out->Type = bytes[18];
    out->Data_Length = Le16(bytes + 19);
    out->Load = Le16(bytes + 21);
    out->First = bytes[23];
    out->Logical_Length = Le16(bytes + 24);
    out->Entry = Le16(bytes + 26);
    out->Checksum = Le16(bytes + 67);
  }
  // The decoded fields stay in *out even when the checksum or type refuses the file.
  if (Amsdos_Header_Checksum(bytes) != Le16(bytes + 67)) {
    if (log) Core_Util_Console_Push(">> Erreur CheckSum fichier BIN \r\n", 0);
    return 0;
  }
  return bytes[18] == Amsdos_Type_Binary ? 1 : 0;
}
