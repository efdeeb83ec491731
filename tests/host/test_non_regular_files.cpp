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
    host::Open_Status status;
    EXPECT_FALSE(host::Read_File(path, UINT64_MAX, &status).has_value());
    EXPECT_EQ(status.refusal, host::Open_Refusal::Not_Regular);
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
