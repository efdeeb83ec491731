// A drive's disk written back to its host file (at eject, at exit, before another
// disk takes the drive), with a ".Backup." copy instead when BACKUP_FLOPPY_A/B ask for it.
// A disk that came with a snapshot has no file: the user is asked where it goes.
#pragma once

#include <cstdint>
#include <filesystem>

// The file drive 0 or 1 is written to: its path, or the ".Backup." name beside it.
std::filesystem::path File_Disk_Target(uint32_t drive);

// Drive 0 or 1 holds a disk no file stands behind (it came with a snapshot).
bool File_Disk_Has_No_File(uint32_t drive);

// The other drive when it holds `path` (the same file, by any name), else -1.
int File_Drive_Holding(const std::filesystem::path& path, uint32_t drive);

// True, with a console line and a box naming the other drive, when that drive holds
// `path`: one file in both drives would be written back twice, the second over the first.
bool File_Refuse_Held_Disk(const std::filesystem::path& path, uint32_t drive);

// Rebuilds the drive's DSK or HFE image and writes it to its target through a temporary
// file. 1 written: the core's write state is cleared. 0 otherwise, with a bold red
// console line (and an error box when `box`): an IPF or unknown image, a track that
// cannot be stored, or a file that cannot be written, which leaves the old file as it
// was and the drive's write state set, so that a later save can still keep the changes.
// A disk without a file is written where the user chooses (0 when the user declines).
int File_Save_Disk_Image(uint32_t drive, bool box = true);

// Asks where the disk of drive 0 or 1 is to be written; empty when cancelled.
std::filesystem::path File_Ask_Disk_Name(uint32_t drive);

// Writes the drive's disk to `path` itself (no ".Backup." name), which then becomes the
// drive's file. A file the other drive holds is refused.
int File_Save_Disk_Image_As(uint32_t drive, const std::filesystem::path& path, bool box = true);

// Before the disk leaves drive 0 or 1 (eject, another disk, a blank one, a snapshot that
// brings its own): changes not yet written are written now; when that fails the user is
// asked whether to let them go. 1 when the drive may be emptied, 0 when the disk and its
// changes stay.
int File_Release_Written_Disk(uint32_t drive);

// Before the program ends: each changed disk is written; one that cannot be is offered
// again, under another name, or let go. 0 when the user goes back (the program goes on).
int File_Write_Disks_Before_Exit();
