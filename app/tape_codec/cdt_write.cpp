/*
 * Builds CDT turbo and pause blocks into a caller's image buffer and turns CDT blocks into runs of
 * 8-bit samples. Every block goes through one Walk, which either fills a buffer or only advances
 * its index, so Tools_Tape_CDT_Block_WAV_Length and Tools_Tape_CDT_Block_To_WAV run the same
 * switch over the block ID and agree sample for sample. A caller measures each block, sizes the
 * buffer from the sum, then renders block after block, carrying the write index and level flag
 * from one call to the next. Both routines refuse IDs outside 0x10 to 0x15 and 0x20 to 0x22 with
 * 0, and log them when the console is open.
 */
#include "app/tape_codec/cdt_write.h"

#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "app/tape_codec/codec_text.h"

using tape_codec::Console_On;
using tape_codec::Hex;
using tape_codec::LE16;
using tape_codec::LE24;

int Tools_Tape_CDT_Write_Turbo_Block(uint8_t* image, uint32_t capacity, uint32_t* offset,
                                     const TurboBlockTimings& timings, const uint8_t* data, uint32_t length) {
  // The end is summed in 64 bits so that a large offset plus the 19-byte head and the data cannot
  // wrap around and pass the capacity test.
  const uint64_t end = static_cast<uint64_t>(*offset) + 19 + length;
  if (length > 0xFFFFFF || end > capacity) return 0;
  uint8_t* b = image + *offset;
  // Fields are written one by one, low byte first, at the block's own offsets rather than by
  // copying the packed struct: the struct has the pause before the used bits, while the block puts
  // the pilot count at 11, the used bits at 13 and the pause at 14. Reserved is never written.
  auto put16 = [b](uint32_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  b[0] = 0x11;
  put16(1, timings.Pilot_Pulse);
  put16(3, timings.Sync_1);
  put16(5, timings.Sync_2);
  put16(7, timings.Zero_Bit);
  put16(9, timings.One_Bit);
  put16(11, timings.Pilot_Count);
  b[13] = timings.Used_Bits;
  put16(14, timings.Pause_Ms);
  // The 24-bit data length; the test above ensures the top byte of `length` is zero.
  b[16] = static_cast<uint8_t>(length);
  b[17] = static_cast<uint8_t>(length >> 8);
  b[18] = static_cast<uint8_t>(length >> 16);
  // A zero length copies nothing, so `data` is not read.
  if (length != 0) std::memcpy(b + 19, data, length);
  *offset = static_cast<uint32_t>(end);
  return 1;
}

int Tools_Tape_CDT_Write_Pause_Block(uint8_t* image, uint32_t capacity, uint16_t pause_ms, uint32_t* offset) {
  // Summed in 64 bits for the same reason as the turbo block's end.
  if (static_cast<uint64_t>(*offset) + 3 > capacity) return 0;
  image[*offset] = 0x20;
  image[*offset + 1] = static_cast<uint8_t>(pause_ms);
  image[*offset + 2] = static_cast<uint8_t>(pause_ms >> 8);
  *offset += 3;
  return 1;
}

void Tools_Tape_WAV_Emit_Pulses(uint32_t samples, uint16_t count, uint64_t* write_index, uint8_t* buffer,
                                uint32_t* level, uint8_t value_1, uint8_t value_0) {
  uint64_t index = *write_index;
  uint32_t flag = *level;
  // Each run is `samples` bytes of one value and the flag flips after every run, so an odd count
  // leaves the level inverted and an even count restores it. The buffer must hold samples x count
  // bytes from the index.
  for (uint32_t i = 0; i < count; ++i) {
    std::memset(buffer + index, flag != 0 ? value_1 : value_0, samples);
    index += samples;
    flag ^= 1;
  }
  *write_index = index;
  *level = flag;
}

namespace {

// Walks one block, writing samples, or only counting them when `out` is null: the
// renderer and the length routine are the same walk, so their counts agree.
struct Walk {
  // Null while measuring; then only `index` moves.
  uint8_t* out;
  uint64_t index;
  // Level flag, 0 or 1, for the next half-period.
  uint32_t level;
  uint32_t rate;
  uint32_t clock;

  // nearest(t x R / K)
  uint32_t Samples(uint32_t t_states) const {
    // Rounds to nearest by adding K to 2tR before dividing by 2K: the standard pilot pulse t =
    // 2168 at R = 44100, K = 3500000 gives (191217600 + 3500000) / 7000000 = 27. A zero clock
    // gives 0 samples for every pulse instead of dividing by zero.
    if (clock == 0) return 0;
    return static_cast<uint32_t>((2ull * t_states * rate + clock) / (2ull * clock));
  }
  void Fill(uint64_t count, uint8_t value) {
    if (out != nullptr && count != 0) std::memset(out + index, value, count);
    index += count;
  }
  uint8_t Level_Value() const { return level != 0 ? Tools_Tape_Sample_Flag_1 : Tools_Tape_Sample_Flag_0; }
  void Half_Periods(uint32_t samples, uint32_t count) {
    if (out == nullptr) {
      // Without a buffer only the total and the parity of the toggles matter: an odd count flips
      // the level, as the per-pulse loop would.
      index += static_cast<uint64_t>(samples) * count;
      level ^= count & 1;
      return;
    }
    // Every caller passes a 16-bit field or 2, so the cast to the helper's count type keeps the
    // value.
    Tools_Tape_WAV_Emit_Pulses(samples, static_cast<uint16_t>(count), &index, out, &level, Tools_Tape_Sample_Flag_1,
                               Tools_Tape_Sample_Flag_0);
  }
  // Bits most significant first, each two half-periods; the last byte sends its used
  // bits (at most 8), none when that is 0.
  void Bits(const uint8_t* data, uint32_t bytes, uint32_t last_bits, uint32_t zero, uint32_t one) {
    if (last_bits > 8) last_bits = 8;
    if (out == nullptr && bytes > 0) {
      // Measuring: two half-periods a bit leave the level as it was; only the count of
      // ones matters.
      uint64_t ones = 0;
      for (uint32_t i = 0; i + 1 < bytes; ++i) ones += static_cast<uint32_t>(std::popcount(data[i]));
      // The mask keeps the top `last_bits` bits of the final byte: 0xFF00 >> 3 = 0x1FE0 keeps
      // 0xE0, >> 8 keeps all of 0xFF, >> 0 keeps none.
      ones += static_cast<uint32_t>(std::popcount(static_cast<uint8_t>(data[bytes - 1] & (0xFF00u >> last_bits))));
      const uint64_t bits = 8ull * (bytes - 1) + last_bits;
      // Each bit is two half-periods of its own length: 3 ones and 5 zeros with one = 44 and zero
      // = 22 give 2 x (132 + 110) = 484 samples.
      index += 2 * (ones * one + (bits - ones) * zero);
      return;
    }
    for (uint32_t i = 0; i < bytes; ++i) {
      const uint32_t bits = i + 1 == bytes ? last_bits : 8;
      // Shifting left by b brings bit 7 - b to the top, so the most significant bit goes out
      // first.
      for (uint32_t b = 0; b < bits; ++b) Half_Periods(((data[i] << b) & 0x80) != 0 ? one : zero, 2);
    }
  }
  void Pause(uint32_t ms) {
    if (ms == 0) return;
    // At 44100 Hz a 1000 ms pause is 44 samples at the current level plus 999 x 44100 / 1000 =
    // 44055 of silence, 44099 in all; each term is truncated.
    Fill(rate / 1000, Level_Value());
    Fill(static_cast<uint64_t>(ms - 1) * rate / 1000, Tools_Tape_Sample_Silence);
    // The next block's first pulse then starts from flag 0, whatever the level was before.
    level = 0;
  }

  // A block shorter than its fixed part renders to nothing.
  void Block(const uint8_t* b, uint32_t size) {
    // Clamps a declared body length to the bytes the copy really has after the fixed head; the
    // size check before each use keeps size - fixed from wrapping.
    auto body = [size](uint32_t fixed, uint32_t declared) { return declared < size - fixed ? declared : size - fixed; };
    switch (b[0]) {
      case 0x10: {
        if (size < 5) return;
        const uint32_t bytes = body(5, LE16(b + 3));
        const uint8_t* data = b + 5;
        // The first data byte decides the pilot length: 0 gives 8064 pulses, anything else or an
        // empty body gives 3320.
        const bool header = bytes > 0 && data[0] == 0;
        Half_Periods(Samples(2168), header ? 8064 : 3320);
        Half_Periods(Samples(667), 1);
        Half_Periods(Samples(735), 1);
        Bits(data, bytes, 8, Samples(855), Samples(1710));
        Pause(LE16(b + 1));
        break;
      }
      case 0x11: {
        if (size < 19) return;
        Half_Periods(Samples(LE16(b + 1)), LE16(b + 11));
        Half_Periods(Samples(LE16(b + 3)), 1);
        Half_Periods(Samples(LE16(b + 5)), 1);
        // Turbo head: pilot pulse at 1, sync pulses at 3 and 5, bit lengths at 7 and 9, pilot
        // count at 11, used bits at 13, pause at 14, data length at 16, data from 19.
        Bits(b + 19, body(19, LE24(b + 16)), b[13], Samples(LE16(b + 7)), Samples(LE16(b + 9)));
        Pause(LE16(b + 14));
        break;
      }
      case 0x12:
        if (size < 5) return;
        Half_Periods(Samples(LE16(b + 1)), LE16(b + 3));
        break;
      case 0x13: {
        if (size < 2) return;
        // The declared count is in pulses of two bytes each; clamping to the copy and halving
        // drops a trailing odd byte.
        const uint32_t count = body(2, 2u * b[1]) / 2;
        for (uint32_t i = 0; i < count; ++i) Half_Periods(Samples(LE16(b + 2 + 2 * i)), 1);
        break;
      }
      case 0x14:
        if (size < 11) return;
        // Pure data has no pilot or sync: bit lengths at 1 and 3, used bits at 5, pause at 6,
        // length at 8, data from 11.
        Bits(b + 11, body(11, LE24(b + 8)), b[5], Samples(LE16(b + 1)), Samples(LE16(b + 3)));
        Pause(LE16(b + 6));
        break;
      case 0x15: {
        if (size < 9) return;
        const uint32_t t_states = LE16(b + 1);
        // Each bit is one run of `stretch` samples; a field of 0 T-states counts as 1. At 44100
        // Hz, 79 T-states gives 79 x 44100 / 3500000, about 0.995, rounded to 1 sample, while
        // values under 40 round to 0.
        const uint32_t stretch = Samples(t_states == 0 ? 1 : t_states);
        const uint32_t bytes = body(9, LE24(b + 6));
        const uint32_t last_bits = b[5] > 8 ? 8 : b[5];
        for (uint32_t i = 0; i < bytes; ++i) {
          const uint32_t bits = i + 1 == bytes ? last_bits : 8;
          for (uint32_t k = 0; k < bits; ++k) {
            // The level comes from the bit itself, not from the previous one; the toggle after the
            // run only decides the level left when the block ends.
            level = ((b[9 + i] << k) & 0x80) != 0 ? 1 : 0;
            Fill(stretch, Level_Value());
            level ^= 1;
          }
        }
        const uint32_t pause = LE16(b + 3);
        if (pause != 0) {
          // Unlike Pause, this pause is silence from its first sample; a zero pause leaves the
          // level as the last bit left it.
          Fill(static_cast<uint64_t>(pause) * rate / 1000, Tools_Tape_Sample_Silence);
          level = 0;
        }
        break;
      }
      case 0x20:
        if (size < 3) return;
        Pause(LE16(b + 1));
        break;
      // Groups 0x21 and 0x22 land here and produce no samples.
      default:
        break;
    }
  }
};

// Console text of the renderer, one for each ID that Known accepts.
const char* Render_Line(uint8_t id) {
  switch (id) {
    case 0x10: return "ECRITURE WAV BLOC 0x10 : STANDARD SPEED DATA BLOCK - Longueur WAV : ";
    case 0x11: return "ECRITURE WAV BLOC 0x11 : TURBO SPEED DATA BLOCK - Longueur WAV : ";
    case 0x12: return "ECRITURE WAV BLOC 0x12 : PURE TONE              - Longueur WAV : ";
    case 0x13: return "ECRITURE WAV BLOC 0x13 : PULSE SEQUENCE         - Longueur WAV : ";
    case 0x14: return "ECRITURE WAV BLOC 0x14 : PURE DATA BLOCK        - Longueur WAV : ";
    case 0x15: return "ANALYSE BLOC 0x15 : DIRECT RECORDING BLOCK        - Longueur WAV : ";
    case 0x20: return "ECRITURE WAV BLOC 0x20 :  Pause                 - Longueur WAV : ";
    case 0x21: return "ECRITURE WAV BLOC 0x21 :  Group Start           - Longueur WAV : ";
    case 0x22: return "ECRITURE WAV BLOC 0x22 :  Group End             - Longueur WAV : ";
    default: return nullptr;
  }
}

// Lines of the length routine; 0x12 has none, so measuring a pure tone prints nothing, and the
// groups get their own lines below.
const char* Length_Line(uint8_t id) {
  switch (id) {
    case 0x10: return "ANALYSE BLOC 0x10 : STANDARD SPEED DATA BLOCK - Longueur WAV : ";
    case 0x11: return "ANALYSE BLOC 0x11 : TURBO SPEED DATA BLOCK - Longueur WAV : ";
    case 0x13: return "ANALYSE BLOC 0x13 : PULSE SEQUENCE         - Longueur WAV : ";
    case 0x14: return "ANALYSE BLOC 0x14 : PURE DATA BLOCK        - Longueur WAV : ";
    case 0x15: return "ANALYSE BLOC 0x15 : DIRECT RECORDING BLOCK        - Longueur WAV : ";
    case 0x20: return "ANALYSE BLOC 0x20 :  Pause                 - Longueur WAV : ";
    default: return nullptr;
  }
}

// The IDs both routines accept; 0x30 and every other ID are refused with 0.
bool Known(uint8_t id) { return (id >= 0x10 && id <= 0x15) || id == 0x20 || id == 0x21 || id == 0x22; }

void Log_Unknown(uint8_t id) { Console_Print(" -- Bloc 0x" + Hex(id) + " : ID non reconnue -- \r\n"); }

// " octets\r\n" after the data blocks, " octets \r\n" after the pause and group blocks.
std::string Ending(uint8_t id) { return id >= 0x20 ? " octets \r\n" : " octets\r\n"; }

}  // namespace

uint64_t Tools_Tape_CDT_Block_WAV_Length(const uint8_t* block, uint32_t size, uint32_t rate, uint32_t clock) {
  if (block == nullptr || size == 0) return 0;
  const uint8_t id = block[0];
  if (!Known(id)) {
    if (Console_On()) Log_Unknown(id);
    return 0;
  }
  Walk w{nullptr, 0, 0, rate, clock};
  w.Block(block, size);
  if (Console_On()) {
    if (id == 0x21) {
      Console_Print("BLOC 0x21 :  Group Start\r\n");
    } else if (id == 0x22) {
      Console_Print("BLOC 0x22 :  Group End\r\n");
    } else if (const char* line = Length_Line(id); line != nullptr) {
      Console_Print(line + std::to_string(w.index) + Ending(id));
    }
  }
  return w.index;
}

uint64_t Tools_Tape_CDT_Block_To_WAV(const uint8_t* block, uint32_t size, uint64_t* write_index, uint8_t* buffer,
                                     uint32_t* level, uint32_t rate, uint32_t clock) {
  if (block == nullptr || size == 0) return 0;
  const uint8_t id = block[0];
  if (!Known(id)) {
    if (Console_On()) Log_Unknown(id);
    return 0;
  }
  Walk w{buffer, *write_index, *level, rate, clock};
  w.Block(block, size);
  // Counted from the caller's index, so the result covers this block's samples only.
  const uint64_t written = w.index - *write_index;
  *write_index = w.index;
  *level = w.level;
  if (Console_On()) Console_Print(Render_Line(id) + std::to_string(written) + Ending(id));
  return written;
}

std::string Tools_Tape_Timings_Fault(const TurboBlockTimings& timings) {
  const std::pair<uint16_t, const char*> fields[] = {
      {timings.Pilot_Pulse, "impulsion pilote de 0 T"}, {timings.Pilot_Count, "0 impulsion pilote"},
      {timings.Sync_1, "synchro 1 de 0 T"},             {timings.Sync_2, "synchro 2 de 0 T"},
      {timings.Zero_Bit, "bit 0 de 0 T"},               {timings.One_Bit, "bit 1 de 0 T"},
  };
  for (const auto& [value, name] : fields) {
    // Checked in the order listed, so when several are 0 only the first is named; the pause and
    // the used bits are not checked.
    if (value == 0) return name;
  }
  return {};
}
