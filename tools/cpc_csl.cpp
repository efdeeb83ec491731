// cpc-csl: runs a CSL script on the whole program without a display, at full speed,
// and exits when the script ends; the program's console lines go to standard output.
//
//   cpc-csl [--config-file=FOLDER] [--timeout=SECONDS] [--ssm] SCRIPT.csl
//
// FOLDER is the program's root folder (its configuration file and its DISK, TAPE, SNA,
// SCREEN, ROM, CSL and FILE folders, which the script's names are read from); without
// it, the program's own. The run is stopped after SECONDS of the host's time (3600).
// --ssm ticks the menu item "Activer SSM" before the script starts, as a user does for
// scripts that rely on the screenshot markers (wait_ssm0000, the ED FE and ED FF codes):
// the item is not kept in the configuration.
//
// The error boxes the run showed follow its lines, each as "box: " and its text.
// --help prints this usage.
//
// Exit codes: 0 the script ran to its end without a fault, 1 it stopped on an error, met
// a line it could not carry out (the console names the script and the line) or the time-out,
// 2 bad arguments or the program could not start.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/folders.h"
#include "app/machine/emu_run.h"
#include "app/machine/type_text.h"
#include "app/script/csl_runner.h"
#include "app/ui/commands.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "app/ui/startup.h"
#include "host/files.h"
#include "host/headless/headless.h"
#include "host/loop.h"

namespace {

constexpr int Exit_Stopped = 1;
constexpr int Exit_Usage = 2;

std::mutex g_out_mutex;

// Console lines end in CR LF on every system: standard output gets plain line feeds.
void Echo(const std::string& text, bool /*red*/) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r') out += c;
  }
  std::lock_guard<std::mutex> lock(g_out_mutex);
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

void Usage(FILE* out = stderr) {
  std::fprintf(out, "usage: cpc-csl [--config-file=FOLDER] [--timeout=SECONDS] [--ssm] SCRIPT.csl\n");
}

}  // namespace

int main(int argc, char** argv) {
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

  host::headless::Install();
  Console_Set_Echo(Echo);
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
  if (CSL_Run_Script_File(path)) {
    const bool ended = host::Wait_UI([] { return Emu_Workers_Running() == 0; },
                                     static_cast<unsigned>(seconds * 1000));
    if (!ended) std::fprintf(stderr, "cpc-csl: time-out after %lu s\n", seconds);
    if (ended && CSL_Last_Script_Result.load() == 1 && CSL_Last_Script_Faults.load() == 0) code = 0;
  }
  if (App_Main_Window != 0) host::headless::Close(App_Main_Window);
  host::Run_Loop();
  Console_Set_Echo(nullptr);
  // The boxes a user would have had to close, after the lines.
  for (const host::headless::Box_Record& box : host::headless::Boxes()) Echo("box: " + box.text + "\n", true);
  return code;
}
