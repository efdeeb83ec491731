// Fuzz entry point: DSK images (load, controller writes, write back, reload).
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Disk_Entry(data, size, fuzz::Disk_Format::DSK);
  return 0;
}
