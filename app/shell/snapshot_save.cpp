/*
 * Saves the emulated machine's state as a .sna file. When asked to pause around it, the capture
 * moves to the window thread: a running machine is paused, the bytes are taken with the machine
 * held, and it resumes only if this call paused it. The bytes go to the given path, or to a
 * default name built from the time and debug mode. The outcome is reported on the console.
 */
#include "app/shell/snapshot_save.h"

#include <string>
#include <vector>

#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/shell/console.h"
#include "app/shell/emu_run.h"
#include "app/shell/screenshot.h"
#include "app/shell/window_services.h"
#include "core/Core.h"
#include "host/host.h"

namespace {

// The snapshot's bytes; empty when the machine's snapshot does not fit the buffer.
std::vector<uint8_t> Take_Snapshot() {
  // A first call with no buffer only asks for the size needed. A size of 0, or one above
  // Snapshot_Buffer_Bytes, gives an empty result, which the caller reports as a failure.
  const uint32_t need = Core_File_Write_SNA(nullptr, 0);
  if (need == 0 || need > Snapshot_Buffer_Bytes) return {};
  std::vector<uint8_t> bytes(need);
  const uint32_t size = Core_File_Write_SNA(bytes.data(), need);
  bytes.resize(size);
  return bytes;
}

}  // namespace

std::filesystem::path Snapshot_Default_Name(std::time_t when, bool debug) {
  return Path_SNA_Folder / (std::string(debug ? "Snapshot_Brantlow_Debug_" : "Snapshot_Brantlow_") + App_Version_Text +
                            "_" + App_Date_Text(when) + "_" + App_Time_Text(when) + ".sna");
}

int Emu_Save_Snapshot(const std::filesystem::path& path, int pause_around) {
  std::vector<uint8_t> bytes;
  if (pause_around == 1) {
    // Pausing and holding the machine are the window thread's.
    host::Run_On_UI([&] {
      const bool pause = Window_Emu.running() && Window_Emu.paused() == 0;
      if (pause) Window_Emu.toggle_pause(0);
      Emu_With_Machine_Held([&] { bytes = Take_Snapshot(); });
      // Resumes only when this call did the pausing and the machine is still paused, so a machine
      // the user had paused stays paused.
      if (pause && Window_Emu.paused() == 1) Window_Emu.toggle_pause(0);
    });
  } else {
    bytes = Take_Snapshot();
  }
  if (bytes.empty()) {
    Console_Print(">> Snapshot : la machine n'a pas pu être enregistrée\r\n", true, true);
    return 0;
  }
  const std::filesystem::path name = path.empty() ? Snapshot_Default_Name(std::time(nullptr), Emu_Debug_Mode != 0) : path;
  std::string error;
  if (!host::Replace_File(name, bytes.data(), bytes.size(), &error)) {
    Console_Print(">> Snapshot : écriture impossible de " + name.string() + " (" + error + ")\r\n", true, true);
    return 0;
  }
  Console_Print(">> Snapshot enregistré : " + name.string() + "\r\n");
  return 1;
}
