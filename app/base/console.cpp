#include "app/base/console.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "core/Core.h"
#include "host/loop.h"

std::atomic<uint8_t> Console_Is_Open{0};

namespace {

constexpr int32_t Console_Grey = 0xE6E6E6;
constexpr int32_t Console_Red = 0xFF0000;

std::atomic<host::Window> g_console_window{0};
// Open and close are rare; the lock keeps a close from racing an open.
std::mutex g_open_mutex;

void Console_Event(const host::Event& event) {
  if (event.type == host::Event_Type::Close) Console_Close();
  // The text fills the window at any size.
  if (event.type == host::Event_Type::Resized) {
    host::Control_Move(event.window, Console_Log_Control, 0, 0, event.x, event.y);
  }
}

std::atomic<Console_Echo_Sink> g_echo{nullptr};

// The lines said before a console window could show them (Console_Keep_Lines_Until_Open).
// The first ones hold what the start-up said; the last ones, what came just before the
// user opened the console; between them only a count, so that a long run with the
// console closed holds no more than the bounds.
struct Kept_Line {
  std::string text;
  bool bold = false;
  bool red = false;
};
struct Kept_Lines {
  std::vector<Kept_Line> first;
  size_t first_bytes = 0;
  std::deque<Kept_Line> last;
  size_t last_bytes = 0;
  uint64_t let_go = 0;
};
constexpr size_t Kept_Half_Lines = Console_Kept_Lines_Most / 2;
constexpr size_t Kept_Half_Bytes = Console_Kept_Bytes_Most / 2;
// Set while lines are kept: the flag is looked at without the lock, so that a console
// that keeps nothing costs a load; the lock orders keeping against the opening.
std::atomic<bool> g_keeping{false};
std::mutex g_kept_mutex;
Kept_Lines g_kept;

// Under g_kept_mutex.
void Keep_Line(std::string text, bool bold, bool red) {
  Kept_Lines& k = g_kept;
  if (k.last.empty() && k.let_go == 0 && k.first.size() < Kept_Half_Lines &&
      k.first_bytes + text.size() <= Kept_Half_Bytes) {
    k.first_bytes += text.size();
    k.first.push_back({std::move(text), bold, red});
    return;
  }
  k.last_bytes += text.size();
  k.last.push_back({std::move(text), bold, red});
  while (!k.last.empty() && (k.last.size() > Kept_Half_Lines || k.last_bytes > Kept_Half_Bytes)) {
    k.last_bytes -= k.last.front().text.size();
    k.last.pop_front();
    ++k.let_go;
  }
}

// Under g_kept_mutex, the window just made: the lines kept go into it, in the order said.
void Show_Kept_Lines(host::Window window) {
  auto show = [window](const Kept_Line& line) {
    host::Text_Style style;
    style.bold = line.bold;
    style.rgb = line.red ? Console_Red : Console_Grey;
    host::Log_Append(window, Console_Log_Control, line.text, style);
  };
  for (const Kept_Line& line : g_kept.first) show(line);
  if (g_kept.let_go != 0) {
    show({">> Console : " + std::to_string(g_kept.let_go) + " lignes non gardées \r\n", true, false});
  }
  for (const Kept_Line& line : g_kept.last) show(line);
  g_kept = Kept_Lines{};
}

}  // namespace

void Console_Keep_Lines_Until_Open() {
  std::lock_guard<std::mutex> lock(g_kept_mutex);
  if (g_console_window.load() != 0) return;
  g_keeping.store(true);
}

void Console_Set_Echo(Console_Echo_Sink sink) { g_echo.store(sink); }

void Console_Print(std::string text, bool bold, bool red) {
  if (const Console_Echo_Sink echo = g_echo.load(); echo != nullptr) echo(text, red);
  if (g_keeping.load()) {
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    // The console window may have opened since the look above: then it takes the line.
    if (g_keeping.load()) {
      Keep_Line(std::move(text), bold, red);
      return;
    }
  }
  if (Console_Is_Open.load() != 1) return;
  host::Window window = g_console_window.load();
  if (window == 0) return;
  host::Text_Style style;
  style.bold = bold;
  style.rgb = red ? Console_Red : Console_Grey;
  // One append per call: the host model takes it whole, so lines never interleave.
  host::Log_Append(window, Console_Log_Control, text, style);
}

int Console_Open(int force) {
  std::lock_guard<std::mutex> lock(g_open_mutex);
  if (g_console_window.load() != 0 && force != 1) return 1;
  if (g_console_window.load() != 0) {
    host::Window_Close(g_console_window.load());
    g_console_window.store(0);
  }
  const bool reopening = Console_Is_Open.load() == 1;
  host::Window_Spec spec;
  spec.title = "Brantlow - Console";
  spec.width = 800;
  spec.height = 600;
  spec.resizable = true;
  host::Control_Spec log;
  log.id = Console_Log_Control;
  log.kind = host::Kind::Text_Log;
  log.x = 0;
  log.y = 0;
  log.width = 800;
  log.height = 600;
  log.style = host::Style_Read_Only | host::Style_Multiline;
  spec.controls.push_back(log);
  host::Window window = host::Window_Open(spec, Console_Event);
  if (window == 0) return 1;
  host::Control_Set_Colors(window, Console_Log_Control, Console_Grey, 0x000000);
  host::Control_Set_Font(window, Console_Log_Control, host::Font{"DejaVu Sans Mono", Console_Font_Pixels, false});
  {
    // The lines kept come first, before any line said from now on reaches the window.
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    g_console_window.store(window);
    Console_Is_Open.store(1);
    if (g_keeping.exchange(false)) Show_Kept_Lines(window);
  }
  if (reopening) Console_Print("...OUVERTURE MODE CONSOLE... \r\n", true, false);
  Core_Console_Mode(true);
  return 1;
}

void Console_Close() {
  std::lock_guard<std::mutex> lock(g_open_mutex);
  Console_Is_Open.store(0);
  Core_Console_Mode(false);
  host::Window window = g_console_window.exchange(0);
  if (window != 0) host::Window_Close(window);
}

host::Window Console_Window() { return g_console_window.load(); }

int Console_Drain_Core_Messages() {
  int moved = 0;
  while (Core_Message_Console_pending() > 0) {
    uint8_t kind = 0;
    const char* text = Core_Read_Console_Message(&kind);
    Console_Print(text ? std::string(text) : std::string(), kind == 1, kind == 1);
    ++moved;
  }
  return moved;
}

std::string App_System_Error_Text(int code) {
  char buffer[256] = {};
  // The GNU variant may return a static string instead of filling the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text ? std::string(text) : std::string();
}
