// The DSK analyser (template 155): its own copy of a DSK or EXTENDED DSK file, apart
// from the emulated drives. It shows the file's characteristics, a hexadecimal dump of
// the whole track area, of one Track-Info block or of one sector, the description of a
// track or sector and the catalogue of the disk's files; tracks step with "+" and "-",
// sides with "Face 1" / "Face 2", sectors are picked in a list, and "EDITER" opens the
// file editor on the files the disk file system extracted into Tools_Disk_File_Table.
// It only reads: the image and the extracted files are never written back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/media/sniff.h"
#include "app/tools/disk_fs.h"
#include "host/ui.h"

enum : int {
  DSK_Analyser_Dialog_Id = 155,
  DSK_Analyser_Edit = 1323,      // "EDITER"
  DSK_Analyser_Minus = 1324,     // "-": previous entry
  DSK_Analyser_Plus = 1325,      // "+": next entry
  DSK_Analyser_Sectors = 1326,   // "Information Piste", then the track's sectors
  DSK_Analyser_Info = 1327,      // the file's characteristics
  DSK_Analyser_Path = 1328,      // full path of the loaded file
  DSK_Analyser_Load = 1329,      // "Charger"
  DSK_Analyser_Dump = 1330,      // hexadecimal dump of the current view
  DSK_Analyser_Scroll = 1331,    // position of the dump, 16 bytes a step
  DSK_Analyser_Detail = 1332,    // catalogue listing, or the track or sector description
  DSK_Analyser_Position = 1333,  // " Fichier DSK" or " Piste k sur n"
  DSK_Analyser_Side_1 = 1334,    // "Face 1"
  DSK_Analyser_Side_2 = 1335,    // "Face 2"
};

constexpr MemCategory DSK_Analyser_Category = 11;  // "Fichier DSK"
// Lines the dump shows at once.
constexpr uint32_t DSK_Dump_Lines = 26;
// Larger files are no disk image: 80 tracks on 2 sides of the largest track block the
// Disk-Info block can describe are far below this.
constexpr uint32_t DSK_Analyser_Max_File = 16u << 20;

extern host::Window Tools_DSK_Dialog;
extern uint8_t* Tools_DSK_File_Buffer;       // the whole file (tracked, category 11); null = no image
extern uint8_t* Tools_DSK_Track_Area;        // byte 256 of the file
extern uint32_t Tools_DSK_File_Size;
extern uint32_t Tools_DSK_Data_Size;         // file size - 256
extern const uint8_t* Tools_DSK_View_Data;   // first byte of what the dump shows
extern uint32_t Tools_DSK_View_Size;
extern DskHeaderSummary Tools_DSK_Header;
extern DiskTrackTable Tools_DSK_Track_Table;
extern DiskTrackDescriptor Tools_DSK_Track_Descriptor;
extern uint8_t Tools_DSK_Track_Count;
extern uint8_t Tools_DSK_Side_Count;
extern uint8_t Tools_DSK_Track_Pos;          // 0 = the whole track area, k = track k - 1
extern uint8_t Tools_DSK_Side;
extern uint8_t Tools_DSK_Sector_Index;       // 0xFF = the Track-Info block, i = sector i
extern uint32_t Tools_DSK_Dump_Offset;       // offset in the view of the first dump line
extern std::filesystem::path Tools_DSK_Path;

// The dump of data[start, end): 26 lines of 16 bytes at most, each "OOOOOOOO : " + the
// bytes in hexadecimal + " : " + one character per byte, followed by "\r\n".
std::string Tools_DSK_Dump_Text(const uint8_t* data, uint32_t start, uint32_t end);
// The dump of the current view from offset start to offset end into 1330; the scroll
// bar moves to start / 16.
void Tools_DSK_Show_Hex(uint32_t start, uint32_t end);
// The scroll bar for a view of `size` bytes: 0 to (size >> 4) - 24 (none when that is
// below 0), position 0.
void Tools_DSK_Setup_Scroll(uint32_t size);
// The sector list of an entry: empty for entry 0, else "Information Piste" and one line
// per sector of that track's Track-Info block; the first line selected.
void Tools_DSK_Fill_Sector_Combo(uint8_t side, uint8_t entry);
// The description of the track (index 0xFF) or of one of its sectors.
std::string Tools_Disk_Dump_Track_Info(uint8_t sector_index, const DiskTrackDescriptor& descriptor,
                                       const DiskTrackTable& table);
// The characteristics text of the loaded image.
std::string Tools_DSK_Characteristics();
// Loads a disk image into the dialog. 1 loaded; 0 refused (console line and error box)
// with the previous image and everything shown left as they were, or, when memory runs
// out after the previous image was let go, an empty dialog.
int Tools_DSK_Load_File(host::Window dialog, const std::filesystem::path& path);
// Releases the image and the extracted files, with leak checks.
void Tools_DSK_Free();

void DBox_DSK_Analyser(const host::Event& event);
// Runs the analyser modally; 2 when closed, -1 when the layout is missing.
int Tools_DSK_Analyser_Dialog(host::Window owner);
