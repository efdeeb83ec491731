/*
 * Shows a modal viewer over one of three byte tables: the tape's raw records, the files rebuilt
 * from them, or the files a disk image yielded. Which table is used depends on the source passed
 * to Tools_File_Editor_Dialog and, for a tape, on the Records and Files buttons.
 * Tools_Editor_Fill_Index builds g_index as the combo's lines. Tools_Editor_Show_Item takes a
 * 1-based entry through Entry_Of and writes the position, an information text, and the address,
 * hex and character columns, whose scrolling is linked. Counts are taken at Init, so the tables
 * must be filled before the dialog opens; on return the tape tables are freed and the counts
 * cleared.
 */
#include "app/tools/file_editor.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/base/format.h"
#include "app/tape_codec/tape_tables.h"
#include "app/tools/disk_fs.h"
#include "app/tools/disk_save_dialog.h"
#include "app/tools/tape_save_dialog.h"
#include "host/host.h"

// Every helper reads this to choose between the disk and tape tables. Only
// Tools_File_Editor_Dialog sets it, before the dialog runs.
uint8_t Tools_Editor_Source = Tools_Editor_Source_Tape;
host::Window Tools_Editor_Dialog = 0;
uint16_t Tools_Editor_Record_Count = 0;
uint16_t Tools_Editor_File_Count = 0;
// The 1-based entry shown, matching combo line Current - 1.
uint16_t Tools_Editor_Current = 1;
// Entries in the current mode (records or files). Each Tools_Editor_Show_Item resets it, and Plus
// uses it as its upper bound.
uint16_t Tools_Editor_Entry_Count = 0;

namespace {

// One entry's bytes; null when the entry is empty.
struct Entry_Bytes {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

bool Disk_Source() { return Tools_Editor_Source == Tools_Editor_Source_Disk; }

// Records are shown only for a tape while "Blocs de données" is selected.
bool Showing_Records() {
  // Reads the button state on every call, so the mode follows the radio buttons at once.
  return !Disk_Source() && host::Control_Value(Tools_Editor_Dialog, File_Editor_Records) == 1;
}

// At least four upper-case hexadecimal digits (more for a value past FFFF).
std::string Hex4(uint32_t value) {
  char text[12];
  // For example, 0x1A gives "001A" and 0x12345 gives "12345"; the 12-byte buffer holds any
  // uint32_t.
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

std::string Number(uint32_t value) { return App_Format_Number_Locale(static_cast<int32_t>(value), 10); }

// The record's header when it is a header record with a right CRC.
bool Header_Of(uint32_t record, TapeHeader* header) {
  // A record index past Tools_Tape_Table_Size is never a header.
  if (record >= Tools_Tape_Table_Size) return false;
  const Tools_Tape_Buffer& r = TapeSegmentTable.Records[record];
  return Tools_Tape_Decode_Header(r.Data, r.Size, header, 0) == 1;
}

// Builds "NAME.EXT" from every byte of the Name and Extension arrays. Bytes from 0x80 up are
// written as the two-byte UTF-8 of that Latin-1 code point, so 0xE9 becomes C3 A9. The same text
// is both the index line and the key Tools_Editor_Disk_File_Info matches on.
std::string Disk_Name(const AmsdosFileInfo& info) {
  std::string name;
  const auto add = [&name](char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      name += static_cast<char>(b);
    } else {
      name += static_cast<char>(0xC0 | (b >> 6));
      name += static_cast<char>(0x80 | (b & 0x3F));
    }
  };
  for (char c : info.Name) add(c);
  name += '.';
  for (char c : info.Extension) add(c);
  return name;
}

// The names the index lists, in its order (the combo's items).
std::vector<std::string> g_index;

std::string Index_Text(uint16_t entry) {
  // Entry n is line n - 1. Out of range gives an empty name, which matches no disk file.
  return entry >= 1 && entry <= g_index.size() ? g_index[entry - 1] : std::string();
}

// The same entry number means a record or a file depending on the mode. Entry 0, or one past the
// current count, gives empty bytes, which Show_Item treats as nothing to show.
Entry_Bytes Entry_Of(uint16_t entry) {
  if (entry < 1) return {};
  const uint32_t i = entry - 1u;
  if (Showing_Records()) {
    if (entry > Tools_Editor_Record_Count) return {};
    return {TapeSegmentTable.Records[i].Data, TapeSegmentTable.Records[i].Size};
  }
  if (entry > Tools_Editor_File_Count) return {};
  if (Disk_Source()) return {Tools_Disk_File_Table.Files[i].Data, Tools_Disk_File_Table.Files[i].Size};
  return {TapeFileTable.Files[i].Data, TapeFileTable.Files[i].Size};
}

const char* Type_Name(uint8_t file_type) {
  // The kind sits in bits 1 to 3 of the type byte: 0x02 gives 1 (BINAIRE), and 0x07 gives 3
  // (ASCII) with bit 0 set. Kinds 4 to 7 give null and no type text.
  switch ((file_type >> 1) & 7) {
    case 0: return "BASIC";
    case 1: return "BINAIRE";
    case 2: return "IMAGE";
    case 3: return "ASCII";
    default: return nullptr;
  }
}

const char* Protection(const TapeHeader& h, bool spaced) {
  // Bit 0 of the type is the protection flag. The spaced form pads the record texts; the file text
  // uses the unspaced one.
  if (spaced) return (h.Type & 1) ? " (Protégé) \r\n" : " (Non protégé) \r\n";
  return (h.Type & 1) ? "(Protégé)\r\n" : "(Non protégé)\r\n";
}

std::string Header_Record_Info(const TapeHeader& h, uint32_t size) {
  std::string text = "Nom du fichier     : " + Tools_Tape_Header_Name(h, 15);
  if (const char* type = Type_Name(h.Type)) text += std::string("      - Fichier ") + type + " ";
  text += Protection(h, true);
  // Block numbers below 10 get a leading zero, so block 5 shows as "05".
  text += h.Block < 10 ? "Bloc ENTETE n° 0" + std::to_string(h.Block) : "Bloc ENTETE n° " + std::to_string(h.Block);
  text += "  : " + Number(size) + " octets (#" + Hex4(size) + ")";
  // A non-zero Last flag marks the file's final block.
  text += h.Last != 0 ? "   - Dernier BLOC \r\n" : "\r\n";
  text += "Taille totale      : " + Number(h.Logical_Length) + " octets";
  return text;
}

// A data record is described by the header record just before it.
std::string Data_Record_Info(const TapeHeader& h, uint32_t size) {
  std::string text = "Nom du fichier     : " + Tools_Tape_Header_Name(h, 15);
  const char* type = Type_Name(h.Type);
  if (type == nullptr) {
    text += "\r\n";
  } else if (((h.Type >> 1) & 7) == 0) {
    text += "      : Fichier BASIC ";
    text += Protection(h, true);
  } else {
    text += std::string("      : Fichier ") + type + " \r\n";
  }
  // The block count allows 2048 bytes per block: a Logical_Length of 5000 gives (5000 >> 11) + 1 =
  // 3. Segments are counted at 258 bytes each, so a 2064-byte record shows 8.
  text += "Bloc DATA  (" + std::to_string(h.Block) + " / " + std::to_string((h.Logical_Length >> 11) + 1) + ") : " +
          Number(size) + " octets (#" + Hex4(size) + ") : " + Number(size / 258) + " segments de 256 octets \r\n";
  text += "Taille totale      : " + Number(h.Logical_Length) + " octets (#" + Hex4(h.Logical_Length) + ")";
  return text;
}

// The file-mode text: the size, then the kind (with protection only for BASIC), then the load and
// entry addresses from the matching header.
std::string Tape_File_Info(const TapeHeader& h, const std::string& name, uint32_t size) {
  std::string text = name + "         : " + Number(size) + " octets (#" + Hex4(size) + ")";
  const char* type = Type_Name(h.Type);
  if (type == nullptr) {
    text += "\r\n";
  } else if (((h.Type >> 1) & 7) == 0) {
    text += "      - Fichier BASIC ";
    text += Protection(h, false);
  } else {
    text += std::string("      - Fichier ") + type + " \r\n";
  }
  text += "Adresse de chargement   : #" + Hex4(h.Load) + "\r\n";
  text += "Adresse de lancement    : #" + Hex4(h.Entry);
  return text;
}

void Set_Info(const std::string& text) { host::Control_Set_Text(Tools_Editor_Dialog, File_Editor_Info, text); }

// The characters of bytes 0x80-0x9F as Windows-1252 has them; 0 where it has none.
constexpr char16_t Cp1252_High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes one to three UTF-8 bytes; callers pass values below 0x10000.
void Put_Utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One line per 16 bytes plus one, so a size that is a multiple of 16 gets a last, empty line: size
// 32 from 0 gives 3 lines and size 0 gives 1. A start past size gives none. All four columns use
// this, which keeps their lines aligned.
uint32_t Line_Count(uint32_t start, uint32_t size) { return start > size ? 0 : (size - start) / 16 + 1; }

// Empties the carrier and the three columns together so the linked scroll stays in step.
void Clear_Columns() {
  for (int id : {File_Editor_Scroll, File_Editor_Addresses, File_Editor_Hex, File_Editor_Chars}) {
    host::Control_Set_Text(Tools_Editor_Dialog, id, "");
  }
}

}  // namespace

std::string Tools_Editor_Address_Column(uint32_t start, uint32_t size) {
  std::string text;
  const uint32_t lines = Line_Count(start, size);
  text.reserve(lines * 6);
  for (uint32_t l = 0; l < lines; ++l) {
    const uint32_t offset = start + l * 16;
    // Offsets up to 0xFFFF use the 4-character formatter; beyond that, Hex4 gives five or more
    // digits, e.g. "10000".
    if (offset <= 0xFFFF) {
      char digits[4];
      App_Format_Hex16(digits, static_cast<uint16_t>(offset));
      text.append(digits, 4);
    } else {
      text += Hex4(offset);
    }
    text += "\r\n";
  }
  return text;
}

std::string Tools_Editor_Hex_Column(uint32_t start, uint32_t size, const uint8_t* data) {
  std::string text;
  const uint32_t lines = Line_Count(start, size);
  text.reserve(lines * 50);
  char row[48];
  for (uint32_t l = 0; l < lines; ++l) {
    const uint32_t offset = start + l * 16;
    // Lines come from Line_Count, so offset never passes size; the last line may have a count of
    // 0.
    const uint32_t count = std::min<uint32_t>(16, size - offset);
    if (data != nullptr) App_Format_Hex_Bytes(data, row, offset, count);
    // Each byte takes three characters. With null data the lines stay empty, but their count still
    // matches the other columns.
    text.append(row, data != nullptr ? count * 3 : 0);
    text += "\r\n";
  }
  return text;
}

std::string Tools_Editor_ASCII_Column(uint32_t start, uint32_t size, const uint8_t* data) {
  std::string text;
  const uint32_t lines = Line_Count(start, size);
  text.reserve(lines * 20);
  char row[16];
  for (uint32_t l = 0; l < lines; ++l) {
    const uint32_t offset = start + l * 16;
    const uint32_t count = data != nullptr ? std::min<uint32_t>(16, size - offset) : 0;
    if (count != 0) App_Format_Ascii_Column(data, row, offset, count, 0);
    for (uint32_t i = 0; i < count; ++i) {
      const auto b = static_cast<unsigned char>(row[i]);
      // Bytes below 0x7F pass through unchanged. 0x7F, and any 0x80-0x9F byte with no Windows-1252
      // character, becomes '.'. The other 0x80-0x9F bytes take their table character, and bytes
      // from 0xA0 up take their Latin-1 code point, both written as UTF-8.
      if (b < 0x7F) {
        text += static_cast<char>(b);
      } else if (b == 0x7F || (b < 0xA0 && Cp1252_High[b - 0x80] == 0)) {
        text += '.';
      } else {
        Put_Utf8(text, b < 0xA0 ? Cp1252_High[b - 0x80] : b);
      }
    }
    text += "\r\n";
  }
  return text;
}

void Tools_Editor_Show_Address_Column(uint32_t start, uint32_t size) {
  const host::Window d = Tools_Editor_Dialog;
  std::string carrier;
  const uint32_t lines = Line_Count(start, size);
  carrier.reserve(lines * 2);
  // The scroll control gets only empty lines, one per column line, so its scroll length matches
  // the linked columns.
  for (uint32_t l = 0; l < lines; ++l) carrier += "\r\n";
  host::Control_Set_Text(d, File_Editor_Scroll, carrier);
  host::Control_Set_Text(d, File_Editor_Addresses, Tools_Editor_Address_Column(start, size));
}

void Tools_Editor_Show_Hex_Column(uint32_t start, uint32_t size, const uint8_t* data) {
  host::Control_Set_Text(Tools_Editor_Dialog, File_Editor_Hex, Tools_Editor_Hex_Column(start, size, data));
}

void Tools_Editor_Show_ASCII_Column(uint32_t start, uint32_t size, const uint8_t* data) {
  host::Control_Set_Text(Tools_Editor_Dialog, File_Editor_Chars, Tools_Editor_ASCII_Column(start, size, data));
}

// In record mode a header record describes itself. A data record (first byte Tools_Tape_Sync_Data)
// is described by the record just before it, only if that one is a header; any other record gets
// an empty text. In file mode, the first header record whose 15-character name equals the index
// line supplies the file's addresses.
void Tools_Editor_Tape_File_Info(uint16_t entry) {
  const Entry_Bytes bytes = Entry_Of(entry);
  std::string text;
  if (bytes.data != nullptr && Showing_Records()) {
    const uint32_t r = entry - 1u;
    TapeHeader h;
    if (Header_Of(r, &h)) {
      text = Header_Record_Info(h, bytes.size);
    } else if (bytes.data[0] == Tools_Tape_Sync_Data && r > 0 && Header_Of(r - 1, &h)) {
      // A data record at the start of the table has no header before it: no information.
      text = Data_Record_Info(h, bytes.size);
    }
  } else if (bytes.data != nullptr) {
    const std::string name = Index_Text(entry);
    for (uint32_t r = 0; r < Tools_Editor_Record_Count; ++r) {
      TapeHeader h;
      if (Header_Of(r, &h) && Tools_Tape_Header_Name(h, 15) == name) {
        text = Tape_File_Info(h, name, bytes.size);
        break;
      }
    }
  }
  Set_Info(text);
}

// Finds the file whose built name equals the index line. A file whose Info.Valid is not 1 is shown
// as ASCII with no addresses; any other is BASIC when its extension is BAS and BINAIRE otherwise,
// followed by its read-only and hidden flags.
void Tools_Editor_Disk_File_Info(uint16_t entry) {
  std::string text;
  const std::string name = Index_Text(entry);
  for (uint32_t i = 0; i < Tools_Editor_File_Count && !name.empty(); ++i) {
    const DiskFileEntry& f = Tools_Disk_File_Table.Files[i];
    if (Disk_Name(f.Info) != name) continue;
    text = name + "            : " + Number(f.Size) + " octets (#" + Hex4(f.Size) + ")";
    // A corrupt file's bytes that were not on the disk show as 0. The note shares a line:
    // the box holds three.
    const std::string corrupt = f.Corrupt ? "Fichier corrompu (blocs absents)" : "";
    if (f.Info.Valid != 1) {
      text += "      - Fichier ASCII \r\n" + corrupt;
      break;
    }
    const bool basic = f.Info.Extension[0] == 'B' && f.Info.Extension[1] == 'A' && f.Info.Extension[2] == 'S';
    text += basic ? "      - Fichier BASIC " : "      - Fichier BINAIRE ";
    if (f.Info.Read_Only) text += " Read Only - ";
    if (f.Info.Hidden) text += "Hidden";
    text += "\r\n";
    text += "Adresse de chargement   : #" + Hex4(f.Info.Load_Address) + "\r\n";
    text += "Adresse de lancement    : #" + Hex4(f.Info.Entry_Address);
    if (f.Corrupt) text += "      " + corrupt;
    break;
  }
  Set_Info(text);
}

void Tools_Editor_Fill_Index() {
  g_index.clear();
  if (Showing_Records()) {
    // The last header's name carries over to the data records after it; data records before any
    // header show an empty name.
    std::string name;
    for (uint32_t r = 0; r < Tools_Editor_Record_Count; ++r) {
      TapeHeader h;
      if (Header_Of(r, &h)) {
        name = Tools_Tape_Header_Name(h, 15);
        g_index.push_back("Bloc " + std::to_string(r + 1) + " : " + name + " (ENTETE)");
      } else {
        g_index.push_back("Bloc " + std::to_string(r + 1) + " : " + name + " (DATA)");
      }
    }
  } else if (Disk_Source()) {
    // Names on a disk are unique: one line per file, line n for file n.
    for (uint32_t i = 0; i < Tools_Editor_File_Count; ++i) {
      g_index.push_back(Disk_Name(Tools_Disk_File_Table.Files[i].Info));
    }
  } else {
    // The files as the table rebuilt them, one line each however many header records
    // they span, so that line n is always file n.
    for (uint32_t i = 0; i < Tools_Editor_File_Count; ++i) g_index.push_back(TapeFileTable.Descriptors[i].Name);
  }
  host::Combo_Set_Items(Tools_Editor_Dialog, File_Editor_Index, g_index);
  // -1 clears the selection when the list is empty.
  host::Control_Set_Value(Tools_Editor_Dialog, File_Editor_Index, g_index.empty() ? -1 : 0);
}

void Tools_Editor_Show_Item(uint16_t entry) {
  const host::Window d = Tools_Editor_Dialog;
  const bool records = Showing_Records();
  // Updated on every call so Plus's bound follows a switch between records and files.
  Tools_Editor_Entry_Count = records ? Tools_Editor_Record_Count : Tools_Editor_File_Count;
  const Entry_Bytes bytes = Entry_Of(entry);
  // An empty entry, such as entry 1 of an empty table, clears the position, the information text
  // and all the columns.
  if (bytes.data == nullptr) {
    host::Control_Set_Text(d, File_Editor_Position, "");
    Set_Info("");
    Clear_Columns();
    return;
  }
  host::Control_Set_Text(d, File_Editor_Position, (records ? " Bloc " : " Fichier ") + std::to_string(entry) +
                                                       " sur " + std::to_string(Tools_Editor_Entry_Count));
  if (Disk_Source()) {
    Tools_Editor_Disk_File_Info(entry);
  } else {
    Tools_Editor_Tape_File_Info(entry);
  }
  // The whole entry, however long: sizes are not cut to 16 bits.
  Tools_Editor_Show_Address_Column(0, bytes.size);
  Tools_Editor_Show_Hex_Column(0, bytes.size, bytes.data);
  Tools_Editor_Show_ASCII_Column(0, bytes.size, bytes.data);
}

void DBox_File_Editor(const host::Event& e) {
  const host::Window d = e.window;
  switch (e.type) {
    case host::Event_Type::Init: {
      Tools_Editor_Dialog = d;
      if (Disk_Source()) {
        Tools_Editor_Record_Count = 0;
        // A disk's files are counted up to the first slot with no data, at most
        // Disk_File_Table_Size. A disk has no records.
        uint32_t n = 0;
        while (n < Disk_File_Table_Size && Tools_Disk_File_Table.Files[n].Data != nullptr) ++n;
        Tools_Editor_File_Count = static_cast<uint16_t>(n);
      } else {
        Tools_Editor_Record_Count = static_cast<uint16_t>(TapeSegmentTable.Count());
        Tools_Editor_File_Count = static_cast<uint16_t>(TapeFileTable.Count());
      }
      Tools_Editor_Current = 1;
      const host::Font bold{"Consolas", 14.3f, true};
      const host::Font plain{"Consolas", 14.3f, false};
      for (int id : {File_Editor_Scroll, File_Editor_Addresses, File_Editor_Hex, File_Editor_Chars}) {
        host::Control_Set_Font(d, id, id == File_Editor_Hex || id == File_Editor_Chars ? plain : bold);
        host::Control_Set_Colors(d, id, 0x000000, 0xFFFFFF);
      }
      // The four columns scroll together, so each of them must always hold the same number of
      // lines.
      host::Control_Link_Scroll(d, {File_Editor_Scroll, File_Editor_Addresses, File_Editor_Hex, File_Editor_Chars});
      host::Control_Set_Font(d, File_Editor_Info, bold);
      // A disk always opens in file mode with both mode buttons disabled; a tape opens on its
      // records.
      host::Control_Set_Value(d, File_Editor_Records, Disk_Source() ? 0 : 1);
      host::Control_Set_Value(d, File_Editor_Files, Disk_Source() ? 1 : 0);
      host::Control_Enable(d, File_Editor_Records, !Disk_Source());
      host::Control_Enable(d, File_Editor_Files, !Disk_Source());
      Tools_Editor_Fill_Index();
      Tools_Editor_Show_Item(1);
      break;
    }
    case host::Event_Type::Changed:
      if (e.control == File_Editor_Index && e.value >= 0) {
        // Combo lines are 0-based and entries 1-based.
        Tools_Editor_Current = static_cast<uint16_t>(e.value + 1);
        Tools_Editor_Show_Item(Tools_Editor_Current);
      }
      break;
    case host::Event_Type::Command:
      switch (e.control) {
        case File_Editor_Plus:
        case File_Editor_Minus: {
          const bool plus = e.control == File_Editor_Plus;
          // Plus stops at the current mode's count and Minus at entry 1.
          if (plus ? Tools_Editor_Current >= Tools_Editor_Entry_Count : Tools_Editor_Current < 2) break;
          Tools_Editor_Current = static_cast<uint16_t>(Tools_Editor_Current + (plus ? 1 : -1));
          Tools_Editor_Show_Item(Tools_Editor_Current);
          // The combo is moved to match once the item is shown.
          host::Control_Set_Value(d, File_Editor_Index, Tools_Editor_Current - 1);
          break;
        }
        case File_Editor_Records:
        case File_Editor_Files:
          // Only the newly checked button acts, and the other is unchecked by hand. The index is
          // then rebuilt for the new mode, starting at entry 1.
          if (host::Control_Value(d, e.control) != 1) break;
          host::Control_Set_Value(d, e.control == File_Editor_Records ? File_Editor_Files : File_Editor_Records, 0);
          Tools_Editor_Current = 1;
          Tools_Editor_Fill_Index();
          Tools_Editor_Show_Item(1);
          break;
        case File_Editor_Save:
          // Saving opens the disk or tape save dialog, according to the source.
          if (Disk_Source()) {
            Tools_DSK_Create_Dialog(d);
          } else {
            Tools_Tape_Save_Dialog(d);
          }
          break;
        case 2:
          host::Dialog_End(d, 2);
          break;
        default:
          break;
      }
      break;
    case host::Event_Type::Close:
      host::Dialog_End(d, 2);
      break;
    default:
      break;
  }
}

int Tools_File_Editor_Dialog(host::Window owner, uint8_t source) {
  const auto layout = host::Load_Dialog(File_Editor_Dialog_Id);
  // Returns -1 without setting the source when the layout cannot be loaded.
  if (!layout) return -1;
  Tools_Editor_Source = source;
  const int result = host::Dialog_Run(host::Spec_Of(*layout), DBox_File_Editor, owner);
  // However the dialog ended, the tape tables are released and nothing counts them any
  // more: the caller extracts them again before the next opening.
  Tools_Tape_Free_Segment_Tables(TapeSegmentTable, TapeFileTable);
  // The counts, the current entry and g_index are cleared along with the tables; the next Init
  // counts everything again.
  Tools_Editor_Record_Count = 0;
  Tools_Editor_File_Count = 0;
  Tools_Editor_Entry_Count = 0;
  Tools_Editor_Current = 1;
  Tools_Editor_Dialog = 0;
  g_index.clear();
  return result;
}
