// Fuzz entry point: the disk tools' file extraction and file writing. Every file
// extracted holds exactly its header's logical length, or, without a header, whole
// records within four extents; then a file is written into a copy of the image, with a
// header or as bare records, and, when it is accepted, extracted back whole; a refused
// file leaves the copy as it was. Every buffer is released at the end.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "app/base/alloc.h"
#include "app/base/console.h"
#include "app/tools/disk_fs.h"
#include "tests/fuzz/fuzz_support.h"

bool fuzz::Empty_File_Compared = false;

namespace {

bool Same_File(const DiskFileEntry& f, const std::vector<uint8_t>& bytes) {
  if (bytes.empty() && f.Data != nullptr && f.Size == 0) fuzz::Empty_File_Compared = true;
  // An empty vector's data may be null, which the comparison must not be handed.
  return f.Data != nullptr && f.Size == bytes.size() &&
         (bytes.empty() || std::memcmp(f.Data, bytes.data(), bytes.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (8u << 20)) return 0;
  Console_Is_Open.store(1);
  std::vector<uint8_t> image(data, data + size);
  auto files = std::make_unique<DiskFileTable>();
  const int located = Disk_Extract_Data(image.data(), image.size(), files.get());
  for (const DiskFileEntry& f : files->Files) {
    if (f.Data == nullptr) continue;
    ++fuzz::Reached.Accepted;
    fuzz::Check(f.Info.Valid == 1 ? f.Size == f.Info.Logical_Length
                                  : f.Size % 128 == 0 && f.Size <= Disk_File_Max_Blocks * Disk_Block_Size,
                "an extracted file has its logical length, or whole records");
  }
  Tools_Disk_Free_File_Table(files.get());
  fuzz::Check(Mem_Category_Count(Disk_Category_File) == 0, "every buffer released");

  if (located == 1) {
    // A file whose size and kind the input chooses; bare records are whole records.
    const uint64_t hash = fuzz::Input_Hash(data, size);
    const bool with_header = (hash >> 32) % 2 == 0;
    uint32_t length = static_cast<uint32_t>(hash % fuzz::Written_File_Range);
    if (!with_header) length -= length % 128;
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    AmsdosFileInfo info{};
    std::memcpy(info.Name, "FUZZFILE", 8);
    std::memcpy(info.Extension, "BIN", 3);
    info.File_Type = 2;
    info.Logical_Length = static_cast<uint16_t>(length);
    const std::vector<uint8_t> before = image;
    if (Ecrire_Fichier_DSK(image.data(), image.size(), bytes.data(), length, info, with_header) == 1) {
      ++fuzz::Reached.Written_Back;
      DskHeaderSummary summary;
      DiskTrackTable table;
      auto catalogue = std::make_unique<DiskCatalogue>();
      fuzz::Check(Extract_Entete_DSK(image.data(), image.size(), &summary, &table) == 1 &&
                      Lire_Catalogue_DSK(image.data(), image.size(), catalogue.get(), table) == 1,
                  "a written image still reads");
      // When no other entry bore the name and every file extracts, the new one comes
      // back whole.
      const bool name_was_free = memmem(before.data(), before.size(), info.Name, 8) == nullptr;
      if (Creation_Fichier_DATA_DSK(image.data(), image.size(), files.get(), *catalogue, table) == 1 && name_was_free) {
        bool found = false;
        for (const DiskFileEntry& f : files->Files) found = found || Same_File(f, bytes);
        fuzz::Check(found, "a file written is extracted back whole");
      }
      Tools_Disk_Free_File_Table(files.get());
    } else {
      fuzz::Check(image == before, "a refused file leaves the image as it was");
    }
  }
  fuzz::Check(Mem_Category_Count(Disk_Category_File) == 0, "every buffer released");
  Console_Is_Open.store(0);
  return 0;
}
