// The live settings: one global per configuration key, owned by the user-interface
// thread, persisted by Config_Write_File. Widths are those of the configuration file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

extern uint8_t Setting_Modele;  // 0 464, 1 664, 2 6128, 4 6128 Plus, 5 464 Plus, 6 GX4000
extern uint8_t Setting_Country;  // 0 English, 1 French, 2 Spanish, 3 Danish
extern uint8_t Setting_Active_Drive;
extern uint8_t Setting_Language;  // 0 French, 1 English
extern uint8_t Setting_Extension_Memory;
extern uint8_t Setting_Video_Type;
extern uint8_t Setting_Crtc_Type;
extern uint8_t Setting_Crtc_Version;
extern uint8_t Setting_Marque;
extern uint8_t Setting_Monitor;
extern uint8_t Setting_Video_Filter;
extern uint16_t Setting_Video_Display;
extern uint8_t Setting_Sound_Output;
extern uint8_t Setting_Voice_Mix;
extern uint8_t Setting_Printer_State;
extern uint8_t Setting_Mapping_Joystick;
extern uint8_t Setting_Last_Mapping_Joystick;  // the layout switching the mapping back on restores
extern uint32_t Setting_Mapping_Clavier;
extern uint8_t Setting_Open_Console;  // OPEN_CONSOLE as read
extern uint8_t Setting_Autoload_Floppy;
extern uint32_t Setting_Protected_Floppy_A;
extern uint32_t Setting_Backup_Floppy_A;
extern uint32_t Setting_Protected_Floppy_B;
extern uint32_t Setting_Backup_Floppy_B;
extern uint32_t Setting_Floppy_B_State;
extern uint8_t Setting_Autoload_Tape;
extern uint8_t Setting_Protected_Tape;
extern uint8_t Setting_Backup_Tape;
extern uint32_t Setting_Id_Emulator;
extern uint32_t Setting_Protected_Disk;
extern uint32_t Setting_Autorun_Binary_File;
extern uint32_t Setting_Autoload_Update_File;
extern uint32_t Setting_Active_Timelapse;
extern uint16_t Setting_Frq_Timelapse;
extern uint16_t Setting_Timelapse_Max_Snapshot;
extern uint16_t Setting_Screen_Width;
extern float Setting_Frq_Cpu;
extern uint16_t Setting_Vol_Sound;
extern uint32_t Setting_Frq_Sound;
extern uint16_t Setting_Screen_Height;
extern uint16_t Setting_Offset_X;
extern uint16_t Setting_Offset_Y;
extern uint16_t Setting_Zoom_Video;
extern uint16_t Setting_Windows_Size;
extern std::string Setting_Rom_System;  // name under the ROM folder ("6128/OS_6128[ENG].rom")
extern std::string Setting_Rom_Basic;
extern std::string Setting_Rom_Amsdos;
extern std::string Setting_Rom_Cartridge;  // full path
extern uint16_t Setting_Type_Cartridge;
extern std::array<std::string, 256> Setting_External_Rom;  // full path per upper ROM slot
extern std::array<std::string, 2> Drive_File_Path;        // FILE_FLOPPY_A, FILE_FLOPPY_B
extern std::string Setting_File_Tape;

// The host keyboard layout index (0 French); chooses the default text language.
extern uint16_t Keyboard_Language_Index;
// The processor rate measured at start-up, the FRQ_CPU default (MHz).
extern float Measured_Cpu_Mhz;

// The program's version, written as VERSION.
extern const char* const App_Version_Text;

// Every setting to the value it takes when no configuration file exists.
void Settings_Set_Defaults();

// The CRTC a model can have: the Plus models (4 to 6) read their firmware from the
// cartridge through the ASIC alone, so they get type 3 (version 0); a classic model
// keeps any type, the ASIC's included.
void Settings_Match_Crtc_To_Model();
