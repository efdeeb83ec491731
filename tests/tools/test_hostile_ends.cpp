// The tools end by themselves whatever the disks they were given: cpc-csl has nobody to
// answer the program's questions, so a disk the script changed that cannot be written
// back (a read-only file, an IPF image, a disk that came with a snapshot, a file another
// writer replaced) ends the run with a line naming it, its file as it was and code 2; a
// run stopped by --timeout ends too. cpc-run does not write over a disk file another
// writer replaced during its run. Each row runs the built program under a bound far
// beyond the run's own: a run that does not end by itself is killed and fails the row.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/Core.h"
#include "tests/core/machine/disk_machine_fixture.h"
#include "tests/support/patience.h"
#include "tests/tools/cpc_run_fixture.h"

namespace {

using cpcruntest::Data;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

namespace fs = std::filesystem;

// Runs the program, killed once `limit_s` seconds have passed (exit code -1).
RunResult Run_Bounded(const std::string& program, const std::vector<std::string>& arguments, int limit_s) {
  return cpcruntest::Run_Forked(program, arguments, {}, limit_s);
}

std::string Text_Of(const std::string& path) {
  const std::vector<uint8_t> bytes = testsupport::Read_File(path);
  return std::string(bytes.begin(), bytes.end());
}

void Write_Text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A 6128 with its disc ROM, a standard disk, and the program's root folder for cpc-csl.
class Hostile : public testing::Test {
 public:
  void SetUp() override {
    for (const char* file : {"roms/os6128_en.rom", "roms/basic11_en.rom", diskmachine::Cartridge_File,
                             "media/test-cat_standard.dsk"}) {
      if (!fs::exists(testsupport::TestData_Path(file))) GTEST_SKIP() << "test data missing: " << file;
    }
    amsdos_ = scratch_.Write("amsdos.rom", diskmachine::Amsdos_From_Cartridge());
    original_ = testsupport::Read_File(testsupport::TestData_Path("media/test-cat_standard.dsk"));
    root_ = scratch_.Path("root");
    Write_Text(fs::path(root_) / "Brantlow_Config.txt",
               "MODELE=2;\nCOUNTRY=0;\nACTIVE_DRIVE=1;\nLANGUAGE=1;\nCRTC_TYPE=1;\nACTIVE_TIMELAPSE=0;\nROM_SYSTEM=" +
                   Data("roms/os6128_en.rom") + ";\nROM_BASIC=" + Data("roms/basic11_en.rom") + ";\nROM_AMSDOS=" +
                   amsdos_ + ";\n");
    disk_ = root_ + "/DISK/disc.dsk";
    fs::create_directories(root_ + "/DISK");
    scratch_.Write("root/DISK/disc.dsk", original_);
  }

  // cpc-csl runs `script`; the run's own bound is `timeout_s`.
  RunResult Csl(const std::string& script, int timeout_s = 120) const {
    Write_Text(fs::path(root_) / "CSL" / "test.csl", script);
    const int timeout = timeout_s * testsupport::Patience;
    return Run_Bounded(CPC_CSL_PATH,
                       {"--config-file=" + root_, "--timeout=" + std::to_string(timeout), root_ + "/CSL/test.csl"},
                       timeout + 60 * testsupport::Patience);
  }
  // The script's lines that make BASIC save a program on the disk in drive A.
  static std::string Save(const std::string& insert) {
    return "csl_version 1.0\n" + insert + "wait 2000000\nkey_output '10 REM X\\(RET)SAVE\"T\"\\(RET)'\nwait 6000000\n";
  }

  Scratch scratch_;
  std::string amsdos_, root_, disk_;
  std::vector<uint8_t> original_;
};

struct Case {
  const char* name;
  std::function<void(Hostile&)> run;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case Cases[] = {
    {"CslSaveToAReadOnlyDisk",
     [](Hostile& h) {
       ASSERT_EQ(chmod(h.disk_.c_str(), 0444), 0);
       const RunResult r = h.Csl(Hostile::Save("disk_insert 'disc.dsk'\n"));
       EXPECT_EQ(r.Exit_Code, 2) << r.Output;
       EXPECT_NE(r.Output.find("Lecteur A - modifications NON écrites, le fichier reste tel quel : " + h.disk_),
                 std::string::npos)
           << r.Output;
       EXPECT_NE(r.Output.find("cpc-csl: 1 changed disk(s) not written back"), std::string::npos) << r.Output;
       EXPECT_EQ(testsupport::Read_File(h.disk_), h.original_);
     }},
    {"CslSaveToAnIpfImage",
     [](Hostile& h) {
       const std::vector<uint8_t> ipf = diskmachine::Ipf_Of_Standard_Dsk(h.original_);
       ASSERT_FALSE(ipf.empty());
       const std::string path = h.root_ + "/DISK/disc.ipf";
       h.scratch_.Write("root/DISK/disc.ipf", ipf);
       const RunResult r = h.Csl(Hostile::Save("disk_insert 'disc.ipf'\n"));
       EXPECT_EQ(r.Exit_Code, 2) << r.Output;
       EXPECT_NE(r.Output.find("Lecteur A - modifications NON écrites, le fichier reste tel quel : " + path),
                 std::string::npos)
           << r.Output;
       EXPECT_EQ(testsupport::Read_File(path), ipf);
     }},
    {"CslSaveToASnapshotsOwnDisk",
     [](Hostile& h) {
       // A 6128 at BASIC's prompt with another disk in drive A, saved with its disk.
       ASSERT_TRUE(diskmachine::Boot_6128_With_Amsdos());
       DiskInfo info;
       ASSERT_EQ(Core_Disk_Load_DSK_File(diskmachine::Request(0, h.original_, u"theirs.dsk"), &info), 1);
       std::vector<uint8_t> sna(Core_File_Write_SNA(nullptr, 0));
       ASSERT_EQ(Core_File_Write_SNA(sna.data(), static_cast<uint32_t>(sna.size())), sna.size());
       Core_Disk_Eject(0);
       fs::create_directories(h.root_ + "/SNA");
       const std::string snapshot = h.scratch_.Write("root/SNA/theirs.sna", sna);
       const RunResult r = h.Csl(Hostile::Save("disk_insert 'disc.dsk'\nsnapshot_load 'theirs.sna'\n"));
       EXPECT_EQ(r.Exit_Code, 2) << r.Output;
       EXPECT_NE(r.Output.find("Lecteur A - modifications NON écrites : disquette de l'instantané, sans fichier"),
                 std::string::npos)
           << r.Output;
       EXPECT_EQ(testsupport::Read_File(h.disk_), h.original_);
       EXPECT_EQ(testsupport::Read_File(snapshot), sna);
     }},
    {"CslDiskFileReplacedByAnotherWriter",
     [](Hostile& h) {
       // The disk is named as a snapshot, and the script's snapshot is written in its place
       // after BASIC saved on it.
       const std::string path = h.root_ + "/DISK/disc.sna";
       fs::rename(h.disk_, path);
       const RunResult r =
           h.Csl(Hostile::Save("disk_insert 'disc.sna'\n") + "snapshot_dir '" + h.root_ + "/DISK/'\nsnapshot_name 'disc'\nsnapshot\n");
       EXPECT_EQ(r.Exit_Code, 2) << r.Output;
       EXPECT_NE(r.Output.find("fichier DISK modifié par un autre programme depuis son chargement : " + path),
                 std::string::npos)
           << r.Output;
       const std::vector<uint8_t> now = testsupport::Read_File(path);
       EXPECT_EQ(Core_File_Check_SNA(now.data(), static_cast<uint32_t>(now.size())) != 0, true)
           << "the snapshot written there is left";
     }},
    {"CslTimeOutEndsTheRunWithADiskThatCannotBeWritten",
     [](Hostile& h) {
       ASSERT_EQ(chmod(h.disk_.c_str(), 0444), 0);
       // The script would wait for hours of the machine's time: the time-out ends it.
       const RunResult r = h.Csl(Hostile::Save("disk_insert 'disc.dsk'\n") + "wait 2000000000\n", 10);
       EXPECT_EQ(r.Exit_Code, 2) << r.Output;
       EXPECT_NE(r.Output.find("cpc-csl: time-out after"), std::string::npos) << r.Output;
       EXPECT_NE(r.Output.find("Lecteur A - modifications NON écrites, le fichier reste tel quel : " + h.disk_),
                 std::string::npos)
           << r.Output;
       EXPECT_EQ(testsupport::Read_File(h.disk_), h.original_);
     }},
    {"CpcRunDiskFileReplacedByAnotherWriter",
     [](Hostile& h) {
       // The run's picture is written where its disk is, before the disk goes back.
       const RunResult r = Run_Bounded(
           CPC_RUN_PATH,
           {"--model", "6128", "--lower", Data("roms/os6128_en.rom"), "--upper", "0=" + Data("roms/basic11_en.rom"),
            "--upper", "7=" + h.amsdos_, "--disk-a", h.disk_, "--type", "10 REM X\\nSAVE\"T\"\\n", "--frames", "500",
            "--screenshot", h.disk_, "--write-back"},
           120 * testsupport::Patience);
       EXPECT_EQ(r.Exit_Code, 2) << r.Output;
       EXPECT_NE(r.Output.find(h.disk_ + ": changed by another program during the run: not written back"),
                 std::string::npos)
           << r.Output;
       const std::vector<uint8_t> now = testsupport::Read_File(h.disk_);
       ASSERT_GE(now.size(), 2u);
       EXPECT_EQ(std::string(now.begin(), now.begin() + 2), "BM") << "the picture is left";
     }},
};

class HostileEnds : public Hostile, public testing::WithParamInterface<Case> {};

TEST_P(HostileEnds, TheRunEndsAndSaysWhatItDidNotWrite) { GetParam().run(*this); }

INSTANTIATE_TEST_SUITE_P(Rows, HostileEnds, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Ctrl+C or kill in the middle of a script, after BASIC saved on the disk: the run ends
// as its end does, the disk written back (or a line naming it, when it cannot be), and
// with an exit code that is not 0. The signal is sent once the script's snapshot, taken
// after the save, is there; the script would then wait for hours of the machine's time.
struct Signal_Case {
  const char* name;
  int signal_number;
  bool read_only;
};
void PrintTo(const Signal_Case& c, std::ostream* out) { *out << c.name; }

class CslSignals : public Hostile, public testing::WithParamInterface<Signal_Case> {};

TEST_P(CslSignals, TheRunEndsAsAtItsEndWithTheDiskWrittenBack) {
  const Signal_Case c = GetParam();
  if (c.read_only) {
    ASSERT_EQ(chmod(disk_.c_str(), 0444), 0);
  }
  const std::string mark = root_ + "/SNA/mark.sna";
  fs::create_directories(root_ + "/SNA");
  Write_Text(fs::path(root_) / "CSL" / "test.csl", Save("disk_insert 'disc.dsk'\n") + "snapshot_dir '" + root_ +
                                                       "/SNA/'\nsnapshot_name 'mark'\nsnapshot\nwait 2000000000\n");
  const std::string output = scratch_.Path("signal_run.txt");
  const int timeout = 600 * testsupport::Patience;
  const std::string program = CPC_CSL_PATH;
  const std::vector<std::string> arguments = {program, "--config-file=" + root_, "--timeout=" + std::to_string(timeout),
                                              root_ + "/CSL/test.csl"};
  const pid_t child = fork();
  if (child == 0) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ASSERT_GT(child, 0);
  // The snapshot after the save, or the run's end (a fault) first.
  int status = 0;
  bool ended = false;
  while (!fs::exists(mark) && !ended) {
    ended = waitpid(child, &status, WNOHANG) == child;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(ended) << "the script ended before its snapshot:\n" << Text_Of(output);
  ASSERT_EQ(kill(child, c.signal_number), 0);
  // The close is a matter of seconds: a run that goes on is the fault, killed at the bound.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120 * testsupport::Patience);
  while (!ended && std::chrono::steady_clock::now() < bound) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  const std::string text = Text_Of(output);
  ASSERT_TRUE(ended) << "the run went on after the signal:\n" << text;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself:\n" << text;
  EXPECT_NE(text.find("cpc-csl: stopped by " + std::string(c.name)), std::string::npos) << text;
  if (c.read_only) {
    EXPECT_EQ(WEXITSTATUS(status), 2) << text;
    EXPECT_NE(text.find("Lecteur A - modifications NON écrites, le fichier reste tel quel : " + disk_),
              std::string::npos)
        << text;
    EXPECT_EQ(testsupport::Read_File(disk_), original_);
  } else {
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_NE(text.find("Ecriture du fichier DISK OK"), std::string::npos) << text;
    EXPECT_NE(testsupport::Read_File(disk_), original_) << "the save is not in the file";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CslSignals,
                         testing::Values(Signal_Case{"SIGINT", SIGINT, false}, Signal_Case{"SIGTERM", SIGTERM, false},
                                         Signal_Case{"SIGHUP", SIGHUP, false}, Signal_Case{"SIGTERM", SIGTERM, true}),
                         [](const testing::TestParamInfo<Signal_Case>& info) {
                           return std::string(info.param.name) + (info.param.read_only ? "_ReadOnlyDisk" : "");
                         });

// The reader of cpc-csl's output goes away (`cpc-csl s.csl | head -n 1`), or there never
// was one: the run goes on to its end without its lines, the disk BASIC saved on is
// written back, and the run ends with a line on stderr and code 1, not by SIGPIPE. The
// pipe is closed before the run, once the script's lines show the save under way (the
// wait it runs in), or once they show it done (the wait after it, long enough for the
// program to have more to say).
enum class Output_End { Never_Open, Reader_Gone, During_The_Save, After_The_Save };
struct Output_Case {
  const char* name;
  Output_End end;
  int waits_seen;  // the pipe is closed at this "Wait" line of the script
};
void PrintTo(const Output_Case& c, std::ostream* out) { *out << c.name; }

class CslClosedOutput : public Hostile, public testing::WithParamInterface<Output_Case> {};

TEST_P(CslClosedOutput, TheRunGoesOnAndWritesTheDiskBack) {
  const Output_Case c = GetParam();
  Write_Text(fs::path(root_) / "CSL" / "test.csl", Save("disk_insert 'disc.dsk'\n") + "wait 20000000\n");
  const std::string errors = scratch_.Path("closed_output_errors.txt");
  const int timeout = 600 * testsupport::Patience;
  const std::string program = CPC_CSL_PATH;
  const std::vector<std::string> arguments = {program, "--config-file=" + root_, "--timeout=" + std::to_string(timeout),
                                              root_ + "/CSL/test.csl"};
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  if (c.end == Output_End::Reader_Gone) {
    close(out[0]);
    out[0] = -1;
  }
  const pid_t child = fork();
  if (child == 0) {
    const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    if (c.end == Output_End::Never_Open) {
      close(1);
    } else {
      dup2(out[1], 1);
    }
    if (out[0] >= 0) close(out[0]);
    close(out[1]);
    close(fd);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ASSERT_GT(child, 0);
  close(out[1]);
  if (c.end == Output_End::Never_Open) {
    close(out[0]);
    out[0] = -1;
  }
  // The lines, read as they come until the one the row closes at.
  std::string lines;
  if (out[0] >= 0) {
    const std::string wait_line = ">> CSL : Wait";
    char buffer[4096];
    ssize_t n;
    int waits = 0;
    size_t looked = 0;
    while (waits < c.waits_seen && (n = read(out[0], buffer, sizeof buffer)) > 0) {
      lines.append(buffer, static_cast<size_t>(n));
      for (size_t at; (at = lines.find(wait_line, looked)) != std::string::npos;) {
        ++waits;
        looked = at + wait_line.size();
      }
    }
    close(out[0]);
    ASSERT_GE(waits, c.waits_seen) << "the run ended before its line:\n" << lines << Text_Of(errors);
  }
  int status = 0;
  bool ended = false;
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(300 * testsupport::Patience);
  while (!ended && std::chrono::steady_clock::now() < bound) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  const std::string text = Text_Of(errors);
  ASSERT_TRUE(ended) << "the run did not end:\n" << text;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ":\n"
                                 << text;
  EXPECT_EQ(WEXITSTATUS(status), 1) << text;
  EXPECT_NE(text.find("cpc-csl: standard output closed: the run went on to its end without its lines"),
            std::string::npos)
      << text;
  // BASIC's file in the disk's catalogue (user 0, "T", "BAS").
  const std::vector<uint8_t> now = testsupport::Read_File(disk_);
  const std::string entry = std::string(1, '\0') + "T       BAS";
  EXPECT_NE(std::string(now.begin(), now.end()).find(entry), std::string::npos) << "the save is not in the file";
}

INSTANTIATE_TEST_SUITE_P(Rows, CslClosedOutput,
                         testing::Values(Output_Case{"NeverOpen", Output_End::Never_Open, 0},
                                         Output_Case{"ReaderGoneBeforeTheRun", Output_End::Reader_Gone, 0},
                                         Output_Case{"ReaderGoneDuringTheSave", Output_End::During_The_Save, 2},
                                         Output_Case{"ReaderGoneAfterTheSave", Output_End::After_The_Save, 3}),
                         [](const testing::TestParamInfo<Output_Case>& info) { return std::string(info.param.name); });

}  // namespace
