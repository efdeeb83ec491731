// The PSG bench's pictures: one oscilloscope per generator voice over the voice's sound
// ring, and the envelope panel showing the shape chosen by register 13. They draw into
// the graph panel sets (graph_panels.h) made by the bench; a set not made draws nothing.
#pragma once

#include <cstdint>
#include <string>

#include "app/sound/wav_voice.h"
#include "host/ui.h"

// One envelope shape as the panel draws it: the ramp from StartLevel to EndLevel, then
// either again (Repeat), back the other way (Repeat without JumpBack), or held.
struct EnvelopeShapeRow {
  uint16_t StartLevel;
  uint16_t EndLevel;
  int16_t Direction;  // +1 rising, -1 falling
  uint32_t Repeat;    // 1: the ramp goes on after the first
  uint32_t JumpBack;  // 1: after each ramp the level jumps back to StartLevel
};
// By the value of register 13.
extern const EnvelopeShapeRow PSG_Envelope_Shape_Table[16];

// How a scope reads its samples: bits 8 (unsigned, 127 on the axis) or 16 (signed,
// little-endian), frames `block_align` bytes apart, from byte `first`, `points` points,
// none at or past byte `limit`.
struct Scope_Samples {
  const uint8_t* data = nullptr;
  uint32_t bits = 16, block_align = 4, first = 0, points = 0, limit = 0;
  uint32_t x_steps = 0;  // point i at x = i * width / x_steps (0: the point count)
};
// Black, the axis, ten tick marks, the curve and the caption at the bottom.
host::Display_List Scope_Picture(float width, float height, const Scope_Samples& s, const std::string& caption,
                                 host::Color axis, host::Color text, const host::Font& font);

// "VOIE A - INACTIVE", "VOIE A - ACTIVE - Tone Frq : 220 Hz", "... Noice Frq : ...",
// "... Tone & Noice MIXED", from the generator's registers (read under the bench's lock).
std::string PSG_Voice_Caption(uint32_t voice);
// Voice 0..2 from a copy of its 16-bit stereo ring of `bytes` bytes: the first half of
// the ring's frames, voice C from the right channel in stereo.
void Video_Draw_PSG_Voices(uint32_t voice, const uint8_t* ring, uint32_t bytes, uint8_t sound_output);

// The WAV analyser's view: `window` milliseconds (0 taken as 1) of the first channel from
// frame `offset` of the sound's data, the curve ending with the data. Caption "Période 20
// ms Fréquence 50 Hz   Offset   #1F40" (the offset in frames, hexadecimal).
void Video_Draw_WAV_Graph(const uint8_t* file, const Wav_Sound& sound, uint32_t offset, uint16_t window);

// "INACTIVE" when no voice takes its level from the envelope, else "Shape: 10 -
// Période: 256 ms" (one ramp of the envelope period, in whole milliseconds).
std::string PSG_Envelope_Caption();
host::Display_List Envelope_Picture(float width, float height, const EnvelopeShapeRow& shape,
                                    const std::string& caption, host::Color axis, host::Color text,
                                    const host::Font& font);
void Video_Draw_PSG_Envelope(const EnvelopeShapeRow& shape);
