// Writing a drive's disk back to a host file: the core rebuilds the image from the
// drive's tracks (DSK, extended DSK or HFE; IPF images are read only) and the bytes go
// through a temporary file renamed over the target, so a failure leaves the old file
// whole. Uses the core and the host's file services only: the desktop program and
// cpc-run write disks through the same code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "host/files.h"

// The name a ".Backup." copy is written to: the file name cut at its last "." and
// rebuilt as base + ".Backup." + extension (disc.dsk -> disc.Backup.dsk). A "." in a
// folder name does not count; a name without one gets ".Backup." at its end.
std::filesystem::path File_Backup_Name(const std::string& path);

enum class Disk_Write_Result : uint8_t {
  Written,
  No_Disk,         // the drive holds no image
  Unknown_Format,  // neither DSK nor HFE (an IPF image among others)
  Rebuild_Failed,  // the core could not store a changed track
  Write_Failed,    // the file could not be created or written: *why says why
};

// Rebuilds the image of drive 0 or 1 and writes it whole to `target`. The core's write
// state is left alone: the caller clears it once the file is safe. The core's image is
// rebuilt in place (and may grow, which replaces it): callers keeping a pointer to it
// take it again afterwards. Call with the machine held.
Disk_Write_Result Disk_Write_Back(uint32_t drive, const std::filesystem::path& target, std::string* why = nullptr,
                                  uint32_t* bytes_written = nullptr);

// A disk file as the program last read or wrote it: its stamp and a digest of its bytes.
// Before a disk is written back over its file, the file is looked at again: another
// program may have written it or put another file in its place meanwhile.
struct Disk_File_Seen {
  host::File_Stamp stamp;
  uint64_t digest = 0;
};
// The file as it is now (an absent file is seen as absent).
Disk_File_Seen Disk_File_Look(const std::filesystem::path& path);
// The file as it was read: the stamp of the open file the bytes came from and the
// digest of those bytes. A change made after the read is then a change, whenever it came.
Disk_File_Seen Disk_File_Seen_Of(const host::File_Stamp& stamp, const uint8_t* bytes, uint64_t size);
// True when the file is no longer the one seen: written with other bytes, replaced,
// removed, or created where there was none. A file only touched, its bytes the same,
// is still the one seen.
bool Disk_File_Changed(const Disk_File_Seen& seen, const std::filesystem::path& path);
