// Every host keyboard layout through the key map the program builds for it, down to the
// machine's keyboard matrix: by position each key of the main block presses the English
// machine's key at the same place (Shift for Shift), and by character every symbol of
// the English machine is typed by the host key and modifiers that show it.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "app/config/settings.h"
#include "app/ui/startup.h"
#include "core/Core.h"
#include "core/chips/keyboard.h"
#include "core/config.h"
#include "host/keys.h"

namespace {

using Matrix = std::array<uint8_t, 10>;

struct Place {
  int row, bit;
};
constexpr Place Shift_Key{2, 5};

// The English machine's keys at the 48 places of the main block (left of 1, digit row,
// top row, home row, right of the home row, right of the left Shift, bottom row).
constexpr Place Machine_Places[host::Key_Positions] = {
    {2, 6},                                                                          // \ `
    {8, 0}, {8, 1}, {7, 1}, {7, 0}, {6, 1}, {6, 0}, {5, 1}, {5, 0}, {4, 1}, {4, 0}, {3, 1}, {3, 0},  // 1..0 - ^
    {8, 3}, {7, 3}, {7, 2}, {6, 2}, {6, 3}, {5, 3}, {5, 2}, {4, 3}, {4, 2}, {3, 3}, {3, 2}, {2, 1},  // Q..P @ [
    {8, 5}, {7, 4}, {7, 5}, {6, 5}, {6, 4}, {5, 4}, {5, 5}, {4, 5}, {4, 4}, {3, 5}, {3, 4},          // A..L : ;
    {2, 3},                                                                          // ]
    {2, 6},                                                                          // \ `
    {8, 7}, {7, 7}, {7, 6}, {6, 7}, {6, 6}, {5, 6}, {4, 6}, {4, 7}, {3, 7}, {3, 6},  // Z..M , . /
};

// The English machine's symbols: the key, and whether Shift is part of it.
struct Symbol {
  char c;
  Place key;
  bool shifted;
};
constexpr Symbol Symbols[] = {
    {'!', {8, 0}, true},  {'"', {8, 1}, true},  {'#', {7, 1}, true},  {'$', {7, 0}, true},  {'%', {6, 1}, true},
    {'&', {6, 0}, true},  {'\'', {5, 1}, true}, {'(', {5, 0}, true},  {')', {4, 1}, true},  {'_', {4, 0}, true},
    {'-', {3, 1}, false}, {'=', {3, 1}, true},  {'^', {3, 0}, false}, {'@', {3, 2}, false}, {'|', {3, 2}, true},
    {'[', {2, 1}, false}, {'{', {2, 1}, true},  {':', {3, 5}, false}, {'*', {3, 5}, true},  {';', {3, 4}, false},
    {'+', {3, 4}, true},  {']', {2, 3}, false}, {'}', {2, 3}, true},  {'\\', {2, 6}, false}, {',', {4, 7}, false},
    {'<', {4, 7}, true},  {'.', {3, 7}, false}, {'>', {3, 7}, true},  {'/', {3, 6}, false}, {'?', {3, 6}, true},
    {'0', {4, 0}, false}, {'5', {6, 1}, false}, {'a', {8, 5}, false}, {'Q', {8, 3}, true},  {'y', {5, 3}, false},
    {'z', {8, 7}, false}, {'m', {4, 6}, false}, {'W', {7, 3}, true},
};

const char* const Layout_Names[host::Keyboard_Layout_Count] = {
    "French", "UK", "US", "Spanish", "Danish", "German", "Italian", "Portuguese", "Belgian", "Swiss", "Canadian"};

class KeyLayoutTables : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(saved_map_, Key_Map, sizeof saved_map_);
    saved_layout_ = Keyboard_Language_Index;
    saved_mode_ = core::Mapping_Keyboard.load();
    saved_host_ = core::Host_Keyboard_Layout.load();
    saved_country_ = core::CPC_Country.load();
    saved_machine_ = core::Machine_Type.load();
    saved_joystick_ = core::Mapping_Joystick.load();
    // Unlinked from any machine an earlier test started: its 1 MHz counter stands still
    // here, so the frame with every key up after a hold-off would never end.
    saved_counter_ = Key_Counter_1Mhz_Link;
    Key_Counter_1Mhz_Link = nullptr;
    core::Machine_Type = core::Machine_CPC6128;
    core::Mapping_Joystick = 0;
    core::CPC_Country = 0;
  }
  void TearDown() override {
    Release_All();
    std::memcpy(Key_Map, saved_map_, sizeof saved_map_);
    Key_Reset();
    Keyboard_Language_Index = saved_layout_;
    core::Mapping_Keyboard = saved_mode_;
    core::Host_Keyboard_Layout = saved_host_;
    core::CPC_Country = saved_country_;
    core::Machine_Type = saved_machine_;
    core::Mapping_Joystick = saved_joystick_;
    Key_Counter_1Mhz_Link = saved_counter_;
  }

  // The key map the program builds at start for the layout, in the mapping mode.
  void Use(int layout, uint32_t mode) {
    Keyboard_Language_Index = static_cast<uint16_t>(layout);
    core::Host_Keyboard_Layout = static_cast<uint16_t>(layout);
    core::Mapping_Keyboard = mode;
    Emu_Map_PC_Keyboard();
    Key_Reset();
    Release_All();
  }
  static void Release_All() {
    for (int vk = 0; vk < 256; ++vk) Core_Key_Write_State(static_cast<uint8_t>(vk), 0, 0);
    for (int i = 0; i < 4; ++i) Key_Scan_Matrix(Keyboard_Matrix);  // any hold-off runs out
  }
  // The host key with its modifiers (Shift; AltGr as Ctrl+Alt), then the matrix.
  static Matrix Press(uint16_t vk, int level) {
    if (level == 1) Core_Key_Write_State(host::Vk_Shift, 1, 0);
    if (level == 2) {
      Core_Key_Write_State(host::Vk_Control, 1, 0);
      Core_Key_Write_State(host::Vk_Menu, 1, 1);
    }
    Core_Key_Write_State(static_cast<uint8_t>(vk), 1, 0);
    Key_Scan_Matrix(Keyboard_Matrix);
    Matrix m{};
    std::memcpy(m.data(), Keyboard_Matrix, m.size());
    Release_All();
    return m;
  }
  static Matrix With(Place a, bool shift) {
    Matrix m;
    m.fill(0xFF);
    m[a.row] &= static_cast<uint8_t>(~(1u << a.bit));
    if (shift) m[Shift_Key.row] &= static_cast<uint8_t>(~(1u << Shift_Key.bit));
    return m;
  }
  static std::string Show(const Matrix& m) {
    std::string s;
    for (int r = 0; r < 10; ++r) {
      for (int b = 7; b >= 0; --b) {
        if ((m[r] & (1u << b)) == 0) s += " (" + std::to_string(r) + "," + std::to_string(b) + ")";
      }
    }
    return s.empty() ? " nothing" : s;
  }

  KeyMapEntry saved_map_[Key_Map_Size];
  uint16_t saved_layout_ = 0;
  uint32_t saved_mode_ = 0, saved_joystick_ = 0;
  uint16_t saved_host_ = 0;
  uint8_t saved_country_ = 0, saved_machine_ = 0;
  const std::atomic<uint64_t>* saved_counter_ = nullptr;
};

TEST_F(KeyLayoutTables, ByPositionEveryKeyPressesTheMachinesKeyAtItsPlace) {
  for (int layout = 0; layout < host::Keyboard_Layout_Count; ++layout) {
    Use(layout, 0);
    for (int p = 0; p < host::Key_Positions; ++p) {
      // US and Canadian keyboards have no key beside the left Shift; the French and
      // Belgian key left of 1 types only characters the machine lacks (² ³), so the key
      // map has nothing to find it by.
      if ((layout == 2 || layout == 10) && p == 37) continue;
      if ((layout == 0 || layout == 8) && p == 0) continue;
      const uint16_t vk = host::Position_Key(layout, p);
      ASSERT_NE(vk, 0) << Layout_Names[layout] << " place " << p;
      for (int level = 0; level < 2; ++level) {
        const Matrix m = Press(vk, level);
        EXPECT_EQ(Show(m), Show(With(Machine_Places[p], level == 1)))
            << Layout_Names[layout] << " place " << p << (level == 1 ? " with Shift" : "");
      }
    }
  }
}

TEST_F(KeyLayoutTables, ByCharacterEverySymbolOfTheMachineIsTypedByTheKeyShowingIt) {
  for (int layout = 0; layout < host::Keyboard_Layout_Count; ++layout) {
    Use(layout, 1);
    for (const Symbol& s : Symbols) {
      // The key the layout types it with, as the layout's own table says.
      int place = -1;
      for (int l = 0; l < 3 && place < 0; ++l) {
        for (int p = 0; p < host::Key_Positions && place < 0; ++p) {
          if (host::Position_Char(layout, p, l) == static_cast<char32_t>(s.c)) place = p;
        }
      }
      const bool letter = (s.c >= 'a' && s.c <= 'z') || (s.c >= 'A' && s.c <= 'Z');
      if (letter) place = 0;
      ASSERT_GE(place, 0) << Layout_Names[layout] << " has no key for " << s.c;
      const int16_t key = host::Char_To_Key(static_cast<char32_t>(s.c), layout);
      ASSERT_GE(key, 0) << Layout_Names[layout] << " " << s.c;
      const int modifiers = key >> 8;
      const Matrix m = Press(static_cast<uint16_t>(key & 0xFF), modifiers == 1 ? 1 : modifiers == 6 ? 2 : 0);
      EXPECT_EQ(Show(m), Show(With(s.key, s.shifted))) << Layout_Names[layout] << " '" << s.c << "'";
      if (!letter) {
        // The key found is one that shows the character on the layout.
        int found = -1;
        for (int p = 0; p < host::Key_Positions; ++p) {
          if (host::Position_Key(layout, p) == (key & 0xFF)) found = p;
        }
        ASSERT_GE(found, 0) << Layout_Names[layout] << " " << s.c;
        const int l = modifiers == 1 ? 1 : modifiers == 6 ? 2 : 0;
        EXPECT_EQ(host::Position_Char(layout, found, l), static_cast<char32_t>(s.c))
            << Layout_Names[layout] << " '" << s.c << "' typed at place " << found;
      }
    }
  }
}

TEST_F(KeyLayoutTables, EveryLayoutGivesEachKeyItsOwnCode) {
  for (int layout = 0; layout < host::Keyboard_Layout_Count; ++layout) {
    for (int p = 0; p < host::Key_Positions; ++p) {
      for (int q = p + 1; q < host::Key_Positions; ++q) {
        const uint16_t a = host::Position_Key(layout, p);
        EXPECT_TRUE(a == 0 || a != host::Position_Key(layout, q)) << Layout_Names[layout] << " places " << p << " " << q;
      }
    }
  }
}

}  // namespace
