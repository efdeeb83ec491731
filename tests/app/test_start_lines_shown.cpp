// What the start-up says before the console can show it (a ROM file of 32 KB, a value
// clamped, an unreadable configuration set aside) reaches the console when it opens, each
// line once and in its style, and a configuration set aside is said in a box too. The
// lines wait in a bounded store: the first ones and the last ones, with a count between.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/base/console.h"
#include "app/ui/menu_ticks.h"
#include "host/backend.h"
#include "tests/app/shell_run_fixture.h"

namespace {

using Log_Run = std::pair<std::string, host::Text_Style>;

std::vector<Log_Run> Console_Runs() {
  host::detail::Control_View view;
  if (!host::detail::Control_Snapshot(Console_Window(), Console_Log_Control, view)) return {};
  return view.runs;
}

size_t Count_Containing(const std::vector<Log_Run>& runs, const std::string& text) {
  size_t n = 0;
  for (const Log_Run& run : runs) n += run.first.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// Every line the program says, as a program without a display prints it.
std::mutex g_said_mutex;
std::vector<std::pair<std::string, bool>> g_said;
void Record_Said(const std::string& text, bool red) {
  std::lock_guard<std::mutex> lock(g_said_mutex);
  g_said.emplace_back(text, red);
}

class StartLinesShown : public apptest::Program_Test {
 protected:
  void SetUp() override {
    Program_Test::SetUp();
    // The program starts without a console window, as on the desktop.
    Console_Close();
    {
      std::lock_guard<std::mutex> lock(g_said_mutex);
      g_said.clear();
    }
    Console_Set_Echo(Record_Said);
  }
  void TearDown() override {
    Console_Set_Echo(nullptr);
    // A console opened takes what is still kept: nothing is left for the next test.
    if (Console_Window() == 0) Console_Open(0);
    Program_Test::TearDown();
  }
  static std::vector<std::pair<std::string, bool>> Said() {
    std::lock_guard<std::mutex> lock(g_said_mutex);
    return g_said;
  }
};

TEST_F(StartLinesShown, TheConsoleOpenedAtStartShowsWhatWasSaidBeforeOnceEachInItsStyle) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  // A system ROM of 32 KB (its image twice): the first 16 KB taken, with a line.
  std::vector<uint8_t> rom = testsupport::Read_File(os);
  ASSERT_EQ(rom.size(), 16384u);
  rom.insert(rom.end(), rom.begin(), rom.end());
  apptest::Write_Bytes(config_ / "ROM" / "os_32k.rom", rom);
  // FRQ_TIMELAPSE above 50 is clamped to 50, with a line.
  apptest::Write_Text(config_ / "Brantlow_Config.txt",
                      "MODELE=2;\nCOUNTRY=0;\nLANGUAGE=1;\nOPEN_CONSOLE=1;\nACTIVE_TIMELAPSE=0;\nFRQ_TIMELAPSE=51;\n"
                      "ROM_SYSTEM=os_32k.rom;\nROM_BASIC=" +
                          basic.string() + ";\nROM_AMSDOS=;\n");
  ASSERT_TRUE(Start());
  ASSERT_NE(Console_Window(), 0) << "OPEN_CONSOLE=1 opens the console at start";
  const std::vector<Log_Run> runs = Console_Runs();
  const std::vector<std::pair<std::string, bool>> said = Said();
  // Up to the console's own opening line, the window holds what was said, in order.
  const std::string opening = "...OUVERTURE MODE CONSOLE... \r\n";
  size_t shown = 0, before = 0;
  while (shown < runs.size() && runs[shown].first != opening) ++shown;
  while (before < said.size() && said[before].first != opening) ++before;
  ASSERT_LT(shown, runs.size());
  ASSERT_LT(before, said.size());
  ASSERT_EQ(shown, before);
  ASSERT_GT(shown, 5u) << "the start-up says more than that before the console opens";
  for (size_t i = 0; i < shown; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].first, said[i].first);
    EXPECT_EQ(runs[i].second.rgb, said[i].second ? 0xFF0000 : 0xE6E6E6) << runs[i].first;
  }
  const std::vector<Log_Run> start(runs.begin(), runs.begin() + static_cast<long>(shown));
  EXPECT_EQ(Count_Containing(start, "os_32k.rom : 32768 octets, seuls les 16384 premiers sont pris"), 1u);
  EXPECT_EQ(Count_Containing(start, "FRQ_TIMELAPSE=51"), 1u);
  EXPECT_EQ(Count_Containing(start, "Création du répertoire DSK :" + (config_ / "DISK").string()), 1u);
  EXPECT_EQ(Count_Containing(runs, "os_32k.rom : 32768 octets"), 1u) << "shown once";
}

TEST_F(StartLinesShown, AnUnreadableConfigurationIsSaidInABoxAndInTheConsoleOpenedLater) {
  apptest::Write_Text(config_ / "Brantlow_Config.txt", "Liste de courses\r\npain;\r\n");
  ASSERT_TRUE(Start());
  // Every setting is back to its default, OPEN_CONSOLE among them.
  EXPECT_EQ(Console_Window(), 0);
  const std::string aside = (config_ / "Brantlow_Config.txt.illisible").string();
  const std::string said = "Fichier de configuration illisible : " + (config_ / "Brantlow_Config.txt").string() +
                           " (aucune clé connue), gardé sous " + aside + " ! Valeurs par défaut";
  size_t boxes = 0;
  for (const auto& box : host::headless::Boxes()) {
    if (box.text.find("gardé sous") == std::string::npos) continue;
    ++boxes;
    EXPECT_EQ(box.text, said);
    EXPECT_EQ(box.caption, "Erreur");
    EXPECT_EQ(box.icon, host::Box_Icon::Error);
  }
  EXPECT_EQ(boxes, 1u);
  // The user opens the console from the menu: the line is there, once, bold and red,
  // before the console's own line.
  ASSERT_TRUE(App_Command(Cmd_Console));
  const std::vector<Log_Run> runs = Console_Runs();
  size_t at = runs.size(), opened = runs.size();
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].first == said + " \r\n") at = i;
    if (runs[i].first == "...Ouverture Console... \r\n") opened = i;
  }
  ASSERT_LT(at, runs.size()) << host::Control_Text(Console_Window(), Console_Log_Control);
  EXPECT_LT(at, opened);
  EXPECT_EQ(Count_Containing(runs, "gardé sous"), 1u);
  EXPECT_TRUE(runs[at].second.bold);
  EXPECT_EQ(runs[at].second.rgb, 0xFF0000);
}

class StartLinesShownBound : public apptest::App_Test {};

// However much is said before the console opens, it shows the first lines and the last
// ones, a line counting those between, within the bounds of lines and of bytes; once
// shown, a console closed again lets lines go as before.
TEST_F(StartLinesShownBound, TheFirstAndTheLastLinesAreKeptWithACountBetween) {
  constexpr size_t Half_Lines = Console_Kept_Lines_Most / 2;
  struct Case {
    const char* name;
    size_t length;  // of each line, its number and line end included
    size_t count;
  };
  const Case cases[] = {
      {"many short lines", 16, 3 * Console_Kept_Lines_Most},
      {"long lines", 1000, 2000},
      {"fewer than the bound", 16, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console_Close();
    Console_Keep_Lines_Until_Open();
    std::vector<Log_Run> said;
    for (size_t i = 0; i < c.count; ++i) {
      std::string text = "Ligne " + std::to_string(i) + " ";
      text.resize(c.length - 2, '.');
      text += "\r\n";
      host::Text_Style style;
      style.bold = i % 2 == 1;
      style.rgb = i % 3 == 0 ? 0xFF0000 : 0xE6E6E6;
      Console_Print(text, style.bold, style.rgb == 0xFF0000);
      said.emplace_back(text, style);
    }
    ASSERT_EQ(Console_Open(0), 1);
    const std::vector<Log_Run> runs = Console_Runs();
    const size_t per_half = std::min(Half_Lines, Console_Kept_Bytes_Most / 2 / c.length);
    const bool all = c.count <= 2 * per_half;
    ASSERT_EQ(runs.size(), all ? c.count : 2 * per_half + 1);
    size_t bytes = 0;
    for (const Log_Run& run : runs) bytes += run.first.size();
    EXPECT_LE(bytes, Console_Kept_Bytes_Most + 64);
    auto same = [](const Log_Run& a, const Log_Run& b) {
      return a.first == b.first && a.second.bold == b.second.bold && a.second.rgb == b.second.rgb;
    };
    if (all) {
      for (size_t i = 0; i < c.count; ++i) EXPECT_TRUE(same(runs[i], said[i])) << i;
      continue;
    }
    for (size_t i = 0; i < per_half; ++i) EXPECT_TRUE(same(runs[i], said[i])) << i;
    EXPECT_EQ(runs[per_half].first,
              ">> Console : " + std::to_string(c.count - 2 * per_half) + " lignes non gardées \r\n");
    for (size_t i = 0; i < per_half; ++i) {
      EXPECT_TRUE(same(runs[per_half + 1 + i], said[c.count - per_half + i])) << i;
    }
  }
  // Shown once: a console closed again lets its lines go, as it always did.
  Console_Close();
  Console_Print("perdu\r\n");
  Console_Open(0);
  EXPECT_EQ(Log().find("perdu"), std::string::npos);
}

}  // namespace
