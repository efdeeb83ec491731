// Running the built cpc-run program from the tests: its exit code and what it printed,
// files it needs written into a scratch folder, and the colours of the screenshots it
// saves.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/testdata.h"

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
      std::fwrite(bytes.data(), 1, bytes.size(), f);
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
