/*
 * Reads a RIFF/WAV image held in memory into a WavFormatInfo, decides whether the deck plays it as
 * it stands or after conversion, and builds the converted 8-bit mono 44,100 Hz image.
 * Tape_WAV_Parse_Header must run first, because every other function reads the WavFormatInfo it
 * fills. Tape_WAV_Check_File chains the parse, the deck-format test, the format check and the
 * four-hour cap. Tape_WAV_Convert repeats the format check and the cap before it resamples into a
 * block from Core_Util_Alloc_Block. The verdict and mend lines turn the same record into console
 * text.
 */
#include "core/media/wav.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "core/util.h"

namespace {

uint32_t Read_LE32(const uint8_t* b) {
  // The top two bytes are widened to uint32_t before shifting, so b[3] << 24 never overflows a
  // signed int.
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

// Returns 0 so a caller can refuse in one statement, and `why` may be null.
uint32_t Refuse(const char** why, const char* reason) {
  if (why != nullptr) *why = reason;
  return 0;
}

}  // namespace

uint32_t Tape_WAV_Parse_Header(const uint8_t* image, uint32_t size, WavFormatInfo* info, const char** why) {
  if (info == nullptr) return Refuse(why, "pas d'en-tête");
  // The record is cleared before any refusal, so a refused parse leaves every field zero and
  // Data_Taken at Wav_Data_As_Said.
  std::memset(info, 0, sizeof *info);
  // The chunk walk starts at 12, past "RIFF", the RIFF size and the four bytes after it, which are
  // not checked.
  if (image == nullptr || size < 12 || std::memcmp(image, "RIFF", 4) != 0) {
    return Refuse(why, "signature \"RIFF\" absente");
  }
  // The chunks one after the other: a tag, a 32-bit length, the body and a pad byte after
  // an odd body. Any chunk may come before or after the two we read (LIST, fact, cue...).
  uint64_t fmt_at = 0, data_at = 0;
  uint32_t fmt_size = 0, data_size = 0;
  uint64_t at = 12;
  // The walk stops at the first data chunk, so a fmt chunk placed after it is never seen and the
  // file is refused below.
  while (at + 8 <= size && data_at == 0) {
    const uint32_t length = Read_LE32(image + at + 4);
    const uint64_t body = at + 8;
    // Only the first fmt chunk counts. A zero offset can serve as "not found" because no chunk
    // starts before byte 12.
    if (std::memcmp(image + at, "fmt ", 4) == 0 && fmt_at == 0) {
      // No format, nothing to play: a fmt chunk cut short is refused.
      if (length < 16 || body + length > size) return Refuse(why, "taille du bloc \"fmt \" hors du fichier");
      fmt_at = at;
      fmt_size = length;
    } else if (std::memcmp(image + at, "data", 4) == 0) {
      // Only the data chunk's own length is samples: what follows it is other chunks.
      data_at = at;
      data_size = length;
    }
    // Kept in 64 bits so a length near 0xFFFFFFFF cannot wrap: at 12 with length 17 gives 12 + 8 +
    // 17 + 1 = 38, and a jump past `size` ends the loop.
    at = body + length + (length & 1u);
  }
  if (fmt_at == 0) return Refuse(why, "balise \"fmt \" absente");
  if (data_at == 0) return Refuse(why, "balise \"data\" absente");

  const uint8_t* f = image + fmt_at + 8;
  info->RIFF_Size = Read_LE32(image + 4);
  info->Fmt_Size = fmt_size;
  info->Format = Read_LE16(f);
  info->Channels = Read_LE16(f + 2);
  info->Sample_Rate = Read_LE32(f + 4);
  info->Byte_Rate = Read_LE32(f + 8);
  info->Block_Align = Read_LE16(f + 12);
  info->Bits_Per_Sample = Read_LE16(f + 14);
  // It fits in 32 bits because the loop only saw a data header with data_at + 8 <= size.
  info->Sample_Offset = static_cast<uint32_t>(data_at + 8);
  // The extensible format names the samples' own format in the first bytes of its GUID.
  if (info->Format == 0xFFFE && fmt_size >= 40) info->Sub_Format = Read_LE16(f + 24);
  info->Image_Size = size;
  info->Data_Size_Said = data_size;
  // What the file holds from the data chunk's start to its end (the walk stopped with the
  // chunk's header inside it).
  const uint32_t held = static_cast<uint32_t>(size - (data_at + 8));
  // A zero length with no bytes after the header stays as said. A length that fits within `held`
  // is taken as it stands, even when other chunks follow it.
  if (data_size == 0xFFFFFFFFu || (data_size == 0 && held > 0)) {
    info->Data_Taken = Wav_Data_Streamed;
  } else if (data_size > held) {
    info->Data_Taken = Wav_Data_Cut_Short;
  }
  info->Data_Size = data_size;
  if (info->Data_Taken != Wav_Data_As_Said) {
    // Example: 1,003 bytes held with a Block_Align of 4 take 1,000 bytes and leave 3 partial ones.
    // An align of 0 is counted as 1, so the modulo never divides by zero.
    const uint32_t frame = info->Block_Align != 0 ? info->Block_Align : 1;
    info->Partial_Bytes = held % frame;
    info->Data_Size = held - info->Partial_Bytes;
  }
  return 1;
}

bool Tape_WAV_Header_Mended(const WavFormatInfo& info) {
  // Summed in 64 bits so a RIFF size of 0xFFFFFFFF does not wrap to 7.
  return info.Data_Taken != Wav_Data_As_Said || uint64_t{info.RIFF_Size} + 8 != info.Image_Size;
}

std::string Tape_WAV_Mend_Line(const WavFormatInfo& info) {
  if (!Tape_WAV_Header_Mended(info)) return {};
  std::string line = "Fichier WAV lu malgré son en-tête : ";
  const std::string said = std::to_string(info.Data_Size_Said);
  const std::string taken = std::to_string(info.Data_Size);
  if (info.Data_Taken == Wav_Data_Streamed) {
    line += "taille des données " + said + " (fichier écrit en flux), les " + taken +
            " octets jusqu'à la fin du fichier sont lus";
  } else if (info.Data_Taken == Wav_Data_Cut_Short) {
    line += "taille des données " + said + " au-delà de la fin du fichier (enregistrement interrompu), les " + taken +
            " octets présents sont lus";
  }
  if (info.Partial_Bytes != 0) {
    line += ", " + std::to_string(info.Partial_Bytes) + " octet(s) d'une trame incomplète laissé(s)";
  }
  if (uint64_t{info.RIFF_Size} + 8 != info.Image_Size) {
    // The "; " separator appears only when a data part was written before the RIFF part.
    if (info.Data_Taken != Wav_Data_As_Said) line += " ; ";
    line += "taille RIFF " + std::to_string(info.RIFF_Size) + " pour un fichier de " + std::to_string(info.Image_Size) +
            " octets (" + std::to_string(uint64_t{info.Image_Size} - 8) + " attendus), ignorée";
  }
  return line + "\r\n";
}

uint32_t Tape_WAV_Check_File(const uint8_t* image, uint32_t size, WavFormatInfo* info, bool* converted,
                             const char** why) {
  *converted = false;
  if (Tape_WAV_Parse_Header(image, size, info, why) != 1) return 0;
  // The deck's own format is taken without the format check or the four-hour cap, and *converted
  // stays false.
  if (Tape_WAV_Is_Deck_Format(*info)) return 1;
  if (Tape_WAV_Check_Format(*info, why) != 1) return 0;
  // Four hours at 44,100 Hz is 635,040,000 samples, plus the 44-byte header.
  if (Tape_WAV_Converted_Samples(*info) + Wav_Header_Size > Tape_Largest_File) {
    return Refuse(why, "plus de quatre heures une fois converti");
  }
  *converted = true;
  return 1;
}

uint64_t Tape_WAV_Converted_Samples(const WavFormatInfo& info) {
  if (info.Block_Align == 0 || info.Sample_Rate == 0) return 0;
  // Whole frames (a trailing partial frame is dropped) times 44,100 over the source rate. Example:
  // 192,000 bytes of 16-bit stereo at 48,000 Hz give 48,000 frames and 44,100 samples. The 64-bit
  // product cannot overflow.
  return uint64_t{info.Data_Size} / info.Block_Align * Wav_Sample_Rate / info.Sample_Rate;
}

std::string Tape_WAV_Verdict_Line(const WavFormatInfo& info, bool taken, bool converted, const char* why) {
  // A null reason prints as empty parentheses.
  if (!taken) return std::string("Fichier WAV invalide... (") + (why != nullptr ? why : "") + ")\r\n";
  const std::string mended = Tape_WAV_Mend_Line(info);
  if (!converted) return mended;
  return mended + "Fichier WAV converti pour le lecteur : " + std::to_string(info.Bits_Per_Sample) + " bits, " +
         std::to_string(info.Channels) + " canal(aux), " + std::to_string(info.Sample_Rate) +
         " Hz => 8 bits, 1 canal, 44100 Hz\r\n";
}

bool Tape_WAV_Is_Deck_Format(const WavFormatInfo& info) {
  // Block_Align must also be 1, so a header with padded frames goes through conversion.
  return info.Format == 1 && info.Channels == 1 && info.Bits_Per_Sample == 8 && info.Sample_Rate == Wav_Sample_Rate &&
         info.Block_Align == 1;
}

uint32_t Tape_WAV_Check_Format(const WavFormatInfo& info, const char** why) {
  if (info.Channels == 0) return Refuse(why, "0 canal");
  if (info.Sample_Rate == 0) return Refuse(why, "fréquence de 0 Hz");
  // Below it no tape signal survives, and a small file would grow elevenfold and more.
  if (info.Sample_Rate < Wav_Lowest_Rate) return Refuse(why, "fréquence de moins de 4000 Hz");
  if (info.Bits_Per_Sample == 0) return Refuse(why, "0 bit par échantillon");
  // An extensible header whose fmt chunk is shorter than 40 bytes has a Sub_Format of 0 and is
  // refused as unsupported.
  const uint16_t format = info.Format == 0xFFFE ? info.Sub_Format : info.Format;
  if (format == 1) {
    const uint16_t b = info.Bits_Per_Sample;
    if (b != 8 && b != 16 && b != 24 && b != 32) return Refuse(why, "PCM de 8, 16, 24 ou 32 bits seulement");
  } else if (format == 3) {
    if (info.Bits_Per_Sample != 32) return Refuse(why, "flottants de 32 bits seulement");
  } else {
    return Refuse(why, "format d'échantillons non pris en charge (PCM seulement)");
  }
  // With at least one channel and 8 bits or more, this leaves Block_Align non-zero for the
  // division and frame stepping in the conversion. Example: 16-bit stereo needs 4.
  if (info.Block_Align != static_cast<uint32_t>(info.Channels) * (info.Bits_Per_Sample / 8)) {
    return Refuse(why, "taille des blocs différente de canaux x octets par échantillon");
  }
  return 1;
}

namespace {

// One sample of any checked format as a signed 32-bit value (full scale at 2^31).
int64_t Sample_32(const uint8_t* at, uint16_t bits, bool is_float) {
  switch (bits) {
    // 8-bit WAV samples are unsigned with 128 as zero: byte 255 becomes 127 × 2^24.
    case 8: return static_cast<int64_t>(at[0] - 128) * (1 << 24);
    case 16: return static_cast<int64_t>(static_cast<int16_t>(Read_LE16(at))) * (1 << 16);
    case 24: {
      // The three bytes fill the top of a 32-bit word, so the sign comes from the last byte: 00 00
      // 80 gives INT32_MIN.
      const int32_t v = static_cast<int32_t>((static_cast<uint32_t>(at[0]) << 8) | (static_cast<uint32_t>(at[1]) << 16) |
                                             (static_cast<uint32_t>(at[2]) << 24));
      return v;
    }
    // Only 32-bit samples reach this branch, since the format check allows no other width.
    default: {
      const uint32_t raw = Read_LE32(at);
      if (!is_float) return static_cast<int32_t>(raw);
      float f;
      std::memcpy(&f, &raw, 4);
      if (!(f == f)) return 0;  // not a number
      const double scaled = static_cast<double>(f) * 2147483648.0;
      // Float samples are clamped to the 32-bit range: 1.0 scales to 2^31 and becomes INT32_MAX.
      // Otherwise floor rounds toward minus infinity.
      if (scaled <= -2147483648.0) return INT32_MIN;
      if (scaled >= 2147483647.0) return INT32_MAX;
      return static_cast<int64_t>(std::floor(scaled));
    }
  }
}

}  // namespace

uint32_t Tape_WAV_Convert(const uint8_t* image, const WavFormatInfo& info, uint8_t** out, uint32_t* out_size,
                          const char** why) {
  *out = nullptr;
  *out_size = 0;
  // Checked again here because a caller may reach Convert without Tape_WAV_Check_File.
  if (Tape_WAV_Check_Format(info, why) != 1) return 0;
  const uint32_t channels = info.Channels;
  const uint32_t bytes = info.Bits_Per_Sample / 8;
  const bool is_float = (info.Format == 0xFFFE ? info.Sub_Format : info.Format) == 3;
  const uint64_t samples = Tape_WAV_Converted_Samples(info);
  // The cap also keeps the 32-bit size casts below exact.
  if (samples + Wav_Header_Size > Tape_Largest_File) return Refuse(why, "plus de quatre heures une fois converti");
  // The block goes to the caller through *out and is counted under Alloc_Tag_Tape_Image.
  uint8_t* built = static_cast<uint8_t*>(Core_Util_Alloc_Block(static_cast<uint32_t>(samples + Wav_Header_Size),
                                                                Alloc_Tag_Tape_Image));
  if (built == nullptr) return Refuse(why, "mémoire insuffisante pour la conversion");
  Tape_WAV_Write_Header(built, static_cast<uint32_t>(samples));
  const uint8_t* data = image + info.Sample_Offset;
  uint8_t* to = built + Wav_Header_Size;
  for (uint64_t i = 0; i < samples; ++i) {
    // Example: at 48,000 Hz, output 100 reads frame 4,800,000 / 44,100 = 108. Because i < samples
    // ≤ frames × 44,100 / rate, the frame index stays below the frame count.
    const uint64_t frame = i * info.Sample_Rate / Wav_Sample_Rate;
    const uint8_t* at = data + frame * info.Block_Align;
    int64_t sum = 0;
    for (uint32_t c = 0; c < channels; ++c) sum += Sample_32(at + c * bytes, info.Bits_Per_Sample, is_float);
    // The mean rounded down, as the top byte of one sample is.
    const int64_t mean = sum >= 0 ? sum / channels : -((-sum + channels - 1) / channels);
    // The mean stays in 32-bit range, so shifting by 24 leaves -128..127, and adding 128 maps it
    // to 0..255.
    to[i] = static_cast<uint8_t>((mean >> 24) + 128);
  }
  *out = built;
  *out_size = static_cast<uint32_t>(samples + Wav_Header_Size);
  return 1;
}

void Tape_WAV_Write_Header(uint8_t* out, uint32_t samples) {
  std::memcpy(out, "RIFF", 4);
  // The RIFF size is the file size less 8: a 36-byte header remainder plus one byte per sample.
  Write_LE32(out + 4, 36 + samples);
  std::memcpy(out + 8, "WAVEfmt ", 8);
  Write_LE32(out + 16, 16);
  Write_LE16(out + 20, 1);  // PCM
  Write_LE16(out + 22, 1);  // mono
  Write_LE32(out + 24, Wav_Sample_Rate);
  // The byte rate equals the sample rate because a frame is one byte (block align 1, 8 bits).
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
  // The data chunk spans the whole rest of the zeroed image.
  Tape_WAV_Write_Header(image, size - Wav_Header_Size);
  // Parsed back so *info is filled exactly as for a loaded file.
  if (Tape_WAV_Parse_Header(image, size, info) != 1) {
    Core_Util_Console_Push("Fichier WAV invalide...\r\n", 1);
    return 0;
  }
  return 1;
}
