// The tape counter's text, winding from the toolbar's transport in 50 ms steps until the
// tape's ends, and the front end's copies of the drives and the deck.

#include <gtest/gtest.h>

#include "app/config/settings.h"
#include "app/machine/tape_transport.h"
#include "app/media/media.h"
#include "app/ui/toolbar.h"
#include "core/Core.h"
#include "tests/app/app_fixture.h"
#include "tests/support/testdata.h"

namespace {

TEST(TapeTransport, CounterTextPadsToThreeDigits) {
  struct Case {
    uint16_t position, length;
    const char* name;
    const char* text;
  } cases[] = {
      {7, 120, "", "007/120\r\n"},
      {0, 5, "????????", "000/005\r\n????????"},
      {45, 1000, "KFGUNS", "045/1000\r\nKFGUNS"},
      {120, 120, "A", "120/120\r\nA"},
  };
  // Position and length are zero-padded to three digits, while a longer length such as 1000 keeps
  // all four. CR LF and the name follow.
  for (const Case& c : cases) EXPECT_EQ(Tape_Counter_Text(c.position, c.length, c.name), c.text);
}

class TapeTransport_Deck : public apptest::App_Test {
 protected:
  void TearDown() override {
    // The wind states and the divider are cleared so no winding carries into the next test. Then
    // the deck is emptied and the front end's copy is refreshed.
    Tape_Fast_Forward_State = Tape_Rewind_State = 0;
    Tape_Wind_Divider = 0;
    Core_Tape_Eject();
    Emu_Refresh_Tape_Info();
    Core_Disk_Eject(0);
    App_Test::TearDown();
  }
  // Each call asks the core's counter for its position. The 13-character text buffer is filled but
  // not used.
  uint16_t Position() {
    uint16_t position = 0, length = 0;
    char16_t text[13] = {};
    Core_Tape_Info_Counter(&position, &length, text);
    return position;
  }
  uint16_t Length() {
    uint16_t position = 0, length = 0;
    char16_t text[13] = {};
    Core_Tape_Info_Counter(&position, &length, text);
    return length;
  }
};
using TapeTransportDeck = TapeTransport_Deck;

TEST_F(TapeTransportDeck, WindingStepsEveryFifthTickAndStopsAtTheEnds) {
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  ASSERT_EQ(File_Load_Tape(cdt), 1);
  ASSERT_GT(Length(), 2);
  Tape_Fast_Forward_State = 1;
  // Winding moves one counter step per five ticks, so the first four ticks leave the position at
  // 0.
  for (int i = 0; i < 4; ++i) Emu_Tape_Transport_Tick();
  EXPECT_EQ(Position(), 0);
  Emu_Tape_Transport_Tick();
  EXPECT_EQ(Position(), 1) << "one step every 250 ms";
  int ticks = 5;
  // Capped at 100000 ticks. Each step takes 5 ticks and winding stops on the step that reaches the
  // end, so the ticks come to 5 times the length.
  while (Tape_Fast_Forward_State == 1 && ticks < 100000) {
    Emu_Tape_Transport_Tick();
    ++ticks;
  }
  EXPECT_EQ(Tape_Fast_Forward_State, 0u);
  EXPECT_EQ(Position(), Length());
  EXPECT_EQ(ticks, 5 * Length()) << "stopped on the step that reached the end";
  // The first nine characters of the shown counter match the text for the end position.
  EXPECT_EQ(Tape_Counter_Shown().substr(0, 9),
            Tape_Counter_Text(Length(), Length(), "").substr(0, 9));

  Tape_Rewind_State = 1;
  // Rewind shares the running tick count under a cap of 200000 and must stop by itself at 0.
  while (Tape_Rewind_State == 1 && ticks < 200000) {
    Emu_Tape_Transport_Tick();
    ++ticks;
  }
  EXPECT_EQ(Tape_Rewind_State, 0u);
  EXPECT_EQ(Position(), 0);
  // Stopped, nothing moves.
  Emu_Tape_Transport_Tick();
  EXPECT_EQ(Position(), 0);
  EXPECT_EQ(Tape_Counter_Shown().rfind("000/", 0), 0u);
}

TEST_F(TapeTransportDeck, CopiesFollowWhatTheCoreHolds) {
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  ASSERT_EQ(File_Load_Tape(cdt), 1);
  ASSERT_EQ(File_Load_Disk(0, 1, dsk), 1);
  // The values the core reported are kept, then the front end's copies are blanked, so the refresh
  // has to fetch them again.
  const uint8_t tracks = Drive_Info_Tracks[0];
  const uint32_t size = Drive_Image_Buffer_Size[0];
  Drive_Info_Tracks[0] = 0;
  Drive_Image_Buffer_Size[0] = 0;
  Drive_File_Path[0].clear();
  Tape_Loaded = 0;
  Emu_Refresh_Drive_Info(0);
  Emu_Refresh_Tape_Info();
  EXPECT_EQ(Drive_Info_Tracks[0], tracks);
  EXPECT_EQ(Drive_Image_Buffer_Size[0], size);
  EXPECT_EQ(Drive_File_Path[0], dsk.string());
  EXPECT_EQ(Tape_Loaded, 1u);
  EXPECT_NE(Tape_Image_Buffer, nullptr);
  // Emptied: no name or size stays behind for a restart to reload.
  Core_Disk_Eject(0);
  Core_Tape_Eject();
  Emu_Refresh_Drive_Info(0);
  Emu_Refresh_Tape_Info();
  EXPECT_EQ(Drive_Image_Buffer[0], nullptr);
  EXPECT_EQ(Drive_Image_Buffer_Size[0], 0u);
  EXPECT_TRUE(Drive_File_Path[0].empty());
  EXPECT_EQ(Tape_Loaded, 0u);
}

}  // namespace
