// The machine's whole state as bytes: the internal-data image that the rewind ring keeps
// (RAM, picture and chip records, nothing that does not change while the machine runs)
// and SNA snapshot files, read from any writer and written with this program's private
// "BRLW" chunk that restores the machine exactly.
//
// A snapshot is read in two passes: the first checks the whole file (signature, the
// memory whole, memory chunks expanding to exactly 64 KB, the private chunk's parts
// adding up to its size) without changing anything; only a file that passes is applied,
// so a refused file leaves the machine as it was. What a file holds after its memory and
// the chunks that fit (padding, stray bytes, a chunk running past the end) is passed
// over with a line.
#include "core/machine/sna.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/chips/asic.h"
#include "core/chips/crtc.h"
#include "core/chips/ga_state.h"
#include "core/chips/gate_array.h"
#include "core/chips/memory.h"
#include "core/chips/monitor.h"
#include "core/chips/ppi.h"
#include "core/chips/psg.h"
#include "core/config.h"
#include "core/disk/dsk.h"
#include "core/disk/fdc.h"
#include "core/disk/hfe.h"
#include "core/disk/ipf.h"
#include "core/disk/raw_tracks.h"
#include "core/machine/machine.h"
#include "core/machine/startup.h"
#include "core/media/amsdos.h"
#include "core/media/cpr.h"
#include "core/media/tape.h"
#include "core/media/wav.h"
#include "core/state_io.h"
#include "core/util.h"
#include "core/z80/z80.h"

namespace {

using stateio::Get_LE16;
using stateio::Get_LE32;
using stateio::Put_LE16;
using stateio::Put_LE32;

constexpr uint32_t Z80_Record = 300;
constexpr uint32_t Monitor_Record = 512;
constexpr uint32_t Frame_Bytes = Frame_Height * Frame_Width * 4;
constexpr uint32_t Records_Bytes = Z80_Record + CRTC_State_Record_Size + GA_State_Area_Size + Monitor_Record +
                                   PPI_State_Record_Size + PSG_State_Record_Size + FDC_State_Record_Size +
                                   Tape_State_Record_Size;
static_assert(Records_Bytes == 10008, "the chip records of the images");
constexpr uint32_t Plus_Internal_Bytes = ASIC_State_Area_Size + ROM_Size;  // 17,748
constexpr uint32_t Config_Bytes = 22;
constexpr uint32_t Cartridge_Record = 264;
constexpr uint32_t Header_Size = 256;
constexpr uint32_t Plus_Chunk_Size = 2296;

// Offsets of the records inside the run of chip records.
constexpr uint32_t FDC_Record_Offset = Z80_Record + CRTC_State_Record_Size + GA_State_Area_Size + Monitor_Record +
                                       PPI_State_Record_Size + PSG_State_Record_Size;
constexpr uint32_t Tape_Record_Offset = FDC_Record_Offset + FDC_State_Record_Size;
constexpr uint32_t Tape_Record_Image_Size = 48;  // where the tape record keeps the image size
// After a drive's raw tracks: one byte per track (side 0 then side 1), bit 0 written and
// bit 1 formatted since the image was loaded, so that writing the image back later
// still takes in what was written before the snapshot.
constexpr uint32_t Track_Flag_Bytes = Disk_Side_Count * Disk_Track_Count;

// Extension banks beyond bank 0 for a RAM extension code.
uint32_t Extra_Banks(uint32_t code) {
  if (code > 7) code = 7;
  return code <= 1 ? 0 : (1u << (code - 1)) - 1;
}

bool Plus_CRTC() { return core::CRTC_Type.load(std::memory_order_relaxed) == 3; }

uint32_t Internal_Size() {
  return 2 * RAM_Bank_Size + Extra_Banks(core::Extension_Memory.load(std::memory_order_relaxed)) * RAM_Bank_Size +
         Frame_Bytes + Records_Bytes + (Plus_CRTC() ? Plus_Internal_Bytes : 0);
}

// The picture is 1.4 MB: on a little-endian host its words are already in file order.
void Put_Frame(uint8_t* out) {
  const uint32_t* pixels = &Frame_Back_Buffer[0][0];
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, pixels, Frame_Bytes);
  } else {
    for (uint32_t i = 0; i < Frame_Height * Frame_Width; ++i) Put_LE32(out + 4 * i, pixels[i]);
  }
}
// The pixels' top bytes are cleared whatever the image held.
CORE_UNCHECKED_LOOP void Clear_Frame_Top_Bytes() {
  for (uint32_t y = 0; y < Frame_Height; ++y) {
    for (uint32_t x = 0; x < Frame_Width; ++x) Frame_Back_Buffer[y][x] &= 0x00FFFFFFu;
  }
}
void Get_Frame(const uint8_t* in) {
  uint32_t* pixels = &Frame_Back_Buffer[0][0];
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(pixels, in, Frame_Bytes);
    Clear_Frame_Top_Bytes();
  } else {
    for (uint32_t i = 0; i < Frame_Height * Frame_Width; ++i) pixels[i] = Get_LE32(in + 4 * i) & 0x00FFFFFFu;
  }
}

// The chip records in their order; returns the bytes written (Records_Bytes).
uint32_t Save_Records(uint8_t* out) {
  uint8_t* p = out;
  Z80StateImage z{};
  Z80_Save_State(&Z80_Cpu, &z);
  std::memcpy(p, z.Bytes, Z80_State_Image_Size);
  p[Z80_State_Image_Size] = 0;
  p += Z80_Record;
  CRTC_Save_State(&CRTC_Chip, p);
  p += CRTC_State_Record_Size;
  std::memset(p, 0, GA_State_Area_Size);
  GA_Save_State(&Gate_Array, p);
  p += GA_State_Area_Size;
  std::memset(p, 0, Monitor_Record);
  Monitor_Save_State(&Monitor, p, Monitor_Record);
  p += Monitor_Record;
  PPI_Save_State(&PPI_8255, p);
  p += PPI_State_Record_Size;
  PSG_Save_State(&PSG_AY, p);
  p += PSG_State_Record_Size;
  FDC_Save_State(FDC_Controller, p, FDC_State_Record_Size);
  p += FDC_State_Record_Size;
  Tape_Get_State(&Tape_Deck, p);
  p += Tape_State_Record_Size;
  return static_cast<uint32_t>(p - out);
}

// Reads them back. keep_media: the drives' descriptions stay those of the images in the
// drives (the internal-data image carries no disk image, so the record's sizes and
// geometry are not theirs).
void Load_Records(const uint8_t* in, bool keep_media) {
  const uint8_t* p = in;
  Z80StateImage z{};
  std::memcpy(z.Bytes, p, Z80_State_Image_Size);
  Z80_Load_State(&Z80_Cpu, &z);
  p += Z80_Record;
  CRTC_Load_State(&CRTC_Chip, p);
  p += CRTC_State_Record_Size;
  GA_Load_State(&Gate_Array, p);
  p += GA_State_Area_Size;
  Monitor_Load_State(&Monitor, p, Monitor_Record);
  p += Monitor_Record;
  PPI_Load_State(&PPI_8255, p);
  p += PPI_State_Record_Size;
  PSG_Load_State(&PSG_AY, p);
  p += PSG_State_Record_Size;
  if (keep_media) {
    static DiskDriveGeometry kept;
    kept = Disk_Geometry;
    FDC_Load_State(FDC_Controller, p, FDC_State_Record_Size);
    uint16_t lights[Disk_Drive_Count];
    std::memcpy(lights, Disk_Geometry.Drive_FDC_State, sizeof lights);
    Disk_Geometry = kept;
    std::memcpy(Disk_Geometry.Drive_FDC_State, lights, sizeof lights);
    Disk_Publish_FDC_States();
  } else {
    FDC_Load_State(FDC_Controller, p, FDC_State_Record_Size);
  }
  p += FDC_State_Record_Size;
  Tape_Set_State(&Tape_Deck, p);
}

// ---- SNA files ---------------------------------------------------------------------------

// Expands a run-length coded memory chunk: 0xE5 n v is n copies of v, 0xE5 0 one 0xE5.
// Returns the bytes it would produce (counting on past 65,536, where it stops writing).
uint32_t Unpack_MEM(const uint8_t* src, uint32_t size, uint8_t* dst) {
  uint32_t out = 0;
  for (uint32_t i = 0; i < size;) {
    uint8_t b = src[i++];
    uint32_t count = 1;
    if (b == 0xE5) {
      if (i >= size) return RAM_Bank_Size + 1;  // a code cut short
      const uint8_t n = src[i++];
      if (n != 0) {
        if (i >= size) return RAM_Bank_Size + 1;
        count = n;
        b = src[i++];
      }
    }
    for (uint32_t k = 0; k < count; ++k, ++out) {
      if (out >= RAM_Bank_Size) return RAM_Bank_Size + 1;
      dst[out] = b;
    }
  }
  return out;
}

// What the last check or load of a snapshot said (Core_File_Snapshot_Refusal, _Note).
std::string Last_Refusal;
std::string Last_Note;

void Push_Error(const std::string& why) {
  Last_Refusal = why;
  Core_Util_Console_Push(">> Instantané SNA refusé : " + why + "\r\n", 1);
}

// What the first pass found; the second pass applies it.
struct SnaPlan {
  const uint8_t* file = nullptr;
  uint32_t length = 0;
  uint8_t version = 0;
  const uint8_t* memory[9] = {};  // base RAM, then extension banks 0..7
  std::vector<uint8_t> unpacked[9];
  const uint8_t* plus_chunk = nullptr;
  const uint8_t* brlw = nullptr;
  uint32_t brlw_size = 0;
  // Parts of the private chunk.
  uint8_t config[Config_Bytes] = {};
  uint32_t extra_banks = 0;
  uint32_t drive_size[2] = {0, 0};
  bool drive_present[2] = {false, false};
  uint32_t tape_size = 0;
  bool plus = false;
  // What was passed over (or taken though odd), for the line of a taken file.
  std::string note;
};

std::string Octets(uint64_t n) { return std::to_string(n) + (n <= 1 ? " octet" : " octets"); }

// The memory chunks a walk found: where each one's bytes start, how many the file holds
// and how many its header gives.
struct MemChunks {
  const uint8_t* data[9] = {};
  uint32_t held[9] = {};
  uint32_t declared[9] = {};
};

// Walks the chunks from `at`. A file of any origin may end with more than its chunks: a
// transfer's padding, a few stray bytes, a chunk whose size runs past the end of the
// file (a private chunk of another writer, or of this program's file cut short). From
// the first of these to the end of the file the bytes are passed over, said in
// plan.note; what came before is taken. False, said, for a "CPC+" chunk without its
// 2,296 bytes.
bool Walk_Chunks(SnaPlan& plan, uint32_t at, MemChunks& mem) {
  while (at < plan.length) {
    const uint32_t left = plan.length - at;
    const uint8_t* id = plan.file + at;
    const std::string passed =
        Octets(left) + (left <= 1 ? " passé" : " passés") + " à l'offset " + std::to_string(at) + " : ";
    const int padding = Core_Util_Padding_Byte(id, left);
    if (padding >= 0) {
      plan.note = passed + (padding == 0x1A ? "remplissage 0x1A" : "remplissage 0x00") + " après le dernier bloc";
      break;
    }
    if (left < 8) {
      plan.note = passed + "trop peu pour un en-tête de bloc";
      break;
    }
    const uint32_t size = Get_LE32(id + 4);
    const uint32_t held = size <= left - 8 ? size : left - 8;
    const bool whole = held == size;
    const std::string name = "bloc \"" + Core_Util_Printable_Id(id, 4) + "\"";
    const std::string past = name + " plus long que le fichier (" + std::to_string(held) + " octets sur " +
                             std::to_string(size) + ")";
    const uint8_t* data = id + 8;
    if (std::memcmp(id, "MEM", 3) == 0 && id[3] >= '0' && id[3] <= '8') {
      // Cut short, the chunk is taken only when what the file holds of it is the whole
      // bank (checked once every chunk is found).
      mem.data[id[3] - '0'] = data;
      mem.held[id[3] - '0'] = held;
      mem.declared[id[3] - '0'] = size;
      if (!whole) plan.note = past + ", pris : ils donnent les 65536 octets de la mémoire";
    } else if (std::memcmp(id, "CPC+", 4) == 0) {
      if (size < Plus_Chunk_Size) {
        Push_Error("bloc \"CPC+\" trop court");
        return false;
      }
      if (held < Plus_Chunk_Size) {
        Push_Error(name + " coupé par la fin du fichier (" + std::to_string(held) + " octets sur " +
                   std::to_string(size) + ")");
        return false;
      }
      plan.plus_chunk = data;
      if (!whole) plan.note = past + ", pris : ses " + std::to_string(Plus_Chunk_Size) + " octets sont là";
    } else if (std::memcmp(id, "BRLW", 4) == 0 && plan.version >= 2) {
      if (whole) {
        plan.brlw = data;
        plan.brlw_size = size;
      } else {
        plan.note = passed + past + ", seule la partie standard est prise";
      }
    } else if (!whole) {
      plan.note = passed + past;
    }
    if (!whole) break;
    at += 8 + size;
  }
  return true;
}

// The dump and the chunks. Memory cut short is refused: a dump shorter than its header
// says, a memory chunk whose bytes do not expand to 64 KB; either would leave the
// machine half of one program and half of another.
bool Find_Chunks(SnaPlan& plan) {
  const uint8_t* f = plan.file;
  const uint32_t dump_kb = Get_LE16(f + 107);
  uint32_t at = Header_Size + dump_kb * 1024u;
  // A file with no room for its dump keeps its chunks right after the header.
  if (dump_kb == 0 || plan.length < Header_Size + 64u * 1024u) {
    at = Header_Size;
  } else if (plan.length < at) {
    // A dump cut short would leave the banks it lost as they were before the load.
    Push_Error("fichier tronqué (" + std::to_string(plan.length - Header_Size) + " octets de mémoire au lieu de " +
               std::to_string(dump_kb * 1024u) + ")");
    return false;
  }
  MemChunks mem;
  if (!Walk_Chunks(plan, at, mem)) return false;
  if (mem.data[0] == nullptr && at == Header_Size && plan.length >= Header_Size + RAM_Bank_Size) {
    // No memory chunk after a header that gives no dump size: the 64 KB at 256 are the
    // dump (as below), and the chunks follow it.
    plan.plus_chunk = plan.brlw = nullptr;
    plan.brlw_size = 0;
    plan.note.clear();
    mem = MemChunks{};
    if (!Walk_Chunks(plan, Header_Size + RAM_Bank_Size, mem)) return false;
  }
  for (int m = 0; m < 9; ++m) {
    if (mem.data[m] == nullptr) continue;
    plan.unpacked[m].assign(RAM_Bank_Size, 0);
    if (Unpack_MEM(mem.data[m], mem.held[m], plan.unpacked[m].data()) != RAM_Bank_Size) {
      if (mem.held[m] < mem.declared[m]) {
        Push_Error("bloc \"MEM" + std::to_string(m) + "\" coupé par la fin du fichier (" + std::to_string(mem.held[m]) +
                   " octets sur " + std::to_string(mem.declared[m]) + "), il ne donne pas 65536 octets");
      } else {
        Push_Error("bloc MEM" + std::to_string(m) + " ne donne pas 65536 octets");
      }
      return false;
    }
    plan.memory[m] = plan.unpacked[m].data();
  }
  if (plan.memory[0] == nullptr) {
    if (plan.length < Header_Size + RAM_Bank_Size) {
      Push_Error("fichier tronqué (mémoire incomplète)");
      return false;
    }
    plan.memory[0] = f + Header_Size;
  }
  if (plan.memory[1] == nullptr && dump_kb >= 128 && plan.length >= Header_Size + 2 * RAM_Bank_Size) {
    plan.memory[1] = f + Header_Size + RAM_Bank_Size;
  }
  return true;
}

// The private chunk's parts must add up to its size exactly.
bool Check_Private_Chunk(SnaPlan& plan) {
  const uint8_t* b = plan.brlw;
  uint32_t left = plan.brlw_size;
  auto take = [&](uint32_t n) {
    if (n > left) return false;
    left -= n;
    return true;
  };
  if (!take(Config_Bytes)) return false;
  std::memcpy(plan.config, b, Config_Bytes);
  const uint8_t crtc = plan.config[8], machine = plan.config[11], ext = plan.config[14];
  if (crtc >= core::CRTC_Type_Count || machine > 6 || machine == 3 || ext > 7) return false;
  plan.plus = crtc == 3;
  plan.extra_banks = Extra_Banks(ext);
  if (!take(plan.extra_banks * RAM_Bank_Size) || !take(Frame_Bytes)) return false;
  const uint8_t* records = b + (plan.brlw_size - left);
  if (!take(Records_Bytes)) return false;
  for (uint32_t d = 0; d < 2; ++d) {
    uint32_t size = 0;
    uint8_t tracks = 0;
    FDC_State_Drive_Image(records + FDC_Record_Offset, FDC_State_Record_Size, d, &size, &tracks);
    plan.drive_present[d] = tracks != 0 && size != 0;
    plan.drive_size[d] = size;
    if (plan.drive_present[d] && (!take(size) || !take(Disk_Drive_Bytes) || !take(Track_Flag_Bytes))) return false;
  }
  plan.tape_size = Get_LE32(records + Tape_Record_Offset + Tape_Record_Image_Size);
  if (plan.tape_size != 0) {
    const uint8_t* tape = b + (plan.brlw_size - left);
    if (!take(plan.tape_size)) return false;
    WavFormatInfo info;
    if (Tape_WAV_Parse_Header(tape, plan.tape_size, &info) != 1) return false;
  }
  if (plan.plus) {
    if (!take(ASIC_State_Area_Size + ROM_Size)) return false;
    const uint8_t* flags = b + (plan.brlw_size - left);
    if (!take(Upper_ROM_Slot_Count * 4)) return false;
    for (int s = 0; s < Upper_ROM_Slot_Count; ++s) {
      if (Get_LE32(flags + 4 * s) == 1 && !take(ROM_Size)) return false;
    }
    const uint8_t* cart = b + (plan.brlw_size - left);
    if (!take(Cartridge_Record)) return false;
    const uint32_t pages = Get_LE32(cart);
    if (pages > static_cast<uint32_t>(Cartridge_Page_Slots) || !take(pages * ROM_Size)) return false;
  }
  return left == 0;
}

void Put_Config(uint8_t* out) {
  CoreInitParams p{};
  Core_Read_General_Data(&p);
  out[0] = p.Console_Extended_Info_Debug;
  out[1] = p.Unused_1;
  Put_LE16(out + 2, p.Host_Keyboard_Layout);
  const uint8_t rest[18] = {p.State_Joystick,  p.Mapping_Keyboard,  p.Mapping_Joystick,
                            p.Video_Type,      p.CRTC_Type,         p.CRTC_Version,
                            p.Monitor_Type,    p.Machine_Type,      p.CPC_Country,
                            p.Manufacturer_Links, p.Extension_Memory, p.Expansion_Present,
                            p.Drive_Interface_Active, p.Printer_State, p.Sound_Output,
                            p.Voice_Mix,       static_cast<uint8_t>(core::ID_Emulator.load()), p.Floppy_B_State};
  std::memcpy(out + 4, rest, sizeof rest);
}

void Apply_Config(const uint8_t* in) {
  CoreInitParams p{};
  p.Console_Extended_Info_Debug = static_cast<uint8_t>(core::Console_Extended_Info_Debug.load());
  p.Unused_1 = in[1];
  p.Host_Keyboard_Layout = Get_LE16(in + 2);
  p.State_Joystick = in[4];
  p.Mapping_Keyboard = in[5];
  p.Mapping_Joystick = in[6];
  p.Video_Type = in[7];
  p.CRTC_Type = in[8];
  p.CRTC_Version = in[9];
  p.Monitor_Type = in[10];
  p.Machine_Type = in[11];
  p.CPC_Country = in[12];
  p.Manufacturer_Links = in[13];
  p.Extension_Memory = in[14];
  p.Expansion_Present = in[15];
  p.Drive_Interface_Active = in[16];
  p.Printer_State = in[17];
  p.Sound_Output = in[18];
  p.Voice_Mix = in[19];
  p.ID_Emulator = in[20];
  p.Floppy_B_State = in[21];
  Core_Initialize_General_Data(&p);
  // The configuration record does not carry the emulator identification back.
  core::ID_Emulator.store(in[20], std::memory_order_relaxed);
}

// Z80 register indexes of header bytes 17..24 and 38..45.
constexpr uint8_t Main_Registers[8] = {1, 0, 3, 2, 5, 4, 7, 6};  // F A C B E D L H

void Apply_Header(const SnaPlan& plan) {
  const uint8_t* h = plan.file;
  GateArrayState* ga = &Gate_Array;
  CRTCState* crtc = &CRTC_Chip;
  if (plan.version >= 2) {
    const uint8_t machine = h[109];
    if (machine <= 6 && machine != 3) core::Machine_Type.store(machine, std::memory_order_relaxed);
  }
  if (plan.version == 3 && h[164] < core::CRTC_Type_Count) core::CRTC_Type.store(h[164], std::memory_order_relaxed);
  if (plan.brlw == nullptr && plan.plus_chunk != nullptr) core::CRTC_Type.store(3, std::memory_order_relaxed);

  Z80State* z = &Z80_Cpu;
  for (int i = 0; i < 8; ++i) Z80_Write_Register(z, Main_Registers[i], h[17 + i]);
  for (int i = 0; i < 8; ++i) Z80_Write_Register(z, static_cast<uint16_t>(Main_Registers[i] + 8), h[38 + i]);
  Z80_Write_Register(z, 17, h[25]);
  Z80_Write_Register(z, 16, h[26]);
  Z80_Write_Register(z, 22, h[27] & 1);
  Z80_Write_Register(z, 23, h[28] & 1);
  Z80_Write_Register(z, 18, Get_LE16(h + 29));
  Z80_Write_Register(z, 19, Get_LE16(h + 31));
  Z80_Write_Register(z, 20, Get_LE16(h + 33));
  Z80_Write_Register(z, 21, Get_LE16(h + 35));
  Z80_Write_Register(z, 24, h[37] > 2 ? 0 : h[37]);

  for (int i = 0; i < 16; ++i) GA_Write_Internal_Value(ga, static_cast<uint16_t>(8 + i), h[47 + i]);
  GA_Write_Internal_Value(ga, 6, h[63]);
  GA_Write_Internal_Value(ga, 24, h[46]);
  GA_Write_Internal_Value(ga, 25, h[64]);
  GA_Write_Internal_Value(ga, 0, h[64] & 3);
  ga->Interrupt_Reset_Request = 0;
  GA_Write_Internal_Value(ga, 26, h[65]);

  for (uint8_t r = 0; r < 16; ++r) CRTC_Write_Register(crtc, r, h[67 + r]);
  crtc->R[16] = h[83];
  crtc->R[17] = h[84];
  CRTC_Write_Register(crtc, 40, h[66] & 31);

  GA_Select_Upper_ROM(ga, h[85]);

  PPI_Write_Control(&PPI_8255, h[89]);
  PPI_Write_Port_A(&PPI_8255, h[86], 1);
  PPI_Write_Port_C(&PPI_8255, h[88], 1);

  for (uint8_t r = 0; r < 16; ++r) PSG_Write_Register(&PSG_AY, r, h[91 + r]);
  PSG_Select_Register(&PSG_AY, h[90] & 15);

  if (plan.version == 3) {
    CRTC_Write_Register(crtc, 18, h[169]);
    crtc->VCC = h[171] & 127;
    CRTC_Write_Register(crtc, 20, h[172]);
    CRTC_Write_Register(crtc, 24, h[173]);
    CRTC_Write_Register(crtc, 27, h[174]);
    CRTC_Write_Register(crtc, 28, h[175]);
    CRTC_Write_Register(crtc, 42, h[176] & 1);
    CRTC_Write_Register(crtc, 41, (h[176] >> 1) & 1);
    GA_Write_Internal_Value(ga, 7, h[179]);
    ga->INT_Pin = h[180] != 0 ? 0 : 1;
  }
}

void Apply_Memory(const SnaPlan& plan) {
  std::memcpy(EmulatedMemory.Base_RAM, plan.memory[0], RAM_Bank_Size);
  for (int m = 1; m < 9; ++m) {
    if (plan.memory[m] != nullptr) std::memcpy(EmulatedMemory.Extension_RAM[m - 1], plan.memory[m], RAM_Bank_Size);
  }
}

void Apply_Private_Chunk(const SnaPlan& plan) {
  const uint8_t* p = plan.brlw;
  Apply_Config(p);
  p += Config_Bytes;
  for (uint32_t bank = 1; bank <= plan.extra_banks; ++bank) {
    std::memcpy(EmulatedMemory.Extension_RAM[bank], p, RAM_Bank_Size);
    p += RAM_Bank_Size;
  }
  Get_Frame(p);
  p += Frame_Bytes;
  Load_Records(p, false);
  p += Records_Bytes;
  for (uint32_t d = 0; d < 2; ++d) {
    Core_Util_Free(Disk_Geometry.Drive_Image[d], Alloc_Tag_Disk_Image);
    std::memset(Disk_Drive_Block(d), 0, Disk_Drive_Bytes);
    for (uint32_t side = 0; side < Disk_Side_Count; ++side) {
      for (uint32_t track = 0; track < Disk_Track_Count; ++track) {
        const int32_t slot = Disk_Track_Slot(d, side, track);
        Disk_Dirty_Flags.Track_Written[slot] = 0;
        Disk_Dirty_Flags.Track_Formatted[slot] = 0;
      }
    }
    if (!plan.drive_present[d]) {
      Disk_Geometry.Drive_Tracks[d] = 0;
      Disk_Geometry.Drive_Sides[d] = 0;
      continue;
    }
    uint8_t* image = static_cast<uint8_t*>(Core_Util_Alloc_Block(plan.drive_size[d], Alloc_Tag_Disk_Image));
    if (image != nullptr) {
      std::memcpy(image, p, plan.drive_size[d]);
      Disk_Geometry.Drive_Image[d] = image;
      std::memcpy(Disk_Drive_Block(d), p + plan.drive_size[d], Disk_Drive_Bytes);
      const uint8_t* flags = p + plan.drive_size[d] + Disk_Drive_Bytes;
      for (uint32_t i = 0; i < Track_Flag_Bytes; ++i) {
        const int32_t slot = Disk_Track_Slot(d, i / Disk_Track_Count, i % Disk_Track_Count);
        Disk_Dirty_Flags.Track_Written[slot] = flags[i] & 1u;
        Disk_Dirty_Flags.Track_Formatted[slot] = (flags[i] >> 1) & 1u;
      }
    } else {
      Disk_Geometry.Drive_Tracks[d] = 0;
      Disk_Geometry.Drive_Sides[d] = 0;
    }
    p += plan.drive_size[d] + Disk_Drive_Bytes + Track_Flag_Bytes;
  }
  Tape_Release_Image(&Tape_Deck);
  if (plan.tape_size != 0) {
    uint8_t* image = static_cast<uint8_t*>(Core_Util_Alloc_Block(plan.tape_size, Alloc_Tag_Tape_Image));
    if (image != nullptr) {
      std::memcpy(image, p, plan.tape_size);
      Tape_Attach_Image(&Tape_Deck, image, plan.tape_size);
    }
    p += plan.tape_size;
  }
  // The head and the length as the record left them, now that the image is there.
  Tape_Set_State(&Tape_Deck, plan.brlw + Config_Bytes + plan.extra_banks * RAM_Bank_Size + Frame_Bytes +
                                  Tape_Record_Offset);
  if (plan.plus) {
    ASIC_Load_State(&Gate_Array, p);
    p += ASIC_State_Area_Size;
    std::memcpy(EmulatedMemory.ASIC_Page, p, ROM_Size);
    p += ROM_Size;
    const uint8_t* flags = p;
    p += Upper_ROM_Slot_Count * 4;
    // Slot 0 holds BASIC as Core_Load_ROM puts it; the others are expansion ROMs.
    for (int s = 0; s < Upper_ROM_Slot_Count; ++s) {
      const bool loaded = Get_LE32(flags + 4 * s) == 1;
      if (s == 0) {
        if (loaded) std::memcpy(EmulatedMemory.Upper_ROM[0], p, ROM_Size);
        EmulatedMemory.ROM_Slot_Loaded[0] = loaded ? 1 : 0;
      } else if (loaded) {
        Core_Load_EXT_ROM(p, static_cast<uint16_t>(s));
      } else if (EmulatedMemory.ROM_Slot_Loaded[s] != 0) {
        Core_Unload_EXT_ROM(static_cast<uint8_t>(s));
      }
      if (loaded) p += ROM_Size;
    }
    const uint32_t pages = Get_LE32(p);
    Core_File_Unload_Cartridge();
    Cartridge_Info.Page_Count = pages;
    Cartridge_Info.Flags = Get_LE32(p + 4);
    for (uint32_t n = 0; n < static_cast<uint32_t>(Cartridge_Page_Slots); ++n) {
      Cartridge_Info.Pages[n] = n < pages && p[8 + 8 * n] != 0 ? EmulatedMemory.Cartridge[n] : nullptr;
    }
    p += Cartridge_Record;
    for (uint32_t n = 0; n < pages; ++n) {
      std::memcpy(EmulatedMemory.Cartridge[n], p, ROM_Size);
      p += ROM_Size;
    }
    Cartridge_Pages_Loaded.store(pages, std::memory_order_relaxed);
    // The upper ROM pointer may lead into the cartridge: derive it again.
    GA_Load_State(&Gate_Array, plan.brlw + Config_Bytes + plan.extra_banks * RAM_Bank_Size + Frame_Bytes +
                                   Z80_Record + CRTC_State_Record_Size);
  }
}

// The SNA writer's parts, in order, into `out` (or only counted when out is null).
uint32_t Write_SNA(uint8_t* out) {
  const bool plus = Plus_CRTC();
  const uint8_t machine = core::Machine_Type.load(std::memory_order_relaxed);
  const uint32_t dump_kb = (machine == core::Machine_CPC464 || machine == core::Machine_464Plus) ? 64 : 128;
  const uint32_t extra = Extra_Banks(core::Extension_Memory.load(std::memory_order_relaxed));
  uint32_t drive_size[2] = {0, 0};
  bool drive_present[2] = {false, false};
  for (uint32_t d = 0; d < 2; ++d) {
    drive_present[d] = Disk_Geometry.Drive_Image[d] != nullptr && Disk_Geometry.Drive_Tracks[d] != 0 &&
                       Disk_Geometry.Drive_Image_Size[d] != 0;
    drive_size[d] = drive_present[d] ? Disk_Geometry.Drive_Image_Size[d] : 0;
  }
  const uint32_t tape_size = Tape_Deck.Tape_Image != nullptr ? Tape_Deck.Tape_Image_Size : 0;
  uint32_t rom_slots = 0;
  for (int s = 0; s < Upper_ROM_Slot_Count; ++s) rom_slots += EmulatedMemory.ROM_Slot_Loaded[s] == 1 ? 1 : 0;
  const uint32_t pages = Cartridge_Info.Page_Count <= static_cast<uint32_t>(Cartridge_Page_Slots)
                             ? Cartridge_Info.Page_Count
                             : static_cast<uint32_t>(Cartridge_Page_Slots);

  uint64_t brlw = Config_Bytes + static_cast<uint64_t>(extra) * RAM_Bank_Size + Frame_Bytes + Records_Bytes;
  for (uint32_t d = 0; d < 2; ++d) {
    brlw += drive_present[d] ? drive_size[d] + static_cast<uint64_t>(Disk_Drive_Bytes) + Track_Flag_Bytes : 0;
  }
  brlw += tape_size;
  if (plus) brlw += ASIC_State_Area_Size + ROM_Size + Upper_ROM_Slot_Count * 4 + rom_slots * ROM_Size + Cartridge_Record +
                    static_cast<uint64_t>(pages) * ROM_Size;
  const uint64_t total = Header_Size + dump_kb * 1024ull + (plus ? 8 + Plus_Chunk_Size : 0) + 8 + brlw;
  if (total > 0xFFFFFFFFull) return 0;
  if (out == nullptr) return static_cast<uint32_t>(total);

  std::memset(out, 0, Header_Size);
  uint8_t* h = out;
  std::memcpy(h, "MV - SNA", 8);
  h[16] = plus ? 3 : 2;
  const Z80State* z = &Z80_Cpu;
  for (int i = 0; i < 8; ++i) {
    h[17 + i] = static_cast<uint8_t>(Z80_Read_Register(z, Main_Registers[i]));
    h[38 + i] = static_cast<uint8_t>(Z80_Read_Register(z, static_cast<uint16_t>(Main_Registers[i] + 8)));
  }
  h[25] = static_cast<uint8_t>(Z80_Read_Register(z, 17));
  h[26] = static_cast<uint8_t>(Z80_Read_Register(z, 16));
  h[27] = static_cast<uint8_t>(Z80_Read_Register(z, 22));
  h[28] = static_cast<uint8_t>(Z80_Read_Register(z, 23));
  Put_LE16(h + 29, Z80_Read_Register(z, 18));
  Put_LE16(h + 31, Z80_Read_Register(z, 19));
  Put_LE16(h + 33, Z80_Read_Register(z, 20));
  Put_LE16(h + 35, Z80_Read_Register(z, 21));
  h[37] = static_cast<uint8_t>(Z80_Read_Register(z, 24));
  const GateArrayState* ga = &Gate_Array;
  h[46] = ga->Border_Selected ? 0x10 : ga->Selected_Pen;
  std::memcpy(h + 47, ga->Inks, 16);
  h[63] = ga->Border;
  h[64] = static_cast<uint8_t>(0x80 | (ga->Mode & 3) | (ga->Lower_ROM_Enabled ? 0 : 4) | (ga->Upper_ROM_Enabled ? 0 : 8));
  h[65] = static_cast<uint8_t>(0xC0 | ((ga->RAM_Bank & 7) << 3) | (ga->RAM_Configuration & 7));
  const CRTCState* crtc = &CRTC_Chip;
  h[66] = crtc->Selected;
  std::memcpy(h + 67, crtc->R, 18);
  h[85] = ga->Upper_ROM_Number;
  PPIRegisterRecord ppi{};
  PPI_Read_Internal_Values(&PPI_8255, &ppi);
  h[86] = ppi.Port_A;
  h[87] = ppi.Port_B;
  h[88] = static_cast<uint8_t>((ppi.Port_C_High << 4) | (ppi.Port_C_Low & 15));
  h[89] = ppi.Control_Word;
  PSGRegisterRecord psg{};
  PSG_Read_Internal_Value(&PSG_AY, &psg);
  h[90] = psg.Selected_Register;
  std::memcpy(h + 91, psg.R, 16);
  Put_LE16(h + 107, static_cast<uint16_t>(dump_kb));
  h[109] = machine;
  if (plus) {
    h[156] = static_cast<uint8_t>(FDC_Controller.Motor & 1);
    for (int d = 0; d < 2; ++d) h[157 + d] = FDC_Controller.Current_Track[d];
    h[164] = 3;
    h[169] = crtc->HCC;
    h[171] = crtc->VCC;
    h[172] = crtc->VLC;
    h[173] = crtc->Adjust_Counter;
    h[174] = crtc->HSYNC_Counter;
    h[175] = crtc->VSYNC_Counter;
    h[176] = static_cast<uint8_t>((crtc->VSYNC & 1) | ((crtc->HSYNC & 1) << 1));
    h[179] = static_cast<uint8_t>(ga->Interrupt_Counter);
    h[180] = ga->INT_Pin == 0 ? 1 : 0;
  }
  uint8_t* p = out + Header_Size;
  std::memcpy(p, EmulatedMemory.Base_RAM, RAM_Bank_Size);
  p += RAM_Bank_Size;
  if (dump_kb == 128) {
    std::memcpy(p, EmulatedMemory.Extension_RAM[0], RAM_Bank_Size);
    p += RAM_Bank_Size;
  }
  if (plus) {
    std::memcpy(p, "CPC+", 4);
    Put_LE32(p + 4, Plus_Chunk_Size);
    Snapshot_Write_Plus_Chunk(p + 8);
    p += 8 + Plus_Chunk_Size;
  }
  std::memcpy(p, "BRLW", 4);
  Put_LE32(p + 4, static_cast<uint32_t>(brlw));
  p += 8;
  Put_Config(p);
  p += Config_Bytes;
  for (uint32_t bank = 1; bank <= extra; ++bank) {
    std::memcpy(p, EmulatedMemory.Extension_RAM[bank], RAM_Bank_Size);
    p += RAM_Bank_Size;
  }
  Put_Frame(p);
  p += Frame_Bytes;
  p += Save_Records(p);
  for (uint32_t d = 0; d < 2; ++d) {
    if (!drive_present[d]) continue;
    std::memcpy(p, Disk_Geometry.Drive_Image[d], drive_size[d]);
    p += drive_size[d];
    std::memcpy(p, Disk_Drive_Block(d), Disk_Drive_Bytes);
    p += Disk_Drive_Bytes;
    for (uint32_t i = 0; i < Track_Flag_Bytes; ++i) {
      const int32_t slot = Disk_Track_Slot(d, i / Disk_Track_Count, i % Disk_Track_Count);
      p[i] = static_cast<uint8_t>((Disk_Dirty_Flags.Track_Written[slot] != 0 ? 1 : 0) |
                                  (Disk_Dirty_Flags.Track_Formatted[slot] != 0 ? 2 : 0));
    }
    p += Track_Flag_Bytes;
  }
  if (tape_size != 0) {
    std::memcpy(p, Tape_Deck.Tape_Image, tape_size);
    p += tape_size;
  }
  if (plus) {
    ASIC_Save_State(&Gate_Array, p);
    p += ASIC_State_Area_Size;
    std::memcpy(p, EmulatedMemory.ASIC_Page, ROM_Size);
    p += ROM_Size;
    for (int s = 0; s < Upper_ROM_Slot_Count; ++s) Put_LE32(p + 4 * s, EmulatedMemory.ROM_Slot_Loaded[s] == 1 ? 1 : 0);
    p += Upper_ROM_Slot_Count * 4;
    for (int s = 0; s < Upper_ROM_Slot_Count; ++s) {
      if (EmulatedMemory.ROM_Slot_Loaded[s] != 1) continue;
      std::memcpy(p, EmulatedMemory.Upper_ROM[s], ROM_Size);
      p += ROM_Size;
    }
    std::memset(p, 0, Cartridge_Record);
    Put_LE32(p, pages);
    Put_LE32(p + 4, Cartridge_Info.Flags);
    for (uint32_t n = 0; n < pages; ++n) p[8 + 8 * n] = Cartridge_Info.Pages[n] != nullptr ? 1 : 0;
    p += Cartridge_Record;
    for (uint32_t n = 0; n < pages; ++n) {
      std::memcpy(p, EmulatedMemory.Cartridge[n], ROM_Size);
      p += ROM_Size;
    }
  }
  return static_cast<uint32_t>(p - out);
}

}  // namespace

void Snapshot_Write_Plus_Chunk(uint8_t* out) {
  std::memset(out, 0, Plus_Chunk_Size);
  const uint8_t* page = EmulatedMemory.ASIC_Page;
  for (uint32_t i = 0; i < 2048; ++i) {
    out[i] = static_cast<uint8_t>(((page[2 * i] & 15) << 4) | (page[2 * i + 1] & 15));
  }
  std::memcpy(out + 2048, page + 0x2000, 128);
  std::memcpy(out + 2176, page + 0x2400, 64);
  std::memcpy(out + 2240, page + 0x2800, 6);
  out[2246] = static_cast<uint8_t>(GA_Read_Internal_Value(&Gate_Array, 47));
  std::memcpy(out + 2248, page + 0x2808, 8);
  for (int c = 0; c < 3; ++c) std::memcpy(out + 2256 + 4 * c, page + 0x2C00 + 4 * c, 3);
  out[2271] = page[0x2C0F];
  for (int c = 0; c < 3; ++c) {
    const auto& d = Gate_Array.DMA[c];
    uint8_t* q = out + 2272 + 7 * c;
    Put_LE16(q, static_cast<uint16_t>(d.DMA_Loop_Count));
    Put_LE16(q + 2, static_cast<uint16_t>(d.DMA_Loop_Address));
    Put_LE16(q + 4, static_cast<uint16_t>(d.DMA_Pause_Count));
    q[6] = static_cast<uint8_t>(d.DMA_Prescaler_Counter);
  }
  out[2294] = static_cast<uint8_t>(GA_Read_Internal_Value(&Gate_Array, 31));
}

void Snapshot_Read_Plus_Chunk(const uint8_t* in) {
  uint8_t* page = EmulatedMemory.ASIC_Page;
  for (uint32_t i = 0; i < 2048; ++i) {
    page[2 * i] = static_cast<uint8_t>(in[i] >> 4);
    page[2 * i + 1] = static_cast<uint8_t>(in[i] & 15);
  }
  std::memcpy(page + 0x2000, in + 2048, 128);
  std::memcpy(page + 0x2400, in + 2176, 64);
  std::memcpy(page + 0x2800, in + 2240, 6);
  std::memcpy(page + 0x2808, in + 2248, 8);
  for (int c = 0; c < 3; ++c) std::memcpy(page + 0x2C00 + 4 * c, in + 2256 + 4 * c, 3);
  page[0x2C0F] = in[2271];
  GateArrayState* ga = &Gate_Array;
  GA_Write_Internal_Value(ga, 31, in[2294]);
  // The last Gate Array byte: an RMR2 byte maps the cartridge page again.
  if ((in[2246] & 0xE0) == 0xA0) GA_Write_Internal_Value(ga, 47, in[2246]);
  ASIC_Rebuild_From_Register_Page(ga);
  for (int c = 0; c < 3; ++c) {
    auto& d = ga->DMA[c];
    const uint8_t* q = in + 2272 + 7 * c;
    d.DMA_Loop_Count = Get_LE16(q) & 0xFFF;
    d.DMA_Loop_Address = Get_LE16(q + 2);
    d.DMA_Pause_Count = Get_LE16(q + 4) & 0xFFF;
    d.DMA_Prescaler_Counter = q[6];
  }
}

uint32_t Snapshot_Internal_Data_Size() { return Internal_Size(); }

uint32_t Snapshot_Get_Internal_Data(uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr) return 0;
  std::memset(buffer, 0, length);
  const uint32_t needed = Internal_Size();
  if (length < needed) return 0;
  uint8_t* p = buffer;
  std::memcpy(p, EmulatedMemory.Base_RAM, RAM_Bank_Size);
  p += RAM_Bank_Size;
  const uint32_t extra = Extra_Banks(core::Extension_Memory.load(std::memory_order_relaxed));
  for (uint32_t bank = 0; bank <= extra; ++bank) {
    std::memcpy(p, EmulatedMemory.Extension_RAM[bank], RAM_Bank_Size);
    p += RAM_Bank_Size;
  }
  Put_Frame(p);
  p += Frame_Bytes;
  p += Save_Records(p);
  if (Plus_CRTC()) {
    ASIC_Save_State(&Gate_Array, p);
    p += ASIC_State_Area_Size;
    std::memcpy(p, EmulatedMemory.ASIC_Page, ROM_Size);
    p += ROM_Size;
  }
  return static_cast<uint32_t>(p - buffer);
}

uint32_t Snapshot_Set_Internal_Data(const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr) return 0;
  const uint32_t needed = Internal_Size();
  if (length < needed) return 0;
  const uint8_t* p = bytes;
  std::memcpy(EmulatedMemory.Base_RAM, p, RAM_Bank_Size);
  p += RAM_Bank_Size;
  const uint32_t extra = Extra_Banks(core::Extension_Memory.load(std::memory_order_relaxed));
  for (uint32_t bank = 0; bank <= extra; ++bank) {
    std::memcpy(EmulatedMemory.Extension_RAM[bank], p, RAM_Bank_Size);
    p += RAM_Bank_Size;
  }
  Get_Frame(p);
  p += Frame_Bytes;
  Load_Records(p, true);
  p += Records_Bytes;
  if (Plus_CRTC()) {
    ASIC_Load_State(&Gate_Array, p);
    p += ASIC_State_Area_Size;
    std::memcpy(EmulatedMemory.ASIC_Page, p, ROM_Size);
    p += ROM_Size;
    GA_Load_State(&Gate_Array, bytes + 2 * RAM_Bank_Size + extra * RAM_Bank_Size + Frame_Bytes + Z80_Record +
                                   CRTC_State_Record_Size);
  }
  return static_cast<uint32_t>(p - bytes);
}

uint32_t Snapshot_Unpack_MEM_Chunk(const uint8_t* source, uint32_t size, uint8_t* destination) {
  if (source == nullptr || destination == nullptr) return 0;
  const uint32_t n = Unpack_MEM(source, size, destination);
  return n > RAM_Bank_Size ? 0 : n;
}

namespace {

// The first pass: the whole file checked, nothing changed. False with the console line.
bool Plan_SNA(SnaPlan& plan, const uint8_t* bytes, uint32_t length) {
  Last_Refusal.clear();
  Last_Note.clear();
  if (bytes == nullptr) length = 0;
  if (length >= 8 && std::memcmp(bytes, "MV - SNA", 8) != 0 && std::memcmp(bytes, "MV - SNP", 8) != 0) {
    Push_Error("pas de signature \"MV - SNA\" au début du fichier");
    return false;
  }
  if (length < Header_Size) {
    Push_Error("fichier de " + Octets(length) + ", plus court que l'en-tête de 256 octets");
    return false;
  }
  if (Core_File_Check_SNA(bytes, length) == 0) {
    Push_Error("version " + std::to_string(bytes[16]) + ", seules les versions 1 à 3 sont lues");
    return false;
  }
  plan = SnaPlan{};
  plan.file = bytes;
  plan.length = length;
  plan.version = bytes[16];
  if (!Find_Chunks(plan)) return false;
  if (plan.brlw != nullptr && !Check_Private_Chunk(plan)) {
    Push_Error("bloc \"BRLW\" incohérent");
    return false;
  }
  Last_Note = plan.note;
  return true;
}

uint8_t Load_SNA(const uint8_t* bytes, uint32_t length, bool hard_reset) {
  static SnaPlan plan;
  if (!Plan_SNA(plan, bytes, length)) return 0;

  // Everything checked: the machine takes the file's state, powered on again first when
  // the caller asks (the configuration of the private chunk first, which decides the
  // power-on patterns). The pause stays as the caller had it.
  const uint32_t pause_request = Pause_Request.load();
  const uint32_t paused = Emulation_Paused.load();
  if (hard_reset) {
    if (plan.brlw != nullptr) Apply_Config(plan.brlw);
    Core_Hard_Reset();
  }
  Apply_Header(plan);
  Apply_Memory(plan);
  if (plan.brlw != nullptr) {
    Apply_Private_Chunk(plan);
  } else if (plan.plus_chunk != nullptr) {
    Snapshot_Read_Plus_Chunk(plan.plus_chunk);
  }
  Pause_Request.store(pause_request);
  Emulation_Paused.store(paused);
  for (auto& v : plan.unpacked) std::vector<uint8_t>().swap(v);
  // Said after the reset, which empties the console queue.
  if (!plan.note.empty()) Core_Util_Console_Push(">> Instantané SNA : " + plan.note + "\r\n", 0);
  return 1;
}

}  // namespace

uint8_t Snapshot_Load_SNA(const uint8_t* bytes, uint32_t length) { return Load_SNA(bytes, length, false); }

uint32_t Snapshot_Write_SNA(uint8_t* buffer, uint32_t capacity) {
  const uint32_t needed = Write_SNA(nullptr);
  // What is saved must load: a snapshot larger than the reader takes is never written.
  if (buffer == nullptr || needed == 0 || capacity < needed || needed > Snapshot_Largest_File()) return 0;
  return Write_SNA(buffer);
}

uint8_t Core_File_Load_SNA(const uint8_t* bytes, uint32_t length, uint8_t hard_reset) {
  return Load_SNA(bytes, length, hard_reset == 1);
}

const char* Core_File_Snapshot_Refusal() { return Last_Refusal.c_str(); }
const char* Core_File_Snapshot_Note() { return Last_Note.c_str(); }

uint8_t Core_File_Verify_SNA(const uint8_t* bytes, uint32_t length) {
  SnaPlan plan;
  if (!Plan_SNA(plan, bytes, length)) return 0;
  // 2 only when the private chunk is taken: it brings the drives' disks, which the caller
  // must let go of first. One passed over brings nothing.
  return plan.brlw != nullptr ? 2 : 1;
}

uint64_t Snapshot_Largest_File() {
  const uint64_t disk = std::max({Dsk_Largest_File, Hfe_Largest_File, Ipf_Largest_File});
  // Every memory chunk at its longest coding: each byte 0xE5 takes two.
  const uint64_t memory = Header_Size + 2ull * RAM_Bank_Size + 9 * (8 + 2ull * RAM_Bank_Size);
  const uint64_t plus = 8 + Plus_Chunk_Size;
  const uint64_t brlw = 8 + Config_Bytes + static_cast<uint64_t>(Extra_Banks(7)) * RAM_Bank_Size + Frame_Bytes +
                        Records_Bytes + 2 * (disk + Disk_Drive_Bytes + Track_Flag_Bytes) + Tape_Largest_File +
                        Plus_Internal_Bytes + Upper_ROM_Slot_Count * (4ull + ROM_Size) + Cartridge_Record +
                        static_cast<uint64_t>(Cartridge_Page_Slots) * ROM_Size;
  // Chunks of other writers (names of files, breakpoints) are small.
  constexpr uint64_t Other_Chunks = 1u << 20;
  return memory + plus + brlw + Other_Chunks;
}

uint64_t Core_File_Largest(uint16_t kind) {
  switch (kind) {
    case File_Kind_DSK: return Dsk_Largest_File;
    case File_Kind_HFE: return Hfe_Largest_File;
    case File_Kind_IPF: return Ipf_Largest_File;
    case File_Kind_WAV: return Wav_Largest_File;
    case File_Kind_CDT: return Tape_Largest_File;
    case File_Kind_SNA: return Snapshot_Largest_File();
    case File_Kind_AMSDOS_Binary: return Amsdos_Binary_Largest_File;
    case File_Kind_CPR: return Cartridge_Largest_File;
    default: {
      uint64_t largest = 0;
      for (uint16_t k = File_Kind_DSK; k <= File_Kind_CPR; ++k) largest = std::max(largest, Core_File_Largest(k));
      return largest;
    }
  }
}

uint32_t Core_File_Write_SNA(uint8_t* buffer, uint32_t capacity) {
  // The writer's bound is the reader's (Snapshot_Largest_File): a machine whose snapshot
  // would be larger (a huge tape in the deck beside two large disks) is not saved.
  const uint32_t needed = Write_SNA(nullptr);
  if (needed > Snapshot_Largest_File()) {
    Core_Util_Console_Push(">> Ecriture SNA : " + std::to_string(needed) + " octets, plus que le plus grand instantané lisible (" +
                               std::to_string(Snapshot_Largest_File()) + ")\r\n",
                           1);
    return 0;
  }
  if (buffer == nullptr) return needed;
  const uint32_t written = Snapshot_Write_SNA(buffer, capacity);
  if (written == 0) {
    Core_Util_Console_Push(">> Ecriture SNA : tampon de " + std::to_string(capacity) + " octets, il en faut " +
                               std::to_string(Write_SNA(nullptr)) + "\r\n",
                           1);
  }
  return written;
}
