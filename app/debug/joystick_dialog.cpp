/*
 * Finds the host's game controllers and runs the joystick dialog. Config_Joystick_Enumerate probes
 * every host id into a local array and only then copies it into the shared table under
 * Joystick_Table_Mutex, so a reader sees either the old table or the new one. The dialog's Init
 * event snapshots the mode, mapping, selection and last layout into g_saved. The handlers then
 * change the live settings and the core's joystick state at once, and Cancel or closing the window
 * restores the snapshot. Init_Dialog is the common refresh for both the opening and the Search
 * button.
 */
#include "app/debug/joystick_dialog.h"

#include <algorithm>
#include <vector>

#include "app/config/settings.h"
#include "core/Core.h"
#include "host/host.h"

// Indexed by table position; Init_Dialog lists the first `count` of these names.
const char* const Joystick_Name_Table[Joystick_Table_Size] = {
    "Joystick 1",  "Joystick 2",  "Joystick 3",  "Joystick 4",  "Joystick 5",  "Joystick 6",
    "Joystick 7",  "Joystick 8",  "Joystick 9",  "Joystick 10", "Joystick 11", "Joystick 12",
    "Joystick 13", "Joystick 14", "Joystick 15", "Joystick 16",
};

namespace {

// What Cancel puts back.
struct Saved {
  // Joystick_Mode at opening: 2 with the analogue box checked, 1 without, 0 with no controller.
  uint32_t mode = 0;
  uint8_t mapping = 0;
  uint16_t selected = 0;
  uint8_t last_layout = 0;
};
// Written by DBox_Joystick on Init and read back only by Cancel.
Saved g_saved;

// Layout combo names, indexed [language][layout].
const char* const Layout_Names[2][2] = {{"Choix_1", "Choix_2"}, {"Selection 1", "Selection 2"}};

// Indexed [language][layout][line]. The second layout has six lines, and its nullptr is skipped.
// The last line of each layout has no CRLF, so the text ends without a blank line.
const char* const Mapping_Lines[2][2][7] = {
    {{" JOYSTICK DIR. HAUT     =>  TOUCHE FLECHE HAUT\r\n", " JOYSTICK DIR. BAS      =>  TOUCHE FLECHE BAS\r\n",
      " JOYSTICK DIR. GAUCHE   =>  TOUCHE FLECHE GAUCHE\r\n", " JOYSTICK DIR. DROITE   =>  TOUCHE FLECHE DROIT\r\n",
      " JOYSTICK FIRE 1        =>  TOUCHE ESPACE\r\n", " JOYSTICK FIRE 2        =>  TOUCHE CRTL\r\n",
      " JOYSTICK FIRE 3        =>  TOUCHE ALTGR"},
     {" JOYSTICK DIR. HAUT     =>  TOUCHE NUMPAD 8\r\n", " JOYSTICK DIR. BAS      =>  TOUCHE NUMPAD 5\r\n",
      " JOYSTICK DIR. GAUCHE   =>  TOUCHE NUMPAD 4\r\n", " JOYSTICK DIR. DROITE   =>  TOUCHE NUMPAD 6\r\n",
      " JOYSTICK FIRE 1        =>  TOUCHE D\r\n", " JOYSTICK FIRE 2        =>  TOUCHE G", nullptr}},
    {{" JOYSTICK DIR. TOP     =>  UP ARROW KEY\r\n", " JOYSTICK DIR. DOWN    =>  DOWN ARROW KEY\r\n",
      " JOYSTICK DIR. LEFT    =>  LEFT ARROW KEY\r\n", " JOYSTICK DIR. RIGHT   =>  RIGHT ARROW KEY\r\n",
      " JOYSTICK FIRE 1       =>  SPACE KEY\r\n", " JOYSTICK FIRE 2       =>  CRTL KEY\r\n",
      " JOYSTICK FIRE 3        => ALTGR KEY"},
     {" JOYSTICK DIR. TOP     =>  NUMPAD 8 KEY\r\n", " JOYSTICK DIR. DOWN    =>  NUMPAD 5 KEY\r\n",
      " JOYSTICK DIR. LEFT    =>  NUMPAD 4 KEY\r\n", " JOYSTICK DIR. RIGHT   =>  NUMPAD 6 KEY\r\n",
      " JOYSTICK FIRE 1       =>  D KEY\r\n", " JOYSTICK FIRE 2       =>  G KEY", nullptr}},
};

// Any language other than 0 gives index 1, English.
int Language() { return Setting_Language == 0 ? 0 : 1; }

// Keeps the setting and the core's state in step; the core takes the mode as one byte.
void Set_Mode(uint32_t mode) {
  Joystick_Mode = mode;
  Core_Set_State_Joystick(static_cast<uint8_t>(mode));
}

// Copies the record under the lock so the text is built without holding it. An index past the
// table returns early and leaves the description as it was.
void Show_Device(host::Window dialog, uint16_t index) {
  JoystickDevice device;
  {
    std::lock_guard<std::mutex> lock(Joystick_Table_Mutex);
    if (index >= Joystick_Table_Size) return;
    device = Joystick_Devices[index];
  }
  host::Control_Set_Text(dialog, Joystick_Description, Joystick_Device_Description(device));
}

void Show_Mapping(host::Window dialog) {
  host::Control_Set_Text(dialog, Joystick_Layout_Text, Joystick_Mapping_Text(Language(), Setting_Mapping_Joystick));
}

// Enumerates afresh on every call, so Search picks up controllers plugged in since the dialog
// opened.
void Init_Dialog(host::Window dialog) {
  const uint32_t count = Config_Joystick_Enumerate();
  host::Control_Set_Text(dialog, Joystick_Count_Text, Joystick_Count_Label(count, Language()));
  std::vector<std::string> names;
  uint16_t selected;
  {
    std::lock_guard<std::mutex> lock(Joystick_Table_Mutex);
    // A selection left from a search that found more controllers points at nothing now.
    if (Joystick_Selected >= Joystick_Count) Joystick_Selected = Joystick_Count == 0 ? 0 : Joystick_Count - 1;
    selected = Joystick_Selected;
  }
  for (uint32_t i = 0; i < count; ++i) names.push_back(Joystick_Name_Table[i]);
  // Set directly rather than through Set_Mode; the core is told 0 just below.
  if (count == 0) Joystick_Mode = 0;
  host::Combo_Set_Items(dialog, Joystick_List, names);
  // -1 leaves the combo with no selection.
  host::Control_Set_Value(dialog, Joystick_List, count == 0 ? -1 : selected);
  host::Control_Set_Text(dialog, Joystick_Description, "");
  host::Control_Enable(dialog, Joystick_Analogue, false);
  if (count == 0) {
    // The layout controls keep what they showed; the analogue box stays off.
    Core_Set_State_Joystick(0);
    return;
  }
  Show_Device(dialog, selected);
  // Unlike Config_Joystick_Detect, a mode of 0 is passed to the core as it is.
  Core_Set_State_Joystick(static_cast<uint8_t>(Joystick_Mode.load()));
  host::Control_Enable(dialog, Joystick_Analogue, true);
  // Checked for any mode other than 1.
  host::Control_Set_Value(dialog, Joystick_Analogue, Joystick_Mode.load() != 1 ? 1 : 0);
  if (Setting_Crtc_Type != 3) {
    // Analogue inputs exist on the Plus machines only.
    host::Control_Set_Value(dialog, Joystick_Analogue, 0);
    host::Control_Enable(dialog, Joystick_Analogue, false);
  }
  const int language = Language();
  host::Combo_Set_Items(dialog, Joystick_Layout, {Layout_Names[language][0], Layout_Names[language][1]});
  const bool mapped = Setting_Mapping_Joystick != 0;
  host::Control_Set_Value(dialog, Joystick_Key_Mapping, mapped ? 1 : 0);
  host::Control_Enable(dialog, Joystick_Layout, mapped);
  // The combo index is mapping minus one, so mapping 0 gives -1, no selection, in the disabled
  // combo.
  host::Control_Set_Value(dialog, Joystick_Layout, Setting_Mapping_Joystick - 1);
  Show_Mapping(dialog);
}

// Unchecking keeps the remembered layout on show in the disabled combo. Checking again restores
// that layout, or layout 1 when none was remembered.
void Key_Mapping_Clicked(host::Window dialog) {
  if (host::Control_Value(dialog, Joystick_Key_Mapping) == 0) {
    Setting_Mapping_Joystick = 0;
    host::Control_Set_Value(dialog, Joystick_Layout, Setting_Last_Mapping_Joystick - 1);
    host::Control_Enable(dialog, Joystick_Layout, false);
  } else {
    Setting_Mapping_Joystick = Setting_Last_Mapping_Joystick != 0 ? Setting_Last_Mapping_Joystick : 1;
    host::Control_Enable(dialog, Joystick_Layout, true);
    host::Control_Set_Value(dialog, Joystick_Layout, Setting_Mapping_Joystick - 1);
  }
  Show_Mapping(dialog);
}

// Used by both the Cancel button and Close. The core is told the saved mode again. The device
// table itself is not restored, so a Search made in the dialog stays.
void Cancel(host::Window dialog) {
  Joystick_Mode = g_saved.mode;
  Setting_Mapping_Joystick = g_saved.mapping;
  {
    std::lock_guard<std::mutex> lock(Joystick_Table_Mutex);
    Joystick_Selected = g_saved.selected;
  }
  Setting_Last_Mapping_Joystick = g_saved.last_layout;
  Core_Set_State_Joystick(static_cast<uint8_t>(g_saved.mode));
  host::Dialog_End(dialog, 2);
}

}  // namespace

// Value-initialises the record.
void Config_Joystick_Device_Init(JoystickDevice& device) { device = JoystickDevice{}; }

uint32_t Config_Joystick_Enumerate() {
  // Host ids past the table size are never probed.
  const int n = std::min(host::Joystick_Count(), Joystick_Table_Size);
  JoystickDevice found[Joystick_Table_Size];
  uint16_t count = 0;
  for (int id = 0; id < n; ++id) {
    host::Joystick_State state;
    // A second read is tried when the first fails.
    const bool answered = host::Joystick_Read(id, state) || host::Joystick_Read(id, state);
    host::Joystick_Caps caps;
    if (!answered || !host::Joystick_Caps_Of(id, caps)) continue;
    // count only grows for kept controllers, so the records pack with no gaps.
    JoystickDevice& d = found[count++];
    d.WinmmId = static_cast<uint16_t>(id);
    d.Name = caps.name;
    d.Buttons = static_cast<uint16_t>(caps.buttons);
    // The host's axes run from 0 to 65535.
    d.XMax = d.YMax = 65535;
    // With integer fields, the centre is 32767 and the dead zone 8191, a quarter of the half
    // range.
    d.CentreX = d.XMax / 2;
    d.CentreY = d.YMax / 2;
    d.DeadZoneX = d.CentreX / 4;
    d.DeadZoneY = d.CentreY / 4;
    d.Axes = static_cast<uint16_t>(caps.axes);
    d.HasPov = caps.has_pov ? 1 : 0;
  }
  std::lock_guard<std::mutex> lock(Joystick_Table_Mutex);
  // All slots are overwritten, so no record of a controller that has gone survives past `count`.
  for (int i = 0; i < Joystick_Table_Size; ++i) Joystick_Devices[i] = found[i];
  Joystick_Count = count;
  return count;
}

void Config_Joystick_Detect() {
  const uint32_t count = Config_Joystick_Enumerate();
  if (count == 0) {
    {
      std::lock_guard<std::mutex> lock(Joystick_Table_Mutex);
      Joystick_Selected = 0;
    }
    Set_Mode(0);
    // No line stays held for a controller that comes back later.
    const uint8_t released[16] = {};
    Joystick_Report_Writer(released);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(Joystick_Table_Mutex);
    if (Joystick_Selected >= Joystick_Count) Joystick_Selected = static_cast<uint16_t>(Joystick_Count - 1);
  }
  // A mode of 0 becomes 1 (digital); 1 or 2 is kept.
  Set_Mode(Joystick_Mode.load() == 0 ? 1 : Joystick_Mode.load());
}

// For example, 0 gives "No joystick detected", 1 the singular, and 3 gives "3 joysticks detected".
std::string Joystick_Count_Label(uint32_t count, int language) {
  const bool french = language == 0;
  if (count == 0) return french ? "Aucun joystick détecté" : "No joystick detected";
  if (count == 1) return french ? "1 joystick détecté" : "1 joystick detected";
  return std::to_string(count) + (french ? " joysticks détectés" : " joysticks detected");
}

// The labels are French whatever the language. "Analogique" needs at least 3 axes and a POV.
std::string Joystick_Device_Description(const JoystickDevice& d) {
  return "Nom       : " + d.Name + "\r\n" + "Axes      : " + std::to_string(d.Axes) + "\r\n" +
         "Boutons   : " + std::to_string(d.Buttons) + "\r\n" +
         (d.Axes >= 3 && d.HasPov == 1 ? "Direction : Analogique\r\n" : "Direction : Digitale\r\n");
}

std::string Joystick_Mapping_Text(int language, int layout) {
  // Only layouts 1 and 2 have text; 0, no mapping, gives an empty string and clears the text box.
  if (layout != 1 && layout != 2) return {};
  std::string text;
  for (const char* line : Mapping_Lines[language == 0 ? 0 : 1][layout - 1]) {
    if (line != nullptr) text += line;
  }
  return text;
}

void DBox_Joystick(const host::Event& e) {
  switch (e.type) {
    case host::Event_Type::Init: {
      // The snapshot is taken under the lock because Joystick_Selected is shared with the table.
      std::lock_guard<std::mutex> lock(Joystick_Table_Mutex);
      g_saved = {Joystick_Mode.load(), Setting_Mapping_Joystick, Joystick_Selected, Setting_Last_Mapping_Joystick};
    }
      for (int id : {Joystick_Description, Joystick_Count_Text, Joystick_Layout_Text, Joystick_List}) {
        host::Control_Set_Font(e.window, id, host::Font{"Consolas", 12, false});
      }
      Init_Dialog(e.window);
      break;
    case host::Event_Type::Command:
      switch (e.control) {
        case Joystick_Search: Init_Dialog(e.window); break;
        case Joystick_Key_Mapping: Key_Mapping_Clicked(e.window); break;
        case Joystick_Analogue:
          // The box checked gives mode 2, unchecked mode 1; the core is told at once.
          Set_Mode(host::Control_Value(e.window, Joystick_Analogue) != 0 ? 2 : 1);
          break;
        // Ends with 1 and keeps every live change.
        case Joystick_Confirm: host::Dialog_End(e.window, 1); break;
        case Joystick_Cancel: Cancel(e.window); break;
        default: break;
      }
      break;
    case host::Event_Type::Changed:
      // -1 means the combo lost its selection and is ignored.
      if (e.control == Joystick_List && e.value >= 0) {
        {
          std::lock_guard<std::mutex> lock(Joystick_Table_Mutex);
          // This break leaves the switch, and the lock is released as its scope ends.
          if (e.value >= Joystick_Count) break;
          Joystick_Selected = static_cast<uint16_t>(e.value);
        }
        Show_Device(e.window, static_cast<uint16_t>(e.value));
      } else if (e.control == Joystick_Layout && (e.value == 0 || e.value == 1)) {
        Setting_Mapping_Joystick = static_cast<uint8_t>(e.value + 1);
        Show_Mapping(e.window);
        // Remembered so Key_Mapping_Clicked can bring this layout back after the mapping is turned
        // off.
        Setting_Last_Mapping_Joystick = Setting_Mapping_Joystick;
      }
      break;
    case host::Event_Type::Close: Cancel(e.window); break;
    default: break;
  }
}

int App_Joystick_Dialog(host::Window owner) {
  // The template follows the language; a template that cannot be loaded gives -1, otherwise
  // Dialog_Run's result.
  const auto layout = host::Load_Dialog(Setting_Language == 0 ? Joystick_Dialog_French : Joystick_Dialog_English);
  if (!layout) return -1;
  return host::Dialog_Run(host::Spec_Of(*layout), DBox_Joystick, owner);
}
