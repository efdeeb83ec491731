// A drive's disk written back to its host file (at eject, at exit, before another
// disk takes the drive), with a ".Backup." copy instead when BACKUP_FLOPPY_A/B ask for it.
// A disk that came with a snapshot has no file: the user is asked where it goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "app/media/disk_writer.h"
#include "host/ui.h"

// Set by a tool that runs the program with nobody to answer (cpc-csl): nothing is asked
// about a disk. A disk whose file another program changed is not written over it, and at
// exit a changed disk that cannot be written is let go with a line naming it, its file
// left as it was, and counted.
extern std::atomic<uint32_t> Disk_Save_Unattended;
extern std::atomic<uint32_t> Disk_Save_Not_Written;

// The file of drive 0 or 1 as the program read or last wrote it: taken when a disk is
// loaded from it or a blank one named after it. Before the disk is written back over that
// file, the file is looked at again; when another program changed it, the user chooses
// (Disk_Changed_Dialog) and nothing is written over it without a word.
void File_Disk_Remember(uint32_t drive);
// The same from a load: `seen` is the file as it was read (Disk_File_Seen_Of the bytes
// loaded and the stamp of the file they came from), not as it is by the time the load ends.
void File_Disk_Remember(uint32_t drive, const Disk_File_Seen& seen);

// The dialog of that choice: template 168 in French, 169 in English.
constexpr int Disk_Changed_Dialog_French = 168;
constexpr int Disk_Changed_Dialog_English = 169;
constexpr int Disk_Changed_Text = 1701;
constexpr int Disk_Changed_Overwrite = 1702;
constexpr int Disk_Changed_Save_As = 1703;
constexpr int Disk_Changed_Keep_Other = 1704;
// The question of a file another program changed, for disks and tapes alike: the dialog
// `french` or `english` (by the program's language) shows `text` in its control
// `text_control` and ends on one of the three buttons after it (overwrite, save as, keep
// the other file). Returns the button's id, 0 when it was closed without a choice. From
// any thread (it runs on the UI thread).
int File_Ask_Changed_File(host::Window owner, int french, int english, int text_control, const std::string& text);
// Asks, in the program's language, what becomes of the disk of drive 0 or 1 whose file
// `path` another program changed. Returns the button's id, or another value when the
// dialog was closed without a choice. From any thread (it runs on the UI thread).
int File_Ask_Changed_Disk(host::Window owner, uint32_t drive, const std::filesystem::path& path);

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
// asked whether to let them go. 1 when the drive may be emptied (also when the user kept
// the file another program wrote and let the changes go), 0 when the disk and its changes
// stay.
int File_Release_Written_Disk(uint32_t drive);

// What is asked before the program ends about a medium whose changes could not be
// written (a disk, a recording): try again where the question says, save under another
// name, quit without them, or go back.
struct Exit_Write_Steps {
  std::function<bool()> pending;  // something is still to be written
  // Writes to `to`, or to the medium's own file when `to` is empty; 1 written.
  std::function<int(const std::filesystem::path& to)> write;
  std::function<void()> written;     // after a write that succeeded
  std::function<void()> unattended;  // nobody to ask: says what is not written, lets it go
  std::function<std::string()> question;
  std::function<std::filesystem::path()> ask_name;  // empty when the user chose none
  std::function<void()> discard;
};
// Writes, then asks until the medium is written or let go (1), or the user goes back (0).
// A name chosen by Save As is where every later try writes; no name chosen asks again
// with nothing written in between.
int File_Write_Before_Exit(const Exit_Write_Steps& steps);

// Before the program ends: each changed disk is written; one that cannot be is offered
// again, under another name, or let go. 0 when the user goes back (the program goes on).
int File_Write_Disks_Before_Exit();
