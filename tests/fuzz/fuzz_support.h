// What the fuzz entry points share: a core set up once, checks that stop the run with a
// message (the entry points run under libFuzzer as well as under the plain driver, so
// they cannot use GoogleTest), a small controller bench that writes sectors of a loaded
// disk the way the firmware does, and the fix-ups that turn a mutated file back into one
// whose checksums hold, so that the readers look past their checksum tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Loops over bulk memory that the coverage feedback should not see.
#if defined(__clang__)
#define FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_NO_COVERAGE
#endif

namespace fuzz {

// Console on (messages are built and queued, as in the program), disk interface and
// drive B enabled. Safe to call on every input.
void Setup_Core();

// Empties the console queue (the entry points call it after each input so that it never
// grows).
void Drain_Console();

// What the entry points reached, for the driver's summary: files accepted, controller
// commands that ended, images written back.
struct Counters {
  uint64_t Accepted = 0;
  uint64_t Commands = 0;
  uint64_t Written_Back = 0;
};
extern Counters Reached;

// The extraction entry writes a file of (input hash % this) bytes, and sets the flag
// when that file had no bytes and was compared with one extracted back.
constexpr uint32_t Written_File_Range = 20000;
extern bool Empty_File_Compared;

// Stops the run (abort) with the message when `ok` is false.
void Check(bool ok, const char* what);

// 64-bit FNV-1a of a byte range, for before/after comparisons.
uint64_t Hash(const void* bytes, size_t size, uint64_t seed = 0xcbf29ce484222325ull);

// The same kind of hash for megabytes (the machine's RAM and picture, a whole snapshot):
// four lanes of eight bytes mixed apart, so that a step does not wait for the one
// before, and no sanitizer check per step (it reads whole arrays and inputs, never past
// the size it is given). Its values are not those of Hash.
uint64_t Hash_Wide(const void* bytes, size_t size, uint64_t seed = 0xcbf29ce484222325ull);

// A cheap, deterministic number drawn from the input (choices that must not change
// between two runs of the same input).
uint64_t Input_Hash(const uint8_t* data, size_t size);

// The controller of the emulated machine's disk drive, driven through its ports by a
// stand-in processor. The motor keeps turning from one input to the next.
class Controller {
 public:
  static Controller& Get();
  // Writes the sector whose ID is (c, h, r, n) on the physical track the head is put on,
  // starting the command a little before `data_offset` (the sector's data position in
  // the raw track). The bytes written are a pattern of the sector size. False when the
  // command did not end within its budget (the controller is then reset).
  bool Write_Sector(uint8_t unit, uint8_t physical_track, uint8_t side, uint8_t c, uint8_t h, uint8_t r, uint8_t n,
                    uint32_t data_offset);
  // Formats the physical track with `sectors` sectors of size code 2 (IDs 0xC1...).
  bool Format_Track(uint8_t unit, uint8_t physical_track, uint8_t side, uint8_t sectors);

 private:
  Controller();
  struct Impl;
  Impl* impl_;
};

// The long paths (the controller turning the disk byte by byte, some hundred thousand
// ticks a sector; a loaded machine run for a few thousand ticks) cost far more than a
// file's reading: under libFuzzer only one input in `Long_Path_Share`, picked by its
// hash, takes them, so that the readers see hundreds of inputs a second. The plain
// driver sets 1: every input takes them.
extern uint32_t Long_Path_Share;
bool Takes_Long_Path(uint64_t input_hash);
// The same, `rarer` times less often under libFuzzer (a path that costs many inputs' worth
// of time); the plain driver still sends every input down it.
bool Takes_Long_Path(uint64_t input_hash, uint32_t rarer);

// The disk entries' controller writes are rarer still (some 80,000 controller ticks a
// sector, a million for a format, against a millisecond for a small image's load, write
// and reload): under libFuzzer one input in Long_Path_Share * Controller_Path_Rarity (128)
// takes them, and one in sixteen of those formats a track first.
constexpr uint32_t Controller_Path_Rarity = 8;

// Writes a few sectors of drive 0 through the controller, chosen from the input's hash:
// a track that was laid out, up to two of its sectors, and sometimes a format. Returns
// the number of commands that ended (none unless the input takes the controller path).
int Write_Some_Sectors(uint64_t choice);

// IPF: recomputes every DATA area CRC and every chunk CRC that can be reached by walking
// the chunk chain (chunks whose size runs out of the file stop the walk).
std::vector<uint8_t> Reseal_IPF(const uint8_t* data, size_t size);

// AMSDOS: the header checksum (bytes 67-68) set to the sum of bytes 0..66.
std::vector<uint8_t> Reseal_AMSDOS(const uint8_t* data, size_t size);

}  // namespace fuzz

struct DiskLoadRequest;
struct DiskInfo;

namespace fuzz {

enum class Disk_Format { DSK, HFE, IPF };

// One disk image through the whole path: load into drive A, write sectors through the
// controller, write the image back and load what was written. Drive B holds a reference
// disk throughout: nothing may touch it. A refused image must leave drive A empty with
// nothing allocated and the caller's record cleared.
void Disk_Entry(const uint8_t* data, size_t size, Disk_Format format);

// One tape file through the deck (CDT when `cdt`, else WAV). The deck holds a reference
// tape before each load: a refused file must leave it there untouched. Off the long
// path, a CDT is cut to its first blocks (its rendering is bounded).
void Tape_Entry(const uint8_t* data, size_t size, bool cdt);

}  // namespace fuzz
