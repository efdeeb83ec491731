// CSL scripts: the entry point that runs a script file on a thread of its own.
#pragma once

#include <filesystem>

// Starts the script `path`; true when it runs. Scripts are not built yet: the request is
// reported on the console and nothing runs.
bool CSL_Run_Script_File(const std::filesystem::path& path);
