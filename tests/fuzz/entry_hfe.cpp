// Fuzz entry point: HFE images (load, controller writes, write back, reload).
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Disk_Entry(data, size, fuzz::Disk_Format::HFE);
  return 0;
}
