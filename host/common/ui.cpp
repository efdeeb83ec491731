// The window and control model shared by every backend. State lives here under one
// lock; backends mirror it into widgets, and report user actions through detail::User_*.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "host/backend.h"
#include "host/loop.h"
#include "host/resources.h"
#include "host/ui.h"

namespace host {
namespace {

// A view's frames, in three buffers: the one a presentation writes, the newest complete
// one, and the one its widget draws. Handing one over swaps two indices under the small
// lock; the pixels themselves are written once and never copied to be shown.
struct Video_Slot {
  // Holds width × height pixels, row by row with no padding, since each row starts at y × width.
  // The vector is resized only when a frame of another size arrives, so between frames it keeps
  // its old contents, and the differ rows below track those contents.
  std::vector<uint32_t> pixels;
  // A width of 0 means no frame has been written into this buffer yet; Video_Hold_Newest_Frame
  // returns false while the buffer it holds is in that state.
  int width = 0, height = 0;
  Rect_F destination;
  bool smooth = false;
  uint64_t count = 0;
  // Handed to the next fill as `pixels_layout` when this buffer is written again, and as
  // `newest_layout` when it is compared against. A resize sets it to 0, because the old pixels are
  // no longer in a known arrangement.
  uint64_t layout = 0;  // of the presentation that wrote it last
  // Rows where it may differ from the newest frame (the writer's alone).
  int differ_top = 0, differ_bottom = 1 << 30;
};
// Three-buffer exchange for one video view, shared through a shared_ptr so a presentation or a
// hold keeps it alive after the control is gone. Only swaps change `back`, `ready` and `front`, so
// they stay a permutation of 0, 1 and 2. Example: with back=0, ready=1 and front=2, a presentation
// fills slot 0 and swaps to back=1, ready=0. A hold then swaps to front=0, ready=2.
struct Video_Buffers {
  // Held for a whole presentation, fill included. It is taken before `lock` and never the other
  // way round, so a long fill only delays another presentation on the same view.
  std::mutex writer;  // one presentation at a time; it alone changes `back`
  // Held only for brief reads and swaps, so a hold or a copy never waits for a fill.
  std::mutex lock;    // the indices
  Video_Slot slots[3];
  int back = 0, ready = 1, front = 2;
  // A presentation sets it and a hold clears it. While it is false, `front` is already the newest
  // frame.
  bool fresh = false;  // `ready` holds a frame newer than `front`
  // Each presentation increments it under `lock` and stamps the result into the slot it wrote. A
  // slot's `count` is therefore the number of that frame in presentation order.
  uint64_t count = 0;  // frames presented so far
  // What the frames presented since the last hold changed, taken together (under `lock`).
  int changed_top = 0, changed_bottom = 0;
  // Starts true so that the first hold reports the whole frame as changed.
  bool changed_place = true;
  // The newest complete frame (under `lock`).
  const Video_Slot& Newest() const { return slots[fresh ? ready : front]; }
  // The writer reads this index under `lock` to pick the frame it compares against. A hold can
  // later swap it from `ready` to `front`, but the slot stays the same one.
  int Newest_Index() const { return fresh ? ready : front; }
};

// One record serves every kind of control. Fields a kind does not use keep their defaults. It is
// stored by value in Window_State::controls, so a pointer from Find_Control is good only while
// g_mutex is held and until the control is re-added or its window is erased.
struct Control_State {
  Control_Spec spec;
  bool enabled = true;
  bool visible = true;
  // What the value means depends on the kind, as Set_Value_Locked keeps it. Checks and radios hold
  // 0 or 1, and combos and lists hold the selected index or -1. Trackbars, scroll bars and
  // progress bars hold a value clamped to the range, and any other kind holds the value as given.
  int value = 0;
  // Control_Set_Range keeps `maximum` at or above `minimum`. This controls the range in which
  // Set_Value_Locked clamps values.
  int minimum = 0, maximum = 100;
  std::vector<std::string> items;
  // A status bar starts with one part whose edge is -1. Status_Set_Parts keeps `part_texts` the
  // same length as this vector.
  std::vector<int> part_edges;
  std::vector<std::string> part_texts;
  std::vector<Toolbar_Button> buttons;
  // Indexed like `buttons`. For a button whose image is Toolbar_Greyed_Image, Control_Snapshot
  // shows this image instead.
  std::vector<int> button_start_images;  // toolbar: each button's image when set up
  std::map<int, std::string> button_tips;  // toolbar: by command
  std::vector<std::pair<std::string, Text_Style>> runs;  // text log: appended runs
  Display_List panel;
  std::shared_ptr<Video_Buffers> video;  // video views only
  int32_t text_rgb = -1, back_rgb = -1;
  Font font;
  int max_length = 0;  // edits: 0 no limit
  // Each member of a scroll group is clamped to its own last line. The value is reset to 0
  // whenever Control_Set_Text replaces the text.
  int scroll_line = 0;  // multi-line edits: first line shown
  int scroll_link = 0;  // Control_Link_Scroll group, 0 none
  // Control_Link_Scroll leaves it true only for an unlinked edit or for the first edit of a group.
  bool scroll_bar = true;
};

// The first `count` characters of a UTF-8 text.
std::string Cut_Characters(const std::string& text, size_t count) {
  // A character is one lead byte followed by any continuation bytes of the form 10xxxxxx, so each
  // pass steps one byte and then skips the continuations. Example: for "aéb", where é is C3 A9, a
  // count of 2 ends at byte 3 and yields "aé". A count of 0 gives an empty string. A count above
  // the number of characters returns the whole text.
  size_t at = 0;
  for (size_t n = 0; at < text.size() && n < count; ++n) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

// Stored behind a shared_ptr, so a caller that took one from Find under the lock keeps a live
// object even after Window_Close erases the map entry.
struct Window_State {
  Window id = 0;
  // A nonzero owner makes User_Key treat the window as a dialog, just as `modal` does.
  Window owner = 0;
  Window_Spec spec;
  Handler handler;
  std::string title;
  int width = 0, height = 0;
  bool visible = true;
  bool fullscreen = false;
  bool modal = false;
  // Set together with `result` by Dialog_End, and read by Dialog_Run once Run_Modal returns.
  bool ended = false;
  int result = 0;
  // Stays 0 until Control_Focus stores an id that exists in `controls`.
  int focus = 0;
  std::map<int, Control_State> controls;
  // An id is appended only when it is first added. Re-adding the same id replaces its state but
  // keeps its place. Radio groups and the default-button search both walk this order.
  std::vector<int> order;  // creation order, for radio groups
  bool has_menu = false;
  Menu menu;
  bool has_accelerators = false;
  Accelerator_Table accelerators;
};

// Guards g_windows, g_next_window, every window and control record, and g_next_scroll_link. The
// functions below release it before calling the backend or a handler, so either can call back into
// this model without deadlocking on this non-recursive mutex.
std::mutex g_mutex;
std::map<Window, std::shared_ptr<Window_State>> g_windows;
// Starts at 1, so 0 never names a window. Find(0) always fails, and an owner of 0 means the window
// has none.
Window g_next_window = 1;

// The caller must hold g_mutex. Returns null for a window never opened or already closed.
std::shared_ptr<Window_State> Find(Window w) {
  auto it = g_windows.find(w);
  return it == g_windows.end() ? nullptr : it->second;
}

// The caller must hold g_mutex, and the returned pointer is only usable while it is held.
Control_State* Find_Control(Window w, int id) {
  auto ws = Find(w);
  if (!ws) return nullptr;
  auto it = ws->controls.find(id);
  return it == ws->controls.end() ? nullptr : &it->second;
}

// Every caller invokes this with g_mutex released.
void Changed(Window w, int id, Change what) { Current_Backend().Control_Changed(w, id, what); }

// Sends the event to the window's handler on the UI thread.
void Deliver(const Event& e) {
  // The event is captured by value so it can be posted to another thread. The handler is copied
  // out under the lock and called after the lock is released, so it may call any function here. If
  // the window has closed by the time this runs, the event is dropped.
  auto run = [e] {
    Handler h;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      auto ws = Find(e.window);
      if (!ws) return;
      h = ws->handler;
    }
    if (h) h(e);
  };
  // On the UI thread the handler runs before the User_* call returns. From any other thread the
  // event is queued with Post and runs later, which is why `run` looks the window up again.
  if (Is_UI_Thread()) {
    run();
  } else {
    Post(run);
  }
}

// The caller holds g_mutex. An id that already exists is replaced with fresh state, so its value,
// items and runs are lost.
void Add_Control_Locked(Window_State& ws, const Control_Spec& spec) {
  Control_State c;
  c.spec = spec;
  c.visible = (spec.style & Style_Hidden) == 0;
  c.enabled = (spec.style & Style_Disabled) == 0;
  // Combos and lists start with no selection.
  if (spec.kind == Kind::Combo || spec.kind == Kind::List) c.value = -1;
  if (spec.kind == Kind::Status_Bar) {
    c.part_edges = {-1};
    c.part_texts = {""};
  }
  if (spec.kind == Kind::Drawing_Panel || spec.kind == Kind::Video_View) c.text_rgb = -1;
  // Each video view gets its own buffers. Video functions fetch them through Buffers_Of and then
  // work under the buffers' own mutexes.
  if (spec.kind == Kind::Video_View) c.video = std::make_shared<Video_Buffers>();
  // This check keeps `order` free of duplicates when an id is re-added.
  if (!ws.controls.count(spec.id)) ws.order.push_back(spec.id);
  ws.controls[spec.id] = std::move(c);
}

// Searches the popups in order and returns the first non-separator item carrying the command.
// Separators are skipped whatever their command field holds. Returns null when no item matches,
// and only the first of several items sharing a command is ever changed.
Menu_Item* Find_Item(Menu& menu, int command) {
  for (auto& p : menu.popups) {
    for (auto& i : p.items) {
      if (!i.separator && i.command == command) return &i;
    }
  }
  return nullptr;
}

// A null, disabled or hidden control turns every User_* action into a no-op that returns false.
bool Usable(const Control_State* c) { return c && c->enabled && c->visible; }

}  // namespace

// ---- Display lists -------------------------------------------------------------------

void Display_List::Clear(Color c) {
  // Each Display_List call only appends one Draw_Op, in call order. Nothing is drawn until the
  // list is given to Panel_Draw.
  Draw_Op op;
  op.type = Draw_Op::Type::Clear;
  op.color = c;
  ops.push_back(std::move(op));
}
void Display_List::Line(float x0, float y0, float x1, float y1, Color c, float width, bool dashed) {
  Draw_Op op;
  op.type = Draw_Op::Type::Line;
  op.x0 = x0, op.y0 = y0, op.x1 = x1, op.y1 = y1, op.color = c, op.width = width, op.dashed = dashed;
  ops.push_back(std::move(op));
}
void Display_List::Fill_Rect(float x0, float y0, float x1, float y1, Color c) {
  Draw_Op op;
  op.type = Draw_Op::Type::Fill_Rect;
  op.x0 = x0, op.y0 = y0, op.x1 = x1, op.y1 = y1, op.color = c;
  ops.push_back(std::move(op));
}
void Display_List::Frame_Rect(float x0, float y0, float x1, float y1, Color c, float width) {
  Draw_Op op;
  op.type = Draw_Op::Type::Frame_Rect;
  op.x0 = x0, op.y0 = y0, op.x1 = x1, op.y1 = y1, op.color = c, op.width = width;
  ops.push_back(std::move(op));
}
void Display_List::Gradient_Rect(float x0, float y0, float x1, float y1, Color c0, Color c1) {
  Draw_Op op;
  op.type = Draw_Op::Type::Gradient_Rect;
  op.x0 = x0, op.y0 = y0, op.x1 = x1, op.y1 = y1, op.color = c0, op.color2 = c1;
  ops.push_back(std::move(op));
}
void Display_List::Text(float x0, float y0, float x1, float y1, const std::string& text,
                        const Font& font, Color c, Align h, Align v) {
  Draw_Op op;
  op.type = Draw_Op::Type::Text;
  op.x0 = x0, op.y0 = y0, op.x1 = x1, op.y1 = y1, op.text = text, op.font = font, op.color = c;
  op.h_align = h, op.v_align = v;
  ops.push_back(std::move(op));
}

// Only the title, size and controls are copied. Every other Window_Spec field, `resizable` among
// them, keeps its default.
Window_Spec Spec_Of(const Dialog_Layout& layout) {
  Window_Spec s;
  s.title = layout.title;
  s.width = layout.width;
  s.height = layout.height;
  s.controls = layout.controls;
  return s;
}

// ---- Windows -----------------------------------------------------------------------------

namespace {
// The caller holds g_mutex. Ids come from an increasing counter and are never reused, so a handle
// to a closed window never reaches a newer one.
Window Open_Locked(const Window_Spec& spec, Handler handler, Window owner, bool modal) {
  auto ws = std::make_shared<Window_State>();
  ws->id = g_next_window++;
  ws->owner = owner;
  ws->spec = spec;
  ws->handler = std::move(handler);
  ws->title = spec.title;
  ws->width = spec.width;
  ws->height = spec.height;
  ws->modal = modal;
  for (const auto& c : spec.controls) Add_Control_Locked(*ws, c);
  g_windows[ws->id] = ws;
  return ws->id;
}
}  // namespace

// The backend is told only after the model is complete and the lock is released, so it can read
// the new window with the snapshot functions.
Window Window_Open(const Window_Spec& spec, Handler handler, Window owner) {
  Window w;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    w = Open_Locked(spec, std::move(handler), owner, false);
  }
  Current_Backend().Window_Opened(w);
  return w;
}

// Runs a modal window and returns the code given to Dialog_End. It returns -1 if the window went
// away any other way. The window is closed before this returns.
int Dialog_Run(const Window_Spec& spec, Handler handler, Window owner) {
  Window w;
  Handler init;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A copy is kept because `handler` moves into the window. The copy is then used to send Init
    // directly on the calling thread, without Deliver.
    init = handler;
    w = Open_Locked(spec, std::move(handler), owner, true);
  }
  // Set up before the backend builds the view, which then shows it whole.
  if (init) {
    Event e;
    e.type = Event_Type::Init;
    e.window = w;
    init(e);
  }
  Current_Backend().Window_Opened(w);
  // The predicate takes g_mutex itself, so Run_Modal has to call it with the lock free. It becomes
  // true once the window is gone or has been ended.
  Current_Backend().Run_Modal(w, [w] {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto ws = Find(w);
    return !ws || ws->ended;
  });
  // Stays -1 when the window was closed without Dialog_End. The `ended` check tells the two cases
  // apart.
  int result = -1;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto ws = Find(w);
    if (ws && ws->ended) result = ws->result;
  }
  Window_Close(w);
  return result;
}

// Only marks the dialog. The window is closed by Dialog_Run after Run_Modal sees `ended`. A second
// call before that overwrites the result, and a call for an unknown window does nothing.
void Dialog_End(Window dialog, int result) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto ws = Find(dialog);
    if (!ws) return;
    ws->ended = true;
    ws->result = result;
  }
  // Both the UI side and the backend are woken, so the modal loop checks its predicate again
  // rather than waiting for some other event.
  detail::Notify_UI();
  Current_Backend().Wake();
}

void Window_Close(Window window) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The backend hears of a window only once. A second close, or a close of an unknown window,
    // returns here.
    if (!g_windows.erase(window)) return;
  }
  Current_Backend().Window_Closed(window);
}

bool Window_Exists(Window window) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Find(window) != nullptr;
}

void Window_Set_Title(Window window, const std::string& title) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto ws = Find(window);
    if (!ws) return;
    ws->title = title;
  }
  Current_Backend().Window_Changed(window, Change::Title);
}

// Unknown windows read as empty, (0, 0), or false in the getters below.
std::string Window_Title(Window window) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto ws = Find(window);
  return ws ? ws->title : std::string();
}

// Changes the model and tells the backend to follow. User_Resize instead records a size the widget
// already has and sends a Resized event.
void Window_Resize(Window window, int width, int height) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto ws = Find(window);
    if (!ws) return;
    ws->width = width;
    ws->height = height;
  }
  Current_Backend().Window_Changed(window, Change::Size);
}

std::pair<int, int> Window_Size(Window window) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto ws = Find(window);
  return ws ? std::make_pair(ws->width, ws->height) : std::make_pair(0, 0);
}

void Window_Set_Fullscreen(Window window, bool on) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto ws = Find(window);
    if (!ws) return;
    ws->fullscreen = on;
  }
  Current_Backend().Window_Changed(window, Change::Fullscreen);
}

bool Window_Fullscreen(Window window) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto ws = Find(window);
  return ws && ws->fullscreen;
}

void Window_Show(Window window, bool visible) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto ws = Find(window);
    if (!ws) return;
    ws->visible = visible;
  }
  Current_Backend().Window_Changed(window, Change::Shown);
}

bool Window_Visible(Window window) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto ws = Find(window);
  return ws && ws->visible;
}

// ---- Controls ------------------------------------------------------------------------------

bool Control_Add(Window window, const Control_Spec& spec) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto ws = Find(window);
    if (!ws) return false;
    // Re-adding an id replaces the control's state. The backend is then told through Control_Added
    // for the id either way.
    Add_Control_Locked(*ws, spec);
  }
  Current_Backend().Control_Added(window, spec.id);
  return true;
}

bool Control_Exists(Window window, int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Find_Control(window, id) != nullptr;
}

// Kind::Static is also the answer for a missing control, so callers cannot tell the two apart with
// this function alone.
Kind Control_Kind(Window window, int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto c = Find_Control(window, id);
  return c ? c->spec.kind : Kind::Static;
}

void Control_Set_Text(Window window, int id, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!c) return;
    // The whole text is replaced, so a text log's styled runs are dropped and the first shown line
    // goes back to 0.
    c->spec.text = text;
    c->runs.clear();
    c->scroll_line = 0;
  }
  Changed(window, id, Change::Text);
}

std::string Control_Text(Window window, int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto c = Find_Control(window, id);
  if (!c) return {};
  // For a combo or list with a valid selection and no text of its own, returns the selected item.
  // Example: items {"a", "b"} with value 1 and empty text give "b". A combo's typed text wins
  // until a selection clears it.
  if ((c->spec.kind == Kind::Combo || c->spec.kind == Kind::List) && c->value >= 0 && c->value < static_cast<int>(c->items.size()) &&
      c->spec.text.empty()) {
    return c->items[c->value];
  }
  return c->spec.text;
}

namespace {
// Sets a value as the control keeps it; for radios clears the rest of the group.
void Set_Value_Locked(Window window, Control_State* c, int value, std::vector<int>* touched) {
  // The caller holds g_mutex. Values are normalised per kind, and `touched` collects the other
  // controls whose value changed.
  switch (c->spec.kind) {
    case Kind::Check:
      // Any nonzero value checks the box.
      c->value = value ? 1 : 0;
      break;
    case Kind::Radio: {
      c->value = value ? 1 : 0;
      // Only switching a radio on affects its group. Switching it off clears this radio alone.
      if (c->value) {
        // The window exists, since `c` came from Find_Control on the same window under the same
        // lock. `self` is found because `order` holds every control id.
        auto ws = Find(window);
        auto& order = ws->order;
        auto self = std::find(order.begin(), order.end(), c->spec.id);
        // The group runs from the nearest Style_Group radio up to the next one.
        auto first = self;
        // Walks back until it reaches the nearest Style_Group radio, a non-radio, or the start.
        // Example: with order [static S, radio A, radio B] and B clicked, `first` ends on S, and
        // the forward walk then clears A.
        while (first != order.begin()) {
          const auto& fc = ws->controls[*first];
          if (fc.spec.kind != Kind::Radio || (fc.spec.style & Style_Group)) break;
          --first;
        }
        // Walks forward from the group start. It stops at the next non-radio or the next
        // Style_Group radio, but never on `first` itself, which may be the group head.
        for (auto it = first; it != order.end(); ++it) {
          auto& other = ws->controls[*it];
          if (it != first && (other.spec.kind != Kind::Radio || (other.spec.style & Style_Group))) break;
          if (other.spec.kind == Kind::Radio && *it != c->spec.id && other.value) {
            other.value = 0;
            // Only radios that were actually on are recorded. The caller tells the backend about
            // each one after unlocking.
            if (touched) touched->push_back(*it);
          }
        }
      }
      break;
    }
    // An index out of range means no selection. The typed text is cleared so Control_Text reports
    // the chosen item.
    case Kind::Combo:
      c->value = (value >= 0 && value < static_cast<int>(c->items.size())) ? value : -1;
      c->spec.text.clear();
      break;
    case Kind::List:
      c->value = (value >= 0 && value < static_cast<int>(c->items.size())) ? value : -1;
      break;
    case Kind::Trackbar:
    case Kind::Scroll_Bar:
    case Kind::Progress_Bar:
      // std::clamp needs hi ≥ lo, which the std::max guarantees. Example: with a range of 0 to
      // 100, a value of 150 becomes 100 and a value of -3 becomes 0.
      c->value = std::clamp(value, c->minimum, std::max(c->minimum, c->maximum));
      break;
    default:
      c->value = value;
      break;
  }
}
}  // namespace

// The backend is told about this control first, then about each radio the change cleared.
void Control_Set_Value(Window window, int id, int value) {
  std::vector<int> touched;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!c) return;
    Set_Value_Locked(window, c, value, &touched);
  }
  Changed(window, id, Change::Value);
  for (int t : touched) Changed(window, t, Change::Value);
}

int Control_Value(Window window, int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto c = Find_Control(window, id);
  return c ? c->value : 0;
}

// A maximum below the minimum is raised to it, and the current value is clamped again. Example:
// minimum 50 and maximum 20 give the range 50 to 50, and the value becomes 50.
void Control_Set_Range(Window window, int id, int minimum, int maximum) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!c) return;
    c->minimum = minimum;
    c->maximum = std::max(minimum, maximum);
    c->value = std::clamp(c->value, c->minimum, c->maximum);
  }
  Changed(window, id, Change::Range);
}

std::pair<int, int> Control_Range(Window window, int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto c = Find_Control(window, id);
  return c ? std::make_pair(c->minimum, c->maximum) : std::make_pair(0, 0);
}

void Control_Enable(Window window, int id, bool enabled) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!c) return;
    c->enabled = enabled;
  }
  Changed(window, id, Change::Enabled);
}

bool Control_Enabled(Window window, int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto c = Find_Control(window, id);
  return c && c->enabled;
}

void Control_Show(Window window, int id, bool visible) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!c) return;
    c->visible = visible;
  }
  Changed(window, id, Change::Visible);
}

bool Control_Visible(Window window, int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto c = Find_Control(window, id);
  return c && c->visible;
}

void Control_Move(Window window, int id, int x, int y, int width, int height) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!c) return;
    c->spec.x = x, c->spec.y = y, c->spec.width = width, c->spec.height = height;
  }
  Changed(window, id, Change::Geometry);
}

Rect_I Control_Rect(Window window, int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto c = Find_Control(window, id);
  if (!c) return {};
  return Rect_I{c->spec.x, c->spec.y, c->spec.width, c->spec.height};
}

// Only an id present in the window is stored. The backend is then told through the control that
// now has focus.
void Control_Focus(Window window, int id) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto ws = Find(window);
    if (!ws || !ws->controls.count(id)) return;
    ws->focus = id;
  }
  Changed(window, id, Change::Focus);
}

void Control_Set_Colors(Window window, int id, int32_t text_rgb, int32_t back_rgb) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!c) return;
    c->text_rgb = text_rgb;
    c->back_rgb = back_rgb;
  }
  Changed(window, id, Change::Colors);
}

void Control_Set_Font(Window window, int id, const Font& font) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!c) return;
    c->font = font;
  }
  Changed(window, id, Change::Font);
}

void Control_Set_Max_Length(Window window, int id, int characters) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!c) return;
    // A negative limit becomes 0, meaning no limit. User_Edit applies the limit with
    // Cut_Characters.
    c->max_length = std::max(0, characters);
  }
  Changed(window, id, Change::Max_Length);
}

int Control_Max_Length(Window window, int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto c = Find_Control(window, id);
  return c ? c->max_length : 0;
}

namespace {
// Only multi-line edits take part in scroll lines and links. A null control simply fails the test.
bool Scrolls_Lines(const Control_State* c) {
  return c && c->spec.kind == Kind::Edit && (c->spec.style & Style_Multiline);
}
int Last_Line(const Control_State& c) {
  return static_cast<int>(std::count(c.spec.text.begin(), c.spec.text.end(), '\n'));
}
// Guarded by g_mutex. It starts at 1 because 0 means not linked.
int g_next_scroll_link = 1;

// Moves the edit and those linked with it; returns the ids whose line changed.
std::vector<int> Scroll_Group_Locked(Window window, int id, int line) {
  // The line is clamped first to this edit's last line, then to each member's own last line.
  // Example: A's last line is 9 and B's is 3; scrolling A to 7 sets A to 7 and B to 3. Only ids
  // whose line actually changed are returned.
  std::vector<int> moved;
  auto ws = Find(window);
  auto c = Find_Control(window, id);
  if (!ws || !Scrolls_Lines(c)) return moved;
  line = std::clamp(line, 0, Last_Line(*c));
  for (auto& [other_id, other] : ws->controls) {
    // The edit named by `id` is never skipped. Others are skipped unless it is linked and they
    // share its link number.
    if (other_id != id && (c->scroll_link == 0 || other.scroll_link != c->scroll_link)) continue;
    const int own = std::clamp(line, 0, Last_Line(other));
    if (other.scroll_line == own) continue;
    other.scroll_line = own;
    moved.push_back(other_id);
  }
  return moved;
}
}  // namespace

void Control_Link_Scroll(Window window, const std::vector<int>& ids) {
  std::vector<int> touched;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // One id, or none, gives link 0, which unlinks. Each call with two or more ids makes a new
    // group number. Edits named in an earlier call keep their old group unless they are named
    // again.
    const int link = ids.size() > 1 ? g_next_scroll_link++ : 0;
    bool first = true;
    for (int id : ids) {
      auto c = Find_Control(window, id);
      // Ids that are missing, or are not multi-line edits, are passed over. They do not use up the
      // scroll bar either.
      if (!Scrolls_Lines(c)) continue;
      c->scroll_link = link;
      c->scroll_bar = link == 0 || first;
      first = false;
      touched.push_back(id);
    }
  }
  for (int id : touched) Changed(window, id, Change::Scroll);
}

void Control_Set_Scroll_Line(Window window, int id, int line) {
  std::vector<int> moved;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    moved = Scroll_Group_Locked(window, id, line);
  }
  for (int m : moved) Changed(window, m, Change::Scroll);
}

int Control_Scroll_Line(Window window, int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto c = Find_Control(window, id);
  return c ? c->scroll_line : 0;
}

// The selection survives only if its index still exists. Example: value 4 with five items becomes
// -1 once three items are set. The combo's typed text is left untouched.
void Combo_Set_Items(Window window, int id, const std::vector<std::string>& items) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!c) return;
    c->items = items;
    if (c->value >= static_cast<int>(items.size())) c->value = -1;
  }
  Changed(window, id, Change::Items);
}

// Appending never moves the selection.
void Combo_Add(Window window, int id, const std::string& item) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!c) return;
    c->items.push_back(item);
  }
  Changed(window, id, Change::Items);
}

std::vector<std::string> Combo_Items(Window window, int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto c = Find_Control(window, id);
  return c ? c->items : std::vector<std::string>{};
}

void Log_Append(Window window, int id, const std::string& text, Text_Style style) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!c) return;
    // The appended text also goes into the plain text, so Control_Text returns the whole log.
    // `runs` keeps each piece with its style.
    c->spec.text += text;
    c->runs.emplace_back(text, style);
  }
  Changed(window, id, Change::Log);
}

void Log_Clear(Window window, int id) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!c) return;
    c->spec.text.clear();
    c->runs.clear();
  }
  Changed(window, id, Change::Log);
}

void Status_Set_Parts(Window window, int id, const std::vector<int>& right_edges) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    // An empty edge list is ignored, so a status bar always keeps at least one part.
    if (!c || right_edges.empty()) return;
    c->part_edges = right_edges;
    // Texts of parts that remain are kept, new parts start empty, and texts past the new count are
    // dropped.
    c->part_texts.resize(right_edges.size());
  }
  Changed(window, id, Change::Status);
}

void Status_Set_Text(Window window, int id, int part, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    // A part out of range is ignored here and reads back as empty in Status_Text.
    if (!c || part < 0 || part >= static_cast<int>(c->part_texts.size())) return;
    c->part_texts[part] = text;
  }
  Changed(window, id, Change::Status);
}

std::string Status_Text(Window window, int id, int part) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto c = Find_Control(window, id);
  if (!c || part < 0 || part >= static_cast<int>(c->part_texts.size())) return {};
  return c->part_texts[part];
}

void Toolbar_Set_Buttons(Window window, int id, const std::vector<Toolbar_Button>& buttons) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!c) return;
    c->buttons = buttons;
    c->button_start_images.clear();
    // These start images are recorded so that Control_Snapshot can later show a greyed button's
    // original picture.
    for (const auto& b : buttons) c->button_start_images.push_back(b.image);
  }
  Changed(window, id, Change::Toolbar);
}

void Toolbar_Set_Image(Window window, int id, int command, int image) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!c) return;
    for (auto& b : c->buttons) {
      // Every button carrying the command is changed. The start images stay as Toolbar_Set_Buttons
      // recorded them.
      if (b.command == command) b.image = image;
    }
  }
  Changed(window, id, Change::Toolbar);
}

void Toolbar_Set_Tip(Window window, int id, int command, const std::string& tip) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!c) return;
    // Tips are keyed by command, not by position, so they outlive a later Toolbar_Set_Buttons.
    c->button_tips[command] = tip;
  }
  Changed(window, id, Change::Toolbar);
}

std::string Toolbar_Tip(Window window, int id, int command) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto c = Find_Control(window, id);
  if (!c) return {};
  auto it = c->button_tips.find(command);
  return it == c->button_tips.end() ? std::string() : it->second;
}

void Toolbar_Enable(Window window, int id, int command, bool enabled) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!c) return;
    for (auto& b : c->buttons) {
      if (b.command == command) b.enabled = enabled;
    }
  }
  Changed(window, id, Change::Toolbar);
}

std::optional<Toolbar_Button> Toolbar_Button_Of(Window window, int id, int command) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto c = Find_Control(window, id);
  if (!c) return std::nullopt;
  for (auto& b : c->buttons) {
    // Returns the first button with the command, by value, so the caller's copy does not follow
    // later changes.
    if (b.command == command) return b;
  }
  return std::nullopt;
}

// ---- Menus --------------------------------------------------------------------------------

void Menu_Attach(Window window, const Menu& menu) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto ws = Find(window);
    if (!ws) return;
    // The menu is copied. Menu_Check and Menu_Enable edit this copy, never the caller's menu.
    ws->menu = menu;
    ws->has_menu = true;
  }
  Current_Backend().Window_Changed(window, Change::Menu);
}

bool Menu_Has_Popup(Window window, int popup_index) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto ws = Find(window);
  return ws && ws->has_menu && popup_index >= 0 && popup_index < static_cast<int>(ws->menu.popups.size());
}

void Menu_Check(Window window, int command, bool checked) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto ws = Find(window);
    if (!ws) return;
    auto item = Find_Item(ws->menu, command);
    if (!item) return;
    item->checked = checked;
  }
  Current_Backend().Window_Changed(window, Change::Menu);
}

bool Menu_Checked(Window window, int command) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto ws = Find(window);
  if (!ws) return false;
  auto item = Find_Item(ws->menu, command);
  return item && item->checked;
}

void Menu_Enable(Window window, int command, bool enabled) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto ws = Find(window);
    if (!ws) return;
    auto item = Find_Item(ws->menu, command);
    if (!item) return;
    item->enabled = enabled;
  }
  Current_Backend().Window_Changed(window, Change::Menu);
}

bool Menu_Enabled(Window window, int command) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto ws = Find(window);
  if (!ws) return false;
  auto item = Find_Item(ws->menu, command);
  return item && item->enabled;
}

void Menu_Show_Popup(Window window, int popup_index, int x, int y) {
  // The index is checked under the lock first. The backend is called afterwards, with the lock
  // free.
  if (!Menu_Has_Popup(window, popup_index)) return;
  Current_Backend().Show_Popup(window, popup_index, x, y);
}

void Accelerators_Attach(Window window, const Accelerator_Table& table) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto ws = Find(window);
    if (!ws) return;
    // The table is copied. User_Key matches key presses against this copy.
    ws->accelerators = table;
    ws->has_accelerators = true;
  }
  Current_Backend().Window_Changed(window, Change::Accelerators);
}

// ---- Panels and video -------------------------------------------------------------------------

void Panel_Draw(Window window, int id, Display_List list) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!c) return;
    // The list replaces the whole previous content rather than adding to it.
    c->panel = std::move(list);
  }
  Changed(window, id, Change::Panel);
}

Display_List Panel_Content(Window window, int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto c = Find_Control(window, id);
  // A copy is returned, so the caller can read it without holding the lock.
  return c ? c->panel : Display_List{};
}

namespace {

// The view's buffers, kept alive for a presentation or a paint that outlasts the view.
std::shared_ptr<Video_Buffers> Buffers_Of(Window window, int id) {
  // Only this short lookup uses g_mutex. Everything after it works through the buffers' own
  // mutexes, so a slow fill never blocks the window model.
  std::lock_guard<std::mutex> lock(g_mutex);
  auto c = Find_Control(window, id);
  return c ? c->video : nullptr;
}

}  // namespace

// Fills the back buffer with the caller's `fill`, compared against the newest frame, then makes it
// the newest. The changed rows are added up for the next hold. The backend is told only when
// something remains unseen.
void Video_Present_Compared(Window window, int id, int width, int height, Rect_F destination, bool smooth,
                            uint64_t layout, Video_Fill_Compared fill, void* context) {
  // No fill and empty sizes are ignored, and so are controls that are not video views.
  if (!fill || width <= 0 || height <= 0) return;
  const std::shared_ptr<Video_Buffers> buffers = Buffers_Of(window, id);
  if (!buffers) return;
  Video_Buffers& b = *buffers;
  bool changed = false;
  {
    std::lock_guard<std::mutex> writing(b.writer);
    Video_Slot& slot = b.slots[b.back];
    // Sized once: the same frame size comes back every time.
    const size_t size = static_cast<size_t>(width) * height;
    // A buffer of another size has unknown contents. Its layout is reset and all its rows are
    // marked as differing.
    if (slot.pixels.size() != size) {
      slot.pixels.resize(size);
      slot.layout = 0;
      slot.differ_top = 0;
      slot.differ_bottom = height;
    }
    // Only this writer writes pixels: the newest frame stays as it is while it is compared.
    int newest = 0;
    {
      std::lock_guard<std::mutex> lock(b.lock);
      newest = b.Newest_Index();
    }
    // The newest slot is read without `lock`. This writer holds `writer` and writes only `back`,
    // which is never the newest.
    const Video_Slot& previous = b.slots[newest];
    // A change of size, smoothing or destination makes the whole frame count as changed, with
    // nothing to compare against. The destination is compared byte for byte.
    const bool place = previous.width != width || previous.height != height || previous.smooth != smooth ||
                       std::memcmp(&previous.destination, &destination, sizeof destination) != 0;
    Video_Fill_Job job;
    job.pixels = slot.pixels.data();
    job.pixels_layout = slot.layout;
    // A null `newest` tells the fill that no comparison is possible, so it must write every row.
    job.newest = place ? nullptr : previous.pixels.data();
    job.newest_layout = previous.layout;
    // The rows where this buffer's old pixels may differ from the newest frame, capped at the
    // frame height. With `place`, that is every row.
    job.pixels_differ = place ? Video_Rows{0, height} : Video_Rows{slot.differ_top, std::min(slot.differ_bottom, height)};
    const Video_Rows rows = fill(job, context);
    slot.width = width;
    slot.height = height;
    slot.destination = destination;
    slot.smooth = smooth;
    slot.layout = layout;
    // Trust in the fill's rows is limited by clamping them to the frame, with `bottom` no lower
    // than `top`. Example: with height 240, {-5, 300} becomes {0, 240}, and {100, 50} becomes the
    // empty range {100, 100}.
    const int top = place ? 0 : std::clamp(rows.top, 0, height);
    const int bottom = place ? height : std::clamp(rows.bottom, top, height);
    // This buffer becomes the newest; the others differ from it where they differed from
    // the one before, and where it changed.
    slot.differ_top = slot.differ_bottom = 0;
    // The other buffers widen their differ range to cover the rows just changed. Example: {10, 20}
    // plus a change at {50, 60} becomes {10, 60}, and an empty {0, 0} becomes {50, 60}. An empty
    // change leaves them alone.
    for (Video_Slot& other : b.slots) {
      if (&other == &slot || bottom <= top) continue;
      if (other.differ_bottom > other.differ_top) {
        other.differ_top = std::min(other.differ_top, top);
        other.differ_bottom = std::max(other.differ_bottom, bottom);
      } else {
        other.differ_top = top;
        other.differ_bottom = bottom;
      }
    }
    std::lock_guard<std::mutex> lock(b.lock);
    slot.count = ++b.count;
    // The frame just written becomes `ready`. The old `ready` becomes the next `back`, and `front`
    // stays with the widget.
    std::swap(b.back, b.ready);
    b.fresh = true;
    // Changes add up until the next hold takes them. A change of place stays set until then.
    if (place) {
      b.changed_place = true;
    } else if (bottom > top) {
      if (b.changed_bottom > b.changed_top) {
        b.changed_top = std::min(b.changed_top, top);
        b.changed_bottom = std::max(b.changed_bottom, bottom);
      } else {
        b.changed_top = top;
        b.changed_bottom = bottom;
      }
    }
    // Counts everything not yet held, not just this frame. An unchanged frame still leads to a
    // notification while an earlier change is pending.
    changed = b.changed_place || b.changed_bottom > b.changed_top;
  }
  // A frame equal to the one on show needs no redraw.
  if (changed) Changed(window, id, Change::Video);
}

// Layout 0 is always passed, so the fill gets no layout hint.
void Video_Present_In_Place(Window window, int id, int width, int height, Rect_F destination, bool smooth,
                            Video_Fill fill, void* context) {
  // Example of the row trim below: with height 100 and rows 0 to 9 and 60 to 99 equal, the result
  // is {10, 60}. An identical frame gives the empty range {100, 100}.
  if (!fill) return;
  // The whole frame is written, then compared with the newest row by row from both ends.
  Video_Present_Compared(window, id, width, height, destination, smooth, 0, [&](const Video_Fill_Job& job) {
    fill(job.pixels, context);
    // Without a newest frame to compare with, every row counts as changed.
    Video_Rows rows{0, height};
    if (job.newest == nullptr) return rows;
    const size_t row_bytes = static_cast<size_t>(width) * sizeof(uint32_t);
    const auto same_row = [&](int y) {
      const size_t at = static_cast<size_t>(y) * width;
      return std::memcmp(job.newest + at, job.pixels + at, row_bytes) == 0;
    };
    while (rows.top < height && same_row(rows.top)) ++rows.top;
    while (rows.bottom > rows.top && same_row(rows.bottom - 1)) --rows.bottom;
    return rows;
  });
}

void Video_Present(Window window, int id, const uint32_t* pixels, int width, int height, int stride,
                   Rect_F destination, bool smooth) {
  // The stride is counted in pixels and must be at least the width. Example: with stride 320 and
  // width 300, the last 20 pixels of each source row are skipped.
  if (!pixels || width <= 0 || height <= 0 || stride < width) return;
  Video_Present_In_Place(window, id, width, height, destination, smooth, [&](uint32_t* out) {
    for (int y = 0; y < height; ++y) {
      const uint32_t* from = pixels + static_cast<size_t>(y) * stride;
      uint32_t* to = out + static_cast<size_t>(y) * width;
      // The top byte is forced to FF in the buffer. Video_Copy_Last_Frame masks it off again when
      // copying out.
      for (int x = 0; x < width; ++x) to[x] = from[x] | 0xFF000000u;
    }
  });
}

Video_Frame Video_Last_Frame(Window window, int id) {
  Video_Frame f;
  // A view that is missing or gone leaves `f` cleared to an empty frame.
  Video_Copy_Last_Frame(window, id, f);
  return f;
}

bool Video_Copy_Last_Frame(Window window, int id, Video_Frame& out) {
  const std::shared_ptr<Video_Buffers> buffers = Buffers_Of(window, id);
  if (!buffers) {
    out.pixels.clear();
    out.width = out.height = 0;
    return false;
  }
  // Copies the newest frame, which may be newer than the one on show. Holding `lock` only delays a
  // swap, never a fill, because the newest slot is never the one being written.
  std::lock_guard<std::mutex> lock(buffers->lock);
  const Video_Slot& f = buffers->Newest();
  out.pixels.resize(f.pixels.size());
  for (size_t i = 0; i < f.pixels.size(); ++i) out.pixels[i] = f.pixels[i] & 0xFFFFFFu;
  out.width = f.width;
  out.height = f.height;
  out.destination = f.destination;
  out.smooth = f.smooth;
  out.count = f.count;
  return true;
}

// If a newer frame is waiting, it becomes `front`, and the rows changed since the last hold are
// reported and reset. Otherwise the same frame is returned with no change reported. `pixels` stays
// valid until the next hold on this view, and `keep` keeps the buffers alive that long.
bool Video_Hold_Newest_Frame(Window window, int id, Video_Frame_Ref& out) {
  const std::shared_ptr<Video_Buffers> buffers = Buffers_Of(window, id);
  out = Video_Frame_Ref{};
  if (!buffers) return false;
  Video_Buffers& b = *buffers;
  std::lock_guard<std::mutex> lock(b.lock);
  if (b.fresh) {
    std::swap(b.front, b.ready);
    b.fresh = false;
    out.changed_place = b.changed_place;
    out.changed_top = b.changed_place ? 0 : b.changed_top;
    // When the frame moved or was resized, the change covers the full height of the frame now
    // held.
    out.changed_bottom = b.changed_place ? b.slots[b.front].height : b.changed_bottom;
    b.changed_place = false;
    b.changed_top = b.changed_bottom = 0;
  }
  const Video_Slot& f = b.slots[b.front];
  // Before the first presentation `front` is empty, so there is nothing to hold.
  if (f.width == 0) return false;
  // The writer only ever fills `back`: this buffer stays as it is until the next hold.
  out.pixels = f.pixels.data();
  out.width = f.width;
  out.height = f.height;
  out.destination = f.destination;
  out.smooth = f.smooth;
  out.count = f.count;
  out.keep = buffers;
  return true;
}

// Looks at what the next hold would report, without swapping anything. Returns false when no new
// frame is waiting, or when the new frames changed no rows.
bool Video_Pending_Change(Window window, int id, Video_Change& out) {
  const std::shared_ptr<Video_Buffers> buffers = Buffers_Of(window, id);
  out = Video_Change{};
  if (!buffers) return false;
  std::lock_guard<std::mutex> lock(buffers->lock);
  const Video_Buffers& b = *buffers;
  if (!b.fresh) return false;
  out.place = b.changed_place;
  out.top = b.changed_place ? 0 : b.changed_top;
  out.bottom = b.changed_place ? b.slots[b.ready].height : b.changed_bottom;
  return out.place || out.bottom > out.top;
}

// ---- Boxes and file dialogs ---------------------------------------------------------------------

Box_Result Message_Box(Window owner, const std::string& text, const std::string& caption, Box_Icon icon,
                       Box_Buttons buttons) {
  Box_Result r = Box_Result::Cancel;
  // The lambda captures the locals by reference, so this relies on Run_On_UI having run it by the
  // time it returns. `r` keeps Cancel otherwise.
  Run_On_UI([&] { r = Current_Backend().Message_Box(owner, text, caption, icon, buttons); });
  return r;
}

std::optional<std::filesystem::path> Open_File_Dialog(Window owner, const File_Dialog_Spec& spec) {
  std::optional<std::filesystem::path> r;
  Run_On_UI([&] { r = Current_Backend().File_Dialog(owner, spec, false); });
  return r;
}

std::optional<std::filesystem::path> Save_File_Dialog(Window owner, const File_Dialog_Spec& spec) {
  std::optional<std::filesystem::path> r;
  Run_On_UI([&] {
    r = Current_Backend().File_Dialog(owner, spec, true);
    // The default extension is added only when the chosen name has none. Example: with "txt",
    // "notes" becomes "notes.txt" and "notes.md" stays as it is.
    if (r && !spec.default_extension.empty() && !r->has_extension()) {
      r->replace_extension(spec.default_extension);
    }
  });
  return r;
}

// ---- User actions -----------------------------------------------------------------------------------

namespace detail {

// Every window is dropped from the model at once, and the backend is then told of each, outside
// the lock. No Close events reach the handlers.
void Reset_Windows() {
  std::vector<Window> gone;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [w, ws] : g_windows) gone.push_back(w);
    g_windows.clear();
  }
  for (Window w : gone) Current_Backend().Window_Closed(w);
}

// For views: a snapshot of the model under the lock.
bool Window_Snapshot(Window window, Window_View& out) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto ws = Find(window);
  if (!ws) return false;
  out.owner = ws->owner;
  out.title = ws->title;
  out.width = ws->width;
  out.height = ws->height;
  out.visible = ws->visible;
  out.fullscreen = ws->fullscreen;
  out.modal = ws->modal;
  out.resizable = ws->spec.resizable;
  out.has_menu = ws->has_menu;
  // The menu is copied only when one is attached. Otherwise `out.menu` keeps whatever it held
  // before.
  if (ws->has_menu) out.menu = ws->menu;
  out.focus = ws->focus;
  return true;
}

bool Control_Snapshot(Window window, int id, Control_View& out) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto c = Find_Control(window, id);
  if (!c) return false;
  out.spec = c->spec;
  out.enabled = c->enabled;
  out.visible = c->visible;
  out.value = c->value;
  out.minimum = c->minimum;
  out.maximum = c->maximum;
  out.items = c->items;
  out.runs = c->runs;
  out.part_edges = c->part_edges;
  out.part_texts = c->part_texts;
  out.buttons = c->buttons;
  out.button_pictures.clear();
  out.button_tips.clear();
  // Tips and pictures are built in step with `buttons`, one entry per button. Example: a button
  // greyed to Toolbar_Greyed_Image whose start image was 7 is shown with picture 7.
  for (size_t i = 0; i < c->buttons.size(); ++i) {
    auto tip = c->button_tips.find(c->buttons[i].command);
    out.button_tips.push_back(tip == c->button_tips.end() ? std::string() : tip->second);
    const int image = c->buttons[i].image;
    out.button_pictures.push_back(image == Toolbar_Greyed_Image && i < c->button_start_images.size()
                                      ? c->button_start_images[i]
                                      : image);
  }
  out.text_rgb = c->text_rgb;
  out.back_rgb = c->back_rgb;
  out.font = c->font;
  out.max_length = c->max_length;
  out.scroll_line = c->scroll_line;
  out.scroll_link = c->scroll_link;
  out.scroll_bar = c->scroll_bar;
  return true;
}

std::vector<int> Control_Ids(Window window) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto ws = Find(window);
  // Ids come back in creation order, the order radio grouping and default-button search use.
  return ws ? ws->order : std::vector<int>{};
}

bool User_Click(Window window, int id) {
  Event e;
  std::vector<int> touched;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!Usable(c)) return false;
    // Only buttons, checks, radios, statics and pictures answer a click, and only checks and
    // radios change their value. Any other kind returns false with no event.
    switch (c->spec.kind) {
      case Kind::Button:
        break;
      case Kind::Check:
        Set_Value_Locked(window, c, !c->value, &touched);
        break;
      case Kind::Radio:
        Set_Value_Locked(window, c, 1, &touched);
        break;
      case Kind::Static:
      case Kind::Picture:
        break;
      default:
        return false;
    }
    e.value = c->value;
  }
  // The kind is read again under a fresh lock. Only checks and radios need the backend told, since
  // their value changed.
  if (Control_Kind(window, id) == Kind::Check || Control_Kind(window, id) == Kind::Radio) {
    Changed(window, id, Change::Value);
    for (int t : touched) Changed(window, t, Change::Value);
  }
  // Every accepted click becomes a Command event whose value is the control's value after the
  // click.
  e.type = Event_Type::Command;
  e.window = window;
  e.control = id;
  Deliver(e);
  return true;
}

bool User_Select(Window window, int id, int index) {
  Event e;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    // Works for combos and lists only, and only with an index inside the items. For a combo, the
    // selection also clears the typed text.
    if (!Usable(c) || (c->spec.kind != Kind::Combo && c->spec.kind != Kind::List)) return false;
    if (index < 0 || index >= static_cast<int>(c->items.size())) return false;
    Set_Value_Locked(window, c, index, nullptr);
    e.value = index;
    e.text = c->items[index];
  }
  Changed(window, id, Change::Value);
  e.type = Event_Type::Changed;
  e.window = window;
  e.control = id;
  Deliver(e);
  return true;
}

// Lists only. The value is set as in User_Select, but the event is a Command rather than Changed.
bool User_Activate(Window window, int id, int index) {
  Event e;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!Usable(c) || c->spec.kind != Kind::List) return false;
    if (index < 0 || index >= static_cast<int>(c->items.size())) return false;
    Set_Value_Locked(window, c, index, nullptr);
    e.value = index;
    e.text = c->items[index];
  }
  Changed(window, id, Change::Value);
  e.type = Event_Type::Command;
  e.window = window;
  e.control = id;
  Deliver(e);
  return true;
}

bool User_Scroll(Window window, int id, int position) {
  Event e;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!Usable(c) || (c->spec.kind != Kind::Trackbar && c->spec.kind != Kind::Scroll_Bar)) return false;
    Set_Value_Locked(window, c, position, nullptr);
    // The event carries the value after clamping, which may differ from the position the backend
    // reported.
    e.value = c->value;
  }
  Changed(window, id, Change::Value);
  e.type = Event_Type::Changed;
  e.window = window;
  e.control = id;
  Deliver(e);
  return true;
}

// Sends no event. The return value says whether any edit in the group changed its line.
bool User_Scroll_Text(Window window, int id, int line) {
  std::vector<int> moved;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!Usable(c) || !Scrolls_Lines(c)) return false;
    moved = Scroll_Group_Locked(window, id, line);
  }
  // The edit the user moved shows its line already; the others follow.
  for (int m : moved) {
    if (m != id) Changed(window, m, Change::Scroll);
  }
  return !moved.empty();
}

bool User_Wheel(Window window, int id, int delta) {
  // A zero delta is refused, and so is any control without Style_Want_Wheel.
  if (delta == 0) return false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!Usable(c) || !(c->spec.style & Style_Want_Wheel)) return false;
  }
  Event e;
  e.type = Event_Type::Wheel;
  e.window = window;
  e.control = id;
  e.value = delta;
  Deliver(e);
  return true;
}

bool User_Edit(Window window, int id, const std::string& text) {
  Event e;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!Usable(c) || (c->spec.kind != Kind::Edit && c->spec.kind != Kind::Rich_Text && c->spec.kind != Kind::Combo))
      return false;
    // Read-only controls refuse the edit before the text is touched.
    if (c->spec.style & Style_Read_Only) return false;
    std::string t;
    // Hex filtering keeps only 0-9, a-f and A-F. The length cut comes after it and counts UTF-8
    // characters. Example: "12g4" with a limit of 2 becomes "12".
    if (c->spec.style & Style_Hex_Only) {
      for (char ch : text) {
        if (std::isxdigit(static_cast<unsigned char>(ch))) t.push_back(ch);
      }
    } else {
      t = text;
    }
    if (c->max_length > 0) t = Cut_Characters(t, static_cast<size_t>(c->max_length));
    c->spec.text = t;
    e.text = t;
  }
  // The stored text may differ from what the user typed, so the backend is told to show it.
  Changed(window, id, Change::Text);
  e.type = Event_Type::Text_Changed;
  e.window = window;
  e.control = id;
  Deliver(e);
  return true;
}

bool User_Edit_Key(Window window, int id, uint16_t vk) {
  Event e;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    if (!Usable(c) || c->spec.kind != Kind::Edit || !(c->spec.style & Style_Want_Keys)) return false;
    // Only Tab and Return commit, and only on edits styled with Style_Want_Keys. The Commit event
    // carries the edit's current text and the key.
    if (vk != Vk_Tab && vk != Vk_Return) return false;
    e.text = c->spec.text;
    e.value = vk;
  }
  e.type = Event_Type::Commit;
  e.window = window;
  e.control = id;
  Deliver(e);
  return true;
}

// Checks run in a fixed order. A matching accelerator comes first, then Escape in a dialog, then
// Return on a dialog's default button, and anything left becomes a Key event. A window counts as a
// dialog when it has an owner or is modal.
bool User_Key(Window window, const Key_Event& key, bool shift, bool ctrl, bool alt) {
  Event e;
  bool dialog = false;
  int default_button = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto ws = Find(window);
    if (!ws) return false;
    dialog = ws->owner != 0 || ws->modal;
    // The default button is the first usable Style_Default button in creation order, and only a
    // plain Return can reach it.
    if (dialog && key.vk == Vk_Return && !shift && !ctrl && !alt) {
      for (int id : ws->order) {
        auto it = ws->controls.find(id);
        if (it != ws->controls.end() && it->second.spec.kind == Kind::Button &&
            (it->second.spec.style & Style_Default) && Usable(&it->second)) {
          default_button = id;
          break;
        }
      }
    }
    if (key.pressed && ws->has_accelerators) {
      for (const auto& a : ws->accelerators.keys) {
        // An accelerator matches only when the key and all three modifiers match exactly, and only
        // on a press.
        if (a.vk == key.vk && a.shift == shift && a.ctrl == ctrl && a.alt == alt) {
          e.type = Event_Type::Command;
          e.window = window;
          e.control = a.command;
          break;
        }
      }
    }
  }
  // `e.window` is set only when an accelerator matched, because window ids start at 1. A repeated
  // key is swallowed without a second Command.
  if (e.window) {
    if (!key.repeat) Deliver(e);
    return true;
  }
  // In a dialog Escape does what the close box does, and Return presses the default
  // button; both keys are theirs alone, released as well.
  if (dialog && key.vk == Vk_Escape) {
    // Escape acts only on a first press, but a release or a repeat is still swallowed.
    if (key.pressed && !key.repeat) User_Close(window);
    return true;
  }
  if (default_button != 0) {
    if (key.pressed && !key.repeat) User_Click(window, default_button);
    return true;
  }
  e.type = Event_Type::Key;
  e.window = window;
  e.key = key;
  e.key.shift = shift;
  e.key.ctrl = ctrl;
  e.key.alt = alt;
  Deliver(e);
  return true;
}

bool User_Char(Window window, char32_t ch) {
  if (!Window_Exists(window)) return false;
  Event e;
  e.type = Event_Type::Char;
  e.window = window;
  // The value holds the character's code point.
  e.value = static_cast<int>(ch);
  Deliver(e);
  return true;
}

bool User_Menu(Window window, int command) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto ws = Find(window);
    // Requires an attached menu and an enabled item. The event's `control` carries the command,
    // not a control id.
    if (!ws || !ws->has_menu) return false;
    auto item = Find_Item(ws->menu, command);
    if (!item || !item->enabled) return false;
  }
  Event e;
  e.type = Event_Type::Command;
  e.window = window;
  e.control = command;
  Deliver(e);
  return true;
}

bool User_Toolbar(Window window, int toolbar_id, int command) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, toolbar_id);
    // A negative command is refused. Otherwise some enabled button with this command must exist on
    // the toolbar.
    if (!Usable(c) || command < 0) return false;
    bool found = false;
    for (auto& b : c->buttons) {
      if (b.command == command && b.enabled) found = true;
    }
    if (!found) return false;
  }
  Event e;
  e.type = Event_Type::Command;
  e.window = window;
  e.control = command;
  Deliver(e);
  return true;
}

bool User_Right_Click(Window window, int control, int x, int y) {
  // The control id is passed on as given and is not checked.
  if (!Window_Exists(window)) return false;
  Event e;
  e.type = Event_Type::Right_Click;
  e.window = window;
  e.control = control;
  e.x = x;
  e.y = y;
  Deliver(e);
  return true;
}

bool User_Drop(Window window, int id, const std::vector<std::filesystem::path>& files) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto c = Find_Control(window, id);
    // The control must be styled with Style_Accept_Files, and an empty file list is refused.
    if (!Usable(c) || !(c->spec.style & Style_Accept_Files) || files.empty()) return false;
  }
  Event e;
  e.type = Event_Type::Drop;
  e.window = window;
  e.control = id;
  e.files = files;
  Deliver(e);
  return true;
}

bool User_Close(Window window) {
  bool has_handler;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto ws = Find(window);
    if (!ws) return false;
    has_handler = static_cast<bool>(ws->handler);
  }
  // A window without a handler closes at once. Otherwise the handler gets a Close event and
  // decides for itself whether to call Window_Close.
  if (!has_handler) {
    Window_Close(window);
    return true;
  }
  Event e;
  e.type = Event_Type::Close;
  e.window = window;
  Deliver(e);
  return true;
}

bool User_Focus(Window window, bool in) {
  if (!Window_Exists(window)) return false;
  Event e;
  e.type = in ? Event_Type::Focus_In : Event_Type::Focus_Out;
  e.window = window;
  Deliver(e);
  return true;
}

bool User_Resize(Window window, int width, int height) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto ws = Find(window);
    if (!ws) return false;
    // The backend is not told, since the widget already has this size. The new width and height
    // travel in the event's x and y.
    ws->width = width;
    ws->height = height;
  }
  Event e;
  e.type = Event_Type::Resized;
  e.window = window;
  e.x = width;
  e.y = height;
  Deliver(e);
  return true;
}

bool User_Minimize(Window window, bool minimized) {
  if (!Window_Exists(window)) return false;
  Event e;
  e.type = minimized ? Event_Type::Minimized : Event_Type::Restored;
  e.window = window;
  Deliver(e);
  return true;
}

void Joysticks_Changed_Windows() {
  std::vector<Window> all;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [w, ws] : g_windows) all.push_back(w);
  }
  // The list of windows is taken first. A window closed before its event runs is skipped by
  // Deliver.
  for (Window w : all) {
    Event e;
    e.type = Event_Type::Joysticks_Changed;
    e.window = w;
    Deliver(e);
  }
}

}  // namespace detail
}  // namespace host
