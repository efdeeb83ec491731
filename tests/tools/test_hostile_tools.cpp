// The command-line tools given files no reader can take: a FIFO is refused without
// waiting on it, a file larger than the largest of its kind is refused before it is
// read, a process without the memory for its threads says so and ends; and cpc-csl
// stops a script at an argument out of its range.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/patience.h"
#include "tests/support/rom_sizes.h"
#include "tests/support/testdata.h"
#include "tests/tools/cpc_run_fixture.h"

namespace {

namespace fs = std::filesystem;
using cpcruntest::Run_Program;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

constexpr off_t Three_Gigabytes = off_t{3} << 30;

class Tool_Test : public testing::Test {
 protected:
  void SetUp() override {
    os_ = testsupport::TestData_Path("roms/os6128_en.rom").string();
    basic_ = testsupport::TestData_Path("roms/basic11_en.rom").string();
    if (!fs::exists(os_) || !fs::exists(basic_)) GTEST_SKIP() << "test data missing: roms/os6128_en.rom, basic11_en.rom";
  }
  // A tool that waits where it must not is ended by `timeout`: its exit code then says so.
  static RunResult Bounded(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> args = {"-s", "KILL", std::to_string(120 * testsupport::Patience), program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return Run_Program("timeout", args);
  }
  std::vector<std::string> Classic_6128() const { return {"--model", "6128", "--lower", os_, "--upper", "0=" + basic_}; }
  std::string Fifo(const std::string& name) const {
    const std::string path = scratch_.Path(name);
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }
  // A file that starts as its kind does and runs to 3 GB, sparse: no disk is used.
  std::string Sparse(const std::string& name, const std::string& start) const {
    const std::string path = scratch_.Write(name, std::vector<uint8_t>(start.begin(), start.end()));
    EXPECT_EQ(::truncate(path.c_str(), Three_Gigabytes), 0);
    return path;
  }
  // A root folder for cpc-csl with a configuration naming the 6128 ROMs, and a script.
  std::string Csl_Root(const std::string& script) const {
    const std::string root = scratch_.Path("root");
    fs::create_directories(root + "/CSL");
    std::ofstream(root + "/Brantlow_Config.txt", std::ios::binary)
        << "MODELE=2;\nCOUNTRY=0;\nACTIVE_DRIVE=1;\nLANGUAGE=1;\nVIDEO_TYPE=1;\nCRTC_TYPE=1;\nACTIVE_TIMELAPSE=0;\n"
           "ROM_SYSTEM=" << os_ << ";\nROM_BASIC=" << basic_ << ";\n";
    std::ofstream(root + "/CSL/test.csl", std::ios::binary) << script;
    return root;
  }
  static std::vector<std::string> Csl_Arguments(const std::string& root) {
    return {"--config-file=" + root, "--timeout=" + std::to_string(120 * testsupport::Patience), root + "/CSL/test.csl"};
  }
  Scratch scratch_;
  std::string os_, basic_;
};

class SpecialFiles : public Tool_Test {};

TEST_F(SpecialFiles, CpcRunRefusesAFifoForEveryFileItReads) {
  const std::string fifo = Fifo("fifo");
  const std::vector<std::vector<std::string>> runs = {
      {"--model", "6128", "--lower", fifo},
      {"--model", "6128", "--lower", os_, "--upper", "7=" + fifo},
      {"--disk-a", fifo},
      {"--disk-b", fifo},
      {"--tape", fifo},
      {"--sna", fifo},
      {"--model", "6128plus", "--cpr", fifo},
  };
  for (const std::vector<std::string>& run : runs) {
    std::vector<std::string> args = run[0] == "--model" ? run : Classic_6128();
    if (run[0] != "--model") args.insert(args.end(), run.begin(), run.end());
    args.insert(args.end(), {"--frames", "1"});
    SCOPED_TRACE(args[args.size() - 3] + " " + args[args.size() - 2]);
    const RunResult r = Bounded(CPC_RUN_PATH, args);
    EXPECT_EQ(r.Exit_Code, 2) << r.Output;
    EXPECT_NE(r.Output.find(fifo + ": not a regular file (a folder, a FIFO or a device)"), std::string::npos) << r.Output;
  }
}

TEST_F(SpecialFiles, MakeCprRefusesAFifoPage) {
  const std::string fifo = Fifo("page.rom");
  const RunResult r = Bounded(CPC_MAKE_CPR_PATH, {scratch_.Path("out.cpr"), "0=" + fifo});
  EXPECT_EQ(r.Exit_Code, 2) << r.Output;
  EXPECT_NE(r.Output.find(fifo + ": not a regular file"), std::string::npos) << r.Output;
  EXPECT_FALSE(fs::exists(scratch_.Path("out.cpr")));
}

TEST_F(SpecialFiles, CpcCslWithAFifoForItsConfigurationRunsOnTheDefaultsAndLeavesTheFifo) {
  const std::string root = Csl_Root("csl_version 1.0\nwait 1000\n");
  const std::string file = root + "/Brantlow_Config.txt";
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  const RunResult r = Bounded(CPC_CSL_PATH, Csl_Arguments(root));
  EXPECT_EQ(r.Exit_Code, 0) << r.Output;
  EXPECT_NE(r.Output.find("Fichier de configuration illisible : " + file + " n'est pas un fichier ordinaire"),
            std::string::npos)
      << r.Output;
  // Written back at the end, it would have been renamed over.
  struct stat info {};
  ASSERT_EQ(::lstat(file.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

class SizeBeforeReading : public Tool_Test {};

TEST_F(SizeBeforeReading, CpcRunRefusesAFileLargerThanTheLargestOfItsKindUnread) {
  std::string snapshot = "MV - SNA";
  snapshot.resize(256, '\0');
  snapshot[16] = 2;
  std::string wav = std::string("RIFF\xFF\xFF\xFF\xFFWAVEfmt ") + std::string("\x10\0\0\0\x01\0\x01\0\x44\xAC\0\0\x44\xAC\0\0\x01\0\x08\0", 20) +
                    "data\xF0\xFF\xFF\xFF";
  struct Row {
    std::vector<std::string> options;
  };
  const std::vector<Row> rows = {
      {{"--tape", Sparse("big.cdt", std::string("ZXTape!\x1A\x01\x14", 10))}},
      {{"--tape", Sparse("big.wav", wav)}},
      {{"--sna", Sparse("big.sna", snapshot)}},
      {{"--disk-a", Sparse("big.dsk", "EXTENDED CPC DSK File\r\nDisk-Info\r\n")}},
      {{"--model", "6128plus", "--cpr", Sparse("big.cpr", "RIFF\xF0\xFF\xFF\xFF" "AMS!")}},
  };
  for (const Row& row : rows) {
    const std::string& path = row.options.back();
    SCOPED_TRACE(path);
    std::vector<std::string> args = row.options[0] == "--model" ? row.options : Classic_6128();
    if (row.options[0] != "--model") args.insert(args.end(), row.options.begin(), row.options.end());
    args.insert(args.end(), {"--frames", "1"});
    const RunResult r = Bounded(CPC_RUN_PATH, args);
    EXPECT_EQ(r.Exit_Code, 2) << r.Output;
    const std::string file = path.substr(path.find('=') == std::string::npos ? 0 : path.find('=') + 1);
    EXPECT_NE(r.Output.find(file + ": 3221225472 bytes, larger than such a file can be"), std::string::npos)
        << r.Output;
  }
}

// Under a limit on its size the process has no memory for some of its threads (or for
// what they allocate), depending on the limit: whatever it could not do is said, and the
// run ends with an exit code, never an abort. The smallest limit leaves no room for the
// machine's own thread.
TEST_F(SizeBeforeReading, CpcCslWithoutTheMemoryForItsThreadsSaysSoAndEndsNonZero) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' runtime does not start under a limit on the process's size";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the sanitizers' runtime does not start under a limit on the process's size";
#endif
#endif
  const std::string root = Csl_Root("csl_version 1.0\nwait 2000000\nkey_output 'ab'\nwait 1000\n");
  for (const char* limit : {"60000", "50000", "45000", "35000"}) {
    SCOPED_TRACE(limit);
    std::vector<std::string> args = {"-c", std::string("ulimit -v ") + limit + "; exec \"$0\" \"$@\"", CPC_CSL_PATH};
    const std::vector<std::string> csl = Csl_Arguments(root);
    args.insert(args.end(), csl.begin(), csl.end());
    const RunResult r = Run_Program("sh", args);
    // An exit code, not an abort (which the harness gives as -1).
    EXPECT_GE(r.Exit_Code, 0) << r.Output;
    EXPECT_LE(r.Exit_Code, 2) << r.Output;
    if (r.Exit_Code != 0) {
      EXPECT_NE(r.Output.find("cpc-csl: "), std::string::npos) << r.Output;
    }
    if (std::string(limit) == "35000") {
      EXPECT_EQ(r.Exit_Code, 2) << r.Output;
    }
  }
}

class CslArgumentRanges : public Tool_Test {};

// A number no command can take stops the script with exit 1; one past the values its
// command names, but given a meaning (the extension kept, a kind that loads nothing), is
// carried out, and the run exits with 0.
TEST_F(CslArgumentRanges, CpcCslStopsAtAnArgumentOutOfEveryRangeAndExitsWithOne) {
  struct Row {
    const char* line;
    int exit_code;
  };
  for (const Row& row : {Row{"memory_exp 9", 0}, Row{"rom_config z 1 x.rom", 0}, Row{"keyboard_write 1,x,999999999999", 1}}) {
    SCOPED_TRACE(row.line);
    const std::string root = Csl_Root(std::string("csl_version 1.0\n") + row.line + "\nwait 1000\n");
    const RunResult r = Bounded(CPC_CSL_PATH, Csl_Arguments(root));
    EXPECT_EQ(r.Exit_Code, row.exit_code) << r.Output;
    const bool stops = row.exit_code != 0;
    EXPECT_EQ(r.Output.find(">> CSL : Arrêt du script " + root + "/CSL/test.csl ligne 2 : " + row.line + "\n") !=
                  std::string::npos,
              stops)
        << r.Output;
    EXPECT_EQ(r.Output.find(">> CSL : Wait") == std::string::npos, stops) << r.Output;
  }
}

// A ROM image is 16 KB: cpc-run and a script's rom_config take the first 16,384 bytes of
// a file of any length (the 16,384 after the header of one of 16,512, 0xFF past a short
// one's end), as the desktop's own loaders do, and say the size and what they took, a 16,384-byte file alone without a word. A 3 GB file
// is taken as fast, its first bytes alone read. An empty file is no ROM: refused with a
// line and a non-zero exit.
class RomSizes : public Tool_Test {};

TEST_F(RomSizes, RomLongerFilesAreTakenByCpcRunAndRomConfigAsByTheDesktop) {
  struct File {
    std::string name;
    std::vector<uint8_t> bytes;
    off_t size;  // on disk: a sparse file is larger than its bytes
  };
  std::vector<File> files;
  for (const size_t size : testsupport::Rom_File_Sizes) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    files.push_back({std::to_string(size) + ".rom", bytes, static_cast<off_t>(size)});
  }
  files.push_back({"huge.rom", std::vector<uint8_t>(16384, 0x3C), Three_Gigabytes});
  const std::string folder = scratch_.Path("roms");
  fs::create_directories(folder);
  for (const File& file : files) {
    const std::string path = folder + "/" + file.name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.bytes.data()),
                                                static_cast<std::streamsize>(file.bytes.size()));
    if (file.size != static_cast<off_t>(file.bytes.size())) {
      ASSERT_EQ(::truncate(path.c_str(), file.size), 0);
    }
    const bool rom = testsupport::Is_Rom_File_Size(static_cast<size_t>(file.size));
    const std::string size = std::to_string(file.size);
    struct Way {
      std::string name;
      std::string program;
      std::vector<std::string> arguments;
      int refused;  // the exit code of a refusal
      std::string line;
      std::string script;  // for cpc-csl: its script, written just before its run
    };
    const std::string rom_dir = "csl_version 1.0\nrom_dir '" + folder + "/'\n";
    const std::string taken_run = file.size == 16512 ? ": 16512 bytes, its 128-byte AMSDOS header left out"
                                  : file.size > 16384 ? ": " + size + " bytes, its first 16384 taken"
                                                      : ": " + size + " bytes, 0xFF after its end up to 16384";
    const std::string taken_csl = ">> ROM " + path + " : " + size + " octets, ";
    const Way ways[] = {
        {"cpc-run --upper", CPC_RUN_PATH,
         {"--model", "6128", "--lower", os_, "--upper", "0=" + basic_, "--upper", "5=" + path, "--frames", "1"}, 2,
         path + (rom ? taken_run : ": 0 bytes, not a size such a file has"), ""},
        {"cpc-run --lower", CPC_RUN_PATH, {"--model", "6128", "--lower", path, "--upper", "0=" + basic_, "--frames", "1"},
         2, path + (rom ? taken_run : ": 0 bytes, not a size such a file has"), ""},
        {"rom_config u", CPC_CSL_PATH, {}, 1, rom ? taken_csl : path + " fait 0 octets",
         rom_dir + "rom_config u 5 '" + file.name + "'\n"},
        {"rom_config l", CPC_CSL_PATH, {}, 1, rom ? taken_csl : path + " fait 0 octets",
         rom_dir + "rom_config l 0 '" + file.name + "'\n"},
    };
    for (const Way& way : ways) {
      SCOPED_TRACE(file.name + " through " + way.name);
      const RunResult r =
          Bounded(way.program, way.script.empty() ? way.arguments : Csl_Arguments(Csl_Root(way.script)));
      EXPECT_EQ(r.Exit_Code, rom ? 0 : way.refused) << r.Output;
      // Said, but for a file of a ROM's own size.
      EXPECT_EQ(r.Output.find(way.line) != std::string::npos, file.size != 16384) << r.Output;
    }
  }
}

// A system ROM and BASIC one after the other in one 32 KB file, the common form: as the
// lower ROM its first 16 KB are the system ROM, and the machine starts to BASIC.
TEST_F(RomSizes, RomLongerFileHoldingTheSystemRomAndBasicStartsTheMachine) {
  std::vector<uint8_t> pair = testsupport::Read_File(os_);
  const std::vector<uint8_t> basic = testsupport::Read_File(basic_);
  ASSERT_EQ(pair.size(), 16384u);
  pair.insert(pair.end(), basic.begin(), basic.end());
  const std::string both = scratch_.Write("OS and BASIC.rom", pair);
  const RunResult r = Bounded(CPC_RUN_PATH, {"--model", "6128", "--lower", both, "--upper", "0=" + basic_, "--type",
                                             "print 6*7\\n", "--frames", "300", "--screen-text"});
  ASSERT_EQ(r.Exit_Code, 0) << r.Output;
  EXPECT_NE(r.Output.find(both + ": 32768 bytes, its first 16384 taken"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("BASIC 1.1"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find(" 42"), std::string::npos) << r.Output;
}

// The diagnostics ROM is a 7,954-byte lower ROM: taken, it runs its memory test and shows
// its first screen, a title bar and a foot bar of bright cyan the normal start-up never
// shows, on dark blue.
TEST_F(RomSizes, TheShortDiagnosticsRomAsLowerRomReachesItsFirstScreen) {
  const fs::path diag = testsupport::TestData_Path("diag/AmstradDiag.rom");
  if (!fs::exists(diag)) GTEST_SKIP() << "test data missing: diag/AmstradDiag.rom";
  ASSERT_EQ(fs::file_size(diag), 7954u);
  const std::string shot = scratch_.Path("diag.bmp");
  const RunResult r =
      Bounded(CPC_RUN_PATH, {"--model", "6128", "--lower", diag.string(), "--frames", "300", "--screenshot", shot});
  ASSERT_EQ(r.Exit_Code, 0) << r.Output;
  const std::vector<uint8_t> b = testsupport::Read_File(shot);
  ASSERT_GT(b.size(), 54u);
  size_t cyan = 0;
  for (size_t i = 54; i + 3 <= b.size(); i += 3) {
    if (b[i] > 192 && b[i + 1] > 192 && b[i + 2] < 64) ++cyan;  // BGR
  }
  // Two bars across the screen's width: some 9,000 pixels; none on a normal start-up.
  EXPECT_GT(cyan, 6000u) << "no title bar: the diagnostics did not reach their first screen";
}

// Limits that follow what each loader takes: a 32-page cartridge carrying a 2 KB chunk
// the loader skips is a real cartridge, taken; a text for key_from_file larger than the
// machine could take is refused at once, unread, where a 1 GB one filled the memory.
class RealFileLimits : public Tool_Test {};

TEST_F(RealFileLimits, AThirtyTwoPageCartridgeWithAnExtraChunkRuns) {
  const std::string cpr = scratch_.Path("full.cpr");
  {
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'M', 'S', '!'};
    const auto chunk = [&v](const std::string& id, const std::vector<uint8_t>& data) {
      v.insert(v.end(), id.begin(), id.end());
      for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(data.size() >> (8 * i)));
      v.insert(v.end(), data.begin(), data.end());
    };
    chunk("fmt ", {});
    const std::vector<uint8_t> os = testsupport::Read_File(os_);
    for (int page = 0; page < 32; ++page) {
      const std::string id = std::string("cb") + static_cast<char>('0' + page / 10) + static_cast<char>('0' + page % 10);
      chunk(id, page == 0 ? os : std::vector<uint8_t>(16384, static_cast<uint8_t>(page)));
    }
    chunk("note", std::vector<uint8_t>(2048, 'n'));
    const uint32_t riff = static_cast<uint32_t>(v.size() - 8);
    for (int i = 0; i < 4; ++i) v[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    std::ofstream(cpr, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
  }
  const RunResult r = Bounded(CPC_RUN_PATH, {"--model", "6128plus", "--cpr", cpr, "--frames", "2"});
  EXPECT_EQ(r.Exit_Code, 0) << r.Output;
  EXPECT_NE(r.Output.find("cartridge: " + cpr + ", 32 pages"), std::string::npos) << r.Output;
}

TEST_F(RealFileLimits, KeyFromFileRefusesATextLargerThanTheMachineTakesUnread) {
  const std::string root = Csl_Root("csl_version 1.0\nkey_from_file 'huge.txt'\nwait 1000\n");
  fs::create_directories(root + "/FILE");
  const std::string text = root + "/FILE/huge.txt";
  std::ofstream(text) << "10 PRINT\n";
  ASSERT_EQ(::truncate(text.c_str(), Three_Gigabytes), 0);  // sparse: no disk used
  const RunResult r = Bounded(CPC_CSL_PATH, Csl_Arguments(root));
  EXPECT_EQ(r.Exit_Code, 1) << r.Output;
  EXPECT_NE(r.Output.find("fichier texte refusé : "), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("huge.txt fait 3221225472 octets"), std::string::npos) << r.Output;
}

}  // namespace
