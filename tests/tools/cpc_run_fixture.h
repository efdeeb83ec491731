// Running the built cpc-run program from the tests: its exit code and what it printed,
// files it needs written into a scratch folder, and the colours of the screenshots it
// saves.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/testdata.h"

// The English 6128's two ROMs from the test data, as `os_rom` and `basic_rom`; the test
// is skipped when one is missing.
#define REQUIRE_6128_ROMS()                                \
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");     \
  CPC_REQUIRE_TESTDATA(basic_rom, "roms/basic11_en.rom")

namespace cpcruntest {

struct RunResult {
  int Exit_Code = -1;
  std::string Output;  // stdout and stderr together, or stdout alone when split
  std::string Errors;  // stderr, when split
};

// Runs `program` with `arguments`, each passed as one shell word; `split` keeps stderr
// apart, in a file of this process's own.
inline RunResult Run_Program(const std::string& program, const std::vector<std::string>& arguments,
                             bool split = false) {
  std::string command = program;
  for (const std::string& a : arguments) {
    std::string quoted = "'";
    for (char c : a) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += " " + quoted + "'";
  }
  const std::filesystem::path errors =
      std::filesystem::temp_directory_path() / ("cpc_run_stderr_" + std::to_string(getpid()));
  command += split ? " 2>'" + errors.string() + "'" : std::string(" 2>&1");
  RunResult r;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.Output.append(buffer, n);
  const int status = pclose(pipe);
  r.Exit_Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (split) {
    const std::vector<uint8_t> bytes = testsupport::Read_File(errors);
    r.Errors.assign(bytes.begin(), bytes.end());
    std::error_code ec;
    std::filesystem::remove(errors, ec);
  }
  return r;
}

// Runs `program` with `arguments` in a child of this process, its output (stdout and
// stderr) read as it comes: `in_child` runs in the child before the program starts (a
// resource limit), and a run longer than `limit_s` seconds (0: no limit) is killed. A run
// killed or ended by a signal gives the exit code -1.
inline RunResult Run_Forked(const std::string& program, const std::vector<std::string>& arguments,
                            const std::function<void()>& in_child = {}, int limit_s = 0) {
  RunResult r;
  int out[2];
  if (pipe(out) != 0) return r;
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    if (in_child) in_child();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
  bool killed = false;
  for (;;) {
    int wait_ms = -1;
    if (limit_s > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        kill(child, SIGKILL);
        killed = true;
        break;
      }
      wait_ms = static_cast<int>(left.count());
    }
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    r.Output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  r.Exit_Code = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Runs cpc-run with `arguments`.
inline RunResult Run_Tool(const std::vector<std::string>& arguments) { return Run_Program(CPC_RUN_PATH, arguments); }

// A folder of this process's own, removed at the end of the test.
class Scratch {
 public:
  Scratch() : dir_(std::filesystem::temp_directory_path() / ("cpc_run_test_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::filesystem::path path = dir_ / name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
      // An empty vector's data() may be null, which fwrite must not be given.
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return path.string();
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

// The number of distinct colours of a 24-bit BMP written by cpc-run; 0 when unreadable.
inline size_t Bmp_Colours(const std::string& path) {
  const std::vector<uint8_t> b = testsupport::Read_File(path);
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return 0;
  std::set<uint32_t> colours;
  for (size_t i = 54; i + 3 <= b.size(); i += 3) colours.insert(b[i] | (b[i + 1] << 8) | (b[i + 2] << 16));
  return colours.size();
}

inline std::string Data(const std::string& relative) { return testsupport::TestData_Path(relative).string(); }

}  // namespace cpcruntest
