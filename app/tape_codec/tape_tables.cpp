/*
 * Holds the three process-wide tape tables and the routines that fill and empty them: CRC-16 over
 * record segments, decoding of header records, storing of record copies and rebuilding of CPC
 * files from the record sequence. Tools_Tape_Store_Record fills the segment table entry by entry.
 * Tools_Tape_Build_Files then reads those records in order, using each header to open, size and
 * close a file. Tools_Tape_Free_Segment_Tables releases both tables together, and every buffer is
 * a tracked allocation in its table's category.
 */
#include "app/tape_codec/tape_tables.h"

#include <cstring>

#include "app/tape_codec/codec_text.h"

using tape_codec::Console_On;
using tape_codec::LE16;

Cdt_Block_Table CdtBlockTable;
Tape_Segment_Table TapeSegmentTable;
Tape_File_Table TapeFileTable;

uint32_t Tape_Segment_Table::Count() const {
  uint32_t n = 0;
  while (n < Tools_Tape_Table_Size && Records[n].Data != nullptr) ++n;
  return n;
}

uint32_t Tape_File_Table::Count() const {
  uint32_t n = 0;
  while (n < Tools_Tape_File_Table_Size && Files[n].Data != nullptr) ++n;
  return n;
}

uint16_t Tools_Tape_CRC16_Update(uint16_t crc, uint8_t byte) {
  crc ^= static_cast<uint16_t>(byte << 8);
  for (int bit = 0; bit < 8; ++bit) {
    // Most significant bit first: when bit 15 is set, the shift drops it and the polynomial 0x1021
    // is folded in.
    crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

uint16_t Tools_Tape_CRC16(const uint8_t* bytes, uint32_t count) {
  uint16_t crc = 0xFFFF;
  for (uint32_t i = 0; i < count; ++i) crc = Tools_Tape_CRC16_Update(crc, bytes[i]);
  // Preset 0xFFFF and inverted at the end; this is the form the header check compares against.
  return static_cast<uint16_t>(~crc);
}

int Tools_Tape_Decode_Header(const uint8_t* record, uint32_t size, TapeHeader* header, int force) {
  // Cleared first, so each early return leaves an all-zero header.
  std::memset(header, 0, sizeof *header);
  // A short record has no whole first segment: nothing of it is a header.
  if (record == nullptr || size < Tools_Tape_Header_Record_Min) return 0;
  if (force == 0 && record[0] != Tools_Tape_Sync_Header) return 0;
  // Zero bytes of the name become spaces, so the name always reads as 16 characters.
  for (int i = 0; i < 16; ++i) header->Name[i] = record[1 + i] == 0 ? ' ' : static_cast<char>(record[1 + i]);
  header->Block = record[17];
  header->Last = record[18];
  header->Type = record[19];
  header->Data_Length = static_cast<uint16_t>(LE16(record + 20));
  header->Load = static_cast<uint16_t>(LE16(record + 22));
  header->First = record[24];
  header->Logical_Length = static_cast<uint16_t>(LE16(record + 25));
  header->Entry = static_cast<uint16_t>(LE16(record + 27));
  // The stored CRC sits right after the first segment, high byte first, at bytes 257 and 258; it
  // covers bytes 1 to 256 only, never the sync byte.
  header->Checksum = static_cast<uint16_t>((record[257] << 8) | record[258]);
  if (Tools_Tape_CRC16(record + 1, Tools_Tape_Segment_Size) == header->Checksum) return 1;
  if (Console_On()) Console_Print("Erreur CheckSum du bloc Entête \r\n");
  return 0;
}

std::string Tools_Tape_Header_Name(const TapeHeader& header, size_t chars) {
  std::string out;
  for (size_t i = 0; i < chars && i < sizeof header.Name; ++i) {
    const unsigned char c = static_cast<unsigned char>(header.Name[i]);
    // Each byte is taken as Latin-1: 0xE9 becomes 0xC3 0xA9, that is 0xC0 | 3 and 0x80 | 0x29.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool Tools_Tape_Store_Record(Tape_Segment_Table& segments, uint32_t index, const uint8_t* bytes, uint32_t size) {
  if (index >= Tools_Tape_Table_Size) return false;
  Tools_Tape_Buffer& entry = segments.Records[index];
  // The old copy goes first, so a failed allocation leaves the entry at size 0 rather than holding
  // the old data.
  Mem_Free(entry.Data, Tools_Category_Record);
  entry.Size = 0;
  void* block = Mem_Alloc(size, Tools_Category_Record);
  if (block == nullptr) return false;
  if (size != 0) std::memcpy(block, bytes, size);
  entry.Data = static_cast<uint8_t*>(block);
  entry.Size = size;
  return true;
}

namespace {

// Releases every slot, used or not, and resets its descriptor.
void Free_Files(Tape_File_Table& files) {
  for (uint32_t i = 0; i < Tools_Tape_File_Table_Size; ++i) {
    Mem_Free(files.Files[i].Data, Tools_Category_File);
    files.Files[i].Size = 0;
    files.Descriptors[i] = TapeFileDescriptor{};
  }
}

}  // namespace

void Tools_Tape_Build_Files(const Tape_Segment_Table& segments, Tape_File_Table& files) {
  Free_Files(files);
  const uint32_t count = segments.Count();

  std::string name;
  uint32_t expected = 0;
  uint8_t* buffer = nullptr;  // the file being gathered, not yet in the table
  uint32_t written = 0;
  bool file_open = false;  // a first header was met and its file is not closed yet
  uint32_t header_index = 0;
  uint8_t last_block = 0;     // last-block flag of the most recent header
  uint32_t block_length = 0;  // data length of the most recent header
  uint32_t stored = 0;

  for (uint32_t r = 0; r < count; ++r) {
    const Tools_Tape_Buffer& record = segments.Records[r];
    if (record.Size == 0) continue;
    if (record.Data[0] == Tools_Tape_Sync_Header) {
      if (record.Size < Tools_Tape_Header_Record_Min) continue;
      TapeHeader header;
      // A header with a wrong CRC still names the file and gives its lengths.
      Tools_Tape_Decode_Header(record.Data, record.Size, &header, 0);
      // Only a header flagged as a file's first block opens a file; any other header just sets the
      // data length and last-block flag for the data record that follows.
      if (header.First != 0) {
        // A file left unfinished gives way to the new one.
        void* unfinished = buffer;
        Mem_Free(unfinished, Tools_Category_File);
        buffer = nullptr;
        written = 0;
        name = Tools_Tape_Header_Name(header, 15);
        expected = header.Logical_Length;
        header_index = r;
        file_open = true;
      }
      last_block = header.Last;
      block_length = header.Data_Length;
      continue;
    }
    // Data records met before any first header, or after a file has closed, are skipped.
    if (record.Data[0] != Tools_Tape_Sync_Data || !file_open) continue;
    if (buffer == nullptr) {
      // A single buffer of the file's logical length is allocated at its first data record; a
      // failed allocation skips that record only, and the next data record tries again.
      buffer = static_cast<uint8_t*>(Mem_Alloc(expected, Tools_Category_File));
      written = 0;
      if (buffer == nullptr) {
        if (Console_On()) Console_Print("Erreur lors l'allocation mémoire du fichier\r\n");
        continue;
      }
    }
    // The payload: 256 bytes of each segment, never its two CRC bytes, never more than
    // its header's data length (the trailer after the last segment is no data), never
    // past the file's length.
    uint32_t wanted = block_length;
    for (uint32_t i = 1; i < record.Size && written < expected && wanted > 0; ++i) {
      // With 258 bytes per segment and its CRC, i = 257 and 258 give remainders 256 and 257 and
      // are skipped, while i = 259 starts the next segment.
      if ((i - 1) % (Tools_Tape_Segment_Size + 2) >= Tools_Tape_Segment_Size) continue;
      buffer[written++] = record.Data[i];
      --wanted;
    }
    // Only a data record whose header carried the last-block flag closes the file.
    if (last_block == 0) continue;
    file_open = false;
    if (written != expected) {
      if (Console_On()) Console_Print("Erreur lors de la création du fichier : " + name + "\r\n");
      void* dropped = buffer;
      Mem_Free(dropped, Tools_Category_File);
    } else if (stored >= Tools_Tape_File_Table_Size) {
      if (Console_On()) {
        Console_Print("Nombre maximal de fichiers atteint (" + std::to_string(Tools_Tape_File_Table_Size) +
                          ") - fichier ignoré : " + name + "\r\n",
                      true, true);
      }
      void* dropped = buffer;
      Mem_Free(dropped, Tools_Category_File);
    } else {
      files.Files[stored] = Tools_Tape_Buffer{buffer, expected};
      // The file spans from where its first header's decoding began to where this last data record
      // ended.
      files.Descriptors[stored] = TapeFileDescriptor{name, segments.Positions[header_index], segments.Positions[r + 1]};
      ++stored;
    }
    // The buffer now belongs to the table or has been released, so the next file gets a fresh
    // allocation.
    buffer = nullptr;
  }
  // A file still open when the records run out is released, never stored.
  void* unfinished = buffer;
  Mem_Free(unfinished, Tools_Category_File);
}

void Tools_Tape_Free_Segment_Tables(Tape_Segment_Table& segments, Tape_File_Table& files) {
  // All 800 slots are released, not only the counted ones, and all 801 positions return to 0.
  for (uint32_t i = 0; i < Tools_Tape_Table_Size; ++i) {
    Mem_Free(segments.Records[i].Data, Tools_Category_Record);
    segments.Records[i].Size = 0;
  }
  for (uint32_t& p : segments.Positions) p = 0;
  Free_Files(files);
}
