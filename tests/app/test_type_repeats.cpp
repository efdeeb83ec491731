// Typed text keeps its repeated characters: a key typed again is pressed only once a
// keyboard scan has seen it let go, so "1000 2000" typed by character at the shortest
// key times reaches the screen whole on the French host layout (whose digits are shifted
// keys, held a little longer by the keyboard) as on the UK and US ones.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/app/typing_fixture.h"
#include "tests/support/env_kept.h"

namespace {

class TypeRepeats : public apptest::Machine_Test, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    Machine_Test::SetUp();
    layout_.emplace("CPC_KEYBOARD_LAYOUT", std::to_string(GetParam()));
  }
  void TearDown() override {
    Machine_Test::TearDown();
    layout_.reset();
  }
  std::optional<testsupport::Env_Kept> layout_;
};

TEST_P(TypeRepeats, RepeatedDigitsAreAllTyped) {
  if (!Start_6128()) GTEST_SKIP() << "no 6128 ROMs (test data or the build's shipped ROMs)";
  ASSERT_TRUE(Screen_Shows("Ready")) << Screen();
  // Real time: the waits then end on time, not late by a host round at full speed.
  Sync_Speed_Enabled.store(1);
  // Held and let go for two frames and three frames, as short as a key is seen at all.
  struct Case {
    const char* text;
    uint64_t key_us;
  } cases[] = {{"1000 2000", 40000}, {"3355 aAa", 60000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(On_Worker([c] { Emu_Type_Text_With_Keys_By_Character(c.text, c.key_us, c.key_us, c.key_us); }));
    ASSERT_TRUE(Workers_Done());
    // The cursor after the text reads as "?".
    EXPECT_TRUE(Until([&] { return Has_Row(c.text) || Has_Row(std::string(c.text) + "?"); }, 5000)) << Screen();
    // The line goes: the next text starts on an empty one.
    ASSERT_TRUE(On_Worker([] { Emu_Type_Text_With_Keys("\\(ESC)", 60000, 60000, 60000); }));
    ASSERT_TRUE(Workers_Done());
  }
}

std::string Layout_Name(const ::testing::TestParamInfo<int>& info) {
  static const char* const names[] = {"French", "UK", "US"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Layouts, TypeRepeats, ::testing::Values(0, 1, 2), Layout_Name);

}  // namespace
