// The program's resources, kept as text files in resources/ and built into the
// program: the main menus (163 French, 165 English, same command ids), accelerator
// tables, the string table (French and English), dialog layouts and the toolbar strip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/ui.h"

namespace host {

struct Menu_Item {
  int command = 0;
  std::string text;
  bool separator = false;
  // An item standing for a setting, which shows a tick while on; the others are actions.
  bool checkable = false;
  bool checked = false;
  bool enabled = true;
};
struct Menu_Popup {
  std::string title;
  std::vector<Menu_Item> items;
};
struct Menu {
  int id = 0;
  std::vector<Menu_Popup> popups;
  // The popup index and item of a command, or nothing.
  const Menu_Item* Find(int command, int* popup_index = nullptr) const;
};

struct Accelerator {
  uint16_t vk = 0;
  bool shift = false, ctrl = false, alt = false;
  int command = 0;
};
struct Accelerator_Table {
  int id = 0;
  std::vector<Accelerator> keys;
};

struct Dialog_Layout {
  int id = 0;
  std::string title;
  int width = 0, height = 0;
  std::vector<Control_Spec> controls;
};

// 32-bit pixels 0xAARRGGBB; alpha 0 is transparent.
struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The 24 x 24 toolbar images, side by side in one strip.
constexpr int Toolbar_Image_Size = 24;
// The strip's greyed image: a button given it shows its first picture, greyed.
constexpr int Toolbar_Greyed_Image = 48;

std::optional<Menu> Load_Menu(int id);
std::optional<Accelerator_Table> Load_Accelerators(int id);
std::optional<Dialog_Layout> Load_Dialog(int id);
// language 0 French, anything else English; an English entry falls back to French.
// Unknown ids give an empty text.
std::string Load_String(int id, int language = 0);
// The whole toolbar strip (width = image count x 24); empty when missing.
const Image& Toolbar_Strip();
int Toolbar_Image_Count();
// One 24 x 24 image of the strip (transparent when the index is out of range).
Image Toolbar_Image(int index);

// The parsers behind the loaders, for files read at run time; on a syntax error they
// give nothing and describe the first fault with its line number.
std::vector<Menu> Parse_Menus(const std::string& text, std::string* error = nullptr);
std::vector<Accelerator_Table> Parse_Accelerators(const std::string& text, std::string* error = nullptr);
std::vector<Dialog_Layout> Parse_Dialogs(const std::string& text, std::string* error = nullptr);
std::optional<Image> Parse_Image_Strip(const std::string& text, std::string* error = nullptr);

// The text of a built-in resource file by its name in resources/ ("menus.txt");
// empty when there is none.
std::string Resource_Text(const std::string& name);

}  // namespace host
