// The main window's toolbar and menus as the desktop backend draws them: each button
// shows a picture in every state it can take (greyed ones their own picture, greyed)
// and a tip naming its command in the chosen language; only the menu items that stand
// for a setting carry a tick box, and using an action never leaves a tick on it.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <set>

#include "app/base/format.h"
#include "app/config/settings.h"
#include "app/media/media.h"
#include "app/ui/main_window.h"
#include "app/ui/toolbar.h"
#include "host/host.h"
#include "tests/host_qt/qt_test_support.h"

namespace {

// Rebuilds strip picture `index` pixel by pixel from host::Toolbar_Image as a 32-bit ARGB image;
// the tests convert each icon pixmap to that same format before comparing, so an exact match means
// the button shows this very picture.
QImage Strip_Picture(int index) {
  const host::Image img = host::Toolbar_Image(index);
  QImage q(img.width, img.height, QImage::Format_ARGB32);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) q.setPixel(x, y, img.At(x, y));
  }
  return q;
}

// Pixels that are not fully transparent.
int Opaque_Pixels(const QImage& image) {
  // Converting first lets qAlpha read alpha the same way whatever format the pixmap came in; the
  // tests require more than 40 such pixels, so an icon that renders almost empty fails.
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  int n = 0;
  for (int y = 0; y < argb.height(); ++y) {
    for (int x = 0; x < argb.width(); ++x) n += qAlpha(argb.pixel(x, y)) != 0 ? 1 : 0;
  }
  return n;
}

// Saves in SetUp every global the tests change (main window, language, model, active drive, drive
// B state) and restores them in TearDown, so later tests start unchanged; the 768x40 window holds
// only the toolbar and records the control of each right click.
class ToolbarTips : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_test::Install_Once();
    saved_window_ = App_Main_Window;
    saved_language_ = Setting_Language;
    saved_model_ = Setting_Modele;
    saved_active_drive_ = Setting_Active_Drive;
    saved_floppy_b_ = Setting_Floppy_B_State;
    host::Window_Spec spec;
    spec.width = 768;
    spec.height = 40;
    window_ = host::Window_Open(spec, [this](const host::Event& e) {
      if (e.type == host::Event_Type::Right_Click) right_clicks_.push_back(e.control);
    });
    // The Menu_Toolbar_* calls take no window argument, yet the tests expect them to change this
    // window's toolbar, so App_Main_Window must point here first.
    App_Main_Window = window_;
    ASSERT_TRUE(Menu_Create_Toolbar(window_));
    // The tests index Bar()->actions() by position in Toolbar_Start_Buttons(), so this waits for
    // one action per start button; the wait is not asserted, so a timeout shows up as failures
    // later.
    qt_test::Spin_Until([this] { return Bar() != nullptr && Bar()->actions().size() == Toolbar_Button_Count; });
  }
  void TearDown() override {
    host::Window_Close(window_);
    qt_test::Spin(10);
    App_Main_Window = saved_window_;
    Setting_Language = saved_language_;
    Setting_Modele = saved_model_;
    Setting_Active_Drive = saved_active_drive_;
    Setting_Floppy_B_State = saved_floppy_b_;
  }
  // Null until the desktop side has built the toolbar under Main_Toolbar_Id.
  QToolBar* Bar() const { return qobject_cast<QToolBar*>(host::qt::Control_Widget(window_, Main_Toolbar_Id)); }
  // Finds the action whose data() holds the command; null when none does.
  QAction* Action(int command) const {
    for (QAction* a : Bar()->actions()) {
      if (a->data().toInt() == command) return a;
    }
    return nullptr;
  }
  // Waits until the widgets show what the model holds for the button.
  bool Shown(int command) const {
    // True once the widget's enabled state and tip match what the host model holds; model changes
    // reach the widgets later, so the tests spin on this before looking at any icon.
    const auto b = host::Toolbar_Button_Of(window_, Main_Toolbar_Id, command);
    QAction* a = Action(command);
    return b && a && a->isEnabled() == b->enabled && a->toolTip().toStdString() == host::Toolbar_Tip(window_, Main_Toolbar_Id, command);
  }

  host::Window window_ = 0;
  host::Window saved_window_ = 0;
  std::vector<int> right_clicks_;
  uint8_t saved_language_ = 0, saved_model_ = 0, saved_active_drive_ = 0;
  uint32_t saved_floppy_b_ = 0;
};

// The buttons without a command (the placeholders and 1013) are gaps in the row.
bool Gap(int command) { return command < 0 || command == Cmd_Unused; }

// Language 0 runs first, filling the map; under language 1 each tip must then differ from it, so
// every real button needs its own tip in both languages, while gaps must have none.
TEST_F(ToolbarTips, EveryButtonNamesItsCommandInTheChosenLanguage) {
  std::map<int, std::string> french;
  for (uint8_t language : {0, 1}) {
    Setting_Language = language;
    Menu_Toolbar_Tips();
    ASSERT_TRUE(qt_test::Spin_Until([&] { return Shown(Cmd_About); }));
    for (int i = 0; i < Toolbar_Button_Count; ++i) {
      const int command = Toolbar_Start_Buttons()[i].command;
      SCOPED_TRACE(std::to_string(command) + " language " + std::to_string(language));
      // The tip is read from the button widget, the one a user hovers, not from the action.
      QAction* a = Bar()->actions()[i];
      QWidget* button = Bar()->widgetForAction(a);
      ASSERT_NE(button, nullptr);
      const std::string tip = button->toolTip().toStdString();
      if (Gap(command)) {
        EXPECT_EQ(tip, "");
        continue;
      }
      EXPECT_FALSE(tip.empty());
      if (language == 0) {
        french[command] = tip;
      } else {
        EXPECT_NE(tip, french[command]) << "the English tip is its own";
      }
    }
  }
}

// Each picture a button can take must render exactly in Normal mode with more than 40 visible
// pixels; when greyed, the button must show its own start picture rather than the greyed strip
// entry.
TEST_F(ToolbarTips, EveryButtonShowsAPictureInEachStateAndGreyedItsOwn) {
  // The pictures each button takes (the start one, then its states).
  const std::map<int, std::vector<int>> states = {
      {Cmd_Pause, {39}},
      {Cmd_Sound, {43, 44, 45, 46, 47, 49}},
      {Cmd_Drive_A, {24, 25, 26, 27, 28}},
      {Cmd_Drive_B, {50, 51, 52, 53, 54}},
      {Cmd_Tape, {29, 30, 31, 32}},
      {Cmd_Rec, {34}},
      {Cmd_Play, {35}},
      {Cmd_Stop, {36}},
      {Cmd_Rewind, {37}},
      {Cmd_Fast_Forward, {38}},
      {Cmd_Joystick, {40, 41}},
      {Cmd_Keyboard, {42}},
  };
  for (int i = 0; i < Toolbar_Button_Count; ++i) {
    const host::Toolbar_Button start = Toolbar_Start_Buttons()[i];
    if (Gap(start.command)) continue;
    std::vector<int> pictures = {start.image};
    if (auto it = states.find(start.command); it != states.end()) {
      pictures.insert(pictures.end(), it->second.begin(), it->second.end());
    }
    for (int picture : pictures) {
      SCOPED_TRACE(std::to_string(start.command) + " picture " + std::to_string(picture));
      host::Toolbar_Set_Image(window_, Main_Toolbar_Id, start.command, picture);
      // Enabled each time, so the Normal-mode icon is the plain picture and Shown waits for a
      // model state in which the button is enabled.
      host::Toolbar_Enable(window_, Main_Toolbar_Id, start.command, true);
      ASSERT_TRUE(qt_test::Spin_Until([&] { return Shown(start.command); }));
      QAction* a = Action(start.command);
      EXPECT_GT(Opaque_Pixels(a->icon().pixmap(24, QIcon::Normal).toImage()), 40);
      EXPECT_EQ(a->icon().pixmap(24, QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32),
                Strip_Picture(picture));
    }
    // Greyed: the button's own picture, drawn greyed.
    SCOPED_TRACE(std::to_string(start.command) + " greyed");
    // The greyed strip entry plus a disable is what the program sends; the backend must keep the
    // start picture and give the Disabled mode its own non-empty rendering.
    host::Toolbar_Set_Image(window_, Main_Toolbar_Id, start.command, Toolbar_Greyed_Image);
    host::Toolbar_Enable(window_, Main_Toolbar_Id, start.command, false);
    ASSERT_TRUE(qt_test::Spin_Until([&] { return Shown(start.command); }));
    QAction* a = Action(start.command);
    EXPECT_EQ(a->icon().pixmap(24, QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32),
              Strip_Picture(start.image));
    EXPECT_GT(Opaque_Pixels(a->icon().pixmap(24, QIcon::Disabled).toImage()), 40);
  }
}

// Model 6 with drive 0 active, through the program's own Menu_Toolbar_* calls, greys tape, play
// and both drives; Tools and cartridge are greyed by hand. All six must end disabled and still
// show their start picture.
TEST_F(ToolbarTips, TheProgramsOwnGreyingKeepsEachButtonsPicture) {
  // A GX4000 without a disc interface greys the tape and drive buttons, and a classic
  // model the cartridge; 1004 is always greyed.
  Setting_Modele = 6;
  Setting_Active_Drive = 0;
  Menu_Toolbar_Tape_Image(1);
  Menu_Toolbar_Play_Image();
  Menu_Toolbar_Drive_Image(0, 0);
  Menu_Toolbar_Drive_Image(1, 0);
  host::Toolbar_Set_Image(window_, Main_Toolbar_Id, Cmd_Tools, Toolbar_Greyed_Image);
  host::Toolbar_Set_Image(window_, Main_Toolbar_Id, Cmd_Cartridge, Toolbar_Greyed_Image);
  host::Toolbar_Enable(window_, Main_Toolbar_Id, Cmd_Cartridge, false);
  for (int command : {Cmd_Tape, Cmd_Play, Cmd_Drive_A, Cmd_Drive_B, Cmd_Tools, Cmd_Cartridge}) {
    SCOPED_TRACE(command);
    ASSERT_TRUE(qt_test::Spin_Until([&] { return Shown(command); }));
    QAction* a = Action(command);
    EXPECT_FALSE(a->isEnabled());
    int index = 0;
    while (Toolbar_Start_Buttons()[index].command != command) ++index;
    EXPECT_EQ(a->icon().pixmap(24, QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32),
              Strip_Picture(Toolbar_Start_Buttons()[index].image));
  }
}

// A context-menu event sent straight to the button must reach the window callback as exactly one
// Right_Click for that command, whether the button is enabled (sound) or greyed (Tools).
TEST_F(ToolbarTips, ARightClickReachesTheProgramFromAGreyedButtonToo) {
  // 1004 is greyed for good and opens the Outils menu; the sound button is enabled.
  ASSERT_TRUE(qt_test::Spin_Until([&] { return Action(Cmd_Tools) && !Action(Cmd_Tools)->isEnabled(); }));
  for (int command : {Cmd_Sound, Cmd_Tools}) {
    SCOPED_TRACE(command);
    right_clicks_.clear();
    QWidget* button = Bar()->widgetForAction(Action(command));
    ASSERT_NE(button, nullptr);
    const QPoint centre = button->rect().center();
    QContextMenuEvent e(QContextMenuEvent::Mouse, centre, button->mapToGlobal(centre));
    QApplication::sendEvent(button, &e);
    ASSERT_TRUE(qt_test::Spin_Until([&] { return !right_clicks_.empty(); }, 1000));
    // The extra spin gives a second, duplicate delivery time to arrive, so the equality below can
    // catch it.
    qt_test::Spin(20);
    EXPECT_EQ(right_clicks_, std::vector<int>{command}) << "one right click, for this button";
  }
}

class MenuCheckable : public ::testing::Test {
 protected:
  void SetUp() override { qt_test::Install_Once(); }
};

// For menus 163 and 165: ticks 32845 through the host, then triggers every item once. The commands
// come back in menu order, so the second pass pairs the nth item with the nth command.
TEST_F(MenuCheckable, OnlyItemsStandingForASettingCarryATick) {
  // Drive options, tape options, the volume choice and SSM keep a tick.
  const std::set<int> settings = {32822, 32856, 32814, 32857, 32831, 32858, 32825, 32859, 32823,
                                  32837, 32836, 32845, 32851, 32852, 32853, 32854, 32849, 32839};
  for (int menu_id : {163, 165}) {
    SCOPED_TRACE(menu_id);
    std::vector<int> commands;
    host::Window w = host::Window_Open({"", 400, 100, {}, false}, [&](const host::Event& e) {
      if (e.type == host::Event_Type::Command) commands.push_back(e.control);
    });
    const auto menu = host::Load_Menu(menu_id);
    ASSERT_TRUE(menu.has_value());
    host::Menu_Attach(w, *menu);
    host::Menu_Check(w, 32845, true);
    QMenuBar* bar = nullptr;
    ASSERT_TRUE(qt_test::Spin_Until([&] {
      auto* mw = static_cast<QMainWindow*>(host::qt::Window_Widget(w));
      bar = mw ? mw->menuBar() : nullptr;
      // Both menus are expected to have eight top-level popups once attached.
      return bar && bar->actions().size() == 8;
    }));
    int items = 0;
    for (QAction* popup : bar->actions()) {
      for (QAction* a : popup->menu()->actions()) {
        if (a->isSeparator()) continue;
        ++items;
        // Every item used once: its tick is the model's (none here but 32845).
        a->trigger();
      }
    }
    // Commands may arrive after the triggers; the wait is not asserted, and the next line reports
    // any shortfall.
    qt_test::Spin_Until([&] { return static_cast<int>(commands.size()) == items; });
    EXPECT_EQ(static_cast<int>(commands.size()), items);
    int checkable = 0;
    for (QAction* popup : bar->actions()) {
      for (QAction* a : popup->menu()->actions()) {
        if (a->isSeparator()) continue;
        // Pops the front so each item meets the command it sent; an empty list gives 0, which
        // fails the checks below instead of reading past the end.
        const int command = commands.empty() ? 0 : commands.front();
        commands.erase(commands.begin());
        SCOPED_TRACE(command);
        // Tickable only when the command is in the settings set; after being triggered, only
        // 32845, which the host ticked, may show a tick.
        EXPECT_EQ(a->isCheckable(), settings.count(command) == 1);
        EXPECT_EQ(a->isChecked(), command == 32845);
        checkable += a->isCheckable() ? 1 : 0;
      }
    }
    // Each menu must hold as many tickable items as the set has entries (18).
    EXPECT_EQ(checkable, static_cast<int>(settings.size()));
    host::Window_Close(w);
    qt_test::Spin(10);
  }
}

}  // namespace
