#include "app/script/csl_runner.h"

#include "app/shell/console.h"

bool CSL_Run_Script_File(const std::filesystem::path& path) {
  Console_Print(">> CSL : exécution des scripts non disponible : " + path.string() + "\r\n", true, true);
  return false;
}
