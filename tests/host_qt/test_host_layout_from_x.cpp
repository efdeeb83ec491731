// The host keyboard layout is the X keyboard's, whatever the locale says: a private X
// server is given each layout with setxkbmap, and the program's layout index follows it
// with LANG naming another language, naming none, or unset.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "host/keys.h"
#include "tests/host_qt/qt_test_support.h"

namespace {

// An environment variable set (or removed) for a while, then put back.
class Env_Set {
 public:
  Env_Set(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~Env_Set() {
    if (saved_) {
      setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  Env_Set(const Env_Set&) = delete;
  Env_Set& operator=(const Env_Set&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// Xvfb on a display it chooses itself (-displayfd), ended with the test; kept as it is when
// its last client leaves (-noreset), so the layout set by setxkbmap stays.
class Private_X {
 public:
  Private_X() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buffer[16] = {};
    size_t used = 0;
    while (used + 1 < sizeof buffer) {
      const ssize_t n = read(fds[0], buffer + used, 1);
      if (n <= 0 || buffer[used] == '\n') break;
      ++used;
    }
    close(fds[0]);
    buffer[used] = 0;
    if (used > 0) display_ = std::string(":") + buffer;
  }
  ~Private_X() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Private_X(const Private_X&) = delete;
  Private_X& operator=(const Private_X&) = delete;
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST(HostLayoutFromX, TheLayoutIndexFollowsTheXKeyboardWhateverTheLocale) {
  if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v setxkbmap >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Xvfb or setxkbmap is missing (scripts/install-deps.sh installs them)";
  }
  qt_test::Install_Once();  // the backend gives the host its reader of the X layout
  const Private_X x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  const Env_Set display("DISPLAY", x.Display().c_str());
  const Env_Set forced("CPC_KEYBOARD_LAYOUT", nullptr);
  const Env_Set all("LC_ALL", nullptr);
  const Env_Set ctype("LC_CTYPE", nullptr);
  struct Layout {
    const char* xkb;
    int index;
  };
  const Layout layouts[] = {{"gb", 1}, {"us", 2}, {"fr", 0}, {"de", 5}, {"es", 3}, {"ca -variant eng", 10}};
  const char* const langs[] = {"C.UTF-8", "en_US.UTF-8", "fr_FR.UTF-8", nullptr};
  for (const Layout& l : layouts) {
    const std::string command = "setxkbmap -display " + x.Display() + " " + l.xkb;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* lang : langs) {
      const Env_Set set_lang("LANG", lang);
      EXPECT_EQ(host::Keyboard_Layout_Index(), l.index) << l.xkb << " with LANG=" << (lang ? lang : "(unset)");
    }
  }
  // CPC_KEYBOARD_LAYOUT still decides over the keyboard.
  {
    const Env_Set set("CPC_KEYBOARD_LAYOUT", "7");
    EXPECT_EQ(host::Keyboard_Layout_Index(), 7);
  }
  // A layout of no index (Polish, Canadian French) leaves the locale to decide.
  const Env_Set set_lang("LANG", "de_DE.UTF-8");
  for (const char* other : {"pl", "ca"}) {
    ASSERT_EQ(std::system(("setxkbmap -display " + x.Display() + " " + other).c_str()), 0);
    EXPECT_EQ(host::Keyboard_Layout_Index(), 5) << other;
  }
}

}  // namespace
