// The control panel's sound rate field: a rate typed there is taken at Valider, or
// refused with a box that says why; it is never dropped without a word.

#include <gtest/gtest.h>

#include <string>

#include "app/config/config.h"
#include "app/config/settings.h"
#include "app/debug/control_panel.h"
#include "app/media/config_load.h"
#include "tests/app/panel_fixture.h"

namespace {

class SmallWaysOutPanelFrequency : public apptest::Panel_Test {};

TEST_F(SmallWaysOutPanelFrequency, ATypedRateIsTakenOrRefusedWithABox) {
  struct Case {
    const char* typed;
    bool taken;
  };
  const Case cases[] = {
      {"44100", true}, {"31250", true}, {"125000", true}, {"10", false},
      {"125001", false}, {"abc", false}, {"", false},     {"-44100", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed '") + c.typed + "'");
    Setting_Frq_Sound = 62500;
    const size_t boxes = Box_Texts().size();
    bool stayed_open = false;
    const int closed = Run_Panel([&](host::Window d) {
      ASSERT_TRUE(host::headless::Type(d, Panel_Sound_Frequency, c.typed));
      host::headless::Click(d, Panel_Confirm);
      // Refused, the panel stays open with the text as typed, for the user to mend.
      stayed_open = Text(Panel_Sound_Frequency) == c.typed && host::Window_Exists(d);
      if (!c.taken) host::headless::Click(d, Panel_Cancel);
    });
    if (c.taken) {
      EXPECT_EQ(closed, Panel_Confirm);
      EXPECT_EQ(Setting_Frq_Sound, std::stoul(c.typed));
      EXPECT_EQ(Box_Texts().size(), boxes);
      // What Valider wrote reads back at the next start.
      Clear_Log();
      Setting_Frq_Sound = 62500;
      ASSERT_EQ(Config_Read_File(), 1);
      EXPECT_EQ(Setting_Frq_Sound, std::stoul(c.typed));
      EXPECT_EQ(Log().find(" incorrect"), std::string::npos) << Log();
    } else {
      EXPECT_TRUE(stayed_open);
      EXPECT_EQ(closed, Panel_Cancel);
      EXPECT_EQ(Setting_Frq_Sound, 62500u);
      ASSERT_EQ(Box_Texts().size(), boxes + 1);
      EXPECT_NE(Box_Texts().back().find(std::string("Fréquence sonore incorrecte : ") + c.typed), std::string::npos)
          << Box_Texts().back();
    }
  }
}

}  // namespace
