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
  Expect_Signal_Closes_Like_The_Window(SIGHUP, "SIGHUP");
}

// A logout sends TERM and HUP together: one close, not an end without it.
TEST_F(DataKeptDisks, SignalsCloseOnceWhenTermAndHangUpComeTogether) {
  Expect_Signal_Closes_Like_The_Window(SIGTERM, "SIGTERM then SIGHUP", SIGHUP);
}

}  // namespace
