// The terminal the program was started from closes (SIGHUP): the program ends as its
// close box ends it, writing back what it holds, instead of dying with it.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "tests/desktop/desktop_fixture.h"

namespace {

using namespace desktop;
namespace fs = std::filesystem;

class DataKeptDisks : public Desktop_Program_Test {};

TEST_F(DataKeptDisks, HangUpClosesLikeTheWindowAndWritesBack) {
  Start_Program();
  ASSERT_FALSE(window_.empty());
  ASSERT_TRUE(Screen_Shows_Row("Ready")) << Joined(text_);
  fs::remove(Config_File());
  ASSERT_EQ(::kill(program_.Pid(), SIGHUP), 0);
  const auto status = program_.Wait(20000);
  ASSERT_TRUE(status) << "the program did not end after SIGHUP";
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(fs::exists(Config_File())) << Read_Text(dir_ / "brantlow.log");
}

}  // namespace
