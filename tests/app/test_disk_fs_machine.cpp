// The disk tools' file system against the firmware: for every disk image of the test data
// the catalogue it reads lists what AMSDOS's CAT lists, and a BASIC program it writes
// into a blank image is loaded and run by the firmware.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/tools/disk_fs.h"
#include "core/z80/z80.h"
#include "tests/app/app_fixture.h"
#include "tests/core/machine/disk_machine_fixture.h"

namespace {

using diskmachine::Boot_6128_With_Amsdos;
using diskmachine::Request;
using machinetest::Run_Until_Line_After;
using machinetest::Run_Until_Screen_Shows;
using machinetest::Type;

using DiskFileSystemMachine = apptest::App_Test;

constexpr uint16_t Txt_Output = 0xBB5A;

// Types `text` and runs until the screen shows `until` below it, keeping every character
// the firmware sent to TXT OUTPUT on the way (control codes included: catalogue art
// moves the cursor, so the screen alone cannot be read back).
std::string Run_Capturing_Output(const std::string& text, double seconds) {
  std::string out;
  cpcdriver::Typist typist;
  typist.Start(text);
  const uint64_t start = Core_Get_Counter_1Mhz();
  const uint64_t limit = static_cast<uint64_t>(seconds * 1e6);
  uint8_t instruction_done = 0, frame_done = 0;
  uint16_t unknown = 0;
  while (Core_Get_Counter_1Mhz() - start < limit) {
    Core_Execute_Emulation(&instruction_done, &frame_done, &unknown);
    if (instruction_done && Z80_Cpu.PC == Txt_Output) out += static_cast<char>(Z80_Cpu.Main_Registers[Z80_Reg_A]);
    if (frame_done) {
      typist.On_Frame();
      if (!typist.Busy() && out.find("K free") != std::string::npos && out.find("Ready") != std::string::npos) break;
    }
  }
  return out;
}

// Name and extension (8 + 3 characters, as the directory holds them) -> size in K.
using Listing = std::map<std::string, uint32_t>;

// What CAT printed, from its characters. After the "Drive A: user  0" line each entry
// is 17 characters: 8 name characters, ".", 3 extension characters, a mark, the size in
// K over 3 columns and "K"; spaces or a new line part them (a name may start with a
// space, so an entry is known by its "." and its size, not by what comes before).
Listing Parse_Cat(const std::string& out) {
  Listing list;
  size_t at = out.find("user  0");
  const size_t end = out.find("K free");
  if (at == std::string::npos || end == std::string::npos) return {{"(no catalogue)", 0}};
  at = out.find("\r\n\r\n", at);
  if (at == std::string::npos) return {{"(no entries)", 0}};
  at += 4;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto entry_at = [&](size_t s) {
    if (s + 17 > end || out[s + 8] != '.' || out[s + 16] != 'K' || !digit(out[s + 15])) return false;
    for (size_t k = s + 13; k < s + 15; ++k) {
      if (out[k] != ' ' && !digit(out[k])) return false;
    }
    return true;
  };
  while (at + 17 <= end) {
    if (!entry_at(at)) {
      ++at;
      continue;
    }
    list[out.substr(at, 8) + out.substr(at + 9, 3)] = static_cast<uint32_t>(std::stoul(out.substr(at + 13, 3)));
    at += 17;
  }
  return list;
}

// What the file system catalogues of the entries CAT shows (user 0, not hidden).
Listing Catalogue_Listing(const std::vector<uint8_t>& image) {
  DskHeaderSummary summary;
  DiskTrackTable table;
  DiskCatalogue catalogue;
  if (Extract_Entete_DSK(image.data(), image.size(), &summary, &table) != 1) return {{"(not a disk)", 0}};
  if (Lire_Catalogue_DSK(image.data(), image.size(), &catalogue, table) != 1) return {{"(no catalogue)", 0}};
  Listing list;
  for (uint32_t i = 0; i < catalogue.Count; ++i) {
    const DiskCatalogueEntry& f = catalogue.Files[i];
    if (f.User != 0 || f.Hidden) continue;
    std::string name = std::string(f.Name, 8) + std::string(f.Extension, 3);
    for (char& c : name) c = static_cast<char>(c & 0x7F);
    list[name] = f.Blocks;  // one K per block
  }
  return list;
}

std::string Show(const Listing& list) {
  std::string text;
  for (const auto& [name, k] : list) {
    for (char c : name) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<uint8_t>(c));
      text += (c >= 32 && c < 127) ? std::string(1, c) : std::string(hex);
    }
    text += " " + std::to_string(k) + "K\n";
  }
  return text;
}

// Every disk image of the test data: plain disks, a standard and an extended image,
// and demo disks whose directories hold catalogue art (control codes in the names,
// entries of no size, hidden files, stray extent numbers).
const char* const Test_Disks[] = {
    "media/kfguns.dsk",
    "media/moody.dsk",
    "media/test-cat_standard.dsk",
    "media/imperial_mahjong_2016.dsk",
    "media/wake_up_revision2012.dsk",
    "media/divine_megademo_1996_face1_cpcplus.dsk",
    "media/crtc_demo_double_sided_80t.dsk",
    "diag/ROMDump.dsk",
};

class CatalogueAndCat : public apptest::App_Test, public testing::WithParamInterface<const char*> {};

TEST_P(CatalogueAndCat, ListsWhatTheFirmwaresCatShows) {
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic_rom, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(cartridge, diskmachine::Cartridge_File);
  CPC_REQUIRE_TESTDATA(path, GetParam());
  Console_Close();
  const std::vector<uint8_t> image = testsupport::Read_File(path);
  ASSERT_TRUE(Boot_6128_With_Amsdos());
  DiskInfo info;
  ASSERT_EQ(Core_Disk_Load_DSK_File(Request(0, image, u"cat.dsk"), &info), 1);
  Type("MODE 2\n");
  const std::string out = Run_Capturing_Output("CAT\n", 20.0);
  Core_Disk_Eject(0);
  const Listing firmware = Parse_Cat(out);
  const Listing ours = Catalogue_Listing(image);
  EXPECT_EQ(Show(ours), Show(firmware));
  EXPECT_FALSE(ours.empty());
}

INSTANTIATE_TEST_SUITE_P(DiskFileSystemMachine, CatalogueAndCat, testing::ValuesIn(Test_Disks),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = std::filesystem::path(info.param).stem().string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// 10 PRINT "FS OK", tokenised as BASIC keeps it: line length, line number, PRINT,
// the string, the line's end; then the program's end.
const std::vector<uint8_t> Basic_Program = {0x0E, 0x00, 0x0A, 0x00, 0xBF, 0x20, 0x22, 'F', 'S',
                                            ' ',  'O',  'K',  0x22, 0x00, 0x00, 0x00};

TEST_F(DiskFileSystemMachine, ABasicProgramWrittenIntoABlankImageLoadsAndRuns) {
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic_rom, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(cartridge, diskmachine::Cartridge_File);
  Console_Close();
  const DiskGeometry geometry;
  std::vector<uint8_t> image(Tools_Disk_Formatted_Size(geometry));
  ASSERT_EQ(Tools_Disk_Format_Image(image.data(), static_cast<uint32_t>(image.size()), geometry), 1);
  AmsdosFileInfo info{};
  std::memcpy(info.Name, "PROG    ", 8);
  std::memcpy(info.Extension, "BAS", 3);
  info.File_Type = 0;  // BASIC
  info.Load_Address = 0x0170;
  info.Logical_Length = static_cast<uint16_t>(Basic_Program.size());
  ASSERT_EQ(Ecrire_Fichier_DSK(image.data(), image.size(), Basic_Program.data(),
                               static_cast<uint32_t>(Basic_Program.size()), info),
            1);

  ASSERT_TRUE(Boot_6128_With_Amsdos());
  DiskInfo disk;
  ASSERT_EQ(Core_Disk_Load_DSK_File(Request(0, image, u"prog.dsk"), &disk), 1);
  Type("CAT\n");
  ASSERT_TRUE(Run_Until_Line_After("K free", "Ready", 10.0)) << testsupport::Screen_Text();
  EXPECT_TRUE(testsupport::Screen_Contains("PROG    .BAS   1K")) << testsupport::Screen_Text();
  Type("LOAD\"PROG\"\n");
  ASSERT_TRUE(Run_Until_Line_After("LOAD\"PROG\"", "Ready", 10.0)) << testsupport::Screen_Text();
  EXPECT_FALSE(testsupport::Screen_Contains("not found")) << testsupport::Screen_Text();
  Type("CLS:RUN\n");
  EXPECT_GT(Run_Until_Screen_Shows({"FS OK"}, 3.0), 0.0) << testsupport::Screen_Text();
  Core_Disk_Eject(0);
}

}  // namespace
