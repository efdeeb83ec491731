/*
 * Defines the process-wide disk records and the few writes to them that keep related fields in
 * step. Disk_Set_FDC_State keeps the machine's state and the published light value equal.
 * Disk_Mark_Track_Written raises both the drive flag and the per-track flags.
 * Disk_Reset_Drive_Geometry returns a drive to empty defaults.
 */
#include "core/disk/raw_tracks.h"

#include <cstring>

DiskRawTrackStore Disk_Raw_Tracks{};
DiskDriveGeometry Disk_Geometry{};
uint32_t Disk_Image_Tracks_Read = 0;
std::string Disk_Refusal;
// Starts at the same idle state as Drive_FDC_State, so the light timer reads a matching value
// before any command runs.
std::atomic<uint16_t> Disk_Drive_Lights[Disk_Drive_Count] = {Drive_State_Idle_Off, Drive_State_Idle_Off};
DiskTrackDirtyFlags Disk_Dirty_Flags{};

void Disk_Set_FDC_State(uint32_t drive, uint16_t state) {
  Disk_Geometry.Drive_FDC_State[drive] = state;
  // Relaxed order is enough: the light reader needs only this one value, not its order against
  // other stores.
  Disk_Drive_Lights[drive].store(state, std::memory_order_relaxed);
}

void Disk_Publish_FDC_States() {
  for (uint32_t d = 0; d < Disk_Drive_Count; ++d) {
    Disk_Drive_Lights[d].store(Disk_Geometry.Drive_FDC_State[d], std::memory_order_relaxed);
  }
}

void Disk_Mark_Track_Written(uint32_t drive, uint32_t side, uint32_t track, uint32_t formatted) {
  if (drive >= Disk_Drive_Count) return;
  // Set before the slot check, so a write to a track outside the store still marks the drive as
  // written.
  Disk_Geometry.Drive_Written[drive] = 1;
  const int32_t slot = Disk_Track_Slot(drive, side, track);
  if (slot < 0) return;
  Disk_Dirty_Flags.Track_Written[slot] = 1;
  if (formatted == 1) Disk_Dirty_Flags.Track_Formatted[slot] = 1;
}

void Disk_Fill_Drive(uint32_t drive, uint8_t value) {
  uint8_t* block = Disk_Drive_Block(drive);
  if (block != nullptr) std::memset(block, value, Disk_Drive_Bytes);
}

void Disk_Reset_Drive_Geometry(uint32_t drive) {
  if (drive >= Disk_Drive_Count) return;
  Disk_Geometry.Drive_Image_Size[drive] = 0;
  std::memset(Disk_Geometry.Drive_File_Name[drive], 0, sizeof Disk_Geometry.Drive_File_Name[drive]);
  Disk_Geometry.Drive_Tracks[drive] = 0;
  Disk_Geometry.Drive_Sides[drive] = 0;
  Disk_Geometry.Drive_Side_B[drive] = 0;
  Disk_Geometry.Drive_Written[drive] = 0;
  Disk_Geometry.Drive_Write_Protected[drive] = 0;
  Disk_Geometry.Drive_Backup[drive] = 0;
  Disk_Set_FDC_State(drive, Drive_State_Idle_Off);
  Disk_Geometry.Drive_Track_Length[drive] = Disk_Default_Track_Length;
  Disk_Geometry.Drive_Track_Length_FM[drive] = Disk_Default_Track_Length_FM;
  for (uint32_t side = 0; side < Disk_Side_Count; ++side) {
    // The drive was checked above, so every slot here is a valid index and never -1.
    for (uint32_t track = 0; track < Disk_Track_Count; ++track) {
      const int32_t slot = Disk_Track_Slot(drive, side, track);
      Disk_Dirty_Flags.Track_Written[slot] = 0;
      Disk_Dirty_Flags.Track_Formatted[slot] = 0;
    }
  }
}
