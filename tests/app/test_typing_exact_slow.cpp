// The whole table of typing by character: four host layouts, four speeds, each way of
// typing Shift with its key, and the machine held up by three frames now and then.

#include <gtest/gtest.h>

#include "tests/app/typing_exact.h"

namespace {

using namespace apptest;

class TypingExactAll : public Typing_Exact_Test {};

TEST_P(TypingExactAll, EveryCharacterArrivesOnceAsTyped) { Check(GetParam()); }

std::vector<Typing_Case> All_Cases() {
  std::vector<Typing_Case> cases;
  const Typing_Layout layouts[] = {{"gb", 1}, {"us", 2}, {"fr", 0}, {"de", 5}};
  const uint64_t periods[] = {40000, 80000, 160000, 300000};
  const Modifier_Style styles[] = {Modifier_Style::Together, Modifier_Style::Released_First,
                                   Modifier_Style::Released_After, Modifier_Style::Auto_Repeat};
  for (const auto& layout : layouts) {
    for (const uint64_t period : periods) {
      for (const auto style : styles) {
        cases.push_back({layout, period, style, 0});
        if (style == Modifier_Style::Together) cases.push_back({layout, period, style, 5});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, TypingExactAll, ::testing::ValuesIn(All_Cases()), Case_Name);

}  // namespace
