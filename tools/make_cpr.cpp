// cpc-make-cpr: builds a Plus cartridge file from 16 KB page images.
//
//   cpc-make-cpr OUT.cpr N=FILE [N=FILE]...     (N: page 0..31)
//
// The file is a RIFF form "AMS!" with an empty "fmt " chunk, then one "cbNN" chunk of
// 16,384 bytes per page given, in page order; pages not given are left out (the machine
// reads them as unloaded). The build makes the BASIC cartridge with it. Each image must
// be exactly 16,384 bytes. The file is written beside OUT and renamed over it, so a
// failed run leaves no half cartridge.
//
// Exit codes: 0 written, 1 bad arguments, 2 a page cannot be read or has the wrong
// size, or OUT cannot be written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/files.h"

namespace {

constexpr size_t Page_Size = 16384;
constexpr long Page_Slots = 32;

// A page image through the one reader: a regular file (a FIFO or a device is refused
// without waiting on it) of at most one page, larger ones refused unread. False with the line.
bool Read_Page(const std::string& path, std::vector<uint8_t>& out) {
  host::File_Rules rules;
  rules.largest = Page_Size;
  host::Whole_File read = host::Read_Whole_File(path, rules);
  if (read.status.refusal == host::Open_Refusal::Too_Large) {
    std::fprintf(stderr, "cpc-make-cpr: %s holds %llu bytes, not 16384\n", path.c_str(),
                 static_cast<unsigned long long>(read.status.size));
    return false;
  }
  if (!read.ok()) {
    std::fprintf(stderr, "cpc-make-cpr: %s: %s\n", path.c_str(), host::Refusal_Text(read.status, Page_Size).c_str());
    return false;
  }
  out = std::move(read.bytes);
  return true;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Put_Id(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

bool Write_Whole(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  std::error_code error;
  if (ok) std::filesystem::rename(temporary, path, error);
  if (!ok || error) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: cpc-make-cpr OUT.cpr N=FILE [N=FILE]...  (N: page 0..31)\n");
    return 1;
  }
  std::map<long, std::string> pages;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    const std::string number = eq == std::string::npos ? std::string() : arg.substr(0, eq);
    char* end = nullptr;
    const long page = number.empty() ? -1 : std::strtol(number.c_str(), &end, 10);
    if (number.empty() || *end != 0 || page < 0 || page >= Page_Slots || pages.count(page) != 0) {
      std::fprintf(stderr, "cpc-make-cpr: %s: want N=FILE with a page N in 0..31 given once\n", arg.c_str());
      return 1;
    }
    pages[page] = arg.substr(eq + 1);
  }

  std::vector<uint8_t> out;
  Put_Id(out, "RIFF");
  Put32(out, 0);  // the form's size, filled in at the end
  Put_Id(out, "AMS!");
  Put_Id(out, "fmt ");
  Put32(out, 0);
  for (const auto& [page, file] : pages) {
    std::vector<uint8_t> image;
    if (!Read_Page(file, image)) return 2;
    if (image.size() != Page_Size) {
      std::fprintf(stderr, "cpc-make-cpr: %s holds %zu bytes, not 16384\n", file.c_str(), image.size());
      return 2;
    }
    const char id[4] = {'c', 'b', static_cast<char>('0' + page / 10), static_cast<char>('0' + page % 10)};
    Put_Id(out, id);
    Put32(out, Page_Size);
    out.insert(out.end(), image.begin(), image.end());
  }
  const uint32_t form = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(form >> (8 * i));
  if (!Write_Whole(argv[1], out)) {
    std::fprintf(stderr, "cpc-make-cpr: cannot write %s\n", argv[1]);
    return 2;
  }
  return 0;
}
