// New, empty media: a blank formatted disk (DSK or HFE, by the chosen name's extension)
// in drive A or B, and a blank tape in the deck. The file is chosen with the save dialog;
// the core builds the empty image in memory, and the image writers make the file later
// (the disk at eject or exit, the tape after a recording).
#pragma once

#include <cstdint>

// 1 created and named in the configuration (FILE_FLOPPY_A/B). 0 when the dialog is
// cancelled (the drive keeps its disk and path), the name ends neither in .dsk nor in
// .hfe (letter case ignored), the disk in the drive keeps changes that could not be
// written, or the core refuses (console line and box).
int File_Create_Blank_Disk(uint32_t drive);

// 1 when the deck holds a blank tape named by the chosen file (FILE_TAPE). 0 when the
// dialog is cancelled, a recording on the tape in the deck could not be written and
// stays, or the core refuses (console line and box; the deck keeps what the core holds).
int File_Create_Blank_Tape();
