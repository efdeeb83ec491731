// Files and folders: the program folder, folder creation, whole-file reads and writes,
// the "\"-separated folder names of the configuration turned into paths, and a folder
// watch that reports files written and closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host {

// The folder of the program file (no trailing separator).
std::filesystem::path Program_Folder();
// The program's own data (the system ROMs it ships): "share/brantlow" beside the
// program's folder, where an install puts it beside "bin" and where the build lays it
// out beside the programs' folders. Empty when there is none.
std::filesystem::path Shipped_Data_Folder(const std::filesystem::path& program_folder = Program_Folder());
// True when the program runs installed: from a folder named "bin" with "share/brantlow"
// beside it. Its work folders then belong in the user's data folder, not beside it.
bool Program_Installed(const std::filesystem::path& program_folder = Program_Folder());

enum class Folder_Result : uint8_t { Created, Exists, Not_Found, Failed };
Folder_Result Make_Folder(const std::filesystem::path& folder);

// Why a file was not opened for reading, or (from Read_Whole_File) not read: the last
// four come from the kind's rules and from the read itself.
enum class Open_Refusal : uint8_t { None, Cannot_Open, Not_Regular, Too_Large, Wrong_Size, Not_Its_Kind, No_Memory,
                                    Read_Failed };

// Which file a path names now and when it was last written: another program that
// writes the file or puts another in its place changes the stamp. A link is followed;
// a path with no file behind it gives the stamp of an absent file.
struct File_Stamp {
  bool present = false;
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modified_ns = 0;
  bool operator==(const File_Stamp&) const = default;
};

struct Open_Status {
  Open_Refusal refusal = Open_Refusal::None;
  int error = 0;      // the system's reason when the file could not be opened
  uint64_t size = 0;  // the file's size (also when it is too large)
  File_Stamp stamp;   // the open file's own, from the descriptor: what was read is that file
};

// Opens a file for reading only when it is a regular file of at most `maximum` bytes.
// A FIFO, a device or a folder is refused without waiting on it (a FIFO holds an open
// until a writer comes, a device such as /dev/zero never ends), and a larger file is
// refused before any byte is read. Null when refused, *status (when given) saying why.
std::FILE* Open_Regular_File(const std::filesystem::path& path, uint64_t maximum = UINT64_MAX,
                             Open_Status* status = nullptr);
// The same file as a stream, for reading line by line; a failed read sets its badbit.
std::unique_ptr<std::istream> Open_Regular_Stream(const std::filesystem::path& path,
                                                  uint64_t maximum = UINT64_MAX, Open_Status* status = nullptr);

// Creates or replaces the file; false when it cannot be written whole.
bool Write_File(const std::filesystem::path& path, const void* data, size_t size);
// Replaces the file safely: the bytes go to a new temporary file in the target's folder,
// flushed to the disk, which is then renamed over the target (keeping its permissions).
// A link is followed: the file it names is replaced and the link kept. A target without
// any write permission is refused (EACCES), even for the superuser, and so is one that is
// not a regular file (a folder, a FIFO, a device: renamed over, a device node would be
// lost). Temporary files that killed runs left for the same target are removed. On any
// failure, a file-size limit included, the target is as it was, the temporary file is
// gone and *error (when given) holds the system's reason.
bool Replace_File(const std::filesystem::path& path, const void* data, size_t size, std::string* error = nullptr);

// The stamp of the file the path names now.
File_Stamp Stamp_Of(const std::filesystem::path& path);

// What a kind of file may be: its largest size (a larger file is refused before any byte
// is read), the sizes it may have (checked before the read too) and a check of the bytes
// read. A rule left empty takes anything.
struct File_Rules {
  uint64_t largest = UINT64_MAX;
  bool (*size_fits)(uint64_t size) = nullptr;
  bool (*format_fits)(const uint8_t* bytes, size_t size) = nullptr;
};

// A whole file as read: the bytes, and the stamp (fstat) of the very descriptor they were
// read from, which is what a later "has another program changed it" check compares with.
struct Whole_File {
  Open_Status status;  // refusal None when read and taken by the rules
  std::vector<uint8_t> bytes;
  File_Stamp read_stamp;
  bool ok() const { return status.refusal == Open_Refusal::None; }
};

// The one whole-file reader of the program and its tools: a regular file only (see
// Open_Regular_File), refused before the read when larger than rules.largest or of a size
// the kind cannot have, read whole, then refused when its bytes are not of the kind. A
// file the memory cannot hold is No_Memory, not an abort. `into`, when given, gives the
// place for `size` bytes (null: No_Memory) and the bytes go there, not into .bytes.
Whole_File Read_Whole_File(const std::filesystem::path& path, const File_Rules& rules = {},
                           const std::function<uint8_t*(uint64_t size)>& into = {});
// Why a file was refused, in English, for the tools' lines ("not a regular file ...").
std::string Refusal_Text(const Open_Status& status, uint64_t largest);

// "ROM\Cartouche Basic Amstrad_FR.cpr" -> "ROM/Cartouche Basic Amstrad_FR.cpr".
std::string Native_Path(const std::string& text);
// root + relative, the relative part written with either separator.
std::filesystem::path Join_Path(const std::filesystem::path& root, const std::string& relative);
// The part after the last "/" or "\".
std::string File_Name_Of(const std::string& path);
// Case-insensitive comparison of ASCII letters (other bytes compare as they are).
bool Equal_No_Case(const std::string& a, const std::string& b);

// Watches folders (not their subfolders) for files written and closed, or moved in.
class Folder_Watch {
 public:
  Folder_Watch();
  ~Folder_Watch();
  Folder_Watch(const Folder_Watch&) = delete;
  Folder_Watch& operator=(const Folder_Watch&) = delete;
  // Watches this folder alone (what was watched before is dropped).
  bool Open(const std::filesystem::path& folder);
  // Watches one more folder with the same watch; false when it cannot be watched (the
  // others stay watched).
  bool Add(const std::filesystem::path& folder);
  // The name of the next file written and closed in a watched folder, or nothing after
  // the time-out (or when Cancel was called from another thread).
  std::optional<std::string> Wait(uint32_t timeout_ms);
  // The same with the file's full path: its folder as given to Open or Add, then its name.
  std::optional<std::filesystem::path> Wait_Path(uint32_t timeout_ms);
  // Wakes a Wait in progress; callable from any thread.
  void Cancel();
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
