// The disks of both drives as the controller sees them: raw decoded track bytes, the
// per-drive description, and per-track flags that tell the image writers what changed.
// The image readers fill these records; the controller reads and writes them; the image
// writers drain them. Every index into the store goes through the helpers below, which
// refuse (or clamp) anything outside the store whatever a file or a command asked for.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t Disk_Drive_Count = 2;
constexpr uint32_t Disk_Side_Count = 2;
constexpr uint32_t Disk_Track_Count = 80;      // tracks per side held in the store
constexpr uint32_t Disk_Track_Capacity = 6410;  // bytes held per track
constexpr uint32_t Disk_Drive_Bytes = Disk_Side_Count * Disk_Track_Count * Disk_Track_Capacity;  // 1,025,600
constexpr uint32_t Disk_Store_Bytes = Disk_Drive_Count * Disk_Drive_Bytes;
constexpr uint32_t Disk_Track_Slots = Disk_Drive_Count * Disk_Side_Count * Disk_Track_Count;  // 320

constexpr uint16_t Disk_Default_Track_Length = 6250;     // MFM bytes per revolution
constexpr uint16_t Disk_Default_Track_Length_FM = 3125;  // FM bytes per revolution
constexpr uint32_t Disk_File_Name_Bytes = 2000;          // UTF-16 area; the first 1,000 bytes are used

// Drive states shown by the drive lights.
enum : uint16_t {
  Drive_State_Idle_Off = 1,  // no disk turning or motor off
  Drive_State_Motor_On = 2,
  Drive_State_Reading = 3,
  Drive_State_Writing = 4,
};

// Tracks per side of the image being loaded as its file holds them, set by the image
// readers before they lay it into the store (which keeps Disk_Track_Count of them); the
// load reports the excess. 0 when the reader did not say.
extern uint32_t Disk_Image_Tracks_Read;

// Why the image being loaded or made was refused, as its reader says it on the console
// (a short French text), for the front end's box (Core_Disk_Refusal). Cleared at the
// start of each load and blank disk.
extern std::string Disk_Refusal;

struct DiskRawTrackStore {
  // Drive A's block first, then drive B's; inside a block side 0 then side 1, tracks
  // 0..79 each of Disk_Track_Capacity bytes.
  uint8_t Bytes[Disk_Store_Bytes];
};

struct DiskDriveGeometry {
  uint8_t* Drive_Image[Disk_Drive_Count] = {nullptr, nullptr};  // core block, tag 11
  uint32_t Drive_Image_Size[Disk_Drive_Count] = {0, 0};
  char16_t Drive_File_Name[Disk_Drive_Count][Disk_File_Name_Bytes / 2] = {};
  uint8_t Drive_Tracks[Disk_Drive_Count] = {0, 0};
  uint8_t Drive_Sides[Disk_Drive_Count] = {0, 0};
  uint32_t Drive_Side_B[Disk_Drive_Count] = {0, 0};
  uint32_t Drive_Written[Disk_Drive_Count] = {0, 0};
  uint32_t Drive_Write_Protected[Disk_Drive_Count] = {0, 0};
  uint32_t Drive_Backup[Disk_Drive_Count] = {0, 0};
  uint16_t Drive_FDC_State[Disk_Drive_Count] = {Drive_State_Idle_Off, Drive_State_Idle_Off};
  uint16_t Drive_Track_Length[Disk_Drive_Count] = {Disk_Default_Track_Length, Disk_Default_Track_Length};
  uint16_t Drive_Track_Length_FM[Disk_Drive_Count] = {Disk_Default_Track_Length_FM,
                                                      Disk_Default_Track_Length_FM};
};

struct DiskTrackDirtyFlags {
  // Index Disk_Track_Slot(drive, side, track). 1 = data written into the track since
  // the image writer last took it; 1 = the track was re-formatted (a new layout).
  uint32_t Track_Written[Disk_Track_Slots] = {};
  uint32_t Track_Formatted[Disk_Track_Slots] = {};
  // GAP3 length and filler byte of the last format command; the DSK writer stores them
  // in the rebuilt track header and clears them.
  uint8_t FDC_Format_Gap3 = 0;
  uint8_t FDC_Format_Filler = 0;
  // R and N of the sectors, in track order, of the last track the DSK writer rebuilt.
  uint8_t Disk_Format_Sector_R[40] = {};
  uint8_t Disk_Format_Sector_N[40] = {};
};

// What the drive lights show, read by the window's timer on its own thread while the
// machine runs. Drive_FDC_State is the machine's own copy (saved with its state);
// every change of it goes through Disk_Set_FDC_State, which publishes it here.
extern std::atomic<uint16_t> Disk_Drive_Lights[Disk_Drive_Count];

// The process-wide records.
extern DiskRawTrackStore Disk_Raw_Tracks;
extern DiskDriveGeometry Disk_Geometry;
extern DiskTrackDirtyFlags Disk_Dirty_Flags;

// Slot of (drive, side, track) in the dirty flags, or -1 when any of them lies outside
// the store (drive > 1, side > 1, track > 79).
inline int32_t Disk_Track_Slot(uint32_t drive, uint32_t side, uint32_t track) {
  if (drive >= Disk_Drive_Count || side >= Disk_Side_Count || track >= Disk_Track_Count) return -1;
  return static_cast<int32_t>((drive * Disk_Side_Count + side) * Disk_Track_Count + track);
}

// Byte offset in the store of the first byte of (drive, side, track), or -1 outside it.
inline int64_t Disk_Track_Offset(uint32_t drive, uint32_t side, uint32_t track) {
  const int32_t slot = Disk_Track_Slot(drive, side, track);
  return slot < 0 ? -1 : static_cast<int64_t>(slot) * Disk_Track_Capacity;
}

// The track's bytes (Disk_Track_Capacity of them), or null outside the store.
inline uint8_t* Disk_Track_Bytes(uint32_t drive, uint32_t side, uint32_t track) {
  const int64_t off = Disk_Track_Offset(drive, side, track);
  return off < 0 ? nullptr : Disk_Raw_Tracks.Bytes + off;
}

// The first byte of a drive's block, or null for a drive other than 0 and 1.
inline uint8_t* Disk_Drive_Block(uint32_t drive) {
  return drive < Disk_Drive_Count ? Disk_Raw_Tracks.Bytes + drive * Disk_Drive_Bytes : nullptr;
}

// A track length as the controller uses it: never 0, never more than the store holds,
// whatever a loader or a restored state put there.
inline uint16_t Disk_Usable_Track_Length(uint32_t length) {
  if (length == 0) return 1;
  return length > Disk_Track_Capacity ? static_cast<uint16_t>(Disk_Track_Capacity) : static_cast<uint16_t>(length);
}

// Marks a track as written (and re-formatted when `formatted` is 1) together with the
// drive's written flag. A track or side outside the store marks nothing; the drive's
// flag is still set for a real drive, since the disk did receive a write command.
void Disk_Mark_Track_Written(uint32_t drive, uint32_t side, uint32_t track, uint32_t formatted);

// Fills a drive's whole block with one byte (loaders fill before laying tracks out;
// eject clears with 0). A drive other than 0 and 1 is ignored.
void Disk_Fill_Drive(uint32_t drive, uint8_t value);

// Puts a drive's description back to its empty-drive defaults, keeping the image
// pointer (its owner frees it) and clearing the drive's dirty flags.
void Disk_Reset_Drive_Geometry(uint32_t drive);

// Out of line (link-time optimisation included): the controller's byte loop, which calls
// it at a command's start and end, keeps the code it has without the atomic store.
[[gnu::noinline]] void Disk_Set_FDC_State(uint32_t drive, uint16_t state);
// After the states were loaded whole (a state image, a snapshot).
void Disk_Publish_FDC_States();
