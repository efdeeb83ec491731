// What a user wrote survives whatever goes wrong around it: a program BASIC saves on a
// disk is written back even when the picture beside it cannot be, a read-only or linked
// file is treated as the user made it, a file-size limit is a reported error, snapshots
// carrying a tape are saved, cut files and bad settings are refused with a line instead of
// half loaded, and huge inputs are refused before they are read. One row per case; each
// runs the built programs (or the core) and looks at the files afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/chips/memory.h"
#include "tests/core/machine/disk_machine_fixture.h"
#include "tests/tools/cpc_run_fixture.h"
#include "tests/support/patience.h"

// The sanitizers reserve terabytes of address space for their shadow memory, so a tool
// built with one cannot start under an address-space limit at all.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CPC_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CPC_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace {

using cpcruntest::Data;
using cpcruntest::Run_Program;
using cpcruntest::Run_Tool;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

namespace fs = std::filesystem;

bool Contains(const std::vector<uint8_t>& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// The catalogue entry a SAVE"T" leaves on an AMSDOS disk.
const std::string Saved_Entry = "T       BAS";

// Runs a program with one resource limit set in the child only (exit code -1 for a run
// ended by a signal).
RunResult Run_Limited(const std::string& program, const std::vector<std::string>& arguments, int resource,
                      rlim_t limit) {
  return cpcruntest::Run_Forked(program, arguments, [resource, limit] {
    const rlimit value{limit, limit};
    setrlimit(resource, &value);
  });
}

// A file of `size` bytes that takes no room on the disk.
std::string Sparse_File(const Scratch& scratch, const std::string& name, off_t size) {
  const std::string path = scratch.Path(name);
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, size), 0);
  close(fd);
  return path;
}

std::vector<std::string> Names_In(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void Write_Text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Read_Text(const fs::path& path) {
  const std::vector<uint8_t> bytes = testsupport::Read_File(path);
  return std::string(bytes.begin(), bytes.end());
}

// What every row shares: a scratch folder, the 6128 with its disc ROM, a copy of a
// standard disk, and the whole program's root folder for cpc-csl.
class Kept : public testing::Test {
 public:
  void SetUp() override {
    for (const char* file : {"roms/os6128_en.rom", "roms/basic11_en.rom", diskmachine::Cartridge_File,
                             "media/test-cat_standard.dsk"}) {
      if (!fs::exists(testsupport::TestData_Path(file))) GTEST_SKIP() << "test data missing: " << file;
    }
    amsdos_ = scratch_.Write("amsdos.rom", diskmachine::Amsdos_From_Cartridge());
    original_ = testsupport::Read_File(testsupport::TestData_Path("media/test-cat_standard.dsk"));
    fs::create_directories(scratch_.Path("disks"));
    disk_ = scratch_.Write("disks/disc.dsk", original_);
  }

  std::vector<std::string> Machine() const {
    return {"--model", "6128", "--lower", Data("roms/os6128_en.rom"), "--upper", "0=" + Data("roms/basic11_en.rom"),
            "--upper", "7=" + amsdos_};
  }
  // A BASIC program saved on `disk` in drive A, with more options after.
  std::vector<std::string> Save_On(const std::string& disk, const std::vector<std::string>& more) const {
    std::vector<std::string> args = Machine();
    args.insert(args.end(), {"--disk-a", disk, "--type", "10 REM Kept\\nSAVE\"T\"\\n", "--frames", "500"});
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // The whole program's root folder with a 6128 configuration (its first lines given).
  std::string Root(const std::string& first_lines) const {
    const std::string root = scratch_.Path("root");
    Write_Text(fs::path(root) / "Brantlow_Config.txt",
               first_lines + "COUNTRY=0;\nACTIVE_DRIVE=1;\nLANGUAGE=1;\nCRTC_TYPE=1;\nACTIVE_TIMELAPSE=0;\n" +
                   "ROM_SYSTEM=" + Data("roms/os6128_en.rom") + ";\nROM_BASIC=" + Data("roms/basic11_en.rom") +
                   ";\nROM_AMSDOS=" + amsdos_ + ";\n");
    return root;
  }
  static RunResult Csl(const std::string& root, const std::string& script) {
    Write_Text(fs::path(root) / "CSL" / "test.csl", script);
    return Run_Program(CPC_CSL_PATH, {"--config-file=" + root, "--timeout=" + std::to_string(120 * testsupport::Patience), root + "/CSL/test.csl"});
  }

  Scratch scratch_;
  std::string amsdos_, disk_;
  std::vector<uint8_t> original_;
};

struct Case {
  const char* name;
  std::function<void(Kept&)> run;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// ---- the rows ---------------------------------------------------------------------------

void Screenshot_Failure_Still_Writes_The_Disk(Kept& k) {
  const RunResult r = Run_Tool(k.Save_On(k.disk_, {"--screenshot", k.scratch_.Path("absent/x.bmp"), "--write-back"}));
  EXPECT_EQ(r.Exit_Code, 2) << r.Output;
  EXPECT_NE(r.Output.find("cannot write " + k.scratch_.Path("absent/x.bmp") + ": "), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("disk A: written back to " + k.disk_), std::string::npos) << r.Output;
  EXPECT_TRUE(Contains(testsupport::Read_File(k.disk_), Saved_Entry));
}

void Read_Only_Disk_Is_Left_Alone(Kept& k) {
  ASSERT_EQ(chmod(k.disk_.c_str(), 0444), 0);
  const RunResult r = Run_Tool(k.Save_On(k.disk_, {"--write-back"}));
  EXPECT_EQ(r.Exit_Code, 2) << r.Output;
  EXPECT_NE(r.Output.find(k.disk_ + ": cannot write back: "), std::string::npos) << r.Output;
  EXPECT_EQ(testsupport::Read_File(k.disk_), k.original_);
  struct stat info {};
  ASSERT_EQ(stat(k.disk_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
  EXPECT_EQ(Names_In(k.scratch_.Path("disks")), std::vector<std::string>{"disc.dsk"}) << "no temporary left";
}

void Linked_Disk_Writes_Its_Target(Kept& k) {
  // The link lives in another folder than the file it names.
  const std::string link = k.scratch_.Path("link.dsk");
  ASSERT_EQ(symlink("disks/disc.dsk", link.c_str()), 0);
  const RunResult r = Run_Tool(k.Save_On(link, {"--write-back"}));
  EXPECT_EQ(r.Exit_Code, 0) << r.Output;
  EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
  EXPECT_EQ(fs::read_symlink(link), fs::path("disks/disc.dsk"));
  EXPECT_TRUE(Contains(testsupport::Read_File(k.disk_), Saved_Entry)) << "the file it names holds the save";
}

void Killed_Runs_Temporary_Is_Removed(Kept& k) {
  // A run killed while writing leaves its temporary file, named after the target and its
  // process; that process is gone.
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  const std::string stale = k.scratch_.Path("disks/.disc.dsk.partial." + std::to_string(dead) + ".a1B2c3");
  k.scratch_.Write("disks/.disc.dsk.partial." + std::to_string(dead) + ".a1B2c3", {1, 2, 3});
  // Another file's temporary is none of this write's business.
  k.scratch_.Write("disks/.other.dsk.partial." + std::to_string(dead) + ".a1B2c3", {1, 2, 3});
  const RunResult r = Run_Tool(k.Save_On(k.disk_, {"--write-back"}));
  EXPECT_EQ(r.Exit_Code, 0) << r.Output;
  EXPECT_TRUE(Contains(testsupport::Read_File(k.disk_), Saved_Entry));
  EXPECT_EQ(Names_In(k.scratch_.Path("disks")),
            (std::vector<std::string>{".other.dsk.partial." + std::to_string(dead) + ".a1B2c3", "disc.dsk"}));
}

void File_Size_Limit_Is_A_Reported_Error(Kept& k) {
  // Room for the small files of the run but not for the disk image.
  const RunResult r = Run_Limited(CPC_RUN_PATH, k.Save_On(k.disk_, {"--write-back"}), RLIMIT_FSIZE, 64 * 1024);
  EXPECT_EQ(r.Exit_Code, 2) << r.Output;
  EXPECT_NE(r.Output.find(k.disk_ + ": cannot write back: "), std::string::npos) << r.Output;
  EXPECT_EQ(testsupport::Read_File(k.disk_), k.original_);
  EXPECT_EQ(Names_In(k.scratch_.Path("disks")), std::vector<std::string>{"disc.dsk"}) << "no temporary left";
}

void Snapshot_With_A_Tape_Is_Saved(Kept& k) {
  if (!fs::exists(testsupport::TestData_Path("media/kfguns.cdt"))) GTEST_SKIP() << "test data missing: kfguns.cdt";
  const std::string root = k.Root("MODELE=2;\n");
  fs::create_directories(fs::path(root) / "TAPE");
  fs::copy_file(testsupport::TestData_Path("media/kfguns.cdt"), fs::path(root) / "TAPE" / "kfguns.cdt");
  // A snapshot the user locked is not saved over, and the user is told so.
  const std::string locked = root + "/SNA/locked.sna";
  Write_Text(locked, "kept");
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  const RunResult r = Kept::Csl(root, "csl_version 1.0\ntape_insert 'kfguns.cdt'\nwait 2000000\nkey_output '10 REM Kept\\(RET)'\n"
                                      "wait 200000\nsnapshot_name 'kept'\nsnapshot\nsnapshot_name 'locked'\nsnapshot\n");
  // The snapshot that could not be written makes the run fail.
  EXPECT_EQ(r.Exit_Code, 1) << r.Output;
  EXPECT_NE(r.Output.find("box: Snapshot : écriture impossible de " + locked), std::string::npos) << r.Output;
  EXPECT_EQ(Read_Text(locked), "kept");
  const std::string sna = root + "/SNA/kept.sna";
  ASSERT_TRUE(fs::exists(sna)) << r.Output;
  EXPECT_GT(fs::file_size(sna), 8u << 20) << "the rendered tape is in it";
  // The snapshot gives back the program typed before it.
  std::vector<std::string> load = k.Machine();
  load.insert(load.end(), {"--sna", sna, "--type", "LIST\\n", "--frames", "150", "--screen-text"});
  const RunResult back = Run_Tool(load);
  EXPECT_EQ(back.Exit_Code, 0) << back.Output;
  EXPECT_NE(back.Output.find("10 REM Kept"), std::string::npos) << back.Output;
}

void Truncated_Snapshot_Is_Refused(Kept& k) {
  const fs::path whole = testsupport::TestData_Path("media/cpc6128_v2.sna");
  if (!fs::exists(whole)) GTEST_SKIP() << "test data missing: cpc6128_v2.sna";
  std::vector<uint8_t> cut = testsupport::Read_File(whole);
  ASSERT_EQ(cut.size(), 256u + 128u * 1024u);
  cut.resize(cut.size() - 34 * 1024);
  const std::string sna = k.scratch_.Write("cut.sna", cut);
  const RunResult r = Run_Tool(k.Save_On(k.disk_, {"--sna", sna, "--write-back"}));
  EXPECT_EQ(r.Exit_Code, 2) << r.Output;
  EXPECT_NE(r.Output.find("snapshot refused"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("fichier tronqué"), std::string::npos) << r.Output;
  EXPECT_EQ(testsupport::Read_File(k.disk_), k.original_);
}

void Screen_Dump_Ending_At_FFFF_Loads(Kept&) {
  // SAVE"SCREEN",B,&C000,&4000: an AMSDOS header, then the 16 KB of the screen.
  std::vector<uint8_t> file(128 + 0x4000);
  std::memcpy(&file[1], "SCREEN  BIN", 11);
  file[18] = 2;  // binary
  file[21] = 0x00;
  file[22] = 0xC0;  // load at &C000
  file[24] = 0x00;
  file[25] = 0x40;  // &4000 bytes
  file[64] = 0x00;
  file[65] = 0x40;
  uint16_t sum = 0;
  for (int i = 0; i < 67; ++i) sum = static_cast<uint16_t>(sum + file[i]);
  file[67] = static_cast<uint8_t>(sum);
  file[68] = static_cast<uint8_t>(sum >> 8);
  for (size_t i = 128; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> kept(EmulatedMemory.Base_RAM, EmulatedMemory.Base_RAM + 0x10000);
  std::memset(EmulatedMemory.Base_RAM + 0xC000, 0, 0x4000);
  EXPECT_TRUE(Core_File_Load_BIN_AMSDOS(file.data(), static_cast<uint32_t>(file.size())));
  EXPECT_EQ(std::memcmp(EmulatedMemory.Base_RAM + 0xC000, file.data() + 128, 0x4000), 0);
  std::memcpy(EmulatedMemory.Base_RAM, kept.data(), kept.size());
}

void Bad_Model_Takes_Its_Default(Kept& k) {
  for (const char* value : {"3", "7", "255"}) {
    SCOPED_TRACE(value);
    const std::string root = k.Root(std::string("MODELE=") + value + ";\n");
    const RunResult r = Kept::Csl(root, "csl_version 1.0\nkey_output 'print 6*7\\(RET)'\nwait 200000\n");
    EXPECT_EQ(r.Exit_Code, 0) << r.Output;
    EXPECT_NE(r.Output.find(std::string("MODELE=") + value), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("box: "), std::string::npos) << r.Output;
    // The value the program ran with is the one it keeps.
    EXPECT_NE(Read_Text(fs::path(root) / "Brantlow_Config.txt").find("MODELE=2;"), std::string::npos);
  }
}

// An empty file is read (there is nothing in it to look up); a folder in its place is not.
void Empty_Configuration_Is_Read_An_Unreadable_One_Not(Kept& k) {
  const std::string root = k.Root("");
  const fs::path file = fs::path(root) / "Brantlow_Config.txt";
  Write_Text(file, "");
  RunResult r = Kept::Csl(root, "csl_version 1.0\n");
  EXPECT_NE(r.Output.find("Fichier de configuration vide : " + file.string() + " ! Valeurs par défaut \n"),
            std::string::npos)
      << r.Output;
  // A folder in the file's place cannot be read through.
  fs::remove(file);
  fs::create_directories(file);
  r = Kept::Csl(root, "csl_version 1.0\n");
  EXPECT_EQ(r.Output.find("Lecture fichier configuration OK"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("Fichier de configuration illisible : " + file.string()), std::string::npos) << r.Output;
  EXPECT_TRUE(fs::is_directory(file));
}

void Huge_Disk_Is_Refused_Unread(Kept& k) {
  const std::string huge = Sparse_File(k.scratch_, "huge.dsk", off_t{3} << 30);
  std::vector<std::string> args = k.Machine();
  args.insert(args.end(), {"--disk-a", huge, "--frames", "1"});
#ifdef CPC_SANITIZER_ALLOCATOR
  const RunResult r = Run_Tool(args);
#else
  // Reading it whole would need more than this.
  const RunResult r = Run_Limited(CPC_RUN_PATH, args, RLIMIT_AS, rlim_t{1} << 30);
#endif
  EXPECT_EQ(r.Exit_Code, 2) << r.Output;
  EXPECT_NE(r.Output.find(huge + ": 3221225472 bytes, larger than such a file can be"), std::string::npos)
      << r.Output;
}

void Tape_Beyond_Memory_Is_A_Line([[maybe_unused]] Kept& k) {
#ifdef CPC_SANITIZER_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator does not fail under a memory limit";
#else
  // No larger than a tape can be (four hours of samples), but more than the memory left.
  const std::string huge = Sparse_File(k.scratch_, "huge.wav", off_t{600} << 20);
  std::vector<std::string> args = k.Save_On(k.disk_, {"--tape", huge});
  const RunResult r = Run_Limited(CPC_RUN_PATH, args, RLIMIT_AS, rlim_t{512} << 20);
  EXPECT_EQ(r.Exit_Code, 2) << r.Output;
  EXPECT_NE(r.Output.find(huge + ": not enough memory to read it"), std::string::npos) << r.Output;
#endif
}

void Overlong_Script_Line_Is_Refused(Kept& k) {
  const std::string root = k.Root("MODELE=2;\n");
  const RunResult r = Kept::Csl(root, "csl_version 1.0\n; a comment\nkey_output '" + std::string(70000, 'A') +
                                    "'\nsnapshot_name 'after'\nsnapshot\n");
  EXPECT_EQ(r.Exit_Code, 1) << r.Output.substr(0, 2000);
  EXPECT_NE(r.Output.find(">> CSL : Ligne 3 trop longue"), std::string::npos) << r.Output.substr(0, 2000);
  EXPECT_FALSE(fs::exists(root + "/SNA/after.sna")) << "the script stops there";
}

const Case Cases[] = {
    {"FailedScreenshotStillWritesTheDiskBack", Screenshot_Failure_Still_Writes_The_Disk},
    {"ReadOnlyDiskIsLeftAlone", Read_Only_Disk_Is_Left_Alone},
    {"LinkedDiskWritesItsTarget", Linked_Disk_Writes_Its_Target},
    {"KilledRunsTemporaryIsRemovedByTheNextWrite", Killed_Runs_Temporary_Is_Removed},
    {"FileSizeLimitIsAReportedError", File_Size_Limit_Is_A_Reported_Error},
    {"SnapshotWithATapeIsSaved", Snapshot_With_A_Tape_Is_Saved},
    {"TruncatedSnapshotIsRefused", Truncated_Snapshot_Is_Refused},
    {"ScreenDumpEndingAtFFFFLoads", Screen_Dump_Ending_At_FFFF_Loads},
    {"BadModelTakesItsDefault", Bad_Model_Takes_Its_Default},
    {"EmptyConfigurationIsReadAnUnreadableOneNot", Empty_Configuration_Is_Read_An_Unreadable_One_Not},
    {"HugeDiskIsRefusedUnread", Huge_Disk_Is_Refused_Unread},
    {"TapeBeyondMemoryIsALine", Tape_Beyond_Memory_Is_A_Line},
    {"OverlongScriptLineIsRefused", Overlong_Script_Line_Is_Refused},
};

class DataKeptFiles : public Kept, public testing::WithParamInterface<Case> {};

TEST_P(DataKeptFiles, NothingTheUserWroteIsLost) { GetParam().run(*this); }

INSTANTIATE_TEST_SUITE_P(Items, DataKeptFiles, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
