// A running 6128 of the whole program on the headless host, for what types into it: the
// screen read with the machine held between two frames, the workers awaited while their
// calls to the window thread are served, and an observer of the host keys the typing
// presses, timed on the machine's own 1 MHz counter.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/machine/emu_run.h"
#include "app/machine/type_text.h"
#include "core/Core.h"
#include "core/chips/keyboard.h"
#include "tests/app/shell_run_fixture.h"
#include "tests/support/env_kept.h"
#include "tests/support/patience.h"
#include "tests/support/screen_text.h"

namespace apptest {

using testsupport::Patience;

// Host keys seen down, each with the emulated microseconds of its press and release.
class Key_Observer {
 public:
  struct Press {
    int key;
    uint64_t down, up;
    uint64_t Held() const { return up - down; }
  };
  Key_Observer() = default;
  Key_Observer(const Key_Observer&) = delete;
  Key_Observer& operator=(const Key_Observer&) = delete;
  ~Key_Observer() { Stop(); }
  // The keys are looked at each time a typist presses or lets go of one: a press that
  // lasts a few microseconds of real time (the machine runs its key time at full speed)
  // is seen, and timed on the counter of the machine the typist holds still.
  void Start() {
    std::lock_guard<std::mutex> lock(Mutex());
    Current() = this;
    Emu_Typist_Key_Hook.store(&Look, std::memory_order_release);
  }
  // The presses seen, in the order of their release.
  std::vector<Press> Stop() {
    std::lock_guard<std::mutex> lock(Mutex());
    if (Current() == this) {
      Emu_Typist_Key_Hook.store(nullptr, std::memory_order_release);
      Current() = nullptr;
    }
    return presses_;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static Key_Observer*& Current() {
    static Key_Observer* current = nullptr;
    return current;
  }
  static void Look() {
    std::lock_guard<std::mutex> lock(Mutex());
    if (Current() != nullptr) Current()->Scan();
  }
  void Scan() {
    const uint64_t now = Core_Get_Counter_1Mhz();
    for (int k = 1; k < 256; ++k) {
      const bool d = Host_Key_State[k].load(std::memory_order_relaxed) != 0;
      if (d && !down_[k]) since_[k] = now;
      if (!d && down_[k]) presses_.push_back({k, since_[k], now});
      down_[k] = d;
    }
  }
  uint64_t since_[256] = {};
  bool down_[256] = {};
  std::vector<Press> presses_;
};

class Machine_Test : public Program_Test {
 protected:
  void TearDown() override {
    Emu_Stop_Workers(5000);
    Program_Test::TearDown();
  }
  // Starts the program on a 6128 (MODELE and its drive as given) and waits for BASIC.
  bool Start_6128(std::vector<std::string> args = {}, const std::string& extra = "") {
    if (!Write_6128_Config(extra)) return false;
    if (!Start(std::move(args))) return false;
    // Typing takes emulated time: the machine runs flat out.
    Sync_Speed_Enabled.store(0);
    return true;
  }
  // The screen's text, read with the machine held still.
  std::string Screen() {
    std::string text;
    Emu_With_Machine_Held([&text] { text = testsupport::Screen_Text(); });
    return text;
  }
  std::vector<std::string> Screen_Rows() {
    std::vector<std::string> rows;
    Emu_With_Machine_Held([&rows] { rows = testsupport::Screen_Text_Lines(); });
    return rows;
  }
  // Serves the workers' calls to the window thread until `done` holds; the screen is
  // looked at every 100 ms at most.
  bool Until(const std::function<bool()>& done, int timeout_ms = 60000) {
    auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    return host::Wait_UI(
        [&] {
          const auto now = std::chrono::steady_clock::now();
          if (now - last < std::chrono::milliseconds(100)) return false;
          last = now;
          return done();
        },
        static_cast<unsigned>(timeout_ms * Patience));
  }
  bool Screen_Shows(const std::string& text, int timeout_ms = 60000) {
    return Until([&] { return Screen().find(text) != std::string::npos; }, timeout_ms);
  }
  bool Has_Row(const std::string& row) {
    for (const std::string& r : Screen_Rows()) {
      const auto first = r.find_first_not_of(' ');
      if (first != std::string::npos && r.substr(first) == row) return true;
    }
    return false;
  }
  bool Workers_Done(int timeout_ms = 120000) {
    return host::Wait_UI([] { return Emu_Workers_Running() == 0; }, static_cast<unsigned>(timeout_ms * Patience));
  }
  // Runs the body on a worker, as the program's own typists run.
  bool On_Worker(std::function<void()> body) { return Emu_Start_Worker("test typist", std::move(body)); }
};

// The machine on a UK host: its letter keys are the machine's.
class Uk_Machine_Test : public Machine_Test {
 protected:
  void SetUp() override {
    Machine_Test::SetUp();
    layout_.emplace("CPC_KEYBOARD_LAYOUT", "1");
  }
  void TearDown() override {
    Machine_Test::TearDown();
    layout_.reset();
  }

 private:
  std::optional<testsupport::Env_Kept> layout_;
};

}  // namespace apptest
