// ROM files by their size through every loader of the desktop program: the lower ROM,
// an upper slot from the menu's loader, the control panel and the command line. A ROM is
// 1 to 16,384 bytes, read as 0xFF past its end as an unprogrammed EPROM is, or 16,512
// whose first 128 are an AMSDOS header; every other file (empty, long, a disk image or a
// snapshot) is refused by all of them alike, the slot as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/debug/rom_slots.h"
#include "app/media/media.h"
#include "app/ui/cmdline.h"
#include "core/Core.h"
#include "core/chips/memory.h"
#include "tests/app/app_fixture.h"
#include "tests/support/rom_sizes.h"
#include "tests/support/testdata.h"

namespace {

using apptest::Rom_Image;
using apptest::Write_Bytes;

class RomSizes : public apptest::App_Test {};

TEST_F(RomSizes, EveryDesktopLoaderTakesTheSameSizes) {
  struct Loader {
    const char* name;
    std::function<bool(const std::filesystem::path&)> load;
    std::function<const uint8_t*()> image;  // where a taken ROM shows
  };
  const Loader loaders[] = {
      {"lower ROM", [](const std::filesystem::path& p) { return File_Load_System_ROM(p) == 1; },
       [] { return Rom_System_Buffer; }},
      {"upper ROM", [](const std::filesystem::path& p) { return File_Load_External_ROM(p, 5) == 1; },
       [] { return EmulatedMemory.Upper_ROM[5]; }},
      {"control panel", [](const std::filesystem::path& p) { return Config_Panel_Load_Upper_ROM(5, p) == 1; },
       [] { return EmulatedMemory.Upper_ROM[5]; }},
      {"command line",
       [](const std::filesystem::path& p) {
         CommandLineRequest r;
         Cmdline_Parse("--rom5=" + p.string(), r, 0);
         return EmulatedMemory.ROM_Slot_Loaded[5] == 1;
       },
       [] { return EmulatedMemory.Upper_ROM[5]; }},
  };
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (const size_t size : testsupport::Rom_File_Sizes) {
    files.emplace_back(std::to_string(size) + ".rom", Rom_Image(static_cast<uint8_t>(size), size));
  }
  for (const char* kind : testsupport::Rom_Look_Alikes) {
    const auto path = testsupport::TestData_Path(kind);
    if (std::filesystem::exists(path)) files.emplace_back(path.filename().string(), testsupport::Read_File(path));
  }
  for (const auto& [name, bytes] : files) {
    const auto path = root_ / "roms" / name;
    Write_Bytes(path, bytes);
    const bool rom = testsupport::Is_Rom_File_Size(bytes.size());
    for (const Loader& loader : loaders) {
      SCOPED_TRACE(name + " through the " + loader.name);
      Core_Unload_EXT_ROM(5);
      std::memset(Rom_System_Buffer, 0xE5, sizeof Rom_System_Buffer);
      Clear_Log();
      const size_t boxes = host::headless::Boxes().size();
      EXPECT_EQ(loader.load(path), rom);
      if (rom) {
        std::vector<uint8_t> image(16384, 0xFF);
        const size_t skip = bytes.size() == 16512 ? 128 : 0;
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end(), image.begin());
        EXPECT_EQ(std::memcmp(loader.image(), image.data(), 16384), 0);
      } else {
        EXPECT_EQ(EmulatedMemory.ROM_Slot_Loaded[5], 0u);
        EXPECT_EQ(Rom_System_Buffer[0], 0xE5);
        // Said where the user looks: a line that gives the size, and a box.
        EXPECT_NE(Log().find(">> Fichier refusé : " + path.string() + " fait " + std::to_string(bytes.size()) +
                             " octets"),
                  std::string::npos)
            << Log();
        EXPECT_GT(host::headless::Boxes().size(), boxes);
      }
    }
  }
}

}  // namespace
