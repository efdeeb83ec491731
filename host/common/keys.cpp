// Host keyboard layout and the character -> key table used for typing.

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/keys.h"

namespace host {

int Keyboard_Layout_Index() {
  if (const char* forced = std::getenv("CPC_KEYBOARD_LAYOUT")) {
    char* end = nullptr;
    long v = std::strtol(forced, &end, 10);
    if (end != forced && v >= 0 && v <= 10) return static_cast<int>(v);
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

namespace {

struct Key_Of {
  char32_t ch;
  uint16_t vk;
  uint8_t shift;
};

// Symbols of the US layout (letters, digits, space and controls are common).
const Key_Of Us_Keys[] = {
    {')', '0', 1},  {'!', '1', 1},  {'@', '2', 1},  {'#', '3', 1},  {'$', '4', 1},  {'%', '5', 1},
    {'^', '6', 1},  {'&', '7', 1},  {'*', '8', 1},  {'(', '9', 1},  {';', 0xBA, 0}, {':', 0xBA, 1},
    {'=', 0xBB, 0}, {'+', 0xBB, 1}, {',', 0xBC, 0}, {'<', 0xBC, 1}, {'-', 0xBD, 0}, {'_', 0xBD, 1},
    {'.', 0xBE, 0}, {'>', 0xBE, 1}, {'/', 0xBF, 0}, {'?', 0xBF, 1}, {'`', 0xC0, 0}, {'~', 0xC0, 1},
    {'[', 0xDB, 0}, {'{', 0xDB, 1}, {'\\', 0xDC, 0}, {'|', 0xDC, 1}, {']', 0xDD, 0}, {'}', 0xDD, 1},
    {'\'', 0xDE, 0}, {'"', 0xDE, 1},
};

// The UK layout differs from the US one on these.
const Key_Of Uk_Keys[] = {
    {'"', '2', 1},   {U'£', '3', 1},  {'@', 0xC0, 1},  {'\'', 0xC0, 0}, {'#', 0xDE, 0},
    {'~', 0xDE, 1},  {'`', 0xDF, 0},  {U'¬', 0xDF, 1}, {'\\', 0xE2, 0}, {'|', 0xE2, 1},
    {U'€', '4', 6},
};

// French AZERTY: the top row types symbols unshifted and digits with Shift.
const Key_Of Fr_Keys[] = {
    {'&', '1', 0},   {U'é', '2', 0},  {'"', '3', 0},   {'\'', '4', 0},  {'(', '5', 0},   {'-', '6', 0},
    {U'è', '7', 0},  {'_', '8', 0},   {U'ç', '9', 0},  {U'à', '0', 0},  {')', 0xDB, 0},  {U'°', 0xDB, 1},
    {'=', 0xBB, 0},  {'+', 0xBB, 1},  {'$', 0xBA, 0},  {U'£', 0xBA, 1}, {U'ù', 0xC0, 0}, {'%', 0xC0, 1},
    {'*', 0xDC, 0},  {U'µ', 0xDC, 1}, {',', 0xBC, 0},  {'?', 0xBC, 1},  {';', 0xBE, 0},  {'.', 0xBE, 1},
    {':', 0xBF, 0},  {'/', 0xBF, 1},  {'!', 0xDF, 0},  {U'§', 0xDF, 1}, {'<', 0xE2, 0},  {'>', 0xE2, 1},
    {U'²', 0xDE, 0}, {'~', '2', 6},   {'#', '3', 6},   {'{', '4', 6},   {'[', '5', 6},   {'|', '6', 6},
    {'`', '7', 6},   {'\\', '8', 6},  {'^', '9', 6},   {'@', '0', 6},   {']', 0xDB, 6},  {'}', 0xBB, 6},
    {U'€', 'E', 6},
};

template <size_t N>
int16_t Look_Up(const Key_Of (&table)[N], char32_t ch) {
  for (const auto& k : table) {
    if (k.ch == ch) return static_cast<int16_t>(k.vk | (k.shift << 8));
  }
  return -1;
}

}  // namespace

int16_t Char_To_Key(char32_t ch, int layout_index) {
  if (ch >= 'a' && ch <= 'z') return static_cast<int16_t>(ch - 'a' + 'A');
  if (ch >= 'A' && ch <= 'Z') return static_cast<int16_t>(ch | 0x100);
  if (ch == ' ') return 0x20;
  if (ch == '\r') return 0x0D;
  if (ch == '\n') return 0x20D;
  if (ch == '\t') return 0x09;
  if (ch == '\b') return 0x08;
  if (ch == 0x1B) return 0x1B;
  if (layout_index == 0 || layout_index == 8 || layout_index == 9) {
    if (ch >= '0' && ch <= '9') return static_cast<int16_t>(ch | 0x100);
    return Look_Up(Fr_Keys, ch);
  }
  if (ch >= '0' && ch <= '9') return static_cast<int16_t>(ch);
  if (layout_index == 1) {
    int16_t k = Look_Up(Uk_Keys, ch);
    if (k >= 0) return k;
    if (ch == '@' || ch == '"' || ch == '#' || ch == '~' || ch == '`' || ch == '\\' || ch == '|' || ch == '\'')
      return -1;
  }
  return Look_Up(Us_Keys, ch);
}

}  // namespace host
