// Every character typed at the prompt arrives once as typed, by character, whatever the
// host layout, the speed and the order of Shift and key: a part of the whole table, one
// case of each kind (the whole table runs with the slow tests).

#include <gtest/gtest.h>

#include "tests/app/typing_exact.h"

namespace {

using namespace apptest;

class TypingExact : public Typing_Exact_Test {};

TEST_P(TypingExact, EveryCharacterArrivesOnceAsTyped) { Check(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Layouts, TypingExact,
                         ::testing::Values(Typing_Case{{"gb", 1}, 80000, Modifier_Style::Together, 0},
                                           Typing_Case{{"gb", 1}, 40000, Modifier_Style::Released_First, 7},
                                           Typing_Case{{"us", 2}, 160000, Modifier_Style::Released_After, 0},
                                           Typing_Case{{"fr", 0}, 80000, Modifier_Style::Auto_Repeat, 0},
                                           Typing_Case{{"de", 5}, 40000, Modifier_Style::Together, 5}),
                         Case_Name);

}  // namespace
