// SNA snapshots: the header, the memory dump and the run-length coded MEM chunks, the
// machine type, the files of the test data, this program's own files written and read
// back, and files that are cut short or altered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/chips/gate_array.h"
#include "core/chips/memory.h"
#include "core/chips/monitor.h"
#include "core/config.h"
#include "core/machine/sna.h"
#include "tests/core/state/state_fixture.h"
#include "tests/support/media_kept.h"
#include "tests/support/rom_slots_kept.h"

namespace {

// The disks, tapes and ROMs a snapshot test puts in leave with it.
class Sna : public ::testing::Test {
  testsupport::Rom_Slots_Kept slots_;
  testsupport::Media_Kept media_;
};

using statetest::Hash;

// A machine that runs a loop out of a test lower ROM, without media (taken out before
// the start-up, which clears the block counters their release goes by).
void Small_Machine() {
  Core_Disk_Eject(0);
  Core_Disk_Eject(1);
  Core_Tape_Eject();
  machinetest::Start_With_Program({0x00, 0x00, 0x18, 0xFC}, 0, 2);
  machinetest::Program_Firmware_CRTC();
  machinetest::Ticker t;
  t.Ticks(16 * 1000);
}

std::vector<uint8_t> Header(uint8_t version, uint16_t dump_kb, uint8_t machine = 2) {
  std::vector<uint8_t> f(256, 0);
  std::memcpy(f.data(), "MV - SNA", 8);
  f[16] = version;
  f[35] = 0x34;  // PC #1234
  f[36] = 0x12;
  f[64] = 0x89;  // mode 1, upper ROM off
  f[65] = 0xC0;
  f[107] = static_cast<uint8_t>(dump_kb);
  f[108] = static_cast<uint8_t>(dump_kb >> 8);
  f[109] = machine;
  return f;
}

void Add_Chunk(std::vector<uint8_t>& f, const char* id, const std::vector<uint8_t>& data) {
  f.insert(f.end(), id, id + 4);
  const uint32_t n = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(n >> (8 * i)));
  f.insert(f.end(), data.begin(), data.end());
}

// `prefix` as coded bytes, then runs of zeros up to `total` expanded bytes.
std::vector<uint8_t> Coded(const std::vector<uint8_t>& prefix, uint32_t prefix_expands_to, uint32_t total) {
  std::vector<uint8_t> c = prefix;
  uint32_t left = total - prefix_expands_to;
  while (left > 0) {
    const uint32_t n = left > 255 ? 255 : left;
    c.insert(c.end(), {0xE5, static_cast<uint8_t>(n), 0x00});
    left -= n;
  }
  return c;
}

uint8_t Load(const std::vector<uint8_t>& f, uint8_t hard_reset = 1) {
  return Core_File_Load_SNA(f.data(), static_cast<uint32_t>(f.size()), hard_reset);
}
uint8_t Verify(const std::vector<uint8_t>& f) { return Core_File_Verify_SNA(f.data(), static_cast<uint32_t>(f.size())); }

// The core's console lines, read for the length of a test and left off and empty after
// it however it ends.
class Console_Lines {
 public:
  Console_Lines() {
    Core_Console_Mode(false);
    Core_Console_Mode(true);
  }
  ~Console_Lines() { Core_Console_Mode(false); }
  Console_Lines(const Console_Lines&) = delete;
  Console_Lines& operator=(const Console_Lines&) = delete;
  // The lines queued since the last call, each with its kind (1 an error) first.
  std::vector<std::string> Take() {
    std::vector<std::string> lines;
    while (Core_Message_Console_pending() > 0) {
      uint8_t kind = 0;
      const std::string text = Core_Read_Console_Message(&kind);
      lines.push_back(std::to_string(kind) + text);
    }
    return lines;
  }
};

uint64_t Machine_Hash() {
  uint64_t h = Hash(EmulatedMemory.Base_RAM, RAM_Bank_Size);
  h = Hash(EmulatedMemory.Extension_RAM, 8 * RAM_Bank_Size, h);
  Z80RegisterRecord z{};
  Core_z80_Read_Internal_Value(&z);
  h = Hash(&z, sizeof z, h);
  GateArrayInfo ga{};
  Core_GA_Read_Internal_Value(&ga);
  h = Hash(&ga, sizeof ga, h);
  CRTCRegisterRecord crtc{};
  Core_CRTC_Read_Internal_Value(&crtc);
  h = Hash(&crtc, sizeof crtc, h);
  PSGRegisterRecord psg{};
  Core_PSG_Read_Internal_Value(&psg);
  h = Hash(&psg, sizeof psg, h);
  const uint8_t config[] = {core::Machine_Type.load(), core::CRTC_Type.load(), core::Extension_Memory.load()};
  h = Hash(config, sizeof config, h);
  h = Hash(&Tape_Deck.Tape_Image_Size, sizeof Tape_Deck.Tape_Image_Size, h);
  return Hash(Frame_Back_Buffer, sizeof Frame_Back_Buffer, h);
}

// A dump shorter than its header says is refused whole: loading its first bank alone
// would leave the second as the machine had it, a program half of one and half of another.
TEST_F(Sna, Version1DumpOf128KFillsBothBanksOnlyWhenWhole) {
  struct Case {
    uint32_t length;
    bool loads;
  };
  for (const Case c : {Case{131328, true}, Case{131327, false}, Case{131328 - 34 * 1024, false}}) {
    Small_Machine();
    const uint64_t before = Machine_Hash();
    std::vector<uint8_t> f = Header(1, 128);
    for (uint32_t i = 0; i < 2 * RAM_Bank_Size; ++i) f.push_back(static_cast<uint8_t>(i < RAM_Bank_Size ? i * 7 : i * 3 + 1));
    f.resize(c.length);
    ASSERT_EQ(Load(f), c.loads ? 1 : 0) << c.length;
    if (!c.loads) {
      EXPECT_EQ(Machine_Hash(), before) << c.length << ": the machine as it was";
      continue;
    }
    EXPECT_EQ(std::memcmp(EmulatedMemory.Base_RAM, f.data() + 256, RAM_Bank_Size), 0) << c.length;
    EXPECT_EQ(std::memcmp(EmulatedMemory.Extension_RAM[0], f.data() + 256 + RAM_Bank_Size, RAM_Bank_Size), 0);
    EXPECT_EQ(Core_z80_Read_Register(21), 0x1234);
  }
}

TEST_F(Sna, Mem0ChunkMustExpandToExactly64K) {
  struct Case {
    uint32_t expands_to;
    uint8_t loads;
  };
  for (const Case c : {Case{65535, 0}, Case{65536, 1}, Case{65537, 0}}) {
    Small_Machine();
    const uint64_t before = Machine_Hash();
    std::vector<uint8_t> f = Header(3, 0);
    Add_Chunk(f, "MEM0", Coded({0x11, 0x22}, 2, c.expands_to));
    EXPECT_EQ(Load(f), c.loads) << c.expands_to;
    if (c.loads == 1) {
      EXPECT_EQ(EmulatedMemory.Base_RAM[0], 0x11);
      EXPECT_EQ(EmulatedMemory.Base_RAM[1], 0x22);
      EXPECT_EQ(EmulatedMemory.Base_RAM[65535], 0x00);
    } else {
      EXPECT_EQ(Machine_Hash(), before) << "a refused file changes nothing";
    }
  }
}

TEST_F(Sna, RunLengthCodingOfMemoryChunks) {
  struct Case {
    std::vector<uint8_t> coded;
    std::vector<uint8_t> expanded;
  };
  const Case cases[] = {
      {{0xE5, 0x00}, {0xE5}},
      {{0xE5, 0x03, 0x41}, {0x41, 0x41, 0x41}},
      {{0x12, 0xE5, 0x01, 0x34, 0x56}, {0x12, 0x34, 0x56}},
      {{0xE5, 0x02, 0xE5, 0xE5, 0x00, 0x07}, {0xE5, 0xE5, 0xE5, 0x07}},
  };
  for (const Case& c : cases) {
    Small_Machine();
    std::vector<uint8_t> f = Header(3, 0);
    Add_Chunk(f, "MEM0", Coded(c.coded, static_cast<uint32_t>(c.expanded.size()), 65536));
    // The second bank's chunk coded the same way.
    Add_Chunk(f, "MEM1", Coded(c.coded, static_cast<uint32_t>(c.expanded.size()), 65536));
    ASSERT_EQ(Load(f), 1);
    EXPECT_EQ(std::vector<uint8_t>(EmulatedMemory.Base_RAM, EmulatedMemory.Base_RAM + c.expanded.size()), c.expanded);
    EXPECT_EQ(std::vector<uint8_t>(EmulatedMemory.Extension_RAM[0], EmulatedMemory.Extension_RAM[0] + c.expanded.size()),
              c.expanded);
  }
  // The expander on its own: one code cut short gives nothing.
  std::vector<uint8_t> out(65536);
  const uint8_t cut[] = {0x01, 0xE5, 0x05};
  EXPECT_EQ(Snapshot_Unpack_MEM_Chunk(cut, sizeof cut, out.data()), 0u);
  const uint8_t whole[] = {0x01, 0xE5, 0x05, 0x09};
  EXPECT_EQ(Snapshot_Unpack_MEM_Chunk(whole, sizeof whole, out.data()), 6u);
}

TEST_F(Sna, MachineTypeOfTheFileIsTakenUnlessItIsNoModel) {
  struct Case {
    uint8_t in_file;
    uint8_t after;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{7, 2}, Case{200, 2}}) {
    Small_Machine();
    ASSERT_EQ(core::Machine_Type.load(), 2);
    std::vector<uint8_t> f = Header(2, 64, c.in_file);
    f.resize(256 + 65536, 0);
    ASSERT_EQ(Load(f), 1);
    EXPECT_EQ(core::Machine_Type.load(), c.after) << "type " << int(c.in_file);
  }
}

TEST_F(Sna, EveryTestDataSnapshotLoadsAndRuns) {
  CPC_REQUIRE_TESTDATA(folder, "media");
  CPC_REQUIRE_TESTDATA(cart, diskmachine::Cartridge_File);
  int seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().extension() != ".sna") continue;
    ++seen;
    const std::string name = entry.path().filename().string();
    ASSERT_TRUE(statetest::Fresh_Machine(false));
    const std::vector<uint8_t> f = testsupport::Read_File(entry.path());
    EXPECT_NE(Core_File_Check_SNA(f.data(), static_cast<uint32_t>(f.size())), 0) << name;
    ASSERT_EQ(Load(f), 1) << name;
    EXPECT_EQ(Core_z80_Read_Register(21), f[35] | (f[36] << 8)) << name;
    std::vector<uint64_t> pictures;
    const cpcdriver::RunStats s = cpcdriver::Run_Frames(100, [&] { pictures.push_back(Hash(Frame_Buffer, sizeof Frame_Buffer)); });
    EXPECT_EQ(s.Unknown_Opcodes, 0u) << name;
    EXPECT_EQ(s.Frames, 100u) << name;
    size_t changes = 0;
    for (size_t i = 1; i < pictures.size(); ++i) changes += pictures[i] != pictures[i - 1] ? 1 : 0;
    EXPECT_GT(changes, 0u) << name << ": the picture never changes";
  }
  EXPECT_GE(seen, 5);
}

// This program's own file, written from a machine that has a disk and a tape.
std::vector<uint8_t> Written_Snapshot() {
  statetest::Machine_At_Work(false);
  machinetest::Ticker t;
  t.Ticks(777);
  std::vector<uint8_t> f(Core_File_Write_SNA(nullptr, 0));
  EXPECT_EQ(Core_File_Write_SNA(f.data(), static_cast<uint32_t>(f.size())), f.size());
  return f;
}

TEST_F(Sna, WrittenHeaderHoldsTheRegistersAndTheStandardPartLoadsAlone) {
  CPC_REQUIRE_TESTDATA(cart, diskmachine::Cartridge_File);
  CPC_REQUIRE_TESTDATA(dsk, statetest::Disk_File);
  CPC_REQUIRE_TESTDATA(cdt, statetest::Tape_File);
  const std::vector<uint8_t> f = Written_Snapshot();
  ASSERT_GT(f.size(), 131328u + 8);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "MV - SNA");
  EXPECT_EQ(f[16], 2);
  EXPECT_EQ(f[107] | (f[108] << 8), 128);
  EXPECT_EQ(f[109], 2);
  EXPECT_EQ(std::string(f.begin() + 131328, f.begin() + 131332), "BRLW");
  EXPECT_EQ(Core_File_Check_SNA(f.data(), static_cast<uint32_t>(f.size())), 2);
  EXPECT_EQ(f[35] | (f[36] << 8), Core_z80_Read_Register(21));
  EXPECT_EQ(f[33] | (f[34] << 8), Core_z80_Read_Register(20));
  EXPECT_EQ(f[18], Core_z80_Read_Register(0));
  EXPECT_EQ(std::memcmp(f.data() + 256, EmulatedMemory.Base_RAM, RAM_Bank_Size), 0);
  EXPECT_EQ(std::memcmp(f.data() + 256 + RAM_Bank_Size, EmulatedMemory.Extension_RAM[0], RAM_Bank_Size), 0);
  for (int r = 0; r < 16; ++r) EXPECT_EQ(f[67 + r], Core_CRTC_Read_Register(static_cast<uint8_t>(r))) << "R" << r;
  for (int r = 0; r < 14; ++r) EXPECT_EQ(f[91 + r], Core_PSG_Read_Register(static_cast<uint8_t>(r))) << "PSG R" << r;
  for (int p = 0; p < 16; ++p) EXPECT_EQ(f[47 + p], Core_GA_Read_Register(static_cast<uint8_t>(8 + p)));
  Z80RegisterRecord regs{};
  Core_z80_Read_Internal_Value(&regs);

  // Without the private chunk, a fresh machine takes registers and memory from the header.
  ASSERT_TRUE(statetest::Fresh_Machine(false));
  std::vector<uint8_t> standard(f.begin(), f.begin() + 131328);
  ASSERT_EQ(Load(standard), 1);
  Z80RegisterRecord loaded{};
  Core_z80_Read_Internal_Value(&loaded);
  EXPECT_EQ(loaded.PC, regs.PC);
  EXPECT_EQ(loaded.SP, regs.SP);
  EXPECT_EQ(loaded.IX, regs.IX);
  EXPECT_EQ(std::memcmp(loaded.Registers, regs.Registers, 16), 0);
  EXPECT_EQ(loaded.IM, regs.IM);
  EXPECT_EQ(std::memcmp(f.data() + 256, EmulatedMemory.Base_RAM, RAM_Bank_Size), 0);
  for (int p = 0; p < 16; ++p) EXPECT_EQ(f[47 + p], Core_GA_Read_Register(static_cast<uint8_t>(8 + p)));
  EXPECT_EQ(Core_GA_Read_Register(0), f[64] & 3u);
  for (int r = 0; r < 16; ++r) EXPECT_EQ(f[67 + r], Core_CRTC_Read_Register(static_cast<uint8_t>(r))) << "R" << r;
  const cpcdriver::RunStats s = cpcdriver::Run_Frames(50);
  EXPECT_EQ(s.Unknown_Opcodes, 0u);
}

TEST_F(Sna, CutOrAlteredFilesAreRefusedAndChangeNothing) {
  CPC_REQUIRE_TESTDATA(cart, diskmachine::Cartridge_File);
  CPC_REQUIRE_TESTDATA(dsk, statetest::Disk_File);
  CPC_REQUIRE_TESTDATA(cdt, statetest::Tape_File);
  const std::vector<uint8_t> good = Written_Snapshot();
  const uint32_t brlw = 131328;
  const uint32_t brlw_data = brlw + 8;
  const uint32_t records = brlw_data + 22 + 1433600;
  const uint32_t fdc = records + 300 + 1120 + 516 + 512 + 208 + 264;
  const uint32_t tape = fdc + 4920;
  struct Change {
    const char* what;
    uint32_t cut_to;  // 0: keep the length
    uint32_t at;
    uint8_t xor_with;
  };
  const Change changes[] = {
      {"cut inside the header", 200, 0, 0},
      {"cut inside the memory dump, no room for 64 KB", 60000, 0, 0},
      {"cut inside the second bank of the dump", brlw - 1, 0, 0},
      {"signature", 0, 3, 0x20},
      {"version 4", 0, 16, 0x07},
      {"CRTC type 9 in its configuration", 0, brlw_data + 8, 0x09},
      {"machine type 3 in its configuration", 0, brlw_data + 11, 0x01},
      {"drive A image size", 0, fdc + 0, 0},  // replaced below
      {"tape image size", 0, tape + 48, 0x01},
  };
  Small_Machine();
  // The refusals are read from the console queue, which is left off and empty for the
  // tests after this one however it ends.
  struct Console_Queue_Off {
    ~Console_Queue_Off() { Core_Console_Mode(false); }
  } console_off;
  for (Change c : changes) {
    std::vector<uint8_t> f = good;
    if (c.cut_to != 0) f.resize(c.cut_to);
    if (std::string(c.what) == "drive A image size") {
      // Its size sits somewhere in the controller's record: altering any byte of the
      // record that holds it must not pass. Find it from the image the drive had.
      const uint32_t size = 204544;  // kfguns.dsk
      const uint8_t le[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16), 0};
      bool found = false;
      for (uint32_t i = fdc; i + 4 <= tape; ++i) {
        if (std::memcmp(&f[i], le, 4) == 0) {
          f[i] ^= 0x02;
          found = true;
          break;
        }
      }
      ASSERT_TRUE(found);
    } else if (c.xor_with != 0) {
      f[c.at] ^= c.xor_with;
    }
    const uint64_t before = Machine_Hash();
    Core_Console_Mode(true);
    while (Core_Message_Console_pending() > 0) {
      uint8_t kind;
      Core_Read_Console_Message(&kind);
    }
    EXPECT_EQ(Load(f), 0) << c.what;
    EXPECT_EQ(Machine_Hash(), before) << c.what;
    EXPECT_GT(Core_Message_Console_pending(), 0) << c.what << ": the refusal is reported";
  }
  // And the unaltered file loads.
  EXPECT_EQ(Load(good), 1);
}

// Files of any origin: what follows the dump or the chunks (a transfer's padding, a few
// stray bytes, a chunk whose size runs past the end of the file) is passed over with one
// line saying how many bytes, where and why, and the file is taken; memory cut short
// (the dump, a memory chunk, the Plus chunk) is still refused, changing nothing.
class SnaAnyOrigin : public Sna {};

std::vector<uint8_t> Dump_64K(uint8_t version = 2) {
  std::vector<uint8_t> f = Header(version, 64);
  for (uint32_t i = 0; i < RAM_Bank_Size; ++i) f.push_back(static_cast<uint8_t>(i * 7 + 3));
  return f;
}

std::vector<uint8_t> Then(std::vector<uint8_t> f, const std::vector<uint8_t>& tail) {
  f.insert(f.end(), tail.begin(), tail.end());
  return f;
}

// A chunk header whose size is `size`, followed by `data`.
std::vector<uint8_t> Chunk_Saying(const char* id, uint32_t size, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> c(id, id + 4);
  for (int i = 0; i < 4; ++i) c.push_back(static_cast<uint8_t>(size >> (8 * i)));
  c.insert(c.end(), data.begin(), data.end());
  return c;
}

TEST_F(SnaAnyOrigin, WhatFollowsTheMemoryIsPassedOverWithItsLineAndMemoryCutShortIsRefused) {
  const std::vector<uint8_t> mem0 = Coded({0x11, 0x22}, 2, 65536);
  const auto mem0_size = static_cast<uint32_t>(mem0.size());
  const std::string mem0_bytes = std::to_string(mem0_size);
  std::vector<uint8_t> dump_128k = Header(1, 128);
  for (uint32_t i = 0; i < 2 * RAM_Bank_Size; ++i) dump_128k.push_back(static_cast<uint8_t>(i * 7 + 3));
  std::vector<uint8_t> no_size = Dump_64K();
  no_size[107] = 0;
  struct Row {
    const char* what;
    std::vector<uint8_t> file;
    uint8_t first_byte;  // base RAM's first byte once taken
    std::string note;    // what a taken file says; "" for nothing
    std::string refusal; // "" when the file is taken
  };
  const Row rows[] = {
      {"a 64 KB dump alone", Dump_64K(), 3, "", ""},
      {"3 bytes after a 64 KB dump", Then(Dump_64K(), {1, 2, 3}), 3,
       "3 octets passés à l'offset 65792 : trop peu pour un en-tête de bloc", ""},
      {"128 bytes of 0x1A after it", Then(Dump_64K(), std::vector<uint8_t>(128, 0x1A)), 3,
       "128 octets passés à l'offset 65792 : remplissage 0x1A après le dernier bloc", ""},
      {"one byte of 0x1A", Then(Dump_64K(), {0x1A}), 3,
       "1 octet passé à l'offset 65792 : remplissage 0x1A après le dernier bloc", ""},
      {"a header giving no dump size, 128 bytes of 0x1A after the dump", Then(no_size, std::vector<uint8_t>(128, 0x1A)),
       3, "128 octets passés à l'offset 65792 : remplissage 0x1A après le dernier bloc", ""},
      {"300 bytes of 0x00 after a 128 KB dump", Then(dump_128k, std::vector<uint8_t>(300, 0x00)), 3,
       "300 octets passés à l'offset 131328 : remplissage 0x00 après le dernier bloc", ""},
      {"a private chunk whose size runs past the file",
       Then(Dump_64K(), Chunk_Saying("BRLW", 5000000, std::vector<uint8_t>(100, 0x42))), 3,
       "108 octets passés à l'offset 65792 : bloc \"BRLW\" plus long que le fichier (100 octets sur 5000000), "
       "seule la partie standard est prise",
       ""},
      {"another writer's chunk that fits, then padding",
       Then(Then(Dump_64K(3), Chunk_Saying("DSCA", 20, std::vector<uint8_t>(20, 0))), std::vector<uint8_t>(64, 0x1A)),
       3, "64 octets passés à l'offset 65820 : remplissage 0x1A après le dernier bloc", ""},
      {"padding read as a chunk name",
       Then(Dump_64K(), {0x1A, 0x1A, 0x1A, 0x1A, 0xFF, 0xFF, 0xFF, 0xFF, 0x1A, 0x1A, 0x1A, 0x1A}), 3,
       "12 octets passés à l'offset 65792 : bloc \"\\x1A\\x1A\\x1A\\x1A\" plus long que le fichier (4 octets sur "
       "4294967295)",
       ""},
      {"a MEM0 chunk whose size runs past the file, its bytes whole",
       Then(Header(3, 0), Chunk_Saying("MEM0", mem0_size + 50, mem0)), 0x11,
       "bloc \"MEM0\" plus long que le fichier (" + mem0_bytes + " octets sur " + std::to_string(mem0_size + 50) +
           "), pris : ils donnent les 65536 octets de la mémoire",
       ""},
      {"a MEM0 chunk cut short",
       Then(Header(3, 0), Chunk_Saying("MEM0", mem0_size, std::vector<uint8_t>(mem0.begin(), mem0.end() - 3))), 0, "",
       "bloc \"MEM0\" coupé par la fin du fichier (" + std::to_string(mem0_size - 3) + " octets sur " + mem0_bytes +
           "), il ne donne pas 65536 octets"},
      {"a 128 KB dump cut short", std::vector<uint8_t>(dump_128k.begin(), dump_128k.begin() + 256 + 65536 + 3), 0, "",
       "fichier tronqué (65539 octets de mémoire au lieu de 131072)"},
      {"a Plus chunk cut short", Then(Dump_64K(3), Chunk_Saying("CPC+", 2296, std::vector<uint8_t>(1000, 0))), 0, "",
       "bloc \"CPC+\" coupé par la fin du fichier (1000 octets sur 2296)"},
  };
  Console_Lines console;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Small_Machine();
    const uint64_t before = Machine_Hash();
    console.Take();
    const bool taken = row.refusal.empty();
    EXPECT_EQ(Verify(row.file), taken ? 1 : 0);
    EXPECT_EQ(Load(row.file), taken ? 1 : 0);
    const std::vector<std::string> lines = console.Take();
    if (!taken) {
      EXPECT_EQ(Machine_Hash(), before) << "a refused file changes nothing";
      EXPECT_EQ(std::string(Core_File_Snapshot_Refusal()), row.refusal);
      // Once for the check, once for the load, each an error line.
      EXPECT_EQ(lines, std::vector<std::string>(2, "1>> Instantané SNA refusé : " + row.refusal + "\r\n"));
      continue;
    }
    EXPECT_EQ(std::string(Core_File_Snapshot_Refusal()), "");
    EXPECT_EQ(std::string(Core_File_Snapshot_Note()), row.note);
    // Said once, by the load, as an ordinary line.
    EXPECT_EQ(lines, row.note.empty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{"0>> Instantané SNA : " + row.note + "\r\n"});
    EXPECT_EQ(EmulatedMemory.Base_RAM[0], row.first_byte);
    if (row.first_byte == 3) {
      EXPECT_EQ(std::memcmp(EmulatedMemory.Base_RAM, row.file.data() + 256, RAM_Bank_Size), 0);
    }
    EXPECT_EQ(Core_z80_Read_Register(21), 0x1234);
  }
}

// This program's own file cut in its private chunk: the standard part is whole and is
// taken, as another writer's file would be, the private chunk passed over with its line
// (the snapshot then brings no disk, so the check does not say it does).
TEST_F(SnaAnyOrigin, ThisProgramsFileCutInItsPrivateChunkLoadsItsStandardPart) {
  CPC_REQUIRE_TESTDATA(cart, diskmachine::Cartridge_File);
  CPC_REQUIRE_TESTDATA(dsk, statetest::Disk_File);
  CPC_REQUIRE_TESTDATA(cdt, statetest::Tape_File);
  const std::vector<uint8_t> good = Written_Snapshot();
  const auto n = static_cast<uint32_t>(good.size());
  const uint32_t brlw = 131328;
  const uint32_t brlw_size = n - brlw - 8;
  const std::string size = std::to_string(brlw_size);
  const std::string standard = ", seule la partie standard est prise";
  struct Row {
    const char* what;
    uint32_t cut_to;  // 0: keep the length
    uint32_t size_field;  // 0: keep it
    std::string note;
  };
  const Row rows[] = {
      {"cut inside its chunk header", brlw + 5, 0,
       "5 octets passés à l'offset 131328 : trop peu pour un en-tête de bloc"},
      {"cut inside the private chunk", brlw + 8 + 1000, 0,
       "1008 octets passés à l'offset 131328 : bloc \"BRLW\" plus long que le fichier (1000 octets sur " + size + ")" +
           standard},
      {"cut one byte short", n - 1, 0,
       std::to_string(n - 1 - brlw) + " octets passés à l'offset 131328 : bloc \"BRLW\" plus long que le fichier (" +
           std::to_string(brlw_size - 1) + " octets sur " + size + ")" + standard},
      {"its size one byte more", 0, brlw_size + 1,
       std::to_string(n - brlw) + " octets passés à l'offset 131328 : bloc \"BRLW\" plus long que le fichier (" + size +
           " octets sur " + std::to_string(brlw_size + 1) + ")" + standard},
      {"its size the file's", 0, n,
       std::to_string(n - brlw) + " octets passés à l'offset 131328 : bloc \"BRLW\" plus long que le fichier (" + size +
           " octets sur " + std::to_string(n) + ")" + standard},
  };
  Console_Lines console;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> f = good;
    if (row.cut_to != 0) f.resize(row.cut_to);
    if (row.size_field != 0) {
      for (int i = 0; i < 4; ++i) f[brlw + 4 + i] = static_cast<uint8_t>(row.size_field >> (8 * i));
    }
    Small_Machine();
    console.Take();
    EXPECT_EQ(Verify(f), 1) << "no private chunk is taken, so no disk comes with it";
    ASSERT_EQ(Load(f), 1);
    EXPECT_EQ(std::string(Core_File_Snapshot_Note()), row.note);
    EXPECT_EQ(console.Take(), std::vector<std::string>{"0>> Instantané SNA : " + row.note + "\r\n"});
    EXPECT_EQ(std::memcmp(EmulatedMemory.Base_RAM, f.data() + 256, RAM_Bank_Size), 0);
    EXPECT_EQ(std::memcmp(EmulatedMemory.Extension_RAM[0], f.data() + 256 + RAM_Bank_Size, RAM_Bank_Size), 0);
    EXPECT_EQ(Core_z80_Read_Register(21), f[35] | (f[36] << 8));
    EXPECT_EQ(Tape_Deck.Tape_Image, nullptr) << "the tape came only in the private chunk";
  }
  // Whole, it is this program's snapshot with its disks.
  EXPECT_EQ(Verify(good), 2);
  ASSERT_EQ(Load(good), 1);
  EXPECT_EQ(std::string(Core_File_Snapshot_Note()), "");
}

// The load powers the machine on again first only when asked: a bank the file does not
// hold keeps its bytes without the reset and takes the power-on pattern with it; the file
// is checked first, so a refused one resets nothing.
TEST_F(Sna, HardResetFirstOnlyWhenAsked) {
  struct Row {
    uint8_t hard_reset;
    bool whole;
    uint8_t bank_1_after;
  };
  // A classic machine's extension RAM powers on as 0x00 in its first eight bytes.
  for (const Row row : {Row{0, true, 0x77}, Row{1, true, 0x00}, Row{1, false, 0x77}}) {
    SCOPED_TRACE(std::to_string(row.hard_reset) + (row.whole ? " whole" : " cut"));
    Small_Machine();
    std::memset(EmulatedMemory.Extension_RAM[1], 0x77, 16);
    std::vector<uint8_t> f = Dump_64K(1);
    if (!row.whole) f.resize(60000);
    EXPECT_EQ(Load(f, row.hard_reset), row.whole ? 1 : 0);
    EXPECT_EQ(EmulatedMemory.Extension_RAM[1][0], row.bank_1_after);
    if (row.whole) {
      EXPECT_EQ(Core_z80_Read_Register(21), 0x1234);
    }
  }
}

TEST_F(Sna, PrivateChunkRestoresTheConfigurationAndEveryExtensionBank) {
  Small_Machine();
  CoreInitParams p{};
  Core_Read_General_Data(&p);
  p.Extension_Memory = 3;  // banks 0..3
  p.Monitor_Type = 1;
  p.Voice_Mix = 1;
  Core_Initialize_General_Data(&p);
  core::ID_Emulator.store(1);
  for (int bank = 0; bank < 4; ++bank) EmulatedMemory.Extension_RAM[bank][0x1234] = static_cast<uint8_t>(0xA0 + bank);
  std::vector<uint8_t> f(Core_File_Write_SNA(nullptr, 0));
  ASSERT_EQ(f.size(), 256u + 131072u + 8 + 22 + 3 * 65536u + 1433600 + 10008);
  ASSERT_EQ(Core_File_Write_SNA(f.data(), static_cast<uint32_t>(f.size())), f.size());

  Small_Machine();
  core::ID_Emulator.store(0);
  for (int bank = 0; bank < 4; ++bank) EmulatedMemory.Extension_RAM[bank][0x1234] = 0;
  ASSERT_EQ(Load(f), 1);
  CoreInitParams after{};
  Core_Read_General_Data(&after);
  EXPECT_EQ(after.Extension_Memory, 3);
  EXPECT_EQ(after.Monitor_Type, 1);
  EXPECT_EQ(after.Voice_Mix, 1);
  EXPECT_EQ(core::ID_Emulator.load(), 1u);
  for (int bank = 0; bank < 4; ++bank) EXPECT_EQ(EmulatedMemory.Extension_RAM[bank][0x1234], 0xA0 + bank) << bank;
  core::ID_Emulator.store(0);
}

TEST_F(Sna, WhatTheFirmwareWroteToTheDiskBeforeTheSnapshotIsWrittenBackAfterIt) {
  CPC_REQUIRE_TESTDATA(cart, diskmachine::Cartridge_File);
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  ASSERT_TRUE(statetest::Fresh_Machine(false));
  ASSERT_GT(machinetest::Run_Until_Screen_Shows({"Ready"}, 4.0), 0.0);
  static DiskInfo info;
  ASSERT_TRUE(Core_Disk_Create_Blank(diskmachine::Request(0, {}, u"blank.dsk"), &info));
  machinetest::Type("10 PRINT 1\n");
  machinetest::Type("SAVE\"SNAPPED\"\n");
  ASSERT_TRUE(machinetest::Run_Until_Line_After("SAVE\"SNAPPED\"", "Ready", 5.0)) << testsupport::Screen_Text();
  std::vector<uint8_t> f(Core_File_Write_SNA(nullptr, 0));
  ASSERT_EQ(Core_File_Write_SNA(f.data(), static_cast<uint32_t>(f.size())), f.size());

  ASSERT_TRUE(statetest::Fresh_Machine(false));
  ASSERT_EQ(Load(f), 1);
  const std::vector<uint8_t> dsk = diskmachine::Written_DSK(0);
  ASSERT_FALSE(dsk.empty());
  const std::string name = "SNAPPED BAS";
  EXPECT_NE(std::search(dsk.begin(), dsk.end(), name.begin(), name.end()), dsk.end())
      << "the catalogue written back names the file saved before the snapshot";
}

TEST_F(Sna, WriterRefusesABufferTooSmallAndWritesNothing) {
  Small_Machine();
  const uint32_t needed = Core_File_Write_SNA(nullptr, 0);
  ASSERT_EQ(needed, 256u + 131072u + 8 + 22 + 1433600 + 10008) << "a 6128 without media";
  std::vector<uint8_t> buffer(needed, 0x77);
  EXPECT_EQ(Core_File_Write_SNA(buffer.data(), needed - 1), 0u);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0x77), static_cast<long>(needed));
  EXPECT_EQ(Core_File_Write_SNA(buffer.data(), needed), needed);
}

}  // namespace
