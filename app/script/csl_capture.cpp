// The pictures and snapshots a script takes of the running machine.
#include "app/machine/emu_run.h"
#include "app/machine/snapshot_save.h"
#include "app/script/csl_runner.h"
#include "app/video/screenshot.h"

bool CSL_Save_Screenshot(const std::filesystem::path& path) {
  std::string name = path.string();
  return Video_Save_Frame_Screenshot(Emu_Core_Frame_Buffer, name) == 1;
}

bool CSL_Save_Snapshot(const std::filesystem::path& path) { return Emu_Save_Snapshot(path, 0) == 1; }
