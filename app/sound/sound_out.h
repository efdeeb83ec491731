// Sound output: the core's four sound-generator rings (voices A, B, C and the mix) and
// its tape ring play in place as looping voices of the host mixer. The front end copies
// no sample; it only keeps the core's write cursors half a ring away from the play
// positions whenever the two sides may have drifted apart.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "host/host.h"

constexpr uint32_t Audio_PSG_Default_Ring_Size = 65536;
constexpr uint32_t Audio_Tape_Default_Ring_Size = 4096;
constexpr uint32_t Audio_Tape_Rate = 62500;
constexpr float Audio_Tape_Voice_Volume = 0.2f;

// The rings and the core's write cursors, taken from the core at its initialisation.
extern uint8_t* Audio_PSG_Rings[4];
extern uint32_t Audio_PSG_Ring_Size;
extern uint8_t* Audio_Tape_Ring;
extern uint32_t Audio_Tape_Ring_Size;
extern uint32_t* Audio_PSG_Cursors[4];
extern std::atomic<uint32_t>* Audio_Tape_Cursor;

// The voices (0 while absent): A, B, C, mix; the tape voice.
extern host::Voice Audio_PSG_Voices[4];
extern host::Audio_Bus Audio_PSG_Submix;
extern host::Voice Audio_Tape_Voice;

// The core's write cursor for a voice that has played `played` frames: half of the
// 65,536-byte ring away from the play position.
uint32_t Audio_PSG_Cursor_For(uint64_t played);
// The tape cursor: half of the 4,096-byte ring away.
uint32_t Audio_Tape_Cursor_For(uint64_t played);
// Volumes of A, B, C and the mix for the volume v: the separate voices, B a little
// lower, when VOICE_MIX is 0; the mix ring alone when it is 1.
std::array<float, 4> Audio_Voice_Volumes(float v, uint8_t voice_mix);

// The steps of building the sound voices, in order; a test may make one of them fail.
enum class Audio_Step : uint8_t {
  Engine, Master, Submix, Submix_Filter, Ring_Alloc, Source_Voice, Routing, Submit, Source_Filter,
  Tape_Engine, Tape_Master, Tape_Voice, Tape_Ring_Alloc, Tape_Submit,
};
// Returns the failure code (negative) to report for the step, 0 to let it run.
using Audio_Fault_Hook = int32_t (*)(Audio_Step step, int voice);
extern Audio_Fault_Hook Audio_Fault;

// Builds the sound-generator voices over the rings and starts them; 1 on success, 0
// after a failure already reported (console line and box owned by `owner`).
int32_t Initialisation_Ressource_Audio(host::Window owner);
// Stops and forgets the tape voice and the four voices; the rings stay the core's.
void Audio_Release_PSG_Engine();
// The volume table, then the four cursors placed again.
void Audio_Set_Volume(float v);
// Places the core's write cursor of voice 0..3 (nothing without the voice). While an
// emulation thread runs, the placement is handed to it and made between two slices,
// so that the cursor has one writer.
void Audio_Sync_PSG_Write_Cursor(uint16_t voice);
// A new stopped tape voice over the tape ring (filled with silence), at volume 0.2.
void Audio_Init_Tape_Voice();
void Audio_Stop_Tape_Voice();
void Audio_Sync_Tape_Write_Cursor();
// The tape voice's volume (0 or 0.2), when it exists.
void Audio_Set_Tape_Volume(float volume);
// The tape voice started from the PLAY command, with its cursor placed.
void Audio_Start_Tape_Voice();

// Cursor placements asked for while the emulation thread runs: the thread takes them
// between slices (one flag test per slice).
extern std::atomic<uint32_t> Audio_Cursor_Requests;
extern std::atomic<bool> Audio_Cursors_Deferred;
// Makes the placements asked for; on the emulation thread.
void Audio_Serve_Cursor_Requests();
// Steers the four voices' rates so that the core's write cursors stay half a ring
// ahead of the play positions although the device's clock and the host's differ; a
// cursor is placed again only when its distance leaves a quarter to three quarters of
// the ring. On the emulation thread, every few milliseconds while it runs in real time;
// `seconds` since the previous call.
void Audio_Steer_PSG_Rings(double seconds);
// The ratio last set on voice 0..3.
double Audio_PSG_Ratio(uint16_t voice);
// Cursor placements made because a distance left the band, since the voices were built.
extern std::atomic<uint32_t> Audio_Drift_Replacements;
// Tells the core SOUND_OUTPUT (Setting_Sound_Output): mono, or voices A and C apart on
// the two sides. The generator takes the new sides at its next reset.
void Audio_Set_Stereo_Routing();
// Rings taken here because the core gave none are freed (at exit).
void Audio_Free_Owned_Rings();
