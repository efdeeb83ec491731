// cpc-run with disk images and tapes: each kind of image goes into its drive or the deck
// and is named on the way, a file the core refuses stops the run before it starts, and
// a game runs from a disk in drive A.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/core/machine/disk_machine_fixture.h"
#include "tests/tools/cpc_run_fixture.h"

namespace {

using cpcruntest::Data;
using cpcruntest::Run_Tool;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

// Every run here starts from this argument list: a 6128 with the English OS as its lower ROM and
// BASIC 1.1 in upper slot 0; each case appends its own media and frame options after it.
std::vector<std::string> Classic_6128() {
  return {"--model", "6128", "--lower", Data("roms/os6128_en.rom"), "--upper", "0=" + Data("roms/basic11_en.rom")};
}

TEST(CpcRun, EveryImageKindGoesWhereItIsAsked) {
  REQUIRE_6128_ROMS();
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  CPC_REQUIRE_TESTDATA(hfe, "media/moody.hfe");
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  Scratch scratch;
  // The IPF is built from the same standard DSK, so its case below expects the same "39 tracks, 1
  // side" line as the DSK's.
  const std::string ipf =
      scratch.Write("test-cat.ipf", diskmachine::Ipf_Of_Standard_Dsk(testsupport::Read_File(dsk)));
  // The core's own WAV rendering of the CDT, as a file.
  std::string wav;
  {
    const std::vector<uint8_t> bytes = testsupport::Read_File(cdt);
    static TapeLoadRequest request;
    static TapeInfo info;
    // Resetting the static request to a value-initialised struct clears any field a previous use
    // left set, before the CDT bytes are pointed at.
    request = TapeLoadRequest{};
    request.File_Bytes = bytes.data();
    request.File_Size = static_cast<uint32_t>(bytes.size());
    // ASSERT inside this block still ends the whole test on failure, so no case runs without its
    // WAV file.
    ASSERT_TRUE(Core_Tape_Load_CDT_File(&request, &info));
    // The WAV holds the core's own rendering of the CDT, so both tape cases expect the same 212 s
    // length.
    wav = scratch.Write("kfguns.wav", std::vector<uint8_t>(info.Image, info.Image + info.Image_Size));
  }
  struct Case {
    std::string option, path, line;
  };
  const Case cases[] = {
      {"--disk-a", dsk.string(), "disk A: " + dsk.string() + ", 39 tracks, 1 side\n"},
      {"--disk-b", hfe.string(), "disk B: " + hfe.string() + ", 42 tracks, 1 side\n"},
      {"--disk-a", ipf, "disk A: " + ipf + ", 39 tracks, 1 side\n"},
      {"--tape", cdt.string(), "tape: " + cdt.string() + ", 212 s\n"},
      {"--tape", wav, "tape: " + wav + ", 212 s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + " " + c.path);
    std::vector<std::string> args = Classic_6128();
    // Two frames are enough for the media lines to be printed; the "frames=2 " line shows the run
    // itself went ahead after loading.
    args.insert(args.end(), {c.option, c.path, "--frames", "2"});
    const RunResult r = Run_Tool(args);
    EXPECT_EQ(r.Exit_Code, 0) << r.Output;
    EXPECT_NE(r.Output.find(c.line), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("frames=2 "), std::string::npos) << r.Output;
  }
}

TEST(CpcRun, RefusedFilesStopTheRunBeforeItStarts) {
  REQUIRE_6128_ROMS();
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  Scratch scratch;
  std::vector<uint8_t> cut = testsupport::Read_File(dsk);
  // Halving the DSK keeps a readable header but cuts its track data, which the core refuses rather
  // than the file-kind check.
  cut.resize(cut.size() / 2);
  const std::string cut_dsk = scratch.Write("cut.dsk", cut);
  // 600 bytes of 'x' are a readable file of no image kind; the DSK given as a tape shows a disk
  // image is not taken for a tape either.
  const std::string text = scratch.Write("notes.txt", std::vector<uint8_t>(600, 'x'));
  struct Case {
    std::string option, path, says;
  };
  const Case cases[] = {
      {"--disk-a", text, "not a DSK, HFE or IPF image"},
      {"--disk-b", cut_dsk, "disk image refused"},
      {"--tape", text, "not a CDT or WAV file"},
      {"--tape", dsk.string(), "not a CDT or WAV file"},
      {"--disk-a", scratch.Path("absent.dsk"), "cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + " " + c.path);
    std::vector<std::string> args = Classic_6128();
    args.insert(args.end(), {c.option, c.path, "--frames", "2"});
    const RunResult r = Run_Tool(args);
    EXPECT_EQ(r.Exit_Code, 2) << r.Output;
    EXPECT_NE(r.Output.find(c.says), std::string::npos) << r.Output;
    // No "frames=" line means the refusal came before any frame ran, and the exit code is 2 in
    // every case.
    EXPECT_EQ(r.Output.find("frames="), std::string::npos) << "nothing ran: " << r.Output;
  }
}

TEST(CpcRun, GameRunsFromDiskA) {
  REQUIRE_6128_ROMS();
  CPC_REQUIRE_TESTDATA(cartridge, diskmachine::Cartridge_File);
  CPC_REQUIRE_TESTDATA(dsk, "media/kfguns.dsk");
  Scratch scratch;
  // AMSDOS is taken from the cartridge and put in upper slot 7, so BASIC can read drive A.
  const std::string amsdos = scratch.Write("amsdos.rom", diskmachine::Amsdos_From_Cartridge());
  const std::string shot = scratch.Path("kfguns.bmp");
  std::vector<std::string> args = Classic_6128();
  // After 1000 frames the screenshot should show the game's title picture rather than the BASIC
  // prompt.
  args.insert(args.end(), {"--upper", "7=" + amsdos, "--disk-a", dsk.string(), "--type", "RUN\"kfguns\\n",
                           "--frames", "1000", "--screenshot", shot});
  const RunResult r = Run_Tool(args);
  ASSERT_EQ(r.Exit_Code, 0) << r.Output;
  // BASIC's screen holds four colours; the game's title picture eight.
  EXPECT_GE(cpcruntest::Bmp_Colours(shot), 6u);
}

TEST(CpcRun, DiskBIsFittedForItsImage) {
  REQUIRE_6128_ROMS();
  CPC_REQUIRE_TESTDATA(cartridge, diskmachine::Cartridge_File);
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  Scratch scratch;
  const std::string amsdos = scratch.Write("amsdos.rom", diskmachine::Amsdos_From_Cartridge());
  const std::string shot = scratch.Path("b.bmp");
  std::vector<std::string> args = Classic_6128();
  // "|B" switches BASIC to drive B before the RUN, so the program loads only if drive B holds the
  // image.
  args.insert(args.end(), {"--upper", "7=" + amsdos, "--disk-b", dsk.string(), "--type", "|B\\nRUN\"TEST-CAT.BAS\\n",
                           "--frames", "400", "--screenshot", shot});
  const RunResult r = Run_Tool(args);
  ASSERT_EQ(r.Exit_Code, 0) << r.Output;
  // The program draws its picture in six colours; "Drive B: disc missing" would leave
  // BASIC's four.
  EXPECT_GE(cpcruntest::Bmp_Colours(shot), 6u);
}

}  // namespace
