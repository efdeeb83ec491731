#include "app/machine/tape_transport.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "app/base/format.h"
#include "app/config/settings.h"
#include "app/machine/cpu_gauge.h"
#include "app/machine/emu_run.h"
#include "app/machine/window_events.h"
#include "core/Core.h"

uint16_t Tape_Wind_Divider = 0;

const uint8_t* Drive_Image_Buffer[2] = {nullptr, nullptr};
uint32_t Drive_Image_Buffer_Size[2] = {0, 0};
uint8_t Drive_Info_Tracks[2] = {0, 0};
uint8_t Drive_Info_Sides[2] = {0, 0};
uint32_t Menu_Read_Side_B_State[2] = {0, 0};
uint32_t Drive_Info_Written[2] = {0, 0};

const uint8_t* Tape_Image_Buffer = nullptr;
uint32_t Tape_Image_Buffer_Size = 0;
uint32_t Tape_Loaded = 0;

uint32_t Tape_Play_State = 0;
uint32_t Tape_Rec_State = 0;
uint32_t Tape_Stop_State = 0;
uint32_t Tape_Rewind_State = 0;
uint32_t Tape_Fast_Forward_State = 0;
uint16_t Tape_Image_Last_State = 0;

namespace {

std::mutex g_mutex;
std::string g_shown;

std::string Three_Digits(uint16_t value) {
  std::string text = std::to_string(value);
  if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
  return text;
}

struct Counter {
  uint16_t position = 0, length = 0;
  std::string name;
};

// What the emulation thread last saw of the deck, for the window thread's 50 ms step:
// that step never waits for the machine to stop.
struct Deck_View {
  uint16_t position = 0, length = 0;
  uint8_t state = 0;
  char16_t name[13] = {};
  bool valid = false;
};
std::mutex g_view_mutex;
Deck_View g_view;
// Set while a tape is shown: only then does the emulation thread take the view.
std::atomic<uint32_t> g_view_wanted{0};

Deck_View Read_Deck() {
  Deck_View v;
  Core_Tape_Info_Counter(&v.position, &v.length, v.name);
  v.state = Core_Tape_State();
  v.valid = true;
  return v;
}

// The deck as it is now when nothing runs it (no run, or the machine paused); else as the
// emulation thread saw it at its last frame.
Deck_View Deck_Now() {
  if (!Emu_Running() || Core_Emulation_Paused()) return Read_Deck();
  g_view_wanted.store(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(g_view_mutex);
  return g_view;
}

Counter Read_Counter() {
  const Deck_View v = Deck_Now();
  Counter c;
  c.position = v.position;
  c.length = v.length;
  c.name = App_Utf8_From_Utf16(v.name, 13);
  return c;
}

}  // namespace

void Emu_Publish_Tape_View() {
  if (g_view_wanted.load(std::memory_order_relaxed) == 0) return;
  const Deck_View v = Read_Deck();
  // The window thread only copies under the lock: a busy lock skips this frame.
  std::unique_lock<std::mutex> lock(g_view_mutex, std::try_to_lock);
  if (lock.owns_lock()) g_view = v;
}

bool Emu_Tape_State_Shown(uint8_t* state) {
  const Deck_View v = Deck_Now();
  if (!v.valid) return false;
  *state = v.state;
  return true;
}

void Emu_Refresh_Drive_Info(uint32_t drive) {
  if (drive > 1) return;
  static DiskInfo info;
  info = DiskInfo{};
  Core_Disk_Get_Disk_Info(drive, &info);
  Emu_Set_Drive_Info(drive, info);
}

void Emu_Set_Drive_Info(uint32_t drive, const DiskInfo& info) {
  if (drive > 1) return;
  const bool present = info.Image != nullptr;
  Drive_Image_Buffer[drive] = info.Image;
  Drive_Image_Buffer_Size[drive] = present ? info.Image_Size : 0;
  Drive_File_Path[drive] = present ? App_Utf8_From_Utf16(info.File_Name, 1000) : std::string();
  Drive_Info_Tracks[drive] = present ? info.Tracks : 0;
  Drive_Info_Sides[drive] = present ? info.Sides : 0;
  Menu_Read_Side_B_State[drive] = info.Side_B;
  Drive_Info_Written[drive] = info.Written;
  (drive == 0 ? Setting_Protected_Floppy_A : Setting_Protected_Floppy_B) = info.Write_Protected;
  (drive == 0 ? Setting_Backup_Floppy_A : Setting_Backup_Floppy_B) = info.Backup;
}

void Emu_Refresh_Tape_Info() {
  static TapeInfo info;
  info = TapeInfo{};
  Core_Tape_Info(&info);
  Tape_Image_Buffer = info.Image;
  Tape_Image_Buffer_Size = info.Image_Size;
  Tape_Play_State = info.Play;
  Tape_Rec_State = info.Record;
  Tape_Loaded = info.Image != nullptr ? 1 : 0;
  if (Tape_Loaded == 1) Setting_File_Tape = App_Utf8_From_Utf16(info.File_Name, 1000);
}

std::string Tape_Counter_Text(uint16_t position, uint16_t length, const std::string& name) {
  return Three_Digits(position) + "/" + Three_Digits(length) + "\r\n" + name;
}

void Emu_Tape_Transport_Tick() {
  if (Tape_Loaded != 1) {
    g_view_wanted.store(0, std::memory_order_relaxed);
    return;
  }
  if (Tape_Fast_Forward_State == 1) {
    Tape_Wind_Divider = static_cast<uint16_t>((Tape_Wind_Divider + 1) % 5);
    if (Tape_Wind_Divider == 0) Core_Tape_FF_ON(0);
    const Counter c = Read_Counter();
    if (c.position == c.length) {
      Tape_Fast_Forward_State = 0;
      Window_Notify.fast_forward_image();
    }
  }
  if (Tape_Rewind_State == 1) {
    Tape_Wind_Divider = static_cast<uint16_t>((Tape_Wind_Divider + 1) % 5);
    if (Tape_Wind_Divider == 0) Core_Tape_RW_ON(0);
    if (Read_Counter().position == 0) {
      Tape_Rewind_State = 0;
      Window_Notify.rewind_image();
    }
  }
  const Deck_View v = Deck_Now();
  // The emulation thread has not reached a frame's end since the tape came: next step.
  if (!v.valid) return;
  const std::string text = Tape_Counter_Text(v.position, v.length, App_Utf8_From_Utf16(v.name, 13));
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_shown = text;
  }
  Video_Draw_Tape_Text(text);
}

std::string Tape_Counter_Shown() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_shown;
}
