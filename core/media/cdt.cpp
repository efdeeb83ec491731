/*
 * Converts a CDT (TZX block format) tape into a new WAV image in two passes over the same blocks.
 * The sizing pass runs a Renderer with a null output, which only counts samples. The file is
 * walked block by block through Tape_CDT_Block_Length until it ends, a block is unknown or
 * truncated, or the running total would pass Cdt_Max_Samples. The image is then allocated, its
 * header written, and exactly that many blocks rendered, the signal level carrying from block to
 * block. The written sample count must equal the sized total before the image is handed back.
 */
#include "core/media/cdt.h"

#include <bit>
#include <cstring>
#include <string>

#include "core/media/tape.h"
#include "core/media/wav.h"
#include "core/util.h"

namespace {

// Little-endian read, e.g. bytes 0x78 0x08 give 0x0878 = 2168.
uint32_t LE16(const uint8_t* b) { return b[0] | (b[1] << 8); }
// The third byte is widened before its 16-bit shift so the result is built in unsigned arithmetic.
uint32_t LE24(const uint8_t* b) { return b[0] | (b[1] << 8) | (static_cast<uint32_t>(b[2]) << 16); }

// Progress lines are pushed only when this holds; error lines (pushed with 1) go out regardless.
bool Console_On() { return Console_Mode.load(std::memory_order_relaxed) == 1; }

std::string Hex(uint32_t value, uint16_t size_code) {
  char text[9];
  Core_Util_Format_Hex(value, text, size_code, 0, 0);
  return text;
}

// Both passes turn T-states into samples with this one expression, so they agree.
uint32_t T_To_Samples(uint32_t t_states) {
  // Rounds to the nearest sample at 44,100 Hz from a 3.5 MHz clock, e.g. 2168 T-states give 27.32
  // + 0.5, so 27 samples; 855 give 11 and 1710 give 22.
  return static_cast<uint32_t>(static_cast<double>(t_states) * Wav_Sample_Rate / Cdt_Clock + 0.5);
}

// Writes samples, or only counts them when `out` is null (the sizing pass).
struct Renderer {
  // Null during sizing, otherwise the first sample after the WAV header.
  uint8_t* out;
  // Next sample position, counted from the start of the samples.
  uint64_t index;
  // Signal level, 0 low or 1 high, which each pulse toggles.
  uint32_t level;

  void Fill(uint64_t count, uint8_t value) {
    if (out != nullptr) std::memset(out + index, value, count);
    index += count;
  }
  // Each pulse is `length` samples at the level, then the level flips.
  void Pulses(uint32_t length, uint32_t count) {
    if (out == nullptr) {
      index += static_cast<uint64_t>(length) * count;
      // Only the parity of the count changes the level, e.g. 3320 pilot pulses leave it as it was.
      level ^= count & 1;
      return;
    }
    Tape_WAV_Emit_Pulses(length, count, &index, out, &level, Tape_Sample_High, Tape_Sample_Low);
  }
  // Bits of the data, most significant first; the last byte gives `last_bits` bits.
  void Bits(const uint8_t* data, uint32_t bytes, uint32_t last_bits, uint32_t zero, uint32_t one) {
    if (out == nullptr && bytes > 0) {
      // Sizing: two pulses a bit leave the level as it was; only the count of ones matters.
      uint64_t ones = 0;
      for (uint32_t i = 0; i + 1 < bytes; ++i) ones += static_cast<uint32_t>(std::popcount(data[i]));
      // The mask keeps the top `last_bits` bits of the last byte, e.g. last_bits 3 gives 0xFF00 >>
      // 3 = 0x1FE0, which keeps bits 7..5; 8 keeps all of them.
      const uint8_t last = static_cast<uint8_t>(data[bytes - 1] & (0xFF00u >> last_bits));
      ones += static_cast<uint32_t>(std::popcount(last));
      const uint64_t bits = 8ull * (bytes - 1) + last_bits;
      // Each bit is two pulses of its own length, e.g. byte 0xA5 (4 ones, 4 zeros) with zero 11
      // and one 22 gives 2 * (4*22 + 4*11) = 264 samples.
      index += 2 * (ones * one + (bits - ones) * zero);
      return;
    }
    for (uint32_t i = 0; i < bytes; ++i) {
      const uint32_t bits = i + 1 == bytes ? last_bits : 8;
      // Shifting left by b brings bit 7-b to 0x80, so bits go out most significant first.
      for (uint32_t b = 0; b < bits; ++b) Pulses((data[i] << b) & 0x80 ? one : zero, 2);
    }
  }
  // A pause: its first millisecond at the level, the rest silent; the level ends low.
  void Pause(uint32_t ms, bool raise_to_20, bool all_silent) {
    // A zero pause adds nothing and leaves the level unchanged.
    if (ms == 0) return;
    if (raise_to_20 && ms < 20) ms = 20;
    const uint64_t first = Wav_Sample_Rate / 1000;
    // At 44,100 Hz the first millisecond is 44 samples; e.g. 1000 ms gives rest = 999 * 44100 /
    // 1000 = 44055, so 44099 samples in all.
    const uint64_t rest = static_cast<uint64_t>(ms - 1) * Wav_Sample_Rate / 1000;
    if (all_silent) {
      Fill(first + rest, 0);
    } else {
      Fill(first, level != 0 ? Tape_Sample_High : Tape_Sample_Low);
      Fill(rest, 0);
    }
    // The next block starts low after any pause.
    level = 0;
  }

  // Renders one block whose length has been checked.
  void Block(const uint8_t* b, uint32_t length) {
    switch (b[0]) {
      case 0x10: {
        const uint32_t bytes = LE16(b + 3);
        const uint8_t* data = b + 5;
        // A first data byte of 0 selects the longer pilot (8064 pulses instead of 3320); an empty
        // block takes the shorter one.
        const bool header_flag = bytes > 0 && data[0] == 0;
        Pulses(T_To_Samples(2168), header_flag ? 8064 : 3320);
        // The two sync pulses of 667 and 735 T-states, 8 and 9 samples.
        Pulses(T_To_Samples(667), 1);
        Pulses(T_To_Samples(735), 1);
        // Standard bit timings: a zero bit is two 11-sample pulses, a one bit two 22-sample
        // pulses.
        Bits(data, bytes, 8, T_To_Samples(855), T_To_Samples(1710));
        Pause(LE16(b + 1), true, false);
        break;
      }
      case 0x11: {
        // Turbo layout as read here: pilot pulse 1, syncs 3 and 5, zero and one bits 7 and 9,
        // pilot count 11, used bits 13, pause 14, data length 16, data from 19.
        const uint32_t bytes = LE24(b + 16);
        Pulses(T_To_Samples(LE16(b + 1)), LE16(b + 11));
        Pulses(T_To_Samples(LE16(b + 3)), 1);
        Pulses(T_To_Samples(LE16(b + 5)), 1);
        // A used-bits byte above 8 is taken as 8.
        Bits(b + 19, bytes, b[13] > 8 ? 8 : b[13], T_To_Samples(LE16(b + 7)), T_To_Samples(LE16(b + 9)));
        Pause(LE16(b + 14), true, false);
        break;
      }
      case 0x12:
        // Pulse length at offset 1, pulse count at 3.
        Pulses(T_To_Samples(LE16(b + 1)), LE16(b + 3));
        break;
      case 0x13:
        // b[1] pulses follow, each with its own two-byte length.
        for (uint32_t i = 0; i < b[1]; ++i) Pulses(T_To_Samples(LE16(b + 2 + 2 * i)), 1);
        break;
      case 0x14:
        // No pilot or sync: zero and one bits at 1 and 3, used bits 5, pause 6, length 8, data
        // from 11.
        Bits(b + 11, LE24(b + 8), b[5] > 8 ? 8 : b[5], T_To_Samples(LE16(b + 1)), T_To_Samples(LE16(b + 3)));
        Pause(LE16(b + 6), true, false);
        break;
      case 0x15: {
        const uint32_t t_states = LE16(b + 1);
        // Each bit becomes a run of `stretch` samples, e.g. 79 T-states give 0.995 + 0.5, so 1
        // sample.
        const uint32_t stretch = T_To_Samples(t_states == 0 ? 1 : t_states);
        const uint32_t bytes = LE24(b + 6);
        const uint32_t last_bits = b[5] > 8 ? 8 : b[5];
        if (out == nullptr && bytes > 0) {
          // Sizing: one stretch a bit; the level ends opposite to the last bit.
          index += (8ull * (bytes - 1) + last_bits) * stretch;
          // Index of the last bit played; with last_bits 0 the last byte adds nothing, so it is
          // bit 7 of the byte before it.
          const uint32_t last = last_bits > 0 ? 8 * (bytes - 1) + last_bits - 1 : 8 * (bytes - 1) - 1;
          // With one byte and last_bits 0 no bit plays and the level stays as it was; otherwise it
          // ends opposite to the last bit, as the loop below leaves it.
          if (last_bits > 0 || bytes > 1) level = ((b[9 + last / 8] << (last % 8)) & 0x80 ? 1 : 0) ^ 1;
          Pause(LE16(b + 3), false, true);
          break;
        }
        for (uint32_t i = 0; i < bytes; ++i) {
          const uint32_t bits = i + 1 == bytes ? last_bits : 8;
          for (uint32_t k = 0; k < bits; ++k) {
            // A 1 bit plays high and a 0 bit low; the flip afterwards leaves the level opposite to
            // the bit just played.
            level = (b[9 + i] << k) & 0x80 ? 1 : 0;
            Fill(stretch, level != 0 ? Tape_Sample_High : Tape_Sample_Low);
            level ^= 1;
          }
        }
        // Here the whole pause is silence, and it is not raised to 20 ms.
        Pause(LE16(b + 3), false, true);
        break;
      }
      case 0x20:
        Pause(LE16(b + 1), true, false);
        break;
      // Unknown IDs never get here: Tape_CDT_Block_Length refuses them first.
      default:  // 0x21, 0x22, 0x30: nothing to hear
        break;
    }
    (void)length;
  }
};

// Label for the progress lines; an unlisted ID gives an empty string.
const char* Block_Kind(uint8_t id) {
  switch (id) {
    case 0x10: return "STANDARD SPEED DATA BLOCK";
    case 0x11: return "TURBO SPEED DATA BLOCK";
    case 0x12: return "PURE TONE";
    case 0x13: return "PULSE SEQUENCE";
    case 0x14: return "PURE DATA BLOCK";
    case 0x15: return "DIRECT RECORDING";
    case 0x20: return "PAUSE";
    case 0x21: return "GROUP START";
    case 0x22: return "GROUP END";
    case 0x30: return "TEXT DESCRIPTION";
    default: return "";
  }
}

// Fixed part of each known block (enough to read its length fields).
uint32_t Fixed_Length(uint8_t id) {
  switch (id) {
    case 0x10: return 5;
    case 0x11: return 19;
    case 0x12: return 5;
    case 0x13: return 2;
    case 0x14: return 11;
    case 0x15: return 9;
    case 0x20: return 3;
    case 0x21: return 2;
    case 0x22: return 1;
    case 0x30: return 2;
    // 0 marks every ID the renderer does not handle, which Tape_CDT_Block_Length reports as
    // unknown.
    default: return 0;
  }
}

}  // namespace

uint32_t Tape_CDT_Check_Header(const uint8_t* bytes, uint32_t size, uint8_t* major, uint8_t* minor) {
  if (bytes == nullptr || size < Cdt_Header_Size) return 0;
  if (std::memcmp(bytes, "ZXTape!\x1A", 8) != 0) return 0;
  if (major != nullptr) *major = bytes[8];
  if (minor != nullptr) *minor = bytes[9];
  return 1;
}

uint32_t Tape_CDT_Block_Length(const uint8_t* block, uint32_t available, uint32_t* truncated) {
  *truncated = 0;
  // No bytes left counts as truncation, not as an unknown ID.
  if (available == 0) {
    *truncated = 1;
    return 0;
  }
  const uint8_t id = block[0];
  const uint32_t fixed = Fixed_Length(id);
  if (fixed == 0) return 0;
  // The fixed part has to fit before its length fields are read.
  if (available < fixed) {
    *truncated = 1;
    return 0;
  }
  // Held in 64 bits so a 24-bit length plus the fixed part cannot wrap before it is compared, e.g.
  // 0x10 with data length 19 gives 5 + 19 = 24; 0x13 with 2 pulses gives 2 + 4 = 6.
  uint64_t length = fixed;
  switch (id) {
    case 0x10: length += LE16(block + 3); break;
    case 0x11: length += LE24(block + 16); break;
    case 0x13: length += 2u * block[1]; break;
    case 0x14: length += LE24(block + 8); break;
    case 0x15: length += LE24(block + 6); break;
    case 0x21:
    case 0x30: length += block[1]; break;
    default: break;
  }
  if (length > available) {
    *truncated = 1;
    return 0;
  }
  return static_cast<uint32_t>(length);
}

uint64_t Tape_CDT_Block_WAV_Length(const uint8_t* block, uint32_t length) {
  // Starts at level 0; no count here depends on the level, so sizing each block alone matches the
  // level-carrying rendering pass.
  Renderer r{nullptr, 0, 0};
  r.Block(block, length);
  return r.index;
}

uint64_t Tape_CDT_Block_To_WAV(const uint8_t* block, uint32_t length, uint64_t* write_index, uint8_t* samples,
                               uint32_t* level) {
  Renderer r{samples, *write_index, *level};
  r.Block(block, length);
  // The count is the advance of the index over this block.
  const uint64_t written = r.index - *write_index;
  *write_index = r.index;
  *level = r.level;
  return written;
}

void Tape_WAV_Emit_Pulses(uint32_t length, uint32_t count, uint64_t* write_index, uint8_t* samples,
                          uint32_t* level, uint8_t high, uint8_t low) {
  uint64_t index = *write_index;
  uint32_t l = *level;
  // A count of 0 writes nothing and leaves the level; the caller must have room for length * count
  // samples.
  for (uint32_t i = 0; i < count; ++i) {
    std::memset(samples + index, l != 0 ? high : low, length);
    index += length;
    l ^= 1;
  }
  *write_index = index;
  *level = l;
}

uint32_t Tape_Convert_CDT_To_WAV(const uint8_t* bytes, uint32_t size, uint8_t** image, uint32_t* image_size) {
  *image = nullptr;
  *image_size = 0;
  // The header is checked before anything is allocated; *image stays null on failure.
  if (Tape_CDT_Check_Header(bytes, size, nullptr, nullptr) != 1) {
    Core_Util_Console_Push("Fichier CDT invalide : signature \"ZXTape!\" absente\r\n", 1);
    return 0;
  }

  // Sizing pass: the walk stops at the first block it cannot step over or that would
  // make the tape too long; the rendering pass goes exactly as far.
  uint32_t end = Cdt_Header_Size;
  uint64_t total = 0;
  // The rendering pass replays exactly this many blocks.
  uint32_t blocks = 0;
  while (end < size) {
    uint32_t truncated = 0;
    const uint32_t length = Tape_CDT_Block_Length(bytes + end, size - end, &truncated);
    // A length of 0 is either an unknown ID or a truncated block, and *truncated tells them apart.
    if (length == 0) {
      if (truncated != 0) {
        Core_Util_Console_Push("Bloc 0x" + Hex(bytes[end], 1) + " tronqué à l'offset #" + Hex(end, 4) +
                                   " : rendu de la cassette arrêté\r\n",
                               1);
      } else {
        Core_Util_Console_Push(" : ID 0x" + Hex(bytes[end], 1) + " non reconnue \r\n", 1);
        Core_Util_Console_Push("Bloc inconnu à l'offset #" + Hex(end, 4) + " : rendu de la cassette arrêté\r\n", 1);
      }
      break;
    }
    const uint64_t count = Tape_CDT_Block_WAV_Length(bytes + end, length);
    // The block that would push the total past 2^30 samples is left out, so total never exceeds
    // Cdt_Max_Samples.
    if (total + count > Cdt_Max_Samples) {
      Core_Util_Console_Push("Cassette trop longue à l'offset #" + Hex(end, 4) + " : rendu de la cassette arrêté\r\n", 1);
      break;
    }
    // Group markers are logged during sizing since they render nothing.
    if (Console_On() && (bytes[end] == 0x21 || bytes[end] == 0x22)) {
      Core_Util_Console_Push(bytes[end] == 0x21 ? "BLOC 0x21 :  Group Start\r\n" : "BLOC 0x22 :  Group End\r\n", 0);
    }
    total += count;
    end += length;
    ++blocks;
  }

  // One byte per 8-bit mono sample after the header.
  const uint32_t bytes_needed = static_cast<uint32_t>(Wav_Header_Size + total);
  uint8_t* out = static_cast<uint8_t*>(Core_Util_Alloc_Block(bytes_needed, Alloc_Tag_Tape_Image));
  // On allocation failure nothing is kept and *image stays null.
  if (out == nullptr) return 0;
  if (Console_On()) {
    Core_Util_Console_Push(" Allocation mémoire pour enregistrement WAV : " + std::to_string(bytes_needed) +
                               " octets \r\n",
                           0);
  }
  // The header records the sized total before any sample is written.
  Tape_WAV_Write_Header(out, static_cast<uint32_t>(total));

  uint64_t index = 0;
  // The tape starts low; the level then carries across blocks.
  uint32_t level = 0;
  uint8_t* samples = out + Wav_Header_Size;
  uint32_t offset = Cdt_Header_Size;
  for (uint32_t k = 0; k < blocks; ++k) {
    uint32_t truncated = 0;
    // These blocks already passed the length check in the sizing pass, so the length is nonzero.
    const uint32_t length = Tape_CDT_Block_Length(bytes + offset, size - offset, &truncated);
    const uint64_t written = Tape_CDT_Block_To_WAV(bytes + offset, length, &index, samples, &level);
    if (Console_On()) {
      Core_Util_Console_Push("Index : " + std::to_string(k) + " Offset : #" + Hex(offset, 4) + "\r\n", 0);
      Core_Util_Console_Push(std::string("ECRITURE WAV BLOC 0x") + Hex(bytes[offset], 1) + " : " +
                                 Block_Kind(bytes[offset]) + " - Longueur WAV : " + std::to_string(written) +
                                 " octets\r\n",
                             0);
    }
    offset += length;
  }
  if (Console_On()) {
    Core_Util_Console_Push(" Ecriture de enregistrement WAV : " + std::to_string(index) + "\r\n", 0);
  }

  WavFormatInfo info;
  // The image is given back only if both passes agree on the sample count and its header parses;
  // otherwise it is freed.
  if (index != total || Tape_WAV_Parse_Header(out, bytes_needed, &info) != 1) {
    Core_Util_Console_Push("Fichier WAV invalide...\r\n", 1);
    Core_Util_Free(out, Alloc_Tag_Tape_Image);
    return 0;
  }
  *image = out;
  *image_size = bytes_needed;
  return 1;
}
