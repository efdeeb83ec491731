// The main window on the desktop backend opens at the size WINDOWS_SIZE saved: the size
// the window had when it was first shown must not come back once the saved size is in
// force, nor when the menu bar arrives after it.

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenuBar>
#include <algorithm>
#include <cstring>
#include <utility>

#include "app/base/format.h"
#include "app/config/settings.h"
#include "app/machine/window_services.h"
#include "app/ui/commands.h"
#include "app/ui/main_window.h"
#include "core/Core.h"
#include "host/host.h"
#include "tests/host_qt/qt_test_support.h"
#include "tests/support/patience.h"

namespace {

class WindowSizeAtStart : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_test::Install_Once();
    saved_window_ = App_Main_Window;
    saved_base_ = Window_Base_Rect;
    std::memcpy(saved_keypad_, Keypad_Substitute, sizeof saved_keypad_);
    for (uint32_t drive = 0; drive < 2; ++drive) Core_Disk_Get_Disk_Info(drive, &saved_drives_[drive]);
    Settings_Set_Defaults();
  }
  void TearDown() override {
    if (App_Main_Window != 0 && App_Main_Window != saved_window_) host::Window_Close(App_Main_Window);
    qt_test::Spin(10);
    App_Main_Window = saved_window_;
    Window_Base_Rect = saved_base_;
    std::memcpy(Keypad_Substitute, saved_keypad_, sizeof saved_keypad_);
    for (uint32_t drive = 0; drive < 2; ++drive) {
      Core_Disk_Set_Write_Protection(saved_drives_[drive].Write_Protected, drive);
      Core_Disk_Backup(saved_drives_[drive].Backup, drive);
      Core_Disk_Read_Side_B(saved_drives_[drive].Side_B, drive);
    }
    Window_Services_Reset();
    Settings_Set_Defaults();
  }

  // The client size the model holds and the one the desktop shows, once the window has
  // its menu bar and both agree.
  std::pair<std::pair<int, int>, std::pair<int, int>> Settled_Sizes() {
    auto* window = qobject_cast<QMainWindow*>(host::qt::Window_Widget(App_Main_Window));
    if (window == nullptr) return {};
    auto shown = [window] { return std::make_pair(window->centralWidget()->width(), window->centralWidget()->height()); };
    qt_test::Spin_Until(
        [&] {
          host::Pump();
          return !window->menuBar()->actions().isEmpty() && window->isVisible() &&
                 host::Window_Size(App_Main_Window) == shown();
        },
        3000 * testsupport::Patience);
    // What was queued behind that moment has its turn too.
    for (int round = 0; round < 3; ++round) {
      host::Pump();
      qt_test::Spin(5);
    }
    return {host::Window_Size(App_Main_Window), shown()};
  }

  host::Window saved_window_ = 0;
  Window_Outer_Size saved_base_;
  uint16_t saved_keypad_[4] = {};
  DiskInfo saved_drives_[2] = {};
};

TEST_F(WindowSizeAtStart, TheQtWindowOpensAtEachSavedSize) {
  // Client sizes: the zoom table's outer sizes less the frame.
  const std::pair<int, int> clients[] = {{768, 617}, {964, 760}, {1160, 900}};
  for (uint16_t size = 0; size < 3; ++size) {
    SCOPED_TRACE("WINDOWS_SIZE=" + std::to_string(size));
    // As the configuration reader leaves them: the picture at its base size.
    Settings_Set_Defaults();
    Setting_Windows_Size = size;
    ASSERT_TRUE(App_Main_Window_Create("Brantlow"));
    const auto [model, shown] = Settled_Sizes();
    EXPECT_EQ(model, clients[size]);
    EXPECT_EQ(shown, clients[size]);
    const host::Rect_I video = host::Control_Rect(App_Main_Window, Main_Video_Id);
    EXPECT_EQ(std::make_pair(video.width, video.height),
              std::make_pair(clients[size].first, clients[size].second - Main_Toolbar_Height - Main_Status_Height));
    EXPECT_EQ(Setting_Windows_Size, size);
    host::Window_Close(App_Main_Window);
    App_Main_Window = 0;
    qt_test::Spin(10);
  }
}

}  // namespace
