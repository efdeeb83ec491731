// The desktop program on a private X server with the Qt backend, for the desktop tests:
// a CPC 6128 configuration in a temporary folder with the test data's ROMs (AMSDOS taken
// from the Plus system cartridge), the program started on it, the screen's text read
// from window captures, and keys typed into the emulated machine.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/config/config.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "tests/desktop/picture_text.h"
#include "tests/desktop/x_session.h"
#include "tests/support/testdata.h"

namespace desktop {

namespace fs = std::filesystem;

// The AMSDOS ROM is bank 3 ("cb03") of the 6128 Plus system cartridge: a RIFF file of
// 16 KB banks.
inline std::vector<uint8_t> Cartridge_Bank(const std::vector<uint8_t>& cpr, const char* id) {
  auto le32 = [&](size_t at) {
    return uint32_t{cpr[at]} | uint32_t{cpr[at + 1]} << 8 | uint32_t{cpr[at + 2]} << 16 | uint32_t{cpr[at + 3]} << 24;
  };
  size_t at = 12;
  while (at + 8 <= cpr.size()) {
    const uint32_t size = le32(at + 4);
    if (size > cpr.size() - at - 8) break;
    if (std::string(reinterpret_cast<const char*>(&cpr[at]), 4) == id) {
      return {cpr.begin() + static_cast<long>(at + 8), cpr.begin() + static_cast<long>(at + 8 + size)};
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

inline bool Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

inline std::string Read_Text(const fs::path& path) {
  const auto bytes = testsupport::Read_File(path);
  return std::string(bytes.begin(), bytes.end());
}

class Desktop_Program_Test : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef BRANTLOW_PATH
    GTEST_SKIP() << "the desktop program brantlow is not built (it needs Qt 6 and SDL2)";
#else
    for (const char* tool : {"Xvfb", "xdotool", "xwd"}) {
      if (!Have_Tool(tool)) GTEST_SKIP() << tool << " is missing (scripts/install-deps.sh installs it)";
    }
#ifndef CPC_HAVE_X11
    GTEST_SKIP() << "Xlib is missing (scripts/install-deps.sh installs libx11-dev)";
#endif
    for (const char* file : {"roms/os6128_en.rom", "roms/basic11_en.rom", "roms/system_cartridge_6128plus_en.cpr",
                             "media/test-cat_standard.dsk"}) {
      if (!fs::exists(testsupport::TestData_Path(file))) {
        GTEST_SKIP() << "test data missing: " << testsupport::TestData_Path(file).string() << " (set CPC_TESTDATA)";
      }
    }
    static int serial = 0;
    dir_ = fs::temp_directory_path() / ("brantlow_e2e_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    fs::remove_all(dir_);
    Write_Configuration();
    font_ = Font_From_Os_Rom(testsupport::TestData_Path("roms/os6128_en.rom"));
    ASSERT_TRUE(font_);
    ASSERT_TRUE(x_.Start(screen_width_, screen_height_)) << "Xvfb did not start";
#endif
  }

  void TearDown() override {
    program_.Stop();
    if (!HasFailure() && !dir_.empty()) {
      std::error_code ignored;
      fs::remove_all(dir_, ignored);
    } else if (!dir_.empty()) {
      std::printf("kept for inspection: %s\n", dir_.c_str());
    }
  }

  // A CPC 6128 in English with its ROMs and AMSDOS in the folder's ROM folder, written
  // by the program's own configuration writer.
  void Write_Configuration() {
    Emu_Create_Directories(dir_);
    ASSERT_TRUE(fs::is_directory(Path_ROM_Folder));
    fs::copy_file(testsupport::TestData_Path("roms/os6128_en.rom"), Path_ROM_Folder / "os6128_en.rom");
    fs::copy_file(testsupport::TestData_Path("roms/basic11_en.rom"), Path_ROM_Folder / "basic11_en.rom");
    const auto amsdos =
        Cartridge_Bank(testsupport::Read_File(testsupport::TestData_Path("roms/system_cartridge_6128plus_en.cpr")), "cb03");
    ASSERT_EQ(amsdos.size(), 16384u);
    ASSERT_TRUE(Write(Path_ROM_Folder / "amsdos_en.rom", amsdos));
    Settings_Set_Defaults();
    Setting_Modele = 2;
    Setting_Language = 1;
    Setting_Rom_System = "os6128_en.rom";
    Setting_Rom_Basic = "basic11_en.rom";
    Setting_Rom_Amsdos = "amsdos_en.rom";
    Setting_Autoload_Floppy = 0;
    Config_Write_File();
    ASSERT_TRUE(fs::exists(Config_File()));
  }

  fs::path Config_File() const { return dir_ / "Brantlow_Config.txt"; }

  // The program with "--config-file=" and the options given.
  void Start_Program(const std::vector<std::string>& options = {}) {
#ifdef BRANTLOW_PATH
    std::vector<std::string> argv = {BRANTLOW_PATH, "--config-file=" + dir_.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    // Xvfb's keymap is the US one unless a test sets another; the program would
    // otherwise take its layout from the locale, and an unknown one (C, POSIX) means French.
    std::vector<std::string> env = {"DISPLAY=" + x_.Display(), "QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=dummy",
                                    "ASAN_OPTIONS=detect_leaks=0"};
    if (keyboard_layout_ >= 0) env.push_back("CPC_KEYBOARD_LAYOUT=" + std::to_string(keyboard_layout_));
    ASSERT_TRUE(program_.Start(argv, env, dir_ / "brantlow.log"));
    const auto window = Window_Of(x_, program_.Pid());
    ASSERT_TRUE(window) << "no window; program output:\n" << Read_Text(dir_ / "brantlow.log");
    window_ = *window;
#endif
  }

  // A program at the BASIC prompt sent `signal` (`name` for the messages), and `then`
  // right after it when not 0, closes as its close box does: it exits 0 and writes its
  // configuration again.
  void Expect_Signal_Closes_Like_The_Window(int signal, const char* name, int then = 0) {
    Start_Program();
    ASSERT_FALSE(window_.empty());
    ASSERT_TRUE(Screen_Shows_Row("Ready")) << Joined(text_);
    fs::remove(Config_File());
    ASSERT_EQ(::kill(program_.Pid(), signal), 0);
    if (then != 0) {
      ASSERT_EQ(::kill(program_.Pid(), then), 0);
    }
    const auto status = program_.Wait(Bound_s(60) * 1000);
    ASSERT_TRUE(status) << "the program did not end after " << name;
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(fs::exists(Config_File())) << Read_Text(dir_ / "brantlow.log");
  }

  // Captures every `poll_ms` until the screen's text satisfies `done`; the bound (Bound_s
  // of it) only ends a wait whose program hung or died: on a loaded host the program may
  // take many seconds for what it does at once alone. The last reading is kept, with its
  // picture saved beside the configuration on a failure.
  bool Screen_Until(const std::function<bool(const std::vector<std::string>&)>& done, int timeout_s = 90,
                    int poll_ms = 200) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(Bound_s(timeout_s));
    while (true) {
      shot_ = Capture(x_, window_, dir_ / "shot.xwd");
      if (shot_) {
        text_ = Picture_Text(*shot_, *font_, &placement_);
        if (done(text_)) return true;
      }
      if (std::chrono::steady_clock::now() >= end || !program_.Running()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    }
    if (shot_) Write_Png(*shot_, dir_ / "last_capture.png");
    return false;
  }
  bool Screen_Shows_Row(const std::string& row, int timeout_s = 90) {
    return Screen_Until([&](const auto& rows) { return Has_Row(rows, row); }, timeout_s);
  }
  bool Screen_Contains(const std::string& text, int timeout_s = 90) {
    return Screen_Until(
        [&](const auto& rows) {
          for (const auto& r : rows) {
            if (r.find(text) != std::string::npos) return true;
          }
          return false;
        },
        timeout_s);
  }

  // The machine's own time as its picture shows it. Flash_Border has BASIC flash the
  // border between bright red and green, each ink for the firmware's 10 frames
  // (SPEED INK's default), and Border_Flashes(n) then waits until the border has changed
  // n times: at least (n - 1) * 10 frames of the machine, however fast or slow the host
  // runs it (a change missed between two captures only makes the wait longer). Both inks
  // are dark enough that the picture's text reader takes the border for no ink.
  bool Flash_Border() {
    return Type_Keys({"b", "o", "r", "d", "e", "r", "space", "6", "comma", "9"}, "border 6,9") && Key("Return") &&
           Border_Flashes(2);
  }
  bool Border_Flashes(int changes, int timeout_s = 90) {
    int last = 0, seen = 0;
    return Until(
        [&] {
          const int now = Border_Ink();
          if (now != 0 && last != 0 && now != last) ++seen;
          if (now != 0) last = now;
          return seen >= changes;
        },
        timeout_s);
  }
  // The border's ink in the window now: 1 bright red (F3 05 06), 2 green (02 78 01), 0
  // neither shown.
  int Border_Ink() {
    const auto shot = Capture(x_, window_, dir_ / "border.xwd");
    if (!shot) return 0;
    size_t red = 0, green = 0;
    for (const uint32_t p : shot->pixels) {
      const uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
      if (r > 200 && g < 40 && b < 40) ++red;
      if (g > 90 && g < 150 && r < 40 && b < 40) ++green;
    }
    const size_t enough = shot->pixels.size() / 50;
    if (red > enough && red > 4 * green) return 1;
    if (green > enough && green > 4 * red) return 2;
    return 0;
  }
  // A reading of the picture (`read`, nullopt where it shows none) that stays the same
  // over 70 frames of the machine or more (8 changes of a flashing border): read, wait,
  // read again, until two readings agree. The last reading is left in *value.
  bool Same_Over_Machine_Frames(const std::function<std::optional<size_t>(const std::vector<std::string>&)>& read,
                                std::optional<size_t>* value, int timeout_s = 90) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(Bound_s(timeout_s));
    std::optional<size_t> before;
    for (bool first = true;; first = false) {
      if (!Screen_Until([&](const auto& rows) {
            *value = read(rows);
            return true;
          })) {
        return false;
      }
      if (!first && *value && before && *value == *before) return true;
      before = *value;
      if (std::chrono::steady_clock::now() >= end || !Border_Flashes(8)) return false;
    }
  }

  // Polls `done` until it holds, within Bound_s(timeout_s).
  bool Until(const std::function<bool()>& done, int timeout_s = 90) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(Bound_s(timeout_s));
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end || !program_.Running()) return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // The program's visible windows (its main window first found, dialogs, popups).
  std::vector<std::string> Program_Windows() {
    std::vector<std::string> windows;
    if (auto all = x_.Run("xdotool search --onlyvisible --pid " + std::to_string(program_.Pid()))) {
      std::istringstream lines(*all);
      for (std::string w; std::getline(lines, w);) {
        if (!w.empty()) windows.push_back(w);
      }
    }
    return windows;
  }
  // Waits until the program shows `count` visible windows.
  bool Until_Windows(size_t count) {
    return Until([&] { return Program_Windows().size() == count; });
  }

  // Under a window manager, as a user has it: an open menu then gets the keyboard (on a
  // bare X server the keys of a held key went nowhere while a menu was open).
  void Start_Window_Manager() {
    ASSERT_TRUE(Have_Tool("openbox")) << "openbox is missing (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(wm_.Start({"openbox"}, {"DISPLAY=" + x_.Display()}, dir_ / "openbox.log"));
    // It manages the screen once it answers for its desktops: a window mapped before then
    // may be left unmanaged.
    bool managing = false;
    for (int i = 0; i < 20 * Bound_s(30) && !managing && wm_.Running(); ++i) {
      managing = x_.Run("xdotool get_desktop").has_value();
      if (!managing) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(managing) << Read_Text(dir_ / "openbox.log");
  }

  bool Focus(const std::string& window) { return x_.Run("xdotool windowfocus " + window).has_value(); }
  bool Type(const std::string& text) { return x_.Run("xdotool type --delay 120 '" + text + "'", 60).has_value(); }
  // A key the host's UI acts on (not the emulated machine's), tapped.
  bool Key(const std::string& key) {
    return x_.Run("xdotool keydown " + key + " sleep 0.1 keyup " + key).has_value();
  }

  // Into the emulated machine at the BASIC prompt, each character typed by its key.
  bool Type_Into_Machine(const std::string& text) {
    std::vector<std::string> keys;
    for (const char c : text) keys.push_back(c == ' ' ? "space" : c == '*' ? "asterisk" : std::string(1, c));
    return Type_Keys(keys, text);
  }
  // Types `text` at the BASIC prompt with the xdotool keys `keys` (keys[i] types text[i]).
  // Each key is tapped for tap_ms_, timed by xdotool itself (a test starved of the processor
  // on a loaded host saw the echo more than a second late, and let go too late). The tap
  // must outlast a keyboard scan yet stay under the firmware's repeat delay, both counted
  // in the machine's time, which runs far below real time in a sanitizer build: so the tap
  // starts at a length right for a machine at full speed and follows what the machine
  // shows, twice as long after a key that typed nothing, half as long after one that typed
  // more than once. The row being typed is read once it has stayed the same for a while: a
  // key that typed nothing is tapped again, and the row is taken back with DEL to the text
  // typed right so far when it holds more (an echo so late that the key was tapped again,
  // or a window thread so late with the key's release that the firmware repeated it).
  bool Type_Keys(const std::vector<std::string>& keys, const std::string& text) {
    typing_.clear();
    if (keys.size() != text.size()) return false;
    size_t tapped = std::string::npos;  // where the key tapped last should have typed
    bool whole = false;                 // the last reading showed the whole text
    for (size_t step = 0; step < 10 * text.size() + 40; ++step) {
      const auto row = Settled_Input_Row();
      if (!row) {
        typing_ += "; no row being typed under \"Ready\" with the cursor at its end";
        return false;
      }
      typing_ += " \"" + *row + "\"";
      // The row showing the text is read again after a while before it counts as typed: a
      // late echo or repeat arriving after the Return would run another line.
      if (*row == text) {
        if (whole) return true;
        whole = true;
        std::this_thread::sleep_for(4 * Settle());
        continue;
      }
      whole = false;
      size_t typed = 0;
      while (typed < row->size() && typed < text.size() && (*row)[typed] == text[typed]) ++typed;
      // The key tapped last typed a character that neither it nor the key before it
      // types: a fault of the key map, not of timing.
      if (tapped != std::string::npos && typed == tapped && row->size() > tapped &&
          (tapped == 0 || (*row)[tapped] != text[tapped - 1])) {
        typing_ += ": the key " + keys[tapped] + " typed '" + (*row)[tapped] + "'";
        return false;
      }
      if (tapped != std::string::npos) {
        if (row->size() == tapped) {
          tap_ms_ = std::min(2 * tap_ms_, Longest_Tap_Ms);
        } else if (row->size() > tapped + 1) {
          tap_ms_ = std::max(tap_ms_ / 2, Shortest_Tap_Ms);
        }
      }
      tapped = typed == row->size() ? typed : std::string::npos;
      const std::string key = typed == row->size() ? keys[typed] : "BackSpace";
      typing_ += " " + key;
      if (tap_ms_ != Tap_Ms) typing_ += "(" + std::to_string(tap_ms_) + " ms)";
      if (!Send_Keys("keydown " + key + "\nsleep " + std::to_string(tap_ms_ / 1000.0) + "\nkeyup " + key)) {
        typing_ += " could not be sent";
        return false;
      }
    }
    typing_ += "; too many keys";
    return false;
  }
  static constexpr int Tap_Ms = 250;  // the first tap: a dozen scans, half the repeat delay
  static constexpr int Shortest_Tap_Ms = 60;
  static constexpr int Longest_Tap_Ms = 250 * 64;
  int tap_ms_ = Tap_Ms;
  // Commands to the fixture's xdotool (started on first use).
  bool Send_Keys(const std::string& commands) {
    if (!keys_started_) {
      keys_started_ = true;
      if (!keys_.Start(x_, dir_ / "xdotool.log")) return false;
    }
    return keys_.Send(commands);
  }
  // Holds `key` down until `done` shows on the screen, then lets it go.
  bool Hold_Until(const std::string& key, const std::function<bool(const std::vector<std::string>&)>& done) {
    if (!Send_Keys("keydown " + key)) return false;
    const bool shown = Screen_Until(done);
    const bool up = Send_Keys("keyup " + key);
    return shown && up;
  }
  // The row being typed once it has stayed the same for Settle(): a key's echo may still be
  // on its way to the screen for a while after the key went up on a loaded host.
  std::optional<std::string> Settled_Input_Row() {
    std::optional<std::string> last, settled;
    auto since = std::chrono::steady_clock::now();
    Screen_Until(
        [&](const auto& rows) {
          const auto now = Input_Row(rows);
          const auto at = std::chrono::steady_clock::now();
          if (!now || now != last) {
            last = now;
            since = at;
            return false;
          }
          if (at - since < Settle()) return false;
          settled = now;
          return true;
        },
        90, 30);
    return settled;
  }
  // A few taps' time: a tap grown long is a machine far below real time, whose echo comes
  // as late.
  std::chrono::milliseconds Settle() const { return std::chrono::milliseconds(std::max(500, 4 * tap_ms_)); }
  // The row being typed: the first row under the last "Ready" that ends in the cursor
  // block (an unknown character, '?'), which also shows where a typed space went; the text
  // before the cursor, or nullopt.
  static std::optional<std::string> Input_Row(const std::vector<std::string>& rows) {
    std::optional<std::string> found;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!Has_Row({rows[i]}, "Ready")) continue;
      found.reset();
      for (size_t j = i + 1; j < rows.size() && !found; ++j) {
        const std::string& row = rows[j];
        const auto first = row.find_first_not_of(' ');
        if (first != std::string::npos && row.back() == '?') found = row.substr(first, row.size() - first - 1);
      }
    }
    return found;
  }
  // Return held until what it brings shows.
  bool Return_Until(const std::function<bool(const std::vector<std::string>&)>& done) {
    return Hold_Until("Return", done);
  }
  bool Return_Until_Row(const std::string& row) {
    return Return_Until([&](const auto& rows) { return Has_Row(rows, row); });
  }

  // The rightmost column of the status bar's media part (the second row, right of its
  // divider at 180) that differs from the bar's own colour: how far its text reaches.
  int Media_Status_Extent(const Picture& p) const {
    int extent = -1;
    const uint32_t background = p.At(p.width - 3, p.height - 10);
    for (int y = p.height - 18; y < p.height - 2; ++y) {
      for (int x = 185; x < p.width - 5; ++x) {
        if (p.At(x, y) != background && x > extent) extent = x;
      }
    }
    return extent;
  }

  // The host layout the program is told (CPC_KEYBOARD_LAYOUT); -1: none, it reads the X
  // keyboard's.
  int keyboard_layout_ = 2;
  // The private X server's screen, set before SetUp by a test that shows more windows.
  int screen_width_ = 1280, screen_height_ = 1024;
  fs::path dir_;
  X_Server x_;
  Child wm_;  // the window manager, when a test starts one
  Child program_;
  Key_Sender keys_;
  bool keys_started_ = false;
  std::string window_;
  std::optional<Font> font_;
  std::optional<Picture> shot_;
  Text_Placement placement_;
  std::string typing_;  // how typing went, for the messages
  std::vector<std::string> text_;
};

}  // namespace desktop
