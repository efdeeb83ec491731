// The whole machine as bytes: the internal-data image of the rewind ring and SNA
// snapshot files (see core/Core.h for the exported functions).
//
// Internal-data image, in this order with no gaps: base RAM, extension bank 0, the
// further extension banks of the RAM extension code, the picture being drawn (350 x 1024
// host colours, little-endian), the Z80 (300 bytes), CRTC (1,120), Gate Array (516),
// monitor (512), PPI (208), PSG (264), floppy controller (4,920) and tape deck (2,168)
// records, and on the Plus (CRTC type 3) the ASIC record (1,364) and the ASIC page.
#pragma once

#include <cstdint>

// Bytes the image of the configured machine takes.
uint32_t Snapshot_Internal_Data_Size();
// Clears the buffer, then writes the image; 0 (buffer left cleared) when length is below
// the size, else the bytes written.
uint32_t Snapshot_Get_Internal_Data(uint8_t* buffer, uint32_t length);
// Restores the machine from an image of at least the size (what Get gave back is
// enough); 0 and nothing changed for a shorter one, else the bytes read. The drives and
// the deck keep the images they hold.
uint32_t Snapshot_Set_Internal_Data(const uint8_t* bytes, uint32_t length);

// Expands one run-length coded memory chunk into 64 KB; returns the bytes produced, 0
// when they would pass 65,536.
uint32_t Snapshot_Unpack_MEM_Chunk(const uint8_t* source, uint32_t size, uint8_t* destination);
// Sets the machine's state from a snapshot over the running machine (no power-on
// first); 1 taken, 0 refused with nothing changed.
uint8_t Snapshot_Load_SNA(const uint8_t* bytes, uint32_t length);
// The largest snapshot file (Core_File_Largest).
uint64_t Snapshot_Largest_File();
// 0 (nothing written) when capacity is below the size; else the size.
uint32_t Snapshot_Write_SNA(uint8_t* buffer, uint32_t capacity);

// The 2,296 bytes of the "CPC+" chunk, from and into the ASIC page and state.
void Snapshot_Write_Plus_Chunk(uint8_t* out);
void Snapshot_Read_Plus_Chunk(const uint8_t* in);
