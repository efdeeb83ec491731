/*
 * Runs the PSG bench's display loop. Each pass copies the three voice rings under the bench's
 * lock, hands the copies to the scope drawing, and then sleeps until the next tick of the display
 * rate.
 */
#include "app/sound/psg_display.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "app/sound/psg_clock.h"
#include "app/sound/sound_out.h"
#include "app/sound/sound_scopes.h"

std::atomic<uint64_t> PSG_Display_Passes{0};
std::atomic<uint8_t> PSG_Display_Sound_Output{1};

void Thread_Affichage_Voies_PSG(const std::atomic<bool>& stop) {
  const uint32_t bytes = Audio_PSG_Ring_Size != 0 ? Audio_PSG_Ring_Size : Audio_PSG_Default_Ring_Size;
  std::vector<uint8_t> copy(bytes);
  const auto period = std::chrono::nanoseconds(1000000000 / PSG_Display_Rate);
  auto next = std::chrono::steady_clock::now();
  while (!stop.load(std::memory_order_relaxed) && PSG_Dialog_Running.load() == 1) {
    for (uint32_t voice = 0; voice < 3; ++voice) {
      // A voice whose ring is absent is skipped, and no scope is drawn for it.
      if (Audio_PSG_Rings[voice] == nullptr) continue;
      {
        std::lock_guard<std::mutex> lock(PSG_Bench_Lock);
        std::memcpy(copy.data(), Audio_PSG_Rings[voice], bytes);
      }
      Video_Draw_PSG_Voices(voice, copy.data(), bytes, PSG_Display_Sound_Output.load());
    }
    PSG_Display_Passes.fetch_add(1, std::memory_order_relaxed);
    // Paced on the display's rate; a late pass does not make the next ones hurry.
    next += period;
    const auto now = std::chrono::steady_clock::now();
    // After a late pass, for example one 50 ms behind, the next deadline restarts from now rather
    // than firing several passes back to back.
    if (next < now) next = now;
    std::this_thread::sleep_until(next);
  }
}
