// The Gate Array's and the ASIC's areas of the state images, their single values by
// index for the debugger and the snapshot reader, and the debugger's record.
#include <cstring>
#include <type_traits>

#include "core/Core.h"
#include "core/chips/asic.h"
#include "core/chips/asic_dma.h"
#include "core/chips/crtc.h"
#include "core/chips/ga_state.h"
#include "core/chips/gate_array.h"
#include "core/chips/memory.h"
#include "core/chips/monitor.h"
#include "core/config.h"
#include "core/state_io.h"
#include "core/z80/z80.h"

namespace {

// The Gate Array area: each field at its fixed offset; the bytes between are skipped.
template <class IO>
void Walk_GA(GateArrayState& g, IO& io) {
  // Fields are read or written in this order, and each Seek jumps to an absolute offset in the
  // area. The same walk serves both directions, so any change here moves the field in saves and
  // loads alike.
  io(g.Clock_1MHz); io(g.WAIT_Pin); io(g.Spare_1); io(g.Register_Write_Idle); io(g.Spare_2);
  io(g.Spare_3); io(g.Spare_4); io(g.Spare_5); io(g.INT_Pin); io(g.Spare_6); io(g.Spare_7);
  io(g.Spare_8); io(g.CLK_Pin); io(g.Fetch_Half);
  io.Seek(56); io(g.Border); io(g.Inks); io(g.Border_Copy); io(g.Ink_Copies); io(g.Selected_Pen);
  io.Seek(92); io(g.Border_Selected); io(g.Mode); io(g.Pending_Mode);
  io.Seek(100); io(g.Lower_ROM_Enabled); io(g.Upper_ROM_Enabled); io(g.Upper_ROM_Number); io(g.RAM_Bank);
  io(g.RAM_Configuration); io(g.Last_Pen_Byte); io(g.Last_Mode_Byte); io(g.Last_RAM_Byte);
  io.Seek(116); io(g.Phase);
  io.Seek(124); io(g.HSYNC_Seen); io(g.Spare_9); io(g.VSYNC_Out); io(g.HSYNC_Out); io(g.Composite_Sync);
  io(g.VSYNC_Blank); io(g.Spare_10);
  io.Seek(152); io(g.Lines_Since_VSYNC); io(g.Spare_11); io(g.HSYNC_Microseconds); io(g.Spare_12);
  io(g.Lines_In_VSYNC);
  io.Seek(168); io(g.Interrupt_Counter); io(g.Interrupt_Acknowledged); io(g.Spare_13); io(g.Memory_Cycle_Served);
  io(g.IO_Cycle_Served); io(g.VSYNC_Changed); io(g.Previous_VSYNC); io(g.VSYNC_Was_Low); io(g.Spare_14);
  io(g.Video_Address); io(g.Fetched_Byte); io(g.Spare_15); io(g.Pen_Accumulator); io(g.Previous_Row);
  io(g.Current_Row);
  io.Seek(231); io(g.Sub_Pixel_Index); io(g.Output_Hardware_Colour);
  io.Seek(236); io(g.Pixel_Colour); io(g.Monitor_Colour); io(g.Byte_Pending); io(g.Spare_16);
  io.Seek(250); io(g.Spare_17); io(g.DISPEN_Latched); io(g.Interrupt_Reset_Request); io(g.Transition_Active);
  io(g.VSYNC_Blank_Done);
}
// The offset just past the last Gate Array field. Saving zeroes everything from here to
// GA_State_Area_Size.
constexpr uint32_t GA_Fields_End = 268;

void Clamp_GA(GateArrayState& g) {
  using stateio::Clamp;
  using stateio::Flag;
  // Colours are clamped to the 32 hardware colours, pens to 16 and modes to 4, so later table
  // lookups by these values stay in range.
  Flag(g.Clock_1MHz); Flag(g.WAIT_Pin); Flag(g.INT_Pin); Flag(g.CLK_Pin); Flag(g.Fetch_Half);
  g.Border &= 31;
  for (auto& ink : g.Inks) ink &= 31;
  g.Border_Copy &= 31;
  for (auto& ink : g.Ink_Copies) ink &= 31;
  g.Selected_Pen &= 15;
  Flag(g.Border_Selected);
  g.Mode &= 3;
  g.Pending_Mode &= 3;
  Flag(g.Lower_ROM_Enabled); Flag(g.Upper_ROM_Enabled);
  // This mask works as a range only when Extension_Bank_Count is a power of two; with 8 banks, for
  // example, it keeps the low 3 bits.
  g.RAM_Bank &= Extension_Bank_Count - 1;
  g.RAM_Configuration &= 7;
  g.Phase &= 15;
  Flag(g.VSYNC_Out); Flag(g.HSYNC_Out); Flag(g.VSYNC_Blank);
  // Out-of-range counts are reset rather than masked, the same rule the index 7 write applies.
  if (g.Interrupt_Counter >= 52) g.Interrupt_Counter = 0;
  Flag(g.Interrupt_Acknowledged);
  // The bound is 8, the index left once a whole byte's sub-pixels have been drawn.
  Clamp(g.Sub_Pixel_Index, uint8_t{8});
  for (auto& c : g.Previous_Row) c &= 31;
  for (auto& c : g.Current_Row) c &= 31;
  g.Output_Hardware_Colour &= 31;
  Flag(g.Byte_Pending); Flag(g.DISPEN_Latched); Flag(g.VSYNC_Blank_Done);
}

// The ASIC area, same conventions. The two words of the CRTC HSYNC sample are kept for
// the layout; this machine step reads the CRTC's own HSYNC start instead.
struct ASIC_Extra {
  // These only fill their slots in the layout. They are zero when saved, and what a load reads
  // into them is dropped with the local.
  uint32_t HSYNC_Sample = 0, HSYNC_Changed = 0;
};

template <class IO>
void Walk_ASIC(GateArrayState& g, ASIC_Extra& x, IO& io) {
  io(g.ASIC_Unlocked); io(g.ASIC_Page_Open); io(g.Lower_ROM_Position); io(g.Lower_ROM_Page);
  io(g.ASIC_Pixel_Colour); io(g.ASIC_Palette); io(g.ASIC_Border); io(g.ASIC_Ink); io(g.ASIC_Row_Shown);
  io(g.ASIC_Row_Drawn); io(g.Sprite_Colour);
  io.Seek(132); io(g.Sprite_Present); io(x.HSYNC_Sample); io(x.HSYNC_Changed); io(g.Sprite_X); io(g.Sprite_Y);
  io(g.Sprite_Enabled); io(g.Pending_Enabled); io(g.Pending_Sprite); io(g.Sprite_Width); io(g.Sprite_Height);
  io(g.Sprite_X_Shift); io(g.Sprite_Y_Shift); io(g.CRTC_Line_Start); io(g.Line_Tick_Count);
  io.Seek(644);
  // Last_Sprite_Pen takes one byte in the image. The walk works on a narrowed copy, and only a
  // Reader stores the copy back; a Writer leaves the field alone.
  uint8_t last_pen = static_cast<uint8_t>(g.Last_Sprite_Pen);
  io(last_pen);
  if constexpr (std::is_same_v<IO, stateio::Reader>) g.Last_Sprite_Pen = last_pen;
  io.Seek(840); io(g.Update_Sprite_Visible); io(g.Update_Scan_Offset); io(g.Pending_Width); io(g.Pending_Height);
  io(g.Pending_X_Shift); io(g.Pending_Y_Shift); io(g.Sprite_Commit_Request);
  io.Seek(869); io(g.Spare_18); io(g.Soft_Scroll); io(g.Vertical_Scroll); io(g.Extended_Border); io(g.Spare_19);
  io(g.Raster_Match_Latch);
  io.Seek(888); io(g.Raster_Interrupt_Pending); io(g.Line_Interrupt_Pending);
  // The DMA channels are laid out back to back, each with the same fields in the same order.
  for (auto& c : g.DMA) {
    io(c.DMA_Enabled); io(c.DMA_Interrupt_Pending); io(c.DMA_State); io(c.DMA_Instruction); io(c.DMA_PSG_Countdown);
    io(c.DMA_Address); io(c.DMA_Loop_Address); io(c.DMA_Pause_Counted); io(c.DMA_Prescaler);
    io(c.DMA_Prescaler_Counter); io(c.DMA_Pause_Count); io(c.DMA_Prescaler_Reload); io(c.DMA_Loop_Count);
    io(c.DMA_Stop_Request); io(c.DMA_Prescaler_Zero);
  }
  // Sprite_Line is signed but stored as 16 unsigned bits. A value of -1 is written as 0xFFFF and
  // read back as -1, then the clamp's 9-bit mask turns it into 511.
  uint16_t line = static_cast<uint16_t>(g.Sprite_Line);
  io(line);
  if constexpr (std::is_same_v<IO, stateio::Reader>) g.Sprite_Line = static_cast<int16_t>(line);
  io(g.DMA_Channel); io(g.DMA_Active); io(g.DMA_PSG_Conflict); io(g.DMA_PSG_Done); io(g.DMA_IO_Collision);
  io(g.First_Enabled_Sprite); io(g.Last_Enabled_Sprite); io(g.Sprite_Forced); io(g.ASIC_Decoded_Pen);
  io(g.ASIC_Pen_History); io(g.DMA_Line_Request); io(g.DMA_Holdoff); io(g.Ack_Vector_Pending); io(g.Ack_Channel);
  io(g.DMA_Interrupt_Request);
  // The DCSR latch takes four bytes in the image, and a load keeps its low byte.
  uint32_t dcsr = g.DCSR_Latch;
  io(dcsr);
  if constexpr (std::is_same_v<IO, stateio::Reader>) g.DCSR_Latch = static_cast<uint8_t>(dcsr);
  io(g.DMA_Fetch_Request); io(g.DMA_Second_Byte_Pending);
  io(g.DMA_Fetch_Channel); io(g.DMA_Second_Byte);
}
// The offset just past the last ASIC field. Saving zeroes the rest of ASIC_State_Area_Size.
constexpr uint32_t ASIC_Fields_End = 1191;

void Clamp_ASIC(GateArrayState& g) {
  using stateio::Clamp;
  using stateio::Flag;
  Flag(g.ASIC_Unlocked); Flag(g.ASIC_Page_Open);
  Clamp(g.Lower_ROM_Position, uint16_t{2});
  g.Lower_ROM_Page &= 7;
  // ASIC colours are 12-bit values, so everything above bit 11 is dropped.
  g.ASIC_Pixel_Colour &= 0xFFF;
  for (auto& c : g.ASIC_Palette) c &= 0xFFF;
  g.ASIC_Border &= 0xFFF;
  for (auto& c : g.ASIC_Ink) c &= 0xFFF;
  for (auto& c : g.ASIC_Row_Shown) c &= 0xFFF;
  for (auto& c : g.ASIC_Row_Drawn) c &= 0xFFF;
  for (auto& c : g.Sprite_Colour) c &= 0xFFF;
  for (auto& f : g.Sprite_Present) Flag(f);
  for (auto& f : g.Sprite_Enabled) Flag(f);
  // A sprite's size always follows its magnification.
  for (int s = 0; s < 16; ++s) {
    Clamp(g.Sprite_X_Shift[s], 2u);
    Clamp(g.Sprite_Y_Shift[s], 2u);
    // The size is recomputed from the clamped shift rather than trusted from the image. A shift of
    // 1, for example, gives 16 << 1 = 32.
    g.Sprite_Width[s] = 16u << g.Sprite_X_Shift[s];
    g.Sprite_Height[s] = 16u << g.Sprite_Y_Shift[s];
  }
  // Any pending sprite number above 15 becomes 255, so one value stands for all out-of-range ones.
  if (g.Pending_Sprite > 15) g.Pending_Sprite = 255;
  Clamp(g.Pending_X_Shift, 2u);
  Clamp(g.Pending_Y_Shift, 2u);
  g.Pending_Width = 16u << g.Pending_X_Shift;
  g.Pending_Height = 16u << g.Pending_Y_Shift;
  g.Last_Sprite_Pen &= 15;
  g.Soft_Scroll &= 15;
  g.Vertical_Scroll &= 7;
  Flag(g.Extended_Border);
  for (auto& c : g.DMA) {
    Flag(c.DMA_Enabled);
    Flag(c.DMA_Interrupt_Pending);
    // The DMA state is bounded by the last state constant, so it stays a known state.
    Clamp(c.DMA_State, uint32_t{DMA_State_Loop_Back_Then_Pause});
    c.DMA_Address &= 0xFFFF;
    c.DMA_Loop_Address &= 0xFFFF;
  }
  Clamp(g.DMA_Channel, uint16_t{2});
  Flag(g.Ack_Vector_Pending);
  Clamp(g.Ack_Channel, 2u);
  Clamp(g.DMA_Fetch_Channel, uint16_t{2});
  // An out-of-range first or last enabled sprite falls back to 0, so it can index the 16 sprites.
  if (g.First_Enabled_Sprite < 0 || g.First_Enabled_Sprite > 15) g.First_Enabled_Sprite = 0;
  if (g.Last_Enabled_Sprite < 0 || g.Last_Enabled_Sprite > 15) g.Last_Enabled_Sprite = 0;
  if (g.Sprite_Forced > 15) g.Sprite_Forced = 255;
  for (auto& p : g.ASIC_Decoded_Pen) p &= 15;
  for (auto& row : g.ASIC_Pen_History) {
    for (auto& p : row) p &= 15;
  }
  g.Sprite_Line &= 0x1FF;
}

// Maps a processor address onto the ASIC page, whose index 0 is address 0x4000; 0x6800, for
// example, reads index 0x2800. The mask wraps any address into the page.
uint8_t Page(uint16_t z80_address) { return EmulatedMemory.ASIC_Page[(z80_address - 0x4000) & 0x3FFF]; }

// On CRTC type 3 the colour comes from the ASIC page at 0x6400 + 2 * entry, and entry 16 lands at
// 0x6420. Page bytes 0x5A and 0x03, for example, give index 0x5A3 in Colours_4096. Other types
// look the hardware colour up in Host_Colours.
uint32_t Host_Colour_Of(const GateArrayState* ga, int entry, uint8_t hardware) {
  if (core::CRTC_Type.load(std::memory_order_relaxed) == 3) {
    // The page holds red x 16 + blue, then green: the table's index is 0xRBG.
    const uint16_t at = static_cast<uint16_t>(0x6400 + 2 * entry);
    return ga->Colours_4096[((static_cast<uint32_t>(Page(at)) << 4) | (Page(at + 1) & 15u)) & 0xFFF];
  }
  return ga->Host_Colours[hardware & 31];
}

}  // namespace

// The fields are written first, then the tail is zeroed, so an area saved twice from the same
// state comes out byte for byte equal.
void GA_Save_State(GateArrayState* ga, uint8_t* area) {
  if (ga == nullptr || area == nullptr) return;
  stateio::Writer w{area, GA_State_Area_Size};
  Walk_GA(*ga, w);
  std::memset(area + GA_Fields_End, 0, GA_State_Area_Size - GA_Fields_End);
}

void GA_Load_State(GateArrayState* ga, const uint8_t* area) {
  if (ga == nullptr || area == nullptr) return;
  stateio::Reader r{area, GA_State_Area_Size};
  Walk_GA(*ga, r);
  Clamp_GA(*ga);
  // Colours_Written is raised here just as the ink and border writes below raise it.
  ga->Colours_Written = 1;
  // What the image does not carry is derived again.
  if (core::CRTC_Type.load(std::memory_order_relaxed) == 3) {
    // The upper ROM pointer is not stored, so it is rebuilt from the loaded ROM number by the
    // lookup for the current machine type.
    ga->Upper_ROM_Pointer = ASIC_Get_Upper_ROM_Pointer(ga, ga->Upper_ROM_Number);
  } else {
    ga->Upper_ROM_Pointer = GA_Get_Upper_ROM_Pointer(ga, ga->Upper_ROM_Number);
  }
  GA_Select_Colour_Table(ga);
}

// The unused HSYNC words are written from a fresh ASIC_Extra, so they are always zero.
void ASIC_Save_State(GateArrayState* ga, uint8_t* area) {
  if (ga == nullptr || area == nullptr) return;
  ASIC_Extra x;
  stateio::Writer w{area, ASIC_State_Area_Size};
  Walk_ASIC(*ga, x, w);
  std::memset(area + ASIC_Fields_End, 0, ASIC_State_Area_Size - ASIC_Fields_End);
}

// Unlike GA_Load_State, nothing is derived after the clamp.
void ASIC_Load_State(GateArrayState* ga, const uint8_t* area) {
  if (ga == nullptr || area == nullptr) return;
  ASIC_Extra x;
  stateio::Reader r{area, ASIC_State_Area_Size};
  Walk_ASIC(*ga, x, r);
  Clamp_ASIC(*ga);
}

// Indexes 8 to 23 are the inks and 40 to 42 are the DMA addresses, read low byte first from 0x6C00
// + 4 * n. Index 41, for example, gives Page(0x6C05) << 8 | Page(0x6C04). Indexes 43 to 45 are the
// matching prescaler bytes, and any index not listed reads 0.
uint32_t GA_Read_Internal_Value(const GateArrayState* ga, uint8_t index) {
  if (index >= 8 && index <= 23) return ga->Inks[index - 8];
  if (index >= 40 && index <= 42) {
    const uint16_t base = static_cast<uint16_t>(0x6C00 + 4 * (index - 40));
    return (static_cast<uint32_t>(Page(base + 1)) << 8) | Page(base);
  }
  if (index >= 43 && index <= 45) return Page(static_cast<uint16_t>(0x6C02 + 4 * (index - 43)));
  switch (index) {
    case 0: return ga->Mode;
    case 1: return ga->Lower_ROM_Enabled;
    case 2: return ga->Upper_ROM_Enabled;
    case 3: return ga->Upper_ROM_Number;
    case 4: return ga->RAM_Bank;
    case 5: return ga->RAM_Configuration;
    case 6: return ga->Border;
    case 7: return ga->Interrupt_Counter;
    case 24: return ga->Last_Pen_Byte;
    case 25: return ga->Last_Mode_Byte;
    case 26: return ga->Last_RAM_Byte;
    case 27: return ga->VSYNC_Out;
    case 28: return ga->HSYNC_Out;
    case 29: return Monitor.Line;
    case 30: return ga->Last_RMR2_Byte;
    case 31: return ga->ASIC_Unlocked;
    case 32: return ga->ASIC_Page_Open;
    case 33: return static_cast<uint32_t>(CRTC_Read_Value(&CRTC_Chip, 45));
    case 34: return ga->Line_Tick_Count & 0xFFFF;
    case 35: return Page(0x6800);
    case 36: return Page(0x6804);
    case 37: return Page(0x6801);
    // This pair is read high byte first, from 0x6802 then 0x6803, the reverse of the DMA addresses
    // above.
    case 38: return (static_cast<uint32_t>(Page(0x6802)) << 8) | Page(0x6803);
    case 39: return Page(0x6805);
    case 46: return Page(0x6C0F);
    case 47: return ga->Last_Register_Byte;
    default: return 0;
  }
}

// Inks, border and the plain fields are stored directly and masked to their ranges. Indexes 24,
// 25, 26 and 47 go through the register write paths, so their side effects happen too.
void GA_Write_Internal_Value(GateArrayState* ga, uint16_t index, uint8_t value) {
  if (index >= 8 && index <= 23) {
    ga->Inks[index - 8] = value & 31;
    ga->Colours_Written = 1;
    return;
  }
  switch (index) {
    case 0: ga->Mode = value & 3; break;
    case 1: ga->Lower_ROM_Enabled = value != 0 ? 1 : 0; break;
    case 2: ga->Upper_ROM_Enabled = value != 0 ? 1 : 0; break;
    case 3: ga->Upper_ROM_Number = value; break;
    case 4: ga->RAM_Bank = value & (Extension_Bank_Count - 1); break;
    case 5: ga->RAM_Configuration = value & 7; break;
    case 6:
      ga->Border = value & 31;
      ga->Colours_Written = 1;
      break;
    case 7: ga->Interrupt_Counter = value < 52 ? value : 0; break;
    case 24: GA_Write_Register(ga, value & 31); break;
    // Setting bit 7 and clearing bit 6 turns the value into the 10xxxxxx form of a mode and ROM
    // write; 0x05, for example, is written as 0x85.
    case 25: GA_Write_Register(ga, static_cast<uint8_t>((value & 63) | 128)); break;
    case 26:
      // The write takes bank bits from the processor's address pins, which it sets only for
      // I/O cycles: they show the address on the bus for this write.
      Z80_Set_Address_Pins(&Z80_Cpu, Z80_Address_Bus(&Z80_Cpu));
      // OR-ing 192 gives the 11xxxxxx form of a RAM configuration write.
      GA_Write_RAM_Configuration(ga, static_cast<uint8_t>(value | 192));
      break;
    case 31: ga->ASIC_Unlocked = value != 0 ? 1 : 0; break;
    case 47: GA_Write_Register(ga, value); break;
    default: break;
  }
}

// The record is built in a local and copied out once, so out never holds a half-filled record.
// Only out is checked for null.
void GA_Fill_Debug_Record(const GateArrayState* ga, GateArrayInfo* out) {
  if (out == nullptr) return;
  GateArrayInfo r{};
  r.Mode = ga->Mode;
  r.LastWrite = ga->Last_Register_Byte;
  r.LowerROM = static_cast<uint8_t>(ga->Lower_ROM_Enabled);
  r.UpperROM = static_cast<uint8_t>(ga->Upper_ROM_Enabled);
  r.Bank = ga->RAM_Bank;
  r.RAMConfig = ga->RAM_Configuration;
  r.ROMNumber = ga->Upper_ROM_Number;
  r.Border = ga->Border;
  std::memcpy(r.Inks, ga->Inks, 16);
  r.PenSelect = ga->Last_Pen_Byte;
  r.MonitorLine = Monitor.Line;
  const CRTCState* c = &CRTC_Chip;
  // The bits follow the classic fetch: MA13 and MA12 at bits 15 and 14, RA2 to RA0 at 13 to 11,
  // MA9 to MA0 at 10 to 1 (next line), and Fetch_Half at bit 0.
  r.VideoAddress = static_cast<uint16_t>((CRTC_MA_Pin(c, 13) << 15) | (CRTC_MA_Pin(c, 12) << 14) |
                                         (CRTC_RA_Pin(c, 2) << 13) | (CRTC_RA_Pin(c, 1) << 12) |
                                         (CRTC_RA_Pin(c, 0) << 11) | ga->Fetch_Half);
  for (int i = 0; i < 10; ++i) r.VideoAddress = static_cast<uint16_t>(r.VideoAddress | (CRTC_MA_Pin(c, i) << (i + 1)));
  r.HSync = static_cast<uint8_t>(ga->HSYNC_Out);
  r.VSync = static_cast<uint8_t>(ga->VSYNC_Out);
  r.Composite = static_cast<uint8_t>(ga->Composite_Sync & 1);
  r.LineCounter = ga->Interrupt_Counter;
  r.LastBytes[0] = ga->Last_Mode_Byte;
  r.LastBytes[1] = ga->Last_RAM_Byte;
  r.LastBytes[2] = ga->Last_RMR2_Byte;
  r.ASICUnlocked = static_cast<uint8_t>(ga->ASIC_Unlocked);
  r.ASICPageOpen = static_cast<uint8_t>(ga->ASIC_Page_Open);
  std::memcpy(r.ASICPens, ga->ASIC_Palette, sizeof r.ASICPens);
  // Palette entry 16 is the border, the same entry Host_Colour_Of reads at 0x6420.
  r.ASICBorder = ga->ASIC_Palette[16];
  for (int p = 0; p < 16; ++p) r.HostInks[p] = Host_Colour_Of(ga, p, ga->Inks[p]);
  r.HostBorder = Host_Colour_Of(ga, 16, ga->Border);
  r.INT = static_cast<uint8_t>(ga->INT_Pin & 1);
  r.CRTCValue45 = static_cast<uint8_t>(CRTC_Read_Value(&CRTC_Chip, 45));
  r.BeamColumn = static_cast<uint16_t>(ga->Line_Tick_Count);
  r.PRI = Page(0x6800);
  r.SSCR = Page(0x6804);
  r.SPLT = Page(0x6801);
  r.SSA = static_cast<uint16_t>((Page(0x6802) << 8) | Page(0x6803));
  r.IVR = Page(0x6805);
  r.RasterPending = static_cast<uint8_t>(ga->Raster_Interrupt_Pending & 1);
  r.LinePending = static_cast<uint8_t>(ga->Line_Interrupt_Pending & 1);
  for (int ch = 0; ch < 3; ++ch) {
    const auto& d = ga->DMA[ch];
    r.DMAIntPending[ch] = static_cast<uint8_t>(d.DMA_Interrupt_Pending & 1);
    r.DMAEnabled[ch] = static_cast<uint8_t>(d.DMA_Enabled & 1);
    r.DMAAddress[ch] = d.DMA_Address;
    r.DMALoopCount[ch] = d.DMA_Loop_Count;
    // The pause is reported as the pause count times the prescaler counter.
    r.DMAPause[ch] = d.DMA_Pause_Count * d.DMA_Prescaler_Counter;
    r.DMALoopAddress[ch] = d.DMA_Loop_Address;
    r.DMAInstruction[ch] = d.DMA_Instruction;
    r.DMAPSGCountdown[ch] = d.DMA_PSG_Countdown;
    const uint16_t base = static_cast<uint16_t>(0x6C00 + 4 * ch);
    r.DMARegAddress[ch] = (static_cast<uint32_t>(Page(base + 1)) << 8) | Page(base);
    r.DMARegPrescaler[ch] = Page(base + 2);
  }
  r.DCSR = Page(0x6C0F);
  *out = r;
}

// These entry points always act on the global Gate_Array.
void Core_GA_Read_Internal_Value(GateArrayInfo* out) { GA_Fill_Debug_Record(&Gate_Array, out); }
uint32_t Core_GA_Read_Register(uint8_t index) { return GA_Read_Internal_Value(&Gate_Array, index); }
void Core_GA_Write_Internal_Value(uint16_t index, uint8_t value) { GA_Write_Internal_Value(&Gate_Array, index, value); }
