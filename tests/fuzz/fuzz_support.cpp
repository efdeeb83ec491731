#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Core.h"
#include "core/config.h"
#include "core/disk/dsk.h"
#include "core/disk/fdc.h"
#include "core/disk/raw_tracks.h"
#include "core/util.h"
#include "tests/support/fdc_bus.h"

namespace fuzz {

Counters Reached;

void Setup_Core() {
  static bool done = false;
  core::Drive_Interface_Active = 1;
  core::Floppy_B_State = 1;
  if (done) return;
  done = true;
  Core_Console_Mode(true);
  // Every slot of the console's ring given a text of its own once: a message queued
  // later then frees the one it replaces, and an input's allocations balance (libFuzzer
  // runs an input again with a leak check each time they do not).
  for (uint32_t i = 0; i < Console_Queue_Size; ++i) {
    Core_Util_Console_Push(std::string(40, '-'), 0);
  }
  Drain_Console();
}

void Drain_Console() {
  uint8_t kind = 0;
  while (Core_Message_Console_pending() > 0) Core_Read_Console_Message(&kind);
}

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// The entry points hash megabytes of machine state per input: eight bytes a step, and
// out of the coverage feedback (a loop over memory tells the fuzzer nothing).
FUZZ_NO_COVERAGE uint64_t Hash(const void* bytes, size_t size, uint64_t seed) {
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  uint64_t h = seed ^ (size * 0x9E3779B97F4A7C15ull);
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t w;
    std::memcpy(&w, b + i, 8);
    h = (h ^ w) * 0x100000001b3ull;
    h ^= h >> 29;
  }
  for (; i < size; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  // Every input bit reaches the low bits too (the choices drawn from a hash take those).
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h;
}

#if defined(__clang__)
__attribute__((no_sanitize("coverage", "address", "undefined")))
#endif
uint64_t Hash_Wide(const void* bytes, size_t size, uint64_t seed) {
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  uint64_t lane[4] = {seed ^ (size * 0x9E3779B97F4A7C15ull), seed + 1, seed + 2, seed + 3};
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    for (int k = 0; k < 4; ++k) {
      uint64_t w;
      std::memcpy(&w, b + i + 8 * k, 8);
      lane[k] = (lane[k] ^ w) * 0x100000001b3ull;
      lane[k] ^= lane[k] >> 29;
    }
  }
  uint64_t h = lane[0];
  for (int k = 1; k < 4; ++k) h = (h ^ lane[k]) * 0xFF51AFD7ED558CCDull;
  return Hash(b + i, size - i, h);
}

uint64_t Input_Hash(const uint8_t* data, size_t size) {
  // The first and last bytes and the size are enough to vary the choices.
  uint64_t h = Hash(&size, sizeof size);
  const size_t head = size < 64 ? size : 64;
  h = Hash(data, head, h);
  if (size > 64) h = Hash(data + size - 64, 64, h);
  return h;
}

// ---- Controller bench ----------------------------------------------------------------------

namespace {

constexpr uint16_t Port_Motor = 0xFA7E;
constexpr uint16_t Port_MSR = 0xFB7E;
constexpr uint16_t Port_Data = 0xFB7F;

}  // namespace

struct Controller::Impl : testsupport::Fdc_Bus {
  // Command phase, execution (bytes written from `source`, byte k = source(k)) and
  // result phase, as the firmware serves them. False when the budget ran out.
  // The status register is read through the bus only once it asks for a transfer: in
  // between, the controller just turns (the firmware's polling changes nothing there, and
  // a bus read every four ticks made most of an input's cost).
  bool Wait_Request(uint64_t end) {
    while (Ticks < end && (fdc.MSR & 0x80) == 0) Tick();
    return Ticks < end;
  }
  template <typename Source>
  bool Command(const uint8_t* bytes, size_t count, Source source, uint64_t budget) {
    const uint64_t end = Ticks + budget;
    for (size_t i = 0; i < count; ++i) {
      while (Wait_Request(end) && (In(Port_MSR) & 0xC0) != 0x80) {
      }
      if (Ticks >= end) return false;
      Out(Port_Data, bytes[i]);
    }
    uint32_t written = 0;
    while (Wait_Request(end)) {
      const uint8_t msr = In(Port_MSR);
      if ((msr & 0x80) == 0) continue;
      if (msr & 0x20) {
        if (msr & 0x40) {
          In(Port_Data);
        } else {
          Out(Port_Data, source(written++));
        }
      } else if (msr & 0x40) {
        In(Port_Data);
      } else {
        return true;
      }
    }
    return false;
  }
  void Restart() {
    FDC_Reset(fdc);
    Out(Port_Motor, 1);
    // The motor has been turning for long enough: the drive is up to speed.
    fdc.Spin_Counter = FDC_Spin_Ceiling;
    const uint8_t specify[3] = {0x03, 0xF1, 0x03};  // fastest steps, no DMA
    Command(specify, 3, [](uint32_t) { return uint8_t{0}; }, 100000);
  }
  void Place_Head(uint8_t unit, uint8_t track) {
    fdc.Current_Track[unit & 1] = track;
    fdc.Target_Track[unit & 1] = track;
  }
  // The disk has been turning under the head for a while: the decoder is past its first
  // index and looking for an ID field, `position` bytes into the track.
  void Turn_To(uint16_t position) {
    for (uint32_t i = 0; i < 3u * FDC_Byte_Time_MFM; ++i) Tick();
    fdc.Restart_Read = 0;
    fdc.Read_State = FDC_Read_Search_IDAM;
    fdc.Mark_Counter = 0;
    fdc.Sync_Found = 0;
    fdc.Field_Index = 0;
    fdc.Position = position;
  }
};

Controller::Controller() : impl_(new Impl) {
  impl_->Connect();
  impl_->Restart();
}

Controller& Controller::Get() {
  static Controller* controller = new Controller;
  return *controller;
}

bool Controller::Write_Sector(uint8_t unit, uint8_t physical_track, uint8_t side, uint8_t c, uint8_t h, uint8_t r,
                              uint8_t n, uint32_t data_offset) {
  Impl& m = *impl_;
  m.Place_Head(unit, physical_track);
  const uint16_t length = Disk_Usable_Track_Length(m.fdc.MFM ? Disk_Geometry.Drive_Track_Length[unit & 1]
                                                             : Disk_Geometry.Drive_Track_Length_FM[unit & 1]);
  // The disk has turned to a little before the sector's ID field.
  m.Turn_To(static_cast<uint16_t>((data_offset + 2u * length - 120u) % length));
  const uint8_t command[9] = {0x45, static_cast<uint8_t>(unit | (side << 2)), c, h, r, n, r, 0x2A, 0xFF};
  const uint32_t size = 128u << (n > 3 ? 3 : n);
  const bool ended = m.Command(command, 9, [r](uint32_t k) { return static_cast<uint8_t>(k * 7 + r); },
                               120000 + 4ull * 127 * size);
  if (!ended) m.Restart();
  return ended;
}

bool Controller::Format_Track(uint8_t unit, uint8_t physical_track, uint8_t side, uint8_t sectors) {
  Impl& m = *impl_;
  m.Place_Head(unit, physical_track);
  // The disk has turned to a little before the index, where the format starts.
  const uint16_t length = Disk_Usable_Track_Length(m.fdc.MFM ? Disk_Geometry.Drive_Track_Length[unit & 1]
                                                             : Disk_Geometry.Drive_Track_Length_FM[unit & 1]);
  m.Turn_To(static_cast<uint16_t>(length > 100 ? length - 100 : 0));
  const uint8_t command[6] = {0x4D, static_cast<uint8_t>(unit | (side << 2)), 2, sectors, 0x52, 0xE5};
  const bool ended = m.Command(
      command, 6,
      [&](uint32_t k) {
        const uint32_t field = k & 3;
        if (field == 0) return physical_track;
        if (field == 1) return side;
        if (field == 2) return static_cast<uint8_t>(0xC1 + k / 4);
        return uint8_t{2};
      },
      2400000);
  if (!ended) m.Restart();
  return ended;
}

uint32_t Long_Path_Share = 16;

bool Takes_Long_Path(uint64_t input_hash) { return Long_Path_Share <= 1 || (input_hash >> 32) % Long_Path_Share == 0; }
bool Takes_Long_Path(uint64_t input_hash, uint32_t rarer) {
  return Long_Path_Share <= 1 || (input_hash >> 32) % (uint64_t{Long_Path_Share} * rarer) == 0;
}

int Write_Some_Sectors(uint64_t choice) {
  if (!Takes_Long_Path(choice) || (Long_Path_Share > 1 && (choice >> 32) % (Long_Path_Share * Controller_Path_Rarity) != 0)) {
    return 0;
  }
  const uint32_t tracks = Disk_Geometry.Drive_Tracks[0];
  const uint32_t sides = Disk_Geometry.Drive_Sides[0];
  if (tracks == 0 || sides == 0 || Disk_Geometry.Drive_Image[0] == nullptr) return 0;
  Controller& fdc = Controller::Get();
  const uint8_t track = static_cast<uint8_t>(choice % (tracks > Disk_Track_Count ? Disk_Track_Count : tracks));
  const uint8_t side = static_cast<uint8_t>((choice >> 8) % (sides > 2 ? 2 : sides));
  int done = 0;
  if (((choice >> 16) & 15) == 0) {
    done += fdc.Format_Track(0, track, side, static_cast<uint8_t>(1 + (choice >> 20) % 9)) ? 1 : 0;
  }
  static DskTrackInfo found;
  if (Disk_Decode_Raw_Track(Disk_Track_Bytes(0, side, track), &found) != 1) return done;
  for (uint32_t k = 0; k < 2 && k < found.Sector_Count; ++k) {
    const DskSectorInfo& s = found.Sectors[(k + (choice >> 24)) % found.Sector_Count];
    if (s.Data_Offset == 0 || s.N > 3) continue;
    const bool ok = fdc.Write_Sector(0, track, side, s.C, s.H, s.R, s.N, s.Data_Offset);
    done += ok ? 1 : 0;
  }
  return done;
}

// ---- Fix-ups ---------------------------------------------------------------------------------

namespace {

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
void Set_Be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
uint32_t Crc32(const uint8_t* b, size_t n) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ b[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

}  // namespace

std::vector<uint8_t> Reseal_IPF(const uint8_t* data, size_t size) {
  std::vector<uint8_t> f(data, data + size);
  size_t at = 0;
  while (at + 12 <= f.size()) {
    const uint32_t chunk = Be32(&f[at + 4]);
    if (chunk < 12 || chunk > f.size() - at) break;
    size_t next = at + chunk;
    if (std::memcmp(&f[at], "DATA", 4) == 0 && chunk >= 28) {
      const uint32_t length = Be32(&f[at + 12]);
      if (length <= f.size() - next) {
        Set_Be32(&f[at + 20], length == 0 ? 0 : Crc32(&f[next], length));
        next += length;
      }
    }
    Set_Be32(&f[at + 8], 0);
    Set_Be32(&f[at + 8], Crc32(&f[at], chunk));
    at = next;
  }
  return f;
}

std::vector<uint8_t> Reseal_AMSDOS(const uint8_t* data, size_t size) {
  std::vector<uint8_t> f(data, data + size);
  if (f.size() < 69) return f;
  uint16_t sum = 0;
  for (int i = 0; i <= 66; ++i) sum = static_cast<uint16_t>(sum + f[i]);
  f[67] = static_cast<uint8_t>(sum & 0xFF);
  f[68] = static_cast<uint8_t>(sum >> 8);
  return f;
}

}  // namespace fuzz
