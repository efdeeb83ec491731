// REC on a write-protected tape records nothing, and says so where the user looks: a
// console line and a box naming the menu item that lifts the protection. Without the
// protection REC records, and nothing is said.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config/settings.h"
#include "app/machine/tape_transport.h"
#include "app/machine/window_services.h"
#include "app/media/media.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "app/ui/toolbar.h"
#include "core/Core.h"
#include "host/host.h"
#include "tests/app/disk_write_fixture.h"
#include "tests/app/wav_file.h"

namespace {

// Gives each test a fixture whose teardown also clears the tape state the REC cases leave behind.
class ProtectedTapeSaid : public diskwritetest::Disk_Window_Test {
 protected:
  void TearDown() override {
    // Ejecting the core's tape and zeroing the app's tape flags and file setting comes before the
    // base teardown, so no loaded or recording tape carries over into a later test.
    Core_Tape_Eject();
    Tape_Loaded = Tape_Play_State = Tape_Rec_State = 0;
    Tape_Save_Pending = 0;
    Setting_File_Tape.clear();
    Disk_Window_Test::TearDown();
  }
};

// One REC attempt: protection goes to Setting_Protected_Tape and language to Setting_Language; a
// null box means REC must record and say nothing.
struct Case {
  uint32_t protection;
  uint8_t language;
  const char* box;  // words the box holds, none when nothing is said
};

TEST_F(ProtectedTapeSaid, RecOnAProtectedTapeIsRefusedWithALineAndABox) {
  const auto tape = root_ / "bande.wav";
  // A short 8-bit mono WAV of 3000 equal samples, enough for the tape command to load it.
  apptest::Write_Bytes(tape, apptest::Wav_8_Bit_Mono(std::vector<uint8_t>(3000, 0x58)));
  const Case cases[] = {
      {1, 0, "protégée en écriture"},
      {1, 1, "write-protected"},
      {0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("protection " + std::to_string(c.protection) + ", language " + std::to_string(c.language));
    Setting_Language = c.language;
    Setting_Protected_Tape = c.protection;
    // The answer is queued before the Tape command, so the file dialog that command opens picks
    // this file.
    host::headless::Answer_File_Dialogs({tape});
    host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Tape);
    ASSERT_EQ(Tape_Loaded, 1u);
    Clear_Log();
    // Counting boxes before REC lets the check see only the box REC itself adds.
    const size_t boxes = host::headless::Boxes().size();
    host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Rec);
    TapeInfo deck{};
    Core_Tape_Info(&deck);
    if (c.box == nullptr) {
      EXPECT_EQ(Tape_Rec_State, 1u);
      EXPECT_NE(deck.Record, 0);
      EXPECT_EQ(host::headless::Boxes().size(), boxes);
      EXPECT_EQ(Log().find("protégée"), std::string::npos) << Log();
      // Stops the recording before the eject, so the next case starts from a stopped deck.
      host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Stop);
    } else {
      EXPECT_EQ(Tape_Rec_State, 0u);
      EXPECT_EQ(deck.Record, 0);
      ASSERT_EQ(host::headless::Boxes().size(), boxes + 1);
      EXPECT_NE(host::headless::Boxes().back().text.find(c.box), std::string::npos) << host::headless::Boxes().back().text;
      EXPECT_NE(Log().find("Cassette protégée en écriture : REC refusé, rien n'est enregistré : " + tape.string()),
                std::string::npos)
          << Log();
    }
    // Each case ejects its tape, so the next one loads it afresh under its own protection and
    // language.
    host::headless::Menu_Command(App_Main_Window, Cmd_Eject_Tape);
  }
}

}  // namespace
