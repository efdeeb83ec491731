// Refusals said where the user looks: a disk image the core refuses gives its reason in the
// box, not only on a console line nobody has open; a GX4000 whose cartridge file is not
// there says so, naming the file, where the box used to call it a read error (or, for the
// cartridge the configuration names, showed nothing at all).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/media/config_load.h"
#include "app/media/media.h"
#include "app/media/rom_select.h"
#include "core/Core.h"
#include "host/files.h"
#include "tests/app/app_fixture.h"
#include "tests/tools/real_files.h"

namespace {

using apptest::Write_Bytes;
using apptest::Write_Text;
using realfiles::Bytes;

class MediaReasonsSaid : public apptest::Media_Loader_Test {
 protected:
  std::vector<std::string> Boxes_Since(size_t first) const {
    const auto all = Box_Texts();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(first, all.size())), all.end());
  }
};

TEST_F(MediaReasonsSaid, ADiskImageTheCoreRefusesGivesItsReasonInTheBox) {
  const auto hfe = [](void (*change)(Bytes&)) {
    Bytes f = realfiles::Hfe(40, 1);
    change(f);
    return f;
  };
  // A track's file area: 25,000 bytes rounded up to blocks of 512, after the header and
  // the track list.
  constexpr size_t Track_Bytes = 49 * 512;
  struct Row {
    const char* what;
    const char* format;
    Bytes file;
    std::string reason;
  };
  const Row rows[] = {
      {"HFE of another coding", "HFE", hfe([](Bytes& f) { f[11] = 1; }), "codage 1 non MFM"},
      {"HFE of three sides", "HFE", hfe([](Bytes& f) { f[10] = 3; }), "nombre de faces 3"},
      {"HFE whose track list is past its end", "HFE", hfe([](Bytes& f) { f[19] = 0x10; }),
       "liste des pistes hors du fichier"},
      {"HFE cut short in track 10", "HFE", hfe([](Bytes& f) { f.resize(1024 + 10 * Track_Bytes + 100); }),
       "piste 10 hors du fichier"},
      {"DSK of three sides", "DSK",
       [] {
         Bytes f = realfiles::Extended_Dsk(40, 1);
         f[49] = 3;
         return f;
       }(),
       "nombre de faces 3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto path = root_ / (std::string("disque.") + row.format);
    Write_Bytes(path, row.file);
    Clear_Log();
    const size_t boxes = Box_Texts().size();
    EXPECT_EQ(File_Load_Disk(0, 1, path), 0);
    // The core's line gives the reason on the console (its queue is not shown in this
    // display mode, so the loader says it), then the loader's own line.
    EXPECT_EQ(Log(), std::string(">> Fichier ") + row.format + " refusé : " + row.reason + "\r\nErreur Création " +
                         row.format + " Core...\r\n");
    const auto shown = Boxes_Since(boxes);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::string("Erreur Création ") + row.format + " Core.\n" + row.reason + "\n" + path.string());
  }
}

TEST_F(MediaReasonsSaid, AGx4000WithoutItsCartridgeSaysTheFileIsMissing) {
  const std::filesystem::path named = root_ / "jeux" / "parti.cpr";
  struct Row {
    const char* what;
    std::string config;
    std::filesystem::path missing;
  };
  const Row rows[] = {
      {"its own game", "", host::Join_Path(Path_CPR_Folder, Rom_File_Names.gx4000_cartridge)},
      {"the cartridge the configuration names", "ROM_CARTRIDGE=" + named.string() + ";\r\n", named},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Write_Text(root_ / "Brantlow_Config.txt",
               "MODELE=6;\r\nCRTC_TYPE=3;\r\nLANGUAGE=0;\r\nACTIVE_TIMELAPSE=0;\r\n" + row.config);
    Rom_System_Loaded = Rom_Basic_Loaded = 0;
    Clear_Log();
    const size_t boxes = Box_Texts().size();
    ASSERT_EQ(Config_Read_File(), 1);
    EXPECT_NE(Log().find("Fichier CPR introuvable : " + row.missing.string() + "\r\n"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("Erreur Lecture fichier CPR"), std::string::npos) << Log();
    const auto shown = Boxes_Since(boxes);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Fichier CPR introuvable.\n" + row.missing.string());
    // What the tools go by: the machine has no firmware.
    EXPECT_EQ(Rom_System_Loaded, 0u);
  }
}

}  // namespace
