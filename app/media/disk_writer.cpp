#include "app/media/disk_writer.h"

#include <vector>

#include "core/Core.h"
#include "host/files.h"

std::filesystem::path File_Backup_Name(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot < name_start) return std::filesystem::path(path + ".Backup.");
  return std::filesystem::path(path.substr(0, dot) + ".Backup." + path.substr(dot + 1));
}

Disk_Write_Result Disk_Write_Back(uint32_t drive, const std::filesystem::path& target, std::string* why,
                                  uint32_t* bytes_written) {
  if (bytes_written != nullptr) *bytes_written = 0;
  if (drive > 1) return Disk_Write_Result::No_Disk;
  static DiskInfo info;  // large: kept out of the stack
  info = DiskInfo{};
  Core_Disk_Get_Disk_Info(drive, &info);
  if (info.Image == nullptr || info.Image_Size == 0) return Disk_Write_Result::No_Disk;
  const uint16_t kind = Core_Disk_Check_File(info.Image, info.Image_Size);
  if (kind != File_Kind_DSK && kind != File_Kind_HFE) return Disk_Write_Result::Unknown_Format;
  auto* rebuild = kind == File_Kind_DSK ? Core_Disk_Write_DSK_File : Core_Disk_Write_HFE_File;

  // The buffer takes the size the rebuild will have: a re-formatted disk can be larger
  // than the image that was loaded.
  uint32_t needed = 0;
  rebuild(nullptr, 0, drive, &needed);
  if (needed == 0) return Disk_Write_Result::Rebuild_Failed;
  std::vector<uint8_t> image(needed);
  if (!rebuild(image.data(), needed, drive, nullptr)) return Disk_Write_Result::Rebuild_Failed;
  Core_Disk_Get_Disk_Info(drive, &info);
  const uint32_t size = info.Image_Size < needed ? info.Image_Size : needed;

  std::string reason;
  if (!host::Replace_File(target, image.data(), size, &reason)) {
    if (why != nullptr) *why = reason;
    return Disk_Write_Result::Write_Failed;
  }
  if (bytes_written != nullptr) *bytes_written = size;
  return Disk_Write_Result::Written;
}
