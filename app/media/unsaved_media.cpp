/*
 * Lists what would be lost if the program ended now: each of the two drives that holds an image
 * with its write state set, then the tape while it records or waits to be saved. Each entry names
 * the file its write-back would target.
 */
#include "app/media/unsaved_media.h"

#include "app/config/settings.h"
#include "app/machine/tape_transport.h"
#include "app/media/disk_save.h"
#include "app/media/media.h"
#include "app/media/tape_writers.h"
#include "core/Core.h"

std::vector<std::string> Media_Unsaved_Now() {
  std::vector<std::string> unsaved;
  for (uint32_t drive = 0; drive < 2; ++drive) {
    static DiskInfo info;
    // The static is reset on each pass, so no field from the other drive or an earlier call
    // carries over.
    info = DiskInfo{};
    Core_Disk_Get_Disk_Info(drive, &info);
    if (info.Image == nullptr || !Core_Disk_Get_Write_State(drive)) continue;
    const std::string name = std::string("disk ") + (drive == 0 ? "A" : "B") + ": ";
    unsaved.push_back(name + (File_Disk_Has_No_File(drive) ? std::string("no file (the snapshot's own)")
                                                           : File_Disk_Target(drive).string()));
  }
  if (Tape_Rec_State == 1 || Tape_Save_Pending == 1) {
    const bool backup = Setting_Backup_Tape == 1 && Tape_From_Blank == 0;
    unsaved.push_back("tape: " + File_Tape_Target(Setting_File_Tape, backup).string());
  }
  return unsaved;
}
