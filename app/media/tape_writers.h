// The tape image writers: a CDT file rendered into a 44,100 Hz 8-bit mono WAV image (the
// CDT analyser's conversion and the tape save dialog), a CDT image built from the tape
// records of a recording, and the write-back of a recorded tape to its file (on eject,
// at exit, and before another tape is loaded while recording).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/media/disk_writer.h"
#include "app/tape_codec/cdt_write.h"
#include "app/tape_codec/tape_tables.h"
#include "host/ui.h"

// The timings measured by the last whole-tape decoding (the WAV analyser's, or the
// writer's own when it reads a recording back); the CDT built from a recording uses them.
extern TurboBlockTimings Tape_Measured_Timings;

// The longest WAV image a conversion builds, in samples (about 6 h 45 min).
constexpr uint64_t File_Convert_Max_Samples = 1ull << 30;

// Renders a CDT file whole: a tracked WAV image (category 6 in mode 1, the tape save
// dialog's; category 0 otherwise) that the caller owns, its size in *image_size. The 44-byte
// header says 44,100 Hz, 8 bits, mono; RIFF size = samples + 36. Null when the file has
// no CDT signature, a block ID is unknown, the tape would be too long or memory runs out.
// The tables of the tools are not touched.
uint8_t* File_Convert_CDT_To_WAV(const uint8_t* bytes, uint32_t length, uint16_t mode, uint32_t* image_size);

// Builds in Tape_CDT_Save_Buffer (size Tape_CDT_Save_Size) a CDT image of the records:
// the CDT header, a 5,000 ms pause block, then for each record that is a good header,
// one turbo block for it and one for the record after it, with the timings given (pause
// 3,000 ms, whole last bytes). 1 built, 0 when memory runs out.
int File_Convert_Recording_To_CDT(const TurboBlockTimings& timings, const Tape_Segment_Table& segments = TapeSegmentTable);

// The file a tape is written back to: FILE_TAPE itself, or with backup on its name cut
// at the last "." and rebuilt as base + ".Backup." + extension (jeu.cdt -> jeu.Backup.cdt).
std::filesystem::path File_Tape_Target(const std::string& file_tape, bool backup);

// The tape's file as the program read it (the bytes loaded and the stamp of the file they
// came from) or last wrote it. Before a recording is written over that file, the file is
// looked at again; when another program changed it, the user chooses (Tape_Changed_Dialog)
// and nothing is written over it without a word.
void File_Tape_Remember(const std::filesystem::path& path, const Disk_File_Seen& seen);

// The dialog of that choice: template 170 in French, 171 in English.
constexpr int Tape_Changed_Dialog_French = 170;
constexpr int Tape_Changed_Dialog_English = 171;
constexpr int Tape_Changed_Text = 1711;
constexpr int Tape_Changed_Overwrite = 1712;
constexpr int Tape_Changed_Save_As = 1713;
constexpr int Tape_Changed_Keep_Other = 1714;
// Asks, in the program's language, what becomes of a recording whose file `path` another
// program changed. Returns the button's id, or another value when the dialog was closed
// without a choice. From any thread (it runs on the UI thread).
int File_Ask_Changed_Tape(host::Window owner, const std::filesystem::path& path);

// Recordings not written because their file had been changed by another program and
// nobody was there to ask (Disk_Save_Unattended): each is let go with a line, and counted.
extern std::atomic<uint32_t> Tape_Save_Not_Written;

// Writes a stopped recording back to FILE_TAPE when Tape_Save_Pending is 1: the deck's
// image whole for a .wav name, a CDT decoded from the recording itself for a .cdt name
// (letter case ignored), through a temporary file renamed over the target. 1 when
// written (the pending flag is then cleared) or when there is nothing to write. 0, with
// a bold red console line and the recording still pending, for any other name, a
// recording with no readable record for a CDT, a failed conversion or a failed write.
// A FILE_TAPE another program changed is written only as the user chooses; 0 when it was
// not written (the recording let go when the user kept the other file). With `box` a
// failed write is also said in a box (STOP: the user is there and sees no console).
int File_Save_Tape_Image(bool box = false);

// Before the tape leaves the deck: a recording still pending is written now; when that
// fails the user is asked whether to let the tape go all the same. 1 when the deck may be
// emptied (nothing pending, written, or given up: the pending flag is then cleared), 0
// when the tape and its recording stay.
int File_Release_Recorded_Tape();

// Before the program ends: a recording still pending is written to its file. One that
// cannot be written is asked about, as the disks are: try again (where the question
// says), save it under another name, or quit without it. With nobody to ask
// (Disk_Save_Unattended) it is let go with a line naming its file, and counted in
// Tape_Save_Not_Written. 1 when the program may end, 0 when the user goes back.
int File_Write_Tape_Before_Exit();
