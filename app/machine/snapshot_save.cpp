#include "app/machine/snapshot_save.h"

#include <new>
#include <string>
#include <vector>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/window_services.h"
#include "app/video/screenshot.h"
#include "core/Core.h"
#include "host/host.h"

namespace {

// The snapshot's bytes, in a buffer of the size the writer asks for (a rendered tape or
// two disks make it far larger than the machine's memory); empty when it cannot be made.
std::vector<uint8_t> Take_Snapshot(bool* too_large) {
  const uint32_t need = Core_File_Write_SNA(nullptr, 0);
  // No size: the snapshot would be larger than the program loads back (said by the core).
  *too_large = need == 0;
  if (need == 0) return {};
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(need);
  } catch (const std::bad_alloc&) {
    return {};
  }
  const uint32_t size = Core_File_Write_SNA(bytes.data(), need);
  bytes.resize(size);
  return bytes;
}

// A failed save is shown, not only logged: the user believes the machine is saved. The
// caller may be the emulation thread, which must not wait for the window thread.
void Report_Failure(const std::string& line, const std::string& box) {
  Console_Print(line, true, true);
  auto show = [box] { App_Show_Error_Box(App_Main_Window, box); };
  if (host::Is_UI_Thread()) {
    show();
  } else {
    host::Post(show);
  }
}

}  // namespace

std::filesystem::path Snapshot_Default_Name(std::time_t when, bool debug) {
  return Path_SNA_Folder / (std::string(debug ? "Snapshot_Brantlow_Debug_" : "Snapshot_Brantlow_") + App_Version_Text +
                            "_" + App_Date_Text(when) + "_" + App_Time_Text(when) + ".sna");
}

int Emu_Save_Snapshot(const std::filesystem::path& path, int pause_around) {
  std::vector<uint8_t> bytes;
  bool too_large = false;
  if (pause_around == 1) {
    // Pausing and holding the machine are the window thread's.
    host::Run_On_UI([&] {
      const bool pause = Window_Emu.running() && Window_Emu.paused() == 0;
      if (pause) Window_Emu.toggle_pause(0);
      Emu_With_Machine_Held([&] { bytes = Take_Snapshot(&too_large); });
      if (pause && Window_Emu.paused() == 1) Window_Emu.toggle_pause(0);
    });
  } else {
    bytes = Take_Snapshot(&too_large);
  }
  if (bytes.empty()) {
    Report_Failure(">> Snapshot : la machine n'a pas pu être enregistrée\r\n",
                   too_large ? "Snapshot : la machine n'a pas pu être enregistrée : l'instantané serait plus grand "
                               "que le plus grand que le programme relit (une cassette ou des disquettes trop grandes)."
                             : "Snapshot : la machine n'a pas pu être enregistrée.");
    return 0;
  }
  const std::filesystem::path name = path.empty() ? Snapshot_Default_Name(std::time(nullptr), Emu_Debug_Mode != 0) : path;
  std::string error;
  if (!host::Replace_File(name, bytes.data(), bytes.size(), &error)) {
    Report_Failure(">> Snapshot : écriture impossible de " + name.string() + " (" + error + ")\r\n",
                   "Snapshot : écriture impossible de " + name.string() + "\r\n" + error);
    return 0;
  }
  Console_Print(">> Snapshot enregistré : " + name.string() + "\r\n");
  return 1;
}
