// A 6128 (or 6128 Plus) at work for the state-image tests: the disc ROM in slot 7, a
// disk in drive A, a tape playing with the cassette motor on, and the firmware reading
// the disk's catalogue. Also the measures that two runs of the machine must agree on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/chips/memory.h"
#include "core/chips/monitor.h"
#include "core/chips/psg.h"
#include "core/media/tape.h"
#include "core/z80/z80.h"
#include "tests/core/machine/disk_machine_fixture.h"
#include "tests/core/machine/machine_fixture.h"
#include "tests/core/machine/plus_fixture.h"

namespace statetest {

inline constexpr const char* Disk_File = "media/kfguns.dsk";
inline constexpr const char* Tape_File = "media/kfguns.cdt";

inline uint64_t Hash(const void* data, size_t size, uint64_t h = 1469598103934665603ull) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Puts the disk into drive A and the tape into the deck with PLAY pressed.
inline void Insert_Media() {
  const std::vector<uint8_t> dsk = testsupport::Read_File(testsupport::TestData_Path(Disk_File));
  static DiskInfo disk_info;
  ASSERT_EQ(Core_Disk_Load_DSK_File(diskmachine::Request(0, dsk, u"kfguns.dsk"), &disk_info), 1);
  const std::vector<uint8_t> cdt = testsupport::Read_File(testsupport::TestData_Path(Tape_File));
  static TapeLoadRequest request;
  static TapeInfo tape_info;
  request = TapeLoadRequest{};
  std::memcpy(request.File_Name, u"kfguns.cdt", sizeof u"kfguns.cdt");
  request.File_Bytes = cdt.data();
  request.File_Size = static_cast<uint32_t>(cdt.size());
  ASSERT_TRUE(Core_Tape_Load_CDT_File(&request, &tape_info));
  Core_Tape_Init_PLAY(1);
  Core_Tape_PLAY_ON();
}

// A fresh machine of the same model with the same ROMs (no media: taken out before the
// start-up, which clears the block counters their release goes by).
inline bool Fresh_Machine(bool plus) {
  Core_Disk_Eject(0);
  Core_Disk_Eject(1);
  Core_Tape_Eject();
  // The 6128 Plus takes its firmware, BASIC and disc ROM from the system cartridge.
  if (plus) return plustest::Boot_Plus(4);
  const std::vector<uint8_t> amsdos = diskmachine::Amsdos_From_Cartridge();
  if (amsdos.size() != 16384) return false;
  if (!machinetest::Boot("roms/os6128_en.rom", "roms/basic11_en.rom", 2, 0)) return false;
  Core_Load_EXT_ROM(amsdos.data(), 7);
  Core_Hard_Reset();
  return true;
}

// The Plus start menu answered with f1 (BASIC) or f2 (the cartridge's game).
inline void Leave_Plus_Menu(char key) {
  ASSERT_GT(machinetest::Run_Until_Screen_Shows({"f1 Amstrad BASIC"}, 5.0), 0.0) << testsupport::Screen_Text();
  cpcdriver::Run_Frames(25);  // the menu is printed before it reads the keyboard
  machinetest::Type(std::string(1, key));
}

// The machine at work: booted, media in, the cassette motor switched on through the
// PPI (the firmware's keyboard scan keeps that bit), and CAT typed so that the disk
// turns while the tape moves.
inline void Machine_At_Work(bool plus) {
  ASSERT_TRUE(Fresh_Machine(plus));
  if (plus) Leave_Plus_Menu(cpcdriver::Key_F1);
  ASSERT_GT(machinetest::Run_Until_Screen_Shows({"Ready"}, 5.0), 0.0) << testsupport::Screen_Text();
  Insert_Media();
  PPIRegisterRecord ppi{};
  Core_PPI_Read_Internal_Value(&ppi);
  Core_PPI_Write_Register(2, static_cast<uint8_t>(((ppi.Port_C_High << 4) | ppi.Port_C_Low) | 0x10));
  machinetest::Type("CAT\n");
  cpcdriver::Run_Frames(3);
}

// What a run leaves behind: the picture, the sound written during the run, RAM, and
// how far the counters, the processor, the tape and the drive moved.
struct RunMeasures {
  uint64_t frame = 0, sound = 0, ram = 0, psg = 0;
  uint64_t microseconds = 0, cycles = 0, interrupts = 0, frames = 0;
  uint16_t pc = 0, sp = 0;
  uint32_t tape_position = 0;
  uint8_t fdc_status[5] = {};
  bool operator==(const RunMeasures& o) const {
    return frame == o.frame && sound == o.sound && ram == o.ram && psg == o.psg && microseconds == o.microseconds &&
           cycles == o.cycles && interrupts == o.interrupts && frames == o.frames && pc == o.pc && sp == o.sp &&
           tape_position == o.tape_position && std::memcmp(fdc_status, o.fdc_status, 5) == 0;
  }
};

inline void PrintTo(const RunMeasures& m, std::ostream* os) {
  *os << "{frame " << m.frame << ", sound " << m.sound << ", ram " << m.ram << ", psg " << m.psg << ", us " << m.microseconds
      << ", cycles " << m.cycles << ", ints " << m.interrupts << ", frames " << m.frames << ", pc " << m.pc
      << ", sp " << m.sp << ", tape " << m.tape_position << "}";
}

// Runs `ticks` ticks and measures them. The sound ring must not wrap meanwhile (a frame
// of four bytes every 8 us: 131 ms fill the ring).
inline RunMeasures Run_And_Measure(uint64_t ticks) {
  RunMeasures m;
  const uint32_t sound_start = PSG_Ring_Write_Cursors[0];
  const uint64_t us = Core_Get_Counter_1Mhz(), cycles = Core_Get_Counter_CPU();
  const uint64_t ints = Core_Get_Counter_Period_Interruption(), frames = Core_Get_Counter_Frame_Per_Second();
  machinetest::Ticker t;
  t.Ticks(ticks);
  EXPECT_EQ(t.unknown, 0);
  m.frame = Hash(Frame_Buffer, sizeof Frame_Buffer);
  const uint32_t sound_end = PSG_Ring_Write_Cursors[0];
  EXPECT_NE(sound_start, sound_end) << "the run wrote sound";
  uint64_t h = Hash(nullptr, 0);
  for (uint32_t voice = 0; voice < 3; ++voice) {
    for (uint32_t i = sound_start; i != sound_end; i = (i + 1) % PSG_Ring_Size) h = Hash(&PSG_Rings[voice][i], 1, h);
  }
  m.sound = h;
  m.ram = Hash(EmulatedMemory.Extension_RAM[0], RAM_Bank_Size, Hash(EmulatedMemory.Base_RAM, RAM_Bank_Size));
  PSGRegisterRecord psg{};
  Core_PSG_Read_Internal_Value(&psg);
  m.psg = Hash(&psg, sizeof psg);
  m.microseconds = Core_Get_Counter_1Mhz() - us;
  m.cycles = Core_Get_Counter_CPU() - cycles;
  m.interrupts = Core_Get_Counter_Period_Interruption() - ints;
  m.frames = Core_Get_Counter_Frame_Per_Second() - frames;
  m.pc = Core_z80_Read_Register(21);
  m.sp = Core_z80_Read_Register(20);
  m.tape_position = Tape_Deck.Position;
  static FDCInternalValues fdc;
  Core_FDC_Read_Internal_Value(&fdc);
  std::memcpy(m.fdc_status, fdc.Status, 5);
  return m;
}

}  // namespace statetest
