// The file editor (template 144): the tape records and rebuilt files of the tape tables,
// or the files extracted from a disk image, shown byte by byte. For the selected entry it
// shows the CPC header's information (name, type, protection or attributes, sizes, load
// and entry addresses) and three columns that scroll together: offsets, hexadecimal bytes
// and characters. "Enregistrer" opens the tape save dialog for a tape source and the disk
// save dialog for a disk source. Nothing is written back to the tables.
#pragma once

#include <cstdint>
#include <string>

#include "host/ui.h"

enum : int {
  File_Editor_Dialog_Id = 144,
  File_Editor_Scroll = 1031,     // narrow: carries the shared scroll bar (one empty line per data line)
  File_Editor_Addresses = 1028,  // offset of each line
  File_Editor_Hex = 1029,        // 16 bytes a line in hexadecimal
  File_Editor_Chars = 1030,      // the same bytes as characters
  File_Editor_Plus = 1036,       // "+": next entry
  File_Editor_Minus = 1037,      // "-": previous entry
  File_Editor_Position = 1038,   // " Bloc 3 sur 12"
  File_Editor_Info = 1039,       // header information
  File_Editor_Save = 1040,       // "Enregistrer"
  File_Editor_Index = 1043,      // the entries of the kind shown
  File_Editor_Records = 1044,    // "Blocs de données"
  File_Editor_Files = 1045,      // "Fichiers finaux"
};

enum : uint8_t {
  Tools_Editor_Source_Tape = 0,  // TapeSegmentTable and TapeFileTable
  Tools_Editor_Source_Disk = 1,  // Tools_Disk_File_Table
};

extern uint8_t Tools_Editor_Source;
extern host::Window Tools_Editor_Dialog;  // 0 when closed
// Leading non-empty records of the segment table, and leading files of the file table
// (tape) or leading entries of the disk file table with data (disk), counted on opening;
// both 0 once the dialog has closed.
extern uint16_t Tools_Editor_Record_Count;
extern uint16_t Tools_Editor_File_Count;
extern uint16_t Tools_Editor_Current;      // entry shown, from 1
extern uint16_t Tools_Editor_Entry_Count;  // entries of the kind shown: the bound of "+"

// Rebuilds the index for the kind shown: "Bloc r : NAME (ENTETE)" or "(DATA)" for each
// record, or the name of each file.
void Tools_Editor_Fill_Index();
// Shows entry n (from 1) of the kind shown: the position text, the information and the
// columns. An entry outside the table shows nothing.
void Tools_Editor_Show_Item(uint16_t entry);
// The information of tape entry n (record or file) or of disk file n into 1039; empty when
// no header goes with the entry.
void Tools_Editor_Tape_File_Info(uint16_t entry);
void Tools_Editor_Disk_File_Info(uint16_t entry);

// The columns' texts for the bytes from `start` to `size`: one line for each start offset
// start, start + 16, ... not above the size (a size that is a multiple of 16 ends with an
// empty line), each ending "\r\n". Offsets are 4 upper-case hexadecimal digits (more past
// FFFF); bytes two digits and a blank; characters one a byte, "." below 32, for 0xAD and
// for the codes that have no visible character (0x7F and the unassigned ones of 0x80-0x9F);
// the other bytes above 0x7F as the Windows-1252 characters they are on the CPC's host.
std::string Tools_Editor_Address_Column(uint32_t start, uint32_t size);
std::string Tools_Editor_Hex_Column(uint32_t start, uint32_t size, const uint8_t* data);
std::string Tools_Editor_ASCII_Column(uint32_t start, uint32_t size, const uint8_t* data);
// The column texts put into the open dialog's controls (and "\r\n" per line into 1031).
void Tools_Editor_Show_Address_Column(uint32_t start, uint32_t size);
void Tools_Editor_Show_Hex_Column(uint32_t start, uint32_t size, const uint8_t* data);
void Tools_Editor_Show_ASCII_Column(uint32_t start, uint32_t size, const uint8_t* data);

void DBox_File_Editor(const host::Event& event);
// Sets the source (0 tape tables, 1 disk file table) and runs the dialog modally on the UI
// thread. Closing it releases the tape tables (records and files), whatever the source:
// their entries are empty afterwards, so no other tool offers them again. 2 when closed,
// -1 when the layout is missing.
int Tools_File_Editor_Dialog(host::Window owner, uint8_t source);
