/*
 * Writes a drive's disk back to a file on the host and decides whether a drive may be emptied.
 * File_Disk_Target picks the file: the drive's own path, or its backup name when that drive's
 * backup setting is 1. File_Save_Disk_Image rebuilds and writes the image while the machine is
 * held, clears the core's write state only on success, and refreshes the drive's image buffer,
 * size and written flag from the core. Each failure then becomes a console line and, on request, a
 * box. File_Release_Written_Disk saves without a box and, when that fails, asks the user whether
 * the changes may be lost.
 */
#include "app/config/disk_save.h"

#include <string>

#include "app/config/disk_writer.h"
#include "app/config/media.h"
#include "app/config/settings.h"
#include "app/shell/console.h"
#include "app/shell/emu_run.h"
#include "app/shell/format.h"
#include "core/Core.h"
#include "host/ui.h"

std::filesystem::path File_Disk_Target(uint32_t drive) {
  // Only drives 0 and 1 exist; any other number gives an empty path.
  if (drive > 1) return {};
  // Only the value 1 selects the backup name; any other value writes over the drive's own file.
  const uint32_t backup = drive == 0 ? Setting_Backup_Floppy_A : Setting_Backup_Floppy_B;
  return backup == 1 ? File_Backup_Name(Drive_File_Path[drive]) : std::filesystem::path(Drive_File_Path[drive]);
}

int File_Save_Disk_Image(uint32_t drive, bool box) {
  if (drive > 1) return 0;
  const std::string number = std::to_string(drive);
  const std::filesystem::path target = File_Disk_Target(drive);
  Disk_Write_Result result = Disk_Write_Result::No_Disk;
  std::string why;
  // The rebuild reads the tracks the controller writes on the emulation thread.
  Emu_With_Machine_Held([&] {
    // An empty target (no path for the drive) is reported as a failed write without calling the
    // writer; the reason is filled in below.
    result = target.empty() ? Disk_Write_Result::Write_Failed : Disk_Write_Back(drive, target, &why);
    // The write state is cleared only after a real write, so after any failure the drive still
    // counts as changed and a later save or release can keep the changes.
    if (result == Disk_Write_Result::Written) Core_Disk_Set_Write_State(drive, 0);
    // A disk that grew has a new image in the core.
    static DiskInfo info;
    // Reset before the query, so the fields read below start from zero and null.
    info = DiskInfo{};
    Core_Disk_Get_Disk_Info(drive, &info);
    Drive_Image_Buffer[drive] = info.Image;
    // The size is forced to 0 when there is no image, so the buffer and its size always agree.
    Drive_Image_Buffer_Size[drive] = info.Image != nullptr ? info.Image_Size : 0;
    Drive_Info_Written[drive] = info.Written;
  });
  std::string line, text;
  // A written disk returns 1 and an empty drive returns 0, both silently. The three failures fall
  // through to the message below.
  switch (result) {
    case Disk_Write_Result::Written: return 1;
    case Disk_Write_Result::No_Disk: return 0;
    case Disk_Write_Result::Unknown_Format:
      line = "Lecteur " + number + " - Erreur d'écriture du fichier DISK - format inconnue...\r\n";
      text = "Le format de la disquette du lecteur " + number + " ne peut pas être écrit (IPF ou inconnu) :\n" +
             Drive_File_Path[drive];
      break;
    case Disk_Write_Result::Rebuild_Failed:
      line = "Lecteur " + number + " - Erreur de reconstruction de l'image DISK..." + Drive_File_Path[drive] + "\r\n";
      text = "Erreur de reconstruction de l'image de la disquette du lecteur " + number + ".";
      break;
    case Disk_Write_Result::Write_Failed:
      // Gives the message a reason when the write was skipped for lack of a name.
      if (target.empty()) why = "aucun nom de fichier";
      line = "Lecteur " + number + " - Erreur d'écriture du fichier DISK..." + target.string() + " (" + why + ")\r\n";
      text = "Erreur d'écriture du fichier disque :\n" + target.string() + "\n" + why +
             "\nLe fichier précédent est intact; les modifications restent dans le lecteur.";
      break;
  }
  Console_Print(line, true, true);
  // File_Release_Written_Disk passes false here because it shows its own question instead.
  if (box) App_Show_Error_Box(App_Main_Window, text);
  return 0;
}

int File_Release_Written_Disk(uint32_t drive) {
  // Out of range or nothing written: there is nothing to lose, so the drive may be emptied.
  if (drive > 1 || !Core_Disk_Get_Write_State(drive)) return 1;
  static DiskInfo info;
  info = DiskInfo{};
  Core_Disk_Get_Disk_Info(drive, &info);
  // The core holds no image, so there is nothing to save.
  if (info.Image == nullptr) return 1;
  const std::string number = std::to_string(drive);
  if (File_Save_Disk_Image(drive, false) == 1) {
    Console_Print(">> Lecteur " + number + " - Ecriture du fichier DISK OK...\r\n");
    return 1;
  }
  const std::string letter = drive == 0 ? "A" : "B";
  const std::string question = "Les modifications de la disquette du lecteur " + letter +
                               " n'ont pas pu être écrites dans " + File_Disk_Target(drive).string() +
                               ".\nRetirer la disquette quand même ? Les modifications seront perdues.";
  // Any answer but Yes keeps the disk, with its write state still set.
  if (host::Message_Box(App_Main_Window, question, "Erreur", host::Box_Icon::Warning, host::Box_Buttons::Yes_No) !=
      host::Box_Result::Yes) {
    return 0;
  }
  Console_Print(">> Lecteur " + number + " - modifications abandonnées : " + Drive_File_Path[drive] + "\r\n", true, true);
  // Letting the changes go clears both the core's write state and the program's written flag, so
  // the drive no longer counts as changed.
  Core_Disk_Set_Write_State(drive, 0);
  Drive_Info_Written[drive] = 0;
  return 1;
}
