// The control panel: the one modal dialog in which the user edits the machine and
// front-end settings (model, ROM language, memory, CRTC, brand, disk interface, drive B,
// video, monitor, sound, emulation options, the rewind ring and the ROM slots). Edits go
// into a working copy; "Valider" makes it the live settings and rewrites the
// configuration file, "Annuler" drops it and puts the live ROM set back into the core
// (ROM and cartridge changes reach the core at once, while the panel is open).
// Template 157 is French, 166 English, with the same control ids. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/ui.h"

enum : int {
  Panel_Dialog_French = 157,
  Panel_Dialog_English = 166,

  Panel_Lower_Rom = 1352,  // read-only edit: the system ROM's name
  Panel_Model = 1370,
  Panel_Defaults = 1371,
  Panel_Drive_Yes = 1372,  // disk interface present
  Panel_Drive_No = 1373,
  Panel_Video_Standard = 1374,
  Panel_Brand = 1375,
  Panel_Crtc = 1376,
  Panel_Printer_Yes = 1377,
  Panel_Printer_No = 1378,
  Panel_Memory = 1379,
  Panel_Language = 1380,
  Panel_Drive_B_Yes = 1383,
  Panel_Drive_B_No = 1384,
  Panel_Confirm = 1397,
  Panel_Cancel = 1398,
  Panel_Monitor = 1399,
  Panel_Filter = 1400,
  Panel_Sound_Frequency = 1401,  // edit: typed, or set by Init and Auto
  Panel_Sound_Init = 1402,
  Panel_Sound_Output = 1403,
  Panel_Voice_Mix = 1404,
  Panel_Sound_Auto = 1405,
  Panel_Emulation_Mode = 1406,
  Panel_Emulator_Id = 1407,
  Panel_Protected_Disk = 1408,
  Panel_Rom_Load = 1409,
  Panel_Rom_List = 1410,
  Panel_Cartridge_List = 1411,
  Panel_Cartridge_Load = 1412,
  Panel_Cartridge_Remove = 1413,
  Panel_Rom_Remove = 1414,
  Panel_Cartridge_6128 = 1415,
  Panel_Autorun = 1416,
  Panel_Autoload = 1417,
  Panel_Cartridge_Plus = 1418,
  Panel_Timelapse = 1419,
  Panel_Timelapse_Frequency = 1421,
  Panel_Timelapse_Frequency_Text = 1422,
  Panel_Timelapse_Slots = 1423,
  Panel_Timelapse_Slots_Text = 1424,
};

// The working copy; each opening reloads it from the live settings.
struct ConfigPanelState {
  uint8_t Model = 2;            // MODELE
  uint8_t Country = 0;          // COUNTRY (ROM language)
  uint8_t ExtensionMemory = 0;  // 0 none, 1..7 = 64 KB .. 4096 KB
  uint8_t ActiveDrive = 1;      // disk interface present
  uint8_t CrtcIndex = 0;        // into Config_Panel_CRTC_Names
  uint8_t Marque = 7;
  uint8_t Monitor = 0;  // bit 1: the "(CRTC4)" monitor forms
  uint8_t VideoFilter = 1;
  uint32_t HighlightActive = 0;  // a line of the upper-ROM list is marked
  uint16_t SelectedSlot = 0;     // its slot
  uint8_t SoundOutput = 1;
  uint8_t VoiceMix = 1;
  uint32_t VideoType = 1;
  uint16_t VideoDisplay = 0;
  uint8_t PrinterState = 1;
  uint32_t IdEmulator = 0;
  uint32_t ProtectedDisk = 0;
  uint32_t FloppyBState = 0;
  uint16_t TypeCartridge = 0;  // 1: a built-in Plus cartridge
  uint32_t AutorunBinaryFile = 1;
  uint32_t AutoloadUpdateFile = 0;
  uint32_t ActiveTimelapse = 1;
  uint16_t FrqTimelapse = 5;
  uint16_t TimelapseMaxSnapshot = 600;
  uint32_t Modified = 0;  // a change that needs the machine started afresh
  uint32_t FrqSound = 62500;
};
extern ConfigPanelState Config_Panel;

// The panel's copies of the ROM names (ROM_SYSTEM, ROM_BASIC, ROM_AMSDOS, ROM_CARTRIDGE)
// and of the 256 upper-ROM paths.
extern std::string Panel_Rom_System;
extern std::string Panel_Rom_Basic;
extern std::string Panel_Rom_Amsdos;
extern std::string Panel_Rom_Cartridge;
extern std::array<std::string, 256> Panel_Slot_Paths;
// The panel's copy of Rom_Cartridge_Stand_In: the BASIC cartridge in the port in place
// of the one Panel_Rom_Cartridge names, until the panel puts another in or takes it out.
extern std::string Panel_Rom_Cartridge_Stand_In;
// The open panel, 0 while it is closed.
extern host::Window Config_Panel_Window;

struct CrtcChoice {
  const char* name;
  uint8_t type, version;
};
extern const CrtcChoice Config_Panel_CRTC_Names[6];
// Model list position -> MODELE.
extern const uint8_t Config_Panel_Model_Codes[6];

// Runs the panel (template by LANGUAGE) on the UI thread; returns the closing control
// (Panel_Confirm, Panel_Cancel) or -1 when the window was closed otherwise.
int App_Control_Panel(host::Window owner);
// The panel's handler.
void DBox_Config_Panel(const host::Event& event);

void Config_Panel_Copy_From_Live();
void Config_Panel_Fill_Combos();
void Config_Panel_Fill_Monitor_Combo();
void Config_Panel_Show_Drive_Options();
void Config_Panel_Apply_To_Live();
// FRQ_SOUND from the emulated processor's measured speed: MHz x 62500 x 0.25 in single
// precision, truncated (4.0 MHz gives 62500), kept within what the configuration reads
// (31,250 to 125,000); 0 before any measurement.
uint32_t Config_Panel_Auto_Sound_Frequency(float mhz);
