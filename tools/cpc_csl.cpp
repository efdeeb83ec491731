// cpc-csl: runs a CSL script on the whole program without a display, at full speed,
// and exits when the script ends; the program's console lines go to standard output.
//
//   cpc-csl [--config-file=FOLDER] [--timeout=SECONDS] [--ssm] SCRIPT.csl
//
// FOLDER is the program's root folder (its configuration file and its DISK, TAPE, SNA,
// SCREEN, ROM, CSL and FILE folders, which the script's names are read from), and no
// folder is made elsewhere; without it, the program's own. The run is stopped after SECONDS of the host's time (3600): the
// script then, and the program's close (the disks written back) within a few seconds
// more, or the program ends without waiting for it.
// --ssm ticks the menu item "Activer SSM" before the script starts, as a user does for
// scripts that rely on the screenshot markers (wait_ssm0000, the ED FE and ED FF codes):
// the item is not kept in the configuration.
//
// The error boxes the run showed follow its lines, each as "box: " and its text.
// --help prints this usage.
//
// Nobody answers the program's questions: a disk the script changed that cannot be
// written back (a read-only file, an IPF image, a disk that came with a snapshot, a file
// another program changed since it was loaded) is not written, its file stays as it was
// and a line names it; so is a recording on a tape whose file another program changed.
//
// Ctrl+C (SIGINT), SIGTERM and SIGHUP (unless started ignoring it, as under nohup) stop
// the script and end the run as its end does: the disks written back, or a line naming
// each one not written.
//
// A standard output that closes during the run (`cpc-csl s.csl | head -n 1`) only stops
// the lines: the script runs on to its end and the disks are written back as without it,
// then a line on stderr says that the output was cut.
//
// Exit codes: 0 the script ran to its end without a fault (a line carried out with the
// meaning its command gives an odd argument, said on an ordinary line, is none), 1 it
// stopped on an error, met a line it could not carry out (the console names the script
// and the line), the time-out or a signal, or its standard output closed before it had
// said everything; 1 also when the machine has no firmware (a ROM or cartridge file
// missing: the script is not run),
// 2 bad arguments, the program, its machine or the script's thread could not start (the
// memory or the threads a process may have are used up: a line says which), or a changed
// disk or a recorded tape was not written back.
#include <signal.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/folders.h"
#include "app/machine/emu_run.h"
#include "app/machine/type_text.h"
#include "app/media/disk_save.h"
#include "app/media/media.h"
#include "app/media/tape_writers.h"
#include "app/script/csl_runner.h"
#include "app/ui/commands.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "app/ui/startup.h"
#include "host/files.h"
#include "host/headless/headless.h"
#include "host/loop.h"
#include "host/time.h"
#include "tools/standard_streams.h"

namespace {

constexpr int Exit_Stopped = 1;
constexpr int Exit_Usage = 2;
constexpr int Exit_Not_Written = 2;

// What the program's close may take once the time is up: writing the disks back is a
// matter of milliseconds, stopping the machine's threads of two seconds at most.
constexpr auto Close_Grace = std::chrono::seconds(5);

std::mutex g_out_mutex;

// The signal that asked the run to end (0: none). The UI thread's wait looks at it.
std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void On_Stop_Signal(int signal_number) {
  // The interrupted thread may be between a call and its look at errno.
  const int saved_errno = errno;
  int none = 0;
  g_stop_signal.compare_exchange_strong(none, signal_number);
  errno = saved_errno;
}

// Set once a write to standard output failed (its reader went away, or it was never
// open): nothing more is written there, and the run goes on.
std::atomic<bool> g_output_closed{false};

// Every thread of the run may take the signal: the handler only notes it.
void Watch_Stop_Signals() {
  struct sigaction action {};
  action.sa_handler = On_Stop_Signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  struct sigaction hang_up {};
  if (sigaction(SIGHUP, nullptr, &hang_up) == 0 && hang_up.sa_handler != SIG_IGN) sigaction(SIGHUP, &action, nullptr);
}

const char* Signal_Name(int signal_number) {
  return signal_number == SIGINT ? "SIGINT" : signal_number == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// Console lines end in CR LF on every system: standard output gets plain line feeds.
void Echo(const std::string& text, bool /*red*/) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r') out += c;
  }
  std::lock_guard<std::mutex> lock(g_out_mutex);
  if (g_output_closed.load()) return;
  if (std::fputs(out.c_str(), stdout) < 0 || !toolstreams::Output_Written()) g_output_closed.store(true);
}

void Usage(FILE* out = stderr) {
  std::fprintf(out, "usage: cpc-csl [--config-file=FOLDER] [--timeout=SECONDS] [--ssm] SCRIPT.csl\n");
}

// Ends the process once the run is over its time, whatever the program is doing: a
// program that does not end by itself still ends.
class Watchdog {
 public:
  // From now on the process ends at `end` (an earlier end given before is replaced).
  void Arm(std::chrono::steady_clock::time_point end) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      end_ = end;
    }
    wake_.notify_all();
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!done_) {
        if (wake_.wait_until(lock, end_) == std::cv_status::timeout && !done_ &&
            std::chrono::steady_clock::now() >= end_) {
          std::fprintf(stderr, "cpc-csl: the program did not end in time: stopped without waiting for it\n");
          std::fflush(stdout);
          std::_Exit(Exit_Stopped);
        }
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::chrono::steady_clock::time_point end_;
  bool done_ = false;
  std::thread thread_;
};

int Run(int argc, char** argv) {
  std::string config, script;
  unsigned long seconds = 3600;
  bool ssm = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
    if (arg == "--ssm") {
      ssm = true;
    } else if (arg.rfind("--config-file=", 0) == 0) {
      config = arg.substr(14);
    } else if (arg.rfind("--timeout=", 0) == 0) {
      char* end = nullptr;
      seconds = std::strtoul(arg.c_str() + 10, &end, 10);
      if (end == nullptr || *end != 0 || seconds == 0) {
        Usage();
        return Exit_Usage;
      }
    } else if (script.empty() && arg.rfind("--", 0) != 0) {
      script = arg;
    } else {
      Usage();
      return Exit_Usage;
    }
  }
  if (script.empty()) {
    Usage();
    return Exit_Usage;
  }
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(script, ec);
  if (ec || !std::filesystem::is_regular_file(path, ec)) {
    std::fprintf(stderr, "cpc-csl: cannot read %s\n", script.c_str());
    return Exit_Usage;
  }

  // A time beyond a century is no bound the clock can hold: a century it is.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(std::min<unsigned long>(seconds, 100ul * 365 * 86400));
  Watch_Stop_Signals();
  Watchdog watchdog;
  watchdog.Arm(deadline + Close_Grace);
  host::headless::Install();
  Console_Set_Echo(Echo);
  Disk_Save_Unattended.store(1);
  Path_Shipped_Folder = host::Shipped_Data_Folder();
  std::vector<std::string> args;
  if (!config.empty()) args.push_back("--config-file=" + config);
  if (!App_Start(args)) {
    std::fprintf(stderr, "cpc-csl: the program could not start\n");
    return Exit_Usage;
  }
  Sync_Speed_Enabled.store(0);
  if (ssm) App_Command(Cmd_SSM);
  int code = Exit_Stopped;
  if (!Emu_Running()) {
    // Its box, with the reason, follows the lines.
    std::fprintf(stderr, "cpc-csl: the machine could not start\n");
    code = Exit_Usage;
  } else if (Rom_System_Loaded == 0 || Rom_Basic_Loaded == 0) {
    // A machine without its firmware runs nothing a script could look at; the lines
    // above name the ROM or cartridge file that was missing or refused.
    std::fprintf(stderr, "cpc-csl: the machine has no firmware (a ROM or cartridge file could not be loaded): the "
                         "script is not run\n");
  } else if (!CSL_Run_Script_File(path)) {
    std::fprintf(stderr, "cpc-csl: the script could not start (no thread for it)\n");
    code = Exit_Usage;
  } else {
    // In waits of an hour at most: a wait's bound is 32 bits of milliseconds.
    bool ended = false;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      host::Wait_UI([] { return Emu_Workers_Running() == 0 || g_stop_signal.load() != 0; },
                    static_cast<unsigned>(std::clamp<int64_t>(left.count(), 0, 3600000)));
      ended = Emu_Workers_Running() == 0;
      if (ended || g_stop_signal.load() != 0 || left.count() <= 3600000) break;
    }
    if (const int signal_number = g_stop_signal.load(); signal_number != 0 && !ended) {
      std::fprintf(stderr, "cpc-csl: stopped by %s: the program closes as at the script's end\n",
                   Signal_Name(signal_number));
    } else if (!ended) {
      std::fprintf(stderr, "cpc-csl: time-out after %lu s\n", seconds);
    }
    if (ended && CSL_Last_Script_Result.load() == 1 && CSL_Last_Script_Faults.load() == 0) code = 0;
  }
  // The close within the time left, and a little more when the script took it all.
  watchdog.Arm(std::max(deadline, std::chrono::steady_clock::now() + Close_Grace));
  if (App_Main_Window != 0) host::headless::Close(App_Main_Window);
  // A close that did not happen would leave the loop waiting for nobody.
  const bool closed = App_Main_Window == 0;
  if (closed) host::Run_Loop();
  // A part of the program that had no thread (the rewind's packing, a typist) did not do
  // its work: the run is not taken for a clean one. Said also when the script stopped,
  // which its own thread ended early makes it do.
  if (host::Thread_Failures() != 0) {
    std::fprintf(stderr, "cpc-csl: %u thread(s) of the program could not be made or ended early\n",
                 static_cast<unsigned>(host::Thread_Failures()));
    if (code == 0) code = Exit_Usage;
  }
  Console_Set_Echo(nullptr);
  // The boxes a user would have had to close, after the lines.
  for (const host::headless::Box_Record& box : host::headless::Boxes()) Echo("box: " + box.text + "\n", true);
  if (Disk_Save_Not_Written.load() != 0) {
    std::fprintf(stderr, "cpc-csl: %u changed disk(s) not written back: their files are as they were\n",
                 static_cast<unsigned>(Disk_Save_Not_Written.load()));
    code = Exit_Not_Written;
  }
  if (Tape_Save_Not_Written.load() != 0) {
    std::fprintf(stderr, "cpc-csl: the recording on the tape was not written back: its file is as it was\n");
    code = Exit_Not_Written;
  }
  // A run a signal ended, even during the close, is no clean run.
  if (g_stop_signal.load() != 0 && code == 0) code = Exit_Stopped;
  {
    std::lock_guard<std::mutex> lock(g_out_mutex);
    if (g_output_closed.load() || !toolstreams::Output_Written()) {
      g_output_closed.store(true);
      std::fprintf(stderr, "cpc-csl: standard output closed: the run went on to its end without its lines\n");
      if (code == 0) code = Exit_Stopped;
    }
  }
  if (!closed) {
    std::fprintf(stderr, "cpc-csl: the program did not close\n");
    std::fflush(stdout);
    std::_Exit(code == 0 ? Exit_Stopped : code);
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (!toolstreams::Guard()) g_output_closed.store(true);
  // Memory the process may not have (a limit on its size) is said, not an abort.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cpc-csl: the program could not run: %s\n", e.what());
    return Exit_Usage;
  }
}
