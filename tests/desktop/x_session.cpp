/*
 * Runs desktop programs under a private Xvfb and drives them from tests. Child wraps one spawned
 * process: its output goes to a log file, and it is stopped and reaped when dropped. X_Server
 * starts Xvfb through a Child and learns its display number over a pipe. Run, Key_Sender and the
 * Xlib helpers all reach the server through that display string. Window ids pass between the
 * helpers as the decimal text xdotool prints, so Window_Of normally comes before Close_Window,
 * Drop_Files or Capture.
 */
#include "tests/desktop/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/support/testdata.h"

#ifdef CPC_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef CPC_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

// The process environment, which Child::Start copies before adding the caller's entries.
extern char** environ;

namespace desktop {

namespace {

// Maps a waitpid status to one number: an exit code stays as it is, and a signal becomes 128 plus
// its number (SIGKILL, 9, gives 137). Any other status gives -1.
int Decode_Status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Wraps the string in single quotes for /bin/sh, with each embedded quote closed, escaped and
// reopened: it's becomes 'it'\''s'.
std::string Shell_Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

// std::system runs this through the shell; "command -v" exits 0 only when the shell finds the
// name, and its output is thrown away.
bool Have_Tool(const std::string& tool) {
  const std::string command = "command -v " + Shell_Quote(tool) + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// ---- Child ---------------------------------------------------------------------------

Child::~Child() { Stop(); }

// Builds the child's environment and argument arrays, then spawns with stdin, stdout and stderr
// redirected. On success the old status is cleared so Running and Wait report on the new process.
bool Child::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::filesystem::path& log, std::vector<int> keep_fds, int input) {
  (void)keep_fds;  // inherited as they are: the caller opened them without close-on-exec
  // Inherited entries whose NAME= prefix matches an added entry are left out, so an added entry
  // replaces the inherited one rather than appearing twice.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    for (const std::string& add : env) {
      const auto eq = add.find('=');
      if (entry.compare(0, eq + 1, add, 0, eq + 1) == 0) replaced = true;
    }
    if (!replaced) environment.push_back(entry);
  }
  // Added entries go after the inherited ones, in the caller's order.
  for (const std::string& add : env) environment.push_back(add);
  std::vector<char*> envp, args;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  // posix_spawnp takes non-const char*, so the arguments are copied into strings this function
  // owns; the pointers stay valid until the spawn returns.
  std::vector<std::string> argv_copy = argv;
  for (auto& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A given descriptor becomes stdin; otherwise stdin is /dev/null, so the child never reads the
  // test's own terminal.
  if (input >= 0) {
    posix_spawn_file_actions_adddup2(&actions, input, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  // The log is opened in append mode, so several children can share one log file without
  // overwriting each other.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Stderr is a duplicate of the log descriptor, so both streams land in the log in the order they
  // are written.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns an error number rather than setting errno; on failure pid_ and status_
  // keep their previous values.
  if (error != 0) return false;
  pid_ = pid;
  status_.reset();
  return true;
}

// Polls without blocking. Once the child is reaped, its status is cached, because a second waitpid
// on the same pid would fail.
bool Child::Running() {
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    status_ = Decode_Status(status);
    return false;
  }
  // A result of 0 means the child still runs; -1 (a waitpid error) counts as not running and
  // leaves status_ empty.
  return r == 0;
}

// Polls Running every 20 ms until the child ends or the deadline passes. Running also returns
// false when waitpid fails, and status_ is then still empty, so nullopt can mean an error as well
// as a time-out.
std::optional<int> Child::Wait(int timeout_ms) {
  if (pid_ <= 0) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Running()) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

// Resetting pid_ at the end makes later Stop calls, including the destructor's, do nothing.
// status_ is kept.
void Child::Stop() {
  if (pid_ <= 0) return;
  if (Running()) {
    kill(pid_, SIGTERM);
    // The grace time is scaled by the Patience factor, like Bound_s, so slow builds are not killed
    // while still shutting down.
    if (!Wait(5000 * testsupport::Patience)) {
      kill(pid_, SIGKILL);
      int status = 0;
      // This waitpid blocks, because after SIGKILL the child is certain to end; it is reaped here
      // either way.
      if (waitpid(pid_, &status, 0) == pid_) status_ = Decode_Status(status);
    }
  }
  pid_ = -1;
}

// ---- X server -------------------------------------------------------------------------

bool X_Server::Start(int width, int height) {
  // The pipe is created without close-on-exec, so Xvfb inherits the write end whose number is
  // passed to -displayfd.
  int fds[2];
  if (pipe(fds) != 0) return false;
  const auto log = std::filesystem::temp_directory_path() / ("xvfb_" + std::to_string(getpid()) + ".log");
  // -displayfd: the server picks a free display and writes its number once it listens.
  // -r: no key auto-repeat, so a key held a little longer on a loaded host is still one
  // press (F2 held past the repeat delay took two screenshots).
  const bool started =
      server_.Start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-r", "-screen", "0",
                     std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                     // A keyboard layout set with setxkbmap must outlive the client that set it.
                     "-noreset"},
                    {}, log, {fds[1]});
  // The parent drops its copy of the write end. If Xvfb dies, poll then reports the end of the
  // pipe, and read returns 0 instead of waiting until the deadline.
  close(fds[1]);
  std::string number;
  if (started) {
    // Many servers starting at once on a loaded host each compile their keymap first.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(Bound_s(60));
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fds[0], POLLIN, 0};
      // Waits 100 ms at a time, so a server that exited before writing is noticed within one poll
      // instead of at the 60-second bound.
      if (poll(&p, 1, 100) <= 0) {
        if (!server_.Running()) break;
        continue;
      }
      char c = 0;
      const ssize_t n = read(fds[0], &c, 1);
      // The number ends at a newline; a closed pipe or a read error also stops the loop, keeping
      // whatever digits arrived.
      if (n <= 0 || c == '\n') break;
      number += c;
    }
  }
  close(fds[0]);
  std::error_code ignored;
  // The log name is removed whether or not the start worked; a running Xvfb keeps writing to its
  // open descriptor.
  std::filesystem::remove(log, ignored);
  // No digits means no usable display: the server is stopped and reaped before Start reports
  // failure.
  if (number.empty()) {
    server_.Stop();
    return false;
  }
  // The display becomes ":" plus the digits, so a server that wrote 99 gets ":99".
  display_ = ":" + number;
  return true;
}

std::optional<std::string> X_Server::Run(const std::string& command, int timeout_s) const {
  // timeout(1) kills the command after the scaled bound and then exits non-zero, so a hung command
  // also yields nullopt. Stderr is discarded, and `command` is inserted unquoted, so it must
  // already be valid shell.
  const std::string line =
      "DISPLAY=" + display_ + " timeout " + std::to_string(Bound_s(timeout_s)) + " " + command + " 2>/dev/null";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  // Only a normal exit with status 0 counts; an empty output is still a success.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// ---- Keys -----------------------------------------------------------------------------

Key_Sender::~Key_Sender() {
  // Its input closed, xdotool ends by itself; the child's own end stops it otherwise.
  if (fd_ >= 0) close(fd_);
  // Waits up to two seconds for xdotool to finish the commands it has already read; a process
  // still running is then ended by the Child's own destructor.
  xdotool_.Wait(2000);
}

bool Key_Sender::Start(const X_Server& x, const std::filesystem::path& log) {
  int fds[2];
  // Close-on-exec keeps both ends out of other children; the spawn's dup2 onto stdin gives xdotool
  // its own copy without that flag.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  const bool started = xdotool_.Start({"xdotool", "-"}, {"DISPLAY=" + x.Display()}, log, {}, fds[1]);
  // Once the parent's copy of the child end is closed, xdotool sees end-of-input when fd_ is
  // closed.
  close(fds[1]);
  if (!started) {
    close(fds[0]);
    return false;
  }
  fd_ = fds[0];
  return true;
}

bool Key_Sender::Send(const std::string& command) {
  // Checking Running first turns a dead xdotool into a false return before anything is written.
  if (fd_ < 0 || !xdotool_.Running()) return false;
  const std::string line = command + "\n";
  size_t sent = 0;
  // send may accept only part of the line, so the loop continues from the first byte not yet sent.
  while (sent < line.size()) {
    // MSG_NOSIGNAL: an xdotool gone is a false answer, not the end of the test program.
    const ssize_t n = send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// ---- Pictures -------------------------------------------------------------------------

std::optional<Picture> Read_Xwd(const std::vector<uint8_t>& bytes) {
  // An XWD header is 25 big-endian 32-bit words; a file shorter than 100 bytes is rejected before
  // any of them is read.
  constexpr size_t Header_Fields = 25;
  if (bytes.size() < Header_Fields * 4) return std::nullopt;
  uint32_t h[Header_Fields];
  for (size_t i = 0; i < Header_Fields; ++i) {
    h[i] = (uint32_t{bytes[i * 4]} << 24) | (uint32_t{bytes[i * 4 + 1]} << 16) | (uint32_t{bytes[i * 4 + 2]} << 8) |
           bytes[i * 4 + 3];
  }
  // Word indices: 0 header size (including the window name), 2 pixmap format, 4 and 5 width and
  // height, 7 byte order, 11 bits per pixel, 12 bytes per line, 14 to 16 the red, green and blue
  // masks, 19 colour-map entries.
  const uint32_t header_size = h[0], format = h[2], width = h[4], height = h[5], byte_order = h[7];
  const uint32_t bits = h[11], line_bytes = h[12], masks[3] = {h[14], h[15], h[16]}, colours = h[19];
  constexpr uint32_t Z_Pixmap_Format = 2;
  if (format != Z_Pixmap_Format || (bits != 24 && bits != 32) || width == 0 || height == 0 || width > 16384 ||
      height > 16384 || colours > 65536 || header_size < Header_Fields * 4) {
    return std::nullopt;
  }
  // Pixels start after the header and its 12-byte colour entries. A 108-byte header with 256
  // colours puts them at 108 + 3072 = 3180.
  const uint64_t data = uint64_t{header_size} + uint64_t{colours} * 12;
  const uint64_t per_pixel = bits / 8;
  // The 16384 limits keep width * 4 and line_bytes * height within 64 bits; each row must hold all
  // its pixels, and all rows must fit inside the buffer.
  if (uint64_t{line_bytes} < uint64_t{width} * per_pixel) return std::nullopt;
  if (data + uint64_t{line_bytes} * height > bytes.size()) return std::nullopt;
  int shift[3];
  for (int c = 0; c < 3; ++c) {
    if (masks[c] == 0) return std::nullopt;
    // Each mask's lowest set bit gives the shift that brings its channel down to bit 0: 0xFF0000
    // shifts by 16.
    shift[c] = __builtin_ctz(masks[c]);
  }
  Picture p;
  p.width = static_cast<int>(width);
  p.height = static_cast<int>(height);
  p.pixels.resize(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = bytes.data() + data + uint64_t{line_bytes} * y;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* q = row + x * per_pixel;
      uint32_t v = 0;
      for (uint64_t k = 0; k < per_pixel; ++k) {
        // Byte order 0 is least significant byte first: bytes 11 22 33 44 give 0x44332211, and the
        // other order gives 0x11223344.
        v |= byte_order == 0 ? uint32_t{q[k]} << (8 * k) : uint32_t{q[k]} << (8 * (per_pixel - 1 - k));
      }
      uint32_t rgb = 0;
      // The channels are packed red, green, blue into 0xRRGGBB, with each one masked to 8 bits
      // after its shift.
      for (int c = 0; c < 3; ++c) rgb = (rgb << 8) | (((v & masks[c]) >> shift[c]) & 0xFF);
      p.pixels[static_cast<size_t>(y) * width + x] = rgb;
    }
  }
  return p;
}

// Writes a minimal PNG: one IHDR, one IDAT holding every row deflated together, and an IEND.
// Without zlib it always returns false.
bool Write_Png(const Picture& picture, const std::filesystem::path& path) {
#ifndef CPC_HAVE_ZLIB
  (void)picture;
  (void)path;
  return false;
#else
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(picture.width * 3 + 1) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    // Each row starts with PNG filter type 0, so a row 2 pixels wide takes 1 + 2 * 3 = 7 bytes.
    raw.push_back(0);  // no filter
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t c = picture.At(x, y);
      raw.push_back(static_cast<uint8_t>(c >> 16));
      raw.push_back(static_cast<uint8_t>(c >> 8));
      raw.push_back(static_cast<uint8_t>(c));
    }
  }
  // compressBound gives the worst-case output size; compress2 at level 9 then reports the real
  // size, and the buffer is shrunk to it.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return false;
  packed.resize(packed_size);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
  };
  // A chunk is a big-endian body length, then the 4-letter type and the body, then a CRC-32 over
  // the type and body together, not over the length.
  auto chunk = [&](const char* type, const std::vector<uint8_t>& body) {
    be32(out, static_cast<uint32_t>(body.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    be32(out, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
  };
  std::vector<uint8_t> header;
  be32(header, static_cast<uint32_t>(picture.width));
  be32(header, static_cast<uint32_t>(picture.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no interlace
  chunk("IHDR", header);
  chunk("IDAT", packed);
  chunk("IEND", {});
  // The stream's state after the write tells whether the open and the write both worked.
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(file);
#endif
}

std::optional<std::string> Window_Of(const X_Server& x, pid_t pid, int timeout_s) {
  // --sync makes xdotool wait until a matching window exists, so the time-out passed to Run is
  // what bounds the wait.
  auto out = x.Run("xdotool search --sync --onlyvisible --pid " + std::to_string(pid), timeout_s);
  if (!out) return std::nullopt;
  // Only the first id is kept when the process has several visible windows.
  const std::string first = out->substr(0, out->find('\n'));
  if (first.empty()) return std::nullopt;
  return first;
}

bool Close_Window(const X_Server& x, const std::string& window) {
#ifndef CPC_HAVE_X11
  (void)x;
  (void)window;
  return false;
#else
  ::Display* d = XOpenDisplay(x.Display().c_str());
  if (d == nullptr) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  // `window` must be a decimal id as xdotool prints it; std::stoul throws on anything else.
  e.xclient.window = static_cast<::Window>(std::stoul(window));
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // XSendEvent's return only says the event was converted and queued for sending, not that the
  // program closed its window.
  const Status sent = XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
  return sent != 0;
#endif
}

// XSync waits until the server has handled the change, so the setting is in force when this
// returns, before the display is closed.
bool Set_Key_Repeat(const X_Server& x, bool on) {
#ifndef CPC_HAVE_X11
  (void)x;
  (void)on;
  return false;
#else
  ::Display* d = XOpenDisplay(x.Display().c_str());
  if (d == nullptr) return false;
  XKeyboardControl control{};
  control.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
  XChangeKeyboardControl(d, KBAutoRepeatMode, &control);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
#endif
}

bool Drop_Files(const X_Server& x, const std::string& window, int at_x, int at_y,
                const std::vector<std::filesystem::path>& files) {
#ifndef CPC_HAVE_X11
  (void)x;
  (void)window;
  (void)at_x;
  (void)at_y;
  (void)files;
  return false;
#else
  ::Display* d = XOpenDisplay(x.Display().c_str());
  if (d == nullptr) return false;
  // The target's id comes from Window_Of output, as in Close_Window.
  const ::Window target = static_cast<::Window>(std::stoul(window));
  const ::Window root = DefaultRootWindow(d);
  auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
  const Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
             status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
             selection = atom("XdndSelection"), copy = atom("XdndActionCopy"), uri_list = atom("text/uri-list");
  // The protocol version the target speaks, from its XdndAware property.
  long version = -1;
  {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads one item of the target's XdndAware property; without it, version stays -1 and the drop
    // is refused below.
    if (XGetWindowProperty(d, target, aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && count == 1) {
      version = *reinterpret_cast<long*>(data);
    }
    if (data != nullptr) XFree(data);
  }
  // Targets that speak a version below 3 are not handled; newer ones are spoken to at version 5 at
  // most.
  if (version < 3) {
    XCloseDisplay(d);
    return false;
  }
  if (version > 5) version = 5;
  // A 1x1 unmapped window owns XdndSelection and is named as the source in every message, so the
  // target's data requests come back to this connection.
  const ::Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, selection, source, CurrentTime);
  std::string uris;
  for (const auto& f : files) uris += "file://" + f.string() + "\r\n";

  // Every Xdnd client message puts the source window in data.l[0]; the four arguments fill l[1] to
  // l[4].
  auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &e);
    XFlush(d);
  };
  // Serves the target's requests for the files until `done` holds or the time-out.
  auto serve_until = [&](const std::function<bool(const XEvent&)>& done, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        // Selection requests are answered inline while waiting for the target's reply; a target
        // that asks for the files before it answers would otherwise stall until the time-out.
        if (e.type == SelectionRequest) {
          const XSelectionRequestEvent& r = e.xselectionrequest;
          XEvent reply{};
          reply.xselection.type = SelectionNotify;
          reply.xselection.requestor = r.requestor;
          reply.xselection.selection = r.selection;
          reply.xselection.target = r.target;
          reply.xselection.time = r.time;
          reply.xselection.property = None;
          // Only text/uri-list is given. Any other target gets a SelectionNotify with property
          // None, which refuses it, and obsolete clients that pass no property receive the data
          // under the target atom.
          if (r.target == uri_list) {
            const Atom property = r.property != None ? r.property : r.target;
            XChangeProperty(d, r.requestor, property, uri_list, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
            reply.xselection.property = property;
          }
          XSendEvent(d, r.requestor, False, NoEventMask, &reply);
          XFlush(d);
        } else if (done(e)) {
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  int root_x = 0, root_y = 0;
  ::Window child = 0;
  // XdndPosition carries root coordinates, so the point inside the target is translated first.
  XTranslateCoordinates(d, target, root, at_x, at_y, &root_x, &root_y, &child);
  // XdndEnter puts the version in the top byte of l[1] and lists text/uri-list as the only type in
  // l[2].
  send(enter, version << 24, static_cast<long>(uri_list), None, None);
  // The root point is packed as x << 16 | y, so (100, 50) becomes 0x00640032; the action offered
  // is copy.
  send(position, 0, (static_cast<long>(root_x) << 16) | root_y, CurrentTime, static_cast<long>(copy));
  bool accepted = false;
  const bool answered = serve_until(
      [&](const XEvent& e) {
        if (e.type != ClientMessage || e.xclient.message_type != status) return false;
        // Bit 0 of XdndStatus l[1] says whether the target will accept a drop at that point.
        accepted = (e.xclient.data.l[1] & 1) != 0;
        return true;
      },
      5000);
  bool took = false;
  if (answered && accepted) {
    // The drop is sent only after an accepting status; the target then fetches the URIs and should
    // confirm with XdndFinished.
    send(drop, 0, CurrentTime, 0, 0);
    took = serve_until(
        [&](const XEvent& e) { return e.type == ClientMessage && e.xclient.message_type == finished; }, 10000);
  }
  XDestroyWindow(d, source);
  XCloseDisplay(d);
  return took;
#endif
}

#ifdef CPC_HAVE_X11
namespace {
// A window gone (the program ended) makes XGetImage fail with an X error, which Xlib's
// own handler would answer by ending the test program.
int Ignore_X_Error(::Display*, XErrorEvent*) { return 0; }
}  // namespace
#endif

std::optional<std::string> Clipboard_Text(const X_Server& x, int timeout_ms) {
#ifndef CPC_HAVE_X11
  (void)x;
  (void)timeout_ms;
  return std::nullopt;
#else
  ::Display* d = XOpenDisplay(x.Display().c_str());
  if (d == nullptr) return std::nullopt;
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
             property = XInternAtom(d, "CPC_TEST_PASTE", False), incr = XInternAtom(d, "INCR", False);
  std::optional<std::string> text;
  // Without an owner nobody could answer the request, so no window is created and the result is
  // nullopt.
  if (XGetSelectionOwner(d, clipboard) != None) {
    const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    // The owner is asked to convert CLIPBOARD to UTF8_STRING and store it in the named property on
    // a private window.
    XConvertSelection(d, clipboard, utf8, property, w, CurrentTime);
    XFlush(d);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool answered = false, given = false;
    // Polls for this window's SelectionNotify every 10 ms; an owner that does not reply by the
    // deadline gives nullopt.
    while (!answered && std::chrono::steady_clock::now() < end) {
      XEvent e;
      if (XCheckTypedWindowEvent(d, w, SelectionNotify, &e)) {
        answered = true;
        // A SelectionNotify with property None means the owner refused the conversion.
        given = e.xselection.property != None;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (given) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      // A text given in pieces (INCR, for the large ones) is not read: the tests' are small.
      if (XGetWindowProperty(d, w, property, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count, &after,
                             &data) == Success &&
          data != nullptr && type != incr && format == 8) {
        // The property is read with delete set, up to 1 << 24 32-bit units, and it is kept only as
        // 8-bit data.
        text = std::string(reinterpret_cast<const char*>(data), count);
      }
      if (data != nullptr) XFree(data);
    }
    XDestroyWindow(d, w);
  }
  XCloseDisplay(d);
  return text;
#endif
}

std::optional<Picture> Capture(const X_Server& x, const std::string& window, const std::filesystem::path& scratch) {
#ifdef CPC_HAVE_X11
  (void)scratch;
  ::Display* d = XOpenDisplay(x.Display().c_str());
  if (d == nullptr) return std::nullopt;
  // The handler is swapped for the length of the reads, so a window that disappeared yields
  // nullopt instead of ending the program.
  const auto previous = XSetErrorHandler(Ignore_X_Error);
  const ::Window w = static_cast<::Window>(std::stoul(window));
  std::optional<Picture> picture;
  XWindowAttributes a{};
  // XGetWindowAttributes returns 0 for a window that no longer exists; a zero-sized window also
  // gives nullopt.
  if (XGetWindowAttributes(d, w, &a) != 0 && a.width > 0 && a.height > 0) {
    if (XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                                  ZPixmap)) {
      const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
      // A zero mask would make the count of trailing zeros below undefined, so such an image is
      // not converted.
      if (masks[0] != 0 && masks[1] != 0 && masks[2] != 0) {
        Picture p;
        p.width = image->width;
        p.height = image->height;
        p.pixels.resize(static_cast<size_t>(p.width) * p.height);
        // 32-bit pixels in this host's order are read in place (XGetPixel for each of half
        // a million pixels costs a loaded test tenths of a second).
        const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                            __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
        // Rows are bytes_per_line apart, which can be more than width * 4 because of padding.
        for (int yy = 0; yy < p.height; ++yy) {
          const char* line = image->data + static_cast<size_t>(yy) * image->bytes_per_line;
          for (int xx = 0; xx < p.width; ++xx) {
            uint32_t word = 0;
            if (direct) std::memcpy(&word, line + static_cast<size_t>(xx) * 4, 4);
            const unsigned long v = direct ? word : XGetPixel(image, xx, yy);
            uint32_t rgb = 0;
            // Each channel is shifted down by its mask's lowest set bit and kept to 8 bits, giving
            // 0xRRGGBB as Read_Xwd does.
            for (const unsigned long m : masks) rgb = (rgb << 8) | (((v & m) >> __builtin_ctzl(m)) & 0xFF);
            p.pixels[static_cast<size_t>(yy) * p.width + xx] = rgb;
          }
        }
        picture = std::move(p);
      }
      XDestroyImage(image);
    }
  }
  // XSync delivers any pending X errors while Ignore_X_Error is still installed, before the
  // previous handler comes back.
  XSync(d, False);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return picture;
#else
  // Without Xlib the window is dumped to `scratch` by xwd under Run's time limit, then decoded
  // from that file.
  if (!x.Run("xwd -silent -id " + window + " -out " + Shell_Quote(scratch.string()))) return std::nullopt;
  return Read_Xwd(testsupport::Read_File(scratch));
#endif
}

}  // namespace desktop
