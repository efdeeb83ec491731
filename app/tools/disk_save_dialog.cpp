/*
 * Lists the files of the disk file table and builds from them a new DSK image in memory, or a
 * blank formatted one, then writes it to a file the user names. A click on a source line picks or
 * unpicks it: g_source and g_picked stay index-aligned, and DSK_Create_Selected_Names keeps the
 * picked names in picking order. On save, Tools_DSK_Build_With_Files formats a blank image from
 * the geometry lists, then writes each picked file into it through Ecrire_Fichier_DSK. Save_Image
 * then writes the image to disk. Whenever the dialog ends, the image buffer is released, so no
 * image outlives a run.
 */
#include "app/tools/disk_save_dialog.h"

#include <algorithm>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/folders.h"
#include "host/host.h"

uint8_t* DSK_Create_Image = nullptr;
uint32_t DSK_Create_Image_Size = 0;
std::vector<std::string> DSK_Create_Selected_Names;
std::filesystem::path DSK_Create_Folder;
uint8_t DSK_Gap3_Length = 78;

namespace {

// Reset to the shared table at the start of each run (Tools_DSK_Create_Dialog), so every event of
// the dialog reads the same files.
const DiskFileTable* g_files = &Tools_Disk_File_Table;
// The source list's names and which of them are picked, line by line.
std::vector<std::string> g_source;
// One flag per g_source line, at the same index; both are rebuilt together at Init.
std::vector<bool> g_picked;

// A file's line in the lists: 8 name characters, ".", 3 extension characters.
std::string Name_Line(const DiskFileEntry& f) {
  // Always 12 characters, the same form the picked names and the comparison in
  // Tools_DSK_Build_With_Files use, so a pick can be matched back to its table entry.
  return std::string(f.Info.Name, 8) + "." + std::string(f.Info.Extension, 3);
}

const char* const Picked_Mark = "> ";
const char* const Plain_Mark = "  ";

void Show_Source(host::Window dialog) {
  std::vector<std::string> items;
  // A picked line is shown with "> " in front, an unpicked one with two spaces, so the prefix
  // never changes the line's index.
  for (size_t i = 0; i < g_source.size(); ++i) items.push_back((g_picked[i] ? Picked_Mark : Plain_Mark) + g_source[i]);
  host::Combo_Set_Items(dialog, DSK_Create_Source, items);
  // No line stays marked: a second click on the same line is a new choice.
  host::Control_Set_Value(dialog, DSK_Create_Source, -1);
}

void Refresh(host::Window dialog) {
  Show_Source(dialog);
  Tools_DSK_Create_Show_Selection(dialog);
  // Saving needs at least one pick; a blank disk has its own button.
  host::Control_Enable(dialog, DSK_Create_Save, !DSK_Create_Selected_Names.empty());
}

void Toggle(host::Window dialog, int line) {
  // The index comes from the list control; -1 (nothing selected) or a stale index is ignored.
  if (line < 0 || static_cast<size_t>(line) >= g_source.size()) return;
  const std::string& name = g_source[line];
  // Catalogue lines are 8 + 1 + 3 characters; anything longer is not a name.
  if (name.size() > 15) return;
  if (!g_picked[line]) {
    g_picked[line] = true;
    // Appending keeps picking order, which is the order the files are later written into the
    // image.
    DSK_Create_Selected_Names.push_back(name);
  } else {
    g_picked[line] = false;
    // Only the first equal name is removed, matching the single push made when the line was
    // picked.
    auto it = std::find(DSK_Create_Selected_Names.begin(), DSK_Create_Selected_Names.end(), name);
    if (it != DSK_Create_Selected_Names.end()) DSK_Create_Selected_Names.erase(it);
  }
  Refresh(dialog);
}

host::File_Dialog_Spec File_Spec(host::Window dialog, const std::string& title, const std::string& name) {
  host::File_Dialog_Spec spec;
  spec.title = title;
  spec.folder = DSK_Create_Folder;
  spec.file_name = name;
  const int format = host::Control_Value(dialog, DSK_Create_Format);
  const std::vector<std::string> items = host::Combo_Items(dialog, DSK_Create_Format);
  // The filter and default extension are added only when the selected format item reads "DSK";
  // with no selection the spec has no filter.
  if (format >= 0 && static_cast<size_t>(format) < items.size() && items[format] == "DSK") {
    spec.filters.push_back({"DSK/HFE/IPF/RAW", {"*.dsk", "*.hfe", "*.ipf", "*.raw"}});
    spec.default_extension = "dsk";
  }
  return spec;
}

// Writes the image to a file the user chooses; the image is a DSK, so only a ".dsk" name
// is written. 1 written, 0 otherwise (cancelled, refused or failed).
int Save_Image(host::Window dialog, const std::string& proposed) {
  const auto path = host::Save_File_Dialog(App_Main_Window, File_Spec(dialog, "Sauvegarde fichier DSK", proposed));
  if (!path) return 0;
  // The comparison ignores case, so "GAME.DSK" is accepted, and a refused name writes nothing.
  if (!host::Equal_No_Case(path->extension().string(), ".dsk")) {
    Console_Print(">> Sauvegarde DSK >> nom refusé, l'image est au format DSK (.dsk) : " + path->string() + "\r\n",
                  true, true);
    App_Show_Error_Box(dialog, "L'image est au format DSK : le nom du fichier doit finir par \".dsk\".\nRien n'a été écrit.");
    return 0;
  }
  // Checked after the dialog: a cancelled dialog leaves no trace, and a build that failed leaves
  // nothing to write.
  if (DSK_Create_Image == nullptr) return 0;
  std::string error;
  if (!host::Replace_File(*path, DSK_Create_Image, DSK_Create_Image_Size, &error)) {
    Console_Print("Erreur d'écriture du fichier DSK...\r\n");
    App_Show_Error_Box(dialog, "Erreur d'écriture du fichier DSK : " + path->string() + "\n" + error);
    return 0;
  }
  return 1;
}

}  // namespace

uint16_t Tools_DSK_Create_Read_Field(host::Window dialog, int control) {
  const int index = host::Control_Value(dialog, control);
  const std::vector<std::string> items = host::Combo_Items(dialog, control);
  // No selection, or an index past the items, gives 0.
  if (index < 0 || static_cast<size_t>(index) >= items.size()) return 0;
  const std::string& text = items[index];
  if (control == DSK_Create_Kind) return text == "Standard" ? 0 : 1;
  if (control == DSK_Create_Id_Set) return text == "AMSDOS" ? 0 : 1;
  // More than 5 digits, or any non-digit, gives 0; "99999" gives 65535 through the min below.
  if (!App_Is_Decimal_Digits(text) || text.size() > 5) return 0;
  // Example: "40" gives 40 tracks; out-of-range values are left to Tools_Disk_Formatted_Size to
  // refuse.
  return static_cast<uint16_t>(std::min(std::stoul(text), 65535ul));
}

void Tools_DSK_Create_Init_Combos(host::Window dialog) {
  const auto fill = [&](int id, const std::vector<std::string>& items) {
    host::Combo_Set_Items(dialog, id, items);
    host::Control_Set_Value(dialog, id, 0);
  };
  fill(DSK_Create_Format, {"DSK"});
  fill(DSK_Create_Kind, {"Etendue", "Standard"});
  fill(DSK_Create_Tracks, {"40", "41", "42"});
  fill(DSK_Create_Sides, {"1", "2"});
  fill(DSK_Create_Sectors, {"9"});
  fill(DSK_Create_Sector_Size, {"512"});
  fill(DSK_Create_Id_Set, {"AMSDOS", "CP/M"});
  // "Valeurs par défaut" reruns this, putting every list back on its first item.
  DSK_Gap3_Length = 78;
  host::Control_Set_Text(dialog, DSK_Create_Gap3, std::to_string(DSK_Gap3_Length));
}

void Tools_DSK_Create_Free_Image() {
  Mem_Free(DSK_Create_Image, DSK_Create_Category);
  DSK_Create_Image_Size = 0;
  Mem_Report_Leak(DSK_Create_Category);
}

int Tools_DSK_Create_Formatted(host::Window dialog) {
  // The previous image is released first, so each build starts from a fresh blank image.
  Tools_DSK_Create_Free_Image();
  DiskGeometry g;
  g.Extended = Tools_DSK_Create_Read_Field(dialog, DSK_Create_Kind);
  // Clamped to 255 before narrowing to uint8_t, so a large number cannot wrap to a small valid
  // count; Tools_Disk_Formatted_Size then refuses anything above 80.
  g.Tracks = static_cast<uint8_t>(std::min<uint16_t>(Tools_DSK_Create_Read_Field(dialog, DSK_Create_Tracks), 255));
  g.Sides = static_cast<uint8_t>(std::min<uint16_t>(Tools_DSK_Create_Read_Field(dialog, DSK_Create_Sides), 255));
  g.Sectors = static_cast<uint8_t>(std::min<uint16_t>(Tools_DSK_Create_Read_Field(dialog, DSK_Create_Sectors), 255));
  g.Sector_Size = Tools_DSK_Create_Read_Field(dialog, DSK_Create_Sector_Size);
  g.Id_Set = static_cast<uint8_t>(Tools_DSK_Create_Read_Field(dialog, DSK_Create_Id_Set));
  const uint32_t size = Tools_Disk_Formatted_Size(g);
  // A size of 0 means Tools_Disk_Formatted_Size refused the geometry, and nothing is allocated.
  if (size == 0) {
    Console_Print(">> Erreur création fichier DSK vierge \r\n", true, true);
    return 0;
  }
  DSK_Create_Image = static_cast<uint8_t*>(Mem_Alloc(size, DSK_Create_Category));
  if (DSK_Create_Image == nullptr) return 0;
  DSK_Create_Image_Size = size;
  if (Tools_Disk_Format_Image(DSK_Create_Image, size, g) != 1) {
    Console_Print(">> Erreur création fichier DSK vierge \r\n", true, true);
    // A buffer whose blocks do not fill its size is not kept as an image.
    Tools_DSK_Create_Free_Image();
    return 0;
  }
  Console_Print("-------------------------------\r\n Ecriture fichier DSK formaté  : " + std::to_string(size) +
                " octets \r\n-------------------------------\r\n");
  return 1;
}

int Tools_DSK_Build_With_Files(host::Window dialog, const DiskFileTable& files) {
  if (Tools_DSK_Create_Formatted(dialog) != 1) return 0;
  // The outer loop follows picking order, so files land in the image in the order they were
  // picked.
  for (const std::string& picked : DSK_Create_Selected_Names) {
    for (const DiskFileEntry& f : files.Files) {
      // The table's used entries come first, so the first null buffer ends the scan. A pick that
      // matches no entry is then simply not written.
      if (f.Data == nullptr) break;
      if (Name_Line(f) != picked) continue;
      if (f.Corrupt) {
        // Its missing blocks would be copied as zeros into a file that looks sound.
        Console_Print(">> Sauvegarde DSK >> fichier corrompu, non copié : " + picked + "\r\n", true, true);
        // The skip ends only this pick; the other picks are still written and the build still
        // returns 1.
        break;
      }
      // A file that had no header is copied without one, byte for byte.
      if (Ecrire_Fichier_DSK(DSK_Create_Image, DSK_Create_Image_Size, f.Data, f.Size, f.Info, f.Info.Valid == 1) !=
          1) {
        // A disk without every picked file is not what was asked for.
        Tools_DSK_Create_Free_Image();
        return 0;
      }
      // Only the first entry with the picked name is written.
      break;
    }
  }
  return 1;
}

void Tools_DSK_Create_Show_Selection(host::Window dialog) {
  std::string text;
  for (const std::string& name : DSK_Create_Selected_Names) text += name + "\r\n";
  host::Control_Set_Text(dialog, DSK_Create_Picked, text);
}

void DBox_DSK_Create(const host::Event& e) {
  const host::Window d = e.window;
  switch (e.type) {
    case host::Event_Type::Init: {
      DSK_Create_Selected_Names.clear();
      DSK_Create_Folder = Path_Disk_Folder;
      const host::Font bold{"Consolas", 13.3f, true};
      host::Control_Set_Font(d, DSK_Create_Source, bold);
      host::Control_Set_Font(d, DSK_Create_Picked, bold);
      host::Control_Set_Font(d, DSK_Create_File_Name, bold);
      host::Control_Set_Font(d, DSK_Create_Gap3, bold);
      host::Control_Set_Colors(d, DSK_Create_Picked, 0x000000, 0xC8C8C8);
      host::Control_Enable(d, DSK_Create_Save, false);
      Tools_DSK_Create_Init_Combos(d);
      // One line per file of the table, taken from the table itself: a name holding the
      // listing's line break (catalogue art) must not split into two lines.
      g_source.clear();
      for (const DiskFileEntry& f : g_files->Files) {
        // Same rule as in Tools_DSK_Build_With_Files: the list stops at the table's first empty
        // entry.
        if (f.Data == nullptr) break;
        g_source.push_back(Name_Line(f));
      }
      // g_picked is sized to g_source here so that Toggle and "Tout Select." can index both alike.
      g_picked.assign(g_source.size(), false);
      Refresh(d);
      break;
    }
    case host::Event_Type::Changed:
      // e.value is the clicked line; Show_Source sets the control to -1, so a click on the same
      // line again is seen as a new change.
      if (e.control == DSK_Create_Source && e.value >= 0) Toggle(d, e.value);
      break;
    case host::Event_Type::Command:
      switch (e.control) {
        case DSK_Create_All:
          DSK_Create_Selected_Names.clear();
          for (size_t i = 0; i < g_source.size(); ++i) {
            // Select all follows the same length rule as Toggle, so both treat the same lines as
            // names.
            g_picked[i] = g_source[i].size() <= 15;
            if (g_picked[i]) DSK_Create_Selected_Names.push_back(g_source[i]);
          }
          Refresh(d);
          break;
        case DSK_Create_None:
          DSK_Create_Selected_Names.clear();
          g_picked.assign(g_source.size(), false);
          Refresh(d);
          break;
        case DSK_Create_Defaults: Tools_DSK_Create_Init_Combos(d); break;
        case DSK_Create_Save:
          if (DSK_Create_Selected_Names.empty()) break;
          // A refused build has already released the image, so a failure leaves nothing to save.
          if (Tools_DSK_Build_With_Files(d, *g_files) != 1) {
            App_Show_Error_Box(d, "L'image n'a pas pu être construite avec les fichiers choisis.\nRien n'a été écrit.");
            break;
          }
          // After a save the built image stays in memory until the next build or the end of the
          // dialog.
          Save_Image(d, host::Control_Text(d, DSK_Create_File_Name));
          break;
        case DSK_Create_Blank: {
          if (Tools_DSK_Create_Formatted(d) != 1) break;
          const std::vector<std::string> formats = host::Combo_Items(d, DSK_Create_Format);
          // The proposed name is the first format item, "DSK" as the lists are filled.
          Save_Image(d, formats.empty() ? std::string() : formats[0]);
          // A blank image is not kept once it has been offered for saving.
          Tools_DSK_Create_Free_Image();
          break;
        }
        case DSK_Create_Browse: {
          host::File_Dialog_Spec spec = File_Spec(d, "Fichier DSK", "");
          const auto path = host::Open_File_Dialog(App_Main_Window, spec);
          if (!path) break;
          // The chosen folder becomes the start folder of the later file dialogs, and only the
          // file name goes into the field.
          DSK_Create_Folder = path->parent_path();
          host::Control_Set_Text(d, DSK_Create_File_Name, path->filename().string());
          break;
        }
        case 1:
        case 2:
          Tools_DSK_Create_Free_Image();
          // Commands 1 and 2, like closing, end the dialog with 2.
          host::Dialog_End(d, 2);
          break;
        default: break;
      }
      break;
    case host::Event_Type::Close:
      Tools_DSK_Create_Free_Image();
      host::Dialog_End(d, 2);
      break;
    default: break;
  }
}

int Tools_DSK_Create_Dialog(host::Window owner) {
  const auto layout = host::Load_Dialog(DSK_Create_Dialog_Id);
  // With no layout, nothing is run and no buffer is allocated.
  if (!layout) return -1;
  g_files = &Tools_Disk_File_Table;
  const int result = host::Dialog_Run(host::Spec_Of(*layout), DBox_DSK_Create, owner);
  // However the dialog ended, its image does not outlive it.
  Tools_DSK_Create_Free_Image();
  return result;
}
