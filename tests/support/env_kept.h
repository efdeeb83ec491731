// An environment variable set for one test and put back as it was when the test ends:
// the tests run after it in the same process see the value they started with.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport {

class Env_Kept {
 public:
  Env_Kept(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~Env_Kept() {
    if (saved_) {
      setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  Env_Kept(const Env_Kept&) = delete;
  Env_Kept& operator=(const Env_Kept&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace testsupport
