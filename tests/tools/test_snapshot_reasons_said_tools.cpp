// cpc-run says why it refuses a snapshot, whatever the refusal: a version it does not
// read, a file too short for the header or without the signature.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/cpc_run_fixture.h"

namespace {

using cpcruntest::Run_Tool;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

TEST(SnapshotReasonsSaidCpcRun, EveryRefusalHasItsReason) {
  REQUIRE_6128_ROMS();
  CPC_REQUIRE_TESTDATA(sna, "media/cpcrogue.sna");
  const std::vector<uint8_t> file = testsupport::Read_File(sna);
  // Copies the whole snapshot and sets byte 16, the one the version reasons quote, to v, so only
  // the version is wrong.
  const auto version = [&file](uint8_t v) {
    std::vector<uint8_t> f = file;
    f[16] = v;
    return f;
  };
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string reason;
  };
  // Versions 0 and 4 sit just outside 1 to 3 on each side, and 255 is the top of the byte; 100
  // bytes falls short of the 256-byte header, while 600 bytes passes the length check and fails on
  // the signature.
  const Row rows[] = {
      {"version 0", version(0), "version 0, seules les versions 1 à 3 sont lues"},
      {"version 4", version(4), "version 4, seules les versions 1 à 3 sont lues"},
      {"version 255", version(255), "version 255, seules les versions 1 à 3 sont lues"},
      {"0 byte", {}, "fichier de 0 octet, plus court que l'en-tête de 256 octets"},
      {"1 byte", {'M'}, "fichier de 1 octet, plus court que l'en-tête de 256 octets"},
      {"the header cut", {file.begin(), file.begin() + 100}, "fichier de 100 octets, plus court que l'en-tête de 256 octets"},
      {"no signature", std::vector<uint8_t>(600, 'x'), "pas de signature \"MV - SNA\" au début du fichier"},
  };
  Scratch scratch;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = scratch.Write("refused.sna", row.bytes);
    const RunResult r = Run_Tool({"--model", "6128", "--lower", os_rom.string(), "--upper", "0=" + basic_rom.string(),
                                  "--sna", path, "--frames", "2"});
    EXPECT_EQ(r.Exit_Code, 2) << r.Output;
    // The core's reason ends with \r\n and cpc-run's own line must follow it at once, so the two
    // are checked as one string.
    EXPECT_NE(r.Output.find("core: >> Instantané SNA refusé : " + row.reason + "\r\ncpc-run: " + path +
                            ": snapshot refused\n"),
              std::string::npos)
        << r.Output;
    // No "frames=" line means the machine never ran.
    EXPECT_EQ(r.Output.find("frames="), std::string::npos) << "nothing ran: " << r.Output;
  }
}

}  // namespace
