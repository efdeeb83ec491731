#include "app/media/blank_media.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>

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
#include "app/media/tape_writers.h"
#include "core/Core.h"
#include "host/ui.h"

namespace {

std::optional<std::filesystem::path> Ask_Save(const std::string& title, const std::filesystem::path& folder,
                                              const std::string& description, std::vector<std::string> patterns,
                                              const std::string& extension) {
  host::File_Dialog_Spec spec;
  spec.title = title;
  spec.folder = folder;
  spec.filters.push_back(host::File_Filter{description, std::move(patterns)});
  spec.default_extension = extension;
  return host::Save_File_Dialog(App_Main_Window, spec);
}

// The file name's extension in lower case: a "." in a folder name does not count.
std::string Lower_Extension(const std::filesystem::path& path) {
  std::string extension = path.filename().extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace

int File_Create_Blank_Disk(uint32_t drive) {
  if (drive > 1) return 0;
  const bool french = Setting_Language == 0;
  // Nothing changes before a name is chosen: a cancelled dialog leaves the drive as it was.
  // Only the kinds a blank disk can be made as are offered (IPF and RAW images are read,
  // never made).
  const auto chosen =
      Ask_Save(french ? "Disquette vierge" : "Blank disk", Path_Disk_Folder, "DSK/HFE", {"*.dsk", "*.hfe"}, "dsk");
  if (!chosen) return 0;
  const std::filesystem::path path = *chosen;
  const std::string extension = Lower_Extension(path);
  // Another name is refused before anything leaves the drive, where it can be seen.
  if (extension != ".dsk" && extension != ".hfe") {
    Media_Report(">> Disquette vierge : seuls les formats DSK et HFE peuvent être créés : " + path.string() + "\r\n",
                 "Disquette vierge : seuls les formats DSK et HFE peuvent être créés.\n" + path.string());
    return 0;
  }
  const bool hfe = extension == ".hfe";
  if (!Media_Path_Fits(path)) return 0;
  if (File_Refuse_Held_Disk(path, drive)) return 0;
  // The disk in the drive goes: its changes are written first (or given up by the user).
  if (File_Release_Written_Disk(drive) == 0) return 0;

  static DiskLoadRequest request;
  static DiskInfo info;
  request = DiskLoadRequest{};
  info = DiskInfo{};
  request.Drive = drive;
  Media_Put_Name(request.File_Name, 1000, path);
  bool created = false;
  std::string reason;
  Emu_With_Machine_Held([&] {
    created = hfe ? Core_Disk_Create_Blank_HFE(&request, &info) : Core_Disk_Create_Blank(&request, &info);
    if (!created) reason = Core_Disk_Refusal();
  });
  if (!created) {
    Emu_Refresh_Drive_Info(drive);
    File_Watch_Update();
    Media_Report_Disk_Refusal(hfe ? "HFE" : "DSK", reason, path);
    return 0;
  }
  Path_Last_Disk_Folder = App_Folder_Of(path);
  Emu_Set_Drive_Info(drive, info);
  Media_Show_Drive_Flags(drive, info);
  // A file already there was replaced by the user's choice: it is the one the disk stands for.
  File_Disk_Remember(drive);
  Config_Write_File();
  Timelapse_Reset_Indices();
  File_Watch_Update();
  return 1;
}

int File_Create_Blank_Tape() {
  const bool french = Setting_Language == 0;
  const auto chosen = Ask_Save(french ? "Cassette vierge" : "Blank tape", Path_Tape_Folder, "WAV", {"*.wav"}, "wav");
  if (!chosen) return 0;
  if (!Media_Path_Fits(*chosen)) return 0;
  // A recording on the tape in the deck is written before the blank tape replaces it.
  if (File_Release_Recorded_Tape() == 0) return 0;
  static TapeLoadRequest request;
  static TapeInfo info;
  request = TapeLoadRequest{};
  info = TapeInfo{};
  Media_Put_Name(request.File_Name, 1000, *chosen);
  bool created = false;
  Emu_With_Machine_Held([&] { created = Core_Tape_Create_Blank(&request, &info); });
  if (!created) {
    Emu_Refresh_Tape_Info();
    Media_Report("Erreur creation fichier WAV...\r\n", "Erreur création mémoire du fichier WAV");
    return 0;
  }
  Tape_Image_Buffer = info.Image;
  Tape_Image_Buffer_Size = info.Image_Size;
  Setting_File_Tape = chosen->string();
  // The file the first recording goes to, as it is now (most often none yet).
  File_Tape_Remember(*chosen, Disk_File_Look(*chosen));
  Tape_From_Blank = 1;
  Path_Last_Tape_Folder = App_Folder_Of(*chosen);
  Config_Write_File();
  return 1;
}
