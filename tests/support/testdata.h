// Finding the shared test data. Tests that need a file use CPC_REQUIRE_TESTDATA, which
// skips the test with a message naming the missing file; a test never passes silently
// because its data is absent.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The test data folder: $CPC_TESTDATA, else the folder configured at build time.
std::filesystem::path TestData_Root();
// Full path of a file or folder below the test data folder.
std::filesystem::path TestData_Path(const std::string& relative);
// Whole file contents; empty when it cannot be read.
std::vector<uint8_t> Read_File(const std::filesystem::path& path);

}  // namespace testsupport

// Declares `var` as the full path of `relative` below the test data folder, or skips.
#define CPC_REQUIRE_TESTDATA(var, relative)                                             \
  const std::filesystem::path var = ::testsupport::TestData_Path(relative);             \
  if (!std::filesystem::exists(var)) {                                                  \
    GTEST_SKIP() << "test data missing: " << var.string() << " (set CPC_TESTDATA)";     \
  }
