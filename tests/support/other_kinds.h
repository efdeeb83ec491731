// Files of the other kinds the program reads, as a user might give one where a ROM is
// wanted: each begins as its kind does (a standard and an extended disk image, a snapshot,
// a cartridge, a CDT tape, a WAV) and runs to a ROM's 16,384 bytes, a size every ROM
// loader took whole; then the real files of the test data, when it is there (a
// 189,952-byte disk image, an HFE, a cartridge among them).
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/testdata.h"

namespace testsupport {

struct Other_Kind_File {
  std::string name;  // a file name for it
  std::vector<uint8_t> bytes;
  std::string french;   // what it is, as the program's refusals name it
  std::string english;  // the same in cpc-run's words
};

inline std::vector<Other_Kind_File> Other_Kind_Files() {
  const auto rom_sized = [](const std::string& start) {
    std::vector<uint8_t> file(16384);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(0x21 + i * 7);
    std::copy(start.begin(), start.end(), file.begin());
    return file;
  };
  // A PCM WAV's 44-byte header: RIFF, WAVE, "fmt " of 16 bytes (mono, 8 bits, 44,100 Hz), "data".
  const std::string wav("RIFF\x24\x40\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x44\xAC\x00\x00\x44\xAC\x00\x00"
                        "\x01\x00\x08\x00"
                        "data\x00\x40\x00\x00",
                        44);
  std::vector<Other_Kind_File> files = {
      {"standard.dsk", rom_sized("MV - CPCEMU Disk-File\r\nDisk-Info\r\n"), "une image disque DSK", "a DSK disk image"},
      {"extended.dsk", rom_sized("EXTENDED CPC DSK File\r\nDisk-Info\r\n"), "une image disque DSK", "a DSK disk image"},
      // Version 3 at byte 16.
      {"instant.sna", rom_sized(std::string("MV - SNA\0\0\0\0\0\0\0\0\x03", 17)), "un instantané SNA",
       "an SNA snapshot"},
      {"jeu.cpr", rom_sized(std::string("RIFF\x00\x40\x00\x00" "AMS!fmt ", 16)), "une cartouche CPR",
       "a CPR cartridge"},
      {"cassette.cdt", rom_sized(std::string("ZXTape!\x1A\x01\x14", 10)), "une cassette CDT", "a CDT tape"},
      {"son.wav", rom_sized(wav), "un fichier son WAV", "a WAV sound file"},
  };
  const struct {
    const char* data;
    const char* french;
    const char* english;
  } real[] = {{"media/test-cat_standard.dsk", "une image disque DSK", "a DSK disk image"},
              {"media/moody.hfe", "une image disque HFE", "an HFE disk image"},
              {"media/cpc6128_v2.sna", "un instantané SNA", "an SNA snapshot"},
              {"roms/system_cartridge_6128plus_en.cpr", "une cartouche CPR", "a CPR cartridge"},
              {"media/kfguns.cdt", "une cassette CDT", "a CDT tape"}};
  for (const auto& r : real) {
    const std::filesystem::path path = TestData_Path(r.data);
    if (!std::filesystem::exists(path)) continue;
    files.push_back({"vrai-" + path.filename().string(), Read_File(path), r.french, r.english});
  }
  return files;
}

}  // namespace testsupport
