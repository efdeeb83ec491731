/*
 * Lists the files of the tools' tape segment table by the names of their header records, lets the
 * user pick names in order, and writes the picked files as a CDT or WAV image. At Init, g_source
 * is filled from the table g_segments points to, and g_picked marks each line of it, while
 * Tools_Tape_Save_Selection keeps the picking order. Save checks the timings, builds the CDT image
 * and its WAV rendering, asks for a path, and writes the image that matches the path's extension.
 * The recording buffers are released on every close and again after Dialog_Run returns.
 */
#include "app/tools/tape_save_dialog.h"

#include <algorithm>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/folders.h"
#include "app/media/sniff.h"
#include "app/media/tape_writers.h"
#include "host/host.h"

TurboBlockTimings Tools_Tape_Save_Timings = Tools_Tape_Timings_1000_Baud;
std::vector<std::string> Tools_Tape_Save_Selection;
std::filesystem::path Tools_Tape_Save_Folder;

namespace {

// The table that the listing, the size count and the build read; Tools_Tape_Save_Dialog points it
// at TapeSegmentTable again on each run.
const Tape_Segment_Table* g_segments = &TapeSegmentTable;
// g_source holds the listed names, and g_picked holds one mark per line at the same index.
std::vector<std::string> g_source;
std::vector<bool> g_picked;

const char* const Picked_Mark = "> ";
const char* const Plain_Mark = "  ";
const char* const Dashes = "-------------------------------\r\n";

// The name of record r when it is a header record with a right CRC.
bool Header_Name(const Tape_Segment_Table& segments, uint32_t r, std::string* name) {
  const Tools_Tape_Buffer& rec = segments.Records[r];
  TapeHeader header;
  // Only a header record whose CRC checks gives a name; data records and bad headers are skipped
  // by every caller.
  if (Tools_Tape_Decode_Header(rec.Data, rec.Size, &header, 0) != 1) return false;
  *name = Tools_Tape_Header_Name(header, 15);
  return true;
}

// Calls `visit(r)` for each header record of a picked name, in picking order; the
// record after it goes with it.
template <typename Visit>
void Walk_Picked(const std::vector<std::string>& names, const Tape_Segment_Table& segments, Visit visit) {
  // Each picked name scans the whole table, so a name carried by several header records visits
  // each of them, in table order.
  const uint32_t count = segments.Count();
  for (const std::string& picked : names) {
    for (uint32_t r = 0; r < count; ++r) {
      std::string name;
      if (!Header_Name(segments, r, &name) || name != picked) continue;
      // with_next is false only when the header is the last record, and then no data record is
      // written for it.
      visit(r, r + 1 < count);
      // Skipping the record after the header keeps that data record from being tested as a header
      // itself.
      if (r + 1 < count) ++r;
    }
  }
}

void Show_Source(host::Window dialog) {
  std::vector<std::string> items;
  // Picked lines start with "> " and the others with two blanks, so the names stay aligned.
  for (size_t i = 0; i < g_source.size(); ++i) items.push_back((g_picked[i] ? Picked_Mark : Plain_Mark) + g_source[i]);
  host::Combo_Set_Items(dialog, Tape_Save_Source, items);
  host::Control_Set_Value(dialog, Tape_Save_Source, -1);
}

void Refresh(host::Window dialog) {
  Show_Source(dialog);
  std::string text;
  for (const std::string& name : Tools_Tape_Save_Selection) text += name + "\r\n";
  host::Control_Set_Text(dialog, Tape_Save_Picked, text);
  // Save stays disabled while nothing is picked; the Save command also checks this before it calls
  // Save.
  host::Control_Enable(dialog, Tape_Save_Save, !Tools_Tape_Save_Selection.empty());
}

void Toggle(host::Window dialog, int line) {
  // A line outside the list is ignored.
  if (line < 0 || static_cast<size_t>(line) >= g_source.size()) return;
  const std::string& name = g_source[line];
  if (!g_picked[line]) {
    g_picked[line] = true;
    Tools_Tape_Save_Selection.push_back(name);
  } else {
    g_picked[line] = false;
    // Unpicking removes only the first entry with that name from the selection.
    auto it = std::find(Tools_Tape_Save_Selection.begin(), Tools_Tape_Save_Selection.end(), name);
    if (it != Tools_Tape_Save_Selection.end()) Tools_Tape_Save_Selection.erase(it);
  }
  Refresh(dialog);
}

void Init_Combos(host::Window dialog) {
  const auto fill = [&](int id, const std::vector<std::string>& items) {
    host::Combo_Set_Items(dialog, id, items);
    host::Control_Set_Value(dialog, id, 0);
  };
  fill(Tape_Save_Format, {"CDT", "WAV", "CSW"});
  fill(Tape_Save_Speed, {"1000", "2000", "3000"});
  fill(Tape_Save_Rate, {"44100", "22050"});
  fill(Tape_Save_Channels, {"0", "1"});
  fill(Tape_Save_Bits, {"8", "16"});
}

host::File_Dialog_Spec File_Spec(host::Window dialog, const std::string& name) {
  host::File_Dialog_Spec spec;
  spec.title = "Sauvegarde fichier cassette";
  spec.folder = Tools_Tape_Save_Folder;
  spec.file_name = name;
  // Format index 0 gives the CDT filter and 1 the WAV filter; index 2 (CSW) sets no filter and no
  // default extension.
  const int format = host::Control_Value(dialog, Tape_Save_Format);
  if (format == 0) {
    spec.filters.push_back({"CDT", {"*.cdt"}});
    spec.default_extension = "cdt";
  } else if (format == 1) {
    spec.filters.push_back({"WAV", {"*.wav"}});
    spec.default_extension = "wav";
  }
  return spec;
}

void Refuse(host::Window dialog, const std::string& console, const std::string& box) {
  Console_Print(console, true, true);
  App_Show_Error_Box(dialog, box);
}

void Save(host::Window dialog) {
  // Timings no firmware can read would make a file that never loads.
  if (const std::string fault = Tools_Tape_Timings_Fault(Tools_Tape_Save_Timings); !fault.empty()) {
    Refuse(dialog, ">> Sauvegarde cassette >> durées refusées : " + fault + "\r\n",
           "Durées refusées : " + fault + ".\nRien n'a été écrit.");
    return;
  }
  // Both images are built before the file dialog opens, so cancelling it leaves them in memory
  // until the next build or until close.
  if (Tools_Tape_Save_Build_CDT(Tools_Tape_Save_Selection, Tools_Tape_Save_Timings, *g_segments) != 1) {
    Refuse(dialog, ">> Sauvegarde cassette >> image CDT non construite\r\n",
           "L'image de la cassette n'a pas pu être construite.\nRien n'a été écrit.");
    return;
  }
  const auto path = host::Save_File_Dialog(App_Main_Window, File_Spec(dialog, host::Control_Text(dialog, Tape_Save_File_Name)));
  if (!path) return;
  // The image written is chosen by the extension of the path, compared without case; the Format
  // combo only sets the dialog's filter.
  const std::string extension = path->extension().string();
  const uint8_t* image = nullptr;
  uint32_t size = 0;
  if (host::Equal_No_Case(extension, ".wav")) {
    // A failed WAV rendering leaves this buffer null while the CDT image still exists.
    if (Tape_WAV_Save_Buffer == nullptr) {
      Refuse(dialog, ">> Sauvegarde cassette >> rendu WAV impossible : " + path->string() + "\r\n",
             "La cassette n'a pas pu être rendue en WAV.\nRien n'a été écrit.");
      return;
    }
    image = Tape_WAV_Save_Buffer;
    size = Tape_WAV_Save_Size;
  } else if (host::Equal_No_Case(extension, ".cdt")) {
    image = Tape_CDT_Save_Buffer;
    size = Tape_CDT_Save_Size;
  } else {
    Refuse(dialog, ">> Sauvegarde cassette >> nom refusé, ni .cdt ni .wav : " + path->string() + "\r\n",
           "Le nom du fichier doit finir par \".cdt\" ou \".wav\".\nRien n'a été écrit.");
    return;
  }
  std::string error;
  if (!host::Replace_File(*path, image, size, &error)) {
    Console_Print("Erreur d'écriture du fichier CDT...\r\n");
    App_Show_Error_Box(dialog, "Erreur d'écriture du fichier : " + path->string() + "\n" + error);
  }
}

}  // namespace

std::vector<std::string> Tools_Tape_Save_Source_Names(const Tape_Segment_Table& segments) {
  std::vector<std::string> names;
  const uint32_t count = segments.Count();
  for (uint32_t r = 0; r < count; ++r) {
    std::string name;
    if (!Header_Name(segments, r, &name)) continue;
    // Only consecutive headers of one name are merged: headers named A, A, B, A list as A, B, A.
    if (names.empty() || names.back() != name) names.push_back(name);
  }
  return names;
}

void Tools_Tape_Save_Set_Speed(uint16_t speed, host::Window dialog) {
  // Any speed other than 1000 or 2000, such as 3000, keeps the current timings, but Used_Bits is
  // still forced to 8.
  if (speed == 1000) Tools_Tape_Save_Timings = Tools_Tape_Timings_1000_Baud;
  if (speed == 2000) Tools_Tape_Save_Timings = Tools_Tape_Timings_2000_Baud;
  Tools_Tape_Save_Timings.Used_Bits = 8;
  // Without a dialog, only the timings change.
  if (dialog == 0) return;
  const TurboBlockTimings& t = Tools_Tape_Save_Timings;
  const std::pair<int, uint16_t> fields[] = {
      {Tape_Save_Pilot_Pulse, t.Pilot_Pulse}, {Tape_Save_Pilot_Count, t.Pilot_Count}, {Tape_Save_Sync_1, t.Sync_1},
      {Tape_Save_Sync_2, t.Sync_2},           {Tape_Save_Zero_Bit, t.Zero_Bit},       {Tape_Save_One_Bit, t.One_Bit},
      {Tape_Save_Pause, t.Pause_Ms},
  };
  for (const auto& [id, value] : fields) host::Control_Set_Text(dialog, id, std::to_string(value));
}

uint32_t Tools_Tape_Save_Get_CDT_Size(const std::vector<std::string>& names, const Tape_Segment_Table& segments) {
  // 13 is the 10-byte CDT header plus the 3-byte pause block. A header of 64 bytes followed by a
  // data record of 2048 bytes gives 13 + 19 + 64 + 19 + 2048 = 2163.
  uint64_t size = 13;
  Walk_Picked(names, segments, [&](uint32_t r, bool with_next) {
    size += 19 + static_cast<uint64_t>(segments.Records[r].Size);
    if (with_next) size += 19 + static_cast<uint64_t>(segments.Records[r + 1].Size);
  });
  // A total above 32 bits returns 0, which Build treats as a failure; an empty selection returns
  // 13.
  return size > UINT32_MAX ? 0 : static_cast<uint32_t>(size);
}

uint32_t Tools_Tape_Save_Build_CDT(const std::vector<std::string>& names, const TurboBlockTimings& timings,
                                   const Tape_Segment_Table& segments) {
  // The images of the previous build are released first, so a failure leaves both buffers null.
  File_Free_Recording_Buffers();
  const uint32_t n = Tools_Tape_Save_Get_CDT_Size(names, segments);
  if (n == 0) return 0;
  Tape_CDT_Save_Buffer = static_cast<uint8_t*>(Mem_Alloc(n, 5));
  if (Tape_CDT_Save_Buffer == nullptr) return 0;
  Tape_CDT_Save_Size = n;
  if (Console_Is_Open.load() == 1) {
    Console_Print(std::string(Dashes) + " Allocation mémoire pour enregistrement CDT : " + std::to_string(n) +
                  " octets \r\n" + Dashes);
  }
  File_Write_CDT_Header(Tape_CDT_Save_Buffer);
  // Writing starts right after the 10-byte header that File_Write_CDT_Header put at the start.
  uint32_t offset = 10;
  Tools_Tape_CDT_Write_Pause_Block(Tape_CDT_Save_Buffer, n, 5000, &offset);
  TurboBlockTimings header_timings = timings;
  header_timings.Used_Bits = 8;
  TurboBlockTimings data_timings = header_timings;
  // The data block after each header gets a 3000 ms pause, while the header block keeps the pause
  // of the chosen timings.
  data_timings.Pause_Ms = 3000;
  Walk_Picked(names, segments, [&](uint32_t r, bool with_next) {
    Tools_Tape_CDT_Write_Turbo_Block(Tape_CDT_Save_Buffer, n, &offset, header_timings, segments.Records[r].Data,
                                     segments.Records[r].Size);
    if (with_next) {
      Tools_Tape_CDT_Write_Turbo_Block(Tape_CDT_Save_Buffer, n, &offset, data_timings, segments.Records[r + 1].Data,
                                       segments.Records[r + 1].Size);
    }
  });
  if (Console_Is_Open.load() == 1) {
    Console_Print(std::string(Dashes) + " Ecriture du fichier de sauvegarde CDT : " + std::to_string(offset) +
                  " octets \r\n" + Dashes);
  }
  uint32_t wav_size = 0;
  Tape_WAV_Save_Buffer = File_Convert_CDT_To_WAV(Tape_CDT_Save_Buffer, n, 1, &wav_size);
  // The WAV size is 0 whenever the rendering failed, so the size never describes a null buffer.
  Tape_WAV_Save_Size = Tape_WAV_Save_Buffer != nullptr ? wav_size : 0;
  return 1;
}

void DBox_Tape_Save(const host::Event& e) {
  const host::Window d = e.window;
  switch (e.type) {
    case host::Event_Type::Init: {
      // Each opening starts with no names picked and with the tape folder as the save folder.
      Tools_Tape_Save_Selection.clear();
      Tools_Tape_Save_Folder = Path_Tape_Folder;
      const host::Font bold{"Consolas", 14.3f, true};
      host::Control_Set_Font(d, Tape_Save_Source, bold);
      host::Control_Set_Font(d, Tape_Save_Picked, bold);
      host::Control_Set_Colors(d, Tape_Save_Picked, 0x000000, 0xC8C8C8);
      host::Control_Set_Font(d, Tape_Save_File_Name, bold);
      for (int id : {Tape_Save_Pilot_Pulse, Tape_Save_Pilot_Count, Tape_Save_Sync_1, Tape_Save_Sync_2,
                     Tape_Save_Zero_Bit, Tape_Save_One_Bit, Tape_Save_Pause}) {
        host::Control_Set_Font(d, id, bold);
        host::Control_Set_Max_Length(d, id, 4);
      }
      host::Control_Enable(d, Tape_Save_Save, false);
      Init_Combos(d);
      Tools_Tape_Save_Set_Speed(1000, d);
      g_source = Tools_Tape_Save_Source_Names(*g_segments);
      g_picked.assign(g_source.size(), false);
      Refresh(d);
      break;
    }
    case host::Event_Type::Changed:
      if (e.control == Tape_Save_Source && e.value >= 0) Toggle(d, e.value);
      // Speed index 0 loads the 1000-baud timings, and every other index, 3000 included, loads the
      // 2000-baud timings.
      if (e.control == Tape_Save_Speed && e.value >= 0) Tools_Tape_Save_Set_Speed(e.value == 0 ? 1000 : 2000, d);
      break;
    case host::Event_Type::Command:
      switch (e.control) {
        case Tape_Save_All:
          // All names are picked in listing order, replacing any earlier picking order.
          Tools_Tape_Save_Selection = g_source;
          g_picked.assign(g_source.size(), true);
          Refresh(d);
          break;
        case Tape_Save_None:
          Tools_Tape_Save_Selection.clear();
          g_picked.assign(g_source.size(), false);
          Refresh(d);
          break;
        case Tape_Save_Defaults:
          host::Control_Set_Value(d, Tape_Save_Format, 0);
          host::Control_Set_Value(d, Tape_Save_Speed, 0);
          Tools_Tape_Save_Set_Speed(1000, d);
          break;
        case Tape_Save_Save:
          if (!Tools_Tape_Save_Selection.empty()) Save(d);
          break;
        case Tape_Save_Browse: {
          // The open dialog is used only to take a folder and a file name; nothing is read from
          // the file.
          const auto path = host::Open_File_Dialog(App_Main_Window, File_Spec(d, ""));
          if (!path) break;
          Tools_Tape_Save_Folder = path->parent_path();
          host::Control_Set_Text(d, Tape_Save_File_Name, path->filename().string());
          break;
        }
        // Commands 1 and 2 end the dialog the same way as a close.
        case 1:
        case 2:
          File_Free_Recording_Buffers();
          host::Dialog_End(d, 2);
          break;
        default: break;
      }
      break;
    case host::Event_Type::Close:
      File_Free_Recording_Buffers();
      host::Dialog_End(d, 2);
      break;
    default: break;
  }
}

int Tools_Tape_Save_Dialog(host::Window owner) {
  const auto layout = host::Load_Dialog(Tape_Save_Dialog_Id);
  if (!layout) return -1;
  // The table is reset before the dialog runs, so the listing always reads the current tools'
  // table.
  g_segments = &TapeSegmentTable;
  const int result = host::Dialog_Run(host::Spec_Of(*layout), DBox_Tape_Save, owner);
  // Releasing again here covers a dialog that ended without any of the handler's close paths.
  File_Free_Recording_Buffers();
  return result;
}
