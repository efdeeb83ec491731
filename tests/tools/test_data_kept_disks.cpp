// cpc-run --write-back never writes a disk over a file it does not belong to: the disk a
// snapshot brought has no file (a changed one is refused with code 2, the file given for
// the drive left as it was), and one file given for both drives is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Core.h"
#include "tests/core/machine/disk_machine_fixture.h"
#include "tests/tools/cpc_run_fixture.h"

namespace {

using cpcruntest::Data;
using cpcruntest::Run_Tool;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

struct Case {
  const char* name;
  bool snapshot;                      // the run loads a snapshot taken with another disk in A
  std::vector<std::string> drives;    // the drive options, "%" standing for the user's disk
  int exit_code;
  const char* line;
};

TEST(DataKeptDisks, CpcRunWritesNoDiskOverAFileItDoesNotBelongTo) {
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic_rom, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(cartridge, diskmachine::Cartridge_File);
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  Scratch scratch;
  const std::vector<uint8_t> amsdos_image = diskmachine::Amsdos_From_Cartridge();
  const std::string amsdos = scratch.Write("amsdos.rom", amsdos_image);
  const std::vector<uint8_t> original = testsupport::Read_File(dsk);

  // A snapshot of a 6128 at BASIC's prompt with another disk in drive A.
  ASSERT_TRUE(diskmachine::Boot_6128_With_Amsdos());
  DiskInfo info;
  ASSERT_EQ(Core_Disk_Load_DSK_File(diskmachine::Request(0, original, u"theirs.dsk"), &info), 1);
  std::vector<uint8_t> sna(Core_File_Write_SNA(nullptr, 0));
  ASSERT_EQ(Core_File_Write_SNA(sna.data(), static_cast<uint32_t>(sna.size())), sna.size());
  Core_Disk_Eject(0);
  const std::string snapshot = scratch.Write("theirs.sna", sna);

  const Case cases[] = {
      {"1. the snapshot's disk, changed, is not written over the drive's file", true, {"--disk-a", "%"}, 2,
       "disk A came with the snapshot and has no file: not written back"},
      {"3. one file in both drives", false, {"--disk-a", "%", "--disk-b", "%"}, 1, "already in drive A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mine = scratch.Write("mine.dsk", original);
    std::vector<std::string> args = {"--model", "6128", "--lower", Data("roms/os6128_en.rom"), "--upper",
                                     "0=" + Data("roms/basic11_en.rom"), "--upper", "7=" + amsdos};
    for (const std::string& d : c.drives) args.push_back(d == "%" ? mine : d);
    if (c.snapshot) args.insert(args.end(), {"--sna", snapshot});
    args.insert(args.end(), {"--type", "10 REM X\\nSAVE\"T\"\\n", "--frames", "500", "--write-back"});
    const RunResult r = Run_Tool(args);
    EXPECT_EQ(r.Exit_Code, c.exit_code) << r.Output;
    EXPECT_NE(r.Output.find(c.line), std::string::npos) << r.Output;
    EXPECT_EQ(testsupport::Read_File(mine), original) << "the user's disk as it was";
  }
}

}  // namespace
