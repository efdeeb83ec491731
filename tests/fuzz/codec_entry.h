// What the two entry points of the tape tools' codec share: they run the program's own
// code (app/tape_codec and the tape writers), not the core's, with the console
// flag up so that every log line is built (there is no console window to print it).
// Every table is the entry's own and is released before it returns; the tracked
// allocator must then hold nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "app/base/alloc.h"
#include "app/base/console.h"
#include "app/media/sniff.h"
#include "app/media/tape_writers.h"
#include "app/tape_codec/cdt_parse.h"
#include "app/tape_codec/tape_tables.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

// Inputs past this are left alone: sizes are 32-bit and a run must stay quick.
constexpr size_t Codec_Input_Max = 16u << 20;

struct Codec_Tables {
  std::unique_ptr<Cdt_Block_Table> Blocks = std::make_unique<Cdt_Block_Table>();
  std::unique_ptr<Tape_Segment_Table> Segments = std::make_unique<Tape_Segment_Table>();
  std::unique_ptr<Tape_File_Table> Files = std::make_unique<Tape_File_Table>();
  ~Codec_Tables() {
    Tools_Tape_Free_CDT_Block_Table(*Blocks);
    Tools_Tape_Free_Segment_Tables(*Segments, *Files);
  }
};

inline void Check_Nothing_Held() {
  for (MemCategory c = 0; c < 8; ++c) Check(Mem_Category_Count(c) == 0, "the codec releases every buffer it took");
}

// The tables' invariants after a decoding or an extraction.
inline void Check_Segments(const Codec_Tables& t) {
  const uint32_t records = t.Segments->Count();
  Check(records <= Tools_Tape_Table_Size, "at most 800 records");
  for (uint32_t r = 0; r < records; ++r) {
    const Tools_Tape_Buffer& rec = t.Segments->Records[r];
    Check(rec.Size > 0 && rec.Size <= Tools_Tape_Record_Max, "a record holds 1 byte to 64 KiB");
    TapeHeader header;
    Tools_Tape_Decode_Header(rec.Data, rec.Size, &header, static_cast<int>(r & 1));
  }
  const uint32_t files = t.Files->Count();
  Check(files <= Tools_Tape_File_Table_Size, "at most 400 files");
  for (uint32_t f = 0; f < files; ++f) {
    Check(t.Files->Descriptors[f].Start <= t.Files->Descriptors[f].End, "a file's samples run forward");
  }
}

// The records as a CDT image of their own (the recording writer), read back: one pause
// block, then one turbo block per record written.
inline void Check_Recording_CDT(const Codec_Tables& t, const TurboBlockTimings& timings) {
  if (File_Convert_Recording_To_CDT(timings, *t.Segments) != 1) return;
  Check(Tape_CDT_Save_Size >= 13, "a CDT image holds its header and the first pause");
  Codec_Tables back;
  uint16_t count = 0;
  Check(Tools_Tape_Parse_CDT(Tape_CDT_Save_Buffer + 10, Tape_CDT_Save_Size - 10, Cdt_Parse_Locate, &count,
                             *back.Blocks) == 1,
        "a CDT built from records parses");
  uint32_t end = 0;
  if (count > 0) end = back.Blocks->Offsets[count - 1] + back.Blocks->Lengths[count - 1];
  Check(count == 800 || end == Tape_CDT_Save_Size - 10, "its blocks fill it exactly");
  File_Free_Recording_Buffers();
}

}  // namespace fuzz
