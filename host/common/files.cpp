// Files, folders and the folder watch (inotify).

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <new>

#include "host/files.h"

namespace host {

// Resolves the Linux link /proc/self/exe to the running executable and returns the folder holding
// it. If the link cannot be read, it falls back to the current working directory, which is an
// empty path when that lookup fails too.
std::filesystem::path Program_Folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

namespace {

// "/usr/bin/" as "/usr/bin": a trailing separator leaves no name to look at.
std::filesystem::path Without_Trailing_Separator(const std::filesystem::path& folder) {
  // A path with a file name, or with no parent, comes back unchanged. Only a path ending in a
  // separator is trimmed to its parent.
  return folder.has_filename() || !folder.has_parent_path() ? folder : folder.parent_path();
}

}  // namespace

// For a program in "/opt/x/bin" it looks for "/opt/x/share/" plus the fixed folder name, and
// returns it only when that exists as a folder. An empty program folder or a missing data folder
// gives an empty path.
std::filesystem::path Shipped_Data_Folder(const std::filesystem::path& program_folder) {
  const std::filesystem::path folder = Without_Trailing_Separator(program_folder);
  if (folder.empty()) return {};
  std::error_code ec;
  const std::filesystem::path data = folder.parent_path() / "share" / "brantlow";
  return std::filesystem::is_directory(data, ec) ? data : std::filesystem::path();
}

// Installed means the trimmed program folder is named "bin" and the shipped data folder beside it
// exists. "/usr/bin/" qualifies once trimmed to "/usr/bin", but only if "/usr/share/…" is there.
bool Program_Installed(const std::filesystem::path& program_folder) {
  return Without_Trailing_Separator(program_folder).filename() == "bin" &&
         !Shipped_Data_Folder(program_folder).empty();
}

// create_directory returns true only when it made the folder. A false result with no error means
// something already has that name, and is_directory then tells a folder (Exists) from a file
// (Failed). A missing parent gives Not_Found. After any other error, a folder already present
// still counts as Exists.
Folder_Result Make_Folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::create_directory(folder, ec)) return Folder_Result::Created;
  if (!ec && std::filesystem::is_directory(folder, ec)) return Folder_Result::Exists;
  if (ec == std::errc::no_such_file_or_directory) return Folder_Result::Not_Found;
  if (std::filesystem::is_directory(folder, ec)) return Folder_Result::Exists;
  return Folder_Result::Failed;
}

namespace {

// Reads a descriptor for a stream; a read error is thrown as the stream's failure, which
// the stream turns into its badbit.
class Descriptor_Buffer : public std::streambuf {
 public:
  // The buffer owns the FILE and closes it once, in its destructor. Copying is deleted so that no
  // second close can happen.
  explicit Descriptor_Buffer(std::FILE* file) : file_(file) {}
  ~Descriptor_Buffer() override { std::fclose(file_); }
  Descriptor_Buffer(const Descriptor_Buffer&) = delete;
  Descriptor_Buffer& operator=(const Descriptor_Buffer&) = delete;

 protected:
  // Each refill reads up to 64 KiB with fread. Zero bytes without a stream error is end of file.
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const size_t got = std::fread(buffer_, 1, sizeof buffer_, file_);
    if (got == 0) {
      if (std::ferror(file_) != 0) throw std::ios_base::failure("read");
      return traits_type::eof();
    }
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::FILE* file_;
  char buffer_[65536];
};

// The istream base is built before the member buffer_ exists, so it starts with no buffer and
// installs buffer_ afterwards. Destroying the stream closes the file.
class Regular_Stream : public std::istream {
 public:
  explicit Regular_Stream(std::FILE* file) : std::istream(nullptr), buffer_(file) { rdbuf(&buffer_); }

 private:
  Descriptor_Buffer buffer_;
};

// Device and inode identify the file; size and modification time in nanoseconds tell its contents
// apart. For example, tv_sec 2 and tv_nsec 5 give 2000000005.
File_Stamp Stamp_From(const struct stat& info) {
  File_Stamp s;
  s.present = true;
  s.device = static_cast<uint64_t>(info.st_dev);
  s.inode = static_cast<uint64_t>(info.st_ino);
  s.size = static_cast<uint64_t>(info.st_size);
  s.modified_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return s;
}

}  // namespace

// A null status is replaced by a local one, and the status is reset first, so the caller sees only
// this call's outcome. On success the caller owns the returned FILE.
std::FILE* Open_Regular_File(const std::filesystem::path& path, uint64_t maximum, Open_Status* status) {
  Open_Status local;
  Open_Status& s = status != nullptr ? *status : local;
  s = Open_Status{};
  auto refuse = [&s](Open_Refusal why, int code) -> std::FILE* {
    s.refusal = why;
    s.error = code;
    return nullptr;
  };
  // Looked at before the open, so that no device is opened at all; then again on the
  // open file, in case another was put under the name in between (O_NONBLOCK keeps that
  // open from waiting on a FIFO).
  struct stat info {};
  // A failed stat does not refuse here. A missing file is left to the open, which reports it with
  // its errno.
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return refuse(Open_Refusal::Not_Regular, 0);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  // ENXIO, which open gives for some special files, is reported as Not_Regular rather than as a
  // read failure.
  if (fd < 0) return refuse(errno == ENXIO ? Open_Refusal::Not_Regular : Open_Refusal::Cannot_Open, errno);
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int code = errno;
    ::close(fd);
    return refuse(S_ISREG(info.st_mode) ? Open_Refusal::Cannot_Open : Open_Refusal::Not_Regular, code);
  }
  s.size = static_cast<uint64_t>(info.st_size);
  s.stamp = Stamp_From(info);
  // The size limit is checked on the file actually opened. The size and stamp stay in the status
  // even when the file is refused.
  if (s.size > maximum) {
    ::close(fd);
    return refuse(Open_Refusal::Too_Large, 0);
  }
  // Clearing O_NONBLOCK makes later reads block normally on the regular file.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // On success fdopen takes over the descriptor. On failure the descriptor is still this
  // function's, so it is closed here.
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    const int code = errno;
    ::close(fd);
    return refuse(Open_Refusal::Cannot_Open, code);
  }
  return file;
}

std::unique_ptr<std::istream> Open_Regular_Stream(const std::filesystem::path& path, uint64_t maximum,
                                                  Open_Status* status) {
  // The status is filled even when the open fails. The returned stream owns the FILE.
  std::FILE* file = Open_Regular_File(path, maximum, status);
  if (file == nullptr) return nullptr;
  return std::make_unique<Regular_Stream>(file);
}

// The file is written in place, truncated first, unlike Replace_File. Success counts only if close
// succeeds as well, so a failed flush is reported as a failure.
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
  // Parses the octal number after the six characters of "Umask:". strtoul skips the tab, so
  // "Umask:\t0027" gives 027.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
  }
  return 022;
}

}  // namespace

namespace {

// A temporary file's name: the target's, hidden, then ".partial.", the writing process and
// mkostemp's six letters. A run killed while writing leaves it behind; the name tells
// whose it was and whether its writer is still alive.
std::string Temporary_Prefix(const std::string& target_name) { return "." + target_name + ".partial."; }

// Removes the temporary files of `target_name` left in `folder` by processes that no
// longer exist.
void Remove_Stale_Temporaries(const std::filesystem::path& folder, const std::string& target_name) {
  // A match is the prefix, then the pid's digits, a dot and six letters, for example
  // ".notes.txt.partial.4321.Ab3xYz". That needs more than prefix + 7 characters.
  const std::string prefix = Temporary_Prefix(target_name);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() + 7 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const size_t dot = rest.find('.');
    // A dot at 0 means no pid digits. Exactly six characters must follow the dot.
    if (dot == 0 || dot == std::string::npos || rest.size() - dot - 1 != 6) continue;
    char* stop = nullptr;
    const long pid = std::strtol(rest.c_str(), &stop, 10);
    // strtol must stop exactly at the dot, so the pid part is all digits. This process's own files
    // are left alone.
    if (stop != rest.c_str() + dot || pid <= 0 || pid > INT_MAX || pid == ::getpid()) continue;
    // Signal 0 only probes. ESRCH means no such process, so the file is removed. EPERM means a
    // live process of another user, so its file is kept.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlink(it->path().c_str());
  }
}

// The file `path` names once its links are followed, so that replacing it keeps the
// links; a link naming a file not yet there gives that file. Fails on a loop of links.
bool Follow_Links(const std::filesystem::path& path, std::filesystem::path* target, int* code) {
  // Follows at most 40 links, then fails with ELOOP. A name lstat cannot read, such as a missing
  // file, is returned as it stands, so a dangling link yields the name it points at.
  std::filesystem::path p = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info {};
    if (::lstat(p.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *target = p;
      return true;
    }
    std::error_code ec;
    const std::filesystem::path next = std::filesystem::read_symlink(p, ec);
    if (ec) {
      *code = ec.value();
      return false;
    }
    // A relative link target is taken from the link's own folder. For example, "/a/b" pointing to
    // "c/d" becomes "/a/c/d".
    p = next.is_absolute() ? next : (p.has_parent_path() ? p.parent_path() : std::filesystem::path(".")) / next;
  }
  *code = ELOOP;
  return false;
}

// Writes all the bytes; a file-size limit is the write's error (EFBIG), not the end of
// the process: SIGXFSZ is held back in this thread for the writes and then dropped.
int Write_All(int fd, const void* data, size_t size) {
  // With SIGXFSZ blocked, exceeding the file-size limit makes write fail with EFBIG instead of
  // ending the process.
  sigset_t xfsz, previous;
  sigemptyset(&xfsz);
  sigaddset(&xfsz, SIGXFSZ);
  pthread_sigmask(SIG_BLOCK, &xfsz, &previous);
  int code = 0;
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    // EINTR retries the write. A write of zero bytes is reported as EIO, so the loop cannot spin
    // forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      code = n < 0 ? errno : EIO;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Only when SIGXFSZ was unblocked before is a signal raised during the writes consumed, by a
  // zero-timeout sigtimedwait, so restoring the mask does not deliver it. If the caller had
  // blocked it already, the pending signal stays for the caller.
  if (!sigismember(&previous, SIGXFSZ)) {
    sigset_t pending;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ)) {
      const timespec now{0, 0};
      sigtimedwait(&xfsz, nullptr, &now);
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return code;
}

}  // namespace

// The resolved target is replaced through a temporary in the same folder. Data is written,
// permissions are set, and the file is synced, closed and renamed over the target, then the folder
// is synced. Renaming within one folder lets readers see either the whole old file or the whole
// new one. On failure the temporary is removed and error reads "name: reason".
bool Replace_File(const std::filesystem::path& given, const void* data, size_t size, std::string* error) {
  auto fail = [error](int code, const std::string& what) {
    if (error != nullptr) *error = what + ": " + std::strerror(code);
    return false;
  };
  // A path ending in a separator names a folder, not a file.
  if (given.filename().empty()) return fail(EISDIR, given.string());
  std::filesystem::path path;
  if (int code = 0; !Follow_Links(given, &path, &code)) return fail(code, given.string());
  // The new file takes the old one's permissions, or those a new file would get. A file
  // its owner made read-only stays as it is, whoever runs the program.
  struct stat old_info {};
  mode_t mode = 0;
  if (::stat(path.c_str(), &old_info) == 0) {
    // Only a file is replaced: a folder, a FIFO or a device (a name linked to /dev/urandom)
    // would be renamed over, and a device node lost.
    if (S_ISDIR(old_info.st_mode)) return fail(EISDIR, path.string());
    if (!S_ISREG(old_info.st_mode)) {
      if (error != nullptr) *error = path.string() + ": not a regular file";
      return false;
    }
    // Keeping all of 07777 carries the setuid, setgid and sticky bits over as well, since fchmod
    // applies the full mode.
    mode = old_info.st_mode & 07777;
    if ((mode & 0222) == 0) return fail(EACCES, path.string());
    // access checks write permission for the real user id.
    if (::access(path.c_str(), W_OK) != 0) return fail(errno, path.string());
  } else {
    // For a new file, a umask of 022 gives mode 0644.
    mode = 0666 & ~Process_Umask();
  }
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::string name = path.filename().string();
  Remove_Stale_Temporaries(folder, name);
  // mkostemp replaces the six X's, as in "dir/.notes.txt.partial.4321.XXXXXX", and creates the
  // file exclusively, so no existing file is overwritten.
  std::string temporary = (folder / (Temporary_Prefix(name) + std::to_string(::getpid()) + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return fail(errno, temporary);
  std::string what = temporary;
  int code = Write_All(fd, data, size);
  // Each step runs only while no error has occurred, and the first failing step's errno is the one
  // kept. The descriptor is always closed.
  if (code == 0 && ::fchmod(fd, mode) != 0) code = errno;
  if (code == 0 && ::fsync(fd) != 0) code = errno;
  if (::close(fd) != 0 && code == 0) code = errno;
  // A failed rename is reported against the target path rather than the temporary.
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
  // A failure to open or sync the folder does not fail the replace.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// A path stat cannot read yields a default-constructed stamp.
File_Stamp Stamp_Of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return File_Stamp{};
  return Stamp_From(info);
}

// Opens through Open_Regular_File, then checks size_fits, finds a place for the bytes, reads them
// all and checks format_fits. into, if given, supplies the destination. Otherwise the bytes land
// in out.bytes. read_stamp describes the file as it was opened.
Whole_File Read_Whole_File(const std::filesystem::path& path, const File_Rules& rules,
                           const std::function<uint8_t*(uint64_t size)>& into) {
  Whole_File out;
  Open_Status& s = out.status;
  std::FILE* file = Open_Regular_File(path, rules.largest, &s);
  if (file == nullptr) return out;
  out.read_stamp = s.stamp;
  auto refuse = [&](Open_Refusal why, int code) {
    s.refusal = why;
    s.error = code;
    // Swapping with an empty vector releases the memory, which clear() would keep.
    std::vector<uint8_t>().swap(out.bytes);
    return std::move(out);
  };
  if (rules.size_fits != nullptr && !rules.size_fits(s.size)) {
    std::fclose(file);
    return refuse(Open_Refusal::Wrong_Size, 0);
  }
  uint8_t* place = nullptr;
  const size_t length = static_cast<size_t>(s.size);
  // A size beyond size_t cannot be held, so it ends as No_Memory.
  if (s.size > SIZE_MAX) {
    place = nullptr;
  } else if (into) {
    place = into(s.size);
  } else {
    try {
      out.bytes.resize(length);
      place = out.bytes.data();
    } catch (const std::bad_alloc&) {
      place = nullptr;
    }
  }
  // An empty file needs no place, so a null place is accepted when length is 0.
  if (place == nullptr && length != 0) {
    std::fclose(file);
    return refuse(Open_Refusal::No_Memory, ENOMEM);
  }
  // A short read or a stream error gives Read_Failed. errno is captured before fclose can change
  // it.
  const bool read = length == 0 || (std::fread(place, 1, length, file) == length && std::ferror(file) == 0);
  const int code = errno;
  std::fclose(file);
  if (!read) return refuse(Open_Refusal::Read_Failed, code);
  // The format check sees the bytes wherever they landed, including a buffer supplied by into.
  if (rules.format_fits != nullptr && !rules.format_fits(place, length)) return refuse(Open_Refusal::Not_Its_Kind, 0);
  return out;
}

// Gives one line of text per refusal, for example "70000 bytes, larger than such a file can be
// (65536)". None gives an empty string.
std::string Refusal_Text(const Open_Status& status, uint64_t largest) {
  switch (status.refusal) {
    case Open_Refusal::None: return {};
    case Open_Refusal::Cannot_Open: return std::string("cannot read it: ") + std::strerror(status.error);
    case Open_Refusal::Not_Regular: return "not a regular file (a folder, a FIFO or a device)";
    case Open_Refusal::Too_Large:
      return std::to_string(status.size) + " bytes, larger than such a file can be (" + std::to_string(largest) + ")";
    case Open_Refusal::Wrong_Size: return std::to_string(status.size) + " bytes, not a size such a file has";
    case Open_Refusal::Not_Its_Kind: return "not a file of this kind";
    case Open_Refusal::No_Memory: return "not enough memory to read it";
    case Open_Refusal::Read_Failed: return std::string("cannot read it: ") + std::strerror(status.error);
  }
  return {};
}

// Only backslashes change, so "a\\b.txt" becomes "a/b.txt".
std::string Native_Path(const std::string& text) {
  std::string r = text;
  for (char& c : r) {
    if (c == '\\') c = '/';
  }
  return r;
}

// As with std::filesystem's operator/, a relative string beginning with "/" replaces root
// entirely.
std::filesystem::path Join_Path(const std::filesystem::path& root, const std::string& relative) {
  return root / std::filesystem::path(Native_Path(relative));
}

// Either separator ends the directory part. "dir\\x.dat" gives "x.dat", and a trailing separator
// gives an empty name.
std::string File_Name_Of(const std::string& path) {
  auto p = path.find_last_of("/\\");
  return p == std::string::npos ? path : path.substr(p + 1);
}

// Only ASCII A–Z are folded to lower case. Bytes of 128 and above must match exactly.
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
  // Maps each watch descriptor to its folder, so that event names can be made into full paths.
  std::map<int, std::filesystem::path> folders;  // by watch descriptor
  // Holds paths already read from inotify but not yet handed out. One read can bring several.
  std::deque<std::filesystem::path> pending;
};

Folder_Watch::Folder_Watch() : impl_(std::make_unique<Impl>()) {}
Folder_Watch::~Folder_Watch() { Close(); }

// Discards any earlier watch. If adding fails, both descriptors are closed again.
bool Folder_Watch::Open(const std::filesystem::path& folder) {
  Close();
  if (!Add(folder)) {
    Close();
    return false;
  }
  return true;
}

// Creates the inotify and cancel descriptors on first use. Only files closed after writing, or
// moved into the folder, are reported, so a rename like Replace_File's shows up once it is
// complete. Adding a folder again gives the same descriptor, overwriting its map entry.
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

// Same as Wait_Path, but returns only the file name.
std::optional<std::string> Folder_Watch::Wait(uint32_t timeout_ms) {
  auto path = Wait_Path(timeout_ms);
  if (!path) return std::nullopt;
  return path->filename().string();
}

// Queued paths are handed out first. Otherwise it polls both descriptors until the deadline, reads
// a batch of events, queues their paths and loops.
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
    // With a zero timeout it still polls once, without waiting.
    if (left.count() < 0) return std::nullopt;
    pollfd fds[2] = {{impl_->inotify, POLLIN, 0}, {impl_->cancel, POLLIN, 0}};
    int r = poll(fds, 2, static_cast<int>(std::min<int64_t>(left.count(), INT_MAX)));
    if (r < 0 && errno != EINTR) return std::nullopt;
    // An interrupted poll or a timeout goes round the loop again. The deadline check then ends it.
    if (r <= 0) continue;
    // A cancel is checked before events and drains the counter, so the next Wait is not cancelled
    // too.
    if (fds[1].revents & POLLIN) {
      uint64_t v;
      ssize_t ignored = read(impl_->cancel, &v, sizeof v);
      (void)ignored;
      return std::nullopt;
    }
    alignas(inotify_event) char buffer[4096];
    // The descriptor is nonblocking, so an empty read (EAGAIN) simply loops.
    ssize_t n = read(impl_->inotify, buffer, sizeof buffer);
    if (n <= 0) continue;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Events vary in length: a header followed by len bytes of padded name. Events without a name,
    // for folders, or for unknown watch descriptors are skipped.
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

// Adds to the eventfd counter, which wakes a poll in another thread. If no Wait is running, the
// next one still returns any queued path before it sees the cancel.
void Folder_Watch::Cancel() {
  if (impl_->cancel >= 0) {
    uint64_t one = 1;
    ssize_t ignored = write(impl_->cancel, &one, sizeof one);
    (void)ignored;
  }
}

// Can be repeated safely, since the descriptors are reset to -1. Queued paths and the folder map
// are discarded as well.
void Folder_Watch::Close() {
  if (impl_->inotify >= 0) close(impl_->inotify);
  if (impl_->cancel >= 0) close(impl_->cancel);
  impl_->inotify = impl_->cancel = -1;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->pending.clear();
  impl_->folders.clear();
}

}  // namespace host
