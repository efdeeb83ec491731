// WAV tape images: the header of an image held in memory, and the blank tape. The deck
// takes one byte per sample whatever the header's format says.
#pragma once

#include <cstdint>

// The parsed header.
struct WavFormatInfo {
  uint32_t RIFF_Size;
  uint32_t Fmt_Size;
  uint16_t Format;
  uint16_t Channels;
  uint32_t Sample_Rate;
  uint32_t Byte_Rate;
  uint16_t Block_Align;
  uint16_t Bits_Per_Sample;
  uint32_t Data_Size;
  uint32_t Sample_Offset;  // where the samples start: RIFF size - data size + 8
};

constexpr uint32_t Wav_Header_Size = 44;
constexpr uint32_t Wav_Sample_Rate = 44100;
constexpr uint32_t Tape_Blank_Size = 60000000;  // bytes of a blank tape image, header included
// The largest tape file taken (WAV or CDT): four hours of the deck's samples, longer than
// any cassette. A CDT is far smaller than the samples it stands for.
constexpr uint64_t Tape_Largest_File = 4ull * 3600 * Wav_Sample_Rate + Wav_Header_Size;

// Clears *info, then reads the header of an image of `size` bytes. Refused (0) unless
// "RIFF" starts it, "fmt " and "data" both start within its first 80 bytes with their
// fields inside the image, and the samples [start, start + data size) lie inside the
// image after the "data" tag. `why` (optional) receives a short French reason.
uint32_t Tape_WAV_Parse_Header(const uint8_t* image, uint32_t size, WavFormatInfo* info,
                               const char** why = nullptr);

// Writes the canonical 44-byte header of an 8-bit mono 44,100 Hz image of `samples`
// samples.
void Tape_WAV_Write_Header(uint8_t* out, uint32_t samples);

// Clears the image, writes the header for its size and parses it into *info. A blank
// tape holds no record, so its block list is simply empty. Returns 1, or 0 with
// "Fichier WAV invalide...\r\n" queued when the image cannot hold a header.
uint32_t Tape_Create_Blank_WAV(uint8_t* image, uint32_t size, WavFormatInfo* info);
