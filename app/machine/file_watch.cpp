#include "app/machine/file_watch.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/settings.h"
#include "app/machine/tape_transport.h"
#include "app/machine/window_events.h"
#include "host/host.h"

std::string Snapshot_Last_File;
std::atomic<uint32_t> Watch_Snapshot_Changed{0};
std::atomic<uint32_t> Watch_Disk_Changed[2] = {{0}, {0}};

namespace {

// Watched files in the order each pass looks at them: snapshot, drive A, drive B.
constexpr size_t Watched = 3;

struct Published {
  std::array<std::filesystem::path, Watched> files;
  bool enabled = false;
  uint64_t version = 0;
};

std::mutex g_mutex;
std::condition_variable g_wake;
Published g_published;
bool g_stop = false;
uint64_t g_armed = ~uint64_t{0};  // the version of the files the thread watches now
host::Folder_Watch* g_watch = nullptr;  // the thread's, while it waits on it
host::Thread g_thread;

struct Own_Write {
  std::filesystem::path path;
  int writing = 0;  // writes under way
  host::File_Stamp written;  // the file as the program's own write left it
};
std::vector<Own_Write> g_own;  // under g_mutex

std::atomic<uint32_t>& Flag_Of(size_t k) { return k == 0 ? Watch_Snapshot_Changed : Watch_Disk_Changed[k - 1]; }

bool Any(const std::array<std::filesystem::path, Watched>& files) {
  for (const auto& f : files) {
    if (!f.empty()) return true;
  }
  return false;
}

// One watch over the folders of the files; false when none of them can be watched.
bool Watch_Folders(host::Folder_Watch& watch, const std::array<std::filesystem::path, Watched>& files) {
  watch.Close();
  std::set<std::filesystem::path> folders;
  for (const auto& f : files) {
    if (!f.empty()) folders.insert(f.parent_path().empty() ? std::filesystem::path(".") : f.parent_path());
  }
  bool any = false;
  for (const auto& folder : folders) any = watch.Add(folder) || any;
  return any;
}

bool Same_File(const std::filesystem::path& changed, const std::filesystem::path& watched) {
  if (watched.empty()) return false;
  const std::filesystem::path folder = watched.parent_path().empty() ? std::filesystem::path(".") : watched.parent_path();
  // Names are compared as the user sees them: letters of either case are the same.
  return changed.parent_path().lexically_normal() == folder.lexically_normal() &&
         host::Equal_No_Case(changed.filename().string(), watched.filename().string());
}

// Under g_mutex: the change is the program's own write (under way, or the file as it left it).
bool Own_Change(const std::filesystem::path& changed) {
  for (const Own_Write& own : g_own) {
    if (!Same_File(changed, own.path)) continue;
    if (own.writing > 0 || (own.written.present && host::Stamp_Of(own.path) == own.written)) return true;
  }
  return false;
}

void Watch_Thread(const std::atomic<bool>& stop) {
  host::Folder_Watch watch;
  uint64_t seen = ~uint64_t{0};
  bool watching = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(g_mutex);
      g_watch = nullptr;
      // Asleep while there is nothing to watch, until the files or the stop change.
      g_wake.wait(lock, [&] { return g_stop || stop.load() || g_published.version != seen || watching; });
      if (g_stop || stop.load()) break;
      if (g_published.version != seen) {
        seen = g_published.version;
        watching = Any(g_published.files) && Watch_Folders(watch, g_published.files);
        g_armed = seen;
        g_wake.notify_all();
        if (!watching) continue;
      }
      g_watch = &watch;
    }
    const auto changed = watch.Wait_Path(60000);
    if (!changed) continue;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_published.enabled || Own_Change(*changed)) continue;
    for (size_t k = 0; k < Watched; ++k) {
      // While its flag is up the file waits for its reload: not watched.
      if (!Same_File(*changed, g_published.files[k]) || Flag_Of(k).load() != 0) continue;
      Flag_Of(k).store(1);
      // The window's focus handler reloads what changed.
      host::Post([] {
        if (App_Main_Window != 0) Window_Notify.serve_watched_files();
      });
    }
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  g_watch = nullptr;
}

// A file written once the update has returned is heard: the thread has its watch on the
// new folders by then (or the wait times out on a thread that is not there).
void Wait_Armed(std::unique_lock<std::mutex>& lock) {
  if (!g_thread.Running()) return;
  g_wake.wait_for(lock, std::chrono::milliseconds(1000), [] { return g_armed == g_published.version || g_stop; });
}

}  // namespace

void File_Watch_Update() {
  std::unique_lock<std::mutex> lock(g_mutex);
  g_published.files[0] = Snapshot_Last_File;
  g_published.files[1] = Drive_Image_Buffer_Size[0] != 0 ? Drive_File_Path[0] : std::string();
  g_published.files[2] = Drive_Image_Buffer_Size[1] != 0 ? Drive_File_Path[1] : std::string();
  g_published.enabled = Setting_Autoload_Update_File == 1;
  ++g_published.version;
  if (g_watch != nullptr) g_watch->Cancel();
  g_wake.notify_all();
  Wait_Armed(lock);
}

bool File_Watch_Start() {
  File_Watch_Update();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stop = false;
  }
  if (g_thread.Running()) return true;
  if (!g_thread.Start("Thread_Verification_Update_Fichier", Watch_Thread)) {
    Console_Print(">> Création hThread_Verification_Update_Fichier - KO \r\n", true, true);
    App_Show_Error_Box(App_Main_Window, "Echec création hThread_Verification_Update_Fichier");
    return false;
  }
  Console_Print(">> Activation Threat Verification_Update_Fichier Ok \r\n");
  std::unique_lock<std::mutex> lock(g_mutex);
  Wait_Armed(lock);
  return true;
}

void File_Watch_Stop() {
  if (!g_thread.Running()) return;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stop = true;
    if (g_watch != nullptr) g_watch->Cancel();
    g_wake.notify_all();
  }
  g_thread.Request_Stop();
  if (!g_thread.Join(2000)) Console_Print(">> Force Fermeture hThread_Verification_Update_Fichier\r\n");
  Console_Print(">> Fermeture hThread_Verification_Update_Fichier OK \r\n");
}

bool File_Watch_Running() { return g_thread.Running(); }

void File_Watch_Own_Write(const std::filesystem::path& path, bool begin) {
  if (path.empty()) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  Own_Write* own = nullptr;
  for (Own_Write& o : g_own) {
    if (o.path == path) own = &o;
  }
  if (own == nullptr) {
    g_own.push_back(Own_Write{path, 0, {}});
    own = &g_own.back();
  }
  if (begin) {
    ++own->writing;
    return;
  }
  if (own->writing > 0) --own->writing;
  own->written = host::Stamp_Of(path);
}
