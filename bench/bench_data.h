// The test data the benchmarks run on: found through CPC_TESTDATA, read whole by the
// program's own reader.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/files.h"

namespace bench {

inline std::string Testdata(const std::string& relative) {
  const char* env = std::getenv("CPC_TESTDATA");
  return (std::filesystem::path(env != nullptr ? env : CPC_TESTDATA_DEFAULT) / relative).string();
}

// False when the file is missing or cannot be read.
inline bool Read(const std::string& path, std::vector<uint8_t>& out) {
  host::Whole_File file = host::Read_Whole_File(path);
  if (!file.ok()) return false;
  out = std::move(file.bytes);
  return true;
}

}  // namespace bench
