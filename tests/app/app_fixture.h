// A front end on the headless host: the console open (its text is what the program
// logged), a fresh root folder with its work folders, the settings at their defaults.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/base/console.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/tape_transport.h"
#include "app/media/disk_save.h"
#include "app/media/media.h"
#include "app/media/tape_writers.h"
#include "app/ui/commands.h"
#include "app/video/video_out.h"
#include "core/Core.h"
#include "core/chips/keyboard.h"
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

// What a test may leave in the machine and the front end that the tests after it in the
// same process would meet: the keys it held, the disks, tape and cartridge it put into a
// machine that had none (a changed disk would be written back, or asked about, by the
// next test's close, into a folder that is gone), and the write-back counters. Taken as
// the test found them, and put back so when it ends.
class Machine_Kept {
 public:
  Machine_Kept() {
    Emu_With_Machine_Held([this] {
      for (uint32_t d = 0; d < 2; ++d) {
        DiskInfo info{};
        Core_Disk_Get_Disk_Info(d, &info);
        drive_empty_[d] = info.Image == nullptr;
      }
      TapeInfo tape{};
      Core_Tape_Info(&tape);
      deck_empty_ = tape.Image == nullptr;
      CartridgeInfo cartridge{};
      Core_File_Get_Cartridge_Info(&cartridge);
      no_cartridge_ = cartridge.Page_Count == 0;
    });
    no_output_ = Video_Screen_Pixels == nullptr;
    key_clock_ = Key_Counter_1Mhz_Link;
    disks_not_written_ = Disk_Save_Not_Written.load();
    tape_not_written_ = Tape_Save_Not_Written.load();
    unattended_ = Disk_Save_Unattended.load();
  }
  // Once the test's machine has stopped.
  void Put_Back() {
    // Every key up at once: the machine may end no frame before the next test presses one.
    App_Release_All_Keys();
    Emu_With_Machine_Held([this] {
      Core_Key_Queue_Release_All();
      Core_Key_Queue_Flush();
      for (uint32_t d = 0; d < 2; ++d) {
        if (drive_empty_[d]) Core_Disk_Eject(d);
      }
      if (deck_empty_) Core_Tape_Eject();
      if (no_cartridge_) Core_File_Unload_Cartridge();
    });
    for (uint32_t d = 0; d < 2; ++d) {
      if (!drive_empty_[d]) continue;
      Drive_Image_Buffer[d] = nullptr;
      Drive_Image_Buffer_Size[d] = 0;
      Drive_Info_Written[d] = 0;
      Drive_File_Path[d].clear();
      File_Disk_Remember(d);
    }
    if (deck_empty_) {
      Tape_Loaded = Tape_Play_State = Tape_Rec_State = Tape_Stop_State = 0;
      Tape_Rewind_State = Tape_Fast_Forward_State = 0;
      Tape_Save_Pending = 0;
      Tape_Image_Buffer = nullptr;
      Tape_Image_Buffer_Size = 0;
      Setting_File_Tape.clear();
      File_Tape_Remember({}, {});
    }
    // The keyboard's clock, which a test that scans keys with no machine running unlinks:
    // without it the keyboard no longer times a key let go and pressed again.
    if (Key_Counter_1Mhz_Link == nullptr) Key_Counter_1Mhz_Link = key_clock_;
    // The picture, sound and rewind ring of a machine the test started and stopped without
    // closing the program, which releases them.
    if (no_output_ && Video_Screen_Pixels != nullptr && !Emu_Running()) Emu_Release_Output();
    Disk_Save_Not_Written.store(disks_not_written_);
    Tape_Save_Not_Written.store(tape_not_written_);
    Disk_Save_Unattended.store(unattended_);
  }

 private:
  bool drive_empty_[2] = {true, true};
  bool deck_empty_ = true;
  bool no_cartridge_ = true;
  bool no_output_ = true;
  const std::atomic<uint64_t>* key_clock_ = nullptr;
  uint32_t disks_not_written_ = 0;
  uint32_t tape_not_written_ = 0;
  uint32_t unattended_ = 0;
};

class App_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.emplace();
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
    if (machine_) machine_->Put_Back();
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
  std::optional<Machine_Kept> machine_;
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
