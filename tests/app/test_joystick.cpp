// The joystick on the headless host's fake controllers: the lines a reading gives, the
// poll's pause and rewind requests, what an unplugged controller leaves, and the
// configuration dialog with its texts, its choices and Cancel.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/base/format.h"
#include "app/config/settings.h"
#include "app/debug/joystick_dialog.h"
#include "app/machine/joystick_poll.h"
#include "app/machine/window_services.h"
#include "app/ui/commands.h"
#include "app/ui/main_window.h"
#include "app/ui/toolbar.h"
#include "core/Core.h"
#include "host/headless/headless.h"
#include "tests/app/app_fixture.h"

namespace {

// The device the detection makes of a host controller: axes 0..65535.
JoystickDevice Host_Device(bool pov) {
  // Centre 32767, dead zone 8191 and a maximum of 65535 on two axes, with or without a hat.
  JoystickDevice d;
  d.CentreX = d.CentreY = 32767;
  d.DeadZoneX = d.DeadZoneY = 8191;
  d.XMax = d.YMax = 65535;
  d.Axes = 2;
  d.HasPov = pov ? 1 : 0;
  return d;
}

// Names report slots 0 to 6 and flags any nonzero slot from 7 to 15 as "?n", so a write past the
// seven lines shows up in the text.
std::string Lines(const uint8_t r[16]) {
  std::string s;
  const char* names[7] = {"F3", "F2", "F1", "L", "R", "U", "D"};
  for (int i = 0; i < 7; ++i) {
    if (r[i] != 0) s += std::string(s.empty() ? "" : " ") + names[i];
  }
  for (int i = 7; i < 16; ++i) {
    if (r[i] != 0) s += " ?" + std::to_string(i);
  }
  return s;
}

// Each case sets a stick, a hat and buttons, and gives the lines expected, named in report order
// F3 F2 F1 L R U D.
TEST(JoystickPoll, StickHatAndButtonsGiveTheLines) {
  struct Case {
    uint16_t x, y, pov;
    uint32_t buttons;
    bool has_pov;
    const char* lines;
  } cases[] = {
      {32767, 32767, 65535, 0, true, ""},
      {65535, 32767, 65535, 0, true, "R"},
      {0, 32767, 65535, 0, true, "L"},
      {32767, 0, 65535, 0, true, "U"},
      {32767, 65535, 65535, 0, true, "D"},
      {0, 0, 65535, 0, true, "L U"},
      // The dead zone's edges: centre +- 8191 is still centred.
      {40958, 24576, 65535, 0, true, ""},
      {40959, 24575, 65535, 0, true, "R U"},
      // The hat's sectors, in hundredths of a degree.
      {32767, 32767, 0, 0, true, "U"},
      {32767, 32767, 4500, 0, true, "U"},
      {32767, 32767, 4501, 0, true, "R"},
      {32767, 32767, 13500, 0, true, "R"},
      {32767, 32767, 13501, 0, true, "D"},
      {32767, 32767, 22500, 0, true, "D"},
      {32767, 32767, 22501, 0, true, "L"},
      {32767, 32767, 31499, 0, true, "L"},
      {32767, 32767, 31500, 0, true, "U"},
      {32767, 32767, 35999, 0, true, "U"},
      // The hat is not read while the stick is off-centre, nor on a device without one.
      {65535, 32767, 0, 0, true, "R"},
      {32767, 65535, 27000, 0, true, "D"},
      {32767, 32767, 9000, 0, false, ""},
      // Buttons 1, 2, 3 are fire 1, 2, 3; button 4 is no line.
      {32767, 32767, 65535, 1, true, "F1"},
      {32767, 32767, 65535, 2, true, "F2"},
      {32767, 32767, 65535, 4, true, "F3"},
      {32767, 32767, 65535, 8, true, ""},
      {65535, 65535, 65535, 0xFFFFFFFF, true, "F3 F2 F1 R D"},
  };
  for (const auto& c : cases) {
    host::Joystick_State s;
    s.x = c.x;
    s.y = c.y;
    s.pov = c.pov;
    s.buttons = c.buttons;
    uint8_t report[16];
    // 0xEE in every slot means a slot the reading leaves unwritten shows up as a line or as "?n".
    std::memset(report, 0xEE, sizeof report);
    Joystick_Report_Of(Host_Device(c.has_pov), s, report);
    EXPECT_EQ(Lines(report), c.lines) << "x " << c.x << " y " << c.y << " pov " << c.pov << " buttons " << c.buttons;
  }
}

// With signed sums, a centre of 100 with a dead zone of 8191 gives −8091 to 8291, so x 0 is
// centred and 8292 reads R.
TEST(JoystickPoll, DeadZonesCompareSigned) {
  // A centre nearer to 0 than its dead zone is wide: unsigned sums would wrap round and
  // read a centred stick as held left and up.
  JoystickDevice d = Host_Device(false);
  d.CentreX = d.CentreY = 100;
  host::Joystick_State s;
  s.x = s.y = 0;
  uint8_t report[16];
  Joystick_Report_Of(d, s, report);
  EXPECT_EQ(Lines(report), "");
  s.x = 100 + 8192;
  Joystick_Report_Of(d, s, report);
  EXPECT_EQ(Lines(report), "R");
  // A centre past the top of the range minus the dead zone: nothing wraps the other way.
  d.CentreX = d.CentreY = 0xFFFFFFF0u;
  s.x = s.y = 65535;
  Joystick_Report_Of(d, s, report);
  // 65535 lies far below 4294967280 − 8191, so the stick reads left and up. Added in 32-bit
  // unsigned arithmetic, 4294967280 + 8191 would wrap to 8175, and 65535 would read right and
  // down.
  EXPECT_EQ(Lines(report), "L U");
}

// These globals record what the poll asks of the window services and what it writes as a report.
// The fixture's lambdas capture nothing, so they can only reach globals.
std::vector<std::string> g_calls;
uint32_t g_paused = 0;
std::vector<std::string> g_reports;

class Joystick_Test : public apptest::App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    g_calls.clear();
    g_reports.clear();
    g_paused = 0;
    // Pausing flips g_paused, so two pause requests leave it where it began.
    Window_Emu.toggle_pause = [](int mode) {
      g_paused ^= 1;
      g_calls.push_back("pause " + std::to_string(mode));
    };
    Window_Emu.paused = [] { return g_paused; };
    Window_Emu.running = [] { return true; };
    Window_Emu.timelapse_step = [](int d) { g_calls.push_back(d < 0 ? "step back" : "step forward"); };
    // Reports go to g_reports as text instead of to the core's key state.
    Joystick_Report_Writer = [](const uint8_t report[16]) { g_reports.push_back(Lines(report)); };
    Joystick_Mode = 0;
    Joystick_Selected = 0;
    // Clears the poll's memory of held buttons, so a press from an earlier test does not hide a
    // new one.
    Joystick_Poll_Reset();
  }
  void TearDown() override {
    // Puts back the core's writer and re-enumerates, so later tests see no fake controllers or
    // selection left from this one.
    Joystick_Report_Writer = Core_Key_Write_Joystick_State;
    Joystick_Mode = 0;
    Joystick_Selected = 0;
    Config_Joystick_Enumerate();
    Window_Services_Reset();
    App_Test::TearDown();
  }
  static host::Joystick_Caps Caps(const std::string& name, int axes, int buttons, bool pov) {
    host::Joystick_Caps c;
    c.name = name;
    c.axes = axes;
    c.buttons = buttons;
    c.has_pov = pov;
    return c;
  }
  // A hat of 65535 reads as centred, so by default only the stick and buttons give lines.
  static void Set(int index, uint16_t x, uint16_t y, uint32_t buttons, uint16_t pov = 65535) {
    host::Joystick_State s;
    s.x = x;
    s.y = y;
    s.buttons = buttons;
    s.pov = pov;
    host::headless::Set_Joystick_State(index, s);
  }
  // One poll from the timer thread, then what it posted runs on this (the UI) thread.
  static void Poll_From_Timer() {
    // The poll runs on a separate thread that is joined at once; requests it posts stay queued
    // until host::Pump runs them here.
    std::thread timer([] { Emu_Poll_Joystick(); });
    timer.join();
  }
};

TEST_F(Joystick_Test, JoystickPollButtonFourTogglesThePauseOncePerPress) {
  host::headless::Plug_Joystick(0, Caps("Pad", 2, 4, true));
  Config_Joystick_Detect();
  ASSERT_EQ(Joystick_Mode.load(), 1u);
  Set(0, 32767, 32767, 8);
  // Four polls with button 4 held count as one press, so one pause is queued.
  for (int i = 0; i < 4; ++i) Poll_From_Timer();
  // Asked from the timer thread, done on the window thread.
  EXPECT_TRUE(g_calls.empty());
  host::Pump();
  EXPECT_EQ(g_calls, std::vector<std::string>{"pause 0"});
  Set(0, 32767, 32767, 0);
  Poll_From_Timer();
  // A second press of button 4, with fire 1 held, toggles again and g_paused returns to 0. Button
  // 4 adds no line, so the report is just F1.
  Set(0, 32767, 32767, 8 | 1);
  Poll_From_Timer();
  Poll_From_Timer();
  host::Pump();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"pause 0", "pause 0"}));
  EXPECT_EQ(g_paused, 0u);
  EXPECT_EQ(g_reports.back(), "F1");
}

TEST_F(Joystick_Test, JoystickPollStickStepsTheRewindOnlyWhilePaused) {
  host::headless::Plug_Joystick(0, Caps("Pad", 2, 4, false));
  Config_Joystick_Detect();
  struct Case {
    uint32_t paused;
    uint8_t timelapse;
    uint16_t x;
    std::vector<std::string> calls;
  } cases[] = {
      {1, 1, 0, {"step back"}},
      {1, 1, 65535, {"step forward"}},
      {1, 0, 0, {}},
      {0, 1, 0, {}},
      {1, 1, 32767, {}},
  };
  // Only a stick pushed fully left or right, while paused with the timelapse on, asks for a step.
  // Every other case asks for nothing, even after the pump.
  for (const auto& c : cases) {
    g_calls.clear();
    g_paused = c.paused;
    Setting_Active_Timelapse = c.timelapse;
    Set(0, c.x, 32767, 0);
    Poll_From_Timer();
    EXPECT_TRUE(g_calls.empty());
    host::Pump();
    EXPECT_EQ(g_calls, c.calls) << "paused " << c.paused << " timelapse " << int{c.timelapse} << " x " << c.x;
  }
}

TEST_F(Joystick_Test, JoystickPollReleasesEveryLineWhenTheControllerGoes) {
  host::headless::Plug_Joystick(0, Caps("Pad", 2, 4, true));
  Config_Joystick_Detect();
  Set(0, 0, 0, 7);
  Emu_Poll_Joystick();
  ASSERT_EQ(g_reports.back(), "F3 F2 F1 L U");
  // Pulled out, no detection yet: the record is still there, its read fails.
  host::headless::Unplug_Joystick(0);
  // The read of the unplugged controller fails, and the report then releases every line.
  Emu_Poll_Joystick();
  EXPECT_EQ(g_reports.back(), "");

  // With the main window, a controller coming or going is detected at once.
  ASSERT_TRUE(App_Main_Window_Create("Brantlow"));
  // Creating the main window runs the detection; with nothing plugged the mode is 0.
  EXPECT_EQ(Joystick_Mode.load(), 0u);
  host::headless::Plug_Joystick(0, Caps("Pad", 2, 4, true));
  host::Pump();
  EXPECT_EQ(Joystick_Mode.load(), 1u);
  // The toolbar button's image follows the mode: 40 with a controller found, 18 once it is gone.
  EXPECT_EQ(host::Toolbar_Button_Of(App_Main_Window, Main_Toolbar_Id, Cmd_Joystick)->image, 40);
  Set(0, 65535, 65535, 1);
  Emu_Poll_Joystick();
  ASSERT_EQ(g_reports.back(), "F1 R D");
  host::headless::Unplug_Joystick(0);
  host::Pump();
  EXPECT_EQ(Joystick_Count, 0);
  EXPECT_EQ(Joystick_Mode.load(), 0u);
  EXPECT_EQ(g_reports.back(), "") << "the detection lets every line go";
  const size_t reports = g_reports.size();
  Emu_Poll_Joystick();
  // With the mode at 0 a poll writes no report at all.
  EXPECT_EQ(g_reports.size(), reports) << "mode 0 polls nothing";
  EXPECT_EQ(host::Toolbar_Button_Of(App_Main_Window, Main_Toolbar_Id, Cmd_Joystick)->image, 18);
  host::Window_Close(App_Main_Window);
  App_Main_Window = 0;
}

TEST_F(Joystick_Test, JoystickPollClampsAStaleSelection) {
  host::headless::Plug_Joystick(0, Caps("First", 2, 2, false));
  host::headless::Plug_Joystick(1, Caps("Second", 2, 2, false));
  Config_Joystick_Detect();
  ASSERT_EQ(Joystick_Count, 2);
  Set(0, 0, 32767, 0);      // left on the first
  Set(1, 65535, 32767, 0);  // right on the second
  // A selection of 9 past a count of 2 is clamped to 1, the last record, so the report comes from
  // the second controller, held right.
  Joystick_Selected = 9;
  Emu_Poll_Joystick();
  EXPECT_EQ(Joystick_Selected, 1);
  EXPECT_EQ(g_reports.back(), "R");
  Joystick_Selected = 0;
  Emu_Poll_Joystick();
  EXPECT_EQ(g_reports.back(), "L");
  // The second goes: the detection keeps a selection that still points at a record.
  Joystick_Selected = 1;
  host::headless::Unplug_Joystick(1);
  host::Pump();
  // After the second controller goes, detection keeps a count of 1 and moves the selection to 0,
  // the only record left.
  Config_Joystick_Detect();
  EXPECT_EQ(Joystick_Count, 1);
  EXPECT_EQ(Joystick_Selected, 0);
}

TEST_F(Joystick_Test, JoystickPollSkipsAControllerThatCannotBeReadAndKeepsNoGaps) {
  // Slot 1 is empty: the host reports three slots, two controllers.
  host::headless::Plug_Joystick(0, Caps("A", 2, 2, false));
  host::headless::Plug_Joystick(2, Caps("C", 3, 6, true));
  // Slot 1 is skipped, so the records stay contiguous. The second record keeps host slot 2 as its
  // WinmmId, and the third is empty.
  EXPECT_EQ(Config_Joystick_Enumerate(), 2u);
  EXPECT_EQ(Joystick_Devices[0].Name, "A");
  EXPECT_EQ(Joystick_Devices[1].Name, "C");
  EXPECT_EQ(Joystick_Devices[1].WinmmId, 2);
  EXPECT_EQ(Joystick_Devices[1].CentreX, 32767u);
  EXPECT_EQ(Joystick_Devices[1].DeadZoneY, 8191u);
  EXPECT_EQ(Joystick_Devices[2].Name, "");
}

// ---- The dialog ----------------------------------------------------------------------------

TEST(JoystickDialogTexts, DescriptionAndMappingTexts) {
  JoystickDevice d;
  d.Name = "Pad";
  d.Axes = 3;
  d.Buttons = 12;
  d.HasPov = 1;
  EXPECT_EQ(Joystick_Device_Description(d),
            "Nom       : Pad\r\nAxes      : 3\r\nBoutons   : 12\r\nDirection : Analogique\r\n");
  d.HasPov = 0;
  // "Analogique" needs both a hat and more than two axes: no hat with three axes, or a hat with
  // two, gives "Digitale".
  EXPECT_NE(Joystick_Device_Description(d).find("Direction : Digitale\r\n"), std::string::npos);
  d.HasPov = 1;
  d.Axes = 2;
  EXPECT_NE(Joystick_Device_Description(d).find("Direction : Digitale\r\n"), std::string::npos);

  // Layout 1 gives seven lines and layout 2 six, in French or English; layouts 0 and 3 give an
  // empty text.
  struct Case {
    int language, layout;
    size_t lines;
    const char* first;
    const char* last;
  } cases[] = {
      {0, 1, 7, " JOYSTICK DIR. HAUT     =>  TOUCHE FLECHE HAUT", " JOYSTICK FIRE 3        =>  TOUCHE ALTGR"},
      {0, 2, 6, " JOYSTICK DIR. HAUT     =>  TOUCHE NUMPAD 8", " JOYSTICK FIRE 2        =>  TOUCHE G"},
      {1, 1, 7, " JOYSTICK DIR. TOP     =>  UP ARROW KEY", " JOYSTICK FIRE 3        => ALTGR KEY"},
      {1, 2, 6, " JOYSTICK DIR. TOP     =>  NUMPAD 8 KEY", " JOYSTICK FIRE 2       =>  G KEY"},
      {0, 0, 0, "", ""},
      {1, 3, 0, "", ""},
  };
  for (const auto& c : cases) {
    const std::string text = Joystick_Mapping_Text(c.language, c.layout);
    std::vector<std::string> lines;
    // Splits on \r\n. A text ending in \r\n gives no empty last line, and an empty text gives no
    // lines.
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end == std::string::npos ? text.size() : end + 2;
    }
    ASSERT_EQ(lines.size(), c.lines) << c.language << "/" << c.layout;
    if (c.lines == 0) continue;
    EXPECT_EQ(lines.front(), c.first);
    EXPECT_EQ(lines.back(), c.last);
  }
  EXPECT_EQ(std::string(Joystick_Name_Table[0]), "Joystick 1");
  // The name table runs from "Joystick 1" to "Joystick 16" at its last index.
  EXPECT_EQ(std::string(Joystick_Name_Table[Joystick_Table_Size - 1]), "Joystick 16");
}

using JoystickDialog = Joystick_Test;

TEST_F(JoystickDialog, CountTextsAndListForZeroOneAndTwoControllers) {
  struct Case {
    int plugged;
    int language;
    const char* count;
    std::vector<std::string> items;
  } cases[] = {
      {0, 0, "Aucun joystick détecté", {}},
      {0, 1, "No joystick detected", {}},
      {1, 0, "1 joystick détecté", {"Joystick 1"}},
      {1, 1, "1 joystick detected", {"Joystick 1"}},
      {2, 0, "2 joysticks détectés", {"Joystick 1", "Joystick 2"}},
      {2, 1, "2 joysticks detected", {"Joystick 1", "Joystick 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    // Unplugs both slots so each case starts from no controller and plugs only its own.
    for (int i = 0; i < 2; ++i) host::headless::Unplug_Joystick(i);
    for (int i = 0; i < c.plugged; ++i) host::headless::Plug_Joystick(i, Caps("Pad " + std::to_string(i), 3, 10, true));
    Setting_Language = static_cast<uint8_t>(c.language);
    // Mode 1 before the dialog opens; with nothing found the dialog sets it to 0.
    Joystick_Mode = 1;
    std::string count, title, description;
    std::vector<std::string> items;
    bool analogue_enabled = true;
    // The script runs while the dialog is open: it reads the texts and the list, then confirms.
    host::headless::Script_Dialog([&](host::Window d) {
      title = host::Window_Title(d);
      count = host::Control_Text(d, Joystick_Count_Text);
      items = host::Combo_Items(d, Joystick_List);
      description = host::Control_Text(d, Joystick_Description);
      analogue_enabled = host::Control_Enabled(d, Joystick_Analogue);
      host::headless::Click(d, Joystick_Confirm);
    });
    EXPECT_EQ(App_Joystick_Dialog(0), 1);
    EXPECT_EQ(title, c.language == 0 ? "Brantlow - Configuration du Joystick" : "Brantlow - Joystick Configuration");
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(description, c.plugged == 0 ? "" : Joystick_Device_Description(Joystick_Devices[0]));
    EXPECT_EQ(Joystick_Mode.load(), c.plugged == 0 ? 0u : 1u);
    EXPECT_FALSE(analogue_enabled);  // a CPC, or no controller
  }
}

TEST_F(JoystickDialog, CancelPutsBackTheModeTheMappingTheSelectionAndTheLayout) {
  host::headless::Plug_Joystick(0, Caps("First", 2, 2, false));
  host::headless::Plug_Joystick(1, Caps("Second", 3, 8, true));
  Setting_Language = 1;
  Setting_Crtc_Type = 3;  // a Plus: the analogue mode can be chosen
  Joystick_Mode = 1;
  Setting_Mapping_Joystick = 0;
  Setting_Last_Mapping_Joystick = 1;
  Joystick_Selected = 0;
  // Three ways to end: Cancel, closing the window (−1) and Confirm. Each starts from the same four
  // values.
  for (const int ending : {int{Joystick_Cancel}, -1, int{Joystick_Confirm}}) {
    SCOPED_TRACE(ending);
    std::string second, layout_text;
    uint32_t mode_in_dialog = 0;
    host::headless::Script_Dialog([&](host::Window d) {
      EXPECT_TRUE(host::Control_Enabled(d, Joystick_Analogue));
      EXPECT_EQ(host::Control_Value(d, Joystick_Analogue), 0);
      host::headless::Click(d, Joystick_Analogue);
      // Ticking the analogue box changes the mode to 2 at once, while the dialog is still open.
      mode_in_dialog = Joystick_Mode.load();
      host::headless::Select(d, Joystick_List, 1);
      second = host::Control_Text(d, Joystick_Description);
      host::headless::Click(d, Joystick_Key_Mapping);
      host::headless::Select(d, Joystick_Layout, 1);
      layout_text = host::Control_Text(d, Joystick_Layout_Text);
      if (ending == -1) {
        host::headless::Close(d);
      } else {
        host::headless::Click(d, ending);
      }
    });
    App_Joystick_Dialog(0);
    EXPECT_EQ(mode_in_dialog, 2u);
    EXPECT_EQ(second, "Nom       : Second\r\nAxes      : 3\r\nBoutons   : 8\r\nDirection : Analogique\r\n");
    EXPECT_EQ(layout_text, Joystick_Mapping_Text(1, 2));
    // Only Confirm keeps mode 2, mapping 2, selection 1 and last mapping 2. Cancel and closing put
    // back the four values the dialog opened with.
    if (ending == Joystick_Confirm) {
      EXPECT_EQ(Joystick_Mode.load(), 2u);
      EXPECT_EQ(Setting_Mapping_Joystick, 2);
      EXPECT_EQ(Joystick_Selected, 1);
      EXPECT_EQ(Setting_Last_Mapping_Joystick, 2);
    } else {
      EXPECT_EQ(Joystick_Mode.load(), 1u);
      EXPECT_EQ(Setting_Mapping_Joystick, 0);
      EXPECT_EQ(Joystick_Selected, 0);
      EXPECT_EQ(Setting_Last_Mapping_Joystick, 1);
    }
  }
}

TEST_F(JoystickDialog, OnACpcTheAnalogueBoxIsOffAndTheMappingKeepsItsLastLayout) {
  host::headless::Plug_Joystick(0, Caps("Pad", 2, 2, false));
  Setting_Language = 0;
  Setting_Crtc_Type = 1;
  Joystick_Mode = 2;
  Setting_Mapping_Joystick = 2;
  Setting_Last_Mapping_Joystick = 2;
  host::headless::Script_Dialog([&](host::Window d) {
    EXPECT_EQ(host::Control_Value(d, Joystick_Analogue), 0);
    EXPECT_FALSE(host::Control_Enabled(d, Joystick_Analogue));
    // The layout list holds two choices; index 1 is layout 2, the one saved as the last mapping.
    EXPECT_EQ(host::Combo_Items(d, Joystick_Layout), (std::vector<std::string>{"Choix_1", "Choix_2"}));
    EXPECT_EQ(host::Control_Value(d, Joystick_Key_Mapping), 1);
    EXPECT_EQ(host::Control_Value(d, Joystick_Layout), 1);
    host::headless::Click(d, Joystick_Key_Mapping);  // off
    EXPECT_EQ(Setting_Mapping_Joystick, 0);
    // With the mapping off, the list keeps index 1 while disabled, so turning it back on restores
    // layout 2 and its text.
    EXPECT_EQ(host::Control_Value(d, Joystick_Layout), 1);
    EXPECT_FALSE(host::Control_Enabled(d, Joystick_Layout));
    EXPECT_EQ(host::Control_Text(d, Joystick_Layout_Text), "");
    host::headless::Click(d, Joystick_Key_Mapping);  // on again: the same layout
    EXPECT_EQ(Setting_Mapping_Joystick, 2);
    EXPECT_EQ(host::Control_Text(d, Joystick_Layout_Text), Joystick_Mapping_Text(0, 2));
    // Every controller pulled out, then a search.
    host::headless::Unplug_Joystick(0);
    // A search after the controller is pulled out finds nothing, empties the list and sets the
    // mode to 0 while the dialog is still open.
    host::headless::Click(d, Joystick_Search);
    EXPECT_EQ(host::Control_Text(d, Joystick_Count_Text), "Aucun joystick détecté");
    EXPECT_TRUE(host::Combo_Items(d, Joystick_List).empty());
    EXPECT_EQ(Joystick_Mode.load(), 0u);
    host::headless::Click(d, Joystick_Confirm);
  });
  EXPECT_EQ(App_Joystick_Dialog(0), 1);
}

TEST_F(JoystickDialog, TheToolbarButtonOpensItWithTheMachinePaused) {
  host::headless::Plug_Joystick(0, Caps("Pad", 2, 2, false));
  ASSERT_TRUE(App_Main_Window_Create("Brantlow"));
  EXPECT_EQ(Joystick_Mode.load(), 1u);  // found when the window opened
  g_calls.clear();
  bool paused_inside = false;
  host::headless::Script_Dialog([&](host::Window d) {
    paused_inside = g_paused == 1;
    host::headless::Click(d, Joystick_Key_Mapping);
    host::headless::Click(d, Joystick_Confirm);
  });
  EXPECT_TRUE(host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Joystick));
  EXPECT_TRUE(paused_inside);
  // The machine is paused before the dialog opens and unpaused after it closes: two toggles, one
  // on each side.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"pause 0", "pause 0"}));
  EXPECT_EQ(Setting_Mapping_Joystick, 1);
  // Turning the key mapping on changes the toolbar button's image to 41.
  EXPECT_EQ(host::Toolbar_Button_Of(App_Main_Window, Main_Toolbar_Id, Cmd_Joystick)->image, 41);
  host::Window_Close(App_Main_Window);
  App_Main_Window = 0;
}

}  // namespace
