#include "core/machine/startup.h"

#include <cstring>

#include "core/Core.h"
#include "core/chips/crtc.h"
#include "core/chips/gate_array.h"
#include "core/chips/keyboard.h"
#include "core/chips/memory.h"
#include "core/chips/monitor.h"
#include "core/chips/ppi.h"
#include "core/chips/psg.h"
#include "core/config.h"
#include "core/disk/fdc.h"
#include "core/machine/machine.h"
#include "core/media/tape.h"
#include "core/util.h"
#include "core/z80/z80.h"

namespace {

const char16_t Core_Empty_Text[1] = {0};
bool Chips_Connected = false;

bool Plus_Family() {
  const uint8_t type = core::CRTC_Type.load(std::memory_order_relaxed);
  return type == 3 || type == 4;
}

// A bank filled with a 16-byte period: the period, then the filled part doubled.
void Fill_Repeating(uint8_t* bank, const uint8_t (&period)[16]) {
  std::memcpy(bank, period, sizeof period);
  for (size_t filled = sizeof period; filled < RAM_Bank_Size; filled *= 2) {
    std::memcpy(bank + filled, bank, filled);
  }
}

}  // namespace

void Machine_Connect_Chips() {
  if (Chips_Connected) return;
  Chips_Connected = true;
  Z80State* z = &Z80_Cpu;

  CRTCLinks crtc{};
  crtc.CLK = &Gate_Array.Fetch_Half;  // 0 for the character step at phase 0, 1 at phase 8
  crtc.IORQ = &z->IORQ_Pin;
  crtc.RD = &z->RD_Pin;
  crtc.WR = &z->WR_Pin;
  crtc.A8 = &z->Address_Pins[8];
  crtc.A9 = &z->Address_Pins[9];
  crtc.CS = &z->Address_Pins[14];
  crtc.A13 = &z->Address_Pins[13];
  crtc.IOW = &z->IO_Write_Wait;
  crtc.Data = &z->Data_Bus;
  // The ASIC hands its CRTC the split-screen registers and the soft scroll.
  crtc.ASIC_Page = EmulatedMemory.ASIC_Page;
  crtc.Vertical_Scroll = &Gate_Array.Vertical_Scroll;
  crtc.Extended_Border = &Gate_Array.Extended_Border;
  crtc.Packed_Address_Only = 1;  // the Gate Array fetches through CRTC_MA_Word and CRTC_RA_Word
  CRTC_Connect(&CRTC_Chip, crtc);

  Gate_Array.CRTC_HSYNC = &CRTC_Chip.HSYNC;
  Gate_Array.CRTC_VSYNC = &CRTC_Chip.VSYNC;
  Gate_Array.CRTC_DISPEN = &CRTC_Chip.DISPEN;
  for (int i = 0; i < 14; ++i) Gate_Array.CRTC_MA[i] = &CRTC_Chip.MA_Pins[i];
  for (int i = 0; i < 3; ++i) Gate_Array.CRTC_RA[i] = &CRTC_Chip.RA_Pins[i];
  Gate_Array.CRTC_MA_Word = &CRTC_Chip.MA;
  Gate_Array.CRTC_RA_Word = &CRTC_Chip.RA;

  PPILinks ppi{};
  ppi.CS = &z->Address_Pins[11];
  ppi.A9 = &z->Address_Pins[9];
  ppi.A8 = &z->Address_Pins[8];
  ppi.RD = &z->RD_Pin;
  ppi.WR = &z->WR_Pin;
  ppi.IORQ = &z->IORQ_Pin;
  ppi.Data = &z->Data_Bus;
  ppi.VSYNC = &CRTC_Chip.VSYNC;
  ppi.PB7 = &Tape_Deck.Tape_Read_Level;
  ppi.PSG_Bus_State = &PSG_AY.Bus_State;
  PPI_Connect(&PPI_8255, ppi);
  Tape_Link_Pins(&Tape_Deck, &PPI_8255.PC[4], PPI_8255.Links.PC5);

  FDC_Static_Init();
  FDCBusLinks fdc{};
  fdc.IORQ = &z->IORQ_Pin;
  fdc.RD = &z->RD_Pin;
  fdc.WR = &z->WR_Pin;
  fdc.Address_Pins = z->Address_Pins;
  fdc.Data_Bus = &z->Data_Bus;
  fdc.R_Register = &z->R;
  FDC_Connect(FDC_Controller, fdc);

  Key_Counter_1Mhz_Link = &Counter_1Mhz;
  Key_ASIC_Page_Link = EmulatedMemory.ASIC_Page;
}

void Core_Get_Param_OUT(CoreParamOut* out) {
  if (out == nullptr) return;
  out->Frame_Buffer = &Frame_Buffer[0][0];
  out->Frame_Buffer_Size = sizeof Frame_Buffer;
  for (uint32_t i = 0; i < PSG_Ring_Count; ++i) {
    out->Sound_Rings[i] = PSG_Ring_Pointers[i];
    out->Sound_Ring_Cursors[i] = &PSG_Ring_Write_Cursors[i];
  }
  out->Sound_Ring_Size = PSG_Ring_Size;
  out->Tape_Ring = Tape_Level_Ring;
  out->Tape_Ring_Size = Tape_Level_Ring_Size;
  out->Tape_Ring_Cursor = &Tape_Deck.Tape_Level_Ring_Index;
  out->Frame_Back_Buffer = &Frame_Back_Buffer[0][0];
  out->Base_RAM = EmulatedMemory.Base_RAM;
  for (int n = 0; n < Extension_Bank_Count; ++n) out->Extension_Banks[n] = EmulatedMemory.Extension_RAM[n];
  out->Lower_ROM = EmulatedMemory.Lower_ROM;
  for (int n = 0; n < Upper_ROM_Slot_Count; ++n) {
    out->Upper_ROM_Slots[n] = EmulatedMemory.Upper_ROM[n];
    out->Upper_ROM_Loaded[n] = static_cast<uint16_t>(EmulatedMemory.ROM_Slot_Loaded[n] & 0xFFFF);
  }
  out->Console_Message_Pending = &Console_Message_Pending;
  out->Core_Text = Core_Empty_Text;
  out->Core_Version = Core_Version_Stamp;
}

void Core_Initialize_Emulator(const CoreInitParams* params, CoreParamOut* out) {
  if (params != nullptr) {
    CoreInitParams copy;
    std::memcpy(&copy, params, sizeof copy);
    Core_Initialize_General_Data(&copy);
  }
  Machine_Connect_Chips();
  PPI_Static_Init(&PPI_8255);  // port B links follow the configuration
  // The counters start from zero once. Every run initialises the core again while the
  // deck's tape, the drives' disks and the cartridge stay: they must stay counted, or
  // their release would be refused and the blocks lost.
  static bool counters_started = false;
  if (!counters_started) {
    Core_Util_Reset_Block_Counters();
    counters_started = true;
  }
  Core_Get_Param_OUT(out);
  for (int n = 1; n < Upper_ROM_Slot_Count; ++n) {
    if (EmulatedMemory.ROM_Slot_Loaded[n] == 0) std::memset(EmulatedMemory.Upper_ROM[n], 0xFF, ROM_Size);
  }
  std::memset(PSG_Rings, 0, sizeof PSG_Rings);
  std::memset(Tape_Level_Ring, 0, sizeof Tape_Level_Ring);
  Core_Hard_Reset();
}

void Core_Hard_Reset() {
  Machine_Connect_Chips();
  // 1.
  Counter_Period_HBL = 0;
  Counter_Frame_Per_Second = 0;
  Counter_Period_VBL = 0;
  Counter_Line_Per_Frame = 0;
  Core_Util_Console_Reset_Count();
  Pause_Request = 0;
  Emulation_Paused = 0;
  Internal_Data_Request = 0;

  // 2. The Plus machines without a cassette port read a high level.
  const uint8_t machine = core::Machine_Type.load(std::memory_order_relaxed);
  Tape_Deck.Tape_Read_Level = (machine == core::Machine_6128Plus || machine == core::Machine_GX4000) ? 1 : 0;

  // 3, 4. Power-on RAM patterns.
  const bool plus = Plus_Family();
  // Both patterns repeat every 16 bytes: one period is written, then copied over the
  // bank and the bank over the others (4 MB of extension RAM on every reset).
  uint8_t base[16], extension[16];
  for (size_t a = 0; a < 16; ++a) {
    base[a] = plus ? ((a & 4) ? 0x55 : 0xAA) : ((a & 8) ? 0x00 : 0xFF);
    extension[a] = plus ? ((a & 4) ? 0x55 : 0xAA) : ((a & 8) ? 0xFF : 0x00);
  }
  Fill_Repeating(EmulatedMemory.Base_RAM, base);
  Fill_Repeating(EmulatedMemory.Extension_RAM[0], extension);
  for (int bank = 1; bank < Extension_Bank_Count; ++bank) {
    std::memcpy(EmulatedMemory.Extension_RAM[bank], EmulatedMemory.Extension_RAM[0], RAM_Bank_Size);
  }

  // 5. The Plus I/O page, with its interrupt vector register.
  std::memset(EmulatedMemory.ASIC_Page, 0, sizeof EmulatedMemory.ASIC_Page);
  EmulatedMemory.ASIC_Page[0x6805 - 0x4000] = 0x21;

  // 6. The chips, in this order.
  Key_Reset();
  Monitor_Reset(&Monitor);
  GA_Reset_With_Counters(&Gate_Array);
  CRTC_Reset(&CRTC_Chip);
  Z80_Initialize(&Z80_Cpu);
  PSG_Hard_Reset(&PSG_AY);
  PPI_Reset(&PPI_8255);
  FDC_Hard_Reset(FDC_Controller);
  Core_Util_Console_Clear();
}

void Core_Soft_Reset() {
  Counter_Period_HBL = 0;
  Counter_Frame_Per_Second = 0;
  Counter_Period_VBL = 0;
  Counter_Line_Per_Frame = 0;
  Key_Reset();
  Core_Util_Console_Clear();
  GA_Enable_Lower_ROM(&Gate_Array);
  Z80_Soft_Reset(&Z80_Cpu);
}
