/*
 * Runs the DSK analyser dialog over its own copy of a disk image. Tools_DSK_Load_File checks a
 * file on locals, then replaces the buffer, header and track table held in the Tools_DSK_ globals.
 * Each move the dialog makes between entries, sides or sectors goes through Refresh_Entry or
 * Select_Sector: these set the view (Tools_DSK_View_Data and View_Size) before the scroll bar and
 * dump are rebuilt from it. Tools_DSK_Fill_Sector_Combo parses the current track's block into
 * Tools_DSK_Track_Descriptor, which Select_Sector then reads, so the combo must be filled before a
 * sector can be chosen. Tools_DSK_Free runs when the dialog ends and again after Dialog_Run
 * returns.
 */
#include "app/tools/dsk_analyser.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/folders.h"
#include "app/tools/file_editor.h"
#include "host/host.h"

host::Window Tools_DSK_Dialog = 0;
uint8_t* Tools_DSK_File_Buffer = nullptr;
uint8_t* Tools_DSK_Track_Area = nullptr;
uint32_t Tools_DSK_File_Size = 0;
uint32_t Tools_DSK_Data_Size = 0;
// View_Data and View_Size are what every dump and the scroll bar read. Show_Entry, Select_Sector
// and Tools_DSK_Load_File set them together, each time as an offset into the track area.
const uint8_t* Tools_DSK_View_Data = nullptr;
uint32_t Tools_DSK_View_Size = 0;
DskHeaderSummary Tools_DSK_Header{};
// Copied from the header parse on each accepted load. Entry_Of indexes it per side, in blocks of
// Disk_Max_Tracks.
DiskTrackTable Tools_DSK_Track_Table;
// Zeroed and refilled by Tools_DSK_Fill_Sector_Combo for the current entry. Select_Sector reads
// its Kept count and its sector records.
DiskTrackDescriptor Tools_DSK_Track_Descriptor{};
uint8_t Tools_DSK_Track_Count = 0;
uint8_t Tools_DSK_Side_Count = 0;
// Ranges from 0 to Tools_DSK_Track_Count because Plus stops there. With 40 tracks the last
// position, 40, shows track 39.
uint8_t Tools_DSK_Track_Pos = 0;
uint8_t Tools_DSK_Side = 0;
uint8_t Tools_DSK_Sector_Index = 0;
uint32_t Tools_DSK_Dump_Offset = 0;
std::filesystem::path Tools_DSK_Path;

namespace {

// Highest scroll position of the current view; below 0 when the view fits the dump.
int g_scroll_max = 0;

constexpr int32_t Text_Colour = 0x323232;
constexpr int32_t Back_Colour = 0xC8C8C8;

std::string Hex(uint32_t value, int width) {
  char buffer[12];
  App_Format_Number(value, buffer, width, 0, 0);
  return buffer;
}

// One characteristics line: the locale-formatted decimal size, then the same value through Hex at
// width 4, ending in CRLF for the multi-line box.
std::string Size_Line(const char* label, uint32_t value) {
  return std::string(label) + App_Format_Number_Locale(static_cast<int32_t>(value), 10) + " octets" + " ( #" +
         Hex(value, 4) + " )\r\n";
}

// Entries are 1-based per side, so entry k of side s is slot s * Disk_Max_Tracks + k - 1. Entry 0
// (the whole area), a side past Disk_Max_Sides or an entry past Disk_Max_Tracks gives null.
const DiskTrackEntry* Entry_Of(uint8_t side, uint8_t entry) {
  if (entry == 0 || side >= Disk_Max_Sides || entry > Disk_Max_Tracks) return nullptr;
  return &Tools_DSK_Track_Table.Entries[side * Disk_Max_Tracks + entry - 1];
}

// The current entry on the current side: the whole track area, or one track's block
// (an empty view for a track the side does not have).
void Show_Entry() {
  if (Tools_DSK_Track_Pos == 0) {
    Tools_DSK_View_Data = Tools_DSK_Track_Area;
    Tools_DSK_View_Size = Tools_DSK_Data_Size;
    return;
  }
  const DiskTrackEntry* e = Entry_Of(Tools_DSK_Side, Tools_DSK_Track_Pos);
  // With no entry the view starts at the track area with size 0, so the dump is empty but
  // View_Data stays non-null.
  Tools_DSK_View_Data = Tools_DSK_Track_Area + (e ? e->Offset : 0);
  Tools_DSK_View_Size = e ? e->Length : 0;
}

// Track numbers are shown 0-based: position k is track k - 1 and the last track is Track_Count -
// 1. For example, position 1 of 40 tracks gives " Piste 0 sur 39".
std::string Position_Text() {
  if (Tools_DSK_Track_Pos == 0) return " Fichier DSK";
  return " Piste " + std::to_string(Tools_DSK_Track_Pos - 1) + " sur " + std::to_string(Tools_DSK_Track_Count - 1);
}

// Everything after a move to another entry or side: dump from the top, sector list,
// position and the catalogue listing.
void Refresh_Entry(host::Window d) {
  // The view must be set first, because the scroll range and the dump below are both taken from
  // View_Size.
  Show_Entry();
  // Resetting the offset keeps the scroll handler and the dump both at the top of the new view.
  Tools_DSK_Dump_Offset = 0;
  Tools_DSK_Setup_Scroll(Tools_DSK_View_Size);
  host::Control_Set_Text(d, DSK_Analyser_Position, Position_Text());
  Tools_DSK_Show_Hex(0, Tools_DSK_View_Size);
  // Rebuilds the descriptor for the new entry, replacing the one a previous sector choice used,
  // and reselects the first line.
  Tools_DSK_Fill_Sector_Combo(Tools_DSK_Side, Tools_DSK_Track_Pos);
  // The catalogue replaces any track or sector description left from the previous entry.
  host::Control_Set_Text(d, DSK_Analyser_Detail, Tools_Disk_List_Catalogue(Tools_Disk_File_Table, 1));
}

// The controls as they are before any image: nothing to step through or edit.
void Show_Empty(host::Window d) {
  // Every control that needs an image is disabled; Load is not in the list and stays usable.
  for (int id : {DSK_Analyser_Minus, DSK_Analyser_Plus, DSK_Analyser_Sectors, DSK_Analyser_Side_1,
                 DSK_Analyser_Side_2, DSK_Analyser_Edit, DSK_Analyser_Scroll}) {
    host::Control_Enable(d, id, false);
  }
  host::Control_Set_Value(d, DSK_Analyser_Side_1, 0);
  host::Control_Set_Value(d, DSK_Analyser_Side_2, 0);
  for (int id : {DSK_Analyser_Path, DSK_Analyser_Info, DSK_Analyser_Dump, DSK_Analyser_Detail, DSK_Analyser_Position}) {
    host::Control_Set_Text(d, id, "");
  }
  host::Combo_Set_Items(d, DSK_Analyser_Sectors, {});
  // With g_scroll_max at 0 and the range at 0..0, a late scroll event clamps to offset 0.
  g_scroll_max = 0;
  host::Control_Set_Range(d, DSK_Analyser_Scroll, 0, 0);
}

// Reports a refusal twice: a console line and a modal error box on the dialog.
void Refuse(host::Window d, const std::string& console, const std::string& box) {
  Console_Print(console);
  App_Show_Error_Box(d, box);
}

void Select_Sector(host::Window d, int line) {
  if (line < 0 || Tools_DSK_Track_Pos == 0 || Tools_DSK_File_Buffer == nullptr) return;
  const DiskTrackEntry* e = Entry_Of(Tools_DSK_Side, Tools_DSK_Track_Pos);
  if (e == nullptr) return;
  const uint8_t index = static_cast<uint8_t>(line - 1);
  if (index != 0xFF && index >= Tools_DSK_Track_Descriptor.Kept) return;
  Tools_DSK_Sector_Index = index;
  if (index == 0xFF) {
    // Choosing the Track-Info line shows the whole track block, the same view Show_Entry gives.
    Tools_DSK_View_Data = Tools_DSK_Track_Area + e->Offset;
    Tools_DSK_View_Size = e->Length;
  } else {
    // A sector's place comes from the sizes the block announces: a damaged block may put
    // it past the end of the file, which the view never reaches.
    const DiskSectorRecord& s = Tools_DSK_Track_Descriptor.Sectors[index];
    // Computed in 64 bits so a large Data_Offset cannot wrap. With Data_Size 1000 and start 1200,
    // start32 clamps to 1000 and the view size becomes 0.
    const uint64_t start = static_cast<uint64_t>(e->Offset) + s.Data_Offset;
    const uint32_t wanted = Tools_Disk_Sector_Size(s.N);
    const uint32_t start32 = static_cast<uint32_t>(std::min<uint64_t>(start, Tools_DSK_Data_Size));
    Tools_DSK_View_Data = Tools_DSK_Track_Area + start32;
    // Data_Size - start32 cannot go below zero because start32 is at most Data_Size. The full
    // wanted size is shown only when it fits.
    Tools_DSK_View_Size = std::min(wanted, Tools_DSK_Data_Size - start32);
  }
  Tools_DSK_Dump_Offset = 0;
  Tools_DSK_Setup_Scroll(Tools_DSK_View_Size);
  host::Control_Set_Text(d, DSK_Analyser_Position, Position_Text());
  Tools_DSK_Show_Hex(0, Tools_DSK_View_Size);
  // An empty track block gets no description; otherwise index 0xFF gives the track summary and any
  // other index gives that sector's record.
  host::Control_Set_Text(d, DSK_Analyser_Detail,
                         e->Length == 0 ? std::string()
                                        : Tools_Disk_Dump_Track_Info(index, Tools_DSK_Track_Descriptor,
                                                                     Tools_DSK_Track_Table));
}

// Opens the file picker in the DISK folder under Path_Root_Folder, owned by the main window.
// Cancelling leaves the current image untouched.
void Load_Command(host::Window d) {
  host::File_Dialog_Spec spec;
  spec.title = "Fichier DSK";
  spec.folder = host::Join_Path(Path_Root_Folder, "DISK\\");
  spec.filters.push_back({"Disk File DSK/HFE/IPF/RAW", {"*.DSK", "*.HFE", "*.IPF", "*.RAW"}});
  const auto path = host::Open_File_Dialog(App_Main_Window, spec);
  if (!path) return;
  Tools_DSK_Load_File(d, *path);
}

}  // namespace

// Rows start 16 bytes apart from start and are capped at DSK_Dump_Lines, the last row taking only
// what is left. For example, start 0 and end 40 give (40 + 15) / 16 = 3 rows, the third of 8
// bytes. Null data or an empty range gives an empty string.
std::string Tools_DSK_Dump_Text(const uint8_t* data, uint32_t start, uint32_t end) {
  std::string text;
  if (data == nullptr || start >= end) return text;
  const uint32_t lines = std::min<uint32_t>((end - start + 15) / 16, DSK_Dump_Lines);
  // Room for the 8-digit offset, the separators, 16 bytes at three characters each, 16 characters
  // and the terminator.
  char row[8 + 3 + 48 + 3 + 16 + 1];
  for (uint32_t l = 0; l < lines; ++l) {
    const uint32_t offset = start + 16 * l;
    App_Format_Hex_Dump_Row(data, row, offset, std::min<uint32_t>(16, end - offset));
    text += row;
    text += "\r\n";
  }
  return text;
}

// Always dumps from View_Data, so callers set the view first. The scroll bar moves to the line
// matching start: start 320 gives position 20.
void Tools_DSK_Show_Hex(uint32_t start, uint32_t end) {
  host::Control_Set_Text(Tools_DSK_Dialog, DSK_Analyser_Dump, Tools_DSK_Dump_Text(Tools_DSK_View_Data, start, end));
  host::Control_Set_Value(Tools_DSK_Dialog, DSK_Analyser_Scroll, static_cast<int>(start / 16));
}

void Tools_DSK_Setup_Scroll(uint32_t size) {
  // Size 1000 gives 62 - 24 = 38 as the highest position. Size 256 gives -8, which stays in
  // g_scroll_max while the control's range becomes 0..0.
  g_scroll_max = static_cast<int>(size >> 4) - 24;
  host::Control_Enable(Tools_DSK_Dialog, DSK_Analyser_Scroll, true);
  host::Control_Set_Range(Tools_DSK_Dialog, DSK_Analyser_Scroll, 0, std::max(0, g_scroll_max));
  host::Control_Set_Value(Tools_DSK_Dialog, DSK_Analyser_Scroll, 0);
}

void Tools_DSK_Fill_Sector_Combo(uint8_t side, uint8_t entry) {
  const host::Window d = Tools_DSK_Dialog;
  std::vector<std::string> items;
  // Zeroing first means that entry 0, a missing entry or a failed parse leaves Kept at 0, so
  // Select_Sector accepts no sector line.
  std::memset(&Tools_DSK_Track_Descriptor, 0, sizeof Tools_DSK_Track_Descriptor);
  const DiskTrackEntry* e = Entry_Of(side, entry);
  if (e != nullptr) {
    items.push_back("Information Piste");
    // An empty track block or a failed parse leaves only the "Information Piste" line.
    if (e->Length != 0 && Tools_DSK_Track_Area != nullptr &&
        Tools_Disk_Parse_Track_Info(Tools_DSK_Track_Area + e->Offset, e->Length, &Tools_DSK_Track_Descriptor)) {
      // Only the sector records the block really holds are offered.
      for (uint32_t i = 0; i < Tools_DSK_Track_Descriptor.Kept; ++i) {
        items.push_back("Secteur " + std::to_string(i) + " - ID #" + Hex(Tools_DSK_Track_Descriptor.Sectors[i].R, 1));
      }
    }
  }
  host::Combo_Set_Items(d, DSK_Analyser_Sectors, items);
  // -1 clears the selection when there are no lines, as happens at position 0.
  host::Control_Set_Value(d, DSK_Analyser_Sectors, items.empty() ? -1 : 0);
}

// Builds a heading naming the block's track and side. It then adds either the track summary (index
// 0xFF) or one sector's record; an index at or past Disk_Max_Sectors returns the heading alone.
std::string Tools_Disk_Dump_Track_Info(uint8_t sector_index, const DiskTrackDescriptor& descriptor,
                                       const DiskTrackTable& table) {
  std::string t = " -- Informations piste : " + std::to_string(descriptor.Track) +
                  " - Face : " + std::to_string(descriptor.Side) + "  --\r\n" +
                  " ---------------------------------------------\r\n";
  if (sector_index == 0xFF) {
    // The block names its own track and side; numbers outside the table have no length.
    uint32_t length = 0;
    if (descriptor.Side < Disk_Max_Sides && descriptor.Track < Disk_Max_Tracks) {
      // The block's Track is used 0-based here, unlike Entry_Of's 1-based entries, so this is the
      // slot Entry_Of(Side, Track + 1) returns.
      length = table.Entries[descriptor.Side * Disk_Max_Tracks + descriptor.Track].Length;
    }
    t += " Longueur piste     : " + std::to_string(length) + " octets (#" + Hex(length, 2) + ") \r\n\r\n";
    t += " Nombre de secteurs : " + std::to_string(descriptor.Sector_Count) + "\r\n";
    t += " Taille des secteurs: " + std::to_string(Tools_Disk_Sector_Size(descriptor.Size_Code)) + " octets \r\n";
    t += " Taille du GAP #3   : " + std::to_string(descriptor.Gap3) + " octets \r\n";
    return t;
  }
  if (sector_index >= Disk_Max_Sectors) return t;
  const DiskSectorRecord& s = descriptor.Sectors[sector_index];
  const uint32_t size = Tools_Disk_Sector_Size(s.N);
  t += " Secteur ID        : #" + Hex(s.R, 1) + "\r\n";
  t += " Piste             : " + std::to_string(s.C) + "\r\n";
  t += " Face              : " + std::to_string(s.H) + "\r\n";
  t += " Taille            : " + std::to_string(size) + " octets (#" + Hex(size, 2) + ") \r\n";
  t += " -------\r\n";
  t += " FDC Status Reg. 1 : #" + Hex(s.ST1, 1) + "\r\n";
  t += " FDC Status Reg. 2 : #" + Hex(s.ST2, 1) + "\r\n";
  t += " -------\r\n";
  t += " Taille Données    : " + std::to_string(s.Stored_Length) + " octets (#" + Hex(s.Stored_Length, 2) + ") \r\n";
  return t;
}

std::string Tools_DSK_Characteristics() {
  // Kind 1 is labelled EXTENDED and every other value STD; the counts come from the last accepted
  // header.
  std::string t = Tools_DSK_Header.Kind == 1 ? "Format du fichier   : DSK EXTENDED\r\n" : "Format du fichier   : DSK STD\r\n";
  t += "Nombre de pistes    : " + std::to_string(Tools_DSK_Track_Count) +
       "                         Nombre de faces : " + std::to_string(Tools_DSK_Side_Count) + "\r\n";
  t += Size_Line("Taille du fichier   : ", Tools_DSK_File_Size);
  t += Size_Line("Taille des données  : ", Tools_DSK_Data_Size);
  return t;
}

// Clears the sizes, counts, view pointers and extracted file table, then reports leaks for the
// disk-file category and this dialog's category. It leaves the dialog's controls as they are.
void Tools_DSK_Free() {
  Mem_Free(Tools_DSK_File_Buffer, DSK_Analyser_Category);
  Tools_DSK_Track_Area = nullptr;
  Tools_DSK_View_Data = nullptr;
  Tools_DSK_File_Size = Tools_DSK_Data_Size = Tools_DSK_View_Size = 0;
  Tools_DSK_Track_Count = Tools_DSK_Side_Count = 0;
  Tools_Disk_Free_File_Table(&Tools_Disk_File_Table);
  Mem_Report_Leak(Disk_Category_File);
  Mem_Report_Leak(DSK_Analyser_Category);
}

int Tools_DSK_Load_File(host::Window d, const std::filesystem::path& path) {
  // Everything is checked on a copy first: a file that is refused leaves the image, its
  // files and what the dialog shows as they were.
  host::File_Rules rules;
  rules.largest = DSK_Analyser_Max_File;
  const host::Whole_File read = host::Read_Whole_File(path, rules);
  // A file larger than DSK_Analyser_Max_File gets its own console text but the same box as an
  // invalid image.
  if (read.status.refusal == host::Open_Refusal::Too_Large) {
    Refuse(d, "Fichier DSK invalide (trop grand)...\r\n", "Fichier DSK invalide.\n");
    return 0;
  }
  if (!read.ok()) {
    Refuse(d, "Erreur Lecture fichier DSK...\r\n", "Erreur lors de la lecture du fichier DSK\n.");
    return 0;
  }
  const std::vector<uint8_t>* bytes = &read.bytes;
  // The track area starts at byte 256, and the size - 256 below relies on this check.
  if (bytes->size() < 256) {
    Refuse(d, "Fichier DSK invalide (moins de 256 octets)...\r\n", "Fichier DSK invalide.\n");
    return 0;
  }
  DskHeaderSummary header{};
  DiskTrackTable table;
  // Parsed into locals, so a refused header changes nothing global.
  if (Extract_Entete_DSK(bytes->data(), bytes->size(), &header, &table) != 1) {
    Refuse(d, "Fichier DSK invalide...\r\n", "Fichier DSK invalide.\n");
    return 0;
  }

  Tools_DSK_Dump_Offset = 0;
  // From here on the previous image is gone, so a failed allocation can only empty the dialog and
  // forget the path.
  Tools_DSK_Free();
  const auto size = static_cast<uint32_t>(bytes->size());
  Tools_DSK_File_Buffer = static_cast<uint8_t*>(Mem_Alloc(size, DSK_Analyser_Category));
  if (Tools_DSK_File_Buffer == nullptr) {
    Show_Empty(d);
    Tools_DSK_Path.clear();
    Refuse(d, "Erreur Allocation mémoire fichier DSK...\r\n", "Erreur lors de l'allocation mémoire du fichier DSK\n.");
    return 0;
  }
  std::memcpy(Tools_DSK_File_Buffer, bytes->data(), size);
  Tools_DSK_File_Size = size;
  Tools_DSK_Data_Size = Tools_DSK_View_Size = size - 256;
  Tools_DSK_Track_Area = Tools_DSK_File_Buffer + 256;
  Tools_DSK_View_Data = Tools_DSK_Track_Area;
  Tools_DSK_Path = path;
  host::Control_Set_Text(d, DSK_Analyser_Path, path.string());
  Tools_DSK_Header = header;
  Tools_DSK_Track_Table = table;
  Tools_DSK_Track_Count = header.Tracks;
  Tools_DSK_Side_Count = header.Sides;
  // Position 0 on side 0 matches the view set above: the whole track area.
  Tools_DSK_Track_Pos = Tools_DSK_Side = Tools_DSK_Sector_Index = 0;

  const bool two_sides = Tools_DSK_Side_Count == 2;
  // Face 1 is always checked after a load; both side buttons are enabled only for a two-sided
  // image.
  host::Control_Set_Value(d, DSK_Analyser_Side_1, 1);
  host::Control_Set_Value(d, DSK_Analyser_Side_2, 0);
  host::Control_Enable(d, DSK_Analyser_Side_1, two_sides);
  host::Control_Enable(d, DSK_Analyser_Side_2, two_sides);
  for (int id : {DSK_Analyser_Minus, DSK_Analyser_Plus, DSK_Analyser_Sectors}) host::Control_Enable(d, id, true);

  host::Control_Set_Text(d, DSK_Analyser_Info, Tools_DSK_Characteristics());
  Tools_DSK_Setup_Scroll(Tools_DSK_View_Size);
  Tools_DSK_Show_Hex(0, Tools_DSK_View_Size);
  // Entry 0 has no sector lines, so the combo is emptied and unselected.
  Tools_DSK_Fill_Sector_Combo(0, 0);
  host::Control_Set_Text(d, DSK_Analyser_Detail, "");
  host::Control_Set_Text(d, DSK_Analyser_Position, " Fichier DSK");

  // The disk file system reads the whole buffer, header included. EDITER is enabled only when it
  // returns 1, and only then does the catalogue replace the empty detail text.
  const bool extracted = Disk_Extract_Data(Tools_DSK_File_Buffer, size, &Tools_Disk_File_Table) == 1;
  host::Control_Enable(d, DSK_Analyser_Edit, extracted);
  if (extracted) host::Control_Set_Text(d, DSK_Analyser_Detail, Tools_Disk_List_Catalogue(Tools_Disk_File_Table, 1));
  return 1;
}

void DBox_DSK_Analyser(const host::Event& e) {
  const host::Window d = e.window;
  switch (e.type) {
    case host::Event_Type::Init: {
      // The globals are reset here rather than freed, since the dialog opens with no image. Fonts
      // and colours are set once per opening.
      Tools_DSK_Dialog = d;
      Tools_DSK_File_Buffer = nullptr;
      Tools_DSK_Track_Area = nullptr;
      Tools_DSK_View_Data = nullptr;
      Tools_DSK_File_Size = Tools_DSK_Data_Size = Tools_DSK_View_Size = 0;
      Tools_DSK_Track_Count = Tools_DSK_Side_Count = 0;
      Tools_DSK_Track_Pos = Tools_DSK_Side = Tools_DSK_Sector_Index = 0;
      Tools_DSK_Path.clear();
      const host::Font bold{"Consolas", 13.3f, true};
      const host::Font plain{"Consolas", 13.3f, false};
      host::Control_Set_Font(d, DSK_Analyser_Dump, bold);
      host::Control_Set_Font(d, DSK_Analyser_Info, bold);
      host::Control_Set_Font(d, DSK_Analyser_Detail, plain);
      for (int id : {DSK_Analyser_Path, DSK_Analyser_Info, DSK_Analyser_Dump, DSK_Analyser_Detail,
                     DSK_Analyser_Position}) {
        host::Control_Set_Colors(d, id, Text_Colour, Back_Colour);
      }
      Show_Empty(d);
      break;
    }
    case host::Event_Type::Command:
      switch (e.control) {
        case DSK_Analyser_Load: Load_Command(d); break;
        case DSK_Analyser_Plus:
          // Plus stops at Track_Count, the position that shows the last track.
          if (Tools_DSK_File_Buffer == nullptr || Tools_DSK_Track_Pos >= Tools_DSK_Track_Count) break;
          ++Tools_DSK_Track_Pos;
          Tools_DSK_Sector_Index = 0;
          Refresh_Entry(d);
          break;
        case DSK_Analyser_Minus:
          if (Tools_DSK_File_Buffer == nullptr || Tools_DSK_Track_Pos == 0) break;
          --Tools_DSK_Track_Pos;
          Tools_DSK_Sector_Index = 0;
          Refresh_Entry(d);
          break;
        case DSK_Analyser_Side_1:
        case DSK_Analyser_Side_2: {
          // Only the button that became checked acts; the other is unchecked by hand. The track
          // position is kept across the side change.
          if (Tools_DSK_File_Buffer == nullptr || host::Control_Value(d, e.control) != 1) break;
          const bool first = e.control == DSK_Analyser_Side_1;
          host::Control_Set_Value(d, first ? DSK_Analyser_Side_2 : DSK_Analyser_Side_1, 0);
          Tools_DSK_Side = first ? 0 : 1;
          Refresh_Entry(d);
          break;
        }
        case DSK_Analyser_Edit:
          if (Tools_DSK_File_Buffer == nullptr) break;
          // The editor works on Tools_Disk_File_Table, which was filled when the image was loaded.
          Tools_File_Editor_Dialog(d, Tools_Editor_Source_Disk);
          break;
        // Controls 1 and 2 both release the image and end the dialog with 2.
        case 1:
        case 2:
          Tools_DSK_Free();
          host::Dialog_End(d, 2);
          break;
        default: break;
      }
      break;
    case host::Event_Type::Changed:
      if (e.control == DSK_Analyser_Sectors) {
        Select_Sector(d, e.value);
      } else if (e.control == DSK_Analyser_Scroll) {
        // Clamped to the range Tools_DSK_Setup_Scroll gave; each step is one 16-byte dump line, so
        // position 5 dumps from offset 80.
        const int position = std::clamp(e.value, 0, std::max(0, g_scroll_max));
        Tools_DSK_Dump_Offset = 16u * static_cast<uint32_t>(position);
        Tools_DSK_Show_Hex(Tools_DSK_Dump_Offset, Tools_DSK_View_Size);
      }
      break;
    case host::Event_Type::Close:
      Tools_DSK_Free();
      host::Dialog_End(d, 2);
      break;
    default: break;
  }
}

int Tools_DSK_Analyser_Dialog(host::Window owner) {
  const auto layout = host::Load_Dialog(DSK_Analyser_Dialog_Id);
  // Returns -1 without running when layout 155 cannot be loaded; otherwise returns the dialog's
  // end code.
  if (!layout) return -1;
  const int result = host::Dialog_Run(host::Spec_Of(*layout), DBox_DSK_Analyser, owner);
  // However the dialog ended, its image and the files taken from it do not outlive it.
  Tools_DSK_Free();
  Tools_DSK_Dialog = 0;
  return result;
}
