#include "app/script/dispatch.h"

#include <istream>
#include <memory>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/base/window_ids.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/type_text.h"
#include "app/machine/window_events.h"
#include "app/machine/window_services.h"
#include "app/media/media.h"
#include "app/media/rom_select.h"
#include "app/script/csl_runner.h"
#include "core/Core.h"
#include "host/files.h"
#include "host/host.h"

std::filesystem::path Path_Last_Text_Folder;

bool File_Thread_Path_Fits(const std::filesystem::path& path) {
  if (App_Utf16_From_Utf8(path.string()).size() <= Thread_Path_Maximum) return true;
  Console_Print(">> Chemin de fichier trop long (plus de " + std::to_string(Thread_Path_Maximum) +
                    " caractères) : " + path.string() + "\r\n",
                true, true);
  return false;
}

std::string File_Lower_Name(const std::filesystem::path& path) {
  std::string name = path.string();
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::string File_Call_Text(uint16_t address) {
  char digits[16];
  App_Format_Number(address, digits, 4, 0, 0);
  return std::string("CALL&") + digits;
}

namespace {

// A file this model has no port or drive for: the user dropped it, so a box says it
// beside the console line, and nothing changes.
void Not_For_This_Model(const std::filesystem::path& path, const std::string& line, const std::string& box) {
  Console_Print(">> Fichier déposé non chargé, " + line + " : " + path.string() + "\r\n", true, true);
  App_Show_Error_Box(App_Main_Window, box + "\n" + path.string());
}

void Load_Dropped_Tape(const std::filesystem::path& path) {
  // A recording in the deck is written before the new tape takes its place (the loader
  // does it; one that cannot be written keeps the deck).
  if (File_Load_Tape(path) == 1) {
    Tape_Loaded = 1;
    Window_Emu.stop_tape_sound();
  }
  // A refused file leaves the tape that was in the deck.
  host::Control_Show(App_Main_Window, Main_Tape_Window_Id, Tape_Loaded == 1);
  Window_Notify.tape_image(1);
}

}  // namespace

void File_Dispatch_By_Extension(const std::filesystem::path& path) {
  File_Check_Outcome outcome = File_Check_Outcome::Read;
  const int kind = path.empty() ? 0 : File_Check_Disk_Image(path, &outcome);
  // A file refused unread (not a regular file, too large) has been said.
  if (outcome == File_Check_Outcome::Refused) return;
  // One that could not be opened or read (gone since the drop, not to be read) is no
  // unknown format: why it was not loaded is said.
  if (outcome == File_Check_Outcome::Unreadable) {
    const std::string why = File_Load_Refusal();
    Console_Print(">> Fichier déposé non chargé, " + why + " : " + path.string() + "\r\n", true, true);
    App_Show_Error_Box(App_Main_Window, "Fichier déposé non chargé (" + why + ").\n" + path.string());
    return;
  }
  switch (kind) {
    case File_Kind_DSK:
    case File_Kind_HFE:
    case File_Kind_IPF:
      if (Setting_Active_Drive == 0) {
        Not_For_This_Model(path, "pas de lecteur de disquette",
                           "Disquette non chargée : le lecteur de disquette est absent (panneau de contrôle).");
        break;
      }
      Emu_With_Machine_Held([&path] { File_Load_Disk(0, 1, path); });
      break;
    case File_Kind_WAV:
    case File_Kind_CDT:
      // The 6128 Plus and the GX4000 have no cassette port.
      if (Setting_Modele == 4 || Setting_Modele == 6) {
        Not_For_This_Model(path, "ce modèle n'a pas de port cassette",
                           "Cassette non chargée : le CPC 6128 Plus et la GX4000 n'ont pas de port cassette.");
        break;
      }
      Emu_With_Machine_Held([&path] { Load_Dropped_Tape(path); });
      break;
    case File_Kind_SNA:
      if (File_Load_Snapshot(1, path) == 1) Window_Emu.emu_start();
      break;
    case File_Kind_AMSDOS_Binary: {
      BinaryFileInfo info{};
      if (File_Load_Binary(path, &info) == 1 && info.Entry_Address != 0 && Setting_Autorun_Binary_File == 1) {
        File_Type_Call_Address(info.Entry_Address);
      }
      break;
    }
    case File_Kind_CPR:
      // Only the Plus models and the GX4000 have a cartridge port.
      if (Setting_Modele < 4 || Setting_Modele > 6) {
        Not_For_This_Model(path, "ce modèle n'a pas de port cartouche",
                           "Cartouche non chargée : seuls les CPC Plus et la GX4000 ont un port cartouche.");
        break;
      }
      if (File_Load_Cartridge(1, path, 0) != 0) {
        Config_Cartridge_In_Force(path, 0);
        Window_Emu.emu_start();
      }
      break;
    default: {
      const std::string name = File_Lower_Name(path);
      if (name.find(".csl") != std::string::npos) {
        CSL_Run_Script_File(path);
      } else if (name.find(".txt") != std::string::npos) {
        File_Type_Text_File(path);
      } else {
        Console_Print("Erreur format fichier inconnu...\r\n");
        App_Show_Error_Box(App_Main_Window, "Erreur format fichier inconnu");
      }
      break;
    }
  }
  Window_Notify.media_status();
}

bool File_Type_Text_File(std::filesystem::path path) {
  if (path.empty()) {
    const std::filesystem::path folder = Path_Last_Text_Folder.empty() ? Path_File_Folder : Path_Last_Text_Folder;
    if (!File_Open_Dialog(App_Main_Window, path, folder, "TXT", "*.txt")) return false;
    Path_Last_Text_Folder = App_Folder_Of(path);
  }
  if (!File_Thread_Path_Fits(path)) return false;
  // A text larger than any the machine can take is refused here, with its line and box.
  const host::File_Stamp stamp = host::Stamp_Of(path);
  if (stamp.size > Typed_Text_Largest) {
    host::Open_Status status;
    status.refusal = host::Open_Refusal::Too_Large;
    status.size = stamp.size;
    File_Refusal_Said(App_Main_Window, path, status, Typed_Text_Largest);
    return false;
  }
  // Counted here rather than by the worker, so that a second request right after this
  // one already sees a text being typed.
  CSL_Type_Text_Running.fetch_add(1);
  const bool started = Emu_Start_Worker("Thread_Type_Text_File", [path] {
    Thread_Type_Text_File(path);
    CSL_Type_Text_Running.fetch_sub(1);
  });
  if (!started) CSL_Type_Text_Running.fetch_sub(1);
  return started;
}

void Thread_Type_Text_File(const std::filesystem::path& path) {
  // Only a regular file: a FIFO would hold the typist until a writer came, a device
  // (/dev/zero) never end.
  host::Open_Status status;
  const std::unique_ptr<std::istream> opened = host::Open_Regular_Stream(path, Typed_Text_Largest, &status);
  if (opened == nullptr) {
    const std::string line = File_Refusal_Line(path, status, Typed_Text_Largest);
    if (!line.empty()) Console_Print(line, true, true);
    return;
  }
  std::istream& in = *opened;
  const Emu_Typist_Keyboard keyboard;
  std::string line;
  bool first = true;
  // getline gives nothing more once only the end of the file is left: a last line
  // feed does not make an empty line, a last line without one is typed.
  while (Emu_Typing_May_Go_On() && std::getline(in, line)) {
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    first = false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Emu_Type_Text(line, 200, 0, 1) != 0) break;
  }
}

bool File_Type_Call_Address(uint16_t address) {
  const std::string text = File_Call_Text(address);
  return Emu_Start_Worker("Type_Call_Address", [text] { Emu_Type_Text(text, 1000, 100, 1); });
}

int File_Load_Text_Or_Binary() {
  std::filesystem::path path;
  const std::filesystem::path folder = Path_Last_File_Folder.empty() ? Path_File_Folder : Path_Last_File_Folder;
  if (!File_Open_Dialog(App_Main_Window, path, folder, "TXT/BIN", "*.txt;*.bin")) return 0;
  Path_Last_File_Folder = App_Folder_Of(path);
  const std::string name = File_Lower_Name(path);
  if (name.find(".bin") != std::string::npos) {
    BinaryFileInfo info{};
    if (File_Load_Binary(path, &info) == 1 && info.Entry_Address != 0 && Setting_Autorun_Binary_File == 1) {
      File_Type_Call_Address(info.Entry_Address);
    }
  } else if (name.find(".txt") != std::string::npos && CSL_Type_Text_Running.load() == 0) {
    File_Type_Text_File(path);
  }
  return 1;
}
