// A 6128 with its disc ROM, for tests that run the firmware against disk images. The
// classic disc ROM is not in the test data; the Plus system cartridge carries the same
// AMSDOS in its page 3, which is taken out of the cartridge file here and put in upper
// ROM slot 7.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/media/cpr.h"
#include "tests/core/disk/ipf_writer.h"
#include "tests/core/machine/machine_fixture.h"

namespace diskmachine {

inline constexpr const char* Cartridge_File = "roms/system_cartridge_6128plus_en.cpr";

// Page 3 of the system cartridge, through the core's chunk walker; empty when the file
// holds no such page.
inline std::vector<uint8_t> Amsdos_From_Cartridge() {
  const std::vector<uint8_t> cpr = testsupport::Read_File(testsupport::TestData_Path(Cartridge_File));
  std::vector<uint8_t> page;
  if (Cartridge_Load_CPR(cpr.data(), static_cast<uint32_t>(cpr.size()), 0) == 1 &&
      Cartridge_Info.Page_Count > 3 && Cartridge_Info.Pages[3] != nullptr) {
    page.assign(Cartridge_Info.Pages[3], Cartridge_Info.Pages[3] + 16384);
  }
  Core_File_Unload_Cartridge();
  return page;
}

// Boots the 6128 with the disc ROM in slot 7 and waits for BASIC's prompt.
inline bool Boot_6128_With_Amsdos() {
  const std::vector<uint8_t> amsdos = Amsdos_From_Cartridge();
  if (amsdos.size() != 16384) return false;
  if (!machinetest::Boot("roms/os6128_en.rom", "roms/basic11_en.rom", 2, 0)) return false;
  Core_Load_EXT_ROM(amsdos.data(), 7);
  Core_Hard_Reset();
  return machinetest::Run_Until_Screen_Shows({"Ready"}, 4.0) > 0.0;
}

// Every piece of the request the core reads; kept static because of its size.
inline const DiskLoadRequest* Request(uint32_t drive, const std::vector<uint8_t>& bytes, const char16_t* name) {
  static DiskLoadRequest r;
  r = DiskLoadRequest{};
  r.Drive = drive;
  for (size_t i = 0; name[i] != 0 && i + 1 < sizeof r.File_Name / sizeof r.File_Name[0]; ++i) r.File_Name[i] = name[i];
  r.File_Bytes = bytes.empty() ? nullptr : bytes.data();
  r.File_Size = static_cast<uint32_t>(bytes.size());
  return &r;
}

// The drive's image after writing the controller's changes back into it.
inline std::vector<uint8_t> Written_DSK(uint32_t drive) {
  uint32_t needed = 0;
  Core_Disk_Write_DSK_File(nullptr, 0, drive, &needed);
  std::vector<uint8_t> out(needed, 0);
  if (needed == 0 || !Core_Disk_Write_DSK_File(out.data(), needed, drive, nullptr)) out.clear();
  return out;
}

// The same for an HFE image.
inline std::vector<uint8_t> Written_HFE(uint32_t drive) {
  uint32_t needed = 0;
  Core_Disk_Write_HFE_File(nullptr, 0, drive, &needed);
  std::vector<uint8_t> out(needed, 0);
  if (needed == 0 || !Core_Disk_Write_HFE_File(out.data(), needed, drive, nullptr)) out.clear();
  return out;
}

// An IPF image holding the sectors of a standard single-sided DSK, in the same order,
// built by the tests' own IPF writer.
inline std::vector<uint8_t> Ipf_Of_Standard_Dsk(const std::vector<uint8_t>& dsk) {
  if (dsk.size() < 256) return {};
  const uint32_t tracks = dsk[0x30];
  const uint32_t track_size = dsk[0x32] | (dsk[0x33] << 8);
  std::vector<ipftest::TrackSpec> specs;
  for (uint32_t t = 0; t < tracks; ++t) {
    const size_t at = 256 + static_cast<size_t>(t) * track_size;
    if (at + track_size > dsk.size()) return {};
    const uint8_t* block = &dsk[at];
    std::vector<ipftest::SectorSpec> sectors;
    size_t data = at + 256;
    for (uint32_t i = 0; i < block[21]; ++i) {
      const uint8_t* e = block + 24 + 8 * i;
      ipftest::SectorSpec sector;
      sector.C = e[0];
      sector.H = e[1];
      sector.R = e[2];
      sector.N = e[3];
      const size_t size = size_t{128} << (e[3] & 7);
      if (data + size > dsk.size()) return {};
      sector.Data.assign(dsk.begin() + static_cast<std::ptrdiff_t>(data),
                         dsk.begin() + static_cast<std::ptrdiff_t>(data + size));
      data += size;
      sectors.push_back(sector);
    }
    ipftest::TrackSpec spec;
    spec.Cylinder = t;
    spec.Stream = ipftest::Standard_Track(sectors);
    specs.push_back(spec);
  }
  return ipftest::File(specs, tracks - 1);
}

}  // namespace diskmachine
