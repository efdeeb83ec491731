// Parsers and loaders of the text resources built into the program.
//
// Syntax, one statement per line, "#" starts a comment, texts in double quotes with
// \" \\ and \n escapes:
//   menu <id> / popup "<title>" / item <command> "<text>" [checkable] [checked] [disabled] /
//     separator / end (closes the popup, then the menu)
//   accelerators <id> / key <name> [shift] [ctrl] [alt] <command> / end
//   dialog <id> "<title>" <width> <height> /
//     control <kind> <id> "<text>" <x> <y> <width> <height> [style...] / end
//   string <id> fr|en "<text>"
//   strip <width> <height> / color <char> #RRGGBB|none / image <index> <name>
//     followed by <height> rows of <width> palette characters

#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#include "host/resources.h"

namespace host {
namespace detail {
// One file compiled into the program. Every reader copies exactly size bytes from data, so none of
// them relies on a terminating zero, and lookups match name in full.
struct Embedded_File {
  const char* name;
  const unsigned char* data;
  unsigned long size;
};
// Generated at build time from the files of resources/.
extern const Embedded_File Embedded_Files[];
// Bound for every loop over Embedded_Files; each loop scans the table in order.
extern const unsigned long Embedded_File_Count;
}  // namespace detail

namespace {

// tokens and quoted run in parallel: quoted[i] tells whether tokens[i] came from a double-quoted
// text, so a parser can tell a quoted "end" or "menu" from the keyword and can demand a quoted
// title. number is the 1-based source line, kept for error messages.
struct Line {
  int number = 0;
  std::vector<std::string> tokens;
  std::vector<bool> quoted;
};

bool Tokenize(const std::string& text, std::vector<Line>& lines, std::string* error) {
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    // Drops the carriage return of CRLF files so it does not end the last token.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    Line line;
    line.number = number;
    size_t i = 0;
    while (i < raw.size()) {
      char c = raw[i];
      if (c == ' ' || c == '\t') {
        ++i;
      } else if (c == '#' && line.tokens.empty()) {
        break;
      } else if (c == '"') {
        std::string t;
        ++i;
        bool closed = false;
        while (i < raw.size()) {
          char d = raw[i++];
          if (d == '\\' && i < raw.size()) {
            char e = raw[i++];
            // A backslash as the last character of the line is not an escape. It is kept as text,
            // and the quote then counts as unterminated.
            t.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e);
          } else if (d == '"') {
            closed = true;
            break;
          } else {
            t.push_back(d);
          }
        }
        if (!closed) {
          if (error) *error = "line " + std::to_string(number) + ": unterminated text";
          return false;
        }
        line.tokens.push_back(t);
        line.quoted.push_back(true);
      } else {
        // A bare word runs to the next space or tab, so quote characters inside it are kept
        // literally and do not start a text.
        size_t j = i;
        while (j < raw.size() && raw[j] != ' ' && raw[j] != '\t') ++j;
        line.tokens.push_back(raw.substr(i, j - i));
        line.quoted.push_back(false);
        i = j;
      }
    }
    // Only lines with tokens are kept, which lets every parser read tokens[0] without a size
    // check.
    if (!line.tokens.empty()) lines.push_back(std::move(line));
  }
  return true;
}

// Base 0 follows C literal rules: "0x1F" is 31 and "010" is 8. Any unread trailing character, as
// in "12px", makes it fail.
bool To_Int(const std::string& s, int* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 0);
  if (*end) return false;
  *out = static_cast<int>(v);
  return true;
}

std::string Fault(const Line& l, const std::string& what) {
  return "line " + std::to_string(l.number) + ": " + what;
}

// Maps the control keyword of a dialog line to its Kind. It is built once, on first use.
const std::map<std::string, Kind>& Kind_Names() {
  static const std::map<std::string, Kind> m = {
      {"static", Kind::Static},         {"picture", Kind::Picture},
      {"button", Kind::Button},         {"check", Kind::Check},
      {"radio", Kind::Radio},           {"combo", Kind::Combo},
      {"edit", Kind::Edit},             {"rich_text", Kind::Rich_Text},
      {"trackbar", Kind::Trackbar},     {"scroll_bar", Kind::Scroll_Bar},
      {"progress_bar", Kind::Progress_Bar}, {"group_box", Kind::Group_Box},
      {"drawing_panel", Kind::Drawing_Panel}, {"video_view", Kind::Video_View},
      {"status_bar", Kind::Status_Bar}, {"toolbar", Kind::Toolbar},
      {"text_log", Kind::Text_Log},     {"list", Kind::List},
  };
  return m;
}

// Style keywords of a control line. Their flags are OR-ed together by Parse_Dialogs.
const std::map<std::string, uint32_t>& Style_Names() {
  static const std::map<std::string, uint32_t> m = {
      {"read_only", Style_Read_Only}, {"multiline", Style_Multiline}, {"vertical", Style_Vertical},
      {"group", Style_Group},         {"hidden", Style_Hidden},       {"disabled", Style_Disabled},
      {"default", Style_Default},     {"accept_files", Style_Accept_Files},
      {"want_keys", Style_Want_Keys}, {"hex_only", Style_Hex_Only},
      {"want_wheel", Style_Want_Wheel},
  };
  return m;
}

// Tried in order: F1 to F24 give 0x70 to 0x87 (F5 gives 0x74); then one uppercase letter or digit
// stands for its own code ('S' gives 0x53); then the names below, case-sensitive; then a hex code
// from 0x01 to 0xFF. A lone lowercase letter fails.
bool Key_Name(const std::string& name, uint16_t* vk) {
  int v;
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f') && To_Int(name.substr(1), &v) && v >= 1 && v <= 24) {
    *vk = static_cast<uint16_t>(0x70 + v - 1);
    return true;
  }
  if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9'))) {
    *vk = static_cast<uint16_t>(name[0]);
    return true;
  }
  static const std::map<std::string, uint16_t> named = {
      {"Return", 0x0D}, {"Escape", 0x1B}, {"Space", 0x20}, {"Tab", 0x09}, {"Delete", 0x2E},
      {"Insert", 0x2D}, {"Home", 0x24},   {"End", 0x23},   {"Prior", 0x21}, {"Next", 0x22},
  };
  auto it = named.find(name);
  if (it != named.end()) {
    *vk = it->second;
    return true;
  }
  // rfind at position 0 tests for the "0x" prefix, and To_Int's base 0 then reads the rest as hex.
  if (name.rfind("0x", 0) == 0 && To_Int(name, &v) && v > 0 && v < 256) {
    *vk = static_cast<uint16_t>(v);
    return true;
  }
  return false;
}

// Concatenates every embedded file whose name starts with prefix and ends in ".txt", in table
// order. The newline after each file keeps its last line from joining the next file's first. Line
// numbers in errors count through the joined text.
std::string All_Text_Of(const std::string& prefix) {
  std::string all;
  for (unsigned long i = 0; i < detail::Embedded_File_Count; ++i) {
    std::string name = detail::Embedded_Files[i].name;
    if (name.rfind(prefix, 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".txt") {
      all.append(reinterpret_cast<const char*>(detail::Embedded_Files[i].data), detail::Embedded_Files[i].size);
      all.push_back('\n');
    }
  }
  return all;
}

}  // namespace

// Returns the first item carrying command, scanning popups and their items in order. Separators
// never match. The pointer points into this menu and stays valid only while its popups and items
// are not changed. popup_index is written only on a match.
const Menu_Item* Menu::Find(int command, int* popup_index) const {
  for (size_t p = 0; p < popups.size(); ++p) {
    for (const auto& i : popups[p].items) {
      if (!i.separator && i.command == command) {
        if (popup_index) *popup_index = static_cast<int>(p);
        return &i;
      }
    }
  }
  return nullptr;
}

// A two-level state machine: menu and popup point at the open menu and popup. A menu is added only
// when none is open and a popup only when none is open, so no emplace_back or push_back can
// reallocate under a live pointer. Any error discards every menu parsed so far and returns an
// empty list.
std::vector<Menu> Parse_Menus(const std::string& text, std::string* error) {
  std::vector<Line> lines;
  if (!Tokenize(text, lines, error)) return {};
  std::vector<Menu> menus;
  Menu* menu = nullptr;
  Menu_Popup* popup = nullptr;
  for (const auto& l : lines) {
    const std::string& k = l.tokens[0];
    const size_t n = l.tokens.size();
    int v;
    if (k == "menu" && !menu && n == 2 && To_Int(l.tokens[1], &v)) {
      menus.emplace_back();
      menu = &menus.back();
      menu->id = v;
    } else if (k == "popup" && menu && !popup && n == 2 && l.quoted[1]) {
      menu->popups.push_back(Menu_Popup{l.tokens[1], {}});
      popup = &menu->popups.back();
    } else if (k == "item" && popup && n >= 3 && To_Int(l.tokens[1], &v) && l.quoted[2]) {
      Menu_Item item;
      item.command = v;
      item.text = l.tokens[2];
      for (size_t i = 3; i < n; ++i) {
        if (l.tokens[i] == "checkable") {
          item.checkable = true;
        } else if (l.tokens[i] == "checked") {
          // "checked" implies "checkable", so a checked item can always be toggled.
          item.checkable = item.checked = true;
        } else if (l.tokens[i] == "disabled") {
          item.enabled = false;
        } else {
          if (error) *error = Fault(l, "unknown item flag " + l.tokens[i]);
          return {};
        }
      }
      popup->items.push_back(item);
    } else if (k == "separator" && popup && n == 1) {
      Menu_Item item;
      item.separator = true;
      popup->items.push_back(item);
    } else if (k == "end" && n == 1 && (popup || menu)) {
      if (popup) {
        popup = nullptr;
      } else {
        menu = nullptr;
      }
    } else {
      if (error) *error = Fault(l, "unexpected " + k);
      return {};
    }
  }
  // An open popup implies an open menu, so this single check reports both kinds of unclosed block.
  if (menu) {
    if (error) *error = "menu " + std::to_string(menu->id) + " is not closed";
    return {};
  }
  return menus;
}

// Same open-table state machine as Parse_Menus. In a key line the key name is the second token,
// the command is the last, and every token between is a modifier. key S ctrl shift 101 gives vk
// 0x53 with ctrl and shift for command 101.
std::vector<Accelerator_Table> Parse_Accelerators(const std::string& text, std::string* error) {
  std::vector<Line> lines;
  if (!Tokenize(text, lines, error)) return {};
  std::vector<Accelerator_Table> tables;
  Accelerator_Table* table = nullptr;
  for (const auto& l : lines) {
    const std::string& k = l.tokens[0];
    const size_t n = l.tokens.size();
    int v;
    if (k == "accelerators" && !table && n == 2 && To_Int(l.tokens[1], &v)) {
      tables.emplace_back();
      table = &tables.back();
      table->id = v;
    } else if (k == "key" && table && n >= 3) {
      Accelerator a;
      // n >= 3 guarantees the key name and the command are distinct tokens.
      if (!Key_Name(l.tokens[1], &a.vk) || !To_Int(l.tokens[n - 1], &a.command)) {
        if (error) *error = Fault(l, "bad key");
        return {};
      }
      for (size_t i = 2; i + 1 < n; ++i) {
        if (l.tokens[i] == "shift") {
          a.shift = true;
        } else if (l.tokens[i] == "ctrl") {
          a.ctrl = true;
        } else if (l.tokens[i] == "alt") {
          a.alt = true;
        } else {
          if (error) *error = Fault(l, "unknown modifier " + l.tokens[i]);
          return {};
        }
      }
      table->keys.push_back(a);
    } else if (k == "end" && table && n == 1) {
      table = nullptr;
    } else {
      if (error) *error = Fault(l, "unexpected " + k);
      return {};
    }
  }
  if (table) {
    if (error) *error = "accelerator table is not closed";
    return {};
  }
  return tables;
}

// A dialog line needs exactly five tokens with a quoted title. A control line needs at least
// eight: kind, id, quoted text, x, y, width, height. Every further token must be a style name.
// Errors discard every dialog.
std::vector<Dialog_Layout> Parse_Dialogs(const std::string& text, std::string* error) {
  std::vector<Line> lines;
  if (!Tokenize(text, lines, error)) return {};
  std::vector<Dialog_Layout> dialogs;
  Dialog_Layout* d = nullptr;
  for (const auto& l : lines) {
    const std::string& k = l.tokens[0];
    const size_t n = l.tokens.size();
    int v;
    if (k == "dialog" && !d && n == 5 && To_Int(l.tokens[1], &v) && l.quoted[2]) {
      dialogs.emplace_back();
      d = &dialogs.back();
      d->id = v;
      d->title = l.tokens[2];
      if (!To_Int(l.tokens[3], &d->width) || !To_Int(l.tokens[4], &d->height)) {
        if (error) *error = Fault(l, "bad dialog size");
        return {};
      }
    } else if (k == "control" && d && n >= 8 && l.quoted[3]) {
      Control_Spec c;
      auto kind = Kind_Names().find(l.tokens[1]);
      if (kind == Kind_Names().end() || !To_Int(l.tokens[2], &c.id) || !To_Int(l.tokens[4], &c.x) ||
          !To_Int(l.tokens[5], &c.y) || !To_Int(l.tokens[6], &c.width) || !To_Int(l.tokens[7], &c.height)) {
        if (error) *error = Fault(l, "bad control");
        return {};
      }
      c.kind = kind->second;
      c.text = l.tokens[3];
      for (size_t i = 8; i < n; ++i) {
        auto s = Style_Names().find(l.tokens[i]);
        if (s == Style_Names().end()) {
          if (error) *error = Fault(l, "unknown style " + l.tokens[i]);
          return {};
        }
        c.style |= s->second;
      }
      d->controls.push_back(c);
    } else if (k == "end" && d && n == 1) {
      d = nullptr;
    } else {
      if (error) *error = Fault(l, "unexpected " + k);
      return {};
    }
  }
  if (d) {
    if (error) *error = "dialog " + std::to_string(d->id) + " is not closed";
    return {};
  }
  return dialogs;
}

// Reads its own lines instead of Tokenize, because pixel rows use arbitrary palette characters.
// Each image must be declared after strip and numbered 0, 1, 2 in order. The images are then
// placed side by side in one strip: with w = 16 and three images the strip is 48 wide, and pixel
// (x, y) of image i sits at y * 48 + i * 16 + x.
std::optional<Image> Parse_Image_Strip(const std::string& text, std::string* error) {
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  int w = 0, h = 0;
  std::map<char, uint32_t> palette;
  std::vector<std::vector<uint32_t>> images;
  std::vector<uint32_t>* current = nullptr;
  int rows = 0;
  auto fail = [&](const std::string& what) -> std::optional<Image> {
    if (error) *error = "line " + std::to_string(number) + ": " + what;
    return std::nullopt;
  };
  while (std::getline(in, raw)) {
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // While rows are still owed, every line is a pixel row, even a blank one or one starting with
    // '#'. Each character is looked up in the palette as it stands at that moment.
    if (current && rows < h) {
      if (static_cast<int>(raw.size()) != w) return fail("row of " + std::to_string(raw.size()) + " pixels");
      for (char c : raw) {
        auto p = palette.find(c);
        if (p == palette.end()) return fail(std::string("colour '") + c + "' not in the palette");
        current->push_back(p->second);
      }
      ++rows;
      continue;
    }
    std::istringstream words(raw);
    std::string k;
    // Outside pixel rows, blank lines and lines whose first word starts with '#' are skipped.
    if (!(words >> k) || k[0] == '#') continue;
    if (k == "strip") {
      if (!(words >> w >> h) || w <= 0 || h <= 0) return fail("bad strip size");
    } else if (k == "color") {
      std::string c, value;
      if (!(words >> c >> value) || c.size() != 1) return fail("bad colour");
      if (value == "none") {
        palette[c[0]] = 0;
      } else if (value.size() == 7 && value[0] == '#') {
        // Colours are stored with the top byte set to 0xFF. "none" stores 0, all bits clear.
        palette[c[0]] = 0xFF000000u | static_cast<uint32_t>(std::strtoul(value.c_str() + 1, nullptr, 16));
      } else {
        return fail("bad colour value");
      }
    } else if (k == "image") {
      int index;
      if (w == 0 || !(words >> index) || index != static_cast<int>(images.size())) return fail("images out of order");
      images.emplace_back();
      current = &images.back();
      rows = 0;
    } else {
      return fail("unexpected " + k);
    }
  }
  // The last image must have all h rows. With no image at all, the result is a strip of width 0.
  if (current && rows < h) return fail("image cut short");
  Image strip;
  strip.width = w * static_cast<int>(images.size());
  strip.height = h;
  strip.pixels.assign(static_cast<size_t>(strip.width) * h, 0);
  for (size_t i = 0; i < images.size(); ++i) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        strip.pixels[static_cast<size_t>(y) * strip.width + i * w + x] = images[i][static_cast<size_t>(y) * w + x];
      }
    }
  }
  return strip;
}

// Returns the first embedded file with exactly this name, or an empty string when there is none,
// so a missing file and an empty one look alike.
std::string Resource_Text(const std::string& name) {
  for (unsigned long i = 0; i < detail::Embedded_File_Count; ++i) {
    if (name == detail::Embedded_Files[i].name) {
      return std::string(reinterpret_cast<const char*>(detail::Embedded_Files[i].data), detail::Embedded_Files[i].size);
    }
  }
  return {};
}

// Parses the menus once, on the first call; the static's initialisation is thread-safe. A parse
// error leaves the list empty, so every id then gives nullopt. Each call returns a copy.
std::optional<Menu> Load_Menu(int id) {
  static const std::vector<Menu> menus = Parse_Menus(Resource_Text("menus.txt"));
  for (const auto& m : menus) {
    if (m.id == id) return m;
  }
  return std::nullopt;
}

std::optional<Accelerator_Table> Load_Accelerators(int id) {
  static const std::vector<Accelerator_Table> tables = Parse_Accelerators(Resource_Text("accelerators.txt"));
  for (const auto& t : tables) {
    if (t.id == id) return t;
  }
  return std::nullopt;
}

std::optional<Dialog_Layout> Load_Dialog(int id) {
  // All dialog files are joined and parsed as one text, so a dialog id can live in any of them.
  static const std::vector<Dialog_Layout> dialogs = Parse_Dialogs(All_Text_Of("dialogs/"));
  for (const auto& d : dialogs) {
    if (d.id == id) return d;
  }
  return std::nullopt;
}

// (id, language) table: "en" maps to 1 and any other language code to 0. Lines of another shape
// are ignored, and a later duplicate replaces an earlier one. Load_String(7, 2) looks up (7, 1),
// falls back to (7, 0), and otherwise returns an empty string.
std::string Load_String(int id, int language) {
  static const auto table = [] {
    std::map<std::pair<int, int>, std::string> t;
    std::vector<Line> lines;
    // A null error pointer: on a tokenizing failure only the lines before the faulty one are used.
    Tokenize(Resource_Text("strings.txt"), lines, nullptr);
    for (const auto& l : lines) {
      int v;
      if (l.tokens.size() == 4 && l.tokens[0] == "string" && To_Int(l.tokens[1], &v) && l.quoted[3]) {
        t[{v, l.tokens[2] == "en" ? 1 : 0}] = l.tokens[3];
      }
    }
    return t;
  }();
  const int lang = language == 0 ? 0 : 1;
  auto it = table.find({id, lang});
  if (it == table.end() && lang == 1) it = table.find({id, 0});
  return it == table.end() ? std::string() : it->second;
}

const Image& Toolbar_Strip() {
  // Parsed once. A broken strip becomes a default Image, which Toolbar_Image then treats as having
  // no images.
  static const Image strip = Parse_Image_Strip(Resource_Text("toolbar.txt")).value_or(Image{});
  return strip;
}

// Integer division: trailing columns narrower than one image do not count as an image.
int Toolbar_Image_Count() { return Toolbar_Strip().width / Toolbar_Image_Size; }

// Always returns a Toolbar_Image_Size square. It stays all zero when index is out of range or the
// strip's height differs from that size. Image index takes the columns starting at index times the
// size; with a size of 16, index 2 copies columns 32 to 47.
Image Toolbar_Image(int index) {
  Image img;
  img.width = img.height = Toolbar_Image_Size;
  img.pixels.assign(Toolbar_Image_Size * Toolbar_Image_Size, 0);
  const Image& s = Toolbar_Strip();
  if (index < 0 || index >= Toolbar_Image_Count() || s.height != Toolbar_Image_Size) return img;
  for (int y = 0; y < Toolbar_Image_Size; ++y) {
    for (int x = 0; x < Toolbar_Image_Size; ++x) {
      img.pixels[y * Toolbar_Image_Size + x] = s.At(index * Toolbar_Image_Size + x, y);
    }
  }
  return img;
}

}  // namespace host
