// Refusals said where the user looks: a disk image the core refuses gives its reason in the
// box, not only on a console line nobody has open; a GX4000 whose cartridge file is not
// there says so, naming the file, where the box used to call it a read error (or, for the
// cartridge the configuration names, showed nothing at all). A disk or tape that is not
// there, may not be read, is a folder or is of another kind is refused with its reason on
// the console and in the box, whichever way it was asked for (toolbar, F5, drop, script),
// where a missing or unreadable one used to be passed over in silence.

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/base/window_ids.h"
#include "app/config/folders.h"
#include "app/media/config_load.h"
#include "app/media/media.h"
#include "app/media/rom_select.h"
#include "app/script/csl_runner.h"
#include "app/ui/main_window.h"
#include "core/Core.h"
#include "host/files.h"
#include "tests/app/app_fixture.h"
#include "tests/app/disk_write_fixture.h"
#include "tests/tools/real_files.h"

namespace {

namespace fs = std::filesystem;
using apptest::Write_Bytes;
using apptest::Write_Text;
using realfiles::Bytes;

class MediaReasonsSaid : public diskwritetest::Disk_Window_Test {
 protected:
  void TearDown() override {
    host::headless::Answer_File_Dialogs({});
    Core_Tape_Eject();
    Core_File_Unload_Cartridge();
    Disk_Window_Test::TearDown();
  }
  std::vector<std::string> Boxes_Since(size_t first) const {
    const auto all = Box_Texts();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(first, all.size())), all.end());
  }
};

// A file this thread may not read while the guard lives: its permissions taken away and,
// as the superuser reads a file whatever its permissions, this thread's file-system user
// made another for that time (setfsuid acts on the calling thread alone, whose file-system
// capabilities go with it and come back with user 0). The folders above the file, and
// what else the thread reads meanwhile, must be open to others.
class Unreadable_Here {
 public:
  explicit Unreadable_Here(const fs::path& path) {
    fs::permissions(path, fs::perms::none);
    if (::geteuid() == 0) {
      ::setfsuid(Nobody);
      switched_ = ::setfsuid(static_cast<uid_t>(-1)) == Nobody;
    }
    unreadable_ = !std::ifstream(path, std::ios::binary).is_open();
  }
  ~Unreadable_Here() {
    if (switched_) ::setfsuid(0);
  }
  Unreadable_Here(const Unreadable_Here&) = delete;
  Unreadable_Here& operator=(const Unreadable_Here&) = delete;
  bool Holds() const { return unreadable_; }

 private:
  static constexpr uid_t Nobody = 65534;
  bool switched_ = false;
  bool unreadable_ = false;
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

// What a row of a disk or tape asked for: the file and what is said of it.
struct Asked {
  const char* what;
  std::string name;  // in the medium's folder
  std::function<void(const fs::path&)> make;
  std::string reason;
  // The loader's console line and box, given the path.
  std::function<std::string(const std::string&)> line, box;
  bool unreadable = false;  // read through Unreadable_Here
};

// One way the user asks for the file, the file's full path given: what is made ready
// first (a script written), then the asking; `script` when it is a script, which stops
// there (its own line and box then follow the loader's).
struct Ask {
  const char* name;
  std::function<void(const fs::path&)> ask;
  std::function<void(const fs::path&)> prepare = [](const fs::path&) {};
  bool script = false;
};

class MediaReasonsSaidEveryWay : public MediaReasonsSaid {
 protected:
  void SetUp() override {
    MediaReasonsSaid::SetUp();
    // Open to others: a row whose file this thread may not read reads the rest as another user.
    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec;
    for (const fs::path& folder : {root_, Path_Disk_Folder, Path_Tape_Folder, Path_CSL_Folder}) {
      fs::permissions(folder, open);
    }
  }
  static fs::path Script_Path() { return Path_CSL_Folder / "media.csl"; }
  static void Write_Script(const std::string& line) {
    Write_Text(Script_Path(), "csl_version 1.0\n" + line + "\n");
    fs::permissions(Script_Path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                       fs::perms::others_read);
  }
  static void Run_Script(const fs::path&) { Thread_CSL_Script(Script_Path(), 0); }
  // Each row through each way: the loader's line with the reason on the console, its box
  // among those shown, and a script's stop keeping its texts with the reason added.
  void Check(const std::vector<Asked>& rows, const std::vector<Ask>& ways, const std::string& script_line,
             const std::string& script_box) {
    for (const Asked& row : rows) {
      const fs::path path = Folder() / row.name;
      for (const Ask& way : ways) {
        SCOPED_TRACE(std::string(row.what) + ", " + way.name);
        fs::remove_all(path);
        row.make(path);
        way.prepare(path);
        Clear_Log();
        const size_t boxes = Box_Texts().size();
        if (row.unreadable) {
          const Unreadable_Here guard(path);
          if (!guard.Holds()) GTEST_SKIP() << "this thread reads any file";
          way.ask(path);
        } else {
          way.ask(path);
        }
        const std::string log = Log();
        EXPECT_NE(log.find(row.line(path.string())), std::string::npos) << log;
        const std::vector<std::string> shown = Boxes_Since(boxes);
        EXPECT_NE(std::find(shown.begin(), shown.end(), row.box(path.string())), shown.end())
            << (shown.empty() ? std::string("no box") : shown.back());
        if (way.script) {
          EXPECT_NE(log.find(script_line + path.string() + " Ko \r\n"), std::string::npos) << log;
          ASSERT_FALSE(shown.empty());
          EXPECT_EQ(shown.back(), script_box + "\r\n(" + row.reason + ")");
        }
        EXPECT_EQ(Drive_Image_Buffer[0], nullptr);
        EXPECT_EQ(Tape_Loaded, 0u);
        std::error_code ignored;
        fs::permissions(path, fs::perms::owner_all, ignored);
      }
    }
  }
  virtual fs::path Folder() const = 0;
};

// Rows both media share: not there, not to be read, a folder.
std::vector<Asked> Unreachable_Rows(const std::string& kind) {
  const auto said = [kind](const std::string& reason) {
    return std::make_pair(
        std::function<std::string(const std::string&)>([kind, reason](const std::string& p) {
          return "Erreur ouverture fichier " + kind + "... " + p + " (" + reason + ")\r\n";
        }),
        std::function<std::string(const std::string&)>([kind, reason](const std::string& p) {
          return "Erreur lors de l'ouverture du fichier " + kind + ".\n(" + reason + ")\n" + p;
        }));
  };
  const auto missing = said("fichier introuvable");
  const auto locked = said("permission refusée");
  const std::string folder = "n'est pas un fichier ordinaire (dossier, tube ou périphérique)";
  return {
      {"missing", "absent", [](const fs::path&) {}, "fichier introuvable", missing.first, missing.second},
      {"unreadable", "ferme", [](const fs::path& p) { Write_Text(p, "ZXTape!\x1A\x01\x14MV - CPC"); },
       "permission refusée", locked.first, locked.second, true},
      {"a folder", "dossier", [](const fs::path& p) { fs::create_directories(p); }, folder,
       [folder](const std::string& p) { return ">> Fichier refusé : " + p + " " + folder + "\r\n"; },
       [](const std::string& p) { return "Fichier refusé : ce n'est pas un fichier ordinaire.\n" + p; }},
  };
}

class MediaReasonsSaidDisk : public MediaReasonsSaidEveryWay {
 protected:
  fs::path Folder() const override { return Path_Disk_Folder; }
};

TEST_F(MediaReasonsSaidDisk, ADiskNotThereUnreadableAFolderOrOfAnotherKindIsSaidWithItsReasonEveryWay) {
  std::vector<Asked> rows = Unreachable_Rows("Disk");
  for (Asked& row : rows) row.name += ".dsk";
  const auto not_a_disk = [](const char* what, const char* name, const std::string& bytes, const std::string& reason) {
    return Asked{what, name, [bytes](const fs::path& p) { Write_Text(p, bytes); }, reason,
                 [reason](const std::string& p) { return "Erreur de format fichier disk... " + p + " (" + reason + ")\r\n"; },
                 [reason](const std::string& p) { return "Erreur format fichier disk.\n(" + reason + ")\n" + p; }};
  };
  const std::vector<Asked> other_kinds = {
      not_a_disk("a tape", "cassette.dsk", std::string("ZXTape!\x1A\x01\x14", 10) + std::string(100, 0),
                 "c'est une cassette CDT, pas une image disque"),
      not_a_disk("a text", "texte.dsk", "pas un disque", "ce n'est pas une image disque DSK, HFE ou IPF"),
  };
  const std::vector<Ask> asked_by_name = {
      {"toolbar",
       [](const fs::path& p) {
         host::headless::Answer_File_Dialogs({p});
         host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Drive_A);
       }},
      {"F5",
       [](const fs::path& p) {
         host::headless::Answer_File_Dialogs({p});
         host::headless::Key(App_Main_Window, 0x74, true);
         host::headless::Key(App_Main_Window, 0x74, false);
       }},
      {"script", Run_Script, [](const fs::path& p) { Write_Script("disk_insert '" + p.filename().string() + "'"); },
       true},
  };
  const std::string line = ">> CSL : Chargement fichier DSK : ";
  const std::string box = "CSL : Erreur lors du chargement du fichier DSK.\r\nArret du script.";
  Check(rows, asked_by_name, line, box);
  Check(other_kinds, asked_by_name, line, box);
}

class MediaReasonsSaidTape : public MediaReasonsSaidEveryWay {
 protected:
  fs::path Folder() const override { return Path_Tape_Folder; }
};

TEST_F(MediaReasonsSaidTape, ATapeNotThereUnreadableAFolderOrOfAnotherKindIsSaidWithItsReasonEveryWay) {
  std::vector<Asked> rows = Unreachable_Rows("Tape");
  for (Asked& row : rows) row.name += ".cdt";
  const auto not_a_tape = [](const char* what, const char* name, const std::string& bytes, const std::string& reason) {
    return Asked{what, name, [bytes](const fs::path& p) { Write_Text(p, bytes); }, reason,
                 [reason](const std::string& p) { return "Fichier Tape non valide... " + p + " (" + reason + ")\r\n"; },
                 [reason](const std::string& p) { return "Fichier Tape non valide.\n(" + reason + ")\n" + p; }};
  };
  rows.push_back(not_a_tape("a disk image", "disque.cdt", "EXTENDED CPC DSK File\r\nDisk-Info\r\n" + std::string(300, 0),
                            "c'est une image disque DSK, pas une cassette"));
  rows.push_back(not_a_tape("a text", "texte.cdt", "pas une cassette", "ce n'est ni une cassette CDT ni un fichier WAV"));
  const std::vector<Ask> ways = {
      {"toolbar",
       [](const fs::path& p) {
         host::headless::Answer_File_Dialogs({p});
         host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, Cmd_Tape);
       }},
      {"script", Run_Script, [](const fs::path& p) { Write_Script("tape_insert '" + p.filename().string() + "'"); },
       true},
  };
  Check(rows, ways, ">> CSL : Chargement fichier Tape : ",
        "CSL : Erreur lors du chargement du fichier Tape.\r\nArret du script.");
}

// A file dropped on the picture is told by its content: one that cannot be read at all is
// no unknown format, and why it was not loaded is said.
class MediaReasonsSaidDrop : public MediaReasonsSaidEveryWay {
 protected:
  fs::path Folder() const override { return Path_Disk_Folder; }
};

TEST_F(MediaReasonsSaidDrop, ADroppedFileThatCannotBeReadIsSaidWithItsReason) {
  std::vector<Asked> rows = Unreachable_Rows("Disk");
  for (Asked& row : rows) {
    row.name += ".dsk";
    if (std::string(row.what) == "a folder") continue;
    const std::string reason = row.reason;
    row.line = [reason](const std::string& p) { return ">> Fichier déposé non chargé, " + reason + " : " + p + "\r\n"; };
    row.box = [reason](const std::string& p) { return "Fichier déposé non chargé (" + reason + ").\n" + p; };
  }
  Check(rows, {{"drop", [](const fs::path& p) { host::headless::Drop(App_Main_Window, Main_Video_Id, {p}); }}}, "", "");
}

}  // namespace
