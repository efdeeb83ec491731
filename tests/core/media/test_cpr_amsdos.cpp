// Plus cartridges (CPR) and AMSDOS binary headers: the real system cartridge, small
// built files for the chunk rules, and cut or damaged files that must be refused or
// loaded only as far as they go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/chips/memory.h"
#include "core/media/amsdos.h"
#include "core/media/cpr.h"
#include "tests/support/testdata.h"

namespace {

// ---- Building CPR files -----------------------------------------------------------

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

struct Chunk {
  std::string Id;
  std::vector<uint8_t> Data;
  uint32_t Size_Field;  // what the header claims
};

Chunk Bank(int n, size_t size, uint8_t fill) {
  char id[5];
  std::snprintf(id, sizeof id, "cb%02d", n);
  return Chunk{id, std::vector<uint8_t>(size, fill), static_cast<uint32_t>(size)};
}

std::vector<uint8_t> Build_CPR(const std::vector<Chunk>& chunks, const char* form = "AMS!") {
  std::vector<uint8_t> v;
  for (char ch : std::string("RIFF")) v.push_back(static_cast<uint8_t>(ch));
  Put32(v, 0);
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(form[i]));
  for (const Chunk& c : chunks) {
    for (char ch : c.Id) v.push_back(static_cast<uint8_t>(ch));
    Put32(v, c.Size_Field);
    for (uint8_t b : c.Data) v.push_back(b);
    if (c.Data.size() & 1) v.push_back(0);
  }
  const uint32_t riff = static_cast<uint32_t>(v.size() - 8);
  for (int i = 0; i < 4; ++i) v[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return v;
}

bool Page_All(int page, uint8_t value, size_t from = 0, size_t to = ROM_Size) {
  for (size_t i = from; i < to; ++i) {
    if (EmulatedMemory.Cartridge[page][i] != value) return false;
  }
  return true;
}

std::vector<std::string> Drain_Console() {
  std::vector<std::string> lines;
  while (Core_Message_Console_pending() > 0) {
    uint8_t kind = 0;
    lines.emplace_back(Core_Read_Console_Message(&kind));
  }
  return lines;
}

class CprLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    Core_Console_Mode(false);
    Core_Console_Mode(true);
    Core_File_Unload_Cartridge();
  }
  void TearDown() override {
    Core_File_Unload_Cartridge();
    Core_Console_Mode(false);
  }
};

// ---- The real cartridge -----------------------------------------------------------

TEST_F(CprLoad, SystemCartridgeLoadsItsEightPages) {
  CPC_REQUIRE_TESTDATA(cpr_path, "roms/system_cartridge_6128plus_en.cpr");
  CPC_REQUIRE_TESTDATA(os_path, "roms/os6128plus_en.rom");
  CPC_REQUIRE_TESTDATA(basic_path, "roms/basicplus_en.rom");
  const std::vector<uint8_t> cpr = testsupport::Read_File(cpr_path);
  const std::vector<uint8_t> os = testsupport::Read_File(os_path);
  const std::vector<uint8_t> basic = testsupport::Read_File(basic_path);
  ASSERT_EQ(os.size(), ROM_Size);

  const std::vector<uint8_t> firmware(ROM_Size, 0x11);
  Core_Load_ROM(firmware.data(), firmware.data());
  Core_Load_EXT_ROM(firmware.data(), 7);
  ASSERT_EQ(Core_Disk_Check_File(cpr.data(), static_cast<uint32_t>(cpr.size())), File_Kind_CPR);
  ASSERT_TRUE(Core_File_Load_CPR_Cartridge(cpr.data(), static_cast<uint32_t>(cpr.size()), 1));

  CartridgeInfo info;
  Core_File_Get_Cartridge_Info(&info);
  EXPECT_EQ(info.Page_Count, 8u);
  EXPECT_EQ(Cartridge_Pages_Loaded.load(), 8u);
  EXPECT_EQ(std::memcmp(EmulatedMemory.Cartridge[0], os.data(), ROM_Size), 0);
  EXPECT_EQ(std::memcmp(EmulatedMemory.Cartridge[1], basic.data(), ROM_Size), 0);
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(info.Pages[n], EmulatedMemory.Cartridge[n]) << n;
    // Each page is the file's chunk n: data after its 8-byte header at 20 + n * 16392.
    EXPECT_EQ(std::memcmp(EmulatedMemory.Cartridge[n], cpr.data() + 28 + n * 16392, ROM_Size), 0) << n;
  }
  for (int n = 8; n < Cartridge_Page_Slots; ++n) {
    EXPECT_EQ(info.Pages[n], nullptr);
    EXPECT_TRUE(Page_All(n, 0xFF)) << n;
  }
  // The cartridge replaces the firmware ROMs; flag 1 also frees slot 7 for its disc ROM.
  EXPECT_EQ(EmulatedMemory.Lower_ROM[0], 0xFF);
  EXPECT_EQ(EmulatedMemory.ROM_Slot_Loaded[0], 0u);
  EXPECT_EQ(EmulatedMemory.ROM_Slot_Loaded[7], 0u);
  EXPECT_TRUE(Drain_Console().empty());

  Core_File_Unload_Cartridge();
  Core_File_Get_Cartridge_Info(&info);
  EXPECT_EQ(info.Page_Count, 0u);
  EXPECT_EQ(Cartridge_Pages_Loaded.load(), 0u);
  EXPECT_TRUE(Page_All(0, 0xFF));
}

TEST_F(CprLoad, FlagZeroKeepsSlotSeven) {
  const std::vector<uint8_t> rom(ROM_Size, 0x22);
  Core_Load_EXT_ROM(rom.data(), 7);
  const std::vector<uint8_t> cpr = Build_CPR({Bank(0, ROM_Size, 1)});
  ASSERT_TRUE(Core_File_Load_CPR_Cartridge(cpr.data(), static_cast<uint32_t>(cpr.size()), 0));
  EXPECT_EQ(EmulatedMemory.ROM_Slot_Loaded[7], 1u);
  Core_Unload_EXT_ROM(7);
}

// A cartridge cut short (inside a bank, in a chunk header the RIFF size still covers,
// one byte short) is refused with a line: the cartridge in place is kept, where it used
// to load as far as the cut and run as a black screen.
class CartridgeCutShort : public CprLoad {};

TEST_F(CartridgeCutShort, EveryCutIsRefusedAndTheCartridgeInPlaceKept) {
  CPC_REQUIRE_TESTDATA(cpr_path, "roms/system_cartridge_6128plus_en.cpr");
  const std::vector<uint8_t> cpr = testsupport::Read_File(cpr_path);
  const uint32_t bank3_data = 20 + 3 * 16392 + 8;
  // The RIFF size made to match a cut: the chunk that runs past the end still tells.
  std::vector<uint8_t> riff_matching_cut(cpr.begin(), cpr.begin() + 3000);
  for (int i = 0; i < 4; ++i) riff_matching_cut[4 + i] = static_cast<uint8_t>((3000 - 8) >> (8 * i));
  std::vector<uint8_t> huge = cpr;
  for (int i = 0; i < 4; ++i) huge[20 + 4 + i] = 0xFF;  // cb00 claims 4 GB
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"inside bank 3's data", {cpr.begin(), cpr.begin() + bank3_data + 1000}},
      {"bank 3's header whole, no data", {cpr.begin(), cpr.begin() + bank3_data}},
      {"bank 3's header cut", {cpr.begin(), cpr.begin() + bank3_data - 4}},
      {"five bytes of bank 0", {cpr.begin(), cpr.begin() + 28 + 5}},
      {"cut in half", {cpr.begin(), cpr.begin() + static_cast<long>(cpr.size() / 2)}},
      {"one byte short", {cpr.begin(), cpr.end() - 1}},
      {"3,000 bytes, the RIFF size matching", riff_matching_cut},
      {"a bank claiming 4 GB", huge},
  };
  const std::vector<uint8_t> kept = Build_CPR({Bank(0, ROM_Size, 0x5A), Bank(1, ROM_Size, 0xA5)});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Core_File_Load_CPR_Cartridge(kept.data(), static_cast<uint32_t>(kept.size()), 0));
    Drain_Console();
    std::vector<uint8_t> exact(row.bytes);  // exactly the file's bytes, nothing readable after
    EXPECT_FALSE(Core_File_Load_CPR_Cartridge(exact.data(), static_cast<uint32_t>(exact.size()), 0));
    EXPECT_EQ(Cartridge_Pages_Loaded.load(), 2u);
    EXPECT_TRUE(Page_All(0, 0x5A));
    EXPECT_TRUE(Page_All(1, 0xA5));
    EXPECT_TRUE(Page_All(2, 0xFF));
    const std::vector<std::string> lines = Drain_Console();
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(!lines.empty() && lines[0].find("Cartouche CPR refusée : fichier tronqué") != std::string::npos)
        << (lines.empty() ? "" : lines[0]);
  }
  // The whole file still loads.
  EXPECT_TRUE(Core_File_Load_CPR_Cartridge(cpr.data(), static_cast<uint32_t>(cpr.size()), 0));
  EXPECT_EQ(Cartridge_Pages_Loaded.load(), 8u);
}

// Bytes after the last chunk (a serial transfer pads a file with 0x1A or 0x00, a chunk
// of another kind may run past the end) are no part of the cartridge: it loads whole,
// with a line saying what was passed over, a chunk name shown as printable characters. A
// cartridge with no page 0 (where the machine starts) is refused, the cartridge in
// place kept.
class CartridgePadding : public CprLoad {};

TEST_F(CartridgePadding, TrailingBytesArePassedOverWithTheirLineAndCartridgesWithoutPage0Refused) {
  CPC_REQUIRE_TESTDATA(cpr_path, "roms/system_cartridge_6128plus_en.cpr");
  const std::vector<uint8_t> cpr = testsupport::Read_File(cpr_path);
  const std::string end = std::to_string(cpr.size());
  struct Row {
    std::string name;
    std::vector<uint8_t> bytes;
    bool taken;
    std::string line;  // the note of a taken file; what a refusal's line holds
  };
  std::vector<Row> rows;
  for (const uint8_t pad : {uint8_t{0x1A}, uint8_t{0x00}}) {
    for (const size_t count : {size_t{1}, size_t{128}, size_t{4096}}) {
      std::vector<uint8_t> padded = cpr;
      padded.insert(padded.end(), count, pad);
      rows.push_back({std::to_string(count) + " bytes of " + std::to_string(pad) + " after it", padded, true,
                      std::to_string(count) + (count == 1 ? " octet passé" : " octets passés") +
                          " à l'offset " + end + " : remplissage " + (pad == 0x1A ? "0x1A" : "0x00") +
                          " après le dernier bloc"});
    }
  }
  rows.push_back({"no page 0, a chunk xx00 first",
                  Build_CPR({Chunk{"xx00", std::vector<uint8_t>(ROM_Size, 1), ROM_Size}, Bank(1, ROM_Size, 2)}), false,
                  "pas de bloc cb00"});
  rows.push_back({"no page 0, a chunk cb99 first",
                  Build_CPR({Chunk{"cb99", std::vector<uint8_t>(ROM_Size, 1), ROM_Size}, Bank(1, ROM_Size, 2)}), false,
                  "pas de bloc cb00"});
  // A chunk name of unprintable bytes is escaped in the line.
  std::vector<uint8_t> odd_name = cpr;
  odd_name.insert(odd_name.end(), {0x1A, 0x1A, 0x1A, 0x1A, 0xF4, 0x01, 0, 0});
  rows.push_back({"an unprintable chunk name", odd_name, true,
                  "8 octets passés à l'offset " + end + " : bloc \\x1A\\x1A\\x1A\\x1A plus long que le fichier (0 octets sur 500)"});

  const std::vector<uint8_t> kept = Build_CPR({Bank(0, ROM_Size, 0x5A), Bank(1, ROM_Size, 0xA5)});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Core_File_Load_CPR_Cartridge(kept.data(), static_cast<uint32_t>(kept.size()), 0));
    Drain_Console();
    EXPECT_EQ(Core_File_Load_CPR_Cartridge(row.bytes.data(), static_cast<uint32_t>(row.bytes.size()), 0), row.taken);
    const std::vector<std::string> lines = Drain_Console();
    ASSERT_EQ(lines.size(), 1u);
    if (row.taken) {
      EXPECT_EQ(lines[0], ">> Cartouche CPR : " + row.line + "\r\n");
      EXPECT_EQ(std::string(Core_File_Cartridge_Note()), row.line);
      EXPECT_EQ(Cartridge_Pages_Loaded.load(), 8u);
      EXPECT_EQ(std::memcmp(EmulatedMemory.Cartridge[7], cpr.data() + 20 + 7 * 16392 + 8, ROM_Size), 0);
    } else {
      EXPECT_NE(lines[0].find(row.line), std::string::npos) << lines[0];
      EXPECT_EQ(Cartridge_Pages_Loaded.load(), 2u);
      EXPECT_TRUE(Page_All(0, 0x5A));
      EXPECT_TRUE(Page_All(1, 0xA5));
      EXPECT_NE(std::string(Core_File_Cartridge_Refusal()).find(row.line), std::string::npos);
    }
  }
}

// The chunks are walked to the end of the file whatever the RIFF size says: a size that
// is not the file's (100 bytes short, as a cartridge once shipped with, 0, or more than
// the file) is said on a line and every page is taken; a page cut short is still refused.
class CartridgeRiffSize : public CprLoad {};

TEST_F(CartridgeRiffSize, ASizeThatIsNotTheFilesIsSaidAndEveryWholePageTaken) {
  // Pages 0, 1 and 3, as the BASIC cartridge beside the program.
  const std::vector<uint8_t> cpr = Build_CPR({Bank(0, ROM_Size, 0x10), Bank(1, ROM_Size, 0x11), Bank(3, ROM_Size, 0x13)});
  const auto length = static_cast<uint32_t>(cpr.size());
  const std::string whole = std::to_string(length);
  const auto with_riff = [](std::vector<uint8_t> f, uint64_t riff) {
    for (int i = 0; i < 4; ++i) f[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    return f;
  };
  const auto then = [](std::vector<uint8_t> f, const std::vector<uint8_t>& tail) {
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
  };
  const std::string padding = "128 octets passés à l'offset " + whole + " : remplissage 0x1A après le dernier bloc";
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t pages;     // 0: refused
    std::string said;   // the note, or the refusal
  };
  const Row rows[] = {
      {"its RIFF size right", cpr, 4, ""},
      {"RIFF size 100 short", with_riff(cpr, length - 8 - 100), 4,
       "l'en-tête RIFF annonce " + std::to_string(length - 100) + " octets, les blocs en occupent " + whole +
           " (tout le fichier)"},
      {"RIFF size 0", with_riff(cpr, 0), 4,
       "l'en-tête RIFF annonce 8 octets, les blocs en occupent " + whole + " (tout le fichier)"},
      {"RIFF size 1000 more than the file", with_riff(cpr, length - 8 + 1000), 4,
       "l'en-tête RIFF annonce " + std::to_string(length + 1000) + " octets, les blocs en occupent " + whole +
           " (tout le fichier)"},
      {"padding after it", then(cpr, std::vector<uint8_t>(128, 0x1A)), 4, padding},
      {"its RIFF size counting the padding", with_riff(then(cpr, std::vector<uint8_t>(128, 0x1A)), length - 8 + 128), 4,
       padding},
      {"RIFF size 100 short, padding after it", with_riff(then(cpr, std::vector<uint8_t>(128, 0x1A)), length - 8 - 100),
       4, "l'en-tête RIFF annonce " + std::to_string(length - 100) + " octets, les blocs en occupent " + whole + " ; " +
              padding},
      {"3 stray bytes after its RIFF end", then(cpr, {1, 2, 3}), 4,
       "3 octets passés à l'offset " + whole + " : trop peu pour un en-tête de bloc"},
      {"ending after page 1, its RIFF size the whole cartridge's", {cpr.begin(), cpr.end() - 16392}, 2,
       "l'en-tête RIFF annonce " + whole + " octets, les blocs en occupent " + std::to_string(length - 16392) +
           " (tout le fichier)"},
      {"RIFF size 100 short, page 3 cut short", with_riff({cpr.begin(), cpr.end() - 1}, length - 8 - 100), 0,
       "fichier tronqué, bloc cb03 (16383 octets sur 16384)"},
      {"cut in page 3's chunk header", {cpr.begin(), cpr.end() - 16392 + 5}, 0,
       "fichier tronqué, en-tête de bloc coupé (5 octets à l'offset " + std::to_string(length - 16392) +
           ", l'en-tête RIFF en annonce " + whole + ")"},
  };
  const std::vector<uint8_t> kept = Build_CPR({Bank(0, ROM_Size, 0x5A), Bank(1, ROM_Size, 0xA5)});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Core_File_Load_CPR_Cartridge(kept.data(), static_cast<uint32_t>(kept.size()), 0));
    Drain_Console();
    EXPECT_EQ(Core_File_Load_CPR_Cartridge(row.bytes.data(), static_cast<uint32_t>(row.bytes.size()), 0),
              row.pages != 0);
    const std::vector<std::string> lines = Drain_Console();
    if (row.pages == 0) {
      EXPECT_EQ(std::string(Core_File_Cartridge_Refusal()), row.said);
      EXPECT_EQ(lines, std::vector<std::string>{">> Cartouche CPR refusée : " + row.said + "\r\n"});
      EXPECT_EQ(Cartridge_Pages_Loaded.load(), 2u);
      EXPECT_TRUE(Page_All(0, 0x5A));
      continue;
    }
    EXPECT_EQ(std::string(Core_File_Cartridge_Note()), row.said);
    EXPECT_EQ(lines, row.said.empty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{">> Cartouche CPR : " + row.said + "\r\n"});
    EXPECT_EQ(Cartridge_Pages_Loaded.load(), row.pages);
    EXPECT_TRUE(Page_All(0, 0x10));
    EXPECT_TRUE(Page_All(1, 0x11));
    EXPECT_TRUE(Page_All(2, 0xFF));
    EXPECT_TRUE(Page_All(3, row.pages == 4 ? 0x13 : 0xFF));
  }
}

// ---- Built files --------------------------------------------------------------------

TEST_F(CprLoad, ChunkRules) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint32_t pages;
    int page;            // page to look at
    size_t filled;       // its bytes equal to `fill`
    uint8_t fill;
    uint8_t rest;        // the rest of that page
  };
  std::vector<uint8_t> with_text_inside = Build_CPR({Bank(0, 64, 0xAB)});
  // A bank whose data holds the text of another chunk header: only real chunk headers
  // count, so bank 5 must stay empty.
  {
    Chunk c = Bank(0, 64, 0xAB);
    const char fake[] = "cb05\x10\x00\x00\x00";
    std::memcpy(c.Data.data() + 8, fake, 8);
    with_text_inside = Build_CPR({c});
  }
  const Case cases[] = {
      // Page 0 is there in each: a cartridge without it is refused.
      {"oversized bank keeps 16 KB", Build_CPR({Bank(0, ROM_Size, 1), Bank(3, 20000, 0x33)}), 4, 3, ROM_Size, 0x33, 0},
      {"short bank padded with zeros", Build_CPR({Bank(0, ROM_Size, 1), Bank(3, 100, 0x44)}), 4, 3, 100, 0x44, 0x00},
      {"banks below stay unloaded", Build_CPR({Bank(0, ROM_Size, 1), Bank(3, 100, 0x44)}), 4, 2, ROM_Size, 0xFF,
       0xFF},
      {"Ams! form", Build_CPR({Bank(0, ROM_Size, 0x55)}, "Ams!"), 1, 0, ROM_Size, 0x55, 0},
      {"odd chunk padded", Build_CPR({Chunk{"note", {1, 2, 3}, 3}, Bank(0, 4, 1), Bank(1, 7, 0x66)}), 2, 1, 7, 0x66,
       0},
      {"other chunks skipped", Build_CPR({Chunk{"fmt ", {}, 0}, Bank(0, 4, 1), Bank(31, 16, 0x77)}), 32, 31, 16, 0x77,
       0},
      {"chunk names inside data", with_text_inside, 1, 5, ROM_Size, 0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Core_File_Unload_Cartridge();
    ASSERT_TRUE(Core_File_Load_CPR_Cartridge(c.file.data(), static_cast<uint32_t>(c.file.size()), 0));
    EXPECT_EQ(Cartridge_Pages_Loaded.load(), c.pages);
    EXPECT_TRUE(Page_All(c.page, c.fill, 0, c.filled));
    EXPECT_TRUE(Page_All(c.page, c.rest, c.filled));
  }
}

// Files that are not cartridges, or hold no bank, are refused and leave the loaded
// cartridge as it was.
TEST_F(CprLoad, RefusedFilesChangeNothing) {
  const std::vector<uint8_t> good = Build_CPR({Bank(0, ROM_Size, 0x5A), Bank(1, ROM_Size, 0xA5)});
  ASSERT_TRUE(Core_File_Load_CPR_Cartridge(good.data(), static_cast<uint32_t>(good.size()), 0));
  std::vector<uint8_t> lower_case = Build_CPR({Bank(0, 16, 1)}, "ams!");
  std::vector<uint8_t> wave = Build_CPR({Bank(0, 16, 1)}, "WAVE");
  std::vector<uint8_t> no_bank = Build_CPR({Chunk{"cb32", std::vector<uint8_t>(16, 1), 16}});
  std::vector<uint8_t> short_header = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'M', 'S'};
  const std::vector<uint8_t>* files[] = {&lower_case, &wave, &no_bank, &short_header};
  for (const std::vector<uint8_t>* f : files) {
    EXPECT_FALSE(Core_File_Load_CPR_Cartridge(f->data(), static_cast<uint32_t>(f->size()), 0));
  }
  EXPECT_FALSE(Core_File_Load_CPR_Cartridge(nullptr, 100, 0));
  EXPECT_EQ(Cartridge_Pages_Loaded.load(), 2u);
  EXPECT_TRUE(Page_All(0, 0x5A));
  EXPECT_TRUE(Page_All(1, 0xA5));
  EXPECT_EQ(Cartridge_Check_CPR(lower_case.data(), static_cast<uint32_t>(lower_case.size())), 0);
  EXPECT_EQ(Cartridge_Check_CPR(wave.data(), 12), 0);
}

// Damaged sizes and random byte changes: the loader reads only inside the file (the
// sanitizer build checks every access) and never counts more than 32 pages.
TEST_F(CprLoad, MutatedFilesStayInBounds) {
  CPC_REQUIRE_TESTDATA(cpr_path, "roms/system_cartridge_6128plus_en.cpr");
  const std::vector<uint8_t> original = testsupport::Read_File(cpr_path);

  std::vector<uint8_t> huge = original;
  for (int i = 0; i < 4; ++i) huge[20 + 4 + i] = 0xFF;  // cb00 claims 4 GB: a cut, refused
  EXPECT_FALSE(Core_File_Load_CPR_Cartridge(huge.data(), static_cast<uint32_t>(huge.size()), 0));
  EXPECT_EQ(Cartridge_Pages_Loaded.load(), 0u);

  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> f = original;
    const uint32_t cut = 12 + rng() % (f.size() - 12);
    f.resize(cut);
    for (int k = 0; k < 8; ++k) {
      // Aim at the chunk headers, where the damage matters.
      const uint32_t chunk = rng() % 9;
      const uint32_t at = (chunk == 0 ? 12 : 20 + (chunk - 1) * 16392) + rng() % 8;
      if (at < f.size()) f[at] = static_cast<uint8_t>(rng());
    }
    std::vector<uint8_t> exact(f);  // exactly the file's bytes, nothing readable after
    Core_File_Load_CPR_Cartridge(exact.data(), static_cast<uint32_t>(exact.size()), 0);
    EXPECT_LE(Cartridge_Pages_Loaded.load(), 32u);
  }
  Drain_Console();
}

// ---- AMSDOS headers ---------------------------------------------------------------

std::vector<uint8_t> Header(uint8_t type, bool good_sum) {
  std::vector<uint8_t> h(Amsdos_Header_Size, 0);
  const char name[] = "DEMO    BIN";
  std::memcpy(h.data() + 1, name, 11);
  h[18] = type;
  h[19] = 0x34, h[20] = 0x12;  // data length
  h[21] = 0x00, h[22] = 0x40;  // load #4000
  h[23] = 0xFF;
  h[24] = 0x00, h[25] = 0x10;  // logical length #1000
  h[26] = 0x10, h[27] = 0x40;  // entry #4010
  uint16_t sum = Amsdos_Header_Checksum(h.data());
  if (!good_sum) sum = static_cast<uint16_t>(sum + 1);
  h[67] = static_cast<uint8_t>(sum);
  h[68] = static_cast<uint8_t>(sum >> 8);
  return h;
}

class AmsdosHeader : public CprLoad {};

TEST_F(AmsdosHeader, ChecksumTypeAndLength) {
  std::vector<uint8_t> zeros(Amsdos_Header_Size, 0);
  std::vector<uint8_t> zeros_binary(Amsdos_Header_Size, 0);
  zeros_binary[18] = 2;
  zeros_binary[67] = 2;  // the sum of bytes 0..66
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t length;
    int result;
    bool logged;
  };
  const Case cases[] = {
      {"binary, right sum", Header(2, true), 128, 1, false},
      {"binary, wrong sum", Header(2, false), 128, 0, true},
      {"BASIC file, right sum", Header(0, true), 128, 0, false},
      {"protected BASIC, right sum", Header(1, true), 128, 0, false},
      {"all zero: sum right, type 0", zeros, 128, 0, false},
      {"all zero but type 2", zeros_binary, 128, 1, false},
      {"one byte short", Header(2, true), 127, 0, false},
      {"empty", Header(2, true), 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drain_Console();
    TapeHeader out;
    std::memset(&out, 0xEE, sizeof out);
    // A short buffer is copied exactly, so reading past it would be caught.
    std::vector<uint8_t> exact(c.bytes.begin(), c.bytes.begin() + c.length);
    EXPECT_EQ(Amsdos_Check_Binary_Header(exact.data(), c.length, &out), c.result);
    const std::vector<std::string> lines = Drain_Console();
    if (c.logged) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], ">> Erreur CheckSum fichier BIN \r\n");
    } else {
      EXPECT_TRUE(lines.empty());
    }
    if (c.length < 128) {
      EXPECT_EQ(out.Type, 0) << "a refused short buffer leaves the record zeroed";
    }
  }
}

TEST_F(AmsdosHeader, DecodesTheFields) {
  std::vector<uint8_t> h = Header(2, true);
  TapeHeader out;
  ASSERT_EQ(Amsdos_Check_Binary_Header(h.data(), 128, &out), 1);
  EXPECT_EQ(std::string(out.Name, 16), "DEMO    BIN     ");  // NUL bytes read as spaces
  EXPECT_EQ(out.Type, 2);
  EXPECT_EQ(out.Data_Length, 0x1234);
  EXPECT_EQ(out.Load, 0x4000);
  EXPECT_EQ(out.First, 0xFF);
  EXPECT_EQ(out.Logical_Length, 0x1000);
  EXPECT_EQ(out.Entry, 0x4010);
  EXPECT_EQ(out.Checksum, static_cast<uint16_t>(h[67] | (h[68] << 8)));
}

// Through the core: a binary loads at its address, a short one is refused.
TEST_F(AmsdosHeader, CoreLoadsBinariesOnlyWithAWholeHeader) {
  std::vector<uint8_t> file = Header(2, true);
  for (int i = 0; i < 0x1000; ++i) file.push_back(static_cast<uint8_t>(i * 7));
  std::memset(EmulatedMemory.Base_RAM + 0x4000, 0, 0x1000);
  ASSERT_TRUE(Core_File_Load_BIN_AMSDOS(file.data(), static_cast<uint32_t>(file.size())));
  EXPECT_EQ(std::memcmp(EmulatedMemory.Base_RAM + 0x4000, file.data() + 128, 0x1000), 0);
  EXPECT_EQ(Core_Disk_Check_File(file.data(), static_cast<uint32_t>(file.size())), File_Kind_AMSDOS_Binary);

  std::vector<uint8_t> short_file(file.begin(), file.begin() + 100);
  EXPECT_FALSE(Core_File_Load_BIN_AMSDOS(short_file.data(), 100));
  BinaryFileInfo info;
  EXPECT_FALSE(Core_File_Binary_Get_Info(short_file.data(), 100, &info));
  EXPECT_TRUE(Core_File_Binary_Get_Info(file.data(), static_cast<uint32_t>(file.size()), &info));
  EXPECT_EQ(info.Load_Address, 0x4000);
  EXPECT_EQ(info.Entry_Address, 0x4010);
}

}  // namespace
