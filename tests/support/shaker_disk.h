// The disk that stands in for the SHAKER suite's own (shaker26.dsk, not in the test
// data): a data disk holding, under each module's name (SHAKE26A to SHAKE26E), a BASIC
// program that prints the module's name and "RUNS", so that a script's RUN"SHAKE26x" is
// seen to start its program.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/blank_dsk.h"

namespace testsupport {

inline std::string Shaker_Program_Says(char module) { return std::string("SHAKE26") + module + " RUNS"; }

inline std::vector<uint8_t> Shaker_Stand_In_Disk() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const char module : {'A', 'B', 'C', 'D', 'E'}) {
    files.emplace_back(std::string("SHAKE26") + module, "10 PRINT \"" + Shaker_Program_Says(module) + "\"\r\n");
  }
  return Data_Dsk_With_Text_Files(files);
}

}  // namespace testsupport
