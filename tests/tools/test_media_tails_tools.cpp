// cpc-run takes a snapshot or a cartridge of any origin: what a file holds after its
// memory and chunks (a transfer's padding, a chunk running past the end) is passed over
// and a cartridge's RIFF size that is not the file's is said, each on one line, and the
// machine runs; memory or a page cut short still stops the run before it starts, with
// its reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/cpc_run_fixture.h"

namespace {

using cpcruntest::Run_Tool;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

// Returns a copy of f with tail appended. f is taken by value, so the caller's vector stays as it
// was and several rows can each be built from the same file.
std::vector<uint8_t> Then(std::vector<uint8_t> f, const std::vector<uint8_t>& tail) {
  f.insert(f.end(), tail.begin(), tail.end());
  return f;
}

// Writes value into f[at] to f[at + 3] little-endian, low byte first, so 0x01020304 becomes 04 03
// 02 01. Nothing is resized, so f must already hold at least at + 4 bytes.
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(SnaAnyOriginCpcRun, PaddingAndAChunkPastTheEndArePassedOverAndTheSnapshotRuns) {
  REQUIRE_6128_ROMS();
  CPC_REQUIRE_TESTDATA(sna, "media/cpcrogue.sna");  // a 64 KB dump, nothing after it
  const std::vector<uint8_t> file = testsupport::Read_File(sna);
  // The dump ends at offset 65792, so every tail appended below starts there, as each expected
  // line says.
  ASSERT_EQ(file.size(), 65792u);
  // A chunk id, then the size bytes 0, 0, 0, 1, read little-endian as 0x01000000 = 16777216, then
  // 3 body bytes. That is 4 + 4 + 3 = 11 bytes past the end, with only 3 of the 16777216 announced
  // bytes present.
  const std::vector<uint8_t> past = Then(file, {'B', 'R', 'L', 'W', 0, 0, 0, 1, 1, 2, 3});
  std::vector<uint8_t> dump_128k = file;
  // Byte 107 is set to 128 while the file still holds only 65536 bytes of memory. The expected
  // refusal therefore asks for 131072 bytes and finds 65536.
  dump_128k[107] = 128;
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    int exit_code;
    std::string says;
  };
  // The first three rows must run with a one-line notice about the tail. The last must be refused
  // with exit code 2.
  const Row rows[] = {
      {"128 bytes of 0x1A", Then(file, std::vector<uint8_t>(128, 0x1A)), 0,
       ": 128 octets passés à l'offset 65792 : remplissage 0x1A après le dernier bloc\n"},
      {"3 bytes", Then(file, {1, 2, 3}), 0, ": 3 octets passés à l'offset 65792 : trop peu pour un en-tête de bloc\n"},
      {"a private chunk past the end", past, 0,
       ": 11 octets passés à l'offset 65792 : bloc \"BRLW\" plus long que le fichier (3 octets sur 16777216), seule la "
       "partie standard est prise\n"},
      {"its dump said to be 128 KB", dump_128k, 2,
       "core: >> Instantané SNA refusé : fichier tronqué (65536 octets de mémoire au lieu de 131072)\r\n"},
  };
  Scratch scratch;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = scratch.Write("tail.sna", row.bytes);
    const RunResult r = Run_Tool({"--model", "6128", "--lower", os_rom.string(), "--upper", "0=" + basic_rom.string(),
                                  "--sna", path, "--frames", "25"});
    EXPECT_EQ(r.Exit_Code, row.exit_code) << r.Output;
    // A running row must name its tail on the path's line, load the snapshot, reach 25 frames and
    // meet no unknown opcode.
    if (row.exit_code == 0) {
      EXPECT_NE(r.Output.find("cpc-run: " + path + row.says), std::string::npos) << r.Output;
      EXPECT_NE(r.Output.find("snapshot: " + path + ", PC #"), std::string::npos) << r.Output;
      EXPECT_NE(r.Output.find("frames=25 "), std::string::npos) << r.Output;
      EXPECT_NE(r.Output.find("unknown_opcodes=0"), std::string::npos) << r.Output;
    } else {
      EXPECT_NE(r.Output.find(row.says), std::string::npos) << r.Output;
      EXPECT_NE(r.Output.find("cpc-run: " + path + ": snapshot refused"), std::string::npos) << r.Output;
      // Any "frames=" in the output would mean emulation started even though the snapshot was
      // refused.
      EXPECT_EQ(r.Output.find("frames="), std::string::npos) << "nothing ran: " << r.Output;
    }
  }
}

TEST(CartridgeRiffSizeCpcRun, TheBasicCartridgeWithItsSizeShortRunsWithItsLine) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128plus_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basicplus_en.rom");
  CPC_REQUIRE_TESTDATA(amsdos, "roms/amsdos_plus.rom");
  // Pages 0, 1 and 3, as the BASIC cartridge beside the program.
  std::vector<uint8_t> cpr = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'M', 'S', '!'};
  const struct {
    const char* id;
    const std::filesystem::path& rom;
  } pages[] = {{"cb00", os}, {"cb01", basic}, {"cb03", amsdos}};
  // Each page is its 4-byte id, then the size bytes {0, 0x40, 0, 0}, read little-endian as 0x4000
  // = 16384, then the 16384 ROM bytes checked just before.
  for (const auto& page : pages) {
    const std::vector<uint8_t> rom = testsupport::Read_File(page.rom);
    ASSERT_EQ(rom.size(), 16384u);
    cpr.insert(cpr.end(), page.id, page.id + 4);
    cpr.insert(cpr.end(), {0, 0x40, 0, 0});
    cpr.insert(cpr.end(), rom.begin(), rom.end());
  }
  // Three pages give 12 + 3 × (8 + 16384) = 49188 bytes. The RIFF size leaves out its own 8-byte
  // id and size field, hence length - 8 = 49180.
  const auto length = static_cast<uint32_t>(cpr.size());
  Put32(cpr, 4, length - 8);
  std::vector<uint8_t> short_riff = cpr;
  // The header now announces 100 bytes fewer than the chunks fill, so the first row expects
  // "length - 100" against "length".
  Put32(short_riff, 4, length - 8 - 100);
  std::vector<uint8_t> cut = short_riff;
  // Dropping the last byte leaves page cb03 with 16383 of its 16384 bytes. This cut page refuses
  // the cartridge, while a short RIFF size on its own does not.
  cut.pop_back();
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    int exit_code;
    std::string says;
  };
  // length is both the size the chunks fill and the offset where the 0x1A padding appended after
  // cpr begins.
  const std::string end = std::to_string(length);
  const Row rows[] = {
      {"its RIFF size 100 short", short_riff, 0,
       ": l'en-tête RIFF annonce " + std::to_string(length - 100) + " octets, les blocs en occupent " + end +
           " (tout le fichier)\n"},
      {"128 bytes of 0x1A after it", Then(cpr, std::vector<uint8_t>(128, 0x1A)), 0,
       ": 128 octets passés à l'offset " + end + " : remplissage 0x1A après le dernier bloc\n"},
      {"its RIFF size short, its last page cut", cut, 2,
       "core: >> Cartouche CPR refusée : fichier tronqué, bloc cb03 (16383 octets sur 16384)\r\n"},
  };
  Scratch scratch;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = scratch.Write("basic.cpr", row.bytes);
    // The run asks for screen text, which the menu check below searches for the title line.
    const RunResult r = Run_Tool({"--model", "6128plus", "--cpr", path, "--frames", "150", "--screen-text"});
    EXPECT_EQ(r.Exit_Code, row.exit_code) << r.Output;
    if (row.exit_code == 0) {
      EXPECT_NE(r.Output.find("cpc-run: " + path + row.says), std::string::npos) << r.Output;
      EXPECT_NE(r.Output.find("cartridge: " + path + ", 4 pages"), std::string::npos) << r.Output;
      EXPECT_NE(r.Output.find("Amstrad Microcomputer  (v4)"), std::string::npos) << "its menu shows: " << r.Output;
    } else {
      EXPECT_NE(r.Output.find(row.says), std::string::npos) << r.Output;
      EXPECT_NE(r.Output.find("cpc-run: " + path + ": cartridge refused"), std::string::npos) << r.Output;
    }
  }
}

}  // namespace
