// SDL2 for the sound device and the game controllers.

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "host/backend.h"
#include "host/joystick.h"
#include "host/loop.h"

namespace host::qt {
namespace {

// 0 means no device is open; Sdl_Audio_Open and Sdl_Audio_Close test it.
SDL_AudioDeviceID g_device = 0;
uint32_t g_rate = 0;

// SDL hands over len bytes of interleaved stereo floats, 8 bytes per frame, so 8192 bytes give
// 1024 frames; whatever Mix_Audio writes is then clamped to [-1, 1].
void Audio_Callback(void*, Uint8* stream, int len) {
  auto* out = reinterpret_cast<float*>(stream);
  const uint32_t frames = static_cast<uint32_t>(len) / (2 * sizeof(float));
  detail::Mix_Audio(out, frames, g_rate);
  for (uint32_t i = 0; i < frames * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

// SDL would take SIGINT and SIGTERM for quit events nobody reads, and the program could
// then be stopped neither from its terminal nor by kill: the Qt side handles them.
void No_Signal_Handlers() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

// Asks for 48 kHz stereo float in 1024-frame buffers; on failure it quits the audio subsystem
// again, so each attempt starts from a clean init.
bool Open_Device(uint32_t* rate, uint32_t* buffer_frames) {
  No_Signal_Handlers();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{}, have{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = Audio_Callback;
  g_rate = 48000;
  g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (g_device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  // SDL_AUDIO_ALLOW_FREQUENCY_CHANGE lets the device pick its own rate (44100, say), and the mixer
  // must be told that one, not 48000.
  g_rate = static_cast<uint32_t>(have.freq);
  *rate = g_rate;
  *buffer_frames = have.samples;
  // SDL opens devices paused; unpausing starts the callback.
  SDL_PauseAudioDevice(g_device, 0);
  return true;
}

std::mutex g_joy_mutex;
std::vector<SDL_Joystick*> g_joysticks;
bool g_joy_init = false;

// Caller holds g_joy_mutex. The flag is set before the init, so a failed init is not retried and
// the list stays empty.
void Joy_Init_Locked() {
  if (g_joy_init) return;
  g_joy_init = true;
  No_Signal_Handlers();
  // SDL_INIT_EVENTS brings the device added and removed events that Sdl_Joystick_Poll reads.
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_EVENTS) != 0) return;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_Joystick* j = SDL_JoystickOpen(i)) g_joysticks.push_back(j);
  }
}

}  // namespace

// An open device answers with its stored rate; buffer_frames is not written then.
bool Sdl_Audio_Open(uint32_t* rate, uint32_t* buffer_frames) {
  if (g_device) {
    *rate = g_rate;
    return true;
  }
  if (Open_Device(rate, buffer_frames)) return true;
  // No sound device (a machine without one, a build server): SDL's silent driver keeps
  // the voices' clocks running.
  Log(std::string(">> Audio >> Pas de périphérique son (") + SDL_GetError() + "), sortie muette\r\n", true, true);
  // The dummy driver is forced only for this one open; the caller's SDL_AUDIODRIVER, or its
  // absence, is put back afterwards.
  const char* previous = std::getenv("SDL_AUDIODRIVER");
  std::string keep = previous ? previous : "";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  bool ok = Open_Device(rate, buffer_frames);
  if (previous) {
    setenv("SDL_AUDIODRIVER", keep.c_str(), 1);
  } else {
    unsetenv("SDL_AUDIODRIVER");
  }
  return ok;
}

void Sdl_Audio_Close() {
  if (!g_device) return;
  SDL_CloseAudioDevice(g_device);
  g_device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int Sdl_Joystick_Count() {
  std::lock_guard<std::mutex> lock(g_joy_mutex);
  Joy_Init_Locked();
  return static_cast<int>(g_joysticks.size());
}

bool Sdl_Joystick_Caps(int index, Joystick_Caps& caps) {
  std::lock_guard<std::mutex> lock(g_joy_mutex);
  Joy_Init_Locked();
  if (index < 0 || index >= static_cast<int>(g_joysticks.size())) return false;
  SDL_Joystick* j = g_joysticks[index];
  const char* name = SDL_JoystickName(j);
  caps.name = name ? name : "";
  caps.axes = SDL_JoystickNumAxes(j);
  caps.buttons = SDL_JoystickNumButtons(j);
  caps.has_pov = SDL_JoystickNumHats(j) > 0;
  return true;
}

bool Sdl_Joystick_Read(int index, Joystick_State& state) {
  std::lock_guard<std::mutex> lock(g_joy_mutex);
  Joy_Init_Locked();
  if (index < 0 || index >= static_cast<int>(g_joysticks.size())) return false;
  SDL_Joystick* j = g_joysticks[index];
  if (!SDL_JoystickGetAttached(j)) return false;
  // Nothing else pumps SDL's joystick state here, so it is refreshed before each read.
  SDL_JoystickUpdate();
  // SDL's -32768..32767 becomes 0..65535, so a centred stick reads 32768; an absent axis reads
  // 32767.
  auto axis = [j](int a) { return static_cast<uint16_t>(SDL_JoystickGetAxis(j, a) + 32768); };
  state.x = SDL_JoystickNumAxes(j) > 0 ? axis(0) : 32767;
  state.y = SDL_JoystickNumAxes(j) > 1 ? axis(1) : 32767;
  // 65535 means centred or no hat; directions are hundredths of a degree clockwise from up, e.g.
  // right-down = 13500.
  state.pov = 65535;
  if (SDL_JoystickNumHats(j) > 0) {
    switch (SDL_JoystickGetHat(j, 0)) {
      case SDL_HAT_UP: state.pov = 0; break;
      case SDL_HAT_RIGHTUP: state.pov = 4500; break;
      case SDL_HAT_RIGHT: state.pov = 9000; break;
      case SDL_HAT_RIGHTDOWN: state.pov = 13500; break;
      case SDL_HAT_DOWN: state.pov = 18000; break;
      case SDL_HAT_LEFTDOWN: state.pov = 22500; break;
      case SDL_HAT_LEFT: state.pov = 27000; break;
      case SDL_HAT_LEFTUP: state.pov = 31500; break;
      default: break;
    }
  }
  state.buttons = 0;
  // Only the first 32 buttons fit the bit mask.
  for (int b = 0; b < std::min(32, SDL_JoystickNumButtons(j)); ++b) {
    if (SDL_JoystickGetButton(j, b)) state.buttons |= 1u << b;
  }
  return true;
}

// On the GUI thread: controllers plugged in or pulled out since the last look.
void Sdl_Joystick_Poll() {
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(g_joy_mutex);
    Joy_Init_Locked();
    SDL_Event e;
    SDL_PumpEvents();
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_JOYDEVICEADDED, SDL_JOYDEVICEREMOVED) > 0) changed = true;
    if (changed) {
      // Closing and reopening every joystick keeps the indices of g_joysticks in SDL's current
      // device order.
      for (SDL_Joystick* j : g_joysticks) SDL_JoystickClose(j);
      g_joysticks.clear();
      for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_Joystick* j = SDL_JoystickOpen(i)) g_joysticks.push_back(j);
      }
    }
  }
  // Called after the lock is released: a handler that calls Sdl_Joystick_Count or Read would
  // otherwise block on the non-recursive g_joy_mutex.
  if (changed) detail::Joysticks_Changed();
}

}  // namespace host::qt
