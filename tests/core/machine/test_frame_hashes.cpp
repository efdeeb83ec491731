// The machine's pictures and sound, pinned: each row runs a model from power-on with
// its medium and typed text and must end on the very frame and the very samples it
// ended on when the row was recorded. A change to the machine step that is meant to
// keep the behaviour (a faster step, a moved file) keeps every row.
#include "tests/core/machine/frame_hash_fixture.h"
#include "tests/support/media_kept.h"
#include "tests/support/rom_slots_kept.h"

namespace {

using framehash::Medium;
using framehash::Row;

// Typed texts: "\n" is Return, "\f1" / "\f2" answer the Plus start menu.
const Row Rows[] = {
    // The classic CRTC types: BASIC scrolling a print loop, mode 0 with a flashing
    // border, mode 2 with a flashing ink and a note, type 4 scrolling.
    {"Cpc6128_Crtc0_PrintLoop", "6128", 0, Medium::None, nullptr, "10 PRINT \"HELLO \";:GOTO 10\\nRUN\\n", 400, 0, 1,
     "HELLO HELLO", 0x1A96CD6DFBA3909Bull, 0xB50B88CE3CA5D7C3ull},
    {"Cpc6128_Crtc1_Mode0Border", "6128", 1, Medium::None, nullptr, "MODE 0:BORDER 6,18:PEN 5:?\"CPC\"\\n", 330, 0, 0,
     "CPC", 0x18D06CB8A2B27C73ull, 0x5C9F40796BE25533ull},
    {"Cpc6128_Crtc2_Mode2InkSound", "6128", 2, Medium::None, nullptr, "MODE 2:INK 1,24,6:SOUND 1,200,300,15\\n", 340, 0,
     1, "Ready", 0x17593EA66A56B802ull, 0x1E362F367D8416A3ull},
    {"Cpc6128_Crtc4_PrintLoop", "6128", 4, Medium::None, nullptr, "10 PRINT \"HELLO \";:GOTO 10\\nRUN\\n", 400, 0, 0,
     "HELLO HELLO", 0x206D65DC0265D243ull, 0x5F4E3FA5C292BD33ull},
    // Green monitor.
    {"Cpc6128_Crtc0_Green", "6128", 0, Medium::None, nullptr, "BORDER 9:?\"GREEN\"\\n", 250, 1, 0, "GREEN",
     0x420690AB8FFF71E3ull, 0x0470939ABC0D7233ull},
    // The Plus: the cartridge's game title (sprites, the 4096-colour palette, raster
    // interrupts), BASIC on a green monitor, a program playing sound DMA under a sprite,
    // and the console at its start menu.
    {"Plus6128_GameTitle", "6128plus", -1, Medium::None, nullptr, "\\f2", 400, 0, 1, nullptr, 0xF4A315C34C964703ull,
     0x26F6DB3934B1FFD3ull},
    {"Plus6128_Basic_Green", "6128plus", -1, Medium::None, nullptr, "\\f1", 250, 1, 0, "Ready", 0xCD200406A6A42EA3ull,
     0xCB71A4E315CF9533ull},
    {"Plus6128_DmaSprite", "6128plus", -1, Medium::Dma_Program, nullptr, "", 150, 0, 0, nullptr, 0xC4A9B6177AD98503ull,
     0x46EEE243FAD26393ull},
    {"Gx4000_Menu", "gx4000", -1, Medium::None, nullptr, "", 200, 0, 0, "Burnin", 0x53CF3E0798D89983ull,
     0x507F5E213C63DD33ull},
    // Media: a game loaded from disk up to its title, the same game's tape being read,
    // snapshots of a music player and of a game.
    {"Cpc6128_DiskLoad", "6128", 0, Medium::Disk, "media/kfguns.dsk", "RUN\"KFGUNS\\n", 800, 0, 0, nullptr,
     0xBE0C2EEAA2E591A3ull, 0x6D34826DC774E62Full},
    {"Cpc6128_TapeLoad", "6128", 0, Medium::Tape, "media/kfguns.cdt", "RUN\"\\n\\n", 600, 0, 0, "Loading",
     0xA25AB1B08A390993ull, 0xFFD72F081F26676Bull},
    {"Cpc6128_AyMusicSnapshot", "6128", 0, Medium::Snapshot, "media/psg/harmless_grenade_fap.sna", "", 200, 0, 1,
     nullptr, 0x57F4DA6B7D59F163ull, 0xA018631C9E24F2F3ull},
    {"Cpc6128_GameSnapshot", "6128", 0, Medium::Snapshot, "media/cpcrogue.sna", "", 120, 0, 0, nullptr,
     0xA258D1D040E95D1Full, 0x3DFBC30403E97B53ull},
};

class FrameHashes : public ::testing::TestWithParam<Row> {
  testsupport::Rom_Slots_Kept slots_;
  testsupport::Media_Kept media_;
};

TEST_P(FrameHashes, RunEndsOnTheRecordedFrameAndSound) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(amsdos, "roms/amsdos_plus.rom");
  CPC_REQUIRE_TESTDATA(cartridge, "roms/system_cartridge_6128plus_en.cpr");
  const Row& row = GetParam();
  if (row.file != nullptr) {
    CPC_REQUIRE_TESTDATA(medium, row.file);
  }
  framehash::Check(row);
}

INSTANTIATE_TEST_SUITE_P(Rows, FrameHashes, ::testing::ValuesIn(Rows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
