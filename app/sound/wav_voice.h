// Playing a WAV file from a chosen frame (the WAV analyser's voice), and the follower
// thread that reports the play position while it plays. The file's sound is found by
// its "fmt " and "data" chunks, walked as the deck walks them; positions are counted in frames.
//
// The voice lives under one lock: the follower reads it while the user interface may stop
// and forget it, so it never reads a voice being freed, nor a stale one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// The sound of a WAV file as the voice plays it.
struct Wav_Sound {
  uint16_t format = 0;  // as the file says; played as integer PCM whatever it is
  uint16_t channels = 0, bits = 0, block_align = 0;
  uint32_t rate = 0, byte_rate = 0;
  size_t data_offset = 0;  // of the first sample in the file
  uint32_t data_bytes = 0;  // whole frames only, within the file
  uint32_t frames = 0;
};
// Reads the header through the core's chunk walk (the deck's); false, with the reason,
// for anything the voice cannot play: not RIFF/WAVE, no "fmt " or "data" chunk, a block
// align of 0 or one that does not fit the channels and bits, bits other than 8 and 16,
// one or two channels only, a rate of 0. A file written to a pipe or cut short plays the
// whole frames it holds; `said` (optional) then receives the core's line about its header
// ("" when the header agrees with the file).
bool Wav_Parse(const uint8_t* file, size_t size, Wav_Sound& out, std::string* why, std::string* said = nullptr);

// The analyser's play position (frames from the start of the data) and its playing flag
// (WAV_Playing, shared with the tape codec's live decoder).
extern std::atomic<uint32_t> WAV_Play_Position;

// Prepares the voice over the file's data, queued from frame `start` to the end; the
// file must outlive the voice. Stopped: Audio_Start_PCM_Voice plays it. 1 on success,
// 0 after a console line (the file refused, no sound device, start past the end).
int Audio_Play_WAV_Buffer(const uint8_t* file, size_t size, uint32_t start);
// Starts the prepared voice; false when there is none.
bool Audio_Start_PCM_Voice();
// Stops and forgets the voice (nothing without one).
void Audio_Stop_PCM_Voice();
// A voice exists (prepared or playing).
bool Audio_PCM_Voice_Exists();
// Frames the voice has played (0 without one).
uint64_t Audio_PCM_Voice_Played();

// Where the follower reports the position (frames) while the voice still has frames to
// play; from the follower's thread. Null reports nothing.
extern void (*WAV_Follow_Report)(uint32_t position);
// Passes per second of the follower.
constexpr uint32_t WAV_Follow_Rate = 60;
// The follower: while WAV_Playing is 1 (and no stop is asked), reports the position about
// sixty times a second. At its end it adds the frames the voice played to
// WAV_Play_Position, so the next play goes on from there.
void Thread_Lecture_Son_WAV(const std::atomic<bool>& stop);
