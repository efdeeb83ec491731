// Fuzz entry point: SNA snapshots, checked and loaded. A file the loader refuses must
// leave the whole machine as it was; a file it takes must leave a machine that runs.
// Run after the other readers by the plain driver: a loaded snapshot replaces the
// drives' and the deck's media.
#include <cstring>
#include <vector>

#include "core/Core.h"
#include "core/chips/gate_array.h"
#include "core/chips/memory.h"
#include "core/chips/monitor.h"
#include "core/config.h"
#include "core/disk/raw_tracks.h"
#include "core/media/tape.h"
#include "tests/fuzz/builders.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

uint64_t Machine_State() {
  uint64_t h = fuzz::Hash_Wide(EmulatedMemory.Base_RAM, sizeof EmulatedMemory.Base_RAM);
  h = fuzz::Hash_Wide(EmulatedMemory.Extension_RAM, 8 * RAM_Bank_Size, h);
  h = fuzz::Hash(EmulatedMemory.ASIC_Page, sizeof EmulatedMemory.ASIC_Page, h);
  Z80RegisterRecord z{};
  Core_z80_Read_Internal_Value(&z);
  h = fuzz::Hash(&z, sizeof z, h);
  CRTCRegisterRecord crtc{};
  Core_CRTC_Read_Internal_Value(&crtc);
  h = fuzz::Hash(&crtc, sizeof crtc, h);
  PSGRegisterRecord psg{};
  Core_PSG_Read_Internal_Value(&psg);
  h = fuzz::Hash(&psg, sizeof psg, h);
  GateArrayInfo ga{};
  Core_GA_Read_Internal_Value(&ga);
  h = fuzz::Hash(&ga, sizeof ga, h);
  CoreInitParams config{};
  Core_Read_General_Data(&config);
  h = fuzz::Hash(&config, sizeof config, h);
  for (uint32_t d = 0; d < 2; ++d) {
    h = fuzz::Hash(&Disk_Geometry.Drive_Image[d], sizeof(void*), h);
    h = fuzz::Hash(&Disk_Geometry.Drive_Image_Size[d], 4, h);
  }
  h = fuzz::Hash(&Tape_Deck.Tape_Image_Size, 4, h);
  return fuzz::Hash_Wide(Frame_Back_Buffer, sizeof Frame_Back_Buffer, h);
}

// The machine the files are loaded into: a 6128 at power-on running from a lower ROM
// that loops, with no media (taken out first: the start-up clears the block counters
// that their release goes by).
void Put_Machine() {
  Core_Disk_Eject(0);
  Core_Disk_Eject(1);
  Core_Tape_Eject();
  Core_File_Unload_Cartridge();
  static std::vector<uint8_t> rom(16384, 0x00);
  rom[0] = 0x18;
  rom[1] = 0xFE;
  CoreInitParams p{};
  p.Machine_Type = 2;
  p.Drive_Interface_Active = 1;
  p.Floppy_B_State = 1;
  Core_Initialize_Emulator(&p, nullptr);
  Core_Load_ROM(rom.data(), rom.data());
}

}  // namespace

namespace fuzz {

std::vector<Seed> Built_SNA() {
  Setup_Core();
  Put_Machine();
  uint8_t done = 0, frame = 0;
  uint16_t unknown = 0;
  for (int i = 0; i < 16 * 5000; ++i) Core_Execute_Emulation(&done, &frame, &unknown);
  std::vector<Seed> seeds;
  std::vector<uint8_t> plain(Core_File_Write_SNA(nullptr, 0));
  Check(Core_File_Write_SNA(plain.data(), static_cast<uint32_t>(plain.size())) == plain.size(), "a snapshot is written");
  seeds.push_back({"written_6128.sna", plain});
  // With a disk in drive A and a tape in the deck.
  const std::vector<uint8_t> dsk = Small_DSK();
  static DiskLoadRequest request;
  request = DiskLoadRequest{};
  request.File_Bytes = dsk.data();
  request.File_Size = static_cast<uint32_t>(dsk.size());
  DiskInfo info;
  Check(Core_Disk_Load_DSK_File(&request, &info) == 1, "the small disk loads");
  // The quick tape: a loaded snapshot's tape is analysed again, and so is each snapshot
  // written back.
  const std::vector<uint8_t> wav = Quick_WAV();
  static TapeLoadRequest tape;
  tape = TapeLoadRequest{};
  tape.File_Bytes = wav.data();
  tape.File_Size = static_cast<uint32_t>(wav.size());
  TapeInfo tape_info;
  Check(Core_Tape_Load_WAV_File(&tape, &tape_info), "the small tape loads");
  std::vector<uint8_t> with_media(Core_File_Write_SNA(nullptr, 0));
  Check(Core_File_Write_SNA(with_media.data(), static_cast<uint32_t>(with_media.size())) == with_media.size(),
        "a snapshot with media is written");
  seeds.push_back({"written_6128_media.sna", std::move(with_media)});
  // A file of MEM chunks, version 3.
  std::vector<uint8_t> chunked(256, 0);
  std::memcpy(chunked.data(), "MV - SNA", 8);
  chunked[16] = 3;
  chunked[109] = 2;
  for (const char* id : {"MEM0", "MEM1"}) {
    // 256 runs of 255 bytes, one coded 0xE5, one plain byte, a last run of 254: 64 KB.
    std::vector<uint8_t> data;
    for (int run = 0; run < 256; ++run) data.insert(data.end(), {0xE5, 0xFF, static_cast<uint8_t>(run)});
    data.insert(data.end(), {0xE5, 0x00, 0x12, 0xE5, 0xFE, 0x07});
    chunked.insert(chunked.end(), id, id + 4);
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) chunked.push_back(static_cast<uint8_t>(n >> (8 * i)));
    chunked.insert(chunked.end(), data.begin(), data.end());
  }
  seeds.push_back({"chunks_v3.sna", std::move(chunked)});
  // A 6128 Plus running a small cartridge: version 3 with the "CPC+" chunk, and the
  // cartridge in the private chunk.
  Core_Disk_Eject(0);
  Core_Tape_Eject();
  CoreInitParams plus{};
  plus.Machine_Type = 4;
  plus.CRTC_Type = 3;
  plus.Drive_Interface_Active = 1;
  Core_Initialize_Emulator(&plus, nullptr);
  const std::vector<uint8_t> cpr = Small_CPR();
  Check(Core_File_Load_CPR_Cartridge(cpr.data(), static_cast<uint32_t>(cpr.size()), 1), "the small cartridge loads");
  Core_Hard_Reset();
  for (int i = 0; i < 16 * 5000; ++i) Core_Execute_Emulation(&done, &frame, &unknown);
  std::vector<uint8_t> plus_file(Core_File_Write_SNA(nullptr, 0));
  Check(Core_File_Write_SNA(plus_file.data(), static_cast<uint32_t>(plus_file.size())) == plus_file.size(),
        "a Plus snapshot is written");
  seeds.push_back({"written_6128plus.sna", std::move(plus_file)});
  Put_Machine();
  return seeds;
}

}  // namespace fuzz

namespace {

// The reference machine's state, taken once each time the machine is put back: a refused
// file leaves it as it was, so it holds from one input to the next.
uint64_t Reference_State = 0;

void Put_Reference_Machine() {
  Put_Machine();
  Reference_State = Machine_State();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Setup_Core();
  static bool placed = false;
  if (!placed) {
    Put_Reference_Machine();
    placed = true;
  }
  if (size > 0xFFFFFFFFu) return 0;
  const uint32_t length = static_cast<uint32_t>(size);
  const uint8_t kind = Core_File_Check_SNA(data, length);
  fuzz::Check(kind <= 2, "the snapshot check answers 0, 1 or 2");
  if (Core_File_Load_SNA(data, length, 1) != 1) {
    fuzz::Check(Machine_State() == Reference_State, "a refused snapshot changes nothing");
  } else {
    ++fuzz::Reached.Accepted;
    fuzz::Check(kind != 0, "a loaded snapshot is one by the check");
    // Whatever the file held, the machine runs on it: 25 us (a few instructions, every
    // chip's counters stepping), twenty-three scan lines on the long path, which one input
    // in 64 takes under libFuzzer (it costs sixty short ones), drawn from every byte (a
    // mutation keeps the ends Input_Hash reads).
    uint8_t done = 0, frame = 0;
    uint16_t unknown = 0;
    const int ticks = fuzz::Takes_Long_Path(fuzz::Hash_Wide(data, size), 4) ? 16 * 1500 : 16 * 25;
    for (int i = 0; i < ticks; ++i) Core_Execute_Emulation(&done, &frame, &unknown);
    static std::vector<uint8_t> again;
    again.assign(Core_File_Write_SNA(nullptr, 0), 0);
    fuzz::Check(!again.empty() && Core_File_Write_SNA(again.data(), static_cast<uint32_t>(again.size())) == again.size(),
                "a loaded machine writes its snapshot");
    fuzz::Check(Core_File_Load_SNA(again.data(), static_cast<uint32_t>(again.size()), 1) == 1,
                "the machine's own snapshot loads back");
    // Back to the reference machine for the next input.
    Put_Reference_Machine();
  }
  fuzz::Drain_Console();
  return 0;
}
