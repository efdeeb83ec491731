/*
 * Finds the tape records in a stream of 8-bit samples and groups them into files. Tape_Analyse_WAV
 * walks the samples, skipping runs of one level with Run_End, and feeds each edge to a
 * TapeSyncDetector until it reports a complete sync bit. It then feeds a TapeBitReader, whose
 * bytes go into a RecordInProgress that checks the CRC of each data segment. A silent sample
 * closes the record: it is stored with its verdict and end position, and the detector is reset for
 * the next one. After the scan, Tape_Build_Files pairs headers with their data records into files
 * and block entries; the timings describe only the first sync and bits of the scan.
 */
#include "core/media/tape_analysis.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string>

#include "core/config.h"
#include "core/util.h"

namespace {

// Data bytes in one segment, each segment followed by two CRC bytes, so a header record needs 1 +
// 256 + 2 = 259 bytes.
constexpr uint32_t Segment_Size = 256;
// The sample at this index is taken as the silence level; a stream of 256 samples or fewer gets
// idle level 0.
constexpr uint32_t Idle_Sample_Index = 256;

bool Console_On() { return Console_Mode.load(std::memory_order_relaxed) == 1; }

std::string Hex(uint32_t value, uint16_t size_code) {
  char text[9];
  Core_Util_Format_Hex(value, text, size_code, 0, 0);
  return text;
}

// Durations measured in samples of a 44,100 Hz stream, given back in 3.5 MHz T-states.
uint16_t Half_Period_T(uint32_t samples) {
  // Worked example: 10 samples give 10 × 3,500,000 / 44,100 = 793 T-states; the 64-bit product
  // keeps long counts from overflowing before the result is cut to 16 bits.
  return static_cast<uint16_t>(static_cast<uint64_t>(samples) * 3500000 / 44100);
}
uint16_t Bit_Period_T(uint32_t samples) {
  // Half of what Half_Period_T gives for the same count: 20 samples give 793.
  return static_cast<uint16_t>(static_cast<uint64_t>(samples) * 3500000 / 88200);
}

// Tape names are CPC characters; the upper half is shown as Latin-1.
std::string Latin1_To_Utf8(const char* text, size_t count) {
  // Bytes from 0x80 up become two UTF-8 bytes, e.g. 0xE9 becomes 0xC3 0xA9.
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

uint16_t Read_LE16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }

// The first sample from `from` on that is not `value`, or `count`: a tape is mostly runs
// of one level, and a sample equal to the one before changes nothing while the sync is
// sought or a bit is read (silence aside).
CORE_BULK_LOOP uint32_t Run_End(const uint8_t* samples, uint32_t from, uint32_t count, uint8_t value) {
  // The value repeated in all eight bytes, so the XOR below is zero only when eight samples all
  // equal it.
  const uint64_t eight = 0x0101010101010101ull * value;
  uint32_t i = from;
  // Written as count - i rather than i + 8 so that the sum cannot wrap near the top of the range.
  for (; count - i >= 8; i += 8) {
    uint64_t word;
    std::memcpy(&word, samples + i, 8);
    const uint64_t differ = word ^ eight;
    if (differ != 0) {
      // The first differing byte: the lowest in memory order.
      if constexpr (std::endian::native == std::endian::little) return i + std::countr_zero(differ) / 8;
      break;
    }
  }
  while (i < count && samples[i] == value) ++i;
  return i;
}

}  // namespace

uint16_t Tape_Segment_CRC(const uint8_t* bytes, uint32_t count) {
  uint16_t crc = 0xFFFF;
  for (uint32_t i = 0; i < count; ++i) Core_Util_CRC16_CCITT_Update(&crc, bytes[i]);
  return static_cast<uint16_t>(~crc);
}

uint32_t Tape_WAV_Detect_Sync(TapeSyncDetector* d, uint32_t reset, uint8_t sample, uint32_t index,
                              uint8_t idle, uint32_t* threshold, TapeTiming* timing) {
  // Timing_Frozen survives the reset so that the timings stay those of the first sync; Previous
  // takes the current sample so that it does not count as an edge.
  if (reset == 1) {
    const uint32_t frozen = d->Timing_Frozen;
    *d = TapeSyncDetector{};
    d->Previous = sample;
    d->Timing_Frozen = frozen;
    return 1;
  }
  // Only level changes (edges) move the detector.
  if (sample == d->Previous) return 1;
  d->Previous = sample;

  if (d->Measuring == 0) {
    // A measurement starts at an edge into a non-silent level, except on the very first sample.
    if (index != 0 && sample != idle) {
      d->Measuring = 1;
      d->Last_Edge = index;
      d->Reference = 0;
      d->Pilot_Count = 0;
      d->Sync_Count = 0;
    } else if (Console_On()) {
      Core_Util_Console_Push("Adresse : #" + Hex(index, 4) +
                                 " - Début/Fin Pulse Synchro non désirable détecté \r\n",
                             0);
    }
    return 1;
  }
  if (sample == idle) {
    // Back to silence: what came before was no pilot tone.
    d->Measuring = 0;
    return 1;
  }

  // Half-period in samples since the previous edge.
  const uint32_t p = index - d->Last_Edge;
  d->Last_Edge = index;
  if (d->Reference == 0) {
    d->Reference = p;
    // Threshold is 1.5 times the pilot half-period: with p = 15 it is 22. A later half-period
    // counts as pilot while twice it exceeds 22 (over 11 samples), and the bit reader calls a full
    // bit period above 22 a 1.
    d->Threshold = (2 * p + p) / 2;
    d->Pilot_Count = 1;
    if (d->Timing_Frozen == 0 && timing != nullptr) {
      timing->Pilot_Half_Period = Half_Period_T(p);
      timing->Pilot_Count = 1;
    }
    return 1;
  }
  if (2 * p > d->Threshold) {
    ++d->Pilot_Count;
    if (d->Timing_Frozen == 0 && timing != nullptr) ++timing->Pilot_Count;
    return 1;
  }
  // A short half-period: the first half of the sync bit is kept with the pilot count at that
  // moment.
  ++d->Sync_Count;
  if (d->Sync_Count == 1) {
    d->Sync_1 = p;
    d->Pilot_At_First_Sync = d->Pilot_Count;
    return 1;
  }
  // A pilot half-period came between the two short ones, so they do not form one sync bit.
  if (d->Pilot_Count != d->Pilot_At_First_Sync) {
    // A short half-period inside the pilot: take this one as the first half of the
    // sync bit and go on looking for its second half.
    if (Console_On()) {
      Core_Util_Console_Push("Adresse : #" + Hex(index, 4) + " - ERREUR lecture bloc Synchro \r\n", 0);
    }
    d->Sync_Count = 1;
    d->Sync_1 = p;
    d->Pilot_At_First_Sync = d->Pilot_Count;
    return 1;
  }
  // Two consecutive short half-periods complete the sync bit; the timings are written only until
  // the first sync freezes them.
  if (d->Timing_Frozen == 0 && timing != nullptr) {
    timing->Sync_1 = Half_Period_T(d->Sync_1);
    timing->Sync_2 = Half_Period_T(p);
  }
  d->Timing_Frozen = 1;
  *threshold = d->Threshold;
  // The measurement state is cleared so that the next search, after the record, starts from
  // silence.
  d->Measuring = 0;
  d->Reference = 0;
  d->Pilot_Count = 0;
  d->Sync_Count = 0;
  return 0;
}

void Tape_WAV_Start_Bits(TapeBitReader* r, uint8_t sample, uint32_t index) {
  // The edge that ended the sync is the first edge of the first bit, so Edges starts at 1; bits
  // arrive most significant first.
  r->Previous = sample;
  r->Edges = 1;
  r->Edge_1 = index;
  r->Edge_2 = index;
  r->Byte = 0;
  r->Mask = 0x80;
}

uint32_t Tape_WAV_Read_Bits(TapeBitReader* r, uint8_t sample, uint32_t index, uint8_t idle,
                            uint32_t threshold, uint8_t* byte, TapeTiming* timing) {
  if (sample == idle) {
    // Mask >> 4 keeps where the last byte stood, e.g. three bits read leave 0x10 and store 0x01;
    // this is written only at the first end of record of the scan.
    if (r->End_Seen == 0 && timing != nullptr) timing->Last_Byte_Mask = static_cast<uint8_t>(r->Mask >> 4);
    r->End_Seen = 1;
    r->Edges = 0;
    r->Byte = 0;
    r->Mask = 0x80;
    *byte = 0;
    return 1;
  }
  // No edge: the bit is still in progress.
  if (sample == r->Previous) return 0;
  r->Previous = sample;
  ++r->Edges;
  if (r->Edges == 1) {
    r->Edge_1 = index;
    return 0;
  }
  if (r->Edges == 2) {
    r->Edge_2 = index;
    return 0;
  }
  // First and second halves of the bit, reported only when the first is more than one sample
  // longer.
  const uint32_t first = r->Edge_2 - r->Edge_1;
  const uint32_t second = index - r->Edge_2;
  if (first > second + 1 && core::Console_Extended_Info_Debug.load(std::memory_order_relaxed) == 1 &&
      Console_On()) {
    Core_Util_Console_Push("Lecture WAV offset: #" + Hex(index, 4) + " - Nb Demi-Periode 1 : " +
                               std::to_string(first) + " - Nb Demi-Periode 2 : " + std::to_string(second) +
                               "\r\n",
                           0);
  }
  // The full bit, from its first edge to its third, measured against the sync's threshold.
  const uint32_t period = index - r->Edge_1;
  if (period > threshold) {
    r->Byte |= r->Mask;
    if (r->Bit_1_Seen == 0 && timing != nullptr) timing->Bit_1 = Bit_Period_T(period);
    r->Bit_1_Seen = 1;
  } else {
    if (r->Bit_0_Seen == 0 && timing != nullptr) timing->Bit_0 = Bit_Period_T(period);
    r->Bit_0_Seen = 1;
  }
  r->Mask = static_cast<uint8_t>(r->Mask >> 1);
  // The edge that ends this bit starts the next one.
  r->Edges = 1;
  r->Edge_1 = index;
  if (r->Mask != 0) return 0;
  *byte = r->Byte;
  r->Byte = 0;
  r->Mask = 0x80;
  return 1;
}

namespace {

// The header's fields and whether its sync byte and CRC are right, without a message.
uint32_t Read_Header(const uint8_t* record, uint32_t length, TapeHeader* header) {
  // Cleared first, so a record refused for its length leaves all fields zero.
  std::memset(header, 0, sizeof *header);
  if (record == nullptr || length < 1 + Segment_Size + 2) return 0;
  // Zero bytes in the name become spaces.
  for (int i = 0; i < 16; ++i) header->Name[i] = record[1 + i] == 0 ? ' ' : static_cast<char>(record[1 + i]);
  header->Block = record[17];
  header->Last = record[18];
  header->Type = record[19];
  header->Data_Length = Read_LE16(record + 20);
  header->Load = Read_LE16(record + 22);
  header->First = record[24];
  header->Logical_Length = Read_LE16(record + 25);
  header->Entry = Read_LE16(record + 27);
  // Unlike the little-endian fields, the stored CRC is read high byte first.
  header->Checksum = static_cast<uint16_t>((record[257] << 8) | record[258]);
  if (record[0] != Tape_Sync_Header) return 0;
  return Tape_Segment_CRC(record + 1, Segment_Size) == header->Checksum ? 1 : 0;
}

}  // namespace

uint32_t Tape_Decode_Header(const uint8_t* record, uint32_t length, TapeHeader* header) {
  const uint32_t good = Read_Header(record, length, header);
  // The message is given only when length and sync byte were right, so it reports a CRC mismatch
  // alone.
  if (good == 0 && record != nullptr && length >= 1 + Segment_Size + 2 && record[0] == Tape_Sync_Header) {
    Core_Util_Console_Push("Erreur CheckSum du bloc Entête \r\n", 0);
  }
  return good;
}

namespace {

// One record being received: its bytes and the running check of its data segments.
struct RecordInProgress {
  // Refers to the scan's buffer: Clear empties it, and the scan copies it out when the record
  // ends.
  std::vector<uint8_t>& Bytes;
  uint16_t Crc = 0xFFFF;
  uint32_t In_Segment = 0;  // bytes of the current segment seen, CRC bytes included
  uint32_t Segments_Good = 0;
  uint32_t Segments_Bad = 0;
  uint32_t Overflow = 0;
  uint8_t Stored_High = 0;

  void Clear() {
    Bytes.clear();
    Crc = 0xFFFF;
    In_Segment = 0;
    Segments_Good = 0;
    Segments_Bad = 0;
    Overflow = 0;
  }

  void Add(uint8_t byte) {
    // Past 65,536 bytes further bytes are dropped and Overflow makes the record count as bad.
    if (Bytes.size() >= Tape_Record_Buffer_Size) {
      Overflow = 1;
      return;
    }
    Bytes.push_back(byte);
    if (Bytes.size() == 1) {
      if (byte != Tape_Sync_Header && byte != Tape_Sync_Data && Console_On()) {
        Core_Util_Console_Push(" - FICHIER INCONNU \r\n", 0);
      }
      return;
    }
    // Only data records are checked segment by segment here; a header's CRC is checked when its
    // record ends.
    if (Bytes[0] != Tape_Sync_Data) return;
    ++In_Segment;
    // Positions 1 to 256 are data, 257 the CRC's high byte, 258 its low byte; then the count and
    // the CRC restart for the next segment.
    if (In_Segment <= Segment_Size) {
      Core_Util_CRC16_CCITT_Update(&Crc, byte);
    } else if (In_Segment == Segment_Size + 1) {
      Stored_High = byte;
    } else {
      const uint16_t stored = static_cast<uint16_t>((Stored_High << 8) | byte);
      const uint16_t computed = static_cast<uint16_t>(~Crc);
      if (stored == computed) {
        ++Segments_Good;
      } else {
        ++Segments_Bad;
      }
      if (core::Console_Extended_Info_Debug.load(std::memory_order_relaxed) == 1 && Console_On()) {
        Core_Util_Console_Push(" - LECTURE SEGMENT DATA 256 octets - CHECKSUM STOCKE : #" + Hex(stored, 2) +
                                   " CHECKSUM CALCULE : #" + Hex(computed, 2) + "\r\n",
                               0);
      }
      In_Segment = 0;
      Crc = 0xFFFF;
    }
  }
};

}  // namespace

uint32_t Tape_Analyse_WAV(TapeAnalysis* out, const uint8_t* samples, uint32_t count, TapeTiming* timing) {
  TapeAnalysis& a = *out;
  try {
    // Entry 0 is where the search for record 0 begins; each finished record appends its end.
    a.Record_Boundaries.assign(1, 0);
    a.Records.clear();
    a.Record_Good.clear();
    a.Files.clear();
    for (TapeBlockEntry& b : a.Blocks) b = TapeBlockEntry{};
    a.Idle_Sample = (samples != nullptr && count > Idle_Sample_Index) ? samples[Idle_Sample_Index] : 0;
    if (timing != nullptr) *timing = TapeTiming{};
    // With no samples the loop never runs and the detector is reset with sample 0.
    if (samples == nullptr) count = 0;

    const uint8_t idle = a.Idle_Sample;
    std::vector<uint8_t> buffer;
    buffer.reserve(Tape_Record_Buffer_Size);
    RecordInProgress record{buffer};
    TapeSyncDetector sync;
    TapeBitReader bits;
    uint32_t threshold = 0;
    Tape_WAV_Detect_Sync(&sync, 1, count > 0 ? samples[0] : 0, 0, idle, &threshold, timing);
    bool searching = true;

    for (uint32_t i = 0; i < count && a.Records.size() < Tape_Record_Max; ++i) {
      const uint8_t s = samples[i];
      // A repeated level carries no edge, so the whole run is skipped; while reading bits a silent
      // sample must still reach Read_Bits to end the record. The - 1 offsets the loop's ++i.
      if (searching ? s == sync.Previous : (s == bits.Previous && s != idle)) {
        i = Run_End(samples, i, count, s) - 1;
        continue;
      }
      if (searching) {
        // The sync's last sample starts the bit reader and a fresh record.
        if (Tape_WAV_Detect_Sync(&sync, 0, s, i, idle, &threshold, timing) == 0) {
          searching = false;
          record.Clear();
          Tape_WAV_Start_Bits(&bits, s, i);
        }
        continue;
      }
      uint8_t byte = 0;
      if (Tape_WAV_Read_Bits(&bits, s, i, idle, threshold, &byte, timing) == 0) continue;
      if (s != idle) {
        record.Add(byte);
        continue;
      }
      // Silence: the record is over.
      const uint32_t k = static_cast<uint32_t>(a.Records.size());
      uint8_t good = 0;
      TapeHeader header;
      // Headers are judged by their segment's CRC, data records by having at least one good
      // segment and no bad one; any other sync byte leaves the record bad.
      if (!buffer.empty() && buffer[0] == Tape_Sync_Header) {
        good = Tape_Decode_Header(buffer.data(), static_cast<uint32_t>(buffer.size()), &header) == 1;
      } else if (!buffer.empty() && buffer[0] == Tape_Sync_Data) {
        good = record.Segments_Good > 0 && record.Segments_Bad == 0;
      }
      if (record.Overflow != 0) good = 0;
      a.Records.push_back(buffer);
      a.Record_Good.push_back(good);
      // The silent sample ends this record and is where the search for the next one starts.
      a.Record_Boundaries.push_back(i);
      if (Console_On()) {
        std::string line = "Adresse : #" + Hex(i, 4) + " : Bloc n° " + std::to_string(k);
        if (!buffer.empty() && buffer[0] == Tape_Sync_Header) {
          line += " : Bloc ENTETE n° " + std::to_string(header.Block);
        } else if (!buffer.empty() && buffer[0] == Tape_Sync_Data) {
          line += " : Bloc DONNEE n° " + std::to_string(k);
        }
        line += " - " + std::to_string(buffer.size()) + (good ? " octets lus - CRC OK \r\n" : " octets lus - !! CRC KO !! \r\n");
        Core_Util_Console_Push(std::move(line), 0);
      }
      if (a.Records.size() == Tape_Record_Max) {
        Core_Util_Console_Push("Nombre maximal de blocs atteint - Fin du traitement \r\n", 0);
        break;
      }
      searching = true;
      record.Clear();
      // Resetting on the silent sample means the next edge out of silence begins a new
      // measurement.
      Tape_WAV_Detect_Sync(&sync, 1, s, i, idle, &threshold, timing);
    }
    Tape_Build_Files(&a);
  } catch (const std::bad_alloc&) {
    // Growth of any vector can throw; the analysis is then left wholly empty, without even the
    // leading boundary.
    a.Record_Boundaries.clear();
    a.Records.clear();
    a.Record_Good.clear();
    a.Files.clear();
    for (TapeBlockEntry& b : a.Blocks) b = TapeBlockEntry{};
    Core_Util_Console_Push("Erreur lors l'allocation mémoire de l'analyse de la cassette\r\n", 1);
    return 0;
  }
  return 1;
}

void Tape_Build_Files(TapeAnalysis* a) {
  for (TapeBlockEntry& b : a->Blocks) b = TapeBlockEntry{};
  a->Files.clear();

  bool active = false;          // a file is being reassembled
  bool awaiting_data = false;   // its last good header still waits for its data record
  TapeHeader file_header{};     // header of the file's first block
  TapeHeader block_header{};    // header of the current block
  uint32_t file_start = 0;
  std::vector<uint8_t> data;
  uint32_t files = 0;

  // At most 400 files are listed.
  for (size_t k = 0; k < a->Records.size() && files < Tape_Block_Count; ++k) {
    const std::vector<uint8_t>& r = a->Records[k];
    if (r.empty()) continue;
    if (r[0] == Tape_Sync_Header) {
      TapeHeader h;
      // A bad header cancels any data it would have introduced; the file being reassembled stays
      // open.
      if (Read_Header(r.data(), static_cast<uint32_t>(r.size()), &h) != 1) {  // logged by the scan
        awaiting_data = false;
        continue;
      }
      // A header flagged as first, or any header with no file open, starts a new file whose block
      // begins where the search for this header began.
      if (h.First != 0 || !active) {
        // A new file (a file left unfinished before it leaves no entry).
        active = true;
        file_header = h;
        file_start = a->Record_Boundaries[k];
        data.clear();
        data.reserve(h.Logical_Length);
      } else if (std::memcmp(h.Name, file_header.Name, 16) != 0) {
        awaiting_data = false;
        continue;
      }
      block_header = h;
      awaiting_data = true;
      continue;
    }
    // A data record counts only right after an accepted header.
    if (r[0] != Tape_Sync_Data || !awaiting_data) continue;
    awaiting_data = false;
    // Data bytes follow the sync byte, 256 at a time, each run followed by two CRC bytes.
    uint32_t wanted = block_header.Data_Length;
    // Takes at most Data_Length bytes and never more than the file's Logical_Length.
    for (size_t at = 1; at < r.size() && wanted > 0 && data.size() < file_header.Logical_Length; ++at) {
      // Skips each segment's two CRC bytes: at = 257 gives remainder 256 and is skipped, at = 259
      // gives 0 and is taken.
      if ((at - 1) % (Segment_Size + 2) >= Segment_Size) continue;
      data.push_back(r[at]);
      --wanted;
    }
    // Not the last block: the file goes on with the next header.
    if (block_header.Last == 0) continue;
    active = false;
    const std::string name = Latin1_To_Utf8(file_header.Name, 16);
    // A file whose total differs from its stated length leaves no entry.
    if (data.size() != file_header.Logical_Length) {
      Core_Util_Console_Push("Erreur lors de la création du fichier : " + name + "\r\n", 0);
      continue;
    }
    TapeBlockEntry& entry = a->Blocks[files++];
    // The label keeps 15 of the 16 name characters, the message all 16.
    entry.Label = Latin1_To_Utf8(file_header.Name, 15);
    entry.Start = file_start;
    // Record_Boundaries holds one entry more than Records, so k + 1 is always present and is where
    // this data record ended.
    entry.End = a->Record_Boundaries[k + 1];
    a->Files.push_back(std::move(data));
    // The moved-from vector is reset to a known empty state for the next file.
    data = {};
  }
}
