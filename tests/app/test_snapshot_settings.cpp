// What a loaded snapshot does to the settings: the machine it describes becomes the
// machine of the settings, each value checked as the configuration file's; what it
// recorded of the host it was saved on (the keyboard layout, the way keys are mapped)
// stays this host's, so that each key still types what its cap shows.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/config/config.h"
#include "app/machine/emu_run.h"
#include "app/machine/joystick_poll.h"
#include "app/machine/snapshot_save.h"
#include "app/media/config_load.h"
#include "app/ui/startup.h"
#include "core/Core.h"
#include "core/chips/keyboard.h"
#include "core/config.h"
#include "host/keys.h"
#include "tests/app/app_fixture.h"
#include "tests/support/testdata.h"

namespace {

namespace fs = std::filesystem;
using Matrix = std::array<uint8_t, 10>;

struct Place {
  int row, bit;
};
constexpr Place Shift_Key{2, 5};

// Characters whose keys differ between layouts, with the English machine's key that
// types them and whether Shift is part of it.
struct Symbol {
  char c;
  Place key;
  bool shifted;
};
constexpr Symbol Symbols[] = {
    {'@', {3, 2}, false}, {'|', {3, 2}, true},  {'[', {2, 1}, false}, {']', {2, 3}, false}, {';', {3, 4}, false},
    {':', {3, 5}, false}, {'<', {4, 7}, true},  {'>', {3, 7}, true},  {'?', {3, 6}, true},  {'"', {8, 1}, true},
    {'#', {7, 1}, true},  {'\\', {2, 6}, false}, {'^', {3, 0}, false}, {'=', {3, 1}, true},  {'+', {3, 4}, true},
    {'*', {3, 5}, true},  {'{', {2, 1}, true},  {'}', {2, 3}, true},  {'a', {8, 5}, false}, {'m', {4, 6}, false},
    {'z', {8, 7}, false}, {'q', {8, 3}, false}, {'2', {8, 1}, false}, {'/', {3, 6}, false},
};

std::string Show(const Matrix& m) {
  std::string s;
  for (int r = 0; r < 10; ++r) {
    for (int b = 7; b >= 0; --b) {
      if ((m[r] & (1u << b)) == 0) s += " (" + std::to_string(r) + "," + std::to_string(b) + ")";
    }
  }
  return s.empty() ? " nothing" : s;
}

Matrix With(Place a, bool shift) {
  Matrix m;
  m.fill(0xFF);
  m[a.row] &= static_cast<uint8_t>(~(1u << a.bit));
  if (shift) m[Shift_Key.row] &= static_cast<uint8_t>(~(1u << Shift_Key.bit));
  return m;
}

class SnapshotSettingsTest : public apptest::App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    std::memcpy(saved_map_, Key_Map, sizeof saved_map_);
    Core_Read_General_Data(&saved_core_);
    saved_id_ = static_cast<uint8_t>(core::ID_Emulator.load());
    // The machine wired first (once for the process): the snapshot load would otherwise
    // wire it during the test, and the link put back after it would be none, leaving every
    // later machine's keyboard without its clock (a key pressed twice then typed once).
    Core_Initialize_Emulator(&saved_core_, nullptr);
    saved_counter_ = Key_Counter_1Mhz_Link;
    Key_Counter_1Mhz_Link = nullptr;
    saved_joystick_ = Joystick_Mode.load();
    saved_debug_ = Emu_Debug_Mode;
    Emu_State_Prepared.store(0);
  }
  void TearDown() override {
    Release_All();
    std::memcpy(Key_Map, saved_map_, sizeof saved_map_);
    Key_Reset();
    saved_core_.ID_Emulator = saved_id_;
    Core_Initialize_General_Data(&saved_core_);
    Key_Counter_1Mhz_Link = saved_counter_;
    Joystick_Mode.store(saved_joystick_);
    Emu_Debug_Mode = saved_debug_;
    Emu_State_Prepared.store(0);
    Snapshot_Last_File.clear();
    App_Test::TearDown();
  }
  // The settings given to the core, as every apply does.
  static void Apply() {
    Emu_Build_Init_Params();
    Core_Initialize_General_Data(&Core_Init_Params);
  }
  // A snapshot saved by the program with the settings as they stand.
  fs::path Save(const std::string& name) {
    Apply();
    const fs::path path = root_ / (name + ".sna");
    EXPECT_EQ(Emu_Save_Snapshot(path, 1), 1) << Log();
    return path;
  }
  // This host: its layout, the key map built for it at start, mapping by character.
  static void Host(int layout) {
    Keyboard_Language_Index = static_cast<uint16_t>(layout);
    Setting_Mapping_Clavier = 1;
    Setting_Mapping_Joystick = 0;
    Joystick_Mode.store(0);
    Apply();
    Emu_Map_PC_Keyboard();
    Key_Reset();
    Release_All();
  }
  static void Release_All() {
    for (int vk = 0; vk < 256; ++vk) Core_Key_Write_State(static_cast<uint8_t>(vk), 0, 0);
    for (int i = 0; i < 4; ++i) Key_Scan_Matrix(Keyboard_Matrix);
  }
  // The host key showing `c` on the host's layout, with its modifiers, as the window
  // hands it to the machine: by character, the key and modifiers the key map types the
  // character with on the layout the program takes for the host's; by position, the
  // physical key itself. The machine's keyboard matrix while it is down.
  static Matrix Type(char c, int host_layout) {
    const int16_t physical = host::Char_To_Key(static_cast<char32_t>(c), host_layout);
    const int16_t key =
        Setting_Mapping_Clavier != 0 ? host::Char_To_Key(static_cast<char32_t>(c), Keyboard_Language_Index) : physical;
    Matrix m;
    m.fill(0);
    if (physical < 0 || key < 0) return m;
    const int modifiers = key >> 8;
    if (modifiers == 1) Core_Key_Write_State(host::Vk_Shift, 1, 0);
    if (modifiers == 6) {
      Core_Key_Write_State(host::Vk_Control, 1, 0);
      Core_Key_Write_State(host::Vk_Menu, 1, 1);
    }
    Core_Key_Write_State(static_cast<uint8_t>(key & 0xFF), 1, 0);
    Key_Scan_Matrix(Keyboard_Matrix);
    std::memcpy(m.data(), Keyboard_Matrix, m.size());
    Release_All();
    return m;
  }

  KeyMapEntry saved_map_[Key_Map_Size];
  CoreInitParams saved_core_{};
  uint8_t saved_id_ = 0;
  const std::atomic<uint64_t>* saved_counter_ = nullptr;
  uint32_t saved_joystick_ = 0;
  uint32_t saved_debug_ = 0;
};

class SnapshotKeepsHostKeyboard : public SnapshotSettingsTest {};

// Snapshots saved with every layout index, by position and by character, loaded on a
// UK, a US and a French keyboard: each character of the table types as its cap says.
TEST_F(SnapshotKeepsHostKeyboard, EveryCharacterTypesAsItsCapSaysWhateverTheSnapshotRecorded) {
  std::vector<fs::path> snapshots;
  for (int layout = 0; layout < host::Keyboard_Layout_Count; ++layout) {
    for (uint32_t mode : {0u, 1u}) {
      Keyboard_Language_Index = static_cast<uint16_t>(layout);
      Setting_Mapping_Clavier = mode;
      Setting_Mapping_Joystick = 1;
      snapshots.push_back(Save("layout" + std::to_string(layout) + "_mode" + std::to_string(mode)));
    }
  }
  const struct {
    const char* name;
    int layout;
  } hosts[] = {{"UK", 1}, {"US", 2}, {"French", 0}};
  for (const auto& h : hosts) {
    for (const fs::path& snapshot : snapshots) {
      SCOPED_TRACE(std::string(h.name) + " keyboard, " + snapshot.filename().string());
      Host(h.layout);
      ASSERT_EQ(File_Load_Snapshot(2, snapshot), 1) << Log();
      // The load links the keyboard to the machine's 1 MHz counter, which stands still
      // here: the release hold-off would then never run out.
      Key_Counter_1Mhz_Link = nullptr;
      EXPECT_EQ(Keyboard_Language_Index, h.layout);
      EXPECT_EQ(Setting_Mapping_Clavier, 1u);
      EXPECT_EQ(Setting_Mapping_Joystick, 0u);
      for (const Symbol& s : Symbols) {
        EXPECT_EQ(Show(Type(s.c, h.layout)), Show(With(s.key, s.shifted))) << "'" << s.c << "'";
      }
    }
  }
}

class SnapshotSettingsChecked : public SnapshotSettingsTest {
 protected:
  // The snapshot's settings record: after the "BRLW" chunk's id and length.
  static size_t Record_At(const std::vector<uint8_t>& bytes) {
    for (size_t i = 256; i + 8 + 22 <= bytes.size(); ++i) {
      if (std::memcmp(&bytes[i], "BRLW", 4) == 0) return i + 8;
    }
    return 0;
  }
};

// A snapshot's country, brand and monitor (and the other machine values) are taken when
// the configuration file would take them (any country, brand and monitor), else the
// current setting stays, with a line (a CRTC version no chip has); what is then written
// reads back at the next start without a refusal.
TEST_F(SnapshotSettingsChecked, ValuesTheFileWouldRefuseKeepTheCurrentSetting) {
  // Offsets in the record: monitor 10, model 11, country 12, brand 13, memory 14.
  struct Value {
    const char* key;
    size_t offset;
    uint8_t value;
  };
  struct Case {
    std::vector<Value> values;
    bool taken;
  };
  const Case cases[] = {
      // The file keeps any country, brand and monitor: the machine runs on them.
      {{{"COUNTRY", 12, 9}, {"MARQUE", 13, 9}, {"MONITOR", 10, 9}}, true},
      {{{"COUNTRY", 12, 4}}, true},
      {{{"COUNTRY", 12, 3}, {"MARQUE", 13, 0}, {"MONITOR", 10, 1}}, true},
      // No CRTC has version 2.
      {{{"CRTC_VERSION", 9, 2}}, false},
  };
  Setting_Country = 1;
  Setting_Marque = 5;
  Setting_Monitor = 2;
  Setting_Extension_Memory = 0;
  const fs::path saved = Save("machine");
  const std::vector<uint8_t> bytes = testsupport::Read_File(saved);
  const size_t record = Record_At(bytes);
  ASSERT_NE(record, 0u);
  for (const Case& c : cases) {
    std::vector<uint8_t> patched = bytes;
    std::string what;
    for (const Value& v : c.values) {
      patched[record + v.offset] = v.value;
      what += std::string(v.key) + "=" + std::to_string(v.value) + " ";
    }
    SCOPED_TRACE(what);
    const fs::path path = root_ / "patched.sna";
    apptest::Write_Bytes(path, patched);
    Setting_Modele = 2;
    Setting_Country = 1;
    Setting_Marque = 5;
    Setting_Monitor = 2;
    Setting_Extension_Memory = 0;
    Apply();
    Clear_Log();
    ASSERT_EQ(File_Load_Snapshot(2, path), 1) << Log();
    const uint8_t* settings[] = {&Setting_Country, &Setting_Marque, &Setting_Monitor, &Setting_Modele,
                                 &Setting_Extension_Memory, &Setting_Crtc_Version};
    const char* keys[] = {"COUNTRY", "MARQUE", "MONITOR", "MODELE", "EXTENSION_MEMORY", "CRTC_VERSION"};
    const uint8_t before[] = {1, 5, 2, 2, 0, 0};
    for (const Value& v : c.values) {
      for (size_t k = 0; k < 6; ++k) {
        if (std::string(keys[k]) != v.key) continue;
        EXPECT_EQ(*settings[k], c.taken ? v.value : before[k]) << v.key;
      }
      const std::string line = std::string(">> Instantané : ") + v.key + "=" + std::to_string(v.value) + " incorrect";
      EXPECT_EQ(Log().find(line) != std::string::npos, !c.taken) << Log();
    }
    // The machine runs on the settings as kept.
    CoreInitParams p{};
    Core_Read_General_Data(&p);
    EXPECT_EQ(p.CPC_Country, Setting_Country);
    EXPECT_EQ(p.Manufacturer_Links, Setting_Marque);
    EXPECT_EQ(p.Monitor_Type, Setting_Monitor);
    EXPECT_EQ(p.Machine_Type, Setting_Modele);
    // Written, then read at the next start: nothing refused, no box.
    Config_Write_File();
    Clear_Log();
    const size_t boxes = Box_Texts().size();
    ASSERT_EQ(Config_Read_File(), 1);
    EXPECT_EQ(Log().find(" incorrect"), std::string::npos) << Log();
    // Only the ROMs the empty ROM folder lacks may be boxed, no refused value.
    const std::vector<std::string> texts = Box_Texts();
    for (size_t b = boxes; b < texts.size(); ++b) {
      const std::string& box = texts[b];
      EXPECT_EQ(box.find("Fichier de configuration"), std::string::npos) << box;
    }
  }
}

}  // namespace
