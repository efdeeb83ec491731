// cpc-run --write-back: a program BASIC saves during one run is in the disk file the next
// run loads (the saved line spelling the DSK block tag on purpose); a disk the run did not
// change is left alone, and an IPF image is not written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/machine/disk_machine_fixture.h"
#include "tests/tools/cpc_run_fixture.h"

namespace {

using cpcruntest::Data;
using cpcruntest::Run_Tool;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

#define REQUIRE_6128_DISC_ROMS()                               \
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");          \
  CPC_REQUIRE_TESTDATA(basic_rom, "roms/basic11_en.rom");      \
  CPC_REQUIRE_TESTDATA(cartridge, diskmachine::Cartridge_File)

std::vector<std::string> Disc_6128(const std::string& amsdos) {
  return {"--model", "6128", "--lower", Data("roms/os6128_en.rom"), "--upper", "0=" + Data("roms/basic11_en.rom"),
          "--upper", "7=" + amsdos};
}

TEST(CpcRunDiskWriteBack, AProgramSavedInOneRunLoadsInTheNext) {
  REQUIRE_6128_DISC_ROMS();
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  Scratch scratch;
  const std::string amsdos = scratch.Write("amsdos.rom", diskmachine::Amsdos_From_Cartridge());
  const std::vector<uint8_t> original = testsupport::Read_File(dsk);
  const std::string disk = scratch.Write("disc.dsk", original);

  // Without the option the file stays as it was.
  std::vector<std::string> save = Disc_6128(amsdos);
  save.insert(save.end(), {"--disk-a", disk, "--type", "10 REM Track-Info\\nSAVE\"T\"\\n", "--frames", "500"});
  RunResult r = Run_Tool(save);
  ASSERT_EQ(r.Exit_Code, 0) << r.Output;
  EXPECT_EQ(testsupport::Read_File(disk), original);

  save.push_back("--write-back");
  r = Run_Tool(save);
  ASSERT_EQ(r.Exit_Code, 0) << r.Output;
  EXPECT_NE(r.Output.find("disk A: written back to " + disk), std::string::npos) << r.Output;
  EXPECT_NE(testsupport::Read_File(disk), original);

  std::vector<std::string> load = Disc_6128(amsdos);
  load.insert(load.end(), {"--disk-a", disk, "--type", "LOAD\"T\"\\nLIST\\n", "--frames", "400", "--screen-text",
                           "--write-back"});
  r = Run_Tool(load);
  ASSERT_EQ(r.Exit_Code, 0) << r.Output;
  EXPECT_NE(r.Output.find("10 REM Track-Info"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("disk A: unchanged"), std::string::npos) << r.Output;
}

TEST(CpcRunDiskWriteBack, AnIpfImageIsNotWrittenBack) {
  REQUIRE_6128_DISC_ROMS();
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  Scratch scratch;
  const std::string amsdos = scratch.Write("amsdos.rom", diskmachine::Amsdos_From_Cartridge());
  const std::vector<uint8_t> ipf = diskmachine::Ipf_Of_Standard_Dsk(testsupport::Read_File(dsk));
  ASSERT_FALSE(ipf.empty());
  const std::string disk = scratch.Write("disc.ipf", ipf);
  std::vector<std::string> args = Disc_6128(amsdos);
  args.insert(args.end(), {"--disk-a", disk, "--type", "10 REM X\\nSAVE\"T\"\\n", "--frames", "350", "--write-back"});
  const RunResult r = Run_Tool(args);
  EXPECT_EQ(r.Exit_Code, 2) << r.Output;
  EXPECT_NE(r.Output.find("only DSK and HFE images are written back"), std::string::npos) << r.Output;
  EXPECT_EQ(testsupport::Read_File(disk), ipf);
}

// Text typed in one go waits for the firmware while it is busy with the disk: none of
// five SAVEs typed one after the other is lost during the one before.
TEST(CpcRunDiskWriteBack, SavesTypedInOneGoAreAllOnTheDisk) {
  REQUIRE_6128_DISC_ROMS();
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  Scratch scratch;
  const std::string amsdos = scratch.Write("amsdos.rom", diskmachine::Amsdos_From_Cartridge());
  const std::string disk = scratch.Write("disc.dsk", testsupport::Read_File(dsk));
  const std::string names = "VWXYZ";
  std::string typed = "10 PRINT 1\\n";
  for (char n : names) typed += std::string("SAVE\"") + n + "\\n";
  std::vector<std::string> save = Disc_6128(amsdos);
  save.insert(save.end(), {"--disk-a", disk, "--type", typed, "--frames", "1500", "--write-back"});
  RunResult r = Run_Tool(save);
  ASSERT_EQ(r.Exit_Code, 0) << r.Output;
  std::vector<std::string> cat = Disc_6128(amsdos);
  cat.insert(cat.end(), {"--disk-a", disk, "--type", "CAT\\n", "--frames", "300", "--screen-text"});
  r = Run_Tool(cat);
  ASSERT_EQ(r.Exit_Code, 0) << r.Output;
  for (char n : names) EXPECT_NE(r.Output.find(std::string(1, n) + "       .BAS"), std::string::npos) << n << r.Output;
}

}  // namespace
