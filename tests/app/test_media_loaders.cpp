// The media loaders on real files: the core receives the medium, the configuration file
// then names it, each failure gives its exact console line and box, and the last-used
// folders follow their rules.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/config/config.h"
#include "app/machine/emu_run.h"
#include "app/machine/rewind.h"
#include "core/Core.h"
#include "tests/app/app_fixture.h"
#include "tests/app/wav_file.h"
#include "tests/support/testdata.h"

namespace {

using apptest::App_Test;
using apptest::Write_Bytes;
using apptest::Write_Text;

// An 8-bit mono 44,100 Hz WAV of a square wave.
std::vector<uint8_t> Square_Wav(uint32_t samples) {
  std::vector<uint8_t> s(samples);
  for (uint32_t i = 0; i < samples; ++i) s[i] = (i / 20) % 2 ? 0xC0 : 0x40;
  return apptest::Wav_8_Bit_Mono(s);
}

class MediaLoaders : public App_Test {
 protected:
  void TearDown() override {
    Core_Tape_Eject();
    App_Test::TearDown();
  }
  std::string Config() const { return apptest::Read_Text(root_ / "Brantlow_Config.txt"); }
};

TEST_F(MediaLoaders, CdtTapeReachesTheDeckAndTheConfiguration) {
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  const auto copy = Path_Tape_Folder / "Kung Fu Guns.cdt";
  Write_Bytes(copy, testsupport::Read_File(cdt));
  Timelapse_Index = 4;
  ASSERT_EQ(File_Load_Tape(copy), 1);
  TapeInfo info{};
  Core_Tape_Info(&info);
  EXPECT_EQ(info.Loaded, 1);
  EXPECT_GT(info.Image_Size, 44u);
  EXPECT_EQ(Tape_Image_Buffer, info.Image);
  EXPECT_EQ(Tape_Image_Buffer_Size, info.Image_Size);
  EXPECT_EQ(Tape_Image_Format.Sample_Rate, 44100u);
  EXPECT_EQ(Tape_Image_Format.Bits, 8);
  EXPECT_EQ(Setting_File_Tape, copy.string());
  EXPECT_EQ(Tape_Loaded, 1u);
  EXPECT_EQ(Timelapse_Index, 0);
  EXPECT_EQ(Mem_Category_Count(1), 0);  // the read buffer is released
  EXPECT_NE(Config().find("FILE_TAPE=" + copy.string() + ";\r\n"), std::string::npos);
  EXPECT_TRUE(host::headless::Boxes().empty());
  EXPECT_TRUE(Path_Last_Tape_Folder.empty());  // a given path leaves the last folder alone
}

TEST_F(MediaLoaders, WavTapeReachesTheDeck) {
  const auto wav = root_ / "bande é.wav";
  Write_Bytes(wav, Square_Wav(44100));
  ASSERT_EQ(File_Load_Tape(wav), 1);
  TapeInfo info{};
  Core_Tape_Info(&info);
  EXPECT_EQ(info.Image_Size, 44u + 44100u);
  EXPECT_EQ(Setting_File_Tape, wav.string());
  EXPECT_EQ(Mem_Category_Count(0), 0);
  EXPECT_NE(Config().find("FILE_TAPE=" + wav.string() + ";\r\n"), std::string::npos);
}

TEST_F(MediaLoaders, TapeFailureRows) {
  // Neither WAV nor CDT: said with why, on the console and in the box.
  const auto notes = root_ / "notes.cdt";
  Write_Text(notes, "du texte, pas une bande");
  EXPECT_EQ(File_Load_Tape(notes), 0);
  EXPECT_EQ(Box_Texts(), std::vector<std::string>{"Fichier Tape non valide.\n(ce n'est ni une cassette CDT ni un "
                                                  "fichier WAV)\n" + notes.string()});
  EXPECT_EQ(Log(), "Fichier Tape non valide... " + notes.string() + " (ce n'est ni une cassette CDT ni un fichier WAV)\r\n");

  // A file that does not open: said with why.
  Clear_Log();
  const auto absent = root_ / "absente.cdt";
  EXPECT_EQ(File_Load_Tape(absent), 0);
  EXPECT_EQ(Box_Texts().size(), 2u);
  EXPECT_EQ(Box_Texts().back(), "Erreur lors de l'ouverture du fichier Tape.\n(fichier introuvable)\n" + absent.string());
  EXPECT_EQ(Log(), "Erreur ouverture fichier Tape... " + absent.string() + " (fichier introuvable)\r\n");
  Clear_Log();

  // Larger than any tape: refused before it is read.
  const auto huge = root_ / "enorme.cdt";
  Write_Bytes(huge, {0x5A, 0x58, 0x54, 0x61, 0x70, 0x65, 0x21, 0x1A, 0x01, 0x14});
  ASSERT_EQ(::truncate(huge.c_str(), 5'000'000'000LL), 0);
  EXPECT_EQ(File_Load_Tape(huge), 0);
  EXPECT_EQ(Log(), ">> Fichier refusé : " + huge.string() + " fait 5000000000 octets, plus que le plus grand fichier de "
                   "son type (" + std::to_string(Core_File_Largest(File_Kind_CDT)) + " octets)\r\n");
  EXPECT_EQ(Box_Texts().back(), "Fichier refusé : trop grand pour son type.\n" + huge.string());
  EXPECT_EQ(Mem_Category_Count(1), 0);

  // A signature that the front end finds but the core, wanting it at offset 0, refuses.
  Clear_Log();
  Write_Bytes(root_ / "vide.cdt", {'a', 'b', 'c', 0x5A, 0x58, 0x54, 0x61, 0x70, 0x65, 0x21, 0x1A, 0x01, 0x14});
  EXPECT_EQ(File_Load_Tape(root_ / "vide.cdt"), 0);
  EXPECT_NE(Log().find("Erreur conversion WAV/CDT WAV...\r\n"), std::string::npos);
  EXPECT_EQ(Box_Texts().back(), "Erreur conversion WAV/CDT WAV.");
  EXPECT_EQ(Mem_Category_Count(1), 0);
  EXPECT_EQ(Setting_File_Tape, "");
}

TEST_F(MediaLoaders, OverlongPathsAreRefusedNotCut) {
  std::string name(520, 'b');
  const auto path = root_ / (name.substr(0, 200)) / (name.substr(0, 200)) / (name.substr(0, 120) + ".cdt");
  EXPECT_EQ(File_Load_Tape(path), 0);
  EXPECT_EQ(Log(), "Chemin de fichier trop long (plus de 500 caractères) : " + path.string() + "\r\n");
  EXPECT_EQ(Box_Texts(), std::vector<std::string>{"Chemin de fichier trop long."});
}

TEST_F(MediaLoaders, TapeDialogStartsInTheTapeFolderThenTheLastOne) {
  const auto wav = root_ / "ailleurs" / "b.wav";
  Write_Bytes(wav, Square_Wav(1000));
  host::headless::Answer_File_Dialogs({wav, std::nullopt});
  EXPECT_EQ(File_Load_Tape({}), 1);
  EXPECT_EQ(Path_Last_Tape_Folder, root_ / "ailleurs");
  EXPECT_EQ(File_Load_Tape({}), 0);  // cancelled: 0 and no message
  auto dialogs = host::headless::File_Dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].spec.folder, Path_Tape_Folder);
  EXPECT_EQ(dialogs[1].spec.folder, root_ / "ailleurs");
  ASSERT_EQ(dialogs[0].spec.filters.size(), 1u);
  EXPECT_EQ(dialogs[0].spec.filters[0].description, "Tape file CDT/WAV");
  EXPECT_EQ(dialogs[0].spec.filters[0].patterns, (std::vector<std::string>{"*.cdt", "*.wav"}));
  EXPECT_TRUE(host::headless::Boxes().empty());
}

TEST_F(MediaLoaders, CartridgesLoadThroughTheCoreAndBadOnesAreRefused) {
  CPC_REQUIRE_TESTDATA(cpr, "roms/system_cartridge_6128plus_en.cpr");
  CartridgeInfo info{};
  EXPECT_EQ(File_Load_Cartridge(1, cpr, 1), 1);
  EXPECT_TRUE(Path_Last_CPR_Folder.empty());  // a given path leaves the dialog's folder
  Core_File_Get_Cartridge_Info(&info);
  EXPECT_EQ(info.Page_Count, 8u);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Mem_Category_Count(14), 0u) << "the file's buffer is freed";

  // Not a cartridge, and no file at all: refused with a line and a box each (both name a
  // missing file, said missing), and the loaded cartridge stays.
  std::vector<uint8_t> bytes(600, 'x');
  const auto text = root_ / "notes.cpr";
  Write_Bytes(text, bytes);
  const size_t boxes = Box_Texts().size();
  EXPECT_EQ(File_Load_Cartridge(1, text, 1), 0);
  EXPECT_EQ(File_Load_Cartridge(1, root_ / "absent.cpr", 1), 0);
  // The core's reason is said on the console too: its own queue is not shown in this
  // display mode.
  EXPECT_EQ(Log(), ">> Cartouche CPR refusée : ce n'est pas un fichier RIFF AMS!\r\nFichier CPR invalide...\r\n"
                   "Fichier CPR introuvable : " +
                       (root_ / "absent.cpr").string() + "\r\n");
  const auto shown = Box_Texts();
  ASSERT_EQ(shown.size(), boxes + 2);
  // The box gives the reason, as the console line does.
  EXPECT_EQ(shown[boxes], "Fichier CPR non valide.\nce n'est pas un fichier RIFF AMS!");
  EXPECT_EQ(shown[boxes + 1], "Fichier CPR introuvable.\n" + (root_ / "absent.cpr").string());
  Core_File_Get_Cartridge_Info(&info);
  EXPECT_EQ(info.Page_Count, 8u);

  // Through the dialog, which remembers the folder; unloading empties the pages.
  host::headless::Answer_File_Dialogs({cpr});
  EXPECT_EQ(File_Load_Cartridge(0, {}, 1), 1);
  EXPECT_EQ(Path_Last_CPR_Folder, cpr.parent_path());
  File_Unload_Cartridge();
  Core_File_Get_Cartridge_Info(&info);
  EXPECT_EQ(info.Page_Count, 0u);
}

TEST_F(MediaLoaders, SnapshotTakesOverTheMachineAndItsSettings) {
  CPC_REQUIRE_TESTDATA(sna, "media/cpc6128_v2.sna");
  const std::vector<uint8_t> bytes = testsupport::Read_File(sna);
  Setting_Modele = 0;
  Emu_State_Prepared.store(0);
  EXPECT_EQ(File_Load_Snapshot(2, sna), 1) << Log();
  EXPECT_EQ(Path_Last_Snapshot_Folder, sna.parent_path());  // every snapshot path sets it
  EXPECT_EQ(Snapshot_Last_File, sna.string());
  EXPECT_EQ(Emu_State_Prepared.load(), 1u) << "the next start keeps the snapshot's machine";
  EXPECT_EQ(Setting_Modele, bytes[109]) << "the settings follow the snapshot's model";
  EXPECT_EQ(Core_z80_Read_Register(21), bytes[35] | (bytes[36] << 8));
  EXPECT_EQ(Mem_Category_Count(13), 0) << "the file's buffer is released";
  // Mode 1 sets the machine up from the settings first, then takes the snapshot.
  Emu_State_Prepared.store(0);
  EXPECT_EQ(File_Load_Snapshot(1, sna), 1) << Log();
  EXPECT_EQ(Core_z80_Read_Register(21), bytes[35] | (bytes[36] << 8));
  EXPECT_EQ(Emu_State_Prepared.load(), 1u);
  Emu_State_Prepared.store(0);
}

TEST_F(MediaLoaders, SnapshotFailuresSayWhy) {
  CPC_REQUIRE_TESTDATA(sna, "media/cpc6128_v2.sna");
  EXPECT_EQ(File_Load_Snapshot(1, root_ / "absent.sna"), 0);
  EXPECT_EQ(Log(), "Erreur lors de l'ouverture du fichier SNA:" + (root_ / "absent.sna").string() + "\r\n");
  Clear_Log();
  const auto text = root_ / "notes.sna";
  Write_Bytes(text, std::vector<uint8_t>(300, 'x'));
  EXPECT_EQ(File_Load_Snapshot(2, text), 0);
  EXPECT_NE(Log().find("Fichier SNA invalide... " + text.string() + "\r\n"), std::string::npos) << Log();
  Clear_Log();
  std::vector<uint8_t> cut = testsupport::Read_File(sna);
  cut.resize(50000);
  const auto cut_path = root_ / "cut.sna";
  Write_Bytes(cut_path, cut);
  // The machine still stands on the snapshot loaded last: a refusal keeps its name.
  Snapshot_Last_File = "earlier.sna";
  EXPECT_EQ(File_Load_Snapshot(2, cut_path), 0);
  // Cut short, it is refused by the check of the whole file made before the machine stops.
  EXPECT_NE(Log().find("Fichier SNA invalide... " + cut_path.string() + "\r\n"), std::string::npos) << Log();
  EXPECT_EQ(Snapshot_Last_File, "earlier.sna");
  Snapshot_Last_File.clear();
  EXPECT_EQ(Mem_Category_Count(13), 0);
}

}  // namespace
