/*
 * Walks a CDT stream block by block and can copy each block into a table of buffers. From each
 * block's ID and length fields, Tools_Tape_CDT_Block_Length gives the block's full size.
 * Tools_Tape_Parse_CDT records each block's offset and length, and copies the block in the convert
 * and analyser modes. Tools_Tape_Extract_CDT_Files then passes the data of the copied 0x11 blocks
 * to the segment and file tables. An unknown ID or a failed allocation empties the table; a stream
 * that ends inside a block keeps the blocks before it.
 */
#include "app/tape_codec/cdt_parse.h"

#include <cstring>
#include <string>

#include "app/tape_codec/codec_text.h"

using tape_codec::Console_On;
using tape_codec::Hex;
using tape_codec::LE16;
using tape_codec::LE24;

namespace {

// Fixed is the header size up to the body: 5 for 0x10 is the ID, a 2-byte pause and a 2-byte
// length.
struct Block_Kind {
  uint8_t Id;
  uint32_t Fixed;        // bytes before the body, ID included
  const char* Listing;   // the parse's console text after the block number
};

constexpr Block_Kind Kinds[] = {
    {0x10, 5, "--> 0x10 : Standard Speed Data Block (Offset 0x"},
    {0x11, 19, "--> 0x11 : Turbo Speed Data Block (Offset 0x"},
    {0x12, 5, "--> 0x12 : Pure Tone (Offset 0x"},
    {0x13, 2, "--> 0x13 : Pulse Sequence (Offset 0x"},
    {0x14, 11, "--> 0x14 : Pure Data Block (Offset 0x"},
    {0x15, 9, "--> 0x15 : Direct Recording Block (Offset 0x"},
    {0x20, 3, "--> 0x20 : Pause(Offset 0x"},
    {0x21, 2, "--> 0x21 : Group Start (Offset 0x"},
    {0x22, 1, "--> 0x22 : Group End (Offset 0x"},
    {0x30, 2, "--> 0x30 : Text Description (Offset 0x"},
};

// A linear search of Kinds; null for an ID that is not listed.
const Block_Kind* Kind_Of(uint8_t id) {
  for (const Block_Kind& k : Kinds) {
    if (k.Id == id) return &k;
  }
  return nullptr;
}

// Every slot is freed under the table's current category, whatever its count.
void Clear(Cdt_Block_Table& table) {
  for (uint32_t i = 0; i < Tools_Tape_Table_Size; ++i) {
    Mem_Free(table.Blocks[i].Data, table.Category);
    table.Blocks[i].Size = 0;
    table.Offsets[i] = 0;
    table.Lengths[i] = 0;
  }
  table.Count = 0;
}

}  // namespace

// Returns the block's full size, or 0. On 0, truncated tells a stream ending inside the block
// (true) from an unknown ID (false). A 0x10 block whose length field is 0x0100 gives 5 + 256 =
// 261.
uint32_t Tools_Tape_CDT_Block_Length(const uint8_t* block, uint32_t available, bool* truncated) {
  *truncated = false;
  if (available == 0) {
    *truncated = true;
    return 0;
  }
  const Block_Kind* kind = Kind_Of(block[0]);
  if (kind == nullptr) return 0;
  // The fixed part must be present before any length field in it is read.
  if (available < kind->Fixed) {
    *truncated = true;
    return 0;
  }
  uint32_t body = 0;
  switch (block[0]) {
    case 0x10: body = LE16(block + 3); break;
    case 0x11: body = LE24(block + 16); break;
    // Two bytes per pulse, the count at byte 1.
    case 0x13: body = 2u * block[1]; break;
    case 0x14: body = LE24(block + 8); break;
    case 0x15: body = LE24(block + 6); break;
    case 0x21:
    case 0x30: body = block[1]; break;
    default: break;
  }
  // Bodies are below 16 MiB: the sum cannot wrap.
  if (body > available - kind->Fixed) {
    *truncated = true;
    return 0;
  }
  return kind->Fixed + body;
}

int Tools_Tape_Alloc_Block_Buffer(uint32_t size, uint16_t index, const uint8_t* source, int tempo,
                                  Cdt_Block_Table& table) {
  // An index past the table fails without touching it.
  if (index >= Tools_Tape_Table_Size) return 0;
  const MemCategory category = tempo != 0 ? Tools_Category_CDT_Block_Tempo : Tools_Category_CDT_Block;
  Tools_Tape_Buffer& entry = table.Blocks[index];
  // The old buffer is freed under the category it was allocated with, before the table takes the
  // new one.
  Mem_Free(entry.Data, table.Category);
  entry.Size = 0;
  table.Category = category;
  void* block = Mem_Alloc(size, category);
  // On failure the slot is left empty, with size 0.
  if (block == nullptr) return 0;
  if (size != 0) std::memcpy(block, source, size);
  entry.Data = static_cast<uint8_t*>(block);
  entry.Size = size;
  return 1;
}

void Tools_Tape_Free_CDT_Block_Table(Cdt_Block_Table& table) { Clear(table); }

uint32_t Tools_Tape_Parse_CDT(const uint8_t* stream, uint32_t length, uint16_t mode, uint16_t* count,
                              Cdt_Block_Table& table) {
  *count = 0;
  if (Console_On()) Console_Print("Analyse fichier CDT\r\n");
  Clear(table);
  // The category follows the mode, so that Clear and later frees use the same category.
  table.Category = mode == Cdt_Parse_Convert ? Tools_Category_CDT_Block_Tempo : Tools_Category_CDT_Block;
  // Other modes only record offsets and lengths; they make no copies.
  const bool copies = mode == Cdt_Parse_Convert || mode == Cdt_Parse_Analyser;

  uint32_t n = 0;
  uint32_t o = 0;
  while (o < length) {
    const uint8_t id = stream[o];
    const Block_Kind* kind = Kind_Of(id);
    // An unknown ID makes the whole parse fail and leaves no blocks.
    if (kind == nullptr) {
      if (Console_On()) {
        Console_Print(" Bloc n° " + std::to_string(n + 1) + "--> 0x" + Hex(id) + " : ID non reconnue (Offset 0x" +
                          Hex(o) + ")\r\n",
                      true, true);
      }
      Clear(table);
      return 0;
    }
    if (Console_On()) Console_Print(" Bloc n° " + std::to_string(n + 1) + kind->Listing + Hex(o) + ")\r\n");
    bool truncated = false;
    const uint32_t block_length = Tools_Tape_CDT_Block_Length(stream + o, length - o, &truncated);
    // The kind is known here, so 0 can only mean the block is cut; the parse still returns 1 with
    // the earlier blocks.
    if (block_length == 0) {
      // The stream ends inside this block: what came before stands.
      if (Console_On()) {
        Console_Print(" Bloc n° " + std::to_string(n + 1) + "--> 0x" + Hex(id) + " : bloc tronqué (Offset 0x" +
                          Hex(o) + ") - Fin du traitement\r\n",
                      true, true);
      }
      break;
    }
    // A failed copy discards every block and returns 0.
    if (copies &&
        Tools_Tape_Alloc_Block_Buffer(block_length, static_cast<uint16_t>(n), stream + o, mode == Cdt_Parse_Convert,
                                      table) == 0) {
      if (Console_On()) {
        const std::string prefix = id == 0x30 ? " - Echec Allocation mémoire Data du bloc ID 0x"
                                              : "Echec Allocation mémoire Data du bloc ID 0x";
        Console_Print(prefix + Hex(id, 2) + " n° " + std::to_string(n) + "\r\n");
      }
      Clear(table);
      return 0;
    }
    table.Offsets[n] = o;
    table.Lengths[n] = block_length;
    o += block_length;
    ++n;
    // Parsing stops once the table is full, even with stream left.
    if (n == Tools_Tape_Table_Size) {
      if (Console_On()) {
        Console_Print("Nombre maximal de blocs ID atteint - Fin du traitement " +
                      std::to_string(Tools_Tape_Table_Size + 1) + "\r\n");
      }
      break;
    }
  }
  if (Console_On()) Console_Print("Fin Analyse fichier CDT\r\n");
  table.Count = static_cast<uint16_t>(n);
  *count = static_cast<uint16_t>(n);
  return 1;
}

void Tools_Tape_Extract_CDT_Files(uint16_t count, const Cdt_Block_Table& blocks, Tape_Segment_Table& segments,
                                  Tape_File_Table& files) {
  // The old segments and files are freed first, so a call with no matching blocks leaves both
  // tables empty.
  Tools_Tape_Free_Segment_Tables(segments, files);
  uint32_t k = 0;
  for (uint32_t i = 0; i < count && i < Tools_Tape_Table_Size && k < Tools_Tape_Table_Size; ++i) {
    const Tools_Tape_Buffer& block = blocks.Blocks[i];
    // Only turbo blocks (0x11) that hold their full 19-byte header are taken; their data starts at
    // byte 19.
    if (block.Data == nullptr || block.Size < 19 || block.Data[0] != 0x11) continue;
    uint32_t record_length = LE24(block.Data + 16);
    // The stated length is cut to what the copy holds: a 100-byte copy that claims 200 bytes gives
    // 81.
    if (record_length > block.Size - 19) record_length = block.Size - 19;
    if (record_length == 0) continue;
    // k advances only on a stored record, so records stay packed without gaps.
    if (Tools_Tape_Store_Record(segments, k, block.Data + 19, record_length)) ++k;
  }
  Tools_Tape_Build_Files(segments, files);
}
