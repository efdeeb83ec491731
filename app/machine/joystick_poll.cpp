/*
 * Each poll copies the selected device record under the table mutex, then reads and converts it
 * with the lock released. Button 4 goes through an atomic latch that is shared with
 * Joystick_Poll_Reset. Pause toggles and rewind steps are posted to the window thread rather than
 * done on the polling thread.
 */
#include "app/machine/joystick_poll.h"

#include <cstring>

#include "app/config/settings.h"
#include "app/machine/window_services.h"
#include "core/Core.h"
#include "host/host.h"

JoystickDevice Joystick_Devices[Joystick_Table_Size];
uint16_t Joystick_Count = 0;
uint16_t Joystick_Selected = 0;
std::mutex Joystick_Table_Mutex;
std::atomic<uint32_t> Joystick_Mode{0};
void (*Joystick_Report_Writer)(const uint8_t report[16]) = Core_Key_Write_Joystick_State;

namespace {
// 1 from the poll that posted a pause toggle until button 4 is seen up or unreadable.
std::atomic<uint32_t> g_pause_latch{0};
}  // namespace

void Joystick_Poll_Reset() { g_pause_latch.store(0); }

void Joystick_Report_Of(const JoystickDevice& d, const host::Joystick_State& s, uint8_t report[16]) {
  std::memset(report, 0, 16);
  const int64_t x = s.x, y = s.y;
  // Example: centre 100 with dead zone 150 gives a left threshold of -50 rather than an unsigned
  // wrap, so left never fires.
  const int64_t cx = d.CentreX, cy = d.CentreY, dx = d.DeadZoneX, dy = d.DeadZoneY;
  if (x > cx + dx) report[Joystick_Byte_Right] = 1;
  if (x < cx - dx) report[Joystick_Byte_Left] = 1;
  if (y > cy + dy) report[Joystick_Byte_Down] = 1;
  if (y < cy - dy) report[Joystick_Byte_Up] = 1;
  const bool stick = report[Joystick_Byte_Right] | report[Joystick_Byte_Left] | report[Joystick_Byte_Down] |
                     report[Joystick_Byte_Up];
  if (d.HasPov != 0 && !stick && s.pov != 65535) {
    const uint32_t pov = s.pov;
    // Example: a hat at 9000 passes the up test and is at most 13500, so it gives right.
    if (pov < 4501 || pov > 31499) {
      report[Joystick_Byte_Up] = 1;
    } else if (pov <= 13500) {
      report[Joystick_Byte_Right] = 1;
    } else if (pov <= 22500) {
      report[Joystick_Byte_Down] = 1;
    } else {
      report[Joystick_Byte_Left] = 1;
    }
  }
  if (s.buttons & 1u) report[Joystick_Byte_Fire_1] = 1;
  if (s.buttons & 2u) report[Joystick_Byte_Fire_2] = 1;
  if (s.buttons & 4u) report[Joystick_Byte_Fire_3] = 1;
}

void Emu_Poll_Joystick() {
  if (Joystick_Mode.load() == 0) return;
  JoystickDevice device;
  bool present = false;
  {
    std::lock_guard<std::mutex> lock(Joystick_Table_Mutex);
    if (Joystick_Count > 0) {
      if (Joystick_Selected >= Joystick_Count) Joystick_Selected = static_cast<uint16_t>(Joystick_Count - 1);
      // A copy, so the host read runs without holding the table lock.
      device = Joystick_Devices[Joystick_Selected];
      present = true;
    }
  }
  uint8_t report[16] = {};
  host::Joystick_State state;
  if (present && host::Joystick_Read(device.WinmmId, state)) {
    Joystick_Report_Of(device, state, report);
    if (state.buttons & 8u) {
      // exchange returns the old value: only the first poll of a held press posts a toggle.
      if (g_pause_latch.exchange(1) == 0) host::Post([] { Window_Emu.toggle_pause(0); });
    } else {
      g_pause_latch.store(0);
    }
  } else {
    g_pause_latch.store(0);
  }
  const bool left = report[Joystick_Byte_Left] != 0, right = report[Joystick_Byte_Right] != 0;
  if (left || right) {
    host::Post([left, right] {
      // Pause and the setting are checked when the post runs on the window thread, not at poll
      // time.
      if (Window_Emu.paused() != 1) return;
      if (left && Setting_Active_Timelapse == 1) Window_Emu.timelapse_step(-1);
      if (right && Setting_Active_Timelapse == 1) Window_Emu.timelapse_step(1);
    });
  }
  // Also reached with an all-zero report, which releases every line.
  Joystick_Report_Writer(report);
}
