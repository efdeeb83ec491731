// The desktop program driven as a user would from outside: started with a tape and
// "--autorun" it loads Kung Fu Guns from the cassette and starts it by itself; a text
// file holding a BASIC program, dropped on its window, is typed into the machine and
// LIST shows the program. Minutes of emulated tape at real speed: the slow suite.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/desktop/desktop_fixture.h"

namespace {

using namespace desktop;

class DesktopCommandLine : public Desktop_Program_Test {};

std::string Trimmed(const std::string& row) {
  const auto first = row.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : row.substr(first, row.find_last_not_of(' ') - first + 1);
}

bool Any_Row_Holds(const std::vector<std::string>& rows, const std::string& text) {
  for (const auto& r : rows) {
    if (r.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(DesktopCommandLine, TapeWithAutorunLoadsAndStartsTheGame) {
  const fs::path cdt = testsupport::TestData_Path("media/kfguns.cdt");
  if (!fs::exists(cdt)) GTEST_SKIP() << "test data missing: " << cdt.string();
  Start_Program({"--file=" + cdt.string(), "--autorun"});
  ASSERT_FALSE(window_.empty());
  // Typed by the program itself: the tape chosen, RUN and a quote, then RETURN for the
  // firmware's "any key", with PLAY pressed.
  ASSERT_TRUE(Screen_Shows_Row("|TAPE", 60)) << Joined(text_);
  ASSERT_TRUE(Screen_Shows_Row("RUN\"", 60)) << Joined(text_);
  ASSERT_TRUE(Screen_Contains("Loading KFGUNS", 120)) << Joined(text_);
  // The whole cassette plays; then the game's screen replaces BASIC's.
  bool read_error = false;
  const bool started = Screen_Until(
      [&](const std::vector<std::string>& rows) {
        read_error = read_error || Any_Row_Holds(rows, "Read error");
        return !Any_Row_Holds(rows, "Loading") && !Any_Row_Holds(rows, "Ready") && !Any_Row_Holds(rows, "RUN\"");
      },
      600);
  EXPECT_TRUE(started) << Joined(text_);
  EXPECT_FALSE(read_error);
  if (started && shot_) Write_Png(*shot_, dir_ / "game.png");
}

TEST_F(DesktopCommandLine, DroppedTextFileIsTypedInAndListShowsIt) {
  Start_Program();
  ASSERT_FALSE(window_.empty());
  ASSERT_TRUE(Screen_Shows_Row("Ready")) << Joined(text_);
  const fs::path program = dir_ / "FILE" / "hello.txt";
  ASSERT_TRUE(Write(program, {'1', '0', ' ', 'P', 'R', 'I', 'N', 'T', ' ', '"', 'H', 'I', '"', '\n',
                              '2', '0', ' ', 'P', 'R', 'I', 'N', 'T', ' ', '6', '*', '7', '\n'}));
  ASSERT_TRUE(shot_);
  // In the middle of the picture.
  ASSERT_TRUE(Drop_Files(x_, window_, shot_->width / 2, shot_->height / 2, {program}));
  ASSERT_TRUE(Screen_Shows_Row("20 PRINT 6*7", 60)) << Joined(text_);
  ASSERT_TRUE(Focus(window_));
  ASSERT_TRUE(Type_Into_Machine("list"));
  ASSERT_TRUE(Return_Until(
      [](const std::vector<std::string>& rows) {
        for (size_t i = 0; i + 3 < rows.size(); ++i) {
          if (rows[i].find("list") != std::string::npos && Trimmed(rows[i + 1]) == "10 PRINT \"HI\"" &&
              Trimmed(rows[i + 2]) == "20 PRINT 6*7" && Trimmed(rows[i + 3]) == "Ready") {
            return true;
          }
        }
        return false;
      }))
      << Joined(text_);
}

}  // namespace
