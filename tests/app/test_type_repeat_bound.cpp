// A key typed again waits for the firmware to read the keyboard after its release, and
// no longer than a few frames: a script types a doubled letter whole where BASIC scans
// the keyboard, and still ends where a program has stopped scanning it (interrupts off,
// the processor halted).

#include <gtest/gtest.h>

#include <string>

#include "tests/app/csl_fixture.h"

namespace {

class TypeRepeatBound : public apptest::Csl_Test {};

TEST_F(TypeRepeatBound, ADoubledLetterIsTypedWhereTheKeyboardIsScannedAndEndsWhereItIsNot) {
  CSL_REQUIRE_6128();
  // BASIC's prompt scans the keyboard: both letters arrive.
  ASSERT_TRUE(Run("scanned", "csl_version 1.0\nkey_output 'AA'\n", 60000)) << Log();
  EXPECT_EQ(CSL_Last_Script_Result.load(), 1);
  EXPECT_EQ(CSL_Last_Script_Faults.load(), 0);
  EXPECT_TRUE(Until([&] { return Has_Row("AA") || Has_Row("AA?"); }, 5000)) << Screen();
  // DI, HALT: no interrupt, no keyboard scan ever again.
  ASSERT_TRUE(Run("halted",
                  "csl_version 1.0\nkey_output '\\(ESC)POKE &9000,&F3:POKE &9001,&76:CALL &9000\\(RET)'\n"
                  "wait 1000000\nkey_output 'AA'\n",
                  60000))
      << Log();
  EXPECT_EQ(CSL_Last_Script_Result.load(), 1);
  EXPECT_EQ(CSL_Last_Script_Faults.load(), 0);
}

}  // namespace
