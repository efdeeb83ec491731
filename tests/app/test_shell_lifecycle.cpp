// The program from main() to its exit on the headless host: the work folders of
// "--config-file=", the ordered log of an emulation start and stop, restarts, a sound
// device that cannot be had, the screen bitmap's single allocation and the way out.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/base/alloc.h"
#include "app/base/console.h"
#include "app/config/folders.h"
#include "app/machine/emu_thread.h"
#include "app/sound/sound_out.h"
#include "app/video/video_out.h"
#include "tests/app/shell_run_fixture.h"

namespace {

class ShellLifecycle : public apptest::Program_Test {
 protected:
  void SetUp() override {
    Program_Test::SetUp();
    // A machine with its ROMs; without the test data it runs without them.
    Write_6128_Config();
  }
  // The log from the last emulation start on.
  std::string Log_From_Last_Start() const {
    const std::string log = Log();
    const size_t at = log.rfind("----------------------\r\nDEBUT EMULATION\r\n");
    return at == std::string::npos ? std::string() : log.substr(at);
  }
  bool Thread_Logged_Its_Start() const { return Log().find("Nb Cycles CPU 16 Mhz") != std::string::npos; }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(ShellLifecycle, ConfigFileOptionMakesItsFolderTheRoot) {
  ASSERT_FALSE(std::filesystem::exists(config_ / "ROM"));
  ASSERT_TRUE(Start());
  EXPECT_EQ(Path_Root_Folder, config_);
  for (const char* name : {"ROM", "DISK", "TAPE", "CPR", "SCREEN", "SNA", "CSL", "FILE"}) {
    EXPECT_TRUE(std::filesystem::is_directory(config_ / name)) << name;
  }
  EXPECT_EQ(Path_SNA_Folder, config_ / "SNA");
  EXPECT_TRUE(Emu_Running());
}

TEST_F(ShellLifecycle, FolderCreationLines) {
  struct Case {
    const char* folder;
    const char* created;
    const char* failed_name;
  };
  const Case cases[] = {
      {"ROM", "Création du répertoire BIOS :", "ROM"},     {"DISK", "Création du répertoire DSK :", "DSK"},
      {"TAPE", "Création du répertoire TAPE :", "TAPE"},   {"CPR", "Création du répertoire CPR :", "CPR"},
      {"SCREEN", "Création du répertoire de SCREEN :", "screenshot"},
      {"SNA", "Création du répertoire de SNA :", "SNA"},   {"CSL", "Création du répertoire de CSL :", "CSL"},
      {"FILE", "Création du répertoire FILE :", "FILE"},
  };
  const std::filesystem::path fresh = root_ / "fresh";
  Clear_Log();
  Emu_Create_Directories(fresh);
  std::string expected;
  for (const Case& c : cases) expected += std::string(c.created) + (fresh / c.folder).string() + "\r\n";
  EXPECT_EQ(Log(), expected);
  // Folders that exist say nothing.
  Clear_Log();
  Emu_Create_Directories(fresh);
  EXPECT_EQ(Log(), "");
  // A root that is a file: every folder fails, each with its own line.
  const std::filesystem::path file = root_ / "plain_file";
  apptest::Write_Text(file, "x");
  Clear_Log();
  Emu_Create_Directories(file);
  expected.clear();
  for (const Case& c : cases) {
    expected += std::string("Erreur lors de la création du répertoire ") + c.failed_name + " : Erreur inconnue ! \r\n";
  }
  EXPECT_EQ(Log(), expected);
}

TEST_F(ShellLifecycle, StartAndStopLogInOrder) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Eventually([&] { return Thread_Logged_Its_Start(); }));
  Emu_Stop();
  EXPECT_EQ(Log_From_Last_Start(),
            "----------------------\r\n"
            "DEBUT EMULATION\r\n"
            ">> Activation TIMER CPU Ok \r\n"
            ">> Création ressource sonore SDL2 - OK \r\n"
            ">> Activation TIMER Générique Ok \r\n"
            ">> Creation ressource Qt OK \r\n"
            "Gate Array Core - Oscillateur 16 Mhz GA initialisé \r\n"
            "Frq CPU (Mhz): 1000.000000 - Nb Cycles CPU 16 Mhz : 4000.000000\r\n"
            "----------------------\r\n"
            "ARRET EMULATION\r\n"
            "Retour class process normal OK \r\n"
            "Arrêt TIMER CPU Ok\r\n"
            "Arrêt TIMER Générique Ok\r\n"
            ">> Fermeture Thread_Emulation_GA OK \r\n"
            "Fermeture ressource sonore OK \r\n"
            "Fermeture ressource graphique OK \r\n");
  EXPECT_FALSE(Emu_Running());
  EXPECT_FALSE(Emu_Threads_Running());
  EXPECT_EQ(Emu_Stop_Requested.load(), 1u);
  // The clock rate is the pacing counter's own, whatever the file said.
  EXPECT_FLOAT_EQ(Setting_Frq_Cpu, 1000.0f);
}

TEST_F(ShellLifecycle, StartingTwiceRestarts) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Eventually([&] { return Thread_Logged_Its_Start(); }));
  Clear_Log();
  Emu_Start();
  ASSERT_TRUE(Eventually([&] { return Thread_Logged_Its_Start(); }));
  const std::string log = Log();
  const size_t stop = log.find("ARRET EMULATION");
  const size_t closed = log.find(">> Fermeture Thread_Emulation_GA OK");
  const size_t start = log.find("DEBUT EMULATION");
  ASSERT_NE(stop, std::string::npos);
  EXPECT_LT(stop, closed);
  EXPECT_LT(closed, start);
  EXPECT_EQ(Count(log, "DEBUT EMULATION"), 1u);
  EXPECT_TRUE(Emu_Running());
  EXPECT_TRUE(Emu_Threads_Running());
  // Through the window's service as well: the toolbar's restart is the same start.
  Clear_Log();
  Window_Emu.emu_start();
  EXPECT_EQ(Count(Log(), "ARRET EMULATION"), 1u);
  EXPECT_EQ(Count(Log(), "DEBUT EMULATION"), 1u);
  EXPECT_TRUE(Emu_Running());
}

TEST_F(ShellLifecycle, NoSoundDeviceShowsTheBoxAndStopsCleanly) {
  host::headless::Set_Audio_Device(false);
  ASSERT_TRUE(Start());
  const auto boxes = host::headless::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Erreur création de la ressource audio SDL2 Err.");
  EXPECT_EQ(boxes[0].caption, "Erreur");
  EXPECT_EQ(boxes[0].icon, host::Box_Icon::Error);
  EXPECT_EQ(boxes[0].owner, App_Main_Window);
  const std::string log = Log_From_Last_Start();
  EXPECT_NE(log.find(">> Initialisation_Ressource_Audio >> Erreur creation ressource SDL2 - Code erreur : -2003435516\r\n"),
            std::string::npos);
  // The partial start is undone: no thread, no timer, no voice, no picture resources.
  EXPECT_NE(log.find("ARRET EMULATION"), std::string::npos);
  EXPECT_EQ(log.find("Gate Array Core"), std::string::npos);
  EXPECT_FALSE(Emu_Running());
  EXPECT_FALSE(Emu_Threads_Running());
  EXPECT_EQ(Generic_Timer_Handle.load(), 0);
  for (host::Voice voice : Audio_PSG_Voices) EXPECT_EQ(voice, 0);
  EXPECT_FALSE(Video_Resources_Exist());
  // The window stays; closing it ends the program normally with nothing left behind.
  EXPECT_NE(App_Main_Window, 0);
  EXPECT_EQ(Quit_Program(), 0);
  EXPECT_EQ(App_Report_Leaks(), 0);
}

TEST_F(ShellLifecycle, ThreeRestartsAllocateTheScreenBitmapOnce) {
  ASSERT_TRUE(Start());
  uint32_t* const first = Video_Screen_Pixels;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Mem_Category_Count(9), 1u);
  for (int i = 0; i < 3; ++i) {
    Emu_Start();
    EXPECT_TRUE(Emu_Running());
    EXPECT_EQ(Video_Screen_Pixels, first);
    EXPECT_EQ(Mem_Category_Count(9), 1u);
  }
  Emu_Stop();
  EXPECT_EQ(Mem_Category_Count(9), 1u);  // kept while the window lives
  EXPECT_EQ(Quit_Program(), 0);
  EXPECT_EQ(Mem_Category_Count(9), 0u);
}

TEST_F(ShellLifecycle, ExitWritesTheConfigurationBackAndLeaksNothing) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Eventually([&] { return Thread_Logged_Its_Start(); }));
  Setting_Offset_Y = 60;
  Setting_Vol_Sound = 4;
  const std::filesystem::path file = config_ / "Brantlow_Config.txt";
  std::filesystem::remove(file);
  EXPECT_EQ(Quit_Program(), 0);
  const std::string text = apptest::Read_Text(file);
  EXPECT_NE(text.find("OFFSET_Y=60;"), std::string::npos) << text;
  EXPECT_NE(text.find("VOL_SOUND="), std::string::npos);
  EXPECT_FALSE(Emu_Running());
  EXPECT_FALSE(Emu_Threads_Running());
  EXPECT_EQ(App_Main_Window, 0);
  EXPECT_EQ(App_Report_Leaks(), 0);
  for (MemCategory c = 0; c < Mem_Category_Total; ++c) EXPECT_EQ(Mem_Category_Count(c), 0u) << Mem_Category_Name(c);
}

TEST_F(ShellLifecycle, PauseStopsTheMachineAndResumeRunsIt) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Eventually([&] { return Thread_Logged_Its_Start(); }));
  Window_Emu.toggle_pause(0);
  EXPECT_EQ(Emu_Paused.load(), 1u);
  ASSERT_TRUE(Eventually([] { return Core_Emulation_Paused(); }));
  const uint64_t frozen = Core_Get_Counter_CPU();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Core_Get_Counter_CPU(), frozen);
  EXPECT_TRUE(Emu_Threads_Running());
  Window_Emu.toggle_pause(0);
  EXPECT_EQ(Emu_Paused.load(), 0u);
  EXPECT_TRUE(Eventually([&] { return Core_Get_Counter_CPU() > frozen; }));
  // A stop while paused resumes the core first, so the thread can end.
  Window_Emu.toggle_pause(0);
  Emu_Stop();
  EXPECT_FALSE(Emu_Threads_Running());
  EXPECT_EQ(Emu_Paused.load(), 0u);
  EXPECT_EQ(Log().find(">> Force Fermeture"), std::string::npos);
}

TEST_F(ShellLifecycle, DisplayModesChooseTheirThreads) {
  ASSERT_TRUE(Start());
  struct Case {
    uint16_t mode;
    bool video_thread;
  };
  const Case cases[] = {{0, false}, {1, true}, {2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("VIDEO_DISPLAY " + std::to_string(c.mode));
    Setting_Video_Display = c.mode;
    Emu_Start();
    Clear_Log();
    const uint64_t before = Emu_Frames_Presented.load();
    EXPECT_TRUE(Eventually([&] { return Emu_Frames_Presented.load() >= before + 5; }));
    Emu_Stop();
    const std::string log = Log();
    EXPECT_NE(log.find(">> Fermeture Thread_Emulation_GA OK \r\n"), std::string::npos);
    EXPECT_EQ(log.find(">> Fermeture Thread_Affichage_Video OK \r\n") != std::string::npos, c.video_thread);
    EXPECT_FALSE(Emu_Threads_Running());
  }
  // No thread for another value: the start fails with its box and undoes itself.
  Setting_Video_Display = 3;
  const size_t boxes = host::headless::Boxes().size();
  Emu_Start();
  const auto all = host::headless::Boxes();
  ASSERT_EQ(all.size(), boxes + 1);
  EXPECT_EQ(all.back().text, "Echec création Thread_Emulation_GA");
  EXPECT_FALSE(Emu_Running());
  EXPECT_FALSE(Emu_Threads_Running());
}

TEST_F(ShellLifecycle, PacedRunKeepsRealTimeAndMaximumSpeedShowsThreeFramesOfFive) {
  // Paced: never more emulated time since the start than real time since the start,
  // beyond the few milliseconds the thread may run ahead. (Over a shorter window the
  // thread may rightly catch up a delay it had at the window's start.)
  const uint64_t c_before = Core_Get_Counter_1Mhz();
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Eventually([&] { return Thread_Logged_Its_Start(); }));
  const uint64_t c0 = Core_Get_Counter_1Mhz();
  const uint64_t base = c0 < c_before ? 0 : c_before;  // the start may reset the counter
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const uint64_t c1 = Core_Get_Counter_1Mhz();
  const auto t1 = std::chrono::steady_clock::now();
  const auto real_us = std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count();
  EXPECT_LE(double(c1 - base), double(real_us) + 3000.0);
  EXPECT_GT(c1, c0);
  // Flat out (F10): every frame still counts, three of five are shown.
  Window_Emu.set_sync_speed(0);
  Window_Emu.toggle_pause(0);
  ASSERT_TRUE(Eventually([] { return Core_Emulation_Paused(); }));
  const uint64_t frames0 = Core_Get_Counter_Frame_Per_Second(), shown0 = Emu_Frames_Presented.load();
  Window_Emu.toggle_pause(0);
  ASSERT_TRUE(Eventually([&] { return Core_Get_Counter_Frame_Per_Second() >= frames0 + 100; }, 30000));
  Window_Emu.toggle_pause(0);
  ASSERT_TRUE(Eventually([] { return Core_Emulation_Paused(); }));
  const uint64_t frames = Core_Get_Counter_Frame_Per_Second() - frames0;
  const uint64_t shown = Emu_Frames_Presented.load() - shown0;
  EXPECT_NEAR(double(shown), double(frames) * 3.0 / 5.0, 3.0) << shown << " of " << frames;
  Window_Emu.toggle_pause(0);
  Window_Emu.set_sync_speed(1);
  EXPECT_EQ(Sync_Speed_Enabled.load(), 1u);
}

}  // namespace
