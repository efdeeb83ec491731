// The standard streams of a command-line tool whose reader may go away: `tool | head -n 1`
// closes the pipe after one line, and the tool's next write would end it by SIGPIPE before
// it wrote back the disks it changed. Here a closed output only stops the tool's talking:
// the run goes on to its end, writes back what it holds, and then says on stderr that its
// output was cut and ends with a code that is not 0.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace toolstreams {

// Called first thing. SIGPIPE is ignored, so that a write to a reader that went away fails
// instead of ending the process. A standard stream that is not open at all (`tool >&-`)
// is given /dev/null: the next file the tool opens would otherwise take its number, and
// the lines meant for the stream would go into that file (a disk image being written).
// False when standard output was not open.
inline bool Guard() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  bool output_open = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    if (fd == 1) output_open = false;
    const int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
  return output_open;
}

// Flushes standard output; false when a write to it failed, now or earlier.
inline bool Output_Written() { return std::fflush(stdout) == 0 && std::ferror(stdout) == 0; }

}  // namespace toolstreams
