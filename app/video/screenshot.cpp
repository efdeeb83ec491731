/*
 * Saves a host capture of the main window as a 32-bit BMP file. The capture gives a top-down array
 * of pixel words; Bmp_Encode builds the whole file in memory, and the host replaces the target
 * file with it. The default name comes from the local date and time. The frame-based entry shows
 * the core's frame first, so that the capture holds it.
 */
#include "app/video/screenshot.h"

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/base/window_ids.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/video/video_out.h"
#include "host/host.h"

namespace {

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string Local_Format(std::time_t when, const char* format) {
  std::tm local{};
  localtime_r(&when, &local);
  // The buffer has room for the 8 and 6 characters of the two formats. Because it starts zeroed, a
  // failed strftime returns an empty string.
  char text[21] = {};
  std::strftime(text, sizeof text, format, &local);
  return text;
}

}  // namespace

std::vector<uint8_t> Bmp_Encode(const host::Window_Picture& picture) {
  const uint32_t width = static_cast<uint32_t>(picture.width), height = static_cast<uint32_t>(picture.height);
  // At 32 bits every row is already a multiple of 4 bytes, so there is no padding: width 768 gives
  // (24576 + 31) / 32 x 4 = 3072 = 768 x 4.
  const uint32_t row_bytes = (width * 32 + 31) / 32 * 4;
  const uint32_t pixel_bytes = row_bytes * height;
  std::vector<uint8_t> out(54 + static_cast<size_t>(pixel_bytes), 0);
  Put16(out, 0, 19778);  // "BM"
  Put32(out, 2, pixel_bytes + 54);
  Put32(out, 10, 54);
  Put32(out, 14, 40);
  Put32(out, 18, width);
  Put32(out, 22, height);
  Put16(out, 26, 1);
  Put16(out, 28, 32);
  for (uint32_t y = 0; y < height; ++y) {
    // Output row y takes source row height - 1 - y because the file is bottom-up. Each pixel's low
    // three bytes go out in order, and the fourth byte stays 0 from the zero-filled vector.
    const uint32_t* src = picture.pixels.data() + static_cast<size_t>(height - 1 - y) * width;
    uint8_t* dst = out.data() + 54 + static_cast<size_t>(y) * row_bytes;
    for (uint32_t x = 0; x < width; ++x) {
      dst[4 * x] = static_cast<uint8_t>(src[x]);
      dst[4 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
      dst[4 * x + 2] = static_cast<uint8_t>(src[x] >> 16);
    }
  }
  return out;
}

std::string App_Date_Text(std::time_t when) { return Local_Format(when, "%Y%m%d"); }
std::string App_Time_Text(std::time_t when) { return Local_Format(when, "%H%M%S"); }

std::filesystem::path Screenshot_Default_Name(std::time_t when) {
  return Path_Screen_Folder / (std::string("Brantlow_Screen_") + App_Version_Text + "_" + App_Date_Text(when) + "_" +
                               App_Time_Text(when) + ".bmp");
}

int Video_Save_Screenshot(host::Window main_window, int video_id, int mode, std::string& name) {
  host::Window_Picture picture;
  // Any mode other than 1 takes the video view alone.
  const bool taken = mode == 1 ? host::Window_Capture(main_window, 0, true, picture)
                               : host::Window_Capture(main_window, video_id, false, picture);
  if (!taken || picture.width <= 0 || picture.height <= 0) {
    Console_Print(">> Copie d'écran impossible : pas d'image à copier\r\n", true, true);
    return 0;
  }
  if (name.empty()) name = Screenshot_Default_Name(std::time(nullptr)).string();
  const std::vector<uint8_t> bmp = Bmp_Encode(picture);
  std::string error;
  if (!host::Replace_File(name, bmp.data(), bmp.size(), &error)) {
    Console_Print(">> Copie d'écran : écriture impossible de " + name + " (" + error + ")\r\n", true, true);
    return 0;
  }
  Console_Print(">> Copie d'écran : " + name + "\r\n");
  return 1;
}

int Video_Save_Frame_Screenshot(const uint32_t* frame, std::string& name) {
  Video_Present_Frame(frame);
  return Video_Save_Screenshot(App_Main_Window, Main_Video_Id, 1, name);
}

int App_Save_Screenshot(const std::filesystem::path& path) {
  // This is a local copy because Video_Save_Screenshot may write the default name back into it.
  std::string name = path.string();
  return Video_Save_Screenshot(App_Main_Window, Main_Video_Id, 1, name);
}
