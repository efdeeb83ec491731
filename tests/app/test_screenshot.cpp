// Screenshots to BMP files and snapshot saving, on the headless host: the file's bytes,
// the names, the keys that take them and what happens when a file cannot be written.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/snapshot_save.h"
#include "app/media/media.h"
#include "app/machine/window_services.h"
#include "app/ui/main_window.h"
#include "app/video/screenshot.h"
#include "core/Core.h"
#include "core/media/tape.h"
#include "host/backend.h"
#include "tests/app/app_fixture.h"
#include "tests/app/shell_run_fixture.h"

namespace {

namespace fs = std::filesystem;
using apptest::App_Test;

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

std::vector<uint8_t> Bytes_Of(const fs::path& path) {
  return host::Read_Whole_File(path).bytes;
}

// The colour of a decoded BMP pixel (x, y from the top) as 0xRRGGBB.
uint32_t Bmp_Pixel(const std::vector<uint8_t>& bmp, int x, int y) {
  const int width = static_cast<int>(Le32(bmp, 18)), height = static_cast<int>(Le32(bmp, 22));
  const size_t at = 54 + (static_cast<size_t>(height - 1 - y) * width + x) * 4;
  return uint32_t{bmp[at + 2]} << 16 | uint32_t{bmp[at + 1]} << 8 | bmp[at];
}

std::vector<fs::path> Files_In(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
  return files;
}

TEST(Screenshot, BmpHeaderBytesAndSizeFollowThePictureSize) {
  struct Case {
    int width, height;
  } cases[] = {{1, 1}, {3, 2}, {5, 7}, {768, 617}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    host::Window_Picture p;
    p.width = c.width;
    p.height = c.height;
    for (int i = 0; i < c.width * c.height; ++i) p.pixels.push_back(0x010203u * static_cast<uint32_t>(i + 1) & 0xFFFFFF);
    const auto bmp = Bmp_Encode(p);
    const uint32_t pixel_bytes = (static_cast<uint32_t>(c.width) * 32 + 31) / 32 * 4 * static_cast<uint32_t>(c.height);
    ASSERT_EQ(bmp.size(), pixel_bytes + 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Le32(bmp, 2), pixel_bytes + 54);
    EXPECT_EQ(Le32(bmp, 6), 0u);   // both reserved words
    EXPECT_EQ(Le32(bmp, 10), 54u);
    EXPECT_EQ(Le32(bmp, 14), 40u);
    EXPECT_EQ(Le32(bmp, 18), static_cast<uint32_t>(c.width));
    EXPECT_EQ(Le32(bmp, 22), static_cast<uint32_t>(c.height));  // positive: bottom-up rows
    EXPECT_EQ(Le16(bmp, 26), 1u);
    EXPECT_EQ(Le16(bmp, 28), 32u);
    for (size_t at = 30; at < 54; at += 4) EXPECT_EQ(Le32(bmp, at), 0u) << "field at " << at;
    // The first row of the file is the picture's last; each pixel B, G, R, 0.
    const size_t last_row = static_cast<size_t>(c.height - 1) * c.width;
    EXPECT_EQ(bmp[54], static_cast<uint8_t>(p.pixels[last_row]));
    EXPECT_EQ(bmp[55], static_cast<uint8_t>(p.pixels[last_row] >> 8));
    EXPECT_EQ(bmp[56], static_cast<uint8_t>(p.pixels[last_row] >> 16));
    EXPECT_EQ(bmp[57], 0);
    EXPECT_EQ(Bmp_Pixel(bmp, c.width - 1, 0), p.pixels[static_cast<size_t>(c.width) - 1]);
  }
}

TEST(Screenshot, DefaultNamesCarryTheVersionDateAndTime) {
  const char* before = std::getenv("TZ");
  const std::string keep = before ? before : "";
  setenv("TZ", "UTC", 1);
  tzset();
  Path_Screen_Folder = "/shots";
  Path_SNA_Folder = "/snaps";
  const std::time_t when = 1700000000;  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(Screenshot_Default_Name(when), fs::path("/shots/Brantlow_Screen_v2.03b_x64_20231114_221320.bmp"));
  EXPECT_EQ(Snapshot_Default_Name(when, false), fs::path("/snaps/Snapshot_Brantlow_v2.03b_x64_20231114_221320.sna"));
  EXPECT_EQ(Snapshot_Default_Name(when, true),
            fs::path("/snaps/Snapshot_Brantlow_Debug_v2.03b_x64_20231114_221320.sna"));
  EXPECT_EQ(App_Date_Text(86399), "19700101");
  EXPECT_EQ(App_Time_Text(86399), "235959");
  if (before) {
    setenv("TZ", keep.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// The main window with a picture in its video view.
class Screenshot_Window : public App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    Window_Emu.running = [] { return false; };
    ASSERT_TRUE(App_Main_Window_Create("Brantlow"));
    w_ = App_Main_Window;
    // A 4 x 2 frame over the whole view: each pixel a block of 192 x 270.
    frame_ = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xC00000, 0x00C000, 0x0000C0, 0xFFFFFF};
    host::Video_Present(w_, Main_Video_Id, frame_.data(), 4, 2, 4, {0, 0, 768, 540}, false);
  }
  void TearDown() override {
    if (App_Main_Window != 0) host::Window_Close(App_Main_Window);
    App_Main_Window = 0;
    Window_Services_Reset();
    App_Test::TearDown();
  }
  void Tap(uint16_t vk, bool shift = false) {
    if (shift) host::headless::Key(w_, 0x10, true);
    host::headless::Key(w_, vk, true);
    host::headless::Key(w_, vk, false);
    if (shift) host::headless::Key(w_, 0x10, false);
  }
  host::Window w_ = 0;
  std::vector<uint32_t> frame_;
};

TEST_F(Screenshot_Window, F2WritesTheWindowWithItsMenuBandAndShiftF2ThePictureAlone) {
  const auto [width, height] = host::Window_Size(w_);
  const int band = host::Backend::Model_Menu_Height;
  const std::time_t before = std::time(nullptr);
  Tap(0x71);
  auto files = Files_In(Path_Screen_Folder);
  ASSERT_EQ(files.size(), 1u) << Log();
  const std::string name = files[0].filename().string();
  // Named for the second it was taken.
  bool dated = false;
  for (std::time_t t = before; t <= std::time(nullptr); ++t) dated |= files[0] == Screenshot_Default_Name(t);
  EXPECT_TRUE(dated) << name;
  auto bmp = Bytes_Of(files[0]);
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(static_cast<int>(Le32(bmp, 18)), width);
  EXPECT_EQ(static_cast<int>(Le32(bmp, 22)), height + band);
  // The picture sits below the band and the toolbar; the bands around it are not it.
  const int top = band + Main_Toolbar_Height;
  for (int i = 0; i < 8; ++i) {
    const int x = 96 + 192 * (i % 4), y = top + 135 + 270 * (i / 4);
    EXPECT_EQ(Bmp_Pixel(bmp, x, y), frame_[i]) << "block " << i;
  }
  EXPECT_NE(Bmp_Pixel(bmp, 10, band / 2), frame_[0]);

  fs::remove(files[0]);
  Tap(0x71, true);
  files = Files_In(Path_Screen_Folder);
  ASSERT_EQ(files.size(), 1u);
  bmp = Bytes_Of(files[0]);
  EXPECT_EQ(Le32(bmp, 18), 768u);
  EXPECT_EQ(Le32(bmp, 22), 540u);
  EXPECT_EQ(Bmp_Pixel(bmp, 0, 0), frame_[0]);
  EXPECT_EQ(Bmp_Pixel(bmp, 767, 539), frame_[7]);
}

TEST_F(Screenshot_Window, AGivenNameIsUsedUnchangedAndReplacesTheOldFile) {
  const fs::path target = root_ / "elsewhere" / "shot.BMP";
  fs::create_directories(target.parent_path());
  apptest::Write_Text(target, "old");
  std::string name = target.string();
  EXPECT_EQ(Video_Save_Screenshot(w_, Main_Video_Id, 0, name), 1);
  EXPECT_EQ(name, target.string());
  EXPECT_EQ(Files_In(target.parent_path()).size(), 1u);  // no temporary file left
  EXPECT_TRUE(Files_In(Path_Screen_Folder).empty());
  const auto bmp = Bytes_Of(target);
  ASSERT_EQ(bmp.size(), 768u * 540 * 4 + 54);
  EXPECT_EQ(Bmp_Pixel(bmp, 500, 400), frame_[6]);
  EXPECT_EQ(App_Save_Screenshot(target), 1);
  EXPECT_EQ(Le32(Bytes_Of(target), 22), static_cast<uint32_t>(host::Window_Size(w_).second + 20));
}

TEST_F(Screenshot_Window, AFileThatCannotBeWrittenGivesZeroAndAConsoleLine) {
  // A folder that does not exist, and a name taken by a folder.
  const fs::path taken = root_ / "taken.bmp";
  fs::create_directories(taken);
  for (const fs::path& target : {root_ / "missing" / "shot.bmp", taken}) {
    SCOPED_TRACE(target.string());
    Clear_Log();
    std::string name = target.string();
    EXPECT_EQ(Video_Save_Screenshot(w_, Main_Video_Id, 1, name), 0);
    EXPECT_NE(Log().find("Copie d'écran : écriture impossible de " + target.string()), std::string::npos) << Log();
  }
  EXPECT_TRUE(fs::is_directory(taken));
  EXPECT_FALSE(fs::exists(root_ / "missing"));
  // No window: nothing to take.
  std::string name = (root_ / "none.bmp").string();
  EXPECT_EQ(Video_Save_Screenshot(0, Main_Video_Id, 1, name), 0);
  EXPECT_FALSE(fs::exists(name));
}

// ---- Snapshot saving, with the whole program running ---------------------------------------

class Snapshot_Save : public apptest::Program_Test {};

TEST_F(Snapshot_Save, ShiftF4AndTheMenuWriteASnapshotTheCoreTakesAndKeepThePauseAsItWas) {
  if (!Write_6128_Config()) GTEST_SKIP() << "no 6128 ROMs (test data or shipped)";
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Frames_Shown(5));
  const uint32_t paused_before = Emu_Paused.load();
  host::headless::Key(App_Main_Window, 0x10, true);
  host::headless::Key(App_Main_Window, 0x73, true);
  host::headless::Key(App_Main_Window, 0x73, false);
  host::headless::Key(App_Main_Window, 0x10, false);
  auto files = Files_In(Path_SNA_Folder);
  ASSERT_EQ(files.size(), 1u) << Log();
  EXPECT_EQ(files[0].filename().string().rfind("Snapshot_Brantlow_v2.03b_x64_", 0), 0u);
  EXPECT_EQ(Emu_Paused.load(), paused_before);
  const auto sna = Bytes_Of(files[0]);
  ASSERT_FALSE(sna.empty());
  EXPECT_NE(Core_File_Check_SNA(sna.data(), static_cast<uint32_t>(sna.size())), 0);

  // Paused by the user: the save leaves it paused.
  fs::remove(files[0]);
  Window_Emu.toggle_pause(0);
  ASSERT_EQ(Emu_Paused.load(), 1u);
  host::headless::Menu_Command(App_Main_Window, 32869);
  EXPECT_EQ(Emu_Paused.load(), 1u);
  files = Files_In(Path_SNA_Folder);
  ASSERT_EQ(files.size(), 1u);
  Window_Emu.toggle_pause(0);

  // A file that cannot be written: 0, a console line, the old file kept.
  const fs::path taken = root_ / "taken.sna";
  fs::create_directories(taken);
  Clear_Log();
  EXPECT_EQ(Emu_Save_Snapshot(taken, 1), 0);
  EXPECT_NE(Log().find("Snapshot : écriture impossible de " + taken.string()), std::string::npos) << Log();
  EXPECT_TRUE(fs::is_directory(taken));
  const fs::path given = root_ / "given.sna";
  EXPECT_EQ(Emu_Save_Snapshot(given, 1), 1);
  EXPECT_TRUE(fs::exists(given));
}

// What is saved must load: a snapshot is written only when the program takes it back (the
// writer's bound is the reader's). A machine whose snapshot would be larger (a tape of
// 1 GB in the deck) is not saved, with a line and a box, where a file of 1,098,932,820
// bytes was written that every load then refused.
class SnapshotRoundTrip : public apptest::Program_Test {};

TEST_F(SnapshotRoundTrip, WhatIsSavedLoadsBackAndWhatWouldNotIsNotWritten) {
  if (!Write_6128_Config()) GTEST_SKIP() << "no 6128 ROMs (test data or shipped)";
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Frames_Shown(5));
  const fs::path saved = root_ / "saved.sna";
  ASSERT_EQ(Emu_Save_Snapshot(saved, 1), 1);
  EXPECT_LE(fs::file_size(saved), Core_File_Largest(File_Kind_SNA));
  EXPECT_EQ(File_Load_Snapshot(1, saved), 1) << Log();

  // The deck made to hold a 1 GB image: its bytes are never read, only its size counted.
  static uint8_t never_read = 0;
  uint8_t* image = nullptr;
  uint32_t image_size = 0;
  Emu_With_Machine_Held([&] {
    image = Tape_Deck.Tape_Image;
    image_size = Tape_Deck.Tape_Image_Size;
    Tape_Deck.Tape_Image = &never_read;
    Tape_Deck.Tape_Image_Size = 1098000000u;
  });
  const fs::path large = root_ / "large.sna";
  const size_t boxes = host::headless::Boxes().size();
  Clear_Log();
  const int result = Emu_Save_Snapshot(large, 1);
  Emu_With_Machine_Held([&] {
    Tape_Deck.Tape_Image = image;
    Tape_Deck.Tape_Image_Size = image_size;
  });
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(fs::exists(large));
  EXPECT_NE(Log().find(">> Snapshot : la machine n'a pas pu être enregistrée"), std::string::npos) << Log();
  const auto shown = host::headless::Boxes();
  ASSERT_EQ(shown.size(), boxes + 1);
  EXPECT_NE(shown.back().text.find("plus grand que le plus grand que le programme relit"), std::string::npos)
      << shown.back().text;
}

}  // namespace
