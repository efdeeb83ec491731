/*
 * Turns a stream of 8-bit samples into tape records. Feed drives two steppers in turn. Detect_Sync
 * watches edges until a pilot tone and its two short sync intervals appear. Read_Bits then times
 * each bit against the threshold set from the pilot, and Add_Byte stores the bytes and checks each
 * data segment's CRC, until a silent sample closes the record. Tools_Tape_Analyse_WAV runs one
 * decoder over a whole buffer and stores every record in the segment tables; Tape_Live_Decoder and
 * its thread feed samples as playback reaches them and only report.
 */
#include "app/tape_codec/wav_decode.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/tape_codec/codec_text.h"
#include "host/time.h"

using tape_codec::Console_On;
using tape_codec::Hex;

std::atomic<uint32_t> WAV_Analysis_Abort{0};
std::atomic<uint32_t> WAV_Playing{0};
std::atomic<uint8_t> Tools_Tape_Idle_Level{0};
Tools_Tape_Decode_Report Tools_Tape_WAV_Report;

namespace {

// Samples of a 44,100 Hz stream in CDT T-states, kept to 16 bits.
uint16_t T_States(uint32_t samples) {
  // Scales the sample count in 64 bits so the product cannot overflow, rounds down, then saturates
  // at 0xFFFF because the timing fields are 16-bit.
  const uint64_t t = static_cast<uint64_t>(samples) * Tools_Tape_CDT_Clock / Tools_Tape_Sample_Rate;
  return static_cast<uint16_t>(std::min<uint64_t>(t, 0xFFFF));
}
// Half of a bit period, in T-states.
uint16_t Half_Bit_T_States(uint32_t samples) {
  // A bit period spans two pulses, so the doubled divisor gives the length of one pulse, with the
  // same rounding and saturation as T_States.
  const uint64_t t = static_cast<uint64_t>(samples) * Tools_Tape_CDT_Clock / (2ull * Tools_Tape_Sample_Rate);
  return static_cast<uint16_t>(std::min<uint64_t>(t, 0xFFFF));
}

void Set_Status(const std::string& text) {
  // A report callback left null is skipped, so decoding works with no analyser window attached.
  if (Tools_Tape_WAV_Report.Status != nullptr) Tools_Tape_WAV_Report.Status(text);
}
void Set_Progress(uint32_t position) {
  if (Tools_Tape_WAV_Report.Progress != nullptr) Tools_Tape_WAV_Report.Progress(position);
}

std::string N(uint32_t value) { return std::to_string(value); }

}  // namespace

void Tape_Wav_Decoder::Begin(uint8_t idle, TurboBlockTimings* measured) {
  idle_ = idle;
  measured_ = measured;
  if (measured_ != nullptr) {
    *measured_ = TurboBlockTimings{};
    // The decoder never measures a pause, so this 15 ms is the pause the caller always gets back.
    measured_->Pause_Ms = 15;
  }
  threshold_ = 0;
  // Both level trackers start at idle, so the first non-idle sample is an edge for whichever
  // stepper sees it.
  sync_previous_ = idle;
  last_edge_ = 0;
  first_interval_ = 0;
  long_count_ = 0;
  short_count_ = 0;
  long_at_first_short_ = 0;
  sync_measured_ = false;
  bit_previous_ = idle;
  edges_ = 0;
  edge_1_ = edge_2_ = 0;
  byte_ = 0;
  mask_ = 0x80;
  bits_measured_ = zero_measured_ = one_measured_ = false;
  reading_ = false;
  // The record buffer is sized once here; Add_Byte overwrites it from index 0 for each record and
  // never grows it.
  record_.assign(Tools_Tape_Record_Max, 0);
  count_ = 0;
  segment_ = 0;
  crc_ = 0xFFFF;
  crc_good_ = true;
  Record_Number = 1;
}

int Tape_Wav_Decoder::Detect_Sync(uint8_t sample, uint32_t position) {
  // Only changes of level matter to the sync search; a repeated sample costs nothing.
  if (sample == sync_previous_) return 1;
  sync_previous_ = sample;
  if (last_edge_ == 0) {
    // The first edge must leave silence for signal. Position 0 cannot be kept, since last_edge_ 0
    // means no edge yet. Any other first edge is reported and ignored.
    if (position != 0 && sample != idle_) {
      last_edge_ = position;
      return 1;
    }
    if (Console_On()) {
      Console_Print("Adresse : #" + Hex(position) + " - Début/Fin Pulse Synchro non désirable détecté \r\n");
    }
    return 1;
  }
  if (sample == idle_) {
    // Back to silence before a sync: what came was no pilot tone; look afresh.
    last_edge_ = 0;
    first_interval_ = 0;
    return 1;
  }
  // Intervals are counted in samples and capped to 16 bits to match threshold_.
  const uint32_t interval = std::min<uint32_t>(position - last_edge_, 0xFFFF);
  last_edge_ = position;
  // Timings are measured only for the first sync found, and only when the caller passed a timings
  // record.
  const bool measuring = !sync_measured_ && measured_ != nullptr;
  if (first_interval_ == 0) {
    first_interval_ = interval;
    long_count_ = 0;
    short_count_ = 0;
    // The threshold is 1.5 times the first interval, and intervals are compared doubled, so an
    // interval is pilot when longer than three quarters of the first. With a first interval of 20
    // samples the threshold is 30; a 20-sample interval gives 40 > 30, pilot; a 10-sample one
    // gives 20, short. Read_Bits later splits bit periods with this same threshold.
    threshold_ = static_cast<uint16_t>(std::min<uint32_t>((2 * interval + interval) >> 1, 0xFFFF));
    if (measuring) {
      measured_->Pilot_Pulse = T_States(interval);
      measured_->Pilot_Count = 0;
    }
  }
  // The first interval always lands here, as twice it exceeds one and a half times it.
  if (2 * interval > threshold_) {
    ++long_count_;
    if (measuring && measured_->Pilot_Count < 0xFFFF) ++measured_->Pilot_Count;
    return 1;
  }
  ++short_count_;
  // The first short interval may be the first half of the sync, so the pilot count at that moment
  // is kept to check that the next short one follows it directly.
  if (short_count_ == 1) {
    if (measuring) measured_->Sync_1 = T_States(interval);
    long_at_first_short_ = long_count_;
    return 1;
  }
  if (long_count_ != long_at_first_short_) {
    // A short interval, then pilot, then this one: no sync yet. This one may be the
    // first half of the real sync.
    if (Console_On()) {
      Console_Print("Lecture WAV - Offset PULSE bit 0: #" + Hex(position - interval) + " - ERREUR lecture bloc Synchro \r\n");
    }
    short_count_ = 1;
    long_at_first_short_ = long_count_;
    if (measuring) measured_->Sync_1 = T_States(interval);
    return 1;
  }
  // Two adjacent short intervals: sync found. State returns to its no-edge start so the search
  // begins afresh once the record ends. Setting sync_previous_ to idle keeps the silent sample
  // that ends the record from counting as an edge.
  if (measuring) measured_->Sync_2 = T_States(interval);
  sync_measured_ = true;
  sync_previous_ = idle_;
  last_edge_ = 0;
  first_interval_ = 0;
  short_count_ = 0;
  long_count_ = 0;
  return 0;
}

// Each bit takes three edges: the first starts it, the second splits its halves, the third ends it
// and gives the full period. Right after a sync bit_previous_ is idle, so the sample that
// completed the sync is the first edge of the first bit.
int Tape_Wav_Decoder::Read_Bits(uint8_t sample, uint32_t position, uint8_t* byte) {
  int result = 0;
  *byte = 0;
  if (sample != bit_previous_) {
    bit_previous_ = sample;
    ++edges_;
    if (edges_ == 1) {
      edge_1_ = position;
    } else if (edges_ == 2) {
      edge_2_ = position;
    } else {
      // The period is measured from the first edge, so an uneven split between halves does not
      // matter: only the total decides the bit.
      const uint32_t period = position - edge_1_;
      const int first_half = static_cast<uint16_t>(edge_2_ - edge_1_);
      const int second_half = static_cast<uint16_t>(position - edge_2_);
      // Reports a bit whose first half is more than one sample longer than its second; the bit is
      // still read.
      if (first_half - second_half > 1 && Console_On()) {
        Console_Print("Lecture WAV offset: #" + Hex(edge_1_) + " - Nb Demi-Periode 1 : " + N(first_half) +
                      " - Nb Demi-Periode 2 : " + N(second_half) + "\r\n");
      }
      const bool measuring = !bits_measured_ && measured_ != nullptr;
      // Bits arrive most significant first: mask_ walks down from 0x80 and a 1 sets that bit. With
      // a threshold of 30, a period of 40 samples reads 1 and one of 20 reads 0.
      if (period > threshold_) {
        byte_ |= mask_;
        if (measuring && !one_measured_) {
          measured_->One_Bit = Half_Bit_T_States(period);
          one_measured_ = true;
        }
      } else if (measuring && !zero_measured_) {
        measured_->Zero_Bit = Half_Bit_T_States(period);
        zero_measured_ = true;
      }
      mask_ = static_cast<uint8_t>(mask_ >> 1);
      if (sample != idle_) {
        // The edge that ends this bit starts the next one.
        edges_ = 1;
        edge_1_ = position;
      }
      // After the eighth bit mask_ has shifted to 0, so the byte is delivered and assembly
      // restarts at 0x80.
      if (mask_ == 0) {
        *byte = byte_;
        result = 1;
        byte_ = 0;
        mask_ = 0x80;
      }
    }
  }
  // A silent sample ends the record whether or not it was an edge. The partial byte is dropped,
  // the edge count is reset, and measuring stops for good after this first end.
  if (sample == idle_) {
    if (!bits_measured_ && measured_ != nullptr) measured_->Used_Bits = static_cast<uint8_t>(mask_ >> 4);
    if (mask_ != 0x80 && Console_On()) {
      Console_Print("  !!!!! WARNING - Fin lecture du bloc et dernier octet non complet :" + N(mask_) + " !!!!!! \r\n");
    }
    byte_ = 0;
    edges_ = 0;
    mask_ = 0x80;
    bit_previous_ = idle_;
    bits_measured_ = true;
    *byte = 0;
    return 1;
  }
  return result;
}

// count_ keeps counting past the buffer, so the size is capped to what was stored.
uint32_t Tape_Wav_Decoder::Record_Size() const { return std::min(count_, Tools_Tape_Record_Max); }

void Tape_Wav_Decoder::Add_Byte(uint8_t byte) {
  // Bytes beyond the buffer are counted but dropped; the warning appears once, at the first
  // dropped byte.
  if (count_ < Tools_Tape_Record_Max) {
    record_[count_] = byte;
  } else if (count_ == Tools_Tape_Record_Max && Console_On()) {
    Console_Print("Bloc n° " + N(Record_Number) + " - enregistrement de plus de 64 Ko : la suite est ignorée\r\n",
                  true, true);
  }
  // The first byte of a record is its sync byte, which tells header from data; it is stored but
  // enters no CRC.
  if (count_ == 0) {
    if (byte != Tools_Tape_Sync_Header && byte != Tools_Tape_Sync_Data && Console_On()) {
      Console_Print("Bloc n° " + N(Record_Number) + (Live ? " - DONNEES INCONNUES \r\n" : " - FICHIER INCONNU \r\n"));
    }
  } else if (record_[0] == Tools_Tape_Sync_Data) {
    ++segment_;
    if (segment_ <= Tools_Tape_Segment_Size) {
      crc_ = Tools_Tape_CRC16_Update(crc_, byte);
    } else if (segment_ == Tools_Tape_Segment_Size + 1) {
      stored_high_ = byte;
    } else {
      const uint16_t stored = static_cast<uint16_t>((stored_high_ << 8) | byte);
      // The stored value is compared with the complement of the running CRC.
      const uint16_t computed = static_cast<uint16_t>(~crc_);
      if (stored != computed) {
        crc_good_ = false;
        if (Console_On()) {
          Console_Print("Bloc n° " + N(Record_Number) + " - LECTURE SEGMENT DATA 256 octets - CHECKSUM STOCKE : #" +
                        Hex(stored) + " CHECKSUM CALCULE : #" + Hex(computed) + "\r\n");
        }
      }
      segment_ = 0;
      crc_ = 0xFFFF;
    }
  }
  // Saturating keeps an endless signal from wrapping the count to 0, which would make the next
  // byte be taken as a sync byte.
  if (count_ < UINT32_MAX) ++count_;
}

bool Tape_Wav_Decoder::Feed(uint8_t sample, uint32_t position) {
  if (!reading_) {
    // While searching, samples feed only the sync detector and none reaches the bit reader.
    if (Detect_Sync(sample, position) != 0) return false;
    // A record starts on the very sample that completed the sync; it goes on to Read_Bits below as
    // the first bit's first edge.
    reading_ = true;
    count_ = 0;
    segment_ = 0;
    crc_ = 0xFFFF;
    crc_good_ = true;
  }
  uint8_t byte = 0;
  const int delivered = Read_Bits(sample, position, &byte);
  if (sample != idle_) {
    if (delivered == 1) Add_Byte(byte);
    return false;
  }
  // Silence: the record is over (a byte closed by the silent sample itself is lost).
  reading_ = false;
  // A record that ended before any byte reports nothing; either way the decoder goes back to
  // searching for a sync.
  return count_ > 0;
}

namespace {

// The scans over runs of samples decide nothing a coverage-guided build should count (it
// would call its hooks for every eight samples of every run); other compilers ignore it.
#if defined(__clang__)
#define TAPE_SCAN_LOOP __attribute__((no_sanitize("coverage")))
#else
#define TAPE_SCAN_LOOP
#endif

// The first sample after `from` that differs from it, or `count`: eight at a time.
TAPE_SCAN_LOOP uint32_t Run_End(const uint8_t* samples, uint32_t from, uint32_t count) {
  // The level is copied into all eight bytes of a word, so one XOR compares eight samples and each
  // zero byte of the result is a match.
  const uint8_t level = samples[from];
  const uint64_t eight = 0x0101010101010101ull * level;
  uint32_t i = from + 1;
  for (; count - i >= 8; i += 8) {
    uint64_t word;
    std::memcpy(&word, samples + i, 8);
    const uint64_t differ = word ^ eight;
    if (differ != 0) {
      // The first differing byte: the lowest in memory order.
      if constexpr (std::endian::native == std::endian::little) return i + std::countr_zero(differ) / 8;
      // On a big-endian host the byte order differs, so the loop below finds the byte one sample
      // at a time.
      break;
    }
  }
  while (i < count && samples[i] == level) ++i;
  return i;
}

}  // namespace

int Tools_Tape_Analyse_WAV(const uint8_t* samples, uint32_t count, TurboBlockTimings* measured, uint32_t clear_abort,
                           Tape_Segment_Table& segments, Tape_File_Table& files, const std::atomic<uint32_t>* abort) {
  // This clears the global flag even when `abort` points at another one.
  if (clear_abort == 1) WAV_Analysis_Abort.store(0);
  Set_Status("Analyse de l'enregistrement sonore en cours...");
  // The tables are released before any check, so a refused buffer still leaves them empty and
  // rebuilt.
  Tools_Tape_Free_Segment_Tables(segments, files);
  if (samples == nullptr || count <= Tools_Tape_Idle_Index) {
    Console_Print("Enregistrement WAV trop court pour être décodé (" + N(samples == nullptr ? 0 : count) +
                      " échantillons)\r\n",
                  true, true);
    Tools_Tape_Build_Files(segments, files);
    return 0;
  }
  const uint8_t idle = samples[Tools_Tape_Idle_Index];
  Tools_Tape_Idle_Level.store(idle);
  Tape_Wav_Decoder decoder;
  decoder.Begin(idle, measured);

  // k numbers records from 1 and indexes the table from 0.
  uint32_t k = 1;
  uint32_t previous_end = 0;
  uint8_t last_header_block = 0;
  std::string status;
  bool aborted = false;
  for (uint32_t position = 0; position < count; ++position) {
    // The flag is polled once per visited sample with a relaxed load, since it orders no other
    // data.
    if (abort != nullptr && abort->load(std::memory_order_relaxed) != 0) {
      aborted = true;
      break;
    }
    // A full table ends the loop, and the result stays 1 because no abort was seen.
    if (k >= Tools_Tape_Table_Size) break;
    decoder.Record_Number = k;
    // Skipping misses no edge. Unchanged_By is true only when the sample changes no state, and
    // Run_End stops at the first different sample, with the -1 undoing the loop's increment.
    if (decoder.Unchanged_By(samples[position])) {
      // A run of one level: on to its end (a tape is mostly runs).
      position = Run_End(samples, position, count) - 1;
      continue;
    }
    // Most samples end here: Feed is true only on the silent sample that closes a record of at
    // least one byte.
    if (!decoder.Feed(samples[position], position)) continue;

    const uint8_t* record = decoder.Record();
    const uint32_t n = decoder.Record_Size();
    if (record[0] == Tools_Tape_Sync_Data) {
      // Data records append to the status their header set, so the line reads the file name first
      // and then the results.
      status += " ==> " + N(n) + (decoder.Record_Crc_Good() ? " octets lus - CRC OK " : " octets lus - !! CRC KO !! ");
      Set_Status(status);
      if (Console_On()) {
        Console_Print("Bloc n° " + N(k) + " : Bloc DONNEE n° " + N(last_header_block) + " - Octets écrits = " + N(n) +
                      (decoder.Record_Crc_Good() ? " CRC OK \r\n" : " !! CRC KO !! \r\n"));
      }
    } else if (record[0] == Tools_Tape_Sync_Header) {
      TapeHeader header;
      if (Tools_Tape_Decode_Header(record, n, &header, 0) == 1) {
        // A header that fails to decode leaves the status and the last block number as they were.
        last_header_block = header.Block;
        status = "Lecture fichier : " + Tools_Tape_Header_Name(header, 15) + " (Bloc n° " + N(header.Block) + ") ";
        Set_Status(status);
        if (Console_On()) {
          Console_Print("Bloc n° " + N(k) + " : Bloc ENTETE n° " + N(header.Block) + " - FICHIER : " +
                        Tools_Tape_Header_Name(header, 16) + " Longueur : " + N(header.Data_Length) + " octets. \r\n");
        }
      }
    } else {
      status += " BLOC NON STANDARD ==> " + N(n) + " octets lus ";
      Set_Status(status);
      if (Console_On()) {
        Console_Print("Bloc n° " + N(k) + " : Bloc " + N(last_header_block) + " NON STANDARD - Octets écrits = " + N(n) +
                      "\r\n");
      }
    }
    // A failed store is reported, but positions and numbering still advance.
    if (!Tools_Tape_Store_Record(segments, k - 1, record, n)) {
      if (Console_On()) Console_Print("Bloc n° " + N(k) + " Erreur création en mémoire\r\n");
    }
    // Positions hold record boundaries: record k spans from where record k - 1 ended to this
    // silent sample, and the first record starts at 0.
    segments.Positions[k - 1] = previous_end;
    segments.Positions[k] = position;
    ++k;
    if (k == Tools_Tape_Table_Size && Console_On()) {
      Console_Print("Nombre maximal de blocs atteint - Fin du traitement " + N(k) + "\r\n");
    }
    Set_Progress(position);
    previous_end = position;
  }
  // Files are rebuilt from whatever was stored, after an abort as well.
  Tools_Tape_Build_Files(segments, files);
  return aborted ? 0 : 1;
}

bool Tape_Live_Decoder::Begin(const uint8_t* samples, uint32_t count, uint32_t sample_rate) {
  if (samples == nullptr || count <= Tools_Tape_Idle_Index || sample_rate == 0) {
    Console_Print("Enregistrement WAV trop court pour être décodé\r\n", true, true);
    return false;
  }
  samples_ = samples;
  count_ = count;
  rate_ = sample_rate;
  baud_ = 0;
  last_header_block_ = 0;
  status_.clear();
  const uint8_t idle = samples[Tools_Tape_Idle_Index];
  Tools_Tape_Idle_Level.store(idle);
  // The decoder measures into a timings record of its own, which nothing here reads.
  decoder_.Begin(idle, &own_timings_);
  // Live changes only the wording of unknown records on the console.
  decoder_.Live = true;
  return true;
}

void Tape_Live_Decoder::Step(uint32_t position) {
  if (samples_ == nullptr || position >= count_) return;
  if (!decoder_.Feed(samples_[position], position)) return;
  // The threshold is that of the sync that began this record.
  if (decoder_.Threshold() != 0) baud_ = static_cast<uint16_t>(std::min<uint32_t>(rate_ / decoder_.Threshold(), 0xFFFF));
  const uint32_t k = decoder_.Record_Number;
  const uint8_t* record = decoder_.Record();
  const uint32_t n = decoder_.Record_Size();
  const std::string baud = N(baud_);
  if (record[0] == Tools_Tape_Sync_Data) {
    const bool good = decoder_.Record_Crc_Good();
    status_ += " ==> " + N(n) + (good ? " octets lus - CRC OK - Baudrate : " : " octets lus - !! CRC KO !! - Baudrate : ") +
               baud + " bits/sec";
    Set_Status(status_);
    if (Console_On()) {
      Console_Print("Bloc n° " + N(k) + " : Bloc DONNEE n° " + N(last_header_block_) + " - Octets écrits = " + N(n) +
                    (good ? " CRC OK BaudRate : " : " !! CRC KO !! BaudRate : ") + baud + " bits/sec \r\n");
    }
  } else if (record[0] == Tools_Tape_Sync_Header) {
    TapeHeader header;
    if (Tools_Tape_Decode_Header(record, n, &header, 0) == 1) {
      last_header_block_ = header.Block;
      status_ = "Lecture fichier : " + Tools_Tape_Header_Name(header, 15) + " (Bloc n° " + N(header.Block) + ") ";
      Set_Status(status_);
      if (Console_On()) {
        Console_Print("Bloc n° " + N(k) + " : Bloc ENTETE n° " + N(header.Block) + " - FICHIER : " +
                      Tools_Tape_Header_Name(header, 16) + " Longueur : " + N(header.Data_Length) + " octets. \r\n");
      }
    }
  } else {
    status_ += " BLOC NON STANDARD ==> " + N(n) + " octets lus - Baudrate : " + baud + " bits/sec";
    Set_Status(status_);
    if (Console_On()) {
      Console_Print("Bloc n° " + N(k) + " : Bloc " + N(last_header_block_) + " NON STANDARD - Octets écrits = " + N(n) +
                    " - BaudRate = " + baud + " bits/sec \r\n");
    }
  }
  // Feed does not number records, so the live decoder advances the number itself.
  decoder_.Record_Number = k + 1;
}

void Tape_Live_Decoder::Step_Through(uint32_t from, uint32_t to) {
  if (samples_ == nullptr) return;
  if (to > count_) to = count_;
  for (uint32_t position = from; position < to; ++position) {
    if (decoder_.Unchanged_By(samples_[position])) {
      // On to the run's end, or to where this call stops.
      position = Run_End(samples_, position, to) - 1;
      continue;
    }
    Step(position);
  }
}

void Thread_Analyse_Son_WAV(const uint8_t* samples, uint32_t count, uint32_t sample_rate, uint32_t start,
                            const std::atomic<bool>* stop) {
  Set_Status("Lecture de l'enregistrement sonore en cours...");
  Tape_Live_Decoder live;
  if (live.Begin(samples, count, sample_rate)) {
    // Counter ticks per sample: ticks per microsecond times a million, divided by the sample rate.
    const double period = host::Counter_Ticks_Per_Us() * 1e6 / sample_rate;
    const uint64_t origin = host::Counter_Ticks();
    uint64_t done = 0;
    uint32_t position = start;
    // The decoder follows the samples the voice has played so far: each pass sleeps about a
    // millisecond, then takes every sample whose time has come on the counter's time line
    // (waiting sample by sample would keep a core busy for the whole playback); the
    // counter is the real one, so is the sleep.
    while (position < count) {
      if (WAV_Playing.load(std::memory_order_relaxed) != 1) break;
      if (stop != nullptr && stop->load(std::memory_order_relaxed)) break;
      const uint64_t now = host::Counter_Ticks() - origin;
      // The count of samples the playback has reached since origin, counted on from `start`.
      const auto due = static_cast<uint64_t>(static_cast<double>(now) / period);
      // Nothing new is due, so the thread sleeps about a millisecond; at 44,100 Hz a pass then
      // takes about 44 samples.
      if (due <= done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      // The batch never passes the last sample, even when the clock runs ahead.
      const uint64_t batch = std::min<uint64_t>(due - done, count - position);
      live.Step_Through(position, static_cast<uint32_t>(position + batch));
      position += static_cast<uint32_t>(batch);
      done += batch;
    }
  }
  if (Console_On()) Console_Print("Fin Thread Analyse son WAV \r\n");
}

namespace {

// The seeks cross whole records: eight samples a step. The first sample from `from` on
// (up to `to`) that is `value` (is_value) or is not; `to` when there is none.
TAPE_SCAN_LOOP uint32_t Find_Forward(const uint8_t* samples, uint32_t from, uint32_t to, uint8_t value, bool is_value) {
  const uint64_t eight = 0x0101010101010101ull * value;
  uint32_t i = from;
  for (; to - i >= 8; i += 8) {
    uint64_t word;
    std::memcpy(&word, samples + i, 8);
    const uint64_t differ = word ^ eight;
    // A byte equal to the value is a zero byte of `differ` (the test says whether there is
    // one, not where: the bytes are then taken one by one).
    const uint64_t hits = is_value ? (differ - 0x0101010101010101ull) & ~differ & 0x8080808080808080ull : differ;
    if (hits != 0) break;
  }
  while (i < to && (samples[i] == value) != is_value) ++i;
  return i;
}

// The last sample before `to` (down to `from`) that is `value` (is_value) or is not, as
// its index + 1; `from` when there is none.
TAPE_SCAN_LOOP uint32_t Find_Back(const uint8_t* samples, uint32_t from, uint32_t to, uint8_t value, bool is_value) {
  const uint64_t eight = 0x0101010101010101ull * value;
  uint32_t i = to;
  // Each step reads the eight samples just below i.
  for (; i - from >= 8; i -= 8) {
    uint64_t word;
    std::memcpy(&word, samples + i - 8, 8);
    const uint64_t differ = word ^ eight;
    const uint64_t hits = is_value ? (differ - 0x0101010101010101ull) & ~differ & 0x8080808080808080ull : differ;
    if (hits != 0) break;
  }
  while (i > from && (samples[i - 1] == value) != is_value) --i;
  return i;
}

}  // namespace

uint32_t Tools_Tape_WAV_Seek_Back_Idle(const uint8_t* samples, uint32_t count, uint32_t position) {
  if (samples == nullptr || count <= Tools_Tape_Idle_Index) return position;
  const uint8_t idle = samples[Tools_Tape_Idle_Index];
  // Positions past the end are pulled back to it.
  if (position > count) position = count;
  // Back over the signal to the idle stretch, then over the stretch to the signal before.
  const uint32_t stretch_end = Find_Back(samples, 0, position, idle, true);
  // No idle sample lies before the position: the walk reached the start.
  if (stretch_end == 0) return 0;
  return Find_Back(samples, 0, stretch_end - 1, idle, false);
}

uint32_t Tools_Tape_WAV_Seek_Forward_Idle(const uint8_t* samples, uint32_t count, uint32_t position) {
  if (samples == nullptr || count <= Tools_Tape_Idle_Index || position >= count) return position;
  const uint8_t idle = samples[Tools_Tape_Idle_Index];
  // Over the idle stretch to the signal, then over the signal to the next idle sample.
  const uint32_t signal = Find_Forward(samples, position, count, idle, false);
  return Find_Forward(samples, signal, count, idle, true);
}
