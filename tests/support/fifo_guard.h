// A FIFO that nobody writes to, for the readers that must refuse it: an open for reading
// waits on such a file until a writer comes. Should the code under test wait there, the
// guard comes as a writer once its bound has passed (again for every later open) and
// says so, so that the test ends and fails rather than hanging.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tests/support/patience.h"

namespace testsupport {

class Fifo_Guard {
 public:
  explicit Fifo_Guard(std::filesystem::path path, int bound_ms = 10000) : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    watcher_ = std::thread([this, bound_ms] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (changed_.wait_for(lock, std::chrono::milliseconds(int64_t{bound_ms} * Patience), [this] { return done_; })) {
        return;
      }
      released_ = true;
      while (!done_) {
        // Succeeds only while a reader has the FIFO open (or waits in its open), which it
        // lets go on: closing at once, the reader then sees the end of the file.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        changed_.wait_for(lock, std::chrono::milliseconds(10), [this] { return done_; });
      }
    });
  }
  ~Fifo_Guard() { Released(); }
  Fifo_Guard(const Fifo_Guard&) = delete;
  Fifo_Guard& operator=(const Fifo_Guard&) = delete;

  bool Made() const { return made_; }
  const std::filesystem::path& Path() const { return path_; }
  // Once the call under test has returned: true when it had waited on the FIFO until the
  // guard let it go.
  bool Released() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    return released_;
  }

 private:
  std::filesystem::path path_;
  bool made_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool released_ = false;
  std::thread watcher_;
};

}  // namespace testsupport
