// Decoding CPC tape records out of 8-bit sound samples: pilot tone and sync detection,
// bit timing, byte and record assembly with the segment CRCs, and a measurement of the
// signal's pulse lengths. Samples are read one byte each, whatever the WAV's format; an
// edge is a sample that differs from the one before it. The idle value is sample 256 of
// the stream: a sample equal to it is silence and ends a record, so a stream of 256
// samples or fewer cannot be decoded. Durations are converted to T-states of the CDT
// clock as if the samples were 44,100 per second.
//
// Two drivers share one decoder: `Tools_Tape_Analyse_WAV` decodes a whole buffer into the
// segment and file tables (the WAV analyser's quick analysis, and the tape writer reading
// a recording back), and `Thread_Analyse_Son_WAV` follows a playback in real time and
// only reports. Each decoder object keeps its own state: two of them may run at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/tape_codec/cdt_write.h"
#include "app/tape_codec/tape_tables.h"

constexpr uint32_t Tools_Tape_Idle_Index = 256;

// The WAV analyser's flags, read once per sample by the decoders: 1 asks the whole-buffer
// decoding to stop; the live decoder runs while playback is on.
extern std::atomic<uint32_t> WAV_Analysis_Abort;
extern std::atomic<uint32_t> WAV_Playing;
// The idle value of the last decoding started.
extern std::atomic<uint8_t> Tools_Tape_Idle_Level;

// Where the decoders report to the WAV analyser (its status line and progress bar). A
// null entry reports nothing. The decoders call them from their own thread.
struct Tools_Tape_Decode_Report {
  void (*Status)(const std::string& text) = nullptr;
  void (*Progress)(uint32_t position) = nullptr;
};
extern Tools_Tape_Decode_Report Tools_Tape_WAV_Report;

// The sync detector, the bit reader and the record being assembled.
class Tape_Wav_Decoder {
 public:
  // Starts over on a stream whose silence is `idle`. `measured` (may be null) is cleared
  // (pause 15 ms) and then receives the timings of the first record decoded: pilot pulse
  // and count, the two sync pulses, the zero and one bits, and the used bits of the last
  // byte (the end mask >> 4, 8 for a whole byte).
  void Begin(uint8_t idle, TurboBlockTimings* measured);

  // One sample. True when a record has just ended on this (silent) sample after at least
  // one byte: Record() holds it until the next call. Records stop growing at 64 KiB.
  bool Feed(uint8_t sample, uint32_t position);
  // True when feeding `sample` now would change nothing: it repeats the level the sync
  // search or the bit reader saw last (silence aside, which ends a record).
  bool Unchanged_By(uint8_t sample) const {
    return reading_ ? (sample == bit_previous_ && sample != idle_) : sample == sync_previous_;
  }
  const uint8_t* Record() const { return record_.data(); }
  uint32_t Record_Size() const;
  // Every data segment's CRC matched (data records only).
  bool Record_Crc_Good() const { return crc_good_; }
  // The bit period, in samples, above which a bit is a 1 (set by the last sync found).
  uint16_t Threshold() const { return threshold_; }

  // Numbering and wording of the console lines (live decoding words a few differently).
  uint32_t Record_Number = 1;
  bool Live = false;

  // The two steppers, fed one sample at a time. Detect_Sync: 1 while searching, 0 on the
  // sample that completes the sync (two adjacent short intervals after the pilot).
  // Read_Bits: 1 when a byte is delivered in *byte or the record has ended on a silent
  // sample (*byte 0), else 0.
  int Detect_Sync(uint8_t sample, uint32_t position);
  int Read_Bits(uint8_t sample, uint32_t position, uint8_t* byte);

 private:
  void Add_Byte(uint8_t byte);

  uint8_t idle_ = 0;
  TurboBlockTimings* measured_ = nullptr;
  uint16_t threshold_ = 0;
  // Sync detector.
  uint8_t sync_previous_ = 0;
  uint32_t last_edge_ = 0;  // 0: no edge yet
  uint32_t first_interval_ = 0;
  uint32_t long_count_ = 0;
  uint32_t short_count_ = 0;
  uint32_t long_at_first_short_ = 0;
  bool sync_measured_ = false;
  // Bit reader.
  uint8_t bit_previous_ = 0;
  uint32_t edges_ = 0;
  uint32_t edge_1_ = 0;
  uint32_t edge_2_ = 0;
  uint8_t byte_ = 0;
  uint8_t mask_ = 0x80;
  bool bits_measured_ = false;
  bool zero_measured_ = false;
  bool one_measured_ = false;
  // Record assembly.
  bool reading_ = false;
  std::vector<uint8_t> record_;
  uint32_t count_ = 0;  // bytes read, those past 64 KiB included
  uint32_t segment_ = 0;
  uint16_t crc_ = 0xFFFF;
  uint8_t stored_high_ = 0;
  bool crc_good_ = true;
};

// Decodes `count` samples into the tables (released first): each record ended by silence
// is stored with its sample positions, at most 799 of them; then the files are rebuilt.
// `measured` (may be null) receives the first record's timings. Result 1 when the whole
// buffer was decoded; 0 when WAV_Analysis_Abort stopped it (the files are still rebuilt
// from what was found) or when the buffer is too short to have an idle value.
// `clear_abort` 1 clears WAV_Analysis_Abort first. `abort` names the flag polled (null:
// never stopped; a writer decoding a recording must not stop on the analyser's flag).
int Tools_Tape_Analyse_WAV(const uint8_t* samples, uint32_t count, TurboBlockTimings* measured, uint32_t clear_abort,
                           Tape_Segment_Table& segments = TapeSegmentTable, Tape_File_Table& files = TapeFileTable,
                           const std::atomic<uint32_t>* abort = &WAV_Analysis_Abort);

// The live decoding of a playback: reports each record (with the baud rate of its sync)
// on the console and the status line, stores nothing.
class Tape_Live_Decoder {
 public:
  // False (console line) when the samples are too short for an idle value or the rate is 0.
  bool Begin(const uint8_t* samples, uint32_t count, uint32_t sample_rate);
  // Decodes the sample at `position` (ignored at or past the count).
  void Step(uint32_t position);
  // Decodes the samples from `from` up to `to` (excluded) as Step would one by one,
  // stepping over the runs of one level that change nothing.
  void Step_Through(uint32_t from, uint32_t to);
  uint32_t Records_Seen() const { return decoder_.Record_Number - 1; }
  uint16_t Baud_Rate() const { return baud_; }

 private:
  const uint8_t* samples_ = nullptr;
  uint32_t count_ = 0;
  uint32_t rate_ = 0;
  uint16_t baud_ = 0;
  uint8_t last_header_block_ = 0;
  std::string status_;
  TurboBlockTimings own_timings_{};
  Tape_Wav_Decoder decoder_;
};

// The live decoder's thread body: from sample `start`, one sample per sample period of the
// playback (paced on the host's high-resolution counter) while WAV_Playing is 1, `stop`
// (may be null) is not set and samples remain; then "Fin Thread Analyse son WAV".
void Thread_Analyse_Son_WAV(const uint8_t* samples, uint32_t count, uint32_t sample_rate, uint32_t start,
                            const std::atomic<bool>* stop = nullptr);

// The WAV analyser's rewind and forward: the start of the idle stretch at or before the
// position (stepping back from position - 1, over silence, then signal), 0 when the walk
// reaches the start; the first idle sample after the signal at or after the position, the
// count when there is none. Streams too short for an idle value leave the position as is.
uint32_t Tools_Tape_WAV_Seek_Back_Idle(const uint8_t* samples, uint32_t count, uint32_t position);
uint32_t Tools_Tape_WAV_Seek_Forward_Idle(const uint8_t* samples, uint32_t count, uint32_t position);
