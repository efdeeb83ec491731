// The desktop's loaders say why a binary is refused, on one console line and in the box,
// before the machine's memory is touched; and say which tracks of a disk image the drive
// does not show to the machine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/media/media.h"
#include "core/Core.h"
#include "tests/app/app_fixture.h"
#include "tests/tools/real_files.h"

namespace {

using apptest::Amsdos_Binary;
using apptest::Write_Bytes;
using realfiles::Bytes;

// `file` with the length its header gives changed to `length` (checksum kept right).
Bytes With_Header_Length(Bytes file, uint16_t length) {
  file[24] = file[64] = static_cast<uint8_t>(length);
  file[25] = file[65] = static_cast<uint8_t>(length >> 8);
  uint16_t sum = 0;
  for (int i = 0; i <= 66; ++i) sum = static_cast<uint16_t>(sum + file[i]);
  file[67] = static_cast<uint8_t>(sum);
  file[68] = static_cast<uint8_t>(sum >> 8);
  return file;
}

using RefusalReasons = apptest::Media_Loader_Test;

TEST_F(RefusalReasons, ABinaryIsRefusedWithItsReasonBeforeItsMemoryIsTouched) {
  const Bytes code(11, 0xC9);
  Bytes bad_sum = Amsdos_Binary(0x4000, 0x4000, code);
  bad_sum[67] ^= 1;
  // Records of 128 bytes: the body may be longer than the header says.
  Bytes padded = Amsdos_Binary(0x4000, 0x4000, code);
  padded.resize(128 + 128, 0x1A);
  struct Row {
    const char* what;
    uint16_t load;
    Bytes file;
    std::string reason;  // "" when the file is taken
  };
  const Row rows[] = {
      {"a header of 1,000 bytes, 11 in the file", 0x4000, With_Header_Length(Amsdos_Binary(0x4000, 0x4000, code), 1000),
       "l'en-tête annonce 1000 octets, le fichier n'en a que 11 après lui"},
      {"a length of 0", 0x4000, With_Header_Length(Amsdos_Binary(0x4000, 0x4000, code), 0),
       "l'en-tête donne une longueur de 0 octet"},
      {"the header alone", 0x4000, With_Header_Length(Amsdos_Binary(0x4000, 0x4000, {}), 100),
       "l'en-tête annonce 100 octets, le fichier n'en a que 0 après lui"},
      {"&F000 + &2000", 0xF000, Amsdos_Binary(0xF000, 0xF000, Bytes(0x2000, 0xC9)),
       "chargé en &F000 sur &2000 octets, il dépasse &FFFF"},
      {"a header whose checksum is wrong", 0x4000, bad_sum, "pas d'en-tête AMSDOS de fichier binaire"},
      {"exactly its length", 0x4000, Amsdos_Binary(0x4000, 0x4000, code), ""},
      {"padded to its record", 0x4000, padded, ""},
      {"ending on the last byte of memory", 0xC000, Amsdos_Binary(0xC000, 0xC000, Bytes(0x4000, 0xC9)), ""},
  };
  const auto path = root_ / "PROG.BIN";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<uint8_t> before(11, 0x55);
    ASSERT_TRUE(Core_File_Load_BIN(before.data(), 11, row.load));
    Write_Bytes(path, row.file);
    Clear_Log();
    const size_t boxes = Box_Texts().size();
    BinaryFileInfo info{};
    EXPECT_EQ(File_Load_Binary(path, &info), row.reason.empty() ? 1 : 0);
    const std::vector<std::string> shown = Box_Texts();
    const uint8_t* const at = Core_GA_Get_Current_Memory_Address_RAM(row.load);
    if (row.reason.empty()) {
      EXPECT_EQ(Log(), "");
      EXPECT_EQ(shown.size(), boxes);
      EXPECT_EQ(at[0], 0xC9);
      continue;
    }
    EXPECT_EQ(Log(), "Fichier Binaire AMSDOS invalide... " + path.string() + " (" + row.reason + ")\r\n");
    ASSERT_EQ(shown.size(), boxes + 1);
    EXPECT_EQ(shown.back(), "Fichier Binaire AMSDOS invalide.\n(" + row.reason + ")\n" + path.string());
    // Nothing of it reached the machine.
    EXPECT_EQ(std::vector<uint8_t>(at, at + 11), before);
  }
}

TEST_F(RefusalReasons, ADiskWithTracksPastTheDrivesLastSaysWhichAreNotShown) {
  struct Row {
    const char* what;
    Bytes file;
    std::string line;  // "" when every track is shown
  };
  const Row rows[] = {
      {"DSK of 84 tracks", realfiles::Extended_Dsk(84, 1), "image de 84 pistes, les pistes 80 à 83 ne sont pas montrées"},
      {"DSK of 81 tracks, two sides", realfiles::Extended_Dsk(81, 2), "image de 81 pistes, la piste 80 n'est pas montrée"},
      {"HFE of 84 tracks", realfiles::Hfe(84, 1), "image de 84 pistes, les pistes 80 à 83 ne sont pas montrées"},
      {"DSK of 80 tracks", realfiles::Extended_Dsk(80, 1), ""},
      {"DSK of 42 tracks", realfiles::Extended_Dsk(42, 2), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto path = root_ / (std::string(row.what).find("HFE") == 0 ? "disque.hfe" : "disque.dsk");
    Write_Bytes(path, row.file);
    Clear_Log();
    const size_t boxes = Box_Texts().size();
    ASSERT_EQ(File_Load_Disk(0, 1, path), 1) << Log();
    EXPECT_EQ(Box_Texts().size(), boxes);
    const std::string log = Log();
    if (row.line.empty()) {
      EXPECT_EQ(log.find("pistes"), std::string::npos) << log;
      continue;
    }
    EXPECT_NE(log.find(">> Disque " + path.string() + " : " + row.line + " à la machine (le lecteur en garde 80)\r\n"),
              std::string::npos)
        << log;
  }
}

}  // namespace
