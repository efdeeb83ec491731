// ROM files by their size through every loader of the desktop program: the system and
// BASIC ROMs, an upper slot from the menu's loader, the configuration's ROM keys, the
// command line and the control panel. Each takes the first 16 KB of a file of any length
// (the 16 KB after the header of a 16,512-byte file, 0xFF past a short one's end) and
// says on a line the size it was and what it took, a 16,384-byte file alone taken
// without a word (a file of another kind is refused, named: RomOfAnotherKind). The
// control panel's slots refuse a longer file with their own line. An empty file is no
// ROM anywhere: refused with its line and box, the slot as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/debug/rom_slots.h"
#include "app/media/config_load.h"
#include "app/media/media.h"
#include "app/ui/cmdline.h"
#include "core/Core.h"
#include "core/chips/memory.h"
#include "tests/app/app_fixture.h"
#include "tests/support/rom_sizes.h"

namespace {

using apptest::Rom_Image;
using apptest::Write_Bytes;

// The ROMs the rows load go back when each test ends (the fixture keeps them).
class RomSizes : public apptest::App_Test {
 protected:
  std::string Taken_Line(const std::filesystem::path& path, size_t size) const {
    const std::string head = ">> ROM " + path.string() + " : " + std::to_string(size) + " octets, ";
    if (size == 16512) return head + "en-tête AMSDOS de 128 octets passé, les 16384 suivants sont pris\r\n";
    if (size > 16384) return head + "seuls les 16384 premiers sont pris\r\n";
    return head + "complétée par des octets &FF jusqu'à 16384\r\n";
  }
  // A configuration naming the file for the system and BASIC ROMs and for upper slot 5.
  bool Read_Configuration(const std::filesystem::path& rom) {
    apptest::Write_Text(root_ / "Brantlow_Config.txt", "MODELE=2;\r\nACTIVE_TIMELAPSE=0;\r\nROM_SYSTEM=" + rom.string() +
                                                           ";\r\nROM_BASIC=" + rom.string() + ";\r\nROM_AMSDOS=;\r\n" +
                                                           "EXTERNAL_ROM_5 =" + rom.string() + ";\r\n");
    return Config_Read_File() == 1;
  }
};

TEST_F(RomSizes, RomLongerFilesGiveTheirFirst16KBThroughEveryLoaderButThePanelSlots) {
  struct Loader {
    const char* name;
    bool slot;  // a control panel slot: no longer file
    std::function<bool(const std::filesystem::path&)> load;
    std::function<const uint8_t*()> image;  // where a taken ROM shows
  };
  const auto slot_5_loaded = [] { return EmulatedMemory.ROM_Slot_Loaded[5] == 1; };
  const Loader loaders[] = {
      {"system ROM", false, [](const std::filesystem::path& p) { return File_Load_System_ROM(p) == 1; },
       [] { return Rom_System_Buffer; }},
      {"BASIC ROM", false, [](const std::filesystem::path& p) { return File_Load_Basic_ROM(p) == 1; },
       [] { return Rom_Basic_Buffer; }},
      {"upper ROM", false, [](const std::filesystem::path& p) { return File_Load_External_ROM(p, 5) == 1; },
       [] { return EmulatedMemory.Upper_ROM[5]; }},
      {"configuration ROM_SYSTEM", false,
       [this](const std::filesystem::path& p) { return Read_Configuration(p) && Rom_System_Loaded == 1; },
       [] { return EmulatedMemory.Lower_ROM; }},
      {"configuration EXTERNAL_ROM_5", false,
       [this, slot_5_loaded](const std::filesystem::path& p) { return Read_Configuration(p) && slot_5_loaded(); },
       [] { return EmulatedMemory.Upper_ROM[5]; }},
      {"command line", false,
       [slot_5_loaded](const std::filesystem::path& p) {
         CommandLineRequest r;
         Cmdline_Parse("--rom5=" + p.string(), r, 0);
         return slot_5_loaded();
       },
       [] { return EmulatedMemory.Upper_ROM[5]; }},
      {"control panel", true, [](const std::filesystem::path& p) { return Config_Panel_Load_Upper_ROM(5, p) == 1; },
       [] { return EmulatedMemory.Upper_ROM[5]; }},
  };
  struct File {
    std::string name;
    std::vector<uint8_t> bytes;
    uint64_t size;  // on disk: a sparse file is larger than its bytes
  };
  std::vector<File> files;
  for (const size_t size : testsupport::Rom_File_Sizes) {
    files.push_back({std::to_string(size) + ".rom", Rom_Image(static_cast<uint8_t>(size), size), size});
  }
  // 3 GB, sparse: only its first bytes are read.
  files.push_back({"huge.rom", Rom_Image(99, 16384), uint64_t{3} << 30});
  for (const File& file : files) {
    const auto path = root_ / "roms" / file.name;
    Write_Bytes(path, file.bytes);
    if (file.size != file.bytes.size()) std::filesystem::resize_file(path, file.size);
    std::vector<uint8_t> whole = file.bytes;
    if (file.size != file.bytes.size()) whole.resize(16513, 0);  // what the image is made of
    const std::vector<uint8_t> image = file.size == 0 ? std::vector<uint8_t>() : testsupport::Rom_Image_Of(whole);
    for (const Loader& loader : loaders) {
      SCOPED_TRACE(file.name + " through the " + loader.name);
      const bool taken = loader.slot ? testsupport::Fits_An_Upper_Slot(file.size)
                                     : testsupport::Is_Rom_File_Size(file.size);
      Core_Unload_EXT_ROM(5);
      std::memset(Rom_System_Buffer, 0xE5, sizeof Rom_System_Buffer);
      std::memset(Rom_Basic_Buffer, 0xE5, sizeof Rom_Basic_Buffer);
      Rom_System_Loaded = 0;
      Clear_Log();
      const size_t boxes = host::headless::Boxes().size();
      EXPECT_EQ(loader.load(path), taken);
      const std::string log = Log();
      if (taken) {
        EXPECT_EQ(std::memcmp(loader.image(), image.data(), 16384), 0);
        // Said with the size, but for a file of a ROM's own size.
        EXPECT_EQ(log.find(">> ROM " + path.string()) != std::string::npos, file.size != 16384) << log;
        if (file.size != 16384) {
          EXPECT_NE(log.find(Taken_Line(path, file.size)), std::string::npos) << log;
        }
        EXPECT_EQ(host::headless::Boxes().size(), boxes);
      } else {
        EXPECT_EQ(EmulatedMemory.ROM_Slot_Loaded[5], 0u);
        EXPECT_EQ(Rom_System_Buffer[0], 0xE5);
        EXPECT_EQ(log.find(">> ROM "), std::string::npos) << log;
        if (file.size == 0) {
          EXPECT_NE(log.find(">> Fichier refusé : " + path.string() + " fait 0 octets"), std::string::npos) << log;
        }
        if (loader.slot) {
          EXPECT_NE(log.find(">> Taille ROM EXTERNE n° : 5 invalide " + path.string() + "\r\n"), std::string::npos)
              << log;
        }
        EXPECT_GT(host::headless::Boxes().size(), boxes);
      }
    }
  }
}

}  // namespace
