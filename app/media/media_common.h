// What the loaders share: the whole-file read into a tracked buffer, the double report
// (console line and error box) and the name areas of the core's records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/base/alloc.h"
#include "host/files.h"

struct DiskInfo;

enum class Read_Result : uint8_t { Ok, Open_Failed, Alloc_Failed, Read_Failed, Refused };
// On Ok, *buffer holds *size bytes under `category`; on any failure nothing is held. A
// file that is not a regular file, or is larger than `maximum` (the largest of its kind),
// is refused unread: Refused, with its console line and box already given. *stamp (when
// given) is the stamp of the file the bytes were read from, taken on its open descriptor.
Read_Result Read_Whole_File(const std::filesystem::path& path, MemCategory category, uint8_t** buffer,
                            uint32_t* size, uint64_t maximum, host::File_Stamp* stamp = nullptr);
void Media_Report(const std::string& line, const std::string& box);
// False (with the report) when the path is longer than the core's records keep.
bool Media_Path_Fits(const std::filesystem::path& path);
// The path as UTF-16 in a record's name area, terminated.
void Media_Put_Name(char16_t* area, size_t area_size, const std::filesystem::path& path);
// The drive's menu items follow the disk now in it (an empty DiskInfo: no disk): side B
// reset, then side B, write protection and backup ticked as the disk has them, the
// settings and the core told the same; then the drive's toolbar picture.
void Media_Show_Drive_Flags(uint32_t drive, const DiskInfo& info);
