// The PSG bench's display thread: about sixty times a second it copies each voice's sound
// ring (under the bench's lock, so the copy never meets a half-written frame) and redraws
// the three voice scopes from the copies.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint32_t PSG_Display_Rate = 60;  // passes per second

// Runs while `stop` is clear and the bench's run flag is 1.
void Thread_Affichage_Voies_PSG(const std::atomic<bool>& stop);
// SOUND_OUTPUT as the bench last set it (1: voice C is drawn from the right channel).
extern std::atomic<uint8_t> PSG_Display_Sound_Output;
// Passes made since the bench last started the thread (it sets the count to 0 first).
extern std::atomic<uint64_t> PSG_Display_Passes;
