#include "core/media/wav.h"

#include <algorithm>
#include <cstring>

#include "core/util.h"

namespace {

uint32_t Read_LE32(const uint8_t* b) {
  return b[0] | (b[1] << 8) | (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
uint16_t Read_LE16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
void Write_LE32(uint8_t* b, uint32_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 24);
}
void Write_LE16(uint8_t* b, uint16_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}

// The chunk tags are looked for in the first 80 bytes only.
constexpr uint32_t Tag_Search_Span = 80;

uint32_t Refuse(const char** why, const char* reason) {
  if (why != nullptr) *why = reason;
  return 0;
}

}  // namespace

uint32_t Tape_WAV_Parse_Header(const uint8_t* image, uint32_t size, WavFormatInfo* info,
                               const char** why) {
  if (info == nullptr) return Refuse(why, "pas d'en-tête");
  std::memset(info, 0, sizeof *info);
  if (image == nullptr || size < 12 || std::memcmp(image, "RIFF", 4) != 0) {
    return Refuse(why, "signature \"RIFF\" absente");
  }
  const uint32_t span = std::min(size, Tag_Search_Span);
  const uint32_t fmt = Core_Util_Find_Pattern(image, 0, span, reinterpret_cast<const uint8_t*>("fmt "), 4);
  if (fmt == 0) return Refuse(why, "balise \"fmt \" absente");
  const uint64_t fmt_at = fmt - 1;
  if (fmt_at + 24 > size) return Refuse(why, "bloc \"fmt \" hors du fichier");
  const uint32_t fmt_size = Read_LE32(image + fmt_at + 4);
  if (fmt_size < 16 || fmt_at + 8 + fmt_size > size) return Refuse(why, "taille du bloc \"fmt \" hors du fichier");
  const uint32_t data = Core_Util_Find_Pattern(image, 0, span, reinterpret_cast<const uint8_t*>("data"), 4);
  if (data == 0) return Refuse(why, "balise \"data\" absente");
  const uint64_t data_at = data - 1;
  if (data_at + 8 > size) return Refuse(why, "bloc \"data\" hors du fichier");

  const uint32_t riff_size = Read_LE32(image + 4);
  const uint32_t data_size = Read_LE32(image + data_at + 4);
  // The samples sit at the end of the RIFF chunk; they must follow the "data" tag and
  // end inside the image.
  const int64_t start = static_cast<int64_t>(riff_size) - data_size + 8;
  if (start < static_cast<int64_t>(data_at + 8)) return Refuse(why, "début des données hors limites");
  if (static_cast<uint64_t>(start) + data_size > size) return Refuse(why, "taille des données hors du fichier");

  const uint8_t* f = image + fmt_at + 8;
  info->RIFF_Size = riff_size;
  info->Fmt_Size = fmt_size;
  info->Format = Read_LE16(f);
  info->Channels = Read_LE16(f + 2);
  info->Sample_Rate = Read_LE32(f + 4);
  info->Byte_Rate = Read_LE32(f + 8);
  info->Block_Align = Read_LE16(f + 12);
  info->Bits_Per_Sample = Read_LE16(f + 14);
  info->Data_Size = data_size;
  info->Sample_Offset = static_cast<uint32_t>(start);
  return 1;
}

void Tape_WAV_Write_Header(uint8_t* out, uint32_t samples) {
  std::memcpy(out, "RIFF", 4);
  Write_LE32(out + 4, 36 + samples);
  std::memcpy(out + 8, "WAVEfmt ", 8);
  Write_LE32(out + 16, 16);
  Write_LE16(out + 20, 1);  // PCM
  Write_LE16(out + 22, 1);  // mono
  Write_LE32(out + 24, Wav_Sample_Rate);
  Write_LE32(out + 28, Wav_Sample_Rate);  // one byte per sample
  Write_LE16(out + 32, 1);
  Write_LE16(out + 34, 8);
  std::memcpy(out + 36, "data", 4);
  Write_LE32(out + 40, samples);
}

uint32_t Tape_Create_Blank_WAV(uint8_t* image, uint32_t size, WavFormatInfo* info) {
  if (image == nullptr || size < Wav_Header_Size) {
    Core_Util_Console_Push("Fichier WAV invalide...\r\n", 1);
    return 0;
  }
  std::memset(image, 0, size);
  Tape_WAV_Write_Header(image, size - Wav_Header_Size);
  if (Tape_WAV_Parse_Header(image, size, info) != 1) {
    Core_Util_Console_Push("Fichier WAV invalide...\r\n", 1);
    return 0;
  }
  return 1;
}
