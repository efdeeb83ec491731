// The sizes of ROM files every loader is tried with. A ROM image is 16 KB: a loader takes the first 16,384 bytes of a
// file of any length (a system ROM and BASIC one after the other in 32 KB, a larger
// EPROM), but of a file of exactly 16,512 the 16,384 after its 128-byte AMSDOS header,
// and reads 0xFF past a shorter file's end (an 8 KB EPROM, a short build); an empty file
// is none. The control panel's upper slots take no file longer than 16,384 bytes but the
// one with a header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

inline constexpr size_t Rom_File_Sizes[] = {0,     1,     7792,  7954,  8192,  16383, 16384,
                                            16385, 16512, 16513, 20000, 32768, 65536, 189952};

inline bool Is_Rom_File_Size(size_t size) { return size >= 1; }
inline bool Fits_An_Upper_Slot(size_t size) { return (size >= 1 && size <= 16384) || size == 16512; }

// The 16 KB image a loader makes of a file it takes.
inline std::vector<uint8_t> Rom_Image_Of(const std::vector<uint8_t>& file) {
  const size_t skip = file.size() == 16512 ? 128 : 0;
  const size_t size = std::min<size_t>(file.size() - skip, 16384);
  std::vector<uint8_t> image(16384, 0xFF);
  std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(skip), size, image.begin());
  return image;
}

}  // namespace testsupport
