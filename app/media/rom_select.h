// The built-in ROM sets of the models, and the switch of the machine to one of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct RomFileNames {
  const char* os_464[4];     // by country: English, French, Spanish, Danish
  const char* basic_464[3];  // English, French, Danish
  const char* os_664;
  const char* basic_664;
  const char* os_6128[4];     // English, French, Spanish, Danish
  const char* basic_6128[3];  // English, French, Spanish
  const char* amsdos;
  const char* plus_cartridge[3];  // English, French, Spanish; under the cartridge folder
  const char* gx4000_cartridge;
  const char* basic_cartridge[3];
};
extern const RomFileNames Rom_File_Names;

// Loads the system and BASIC ROMs of the model in the country's language (with AMSDOS in
// upper slot 7 on the 664 and 6128), or the Plus or GX4000 cartridge, and brings the
// model settings into line. Model 3 or above 6 only clears the ROM-loaded flags. A ROM
// or cartridge that does not load leaves its name as it was and the core with the
// images it had.
void Config_Select_Model_ROMs(uint8_t model, uint8_t country);

// The settings a model's ROM set is named in: the live settings, or the control panel's
// working copy.
struct Model_Rom_Fields {
  uint8_t& model;
  uint8_t& active_drive;
  std::string& rom_system;
  std::string& rom_basic;
  std::string& rom_amsdos;
  std::string& slot7;  // the path of upper ROM slot 7
  std::string& cartridge;
  uint16_t& type_cartridge;
  // The BASIC cartridge in the port in place of `cartridge`, which could not be loaded
  // (empty when `cartridge` is what the port holds).
  std::string& stand_in;
  // The disk interface of a 464 or 464 Plus is the user's own choice (the control
  // panel's radios): kept, and a 464 with it takes AMSDOS. Otherwise the model sets it.
  bool drive_chosen = false;
};
Model_Rom_Fields Config_Live_Model_Fields();

// What a model switch does to the live CRTC.
enum class Crtc_Tie : uint8_t {
  None,               // nothing (the control panel keeps its own CRTC choice)
  Classic_Zero,       // a Plus model gets the ASIC's (3), a classic model CRTC 0
  Asic_On_Plus_Only,  // a Plus model gets 3; a classic model on 3 gets 0, any other kept
};

// "CPC 464", "CPC 6128 Plus", "GX4000"...
std::string Config_Model_Name(uint8_t model);

// The one switch of the machine to a model: its ROM set (or `cartridge`, for a Plus, in
// place of its own, loaded with the core's cartridge flag `cartridge_type`) into the core
// and `fields`, then the CRTC `tie` on the live CRTC.
// When the model's firmware cannot be read (a Plus or GX4000 cartridge that does not
// load; a classic model's system or BASIC ROM missing while the machine runs from its
// cartridge, which would leave no firmware at all) everything stays as it was: the
// fields, the ROM-loaded flags and the core; false, and *why names the file. A classic
// model's ROM missing while the core holds ROM images goes on with those images.
bool Config_Switch_Model(uint8_t model, uint8_t country, Model_Rom_Fields& fields, Crtc_Tie tie,
                         std::string* why = nullptr, const std::filesystem::path& cartridge = {},
                         uint16_t cartridge_type = 1);

// The settings of a cartridge now in the port (`type` 1 a built-in Plus cartridge, 0 one
// the user chose): the next start loads it again, the ROMs count as loaded, and the ROM
// names of a classic model (system, BASIC, disc ROM in slot 7) are no longer in force.
void Config_Cartridge_In_Force(const std::filesystem::path& path, uint16_t type);

// A 6128 Plus or 464 Plus (model 4 or 5) whose cartridge cannot be loaded starts from
// the BASIC cartridge instead (the country's when there is one, else the English one
// the program ships), with a console line. Its settings go on naming the cartridge the
// configuration gave (Setting_Rom_Cartridge and Setting_Type_Cartridge as they were), so
// that the configuration keeps it and the next start loads it once its file is back;
// Rom_Cartridge_Stand_In names the BASIC cartridge in the port meanwhile.
// Returns true when it loaded; false leaves every setting as it was.
bool Config_Load_Basic_Cartridge(uint8_t model, uint8_t country);

// The cartridge in the port when it is not the one Setting_Rom_Cartridge names: the BASIC
// cartridge started in place of a configured cartridge that could not be loaded. Empty
// when the port holds the named cartridge, or none. Whatever puts another cartridge in
// (or takes it out) empties it.
extern std::string Rom_Cartridge_Stand_In;

// The BASIC cartridge of the country when its file is there, else the English one the
// program ships.
std::filesystem::path Config_Basic_Cartridge_Path(uint8_t country);
// The built-in cartridge a Plus model starts from: its own for the country when the file
// is there (only English, French and Spanish exist), else the BASIC cartridge
// (`*basic` then true), so that a fresh install, which ships only the latter, still has a
// Plus.
std::filesystem::path Config_Plus_Cartridge_Path(uint8_t country, bool* basic = nullptr);

// Copies the system ROMs the program ships (the "ROM" and "CPR" folders under `shipped`,
// host::Shipped_Data_Folder) into the work folders, each file only where no file of
// that name is, through a temporary file renamed into place; one console line per file
// copied or failed. Names the configuration gives are untouched. An empty `shipped`
// copies nothing. Returns the number of files copied.
int Config_Copy_Shipped_Roms(const std::filesystem::path& shipped);
