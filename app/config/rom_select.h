// The built-in ROM sets of the models, and the switch of the machine to one of them.
#pragma once

#include <cstdint>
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
// model settings into line. Model 3 or above 6 only clears the ROM-loaded flags.
void Config_Select_Model_ROMs(uint8_t model, uint8_t country);
