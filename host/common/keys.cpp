// Host keyboard layout and the character -> key table used for typing.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "host/keys.h"
#include "host/loop.h"

namespace host {

namespace {
std::atomic<Keyboard_Layout_Reader> Layout_Reader{nullptr};
std::atomic<int> Layout_Read{-1};  // the index read last, -1 before the first reading
std::mutex Change_Mutex;
std::function<void()> Change_Handler;  // under Change_Mutex

int Read_Keyboard_Layout_Index() {
  if (const char* forced = std::getenv("CPC_KEYBOARD_LAYOUT")) {
    char* end = nullptr;
    long v = std::strtol(forced, &end, 10);
    if (end != forced && v >= 0 && v <= 10) return static_cast<int>(v);
  }
  // The keyboard's own layout first: the locale names a language, not a keyboard.
  if (const Keyboard_Layout_Reader reader = Layout_Reader.load()) {
    const int index = reader();
    if (index >= 0 && index < Keyboard_Layout_Count) return index;
  }
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      locale = v;
      break;
    }
  }
  const std::string l = locale.substr(0, 5);
  struct Entry {
    const char* prefix;
    int index;
  };
  static const Entry table[] = {
      {"fr_BE", 8}, {"nl_BE", 8}, {"de_CH", 9}, {"fr_CH", 9}, {"en_CA", 10}, {"en_GB", 1},
      {"en_US", 2}, {"pt_PT", 7}, {"fr_FR", 0}, {"es", 3},    {"da", 4},     {"de", 5},
      {"it", 6},
  };
  for (const auto& e : table) {
    if (l.compare(0, std::strlen(e.prefix), e.prefix) == 0) return e.index;
  }
  return 0;
}

}  // namespace

void Set_Keyboard_Layout_Reader(Keyboard_Layout_Reader reader) { Layout_Reader.store(reader); }

int Keyboard_Layout_Index() {
  const int index = Read_Keyboard_Layout_Index();
  Layout_Read.store(index);
  return index;
}

int Keyboard_Layout_In_Use() {
  const int index = Layout_Read.load();
  return index >= 0 ? index : Keyboard_Layout_Index();
}

void Keyboard_Layout_Set_Change_Handler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(Change_Mutex);
  Change_Handler = std::move(handler);
}

namespace detail {
void Keyboard_Layout_Changed() {
  Post([] {
    std::function<void()> handler;
    {
      std::lock_guard<std::mutex> lock(Change_Mutex);
      handler = Change_Handler;
    }
    if (handler) handler();
  });
}
}  // namespace detail

int Keyboard_Layout_Of_Xkb(const char* name) {
  if (name == nullptr) return -1;
  struct Entry {
    const char* xkb;
    int index;
  };
  static const Entry table[] = {{"fr", 0}, {"gb", 1}, {"us", 2}, {"es", 3}, {"dk", 4}, {"de", 5},
                                {"it", 6}, {"pt", 7}, {"be", 8}, {"ch", 9}, {"ca(eng)", 10}};
  for (const auto& e : table) {
    if (std::strcmp(name, e.xkb) == 0) return e.index;
  }
  return -1;
}

namespace {

// The 48 keys of the main block that type characters, in this order: the key left of 1,
// the digit row (12 keys), the top letter row (12), the home row (11), the key right of
// the home row, the key right of the left Shift, and the bottom row (10). Their evdev
// codes:
constexpr uint8_t Position_Evdev[Key_Positions] = {
    41, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
    27, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 43, 86, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53,
};
constexpr int Lsgt = 37;  // the key right of the left Shift: searched last, many keyboards lack it

// What each key types on each layout, as the X keyboard layouts of the same names do:
// three characters a key (plain, with Shift, with AltGr), DEL (U+007F) where it types
// nothing useful. A dead key counts as the accent it shows.
constexpr const char32_t* Layout_Chars[Keyboard_Layout_Count] = {
    // 0 French (AZERTY)
    U"²~¬" U"&1¹é2~\"3#'4{(5[-6|è7`_8\\ç9^à0@)°]=+}" U"aAæzZ«eE€rR¶tT\177yY\177uU\177iI\177oOøpPþ^¨¨$£¤" U"qQ@sSßdDðfF\177gG\177hH\177jJ\177kK\177lL\177mMµù%^" U"*µ`<>|" U"wW\177xX»cC¢vV\177bB\177nN\177,?´;.\177:/·!§\177",
    // 1 English (United Kingdom)
    U"`¬|" U"1!¹2\"²3£³4$€5%½6^¾7&{8*[9(]0)}-_\\=+¸" U"qQ@wW\177eEerR¶tT\177yY\177uU\177iI\177oOøpPþ[{¨]}~" U"aAæsSßdDðfF\177gG\177hH\177jJ\177kK\177lL\177;:´'@^" U"#~`\\||" U"zZ«xX»cC¢vV\177bB\177nN\177mMµ,<\177.>·/?\177",
    // 2 English (United States)
    U"`~\177" U"1!\1772@\1773#\1774$\1775%\1776^\1777&\1778*\1779(\1770)\177-_\177=+\177" U"qQ\177wW\177eE\177rR\177tT\177yY\177uU\177iI\177oO\177pP\177[{\177]}\177" U"aA\177sS\177dD\177fF\177gG\177hH\177jJ\177kK\177lL\177;:\177'\"\177" U"\\|\177<>|" U"zZ\177xX\177cC\177vV\177bB\177nN\177mM\177,<\177.>\177/?\177",
    // 3 Spanish
    U"ºª\\" U"1!|2\"@3·#4$~5%½6&¬7/{8([9)]0=}'?\\¡¿¸" U"qQ@wW\177eE€rR¶tT\177yY\177uU\177iI\177oOøpPþ`^[+*]" U"aAæsSßdDðfF\177gG\177hH\177jJ\177kK\177lL\177ñÑ~´¨{" U"çÇ}<>|" U"zZ«xX»cC¢vV\177bB\177nN\177mMµ,;\177.:·-_\177",
    // 4 Danish
    U"½§¾" U"1!¡2\"@3#£4¤$5%½6&¥7/{8([9)]0=}+?±´`|" U"qQ@wW\177eE€rR®tTþyY\177uU\177iI\177oO\177pPþåÅ¨¨^~" U"aAªsSßdDðfF\177gG\177hH\177jJ\177kK\177lL\177æÆ´øØ^" U"'*\177<>\\" U"zZ«xX»cC©vV\177bB\177nN\177mMµ,;¸.:·-_\177",
    // 5 German
    U"^°\177" U"1!¹2\"²3§³4$¼5%½6&¬7/{8([9)]0=}ß?\\´`¸" U"qQ@wW\177eE€rR¶tT\177zZ\177uU\177iI\177oOøpPþüÜ¨+*~" U"aAæsS\177dDðfF\177gG\177hH\177jJ\177kK\177lL\177öÖ\177äÄ^" U"#'\177<>|" U"yY»xX«cC¢vV\177bB\177nN\177mMµ,;·.:\177-_\177",
    // 6 Italian
    U"\\|¬" U"1!¹2\"²3£³4$¼5%½6&¬7/{8([9)]0=}'?`ì^~" U"qQ@wW\177eE€rR¶tT\177yY\177uU\177iI\177oOøpPþèé[+*]" U"aAæsSßdDðfF\177gG\177hH\177jJ\177kK\177lL\177òç@à°#" U"ù§`<>«" U"zZ«xX»cC¢vV\177bB\177nNñmMµ,;´.:·-_\177",
    // 7 Portuguese
    U"\\|¬" U"1!¹2\"@3#£4$§5%½6&¬7/{8([9)]0=}'?\\«»¸" U"qQ@wW\177eE€rR¶tT\177yY\177uU\177iI\177oOøpPþ+*¨´`~" U"aAæsSßdDðfF\177gG\177hH\177jJ\177kK\177lL\177çÇ´ºª^" U"~^`<>\\" U"zZ«xX»cC¢vV\177bB\177nN\177mMµ,;\177.:·-_\177",
    // 8 Belgian
    U"²³¬" U"&1|é2@\"3#'4¼(5½§6^è7{!8[ç9{à0})°\\-_¸" U"aA@zZ\177eE€rR¶tT\177yY\177uU\177iI\177oO\177pPþ^¨[$*]" U"qQæsSßdDðfF\177gG\177hH\177jJ\177kK\177lL\177mM´ù%´" U"µ£`<>\\" U"wW«xX»cC¢vV\177bB\177nN\177,?¸;.\177:/·=+~",
    // 9 Swiss (German)
    U"§°¬" U"1+|2\"@3*#4ç¼5%½6&¬7/|8(¢9)]0=}'?´^`~" U"qQ@wW\177eE€rR¶tT\177zZ\177uU\177iI\177oO\177pPþüè[¨!]" U"aAæsSßdDðfF\177gG\177hH\177jJ\177kK\177lL\177öé´äà{" U"$£}<>\\" U"yY«xX»cC¢vV\177bB\177nN\177mMµ,;\177.:·-_\177",
    // 10 English (Canada)
    U"`~\177" U"1!\1772@\1773#\1774$\1775%\1776^\1777&\1778*\1779(\1770)\177-_\177=+\177" U"qQ\177wW\177eE\177rR\177tT\177yY\177uU\177iI\177oO\177pP\177[{\177]}\177" U"aA\177sS\177dD\177fF\177gG\177hH\177jJ\177kK\177lL\177;:\177'\"\177" U"\\|\177\177\177\177" U"zZ\177xX\177cC\177vV\177bB\177nN\177mM\177,<\177.>\177/?\177",
};

// Virtual-key codes of the keys that type neither a letter nor a digit, in this order:
// left of 1, the two right of 0, the two right of P, the two right of L, right of the
// home row, right of the left Shift, then the four last of the bottom row. They follow
// the PC key map of each layout; a place that types a letter there takes the letter.
constexpr uint8_t Symbol_Keys[Keyboard_Layout_Count][13] = {
    {0xDE, 0xDB, 0xBB, 0xDD, 0xBA, 0, 0xC0, 0xDC, 0xE2, 0xBC, 0xBE, 0xBF, 0xDF},     // French
    {0xDF, 0xBD, 0xBB, 0xDB, 0xDD, 0xBA, 0xC0, 0xDE, 0xE2, 0, 0xBC, 0xBE, 0xBF},     // UK
    {0xC0, 0xBD, 0xBB, 0xDB, 0xDD, 0xBA, 0xDE, 0xDC, 0xE2, 0, 0xBC, 0xBE, 0xBF},     // US
    {0xDC, 0xDB, 0xDD, 0xBA, 0xBB, 0xC0, 0xDE, 0xBF, 0xE2, 0, 0xBC, 0xBE, 0xBD},     // Spanish
    {0xDC, 0xBB, 0xDB, 0xDD, 0xBA, 0xC0, 0xDE, 0xBF, 0xE2, 0, 0xBC, 0xBE, 0xBD},     // Danish
    {0xDC, 0xDB, 0xDD, 0xBA, 0xBB, 0xC0, 0xDE, 0xBF, 0xE2, 0, 0xBC, 0xBE, 0xBD},     // German
    {0xDC, 0xDB, 0xDD, 0xBA, 0xBB, 0xC0, 0xDE, 0xBF, 0xE2, 0, 0xBC, 0xBE, 0xBD},     // Italian
    {0xDC, 0xDB, 0xDD, 0xBB, 0xBA, 0xC0, 0xDE, 0xBF, 0xE2, 0, 0xBC, 0xBE, 0xBD},     // Portuguese
    {0xDE, 0xDB, 0xBD, 0xDD, 0xBA, 0, 0xC0, 0xDC, 0xE2, 0xBC, 0xBE, 0xBF, 0xBB},     // Belgian
    {0xBF, 0xDB, 0xDD, 0xBA, 0xC0, 0xDE, 0xDC, 0xDF, 0xE2, 0, 0xBC, 0xBE, 0xBD},     // Swiss
    {0xC0, 0xBD, 0xBB, 0xDB, 0xDD, 0xBA, 0xDE, 0xDC, 0xE2, 0, 0xBC, 0xBE, 0xBF},     // Canada
};
// The positions those codes belong to.
constexpr int Symbol_Positions[13] = {0, 11, 12, 23, 24, 34, 35, 36, 37, 44, 45, 46, 47};

constexpr int Text_Length(const char32_t* t) {
  int n = 0;
  while (t[n] != 0) ++n;
  return n;
}
constexpr bool Layouts_Complete() {
  for (const char32_t* t : Layout_Chars) {
    if (Text_Length(t) != 3 * Key_Positions) return false;
  }
  return true;
}
static_assert(Layouts_Complete(), "every layout gives the 48 keys three characters each");

bool Ascii_Letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

int Key_Position_Of(uint32_t evdev) {
  for (int p = 0; p < Key_Positions; ++p) {
    if (Position_Evdev[p] == evdev) return p;
  }
  return -1;
}

char32_t Position_Char(int layout_index, int position, int level) {
  if (layout_index < 0 || layout_index >= Keyboard_Layout_Count || position < 0 || position >= Key_Positions ||
      level < 0 || level > 2) {
    return 0;
  }
  const char32_t c = Layout_Chars[layout_index][3 * position + level];
  return c == 0x7F ? 0 : c;
}

uint16_t Position_Key(int layout_index, int position) {
  if (layout_index < 0 || layout_index >= Keyboard_Layout_Count || position < 0 || position >= Key_Positions) return 0;
  if (position >= 1 && position <= 10) return static_cast<uint16_t>(position == 10 ? '0' : '0' + position);
  const char32_t plain = Layout_Chars[layout_index][3 * position];
  if (Ascii_Letter(plain)) return static_cast<uint16_t>(plain & ~0x20u);
  for (int i = 0; i < 13; ++i) {
    if (Symbol_Positions[i] == position) return Symbol_Keys[layout_index][i];
  }
  return 0;
}

int16_t Char_To_Key(char32_t ch, int layout_index) {
  if (ch >= 'a' && ch <= 'z') return static_cast<int16_t>(ch - 'a' + 'A');
  if (ch >= 'A' && ch <= 'Z') return static_cast<int16_t>(ch | 0x100);
  if (ch == ' ') return 0x20;
  if (ch == '\r') return 0x0D;
  if (ch == '\n') return 0x20D;
  if (ch == '\t') return 0x09;
  if (ch == '\b') return 0x08;
  if (ch == 0x1B) return 0x1B;
  if (layout_index < 0 || layout_index >= Keyboard_Layout_Count || ch == 0 || ch == 0x7F) return -1;
  // Plain and shifted characters first, then AltGr; in each, the key beside the left
  // Shift last (many keyboards lack it; some repeat another key's characters on it).
  static constexpr uint8_t Shift_Of_Level[3] = {0, 1, 6};
  static constexpr int Levels[2][2] = {{0, 1}, {2, 2}};
  for (const auto& levels : Levels) {
    for (int pass = 0; pass < 2; ++pass) {
      for (int p = 0; p < Key_Positions; ++p) {
        if ((p == Lsgt) != (pass == 1)) continue;
        for (const int level : levels) {
          if (Layout_Chars[layout_index][3 * p + level] != ch) continue;
          const uint16_t key = Position_Key(layout_index, p);
          if (key != 0) return static_cast<int16_t>(key | (Shift_Of_Level[level] << 8));
        }
      }
    }
  }
  return -1;
}

}  // namespace host
