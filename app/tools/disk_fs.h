// The AMSDOS (CP/M 2.2) file system of a DSK or EXTENDED DSK image held whole in memory,
// for the disk tools: the Track-Info blocks located, the 64-entry directory read into a
// catalogue, each file's 128-byte AMSDOS header, every file extracted into a buffer of
// the disk file table, and files written into an image (blocks, extents, header, data).
// It works on the tools' own copies of images, never on the emulated drives.
//
// Two directory layouts are understood, told apart by the first sector ID of track 0:
// DATA (sectors #C1-#C9, directory on track 0) and SYSTEM (sectors #41-#49, two reserved
// tracks, directory on track 2). A block is 1,024 bytes: two consecutive 512-byte
// sectors; blocks 0 and 1 hold the directory.
//
// Every offset, length, count and sector is checked against the image before use: a bad
// image is refused with a console line and is never read or written out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/base/alloc.h"
#include "app/media/sniff.h"

constexpr uint32_t Disk_Max_Tracks = 80;         // per side: what the track table holds
constexpr uint32_t Disk_Max_Sides = 2;
constexpr uint32_t Disk_Max_Sectors = 29;        // sector entries a Track-Info block has room for
constexpr uint32_t Disk_Directory_Entries = 64;  // 4 sectors of 16 entries
constexpr uint32_t Disk_Block_Size = 1024;
constexpr uint32_t Disk_Max_Blocks = 256;        // block numbers are one byte
constexpr uint32_t Disk_File_Max_Blocks = 64;    // 4 extents of 16 blocks
constexpr uint32_t Disk_File_Max_Size = 65535;
constexpr uint32_t Disk_File_Table_Size = 400;
constexpr MemCategory Disk_Category_File = 4;    // "Buffer Data File"

enum : uint8_t {
  Disk_Format_Data = 0,
  Disk_Format_System = 1,
  Disk_Format_Ibm = 2,
  Disk_Format_Unknown = 9,
};

// Where the Track-Info block of each side and track lies, counted from byte 256 of the
// image (the start of the track area). Index side * 80 + track; length 0 = no block.
struct DiskTrackEntry {
  uint32_t Offset = 0;
  uint32_t Length = 0;
};
struct DiskTrackTable {
  DiskTrackEntry Entries[Disk_Max_Sides * Disk_Max_Tracks];
};

struct DiskSectorRecord {
  uint32_t Data_Offset;  // from the start of the Track-Info block
  uint8_t C, H, R, N;
  uint8_t ST1, ST2;
  uint16_t Stored_Length;  // as stored (0 in standard images)
};

// One parsed Track-Info block. Sector_Count is what the block says; at most
// Disk_Max_Sectors records are kept (Kept).
struct DiskTrackDescriptor {
  uint8_t Track;
  uint8_t Side;
  uint8_t Size_Code;
  uint8_t Sector_Count;
  uint8_t Gap3;
  uint8_t Kept;
  DiskSectorRecord Sectors[Disk_Max_Sectors];
};

struct DiskCatalogueEntry {
  char Name[8];       // directory bytes 1-8 as stored
  uint8_t Zero1;
  char Extension[3];  // bit 7 cleared on the first two characters
  uint8_t User;       // directory byte 0 of the first extent
  uint8_t Zero2;
  bool Read_Only;     // bit 7 of the first extension character
  bool Hidden;        // bit 7 of the second
  uint16_t Records;   // sum of the extents' record counts
  uint16_t Blocks;    // non-zero block numbers
  uint8_t Block[Disk_File_Max_Blocks];  // extent k at 16k .. 16k + 15
};

struct DiskCatalogue {
  uint16_t Count;
  uint8_t Format;
  uint8_t Reserved;
  DiskCatalogueEntry Files[Disk_Directory_Entries];
};

// What is kept of a 128-byte AMSDOS header.
struct AmsdosFileInfo {
  uint32_t Valid;      // header found and its checksum right
  uint32_t Read_Only;  // bit 7 of header byte 9
  uint32_t Hidden;     // bit 7 of header byte 10
  char Name[8];
  uint8_t Zero1;
  char Extension[3];   // bit 7 cleared on the first two
  uint8_t Zero2;
  uint8_t File_Type;   // byte 18
  uint16_t Load_Address;    // 21-22
  uint16_t Logical_Length;  // 24-25
  uint16_t Entry_Address;   // 26-27
  uint32_t File_Length;     // 64-66
  uint16_t Checksum;        // 67-68, as stored
  uint8_t Tail[59];         // bytes 69-127
  uint8_t Zero3[3];
};

// One extracted file: its bytes without header (tracked, category 4; null = no file),
// their count, and its header with the directory's name and extension (Info.Valid 0 for
// a file written without header: its bytes are then all its records).
struct DiskFileEntry {
  uint8_t* Data = nullptr;
  uint32_t Size = 0;
  AmsdosFileInfo Info{};
  // A block of the file is not on the disk, or its blocks hold fewer bytes than it says:
  // the bytes that could not be read are 0.
  bool Corrupt = false;
};
struct DiskFileTable {
  DiskFileEntry Files[Disk_File_Table_Size];
};
// The table the disk tools hand to each other (DSK analyser, file editor, disk save
// dialog).
extern DiskFileTable Tools_Disk_File_Table;

// A side/track/sector-ID location.
struct DiskSectorLocation {
  uint8_t Side;
  uint8_t Track;
  uint8_t Id;
};

// Sector bytes by size code: 128 << N for N <= 8, else 0.
uint32_t Tools_Disk_Sector_Size(uint8_t n);

// Locates the Track-Info block of every track and side the Disk-Info block announces (at
// most 80 tracks and 2 sides; an EXTENDED image's unformatted tracks stay empty). 1 when
// the image is a DSK and the blocks were found; 0 otherwise. The summary's track count is
// lowered when the image ends before the tracks it announces.
int Extract_Entete_DSK(const uint8_t* image, size_t size, DskHeaderSummary* summary, DiskTrackTable* table);

// Parses the Track-Info block of `length` bytes (at least its 24-byte head). Entries past
// the block's room or its length are not kept. 0 when the block is shorter than its head.
int Tools_Disk_Parse_Track_Info(const uint8_t* block, size_t length, DiskTrackDescriptor* out);

// From the first sector ID of side 0 track 0: DATA, SYSTEM, IBM or unknown.
uint8_t Tools_Disk_Get_Catalogue_Format(const uint8_t* image, size_t size, const DiskTrackTable& table);

// The track of the directory: 0 for DATA, 2 for SYSTEM (behind the reserved tracks).
uint8_t Tools_Disk_Directory_Track(uint8_t format);

// Reads the directory into the catalogue. 1 read; 0 (console line) for an unknown or IBM
// format or a missing directory sector. An entry whose extent number is 4 or more is
// left out with a console line. A later extent joins its file wherever it lies in the
// directory.
int Lire_Catalogue_DSK(const uint8_t* image, size_t size, DiskCatalogue* catalogue, const DiskTrackTable& table);

// Reads the AMSDOS header at the start of a sector; info->Valid says whether one was
// found with a right checksum.
AmsdosFileInfo* Tools_Disk_Read_Amsdos_Header(AmsdosFileInfo* info, const uint8_t* image, size_t size,
                                              DiskSectorLocation location, const DiskTrackTable& table);

// The first sector of block b: its track (side 0) and ID, for the format.
DiskSectorLocation Tools_Disk_Block_Location(uint8_t format, uint32_t block);

// Extracts every catalogued file into the table, in catalogue order: a file with a valid
// header gives the header's logical length of bytes after it, a file without one all
// its records. A file whose blocks are not all on the disk is kept, marked Corrupt, with
// a console line naming it. The table's pointers are set to null first without freeing:
// its owner releases them before. 1 done; 0 when a buffer cannot be had (earlier files
// stay).
int Creation_Fichier_DATA_DSK(const uint8_t* image, size_t size, DiskFileTable* files,
                              const DiskCatalogue& catalogue, const DiskTrackTable& table);

// Locates the tracks, then reads the catalogue and extracts the files. 1 when the tracks
// were located (whatever the catalogue and the extraction gave), else 0.
int Disk_Extract_Data(const uint8_t* image, size_t size, DiskFileTable* files);

// Flags the blocks the catalogue uses (map of 256 entries); the count of non-zero block
// numbers in the catalogue.
uint16_t Tools_Disk_Block_Usage_Map(const DiskCatalogue& catalogue, uint32_t map[Disk_Max_Blocks]);

// Free blocks of a DSK image's file system, the directory's free entries, and its block
// capacity; false when the image or its catalogue cannot be read.
struct DiskSpace {
  uint32_t Capacity = 0;    // blocks for files
  uint32_t Used = 0;        // blocks in use
  uint32_t Free_Entries = 0;
};
bool Tools_Disk_Space(const uint8_t* image, size_t size, DiskSpace* out);

// Writes a file (its bytes without header, at most 65,535) into the image with the
// header built from `info`, or, `with_header` false, as bare records (the copy of a file
// that had no header). 1 written; 0 refused with a console line, the image then
// unchanged: not a DSK, unknown directory format, not enough free directory entries, the
// catalogue unreadable, not enough free blocks ("Fichier trop long"), or a sector of the
// blocks chosen missing from the image.
int Ecrire_Fichier_DSK(uint8_t* image, size_t image_size, const uint8_t* data, uint32_t data_size,
                       const AmsdosFileInfo& info, bool with_header = true);

// The names of the table's files up to the first empty entry, one per line ("\r\n"
// between them): 8 name characters, ".", 3 extension characters. Mode 1 adds a heading
// with the count, each file's size and a mark on a corrupt file.
std::string Tools_Disk_List_Catalogue(const DiskFileTable& files, uint32_t mode);

// The geometry of a new formatted image.
struct DiskGeometry {
  int Extended = 1;
  uint8_t Tracks = 40;
  uint8_t Sides = 1;
  uint8_t Sectors = 9;
  uint16_t Sector_Size = 512;
  uint8_t Id_Set = Disk_Format_Data;  // DATA (#C1-#C9) or SYSTEM (#41-#49)
};
// Bytes of the formatted image: 256 + tracks x sides x (256 + sectors x sector size);
// 0 for a geometry that cannot be written (no or more than 80 tracks, more than 2
// sides, no or more than 29 sectors, a sector size that is not 128 << N, N <= 6).
uint32_t Tools_Disk_Formatted_Size(const DiskGeometry& geometry);
// Writes the Disk-Info block, then each track's Track-Info block (side 0 then side 1)
// and its sectors filled with #E5. 1 when the blocks fill exactly `size` bytes.
int Tools_Disk_Format_Image(uint8_t* image, uint32_t size, const DiskGeometry& geometry);

// Releases every buffer of the table.
void Tools_Disk_Free_File_Table(DiskFileTable* files);
