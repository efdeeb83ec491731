// Every failure of the media loaders tells it with its own console line and error box:
// the ROM loaders, the disk, tape, snapshot, cartridge and binary loaders, each kind of
// failure brought about with a file that has it (larger than the largest of its kind, a
// folder, contents the loader or the core refuses).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/media/media.h"
#include "core/Core.h"
#include "tests/app/app_fixture.h"
#include "tests/app/wav_file.h"
#include "tests/support/testdata.h"

namespace {

using apptest::Write_Bytes;
using apptest::Write_Text;

class LoaderTexts : public apptest::Media_Loader_Test {
 protected:
  // A file of `size` bytes that starts with `head` (the rest a hole): too large for the
  // loaders' 32-bit buffers.
  std::filesystem::path Huge(const std::string& name, const std::vector<uint8_t>& head) {
    const auto path = root_ / name;
    Write_Bytes(path, head);
    EXPECT_EQ(::truncate(path.c_str(), 5'000'000'000LL), 0);
    return path;
  }
};

// An 8-bit mono WAV header whose data chunk claims `samples` samples, followed by `held`.
std::vector<uint8_t> Wav(uint32_t samples, uint32_t held) {
  return apptest::Wav_8_Bit_Mono(std::vector<uint8_t>(held, 0x80), samples);
}

const std::vector<uint8_t> Cdt_Header = {0x5A, 0x58, 0x54, 0x61, 0x70, 0x65, 0x21, 0x1A, 0x01, 0x14};

TEST_F(LoaderTexts, EveryFailureSaysSoWithTheLineAndTheBoxOfItsKind) {
  CPC_REQUIRE_TESTDATA(sna, "media/cpc6128_v2.sna");
  // A disk image the format check takes but the core cannot read: the header of an
  // extended image of 40 tracks with none of them in the file.
  std::vector<uint8_t> hollow_dsk(256, 0);
  std::memcpy(hollow_dsk.data(), "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34);
  hollow_dsk[48] = 40;
  hollow_dsk[49] = 1;
  std::memset(hollow_dsk.data() + 52, 0x13, 40);
  Write_Bytes(root_ / "hollow.dsk", hollow_dsk);
  Write_Text(root_ / "text.dsk", "pas un disque");
  Write_Text(root_ / "text.sna", std::string(300, 'x'));
  std::vector<uint8_t> cut_sna = testsupport::Read_File(sna);
  cut_sna.resize(50000);
  Write_Bytes(root_ / "cut.sna", cut_sna);
  Write_Bytes(root_ / "empty.cpr", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'M', 'S', '!'});
  {
    // A "fmt " chunk that runs past the end: no format, nothing to play.
    std::vector<uint8_t> no_format = Wav(100, 100);
    no_format[17] = 0x13;  // a length of 4,880
    Write_Bytes(root_ / "short.wav", no_format);
  }
  Write_Bytes(root_ / "late.cdt", {'a', 'b', 'c', 0x5A, 0x58, 0x54, 0x61, 0x70, 0x65, 0x21, 0x1A, 0x01, 0x14});
  Write_Text(root_ / "notes.cdt", "du texte, pas une bande");
  const std::filesystem::path folder = root_ / "a folder.bin";
  std::filesystem::create_directories(folder);
  BinaryFileInfo info{};
  const std::string Refused = ">> Fichier refusé : ";
  const std::string Too_Large = "Fichier refusé : trop grand pour son type.";
  const std::string Not_Regular = "Fichier refusé : ce n'est pas un fichier ordinaire.";

  struct Row {
    const char* what;
    std::function<int()> load;
    std::string line;  // the console line; the file's path may follow it before "\r\n"
    std::string box;   // the box; empty: none
  };
  const Row rows[] = {
      // Larger than the largest of its kind, or a folder: refused before it is read.
      {"binary, too large", [&] { return File_Load_Binary(Huge("huge.bin", {0}), &info); }, Refused, Too_Large},
      {"binary, a folder", [&] { return File_Load_Binary(folder, &info); }, Refused, Not_Regular},
      {"cartridge, too large", [&] { return File_Load_Cartridge(1, Huge("huge.cpr", {'R'}), 0); }, Refused, Too_Large},
      {"cartridge, a folder", [&] { return File_Load_Cartridge(1, folder, 0); }, Refused, Not_Regular},
      {"cartridge, no page", [&] { return File_Load_Cartridge(1, root_ / "empty.cpr", 0); }, "Fichier CPR invalide...",
       "Fichier CPR non valide."},
      {"disk, too large", [&] { return File_Load_Disk(0, 1, Huge("huge.dsk", {'M', 'V'})); }, Refused, Too_Large},
      {"disk, a folder", [&] { return File_Load_Disk(0, 1, folder); }, Refused, Not_Regular},
      {"disk, no disk format", [&] { return File_Load_Disk(0, 1, root_ / "text.dsk"); }, "Erreur de format fichier disk...",
       "Erreur format fichier disk."},
      {"disk, refused by the core", [&] { return File_Load_Disk(0, 1, root_ / "hollow.dsk"); },
       "Erreur Création DSK Core...", "Erreur Création DSK Core."},
      {"snapshot, too large", [&] { return File_Load_Snapshot(2, Huge("huge.sna", {'M', 'V'})); }, Refused, Too_Large},
      {"snapshot, a folder", [&] { return File_Load_Snapshot(2, folder); }, Refused, Not_Regular},
      {"snapshot, not one", [&] { return File_Load_Snapshot(2, root_ / "text.sna"); }, "Fichier SNA invalide...",
       "Fichier SNA non valide."},
      // The whole file is checked before the machine is touched.
      {"snapshot, cut short", [&] { return File_Load_Snapshot(2, root_ / "cut.sna"); }, "Fichier SNA invalide...",
       "Fichier SNA non valide."},
      {"snapshot, no file", [&] { return File_Load_Snapshot(2, root_ / "absent.sna"); },
       "Erreur lors de l'ouverture du fichier SNA:", ""},
      {"WAV tape, too large", [&] { return File_Load_Tape(Huge("huge.wav", Wav(100, 100))); }, Refused, Too_Large},
      {"WAV tape, refused by the core", [&] { return File_Load_Tape(root_ / "short.wav"); },
       "Fichier WAV invalide... (taille du bloc \"fmt \" hors du fichier)",
       "Fichier WAV invalide."},
      {"CDT tape, too large", [&] { return File_Load_Tape(Huge("huge.cdt", Cdt_Header)); }, Refused, Too_Large},
      {"CDT tape, refused by the core", [&] { return File_Load_Tape(root_ / "late.cdt"); },
       "Erreur conversion WAV/CDT WAV...", "Erreur conversion WAV/CDT WAV."},
      {"tape, neither kind", [&] { return File_Load_Tape(root_ / "notes.cdt"); }, "Fichier Tape non valide...",
       "Fichier Tape non valide."},
      {"system ROM, no file", [&] { return File_Load_System_ROM(root_ / "absent.rom"); },
       ">> Erreur Chargement ROM System : " + (root_ / "absent.rom").string(), "*"},
      {"BASIC ROM, no file", [&] { return File_Load_Basic_ROM(root_ / "absent.rom"); },
       ">> Erreur Chargement ROM Basic : " + (root_ / "absent.rom").string(), "*"},
      {"upper ROM, no file", [&] { return File_Load_External_ROM(root_ / "absent.rom", 5); },
       ">> Erreur Chargement ROM EXTERNE n° : 5 - " + (root_ / "absent.rom").string(), "*"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Clear_Log();
    const size_t shown_before = Box_Texts().size();
    EXPECT_EQ(row.load(), 0);
    const std::string log = Log();
    if (row.line.empty()) {
      EXPECT_EQ(log, "");
    } else {
      // The line stands on its own: at the start of the log or after another line.
      const size_t at = log.find(row.line);
      const size_t end = at == std::string::npos ? at : log.find("\r\n", at);
      if (end == std::string::npos) {
        ADD_FAILURE() << "no line \"" << row.line << "\" in:\n" << log;
      } else {
        EXPECT_TRUE(at == 0 || log.compare(at - 2, 2, "\r\n") == 0) << log;
        const std::string rest = log.substr(at + row.line.size(), end - at - row.line.size());
        EXPECT_TRUE(rest.empty() || rest.find(root_.string()) != std::string::npos) << "only a path may follow: " << log;
      }
    }
    const auto all = Box_Texts();
    const std::vector<std::string> boxes(all.begin() + static_cast<long>(shown_before), all.end());
    if (row.box.empty()) {
      EXPECT_TRUE(boxes.empty());
    } else if (row.box != "*") {  // "*": the file reader's own box
      // A path may follow on a line of its own.
      EXPECT_EQ(boxes.size(), 1u);
      if (!boxes.empty()) {
        EXPECT_EQ(boxes[0].substr(0, boxes[0].find('\n')), row.box);
      }
    }
    for (const MemCategory category :
         {MemCategory{0}, MemCategory{1}, MemCategory{4}, MemCategory{11}, MemCategory{13}, MemCategory{14}}) {
      EXPECT_EQ(Mem_Category_Count(category), 0) << category;
    }
  }
}

}  // namespace
