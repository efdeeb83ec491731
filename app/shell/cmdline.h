// The command line: a first pass takes only "--config-file=" (the root folder of the
// configuration and the work folders); the second takes the rest, which waits until
// the emulation runs. Other options are the configuration's to add; a plain file name
// is loaded as a dropped file would be.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct CommandLineRequest {
  uint32_t Pending = 0;
  std::filesystem::path Config_Folder;
  std::vector<std::filesystem::path> Files;  // loaded once the emulation runs
  std::vector<std::string> Unknown;          // options not understood (reported)
};

extern CommandLineRequest Cmdline_Request;

// pass 1: "--config-file=DIR" only; pass 0: everything else.
void Cmdline_Parse(const std::vector<std::string>& args, CommandLineRequest& request, int pass);
// Loads the files of a pending request (on the window thread, the emulation running).
void Cmdline_Apply_Request(CommandLineRequest& request);
