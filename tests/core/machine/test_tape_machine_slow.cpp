// A whole game loaded from tape by the 6128's firmware: Kung Fu Guns from its CDT file,
// and from the WAV image the core renders of it. Three and a half minutes of tape each.
// Without a disc ROM the machine starts in cassette mode and RUN" reads the tape at once;
// with the disc ROM in slot 7 (taken from the Plus system cartridge) the firmware starts
// on disc and |TAPE turns it to the cassette first.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/media/tape.h"
#include "tests/core/machine/disk_machine_fixture.h"
#include "tests/core/machine/machine_fixture.h"

namespace {

using machinetest::Run_Until_Screen_Shows;
using machinetest::Type;

enum class Form { Cdt, Wav, CdtAfterTapeCommand };

const char* Form_Name(Form f) {
  switch (f) {
    case Form::Cdt: return "Cdt";
    case Form::Wav: return "Wav";
    case Form::CdtAfterTapeCommand: return "CdtAfterTapeCommand";
  }
  return "";
}

void PrintTo(Form f, std::ostream* os) { *os << Form_Name(f); }

class TapeMachineLoad : public testing::TestWithParam<Form> {};

TEST_P(TapeMachineLoad, KungFuGunsLoadsFromTapeAndRuns) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  const bool disc_rom = GetParam() == Form::CdtAfterTapeCommand;
  if (disc_rom) {
    CPC_REQUIRE_TESTDATA(cartridge, diskmachine::Cartridge_File);
    ASSERT_TRUE(diskmachine::Boot_6128_With_Amsdos());
  } else {
    ASSERT_TRUE(machinetest::Boot("roms/os6128_en.rom", "roms/basic11_en.rom", 2, 0));
    ASSERT_GT(Run_Until_Screen_Shows({"Ready"}, 3.0), 0.0);
  }

  const std::vector<uint8_t> cdt_bytes = testsupport::Read_File(cdt);
  static TapeLoadRequest request;
  static TapeInfo info;
  request = TapeLoadRequest{};
  std::memcpy(request.File_Name, u"kfguns.cdt", sizeof u"kfguns.cdt");
  request.File_Bytes = cdt_bytes.data();
  request.File_Size = static_cast<uint32_t>(cdt_bytes.size());
  ASSERT_TRUE(Core_Tape_Load_CDT_File(&request, &info));
  std::vector<uint8_t> wav;
  if (GetParam() == Form::Wav) {
    // The core's own rendering, handed back as a WAV file.
    wav.assign(info.Image, info.Image + info.Image_Size);
    std::memcpy(request.File_Name, u"kfguns.wav", sizeof u"kfguns.wav");
    request.File_Bytes = wav.data();
    request.File_Size = static_cast<uint32_t>(wav.size());
    ASSERT_TRUE(Core_Tape_Load_WAV_File(&request, &info));
  }
  Core_Tape_Init_PLAY(1);
  Core_Tape_PLAY_ON();

  if (disc_rom) {
    Type("|TAPE\n");
    ASSERT_TRUE(machinetest::Run_Until_Line_After("|TAPE", "Ready", 3.0)) << testsupport::Screen_Text();
  }
  Type("RUN\"\n");
  ASSERT_GT(Run_Until_Screen_Shows({"Press PLAY then any key"}, 5.0), 0.0) << testsupport::Screen_Text();
  Type("\n");
  ASSERT_GT(Run_Until_Screen_Shows({"Loading KFGUNS"}, 15.0), 0.0) << testsupport::Screen_Text();

  // Play the whole tape, watching for the firmware's complaint.
  bool read_error = false;
  const uint64_t limit = Core_Get_Counter_1Mhz() + 260000000ull;
  while (Tape_Deck.Position < Tape_Deck.Length && Core_Get_Counter_1Mhz() < limit) {
    cpcdriver::Run_Frames(10);
    read_error = read_error || testsupport::Screen_Contains("Read error");
  }
  cpcdriver::Run_Frames(150);
  EXPECT_FALSE(read_error);
  EXPECT_FALSE(testsupport::Screen_Contains("Read error")) << testsupport::Screen_Text();
  // The game's screen has replaced BASIC's.
  EXPECT_FALSE(testsupport::Screen_Contains("Ready")) << testsupport::Screen_Text();
  EXPECT_FALSE(testsupport::Screen_Contains("BASIC 1.1")) << testsupport::Screen_Text();
  EXPECT_FALSE(testsupport::Screen_Contains("Loading")) << testsupport::Screen_Text();
}

INSTANTIATE_TEST_SUITE_P(Kfguns, TapeMachineLoad, testing::Values(Form::Cdt, Form::Wav, Form::CdtAfterTapeCommand),
                         [](const testing::TestParamInfo<Form>& info) { return std::string(Form_Name(info.param)); });

}  // namespace
