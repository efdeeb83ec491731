// Fuzz entry point: the AMSDOS header of binary files, and the loaders that copy a file
// into the base RAM. Each input goes in as it is and with its header checksum made right.
#include <vector>

#include "core/Core.h"
#include "core/chips/memory.h"
#include "core/media/amsdos.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

uint16_t Le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }

void One(const uint8_t* data, uint32_t length) {
  BinaryFileInfo info;
  const bool valid = Core_File_Binary_Get_Info(data, length, &info);
  TapeHeader header;
  const int checked = Amsdos_Check_Binary_Header(data, length, &header);
  fuzz::Check(valid == (checked == 1), "the header record and the header check agree");
  if (valid) fuzz::Check(info.Load_Address == header.Load && info.Length == header.Logical_Length, "same fields");

  const uint64_t ram = fuzz::Hash(EmulatedMemory.Base_RAM, sizeof EmulatedMemory.Base_RAM);
  const bool loaded = Core_File_Load_BIN_AMSDOS(data, length);
  if (!loaded) {
    fuzz::Check(fuzz::Hash(EmulatedMemory.Base_RAM, sizeof EmulatedMemory.Base_RAM) == ram,
                "a refused binary leaves the RAM alone");
  } else {
    ++fuzz::Reached.Accepted;
    fuzz::Check(valid, "only a valid header loads");
    fuzz::Check(static_cast<uint32_t>(info.Load_Address) + info.Length <= 65536, "the body ends at #FFFF at most");
  }
  // Raw bytes at an address the file chose.
  const uint16_t address = length >= 23 ? Le16(data + 21) : 0;
  const uint64_t ram2 = fuzz::Hash(EmulatedMemory.Base_RAM, sizeof EmulatedMemory.Base_RAM);
  if (!Core_File_Load_BIN(data, length, address)) {
    fuzz::Check(fuzz::Hash(EmulatedMemory.Base_RAM, sizeof EmulatedMemory.Base_RAM) == ram2,
                "a refused load leaves the RAM alone");
    fuzz::Check(static_cast<uint64_t>(address) + length > 65535, "only a load past #FFFF is refused");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Setup_Core();
  if (size > 0xFFFFFFFFu) return 0;
  One(data, static_cast<uint32_t>(size));
  const std::vector<uint8_t> sealed = fuzz::Reseal_AMSDOS(data, size);
  static const uint8_t none = 0;
  One(sealed.empty() ? &none : sealed.data(), static_cast<uint32_t>(sealed.size()));
  fuzz::Drain_Console();
  return 0;
}
