// Fuzz entry point: the disk tools' catalogue reader. The tracks are located and the
// directory read; every file's header is read where its first block lies, the block map
// counted, and the free space measured. Nothing may be read outside the image: the
// input is copied into a buffer of exactly its size.
#include <cstring>
#include <vector>

#include "app/base/console.h"
#include "app/tools/disk_fs.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (8u << 20)) return 0;
  Console_Is_Open.store(1);
  const std::vector<uint8_t> image(data, data + size);
  DskHeaderSummary summary;
  DiskTrackTable table;
  if (Extract_Entete_DSK(image.data(), image.size(), &summary, &table) == 1) {
    fuzz::Check(summary.Tracks <= Disk_Max_Tracks && summary.Sides <= Disk_Max_Sides, "tracks and sides capped");
    for (const DiskTrackEntry& e : table.Entries) {
      fuzz::Check(e.Length == 0 || static_cast<uint64_t>(e.Offset) + e.Length <= size - 256,
                  "each Track-Info block lies in the image");
      if (e.Length == 0) continue;
      DiskTrackDescriptor d;
      Tools_Disk_Parse_Track_Info(image.data() + 256 + e.Offset, e.Length, &d);
      fuzz::Check(d.Kept <= Disk_Max_Sectors, "at most 29 sectors kept");
    }
    Tools_Disk_Get_Catalogue_Format(image.data(), image.size(), table);
    DiskCatalogue catalogue;
    if (Lire_Catalogue_DSK(image.data(), image.size(), &catalogue, table) == 1) {
      ++fuzz::Reached.Accepted;
      fuzz::Check(catalogue.Count <= Disk_Directory_Entries, "at most 64 files");
      uint32_t map[Disk_Max_Blocks] = {};
      const uint16_t used = Tools_Disk_Block_Usage_Map(catalogue, map);
      uint32_t counted = 0;
      for (uint32_t i = 0; i < catalogue.Count; ++i) {
        for (uint8_t b : catalogue.Files[i].Block) counted += b != 0;
        AmsdosFileInfo info;
        Tools_Disk_Read_Amsdos_Header(&info, image.data(), image.size(),
                                      Tools_Disk_Block_Location(catalogue.Format, catalogue.Files[i].Block[0]), table);
      }
      fuzz::Check(used == counted, "the block map counts the block numbers of the catalogue");
    }
    DiskSpace space;
    if (Tools_Disk_Space(image.data(), image.size(), &space)) {
      fuzz::Check(space.Capacity <= Disk_Max_Blocks - 2, "block numbers stay below 256");
      fuzz::Check(space.Free_Entries <= Disk_Directory_Entries, "at most 64 free entries");
    }
  }
  Console_Is_Open.store(0);
  return 0;
}
