/*
 * Runs the Z80 test dialog. The user sets the registers and builds one instruction from up to
 * three opcode bytes plus the N, NN and memory operands, typed in hex or picked from mnemonic
 * lists, and times it on a worker thread. A typed field is applied when it is committed, or when
 * another control is clicked, through g.current_field. Each opcode byte decides whether the next
 * byte's field and list are enabled, and which core table fills the list: 0 for no prefix, 1 ED, 2
 * CB, 3 DD, 4 FD, and 5 or 6 after DD CB or FD CB. Execute writes the registers to the core and
 * starts a worker that fills Debug_Z80_Bus_View and posts Finish_Execution back to the UI thread.
 * g.busy limits events to abort and closing during a run, and g.generation makes a posted end from
 * an earlier dialog do nothing.
 */
#include "app/debug/z80_dialog.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/base/format.h"
#include "app/base/graph_panels.h"
#include "app/debug/z80_selftest.h"
#include "core/Core.h"
#include "host/host.h"

// Byte 0 is the first opcode and byte 1 the second after a prefix. After DD CB or FD CB the third
// goes to byte 3, and byte 2 stays 0.
uint8_t Debug_Z80_Instruction_Bytes[10] = {};
std::string Debug_Z80_Instruction_Text;
// The summary reports a run as interrupted when fewer executions than this were made.
uint32_t Debug_Z80_Timing_Executions = 50000;

namespace {

// `input` is the editable field and `output` the green display; a word register shows four hex
// digits instead of two.
struct Register_Field {
  int input, output;
  bool word;
};
// By the core's register index: A F B C D E H L, the same primed, I, R, IX, IY, SP, PC.
constexpr Register_Field Register_Fields[22] = {
    {1130, 1156, false}, {1081, 1083, false}, {1131, 1157, false}, {1132, 1158, false}, {1133, 1159, false},
    {1134, 1160, false}, {1135, 1161, false}, {1136, 1162, false}, {1137, 1163, false}, {1082, 1084, false},
    {1138, 1164, false}, {1139, 1165, false}, {1140, 1166, false}, {1141, 1167, false}, {1142, 1168, false},
    {1143, 1169, false}, {1149, 1174, false}, {1150, 1100, false}, {1144, 1170, true},  {1146, 1171, true},
    {1147, 1172, true},  {1148, 1173, true}};
// Bits 7 to 0 of F.
constexpr int Flag_Fields[8] = {1184, 1177, 1178, 1179, 1180, 1181, 1182, 1183};
// Bits 15 to 0 of the address bus.
constexpr int Address_Fields[16] = {1195, 1188, 1189, 1190, 1191, 1192, 1193, 1194,
                                    1196, 1197, 1198, 1199, 1200, 1201, 1202, 1203};
// With the register inputs, these are the fields that Is_Hex_Field accepts.
constexpr int Operand_Fields[3] = {Z80_Field_N, Z80_Field_NN, Z80_Field_Memory};
constexpr int Opcode_Fields[3] = {Z80_Field_Opcode1, Z80_Field_Opcode2, Z80_Field_Opcode3};

// Green text of the output fields.
constexpr int32_t Output_Text_Rgb = 0x329632;

// A single state for the one dialog that can be open. current_field is the hex field last typed
// into, applied at the next click. The opcode bytes are the last evaluated values and decide which
// following fields are enabled.
struct Dialog_State {
  host::Window dialog = 0;
  int current_field = 0;
  uint8_t opcode1 = 0, opcode2 = 0, opcode3 = 0;
  // The timing run: its worker, and whether its results wait to be shown.
  std::unique_ptr<host::Thread> worker;
  // Read from any thread through Debug_Z80_Timing_Busy; set from Start_Execution until
  // Finish_Execution or closing.
  std::atomic<bool> busy{false};
  uint32_t generation = 0;  // a run's results reach only the dialog that started it
};
Dialog_State g;

bool Is_Prefix(uint8_t op) { return op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD; }
bool Is_Index_Prefix(uint8_t op) { return op == 0xDD || op == 0xFD; }

std::string Hex(unsigned value, int digits) {
  char text[8];
  // Masks to the width, so Hex(0x1234, 2) gives "34" and Hex(0x1234, 4) gives "1234".
  std::snprintf(text, sizeof text, digits == 2 ? "%02X" : "%04X", digits == 2 ? value & 0xFF : value & 0xFFFF);
  return text;
}

std::string Mnemonic(uint8_t table, uint8_t opcode) {
  Z80DisplayRequest request{};
  Core_z80_Info_Opcode(table, opcode, &request);
  // Kept padded as the core gives it, so it compares equal to the list entries, which are built by
  // this same call.
  return App_Utf8_From_Utf16(request.Mnemonic_Text, std::size(request.Mnemonic_Text));
}

const std::string& Blank_Mnemonic() {
  // Fourteen spaces: the mnemonic of an opcode that has none in the table, and never listed.
  static const std::string blank(14, ' ');
  return blank;
}

bool Is_Word_Field(int id) {
  if (id == Z80_Field_NN || id == Z80_Field_Memory) return true;
  for (const Register_Field& r : Register_Fields) {
    if (r.input == id) return r.word;
  }
  return false;
}

bool Is_Hex_Field(int id) {
  for (const Register_Field& r : Register_Fields) {
    if (r.input == id) return true;
  }
  for (int f : Operand_Fields) {
    if (f == id) return true;
  }
  for (int f : Opcode_Fields) {
    if (f == id) return true;
  }
  return false;
}

// The leading hexadecimal digits of a text, modulo 65,536; none give 0.
uint16_t Parse_Hex(const std::string& text) {
  uint32_t value = 0;
  for (char ch : text) {
    int digit;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (ch >= 'a' && ch <= 'f') {
      digit = ch - 'a' + 10;
    } else if (ch >= 'A' && ch <= 'F') {
      digit = ch - 'A' + 10;
    } else {
      break;
    }
    value = ((value << 4) | static_cast<uint32_t>(digit)) & 0xFFFF;
  }
  return static_cast<uint16_t>(value);
}

uint16_t Debug_Z80_Read_Hex_Field(int id) { return Parse_Hex(host::Control_Text(g.dialog, id)); }

// The list's entry with exactly this text, searched from the third entry on and
// wrapping to the start; -1 when none.
int Find_In_List(int list, const std::string& text) {
  const std::vector<std::string> items = host::Combo_Items(g.dialog, list);
  const int n = static_cast<int>(items.size());
  // The search order for five entries is 2, 3, 4, 0, 1. Entry 0 is the empty first item of
  // List_Of_Table. An empty list skips the loop, so there is no modulo by zero.
  for (int k = 0; k < n; ++k) {
    const int i = (k + 2) % n;
    if (items[i] == text) return i;
  }
  return -1;
}

// The first opcode whose mnemonic in the table is this text; -1 when none.
int Opcode_Of_Mnemonic(uint8_t table, const std::string& text) {
  // Up to 256 core lookups; a list item maps back to its opcode by text, because list positions
  // skip blank opcodes.
  for (int op = 0; op < 256; ++op) {
    if (Mnemonic(table, static_cast<uint8_t>(op)) == text) return op;
  }
  return -1;
}

// Callers only pass bytes for which Is_Prefix holds, so every other byte lands on table 4.
uint8_t Prefix_Table(uint8_t prefix) {
  switch (prefix) {
    case 0xED: return 1;
    case 0xCB: return 2;
    case 0xDD: return 3;
    default: return 4;  // FD
  }
}

std::vector<std::string> List_Of_Table(uint8_t table, bool skip_undocumented_nop) {
  // The leading empty item means a list position is not the opcode's index.
  std::vector<std::string> items{""};
  for (int op = 0; op < 256; ++op) {
    std::string m = Mnemonic(table, static_cast<uint8_t>(op));
    if (m == Blank_Mnemonic()) continue;
    if (skip_undocumented_nop && m == "NOP**         ") continue;
    items.push_back(std::move(m));
  }
  return items;
}

// Declared ahead because the enable functions and Debug_Z80_Evaluate_Opcode_Field call each other.
void Debug_Z80_Evaluate_Opcode_Field(int id);

void Debug_Z80_Decode_Opcode() {
  // Cleared first: an empty opcode field, or a missing second or third byte, leaves the text empty
  // and returns before the display is rewritten.
  Debug_Z80_Instruction_Text.clear();
  std::fill(std::begin(Debug_Z80_Instruction_Bytes), std::end(Debug_Z80_Instruction_Bytes), 0);
  if (host::Control_Text(g.dialog, Z80_Field_Opcode1).empty()) return;
  Debug_Z80_Instruction_Bytes[0] = static_cast<uint8_t>(Debug_Z80_Read_Hex_Field(Z80_Field_Opcode1));
  // The prefix test uses the last evaluated g.opcode1, while the bytes themselves are read again
  // from the fields.
  if (Is_Prefix(g.opcode1)) {
    if (host::Control_Text(g.dialog, Z80_Field_Opcode2).empty()) return;
    Debug_Z80_Instruction_Bytes[1] = static_cast<uint8_t>(Debug_Z80_Read_Hex_Field(Z80_Field_Opcode2));
  }
  if (Is_Index_Prefix(g.opcode1) && Debug_Z80_Instruction_Bytes[1] == 0xCB) {
    if (host::Control_Text(g.dialog, Z80_Field_Opcode3).empty()) return;
    Debug_Z80_Instruction_Bytes[3] = static_cast<uint8_t>(Debug_Z80_Read_Hex_Field(Z80_Field_Opcode3));
  }
  Z80DisplayRequest request{};
  request.Address = 0;
  request.NN = Debug_Z80_Read_Hex_Field(Z80_Field_NN);
  request.Memory_Value = Debug_Z80_Read_Hex_Field(Z80_Field_Memory);
  request.N = static_cast<uint8_t>(Debug_Z80_Read_Hex_Field(Z80_Field_N));
  Core_z80_Display_Instruction(0, Debug_Z80_Instruction_Bytes, &request);
  // The core pads its mnemonics to a column; the text and the summary want it bare.
  Debug_Z80_Instruction_Text = App_Utf8_From_Utf16(request.Mnemonic_Text, std::size(request.Mnemonic_Text));
  while (!Debug_Z80_Instruction_Text.empty() && Debug_Z80_Instruction_Text.back() == ' ') {
    Debug_Z80_Instruction_Text.pop_back();
  }
  host::Control_Set_Text(g.dialog, Z80_Instruction_Text,
                         "Opcode : " + App_Utf8_From_Utf16(request.Bytes_Text, std::size(request.Bytes_Text)) +
                             "\r\nInstr. : " + Debug_Z80_Instruction_Text);
}

void Debug_Z80_Enable_Opcode3() {
  // On only for DD CB and FD CB. Filling the list and evaluating field 3 again reselects the
  // mnemonic of whatever is already typed there.
  const bool on = Is_Index_Prefix(g.opcode1) && g.opcode2 == 0xCB;
  if (on) {
    host::Control_Enable(g.dialog, Z80_Field_Opcode3, true);
    host::Control_Enable(g.dialog, Z80_List_Opcode3, true);
    host::Combo_Set_Items(g.dialog, Z80_List_Opcode3, List_Of_Table(g.opcode1 == 0xDD ? 5 : 6, true));
    host::Control_Set_Text(g.dialog, Z80_Instruction_Text, "");
    Debug_Z80_Evaluate_Opcode_Field(Z80_Field_Opcode3);
    return;
  }
  // Off clears the field, the list and g.opcode3, so a stale third byte cannot reach the decode.
  host::Control_Set_Text(g.dialog, Z80_Field_Opcode3, "");
  host::Combo_Set_Items(g.dialog, Z80_List_Opcode3, {});
  host::Control_Enable(g.dialog, Z80_Field_Opcode3, false);
  host::Control_Enable(g.dialog, Z80_List_Opcode3, false);
  g.opcode3 = 0;
}

void Debug_Z80_Enable_Opcode2() {
  if (Is_Prefix(g.opcode1)) {
    host::Control_Enable(g.dialog, Z80_Field_Opcode2, true);
    host::Control_Enable(g.dialog, Z80_List_Opcode2, true);
    host::Combo_Set_Items(g.dialog, Z80_List_Opcode2, List_Of_Table(Prefix_Table(g.opcode1), true));
    host::Control_Set_Text(g.dialog, Z80_Instruction_Text, "");
    // Evaluating field 2 again can enable field 3 in turn when the second byte is CB.
    Debug_Z80_Evaluate_Opcode_Field(Z80_Field_Opcode2);
    return;
  }
  host::Control_Set_Text(g.dialog, Z80_Field_Opcode2, "");
  host::Combo_Set_Items(g.dialog, Z80_List_Opcode2, {});
  host::Control_Enable(g.dialog, Z80_Field_Opcode2, false);
  host::Control_Enable(g.dialog, Z80_List_Opcode2, false);
  g.opcode2 = 0;
}

void Select_In_List(int list, const std::string& mnemonic, bool* found) {
  const int index = Find_In_List(list, mnemonic);
  *found = index >= 0;
  if (index >= 0) host::Control_Set_Value(g.dialog, list, index);
}

void Debug_Z80_Evaluate_Opcode_Field(int id) {
  if (g.dialog == 0 || !Is_Hex_Field(id)) return;
  std::string text = host::Control_Text(g.dialog, id);
  if (text.empty()) return;
  // At most five characters are parsed. For example "1ab" in a byte field parses to 0x1AB and is
  // rewritten "AB"; "12345" in a word field becomes "2345".
  if (text.size() > 5) text.resize(5);
  const uint16_t value = Parse_Hex(text);
  host::Control_Set_Text(g.dialog, id, Hex(value, Is_Word_Field(id) ? 4 : 2));
  const auto byte = static_cast<uint8_t>(value);
  bool found = false;
  if (id == Z80_Field_Opcode1) {
    g.opcode1 = byte;
    Select_In_List(Z80_List_Opcode1, Mnemonic(0, byte), &found);
    // The next byte's controls are reworked only when the mnemonic is in the list, so an opcode
    // with a blank mnemonic leaves them as they were.
    if (found) Debug_Z80_Enable_Opcode2();
  } else if (id == Z80_Field_Opcode2) {
    g.opcode2 = byte;
    if (Is_Prefix(g.opcode1)) {
      Select_In_List(Z80_List_Opcode2, Mnemonic(Prefix_Table(g.opcode1), byte), &found);
      if (found && Is_Index_Prefix(g.opcode1) && byte == 0xCB) Debug_Z80_Enable_Opcode3();
    }
  } else if (id == Z80_Field_Opcode3) {
    g.opcode3 = byte;
    if (Is_Index_Prefix(g.opcode1)) Select_In_List(Z80_List_Opcode3, Mnemonic(g.opcode1 == 0xDD ? 5 : 6, byte), &found);
  }
  // Always ends by decoding, whichever field changed.
  Debug_Z80_Decode_Opcode();
}

void Debug_Z80_Apply_Registers() {
  for (uint16_t index = 0; index < 22; ++index) {
    // Writes all 22 registers in core index order from the input fields, including those the user
    // did not touch.
    Core_z80_Write_Register(index, Debug_Z80_Read_Hex_Field(Register_Fields[index].input));
  }
}

void Debug_Z80_Show_Registers(bool input_side) {
  for (uint16_t index = 0; index < 22; ++index) {
    const Register_Field& r = Register_Fields[index];
    const std::string text = Hex(Core_z80_Read_Register(index), r.word ? 4 : 2);
    // Only Prepare rewrites the inputs; after a run only the outputs change, so the user's inputs
    // stay for the next run.
    if (input_side) host::Control_Set_Text(g.dialog, r.input, text);
    host::Control_Set_Text(g.dialog, r.output, text);
  }
  const uint16_t f = Core_z80_Read_Register(1);
  for (int bit = 0; bit < 8; ++bit) {
    // F's bit 7 goes to the first flag field, and the address bus is shown the same way, most
    // significant bit first.
    host::Control_Set_Text(g.dialog, Flag_Fields[bit], (f >> (7 - bit)) & 1 ? "1" : "0");
  }
  const uint16_t address = Core_z80_Read_Address_Bus();
  host::Control_Set_Text(g.dialog, Z80_Address_Bus, Hex(address, 4));
  for (int bit = 0; bit < 16; ++bit) {
    host::Control_Set_Text(g.dialog, Address_Fields[bit], (address >> (15 - bit)) & 1 ? "1" : "0");
  }
  host::Control_Set_Text(g.dialog, Z80_Data_Bus, Hex(Core_z80_Read_Data_Bus(), 2));
  Debug_Z80_Decode_Opcode();
}

// ---- The timing run ---------------------------------------------------------------------

void Show_Running(bool running) {
  // During a run Execute is disabled and the progress bar and Abort are shown; afterwards the
  // reverse.
  host::Control_Enable(g.dialog, Z80_Execute_Button, !running);
  host::Control_Show(g.dialog, Z80_Progress, running);
  host::Control_Show(g.dialog, Z80_Abort_Button, running);
  host::Control_Enable(g.dialog, Z80_Abort_Button, running);
}

// On the UI thread, once the worker has posted its end.
void Finish_Execution(uint32_t generation) {
  // An end posted by a run of a closed or earlier dialog is dropped and busy is left alone,
  // because closing has already cleared it.
  if (generation != g.generation || g.dialog == 0) return;
  // The worker posts this as its last step, so a short join is enough before the thread object is
  // freed.
  if (g.worker) g.worker->Join(1000);
  g.worker.reset();
  Show_Running(false);
  Video_Draw_CPU_Graph(Debug_Z80_Bus_View);
  Debug_Z80_Show_Registers(false);
  std::string verdict;
  Debug_Z80_Selftest_Run(Debug_Z80_Instruction_Bytes, verdict);
  host::Control_Set_Text(g.dialog, Z80_Summary,
                         Debug_Z80_Summary_Text(Debug_Z80_Bus_View, Debug_Z80_Instruction_Text, verdict));
  // Cleared last, so that events stay limited to abort and closing until the results are on
  // screen.
  g.busy.store(false);
}

void Start_Execution() {
  // A second Execute during a run is ignored.
  if (g.busy.load()) return;
  Debug_Z80_Apply_Registers();
  g.busy.store(true);
  Show_Running(true);
  host::Control_Set_Range(g.dialog, Z80_Progress, 0, 100);
  host::Control_Set_Value(g.dialog, Z80_Progress, 0);
  // The worker gets copies of the window, the generation, the bytes and the count, and does not
  // read g.
  const host::Window dialog = g.dialog;
  const uint32_t generation = ++g.generation;
  uint8_t bytes[10];
  std::copy(std::begin(Debug_Z80_Instruction_Bytes), std::end(Debug_Z80_Instruction_Bytes), bytes);
  const uint32_t executions = Debug_Z80_Timing_Executions;
  g.worker = std::make_unique<host::Thread>();
  const bool started = g.worker->Start("Z80 timing", [=](const std::atomic<bool>& stop) {
    Timing_Run_Options options;
    options.executions = executions;
    options.abort = &stop;
    options.progress = [dialog](uint32_t done, uint32_t total) {
      // The percentage is computed in 64 bits: 25,000 done of 50,000 gives 50.
      host::Control_Set_Value(dialog, Z80_Progress, static_cast<int>(static_cast<uint64_t>(done) * 100 / total));
    };
    Debug_Z80_Run_Timing(bytes, options, Debug_Z80_Bus_View);
    host::Post([generation] { Finish_Execution(generation); });
  });
  // A thread that fails to start puts the dialog back as it was before the run.
  if (!started) {
    g.worker.reset();
    Show_Running(false);
    g.busy.store(false);
  }
}

// Stops a run in progress and waits for it (an execution is short: the wait is too).
void Stop_Execution() {
  // The caller must also bump g.generation, because an end the worker has already posted can still
  // arrive after this.
  if (!g.worker) return;
  g.worker->Request_Stop();
  g.worker->Join(5000);
  g.worker.reset();
}

// ---- The dialog ---------------------------------------------------------------------------

void Prepare(host::Window dialog) {
  g.dialog = dialog;
  g.current_field = 0;
  g.opcode1 = g.opcode2 = g.opcode3 = 0;
  // Each opening starts idle, with no opcode bytes and no field pending.
  g.busy.store(false);
  const host::Font bold{"Consolas", 13, true};
  for (const Register_Field& r : Register_Fields) {
    host::Control_Set_Font(dialog, r.input, bold);
    host::Control_Set_Font(dialog, r.output, bold);
    host::Control_Set_Colors(dialog, r.output, Output_Text_Rgb, -1);
    // Two hex digits for a byte register, four for a word one.
    host::Control_Set_Max_Length(dialog, r.input, r.word ? 4 : 2);
  }
  for (int id : Opcode_Fields) {
    host::Control_Set_Font(dialog, id, bold);
    host::Control_Set_Max_Length(dialog, id, 2);
  }
  for (int id : Operand_Fields) {
    host::Control_Set_Font(dialog, id, bold);
    host::Control_Set_Max_Length(dialog, id, id == Z80_Field_N ? 2 : 4);
  }
  for (int id : Flag_Fields) host::Control_Set_Font(dialog, id, bold);
  for (int id : Address_Fields) host::Control_Set_Font(dialog, id, bold);
  for (int id : {Z80_Address_Bus, Z80_Data_Bus, Z80_Instruction_Text}) host::Control_Set_Font(dialog, id, bold);
  host::Control_Set_Colors(dialog, Z80_Instruction_Text, Output_Text_Rgb, -1);
  host::Control_Set_Font(dialog, Z80_Summary, {"Consolas", 11, false});
  host::Control_Set_Text(dialog, Z80_Field_N, "00");
  host::Control_Set_Text(dialog, Z80_Field_NN, "0000");
  host::Control_Set_Text(dialog, Z80_Field_Memory, "0000");
  // The core is initialized before the registers are shown, so both sides start from its initial
  // values.
  Core_z80_Initialize();
  Debug_Z80_Show_Registers(true);
  host::Control_Set_Text(dialog, Z80_Instruction_Text, "");
  // The first list keeps the opcodes that later lists drop by passing true; fields 2 and 3 stay
  // disabled until a prefix is chosen.
  host::Combo_Set_Items(dialog, Z80_List_Opcode1, List_Of_Table(0, false));
  for (int id : {Z80_Field_Opcode2, Z80_List_Opcode2, Z80_Field_Opcode3, Z80_List_Opcode3}) {
    host::Control_Enable(dialog, id, false);
  }
  Init_ressource_graphique_CPU(dialog, Z80_Graph);
}

void List_Chosen(int list, const std::string& text) {
  if (list == Z80_List_Opcode1) {
    // Text matching no opcode keeps the previous byte, which is then written back into the field.
    const int op = Opcode_Of_Mnemonic(0, text);
    if (op >= 0) g.opcode1 = static_cast<uint8_t>(op);
    host::Control_Set_Text(g.dialog, Z80_Field_Opcode1, Hex(g.opcode1, 2));
    // Marked as the current field, so the next click evaluates it again.
    g.current_field = Z80_Field_Opcode1;
    Debug_Z80_Enable_Opcode2();
  } else if (list == Z80_List_Opcode2) {
    if (Is_Prefix(g.opcode1)) {
      const int op = Opcode_Of_Mnemonic(Prefix_Table(g.opcode1), text);
      if (op >= 0) g.opcode2 = static_cast<uint8_t>(op);
    }
    host::Control_Set_Text(g.dialog, Z80_Field_Opcode2, Hex(g.opcode2, 2));
    g.current_field = Z80_Field_Opcode2;
    Debug_Z80_Enable_Opcode3();
  } else if (list == Z80_List_Opcode3) {
    if (Is_Index_Prefix(g.opcode1)) {
      const int op = Opcode_Of_Mnemonic(g.opcode1 == 0xDD ? 5 : 6, text);
      if (op >= 0) g.opcode3 = static_cast<uint8_t>(op);
    }
    host::Control_Set_Text(g.dialog, Z80_Field_Opcode3, Hex(g.opcode3, 2));
    g.current_field = Z80_Field_Opcode3;
  } else {
    return;
  }
  Debug_Z80_Decode_Opcode();
}

void Close_Dialog(host::Window dialog) {
  Stop_Execution();
  g.busy.store(false);
  // Bumped so that a Finish_Execution already posted finds its generation stale.
  ++g.generation;
  Video_Release_CPU_Resources();
  host::Dialog_End(dialog, 2);
}

void Handle(const host::Event& e) {
  if (e.type == host::Event_Type::Init) {
    Prepare(e.window);
    return;
  }
  // Events from any window other than the open dialog are ignored.
  if (e.window != g.dialog) return;
  // While a run is on its way only its abort and closing are heard.
  if (g.busy.load()) {
    // The abort only requests the stop; the posted Finish_Execution then shows what was measured.
    if (e.type == host::Event_Type::Command && e.control == Z80_Abort_Button && g.worker) g.worker->Request_Stop();
    if ((e.type == host::Event_Type::Command && e.control == 2) || e.type == host::Event_Type::Close) {
      Close_Dialog(e.window);
    }
    return;
  }
  switch (e.type) {
    case host::Event_Type::Text_Changed:
      if (Is_Hex_Field(e.control)) g.current_field = e.control;
      break;
    case host::Event_Type::Commit:
      Debug_Z80_Evaluate_Opcode_Field(e.control);
      break;
    case host::Event_Type::Changed:
      // A click anywhere first applies the field being typed into.
      Debug_Z80_Evaluate_Opcode_Field(g.current_field);
      List_Chosen(e.control, host::Combo_Items(g.dialog, e.control).size() > static_cast<size_t>(e.value) && e.value >= 0
                                 ? host::Combo_Items(g.dialog, e.control)[static_cast<size_t>(e.value)]
                                 : e.text);
      break;
    case host::Event_Type::Command:
      // The field being typed into is applied before Execute, so the run uses it.
      Debug_Z80_Evaluate_Opcode_Field(g.current_field);
      if (e.control == Z80_Execute_Button) Start_Execution();
      if (e.control == 2) Close_Dialog(e.window);
      break;
    case host::Event_Type::Close:
      Close_Dialog(e.window);
      break;
    default:
      break;
  }
}

// Adds a space after a number below ten to keep the next column aligned. Both the measured and the
// table value get it before they are compared.
std::string Padded_Below_Ten(float value, const std::string& text) { return value < 10 ? text + " " : text; }

}  // namespace

bool Debug_Z80_Timing_Busy() { return g.busy.load(); }

std::string Debug_Z80_Summary_Text(const BusSignalView& view, const std::string& instruction,
                                   const std::string& verdict) {
  // Debug_Info holds the bytes consumed, the table's length and the table's T-states.
  const uint8_t bytes_consumed = view.Debug_Info[0], table_length = view.Debug_Info[1];
  const float table_tstates = view.Debug_Info[2];
  std::string s = "--- Résumé exécution Opcode ---\r\n\r\n";
  s += "Instruction       : " + instruction + "\r\n";
  const std::string measured_time = App_Format_Float_2(view.Mean_Microseconds, 3);
  // At 4 MHz a T-state lasts 0.25 µs: 4 T-states give 1.000 µs. Measured and expected values are
  // compared as formatted text, so they must match to three decimals.
  const std::string expected_time = App_Format_Float_2(table_tstates * 0.25f, 3);
  s += "Temps d'exécution : " + measured_time + " µs   (4 Mhz)    : " +
       (measured_time == expected_time ? "OK\r\n" : "KO (" + expected_time + "µs\r\n");
  // T-states are back-computed from the mean time: 1.000 µs gives 4.00.
  const float measured_states = view.Mean_Microseconds * 4;
  const std::string measured = Padded_Below_Ten(measured_states, App_Format_Float_2(measured_states, 2));
  const std::string expected = Padded_Below_Ten(table_tstates, App_Format_Float_2(table_tstates, 2));
  s += "T-States          : " + measured + "                 : " +
       (measured == expected ? "OK \r\n" : "KO (" + expected + "\r\n");
  s += "Taille            : " + std::to_string(bytes_consumed) + " octet(s)           : " +
       (bytes_consumed == table_length ? "OK \r\n" : "KO (" + std::to_string(table_length) + "\r\n");
  // An instruction that never ended is reported instead of an interrupted count.
  if (!view.Ended) {
    s += "Instruction non terminée après " + std::to_string(view.Half_Clocks) + " demi-cycles : mesure arrêtée\r\n";
  } else if (view.Executions < Debug_Z80_Timing_Executions) {
    s += "Mesure interrompue après " + std::to_string(view.Executions) + " exécution(s)\r\n";
  }
  s += "\r\nVérif. de l'instruction / Z80 réel       : " + verdict;
  return s;
}

int DBox_Emulation_CPU(host::Window owner) {
  const auto layout = host::Load_Dialog(Z80_Dialog_Id);
  // Returns -1 when the dialog layout cannot be loaded.
  if (!layout) return -1;
  const int result = host::Dialog_Run(host::Spec_Of(*layout), Handle, owner);
  // Closed by other means than its buttons (a script, the host): nothing keeps running.
  Stop_Execution();
  g.busy.store(false);
  ++g.generation;
  g.dialog = 0;
  Video_Release_CPU_Resources();
  return result;
}
