// Game controllers: axes as 0..65535 (centre about 32767), one hat as hundredths of a
// degree clockwise from up (65535 centred), and up to 32 buttons.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace host {

struct Joystick_Caps {
  std::string name;
  int axes = 0;
  int buttons = 0;
  bool has_pov = false;
};
struct Joystick_State {
  uint16_t x = 32767, y = 32767;
  uint16_t pov = 65535;
  uint32_t buttons = 0;  // bit 0 = button 1
};

int Joystick_Count();
bool Joystick_Caps_Of(int index, Joystick_Caps& caps);
// False when the controller is gone.
bool Joystick_Read(int index, Joystick_State& state);
// Called on the UI thread when a controller is plugged in or removed.
void Joystick_Set_Change_Handler(std::function<void()> handler);

}  // namespace host
