// The whole program on the headless host: a configuration folder with its file, the
// start-up as main() runs it, and the way out through the main window's close.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/base/format.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/window_services.h"
#include "app/media/disk_save.h"
#include "app/ui/main_window.h"
#include "app/ui/startup.h"
#include "host/files.h"
#include "host/headless/headless.h"
#include "tests/app/app_fixture.h"
#include "tests/support/patience.h"
#include "tests/support/testdata.h"

namespace apptest {

class Program_Test : public App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    config_ = root_ / "cfg";
  }
  void TearDown() override {
    // Nobody answers a question in a teardown: a medium the close cannot write is let go
    // with a line (the count put back after), where the window would stay and the loop
    // wait for ever.
    Disk_Save_Unattended.store(1);
    Quit_Program();
    Window_Services_Reset();
    App_Test::TearDown();
  }

  // A configuration file naming the 6128 ROMs of the test data (absolute paths), or
  // without the test data the same images as the build ships them.
  bool Write_6128_Config(const std::string& extra = "") {
    auto os = testsupport::TestData_Path("roms/os6128_en.rom");
    auto basic = testsupport::TestData_Path("roms/basic11_en.rom");
    const std::filesystem::path shipped = host::Shipped_Data_Folder();
    if (!std::filesystem::exists(os) && !shipped.empty()) os = shipped / "ROM" / "6128" / "OS_6128[ENG].rom";
    if (!std::filesystem::exists(basic) && !shipped.empty()) basic = shipped / "ROM" / "6128" / "BASIC_6128[ENG].rom";
    if (!std::filesystem::exists(os) || !std::filesystem::exists(basic)) return false;
    Write_Text(config_ / "Brantlow_Config.txt",
               "MODELE=2;\nCOUNTRY=0;\nACTIVE_DRIVE=1;\nLANGUAGE=1;\nVIDEO_TYPE=1;\nCRTC_TYPE=1;\nMONITOR=0;\n"
               "VIDEO_FILTER=1;\nVOL_SOUND=10;\nFRQ_SOUND=62500;\nACTIVE_TIMELAPSE=0;\nROM_SYSTEM=" +
                   os.string() + ";\nROM_BASIC=" + basic.string() + ";\n" + extra);
    return true;
  }

  bool Start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "--config-file=" + config_.string());
    frames_at_start_ = Emu_Frames_Presented.load();
    started_ = App_Start(args);
    return started_;
  }

  // Waits until this start of the program has shown more than `count` frames: the
  // counter runs on across the starts of one process, so it is taken from the start.
  bool Frames_Shown(uint64_t count, int timeout_ms = 10000) const {
    const uint64_t from = frames_at_start_;
    return Eventually([=] { return Emu_Frames_Presented.load() > from + count; }, timeout_ms);
  }

  // Polls on the real clock (the emulation thread runs in real time).
  // The bound is a safety net, longer in sanitizer builds, which run far below real time.
  static bool Eventually(const std::function<bool()>& done, int timeout_ms = 10000) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t{timeout_ms} * testsupport::Patience);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  // The user closes the main window; the loop then returns the program's exit code.
  int Quit_Program() {
    if (!started_) return -1;
    started_ = false;
    if (App_Main_Window != 0) host::headless::Close(App_Main_Window);
    return host::Run_Loop();
  }

  std::filesystem::path config_;
  bool started_ = false;
  uint64_t frames_at_start_ = 0;
};

}  // namespace apptest
