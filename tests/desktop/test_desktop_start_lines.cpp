// The desktop program's start-up as a user meets it: what it said before its console
// could show it (a ROM file of 32 KB, a value clamped, an unreadable configuration set
// aside) is in the console once it opens, the red lines red, and the configuration set
// aside is said in a box; and with --config-file= it makes nothing beside itself nor in
// the home. The console's text is read as a user takes it: all of it selected and copied.
#include <optional>
#include <string>
#include <vector>

#include "tests/desktop/desktop_fixture.h"

namespace {

using namespace desktop;

class StartLinesShownDesktop : public Desktop_Program_Test {
 protected:
  // Room for the console beside the main window.
  StartLinesShownDesktop() {
    screen_width_ = 1800;
    screen_height_ = 1200;
  }
  // The program's visible window whose name begins with `prefix`, waiting for it.
  std::string Window_Named(const std::string& prefix) {
    std::string found;
    Until([&] {
      for (const std::string& w : Program_Windows()) {
        const auto name = x_.Run("xdotool getwindowname " + w);
        if (name && name->rfind(prefix, 0) == 0) found = w;
      }
      return !found.empty();
    });
    return found;
  }
  // The main window (its name is the program's title, the console's is not).
  std::string Main_Window() {
    std::string found;
    Until([&] {
      for (const std::string& w : Program_Windows()) {
        const auto name = x_.Run("xdotool getwindowname " + w);
        if (name && name->rfind("Brantlow - ", 0) == 0 && name->find("Console") == std::string::npos) found = w;
      }
      return !found.empty();
    });
    return found;
  }
  // The text of the window, selected as a user does (the console's with Ctrl+A, a box's
  // with a triple click on its text) and copied with Ctrl+C, once it holds `until`.
  std::string Copied_Text(const std::string& window, const std::string& until, bool box = false) {
    std::string text;
    Until([&] {
      if (!Focus(window)) return false;
      const bool selected = box ? x_.Run("xdotool mousemove --window " + window + " 200 40 click --repeat 3 1").has_value()
                                : Key("ctrl+a");
      if (!selected || !Key("ctrl+c")) return false;
      text = Clipboard_Text(x_).value_or("");
      return text.find(until) != std::string::npos;
    });
    return text;
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // The configuration file with `from` replaced by `to`.
  void Change_Configuration(const std::string& from, const std::string& to) {
    std::string text = Read_Text(Config_File());
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    ASSERT_TRUE(Write(Config_File(), std::vector<uint8_t>(text.begin(), text.end())));
  }
  void Start_Without_Waiting(const std::string& program = BRANTLOW_PATH, const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = {"DISPLAY=" + x_.Display(), "QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=dummy",
                                    "ASAN_OPTIONS=detect_leaks=0", "CPC_KEYBOARD_LAYOUT=2"};
    all.insert(all.end(), env.begin(), env.end());
    ASSERT_TRUE(program_.Start({program, "--config-file=" + dir_.string()}, all, dir_ / "brantlow.log"));
  }
};

#ifdef BRANTLOW_PATH

TEST_F(StartLinesShownDesktop, TheConsoleOpenedAtStartShowsTheLinesSaidBeforeIt) {
  // A system ROM of 32 KB (its image twice), FRQ_TIMELAPSE clamped from 51 to 50, and the
  // console opened at start.
  auto rom = testsupport::Read_File(dir_ / "ROM" / "os6128_en.rom");
  ASSERT_EQ(rom.size(), 16384u);
  rom.insert(rom.end(), rom.begin(), rom.end());
  ASSERT_TRUE(Write(dir_ / "ROM" / "os_32k.rom", rom));
  Change_Configuration("ROM_SYSTEM=os6128_en.rom;", "ROM_SYSTEM=os_32k.rom;");
  Change_Configuration("FRQ_TIMELAPSE=5;", "FRQ_TIMELAPSE=51;");
  Change_Configuration("OPEN_CONSOLE=0;", "OPEN_CONSOLE=1;");
  // A work folder to make, with its line.
  fs::remove(dir_ / "DISK");
  Start_Without_Waiting();
  window_ = Main_Window();
  ASSERT_FALSE(window_.empty()) << Read_Text(dir_ / "brantlow.log");
  const std::string console = Window_Named("Brantlow - Console");
  ASSERT_FALSE(console.empty());
  // Beside the main window, which it would hide from the captures (there is no window
  // manager to place it).
  ASSERT_TRUE(x_.Run("xdotool windowsize " + console + " 1000 1100 windowmove " + console + " 780 0"));
  ASSERT_TRUE(Screen_Shows_Row("Ready")) << Joined(text_);
  // The clamped value's line is red, in the console as on the standard output (looked at
  // before the text is selected, which shows it in the selection's colours).
  std::optional<Picture> shot;
  size_t red = 0;
  Until([&] {
    shot = Capture(x_, console, dir_ / "console.xwd");
    red = 0;
    if (shot) {
      for (const uint32_t p : shot->pixels) {
        if ((p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) < 60 && (p & 0xFF) < 60) ++red;
      }
    }
    return red > 50;
  });
  ASSERT_TRUE(shot);
  Write_Png(*shot, dir_ / "console.png");
  EXPECT_GT(red, 50u) << "no red line in the console";
  const std::string opening = "...OUVERTURE MODE CONSOLE...";
  const std::string text = Copied_Text(console, opening);
  const size_t opened = text.find(opening);
  ASSERT_NE(opened, std::string::npos) << text;
  for (const std::string& line : {std::string("os_32k.rom : 32768 octets, seuls les 16384 premiers sont pris\n"),
                                  std::string(">> Fichier de configuration : FRQ_TIMELAPSE=51"),
                                  "Création du répertoire DSK :" + (dir_ / "DISK").string() + "\n"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Count(text, line), 1u) << text;
    EXPECT_LT(text.find(line), opened) << text;
  }
}

TEST_F(StartLinesShownDesktop, AnUnreadableConfigurationIsSaidInABoxAndInTheConsole) {
  // The default ROMs are where the defaults look for them.
  fs::create_directories(dir_ / "ROM" / "6128");
  fs::copy_file(dir_ / "ROM" / "os6128_en.rom", dir_ / "ROM" / "6128" / "OS_6128[ENG].rom");
  fs::copy_file(dir_ / "ROM" / "basic11_en.rom", dir_ / "ROM" / "6128" / "BASIC_6128[ENG].rom");
  fs::copy_file(dir_ / "ROM" / "amsdos_en.rom", dir_ / "ROM" / "AMSDOS.rom");
  const std::string noise = "Liste de courses\npain;\n";
  ASSERT_TRUE(Write(Config_File(), std::vector<uint8_t>(noise.begin(), noise.end())));
  const std::string aside = Config_File().string() + ".illisible";
  const std::string said = "(aucune clé connue), gardé sous " + aside + " ! Valeurs par défaut";
  Start_Without_Waiting();
  // The box comes first: the start-up goes on once it is answered.
  const std::string box = Window_Named("Erreur");
  ASSERT_FALSE(box.empty()) << Read_Text(dir_ / "brantlow.log");
  EXPECT_NE(Copied_Text(box, said, true).find(said), std::string::npos);
  if (const auto picture = Capture(x_, box, dir_ / "box.xwd")) Write_Png(*picture, dir_ / "box.png");
  ASSERT_TRUE(Focus(box));
  ASSERT_TRUE(Key("Return"));
  window_ = Main_Window();
  ASSERT_FALSE(window_.empty()) << Read_Text(dir_ / "brantlow.log");
  ASSERT_TRUE(Screen_Shows_Row("Ready")) << Joined(text_);
  // The console is opened from the third menu of the bar ("Outils"), its last item.
  const size_t windows = Program_Windows().size();
  ASSERT_TRUE(x_.Run("xdotool mousemove --window " + window_ + " 20 10 click 1"));
  ASSERT_TRUE(Until_Windows(windows + 1)) << "no menu";
  for (const char* key : {"Right", "Right", "Up", "Return"}) ASSERT_TRUE(Key(key));
  const std::string console = Window_Named("Brantlow - Console");
  ASSERT_FALSE(console.empty());
  const std::string text = Copied_Text(console, "...Ouverture Console...");
  EXPECT_EQ(Count(text, said), 1u) << text;
  EXPECT_LT(text.find(said), text.find("...Ouverture Console...")) << text;
}

class ConfigFolderOnlyDesktop : public StartLinesShownDesktop {};

// With --config-file=, a program whose folder can be written, started by a user whose home
// can be written, makes its folders in the configuration folder alone.
TEST_F(ConfigFolderOnlyDesktop, NothingBesideTheProgramNorInTheHome) {
  const fs::path program = dir_ / "prog" / "brantlow";
  fs::create_directories(program.parent_path());
  fs::copy_file(BRANTLOW_PATH, program);
  const fs::path home = dir_ / "home";
  fs::create_directories(home);
  fs::remove(dir_ / "SNA");
  Start_Without_Waiting(program.string(), {"HOME=" + home.string(), "XDG_DATA_HOME="});
  window_ = Main_Window();
  ASSERT_FALSE(window_.empty()) << Read_Text(dir_ / "brantlow.log");
  ASSERT_TRUE(Screen_Shows_Row("Ready")) << Joined(text_);
  std::vector<std::string> beside, in_home;
  for (const auto& e : fs::directory_iterator(program.parent_path())) beside.push_back(e.path().filename().string());
  for (const auto& e : fs::recursive_directory_iterator(home)) in_home.push_back(e.path().string());
  EXPECT_EQ(beside, std::vector<std::string>{"brantlow"});
  EXPECT_EQ(in_home, std::vector<std::string>{});
  EXPECT_TRUE(fs::is_directory(dir_ / "SNA"));
}

#endif  // BRANTLOW_PATH

}  // namespace
