/*
 * Defines the live settings with their start values. Settings_Set_Defaults puts every setting
 * back: the numeric ones from their keys' defaults, so a reset equals reading a file where every
 * key is absent, and the rest to the start values below. Settings_Match_Crtc_To_Model moves a Plus
 * model onto CRTC type 3.
 */
#include "app/config/settings.h"

#include <type_traits>
#include <variant>

#include "app/config/config.h"

// Start values. The numeric ones are overwritten by Settings_Set_Defaults and by the configuration
// reader.
uint8_t Setting_Modele = 2;
uint8_t Setting_Country = 0;
uint8_t Setting_Active_Drive = 1;
uint8_t Setting_Language = 0;
uint8_t Setting_Extension_Memory = 0;
uint8_t Setting_Video_Type = 1;
uint8_t Setting_Crtc_Type = 0;
uint8_t Setting_Crtc_Version = 0;
uint8_t Setting_Marque = 7;
uint8_t Setting_Monitor = 0;
uint8_t Setting_Video_Filter = 1;
uint16_t Setting_Video_Display = 0;
uint8_t Setting_Sound_Output = 1;
uint8_t Setting_Voice_Mix = 1;
uint8_t Setting_Printer_State = 1;
uint8_t Setting_Mapping_Joystick = 0;
uint8_t Setting_Last_Mapping_Joystick = 0;
uint32_t Setting_Mapping_Clavier = 1;
uint8_t Setting_Open_Console = 0;
uint8_t Setting_Autoload_Floppy = 1;
uint32_t Setting_Protected_Floppy_A = 1;
uint32_t Setting_Backup_Floppy_A = 0;
uint32_t Setting_Protected_Floppy_B = 1;
uint32_t Setting_Backup_Floppy_B = 0;
uint32_t Setting_Floppy_B_State = 0;
uint8_t Setting_Autoload_Tape = 1;
uint8_t Setting_Protected_Tape = 1;
uint8_t Setting_Backup_Tape = 1;
uint32_t Setting_Id_Emulator = 0;
uint32_t Setting_Protected_Disk = 0;
uint32_t Setting_Autorun_Binary_File = 1;
uint32_t Setting_Autoload_Update_File = 0;
uint32_t Setting_Active_Timelapse = 1;
uint16_t Setting_Frq_Timelapse = 5;
uint16_t Setting_Timelapse_Max_Snapshot = 600;
uint16_t Setting_Screen_Width = 768;
float Setting_Frq_Cpu = 0;
uint16_t Setting_Vol_Sound = 10;
uint32_t Setting_Frq_Sound = 62500;
uint16_t Setting_Screen_Height = 540;
uint16_t Setting_Offset_X = 173;
uint16_t Setting_Offset_Y = 55;
uint16_t Setting_Zoom_Video = 100;
uint16_t Setting_Windows_Size = 0;
std::string Setting_Rom_System = "6128/OS_6128[ENG].rom";
std::string Setting_Rom_Basic = "6128/BASIC_6128[ENG].rom";
std::string Setting_Rom_Amsdos = "AMSDOS.rom";
std::string Setting_Rom_Cartridge;
uint16_t Setting_Type_Cartridge = 1;
std::array<std::string, 256> Setting_External_Rom;
std::array<std::string, 2> Drive_File_Path;
std::string Setting_File_Tape;

uint16_t Keyboard_Language_Index = 0;
// 0 until the processor rate has been measured.
float Measured_Cpu_Mhz = 0;

const char* const App_Version_Text = "v2.03b_x64";

void Settings_Match_Crtc_To_Model() {
  // Models 4, 5 and 6 are the Plus models; 3 and anything above 6 leave the CRTC alone.
  const bool plus = Setting_Modele >= 4 && Setting_Modele <= 6;
  // A setting already at type 3 keeps its version. For example, model 4 with type 1 becomes type
  // 3, version 0; model 2 with type 1 is unchanged.
  if (!plus || Setting_Crtc_Type == 3) return;
  Setting_Crtc_Type = 3;
  Setting_Crtc_Version = 0;
}

void Settings_Set_Defaults() {
  // The numeric settings take the defaults of their keys: a key missing from the file
  // gives the same.
  for (const Config_Number_Key& key : Config_Number_Keys()) {
    const double v = Config_Number_Default(key);
    // std::visit calls the lambda for whichever pointer the variant holds. The default is
    // converted to that setting's own type (uint8_t, uint16_t, uint32_t or float), so a whole
    // setting gets the double cut toward zero.
    std::visit([v](auto* setting) { *setting = static_cast<std::remove_pointer_t<decltype(setting)>>(v); }, key.setting);
  }
  // These values repeat the start values given at the definitions above, so a reset and a fresh
  // start agree.
  Setting_Last_Mapping_Joystick = 0;
  Setting_Rom_System = "6128/OS_6128[ENG].rom";
  Setting_Rom_Basic = "6128/BASIC_6128[ENG].rom";
  Setting_Rom_Amsdos = "AMSDOS.rom";
  Setting_Rom_Cartridge.clear();
  // All 256 upper ROM slots are emptied.
  for (auto& path : Setting_External_Rom) path.clear();
  Drive_File_Path[0].clear();
  Drive_File_Path[1].clear();
  Setting_File_Tape.clear();
}
