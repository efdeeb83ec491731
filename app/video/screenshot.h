// Screenshots as uncompressed 32-bit BMP files. The picture is what the program itself
// draws (its widgets rendered by the host), never pixels read back from the screen, so
// a window overlapping ours does not spoil it. F2 takes the main window with its menu
// bar band, Shift+F2 the picture alone; the screenshot markers of the emulation and the
// script runner pass their own file names.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "host/ui.h"

// The whole BMP file: the 14-byte file header ("BM", file size = pixel bytes + 54, pixel
// offset 54), the 40-byte information header (positive height: rows bottom-up, one
// plane, 32 bits, no compression, every other field 0), then the pixels as B, G, R, 0.
// Pixel bytes = ((width x 32 + 31) / 32) x 4 x height.
std::vector<uint8_t> Bmp_Encode(const host::Window_Picture& picture);

// "yyyyMMdd" and "HHmmss" of the local time.
std::string App_Date_Text(std::time_t when);
std::string App_Time_Text(std::time_t when);

// The screenshot folder + "Brantlow_Screen_" + version + "_" + date + "_" + time + ".bmp".
std::filesystem::path Screenshot_Default_Name(std::time_t when);

// Mode 1: the main window's client area with its menu bar above it; mode 0: the video
// view alone. An empty name becomes the default name and is written back. The file is
// written through a temporary file renamed over the target. 1 when the file was written;
// 0, with a console line, when the picture could not be taken or the file not written
// (an existing file of that name is then left as it was).
int Video_Save_Screenshot(host::Window main_window, int video_id, int mode, std::string& name);

// Video_Save_Screenshot in mode 1 of `frame` (the core's frame buffer): the frame goes to
// the window first, since at full speed the window shows only some frames and a picture
// asked for must be of the frame the machine stands on. From the window thread with the
// machine held, or from the emulation thread between two instructions.
int Video_Save_Frame_Screenshot(const uint32_t* frame, std::string& name);

// The main window with its menu bar band into `path` (empty: the default name), for the
// script runner and the screenshot markers; 1 written, 0 failed (logged).
int App_Save_Screenshot(const std::filesystem::path& path);
