// The desktop program as a new user meets it, with nothing but what the build ships: an
// empty configuration folder starts the 6128 at the BASIC prompt from the shipped ROMs;
// a 6128 Plus whose cartridge is missing starts its menu from the BASIC cartridge and
// its f1 key (the keypad's 1) reaches BASIC; and `cmake --install` into a prefix lays out
// the program, its ROMs, a valid desktop entry and an icon, the installed program
// keeping its work folders in the user's data folder. No test data is needed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/config/config.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "tests/desktop/picture_text.h"
#include "tests/desktop/x_session.h"
#include "tests/support/testdata.h"

namespace {

using namespace desktop;
namespace fs = std::filesystem;

std::string Read_Text(const fs::path& path) {
  const auto bytes = testsupport::Read_File(path);
  return std::string(bytes.begin(), bytes.end());
}

class DesktopOutOfBox : public ::testing::Test {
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
    static int serial = 0;
    dir_ = fs::temp_directory_path() / ("brantlow_oob_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_TRUE(x_.Start()) << "Xvfb did not start";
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

  // Starts `program` with `args`; the screen is read with the English 6128 font (the
  // Plus firmware's glyphs are the same) from `font_rom` once the program has put it
  // there.
  void Start(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
             const fs::path& font_rom) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment = {"DISPLAY=" + x_.Display(), "QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=dummy",
                                            "ASAN_OPTIONS=detect_leaks=0", "CPC_KEYBOARD_LAYOUT=2"};
    environment.insert(environment.end(), env.begin(), env.end());
    ASSERT_TRUE(program_.Start(argv, environment, dir_ / "brantlow.log"));
    const auto window = Window_Of(x_, program_.Pid());
    ASSERT_TRUE(window) << "no window; program output:\n" << Read_Text(dir_ / "brantlow.log");
    window_ = *window;
    font_ = Font_From_Os_Rom(font_rom);
    ASSERT_TRUE(font_) << "no shipped OS ROM at " << font_rom;
  }

  // The bound only ends a wait whose program hung or died: many programs starting at
  // once on a loaded host take long to show their first screen.
  bool Screen_Until(const std::function<bool(const std::vector<std::string>&)>& done, int timeout_s = 90) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(Bound_s(timeout_s));
    std::optional<Picture> shot;
    while (true) {
      shot = Capture(x_, window_, dir_ / "shot.xwd");
      if (shot) {
        text_ = Picture_Text(*shot, *font_, &placement_);
        if (done(text_)) return true;
      }
      if (std::chrono::steady_clock::now() >= end || !program_.Running()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (shot) Write_Png(*shot, dir_ / "last_capture.png");
    return false;
  }
  bool Screen_Shows(const std::vector<std::string>& rows, int timeout_s = 90) {
    return Screen_Until([&](const auto& text) {
      for (const std::string& row : rows) {
        if (!Has_Row(text, row)) return false;
      }
      return true;
    }, timeout_s);
  }

  fs::path dir_;
  X_Server x_;
  Child program_;
  std::string window_;
  std::optional<Font> font_;
  Text_Placement placement_;
  std::vector<std::string> text_;
};

#ifdef BRANTLOW_PATH

TEST_F(DesktopOutOfBox, AnEmptyConfigurationFolderStartsAtTheBasicPrompt) {
  const fs::path config = dir_ / "config";
  fs::create_directories(config);
  Start(BRANTLOW_PATH, {"--config-file=" + config.string()}, {}, config / "ROM" / "6128" / "OS_6128[ENG].rom");
  ASSERT_FALSE(window_.empty());
  EXPECT_TRUE(Screen_Shows({"BASIC 1.1", "Ready"})) << Joined(text_);
  for (const char* file : {"ROM/6128/BASIC_6128[ENG].rom", "ROM/AMSDOS.rom", "ROM/NOTICE.md",
                           "CPR/ROM/Cartouche Basic Amstrad_EN.cpr"}) {
    EXPECT_TRUE(fs::is_regular_file(config / file)) << file;
  }
}

// A configuration file with nothing in it (made by touch, left empty by a full disk) is
// taken as none: the 6128 from the shipped ROMs, at its prompt.
using EmptyConfiguration = DesktopOutOfBox;

TEST_F(EmptyConfiguration, AnEmptyFileStartsAtTheBasicPrompt) {
  const fs::path config = dir_ / "config";
  fs::create_directories(config);
  { std::ofstream touched(config / "Brantlow_Config.txt"); }
  ASSERT_TRUE(fs::exists(config / "Brantlow_Config.txt"));
  ASSERT_EQ(fs::file_size(config / "Brantlow_Config.txt"), 0u);
  Start(BRANTLOW_PATH, {"--config-file=" + config.string()}, {}, config / "ROM" / "6128" / "OS_6128[ENG].rom");
  ASSERT_FALSE(window_.empty());
  EXPECT_TRUE(Screen_Shows({"BASIC 1.1", "Ready"})) << Joined(text_);
}

// The configuration a 6128 Plus leaves behind when its cartridge is gone: the program's
// own writer, the Plus model and its ASIC, no cartridge named.
TEST_F(DesktopOutOfBox, ThePlusStartsItsMenuFromTheBasicCartridgeAndF1ReachesBasic) {
  const fs::path config = dir_ / "config";
  Emu_Create_Directories(config);
  Settings_Set_Defaults();
  Setting_Modele = 4;
  Setting_Crtc_Type = 3;
  Setting_Language = 1;
  Setting_Rom_System.clear();
  Setting_Rom_Basic.clear();
  Setting_Rom_Amsdos.clear();
  Setting_Rom_Cartridge.clear();
  Config_Write_File();
  ASSERT_TRUE(fs::exists(config / "Brantlow_Config.txt"));
  Start(BRANTLOW_PATH, {"--config-file=" + config.string()}, {}, config / "ROM" / "6128" / "OS_6128[ENG].rom");
  ASSERT_FALSE(window_.empty());
  ASSERT_TRUE(Screen_Shows({"Amstrad Microcomputer  (v4)"})) << Joined(text_);
  ASSERT_TRUE(Screen_Until([](const auto& rows) {
    for (const auto& r : rows) {
      if (r.find("f1 Amstrad BASIC") != std::string::npos) return true;
    }
    return false;
  })) << Joined(text_);
  ASSERT_TRUE(x_.Run("xdotool windowfocus " + window_));
  // Held until BASIC shows: a busy machine's firmware scans its keys late.
  ASSERT_TRUE(x_.Run("xdotool keydown KP_1"));
  const bool basic = Screen_Shows({"BASIC 1.1", "Ready"});
  ASSERT_TRUE(x_.Run("xdotool keyup KP_1"));
  EXPECT_TRUE(basic) << Joined(text_);
}

TEST_F(DesktopOutOfBox, AnInstallHasItsFilesAndTheInstalledProgramStartsAtTheBasicPrompt) {
#if !defined(CPC_BUILD_DIR) || !defined(CPC_CMAKE_COMMAND)
  GTEST_SKIP() << "the build folder is not known to this test";
#else
  if (!Have_Tool("desktop-file-validate")) {
    GTEST_SKIP() << "desktop-file-validate is missing (scripts/install-deps.sh installs desktop-file-utils)";
  }
  const fs::path prefix = dir_ / "prefix";
  const auto install = x_.Run(std::string(CPC_CMAKE_COMMAND) + " --install '" + CPC_BUILD_DIR + "' --prefix '" +
                                  prefix.string() + "' > '" + (dir_ / "install.log").string() + "' 2>&1",
                              120);
  ASSERT_TRUE(install) << Read_Text(dir_ / "install.log");
  const fs::path share = prefix / "share";
  for (const fs::path& file :
       {prefix / "bin" / "brantlow", prefix / "bin" / "cpc-run", share / "brantlow" / "NOTICE.md",
        share / "brantlow" / "ROM" / "6128" / "OS_6128[ENG].rom", share / "brantlow" / "ROM" / "AMSDOS.rom",
        share / "brantlow" / "CPR" / "ROM" / "Cartouche Basic Amstrad_EN.cpr",
        share / "applications" / "brantlow.desktop", share / "icons" / "hicolor" / "scalable" / "apps" / "brantlow.svg"}) {
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
  const auto validate =
      x_.Run("desktop-file-validate '" + (share / "applications" / "brantlow.desktop").string() + "' 2>&1");
  ASSERT_TRUE(validate) << "desktop-file-validate refused the entry";
  EXPECT_EQ(*validate, "");

  // Run from the prefix with no configuration anywhere: the work folders go to the
  // user's data folder, none next to the program.
  const fs::path data = dir_ / "data";
  Start((prefix / "bin" / "brantlow").string(), {}, {"HOME=" + (dir_ / "home").string(), "XDG_DATA_HOME=" + data.string()},
        data / "brantlow" / "ROM" / "6128" / "OS_6128[ENG].rom");
  ASSERT_FALSE(window_.empty());
  EXPECT_TRUE(Screen_Shows({"BASIC 1.1", "Ready"})) << Joined(text_);
  EXPECT_TRUE(fs::is_directory(data / "brantlow" / "DISK"));
  EXPECT_FALSE(fs::exists(prefix / "bin" / "ROM"));
  EXPECT_FALSE(fs::exists(prefix / "bin" / "Brantlow_Config.txt"));
#endif
}

#endif  // BRANTLOW_PATH

}  // namespace
