// A classic model on the ASIC's CRTC, with no cartridge in any port: the machine step of
// the ASIC reads the model's own lower ROM at #0000 and its upper ROMs from their slots,
// as the debugger's memory pointer says it does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/chips/memory.h"
#include "core/z80/z80.h"
#include "tests/core/machine/machine_fixture.h"
#include "tests/support/rom_slots_kept.h"

namespace {

using machinetest::Ticker;

struct Machine {
  const char* name;
  uint8_t model, crtc;
};

void PrintTo(const Machine& m, std::ostream* os) { *os << m.name; }

class CrtcThreeOnClassic : public testing::TestWithParam<Machine> {
 protected:
  void SetUp() override { Core_File_Unload_Cartridge(); }
  testsupport::Rom_Slots_Kept roms_;
};

// The program in the lower ROM copies, with both ROMs enabled as the reset leaves them,
// #0000-#3FFF into the RAM at #4000 and #C000-#FFFF into the RAM at #8000, then waits.
// Every byte of either ROM is distinct from its neighbours, so a read from elsewhere
// (RAM, a cartridge page, another slot) shows.
TEST_P(CrtcThreeOnClassic, TheZ80ReadsWhatTheMemoryPointerShows) {
  const Machine m = GetParam();
  const std::vector<uint8_t> code = {
      0x21, 0x00, 0x00, 0x11, 0x00, 0x40, 0x01, 0x00, 0x40, 0xED, 0xB0,  // LD HL,0 ; LD DE,#4000 ; LD BC,#4000 ; LDIR
      0x21, 0x00, 0xC0, 0x11, 0x00, 0x80, 0x01, 0x00, 0x40, 0xED, 0xB0,  // LD HL,#C000 ; LD DE,#8000 ; ... ; LDIR
      0x18, 0xFE,                                                        // JR $
  };
  std::vector<uint8_t> lower(16384), upper(16384);
  for (size_t i = 0; i < lower.size(); ++i) {
    lower[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    upper[i] = static_cast<uint8_t>(i * 13 + (i >> 8) + 0x55);
  }
  std::copy(code.begin(), code.end(), lower.begin());
  cpcdriver::Model model{"test", m.model, m.crtc};
  const CoreInitParams p = cpcdriver::Make_Params(model, m.crtc);
  Core_Initialize_Emulator(&p, nullptr);
  Core_Load_ROM(lower.data(), upper.data());
  Core_Hard_Reset();
  Ticker t;
  ASSERT_TRUE(t.Run_To_PC(static_cast<uint16_t>(code.size() - 2), 4000000));
  const uint8_t* ram = EmulatedMemory.Base_RAM;
  for (uint32_t a = 0; a < 0x4000; ++a) {
    ASSERT_EQ(ram[0x4000 + a], *Core_GA_Get_Current_Memory_Address(static_cast<uint16_t>(a))) << std::hex << a;
    ASSERT_EQ(ram[0x4000 + a], lower[a]) << std::hex << a;
    ASSERT_EQ(ram[0x8000 + a], *Core_GA_Get_Current_Memory_Address(static_cast<uint16_t>(0xC000 + a))) << std::hex << a;
    ASSERT_EQ(ram[0x8000 + a], upper[a]) << std::hex << a;
  }
}

// Upper ROM n selected, then #C000-#FFFF copied to the RAM at #8000: on the ASIC's CRTC
// the model sees the slot it sees on CRTC 0, for its disc ROM (slot 7, answered only
// with a disc interface), an expansion ROM loaded, and one no slot holds.
TEST_P(CrtcThreeOnClassic, UpperRomSelectsGiveWhatCrtcZeroGives) {
  const Machine m = GetParam();
  std::vector<uint8_t> slot7(16384), slot5(16384), basic(16384);
  for (size_t i = 0; i < 16384; ++i) {
    slot7[i] = static_cast<uint8_t>(i * 5 + 1);
    slot5[i] = static_cast<uint8_t>(i * 11 + 2);
    basic[i] = static_cast<uint8_t>(i * 3 + 7);
  }
  for (const uint8_t n : {7, 5, 9}) {
    SCOPED_TRACE("ROM " + std::to_string(n));
    std::vector<uint8_t> seen[2];
    const uint8_t crtcs[2] = {0, m.crtc};
    for (int i = 0; i < 2; ++i) {
      const uint8_t crtc = crtcs[i];
      const std::vector<uint8_t> code = {
          0x01, 0x00, 0xDF, 0x3E, n, 0xED, 0x79,                             // LD BC,#DF00 ; LD A,n ; OUT (C),A
          0x21, 0x00, 0xC0, 0x11, 0x00, 0x80, 0x01, 0x00, 0x40, 0xED, 0xB0,  // copy #C000-#FFFF to #8000
          0x18, 0xFE,                                                        // JR $
      };
      cpcdriver::Model model{"test", m.model, crtc};
      const CoreInitParams p = cpcdriver::Make_Params(model, crtc);
      Core_Initialize_Emulator(&p, nullptr);
      Core_Load_ROM(cpcdriver::Pad_ROM(code).data(), basic.data());
      Core_Load_EXT_ROM(slot7.data(), 7);
      Core_Load_EXT_ROM(slot5.data(), 5);
      Core_Hard_Reset();
      Ticker t;
      ASSERT_TRUE(t.Run_To_PC(static_cast<uint16_t>(code.size() - 2), 4000000));
      seen[i].assign(EmulatedMemory.Base_RAM + 0x8000, EmulatedMemory.Base_RAM + 0xC000);
      for (uint32_t a = 0; a < 0x4000; a += 0x400) {
        ASSERT_EQ(EmulatedMemory.Base_RAM[0x8000 + a], *Core_GA_Get_Current_Memory_Address(static_cast<uint16_t>(0xC000 + a)));
      }
      Core_Unload_EXT_ROM(7);
      Core_Unload_EXT_ROM(5);
    }
    EXPECT_TRUE(seen[0] == seen[1]);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, CrtcThreeOnClassic,
                         testing::Values(Machine{"Cpc464", 0, 3}, Machine{"Cpc664", 1, 3}, Machine{"Cpc6128", 2, 3},
                                         Machine{"Cpc6128OnCrtc0", 2, 0}),
                         [](const testing::TestParamInfo<Machine>& info) { return std::string(info.param.name); });

}  // namespace
