// The X keyboard's layout: the layouts the server was given (the root window's
// _XKB_RULES_NAMES, as setxkbmap leaves them) and the group in force among them, read
// through one connection of our own, which also hears the server say the layout
// changed (a new keymap, new names, another group).

// The project's headers first: Xlib's macros (None, Success...) would change their names.
#include "host/qt/qt_host.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace host::qt {
namespace {

std::mutex g_mutex;               // guards everything below
Display* g_display = nullptr;     // the kept connection
std::string g_display_name;       // the $DISPLAY it was opened for
int g_xkb_event_base = -1;        // -1: the server has no XKB
bool g_watching = false;          // the program asked to follow changes
QSocketNotifier* g_notifier = nullptr;  // GUI thread only

bool On_Gui_Thread() { return qApp != nullptr && QThread::currentThread() == qApp->thread(); }

std::string Display_Name() {
  const char* name = std::getenv("DISPLAY");
  return name != nullptr ? name : "";
}

// What changes the layout: a new keymap or new names (setxkbmap), the group switched, the
// root window's names property rewritten (setxkbmap writes it last).
void Select_Changes(Display* display) {
  int opcode = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(display, &opcode, &g_xkb_event_base, &error_base, &major, &minor)) {
    const unsigned long masks = XkbNewKeyboardNotifyMask | XkbNamesNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, masks, masks);
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
  } else {
    g_xkb_event_base = -1;
  }
  XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
  XFlush(display);
}

void Drain();

// The watch of the kept connection, on the GUI thread.
void Rewatch() {
  delete g_notifier;
  g_notifier = nullptr;
  if (g_display == nullptr || !g_watching) return;
  g_notifier = new QSocketNotifier(ConnectionNumber(g_display), QSocketNotifier::Read, qApp);
  QObject::connect(g_notifier, &QSocketNotifier::activated, [] { Drain(); });
}

// The kept connection for the current $DISPLAY, under g_mutex. A $DISPLAY other than the
// one it was opened for replaces it on the GUI thread (which owns its watch); another
// thread then reads through a connection of the moment, closed by the caller (`temporary`).
Display* Connection(bool& temporary) {
  temporary = false;
  const std::string name = Display_Name();
  if (g_display != nullptr && name == g_display_name) return g_display;
  if (g_display != nullptr && g_watching && !On_Gui_Thread()) {
    temporary = true;
    return XOpenDisplay(nullptr);
  }
  if (g_display != nullptr) {
    delete g_notifier;
    g_notifier = nullptr;
    XCloseDisplay(g_display);
  }
  g_display = XOpenDisplay(nullptr);
  g_display_name = name;
  if (g_display != nullptr) Select_Changes(g_display);
  if (g_watching) Rewatch();
  return g_display;
}

// The events the connection holds; when one says the layout changed, the program hears
// it once.
void Drain() {
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_display == nullptr) return;
    const Atom names = XInternAtom(g_display, "_XKB_RULES_NAMES", False);
    while (XPending(g_display) > 0) {
      XEvent event;
      XNextEvent(g_display, &event);
      if (g_xkb_event_base >= 0 && event.type == g_xkb_event_base) changed = true;
      if (event.type == PropertyNotify && event.xproperty.atom == names) changed = true;
    }
  }
  if (changed) detail::Keyboard_Layout_Changed();
}

int Read_Index(Display* display) {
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
  return index;
}

}  // namespace

int X_Keyboard_Layout_Index() {
  std::lock_guard<std::mutex> lock(g_mutex);
  bool temporary = false;
  Display* display = Connection(temporary);
  if (display == nullptr) return -1;
  const int index = Read_Index(display);
  if (temporary) {
    XCloseDisplay(display);
  } else if (g_watching && XQLength(display) > 0) {
    // The reply brought events along into Xlib's queue, where the socket no longer
    // announces them.
    QMetaObject::invokeMethod(qApp, [] { Drain(); }, Qt::QueuedConnection);
  }
  return index;
}

void Watch_X_Keyboard_Layout() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_watching = true;
  bool temporary = false;
  Connection(temporary);
  Rewatch();
}

void Ask_Repeats_As_Presses() {
  // Qt's own connection: the flag is the asking client's.
  auto* x11 = qApp != nullptr ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 != nullptr ? x11->display() : nullptr;
  if (display == nullptr) return;
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display, True, &supported);
}

}  // namespace host::qt
