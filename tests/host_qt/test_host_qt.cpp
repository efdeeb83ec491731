// The desktop backend under Qt's offscreen platform: each control kind shows the
// model and reports the user; menus from the resources; the key table; panels, video,
// the text log and message boxes.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <atomic>
#include <csignal>
#include <thread>

#include "host/host.h"
#include "tests/host_qt/qt_test_support.h"

namespace {

using namespace host;

// Each test in this fixture opens windows through Open, which gathers every event they report into
// one list and closes them all at teardown.
class HostQt : public ::testing::Test {
 protected:
  void SetUp() override { qt_test::Install_Once(); }
  // Windows are closed in the order they were opened. The short spin lets the close work queued in
  // the event loop run before the next test starts.
  void TearDown() override {
    for (Window w : opened) Window_Close(w);
    qt_test::Spin(10);
  }
  Window Open(const Window_Spec& spec) {
    // The handler checks that every event arrives on the UI thread. This is also why the events
    // vector needs no lock.
    Window w = Window_Open(spec, [this](const Event& e) {
      EXPECT_TRUE(Is_UI_Thread());
      events.push_back(e);
    });
    opened.push_back(w);
    // Spinning once lets the new window show and take its first events before the test acts on it.
    qt_test::Spin(10);
    return w;
  }
  // The cast gives null when the id's widget is of another class, so the tests can check a
  // control's kind through its Qt class.
  template <typename T>
  T* W(Window w, int id) {
    return qobject_cast<T*>(qt::Control_Widget(w, id));
  }
  std::vector<Event> events;
  std::vector<Window> opened;
};

// The spec holds one control of each kind, ids 1 to 19. Each entry gives id, kind, text, then x,
// y, width and height (the video view's geometry check bears this out), and optionally styles.
Window_Spec Every_Kind() {
  Window_Spec s;
  s.title = "Toutes les sortes";
  s.width = 600;
  s.height = 400;
  // Radio 5 carries Style_Group and radio 6 follows it. The test of user input shows the two are
  // exclusive: clicking 5 clears 6.
  s.controls = {
      {1, Kind::Static, "Étiquette", 10, 10, 100, 16},
      {2, Kind::Picture, "", 120, 10, 24, 24},
      {3, Kind::Button, "Valider", 10, 30, 80, 24},
      {4, Kind::Check, "Son", 10, 60, 80, 20},
      {5, Kind::Radio, "Vert", 10, 85, 80, 20, Style_Group},
      {6, Kind::Radio, "Couleur", 100, 85, 80, 20},
      {7, Kind::Combo, "", 10, 110, 120, 24},
      {8, Kind::Edit, "0000", 10, 140, 80, 22, Style_Want_Keys | Style_Hex_Only},
      {9, Kind::Rich_Text, "", 200, 10, 200, 80},
      {10, Kind::Trackbar, "", 10, 170, 150, 24},
      {11, Kind::Scroll_Bar, "", 10, 200, 150, 16},
      {12, Kind::Progress_Bar, "", 10, 220, 150, 14},
      {13, Kind::Group_Box, "Moniteur", 180, 100, 200, 100},
      {14, Kind::Drawing_Panel, "", 420, 10, 70, 14},
      {15, Kind::Video_View, "", 420, 40, 160, 120, Style_Accept_Files},
      {16, Kind::Status_Bar, "", 0, 380, 600, 20},
      {17, Kind::Toolbar, "", 0, 340, 600, 36},
      {18, Kind::Text_Log, "", 200, 240, 380, 90},
      {19, Kind::List, "", 420, 170, 160, 60},
  };
  return s;
}

// Press and release are sent straight to the widget and handled before the call returns, without
// going through focus or the event queue.
void Type_Key(QWidget* target, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
}

TEST_F(HostQt, EveryControlKindShowsTheModel) {
  Window w = Open(Every_Kind());
  // Every change below is programmatic. The last check of this test relies on none of them being
  // reported back as a user action.
  Control_Set_Text(w, 1, "Modèle :");
  Control_Set_Text(w, 3, "OK");
  Control_Set_Value(w, 4, 1);
  Control_Set_Value(w, 6, 1);
  Combo_Set_Items(w, 7, {"CPC 464", "CPC 664", "CPC 6128"});
  Control_Set_Value(w, 7, 1);
  Control_Set_Text(w, 8, "BE00");
  Control_Set_Max_Length(w, 8, 4);
  Control_Set_Range(w, 10, 0, 20);
  Control_Set_Value(w, 10, 15);
  Control_Set_Range(w, 11, 0, 100);
  Control_Set_Value(w, 11, 40);
  Control_Set_Value(w, 12, 75);
  Control_Set_Text(w, 13, "Écran");
  Control_Enable(w, 3, false);
  Control_Show(w, 2, false);
  // Three parts give the status bar three labels, the second of which gets the text.
  Status_Set_Parts(w, 16, {80, 340, -1});
  Status_Set_Text(w, 16, 1, " CPC 6128");
  // The first value of each toolbar button is its command id, reported when it is triggered. The
  // last value enables it, as the checks on the two actions show.
  Toolbar_Set_Buttons(w, 17, {{990, 0, true}, {1003, 1, false}});
  // Changes reach the widgets through the event loop, so the checks wait for it to spin.
  qt_test::Spin(30);

  EXPECT_EQ(W<QLabel>(w, 1)->text(), "Modèle :");
  EXPECT_EQ(W<QPushButton>(w, 3)->text(), "OK");
  EXPECT_FALSE(W<QPushButton>(w, 3)->isEnabled());
  // isVisibleTo judges the control against its own window, so the check does not depend on whether
  // the offscreen window itself is shown.
  EXPECT_FALSE(qt::Control_Widget(w, 2)->isVisibleTo(qt::Window_Widget(w)));
  EXPECT_TRUE(W<QCheckBox>(w, 4)->isChecked());
  EXPECT_FALSE(W<QRadioButton>(w, 5)->isChecked());
  EXPECT_TRUE(W<QRadioButton>(w, 6)->isChecked());
  EXPECT_EQ(W<QComboBox>(w, 7)->count(), 3);
  EXPECT_EQ(W<QComboBox>(w, 7)->currentText(), "CPC 664");
  EXPECT_EQ(W<QLineEdit>(w, 8)->text(), "BE00");
  EXPECT_EQ(W<QLineEdit>(w, 8)->maxLength(), 4);
  EXPECT_EQ(W<QSlider>(w, 10)->maximum(), 20);
  EXPECT_EQ(W<QSlider>(w, 10)->value(), 15);
  EXPECT_EQ(W<QScrollBar>(w, 11)->value(), 40);
  EXPECT_EQ(W<QProgressBar>(w, 12)->value(), 75);
  EXPECT_EQ(W<QGroupBox>(w, 13)->title(), "Écran");
  auto status_labels = qt::Control_Widget(w, 16)->findChildren<QLabel*>();
  ASSERT_EQ(status_labels.size(), 3);
  EXPECT_EQ(status_labels[1]->text(), " CPC 6128");
  auto* bar = W<QToolBar>(w, 17);
  ASSERT_EQ(bar->actions().size(), 2);
  EXPECT_TRUE(bar->actions()[0]->isEnabled());
  EXPECT_FALSE(bar->actions()[1]->isEnabled());
  EXPECT_EQ(qt::Control_Widget(w, 15)->geometry(), QRect(420, 40, 160, 120));
  // Programmatic changes are not the user's: no control notification came back.
  for (const auto& e : events) {
    EXPECT_TRUE(e.type == Event_Type::Resized || e.type == Event_Type::Focus_In || e.type == Event_Type::Focus_Out)
        << static_cast<int>(e.type) << " from control " << e.control;
  }
}

TEST_F(HostQt, EveryControlKindReportsTheUser) {
  Window w = Open(Every_Kind());
  Combo_Set_Items(w, 7, {"CPC 464", "CPC 664", "CPC 6128"});
  Control_Set_Range(w, 10, 0, 20);
  Toolbar_Set_Buttons(w, 17, {{990, 0, true}, {1003, 1, true}});
  // Combo_Set_Items fills the list control as well as the combo.
  Combo_Set_Items(w, 19, {"000 : BASIC", "001 : ---", "007 : AMSDOS.rom"});
  qt_test::Spin(20);

  // Each case acts as a user would, then names the single control event it must produce: its type,
  // control, value and text. A final check then reads the model back.
  struct Case {
    const char* name;
    std::function<void()> act;
    Event_Type type;
    int control;
    int value;
    const char* text;
    std::function<void()> model;
  };
  // The cases share one window and run in order, each relying on the one before. The check goes
  // from 0 to 1. Radio 5 must clear radio 6, which was set by the previous case. Tab commits
  // "0000a", the text left by the typing case, where the hex-only filter drops 'g' and keeps 'a'.
  const Case cases[] = {
      {"button", [&] { W<QPushButton>(w, 3)->click(); }, Event_Type::Command, 3, 0, "", [] {}},
      {"check", [&] { W<QCheckBox>(w, 4)->click(); }, Event_Type::Command, 4, 1, "",
       [&] { EXPECT_EQ(Control_Value(w, 4), 1); }},
      {"radio of a group", [&] { W<QRadioButton>(w, 6)->click(); }, Event_Type::Command, 6, 1, "",
       [&] { EXPECT_EQ(Control_Value(w, 6), 1); }},
      {"other radio clears the first", [&] { W<QRadioButton>(w, 5)->click(); }, Event_Type::Command, 5, 1, "", [&] {
         EXPECT_EQ(Control_Value(w, 6), 0);
         EXPECT_FALSE(W<QRadioButton>(w, 6)->isChecked());
       }},
      {"combo", [&] { emit W<QComboBox>(w, 7)->activated(2); }, Event_Type::Changed, 7, 2, "CPC 6128",
       [&] { EXPECT_EQ(Control_Value(w, 7), 2); }},
      {"hex edit typing", [&] { Type_Key(W<QLineEdit>(w, 8), Qt::Key_G, "g"); Type_Key(W<QLineEdit>(w, 8), Qt::Key_A, "a"); },
       Event_Type::Text_Changed, 8, 0, "0000a", [&] { EXPECT_EQ(Control_Text(w, 8), "0000a"); }},
      {"edit Tab commits", [&] { Type_Key(W<QLineEdit>(w, 8), Qt::Key_Tab, ""); }, Event_Type::Commit, 8, Vk_Tab,
       "0000a", [] {}},
      {"trackbar", [&] { W<QSlider>(w, 10)->setValue(12); }, Event_Type::Changed, 10, 12, "",
       [&] { EXPECT_EQ(Control_Value(w, 10), 12); }},
      {"scroll bar", [&] { W<QScrollBar>(w, 11)->setValue(30); }, Event_Type::Changed, 11, 30, "",
       [&] { EXPECT_EQ(Control_Value(w, 11), 30); }},
      {"rich text", [&] { W<QTextEdit>(w, 9)->setPlainText("texte"); }, Event_Type::Text_Changed, 9, 0, "texte", [] {}},
      {"toolbar", [&] { W<QToolBar>(w, 17)->actions()[1]->trigger(); }, Event_Type::Command, 1003, 0, "", [] {}},
      {"list line marked", [&] { W<QListWidget>(w, 19)->setCurrentRow(1); }, Event_Type::Changed, 19, 1, "001 : ---",
       [&] { EXPECT_EQ(Control_Value(w, 19), 1); }},
      {"list line activated", [&] { emit W<QListWidget>(w, 19)->itemActivated(W<QListWidget>(w, 19)->item(2)); },
       Event_Type::Command, 19, 2, "007 : AMSDOS.rom", [&] { EXPECT_EQ(Control_Value(w, 19), 2); }},
  };
  // events is cleared before each act, so only that act's events are counted.
  for (const auto& c : cases) {
    events.clear();
    c.act();
    // Control 0 marks window-level events; only events from a control count here.
    auto controls = [&] {
      std::vector<Event> r;
      for (const auto& e : events) {
        if (e.control != 0) r.push_back(e);
      }
      return r;
    };
    // The test waits for a first event, then spins a little more, so that a second event from the
    // same act would show up and fail the count of one.
    ASSERT_TRUE(qt_test::Spin_Until([&] { return !controls().empty(); })) << c.name;
    qt_test::Spin(5);
    auto got = controls();
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].type, c.type) << c.name;
    EXPECT_EQ(got[0].control, c.control) << c.name;
    // The value is compared only for events other than text changes and commits.
    if (c.type != Event_Type::Text_Changed && c.type != Event_Type::Commit) {
      EXPECT_EQ(got[0].value, c.value) << c.name;
    }
    // An empty expected text means the event's text is not compared.
    if (*c.text) {
      EXPECT_EQ(got[0].text, c.text) << c.name;
    }
    c.model();
  }
}

// A one-line field the layout marks read-only shows its text and takes no typing: the
// control panel's lower-ROM name (French and English layouts), which nothing reads back.
TEST_F(HostQt, AReadOnlyLineTakesNoTyping) {
  // The same field is tried in two dialog layouts loaded from the resources.
  for (const int dialog : {157, 166}) {
    SCOPED_TRACE(dialog);
    const auto layout = Load_Dialog(dialog);
    ASSERT_TRUE(layout.has_value());
    Window w = Open(Spec_Of(*layout));
    Control_Set_Text(w, 1352, "6128/OS_6128[ENG].rom");
    qt_test::Spin(10);
    auto* field = W<QLineEdit>(w, 1352);
    ASSERT_NE(field, nullptr);
    events.clear();
    field->setFocus();
    // On an editable line, End, x and two backspaces would leave the text one character short. An
    // unchanged text therefore shows that no key reached it.
    Type_Key(field, Qt::Key_End, "");
    Type_Key(field, Qt::Key_X, "x");
    Type_Key(field, Qt::Key_Backspace, "");
    Type_Key(field, Qt::Key_Backspace, "");
    qt_test::Spin(20);
    EXPECT_EQ(field->text(), "6128/OS_6128[ENG].rom");
    EXPECT_EQ(Control_Text(w, 1352), "6128/OS_6128[ENG].rom");
    // No text change may be reported either, whatever the control.
    for (const Event& e : events) EXPECT_NE(e.type, Event_Type::Text_Changed) << "from control " << e.control;
  }
}

TEST_F(HostQt, ResourceMenuLoadsAndEveryItemAnswersWithItsId) {
  // Two menus from the resources, each expected to have eight popups and, further down, 36 items
  // that are not separators.
  for (int menu_id : {163, 165}) {
    Window_Spec spec;
    spec.width = 400;
    spec.height = 100;
    Window w = Open(spec);
    auto menu = Load_Menu(menu_id);
    ASSERT_TRUE(menu.has_value());
    Menu_Attach(w, *menu);
    // One command is checked and one disabled before any item is triggered. The loop expects
    // exactly these two states back from the matching actions.
    Menu_Check(w, 32823, true);
    Menu_Enable(w, 32818, false);
    qt_test::Spin(30);
    auto* bar = static_cast<QMainWindow*>(qt::Window_Widget(w))->menuBar();
    ASSERT_EQ(bar->actions().size(), 8);
    // The second popup's title tells the two menus apart.
    EXPECT_EQ(bar->actions()[1]->text(), menu_id == 163 ? "Floppy_A" : "Floppy");
    std::vector<int> expected;
    int triggered = 0;
    for (int p = 0; p < 8; ++p) {
      QMenu* m = bar->actions()[p]->menu();
      ASSERT_NE(m, nullptr);
      int item = 0;
      for (QAction* a : m->actions()) {
        if (a->isSeparator()) continue;
        // Finds the model item at the same position among non-separators as the action among its
        // popup's non-separators, so separators on both sides are skipped alike. If the model runs
        // out, the first item is returned, and the text check then fails.
        const Menu_Item& model_item = [&]() -> const Menu_Item& {
          int k = 0;
          for (const auto& i : menu->popups[p].items) {
            if (i.separator) continue;
            if (k++ == item) return i;
          }
          return menu->popups[p].items.front();
        }();
        ++item;
        EXPECT_EQ(a->text().toStdString(), model_item.text);
        EXPECT_EQ(a->isChecked(), model_item.command == 32823);
        EXPECT_EQ(a->isEnabled(), model_item.command != 32818);
        // The disabled item is triggered too, but its command is not expected among the events.
        if (model_item.command != 32818) expected.push_back(model_item.command);
        a->trigger();
        ++triggered;
      }
    }
    EXPECT_EQ(triggered, 36);
    // The spins let every queued command reach the handler before the events are read.
    qt_test::Spin(50);
    qt_test::Spin(10);
    std::vector<int> got;
    for (const auto& e : events) {
      if (e.type == Event_Type::Command) got.push_back(e.control);
    }
    // Commands must arrive in the order their actions were triggered, one for each enabled item.
    EXPECT_EQ(got, expected) << "menu " << menu_id;
    events.clear();
  }
}

TEST_F(HostQt, KeyTable) {
  struct Case {
    const char* name;
    qt::Qt_Key in;
    bool reported;
    uint16_t vk;
    bool extended;
    bool repeat;
  };
  // Each input lists, in order, the Qt key, whether it came from the keypad, a keycode, a keysym,
  // the auto-repeat mark, and press or release. Right Ctrl is recognised from either its keycode
  // or its keysym; left Ctrl carries both of its own, and the expected extended flag for it is
  // false.
  const Case cases[] = {
      {"F10", {Qt::Key_F10, false, 0, 0, false, true}, true, 0x79, false, false},
      {"F1", {Qt::Key_F1, false, 0, 0, false, true}, true, 0x70, false, false},
      {"keypad *", {Qt::Key_Asterisk, true, 0, 0, false, true}, true, 0x6A, false, false},
      {"keypad + - /", {Qt::Key_Slash, true, 0, 0, false, true}, true, 0x6F, true, false},
      {"keypad 7", {Qt::Key_7, true, 0, 0, false, true}, true, 0x67, false, false},
      {"keypad Enter", {Qt::Key_Enter, true, 0, 0, false, true}, true, 0x0D, true, false},
      {"right Ctrl (keysym)", {Qt::Key_Control, false, 0, 0xFFE4, false, true}, true, 0x11, true, false},
      {"right Ctrl (keycode)", {Qt::Key_Control, false, 105, 0, false, true}, true, 0x11, true, false},
      {"left Ctrl", {Qt::Key_Control, false, 37, 0xFFE3, false, true}, true, 0x11, false, false},
      {"left arrow", {Qt::Key_Left, false, 0, 0, false, true}, true, 0x25, true, false},
      {"Escape", {Qt::Key_Escape, false, 0, 0, false, true}, true, 0x1B, false, false},
      // xdotool's new line, on a keycode it borrows: Return, as a terminal takes it.
      {"Linefeed", {Qt::Key_unknown, false, 200, 0xFF0A, false, true}, true, 0x0D, false, false},
      {"letter", {Qt::Key_Q, false, 0, 0, false, true}, true, 'Q', false, false},
      {"digit row by position", {Qt::Key_Ampersand, false, 10, 0, false, true}, true, '1', false, false},
      {"auto-repeat press", {Qt::Key_F1, false, 0, 0, true, true}, true, 0x70, false, true},
      {"auto-repeat release dropped", {Qt::Key_F1, false, 0, 0, true, false}, false, 0, false, false},
      {"release", {Qt::Key_F1, false, 0, 0, false, false}, true, 0x70, false, false},
      {"no code", {Qt::Key_unknown, false, 0, 0, false, true}, false, 0, false, false},
  };
  // When Translate_Key reports nothing, the test checks no other field. For reported keys, pressed
  // must mirror the press flag of the input.
  for (const auto& c : cases) {
    Key_Event k;
    EXPECT_EQ(qt::Translate_Key(c.in, k), c.reported) << c.name;
    if (!c.reported) continue;
    EXPECT_EQ(k.vk, c.vk) << c.name;
    EXPECT_EQ(k.extended, c.extended) << c.name;
    EXPECT_EQ(k.repeat, c.repeat) << c.name;
    EXPECT_EQ(k.pressed, c.in.press) << c.name;
  }
}

// What a key types comes from its event: the text, else the keysym (Ctrl held gives a
// control code as text); the keypad and a dead key type no character.
TEST_F(HostQt, KeyTypesTheCharacterItsEventSays) {
  // The inputs add the event's text after the press flag, and the expected character is compared
  // on its own.
  struct Case {
    const char* name;
    qt::Qt_Key in;
    char32_t ch;
  };
  const Case cases[] = {
      {"@ from its text", {Qt::Key_At, false, 48, 0x40, false, true, U'@'}, U'@'},
      {"[ from its keysym, no text", {Qt::Key_BracketLeft, false, 34, 0x5B, false, true, 0}, U'['},
      {"Ctrl+a: a control code as text", {Qt::Key_A, false, 38, 0x61, false, true, 0x01}, U'a'},
      {"pound sign", {Qt::Key_sterling, false, 12, 0xA3, false, true, 0}, U'\u00A3'},
      {"keypad 7", {Qt::Key_7, true, 79, 0xFFB7, false, true, U'7'}, 0},
      {"dead circumflex", {Qt::Key_Dead_Circumflex, false, 34, 0xFE52, false, true, 0}, 0},
      {"Return", {Qt::Key_Return, false, 36, 0xFF0D, false, true, U'\r'}, 0},
      {"release keeps it", {Qt::Key_At, false, 48, 0x40, false, false, U'@'}, U'@'},
  };
  // Only the character is compared; whether the key is reported does not matter here.
  for (const auto& c : cases) {
    Key_Event k;
    qt::Translate_Key(c.in, k);
    EXPECT_EQ(static_cast<uint32_t>(k.ch), static_cast<uint32_t>(c.ch)) << c.name;
  }
}

// The Video_View makes the window take keys the way the emulator's screen does.
TEST_F(HostQt, KeysReachTheWindowWithRepeatsMarkedAndRepeatReleasesDropped) {
  Window_Spec spec;
  spec.width = 200;
  spec.height = 150;
  spec.controls = {{1, Kind::Video_View, "", 0, 0, 200, 150}};
  Window w = Open(spec);
  QWidget* top = qt::Window_Widget(w);
  // Timestamped as X stamps them: the repeats start after the auto-repeat delay.
  auto send = [&](QEvent::Type t, int key, Qt::KeyboardModifiers m, bool rep, ulong ms = 1000) {
    QKeyEvent e(t, key, m, QString(), rep);
    e.setTimestamp(ms);
    QApplication::sendEvent(top, &e);
  };
  // F10 is pressed at 1000 and gets a marked release and press at 1500, 500 ms later. This gives
  // one repeat press; the marked release is dropped, and the unmarked release at 1510 ends the
  // key. The last two events show that the keypad asterisk is reported, and that Tab reaches the
  // window instead of moving focus.
  send(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier, false, 1000);
  send(QEvent::KeyRelease, Qt::Key_F10, Qt::NoModifier, true, 1500);  // X11 sends these between repeats
  send(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier, true, 1500);
  send(QEvent::KeyRelease, Qt::Key_F10, Qt::NoModifier, false, 1510);
  send(QEvent::KeyPress, Qt::Key_Asterisk, Qt::KeypadModifier, false);
  send(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, false);  // Tab belongs to the emulated keyboard here
  qt_test::Spin(20);
  std::vector<std::tuple<uint16_t, bool, bool>> got;
  for (const auto& e : events) {
    if (e.type == Event_Type::Key) got.emplace_back(e.key.vk, e.key.pressed, e.key.repeat);
  }
  const std::vector<std::tuple<uint16_t, bool, bool>> expected = {
      {0x79, true, false}, {0x79, true, true}, {0x79, false, false}, {0x6A, true, false}, {0x09, true, false}};
  EXPECT_EQ(got, expected);
}

// Qt marks a key let go and pressed again within the same millisecond as an auto-repeat
// (xdotool type --delay 1, or a program stalled while the keys came): each is still a
// release and a press. A key held past the auto-repeat delay repeats as before.
TEST_F(HostQt, RollingKeysOrderSameKeyTwiceWithinAMillisecondIsTwoPresses) {
  Window_Spec spec;
  spec.width = 200;
  spec.height = 150;
  spec.controls = {{1, Kind::Video_View, "", 0, 0, 200, 150}};
  Window w = Open(spec);
  QWidget* top = qt::Window_Widget(w);
  // Each event sent states press or release, Qt's auto-repeat mark and its timestamp. The expected
  // list pairs pressed with the repeat flag the window reports.
  struct Sent {
    bool press;
    bool marked;  // Qt's auto-repeat mark
    ulong ms;
  };
  using Got = std::vector<std::pair<bool, bool>>;  // pressed, repeat
  struct Case {
    const char* name;
    int key;
    std::vector<Sent> sent;
    Got got;
  };
  // The marked pairs in "22" and "three times" come 0 and 1 ms after the press, so each becomes a
  // release and a fresh press. In "held", the pairs come 500 ms and more after the press: their
  // presses are repeats and their releases are dropped. In "repeats as presses alone", an unmarked
  // press while the key is down is a repeat, and the press after the release is new.
  const Case cases[] = {
      {"22", Qt::Key_2, {{true, false, 5000}, {false, true, 5000}, {true, true, 5000}, {false, false, 5001}},
       {{true, false}, {false, false}, {true, false}, {false, false}}},
      {"three times", Qt::Key_O,
       {{true, false, 6000}, {false, true, 6000}, {true, true, 6000}, {false, true, 6001}, {true, true, 6001},
        {false, false, 6002}},
       {{true, false}, {false, false}, {true, false}, {false, false}, {true, false}, {false, false}}},
      {"held, then auto-repeat", Qt::Key_Space,
       {{true, false, 7000}, {false, true, 7500}, {true, true, 7500}, {false, true, 7533}, {true, true, 7533},
        {false, false, 7560}},
       {{true, false}, {true, true}, {true, true}, {false, false}}},
      // The server asked to send a held key's repeats as presses alone: none is marked.
      {"held, repeats as presses alone", Qt::Key_P,
       {{true, false, 8000}, {true, false, 8500}, {true, false, 8540}, {false, false, 8600}, {true, false, 8700},
        {false, false, 8760}},
       {{true, false}, {true, true}, {true, true}, {false, false}, {true, false}, {false, false}}},
  };
  for (const Case& c : cases) {
    events.clear();
    for (const Sent& s : c.sent) {
      QKeyEvent e(s.press ? QEvent::KeyPress : QEvent::KeyRelease, c.key, Qt::NoModifier, QString(), s.marked);
      e.setTimestamp(s.ms);
      QApplication::sendEvent(top, &e);
    }
    qt_test::Spin(20);
    Got got;
    for (const auto& e : events) {
      if (e.type == Event_Type::Key) got.emplace_back(e.key.pressed, e.key.repeat);
    }
    EXPECT_EQ(got, c.got) << c.name;
  }
  // A key down when a popup took the keyboard is let go there: its next press in the
  // window is a new one.
  events.clear();
  // F10 goes down at 9000. A popup then takes the keyboard and closes without the key being
  // released. The press at 9500 must then come as a new press, not a repeat, and no release is
  // reported in between.
  auto press = [&](ulong ms) {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier, QString(), false);
    e.setTimestamp(ms);
    QApplication::sendEvent(top, &e);
  };
  press(9000);
  {
    QMenu popup(top);
    popup.addAction("x");
    popup.popup(top->mapToGlobal(QPoint(10, 10)));
    qt_test::Spin(20);
    popup.close();
  }
  press(9500);
  qt_test::Spin(20);
  Got got;
  for (const auto& e : events) {
    if (e.type == Event_Type::Key) got.emplace_back(e.key.pressed, e.key.repeat);
  }
  EXPECT_EQ(got, (Got{{true, false}, {true, false}}));
}

TEST_F(HostQt, PanelReplaysItsDisplayListAndVideoScalesTheFrame) {
  Window_Spec spec;
  spec.width = 400;
  spec.height = 300;
  spec.controls = {{1, Kind::Drawing_Panel, "", 0, 0, 70, 14}, {2, Kind::Video_View, "", 0, 20, 200, 200}};
  Window w = Open(spec);
  // The gradient runs from red to blue, and the checks find red at the left edge and blue at the
  // right. A yellow rectangle is filled over the middle.
  Display_List l;
  l.Clear({0.8f, 0.8f, 0.8f, 1});
  l.Gradient_Rect(0, 0, 70, 14, {1, 0, 0, 1}, {0, 0, 1, 1});
  l.Fill_Rect(35, 0, 36, 14, {1, 1, 0, 1});
  Panel_Draw(w, 1, l);
  // A 2 x 2 frame stretched over 200 x 200, nearest neighbour: four solid quadrants.
  const uint32_t frame[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  Video_Present(w, 2, frame, 2, 2, 2, {0, 0, 200, 200}, false);
  qt_test::Spin(30);
  QImage panel = qt::Control_Widget(w, 1)->grab().toImage();
  EXPECT_GT(qRed(panel.pixel(1, 1)), 200);
  EXPECT_LT(qBlue(panel.pixel(1, 1)), 60);
  EXPECT_GT(qBlue(panel.pixel(68, 12)), 200);
  EXPECT_EQ(panel.pixel(35, 7), qRgb(255, 255, 0));
  QImage video = qt::Control_Widget(w, 2)->grab().toImage();
  EXPECT_EQ(video.pixel(50, 50), qRgb(255, 0, 0));
  EXPECT_EQ(video.pixel(150, 50), qRgb(0, 255, 0));
  EXPECT_EQ(video.pixel(50, 150), qRgb(0, 0, 255));
  EXPECT_EQ(video.pixel(150, 150), qRgb(255, 255, 255));
  // Smoothed, the middle of the picture blends its neighbours.
  Video_Present(w, 2, frame, 2, 2, 2, {0, 0, 200, 200}, true);
  qt_test::Spin(30);
  video = qt::Control_Widget(w, 2)->grab().toImage();
  QRgb mid = video.pixel(100, 50);
  EXPECT_GT(qRed(mid), 40);
  EXPECT_GT(qGreen(mid), 40);
}

// Frames presented faster than the widget paints: it draws the newest, from the buffer
// it was written into; a frame copied in without its fourth byte draws opaque all the
// same; what the picture leaves uncovered is black.
TEST_F(HostQt, VideoDrawsTheNewestOfTheFramesPresentedBetweenTwoPaints) {
  Window_Spec spec;
  spec.width = 100;
  spec.height = 100;
  spec.controls = {{2, Kind::Video_View, "", 0, 0, 100, 100}};
  Window w = Open(spec);
  // Three frames are written back to back with no paint between them; only the last, blue, may be
  // drawn.
  for (uint32_t rgb : {0xFF0000u, 0x00FF00u, 0x0000FFu}) {
    Video_Present_In_Place(w, 2, 4, 4, {0, 0, 100, 100}, false, [rgb](uint32_t* pixels) {
      for (int i = 0; i < 16; ++i) pixels[i] = 0xFF000000u | rgb;
    });
  }
  qt_test::Spin(30);
  QImage video = qt::Control_Widget(w, 2)->grab().toImage();
  EXPECT_EQ(video.pixel(50, 50), qRgb(0, 0, 255));
  // A pixel near the bottom-left corner is blue too, so the 4 x 4 frame covers the whole view.
  EXPECT_EQ(video.pixel(5, 95), qRgb(0, 0, 255));
  const uint32_t yellow = 0xFFFF00;
  // The yellow pixel has no alpha byte set, and must still draw fully opaque.
  Video_Present(w, 2, &yellow, 1, 1, 1, {0, 0, 100, 100}, true);
  qt_test::Spin(30);
  video = qt::Control_Widget(w, 2)->grab().toImage();
  EXPECT_EQ(video.pixel(50, 50), qRgb(255, 255, 0));
  // A picture that covers only part of the view: the rest is black, not the last frame.
  const uint32_t cyan = 0x00FFFF;
  // The rectangle is left, top, right, bottom: x 20.5 to 80.5 and y 0 to 50. This puts (50, 25) in
  // cyan and leaves (5, 25), (95, 25) and the lower half black.
  Video_Present(w, 2, &cyan, 1, 1, 1, {20.5f, 0, 80.5f, 50}, false);
  qt_test::Spin(30);
  video = qt::Control_Widget(w, 2)->grab().toImage();
  EXPECT_EQ(video.pixel(50, 25), qRgb(0, 255, 255));
  for (const QPoint at : {QPoint(5, 25), QPoint(95, 25), QPoint(50, 75), QPoint(5, 95)}) {
    EXPECT_EQ(video.pixel(at), qRgb(0, 0, 0)) << at.x() << "," << at.y();
  }
}

// Records the region of every paint the widget gets.
class Paint_Recorder : public QObject {
 public:
  std::vector<QRect> painted;
  // Returning false lets each paint go on to the widget after its rectangle is recorded.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted.push_back(static_cast<QPaintEvent*>(e)->rect());
    return false;
  }
};

// A frame that changes a few rows redraws the band of the view they cover, a frame equal
// to the one shown redraws nothing, and the picture is the new frame's throughout.
TEST_F(HostQt, VideoRedrawsOnlyTheBandOfTheRowsAFrameChanged) {
  Window_Spec spec;
  spec.width = 100;
  spec.height = 100;
  spec.controls = {{2, Kind::Video_View, "", 0, 0, 100, 100}};
  Window w = Open(spec);
  // 4 x 4 frames over 100 x 100, nearest neighbour: row r covers y 25r..25r+24.
  const auto present = [&](const uint32_t (&rows)[4]) {
    Video_Present_In_Place(w, 2, 4, 4, {0, 0, 100, 100}, false, [&](uint32_t* pixels) {
      for (int i = 0; i < 16; ++i) pixels[i] = 0xFF000000u | rows[i / 4];
    });
  };
  present({0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000});
  qt_test::Spin(30);
  Paint_Recorder recorder;
  QWidget* view = qt::Control_Widget(w, 2);
  // The view's twice-a-second whole redraw would fall inside a slow run's window and
  // hide what a frame alone draws: it is stopped for the count.
  for (QTimer* refresh : view->findChildren<QTimer*>()) refresh->stop();
  view->installEventFilter(&recorder);
  // A frame equal to the one shown must cause no paint during the spin.
  present({0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000});
  qt_test::Spin(30);
  EXPECT_TRUE(recorder.painted.empty());
  // Only row 2 changes, which covers y 50 to 74. The painted area must cover that band without
  // reaching y 0.
  present({0xFF0000, 0xFF0000, 0x00FF00, 0xFF0000});
  ASSERT_TRUE(qt_test::Spin_Until([&] { return !recorder.painted.empty(); }));
  qt_test::Spin(30);
  QRect all;
  for (const QRect& r : recorder.painted) all = all.united(r);
  EXPECT_LE(all.top(), 50);
  EXPECT_GE(all.bottom(), 74);
  EXPECT_GT(all.top(), 0);  // not the whole view: the first row is left as it is
  view->removeEventFilter(&recorder);
  const QImage video = view->grab().toImage();
  EXPECT_EQ(video.pixel(50, 10), qRgb(255, 0, 0));
  EXPECT_EQ(video.pixel(50, 60), qRgb(0, 255, 0));
  EXPECT_EQ(video.pixel(50, 90), qRgb(255, 0, 0));
}

TEST_F(HostQt, TextLogAppendsStyledRunsAndFramesFromWorkersArrive) {
  Window_Spec spec;
  spec.width = 400;
  spec.height = 200;
  spec.controls = {{1, Kind::Text_Log, "", 0, 0, 400, 200}};
  Window w = Open(spec);
  // The log's colours are given as 0xRRGGBB, here a light background and black text.
  Control_Set_Colors(w, 1, 0xE6E6E6, 0x000000);
  // Both appends are made from another thread and only reach the widget when the GUI loop spins
  // after the join.
  std::thread worker([&] {
    Log_Append(w, 1, ">> Initialisation des variables OK \r\n");
    Log_Append(w, 1, "Fuite mémoire sur : Buffer Video\r\n", Text_Style{true, 0xFF0000});
  });
  worker.join();
  auto* t = W<QTextEdit>(w, 1);
  ASSERT_TRUE(qt_test::Spin_Until([&] { return t->toPlainText().contains("Buffer Video"); }));
  // Each "\r\n" becomes one newline in the widget.
  EXPECT_EQ(t->toPlainText(), ">> Initialisation des variables OK \nFuite mémoire sur : Buffer Video\n");
  EXPECT_TRUE(t->isReadOnly());
  QTextCursor c(t->document());
  // A cursor's char format is that of the character before it, so the position after 'F' reads the
  // style of the first character of the red, bold line.
  c.setPosition(t->toPlainText().indexOf("Fuite") + 1);
  EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
  EXPECT_EQ(c.charFormat().foreground().color(), QColor(255, 0, 0));
  Log_Clear(w, 1);
  qt_test::Spin(20);
  EXPECT_TRUE(t->toPlainText().isEmpty());
}

// A worker changes a window and posts work while the GUI thread runs its loop: every
// change and every task arrives, in the order made (a change may show a later text
// already: the window shows the model as it is when the change arrives).
TEST_F(HostQt, ChangesAndTasksFromAWorkerArriveInOrderWhileTheLoopRuns) {
  Window_Spec spec;
  spec.width = 200;
  spec.height = 40;
  spec.controls = {{1, Kind::Static, "", 0, 0, 200, 20}};
  Window w = Open(spec);
  auto* label = W<QLabel>(w, 1);
  ASSERT_NE(label, nullptr);
  // Written only inside posted tasks, which run on the GUI thread, as the test itself is.
  std::vector<int> tasks_run;  // the GUI thread's alone
  std::vector<int> texts_seen;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      Control_Set_Text(w, 1, "Piste " + std::to_string(i));
      Post([&, i] {
        tasks_run.push_back(i);
        const QString text = label->text();
        texts_seen.push_back(text.startsWith("Piste ") ? text.mid(6).toInt() : -1);
      });
    }
  });
  // The loop spins for up to 10 s. The worker is joined before the ASSERT so the test never
  // returns with a joinable thread.
  const bool all = qt_test::Spin_Until([&] { return tasks_run.size() == 100; }, 10000);
  worker.join();
  ASSERT_TRUE(all);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(tasks_run[i], i);
    // Text i is set before task i is posted, so the task sees that text or a later one.
    EXPECT_GE(texts_seen[i], i) << "the change made before the task is shown when it runs";
  }
}

TEST_F(HostQt, ListKeepsItsScrollWhenRefilledAndRichTextShowsAWholeTextFromItsTop) {
  Window_Spec spec;
  spec.width = 400;
  spec.height = 200;
  spec.controls = {{1, Kind::List, "", 0, 0, 200, 100}, {2, Kind::Rich_Text, "", 200, 0, 200, 60, Style_Read_Only}};
  Window w = Open(spec);
  std::vector<std::string> lines;
  for (int i = 0; i < 256; ++i) lines.push_back(std::to_string(i) + " : -----");
  // Combo_Set_Items fills the list with 256 rows, more than its 100-pixel height shows, so it can
  // scroll.
  Combo_Set_Items(w, 1, lines);
  qt_test::Spin(20);
  auto* list = W<QListWidget>(w, 1);
  ASSERT_EQ(list->count(), 256);
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  Control_Set_Value(w, 1, 7);
  qt_test::Spin(10);
  list->verticalScrollBar()->setValue(120);
  lines[7] = "7 : AMSDOS.rom";
  // Refilling with one changed row must keep the scroll position and the selected row.
  Combo_Set_Items(w, 1, lines);
  qt_test::Spin(20);
  EXPECT_EQ(list->item(7)->text(), "7 : AMSDOS.rom");
  EXPECT_EQ(list->verticalScrollBar()->value(), 120);
  EXPECT_EQ(list->currentRow(), 7);
  // A value of -1 clears the selection.
  Control_Set_Value(w, 1, -1);
  qt_test::Spin(10);
  EXPECT_TRUE(list->selectedItems().isEmpty());

  auto* text = W<QTextEdit>(w, 2);
  // Thirty bold red lines are appended first, so the whole text set next must replace them and not
  // keep their style.
  for (int i = 0; i < 30; ++i) Log_Append(w, 2, "ligne ajoutée\r\n", Text_Style{true, 0xFF0000});
  qt_test::Spin(20);
  std::string whole;
  for (int i = 0; i < 30; ++i) whole += "paragraphe " + std::to_string(i) + "\r\n";
  Control_Set_Text(w, 2, whole);
  qt_test::Spin(20);
  EXPECT_TRUE(text->toPlainText().startsWith("paragraphe 0\nparagraphe 1\n"));
  EXPECT_FALSE(text->toPlainText().contains("ajoutée"));
  EXPECT_EQ(text->verticalScrollBar()->value(), 0) << "shown from its top";
  // The cursor's format after the reset is normal weight, so the bold of the appended lines is
  // gone.
  EXPECT_EQ(text->textCursor().charFormat().fontWeight(), QFont::Normal);
}

TEST_F(HostQt, LinkedMultiLineEditsScrollTogether) {
  Window_Spec spec;
  spec.width = 400;
  spec.height = 200;
  const uint32_t ml = Style_Multiline | Style_Read_Only;
  spec.controls = {{1, Kind::Edit, "", 0, 0, 30, 120, ml}, {2, Kind::Edit, "", 30, 0, 120, 120, ml},
                   {3, Kind::Edit, "", 150, 0, 120, 120, ml}};
  Window w = Open(spec);
  std::string text;
  // There are 200 lines, far more than 120 pixels show, so every edit can scroll.
  for (int i = 0; i < 200; ++i) text += std::to_string(i) + " : 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\r\n";
  for (int id : {1, 2, 3}) Control_Set_Text(w, id, text);
  // Of the linked edits, 1 keeps the scroll bar and 2 loses it and its wrapping. Edit 3 is left
  // unlinked and keeps wrapping to its width.
  Control_Link_Scroll(w, {1, 2});
  qt_test::Spin(30);
  auto* carrier = W<QPlainTextEdit>(w, 1);
  auto* column = W<QPlainTextEdit>(w, 2);
  auto* alone = W<QPlainTextEdit>(w, 3);
  ASSERT_TRUE(carrier && column && alone);
  EXPECT_EQ(carrier->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  EXPECT_EQ(column->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(column->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(alone->lineWrapMode(), QPlainTextEdit::WidgetWidth);

  // Moving the column's own bar stands for the wheel; the carrier must follow.
  column->verticalScrollBar()->setValue(25);  // the wheel over the column
  ASSERT_TRUE(qt_test::Spin_Until([&] { return carrier->verticalScrollBar()->value() == 25; }));
  EXPECT_EQ(Control_Scroll_Line(w, 1), 25);
  EXPECT_EQ(Control_Scroll_Line(w, 2), 25);
  EXPECT_EQ(alone->verticalScrollBar()->value(), 0);
  // Moving the carrier through the host must move the column too.
  Control_Set_Scroll_Line(w, 1, 60);
  ASSERT_TRUE(qt_test::Spin_Until([&] { return column->verticalScrollBar()->value() == 60; }));
  EXPECT_EQ(carrier->verticalScrollBar()->value(), 60);
  // New text resets that edit to its top.
  Control_Set_Text(w, 2, text);
  qt_test::Spin(20);
  EXPECT_EQ(column->verticalScrollBar()->value(), 0) << "a new text is shown from its top";
}

TEST_F(HostQt, MessageBoxFromAWorkerIsAnsweredOnTheGuiThread) {
  // Atomics, since the worker writes them and the GUI thread reads them. seen_text is written on
  // the GUI thread only.
  std::atomic<Box_Result> answer{Box_Result::Ok};
  std::atomic<bool> done{false};
  QString seen_text;
  QTimer answerer;
  // Every 10 ms on the GUI thread, the timer presses No on whatever message box is modal.
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      seen_text = box->text();
      box->button(QMessageBox::No)->click();
    }
  });
  answerer.start(10);
  std::thread worker([&] {
    // Message_Box blocks the worker until the box opened on the GUI thread is answered.
    answer = Message_Box(0, "Remplacer le fichier ?", "Erreur", Box_Icon::Question, Box_Buttons::Yes_No);
    done = true;
  });
  EXPECT_TRUE(qt_test::Spin_Until([&] { return done.load(); }, 5000));
  worker.join();
  EXPECT_EQ(answer.load(), Box_Result::No);
  EXPECT_EQ(seen_text, "Remplacer le fichier ?");
}

TEST_F(HostQt, ModalDialogRunsUntilEnded) {
  // The dialog layout is loaded from the resources.
  auto layout = Load_Dialog(900);
  ASSERT_TRUE(layout.has_value());
  // After 50 ms the dialog is showing, and its OK button is clicked.
  QTimer::singleShot(50, [] {
    // The dialog's OK button, found among the top-level windows.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      // The button is found by its object name; only visible windows are considered.
      if (auto* ok = top->findChild<QPushButton*>("control_1"); ok && top->isVisible()) ok->click();
    }
  });
  int result = Dialog_Run(Spec_Of(*layout), [](const Event& e) {
    // Command 1 ends the dialog with 42, which Dialog_Run must return.
    if (e.type == Event_Type::Command && e.control == 1) Dialog_End(e.window, 42);
  }, 0);
  EXPECT_EQ(result, 42);
}

// SIGTERM closes the main window as its close box does; the user may go back from that
// close (here the window refuses it), and a second SIGTERM then closes it the same way
// again instead of ending the program without its close.
TEST(HostileEnds, ASignalAfterACancelledCloseClosesAgainInsteadOfKilling) {
  qt_test::Install_Once();
  int closes = 0;
  Window_Spec spec;
  spec.title = "Brantlow";
  spec.width = 200;
  spec.height = 100;
  // The handler counts close requests and never closes the window, so a close is refused.
  const Window w = Window_Open(spec, [&closes](const Event& e) {
    if (e.type == Event_Type::Close) ++closes;  // the window stays
  });
  auto menu = Load_Menu(163);
  ASSERT_TRUE(menu.has_value());
  Menu_Attach(w, *menu);
  qt_test::Spin(10);
  std::raise(SIGTERM);
  ASSERT_TRUE(qt_test::Spin_Until([&] { return closes == 1; }));
  ASSERT_TRUE(Window_Exists(w));
  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
  // The SIGTERM handler must still be in place after the first signal, or the second would take
  // the default action.
  ASSERT_NE(now.sa_handler, SIG_DFL) << "a second signal would end the program without its close";
  std::raise(SIGTERM);
  EXPECT_TRUE(qt_test::Spin_Until([&] { return closes == 2; }));
  // This test does not use the fixture, so it closes its own window.
  Window_Close(w);
  qt_test::Spin(10);
}

// Signals that ask to close, two at once in either order (a logout sends such a pair),
// with or without a dialog open: the main window gets one close, after the dialog has
// ended, and the program lives on to write back what it holds. The window's handler
// closes it as the program's own does, which deletes whatever the window owns.
enum class Open_Dialog { None, Files, Box, Panel };
// first and second are the signals raised in turn, and dialog is the one open when they come.
struct Signals_Case {
  int first, second;
  Open_Dialog dialog;
};
// Gives gtest a readable name for a parameter in its failure output.
void PrintTo(const Signals_Case& c, std::ostream* out) {
  *out << "signals " << c.first << " then " << c.second << ", dialog " << static_cast<int>(c.dialog);
}
class SignalsClose : public ::testing::TestWithParam<Signals_Case> {};

TEST_P(SignalsClose, OneCloseAfterTheDialogEnded) {
  qt_test::Install_Once();
  const Signals_Case c = GetParam();
  int closes = 0;
  bool modal_at_close = false;
  Window w = 0;
  Window_Spec spec;
  spec.title = "Brantlow";
  spec.width = 200;
  spec.height = 100;
  // The handler closes the window as the program does, and notes whether a modal dialog was still
  // active at that moment.
  w = Window_Open(spec, [&](const Event& e) {
    if (e.type != Event_Type::Close) return;
    ++closes;
    modal_at_close = QApplication::activeModalWidget() != nullptr;
    Window_Close(w);
  });
  auto menu = Load_Menu(163);
  ASSERT_TRUE(menu.has_value());
  Menu_Attach(w, *menu);
  auto layout = Load_Dialog(900);
  ASSERT_TRUE(layout.has_value());
  qt_test::Spin(10);

  // The signals come from within the dialog's own loop, once it shows.
  bool sent = false;
  // Every 5 ms it checks whether a dialog is expected but not yet modal; once one is, or when none
  // is expected, it raises both signals a single time.
  QTimer signaller;
  QObject::connect(&signaller, &QTimer::timeout, [&] {
    if (sent || (c.dialog != Open_Dialog::None && QApplication::activeModalWidget() == nullptr)) return;
    sent = true;
    std::raise(c.first);
    std::raise(c.second);
  });
  signaller.start(5);
  bool dialog_ended = c.dialog == Open_Dialog::None;
  // Starts from the event loop so the spin below is already running. Each dialog call blocks until
  // the dialog ends, and nothing here ends it except what the signals cause, so dialog_ended is
  // set only after that.
  QTimer::singleShot(0, [&] {
    switch (c.dialog) {
      case Open_Dialog::None:
        return;
      case Open_Dialog::Files:
        Open_File_Dialog(w, File_Dialog_Spec{"Ouvrir", std::filesystem::temp_directory_path(), "", {}, ""});
        break;
      case Open_Dialog::Box:
        Message_Box(w, "Fichier introuvable", "Erreur", Box_Icon::Error, Box_Buttons::Ok);
        break;
      case Open_Dialog::Panel:
        // Closed (its close box, Escape) it ends as the program's dialogs do.
        Dialog_Run(Spec_Of(*layout), [](const Event& e) {
          if (e.type == Event_Type::Close) Dialog_End(e.window, 0);
        }, w);
        break;
    }
    dialog_ended = true;
  });
  ASSERT_TRUE(qt_test::Spin_Until([&] { return sent && dialog_ended && closes > 0; }, 60000))
      << "sent " << sent << ", dialog ended " << dialog_ended << ", closes " << closes;
  // The second signal of the pair may bring another close within this spin; the count must stay at
  // one.
  qt_test::Spin(30);  // a second close would come here
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(modal_at_close) << "closed under an open dialog";
  EXPECT_FALSE(Window_Exists(w));
  signaller.stop();
}

// Gives names such as TERMHUP_FileDialog. The dialog names follow the order of Open_Dialog.
std::string Signals_Case_Name(const ::testing::TestParamInfo<Signals_Case>& info) {
  auto name = [](int s) { return s == SIGTERM ? "TERM" : s == SIGHUP ? "HUP" : "INT"; };
  const char* dialogs[] = {"NoDialog", "FileDialog", "ErrorBox", "ModalDialog"};
  return std::string(name(info.param.first)) + name(info.param.second) + "_" + dialogs[static_cast<int>(info.param.dialog)];
}

INSTANTIATE_TEST_SUITE_P(Pairs, SignalsClose,
                         ::testing::Values(Signals_Case{SIGTERM, SIGHUP, Open_Dialog::None},
                                           Signals_Case{SIGHUP, SIGTERM, Open_Dialog::None},
                                           Signals_Case{SIGINT, SIGINT, Open_Dialog::None}),
                         Signals_Case_Name);
INSTANTIATE_TEST_SUITE_P(UnderDialogs, SignalsClose,
                         ::testing::Values(Signals_Case{SIGTERM, SIGHUP, Open_Dialog::Files},
                                           Signals_Case{SIGHUP, SIGTERM, Open_Dialog::Files},
                                           Signals_Case{SIGINT, SIGINT, Open_Dialog::Files},
                                           Signals_Case{SIGTERM, SIGHUP, Open_Dialog::Box},
                                           Signals_Case{SIGHUP, SIGTERM, Open_Dialog::Box},
                                           Signals_Case{SIGINT, SIGINT, Open_Dialog::Box},
                                           Signals_Case{SIGTERM, SIGHUP, Open_Dialog::Panel},
                                           Signals_Case{SIGHUP, SIGTERM, Open_Dialog::Panel},
                                           Signals_Case{SIGINT, SIGINT, Open_Dialog::Panel}),
                         Signals_Case_Name);

// A question whose Yes loses something ("Remove the disk anyway? The changes will be
// lost") takes No on Return, and Escape never takes the answer that loses: Return and
// Escape as the user presses them in the box on screen.
struct Box_Key_Case {
  // Each case gives the buttons the box offers, the key pressed in it, and the answer that key
  // must give.
  Box_Buttons buttons;
  int key;
  Box_Result expected;
};
void PrintTo(const Box_Key_Case& c, std::ostream* out) {
  *out << "buttons " << static_cast<int>(c.buttons) << ", key " << c.key << ", answer " << static_cast<int>(c.expected);
}
class SafeDefaults : public ::testing::TestWithParam<Box_Key_Case> {};

TEST_P(SafeDefaults, ReturnAndEscapeKeepWhatIsThere) {
  qt_test::Install_Once();
  const Box_Key_Case c = GetParam();
  bool pressed = false;
  QTimer presser;
  // Waits until the box is modal and visible, then sends the key once.
  QObject::connect(&presser, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (pressed || box == nullptr || !box->isVisible()) return;
    pressed = true;
    // The key goes where a user's key would: to the focused widget, else to the box.
    QWidget* to = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : box;
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &press);
  });
  presser.start(5);
  // Blocks in the box's own loop, where the timer presses the key.
  const Box_Result answer =
      Message_Box(0, "Retirer la disquette quand même ?", "Erreur", Box_Icon::Warning, c.buttons);
  presser.stop();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(static_cast<int>(answer), static_cast<int>(c.expected));
}

// With Yes and No, both keys give No. With the four buttons, Return gives Retry and Escape gives
// Cancel.
INSTANTIATE_TEST_SUITE_P(
    Keys, SafeDefaults,
    ::testing::Values(Box_Key_Case{Box_Buttons::Yes_No, Qt::Key_Return, Box_Result::No},
                      Box_Key_Case{Box_Buttons::Yes_No, Qt::Key_Escape, Box_Result::No},
                      Box_Key_Case{Box_Buttons::Retry_Save_Discard_Cancel, Qt::Key_Return, Box_Result::Retry},
                      Box_Key_Case{Box_Buttons::Retry_Save_Discard_Cancel, Qt::Key_Escape, Box_Result::Cancel}));

}  // namespace
