/*
 * Locates the test data folder, from CPC_TESTDATA when set and non-empty, else the build-time
 * default, and reads whole files from it.
 */
#include "tests/support/testdata.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testsupport {

std::filesystem::path TestData_Root() {
  if (const char* env = std::getenv("CPC_TESTDATA"); env != nullptr && *env != '\0') {
    return env;
  }
  return CPC_TESTDATA_DEFAULT;
}

std::filesystem::path TestData_Path(const std::string& relative) {
  return TestData_Root() / relative;
}

std::vector<uint8_t> Read_File(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file gives the same empty vector as an empty one.
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
