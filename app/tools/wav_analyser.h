// The WAV analyser (template 137): a sound recording of a CPC tape, loaded from a file or
// taken from a CDT image rendered in memory, shown as its characteristics, a waveform and
// a dump of its samples kept at the same place; played through the shell's WAV voice with
// the live decoder following it; decoded whole on a worker thread into the tools' tape
// tables (progress bar, then the file editor on them); and a rendered image saved as a
// .wav file.
//
// Positions: the play position (WAV_Play_Position) and the waveform's scroll bar count
// frames; the dump and the offset field count bytes of the samples. The decoders read
// one byte per sample, as the tape codec does.
//
// Threads: the playback follower, the live decoder and the whole-file decoder only post
// to the user-interface thread, which alone touches the dialog. Every one of them is
// stopped by its flag and joined before the samples or the tape tables it reads are
// replaced or released.
#pragma once

#include <cstdint>
#include <string>

#include "app/base/alloc.h"
#include "app/sound/wav_voice.h"
#include "core/Core.h"
#include "host/ui.h"

enum : int {
  WAV_Analyser_Dialog_Id = 137,
  WAV_Analyser_Hex = 1011,          // dump of 17 lines
  WAV_Analyser_Load = 1012,         // "Charger"
  WAV_Analyser_Info = 1013,         // characteristics
  WAV_Analyser_Path = 1014,         // the file's path or the in-memory text
  WAV_Analyser_Status = 1015,       // status line of the decoders
  WAV_Analyser_Wave = 1016,         // waveform panel
  WAV_Analyser_Play = 1017,
  WAV_Analyser_Stop = 1018,
  WAV_Analyser_Forward = 1019,
  WAV_Analyser_Period_Up = 1020,    // "+"
  WAV_Analyser_Period_Down = 1021,  // "-"
  WAV_Analyser_Wave_Scroll = 1022,  // one step = one frame
  WAV_Analyser_Hex_Scroll = 1023,   // one step = 16 bytes
  WAV_Analyser_Analyse = 1024,      // "ANALYSE"
  WAV_Analyser_Offset = 1025,       // hexadecimal offset, Return jumps there
  WAV_Analyser_Rewind = 1026,
  WAV_Analyser_Edit = 1029,         // "EDITER"
  WAV_Analyser_Progress = 1034,
  WAV_Analyser_Save = 1064,         // "Sauvegarder"
};

constexpr MemCategory Tools_WAV_Category = 0;  // "Fichier WAV"
constexpr uint32_t Tools_WAV_Dump_Lines = 17;
// How long closing, a load or a new decoding waits for each worker to see its flag.
constexpr uint32_t Tools_WAV_Join_Ms = 5000;
inline const char* const Tools_WAV_Memory_Text = "Enregistrement WAV en mémoire (conversion fichier CDT => WAV)";

extern host::Window Tools_WAV_Dialog;
// The whole WAV image (tracked, category 0) and its size; null when nothing is loaded.
extern uint8_t* Tools_WAV_Buffer;
extern uint32_t Tools_WAV_Buffer_Size;
// The image's sound as the voice reads it: "fmt " and "data" chunks, the data bounded by
// the file in whole frames.
extern Wav_Sound Tools_WAV_Format;
// First byte of the samples; null when nothing is loaded.
extern const uint8_t* Tools_WAV_Data;
// Byte offset of the first dump line.
extern uint32_t Tools_WAV_Hex_Offset;
// Milliseconds the waveform spans: 20 after a load, 1 to 65,535.
extern uint16_t Tools_WAV_Period;

// The characteristics text of a file, from its size and the core's verdict on it: file
// size, data size (the samples taken), format (PCM or float), channels, rate, byte rate,
// block alignment and bits per sample, in two columns. They are the file's own, also when
// the analyser works on the deck's samples made from it.
std::string Tools_WAV_Characteristics(uint32_t file_size, const TapeWavVerdict& file);
// The status line's gist of what the header made the deck do: a stream's or a cut
// recording's sizes passed over, a conversion; "" for a file taken as it stands. The
// console gets the full lines.
std::string Tools_WAV_Header_Status(const TapeWavVerdict& file);
// Sets the dialog up over Tools_WAV_Buffer, which holds the file described by `file_size`
// and `file` or the deck's samples made from it: 1 when it holds a sound the analyser
// reads, the file's lines (a mended header, a conversion) on the console and the status
// line; else 0 (console and status line) with the dialog as it was.
int Tools_WAV_Load_File(uint32_t file_size, const TapeWavVerdict& file);
// 17 lines of 16 bytes of the samples from `offset` (fewer at the end) into the dump;
// the dump's scroll bar follows. Nothing without samples.
void Tools_WAV_Show_Hex(uint32_t offset);
// The waveform from byte `offset` of the samples, its scroll bar at the frame there.
void Tools_WAV_Scroll_To(uint32_t offset);
void Tools_WAV_Set_Status(const std::string& text);
void Tools_WAV_Progress_Set(uint32_t position);
// Ends playback's threads and any whole-file decoding (by their flags) and waits for
// each; false when one of them did not end in time (its buffers must then be kept).
bool Tools_WAV_Stop_Threads();
// Whether the whole-file decoding runs.
bool Tools_WAV_Analysis_Running();
void Tools_WAV_Free_Buffer();
// The whole-file decoder's body: the samples into the tape tables, the progress posted.
void Thread_Analyse_Rapide_Son_WAV(const std::atomic<bool>& stop);

void DBox_WAV_Analyser(const host::Event& event);
// Runs the analyser modally on the UI thread. With an image (a WAV rendered from a CDT)
// the analyser works on its own copy and leaves the caller's alone; "Sauvegarder" is
// then offered. 2 when closed, -1 when the layout is missing.
int Tools_WAV_Analyser_Dialog(host::Window owner, const uint8_t* cdt_image = nullptr, uint32_t cdt_image_size = 0);
