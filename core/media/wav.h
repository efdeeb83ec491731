// WAV tape images: the header of an image held in memory, the blank tape, and the turning
// of any PCM recording into what the deck plays: one unsigned byte per sample, one
// channel, 44,100 samples per second.
#pragma once

#include <cstdint>
#include <string>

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
  uint32_t Sample_Offset;  // where the samples start: the body of the "data" chunk
  uint16_t Sub_Format;     // the extensible format's (0xFFFE) own: its GUID's first two bytes
};

constexpr uint32_t Wav_Header_Size = 44;
constexpr uint32_t Wav_Sample_Rate = 44100;
constexpr uint32_t Wav_Lowest_Rate = 4000;  // the lowest rate a recording is converted from
constexpr uint32_t Tape_Blank_Size = 60000000;  // bytes of a blank tape image, header included
// The largest tape file taken (WAV or CDT): four hours of the deck's samples, longer than
// any cassette. A CDT is far smaller than the samples it stands for.
constexpr uint64_t Tape_Largest_File = 4ull * 3600 * Wav_Sample_Rate + Wav_Header_Size;
// The largest WAV file taken: two hours of 16-bit stereo at 48,000 Hz (the common recording
// format; an hour of it is 691 MB) with room for other chunks. It is read whole before
// its samples are turned into the deck's, which the four-hour cap above bounds.
constexpr uint64_t Wav_Largest_File = 2ull * 3600 * 48000 * 4 + (1u << 20);

// Clears *info, then reads the header of an image of `size` bytes by walking its chunks.
// Refused (0) unless "RIFF" starts it and a "fmt " chunk of 16 bytes or more and then a
// "data" chunk lie whole inside the image; the samples are the data chunk's body, never
// what follows it. `why` (optional) receives a short French reason.
uint32_t Tape_WAV_Parse_Header(const uint8_t* image, uint32_t size, WavFormatInfo* info,
                               const char** why = nullptr);
// The same walk, which also reads a header whose data chunk runs past the bytes (the start
// of a file, or a file cut short): 1 with *info filled when both chunk headers were found,
// *data_within telling whether the samples lie whole inside (when not, `why` says so).
uint32_t Tape_WAV_Read_Header(const uint8_t* image, uint32_t size, WavFormatInfo* info, const char** why,
                              bool* data_within);
// Whether the deck takes the file: its header read, then as it stands (8-bit mono
// 44,100 Hz) or converted (*converted set) when its format can be and the result is no
// longer than four hours. 0 with a short French reason otherwise.
uint32_t Tape_WAV_Check_File(const uint8_t* image, uint32_t size, WavFormatInfo* info, bool* converted,
                             const char** why);
// Samples of the deck's image built from a recording of this header.
uint64_t Tape_WAV_Converted_Samples(const WavFormatInfo& info);
// The console line of a verdict: the refusal with its reason, the conversion with the
// recording's format, or nothing for a file taken as it stands.
std::string Tape_WAV_Verdict_Line(const WavFormatInfo& info, bool taken, bool converted, const char* why);

// The header describes what the deck plays as it stands (8-bit mono PCM at 44,100 Hz).
bool Tape_WAV_Is_Deck_Format(const WavFormatInfo& info);

// Whether the samples can be turned into the deck's: integer PCM of 8, 16, 24 or 32 bits or
// 32-bit float (format 1, 3, or the extensible format naming one of them), one channel or
// more, a rate of 4,000 Hz or more, and a block of channels x bytes. 0 with a short French reason otherwise.
uint32_t Tape_WAV_Check_Format(const WavFormatInfo& info, const char** why);

// Builds the deck's image of a checked recording (tag Alloc_Tag_Tape_Image) into *out:
// the channels are averaged, each sample keeps its top 8 bits as an unsigned byte, and the
// rate becomes 44,100 Hz by taking, for each output sample, the input frame under it (no
// blend: a level between two levels would be an edge of its own to the tape's decoders).
// 0 with a reason when the result would be longer than four hours or memory is short.
uint32_t Tape_WAV_Convert(const uint8_t* image, const WavFormatInfo& info, uint8_t** out, uint32_t* out_size,
                          const char** why);

// Writes the canonical 44-byte header of an 8-bit mono 44,100 Hz image of `samples`
// samples.
void Tape_WAV_Write_Header(uint8_t* out, uint32_t samples);

// Clears the image, writes the header for its size and parses it into *info. A blank
// tape holds no record, so its block list is simply empty. Returns 1, or 0 with
// "Fichier WAV invalide...\r\n" queued when the image cannot hold a header.
uint32_t Tape_Create_Blank_WAV(uint8_t* image, uint32_t size, WavFormatInfo* info);
