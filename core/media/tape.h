// The cassette deck: a tape held as a stream of 8-bit samples, played and recorded one
// step per microsecond of emulated time, with its counter, its winding and the 4 KiB
// ring of levels the front end plays as tape noise.
//
// Pins, wired like the hardware:
//   in : the PPI's cassette motor line (PC4, 1 = motor on)      -> TapeDeckState::Motor_Pin
//   i/o: the cassette write level (PC5)                          -> TapeDeckState::Write_Level_Pin
//   out: the cassette read level the PPI shows on PB7            -> TapeDeckState::Tape_Read_Level
// The machine step calls Tape_Tick(&Tape_Deck) at phase 0 of every microsecond (on the
// Plus machines only for the 464 Plus). Wiring, once at start-up:
//   Tape_Link_Pins(&Tape_Deck, &PPI_8255.PC[4], PPI_8255.Links.PC5);
//   PPI links PB7 to &Tape_Deck.Tape_Read_Level.
// Recording samples the write level the PPI drives. The one time the deck drives it is a
// recording's restart (motor on with the sample clock to restart): it takes it low, so a
// recording starts from level 0 whatever PC5 was left at, until the program writes PC5
// again. The tick reads the samples without a lock, so whoever loads or ejects a tape
// from another thread must hold the emulation still meanwhile.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/media/wav.h"

constexpr uint32_t Tape_Block_Count = 400;        // block list entries
constexpr uint32_t Tape_Record_Max = 800;         // records kept by one analysis
constexpr uint32_t Tape_Record_Buffer_Size = 65536;
constexpr uint32_t Tape_Level_Ring_Size = 4096;
constexpr uint32_t Tape_Level_Ring_Mask = Tape_Level_Ring_Size - 1;
constexpr uint32_t Tape_Ticks_Per_Sample = 22;    // a sample step every 23 ticks
constexpr uint32_t Tape_Wind_Step = 75000;        // samples per counter unit and wind step
constexpr uint32_t Tape_Name_Chars = 500;         // UTF-16 characters kept of a tape's name
constexpr uint32_t Tape_State_Record_Size = 2168;

// Sample values: what recording writes, and what the level ring holds for silence.
constexpr uint8_t Tape_Sample_High = 0x58;
constexpr uint8_t Tape_Sample_Low = 0xA8;
constexpr uint8_t Tape_Ring_Silence = 0x80;

// Allocation tag of the decoded records (the tape image is Alloc_Tag_Tape_Image).
constexpr uint16_t Alloc_Tag_Tape_Records = 3;

// One file found on the tape: its name as the counter shows it and its samples
// [Start, End). An empty label ends the list.
struct TapeBlockEntry {
  std::string Label;  // UTF-8
  uint32_t Start = 0;
  uint32_t End = 0;
};

// Timings measured by an analysis, in T-states of a 3.5 MHz clock.
struct TapeTiming {
  uint16_t Pilot_Half_Period = 0;
  uint16_t Pilot_Count = 0;
  uint16_t Sync_1 = 0;
  uint16_t Sync_2 = 0;
  uint16_t Bit_0 = 0;
  uint16_t Bit_1 = 0;
  uint16_t Reserved = 15;
  uint8_t Last_Byte_Mask = 0;
};

// What one analysis of a sample stream found: the records in stream order and the files
// grouped from them.
struct TapeAnalysis {
  // Entry k: where the search for record k began; entry k + 1: where record k ended.
  std::vector<uint32_t> Record_Boundaries;
  std::vector<std::vector<uint8_t>> Records;  // sync byte first, CRC bytes kept
  std::vector<uint8_t> Record_Good;            // 1 when every CRC of the record matched
  std::vector<std::vector<uint8_t>> Files;     // data of each complete file
  std::array<TapeBlockEntry, Tape_Block_Count> Blocks;
  uint8_t Idle_Sample = 0;  // the level taken as silence
};

struct TapeDeckState {
  TapeDeckState();
  TapeDeckState(const uint32_t* motor_pin, uint32_t* write_level_pin, uint8_t* level_ring);
  ~TapeDeckState();  // frees the image
  TapeDeckState(const TapeDeckState&) = delete;
  TapeDeckState& operator=(const TapeDeckState&) = delete;

  // Pins.
  const uint32_t* Motor_Pin;        // PPI PC4, 1 = motor on
  uint32_t* Write_Level_Pin;        // PPI PC5 (the deck's own level while unlinked)
  uint32_t Tape_Read_Level = 0;     // PPI PB7 links here
  uint32_t Own_Write_Level = 0;     // behind an unlinked write level

  // The tape: a WAV image owned by the deck (tag Alloc_Tag_Tape_Image) and its samples.
  uint8_t* Tape_Image = nullptr;
  uint32_t Tape_Image_Size = 0;
  uint8_t* Tape_Samples = nullptr;
  uint32_t Tape_Data_Size = 0;
  WavFormatInfo Wav_Info{};
  char16_t Tape_File_Name[Tape_Name_Chars] = {};
  uint32_t Tape_File_Loaded = 0;  // 1: from a CDT or WAV file, 0: blank tape

  // Transport keys; written by the interface thread, read by the tick.
  std::atomic<uint32_t> Tape_Inserted{0};
  std::atomic<uint32_t> Tape_Running{0};      // PLAY or REC engaged; cleared at the end of tape
  std::atomic<uint32_t> Tape_Record_Mode{0};  // REC engaged

  // Sample clock and head.
  uint32_t Spare_Word = 0;
  uint16_t Spare_Half_Word = 0;
  uint8_t Tape_Spare_Byte = 0;
  uint8_t Last_Sample = 0;
  uint8_t Current_Sample = 0;
  uint64_t Tick_Counter = 0;
  uint16_t Ring_Sub_Counter = 0;
  std::atomic<uint32_t> Length{0};    // samples
  std::atomic<uint32_t> Position{0};  // next sample under the head
  uint64_t Ticks_Per_Sample = Tape_Ticks_Per_Sample;
  std::atomic<uint32_t> Resync_Flag{0};

  // The level ring (4,096 bytes, never moved) and its write index.
  uint8_t* Tape_Level_Ring;
  std::atomic<uint32_t> Tape_Level_Ring_Index{0};

  // The last analysis of the tape.
  TapeAnalysis Analysis;
};

// The deck of the emulated machine and the ring its ticks feed.
extern uint8_t Tape_Level_Ring[Tape_Level_Ring_Size];
extern TapeDeckState Tape_Deck;

// Connects the deck's pins (a null motor link reads as 0, a null write level is the
// deck's own).
void Tape_Link_Pins(TapeDeckState* deck, const uint32_t* motor_pin, uint32_t* write_level_pin);

// Program start: clears the transport state, length = data size, 22 ticks per sample.
void Tape_Static_Init(TapeDeckState* deck);

// One microsecond of a deck with a tape in and running (Tape_Tick's work).
uint32_t Tape_Tick_Running(TapeDeckState* deck);
// One microsecond of the deck. Hot path: no allocation, no division, no string. Returns 1.
// Without a tape in, or with the deck stopped, nothing moves: that test stays in line.
[[gnu::always_inline]] inline uint32_t Tape_Tick(TapeDeckState* deck) {
  if (deck->Tape_Inserted.load(std::memory_order_relaxed) != 1 ||
      deck->Tape_Running.load(std::memory_order_relaxed) != 1) {
    return 1;
  }
  return Tape_Tick_Running(deck);
}

// rewind 1: length = data size, position 0. Always: resync armed, 22 ticks per sample.
void Tape_Reset_Position(TapeDeckState* deck, uint32_t rewind);
// by_block 1: to the end of the block holding the head; else 75,000 samples forward.
void Tape_Fast_Forward(TapeDeckState* deck, uint32_t by_block);
// by_block 1: to the start of the block holding the head (end included); else 75,000 back.
void Tape_Rewind(TapeDeckState* deck, uint32_t by_block);
// Counter and length in units of 75,000 samples and the label of the block under the
// head ("????????" when none). Nothing is written without a tape.
void Tape_Info_Counter(const TapeDeckState* deck, uint16_t* counter, uint16_t* length,
                       std::string* label);
// 0/1 without a tape (motor); with one: 4 motor off, 1 not running, 2 playing, 3 recording.
uint8_t Tape_Get_State_Code(const TapeDeckState* deck);
// Turns every run of one value longer than 100 samples into zeros, except the last run.
void Tape_Clean_Recording(uint8_t* samples, uint32_t count);

// The 2,168-byte saved state of the deck (little-endian, zero areas written as zeros).
void Tape_Get_State(const TapeDeckState* deck, uint8_t* record);
// Restores it, bounding every value: flags to 0/1, the sub-counter to 0..15, the ring
// index to the ring, the head to the tape length. The image, its size and the PPI's
// write level are not taken from the record: the image belongs to whoever restores it
// (Tape_Attach_Image) and the write level to the PPI.
void Tape_Set_State(TapeDeckState* deck, const uint8_t* record);

// Frees the deck's image and clears its samples (the keys and the head are left alone).
void Tape_Release_Image(TapeDeckState* deck);
// Makes a tag-6 WAV block the deck's image (a snapshot's tape) and analyses it; the head,
// the keys and the name are left as restored. Its header must parse against its size,
// else the block is freed and 0 returned with the deck unchanged.
uint32_t Tape_Attach_Image(TapeDeckState* deck, uint8_t* image, uint32_t size);
