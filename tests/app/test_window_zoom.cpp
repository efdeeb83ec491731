// The main window's zoom sizes (F12), full screen and back (Shift+F12), on the headless
// host.

#include <gtest/gtest.h>

#include "app/base/format.h"
#include "app/config/settings.h"
#include "app/machine/window_services.h"
#include "app/ui/commands.h"
#include "app/ui/main_window.h"
#include "host/headless/headless.h"
#include "tests/app/app_fixture.h"

namespace {

// The outer size is scaled and then truncated: 784 becomes 980 at size 1 and 1176 at size 2, and
// 101 becomes 126 (126.25) and 151 (151.5). Sizes outside 1 and 2, such as 3 or -1, give the base
// size back.
TEST(WindowZoom, OuterSizesFollowTheTableCutTowardZero) {
  struct Case {
    Window_Outer_Size base;
    int size;
    int width, height;
  } cases[] = {
      {{784, 636}, 0, 784, 636},    {{784, 636}, 1, 980, 775},   {{784, 636}, 2, 1176, 911},
      {{784, 636}, 3, 784, 636},    {{784, 636}, -1, 784, 636},  {{800, 600}, 1, 1000, 731},
      {{800, 600}, 2, 1200, 859},   {{101, 33}, 1, 126, 40},     {{101, 33}, 2, 151, 47},
  };
  for (const auto& c : cases) {
    const Window_Outer_Size out = App_Window_Zoom_Size(c.base, c.size);
    EXPECT_EQ(out.width, c.width) << c.base.width << " size " << c.size;
    EXPECT_EQ(out.height, c.height) << c.base.height << " size " << c.size;
  }
}

class WindowZoomWindow : public apptest::App_Test {
 protected:
  // Closes the window and clears full screen, the saved placement, Shift and the window services,
  // so the next test opens a fresh window.
  void TearDown() override {
    if (App_Main_Window != 0) host::Window_Close(App_Main_Window);
    App_Main_Window = 0;
    App_Fullscreen = App_Restore_Placement = 0;
    Key_Shift_Held = 0;
    Window_Services_Reset();
    App_Test::TearDown();
  }
  void Open() {
    Window_Emu.running = [] { return false; };
    ASSERT_TRUE(App_Main_Window_Create("Brantlow"));
    w_ = App_Main_Window;
  }
  // 0x10 is the Shift virtual key, held around the tap when shift is true.
  void Tap(uint16_t vk, bool shift = false) {
    if (shift) host::headless::Key(w_, 0x10, true);
    host::headless::Key(w_, vk, true);
    host::headless::Key(w_, vk, false);
    if (shift) host::headless::Key(w_, 0x10, false);
  }
  // The size of the picture control, which sits between the toolbar and the status bar.
  std::pair<int, int> Video() const {
    const host::Rect_I r = host::Control_Rect(w_, Main_Video_Id);
    return {r.width, r.height};
  }
  host::Window w_ = 0;
};

TEST_F(WindowZoomWindow, F12StepsThroughTheSizesAndThePictureFollows) {
  Open();
  EXPECT_EQ(Window_Base_Rect.width, 784);
  EXPECT_EQ(Window_Base_Rect.height, 656);
  // Client sizes: the table's outer sizes less the frame; the picture between the bars.
  const std::pair<int, int> clients[] = {{964, 760}, {1160, 900}, {768, 617}};
  // 0x7B is F12. Each tap moves the size 0 → 1 → 2 → 0, and the client size and picture follow.
  for (int i = 0; i < 3; ++i) {
    Tap(0x7B);
    EXPECT_EQ(Setting_Windows_Size, (i + 1) % 3);
    EXPECT_EQ(host::Window_Size(w_), clients[i]);
    // The picture's height is the client height minus both bars.
    EXPECT_EQ(Video(), std::make_pair(clients[i].first, clients[i].second - Main_Toolbar_Height - Main_Status_Height));
  }
}

TEST_F(WindowZoomWindow, TheSavedSizeIsAppliedWhenTheWindowOpens) {
  Setting_Windows_Size = 2;
  Open();
  // A saved size of 2 is applied at creation without any key.
  EXPECT_EQ(host::Window_Size(w_), std::make_pair(1160, 900));
  EXPECT_EQ(Window_Base_Rect.width, 784);  // the base stays the size at zoom 0
}

TEST_F(WindowZoomWindow, FullScreenAndBackRestoresThePlacementAndF12ThereOnlyChangesTheSetting) {
  Open();
  Tap(0x7B);
  ASSERT_EQ(host::Window_Size(w_), std::make_pair(964, 760));
  // Shift+F12 enters full screen from size 1.
  Tap(0x7B, true);
  ASSERT_TRUE(host::Window_Fullscreen(w_));
  // The screen's size, as the desktop gives it to a full-screen window.
  host::headless::Resize(w_, 1920, 1080);
  EXPECT_EQ(Video(), std::make_pair(1920, 1080));
  EXPECT_FALSE(host::Control_Visible(w_, Main_Toolbar_Id));
  EXPECT_FALSE(host::Control_Visible(w_, Main_Status_Id));
  // In full screen, F12 moves the setting from 1 to 2 but leaves the window at the screen's size.
  Tap(0x7B);
  EXPECT_EQ(Setting_Windows_Size, 2);
  EXPECT_EQ(host::Window_Size(w_), std::make_pair(1920, 1080));
  Tap(0x7B, true);
  EXPECT_FALSE(host::Window_Fullscreen(w_));
  EXPECT_EQ(App_Fullscreen, 0u);
  // Leaving full screen restores the placement from before it (size 1), not the size 2 chosen
  // meanwhile.
  EXPECT_EQ(host::Window_Size(w_), std::make_pair(964, 760));
  EXPECT_EQ(Video(), std::make_pair(964, 760 - Main_Toolbar_Height - Main_Status_Height));
  EXPECT_TRUE(host::Control_Visible(w_, Main_Toolbar_Id));
  EXPECT_TRUE(host::Control_Visible(w_, Main_Status_Id));
  // The size chosen in full screen comes with the next F12 after it.
  Tap(0x7B);
  // The next F12 continues from the setting, 2, to 0.
  EXPECT_EQ(Setting_Windows_Size, 0);
  EXPECT_EQ(host::Window_Size(w_), std::make_pair(768, 617));
}

}  // namespace
