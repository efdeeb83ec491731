// Fuzz entry point: CDT tapes (load into the deck, counter, winding, a short play).
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Tape_Entry(data, size, true);
  return 0;
}
