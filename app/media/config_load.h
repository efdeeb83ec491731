// The configuration file read at start-up: the live settings filled from its keys, then
// the ROMs, cartridge, upper ROMs, disks and tape it names loaded, and the rewind ring it
// asks for made. The keys and the writing are config.h's; this part stands above the
// loaders it calls.
#pragma once

#include <cstdint>

// The largest configuration file read: the program writes at most about 1 MB (every
// upper-ROM slot and every medium named by a path of the longest the system allows).
constexpr uint64_t Config_File_Largest = 4u << 20;

// Fills the live settings from the file and loads the ROMs, cartridge, upper ROMs, disks
// and tape it names; a missing file gives the defaults and the 6128 English ROMs, and so
// does one that is not a regular file or is larger than Config_File_Largest (refused
// unread, with a line).
// Returns 1.
int32_t Config_Read_File();
