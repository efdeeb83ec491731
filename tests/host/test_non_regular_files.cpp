// The host's file services and files that are not regular files: a FIFO, a folder or a
// device is neither read (its open would wait for a writer, or its reading never end)
// nor replaced by a file written over it; a file larger than asked is refused before it
// is read.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/files.h"
#include "tests/support/fifo_guard.h"

namespace {

namespace fs = std::filesystem;

class SpecialFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("host_not_regular_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SpecialFiles, AFifoAFolderOrADeviceIsNotReadAndSaysWhy) {
  testsupport::Fifo_Guard fifo(dir_ / "fifo");
  ASSERT_TRUE(fifo.Made());
  for (const fs::path& path : {fifo.Path(), dir_, fs::path("/dev/zero")}) {
    SCOPED_TRACE(path.string());
    const host::Whole_File read = host::Read_Whole_File(path);
    EXPECT_FALSE(read.ok());
    EXPECT_TRUE(read.bytes.empty());
    EXPECT_EQ(read.status.refusal, host::Open_Refusal::Not_Regular);
  }
  EXPECT_FALSE(fifo.Released()) << "the read waited on the FIFO";
}

TEST_F(SpecialFiles, AFileLargerThanAskedIsRefusedBeforeItIsRead) {
  const fs::path big = dir_ / "big";
  std::ofstream(big) << "x";
  ASSERT_EQ(::truncate(big.c_str(), 3LL << 30), 0);
  host::Open_Status status;
  EXPECT_EQ(host::Open_Regular_File(big, 1000, &status), nullptr);
  EXPECT_EQ(status.refusal, host::Open_Refusal::Too_Large);
  EXPECT_EQ(status.size, 3ULL << 30);
}

// The one reader applies a kind's rules: its largest size and its sizes before the read,
// its format on the bytes read; what is refused holds no bytes.
TEST_F(SpecialFiles, TheWholeFileReaderTakesOnlyWhatTheKindsRulesTake) {
  const fs::path file = dir_ / "four";
  std::ofstream(file) << "ABCD";
  const auto even = [](uint64_t size) { return size % 2 == 0; };
  const auto odd = [](uint64_t size) { return size % 2 == 1; };
  const auto starts_a = [](const uint8_t* bytes, size_t size) { return size > 0 && bytes[0] == 'A'; };
  const auto starts_b = [](const uint8_t* bytes, size_t size) { return size > 0 && bytes[0] == 'B'; };
  struct Row {
    const char* name;
    host::File_Rules rules;
    host::Open_Refusal refusal;
  };
  const Row rows[] = {
      {"no rules", {}, host::Open_Refusal::None},
      {"at the largest", {4, nullptr, nullptr}, host::Open_Refusal::None},
      {"over the largest", {3, nullptr, nullptr}, host::Open_Refusal::Too_Large},
      {"a size it has", {UINT64_MAX, even, starts_a}, host::Open_Refusal::None},
      {"a size it never has", {UINT64_MAX, odd, starts_a}, host::Open_Refusal::Wrong_Size},
      {"not its format", {UINT64_MAX, even, starts_b}, host::Open_Refusal::Not_Its_Kind},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const host::Whole_File read = host::Read_Whole_File(file, row.rules);
    EXPECT_EQ(read.status.refusal, row.refusal);
    const std::vector<uint8_t> whole{'A', 'B', 'C', 'D'};
    EXPECT_EQ(read.bytes, row.refusal == host::Open_Refusal::None ? whole : std::vector<uint8_t>());
  }
  // The stamp is that of the file the bytes came from, even once another is put in its place.
  const host::Whole_File before = host::Read_Whole_File(file);
  const host::File_Stamp stamp = host::Stamp_Of(file);
  EXPECT_EQ(before.read_stamp, stamp);
  fs::remove(file);
  std::ofstream(file) << "other";
  EXPECT_NE(host::Stamp_Of(file), before.read_stamp);
  // A place that cannot be had is a refusal for memory, not an abort.
  const host::Whole_File no_room = host::Read_Whole_File(file, {}, [](uint64_t) -> uint8_t* { return nullptr; });
  EXPECT_EQ(no_room.status.refusal, host::Open_Refusal::No_Memory);
}

TEST_F(SpecialFiles, AFifoOrALinkToOneIsNotReplacedByTheFileWrittenThere) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path link = dir_ / "link";
  fs::create_symlink(fifo, link);
  for (const fs::path& target : {fifo, link}) {
    SCOPED_TRACE(target.string());
    std::string why;
    EXPECT_FALSE(host::Replace_File(target, "data", 4, &why));
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
    struct stat info {};
    ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(fs::is_symlink(link));
  }
  // No temporary file is left beside them.
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir_)) entries += e.path().empty() ? 0 : 1;
  EXPECT_EQ(entries, 2u);
}

}  // namespace
