// Fuzz entry point: the file classifier, cross-checked against each format's own test.
#include <string>

#include "core/Core.h"
#include "core/disk/dsk.h"
#include "core/disk/hfe.h"
#include "core/disk/ipf.h"
#include "core/media/amsdos.h"
#include "core/media/cdt.h"
#include "core/media/cpr.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Setup_Core();
  if (size > 0xFFFFFFFFu) return 0;
  const uint32_t length = static_cast<uint32_t>(size);
  const uint16_t kind = Core_Disk_Check_File(data, length);
  // The WAV reader itself (the deck's chunk walk and format check), not the classifier's rule.
  TapeWavVerdict wav{};
  const bool wav_taken = Core_Tape_WAV_Check(data, length, &wav);
  bool agrees = true;
  switch (kind) {
    case File_Kind_Unknown: break;
    case File_Kind_DSK: agrees = Disk_DSK_Check_Header(data, length, nullptr) == 1; break;
    case File_Kind_HFE: agrees = HFE_Check_Header(data, length, nullptr) == 1; break;
    case File_Kind_IPF: agrees = IPF_Check_Header(data, length) == 1; break;
    // A WAV to the classifier is a RIFF file to the WAV reader, which takes it or says why
    // not (a chunk missing or cut short, a format it cannot play).
    case File_Kind_WAV:
      agrees = wav_taken || (wav.Reason[0] != 0 && std::string(wav.Reason) != "signature \"RIFF\" absente");
      break;
    case File_Kind_CDT: agrees = Tape_CDT_Check_Header(data, length, nullptr, nullptr) == 1; break;
    case File_Kind_SNA: agrees = Core_File_Check_SNA(data, length) != 0; break;
    case File_Kind_AMSDOS_Binary: agrees = Amsdos_Check_Binary_Header(data, length, nullptr, false) == 1; break;
    case File_Kind_CPR: agrees = Cartridge_Check_CPR(data, length) == 1; break;
    default: agrees = false;
  }
  if (kind != File_Kind_Unknown) ++fuzz::Reached.Accepted;
  fuzz::Check(agrees, "the classifier's answer holds for the format it names");
  // A file the deck takes reaches it: the classifier calls it a WAV (or a cartridge, the
  // other RIFF form, when the cartridge check takes it first).
  fuzz::Check(!wav_taken || kind == File_Kind_WAV || kind == File_Kind_CPR,
              "a file the WAV reader takes is a WAV to the classifier");
  fuzz::Check(Core_File_Check_SNA(data, length) <= 2, "the snapshot check answers 0, 1 or 2");
  fuzz::Check(Core_Disk_Check_File(nullptr, length) == File_Kind_Unknown, "no bytes, no kind");
  fuzz::Drain_Console();
  return 0;
}
