// The X keyboard's layout: the layouts the server was given (the root window's
// _XKB_RULES_NAMES, as setxkbmap leaves them) and the group in force among them.

// The project's headers first: Xlib's macros (None, Success...) would change their names.
#include "host/qt/qt_host.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace host::qt {

int X_Keyboard_Layout_Index() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return -1;
  int index = -1;
  const Atom names = XInternAtom(display, "_XKB_RULES_NAMES", True);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (names != None &&
      XGetWindowProperty(display, DefaultRootWindow(display), names, 0, 1024, False, XA_STRING, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && format == 8) {
    // Rules, model, layouts, variants, options: strings ended by a zero byte each.
    std::vector<std::string> fields;
    std::string field;
    for (unsigned long i = 0; i < count; ++i) {
      if (data[i] == 0) {
        fields.push_back(field);
        field.clear();
      } else {
        field.push_back(static_cast<char>(data[i]));
      }
    }
    if (!field.empty()) fields.push_back(field);
    auto split = [](const std::string& list) {
      std::vector<std::string> parts;
      size_t start = 0;
      while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        parts.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      return parts;
    };
    if (fields.size() >= 3) {
      const std::vector<std::string> layouts = split(fields[2]);
      const std::vector<std::string> variants = fields.size() >= 4 ? split(fields[3]) : std::vector<std::string>{};
      unsigned group = 0;
      XkbStateRec state;
      if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) group = state.group;
      if (group >= layouts.size()) group = 0;
      if (!layouts.empty()) {
        // A variant of its own number first ("ca(eng)"), else the layout's.
        const std::string variant = group < variants.size() ? variants[group] : std::string();
        if (!variant.empty()) index = Keyboard_Layout_Of_Xkb((layouts[group] + "(" + variant + ")").c_str());
        if (index < 0) index = Keyboard_Layout_Of_Xkb(layouts[group].c_str());
      }
    }
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(display);
  return index;
}

}  // namespace host::qt
