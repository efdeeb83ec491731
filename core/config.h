// The core's configuration values: one process-wide value each, set from CoreInitParams
// or by the single-value setters, and read by the chips at their next use. The user
// interface thread writes them while the emulation thread reads them, hence atomics
// (relaxed loads cost a plain move on the hot path).
#pragma once

#include <atomic>
#include <cstdint>

namespace core {

extern std::atomic<uint32_t> Console_Extended_Info_Debug;
extern std::atomic<uint16_t> Host_Keyboard_Layout;
extern std::atomic<uint32_t> State_Joystick;
extern std::atomic<uint32_t> Mapping_Keyboard;
extern std::atomic<uint32_t> Mapping_Joystick;
extern std::atomic<uint32_t> Video_Type;
extern std::atomic<uint8_t> CRTC_Type;
extern std::atomic<uint8_t> CRTC_Version;
extern std::atomic<uint8_t> Monitor_Type;
extern std::atomic<uint8_t> Machine_Type;
extern std::atomic<uint8_t> CPC_Country;
extern std::atomic<uint8_t> Manufacturer_Links;
extern std::atomic<uint8_t> Extension_Memory;
extern std::atomic<uint32_t> Expansion_Present;
extern std::atomic<uint8_t> Drive_Interface_Active;
extern std::atomic<uint8_t> Printer_State;
extern std::atomic<uint8_t> Sound_Output;
extern std::atomic<uint8_t> Voice_Mix;
extern std::atomic<uint32_t> ID_Emulator;
extern std::atomic<uint32_t> Floppy_B_State;

// Machine types as stored in Machine_Type.
enum : uint8_t {
  Machine_CPC464 = 0,
  Machine_CPC664 = 1,
  Machine_CPC6128 = 2,
  Machine_6128Plus = 4,
  Machine_464Plus = 5,
  Machine_GX4000 = 6,
};

constexpr uint8_t CRTC_Type_Count = 5;  // types 0..4

// Hooks run at the end of Core_Initialize_General_Data, registered by the chips that
// derive something from the configuration (ring pointers, colour tables). Kept as a
// small fixed list so this file needs no knowledge of them.
using ConfigHook = void (*)();
void Config_Register_Hook(ConfigHook hook);

}  // namespace core
