// The disassembler: one instruction as its bytes in hexadecimal and its table mnemonic
// with the operands filled in, and the table rows handed to the front end.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "core/Core.h"
#include "core/util.h"
#include "core/z80/z80.h"
#include "core/z80/z80_internal.h"

namespace {

// Linear search of a small opcode list. The byte is compared against each int entry, so every
// value from 0 to 255 can match directly.
bool In(uint8_t v, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}
// Both bounds are inclusive. Below, the range 112..117 therefore covers all six of those opcodes.
bool In_Range(uint8_t v, int lo, int hi) { return v >= lo && v <= hi; }

// Opcode groups by operand, as the tables place their placeholders.
const std::initializer_list<int> NN_Group = {1,   17,  33,  34,  42,  49,  50,  58,  194,
                                             195, 196, 202, 204, 205, 210, 212, 218, 220,
                                             226, 228, 234, 236, 242, 244, 250, 252};
// Plain opcodes whose table mnemonic holds an "n" placeholder for one immediate byte, which sits
// at b[1]. This list and NN_Group share no entry, so "n" is never replaced inside an "nn" that is
// still waiting for its value.
const std::initializer_list<int> N_Group = {6,   14,  22,  30,  38,  46,  54,  62,  198,
                                            206, 211, 214, 219, 222, 230, 238, 246, 254};
// Same as N_Group but without 54. After a DD/FD prefix, 54 carries both a displacement and an
// immediate byte, and both routines below handle it on its own.
const std::initializer_list<int> Index_N_Group = {6,   14,  22,  30,  38,  46,  62,  198, 206,
                                                  211, 214, 219, 222, 230, 238, 246, 254};
// Relative jumps. Their operand is a signed displacement that the formatter turns into an absolute
// target address rather than printing it raw.
const std::initializer_list<int> E_Group = {16, 24, 32, 40, 48, 56};
// Indexed opcodes whose row carries a "d" displacement placeholder, filled from b[2].
const std::initializer_list<int> Index_D_Group = {52,  53,  70,  78,  86,  94,  102, 110, 112, 113,
                                                  114, 115, 116, 117, 119, 126, 134, 142, 150, 158,
                                                  166, 174, 182, 190};
// Plain opcodes for which Z80_Disassemble writes the low byte of memory_value into b[1] in mode 0.
const std::initializer_list<int> Memory_Byte_Group = {10,  26,  52,  53,  70,  78,  86,  94,  102, 110,
                                                      126, 134, 142, 150, 158, 166, 174, 182, 190};
// Plain opcodes for which Z80_Disassemble writes the full 16-bit memory_value into b[1..2] in mode
// 0.
const std::initializer_list<int> Memory_Word_Group = {192, 193, 200, 201, 208, 209, 216,
                                                      224, 225, 227, 232, 240, 241, 248};
// Indexed opcodes whose displacement goes to b[2] and whose read byte goes to b[3] in mode 0.
const std::initializer_list<int> Index_Read_Group = {70,  78,  86,  94,  102, 110, 126, 134,
                                                     142, 150, 158, 166, 174, 182, 190};

// Returns the formatted text with a leading "#". Callers that want the digits alone strip it with
// substr(1).
std::string Hex8(uint8_t v) {
  char text[9];
  Core_Util_Format_Hex(v, text, 1, 0, 0);
  return std::string("#") + text;
}
// Same "#" prefix as Hex8, for a 16-bit value.
std::string Hex16(uint16_t v) {
  char text[9];
  Core_Util_Format_Hex(v, text, 2, 0, 0);
  return std::string("#") + text;
}

// Little-endian store: the low byte goes at `at` and the high byte at `at + 1`. For example,
// 0x1234 stored at 1 gives b[1] = 0x34 and b[2] = 0x12. The caller's buffer must reach at + 1;
// Z80_Disassemble writes as far as b[5].
void Put_Word(uint8_t* bytes, int at, uint16_t v) {
  bytes[at] = static_cast<uint8_t>(v);
  bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Zero-fills the whole buffer, then copies at most size - 1 characters, so the last slot always
// stays a terminator; size must be at least 1. Each byte is widened through unsigned char, so
// bytes 0x80-0xFF become U+0080-U+00FF instead of sign-extending.
void Copy_Text(const std::string& text, char16_t* out, size_t size) {
  std::fill(out, out + size, u'\0');
  const size_t n = std::min(text.size(), size - 1);
  for (size_t k = 0; k < n; ++k) out[k] = static_cast<char16_t>(static_cast<unsigned char>(text[k]));
}

}  // namespace

// A blank row: fourteen spaces and zero counts. If Z80_Get_Opcode_Info rejects the table, the row
// keeps these values.
void Z80_Instruction_Info_Init(Z80InstructionInfo* row) {
  row->Mnemonic.assign(14, ' ');
  row->Length = 0;
  row->Machine_Cycles = 0;
  row->T_States = 0;
}

// An out-of-range table or a null out leaves out untouched. The CPU's own tables are used when it
// has them, otherwise the shared constant ones.
void Z80_Get_Opcode_Info(const Z80State* cpu, uint8_t table, uint8_t opcode, Z80InstructionInfo* out) {
  if (table >= Z80_Table_Count || !out) return;
  const Z80InstructionTables& tables = cpu->Instruction_Tables ? *cpu->Instruction_Tables : z80::Tables();
  const Z80InstructionInfo& row = tables.Rows[table][opcode];
  // Skips self-assignment when out is the very table row being read.
  if (&row != out) out->Mnemonic = row.Mnemonic;
  out->Length = row.Length;
  out->Machine_Cycles = row.Machine_Cycles;
  out->T_States = row.T_States;
}

// Picks the table and opcode from the prefix bytes. CB and ED read the opcode from b[1]. DD/FD
// followed by CB puts the displacement at b[2] and the opcode at b[3], so DD CB 05 06 selects the
// DDCB row 6 with d = 05. Any other DD/FD reads from b[1]. The buffer must hold at least four
// bytes, since b[1]..b[3] may be read.
void Z80_Format_Operands(const Z80State* cpu, const uint8_t* b, std::string& mnemonic, uint8_t* length,
                         uint16_t address) {
  uint8_t table = Z80_Table_Plain;
  uint8_t op = b[0];
  const bool index = b[0] == 0xDD || b[0] == 0xFD;
  if (b[0] == 0xCB) {
    table = Z80_Table_CB;
    op = b[1];
  } else if (b[0] == 0xED) {
    table = Z80_Table_ED;
    op = b[1];
  } else if (index && b[1] == 0xCB) {
    table = b[0] == 0xDD ? Z80_Table_DDCB : Z80_Table_FDCB;
    op = b[3];
  } else if (index) {
    table = b[0] == 0xDD ? Z80_Table_DD : Z80_Table_FD;
    op = b[1];
  }
  Z80InstructionInfo row;
  Z80_Instruction_Info_Init(&row);
  Z80_Get_Opcode_Info(cpu, table, op, &row);
  mnemonic = row.Mnemonic;
  if (length) *length = row.Length;

  // The displacement is counted from address + 2. For example, address 0x8000 with e = 0xFE gives
  // 0x8000 + 2 - 2 = #8000.
  auto target = [&](uint8_t e) { return Hex16(static_cast<uint16_t>(address + 2 + static_cast<int8_t>(e))); };
  // The operand word is little-endian: bytes 34 12 read as 0x1234.
  const auto word = [](uint8_t lo, uint8_t hi) { return static_cast<uint16_t>((hi << 8) | lo); };
  switch (table) {
    case Z80_Table_Plain:
      // Rows 0x00 and 0xFF are shown exactly as stored, with no substitution.
      if (op == 0x00 || op == 0xFF) break;
      if (In(op, NN_Group)) Core_Util_Replace_All(mnemonic, "nn", Hex16(word(b[1], b[2])));
      if (In(op, N_Group)) Core_Util_Replace_All(mnemonic, "n", Hex8(b[1]));
      if (In(op, E_Group)) Core_Util_Replace_All(mnemonic, "e", target(b[1]));
      break;
    case Z80_Table_DD:
    case Z80_Table_FD:
      if (op == 0x00 || op == 0xFF) break;
      if (In(op, NN_Group)) Core_Util_Replace_All(mnemonic, "nn", Hex16(word(b[2], b[3])));
      if (In(op, Index_N_Group)) Core_Util_Replace_All(mnemonic, "n", Hex8(b[2]));
      if (In(op, E_Group)) Core_Util_Replace_All(mnemonic, "e", target(b[2]));
      if (In(op, Index_D_Group)) Core_Util_Replace_All(mnemonic, "d", Hex8(b[2]));
      // Opcode 54 is LD (IX/IY+d),n: d comes from b[2] and n from the byte after it.
      if (op == 54) {
        Core_Util_Replace_All(mnemonic, "d", Hex8(b[2]));
        Core_Util_Replace_All(mnemonic, "n", Hex8(b[3]));
      }
      break;
    case Z80_Table_DDCB:
    case Z80_Table_FDCB:
      // Only the displacement is shown. The opcode at b[3] has already chosen the row.
      Core_Util_Replace_All(mnemonic, "d", Hex8(b[2]));
      break;
    case Z80_Table_ED:
      // These ED opcodes carry a 16-bit address operand in b[2..3].
      if (In(op, {67, 75, 83, 91, 99, 107, 115, 123})) {
        Core_Util_Replace_All(mnemonic, "nn", Hex16(word(b[2], b[3])));
      }
      break;
    default:
      break;
  }
}

// In mode 0, the operand bytes in b are first overwritten from nn, n and memory_value, so the text
// shows those values. Any other mode formats b as given. appended is how many bytes after b0
// appear in the bytes text. Some branches write extra bytes into b that the bytes text never
// shows.
void Z80_Disassemble(const Z80State* cpu, uint8_t mode, uint8_t* b, uint8_t* length, std::string& bytes_text,
                     std::string& mnemonic, uint16_t address, uint16_t nn, uint16_t memory_value, uint8_t n) {
  const bool write = mode == 0;
  const auto nn_low = static_cast<uint8_t>(nn);
  const auto mem_low = static_cast<uint8_t>(memory_value);
  int appended = 0;  // bytes after b0 shown in the bytes text
  const uint8_t b0 = b[0];
  const uint8_t b1 = b[1];
  if (b0 == 0x00 || b0 == 0xFF) {
    // The row text alone.
  } else if (b0 == 0xCB) {
    appended = 1;
    // CB opcodes with low three bits 6 use (HL). Their memory word lands in b[2..3], but appended
    // stays 1, so it does not appear in the bytes text.
    if (write && (b1 & 7) == 6) Put_Word(b, 2, memory_value);
  } else if (b0 == 0xED) {
    appended = 1;
    // These store nn. The next set also gets the loaded memory word in b[4..5], after the operand.
    if (In(b1, {67, 83, 99, 115})) {
      appended = 3;
      if (write) Put_Word(b, 2, nn);
    } else if (In(b1, {75, 91, 107, 123})) {
      appended = 3;
      if (write) {
        Put_Word(b, 2, nn);
        Put_Word(b, 4, memory_value);
      }
    } else if (In(b1, {69, 77, 103, 111, 160, 161, 168, 169})) {
      if (write) Put_Word(b, 2, memory_value);
    }
  } else if (b0 == 0xDD || b0 == 0xFD) {
    appended = 1;
    // 42 and 58 are left out here so the branch further down can also record their memory word.
    if (In(b1, NN_Group) && b1 != 42 && b1 != 58) {
      appended = 3;
      if (write) Put_Word(b, 2, nn);
    } else if ((In(b1, Index_N_Group) || In(b1, E_Group)) && b1 != 219) {
      appended = 2;
      if (write) b[2] = n;
    } else if (b1 == 10 || b1 == 26) {
      if (write) b[2] = mem_low;
    } else if (b1 == 42 || b1 == 58) {
      appended = 3;
      if (write) {
        Put_Word(b, 2, nn);
        Put_Word(b, 4, memory_value);
      }
    } else if (In(b1, {52, 53, 119}) || In_Range(b1, 112, 117)) {
      appended = 2;
      if (write) b[2] = nn_low;
    } else if (b1 == 54) {
      appended = 3;
      if (write) {
        b[2] = nn_low;
        b[3] = n;
      }
    } else if (In(b1, Index_Read_Group)) {
      appended = 2;
      if (write) {
        b[2] = nn_low;
        b[3] = mem_low;
      }
    } else if (b1 == 203) {
      appended = 3;
      if (write) {
        b[2] = nn_low;
        b[4] = mem_low;
      }
    } else if (b1 == 219) {
      appended = 2;
      if (write) {
        b[2] = n;
        b[3] = mem_low;
      }
    } else if (b1 == 227) {
      if (write) Put_Word(b, 2, memory_value);
    }
  } else {
    // The plain opcode's 16-bit operand goes in b[1..2].
    if (In(b0, NN_Group) && b0 != 42 && b0 != 58) {
      appended = 2;
      if (write) Put_Word(b, 1, nn);
    } else if ((In(b0, N_Group) || In(b0, E_Group)) && b0 != 219) {
      appended = 1;
      if (write) b[1] = n;
    } else if (b0 == 219) {
      appended = 1;
      if (write) {
        b[1] = n;
        b[2] = mem_low;
      }
    } else if (b0 == 42 || b0 == 58) {
      appended = 2;
      if (write) {
        Put_Word(b, 1, nn);
        Put_Word(b, 3, memory_value);
      }
    } else if (In(b0, Memory_Byte_Group)) {
      if (write) b[1] = mem_low;
    } else if (In(b0, Memory_Word_Group)) {
      if (write) Put_Word(b, 1, memory_value);
    }
  }
  // The bytes text is the digits alone.
  bytes_text = Hex8(b0).substr(1);
  // Each further byte's digits are appended with no separator.
  for (int k = 1; k <= appended; ++k) bytes_text += Hex8(b[k]).substr(1);
  // Formatting reads the same buffer, so in mode 0 the values just written become the operands in
  // the mnemonic.
  Z80_Format_Operands(cpu, b, mnemonic, length, address);
}

// Null arguments leave everything unchanged. This always uses the global Z80_Cpu, resets
// Machine_Cycles to 0 and leaves T_States as it was.
void Core_z80_Display_Instruction(uint8_t mode, uint8_t* bytes, Z80DisplayRequest* request) {
  if (!bytes || !request) return;
  std::fill(std::begin(request->Bytes_Text), std::end(request->Bytes_Text), u'\0');
  std::fill(std::begin(request->Mnemonic_Text), std::end(request->Mnemonic_Text), u'\0');
  std::string bytes_text;
  std::string mnemonic;
  uint8_t length = 0;
  Z80_Disassemble(&Z80_Cpu, mode, bytes, &length, bytes_text, mnemonic, request->Address, request->NN,
                  request->Memory_Value, request->N);
  Copy_Text(bytes_text, request->Bytes_Text, std::size(request->Bytes_Text));
  Copy_Text(mnemonic, request->Mnemonic_Text, std::size(request->Mnemonic_Text));
  request->Length = length;
  request->Machine_Cycles = 0;
}

// For an out-of-range table, the request receives the blank row: spaces and zero counts.
void Core_z80_Info_Opcode(uint8_t table, uint8_t opcode, Z80DisplayRequest* request) {
  if (!request) return;
  Z80InstructionInfo row;
  Z80_Instruction_Info_Init(&row);
  Z80_Get_Opcode_Info(&Z80_Cpu, table, opcode, &row);
  Copy_Text(row.Mnemonic, request->Mnemonic_Text, std::size(request->Mnemonic_Text));
  request->Length = row.Length;
  request->Machine_Cycles = row.Machine_Cycles;
  request->T_States = row.T_States;
}
