/*
 * Records keyboard changes into a script file. CSL_Begin_Recording asks for a file and gets the
 * buffer, then raises CSL_Recording. While the flag is up, CSL_Record_Frame stores an entry under
 * the mutex each time the first ten matrix rows change: an 8-byte counter, then the rows.
 * CSL_End_Recording lowers the flag, and CSL_Write_Recording turns the entries into wait and
 * keyboard_write lines, writes the file and frees the buffer.
 */
#include "app/machine/csl_recorder.h"

#include <cstring>
#include <mutex>
#include <string>

#include "app/base/alloc.h"
#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/folders.h"
#include "app/machine/emu_run.h"
#include "app/machine/status_timers.h"
#include "core/Core.h"
#include "host/files.h"
#include "host/ui.h"

std::filesystem::path CSL_Record_Path;

namespace {

constexpr MemCategory Category_CSL = 15;

// Guards the buffer, its count and the last rows: the emulation thread adds under it, the
// window thread writes and releases under it.
std::mutex g_mutex;
uint8_t* g_buffer = nullptr;
uint32_t g_count = 0;
uint8_t g_last_rows[10];
bool g_full_reported = false;
uint32_t g_limit = CSL_Record_Capacity;

}  // namespace

int CSL_Start_Recording() {
  host::File_Dialog_Spec spec;
  spec.title = "CSL";
  spec.folder = Path_CSL_Folder;
  spec.filters = {{"CSL", {"*.csl"}}};
  spec.default_extension = "csl";
  const auto chosen = host::Save_File_Dialog(App_Main_Window, spec);
  if (!chosen) return 0;
  CSL_Record_Path = *chosen;
  std::lock_guard<std::mutex> lock(g_mutex);
  // Allocated only when there is no buffer yet; otherwise the existing buffer is reused.
  if (g_buffer == nullptr) g_buffer = static_cast<uint8_t*>(Mem_Alloc(CSL_Record_Buffer_Size, Category_CSL));
  if (g_buffer == nullptr) {
    Console_Print("Erreur Allocation mémoire fichier CSL...\r\n");
    App_Show_Error_Box(App_Main_Window, "Erreur lors de l'allocation mémoire du fichier CSL");
    return 0;
  }
  return 1;
}

int CSL_Write_Recording() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string text =
      ";\r\n; Fichier de script CSL\r\n; Enregistrement script automatique Brantlow version " + Core_Version_Text +
      "\r\n;\r\ncsl_version 1.0\r\n;\r\n";
  uint64_t previous = 0;
  for (uint32_t i = 0; g_buffer != nullptr && i < g_count; ++i) {
    const uint8_t* record = g_buffer + size_t{i} * CSL_Record_Entry_Size;
    uint64_t stamp = 0;
    for (int b = 0; b < 8; ++b) stamp = (stamp << 8) | record[b];
    // A counter that went back (a soft reset restarts it) gives no wait rather than a
    // negative one.
    if (previous != 0 && stamp > previous) text += "wait " + std::to_string(stamp - previous) + "\r\n";
    text += "keyboard_write ";
    for (int row = 0; row < 10; ++row) {
      if (row != 0) text += ',';
      text += std::to_string(record[8 + row]);
    }
    text += "\r\n";
    previous = stamp;
  }
  const bool written = host::Replace_File(CSL_Record_Path, text.data(), text.size());
  // The buffer is freed and the count reset whether or not the file was written.
  Mem_Free(g_buffer, Category_CSL);
  g_count = 0;
  if (!written) {
    Console_Print(">> Impossible d'enregistrer le fichier CSL ! \r\n ", true, true);
    return 0;
  }
  Console_Print(">> Ecriture fichier CSL OK ! \r\n ");
  return 1;
}

void CSL_Begin_Recording() {
  if (CSL_Recording.load() != 0) return;
  if (CSL_Start_Recording() != 1) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_count = 0;
  g_full_reported = false;
  // Setting every row to 0xFF makes the first frame count as a change, unless its ten rows are all
  // 0xFF.
  std::memset(g_last_rows, 0xFF, sizeof g_last_rows);
  // Raised last, while the lock is still held, so CSL_Record_Frame never sees the flag together
  // with an old count.
  CSL_Recording.store(1);
}

void CSL_End_Recording() {
  // The exchange lets only the caller that cleared the flag write the file, so a second end does
  // nothing.
  if (CSL_Recording.exchange(0) == 0) return;
  CSL_Write_Recording();
}

uint32_t CSL_Record_Count() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_count;
}

void CSL_Record_Limit(uint32_t records) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Capped at CSL_Record_Capacity, so the limit can be lowered but never raised past the buffer.
  g_limit = records < CSL_Record_Capacity ? records : CSL_Record_Capacity;
}

void CSL_Record_Frame() {
  // A relaxed check without the lock covers the usual not-recording case; the flag is checked
  // again under the lock because the recording may have ended in between.
  if (CSL_Recording.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (CSL_Recording.load() == 0 || g_buffer == nullptr) return;
  uint8_t matrix[16];
  uint64_t counter = 0;
  Core_Key_Direct_Read(matrix, &counter);
  if (std::memcmp(matrix, g_last_rows, sizeof g_last_rows) == 0) return;
  // Once the buffer is full, further changes are dropped and the message is printed once per
  // recording; the last rows are not updated.
  if (g_count >= g_limit) {
    if (!g_full_reported) Console_Print(">> CSL : Enregistrement plein, touches suivantes ignorées\r\n", true, true);
    g_full_reported = true;
    return;
  }
  std::memcpy(g_last_rows, matrix, sizeof g_last_rows);
  uint8_t* record = g_buffer + size_t{g_count} * CSL_Record_Entry_Size;
  // The counter is stored most significant byte first, the order CSL_Write_Recording reads it back
  // in; for example, 0x0102 puts 0x01 in byte 6 and 0x02 in byte 7.
  for (int b = 0; b < 8; ++b) record[b] = static_cast<uint8_t>(counter >> (8 * (7 - b)));
  std::memcpy(record + 8, matrix, 10);
  ++g_count;
}
