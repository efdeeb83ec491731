// A front end on the headless host: the console open (its text is what the program
// logged), a fresh root folder with its work folders, the settings at their defaults.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/base/console.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/tape_transport.h"
#include "app/media/media.h"
#include "core/Core.h"
#include "host/headless/headless.h"
#include "tests/support/rom_slots_kept.h"

namespace apptest {

inline void Write_Bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void Write_Text(const std::filesystem::path& path, const std::string& text) {
  Write_Bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::string Read_Text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 16 KB image whose bytes tell it apart: byte i is (seed + i * 7) & 0xFF.
inline std::vector<uint8_t> Rom_Image(uint8_t seed, size_t size = 16384) {
  std::vector<uint8_t> rom(size);
  for (size_t i = 0; i < size; ++i) rom[i] = static_cast<uint8_t>(seed + i * 7);
  return rom;
}

// An AMSDOS binary file: its 128-byte header (checksum right), then `code`, loaded at
// `load` and entered at `entry`.
inline std::vector<uint8_t> Amsdos_Binary(uint16_t load, uint16_t entry, const std::vector<uint8_t>& code) {
  std::vector<uint8_t> file(128 + code.size(), 0);
  const char name[] = "PROG    BIN";
  std::copy(name, name + 11, file.begin() + 1);
  file[18] = 2;
  const auto length = static_cast<uint16_t>(code.size());
  file[19] = file[24] = file[64] = static_cast<uint8_t>(length);
  file[20] = file[25] = file[65] = static_cast<uint8_t>(length >> 8);
  file[21] = static_cast<uint8_t>(load);
  file[22] = static_cast<uint8_t>(load >> 8);
  file[26] = static_cast<uint8_t>(entry);
  file[27] = static_cast<uint8_t>(entry >> 8);
  uint16_t sum = 0;
  for (int i = 0; i <= 66; ++i) sum = static_cast<uint16_t>(sum + file[i]);
  file[67] = static_cast<uint8_t>(sum);
  file[68] = static_cast<uint8_t>(sum >> 8);
  std::copy(code.begin(), code.end(), file.begin() + 128);
  return file;
}

class App_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    host::headless::Install();
    sync_speed_ = Sync_Speed_Enabled.load();
    root_ = Test_Folder();
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    Console_Is_Open.store(0);
    Console_Open(1);
    Emu_Create_Directories(root_);
    // The defaults follow the host layout (their language among them), which a loaded
    // snapshot or a started program may change: put back when the test ends.
    layout_ = Keyboard_Language_Index;
    Settings_Set_Defaults();
    Rom_System_Loaded = Rom_Basic_Loaded = 0;
    Path_Last_Disk_Folder.clear();
    Path_Last_Snapshot_Folder.clear();
    Path_Last_Tape_Folder.clear();
    Path_Last_CPR_Folder.clear();
    Path_Last_File_Folder.clear();
    // A blank tape made by an earlier test would otherwise still be "the deck's tape",
    // and a recording would go to the tape's own file instead of its backup.
    Tape_From_Blank = 0;
    Clear_Log();
  }
  void TearDown() override {
    Console_Close();
    const std::error_code removed = Remove_Folder();
    EXPECT_FALSE(removed) << root_ << " stays: " << removed.message();
    host::headless::Install();
    Sync_Speed_Enabled.store(sync_speed_);
    Keyboard_Language_Index = layout_;
  }
  // A test whose own TearDown stopped short of this one's still leaves no folder.
  ~App_Test() override { Remove_Folder(); }
  // The test's folder, right in the temporary folder: the name of a parameterised test
  // ("Name/Case") would otherwise make it a folder inside one that nothing removes.
  static std::filesystem::path Test_Folder() {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');
    return std::filesystem::temp_directory_path() / ("brantlow_app_" + std::to_string(::getpid()) + "_" + test);
  }
  std::string Log() const { return host::Control_Text(Console_Window(), Console_Log_Control); }
  void Clear_Log() { host::Log_Clear(Console_Window(), Console_Log_Control); }
  std::vector<std::string> Box_Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : host::headless::Boxes()) texts.push_back(box.text);
    return texts;
  }
  std::filesystem::path root_;

 private:
  // Without throwing: a folder that cannot be removed must not stop the rest of the
  // teardown (the TearDown says so).
  std::error_code Remove_Folder() {
    std::error_code error;
    if (!root_.empty()) std::filesystem::remove_all(root_, error);
    return error;
  }
  uint32_t sync_speed_ = 1;  // the pace the process ran at before the test
  uint16_t layout_ = 0;
  // Put back after TearDown, once a started program has stopped.
  testsupport::Rom_Slots_Kept rom_slots_;
};

// For the media loaders' tests: whatever a row loaded leaves the machine and the drives'
// records at the end.
class Media_Loader_Test : public App_Test {
 protected:
  void TearDown() override {
    Core_Tape_Eject();
    Core_File_Unload_Cartridge();
    for (uint32_t drive = 0; drive < 2; ++drive) {
      Core_Disk_Eject(drive);
      Drive_Image_Buffer[drive] = nullptr;
      Drive_Image_Buffer_Size[drive] = 0;
      Drive_File_Path[drive].clear();
    }
    App_Test::TearDown();
  }
};

}  // namespace apptest
