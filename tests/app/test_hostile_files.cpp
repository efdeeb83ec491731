// Files no loader can take: a FIFO, a folder or a device is refused unread and without
// waiting on it, a file larger than the largest of its kind is refused before it is
// read, each with its line and box; and a refused disk or snapshot leaves the drive and
// the machine as they were.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/rewind.h"
#include "app/media/config_load.h"
#include "app/media/media.h"
#include "app/media/sniff.h"
#include "app/script/csl_runner.h"
#include "app/script/dispatch.h"
#include "core/Core.h"
#include "host/headless/headless.h"
#include "tests/app/app_fixture.h"
#include "tests/app/csl_fixture.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/testdata.h"

namespace {

namespace fs = std::filesystem;
using apptest::App_Test;
using apptest::Write_Bytes;
using apptest::Write_Text;
using testsupport::Fifo_Guard;

// 3 << 30 = 3221225472 bytes, the size that the refusal line prints. truncate makes these files
// sparse, so they take no disk space.
constexpr int64_t Three_Gigabytes = 3LL << 30;

// Pairs a loader's name with a call that returns what the loader returns; every test here expects
// 0, a refusal.
struct Loader {
  const char* name;
  std::function<int(const fs::path&)> load;
};

// Every loader that reads a file the user names, and the look at a file's kind that
// comes before a dropped file or one named on the command line.
std::vector<Loader> Loaders() {
  // The drive, slot and mode arguments are fixed for each loader. The "kind" entry runs only the
  // file-kind check, not a load.
  return {
      {"disk", [](const fs::path& p) { return File_Load_Disk(0, 1, p); }},
      {"tape", [](const fs::path& p) { return File_Load_Tape(p); }},
      {"snapshot", [](const fs::path& p) { return File_Load_Snapshot(2, p); }},
      {"cartridge", [](const fs::path& p) { return File_Load_Cartridge(1, p, 0); }},
      {"binary", [](const fs::path& p) { return File_Load_Binary(p, nullptr); }},
      {"upper ROM", [](const fs::path& p) { return File_Load_External_ROM(p, 5); }},
      {"kind", [](const fs::path& p) { return File_Check_Disk_Image(p); }},
  };
}

// Adds up the tracked buffers over every memory category.
uint32_t Buffers_Held() {
  uint32_t held = 0;
  for (MemCategory c = 0; c < Mem_Category_Total; ++c) held += Mem_Category_Count(c);
  return held;
}

// Records the buffer count at SetUp so Buffers_Taken measures only this test. TearDown ejects both
// drives, the tape and the cartridge so that a load which got through does not carry into the next
// test.
class Hostile_Test : public App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    held_ = Buffers_Held();
  }
  void TearDown() override {
    Core_Disk_Eject(0);
    Core_Disk_Eject(1);
    Core_Tape_Eject();
    Core_File_Unload_Cartridge();
    App_Test::TearDown();
  }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
  std::string Last_Box() const {
    const auto boxes = Box_Texts();
    // With no box shown this gives an empty string, so a missing box fails the comparison instead
    // of reading past the list.
    return boxes.empty() ? std::string() : boxes.back();
  }
  // Tracked buffers taken since the test began (earlier tests may keep theirs).
  uint32_t Buffers_Taken() const { return Buffers_Held() - held_; }

 private:
  // Tracked buffers held when the test began.
  uint32_t held_ = 0;
};

class SpecialFiles : public Hostile_Test {};

TEST_F(SpecialFiles, EveryLoaderRefusesAFifoAFolderAndADeviceUnreadWithALineAndABox) {
  // The folder ends in .dsk, so its name alone would pass for a disk image.
  const fs::path folder = root_ / "folder.dsk";
  fs::create_directories(folder);
  for (const Loader& loader : Loaders()) {
    for (const std::string kind : {"fifo", "folder", "device"}) {
      SCOPED_TRACE(std::string(loader.name) + ", " + kind);
      std::optional<Fifo_Guard> fifo;
      // Anything that is not a folder starts as the device /dev/null. The FIFO case then replaces
      // the path with a new FIFO.
      fs::path path = kind == "folder" ? folder : fs::path("/dev/null");
      if (kind == "fifo") {
        // Each loader gets its own FIFO, so one loader's case cannot leave a FIFO open for the
        // next.
        fifo.emplace(root_ / (std::string(loader.name) + ".fifo"));
        ASSERT_TRUE(fifo->Made());
        path = fifo->Path();
      }
      Clear_Log();
      EXPECT_EQ(loader.load(path), 0);
      if (fifo) {
        // Released being true is the case this message names: the loader waited on the FIFO.
        EXPECT_FALSE(fifo->Released()) << "the loader waited on the FIFO";
      }
      EXPECT_TRUE(Logged(">> Fichier refusé : " + path.string() +
                         " n'est pas un fichier ordinaire (dossier, tube ou périphérique)\r\n"))
          << Log();
      EXPECT_EQ(Last_Box(), "Fichier refusé : ce n'est pas un fichier ordinaire.\n" + path.string());
      // No tracked buffer was taken, so the refusal comes before any buffer for the file's
      // contents.
      EXPECT_EQ(Buffers_Taken(), 0u);
    }
  }
}

TEST_F(SpecialFiles, AConfigurationThatIsAFifoOrADeviceGivesTheDefaultsWithALine) {
  const fs::path file = root_ / "Brantlow_Config.txt";
  for (const std::string kind : {"fifo", "device"}) {
    SCOPED_TRACE(kind);
    std::error_code ec;
    // Removing with an error_code means a missing file from the previous case throws nothing.
    fs::remove(file, ec);
    std::optional<Fifo_Guard> fifo;
    if (kind == "fifo") {
      fifo.emplace(file);
      ASSERT_TRUE(fifo->Made());
    } else {
      // A symlink to /dev/null puts a device at the configuration's own path.
      fs::create_symlink("/dev/null", file);
    }
    // Set to 0 so that the 2 read afterwards can only come from the defaults the refused file
    // falls back to.
    Setting_Modele = 0;
    Clear_Log();
    // Reading the configuration still returns 1: the refusal gives the defaults, not a failure.
    ASSERT_EQ(Config_Read_File(), 1);
    if (fifo) {
      EXPECT_FALSE(fifo->Released()) << "the start waited on the FIFO";
    }
    EXPECT_TRUE(Logged("Fichier de configuration illisible : " + file.string() +
                       " n'est pas un fichier ordinaire (dossier, tube ou périphérique) ! Valeurs par défaut \r\n"))
        << Log();
    EXPECT_EQ(Setting_Modele, 2);
    Emu_Timelapse_Alloc_Ring(0);
  }
}

TEST_F(SpecialFiles, AScriptOrATextToTypeThatIsAFifoIsRefusedWithALine) {
  // Both readers are called straight on this thread with a path; each must return without opening
  // the FIFO.
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> readers = {
      {"script", [](const fs::path& p) { Thread_CSL_Script(p, 0); }},
      {"text", [](const fs::path& p) { Thread_Type_Text_File(p); }},
  };
  for (const auto& [name, read] : readers) {
    SCOPED_TRACE(name);
    Fifo_Guard fifo(root_ / (std::string(name) + ".fifo"));
    ASSERT_TRUE(fifo.Made());
    Clear_Log();
    read(fifo.Path());
    EXPECT_FALSE(fifo.Released()) << "the reader waited on the FIFO";
    EXPECT_TRUE(Logged(">> Fichier refusé : " + fifo.Path().string() + " n'est pas un fichier ordinaire")) << Log();
  }
}

class SizeBeforeReading : public Hostile_Test {
 protected:
  // A file that starts as its kind does and runs to 3 GB, sparse: no disk is used.
  fs::path Sparse(const std::string& name, const std::vector<uint8_t>& start) {
    const fs::path path = root_ / name;
    Write_Bytes(path, start);
    EXPECT_EQ(::truncate(path.c_str(), Three_Gigabytes), 0);
    return path;
  }
};

// Copies a string's bytes as they are, embedded NULs and high bytes included.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Builds a WAV header from the RIFF tag, a four-byte RIFF size, "WAVEfmt ", the format bytes below
// and a "data" tag with its own four-byte size. No samples follow; the sparse extension supplies
// the rest of the file.
std::vector<uint8_t> Wav_Head() {
  std::vector<uint8_t> head = Bytes(std::string("RIFF") + std::string(4, '\xFF') + "WAVEfmt ");
  const uint8_t format[] = {16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x44, 0xAC, 0, 0, 1, 0, 8, 0};
  head.insert(head.end(), format, format + sizeof format);
  const std::vector<uint8_t> data = Bytes(std::string("data") + std::string(4, '\xF0'));
  head.insert(head.end(), data.begin(), data.end());
  return head;
}

TEST_F(SizeBeforeReading, EveryLoaderRefusesAFileLargerThanTheLargestOfItsKindUnread) {
  struct Row {
    const char* loader;
    std::string name;
    std::vector<uint8_t> start;
  };
  // The snapshot start is its tag padded with zeros to 256 bytes, with byte 16 set to 2.
  std::vector<uint8_t> snapshot = Bytes("MV - SNA");
  snapshot.resize(256, 0);
  snapshot[16] = 2;
  const std::vector<Row> rows = {
      {"disk", "big.dsk", Bytes("EXTENDED CPC DSK File\r\nDisk-Info\r\n")},
      {"tape", "big.cdt", Bytes(std::string("ZXTape!\x1A\x01\x14", 10))},
      {"tape", "big.wav", Wav_Head()},
      {"snapshot", "big.sna", snapshot},
      {"cartridge", "big.cpr", Bytes("RIFF\xF0\xFF\xFF\xFF" "AMS!")},
      {"binary", "big.bin", apptest::Amsdos_Binary(0x4000, 0x4000, {0xC9})},
      {"kind", "big.dat", snapshot},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path path = Sparse(row.name, row.start);
    std::function<int(const fs::path&)> load;
    // Picks the loader by name; both tape rows, the CDT and the WAV, use the tape loader.
    for (const Loader& l : Loaders()) {
      if (row.loader == std::string(l.name)) load = l.load;
    }
    Clear_Log();
    EXPECT_EQ(load(path), 0);
    EXPECT_TRUE(Logged(">> Fichier refusé : " + path.string() + " fait 3221225472 octets, plus que le plus grand "
                       "fichier de son type (")) << Log();
    EXPECT_EQ(Last_Box(), "Fichier refusé : trop grand pour son type.\n" + path.string());
    EXPECT_EQ(Buffers_Taken(), 0u);
  }
}

// A cartridge of 32 full pages and a chunk beside them, as writers make them.
std::vector<uint8_t> Cartridge(size_t total) {
  // Twenty header bytes: "RIFF", a form size written last, then "AMS!fmt " at offset 8 and four
  // zero bytes.
  std::vector<uint8_t> file(20, 0);
  std::memcpy(file.data(), "RIFF", 4);
  std::memcpy(file.data() + 8, "AMS!fmt ", 8);
  for (int page = 0; page < 32; ++page) {
    // Chunk ids run from cb00 to cb31, made of the page's tens and units digits: page 17 gives
    // "cb17".
    const char id[4] = {'c', 'b', static_cast<char>('0' + page / 10), static_cast<char>('0' + page % 10)};
    file.insert(file.end(), id, id + 4);
    const uint8_t size[4] = {0x00, 0x40, 0, 0};
    file.insert(file.end(), size, size + 4);
    // Each page is 16384 bytes filled with its own page number, after its id and a four-byte size
    // field.
    file.insert(file.end(), 16384, static_cast<uint8_t>(page));
  }
  // The 32 pages end at 20 + 32 × (8 + 16384) = 524564 bytes. A larger total adds a "junk" chunk
  // whose little-endian size covers the remainder, then pads with zeros to total. For a total of
  // 524600, rest = 524600 − 524564 − 8 = 28. A total of 0 adds nothing.
  if (total > file.size() + 8) {
    const uint32_t rest = static_cast<uint32_t>(total - file.size() - 8);
    const std::vector<uint8_t> head = Bytes("junk");
    file.insert(file.end(), head.begin(), head.end());
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(rest >> (8 * i)));
    file.resize(total, 0);
  }
  // The RIFF form size is everything after its first 8 bytes, written little-endian at offset 4.
  const uint32_t form = static_cast<uint32_t>(file.size() - 8);
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(form >> (8 * i));
  return file;
}

TEST_F(SizeBeforeReading, AWholeCartridgeLoadsAndOneBytePastTheLargestIsRefused) {
  const fs::path whole = root_ / "whole.cpr";
  Write_Bytes(whole, Cartridge(0));
  ASSERT_EQ(File_Load_Cartridge(1, whole, 0), 1) << Log();
  CartridgeInfo info{};
  Core_File_Get_Cartridge_Info(&info);
  EXPECT_EQ(info.Page_Count, 32u);
  const fs::path larger = root_ / "larger.cpr";
  // The junk chunk brings the file to exactly one byte over the largest cartridge the core
  // accepts, so the boundary itself is what gets refused.
  Write_Bytes(larger, Cartridge(static_cast<size_t>(Core_File_Largest(File_Kind_CPR)) + 1));
  Clear_Log();
  EXPECT_EQ(File_Load_Cartridge(1, larger, 0), 0);
  EXPECT_TRUE(Logged(" plus que le plus grand fichier de son type (")) << Log();
}

// On the whole program: a machine that runs when the test wants one.
class RefusedKeepsMachine : public apptest::Csl_Test {
 protected:
  // Ejects both drives after the base teardown, so a disk loaded here does not carry into the next
  // test.
  void TearDown() override {
    apptest::Csl_Test::TearDown();
    Core_Disk_Eject(0);
    Core_Disk_Eject(1);
  }
};

TEST_F(RefusedKeepsMachine, ARefusedDiskLeavesTheDiskThatWasInTheDrive) {
  CPC_REQUIRE_TESTDATA(dsk, "media/kfguns.dsk");
  // A real disk goes in first so each refusal can be checked against it.
  ASSERT_EQ(File_Load_Disk(0, 1, dsk), 1);
  DiskInfo before{};
  Core_Disk_Get_Disk_Info(0, &before);
  ASSERT_NE(before.Image, nullptr);
  // A DSK header naming 40 tracks and holding none: the core refuses it.
  std::vector<uint8_t> empty(256, 0);
  File_Write_DSK_Header(empty.data(), 1, 40, 1, 0x13);
  // 52 + 204 = 256, so every byte after the header's first 52 is zero.
  std::memset(empty.data() + 52, 0, 204);
  Write_Bytes(root_ / "empty.dsk", empty);
  Write_Text(root_ / "text.dsk", "pas un disque");
  fs::create_directories(root_ / "folder.dsk");
  Write_Bytes(root_ / "big.dsk", Bytes("MV - CPCEMU Disk-File\r\nDisk-Info\r\n"));
  ASSERT_EQ(::truncate((root_ / "big.dsk").c_str(), Three_Gigabytes), 0);
  Fifo_Guard fifo(root_ / "fifo.dsk");
  // Six refusals: no tracks, not a disk, an absent file, a folder, a file too large and a FIFO.
  // The drive must show the first disk after each one.
  for (const std::string name : {"empty.dsk", "text.dsk", "absent.dsk", "folder.dsk", "big.dsk", "fifo.dsk"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(File_Load_Disk(0, 1, root_ / name), 0);
    DiskInfo after{};
    Core_Disk_Get_Disk_Info(0, &after);
    EXPECT_EQ(after.Image, before.Image);
    EXPECT_EQ(after.Image_Size, before.Image_Size);
    EXPECT_EQ(after.Tracks, before.Tracks);
    EXPECT_EQ(std::u16string(after.File_Name), std::u16string(before.File_Name));
    // The app's own record of drive 0 must also still show the first disk's buffer, track count
    // and path, not only the core's record.
    EXPECT_EQ(Drive_Image_Buffer[0], before.Image);
    EXPECT_EQ(Drive_Info_Tracks[0], before.Tracks);
    EXPECT_EQ(Drive_File_Path[0], dsk.string());
    // Category 11 must hold no buffer after any of the refusals.
    EXPECT_EQ(Mem_Category_Count(11), 0);
  }
  // Checked once after all six, including the FIFO's own case.
  EXPECT_FALSE(fifo.Released());
}

TEST_F(RefusedKeepsMachine, ARefusedSnapshotLeavesTheMachineRunningWithItsProgram) {
  CPC_REQUIRE_TESTDATA(sna, "media/cpc6128_v2.sna");
  CSL_REQUIRE_6128();
  // Types a=6*7 before anything is refused; printing a at the end shows that the machine kept its
  // program.
  ASSERT_TRUE(Run("set", "csl_version 1.0\nkey_delay 40000 40000 40000\nkey_output 'a=6*7\\(RET)'\n")) << Log();
  std::vector<uint8_t> cut = testsupport::Read_File(sna);
  std::vector<uint8_t> version = cut;
  // cut keeps only the first 50000 bytes. version is the whole file with byte 16 set to 255.
  cut.resize(50000);
  version[16] = 255;
  Write_Bytes(Path_SNA_Folder / "cut.sna", cut);
  Write_Bytes(Path_SNA_Folder / "version.sna", version);
  struct Way {
    const char* name;
    std::function<int(const fs::path&)> load;
  };
  const Way ways[] = {
      // F4 and the menu ask with the dialog; a drop and the command line give the path.
      {"dialog", [](const fs::path& p) {
         // The dialog is answered with the path before the load is asked with an empty one, as F4
         // and the menu do.
         host::headless::Answer_File_Dialogs({p});
         return File_Load_Snapshot(0, {});
       }},
      {"path", [](const fs::path& p) { return File_Load_Snapshot(1, p); }},
      {"script", [this](const fs::path& p) {
         // A script counts as loaded only when it ran and its last result was 1, so a script that
         // ran but failed to load gives 0.
         return Run("load", "csl_version 1.0\nsnapshot_load '" + p.filename().string() + "'\n") &&
                        CSL_Last_Script_Result.load() == 1
                    ? 1
                    : 0;
       }},
  };
  for (const std::string name : {"cut.sna", "version.sna"}) {
    for (const Way& way : ways) {
      SCOPED_TRACE(name + " by " + way.name);
      const fs::path path = Path_SNA_Folder / name;
      Clear_Log();
      EXPECT_EQ(way.load(path), 0);
      EXPECT_TRUE(Logged("Fichier SNA invalide... " + path.string() + "\r\n")) << Log();
      EXPECT_TRUE(Emu_Running());
      const uint64_t frames = Emu_Frames_Presented.load();
      // The presented frame count must climb more than two frames past the count taken after the
      // refusal, so the machine is still running and not just marked as running.
      EXPECT_TRUE(Eventually([frames] { return Emu_Frames_Presented.load() > frames + 2; }));
    }
  }
  ASSERT_TRUE(Run("print", "csl_version 1.0\nkey_delay 40000 40000 40000\nkey_output 'print a\\(RET)'\n")) << Log();
  // Six refusals (two files by three ways) later, print a still shows 42.
  EXPECT_TRUE(Screen_Shows(" 42")) << Screen();
}

}  // namespace
