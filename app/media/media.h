// The media loaders: a host file becomes a ROM image, an upper ROM, an AMSDOS binary in
// RAM, a cartridge, a disk in drive A or B, a snapshot or a tape in the deck. Each reads
// the whole file into a tracked buffer, lets the core check and take it, copies what the
// core reports into the front end's state and, for disks and tapes, rewrites the
// configuration file. Failures give a console line and an error box ("Erreur").
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/machine/file_watch.h"
#include "app/machine/tape_transport.h"
#include "app/media/sniff.h"
#include "host/files.h"
#include "host/ui.h"

struct BinaryFileInfo;

constexpr uint32_t Rom_Image_Size = 16384;
constexpr uint32_t Rom_File_With_Header_Size = 16512;

extern uint8_t Rom_System_Buffer[Rom_Image_Size];
extern uint8_t Rom_Basic_Buffer[Rom_Image_Size];
extern uint8_t Rom_External_Buffer[Rom_Image_Size];
extern uint32_t Rom_System_Loaded;
extern uint32_t Rom_Basic_Loaded;

extern WavHeaderSummary Tape_Image_Format;
extern uint32_t Tape_Save_Pending;
// 1 while the tape in the deck is a blank one made here: it has no original file to keep,
// so its recording goes to the name chosen for it even with the backup setting on.
extern uint32_t Tape_From_Blank;

extern uint8_t* Snapshot_File_Buffer;

// Last folder used per kind of medium; empty until first set.
extern std::filesystem::path Path_Last_Disk_Folder;
extern std::filesystem::path Path_Last_Snapshot_Folder;
extern std::filesystem::path Path_Last_Tape_Folder;
extern std::filesystem::path Path_Last_CPR_Folder;
extern std::filesystem::path Path_Last_File_Folder;

// The longest file name the core's records keep whole (UTF-16 units); longer paths are
// refused rather than cut.
constexpr size_t Media_Path_Maximum = 500;

// The folder part of a path: the text before its last separator, or the whole path.
std::filesystem::path App_Folder_Of(const std::filesystem::path& path);

// Whether a ROM file longer than 16,384 bytes, other than one of 16,512 with its header,
// is taken (its first 16,384 bytes) or refused (the control panel's slots).
enum class Rom_Longer : uint8_t { First_16K, Refused };
// Reads a ROM image into `image` by Rom_Read_Image's rule; a file of any length but
// 16,384 bytes gives a line saying its size and what was taken of it. A file that cannot
// be opened or read, is empty or is of another kind (named) gives its line and box
// (owned by `owner`, the main window when 0); a longer file `longer` refuses is said by
// the caller. `image` is then untouched, and *why (when given) says what refused it
// (Too_Large: a longer file refused; Not_Its_Kind: a file of another kind).
int Read_Rom_Image(const std::filesystem::path& path, uint8_t* image, host::Window owner = 0,
                   host::Open_Refusal* why = nullptr, Rom_Longer longer = Rom_Longer::First_16K);

int File_Load_System_ROM(const std::filesystem::path& path);
int File_Load_Basic_ROM(const std::filesystem::path& path);
int File_Load_External_ROM(const std::filesystem::path& path, uint8_t slot);
// Empty path: 0 at once.
int File_Load_Binary(const std::filesystem::path& path, BinaryFileInfo* info);
// mode 0 asks with the open dialog; `loaded` (optional) receives the file loaded. A
// cartridge loaded empties upper slot 7 and counts as the system and BASIC ROMs.
int File_Load_Cartridge(int mode, std::filesystem::path path, uint16_t flag, std::filesystem::path* loaded = nullptr);
void File_Unload_Cartridge();
// path_given 0 asks with the open dialog.
int File_Load_Disk(uint32_t drive, int path_given, std::filesystem::path path);
// The drive's own file again, rewritten by another program; changes the machine made that
// are not written yet are dropped only when the user says so.
int File_Reload_Disk(uint32_t drive);
// mode 0 asks; 1 re-initialises the machine first; other values use the path as given.
int File_Load_Snapshot(int mode, std::filesystem::path path);
// Empty path asks.
int File_Load_Tape(std::filesystem::path path);
// How far File_Check_Disk_Image got: the file read, not opened or not read, or refused
// unread (not a regular file, or larger than any kind; its line and box already given).
enum class File_Check_Outcome : uint8_t { Read, Unreadable, Refused };
// The core's verdict on a file: 1 DSK, 2 HFE, 3 IPF, 4 WAV, 5 CDT, 6 SNA, 7 BIN, 8 CPR,
// 0 other or unreadable (*outcome, when given, tells which).
int File_Check_Disk_Image(const std::filesystem::path& path, File_Check_Outcome* outcome = nullptr);
// The largest disk image file of any format the drives take.
uint64_t File_Largest_Disk();
// Why the last ROM, disk or tape load refused its file (the file not found, not to be
// read, a folder, of another kind, ...), a short French text the loader has said on the
// console and in its box; empty after a load that was done or given up by the user. A
// script's stop on that load gives it too.
const std::string& File_Load_Refusal();

// Before the machine or the program stops, and before a medium is replaced: the changed
// media go back to their files. A tape being recorded is stopped (as STOP would) and
// written back; a recording whose write failed earlier is tried again.
void Emu_Save_Media_On_Exit();
// A tape being recorded stops (as STOP would): its recording waits to be written
// (Tape_Save_Pending). Nothing when REC is not engaged.
void Emu_End_Tape_Recording();
// The deck's front end after a recording that ended: its sound, PLAY and REC let go on
// the toolbar. The recording itself is the caller's.
void Emu_Show_Tape_Stopped();

// Points the main window's media services (the write-backs above) at their routines.
void Media_Install_Window_Services();
