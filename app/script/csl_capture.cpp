// The pictures and snapshots a script takes of the running machine.
#include <vector>

#include "app/config/settings.h"
#include "app/script/csl_runner.h"
#include "app/shell/console.h"
#include "app/shell/emu_run.h"
#include "app/shell/screenshot.h"
#include "app/shell/snapshot_save.h"
#include "app/shell/video_out.h"
#include "host/files.h"

// The machine's own frame rather than the window's drawing: the window shows only some
// frames at full speed, while a script's picture must be the frame it stopped on.
bool CSL_Save_Screenshot(const std::filesystem::path& path) {
  if (Emu_Core_Frame_Buffer == nullptr) {
    Console_Print(">> CSL : Pas d'image à enregistrer : " + path.string() + "\r\n", true, true);
    return false;
  }
  host::Window_Picture picture;
  picture.width = Video_Bitmap_Width;
  picture.height = Video_Bitmap_Height;
  picture.pixels.resize(size_t{Video_Bitmap_Width} * Video_Bitmap_Height);
  Video_Copy_Frame(Emu_Core_Frame_Buffer, picture.pixels.data(), Setting_Offset_X, Setting_Offset_Y,
                   Setting_Crtc_Type, Setting_Monitor);
  const std::vector<uint8_t> bytes = Bmp_Encode(picture);
  std::string error;
  if (!host::Replace_File(path, bytes.data(), bytes.size(), &error)) {
    Console_Print(">> CSL : Ecriture copie d'écran impossible : " + path.string() + " (" + error + ")\r\n", true, true);
    return false;
  }
  return true;
}

bool CSL_Save_Snapshot(const std::filesystem::path& path) { return Emu_Save_Snapshot(path, 0) == 1; }
