// The rewind ring: while the machine runs, its whole state is kept every FRQ_TIMELAPSE
// frames in a ring of TIMELAPSE_MAX_SNAPSHOT captures; while it is paused the user steps
// back and forth through them, and resuming carries on from the capture shown.
//
// A capture is the core's internal-data image, written by the emulation thread at its
// next instruction end, and the picture finished at that moment. A worker compresses
// it (Zstandard) in pieces of the size they need, a piece equal to the same piece of the
// capture before shared with it rather than packed again, so the presenting thread only
// asks for the image and copies the picture. A slot can be restored only once its block is
// written; the captures newer than the one a resume starts from are dropped.
#pragma once

#include <cstdint>
#include <vector>

// Slot of the newest capture, slot shown while stepping, and 1 once the index has gone
// round the ring. Written under the ring's lock; tests may set them directly.
extern uint16_t Timelapse_Index;
extern uint16_t Timelapse_View_Index;
extern uint32_t Timelapse_Wrapped;

// Frees the ring and makes an empty one of `slots` slots (its table is a tracked block of
// category 16). 1 on success; 0, with rewinding switched off and a console line, when no
// ring can be had (0 slots). A control panel calls it only when a rewind setting changed.
int Emu_Timelapse_Alloc_Ring(uint16_t slots);
// Frees the ring, its captures and the compressing worker (at exit).
void Emu_Timelapse_Free_Ring();
uint16_t Timelapse_Slot_Count();
// Empties the ring: the captures no longer match the machine (media loaded, machine
// initialised). The first capture after it goes to slot 1.
void Timelapse_Reset_Indices();

// The presenting thread, after each frame: counts frames and every FRQ_TIMELAPSE-th asks
// the core for a capture, unless paused or ACTIVE_TIMELAPSE is 0. Also hands a capture the
// core has written to the worker.
void Emu_Timelapse_Frame();
// The emulation resumes from the capture in view: it becomes the newest, and the newer
// ones are dropped.
void Emu_Timelapse_Resume();
// One step towards the newest or the oldest capture while paused: the machine and its
// picture become those of the capture. On another thread than the UI thread the step is
// posted to it. A step past the end, or over slots not written yet, goes no further.
void Emu_Timelapse_Step_Forward();
void Emu_Timelapse_Step_Back();

// Seconds between the capture in view and the newest (0 when they are the same).
double Timelapse_Seconds_Back();
bool Timelapse_Slot_Valid(uint16_t slot);
// Waits until every capture the core has written is compressed into its slot; false
// after the time-out. (A capture the core has not written yet is not waited for.)
bool Emu_Timelapse_Settle(uint32_t timeout_ms);
// The image and picture a slot holds, decompressed; false for a slot not written.
bool Timelapse_Slot_Content(uint16_t slot, std::vector<uint8_t>& image, std::vector<uint8_t>& frame);
// Bytes the compressed captures take, each shared piece once.
uint64_t Timelapse_Packed_Bytes();
