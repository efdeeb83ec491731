/*
 * Holds the storage and start values of the process-wide configuration atomics, a fixed list of at
 * most eight hooks, and the two calls that copy a CoreInitParams record in and out.
 * Core_Initialize_General_Data stores each field it takes, keeping the current CRTC type when the
 * requested one is out of range, and then runs every registered hook in registration order so the
 * chips can rebuild what they derive from the new values. Core_Read_General_Data copies the values
 * back, folding several of them to 0 or 1.
 */
#include "core/config.h"

#include <string>

#include "core/Core.h"
#include "core/util.h"

namespace core {

// When this is 1, PSG_Clock_Tick returns before the ripple divider and the generators, so no sound
// frames are written.
std::atomic<uint32_t> Console_Extended_Info_Debug{0};
std::atomic<uint16_t> Host_Keyboard_Layout{0};
std::atomic<uint32_t> State_Joystick{0};
std::atomic<uint32_t> Mapping_Keyboard{0};
std::atomic<uint32_t> Mapping_Joystick{0};
std::atomic<uint32_t> Video_Type{0};
std::atomic<uint8_t> CRTC_Type{0};
std::atomic<uint8_t> CRTC_Version{0};
std::atomic<uint8_t> Monitor_Type{0};
// The start value is Machine_CPC6128 (2) until a CoreInitParams record sets another.
std::atomic<uint8_t> Machine_Type{Machine_CPC6128};
std::atomic<uint8_t> CPC_Country{0};
std::atomic<uint8_t> Manufacturer_Links{7};
std::atomic<uint8_t> Extension_Memory{0};
std::atomic<uint32_t> Expansion_Present{0};
std::atomic<uint8_t> Drive_Interface_Active{1};
std::atomic<uint8_t> Printer_State{0};
std::atomic<uint8_t> Sound_Output{1};
// When this is 1, every eighth PSG clock also writes a frame into the mix ring.
std::atomic<uint8_t> Voice_Mix{0};
std::atomic<uint32_t> ID_Emulator{0};
std::atomic<uint32_t> Floppy_B_State{0};

namespace {
// Registration past eight hooks is dropped without notice, so the list never grows.
constexpr int Max_Hooks = 8;
ConfigHook Hooks[Max_Hooks] = {};
int Hook_Count = 0;
}  // namespace

// A hook already in the list is not added again, so a chip that registers twice is still run only
// once per initialisation.
void Config_Register_Hook(ConfigHook hook) {
  for (int i = 0; i < Hook_Count; ++i) {
    if (Hooks[i] == hook) return;
  }
  if (Hook_Count < Max_Hooks) Hooks[Hook_Count++] = hook;
}

}  // namespace core

using namespace core;

void Core_Initialize_General_Data(const CoreInitParams* p) {
  // A null record leaves every value as it was and runs no hook.
  if (p == nullptr) return;
  Console_Extended_Info_Debug = p->Console_Extended_Info_Debug;
  Host_Keyboard_Layout = p->Host_Keyboard_Layout;
  State_Joystick = p->State_Joystick;
  Mapping_Keyboard = p->Mapping_Keyboard;
  Mapping_Joystick = p->Mapping_Joystick;
  Video_Type = p->Video_Type;
  // An unknown CRTC type would leave the machine without a step to run: keep the
  // current one and say so.
  if (p->CRTC_Type < CRTC_Type_Count) {
    CRTC_Type = p->CRTC_Type;
  } else {
    Core_Util_Console_Push("Type de CRTC " + std::to_string(p->CRTC_Type) +
                               " inconnu : le type " + std::to_string(CRTC_Type.load()) +
                               " est conservé\r\n",
                           1);
  }
  CRTC_Version = p->CRTC_Version;
  Monitor_Type = p->Monitor_Type;
  Machine_Type = p->Machine_Type;
  CPC_Country = p->CPC_Country;
  Manufacturer_Links = p->Manufacturer_Links;
  Extension_Memory = p->Extension_Memory;
  Expansion_Present = p->Expansion_Present;
  Drive_Interface_Active = p->Drive_Interface_Active;
  Printer_State = p->Printer_State;
  Sound_Output = p->Sound_Output;
  Voice_Mix = p->Voice_Mix;
  ID_Emulator = p->ID_Emulator;
  // Any value other than 1 is stored as 0, so 2 reads back as 0.
  Floppy_B_State = p->Floppy_B_State == 1 ? 1u : 0u;
  // The hooks run only after every value is stored, so each one sees the complete new set.
  for (int i = 0; i < Hook_Count; ++i) Hooks[i]();
}

void Core_Read_General_Data(CoreInitParams* out) {
  if (out == nullptr) return;
  // Nonzero becomes 1, so a Video_Type of 3 reads back as 1, while fields copied with a plain cast
  // keep only their low byte (State_Joystick 0x105 reads back as 5).
  auto flag = [](uint32_t v) { return static_cast<uint8_t>(v != 0 ? 1 : 0); };
  out->Console_Extended_Info_Debug = flag(Console_Extended_Info_Debug);
  out->Host_Keyboard_Layout = Host_Keyboard_Layout;
  out->State_Joystick = static_cast<uint8_t>(State_Joystick);
  out->Mapping_Keyboard = flag(Mapping_Keyboard);
  out->Mapping_Joystick = static_cast<uint8_t>(Mapping_Joystick);
  out->Video_Type = flag(Video_Type);
  out->CRTC_Type = CRTC_Type;
  out->CRTC_Version = CRTC_Version;
  out->Monitor_Type = Monitor_Type;
  out->Machine_Type = Machine_Type;
  out->CPC_Country = CPC_Country;
  out->Manufacturer_Links = Manufacturer_Links;
  out->Extension_Memory = Extension_Memory;
  out->Expansion_Present = flag(Expansion_Present);
  out->Drive_Interface_Active = Drive_Interface_Active;
  out->Printer_State = flag(Printer_State);
  out->Sound_Output = Sound_Output;
  out->Voice_Mix = Voice_Mix;
  out->Floppy_B_State = flag(Floppy_B_State);
}
