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
  // How the header's sizes met the image. Data_Size is what is taken; these say what the
  // header gave when it was another length.
  uint32_t Data_Size_Said;  // the data chunk's own length field
  uint32_t Image_Size;      // bytes of the image read
  uint8_t Data_Taken;       // Wav_Data_As_Said, Wav_Data_Streamed or Wav_Data_Cut_Short
  uint32_t Partial_Bytes;   // bytes of a last, incomplete frame left out
};

// A recorder writing to a pipe cannot go back to fill in the lengths: it leaves 0 or
// 0xFFFFFFFF. A recording stopped by a crash leaves a length past the end of the file.
// Both take the whole frames from the data chunk's start to the end of the file.
constexpr uint8_t Wav_Data_As_Said = 0;
constexpr uint8_t Wav_Data_Streamed = 1;
constexpr uint8_t Wav_Data_Cut_Short = 2;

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
// Refused (0) unless "RIFF" starts it and a "fmt " chunk of 16 bytes or more lying whole
// inside the image comes before a "data" chunk's header; `why` (optional) receives a
// short French reason. The samples are the data chunk's body, never what follows it;
// a data length of 0 or 0xFFFFFFFF, or one past the end, takes the whole frames up to the
// end of the image instead (Data_Taken says which). The RIFF size is not relied on.
uint32_t Tape_WAV_Parse_Header(const uint8_t* image, uint32_t size, WavFormatInfo* info,
                               const char** why = nullptr);
// Whether the header's sizes disagree with the image: a data length taken to the end, or
// a RIFF size other than the image's size less 8.
bool Tape_WAV_Header_Mended(const WavFormatInfo& info);
// One console line saying what the header gave and what was taken; "" when it agrees.
std::string Tape_WAV_Mend_Line(const WavFormatInfo& info);
// Whether the deck takes the file: its header read, then as it stands (8-bit mono
// 44,100 Hz) or converted (*converted set) when its format can be and the result is no
// longer than four hours. 0 with a short French reason otherwise.
uint32_t Tape_WAV_Check_File(const uint8_t* image, uint32_t size, WavFormatInfo* info, bool* converted,
                             const char** why);
// Samples of the deck's image built from a recording of this header.
uint64_t Tape_WAV_Converted_Samples(const WavFormatInfo& info);
// The console lines of a verdict: the refusal with its reason; or, for a file taken,
// the mended header's line and the conversion's, each when there is one.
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
