/*
 * Chooses the root folder and creates the work folders under it, filling the Path_ globals that
 * the rest of the program reads. Those paths stay empty until Emu_Create_Directories has run.
 * App_Default_Root_Folder tries three places in order: the program's folder when it is writable
 * and not installed, then an absolute XDG_DATA_HOME, then HOME/.local/share. Each work folder's
 * creation or failure is logged in French.
 */
#include "app/config/folders.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "app/base/console.h"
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
std::filesystem::path Path_Shipped_Folder;

std::filesystem::path App_Default_Root_Folder() {
  std::filesystem::path program = host::Program_Folder();
  // An installed program's folder is shared by every user, even when it is writable.
  if (!program.empty() && !host::Program_Installed(program) && access(program.c_str(), W_OK) == 0) return program;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME counts. For example, "/data" gives /data/brantlow, while "data"
  // or an empty value falls through to HOME.
  if (data_home != nullptr && data_home[0] == '/') return std::filesystem::path(data_home) / "brantlow";
  const char* home = std::getenv("HOME");
  // With HOME unset the root becomes /tmp/.local/share/brantlow.
  return std::filesystem::path(home ? home : "/tmp") / ".local" / "share" / "brantlow";
}

void Emu_Create_Directories(const std::filesystem::path& config_folder) {
  Path_Root_Folder = config_folder.empty() ? App_Default_Root_Folder() : config_folder;
  std::error_code ignored;
  // A failure here is not reported. Each work folder below is still tried and logs its own result.
  std::filesystem::create_directories(Path_Root_Folder, ignored);
  // Each folder with its log texts: the creation line (the path follows) and the name
  // the failure lines give it.
  struct Entry {
    std::filesystem::path* path;
    const char* name;
    const char* created;
    const char* failed_name;
  };
  const Entry entries[] = {
      {&Path_ROM_Folder, "ROM", "Création du répertoire BIOS :", "ROM"},
      {&Path_Disk_Folder, "DISK", "Création du répertoire DSK :", "DSK"},
      {&Path_Tape_Folder, "TAPE", "Création du répertoire TAPE :", "TAPE"},
      {&Path_CPR_Folder, "CPR", "Création du répertoire CPR :", "CPR"},
      {&Path_Screen_Folder, "SCREEN", "Création du répertoire de SCREEN :", "screenshot"},
      {&Path_SNA_Folder, "SNA", "Création du répertoire de SNA :", "SNA"},
      {&Path_CSL_Folder, "CSL", "Création du répertoire de CSL :", "CSL"},
      {&Path_File_Folder, "FILE", "Création du répertoire FILE :", "FILE"},
  };
  for (const Entry& e : entries) {
    *e.path = Path_Root_Folder / e.name;
    const std::string failure = std::string("Erreur lors de la création du répertoire ") + e.failed_name + " : ";
    switch (host::Make_Folder(*e.path)) {
      case host::Folder_Result::Created:
        Console_Print(e.created + e.path->string() + "\r\n");
        break;
      // A folder that already exists logs nothing.
      case host::Folder_Result::Exists:
        break;
      case host::Folder_Result::Not_Found:
        Console_Print(failure + "Chemin d'accès introuvable ! \r\n");
        break;
      // Any other result is logged as an unknown error.
      default:
        Console_Print(failure + "Erreur inconnue ! \r\n");
        break;
    }
  }
}
