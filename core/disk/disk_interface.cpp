// The disk, controller and file families of the core's interface: thin, defensive
// wrappers that check the drive number, copy the caller's records in or out, keep the
// core's own copy of an image, and hand the format work to the image readers and writers.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/Core.h"
#include "core/chips/memory.h"
#include "core/disk/dsk.h"
#include "core/disk/hfe.h"
#include "core/disk/ipf.h"
#include "core/disk/raw_tracks.h"
#include "core/media/amsdos.h"
#include "core/media/cdt.h"
#include "core/media/cpr.h"
#include "core/media/wav.h"
#include "core/util.h"

namespace {

// The number of UTF-16 characters of a file name copied between the request, the geometry record
// and the info record.
constexpr uint32_t Name_Chars_Kept = 500;

using ImageReader = int32_t (*)(const uint8_t*, uint32_t, uint32_t);

// Searches the first 80 bytes (or the whole file when it is shorter) for the text, so the
// signature may sit anywhere in that window, not just at offset 0; only a search result of 1
// counts as found.
bool Signature_At_Start(const uint8_t* bytes, uint32_t length, const char* text) {
  const uint16_t n = static_cast<uint16_t>(std::strlen(text));
  const uint32_t end = length < 80 ? length : 80;
  return Core_Util_Find_Pattern(bytes, 0, end, reinterpret_cast<const uint8_t*>(text), n) == 1;
}

// Little-endian: the bytes 0x00 0xC0 give 0xC000.
uint16_t Le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }

// Clears the written and formatted marks on every side and track slot of the drive, so a newly
// loaded or ejected disk starts with no pending changes.
void Clear_Track_Flags(uint32_t drive) {
  for (uint32_t s = 0; s < Disk_Side_Count; ++s) {
    for (uint32_t t = 0; t < Disk_Track_Count; ++t) {
      const int32_t slot = Disk_Track_Slot(drive, s, t);
      Disk_Dirty_Flags.Track_Written[slot] = 0;
      Disk_Dirty_Flags.Track_Formatted[slot] = 0;
    }
  }
}

// Resets the caller's record, so every refusal in Load_Image still returns a record that names the
// drive and holds no image.
void Clear_Info(DiskInfo* info, uint32_t drive) {
  info->Drive = drive;
  info->Image = nullptr;
  info->Image_Size = 0;
  std::fill_n(info->File_Name, Name_Chars_Kept, u'\0');
  info->Tracks = info->Sides = 0;
  info->Side_B = info->Write_Protected = info->Written = info->Backup = 0;
  info->Tracks_Left_Out = 0;
}

// A drive as it was before a new image was tried: a refused image gives the disk back,
// tracks, changes not yet written and all.
class Drive_Kept {
 public:
  // Copies the drive's whole track block into a nothrow buffer, along with the full geometry and
  // dirty-flag records. If that allocation fails, Kept() is false and Restore must not be called.
  explicit Drive_Kept(uint32_t drive)
      : drive_(drive), tracks_(new (std::nothrow) uint8_t[Disk_Drive_Bytes]), geometry_(Disk_Geometry),
        flags_(Disk_Dirty_Flags) {
    if (tracks_ != nullptr) std::memcpy(tracks_.get(), Disk_Drive_Block(drive), Disk_Drive_Bytes);
  }
  bool Kept() const { return tracks_ != nullptr; }
  // Everything back; the image tried is the caller's to free first. The other drive was
  // not touched in between, so the whole records go back.
  void Restore() {
    // The controller state is taken from the restored geometry afterwards, so the controller
    // agrees with the disk that comes back.
    std::memcpy(Disk_Drive_Block(drive_), tracks_.get(), Disk_Drive_Bytes);
    Disk_Geometry = geometry_;
    Disk_Dirty_Flags = flags_;
    Disk_Set_FDC_State(drive_, Disk_Geometry.Drive_FDC_State[drive_]);
  }

 private:
  uint32_t drive_;
  std::unique_ptr<uint8_t[]> tracks_;
  DiskDriveGeometry geometry_;
  DiskTrackDirtyFlags flags_;
};

// Copies the caller's bytes into a block the core owns, sets the current disk aside (or ejects it
// when it cannot be kept), installs the new image and its name, size and flags, then runs the
// reader. On success the old image is freed and info is filled; on failure the new block is freed
// and the old disk is put back. Returns 1 or 0.
int32_t Load_Image(const DiskLoadRequest* request, DiskInfo* info, ImageReader reader) {
  if (request == nullptr || info == nullptr) return 0;
  const uint32_t drive = request->Drive;
  Clear_Info(info, drive);
  Disk_Refusal.clear();
  // An out-of-range drive returns 0 without setting a refusal text.
  if (drive >= Disk_Drive_Count) return 0;
  if (request->File_Bytes == nullptr) {
    Disk_Refusal = "aucun fichier";
    Core_Util_Console_Push(">> Chargement disque : aucun fichier\r\n", 1);
    return 0;
  }
  uint8_t* image = static_cast<uint8_t*>(Core_Util_Alloc_Block(request->File_Size, Alloc_Tag_Disk_Image));
  if (image == nullptr) {
    Disk_Refusal = "mémoire insuffisante pour une image de " + std::to_string(request->File_Size) + " octets";
    return 0;
  }
  std::memcpy(image, request->File_Bytes, request->File_Size);
  // The disk in the drive stays until the new image is taken; without the memory to keep
  // it, it goes first, as an eject takes it.
  const std::unique_ptr<Drive_Kept> kept(new (std::nothrow) Drive_Kept(drive));
  // The old image is kept aside rather than freed, so a refused load can give it back. It is freed
  // only after the reader accepts the new one.
  uint8_t* previous = nullptr;
  if (kept != nullptr && kept->Kept()) {
    previous = Disk_Geometry.Drive_Image[drive];
    Disk_Geometry.Drive_Image[drive] = nullptr;
    Disk_Geometry.Drive_Tracks[drive] = 0;
    Disk_Geometry.Drive_Sides[drive] = 0;
    Disk_Set_FDC_State(drive, Drive_State_Idle_Off);
    Disk_Fill_Drive(drive, 0x00);
  } else {
    // Without a kept copy, the old disk is ejected now and cannot come back if the new image is
    // refused.
    Core_Disk_Eject(drive);
  }
  Disk_Geometry.Drive_Image[drive] = image;
  std::memset(Disk_Geometry.Drive_File_Name[drive], 0, sizeof Disk_Geometry.Drive_File_Name[drive]);
  std::memcpy(Disk_Geometry.Drive_File_Name[drive], request->File_Name, Name_Chars_Kept * sizeof(char16_t));
  Disk_Geometry.Drive_Image_Size[drive] = request->File_Size;
  Disk_Geometry.Drive_Written[drive] = 0;
  Disk_Geometry.Drive_Side_B[drive] = 0;
  Disk_Geometry.Drive_Backup[drive] = 0;
  Disk_Geometry.Drive_Write_Protected[drive] = request->Write_Protected != 0 ? 1 : 0;
  Clear_Track_Flags(drive);
  Disk_Image_Tracks_Read = 0;
  // The reader parses the caller's bytes, while the drive's geometry points at the core's own
  // copy.
  if (reader(request->File_Bytes, request->File_Size, drive) != 1) {
    Core_Util_Free(Disk_Geometry.Drive_Image[drive], Alloc_Tag_Disk_Image);
    if (kept != nullptr && kept->Kept()) {
      kept->Restore();
    } else {
      // Nothing kept: the drive stays empty, no image, so the controller sees no disk.
      Disk_Geometry.Drive_Tracks[drive] = 0;
      Disk_Geometry.Drive_Sides[drive] = 0;
    }
    return 0;
  }
  Core_Util_Free(previous, Alloc_Tag_Disk_Image);
  Core_Disk_Get_Disk_Info(drive, info);
  // Core_Disk_Get_Disk_Info has just set Tracks_Left_Out to 0. For an image that held
  // Disk_Track_Count + 3 tracks, it becomes 3; the value is capped at 255.
  if (Disk_Image_Tracks_Read > Disk_Track_Count) {
    info->Tracks_Left_Out = static_cast<uint8_t>(std::min<uint32_t>(Disk_Image_Tracks_Read - Disk_Track_Count, 255));
  }
  return 1;
}

using BlankBuilder = int32_t (*)(const DiskLoadRequest*, DskBlankFormat);

// Ejects the drive first and then has the builder make an image with a default DskBlankFormat. On
// a null request, a bad drive or a builder failure, it returns false; in the last case the drive
// is left ejected. Info is filled only on success.
bool Create_Blank(const DiskLoadRequest* request, DiskInfo* info, BlankBuilder builder) {
  Disk_Refusal.clear();
  if (request == nullptr || request->Drive >= Disk_Drive_Count) return false;
  const DiskLoadRequest copy = *request;
  Core_Disk_Eject(copy.Drive);
  if (builder(&copy, DskBlankFormat{}) != 1) return false;
  if (info != nullptr) Core_Disk_Get_Disk_Info(copy.Drive, info);
  return true;
}

using ImageWriter = int32_t (*)(uint32_t);
using ImageSizer = uint32_t (*)(uint32_t);

// The sizer used for HFE: the rebuilt image is taken to be the same size as the one in the drive.
uint32_t Same_Size(uint32_t drive) { return Disk_Geometry.Drive_Image_Size[drive]; }

// Returns the size needed through size_needed before any check on the buffer, so a call with a
// null buffer only reports the size. A buffer that is too small gets a console line and false.
// Otherwise the writer rebuilds the image in the drive's geometry, and the rebuilt bytes are
// copied out.
bool Write_Image(uint8_t* out, uint32_t capacity, uint32_t drive, uint32_t* size_needed, ImageWriter writer,
                 ImageSizer sizer, const char* kind) {
  if (drive >= Disk_Drive_Count || Disk_Geometry.Drive_Image[drive] == nullptr) return false;
  // The size after the rebuild, known before anything changes: a re-formatted disk may grow.
  const uint32_t size = sizer(drive);
  if (size_needed != nullptr) *size_needed = size;
  if (out == nullptr || capacity < size) {
    // A null buffer only asks for the size.
    if (out != nullptr)
      Core_Util_Console_Push(std::string(">> Ecriture ") + kind + " : tampon de " + std::to_string(capacity) +
                               " octets, il en faut " + std::to_string(size) + "\r\n",
                           1);
    return false;
  }
  if (writer(drive) != 1) return false;
  if (Disk_Geometry.Drive_Image_Size[drive] > capacity) return false;  // the plan and the rebuild agree
  std::memcpy(out, Disk_Geometry.Drive_Image[drive], Disk_Geometry.Drive_Image_Size[drive]);
  return true;
}

}  // namespace

// The formats are tried in a fixed order and the first match wins. Each test first demands the
// minimum length its header needs, and a null pointer is Unknown.
uint16_t Core_Disk_Check_File(const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr) return File_Kind_Unknown;
  {
    DskDiskInfo scratch;
    if (length >= 166 && Disk_DSK_Check_Header(bytes, length, &scratch) == 1) return File_Kind_DSK;
  }
  {
    HfeHeaderInfo scratch;
    if (length >= 512 && HFE_Check_Header(bytes, length, &scratch) == 1) return File_Kind_HFE;
  }
  if (length >= 12 && IPF_Check_Header(bytes, length) == 1) return File_Kind_IPF;
  if (Cartridge_Check_CPR(bytes, length) == 1) return File_Kind_CPR;
  // Any other RIFF file is a WAV to the loaders, whose chunk walk then says what is wrong
  // with it (a file cut short, a missing chunk) rather than "not a tape".
  if (length >= Wav_Header_Size && std::memcmp(bytes, "RIFF", 4) == 0) return File_Kind_WAV;
  {
    uint8_t major = 0, minor = 0;
    if (length >= Cdt_Header_Size && Tape_CDT_Check_Header(bytes, length, &major, &minor) == 1) return File_Kind_CDT;
  }
  // Tried only after every disk, cartridge and tape test has failed.
  if (Core_File_Check_SNA(bytes, length) != 0) return File_Kind_SNA;
  if (length >= 32 && Amsdos_Check_Binary_Header(bytes, length, nullptr, false) == 1) return File_Kind_AMSDOS_Binary;
  return File_Kind_Unknown;
}

int32_t Core_Disk_Load_DSK_File(const DiskLoadRequest* request, DiskInfo* info) {
  return Load_Image(request, info, Disk_DSK_Load);
}

int32_t Core_Disk_Load_HFE_File(const DiskLoadRequest* request, DiskInfo* info) {
  return Load_Image(request, info, HFE_Load);
}

int32_t Core_Disk_Load_IPF_File(const DiskLoadRequest* request, DiskInfo* info) {
  return Load_Image(request, info, IPF_Load);
}

bool Core_Disk_Create_Blank(const DiskLoadRequest* request, DiskInfo* info) {
  return Create_Blank(request, info, Disk_DSK_Create_Blank);
}

bool Core_Disk_Create_Blank_HFE(const DiskLoadRequest* request, DiskInfo* info) {
  return Create_Blank(request, info, HFE_Create_Blank);
}

const char* Core_Disk_Refusal() { return Disk_Refusal.c_str(); }

// Tracks and sides are zeroed and the drive block is filled with 0x00, so the controller finds no
// disk. The dirty marks are cleared too.
void Core_Disk_Eject(uint32_t drive) {
  if (drive >= Disk_Drive_Count) return;
  Disk_Geometry.Drive_Tracks[drive] = 0;
  Disk_Geometry.Drive_Sides[drive] = 0;
  Core_Util_Free(Disk_Geometry.Drive_Image[drive], Alloc_Tag_Disk_Image);
  Disk_Set_FDC_State(drive, Drive_State_Idle_Off);
  Disk_Fill_Drive(drive, 0x00);
  Clear_Track_Flags(drive);
}

// Flags are folded to 0 or 1. Tracks_Left_Out is always 0 here; Load_Image sets it afterwards.
void Core_Disk_Get_Disk_Info(uint32_t drive, DiskInfo* info) {
  if (drive >= Disk_Drive_Count || info == nullptr) return;
  info->Drive = drive;
  info->Image_Size = Disk_Geometry.Drive_Image_Size[drive];
  info->Image = Disk_Geometry.Drive_Image[drive];
  std::memcpy(info->File_Name, Disk_Geometry.Drive_File_Name[drive], Name_Chars_Kept * sizeof(char16_t));
  info->Tracks = Disk_Geometry.Drive_Tracks[drive];
  info->Sides = Disk_Geometry.Drive_Sides[drive];
  info->Written = Disk_Geometry.Drive_Written[drive] != 0 ? 1 : 0;
  info->Write_Protected = Disk_Geometry.Drive_Write_Protected[drive] != 0 ? 1 : 0;
  info->Side_B = Disk_Geometry.Drive_Side_B[drive] != 0 ? 1 : 0;
  info->Backup = Disk_Geometry.Drive_Backup[drive] != 0 ? 1 : 0;
  info->Tracks_Left_Out = 0;
}

// An out-of-range drive reads as 0.
uint16_t Core_Disk_Get_FDC_State(uint32_t drive) {
  return drive < Disk_Drive_Count ? Disk_Drive_Lights[drive].load(std::memory_order_relaxed) : 0;
}

bool Core_Disk_Get_Write_State(uint32_t drive) {
  return drive < Disk_Drive_Count && Disk_Geometry.Drive_Written[drive] != 0;
}

// Stores the flag as given. Core_Disk_Get_Write_State and Core_Disk_Get_Disk_Info read any nonzero
// value as set.
void Core_Disk_Set_Write_State(uint32_t drive, uint8_t flag) {
  if (drive < Disk_Drive_Count) Disk_Geometry.Drive_Written[drive] = flag;
}

void Core_Disk_Set_Write_Protection(uint8_t flag, uint32_t drive) {
  if (drive < Disk_Drive_Count) Disk_Geometry.Drive_Write_Protected[drive] = flag;
}

void Core_Disk_Read_Side_B(uint8_t flag, uint32_t drive) {
  if (drive < Disk_Drive_Count) Disk_Geometry.Drive_Side_B[drive] = flag;
}

void Core_Disk_Backup(uint8_t flag, uint32_t drive) {
  if (drive < Disk_Drive_Count) Disk_Geometry.Drive_Backup[drive] = flag;
}

bool Core_Disk_Write_DSK_File(uint8_t* out, uint32_t capacity, uint32_t drive, uint32_t* size_needed) {
  return Write_Image(out, capacity, drive, size_needed, Disk_DSK_Write, Disk_DSK_Write_Size, "DSK");
}

bool Core_Disk_Write_HFE_File(uint8_t* out, uint32_t capacity, uint32_t drive, uint32_t* size_needed) {
  return Write_Image(out, capacity, drive, size_needed, HFE_Write, Same_Size, "HFE");
}

// Zeroes info first, so a false return leaves an all-zero record. The header fields are read
// little-endian: load address at 21, length at 24 (stored twice), entry address at 26. Zero bytes
// in the 16-byte name at offset 1 become spaces.
bool Core_File_Binary_Get_Info(const uint8_t* bytes, uint32_t length, BinaryFileInfo* info) {
  if (info == nullptr) return false;
  std::memset(info, 0, sizeof *info);
  if (bytes == nullptr || length < 32) return false;
  if (Amsdos_Check_Binary_Header(bytes, length, nullptr) != 1) return false;
  for (int i = 0; i < 16; ++i) info->Name[i] = bytes[1 + i] == 0 ? ' ' : bytes[1 + i];
  info->Length = Le16(bytes + 24);
  info->Load_Address = Le16(bytes + 21);
  info->Length_Again = Le16(bytes + 24);
  info->Entry_Address = Le16(bytes + 26);
  return true;
}

bool Core_File_Load_BIN(const uint8_t* bytes, uint32_t length, uint16_t address) {
  // The sum is taken in 64 bits, so a large length cannot wrap past the bound.
  if (bytes == nullptr || static_cast<uint64_t>(address) + length > 65535) return false;
  std::memcpy(EmulatedMemory.Base_RAM + address, bytes, length);
  return true;
}

// The data starts after the 128-byte header. For example, a header length of 0x4000 in a file of
// 0x2080 bytes copies 0x2000 bytes, because the count is clipped to what the file holds after the
// header.
bool Core_File_Load_BIN_AMSDOS(const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr || length < 32 || Amsdos_Check_Binary_Header(bytes, length, nullptr) != 1) return false;
  const uint16_t address = Le16(bytes + 21);
  uint32_t count = Le16(bytes + 24);
  // A block may end on the last byte of memory (a screen dump at &C000 of &4000 bytes).
  if (static_cast<uint32_t>(address) + count > 65536) return false;
  if (count > length - 128) count = length - 128;
  std::memcpy(EmulatedMemory.Base_RAM + address, bytes + 128, count);
  return true;
}

// Returns 0 when the file is not a snapshot: the signature must be in the first 80 bytes and the
// version byte at 16 must be 1 to 3. Returns 2 only for a version 2 file longer than 256 bytes
// whose pattern search past byte 256 gives nonzero, and 1 otherwise.
uint8_t Core_File_Check_SNA(const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr || length < 17) return 0;
  if (!Signature_At_Start(bytes, length, "MV - SNA") && !Signature_At_Start(bytes, length, "MV - SNP")) return 0;
  const uint8_t version = bytes[16];
  if (version < 1 || version > 3) return 0;
  static const uint8_t Private_Chunk[] = {'B', 'R', 'L', 'W'};
  if (version == 2 && length > 256 && Core_Util_Find_Pattern(bytes, 256, length, Private_Chunk, 4) != 0) return 2;
  return 1;
}
