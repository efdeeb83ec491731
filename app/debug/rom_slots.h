// The ROMs box of the control panel: the lower ROM's name, the upper-ROM slots and the
// cartridge port's banks as read-only line lists, with loading and removing of an upper
// ROM and of a cartridge, the two built-in Plus cartridges, and the loading of a model's
// system ROM set, which the panel runs for every change of model, ROM language or disk
// interface. Every change is made in the core at once; names and paths go into the
// panel's copies, which reach the live settings only when the panel is confirmed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Folder of the last upper ROM chosen in the open dialog; empty until the first choice.
extern std::filesystem::path Path_Last_Rom_Folder;

// Redraws edit 1352 and the upper-ROM list (128 lines on the Plus models, else 256);
// no line stays marked.
void Config_Panel_Show_ROM_List();
// Redraws the cartridge list (Plus models and GX4000 only) and enables its buttons.
void Config_Panel_Show_Cartridge_List();
// One line of the upper-ROM list: "007 : AMSDOS.rom".
std::string Config_Panel_Rom_Line(uint16_t slot);

// An upper ROM into the slot: an empty path asks with the open dialog. A file of up to
// 16,384 bytes is loaded (a short one filled with 0xFF), one of 16,512 bytes loses its
// 128-byte header; other sizes, and files that cannot be read, are refused with a
// console line. 1 when the slot was loaded, 0 otherwise.
int Config_Panel_Load_Upper_ROM(uint16_t slot, std::filesystem::path path);
// A cartridge file into the port (empty path: the open dialog); always 1.
int Config_Panel_Load_Cartridge(std::filesystem::path path);
// The ROM set of a model in the country's language into the core and the panel copies.
void Config_Panel_Load_System_ROMs(uint8_t model, uint8_t country);
// The panel's ROM buttons (1409, 1414, 1412, 1413, 1415, 1418).
void Config_Panel_Rom_Button(int control);
// A line of the upper-ROM list marked (double-clicked: also loaded).
void Config_Panel_Mark_Slot(int line, bool activated);
// Set once the panel has put system ROMs or a cartridge into the core, so that Cancel
// puts the live set back.
extern bool Config_Panel_Roms_Touched;
