// The disk save and blank disk dialog (template 156): the files of the disk file table
// are picked into a new formatted DSK image of the chosen geometry, or a blank formatted
// image is written, to a file the user names. The image is built in memory by the file
// system of disk_fs.h; the emulated drives are not touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tools/disk_fs.h"
#include "host/ui.h"

enum : int {
  DSK_Create_Dialog_Id = 156,
  DSK_Create_Format = 1335,      // "DSK"
  DSK_Create_File_Name = 1336,   // name proposed to the save dialog
  DSK_Create_Browse = 1337,      // "..."
  DSK_Create_Source = 1338,      // the files of the table; a click picks or unpicks one
  DSK_Create_Picked = 1339,      // the names picked
  DSK_Create_All = 1340,         // "Tout Select."
  DSK_Create_None = 1341,        // "Annuler Sel."
  DSK_Create_Save = 1342,        // "Sauvegarder"
  DSK_Create_Kind = 1343,        // "Etendue", "Standard"
  DSK_Create_Tracks = 1344,      // 40, 41, 42
  DSK_Create_Sides = 1345,       // 1, 2
  DSK_Create_Sectors = 1347,     // 9
  DSK_Create_Sector_Size = 1348, // 512
  DSK_Create_Gap3 = 1349,        // "78", read-only
  DSK_Create_Id_Set = 1350,      // "AMSDOS", "CP/M"
  DSK_Create_Defaults = 1351,    // "Valeurs par défaut"
  DSK_Create_Blank = 1352,       // "Créer Disq. vierge"
};

constexpr MemCategory DSK_Create_Category = 12;  // "Buffer File DSK Save"

// The image being built (tracked, category 12) and its size; null between builds.
extern uint8_t* DSK_Create_Image;
extern uint32_t DSK_Create_Image_Size;
// The picked names ("NAME    .EXT", as the source list shows them) in picking order.
extern std::vector<std::string> DSK_Create_Selected_Names;
// The folder the dialog's file dialogs open in.
extern std::filesystem::path DSK_Create_Folder;
extern uint8_t DSK_Gap3_Length;

// The selected item of a list: 1343 gives 0 for "Standard" and 1 otherwise, 1350 0 for
// "AMSDOS" and 1 otherwise, the others their text as a number; no selection gives 0.
uint16_t Tools_DSK_Create_Read_Field(host::Window dialog, int control);
// Fills the lists with their values and defaults; the GAP#3 field shows 78.
void Tools_DSK_Create_Init_Combos(host::Window dialog);
// A blank formatted image of the lists' geometry in DSK_Create_Image (the previous one
// released first). 1 built; 0 when the geometry cannot be written or memory runs out.
int Tools_DSK_Create_Formatted(host::Window dialog);
// A blank image, then every picked file of the table written into it in picking order.
// 1 built; 0 when the blank image failed or a file was refused (the image is then
// released: no half-built image is saved).
int Tools_DSK_Build_With_Files(host::Window dialog, const DiskFileTable& files = Tools_Disk_File_Table);
// The picked names, each followed by "\r\n", into 1339.
void Tools_DSK_Create_Show_Selection(host::Window dialog);
// Releases the image (category 12) and checks the category for leaks.
void Tools_DSK_Create_Free_Image();

void DBox_DSK_Create(const host::Event& event);
// Runs the dialog on the UI thread over the table's files; 2 when closed, -1 when the
// layout is missing.
int Tools_DSK_Create_Dialog(host::Window owner);
