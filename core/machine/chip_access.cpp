// The single configuration values that may change while the machine runs, and the
// monitor's beam position.
#include "core/Core.h"
#include "core/chips/gate_array.h"
#include "core/chips/monitor.h"
#include "core/config.h"

uint16_t Core_CTM_Get_Video_Position(uint16_t* x, uint16_t* y) {
  uint16_t px = 0, py = 0;
  Monitor_Get_Video_Position(&Monitor, &px, &py);
  if (x != nullptr) *x = px;
  if (y != nullptr) *y = py;
  return px;
}

void Core_Change_CRTC(uint8_t type, uint8_t version) {
  // A type the machine has no step for would stop it dead: refused as the configuration
  // record refuses it.
  if (type >= core::CRTC_Type_Count) return;
  core::CRTC_Version.store(version, std::memory_order_relaxed);
  core::CRTC_Type.store(type, std::memory_order_relaxed);
}

void Core_Change_Type_Screen(uint8_t type) {
  core::Monitor_Type.store(type, std::memory_order_relaxed);
  if (core::CRTC_Type.load(std::memory_order_relaxed) == 3) GA_Select_Colour_Table(&Gate_Array);
}

uint32_t Core_Mapping_Joystick(uint8_t value) {
  core::Mapping_Joystick.store(value, std::memory_order_relaxed);
  return value;
}

uint32_t Core_Mapping_Keyboard(uint8_t value) {
  core::Mapping_Keyboard.store(value, std::memory_order_relaxed);
  return value;
}

uint32_t Core_Set_State_Joystick(uint8_t value) {
  core::State_Joystick.store(value, std::memory_order_relaxed);
  return value;
}
