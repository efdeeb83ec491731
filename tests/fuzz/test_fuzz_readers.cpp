// The plain driver of the fuzz entry points: each reader runs over its seeds (test data
// files and files built here) and then over a fixed number of deterministic mutations of
// them. CPC_FUZZ_MUTATIONS sets that number (the default run keeps it small);
// CPC_FUZZ_SEED_DIR, when set, receives each reader's seeds as files (a starting corpus
// for the libFuzzer targets). A crash or a failed check stops the binary: the input that
// did it is written to fuzz-crash-<reader>.bin in the working folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/Core.h"
#include "core/disk/raw_tracks.h"
#include "tests/fuzz/builders.h"
#include "tests/fuzz/entries.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/mutate.h"
#include "tests/support/testdata.h"

namespace {

using Entry = int (*)(const uint8_t*, size_t);
using Builder = std::vector<fuzz::Seed> (*)();

struct Reader {
  const char* Name;
  Entry Run;
  fuzz::Field_Finder Fields;
  std::vector<const char*> Files;  // below the test data folder
  std::vector<Builder> Built;
};

std::vector<fuzz::Seed> All_Built() {
  std::vector<fuzz::Seed> all;
  for (Builder b : {fuzz::Built_DSK, fuzz::Built_HFE, fuzz::Built_IPF, fuzz::Built_CDT, fuzz::Built_WAV,
                    fuzz::Built_CPR, fuzz::Built_AMSDOS}) {
    for (fuzz::Seed& s : b()) all.push_back(std::move(s));
  }
  return all;
}

const char* const Dsk_Files[] = {"media/kfguns.dsk",
                                 "media/moody.dsk",
                                 "media/test-cat_standard.dsk",
                                 "media/imperial_mahjong_2016.dsk",
                                 "media/wake_up_revision2012.dsk",
                                 "media/divine_megademo_1996_face1_cpcplus.dsk",
                                 "media/crtc_demo_double_sided_80t.dsk",
                                 "diag/ROMDump.dsk"};

// A disk of the test data on which the extraction entry writes a file of no bytes and
// compares it with the one extracted back (the file's length comes from the input's
// hash: the disk's last bytes, inside its last sector, are chosen for it).
std::vector<fuzz::Seed> Built_Empty_File_Write() {
  for (const char* file : Dsk_Files) {
    std::vector<uint8_t> disk = testsupport::Read_File(testsupport::TestData_Path(file));
    if (disk.size() < 512) continue;
    uint8_t* last = disk.data() + disk.size() - 4;
    for (uint32_t v = 0, tries = 0; v < 1000000 && tries < 3; ++v) {
      std::memcpy(last, &v, 4);
      if (fuzz::Input_Hash(disk.data(), disk.size()) % fuzz::Written_File_Range != 0) continue;
      ++tries;
      fuzz::Empty_File_Compared = false;
      Fuzz_Entry_Disk_Extract(disk.data(), disk.size());
      if (fuzz::Empty_File_Compared) {
        return {{"empty_file_written_" + std::filesystem::path(file).filename().string(), std::move(disk)}};
      }
    }
  }
  std::printf("fuzz disk_extract: no disk of the test data writes a file of no bytes, seed left out\n");
  return {};
}

const std::vector<Reader>& Readers() {
  static const std::vector<Reader> readers = {
      {"check_file", Fuzz_Entry_Check_File, fuzz::Any_Fields,
       {"media/kfguns.dsk", "media/moody.hfe", "media/kfguns.cdt", "media/cpc6128_v2.sna",
        "roms/system_cartridge_6128plus_en.cpr"},
       {All_Built}},
      {"dsk", Fuzz_Entry_Dsk, fuzz::DSK_Fields, {std::begin(Dsk_Files), std::end(Dsk_Files)}, {fuzz::Built_DSK}},
      {"hfe", Fuzz_Entry_Hfe, fuzz::HFE_Fields, {"media/moody.hfe"}, {fuzz::Built_HFE}},
      {"ipf", Fuzz_Entry_Ipf, fuzz::IPF_Fields, {}, {fuzz::Built_IPF}},
      {"cdt", Fuzz_Entry_Cdt, fuzz::CDT_Fields, {"media/kfguns.cdt"}, {fuzz::Built_CDT}},
      {"wav", Fuzz_Entry_Wav, fuzz::RIFF_Fields, {}, {fuzz::Built_WAV}},
      // The tape tools' own reading of the same files.
      {"codec_cdt", Fuzz_Entry_Codec_Cdt, fuzz::CDT_Fields, {"media/kfguns.cdt"}, {fuzz::Built_CDT}},
      {"codec_wav", Fuzz_Entry_Codec_Wav, fuzz::RIFF_Fields, {}, {fuzz::Built_WAV}},
      // The disk tools' own file system over the same disks.
      {"disk_catalogue", Fuzz_Entry_Disk_Catalogue, fuzz::DSK_Fields, {std::begin(Dsk_Files), std::end(Dsk_Files)},
       {fuzz::Built_DSK}},
      {"disk_extract", Fuzz_Entry_Disk_Extract, fuzz::DSK_Fields, {std::begin(Dsk_Files), std::end(Dsk_Files)},
       {fuzz::Built_DSK, Built_Empty_File_Write}},
      {"cpr", Fuzz_Entry_Cpr, fuzz::RIFF_Fields, {"roms/system_cartridge_6128plus_en.cpr"}, {fuzz::Built_CPR}},
      {"amsdos", Fuzz_Entry_Amsdos, fuzz::AMSDOS_Fields, {}, {fuzz::Built_AMSDOS}},
      // These two replace the machine's media: they run after the readers above.
      {"sna", Fuzz_Entry_Sna, fuzz::SNA_Fields,
       {"media/cpc6128_v2.sna", "media/cpcrogue.sna", "media/ay_player_fap_v3.sna",
        "media/psg/harmless_grenade_ayt.sna", "media/psg/harmless_grenade_fap.sna"},
       {fuzz::Built_SNA}},
      {"internal_data", Fuzz_Entry_Internal_Data, nullptr, {}, {fuzz::Built_Internal_Data}},
  };
  return readers;
}

uint64_t Mutation_Count() {
  const char* text = std::getenv("CPC_FUZZ_MUTATIONS");
  if (text == nullptr || *text == 0) return 150;
  return std::strtoull(text, nullptr, 10);
}

// ---- What a crash leaves behind ------------------------------------------------------------------

char Crash_Path[128];
char Crash_Text[512];
const uint8_t* Crash_Bytes = nullptr;
size_t Crash_Size = 0;

extern "C" void On_Crash(int signal_number) {
  // Only async-signal-safe calls from here.
  if (Crash_Bytes != nullptr) {
    const int fd = ::open(Crash_Path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      size_t done = 0;
      while (done < Crash_Size) {
        const ssize_t n = ::write(fd, Crash_Bytes + done, Crash_Size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::close(fd);
    }
    ssize_t ignored = ::write(2, Crash_Text, std::strlen(Crash_Text));
    (void)ignored;
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void Run_One(const Reader& reader, const std::string& what, const std::vector<uint8_t>& bytes) {
  std::snprintf(Crash_Text, sizeof Crash_Text, "\nfuzz: reader %s stopped on %s; input written to %s\n", reader.Name,
                what.c_str(), Crash_Path);
  Crash_Bytes = bytes.data();
  Crash_Size = bytes.size();
  // An empty vector may hold no storage: hand the reader a real address anyway.
  static const uint8_t nothing = 0;
  reader.Run(bytes.empty() ? &nothing : bytes.data(), bytes.size());
  Crash_Bytes = nullptr;
}

std::vector<fuzz::Seed> Seeds_Of(const Reader& reader) {
  std::vector<fuzz::Seed> seeds;
  for (const char* file : reader.Files) {
    const std::filesystem::path path = testsupport::TestData_Path(file);
    std::vector<uint8_t> bytes = testsupport::Read_File(path);
    if (bytes.empty()) {
      std::printf("fuzz %s: test data missing, seed left out: %s\n", reader.Name, path.string().c_str());
      continue;
    }
    seeds.push_back({std::filesystem::path(file).filename().string(), std::move(bytes)});
  }
  for (Builder b : reader.Built) {
    for (fuzz::Seed& s : b()) seeds.push_back(std::move(s));
  }
  return seeds;
}

// The disk readers' corpus holds the whole disks of the test data cut to their first two
// tracks (the built seeds, all below 64 KB, go as they are): a whole image costs every
// one of its tracks on each input, and the largest seed sets the largest input libFuzzer
// makes. The plain driver runs them whole.
constexpr size_t Whole_Disk_Size = 64 * 1024;

std::vector<uint8_t> Corpus_Form(const Reader& reader, const std::vector<uint8_t>& bytes) {
  if (bytes.size() <= Whole_Disk_Size) return bytes;
  if (std::strcmp(reader.Name, "dsk") == 0) return fuzz::First_Tracks_DSK(bytes, 2);
  if (std::strcmp(reader.Name, "hfe") == 0) return fuzz::First_Tracks_HFE(bytes, 2);
  return bytes;
}

void Export_Seeds(const Reader& reader, const std::vector<fuzz::Seed>& seeds) {
  const char* dir = std::getenv("CPC_FUZZ_SEED_DIR");
  if (dir == nullptr || *dir == 0) return;
  const std::filesystem::path folder = std::filesystem::path(dir) / reader.Name;
  std::filesystem::create_directories(folder);
  for (const fuzz::Seed& s : seeds) {
    const std::vector<uint8_t> bytes = Corpus_Form(reader, s.Bytes);
    std::ofstream out(folder / s.Name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

class FuzzReaders : public ::testing::TestWithParam<size_t> {};

TEST_P(FuzzReaders, SeedsAndMutationsRunClean) {
  const Reader& reader = Readers()[GetParam()];
  std::snprintf(Crash_Path, sizeof Crash_Path, "fuzz-crash-%s.bin", reader.Name);
  std::signal(SIGABRT, On_Crash);
  std::signal(SIGSEGV, On_Crash);
  std::signal(SIGBUS, On_Crash);
  std::signal(SIGFPE, On_Crash);

  const std::vector<fuzz::Seed> seeds = Seeds_Of(reader);
  ASSERT_FALSE(seeds.empty());
  Export_Seeds(reader, seeds);
  fuzz::Reached = fuzz::Counters{};
  // Every input takes the long paths: the driver runs few.
  fuzz::Long_Path_Share = 1;
  const auto start = std::chrono::steady_clock::now();
  for (const fuzz::Seed& s : seeds) Run_One(reader, "seed " + s.Name, s.Bytes);
  const uint64_t count = Mutation_Count();
  uint64_t stream = 0xcbf29ce484222325ull;
  for (const char* c = reader.Name; *c != 0; ++c) stream = (stream ^ static_cast<uint8_t>(*c)) * 0x100000001b3ull;
  for (uint64_t i = 0; i < count; ++i) {
    const fuzz::Seed& s = seeds[i % seeds.size()];
    const std::vector<uint8_t> input = fuzz::Mutate(s.Bytes, stream, i, reader.Fields);
    Run_One(reader, "mutation " + std::to_string(i) + " of " + s.Name, input);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("fuzz %s: %zu seeds, %llu mutations, %.1f s; accepted %llu, controller commands %llu, "
              "written back %llu\n",
              reader.Name, seeds.size(), static_cast<unsigned long long>(count), seconds,
              static_cast<unsigned long long>(fuzz::Reached.Accepted),
              static_cast<unsigned long long>(fuzz::Reached.Commands),
              static_cast<unsigned long long>(fuzz::Reached.Written_Back));
}

TEST(FuzzCorpus, WholeDisksCutToTwoTracksStillLoad) {
  fuzz::Setup_Core();
  struct Case {
    const char* file;
    bool hfe;
  };
  std::vector<Case> cases;
  for (const char* f : Dsk_Files) cases.push_back({f, false});
  cases.push_back({"media/moody.hfe", true});
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> whole = testsupport::Read_File(testsupport::TestData_Path(c.file));
    if (whole.empty()) {
      std::printf("test data missing, case skipped: %s\n", c.file);
      continue;
    }
    ASSERT_GT(whole.size(), Whole_Disk_Size);
    const std::vector<uint8_t> cut = c.hfe ? fuzz::First_Tracks_HFE(whole, 2) : fuzz::First_Tracks_DSK(whole, 2);
    EXPECT_LE(cut.size(), Whole_Disk_Size);
    DiskLoadRequest request{};
    request.Drive = 0;
    request.File_Bytes = cut.data();
    request.File_Size = static_cast<uint32_t>(cut.size());
    DiskInfo info;
    ASSERT_EQ((c.hfe ? Core_Disk_Load_HFE_File : Core_Disk_Load_DSK_File)(&request, &info), 1);
    EXPECT_EQ(info.Tracks, 2);
    // The two tracks read as in the whole image.
    std::vector<uint8_t> tracks(Disk_Track_Bytes(0, 0, 0), Disk_Track_Bytes(0, 0, 0) + Disk_Track_Capacity);
    tracks.insert(tracks.end(), Disk_Track_Bytes(0, 0, 1), Disk_Track_Bytes(0, 0, 1) + Disk_Track_Capacity);
    Core_Disk_Eject(0);
    request.File_Bytes = whole.data();
    request.File_Size = static_cast<uint32_t>(whole.size());
    ASSERT_EQ((c.hfe ? Core_Disk_Load_HFE_File : Core_Disk_Load_DSK_File)(&request, &info), 1);
    EXPECT_TRUE(std::equal(tracks.begin(), tracks.begin() + Disk_Track_Capacity, Disk_Track_Bytes(0, 0, 0)));
    EXPECT_TRUE(std::equal(tracks.begin() + Disk_Track_Capacity, tracks.end(), Disk_Track_Bytes(0, 0, 1)));
    Core_Disk_Eject(0);
    ++ran;
  }
  std::printf("%d whole disks cut\n", ran);
}

INSTANTIATE_TEST_SUITE_P(Readers, FuzzReaders, ::testing::Range<size_t>(0, Readers().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(Readers()[info.param].Name);
                         });

}  // namespace
