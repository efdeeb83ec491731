// The CDT analyser (template 148): a modal dialog working on its own copy of a CDT file,
// apart from the cassette deck. It shows the file's characteristics, the list of its
// blocks, a 26-line hexadecimal dump of the whole block stream or of one block with its
// scroll bar and the mouse wheel, and the selected block's description; from it the file
// editor opens on the tape's files ("EDITER") and the WAV analyser on a sound rendering
// of the tape ("CDT=> WAV"). Block splitting, names and descriptions come from the tape
// codec; the dialog only drives them.
//
// A file is adopted only once it has been read whole and its signature accepted: a file
// that cannot be read, is shorter than its 10-byte header or is not a CDT leaves the file
// shown before, and everything the controls reach, as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/base/alloc.h"
#include "app/tape_codec/tape_tables.h"
#include "host/ui.h"

enum : int {
  CDT_Analyser_Dialog_Id = 148,
  CDT_Load = 1045,             // "Charger"
  CDT_Path = 1046,             // full path of the loaded file
  CDT_Info = 1047,             // characteristics, four lines
  CDT_Info_Frame = 1048,       // "Caractéristiques fichier CDT"
  CDT_Dump = 1049,             // 26 dump lines of the shown bytes
  CDT_Dump_Scroll = 1050,      // one position per 16 bytes
  CDT_Description = 1051,      // the current block's fields
  CDT_Previous = 1054,         // "-"
  CDT_Next = 1055,             // "+"
  CDT_Position = 1056,         // " Bloc k sur n"
  CDT_Edit_Files = 1057,       // "EDITER"
  CDT_Entries = 1058,          // " ", then "Bloc k - <block name>"
  CDT_To_WAV = 1059,           // "CDT=> WAV"
};

constexpr MemCategory Tools_Category_CDT_File = 1;  // "Fichier CDT"
constexpr MemCategory Tools_Category_WAV_File = 0;  // "Fichier WAV"
constexpr uint32_t Tools_CDT_Header_Size = 10;
constexpr uint32_t Tools_CDT_Dump_Lines = 26;
// Dump lines left on screen at the scroll bar's last position.
constexpr uint32_t Tools_CDT_Scroll_Margin = 24;
// One wheel notch; high-resolution wheels send fractions of it.
constexpr int Tools_CDT_Wheel_Notch = 120;

extern host::Window Tools_CDT_Dialog;
extern uint8_t* Tools_CDT_File_Buffer;  // the whole file (category 1); null when none
extern uint32_t Tools_CDT_File_Size;
extern uint32_t Tools_CDT_Data_Size;  // the block stream after the header
extern uint8_t Tools_CDT_Version[2];  // major, minor
extern const uint8_t* Tools_CDT_View_Data;  // the shown bytes: the stream or one block copy
extern uint32_t Tools_CDT_View_Size;
extern uint16_t Tools_CDT_Block_Count;
extern uint16_t Tools_CDT_Current_Index;  // 0 the whole stream, k block k (1-based)
extern uint32_t Tools_CDT_Dump_Offset;    // offset of the first dump line in the shown bytes
// The WAV rendering of the loaded file (category 0), made by the first "CDT=> WAV" and
// kept until the next load or the dialog's close; the WAV analyser reads it, never frees it.
extern uint8_t* Tools_CDT_WAV_Image;
extern uint32_t Tools_CDT_WAV_Image_Size;

// The dump of `data` from offset start up to end: at most 26 lines of 16 bytes, the last
// one cut at end. A line: the offset in 8 digits, " : ", each byte in two digits and a
// blank, three blanks per byte short of 16, " : ", one character per byte ("." for codes
// up to 0x20 and for those with no printable character), then "\r\n". Empty when start >=
// end.
std::string Tools_CDT_Dump_Text(const uint8_t* data, uint32_t start, uint32_t end);

// The four characteristics lines of the loaded file.
std::string Tools_CDT_Characteristics();

// The highest scroll position for a view of `size` bytes: (size / 16) - 24, 0 when that
// is negative (a view under 384 bytes never scrolls).
int Tools_CDT_Scroll_Maximum(uint32_t size);

// Writes the dump of the shown bytes from start to end into the dump control and moves
// the scroll bar to start / 16.
void Tools_CDT_Show_Hex(host::Window dialog, uint32_t start, uint32_t end);
// Enables the scroll bar with the range of a view of `size` bytes, at position 0.
void Tools_CDT_Setup_Scroll(host::Window dialog, uint32_t size);
// Rebuilds the entry list from CdtBlockTable and the block count; entry 0 selected.
void Tools_CDT_Fill_Block_Combo(host::Window dialog);

// Loads a CDT file into the dialog (what "Charger" does once a file is chosen). 1 when
// the file was adopted; 0 when it could not be opened (nothing said), read, was shorter
// than 10 bytes or had no CDT signature (console line and error box): the file shown
// before stays.
int Tools_CDT_Load(host::Window dialog, const std::filesystem::path& path);

// Releases the file, its block copies and its WAV rendering, and checks their categories
// (2, 1, 0) for leaks.
void Tools_CDT_Free();

void DBox_CDT_Analyser(const host::Event& event);
// Runs the dialog modally on the UI thread; 2 when closed, -1 when the layout is missing.
int Tools_CDT_Analyser_Dialog(host::Window owner);
