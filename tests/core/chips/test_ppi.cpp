#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Core.h"
#include "tests/core/chips/ppi_fixture.h"

using PpiControl = PpiBench;
using PpiPortB = PpiBench;
using PpiPortC = PpiBench;
using PpiPlus = PpiBench;
using PpiState = PpiBench;
using PpiTrace = PpiBench;

// What a read of the control register gives after each control word, CPC CRTC types.
constexpr uint8_t Classic_Control_Read[256] = {
    /* 00 */ 94,  95,  94,  94,  94,  94,  94,  94,  94,  94,  94, 126,  94,  94,  94, 222,
    /* 10 */ 94,  95,  94,  94,  94,  94,  94,  94,  94,  94,  94, 126,  94,  94,  94, 222,
    /* 20 */ 94,  95,  94,  94,  94,  94,  94,  94,  94,  94,  94, 126,  94,  94,  94, 222,
    /* 30 */ 94,  95,  94,  94,  94,  94,  94,  94,  94,  94,  94, 126,  94,  94,  94, 222,
    /* 40 */ 94,  95,  94,  94,  94,  94,  94,  94,  94,  94,  94, 126,  94,  94,  94, 222,
    /* 50 */ 94,  95,  94,  94,  94,  94,  94,  94,  94,  94,  94, 126,  94,  94,  94, 222,
    /* 60 */ 94,  95,  94,  94,  94,  94,  94,  94,  94,  94,  94, 126,  94,  94,  94, 222,
    /* 70 */ 94,  95,  94,  94,  94,  94,  94,  94,  94,  94,  94, 126,  94,  94,  94, 222,
    /* 80 */ 0,   0,   0,   14,  0,   0,   2,   10,  0,   0,   0,   14,  0,   0,   2,   10,
    /* 90 */ 0,   15,  94,  95,  2,   10,  94,  94,  32,  47,  126, 127, 34,  42,  126, 126,
    /* A0 */ 0,   0,   0,   6,   0,   0,   2,   2,   0,   0,   0,   6,   0,   0,   2,   2,
    /* B0 */ 32,  39,  126, 127, 34,  34,  126, 126, 32,  39,  126, 127, 34,  34,  126, 126,
    /* C0 */ 0,   0,   0,   6,   0,   0,   2,   2,   0,   0,   0,   6,   0,   0,   2,   2,
    /* D0 */ 0,   0,   0,   6,   0,   0,   2,   2,   0,   0,   0,   6,   0,   0,   2,   2,
    /* E0 */ 0,   0,   0,   6,   0,   0,   2,   2,   0,   0,   0,   6,   0,   0,   2,   2,
    /* F0 */ 0,   0,   0,   6,   0,   0,   2,   2,   0,   0,   0,   6,   0,   0,   2,   2,
};

TEST_F(PpiControl, ReadBackOfEveryControlWordOnTheClassicMachines) {
  for (uint8_t type : {0, 1, 2, 4}) {
    core::CRTC_Type = type;
    for (int c = 0; c < 256; ++c) {
      Out(Control, static_cast<uint8_t>(c));
      EXPECT_EQ(In(Control), Classic_Control_Read[c]) << "CRTC type " << int(type) << ", control word " << c;
    }
  }
}

TEST_F(PpiControl, ReadBackOfEveryControlWordOnThePlus) {
  core::CRTC_Type = 3;
  for (int c = 0; c < 256; ++c) {
    Out(Control, static_cast<uint8_t>(c));
    const int hi = c & 0xF0;
    const uint8_t expected = (hi == 0x80 || hi == 0xA0 || hi == 0xC0 || hi == 0xE0) ? 0 : 255;
    EXPECT_EQ(In(Control), expected) << "control word " << c;
  }
}

TEST_F(PpiControl, ModeDefinitionSetsDirectionsAndPins) {
  struct Case {
    uint8_t control;
    uint8_t a_output, b_output, c_upper_output, c_lower_output, a_mode, b_mode;
    uint8_t pa_pins, pc_pins;  // after the control write
  };
  const Case cases[] = {
      {0x82, 1, 0, 1, 1, 0, 0, 0x00, 0x00},  // the firmware's usual setting
      {0x92, 0, 0, 1, 1, 0, 0, 0xFF, 0x00},  // port A read for the keyboard
      {0x89, 1, 1, 0, 0, 0, 0, 0x00, 0x3F},  // both halves of port C in
      {0xA4, 1, 1, 1, 1, 1, 1, 0x00, 0x00},
      {0xC0, 1, 1, 1, 1, 2, 0, 0x00, 0x00},
      {0xE0, 1, 1, 1, 1, 2, 0, 0x00, 0x00},  // bit 6 wins over bit 5
  };
  for (const Case& k : cases) {
    Out(Control, k.control);
    SCOPED_TRACE(testing::Message() << "control " << int(k.control));
    EXPECT_EQ(ppi.Port_A_Output, k.a_output);
    EXPECT_EQ(ppi.Port_B_Output, k.b_output);
    EXPECT_EQ(ppi.Port_C_Upper_Output, k.c_upper_output);
    EXPECT_EQ(ppi.Port_C_Lower_Output, k.c_lower_output);
    EXPECT_EQ(ppi.Port_A_Mode, k.a_mode);
    EXPECT_EQ(ppi.Port_B_Mode, k.b_mode);
    uint8_t pa = 0;
    for (int i = 0; i < 8; ++i) pa |= static_cast<uint8_t>(ppi.PA[i] << i);
    EXPECT_EQ(pa, k.pa_pins);
    EXPECT_EQ(PPI_Read_Port_C(&ppi), k.pc_pins);
    EXPECT_EQ(tape_out, (k.pc_pins >> 5) & 1u);
  }
}

TEST_F(PpiControl, PortAModesOtherThanZeroReadAll1AndIgnoreWrites) {
  Out(Control, 0xA2);  // port A mode 1, output
  Out(Port_A, 0x12);
  EXPECT_EQ(In(Port_A), 0xFF);
  Out(Control, 0x82);
  Out(Port_A, 0x34);
  EXPECT_EQ(In(Port_A), 0x34);
}

TEST_F(PpiControl, ForcedWritesReachThePinsWhateverTheDirection) {
  Out(Control, 0x9B);  // every port an input
  PPI_Write_Port_A(&ppi, 0x5C, 1);
  PPI_Write_Port_B(&ppi, 0xA1, 1);
  PPI_Write_Port_C(&ppi, 0xF0, 1);
  EXPECT_EQ(In(Port_A), 0x5C);
  EXPECT_EQ(In(Port_B), 0xA1);  // written: PB0 no longer follows VSYNC
  EXPECT_EQ(tape_in, 1u);
  EXPECT_EQ(In(Port_C), 0xF0);
  EXPECT_EQ(tape_out, 1u);
}

TEST_F(PpiControl, ExportedRegisterBeyondThreeChangesNothing) {
  PPIRegisterRecord before{}, after{};
  Core_PPI_Read_Internal_Value(&before);
  for (int v : {0x00, 0x80, 0xFF}) Core_PPI_Write_Register(4, static_cast<uint8_t>(v));
  Core_PPI_Read_Internal_Value(&after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  Core_PPI_Write_Register(3, 0x82);
  Core_PPI_Write_Register(2, 0xC5);
  Core_PPI_Read_Internal_Value(&after);
  EXPECT_EQ(after.Control_Word, 0x82);
  EXPECT_EQ(after.Keyboard_Row, 5);
  EXPECT_EQ(after.PSG_Control, 3);
}

// ---- Port B ----------------------------------------------------------------------------

TEST_F(PpiPortB, InputBitsComeFromTheMachineLinks) {
  struct Case {
    uint8_t links;
    uint32_t video, expansion;
    uint8_t printer;
    uint32_t vsync, tape;
    uint8_t expected;  // after a control write, which clears PB5
  };
  const Case cases[] = {
      {7, 1, 0, 0, 0, 0, 0x1E},  // Amstrad, 50 Hz
      {7, 0, 0, 0, 0, 0, 0x0E},  // 60 Hz
      {0, 1, 1, 0, 1, 0, 0x11},  // Isp, 50 Hz, in VSYNC
      {5, 1, 0, 1, 0, 1, 0xDA},  // printer busy, tape level high
      {2, 0, 1, 1, 1, 1, 0xC5},
  };
  for (const Case& k : cases) {
    core::Manufacturer_Links = k.links;
    core::Video_Type = k.video;
    core::Expansion_Present = k.expansion;
    core::Printer_State = k.printer;
    vsync = k.vsync;
    tape_in = k.tape;
    Out(Control, 0x82);
    EXPECT_EQ(In(Port_B), k.expected) << "manufacturer " << int(k.links);
    // A reset loads PB5 from the expansion link.
    PPI_Reset(&ppi);
    EXPECT_EQ(In(Port_B), static_cast<uint8_t>(k.expected | (k.expansion << 5)));
  }
}

TEST_F(PpiPortB, Pb0ShowsVsyncAtTheMomentOfTheRead) {
  Out(Control, 0x82);
  for (uint32_t level : {1u, 0u, 1u, 1u, 0u}) {
    vsync = level;
    EXPECT_EQ(In(Port_B) & 1u, level);
  }
}

TEST_F(PpiPortB, WriteWhileInputChangesNothing) {
  Out(Control, 0x82);
  const uint8_t before = In(Port_B);
  Out(Port_B, static_cast<uint8_t>(~before));
  EXPECT_EQ(In(Port_B), before);
  EXPECT_EQ(ppi.Port_B_Written, 0u);
  vsync = 1;
  EXPECT_EQ(In(Port_B) & 1u, 1u);  // still following VSYNC
}

TEST_F(PpiPortB, OutputPortTakesWritesIncludingTheTapeLine) {
  Out(Control, 0x80);  // port B output: pins cleared
  EXPECT_EQ(In(Port_B), 0x00);
  Out(Port_B, 0xA5);
  vsync = 0;
  EXPECT_EQ(In(Port_B), 0xA5);
  EXPECT_EQ(tape_in, 1u);
  // Port B mode 1 reads 0.
  Out(Control, 0x86);
  EXPECT_EQ(In(Port_B), 0x00);
}

TEST_F(PpiPortB, PlusNeverLetsPortBBecomeAnOutput) {
  core::CRTC_Type = 3;
  Out(Control, 0x80);
  EXPECT_EQ(ppi.Port_B_Output, 0u);
  const uint8_t before = In(Port_B);
  Out(Port_B, static_cast<uint8_t>(~before));
  EXPECT_EQ(In(Port_B), before);
}

// ---- Port C ----------------------------------------------------------------------------

TEST_F(PpiPortC, BitSetResetActsOnlyOnOutputHalves) {
  struct Case {
    uint8_t control;  // mode definition first
    uint8_t command;  // then one bit set/reset
    uint8_t expected_pc;
  };
  const Case cases[] = {
      {0x82, 0x0B, 0x20},  // set PC5 (cassette write) on an output half
      {0x82, 0x0F, 0x80},  // set PC7
      {0x82, 0x05, 0x04},  // set PC2
      {0x8A, 0x0B, 0x30},  // upper half input: PC5 stays as the control write left it (1)
      {0x8A, 0x0A, 0x30},  // ... and cannot be cleared either
      {0x83, 0x05, 0x0F},  // lower half input: PC2 stays 1
      {0x83, 0x04, 0x0F},
      {0x83, 0x09, 0x1F},  // lower input, upper output: PC4 set
  };
  for (const Case& k : cases) {
    Out(Control, k.control);
    Out(Control, k.command);
    EXPECT_EQ(In(Port_C), k.expected_pc) << "control " << int(k.control) << " then " << int(k.command);
    EXPECT_EQ(tape_out, (k.expected_pc >> 5) & 1u);
  }
  // Clearing a set bit.
  Out(Control, 0x82);
  Out(Control, 0x09);
  Out(Control, 0x08);
  EXPECT_EQ(In(Port_C), 0x00);
}

TEST_F(PpiPortC, WritesFollowTheDirectionsAndPortAMode) {
  struct Case {
    uint8_t control;
    uint8_t value;
    uint8_t expected;
  };
  const Case cases[] = {
      {0x82, 0xD6, 0xD6},  // both halves output
      {0x8A, 0xD6, 0x36},  // upper input: PC4 = PC5 = 1, PC6 = PC7 = 0
      {0x83, 0xD6, 0xDF},  // lower input: PC0..PC3 = 1
      {0xA2, 0x7F, 0x4F},  // port A mode 1 output: only PC6, PC7 written (PC4, PC5 stay 0)
      {0xB2, 0xFF, 0x3F},  // port A mode 1 input: only PC4, PC5 written
      {0xAA, 0x00, 0xE0},  // mode 1, A output, upper input: PC4 = 0, PC5..PC7 = 1
  };
  for (const Case& k : cases) {
    Out(Control, k.control);
    Out(Port_C, k.value);
    EXPECT_EQ(In(Port_C), k.expected) << "control " << int(k.control) << ", value " << int(k.value);
  }
}

// ---- Plus ------------------------------------------------------------------------------

TEST_F(PpiPlus, PortAReadsBackOnlyAfterASelectIsFollowedByAnotherCommand) {
  core::CRTC_Type = 3;
  Out(Control, 0x92);  // port A input
  Set_PA_Pins(0x3C);   // what the PSG drives
  Out(Port_C, 0xC0);   // select a PSG register
  EXPECT_EQ(In(Port_A), 0xFF);
  Out(Port_C, 0x40);  // read command
  EXPECT_EQ(In(Port_A), 0x3C);
  Out(Port_C, 0x00);  // inactive: still readable
  EXPECT_EQ(In(Port_A), 0x3C);
  Out(Port_C, 0xC0);
  EXPECT_EQ(In(Port_A), 0xFF);
}

TEST_F(PpiPlus, RepeatedServicesOfOneCycleActLikeOne) {
  core::CRTC_Type = 3;
  Out(Control, 0x92);
  Set_PA_Pins(0x81);
  Out(Port_C, 0xC0, 4);  // one OUT served at four phases
  EXPECT_EQ(ppi.Select_Seen, 1u);
  EXPECT_EQ(In(Port_A), 0xFF);
  Out(Port_C, 0x40, 3);
  EXPECT_EQ(ppi.Select_Seen, 0u);
  EXPECT_EQ(In(Port_A), 0x81);
}

TEST_F(PpiPlus, WritingPortAWhileItIsAnInputPullsThePinsHigh) {
  core::CRTC_Type = 3;
  Out(Control, 0x92);
  Set_PA_Pins(0x00);
  Out(Port_A, 0x12);
  for (uint32_t pin : ppi.PA) EXPECT_EQ(pin, 1u);
}

TEST_F(PpiPlus, TurningPortARoundIdlesThePsgBus) {
  core::CRTC_Type = 3;
  Out(Control, 0x82);
  Out(Port_C, 0xC0);
  psg_bus = 1;  // a write pending
  Out(Control, 0x92);  // to input
  EXPECT_EQ(psg_bus, 2);
  EXPECT_EQ(ppi.Select_Seen, 0u);
  for (uint32_t pin : ppi.PA) EXPECT_EQ(pin, 1u);
  Out(Port_C, 0x80);
  psg_bus = 1;
  Out(Control, 0x82);  // back to output: port C cleared too
  EXPECT_EQ(psg_bus, 2);
  EXPECT_EQ(In(Port_C), 0x00);
  // Only mode 0 exists on the Plus.
  Out(Control, 0xE2);
  EXPECT_EQ(ppi.Port_A_Mode, 0);
}

// ---- Bus decoding, debugger view, state image -------------------------------------------

TEST_F(PpiState, OnlyA11LowSelectsThePpi) {
  Out(Control, 0x82);
  Out(0xFF00 | 0x0000, 0x55);  // A11 = 1: an OUT to &FFxx
  EXPECT_EQ(In(0xFC00), 0x5A);  // A11 = 1 again: the bus is left alone
  Out(0xF400, 0x55);
  EXPECT_EQ(In(0xF400), 0x55);
}

TEST_F(PpiState, DebuggerRecordShowsThePins) {
  core::Manufacturer_Links = 6;
  core::Video_Type = 1;
  core::Printer_State = 1;
  PPI_Reset(&ppi);
  Out(Control, 0x82);
  Out(Port_A, 0x9E);
  Out(Port_C, 0xB4);  // row 4, motor on, cassette out 1, PSG write
  vsync = 1;
  tape_in = 1;
  PPIRegisterRecord r{};
  r.Reserved = 0xEE;
  PPI_Read_Internal_Values(&ppi, &r);
  EXPECT_EQ(r.Control_Word, 0x82);
  EXPECT_EQ(r.Port_A_Output, 1);
  EXPECT_EQ(r.Port_B_Output, 0);
  EXPECT_EQ(r.Port_A, 0x9E);
  EXPECT_EQ(r.Port_B, 0xDD);
  EXPECT_EQ(r.Port_C_High, 0xB);
  EXPECT_EQ(r.Port_C_Low, 4);
  EXPECT_EQ(r.Cassette_In, 1);
  EXPECT_EQ(r.Printer, 1);
  EXPECT_EQ(r.Expansion, 0);
  EXPECT_EQ(r.Refresh_50Hz, 1);
  EXPECT_EQ(r.Manufacturer, 6);
  EXPECT_EQ(r.VSYNC, 1);
  EXPECT_EQ(r.Reserved, 0xEE);
  EXPECT_EQ(r.Motor, 1);
  EXPECT_EQ(r.Cassette_Out, 1);
  EXPECT_EQ(r.Keyboard_Row, 4);
  EXPECT_EQ(r.PSG_Control, 2);
}

TEST_F(PpiState, ResetKeepsPortADirectionAndClearsTheRest) {
  Out(Control, 0x92);
  Out(Port_C, 0x3F);
  PPI_Reset(&ppi);
  EXPECT_EQ(ppi.Port_A_Output, 0);
  EXPECT_EQ(ppi.Control_Word, 0);
  EXPECT_EQ(ppi.Port_B_Output, 0u);
  EXPECT_EQ(ppi.Port_C_Upper_Output, 1u);
  EXPECT_EQ(ppi.Port_C_Lower_Output, 1u);
  EXPECT_EQ(In(Port_C), 0x00);
  EXPECT_EQ(tape_out, 0u);
}

TEST_F(PpiState, SaveAndLoadRestoreEveryField) {
  Out(Control, 0x8A);
  Out(Port_A, 0x77);
  Out(Port_C, 0x0D);
  Out(Control, 0x0B);
  std::vector<uint8_t> image(PPI_State_Record_Size, 0xCC);
  PPI_Save_State(&ppi, image.data());
  PPIRegisterRecord before{};
  PPI_Read_Internal_Values(&ppi, &before);

  PPI_Reset(&ppi);
  Out(Control, 0x9B);
  PPI_Load_State(&ppi, image.data());
  PPIRegisterRecord after{};
  PPI_Read_Internal_Values(&ppi, &after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);

  // The unused tail of the record is zero.
  std::vector<uint8_t> again(PPI_State_Record_Size, 0xCC);
  PPI_Save_State(&ppi, again.data());
  EXPECT_EQ(image, again);
  EXPECT_EQ(image.back(), 0);
}

TEST_F(PpiState, LoadingAGarbageImageLeavesPinsAndModesInRange) {
  std::vector<uint8_t> image(PPI_State_Record_Size, 0xFF);
  PPI_Load_State(&ppi, image.data());
  for (uint32_t pin : ppi.PA) EXPECT_LE(pin, 1u);
  for (uint32_t pin : ppi.PC) EXPECT_LE(pin, 1u);
  EXPECT_LE(ppi.Port_A_Mode, 2);
  EXPECT_LE(ppi.Port_B_Mode, 1);
  EXPECT_LE(ppi.Register_Index, 3);
  EXPECT_LE(tape_out, 1u);
}

// ---- Trace -----------------------------------------------------------------------------

TEST_F(PpiTrace, PortCWriteIsDescribedLineByLine) {
  core::Console_Extended_Info_Debug = 1;
  Out(Control, 0x82);
  Out(Port_C, 0x96);
  EXPECT_EQ(Core_Trace_Text,
            "ACCES REGISTRE PPI 8255A \r\n"
            " -> ECRITURE DATA PORT C : Donnée : #96\r\n"
            "    Sélection Ligne Clavier : 6\r\n"
            "    Moteur cassette : ON \r\n"
            "    Data Cassette Write : 0\r\n"
            "    Write Data registre AY \r\n");
  vsync = 1;
  In(Port_B);
  EXPECT_EQ(Core_Trace_Text.rfind("ACCES REGISTRE PPI 8255A \r\n -> LECTURE DATA PORT B : Donnée lue : ", 0), 0u);
  core::Console_Extended_Info_Debug = 0;
  Core_Trace_Text.clear();
  Out(Port_C, 0x00);
  EXPECT_TRUE(Core_Trace_Text.empty());
}

TEST_F(PpiTrace, ControlWriteNamesTheDirections) {
  core::Console_Extended_Info_Debug = 1;
  Out(Control, 0x92);
  EXPECT_EQ(Core_Trace_Text,
            "ACCES REGISTRE PPI 8255A \r\n"
            " -> ECRITURE REGISTRE CONTROLE \r\n"
            " -> PORT A  : ACCES EN LECTURE - ACCES MODE 0 \r\n"
            " -> PORT B  : ACCES EN LECTURE - ACCES MODE 0 \r\n"
            " -> PORT C1 : ACCES EN ECRITURE \r\n"
            " -> PORT C2 : ACCES EN ECRITURE \r\n");
}
