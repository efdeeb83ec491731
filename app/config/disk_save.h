// A drive's disk written back to its file on the host (at eject, at exit, before another
// disk takes the drive), with a ".Backup." copy instead when BACKUP_FLOPPY_A/B ask for it.
#pragma once

#include <cstdint>
#include <filesystem>

// The file drive 0 or 1 is written to: its path, or the ".Backup." name beside it.
std::filesystem::path File_Disk_Target(uint32_t drive);

// Rebuilds the drive's DSK or HFE image and writes it to its target through a temporary
// file. 1 written: the core's write state is cleared. 0 otherwise, with a bold red
// console line (and an error box when `box`): an IPF or unknown image, a track that
// cannot be stored, or a file that cannot be written, which leaves the old file as it
// was and the drive's write state set, so that a later save can still keep the changes.
int File_Save_Disk_Image(uint32_t drive, bool box = true);

// Before the disk leaves drive 0 or 1 (eject, another disk, a blank one): changes not yet
// written are written now; when that fails the user is asked whether to let them go.
// 1 when the drive may be emptied, 0 when the disk and its changes stay.
int File_Release_Written_Disk(uint32_t drive);
