// The cassette deck inside the running 6128: the firmware saves onto a blank tape
// through the PPI's write level and the motor line, and loads back what it saved.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/media/tape.h"
#include "tests/core/machine/machine_fixture.h"
#include "tests/support/media_kept.h"

namespace {

class TapeMachine : public ::testing::Test {
  testsupport::Media_Kept media_;
};

using machinetest::Run_Until_Line_After;
using machinetest::Run_Until_Screen_Shows;
using machinetest::Type;

std::string Trimmed(const std::string& label) {
  std::string s(label.c_str());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Waits for the firmware's "press a key" prompt of a cassette command, then presses Return.
void Answer_Prompt(const std::string& prompt) {
  ASSERT_GT(Run_Until_Screen_Shows({prompt}, 5.0), 0.0) << testsupport::Screen_Text();
  Type("\n");
}

TEST_F(TapeMachine, SaveOntoABlankTapeGivesOneGoodFileThatLoadsBack) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  ASSERT_TRUE(machinetest::Boot("roms/os6128_en.rom", "roms/basic11_en.rom", 2, 0));
  ASSERT_GT(Run_Until_Screen_Shows({"Ready"}, 3.0), 0.0);

  static TapeLoadRequest request;
  static TapeInfo info;
  request = TapeLoadRequest{};
  std::memcpy(request.File_Name, u"blank.wav", sizeof u"blank.wav");
  ASSERT_TRUE(Core_Tape_Create_Blank(&request, &info));
  Core_Tape_Init_PLAY(1);
  Core_Tape_REC_ON();
  Core_Tape_PLAY_ON();

  Type("10 PRINT \"TAPE OK\"\n");
  Type("SAVE\"T\"\n");
  Answer_Prompt("Press REC and PLAY");
  ASSERT_TRUE(Run_Until_Line_After("Saving T block 1", "Ready", 30.0)) << testsupport::Screen_Text();
  Core_Tape_STOP();

  const TapeAnalysis& a = Tape_Deck.Analysis;
  ASSERT_EQ(a.Files.size(), 1u);
  EXPECT_EQ(Trimmed(a.Blocks[0].Label), "T");
  EXPECT_TRUE(a.Blocks[1].Label.empty());
  ASSERT_FALSE(a.Record_Good.empty());
  for (uint8_t good : a.Record_Good) EXPECT_EQ(good, 1u);

  // Back to the start of the tape, no program, and LOAD".
  Type("NEW\n");
  Core_Tape_Init_PLAY(1);
  Core_Tape_PLAY_ON();
  Type("CLS:LOAD\"\n");
  Answer_Prompt("Press PLAY then any key");
  ASSERT_TRUE(Run_Until_Line_After("Loading T block 1", "Ready", 30.0)) << testsupport::Screen_Text();
  EXPECT_FALSE(testsupport::Screen_Contains("Read error"));
  Type("CLS:RUN\n");
  EXPECT_GT(Run_Until_Screen_Shows({"TAPE OK"}, 3.0), 0.0) << testsupport::Screen_Text();
}

}  // namespace
