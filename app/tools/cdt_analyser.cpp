/*
 * Backs the CDT analyser dialog. It loads a tape file into one owned buffer, parses its block
 * stream into CdtBlockTable and shows either the whole stream or one block's copy as a scrolling
 * hex and character dump. The globals are shared state: View_Data and View_Size name what is
 * shown, Current_Index which entry, and Dump_Offset the first dumped byte; View_Entry sets them
 * and redraws. Tools_CDT_Load frees the previous file only after the new one passes its checks.
 * Tools_CDT_Free releases the buffer, the block copies and the WAV rendering, which is made on
 * first request and then reused.
 */
#include "app/tools/cdt_analyser.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/folders.h"
#include "app/media/sniff.h"
#include "app/media/tape_writers.h"
#include "app/sound/wav_voice.h"
#include "app/tape_codec/cdt_describe.h"
#include "app/tape_codec/cdt_parse.h"
#include "app/tools/file_editor.h"
#include "app/tools/wav_analyser.h"
#include "core/Core.h"
#include "host/host.h"

host::Window Tools_CDT_Dialog = 0;
uint8_t* Tools_CDT_File_Buffer = nullptr;
uint32_t Tools_CDT_File_Size = 0;
uint32_t Tools_CDT_Data_Size = 0;
uint8_t Tools_CDT_Version[2] = {0, 0};
const uint8_t* Tools_CDT_View_Data = nullptr;
uint32_t Tools_CDT_View_Size = 0;
uint16_t Tools_CDT_Block_Count = 0;
uint16_t Tools_CDT_Current_Index = 0;
uint32_t Tools_CDT_Dump_Offset = 0;
// The WAV rendering is kept across requests until the file is freed.
uint8_t* Tools_CDT_WAV_Image = nullptr;
uint32_t Tools_CDT_WAV_Image_Size = 0;

namespace {

// Wheel movement not yet worth a line (high-resolution wheels send fractions of a notch).
int g_wheel_rest = 0;

const char Hex_Digits[] = "0123456789ABCDEF";

// One byte of the character column, as UTF-8: printable ASCII as itself, the Latin-1
// letters and signs as themselves, "." for blanks, controls and the invisible ones.
void Append_Dump_Char(std::string& out, uint8_t byte) {
  // Bytes 0x21 to 0x7E pass through; a space counts as a blank and becomes ".".
  if (byte > 0x20 && byte < 0x7F) {
    out.push_back(static_cast<char>(byte));
  } else if (byte > 0xA0 && byte != 0xAD) {
    out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
    out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
  } else {
    out.push_back('.');
  }
}

std::string Hex4(uint32_t value) {
  char buffer[8];
  // Only the low 16 bits of the value reach the hex text.
  App_Format_Number(value & 0xFFFF, buffer, 2, 0, 1);
  return buffer;
}

std::string Position_Text(uint32_t entry, uint32_t count) {
  return " Bloc " + std::to_string(entry) + " sur " + std::to_string(count);
}

void Refuse(host::Window dialog, const std::string& line, const std::string& box) {
  Console_Print(line, true, true);
  App_Show_Error_Box(dialog, box);
}

// Both the file and a view must exist, and the view pointer is set only once a file has loaded.
bool Loaded() { return Tools_CDT_File_Buffer != nullptr && Tools_CDT_View_Data != nullptr; }

// What a dialog without a file shows: nothing to scroll, list, edit or render.
void Show_Empty(host::Window dialog) {
  // A zero count and index make Next, Previous and the entry list refuse to move.
  Tools_CDT_Block_Count = 0;
  Tools_CDT_Current_Index = 0;
  Tools_CDT_Dump_Offset = 0;
  host::Control_Set_Text(dialog, CDT_Path, "");
  host::Control_Set_Text(dialog, CDT_Info, "");
  host::Control_Set_Text(dialog, CDT_Dump, "");
  host::Control_Set_Text(dialog, CDT_Description, "");
  host::Control_Set_Text(dialog, CDT_Position, "");
  host::Combo_Set_Items(dialog, CDT_Entries, {});
  host::Control_Set_Range(dialog, CDT_Dump_Scroll, 0, 0);
  host::Control_Enable(dialog, CDT_Dump_Scroll, false);
  host::Control_Enable(dialog, CDT_Edit_Files, false);
  host::Control_Enable(dialog, CDT_To_WAV, false);
}

// Points the view at entry k (0 the stream, k >= 1 block k's copy) and shows its dump from
// the top with the position text. False when the entry does not exist.
bool View_Entry(host::Window dialog, uint32_t k) {
  // Entries run from 0 to the block count. A block whose copy is missing cannot be shown and
  // leaves the view as it was.
  if (!Loaded() || k > Tools_CDT_Block_Count) return false;
  if (k == 0) {
    Tools_CDT_View_Data = Tools_CDT_File_Buffer + Tools_CDT_Header_Size;
    Tools_CDT_View_Size = Tools_CDT_Data_Size;
  } else {
    const Tools_Tape_Buffer& block = CdtBlockTable.Blocks[k - 1];
    if (block.Data == nullptr) return false;
    Tools_CDT_View_Data = block.Data;
    Tools_CDT_View_Size = block.Size;
  }
  Tools_CDT_Current_Index = static_cast<uint16_t>(k);
  // Each new entry shows from its first line, and the wheel's gathered fraction is dropped so it
  // cannot move the new view.
  Tools_CDT_Dump_Offset = 0;
  g_wheel_rest = 0;
  Tools_CDT_Setup_Scroll(dialog, Tools_CDT_View_Size);
  host::Control_Set_Text(dialog, CDT_Position, Position_Text(k, Tools_CDT_Block_Count));
  Tools_CDT_Show_Hex(dialog, 0, Tools_CDT_View_Size);
  return true;
}

void Show_Description(host::Window dialog) {
  host::Control_Set_Text(dialog, CDT_Description,
                         Tools_Tape_Describe_CDT_Block(Tools_CDT_View_Data, Tools_CDT_View_Size));
}

void Scroll_To(host::Window dialog, int position) {
  if (!Loaded()) return;
  // Position counts lines of 16 bytes; clamping keeps a dragged or wheeled value inside the scroll
  // range.
  position = std::clamp(position, 0, Tools_CDT_Scroll_Maximum(Tools_CDT_View_Size));
  Tools_CDT_Dump_Offset = 16u * static_cast<uint32_t>(position);
  Tools_CDT_Show_Hex(dialog, Tools_CDT_Dump_Offset, Tools_CDT_View_Size);
}

// The wheel moves one line per notch in the direction of its sign: away from the user
// scrolls up. Fractions of a notch add up; turning back drops what was gathered.
void Wheel(host::Window dialog, int delta) {
  if (!Loaded() || delta == 0) return;
  // Turning the other way drops whatever was gathered in the first direction.
  if ((delta < 0) != (g_wheel_rest < 0)) g_wheel_rest = 0;
  g_wheel_rest += delta;
  // Division truncates toward zero, so movement short of a notch scrolls nothing in either
  // direction and stays gathered.
  const int lines = g_wheel_rest / Tools_CDT_Wheel_Notch;
  if (lines == 0) return;
  g_wheel_rest -= lines * Tools_CDT_Wheel_Notch;
  // A positive delta lowers the line number, toward the start. Two half-notch movements give one
  // line up and leave nothing gathered.
  Scroll_To(dialog, static_cast<int>(Tools_CDT_Dump_Offset / 16) - lines);
}

void Choose_File(host::Window dialog) {
  std::filesystem::path path;
  // A cancelled open dialog, result 0, loads nothing.
  if (File_Open_Dialog(App_Main_Window, path, Path_Tape_Folder, "Fichier Cassette CDT", "*.CDT") == 0) return;
  Tools_CDT_Load(dialog, path);
}

void Edit_Files(host::Window dialog) {
  if (!Loaded()) return;
  // The files are extracted from the parsed blocks before the editor opens on the tape source.
  Tools_Tape_Extract_CDT_Files(Tools_CDT_Block_Count);
  Tools_File_Editor_Dialog(dialog, Tools_Editor_Source_Tape);
}

void Render_WAV(host::Window dialog) {
  if (!Loaded()) return;
  // The file is converted once; later requests open the analyser on the same image.
  if (Tools_CDT_WAV_Image == nullptr) {
    uint32_t size = 0;
    Tools_CDT_WAV_Image = File_Convert_CDT_To_WAV(Tools_CDT_File_Buffer, Tools_CDT_File_Size, 0, &size);
    // A failed conversion leaves the image null, so the next request tries again.
    if (Tools_CDT_WAV_Image == nullptr) return;
    Tools_CDT_WAV_Image_Size = size;
  }
  Tools_WAV_Analyser_Dialog(dialog, Tools_CDT_WAV_Image, Tools_CDT_WAV_Image_Size);
}

}  // namespace

std::string Tools_CDT_Dump_Text(const uint8_t* data, uint32_t start, uint32_t end) {
  std::string text;
  // A null buffer or an empty range gives empty text.
  if (data == nullptr || start >= end) return text;
  // At most Tools_CDT_Dump_Lines lines of 16 bytes from start, the last line possibly short.
  for (uint32_t line = 0, at = start; line < Tools_CDT_Dump_Lines && at < end; ++line, at += 16) {
    const uint32_t count = std::min<uint32_t>(16, end - at);
    // The offset is written as eight hex digits, most significant first.
    for (int shift = 28; shift >= 0; shift -= 4) text.push_back(Hex_Digits[(at >> shift) & 15]);
    text += " : ";
    for (uint32_t i = 0; i < count; ++i) {
      text.push_back(Hex_Digits[data[at + i] >> 4]);
      text.push_back(Hex_Digits[data[at + i] & 15]);
      text.push_back(' ');
    }
    // A short last line is padded with three spaces per missing byte so its character column lines
    // up: 5 bytes leave 11 missing, which is 33 spaces.
    text.append(3 * (16 - count), ' ');
    text += " : ";
    for (uint32_t i = 0; i < count; ++i) Append_Dump_Char(text, data[at + i]);
    text += "\r\n";
  }
  return text;
}

std::string Tools_CDT_Characteristics() {
  const auto size_line = [](const char* label, uint32_t value) {
    // Sizes past INT32_MAX are clamped for the signed locale formatter.
    return std::string(label) + App_Format_Number_Locale(static_cast<int32_t>(std::min<uint32_t>(value, INT32_MAX)), 10) +
           " octets" + " ( #" + Hex4(value) + " )\r\n";
  };
  return "Format du fichier   : TZX / CDT \r\n"
         "Version             : " +
         std::to_string(Tools_CDT_Version[0]) + "." + std::to_string(Tools_CDT_Version[1]) + "\r\n" +
         size_line("Taille du fichier   : ", Tools_CDT_File_Size) +
         size_line("Taille des données  : ", Tools_CDT_Data_Size);
}

int Tools_CDT_Scroll_Maximum(uint32_t size) {
  // The scroll range is the number of 16-byte lines less a margin, never below 0: 1,000 bytes give
  // 62 lines less the margin.
  return std::max(0, static_cast<int>(size >> 4) - static_cast<int>(Tools_CDT_Scroll_Margin));
}

void Tools_CDT_Show_Hex(host::Window dialog, uint32_t start, uint32_t end) {
  host::Control_Set_Text(dialog, CDT_Dump, Tools_CDT_Dump_Text(Tools_CDT_View_Data, start, end));
  // The scroll box follows the dump's first line.
  host::Control_Set_Value(dialog, CDT_Dump_Scroll, static_cast<int>(start / 16));
}

void Tools_CDT_Setup_Scroll(host::Window dialog, uint32_t size) {
  host::Control_Enable(dialog, CDT_Dump_Scroll, true);
  host::Control_Set_Range(dialog, CDT_Dump_Scroll, 0, Tools_CDT_Scroll_Maximum(size));
  host::Control_Set_Value(dialog, CDT_Dump_Scroll, 0);
}

void Tools_CDT_Fill_Block_Combo(host::Window dialog) {
  // Item 0 stands for the whole stream, and the blocks follow from item 1.
  std::vector<std::string> items{" "};
  // The loop is bounded by the table size as well, so a count larger than the table reads no entry
  // past it.
  for (uint32_t i = 0; i < Tools_CDT_Block_Count && i < Tools_Tape_Table_Size; ++i) {
    const Tools_Tape_Buffer& block = CdtBlockTable.Blocks[i];
    if (block.Data == nullptr) continue;
    std::string name = Tools_Tape_CDT_Block_Name(block.Data[0]);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    items.push_back("Bloc " + std::to_string(i + 1) + " - " + name);
  }
  host::Combo_Set_Items(dialog, CDT_Entries, items);
  host::Control_Set_Value(dialog, CDT_Entries, 0);
}

void Tools_CDT_Free() {
  Tools_Tape_Free_CDT_Block_Table(CdtBlockTable);
  Mem_Free(Tools_CDT_File_Buffer, Tools_Category_CDT_File);
  Tools_CDT_View_Data = nullptr;
  Tools_CDT_View_Size = 0;
  Tools_CDT_File_Size = Tools_CDT_Data_Size = 0;
  Mem_Free(Tools_CDT_WAV_Image, Tools_Category_WAV_File);
  Tools_CDT_WAV_Image_Size = 0;
  // Reports any allocation still held in these categories once all of them have been released.
  Mem_Report_Leak(Tools_Category_CDT_Block);
  Mem_Report_Leak(Tools_Category_CDT_File);
  Mem_Report_Leak(Tools_Category_WAV_File);
}

int Tools_CDT_Load(host::Window dialog, const std::filesystem::path& path) {
  host::File_Rules rules;
  rules.largest = Core_File_Largest(File_Kind_CDT);
  const host::Whole_File read = File_Read_Said(dialog, path, rules);
  const std::vector<uint8_t>& bytes = read.bytes;
  // A file that could not be opened, or that carries a refusal reason, ends here with no further
  // message.
  if (read.status.refusal == host::Open_Refusal::Cannot_Open || File_Refusal_Reason(read.status, 0).size() != 0) {
    return 0;
  }
  if (!read.ok()) {
    Refuse(dialog, "Erreur Lecture fichier CDT...\r\n", "Erreur lors de la lecture du fichier CDT\n.");
    return 0;
  }
  CdtVersionInfo version{};
  // The block stream starts after a 10-byte header: a shorter file has none to show.
  if (bytes.size() < Tools_CDT_Header_Size || File_Sniff_CDT(bytes.data(), bytes.size(), &version) != 1) {
    Refuse(dialog, "Fichier CDT invalide...\r\n", "Fichier CDT invalide.\n");
    return 0;
  }

  // The file is good: the previous one, its blocks and its rendering go.
  WAV_Play_Position.store(0);
  Tools_CDT_Free();
  g_wheel_rest = 0;
  const auto size = static_cast<uint32_t>(bytes.size());
  // The bytes are copied into a buffer of the CDT category, which Tools_CDT_Free releases.
  Tools_CDT_File_Buffer = static_cast<uint8_t*>(Mem_Alloc(size, Tools_Category_CDT_File));
  if (Tools_CDT_File_Buffer == nullptr) {
    // The old file is already gone, so the dialog is emptied before the error is shown.
    Show_Empty(dialog);
    Refuse(dialog, "Erreur Allocation mémoire fichier CDT...\r\n",
           "Erreur lors de l'allocation mémoire du fichier CDT\n.");
    return 0;
  }
  std::memcpy(Tools_CDT_File_Buffer, bytes.data(), size);
  Tools_CDT_File_Size = size;
  // This cannot underflow, because files shorter than the header were refused above.
  Tools_CDT_Data_Size = size - Tools_CDT_Header_Size;
  Tools_CDT_Version[0] = version.Major;
  Tools_CDT_Version[1] = version.Minor;
  host::Control_Set_Text(dialog, CDT_Path, path.string());
  host::Control_Set_Text(dialog, CDT_Info, Tools_CDT_Characteristics());

  // A refused parse leaves no block to list: only the whole stream is shown.
  uint16_t count = 0;
  if (Tools_Tape_Parse_CDT(Tools_CDT_File_Buffer + Tools_CDT_Header_Size, Tools_CDT_Data_Size, Cdt_Parse_Analyser,
                           &count, CdtBlockTable) != 1) {
    count = 0;
  }
  Tools_CDT_Block_Count = count;
  // Loaded() needs a view pointer, so it is set before View_Entry(0) sets the size and draws.
  Tools_CDT_View_Data = Tools_CDT_File_Buffer + Tools_CDT_Header_Size;
  Tools_CDT_Fill_Block_Combo(dialog);
  View_Entry(dialog, 0);
  // The whole stream gets no description on load; the entry list and Next give one.
  host::Control_Set_Text(dialog, CDT_Description, "");
  host::Control_Enable(dialog, CDT_Edit_Files, true);
  host::Control_Enable(dialog, CDT_To_WAV, true);
  return 1;
}

void DBox_CDT_Analyser(const host::Event& e) {
  const host::Window d = e.window;
  switch (e.type) {
    case host::Event_Type::Init: {
      Tools_CDT_Dialog = d;
      // Leftovers from an earlier run of the dialog are released before it starts empty.
      if (Tools_CDT_File_Buffer != nullptr || Tools_CDT_WAV_Image != nullptr) Tools_CDT_Free();
      const host::Font bold{"Consolas", 13.3f, true};
      const host::Font plain{"Consolas", 13.3f, false};
      host::Control_Set_Font(d, CDT_Dump, bold);
      host::Control_Set_Font(d, CDT_Info, bold);
      host::Control_Set_Font(d, CDT_Description, plain);
      for (int id : {CDT_Path, CDT_Info, CDT_Dump, CDT_Description, CDT_Position}) {
        host::Control_Set_Colors(d, id, 0x323232, 0xC8C8C8);
      }
      Show_Empty(d);
      break;
    }
    case host::Event_Type::Command:
      switch (e.control) {
        case CDT_Load: Choose_File(d); break;
        case CDT_Next:
          // Next stops at the last block. A block without a copy leaves the index and the list
          // unchanged.
          if (!Loaded() || Tools_CDT_Current_Index >= Tools_CDT_Block_Count) break;
          if (!View_Entry(d, Tools_CDT_Current_Index + 1u)) break;
          host::Control_Set_Value(d, CDT_Entries, Tools_CDT_Current_Index);
          Show_Description(d);
          break;
        case CDT_Previous:
          if (!Loaded() || Tools_CDT_Current_Index == 0) break;
          if (!View_Entry(d, Tools_CDT_Current_Index - 1u)) break;
          host::Control_Set_Value(d, CDT_Entries, Tools_CDT_Current_Index);
          // Entry 0 is the whole stream, which gets a fixed label instead of a block description.
          if (Tools_CDT_Current_Index == 0) {
            host::Control_Set_Text(d, CDT_Description, "FULL FILE CDT");
          } else {
            Show_Description(d);
          }
          break;
        case CDT_Edit_Files: Edit_Files(d); break;
        case CDT_To_WAV: Render_WAV(d); break;
        // Command 2 closes the dialog and releases the file first.
        case 2:
          Tools_CDT_Free();
          host::Dialog_End(d, 2);
          break;
        default: break;
      }
      break;
    case host::Event_Type::Changed:
      if (e.control == CDT_Entries) {
        // Entry 0 describes the block the stream starts with.
        if (e.value >= 0 && View_Entry(d, static_cast<uint32_t>(e.value))) Show_Description(d);
      } else if (e.control == CDT_Dump_Scroll) {
        Scroll_To(d, e.value);
      }
      break;
    case host::Event_Type::Wheel:
      if (e.control == CDT_Dump) Wheel(d, e.value);
      break;
    case host::Event_Type::Close:
      Tools_CDT_Free();
      host::Dialog_End(d, 2);
      break;
    default: break;
  }
}

int Tools_CDT_Analyser_Dialog(host::Window owner) {
  const auto layout = host::Load_Dialog(CDT_Analyser_Dialog_Id);
  // The result is -1 when the dialog's layout cannot be loaded.
  if (!layout) return -1;
  const int result = host::Dialog_Run(host::Spec_Of(*layout), DBox_CDT_Analyser, owner);
  // However the dialog ended, nothing it held outlives it.
  if (Tools_CDT_File_Buffer != nullptr || Tools_CDT_WAV_Image != nullptr) Tools_CDT_Free();
  Tools_CDT_Dialog = 0;
  return result;
}
