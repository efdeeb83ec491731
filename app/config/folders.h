// The root folder and its work folders.
#pragma once

#include <filesystem>
#include <string>

extern std::filesystem::path Path_Root_Folder;
extern std::filesystem::path Path_ROM_Folder;
extern std::filesystem::path Path_Disk_Folder;
extern std::filesystem::path Path_Tape_Folder;
extern std::filesystem::path Path_CPR_Folder;
extern std::filesystem::path Path_Screen_Folder;
extern std::filesystem::path Path_SNA_Folder;
extern std::filesystem::path Path_CSL_Folder;
extern std::filesystem::path Path_File_Folder;
// The system ROMs the program ships (host::Shipped_Data_Folder), copied into the work
// folders at start-up. Set by the program's entry (App_Main); empty, nothing shipped, in
// a program that starts otherwise, such as the tests.
extern std::filesystem::path Path_Shipped_Folder;

// The program's folder when it is writable and not an installed one (host::
// Program_Installed), else $XDG_DATA_HOME/brantlow (by default ~/.local/share/brantlow).
std::filesystem::path App_Default_Root_Folder();
// Sets the root folder (empty: App_Default_Root_Folder) and creates the eight work
// folders under it, logging each creation or failure.
void Emu_Create_Directories(const std::filesystem::path& config_folder);
