// Controllers through the backend; plug and unplug reach the application's handler.

#include <mutex>

#include "host/backend.h"
#include "host/joystick.h"
#include "host/loop.h"

namespace host {
namespace {
std::mutex g_mutex;
std::function<void()> g_handler;
}  // namespace

int Joystick_Count() { return Current_Backend().Joystick_Count(); }
bool Joystick_Caps_Of(int index, Joystick_Caps& caps) { return Current_Backend().Joystick_Caps_Of(index, caps); }
bool Joystick_Read(int index, Joystick_State& state) { return Current_Backend().Joystick_Read(index, state); }

void Joystick_Set_Change_Handler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_handler = std::move(handler);
}

namespace detail {
void Joysticks_Changed_Windows();

// Called by a backend (any thread) when a controller came or went.
void Joysticks_Changed() {
  Post([] {
    std::function<void()> h;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      h = g_handler;
    }
    if (h) h();
  });
  Joysticks_Changed_Windows();
}

void Reset_Joysticks() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_handler = nullptr;
}
}  // namespace detail
}  // namespace host
