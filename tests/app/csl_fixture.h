// A running 6128 of the whole program for the script tests: scripts written into the
// work folder's CSL folder, run as the window's command would, and awaited.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/machine/tape_transport.h"
#include "app/machine/status_timers.h"
#include "app/script/csl_runner.h"
#include "core/Core.h"
#include "tests/app/typing_fixture.h"

namespace apptest {

class Csl_Test : public Machine_Test {
 protected:
  // What the scripts put in the drives, the deck and the cartridge port goes with the
  // program that ran them.
  void TearDown() override {
    Machine_Test::TearDown();
    for (uint32_t drive = 0; drive < 2; ++drive) {
      Core_Disk_Eject(drive);
      Drive_Image_Buffer[drive] = nullptr;
      Drive_Image_Buffer_Size[drive] = 0;
      Drive_File_Path[drive].clear();
    }
    Core_Tape_Eject();
    Emu_Refresh_Tape_Info();
    Tape_Loaded = Tape_Play_State = Tape_Rec_State = Tape_Stop_State = Tape_Rewind_State = Tape_Fast_Forward_State = 0;
    Core_File_Unload_Cartridge();
  }
  std::filesystem::path Script(const std::string& name, const std::string& text) {
    const std::filesystem::path path = Path_CSL_Folder / (name + ".csl");
    Write_Text(path, text);
    return path;
  }
  // Runs the script to its end (or gives up after the time-out).
  bool Run_Script(const std::filesystem::path& path, int timeout_ms = 120000) {
    if (!CSL_Run_Script_File(path)) return false;
    return Workers_Done(timeout_ms) && CSL_Script_Running.load() == 0;
  }
  bool Run(const std::string& name, const std::string& text, int timeout_ms = 120000) {
    return Run_Script(Script(name, text), timeout_ms);
  }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
  bool Boxed(const std::string& text) const {
    for (const std::string& box : Box_Texts()) {
      if (box == text) return true;
    }
    return false;
  }
};

}  // namespace apptest

#define CSL_REQUIRE_6128()                                                                    \
  if (!Write_6128_Config()) GTEST_SKIP() << "test data missing: roms/os6128_en.rom, basic11_en.rom"; \
  ASSERT_TRUE(Start_6128());                                                                  \
  ASSERT_TRUE(Screen_Shows("Ready")) << Screen()
