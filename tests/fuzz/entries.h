// The entry points as the plain driver sees them. Each file entry_*.cpp defines
// LLVMFuzzerTestOneInput, the name libFuzzer calls; the driver's build gives each of them
// the name below instead, so that one binary holds them all.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
int Fuzz_Entry_Check_File(const uint8_t* data, size_t size);
int Fuzz_Entry_Dsk(const uint8_t* data, size_t size);
int Fuzz_Entry_Hfe(const uint8_t* data, size_t size);
int Fuzz_Entry_Ipf(const uint8_t* data, size_t size);
int Fuzz_Entry_Cdt(const uint8_t* data, size_t size);
int Fuzz_Entry_Wav(const uint8_t* data, size_t size);
int Fuzz_Entry_Cpr(const uint8_t* data, size_t size);
int Fuzz_Entry_Amsdos(const uint8_t* data, size_t size);
int Fuzz_Entry_Sna(const uint8_t* data, size_t size);
int Fuzz_Entry_Internal_Data(const uint8_t* data, size_t size);
int Fuzz_Entry_Codec_Cdt(const uint8_t* data, size_t size);
int Fuzz_Entry_Codec_Wav(const uint8_t* data, size_t size);
int Fuzz_Entry_Disk_Catalogue(const uint8_t* data, size_t size);
int Fuzz_Entry_Disk_Extract(const uint8_t* data, size_t size);
}
