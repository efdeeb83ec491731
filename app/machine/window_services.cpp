#include "app/machine/window_services.h"

#include "app/config/settings.h"
#include "app/machine/window_events.h"

namespace {

uint32_t g_paused = 0;
bool g_running = false;
uint32_t g_sync_speed = 1;
uint32_t g_sound = 1;

void Start() {
  g_running = true;
  g_paused = 0;
}
void Stop() {
  g_running = false;
  g_paused = 0;
}
void Toggle_Pause(int) {
  // Pausing without a run is ignored. The mode argument is not read, and each call flips the flag
  // between 0 and 1.
  if (g_running) g_paused ^= 1;
}
uint32_t Paused() { return g_paused; }
bool Running() { return g_running; }
uint32_t Stop_Requested() { return g_running ? 0 : 1; }
uint32_t Sync_Speed() { return g_sync_speed; }
void Set_Sync_Speed(uint32_t on) { g_sync_speed = on; }
uint32_t Sound() { return g_sound; }
void Set_Sound(uint32_t on) { g_sound = on; }
void Nothing() {}
// The window's own way out, when no run takes its close.
void Close() { Window_Notify.close(); }
void Nothing_F(float) {}
void Nothing_I(int) {}
void Nothing_B(bool) {}
void Resize(int width, int height) {
  Setting_Screen_Width = static_cast<uint16_t>(width);
  Setting_Screen_Height = static_cast<uint16_t>(height);
}

constexpr Window_Services Stand_Ins{
    Start, Stop, Toggle_Pause, Paused, Running, Stop_Requested, Nothing, Nothing, Nothing_F, Nothing_F,
    Nothing, Sync_Speed, Set_Sync_Speed, Sound, Set_Sound, Nothing, Nothing, Nothing, Nothing_B, Nothing,
    Resize, Nothing_I, Nothing, Close,
};

}  // namespace

Window_Services Window_Emu = Stand_Ins;

void Window_Services_Reset() {
  Window_Emu = Stand_Ins;
  g_paused = 0;
  g_running = false;
  g_sync_speed = 1;
  g_sound = 1;
}
