// cpc-run given a file of another kind the program reads (a disk image, a snapshot, a
// cartridge, a tape, a WAV) as its lower or an upper ROM refuses it, naming its kind,
// and runs nothing; a ROM saved with an AMSDOS header and a 32 KB pair still run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/other_kinds.h"
#include "tests/tools/cpc_run_fixture.h"

namespace {

using cpcruntest::Run_Tool;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

// Bytes no loader takes for anything but a ROM: byte i is (seed + i * 5) & 0xFF.
std::vector<uint8_t> Plain_Rom(uint8_t seed, size_t size = 16384) {
  std::vector<uint8_t> rom(size);
  for (size_t i = 0; i < size; ++i) rom[i] = static_cast<uint8_t>(seed + i * 5);
  return rom;
}

class RomOfAnotherKind : public testing::Test {
 protected:
  Scratch scratch_;
};

TEST_F(RomOfAnotherKind, CpcRunRefusesItAsLowerOrUpperRomNamingItsKind) {
  const std::string lower = scratch_.Write("lower.rom", Plain_Rom(1));
  const std::string basic = scratch_.Write("basic.rom", Plain_Rom(2));
  for (const testsupport::Other_Kind_File& other : testsupport::Other_Kind_Files()) {
    const std::string path = scratch_.Write(other.name, other.bytes);
    const std::vector<std::vector<std::string>> ways = {
        {"--model", "6128", "--lower", path, "--upper", "0=" + basic, "--frames", "1"},
        {"--model", "6128", "--lower", lower, "--upper", "0=" + basic, "--upper", "5=" + path, "--frames", "1"},
    };
    for (const auto& arguments : ways) {
      SCOPED_TRACE(other.name + (arguments[3] == path ? " as the lower ROM" : " in slot 5"));
      const RunResult r = Run_Tool(arguments);
      EXPECT_EQ(r.Exit_Code, 2) << r.Output;
      EXPECT_NE(r.Output.find("cpc-run: " + path + ": " + other.english + ", not a ROM\n"), std::string::npos)
          << r.Output;
    }
  }
}

TEST_F(RomOfAnotherKind, CpcRunStillTakesAnyOtherFileByTheRomRule) {
  // An AMSDOS header (its checksum right) before 16 KB: a ROM saved from the machine.
  std::vector<uint8_t> headed(128, 0);
  headed[18] = 2;
  headed[24] = 0x00;
  headed[25] = 0x40;
  headed[64] = 0x00;
  headed[65] = 0x40;
  uint16_t sum = 0;
  for (int i = 0; i <= 66; ++i) sum = static_cast<uint16_t>(sum + headed[i]);
  headed[67] = static_cast<uint8_t>(sum);
  headed[68] = static_cast<uint8_t>(sum >> 8);
  const std::vector<uint8_t> body = Plain_Rom(3);
  headed.insert(headed.end(), body.begin(), body.end());
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* said;
  } files[] = {{"headed.rom", headed, ": 16512 bytes, its 128-byte AMSDOS header left out"},
               {"pair.rom", Plain_Rom(4, 32768), ": 32768 bytes, its first 16384 taken"}};
  const std::string basic = scratch_.Write("basic.rom", Plain_Rom(2));
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const std::string path = scratch_.Write(file.name, file.bytes);
    const RunResult r = Run_Tool({"--model", "6128", "--lower", path, "--upper", "0=" + basic, "--frames", "1"});
    EXPECT_EQ(r.Exit_Code, 0) << r.Output;
    EXPECT_NE(r.Output.find(path + file.said), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find("not a ROM"), std::string::npos) << r.Output;
  }
}

}  // namespace
