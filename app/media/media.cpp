#include "app/media/media.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/base/alloc.h"
#include "app/base/console.h"
#include "app/base/format.h"
#include "app/base/window_ids.h"
#include "app/config/config.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/file_watch.h"
#include "app/machine/joystick_poll.h"
#include "app/machine/rewind.h"
#include "app/machine/tape_transport.h"
#include "app/machine/window_events.h"
#include "app/machine/window_services.h"
#include "app/media/disk_save.h"
#include "app/media/media_common.h"
#include "app/media/tape_writers.h"
#include "app/sound/sound_out.h"
#include "core/Core.h"

uint8_t Rom_System_Buffer[Rom_Image_Size];
uint8_t Rom_Basic_Buffer[Rom_Image_Size];
uint8_t Rom_External_Buffer[Rom_Image_Size];
uint32_t Rom_System_Loaded = 0;
uint32_t Rom_Basic_Loaded = 0;

WavHeaderSummary Tape_Image_Format{};
uint32_t Tape_Save_Pending = 0;
uint32_t Tape_From_Blank = 0;

uint8_t* Snapshot_File_Buffer = nullptr;

std::filesystem::path Path_Last_Disk_Folder;
std::filesystem::path Path_Last_Snapshot_Folder;
std::filesystem::path Path_Last_Tape_Folder;
std::filesystem::path Path_Last_CPR_Folder;
std::filesystem::path Path_Last_File_Folder;

std::string Media_Refusal;

const std::string& File_Load_Refusal() { return Media_Refusal; }

std::string Media_Open_Reason(int error) {
  if (error == ENOENT || error == ENOTDIR) return "fichier introuvable";
  if (error == EACCES || error == EPERM) return "permission refusée";
  return "Code erreur : " + std::to_string(error) + " - " + App_System_Error_Text(error);
}

std::string Media_Kind_Name(uint16_t kind) {
  switch (kind) {
    case File_Kind_DSK: return "une image disque DSK";
    case File_Kind_HFE: return "une image disque HFE";
    case File_Kind_IPF: return "une image disque IPF";
    case File_Kind_WAV: return "un fichier son WAV";
    case File_Kind_CDT: return "une cassette CDT";
    case File_Kind_SNA: return "un instantané SNA";
    case File_Kind_AMSDOS_Binary: return "un fichier binaire AMSDOS";
    case File_Kind_CPR: return "une cartouche CPR";
    default: return {};
  }
}

std::filesystem::path App_Folder_Of(const std::filesystem::path& path) {
  std::string text = path.string();
  size_t cut = text.find_last_of("/\\");
  if (cut == std::string::npos) return path;
  return std::filesystem::path(text.substr(0, cut));
}

Read_Result Media_Read_File(const std::filesystem::path& path, MemCategory category, uint8_t** buffer,
                            uint32_t* size, uint64_t maximum, const Media_Read_Texts* texts,
                            host::File_Stamp* read_stamp) {
  *buffer = nullptr;
  *size = 0;
  if (read_stamp != nullptr) *read_stamp = host::File_Stamp{};
  // Sizes are 32-bit throughout: no larger file can have its buffer.
  host::File_Rules rules;
  rules.largest = std::min<uint64_t>(maximum, UINT32_MAX);
  void* block = nullptr;
  const host::Whole_File read = File_Read_Said(App_Main_Window, path, rules, [&](uint64_t length) {
    block = Mem_Alloc(static_cast<uint32_t>(length), category);
    return static_cast<uint8_t*>(block);
  });
  if (!read.ok()) {
    if (block != nullptr) Mem_Free(block, category);
    switch (read.status.refusal) {
      case host::Open_Refusal::Cannot_Open:
      case host::Open_Refusal::Read_Failed: Media_Refusal = Media_Open_Reason(read.status.error); break;
      case host::Open_Refusal::No_Memory: Media_Refusal = "mémoire insuffisante"; break;
      default: Media_Refusal = File_Refusal_Reason(read.status, rules.largest); break;
    }
    const auto say = [](const std::string& line, const std::string& box) {
      if (!line.empty()) Console_Print(line);
      if (!box.empty()) App_Show_Error_Box(App_Main_Window, box);
    };
    switch (read.status.refusal) {
      case host::Open_Refusal::Cannot_Open:
        if (texts != nullptr) say(texts->open_line, texts->open_box);
        return Read_Result::Open_Failed;
      case host::Open_Refusal::No_Memory:
        if (texts != nullptr) say(texts->memory_line, texts->memory_box);
        return Read_Result::Alloc_Failed;
      case host::Open_Refusal::Read_Failed:
        if (texts != nullptr) say(texts->read_line, texts->read_box);
        return Read_Result::Read_Failed;
      default: return Read_Result::Refused;
    }
  }
  *buffer = static_cast<uint8_t*>(block);
  *size = static_cast<uint32_t>(read.status.size);
  if (read_stamp != nullptr) *read_stamp = read.read_stamp;
  return Read_Result::Ok;
}

std::string Disk_Tracks_Left_Out_Line(const std::string& file, const DiskInfo& info) {
  if (info.Tracks_Left_Out == 0) return {};
  const unsigned kept = info.Tracks;
  const unsigned last = kept + info.Tracks_Left_Out - 1;
  const std::string which = info.Tracks_Left_Out == 1
                                ? "la piste " + std::to_string(kept) + " n'est pas montrée"
                                : "les pistes " + std::to_string(kept) + " à " + std::to_string(last) + " ne sont pas montrées";
  return ">> Disque " + file + " : image de " + std::to_string(last + 1) + " pistes, " + which +
         " à la machine (le lecteur en garde " + std::to_string(kept) + ")\r\n";
}

std::string Binary_Refusal_Reason(const uint8_t* bytes, uint32_t size) {
  BinaryFileInfo header{};
  if (!Core_File_Binary_Get_Info(bytes, size, &header)) return "pas d'en-tête AMSDOS de fichier binaire";
  const auto hex = [](unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "&%04X", value);
    return std::string(text);
  };
  const uint32_t body = size - 128;
  if (header.Length == 0) return "l'en-tête donne une longueur de 0 octet";
  // Loaded in part, the program would be called with the rest of its code missing.
  if (body < header.Length) {
    return "l'en-tête annonce " + std::to_string(header.Length) + " octets, le fichier n'en a que " +
           std::to_string(body) + " après lui";
  }
  if (static_cast<uint32_t>(header.Load_Address) + header.Length > 65536) {
    return "chargé en " + hex(header.Load_Address) + " sur " + hex(header.Length) + " octets, il dépasse &FFFF";
  }
  return {};
}

void Media_Report(const std::string& line, const std::string& box) {
  Console_Print(line);
  App_Show_Error_Box(App_Main_Window, box);
}

void Media_Say_Core_Line(const std::string& line, bool error) {
  if (Setting_Video_Display != 1) Console_Print(line, error, error);
}

void Media_Report_Disk_Refusal(const std::string& format, const std::string& reason,
                               const std::filesystem::path& path) {
  // The core's line with the reason stands just before this one (said here where the
  // core's queue is not shown); the box carries it too.
  if (!reason.empty()) Media_Say_Core_Line(">> Fichier " + format + " refusé : " + reason + "\r\n", true);
  Media_Report("Erreur Création " + format + " Core...\r\n",
               "Erreur Création " + format + " Core." + (reason.empty() ? "" : "\n" + reason) + "\n" + path.string());
}

void Media_Show_Drive_Flags(uint32_t drive, const DiskInfo& info) {
  if (drive > 1) return;
  Window_Notify.reset_side_b(drive);
  // Stored first: without a menu the toggles only hand the stored values to the core.
  Menu_Read_Side_B_State[drive] = info.Side_B != 0 ? 1 : 0;
  (drive == 0 ? Setting_Protected_Floppy_A : Setting_Protected_Floppy_B) = info.Write_Protected != 0 ? 1 : 0;
  (drive == 0 ? Setting_Backup_Floppy_A : Setting_Backup_Floppy_B) = info.Backup != 0 ? 1 : 0;
  Window_Notify.side_b(drive, info.Side_B != 0 ? 1 : 2);
  Window_Notify.disk_protection(drive, info.Write_Protected != 0 ? 1 : 2);
  Window_Notify.disk_backup(drive, info.Backup != 0 ? 1 : 2);
  Window_Notify.drive_image(drive, 0);
}

bool Media_Path_Fits(const std::filesystem::path& path) {
  if (App_Utf16_From_Utf8(path.string()).size() <= Media_Path_Maximum) return true;
  Media_Refusal = "chemin de fichier trop long";
  Media_Report("Chemin de fichier trop long (plus de " + std::to_string(Media_Path_Maximum) +
                   " caractères) : " + path.string() + "\r\n",
               "Chemin de fichier trop long.");
  return false;
}

void Media_Put_Name(char16_t* area, size_t area_size, const std::filesystem::path& path) {
  std::u16string name = App_Utf16_From_Utf8(path.string());
  size_t n = std::min(name.size(), area_size - 1);
  std::memcpy(area, name.data(), n * sizeof(char16_t));
  area[n] = 0;
}

Rom_File_Read Rom_Read_Image(const std::filesystem::path& path, uint8_t* image) {
  Rom_File_Read result;
  std::FILE* file = host::Open_Regular_File(path, UINT64_MAX, &result.status);
  if (file == nullptr) return result;
  // One byte past a headed file tells it from a longer one; nothing further is read, so
  // that a file of any size costs no more than that.
  uint8_t head[Rom_File_With_Header_Size + 1];
  const size_t got = std::fread(head, 1, sizeof head, file);
  const bool failed = std::ferror(file) != 0;
  const int code = errno;
  std::fclose(file);
  if (failed) {
    result.status.refusal = host::Open_Refusal::Read_Failed;
    result.status.error = code;
    return result;
  }
  // What was read is the truth about a file shorter than the head; past it, its size.
  result.size = got < sizeof head ? got : std::max<uint64_t>(result.status.size, got);
  result.status.size = result.size;
  if (got == 0) {
    result.status.refusal = host::Open_Refusal::Wrong_Size;
    return result;
  }
  // Told by the first bytes, as a dropped file is: a disk image, tape, snapshot or
  // cartridge given for a ROM. A binary's header is no sign of another kind (a ROM saved
  // from the machine has one).
  const uint16_t kind = Core_Disk_Check_File(head, static_cast<uint32_t>(got));
  if (kind != File_Kind_Unknown && kind != File_Kind_AMSDOS_Binary) {
    result.kind = kind;
    result.status.refusal = host::Open_Refusal::Not_Its_Kind;
    return result;
  }
  const uint8_t* bytes = head;
  size_t size = got;
  if (got == Rom_File_With_Header_Size) {
    bytes += 128;
    size -= 128;
  }
  size = std::min<size_t>(size, Rom_Image_Size);
  std::memcpy(image, bytes, size);
  std::memset(image + size, 0xFF, Rom_Image_Size - size);
  return result;
}

namespace {

// What was taken of a ROM file that is not 16,384 bytes long; empty for one that is.
std::string Rom_Taken_Line(const std::filesystem::path& path, uint64_t size) {
  if (size == Rom_Image_Size) return {};
  const std::string head = ">> ROM " + path.string() + " : " + std::to_string(size) + " octets, ";
  if (size == Rom_File_With_Header_Size) {
    return head + "en-tête AMSDOS de 128 octets passé, les 16384 suivants sont pris\r\n";
  }
  if (size > Rom_Image_Size) return head + "seuls les 16384 premiers sont pris\r\n";
  return head + "complétée par des octets &FF jusqu'à 16384\r\n";
}

}  // namespace

int Read_Rom_Image(const std::filesystem::path& path, uint8_t* image, host::Window owner, host::Open_Refusal* why,
                   Rom_Longer longer) {
  if (owner == 0) owner = App_Main_Window;
  Media_Refusal.clear();
  // Read aside: a file refused leaves `image` as it was.
  uint8_t taken[Rom_Image_Size];
  const Rom_File_Read read = Rom_Read_Image(path, taken);
  host::Open_Refusal refusal = read.status.refusal;
  if (refusal == host::Open_Refusal::None && longer == Rom_Longer::Refused && read.size > Rom_Image_Size &&
      read.size != Rom_File_With_Header_Size) {
    refusal = host::Open_Refusal::Too_Large;
  }
  if (why != nullptr) *why = refusal;
  if (refusal == host::Open_Refusal::None) {
    std::memcpy(image, taken, Rom_Image_Size);
    const std::string line = Rom_Taken_Line(path, read.size);
    if (!line.empty()) Console_Print(line);
    return 1;
  }
  // A longer file the caller refuses is said by the caller, in its own words.
  if (read.status.refusal == host::Open_Refusal::None) {
    Media_Refusal = "fait " + std::to_string(read.size) + " octets, plus qu'une ROM haute";
    return 0;
  }
  const int code = read.status.error;
  if (read.kind != File_Kind_Unknown) {
    const std::string kind = Media_Kind_Name(read.kind);
    Media_Refusal = "c'est " + kind + ", pas une ROM";
    Console_Print(">> Fichier refusé : " + path.string() + " est " + kind + ", pas une ROM\r\n", true, true);
    App_Show_Error_Box(owner, "Fichier refusé : c'est " + kind + ", pas une ROM.\n" + path.string());
  } else if (refusal == host::Open_Refusal::Cannot_Open) {
    Media_Refusal = Media_Open_Reason(code);
    App_Show_Error_Box(owner, "Echec ouverture du fichier" + path.string() + "\nErreur : " + std::to_string(code) +
                                  " - " + App_System_Error_Text(code));
  } else if (refusal == host::Open_Refusal::Read_Failed) {
    Media_Refusal = Media_Open_Reason(code);
    const std::string reason = std::to_string(code) + " - " + App_System_Error_Text(code);
    Console_Print("Erreur lecture fichier - Code erreur : " + reason + "\r\n");
    App_Show_Error_Box(owner, "Erreur lecture fichier : " + path.string() + " Code erreur : " + reason);
  } else {
    Media_Refusal = File_Refusal_Reason(read.status, UINT64_MAX);
    File_Refusal_Said(owner, path, read.status, UINT64_MAX);
  }
  return 0;
}

int File_Load_System_ROM(const std::filesystem::path& path) {
  if (Read_Rom_Image(path, Rom_System_Buffer)) {
    Rom_System_Loaded = 1;
    Console_Print(">> Chargement ROM System OK : " + path.string() + "\r\n");
    return 1;
  }
  Console_Print(">> Erreur Chargement ROM System : " + path.string() + "\r\n", true, true);
  return 0;
}

int File_Load_Basic_ROM(const std::filesystem::path& path) {
  if (Read_Rom_Image(path, Rom_Basic_Buffer)) {
    Rom_Basic_Loaded = 1;
    Console_Print(">> Chargement ROM Basic OK : " + path.string() + "\r\n");
    return 1;
  }
  Console_Print(">> Erreur Chargement ROM Basic : " + path.string() + "\r\n", true, true);
  return 0;
}

int File_Load_External_ROM(const std::filesystem::path& path, uint8_t slot) {
  if (Read_Rom_Image(path, Rom_External_Buffer)) {
    Core_Load_EXT_ROM(Rom_External_Buffer, slot);
    Console_Print("Chargement ROM EXTERNE" + std::to_string(slot) + "OK : " + path.string() + "\r\n");
    return 1;
  }
  Console_Print(">> Erreur Chargement ROM EXTERNE n° : " + std::to_string(slot) + " - " + path.string() + "\r\n");
  return 0;
}

int File_Load_Cartridge(int mode, std::filesystem::path path, uint16_t flag, std::filesystem::path* loaded_path) {
  if (mode == 0) {
    std::filesystem::path folder = Path_Last_CPR_Folder.empty() ? Path_CPR_Folder : Path_Last_CPR_Folder;
    if (!File_Open_Dialog(App_Main_Window, path, folder, "CPR", "*.cpr")) return 0;
    Path_Last_CPR_Folder = App_Folder_Of(path);
  }
  constexpr MemCategory Cartridge_Category = 14;
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  // A file that is not there is said so, with its name: a built-in cartridge the user
  // never chose (the GX4000's game) may be missing from the cartridge folder.
  std::error_code looked;
  if (!std::filesystem::exists(path, looked) && !looked) {
    Media_Report("Fichier CPR introuvable : " + path.string() + "\r\n", "Fichier CPR introuvable.\n" + path.string());
    return 0;
  }
  // The box names the file.
  const Media_Read_Texts texts{"Erreur Lecture fichier CPR... " + path.string() + "\r\n",
                               "Erreur lors de la lecture du fichier CPR\n" + path.string(),
                               "Erreur Allocation mémoire fichier CPR...\r\n",
                               "Erreur lors de l'allocation mémoire du fichier CPR",
                               "Erreur Lecture fichier CPR...\r\n",
                               "Erreur lors de la lecture du fichier CPR\n" + path.string()};
  if (Media_Read_File(path, Cartridge_Category, &buffer, &size, Core_File_Largest(File_Kind_CPR), &texts) !=
      Read_Result::Ok) {
    return 0;
  }
  // The core copies the pages it keeps; the file's bytes are not needed afterwards. The
  // emulation thread reads the cartridge pages: they change with the machine held.
  bool loaded = false;
  Emu_With_Machine_Held([&] {
    loaded = Core_File_Load_CPR_Cartridge(buffer, size, flag) != 0;
    // The cartridge is the machine's whole firmware, its disc ROM included: a disc ROM a
    // classic model left in slot 7 would answer there in place of the cartridge's pages.
    if (loaded) Core_Unload_EXT_ROM(7);
  });
  Mem_Free(buffer, Cartridge_Category);
  if (!loaded) {
    // The box gives the reason the console line before it gives.
    const std::string reason = Core_File_Cartridge_Refusal();
    if (!reason.empty()) Media_Say_Core_Line(">> Cartouche CPR refusée : " + reason + "\r\n", true);
    Media_Report("Fichier CPR invalide...\r\n", "Fichier CPR non valide." + (reason.empty() ? "" : "\n" + reason));
    return 0;
  }
  if (Core_File_Cartridge_Note()[0] != 0) {
    Media_Say_Core_Line(std::string(">> Cartouche CPR : ") + Core_File_Cartridge_Note() + "\r\n", false);
  }
  // The cartridge's first pages are the system and BASIC ROMs.
  Rom_System_Loaded = Rom_Basic_Loaded = 1;
  if (loaded_path != nullptr) *loaded_path = path;
  Timelapse_Reset_Indices();
  return 1;
}

void File_Unload_Cartridge() {
  Emu_With_Machine_Held([] { Core_File_Unload_Cartridge(); });
}

namespace {

// One machine value a snapshot brings, taken into its setting when the configuration
// reader would take it for `key`; otherwise the setting stays, and a line says so.
template <typename T>
void Snapshot_Take(const char* key, uint8_t value, T& setting, const std::filesystem::path& path) {
  if (Config_Number_Accepted(key, value)) {
    setting = static_cast<T>(value);
    return;
  }
  Console_Print(std::string(">> Instantané : ") + key + "=" + std::to_string(value) + " incorrect, valeur conservée " +
                    std::to_string(setting) + " : " + path.string() + "\r\n",
                true, true);
}

// A snapshot refusal's box: its text, then the core's reason on a line of its own.
std::string Snapshot_Box(const std::string& text) {
  const std::string reason = Core_File_Snapshot_Refusal();
  return reason.empty() ? text : text + "\n" + reason;
}

void Snapshot_Take_Machine_Settings(const CoreInitParams& p, const std::filesystem::path& path) {
  Snapshot_Take("VIDEO_TYPE", p.Video_Type, Setting_Video_Type, path);
  Snapshot_Take("CRTC_TYPE", p.CRTC_Type, Setting_Crtc_Type, path);
  Snapshot_Take("CRTC_VERSION", p.CRTC_Version, Setting_Crtc_Version, path);
  Snapshot_Take("MONITOR", p.Monitor_Type, Setting_Monitor, path);
  Snapshot_Take("MODELE", p.Machine_Type, Setting_Modele, path);
  Snapshot_Take("COUNTRY", p.CPC_Country, Setting_Country, path);
  Snapshot_Take("MARQUE", p.Manufacturer_Links, Setting_Marque, path);
  Snapshot_Take("EXTENSION_MEMORY", p.Extension_Memory, Setting_Extension_Memory, path);
  Snapshot_Take("ACTIVE_DRIVE", p.Drive_Interface_Active, Setting_Active_Drive, path);
  Snapshot_Take("PRINTER_STATE", p.Printer_State, Setting_Printer_State, path);
  Snapshot_Take("FLOPPY_B_STATE", p.Floppy_B_State, Setting_Floppy_B_State, path);
}

}  // namespace

int File_Load_Snapshot(int mode, std::filesystem::path path) {
  if (mode == 0) {
    std::filesystem::path folder = Path_Last_Snapshot_Folder.empty() ? Path_SNA_Folder : Path_Last_Snapshot_Folder;
    if (!File_Open_Dialog(App_Main_Window, path, folder, "SNA", "*.sna")) return 0;
  }
  Path_Last_Snapshot_Folder = App_Folder_Of(path);
  constexpr MemCategory Category_SNA = 13;
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  const Media_Read_Texts texts{"Erreur lors de l'ouverture du fichier SNA:" + path.string() + "\r\n",
                               "",
                               "Erreur Allocation mémoire fichier SNA...\r\n",
                               "Erreur lors de l'allocation mémoire du fichier SNA",
                               "Erreur Lecture fichier SNA...\r\n",
                               "Erreur lors de la lecture du fichier SNA"};
  if (Media_Read_File(path, Category_SNA, &buffer, &size, Core_File_Largest(File_Kind_SNA), &texts) != Read_Result::Ok) {
    return 0;
  }
  // The whole file is checked before anything is stopped or reset: a refused snapshot
  // leaves the machine running as it was, with its drives.
  const uint8_t verdict = Core_File_Verify_SNA(buffer, size);
  if (verdict == 0) {
    Mem_Free(buffer, Category_SNA);
    Media_Say_Core_Line(std::string(">> Instantané SNA refusé : ") + Core_File_Snapshot_Refusal() + "\r\n", true);
    // The box gives the reason the core's line gives.
    Media_Report("Fichier SNA invalide... " + path.string() + "\r\n", Snapshot_Box("Fichier SNA non valide."));
    return 0;
  }
  // A snapshot with the private chunk brings its own drives: the disks in them go as an
  // eject takes them, their changes written first (or given up by the user).
  if (verdict == 2) {
    for (uint32_t drive = 0; drive < 2; ++drive) {
      if (File_Release_Written_Disk(drive) == 0) {
        Mem_Free(buffer, Category_SNA);
        Console_Print(">> Instantané non chargé : la disquette du lecteur " + std::string(drive == 0 ? "A" : "B") +
                          " garde ses modifications : " + path.string() + "\r\n",
                      true, true);
        return 0;
      }
    }
  }
  // The machine takes the snapshot stopped.
  Window_Emu.emu_stop();
  Snapshot_Last_File.clear();
  if (mode == 1) Emu_Initialize_Machine(0);
  const uint8_t loaded = Core_File_Load_SNA(buffer, size, 1);
  Mem_Free(buffer, Category_SNA);
  if (loaded != 1) {
    Media_Say_Core_Line(std::string(">> Instantané SNA refusé : ") + Core_File_Snapshot_Refusal() + "\r\n", true);
    Media_Report("Erreur chargement fichier SNA... " + path.string() + "\r\n",
                 Snapshot_Box("Erreur chargement fichier SNA."));
    return 0;
  }
  if (Core_File_Snapshot_Note()[0] != 0) {
    Media_Say_Core_Line(std::string(">> Instantané SNA : ") + Core_File_Snapshot_Note() + "\r\n", false);
  }

  // The snapshot may have changed the machine: the settings that describe it follow, each
  // checked as the configuration reader checks its key (a value it would refuse at the
  // next start keeps the current setting, with a line). What describes this host and
  // this program (the keyboard layout the key map was built for, mapping by position or
  // by character, the joystick, the sound output and mixing, the debug trace, the
  // emulator identification) stays as it is: a snapshot records it but does not carry
  // it to another host.
  CoreInitParams p{};
  Core_Read_General_Data(&p);
  Snapshot_Take_Machine_Settings(p, path);
  // The core took the snapshot's record whole: it is given the settings again, the
  // snapshot's expansion links kept.
  Emu_Build_Init_Params();
  Core_Init_Params.Expansion_Present = p.Expansion_Present;
  Emu_With_Machine_Held([] { Core_Initialize_General_Data(&Core_Init_Params); });
  Core_Get_Param_OUT(&Core_Param_Out);

  // The media the snapshot brought (or left).
  TapeInfo tape{};
  Core_Tape_Info(&tape);
  Tape_Image_Buffer = tape.Image;
  Tape_Image_Buffer_Size = tape.Image_Size;
  Tape_Play_State = tape.Play;
  Tape_Rec_State = tape.Record;
  Tape_Loaded = tape.Image != nullptr ? 1 : 0;
  static DiskInfo drives[2];
  for (uint32_t drive = 0; drive < 2; ++drive) {
    DiskInfo& info = drives[drive];
    info = DiskInfo{};
    Core_Disk_Get_Disk_Info(drive, &info);
    // The flags an empty drive keeps belong to no disk.
    if (info.Image == nullptr) info.Side_B = info.Write_Protected = info.Backup = 0;
    Drive_Image_Buffer[drive] = info.Image;
    Drive_Image_Buffer_Size[drive] = info.Image != nullptr ? info.Image_Size : 0;
    Drive_Info_Tracks[drive] = info.Image != nullptr ? info.Tracks : 0;
    Drive_Info_Sides[drive] = info.Image != nullptr ? info.Sides : 0;
    Drive_Info_Written[drive] = info.Written;
    // The snapshot's disks have no file: the name it recorded is where the disk was when
    // the snapshot was taken, not where it may be written now.
    if (verdict == 2) {
      Drive_File_Path[drive].clear();
      if (info.Image != nullptr) {
        Console_Print(std::string(">> Lecteur ") + (drive == 0 ? "A" : "B") + " : disquette de l'instantané, sans fichier\r\n");
      }
    }
  }
  Window_Notify.media_status();
  if (Setting_Crtc_Type == 3) {
    CartridgeInfo cartridge{};
    Core_File_Get_Cartridge_Info(&cartridge);
    Setting_Type_Cartridge = static_cast<uint16_t>(cartridge.Flags);
    for (int slot = 0; slot < 256; ++slot) {
      if (Core_Param_Out.Upper_ROM_Loaded[slot] == 0) Setting_External_Rom[slot].clear();
    }
  }
  // The deck as the snapshot left it: its counter window, and PLAY's sound when PLAY was
  // down (the 464 Plus plays its tape through the machine only); then the toolbar and
  // the menus follow the machine.
  Emu_Refresh_Tape_Info();
  if (Tape_Loaded == 1) {
    if (Tape_Play_State == 1) {
      Window_Emu.stop_tape_sound();
      Core_Tape_PLAY_ON();
      Tape_Stop_State = 0;
      if (Emu_Debug_Mode == 0 && Setting_Modele != 5) Window_Emu.start_tape_voice();
    } else if (Tape_Rec_State == 1 && Setting_Protected_Tape == 0) {
      Core_Tape_REC_ON();
    }
  }
  if (App_Main_Window != 0) {
    host::Control_Show(App_Main_Window, Main_Tape_Window_Id, Tape_Loaded == 1);
    Window_Notify.tape_image(0);
    Window_Notify.menu_initialize();
    // The drive items follow the drives the snapshot left (a disk without a file has no
    // backup to make).
    Window_Notify.media_status();
  }
  // Side B, protection and backup as the snapshot's disks have them, in the menu and in
  // the core (the menu's start-up reads every drive from side A).
  for (uint32_t drive = 0; drive < 2; ++drive) Media_Show_Drive_Flags(drive, drives[drive]);
  // The next start runs the machine as the snapshot left it.
  Emu_State_Prepared.store(1);
  Rom_Basic_Loaded = Rom_System_Loaded = 1;
  Snapshot_Last_File = path.string();
  Timelapse_Reset_Indices();
  File_Watch_Update();
  return 1;
}

int File_Load_Tape(std::filesystem::path path) {
  Media_Refusal.clear();
  // A recording is written before another tape takes its place (REC engaged counts,
  // motor running or not); one that cannot be written keeps the deck unless the user
  // lets it go.
  TapeInfo deck{};
  Emu_With_Machine_Held([&deck] {
    Core_Tape_Info(&deck);
    if (deck.Record != 0) Core_Tape_STOP();
  });
  // REC still down on the window with the deck stopped: the recording ran to the tape's
  // end, where the deck stops by itself; it is there all the same.
  if (deck.Record != 0 || Tape_Rec_State == 1) {
    Tape_Play_State = 0;
    Tape_Rec_State = 0;
    Tape_Save_Pending = 1;
  }
  if (File_Release_Recorded_Tape() == 0) return 0;
  if (path.empty()) {
    std::filesystem::path folder = Path_Last_Tape_Folder.empty() ? Path_Tape_Folder : Path_Last_Tape_Folder;
    if (!File_Open_Dialog(App_Main_Window, path, folder, "Tape file CDT/WAV", "*.cdt;*.wav")) return 0;
    Path_Last_Tape_Folder = App_Folder_Of(path);
  }
  if (!Media_Path_Fits(path)) return 0;
  host::Open_Status status;
  // The kind is not known yet: its own largest size is applied by the read below, before
  // any byte is read whole.
  std::FILE* probe = host::Open_Regular_File(path, UINT64_MAX, &status);
  if (File_Refusal_Said(App_Main_Window, path, status, UINT64_MAX)) {
    Media_Refusal = File_Refusal_Reason(status, UINT64_MAX);
    return 0;
  }
  if (probe == nullptr) {
    // Not there, or not to be read: said with why, where it used to pass in silence.
    Media_Refusal = Media_Open_Reason(status.error);
    Media_Report("Erreur ouverture fichier Tape... " + path.string() + " (" + Media_Refusal + ")\r\n",
                 "Erreur lors de l'ouverture du fichier Tape.\n(" + Media_Refusal + ")\n" + path.string());
    return 0;
  }
  // The kind is told by the signatures at the start of the file (enough of it for each
  // kind the program reads, to name the one a file that is no tape is).
  uint8_t start[512] = {};
  const size_t got = std::fread(start, 1, sizeof start, probe);
  const bool unread = std::ferror(probe) != 0;
  const int code = errno;
  std::fclose(probe);
  if (unread) {
    Media_Refusal = Media_Open_Reason(code);
    Media_Report("Erreur Lecture fichier Tape... " + path.string() + " (" + Media_Refusal + ")\r\n",
                 "Erreur lors de la lecture du fichier cassette\n(" + Media_Refusal + ")\n" + path.string());
    return 0;
  }
  WavHeaderSummary wav_header;
  CdtVersionInfo cdt_version;
  // A WAV whose first chunks (a long LIST) outrun these bytes is still told by its form.
  const bool riff_wave = got >= 12 && std::memcmp(start, "RIFF", 4) == 0 && std::memcmp(start + 8, "WAVE", 4) == 0;
  const int kind =
      riff_wave || File_Sniff_WAV(start, got, &wav_header) ? 4 : File_Sniff_CDT(start, got, &cdt_version) ? 5 : 0;
  if (kind != 4 && kind != 5) {
    // Any RIFF file is a WAV to the core's classifier; here a form other than WAVE is none.
    const uint16_t seen = Core_Disk_Check_File(start, static_cast<uint32_t>(got));
    const std::string other = seen == File_Kind_WAV ? std::string() : Media_Kind_Name(seen);
    Media_Refusal =
        other.empty() ? "ce n'est ni une cassette CDT ni un fichier WAV" : "c'est " + other + ", pas une cassette";
    Media_Report("Fichier Tape non valide... " + path.string() + " (" + Media_Refusal + ")\r\n",
                 "Fichier Tape non valide.\n(" + Media_Refusal + ")\n" + path.string());
    return 0;
  }
  const bool wav = kind == 4;
  const MemCategory category = wav ? 0 : 1;
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  host::File_Stamp stamp;
  const std::string kind_name = wav ? "WAV" : "CDT";
  const Media_Read_Texts texts{"", "", "Erreur Allocation mémoire fichier " + kind_name + "...\r\n",
                               "Erreur lors de l'allocation mémoire du fichier " + kind_name,
                               "Erreur Lecture fichier " + kind_name + "...\r\n",
                               "Erreur lors de la lecture du fichier cassette"};
  if (Media_Read_File(path, category, &buffer, &size, Core_File_Largest(wav ? File_Kind_WAV : File_Kind_CDT), &texts,
                      &stamp) !=
      Read_Result::Ok) {
    return 0;
  }
  TapeLoadRequest request{};
  TapeInfo info{};
  Media_Put_Name(request.File_Name, 1000, path);
  request.File_Bytes = buffer;
  request.File_Size = size;
  bool loaded = false;
  TapeWavVerdict verdict{};
  // The deck plays on the emulation thread.
  Emu_With_Machine_Held([&] {
    loaded = wav ? Core_Tape_Load_WAV_File_Said(&request, &info, &verdict) : Core_Tape_Load_CDT_File(&request, &info);
  });
  if (wav) {
    if (!loaded) {
      Mem_Free(buffer, category);
      // The deck's reason, said once on the console and in the box.
      if (verdict.Taken == 0 && verdict.Reason[0] != 0) {
        Media_Refusal = verdict.Reason;
        Media_Report(verdict.Line, std::string("Fichier WAV invalide.\n(") + verdict.Reason + ")");
      } else {
        Media_Refusal = "fichier WAV invalide";
        Media_Report("Fichier WAV invalide...\r\n", "Fichier WAV invalide.");
      }
      return 0;
    }
    // A header mended (a file written to a pipe or cut short) or a conversion: said once.
    if (verdict.Line[0] != 0) Console_Print(verdict.Line);
  } else {
    if (!loaded) {
      Mem_Free(buffer, category);
      Media_Refusal = "conversion CDT en WAV impossible";
      Media_Report("Erreur conversion WAV/CDT WAV...\r\n", "Erreur conversion WAV/CDT WAV.");
      return 0;
    }
    if (!File_Sniff_WAV(info.Image, info.Image_Size, &Tape_Image_Format)) {
      Mem_Free(buffer, category);
      Media_Report("Fichier WAV invalide...\r\n", "Fichier WAV non valide.");
      return 0;
    }
    Tape_Image_Buffer = info.Image;
    Tape_Image_Buffer_Size = info.Image_Size;
  }
  Setting_File_Tape = App_Utf8_From_Utf16(info.File_Name, 1000);
  // What a recording may later be written over: the file as these bytes were read from it.
  File_Tape_Remember(Setting_File_Tape, Disk_File_Seen_Of(stamp, buffer, size));
  Mem_Free(buffer, category);
  Tape_Loaded = 1;
  Tape_From_Blank = 0;
  Config_Write_File();
  Timelapse_Reset_Indices();
  return 1;
}

void Emu_End_Tape_Recording() {
  // The deck runs on the emulation thread, which may still be going.
  TapeInfo tape{};
  Emu_With_Machine_Held([&tape] {
    Core_Tape_Info(&tape);
    if (tape.Record != 0) Core_Tape_STOP();
  });
  // REC still down with the deck stopped: the recording ran to the tape's end, where the
  // deck stops by itself, and is kept as one stopped by hand.
  if (tape.Record == 0 && Tape_Rec_State != 1) return;
  Emu_Show_Tape_Stopped();
  Tape_Save_Pending = 1;
}

void Emu_Show_Tape_Stopped() {
  Audio_Stop_Tape_Voice();
  Tape_Play_State = 0;
  Tape_Rec_State = 0;
  if (App_Main_Window != 0) {
    Window_Notify.play_image();
    Window_Notify.rec_image();
    Window_Notify.stop_image();
    Window_Notify.tape_image(1);
  }
}

void Emu_Save_Media_On_Exit() {
  for (uint32_t drive = 0; drive < 2; ++drive) {
    if (Drive_Image_Buffer[drive] == nullptr || !Core_Disk_Get_Write_State(drive)) continue;
    if (File_Save_Disk_Image(drive) == 1) {
      Console_Print(">> Lecteur " + std::to_string(drive) + " - Ecriture du fichier DISK OK...\r\n");
    }
  }
  Emu_End_Tape_Recording();
  TapeInfo tape{};
  Core_Tape_Info(&tape);
  if (Tape_Save_Pending == 1 && tape.Image != nullptr && File_Save_Tape_Image() == 1) {
    Console_Print(">> - Ecriture du fichier TAPE OK...\r\n");
  }
}

void Media_Install_Window_Services() {
  Window_Emu.save_media_on_exit = Emu_Save_Media_On_Exit;
  Window_Emu.save_tape_image = [](bool box) { File_Save_Tape_Image(box); };
}
