/*
 * Builds seed inputs for the fuzz targets: disk images (extended and standard DSK, HFE, IPF),
 * tapes (CDT and WAV), AMSDOS files and CPR cartridges. Each format has small byte-level builders
 * that write headers field by field. The Built_* functions combine these into named Seeds, each
 * covering a case the parsers must handle: copy-protected sectors, double-stepped tracks, extra
 * chunks, truncated files. First_Tracks_DSK and First_Tracks_HFE do the opposite: they cut an
 * existing image down to its first tracks and patch its track count.
 */
#include "tests/fuzz/builders.h"

#include <algorithm>
#include <cstring>

#include "core/disk/dsk.h"
#include "core/disk/hfe.h"
#include "core/media/wav.h"
#include "tests/core/disk/ipf_writer.h"
#include "tests/core/media/tape_signal.h"

namespace fuzz {

namespace {

using Bytes = std::vector<uint8_t>;

void Le16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Le24(Bytes& b, uint32_t v) {
  Le16(b, v);
  b.push_back(static_cast<uint8_t>(v >> 16));
}
void Le32(Bytes& b, uint32_t v) {
  Le16(b, v);
  Le16(b, v >> 16);
}
void Text(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }

// Deterministic filler that changes with every byte. i * 13 repeats every 256 bytes, so i >> 8
// adds one per 256-byte page: byte 256 is seed + 1, not seed.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
  return v;
}

// ---- DSK ----------------------------------------------------------------------------------

struct Sec {
  uint8_t C = 0, H = 0, R = 0xC1, N = 2, ST1 = 0, ST2 = 0;
  Bytes Data;  // stored bytes (their count is the stored length)
};
struct Trk {
  uint8_t Track = 0, Side = 0, N = 2, Gap3 = 0x52, Mode = 0;
  std::vector<Sec> Sectors;
};

// Nine 512-byte sectors with IDs first_id to first_id + 8, stored in the interleaved order 0, 5,
// 1, 6, 2, 7, 3, 8, 4. Each sector's contents depend on its ID and track.
Trk Data_Track(uint8_t track, uint8_t side, uint8_t first_id = 0xC1) {
  Trk t;
  t.Track = track;
  t.Side = side;
  for (uint8_t k : {0, 5, 1, 6, 2, 7, 3, 8, 4}) {
    Sec s;
    s.C = track;
    s.H = side;
    s.R = static_cast<uint8_t>(first_id + k);
    s.Data = Pattern(512, static_cast<uint8_t>(s.R + track));
    t.Sectors.push_back(s);
  }
  return t;
}

// Lays out one track: a "Track-Info" header, then the stored data of every sector in order, padded
// to a 256-byte multiple.
Bytes Track_Block(const Trk& t, bool extended) {
  // A 256-byte header holds (256 - 24) / 8 = 29 sector entries, so 30 or more sectors take a
  // 512-byte header that holds 61.
  const size_t header = t.Sectors.size() >= 30 ? 512 : 256;
  Bytes b(header, 0);
  std::memcpy(b.data(), "Track-Info\r\n", 12);
  b[16] = t.Track;
  b[17] = t.Side;
  b[19] = t.Mode;
  b[20] = t.N;
  b[21] = static_cast<uint8_t>(t.Sectors.size());
  b[22] = t.Gap3;
  b[23] = 0xE5;
  // Sector entries that would run past the header are left out, but their data is still appended
  // below.
  for (size_t i = 0; i < t.Sectors.size() && 24 + 8 * i + 8 <= header; ++i) {
    const Sec& s = t.Sectors[i];
    uint8_t* e = &b[24 + 8 * i];
    e[0] = s.C;
    e[1] = s.H;
    e[2] = s.R;
    e[3] = s.N;
    e[4] = s.ST1;
    e[5] = s.ST2;
    if (extended) {
      // Only the extended format records each sector's stored length, little-endian in entry bytes
      // 6 and 7.
      e[6] = static_cast<uint8_t>(s.Data.size());
      e[7] = static_cast<uint8_t>(s.Data.size() >> 8);
    }
  }
  for (const Sec& s : t.Sectors) b.insert(b.end(), s.Data.begin(), s.Data.end());
  // Rounds up to 256: nine 512-byte sectors give 256 + 4608 = 4864, which is already 19 * 256 and
  // stays as it is.
  b.resize((b.size() + 255) & ~size_t{255}, 0);
  return b;
}

Bytes Extended_DSK(const std::vector<Trk>& tracks, uint8_t sides) {
  Bytes out(256, 0);
  std::memcpy(out.data(), "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34);
  std::memcpy(out.data() + 34, "Fuzz seeds    ", 14);
  // Byte 48 is tracks per side, so `tracks` holds every side of each cylinder in turn; byte 49 is
  // the side count.
  out[48] = static_cast<uint8_t>(tracks.size() / sides);
  out[49] = sides;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const Bytes block = Track_Block(tracks[i], true);
    // The size table from byte 52 stores each block's length in 256-byte units (4864 gives 19);
    // the bound stops it at 204 entries, the end of the 256-byte header.
    if (52 + i < 256) out[52 + i] = static_cast<uint8_t>(block.size() >> 8);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

// The standard format has a single track size for every block, little-endian at bytes 50 and 51,
// so every block is padded to the largest.
Bytes Standard_DSK(const std::vector<Trk>& tracks, uint8_t sides) {
  Bytes out(256, 0);
  std::memcpy(out.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
  out[48] = static_cast<uint8_t>(tracks.size() / sides);
  out[49] = sides;
  size_t size = 0;
  std::vector<Bytes> blocks;
  for (const Trk& t : tracks) {
    blocks.push_back(Track_Block(t, false));
    if (blocks.back().size() > size) size = blocks.back().size();
  }
  out[50] = static_cast<uint8_t>(size);
  out[51] = static_cast<uint8_t>(size >> 8);
  for (Bytes& b : blocks) {
    b.resize(size, 0);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// The copy-protection forms DSK files describe.
Bytes Protected_DSK() {
  std::vector<Trk> tracks;
  Trk t0 = Data_Track(0, 0);
  t0.Sectors[1].Data.resize(256);  // stored shorter than its size
  Bytes weak = Pattern(1024, 0x33);
  // The 1024 stored bytes hold two 512-byte copies; bytes 100 to 107 of the second copy (612 to
  // 619 overall) are flipped so the copies differ.
  for (size_t i = 100; i < 108; ++i) weak[512 + i] ^= 0x5A;
  t0.Sectors[2].Data = weak;  // two copies that differ: a weak sector
  t0.Sectors[3].ST2 = 0x40;   // deleted data
  t0.Sectors[4].ST1 = 0x20;   // CRC errors
  t0.Sectors[4].ST2 = 0x20;
  t0.Sectors[5].ST2 = 0x01;   // missing data mark
  t0.Sectors[6].Data.clear();  // nothing stored
  tracks.push_back(t0);
  Trk t1;  // one large sector carrying what follows it
  t1.Track = 1;
  t1.N = 6;
  Sec big;
  big.C = 1;
  big.R = 0xC1;
  big.N = 6;
  big.Data = Pattern(6144, 9);
  // Inside the 6144 data bytes sit 12 zero bytes, A1 A1 A1 and FE: the sync and mark that begin an
  // MFM ID field.
  for (size_t i = 0; i < 12; ++i) big.Data[3000 + i] = 0;
  for (size_t i = 0; i < 3; ++i) big.Data[3012 + i] = 0xA1;
  big.Data[3015] = 0xFE;
  t1.Sectors.push_back(big);
  tracks.push_back(t1);
  Trk t2;  // FM
  t2.Track = 2;
  t2.Mode = 1;
  t2.N = 1;
  for (uint8_t r = 1; r <= 8; ++r) {
    Sec s;
    s.C = 2;
    s.R = r;
    s.N = 1;
    s.Data = Pattern(256, r);
    t2.Sectors.push_back(s);
  }
  tracks.push_back(t2);
  Trk t3;  // many small sectors: the 512-byte track header
  t3.Track = 3;
  t3.N = 0;
  for (uint8_t r = 0; r < 32; ++r) {
    Sec s;
    s.C = 3;
    s.R = r;
    s.N = 0;
    s.Data = Pattern(128, r);
    t3.Sectors.push_back(s);
  }
  tracks.push_back(t3);
  Trk t4;  // unformatted
  t4.Track = 4;
  tracks.push_back(t4);
  Trk t5 = Data_Track(5, 0);  // sectors with long gaps and crowded IDs
  t5.Gap3 = 0xFF;
  // Each stored sector is padded with 0x4E to 600 bytes, more than the 512 its size code gives.
  for (Sec& s : t5.Sectors) s.Data.resize(600, 0x4E);
  tracks.push_back(t5);
  return Extended_DSK(tracks, 1);
}

// A 40-track disk imaged in an 80-track drive: blocks 0, 2, 4 hold cylinders 0, 1, 2.
Bytes Double_Step_DSK() {
  std::vector<Trk> tracks;
  for (uint8_t t = 0; t < 3; ++t) {
    Trk k = Data_Track(t, 0);
    // The block's track number is doubled while its sectors keep C = t, so block 2 claims track 2
    // but holds cylinder 1.
    k.Track = static_cast<uint8_t>(2 * t);
    tracks.push_back(k);
  }
  return Extended_DSK(tracks, 1);
}

// ---- Raw MFM tracks (for HFE) --------------------------------------------------------------

void Put_Crc(Bytes& t, size_t from) {
  // The CRC covers everything from `from` to the current end, including the A1 sync bytes, and is
  // appended high byte first.
  const uint16_t crc = ipftest::Crc16(Bytes(t.begin() + static_cast<long>(from), t.end()));
  t.push_back(static_cast<uint8_t>(crc >> 8));
  t.push_back(static_cast<uint8_t>(crc));
}

// Builds one side's decoded MFM track: gap, sync and index mark, then nine sectors. Each sector
// has an ID field and a data field, each with a CRC, followed by a 0x52-byte gap.
Bytes Raw_Track(uint8_t track, uint8_t side, size_t length) {
  Bytes t(80, 0x4E);
  t.insert(t.end(), 12, 0x00);
  t.insert(t.end(), {0xC2, 0xC2, 0xC2, 0xFC});
  t.insert(t.end(), 50, 0x4E);
  for (uint8_t k = 0; k < 9; ++k) {
    t.insert(t.end(), 12, 0x00);
    size_t from = t.size();
    // ID field: sync, mark FE, then C, H, R (C1 to C9) and size code 2 for 512 bytes.
    t.insert(t.end(), {0xA1, 0xA1, 0xA1, 0xFE, track, side, static_cast<uint8_t>(0xC1 + k), 2});
    Put_Crc(t, from);
    t.insert(t.end(), 22, 0x4E);
    t.insert(t.end(), 12, 0x00);
    from = t.size();
    t.insert(t.end(), {0xA1, 0xA1, 0xA1, 0xFB});
    const Bytes data = Pattern(512, static_cast<uint8_t>(k + track * 9 + side));
    t.insert(t.end(), data.begin(), data.end());
    Put_Crc(t, from);
    t.insert(t.end(), 0x52, 0x4E);
  }
  // The written layout is 146 + 9 * 656 = 6050 bytes. A length of 6250 pads it with 200 gap bytes,
  // while 5000 cuts it inside the eighth sector.
  t.resize(length, 0x4E);
  return t;
}

Bytes HFE_File(uint8_t tracks, uint8_t sides, uint16_t track_bytes) {
  // Each decoded byte is encoded into two bytes (cells[0] and cells[1]), on each of two sides:
  // 6250 bytes give 25000 file bytes.
  const uint32_t length = 4u * track_bytes;  // file bytes of a track, both sides
  // Tracks take whole 512-byte blocks: 25000 bytes need 49 blocks, 25088 bytes in all.
  const uint32_t blocks = (length + 511) / 512;
  Bytes f(512, 0xFF);
  std::memcpy(f.data(), "HXCPICFE", 8);
  f[8] = 0;
  f[9] = tracks;
  f[10] = sides;
  f[11] = 0;
  f[12] = 250;
  f[13] = 0;
  f[14] = 0;
  f[15] = 0;
  f[16] = 6;
  f[17] = 1;
  f[18] = 1;
  f[19] = 0;
  f[20] = 0;
  Bytes list(512, 0xFF);
  for (uint32_t t = 0; t < tracks; ++t) {
    // The header is block 0 and the list block 1, so track t starts at block 2 + blocks * t; each
    // entry is a 16-bit block offset and a 16-bit byte length.
    const uint32_t offset = 2 + blocks * t;
    list[4 * t] = static_cast<uint8_t>(offset);
    list[4 * t + 1] = static_cast<uint8_t>(offset >> 8);
    list[4 * t + 2] = static_cast<uint8_t>(length);
    list[4 * t + 3] = static_cast<uint8_t>(length >> 8);
  }
  f.insert(f.end(), list.begin(), list.end());
  for (uint32_t t = 0; t < tracks; ++t) {
    Bytes area(blocks * 512, 0);
    for (uint32_t s = 0; s < sides; ++s) {
      const Bytes raw = Raw_Track(static_cast<uint8_t>(t), static_cast<uint8_t>(s), track_bytes);
      // `previous` is carried across the bytes of one side and starts again at 0 for each side.
      uint32_t previous = 0;
      for (uint32_t i = 0; i < raw.size(); ++i) {
        uint8_t cells[2];
        HFE_Encode_Byte(raw[i], &previous, &cells[0], &cells[1]);
        for (uint32_t k = 0; k < 2; ++k) {
          const uint32_t p = 2 * i + k;
          // Each 512-byte block holds 256 bytes of side 0, then 256 of side 1: encoded byte 300 of
          // side 1 goes to 512 + 256 + 44 = 812.
          area[(p / 256) * 512 + s * 256 + p % 256] = cells[k];
        }
      }
    }
    f.insert(f.end(), area.begin(), area.end());
  }
  return f;
}

// ---- IPF -------------------------------------------------------------------------------------

ipftest::TrackSpec Ipf_Track(uint32_t cylinder, uint32_t head, bool weak) {
  std::vector<ipftest::SectorSpec> sectors;
  for (uint8_t k = 0; k < 9; ++k) {
    ipftest::SectorSpec s;
    s.C = static_cast<uint8_t>(cylinder);
    s.H = static_cast<uint8_t>(head);
    s.R = static_cast<uint8_t>(0xC1 + k);
    s.N = 2;
    s.Data = Pattern(512, static_cast<uint8_t>(k + cylinder));
    // Only the fourth sector (ID C4) of a weak track marks bytes 100 to 115 as weak.
    if (weak && k == 3) {
      s.Weak_From = 100;
      s.Weak_Count = 16;
    }
    sectors.push_back(s);
  }
  ipftest::TrackSpec t;
  t.Cylinder = cylinder;
  t.Head = head;
  t.Stream = ipftest::Standard_Track(sectors);
  return t;
}

// ---- Tapes --------------------------------------------------------------------------------

Bytes Wav_Of(const Bytes& samples) {
  Bytes f(Wav_Header_Size);
  // The header is filled in for samples.size() samples, and the sample bytes follow it as they
  // are.
  Tape_WAV_Write_Header(f.data(), static_cast<uint32_t>(samples.size()));
  f.insert(f.end(), samples.begin(), samples.end());
  return f;
}

// The CDT signature, 0x1A and version 1.20.
Bytes Cdt_Header() { return {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20}; }

// TZX turbo data block 0x11: pilot, two sync, zero-bit and one-bit pulse lengths, 512 pilot
// pulses, all 8 bits of the last byte used, the pause after the block in ms, and a 24-bit data
// length.
Bytes Turbo_Block(const Bytes& record, uint32_t pause) {
  Bytes b{0x11};
  for (uint32_t t : {2000u, 855u, 855u, 855u, 1710u}) Le16(b, t);
  Le16(b, 512);
  b.push_back(8);
  Le16(b, pause);
  Le24(b, static_cast<uint32_t>(record.size()));
  b.insert(b.end(), record.begin(), record.end());
  return b;
}

// The same block at a quick speed (2-sample zeros, 5-sample ones, a short pilot): a
// whole file renders to a few tens of thousands of samples.
Bytes Quick_Turbo_Block(const Bytes& record, uint32_t pause) {
  Bytes b{0x11};
  // Pilot and one-bit pulses of 400, sync and zero-bit pulses of 160, and only 64 pilot pulses.
  for (uint32_t t : {400u, 160u, 160u, 160u, 400u}) Le16(b, t);
  Le16(b, 64);
  b.push_back(8);
  Le16(b, pause);
  Le24(b, static_cast<uint32_t>(record.size()));
  b.insert(b.end(), record.begin(), record.end());
  return b;
}

// ---- AMSDOS ----------------------------------------------------------------------------------

Bytes Amsdos_File(uint8_t type, uint16_t load, uint16_t length, uint16_t entry, size_t body) {
  // Builds a 128-byte AMSDOS header followed by `body` bytes of filler. Since the body length is
  // independent of the header's length fields, a header can promise more data than follows.
  Bytes f(128, 0);
  std::memcpy(f.data() + 1, "FUZZ    BIN", 11);
  f[18] = type;
  f[19] = static_cast<uint8_t>(length);
  f[20] = static_cast<uint8_t>(length >> 8);
  f[21] = static_cast<uint8_t>(load);
  f[22] = static_cast<uint8_t>(load >> 8);
  // Byte 23 is 0xFF, the first-block flag; the length appears at 19 (the block's), 24 (logical)
  // and 64 (the 24-bit file length, whose top byte at 66 stays 0).
  f[23] = 0xFF;
  f[24] = static_cast<uint8_t>(length);
  f[25] = static_cast<uint8_t>(length >> 8);
  f[26] = static_cast<uint8_t>(entry);
  f[27] = static_cast<uint8_t>(entry >> 8);
  f[64] = static_cast<uint8_t>(length);
  f[65] = static_cast<uint8_t>(length >> 8);
  uint16_t sum = 0;
  // The checksum is the 16-bit sum of bytes 0 to 66, stored little-endian at 67 and 68.
  for (int i = 0; i <= 66; ++i) sum = static_cast<uint16_t>(sum + f[i]);
  f[67] = static_cast<uint8_t>(sum);
  f[68] = static_cast<uint8_t>(sum >> 8);
  const Bytes data = Pattern(body, 0x21);
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// ---- CPR -------------------------------------------------------------------------------------

Bytes Cpr_File(const char* form, const std::vector<std::pair<std::string, Bytes>>& chunks) {
  // A RIFF file: the form type, then chunks of a 4-letter id, a little-endian 32-bit size and the
  // data.
  Bytes body;
  Text(body, form);
  for (const auto& [id, data] : chunks) {
    Text(body, id.c_str());
    Le32(body, static_cast<uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    // Odd-sized chunks get one pad byte that their size field leaves out: "cb01" with 999 bytes
    // takes 4 + 4 + 999 + 1 = 1008.
    if (data.size() & 1) body.push_back(0);
  }
  Bytes f;
  Text(f, "RIFF");
  // The RIFF size counts the form type and every chunk, but not the 8 bytes of "RIFF" and the size
  // field itself.
  Le32(f, static_cast<uint32_t>(body.size()));
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

}  // namespace

std::vector<uint8_t> Small_DSK() { return Extended_DSK({Data_Track(0, 0), Data_Track(1, 0)}, 1); }

std::vector<uint8_t> Small_WAV() {
  tapetest::Signal s;
  s.Silence(2000);
  tapetest::Save_File(s, "FUZZ", Pattern(100, 3));
  s.Silence(2000);
  return Wav_Of(s.samples);
}

std::vector<uint8_t> Quick_WAV() {
  tapetest::Signal s;
  // Two-sample and five-sample half periods keep the recording short.
  s.short_half = 2;
  s.long_half = 5;
  s.Silence(300);  // past the sample the idle level is read from
  // A file of no bytes: its header record, then a data record of the sync byte alone.
  tapetest::HeaderFields h;
  h.name = "FUZZ";
  s.Record(tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(h)));
  s.Record({0x16});
  return Wav_Of(s.samples);
}

std::vector<uint8_t> Small_CPR() {
  // One full 16 KB bank and one short bank with an odd length, which gets padded.
  return Cpr_File("AMS!", {{"fmt ", Bytes(4, 0)}, {"cb00", Pattern(16384, 1)}, {"cb01", Pattern(999, 2)}});
}

std::vector<Seed> Built_DSK() {
  std::vector<Trk> two_sided;
  for (uint8_t t = 0; t < 3; ++t) {
    // Sector IDs start at 0x41; sides 0 and 1 of each cylinder are pushed in turn, as
    // Standard_DSK's header expects.
    two_sided.push_back(Data_Track(t, 0, 0x41));
    two_sided.push_back(Data_Track(t, 1, 0x41));
  }
  return {{"small.dsk", Small_DSK()},
          {"standard_two_sides.dsk", Standard_DSK(two_sided, 2)},
          {"protected.dsk", Protected_DSK()},
          {"double_step.dsk", Double_Step_DSK()}};
}

// Keeps the header and the blocks of the first `tracks` cylinders, then sets byte 48 to the new
// count. Images that fail to parse, have too few tracks or have a side count outside 1 and 2 come
// back unchanged.
std::vector<uint8_t> First_Tracks_DSK(const std::vector<uint8_t>& image, uint32_t tracks) {
  DskDiskInfo info;
  static DskTrackLocation where;
  const uint32_t size = static_cast<uint32_t>(image.size());
  // image[49] is the side count that bounds the loop over where.Blocks below, so only values 1 and
  // 2 are allowed.
  if (image.size() > 0xFFFFFFFFu || Disk_DSK_Parse_Disk_Info(image.data(), size, &info, &where) != 1 ||
      info.Tracks <= tracks || image[49] == 0 || image[49] > 2) {
    return image;
  }
  // The cut point is the furthest end of any kept non-empty block; empty (unformatted) entries do
  // not move it.
  uint64_t end = Dsk_Header_Size;
  for (uint32_t t = 0; t < tracks; ++t) {
    for (uint32_t s = 0; s < image[49]; ++s) {
      const DskTrackLocation::Entry& e = where.Blocks[s][t];
      if (e.Length > 0) end = std::max<uint64_t>(end, Dsk_Header_Size + uint64_t{e.Offset} + e.Length);
    }
  }
  Bytes out(image.begin(), image.begin() + static_cast<long>(end));
  out[48] = static_cast<uint8_t>(tracks);
  // When Kind is 1, size-table entries beyond the kept blocks are zeroed: 2 tracks on 2 sides keep
  // entries 52 to 55.
  if (info.Kind == 1) std::fill(out.begin() + 52 + tracks * image[49], out.begin() + Dsk_Header_Size, uint8_t{0});
  return out;
}

std::vector<uint8_t> First_Tracks_HFE(const std::vector<uint8_t>& image, uint32_t tracks) {
  HfeHeaderInfo info;
  static HfeTrackEntry list[2][80];
  if (image.size() > 0xFFFFFFFFu ||
      HFE_Parse_Header(image.data(), static_cast<uint32_t>(image.size()), &info, list) != 1 || info.Tracks <= tracks) {
    return image;
  }
  // The header and track list blocks, then each kept track's blocks (both sides share them).
  uint64_t end = (uint64_t{info.Track_List_Block} + 1) * Hfe_Block_Size;
  for (uint32_t t = 0; t < tracks; ++t) {
    // The length is rounded up to whole blocks, so a 25000-byte track ends 49 blocks after its
    // offset.
    const uint64_t blocks = (uint64_t{list[0][t].Length} + Hfe_Block_Size - 1) / Hfe_Block_Size;
    end = std::max<uint64_t>(end, (uint64_t{list[0][t].Offset} + blocks) * Hfe_Block_Size);
  }
  // The cut point is capped at the image size, so a track list that points past the end does not
  // read beyond it.
  Bytes out(image.begin(), image.begin() + static_cast<long>(std::min<uint64_t>(end, image.size())));
  // Byte 9 is the header's track count, patched to the number kept.
  out[9] = static_cast<uint8_t>(tracks);
  return out;
}

std::vector<Seed> Built_HFE() {
  // 6250-byte sides hold all nine sectors with gap to spare; 5000-byte sides lose the ninth sector
  // and part of the eighth.
  return {{"two_sides.hfe", HFE_File(2, 2, 6250)}, {"one_side_short.hfe", HFE_File(3, 1, 5000)}};
}

std::vector<Seed> Built_IPF() {
  std::vector<Seed> seeds;
  seeds.push_back({"two_tracks.ipf", ipftest::File({Ipf_Track(0, 0, false), Ipf_Track(1, 0, true)}, 1)});
  seeds.push_back({"two_heads.ipf", ipftest::File({Ipf_Track(0, 0, false), Ipf_Track(0, 1, false)}, 0, 1)});
  // The one-track file's info record is replaced in place by ipftest::Info(2, 0, 0, 0, 0),
  // starting right after the CAPS record.
  Bytes second = ipftest::File({Ipf_Track(0, 0, true)}, 0);
  const Bytes info = ipftest::Info(2, 0, 0, 0, 0);
  const size_t caps = ipftest::Caps().size();
  std::copy(info.begin(), info.end(), second.begin() + static_cast<long>(caps));
  seeds.push_back({"second_encoder.ipf", second});
  seeds.push_back({"revolutions.ipf", ipftest::Revolution_File({Ipf_Track(0, 0, false)})});
  // Three revolutions: one captured from another place, one reading ten bytes of a sector
  // otherwise and slipped by three cells there; the merge makes them weak.
  const Bytes cells = ipftest::Cells_Of(Ipf_Track(0, 0, false).Stream, 100000);
  // The second revolution is the same cells rotated to start 3001 cells later.
  Bytes turned(cells.begin() + 3001, cells.end());
  turned.insert(turned.end(), cells.begin(), cells.begin() + 3001);
  // Each revolution is trimmed down to a multiple of 8 cells.
  turned.resize(turned.size() / 8 * 8);
  Bytes slipped = cells;
  // At 16 cells per byte: (146 + 1312 + 60 + 30) * 16 = 24768.
  const size_t weak = (146 + 656 * 2 + 60 + 30) * 16;  // data byte 30 of the third sector
  for (size_t i = weak; i < weak + 160; ++i) slipped[i] ^= 1;
  // 160 flipped cells are 10 bytes; three 1-cells inserted after them shift everything that
  // follows by three cells.
  slipped.insert(slipped.begin() + static_cast<long>(weak + 160), 3, 1);
  slipped.resize(slipped.size() / 8 * 8);
  seeds.push_back({"three_revolutions.ipf", ipftest::Revolution_File({{0, 0, {cells, turned, slipped}}})});
  return seeds;
}

std::vector<Seed> Built_CDT() {
  tapetest::HeaderFields h;
  h.name = "FUZZ";
  h.data_length = 64;
  h.logical_length = 64;
  const Bytes header = tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(h));
  const Bytes data = tapetest::Record_Bytes(0x16, Pattern(64, 5));
  Bytes every = Cdt_Header();
  // Block 0x10, standard speed data, with a 100 ms pause and 20 bytes of data.
  Bytes b{0x10};
  Le16(b, 100);
  Le16(b, 20);
  const Bytes spectrum = Pattern(20, 0);
  b.insert(b.end(), spectrum.begin(), spectrum.end());
  every.insert(every.end(), b.begin(), b.end());
  const Bytes turbo = Turbo_Block(header, 50);
  every.insert(every.end(), turbo.begin(), turbo.end());
  every.insert(every.end(), {0x12, 0x40, 0x03, 0x10, 0x00});                  // pure tone
  every.insert(every.end(), {0x13, 0x03, 0x00, 0x02, 0x80, 0x01, 0x10, 0x02});  // pulses
  // Block 0x14, pure data: zero and one pulse lengths, 5 bits used in the last byte, a 10 ms
  // pause, then the data record.
  b = {0x14};
  Le16(b, 855);
  Le16(b, 1710);
  b.push_back(5);
  Le16(b, 10);
  Le24(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  every.insert(every.end(), b.begin(), b.end());
  // Block 0x15, direct recording: 79 T-states per sample, a 5 ms pause, 3 bits used in the last
  // byte, 16 bytes.
  b = {0x15};
  Le16(b, 79);
  Le16(b, 5);
  b.push_back(3);
  Le24(b, 16);
  const Bytes direct = Pattern(16, 0x55);
  b.insert(b.end(), direct.begin(), direct.end());
  every.insert(every.end(), b.begin(), b.end());
  every.insert(every.end(), {0x20, 0x00, 0x00, 0x20, 0x05, 0x00});  // pauses, the first a stop
  every.insert(every.end(), {0x21, 0x03, 'F', 'u', 'z', 0x22, 0x30, 0x02, 'h', 'i'});

  Bytes cpc = Cdt_Header();
  const Bytes first = Turbo_Block(header, 20);
  const Bytes second = Turbo_Block(data, 1000);
  cpc.insert(cpc.end(), first.begin(), first.end());
  cpc.insert(cpc.end(), second.begin(), second.end());
  Bytes unknown = cpc;
  // Four bytes with block id 0x5A are appended after the complete file.
  unknown.insert(unknown.end(), {0x5A, 0x01, 0x02, 0x03});
  // A file at a quick speed after a pause (the idle level is silence), its records with
  // the firmware's trailer: small enough to be rendered whole off the long path.
  Bytes quick = Cdt_Header();
  // A 10 ms pause block (0x20) comes before the records.
  quick.insert(quick.end(), {0x20, 0x0A, 0x00});
  for (const Bytes* record : {&header, &data}) {
    Bytes trailed = *record;
    // Four 0xFF bytes are appended to each record as its trailer.
    trailed.insert(trailed.end(), 4, 0xFF);
    const Bytes block = Quick_Turbo_Block(trailed, 10);
    quick.insert(quick.end(), block.begin(), block.end());
  }
  return {{"every_block.cdt", every},
          {"cpc_file.cdt", cpc},
          {"unknown_block.cdt", unknown},
          {"quick_file.cdt", quick}};
}

std::vector<Seed> Built_WAV() {
  const Bytes plain = Small_WAV();
  // A LIST chunk between "fmt " and "data", and a 16-bit stereo header.
  Bytes listed(plain.begin(), plain.begin() + 36);
  // The 12-byte LIST chunk goes in at byte 36, after the 16-byte "fmt " body of the 44-byte
  // header.
  Text(listed, "LIST");
  Le32(listed, 4);
  Text(listed, "INFO");
  listed.insert(listed.end(), plain.begin() + 36, plain.end());
  // The RIFF size at byte 4 grows by the 12 bytes inserted; only its low byte is changed.
  listed[4] = static_cast<uint8_t>(listed[4] + 12);
  Bytes stereo = plain;
  // Bytes 22, 32 and 34 are the channel count, block align and bits per sample: 2, 4 and 16.
  stereo[22] = 2;
  stereo[34] = 16;
  stereo[32] = 4;
  // Written to a pipe (both sizes 0xFFFFFFFF), and cut short with half a 16-bit stereo
  // frame at the end (the data length that of the whole recording).
  Bytes piped = plain;
  // Bytes 4 and 40 are the RIFF size and the data chunk size.
  for (size_t at : {size_t{4}, size_t{40}}) std::memset(piped.data() + at, 0xFF, 4);
  Bytes cut = stereo;
  // Dropping 2 bytes leaves half of a 4-byte frame at the end.
  cut.resize(cut.size() - 2);
  return {{"file.wav", plain},          {"list_chunk.wav", listed}, {"stereo16.wav", stereo},
          {"quick_file.wav", Quick_WAV()}, {"piped.wav", piped},       {"cut_short.wav", cut}};
}

std::vector<Seed> Built_CPR() {
  // A lower-case form type with the last bank first, and a bank id given twice with different
  // lengths.
  return {{"small.cpr", Small_CPR()},
          {"lower_form_last_bank.cpr", Cpr_File("Ams!", {{"cb31", Pattern(16384, 7)}, {"cb00", Pattern(10, 1)}})},
          {"repeated_bank.cpr", Cpr_File("AMS!", {{"cb00", Pattern(300, 1)}, {"cb00", Pattern(16390, 2)}})}};
}

std::vector<Seed> Built_AMSDOS() {
  // Type 2 is binary and type 0 BASIC. The last file's header promises 4000 bytes but only 10
  // follow, and the third loads at 0xFF00 with 0x200 bytes, running past the top of a 16-bit
  // address space.
  return {{"binary.bin", Amsdos_File(2, 0x4000, 300, 0x4000, 300)},
          {"basic.bas", Amsdos_File(0, 0x170, 200, 0, 200)},
          {"top_of_memory.bin", Amsdos_File(2, 0xFF00, 0x200, 0xFF00, 0x200)},
          {"short_body.bin", Amsdos_File(2, 0x8000, 4000, 0x8000, 10)}};
}

}  // namespace fuzz
