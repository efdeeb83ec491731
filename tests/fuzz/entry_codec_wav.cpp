// Fuzz entry point: sound files decoded by the tape tools' codec. The samples (a WAV's
// data chunk, or the bytes themselves) are decoded whole into records and files, then
// again as the live decoder does (it must find the same records), the
// rewind and forward seeks are tried, and the records become a CDT of their own.
#include <algorithm>

#include "app/tape_codec/wav_decode.h"
#include "tests/fuzz/codec_entry.h"

namespace {

// Samples the live decoder is fed, at most.
constexpr uint32_t Live_Max = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::Codec_Input_Max) return 0;
  Console_Is_Open.store(1);
  {
    const uint8_t* samples = data;
    uint32_t count = static_cast<uint32_t>(size);
    uint32_t rate = Tools_Tape_Sample_Rate;
    WavHeaderSummary format;
    if (File_Sniff_WAV(data, size, &format) == 1) {
      const uint8_t* tag = nullptr;
      for (size_t i = 0; i + 4 <= size && i < 80 && tag == nullptr; ++i) {
        if (std::memcmp(data + i, "data", 4) == 0) tag = data + i;
      }
      if (tag != nullptr) {
        samples = tag + 8;
        count = static_cast<uint32_t>(std::min<size_t>(format.Data_Size, size - (samples - data)));
      }
      rate = format.Sample_Rate;
    }
    fuzz::Codec_Tables t;
    TurboBlockTimings measured{};
    const int whole = Tools_Tape_Analyse_WAV(samples, count, &measured, 0, *t.Segments, *t.Files, nullptr);
    fuzz::Check(whole == (count > Tools_Tape_Idle_Index ? 1 : 0), "a stream is decoded unless it is too short");
    fuzz::Check_Segments(t);
    const uint32_t records = t.Segments->Count();
    if (records > 0) ++fuzz::Reached.Accepted;
    for (uint32_t r = 0; r + 1 <= records; ++r) {
      fuzz::Check(t.Segments->Positions[r] <= t.Segments->Positions[r + 1], "records follow each other");
      fuzz::Check(t.Segments->Positions[r + 1] < count, "records lie in the stream");
    }

    // The live pass decodes the stream again: sample by sample on the long path, and in
    // pieces of the input's choosing over the runs of one level (the way the playback
    // thread feeds it) by the plain driver's every input and by one in 4 of the others
    // under libFuzzer.
    const uint64_t choice = fuzz::Hash(data, size);
    const bool by_sample = fuzz::Takes_Long_Path(choice);
    const bool in_pieces = fuzz::Long_Path_Share <= 1 || (!by_sample && (choice & 3) == 0);
    for (const bool pieces : {false, true}) {
      if (!(pieces ? in_pieces : by_sample)) continue;
      Tape_Live_Decoder live;
      if (!live.Begin(samples, count, rate)) continue;
      const uint32_t fed = std::min(count, Live_Max);
      if (!pieces) {
        for (uint32_t p = 0; p < fed; ++p) live.Step(p);
      } else {
        const uint32_t piece = 1 + static_cast<uint32_t>(choice % 4096);
        for (uint32_t p = 0; p < fed; p += piece) live.Step_Through(p, std::min(fed, p + piece));
      }
      if (fed == count && records < Tools_Tape_Table_Size - 1) {
        fuzz::Check(live.Records_Seen() == records, "the live decoder finds the records the whole decoding finds");
      }
    }
    for (uint32_t position : {0u, count / 3, count / 2, count > 0 ? count - 1 : 0u, count}) {
      const uint32_t back = Tools_Tape_WAV_Seek_Back_Idle(samples, count, position);
      const uint32_t forward = Tools_Tape_WAV_Seek_Forward_Idle(samples, count, position);
      fuzz::Check(back <= position, "rewinding goes back");
      fuzz::Check(forward >= std::min(position, count) && (forward <= count || forward == position),
                  "forward stays in the stream");
    }
    fuzz::Check_Recording_CDT(t, measured);
  }
  fuzz::Check_Nothing_Held();
  Console_Is_Open.store(0);
  return 0;
}
