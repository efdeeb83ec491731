// Fuzz entry point: IPF images (read only). Each input goes in twice: as it is, and with
// its chunk and data CRCs made right again, so that a mutation reaches the decoder
// instead of stopping at the first CRC.
#include <algorithm>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Disk_Entry(data, size, fuzz::Disk_Format::IPF);
  const std::vector<uint8_t> sealed = fuzz::Reseal_IPF(data, size);
  if (!sealed.empty() && (sealed.size() != size || !std::equal(sealed.begin(), sealed.end(), data))) {
    fuzz::Disk_Entry(sealed.data(), sealed.size(), fuzz::Disk_Format::IPF);
  }
  return 0;
}
