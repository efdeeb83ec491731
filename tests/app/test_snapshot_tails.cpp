// The desktop takes a snapshot of any origin through F4, a drop and a script alike: what
// it holds after its memory and chunks (a transfer's padding, a few stray bytes, a
// private chunk running past the end) is passed over with a console line and no box;
// memory cut short is still refused, and every refusal's box gives the core's reason.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/file_watch.h"
#include "app/machine/window_services.h"
#include "app/media/media.h"
#include "app/script/csl_runner.h"
#include "app/ui/main_window.h"
#include "core/Core.h"
#include "core/chips/keyboard.h"
#include "core/chips/memory.h"
#include "core/config.h"
#include "host/headless/headless.h"
#include "host/keys.h"
#include "tests/app/app_fixture.h"
#include "tests/support/testdata.h"

namespace {

namespace fs = std::filesystem;
using apptest::Write_Bytes;
using apptest::Write_Text;

// A version 2 snapshot of a 6128: PC #1234, a 64 KB dump whose byte i is i * 7 + 3.
std::vector<uint8_t> Snapshot_64K() {
  std::vector<uint8_t> f(256, 0);
  std::memcpy(f.data(), "MV - SNA", 8);
  f[16] = 2;
  f[35] = 0x34;
  f[36] = 0x12;
  f[64] = 0x89;
  f[65] = 0xC0;
  f[107] = 64;
  f[109] = 2;
  for (uint32_t i = 0; i < 65536; ++i) f.push_back(static_cast<uint8_t>(i * 7 + 3));
  return f;
}

std::vector<uint8_t> Then(std::vector<uint8_t> f, const std::vector<uint8_t>& tail) {
  f.insert(f.end(), tail.begin(), tail.end());
  return f;
}

// The main window on the headless host, the machine's start counted instead of run; what
// a snapshot load changes in the core and the keyboard put back at the end.
class SnapshotTails : public apptest::Media_Loader_Test {
 protected:
  void SetUp() override {
    Media_Loader_Test::SetUp();
    Core_Read_General_Data(&saved_core_);
    saved_id_ = static_cast<uint8_t>(core::ID_Emulator.load());
    saved_counter_ = Key_Counter_1Mhz_Link;
    Window_Emu.emu_start = [] { ++Starts(); };
    Window_Emu.running = [] { return false; };
    ASSERT_TRUE(App_Main_Window_Create("Brantlow"));
    Starts() = 0;
    Emu_State_Prepared.store(0);
  }
  void TearDown() override {
    host::headless::Answer_File_Dialogs({});
    if (App_Main_Window != 0) host::Window_Close(App_Main_Window);
    App_Main_Window = 0;
    Window_Services_Reset();
    saved_core_.ID_Emulator = saved_id_;
    Core_Initialize_General_Data(&saved_core_);
    Key_Counter_1Mhz_Link = saved_counter_;
    Emu_State_Prepared.store(0);
    Snapshot_Last_File.clear();
    Media_Loader_Test::TearDown();
  }
  static int& Starts() {
    static int starts = 0;
    return starts;
  }
  struct Way {
    const char* name;
    // 1 when the snapshot was taken.
    std::function<int(const fs::path&)> load;
  };
  // F4 asks with the dialog; a drop gives the path; a script loads it by name.
  static std::vector<Way> Ways() {
    return {
        {"F4", [](const fs::path& file) {
           host::headless::Answer_File_Dialogs({file});
           const int starts = Starts();
           host::headless::Key(App_Main_Window, host::Vk_F1 + 3, true);
           host::headless::Key(App_Main_Window, host::Vk_F1 + 3, false);
           return Starts() > starts ? 1 : 0;
         }},
        {"drop", [](const fs::path& file) {
           const int starts = Starts();
           EXPECT_TRUE(host::headless::Drop(App_Main_Window, Main_Video_Id, {file}));
           return Starts() > starts ? 1 : 0;
         }},
        {"script", [](const fs::path& file) {
           const fs::path script = Path_CSL_Folder / "load.csl";
           Write_Text(script, "csl_version 1.0\nsnapshot_load '" + file.filename().string() + "'\n");
           return Thread_CSL_Script(script, 0);
         }},
    };
  }
  // Loads `bytes` by `way`; the log and the boxes it gave.
  int Load(const Way& way, const std::vector<uint8_t>& bytes, std::string* log, std::vector<std::string>* boxes) {
    const fs::path file = Path_SNA_Folder / "odd.sna";
    Write_Bytes(file, bytes);
    Console_Drain_Core_Messages();
    Clear_Log();
    const size_t before = Box_Texts().size();
    const int taken = way.load(file);
    Console_Drain_Core_Messages();
    *log = Log();
    const std::vector<std::string> all = Box_Texts();
    boxes->assign(all.begin() + static_cast<long>(before), all.end());
    return taken;
  }

 private:
  CoreInitParams saved_core_{};
  uint8_t saved_id_ = 0;
  const std::atomic<uint64_t>* saved_counter_ = nullptr;
};

class SnaAnyOriginLoaders : public SnapshotTails {};

TEST_F(SnaAnyOriginLoaders, WhatFollowsTheMemoryIsPassedOverWithItsLineAndNoBox) {
  const std::vector<uint8_t> sna = Snapshot_64K();
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string note;
  };
  const Row rows[] = {
      {"128 bytes of 0x1A", Then(sna, std::vector<uint8_t>(128, 0x1A)),
       "128 octets passés à l'offset 65792 : remplissage 0x1A après le dernier bloc"},
      {"3 bytes", Then(sna, {1, 2, 3}), "3 octets passés à l'offset 65792 : trop peu pour un en-tête de bloc"},
      {"a private chunk past the end", Then(sna, {'B', 'R', 'L', 'W', 0, 0, 0, 1, 1, 2, 3}),
       "11 octets passés à l'offset 65792 : bloc \"BRLW\" plus long que le fichier (3 octets sur 16777216), seule la "
       "partie standard est prise"},
  };
  for (const Way& way : Ways()) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " by " + way.name);
      std::memset(EmulatedMemory.Base_RAM, 0xEE, 16);
      std::string log;
      std::vector<std::string> boxes;
      EXPECT_EQ(Load(way, row.bytes, &log, &boxes), 1) << log;
      EXPECT_TRUE(boxes.empty()) << boxes.front();
      EXPECT_NE(log.find(">> Instantané SNA : " + row.note + "\r\n"), std::string::npos) << log;
      EXPECT_EQ(std::memcmp(EmulatedMemory.Base_RAM, sna.data() + 256, 65536), 0);
      EXPECT_EQ(Core_z80_Read_Register(21), 0x1234);
    }
  }
}

class SnapshotReasonsSaid : public SnapshotTails {};

TEST_F(SnapshotReasonsSaid, TheRefusalBoxGivesTheCoresReason) {
  const std::vector<uint8_t> sna = Snapshot_64K();
  const auto version = [&sna](uint8_t v) {
    std::vector<uint8_t> f = sna;
    f[16] = v;
    return f;
  };
  std::vector<uint8_t> dump_128k = sna;
  dump_128k[107] = 128;
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string reason;
  };
  const Row rows[] = {
      {"version 0", version(0), "version 0, seules les versions 1 à 3 sont lues"},
      {"version 4", version(4), "version 4, seules les versions 1 à 3 sont lues"},
      {"version 255", version(255), "version 255, seules les versions 1 à 3 sont lues"},
      {"0 byte", {}, "fichier de 0 octet, plus court que l'en-tête de 256 octets"},
      {"1 byte", {'M'}, "fichier de 1 octet, plus court que l'en-tête de 256 octets"},
      {"no signature", std::vector<uint8_t>(600, 'x'), "pas de signature \"MV - SNA\" au début du fichier"},
      {"its 128 KB dump cut short", dump_128k, "fichier tronqué (65536 octets de mémoire au lieu de 131072)"},
  };
  for (const Way& way : Ways()) {
    // A drop goes by the file's content: what is no snapshot by its first bytes is
    // refused there as a file of no known kind.
    if (std::string(way.name) == "drop") continue;
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " by " + way.name);
      std::memset(EmulatedMemory.Base_RAM, 0xEE, 16);
      std::string log;
      std::vector<std::string> boxes;
      EXPECT_EQ(Load(way, row.bytes, &log, &boxes), 0) << log;
      EXPECT_NE(log.find(">> Instantané SNA refusé : " + row.reason + "\r\n"), std::string::npos) << log;
      EXPECT_NE(log.find("Fichier SNA invalide... " + (Path_SNA_Folder / "odd.sna").string() + "\r\n"),
                std::string::npos)
          << log;
      // The loader's box first (a script then stops with its own).
      ASSERT_FALSE(boxes.empty());
      EXPECT_EQ(boxes.front(), "Fichier SNA non valide.\n" + row.reason);
      EXPECT_EQ(EmulatedMemory.Base_RAM[0], 0xEE) << "nothing of it reached the machine";
    }
  }
}

}  // namespace

// What the core says of a file it read reaches the console once, in every display mode:
// its own queue is shown only by the video thread of display mode 1, so in the others
// the loader says the line (the default mode showed no line of a snapshot or cartridge
// passed over, nor a refusal's reason).
class ConsoleReasonsSaid : public SnapshotTails {
 protected:
  void TearDown() override {
    Setting_Video_Display = saved_display_;
    SnapshotTails::TearDown();
  }
  static size_t Count(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }
  const uint16_t saved_display_ = Setting_Video_Display;
};

TEST_F(ConsoleReasonsSaid, ThePassedOverAndTheRefusedAreSaidOnceInEveryDisplayMode) {
  CPC_REQUIRE_TESTDATA(cpr_file, "roms/system_cartridge_6128plus_en.cpr");
  std::vector<uint8_t> short_riff = testsupport::Read_File(cpr_file);
  const uint32_t riff = static_cast<uint32_t>(short_riff[4] | short_riff[5] << 8 | short_riff[6] << 16) |
                        static_cast<uint32_t>(short_riff[7]) << 24;
  const uint32_t lowered = riff - 100;
  for (int i = 0; i < 4; ++i) short_riff[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(lowered >> (8 * i));
  std::vector<uint8_t> bad_version = Snapshot_64K();
  bad_version[16] = 4;
  struct Row {
    const char* name;
    const char* file;
    std::vector<uint8_t> bytes;
    int taken;
    std::string line;
  };
  const Row rows[] = {
      {"a snapshot padded", "odd.sna", Then(Snapshot_64K(), std::vector<uint8_t>(128, 0x1A)), 1,
       ">> Instantané SNA : 128 octets passés à l'offset 65792 : remplissage 0x1A après le dernier bloc\r\n"},
      {"a snapshot of version 4", "odd.sna", bad_version, 0,
       ">> Instantané SNA refusé : version 4, seules les versions 1 à 3 sont lues\r\n"},
      {"a cartridge whose RIFF size is short", "odd.cpr", short_riff, 1, ">> Cartouche CPR : l'en-tête RIFF annonce "},
      {"no cartridge", "odd.cpr", std::vector<uint8_t>(600, 'x'),
       0, ">> Cartouche CPR refusée : ce n'est pas un fichier RIFF AMS!\r\n"},
  };
  for (const uint16_t mode : {0, 1, 2}) {
    Setting_Video_Display = mode;
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + ", display mode " + std::to_string(mode));
      const fs::path file = Path_SNA_Folder / row.file;
      Write_Bytes(file, row.bytes);
      Console_Drain_Core_Messages();
      Clear_Log();
      const bool snapshot = file.extension() == ".sna";
      const int taken = snapshot ? File_Load_Snapshot(1, file) : File_Load_Cartridge(1, file, 0);
      EXPECT_EQ(taken, row.taken) << Log();
      // The video thread of mode 1 drains the core's queue; nothing does in the others.
      if (mode == 1) Console_Drain_Core_Messages();
      EXPECT_EQ(Count(Log(), row.line), 1u) << Log();
    }
  }
}
