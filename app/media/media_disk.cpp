#include <algorithm>
#include <cstring>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/config.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/file_watch.h"
#include "app/machine/rewind.h"
#include "app/machine/tape_transport.h"
#include "app/media/disk_save.h"
#include "app/media/media.h"
#include "app/media/media_common.h"
#include "core/Core.h"
#include "host/files.h"
#include "host/ui.h"

uint64_t File_Largest_Disk() {
  return std::max({Core_File_Largest(File_Kind_DSK), Core_File_Largest(File_Kind_HFE), Core_File_Largest(File_Kind_IPF)});
}

int File_Check_Disk_Image(const std::filesystem::path& path, File_Check_Outcome* outcome) {
  Media_Refusal.clear();
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  const Read_Result read = Media_Read_File(path, 11, &buffer, &size, Core_File_Largest(File_Kind_Unknown));
  if (outcome != nullptr) {
    *outcome = read == Read_Result::Ok        ? File_Check_Outcome::Read
               : read == Read_Result::Refused ? File_Check_Outcome::Refused
                                              : File_Check_Outcome::Unreadable;
  }
  if (read != Read_Result::Ok) return 0;
  const int kind = Core_Disk_Check_File(buffer, size);
  Mem_Free(buffer, 11);
  return kind;
}

namespace {

// A disk file read whole into a tracked buffer (category 11), its kind and the stamp of
// the file the bytes came from.
struct Disk_File_Read {
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  uint16_t kind = File_Kind_Unknown;
  host::File_Stamp stamp;
};

// False, with its report and nothing held, for a file that cannot be read or is no disk
// image; each report gives the reason (Media_Refusal).
bool Read_Disk_File(const std::filesystem::path& path, Disk_File_Read* file) {
  *file = Disk_File_Read{};
  const Media_Read_Texts texts{"", "", "Erreur Allocation mémoire fichier disk...\r\n",
                               "Erreur lors de l'allocation mémoire du fichier Disk", "Erreur Lecture fichier Disk...\r\n",
                               "Erreur lors de la lecture du fichier Disk"};
  const Read_Result read =
      Media_Read_File(path, 11, &file->buffer, &file->size, File_Largest_Disk(), &texts, &file->stamp);
  if (read == Read_Result::Open_Failed) {
    // Not there, or not to be read: said with why, where it used to pass in silence.
    Media_Report("Erreur ouverture fichier Disk... " + path.string() + " (" + Media_Refusal + ")\r\n",
                 "Erreur lors de l'ouverture du fichier Disk.\n(" + Media_Refusal + ")\n" + path.string());
  }
  if (read != Read_Result::Ok) return false;
  file->kind = Core_Disk_Check_File(file->buffer, file->size);
  // Only disk images go into a drive; a tape, snapshot or anything else is refused.
  if (file->kind != File_Kind_DSK && file->kind != File_Kind_HFE && file->kind != File_Kind_IPF) {
    const std::string kind = Media_Kind_Name(file->kind);
    Mem_Free(file->buffer, 11);
    *file = Disk_File_Read{};
    Media_Refusal =
        kind.empty() ? "ce n'est pas une image disque DSK, HFE ou IPF" : "c'est " + kind + ", pas une image disque";
    Media_Report("Erreur de format fichier disk... " + path.string() + " (" + Media_Refusal + ")\r\n",
                 "Erreur format fichier disk.\n(" + Media_Refusal + ")\n" + path.string());
    return false;
  }
  return true;
}

}  // namespace

int File_Load_Disk(uint32_t drive, int path_given, std::filesystem::path path) {
  Media_Refusal.clear();
  if (drive > 1) return 0;
  if (path_given == 0) {
    std::filesystem::path folder = Path_Last_Disk_Folder.empty() ? Path_Disk_Folder : Path_Last_Disk_Folder;
    if (!File_Open_Dialog(App_Main_Window, path, folder, "Disk File DSK/HFE/IPF/RAW", "*.DSK;*.HFE;*.IPF;*.RAW")) {
      return 0;
    }
  }
  Path_Last_Disk_Folder = App_Folder_Of(path);
  if (!Media_Path_Fits(path)) return 0;
  if (File_Refuse_Held_Disk(path, drive)) {
    Media_Refusal = std::string("déjà dans le lecteur ") + (drive == 0 ? "B" : "A");
    return 0;
  }
  // The new file is read and checked before the disk in the drive is touched: a file
  // refused at any step leaves that disk in the drive.
  Disk_File_Read file;
  if (!Read_Disk_File(path, &file)) return 0;
  // The disk in the drive goes, even for its own file opened again: what was written to
  // it goes to its file first (or is given up by the user).
  if (File_Release_Written_Disk(drive) == 0) {
    Mem_Free(file.buffer, 11);
    return 0;
  }
  // That write-back may have been to this very file (the drive's own, opened again):
  // the bytes read before it are no longer the file's, and it is read again.
  if (host::Stamp_Of(path) != file.stamp) {
    Mem_Free(file.buffer, 11);
    if (!Read_Disk_File(path, &file)) return 0;
  }
  uint8_t* buffer = file.buffer;
  const uint32_t size = file.size;
  const uint16_t kind = file.kind;
  // What a later write-back may write over: the file as these bytes were read from it.
  const Disk_File_Seen seen = Disk_File_Seen_Of(file.stamp, buffer, size);
  DiskLoadRequest request{};
  DiskInfo info{};
  request.Drive = drive;
  Media_Put_Name(request.File_Name, 1000, path);
  request.File_Bytes = buffer;
  request.File_Size = size;
  request.Write_Protected = Setting_Protected_Disk != 0 ? 1 : 0;
  int32_t loaded = 0;
  std::string reason;
  const char* format = kind == File_Kind_DSK ? "DSK" : kind == File_Kind_HFE ? "HFE" : "IPF";
  // The controller reads the drive's tracks on the emulation thread.
  Emu_With_Machine_Held([&] {
    if (kind == File_Kind_DSK) {
      loaded = Core_Disk_Load_DSK_File(&request, &info);
    } else if (kind == File_Kind_HFE) {
      loaded = Core_Disk_Load_HFE_File(&request, &info);
    } else {
      loaded = Core_Disk_Load_IPF_File(&request, &info);
    }
    if (loaded != 1) reason = Core_Disk_Refusal();
  });
  Mem_Free(buffer, 11);
  if (loaded != 1) {
    // The core gave the drive its disk back.
    Media_Refusal = reason;
    Media_Report_Disk_Refusal(format, reason, path);
    return 0;
  }
  // Tracks past the store's last are not there for the machine: the user is told so.
  const std::string left_out = Disk_Tracks_Left_Out_Line(path.string(), info);
  if (!left_out.empty()) Console_Print(left_out, true, true);
  Emu_Set_Drive_Info(drive, info);
  Media_Show_Drive_Flags(drive, info);
  File_Disk_Remember(drive, seen);
  Config_Write_File();
  Timelapse_Reset_Indices();
  File_Watch_Update();
  return 1;
}

int File_Reload_Disk(uint32_t drive) {
  if (drive > 1 || Drive_File_Path[drive].empty()) return 0;
  const std::string path = Drive_File_Path[drive];
  const std::string letter = drive == 0 ? "A" : "B";
  if (Core_Disk_Get_Write_State(drive)) {
    const std::string question =
        Setting_Language == 0
            ? "Le fichier " + path + " a été modifié par un autre programme.\nLe recharger dans le lecteur " + letter +
                  " ? Les modifications de la disquette qui n'ont pas été écrites seront perdues."
            : "The file " + path + " was changed by another program.\nLoad it again into drive " + letter +
                  "? The changes to the disk that were not written will be lost.";
    if (host::Message_Box(App_Main_Window, question, "Brantlow", host::Box_Icon::Question, host::Box_Buttons::Yes_No) !=
        host::Box_Result::Yes) {
      Console_Print(">> Lecteur " + letter + " : rechargement refusé, la disquette garde ses modifications : " + path +
                    "\r\n");
      return 0;
    }
    Console_Print(">> Lecteur " + std::to_string(drive) + " - modifications abandonnées : " + path + "\r\n", true, true);
    Core_Disk_Set_Write_State(drive, 0);
    Drive_Info_Written[drive] = 0;
  }
  return File_Load_Disk(drive, 1, path);
}

int File_Load_Binary(const std::filesystem::path& path, BinaryFileInfo* info) {
  if (path.empty()) return 0;
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  const Media_Read_Texts texts{"", "", "Erreur Allocation mémoire fichier Binaire AMSDOS...\r\n",
                               "Erreur lors de l'allocation mémoire du fichier Binaire AMSDOS.",
                               "Erreur Lecture fichier Binaire AMSDOS...\r\n",
                               "Erreur lors de la lecture du fichier Binaire AMSODS."};
  if (Media_Read_File(path, 4, &buffer, &size, Core_File_Largest(File_Kind_AMSDOS_Binary), &texts) != Read_Result::Ok) {
    return 0;
  }
  // Checked whole before the machine is touched: a refused file leaves its memory as it was.
  std::string reason = Binary_Refusal_Reason(buffer, size);
  bool loaded = false;
  if (reason.empty()) Emu_With_Machine_Held([&] { loaded = Core_File_Load_BIN_AMSDOS(buffer, size); });
  if (!loaded) {
    Mem_Free(buffer, 4);
    if (reason.empty()) reason = "refusé par la machine";
    Media_Report("Fichier Binaire AMSDOS invalide... " + path.string() + " (" + reason + ")\r\n",
                 "Fichier Binaire AMSDOS invalide.\n(" + reason + ")\n" + path.string());
    return 0;
  }
  if (info != nullptr) Core_File_Binary_Get_Info(buffer, size, info);
  Mem_Free(buffer, 4);
  return 1;
}
