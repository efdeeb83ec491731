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

std::vector<uint8_t> Then(std::vector<uint8_t> f, const std::vector<uint8_t>& tail) {
  f.insert(f.end(), tail.begin(), tail.end());
  return f;
}

TEST(SnaAnyOriginCpcRun, PaddingAndAChunkPastTheEndArePassedOverAndTheSnapshotRuns) {
  REQUIRE_6128_ROMS();
  CPC_REQUIRE_TESTDATA(sna, "media/cpcrogue.sna");  // a 64 KB dump, nothing after it
  const std::vector<uint8_t> file = testsupport::Read_File(sna);
  ASSERT_EQ(file.size(), 65792u);
  const std::vector<uint8_t> past = Then(file, {'B', 'R', 'L', 'W', 0, 0, 0, 1, 1, 2, 3});
  std::vector<uint8_t> dump_128k = file;
  dump_128k[107] = 128;
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    int exit_code;
    std::string says;
  };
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
    if (row.exit_code == 0) {
      EXPECT_NE(r.Output.find("cpc-run: " + path + row.says), std::string::npos) << r.Output;
      EXPECT_NE(r.Output.find("snapshot: " + path + ", PC #"), std::string::npos) << r.Output;
      EXPECT_NE(r.Output.find("frames=25 "), std::string::npos) << r.Output;
      EXPECT_NE(r.Output.find("unknown_opcodes=0"), std::string::npos) << r.Output;
    } else {
      EXPECT_NE(r.Output.find(row.says), std::string::npos) << r.Output;
      EXPECT_NE(r.Output.find("cpc-run: " + path + ": snapshot refused"), std::string::npos) << r.Output;
      EXPECT_EQ(r.Output.find("frames="), std::string::npos) << "nothing ran: " << r.Output;
    }
  }
}

}  // namespace
