// Sound: voices that play caller-owned sample buffers (looping rings or one-shot
// clips) at their own rate through a mixer into the one output device. Samples are
// never copied ahead: the mixer reads the caller's memory as it plays, so a ring that
// the caller keeps writing half a ring ahead of the play position plays without a gap.
#pragma once

#include <cstdint>

namespace host {

enum class Filter_Type : uint8_t { None, Low_Pass, High_Pass };
struct Filter {
  Filter_Type type = Filter_Type::None;
  float cutoff_hz = 0;
  float one_over_q = 1;  // low-pass damping (1: no resonance peak)
};

// A group of voices mixed together through its own filter and volume.
using Audio_Bus = int;
// A voice over a buffer of frames.
using Voice = int;

struct Voice_Desc {
  const void* data = nullptr;  // the caller's buffer; it must outlive the voice
  uint32_t bytes = 0;
  uint32_t rate = 0;           // frames per second
  uint8_t channels = 1;        // 1 or 2
  uint8_t bits = 16;           // 16: signed little-endian; 8: unsigned, 128 silent
  bool loop = false;           // loop over the whole buffer for ever
  uint32_t play_begin = 0;     // first frame (one-shot voices)
  uint32_t play_length = 0;    // frames to play, 0 = to the end
  Audio_Bus bus = 0;           // 0: straight to the output
};

// Opens the output device (SDL's dummy driver counts). False when there is none; the
// voices then still exist and count nothing.
bool Audio_Open();
void Audio_Close();
bool Audio_Is_Open();
uint32_t Audio_Device_Rate();
uint32_t Audio_Device_Buffer_Frames();
// Output frames mixed since the program started (the device's clock).
uint64_t Audio_Frames_Mixed();

Audio_Bus Audio_Bus_Create(Filter filter);
void Audio_Bus_Destroy(Audio_Bus bus);
void Audio_Bus_Set_Volume(Audio_Bus bus, float volume);

// Voices are created stopped at volume 1. 0 on a bad description.
Voice Audio_Voice_Create(const Voice_Desc& desc);
void Audio_Voice_Destroy(Voice voice);
void Audio_Voice_Start(Voice voice);
void Audio_Voice_Stop(Voice voice);
void Audio_Voice_Set_Volume(Voice voice, float volume);
void Audio_Voice_Set_Filter(Voice voice, Filter filter);
// Plays the voice `ratio` times its own rate (1: as described). A ring's writer steers
// it by a fraction of a percent to follow the device's clock.
void Audio_Voice_Set_Ratio(Voice voice, double ratio);
// Frames played since the voice was created, across loops.
uint64_t Audio_Voice_Played(Voice voice);
// False once a one-shot voice has played its last frame.
bool Audio_Voice_Queued(Voice voice);
bool Audio_Voice_Exists(Voice voice);

}  // namespace host
