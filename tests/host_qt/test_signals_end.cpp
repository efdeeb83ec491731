// The desktop backend's signal handling at its edges: the handler leaves errno as it
// found it, a SIGHUP the program was started ignoring (nohup) stays ignored, and a close
// that never ends (a question nobody answers) is ended by a signal 5 s or more after the
// first, with a line naming what the program held unwritten. The last two run the demo
// program of the host layer, which the ending of a process needs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "tests/host_qt/qt_test_support.h"
#include "tests/support/patience.h"

namespace {

// The signal arrives while the interrupted code is between a failed call and its look at
// errno: what the handler does (a write to its pipe, which fails once the pipe is full)
// must not change it. More signals than the pipe holds come before any is handled; they
// make one close.
TEST(SignalsEnd, TheHandlerKeepsErrno) {
  qt_test::Install_Once();
  int closes = 0;
  host::Window w = 0;
  host::Window_Spec spec;
  spec.title = "Brantlow";
  spec.width = 200;
  spec.height = 100;
  w = host::Window_Open(spec, [&](const host::Event& e) {
    if (e.type != host::Event_Type::Close) return;
    ++closes;
    host::Window_Close(w);
  });
  auto menu = host::Load_Menu(163);
  ASSERT_TRUE(menu.has_value());
  host::Menu_Attach(w, *menu);
  qt_test::Spin(10);
  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
  ASSERT_NE(now.sa_handler, SIG_DFL);
  ASSERT_NE(now.sa_handler, SIG_IGN);
  for (int i = 0; i < 100000; ++i) {
    errno = ERANGE;
    now.sa_handler(SIGTERM);
    ASSERT_EQ(errno, ERANGE) << "changed by signal " << i;
  }
  ASSERT_TRUE(qt_test::Spin_Until([&] { return closes > 0; }));
  qt_test::Spin(30);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(host::Window_Exists(w));
}

#ifdef HOST_DEMO_PATH

// The demo program, its stdout and stderr read through one pipe.
class Demo {
 public:
  Demo(const std::vector<std::string>& arguments, bool ignore_hang_up) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(out[0]);
      close(out[1]);
      if (ignore_hang_up) signal(SIGHUP, SIG_IGN);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      std::vector<char*> argv = {const_cast<char*>(HOST_DEMO_PATH)};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(HOST_DEMO_PATH, argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~Demo() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  pid_t Pid() const { return pid_; }
  const std::string& Output() const { return output_; }

  // Reads until `line` shows (true) or the output ends or the bound passes (false).
  bool Until_Line(const std::string& line, int bound_s = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(bound_s * testsupport::Patience);
    while (output_.find(line + "\n") == std::string::npos) {
      if (!Read_Until(end)) return false;
    }
    return true;
  }
  // The exit status once the program ended, within the bound; nothing when it did not.
  std::optional<int> Wait(int bound_s) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(bound_s * testsupport::Patience);
    while (!status_ && std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      Read_Until(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    }
    if (status_) {
      while (Read_Until(std::chrono::steady_clock::now() + std::chrono::milliseconds(200))) {
      }
    }
    return status_;
  }
  bool Running() {
    int status = 0;
    if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return !status_;
  }

 private:
  // One read, waiting at most until `end`; false at the end of the output or the bound.
  bool Read_Until(std::chrono::steady_clock::time_point end) {
    if (out_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
  std::optional<int> status_;
};

// The mask of one line of /proc/PID/status ("SigIgn:", "SigCgt:"), 0 when unread.
uint64_t Signal_Mask(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(field.size()), nullptr, 16);
  }
  return 0;
}

uint64_t Bit(int signal_number) { return uint64_t{1} << (signal_number - 1); }

TEST(SignalsEnd, AHangUpIgnoredAtTheStartStaysIgnored) {
  Demo demo({}, true);
  ASSERT_GT(demo.Pid(), 0);
  ASSERT_TRUE(demo.Until_Line("ready")) << demo.Output();
  EXPECT_NE(Signal_Mask(demo.Pid(), "SigCgt:") & Bit(SIGTERM), 0u) << "the handlers are not in place";
  EXPECT_NE(Signal_Mask(demo.Pid(), "SigIgn:") & Bit(SIGHUP), 0u) << "SIGHUP is caught";
  ASSERT_EQ(kill(demo.Pid(), SIGTERM), 0);
  const std::optional<int> status = demo.Wait(60);
  ASSERT_TRUE(status) << demo.Output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << demo.Output();
}

// A close held open by a question: TERM and HUP at once (a logout) leave it to its
// question; a TERM 5 s after the first ends the program at once, naming what it held.
// This row waits those 5 s: the time is the program's own rule.
TEST(SignalsEnd, AHeldCloseEndsAtASignalFiveSecondsAfterTheFirst) {
  Demo demo({"--hold-close", "--unsaved", "disk A: /data/disc.dsk", "--unsaved", "tape: /data/rec.cdt"}, false);
  ASSERT_GT(demo.Pid(), 0);
  ASSERT_TRUE(demo.Until_Line("ready")) << demo.Output();
  const auto first = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(demo.Pid(), SIGTERM), 0);
  ASSERT_TRUE(demo.Until_Line("closing")) << demo.Output();
  ASSERT_EQ(kill(demo.Pid(), SIGHUP), 0);
  std::this_thread::sleep_until(first + std::chrono::milliseconds(5500));
  ASSERT_TRUE(demo.Running()) << "ended by the signals sent together:\n" << demo.Output();
  ASSERT_EQ(kill(demo.Pid(), SIGTERM), 0);
  const std::optional<int> status = demo.Wait(30);
  ASSERT_TRUE(status) << "the close held the program after the late signal:\n" << demo.Output();
  ASSERT_TRUE(WIFEXITED(*status)) << "killed by the signal itself:\n" << demo.Output();
  EXPECT_EQ(WEXITSTATUS(*status), 128 + SIGTERM) << demo.Output();
  EXPECT_NE(demo.Output().find("host_demo: SIGTERM 5 s after the first signal, during a close that did not end: "
                               "ended at once; not written back: disk A: /data/disc.dsk, tape: /data/rec.cdt\n"),
            std::string::npos)
      << demo.Output();
}

#endif

}  // namespace
