/*
 * Runs a cassette deck over a WAV image of 8-bit samples. Tape_Attach_Image checks the image,
 * converts it to the deck format if needed and takes ownership of it, then rebuilds the block
 * table that winding and the counter label use. While the motor pin is on, Tape_Tick_Running
 * advances one sample every Ticks_Per_Sample + 1 ticks, reading it into Tape_Read_Level or writing
 * the write-level pin into it, and stops at the readable end. Every 16th tick it also pushes a
 * byte into a level ring read by the sound output's thread. Resync_Flag, set by a reset or at tape
 * end, restarts the sample clock on the next running tick. Tape_Get_State and Tape_Set_State save
 * and restore deck fields in a fixed little-endian record.
 */
#include "core/media/tape.h"

#include <atomic>
#include <cstring>

#include "core/media/tape_analysis.h"
#include "core/util.h"

namespace {

// What an unconnected input pin reads.
const uint32_t Unlinked_Pin = 0;

// Sample to level: 1..127 read high, 0 and 128..255 read low.
constexpr uint32_t Sample_Level(uint8_t s) { return (s != 0 && s < 0x80) ? 1u : 0u; }

// Stores the low `bytes` bytes least significant first, e.g. 0x1234 over 2 bytes gives 0x34, 0x12.
void Write_LE(uint8_t* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint64_t Read_LE(const uint8_t* at, int bytes) {
  uint64_t v = 0;
  // Built from the highest byte down, so at[0] ends up least significant.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

inline void Ring_Put(TapeDeckState* deck, uint8_t level) {
  // The stored index is masked again on use, so a bad index still lands inside the ring.
  const uint32_t index = deck->Tape_Level_Ring_Index.load(std::memory_order_relaxed) & Tape_Level_Ring_Mask;
  // Read by the sound output's thread: a relaxed atomic byte (a plain store here).
  std::atomic_ref<uint8_t>(deck->Tape_Level_Ring[index]).store(level, std::memory_order_relaxed);
  deck->Tape_Level_Ring_Index.store((index + 1) & Tape_Level_Ring_Mask, std::memory_order_relaxed);
}

// Samples the head may read: never past the tape's length nor past the image.
inline uint32_t Readable_End(const TapeDeckState* deck) {
  const uint32_t length = deck->Length.load(std::memory_order_relaxed);
  // Length can come from a saved state; e.g. Length 5000 with 3000 samples in the image gives
  // 3000.
  return length < deck->Tape_Data_Size ? length : deck->Tape_Data_Size;
}

}  // namespace

uint8_t Tape_Level_Ring[Tape_Level_Ring_Size];
TapeDeckState Tape_Deck;

// Delegates with no pins linked and the shared global ring.
TapeDeckState::TapeDeckState() : TapeDeckState(nullptr, nullptr, ::Tape_Level_Ring) {}

// A null motor pin reads Unlinked_Pin (0, motor off); a null write pin falls back to the deck's
// own Own_Write_Level.
TapeDeckState::TapeDeckState(const uint32_t* motor_pin, uint32_t* write_level_pin, uint8_t* level_ring)
    : Motor_Pin(motor_pin != nullptr ? motor_pin : &Unlinked_Pin),
      Write_Level_Pin(write_level_pin != nullptr ? write_level_pin : &Own_Write_Level),
      Tape_Level_Ring(level_ring != nullptr ? level_ring : ::Tape_Level_Ring) {}

// A deck frees the image it owns when it is destroyed.
TapeDeckState::~TapeDeckState() { Tape_Release_Image(this); }

void Tape_Link_Pins(TapeDeckState* deck, const uint32_t* motor_pin, uint32_t* write_level_pin) {
  deck->Motor_Pin = motor_pin != nullptr ? motor_pin : &Unlinked_Pin;
  deck->Write_Level_Pin = write_level_pin != nullptr ? write_level_pin : &deck->Own_Write_Level;
}

void Tape_Static_Init(TapeDeckState* deck) {
  for (TapeBlockEntry& b : deck->Analysis.Blocks) b = TapeBlockEntry{};
  deck->Spare_Word = 0;
  deck->Spare_Half_Word = 0;
  deck->Analysis.Idle_Sample = 0;
  deck->Last_Sample = 0;
  deck->Tick_Counter = 0;
  deck->Ring_Sub_Counter = 0;
  deck->Position = 0;
  deck->Resync_Flag = 0;
  // The whole image becomes playable from position 0; the image itself is not touched.
  deck->Length = deck->Tape_Data_Size;
  deck->Ticks_Per_Sample = Tape_Ticks_Per_Sample;
}

uint32_t Tape_Tick_Running(TapeDeckState* deck) {
  const bool motor = *deck->Motor_Pin != 0;
  const bool ring_turn = deck->Ring_Sub_Counter == 0;
  // Cycles 0..15; the tick that finds 0 is the ring's turn, one tick in 16.
  deck->Ring_Sub_Counter = (deck->Ring_Sub_Counter + 1) & 15;

  if (deck->Tape_Record_Mode.load(std::memory_order_relaxed) == 0) {
    if (!motor) {
      // With the motor off, position and tick counter stay frozen and the ring hears silence.
      if (ring_turn) Ring_Put(deck, Tape_Ring_Silence);
      return 1;
    }
    if (deck->Resync_Flag.load(std::memory_order_relaxed) == 1) {
      // A fresh sample clock: the byte under the head is taken as already applied,
      // so the level stays low until the signal changes.
      deck->Resync_Flag.store(0, std::memory_order_relaxed);
      deck->Tape_Read_Level = 0;
      deck->Tick_Counter = 0;
      deck->Ring_Sub_Counter = 1;  // this tick is the ring's turn
      const uint32_t position = deck->Position.load(std::memory_order_relaxed);
      // Past the readable end, the previous Last_Sample is kept.
      if (position < Readable_End(deck)) deck->Last_Sample = deck->Tape_Samples[position];
      // A zero sample reaches the ring as Tape_Ring_Silence.
      Ring_Put(deck, deck->Last_Sample != 0 ? deck->Last_Sample : Tape_Ring_Silence);
      // This tick counts as the first one of the new sample period.
      ++deck->Tick_Counter;
      return 1;
    }
    // The comparison uses the value before the increment, so a sample is taken every
    // Ticks_Per_Sample + 1 ticks.
    if (deck->Tick_Counter++ >= deck->Ticks_Per_Sample) {
      deck->Tick_Counter = 0;
      const uint32_t position = deck->Position.load(std::memory_order_relaxed);
      // At the end of the tape the deck stops and asks for a resync; Position stays at the end.
      if (position >= Readable_End(deck)) {
        deck->Tape_Running.store(0, std::memory_order_relaxed);
        deck->Resync_Flag.store(1, std::memory_order_relaxed);
      } else {
        const uint8_t sample = deck->Tape_Samples[position];
        deck->Current_Sample = sample;
        // The read level is recomputed only when the sample changes, while Current_Sample always
        // follows the head.
        if (sample != deck->Last_Sample) {
          deck->Tape_Read_Level = Sample_Level(sample);
          deck->Last_Sample = sample;
        }
        deck->Position.store(position + 1, std::memory_order_relaxed);
      }
    }
    if (ring_turn) Ring_Put(deck, deck->Last_Sample != 0 ? deck->Last_Sample : Tape_Ring_Silence);
    return 1;
  }

  // Recording.
  if (!motor) {
    if (ring_turn) Ring_Put(deck, Tape_Ring_Silence);
    return 1;
  }
  bool ring_now = ring_turn;
  if (deck->Resync_Flag.load(std::memory_order_relaxed) == 1) {
    // The recording restarts from level 0: whatever PC5 was left at before REC counts
    // for nothing until the program writes it again.
    deck->Resync_Flag.store(0, std::memory_order_relaxed);
    *deck->Write_Level_Pin = 0;
    deck->Tick_Counter = 0;
    deck->Ring_Sub_Counter = 1;
    ring_now = true;
  }
  // The pin is sampled on every tick but stored only on sample boundaries.
  const uint8_t written = *deck->Write_Level_Pin != 0 ? Tape_Sample_High : Tape_Sample_Low;
  if (deck->Tick_Counter++ >= deck->Ticks_Per_Sample) {
    deck->Tick_Counter = 0;
    const uint32_t position = deck->Position.load(std::memory_order_relaxed);
    if (position >= Readable_End(deck)) {
      deck->Tape_Running.store(0, std::memory_order_relaxed);
      // Reaching the end also leaves record mode, so the next start plays.
      deck->Tape_Record_Mode.store(0, std::memory_order_relaxed);
      deck->Resync_Flag.store(1, std::memory_order_relaxed);
    } else {
      deck->Tape_Samples[position] = written;
      deck->Position.store(position + 1, std::memory_order_relaxed);
    }
  }
  // The ring also gets the written level on a resync tick, which counts as the ring's turn.
  if (ring_now) Ring_Put(deck, written);
  return 1;
}

void Tape_Reset_Position(TapeDeckState* deck, uint32_t rewind) {
  if (rewind == 1) {
    // A rewind restores the full length and goes to 0; without one the position is kept.
    deck->Length = deck->Tape_Data_Size;
    deck->Position = 0;
  }
  deck->Resync_Flag = 1;
  deck->Ticks_Per_Sample = Tape_Ticks_Per_Sample;
}

void Tape_Fast_Forward(TapeDeckState* deck, uint32_t by_block) {
  const uint32_t position = deck->Position;
  const uint32_t length = deck->Length;
  if (by_block != 1) {
    // Clamped at Length, also when Position already lies past it.
    deck->Position = position >= length || length - position < Tape_Wind_Step ? length : position + Tape_Wind_Step;
    return;
  }
  // The table ends at the first entry with an empty label; a position outside every block stays
  // where it is.
  for (const TapeBlockEntry& b : deck->Analysis.Blocks) {
    if (b.Label.empty()) return;
    if (b.Start <= position && position < b.End) {
      deck->Position = b.End;
      return;
    }
  }
}

void Tape_Rewind(TapeDeckState* deck, uint32_t by_block) {
  const uint32_t position = deck->Position;
  if (by_block != 1) {
    // Clamped at 0.
    deck->Position = position <= Tape_Wind_Step ? 0 : position - Tape_Wind_Step;
    return;
  }
  for (const TapeBlockEntry& b : deck->Analysis.Blocks) {
    if (b.Label.empty()) return;
    // Unlike fast forward, End itself matches, so a position on a boundary goes to the start of
    // the first block in the table that ends there.
    if (b.Start <= position && position <= b.End) {
      deck->Position = b.Start;
      return;
    }
  }
}

void Tape_Info_Counter(const TapeDeckState* deck, uint16_t* counter, uint16_t* length, std::string* label) {
  // Without a tape the outputs are left untouched.
  if (deck->Tape_Inserted != 1) return;
  const uint32_t position = deck->Position;
  *counter = static_cast<uint16_t>(position / Tape_Wind_Step);
  *length = static_cast<uint16_t>(deck->Length / Tape_Wind_Step);
  label->clear();
  for (const TapeBlockEntry& b : deck->Analysis.Blocks) {
    if (b.Start <= position && position < b.End) {
      *label = b.Label;
      break;
    }
  }
  if (label->empty()) *label = "????????";
}

uint8_t Tape_Get_State_Code(const TapeDeckState* deck) {
  const bool motor = *deck->Motor_Pin != 0;
  // 0 is no tape with the motor off, 1 the motor on without tape or a tape stopped, 4 a tape with
  // the motor off, 3 recording and 2 playing.
  if (deck->Tape_Inserted != 1) return motor ? 1 : 0;
  if (!motor) return 4;
  if (deck->Tape_Running != 1) return 1;
  return deck->Tape_Record_Mode == 1 ? 3 : 2;
}

void Tape_Clean_Recording(uint8_t* samples, uint32_t count) {
  if (samples == nullptr || count == 0) return;
  uint32_t run_start = 0;
  uint8_t run_value = samples[0];
  for (uint32_t i = 1; i < count; ++i) {
    if (samples[i] == run_value) continue;
    // A run of more than 100 identical samples is zeroed, e.g. 101 equal samples followed by a
    // different one become 0, while a run of 100 stays.
    if (i - run_start > 100) std::memset(samples + run_start, 0, i - run_start);
    run_start = i;
    run_value = samples[i];
  }
}

void Tape_Get_State(const TapeDeckState* deck, uint8_t* r) {
  // The record is cleared first, so the gaps between fields read 0; the image itself is not saved,
  // only its size.
  std::memset(r, 0, Tape_State_Record_Size);
  Write_LE(r + 0, deck->Spare_Word, 4);
  Write_LE(r + 4, deck->Spare_Half_Word, 2);
  r[6] = deck->Analysis.Idle_Sample;
  r[7] = deck->Last_Sample;
  Write_LE(r + 8, deck->Tick_Counter, 8);
  Write_LE(r + 16, deck->Ring_Sub_Counter, 2);
  Write_LE(r + 20, deck->Length, 4);
  Write_LE(r + 24, deck->Position, 4);
  Write_LE(r + 32, deck->Ticks_Per_Sample, 8);
  Write_LE(r + 40, deck->Resync_Flag, 4);
  r[44] = deck->Current_Sample;
  Write_LE(r + 48, deck->Tape_Image_Size, 4);
  Write_LE(r + 52, deck->Tape_Read_Level, 4);
  Write_LE(r + 56, *deck->Write_Level_Pin, 4);
  Write_LE(r + 60, deck->Tape_Inserted, 4);
  r[64] = deck->Tape_Spare_Byte;
  Write_LE(r + 68, deck->Tape_Running, 4);
  Write_LE(r + 72, deck->Tape_Record_Mode, 4);
  Write_LE(r + 76, deck->Tape_Level_Ring_Index, 4);
  // Each name character takes 2 bytes from offset 80, so the loaded flag comes at 2080.
  for (uint32_t i = 0; i < Tape_Name_Chars; ++i) Write_LE(r + 80 + 2 * i, deck->Tape_File_Name[i], 2);
  Write_LE(r + 2080, deck->Tape_File_Loaded, 4);
}

void Tape_Set_State(TapeDeckState* deck, const uint8_t* r) {
  auto flag = [](uint64_t v) { return v != 0 ? 1u : 0u; };
  deck->Spare_Word = static_cast<uint32_t>(Read_LE(r + 0, 4));
  deck->Spare_Half_Word = static_cast<uint16_t>(Read_LE(r + 4, 2));
  deck->Analysis.Idle_Sample = r[6];
  deck->Last_Sample = r[7];
  // Read before the tick counter so the counter can be clamped to it; 0 or anything above 0xFFFF
  // falls back to the default.
  uint64_t ticks_per_sample = Read_LE(r + 32, 8);
  if (ticks_per_sample == 0 || ticks_per_sample > 0xFFFF) ticks_per_sample = Tape_Ticks_Per_Sample;
  deck->Ticks_Per_Sample = ticks_per_sample;
  const uint64_t tick = Read_LE(r + 8, 8);
  deck->Tick_Counter = tick > ticks_per_sample ? ticks_per_sample : tick;
  deck->Ring_Sub_Counter = static_cast<uint16_t>(Read_LE(r + 16, 2) & 15);
  const uint32_t length = static_cast<uint32_t>(Read_LE(r + 20, 4));
  const uint32_t position = static_cast<uint32_t>(Read_LE(r + 24, 4));
  deck->Length = length;
  // Position is clamped to the saved Length.
  deck->Position = position > length ? length : position;
  // Flags come back as 0 or 1 whatever their bytes held.
  deck->Resync_Flag = flag(Read_LE(r + 40, 4));
  deck->Current_Sample = r[44];
  deck->Tape_Read_Level = flag(Read_LE(r + 52, 4));
  deck->Tape_Inserted = flag(Read_LE(r + 60, 4));
  deck->Tape_Spare_Byte = r[64];
  deck->Tape_Running = flag(Read_LE(r + 68, 4));
  deck->Tape_Record_Mode = flag(Read_LE(r + 72, 4));
  deck->Tape_Level_Ring_Index = static_cast<uint32_t>(Read_LE(r + 76, 4)) & Tape_Level_Ring_Mask;
  for (uint32_t i = 0; i < Tape_Name_Chars; ++i) {
    deck->Tape_File_Name[i] = static_cast<char16_t>(Read_LE(r + 80 + 2 * i, 2));
  }
  // The name always ends with a terminator, whatever the record held.
  deck->Tape_File_Name[Tape_Name_Chars - 1] = u'\0';
  deck->Tape_File_Loaded = flag(Read_LE(r + 2080, 4));
}

void Tape_Release_Image(TapeDeckState* deck) {
  // The image pointer is cleared along with every field pointing into it.
  Core_Util_Free(deck->Tape_Image, Alloc_Tag_Tape_Image);
  deck->Tape_Image = nullptr;
  deck->Tape_Image_Size = 0;
  deck->Tape_Samples = nullptr;
  deck->Tape_Data_Size = 0;
  deck->Wav_Info = WavFormatInfo{};
}

uint32_t Tape_Attach_Image(TapeDeckState* deck, uint8_t* image, uint32_t size) {
  WavFormatInfo info;
  const char* why = nullptr;
  if (Tape_WAV_Parse_Header(image, size, &info, &why) != 1) {
    Core_Util_Console_Push(std::string("Fichier WAV invalide... (") + why + ")\r\n", 1);
    // The deck owns the image from this call on: it is freed on every failure.
    Core_Util_Free(image, Alloc_Tag_Tape_Image);
    return 0;
  }
  if (!Tape_WAV_Is_Deck_Format(info)) {
    // An image kept with its recording's own format: the deck plays it converted.
    uint8_t* built = nullptr;
    uint32_t built_size = 0;
    const uint32_t done = Tape_WAV_Convert(image, info, &built, &built_size, &why);
    // The original is freed whether or not the conversion succeeded.
    Core_Util_Free(image, Alloc_Tag_Tape_Image);
    if (done != 1) {
      Core_Util_Console_Push(std::string("Fichier WAV invalide... (") + why + ")\r\n", 1);
      return 0;
    }
    image = built;
    size = built_size;
    Tape_WAV_Parse_Header(image, size, &info);
  }
  // The current tape is released only after the new image has passed its checks, so a failed
  // attach keeps it.
  Tape_Release_Image(deck);
  deck->Tape_Image = image;
  deck->Tape_Image_Size = size;
  deck->Wav_Info = info;
  deck->Tape_Samples = image + info.Sample_Offset;
  deck->Tape_Data_Size = info.Data_Size;
  // Rebuilds the block table that winding by block and the counter label rely on.
  Tape_Analyse_WAV(&deck->Analysis, deck->Tape_Samples, deck->Tape_Data_Size, nullptr);
  return 1;
}
