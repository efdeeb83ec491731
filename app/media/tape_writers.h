// The tape image writers: a CDT file rendered into a 44,100 Hz 8-bit mono WAV image (the
// CDT analyser's conversion and the tape save dialog), a CDT image built from the tape
// records of a recording, and the write-back of a recorded tape to its file (on eject,
// at exit, and before another tape is loaded while recording).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/tape_codec/cdt_write.h"
#include "app/tape_codec/tape_tables.h"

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

// Writes a stopped recording back to FILE_TAPE when Tape_Save_Pending is 1: the deck's
// image whole for a .wav name, a CDT decoded from the recording itself for a .cdt name
// (letter case ignored), through a temporary file renamed over the target. 1 when
// written (the pending flag is then cleared) or when there is nothing to write. 0, with
// a bold red console line and the recording still pending, for any other name, a
// recording with no readable record for a CDT, a failed conversion or a failed write.
int File_Save_Tape_Image();

// Before the tape leaves the deck: a recording still pending is written now; when that
// fails the user is asked whether to let the tape go all the same. 1 when the deck may be
// emptied (nothing pending, written, or given up: the pending flag is then cleared), 0
// when the tape and its recording stay.
int File_Release_Recorded_Tape();
