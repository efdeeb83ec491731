#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/Core.h"
#include "core/chips/keyboard.h"
#include "core/chips/psg.h"
#include "core/config.h"
#include "tests/core/chips/psg_fixture.h"

namespace {

using Matrix = std::array<uint8_t, 10>;

// Virtual-key codes of the special keys, as a Windows host reports them.
enum : uint8_t {
  VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18,
  VK_CAPITAL = 20, VK_ESCAPE = 27, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40,
  VK_DELETE = 46, VK_NUMPAD0 = 96, VK_DECIMAL = 110,
};

class KeyboardBench : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = {core::Mapping_Keyboard.load(), core::Mapping_Joystick.load(), core::State_Joystick.load(),
              core::Host_Keyboard_Layout.load(), core::CPC_Country.load(), core::Machine_Type.load(),
              core::CRTC_Type.load()};
    core::Mapping_Keyboard = 1;
    core::Mapping_Joystick = 0;
    core::State_Joystick = 0;
    core::Host_Keyboard_Layout = 2;
    core::CPC_Country = 0;
    core::Machine_Type = core::Machine_CPC6128;
    core::CRTC_Type = 0;
    std::memcpy(saved_map_, Key_Map, sizeof saved_map_);
    // Unlinked from any machine an earlier test started: its 1 MHz counter stands still
    // here, so a frame with every key up would never end, and the analogue joystick
    // would write into its ASIC page.
    saved_counter_ = Key_Counter_1Mhz_Link;
    saved_page_ = Key_ASIC_Page_Link;
    Key_Counter_1Mhz_Link = nullptr;
    Key_ASIC_Page_Link = nullptr;
    // A host on which every character has a key of its own, typed without modifiers.
    for (int i = 0; i < Key_Character_Entries; ++i) Core_Key_Write_MAP(static_cast<uint16_t>(i), Char_Key(i), 0);
    for (int i = Key_Character_Entries; i < 144; ++i) Core_Key_Write_MAP(static_cast<uint16_t>(i), 0, 0);
    const uint8_t specials[24] = {VK_BACK, VK_TAB,    VK_RETURN, VK_SHIFT, VK_CONTROL, VK_MENU,
                                  VK_CAPITAL, VK_ESCAPE, VK_LEFT, VK_UP,    VK_RIGHT,   VK_DOWN,
                                  VK_DELETE, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, VK_DECIMAL};
    for (int i = 0; i < 24; ++i) Core_Key_Write_MAP(static_cast<uint16_t>(144 + i), specials[i], 0);
    Core_Key_Write_State(0, 0, 0);  // leaves direct mode
    Key_Reset();
    Settle();
  }
  void TearDown() override {
    Key_Reset();
    Settle();
    std::memcpy(Key_Map, saved_map_, sizeof saved_map_);
    Key_Reset();
    core::Mapping_Keyboard = std::get<0>(saved_);
    core::Mapping_Joystick = std::get<1>(saved_);
    core::State_Joystick = std::get<2>(saved_);
    core::Host_Keyboard_Layout = std::get<3>(saved_);
    core::CPC_Country = std::get<4>(saved_);
    core::Machine_Type = std::get<5>(saved_);
    core::CRTC_Type = std::get<6>(saved_);
    Key_Counter_1Mhz_Link = saved_counter_;
    Key_ASIC_Page_Link = saved_page_;
  }

  static uint32_t Char_Key(int entry) { return static_cast<uint32_t>(120 + entry); }
  static uint32_t Key_Of(char16_t c) {
    const int e = Key_Find_Entry(c);
    EXPECT_GE(e, 0) << "no entry for " << int(c);
    return Char_Key(e);
  }
  // Lets any hold-off run out with every key up.
  void Settle() {
    for (int i = 0; i < 4; ++i) Key_Scan_Matrix(Keyboard_Matrix);
  }
  Matrix Scan() {
    Key_Scan_Matrix(Keyboard_Matrix);
    Matrix m{};
    std::memcpy(m.data(), Keyboard_Matrix, 10);
    return m;
  }
  static void Press(uint32_t vk, bool down = true, uint8_t extended = 0) {
    Core_Key_Write_State(static_cast<uint8_t>(vk), down ? 1 : 0, extended);
  }
  static Matrix Released() {
    Matrix m;
    m.fill(0xFF);
    return m;
  }
  static Matrix With(std::initializer_list<std::pair<int, int>> keys) {
    Matrix m = Released();
    for (auto [row, bit] : keys) m[row] &= static_cast<uint8_t>(~(1u << bit));
    return m;
  }

  KeyMapEntry saved_map_[Key_Map_Size];
  const std::atomic<uint64_t>* saved_counter_ = nullptr;
  uint8_t* saved_page_ = nullptr;
  std::tuple<uint32_t, uint32_t, uint32_t, uint16_t, uint8_t, uint8_t, uint8_t> saved_;
};

using KeyboardCountry = KeyboardBench;
using KeyboardShift = KeyboardBench;
using KeyboardHoldOff = KeyboardBench;
using KeyboardGhosting = KeyboardBench;
using KeyboardPosition = KeyboardBench;
using KeyboardGx4000 = KeyboardBench;
using KeyboardMap = KeyboardBench;
using KeyboardDirect = KeyboardBench;
using KeyboardJoystick = KeyboardBench;
using KeyboardSpecial = KeyboardBench;

// The character rows of mapping by character: for rows 2..8, bits 7..0, the characters
// that press each key. Shifted: the characters that also press the CPC Shift.
struct CountryRows {
  uint8_t country;
  const char16_t* rows[7][8];
  const char16_t* shifted;
};

const CountryRows Country_Rows[] = {
    {0,
     {{u"", u"\\", u"", u"", u"]}", u"", u"[{", u""},
      {u".>", u"/?", u":*", u";+", u"pP", u"@|", u"-=", u"^£"},
      {u",<", u"mM", u"kK", u"lL", u"iI", u"oO", u"9)", u"0_"},
      {u" ", u"nN", u"jJ", u"hH", u"yY", u"uU", u"7'", u"8("},
      {u"vV", u"bB", u"fF", u"gG", u"tT", u"rR", u"5%", u"6&"},
      {u"xX", u"cC", u"dD", u"sS", u"wW", u"eE", u"3#", u"4$"},
      {u"zZ", u"", u"aA", u"", u"qQ", u"", u"2\"", u"1!"}},
     u"!\"#$%&'()_>?*+|=£<{}ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {1,
     {{u"", u"$@", u"", u"", u"#>", u"", u"*<", u""},
      {u":/", u"=+", u"mM", u"ù%", u"pP", u"^|", u")[", u"-_"},
      {u";.", u",?", u"kK", u"lL", u"iI", u"oO", u"9ç", u"0à"},
      {u" ", u"nN", u"jJ", u"hH", u"yY", u"uU", u"7è", u"8!"},
      {u"vV", u"bB", u"fF", u"gG", u"tT", u"rR", u"5(", u"6]"},
      {u"xX", u"cC", u"dD", u"sS", u"zZ", u"eE", u"3\"", u"4'"},
      {u"wW", u"", u"qQ", u"", u"aA", u"", u"2é", u"1&"}},
     u"0123456789>?+|<%/.@_[ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {2,
     {{u"", u"\\", u"", u"", u"]+", u"", u"[*", u""},
      {u".>", u"/?", u"ñÑ", u";:", u"pP", u"@|", u"-=", u"^£"},
      {u",<", u"mM", u"kK", u"lL", u"iI", u"oO", u"9)", u"0_"},
      {u" ", u"nN", u"jJ", u"hH", u"yY", u"uU", u"7'", u"8("},
      {u"vV", u"bB", u"fF", u"gG", u"tT", u"rR", u"5%", u"6&"},
      {u"xX", u"cC", u"dD", u"sS", u"wW", u"eE", u"3#", u"4$"},
      {u"zZ", u"", u"aA", u"", u"qQ", u"", u"2\"", u"1!"}},
     u"!\"#$%&'()_>?*+|=:Ñ<ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {3,
     {{u"", u"\\;+", u"", u"", u"]+:*", u"", u"[*@\\", u""},
      {u".>", u"/?", u"æÆ", u"øØ", u"pP", u"åÅ", u"-=", u"^£"},
      {u",<", u"mM", u"kK", u"lL", u"iI", u"oO", u"9)", u"0_"},
      {u" ", u"nN", u"jJ", u"hH", u"yY", u"uU", u"7'", u"8("},
      {u"vV", u"bB", u"fF", u"gG", u"tT", u"rR", u"5%", u"6&"},
      {u"xX", u"cC", u"dD", u"sS", u"wW", u"eE", u"3#", u"4$"},
      {u"zZ", u"", u"aA", u"", u"qQ", u"", u"2\"", u"1!"}},
     u"!\"#$%&'()_=£>?*+\\<ABCDEFGHIJKLMNOPQRSTUVWXYZÆØÅ"},
};

bool Contains(const char16_t* text, char16_t c) {
  for (; *text != 0; ++text) {
    if (*text == c) return true;
  }
  return false;
}

TEST_F(KeyboardCountry, EachCharacterPressesItsKeyAndTheShiftItNeeds) {
  for (const CountryRows& country : Country_Rows) {
    core::CPC_Country = country.country;
    // Every character named anywhere in the country's rows.
    std::u16string characters;
    for (const auto& row : country.rows) {
      for (const char16_t* bit : row) {
        for (const char16_t* c = bit; *c != 0; ++c) {
          if (characters.find(*c) == std::u16string::npos) characters += *c;
        }
      }
    }
    for (char16_t c : characters) {
      // In country 1, \ stands for Control with another key: tested on its own.
      if (country.country == 1 && c == u'\\') continue;
      Matrix expected = Released();
      for (int r = 0; r < 7; ++r) {
        for (int b = 0; b < 8; ++b) {
          if (Contains(country.rows[r][b], c)) expected[r + 2] &= static_cast<uint8_t>(~(0x80u >> b));
        }
      }
      if (Contains(country.shifted, c)) expected[2] &= static_cast<uint8_t>(~0x20u);
      Press(Key_Of(c));
      EXPECT_EQ(Scan(), expected) << "country " << int(country.country) << ", character U+" << std::hex << int(c);
      Press(Key_Of(c), false);
    }
  }
}

TEST_F(KeyboardCountry, FrenchBackslashIsControlWithTheKeyBesideReturn) {
  core::CPC_Country = 1;
  Press(Key_Of(u'\\'));
  Matrix m = Scan();
  EXPECT_EQ(m[2], 0x3F);
  Press(Key_Of(u'\\'), false);
  EXPECT_EQ(Scan(), Released());
}

TEST_F(KeyboardSpecial, SpecialKeysAndTheirRows) {
  struct Case {
    std::vector<uint8_t> keys;
    uint8_t extended;
    Matrix expected;
  };
  const std::vector<Case> cases = {
      {{VK_DECIMAL}, 0, With({{0, 7}})},
      {{VK_RETURN}, 1, With({{0, 6}})},  // keypad Enter
      {{VK_RETURN}, 0, With({{2, 2}})},  // main Return
      {{VK_NUMPAD0 + 3}, 0, With({{0, 5}})},
      {{VK_NUMPAD0 + 6}, 0, With({{0, 4}})},
      {{VK_NUMPAD0 + 9}, 0, With({{0, 3}})},
      {{VK_DOWN}, 0, With({{0, 2}})},
      {{VK_RIGHT}, 0, With({{0, 1}})},
      {{VK_UP}, 0, With({{0, 0}})},
      {{VK_NUMPAD0}, 0, With({{1, 7}})},
      {{VK_NUMPAD0 + 2}, 0, With({{1, 6}})},
      {{VK_NUMPAD0 + 1}, 0, With({{1, 5}})},
      {{VK_NUMPAD0 + 5}, 0, With({{1, 4}})},
      {{VK_NUMPAD0 + 8}, 0, With({{1, 3}})},
      {{VK_NUMPAD0 + 7}, 0, With({{1, 2}})},
      {{VK_MENU}, 0, With({{1, 1}})},  // COPY
      {{VK_LEFT}, 0, With({{1, 0}})},
      {{VK_CONTROL}, 0, With({{2, 7}})},
      {{VK_CONTROL, VK_MENU}, 0, Released()},  // AltGr is neither COPY nor CONTROL
      {{VK_NUMPAD0 + 4}, 0, With({{2, 4}})},
      {{VK_DELETE}, 0, With({{2, 0}})},  // CLR
      {{VK_CAPITAL}, 0, With({{8, 6}})},
      {{VK_TAB}, 0, With({{8, 4}})},
      {{VK_ESCAPE}, 0, With({{8, 2}})},
      {{VK_BACK}, 0, With({{9, 7}})},  // DEL
      {{VK_SHIFT}, 0, Released()},     // Shift alone does not press the CPC Shift
  };
  for (uint32_t mode : {0u, 1u}) {
    core::Mapping_Keyboard = mode;
    for (const Case& k : cases) {
      for (uint8_t vk : k.keys) Press(vk, true, k.extended);
      Matrix expected = k.expected;
      if (mode == 0 && k.keys.size() == 1 && k.keys[0] == VK_SHIFT) expected = With({{2, 5}});
      EXPECT_EQ(Scan(), expected) << "mode " << mode << ", key " << int(k.keys[0]);
      for (uint8_t vk : k.keys) Press(vk, false);
      Settle();
    }
  }
}

TEST_F(KeyboardSpecial, OtherMappingModesReleaseEveryKey) {
  core::Mapping_Keyboard = 2;
  Press(Key_Of(u'a'));
  Press(VK_BACK);
  EXPECT_EQ(Scan(), Released());
}

// ---- Shift -------------------------------------------------------------------------------

TEST_F(KeyboardShift, ShiftFollowsTheCharacterNotTheHostShift) {
  // A United Kingdom host: ! is Shift+1, and a French one types 1 with Shift.
  Core_Key_Write_MAP(static_cast<uint16_t>(Key_Find_Entry(u'1')), 0x31, 0);
  Core_Key_Write_MAP(static_cast<uint16_t>(Key_Find_Entry(u'!')), 0x31, 1);
  Press(VK_SHIFT);
  Press(0x31);
  EXPECT_EQ(Scan(), With({{8, 0}, {2, 5}}));  // ! : key 1 with the CPC Shift
  Press(0x31, false);
  Press(VK_SHIFT, false);
  Key_Reset();
  Settle();

  Core_Key_Write_MAP(static_cast<uint16_t>(Key_Find_Entry(u'!')), Key_Of(u'!'), 0);  // elsewhere now
  Core_Key_Write_MAP(static_cast<uint16_t>(Key_Find_Entry(u'1')), 0x31, 1);
  Core_Key_Write_MAP(static_cast<uint16_t>(Key_Find_Entry(u'&')), 0x31, 0);
  Press(VK_SHIFT);
  Press(0x31);
  EXPECT_EQ(Scan(), With({{8, 0}}));  // 1 : the key alone, host Shift held
  Press(0x31, false);
  Press(VK_SHIFT, false);
}

TEST_F(KeyboardShift, HostShiftPassesWithTheCursorKeysAndCopy) {
  struct Case {
    uint8_t key;
    bool shift;
    Matrix expected;
  };
  const Case cases[] = {
      {VK_UP, true, With({{0, 0}, {2, 5}})},   {VK_UP, false, With({{0, 0}})},
      {VK_LEFT, true, With({{1, 0}, {2, 5}})}, {VK_DOWN, true, With({{0, 2}, {2, 5}})},
      {VK_RIGHT, true, With({{0, 1}, {2, 5}})}, {VK_MENU, true, With({{1, 1}, {2, 5}})},
      {VK_MENU, false, With({{1, 1}})},
  };
  for (const Case& k : cases) {
    if (k.shift) Press(VK_SHIFT);
    Press(k.key);
    EXPECT_EQ(Scan(), k.expected) << "key " << int(k.key) << (k.shift ? " with Shift" : "");
    Press(k.key, false);
    Press(VK_SHIFT, false);
    Settle();
  }
}

TEST_F(KeyboardShift, ModifierConditionsOfTheKeyMap) {
  const int entry = Key_Find_Entry(u'@');
  struct Case {
    uint8_t condition;
    bool shift, control, alt;
    bool pressed;
  };
  const Case cases[] = {
      {0, false, false, false, true},  {0, false, true, false, true},   {0, true, false, false, false},
      {0, false, false, true, false},  {1, true, false, false, true},   {1, true, true, false, false},
      {2, false, true, false, true},   {2, false, false, false, false}, {3, true, true, false, true},
      {4, false, false, true, true},   {4, false, true, true, false},   {5, true, false, true, true},
      {6, false, true, true, true},    {6, true, true, true, false},    {7, false, false, false, false},
      {255, false, false, false, false},
  };
  for (const Case& k : cases) {
    Core_Key_Write_MAP(static_cast<uint16_t>(entry), 0x32, k.condition);
    Press(0x32);
    Press(VK_SHIFT, k.shift);
    Press(VK_CONTROL, k.control);
    Press(VK_MENU, k.alt);
    EXPECT_EQ(Key_Map_Entry_Pressed(entry), k.pressed ? 1 : 0)
        << "condition " << int(k.condition) << " shift " << k.shift << " control " << k.control << " alt " << k.alt;
    Key_Reset();
    Settle();
  }
}

// ---- Hold-off ------------------------------------------------------------------------------

TEST_F(KeyboardHoldOff, ShiftedCharacterOutlivesItsShiftByTwoFrames) {
  Core_Key_Write_MAP(static_cast<uint16_t>(Key_Find_Entry(u'!')), 0x31, 1);
  Press(VK_SHIFT);
  Press(0x31);
  const Matrix typed = Scan();
  EXPECT_EQ(typed, With({{8, 0}, {2, 5}}));
  Press(0x31, false);
  Press(VK_SHIFT, false);
  EXPECT_EQ(Scan(), typed);  // the release is seen: hold-off starts
  EXPECT_EQ(Scan(), typed);
  EXPECT_EQ(Scan(), Released());  // the hold-off ends on a frame with every key up
  EXPECT_EQ(Scan(), Released());
}

TEST_F(KeyboardHoldOff, KeyPressedDuringTheHoldOffFollowsAReleasedFrame) {
  Core_Key_Write_MAP(static_cast<uint16_t>(Key_Find_Entry(u'*')), 0x38, 1);
  Press(VK_SHIFT);
  Press(0x38);
  const Matrix typed = Scan();
  EXPECT_EQ(typed, With({{3, 5}, {2, 5}}));
  Press(VK_SHIFT, false);
  Press(0x38, false);
  Press(Key_Of(u'7'));
  EXPECT_EQ(Scan(), typed);
  EXPECT_EQ(Scan(), typed);
  // Without this frame the firmware would read the 7 with the Shift it last saw: "'".
  EXPECT_EQ(Scan(), Released());
  EXPECT_EQ(Scan(), With({{5, 1}}));
}

TEST_F(KeyboardHoldOff, AltControlCharacterOutlivesItsModifiers) {
  Core_Key_Write_MAP(static_cast<uint16_t>(Key_Find_Entry(u'@')), 0x30, 6);  // AltGr+0
  Press(VK_CONTROL);
  Press(VK_MENU);
  Press(0x30);
  const Matrix typed = Scan();
  EXPECT_EQ(typed, With({{3, 2}}));
  Press(VK_MENU, false);
  EXPECT_EQ(Scan(), typed);
  EXPECT_EQ(Scan(), typed);
  EXPECT_EQ(Scan(), Released());
  Press(0x30, false);
  Press(VK_CONTROL, false);
  EXPECT_EQ(Scan(), Released());
}

TEST_F(KeyboardHoldOff, UnmodifiedCharactersAreReleasedAtOnce) {
  Press(Key_Of(u'a'));
  EXPECT_EQ(Scan(), With({{8, 5}}));
  Press(Key_Of(u'a'), false);
  EXPECT_EQ(Scan(), Released());
}

// ---- Mapping by position -----------------------------------------------------------------

TEST_F(KeyboardGhosting, ThreeCornersPressTheFourthInPositionMode) {
  core::Mapping_Keyboard = 0;
  Press(Key_Of(u'q'));  // row 8 bit 3
  Press(Key_Of(u'a'));  // row 8 bit 5
  Press(Key_Of(u'w'));  // row 7 bit 3
  EXPECT_EQ(Scan(), With({{8, 3}, {8, 5}, {7, 3}, {7, 5}}));  // ghost: D
  core::Mapping_Keyboard = 1;
  EXPECT_EQ(Scan(), With({{8, 3}, {8, 5}, {7, 3}}));  // no ghost by character
}

TEST_F(KeyboardGhosting, GhostsFollowTheSharedColumn) {
  core::Mapping_Keyboard = 0;
  Press(Key_Of(u'q'));
  Press(Key_Of(u'a'));
  Press(Key_Of(u'p'));  // row 3 bit 3: a third row, same column as q
  EXPECT_EQ(Scan(), With({{8, 3}, {8, 5}, {3, 3}, {3, 5}}));
  Press(Key_Of(u'p'), false);
  Press(Key_Of(u'y'));  // row 5 bit 3 ... and bit 5 pressed through the ghost
  EXPECT_EQ(Scan(), With({{8, 3}, {8, 5}, {5, 3}, {5, 5}}));
  Press(Key_Of(u'y'), false);
  Press(Key_Of(u'x'));  // row 7 bit 7: no shared column
  EXPECT_EQ(Scan(), With({{8, 3}, {8, 5}, {7, 7}}));
}

TEST_F(KeyboardPosition, AzertyHostKeysLandOnTheKeysAtTheirPlace) {
  core::Mapping_Keyboard = 0;
  core::Host_Keyboard_Layout = 0;  // French host
  for (int i = 0; i < Key_Character_Entries; ++i) Core_Key_Write_MAP(static_cast<uint16_t>(i), 0, 0);
  // What a French host's key map says: the key typing a, and so on.
  const std::pair<char16_t, uint32_t> french[] = {
      {u'a', 0x41}, {u'A', 0x41}, {u'q', 0x51}, {u'z', 0x5A}, {u'w', 0x57}, {u'm', 0x4D}, {u',', 0xBC},
      {u'&', 0x31}, {u'1', 0x31}, {u'é', 0x32}, {u'2', 0x32}, {u'!', 0xDF}, {u'ù', 0xC0}, {u'*', 0xDC},
  };
  for (auto [c, vk] : french) {
    Core_Key_Write_MAP(static_cast<uint16_t>(Key_Find_Entry(c)), vk, 0);
  }
  const std::pair<uint32_t, Matrix> presses[] = {
      {0x41, With({{8, 3}})},  // A sits where the CPC has Q
      {0x51, With({{8, 5}})},  // Q where the CPC has A
      {0x5A, With({{7, 3}})},  // Z where the CPC has W
      {0x57, With({{8, 7}})},  // W where the CPC has Z
      {0x4D, With({{3, 5}})},  // M right of L
      {0xBC, With({{4, 6}})},  // , where the CPC has M
      {0x31, With({{8, 0}})},
      {0x32, With({{8, 1}})},
      {0xDF, With({{3, 6}})},  // ! at the CPC's /
      {0xC0, With({{3, 4}})},  // ù at the CPC's ;
      {0xDC, With({{2, 3}})},  // * at the CPC's ]
  };
  for (const auto& [vk, expected] : presses) {
    Press(vk);
    Press(VK_SHIFT);  // the host's modifiers do not matter by position, except Shift itself
    Matrix with_shift = expected;
    with_shift[2] &= static_cast<uint8_t>(~0x20u);
    EXPECT_EQ(Scan(), with_shift) << "host key " << vk;
    Press(VK_SHIFT, false);
    Press(vk, false);
    Settle();
  }
}

TEST_F(KeyboardPosition, EveryLayoutReachesTheLetterKeys) {
  core::Mapping_Keyboard = 0;
  // Letters sit at the CPC's letter places on every layout but the AZERTY and QWERTZ
  // swaps; the fake host types each letter with a key of its own.
  struct Swap {
    uint16_t layout;
    char16_t letter;
    int row, bit;
  };
  const Swap cases[] = {
      {2, u'q', 8, 3}, {1, u'q', 8, 3}, {10, u'y', 5, 3}, {3, u'ñ', 3, 5}, {4, u'æ', 3, 5}, {4, u'ø', 3, 4},
      {5, u'z', 5, 3}, {5, u'y', 8, 7}, {6, u'ò', 3, 5}, {7, u'ç', 3, 5}, {8, u'a', 8, 3}, {8, u'm', 3, 5},
      {9, u'z', 5, 3}, {9, u'ö', 3, 5}, {0, u'q', 8, 5}, {4, u'å', 3, 2}, {5, u'ü', 3, 2}, {9, u'$', 2, 3},
  };
  for (const Swap& k : cases) {
    core::Host_Keyboard_Layout = k.layout;
    Press(Key_Of(k.letter));
    EXPECT_EQ(Scan(), With({{k.row, k.bit}})) << "layout " << k.layout << ", letter U+" << std::hex << int(k.letter);
    Press(Key_Of(k.letter), false);
  }
}

// ---- GX4000 ------------------------------------------------------------------------------

TEST_F(KeyboardGx4000, OnlyRows3_6And9AreBuilt) {
  core::Machine_Type = core::Machine_GX4000;
  core::State_Joystick = 1;
  const uint8_t joystick[16] = {0, 1, 0, 0, 0, 0, 1};  // fire 1, down
  Core_Key_Write_Joystick_State(joystick);
  for (char16_t c : {u'p', u'g', u'a', u'1', u'k', u'n', u'x'}) Press(Key_Of(c));
  Press(VK_ESCAPE);
  Press(VK_RETURN);
  EXPECT_EQ(Scan(), With({{3, 3}, {6, 4}, {9, 5}, {9, 1}}));
  const uint8_t none[16] = {};
  Core_Key_Write_Joystick_State(none);
}

// ---- Key map -----------------------------------------------------------------------------

TEST_F(KeyboardMap, EntriesAndTheirGuards) {
  EXPECT_EQ(Core_Key_Read_MAP(0), u'!');
  EXPECT_EQ(Core_Key_Read_MAP(23), u'£');
  EXPECT_EQ(Core_Key_Read_MAP(117), u' ');
  EXPECT_EQ(Core_Key_Read_MAP(133), u'É');
  EXPECT_EQ(Core_Key_Read_MAP(134), 0);
  EXPECT_EQ(Core_Key_Read_MAP(144), 5);
  EXPECT_EQ(Core_Key_Read_MAP(147), 16);
  EXPECT_EQ(Core_Key_Read_MAP(167), 110);
  EXPECT_EQ(Core_Key_Read_MAP(168), 0);
  EXPECT_EQ(Core_Key_Read_MAP(0xFFFF), 0);
  int characters = 0, empty = 0;
  for (uint16_t i = 0; i < 144; ++i) (Core_Key_Read_MAP(i) != 0 ? characters : empty)++;
  EXPECT_EQ(characters, 134);
  EXPECT_EQ(empty, 10);

  KeyMapEntry before[Key_Map_Size];
  std::memcpy(before, Key_Map, sizeof before);
  Core_Key_Write_MAP(168, 0x41, 1);
  Core_Key_Write_MAP(0xFFFF, 0x41, 1);
  EXPECT_EQ(std::memcmp(before, Key_Map, sizeof before), 0);
  Core_Key_Write_MAP(167, 0x6E, 2);
  EXPECT_EQ(Key_Map[167].Host_Key, 0x6Eu);
  EXPECT_EQ(Key_Map[167].Condition, 2);
  EXPECT_EQ(Key_Map[167].Id, 110);
}

TEST_F(KeyboardMap, AutoTypingPressesTheModifiersOfTheEntry) {
  Core_Key_Write_MAP(static_cast<uint16_t>(Key_Find_Entry(u'!')), 0x31, 1);
  Core_Key_Write_Display_Char(u'!', 1);
  EXPECT_EQ(Host_Key_State[VK_SHIFT].load(), 1);
  EXPECT_EQ(Host_Key_State[0x31].load(), 1);
  EXPECT_EQ(Scan(), With({{8, 0}, {2, 5}}));
  Core_Key_Write_Display_Char(u'!', 0);
  EXPECT_EQ(Host_Key_State[VK_SHIFT].load(), 0);
  EXPECT_EQ(Host_Key_State[0x31].load(), 0);
  Settle();
  EXPECT_EQ(Scan(), Released());
  // A character without an entry does nothing.
  Core_Key_Write_Display_Char(0x263A, 1);
  EXPECT_EQ(Scan(), Released());
  // Carriage return finds the Return entry.
  Core_Key_Write_Display_Char(13, 1);
  EXPECT_EQ(Scan(), With({{2, 2}}));
  Core_Key_Write_Display_Char(13, 0);
}

// ---- Direct mode and row counts -------------------------------------------------------------

TEST_F(KeyboardDirect, CallerMatrixReplacesTheHostKeysUntilAKeyIsReported) {
  std::atomic<uint64_t> counter{123456789};
  const std::atomic<uint64_t>* saved = Key_Counter_1Mhz_Link;
  Key_Counter_1Mhz_Link = &counter;
  uint8_t matrix[16];
  for (int i = 0; i < 16; ++i) matrix[i] = static_cast<uint8_t>(0xF0 + i);
  Press(Key_Of(u'a'));
  Core_Key_Direct_Write(matrix);
  uint8_t read[16] = {};
  uint64_t stamp = 0;
  EXPECT_EQ(Core_Key_Direct_Read(read, &stamp), 123456789u);
  EXPECT_EQ(stamp, 123456789u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(read[i], 0xF0 + i) << "row " << i;
  for (int i = 10; i < 16; ++i) EXPECT_EQ(read[i], 0xFF) << "row " << i;
  EXPECT_EQ(Scan()[0], 0xF0);  // later scans keep the direct matrix
  Press(Key_Of(u'a'), true);   // a host key report leaves direct mode
  EXPECT_EQ(Scan(), With({{8, 5}}));
  Key_Counter_1Mhz_Link = saved;
}

class KeyboardRowCounts : public KeyboardBench, protected PsgOnPins {
 protected:
  // A PSG of its own, wired to test pins, reading the machine's matrix and row counts.
  void SetUp() override {
    KeyboardBench::SetUp();
    Wire(Keyboard_Matrix, Keyboard_Row_Read_Count);
    PSG_Write_Register(&psg, 7, 0x3F);  // I/O port A an input, as the firmware sets it
    // Select R14 and leave the bus idle.
    Bus(1, 1, 14);
    Bus(0, 0, 14);
  }
  uint8_t Read_Row(int r) {
    for (int i = 0; i < 4; ++i) row[i] = (r >> i) & 1u;
    port_a_output = 0;
    Bus(0, 1, 0);
    uint8_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint8_t>(d[i] << i);
    Bus(0, 0, v);
    return v;
  }
};

TEST_F(KeyboardRowCounts, ReadKeyboardWaitsForFiveReadsOfEveryRow) {
  Press(Key_Of(u'a'));  // also clears the counts
  Scan();
  for (int pass = 1; pass <= 5; ++pass) {
    for (int r = 0; r < 10; ++r) {
      if (pass == 5 && r == 9) break;  // row 9 only four times so far
      const uint8_t value = Read_Row(r);
      if (r == 8) {
        EXPECT_EQ(value, 0xDF);
      }
    }
    EXPECT_FALSE(Core_Key_Read_Keyboard()) << "pass " << pass;
  }
  Read_Row(9);
  EXPECT_TRUE(Core_Key_Read_Keyboard());
  EXPECT_FALSE(Core_Key_Read_Keyboard());  // the counts were cleared
}

TEST_F(KeyboardRowCounts, RereadingTheSameRowCountsOnce) {
  for (int i = 0; i < 7; ++i) Read_Row(4);
  EXPECT_EQ(Keyboard_Row_Read_Count[4].load(), 1);
  Read_Row(5);
  Read_Row(4);
  EXPECT_EQ(Keyboard_Row_Read_Count[4].load(), 2);
  // Rows 10..15 exist on the PPI but are not keyboard rows: nothing is counted for them.
  Read_Row(12);
  Read_Row(15);
  for (int r = 0; r < 10; ++r) EXPECT_LE(Keyboard_Row_Read_Count[r].load(), 2);
  EXPECT_EQ(Read_Row(12), 0xFF);
}

// ---- Joystick -------------------------------------------------------------------------------

TEST_F(KeyboardJoystick, StateBytesDriveRow9) {
  core::State_Joystick = 1;
  struct Case {
    int byte;
    int bit;
  };
  const Case cases[] = {{0, 6}, {1, 5}, {2, 4}, {3, 2}, {4, 3}, {5, 0}, {6, 1}};
  for (const Case& k : cases) {
    uint8_t state[16] = {};
    state[k.byte] = 1;
    Core_Key_Write_Joystick_State(state);
    EXPECT_EQ(Scan(), With({{9, k.bit}})) << "byte " << k.byte;
  }
  // Fire 3 does not exist on the Plus.
  core::CRTC_Type = 3;
  uint8_t state[16] = {1};
  Core_Key_Write_Joystick_State(state);
  EXPECT_EQ(Scan(), Released());
  core::State_Joystick = 0;
  core::CRTC_Type = 0;
  uint8_t all[16];
  std::memset(all, 1, sizeof all);
  Core_Key_Write_Joystick_State(all);
  EXPECT_EQ(Scan(), Released());
  const uint8_t none[16] = {};
  Core_Key_Write_Joystick_State(none);
}

TEST_F(KeyboardJoystick, KeysAsJoystickLeaveTheirMatrixBits) {
  core::Mapping_Joystick = 1;
  struct Case {
    std::vector<uint32_t> keys;
    Matrix expected;
  };
  const std::vector<Case> cases = {
      {{VK_UP}, With({{9, 0}})},
      {{VK_DOWN}, With({{9, 1}})},
      {{VK_LEFT}, With({{9, 2}})},
      {{VK_RIGHT}, With({{9, 3}})},
      {{VK_CONTROL}, With({{9, 5}})},               // fire 1, not CONTROL
      {{Key_Of(u' ')}, With({{9, 4}})},             // fire 2, not SPACE
      {{VK_CONTROL, VK_MENU}, With({{9, 6}})},      // fire 3
  };
  for (const Case& k : cases) {
    for (uint32_t vk : k.keys) Press(vk);
    EXPECT_EQ(Scan(), k.expected) << "key " << k.keys[0];
    for (uint32_t vk : k.keys) Press(vk, false);
    Settle();
  }
  core::Mapping_Joystick = 2;
  const std::vector<Case> keypad = {
      {{VK_NUMPAD0 + 4}, With({{9, 2}})},
      {{VK_NUMPAD0 + 6}, With({{9, 3}})},  // not f6 under this mapping
      {{VK_NUMPAD0 + 8}, With({{9, 0}})},
      {{VK_NUMPAD0 + 5}, With({{9, 1}})},
      {{Key_Of(u'g')}, With({{9, 5}})},
      {{Key_Of(u'D')}, With({{9, 4}, {2, 5}})},  // D is shifted: the Shift stays
      {{VK_UP}, With({{0, 0}})},
  };
  for (const Case& k : keypad) {
    for (uint32_t vk : k.keys) Press(vk);
    EXPECT_EQ(Scan(), k.expected) << "key " << k.keys[0];
    for (uint32_t vk : k.keys) Press(vk, false);
    Settle();
  }
}

TEST_F(KeyboardJoystick, PlusAnalogueInputsGoToTheAsicPage) {
  core::CRTC_Type = 3;
  core::State_Joystick = 2;
  std::vector<uint8_t> page(16384, 0);
  uint8_t* saved = Key_ASIC_Page_Link;
  Key_ASIC_Page_Link = page.data();
  uint8_t state[16] = {};
  state[1] = 1;
  state[8] = 0xC5;
  state[12] = 0x7F;
  Core_Key_Write_Joystick_State(state);
  EXPECT_EQ(Scan(), With({{9, 5}}));
  EXPECT_EQ(page[0x2808], 0x05);
  EXPECT_EQ(page[0x2809], 0x3F);
  Key_ASIC_Page_Link = saved;
  const uint8_t none[16] = {};
  Core_Key_Write_Joystick_State(none);
}

}  // namespace

// ---- Keys queued by the host ---------------------------------------------------------------

namespace {

// The machine's frames end one after the other, each with its scan; the host's keys were
// all reported before the first (a busy host ran the machine late).
class KeysUnderLoadMatrix : public KeyboardBench {
 protected:
  void SetUp() override {
    KeyboardBench::SetUp();
    Key_Counter_1Mhz_Link = &counter_;
  }
  void TearDown() override {
    Core_Key_Queue_Release_All();
    Core_Key_Queue_Flush();
    KeyboardBench::TearDown();
  }
  Matrix Frame(uint64_t us) {
    counter_ += us;
    return Scan();
  }
  std::atomic<uint64_t> counter_{1000000};
};

TEST_F(KeysUnderLoadMatrix, EachKeyIsInTheMatrixForAFrameAndInTheOrderReported) {
  enum Kind : char { Down = 'd', Up = 'u', All_Up = 'r', Flush = 'f' };
  struct Op {
    Kind kind;
    char16_t key;  // a character of the fixture's map, or 'S' for the host Shift
  };
  struct Case {
    const char* name;
    uint32_t mode;
    uint64_t frame_us;
    std::vector<Op> ops;
    std::vector<Matrix> frames;
  };
  const Matrix a = With({{8, 5}}), b = With({{6, 6}}), e = With({{7, 2}});
  const Matrix star = With({{3, 5}, {2, 5}}), shift_h = With({{2, 5}}), h = With({{5, 4}});
  Matrix shifted_h = h;
  shifted_h[2] = shift_h[2];
  const Matrix none = Released();
  const Case cases[] = {
      {"a press and its release", 1, 19968, {{Down, 'a'}, {Up, 'a'}}, {a, none}},
      {"two keys one after the other", 1, 19968, {{Down, 'a'}, {Up, 'a'}, {Down, 'b'}, {Up, 'b'}}, {a, b, none}},
      {"a key typed twice is let go for two frames", 1, 19968,
       {{Down, 'a'}, {Up, 'a'}, {Down, 'a'}, {Up, 'a'}}, {a, none, none, a, none}},
      {"and for three of 60 Hz", 1, 16640,
       {{Down, 'a'}, {Up, 'a'}, {Down, 'a'}, {Up, 'a'}}, {a, a, none, none, none, a, a, none}},
      {"auto-repeat adds no press", 1, 19968, {{Down, 'a'}, {Down, 'a'}, {Down, 'a'}, {Up, 'a'}}, {a, none}},
      // The firmware takes keys newly down in one scan in its matrix's order: b waits for
      // a scan of its own.
      {"two keys held together", 1, 19968, {{Down, 'a'}, {Down, 'b'}, {Up, 'a'}, {Up, 'b'}}, {a, b, none}},
      {"the window loses the keyboard", 1, 19968, {{Down, 'a'}, {All_Up, 0}}, {a, none}},
      {"60 Hz frames hold a key for two", 1, 16640, {{Down, 'a'}, {Up, 'a'}}, {a, a, none}},
      {"Shift with each of two keys, by position", 0, 19968,
       {{Down, 'S'}, {Down, 'h'}, {Up, 'h'}, {Up, 'S'}, {Down, 'S'}, {Down, 'h'}, {Up, 'h'}, {Up, 'S'}},
       {shifted_h, none, none, shifted_h, none}},
      // The shifted character's hold-off keeps the matrix still: the next key counts from
      // the first matrix that shows it.
      {"a key after a shifted character", 1, 19968,
       {{Down, 'S'}, {Down, '*'}, {Up, '*'}, {Up, 'S'}, {Down, 'e'}, {Up, 'e'}}, {star, star, star, none, e, none}},
      // A machine standing still takes the keys at once: they come and go unseen.
      {"flushed", 1, 19968, {{Down, 'a'}, {Up, 'a'}, {Flush, 0}}, {none, none}},
  };
  Core_Key_Write_MAP(static_cast<uint16_t>(Key_Find_Entry(u'*')), Key_Of(u'*'), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::Mapping_Keyboard = c.mode;
    for (const Op& op : c.ops) {
      if (op.kind == All_Up) {
        Core_Key_Queue_Release_All();
      } else if (op.kind == Flush) {
        Core_Key_Queue_Flush();
      } else {
        const uint8_t vk = static_cast<uint8_t>(op.key == 'S' ? static_cast<uint32_t>(VK_SHIFT) : Key_Of(op.key));
        Core_Key_Queue_State(vk, op.kind == Down ? 1 : 0, 0);
      }
    }
    for (size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(Frame(c.frame_us), c.frames[i]) << "frame " << i;
    for (int i = 0; i < 4; ++i) Frame(c.frame_us);
  }
}

// Changes taken among frames and resets, each frame's matrix checked as it comes.
using KeyQueueOrder = KeysUnderLoadMatrix;

TEST_F(KeyQueueOrder, AKeyWaitsOnlyBehindWhatItDependsOnAndOutlivesAReset) {
  enum Kind : char { Down = 'd', Up = 'u', Frame_ = 'F', Reset = 'x' };
  struct Step {
    Kind kind;
    char16_t key;  // a character of the fixture's map, or 'S' for the host Shift
    Matrix frame;  // what the frame's scan shows (Frame_ only)
  };
  const Matrix a = With({{8, 5}}), b = With({{6, 6}}), none = Released();
  const Matrix shift_b = With({{6, 6}, {2, 5}});
  auto d = [](char16_t k) { return Step{Down, k, {}}; };
  auto u = [](char16_t k) { return Step{Up, k, {}}; };
  auto f = [](const Matrix& m) { return Step{Frame_, 0, m}; };
  const Step reset{Reset, 0, {}};
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      // b held while a is tapped twice: b is let go as soon as it has been seen, not after
      // a's second press has waited for its two frames up. a's first press waits a scan
      // behind b's.
      {"a key let go passes another key's press that waits",
       {d('b'), d('a'), u('a'), d('a'), u('b'), u('a'), f(b), f(a), f(none), f(none), f(a), f(none)}},
      // The second a waits two frames up; b, typed after it, still comes after it.
      {"a press keeps its place behind a doubled letter",
       {d('a'), u('a'), d('a'), u('a'), d('b'), u('b'), f(a), f(none), f(none), f(a), f(b), f(none)}},
      // Shift pressed again waits two frames up: b, typed with it, waits for it, and so
      // does the release of b, so that b is seen with its Shift.
      {"a key waits behind a modifier that waits",
       {d('S'), u('S'), d('S'), d('b'), u('b'), u('S'), f(With({{2, 5}})), f(none), f(none), f(shift_b), f(none)}},
      {"a key held through a reset stays down",
       {d('a'), f(a), reset, f(a), d('a'), f(a), u('a'), f(none)}},
      {"a key let go before a reset comes up after it",
       {d('a'), f(a), u('a'), reset, f(none)}},
  };
  core::Mapping_Keyboard = 0;  // by position: the host Shift is the machine's
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int frame = 0;
    for (const Step& s : c.steps) {
      switch (s.kind) {
        case Frame_:
          EXPECT_EQ(Frame(19968), s.frame) << "frame " << frame;
          ++frame;
          break;
        case Reset: Key_Reset(); break;
        default: {
          const uint8_t vk = static_cast<uint8_t>(s.key == 'S' ? static_cast<uint32_t>(VK_SHIFT) : Key_Of(s.key));
          Core_Key_Queue_State(vk, s.kind == Down ? 1 : 0, 0);
        }
      }
    }
    Core_Key_Queue_Release_All();
    for (int i = 0; i < 4; ++i) Frame(19968);
  }
}

}  // namespace
