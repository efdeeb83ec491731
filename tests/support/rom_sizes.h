// The sizes of ROM files every loader is tried with, and files of other kinds that might
// be taken for one: a ROM is 1 to 16,384 bytes (an 8 KB EPROM, a short build, read as
// 0xFF past its end), or 16,512 with an AMSDOS header before them; an empty file is none.
#pragma once

#include <cstddef>

namespace testsupport {

inline constexpr size_t Rom_File_Sizes[] = {0, 1, 7792, 7954, 8192, 16383, 16384, 16512, 16513, 189952};
// Below the test data folder: a disk image and a snapshot.
inline constexpr const char* Rom_Look_Alikes[] = {"media/test-cat_standard.dsk", "media/cpc6128_v2.sna"};

inline bool Is_Rom_File_Size(size_t size) { return (size >= 1 && size <= 16384) || size == 16512; }

}  // namespace testsupport
