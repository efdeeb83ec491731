// Driving a real desktop program on a private X server: an Xvfb of our own, the program
// started on it, keys typed with xdotool and the window captured with xwd.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/patience.h"

namespace desktop {

// A wall-clock bound of the desktop tests, in seconds: it only ends a wait whose program
// hung or died, and a sanitizer build's program runs many times slower.
constexpr int Bound_s(int seconds) { return seconds * testsupport::Patience; }

// True when `tool` is found on PATH.
bool Have_Tool(const std::string& tool);

// A child process, ended with SIGTERM (then SIGKILL after a grace time) when dropped.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();
  // Starts argv[0] (looked up on PATH) with `env` added to ours, output into `log`, its
  // standard input `input` (nothing when -1).
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::filesystem::path& log, std::vector<int> keep_fds = {}, int input = -1);
  pid_t Pid() const { return pid_; }
  bool Running();
  // Waits for the end; the exit status (or 128 + signal), nullopt on time-out.
  std::optional<int> Wait(int timeout_ms);
  // SIGTERM, a grace time, then SIGKILL; always reaps.
  void Stop();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// An Xvfb on the first free display number, stopped with the object.
class X_Server {
 public:
  // Screen size and depth of the virtual screen.
  bool Start(int width = 1280, int height = 1024);
  const std::string& Display() const { return display_; }
  // Runs a command line with DISPLAY set and a time limit (Bound_s of it); its standard
  // output, or nullopt when it failed.
  std::optional<std::string> Run(const std::string& command, int timeout_s = 10) const;

 private:
  Child server_;
  std::string display_;
};

// Key presses and releases sent through one xdotool that reads its commands as they
// come: a key let go right when the test sees what it typed, where starting an xdotool
// for each takes up to a second on a loaded host (past the firmware's repeat delay).
class Key_Sender {
 public:
  Key_Sender() = default;
  Key_Sender(const Key_Sender&) = delete;
  Key_Sender& operator=(const Key_Sender&) = delete;
  ~Key_Sender();
  bool Start(const X_Server& x, const std::filesystem::path& log);
  // An xdotool command line ("keydown shift+15"); false when xdotool is gone.
  bool Send(const std::string& command);

 private:
  int fd_ = -1;
  Child xdotool_;
};

// An RGB picture, row by row.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Decodes an X window dump (xwd's ZPixmap output, 24 or 32 bits per pixel, either byte
// order); nullopt for anything else or a file cut short.
std::optional<Picture> Read_Xwd(const std::vector<uint8_t>& bytes);
// Writes the picture as a PNG file (for the documentation and for failed runs).
bool Write_Png(const Picture& picture, const std::filesystem::path& path);

// The X window id of the first visible window of a process, waiting up to the time-out.
std::optional<std::string> Window_Of(const X_Server& x, pid_t pid, int timeout_s = 60);
// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW);
// false when that cannot be sent.
bool Close_Window(const X_Server& x, const std::string& window);
// Turns the server's key auto-repeat on or off (it starts off: a key held a little long
// on a loaded host stays one press); false without Xlib.
bool Set_Key_Repeat(const X_Server& x, bool on);
// Drops files on the window at (x, y) of its client area as a file manager does, through
// the X drag-and-drop protocol (XdndEnter, XdndPosition, XdndDrop, the selection handed
// over as "text/uri-list"); true once the window has said it took the drop.
bool Drop_Files(const X_Server& x, const std::string& window, int at_x, int at_y,
                const std::vector<std::filesystem::path>& files);
// The text on the clipboard (the CLIPBOARD selection, as UTF-8), asked of the program
// that holds it as a program pasting does; nullopt without Xlib, when nobody holds it or
// it is not given within the time.
std::optional<std::string> Clipboard_Text(const X_Server& x, int timeout_ms = 5000);
// The window's content as it is on the screen now: read through Xlib where the tests
// have it (a few milliseconds, where xwd takes a process and up to a second on a loaded
// host), else dumped with xwd into `scratch`.
std::optional<Picture> Capture(const X_Server& x, const std::string& window, const std::filesystem::path& scratch);

}  // namespace desktop
