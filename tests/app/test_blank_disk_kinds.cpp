// The blank-disk command offers only the kinds a blank disk can be made as (DSK and HFE);
// another name typed in is refused with a line and a box before the disk in the drive
// goes, where it used to leave the drive empty with a line in a console no one had open.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/media/blank_media.h"
#include "app/media/media.h"
#include "core/Core.h"
#include "tests/app/app_fixture.h"
#include "tests/support/testdata.h"

namespace {

class BlankDiskKinds : public apptest::App_Test {};

TEST_F(BlankDiskKinds, OnlyDskAndHfeAreOfferedAndAnotherNameLeavesTheDriveAsItWas) {
  CPC_REQUIRE_TESTDATA(disk, "media/test-cat_standard.dsk");
  const auto kept = root_ / "DISK" / "kept.dsk";
  apptest::Write_Bytes(kept, testsupport::Read_File(disk));
  const struct {
    const char* name;
    bool created;
  } rows[] = {{"x.ipf", false}, {"x.raw", false}, {"X.IPF", false}, {"x.txt", false}, {"x.dsk", true}, {"x.HFE", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(File_Load_Disk(0, 1, kept), 1);
    const uint8_t* image = Drive_Image_Buffer[0];
    const size_t dialogs = host::headless::File_Dialogs().size();
    const size_t boxes = Box_Texts().size();
    Clear_Log();
    const auto path = root_ / "DISK" / row.name;
    host::headless::Answer_File_Dialogs({path});
    EXPECT_EQ(File_Create_Blank_Disk(0), row.created ? 1 : 0);
    const auto offered = host::headless::File_Dialogs();
    ASSERT_EQ(offered.size(), dialogs + 1);
    ASSERT_EQ(offered.back().spec.filters.size(), 1u);
    EXPECT_EQ(offered.back().spec.filters[0].patterns, (std::vector<std::string>{"*.dsk", "*.hfe"}));
    if (row.created) {
      EXPECT_NE(Drive_Image_Buffer[0], nullptr);
      EXPECT_EQ(Box_Texts().size(), boxes);
      continue;
    }
    // The disk that was in the drive is still there, and the user is told in a box.
    EXPECT_EQ(Drive_Image_Buffer[0], image);
    EXPECT_NE(Log().find("seuls les formats DSK et HFE peuvent être créés : " + path.string()), std::string::npos)
        << Log();
    ASSERT_EQ(Box_Texts().size(), boxes + 1);
    EXPECT_NE(Box_Texts().back().find("seuls les formats DSK et HFE"), std::string::npos);
  }
}

}  // namespace
