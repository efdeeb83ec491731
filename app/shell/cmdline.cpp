/*
 * Reads the command line in two passes over the same arguments: pass 1 keeps only the
 * configuration folder, while any other pass gathers file names and reports unknown "--" options.
 * Cmdline_Apply_Request later hands the gathered files, once each, to the dropped-file loader.
 */
#include "app/shell/cmdline.h"

#include "app/shell/console.h"
#include "app/shell/main_window.h"

CommandLineRequest Cmdline_Request;

namespace {
const std::string Config_Option = "--config-file=";
}

void Cmdline_Parse(const std::vector<std::string>& args, CommandLineRequest& request, int pass) {
  for (const std::string& arg : args) {
    // rfind from position 0 only matches at the start, so this is a prefix test.
    const bool config = arg.rfind(Config_Option, 0) == 0;
    if (pass == 1) {
      if (config) request.Config_Folder = std::filesystem::path(arg.substr(Config_Option.size()));
      continue;
    }
    if (config) continue;
    if (arg.rfind("--", 0) == 0) {
      request.Unknown.push_back(arg);
      Console_Print(">> Option de ligne de commande inconnue : " + arg + "\r\n", true, true);
      continue;
    }
    request.Files.emplace_back(arg);
    request.Pending = 1;
  }
}

void Cmdline_Apply_Request(CommandLineRequest& request) {
  if (request.Pending != 1) return;
  request.Pending = 0;
  // A moved-from vector is valid but unspecified, so it is cleared to leave the request empty.
  const std::vector<std::filesystem::path> files = std::move(request.Files);
  request.Files.clear();
  for (const auto& file : files) App_Load_Dropped_File(file);
}
