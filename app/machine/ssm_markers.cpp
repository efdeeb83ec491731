/*
 * Acts on the screenshot markers at instruction ends and keeps the running script's save names.
 * SSM_Instruction_End moves an SSM_Watch through its states: an ordinary instruction disarms it
 * and clears SSM_Zero_Seen, while FF or FE act at once. Any other low byte is kept as the first of
 * a pair, and the next marker completes it. The two names are set together under one mutex and
 * returned as copies.
 */
#include "app/machine/ssm_markers.h"

#include <cstdio>
#include <mutex>

#include "app/config/folders.h"
#include "app/machine/emu_run.h"
#include "app/machine/snapshot_save.h"
#include "app/machine/type_text.h"
#include "app/video/screenshot.h"
#include "core/Core.h"

std::atomic<uint32_t> SSM_Zero_Seen{0};
std::atomic<uint32_t> Emu_SSM_Enabled{0};

namespace {

// One lock covers both names, so a reader never mixes one script's screenshot name with another's
// snapshot name.
std::mutex g_names_mutex;
std::string g_screenshot_name, g_snapshot_name;

}  // namespace

void CSL_Publish_Names(const std::string& screenshot, const std::string& snapshot) {
  std::lock_guard<std::mutex> lock(g_names_mutex);
  g_screenshot_name = screenshot;
  g_snapshot_name = snapshot;
}

std::string CSL_Screenshot_Name() {
  std::lock_guard<std::mutex> lock(g_names_mutex);
  return g_screenshot_name;
}

std::string CSL_Snapshot_Name() {
  std::lock_guard<std::mutex> lock(g_names_mutex);
  return g_snapshot_name;
}

namespace {

std::string Hex2(uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

void Save_Picture(const std::string& path) {
  std::string name = path;
  Video_Save_Frame_Screenshot(Emu_Core_Frame_Buffer, name);
}

}  // namespace

bool SSM_Enabled() { return Emu_SSM_Enabled.load(std::memory_order_relaxed) == 1; }

std::string SSM_Marker_File_Name(uint8_t crtc_type, uint8_t crtc_version, uint8_t first, uint8_t second) {
  // Version 1 is shown as "1B" whatever the type; otherwise the type number is used, e.g. type 3
  // gives "3".
  const std::string crtc = crtc_version == 1 ? "1B" : std::to_string(crtc_type);
  return "BRANTLOW_" + crtc + "_" + Hex2(second) + Hex2(first) + ".bmp";
}

void SSM_Instruction_End(SSM_Watch& w, uint16_t code) {
  if (!SSM_Is_Marker(code)) {
    w.armed = false;
    SSM_Zero_Seen.store(0, std::memory_order_relaxed);
    return;
  }
  const auto low = static_cast<uint8_t>(code);
  if (w.armed) {
    w.armed = false;
    // Only the pair 00 00 is a signal rather than a picture; 00 followed by any other byte still
    // saves one.
    if (w.first == 0 && low == 0) {
      SSM_Zero_Seen.store(1, std::memory_order_release);
      Emu_SSM_Zero_Pair();
      return;
    }
    // The core's own configuration: the settings belong to the window thread.
    CoreInitParams p{};
    Core_Read_General_Data(&p);
    Save_Picture((Path_Screen_Folder / SSM_Marker_File_Name(p.CRTC_Type, p.CRTC_Version, w.first, low)).string());
  } else if (low == 0xFF) {
    Emu_Save_Snapshot(CSL_Snapshot_Name(), 0);
  } else if (low == 0xFE) {
    Save_Picture(CSL_Screenshot_Name());
  } else {
    w.armed = true;
    w.first = low;
  }
}
