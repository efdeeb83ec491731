// The configuration file read at start-up: the live settings filled from its keys, then
// the ROMs, cartridge, upper ROMs, disks and tape it names loaded, and the rewind ring it
// asks for made. The keys and the writing are config.h's; this part stands above the
// loaders it calls.
#pragma once

#include <cstdint>

// Fills the live settings from the file and loads the ROMs, cartridge, upper ROMs, disks
// and tape it names; a missing file gives the defaults and the 6128 English ROMs.
// Returns 1.
int32_t Config_Read_File();
