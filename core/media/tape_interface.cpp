// The tape family of the core's interface: loading, describing and driving the deck.
// A load builds and checks the new tape completely before it touches the deck, so a
// file that cannot be used leaves the deck with the tape it had.
#include <cstring>
#include <memory>
#include <string>

#include "core/Core.h"
#include "core/media/cdt.h"
#include "core/media/tape.h"
#include "core/media/tape_analysis.h"
#include "core/media/wav.h"
#include "core/util.h"

namespace {

// Puts a checked image and its analysis into the deck in place of the old tape.
void Install(TapeDeckState* deck, uint8_t* image, uint32_t size, const WavFormatInfo& wav,
             std::unique_ptr<TapeAnalysis> analysis, uint32_t file_loaded, const TapeLoadRequest* request,
             TapeInfo* info) {
  deck->Tape_Inserted = 0;  // the tick leaves the deck alone from here
  Tape_Release_Image(deck);
  deck->Tape_Image = image;
  deck->Tape_Image_Size = size;
  deck->Wav_Info = wav;
  deck->Tape_Samples = image + wav.Sample_Offset;
  deck->Tape_Data_Size = wav.Data_Size;
  deck->Analysis = std::move(*analysis);
  std::memset(deck->Tape_File_Name, 0, sizeof deck->Tape_File_Name);
  if (request != nullptr) {
    for (uint32_t i = 0; i + 1 < Tape_Name_Chars && request->File_Name[i] != u'\0'; ++i) {
      deck->Tape_File_Name[i] = request->File_Name[i];
    }
  }
  deck->Tape_File_Loaded = file_loaded;
  Tape_Reset_Position(deck, 1);
  deck->Tape_Inserted = 1;
  Core_Tape_Info(info);
}

std::unique_ptr<TapeAnalysis> Analyse(const uint8_t* samples, uint32_t count) {
  std::unique_ptr<TapeAnalysis> a(new (std::nothrow) TapeAnalysis);
  if (a == nullptr) {
    Core_Util_Console_Push("Erreur lors l'allocation mémoire de l'analyse de la cassette\r\n", 1);
    return nullptr;
  }
  if (Tape_Analyse_WAV(a.get(), samples, count, nullptr) != 1) return nullptr;
  return a;
}

// Writes at most `max_chars` UTF-16 units of the text.
void Utf8_To_Utf16(const std::string& text, char16_t* out, uint32_t max_chars) {
  uint32_t n = 0;
  for (size_t i = 0; i < text.size() && n < max_chars;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = c;
    size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra > 0) cp = c & (0x3F >> extra);
    if (i + extra >= text.size()) break;  // a character cut short
    for (size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += extra + 1;
    if (cp >= 0x10000) {
      if (n + 2 > max_chars) break;
      cp -= 0x10000;
      out[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out[n++] = static_cast<char16_t>(cp);
    }
  }
}

}  // namespace

bool Core_Tape_Load_CDT_File(const TapeLoadRequest* request, TapeInfo* info) {
  if (request == nullptr || request->File_Bytes == nullptr) return false;
  uint8_t* image = nullptr;
  uint32_t size = 0;
  if (Tape_Convert_CDT_To_WAV(request->File_Bytes, request->File_Size, &image, &size) != 1) return false;
  WavFormatInfo wav;
  Tape_WAV_Parse_Header(image, size, &wav);
  std::unique_ptr<TapeAnalysis> analysis = Analyse(image + wav.Sample_Offset, wav.Data_Size);
  if (analysis == nullptr) {
    Core_Util_Free(image, Alloc_Tag_Tape_Image);
    return false;
  }
  Install(&Tape_Deck, image, size, wav, std::move(analysis), 1, request, info);
  return true;
}

namespace {

void Write_LE32(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

void Fill_Verdict(TapeWavVerdict* v, const WavFormatInfo& wav, bool header_read, bool taken, bool converted,
                  const char* why) {
  *v = TapeWavVerdict{};
  v->Header_Read = header_read ? 1 : 0;
  if (header_read) {
    v->RIFF_Size = wav.RIFF_Size;
    v->Fmt_Size = wav.Fmt_Size;
    v->Format = wav.Format;
    v->Channels = wav.Channels;
    v->Sample_Rate = wav.Sample_Rate;
    v->Byte_Rate = wav.Byte_Rate;
    v->Block_Align = wav.Block_Align;
    v->Bits_Per_Sample = wav.Bits_Per_Sample;
    v->Sub_Format = wav.Sub_Format;
    v->Data_Size = wav.Data_Size;
    v->Data_Size_Said = wav.Data_Size_Said;
    v->Data_Offset = wav.Sample_Offset;
    v->Mended = Tape_WAV_Header_Mended(wav) ? 1 : 0;
  }
  v->Taken = taken ? 1 : 0;
  v->Converted = converted ? 1 : 0;
  v->Reason = taken || why == nullptr ? "" : why;
  const std::string line = Tape_WAV_Verdict_Line(wav, taken, converted, why);
  std::strncpy(v->Line, line.c_str(), sizeof v->Line - 1);
  if (header_read) {
    const std::string mend = Tape_WAV_Mend_Line(wav);
    std::strncpy(v->Mend_Line, mend.c_str(), sizeof v->Mend_Line - 1);
  }
}

// The file's verdict, with its header whenever both chunk headers were read.
bool Check(const uint8_t* bytes, uint32_t size, TapeWavVerdict* verdict, WavFormatInfo* wav) {
  const char* why = "";
  bool converted = false;
  const bool taken = Tape_WAV_Check_File(bytes, size, wav, &converted, &why) == 1;
  // A refusal for the format comes after the header was read; one for the chunks leaves
  // *wav cleared.
  const bool read = wav->Image_Size != 0;
  Fill_Verdict(verdict, *wav, read, taken, converted, why);
  return taken;
}

// The deck's image of a checked file (tag Alloc_Tag_Tape_Image); null without memory,
// `why` then saying so.
uint8_t* Deck_Image(const uint8_t* bytes, uint32_t size, const WavFormatInfo& wav, uint32_t* image_size,
                    const char** why) {
  *image_size = 0;
  uint8_t* image = nullptr;
  if (Tape_WAV_Is_Deck_Format(wav)) {
    image = static_cast<uint8_t*>(Core_Util_Alloc_Block(size, Alloc_Tag_Tape_Image));
    if (image == nullptr) return nullptr;
    std::memcpy(image, bytes, size);
    *image_size = size;
    if (Tape_WAV_Header_Mended(wav)) {
      // The copy gets the sizes it holds, so that a recording written back from it, or a
      // snapshot holding it, reads whole and without a word.
      Write_LE32(image + 4, size - 8);
      Write_LE32(image + wav.Sample_Offset - 4, wav.Data_Size);
    }
    return image;
  }
  // Another format or rate: the deck gets its own samples built from the recording.
  if (Tape_WAV_Convert(bytes, wav, &image, image_size, why) != 1) return nullptr;
  return image;
}

bool Load_WAV(const TapeLoadRequest* request, TapeInfo* info, TapeWavVerdict* said) {
  TapeWavVerdict verdict;
  WavFormatInfo wav{};
  if (request == nullptr || request->File_Bytes == nullptr) {
    if (said != nullptr) Fill_Verdict(said, wav, false, false, false, "pas de fichier");
    return false;
  }
  const bool taken = Check(request->File_Bytes, request->File_Size, &verdict, &wav);
  uint8_t* image = nullptr;
  uint32_t size = 0;
  if (taken) {
    const char* why = nullptr;
    image = Deck_Image(request->File_Bytes, request->File_Size, wav, &size, &why);
    if (image == nullptr && why != nullptr) {
      // The conversion found no memory: a refusal like any other.
      Fill_Verdict(&verdict, wav, true, false, false, why);
    } else if (image == nullptr) {
      if (said != nullptr) *said = verdict;
      return false;  // the allocator said it
    }
  }
  if (said != nullptr) {
    *said = verdict;
  } else if (verdict.Line[0] != 0) {
    Core_Util_Console_Push(verdict.Line, verdict.Taken ? 0 : 1);
  }
  if (image == nullptr) return false;
  Tape_WAV_Parse_Header(image, size, &wav);
  std::unique_ptr<TapeAnalysis> analysis = Analyse(image + wav.Sample_Offset, wav.Data_Size);
  if (analysis == nullptr) {
    Core_Util_Free(image, Alloc_Tag_Tape_Image);
    return false;
  }
  Install(&Tape_Deck, image, size, wav, std::move(analysis), 1, request, info);
  return true;
}

}  // namespace

bool Core_Tape_Load_WAV_File(const TapeLoadRequest* request, TapeInfo* info) { return Load_WAV(request, info, nullptr); }

bool Core_Tape_Load_WAV_File_Said(const TapeLoadRequest* request, TapeInfo* info, TapeWavVerdict* verdict) {
  TapeWavVerdict scratch;
  return Load_WAV(request, info, verdict != nullptr ? verdict : &scratch);
}

bool Core_Tape_WAV_Check(const uint8_t* bytes, uint32_t size, TapeWavVerdict* verdict) {
  TapeWavVerdict scratch;
  WavFormatInfo wav;
  return Check(bytes, size, verdict != nullptr ? verdict : &scratch, &wav);
}

uint8_t* Core_Tape_WAV_Deck_Image(const uint8_t* bytes, uint32_t size, uint32_t* image_size) {
  uint32_t scratch = 0;
  uint32_t* out = image_size != nullptr ? image_size : &scratch;
  *out = 0;
  TapeWavVerdict verdict;
  WavFormatInfo wav;
  if (!Check(bytes, size, &verdict, &wav)) return nullptr;
  const char* why = nullptr;
  return Deck_Image(bytes, size, wav, out, &why);
}

void Core_Tape_WAV_Free_Image(uint8_t* image) { Core_Util_Free(image, Alloc_Tag_Tape_Image); }

bool Core_Tape_Create_Blank(const TapeLoadRequest* request, TapeInfo* info) {
  uint8_t* image = static_cast<uint8_t*>(Core_Util_Alloc_Block(Tape_Blank_Size, Alloc_Tag_Tape_Image));
  if (image == nullptr) return false;
  WavFormatInfo wav;
  std::unique_ptr<TapeAnalysis> analysis(new (std::nothrow) TapeAnalysis);
  if (analysis == nullptr || Tape_Create_Blank_WAV(image, Tape_Blank_Size, &wav) != 1) {
    Core_Util_Free(image, Alloc_Tag_Tape_Image);
    return false;
  }
  // Silence throughout: no record to find, the block list stays empty.
  Install(&Tape_Deck, image, Tape_Blank_Size, wav, std::move(analysis), 0, request, info);
  return true;
}

void Core_Tape_Eject() {
  TapeDeckState* deck = &Tape_Deck;
  deck->Tape_Inserted = 0;
  deck->Tape_Running = 0;
  deck->Tape_Record_Mode = 0;
  Tape_Release_Image(deck);
  std::memset(deck->Tape_File_Name, 0, sizeof deck->Tape_File_Name);
  deck->Analysis.Records.clear();
  deck->Analysis.Record_Good.clear();
  deck->Analysis.Record_Boundaries.clear();
  deck->Analysis.Files.clear();
  for (TapeBlockEntry& b : deck->Analysis.Blocks) b = TapeBlockEntry{};
  Tape_Reset_Position(deck, 1);
}

void Core_Tape_Info(TapeInfo* info) {
  if (info == nullptr) return;
  const TapeDeckState* deck = &Tape_Deck;
  info->Image = deck->Tape_Image;
  info->Image_Size = deck->Tape_Image_Size;
  std::memcpy(info->File_Name, deck->Tape_File_Name, sizeof deck->Tape_File_Name);
  info->Loaded = deck->Tape_File_Loaded != 0;
  info->Play = deck->Tape_Running != 0;
  info->Record = deck->Tape_Record_Mode != 0;
}

void Core_Tape_Info_Counter(uint16_t* position, uint16_t* length, char16_t text[13]) {
  uint16_t p = 0;
  uint16_t l = 0;
  if (text != nullptr) std::memset(text, 0, 13 * sizeof(char16_t));
  std::string label;
  Tape_Info_Counter(&Tape_Deck, &p, &l, &label);
  if (position != nullptr) *position = p;
  if (length != nullptr) *length = l;
  if (text != nullptr) Utf8_To_Utf16(label, text, 12);
}

void Core_Tape_Init_PLAY(uint8_t rewind) { Tape_Reset_Position(&Tape_Deck, rewind); }

void Core_Tape_PLAY_ON() {
  if (Tape_Deck.Tape_Inserted == 1) Tape_Deck.Tape_Running = 1;
}

void Core_Tape_REC_ON() {
  if (Tape_Deck.Tape_Inserted == 1) Tape_Deck.Tape_Record_Mode = 1;
}

void Core_Tape_STOP() {
  TapeDeckState* deck = &Tape_Deck;
  if (deck->Tape_Inserted != 1) return;
  const bool recorded = deck->Tape_Record_Mode == 1;
  deck->Tape_Running = 0;
  deck->Tape_Record_Mode = 0;
  if (!recorded) return;
  // The stretches of steady level REC leaves between records become silence, then the
  // block list is rebuilt so that the counter shows what was recorded.
  Tape_Clean_Recording(deck->Tape_Samples, deck->Tape_Data_Size);
  std::unique_ptr<TapeAnalysis> analysis = Analyse(deck->Tape_Samples, deck->Tape_Data_Size);
  if (analysis != nullptr) deck->Analysis = std::move(*analysis);
}

void Core_Tape_FF_ON(uint8_t block_mode) {
  if (Tape_Deck.Tape_Inserted != 1) return;
  Core_Tape_STOP();
  Tape_Fast_Forward(&Tape_Deck, block_mode);
}

void Core_Tape_RW_ON(uint8_t block_mode) {
  if (Tape_Deck.Tape_Inserted != 1) return;
  Core_Tape_STOP();
  Tape_Rewind(&Tape_Deck, block_mode);
}

uint8_t Core_Tape_State() { return Tape_Get_State_Code(&Tape_Deck); }
