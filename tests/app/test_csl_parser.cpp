// Script lines read into a command and its arguments: the command table, the word that
// names a command (only a whole word, in any case), the arguments with their blanks,
// apostrophes and tabs, and every line of the Shaker test scripts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/machine/type_text.h"
#include "app/script/csl_parser.h"
#include "tests/support/testdata.h"

namespace {

TEST(CslParser, CommandTableNamesEachIdOnceInOrderAndEndsWithTheMarker) {
  std::set<std::string> names;
  for (size_t i = 0; i + 1 < Csl_Command_Count; ++i) {
    EXPECT_EQ(Csl_Command_Table[i].Id, i + 1);
    EXPECT_TRUE(names.insert(Csl_Command_Table[i].Name).second) << Csl_Command_Table[i].Name;
    // Each name, alone on a line, reads back as its own id.
    std::string a, b, c;
    EXPECT_EQ(CSL_Parse_Line(Csl_Command_Table[i].Name, a, b, c), i + 1) << Csl_Command_Table[i].Name;
  }
  EXPECT_EQ(Csl_Command_Table[Csl_Command_Count - 1].Id, 0);
  EXPECT_STREQ(Csl_Command_Table[Csl_Command_Count - 1].Name, "");
}

struct Parse_Case {
  const char* line;
  uint16_t id;
  const char* a1;
  const char* a2;
  const char* a3;
};

class CslParserLines : public testing::TestWithParam<Parse_Case> {};

TEST_P(CslParserLines, GiveTheCommandAndItsArguments) {
  const Parse_Case& c = GetParam();
  std::string a1 = "stale", a2 = "stale", a3 = "stale";
  EXPECT_EQ(CSL_Parse_Line(c.line, a1, a2, a3), c.id);
  EXPECT_EQ(a1, c.a1);
  EXPECT_EQ(a2, c.a2);
  EXPECT_EQ(a3, c.a3);
}

INSTANTIATE_TEST_SUITE_P(
    CslParser, CslParserLines,
    testing::Values(
        // Capitals select the same command; the arguments keep theirs.
        Parse_Case{"DISK_INSERT 'Shaker26.DSK'", 3, "Shaker26.DSK", "", ""},
        Parse_Case{"Key_Output 'RUN\"KFGUNS\\(RET)'", 13, "RUN\"KFGUNS\\(RET)", "", ""},
        // A table name at the start of a longer word, or inside an argument, selects nothing.
        Parse_Case{"WAIT_DRIVEONOFF x", 16, "x", "", ""},
        Parse_Case{"wait_vsyncoffon", 17, "", "", ""},
        Parse_Case{"wait_ssm0000", 24, "", "", ""},
        Parse_Case{"disk_insert reset.dsk", 3, "reset.dsk", "", ""},
        Parse_Case{"waiting 100", 0, "", "", ""},
        Parse_Case{"csl_version 1.0", 0, "", "", ""},
        Parse_Case{"", 0, "", "", ""},
        Parse_Case{"     ", 0, "", "", ""},
        // Leading blanks go; a word followed by nothing, or by one blank, has no argument.
        Parse_Case{"   reset soft", 1, "soft", "", ""},
        Parse_Case{"reset", 1, "", "", ""},
        Parse_Case{"reset ", 1, "", "", ""},
        // Blanks are not merged: two before a number make the first argument empty.
        Parse_Case{"wait  3000", 15, "", "3000", ""},
        Parse_Case{"key_delay 1  3 4", 12, "1", "", "3"},
        // A quoted argument keeps its blanks; the next one follows the blank after it.
        Parse_Case{"disk_insert 'my disk.dsk' b", 3, "my disk.dsk", "b", ""},
        Parse_Case{"disk_insert 'a b'x c", 3, "a b", "c", ""},
        // An apostrophe without its partner runs to the end of the line.
        Parse_Case{"key_output 'RUN x", 13, "RUN x", "", ""},
        // Apostrophes inside a word and tabs in any argument disappear.
        Parse_Case{"disk_insert it's.dsk", 3, "its.dsk", "", ""},
        Parse_Case{"rom_config\tu", 0, "", "", ""},
        Parse_Case{"rom_config u\t 7\t ama\tsdos.rom\t", 29, "u", "7", "amasdos.rom"},
        Parse_Case{"wait 800000\t\t\t", 15, "800000", "", ""},
        // A fourth argument and later ones are ignored.
        Parse_Case{"key_delay 1 2 3 4 5", 12, "1", "2", "3"}));

TEST(CslParser, CommandTextDropsTheCarriageReturnAndTheComment) {
  EXPECT_EQ(CSL_Command_Text("wait 800000\t\t; fin 1er ecran\r"), "wait 800000\t\t");
  EXPECT_EQ(CSL_Command_Text("; comment"), "");
  EXPECT_EQ(CSL_Command_Text("reset\r"), "reset");
}

TEST(CslParser, NumbersAreDigitsOnly) {
  EXPECT_TRUE(CSL_Is_Number("0"));
  EXPECT_TRUE(CSL_Is_Number("3000000"));
  EXPECT_FALSE(CSL_Is_Number(""));
  EXPECT_FALSE(CSL_Is_Number("-1"));
  EXPECT_FALSE(CSL_Is_Number("abc"));
  EXPECT_FALSE(CSL_Is_Number("12 "));
}

TEST(CslParser, KeyTokensAreTheTwentySixOfTheLanguage) {
  EXPECT_STREQ(Key_Token_Table[0].Token, "\\(RET)");
  EXPECT_EQ(Key_Token_Table[0].Code, 13);
  EXPECT_STREQ(Key_Token_Table[13].Token, "\\(FN0)");
  EXPECT_EQ(Key_Token_Table[22].Code, 105);
  EXPECT_STREQ(Key_Token_Table[23].Token, "\\(ENT)");
  EXPECT_EQ(Key_Token_Table[23].Extended, 1u);
  EXPECT_STREQ(Key_Token_Table[25].Token, "\\(')");
  EXPECT_EQ(Key_Token_Table[25].Is_Virtual_Key, 0u);
}

TEST(CslParser, EveryLineOfTheShakerScriptsIsACommentOrACommand) {
  CPC_REQUIRE_TESTDATA(folder, "media/shaker-csl");
  size_t scripts = 0, commands = 0, misspelt = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().extension() != ".CSL" && entry.path().extension() != ".csl") continue;
    ++scripts;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string line;
    bool version = false;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      const std::string text = CSL_Command_Text(line);
      if (text.find_first_not_of(" \t") == std::string::npos) continue;
      SCOPED_TRACE(entry.path().filename().string() + ":" + std::to_string(number) + ": " + text);
      if (!version) {
        // The first command text is the version line.
        EXPECT_EQ(text.rfind("csl_version ", 0), 0u);
        version = true;
        continue;
      }
      std::string a1, a2, a3;
      const uint16_t id = CSL_Parse_Line(text, a1, a2, a3);
      // One line of the suite misspells its command: the runner passes over it.
      if (entry.path().filename() == "SHAKE26C-2.CSL" && text.rfind("cls_load ", 0) == 0) {
        EXPECT_EQ(id, 0);
        ++misspelt;
        continue;
      }
      EXPECT_NE(id, 0);
      // Waits carry a number; scripts and disks a name.
      if (id == Csl_Wait) {
        EXPECT_TRUE(CSL_Is_Number(a1)) << a1;
      }
      if (id == Csl_Disk_Insert || id == Csl_Csl_Load) {
        EXPECT_FALSE(a1.empty());
      }
      ++commands;
    }
    EXPECT_TRUE(version);
  }
  EXPECT_EQ(scripts, 25u);
  EXPECT_EQ(misspelt, 1u);
  EXPECT_GT(commands, 1000u);
}

}  // namespace
