// The watch of the files loaded into the machine: the last snapshot and the disks of
// drives A and B. When another program rewrites one (a cross-assembler writing a new
// snapshot or disk image), its flag goes up once the file is written and closed, and
// the main window reloads it. One thread watches the folders of all of them at once and
// sleeps while none is watched; it reads the paths under a lock, published by the UI
// thread whenever the loaded files change.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

// The snapshot file loaded last: watched with the disks.
extern std::string Snapshot_Last_File;
// Set when a watched file was rewritten; served on the next focus.
extern std::atomic<uint32_t> Watch_Snapshot_Changed;
extern std::atomic<uint32_t> Watch_Disk_Changed[2];

// Started with a run when AUTOLOAD_UPDATE_FILE is 1 (logged); false, with the box the
// run's start shows, when the thread cannot be made.
bool File_Watch_Start();
// Ends the thread (with the run).
void File_Watch_Stop();
bool File_Watch_Running();
// On the UI thread after a snapshot or disk was loaded or ejected, or AUTOLOAD_UPDATE_FILE
// changed: the paths and the setting are copied for the thread, which watches them anew.
void File_Watch_Update();
// Around the program's own write of a file (begin, then end): the write is not a change
// made by another program, so it raises no flag, while the file is being written nor
// afterwards as long as the file is the one written. From any thread.
void File_Watch_Own_Write(const std::filesystem::path& path, bool begin);
