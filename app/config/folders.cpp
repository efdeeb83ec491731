#include "app/config/folders.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "app/shell/console.h"
#include "host/files.h"

std::filesystem::path Path_Root_Folder;
std::filesystem::path Path_ROM_Folder;
std::filesystem::path Path_Disk_Folder;
std::filesystem::path Path_Tape_Folder;
std::filesystem::path Path_CPR_Folder;
std::filesystem::path Path_Screen_Folder;
std::filesystem::path Path_SNA_Folder;
std::filesystem::path Path_CSL_Folder;
std::filesystem::path Path_File_Folder;

std::filesystem::path App_Default_Root_Folder() {
  std::filesystem::path program = host::Program_Folder();
  if (!program.empty() && access(program.c_str(), W_OK) == 0) return program;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') return std::filesystem::path(data_home) / "brantlow";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/tmp") / ".local" / "share" / "brantlow";
}

void Emu_Create_Directories(const std::filesystem::path& config_folder) {
  Path_Root_Folder = config_folder.empty() ? App_Default_Root_Folder() : config_folder;
  std::error_code ignored;
  std::filesystem::create_directories(Path_Root_Folder, ignored);
  struct Entry {
    std::filesystem::path* path;
    const char* name;
  };
  const Entry entries[] = {
      {&Path_ROM_Folder, "ROM"},       {&Path_Disk_Folder, "DISK"}, {&Path_Tape_Folder, "TAPE"},
      {&Path_CPR_Folder, "CPR"},       {&Path_Screen_Folder, "SCREEN"}, {&Path_SNA_Folder, "SNA"},
      {&Path_CSL_Folder, "CSL"},       {&Path_File_Folder, "FILE"},
  };
  for (const Entry& e : entries) {
    *e.path = Path_Root_Folder / e.name;
    switch (host::Make_Folder(*e.path)) {
      case host::Folder_Result::Created:
        Console_Print("Création répertoire " + e.path->string() + " OK\r\n");
        break;
      case host::Folder_Result::Exists:
        break;
      default:
        Console_Print(">> Erreur création répertoire : " + e.path->string() + "\r\n", true, true);
        break;
    }
  }
}
