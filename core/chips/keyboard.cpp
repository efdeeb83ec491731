#include "core/chips/keyboard.h"

#include <cstring>
#include <mutex>

#include "core/Core.h"
#include "core/config.h"

namespace {

// ---- The key map's initial contents --------------------------------------------------

constexpr char16_t Character_Ids[] =
    u"!1\"2#3$4%5&6'7(8)9_0-=^£qQwWeErRtTyYuUiIoOpP@|[§aAsSdDfFgGhHjJkKlL:*;+]¨zZxXcCvVbBnNmM"
    u",<.>/?\\éèçàùñ°µ{}Ñ`´¡¿·ÇæÆøØåÅ¤ ~öÖäÄüÜßòìºª«»¸É";
static_assert(sizeof Character_Ids / sizeof(char16_t) - 1 == Key_Character_Entries,
              "134 character entries");

constexpr uint16_t Special_Ids[Key_Map_Size - 144] = {5,  9,  13, 16, 17, 18,  20,  27,  37,  38,  39, 40,
                                                      46, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 110};

constexpr int Find_Id(char16_t c) {
  for (int i = 0; i < Key_Character_Entries; ++i) {
    if (Character_Ids[i] == c) return i;
  }
  return -1;
}

// ---- Row tables ----------------------------------------------------------------------
// Each bit of a row lists what presses it.

enum RuleKind : uint8_t {
  Rule_None = 0,
  Rule_Characters,      // character entries: with their conditions by character, plain by position
  Rule_Keys,            // special keys, by their host key alone
  Rule_Return_Keypad,   // Return with the extended flag
  Rule_Return_Main,     // Return without it
  Rule_Alt_Alone,       // Alt with Control up (COPY)
  Rule_Control_Alone,   // Control with Alt up
  Rule_Shift,           // the Shift rule by character, the host Shift by position
  Rule_Joystick,        // a joystick line
};

struct KeyRule {
  uint8_t Kind = Rule_None;
  uint8_t Not_With_Joystick_Mapping = 0;  // 1 or 2: ignored under that joystick mapping
  uint8_t Count = 0;
  uint8_t Entry[4] = {};
};

constexpr KeyRule Chars(const char16_t* text, uint8_t not_jmap = 0) {
  KeyRule r{};
  r.Kind = Rule_Characters;
  r.Not_With_Joystick_Mapping = not_jmap;
  for (int i = 0; text[i] != 0 && r.Count < 4; ++i) {
    const int e = Find_Id(text[i]);
    if (e >= 0) r.Entry[r.Count++] = static_cast<uint8_t>(e);
  }
  return r;
}
constexpr KeyRule Key(uint8_t entry, uint8_t not_jmap = 0) {
  KeyRule r{};
  r.Kind = Rule_Keys;
  r.Not_With_Joystick_Mapping = not_jmap;
  r.Count = 1;
  r.Entry[0] = entry;
  return r;
}
constexpr KeyRule Special(RuleKind kind, uint8_t not_jmap = 0, uint8_t line = 0) {
  KeyRule r{};
  r.Kind = kind;
  r.Not_With_Joystick_Mapping = not_jmap;
  r.Entry[0] = line;
  return r;
}
constexpr KeyRule Joy(int line) { return Special(Rule_Joystick, 0, static_cast<uint8_t>(line)); }

using RowTable = KeyRule[10][8];  // [row][bit 7 .. bit 0]

// By character, CPC country 0 (English).
constexpr RowTable Country_0 = {
    {Key(Key_Entry_Keypad_Point), Special(Rule_Return_Keypad), Key(Key_Entry_Keypad_0 + 3),
     Key(Key_Entry_Keypad_0 + 6, 2), Key(Key_Entry_Keypad_0 + 9), Key(Key_Entry_Down, 1),
     Key(Key_Entry_Right, 1), Key(Key_Entry_Up, 1)},
    {Key(Key_Entry_Keypad_0), Key(Key_Entry_Keypad_0 + 2), Key(Key_Entry_Keypad_0 + 1),
     Key(Key_Entry_Keypad_0 + 5, 2), Key(Key_Entry_Keypad_0 + 8, 2), Key(Key_Entry_Keypad_0 + 7),
     Special(Rule_Alt_Alone), Key(Key_Entry_Left, 1)},
    {Special(Rule_Control_Alone, 1), Chars(u"\\"), Special(Rule_Shift), Key(Key_Entry_Keypad_0 + 4, 2),
     Chars(u"]}"), Special(Rule_Return_Main), Chars(u"[{"), Key(Key_Entry_Delete)},
    {Chars(u".>"), Chars(u"/?"), Chars(u":*"), Chars(u";+"), Chars(u"pP"), Chars(u"@|"), Chars(u"-="),
     Chars(u"^£")},
    {Chars(u",<"), Chars(u"mM"), Chars(u"kK"), Chars(u"lL"), Chars(u"iI"), Chars(u"oO"), Chars(u"9)"),
     Chars(u"0_")},
    {Chars(u" ", 1), Chars(u"nN"), Chars(u"jJ"), Chars(u"hH"), Chars(u"yY"), Chars(u"uU"), Chars(u"7'"),
     Chars(u"8(")},
    {Chars(u"vV"), Chars(u"bB"), Chars(u"fF"), Chars(u"gG", 2), Chars(u"tT"), Chars(u"rR"), Chars(u"5%"),
     Chars(u"6&")},
    {Chars(u"xX"), Chars(u"cC"), Chars(u"dD", 2), Chars(u"sS"), Chars(u"wW"), Chars(u"eE"), Chars(u"3#"),
     Chars(u"4$")},
    {Chars(u"zZ"), Key(Key_Entry_Caps_Lock), Chars(u"aA"), Key(Key_Entry_Tab), Chars(u"qQ"),
     Key(Key_Entry_Escape), Chars(u"2\""), Chars(u"1!")},
    {Key(Key_Entry_Del), Joy(Joystick_Fire_3), Joy(Joystick_Fire_1), Joy(Joystick_Fire_2),
     Joy(Joystick_Right), Joy(Joystick_Left), Joy(Joystick_Down), Joy(Joystick_Up)},
};

// Copies a table and applies a country's changes.
struct CountryTable {
  RowTable Rows;
};

constexpr CountryTable Make_Country(int country) {
  CountryTable t{};
  for (int r = 0; r < 10; ++r) {
    for (int b = 0; b < 8; ++b) t.Rows[r][b] = Country_0[r][b];
  }
  // Row arrays run from bit 7 (index 0) to bit 0 (index 7).
  auto at = [&t](int row, int bit) -> KeyRule& { return t.Rows[row][7 - bit]; };
  if (country == 2) {  // Spanish
    at(2, 3) = Chars(u"]+");
    at(2, 1) = Chars(u"[*");
    at(3, 5) = Chars(u"ñÑ");
    at(3, 4) = Chars(u";:");
  } else if (country == 3) {  // Danish
    at(3, 5) = Chars(u"æÆ");
    at(3, 4) = Chars(u"øØ");
    at(3, 2) = Chars(u"åÅ");
    at(2, 6) = Chars(u"\\;+");
    at(2, 4) = Key(Key_Entry_Keypad_0 + 4);
    at(2, 3) = Chars(u"]+:*");
    at(2, 1) = Chars(u"[*@\\");
  } else if (country == 1) {  // French
    const KeyRule rows[7][8] = {
        {Special(Rule_Control_Alone, 1), Chars(u"$@"), Special(Rule_Shift), Key(Key_Entry_Keypad_0 + 4, 2),
         Chars(u"#>"), Special(Rule_Return_Main), Chars(u"*<"), Key(Key_Entry_Delete)},
        {Chars(u":/"), Chars(u"=+"), Chars(u"mM"), Chars(u"ù%"), Chars(u"pP"), Chars(u"^|"), Chars(u")["),
         Chars(u"-_")},
        {Chars(u";."), Chars(u",?"), Chars(u"kK"), Chars(u"lL"), Chars(u"iI"), Chars(u"oO"), Chars(u"9ç"),
         Chars(u"0à")},
        {Chars(u" ", 1), Chars(u"nN"), Chars(u"jJ"), Chars(u"hH"), Chars(u"yY"), Chars(u"uU"), Chars(u"7è"),
         Chars(u"8!")},
        {Chars(u"vV"), Chars(u"bB"), Chars(u"fF"), Chars(u"gG", 2), Chars(u"tT"), Chars(u"rR"), Chars(u"5("),
         Chars(u"6]")},
        {Chars(u"xX"), Chars(u"cC"), Chars(u"dD", 2), Chars(u"sS"), Chars(u"zZ"), Chars(u"eE"), Chars(u"3\""),
         Chars(u"4'")},
        {Chars(u"wW"), Key(Key_Entry_Caps_Lock), Chars(u"qQ"), Key(Key_Entry_Tab), Chars(u"aA"),
         Key(Key_Entry_Escape), Chars(u"2é"), Chars(u"1&")},
    };
    for (int r = 0; r < 7; ++r) {
      for (int b = 0; b < 8; ++b) t.Rows[r + 2][b] = rows[r][b];
    }
  }
  return t;
}

constexpr CountryTable Country_Tables[4] = {Make_Country(0), Make_Country(1), Make_Country(2), Make_Country(3)};

// Characters that need the CPC Shift, by country.
constexpr char16_t Shifted_0[] = u"!\"#$%&'()_>?*+|=£<{}ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char16_t Shifted_1[] = u"0123456789>?+|<%/.@_[\\ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char16_t Shifted_2[] = u"!\"#$%&'()_>?*+|=:Ñ<ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char16_t Shifted_3[] = u"!\"#$%&'()_=£>?*+\\<ABCDEFGHIJKLMNOPQRSTUVWXYZÆØÅ";

struct ShiftList {
  uint8_t Count = 0;
  uint8_t Entry[64] = {};
};
constexpr ShiftList Make_Shift_List(const char16_t* text) {
  ShiftList s{};
  for (int i = 0; text[i] != 0 && s.Count < 64; ++i) {
    const int e = Find_Id(text[i]);
    if (e >= 0) s.Entry[s.Count++] = static_cast<uint8_t>(e);
  }
  return s;
}
constexpr ShiftList Shift_Lists[4] = {Make_Shift_List(Shifted_0), Make_Shift_List(Shifted_1),
                                      Make_Shift_List(Shifted_2), Make_Shift_List(Shifted_3)};
static_assert(Shift_Lists[0].Count == 46 && Shift_Lists[1].Count == 48 && Shift_Lists[2].Count == 45 &&
                  Shift_Lists[3].Count == 47,
              "every shifted character has its entry");

// ---- Tables by position ----------------------------------------------------------------
// The host keys of the main block, each given by the two characters (plain, shifted) it
// types on a layout, in this order: the key left of 1, the digit row (12 keys), the top
// letter row (12), the home row (11), the key right of the home row, the key right of
// the left Shift, and the bottom row (10). DEL (U+007F) marks a key the layout lacks.
// Each lands on the CPC key at the same place.
constexpr int Position_Count = 48;
struct MatrixBit {
  uint8_t Row;
  uint8_t Bit;
};
constexpr MatrixBit Position_Targets[Position_Count] = {
    {2, 6},                                                                          // left of 1
    {8, 0}, {8, 1}, {7, 1}, {7, 0}, {6, 1}, {6, 0}, {5, 1}, {5, 0}, {4, 1}, {4, 0}, {3, 1}, {3, 0},  // digits
    {8, 3}, {7, 3}, {7, 2}, {6, 2}, {6, 3}, {5, 3}, {5, 2}, {4, 3}, {4, 2}, {3, 3}, {3, 2}, {2, 1},  // top
    {8, 5}, {7, 4}, {7, 5}, {6, 5}, {6, 4}, {5, 4}, {5, 5}, {4, 5}, {4, 4}, {3, 5}, {3, 4},          // home
    {2, 3},                                                                          // right of home
    {2, 6},                                                                          // right of Shift
    {8, 7}, {7, 7}, {7, 6}, {6, 7}, {6, 6}, {5, 6}, {4, 6}, {4, 7}, {3, 7}, {3, 6},  // bottom
};

constexpr const char16_t* Layout_Keys[11] = {
    // 0 French
    u"²\x7F" u"&1é2\"3'4(5-6è7_8ç9à0)°=+" u"aAzZeErRtTyYuUiIoOpP^¨$£" u"qQsSdDfFgGhHjJkKlLmMù%" u"*µ" u"<>"
    u"wWxXcCvVbBnN,?;.:/!§",
    // 1 English (United Kingdom)
    u"`¬" u"1!2\"3£4$5%6^7&8*9(0)-_=+" u"qQwWeErRtTyYuUiIoOpP[{]}" u"aAsSdDfFgGhHjJkKlL;:'@" u"#~" u"\\|"
    u"zZxXcCvVbBnNmM,<.>/?",
    // 2 English (United States)
    u"`~" u"1!2@3#4$5%6^7&8*9(0)-_=+" u"qQwWeErRtTyYuUiIoOpP[{]}" u"aAsSdDfFgGhHjJkKlL;:'\"" u"\\|" u"\x7F\x7F"
    u"zZxXcCvVbBnNmM,<.>/?",
    // 3 Spanish
    u"ºª" u"1!2\"3·4$5%6&7/8(9)0='?¡¿" u"qQwWeErRtTyYuUiIoOpP`^+*" u"aAsSdDfFgGhHjJkKlLñÑ´¨" u"çÇ" u"<>"
    u"zZxXcCvVbBnNmM,;.:-_",
    // 4 Danish
    u"½§" u"1!2\"3#4¤5%6&7/8(9)0=+?´`" u"qQwWeErRtTyYuUiIoOpPåÅ¨^" u"aAsSdDfFgGhHjJkKlLæÆøØ" u"'*" u"<>"
    u"zZxXcCvVbBnNmM,;.:-_",
    // 5 German
    u"^°" u"1!2\"3§4$5%6&7/8(9)0=ß?´`" u"qQwWeErRtTzZuUiIoOpPüÜ+*" u"aAsSdDfFgGhHjJkKlLöÖäÄ" u"#'" u"<>"
    u"yYxXcCvVbBnNmM,;.:-_",
    // 6 Italian
    u"\\|" u"1!2\"3£4$5%6&7/8(9)0='?ì^" u"qQwWeErRtTyYuUiIoOpPèé+*" u"aAsSdDfFgGhHjJkKlLòçà°" u"ù§" u"<>"
    u"zZxXcCvVbBnNmM,;.:-_",
    // 7 Portuguese
    u"\\|" u"1!2\"3#4$5%6&7/8(9)0='?«»" u"qQwWeErRtTyYuUiIoOpP+*´`" u"aAsSdDfFgGhHjJkKlLçÇºª" u"~^" u"<>"
    u"zZxXcCvVbBnNmM,;.:-_",
    // 8 Belgian
    u"²³" u"&1é2\"3'4(5§6è7!8ç9à0)°-_" u"aAzZeErRtTyYuUiIoOpP^¨$*" u"qQsSdDfFgGhHjJkKlLmMù%" u"µ£" u"<>"
    u"wWxXcCvVbBnN,?;.:/=+",
    // 9 Swiss
    u"§°" u"1+2\"3*4ç5%6&7/8(9)0='?^`" u"qQwWeErRtTzZuUiIoOpPüè¨!" u"aAsSdDfFgGhHjJkKlLöéäà" u"$£" u"<>"
    u"yYxXcCvVbBnNmM,;.:-_",
    // 10 English (Canada)
    u"`~" u"1!2@3#4$5%6^7&8*9(0)-_=+" u"qQwWeErRtTyYuUiIoOpP[{]}" u"aAsSdDfFgGhHjJkKlL;:'\"" u"\\|" u"\x7F\x7F"
    u"zZxXcCvVbBnNmM,<.>/?",
};

constexpr int Text_Length(const char16_t* t) {
  int n = 0;
  while (t[n] != 0) ++n;
  return n;
}
constexpr bool Layouts_Complete() {
  for (const char16_t* t : Layout_Keys) {
    if (Text_Length(t) != 2 * Position_Count) return false;
  }
  return true;
}
static_assert(Layouts_Complete(), "every layout names the 48 keys with two characters each");

constexpr CountryTable Make_Layout(int layout) {
  CountryTable t{};
  for (int r = 0; r < 10; ++r) {
    for (int b = 0; b < 8; ++b) t.Rows[r][b] = Country_0[r][b];
  }
  // The keys of the main block are all by position: clear them first.
  for (const MatrixBit& m : Position_Targets) t.Rows[m.Row][7 - m.Bit] = KeyRule{};
  const char16_t* keys = Layout_Keys[layout];
  for (int p = 0; p < Position_Count; ++p) {
    KeyRule& r = t.Rows[Position_Targets[p].Row][7 - Position_Targets[p].Bit];
    r.Kind = Rule_Characters;
    for (int k = 0; k < 2; ++k) {
      const int e = Find_Id(keys[2 * p + k]);
      if (e >= 0 && r.Count < 4) r.Entry[r.Count++] = static_cast<uint8_t>(e);
    }
  }
  // The G and D places drive the joystick under mapping 2.
  t.Rows[6][7 - 4].Not_With_Joystick_Mapping = 2;
  t.Rows[7][7 - 5].Not_With_Joystick_Mapping = 2;
  return t;
}

constexpr CountryTable Layout_Tables[11] = {Make_Layout(0), Make_Layout(1), Make_Layout(2), Make_Layout(3),
                                            Make_Layout(4), Make_Layout(5), Make_Layout(6), Make_Layout(7),
                                            Make_Layout(8), Make_Layout(9), Make_Layout(10)};

constexpr KeyMapEntry Make_Entry(int i) {
  KeyMapEntry e{};
  e.Id = i < Key_Character_Entries ? static_cast<uint16_t>(Character_Ids[i])
         : i < 144                 ? uint16_t{0}
                                   : Special_Ids[i - 144];
  return e;
}

// ---- Keyboard state --------------------------------------------------------------------

std::atomic<uint8_t> Extended_Flag{0};
// Host keys of the special entries 144..156, loaded at reset (on the emulation thread)
// and read by the typing of other threads.
std::atomic<uint8_t> Special_Keys[13] = {};
uint8_t Shift_Forced = 0;
uint8_t Alt_Control_Forced = 0;
uint16_t Hold_Off = 0;
// The frame with every key up after a hold-off, and when it began (1 MHz counter). The
// firmware scans the keyboard 50 times a second whatever the frame rate: on a 60 Hz
// frame one frame may fall between two scans, and the key after the modifier would be
// seen in the same scan as its release.
uint8_t All_Up = 0;
uint64_t All_Up_Since = 0;
constexpr uint64_t All_Up_Us = 19000;
std::atomic<uint8_t> Direct_Mode{0};
uint8_t Direct_Matrix[16];
uint8_t Joystick_State[16] = {};

const std::atomic<uint64_t> Zero_Counter{0};

inline bool Host_Down(uint32_t key) {
  return key != 0 && key < 256 && Host_Key_State[key].load(std::memory_order_relaxed) != 0;
}
inline uint32_t Special_Key(int entry) { return Special_Keys[entry - Key_Entry_Del].load(std::memory_order_relaxed); }
inline uint32_t Entry_Key(int entry) {
  return entry >= Key_Entry_Del && entry <= Key_Entry_Delete ? Special_Key(entry) : Key_Map[entry].Host_Key;
}
inline bool Shift_Down() { return Host_Down(Special_Key(Key_Entry_Shift)); }
inline bool Control_Down() { return Host_Down(Special_Key(Key_Entry_Control)); }
inline bool Alt_Down() { return Host_Down(Special_Key(Key_Entry_Alt)); }

bool Rule_Pressed(const KeyRule& rule, uint32_t mode) {
  if (rule.Not_With_Joystick_Mapping != 0 &&
      core::Mapping_Joystick.load(std::memory_order_relaxed) == rule.Not_With_Joystick_Mapping) {
    return false;
  }
  switch (rule.Kind) {
    case Rule_Characters: {
      bool pressed = false;
      for (int i = 0; i < rule.Count; ++i) {
        // Every entry is tested so that each one's modifier side effects are seen.
        if (mode == 1 ? Key_Map_Entry_Pressed(rule.Entry[i]) != 0 : Host_Down(Key_Map[rule.Entry[i]].Host_Key)) {
          pressed = true;
        }
      }
      return pressed;
    }
    case Rule_Keys:
      return Host_Down(Entry_Key(rule.Entry[0]));
    case Rule_Return_Keypad:
      return Host_Down(Special_Key(Key_Entry_Return)) && Extended_Flag.load(std::memory_order_relaxed) == 1;
    case Rule_Return_Main:
      return Host_Down(Special_Key(Key_Entry_Return)) && Extended_Flag.load(std::memory_order_relaxed) == 0;
    case Rule_Alt_Alone:
      return Alt_Down() && !Control_Down();
    case Rule_Control_Alone:
      return Control_Down() && !Alt_Down();
    case Rule_Shift:
      return mode == 1 ? Key_Test_Shift_Free() == 0 : Shift_Down();
    case Rule_Joystick:
      return Joystick_Lines[rule.Entry[0]] != 0;
    default:
      return false;
  }
}

uint8_t Build_Row(const KeyRule (&rules)[8], uint32_t mode) {
  uint8_t row = 0xFF;
  for (int i = 0; i < 8; ++i) {
    if (Rule_Pressed(rules[i], mode)) row &= static_cast<uint8_t>(~(0x80u >> i));
  }
  return row;
}

// Keys pressed at three corners of a rectangle of the matrix press the fourth.
void Ghost_Keys(uint8_t* matrix) {
  for (int r = 0; r < 9; ++r) {
    int previous = -1;
    for (int bit = 7; bit >= 0; --bit) {
      if ((matrix[r] & (1u << bit)) != 0) continue;
      if (previous >= 0) {
        const uint8_t a = static_cast<uint8_t>(1u << previous);
        const uint8_t b = static_cast<uint8_t>(1u << bit);
        for (int q = 0; q < 10; ++q) {
          if (q == r) continue;
          if ((matrix[q] & a) == 0) matrix[q] &= static_cast<uint8_t>(~b);
          if ((matrix[q] & b) == 0) matrix[q] &= static_cast<uint8_t>(~a);
        }
      }
      previous = bit;
    }
  }
}

void Clear_Row_Counts() {
  for (auto& count : Keyboard_Row_Read_Count) count.store(0, std::memory_order_relaxed);
}

void Write_State(uint8_t virtual_key, uint8_t down, uint8_t extended) {
  Host_Key_State[virtual_key].store(down != 0 ? 1 : 0, std::memory_order_relaxed);
  Extended_Flag.store(extended != 0 ? 1 : 0, std::memory_order_relaxed);
  Clear_Row_Counts();
  Direct_Mode.store(0, std::memory_order_relaxed);
}

uint64_t Counter_Now() {
  return Key_Counter_1Mhz_Link != nullptr ? Key_Counter_1Mhz_Link->load(std::memory_order_relaxed) : 0;
}

// ---- Host keys taken at frame ends ---------------------------------------------------
// A host busy elsewhere runs the machine in bursts: a key pressed and let go between two
// of them would never be in the matrix while the firmware scans it. The keys the host
// reports wait in a queue, which the scans that rebuild the matrix take in order: a key
// let go is released only once a rebuilt matrix has held it down for a frame of the
// machine's time (one firmware scan), and a key pressed again only once the matrix has
// shown it up for two (the firmware takes a key seen up in a single scan between two
// presses for one press held). The emulation thread never waits for the queue's lock: a
// scan that finds it taken leaves the queue to the next frame.

enum : uint8_t { Queued_Up, Queued_Down, Queued_All_Up };
struct QueuedKey {
  uint8_t Key;
  uint8_t Kind;
  uint8_t Extended;
};
constexpr int Queue_Size = 4096;  // thousands of keys typed faster than the machine takes them
// One frame of 50 Hz, as the firmware scans, whatever the frame rate (on 60 Hz frames a
// key is held for two); twice that for a key up between two presses.
constexpr uint64_t Key_Down_Us = All_Up_Us;
constexpr uint64_t Key_Up_Us = 2 * All_Up_Us;
constexpr uint64_t Not_Seen = UINT64_MAX;
constexpr uint64_t Long_Ago = UINT64_MAX - 1;

std::mutex Queue_Mutex;
QueuedKey Queue[Queue_Size];
int Queue_Head = 0;
int Queue_Count = 0;
// What the host last reported of each key: its auto-repeat presses add nothing.
uint8_t Posted_Down[256] = {};
uint8_t Posted_Extended[256] = {};
// Typists at work (Core_Key_Typist_Begin): the queue takes nothing from the user meanwhile.
int Typists = 0;
// Keys the queue has pressed, and for each key the counter of the first rebuilt matrix
// that showed it as it now stands (Not_Seen until one has, Long_Ago before any change).
uint8_t Taken_Down[256] = {};
uint32_t Taken_At_Build[256] = {};
// Taken off the machine's thread (a flush): the rebuild count read there could precede
// the key's new state in the machine thread's view, so the next take on that thread
// dates the change instead, after the lock that made the state visible to it.
uint8_t Undated[256] = {};
uint64_t Seen_At[256];
int Unseen = 0;
// Something queued or not yet seen: the scans look at the queue.
std::atomic<uint8_t> Queue_Busy{0};
// Matrices rebuilt, and the counter of the last: written by the scans, read under the
// queue's lock by any thread.
std::atomic<uint32_t> Builds{0};
std::atomic<uint64_t> Last_Build_At{0};

void Note_Build() {
  Last_Build_At.store(Counter_Now(), std::memory_order_relaxed);
  Builds.store(Builds.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Every change counts as seen long ago. Keys the queue has pressed stay so (a reset does
// not let go of a key the user still holds): the queue brings their release.
void Forget_Seen_Keys() {
  for (int k = 0; k < 256; ++k) {
    Seen_At[k] = Long_Ago;
    Undated[k] = 0;
  }
  Unseen = 0;
}

// `on_machine_thread`: taken by the machine's own scan, which rebuilds after it.
void Mark_Unseen(int key, bool on_machine_thread) {
  if (Seen_At[key] != Not_Seen) ++Unseen;
  Seen_At[key] = Not_Seen;
  Undated[key] = on_machine_thread ? 0 : 1;
  Taken_At_Build[key] = Builds.load(std::memory_order_relaxed);
}

// Rebuilt matrices have shown the key as it stands long enough for the firmware.
bool Settled(int key, uint64_t now) {
  const uint64_t seen = Seen_At[key];
  if (seen == Not_Seen) return false;
  if (seen == Long_Ago || Key_Counter_1Mhz_Link == nullptr) return true;
  // A counter set back (a snapshot) counts as time enough.
  return now < seen || now - seen >= (Taken_Down[key] != 0 ? Key_Down_Us : Key_Up_Us);
}

// The two host keys can press the same key of the machine (by character "-" and "=" of a
// PC keyboard both press the machine's "-=" key).
bool Same_Machine_Key(uint8_t a, uint8_t b) {
  const uint32_t mode = core::Mapping_Keyboard.load(std::memory_order_relaxed);
  if (mode > 1) return false;
  const uint8_t country = core::CPC_Country.load(std::memory_order_relaxed);
  const uint16_t layout = core::Host_Keyboard_Layout.load(std::memory_order_relaxed);
  const RowTable& rows = mode == 1 ? Country_Tables[country < 4 ? country : 0].Rows : Layout_Tables[layout < 11 ? layout : 2].Rows;
  for (const auto& row : rows) {
    for (const KeyRule& rule : row) {
      if (rule.Kind != Rule_Characters) continue;
      bool has_a = false, has_b = false;
      for (int i = 0; i < rule.Count; ++i) {
        const uint32_t key = Key_Map[rule.Entry[i]].Host_Key;
        has_a = has_a || key == a;
        has_b = has_b || key == b;
      }
      if (has_a && has_b) return true;
    }
  }
  return false;
}

// A key let go that the machine has not yet shown up long enough, on the same key of the
// machine as this one: pressed now, the machine would see its key held, not pressed again.
bool Behind_Same_Key_Release(uint8_t key, uint64_t now) {
  for (int k = 0; k < 256; ++k) {
    if (k == key || Taken_Down[k] != 0 || Seen_At[k] == Long_Ago || Settled(k, now)) continue;
    if (Same_Machine_Key(static_cast<uint8_t>(k), key)) return true;
  }
  return false;
}

bool Modifier_Key(uint8_t key);

// A key pressed that the firmware may not have scanned yet. The firmware takes the keys
// newly down in one scan in the order of its matrix, not in the order they were pressed:
// a press taken beside another ("t" then "h" rolled, a host stalled over both) would come
// out as "ht". Shift, Control and Alt pressed first are no such press: a key taken with
// them is typed with them, as meant.
bool Behind_Unseen_Press(uint8_t key, uint64_t now) {
  for (int k = 0; k < 256; ++k) {
    if (k == key || Taken_Down[k] == 0 || Modifier_Key(static_cast<uint8_t>(k))) continue;
    if (!Settled(k, now)) return true;
  }
  return false;
}

// Applies one queued change, or returns false when it must wait (never with at_once).
bool Take(const QueuedKey& q, uint64_t now, bool at_once) {
  switch (q.Kind) {
    case Queued_Down:
      if (Taken_Down[q.Key] != 0) return true;
      if (!at_once && (!Settled(q.Key, now) || Behind_Same_Key_Release(q.Key, now) ||
                       Behind_Unseen_Press(q.Key, now))) {
        return false;
      }
      Write_State(q.Key, 1, q.Extended);
      Taken_Down[q.Key] = 1;
      Mark_Unseen(q.Key, !at_once);
      return true;
    case Queued_Up:
      if (Taken_Down[q.Key] == 0) {
        Write_State(q.Key, 0, q.Extended);
        return true;
      }
      if (!at_once && !Settled(q.Key, now)) return false;
      Write_State(q.Key, 0, q.Extended);
      Taken_Down[q.Key] = 0;
      Mark_Unseen(q.Key, !at_once);
      return true;
    default:  // every key up, once each key pressed has been seen
      if (!at_once) {
        for (int k = 0; k < 256; ++k) {
          if (Taken_Down[k] != 0 && !Settled(k, now)) return false;
        }
      }
      for (int k = 0; k < 256; ++k) {
        Write_State(static_cast<uint8_t>(k), 0, 0);
        if (Taken_Down[k] != 0) {
          Taken_Down[k] = 0;
          Mark_Unseen(k, !at_once);
        }
      }
      return true;
  }
}

void Pop() {
  Queue_Head = (Queue_Head + 1) % Queue_Size;
  --Queue_Count;
}

// Under the lock.
void Push(const QueuedKey& q) {
  // A machine that ends no frame takes nothing: the oldest change then goes at once
  // rather than be lost.
  if (Queue_Count == Queue_Size) {
    Take(Queue[Queue_Head], Counter_Now(), true);
    Pop();
  }
  Queue[(Queue_Head + Queue_Count) % Queue_Size] = q;
  ++Queue_Count;
  Queue_Busy.store(1, std::memory_order_relaxed);
}

// The host keys that change what other keys type: a change of one of them keeps its
// place among all the others.
bool Modifier_Key(uint8_t key) {
  return key != 0 && (key == Special_Key(Key_Entry_Shift) || key == Special_Key(Key_Entry_Control) ||
                      key == Special_Key(Key_Entry_Alt));
}

// At a scan about to rebuild the matrix, on the emulation thread. True when it took a
// change.
[[gnu::noinline]] bool Take_Queued_Keys() {
  std::unique_lock<std::mutex> lock(Queue_Mutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  if (Unseen != 0) {
    // Keys taken before a rebuild: seen by it. A rebuild or two missed (the lock was
    // taken) date them later, which only holds them longer.
    const uint32_t builds = Builds.load(std::memory_order_relaxed);
    const uint64_t last = Last_Build_At.load(std::memory_order_relaxed);
    for (int k = 0; k < 256; ++k) {
      if (Seen_At[k] != Not_Seen) continue;
      if (Undated[k] != 0) {
        // Taken by another thread, which let the lock go after it: the next rebuild,
        // on this thread, shows it.
        Undated[k] = 0;
        Taken_At_Build[k] = builds;
      } else if (builds != Taken_At_Build[k]) {
        Seen_At[k] = last;
        --Unseen;
      }
    }
  }
  // A change that must wait holds back only the changes that depend on it: later changes
  // of its key, and every later press (text comes out in the order typed: a letter must
  // not pass a doubled one). A change of a modifier, or every key let go, keeps its place
  // among all changes. A key let go otherwise goes as soon as it has been seen.
  const uint64_t now = Counter_Now();
  uint8_t waiting_key[256];
  std::memset(waiting_key, 0, sizeof waiting_key);
  bool any_waiting = false;
  bool modifier_waiting = false;
  bool took = false;
  int kept = 0;
  for (int i = 0; i < Queue_Count; ++i) {
    const QueuedKey q = Queue[(Queue_Head + i) % Queue_Size];
    const bool barrier = q.Kind == Queued_All_Up || Modifier_Key(q.Key);
    bool wait;
    if (barrier || q.Kind == Queued_Down) {
      wait = any_waiting;
    } else {
      wait = modifier_waiting || waiting_key[q.Key] != 0;
    }
    if (!wait) {
      wait = !Take(q, now, false);
      took = took || !wait;
    }
    if (wait) {
      any_waiting = true;
      if (barrier) modifier_waiting = true;
      waiting_key[q.Key] = 1;
      Queue[(Queue_Head + kept) % Queue_Size] = q;
      ++kept;
    }
  }
  Queue_Count = kept;
  if (Queue_Count == 0 && Unseen == 0) Queue_Busy.store(0, std::memory_order_relaxed);
  return took;
}

}  // namespace

// ---- Globals ---------------------------------------------------------------------------

KeyMapEntry Key_Map[Key_Map_Size] = {};
uint8_t Keyboard_Matrix[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
std::atomic<uint8_t> Host_Key_State[256] = {};
std::atomic<uint8_t> Keyboard_Row_Read_Count[10] = {};
uint32_t Joystick_Lines[Joystick_Line_Count] = {};
const std::atomic<uint64_t>* Key_Counter_1Mhz_Link = nullptr;
uint8_t* Key_ASIC_Page_Link = nullptr;

namespace {
struct KeyMapBuilder {
  KeyMapBuilder() {
    for (int i = 0; i < Key_Map_Size; ++i) Key_Map[i] = Make_Entry(i);
    std::memset(Direct_Matrix, 0xFF, sizeof Direct_Matrix);
    Forget_Seen_Keys();
  }
} Key_Map_Builder;
}  // namespace

int Key_Find_Entry(uint16_t id) {
  for (int i = 0; i < Key_Map_Size; ++i) {
    if (Key_Map[i].Id == id) return i;
  }
  return -1;
}

// ---- Matrix ----------------------------------------------------------------------------

uint8_t Key_Map_Entry_Pressed(int entry) {
  if (entry < 0 || entry >= Key_Map_Size) return 0;
  const KeyMapEntry& e = Key_Map[entry];
  if (!Host_Down(e.Host_Key)) return 0;
  const bool shift = Shift_Down();
  const bool control = Control_Down();
  const bool alt = Alt_Down();
  switch (e.Condition) {
    case 0: return !shift && !alt;
    case 1:
      if (shift && !control && !alt) {
        Shift_Forced = 1;
        return 1;
      }
      return 0;
    case 2: return !shift && control && !alt;
    case 3: return shift && control && !alt;
    case 4: return !shift && !control && alt;
    case 5: return shift && !control && alt;
    case 6:
      if (!shift && control && alt) {
        Alt_Control_Forced = 1;
        return 1;
      }
      return 0;
    default: return 0;
  }
}

uint8_t Key_Test_Shift_Free() {
  const uint8_t country = core::CPC_Country.load(std::memory_order_relaxed);
  const ShiftList& list = Shift_Lists[country < 4 ? country : 0];
  bool shifted = false;
  for (int i = 0; i < list.Count; ++i) {
    if (Key_Map_Entry_Pressed(list.Entry[i]) != 0) shifted = true;
  }
  if (shifted) return 0;
  const bool cursor_or_copy = Host_Down(Special_Key(Key_Entry_Left)) || Host_Down(Special_Key(Key_Entry_Up)) ||
                              Host_Down(Special_Key(Key_Entry_Right)) || Host_Down(Special_Key(Key_Entry_Down)) ||
                              Alt_Down();
  if (!cursor_or_copy) return 1;
  return Shift_Down() ? 0 : 1;
}

uint8_t Key_Build_Matrix_Row(int row) {
  if (row < 0 || row > 9) return 0xFF;
  const uint32_t mode = core::Mapping_Keyboard.load(std::memory_order_relaxed);
  if (mode == 0) {
    const uint16_t layout = core::Host_Keyboard_Layout.load(std::memory_order_relaxed);
    return Build_Row(Layout_Tables[layout < 11 ? layout : 2].Rows[row], 0);
  }
  if (mode == 1) {
    const uint8_t country = core::CPC_Country.load(std::memory_order_relaxed);
    uint8_t value = Build_Row(Country_Tables[country < 4 ? country : 0].Rows[row], 1);
    // On the French machine \ is typed as Control with the key beside the Return key.
    if (country == 1 && row == 2 && Key_Map_Entry_Pressed(Find_Id(u'\\')) != 0) value = 0x3F;
    return value;
  }
  return 0xFF;
}

void Key_Update_Joystick_Lines() {
  for (auto& line : Joystick_Lines) line = 0;
  const uint32_t mapping = core::Mapping_Joystick.load(std::memory_order_relaxed);
  const bool plus = core::CRTC_Type.load(std::memory_order_relaxed) == 3;
  if (mapping == 1) {
    Joystick_Lines[Joystick_Fire_3] = (!plus && Control_Down() && Alt_Down()) ? 1 : 0;
    Joystick_Lines[Joystick_Fire_1] = (Control_Down() && !Alt_Down()) ? 1 : 0;
    Joystick_Lines[Joystick_Fire_2] = Key_Map_Entry_Pressed(Find_Id(u' '));
    Joystick_Lines[Joystick_Left] = Host_Down(Special_Key(Key_Entry_Left)) ? 1 : 0;
    Joystick_Lines[Joystick_Right] = Host_Down(Special_Key(Key_Entry_Right)) ? 1 : 0;
    Joystick_Lines[Joystick_Up] = Host_Down(Special_Key(Key_Entry_Up)) ? 1 : 0;
    Joystick_Lines[Joystick_Down] = Host_Down(Special_Key(Key_Entry_Down)) ? 1 : 0;
    return;
  }
  if (mapping == 2) {
    const uint8_t g = Key_Map_Entry_Pressed(Find_Id(u'g'));
    const uint8_t G = Key_Map_Entry_Pressed(Find_Id(u'G'));
    const uint8_t d = Key_Map_Entry_Pressed(Find_Id(u'd'));
    const uint8_t D = Key_Map_Entry_Pressed(Find_Id(u'D'));
    Joystick_Lines[Joystick_Fire_1] = (g | G) != 0 ? 1 : 0;
    Joystick_Lines[Joystick_Fire_2] = (d | D) != 0 ? 1 : 0;
    Joystick_Lines[Joystick_Left] = Host_Down(Key_Map[Key_Entry_Keypad_0 + 4].Host_Key) ? 1 : 0;
    Joystick_Lines[Joystick_Right] = Host_Down(Key_Map[Key_Entry_Keypad_0 + 6].Host_Key) ? 1 : 0;
    Joystick_Lines[Joystick_Up] = Host_Down(Key_Map[Key_Entry_Keypad_0 + 8].Host_Key) ? 1 : 0;
    Joystick_Lines[Joystick_Down] = Host_Down(Key_Map[Key_Entry_Keypad_0 + 5].Host_Key) ? 1 : 0;
    return;
  }
  const uint32_t state = core::State_Joystick.load(std::memory_order_relaxed);
  if (state == 1) {
    Joystick_Lines[Joystick_Fire_3] = (!plus && Joystick_State[0] != 0) ? 1 : 0;
    Joystick_Lines[Joystick_Fire_1] = Joystick_State[1] != 0 ? 1 : 0;
    Joystick_Lines[Joystick_Fire_2] = Joystick_State[2] != 0 ? 1 : 0;
    Joystick_Lines[Joystick_Left] = Joystick_State[3] != 0 ? 1 : 0;
    Joystick_Lines[Joystick_Right] = Joystick_State[4] != 0 ? 1 : 0;
    Joystick_Lines[Joystick_Up] = Joystick_State[5] != 0 ? 1 : 0;
    Joystick_Lines[Joystick_Down] = Joystick_State[6] != 0 ? 1 : 0;
  } else if (state == 2 && plus) {
    Joystick_Lines[Joystick_Fire_1] = Joystick_State[1] != 0 ? 1 : 0;
    Joystick_Lines[Joystick_Fire_2] = Joystick_State[2] != 0 ? 1 : 0;
    if (Key_ASIC_Page_Link != nullptr) {
      Key_ASIC_Page_Link[0x2808] = Joystick_State[8] & 63;
      Key_ASIC_Page_Link[0x2809] = Joystick_State[12] & 63;
    }
  }
}

namespace {

// By character the Shift and Control the machine needs come and go with the characters:
// the firmware takes a key newly down in the same scan as a modifier's release with the
// old modifier ("=" then "1" gave "=!"). Such keys are held back for one frame, which
// shows the modifier released alone. True when the matrix was changed so. The keys come
// from the queue: a change taken in this scan.
bool Hold_Back_New_Keys(const uint8_t (&before)[10], uint8_t* matrix) {
  constexpr uint8_t Modifiers = 0xA0;  // row 2: Control (bit 7), Shift (bit 5)
  if ((matrix[2] & ~before[2] & Modifiers) == 0) return false;
  bool held = false;
  for (int row = 0; row < 10; ++row) {
    uint8_t newly = static_cast<uint8_t>(before[row] & ~matrix[row]);
    if (row == 2) newly &= static_cast<uint8_t>(~Modifiers);
    if (row == 9) newly &= 0x80;  // the joystick's lines are not typed keys
    if (newly == 0) continue;
    matrix[row] |= newly;
    held = true;
  }
  return held;
}

// `take_queue`: the host keys queued are taken first (the machine's scans, not a caller's
// direct matrix).
void Scan_Matrix(uint8_t* matrix, bool take_queue) {
  if (matrix == nullptr) return;
  if (Hold_Off != 0) {
    if (--Hold_Off == 0) {
      Shift_Forced = 0;
      Alt_Control_Forced = 0;
      // The hold-off ends on a frame with every key up: the firmware takes a key newly
      // pressed in the same scan as a modifier's release with the old modifier, so a
      // key typed right after "*" would otherwise come out shifted.
      std::memset(matrix, 0xFF, 16);
      All_Up = 1;
      All_Up_Since = Counter_Now();
    }
    return;
  }
  if (All_Up != 0) {
    // Long enough for a scan to see it: one frame at 50 Hz, two at 60 Hz.
    if (Key_Counter_1Mhz_Link != nullptr &&
        Key_Counter_1Mhz_Link->load(std::memory_order_relaxed) - All_Up_Since < All_Up_Us) {
      return;
    }
    All_Up = 0;
  }
  const bool queued = take_queue && Queue_Busy.load(std::memory_order_relaxed) != 0 && Take_Queued_Keys();
  // A character typed with modifiers stays in the matrix for two more frames after the
  // modifiers are released, so that the firmware sees it.
  const uint32_t mode = core::Mapping_Keyboard.load(std::memory_order_relaxed);
  if (mode == 1 && Alt_Control_Forced != 0 && (!Alt_Down() || !Control_Down())) {
    Hold_Off = 2;
    return;
  }
  if (Shift_Forced != 0 && !Shift_Down()) {
    Hold_Off = 2;
    return;
  }
  Key_Update_Joystick_Lines();
  uint8_t before[10];
  std::memcpy(before, matrix, sizeof before);
  std::memset(matrix, 0xFF, 16);
  if (Direct_Mode.load(std::memory_order_relaxed) != 0) {
    Note_Build();
    std::memcpy(matrix, Direct_Matrix, 10);
    return;
  }
  if (core::Machine_Type.load(std::memory_order_relaxed) == core::Machine_GX4000) {
    Note_Build();
    // The console has only the joystick rows.
    matrix[3] = Key_Build_Matrix_Row(3);
    matrix[6] = Key_Build_Matrix_Row(6);
    matrix[9] = Key_Build_Matrix_Row(9);
    return;
  }
  for (int row = 0; row < 10; ++row) matrix[row] = Key_Build_Matrix_Row(row);
  if (mode == 0) Ghost_Keys(matrix);
  // The user's keys only (a caller writing the keys itself times them itself).
  if (mode == 1 && queued && Hold_Back_New_Keys(before, matrix)) return;  // not a build: its keys are not seen yet
  Note_Build();
}

}  // namespace

void Key_Scan_Matrix(uint8_t* matrix) { Scan_Matrix(matrix, true); }

void Key_Reset() {
  std::memset(Direct_Matrix, 0xFF, sizeof Direct_Matrix);
  std::memset(Keyboard_Matrix, 0xFF, sizeof Keyboard_Matrix);
  {
    // The queue stays: what the host reported still comes, in order. A key it pressed
    // is still held by the user: it stays down, and its release comes with the queue.
    std::lock_guard<std::mutex> lock(Queue_Mutex);
    for (int k = 0; k < 256; ++k) Host_Key_State[k].store(Taken_Down[k], std::memory_order_relaxed);
    Forget_Seen_Keys();
  }
  Clear_Row_Counts();
  All_Up = 0;
  Extended_Flag.store(0, std::memory_order_relaxed);
  for (int i = 0; i < 13; ++i) {
    Special_Keys[i].store(static_cast<uint8_t>(Key_Map[Key_Entry_Del + i].Host_Key), std::memory_order_relaxed);
  }
}

// ---- Exported functions ----------------------------------------------------------------

void Core_Key_Write_State(uint8_t virtual_key, uint8_t down, uint8_t extended) {
  Write_State(virtual_key, down, extended);
}

void Core_Key_Queue_State(uint8_t virtual_key, uint8_t down, uint8_t extended) {
  std::lock_guard<std::mutex> lock(Queue_Mutex);
  const uint8_t d = down != 0 ? 1 : 0;
  if (d == 1 && Posted_Down[virtual_key] == 1) return;
  Posted_Down[virtual_key] = d;
  Posted_Extended[virtual_key] = extended != 0 ? 1 : 0;
  if (Typists != 0) return;
  Push({virtual_key, d == 1 ? Queued_Down : Queued_Up, static_cast<uint8_t>(extended != 0 ? 1 : 0)});
}

void Core_Key_Queue_Release_All() {
  std::lock_guard<std::mutex> lock(Queue_Mutex);
  std::memset(Posted_Down, 0, sizeof Posted_Down);
  if (Typists != 0) return;
  Push({0, Queued_All_Up, 0});
}

void Core_Key_Typist_Begin() {
  std::lock_guard<std::mutex> lock(Queue_Mutex);
  if (Typists++ != 0) return;
  // What the user did before stays undone: changes still queued are dropped and every key
  // the queue pressed comes up now, before the typist's first key.
  Queue_Count = 0;
  for (int k = 0; k < 256; ++k) {
    if (Taken_Down[k] == 0) continue;
    Write_State(static_cast<uint8_t>(k), 0, 0);
    Taken_Down[k] = 0;
  }
  Forget_Seen_Keys();
  Queue_Busy.store(0, std::memory_order_relaxed);
}

void Core_Key_Typist_End() {
  std::lock_guard<std::mutex> lock(Queue_Mutex);
  if (Typists == 0 || --Typists != 0) return;
  // Shift, Control and Alt (0x10..0x12) come before the letters and digits: a key held
  // with them comes back with them.
  for (int k = 0; k < 256; ++k) {
    if (Posted_Down[k] != 0) Push({static_cast<uint8_t>(k), Queued_Down, Posted_Extended[k]});
  }
}

void Core_Key_Queue_Flush() {
  std::lock_guard<std::mutex> lock(Queue_Mutex);
  const uint64_t now = Counter_Now();
  while (Queue_Count > 0) {
    Take(Queue[Queue_Head], now, true);
    Pop();
  }
}

void Core_Key_Write_MAP(uint16_t entry, uint32_t virtual_key, uint8_t condition) {
  if (entry >= Key_Map_Size) return;
  Key_Map[entry].Host_Key = virtual_key;
  Key_Map[entry].Condition = condition;
}

uint16_t Core_Key_Read_MAP(uint16_t entry) { return entry < Key_Map_Size ? Key_Map[entry].Id : 0; }

void Core_Key_Write_Display_Char(uint16_t character, uint8_t press) {
  const int entry = Key_Find_Entry(character);
  if (entry < 0) return;
  const uint32_t key = Key_Map[entry].Host_Key;
  auto set = [](uint32_t vk, uint8_t down) {
    if (vk < 256) Host_Key_State[vk].store(down, std::memory_order_relaxed);
  };
  if (press == 1) {
    const uint8_t c = Key_Map[entry].Condition;
    if (c == 1 || c == 3 || c == 5) set(Special_Key(Key_Entry_Shift), 1);
    if (c == 2 || c == 3 || c == 6) set(Special_Key(Key_Entry_Control), 1);
    if (c == 4 || c == 5 || c == 6) set(Special_Key(Key_Entry_Alt), 1);
    set(key, 1);
  } else {
    set(Special_Key(Key_Entry_Shift), 0);
    set(Special_Key(Key_Entry_Alt), 0);
    set(Special_Key(Key_Entry_Control), 0);
    set(key, 0);
  }
  Direct_Mode.store(0, std::memory_order_relaxed);
  Extended_Flag.store(0, std::memory_order_relaxed);
  Clear_Row_Counts();
}

void Core_Key_Write_Joystick_State(const uint8_t state[16]) {
  if (state != nullptr) std::memcpy(Joystick_State, state, sizeof Joystick_State);
}

void Core_Key_Direct_Write(const uint8_t matrix[16]) {
  if (matrix == nullptr) return;
  std::memcpy(Direct_Matrix, matrix, sizeof Direct_Matrix);
  Direct_Mode.store(1, std::memory_order_relaxed);
  Scan_Matrix(Keyboard_Matrix, false);
  Clear_Row_Counts();
}

uint64_t Core_Key_Direct_Read(uint8_t matrix[16], uint64_t* counter) {
  if (matrix != nullptr) std::memcpy(matrix, Keyboard_Matrix, 16);
  const std::atomic<uint64_t>* link = Key_Counter_1Mhz_Link != nullptr ? Key_Counter_1Mhz_Link : &Zero_Counter;
  const uint64_t value = link->load(std::memory_order_relaxed);
  if (counter != nullptr) *counter = value;
  return value;
}

bool Core_Key_Read_Keyboard() {
  for (const auto& count : Keyboard_Row_Read_Count) {
    if (count.load(std::memory_order_relaxed) < 5) return false;
  }
  Clear_Row_Counts();
  return true;
}
