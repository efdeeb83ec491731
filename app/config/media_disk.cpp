#include <cstdio>

#include "app/config/media.h"
#include "app/config/media_common.h"
#include "app/shell/console.h"

// The core's disk and binary-file functions are not in this tree yet: the disk and
// binary loaders say so, and files are classified by their signatures.

int File_Check_Disk_Image(const std::filesystem::path& path) {
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  if (Read_Whole_File(path, 11, &buffer, &size) != Read_Result::Ok) return 0;
  int kind = 0;
  DskHeaderSummary dsk;
  WavFormatInfo wav;
  CdtVersionInfo cdt;
  if (File_Sniff_DSK(buffer, size, &dsk)) {
    kind = 1;
  } else if (File_Sniff_WAV(buffer, size, &wav)) {
    kind = 4;
  } else if (File_Sniff_CDT(buffer, size, &cdt)) {
    kind = 5;
  }
  Mem_Free(buffer, 11);
  return kind;
}

int File_Load_Disk(uint32_t drive, int path_given, std::filesystem::path path) {
  (void)drive;
  (void)path_given;
  Console_Print(">> Images disque pas encore prises en charge : " + path.string() + "\r\n", true, true);
  return 0;
}

int File_Load_Binary(const std::filesystem::path& path, BinaryFileInfo* info) {
  (void)info;
  if (path.empty()) return 0;
  Console_Print(">> Fichiers binaires AMSDOS pas encore pris en charge : " + path.string() + "\r\n", true, true);
  return 0;
}
