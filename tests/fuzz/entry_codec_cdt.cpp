// Fuzz entry point: CDT files read by the tape tools' codec. The block stream is parsed
// in both modes, every block is named, described, measured and rendered (the samples
// written must be exactly the count measured, inside the buffer), the turbo blocks become
// records and files, the records a CDT of their own, and a small tape a whole WAV image.
#include <vector>

#include "app/tape_codec/cdt_describe.h"
#include "app/tape_codec/cdt_write.h"
#include "app/tape_codec/wav_decode.h"
#include "tests/fuzz/codec_entry.h"

namespace {

// Blocks and tapes rendered whole, at most (samples): on the long path, and off it (a
// second and a half, room for a short file at a quick speed). Every block is still
// parsed, named, described and measured.
constexpr uint64_t Render_Max = 1u << 22;
constexpr uint64_t Render_Max_Short = 1u << 16;

void Render(const uint8_t* block, uint32_t size, uint32_t level, uint64_t render_max) {
  const uint64_t count = Tools_Tape_CDT_Block_WAV_Length(block, size, Tools_Tape_Sample_Rate, Tools_Tape_CDT_Clock);
  if (count > render_max) return;
  std::vector<uint8_t> buffer(count + 1, 0xEE);
  uint64_t index = 0;
  const uint64_t written = Tools_Tape_CDT_Block_To_WAV(block, size, &index, buffer.data(), &level,
                                                       Tools_Tape_Sample_Rate, Tools_Tape_CDT_Clock);
  fuzz::Check(written == count && index == count, "a block renders the samples its length routine gives");
  fuzz::Check(buffer[count] == 0xEE, "the renderer stays inside the count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::Codec_Input_Max) return 0;
  Console_Is_Open.store(1);
  {
    // The block stream after the header when the file starts with one, else the bytes.
    const bool has_header = size >= 10 && std::memcmp(data, "ZXTape!\x1A", 8) == 0;
    const uint8_t* stream = has_header ? data + 10 : data;
    const uint32_t length = static_cast<uint32_t>(has_header ? size - 10 : size);
    // One input in 16 under libFuzzer renders up to the long path's bound (each the
    // plain driver's).
    const uint64_t render_max = fuzz::Takes_Long_Path(fuzz::Hash(data, size)) ? Render_Max : Render_Max_Short;
    fuzz::Codec_Tables t;
    uint16_t located = 0;
    uint16_t copied = 0;
    const uint32_t first = Tools_Tape_Parse_CDT(stream, length, Cdt_Parse_Locate, &located, *t.Blocks);
    const uint32_t second = Tools_Tape_Parse_CDT(stream, length, Cdt_Parse_Analyser, &copied, *t.Blocks);
    fuzz::Check(first == second && located == copied, "both parse modes find the same blocks");
    fuzz::Check(copied <= Tools_Tape_Table_Size, "at most 800 blocks");
    if (second == 1 && copied > 0) ++fuzz::Reached.Accepted;
    uint64_t total = 0;
    for (uint32_t i = 0; i < copied; ++i) {
      const Tools_Tape_Buffer& b = t.Blocks->Blocks[i];
      fuzz::Check(b.Data != nullptr && b.Size == t.Blocks->Lengths[i], "each block has its copy");
      fuzz::Check(static_cast<uint64_t>(t.Blocks->Offsets[i]) + b.Size <= length, "each block lies in the stream");
      fuzz::Check(std::memcmp(b.Data, stream + t.Blocks->Offsets[i], b.Size) == 0, "a copy is the block");
      Tools_Tape_CDT_Block_Name(b.Data[0]);
      Tools_Tape_Describe_CDT_Block(b.Data, b.Size);
      Tools_Tape_Describe_CDT_Block(b.Data, (b.Size + 1) / 2);
      Render(b.Data, b.Size, i & 1, render_max);
      // The same block with its body cut: the routines stay within what they are given.
      Render(b.Data, (b.Size + 1) / 2, 0, render_max);
      total += Tools_Tape_CDT_Block_WAV_Length(b.Data, b.Size, Tools_Tape_Sample_Rate, Tools_Tape_CDT_Clock);
    }
    Tools_Tape_Extract_CDT_Files(copied, *t.Blocks, *t.Segments, *t.Files);
    fuzz::Check_Segments(t);
    fuzz::Check_Recording_CDT(t, Tools_Tape_Timings_1000_Baud);

    if (has_header && first == 1 && total <= render_max) {
      uint32_t image_size = 0;
      uint8_t* image = File_Convert_CDT_To_WAV(data, static_cast<uint32_t>(size), 0, &image_size);
      fuzz::Check(image != nullptr, "a tape whose blocks all parse converts");
      fuzz::Check(image_size == 44 + total, "the WAV image holds the samples measured");
      // And its samples decode.
      fuzz::Codec_Tables decoded;
      Tools_Tape_Analyse_WAV(image + 44, image_size - 44, nullptr, 0, *decoded.Segments, *decoded.Files, nullptr);
      fuzz::Check_Segments(decoded);
      Mem_Free(image, 0);
    }
  }
  fuzz::Check_Nothing_Held();
  Console_Is_Open.store(0);
  return 0;
}
