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
// What a loader says when its file could not be opened, had no memory or was not read:
// a console line and a box each, an empty one not given.
struct Media_Read_Texts {
  std::string open_line, open_box, memory_line, memory_box, read_line, read_box;
};
// The one reader (File_Read_Said) into a buffer tracked under `category`. On Ok, *buffer
// holds *size bytes and *read_stamp (when given) the stamp of the file they came from; on
// any failure nothing is held and `texts` (when given) are said. A file that is not a
// regular file, or is larger than `maximum` (the largest of its kind), is refused unread:
// Refused, its line and box given.
Read_Result Media_Read_File(const std::filesystem::path& path, MemCategory category, uint8_t** buffer,
                            uint32_t* size, uint64_t maximum, const Media_Read_Texts* texts = nullptr,
                            host::File_Stamp* read_stamp = nullptr);
// A ROM file's 16 KB image, by the one rule of the desktop, the scripts and cpc-run: its
// first 16,384 bytes whatever its length (a system ROM and BASIC one after the other in
// 32 KB, a larger EPROM), but of a file of exactly 16,512 the 16,384 after its first 128
// (an AMSDOS header), and 0xFF past a shorter file's end, as an unprogrammed EPROM reads.
// No more than 16,513 bytes are read, however large the file. An empty file holds no ROM
// (Wrong_Size), and neither is a file that is recognisably of another kind the program
// reads (a disk image, a tape, a snapshot, a cartridge: Not_Its_Kind, its kind given),
// whose first bytes run as firmware would give a dead machine. An AMSDOS binary is no
// such kind: a ROM saved from the machine carries that header. `image` (16,384 bytes) is
// written only when the image is made.
struct Rom_File_Read {
  host::Open_Status status;  // refusal None when the image was made
  uint64_t size = 0;         // the file's length
  uint16_t kind = 0;         // File_Kind_* of a file refused as another kind, else 0
};
Rom_File_Read Rom_Read_Image(const std::filesystem::path& path, uint8_t* image);
void Media_Report(const std::string& line, const std::string& box);
// Why the loader at work refused its file (see File_Load_Refusal): each loader empties it
// when it starts and sets it where it refuses.
extern std::string Media_Refusal;
// Why a file could not be opened or read, from the system's error code, in the program's
// words: "fichier introuvable", "permission refusée", else the code and the system's text.
std::string Media_Open_Reason(int error);
// What a file of kind `kind` (File_Kind_*) is, as a sentence says it ("une image disque
// DSK", "un instantané SNA", ...); empty for File_Kind_Unknown.
std::string Media_Kind_Name(uint16_t kind);
// A line the core also queued about a file it read (a refusal's reason, what it passed
// over): the core's queue reaches the console only through the video thread of display
// mode 1, so in the other modes the loader says the line itself.
void Media_Say_Core_Line(const std::string& line, bool error);
// A disk image the core refused to load or make (`format` "DSK", "HFE" or "IPF"): the
// line, and a box that gives the core's reason (may be empty) and the file.
void Media_Report_Disk_Refusal(const std::string& format, const std::string& reason, const std::filesystem::path& path);
// The console line of a disk image loaded with tracks the drive's store does not keep
// ("\r\n" ended, naming the file and the tracks left out); empty when it kept them all.
std::string Disk_Tracks_Left_Out_Line(const std::string& file, const DiskInfo& info);
// Why an AMSDOS binary of `size` bytes is not loaded into the machine (a short French
// text), or empty when it is taken: a header that is not a binary's, a body shorter than
// the length its header gives (or of no byte), a block running past &FFFF.
std::string Binary_Refusal_Reason(const uint8_t* bytes, uint32_t size);
// False (with the report) when the path is longer than the core's records keep.
bool Media_Path_Fits(const std::filesystem::path& path);
// The path as UTF-16 in a record's name area, terminated.
void Media_Put_Name(char16_t* area, size_t area_size, const std::filesystem::path& path);
// The drive's menu items follow the disk now in it (an empty DiskInfo: no disk): side B
// reset, then side B, write protection and backup ticked as the disk has them, the
// settings and the core told the same; then the drive's toolbar picture.
void Media_Show_Drive_Flags(uint32_t drive, const DiskInfo& info);
