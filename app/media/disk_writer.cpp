#include "app/media/disk_writer.h"

#include <cstdio>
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

namespace {

// FNV-1a over the bytes, read a block at a time: enough to tell a file rewritten with
// other contents. Every size gets one (a long WAV tape runs to hundreds of megabytes): a
// file is only read again when its size is the one seen, which a loader already took.
constexpr uint64_t Digest_Start = 1469598103934665603ull;

uint64_t Digest_Add(uint64_t h, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

// Read as the loaders read: only a regular file, so that a FIFO or a device put in the
// file's place is never waited on. Such a file, or one that cannot be read, gets 0.
uint64_t Digest_Of(const std::filesystem::path& path) {
  std::FILE* file = host::Open_Regular_File(path, UINT64_MAX);
  if (file == nullptr) return 0;
  uint64_t h = Digest_Start;
  std::vector<uint8_t> block(1 << 16);
  for (;;) {
    const size_t got = std::fread(block.data(), 1, block.size(), file);
    h = Digest_Add(h, block.data(), got);
    if (got < block.size()) break;
  }
  std::fclose(file);
  return h;
}

}  // namespace

Disk_File_Seen Disk_File_Seen_Of(const host::File_Stamp& stamp, const uint8_t* bytes, uint64_t size) {
  Disk_File_Seen seen;
  seen.stamp = stamp;
  if (stamp.present) seen.digest = Digest_Add(Digest_Start, bytes, static_cast<size_t>(size));
  return seen;
}

Disk_File_Seen Disk_File_Look(const std::filesystem::path& path) {
  Disk_File_Seen seen;
  seen.stamp = host::Stamp_Of(path);
  if (seen.stamp.present) seen.digest = Digest_Of(path);
  return seen;
}

bool Disk_File_Changed(const Disk_File_Seen& seen, const std::filesystem::path& path) {
  const host::File_Stamp now = host::Stamp_Of(path);
  if (now == seen.stamp) return false;
  if (now.present != seen.stamp.present || now.size != seen.stamp.size) return true;
  return Digest_Of(path) != seen.digest;
}
