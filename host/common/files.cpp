// Files, folders and the folder watch (inotify).

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>

#include "host/files.h"

namespace host {

std::filesystem::path Program_Folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

namespace {

// "/usr/bin/" as "/usr/bin": a trailing separator leaves no name to look at.
std::filesystem::path Without_Trailing_Separator(const std::filesystem::path& folder) {
  return folder.has_filename() || !folder.has_parent_path() ? folder : folder.parent_path();
}

}  // namespace

std::filesystem::path Shipped_Data_Folder(const std::filesystem::path& program_folder) {
  const std::filesystem::path folder = Without_Trailing_Separator(program_folder);
  if (folder.empty()) return {};
  std::error_code ec;
  const std::filesystem::path data = folder.parent_path() / "share" / "brantlow";
  return std::filesystem::is_directory(data, ec) ? data : std::filesystem::path();
}

bool Program_Installed(const std::filesystem::path& program_folder) {
  return Without_Trailing_Separator(program_folder).filename() == "bin" &&
         !Shipped_Data_Folder(program_folder).empty();
}

Folder_Result Make_Folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::create_directory(folder, ec)) return Folder_Result::Created;
  if (!ec && std::filesystem::is_directory(folder, ec)) return Folder_Result::Exists;
  if (ec == std::errc::no_such_file_or_directory) return Folder_Result::Not_Found;
  if (std::filesystem::is_directory(folder, ec)) return Folder_Result::Exists;
  return Folder_Result::Failed;
}

std::optional<std::vector<uint8_t>> Read_File(const std::filesystem::path& path, uint64_t maximum) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> data;
  char buffer[65536];
  while (data.size() < maximum) {
    uint64_t want = std::min<uint64_t>(sizeof buffer, maximum - data.size());
    in.read(buffer, static_cast<std::streamsize>(want));
    std::streamsize got = in.gcount();
    data.insert(data.end(), buffer, buffer + got);
    if (got < static_cast<std::streamsize>(want)) {
      if (in.bad()) return std::nullopt;
      break;
    }
  }
  return data;
}

bool Write_File(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  return !out.fail();
}

namespace {

// The process's file mode mask, read without changing it (umask() would, for a moment,
// under every other thread); 022 when the system does not tell.
mode_t Process_Umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
  }
  return 022;
}

}  // namespace

bool Replace_File(const std::filesystem::path& path, const void* data, size_t size, std::string* error) {
  auto fail = [error](int code, const std::string& what) {
    if (error != nullptr) *error = what + ": " + std::strerror(code);
    return false;
  };
  if (path.filename().empty()) return fail(EISDIR, path.string());
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return fail(errno, temporary);
  // The new file takes the old one's permissions, or those a new file would get.
  struct stat old_info {};
  mode_t mode = 0;
  if (::stat(path.c_str(), &old_info) == 0) {
    mode = old_info.st_mode & 07777;
  } else {
    mode = 0666 & ~Process_Umask();
  }
  int code = 0;
  std::string what = temporary;
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0 && code == 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      code = n < 0 ? errno : EIO;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (code == 0 && ::fchmod(fd, mode) != 0) code = errno;
  if (code == 0 && ::fsync(fd) != 0) code = errno;
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
    code = errno;
    what = path.string();
  }
  if (code != 0) {
    ::unlink(temporary.c_str());
    return fail(code, what);
  }
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

std::string Native_Path(const std::string& text) {
  std::string r = text;
  for (char& c : r) {
    if (c == '\\') c = '/';
  }
  return r;
}

std::filesystem::path Join_Path(const std::filesystem::path& root, const std::string& relative) {
  return root / std::filesystem::path(Native_Path(relative));
}

std::string File_Name_Of(const std::string& path) {
  auto p = path.find_last_of("/\\");
  return p == std::string::npos ? path : path.substr(p + 1);
}

bool Equal_No_Case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// ---- Folder watch ------------------------------------------------------------------------

struct Folder_Watch::Impl {
  int inotify = -1;
  int cancel = -1;  // eventfd that wakes a Wait
  std::mutex mutex;
  std::map<int, std::filesystem::path> folders;  // by watch descriptor
  std::deque<std::filesystem::path> pending;
};

Folder_Watch::Folder_Watch() : impl_(std::make_unique<Impl>()) {}
Folder_Watch::~Folder_Watch() { Close(); }

bool Folder_Watch::Open(const std::filesystem::path& folder) {
  Close();
  if (!Add(folder)) {
    Close();
    return false;
  }
  return true;
}

bool Folder_Watch::Add(const std::filesystem::path& folder) {
  if (impl_->inotify < 0) {
    impl_->inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (impl_->inotify < 0) return false;
  }
  if (impl_->cancel < 0) {
    impl_->cancel = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl_->cancel < 0) return false;
  }
  const int wd = inotify_add_watch(impl_->inotify, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
  if (wd < 0) return false;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->folders[wd] = folder;
  return true;
}

std::optional<std::string> Folder_Watch::Wait(uint32_t timeout_ms) {
  auto path = Wait_Path(timeout_ms);
  if (!path) return std::nullopt;
  return path->filename().string();
}

std::optional<std::filesystem::path> Folder_Watch::Wait_Path(uint32_t timeout_ms) {
  if (impl_->inotify < 0 || impl_->folders.empty()) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      if (!impl_->pending.empty()) {
        std::filesystem::path path = impl_->pending.front();
        impl_->pending.pop_front();
        return path;
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return std::nullopt;
    pollfd fds[2] = {{impl_->inotify, POLLIN, 0}, {impl_->cancel, POLLIN, 0}};
    int r = poll(fds, 2, static_cast<int>(std::min<int64_t>(left.count(), INT_MAX)));
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (r <= 0) continue;
    if (fds[1].revents & POLLIN) {
      uint64_t v;
      ssize_t ignored = read(impl_->cancel, &v, sizeof v);
      (void)ignored;
      return std::nullopt;
    }
    alignas(inotify_event) char buffer[4096];
    ssize_t n = read(impl_->inotify, buffer, sizeof buffer);
    if (n <= 0) continue;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      auto* ev = reinterpret_cast<inotify_event*>(buffer + off);
      const auto folder = impl_->folders.find(ev->wd);
      if (ev->len > 0 && !(ev->mask & IN_ISDIR) && folder != impl_->folders.end()) {
        impl_->pending.push_back(folder->second / ev->name);
      }
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  }
}

void Folder_Watch::Cancel() {
  if (impl_->cancel >= 0) {
    uint64_t one = 1;
    ssize_t ignored = write(impl_->cancel, &one, sizeof one);
    (void)ignored;
  }
}

void Folder_Watch::Close() {
  if (impl_->inotify >= 0) close(impl_->inotify);
  if (impl_->cancel >= 0) close(impl_->cancel);
  impl_->inotify = impl_->cancel = -1;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->pending.clear();
  impl_->folders.clear();
}

}  // namespace host
