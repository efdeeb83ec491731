// Saving the machine as a snapshot file (SNA), from the menu, Shift+F4, the script
// runner and the snapshot marker of the emulation.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>

// The snapshot folder + "Snapshot_Brantlow_" ("Snapshot_Brantlow_Debug_" in the debug
// mode) + version + "_" + date + "_" + time + ".sna".
std::filesystem::path Snapshot_Default_Name(std::time_t when, bool debug);

// Writes the machine's snapshot to `path` (empty: the default name) through a temporary
// file renamed over it. With pause_around 1 a running machine is paused for the write
// and resumed after it (a machine already paused stays paused); the caller is then any
// thread but the emulation's. With 0 the caller holds the machine still itself (the
// emulation thread between two instructions). 1 written; 0 with a console line and an
// error box when the snapshot could not be made or the file not written (an old file
// stays as it was).
int Emu_Save_Snapshot(const std::filesystem::path& path, int pause_around);
