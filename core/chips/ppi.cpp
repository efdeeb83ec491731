/*
 * Emulates an 8255 parallel port chip whose pins are read and written through pointer links, so
 * other chips can own the chip select, strobes, address lines, data bus, VSYNC, PB7, PC5 and the
 * PSG bus state. PPI_Bus_Access samples those inputs, picks a register from A9:A8 and dispatches
 * to the port read and write functions or the control word decoder. The control word sets each
 * port's direction and mode and presets its pins; when the configured CRTC type is 3 the modes are
 * held at 0, port B stays an input and a sequence of port C writes opens and closes port A reads.
 * A static builder constructs, connects and initialises the single PPI_8255 before main runs, and
 * the state image stores pins and flags as 32-bit words.
 */
#include "core/chips/ppi.h"

#include <cstring>
#include <string>

#include "core/chips/psg.h"
#include "core/config.h"
#include "core/util.h"

namespace {

// Pins an unconnected PPI listens to: no chip select, no strobe, VSYNC inactive.
const uint32_t Idle_High = 1;
const uint32_t Idle_Low = 0;
// Not const because a read stores its result through Links.Data, which points here until a real
// data bus is connected.
uint8_t Idle_Data_Bus = 0xFF;

// Reread at every call, so a change of the configured CRTC type takes effect at the next port
// access.
bool Plus() { return core::CRTC_Type.load(std::memory_order_relaxed) == 3; }

// PC5 lives only behind its link and is left out of PC and PC_Bits; other bits update both, e.g.
// PC_Bits 0x01 with n = 3 and level 1 becomes 0x09.
inline void Set_PC(PPIState* ppi, int n, uint32_t level) {
  if (n == 5) {
    *ppi->Links.PC5 = level;
  } else {
    ppi->PC[n] = level;
    ppi->PC_Bits = static_cast<uint8_t>((ppi->PC_Bits & ~(1u << n)) | ((level & 1u) << n));
  }
}
inline uint32_t Get_PC(const PPIState* ppi, int n) { return n == 5 ? *ppi->Links.PC5 : ppi->PC[n]; }

// Bit i of value goes to PA[i], one word per pin.
void Set_PA(PPIState* ppi, uint8_t value) {
  for (int i = 0; i < 8; ++i) ppi->PA[i] = (value >> i) & 1u;
}

// PB1..PB6 from the configuration (PB5 as the caller says).
void Load_Port_B_Links(PPIState* ppi, uint32_t expansion) {
  // PB0 and PB7 are not touched here: PB0 is sampled from VSYNC at read time and PB7 sits behind
  // its link.
  const uint8_t links = core::Manufacturer_Links.load(std::memory_order_relaxed);
  ppi->PB[1] = links & 1u;
  ppi->PB[2] = (links >> 1) & 1u;
  ppi->PB[3] = (links >> 2) & 1u;
  ppi->PB[4] = core::Video_Type.load(std::memory_order_relaxed) == 1 ? 1u : 0u;
  ppi->PB[5] = expansion != 0 ? 1u : 0u;
  ppi->PB[6] = core::Printer_State.load(std::memory_order_relaxed) != 0 ? 1u : 0u;
}

bool Trace_On() { return core::Console_Extended_Info_Debug.load(std::memory_order_relaxed) == 1; }

void Trace(const char* text) {
  if (Trace_On()) Core_Trace_Text += text;
}

std::string Hex2(uint8_t value) {
  char digits[9];
  Core_Util_Format_Hex(value, digits, 1, 0, 0);
  return std::string("#") + digits;
}

const char* Mode_Trace(uint8_t mode) {
  return mode == 2 ? "ACCES MODE 2 \r\n" : mode == 1 ? "ACCES MODE 1 \r\n" : "ACCES MODE 0 \r\n";
}

}  // namespace

PPIState PPI_8255;
// An alias into the single instance's field, not a copy.
uint8_t& PPI_Port_A_Output = PPI_8255.Port_A_Output;

namespace {
// Runs during static initialisation. Construct must come first because it points every link at a
// valid default, and Static_Init writes through Links.PC5, which Construct has set.
struct PPIBuilder {
  PPIBuilder() {
    PPI_Construct(&PPI_8255);
    PPILinks links{};
    links.PSG_Bus_State = &PSG_AY.Bus_State;
    PPI_Connect(&PPI_8255, links);
    PPI_Static_Init(&PPI_8255);
  }
} PPI_Builder;
}  // namespace

void PPI_Construct(PPIState* ppi) {
  // After zeroing, every input points at an idle level, so bus access on an unconnected chip
  // dereferences no null and returns at once, since CS is high.
  std::memset(static_cast<void*>(ppi), 0, sizeof *ppi);
  ppi->Links.CS = &Idle_High;
  ppi->Links.A9 = &Idle_High;
  ppi->Links.A8 = &Idle_High;
  ppi->Links.RD = &Idle_High;
  ppi->Links.WR = &Idle_High;
  ppi->Links.IORQ = &Idle_High;
  ppi->Links.Data = &Idle_Data_Bus;
  ppi->Links.VSYNC = &Idle_Low;
  // Until connected, PB7, PC5 and the PSG bus state are the chip's own fields.
  ppi->Links.PB7 = &ppi->Own_PB7;
  ppi->Links.PC5 = &ppi->Own_PC5;
  ppi->Links.PSG_Bus_State = &ppi->Own_PSG_Bus_State;
}

// Only non-null links replace the current ones, so a default-initialised PPILinks with one field
// set changes just that pin; a link cannot be reset to its default this way.
void PPI_Connect(PPIState* ppi, const PPILinks& links) {
  if (links.CS != nullptr) ppi->Links.CS = links.CS;
  if (links.A9 != nullptr) ppi->Links.A9 = links.A9;
  if (links.A8 != nullptr) ppi->Links.A8 = links.A8;
  if (links.RD != nullptr) ppi->Links.RD = links.RD;
  if (links.WR != nullptr) ppi->Links.WR = links.WR;
  if (links.IORQ != nullptr) ppi->Links.IORQ = links.IORQ;
  if (links.Data != nullptr) ppi->Links.Data = links.Data;
  if (links.VSYNC != nullptr) ppi->Links.VSYNC = links.VSYNC;
  if (links.PB7 != nullptr) ppi->Links.PB7 = links.PB7;
  if (links.PC5 != nullptr) ppi->Links.PC5 = links.PC5;
  if (links.PSG_Bus_State != nullptr) ppi->Links.PSG_Bus_State = links.PSG_Bus_State;
}

// ---- Port writes ---------------------------------------------------------------------

void PPI_Write_Port_A(PPIState* ppi, uint8_t value, uint8_t forced) {
  // Forced writes bypass direction and mode. With port A an input and CRTC type 3, an unforced
  // write sets all pins to 1 instead.
  if (forced != 0 || (ppi->Port_A_Mode == 0 && ppi->Port_A_Output == 1)) {
    Set_PA(ppi, value);
  } else if (ppi->Port_A_Output == 0 && Plus()) {
    Set_PA(ppi, 0xFF);
  }
}

void PPI_Write_Port_B(PPIState* ppi, uint8_t value, uint8_t forced) {
  // Port_B_Written keeps the next read from overwriting PB0 with VSYNC.
  if (forced != 0 || (ppi->Port_B_Mode == 0 && ppi->Port_B_Output == 1 && !Plus())) {
    for (int i = 0; i < 7; ++i) ppi->PB[i] = (value >> i) & 1u;
    *ppi->Links.PB7 = (value >> 7) & 1u;
    ppi->Port_B_Written = 1;
  }
}

void PPI_Write_Port_C(PPIState* ppi, uint8_t value, uint8_t forced) {
  if (forced != 0) {
    for (int i = 0; i < 8; ++i) Set_PC(ppi, i, (value >> i) & 1u);
    return;
  }
  const bool a_mode_1 = ppi->Port_A_Mode == 1;
  // With the upper half an input the written bits are ignored and the upper nibble gets fixed
  // levels chosen by port A's mode 1 direction.
  if (ppi->Port_C_Upper_Output == 0) {
    if (a_mode_1 && ppi->Port_A_Output == 1) {
      Set_PC(ppi, 4, 0);
      Set_PC(ppi, 5, 1);
      Set_PC(ppi, 6, 1);
      Set_PC(ppi, 7, 1);
    } else {
      Set_PC(ppi, 4, 1);
      Set_PC(ppi, 5, 1);
      Set_PC(ppi, 6, 0);
      Set_PC(ppi, 7, 0);
    }
  } else {
    // In mode 1 port A's handshake lines own half of the upper nibble.
    const int first = (a_mode_1 && ppi->Port_A_Output == 1) ? 6 : 4;
    // E.g. mode 1 output gives 6..7, mode 1 input gives 4..5, any other mode gives 4..7.
    const int last = (a_mode_1 && ppi->Port_A_Output == 0) ? 5 : 7;
    for (int i = first; i <= last; ++i) Set_PC(ppi, i, (value >> i) & 1u);
  }
  // An input lower half reads as 1 whatever was written.
  for (int i = 0; i < 4; ++i) {
    Set_PC(ppi, i, ppi->Port_C_Lower_Output == 0 ? 1u : (value >> i) & 1u);
  }
  // Only while Access_Done is 0, which any bus access with a strobe sets and only a reset or state
  // load clears. A value with both top bits set closes port A reads; a later value without them
  // reopens them.
  if (Plus() && ppi->Access_Done == 0) {
    const bool select = (value & 0xC0) == 0xC0;
    if (ppi->Select_Seen == 0 && select) {
      ppi->Select_Seen = 1;
      ppi->Port_A_Readable = 0;
    } else if (ppi->Select_Seen == 1 && !select) {
      ppi->Port_A_Readable = 1;
      ppi->Select_Seen = 0;
    }
  }
}

// Bit 7 clear selects single-bit set/reset: bits 1..3 give the bit and bit 0 the level, e.g. 0x09
// sets PC4 to 1, applied only when that half is an output.
void PPI_Write_Control(PPIState* ppi, uint8_t value) {
  ppi->Control_Word = value;
  const bool plus = Plus();
  if ((value & 0x80) == 0) {
    Trace(" -> PORT C : ACTIVE / DESACTIVE BIT \r\n");
    const int bit = (value >> 1) & 7;
    const uint32_t half_output = bit >= 4 ? ppi->Port_C_Upper_Output : ppi->Port_C_Lower_Output;
    if (half_output == 1) Set_PC(ppi, bit, value & 1u);
    return;
  }

  // Port A direction.
  const uint8_t new_a_output = (value & 0x10) != 0 ? 0 : 1;
  Trace(new_a_output == 0 ? " -> PORT A  : ACCES EN LECTURE - " : " -> PORT A  : ACCES EN ECRITURE - ");
  // Acts only on a change of direction. On type 3 the pins go to 0xFF, the select sequence and PSG
  // bus return to idle, and turning port A into an output clears all eight port C pins.
  if (new_a_output != ppi->Port_A_Output) {
    ppi->Port_A_Output = new_a_output;
    if (plus) {
      // Turning the bus round leaves no PSG write pending.
      Set_PA(ppi, 0xFF);
      ppi->Select_Seen = 0;
      *ppi->Links.PSG_Bus_State = PSG_Bus_Idle;
      if (new_a_output == 1) {
        for (int i = 0; i < 8; ++i) Set_PC(ppi, i, 0);
      }
    }
  }

  // Port A mode.
  uint8_t a_mode = (value & 0x40) != 0 ? 2 : (value & 0x20) != 0 ? 1 : 0;
  // Bit 6 gives mode 2 whatever bit 5 says.
  if (plus) a_mode = 0;
  ppi->Port_A_Mode = a_mode;
  Trace(Mode_Trace(a_mode));

  // Port B direction.
  if ((value & 0x02) != 0 || plus) {
    // An input port B reloads PB1..PB6 from the configuration, with PB5 as 0 here rather than the
    // expansion setting.
    Trace(" -> PORT B  : ACCES EN LECTURE - ");
    ppi->Port_B_Output = 0;
    Load_Port_B_Links(ppi, 0);
  } else {
    Trace(" -> PORT B  : ACCES EN ECRITURE - ");
    ppi->Port_B_Output = 1;
    // An output port B starts with all eight pins, PB7 included, at 0.
    for (int i = 0; i < 7; ++i) ppi->PB[i] = 0;
    *ppi->Links.PB7 = 0;
  }
  // Cleared so that reads of an input port B sample VSYNC into PB0 again.
  ppi->Port_B_Written = 0;
  // On type 3 the port B mode, port C directions and pin presets keep their previous values.
  if (plus) return;

  ppi->Port_B_Mode = (value & 0x04) != 0 ? 1 : 0;
  Trace(Mode_Trace(ppi->Port_B_Mode));

  ppi->Port_C_Upper_Output = (value & 0x08) != 0 ? 0 : 1;
  Trace(ppi->Port_C_Upper_Output == 0 ? " -> PORT C1 : ACCES EN LECTURE \r\n"
                                      : " -> PORT C1 : ACCES EN ECRITURE \r\n");
  ppi->Port_C_Lower_Output = (value & 0x01) != 0 ? 0 : 1;
  Trace(ppi->Port_C_Lower_Output == 0 ? " -> PORT C2 : ACCES EN LECTURE \r\n"
                                      : " -> PORT C2 : ACCES EN ECRITURE \r\n");

  // Output pins start at 0 and input pins at 1, except PC6 and PC7, which always start at 0.
  Set_PA(ppi, ppi->Port_A_Output == 1 ? 0x00 : 0xFF);
  const uint32_t upper = ppi->Port_C_Upper_Output == 1 ? 0u : 1u;
  Set_PC(ppi, 4, upper);
  Set_PC(ppi, 5, upper);
  Set_PC(ppi, 6, 0);
  Set_PC(ppi, 7, 0);
  const uint32_t lower = ppi->Port_C_Lower_Output == 1 ? 0u : 1u;
  for (int i = 0; i < 4; ++i) Set_PC(ppi, i, lower);
}

// ---- Port reads ----------------------------------------------------------------------

uint8_t PPI_Read_Port_A(PPIState* ppi) {
  // Modes 1 and 2 read as 0xFF; on type 3 reads also give 0xFF until the select sequence reopens
  // them.
  if (ppi->Port_A_Mode != 0) return 0xFF;
  if (Plus() && ppi->Port_A_Readable == 0) return 0xFF;
  uint8_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<uint8_t>((ppi->PA[i] & 1u) << i);
  return value;
}

uint8_t PPI_Read_Port_B(PPIState* ppi) {
  if (ppi->Port_B_Mode != 0) return 0;
  // Sampling changes PB[0], which is why this read is not const.
  if (ppi->Port_B_Output == 0 && ppi->Port_B_Written == 0) ppi->PB[0] = *ppi->Links.VSYNC & 1u;
  uint8_t value = static_cast<uint8_t>((*ppi->Links.PB7 & 1u) << 7);
  for (int i = 0; i < 7; ++i) value |= static_cast<uint8_t>((ppi->PB[i] & 1u) << i);
  return value;
}

// PC5 is gathered through its link.
uint8_t PPI_Read_Port_C(const PPIState* ppi) {
  uint8_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<uint8_t>((Get_PC(ppi, i) & 1u) << i);
  return value;
}

// The value read from register 3 is taken from the stored control word by fixed groups, e.g. 0x9B
// gives Group_9x[11] = 127 and 0xB5 gives Group_Bx[5] = 34; on type 3 it is 0 when the top nibble
// is 8, A, C or E, else 255.
uint8_t PPI_Decode_Control_Word(const PPIState* ppi) {
  const uint8_t c = ppi->Control_Word;
  const uint8_t lo = c & 15;
  if (Plus()) {
    const uint8_t hi = c & 0xF0;
    return (hi == 0x80 || hi == 0xA0 || hi == 0xC0 || hi == 0xE0) ? 0 : 255;
  }
  if (c < 0x80) {
    switch (lo) {
      case 1: return 95;
      case 11: return 126;
      case 15: return 222;
      default: return 94;
    }
  }
  if (c < 0x90) {
    switch (lo) {
      case 3: case 11: return 14;
      case 6: case 14: return 2;
      case 7: case 15: return 10;
      default: return 0;
    }
  }
  if (c < 0xA0) {
    static const uint8_t Group_9x[16] = {0, 15, 94, 95, 2, 10, 94, 94, 32, 47, 126, 127, 34, 42, 126, 126};
    return Group_9x[lo];
  }
  // Words 0xA0..0xAF and 0xC0 upward fall through to the final switch.
  if (c >= 0xB0 && c < 0xC0) {
    static const uint8_t Group_Bx[8] = {32, 39, 126, 127, 34, 34, 126, 126};
    return Group_Bx[c & 7];
  }
  switch (lo) {
    case 3: case 11: return 6;
    case 6: case 7: case 14: case 15: return 2;
    default: return 0;
  }
}

// ---- Bus access ----------------------------------------------------------------------

void PPI_Bus_Access(PPIState* ppi) {
  // Chip select is active low; when it is high nothing changes, not even the strobes.
  if (*ppi->Links.CS != 0) return;
  const uint32_t iorq = *ppi->Links.IORQ & 1u;
  ppi->Read_Strobe = (*ppi->Links.RD & 1u) | iorq;
  ppi->Write_Strobe = (*ppi->Links.WR & 1u) | iorq;
  // IORQ high masks both strobes. E.g. A9 = 1 and A8 = 0 give index 2, port C.
  ppi->Register_Index = static_cast<uint8_t>(((*ppi->Links.A9 & 1u) << 1) | (*ppi->Links.A8 & 1u));
  // With neither strobe active the call returns before tracing and leaves Access_Done alone.
  if (ppi->Read_Strobe == 1 && ppi->Write_Strobe == 1) return;

  const bool trace = Trace_On();
  // Each traced access replaces the trace text rather than appending to it.
  if (trace) Core_Trace_Text = "ACCES REGISTRE PPI 8255A \r\n";

  if (ppi->Read_Strobe == 0) {
    uint8_t value = 0;
    const char* label = "";
    switch (ppi->Register_Index) {
      case 0: value = PPI_Read_Port_A(ppi); label = " -> LECTURE DATA PORT A : Donnée lue : "; break;
      case 1: value = PPI_Read_Port_B(ppi); label = " -> LECTURE DATA PORT B : Donnée lue : "; break;
      case 2: value = PPI_Read_Port_C(ppi); label = " -> LECTURE DATA PORT C : Donnée lue : "; break;
      default: value = PPI_Decode_Control_Word(ppi); label = " -> LECTURE DATA Reg.Ctrl : Donnée lue : "; break;
    }
    *ppi->Links.Data = value;
    if (trace) Core_Trace_Text += label + std::to_string(value) + "\r\n";
  } else {
    const uint8_t d = *ppi->Links.Data;
    switch (ppi->Register_Index) {
      case 0:
        // A bus write to port A only reaches the pins in mode 0.
        if (ppi->Port_A_Mode == 0) PPI_Write_Port_A(ppi, d, 0);
        if (trace) Core_Trace_Text += " -> ECRITURE DATA PORT A (PSG) : Donnée : " + Hex2(d) + "\r\n";
        break;
      case 1:
        PPI_Write_Port_B(ppi, d, 0);
        if (trace) Core_Trace_Text += " -> ECRITURE DATA PORT B : Donnée : " + Hex2(d) + "\r\n";
        break;
      case 2:
        PPI_Write_Port_C(ppi, d, 0);
        if (trace) {
          static const char* const PSG_Function[4] = {
              "    Validation registre AY \r\n", "    Read Data registre AY \r\n",
              "    Write Data registre AY \r\n", "    Selection registre AY \r\n"};
          Core_Trace_Text += " -> ECRITURE DATA PORT C : Donnée : " + Hex2(d) + "\r\n";
          Core_Trace_Text += "    Sélection Ligne Clavier : " + std::to_string(d & 15) + "\r\n";
          Core_Trace_Text += (d & 0x10) != 0 ? "    Moteur cassette : ON \r\n" : "    Moteur cassette : OFF \r\n";
          Core_Trace_Text += "    Data Cassette Write : " + std::to_string(d & 32) + "\r\n";
          // d >> 6 is 0..3, so it always indexes the four names.
          Core_Trace_Text += PSG_Function[d >> 6];
        }
        break;
      default:
        if (trace) Core_Trace_Text += " -> ECRITURE REGISTRE CONTROLE \r\n";
        PPI_Write_Control(ppi, d);
        break;
    }
  }
  // Ends the port C select tracking until a reset or state load.
  ppi->Access_Done = 1;
}

// ---- Debugger view -------------------------------------------------------------------

void PPI_Read_Internal_Values(PPIState* ppi, PPIRegisterRecord* r) {
  if (r == nullptr) return;
  r->Control_Word = ppi->Control_Word;
  r->Port_A_Mode = ppi->Port_A_Mode;
  r->Port_B_Mode = ppi->Port_B_Mode;
  r->Port_A_Output = ppi->Port_A_Output;
  r->Port_B_Output = static_cast<uint8_t>(ppi->Port_B_Output);
  r->Port_C_Upper_Output = static_cast<uint8_t>(ppi->Port_C_Upper_Output);
  r->Port_C_Lower_Output = static_cast<uint8_t>(ppi->Port_C_Lower_Output);
  // These calls may resample PB0 from VSYNC, so the record view can change state.
  r->Port_A = PPI_Read_Port_A(ppi);
  r->Port_B = PPI_Read_Port_B(ppi);
  const uint8_t c = PPI_Read_Port_C(ppi);
  r->Port_C_High = c >> 4;
  r->Port_C_Low = c & 15;
  r->Cassette_In = static_cast<uint8_t>(*ppi->Links.PB7 & 1u);
  r->Printer = static_cast<uint8_t>(ppi->PB[6]);
  r->Expansion = static_cast<uint8_t>(ppi->PB[5]);
  r->Refresh_50Hz = static_cast<uint8_t>(ppi->PB[4]);
  r->Manufacturer = static_cast<uint8_t>((ppi->PB[3] << 2) | (ppi->PB[2] << 1) | ppi->PB[1]);
  r->VSYNC = static_cast<uint8_t>(ppi->PB[0]);
  r->Motor = static_cast<uint8_t>(ppi->PC[4]);
  r->Cassette_Out = static_cast<uint8_t>(*ppi->Links.PC5 & 1u);
  r->Keyboard_Row = c & 15;
  r->PSG_Control = c >> 6;
}

// ---- Lifecycle -----------------------------------------------------------------------

void PPI_Static_Init(PPIState* ppi) {
  // Unlike a control word, this uses the configured expansion presence for PB5.
  Load_Port_B_Links(ppi, core::Expansion_Present.load(std::memory_order_relaxed));
  *ppi->Links.PC5 = 0;
}

void PPI_Reset_State(PPIState* ppi) {
  for (auto& pin : ppi->PA) pin = 0;
  for (auto& pin : ppi->PB) pin = 0;
  // Through Set_PC, so the linked PC5 is cleared too.
  for (int i = 0; i < 8; ++i) Set_PC(ppi, i, 0);
  ppi->Read_Strobe = 1;
  ppi->Write_Strobe = 1;
  ppi->Control_Word = 0;
  ppi->Port_A_Mode = 0;
  ppi->Port_B_Mode = 0;
  ppi->Register_Index = 0;
  ppi->Port_B_Written = 0;
  ppi->Port_A_Readable = 0;
  ppi->Select_Seen = 0;
  ppi->Access_Done = 0;
  // After reset port B is an input and both port C halves are outputs.
  ppi->Port_B_Output = 0;
  ppi->Port_C_Upper_Output = 1;
  ppi->Port_C_Lower_Output = 1;
  Load_Port_B_Links(ppi, core::Expansion_Present.load(std::memory_order_relaxed));
  *ppi->Links.PC5 = 0;
}

void PPI_Reset(PPIState* ppi) { PPI_Reset_State(ppi); }

// ---- State image ---------------------------------------------------------------------
// Every field but the links, as little-endian u32 words in a fixed order.

namespace {
// 8 PA, 7 PB, PB7, 8 PC, then 14 flags and 2 zero words: 40 words, 160 bytes.
constexpr int PPI_Image_Words = 8 + 7 + 1 + 8 + 16;
static_assert(PPI_Image_Words * 4 <= static_cast<int>(PPI_State_Record_Size), "PPI image fits its record");

// Little-endian and advances p, e.g. 0x12345678 becomes 78 56 34 12.
void Put32(uint8_t*& p, uint32_t v) {
  for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t*& p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(*p++) << (8 * i);
  return v;
}
}  // namespace

void PPI_Save_State(const PPIState* ppi, uint8_t* image) {
  if (image == nullptr) return;
  // Zeroes the whole record so bytes past the 40 words are 0.
  std::memset(image, 0, PPI_State_Record_Size);
  uint8_t* p = image;
  for (uint32_t pin : ppi->PA) Put32(p, pin);
  for (uint32_t pin : ppi->PB) Put32(p, pin);
  Put32(p, *ppi->Links.PB7);
  for (int i = 0; i < 8; ++i) Put32(p, Get_PC(ppi, i));
  Put32(p, ppi->Read_Strobe);
  Put32(p, ppi->Write_Strobe);
  Put32(p, ppi->Port_B_Written);
  Put32(p, ppi->Control_Word);
  Put32(p, ppi->Port_A_Output);
  Put32(p, ppi->Port_B_Output);
  Put32(p, ppi->Port_C_Upper_Output);
  Put32(p, ppi->Port_C_Lower_Output);
  Put32(p, ppi->Port_A_Mode);
  Put32(p, ppi->Port_B_Mode);
  Put32(p, ppi->Register_Index);
  Put32(p, ppi->Port_A_Readable);
  Put32(p, ppi->Select_Seen);
  Put32(p, ppi->Access_Done);
  Put32(p, 0);
  Put32(p, 0);
}

// Reads the words in exactly the order PPI_Save_State writes them; there is no length check, so
// the area must hold at least 160 bytes. PB7 and PC5 are restored through their links.
void PPI_Load_State(PPIState* ppi, const uint8_t* image) {
  if (image == nullptr) return;
  // Pins and flags are single bits and the modes small numbers whatever the image says.
  const uint8_t* p = image;
  for (auto& pin : ppi->PA) pin = Get32(p) & 1u;
  for (auto& pin : ppi->PB) pin = Get32(p) & 1u;
  *ppi->Links.PB7 = Get32(p) & 1u;
  for (int i = 0; i < 8; ++i) Set_PC(ppi, i, Get32(p) & 1u);
  ppi->Read_Strobe = Get32(p) & 1u;
  ppi->Write_Strobe = Get32(p) & 1u;
  ppi->Port_B_Written = Get32(p) & 1u;
  ppi->Control_Word = static_cast<uint8_t>(Get32(p));
  ppi->Port_A_Output = static_cast<uint8_t>(Get32(p) & 1u);
  ppi->Port_B_Output = Get32(p) & 1u;
  ppi->Port_C_Upper_Output = Get32(p) & 1u;
  ppi->Port_C_Lower_Output = Get32(p) & 1u;
  const uint32_t a_mode = Get32(p);
  // Any mode above 2 becomes 2.
  ppi->Port_A_Mode = static_cast<uint8_t>(a_mode <= 2 ? a_mode : 2);
  ppi->Port_B_Mode = static_cast<uint8_t>(Get32(p) & 1u);
  ppi->Register_Index = static_cast<uint8_t>(Get32(p) & 3u);
  ppi->Port_A_Readable = Get32(p) & 1u;
  ppi->Select_Seen = Get32(p) & 1u;
  ppi->Access_Done = Get32(p) & 1u;
}

// ---- Exported functions --------------------------------------------------------------

void Core_PPI_Write_Register(uint8_t reg, uint8_t value) {
  // Port writes are forced past direction and mode; register numbers above 3 are ignored.
  switch (reg) {
    case 0: PPI_Write_Port_A(&PPI_8255, value, 1); break;
    case 1: PPI_Write_Port_B(&PPI_8255, value, 1); break;
    case 2: PPI_Write_Port_C(&PPI_8255, value, 1); break;
    case 3: PPI_Write_Control(&PPI_8255, value); break;
    default: break;
  }
}

void Core_PPI_Read_Internal_Value(PPIRegisterRecord* record) { PPI_Read_Internal_Values(&PPI_8255, record); }
