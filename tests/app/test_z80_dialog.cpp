// The bus signal recorder and its picture (BusSignal), and the Z80 instruction dialog
// driven as a user would on the headless host (Z80Dialog).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/base/graph_panels.h"
#include "app/debug/bus_signal.h"
#include "app/debug/z80_dialog.h"
#include "app/machine/window_services.h"
#include "app/ui/commands.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "core/Core.h"
#include "host/keys.h"
#include "tests/app/app_fixture.h"
#include "tests/support/patience.h"

namespace {

using apptest::App_Test;
using Op = host::Draw_Op::Type;

// Unpaced runs do not wait between half clocks, so hundreds of executions finish at once.
Timing_Run_Options Unpaced(uint32_t executions) {
  Timing_Run_Options o;
  o.executions = executions;
  o.paced = false;
  return o;
}

// Zeroes indices 0 through 21 after the reset, then applies the pairs. In the cases below, 2 and 3
// are B and C, 17 is R and 18 is IX.
void Set_Registers(const std::vector<std::pair<uint16_t, uint16_t>>& values) {
  Core_z80_Initialize();
  for (uint16_t r = 0; r <= 21; ++r) Core_z80_Write_Register(r, 0);
  for (const auto& [index, value] : values) Core_z80_Write_Register(index, value);
}

TEST(BusSignal, NopRecordsItsReportAndAClockStartingHigh) {
  Set_Registers({});
  const uint8_t nop[10] = {0x00};
  BusSignalView view;
  Timing_Run_Options paced;
  paced.executions = 2000;  // 2,000 x 8 half clocks at 1/8 µs: 2 ms
  Debug_Z80_Run_Timing(nop, paced, view);
  // In the summary, Debug_Info[0] is shown as the size and Debug_Info[2] as the T-states: 4 for
  // NOP.
  EXPECT_EQ(view.Debug_Info[0], 1);
  EXPECT_EQ(view.Debug_Info[1], 1);
  EXPECT_EQ(view.Debug_Info[2], 4);
  EXPECT_EQ(view.Row_Count, 6);
  // Four T-states make 8 half-clock levels, numbered 0 to 7.
  EXPECT_EQ(view.Steps, 7);
  EXPECT_TRUE(view.Ended);
  EXPECT_EQ(view.Executions, 2000u);
  // The clock is high on even steps, starting high.
  for (int j = 0; j <= view.Steps; ++j) EXPECT_EQ(view.Rows[0].Level[j], j % 2 == 0 ? 1 : 0) << j;
  EXPECT_EQ(view.Rows[0].Label, "CLK  ");
  EXPECT_EQ(view.Rows[5].Label, "IORQ");
  // /M1 goes low during the fetch and is back high at the end; /IORQ never moves.
  EXPECT_EQ(view.Rows[1].Level[1], 0);
  EXPECT_EQ(view.Rows[1].Level[7], 1);
  for (int j = 0; j <= view.Steps; ++j) EXPECT_EQ(view.Rows[5].Level[j], 1) << j;
  // Paced at 1/8 µs per half clock the mean cannot be shorter than 8 of them.
  EXPECT_GE(view.Mean_Microseconds, 0.99f);
}

// 300 executions must leave the same registers as one. INC A from 0x7F ends at 0x80, so a run that
// carried results forward would not match.
TEST(BusSignal, RegistersAfterARunAreThoseOfOneExecution) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint16_t, uint16_t>> before;
  };
  const Case cases[] = {
      {{0x80}, {{0, 0x10}, {2, 0x05}}},                    // ADD A,B
      {{0x3C}, {{0, 0x7F}}},                               // INC A
      {{0xED, 0xB0}, {{2, 0x00}, {3, 0x03}, {4, 0x40}}},   // LDIR, BC = 3
      {{0xDD, 0x23}, {{18, 0x1234}}},                      // INC IX
  };
  for (const Case& c : cases) {
    uint8_t bytes[10] = {};
    std::copy(c.bytes.begin(), c.bytes.end(), bytes);
    Set_Registers(c.before);
    Core_z80_Instruction_Debug(bytes);
    // Reads 21 registers, 0 to 20, while Set_Registers zeroes up to 21.
    uint16_t once[21];
    for (uint16_t r = 0; r < 21; ++r) once[r] = Core_z80_Read_Register(r);

    Set_Registers(c.before);
    BusSignalView view;
    Debug_Z80_Run_Timing(bytes, Unpaced(300), view);
    EXPECT_EQ(view.Executions, 300u);
    for (uint16_t r = 0; r < 21; ++r) {
      if (r == 17) continue;  // R counts fetches since the harness's own reset
      EXPECT_EQ(Core_z80_Read_Register(r), once[r]) << "opcode " << int(bytes[0]) << " register " << r;
    }
  }
}

// BC = 0 makes these repeat over the whole 65,536-count range, so they cannot end within the
// half-clock cap.
TEST(BusSignal, AnInstructionThatDoesNotEndIsCappedAndNotRepeated) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint16_t, uint16_t>> before;
  };
  // (HALT ends for the harness once its own cycle is over: it is no such case.)
  const Case cases[] = {{"LDIR with BC = 0", {0xED, 0xB0}, {{2, 0}, {3, 0}}},
                        {"LDDR with BC = 0", {0xED, 0xB8}, {{2, 0}, {3, 0}}},
                        {"CPIR with BC = 0 and no match", {0xED, 0xB1}, {{0, 0x5A}, {2, 0}, {3, 0}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t bytes[10] = {};
    std::copy(c.bytes.begin(), c.bytes.end(), bytes);
    Set_Registers(c.before);
    BusSignalView view;
    Timing_Run_Options paced;  // 50,000 executions would take minutes: one is enough
    const auto start = std::chrono::steady_clock::now();
    Debug_Z80_Run_Timing(bytes, paced, view);
    // The cap must stop the run quickly, even paced.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2 * testsupport::Patience));
    EXPECT_FALSE(view.Ended);
    EXPECT_EQ(view.Executions, 1u);
    // It stops at exactly the cap and records no T-states.
    EXPECT_EQ(view.Half_Clocks, paced.max_half_clocks);
    // Steps are clamped to the 100 levels a row holds.
    EXPECT_EQ(view.Steps, 99) << "the view holds 100 levels";
    EXPECT_EQ(view.Debug_Info[2], 0);
  }
}

TEST(BusSignal, ALongInstructionEndsWithItsStepsClampedForTheView) {
  // 200 half clocks need more levels than the view's 100, so Steps clamps to 99 although the
  // instruction ended.
  Set_Registers({{2, 0}, {3, 5}});  // LDIR over 5 bytes: 4 x 21 + 16 = 100 T-states
  const uint8_t ldir[10] = {0xED, 0xB0};
  BusSignalView view;
  Debug_Z80_Run_Timing(ldir, Unpaced(10), view);
  EXPECT_TRUE(view.Ended);
  EXPECT_EQ(view.Half_Clocks, 200u);
  EXPECT_EQ(view.Steps, 99);
  EXPECT_EQ(view.Debug_Info[1], 2);
  // 5 repetitions x 2 bytes gives 10 for Debug_Info[0], while Debug_Info[1] stays at 2.
  EXPECT_EQ(view.Debug_Info[0], 10) << "two bytes fetched again by each repetition";
}

TEST(BusSignal, AbortEndsTheRunBetweenExecutions) {
  Set_Registers({});
  const uint8_t nop[10] = {0x00};
  std::atomic<bool> abort{false};
  Timing_Run_Options o;
  o.abort = &abort;
  // Once the progress report reaches 3,000, the callback raises the abort flag. The run must stop
  // with exactly 3,000 executions, each one complete, so it still counts as ended.
  o.progress = [&](uint32_t done, uint32_t) {
    if (done >= 3000) abort = true;
  };
  BusSignalView view;
  Debug_Z80_Run_Timing(nop, o, view);
  EXPECT_EQ(view.Executions, 3000u);
  EXPECT_TRUE(view.Ended);
  EXPECT_EQ(view.Debug_Info[2], 4);
}

TEST(BusSignal, PictureOfFourTStates) {
  BusSignalView view;
  view.Row_Count = 6;
  view.Steps = 7;
  for (int r = 0; r < 6; ++r) view.Rows[r].Label = std::string("R") + std::to_string(r);
  for (int j = 0; j < 8; ++j) view.Rows[0].Level[j] = j % 2 == 0 ? 1 : 0;
  for (int j = 0; j < 8; ++j) view.Rows[1].Level[j] = 1;
  // 9 columns of c = 50: the first holds the labels and the other 8 the 8 levels.
  const float W = 450, H = 220, c = W / 9;
  const auto ops = Bus_Signal_Picture(view, W, H).ops;

  std::vector<float> columns;
  std::vector<std::string> texts;
  std::vector<host::Draw_Op> trace_lines;
  for (const auto& op : ops) {
    if (op.type == Op::Line && op.dashed && op.x0 == op.x1) columns.push_back(op.x0);
    if (op.type == Op::Text) texts.push_back(op.text);
    if (op.type == Op::Line && !op.dashed) trace_lines.push_back(op);
  }
  ASSERT_EQ(columns.size(), 4u);
  // Dashed verticals at odd multiples of c (50, 150, 250, 350), one per T-state of two half
  // clocks.
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(columns[i], (2 * i + 1) * c);
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4),
            (std::vector<std::string>{"T1", "T2", "T3", "T4"}));
  // 6 rows x 8 steps x 2 lines (a vertical edge and a horizontal run).
  ASSERT_EQ(trace_lines.size(), 6u * 8 * 2) << "a rise and a run per step and row";
  // Every trace runs from c to W.
  for (int r = 0; r < 6; ++r) {
    EXPECT_FLOAT_EQ(trace_lines[r * 16].x0, c);
    EXPECT_FLOAT_EQ(trace_lines[r * 16 + 15].x1, W);
  }
  // Row 1, all high: one flat line at its base less the amplitude.
  const float base1 = 2 * H / 7 + 10, high1 = base1 - H / 11;
  for (int k = 16; k < 32; ++k) {
    EXPECT_FLOAT_EQ(trace_lines[k].y0, high1);
    EXPECT_FLOAT_EQ(trace_lines[k].y1, high1);
  }
  // The clock starts from its base with a rising edge at x = c.
  const float base0 = H / 7 + 10;
  EXPECT_FLOAT_EQ(trace_lines[0].y0, base0);
  EXPECT_FLOAT_EQ(trace_lines[0].y1, base0 - H / 11);
  // Labels sit 12 above their base line, at the left edge.
  for (const auto& op : ops) {
    if (op.type == Op::Text && op.text == "R1") {
      EXPECT_FLOAT_EQ(op.x0, 0);
      EXPECT_FLOAT_EQ(op.y0, base1 - 12);
      EXPECT_EQ(op.font.family, "Verdana");
    }
  }
}

TEST(BusSignal, StepsPastTheLevelsNeverReadBeyondThem) {
  BusSignalView view;
  view.Row_Count = 6;
  view.Steps = 250;  // more than a row holds
  // Steps of 250 are drawn as the 100 levels a row holds: 6 x 100 x 2 lines.
  const auto ops = Bus_Signal_Picture(view, 400, 200).ops;
  size_t trace_lines = 0;
  for (const auto& op : ops) trace_lines += op.type == Op::Line && !op.dashed ? 1 : 0;
  EXPECT_EQ(trace_lines, 6u * 100 * 2);
}

// ---- The dialog -------------------------------------------------------------------------------

class Dialog_Test : public App_Test {
 protected:
  // 2,000 executions a run keep the dialog's Execute runs short.
  void SetUp() override {
    App_Test::SetUp();
    Debug_Z80_Timing_Executions = 2000;
  }
  void TearDown() override {
    // Restores the 50,000 executions this fixture lowered.
    Debug_Z80_Timing_Executions = 50000;
    App_Test::TearDown();
  }
  // Runs the dialog with the script, then checks nothing keeps running.
  void Run(const std::function<void(host::Window)>& script) {
    host::headless::Script_Dialog(script);
    DBox_Emulation_CPU(0);
    EXPECT_FALSE(Debug_Z80_Timing_Busy());
  }
  // A field takes its value and its formatting only when Tab leaves it, as with "5" shown as
  // "0005".
  static void Type_Tab(host::Window d, int id, const std::string& text) {
    ASSERT_TRUE(host::headless::Type(d, id, text)) << id;
    ASSERT_TRUE(host::headless::Press_In(d, id, host::Vk_Tab)) << id;
  }
  static std::string Text(host::Window d, int id) { return host::Control_Text(d, id); }
  // "(none)" when the selection is -1 or past the items.
  static std::string Selected(host::Window d, int list) {
    const int i = host::Control_Value(d, list);
    const auto items = host::Combo_Items(d, list);
    return i >= 0 && i < static_cast<int>(items.size()) ? items[i] : "(none)";
  }
  // Pumps host events while waiting, so the dialog can handle the end of the run. Returns false
  // after the timeout, which is scaled by Patience.
  static bool Wait_Run(int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds * testsupport::Patience);
    while (Debug_Z80_Timing_Busy()) {
      if (std::chrono::steady_clock::now() > end) return false;
      host::Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Builds the rows a combo should list: a leading empty row, then every mnemonic but the blank
  // 14-space ones and "NOP**". Each char16_t is cut to a char.
  static std::vector<std::string> Table_Rows(uint8_t table) {
    std::vector<std::string> rows{""};
    for (int op = 0; op < 256; ++op) {
      Z80DisplayRequest r{};
      Core_z80_Info_Opcode(table, static_cast<uint8_t>(op), &r);
      std::string m;
      for (char16_t ch : r.Mnemonic_Text) {
        if (ch == 0) break;
        m.push_back(static_cast<char>(ch));
      }
      if (m != std::string(14, ' ') && m != "NOP**         ") rows.push_back(m);
    }
    return rows;
  }
};

TEST_F(Dialog_Test, Z80Dialog_TypedOpcodeSelectsItsRowAndTheDecodeShowsTheOperands) {
  Run([&](host::Window d) {
    EXPECT_EQ(Text(d, Z80_Field_NN), "0000");
    EXPECT_EQ(Text(d, Z80_Field_N), "00");
    Type_Tab(d, Z80_Field_NN, "1234");
    // Lowercase input is shown in upper case, and the decode reads NN's 1234 as the low byte 34,
    // then 12.
    Type_Tab(d, Z80_Field_Opcode1, "c3");
    EXPECT_EQ(Text(d, Z80_Field_Opcode1), "C3");
    EXPECT_EQ(Selected(d, Z80_List_Opcode1), "JP nn         ");
    EXPECT_EQ(Text(d, Z80_Instruction_Text), "Opcode : C33412\r\nInstr. : JP #1234");
    EXPECT_EQ(Debug_Z80_Instruction_Bytes[0], 0xC3);
    EXPECT_EQ(Debug_Z80_Instruction_Bytes[1], 0x34);
    EXPECT_EQ(Debug_Z80_Instruction_Bytes[2], 0x12);
    // A non-prefix opcode disables the second level.
    EXPECT_FALSE(host::Control_Enabled(d, Z80_Field_Opcode2));
    // Choosing from the list writes the opcode back.
    const auto items = host::Combo_Items(d, Z80_List_Opcode1);
    const auto it = std::find(items.begin(), items.end(), "NOP           ");
    ASSERT_NE(it, items.end());
    ASSERT_TRUE(host::headless::Select(d, Z80_List_Opcode1, static_cast<int>(it - items.begin())));
    EXPECT_EQ(Text(d, Z80_Field_Opcode1), "00");
    EXPECT_EQ(Text(d, Z80_Instruction_Text), "Opcode : 00\r\nInstr. : NOP");
    // The empty first row matches nothing: the opcode stays.
    ASSERT_TRUE(host::headless::Select(d, Z80_List_Opcode1, 0));
    EXPECT_EQ(Text(d, Z80_Field_Opcode1), "00");
  });
}

TEST_F(Dialog_Test, Z80Dialog_PrefixLevelsListTheirTables) {
  Run([&](host::Window d) {
    Type_Tab(d, Z80_Field_Opcode1, "CB");
    EXPECT_TRUE(host::Control_Enabled(d, Z80_Field_Opcode2));
    // Table 2 is the CB table; below, 4 is FD, 5 is DD CB and 6 is FD CB.
    EXPECT_EQ(host::Combo_Items(d, Z80_List_Opcode2), Table_Rows(2));
    EXPECT_FALSE(host::Control_Enabled(d, Z80_List_Opcode3));

    Type_Tab(d, Z80_Field_Opcode1, "DD");
    Type_Tab(d, Z80_Field_Opcode2, "CB");
    EXPECT_TRUE(host::Control_Enabled(d, Z80_List_Opcode3));
    EXPECT_EQ(host::Combo_Items(d, Z80_List_Opcode3), Table_Rows(5));
    Type_Tab(d, Z80_Field_Opcode3, "06");
    EXPECT_EQ(Selected(d, Z80_List_Opcode3).substr(0, 3), "RLC");
    EXPECT_EQ(Debug_Z80_Instruction_Bytes[3], 0x06);

    Type_Tab(d, Z80_Field_Opcode1, "FD");
    EXPECT_EQ(host::Combo_Items(d, Z80_List_Opcode2), Table_Rows(4)) << "the FD rows";
    Type_Tab(d, Z80_Field_Opcode2, "CB");
    EXPECT_EQ(host::Combo_Items(d, Z80_List_Opcode3), Table_Rows(6));
    EXPECT_EQ(host::Combo_Items(d, Z80_List_Opcode2), Table_Rows(4)) << "list 1153 keeps the FD rows";

    // Leaving the prefixes clears the second level; the third keeps its state and the
    // decode ignores it.
    Type_Tab(d, Z80_Field_Opcode1, "3E");
    EXPECT_EQ(Text(d, Z80_Field_Opcode2), "");
    EXPECT_FALSE(host::Control_Enabled(d, Z80_Field_Opcode2));
    EXPECT_TRUE(host::Combo_Items(d, Z80_List_Opcode2).empty());
    EXPECT_EQ(Text(d, Z80_Field_Opcode3), "06");
    EXPECT_EQ(Debug_Z80_Instruction_Bytes[0], 0x3E);
    EXPECT_EQ(Debug_Z80_Instruction_Bytes[3], 0x00);
  });
}

TEST_F(Dialog_Test, Z80Dialog_EmptyOpcodeFieldsLeaveTheTextAsItWas) {
  Run([&](host::Window d) {
    Type_Tab(d, Z80_Field_Opcode1, "3C");
    const std::string before = Text(d, Z80_Instruction_Text);
    // Emptying Opcode1 and then confirming another field keeps the previous decode text and zeroes
    // all ten bytes.
    ASSERT_TRUE(host::headless::Type(d, Z80_Field_Opcode1, ""));
    ASSERT_TRUE(host::headless::Type(d, Z80_Field_N, "1"));
    ASSERT_TRUE(host::headless::Press_In(d, Z80_Field_N, host::Vk_Return));
    EXPECT_EQ(Text(d, Z80_Field_N), "01");
    EXPECT_EQ(Text(d, Z80_Instruction_Text), before);
    for (uint8_t b : Debug_Z80_Instruction_Bytes) EXPECT_EQ(b, 0);
    // A prefix with no second opcode: only byte 0.
    Type_Tab(d, Z80_Field_Opcode1, "ED");
    ASSERT_TRUE(host::headless::Type(d, Z80_Field_Opcode2, ""));
    ASSERT_TRUE(host::headless::Press_In(d, Z80_Field_N, host::Vk_Tab));
    EXPECT_EQ(Debug_Z80_Instruction_Bytes[0], 0xED);
    for (int k = 1; k < 10; ++k) EXPECT_EQ(Debug_Z80_Instruction_Bytes[k], 0);
  });
}

TEST_F(Dialog_Test, Z80Dialog_FieldsTakeTheirWidthAndEachRegisterItsOwnField) {
  Run([&](host::Window d) {
    struct Width {
      int field;
      const char* typed;
      const char* kept;
      const char* shown;
    };
    // Each field cuts input to its width, and on leaving pads and upper-cases it: PC and IX take 4
    // digits, A and the opcode 2.
    const Width widths[] = {{Z80_Field_PC, "12345", "1234", "1234"}, {Z80_Field_A, "123", "12", "12"},
                            {1144, "abcde", "abcd", "ABCD"},        {Z80_Field_NN, "5", "5", "0005"},
                            {Z80_Field_Opcode1, "fff", "ff", "FF"}};
    for (const Width& w : widths) {
      ASSERT_TRUE(host::headless::Type(d, w.field, w.typed));
      EXPECT_EQ(Text(d, w.field), w.kept) << w.field;
      ASSERT_TRUE(host::headless::Press_In(d, w.field, host::Vk_Tab));
      EXPECT_EQ(Text(d, w.field), w.shown) << w.field;
    }
    // Every register from its own field: executing NOP keeps them all.
    struct Reg {
      int field;
      uint16_t index, value;
    };
    // Field id, register index, value. Indices 18 and up are 16-bit and are typed with four
    // digits.
    const Reg regs[] = {{1130, 0, 0x11}, {1131, 2, 0x22}, {1137, 8, 0x33}, {1082, 9, 0x44}, {1138, 10, 0x55},
                        {1143, 15, 0x66}, {1149, 16, 0x77}, {1144, 18, 0x1234}, {1146, 19, 0x5678},
                        {1147, 20, 0x9ABC}};
    for (const Reg& r : regs) {
      char text[8];
      std::snprintf(text, sizeof text, r.index >= 18 ? "%04X" : "%02X", r.value);
      Type_Tab(d, r.field, text);
    }
    Type_Tab(d, Z80_Field_Opcode1, "00");
    ASSERT_TRUE(host::headless::Click(d, Z80_Execute_Button));
    ASSERT_TRUE(Wait_Run());
    for (const Reg& r : regs) EXPECT_EQ(Core_z80_Read_Register(r.index), r.value) << r.index;
    // Output fields 1164 and 1084 show B' and F' after NOP.
    EXPECT_EQ(Text(d, 1164), "55") << "B' shown on the output side";
    EXPECT_EQ(Text(d, 1084), "44") << "F'";
  });
}

TEST_F(Dialog_Test, Z80Dialog_ExecutesLdAAndShowsTheResultSignalsAndSummary) {
  Run([&](host::Window d) {
    Type_Tab(d, Z80_Field_A, "5A");
    Type_Tab(d, Z80_Field_Opcode1, "3E");
    Type_Tab(d, Z80_Field_N, "12");
    EXPECT_EQ(Text(d, Z80_Instruction_Text), "Opcode : 3E12\r\nInstr. : LD A,#12");
    ASSERT_TRUE(host::headless::Click(d, Z80_Execute_Button));
    // Execute stays disabled until the run ends.
    EXPECT_FALSE(host::Control_Enabled(d, Z80_Execute_Button)) << "one run at a time";
    ASSERT_TRUE(Wait_Run());
    EXPECT_TRUE(host::Control_Enabled(d, Z80_Execute_Button));
    EXPECT_FALSE(host::Control_Visible(d, Z80_Progress));
    EXPECT_EQ(Text(d, Z80_Out_A), "12");
    EXPECT_EQ(Text(d, Z80_Field_A), "5A") << "the input side is left as typed";
    // The signals: six labelled traces of 14 half clocks.
    std::vector<std::string> texts;
    for (const auto& op : host::Panel_Content(d, Z80_Graph).ops) {
      if (op.type == Op::Text) texts.push_back(op.text);
    }
    // T1 to T7 for LD A,n's 7 T-states, then the six row labels.
    EXPECT_EQ(texts, (std::vector<std::string>{"T1", "T2", "T3", "T4", "T5", "T6", "T7", "CLK  ", "M1  ", "MREQ",
                                               "RD", "WR", "IORQ"}));
    const std::string summary = Text(d, Z80_Summary);
    EXPECT_EQ(summary.rfind("--- Résumé exécution Opcode ---\r\n\r\nInstruction       : LD A,#12\r\n", 0), 0u) << summary;
    EXPECT_NE(summary.find("Taille            : 2 octet(s)           : OK \r\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\r\nVérif. de l'instruction / Z80 réel       : Non testé\r\n"), std::string::npos);
    EXPECT_EQ(Debug_Z80_Bus_View.Debug_Info[2], 7);
  });
}

TEST_F(Dialog_Test, Z80Dialog_ATestedInstructionGetsItsVerdict) {
  Run([&](host::Window d) {
    Type_Tab(d, Z80_Field_Opcode1, "80");
    ASSERT_TRUE(host::headless::Click(d, Z80_Execute_Button));
    ASSERT_TRUE(Wait_Run());
    const std::string summary = Text(d, Z80_Summary);
    // 0x80 (ADD A,B) is checked against its tests, and the verdict goes to both the summary and
    // the log.
    EXPECT_NE(summary.find(": Tests OK \r\n"), std::string::npos) << summary;
    EXPECT_NE(Log().find(">> Test Opcode : 0x80   : OK \r\n"), std::string::npos);
  });
}

TEST_F(Dialog_Test, Z80Dialog_ALongRunCanBeAbortedAndClosingStopsIt) {
  Debug_Z80_Timing_Executions = 50000;
  Run([&](host::Window d) {
    // LDIR over 24 bytes: 1,000 half clocks an execution, six seconds for the whole run.
    Type_Tab(d, 1131, "00");
    Type_Tab(d, 1132, "18");
    Type_Tab(d, Z80_Field_Opcode1, "ED");
    Type_Tab(d, Z80_Field_Opcode2, "B0");
    ASSERT_TRUE(host::headless::Click(d, Z80_Execute_Button));
    EXPECT_TRUE(host::Control_Visible(d, Z80_Progress));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    host::Pump();
    EXPECT_TRUE(Debug_Z80_Timing_Busy()) << "still running, the dialog still answering";
    EXPECT_FALSE(host::headless::Click(d, Z80_Execute_Button)) << "disabled meanwhile";
    ASSERT_TRUE(host::headless::Click(d, Z80_Abort_Button));
    // Abort must end the run within 3 s.
    ASSERT_TRUE(Wait_Run(3));
    EXPECT_LT(Debug_Z80_Bus_View.Executions, 50000u);
    EXPECT_GT(Debug_Z80_Bus_View.Executions, 0u);
    EXPECT_NE(Text(d, Z80_Summary).find("Mesure interrompue après "), std::string::npos) << Text(d, Z80_Summary);
    // After one whole LDIR, BC is 0.
    EXPECT_EQ(Text(d, 1157), "00") << "B: one whole execution";
    EXPECT_EQ(Text(d, 1158), "00") << "C";

    // Closed in the middle of a run: the run stops and the dialog ends.
    ASSERT_TRUE(host::headless::Click(d, Z80_Execute_Button));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Id 2 closes the dialog during a run, and the run must stop with it.
    ASSERT_TRUE(host::headless::Click(d, 2));
  });
  EXPECT_FALSE(CPU_Graph.Ready()) << "its set released";
}

TEST_F(Dialog_Test, Z80Dialog_SummaryComparesTimeStatesAndSize) {
  BusSignalView view;
  view.Ended = true;
  view.Executions = Debug_Z80_Timing_Executions;
  view.Debug_Info[0] = 1;
  view.Debug_Info[1] = 1;
  view.Debug_Info[2] = 4;
  view.Mean_Microseconds = 1.0f;
  // At 4 MHz a T-state takes 0.25 µs, so 4 T-states at 1.000 µs match.
  EXPECT_EQ(Debug_Z80_Summary_Text(view, "NOP", "Tests OK \r\n"),
            "--- Résumé exécution Opcode ---\r\n\r\n"
            "Instruction       : NOP\r\n"
            "Temps d'exécution : 1.000 µs   (4 Mhz)    : OK\r\n"
            "T-States          : 4.00                  : OK \r\n"
            "Taille            : 1 octet(s)           : OK \r\n"
            "\r\nVérif. de l'instruction / Z80 réel       : Tests OK \r\n");
  // 1.3 µs x 4 gives 5.20 T-states against 11, and 11 / 4 gives the 2.750 µs expected. A size of 2
  // against 1 is KO as well.
  view.Mean_Microseconds = 1.3f;
  view.Debug_Info[0] = 2;
  view.Debug_Info[2] = 11;
  const std::string ko = Debug_Z80_Summary_Text(view, "X", "Non testé\r\n");
  EXPECT_NE(ko.find("Temps d'exécution : 1.300 µs   (4 Mhz)    : KO (2.750µs\r\n"), std::string::npos) << ko;
  EXPECT_NE(ko.find("T-States          : 5.20                  : KO (11.00\r\n"), std::string::npos) << ko;
  EXPECT_NE(ko.find("Taille            : 2 octet(s)           : KO (1\r\n"), std::string::npos) << ko;
  // An unended run reports its half clocks instead of the comparisons.
  view.Ended = false;
  view.Half_Clocks = 1024;
  EXPECT_NE(Debug_Z80_Summary_Text(view, "HALT", "").find("non terminée après 1024 demi-cycles"), std::string::npos);
}

// ---- From the main window's menu ---------------------------------------------------------------

TEST_F(Dialog_Test, Z80Dialog_TheMenuCommandStopsOpensAndRestarts) {
  std::vector<std::string> calls;
  // The emu callbacks are capture-less lambdas, so they reach the list through a static pointer.
  static std::vector<std::string>* record = nullptr;
  record = &calls;
  Window_Emu.emu_stop = [] { record->push_back("stop"); };
  Window_Emu.emu_start = [] { record->push_back("start"); };
  host::headless::Script_Dialog([&](host::Window d) {
    calls.push_back(host::Window_Title(d));
    host::headless::Click(d, 2);
  });
  EXPECT_TRUE(App_Command(Cmd_Test_CPU));
  // The command stops the emulation, opens the dialog and starts the emulation again once it
  // closes, in that order.
  EXPECT_EQ(calls, (std::vector<std::string>{"stop", "Brantlow - Emulation CPU Z80A", "start"}));
  // Clears the stop and start hooks set above.
  Window_Services_Reset();
}

}  // namespace
