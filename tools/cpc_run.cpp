// cpc-run: runs a CPC without a display, at full speed.
//
//   cpc-run --model 464|664|6128|464plus|6128plus|gx4000 [--lower FILE] [--upper N=FILE]...
//           [--cpr FILE] [--crtc 0-4] [--disk-a FILE] [--disk-b FILE] [--tape FILE]
//           [--sna FILE] [--type TEXT] [--frames N] [--screenshot OUT.bmp] [--screen-text]
//           [--write-back] [--trace]
//
// The Plus models (CRTC type 3) run from a cartridge (--cpr), which holds their
// firmware and which they read through the ASIC alone: no other --crtc. A 464, 664 or
// 6128 takes any CRTC, the ASIC's (--crtc 3) included, and runs its own ROMs on it.
// --type understands \n, and \f1 and \f2 for the function keys that answer
// the Plus start menu. Without --lower or --cpr the 6128 and the Plus models take the
// system ROMs the program ships (the English 6128 OS, BASIC in slot 0 and AMSDOS in
// slot 7 unless --upper gives those slots; the BASIC cartridge on a Plus). --screen-text
// prints the screen's text at the end of the run, read with the machine's own font.
// Disk images may be DSK, HFE or IPF and tapes CDT or WAV, told apart by their content.
// A tape starts with PLAY pressed: the firmware's motor line runs it. --write-back writes
// a disk the machine changed back to its file at the end of the run (DSK or HFE, through
// a temporary file renamed over it, as the desktop program does); an IPF image or a
// failed write ends with code 2 and the file as it was, as does a file another program
// changed or replaced while the run had it (it is not written over). No tape is written:
// a snapshot that leaves the deck recording (REC engaged) ends with code 2 and a line
// naming the tape, as its recording is not kept. A snapshot written by the
// desktop program brings its own drives: their disks have no file, and a changed one is
// not written back (code 2). One file given for both drives is refused. Every file the
// run ends with is written even when another could not be: each failure has its own
// line. The core's console shows on stderr only where it reports an error; --trace
// shows every line it writes (commands, track dumps). --help prints this usage.
//
// A standard output that closes during the run (`cpc-run ... | head -n 1`) only stops its
// lines: the run, its picture and its write-back go on as without it.
//
// Exit codes: 0 ran, 1 bad arguments, 2 a file is missing, unreadable, too large, refused
// or not written (a recording included), 3 an option needs a part of the machine that is
// not built yet, 4 the run went to its end but its standard output closed before it had
// said everything.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/base/format.h"
#include "app/media/disk_writer.h"
#include "app/media/media_common.h"
#include "core/Core.h"
#include "host/files.h"
#include "tools/cpc_driver.h"
#include "tools/screen_text.h"
#include "tools/standard_streams.h"

namespace {

constexpr int Exit_Usage = 1;
constexpr int Exit_File = 2;
constexpr int Exit_Output_Closed = 4;

void Usage(FILE* out = stderr) {
  std::fprintf(out,
               "usage: cpc-run --model 464|664|6128|464plus|6128plus|gx4000 [--lower FILE] [--upper N=FILE]...\n"
               "               [--cpr FILE] [--crtc 0-4] [--disk-a FILE] [--disk-b FILE] [--tape FILE]\n"
               "               [--sna FILE] [--type TEXT] [--frames N] [--screenshot OUT.bmp] [--screen-text]\n"
               "               [--write-back] [--trace]\n"
               "  --trace  every line of the machine's console on stderr, not only its errors\n");
}

#ifndef CPC_HAVE_DISK
constexpr int Exit_Not_Built = 3;

int Not_Built(const char* what) {
  std::fprintf(stderr, "cpc-run: %s: not built yet\n", what);
  return Exit_Not_Built;
}
#endif

// A tape is a WAV or a CDT file, told apart by its bytes once read.
uint64_t Tape_File_Max() { return std::max(Core_File_Largest(File_Kind_WAV), Core_File_Largest(File_Kind_CDT)); }

// The largest file of each kind, as the core derives them from the formats (a disk
// image of any of its three formats).
uint64_t Disk_File_Max() {
  return std::max({Core_File_Largest(File_Kind_DSK), Core_File_Largest(File_Kind_HFE), Core_File_Largest(File_Kind_IPF)});
}

// Reads the whole file through the one reader, by its kind's rules: a regular file of at
// most the kind's largest size (refused before it is read), of a size and content the kind
// can have. False with the line that says why.
bool Load(const std::string& path, std::vector<uint8_t>& bytes, const host::File_Rules& rules,
          host::File_Stamp* stamp = nullptr) {
  host::Whole_File read = host::Read_Whole_File(path, rules);
  if (!read.ok()) {
    std::fprintf(stderr, "cpc-run: %s: %s\n", path.c_str(), host::Refusal_Text(read.status, rules.largest).c_str());
    return false;
  }
  bytes = std::move(read.bytes);
  if (stamp != nullptr) *stamp = read.read_stamp;
  return true;
}

bool Load(const std::string& path, std::vector<uint8_t>& bytes, uint64_t maximum, host::File_Stamp* stamp = nullptr) {
  host::File_Rules rules;
  rules.largest = maximum;
  return Load(path, bytes, rules, stamp);
}

// What a file of another kind given for a ROM is.
const char* Kind_Name(uint16_t kind) {
  switch (kind) {
    case File_Kind_DSK: return "a DSK disk image";
    case File_Kind_HFE: return "an HFE disk image";
    case File_Kind_IPF: return "an IPF disk image";
    case File_Kind_WAV: return "a WAV sound file";
    case File_Kind_CDT: return "a CDT tape";
    case File_Kind_SNA: return "an SNA snapshot";
    case File_Kind_CPR: return "a CPR cartridge";
    default: return "a file of another kind";
  }
}

// A ROM image by the desktop's own rule: the first 16,384 bytes of a file of any length
// (0xFF after a short file's end), but of a file of exactly 16,512 the 16,384 after its
// AMSDOS header; a file of another length than 16,384 is said with what was taken. A
// disk image, tape, snapshot or cartridge is refused, named.
bool Load_Rom(const std::string& path, std::vector<uint8_t>& image) {
  image.assign(16384, 0xFF);
  const Rom_File_Read read = Rom_Read_Image(path, image.data());
  if (read.kind != File_Kind_Unknown) {
    std::fprintf(stderr, "cpc-run: %s: %s, not a ROM\n", path.c_str(), Kind_Name(read.kind));
    return false;
  }
  if (read.status.refusal != host::Open_Refusal::None) {
    std::fprintf(stderr, "cpc-run: %s: %s\n", path.c_str(), host::Refusal_Text(read.status, UINT64_MAX).c_str());
    return false;
  }
  const unsigned long long size = read.size;
  if (size == 16512) {
    std::fprintf(stderr, "cpc-run: %s: 16512 bytes, its 128-byte AMSDOS header left out\n", path.c_str());
  } else if (size > 16384) {
    std::fprintf(stderr, "cpc-run: %s: %llu bytes, its first 16384 taken\n", path.c_str(), size);
  } else if (size < 16384) {
    std::fprintf(stderr, "cpc-run: %s: %llu bytes, 0xFF after its end up to 16384\n", path.c_str(), size);
  }
  return true;
}

// The file's name as UTF-16, for the core's request records.
template <size_t N>
void Set_Name(char16_t (&out)[N], const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  size_t i = 0;
  for (; i < name.size() && i + 1 < N; ++i) out[i] = static_cast<unsigned char>(name[i]);
  out[i] = 0;
}

bool Parse_Number(const std::string& text, long min, long max, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && end != nullptr && *end == 0 && value >= min && value <= max;
}

// A console line (CR LF ended) with a plain line feed.
std::string Without_CR(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c != '\r') out += c;
  }
  return out;
}

// The lines of a text, without their line ends.
std::vector<std::string> Lines_Of(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// Every line of the core's console, or only its errors.
bool Trace_All = false;

// Drains the core's console to stderr. Drained at every frame as well, so that a long
// trace does not fill the queue and crowd out an error behind it.
void Flush_Console() {
  while (Core_Message_Console_pending() > 0) {
    uint8_t kind = 0;
    const char* text = Core_Read_Console_Message(&kind);
    if (Trace_All || kind == 1) std::fprintf(stderr, "core: %s", text);
  }
}

// With no ROM option: the shipped English 6128 ROMs (slots 0 and 7 only where --upper
// leaves them free), or the shipped BASIC cartridge on a 6128 Plus or 464 Plus. False
// when this model has none or none was shipped beside the program.
bool Take_Shipped_Roms(const cpcdriver::Model& model, long crtc_type, std::string& lower, std::string& cpr,
                       std::vector<std::pair<long, std::string>>& uppers) {
  const std::filesystem::path data = host::Shipped_Data_Folder();
  if (data.empty()) return false;
  const bool plus = model.Machine_Type == 4 || model.Machine_Type == 5;
  if (model.Machine_Type == 2) {
    lower = (data / "ROM" / "6128" / "OS_6128[ENG].rom").string();
    const std::pair<long, std::filesystem::path> defaults[] = {{0, data / "ROM" / "6128" / "BASIC_6128[ENG].rom"},
                                                               {7, data / "ROM" / "AMSDOS.rom"}};
    for (const auto& [slot, path] : defaults) {
      bool given = false;
      for (const auto& upper : uppers) given = given || upper.first == slot;
      if (!given) uppers.emplace_back(slot, path.string());
    }
  } else if (plus && crtc_type == 3) {
    cpr = (data / "CPR" / "ROM" / "Cartouche Basic Amstrad_EN.cpr").string();
  } else {
    return false;
  }
  std::printf("roms: shipped, %s\n", data.c_str());
  return true;
}

// The screen's rows after a "screen:" line, the empty rows at the bottom left out.
void Print_Screen_Text() {
  std::vector<std::string> lines = cpcdriver::Screen_Text_Lines();
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::printf("screen:\n");
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
}

#ifdef CPC_HAVE_DISK
// The changed disks back to their files; false when one of them could not be written.
// After a snapshot that brought its own drives, their disks have no file: a changed one
// is refused rather than written over the file given for the drive.
bool Write_Back_Disks(const std::string& disk_a, const std::string& disk_b, bool snapshot_disks,
                      const Disk_File_Seen (&seen)[2]) {
  bool all = true;
  const std::string* paths[2] = {&disk_a, &disk_b};
  for (uint32_t drive = 0; drive < 2; ++drive) {
    const std::string& path = *paths[drive];
    const char letter = drive == 0 ? 'A' : 'B';
    if (snapshot_disks) {
      static DiskInfo info;
      info = DiskInfo{};
      Core_Disk_Get_Disk_Info(drive, &info);
      if (info.Image == nullptr) continue;
      if (Core_Disk_Get_Write_State(drive)) {
        std::fprintf(stderr, "cpc-run: disk %c came with the snapshot and has no file: not written back\n", letter);
        all = false;
      } else {
        std::printf("disk %c: unchanged\n", letter);
      }
      continue;
    }
    if (path.empty()) continue;
    if (!Core_Disk_Get_Write_State(drive)) {
      std::printf("disk %c: unchanged\n", letter);
      continue;
    }
    // The file is the run's to write only while it is still the one read at the start.
    if (Disk_File_Changed(seen[drive], path)) {
      std::fprintf(stderr, "cpc-run: %s: changed by another program during the run: not written back\n",
                   path.c_str());
      all = false;
      continue;
    }
    std::string why;
    uint32_t bytes = 0;
    switch (Disk_Write_Back(drive, path, &why, &bytes)) {
      case Disk_Write_Result::Written:
        Core_Disk_Set_Write_State(drive, 0);
        std::printf("disk %c: written back to %s, %u bytes\n", letter, path.c_str(), static_cast<unsigned>(bytes));
        continue;
      case Disk_Write_Result::Unknown_Format:
        std::fprintf(stderr, "cpc-run: %s: only DSK and HFE images are written back\n", path.c_str());
        break;
      case Disk_Write_Result::Write_Failed:
        std::fprintf(stderr, "cpc-run: %s: cannot write back: %s\n", path.c_str(), why.c_str());
        break;
      default:
        Flush_Console();
        std::fprintf(stderr, "cpc-run: %s: the disk image could not be rebuilt\n", path.c_str());
        break;
    }
    all = false;
  }
  return all;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const bool output_open = toolstreams::Guard();
  std::string model_name, lower, cpr, disk_a, disk_b, tape, sna, type_text, screenshot;
  std::vector<std::pair<long, std::string>> uppers;
  long crtc = -1, frames = 250;
  bool screen_text = false, write_back = false;

  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--screen-text") {
      screen_text = true;
      continue;
    }
    if (opt == "--write-back") {
      write_back = true;
      continue;
    }
    if (opt == "--trace") {
      Trace_All = true;
      continue;
    }
    if (opt == "--help" || opt == "-h") {
      Usage(stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "cpc-run: %s needs a value\n", opt.c_str());
      Usage();
      return Exit_Usage;
    }
    const std::string value = argv[++i];
    if (opt == "--model") {
      model_name = value;
    } else if (opt == "--lower") {
      lower = value;
    } else if (opt == "--upper") {
      const size_t eq = value.find('=');
      long slot = 0;
      if (eq == std::string::npos || !Parse_Number(value.substr(0, eq), 0, 255, slot)) {
        std::fprintf(stderr, "cpc-run: --upper wants N=FILE with N in 0..255\n");
        return Exit_Usage;
      }
      uppers.emplace_back(slot, value.substr(eq + 1));
    } else if (opt == "--cpr") {
      cpr = value;
    } else if (opt == "--crtc") {
      if (!Parse_Number(value, 0, 4, crtc)) {
        std::fprintf(stderr, "cpc-run: --crtc wants 0..4\n");
        return Exit_Usage;
      }
    } else if (opt == "--disk-a") {
      disk_a = value;
    } else if (opt == "--disk-b") {
      disk_b = value;
    } else if (opt == "--tape") {
      tape = value;
    } else if (opt == "--sna") {
      sna = value;
    } else if (opt == "--type") {
      type_text = cpcdriver::Unescape(value);
    } else if (opt == "--frames") {
      if (!Parse_Number(value, 1, 100000000, frames)) {
        std::fprintf(stderr, "cpc-run: --frames wants a positive number\n");
        return Exit_Usage;
      }
    } else if (opt == "--screenshot") {
      screenshot = value;
    } else {
      std::fprintf(stderr, "cpc-run: unknown option %s\n", opt.c_str());
      Usage();
      return Exit_Usage;
    }
  }

  const cpcdriver::Model* model = cpcdriver::Find_Model(model_name);
  if (model == nullptr) {
    std::fprintf(stderr, "cpc-run: --model must be one of 464, 664, 6128, 464plus, 6128plus, gx4000\n");
    Usage();
    return Exit_Usage;
  }
  const long crtc_type = crtc >= 0 ? crtc : model->CRTC_Type;
  // A Plus reads its firmware from the cartridge through its ASIC alone: on another CRTC
  // it would run nothing.
  const bool plus = model->Machine_Type >= 4;
  if (plus && crtc_type != 3) {
    std::fprintf(stderr,
                 "cpc-run: a Plus machine reads its firmware from the cartridge through the ASIC: --crtc 3 only "
                 "(--model 464, 664 or 6128 for CRTC %ld)\n",
                 crtc_type);
    return Exit_Usage;
  }
  if (lower.empty() && cpr.empty() && !Take_Shipped_Roms(*model, crtc_type, lower, cpr, uppers)) {
    std::fprintf(stderr,
                 "cpc-run: --lower FILE (or, on a Plus, --cpr FILE) is required: no system ROMs are shipped "
                 "for this model beside cpc-run\n");
    Usage();
    return Exit_Usage;
  }

  // Every file is read before anything else happens, so a bad path is reported first.
  std::vector<uint8_t> lower_rom, basic(16384, 0xFF);
  if (!lower.empty()) {
    if (!Load_Rom(lower, lower_rom)) return Exit_File;
  }
  std::vector<std::pair<long, std::vector<uint8_t>>> upper_images;
  for (const auto& [slot, path] : uppers) {
    std::vector<uint8_t> image;
    if (!Load_Rom(path, image)) return Exit_File;
    upper_images.emplace_back(slot, cpcdriver::Pad_ROM(std::move(image)));
  }
  // One file in both drives would be written back twice, the second over the first.
  std::error_code same_error;
  if (!disk_a.empty() && !disk_b.empty() && std::filesystem::equivalent(disk_a, disk_b, same_error)) {
    std::fprintf(stderr, "cpc-run: %s: already in drive A\n", disk_b.c_str());
    return Exit_Usage;
  }
  std::vector<uint8_t> tape_bytes, disk_a_bytes, disk_b_bytes, sna_bytes, cpr_bytes;
  if (!tape.empty() && !Load(tape, tape_bytes, Tape_File_Max())) return Exit_File;
  host::File_Stamp disk_a_stamp, disk_b_stamp;
  if (!disk_a.empty() && !Load(disk_a, disk_a_bytes, Disk_File_Max(), &disk_a_stamp)) return Exit_File;
  if (!disk_b.empty() && !Load(disk_b, disk_b_bytes, Disk_File_Max(), &disk_b_stamp)) return Exit_File;
  // The disk files as they were read (the bytes and their file's stamp, the files not
  // read again): what --write-back may write over.
  [[maybe_unused]] const Disk_File_Seen disks_seen[2] = {
      disk_a.empty() ? Disk_File_Seen{} : Disk_File_Seen_Of(disk_a_stamp, disk_a_bytes.data(), disk_a_bytes.size()),
      disk_b.empty() ? Disk_File_Seen{} : Disk_File_Seen_Of(disk_b_stamp, disk_b_bytes.data(), disk_b_bytes.size())};
  if (!sna.empty() && !Load(sna, sna_bytes, Core_File_Largest(File_Kind_SNA))) return Exit_File;
  if (!cpr.empty() && !Load(cpr, cpr_bytes, Core_File_Largest(File_Kind_CPR))) return Exit_File;

  // A cartridge holds the Plus firmware: only a Plus has the port.
  if (!cpr.empty() && !plus) {
    std::fprintf(stderr, "cpc-run: --cpr needs a Plus machine (--model 464plus, 6128plus or gx4000)\n");
    return Exit_Usage;
  }
  if (cpr.empty() && plus) {
    std::fprintf(stderr, "cpc-run: a Plus machine needs --cpr FILE\n");
    return Exit_Usage;
  }

  // What this build cannot run yet.
#ifndef CPC_HAVE_DISK
  if (!disk_a.empty() || !disk_b.empty()) return Not_Built("--disk-a/--disk-b (disk images)");
#endif

  Core_Console_Mode(true);
  CoreInitParams params = cpcdriver::Make_Params(*model, static_cast<int>(crtc_type));
  // A second drive is fitted when there is a disk for it; without one drive B never
  // becomes ready and the firmware reports the disc missing.
  params.Floppy_B_State = disk_b.empty() ? 0 : 1;
  Core_Initialize_Emulator(&params, nullptr);
  for (const auto& [slot, image] : upper_images) {
    if (slot == 0) basic = image;
  }
  if (!lower_rom.empty()) Core_Load_ROM(cpcdriver::Pad_ROM(lower_rom).data(), basic.data());
  for (const auto& [slot, image] : upper_images) {
    if (slot != 0) Core_Load_EXT_ROM(image.data(), static_cast<uint16_t>(slot));
  }
  if (!cpr.empty()) {
    // The cartridge's pages replace the firmware and BASIC ROMs, and its AMSDOS the
    // disc ROM; the machine then starts again from the cartridge.
    if (!Core_File_Load_CPR_Cartridge(cpr_bytes.data(), static_cast<uint32_t>(cpr_bytes.size()), 1)) {
      Flush_Console();
      std::fprintf(stderr, "cpc-run: %s: cartridge refused\n", cpr.c_str());
      return Exit_File;
    }
    // A RIFF size that is not the file's, or bytes passed over after the chunks.
    if (Core_File_Cartridge_Note()[0] != 0) {
      std::fprintf(stderr, "cpc-run: %s: %s\n", cpr.c_str(), Core_File_Cartridge_Note());
    }
    CartridgeInfo info{};
    Core_File_Get_Cartridge_Info(&info);
    std::printf("cartridge: %s, %u pages\n", cpr.c_str(), static_cast<unsigned>(info.Page_Count));
    Core_Hard_Reset();
  }

#ifdef CPC_HAVE_DISK
  const std::pair<const std::string*, std::vector<uint8_t>*> disks[2] = {{&disk_a, &disk_a_bytes},
                                                                          {&disk_b, &disk_b_bytes}};
  for (uint32_t drive = 0; drive < 2; ++drive) {
    if (disks[drive].first->empty()) continue;
    static DiskLoadRequest request;
    static DiskInfo info;
    request = DiskLoadRequest{};
    request.Drive = drive;
    Set_Name(request.File_Name, *disks[drive].first);
    request.File_Bytes = disks[drive].second->data();
    request.File_Size = static_cast<uint32_t>(disks[drive].second->size());
    // DSK, HFE or IPF, told apart by content as the front end does.
    int32_t loaded = 0;
    switch (Core_Disk_Check_File(request.File_Bytes, request.File_Size)) {
      case File_Kind_DSK: loaded = Core_Disk_Load_DSK_File(&request, &info); break;
      case File_Kind_HFE: loaded = Core_Disk_Load_HFE_File(&request, &info); break;
      case File_Kind_IPF: loaded = Core_Disk_Load_IPF_File(&request, &info); break;
      default: std::fprintf(stderr, "cpc-run: %s: not a DSK, HFE or IPF image\n", disks[drive].first->c_str());
    }
    if (loaded != 1) {
      Flush_Console();
      std::fprintf(stderr, "cpc-run: %s: disk image refused\n", disks[drive].first->c_str());
      return Exit_File;
    }
    const std::string left_out = Disk_Tracks_Left_Out_Line(*disks[drive].first, info);
    if (!left_out.empty()) std::fprintf(stderr, "cpc-run: %s", Without_CR(left_out).c_str());
    std::printf("disk %c: %s, %u tracks, %u side%s\n", drive == 0 ? 'A' : 'B', disks[drive].first->c_str(),
                static_cast<unsigned>(info.Tracks), static_cast<unsigned>(info.Sides), info.Sides == 1 ? "" : "s");
  }
#endif

  if (!tape.empty()) {
    static TapeLoadRequest request;
    static TapeInfo info;
    request = TapeLoadRequest{};
    Set_Name(request.File_Name, tape);
    request.File_Bytes = tape_bytes.data();
    request.File_Size = static_cast<uint32_t>(tape_bytes.size());
    bool ok = false;
    TapeWavVerdict verdict{};
    switch (Core_Disk_Check_File(request.File_Bytes, request.File_Size)) {
      case File_Kind_WAV:
        ok = Core_Tape_Load_WAV_File_Said(&request, &info, &verdict);
        // The refusal's reason, or the mended header and the conversion, as the desktop's
        // console says them: one line each.
        for (const std::string& line : Lines_Of(Without_CR(verdict.Line))) {
          std::fprintf(stderr, "cpc-run: %s: %s\n", tape.c_str(), line.c_str());
        }
        break;
      case File_Kind_CDT: ok = Core_Tape_Load_CDT_File(&request, &info); break;
      default: std::fprintf(stderr, "cpc-run: %s: not a CDT or WAV file\n", tape.c_str());
    }
    if (!ok) {
      Flush_Console();
      std::fprintf(stderr, "cpc-run: %s: tape image refused\n", tape.c_str());
      return Exit_File;
    }
    std::printf("tape: %s, %u s\n", tape.c_str(), static_cast<unsigned>(info.Image_Size / 44100));
    // PLAY is pressed; the firmware's motor line runs the tape when it wants to read.
    Core_Tape_Init_PLAY(1);
    Core_Tape_PLAY_ON();
  }

  // The snapshot comes last: it may carry its own disks and tape.
  [[maybe_unused]] bool snapshot_disks = false;
  if (!sna.empty()) {
    // Checked whole first: every refusal has its reason on the core's error line.
    const uint8_t verdict = Core_File_Verify_SNA(sna_bytes.data(), static_cast<uint32_t>(sna_bytes.size()));
    snapshot_disks = verdict == 2;
    if (verdict == 0 ||
        Core_File_Load_SNA(sna_bytes.data(), static_cast<uint32_t>(sna_bytes.size()), 1) != 1) {
      Flush_Console();
      std::fprintf(stderr, "cpc-run: %s: snapshot refused\n", sna.c_str());
      return Exit_File;
    }
    // What the snapshot held past its memory and chunks, passed over, as the desktop's
    // console says it.
    if (Core_File_Snapshot_Note()[0] != 0) {
      std::fprintf(stderr, "cpc-run: %s: %s\n", sna.c_str(), Core_File_Snapshot_Note());
    }
    std::printf("snapshot: %s, PC #%04X\n", sna.c_str(), static_cast<unsigned>(Core_z80_Read_Register(21)));
  }

  Flush_Console();
  // Typing starts once the firmware scans the whole keyboard.
  cpcdriver::Keyboard_Read_Typist typist;
  bool typing_started = type_text.empty();
  const cpcdriver::RunStats stats = cpcdriver::Run_Frames(static_cast<uint64_t>(frames), [&] {
    if (!typing_started && Core_Key_Read_Keyboard()) {
      typist.Start(type_text);
      typing_started = true;
    }
    typist.On_Frame();
    Flush_Console();
  });
  Flush_Console();

  // A picture that cannot be written must not cost the disks the run changed.
  bool all_written = true;
  if (!screenshot.empty()) {
    CoreParamOut out;
    Core_Get_Param_OUT(&out);
    std::string why;
    if (!cpcdriver::Write_BMP(screenshot, out.Frame_Buffer, &why)) {
      std::fprintf(stderr, "cpc-run: cannot write %s: %s\n", screenshot.c_str(), why.c_str());
      all_written = false;
    }
  }
  const double emulated = static_cast<double>(Core_Get_Counter_1Mhz()) / 1e6;
  std::printf("frames=%llu emulated_s=%.3f host_s=%.3f speed=%.2f unknown_opcodes=%llu\n",
              static_cast<unsigned long long>(stats.Frames), emulated, stats.Host_Seconds,
              stats.Host_Seconds > 0 ? emulated / stats.Host_Seconds : 0.0,
              static_cast<unsigned long long>(stats.Unknown_Opcodes));
  if (screen_text) Print_Screen_Text();
#ifdef CPC_HAVE_DISK
  if (write_back && !Write_Back_Disks(disk_a, disk_b, snapshot_disks, disks_seen)) all_written = false;
#endif
  // No tape is written back here: a recording in the deck (REC engaged, as a snapshot
  // left it) ends with the run, and the run says so rather than pass for a clean one.
  static TapeInfo deck;
  deck = TapeInfo{};
  Core_Tape_Info(&deck);
  if (deck.Image != nullptr && deck.Record != 0) {
    std::fprintf(stderr, "cpc-run: %s: the recording on the tape is not written back (cpc-run writes no tape)\n",
                 App_Utf8_From_Utf16(deck.File_Name, 1000).c_str());
    all_written = false;
  }
  if (!output_open || !toolstreams::Output_Written()) {
    std::fprintf(stderr, "cpc-run: standard output closed: the run went on to its end without its lines\n");
    if (all_written) return Exit_Output_Closed;
  }
  return all_written ? 0 : Exit_File;
}
