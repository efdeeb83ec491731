// Windows and dialogs as a model of numbered controls, with menus, accelerators, a
// toolbar, a status bar, drawing panels, a video view, message boxes and file dialogs.
// Every function may be called from any thread: the model is updated at once and the
// backend's widgets follow on the UI thread. Handlers always run on the UI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/keys.h"

namespace host {

struct Menu;
struct Accelerator_Table;
struct Dialog_Layout;

using Window = int;  // 0 is no window

enum class Kind : uint8_t {
  Static, Picture, Button, Check, Radio, Combo, Edit, Rich_Text, Trackbar, Scroll_Bar,
  Progress_Bar, Group_Box, Drawing_Panel, Video_View, Status_Bar, Toolbar, Text_Log,
  // Read-only lines of text (its items); the user marks one (Changed, value = line) and
  // activates one with a double click or Return (Command, value = line).
  List,
};

// Style bits of a control.
enum : uint32_t {
  Style_Read_Only = 1u << 0,
  Style_Multiline = 1u << 1,
  Style_Vertical = 1u << 2,      // trackbar or scroll bar standing up
  Style_Group = 1u << 3,         // first radio button of a group
  Style_Hidden = 1u << 4,
  Style_Disabled = 1u << 5,
  Style_Default = 1u << 6,       // default button (Return)
  Style_Accept_Files = 1u << 7,  // files may be dropped on it
  Style_Want_Keys = 1u << 8,     // edit: Tab and Return commit the field
  Style_Hex_Only = 1u << 9,      // edit: only hexadecimal digits and Backspace pass
  Style_Want_Wheel = 1u << 10,   // multi-line edit or rich text: the wheel goes to the program
};

struct Control_Spec {
  int id = 0;
  Kind kind = Kind::Static;
  std::string text;
  int x = 0, y = 0, width = 0, height = 0;
  uint32_t style = 0;
};

struct Window_Spec {
  std::string title;
  int width = 0, height = 0;  // client size
  std::vector<Control_Spec> controls;
  bool resizable = false;
};
// The window description built from a dialog layout of the resources.
Window_Spec Spec_Of(const Dialog_Layout& layout);

enum class Event_Type : uint8_t {
  Command,       // button, check or radio clicked, menu item, toolbar button, accelerator
  Changed,       // combo selection, trackbar or scroll bar moved (value)
  Text_Changed,  // edit text changed by the user
  Commit,        // Tab or Return in an edit with Style_Want_Keys (text)
  Key,           // key pressed or released in the window (key)
  Char,          // character typed in the window (value = code point)
  Drop,          // files dropped on a control (files)
  Right_Click,   // right click on a control or a toolbar button (control, x, y)
  Focus_In,
  Focus_Out,
  Resized,       // client size (x, y)
  Minimized,
  Restored,
  Close,         // the user asks to close; the handler decides (Window_Close)
  Joysticks_Changed,
  Init,          // a dialog of Dialog_Run opened: set its controls up (before the user acts)
  // The mouse wheel turned over a control with Style_Want_Wheel (value = delta, 120 per
  // notch, less per event from a high-resolution wheel; positive away from the user). The
  // control does not scroll itself: the program decides.
  Wheel,
};

struct Event {
  Event_Type type = Event_Type::Command;
  Window window = 0;
  int control = 0;  // control id, or command id for menus and toolbars
  int value = 0;
  int x = 0, y = 0;
  std::string text;
  std::vector<std::filesystem::path> files;
  Key_Event key;
};
using Handler = std::function<void(const Event&)>;

// ---- Windows ---------------------------------------------------------------------
// Opens a top-level window (or a modeless dialog when an owner is given).
Window Window_Open(const Window_Spec& spec, Handler handler, Window owner = 0);
// Runs a modal dialog until Dialog_End; returns the value given to it. On the UI thread.
// The handler hears Init first, before the dialog is shown.
int Dialog_Run(const Window_Spec& spec, Handler handler, Window owner);
void Dialog_End(Window dialog, int result);
void Window_Close(Window window);
bool Window_Exists(Window window);
void Window_Set_Title(Window window, const std::string& title);
std::string Window_Title(Window window);
void Window_Resize(Window window, int width, int height);  // client size
std::pair<int, int> Window_Size(Window window);
void Window_Set_Fullscreen(Window window, bool on);
bool Window_Fullscreen(Window window);
void Window_Show(Window window, bool visible);
bool Window_Visible(Window window);

// ---- Controls ----------------------------------------------------------------------
bool Control_Add(Window window, const Control_Spec& spec);
bool Control_Exists(Window window, int id);
Kind Control_Kind(Window window, int id);
// A rich text or a text log given a text shows that text alone (appended runs are
// dropped), from its top.
void Control_Set_Text(Window window, int id, const std::string& text);
std::string Control_Text(Window window, int id);
// Check and radio: 0/1; combo and list: selected index (-1 none); trackbar, scroll and
// progress bars: position, clamped to the range.
void Control_Set_Value(Window window, int id, int value);
int Control_Value(Window window, int id);
void Control_Set_Range(Window window, int id, int minimum, int maximum);
std::pair<int, int> Control_Range(Window window, int id);
void Control_Enable(Window window, int id, bool enabled);
bool Control_Enabled(Window window, int id);
void Control_Show(Window window, int id, bool visible);
bool Control_Visible(Window window, int id);
void Control_Move(Window window, int id, int x, int y, int width, int height);
struct Rect_I { int x = 0, y = 0, width = 0, height = 0; };
Rect_I Control_Rect(Window window, int id);
void Control_Focus(Window window, int id);
// Text and background colours as 0xRRGGBB, -1 for the default.
void Control_Set_Colors(Window window, int id, int32_t text_rgb, int32_t back_rgb);
struct Font {
  std::string family = "DejaVu Sans";  // "Verdana" and "Consolas" map to DejaVu Sans (Mono)
  float size = 12;  // character height in pixels
  bool bold = false;
};
void Control_Set_Font(Window window, int id, const Font& font);
// An edit's longest text in characters (0: no limit); the user cannot type past it, and
// a longer text the user gives is cut. The program sets no longer text itself.
void Control_Set_Max_Length(Window window, int id, int characters);
int Control_Max_Length(Window window, int id);

// Multi-line edits that scroll together: when one moves (the user's wheel, keys or scroll
// bar, or Control_Set_Scroll_Line) the others show the same first line. The first edit of
// the list carries the vertical scroll bar, the others show none; linked edits do not wrap
// their lines, so that line n of each stays level. Linking a control again moves it to the
// new group; a list of one control unlinks it.
void Control_Link_Scroll(Window window, const std::vector<int>& ids);
// The first line a multi-line edit shows (0: its top), kept between 0 and its last line;
// setting it moves the edits linked with it as well. A new text starts at line 0. (A
// screen shows fewer lines past the end when the text's end is already in view.)
void Control_Set_Scroll_Line(Window window, int id, int line);
int Control_Scroll_Line(Window window, int id);

// Items of a combo or a list (a list keeps its scroll position when they are replaced).
void Combo_Set_Items(Window window, int id, const std::vector<std::string>& items);
void Combo_Add(Window window, int id, const std::string& item);
std::vector<std::string> Combo_Items(Window window, int id);

// Text log and rich text: append at the end (and scroll there), clear, read back.
struct Text_Style {
  bool bold = false;
  int32_t rgb = -1;  // -1: the control's text colour
};
void Log_Append(Window window, int id, const std::string& text, Text_Style style = {});
void Log_Clear(Window window, int id);

// Status bar parts by right edge; -1 reaches the window edge and ends a row: the parts
// after it make a second row below (the rows share the bar's height evenly). Parts are
// numbered across the rows in order.
void Status_Set_Parts(Window window, int id, const std::vector<int>& right_edges);
void Status_Set_Text(Window window, int id, int part, const std::string& text);
std::string Status_Text(Window window, int id, int part);

// Toolbar buttons carry a command id (-1 for a placeholder), an image index into the
// toolbar strip of the resources and a tip shown while the mouse rests on them. A
// disabled button is drawn greyed; one given the strip's greyed image
// (Toolbar_Greyed_Image) shows the picture it was set up with, greyed.
struct Toolbar_Button {
  int command = -1;
  int image = 0;
  bool enabled = true;
};
void Toolbar_Set_Buttons(Window window, int id, const std::vector<Toolbar_Button>& buttons);
void Toolbar_Set_Image(Window window, int id, int command, int image);
void Toolbar_Set_Tip(Window window, int id, int command, const std::string& tip);
std::string Toolbar_Tip(Window window, int id, int command);
void Toolbar_Enable(Window window, int id, int command, bool enabled);
std::optional<Toolbar_Button> Toolbar_Button_Of(Window window, int id, int command);

// ---- Menus and accelerators ---------------------------------------------------------
void Menu_Attach(Window window, const Menu& menu);
bool Menu_Has_Popup(Window window, int popup_index);
// Tick and enable state of an item by command id (first match in the bar).
void Menu_Check(Window window, int command, bool checked);
bool Menu_Checked(Window window, int command);
void Menu_Enable(Window window, int command, bool enabled);
bool Menu_Enabled(Window window, int command);
// Shows popup n of the bar as a context menu at a client position; the choice arrives
// as a Command event.
void Menu_Show_Popup(Window window, int popup_index, int x, int y);
// Keys of the table become Command events and do not reach the Key events.
void Accelerators_Attach(Window window, const Accelerator_Table& table);

// ---- Drawing panels -----------------------------------------------------------------
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
};
enum class Align : uint8_t { Leading, Center, Trailing };
struct Draw_Op {
  enum class Type : uint8_t { Clear, Line, Fill_Rect, Frame_Rect, Gradient_Rect, Text } type = Type::Clear;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Color color, color2;  // color2: the gradient's end colour (at x1, y1)
  float width = 1;
  bool dashed = false;  // one unit on, one unit off
  std::string text;
  Font font;
  Align h_align = Align::Leading, v_align = Align::Leading;
};
// A retained picture: the panel shows the last list given to it until the next one.
struct Display_List {
  std::vector<Draw_Op> ops;
  void Clear(Color c);
  void Line(float x0, float y0, float x1, float y1, Color c, float width = 1, bool dashed = false);
  void Fill_Rect(float x0, float y0, float x1, float y1, Color c);
  void Frame_Rect(float x0, float y0, float x1, float y1, Color c, float width = 1);
  // Linear gradient from c0 at (x0, y0) to c1 at (x1, y1), filling that rectangle.
  void Gradient_Rect(float x0, float y0, float x1, float y1, Color c0, Color c1);
  void Text(float x0, float y0, float x1, float y1, const std::string& text, const Font& font,
            Color c, Align h = Align::Leading, Align v = Align::Leading);
};
void Panel_Draw(Window window, int id, Display_List list);
Display_List Panel_Content(Window window, int id);

// ---- Video view -----------------------------------------------------------------------
struct Rect_F {
  float left = 0, top = 0, right = 0, bottom = 0;
};
// Shows a 32-bit frame (0x00RRGGBB) of width x height pixels, `stride` pixels apart,
// stretched over the destination rectangle of the view (its parts outside are cut),
// with linear smoothing or nearest-neighbour. The pixels are copied before return.
void Video_Present(Window window, int id, const uint32_t* pixels, int width, int height,
                   int stride, Rect_F destination, bool smooth);
// The same without a copy of the caller's own: `fill` writes the width x height frame
// (rows `width` apart) straight into a buffer of the view, every pixel 0xFFRRGGBB (the
// fourth byte is drawn as is), and the view is then shown from that buffer. No reader
// sees the buffer before `fill` returns, and the view keeps showing the frame before
// meanwhile. From any thread; presentations to one view take turns.
using Video_Fill = void (*)(uint32_t* pixels, void* context);
void Video_Present_In_Place(Window window, int id, int width, int height, Rect_F destination, bool smooth,
                            Video_Fill fill, void* context);
template <class F>
void Video_Present_In_Place(Window window, int id, int width, int height, Rect_F destination, bool smooth, F&& fill) {
  using Callable = std::remove_reference_t<F>;
  Video_Present_In_Place(
      window, id, width, height, destination, smooth,
      [](uint32_t* pixels, void* context) { (*static_cast<Callable*>(context))(pixels); },
      const_cast<void*>(static_cast<const void*>(&fill)));
}
// The same for a writer that compares as it writes. Each buffer remembers the `layout`
// (the writer's own tag for how it arranges a frame; 0: none) of the presentation that
// last wrote it, so a writer can leave alone what it knows a buffer holds already.
// `fill` gets the buffer to write and the newest frame on show, and returns the rows
// [top, bottom) where what it wrote differs from that frame; with no newest frame (none
// yet, or of another size, place or smoothing) every row counts as changed. Outside
// `pixels_differ` the buffer holds what the newest frame holds: a row the writer finds
// unchanged there needs no writing.
struct Video_Rows {
  int top = 0, bottom = 0;
};
struct Video_Fill_Job {
  uint32_t* pixels = nullptr;
  uint64_t pixels_layout = 0;        // the layout the buffer was last written with (0: unknown)
  const uint32_t* newest = nullptr;  // null: nothing to compare with
  uint64_t newest_layout = 0;
  Video_Rows pixels_differ;          // all rows unless `newest` is given
};
using Video_Fill_Compared = Video_Rows (*)(const Video_Fill_Job& job, void* context);
void Video_Present_Compared(Window window, int id, int width, int height, Rect_F destination, bool smooth,
                            uint64_t layout, Video_Fill_Compared fill, void* context);
template <class F>
void Video_Present_Compared(Window window, int id, int width, int height, Rect_F destination, bool smooth,
                            uint64_t layout, F&& fill) {
  using Callable = std::remove_reference_t<F>;
  Video_Present_Compared(
      window, id, width, height, destination, smooth, layout,
      [](const Video_Fill_Job& job, void* context) -> Video_Rows { return (*static_cast<Callable*>(context))(job); },
      const_cast<void*>(static_cast<const void*>(&fill)));
}
struct Video_Frame {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  Rect_F destination;
  bool smooth = false;
  uint64_t count = 0;  // frames presented so far
};
// A copy of the newest frame presented (pixels 0x00RRGGBB), for pictures and tests.
Video_Frame Video_Last_Frame(Window window, int id);
// The same into a frame the caller keeps, reusing its storage; false, and `out` emptied,
// when the view does not exist.
bool Video_Copy_Last_Frame(Window window, int id, Video_Frame& out);
// For the one widget that draws the view: the newest frame, not copied (pixels
// 0xFFRRGGBB). It stays as it is, whatever is presented meanwhile, until the next call
// for the same view; false when the view does not exist or has no frame yet.
struct Video_Frame_Ref {
  const uint32_t* pixels = nullptr;
  int width = 0, height = 0;
  Rect_F destination;
  bool smooth = false;
  uint64_t count = 0;
  std::shared_ptr<const void> keep;  // the buffers, alive while this reference is
  // What differs from the frame the previous hold took: rows [changed_top,
  // changed_bottom) (none when they are equal, as for the same frame held again), or
  // `changed_place` when the size, the destination or the smoothing changed (or on the
  // first hold), and then all rows.
  int changed_top = 0, changed_bottom = 0;
  bool changed_place = false;
};
bool Video_Hold_Newest_Frame(Window window, int id, Video_Frame_Ref& out);
// What the next hold will report as changed, without holding: false when nothing
// changed since the last hold (a frame presented equal to the newest asks for no redraw).
struct Video_Change {
  int top = 0, bottom = 0;
  bool place = false;
};
bool Video_Pending_Change(Window window, int id, Video_Change& out);

// ---- Pictures of windows ---------------------------------------------------------------
// A picture as the program drew it: 0x00RRGGBB pixels, rows from the top.
struct Window_Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};
// Draws a window's own widgets into a picture (never read back from the screen, so what
// overlaps the window on the desktop does not show): control 0 is the client area, with
// the menu bar above it when `with_menu` and the window has one; another id is that
// control alone. From any thread (it runs on the UI thread); false when the window or
// the control does not exist or has no size.
bool Window_Capture(Window window, int control, bool with_menu, Window_Picture& out);

// ---- Message boxes and file dialogs -------------------------------------------------
enum class Box_Icon : uint8_t { None, Error, Warning, Information, Question };
// Yes_No asks before something that loses what is there ("Remove the disk anyway?"): No
// is the answer of Return and of Escape. Retry_Save_Discard_Cancel: what to do with
// something that could not be written: try again (Return), save it under another name,
// let it go, or go back (Escape).
enum class Box_Buttons : uint8_t { Ok, Ok_Cancel, Yes_No, Yes_No_Cancel, Retry_Save_Discard_Cancel };
enum class Box_Result : uint8_t { Ok, Cancel, Yes, No, Retry, Save, Discard };
// From any thread: the box is shown on the UI thread and the caller waits for it.
Box_Result Message_Box(Window owner, const std::string& text, const std::string& caption,
                       Box_Icon icon = Box_Icon::None, Box_Buttons buttons = Box_Buttons::Ok);

struct File_Filter {
  std::string description;   // "Disk images"
  std::vector<std::string> patterns;  // {"*.dsk", "*.hfe"}
};
struct File_Dialog_Spec {
  std::string title;
  std::filesystem::path folder;  // initial folder
  std::string file_name;         // proposed name (save)
  std::vector<File_Filter> filters;
  std::string default_extension;  // save: added when the name has none ("CDT")
};
// The chosen path, or nothing when cancelled. Open: the file must exist. Save: the
// user confirmed replacing an existing file.
std::optional<std::filesystem::path> Open_File_Dialog(Window owner, const File_Dialog_Spec& spec);
std::optional<std::filesystem::path> Save_File_Dialog(Window owner, const File_Dialog_Spec& spec);

}  // namespace host
