// Whole runs of the machine reduced to two numbers: a hash of the last frame buffer and
// a hash of every sound sample written during the run (the three voices, the mix and
// the tape's level ring, in the order they were written). A row names the model, its
// CRTC type, what is in the machine and what is typed, and how many frames it runs; its
// two hashes were recorded from a run of the machine and must never change unless the
// machine's behaviour is meant to.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/chips/monitor.h"
#include "core/chips/psg.h"
#include "core/media/tape.h"
#include "tests/core/machine/machine_fixture.h"
#include "tests/core/machine/plus_fixture.h"
#include "tests/support/screen_text.h"
#include "tests/support/testdata.h"
#include "tools/cpc_driver.h"

namespace framehash {

enum class Medium { None, Disk, Tape, Snapshot, Dma_Program, Sprite_Program, Short_Sync_Program };

struct Row {
  const char* name;
  const char* model;  // a cpc-run model name
  int crtc;           // -1: the model's own type
  Medium medium;
  const char* file;  // the medium's file below the test data folder
  const char* text;  // typed once the firmware reads the whole keyboard ("" none)
  uint32_t frames;
  uint8_t monitor;    // Monitor_Type: 0 colour, 1 green
  uint8_t voice_mix;  // 1: the PSG also fills the mix ring
  const char* shows;  // a text the screen holds at the end, or nullptr
  uint64_t frame_hash;
  uint64_t sound_hash;
};

inline std::ostream& operator<<(std::ostream& os, const Row& r) { return os << r.name; }

inline uint64_t Fnv(const uint8_t* p, size_t n, uint64_t h) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}
constexpr uint64_t Fnv_Start = 1469598103934665603ull;

// The machine image and both frame buffers.
inline uint64_t Machine_Hash() {
  std::vector<uint8_t> image(Core_Get_Internal_Data_Size());
  Core_Get_Internal_Data(image.data(), static_cast<uint32_t>(image.size()), 0);
  uint64_t h = Fnv(image.data(), image.size(), Fnv_Start);
  h = Fnv(reinterpret_cast<const uint8_t*>(Frame_Back_Buffer), sizeof Frame_Back_Buffer, h);
  return Fnv(reinterpret_cast<const uint8_t*>(Frame_Buffer), sizeof Frame_Buffer, h);
}

// Slice lengths that start and end inside a microsecond or a byte, whole microseconds
// and long runs.
constexpr uint32_t Mixed_Slice_Lengths[] = {1, 3, 8, 16, 17, 64, 1000, 5, 7, 40000};

// Runs `ticks` ticks in slices of Mixed_Slice_Lengths in turn: the frames that ended, or
// nothing where a slice ran no tick.
inline std::optional<uint64_t> Run_In_Mixed_Slices(uint64_t ticks) {
  constexpr size_t Count = sizeof Mixed_Slice_Lengths / sizeof Mixed_Slice_Lengths[0];
  uint8_t done = 0, frame = 0;
  uint16_t unknown = 0;
  uint64_t run = 0, frames = 0;
  for (size_t k = 0; run < ticks; ++k) {
    const uint64_t want = std::min<uint64_t>(Mixed_Slice_Lengths[k % Count], ticks - run);
    const uint32_t ran = Core_Execute_Slice(static_cast<uint32_t>(want), &done, &frame, &unknown);
    if (ran == 0) return std::nullopt;
    frames += frame;
    run += ran;
  }
  return frames;
}

// Follows the rings' write cursors and hashes every byte written since the last look.
// Looked at once per frame: a frame writes 10 KB of the 64 KB PSG rings and 1.25 KB of
// the 4 KB tape ring, so neither can wrap between two looks.
class SoundTap {
 public:
  SoundTap() {
    for (uint32_t r = 0; r < PSG_Ring_Count; ++r) psg_[r] = PSG_Ring_Write_Cursors[r];
    tape_ = Tape_Deck.Tape_Level_Ring_Index.load();
  }
  void Look() {
    for (uint32_t r = 0; r < PSG_Ring_Count; ++r) {
      const uint32_t end = PSG_Ring_Write_Cursors[r];
      for (uint32_t i = psg_[r]; i != end; i = (i + 1) % PSG_Ring_Size) hash_ = Fnv(&PSG_Rings[r][i], 1, hash_);
      psg_[r] = end;
    }
    const uint32_t end = Tape_Deck.Tape_Level_Ring_Index.load();
    for (uint32_t i = tape_; i != end; i = (i + 1) & Tape_Level_Ring_Mask) hash_ = Fnv(&Tape_Level_Ring[i], 1, hash_);
    tape_ = end;
  }
  uint64_t Hash() const { return hash_; }

 private:
  uint32_t psg_[PSG_Ring_Count];
  uint32_t tape_;
  uint64_t hash_ = Fnv_Start;
};

inline bool Load_Medium(const Row& row) {
  if (row.medium == Medium::None || row.medium == Medium::Dma_Program || row.medium == Medium::Sprite_Program ||
      row.medium == Medium::Short_Sync_Program) {
    return true;
  }
  static std::vector<uint8_t> bytes;  // the core may keep pointing into it
  bytes = testsupport::Read_File(testsupport::TestData_Path(row.file));
  if (bytes.empty()) return false;
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  if (row.medium == Medium::Disk) {
    static DiskLoadRequest request;
    static DiskInfo info;
    request = DiskLoadRequest{};
    request.File_Bytes = bytes.data();
    request.File_Size = size;
    return Core_Disk_Load_DSK_File(&request, &info) == 1;
  }
  if (row.medium == Medium::Tape) {
    static TapeLoadRequest request;
    static TapeInfo info;
    request = TapeLoadRequest{};
    request.File_Bytes = bytes.data();
    request.File_Size = size;
    if (!Core_Tape_Load_CDT_File(&request, &info)) return false;
    Core_Tape_Init_PLAY(1);
    Core_Tape_PLAY_ON();
    return true;
  }
  return Core_File_Load_SNA(bytes.data(), size, 1) == 1;
}

// The machine of a row at power-on with its ROMs, as cpc-run sets it up: a Plus from
// the system cartridge, a classic machine from the 6128 firmware and BASIC, with the
// disc ROM in slot 7 when a disk is in (without it the firmware reads the cassette).
inline bool Start(const Row& row) {
  const cpcdriver::Model* model = cpcdriver::Find_Model(row.model);
  if (model == nullptr) return false;
  // A row must not depend on the rows run before it in the same process: the monitor
  // and the tape deck keep part of their state through a machine reset (the deck its
  // sample clock and the phase of its level ring), so they start as just switched on,
  // and the media, cartridge and ROMs an earlier row put in go first.
  Monitor_Construct(&Monitor);
  Core_Disk_Eject(0);
  Core_Disk_Eject(1);
  Core_Tape_Eject();
  Tape_Static_Init(&Tape_Deck);
  Core_File_Unload_Cartridge();
  Core_Unload_ROM();
  Core_Unload_EXT_ROM(7);
  if (row.medium == Medium::Dma_Program) return plustest::Start_Plus_With_Program(plustest::Dma_And_Sprite_Program());
  if (row.medium == Medium::Sprite_Program) return plustest::Start_Plus_With_Program(plustest::Moving_Sprites_Program());
  if (row.medium == Medium::Short_Sync_Program) return plustest::Start_Plus_With_Program(plustest::Short_Sync_Program());
  CoreInitParams p = cpcdriver::Make_Params(*model, row.crtc);
  p.Monitor_Type = row.monitor;
  p.Voice_Mix = row.voice_mix;
  Core_Initialize_Emulator(&p, nullptr);
  if (p.CRTC_Type == 3) {
    const std::vector<uint8_t> cpr =
        testsupport::Read_File(testsupport::TestData_Path("roms/system_cartridge_6128plus_en.cpr"));
    if (!Core_File_Load_CPR_Cartridge(cpr.data(), static_cast<uint32_t>(cpr.size()), 1)) return false;
    Core_Hard_Reset();
    return Load_Medium(row);
  }
  const std::vector<uint8_t> os = testsupport::Read_File(testsupport::TestData_Path("roms/os6128_en.rom"));
  const std::vector<uint8_t> basic = testsupport::Read_File(testsupport::TestData_Path("roms/basic11_en.rom"));
  if (os.size() != 16384 || basic.size() != 16384) return false;
  Core_Load_ROM(os.data(), basic.data());
  if (row.medium == Medium::Disk) {
    const std::vector<uint8_t> amsdos = testsupport::Read_File(testsupport::TestData_Path("roms/amsdos_plus.rom"));
    if (amsdos.size() != 16384) return false;
    Core_Load_EXT_ROM(amsdos.data(), 7);
  }
  return Load_Medium(row);
}

struct Result {
  uint64_t frames = 0;
  uint64_t frame_hash = 0;
  uint64_t sound_hash = 0;
};

// Runs the row's frames, typing its text once the firmware reads the whole keyboard.
inline Result Run(const Row& row) {
  cpcdriver::Typist typist;
  const std::string text = cpcdriver::Unescape(row.text);
  bool typing = text.empty();
  SoundTap tap;
  const cpcdriver::RunStats stats = cpcdriver::Run_Frames(row.frames, [&] {
    tap.Look();
    if (!typing && Core_Key_Read_Keyboard()) {
      typist.Start(text);
      typing = true;
    }
    typist.On_Frame();
  });
  Result r;
  r.frames = stats.Frames;
  r.frame_hash = Fnv(reinterpret_cast<const uint8_t*>(Frame_Buffer), sizeof Frame_Buffer, Fnv_Start);
  r.sound_hash = tap.Hash();
  return r;
}

// Checks a row; on a difference, prints the row's hashes as the table writes them.
inline void Check(const Row& row) {
  ASSERT_TRUE(Start(row)) << "machine or medium refused";
  const Result r = Run(row);
  ASSERT_EQ(r.frames, row.frames) << "the monitor ended fewer frames than asked";
  if (row.shows != nullptr) {
    EXPECT_TRUE(testsupport::Screen_Contains(row.shows)) << testsupport::Screen_Text();
  }
  char recorded[96];
  std::snprintf(recorded, sizeof recorded, "0x%016llXull, 0x%016llXull", static_cast<unsigned long long>(r.frame_hash),
                static_cast<unsigned long long>(r.sound_hash));
  EXPECT_EQ(r.frame_hash, row.frame_hash) << "picture changed; this run: " << recorded;
  EXPECT_EQ(r.sound_hash, row.sound_hash) << "sound changed; this run: " << recorded;
}

}  // namespace framehash
