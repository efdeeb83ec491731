/*
 * Emulates the Gate Array of the classic machines and, when the CRTC type is 3, the memory map and
 * palette side of the Plus ASIC, all kept in the single Gate_Array state. Construction builds the
 * colour, mode-change and pixel-decode tables once, then reset puts the registers at their
 * power-up values. Register writes set pens, inks, the pending mode, ROM enables, RMR2 and RAM
 * banking, and every memory access reads that map through Ram_Pointer and the ROM pointers. For
 * each video byte, GA_Fetch_Video_Byte latches RAM from the CRTC address lines, the pixel stage
 * decodes it one sub-pixel per tick, and GA_Pixel_Output hands the previous tick's colour to the
 * monitor.
 */
#include "core/chips/gate_array.h"

#include <cstring>
#include <string>

#include "core/chips/asic.h"
#include "core/chips/ga_pixel_stage.h"
#include "core/chips/memory.h"
#include "core/chips/monitor.h"
#include "core/config.h"
#include "core/util.h"
#include "core/z80/z80.h"

// The one state the whole emulator uses; the init object at the end of this file constructs it and
// wires it to the Z80 before the program's entry runs.
GateArrayState Gate_Array;

// Within this file these counters are only cleared, by GA_Reset_With_Counters.
std::atomic<uint64_t> Counter_1Mhz{0};
std::atomic<uint64_t> Counter_CPU_Half_Clocks{0};
std::atomic<uint64_t> Counter_Period_Interruption{0};

// When set, every write into the open ASIC page (#4000-#7FFF) goes through this handler; when
// null, GA_Write_Memory stores the byte raw in ASIC_Page.
ASIC_Page_Write_Handler ASIC_Write_Register_Page = nullptr;

namespace {

// Levels that an unconnected CRTC link reads until the machine connects the CRTC.
const uint32_t Pin_Low = 0;

// ---- Colour tables ------------------------------------------------------------------

struct HardwareColour {
  // Host colour for the colour monitor; Build_Colour_Tables copies it into Host_Colours at the
  // same index.
  uint32_t host;
  // Host colour used in place of host when the monitor type selects the green screen.
  uint32_t green;
  uint8_t red_blue;  // first byte of the 12-bit entry: red << 4 | blue
  // Second byte of the 12-bit entry, the green level; GA_Write_Register forms red_blue * 16 +
  // green_level, giving red, blue and green nibbles from high to low.
  uint8_t green_level;
};

// Indexed by the 5-bit hardware colour number that a colour write carries in d & 31.
constexpr HardwareColour Hardware_Colours[32] = {
    {0x6E7D6B, 0x1A9138, 0x66, 0x06}, {0x6E7B6D, 0x1A9138, 0x66, 0x06}, {0x00F36B, 0x26BE4E, 0x06, 0x0F},
    {0xF3F36B, 0x32EB65, 0xF6, 0x0F}, {0x000268, 0x02360A, 0x06, 0x00}, {0xF00268, 0x0E6321, 0xF6, 0x00},
    {0x007868, 0x147A2C, 0x06, 0x06}, {0xF37D6B, 0x20A743, 0xF6, 0x06}, {0xF30268, 0x0E6321, 0xF6, 0x00},
    {0xF3F36B, 0x32EB65, 0xF6, 0x0F}, {0xF3F30D, 0x30E461, 0xF0, 0x0F}, {0xFFF3F9, 0x34F369, 0xFF, 0x0F},
    {0xF30506, 0x0C5C1D, 0xF0, 0x00}, {0xF302F4, 0x106B25, 0xFF, 0x00}, {0xF37D0D, 0x1EA03F, 0xF0, 0x06},
    {0xFA80F9, 0x22AF47, 0xFF, 0x06}, {0x000268, 0x02360A, 0x06, 0x00}, {0x02F36B, 0x26BE4E, 0x06, 0x0F},
    {0x02F001, 0x24B74B, 0x00, 0x0F}, {0x0FF3F2, 0x28C652, 0x0F, 0x0F}, {0x000201, 0x002F07, 0x00, 0x00},
    {0x0C02F4, 0x043E0E, 0x0F, 0x00}, {0x027801, 0x127329, 0x00, 0x06}, {0x0C7BF4, 0x168230, 0x0F, 0x06},
    {0x690268, 0x084D16, 0x66, 0x00}, {0x71F36B, 0x2CD55A, 0x66, 0x0F}, {0x71F504, 0x2ACD56, 0x60, 0x0F},
    {0x71F3F4, 0x2EDC5D, 0x6F, 0x0F}, {0x6C0201, 0x064512, 0x60, 0x00}, {0x6C02F2, 0x0A5419, 0x6F, 0x00},
    {0x6E7B01, 0x188934, 0x60, 0x06}, {0x6E7BF6, 0x1C983B, 0x6F, 0x06},
};

// Intensity of a 4-bit Plus colour level: 16n + 5, except level 7.
constexpr uint32_t Level(uint32_t n) { return n == 7 ? 0x77 : 16 * n + 5; }

// The grey table rounds six entries down one step further than the exact value.
constexpr uint16_t Grey_Exceptions[6] = {0xB43, 0xCE0, 0xDB0, 0xDF1, 0xE80, 0xF50};

// Fills the 32-entry per-colour arrays and the two 4096-entry tables; GA_Select_Colour_Table later
// points Colour_Table_4096 at one of the two.
void Build_Colour_Tables(GateArrayState* ga) {
  for (int c = 0; c < 32; ++c) {
    ga->Host_Colours[c] = Hardware_Colours[c].host;
    ga->Green_Colours[c] = Hardware_Colours[c].green;
    ga->Colour_To_12Bit[c][0] = Hardware_Colours[c].red_blue;
    ga->Colour_To_12Bit[c][1] = Hardware_Colours[c].green_level;
  }
  for (uint32_t i = 0; i < 4096; ++i) {
    // The index holds red in bits 8-11, blue in bits 4-7 and green in bits 0-3, but the result is
    // packed red, green, blue. For example i = 0xF00 gives r = Level(15) = 245 and b = g = 5, so
    // the entry is 0xF50505.
    const uint32_t r = Level((i >> 8) & 15), b = Level((i >> 4) & 15), g = Level(i & 15);
    ga->Colours_4096[i] = (r << 16) | (g << 8) | b;
    // 0.21 R + 0.72 G + 0.07 B, whole part, in exact integer arithmetic.
    uint32_t y = (21 * r + 72 * g + 7 * b) / 100;
    // Each index in Grey_Exceptions loses one more step; any other index keeps the integer
    // quotient. For i = 0xF00 the quotient is (21*245 + 72*5 + 7*5) / 100 = 5540 / 100 = 55, and
    // 0xF00 is not in the list.
    for (uint16_t e : Grey_Exceptions) {
      if (e == i) --y;
    }
    // The same grey level goes into all three channels. With every level at 245, y = 24500 / 100 =
    // 245, so y never exceeds one byte.
    ga->Greys_4096[i] = (y << 16) | (y << 8) | y;
  }
}

// ---- Plus mode-change tables ----------------------------------------------------------

constexpr uint8_t Mode_0_To_2_Cells[8][8][2] = {
    {{0, 0}, {0, 8}, {0, 2}, {0, 10}, {0, 0}, {8, 0}, {2, 0}, {10, 0}},
    {{4, 0}, {12, 0}, {6, 0}, {14, 0}, {4, 0}, {12, 0}, {6, 0}, {14, 0}},
    {{0, 0}, {8, 0}, {2, 0}, {10, 0}, {0, 0}, {8, 0}, {2, 0}, {10, 0}},
    {{0, 0}, {12, 0}, {6, 0}, {14, 0}, {4, 0}, {12, 0}, {6, 0}, {14, 0}},
    {{1, 1}, {9, 9}, {3, 3}, {11, 11}, {1, 1}, {9, 9}, {3, 3}, {11, 11}},
    {{5, 5}, {13, 13}, {7, 7}, {15, 15}, {5, 5}, {13, 13}, {7, 7}, {15, 15}},
    {{1, 1}, {9, 9}, {3, 3}, {11, 11}, {1, 1}, {9, 9}, {3, 3}, {11, 11}},
    {{1, 1}, {13, 13}, {7, 7}, {15, 15}, {1, 1}, {13, 13}, {7, 7}, {15, 15}},
};

// For each byte value v, builds three eight-entry rows of pen numbers, one per sub-pixel. The CRTC
// type 4 pixel stage reads them at Fetched_Byte * 8 + i while a mode change is being drawn. In
// every row, entries 0 and 1 are 0.
void Build_Mode_Change_Tables(GateArrayState* ga) {
  for (int v = 0; v < 256; ++v) {
    auto bit = [v](int n) { return (v >> n) & 1; };
    uint8_t* def = &ga->Mode_Change_Tables[Mode_Change_Default][v * 8];
    uint8_t* m21 = &ga->Mode_Change_Tables[Mode_Change_2_To_1][v * 8];
    uint8_t* m02 = &ga->Mode_Change_Tables[Mode_Change_0_To_2][v * 8];

    // Example: v = 0x21 has bits 0 and 5 set, so full = 2; def[2] is also 2 because bit 5 is set
    // and bit 0 is not clear; def[4..7] = 4*bit1 + bit3 = 0.
    const int full = 2 * bit(0) + 4 * bit(2) + bit(4);
    def[0] = def[1] = 0;
    def[2] = static_cast<uint8_t>(bit(5) == 0 ? 0 : (bit(0) == 0 && bit(2) == 0) ? 1 : full);
    def[3] = static_cast<uint8_t>(full);
    for (int i = 4; i < 8; ++i) def[i] = static_cast<uint8_t>(4 * bit(1) + bit(3));

    m21[0] = m21[1] = 0;
    m21[2] = static_cast<uint8_t>(bit(0) == 1 ? 2 + bit(4) : (bit(4) || bit(5)) ? 1 : 0);
    m21[3] = static_cast<uint8_t>(2 * bit(0) + bit(4));
    m21[4] = m21[5] = static_cast<uint8_t>(bit(3));
    m21[6] = m21[7] = static_cast<uint8_t>(bit(2));

    // Bits 7, 6, 5 choose the row and bits 4, 3, 1 the column of Mode_0_To_2_Cells. For example v
    // = 0x20 reads cell [1][0].
    const int row = (bit(7) << 2) | (bit(6) << 1) | bit(5);
    const int col = (bit(4) << 2) | (bit(3) << 1) | bit(1);
    m02[0] = m02[1] = 0;
    m02[2] = Mode_0_To_2_Cells[row][col][0];
    m02[3] = Mode_0_To_2_Cells[row][col][1];
    m02[4] = static_cast<uint8_t>(bit(6));
    m02[5] = static_cast<uint8_t>(bit(5));
    m02[6] = static_cast<uint8_t>(bit(4));
    m02[7] = static_cast<uint8_t>(bit(3));
  }
}

// ---- Pixel decode tables --------------------------------------------------------------
//
// At sub-pixel i of a byte in mode m the pen accumulator either takes (Pen_Sets) or
// gains the contribution Pen_Step[m][i][byte]; the resulting ink then covers the
// sub-pixels of the pixel that i belongs to (Span_Start, Span_Length).

PixelDecodeTables Build_Pixel_Decode() {
  // Value-initialised, so any entry the loops skip stays 0.
  PixelDecodeTables t{};
  // Bit and weight per mode and sub-pixel; a weight of 0 means "p = 0".
  struct Op {
    bool set;
    int bit;
    int weight;
  };
  // One row per mode and one entry per sub-pixel. In mode 0, a pixel's pen is 8*b1 + 2*b3 + 4*b5 +
  // b7 built over four sub-pixels; in mode 2, each sub-pixel sets its pen directly from one bit,
  // from bit 7 down to bit 0.
  const Op ops[4][8] = {
      {{true, 1, 8}, {false, 3, 2}, {false, 5, 4}, {false, 7, 1}, {true, 0, 8}, {false, 2, 2}, {false, 4, 4}, {false, 6, 1}},
      {{true, 3, 2}, {false, 7, 1}, {true, 2, 2}, {false, 6, 1}, {true, 1, 2}, {false, 5, 1}, {true, 0, 2}, {false, 4, 1}},
      {{true, 7, 1}, {true, 6, 1}, {true, 5, 1}, {true, 4, 1}, {true, 3, 1}, {true, 2, 1}, {true, 1, 1}, {true, 0, 1}},
      {{true, 0, 0}, {true, 0, 0}, {false, 3, 2}, {false, 7, 1}, {true, 0, 0}, {true, 0, 0}, {false, 2, 2}, {false, 6, 1}},
  };
  for (int m = 0; m < 4; ++m) {
    for (int i = 0; i < 8; ++i) {
      t.Pen_Sets[m][i] = ops[m][i].set;
      for (int v = 0; v < 256; ++v) t.Pen_Step[m][i][v] = static_cast<uint8_t>(((v >> ops[m][i].bit) & 1) * ops[m][i].weight);
      // Mode 1 pixels cover two sub-pixels (i & 6), mode 2 pixels cover one, and modes 0 and 3
      // cover four (i & 4). For example mode 1, i = 5 gives span start 4 and length 2.
      switch (m) {
        case 1:
          t.Span_Start[m][i] = static_cast<uint8_t>(i & 6);
          t.Span_Length[m][i] = 2;
          break;
        case 2:
          t.Span_Start[m][i] = static_cast<uint8_t>(i);
          t.Span_Length[m][i] = 1;
          break;
        default:
          t.Span_Start[m][i] = static_cast<uint8_t>(i & 4);
          t.Span_Length[m][i] = 4;
          break;
      }
    }
  }
  // Each sub-pixel in turn, as the pixel stage decodes a byte from a cleared accumulator.
  for (int m = 0; m < 4; ++m) {
    // Final_Pen is the pen each sub-pixel ends up with after a whole byte, built by running the
    // same steps Pixel_Stage runs live.
    for (int v = 0; v < 256; ++v) {
      uint8_t accumulator = 0;
      for (int i = 0; i < 8; ++i) {
        const uint8_t step = t.Pen_Step[m][i][v];
        accumulator = t.Pen_Sets[m][i] ? step : static_cast<uint8_t>(accumulator + step);
        // Every step rewrites the whole span, so the last sub-pixel of a pixel leaves the finished
        // pen. For example mode 0, byte 0x80: sub-pixels 0 to 2 write 0 and sub-pixel 3 adds b7 =
        // 1, leaving 1 in entries 0-3.
        for (int k = 0; k < t.Span_Length[m][i]; ++k) t.Final_Pen[m][v][t.Span_Start[m][i] + k] = accumulator;
      }
    }
  }
  return t;
}

}  // namespace

// Built during static initialisation, before GA_Init below, because it is defined earlier in this
// translation unit.
const PixelDecodeTables GA_Pixel_Decode = Build_Pixel_Decode();

namespace {
// Local alias, so Pixel_Stage reads the exported tables under a short name.
const PixelDecodeTables& Pixel_Decode = GA_Pixel_Decode;

// ---- Traces -----------------------------------------------------------------------------

inline bool Tracing() { return core::Console_Extended_Info_Debug.load(std::memory_order_relaxed) != 0; }

// Appends text and makes sure Core_Trace_Text ends in CRLF. "abc" becomes "abc\r\n", and text that
// already ends in CRLF gets no second pair.
void Trace_Line(const std::string& text) {
  Core_Trace_Text += text;
  const size_t n = Core_Trace_Text.size();
  // Testing n < 2 first keeps n - 2 from wrapping around when the buffer holds fewer than two
  // characters.
  if (n < 2 || Core_Trace_Text.compare(n - 2, 2, "\r\n") != 0) Core_Trace_Text += "\r\n";
}

// ---- RAM map ----------------------------------------------------------------------------

// By configuration and 16 KB block: 0..3 base RAM block, 4..7 bank block (value - 4).
constexpr uint8_t Ram_Map[8][4] = {
    {0, 1, 2, 3}, {0, 1, 2, 7}, {4, 5, 6, 7}, {0, 3, 2, 7},
    {0, 4, 2, 3}, {0, 5, 2, 3}, {0, 6, 2, 3}, {0, 7, 2, 3},
};

// Without banking, the 16-bit address indexes Base_RAM directly. With banking, Ram_Map picks what
// each 16 KB block shows. For example configuration 2 with address 0x4000 gives m = 5, which is
// block 1 of the selected extension bank at offset 0x4000.
inline uint8_t* Ram_Pointer(const GateArrayState* ga, uint16_t address) {
  if (!Memory_Banking_On()) return &EmulatedMemory.Base_RAM[address];
  const uint8_t m = Ram_Map[ga->RAM_Configuration & 7][address >> 14];
  // Only the low two bits of m give the block within either RAM; m < 4 then decides between base
  // RAM and the extension bank.
  const uint32_t offset = (static_cast<uint32_t>(m & 3) << 14) | (address & 0x3FFFu);
  if (m < 4) return &EmulatedMemory.Base_RAM[offset];
  return &EmulatedMemory.Extension_RAM[ga->RAM_Bank & (Extension_Bank_Count - 1)][offset];
}

inline bool Cartridge_Loaded() { return Cartridge_Pages_Loaded.load(std::memory_order_relaxed) != 0; }

// ---- Interrupt counter ---------------------------------------------------------------

template <bool Plus>
inline void Raise_Interrupt(GateArrayState* ga) {
  // On the Plus, the interrupt is always latched as pending, but INT is driven only while the ASIC
  // register byte at #6800 (page offset 0x2800) is 0.
  if constexpr (Plus) {
    ga->Line_Interrupt_Pending = 1;
    if (EmulatedMemory.ASIC_Page[0x6800 - 0x4000] == 0) ga->INT_Pin = 0;
  } else {
    // INT is active low: reset and acknowledge logic put it back to 1.
    ga->INT_Pin = 0;
  }
}

// Runs the 52-line interrupt counter. It also records on each call whether VSYNC changed level
// since the previous call.
template <bool Plus>
void Count_HSYNC_Interrupt(GateArrayState* ga) {
  const uint32_t vsync = *ga->CRTC_VSYNC != 0 ? 1u : 0u;
  ga->VSYNC_Changed = vsync != ga->Previous_VSYNC ? 1u : 0u;
  ga->Previous_VSYNC = vsync;

  // Counts only at the end of an HSYNC: the CRTC's HSYNC reads 0 while HSYNC_Seen is still 1.
  if (*ga->CRTC_HSYNC == 0 && ga->HSYNC_Seen == 1) {
    if constexpr (Plus) ga->Raster_Match_Latch = 0;
    // Counts HSYNC ends during VSYNC; outside VSYNC it falls back to 0.
    ga->Lines_In_VSYNC = vsync ? static_cast<uint8_t>(ga->Lines_In_VSYNC + 1) : 0;
    bool resynchronised = false;
    // When VSYNC has just risen, the else branch instead restarts Lines_In_VSYNC at 0. That makes
    // the second following HSYNC end reach 2 and resynchronise. For example, a counter at 40 then
    // raises an interrupt and restarts; a counter at 20 just restarts.
    if (!vsync || !ga->VSYNC_Changed) {
      ++ga->Interrupt_Counter;
      if (ga->Lines_In_VSYNC == 2) {
        // Two HSYNC ends into the VSYNC the counter restarts; the interrupt is given
        // only if at least 32 lines have passed since the last one.
        if (ga->Interrupt_Counter >= 32) Raise_Interrupt<Plus>(ga);
        ga->Interrupt_Counter = 0;
        resynchronised = true;
      }
    } else {
      // VSYNC rose on this call: this HSYNC end does not count as a VSYNC line.
      ga->Lines_In_VSYNC = 0;
      ++ga->Interrupt_Counter;
    }
    if (!resynchronised) {
      // Wraps at 52, so an interrupt comes every 52 HSYNC ends: 51 becomes 52, then 0, and the
      // interrupt is raised.
      ga->Interrupt_Counter %= 52;
      if (ga->Interrupt_Counter == 0) Raise_Interrupt<Plus>(ga);
    }
  }
  // Acknowledge clears bit 5 of the counter, so the next interrupt comes within 32 lines; for
  // example 45 becomes 13. This runs only while INT_Pin reads 1.
  if (ga->Interrupt_Acknowledged == 1 && ga->INT_Pin == 1) {
    ga->Interrupt_Counter &= 31;
    ga->Interrupt_Acknowledged = 0;
    if constexpr (Plus) ga->Line_Interrupt_Pending = 0;
  }
  // The request set by bit 4 of a mode register write is served here: the counter restarts and INT
  // is released.
  if (ga->Interrupt_Reset_Request) {
    ga->Interrupt_Counter = 0;
    ga->INT_Pin = 1;
    ga->Interrupt_Reset_Request = 0;
    if constexpr (Plus) ga->Line_Interrupt_Pending = 0;
  }
}

}  // namespace

// ---- Construction and reset -------------------------------------------------------------

void GA_Construct(GateArrayState* ga) {
  // Zeroes every field, pointers included, before the pins and tables are set up.
  std::memset(static_cast<void*>(ga), 0, sizeof *ga);
  // Every CRTC input points at a constant low level, so the fetch, pixel and interrupt code can
  // dereference them before a CRTC is connected.
  ga->CRTC_HSYNC = &Pin_Low;
  ga->CRTC_VSYNC = &Pin_Low;
  ga->CRTC_DISPEN = &Pin_Low;
  for (auto& pin : ga->CRTC_MA) pin = &Pin_Low;
  for (auto& pin : ga->CRTC_RA) pin = &Pin_Low;
  // Live pointers into the Z80 state: the Gate Array reads the processor's pins instead of copies
  // of them.
  ga->Z80_IORQ = &Z80_Cpu.IORQ_Pin;
  ga->Z80_M1 = &Z80_Cpu.M1_Pin;
  ga->Z80_MREQ = &Z80_Cpu.MREQ_Pin;
  ga->Z80_RD = &Z80_Cpu.RD_Pin;
  ga->Z80_A15 = &Z80_Cpu.Address_Pins[15];
  ga->Z80_A14 = &Z80_Cpu.Address_Pins[14];
  ga->Z80_A10 = &Z80_Cpu.Address_Pins[10];
  ga->Z80_A9 = &Z80_Cpu.Address_Pins[9];
  ga->Z80_A8 = &Z80_Cpu.Address_Pins[8];
  ga->Data_Bus = &Z80_Cpu.Data_Bus;
  // The tables must exist before GA_Reset, because reset selects the colour table and points
  // Mode_Change_Table into Mode_Change_Tables.
  Build_Colour_Tables(ga);
  Build_Mode_Change_Tables(ga);
  ga->Colour_Table_4096 = ga->Colours_4096;
  GA_Reset(ga);
}

// A monitor type whose bits other than bit 1 are all 0 (0 or 2) takes the colour table; any other
// type takes the greys. For example 2 & 0xFD = 0 gives colours, and 1 gives greys.
void GA_Select_Colour_Table(GateArrayState* ga) {
  const bool green = (core::Monitor_Type.load(std::memory_order_relaxed) & 0xFD) != 0;
  ga->Colour_Table_4096 = green ? ga->Greys_4096 : ga->Colours_4096;
}

// Brings the registers to their power-up state: mode 1, all inks and the border at colour 0, both
// ROMs enabled and upper ROM 0 selected, base RAM only, interrupt counter at 0, and the INT and
// WAIT lines released.
void GA_Reset(GateArrayState* ga) {
  ga->Clock_1MHz = 1;
  ga->WAIT_Pin = 1;
  ga->INT_Pin = 1;
  ga->Fetch_Half = 0;
  ga->Phase = 0;
  // Mode and Pending_Mode are equal, so the pixel stage sees no mode change until a mode register
  // write.
  ga->Mode = 1;
  ga->Pending_Mode = 1;
  ga->Border = 0;
  std::memset(ga->Inks, 0, sizeof ga->Inks);
  ga->Colours_Written = 1;
  ga->Selected_Pen = 0;
  ga->Border_Selected = 0;
  ga->HSYNC_Out = 0;
  ga->VSYNC_Out = 0;
  ga->VSYNC_Blank = 0;
  ga->HSYNC_Microseconds = 0;
  ga->HSYNC_Seen = 0;
  ga->Lines_In_VSYNC = 0;
  ga->Interrupt_Counter = 0;
  ga->Interrupt_Acknowledged = 0;
  ga->VSYNC_Changed = 0;
  ga->Previous_VSYNC = 0;
  ga->VSYNC_Was_Low = 1;
  ga->VSYNC_Blank_Done = 0;
  ga->Sub_Pixel_Index = 0;
  ga->Byte_Pending = 0;
  ga->Interrupt_Reset_Request = 0;
  // The processor's clock starts low: a level left high by an odd number of half clocks
  // would put its halves on the other phases of every microsecond after the reset.
  ga->CLK_Pin = 0;

  // Memory map.
  ga->Lower_ROM_Enabled = 1;
  ga->Upper_ROM_Enabled = 1;
  ga->Upper_ROM_Number = 0;
  // On the Plus, ROM 0 may be a cartridge page.
  ga->Upper_ROM_Pointer = core::CRTC_Type.load(std::memory_order_relaxed) == 3 ? ASIC_Get_Upper_ROM_Pointer(ga, 0)
                                                                              : EmulatedMemory.Upper_ROM[0];
  ga->RAM_Bank = 0;
  ga->RAM_Configuration = 0;
  ga->Last_Pen_Byte = 0;
  ga->Last_Mode_Byte = 0;
  ga->Last_RAM_Byte = 0;
  ga->Last_RMR2_Byte = 0;
  ga->Last_Register_Byte = 0;
  ga->ASIC_Unlocked = 0;
  ga->ASIC_Page_Open = 0;
  ga->Lower_ROM_Position = 0;
  ga->Lower_ROM_Page = 0;
  std::memset(ga->ASIC_Palette, 0, sizeof ga->ASIC_Palette);

  // Plus fields to idle.
  ga->Raster_Match_Latch = 0;
  ga->Line_Interrupt_Pending = 0;
  ga->CRTC_Line_Start = 0;
  std::memset(ga->Sprite_Read_Flag, 0, sizeof ga->Sprite_Read_Flag);
  ga->Sprite_Last_Read_Flag = 0;
  ga->Sprite_Last_Read_Number = 0;
  ga->Vertical_Scroll = 0;
  ga->Extended_Border = 0;
  // Points at the default row set; only a detected 2-to-1 or 0-to-2 change switches it.
  ga->Mode_Change_Table = ga->Mode_Change_Tables[Mode_Change_Default];
  ga->Transition_Active = 0;
  // The ASIC's own reset runs after the Plus fields above are idle.
  ASIC_Reset(ga);

  // The state image's spare words start from these values.
  ga->Register_Write_Idle = 1;
  ga->Spare_1 = ga->Spare_2 = ga->Spare_3 = ga->Spare_4 = ga->Spare_7 = 1;
  ga->Spare_5 = ga->Spare_9 = ga->Spare_13 = ga->Spare_19 = 0;
  ga->Spare_10 = ga->Spare_18 = 0;

  // Chosen on every type, so a machine switched to the Plus never reads an unset table.
  GA_Select_Colour_Table(ga);
}

// A reset that also clears the timing and frame counters.
void GA_Reset_With_Counters(GateArrayState* ga) {
  GA_Reset(ga);
  Counter_CPU_Half_Clocks = 0;
  Counter_1Mhz = 0;
  Counter_Period_Interruption = 0;
  Counter_Frame_Per_Second = 0;
  Counter_Period_VBL = 0;
  Counter_Period_HBL = 0;
  Counter_Line_Per_Frame = 0;
}

// ---- Registers ------------------------------------------------------------------------

void GA_Write_Register(GateArrayState* ga, uint8_t d) {
  // Holds 0 for the length of the write and returns to 1 at the end.
  ga->Register_Write_Idle = 0;
  ga->Last_Register_Byte = d;
  const bool trace = Tracing();
  // Assignment, not append: each register write starts a fresh trace.
  if (trace) Core_Trace_Text = "ECRITURE REGISTRE GATE ARRAY \r\n";

  // The top two bits pick the function. For example 0x54 is 01 and sets colour 0x14 on the
  // selected pen or the border.
  switch (d >> 6) {
    case 0:  // pen select
      ga->Last_Pen_Byte = d;
      // Bit 4 selects the border; the pen number is kept from before in that case.
      if ((d & 0x10) == 0) {
        ga->Border_Selected = 0;
        ga->Selected_Pen = d & 15;
        if (trace) Trace_Line("-> SEL. COULEUR ENCRE n°" + std::to_string(ga->Selected_Pen));
      } else {
        ga->Border_Selected = 1;
        if (trace) Trace_Line("-> SEL. COULEUR BORDURE\r\n");
      }
      break;

    case 1: {  // colour
      const uint8_t c = d & 31;
      if (ga->Border_Selected) {
        ga->Border = c;
      } else {
        ga->Inks[ga->Selected_Pen & 15] = c;
      }
      ga->Colours_Written = 1;
      if (trace) Trace_Line("-> SET COLOR : " + std::to_string(c));
      if (core::CRTC_Type.load(std::memory_order_relaxed) == 3) {
        // Packs the 12-bit value as red, blue, green nibbles from high to low, the index order of
        // Colours_4096.
        const uint16_t v = static_cast<uint16_t>(ga->Colour_To_12Bit[c][0] * 16 + ga->Colour_To_12Bit[c][1]);
        // ASIC palette entries 0-15 are the pens and entry 16 is the border, two page bytes each
        // from page offset 0x2400.
        const int entry = ga->Border_Selected ? 16 : (ga->Selected_Pen & 15);
        ga->ASIC_Palette[entry] = v;
        const int offset = 0x6400 - 0x4000 + 2 * entry;  // the border's pair is #6420
        // The high byte holds red and blue (v >> 4), the low byte holds green (v & 15).
        EmulatedMemory.ASIC_Page[offset] = static_cast<uint8_t>(v >> 4);
        EmulatedMemory.ASIC_Page[offset + 1] = static_cast<uint8_t>(v & 15);
        if (trace) Trace_Line("-> SET COLOR ASIC: " + std::to_string(v));
      }
      break;
    }

    case 2:
      // Only after the ASIC unlock, and only for bytes 101xxxxx. For example 0xB9 selects lower
      // ROM page 1 with position bits 3, which maps the ROM at #0000 and opens the ASIC page.
      if (ga->ASIC_Unlocked && (d & 0xE0) == 0xA0) {  // RMR2
        ga->Last_RMR2_Byte = d;
        ga->Lower_ROM_Page = d & 7;
        if (trace) Trace_Line("-> RMR2 : Selection Lower ROM physique " + std::to_string(ga->Lower_ROM_Page));
        // The page closes on every RMR2 write and reopens only for position 3.
        ga->ASIC_Page_Open = 0;
        static const char* const Position_Lines[4] = {
            "-> RMR2 : Adr. Lower ROM #0000 -> #3FFF\r\n", "-> RMR2 : Adr. Lower ROM #4000 -> #7FFF\r\n",
            "-> RMR2 : Adr. Lower ROM #8000 -> #BFFF\r\n", "-> RMR2 : Adr. Lower ROM #0000 -> #3FFF\r\n"};
        const int where = (d >> 3) & 3;
        // Position 3 maps the lower ROM at block 0, the same as position 0.
        ga->Lower_ROM_Position = static_cast<uint16_t>(where == 3 ? 0 : where);
        if (where == 3) ga->ASIC_Page_Open = 1;
        if (trace) {
          Trace_Line(Position_Lines[where]);
          Trace_Line(where == 3 ? "-> RMR2 : >>>> PAGE IO ASIC ACTIVEE <<<<\r\n"
                                : "-> RMR2 : PAGE IO ASIC DESACTIVEE !\r\n");
        }
      } else {  // mode and ROM enables; bit 5 is not looked at
        ga->Last_Mode_Byte = d;
        // Only latched here; the pixel stage takes it at its fixed sub-pixel during HSYNC.
        ga->Pending_Mode = d & 3;
        if (trace) Trace_Line("-> ACTIVE MODE ECRAN " + std::to_string(ga->Pending_Mode));
        // A set bit disables the ROM: bit 2 for the lower ROM, bit 3 for the upper ROM.
        ga->Lower_ROM_Enabled = (d & 0x04) ? 0 : 1;
        if (trace) {
          Trace_Line(ga->Lower_ROM_Enabled ? "-> ACTIVE LECTURE ROM INFERIEURE 0 - #3FFF\r\n"
                                           : "-> DESACTIVE LECTURE ROM INFERIEURE 0 - #3FFF\r\n");
        }
        ga->Upper_ROM_Enabled = (d & 0x08) ? 0 : 1;
        if (trace) {
          Trace_Line(ga->Upper_ROM_Enabled ? "-> ACTIVE LECTURE ROM SUPERIEURE #C000 - #FFFF\r\n"
                                           : "-> DESACTIVE LECTURE ROM SUPERIEURE #C000 - #FFFF\r\n");
        }
        if (d & 0x10) {
          // Served on the next call of the HSYNC interrupt step, not here.
          ga->Interrupt_Reset_Request = 1;
          if (trace) Trace_Line("-> INITIALISE COMPTEUR INTERRUPTION\r\n");
        }
      }
      break;

    // Bytes 11xxxxxx go to GA_Write_RAM_Configuration instead.
    default:  // 11: the RAM configuration write handles it
      break;
  }
  ga->Register_Write_Idle = 1;
}

// Takes only bytes 11xxxxxx. The byte is recorded even without banking, but bank and configuration
// change only with banking on.
void GA_Write_RAM_Configuration(GateArrayState* ga, uint8_t d) {
  if ((d & 0xC0) != 0xC0) return;
  ga->Last_RAM_Byte = d;
  if (!Memory_Banking_On()) return;
  const uint32_t banks = Memory_Bank_Count();
  // Bits 3-5 give banks 0-7. For example 0xD4 gives bank 2, configuration 4.
  uint32_t bank = (d >> 3) & 7;
  // Larger extensions take further bank bits from the port address's high byte.
  if (banks >= 16) {
    if (*ga->Z80_A8 == 0) bank += 8;
    if (banks >= 32 && *ga->Z80_A9 == 0) bank += 16;
    if (banks >= 64 && *ga->Z80_A10 == 0) bank += 32;
  }
  // A bank beyond the fitted count falls back to bank 0.
  if (bank >= banks) bank = 0;
  ga->RAM_Bank = static_cast<uint8_t>(bank);
  ga->RAM_Configuration = d & 7;
  if (Tracing()) {
    Trace_Line("-> SEL. REGISTRE MMR Page RAM n°" + std::to_string(ga->RAM_Bank));
    Trace_Line("-> SEL. REGISTRE MMR Mode Pagination n°" + std::to_string(ga->RAM_Configuration));
  }
}

void GA_Enable_Lower_ROM(GateArrayState* ga) { ga->Lower_ROM_Enabled = 1; }

// ROM 7 answers only while the drive interface is active, and any other number only while
// expansion ROMs are active; otherwise ROM 0 is used. For example n = 7 with no drive interface
// returns Upper_ROM[0].
uint8_t* GA_Get_Upper_ROM_Pointer(GateArrayState*, uint8_t n) {
  if (n == 7) {
    return EmulatedMemory.Upper_ROM[core::Drive_Interface_Active.load(std::memory_order_relaxed) ? 7 : 0];
  }
  return EmulatedMemory.Upper_ROM[Extension_ROM_Active.load(std::memory_order_relaxed) ? n : 0];
}

uint8_t* ASIC_Get_Upper_ROM_Pointer(GateArrayState* ga, uint8_t n) {
  // Bit 7 selects a cartridge page directly: 0x83 gives Cartridge[3].
  if (n & 0x80) return EmulatedMemory.Cartridge[n & 31];
  // A classic model on the ASIC, with no cartridge, selects its ROMs as on any other CRTC:
  // its disc ROM only with the disc interface, the others only as expansion ROMs.
  if (!Cartridge_Loaded() && core::Machine_Type.load(std::memory_order_relaxed) <= core::Machine_CPC6128) {
    return GA_Get_Upper_ROM_Pointer(ga, n);
  }
  // A ROM loaded into slot n overrides the cartridge for that number.
  if (EmulatedMemory.ROM_Slot_Loaded[n] || !Cartridge_Loaded()) return EmulatedMemory.Upper_ROM[n];
  // ROM 7 is the cartridge's page 3 on every Plus model, the console included: its
  // firmware starts ROM 7 (the start menu, which runs the game when no key is pressed),
  // and BASIC's page started there instead never comes up.
  if (n == 7) return EmulatedMemory.Cartridge[3];
  return EmulatedMemory.Cartridge[1];
}

// Records the number for the debugger and caches the pointer that every read of #C000-#FFFF uses.
void GA_Select_Upper_ROM(GateArrayState* ga, uint8_t n) {
  ga->Upper_ROM_Number = n;
  ga->Upper_ROM_Pointer = core::CRTC_Type.load(std::memory_order_relaxed) == 3 ? ASIC_Get_Upper_ROM_Pointer(ga, n)
                                                                              : GA_Get_Upper_ROM_Pointer(ga, n);
}

// ---- Memory map -------------------------------------------------------------------------

uint8_t GA_Read_Memory(GateArrayState* ga, uint16_t a) {
  const unsigned block = a >> 14;
  if (block == 3 && ga->Upper_ROM_Enabled) return ga->Upper_ROM_Pointer[a & 0x3FFF];
  if (block == 0 && ga->Lower_ROM_Enabled) return EmulatedMemory.Lower_ROM[a & 0x3FFF];
  return *Ram_Pointer(ga, a);
}

uint8_t ASIC_Read_Memory(GateArrayState* ga, uint16_t a) {
  const unsigned block = a >> 14;
  // With the ASIC page open, block 1 is the register page and no RAM is seen there for reads.
  if (ga->ASIC_Page_Open && block == 1) {
    const uint8_t* page = EmulatedMemory.ASIC_Page;
    const uint16_t o = static_cast<uint16_t>(a - 0x4000);
    // Each sprite has 256 bytes: for example #4312 is sprite 3, and the read clears that sprite's
    // flag after keeping it in Sprite_Last_Read_Flag.
    if (a < 0x5000) {  // sprite pixels: the read takes over the sprite's read flag
      const uint32_t sprite = (a >> 8) & 15;
      ga->Sprite_Last_Read_Flag = ga->Sprite_Read_Flag[sprite];
      ga->Sprite_Read_Flag[sprite] = 0;
      ga->Sprite_Last_Read_Number = sprite;
      return page[o];
    }
    if (a >= 0x6000 && a <= 0x607F) {  // sprite attributes
      // Each sprite has an 8-byte record and only a & 3 is decoded, so bytes 4-7 repeat 0-3. For
      // example #6019 reads record 3 at offset 0x2018, byte 1, and gives 255 when its low bits are
      // 3.
      const uint16_t base = static_cast<uint16_t>(0x2000 + ((a - 0x6000) >> 3) * 8);
      switch (a & 3) {
        case 0:
          return page[base];
        case 1: {
          const uint8_t v = page[base + 1] & 3;
          return v == 3 ? 255 : v;
        }
        case 2:
          return page[base + 2];
        default:
          return (page[base + 3] & 1) ? 255 : 0;
      }
    }
    if (a >= 0x6400 && a <= 0x643F) return page[o];  // palette and border
    if (a >= 0x6808 && a <= 0x680F) {                 // analogue inputs
      if (a == 0x680D || a == 0x680F) return 0;
      if (a == 0x680C || a == 0x680E) return 63;
      return core::State_Joystick.load(std::memory_order_relaxed) == 2 ? (page[o] & 63) : 63;
    }
    if (a == 0x6C0F) return page[o];
    // The bus byte is returned unchanged for every unlisted page address.
    return *ga->Data_Bus;  // nothing answers: the bus keeps its byte
  }
  // The upper ROM takes priority, including when a cartridge lower ROM is positioned elsewhere.
  if (block == 3 && ga->Upper_ROM_Enabled) return ga->Upper_ROM_Pointer[a & 0x3FFF];
  if (ga->Lower_ROM_Enabled) {
    // Without a cartridge (a classic model on the ASIC) the machine's own lower ROM
    // answers at #0000, as the debugger's pointer has it.
    if (Cartridge_Loaded()) {
      // The cartridge lower ROM can sit at block 0, 1 or 2, set by RMR2.
      if (block == ga->Lower_ROM_Position) {
        return EmulatedMemory.Cartridge[ga->Lower_ROM_Page & (Cartridge_Page_Slots - 1)][a & 0x3FFF];
      }
    } else if (block == 0) {
      return EmulatedMemory.Lower_ROM[a & 0x3FFF];
    }
  }
  return *Ram_Pointer(ga, a);
}

// Writes never reach ROM: with a ROM enabled, the byte lands in the RAM underneath.
void GA_Write_Memory(GateArrayState* ga, uint16_t a, uint8_t value) {
  if (ga->ASIC_Page_Open && (a >> 14) == 1) {
    if (ASIC_Write_Register_Page != nullptr) {
      ASIC_Write_Register_Page(ga, a, value);
    } else {
      EmulatedMemory.ASIC_Page[a - 0x4000] = value;
    }
    return;
  }
  *Ram_Pointer(ga, a) = value;
}

// Gives a pointer to the byte a read would see, without the ASIC register page and without side
// effects such as clearing sprite read flags.
uint8_t* GA_Get_Memory_Pointer(GateArrayState* ga, uint16_t a) {
  const unsigned block = a >> 14;
  if (core::CRTC_Type.load(std::memory_order_relaxed) == 3 && Cartridge_Loaded()) {
    if (ga->Lower_ROM_Enabled && block == ga->Lower_ROM_Position) {
      return &EmulatedMemory.Cartridge[ga->Lower_ROM_Page & (Cartridge_Page_Slots - 1)][a & 0x3FFF];
    }
    if (block == 3 && ga->Upper_ROM_Enabled) return ga->Upper_ROM_Pointer + (a & 0x3FFF);
  } else {
    if (block == 0 && ga->Lower_ROM_Enabled) return &EmulatedMemory.Lower_ROM[a & 0x3FFF];
    if (block == 3 && ga->Upper_ROM_Enabled) return ga->Upper_ROM_Pointer + (a & 0x3FFF);
  }
  return Ram_Pointer(ga, a);
}

// Returns 0 for base RAM and bank + 1 for a block mapped to the extension, following Ram_Map. For
// example configuration 2 gives bank + 1 for every block, and configuration 3 only for block 3.
uint8_t GA_Get_RAM_Page(const GateArrayState* ga, uint16_t a) {
  if (!Memory_Banking_On()) return 0;
  const unsigned block = a >> 14;
  const uint8_t bank_page = static_cast<uint8_t>((ga->RAM_Bank & (Extension_Bank_Count - 1)) + 1);
  switch (ga->RAM_Configuration & 7) {
    case 1:
    case 3:
      return block == 3 ? bank_page : 0;
    case 2:
      return bank_page;
    case 4:
    case 5:
    case 6:
    case 7:
      return block == 1 ? bank_page : 0;
    default:
      return 0;
  }
}

// Upper ROM is checked first. The lower ROM reports 255 as its number, and RAM reports 0 with
// false.
bool GA_Address_In_ROM(const GateArrayState* ga, uint16_t a, uint8_t* romNumber) {
  *romNumber = 0;
  if (a >= 0xC000 && ga->Upper_ROM_Enabled) {
    *romNumber = ga->Upper_ROM_Number;
    return true;
  }
  if (a < 0x4000 && ga->Lower_ROM_Enabled) {
    *romNumber = 255;
    return true;
  }
  return false;
}

uint8_t GA_Get_Active_Upper_ROM(const GateArrayState* ga) { return ga->Upper_ROM_Number; }

uint8_t* GA_Get_Upper_ROM_Address(const GateArrayState* ga) { return ga->Upper_ROM_Pointer; }

// ---- Video ----------------------------------------------------------------------------

void GA_Fetch_Video_Byte(GateArrayState* ga) {
  if (ga->Fetch_Half == 0) {
    GA_Fetch_Count_Syncs(ga, *ga->CRTC_VSYNC, *ga->CRTC_HSYNC, core::CRTC_Type.load(std::memory_order_relaxed) <= 2);
    // MA13, MA12, RA2, RA1, RA0, MA9..MA0, times 2.
    uint32_t address;
    // Example: MA = 0x3005 and RA = 2 give 0x6000 | 0x800 | 5 = 0x6805, so the bytes come from
    // 0xD00A and 0xD00B.
    if (ga->CRTC_MA_Word != nullptr) {
      const uint32_t ma = *ga->CRTC_MA_Word;
      address = ((ma & 0x3000u) << 1) | ((*ga->CRTC_RA_Word & 7u) << 10) | (ma & 0x3FFu);
    } else {
      address = (*ga->CRTC_MA[13] << 14) | (*ga->CRTC_MA[12] << 13) | (*ga->CRTC_RA[2] << 12) |
                (*ga->CRTC_RA[1] << 11) | (*ga->CRTC_RA[0] << 10);
      for (int i = 9; i >= 0; --i) address |= *ga->CRTC_MA[i] << i;
    }
    ga->Video_Address = static_cast<uint16_t>(address << 1);
  }
  ga->Video_Address = static_cast<uint16_t>(ga->Video_Address | ga->Fetch_Half);
  // Video always reads base RAM, whatever the banking.
  ga->Fetched_Byte = EmulatedMemory.Base_RAM[ga->Video_Address];
  ga->DISPEN_Latched = *ga->CRTC_DISPEN;
  // Tells the pixel stage to start a new byte on its next tick.
  ga->Byte_Pending = 1;
  // The Plus: the sound DMA may take the slot, and the byte is decoded with soft scroll.
  if (core::CRTC_Type.load(std::memory_order_relaxed) == 3) ASIC_Video_Fetch(ga);
}

// Kept out of line, so the test in front of them stays small wherever it is inlined.
[[gnu::noinline]] void GA_Count_HSYNC_Interrupt_Step(GateArrayState* ga) { Count_HSYNC_Interrupt<false>(ga); }

// Plus variant of the interrupt step: it also latches Line_Interrupt_Pending and gates INT through
// the #6800 register byte.
[[gnu::noinline]] void ASIC_Count_HSYNC_Interrupt_Step(GateArrayState* ga) { Count_HSYNC_Interrupt<true>(ga); }

namespace {

// The classic pixel stage. With CRTC type 4 a pending mode is taken at sub-pixel 2 of
// the first half's byte, and a change from mode 2 to 1 or from 0 to 2 draws the rest of
// that byte through its mode-change table.
template <bool Type4>
inline void Pixel_Stage(GateArrayState* ga) {
  // The finished row moves to Previous_Row, so what is shown lags the decode by one byte.
  if (ga->Byte_Pending) {
    std::memcpy(ga->Previous_Row, ga->Current_Row, 8);
    ga->Sub_Pixel_Index = 0;
    ga->Pen_Accumulator = 0;
    ga->Byte_Pending = 0;
    if constexpr (Type4) ga->Transition_Active = 0;
  }
  const uint32_t i = ga->Sub_Pixel_Index;
  uint8_t out;
  if (i < 8) {
    // A pending mode is taken two microseconds into HSYNC: sub-pixel 6 of the second byte on
    // classic types, sub-pixel 2 of the first byte on type 4.
    if (ga->HSYNC_Microseconds == 2 && i == (Type4 ? 2u : 6u) && ga->Fetch_Half == (Type4 ? 0u : 1u)) {
      if constexpr (Type4) {
        if (ga->Pending_Mode != ga->Mode) {
          const bool two_to_one = ga->Mode == 2 && ga->Pending_Mode == 1;
          const bool zero_to_two = ga->Mode == 0 && ga->Pending_Mode == 2;
          // Only these two changes draw through a mode-change table; any other change switches
          // modes directly.
          if (two_to_one || zero_to_two) {
            ga->Mode_Change_Table = ga->Mode_Change_Tables[two_to_one ? Mode_Change_2_To_1 : Mode_Change_0_To_2];
            ga->Transition_Active = 1;
          }
        }
      }
      ga->Mode = ga->Pending_Mode;
      ga->Pen_Accumulator = 0;
    } else if (i == 1) {
      // The colours latch at the second sub-pixel of each byte.
      ga->Border_Copy = ga->Border;
      std::memcpy(ga->Ink_Copies, ga->Inks, 16);
    }
    const uint32_t mode = ga->Mode & 3;
    // Border shows outside the display enable, and black during the VSYNC blank.
    if (ga->DISPEN_Latched != 1 || ga->VSYNC_Blank) {
      ga->Current_Row[i] = ga->VSYNC_Blank ? Hardware_Colour_Black : ga->Border_Copy;
    } else if (Type4 && ga->Transition_Active == 1) {
      ga->Current_Row[i] = ga->Ink_Copies[ga->Mode_Change_Table[ga->Fetched_Byte * 8 + i] & 15];
    } else {
      // The same steps that built Final_Pen, run one sub-pixel per tick.
      const uint8_t step = Pixel_Decode.Pen_Step[mode][i][ga->Fetched_Byte];
      const uint8_t pen = Pixel_Decode.Pen_Sets[mode][i] ? step : static_cast<uint8_t>(ga->Pen_Accumulator + step);
      ga->Pen_Accumulator = pen;
      const uint8_t ink = ga->Ink_Copies[pen & 15];
      uint8_t* span = ga->Current_Row + Pixel_Decode.Span_Start[mode][i];
      switch (Pixel_Decode.Span_Length[mode][i]) {
        case 4:
          span[3] = ink;
          span[2] = ink;
          [[fallthrough]];
        case 2:
          span[1] = ink;
          [[fallthrough]];
        default:
          span[0] = ink;
          break;
      }
    }
    // Mode 2 shows each sub-pixel one tick earlier.
    if (mode == 2) {
      // At the last sub-pixel, mode 2 shows the first sub-pixel of the byte being decoded.
      out = i == 7 ? ga->Current_Row[0] : ga->Previous_Row[i + 1];
    } else {
      out = ga->Previous_Row[i];
    }
  } else {
    // No byte came (only without a running CRTC): hold the last sub-pixel.
    out = ga->Previous_Row[7];
  }
  // Either sync level forces black whatever was decoded.
  if (*ga->CRTC_HSYNC || *ga->CRTC_VSYNC) out = Hardware_Colour_Black;
  ga->Output_Hardware_Colour = out;
  const bool green = (core::Monitor_Type.load(std::memory_order_relaxed) & 0xFD) != 0;
  ga->Pixel_Colour = (green ? ga->Green_Colours : ga->Host_Colours)[out & 31];
}

}  // namespace

void GA_Pixel_Stage(GateArrayState* ga) { Pixel_Stage<false>(ga); }

void GA_Pixel_Stage_CRTC_4(GateArrayState* ga) { Pixel_Stage<true>(ga); }

uint32_t GA_Black_Host_Colour(const GateArrayState* ga) {
  const bool green = (core::Monitor_Type.load(std::memory_order_relaxed) & 0xFD) != 0;
  return (green ? ga->Green_Colours : ga->Host_Colours)[Hardware_Colour_Black];
}

// Composite sync is 1 when HSYNC and VSYNC outputs are equal. The monitor receives the colour
// stored on the previous call, so output lags the pixel stage by one tick.
void GA_Pixel_Output(GateArrayState* ga, MonitorState* monitor) {
  ga->Composite_Sync = (ga->HSYNC_Out ^ ga->VSYNC_Out) ^ 1u;
  Monitor_Clock_Tick(monitor, ga->Composite_Sync, ga->Monitor_Colour);
  // Stops at 8 so that, with no new byte, the pixel stage keeps showing sub-pixel 7.
  if (ga->Sub_Pixel_Index < 8) ++ga->Sub_Pixel_Index;
  ga->Monitor_Colour = ga->Pixel_Colour;
}

namespace {
// The Gate Array exists, built and reset, before the program's entry runs, with the
// Z80's /WAIT, /INT and clock inputs on its pins; a settings change re-selects its
// 4096-colour table.
struct GA_Init_Object {
  // Reset runs within construction; the hook re-selects the colour table whenever the
  // configuration changes.
  GA_Init_Object() {
    GA_Construct(&Gate_Array);
    Z80_Connect(&Z80_Cpu, &Gate_Array.WAIT_Pin, &Gate_Array.INT_Pin, &Gate_Array.CLK_Pin);
    core::Config_Register_Hook([] { GA_Select_Colour_Table(&Gate_Array); });
  }
} GA_Init;
}  // namespace
