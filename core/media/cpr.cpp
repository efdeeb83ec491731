#include "core/media/cpr.h"

#include <cstring>
#include <string>

#include "core/chips/memory.h"
#include "core/util.h"

CartridgeInfo Cartridge_Info;

namespace {

constexpr uint32_t Riff_Header_Size = 12;
constexpr uint32_t Chunk_Header_Size = 8;

// The bank number of a chunk named "cb00".."cb31", or -1.
int Bank_Of_Chunk(const uint8_t* id) {
  if (id[0] != 'c' || id[1] != 'b') return -1;
  if (id[2] < '0' || id[2] > '9' || id[3] < '0' || id[3] > '9') return -1;
  const int n = (id[2] - '0') * 10 + (id[3] - '0');
  return n < Cartridge_Page_Slots ? n : -1;
}

uint32_t Read_LE32(const uint8_t* b) {
  return b[0] | (b[1] << 8) | (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// One bank chunk found by the walk: where its data starts and how much of it the file
// really holds.
struct BankChunk {
  uint32_t Data_Offset;
  uint32_t Declared_Size;
  uint32_t Present_Size;
};

// Walks the chunks from offset 12 to the end of the file, whatever the RIFF header says
// (a cartridge whose RIFF size is short by a few bytes holds all its pages all the
// same). Each chunk header must fit before its size is read. Chunk data is padded to an
// even length, as RIFF wants. Only the chunk headers are looked at, so bytes inside a
// bank never pass for a chunk name. The walk stops at a transfer's padding (0x1A or 0x00
// to the end), at bytes too few for a chunk header and at a chunk whose size runs past
// the end of the file: *passed says what was passed over from there. A page chunk that
// runs past the end is the cartridge cut short: *cut names it, as it names a chunk header
// cut short within the end `declared` by the RIFF header. *end is where the chunks
// end. Returns the number of bank chunks found (a later chunk of the same bank wins).
int Walk_Chunks(const uint8_t* bytes, uint32_t length, uint64_t declared, BankChunk (&banks)[Cartridge_Page_Slots],
                bool (&found)[Cartridge_Page_Slots], std::string* cut, std::string* passed, uint64_t* end) {
  int count = 0;
  uint64_t p = Riff_Header_Size;
  while (p < length) {
    const uint8_t* header = bytes + p;
    const auto left = static_cast<uint32_t>(length - p);
    const std::string what = std::to_string(left) + (left == 1 ? " octet passé" : " octets passés") +
                             " à l'offset " + std::to_string(p) + " : ";
    const int padding = Core_Util_Padding_Byte(header, left);
    if (padding >= 0) {
      *passed = what + (padding == 0x1A ? "remplissage 0x1A" : "remplissage 0x00") + " après le dernier bloc";
      break;
    }
    if (left < Chunk_Header_Size) {
      // Within the size the RIFF header gives, these bytes begin a chunk the file lost.
      if (declared > p) {
        *cut = "en-tête de bloc coupé (" + std::to_string(left) + (left == 1 ? " octet" : " octets") +
               " à l'offset " + std::to_string(p) + ", l'en-tête RIFF en annonce " + std::to_string(declared) + ")";
      } else {
        *passed = what + "trop peu pour un en-tête de bloc";
      }
      break;
    }
    const uint64_t size = Read_LE32(header + 4);
    const uint64_t data = p + Chunk_Header_Size;
    const uint64_t present = size <= length - data ? size : length - data;
    const int bank = Bank_Of_Chunk(header);
    if (present < size) {
      const std::string name = "bloc " + Core_Util_Printable_Id(header, 4);
      const std::string held = "(" + std::to_string(present) + " octets sur " + std::to_string(size) + ")";
      if (bank >= 0) {
        *cut = name + " " + held;
      } else {
        *passed = what + name + " plus long que le fichier " + held;
      }
      break;
    }
    if (bank >= 0) {
      if (!found[bank]) ++count;
      found[bank] = true;
      banks[bank] = BankChunk{static_cast<uint32_t>(data), static_cast<uint32_t>(size), static_cast<uint32_t>(present)};
    }
    p = data + size + (size & 1);
  }
  *end = p < length ? p : length;
  return count;
}

// Why the last cartridge was refused, for the loader's box; what the last one taken
// said besides its pages.
std::string Last_Refusal;
std::string Last_Note;

void Refuse(const std::string& reason) {
  Last_Refusal = reason;
  Core_Util_Console_Push(">> Cartouche CPR refusée : " + reason + "\r\n", 1);
}

void Fill_Unloaded() {
  std::memset(EmulatedMemory.Cartridge, 0xFF, sizeof EmulatedMemory.Cartridge);
  std::memset(&Cartridge_Info, 0, sizeof Cartridge_Info);
  Cartridge_Pages_Loaded.store(0, std::memory_order_relaxed);
}

}  // namespace

int Cartridge_Check_CPR(const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr || length < Riff_Header_Size) return 0;
  if (std::memcmp(bytes, "RIFF", 4) != 0) return 0;
  return (std::memcmp(bytes + 8, "AMS!", 4) == 0 || std::memcmp(bytes + 8, "Ams!", 4) == 0) ? 1 : 0;
}

int Cartridge_Load_CPR(const uint8_t* bytes, uint32_t length, uint16_t flag) {
  Last_Refusal.clear();
  Last_Note.clear();
  if (Cartridge_Check_CPR(bytes, length) == 0) {
    Refuse("ce n'est pas un fichier RIFF AMS!");
    return 0;
  }
  // The whole file is checked before anything is changed: a cartridge cut short (a page
  // chunk running past the end of the file) is refused, the cartridge in place kept,
  // where it used to run as a black screen. What follows the last chunk (a transfer's
  // padding) and a RIFF size that is not the file's are said on a line.
  if (length > Cartridge_Largest_File) {
    Refuse(std::to_string(length) + " octets, plus que " + std::to_string(Cartridge_Largest_File));
    return 0;
  }
  // The RIFF size counts the bytes after its own field: the chunks' end (or the file's,
  // padding included) less 8 when it is right.
  const uint64_t declared = static_cast<uint64_t>(Read_LE32(bytes + 4)) + 8;
  BankChunk banks[Cartridge_Page_Slots] = {};
  bool found[Cartridge_Page_Slots] = {};
  std::string cut, passed;
  uint64_t end = 0;
  const int banks_found = Walk_Chunks(bytes, length, declared, banks, found, &cut, &passed, &end);
  if (!cut.empty()) {
    Refuse("fichier tronqué, " + cut);
    return 0;
  }
  if (banks_found == 0) {
    Refuse("aucun bloc cb00 à cb31");
    return 0;
  }
  // Page 0 is where the machine starts: without it the cartridge runs as a black screen.
  if (!found[0]) {
    Refuse("pas de bloc cb00 (la page 0, où la machine démarre)");
    return 0;
  }
  std::string note;
  if (declared != end && declared != length) {
    note = "l'en-tête RIFF annonce " + std::to_string(declared) + " octets, les blocs en occupent " +
           std::to_string(end) + (end == length ? " (tout le fichier)" : "");
  }
  if (!passed.empty()) note += (note.empty() ? "" : " ; ") + passed;
  Last_Note = note;
  if (!note.empty()) Core_Util_Console_Push(">> Cartouche CPR : " + note + "\r\n", 0);

  Fill_Unloaded();
  uint32_t count = 0;
  for (int n = 0; n < Cartridge_Page_Slots; ++n) {
    if (!found[n]) continue;
    uint8_t* page = EmulatedMemory.Cartridge[n];
    std::memset(page, 0, ROM_Size);
    const uint32_t wanted = banks[n].Declared_Size < ROM_Size ? banks[n].Declared_Size : static_cast<uint32_t>(ROM_Size);
    std::memcpy(page, bytes + banks[n].Data_Offset, wanted);
    Cartridge_Info.Pages[n] = page;
    count = static_cast<uint32_t>(n) + 1;
  }
  Cartridge_Info.Page_Count = count;
  Cartridge_Info.Flags = flag;
  Cartridge_Pages_Loaded.store(count, std::memory_order_relaxed);
  return 1;
}

bool Core_File_Load_CPR_Cartridge(const uint8_t* bytes, uint32_t length, uint16_t flag) {
  if (Cartridge_Load_CPR(bytes, length, flag) == 0) return false;
  // The cartridge's first pages take the place of the firmware and BASIC ROMs.
  Core_Unload_ROM();
  if (flag == 1) Core_Unload_EXT_ROM(7);
  return true;
}

void Core_File_Unload_Cartridge() { Fill_Unloaded(); }

const char* Core_File_Cartridge_Refusal() { return Last_Refusal.c_str(); }
const char* Core_File_Cartridge_Note() { return Last_Note.c_str(); }

void Core_File_Get_Cartridge_Info(CartridgeInfo* out) {
  if (out != nullptr) std::memcpy(out, &Cartridge_Info, sizeof *out);
}
