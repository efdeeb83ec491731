/*
 * Turns a seed file into a variant that depends only on its arguments. Mutate seeds a splitmix64
 * generator from the stream, the index and the seed's size, then applies one to three Mutate_Once
 * steps to a copy. Each step asks the finder for the file's known fields (offset, width, byte
 * order) and rolls out of 100 to choose the change: rewrite a field with a boundary or nearby
 * value, flip bits, set a chosen byte, truncate, erase, copy a range over another, insert, append
 * or fill. Positions lean toward the found fields. The finders walk each format's header and chunk
 * chain with capped loop counts, and Any_Fields picks one by the file's leading signature.
 */
#include "tests/fuzz/mutate.h"

#include <algorithm>
#include <cstring>

namespace fuzz {

namespace {

// Max_Fields caps one finder call's list; Max_Size makes the insert and append changes do nothing
// once the file holds 4 MiB or more.
constexpr size_t Max_Fields = 4096;
constexpr size_t Max_Size = 4u << 20;

bool Starts(const std::vector<uint8_t>& f, const char* text) {
  const size_t n = std::strlen(text);
  return f.size() >= n && std::memcmp(f.data(), text, n) == 0;
}

// A field is kept only when all its bytes lie inside the file and the list is below Max_Fields;
// later ones are dropped without notice, so finders may add offsets computed from mutated values
// without checking them first.
void Add(std::vector<Field>& out, size_t size, uint64_t offset, uint8_t width, bool big_endian = false) {
  if (out.size() >= Max_Fields || offset + width > size) return;
  out.push_back(Field{static_cast<uint32_t>(offset), width, big_endian});
}

// Le takes bytes from the last one down, so bytes 34 12 with width 2 give 0x1234; Be reads the
// same two bytes as 0x3412.
uint32_t Le(const std::vector<uint8_t>& f, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | f[at + i];
  return v;
}
uint32_t Be(const std::vector<uint8_t>& f, size_t at, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | f[at + i];
  return v;
}

// splitmix64: small, fast and the same everywhere.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // For n of 0 it returns 0 without advancing the state.
  uint64_t Below(uint64_t n) { return n == 0 ? 0 : Next() % n; }
};

// Writes the low Width bytes of value, byte i at Offset + i, or mirrored for big-endian; higher
// bits are dropped, so 0 - 1 in a 2-byte field lands as FF FF.
void Put(std::vector<uint8_t>& f, const Field& field, uint64_t value) {
  for (uint32_t i = 0; i < field.Width; ++i) {
    const uint32_t at = field.Offset + (field.Big_Endian ? field.Width - 1 - i : i);
    f[at] = static_cast<uint8_t>(value >> (8 * i));
  }
}

uint64_t Get(const std::vector<uint8_t>& f, const Field& field) {
  return field.Big_Endian ? Be(f, field.Offset, field.Width) : Le(f, field.Offset, field.Width);
}

// Sixteen equal choices: max is the width's all-ones value (0xFFFF for width 2), cases 2 and 3
// give 0x7FFF and 0x8000, cases 9 and 10 the file size and the bytes from the field to the end,
// and every draw from 15 up gives a random value.
uint64_t Field_Value(Random& r, const std::vector<uint8_t>& f, const Field& field) {
  const uint64_t max = field.Width >= 8 ? ~0ull : (1ull << (8 * field.Width)) - 1;
  const uint64_t old = Get(f, field);
  switch (r.Below(16)) {
    case 0: return 0;
    case 1: return max;  // -1
    case 2: return max >> 1;
    case 3: return (max >> 1) + 1;
    case 4: return old + 1;
    case 5: return old - 1;
    case 6: return old * 2;
    case 7: return old / 2;
    case 8: return 1;
    case 9: return f.size();
    case 10: return f.size() - field.Offset;
    case 11: return uint64_t{1} << r.Below(8 * field.Width);
    case 12: return (uint64_t{1} << r.Below(8 * field.Width)) - 1;
    case 13: return old + 1 + r.Below(16);
    case 14: return old - 1 - r.Below(16);
    default: return r.Next();
  }
}

// With fields, half the picks land from 16 bytes before a field to 31 after it, clamped into the
// file (offset 5 and a draw of 0 give 0). A quarter land in the first 512 bytes, the rest
// anywhere. Without fields, the first half also falls to anywhere. The file must not be empty.
uint32_t Position(Random& r, const std::vector<uint8_t>& f, const std::vector<Field>& fields) {
  const uint64_t pick = r.Below(4);
  if (pick < 2 && !fields.empty()) {
    const Field& near = fields[r.Below(fields.size())];
    const int64_t p = static_cast<int64_t>(near.Offset) + static_cast<int64_t>(r.Below(48)) - 16;
    return static_cast<uint32_t>(std::clamp<int64_t>(p, 0, static_cast<int64_t>(f.size()) - 1));
  }
  if (pick == 2) return static_cast<uint32_t>(r.Below(std::min<size_t>(f.size(), 512)));
  return static_cast<uint32_t>(r.Below(f.size()));
}

// The finder runs before the empty check; an empty file becomes 1 to 64 copies of one random byte,
// so the other branches always see at least one byte.
void Mutate_Once(std::vector<uint8_t>& f, Random& r, Field_Finder finder) {
  std::vector<Field> fields;
  if (finder != nullptr) finder(f, fields);
  if (f.empty()) {
    f.resize(1 + r.Below(64), static_cast<uint8_t>(r.Next()));
    return;
  }
  // Shares out of 100: 32 field rewrite, 15 bit flips, 10 chosen byte, 10 truncation, 8 erase, 8
  // copy, 8 insert, 5 append, 4 fill. Without fields, rolls below 32 take the bit flips as well.
  const uint64_t kind = r.Below(100);
  if (kind < 32 && !fields.empty()) {
    const Field& field = fields[r.Below(fields.size())];
    Put(f, field, Field_Value(r, f, field));
  } else if (kind < 47) {
    const uint64_t flips = 1 + r.Below(4);
    for (uint64_t i = 0; i < flips; ++i) f[Position(r, f, fields)] ^= static_cast<uint8_t>(1u << r.Below(8));
  } else if (kind < 57) {
    static const uint8_t interesting[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0x40, 0x20, 0x10, 0xFE, 0x0A};
    f[Position(r, f, fields)] = interesting[r.Below(sizeof interesting)];
  } else if (kind < 67) {
    // Truncation ends inside a field's bytes, within the last 16 bytes (size 100 and a draw of 5
    // give 94), or anywhere; the min keeps the file from growing.
    size_t to = 0;
    const uint64_t how = r.Below(4);
    if (how == 0 && !fields.empty()) {
      const Field& field = fields[r.Below(fields.size())];
      to = field.Offset + r.Below(field.Width + 1u);
    } else if (how == 1) {
      to = f.size() - 1 - std::min<size_t>(f.size() - 1, r.Below(16));
    } else {
      to = r.Below(f.size());
    }
    f.resize(std::min(to, f.size()));
  } else if (kind < 75) {
    const size_t at = Position(r, f, fields);
    // Half the erasures take 1 to 16 bytes, the rest 1 to 4096, never more than lie from at to the
    // end.
    const size_t n = std::min<size_t>(f.size() - at, 1 + (r.Below(2) == 0 ? r.Below(16) : r.Below(4096)));
    f.erase(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + n));
  } else if (kind < 83) {
    // Copy a range over another place (a block or a header seen twice).
    const size_t from = r.Below(f.size());
    const size_t to = Position(r, f, fields);
    // n is capped so that neither range runs past the end; memmove because the two ranges can
    // overlap.
    const size_t n = std::min<size_t>({f.size() - from, f.size() - to, 1 + r.Below(512)});
    std::memmove(f.data() + to, f.data() + from, n);
  } else if (kind < 91) {
    if (f.size() >= Max_Size) return;
    const size_t at = Position(r, f, fields);
    // Half the inserts are 1 to 8 bytes, the rest 1 to 1024, all of one value (zero or random);
    // half the time each byte is then made random.
    const size_t n = 1 + (r.Below(2) == 0 ? r.Below(8) : r.Below(1024));
    const uint8_t value = static_cast<uint8_t>(r.Below(2) == 0 ? 0 : r.Next());
    std::vector<uint8_t> insert(n, value);
    if (r.Below(2) == 0) {
      for (uint8_t& b : insert) b = static_cast<uint8_t>(r.Next());
    }
    f.insert(f.begin() + static_cast<long>(at), insert.begin(), insert.end());
  } else if (kind < 96) {
    if (f.size() >= Max_Size) return;
    // Append a copy of the file's own start (a second header past the end) or garbage.
    const size_t n = std::min<size_t>(f.size(), 1 + r.Below(2048));
    if (r.Below(2) == 0) {
      f.insert(f.end(), f.begin(), f.begin() + static_cast<long>(n));
    } else {
      for (size_t i = 0; i < n; ++i) f.push_back(static_cast<uint8_t>(r.Next()));
    }
  } else {
    // Fills up to 64 bytes, cut at the end of the file, with 0x00 or 0xFF.
    const size_t at = Position(r, f, fields);
    const size_t n = std::min<size_t>(f.size() - at, 1 + r.Below(64));
    std::memset(f.data() + at, r.Below(2) == 0 ? 0 : 0xFF, n);
  }
}

}  // namespace

// ---- Field finders ----------------------------------------------------------------------------

void DSK_Fields(const std::vector<uint8_t>& f, std::vector<Field>& out) {
  // Bytes 48 and 49 give the table's entry count, capped at 204: values 40 and 2 add single-byte
  // fields at 52 to 131.
  const size_t size = f.size();
  if (size < 52) return;
  Add(out, size, 48, 1);
  Add(out, size, 49, 1);
  Add(out, size, 50, 2);
  const size_t entries = std::min<size_t>(204, size_t{f[48]} * f[49]);
  for (size_t i = 0; i < entries; ++i) Add(out, size, 52 + i, 1);
  static const char tag[] = "Track-Info";
  // The search for each "Track-Info" tag starts at byte 256 and stops after 400 tags. Each tag
  // adds bytes 16 to 23 and, for the count held at byte 21 (capped at 60), 8-byte entries of six
  // single bytes and one 2-byte field.
  auto at = f.begin() + std::min<size_t>(size, 256);
  for (int blocks = 0; blocks < 400; ++blocks) {
    at = std::search(at, f.end(), tag, tag + 10);
    if (at == f.end()) break;
    const size_t b = static_cast<size_t>(at - f.begin());
    for (size_t k = 16; k <= 23; ++k) Add(out, size, b + k, 1);
    const size_t count = b + 21 < size ? std::min<size_t>(f[b + 21], 60) : 0;
    for (size_t i = 0; i < count; ++i) {
      const size_t e = b + 24 + 8 * i;
      for (size_t k = 0; k < 6; ++k) Add(out, size, e + k, 1);
      Add(out, size, e + 6, 2);
    }
    at += 10;
  }
}

// The 2-byte value at 18, times 512, places a list of 4-byte entries, one per unit counted by byte
// 9: value 1 puts entry t at 512 + 4t.
void HFE_Fields(const std::vector<uint8_t>& f, std::vector<Field>& out) {
  const size_t size = f.size();
  if (size < 26) return;
  for (size_t k : {8, 9, 10, 11, 16, 17}) Add(out, size, k, 1);
  for (size_t k : {12, 14, 18}) Add(out, size, k, 2);
  const size_t list = size_t{Le(f, 18, 2)} * 512;
  for (size_t t = 0; t < f[9]; ++t) {
    Add(out, size, list + 4 * t, 2);
    Add(out, size, list + 4 * t + 2, 2);
  }
}

// Each chunk's big-endian size sits at +4; a size below 12 or past the file's end stops the walk.
// Up to 24 words after the 12-byte header become fields.
void IPF_Fields(const std::vector<uint8_t>& f, std::vector<Field>& out) {
  const size_t size = f.size();
  size_t at = 0;
  for (int chunks = 0; chunks < 2000 && at + 12 <= size; ++chunks) {
    Add(out, size, at + 4, 4, true);
    const uint32_t chunk = Be(f, at + 4, 4);
    if (chunk < 12 || chunk > size - at) return;
    size_t next = at + chunk;
    const size_t words = std::min<size_t>((chunk - 12) / 4, 24);
    for (size_t w = 0; w < words; ++w) Add(out, size, at + 12 + 4 * w, 4, true);
    // A DATA chunk of at least 28 bytes holds at +12 the length of an area that follows it. When
    // the area fits, the walk skips over it as well, and its first words and the items after
    // revolution 0 become fields.
    if (std::memcmp(&f[at], "DATA", 4) == 0 && chunk >= 28) {
      const uint32_t length = Be(f, at + 12, 4);
      if (length <= size - next) {
        // Block descriptors and the revolution header of the area.
        const size_t area_words = std::min<size_t>(length / 4, 64);
        for (size_t w = 0; w < area_words; ++w) Add(out, size, next + 4 * w, 4, true);
        // The revolutions' count and sizes, and the first items after revolution 0.
        const size_t revolutions = next + 8 + (length >= 4 ? Be(f, next, 4) : 0);
        Add(out, size, revolutions + 24, 1);
        for (size_t r = 0; r < 5; ++r) Add(out, size, revolutions + 25 + 2 * r, 2, true);
        if (revolutions + 27 <= size) {
          size_t item = revolutions + 25 + 2 * size_t{f[revolutions + 24]} + Be(f, revolutions + 25, 2);
          for (int i = 0; i < 4 && item + 4 <= size; ++i) {
            Add(out, size, item, 1);
            Add(out, size, item + 1, 1);
            Add(out, size, item + 2, 2, true);
            // An item with its high bit set is 4 bytes long; otherwise it takes 2 plus its leading
            // 16-bit value.
            item += (f[item] & 0x80) != 0 ? 4 : 2 + Be(f, item, 2);
          }
        }
        next += length;
      }
    }
    at = next;
  }
}

// Bytes 8 and 9, then blocks from offset 10, each sized by its ID byte: an 0x10 block whose 16-bit
// value at p + 3 is 0x0013 spans 24 bytes. An unknown ID, or a block whose fixed part runs past
// the end, ends the walk.
void CDT_Fields(const std::vector<uint8_t>& f, std::vector<Field>& out) {
  const size_t size = f.size();
  if (size < 10) return;
  Add(out, size, 8, 1);
  Add(out, size, 9, 1);
  size_t p = 10;
  for (int blocks = 0; blocks < 5000 && p < size; ++blocks) {
    Add(out, size, p, 1);
    uint64_t length = 0;
    auto need = [&](size_t n) { return p + n <= size; };
    switch (f[p]) {
      case 0x10:
        if (!need(5)) return;
        Add(out, size, p + 1, 2);
        Add(out, size, p + 3, 2);
        length = 5 + Le(f, p + 3, 2);
        break;
      case 0x11:
        if (!need(19)) return;
        for (size_t k = 1; k <= 11; k += 2) Add(out, size, p + k, 2);
        Add(out, size, p + 13, 1);
        Add(out, size, p + 14, 2);
        Add(out, size, p + 16, 3);
        length = 19 + Le(f, p + 16, 3);
        break;
      case 0x12:
        Add(out, size, p + 1, 2);
        Add(out, size, p + 3, 2);
        length = 5;
        break;
      case 0x13:
        if (!need(2)) return;
        Add(out, size, p + 1, 1);
        for (size_t k = 0; k < f[p + 1] && k < 8; ++k) Add(out, size, p + 2 + 2 * k, 2);
        length = 2 + 2u * f[p + 1];
        break;
      case 0x14:
        if (!need(11)) return;
        Add(out, size, p + 1, 2);
        Add(out, size, p + 3, 2);
        Add(out, size, p + 5, 1);
        Add(out, size, p + 6, 2);
        Add(out, size, p + 8, 3);
        length = 11 + Le(f, p + 8, 3);
        break;
      case 0x15:
        if (!need(9)) return;
        Add(out, size, p + 1, 2);
        Add(out, size, p + 3, 2);
        Add(out, size, p + 5, 1);
        Add(out, size, p + 6, 3);
        length = 9 + Le(f, p + 6, 3);
        break;
      case 0x20:
        Add(out, size, p + 1, 2);
        length = 3;
        break;
      case 0x21:
      case 0x30:
        if (!need(2)) return;
        Add(out, size, p + 1, 1);
        length = 2 + f[p + 1];
        break;
      case 0x22: length = 1; break;
      default: return;
    }
    p += length;
  }
}

// Chunks start at 12 and each spans 8 plus its length, rounded up to even: length 17 steps 26
// bytes. A "fmt " chunk adds its inner fields.
void RIFF_Fields(const std::vector<uint8_t>& f, std::vector<Field>& out) {
  const size_t size = f.size();
  if (size < 12) return;
  Add(out, size, 4, 4);
  size_t p = 12;
  for (int chunks = 0; chunks < 1000 && p + 8 <= size; ++chunks) {
    Add(out, size, p + 4, 4);
    const uint32_t length = Le(f, p + 4, 4);
    if (std::memcmp(&f[p], "fmt ", 4) == 0) {
      for (size_t k : {8, 10, 20, 22}) Add(out, size, p + k, 2);
      for (size_t k : {12, 16}) Add(out, size, p + k, 4);
    }
    p += 8 + uint64_t{length} + (length & 1);
  }
}

// Fixed header offsets only; Add drops those past the end of a short file.
void AMSDOS_Fields(const std::vector<uint8_t>& f, std::vector<Field>& out) {
  const size_t size = f.size();
  for (size_t k : {0, 16, 17, 18, 23}) Add(out, size, k, 1);
  for (size_t k : {19, 21, 24, 26, 64, 67}) Add(out, size, k, 2);
}

void SNA_Fields(const std::vector<uint8_t>& f, std::vector<Field>& out) {
  const size_t size = f.size();
  for (size_t k : {16, 109, 164, 37}) Add(out, size, k, 1);
  Add(out, size, 107, 2);
  if (size < 256) return;
  // Chunks after the dump (or right after the header without one).
  const uint32_t dump = Le(f, 107, 2) * 1024u;
  size_t p = 256 + (dump != 0 && size >= 256 + 65536 ? dump : 0);
  for (int chunks = 0; chunks < 100 && p + 8 <= size; ++chunks) {
    Add(out, size, p + 4, 4);
    p += 8 + uint64_t{Le(f, p + 4, 4)};
  }
}

// Signatures are tried in this order; a file matching none is treated as an AMSDOS header.
void Any_Fields(const std::vector<uint8_t>& f, std::vector<Field>& out) {
  if (Starts(f, "MV - CPC") || Starts(f, "EXTENDED")) return DSK_Fields(f, out);
  if (Starts(f, "HXCPICFE")) return HFE_Fields(f, out);
  if (Starts(f, "CAPS")) return IPF_Fields(f, out);
  if (Starts(f, "ZXTape!")) return CDT_Fields(f, out);
  if (Starts(f, "RIFF")) return RIFF_Fields(f, out);
  AMSDOS_Fields(f, out);
}

std::vector<uint8_t> Mutate(const std::vector<uint8_t>& seed, uint64_t stream, uint64_t index, Field_Finder fields) {
  // The index is offset by one so that index 0 still mixes in its constant, and the first draw is
  // thrown away. Equal arguments always give the same result.
  Random r{stream * 0x2545F4914F6CDD1Dull ^ (index + 1) * 0x9E3779B97F4A7C15ull ^ seed.size()};
  r.Next();
  std::vector<uint8_t> f = seed;
  const uint64_t roll = r.Below(10);
  // Rolls 0 to 5 give one change, 6 to 8 two, 9 three: 60, 30 and 10 percent.
  const int changes = 1 + (roll >= 6 ? 1 : 0) + (roll >= 9 ? 1 : 0);
  for (int i = 0; i < changes; ++i) Mutate_Once(f, r, fields);
  return f;
}

}  // namespace fuzz
