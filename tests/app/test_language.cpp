// The program started with LANGUAGE 0 (French) or 1 (English): the window title, the
// menu bar, the toolbar tips and the status bar read in that language, except the
// popup titles that both menus share.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "app/ui/toolbar.h"
#include "host/backend.h"
#include "host/host.h"
#include "tests/app/shell_run_fixture.h"

namespace {

// One row per language: the title, the tools tip and the lines part are checked as prefixes, while
// the popup titles must match exactly and in order.
struct Language_Case {
  uint8_t language;
  const char* title_start;
  std::vector<std::string> popup_titles;
  // A sample of menu items: command, text.
  std::vector<std::pair<int, std::string>> items;
  const char* tools_tip_start;
  const char* lines_part_start;
};

const Language_Case Cases[] = {
    {0,
     "Brantlow - Emulateur Amstrad CPC v",
     {"Tape", "Floppy_A", "Outils", "Volume", "Floppy_B", "CSL", "SNA", "Cartouche"},
     {{32820, "Mode Console"}, {32817, "Test instructions CPU"}, {32835, "Insérer Cassette vierge"},
      {32869, "Enregistre Snapshot"}, {32864, "Création CSL"}},
     "Outils :",
     "Lignes : "},
    {1,
     "Brantlow - Amstrad CPC emulator v",
     {"Tape", "Floppy", "Outils", "Volume", "Floppy_B", "CSL", "SNA", "Cartouche"},
     {{32820, "Console Mode"}, {32817, "Test CPU instructions"}, {32835, "Insert Blank Tape"},
      {32869, "Save Snapshot"}, {32864, "Create CSL"}},
     "Tools:",
     "Lines  : "},
};

class ProgramLanguage : public apptest::Program_Test, public ::testing::WithParamInterface<Language_Case> {
 protected:
  // Write_6128_Config reports whether the ROMs were found; without them SetUp returns early and
  // the test skips on have_roms_. The config text must contain "LANGUAGE=1;", or find gives npos
  // and replace throws std::out_of_range; for the English row the text is written back unchanged.
  void SetUp() override {
    Program_Test::SetUp();
    have_roms_ = Write_6128_Config();
    if (!have_roms_) return;
    // The configuration names English; the French row says so instead.
    std::string text = apptest::Read_Text(config_ / "Brantlow_Config.txt");
    const std::string key = "LANGUAGE=1;";
    text.replace(text.find(key), key.size(), "LANGUAGE=" + std::to_string(GetParam().language) + ";");
    apptest::Write_Text(config_ / "Brantlow_Config.txt", text);
  }
  // rfind with position 0 only tries a match at the start, so for example "Tools: x" starts with
  // "Tools:" but "x Tools:" does not; an empty start always matches.
  static bool Starts_With(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
  bool have_roms_ = false;
};

TEST_P(ProgramLanguage, WindowMenusTipsAndStatusBarReadInTheChosenLanguage) {
  if (!have_roms_) GTEST_SKIP() << "no 6128 ROMs";
  const Language_Case& c = GetParam();
  ASSERT_TRUE(Start());
  const host::Window w = App_Main_Window;
  EXPECT_TRUE(Starts_With(host::Window_Title(w), c.title_start)) << host::Window_Title(w);

  // The snapshot is taken once after Start, so the menu is checked as first built.
  host::detail::Window_View view;
  ASSERT_TRUE(host::detail::Window_Snapshot(w, view));
  std::vector<std::string> titles;
  for (const auto& popup : view.menu.popups) titles.push_back(popup.title);
  EXPECT_EQ(titles, c.popup_titles);
  for (const auto& [command, text] : c.items) {
    const auto* item = view.menu.Find(command);
    ASSERT_NE(item, nullptr) << command;
    EXPECT_EQ(item->text, text);
  }

  const std::string tip = host::Toolbar_Tip(w, Main_Toolbar_Id, Cmd_Tools);
  EXPECT_TRUE(Starts_With(tip, c.tools_tip_start)) << tip;

  // The status bar's texts come with the rate measure of the running machine.
  std::string lines_part;
  // Each try moves headless time on by 750 and pumps events, then scans status parts 0 to 3 for
  // one containing "312". A later part overwrites an earlier one, and the loop ends once some part
  // has matched.
  EXPECT_TRUE(Eventually([&] {
    host::headless::Advance_Time(750);
    host::Pump();
    for (int part = 0; part < 4; ++part) {
      const std::string text = host::Status_Text(w, Main_Status_Id, part);
      if (text.find("312") != std::string::npos) lines_part = text;
    }
    return !lines_part.empty();
  }));
  EXPECT_TRUE(Starts_With(lines_part, c.lines_part_start)) << lines_part;
}

// Any language other than 0 is named English, so the two rows give the instance names French and
// English.
INSTANTIATE_TEST_SUITE_P(FrenchAndEnglish, ProgramLanguage, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Language_Case>& info) {
                           return info.param.language == 0 ? std::string("French") : std::string("English");
                         });

}  // namespace
