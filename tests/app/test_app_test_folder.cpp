// The folder a front-end test works in goes with the test: once the fixture's teardown
// has run, nothing made under the test's name stays in the temporary folder, whatever
// the test left in it and whatever its name (a parameterised test's has a slash).

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/app_fixture.h"

namespace {

// The front-end fixture, set up and torn down by the test itself.
class Folder_Probe : public apptest::App_Test {
 public:
  void TestBody() override {}
  void Begin() { SetUp(); }
  void End() { TearDown(); }
  const std::filesystem::path& Root() const { return root_; }
};

// What the test leaves in its folder.
struct Contents {
  const char* name;
  std::vector<std::string> files;  // relative paths
};

void PrintTo(const Contents& c, std::ostream* os) { *os << c.name; }

class SmallWaysOutTestFolders : public ::testing::TestWithParam<Contents> {
 protected:
  // The entries of the temporary folder this process made under this test's name.
  static std::vector<std::string> Made_For_This_Test() {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    test = test.substr(0, test.find('/'));
    const std::string prefix = "brantlow_app_" + std::to_string(::getpid()) + "_" + test;
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) found.push_back(name);
    }
    return found;
  }
};

TEST_P(SmallWaysOutTestFolders, NothingOfTheTestsFolderStaysAfterItsTeardown) {
  const Contents& c = GetParam();
  ASSERT_TRUE(Made_For_This_Test().empty()) << "left by an earlier run of this process";
  {
    Folder_Probe probe;
    probe.Begin();
    ASSERT_TRUE(std::filesystem::is_directory(probe.Root()));
    for (const std::string& file : c.files) apptest::Write_Text(probe.Root() / file, "x");
    EXPECT_FALSE(Made_For_This_Test().empty()) << "the folder is looked for under another name";
    probe.End();
  }
  EXPECT_EQ(Made_For_This_Test(), std::vector<std::string>{});
}

std::string Case_Name(const ::testing::TestParamInfo<Contents>& info) {
  static const char* const names[] = {"Empty", "File", "Folders"};
  return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Contents, SmallWaysOutTestFolders,
                         ::testing::Values(Contents{"nothing added", {}}, Contents{"a file", {"out.txt"}},
                                           Contents{"folders of files", {"a/b/c.dsk", "a/d.sna", "e/f.cdt"}}),
                         Case_Name);

}  // namespace
